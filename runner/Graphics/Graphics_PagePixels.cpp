/*
 * Copies rectangles of BGRA pixels out of texture pages, decoding a page when it is first needed.
 * Only the last decoded page is kept, so repeated reads from one page are cheap while alternating
 * between two decodes each time.
 */
#include "Graphics/Graphics_PagePixels.h"

#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Graphics/Graphics_Image.h"

namespace {

const uint8_t* g_cachedPng = nullptr;  // the page data the cache was decoded from
PixelBlock g_cache;                    // BGRA

constexpr uint8_t kRawTag[4] = {'R', 'A', 'W', ' '};
constexpr size_t kRawHeader = 16;

// A "RAW " page of 32-bit RGBA rows.
PixelBlock DecodeRaw(const uint8_t* data, size_t size)
{
    if (size < kRawHeader) return {};
    const uint32_t w = Archive_U32(data + 4);
    const uint32_t h = Archive_U32(data + 8);
    const uint32_t format = Archive_U32(data + 12);
    size_t bytes = 0;
    // The size test above keeps this subtraction from wrapping. A 2 by 2 page needs 16 bytes after
    // the header.
    if (format == 1 || !Image_CheckSize(w, h, &bytes) || bytes > size - kRawHeader) return {};
    PixelBlock block = PixelBlock::Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), PixelOrder::RGBA, false);
    if (block) memcpy(block.Data(), data + kRawHeader, bytes);
    return block;
}

const PixelBlock* PageOf(int32_t textureId)
{
    for (uint32_t i = 0; i < TXTR_PageCount(); ++i) {
        const TexturePage* page = TXTR_Page(i);
        if (!page || page->textureId != textureId || !page->png) continue;
        if (g_cachedPng == page->png && g_cache) return &g_cache;
        // Drops the old page first, so a failed decode leaves an empty cache and no key.
        TexturePage_ReleaseCache();
        if (page->limit >= 4 && memcmp(page->png, kRawTag, 4) == 0) g_cache = DecodeRaw(page->png, page->limit);
        else g_cache = PNG_Decode(page->png, page->limit, false);
        if (!g_cache) return nullptr;
        g_cache.ConvertTo(PixelOrder::BGRA);
        g_cachedPng = page->png;
        return &g_cache;
    }
    return nullptr;
}

}  // namespace

bool TexturePage_ReadRect(int32_t textureId, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t* out)
{
    if (!out || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
    const PixelBlock* page = PageOf(textureId);
    // The sums use 64 bits so that a large x plus width cannot wrap and pass.
    if (!page || int64_t{x} + width > page->Width() || int64_t{y} + height > page->Height()) return false;
    for (int32_t row = 0; row < height; ++row)
        memcpy(out + static_cast<size_t>(row) * width, page->At(x, y + row), static_cast<size_t>(width) * 4);
    return true;
}

void TexturePage_ReleaseCache()
{
    // The cache is keyed by address, so it must be released before page data is freed, or new data
    // there could match.
    g_cache.Free();
    g_cachedPng = nullptr;
}

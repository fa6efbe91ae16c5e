/*
 * Turns PNG images into texture pages in three passes: decode and check the images, choose a page
 * and position for each, then draw and encode the pages. Positions are settled before pixels are
 * copied, because a page's size is known only once its last image is placed. Decoded blocks and
 * entries both stay in the caller's image order; only a separate list of indices is sorted. A
 * failure throws WriterError, so no partial result is returned.
 */
#include "Archive_Pages.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"

namespace archive {

namespace {

// A row of images on a page: its top, its height (that of its first, and
// tallest, image) and where the next image would go.
struct Shelf {
    uint32_t top;
    uint32_t height;
    uint32_t nextX;
};

// One page while it is being filled. nextShelfTop counts the gap below the last shelf and may pass
// the page's edge; usedWidth and usedHeight leave gaps out, since they decide the final size.
struct Page {
    std::vector<Shelf> shelves;
    uint32_t nextShelfTop = 0;
    uint32_t usedWidth = 0;
    uint32_t usedHeight = 0;
};

// Doubles from 1, so 0 gives 1, 300 gives 512 and 2048 stays 2048. Callers pass at most
// kMaxPageSide, itself a power of two, so rounding up cannot push a page past the limit.
uint32_t PowerOfTwoAtLeast(uint32_t n)
{
    uint32_t p = 1;
    while (p < n) p *= 2;
    return p;
}

PixelBlock Decode(const std::vector<uint8_t>& bytes)
{
    return PNG_Decode(bytes.data(), bytes.size(), false);
}

// Places a w x h image on the page: on the first shelf with room, else on a
// new shelf below. False when the page has no room left for it.
bool Place(Page& page, uint32_t w, uint32_t h, uint32_t* x, uint32_t* y)
{
    for (Shelf& shelf : page.shelves) {
        // The gap after the image is not counted, so it may end exactly at the edge. With images
        // 1000 wide, the second starts at 1001 and ends at 2001; a third would end at 3002 and
        // needs another shelf.
        if (h > shelf.height || shelf.nextX + w > kMaxPageSide) continue;
        *x = shelf.nextX;
        *y = shelf.top;
        shelf.nextX += w + kPageGap;
        page.usedWidth = std::max(page.usedWidth, *x + w);
        return true;
    }
    if (page.nextShelfTop + h > kMaxPageSide) return false;
    page.shelves.push_back(Shelf{page.nextShelfTop, h, w + kPageGap});
    *x = 0;
    *y = page.nextShelfTop;
    page.nextShelfTop += h + kPageGap;
    page.usedWidth = std::max(page.usedWidth, w);
    page.usedHeight = std::max(page.usedHeight, *y + h);
    return true;
}

}  // namespace

void CheckPng(const std::vector<uint8_t>& bytes, const std::string& what)
{
    if (!Decode(bytes)) throw WriterError(what + " is not a PNG image");
}

PackedPages PackImages(const std::vector<ImageDesc>& images, uint32_t firstPage, uint32_t flags)
{
    std::vector<PixelBlock> pixels;
    pixels.reserve(images.size());
    for (const ImageDesc& image : images) {
        PixelBlock block = Decode(image.png);
        if (!block) throw WriterError("image \"" + image.name + "\" is not a PNG image");
        // Must come before placement: an oversized image fits on no page, and the Place call on a
        // fresh page below relies on this check to succeed.
        if (static_cast<uint32_t>(block.Width()) > kMaxPageSide || static_cast<uint32_t>(block.Height()) > kMaxPageSide)
            throw WriterError("image \"" + image.name + "\" (" + std::to_string(block.Width()) + " x " +
                              std::to_string(block.Height()) + ") is larger than a texture page of " +
                              std::to_string(kMaxPageSide) + " x " + std::to_string(kMaxPageSide));
        block.ConvertTo(PixelOrder::RGBA);
        pixels.push_back(std::move(block));
    }

    // Tallest first (then widest, then in their order), so that each shelf's
    // first image is its tallest; the result depends on the images alone.
    std::vector<size_t> order(images.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (pixels[a].Height() != pixels[b].Height()) return pixels[a].Height() > pixels[b].Height();
        return pixels[a].Width() > pixels[b].Width();
    });

    PackedPages packed;
    packed.entries.resize(images.size());
    std::vector<Page> pages;
    for (size_t i : order) {
        const auto w = static_cast<uint32_t>(pixels[i].Width());
        const auto h = static_cast<uint32_t>(pixels[i].Height());
        uint32_t x = 0, y = 0;
        size_t page = 0;
        while (page < pages.size() && !Place(pages[page], w, h, &x, &y)) ++page;
        if (page == pages.size()) {
            pages.emplace_back();
            Place(pages.back(), w, h, &x, &y);
        }
        const auto page16 = firstPage + page;
        // Tested before the cast to 16 bits, which would drop the high bits and name a wrong page.
        // The other values are at most 2048 and fit.
        if (page16 > 0x7fff) throw WriterError("the images need more texture pages than an entry can name");
        const auto u16 = [](uint32_t v) { return static_cast<uint16_t>(v); };
        packed.entries[i] = TPAG_ENTRY{u16(x), u16(y), u16(w), u16(h), 0, 0, u16(w), u16(h), u16(w), u16(h),
                                       u16(static_cast<uint32_t>(page16))};
    }

    for (size_t p = 0; p < pages.size(); ++p) {
        const uint32_t width = PowerOfTwoAtLeast(pages[p].usedWidth);
        const uint32_t height = PowerOfTwoAtLeast(pages[p].usedHeight);
        std::vector<uint8_t> canvas(size_t{width} * height * 4, 0);
        for (size_t i = 0; i < images.size(); ++i) {
            const TPAG_ENTRY& e = packed.entries[i];
            if (e.texturePage != firstPage + p) continue;
            // Rows are copied singly because the page is usually wider than the image. On a page
            // 256 wide, row 2 of an image at (10, 3) goes to byte (5 * 256 + 10) * 4 = 5160.
            for (uint32_t row = 0; row < e.sourceHeight; ++row)
                memcpy(canvas.data() + (size_t{e.sourceY + row} * width + e.sourceX) * 4,
                       pixels[i].At(0, static_cast<int32_t>(row)), size_t{e.sourceWidth} * 4);
        }
        size_t size = 0;
        uint8_t* png = PNG_Encode(canvas.data(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                                  PixelOrder::RGBA, &size);
        if (!png) throw WriterError("texture page " + std::to_string(firstPage + p) + " could not be encoded");
        packed.pages.push_back(TexturePageDesc{flags, std::vector<uint8_t>(png, png + size)});
        // The page description holds its own copy of the bytes by now, so the encoder's buffer can
        // be released.
        MEM_FREE(png);
    }
    return packed;
}

}  // namespace archive

/*
 * Holds every texture in a linked list and keeps its GPU side apart from its source. The source is
 * a borrowed or owned image page, a CPU pixel copy, or nothing, in which case the texture is a
 * render target. GPU objects are made late: preparing or binding a texture uploads it when it has
 * none or when its objects belong to an earlier device generation. A texture drawn with
 * multisampling is marked as drawn and resolved the next time it is prepared for sampling. Freeing
 * first takes the texture out of the vertex builder, the targets and the stages, then destroys the
 * GPU objects and the source.
 */
#include "Graphics/Graphics_Texture.h"

#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Memory/Memory_Manager.h"

namespace {

CTexture* g_all = nullptr;
int32_t g_count = 0;
// Bound wherever a stage has no usable texture, so that sampling there yields plain white.
CTexture* g_white = nullptr;
CTexture* g_backBuffer = nullptr;
int32_t g_backBufferWidth = 0, g_backBufferHeight = 0;
int32_t g_antiAlias = 0;
// What each stage was last given; null means the white texture stands in.
CTexture* g_stages[8] = {};
int32_t g_bindings = 0;
const uint8_t* g_builtinTable = nullptr;
size_t g_builtinSize = 0;
TextureTargetHooks g_targets;

// The tag, width, height and format code take four bytes each, and the pixels follow directly.
constexpr size_t kRawHeader = 16;

// Reads little-endian one byte at a time, so p needs no alignment: the bytes 00 01 00 00 give 256.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The size test also covers the header reads at offsets 4, 8 and 12 in Texture_CreateFromPage.
bool IsRaw(const uint8_t* page, size_t size) { return page && size >= kRawHeader && memcmp(page, "RAW ", 4) == 0; }
bool IsPng(const uint8_t* page, size_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return page && size >= 8 && memcmp(page, kSignature, 8) == 0;
}

GpuFormat GpuFormatOf(int32_t code)
{
    switch (code) {
    case TEXTURE_FORMAT_RGBA8: return GpuFormat::RGBA8;
    case TEXTURE_FORMAT_BGRA4: return GpuFormat::BGRA4;
    case TEXTURE_FORMAT_R16F: return GpuFormat::R16F;
    case TEXTURE_FORMAT_R32F: return GpuFormat::R32F;
    default: return GpuFormat::None;  // block-compressed and unknown codes
    }
}

int32_t BytesPerPixel(int32_t code)
{
    const int32_t bytes = GpuFormat_Bytes(GpuFormatOf(code));
    // Formats without a fixed pixel size count as one byte, which keeps sizes and row pitches
    // above zero.
    return bytes > 0 ? bytes : 1;
}

void Link(CTexture* t)
{
    t->next = g_all;
    if (g_all) g_all->prev = t;
    g_all = t;
    ++g_count;
}

void Unlink(CTexture* t)
{
    // Without a predecessor the texture must be the head, and the list start moves on to its
    // successor.
    if (t->prev) t->prev->next = t->next;
    else if (g_all == t) g_all = t->next;
    if (t->next) t->next->prev = t->prev;
    t->prev = t->next = nullptr;
    --g_count;
}

// Keeps the top four bits of each channel, with blue lowest, then green, red and alpha. Red 255,
// green 128, blue 0, alpha 255 gives 0xFF80.
uint16_t ToBGRA4(const uint8_t* rgba)
{
    return static_cast<uint16_t>((rgba[2] >> 4) | (rgba[1] >> 4) << 4 | (rgba[0] >> 4) << 8 | (rgba[3] >> 4) << 12);
}

// Tells whether a page must be freed with its texture. Pages inside the loaded game data or the
// built-in image table are only borrowed; any other page counts as a heap block of the memory
// manager.
bool OwnsPage(const uint8_t* page)
{
    if (!page) return false;
    const uint8_t* base = GameData_Base();
    if (base && page >= base && page < base + GameData_Size()) return false;
    return !Texture_IsBuiltinImageData(page);
}

}  // namespace

// Rounds up to a power of two between 1 and 2048: 300 gives 512, 0 gives 1, and 5000 gives 2048,
// less than was asked for.
int32_t Texture_PowerOfTwo(int32_t n)
{
    int32_t p = 1;
    while (p < n && p < 2048) p <<= 1;
    return p;
}

// Makes the record only; GPU objects come with the first upload or prepare. An exact-size texture
// gets no CPU copy, so unless a page is attached afterwards Texture_Upload treats it as a render
// target.
CTexture* Texture_Create(int32_t width, int32_t height, uint32_t flags, int32_t format)
{
    auto* t = new CTexture;
    t->format = format;
    if (width > 0 && height > 0) {
        if (flags & TEXTURE_EXACT_SIZE) {
            t->width = width;
            t->height = height;
        } else {
            t->width = Texture_PowerOfTwo(width);
            t->height = Texture_PowerOfTwo(height);
            // Four bytes per pixel are reserved whatever the format, so a 16-bit texture uses
            // half. An image of 300 by 200 becomes 512 by 256 and takes 524288 + 16 bytes.
            t->cpu = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(t->width) * t->height * 4 + 16));
        }
    }
    Link(t);
    return t;
}

CTexture* Texture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, TEXTURE_SIZE_INFO* info)
{
    CTexture* t = Texture_Create(width, height, 0, TEXTURE_FORMAT_RGBA8);
    Texture_SetPixels(t, width, height, pixels);
    // The reported size is the padded one, which callers need for texture coordinates; the image
    // itself may cover only part of it.
    if (info) *info = TEXTURE_SIZE_INFO{t->width, t->height, 32, TEXTURE_FORMAT_RGBA8};
    return t;
}

// Reads only the page's header; the pixels are decoded at upload. The page is kept by pointer, not
// copied, so it must stay in place as long as the texture, and a page outside the borrowed ranges
// is freed with it.
CTexture* Texture_CreateFromPage(const uint8_t* page, size_t size, TEXTURE_SIZE_INFO* info)
{
    CTexture* t = nullptr;
    if (IsRaw(page, size)) {
        const uint32_t w = ReadU32(page + 4), h = ReadU32(page + 8);
        const int32_t format = ReadU32(page + 12) == 1 ? TEXTURE_FORMAT_BGRA4 : TEXTURE_FORMAT_RGBA8;
        // Computed in 64 bits to avoid a 32-bit wrap. A 256 by 256 page with format code 1 needs
        // 16 + 131072 = 131088 bytes.
        const uint64_t need = kRawHeader + static_cast<uint64_t>(w) * h * BytesPerPixel(format);
        // A header that claims more pixels than the page holds is refused.
        if (w == 0 || h == 0 || w > 16384 || h > 16384 || need > size) return nullptr;
        t = Texture_Create(static_cast<int32_t>(w), static_cast<int32_t>(h), TEXTURE_EXACT_SIZE, format);
    } else if (IsPng(page, size)) {
        int32_t w = 1, h = 1;
        if (!PNG_GetSize(page, size, &w, &h, true)) {
            Console_Debug()->Output("an error occured\n");
            // An unreadable header still yields a 1 by 1 texture; if decoding works at upload, the
            // true size replaces it.
            w = h = 1;
        }
        t = Texture_Create(w, h, TEXTURE_EXACT_SIZE, TEXTURE_FORMAT_RGBA8);
    } else {
        return nullptr;
    }
    t->page = page;
    t->pageSize = size;
    if (info)
        *info = TEXTURE_SIZE_INFO{t->width, t->height, t->format == TEXTURE_FORMAT_BGRA4 ? 16 : 32, t->format};
    return t;
}

// Copies an image into the top left of the CPU copy, cropped to the texture, then brings the GPU
// side up to date. Textures without a CPU copy are left alone, and true is returned all the same.
bool Texture_SetPixels(CTexture* t, int32_t w, int32_t h, const uint32_t* pixels)
{
    if (!t || !t->cpu || !pixels) return true;
    const int32_t W = t->width, H = t->height;
    if (W == 0 || H == 0 || w <= 0 || h <= 0) return true;
    const int32_t cw = w < W ? w : W, ch = h < H ? h : H;
    const auto* src = reinterpret_cast<const uint8_t*>(pixels);
    if (t->format == TEXTURE_FORMAT_BGRA4) {
        // The CPU copy of a 16-bit texture holds what its upload sends: 16-bit words.
        auto* dst = reinterpret_cast<uint16_t*>(t->cpu);
        auto put = [&](int32_t x, int32_t y, int32_t sx, int32_t sy) {
            // The two row lengths differ: the destination steps by the texture width W, the source
            // by the image width w.
            dst[static_cast<size_t>(y) * W + x] = ToBGRA4(src + (static_cast<size_t>(sy) * w + sx) * 4);
        };
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x) put(x, y, x, y);
        // For a 300 by 200 image in a 512 by 256 texture, column 300 repeats column 299 and row
        // 200 repeats row 199.
        if (w < W)
            for (int32_t y = 0; y < ch; ++y) put(w, y, w - 1, y);
        if (h < H)
            for (int32_t x = 0; x < cw; ++x) put(x, h, x, h - 1);
        // The corner pixel is reached by neither edge loop and needs its own copy.
        if (w < W && h < H) put(w, h, w - 1, h - 1);
    } else {
        auto* dst = reinterpret_cast<uint32_t*>(t->cpu);
        for (int32_t y = 0; y < ch; ++y)
            memcpy(dst + static_cast<size_t>(y) * W, pixels + static_cast<size_t>(y) * w, static_cast<size_t>(cw) * 4);
        // One pixel of edge keeps bilinear filtering at the border off the empty padding.
        if (w < W)
            for (int32_t y = 0; y < ch; ++y) dst[static_cast<size_t>(y) * W + w] = pixels[static_cast<size_t>(y) * w + w - 1];
        if (h < H)
            memcpy(dst + static_cast<size_t>(h) * W, pixels + static_cast<size_t>(h - 1) * w, static_cast<size_t>(cw) * 4);
        if (w < W && h < H) dst[static_cast<size_t>(h) * W + w] = pixels[static_cast<size_t>(h - 1) * w + w - 1];
    }
    GpuDevice* device = GR_Device();
    // With no current GPU objects a full upload reads the CPU copy just written; otherwise the
    // existing texture is overwritten whole. Without a device the pixels wait in the CPU copy for
    // a later prepare.
    if (!t->gpu || t->gpu->generation != GR_DeviceGeneration()) {
        Texture_ReleaseGPU(t);
        Texture_Upload(t);
    } else if (device) {
        device->UpdateTexture(t->gpu->texture, 0, 0, W, H, t->cpu, W * BytesPerPixel(t->format));
    }
    return true;
}

// Builds new GPU objects from whichever source the texture has. It overwrites t->gpu, so callers
// must release older objects first.
void Texture_Upload(CTexture* t)
{
    GpuDevice* device = GR_Device();
    if (!t || !device) return;
    const uint8_t* source = nullptr;
    // Declared out here because source points into it until CreateTexture has read the pixels.
    PixelBlock decoded;
    int32_t w = t->width, h = t->height;
    if (t->page && IsRaw(t->page, t->pageSize)) {
        source = t->page + kRawHeader;
    } else if (t->page && IsPng(t->page, t->pageSize)) {
        decoded = PNG_Decode(t->page, t->pageSize, true);
        if (decoded) {
            source = decoded.Data();
            // The decoded size replaces the one read from the header, so the row pitch below
            // matches the pixels. If decoding fails, source stays null and the texture is created
            // without image data.
            w = t->width = decoded.Width();
            h = t->height = decoded.Height();
        }
    } else {
        source = t->cpu;
    }
    const bool renderTarget = !t->page && !t->cpu;
    GpuTextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = GpuFormatOf(t->format);
    desc.renderTarget = renderTarget;
    auto* gpu = new CTextureGPU;
    gpu->generation = GR_DeviceGeneration();
    gpu->renderTarget = renderTarget;
    t->gpu = gpu;
    // Raised only once the multisampled colour texture exists, because a depth buffer must have
    // the same sample count as the colour target it is used with.
    int32_t samples = 1;
    if (renderTarget && g_antiAlias > 1) {
        if (device->Info().maxSamples >= g_antiAlias) {
            GpuTextureDesc ms = desc;
            ms.samples = g_antiAlias;
            gpu->multisampled = device->CreateTexture(ms, nullptr, 0);
            if (gpu->multisampled != GpuTexture::None) samples = g_antiAlias;
            else GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        } else {
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CheckMultisampleQualityLevels", __FILE__, __LINE__);
        }
    }
    // This single-sample texture is the one that gets sampled; when there is a multisampled one,
    // it is the destination of the resolve.
    gpu->texture = device->CreateTexture(desc, source, w * BytesPerPixel(t->format));
    if (gpu->texture == GpuTexture::None)
        GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    // A target whose colour could not be made takes no depth buffer either.
    if (renderTarget && gpu->texture != GpuTexture::None) {
        GpuTextureDesc depth;
        depth.width = w;
        depth.height = h;
        depth.format = GpuFormat::D24S8;
        depth.samples = samples;
        gpu->depth = device->CreateTexture(depth, nullptr, 0);
        if (gpu->depth == GpuTexture::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateDepthStencilView", __FILE__, __LINE__);
    }
}

void Texture_PrepareExt(CTexture* t, bool resolve)
{
    if (!t) return;
    // The generation test catches objects left from before a device was re-created; they are
    // dropped and built again from the page or CPU copy.
    if (!t->gpu || t->gpu->generation != GR_DeviceGeneration()) {
        Texture_ReleaseGPU(t);
        Texture_Upload(t);
    }
    CTextureGPU* gpu = t->gpu;
    GpuDevice* device = GR_Device();
    if (resolve && gpu && device && gpu->multisampled != GpuTexture::None && gpu->resolvePending) {
        device->ResolveTexture(gpu->texture, gpu->multisampled);
        // Cleared so that repeated binds do not resolve again until Texture_MarkDrawn reports new
        // drawing.
        gpu->resolvePending = false;
    }
}

void Texture_Prepare(CTexture* t) { Texture_PrepareExt(t, true); }

void Texture_MarkDrawn(CTexture* t)
{
    if (t && t->gpu) t->gpu->resolvePending = true;
}

// Sends a changed rectangle of the CPU copy to the GPU. False means only that there is no CPU
// copy; an area outside the texture is a successful no-op.
bool Texture_UpdateRegion(CTexture* t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!t || !t->cpu) return false;
    GpuDevice* device = GR_Device();
    // Nothing is lost by skipping here: the next prepare uploads the whole CPU copy, including
    // this change.
    if (!t->gpu || !device || t->gpu->generation != GR_DeviceGeneration()) return true;
    const int32_t W = t->width, H = t->height;
    if (x >= W || y >= H || x + width < 0 || y + height < 0) return true;
    // The far edges are taken before x and y are clamped, or the rectangle would shift: x = -10
    // with width 30 must end at 20, not 30.
    int32_t right = x + width, bottom = y + height;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (right > W) right = W;
    if (bottom > H) bottom = H;
    const int32_t cw = right - x, ch = bottom - y;
    if (cw <= 0 || ch <= 0) return true;
    const int32_t bpp = BytesPerPixel(t->format);
    // The rows are packed tightly into a temporary block, so the pitch passed on is the clipped
    // width and not the texture's.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(cw) * ch * bpp));
    for (int32_t row = 0; row < ch; ++row)
        memcpy(block + static_cast<size_t>(row) * cw * bpp, t->cpu + (static_cast<size_t>(y + row) * W + x) * bpp,
               static_cast<size_t>(cw) * bpp);
    device->UpdateTexture(t->gpu->texture, x, y, cw, ch, block, cw * bpp);
    MEM_FREE(block);
    return true;
}

void Texture_ReleaseGPU(CTexture* t)
{
    if (!t || !t->gpu) return;
    // Handles of an earlier device mean nothing to the current one.
    GpuDevice* device = GR_Device();
    if (device && t->gpu->generation == GR_DeviceGeneration()) {
        device->DestroyTexture(t->gpu->texture);
        device->DestroyTexture(t->gpu->multisampled);
        device->DestroyTexture(t->gpu->depth);
    }
    delete t->gpu;
    t->gpu = nullptr;
}

// Drops only the GPU side and the references to it. The page or CPU copy remains, so the next
// prepare rebuilds the image, whereas a render target comes back without its contents.
void Texture_Flush(CTexture* t)
{
    if (!t) return;
    VertexBuilder_ForgetTexture(t);
    if (g_targets.removeTarget) g_targets.removeTarget(t);
    Texture_ReleaseGPU(t);
}

void Texture_FlushAll()
{
    for (CTexture* t = g_all; t; t = t->next) Texture_Flush(t);
}

namespace {

// Frees a texture that is no target any more.
void FreeNow(CTexture* t)
{
    VertexBuilder_ForgetTexture(t);
    if (g_targets.removeTarget) g_targets.removeTarget(t);
    // Stages that hold the texture are switched to white before its GPU objects go; force is
    // needed to get past the checks for unforced binds.
    for (int32_t stage = 0; stage < 8; ++stage)
        if (g_stages[stage] == t) Texture_BindStage(stage, nullptr, true);
    Texture_ReleaseGPU(t);
    if (OwnsPage(t->page)) MEM_FREE(const_cast<uint8_t*>(t->page));
    if (t->cpu) MEM_FREE(t->cpu);
    // The special pointers are cleared here, so Texture_White and Texture_BackBuffer return null
    // instead of a deleted texture.
    if (t == g_white) g_white = nullptr;
    if (t == g_backBuffer) g_backBuffer = nullptr;
    Unlink(t);
    delete t;
}

}  // namespace

// Refuses, and returns false with the texture intact, while it is a target at any level. The
// back-buffer copy is exempt from that test, and null counts as freed.
bool Texture_Free(CTexture* t)
{
    if (!t) return true;
    VertexBuilder_ForgetTexture(t);
    if (t != g_backBuffer && g_targets.isAnyTarget && g_targets.isAnyTarget(t)) {
        Error_ReportRuntime("Cannot free this surface - call surface_reset_target before calling surface_free\n", false);
        return false;
    }
    FreeNow(t);
    return true;
}

// ---- stages --------------------------------------------------------------------------

void Texture_SetStage(int32_t stage, CTexture* texture) { Texture_BindStage(stage, texture, false); }

// Binds a texture, or white for null. An unforced call does nothing when the stage already has the
// texture or when the texture is being drawn into, and the earlier binding then stays.
void Texture_BindStage(int32_t stage, CTexture* texture, bool force)
{
    if (stage < 0 || stage > 7) return;
    if (!force) {
        if (g_stages[stage] == texture) return;
        // A texture is never sampled while it is drawn into.
        if (texture && g_targets.isCurrentTarget && g_targets.isCurrentTarget(texture)) return;
    }
    GpuDevice* device = GR_Device();
    if (!device) return;
    auto bindWhite = [&] {
        if (!g_white) return;
        Texture_Prepare(g_white);
        if (g_white->gpu) device->SetTexture(stage, g_white->gpu->texture);
    };
    g_stages[stage] = texture;
    if (texture) {
        Texture_PrepareExt(texture, true);
        if (texture->gpu && texture->gpu->texture != GpuTexture::None) {
            device->SetTexture(stage, texture->gpu->texture);
        } else {
            bindWhite();
            // Recording null means a later bind of the same texture is tried again and not skipped
            // as already bound.
            g_stages[stage] = nullptr;
        }
        ++g_bindings;
    } else {
        bindWhite();
    }
}

void Texture_ResetStages()
{
    if (!g_white) return;
    // Forced, because a stage already recorded as null would otherwise be skipped and the device
    // never told.
    for (int32_t stage = 0; stage < 8; ++stage) Texture_BindStage(stage, nullptr, true);
}

CTexture* Texture_GetStage(int32_t stage) { return stage >= 0 && stage < 8 ? g_stages[stage] : nullptr; }
int32_t Texture_StageBindings() { return g_bindings; }

// ---- the special textures -----------------------------------------------------------

void Texture_CreateWhite()
{
    if (g_white) Texture_Free(g_white);
    g_white = Texture_Create(16, 16, 0, TEXTURE_FORMAT_RGBA8);
    // Fills the whole allocation of Texture_Create, 1040 bytes including the spare 16; the size
    // has to change along with the one above. The pixels reach the GPU at the first prepare.
    memset(g_white->cpu, 0xFF, 16 * 16 * 4 + 16);
}

void Texture_RecreateBackBuffer()
{
    if (g_backBuffer) Texture_Free(g_backBuffer);
    // With an exact size and no page it becomes a render target. The size must have been set
    // through Texture_SetBackBufferSize beforehand.
    g_backBuffer = Texture_Create(g_backBufferWidth, g_backBufferHeight, TEXTURE_EXACT_SIZE, TEXTURE_FORMAT_RGBA8);
    Texture_Upload(g_backBuffer);
    Texture_Prepare(g_backBuffer);
}

void Texture_CreateWhiteAndBackBuffer()
{
    Texture_FreeWhiteAndBackBuffer();
    Texture_CreateWhite();
    Texture_RecreateBackBuffer();
}

void Texture_FreeWhiteAndBackBuffer()
{
    if (g_white) Texture_Free(g_white);
    if (g_backBuffer) Texture_Free(g_backBuffer);
    g_white = g_backBuffer = nullptr;
}

CTexture* Texture_White() { return g_white; }
CTexture* Texture_BackBuffer() { return g_backBuffer; }

void Texture_SetBackBufferSize(int32_t width, int32_t height)
{
    g_backBufferWidth = width;
    g_backBufferHeight = height;
}

// Read when a render target is uploaded, so existing targets keep their sample count until they
// are rebuilt.
void Texture_SetAntiAliasLevel(int32_t level) { g_antiAlias = level; }

// ---- built-in images -------------------------------------------------------------------

void GR_SetBuiltinImages(const uint8_t* table)
{
    g_builtinTable = table;
    g_builtinSize = 0;
    if (!table) return;
    // The block ends after the image that ends last, wherever the table puts it.
    const uint32_t count = ReadU32(table);
    // With two images the records end at byte 20; if the later one starts at 120 and is 50 long,
    // the block size becomes 170.
    g_builtinSize = 4 + static_cast<size_t>(count) * 8;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t end = static_cast<size_t>(ReadU32(table + 8 + i * 8)) + ReadU32(table + 4 + i * 8);
        if (end > g_builtinSize) g_builtinSize = end;
    }
}

CTexture* GR_CreateBuiltinTexture(int32_t n)
{
    if (!g_builtinTable || n < 0 || static_cast<uint32_t>(n) >= ReadU32(g_builtinTable)) return nullptr;
    const uint8_t* record = g_builtinTable + 4 + static_cast<size_t>(n) * 8;
    // The page points straight into the table, so nothing is copied and freeing the texture leaves
    // the image in place.
    return Texture_CreateFromPage(g_builtinTable + ReadU32(record + 4), ReadU32(record), nullptr);
}

bool Texture_IsBuiltinImageData(const void* address)
{
    const auto* p = static_cast<const uint8_t*>(address);
    return g_builtinTable && p >= g_builtinTable && p < g_builtinTable + g_builtinSize;
}

void Texture_SetTargetHooks(const TextureTargetHooks& hooks) { g_targets = hooks; }

// Goes through FreeNow and not Texture_Free, whose refusal for a bound target would keep the list
// from ever emptying.
void Texture_FreeAll()
{
    while (g_all) FreeNow(g_all);
    // Without a device the stage binding returns early and leaves its entries, so they are cleared
    // directly.
    for (CTexture*& stage : g_stages) stage = nullptr;
}

int32_t Texture_Count() { return g_count; }

/*
 * Stores textures in rows named by index and hands those indices to the drawing code. An image
 * becomes a CTexture first and takes a row only once that has succeeded, so a failed add leaves
 * the table unchanged. Lookups go through GR_Texture_Entry, which turns a bad or freed id into
 * null. Freeing marks a row invalid and lowers g_firstFree so that a later add finds it again. The
 * "EMBI" reader keeps a separate list of named page entries and runs a hook when that list
 * changes.
 */
#include "Graphics/Graphics_TextureTable.h"

#include <cstring>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Format.h"
#include "Asset/Asset_Validate.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Memory/Memory_Manager.h"

namespace {

// Rows are held by pointer so an id's row never moves while the table grows.
std::vector<CTextureEntry*> g_table;
// The lowest row that may be free: every row below it is in use, so adding
// after a run of frees stays cheap.
size_t g_firstFree = 0;

struct EmbeddedImage {
    const char* name = nullptr;
    TPAG_ENTRY* entry = nullptr;
};
std::vector<EmbeddedImage> g_embedded;

int32_t g_whiteEntry = -1;

// A side of zero or less gives 1 instead of a division by zero.
float Inverse(int32_t n) { return n > 0 ? 1.0f / static_cast<float>(n) : 1.0f; }

// Limits a side to what the row's 16-bit fields hold: -5 becomes 0 and 40000 becomes 32767.
int16_t Side(int32_t n) { return static_cast<int16_t>(n < 0 ? 0 : n > 0x7fff ? 0x7fff : n); }

void Fill(CTextureEntry* e, CTexture* texture, int32_t width, int32_t height)
{
    e->texture = texture;
    e->imageWidth = Side(width);
    e->imageHeight = Side(height);
    // Texel sizes come from the texture, which may be padded: a 100-pixel image in a 128-pixel
    // texture gets 1/128, so its right edge lies at u = 100/128.
    e->texelWidth = texture ? Inverse(texture->width) : 1.0f;
    e->texelHeight = texture ? Inverse(texture->height) : 1.0f;
    e->valid = true;
}

int32_t AddMade(CTexture* texture, int32_t width, int32_t height)
{
    // A failed creation passes through as -1 before a row is taken.
    if (!texture) return -1;
    const int32_t id = GR_Texture_AllocSlot();
    Fill(g_table[static_cast<size_t>(id)], texture, width, height);
    return id;
}

// ---- the services sprites, backgrounds and fonts draw through

int32_t AddFromBitmap(const CBitmap32* bitmap)
{
    if (!bitmap->IsValid()) return -1;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    const uint32_t* src = bitmap->GetData();
    if (!src || w <= 0 || h <= 0) return -1;
    // Bitmaps hold blue, green, red, alpha; textures red first.
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = src[i];
        // Alpha and green stay in place while red and blue change places: 0x80112233 becomes
        // 0x80332211.
        rgba[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
    return GR_Texture_AddFromPixels(w, h, rgba.data(), rgba.size() * 4);
}

int32_t AddFromAlpha(int32_t width, int32_t height, const uint8_t* alpha)
{
    if (width <= 0 || height <= 0 || !alpha) return -1;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The colour is plain white and only alpha varies: an input byte of 0x40 gives 0x40FFFFFF.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (static_cast<uint32_t>(alpha[i]) << 24) | 0xFFFFFFu;
    CTexture* t = Texture_Create(width, height, 0, TEXTURE_FORMAT_RGBA8);
    if (!t->cpu || !Texture_SetPixels(t, width, height, pixels.data())) {
        // No row names the texture yet, so it has to be freed here or nothing in the table could
        // reach it later.
        Texture_Free(t);
        return -1;
    }
    return AddMade(t, width, height);
}

int32_t AddWithCpuCopy(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return -1;
    CTexture* t = Texture_Create(width, height, 0, TEXTURE_FORMAT_RGBA8);
    if (!t->cpu) {
        Texture_Free(t);
        return -1;
    }
    auto* p = reinterpret_cast<uint32_t*>(t->cpu);
    const size_t n = static_cast<size_t>(t->width) * static_cast<size_t>(t->height);
    // The whole padded area becomes transparent white, not transparent black, so filtering at the
    // edge of a shape drawn in later blends towards white and does not darken it.
    for (size_t i = 0; i < n; ++i) p[i] = 0x00FFFFFFu;
    return AddMade(t, width, height);
}

// Frees the texture but keeps the row object in the table for a later GR_Texture_AllocSlot. An
// unknown or already freed id does nothing.
void Free(int32_t id)
{
    CTextureEntry* e = GR_Texture_Entry(id);
    if (!e) return;
    // A texture still bound as a target stays, with its slot.
    if (e->texture && !Texture_Free(e->texture)) return;
    e->texture = nullptr;
    e->valid = false;
    // The search start only ever moves down here: a freed row above it is still reached by the
    // scan.
    if (static_cast<size_t>(id) < g_firstFree) g_firstFree = static_cast<size_t>(id);
}

bool Exists(int32_t id) { return GR_Texture_Entry(id) != nullptr; }

void Preload(int32_t) {}

void Prepare(int32_t id) { Texture_Prepare(GR_Texture_GetTexture(id)); }

void FlushTexture(int32_t id)
{
    if (CTexture* t = GR_Texture_GetTexture(id)) Texture_Flush(t);
}

uint32_t* CpuPixels(int32_t id, int32_t* pitch)
{
    CTexture* t = GR_Texture_GetTexture(id);
    if (!t || !t->cpu) return nullptr;
    // The pitch is the texture's padded width in pixels, not in bytes and not the image width, so
    // row y starts at y x pitch.
    if (pitch) *pitch = t->width;
    return reinterpret_cast<uint32_t*>(t->cpu);
}

bool UpdateRegion(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CTexture* t = GR_Texture_GetTexture(id);
    if (!t) return false;
    // A glyph page drawn for the first time has no GPU copy yet: make it.
    if (!t->gpu) Texture_Prepare(t);
    return Texture_UpdateRegion(t, x, y, width, height);
}

bool TexelSize(int32_t id, float* u, float* v)
{
    const CTextureEntry* e = GR_Texture_Entry(id);
    if (!e) return false;
    *u = e->texelWidth;
    *v = e->texelHeight;
    return true;
}

int32_t PageService(const uint8_t* png, size_t limit, bool flag) { return GR_Texture_AddFromPage(png, limit, flag); }

// ---- "EMBI"

bool EmbiRead(uint8_t* body, uint32_t length, uint8_t*) { return EMBI_Load(body, length); }

bool EmbiCheck(ArchiveCheck& check)
{
    const uint8_t* body = check.Body();
    const uint32_t length = check.Length();
    if (length < 8 || Archive_U32(body) != 1) return false;
    // Held in 64 bits so that a huge count cannot wrap: 0x20000000 records x 8 would be 0 in 32
    // bits and pass the length test.
    const uint64_t count = Archive_U32(body + 4);
    return 8 + count * 8 <= length;
}

void (*g_embeddedHook)() = nullptr;

void EmbeddedChanged()
{
    if (g_embeddedHook) g_embeddedHook();
}

void EmbiReset()
{
    // Emptied before the hook runs, so the hook already sees the new state of the list.
    g_embedded.clear();
    EmbeddedChanged();
}

}  // namespace

void GR_Texture_AddWhiteEntry()
{
    // One white pixel that untextured drawing can name as a texture id.
    const uint32_t white = 0xFFFFFFFFu;
    g_whiteEntry = GR_Texture_AddFromPixels(1, 1, &white, 4);
}

void GR_Texture_FreeWhiteEntry()
{
    // With no white entry the id is -1, which Free ignores, so a second call does no harm.
    Free(g_whiteEntry);
    g_whiteEntry = -1;
}

int32_t GR_Texture_WhiteEntry() { return g_whiteEntry; }

// Returns the first free row, or a new one at the end, without marking it valid: the caller must
// fill it. Moving g_firstFree past the row keeps the next call from handing it out again before
// that.
int32_t GR_Texture_AllocSlot()
{
    for (size_t i = g_firstFree; i < g_table.size(); ++i) {
        if (!g_table[i]->valid) {
            g_firstFree = i + 1;
            return static_cast<int32_t>(i);
        }
    }
    g_table.push_back(new CTextureEntry);
    g_firstFree = g_table.size();
    return static_cast<int32_t>(g_table.size() - 1);
}

int32_t GR_Texture_AddTexture(CTexture* texture, int32_t width, int32_t height)
{
    const int32_t id = GR_Texture_AllocSlot();
    CTextureEntry* e = g_table[static_cast<size_t>(id)];
    Fill(e, texture, width, height);
    // The given size also sets the texel sizes here, replacing those Fill took from the texture,
    // so the image spans 0 to 1 whatever the texture's own size is.
    e->texelWidth = Inverse(width);
    e->texelHeight = Inverse(height);
    return id;
}

int32_t GR_Texture_AddFromPage(const uint8_t* page, size_t size, bool)
{
    TEXTURE_SIZE_INFO info;
    CTexture* t = Texture_CreateFromPage(page, size, &info);
    // Nothing but the page tells the image size, so the texture's own width and height stand for
    // it.
    return t ? AddMade(t, t->width, t->height) : -1;
}

int32_t GR_Texture_AddFromPixels(int32_t width, int32_t height, const void* pixels, size_t bytes)
{
    if (!pixels || width <= 0 || height <= 0) return -1;
    TEXTURE_SIZE_INFO info;
    // The byte count picks the reading: a 2 x 2 image with 16 bytes is plain pixels, while another
    // length is read as page data.
    CTexture* t = bytes == static_cast<size_t>(width) * static_cast<size_t>(height) * 4
                      ? Texture_CreateFromPixels(static_cast<const uint32_t*>(pixels), width, height, &info)
                      : Texture_CreateFromPage(static_cast<const uint8_t*>(pixels), bytes, &info);
    return AddMade(t, width, height);
}

int32_t GR_Texture_LargestSide()
{
    const GpuDevice* device = GR_Device();
    return device && device->Info().maxTextureSize > 0 ? device->Info().maxTextureSize : 16384;
}

int32_t GR_Texture_AddSurface(int32_t width, int32_t height, bool exact, int32_t type)
{
    // Types 1 and 2 ask for formats no upload can make; they hold RGBA here.
    (void)type;
    // A render target is a texture of the GPU: no larger than it makes one.
    const int32_t largest = GR_Texture_LargestSide();
    if (width < 1 || height < 1 || width > largest || height > largest) return -1;
    CTexture* t = Texture_Create(width, height, exact ? TEXTURE_EXACT_SIZE : 0, TEXTURE_FORMAT_RGBA8);
    if (t->cpu) {
        // A render target draws on the GPU only.
        MEM_FREE(t->cpu);
        t->cpu = nullptr;
    }
    // Made on the device now: a target whose texture the device cannot make
    // (its memory ran out) is no surface, where one made at first use would
    // lose every draw into it.
    if (GR_Device()) {
        Texture_Upload(t);
        if (!t->gpu || t->gpu->texture == GpuTexture::None) {
            Texture_Free(t);
            return -1;
        }
    }
    return AddMade(t, width, height);
}

int32_t GR_Texture_TableCount() { return static_cast<int32_t>(g_table.size()); }

CTextureEntry* GR_Texture_Entry(int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) >= g_table.size()) return nullptr;
    CTextureEntry* e = g_table[static_cast<size_t>(id)];
    return e->valid ? e : nullptr;
}

CTexture* GR_Texture_GetTexture(int32_t id)
{
    const CTextureEntry* e = GR_Texture_Entry(id);
    return e ? e->texture : nullptr;
}

float GR_Texture_GetWidth(int32_t id)
{
    const CTextureEntry* e = GR_Texture_Entry(id);
    // An image 100 pixels wide in a 128-pixel texture gives 100 x 1/128 = 0.78125.
    return e ? static_cast<float>(e->imageWidth) * e->texelWidth : 1.0f;
}

float GR_Texture_GetHeight(int32_t id)
{
    const CTextureEntry* e = GR_Texture_Entry(id);
    return e ? static_cast<float>(e->imageHeight) * e->texelHeight : 1.0f;
}

int32_t GR_Texture_TableLength() { return static_cast<int32_t>(g_table.size()); }

void GR_Texture_FreeAll()
{
    // Handles are dropped together with the table, so a value kept by game code no longer leads to
    // a page entry.
    TextureHandle_Clear();
    for (CTextureEntry* e : g_table) {
        if (e->valid && e->texture) Texture_Free(e->texture);
        delete e;
    }
    g_table.clear();
    g_firstFree = 0;
    g_whiteEntry = -1;
}

void GR_Texture_ClearTable()
{
    for (CTextureEntry* e : g_table) delete e;
    g_table.clear();
    g_firstFree = 0;
    g_whiteEntry = -1;
}

// The fraction is cut off, so alpha 0.5 gives 127.5 and then 127; NaN fails both comparisons and
// gives 0.
uint32_t GR_PackColourAlpha(uint32_t colour, float alpha)
{
    const float scaled = alpha * 255.0f;
    // Compared before converting, so no value (NaN included) is cast out of range.
    const uint32_t a = scaled >= 255.0f ? 255u : scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u;
    return (colour & 0xFFFFFFu) | (a << 24);
}

uint32_t GR_PackColourAlphaRounded(uint32_t colour, float alpha)
{
    float scaled = alpha * 255.0f;
    // Limiting first keeps the sum below at 255.5 or less, so it cannot carry past a byte. Alpha
    // 0.5 gives 127.5 + 0.5 = 128, one more than GR_PackColourAlpha.
    scaled = scaled >= 255.0f ? 255.0f : scaled > 0.0f ? scaled : 0.0f;
    return (colour & 0xFFFFFFu) | (static_cast<uint32_t>(scaled + 0.5f) << 24);
}

bool EMBI_Load(const uint8_t* body, uint32_t length)
{
    // The old list goes even when the new body is refused, and the hook runs in both cases because
    // the list has changed either way.
    g_embedded.clear();
    if (length < 8 || Archive_U32(body) != 1 || 8 + static_cast<uint64_t>(Archive_U32(body + 4)) * 8 > length) {
        EmbeddedChanged();
        return false;
    }
    const uint32_t count = Archive_U32(body + 4);
    g_embedded.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        EmbeddedImage image;
        // Records of eight bytes follow the 8-byte header: record 2 has its name at 24 and its
        // entry at 28. A zero offset means the record has no name or no entry.
        const uint32_t name = Archive_U32(body + 8 + 8 * i);
        const uint32_t entry = Archive_U32(body + 12 + 8 * i);
        image.name = name ? Archive_String(name) : nullptr;
        image.entry = entry ? TPAG_FromOffset(entry) : nullptr;
        g_embedded.push_back(image);
    }
    EmbeddedChanged();
    return true;
}

void GR_SetEmbeddedImagesHook(void (*hook)()) { g_embeddedHook = hook; }

TPAG_ENTRY* GR_Texture_FindEmbeddedImage(const char* text, bool partial)
{
    if (!text) return nullptr;
    for (const EmbeddedImage& image : g_embedded) {
        if (!image.name) continue;
        // Chunk order decides between several matches. The entry returned may itself be null when
        // its record had none, so null covers that case as well as no match.
        if (partial ? strstr(image.name, text) != nullptr : strcmp(image.name, text) == 0) return image.entry;
    }
    return nullptr;
}

int32_t EMBI_Count() { return static_cast<int32_t>(g_embedded.size()); }

void TexturedQuad_FillServices(QuadServices& services);

void GR_InstallTextureServices()
{
    QuadServices services;
    services.addFromBitmap = AddFromBitmap;
    services.addFromAlpha = AddFromAlpha;
    services.addWithCpuCopy = AddWithCpuCopy;
    services.free = Free;
    services.exists = Exists;
    services.preload = Preload;
    services.prepare = Prepare;
    services.flush = FlushTexture;
    services.cpuPixels = CpuPixels;
    services.updateRegion = UpdateRegion;
    services.texelSize = TexelSize;
    services.flushBatch = VertexBuilder_Flush;
    // The drawing routines join the same struct before it is installed, so table and quad
    // functions go in together.
    TexturedQuad_FillServices(services);
    GR_SetQuadServices(services);
    TXTR_SetTextureService(PageService);
    ChunkReader embi;
    embi.tag = "EMBI";
    embi.read = EmbiRead;
    embi.check = EmbiCheck;
    embi.reset = EmbiReset;
    GameData_RegisterChunk(embi);
}

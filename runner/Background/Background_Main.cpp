/*
 * Keeps the table of backgrounds, fills it from the "BGND" chunk or from pictures made, loaded or
 * downloaded at run time, and draws them. A CBackground draws through a texture-page entry when it
 * has one, otherwise through its texture number. The entry is either shared or made for the
 * background's own bitmap, and m_ownsEntry tells which, so that only an own entry is freed. A new
 * picture goes through TakeBitmap and then Finish, which makes the texture before the entry that
 * names it. The table functions at the end append a slot first and drop it again when the load
 * fails.
 */
#include "Background/Background_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Download.h"
#include "Asset/Asset_Files.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Resources.h"
#include "Asset/Asset_Table.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_PagePixels.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Memory/Memory_Manager.h"

namespace {

// Record fields.
constexpr uint32_t kName = 0;
constexpr uint32_t kTransparent = 4;
constexpr uint32_t kSmooth = 8;
constexpr uint32_t kPreload = 12;
constexpr uint32_t kEntry = 16;
constexpr uint32_t kTileVersion = 20;
constexpr uint32_t kTileWidth = 24;
constexpr uint32_t kTileHeight = 28;
constexpr uint32_t kBorderX = 32;
constexpr uint32_t kBorderY = 36;
constexpr uint32_t kColumns = 40;
constexpr uint32_t kFramesPerTile = 44;
constexpr uint32_t kTileCount = 48;
// Eight bytes wide, so the tile ids start at 64; the word at 52 is not read.
constexpr uint32_t kFrameTime = 56;
// Also the size of the fixed part of a tile-set record, which Background_CheckChunk tests before
// it reads the tile counts.
constexpr uint32_t kTileIds = 64;
// Ends just after kTileVersion (20 + 4). Fields from 24 on may be read only when HasTileSet
// returns true.
constexpr uint32_t kPlainRecordSize = 24;

// The largest side a texture may have (the renderer's limit).
constexpr int32_t kMaxTextureSize = 2048;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

AssetTable<CBackground> g_backgrounds;

// A cleared (transparent black) image of the size.
CBitmap32* NewImage(int32_t width, int32_t height, uint32_t fill)
{
    auto* image = Mem_New<CBitmap32>(width, height, 0u);
    if (!image) return nullptr;
    uint32_t size = 0;
    uint32_t* pixels = image->GetData(&size);
    // GetData reports bytes, hence size / 4 pixels. Without pixels the image is returned unfilled,
    // and the callers' IsValid test decides its fate.
    if (pixels) std::fill(pixels, pixels + size / 4, fill);
    return image;
}

// The tile-set layout is read when the record carries it, in layer mode.
bool HasTileSet(const uint8_t* record, bool layerMode)
{
    // The version word lies inside the plain record, so it can be read before the longer tile-set
    // record has been checked.
    return layerMode && Archive_U32(record + kTileVersion) >= 2;
}

}  // namespace

// ---- CBackground ----------------------------------------------------------------------------

CBackground::~CBackground() { Clear(); }

// Lets go of the entry. One made by MakeTexturePageEntry is forgotten by the texture handles while
// its pointer is still valid, then freed; a shared one is only dropped, because other backgrounds
// may point to it.
void CBackground::FreeEntry()
{
    if (m_ownsEntry) {
        TextureHandle_Forget(m_entry);
        MEM_FREE(m_entry);
    }
    m_entry = nullptr;
    m_ownsEntry = false;
}

// Back to an empty background with size 0 and no tile set. LoadFromChunk, Assign and the Create
// methods start here, so nothing of the former picture survives in the new one.
void CBackground::Clear()
{
    Mem_Delete(m_bitmap);
    m_bitmap = nullptr;
    FreeEntry();
    FreeTexture();
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    m_tiles = TileSet{};
}

bool CBackground::LoadFromChunk(const uint8_t* record, bool layerMode)
{
    Clear();
    m_transparent = Archive_U32(record + kTransparent) != 0;
    m_smooth = Archive_U32(record + kSmooth) != 0;
    m_preload = Archive_U32(record + kPreload) != 0;
    // The entry is shared, so m_ownsEntry stays false. No bitmap or texture is made: the picture
    // stays on its page until CopyFromTexturePage reads it out.
    m_entry = TPAG_FromOffset(Archive_U32(record + kEntry));
    if (m_entry) {
        m_width = static_cast<int16_t>(m_entry->boundingWidth);
        m_height = static_cast<int16_t>(m_entry->boundingHeight);
    }
    if (HasTileSet(record, layerMode)) {
        m_tiles.tileWidth = Archive_I32(record + kTileWidth);
        m_tiles.tileHeight = Archive_I32(record + kTileHeight);
        m_tiles.borderX = Archive_I32(record + kBorderX);
        m_tiles.borderY = Archive_I32(record + kBorderY);
        m_tiles.columns = Archive_I32(record + kColumns);
        m_tiles.framesPerTile = Archive_I32(record + kFramesPerTile);
        m_tiles.tileCount = Archive_I32(record + kTileCount);
        m_tiles.frameTime = static_cast<int64_t>(Archive_U64(record + kFrameTime));
        // Points into the record instead of copying, and Assign hands the same pointer on, so the
        // archive bytes must outlive every background that uses them.
        m_tiles.tileIds = record + kTileIds;
    }
    return true;
}

// Takes ownership in every case: a valid bitmap is kept, an invalid one is deleted and leaves the
// background without a picture and with size 0. The old bitmap goes first, so the argument must
// not be the current one.
void CBackground::TakeBitmap(CBitmap32* bitmap)
{
    Mem_Delete(m_bitmap);
    m_bitmap = bitmap && bitmap->IsValid() ? bitmap : nullptr;
    if (!m_bitmap) Mem_Delete(bitmap);
    m_width = m_bitmap ? m_bitmap->GetWidth() : 0;
    m_height = m_bitmap ? m_bitmap->GetHeight() : 0;
}

// The order matters: the entry stores the number of the texture, so the texture must exist first.
// Without a bitmap neither is made.
void CBackground::Finish()
{
    CreateTexture();
    MakeTexturePageEntry();
}

void CBackground::Assign(const CBackground& other)
{
    // Clear would otherwise destroy the source before it is copied.
    if (&other == this) return;
    Clear();
    m_width = other.m_width;
    m_height = other.m_height;
    m_transparent = other.m_transparent;
    m_smooth = other.m_smooth;
    m_preload = other.m_preload;
    m_tiles = other.m_tiles;
    // Only a shared entry is passed on. An own entry names the other background's texture and is
    // freed with it, so this background builds its own from the copied bitmap instead.
    if (other.m_entry && !other.m_ownsEntry) m_entry = other.m_entry;
    if (other.m_bitmap) m_bitmap = CBitmap32::CopyFrom(*other.m_bitmap);
    CreateTexture();
    if (!m_entry) MakeTexturePageEntry();
}

// If the image cannot be made, TakeBitmap gets null and the result is an empty background that
// keeps only its preload flag.
void CBackground::CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload)
{
    Clear();
    m_preload = preload;
    TakeBitmap(Mem_New<CBitmap32>(width, height, colour));
    Finish();
}

void CBackground::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preload)
{
    Clear();
    m_preload = preload;
    TakeBitmap(CBitmap32::CreateGradient(width, height, colour1, colour2, kind));
    Finish();
}

// Replaces the picture with a converted copy of the image, which stays the caller's. As Clear runs
// first, the image must not be the background's own bitmap.
void CBackground::CreateFromBitmap(IBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    Clear();
    if (!image) return;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    const int32_t w = image->GetWidth();
    const int32_t h = image->GetHeight();
    if (w > kMaxTextureSize || h > kMaxTextureSize) {
        Console_Release()->Output(
            "Error creating background: image width or height exceeds maximum texture size of %d\n",
            kMaxTextureSize);
        TakeBitmap(NewImage(std::min(w, kMaxTextureSize), std::min(h, kMaxTextureSize), 0xff0000ffu));
    } else {
        TakeBitmap(CBitmap32::FromImage(image, transparent, smooth, keepAlpha));
    }
    Finish();
}

bool CBackground::LoadFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    FreeTexture();
    int32_t size = 0;
    uint8_t* data = Asset_ReadFile(path, &size);
    if (!data) return false;
    const bool loaded =
        LoadFromData(path, data, static_cast<size_t>(size), transparent, smooth, preload, keepAlpha);
    // Freed on success and failure alike, so nothing built from the data may keep a pointer into
    // it.
    MEM_FREE(data);
    return loaded;
}

// Picks the decoder by the bytes, not by the name, which serves only the message. The current
// picture is replaced only once a frame has been decoded; an unknown kind leaves the block empty
// and ends in the failure message.
bool CBackground::LoadFromData(const char* name, const uint8_t* data, size_t size, bool transparent, bool smooth,
                               bool preload, bool keepAlpha)
{
    PixelBlock block;
    switch (Asset_ImageKind(data, size)) {
    case ASSET_IMAGE_JPEG: block = JPEG_Decode(data, size); break;
    case ASSET_IMAGE_GIF: block = GIF_Decode(data, size); break;
    case ASSET_IMAGE_PNG: block = PNG_Decode(data, size, false); break;
    default: break;
    }
    if (block) {
        BitmapLoader loader(block);
        // Only the first frame is used, so an animated GIF becomes a still picture.
        TBitmap* bitmap = loader.GetFrame(0);
        if (bitmap) {
            CreateFromBitmap(bitmap, transparent, smooth, preload, keepAlpha);
            Mem_Delete(bitmap);
            // CreateFromBitmap returns nothing, so the bitmap itself shows whether the conversion
            // worked.
            if (m_bitmap) return true;
        }
    }
    Console_Release()->Output("Failed to decode background data in %s\n", name ? name : "");
    return false;
}

// Works on pixels in memory, which a background read from "BGND" lacks; Background_Duplicate gives
// its copy such pixels.
void CBackground::SetAlphaFrom(const CBackground& other)
{
    if (!m_bitmap || !other.m_bitmap) {
        Console_Release()->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    m_bitmap->SetAlphaFrom(*other.m_bitmap);
    // MakeTexturePageEntry keeps a shared entry, so it has to go before Finish can make one for
    // the changed bitmap.
    FreeEntry();
    Finish();
}

// Gives a background that lives on a texture page its own bitmap, texture and entry. Nothing
// changes if it already has a bitmap or has no entry, and a failure on the way leaves the shared
// entry in use.
void CBackground::CopyFromTexturePage()
{
    if (m_bitmap || !m_entry) return;
    const TPAG_ENTRY old = *m_entry;
    // A page drawn at a reduced scale holds the image s times smaller; an
    // entry without a source width is taken as unscaled.
    const int32_t s = old.sourceWidth > 0
                          ? std::max(static_cast<int32_t>(std::lround(static_cast<double>(old.targetWidth) /
                                                                      old.sourceWidth)),
                                     1)
                          : 1;
    // The bounding box in page pixels. A source 128 wide drawn 256 wide gives s = 2, so a bounding
    // width of 300 makes an image 150 wide. The larger of the result and 1 keeps a tiny picture
    // from vanishing.
    const int32_t w = std::max(old.boundingWidth / s, 1);
    const int32_t h = std::max(old.boundingHeight / s, 1);
    CBitmap32* image = NewImage(w, h, 0);
    if (!image || !image->IsValid()) {
        Mem_Delete(image);
        return;
    }
    // The page holds only the source rectangle; the rest of the bounding box stays transparent.
    // With no source rectangle the whole image does.
    if (old.sourceWidth > 0 && old.sourceHeight > 0) {
        const size_t count = static_cast<size_t>(old.sourceWidth) * old.sourceHeight;
        auto* block = static_cast<uint32_t*>(MEM_ALLOC_NOCLEAR(count * 4));
        if (!block || !TexturePage_ReadRect(old.texturePage, old.sourceX, old.sourceY, old.sourceWidth,
                                            old.sourceHeight, block)) {
            MEM_FREE(block);
            Mem_Delete(image);
            TexturePage_ReleaseCache();
            return;
        }
        uint32_t* pixels = image->GetData();
        const int32_t x0 = old.targetX / s;
        const int32_t y0 = old.targetY / s;
        for (int32_t row = 0; row < old.sourceHeight && y0 + row < h; ++row) {
            // Clips the row at the right edge: in an image 150 wide with x0 = 30, a source 128
            // wide copies 120 pixels. The loop condition clips the bottom in the same way.
            const int32_t n = std::min<int32_t>(old.sourceWidth, w - x0);
            if (n <= 0) break;
            memcpy(pixels + static_cast<size_t>(y0 + row) * w + x0, block + static_cast<size_t>(row) * old.sourceWidth,
                   static_cast<size_t>(n) * 4);
        }
        MEM_FREE(block);
        TexturePage_ReleaseCache();
    }
    // The test at the top made sure that m_bitmap is null, so no older bitmap is lost here.
    m_bitmap = image;
    FreeEntry();  // a shared entry is dropped
    Finish();
    if (m_entry) {
        // The new entry describes the reduced image, so its drawn size is scaled back up: 150
        // times 2 is 300 again. The source size stays 150, the pixels really there.
        m_entry->targetWidth = static_cast<uint16_t>(m_entry->targetWidth * s);
        m_entry->targetHeight = static_cast<uint16_t>(m_entry->targetHeight * s);
        m_entry->boundingWidth = m_entry->targetWidth;
        m_entry->boundingHeight = m_entry->targetHeight;
    }
    // If no entry could be made, the background is drawn straight from its texture, at the reduced
    // size.
    m_width = m_entry ? m_entry->boundingWidth : w;
    m_height = m_entry ? m_entry->boundingHeight : h;
}

// Uploads the bitmap as a new texture. An own entry still holds the old number afterwards, so
// MakeTexturePageEntry must follow, as in Finish and Background_InitTextures.
void CBackground::CreateTexture()
{
    FreeTexture();
    if (!m_bitmap) return;
    m_texture = GR_Texture_AddFromBitmap(m_bitmap);
    if (m_preload) GR_Texture_Preload(m_texture);
}

void CBackground::MakeTexturePageEntry()
{
    // A shared entry already describes the picture and is kept; an own one is rebuilt, since it
    // may name a texture that has been replaced.
    if (m_entry && !m_ownsEntry) return;
    FreeEntry();
    if (!m_bitmap) return;
    m_entry = static_cast<TPAG_ENTRY*>(MEM_ALLOC(sizeof(TPAG_ENTRY)));
    if (!m_entry) return;
    const auto w = static_cast<uint16_t>(m_bitmap->GetWidth());
    const auto h = static_cast<uint16_t>(m_bitmap->GetHeight());
    *m_entry = TPAG_ENTRY{0, 0, w, h, 0, 0, w, h, w, h, static_cast<uint16_t>(m_texture)};
    // Set only once the memory is there; after a failed allocation the entry is null and not
    // owned, as FreeEntry left it.
    m_ownsEntry = true;
}

void CBackground::FreeTexture()
{
    GR_Texture_Free(m_texture);
    // -1 means no texture. GR_Texture_Free is also called with it when there was none.
    m_texture = -1;
}

TextureRef CBackground::GetTexture() const
{
    TextureRef ref;
    // The entry comes first because a background on a shared page has no texture number of its
    // own, just -1.
    if (m_entry) ref.entry = m_entry;
    else ref.id = m_texture;
    return ref;
}

bool CBackground::Draw(float x, float y)
{
    return m_entry ? GR_TPage_Draw(m_entry, x, y) : GR_Texture_Draw(m_texture, x, y);
}

bool CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    // Callers give degrees, the renderer takes radians: 90 becomes about 1.5708.
    const float a = angle * kDegreesToRadians;
    return m_entry ? GR_TPage_DrawExt(m_entry, 0.0f, 0.0f, x, y, xscale, yscale, a, colour, alpha)
                   : GR_Texture_DrawExt(m_texture, 0.0f, 0.0f, x, y, xscale, yscale, a, colour, alpha);
}

// Turns the wanted size into scales: a background 64 wide drawn at width 160 gets xscale 2.5.
// Having nothing to draw counts as success, and the same test prevents a division by 0. Written
// with !(width > 0), it also catches a NaN.
bool CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha)
{
    if (!(width > 0.0f) || !(height > 0.0f) || m_width <= 0 || m_height <= 0) return true;
    return DrawExt(x, y, width / static_cast<float>(m_width), height / static_cast<float>(m_height), 0.0f, colour,
                   alpha);
}

// Draws a rectangle of the picture, always unrotated: the 0.0f after the scales is where
// DrawGeneral passes its angle.
bool CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha)
{
    return m_entry ? GR_TPage_DrawPart(m_entry, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha)
                   : GR_Texture_DrawPart(m_texture, left, top, width, height, x, y, xscale, yscale, 0.0f, colour,
                                         alpha);
}

// The view rectangle reaches only the plain texture call; the page call does without it.
bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float viewX,
                            float viewY, float viewWidth, float viewHeight, uint32_t colour, float alpha)
{
    return m_entry ? GR_TPage_DrawTiled(m_entry, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, colour, alpha)
                   : GR_Texture_DrawTiled(m_texture, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, viewX, viewY,
                                          viewWidth, viewHeight, colour, alpha);
}

// DrawPart with an angle, converted as in DrawExt, and four colours in place of one.
bool CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha)
{
    const float a = angle * kDegreesToRadians;
    return m_entry ? GR_TPage_DrawGeneral(m_entry, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3,
                                          c4, alpha)
                   : GR_Texture_DrawGeneral(m_texture, left, top, width, height, x, y, xscale, yscale, a, c1, c2,
                                            c3, c4, alpha);
}

// ---- "BGND" ---------------------------------------------------------------------------------

bool Background_Load(uint8_t* body, uint32_t, uint8_t*)
{
    Background_Clear();
    const uint32_t count = Archive_ListCount(body);
    // Running out of memory is not reported as a failure: the load goes on with an empty table.
    if (!g_backgrounds.Resize(static_cast<int32_t>(count))) return true;
    const bool layerMode = Header_LayerMode();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = Archive_ListEntry(body, i, kPlainRecordSize);
        // A missing record leaves its slot empty instead of closing the gap, because game code
        // refers to backgrounds by index: with record 1 missing out of three, slots 0 and 2 are
        // filled.
        if (!record) continue;
        auto* background = Mem_New<CBackground>();
        if (!background) continue;
        background->LoadFromChunk(record, layerMode);
        g_backgrounds.Set(static_cast<int32_t>(i), background);
        g_backgrounds.SetName(static_cast<int32_t>(i), Archive_String(Archive_U32(record + kName)));
    }
    return true;
}

bool Background_CheckChunk(ArchiveCheck& check)
{
    static const uint32_t kNames[] = {kName};
    const uint64_t body = check.BodyOffset();
    if (!check.ListOfEntries(body, kPlainRecordSize, "background", 4, kNames, 1)) return false;
    uint32_t count = 0;
    // Called only for the count; ListOfEntries has just accepted the same list.
    check.List(body, "background list", &count);
    // Must agree with the layer mode Background_Load uses, or the reader would take tile fields
    // that were not checked here.
    const bool layerMode = check.Major() >= 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(body, i);
        if (entry == 0) continue;
        if (!AssetCheck_PageEntry(check, check.U32(uint64_t{entry} + kEntry), "background", i)) return false;
        if (!HasTileSet(check.Base() + entry, layerMode)) continue;
        if (!check.InChunk(entry, kTileIds, "background tile set")) return false;
        // Held in 64 bits so that the product below cannot overflow, even with both counts at
        // their largest.
        const int64_t tiles = check.I32(uint64_t{entry} + kTileCount);
        const int64_t frames = check.I32(uint64_t{entry} + kFramesPerTile);
        // Refused before the cast to unsigned, which would turn a negative product into a huge
        // size.
        if (tiles < 0 || frames < 0) return check.Fail("background %u: a negative tile count", i);
        // One 4-byte id for each frame of each tile: 100 tiles of 4 frames need 1600 bytes from
        // offset 64 of the record.
        if (!check.InChunk(uint64_t{entry} + kTileIds, static_cast<uint64_t>(tiles * frames) * 4,
                           "background tile ids"))
            return false;
    }
    return true;
}

ChunkReader Background_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "BGND";
    reader.read = Background_Load;
    reader.check = Background_CheckChunk;
    reader.reset = Background_Clear;
    return reader;
}

// ---- the table ---------------------------------------------------------------------------------

namespace {

enum : uint32_t { kFlagTransparent = 1, kFlagSmooth = 2, kFlagPreload = 4 };

// What a download has to remember until it completes. It holds the slot number and no pointer,
// since the background may be deleted in the meantime.
struct BackgroundRequest {
    int32_t slot;
    uint32_t flags;
};

// Runs when a download ends. The slot is looked up again, so a background deleted meanwhile is
// left alone, and without a request slot -1 finds nothing. Only status 200 with data is decoded.
int BackgroundAddCallback(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex)
{
    const auto* request = static_cast<const BackgroundRequest*>(userData);
    const int32_t slot = request ? request->slot : -1;
    size_t size = 0;
    const uint8_t* data = Asset_DownloadData(record, &size);
    CBackground* background = g_backgrounds.Get(slot);
    if (background && record->httpStatus == 200 && data) {
        const bool transparent = request->flags & kFlagTransparent;
        const char* url = record->publicUrl ? record->publicUrl : "";
        // A failed decode writes its own line; this one names the URL.
        if (!background->LoadFromData(url, data, size, transparent, request->flags & kFlagSmooth,
                                      request->flags & kFlagPreload, !transparent))
            Console_Release()->Output("Failed to decode data in Sprite_Add %s\n", url);
    }
    // Filled after failures too, so the game gets its image event with a result either way.
    if (mapIndex) *mapIndex = Asset_DownloadResultMap(record, slot);
    return kAsyncImageLoadEvent;
}

bool StartDownload(const char* url, int32_t slot, bool transparent, bool smooth, bool preload)
{
    // Allocated on the heap because it has to outlive this call.
    auto* request = static_cast<BackgroundRequest*>(MEM_ALLOC(sizeof(BackgroundRequest)));
    if (!request) return false;
    request->slot = slot;
    request->flags = (transparent ? kFlagTransparent : 0u) | (smooth ? kFlagSmooth : 0u) |
                     (preload ? kFlagPreload : 0u);
    return Asset_StartImageDownload(url, BackgroundAddCallback, request);
}

// Gives the background in a slot, first making an empty one if the slot was deleted. The caller
// must have tested InRange: Set ignores an index outside the table, and the new object would then
// have no owner. A refilled slot gets no new name.
CBackground* ForReplace(int32_t index)
{
    if (!g_backgrounds.Get(index)) {
        auto* background = Mem_New<CBackground>();
        if (!background) return nullptr;
        g_backgrounds.Set(index, background);
    }
    return g_backgrounds.Get(index);
}

}  // namespace

void Background_Clear() { g_backgrounds.Clear(); }

// Makes the textures anew from the bitmaps, then the own entries that carry their numbers.
// Backgrounds on shared pages have no bitmap and keep their entry.
void Background_InitTextures()
{
    for (int32_t i = 0; i < g_backgrounds.Count(); ++i) {
        if (CBackground* b = g_backgrounds.Get(i)) {
            b->CreateTexture();
            b->MakeTexturePageEntry();
        }
    }
}

int32_t Background_AddEmpty()
{
    auto* background = Mem_New<CBackground>();
    if (!background) return -1;
    const int32_t index = g_backgrounds.Append(background, "__newbackground");
    // After a failed Append the object still belongs to this function.
    if (index < 0) Mem_Delete(background);
    return index;
}

int32_t Background_Add(const char* name, bool transparent, bool smooth, bool preload)
{
    if (!name) return -1;
    if (Asset_IsUrl(name)) {
        // The index is returned at once and names an empty background until BackgroundAddCallback
        // fills it.
        const int32_t index = Background_AddEmpty();
        if (index >= 0 && !StartDownload(name, index, transparent, smooth, preload)) {
            g_backgrounds.DropLast();
            return -1;
        }
        return index;
    }
    if (!Asset_FileExists(name)) return -1;
    const int32_t index = Background_AddEmpty();
    if (index < 0) return -1;
    // The last argument keeps the file's own alpha only when no transparency was asked for.
    if (!g_backgrounds.Get(index)->LoadFromFile(name, transparent, smooth, preload, !transparent)) {
        // The failed slot is still the last one, so dropping it moves no other index.
        g_backgrounds.DropLast();
        return -1;
    }
    return index;
}

// Like Background_Add for local files only, but with transparent and keepAlpha both on, where
// Background_Add makes them opposites.
int32_t Background_AddAlpha(const char* file, bool preload)
{
    if (!file || Asset_IsUrl(file) || !Asset_FileExists(file)) return -1;
    const int32_t index = Background_AddEmpty();
    if (index < 0) return -1;
    if (!g_backgrounds.Get(index)->LoadFromFile(file, true, false, preload, true)) {
        g_backgrounds.DropLast();
        return -1;
    }
    return index;
}

bool Background_Replace(int32_t index, const char* name, bool transparent, bool smooth, bool preload)
{
    if (!g_backgrounds.InRange(index) || !name) return false;
    if (Asset_IsUrl(name)) {
        // The slot must hold an object before the download ends, as the callback fills only an
        // existing background.
        if (ForReplace(index)) StartDownload(name, index, transparent, smooth, preload);
        return false;  // filled when the download completes
    }
    if (!Asset_FileExists(name)) return false;
    CBackground* background = ForReplace(index);
    // If the load fails the slot stays filled, if need be with the empty background just made; it
    // cannot be dropped, because later slots may follow.
    return background && background->LoadFromFile(name, transparent, smooth, preload, !transparent);
}

bool Background_ReplaceAlpha(int32_t index, const char* file, bool preload)
{
    if (!g_backgrounds.InRange(index) || !file || Asset_IsUrl(file) || !Asset_FileExists(file)) return false;
    CBackground* background = ForReplace(index);
    return background && background->LoadFromFile(file, true, false, preload, true);
}

// Copies one background over another. The source must exist, but the destination may be an empty
// slot; the table is not enlarged for it.
bool Background_Assign(int32_t destination, int32_t source)
{
    if (!g_backgrounds.Exists(source) || !g_backgrounds.InRange(destination)) return false;
    if (destination == source) return true;
    CBackground* background = ForReplace(destination);
    if (!background) return false;
    background->Assign(*g_backgrounds.Get(source));
    return true;
}

int32_t Background_Duplicate(int32_t index)
{
    if (!g_backgrounds.Exists(index)) return -1;
    const int32_t copy = Background_AddEmpty();
    if (copy < 0) return -1;
    CBackground* background = g_backgrounds.Get(copy);
    background->Assign(*g_backgrounds.Get(index));
    // Assign alone would leave the copy on the shared page. This gives it pixels of its own, or
    // returns at once if a bitmap was copied. If the page cannot be read, the copy keeps the
    // shared entry and its index is still returned.
    background->CopyFromTexturePage();
    return copy;
}

// The slot stays, empty, so Background_Count does not fall and the index can be filled again by
// Background_Replace.
bool Background_Delete(int32_t index) { return g_backgrounds.Delete(index); }
CBackground* Background_Get(int32_t index) { return g_backgrounds.Get(index); }
bool Background_Exists(int32_t index) { return g_backgrounds.Exists(index); }
int32_t Background_Find(const char* name) { return g_backgrounds.Find(name); }
const char* Background_GetName(int32_t index) { return g_backgrounds.GetName(index); }
int32_t Background_Count() { return g_backgrounds.Count(); }
// Removes the slots as well, unlike Background_Delete, so the next background added gets index 0.
void Background_FreeAll() { g_backgrounds.Clear(); }
void Background_Shutdown() { g_backgrounds.Clear(); }

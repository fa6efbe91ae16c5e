// Backgrounds: single images with their texture, used for room backgrounds,
// tiles and, in layer mode, as tile sets (a grid of tiles with animation
// frames) for tilemap layers; and the background table.
//
// A background from the "BGND" chunk points at its texture-page entry in
// the archive. One made at run time (from a file, a URL, a colour, a
// gradient, the screen or a surface) owns a 32-bit bitmap, a texture made
// from it and an entry of its own.
//
// Files are looked for in the bundle first, then in the save area. A file
// that holds no image a decoder accepts (or a corrupt one) fails: the add
// answers -1 and leaves no slot behind.
//
// "BGND" record: name, u32 transparent, smooth, preload, u32 archive offset
// of the texture-page entry, u32 tile-set layout version; when that is 2 or
// more and layer mode is on: u32 tile width, tile height, border x, border
// y, columns, frames per tile, tile count, an unused u32, u64 frame time in
// microseconds, then the tile id table (tile count x frames per tile u32).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_Quad.h"

class ArchiveCheck;
class CBitmap32;
class IBitmap;
struct ChunkReader;

struct TileSet {
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t borderX = 0;
    int32_t borderY = 0;
    int32_t columns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t frameTime = 0;          // microseconds
    const uint8_t* tileIds = nullptr;  // inside the archive
};

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Bitmap, owned entry and texture freed; sizes, flags and tile set 0.
    void Clear();
    bool LoadFromChunk(const uint8_t* record, bool layerMode);
    void Assign(const CBackground& other);
    void CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload);
    void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                        bool preload);
    // Images larger than the maximum texture size become a plain image of
    // that size (logged on the error console).
    void CreateFromBitmap(IBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha);
    // False when neither place has the file or it holds no decodable image.
    bool LoadFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha);
    bool LoadFromData(const char* name, const uint8_t* data, size_t size, bool transparent, bool smooth,
                      bool preload, bool keepAlpha);
    void SetAlphaFrom(const CBackground& other);
    // A bitmap of its own from its page entry (read on the CPU).
    void CopyFromTexturePage();
    void CreateTexture();
    void MakeTexturePageEntry();
    void FreeTexture();

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }
    TextureRef GetTexture() const;
    const CBitmap32* Bitmap() const { return m_bitmap; }
    const TileSet& GetTileSet() const { return m_tiles; }
    bool OwnsEntry() const { return m_ownsEntry; }

    // Angles in degrees, colours 0xBBGGRR, alpha 0..1.
    bool Draw(float x, float y);
    bool DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    bool DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha);
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    bool DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float viewX,
                   float viewY, float viewWidth, float viewHeight, uint32_t colour, float alpha);
    bool DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

private:
    void TakeBitmap(CBitmap32* bitmap);
    void FreeEntry();
    void Finish();  // texture, preload, own entry

    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_transparent = false;
    bool m_smooth = false;
    bool m_preload = false;
    int32_t m_texture = -1;
    CBitmap32* m_bitmap = nullptr;
    TPAG_ENTRY* m_entry = nullptr;
    bool m_ownsEntry = false;
    TileSet m_tiles;
};

// ---- the table -------------------------------------------------------------------------

bool Background_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Background_CheckChunk(ArchiveCheck& check);
ChunkReader Background_ChunkReader();

// Every background freed; no slots.
void Background_Clear();
// After the device exists: each background's texture and entry.
void Background_InitTextures();
// A new empty background "__newbackground<index>"; its index.
int32_t Background_AddEmpty();
// From a file or URL (URL: the new empty index at once); -1.
int32_t Background_Add(const char* name, bool transparent, bool smooth, bool preload);
int32_t Background_AddAlpha(const char* file, bool preload);
bool Background_Replace(int32_t index, const char* name, bool transparent, bool smooth, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* file, bool preload);
bool Background_Assign(int32_t destination, int32_t source);
int32_t Background_Duplicate(int32_t index);
bool Background_Delete(int32_t index);
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
int32_t Background_Find(const char* name);
const char* Background_GetName(int32_t index);
int32_t Background_Count();
void Background_FreeAll();
void Background_Shutdown();

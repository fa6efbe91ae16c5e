// The texture table: every image the runner draws is named by a texture id,
// an index into this table. Sprites, backgrounds and fonts hold texture-page
// entries whose page field is a texture id once "TXTR" is read; surfaces,
// glyph pages, loaded images and built-in images hold ids directly.
//
// An entry keeps its texture, the image size it stands for (smaller than a
// power-of-two padded texture) and the texel sizes 1 / texture width and
// 1 / texture height. A new entry takes the first free row; entries never
// move, so an id stays valid until freed and is then reused. Ids that
// scripts hand in are only ever looked up here (GR_Texture_Exists), never
// taken for anything else.
//
// Also here: the embedded-image table of the "EMBI" chunk, and the colour
// packing every quad routine shares.
//
// Life: emptied without freeing textures at device start (the display's
// textureTableClear hook), filled while the archive loads and as images,
// fonts and surfaces are made, freed whole at game end.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct CTexture;
class CBitmap32;
struct TPAG_ENTRY;

struct CTextureEntry {
    CTexture* texture = nullptr;
    int16_t imageWidth = 0, imageHeight = 0;
    float texelWidth = 1.0f, texelHeight = 1.0f;
    bool valid = false;
};

int32_t GR_Texture_AllocSlot();
int32_t GR_Texture_AddTexture(CTexture* texture, int32_t width, int32_t height);
// From "RAW " or PNG page data (kept where it is); -1 for other data.
int32_t GR_Texture_AddFromPage(const uint8_t* page, size_t size, bool flag);
// 32-bit pixels (RGBA bytes) when bytes = width x height x 4, else page data.
int32_t GR_Texture_AddFromPixels(int32_t width, int32_t height, const void* pixels, size_t bytes);
// A render-target texture (surfaces); exact: no power-of-two padding.
int32_t GR_Texture_AddSurface(int32_t width, int32_t height, bool exact, int32_t type);
// The largest width and height of a texture the GPU makes (16384 without a
// device): no surface, and no read of pixels into a new image, is larger.
int32_t GR_Texture_LargestSide();
// The row of a valid id, else null.
CTextureEntry* GR_Texture_Entry(int32_t id);
// Rows of the table, free ones included (the debugger's surfaces block).
int32_t GR_Texture_TableCount();
CTexture* GR_Texture_GetTexture(int32_t id);
// The fraction of the texture the image covers; 1 for an invalid id.
float GR_Texture_GetWidth(int32_t id);
float GR_Texture_GetHeight(int32_t id);
int32_t GR_Texture_TableLength();
// The 1 x 1 white entry (the display makes it at device start).
void GR_Texture_AddWhiteEntry();
void GR_Texture_FreeWhiteEntry();
int32_t GR_Texture_WhiteEntry();
// Game end: every texture and every row.
void GR_Texture_FreeAll();
// Device start: the rows go, the textures are left to the texture layer.
void GR_Texture_ClearTable();

// (colour & 0xFFFFFF) under the alpha byte trunc(alpha x 255) limited to 0..255.
uint32_t GR_PackColourAlpha(uint32_t colour, float alpha);
// The same with the byte rounded to the nearest integer after limiting.
uint32_t GR_PackColourAlphaRounded(uint32_t colour, float alpha);

// ---- embedded images ("EMBI": u32 version 1, u32 count, count x {name, entry})
bool EMBI_Load(const uint8_t* body, uint32_t length);
// The first image whose name equals the text (contains it when partial).
TPAG_ENTRY* GR_Texture_FindEmbeddedImage(const char* text, bool partial);
int32_t EMBI_Count();
// Called whenever the embedded-image table has been read or emptied (the
// particle shapes take their images from it); null: nothing.
void GR_SetEmbeddedImagesHook(void (*hook)());

// Installs the table and the textured-quad routines into the services that
// sprites, backgrounds and fonts draw through, the page maker of "TXTR" and
// the "EMBI" reader (the program's start-up; tests call it too).
void GR_InstallTextureServices();

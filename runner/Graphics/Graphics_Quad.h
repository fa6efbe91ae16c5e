// What sprites, backgrounds and fonts ask of the texture table and its
// textured-quad routines: textures made from images (each named by a
// texture id), and quads drawn from a texture id or from a texture-page
// entry (whose page field is a texture id once the pages are read), with
// scale, rotation (radians), colour (0xBBGGRR) and alpha (0..1).
//
// The renderer installs the real routines (QuadServices). With none
// installed no texture exists: the makers answer -1, the quad routines draw
// nothing and answer false (the callers report "Error attempting to draw
// sprite"), and texture ids are never dereferenced here, so a handle that a
// script passes in is only ever looked up, never trusted.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Asset/Asset_Format.h"

class CBitmap32;
class TBitmap;

// A texture as an asset hands it out: a texture-page entry or a texture id,
// never one disguised as the other.
struct TextureRef {
    TPAG_ENTRY* entry = nullptr;  // when set, the id is unused
    int32_t id = -1;
    bool Valid() const { return entry != nullptr || id >= 0; }
};

struct QuadServices {
    // ---- the texture table
    // A texture of the bitmap's pixels; -1 when it cannot be made.
    int32_t (*addFromBitmap)(const CBitmap32* bitmap) = nullptr;
    // White pixels with the given 8-bit alpha plane (width x height bytes).
    int32_t (*addFromAlpha)(int32_t width, int32_t height, const uint8_t* alpha) = nullptr;
    // An empty texture of the size with a CPU copy cleared to 0x00ffffff,
    // which updateRegion sends on (the glyph cache).
    int32_t (*addWithCpuCopy)(int32_t width, int32_t height) = nullptr;
    void (*free)(int32_t id) = nullptr;
    bool (*exists)(int32_t id) = nullptr;
    void (*preload)(int32_t id) = nullptr;
    // Texture_Prepare / Texture_Flush of the id's texture.
    void (*prepare)(int32_t id) = nullptr;
    void (*flush)(int32_t id) = nullptr;
    // The CPU copy's rows (32-bit words, pitch in words) of a texture made
    // with addWithCpuCopy; null otherwise.
    uint32_t* (*cpuPixels)(int32_t id, int32_t* pitch) = nullptr;
    // Sends the rectangle of the CPU copy to the GPU.
    bool (*updateRegion)(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    // 1 / the texture's width and height (texture-coordinate units per pixel).
    bool (*texelSize)(int32_t id, float* u, float* v) = nullptr;

    // ---- quads (GR_TPage_* and GR_Texture_*)
    bool (*textureDraw)(int32_t id, float x, float y) = nullptr;
    bool (*tpageDraw)(TPAG_ENTRY* entry, float x, float y) = nullptr;
    bool (*textureDrawExt)(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                           float angle, uint32_t colour, float alpha) = nullptr;
    bool (*tpageDrawExt)(TPAG_ENTRY* entry, float xorig, float yorig, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) = nullptr;
    bool (*textureDrawPart)(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha) = nullptr;
    bool (*tpageDrawPart)(TPAG_ENTRY* entry, float left, float top, float width, float height, float x,
                          float y, float xscale, float yscale, float angle, uint32_t colour,
                          float alpha) = nullptr;
    bool (*textureDrawGeneral)(int32_t id, float left, float top, float width, float height, float x,
                               float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                               uint32_t c3, uint32_t c4, float alpha) = nullptr;
    bool (*tpageDrawGeneral)(TPAG_ENTRY* entry, float left, float top, float width, float height, float x,
                             float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                             uint32_t c3, uint32_t c4, float alpha) = nullptr;
    bool (*tpageDrawPos)(TPAG_ENTRY* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                         float x4, float y4, uint32_t colour, float alpha) = nullptr;
    bool (*textureDrawTiled)(int32_t id, float xorig, float yorig, float x, float y, float xscale,
                             float yscale, bool htiled, bool vtiled, float left, float top, float width,
                             float height, uint32_t colour, float alpha) = nullptr;
    bool (*tpageDrawTiled)(TPAG_ENTRY* entry, float xorig, float yorig, float x, float y, float xscale,
                           float yscale, bool htiled, bool vtiled, uint32_t colour, float alpha) = nullptr;

    // ---- glyph quads: six vertices (TL, TR, BR, BR, BL, TL) of the textured
    // layout with the texture, the current depth, texture coordinates and
    // corner colours 0xAABBGGRR.
    bool (*glyphQuad)(int32_t id, const float corners[8], float u0, float v0, float u1, float v1,
                      const uint32_t colours[4]) = nullptr;
    // The pending batch is sent (a texture's pixels are about to change).
    void (*flushBatch)() = nullptr;
};

void GR_SetQuadServices(const QuadServices& services);
const QuadServices& GR_GetQuadServices();

// The table and quad routines through the installed services.
int32_t GR_Texture_AddFromBitmap(const CBitmap32* bitmap);
int32_t GR_Texture_AddFromAlpha(int32_t width, int32_t height, const uint8_t* alpha);
int32_t GR_Texture_AddWithCpuCopy(int32_t width, int32_t height);
void GR_Texture_Free(int32_t id);
bool GR_Texture_Exists(int32_t id);
void GR_Texture_Preload(int32_t id);
void GR_Texture_Prepare(int32_t id);
void GR_Texture_Flush(int32_t id);
uint32_t* GR_Texture_CpuPixels(int32_t id, int32_t* pitch);
bool GR_Texture_UpdateRegion(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// 1 / width and 1 / height of the texture; (1, 1) for an unknown id.
void GR_Texture_TexelSize(int32_t id, float* u, float* v);

bool GR_Texture_Draw(int32_t id, float x, float y);
bool GR_TPage_Draw(TPAG_ENTRY* entry, float x, float y);
bool GR_Texture_DrawExt(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);
bool GR_TPage_DrawExt(TPAG_ENTRY* entry, float xorig, float yorig, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_TPage_DrawPart(TPAG_ENTRY* entry, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_TPage_DrawGeneral(TPAG_ENTRY* entry, float left, float top, float width, float height, float x,
                          float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                          uint32_t c3, uint32_t c4, float alpha);
bool GR_TPage_DrawPos(TPAG_ENTRY* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool htiled, bool vtiled, float left, float top, float width, float height,
                          uint32_t colour, float alpha);
bool GR_TPage_DrawTiled(TPAG_ENTRY* entry, float xorig, float yorig, float x, float y, float xscale,
                        float yscale, bool htiled, bool vtiled, uint32_t colour, float alpha);
bool GR_GlyphQuad(int32_t id, const float corners[8], float u0, float v0, float u1, float v1,
                  const uint32_t colours[4]);
void GR_FlushBatch();

// The view-culling state sprite drawing reads; the renderer installs it.
// Without it nothing is culled.
struct CullServices {
    // The visible room rectangle (refreshed first when stale); false: no
    // culling now.
    bool (*bounds)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
    // Culling is off (an explicit orthographic projection, the cursor draw).
    bool (*projectionOverride)() = nullptr;
    // 3D mode is on (DrawExt does not cull then).
    bool (*mode3D)() = nullptr;
    // Layer mode with an active camera that is not a 2D camera: culled
    // sprites are still drawn.
    bool (*cameraNot2D)() = nullptr;
    // The corner-id switch of the shaders (glyph colours carry corner ids).
    bool (*cornerIds)() = nullptr;
};
void GR_SetCullServices(const CullServices& services);
const CullServices& GR_GetCullServices();

// Reading pixels back from the screen and from surfaces (the renderer's):
// a new 32-bit bitmap of the rectangle, rows top first, or null.
struct ReadbackServices {
    TBitmap* (*grabScreen)(int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    TBitmap* (*readSurface)(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
};
void GR_SetReadbackServices(const ReadbackServices& services);
// Null without the service.
TBitmap* GR_GrabScreenToBitmap(int32_t x, int32_t y, int32_t width, int32_t height);
TBitmap* GR_Surface_ReadToBitmap(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height);

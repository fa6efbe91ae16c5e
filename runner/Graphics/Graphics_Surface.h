// Surfaces: off-screen images that the game draws into and then draws,
// saves or reads back, each a render-target texture of the texture table
// under a surface id. Ids count up from 0 and are not reused while the
// program runs.
//
// surface_set_target (index 0) saves the viewport, the view rectangle, the
// orthographic flag and the four target ids, pushes a render-target level
// and draws into the surface with a viewport and view covering it;
// surface_reset_target pops both and restores what was saved. Indices 1 to
// 3 add a colour target to the current level without saving anything.
// Levels run 0 to 8: a ninth nested set is refused with an error.
//
// The application surface, into which the draw pass draws the room's
// views, is an ordinary surface whose id and size are kept here for it:
// its size follows every create, resize and loss.
//
// A display reset or device loss frees every surface; game code sees them
// vanish (GR_Surface_Exists).
//
// Main thread only.
#pragma once

#include <cstdint>

class TBitmap;

constexpr int32_t kApplicationSurfaceNoneId = -17899859;  // 0xFEEEDEAD

struct CSurface {
    int32_t id = -1;
    int32_t texture = -1;
    int32_t width = 0, height = 0;
};

// What the surface layer asks of the draw pass above it (null: no draw
// pass; the plain 2D projection is used and no GUI is drawn).
struct SurfaceHooks {
    // The game draws through cameras: the view rectangle goes through them.
    void (*applyView)(float x, float y, float width, float height, float angle) = nullptr;
    bool (*drawingGui)() = nullptr;
    void (*beginGui)() = nullptr;
};
void GR_Surface_SetHooks(const SurfaceHooks& hooks);

// -1 makes a new surface; another id re-creates that surface's texture
// (-1 when there is no such surface). The id, or -1 when the texture
// cannot be made.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id);
int32_t GR_Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t type);
bool GR_Surface_Exists(int32_t id);
CSurface* GR_Surface_Get(int32_t id);
int32_t GR_Surface_GetWidth(int32_t id);   // -1 when unknown
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
// Unless it is the application surface and force is false.
void GR_Surface_Free(int32_t id, bool force);
// Frees the texture (resetting the target first when it is one); the
// record or null.
CSurface* GR_Surface_ReleaseTexture(int32_t id);
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
// Every surface freed, the table emptied, the application surface gone.
void GR_Surface_FreeAll();
int32_t GR_Surface_Count();
// Calls fn with each surface's id, in the table's iteration order.
void GR_Surface_ForEachId(void (*fn)(int32_t id, void* context), void* context);

bool GR_Surface_SetTarget(int32_t index, int32_t id);
bool GR_Surface_ResetTarget();
// The id bound as colour target index (-1 for none).
int32_t GR_Surface_GetTarget(int32_t index);
// Saved target states (0: every set was reset).
int32_t GR_Surface_StackDepth();
// Unwinds every saved state and render-target level (an unbalanced frame).
void GR_Surface_ResetStacks();

// 32-bit RGBA pixels of the rectangle, or null.
TBitmap* GR_Surface_ReadPixelsToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

bool GR_Surface_Draw(int32_t id, float x, float y);
bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float degrees, uint32_t colour,
                        float alpha);
bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float degrees, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float left, float top, float width, float height, uint32_t colour, float alpha);
// An unknown id reports "Trying to use non-existing surface.".
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha);

// ---- the application surface ----------------------------------------------------------
int32_t GR_ApplicationSurface();
void GR_SetApplicationSurface(int32_t id);
int32_t GR_ApplicationSurfaceWidth();
int32_t GR_ApplicationSurfaceHeight();
void GR_SetApplicationSurfaceSize(int32_t width, int32_t height);

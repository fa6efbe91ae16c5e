/*
 * Keeps a table of surface records by id and, beside it, a stack of saved drawing states. Creating
 * a surface asks the texture table for a texture and stores its index; the draw calls look that
 * index up and pass the work to the texture drawing functions. Setting target 0 saves a state and
 * pushes a render-target level, and resetting pops both, so the two stacks have to move in step.
 * Setting or resetting a target flushes the vertex builder first, so that queued drawing goes out
 * under the old target. A texture still on the target stack cannot be freed, which shapes the
 * release, resize and free paths.
 */
#include "Graphics/Graphics_Surface.h"

#include <cstring>
#include <unordered_map>

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Memory/Memory_Manager.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// What surface_set_target saves: 14 words.
struct SurfaceTargetState {
    ViewRect viewport;
    ViewArea view;
    bool orthographic = true;
    int32_t targets[kRenderTargetColours] = {-1, -1, -1, -1};
};
constexpr int32_t kStateWords = 14;
constexpr int32_t kStackWords = 496;
// Four viewport values, five view values, the flag and four target ids make the 14 words, so 496 /
// 14 allows 35 saved states.
constexpr int32_t kMaxStates = kStackWords / kStateWords;

std::unordered_map<int32_t, CSurface> g_surfaces;
int32_t g_nextId = 0;
int32_t g_targets[kRenderTargetColours] = {-1, -1, -1, -1};
SurfaceTargetState g_saved[kMaxStates + 1];
// Number of saved states and also the index of the next free slot in g_saved.
int32_t g_savedCount = 0;
SurfaceHooks g_hooks;

int32_t g_appSurface = kApplicationSurfaceNoneId;
int32_t g_appWidth = -1, g_appHeight = -1;

// Looks only at the targets bound now; ids held in g_saved, deeper in the stack, are not found
// here.
bool IsCurrentTarget(int32_t id)
{
    for (int32_t t : g_targets)
        if (t == id) return true;
    return false;
}

void ApplyView(const ViewArea& v)
{
    if (g_hooks.applyView) g_hooks.applyView(v.x, v.y, v.width, v.height, v.angle);
    else GR_SetViewProjection(v.x, v.y, v.width, v.height, v.angle);
}

// With id -1 a new record is made, otherwise the existing record gets a new texture. The old
// texture is not freed here: GR_Surface_Resize releases it before calling.
int32_t Create(int32_t width, int32_t height, int32_t id, int32_t type)
{
    CSurface* s = nullptr;
    if (id != -1) {
        s = GR_Surface_Get(id);
        if (!s) return -1;
    }
    // A size the GPU cannot make (none, negative, past its largest texture)
    // gives no new surface: one without a texture would draw onto the window
    // and read the window back.
    const int32_t texture = GR_Texture_AddSurface(width, height, true, type);
    if (!s) {
        // Leaving before the id is taken means a failed creation uses up no id and adds no record.
        if (texture < 0) return -1;
        while (g_surfaces.count(g_nextId)) ++g_nextId;
        id = g_nextId++;
        // Inserting into an unordered_map does not move its other elements, so CSurface pointers
        // held elsewhere stay valid until their own record is erased.
        s = &g_surfaces[id];
        s->id = id;
    }
    // An existing record is updated even when the texture failed: it then holds -1, and the
    // function returns -1 although the surface still exists.
    s->texture = texture;
    s->width = width;
    s->height = height;
    if (id == g_appSurface) GR_SetApplicationSurfaceSize(width, height);
    return texture >= 0 ? id : -1;
}

// The surface's texture id when it exists and has one.
int32_t TextureOf(int32_t id)
{
    const CSurface* s = GR_Surface_Get(id);
    return s ? s->texture : -1;
}

}  // namespace

void GR_Surface_SetHooks(const SurfaceHooks& hooks) { g_hooks = hooks; }

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id) { return Create(width, height, id, 0); }

int32_t GR_Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t type)
{
    return Create(width, height, id, type);
}

bool GR_Surface_Exists(int32_t id) { return g_surfaces.count(id) != 0; }

CSurface* GR_Surface_Get(int32_t id)
{
    auto it = g_surfaces.find(id);
    return it == g_surfaces.end() ? nullptr : &it->second;
}

int32_t GR_Surface_GetWidth(int32_t id)
{
    // The application surface answers with the separately kept size, not its record's. The second
    // test keeps the "none" id from matching itself and returning that size when there is no
    // application surface.
    if (id == g_appSurface && g_appSurface != kApplicationSurfaceNoneId) return g_appWidth;
    const CSurface* s = GR_Surface_Get(id);
    return s ? s->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id)
{
    if (id == g_appSurface && g_appSurface != kApplicationSurfaceNoneId) return g_appHeight;
    const CSurface* s = GR_Surface_Get(id);
    return s ? s->height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id) { return TextureOf(id); }

CSurface* GR_Surface_ReleaseTexture(int32_t id)
{
    CSurface* s = GR_Surface_Get(id);
    if (!s) return nullptr;
    // Resetting pops one level only. If the surface is also a target further down, GR_Texture_Free
    // can still refuse, and the record keeps its texture index so that the caller can tell.
    if (IsCurrentTarget(id)) GR_Surface_ResetTarget();
    GR_Texture_Free(s->texture);
    return s;
}

void GR_Surface_Free(int32_t id, bool force)
{
    if (id == g_appSurface && !force) return;
    if (!GR_Surface_Exists(id)) return;
    // Queued drawing may still use this texture, so it is sent before the release.
    VertexBuilder_Flush();
    const CSurface* s = GR_Surface_ReleaseTexture(id);
    // A refused free (the surface is a target deeper in the stack) keeps the
    // surface and its texture: the id must not go while the texture stays.
    if (s && s->texture >= 0 && GR_Texture_Exists(s->texture)) return;
    g_surfaces.erase(id);
}

bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    VertexBuilder_Flush();
    CSurface* s = GR_Surface_ReleaseTexture(id);
    if (!s) return false;
    // The record stays in the table with its id, so game code can keep using the same id after the
    // resize; Create then fills in the new texture and size.
    s->texture = -1;
    s->width = s->height = 0;
    if (id == g_appSurface) GR_SetApplicationSurfaceSize(1, 1);
    // Create returns the id on success and -1 on failure, so the comparison is the success test.
    return GR_Surface_Create(width, height, id) == id;
}

void GR_Surface_FreeAll()
{
    // No texture may stay bound deeper in the stack while it is freed.
    if (g_savedCount > 0) GR_Surface_ResetStacks();
    for (auto& [id, s] : g_surfaces) {
        if (IsCurrentTarget(id)) GR_Surface_ResetTarget();
        GR_Texture_Free(s.texture);
    }
    // g_nextId is left alone, so ids handed out later do not collide with ids the game still
    // remembers.
    g_surfaces.clear();
    g_appSurface = kApplicationSurfaceNoneId;
}

int32_t GR_Surface_Count() { return static_cast<int32_t>(g_surfaces.size()); }

void GR_Surface_ForEachId(void (*fn)(int32_t id, void* context), void* context)
{
    for (const auto& entry : g_surfaces) fn(entry.first, context);
}

// Index 0 starts a nested target with a saved state; indices 1 to 3 only change the current level.
// The reset restores all four ids: with 5 set at index 0 and 6 at index 1 from an empty stack, one
// reset brings back -1 in every slot.
bool GR_Surface_SetTarget(int32_t index, int32_t id)
{
    if (index < 0 || index >= kRenderTargetColours || !GR_Device()) return false;
    VertexBuilder_Flush();
    const CSurface* s = GR_Surface_Get(id);
    CTexture* texture = s ? GR_Texture_GetTexture(s->texture) : nullptr;
    // An unknown id also ends here, since it leaves texture null; past this line s is not null.
    if (!texture) return false;
    if (index > 0) {
        g_targets[index] = id;
        return Texture_SetRenderTarget(index, texture);
    }
    // Both limits are tested before anything is saved or pushed, so a refused call leaves the two
    // stacks level with each other.
    if (g_savedCount >= kMaxStates) return false;
    if (Texture_RenderTargetLevel() >= kRenderTargetLevels - 1) {
        Error_Show("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
                   false);
        return false;
    }
    // The state has to be read before the push and the viewport change below, or the surface's own
    // view would be saved and later restored.
    SurfaceTargetState& state = g_saved[g_savedCount++];
    state.viewport = GR_GetViewport();
    state.view = GR_GetViewArea();
    state.orthographic = GR_GetProjection().orthographic;
    std::memcpy(state.targets, g_targets, sizeof g_targets);
    Texture_PushRenderTarget();
    Texture_SetRenderTarget(0, texture);
    GR_SetViewport(0, 0, s->width, s->height);
    ApplyView(ViewArea{0, 0, static_cast<float>(s->width), static_cast<float>(s->height), 0});
    g_targets[0] = id;
    GR_InvalidateCullBounds();
    return true;
}

bool GR_Surface_ResetTarget()
{
    if (!GR_Device()) return false;
    VertexBuilder_Flush();
    // The level is popped even when no state was saved; such an unmatched reset returns false.
    Texture_PopRenderTarget();
    if (g_savedCount == 0) {
        g_targets[0] = -1;
        return false;
    }
    const SurfaceTargetState state = g_saved[--g_savedCount];
    std::memcpy(g_targets, state.targets, sizeof g_targets);
    // While the GUI is being drawn, its own setup replaces the saved viewport and view, which are
    // then not restored.
    if (g_hooks.drawingGui && g_hooks.drawingGui()) {
        if (g_hooks.beginGui) g_hooks.beginGui();
    } else {
        GR_SetViewport(state.viewport.x, state.viewport.y, state.viewport.width, state.viewport.height);
        ApplyView(state.view);
    }
    // Set after the view calls, so the saved flag has the last word on the projection.
    GR_SetProjectionOrthographic(state.orthographic);
    GR_InvalidateCullBounds();
    return true;
}

int32_t GR_Surface_GetTarget(int32_t index)
{
    return index >= 0 && index < kRenderTargetColours ? g_targets[index] : -1;
}

int32_t GR_Surface_StackDepth() { return g_savedCount; }

// Drops the saved states without restoring any viewport or view, unlike repeated calls of
// GR_Surface_ResetTarget; the caller has to set up its own view afterwards.
void GR_Surface_ResetStacks()
{
    VertexBuilder_Flush();
    g_savedCount = 0;
    for (int32_t& t : g_targets) t = -1;
    while (Texture_RenderTargetLevel() > 0) Texture_PopRenderTarget();
}

TBitmap* GR_Surface_ReadPixelsToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!GR_Device()) return nullptr;
    const CSurface* s = GR_Surface_Get(id);
    if (!s) return nullptr;
    VertexBuilder_Flush();
    uint8_t* block = GR_Texture_ReadPixels(GR_Texture_GetTexture(s->texture), x, y, width, height);
    if (!block) return nullptr;
    TBitmap* bitmap = GR_BitmapFromPixels(block, width, height);
    // The pixel block belongs to this function and is released whether or not a bitmap was made.
    MEM_FREE(block);
    return bitmap;
}

bool GR_Surface_Draw(int32_t id, float x, float y) { return GR_Texture_Draw(TextureOf(id), x, y); }

bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float degrees, uint32_t colour,
                        float alpha)
{
    // Angles come in as degrees and go on as radians: 90 becomes about 1.5708.
    return GR_Texture_DrawExt(TextureOf(id), 0, 0, x, y, xscale, yscale, degrees * kDegreesToRadians, colour, alpha);
}

bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float degrees, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    return GR_Texture_DrawGeneral(TextureOf(id), left, top, width, height, x, y, xscale, yscale,
                                  degrees * kDegreesToRadians, c1, c2, c3, c4, alpha);
}

bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const CSurface* s = GR_Surface_Get(id);
    // The surface's own size is a divisor below, so an empty one is refused along with empty or
    // negative destinations.
    if (!s || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return false;
    // The target size is turned into a scale: a surface 128 wide drawn 320 wide gets a horizontal
    // scale of 2.5.
    return GR_Texture_DrawExt(s->texture, 0, 0, x, y, width / static_cast<float>(s->width),
                              height / static_cast<float>(s->height), 0, colour, alpha);
}

bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float left, float top, float width, float height, uint32_t colour, float alpha)
{
    return GR_Texture_DrawTiled(TextureOf(id), 0, 0, x, y, xscale, yscale, htiled, vtiled, left, top, width, height,
                                colour, alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha)
{
    if (!GR_Surface_Exists(id)) {
        Error_ReportRuntime("Trying to use non-existing surface.", false);
        return false;
    }
    return GR_Texture_DrawPart(TextureOf(id), left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

int32_t GR_ApplicationSurface() { return g_appSurface; }
void GR_SetApplicationSurface(int32_t id) { g_appSurface = id; }
int32_t GR_ApplicationSurfaceWidth() { return g_appWidth; }
int32_t GR_ApplicationSurfaceHeight() { return g_appHeight; }

// Only records the size; the surface's texture is not touched. Create calls this whenever it gives
// the application surface a texture.
void GR_SetApplicationSurfaceSize(int32_t width, int32_t height)
{
    g_appWidth = width;
    g_appHeight = height;
}

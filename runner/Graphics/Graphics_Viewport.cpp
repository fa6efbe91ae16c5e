/*
 * Turns a view rectangle and angle into the state that 2D drawing runs under. GR_SetViewProjection
 * first stores the room area through GR_SetViewBounds, then builds the view and projection
 * matrices and hands them to the matrix module. The cull rectangle is derived lazily from those
 * bounds and the world matrix: GR_InvalidateCullBounds marks it stale and GR_UpdateCullBounds
 * recomputes it, so GR_GetCullBounds is current only after that call. The viewport is kept apart
 * from all this, and changing it through GR_SetViewport leaves the matrices alone.
 */
#include "Graphics/Graphics_Viewport.h"

#include <cmath>

#include "Code/Code_Convert.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_VertexBuilder.h"

namespace {

int32_t g_drawWidth = 0, g_drawHeight = 0;
// g_viewport is what GR_SetViewport last stored; g_applied also follows direct GR_ApplyViewport
// calls, so the two may differ.
ViewRect g_viewport, g_applied;
ProjectionInfo g_projection;
IntBounds g_viewBounds, g_cull;
ViewArea g_viewArea;
bool g_cullStale = true;

RoomSizeFn g_roomSize = nullptr;

}  // namespace

void GR_SetRoomSizeSource(RoomSizeFn fn) { g_roomSize = fn; }
bool GR_RoomSize(int32_t* width, int32_t* height) { return g_roomSize && g_roomSize(width, height); }

void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!GR_Device()) return;
    // Queued vertices belong to the old viewport and must be drawn before it changes.
    VertexBuilder_Flush();
    g_viewport = ViewRect{x, y, width, height};
    GR_ApplyViewport(x, y, width, height);
}

void GR_ApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Recorded before the device check, so GR_GetAppliedViewport answers without a device too.
    g_applied = ViewRect{x, y, width, height};
    GpuDevice* device = GR_Device();
    if (!device) return;
    GpuViewport v;
    v.x = static_cast<float>(x);
    v.y = static_cast<float>(y);
    v.width = static_cast<float>(width);
    v.height = static_cast<float>(height);
    device->SetViewport(v);
    // The scissor takes edges, not a size: 100 x 50 at (10, 20) gives 10, 20, 110, 70.
    device->SetScissor(x, y, x + width, y + height);
}

ViewRect GR_GetViewport() { return g_viewport; }
ViewRect GR_GetAppliedViewport() { return g_applied; }

void GR_ResizeScreen(int32_t width, int32_t height)
{
    const int32_t ww = GR_GetBackBufferWidth(), wh = GR_GetBackBufferHeight();
    if (width > ww) width = ww;
    if (height > wh) height = wh;
    // Compared after the limiting, so asking again for an oversized drawing area changes nothing
    // once it fills the window.
    if (width == g_drawWidth && height == g_drawHeight) return;
    g_drawWidth = width;
    g_drawHeight = height;
    if (GR_Device()) {
        VertexBuilder_Flush();
        GR_SetViewport(0, 0, width, height);
    }
    GR_SetViewProjection(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

void GR_GetScreenSize(int32_t* width, int32_t* height)
{
    *width = g_drawWidth;
    *height = g_drawHeight;
}

void GR_SetScreenSize(int32_t width, int32_t height)
{
    g_drawWidth = width;
    g_drawHeight = height;
}

void GR_SetViewProjection(float x, float y, float w, float h, float angle)
{
    GR_SetViewBounds(x, y, w, h, angle);
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    const float a = angle * -0.017453292f;
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    const float target[3] = {cx, cy, 0.0f};
    Matrix44 view, projection;
    if (GR_Get3DMode() && GR_GetPerspective()) {
        // The eye stands w away from the z = 0 plane and the near plane at distance 1 is 1 wide
        // and h / w high, so that plane shows exactly w x h. With 640 x 480 the near plane is 1 x
        // 0.75, which grows to 640 x 480 at distance 640.
        const float eye[3] = {cx, cy, -w};
        Matrix_BuildLookAt(view, eye, target, up);
        g_projection = ProjectionInfo{false, 1.0f, 32000.0f};
        Matrix_BuildPerspective(projection, w / w, h / w, 1.0f, 32000.0f);
    } else {
        const float eye[3] = {cx, cy, -16000.0f};
        Matrix_BuildLookAt(view, eye, target, up);
        g_projection = ProjectionInfo{true, 1.0f, 32000.0f};
        // 2D: y grows downwards.
        Matrix_BuildOrtho(projection, w, GR_Get3DMode() ? h : -h, 1.0f, 32000.0f);
    }
    GR_Matrix_Set(MATRIX_VIEW, view);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
}

void GR_SetViewBounds(float x, float y, float w, float h, float angle)
{
    g_viewArea = ViewArea{x, y, w, h, angle};
    if (std::fabs(angle) < 0.001f) {
        g_viewBounds = IntBounds{Real_ToInt32(x - 0.999f), Real_ToInt32(y - 0.999f),
                                 Real_ToInt32(x + w + 0.999f), Real_ToInt32(y + h + 0.999f)};
        return;
    }
    // The upright box around the turned rectangle, about the same centre. For 640 x 480 at 90
    // degrees W is 480 and H is 640, so the box runs from x + 80 to x + 560 and from y - 80 to y +
    // 560.
    const float r = angle * 0.017453292f;
    const float c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
    const float W = c * w + s * h, H = s * w + c * h;
    g_viewBounds = IntBounds{Real_ToInt32(x + (w - W) * 0.5f), Real_ToInt32(y + (h - H) * 0.5f),
                             Real_ToInt32(x + (W + w) * 0.5f), Real_ToInt32(y + (H + h) * 0.5f)};
}

IntBounds GR_GetViewBounds() { return g_viewBounds; }
ViewArea GR_GetViewArea() { return g_viewArea; }
const ProjectionInfo& GR_GetProjection() { return g_projection; }
void GR_SetProjectionOrthographic(bool on) { g_projection.orthographic = on; }
void GR_InvalidateCullBounds() { g_cullStale = true; }

void GR_UpdateCullBounds()
{
    if (!g_cullStale) return;
    Matrix44 m;
    GR_Matrix_Get(MATRIX_WORLD, m);
    // The inverse takes the bounds back to coordinates before the world transform: under a world
    // scale of 2, a right edge of 640 becomes 320.
    m.Invert();  // a singular world matrix is used as it is
    const IntBounds& b = g_viewBounds;
    const float corners[4][2] = {{static_cast<float>(b.left), static_cast<float>(b.top)},
                                 {static_cast<float>(b.right), static_cast<float>(b.top)},
                                 {static_cast<float>(b.right), static_cast<float>(b.bottom)},
                                 {static_cast<float>(b.left), static_cast<float>(b.bottom)}};
    // All four corners are needed, because a rotating world matrix can make any of them the
    // extreme one.
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        const int32_t px = Real_ToInt32(x * m(0, 0) + y * m(1, 0) + m(3, 0));
        const int32_t py = Real_ToInt32(x * m(0, 1) + y * m(1, 1) + m(3, 1));
        // The first corner seeds the box, so nothing of the previous rectangle survives.
        if (i == 0) {
            g_cull = IntBounds{px, py, px, py};
            continue;
        }
        if (px < g_cull.left) g_cull.left = px;
        if (px > g_cull.right) g_cull.right = px;
        if (py < g_cull.top) g_cull.top = py;
        if (py > g_cull.bottom) g_cull.bottom = py;
    }
    g_cullStale = false;
}

IntBounds GR_GetCullBounds() { return g_cull; }
bool GR_CullBoundsStale() { return g_cullStale; }

// Placing 2D drawing: the viewport with its matching scissor rectangle, the
// drawing size, the view and projection built from a view rectangle and an
// angle, the room area a view covers, and the cull rectangle in world space
// that sprite drawing tests against.
//
// Viewports count y from the top of the target, as the GPU layer does. The
// 2D projection is orthographic with y growing downwards, near 1 and far
// 32000, eye at z -16000; depth runs 0..1 from near to far.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ViewRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
struct IntBounds {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// A view rectangle in room units as last given, with its angle in degrees.
struct ViewArea {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
};
struct ProjectionInfo {
    bool orthographic = true;
    float nearZ = 1.0f;
    float farZ = 32000.0f;
};

// Flushes the batch, stores the viewport and applies it (no device: nothing).
void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Sets the device viewport (depth 0..1) and the scissor to the same rectangle.
void GR_ApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height);
ViewRect GR_GetViewport();
ViewRect GR_GetAppliedViewport();
// A new drawing size, limited to the window size.
void GR_ResizeScreen(int32_t width, int32_t height);
void GR_GetScreenSize(int32_t* width, int32_t* height);
// Sets the drawing size without the device work (start-up, before a device).
void GR_SetScreenSize(int32_t width, int32_t height);
void GR_SetViewProjection(float x, float y, float width, float height, float angle);
void GR_SetViewBounds(float x, float y, float width, float height, float angle);
IntBounds GR_GetViewBounds();
// The rectangle the view bounds were last set from.
ViewArea GR_GetViewArea();
const ProjectionInfo& GR_GetProjection();
// The orthographic flag alone (restored around surface targets).
void GR_SetProjectionOrthographic(bool on);
void GR_InvalidateCullBounds();
// Recomputes the cull rectangle when stale.
void GR_UpdateCullBounds();
IntBounds GR_GetCullBounds();
bool GR_CullBoundsStale();

// The size of the current room, which cameras and screen read-back scale by;
// the rooms install the source. GR_RoomSize is false (and writes nothing)
// while there is no current room or no source (null installs none).
using RoomSizeFn = bool (*)(int32_t* width, int32_t* height);
void GR_SetRoomSizeSource(RoomSizeFn fn);
bool GR_RoomSize(int32_t* width, int32_t* height);

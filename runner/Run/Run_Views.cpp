/*
 * Once a frame the visible views of the running room are first moved after what they follow and
 * then published as view ports, whose joint extent gives the port scale. The default camera can be
 * pointed at a rectangle, which replaces the view it held. The GUI stage sets its viewport and
 * projection first and then its transform, which also refreshes the stored window-to-GUI matrix,
 * so drawing and pointer mapping follow the same settings. A room's starting size is worked out
 * apart from this, from its ports or its own size, capped to the window.
 */
#include "Run/Run_Views.h"

#include <algorithm>
#include <cmath>

#include "Asset/Asset_Header.h"
#include "Camera/Camera_Main.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Graphics/Graphics_Viewport.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"

namespace {

float g_portScaleX = 1.0f, g_portScaleY = 1.0f;
// Identity until DrawRoom_UpdateGuiTransform first runs, so a position mapped through it before
// then comes out unchanged.
Matrix44 g_windowToGui = [] {
    Matrix44 m;
    m.SetIdentity();
    return m;
}();

}  // namespace

void DrawRoom_GetPortScale(float* x, float* y)
{
    *x = g_portScaleX;
    *y = g_portScaleY;
}

void DrawRoom_SetPortScale(float x, float y)
{
    g_portScaleX = x;
    g_portScaleY = y;
}

void DrawRoom_UpdateViews()
{
    CRoom* room = RunRoom;
    // Every slot is cleared so that no port of an earlier room or setting stays behind; the port
    // scale keeps its last value.
    if (!room || !room->viewsEnabled || !room->views) {
        for (int32_t i = 0; i < kRoomSlotCount; ++i) ViewPort_Remove(i);
        return;
    }
    const bool layerMode = Header_LayerMode();
    // The limits start inverted: with no visible view, right stays below left, and the scale is
    // left alone further down.
    int32_t left = 999999, right = -999999, top = 999999, bottom = -999999;
    for (int32_t i = 0; i < kRoomSlotCount; ++i) {
        RoomViewSlot& v = room->views[i];
        if (!v.visible) continue;
        // A slot with a camera never falls back to following its object, even when the camera is
        // not found. In layer mode only a camera of -1 leads to the object.
        if (layerMode && v.camera != -1) {
            if (CCamera* camera = Camera_Get(v.camera)) camera->FollowTarget();
        } else if (CInstance* inst = View_FindFollowed(v.object)) {
            if (Collision_BoxStale(inst)) Compute_BoundingBox(inst, true);
            // The position is floored, so the view follows whole pixels: 100.7 counts as 100 and
            // -0.5 as -1. The new position is written back into the room's slot, where the second
            // loop reads it.
            View_Follow(&v.xview, &v.yview, v.wview, v.hview, static_cast<float>(v.hborder),
                        static_cast<float>(v.vborder), static_cast<float>(v.hspeed), static_cast<float>(v.vspeed),
                        std::floor(inst->x), std::floor(inst->y), static_cast<float>(room->width),
                        static_cast<float>(room->height));
        }
    }
    for (int32_t i = 0; i < kRoomSlotCount; ++i) {
        // Removed before the visibility test, so a view that has just been hidden loses its port.
        ViewPort_Remove(i);
        const RoomViewSlot& v = room->views[i];
        if (!v.visible) continue;
        ViewPort_Set(i, static_cast<float>(v.xport), static_cast<float>(v.yport), static_cast<float>(v.wport),
                     static_cast<float>(v.hport), v.xview, v.yview, v.wview, v.hview, v.angle, v.surfaceId, v.camera);
        left = std::min(left, v.xport);
        right = std::max(right, v.xport + v.wport);
        top = std::min(top, v.yport);
        bottom = std::max(bottom, v.yport + v.hport);
    }
    // The ports map onto the application surface (the window's size while
    // the surface is off).
    int32_t fw = GR_ApplicationSurfaceWidth(), fh = GR_ApplicationSurfaceHeight();
    // If either side is missing both are replaced, so a surface width is never paired with a
    // window height.
    if (fw <= 0 || fh <= 0) fw = GR_GetBackBufferWidth(), fh = GR_GetBackBufferHeight();
    // Two ports covering 0 to 640 and 640 to 1280 on a surface 1920 wide give 1920 / 1280 = 1.5.
    // The test also keeps an empty extent from dividing by zero.
    if (right > left) g_portScaleX = static_cast<float>(fw) / static_cast<float>(right - left);
    if (bottom > top) g_portScaleY = static_cast<float>(fh) / static_cast<float>(bottom - top);
}

void DrawRoom_ApplyCamera(float x, float y, float width, float height, float angle)
{
    CCamera* camera = Camera_Get(Camera_GetDefault());
    if (!camera) {
        GR_SetViewProjection(x, y, width, height, angle);
        return;
    }
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = width;
    camera->viewHeight = height;
    camera->angle = angle;
    if (camera->Is2D()) {
        camera->BuildOrthoView(x + width * 0.5f, y + height * 0.5f);
        camera->Apply();
    } else {
        camera->BuildPerspectiveView(x + width * 0.5f, y + height * 0.5f);
        camera->Apply();
        GR_SetViewBounds(x, y, width, height, angle);
    }
    Camera_SetActive(camera->id);
    camera->Apply();
}

void DrawRoom_BeginGui()
{
    const int32_t w = GR_GetBackBufferWidth(), h = GR_GetBackBufferHeight();
    GR_SetViewport(0, 0, w, h);
    Matrix44 projection;
    // The negative height makes y grow downwards. The origin is the window's centre, which is why
    // the GUI offsets start at minus half a size.
    Matrix_BuildOrtho(projection, static_cast<float>(w), static_cast<float>(-h), 1.0f, 32000.0f);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
    DrawRoom_UpdateGuiTransform();
}

void DrawRoom_ComputeGuiMatrices(Matrix44* world, Matrix44* windowToGui, float* sx, float* sy, float* ox, float* oy)
{
    const GuiSettings& gui = DrawRoom_GuiSettings();
    const float W = static_cast<float>(GR_GetBackBufferWidth()), H = static_cast<float>(GR_GetBackBufferHeight());
    int32_t left, top, right, bottom;
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    const float aw = static_cast<float>(right - left), ah = static_cast<float>(bottom - top);
    // Maximised, the GUI is placed from the window's corner with the scale given; otherwise it is
    // stretched over the application rectangle, centred in the window. A rectangle 960 wide and a
    // GUI width of 480 give a scale of 2 and an offset of -480.
    if (gui.maximised) {
        *ox = -std::floor(W * 0.5f) + (gui.xOffset == kGuiNoOffset ? 0.0f : gui.xOffset);
        *oy = -std::floor(H * 0.5f) + (gui.yOffset == kGuiNoOffset ? 0.0f : gui.yOffset);
        *sx = gui.xScale;
        *sy = gui.yScale;
    } else {
        *sx = gui.width < 0 ? 1.0f : aw / static_cast<float>(gui.width);
        *sy = gui.height < 0 ? 1.0f : ah / static_cast<float>(gui.height);
        *ox = -std::floor(aw * 0.5f);
        *oy = -std::floor(ah * 0.5f);
    }
    world->SetIdentity();
    (*world)(0, 0) = *sx;
    (*world)(1, 1) = *sy;
    (*world)(3, 0) = *ox;
    (*world)(3, 1) = *oy;
    (*world)(3, 2) = 1.0f;
    // The inverse of the world matrix, with half the window added because window pixels count from
    // the corner. In a window 1280 wide, scale 2 and offset -480 give a shift of -80, so window x
    // 160, the rectangle's left edge, becomes GUI x 0.
    windowToGui->SetIdentity();
    (*windowToGui)(0, 0) = 1.0f / *sx;
    (*windowToGui)(1, 1) = 1.0f / *sy;
    (*windowToGui)(3, 0) = -(W * 0.5f + *ox) / *sx;
    (*windowToGui)(3, 1) = -(H * 0.5f + *oy) / *sy;
    (*windowToGui)(3, 2) = -1.0f;
}

void DrawRoom_UpdateGuiTransform()
{
    Matrix44 world;
    float sx, sy, ox, oy;
    DrawRoom_ComputeGuiMatrices(&world, &g_windowToGui, &sx, &sy, &ox, &oy);
    GR_Matrix_Set(MATRIX_VIEW, world);
    const float W = static_cast<float>(GR_GetBackBufferWidth()), H = static_cast<float>(GR_GetBackBufferHeight());
    // The window's edges taken back into GUI units and rounded outwards, so that nothing partly
    // visible is culled. The same numbers give -80 to 560.
    const float l = std::floor((-W / 2 - ox) / sx), r = std::ceil((W / 2 - ox) / sx);
    const float t = std::floor((-H / 2 - oy) / sy), b = std::ceil((H / 2 - oy) / sy);
    GR_SetViewBounds(l, t, r - l, b - t, 0);
    GR_InvalidateCullBounds();
}

const Matrix44& DrawRoom_WindowToGui() { return g_windowToGui; }

void Room_FitDisplayToViews(CRoom* room)
{
    if (!room) return;
    // The least size when views are on, also used when none is visible. Ports are measured from 0,
    // not from the leftmost one; a room without views gives its size without this minimum.
    int32_t w = 8, h = 8;
    if (room->viewsEnabled && room->views) {
        for (int32_t i = 0; i < kRoomSlotCount; ++i) {
            const RoomViewSlot& v = room->views[i];
            if (!v.visible) continue;
            w = std::max(w, v.xport + v.wport);
            h = std::max(h, v.yport + v.hport);
        }
    } else {
        w = room->width;
        h = room->height;
    }
    w = std::min(w, GR_GetBackBufferWidth());
    h = std::min(h, GR_GetBackBufferHeight());
    int32_t dw, dh;
    GR_GetScreenSize(&dw, &dh);
    if (w != dw || h != dh) GR_ResizeScreen(w, h);
}

#include "Run/Run_Views.h"

#include <algorithm>
#include <cmath>

#include "Asset/Asset_Header.h"
#include "Camera/Camera_Main.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Viewport.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"

namespace {

float g_portScaleX = 1.0f, g_portScaleY = 1.0f;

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
    if (!room || !room->viewsEnabled || !room->views) return;
    const bool layerMode = Header_LayerMode();
    int32_t left = 999999, right = -999999, top = 999999, bottom = -999999;
    for (int32_t i = 0; i < kRoomSlotCount; ++i) {
        RoomViewSlot& v = room->views[i];
        if (!v.visible) continue;
        if (layerMode && v.camera != -1) {
            if (CCamera* camera = Camera_Get(v.camera)) camera->FollowTarget();
        } else if (CInstance* inst = View_FindFollowed(v.object)) {
            if (inst->bboxDirty) Compute_BoundingBox(inst, true);
            View_Follow(&v.xview, &v.yview, v.wview, v.hview, static_cast<float>(v.hborder),
                        static_cast<float>(v.vborder), static_cast<float>(v.hspeed), static_cast<float>(v.vspeed),
                        std::floor(inst->x), std::floor(inst->y), static_cast<float>(room->width),
                        static_cast<float>(room->height));
        }
        left = std::min(left, v.xport);
        right = std::max(right, v.xport + v.wport);
        top = std::min(top, v.yport);
        bottom = std::max(bottom, v.yport + v.hport);
    }
    // The ports map onto the application surface (the window's size while
    // the surface is off).
    int32_t fw = GR_ApplicationSurfaceWidth(), fh = GR_ApplicationSurfaceHeight();
    if (fw <= 0 || fh <= 0) fw = GR_GetBackBufferWidth(), fh = GR_GetBackBufferHeight();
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
    Matrix44 projection, world;
    Matrix_BuildOrtho(projection, static_cast<float>(w), static_cast<float>(-h), 1.0f, 32000.0f);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
    // GUI pixels are window pixels: the view centres them on the window.
    const float ox = -std::floor(static_cast<float>(w) * 0.5f), oy = -std::floor(static_cast<float>(h) * 0.5f);
    world.SetIdentity();
    world(3, 0) = ox;
    world(3, 1) = oy;
    world(3, 2) = 1.0f;
    GR_Matrix_Set(MATRIX_VIEW, world);
    GR_SetViewBounds(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
    GR_InvalidateCullBounds();
}

void Room_FitDisplayToViews(CRoom* room)
{
    if (!room) return;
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

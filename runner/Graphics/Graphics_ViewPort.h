// Window and room coordinates through the frame's view ports. The draw
// pass records, each frame, one mapping per drawn view (its port on the
// application surface, its view rectangle in the room, angle, target
// surface and camera); positions in window pixels are turned into room
// units through them and back, allowing for the application surface's
// letterbox. In layer mode a view's camera matrices replace the rectangle
// arithmetic.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kViewPortRecords = 32;

struct ViewPortRecord {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int32_t surface = -1;
    int32_t camera = -1;
};

// What the mapping asks of the modules above it; null members: not in
// layer mode, no cameras, no room, the surface in use, no mouse.
struct ViewPortHooks {
    bool (*layerMode)() = nullptr;
    // Row-vector matrices (16 floats) of a camera; false when it is missing.
    bool (*cameraViewProjection)(int32_t camera, float out[16]) = nullptr;
    bool (*cameraInverseViewProjection)(int32_t camera, float out[16]) = nullptr;
    // The current room's size; false without one.
    bool (*roomSize)(int32_t* width, int32_t* height) = nullptr;
    // View index 0..7 of the room exists, is visible and draws to the screen.
    bool (*viewDrawsToScreen)(int32_t index) = nullptr;
    bool (*applicationSurfaceInUse)() = nullptr;
    // A device's mouse in window pixels; false for an unknown device.
    bool (*mouse)(int32_t device, int32_t* x, int32_t* y) = nullptr;
};
void ViewPort_SetHooks(const ViewPortHooks& hooks);

void ViewPort_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                  float viewWidth, float viewHeight, float angle, int32_t surface, int32_t camera);
void ViewPort_Remove(int32_t index);
void ViewPort_ClearAll();
int32_t ViewPort_ActiveCount();
const ViewPortRecord* ViewPort_Get(int32_t index);

// The application surface's rectangle on the window (left, top, right, bottom).
void Window_GetApplicationRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// Window position relative to the application rectangle's top left; the
// results are left as they were when the record cannot map.
void ViewPort_WindowToRoom(int32_t index, float wx, float wy, int32_t* rx, int32_t* ry);
void ViewPort_RoomToWindow(int32_t index, float rx, float ry, int32_t* wx, int32_t* wy);
void ViewPort_WindowToRoomAny(float wx, float wy, int32_t* rx, int32_t* ry);
// The port that holds the window position, or -1.
int32_t ViewPort_TouchToRoom(float wx, float wy);

void Window_GetMouseRoomPos(int32_t device, int32_t* x, int32_t* y);
int32_t Window_ViewsMouseGetX(int32_t device);
int32_t Window_ViewsMouseGetY(int32_t device);
int32_t Window_ViewMouseGetX(int32_t view);
int32_t Window_ViewMouseGetY(int32_t view);

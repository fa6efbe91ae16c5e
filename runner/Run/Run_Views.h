// Placing the room's views each frame before the draw pass draws them:
// views follow their instance (or, in layer mode, their cameras update
// themselves), the port scale maps view ports onto the frame, the default
// camera draws the whole window and the whole room in layer mode, and the
// GUI stage draws in window pixels. Also the drawing size a room starts
// with (the extent of its ports, or the room).
//
// Main thread only.
#pragma once

#include <cstdint>

class CRoom;

void DrawRoom_UpdateViews();
// Frame pixels per port unit (1, 1 outside the view loop).
void DrawRoom_GetPortScale(float* x, float* y);
void DrawRoom_SetPortScale(float x, float y);
// Layer mode: the default camera set to the rectangle and applied. Without
// a default camera, the plain 2D projection of the rectangle.
void DrawRoom_ApplyCamera(float x, float y, float width, float height, float angle);
// The GUI stage: the whole window, y down, GUI pixels to window pixels.
void DrawRoom_BeginGui();
// The room's drawing size: its ports' extent, or the room without views.
void Room_FitDisplayToViews(CRoom* room);

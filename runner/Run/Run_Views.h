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

#include "Graphics/Graphics_Matrix.h"
#include "Input/Input_Views.h"

class CRoom;

// The GUI size and maximise settings the GUI stage draws with are kept with
// the input, which maps the pointer through them (GuiSettings,
// DrawRoom_GuiSettings, Input/Input_Views.h).

void DrawRoom_UpdateViews();
// Frame pixels per port unit (1, 1 outside the view loop).
void DrawRoom_GetPortScale(float* x, float* y);
void DrawRoom_SetPortScale(float x, float y);
// Layer mode: the default camera set to the rectangle and applied. Without
// a default camera, the plain 2D projection of the rectangle.
void DrawRoom_ApplyCamera(float x, float y, float width, float height, float angle);
// The GUI stage: the whole window, y down, GUI pixels to window pixels.
void DrawRoom_BeginGui();
// The GUI transform again (after a change of the GUI settings).
void DrawRoom_UpdateGuiTransform();
// The GUI world matrix, the window-to-GUI matrix and the scale and offset
// they are made of, from the settings and the application rectangle.
void DrawRoom_ComputeGuiMatrices(Matrix44* world, Matrix44* windowToGui, float* sx, float* sy, float* ox, float* oy);
// Window pixels to GUI coordinates (the input's mapping), as last computed.
const Matrix44& DrawRoom_WindowToGui();
// The room's drawing size: its ports' extent, or the room without views.
void Room_FitDisplayToViews(CRoom* room);

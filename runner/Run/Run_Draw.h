// The draw pass: once per step the running room is drawn into the frame's
// off-screen back buffer. Pre-draw on the whole window; then each enabled
// view (or, with views off, the whole room) draws the room: draw begin, the
// layers from the greatest depth to the smallest (layer mode) or the
// instances by depth, each instance by its Draw event or, without one, by
// its sprite; draw end; then post-draw on the whole window and the GUI
// events in window pixels.
//
// Instances draw when they are visible, not marked destroyed and not
// deactivated; an instance element whose instance is deactivated ends the
// walk of its layer. Depths above 11000 draw at 11000.
//
// Main thread only, inside the frame bracket.
#pragma once

#include <cstdint>

struct IntBounds;

void DrawRoom();
// Draws the room for one view (the rectangle in room units).
void DrawTheRoom(const IntBounds& view);
// The view being drawn (view_current): its index during the view loop, else 0.
int32_t DrawRoom_CurrentView();
// True while the GUI events run.
bool DrawRoom_DrawingGui();

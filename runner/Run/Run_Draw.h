// The draw pass: once per step the running room is drawn into the frame's
// off-screen back buffer. Pre-draw on the whole window; then each enabled
// view (or, with views off, the whole room) draws the room: draw begin, the
// layers from the greatest depth to the smallest (layer mode) or the
// instances by depth, each instance by its Draw event or, without one, by
// its sprite; draw end; then post-draw on the whole window and the GUI
// events in window pixels.
//
// The views draw into the application surface, which is then stretched
// onto the back buffer (letterboxed with the keep-aspect start-up flag)
// before the GUI; with the surface disabled they draw onto the back buffer
// directly. A frame that leaves surface targets set is reported, its
// stacks are unwound and it shows no application surface and no GUI.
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
// The application surface stretched onto the target at (x, y, width,
// height), letterboxed to its own aspect with keepAspect.
void DrawRoom_PresentApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                        bool resetStates);
// application_surface_enable: the size it had is kept for when it is on again.
void DrawRoom_EnableApplicationSurface(bool on);
bool DrawRoom_ApplicationSurfaceEnabled();
// Whether the last pass drew through it.
bool DrawRoom_ApplicationSurfaceInUse();
// application_surface_draw_enable.
void DrawRoom_SetApplicationSurfaceDraw(bool on);
// surface_resize on the application surface: done by the next pass.
void DrawRoom_RequestApplicationSurfaceResize(int32_t width, int32_t height);
// Every application-surface setting back to its start value (game start).
void DrawRoom_ResetApplicationSurface();
// The view being drawn (view_current): its index during the view loop, else 0.
int32_t DrawRoom_CurrentView();
// True while the GUI events run.
bool DrawRoom_DrawingGui();

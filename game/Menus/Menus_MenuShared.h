// Helpers the menus' units share (plain functions, not code units).
#pragma once

#include "Link/Game_Sound.h"
#include "Menus/Menus_MenuNames.h"

namespace menus_ui {

// The voice of a sound effect played once (not looping) at the priority.
Val PlayOnce(CInstance* self, CInstance* other, int32_t sound, double priority);
// The hover sound of a menu button: snd_Menu_Scroll, its gain to 0.5 over 25 ms.
void PlayHover(CInstance* self, CInstance* other);
// The click of a choice: snd_Menu_Click from 0.15 seconds into it.
void PlayClick(CInstance* self, CInstance* other);
// Where the entry screens write "DO NOT SHOW THIS MESSAGE AGAIN" from their
// check box's corner: right of the box's 24 x 24 frame and level with it in
// the menu font (10 right and 10 up, its first letter lay over the box).
constexpr double kSkipCaptionX = 26, kSkipCaptionY = -6;
// inFinalPosition of the first active curtain (false without one).
bool CurtainRests(CInstance* self, CInstance* other);
// The pad the options' controller chose (the global dvc): connected, and a
// button of it pressed in this step. While the globals hold no number yet
// (no controller has set them) there is no pad.
bool PadConnected(CInstance* self, CInstance* other);
bool PadPressed(CInstance* self, CInstance* other, const Val& button);
// Destroys the instance whose id the variable holds, if it still exists.
void DestroyHeld(CInstance* self, CInstance* other, const Val& id);

// What maps the mouse's window position to the room (mouse_x, mouse_y):
// the window's client size, the application rectangle's top-left corner in
// it, the application surface's size, and view 0's port and view. In a room
// without views (viewsEnabled false) the surface shows the room itself:
// view 0's port and view keep their defaults there and play no part.
struct PointerMapping {
    double windowWidth = 0, windowHeight = 0;
    double left = 0, top = 0;
    double surfaceWidth = 0, surfaceHeight = 0;
    bool viewsEnabled = true;
    double portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    double viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
};
// The window pixel whose mouse position reads as the room position: the
// inverse of the runner's mapping, aimed at the middle of the window pixels
// that map to that room pixel so truncation on the way back keeps it.
void Pointer_RoomToWindow(const PointerMapping& m, double roomX, double roomY, int32_t* windowX, int32_t* windowY);
// The mapping as the built-ins report it now.
PointerMapping Pointer_CurrentMapping(CInstance* self, CInstance* other);
// window_mouse_set onto a room position (Back, Back2 and the pad navigation),
// right in a scaled or full-screen window and in a room without views.
void Pointer_MoveToRoom(CInstance* self, CInstance* other, const Val& roomX, const Val& roomY);

}  // namespace menus_ui

// What the window system itself says of an SDL window, where SDL's own
// record may differ: SDL takes the size it asked for (a full screen, a new
// size) as the window's even where no window manager carried the change
// out. Kept apart from the window's file: the X11 headers define names
// (None, Window) that its code uses.
//
// Main thread only.
#pragma once

struct SDL_Window;

// The window's size as the X server has it (a round trip); false on other
// video drivers, where SDL's record is the one to read.
bool Platform_WindowSystemSize(SDL_Window* window, int* width, int* height);

/*
 * Reads a window's width and height straight from the X server through the Xlib handles SDL
 * exposes, and answers false with the outputs untouched on any failure.
 */
#include "Window/Platform_WindowSystem.h"

#include <SDL.h>
#include <SDL_syswm.h>

bool Platform_WindowSystemSize(SDL_Window* window, int* width, int* height)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL compares this version before it fills the structure.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
#else
    (void)window, (void)width, (void)height;
    return false;
#endif
}

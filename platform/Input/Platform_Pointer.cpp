/*
 * Reads the display's DPI through SDL; each axis keeps 96 unless SDL reports a positive value.
 */
#include "Input/Platform_Pointer.h"

#include <SDL.h>

void Platform_DisplayDpi(float* x, float* y)
{
    *x = *y = 96.0f;
    float h = 0, v = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) return;
    if (h > 0) *x = h;
    if (v > 0) *y = v;
}

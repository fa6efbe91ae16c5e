#include "Window/Platform_Quit.h"

#include <SDL.h>

void Platform_PostQuit()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_Event event{};
    event.type = SDL_QUIT;
    event.quit.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}

/*
 * Each call checks anew whether SDL's video is up and then uses either SDL's clipboard or the
 * local string. Nothing copies text between the two when video starts or stops.
 */
#include "System/Platform_Clipboard.h"

#include <SDL.h>

namespace {

std::string g_local;  // the clipboard while SDL's video is down

bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

bool Platform_ClipboardHasText()
{
    if (!VideoUp()) return !g_local.empty();
    return SDL_HasClipboardText() == SDL_TRUE;
}

std::string Platform_ClipboardGetText()
{
    if (!VideoUp()) return g_local;
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    // SDL allocated this text, so it is freed here once copied.
    SDL_free(text);
    return out;
}

bool Platform_ClipboardSetText(const char* text)
{
    if (!text) text = "";
    if (!VideoUp()) {
        g_local = text;
        return true;
    }
    return SDL_SetClipboardText(text) == 0;
}

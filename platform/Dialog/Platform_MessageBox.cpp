#include "Dialog/Platform_MessageBox.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {
MessageBoxHookFn g_hook = nullptr;
}  // namespace

MessageBoxHookFn Platform_SetMessageBoxHook(MessageBoxHookFn hook)
{
    const MessageBoxHookFn previous = g_hook;
    g_hook = hook;
    return previous;
}

int Platform_ShowMessageBox(MessageBoxIcon icon, const char* title, const char* text,
                            const MessageBoxButton* buttons, int count)
{
    if (g_hook) return g_hook(icon, title, text, buttons, count);
    if (!buttons || count <= 0) {
        SDL_SetError("a message box needs a button");
        return MESSAGEBOX_FAILED;
    }
    std::string message;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '\r') message += *p;

    std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SDL_MessageBoxButtonData& b = data[static_cast<size_t>(i)];
        b.flags = 0;
        if (buttons[i].returnKey) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].escapeKey) b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        b.buttonid = buttons[i].id;
        b.text = buttons[i].text ? buttons[i].text : "";
    }

    SDL_MessageBoxData box{};
    switch (icon) {
    case MessageBoxIcon::Error: box.flags = SDL_MESSAGEBOX_ERROR; break;
    case MessageBoxIcon::Warning: box.flags = SDL_MESSAGEBOX_WARNING; break;
    case MessageBoxIcon::Information: box.flags = SDL_MESSAGEBOX_INFORMATION; break;
    }
    box.window = nullptr;
    box.title = title ? title : "";
    box.message = message.c_str();
    box.numbuttons = count;
    box.buttons = data.data();
    box.colorScheme = nullptr;

    int chosen = MESSAGEBOX_CLOSED;
    if (SDL_ShowMessageBox(&box, &chosen) < 0) return MESSAGEBOX_FAILED;
    return chosen < 0 ? MESSAGEBOX_CLOSED : chosen;
}

const char* Platform_MessageBoxError() { return SDL_GetError(); }

void Platform_PumpBeforeDialog()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    for (int i = 0; i < 2; ++i) {
        SDL_Delay(100);
        SDL_PumpEvents();
    }
}

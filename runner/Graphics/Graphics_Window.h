// The main window: created once per run at the archive's window size,
// clamped to the display and centred, captioned with the game's name, with
// the X11 class "KQOrvantaKQ", an icon and the cursor; its events keep the
// focus flag, record user resizes for the deferred display change of
// Graphics_Display.h, toggle full screen on Alt+Enter and hand keyboard,
// mouse and device events to the input layer; and the window built-ins act
// on it.
//
// Without a display SDL's off-screen video still gives a window that draws
// (nothing shows; a player's run says so on the console). Without any video
// an unattended run ("-headless" or RUNNER_FRAMES) still runs: there is no
// window then, the display layer draws through the recording device, and the
// window built-ins answer from the state they keep; a player's run stops.
//
// The focus flag belongs to this process alone.
//
// Main thread only; events arrive from the message pump of the main loop.
#pragma once

#include <cstdint>

#include "Window/Platform_Window.h"

// What the window hands the input layer (null members: nothing).
struct WindowInputHooks {
    void (*event)(const WindowEvent& event) = nullptr;  // keys, text, mouse, devices
    void (*clear)() = nullptr;   // every key, button and wheel state cleared (focus lost)
    void (*pause)() = nullptr;   // the platform pause event for the next frame
    int32_t (*mouseX)() = nullptr;  // the window mouse position of device 0
    int32_t (*mouseY)() = nullptr;
};
void Window_SetInputHooks(const WindowInputHooks& hooks);
const WindowInputHooks& Window_GetInputHooks();

// What the window asks of the game loop (null members: nothing).
struct WindowGameHooks {
    bool (*exitGameSet)() = nullptr;  // a game to return to was given ("-exit")
    void (*endGame)() = nullptr;      // requests the game end
};
void Window_SetGameHooks(const WindowGameHooks& hooks);

// The window the runner opens (tests install a fake; null: the SDL window).
// The module takes ownership.
void Window_SetPlatform(PlatformWindow* window);
PlatformWindow* Window_Platform();
// Whether a missing display may be run without (an unattended run).
bool Window_Unattended();
void Window_SetUnattended(bool on);

// Opens the window with the game's window size; false, with "Failed to
// create mainwindow\n" on the console, when it cannot be opened (an
// unattended run goes on without one).
bool Window_Create(int32_t width, int32_t height);
// The same with the information flags and caption given (the header's above).
bool Window_Open(int32_t width, int32_t height, uint32_t infoFlags, const char* caption);
void Window_Destroy();
// The window's event handler (installed on the message pump by Window_Create).
void Window_HandleEvent(const WindowEvent& event);
void Window_BringToTop();
bool Window_HasFocus();
// The windowed style again (leaving full screen).
void Window_ApplyWindowedStyle();
// The 32 x 32 window icon (RGBA rows top first).
const uint8_t* Window_IconPixels(int32_t* width, int32_t* height);

// ---- built-in back ends ---------------------------------------------------------------

inline int32_t Window_GetVisibleRects() { return 0; }
void Window_Center();
int32_t Window_GetCursor();
void Window_SetCursor(int32_t constant);
bool Window_GetFullscreen();
void Window_SetFullscreen(bool on);
int32_t Window_GetWidth();
int32_t Window_GetHeight();
int32_t Window_GetX();
int32_t Window_GetY();
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetSize(int32_t width, int32_t height);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
const char* Window_GetCaption();
void Window_SetCaption(const char* text);
uint32_t Window_GetColour();
void Window_SetColour(uint32_t colour);
void Window_SetMinWidth(int32_t width);
void Window_SetMinHeight(int32_t height);
void Window_SetMaxWidth(int32_t width);
void Window_SetMaxHeight(int32_t height);
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
void Window_SetMouse(int32_t x, int32_t y);
int32_t Window_GetBaseWidth();
int32_t Window_GetBaseHeight();

// The cursor table slot of a cursor constant (0 .. -22); -1 for others.
int32_t Window_CursorSlot(int32_t constant);
// The size a requested window gets on a display of the given usable size.
void Window_ClampSize(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                      int32_t overhead, bool keepAspect);

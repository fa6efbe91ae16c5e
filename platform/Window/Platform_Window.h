// The runner's one top-level window and the window system's messages.
//
// PlatformWindow is the window as the renderer needs it: opened once with a
// size, a caption and a class name, moved, sized, switched to full screen,
// given a cursor and an icon, and asked about the display it is on. The SDL2
// back end (Platform_CreateSDLWindow) opens a real window ready for an
// OpenGL 3.3 core context; tests give the window logic a fake of their own.
//
// The message pump (Platform_PumpMessages) turns SDL's events into
// WindowEvent values and hands each to the installed handler; a quit message
// ends the pump's answer. Keys carry SDL's scancode, keycode and modifier
// numbers: the input layer maps them to its own codes.
//
// Main thread only (SDL's video calls must stay on the thread that started
// them).
#pragma once

#include <cstdint>

// The system cursors, in the order of the runner's cursor table.
enum class SystemCursor : uint8_t {
    Arrow, None, Cross, IBeam, SizeNESW, SizeNS, SizeNWSE, SizeWE,
    UpArrow, Wait, Hand, No, AppStarting, Help, SizeAll,
};
constexpr int kSystemCursorCount = 15;

struct DisplayInfo {
    int32_t usableX = 0, usableY = 0, usableWidth = 0, usableHeight = 0;  // without panels
    int32_t desktopWidth = 0, desktopHeight = 0;  // the display mode in use
    int32_t bitsPerPixel = 32;                    // bytes per pixel x 8 (24-bit X servers give 32)
    int32_t refreshRate = 0;                      // 0: unknown
};

struct WindowOpenDesc {
    const char* caption = "";
    int32_t width = 640;            // the client area
    int32_t height = 480;
    int32_t x = -1, y = -1;         // the client area's corner; -1: centred on the display
    bool resizable = false;
    bool borderless = false;
    bool fullscreen = false;        // the desktop-sized full screen
    bool hidden = true;             // shown later with Show
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    virtual bool Open(const WindowOpenDesc& desc) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // What the GPU back end draws on (an SDL_Window for the SDL window).
    virtual void* NativeHandle() = 0;
    // Why the last Open failed.
    virtual const char* LastError() const = 0;

    virtual void SetCaption(const char* utf8) = 0;
    // The client area's size as the window system gave it, which is not
    // always what was asked for: a full screen that no window manager
    // carries out leaves the window as it was. Asks the window system (a
    // round trip on X11): read it after a change, not every frame.
    virtual void GetClientSize(int32_t* width, int32_t* height) = 0;
    // The back buffer's size in pixels (larger than the client size on HiDPI),
    // asked as the client size is.
    virtual void GetDrawableSize(int32_t* width, int32_t* height) = 0;
    virtual void SetClientSize(int32_t width, int32_t height) = 0;
    // The client area's top-left corner on the desktop.
    virtual void GetPosition(int32_t* x, int32_t* y) = 0;
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    // The frame around the client area (0 before the window manager framed it).
    virtual void GetBorders(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) = 0;
    // 0 for no limit.
    virtual void SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) = 0;
    virtual void SetStyle(bool resizable, bool borderless) = 0;
    // The desktop-sized full screen on or off; the size the window then has
    // is the window system's (GetClientSize), and the size events the
    // change queued are dropped, since they give the size asked for.
    virtual bool SetFullscreen(bool on) = 0;
    // An exclusive full screen in the given mode (false when the display has
    // no such mode); testOnly only asks whether it has.
    virtual bool SetDisplayMode(int32_t width, int32_t height, int32_t refreshRate, bool testOnly) = 0;
    virtual void Show() = 0;
    virtual void Minimise() = 0;
    virtual void Restore() = 0;
    virtual void Raise() = 0;
    virtual bool HasFocus() const = 0;

    virtual void SetCursor(SystemCursor cursor) = 0;  // None hides the pointer
    virtual void WarpMouse(int32_t x, int32_t y) = 0;  // client coordinates
    // The pointer on the desktop.
    virtual void GetDesktopMouse(int32_t* x, int32_t* y) = 0;
    virtual void WarpDesktopMouse(int32_t x, int32_t y) = 0;
    virtual void CaptureMouse(bool on) = 0;
    // Width x height pixels, bytes red, green, blue, alpha, rows top first.
    virtual void SetIcon(const uint8_t* rgba, int32_t width, int32_t height) = 0;

    virtual bool GetDisplayInfo(DisplayInfo* info) = 0;
};

// Starts SDL's video with the X11 class name (WM_CLASS) the runner's windows
// carry; false, with SDL's reason in *error, when no display can be opened.
// Video, and the GL library, then stay up until the process ends: unloading
// the GL driver would leave its blocks behind as leaks, and a restarted game
// opens its window again at once.
bool Platform_VideoInit(const char* windowClass, const char** error);
// Whether video shows windows to anyone: SDL falls back to an off-screen
// driver (still drawing with OpenGL) when there is no display.
bool Platform_VideoHasDisplay();
// A new SDL window object (not opened yet).
PlatformWindow* Platform_CreateSDLWindow();

// ---- messages ----------------------------------------------------------------------

struct WindowEvent {
    enum Kind : uint8_t {
        Close,        // the close button (or the window manager's close request)
        Resized,      // size: width in x, height in y
        Minimised, Maximised, Restored,
        FocusGained, FocusLost,
        KeyDown, KeyUp,
        Text,         // UTF-8 in text
        MouseMove,    // x, y in client coordinates (may be negative under capture)
        MouseDown, MouseUp,  // button 1 left, 2 right, 3 middle, 4 and 5 extra
        Wheel,        // delta in wheel (positive: away from the user)
        DeviceAdded, DeviceRemoved,  // game controllers and joysticks
    };
    Kind kind;
    int32_t x = 0, y = 0;
    int32_t button = 0;
    int32_t wheel = 0;
    int32_t scancode = 0;  // SDL_Scancode
    int32_t keycode = 0;   // SDL_Keycode
    uint16_t modifiers = 0;  // SDL_Keymod
    bool repeat = false;
    char text[32] = {};
};

using WindowEventHandler = void (*)(const WindowEvent& event);
void Platform_SetWindowEventHandler(WindowEventHandler handler);
// Pumps the window system's messages while SDL video runs, handing each to
// the handler; false when a quit message arrived.
bool Platform_PumpMessages();

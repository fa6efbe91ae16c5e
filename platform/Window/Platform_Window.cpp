/*
 * Wraps one SDL window per object and turns SDL's event queue into WindowEvents for one global
 * handler. Video start-up sets environment values and hints first, because SDL and the drivers
 * read them while they start. Pumping then drains the queue, passes all but the quit event through
 * Translate to the handler, and reports whether a quit was seen. The handler serves all windows,
 * and Translate does not record which window an event came from.
 */
#include "Window/Platform_Window.h"
#include "Window/Platform_WindowSystem.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

WindowEventHandler g_handler = nullptr;

// Shapes without a case of their own fall back to the arrow, so the result is a valid SDL cursor
// for any input.
SDL_SystemCursor SdlCursor(SystemCursor c)
{
    switch (c) {
    case SystemCursor::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case SystemCursor::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case SystemCursor::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case SystemCursor::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case SystemCursor::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case SystemCursor::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case SystemCursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case SystemCursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case SystemCursor::No: return SDL_SYSTEM_CURSOR_NO;
    case SystemCursor::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    case SystemCursor::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    default: return SDL_SYSTEM_CURSOR_ARROW;  // SDL has no up-arrow or help cursor
    }
}

// Owns the SDL window and the cursors made for it. The native handle it gives out is dead after
// Close, and also after a second Open, which closes the first window.
class SDLWindow final : public PlatformWindow {
public:
    ~SDLWindow() override { Close(); }

    bool Open(const WindowOpenDesc& d) override
    {
        Close();
        // A 3.3 core context without a depth buffer of its own: every frame
        // is drawn into an off-screen target that has one.
        SDL_GL_ResetAttributes();
        // These must be set before SDL_CreateWindow, which picks the window's pixel format from
        // them.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
        if (d.hidden) flags |= SDL_WINDOW_HIDDEN;
        if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (d.borderless) flags |= SDL_WINDOW_BORDERLESS;
        // This kind of full screen keeps the desktop's mode; only SetDisplayMode switches the
        // display to another one.
        if (d.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Any negative coordinate means centred: -1 centres, 0 is the left edge. SetPosition, in
        // contrast, hands negative values on as real positions.
        const int x = d.x < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : d.x;
        const int y = d.y < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : d.y;
        m_window = SDL_CreateWindow(d.caption ? d.caption : "", x, y, d.width > 0 ? d.width : 1,
                                    d.height > 0 ? d.height : 1, flags);
        if (!m_window) {
            // Copied into a string because later SDL calls can overwrite SDL's own error buffer.
            m_error = SDL_GetError();
            return false;
        }
        return true;
    }

    void Close() override
    {
        if (m_window) SDL_DestroyWindow(m_window);
        m_window = nullptr;
        // Taking each slot by reference lets the loop null it, so a second Close frees nothing
        // twice and SetCursor builds the shape again when it is next wanted.
        for (SDL_Cursor*& c : m_cursors) {
            if (c) SDL_FreeCursor(c);
            c = nullptr;
        }
    }

    bool IsOpen() const override { return m_window != nullptr; }
    void* NativeHandle() override { return m_window; }
    const char* LastError() const override { return m_error.empty() ? "" : m_error.c_str(); }

    void SetCaption(const char* text) override
    {
        if (m_window) SDL_SetWindowTitle(m_window, text ? text : "");
    }
    void GetClientSize(int32_t* w, int32_t* h) override
    {
        int a = 0, b = 0;
        // The window system is asked first, and SDL's size serves only when that call returns
        // false. A closed window gives 0 by 0.
        if (m_window && !Platform_WindowSystemSize(m_window, &a, &b)) SDL_GetWindowSize(m_window, &a, &b);
        *w = a;
        *h = b;
    }
    // X11 windows have no pixel scale: their pixels are the client size.
    void GetDrawableSize(int32_t* w, int32_t* h) override
    {
        int a = 0, b = 0;
        // Same order as for the client size, but the fallback counts pixels: at a display scale of
        // 2, a client width of 800 can give 1600 here.
        if (m_window && !Platform_WindowSystemSize(m_window, &a, &b)) SDL_GL_GetDrawableSize(m_window, &a, &b);
        *w = a;
        *h = b;
    }
    void SetClientSize(int32_t w, int32_t h) override
    {
        // A size of zero or less is ignored and the window keeps its size, whereas Open raises
        // such a side to 1.
        if (m_window && w > 0 && h > 0) SDL_SetWindowSize(m_window, w, h);
    }
    void GetPosition(int32_t* x, int32_t* y) override
    {
        int a = 0, b = 0;
        if (m_window) SDL_GetWindowPosition(m_window, &a, &b);
        *x = a;
        *y = b;
    }
    void SetPosition(int32_t x, int32_t y) override
    {
        if (m_window) SDL_SetWindowPosition(m_window, x, y);
    }
    void GetBorders(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) override
    {
        int t = 0, l = 0, b = 0, r = 0;
        // SDL can fail here, for example when the window system reports no borders; all four then
        // count as 0.
        if (m_window && SDL_GetWindowBordersSize(m_window, &t, &l, &b, &r) != 0) t = l = b = r = 0;
        *top = t;
        *left = l;
        *bottom = b;
        *right = r;
    }
    void SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) override
    {
        if (!m_window) return;
        // SDL refuses a minimum below 1, so an unset side becomes 1.
        SDL_SetWindowMinimumSize(m_window, minW > 0 ? minW : 1, minH > 0 ? minH : 1);
        // SDL takes 0 as "no maximum" only for both sides together.
        SDL_SetWindowMaximumSize(m_window, maxW > 0 ? maxW : 16384, maxH > 0 ? maxH : 16384);
    }
    void SetStyle(bool resizable, bool borderless) override
    {
        if (!m_window) return;
        SDL_SetWindowResizable(m_window, resizable ? SDL_TRUE : SDL_FALSE);
        // SDL asks whether there is a border, so the flag is turned round.
        SDL_SetWindowBordered(m_window, borderless ? SDL_FALSE : SDL_TRUE);
    }
    bool SetFullscreen(bool on) override
    {
        if (!m_window) return false;
        const bool done = SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
        // Runs after a failed change too, since the attempt may already have queued sizes.
        DropSizeEvents();
        return done;
    }
    // SDL offers the closest mode it has, and only an exact match in width and height is accepted.
    // If 1000 by 700 is asked for and the closest is 1024 by 768, the answer is false and nothing
    // changes. The refresh rate is only a wish and may come out different.
    bool SetDisplayMode(int32_t w, int32_t h, int32_t hz, bool testOnly) override
    {
        if (!m_window) return false;
        SDL_DisplayMode want{};
        want.w = w;
        want.h = h;
        want.refresh_rate = hz > 0 ? hz : 0;
        SDL_DisplayMode got{};
        const int display = SDL_GetWindowDisplayIndex(m_window);
        if (display < 0 || !SDL_GetClosestDisplayMode(display, &want, &got)) return false;
        if (got.w != w || got.h != h) return false;
        // A test stops here, with the mode found but the display untouched.
        if (testOnly) return true;
        // The mode is chosen first because the switch to full screen applies it; if choosing
        // fails, the switch is not tried.
        return SDL_SetWindowDisplayMode(m_window, &got) == 0 &&
               SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN) == 0;
    }
    void Show() override
    {
        if (m_window) SDL_ShowWindow(m_window);
    }
    void Minimise() override
    {
        if (m_window) SDL_MinimizeWindow(m_window);
    }
    void Restore() override
    {
        if (m_window) SDL_RestoreWindow(m_window);
    }
    void Raise() override
    {
        if (!m_window) return;
        // SDL does not raise a hidden window, so it is shown first.
        SDL_ShowWindow(m_window);
        SDL_RaiseWindow(m_window);
    }
    bool HasFocus() const override
    {
        return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }

    void SetCursor(SystemCursor cursor) override
    {
        // Handled before the lookup, so None never serves as an index into the cursor table. The
        // pointer stays hidden until a call with another shape shows it again.
        if (cursor == SystemCursor::None) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        SDL_Cursor*& c = m_cursors[static_cast<int>(cursor)];
        // Made on first use and kept until Close. If SDL cannot make it, the slot stays null, the
        // present shape remains and the next call tries again.
        if (!c) c = SDL_CreateSystemCursor(SdlCursor(cursor));
        if (c) SDL_SetCursor(c);
        SDL_ShowCursor(SDL_ENABLE);
    }
    void WarpMouse(int32_t x, int32_t y) override
    {
        if (m_window) SDL_WarpMouseInWindow(m_window, x, y);
    }
    void GetDesktopMouse(int32_t* x, int32_t* y) override
    {
        int a = 0, b = 0;
        // Desktop coordinates, not relative to the window, so this needs no open window.
        SDL_GetGlobalMouseState(&a, &b);
        *x = a;
        *y = b;
    }
    void WarpDesktopMouse(int32_t x, int32_t y) override { SDL_WarpMouseGlobal(x, y); }
    void CaptureMouse(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
    void SetIcon(const uint8_t* rgba, int32_t w, int32_t h) override
    {
        if (!m_window || !rgba || w <= 0 || h <= 0) return;
        // The surface borrows the caller's pixels, which must be rows of w * 4 bytes without
        // padding: a 32 by 32 icon takes 128 bytes a row, 4096 in all. SDL keeps its own copy of
        // the icon, so both surface and pixels may go after the call.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), w, h, 32, w * 4,
                                                            SDL_PIXELFORMAT_RGBA32);
        if (!s) return;
        SDL_SetWindowIcon(m_window, s);
        SDL_FreeSurface(s);
    }

    bool GetDisplayInfo(DisplayInfo* info) override
    {
        // Without a window the first display is described.
        const int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
        SDL_Rect usable{};
        SDL_DisplayMode mode{};
        // On failure info is left as it was, so callers must look at the result before using it.
        if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
        // When the usable area is unknown, the whole desktop size at 0,0 stands in for it.
        if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = SDL_Rect{0, 0, mode.w, mode.h};
        info->usableX = usable.x;
        info->usableY = usable.y;
        info->usableWidth = usable.w;
        info->usableHeight = usable.h;
        info->desktopWidth = mode.w;
        info->desktopHeight = mode.h;
        // X servers run "24-bit" visuals in 32-bit pixels; the bytes are what count.
        info->bitsPerPixel = static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8;
        info->refreshRate = mode.refresh_rate;
        return true;
    }

private:
    // The size events a mode change has queued give the size SDL asked for,
    // which no window manager may have given (leaving a full screen that
    // never came, the desktop's size): the caller reads the real size after
    // the change, and whatever the window system does later comes as
    // events of its own. The window's other events stay queued.
    void DropSizeEvents()
    {
        // Pumping first brings what the mode change caused into the queue, where it can be
        // removed.
        SDL_PumpEvents();
        const Uint32 id = SDL_GetWindowID(m_window);
        std::vector<SDL_Event> kept;
        SDL_Event events[32];
        int n = 0;
        // SDL_GETEVENT takes events out of the queue, up to 32 at a time: 70 waiting events come
        // as 32, 32 and 6, then 0 ends the loop. An error gives a negative count and ends it too.
        while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT)) > 0)
            for (int i = 0; i < n; ++i) {
                const Uint8 what = events[i].window.event;
                if (events[i].window.windowID != id ||
                    (what != SDL_WINDOWEVENT_RESIZED && what != SDL_WINDOWEVENT_SIZE_CHANGED))
                    kept.push_back(events[i]);
            }
        // Put back only after the loop, which would otherwise fetch the same events for ever. They
        // keep their order among themselves but now stand behind events of other types that were
        // already waiting.
        if (!kept.empty()) SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_ADDEVENT, 0, 0);
    }

    SDL_Window* m_window = nullptr;
    // Indexed by the SystemCursor value; null means not made yet.
    SDL_Cursor* m_cursors[kSystemCursorCount] = {};
    std::string m_error;
};

void Deliver(const WindowEvent& e)
{
    // Without a handler the event is dropped, not kept for later.
    if (g_handler) g_handler(e);
}

void Translate(const SDL_Event& ev)
{
    // Zeroed, so the fields an event kind does not fill reach the handler as 0.
    WindowEvent e{};
    switch (ev.type) {
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: e.kind = WindowEvent::Close; break;
        // SDL sends this for every size change, and RESIZED in addition when the change came from
        // outside. Handling both would report one resize twice.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            e.kind = WindowEvent::Resized;
            e.x = ev.window.data1;
            e.y = ev.window.data2;
            break;
        case SDL_WINDOWEVENT_MINIMIZED: e.kind = WindowEvent::Minimised; break;
        case SDL_WINDOWEVENT_MAXIMIZED: e.kind = WindowEvent::Maximised; break;
        case SDL_WINDOWEVENT_RESTORED: e.kind = WindowEvent::Restored; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: e.kind = WindowEvent::FocusGained; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: e.kind = WindowEvent::FocusLost; break;
        default: return;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        e.kind = ev.type == SDL_KEYDOWN ? WindowEvent::KeyDown : WindowEvent::KeyUp;
        e.scancode = ev.key.keysym.scancode;
        e.keycode = ev.key.keysym.sym;
        e.modifiers = ev.key.keysym.mod;
        e.repeat = ev.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        e.kind = WindowEvent::Text;
        // Stops the build if the handler's text field could not hold all of SDL's buffer,
        // terminator included.
        static_assert(sizeof(e.text) >= sizeof(ev.text.text));
        memcpy(e.text, ev.text.text, sizeof(ev.text.text));
        break;
    case SDL_MOUSEMOTION:
        e.kind = WindowEvent::MouseMove;
        e.x = ev.motion.x;
        e.y = ev.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::MouseDown : WindowEvent::MouseUp;
        e.x = ev.button.x;
        e.y = ev.button.y;
        // SDL numbers the middle button 2 and the right one 3; here right is 2 and middle is 3.
        // Further buttons keep SDL's number, so the first side button stays 4.
        switch (ev.button.button) {
        case SDL_BUTTON_LEFT: e.button = 1; break;
        case SDL_BUTTON_RIGHT: e.button = 2; break;
        case SDL_BUTTON_MIDDLE: e.button = 3; break;
        default: e.button = ev.button.button; break;
        }
        break;
    case SDL_MOUSEWHEEL:
        e.kind = WindowEvent::Wheel;
        // With flipped scrolling SDL reports the opposite sign, so -1 becomes 1 and the handler
        // sees one direction for both settings.
        e.wheel = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        // The position comes from SDL's current mouse state, not from the wheel event.
        SDL_GetMouseState(&e.x, &e.y);
        break;
    // A game controller is a joystick to SDL as well, so plugging in one device can deliver
    // DeviceAdded twice.
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_JOYDEVICEADDED: e.kind = WindowEvent::DeviceAdded; break;
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEREMOVED: e.kind = WindowEvent::DeviceRemoved; break;
    default: return;
    }
    Deliver(e);
}

}  // namespace

bool Platform_VideoInit(const char* windowClass, const char** error)
{
    // With video already up nothing below runs, so a class name passed now has no effect.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    if (windowClass && *windowClass) {
        // SDL reads the class name from the environment; a value the user set wins.
        setenv("SDL_VIDEO_X11_WMCLASS", windowClass, 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClass, 0);
    }
    // Mesa's software rasteriser (llvmpipe: what draws where no GPU driver
    // does, a virtual display included) starts a thread per processor and
    // wakes them all for every frame; for a window of this size a few draw
    // the frame as soon, for far less processor time (the idle logo room:
    // about 25 % of a core with 15, 16 % with 4). A value the user set wins.
    if (!getenv("LP_NUM_THREADS")) {
        // hardware_concurrency may return 0 when the count is unknown, which is raised to 1. The
        // cap then gives 2 threads on 2 processors and 4 on 16.
        const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
        setenv("LP_NUM_THREADS", std::to_string(std::min(4u, processors)).c_str(), 0);
    }
    // The close button is a window event the runner turns into its quit
    // message itself; SDL's own extra quit would outlive the run.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Without a Wayland session SDL's Wayland driver only prints an error
    // before the next driver is tried.
    if (!getenv("SDL_VIDEODRIVER") && !getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm,offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // This points into SDL's own error buffer, so read or copy it before further SDL calls.
        if (error) *error = SDL_GetError();
        return false;
    }
    // SDL unloads the GL library with the last GL window; this extra load
    // keeps it (and the driver's own blocks) until the process ends.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

bool Platform_VideoHasDisplay()
{
    // The driver is null while video is not running, which counts as no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

// The caller owns the object; deleting it closes the window.
PlatformWindow* Platform_CreateSDLWindow() { return new SDLWindow; }

void Platform_SetWindowEventHandler(WindowEventHandler handler) { g_handler = handler; }

bool Platform_PumpMessages()
{
    // Without video there is nothing to pump, and true lets a headless main loop go on.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
    bool running = true;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        // A quit does not end the loop: events queued behind it are still delivered, and false is
        // returned once the queue is empty.
        if (ev.type == SDL_QUIT) running = false;
        else Translate(ev);
    }
    return running;
}

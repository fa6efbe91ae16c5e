/*
 * Holds the one main window and its settings in g_w, and turns window events and built-in calls
 * into platform calls, input hook calls or requests in Display_State(). Window_Open creates or
 * reuses the platform window, installs Window_HandleEvent and applies the caption, icon, limits
 * and cursor. Size and full screen changes are not carried out here: they are written as pending
 * sizes, flags and a countdown for the display layer. Settings such as the caption, cursor and
 * size limits are stored even while there is no window, so their getters still answer.
 */
#include "Graphics/Graphics_Window.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Graphics/Graphics_Display.h"
#include "Memory/Memory_Manager.h"
#include "Window/Platform_Quit.h"

namespace {

constexpr const char* kWindowClass = "KQOrvantaKQ";

struct WindowModule {
    // Owned: deleted when replaced, when opening fails and in Window_Destroy.
    PlatformWindow* window = nullptr;
    bool unattended = false;
    bool resizable = false;
    bool borderless = false;
    // Owned copy from Mem_CopyText, released with MEM_FREE; null until a caption is set.
    char* caption = nullptr;
    // The top byte is kept at 0xFF; Window_GetColour strips it again.
    uint32_t colour = 0xFFFFFFFFu;
    int32_t minWidth = -1, minHeight = -1, maxWidth = -1, maxHeight = -1;
    // The constant last asked for, not its slot in kCursorSlots.
    int32_t cursor = 0;
    // Mouse buttons now held; the mouse stays captured while this is above 0.
    int32_t captures = 0;
    bool focus = true;
    WindowInputHooks input;
    WindowGameHooks game;
};

WindowModule g_w;

// The slot of each constant 0, -1 ... -22.
const int8_t kCursorSlots[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};

bool ShowCursorOption() { return Option_Flag(Optn::kShowCursor); }

// Passes all four limits together, so changing one resends the others. Limits set before a window
// exists are only stored, and Window_Open applies them.
void ApplySizeLimits()
{
    if (g_w.window) g_w.window->SetSizeLimits(g_w.minWidth, g_w.minHeight, g_w.maxWidth, g_w.maxHeight);
}

// A pyrel-like orb: a soft warm disc with a bright core, for the window icon.
struct Icon {
    uint8_t pixels[32 * 32 * 4];
    Icon()
    {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // 15.5 is the middle between pixels 15 and 16, which keeps the disc symmetric in
                // an even-sized image.
                const float dx = (static_cast<float>(x) - 15.5f) / 15.5f, dy = (static_cast<float>(y) - 15.5f) / 15.5f;
                const float r = std::sqrt(dx * dx + dy * dy);
                const float core = r < 1.0f ? 1.0f - r : 0.0f;
                uint8_t* p = pixels + (y * 32 + x) * 4;
                // Green falls off with the square of core and blue with its cube, so the middle is
                // pale and the rim, where core nears 0, is about 153, 38, 0. Capping at 1 before
                // scaling keeps each value within a byte.
                p[0] = static_cast<uint8_t>(255.0f * std::fmin(1.0f, 0.6f + core));
                p[1] = static_cast<uint8_t>(255.0f * std::fmin(1.0f, 0.15f + 1.2f * core * core));
                p[2] = static_cast<uint8_t>(255.0f * std::fmin(1.0f, 0.9f * core * core * core));
                // Opaque up to five sixths of the radius, then fading to 0 at the rim to soften
                // the edge.
                p[3] = static_cast<uint8_t>(r < 1.0f ? 255.0f * std::fmin(1.0f, (1.0f - r) * 6.0f) : 0.0f);
            }
    }
};

void Forward(const WindowEvent& e)
{
    if (g_w.input.event) g_w.input.event(e);
}

void OnResized(int32_t width, int32_t height)
{
    DisplayState& d = Display_State();
    // Size events that arrive while the swap chain is being resized are not taken as user resizes.
    if (d.resizingSwapChain) return;
    // Read before any of the returns below, so Window_GetWidth and Window_GetHeight follow the
    // real size even when no change is requested.
    if (g_w.window) g_w.window->GetClientSize(&d.clientWidth, &d.clientHeight);
    // A full screen follows the size the window system gives it, also when
    // that comes later than the change or differs from it (a window manager
    // that tiles the window, or refuses the size).
    if (d.fullscreen) {
        const bool known = d.clientWidth > 0 && d.clientHeight > 0;
        // A countdown already running is left alone. For example, a client area of 1920 x 1040
        // against a 1920 x 1080 swap chain requests a change with countdown 1.
        if (known && (d.clientWidth != d.swapWidth || d.clientHeight != d.swapHeight) && d.countdown == 0)
            d.countdown = 1;
        return;
    }
    // SDL sends no size event when it makes the window (the first one is
    // the user's); the window manager echoing the runner's own size, at
    // creation or after a change, is no user resize.
    if (width == d.windowWidth && height == d.windowHeight) return;
    d.changedByUser = true;
    // If either side is not positive both become -1, so half a size is never left pending.
    d.pendingWidth = width > 0 && height > 0 ? width : -1;
    d.pendingHeight = width > 0 && height > 0 ? height : -1;
    // Each further resize event sets this back to 10, so dragging an edge keeps putting the change
    // off.
    d.countdown = 10;
}

void OnKeyDown(const WindowEvent& e)
{
    const bool alt = (e.modifiers & KMOD_ALT) != 0;
    // Repeats are excluded because holding the keys would flip the mode over and over. A handled
    // Alt+Enter is not forwarded; with the option off it reaches the input layer as an ordinary
    // key.
    if (alt && (e.keycode == SDLK_RETURN || e.keycode == SDLK_KP_ENTER) && !e.repeat &&
        Option_Flag(Optn::kAltEnter)) {
        Window_SetFullscreen(!Display_State().fullscreen);
        return;
    }
    // Alt+F4 ends a game started with a game to return to; otherwise the
    // window manager's close request closes the window.
    if (alt && e.keycode == SDLK_F4 && g_w.game.exitGameSet && g_w.game.exitGameSet() && g_w.game.endGame)
        g_w.game.endGame();
    Forward(e);
}

}  // namespace

void Window_SetInputHooks(const WindowInputHooks& hooks) { g_w.input = hooks; }
const WindowInputHooks& Window_GetInputHooks() { return g_w.input; }
void Window_SetGameHooks(const WindowGameHooks& hooks) { g_w.game = hooks; }

void Window_SetPlatform(PlatformWindow* window)
{
    // Installing the window already held must not delete it; passing null deletes the held one and
    // leaves none.
    if (g_w.window && g_w.window != window) delete g_w.window;
    g_w.window = window;
}

PlatformWindow* Window_Platform() { return g_w.window; }
bool Window_Unattended() { return g_w.unattended; }
void Window_SetUnattended(bool on) { g_w.unattended = on; }

// Limits the width first, then the height using the width already reduced. With keepAspect, 1600 x
// 1200 on 1280 x 720 becomes 1280 x 960 and then 960 x 720; without it the result is 1280 x 720. A
// screen side of 0 or less sets no limit on that side.
void Window_ClampSize(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight, int32_t overhead,
                      bool keepAspect)
{
    if (screenWidth > 0 && *width > screenWidth) {
        if (keepAspect)
            *height = static_cast<int32_t>(static_cast<float>(*height) * (static_cast<float>(screenWidth) / *width));
        *width = screenWidth;
    }
    const int32_t room = screenHeight - overhead;
    if (screenHeight > 0 && *height > room) {
        if (keepAspect)
            *width = static_cast<int32_t>(static_cast<float>(room) / static_cast<float>(*height) * *width);
        *height = room;
    }
}

bool Window_Create(int32_t width, int32_t height)
{
    const char* name = GameHeader_Get().displayName;
    return Window_Open(width, height, GameHeader_Get().infoFlags, name ? name : "");
}

bool Window_Open(int32_t width, int32_t height, uint32_t flags, const char* caption)
{
    g_w.borderless = (flags & DISPLAY_FLAG_BORDERLESS) != 0;
    // Borderless wins when both flags are set.
    g_w.resizable = !g_w.borderless && (flags & DISPLAY_FLAG_SIZEABLE) != 0;
    g_w.focus = true;
    g_w.captures = 0;
    g_w.colour = 0xFF000000u | Option_Get().windowColour;
    const char* error = "";
    Console_Debug()->Output("AdjustWindowRectEx\n");
    // A window installed through Window_SetPlatform is used as it is, and video start-up is
    // skipped for it.
    if (!g_w.window) {
        const bool video = Platform_VideoInit(kWindowClass, &error);
        // Off-screen video still draws (and answers read-back); only a player
        // needs telling that nothing will show.
        if (video && !Platform_VideoHasDisplay() && !g_w.unattended)
            Console_Debug()->Output("No display: the window is not shown\n");
        if (!video) {
            Console_Debug()->Output("Failed to create mainwindow\n");
            Console_Release()->Output("No display (%s)%s\n", error,
                                      g_w.unattended ? ": running without a window" : "");
            return false;
        }
        g_w.window = Platform_CreateSDLWindow();
    }
    Platform_SetWindowEventHandler(Window_HandleEvent);

    DisplayState& d = Display_State();
    DisplayInfo screen;
    const bool known = g_w.window->GetDisplayInfo(&screen);
    // The base size keeps the request before clamping, while windowWidth and windowHeight below
    // take the clamped size. Without display information the two are equal.
    d.baseWidth = width;
    d.baseHeight = height;
    if (known) Window_ClampSize(&width, &height, screen.usableWidth, screen.usableHeight, 0,
                                (flags & DISPLAY_FLAG_KEEP_ASPECT) != 0);
    d.windowWidth = width;
    d.windowHeight = height;
    const bool fullscreen = (flags & DISPLAY_FLAG_FULLSCREEN) != 0;
    // A game that starts in full screen has no earlier windowed size, so the requested one is
    // stored as the size to return to.
    if (fullscreen) {
        d.windowedWidth = d.baseWidth;
        d.windowedHeight = d.baseHeight;
    }
    Console_Debug()->Output("RegisterClassEx\n");
    Console_Debug()->Output("CreateWindowEx\n");
    WindowOpenDesc desc;
    desc.caption = "";
    desc.width = width;
    desc.height = height;
    desc.resizable = g_w.resizable;
    // Full screen opens without a border, but g_w.borderless keeps the game's own setting for
    // Window_ApplyWindowedStyle.
    desc.borderless = g_w.borderless || fullscreen;
    desc.fullscreen = fullscreen;
    if (!g_w.window->Open(desc)) {
        Console_Debug()->Output("Failed to create mainwindow\n");
        Console_Release()->Output("No window (%s)%s\n", g_w.window->LastError(),
                                  g_w.unattended ? ": running without a window" : "");
        // Dropping the failed window makes the other functions take their no-window path, and a
        // later Window_Open starts afresh.
        delete g_w.window;
        g_w.window = nullptr;
        return false;
    }
    Window_SetCaption(caption);
    int32_t iw = 0, ih = 0;
    const uint8_t* icon = Window_IconPixels(&iw, &ih);
    g_w.window->SetIcon(icon, iw, ih);
    ApplySizeLimits();
    // The pointer shows only when both the header flag and the option allow it.
    if ((flags & DISPLAY_FLAG_SHOW_CURSOR) && ShowCursorOption()) {
        g_w.cursor = 0;
        g_w.window->SetCursor(SystemCursor::Arrow);
    } else {
        g_w.cursor = -1;
        g_w.window->SetCursor(SystemCursor::None);
    }
    return true;
}

void Window_Destroy()
{
    // The handler goes first, so closing the window cannot send events into a module being torn
    // down.
    Platform_SetWindowEventHandler(nullptr);
    if (g_w.window) g_w.window->Close();
    delete g_w.window;
    g_w.window = nullptr;
    if (g_w.caption) MEM_FREE(g_w.caption);
    g_w.caption = nullptr;
    // The next window starts without the limits of this one.
    g_w.minWidth = g_w.minHeight = g_w.maxWidth = g_w.maxHeight = -1;
    g_w.cursor = 0;
}

void Window_HandleEvent(const WindowEvent& e)
{
    switch (e.kind) {
    case WindowEvent::Close: Platform_PostQuit(); break;
    case WindowEvent::Resized: OnResized(e.x, e.y); break;
    case WindowEvent::FocusGained: g_w.focus = true; break;
    case WindowEvent::FocusLost:
        g_w.focus = false;
        // Key and button releases may go to another window from now on, so held input is cleared
        // before the pause is raised.
        if (g_w.input.clear) g_w.input.clear();
        if (g_w.input.pause) g_w.input.pause();
        break;
    case WindowEvent::KeyDown: OnKeyDown(e); break;
    case WindowEvent::MouseDown:
        // Only the first button held starts the capture. With left down, right down, left up the
        // count goes 1, 2, 1, and the mouse stays captured until the right button is released too.
        if (g_w.captures++ == 0 && g_w.window) g_w.window->CaptureMouse(true);
        Forward(e);
        break;
    case WindowEvent::MouseUp:
        if (--g_w.captures <= 0) {
            // A release without a counted press would leave -1, and the next press would then fail
            // the test for 0 and not capture.
            g_w.captures = 0;
            if (g_w.window) g_w.window->CaptureMouse(false);
        }
        Forward(e);
        break;
    case WindowEvent::Minimised:
    case WindowEvent::Maximised:
    case WindowEvent::Restored: break;
    default: Forward(e); break;
    }
}

void Window_BringToTop()
{
    if (g_w.window) g_w.window->Raise();
}

bool Window_HasFocus() { return g_w.focus; }

void Window_ApplyWindowedStyle()
{
    if (g_w.window) g_w.window->SetStyle(g_w.resizable, g_w.borderless);
}

const uint8_t* Window_IconPixels(int32_t* width, int32_t* height)
{
    // Built on the first call and kept for the run, so the returned pointer stays valid.
    static const Icon icon;
    *width = 32;
    *height = 32;
    return icon.pixels;
}

// ---- built-in back ends ---------------------------------------------------------------

void Window_Center()
{
    PlatformWindow* w = g_w.window;
    DisplayInfo screen;
    if (!w || !w->GetDisplayInfo(&screen)) return;
    int32_t cw = 0, ch = 0, top = 0, left = 0, bottom = 0, right = 0;
    w->GetClientSize(&cw, &ch);
    w->GetBorders(&top, &left, &bottom, &right);
    const int32_t outerW = cw + left + right, outerH = ch + top + bottom;
    // The outer frame is centred in the usable area, then the left and top borders are added
    // because the position is that of the client area. With 1920 x 1040 usable at 0, 0, a 1280 x
    // 720 client, a top border of 30 and the others 1, the position is 320, 174.
    w->SetPosition(screen.usableX + (screen.usableWidth - outerW) / 2 + left,
                   screen.usableY + (screen.usableHeight - outerH) / 2 + top);
}

// The negated constant is the index: -21 reads entry 21, which is slot 10. The range test must
// come first, as it guards the array access.
int32_t Window_CursorSlot(int32_t constant) { return constant <= 0 && constant >= -22 ? kCursorSlots[-constant] : -1; }
int32_t Window_GetCursor() { return g_w.cursor; }

void Window_SetCursor(int32_t constant)
{
    // Stored before the checks, so Window_GetCursor returns even a constant that has no slot; the
    // pointer on screen then stays as it was.
    g_w.cursor = constant;
    const int32_t slot = Window_CursorSlot(constant);
    if (slot < 0 || !ShowCursorOption() || !g_w.window) return;
    g_w.window->SetCursor(static_cast<SystemCursor>(slot));
}

bool Window_GetFullscreen() { return Display_State().fullscreen; }

void Window_SetFullscreen(bool on)
{
    DisplayState& d = Display_State();
    if (d.fullscreen == on) return;
    // Entering full screen saves the present swap size as the size to come back to; leaving it
    // must not overwrite that.
    if (!d.fullscreen) {
        d.windowedWidth = d.swapWidth;
        d.windowedHeight = d.swapHeight;
    }
    d.fullscreen = on;
    // This replaces a longer countdown left by a resize, so the switch does not wait for it.
    d.countdown = 1;
}

// The size the window system last gave (read at each display change and
// each resize event), else the size asked for.
int32_t Window_GetWidth()
{
    const DisplayState& d = Display_State();
    return d.clientWidth > 0 ? d.clientWidth : d.windowWidth;
}

int32_t Window_GetHeight()
{
    const DisplayState& d = Display_State();
    return d.clientHeight > 0 ? d.clientHeight : d.windowHeight;
}

int32_t Window_GetX()
{
    int32_t x = 0, y = 0;
    if (g_w.window) g_w.window->GetPosition(&x, &y);
    return x;
}

int32_t Window_GetY()
{
    int32_t x = 0, y = 0;
    if (g_w.window) g_w.window->GetPosition(&x, &y);
    return y;
}

// SDL places the client area itself: no frame arithmetic is needed.
void Window_SetPosition(int32_t x, int32_t y)
{
    if (g_w.window) g_w.window->SetPosition(x, y);
}

void Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return;
    DisplayState& d = Display_State();
    // Stored before the returns below, so the size is kept as pending even in full screen or when
    // the window already has it.
    d.pendingWidth = width;
    d.pendingHeight = height;
    if (d.fullscreen || (Window_GetWidth() == width && Window_GetHeight() == height)) return;
    // A countdown of 1, as set by Window_SetFullscreen, is not lengthened, and one above 10 is not
    // shortened; other values become 10.
    if (d.countdown <= 10 && d.countdown != 1) d.countdown = 10;
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    Display_State().changedByUser = true;
}

// The pointer is valid until the next Window_SetCaption or Window_Destroy.
const char* Window_GetCaption() { return g_w.caption ? g_w.caption : ""; }

void Window_SetCaption(const char* text)
{
    // Copied before the old caption is freed, because text may be the pointer Window_GetCaption
    // returned.
    char* copy = Mem_CopyText(text ? text : "");
    if (g_w.caption) MEM_FREE(g_w.caption);
    g_w.caption = copy;
    if (g_w.window) g_w.window->SetCaption(copy);
}

uint32_t Window_GetColour() { return g_w.colour & 0xFFFFFFu; }
void Window_SetColour(uint32_t colour) { g_w.colour = 0xFF000000u | (colour & 0xFFFFFFu); }

void Window_SetMinWidth(int32_t width)
{
    g_w.minWidth = width;
    ApplySizeLimits();
}
void Window_SetMinHeight(int32_t height)
{
    g_w.minHeight = height;
    ApplySizeLimits();
}
void Window_SetMaxWidth(int32_t width)
{
    g_w.maxWidth = width;
    ApplySizeLimits();
}
void Window_SetMaxHeight(int32_t height)
{
    g_w.maxHeight = height;
    ApplySizeLimits();
}

int32_t Window_GetMouseX() { return g_w.input.mouseX ? g_w.input.mouseX() : 0; }
int32_t Window_GetMouseY() { return g_w.input.mouseY ? g_w.input.mouseY() : 0; }

void Window_SetMouse(int32_t x, int32_t y)
{
    // Without focus the pointer is left alone, as it is in use elsewhere.
    if (g_w.window && g_w.focus) g_w.window->WarpMouse(x, y);
}

int32_t Window_GetBaseWidth() { return Display_State().baseWidth; }
int32_t Window_GetBaseHeight() { return Display_State().baseHeight; }

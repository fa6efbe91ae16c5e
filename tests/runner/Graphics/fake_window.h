// A window without a window system: it keeps what it is told and answers a
// display of a chosen size and colour depth. keepsSize: a full screen leaves
// it at its size (no window manager, or one that refuses the size).
#pragma once

#include <string>

#include "Window/Platform_Window.h"

// The setters write to public fields, so a test can read back what the window was told or change
// its state directly.
struct FakeWindow final : PlatformWindow {
    // Read at each call, so a test may change the display at any time.
    DisplayInfo display;
    bool open = false;
    bool fullscreen = false;
    bool shown = false;
    bool resizable = false, borderless = false;
    bool keepsSize = false;
    int32_t width = 0, height = 0, x = 0, y = 0;
    int32_t minW = 0, minH = 0, maxW = 0, maxH = 0;
    std::string caption;
    SystemCursor cursor = SystemCursor::Arrow;
    bool captured = false;
    // Counts the calls only; the requested positions are dropped.
    int32_t warps = 0;

    // The usable area equals the whole desktop, as if no panel took up space.
    FakeWindow()
    {
        display.usableWidth = display.desktopWidth = 1920;
        display.usableHeight = display.desktopHeight = 1080;
        display.bitsPerPixel = 32;
        display.refreshRate = 60;
    }
    // Succeeds whatever is asked. A full-screen request keeps the size given here; only
    // SetFullscreen applies the desktop size.
    bool Open(const WindowOpenDesc& d) override
    {
        open = true;
        width = d.width;
        height = d.height;
        resizable = d.resizable;
        borderless = d.borderless;
        fullscreen = d.fullscreen;
        return true;
    }
    // Clears just the flag, so size, caption and the rest can still be inspected after closing.
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    void* NativeHandle() override { return nullptr; }
    const char* LastError() const override { return ""; }
    void SetCaption(const char* text) override { caption = text; }
    void GetClientSize(int32_t* w, int32_t* h) override { *w = width, *h = height; }
    // Same as the client size, so one window unit is one pixel.
    void GetDrawableSize(int32_t* w, int32_t* h) override { *w = width, *h = height; }
    void SetClientSize(int32_t w, int32_t h) override { width = w, height = h; }
    void GetPosition(int32_t* px, int32_t* py) override { *px = x, *py = y; }
    void SetPosition(int32_t px, int32_t py) override { x = px, y = py; }
    void GetBorders(int32_t* t, int32_t* l, int32_t* b, int32_t* r) override { *t = *l = *b = *r = 0; }
    // Limits are recorded but not enforced: SetClientSize takes a size outside them as it is.
    void SetSizeLimits(int32_t a, int32_t b, int32_t c, int32_t d) override { minW = a, minH = b, maxW = c, maxH = d; }
    void SetStyle(bool r, bool b) override { resizable = r, borderless = b; }
    bool SetFullscreen(bool on) override
    {
        fullscreen = on;
        // Leaving full screen does not bring the old size back: a 640x480 window switched on and
        // off stays at 1920x1080.
        if (on && !keepsSize) width = display.desktopWidth, height = display.desktopHeight;
        return true;
    }
    // Mode changes are refused, so callers take their failure path.
    bool SetDisplayMode(int32_t, int32_t, int32_t, bool) override { return false; }
    void Show() override { shown = true; }
    void Minimise() override {}
    void Restore() override {}
    void Raise() override {}
    // True even while the window is closed.
    bool HasFocus() const override { return true; }
    void SetCursor(SystemCursor c) override { cursor = c; }
    void WarpMouse(int32_t, int32_t) override { ++warps; }
    void GetDesktopMouse(int32_t* px, int32_t* py) override { *px = *py = 0; }
    void WarpDesktopMouse(int32_t, int32_t) override {}
    void CaptureMouse(bool on) override { captured = on; }
    void SetIcon(const uint8_t*, int32_t, int32_t) override {}
    bool GetDisplayInfo(DisplayInfo* info) override
    {
        *info = display;
        return true;
    }
};

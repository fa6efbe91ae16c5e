// The display layer: the GPU device on the main window, the swap chain, the
// off-screen back buffer every frame is drawn into, the frame bracket, the
// present, the deferred display changes and the display built-ins.
//
// Life: not started -> started (GR_D3D_Init made the device) -> frames
// (Start_Frame ... End_Frame) -> shut down (GR_Shutdown). Every frame draws
// into the off-screen back buffer; at the end of the frame one full-window
// quad copies it onto the window's framebuffer and the frame is presented.
//
// Display changes are never made inside the window's event handling: the
// window (Graphics_Window.h) and the window built-ins record a pending size
// or a full-screen request and set the display countdown; before each frame
// Display_BeforeFrame applies the pending size while the countdown is above
// 1 and resets the display when it reaches 1 (no present in that frame).
// Every frame is drawn at the size the window system gave the window, read
// after each change and at each resize event: a full screen that no window
// manager carries out (or one that refuses the size) leaves the window as
// it was, and the picture is drawn whole in it.
//
// The device comes from the installed back end: by default OpenGL on the
// main window, or, for an unattended run with no display, the recording
// device that draws nothing. Tests install a recording device of their own.
//
// Main thread only.
#pragma once

#include <cstdint>

class GpuDevice;
class PlatformWindow;

// Header information flags read here and by the window.
enum : uint32_t {
    DISPLAY_FLAG_FULLSCREEN = 0x1,
    DISPLAY_FLAG_VSYNC = 0x2,
    DISPLAY_FLAG_INTERPOLATE = 0x8,
    DISPLAY_FLAG_KEEP_ASPECT = 0x10,
    DISPLAY_FLAG_SHOW_CURSOR = 0x20,
    DISPLAY_FLAG_SIZEABLE = 0x40,
    DISPLAY_FLAG_BORDERLESS = 0x4000,
};

// The display state the window and the display layer share.
struct DisplayState {
    uint32_t windowFlags = 0;
    int32_t swapWidth = 0, swapHeight = 0;        // the size last given to the swap chain
    int32_t drawableWidth = 0, drawableHeight = 0;  // its size in pixels (HiDPI: larger)
    int32_t windowWidth = 0, windowHeight = 0;    // the client size the runner wants
    int32_t clientWidth = 0, clientHeight = 0;    // the client size the window system last gave
    int32_t displayWidth = 0, displayHeight = 0;  // the desktop
    bool fullscreen = false;                      // requested
    int32_t windowedWidth = -1, windowedHeight = -1;
    int32_t pendingWidth = -1, pendingHeight = -1;
    int32_t baseWidth = 0, baseHeight = 0;
    bool vsync = false;
    bool interpolate = false;
    bool keepAspect = false;
    int32_t antiAlias = 0;
    uint32_t antiAliasMask = 0;                   // bits 2, 4, 8, 16
    int32_t countdown = 0;
    bool resizingSwapChain = false;
    bool changedByUser = false;
    bool sceneOpen = false;
    int32_t frameCount = 0;
    bool frameParity = false;
    bool deviceReady = false;
    bool windowShown = false;
    int64_t presentTime = 0;                      // microseconds the last present took
};
DisplayState& Display_State();

// How the device is made and given back.
struct DisplayBackend {
    GpuDevice* (*create)(PlatformWindow* window, const char** error) = nullptr;
    void (*destroy)(GpuDevice* device) = nullptr;
};
// Null members: the default back end.
void GR_SetDisplayBackend(const DisplayBackend& backend);

// What the display calls in modules above it (surfaces, shaders, the debug
// overlay, the texture table); null members do nothing.
struct DisplayHooks {
    void (*textureTableClear)() = nullptr;
    void (*whiteEntry)() = nullptr;          // the 1x1 white texture-table entry
    void (*whiteEntryFree)() = nullptr;
    void (*freeSurfaces)() = nullptr;        // every surface's texture
    void (*freeAllSurfaces)() = nullptr;     // every surface (game end)
    void (*shadersCreate)() = nullptr;       // native objects of the loaded shaders
    void (*shadersRelease)() = nullptr;
    void (*vertexBuffersRelease)() = nullptr;
    void (*overlayInit)() = nullptr;
    void (*overlayFrameStart)() = nullptr;
    void (*overlayDraw)() = nullptr;
    void (*fpsReport)() = nullptr;
    // The render-target stack: the back buffer as target 0 of a new scene,
    // and the level pushed and popped around the copy onto the window. Null:
    // the display binds the targets itself.
    void (*bindBackBuffer)() = nullptr;
    void (*pushTargets)() = nullptr;
    void (*popTargets)() = nullptr;
};
void GR_SetDisplayHooks(const DisplayHooks& hooks);

// ---- start-up and shutdown ----------------------------------------------------------

// Start-up of the back end with the game's window size and the header's
// information flags; false when the display cannot be used.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_Start(int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_CreateDevice();
void GR_D3D_ResizeSwapChain(int32_t width, int32_t height, uint32_t flags);
// Releases everything made on the device and makes it again (callable by
// tests; OpenGL reports no device loss of its own).
void GR_D3D_RecreateDevice();
void GR_D3D_Present();
void GR_D3D_Close();
// Game end: surfaces, user vertex buffers, then the device and the back end.
void GR_Shutdown();

// ---- frames ---------------------------------------------------------------------------

bool Start_Frame();
bool End_Frame(bool present);
void GR_BeginScene();
void GR_EndScene();
void GR_PresentFrame();
void GR_BlitBackBuffer();
void GR_ShowWindowOnce();
// The main loop's step before Start_Frame: the display countdown.
void Display_BeforeFrame();

// ---- display changes --------------------------------------------------------------------

void GR_ApplyPendingWindowSize();
bool GR_ResetDisplay();
void GR_ResizeWindow();
// Clears colour, depth and stencil of the bound targets (0, 1.0, 0).
void GR_ClearAll();

int32_t GR_GetBackBufferWidth();
int32_t GR_GetBackBufferHeight();
int32_t Display_GetWidth();
int32_t Display_GetHeight();

// ---- display built-ins ------------------------------------------------------------------

int32_t Display_GetColourDepth();  // -1 when unknown
int32_t Display_GetFrequency();
int32_t Display_GetMouseX();
int32_t Display_GetMouseY();
void Display_SetMouse(int32_t x, int32_t y);
bool Display_ChangeSettings(int32_t width, int32_t height, int32_t frequency, int32_t bits);
bool Display_SetColourDepth(int32_t bits);
bool Display_SetFrequency(int32_t hz);
bool Display_SetSize(int32_t width, int32_t height);
bool Display_TestAll(int32_t width, int32_t height, int32_t frequency, int32_t bits);
void Display_SetAntiAlias(int32_t level);
int32_t Display_GetAntiAlias();
void Display_SetVSync(bool on);
inline bool GR_ShadersSupported() { return true; }
inline void Display_InitHook() {}
inline void GR_BeforeDialog() {}

/*
 * Runs the life of the GPU device and the frames drawn with it. Start-up makes the device, then
 * sizes the swap chain, then builds the objects that live on it; a lost device goes through the
 * same steps again with the recorded size and flags. A frame is drawn into an off-screen back
 * buffer between Start_Frame and End_Frame, then copied to the window and presented. Display
 * changes wait in the shared display state as a pending size and a countdown, which
 * Display_BeforeFrame works off between frames.
 */
#include "Graphics/Graphics_Display.h"

#include <chrono>

#include "Asset/Asset_Game.h"
#include "Code/Code_Console.h"
#include "GPU/OpenGL/GPU_OpenGL.h"
#include "GPU/Recording/GPU_Recording.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"
#include "Window/Platform_Quit.h"
#include "Window/Platform_Window.h"

namespace {

DisplayState g_d;
DisplayBackend g_backend;
DisplayHooks g_hooks;
GpuDevice* g_owned = nullptr;  // the device this module made

void Run(void (*hook)())
{
    if (hook) hook();
}

// An open window gets an OpenGL device. Without one, an unattended run gets a recording device, so
// the drawing code still has something to call; any other run gets null and an error text.
GpuDevice* DefaultCreate(PlatformWindow* window, const char** error)
{
    if (window && window->IsOpen()) return GPU_CreateOpenGL(window, error);
    if (Window_Unattended()) return new RecordingDevice(false);
    if (error) *error = "no window";
    return nullptr;
}

void DefaultDestroy(GpuDevice* device) { delete device; }

// Binds the off-screen back buffer (colour and depth) as the only target.
void BindBackBuffer()
{
    GpuDevice* device = GR_Device();
    CTexture* bb = Texture_BackBuffer();
    if (!device || !bb) return;
    Texture_Prepare(bb);
    if (!bb->gpu) return;
    // With a multisampled texture present, drawing goes to that one instead of the plain texture.
    const GpuTexture colour = bb->gpu->multisampled != GpuTexture::None ? bb->gpu->multisampled : bb->gpu->texture;
    device->SetRenderTargets(&colour, 1, bb->gpu->depth);
    Texture_MarkDrawn(bb);
}

// Must run while the old device is still installed, as GR_D3D_RecreateDevice does: what is
// released here was made on it.
void ReleaseDeviceObjects()
{
    Run(g_hooks.freeSurfaces);
    Texture_FreeWhiteAndBackBuffer();
    VertexBuilder_Release();
    Run(g_hooks.shadersRelease);
    Texture_FlushAll();
    StateManager_Get().ReleaseAll();
    g_d.deviceReady = false;
}

void DestroyDevice()
{
    GpuDevice* device = GR_Device();
    GR_SetDevice(nullptr);
    // The device is uninstalled before it is destroyed, so GR_Device() does not hand out a dying
    // pointer. One that was installed from elsewhere is only forgotten, since its owner keeps it.
    if (device && device == g_owned) (g_backend.destroy ? g_backend.destroy : DefaultDestroy)(device);
    g_owned = nullptr;
}

// The size a full screen is drawn at: the window's, as the window system
// gave it (the display's with a window manager that carries the full
// screen out; without one, or one that refuses it, what the window kept),
// else the display's (no window).
void FullscreenSize(int32_t* width, int32_t* height)
{
    PlatformWindow* window = Window_Platform();
    int32_t w = 0, h = 0;
    if (window && window->IsOpen()) window->GetClientSize(&w, &h);
    // The values passed in are the last resort, used for an axis whose display size is not known
    // either.
    if (w <= 0 || h <= 0) {
        w = Display_GetWidth() > 0 ? Display_GetWidth() : *width;
        h = Display_GetHeight() > 0 ? Display_GetHeight() : *height;
    }
    *width = w;
    *height = h;
}

void CreateDeviceObjects()
{
    // The size comes first because the back buffer is created at it. All state is marked dirty at
    // the end, since a new device has received none of it yet.
    Texture_SetBackBufferSize(g_d.windowWidth, g_d.windowHeight);
    Texture_CreateWhiteAndBackBuffer();
    VertexBuilder_Init();
    Run(g_hooks.shadersCreate);
    StateManager_Get().MarkDirty(CStateManager::kDirtyAll);
    g_d.deviceReady = true;
}

}  // namespace

DisplayState& Display_State() { return g_d; }
void GR_SetDisplayBackend(const DisplayBackend& backend) { g_backend = backend; }
void GR_SetDisplayHooks(const DisplayHooks& hooks) { g_hooks = hooks; }

// ---- start-up ----------------------------------------------------------------------------

bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags)
{
    // Recorded before the start because CreateDeviceObjects takes the back buffer's size from
    // here; a full-screen start overwrites both.
    g_d.windowWidth = width;
    g_d.windowHeight = height;
    GR_SetScreenSize(width, height);
    PlatformWindow* window = Window_Platform();
    // A missing window is fatal only when the run is attended and no backend of its own was set to
    // make the device.
    if (!(window && window->IsOpen()) && !Window_Unattended() && !g_backend.create) {
        RunnerGame_Message("Failed to create mainwindow");
        return false;
    }
    // Display_GetColourDepth gives -1 when an attended run has no display information, which ends
    // here too.
    const int32_t depth = Display_GetColourDepth();
    if (depth != 16 && depth != 32) {
        RunnerGame_Message("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change "
                           "this in your display properties and run again.");
        return false;
    }
    // A failed start does not return at once: the matrices, state defaults and hooks below are
    // still set up, and the failure is passed on at the end.
    const bool started = GR_D3D_Start(width, height, flags);
    GR_Matrix_Reset();
    Run(g_hooks.textureTableClear);
    GPUState_InitDefaults();
    GPUState_Reapply();
    GR_ClearAll();
    if (GR_Device()) {
        VertexBuilder_Flush();
        GR_SetViewport(0, 0, g_d.swapWidth, g_d.swapHeight);
    }
    GR_SetViewProjection(0, 0, static_cast<float>(g_d.swapWidth), static_cast<float>(g_d.swapHeight), 0);
    Run(g_hooks.overlayInit);
    Run(g_hooks.whiteEntry);
    return started;
}

bool GR_D3D_Start(int32_t width, int32_t height, uint32_t flags)
{
    g_d.fullscreen = (flags & DISPLAY_FLAG_FULLSCREEN) != 0;
    // The requested size is put by as the windowed size, which GR_ResizeWindow returns to when
    // full screen is left. The size drawn at then comes from the window or the display.
    if (g_d.fullscreen) {
        g_d.windowedWidth = width;
        g_d.windowedHeight = height;
        FullscreenSize(&width, &height);
        g_d.swapWidth = g_d.windowWidth = width;
        g_d.swapHeight = g_d.windowHeight = height;
    }
    g_d.antiAlias = 0;
    Texture_SetAntiAliasLevel(0);
    g_d.vsync = (flags & DISPLAY_FLAG_VSYNC) != 0;
    // The device has to exist before the next two steps: without one GR_D3D_ResizeSwapChain only
    // records its arguments.
    if (!GR_D3D_CreateDevice()) return false;
    GR_D3D_ResizeSwapChain(width, height, flags);
    CreateDeviceObjects();
    g_d.interpolate = (flags & DISPLAY_FLAG_INTERPOLATE) != 0;
    GPUState_SetStartupInterpolation(g_d.interpolate);
    g_d.keepAspect = (flags & DISPLAY_FLAG_KEEP_ASPECT) != 0;
    // Colour and depth targets share the sample counts GL offers.
    g_d.antiAliasMask = 0;
    // Each supported count is its own bit: with maxSamples 8, the counts 2, 4 and 8 give the mask
    // 14; with 1 the mask stays 0. Display_SetAntiAlias tests levels against it.
    for (int32_t n = 2; n <= 16; n *= 2)
        if (GR_Device()->Info().maxSamples >= n) g_d.antiAliasMask |= static_cast<uint32_t>(n);
    return true;
}

bool GR_D3D_CreateDevice()
{
    const char* error = nullptr;
    GpuDevice* device = (g_backend.create ? g_backend.create : DefaultCreate)(Window_Platform(), &error);
    if (!device) {
        Console_Debug()->Output("Graphics device unavailable: %s\n", error ? error : "");
        GR_D3D_ReportHResult(kGpuCallFailed, "", __FILE__, __LINE__);
        return false;
    }
    // Remembered apart from GR_SetDevice, which takes no ownership, so that DestroyDevice knows
    // this one is to be destroyed.
    g_owned = device;
    GR_SetDevice(device);
    Console_Debug()->Output(device->Info().software ? "DirectX11: Using warp device\n"
                                                    : "DirectX11: Using hardware device\n");
    Console_Debug()->Output("%s %s\n", device->Info().vendor, device->Info().renderer);
    return true;
}

void GR_D3D_ResizeSwapChain(int32_t width, int32_t height, uint32_t flags)
{
    // Size and flags are stored even without a device, because GR_D3D_RecreateDevice and
    // GR_ResizeWindow pass them in again later.
    g_d.windowFlags = flags;
    g_d.swapWidth = width;
    g_d.swapHeight = height;
    GpuDevice* device = GR_Device();
    if (!device) return;
    g_d.resizingSwapChain = true;
    PlatformWindow* window = Window_Platform();
    DisplayInfo info;
    if (window && window->IsOpen() && window->GetDisplayInfo(&info)) {
        g_d.displayWidth = info.desktopWidth;
        g_d.displayHeight = info.desktopHeight;
    }
    int32_t dw = width, dh = height;
    if (window && window->IsOpen()) {
        window->GetDrawableSize(&dw, &dh);
        window->GetClientSize(&g_d.clientWidth, &g_d.clientHeight);
    }
    // A window that reports no drawable area, or no open window, leaves the requested size in use.
    if (dw <= 0 || dh <= 0) {
        dw = width;
        dh = height;
    }
    g_d.drawableWidth = dw;
    g_d.drawableHeight = dh;
    device->ResizeSwapChain(dw, dh);
    g_d.resizingSwapChain = false;
    // No targets means the window itself, so it is the window's surface that is cleared to opaque
    // black here, not the off-screen back buffer.
    device->SetRenderTargets(nullptr, 0, GpuTexture::None);
    GR_ApplyViewport(0, 0, dw, dh);
    const float black[4] = {0, 0, 0, 1};
    device->ClearColour(black);
    // The pending size counts as served; a caller that still needs it must read it before this
    // call.
    g_d.pendingWidth = g_d.pendingHeight = -1;
}

void GR_D3D_Present()
{
    GpuDevice* device = GR_Device();
    // At a countdown of 1 the next Display_BeforeFrame resets the display, so the frame drawn just
    // before that is not shown.
    if (!device || g_d.countdown == 1) return;
    switch (device->Present(g_d.vsync ? 1 : 0)) {
    case GpuPresentResult::Ok: break;
    case GpuPresentResult::DeviceLost: GR_D3D_RecreateDevice(); break;
    case GpuPresentResult::Failed: GR_D3D_ReportHResult(kGpuCallFailed, "", __FILE__, __LINE__); break;
    }
}

void GR_D3D_RecreateDevice()
{
    // Objects go before their device. If no new device can be made, GR_Device() stays null and the
    // frame functions return early.
    if (GR_Device()) ReleaseDeviceObjects();
    DestroyDevice();
    if (!GR_D3D_CreateDevice()) return;
    GR_D3D_ResizeSwapChain(g_d.swapWidth, g_d.swapHeight, g_d.windowFlags);
    CreateDeviceObjects();
    // Lets the next GR_BeginScene open a scene and bind the new back buffer; left true, it would
    // return at once.
    g_d.sceneOpen = false;
}

void GR_D3D_Close()
{
    Texture_FreeWhiteAndBackBuffer();
    VertexBuilder_Release();
    StateManager_Get().ReleaseAll();
    Run(g_hooks.fpsReport);
}

void GR_Shutdown()
{
    // The hooks that free surfaces and vertex buffers run while the device still exists; it is
    // destroyed only after the textures and shaders are gone.
    Run(g_hooks.whiteEntryFree);
    Run(g_hooks.freeAllSurfaces);
    Run(g_hooks.vertexBuffersRelease);
    GR_D3D_Close();
    // The next run of the restart loop makes its own window and device.
    Texture_FreeAll();
    Run(g_hooks.shadersRelease);
    DestroyDevice();
    // Clearing the whole state also forgets windowShown, so the next run shows its own window.
    g_d = DisplayState{};
}

// ---- frames -------------------------------------------------------------------------------

bool Start_Frame()
{
    if (!GR_Device()) return false;
    GR_BeginScene();
    return true;
}

void GR_BeginScene()
{
    // A second call within an open scene does nothing, so the frame count and parity move once per
    // scene.
    if (g_d.sceneOpen || !GR_Device()) return;
    ++g_d.frameCount;
    Texture_ResetStages();
    if (g_hooks.bindBackBuffer) g_hooks.bindBackBuffer();
    else BindBackBuffer();
    g_d.frameParity = !g_d.frameParity;
    g_d.sceneOpen = true;
    Run(g_hooks.overlayFrameStart);
}

bool End_Frame(bool present)
{
    if (!GR_Device()) return false;
    GR_EndScene();
    if (present) {
        // The time, in microseconds, covers the copy to the window as well as the present. With
        // present false the previous figure stays.
        const auto start = std::chrono::steady_clock::now();
        GR_PresentFrame();
        g_d.presentTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    }
    return true;
}

void GR_EndScene()
{
    if (!g_d.sceneOpen) return;
    // The overlay draws while the scene is still open, so its vertices go out with the flush
    // below.
    Run(g_hooks.overlayDraw);
    if (GR_Device()) {
        VertexBuilder_Flush();
        VertexBuilder_ResetBatch();
        g_d.sceneOpen = false;
    }
}

void GR_PresentFrame()
{
    GR_ShowWindowOnce();
    GR_BlitBackBuffer();
    GR_D3D_Present();
}

void GR_ShowWindowOnce()
{
    if (g_d.windowShown) return;
    // Set before the window is looked at, so a run without a window does not try again each frame.
    g_d.windowShown = true;
    PlatformWindow* window = Window_Platform();
    if (!window || !window->IsOpen()) return;
    window->Show();
    // Messages are pumped straight after Show so that the window system's events for it are
    // handled before the first copy: ten passes, or one for a borderless window.
    const int passes = (g_d.windowFlags & DISPLAY_FLAG_BORDERLESS) ? 1 : 10;
    for (int i = 0; i < passes; ++i)
        // The quit message belongs to the main loop: handed back, not lost.
        if (!Platform_PumpMessages()) Platform_PostQuit();
}

void GR_BlitBackBuffer()
{
    GpuDevice* device = GR_Device();
    CTexture* bb = Texture_BackBuffer();
    if (!device || !bb) return;
    // Vertices still queued belong to the finished frame and must reach the back buffer before it
    // is copied.
    VertexBuilder_Flush();
    // A frame of the window's size is copied as it is (the quad below would
    // give the same pixels); one of another size, while the window is being
    // resized, is drawn scaled onto it.
    if (bb->gpu && device->CopyToWindow(bb->gpu->texture)) return;
    if (g_hooks.pushTargets) g_hooks.pushTargets();
    device->SetRenderTargets(nullptr, 0, GpuTexture::None);
    Matrix44 saved[3], identity;
    // With all three matrices at identity, the quad's corners from -1 to 1 cover the whole
    // viewport directly.
    identity.SetIdentity();
    for (int32_t slot = 0; slot < 3; ++slot) {
        GR_Matrix_Get(slot, saved[slot]);
        GR_Matrix_Set(slot, identity);
    }
    CStateManager& states = StateManager_Get();
    // Blending goes off before SaveState and is switched on by hand after RestoreState, so it is
    // on after this path whatever it was before.
    states.EditShadow().blendEnable = false;
    states.SaveState();
    CStateManager::Shadow& s = states.EditShadow();
    s.colourWriteMask = 15;
    s.alphaTestEnable = false;
    s.cullMode = 0;
    s.depthEnable = false;
    // The fields were written straight into the shadow, so the groups they belong to are marked
    // here for the change to reach the device.
    states.MarkDirty(CStateManager::kDirtyBlend | CStateManager::kDirtyDepthStencil |
                     CStateManager::kDirtyRasterizer | CStateManager::kDirtyPixelConstants);
    GR_SetViewport(0, 0, g_d.drawableWidth, g_d.drawableHeight);
    if (auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLESTRIP, bb, kVertexFormatPCT, 4))) {
        // Each row is x, y, u, v. The top edge (y = 1) takes v = 0, so the image's first row lands
        // at the top of the window.
        const float corners[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
        for (int i = 0; i < 4; ++i) v[i] = VertexPCT{corners[i][2], corners[i][3], 0xFFFFFFFFu, corners[i][0], corners[i][1], 0.0f};
    }
    // The quad must be drawn before the matrices and states come back, or it would be drawn with
    // the restored ones.
    VertexBuilder_Flush();
    for (int32_t slot = 0; slot < 3; ++slot) GR_Matrix_Set(slot, saved[slot]);
    states.RestoreState();
    states.EditShadow().blendEnable = true;
    GR_SetViewport(0, 0, g_d.drawableWidth, g_d.drawableHeight);
    // The window is still the target here; the back buffer is bound again so that later drawing
    // does not go to the window.
    if (g_hooks.popTargets) g_hooks.popTargets();
    else BindBackBuffer();
}

void Display_BeforeFrame()
{
    // A countdown of 3 applies the pending size on two calls (3 to 2, 2 to 1), and the third call
    // resets the display and leaves 0. At 0 nothing happens.
    if (g_d.countdown > 1) {
        GR_ApplyPendingWindowSize();
        --g_d.countdown;
    } else if (g_d.countdown == 1) {
        GR_ResetDisplay();
        g_d.countdown = 0;
    }
}

// ---- display changes ------------------------------------------------------------------------

void GR_ClearAll()
{
    GpuDevice* device = GR_Device();
    if (!device) return;
    // Alpha 0 here, unlike the opaque black the window is cleared to. Depth goes to 1.0, the far
    // end, and stencil to 0.
    const float black[4] = {0, 0, 0, 0};
    device->ClearColour(black);
    device->ClearDepthStencil(true, 1.0f, true, 0);
}

void GR_ApplyPendingWindowSize()
{
    PlatformWindow* window = Window_Platform();
    // A size of -1 on either axis means that nothing is pending, and a full-screen window is never
    // resized from here.
    if (g_d.fullscreen || g_d.pendingWidth == -1 || g_d.pendingHeight == -1 || !window || !window->IsOpen()) return;
    window->SetClientSize(g_d.pendingWidth, g_d.pendingHeight);
    GR_ResizeScreen(g_d.pendingWidth, g_d.pendingHeight);
}

bool GR_ResetDisplay()
{
    // The surfaces are freed first, before the swap chain and back buffer change size.
    Run(g_hooks.freeSurfaces);
    GR_ResizeWindow();
    GR_ClearAll();
    GPUState_Reapply();
    return true;
}

void GR_ResizeWindow()
{
    PlatformWindow* window = Window_Platform();
    const bool open = window && window->IsOpen();
    if (g_d.fullscreen) {
        // The window is switched before FullscreenSize reads it, so that the size it has in full
        // screen is the one used.
        if (open) window->SetFullscreen(true);
        int32_t w = g_d.windowWidth, h = g_d.windowHeight;
        FullscreenSize(&w, &h);
        g_d.windowWidth = g_d.swapWidth = w;
        g_d.windowHeight = g_d.swapHeight = h;
    } else {
        // A windowed size other than -1 was left by a full-screen start. It becomes the pending
        // size unless one is already waiting: with 640 x 480 put by and nothing pending, the
        // window returns to 640 x 480. It is then cleared, so this happens once.
        if (g_d.windowedWidth != -1) {
            if (g_d.pendingWidth == -1) {
                g_d.pendingWidth = g_d.windowedWidth;
                g_d.pendingHeight = g_d.windowedHeight;
            }
            g_d.windowedWidth = g_d.windowedHeight = -1;
            if (open) {
                window->SetFullscreen(false);
                Window_ApplyWindowedStyle();
            }
        }
        // With nothing asked for, the window goes back to the base size, the last pending size
        // that was applied.
        if (g_d.pendingWidth == -1) {
            g_d.windowWidth = g_d.baseWidth;
            g_d.windowHeight = g_d.baseHeight;
        }
    }
    // Worked out now, and the size copied below, because GR_D3D_ResizeSwapChain sets the pending
    // size back to -1.
    const bool pending = g_d.pendingWidth != -1 && g_d.pendingHeight != -1;
    if (pending) {
        g_d.baseWidth = g_d.pendingWidth;
        g_d.baseHeight = g_d.pendingHeight;
    }
    if (!g_d.fullscreen) {
        const int32_t w = pending ? g_d.pendingWidth : g_d.baseWidth;
        const int32_t h = pending ? g_d.pendingHeight : g_d.baseHeight;
        g_d.windowWidth = g_d.swapWidth = w;
        g_d.windowHeight = g_d.swapHeight = h;
        // The window is resized before the swap chain, which takes its drawable size from the
        // window.
        if (open) window->SetClientSize(w, h);
        GR_D3D_ResizeSwapChain(w, h, g_d.windowFlags);
        // A change marked as the user's leaves the window where it is; the mark holds for one
        // resize and is cleared below.
        if (!g_d.changedByUser) {
            Console_Debug()->Output("Resizing window...\n");
            Window_Center();
        }
    } else {
        if (!g_d.changedByUser) Console_Debug()->Output("Resizing fullscreen window...\n");
        GR_D3D_ResizeSwapChain(g_d.swapWidth, g_d.swapHeight, g_d.windowFlags);
    }
    g_d.changedByUser = false;
    // The new size must be in place before the back buffer is made again, since it is created at
    // that size.
    Texture_SetBackBufferSize(g_d.windowWidth, g_d.windowHeight);
    Texture_RecreateBackBuffer();
    GR_ResizeScreen(g_d.swapWidth, g_d.swapHeight);
    GR_ClearAll();
    // Needed here as well: without a device GR_D3D_ResizeSwapChain returns before it clears these.
    g_d.pendingWidth = g_d.pendingHeight = -1;
    GPUState_Reapply();
}

int32_t GR_GetBackBufferWidth() { return g_d.windowWidth; }
int32_t GR_GetBackBufferHeight() { return g_d.windowHeight; }

int32_t Display_GetWidth()
{
    DisplayInfo info;
    PlatformWindow* window = Window_Platform();
    // Each successful query refreshes the stored width, so the last known value is still returned
    // once the window is gone.
    if (window && window->GetDisplayInfo(&info)) g_d.displayWidth = info.desktopWidth;
    return g_d.displayWidth;
}

int32_t Display_GetHeight()
{
    DisplayInfo info;
    PlatformWindow* window = Window_Platform();
    if (window && window->GetDisplayInfo(&info)) g_d.displayHeight = info.desktopHeight;
    return g_d.displayHeight;
}

// ---- display built-ins ------------------------------------------------------------------------

int32_t Display_GetColourDepth()
{
    PlatformWindow* window = Window_Platform();
    DisplayInfo info;
    if (window && window->GetDisplayInfo(&info)) return info.bitsPerPixel;
    // Without a display nothing is shown: any depth serves.
    return Window_Unattended() ? 32 : -1;
}

int32_t Display_GetFrequency()
{
    PlatformWindow* window = Window_Platform();
    DisplayInfo info;
    return window && window->GetDisplayInfo(&info) ? info.refreshRate : -1;
}

int32_t Display_GetMouseX()
{
    int32_t x = 0, y = 0;
    // Without a window both coordinates stay 0.
    if (PlatformWindow* window = Window_Platform()) window->GetDesktopMouse(&x, &y);
    return x;
}

int32_t Display_GetMouseY()
{
    int32_t x = 0, y = 0;
    if (PlatformWindow* window = Window_Platform()) window->GetDesktopMouse(&x, &y);
    return y;
}

void Display_SetMouse(int32_t x, int32_t y)
{
    PlatformWindow* window = Window_Platform();
    // The pointer is moved only while the window has the focus, so a game in the background does
    // not pull it away from other programs.
    if (window && Window_HasFocus()) window->WarpDesktopMouse(x, y);
}

bool Display_TestAll(int32_t width, int32_t height, int32_t frequency, int32_t bits)
{
    PlatformWindow* window = Window_Platform();
    if (!window || !window->IsOpen()) return false;
    // The depth cannot be changed: a positive value must equal the present one, and 0 or less
    // means no wish.
    if (bits > 0 && bits != Display_GetColourDepth()) return false;
    if (width <= 0 || height <= 0) {
        width = Display_GetWidth();
        height = Display_GetHeight();
    }
    // The last argument asks for a test only; Display_ChangeSettings passes false to make the
    // change.
    return window->SetDisplayMode(width, height, frequency, true);
}

bool Display_ChangeSettings(int32_t width, int32_t height, int32_t frequency, int32_t bits)
{
    // The mode is tested first and applied only if that succeeds, which also proves that
    // Window_Platform() is not null below.
    if (!Display_TestAll(width, height, frequency, bits)) return false;
    if (width <= 0 || height <= 0) {
        width = Display_GetWidth();
        height = Display_GetHeight();
    }
    return Window_Platform()->SetDisplayMode(width, height, frequency, false);
}

// These three pass 0 for what they leave alone. Display_SetFrequency(60) on a 1920 x 1080 display
// has its 0 x 0 replaced by that size and asks for 1920 x 1080 at 60.
bool Display_SetColourDepth(int32_t bits) { return Display_ChangeSettings(0, 0, 0, bits); }
bool Display_SetFrequency(int32_t hz) { return Display_ChangeSettings(0, 0, hz, 0); }
bool Display_SetSize(int32_t width, int32_t height) { return Display_ChangeSettings(width, height, 0, 0); }

void Display_SetAntiAlias(int32_t level)
{
    // A level sharing no bit with the mask turns anti-aliasing off: with mask 14, level 4 is kept
    // and 16 becomes 0.
    g_d.antiAlias = level != 0 && (static_cast<uint32_t>(level) & g_d.antiAliasMask) ? level : 0;
    Texture_SetAntiAliasLevel(g_d.antiAlias);
}

int32_t Display_GetAntiAlias() { return g_d.antiAlias; }
// Takes effect at the next present, which reads the setting each time.
void Display_SetVSync(bool on) { g_d.vsync = on; }

// The display layer on a fake window and the recording device: start-up,
// the frame bracket with the copy onto the window, display changes through
// the countdown, a forced device re-creation, and the colour-depth check.
#include <gtest/gtest.h>

#include "Asset/Asset_Game.h"
#include "GPU/Recording/GPU_Recording.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"
#include "fake_window.h"

namespace {

RecordingDevice* g_device = nullptr;
std::string g_message;

struct Display : ::testing::Test {
    FakeWindow* fake = new FakeWindow;
    void SetUp() override
    {
        g_message.clear();
        Display_State() = DisplayState{};
        Window_SetPlatform(fake);
        DisplayBackend backend;
        backend.create = [](PlatformWindow*, const char**) -> GpuDevice* {
            g_device = new RecordingDevice;
            return g_device;
        };
        GR_SetDisplayBackend(backend);
        RunnerGameHooks hooks;
        hooks.message = [](const char* text) { g_message = text; };
        RunnerGame_SetHooks(hooks);
    }
    void TearDown() override
    {
        GR_Shutdown();
        Window_Destroy();
        GR_SetDisplayBackend(DisplayBackend{});
        RunnerGame_SetHooks(RunnerGameHooks{});
        g_device = nullptr;
    }
    bool Start()
    {
        return Window_Open(960, 480, 0xba, "Pyrel | Duskwright Games") && GR_D3D_Init(960, 480, 0xba);
    }
};

TEST_F(Display, AFrameIsDrawnOffScreenAndCopiedOntoTheWindow)
{
    ASSERT_TRUE(Start());
    const CTexture* bb = Texture_BackBuffer();
    ASSERT_NE(bb, nullptr);
    EXPECT_EQ(bb->width, 960);
    ASSERT_NE(bb->gpu, nullptr);
    EXPECT_NE(bb->gpu->depth, GpuTexture::None);
    g_device->ClearLog();
    ASSERT_TRUE(Start_Frame());
    const std::string target = "SetRenderTargets 1 " + std::to_string(static_cast<uint32_t>(bb->gpu->texture));
    EXPECT_EQ(g_device->Count(target.c_str()), 1);
    EXPECT_TRUE(Start_Frame());  // no second scene
    EXPECT_EQ(g_device->Count("SetRenderTargets"), 1);
    ASSERT_TRUE(End_Frame(true));
    // A frame of the window's size is copied pixel for pixel.
    const std::string copied = "CopyToWindow " + std::to_string(static_cast<uint32_t>(bb->gpu->texture));
    EXPECT_EQ(g_device->Count(copied.c_str()), 1);
    EXPECT_TRUE(g_device->Draws().empty());
    EXPECT_EQ(g_device->Count("Present 1"), 1);  // vsync from flag 0x2
    EXPECT_TRUE(fake->shown);

    g_device->ClearLog();
    Start_Frame();
    End_Frame(false);  // closes the scene, presents nothing
    EXPECT_EQ(g_device->Count("Present"), 0);
    EXPECT_EQ(g_device->Count("CopyToWindow"), 0);
    EXPECT_TRUE(g_device->Draws().empty());
}

TEST_F(Display, AFrameOfAnotherSizeIsDrawnScaledOntoTheWindow)
{
    ASSERT_TRUE(Start());
    const CTexture* bb = Texture_BackBuffer();
    ASSERT_TRUE(bb && bb->gpu);
    g_device->ResizeSwapChain(800, 400);  // the window changed, the frame not yet
    g_device->ClearLog();
    ASSERT_TRUE(Start_Frame());
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(g_device->Count("CopyToWindow"), 0);
    ASSERT_EQ(g_device->Draws().size(), 1u);
    const auto& copy = g_device->Draws()[0];
    EXPECT_EQ(copy.topology, GpuTopology::TriangleStrip);
    EXPECT_EQ(copy.count, 4u);
    EXPECT_EQ(copy.texture0, bb->gpu->texture);
    EXPECT_EQ(copy.target0, GpuTexture::None);  // the window
    EXPECT_FALSE(g_device->BlendDesc(copy.blend)->enable);
    EXPECT_EQ(g_device->Count("Present 1"), 1);
    // The frame's own target and states come back for the next frame.
    g_device->ClearLog();
    ASSERT_TRUE(Start_Frame());
    const std::string target = "SetRenderTargets 1 " + std::to_string(static_cast<uint32_t>(bb->gpu->texture));
    EXPECT_EQ(g_device->Count(target.c_str()), 1);
    End_Frame(false);
}

TEST_F(Display, AFullScreenToggleAppliesAtTheCountdown)
{
    ASSERT_TRUE(Start());
    Window_SetFullscreen(true);
    Start_Frame();
    End_Frame(true);
    EXPECT_EQ(g_device->Count("Present"), 0);  // a frame that ends before a reset is not shown
    g_device->ClearLog();
    Display_BeforeFrame();  // countdown 1: the display is reset now
    EXPECT_TRUE(fake->fullscreen);
    EXPECT_EQ(GR_GetBackBufferWidth(), 1920);
    EXPECT_EQ(Texture_BackBuffer()->width, 1920);
    Window_SetFullscreen(false);
    Display_BeforeFrame();
    EXPECT_FALSE(fake->fullscreen);
    EXPECT_EQ(fake->width, 960);  // the windowed size again
    EXPECT_EQ(GR_GetBackBufferWidth(), 960);
}

// The drawing follows the size the window system gives: a full screen that
// leaves the window as it was (no window manager) is drawn for the window,
// so the picture stays whole in it and the pointer maps onto it; a size the
// window system gives later, as an event, is followed; and windowed mode
// comes back at its size.
TEST_F(Display, AFullScreenIsDrawnForTheSizeTheWindowSystemGives)
{
    ASSERT_TRUE(Start());
    // The game's 960 x 480 picture, kept at its aspect (flag 0x10).
    const int32_t surfaceWidth = GR_ApplicationSurfaceWidth(), surfaceHeight = GR_ApplicationSurfaceHeight();
    GR_SetApplicationSurfaceSize(960, 480);
    fake->keepsSize = true;
    Window_SetFullscreen(true);
    Display_BeforeFrame();
    EXPECT_TRUE(fake->fullscreen);
    EXPECT_EQ(Texture_BackBuffer()->width, 960);
    EXPECT_EQ(Display_State().swapWidth, 960);
    EXPECT_EQ(Display_State().swapHeight, 480);
    EXPECT_EQ(Window_GetWidth(), 960);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    EXPECT_EQ(right - left, 960);
    EXPECT_EQ(bottom - top, 480);

    // The window manager makes it the display's size afterwards.
    fake->width = 1920;
    fake->height = 1080;
    WindowEvent resized{WindowEvent::Resized};
    resized.x = 1920;
    resized.y = 1080;
    Window_HandleEvent(resized);
    EXPECT_EQ(Display_State().countdown, 1);
    Display_BeforeFrame();
    EXPECT_EQ(Texture_BackBuffer()->width, 1920);
    EXPECT_EQ(Texture_BackBuffer()->height, 1080);
    EXPECT_EQ(Window_GetHeight(), 1080);
    // Its echo of that size changes nothing more.
    Window_HandleEvent(resized);
    EXPECT_EQ(Display_State().countdown, 0);
    // The game's 2:1 picture in a 16:9 screen: bars above and below.
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    EXPECT_EQ(right - left, 1920);
    EXPECT_EQ(top, 60);
    EXPECT_EQ(bottom, 1020);

    Window_SetFullscreen(false);
    Display_BeforeFrame();
    EXPECT_FALSE(fake->fullscreen);
    EXPECT_EQ(fake->width, 960);
    EXPECT_EQ(Texture_BackBuffer()->width, 960);
    EXPECT_EQ(Window_GetWidth(), 960);
    GR_SetApplicationSurfaceSize(surfaceWidth, surfaceHeight);
}

TEST_F(Display, APendingSizeIsAppliedWhileTheCountdownRuns)
{
    ASSERT_TRUE(Start());
    Window_SetSize(800, 400);
    ASSERT_EQ(Display_State().countdown, 10);
    for (int i = 0; i < 9; ++i) Display_BeforeFrame();
    EXPECT_EQ(fake->width, 800);
    int32_t w = 0, h = 0;
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 800);
    Display_BeforeFrame();
    EXPECT_EQ(Display_State().countdown, 0);
    EXPECT_EQ(Texture_BackBuffer()->width, 800);
    EXPECT_EQ(Display_State().pendingWidth, -1);
}

TEST_F(Display, ARecreatedDeviceRebuildsWhatIsUsed)
{
    ASSERT_TRUE(Start());
    CTexture* t = Texture_Create(4, 4, 0, TEXTURE_FORMAT_RGBA8);
    Texture_SetStage(0, t);
    const int32_t generation = GR_DeviceGeneration();
    GR_D3D_RecreateDevice();
    EXPECT_EQ(GR_DeviceGeneration(), generation + 1);
    EXPECT_NE(Texture_BackBuffer()->gpu, nullptr);
    EXPECT_EQ(t->gpu, nullptr);  // dropped, made again on its next use
    EXPECT_TRUE(Start_Frame());
    Texture_SetStage(0, t);
    ASSERT_NE(t->gpu, nullptr);
    EXPECT_EQ(t->gpu->generation, GR_DeviceGeneration());
    End_Frame(true);
    EXPECT_EQ(g_device->Count("CopyToWindow"), 1);  // onto the new swap chain
}

TEST_F(Display, OnlySixteenAndThirtyTwoBitDisplaysStart)
{
    fake->display.bitsPerPixel = 24;
    EXPECT_FALSE(Start());
    EXPECT_EQ(g_message.rfind("This program requires 16-bit (High Color) or 32-bit (Full Color) mode.", 0), 0u);
    fake->display.bitsPerPixel = 16;
    EXPECT_TRUE(Start());
}

}  // namespace

// A small window drawn through OpenGL (Xvfb and llvmpipe under test), the
// texture services and a page entry of four solid 8 x 8 quadrants (red,
// green on top; blue, white below) as texture 0; pixels read back from the
// window after the frame's copy onto it.
//
// Without a display the tests are skipped, except under CI=true.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Asset/Asset_Format.h"
#include "Camera/Camera_Main.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"

constexpr int32_t W = 128, H = 96;
constexpr float kQuarterTurn = 1.5707963f;

struct GLQuads : ::testing::Test {
    TPAG_ENTRY entry{};

    void SetUp() override
    {
        const char* why = "";
        if (!Platform_VideoInit("KQOrvantaKQ", &why)) {
            const char* ci = getenv("CI");
            if (ci && strcmp(ci, "true") == 0) FAIL() << "no display under CI: " << why;
            GTEST_SKIP() << "no display can be opened (" << why << "): OpenGL tests skipped";
        }
        Display_State() = DisplayState{};
        ASSERT_TRUE(Window_Open(W, H, 0, "gl quads"));
        GR_Texture_ClearTable();
        GR_InstallTextureServices();
        DrawState_Reset();
        BeforeDevice();
        ASSERT_TRUE(GR_D3D_Init(W, H, 0));
        ASSERT_TRUE(Start_Frame());
        GR_SetViewport(0, 0, W, H);
        GR_SetViewProjection(0, 0, W, H, 0);
        // 16 x 16: red, green on top; blue, white below (RGBA bytes).
        std::vector<uint32_t> pixels(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels[y * 16 + x] = y < 8 ? (x < 8 ? 0xFF0000FFu : 0xFF00FF00u) : (x < 8 ? 0xFFFF0000u : 0xFFFFFFFFu);
        const int32_t id = GR_Texture_AddFromPixels(16, 16, pixels.data(), pixels.size() * 4);
        ASSERT_GE(id, 0);
        entry = TPAG_ENTRY{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<uint16_t>(id)};
        const float black[4] = {0, 0, 0, 1};
        GR_Device()->ClearColour(black);
    }
    // What a test installs before the device is made.
    virtual void BeforeDevice() {}
    void TearDown() override
    {
        GR_Shutdown();
        GR_Texture_ClearTable();
        GR_SetQuadServices(QuadServices{});
        Window_Destroy();
        Camera_Clear();
    }
    static std::vector<uint8_t> Show()
    {
        GR_EndScene();
        GR_BlitBackBuffer();
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        EXPECT_TRUE(GR_Device()->ReadPixels(GpuTexture::None, 0, 0, W, H, pixels.data()));
        GR_D3D_Present();
        return pixels;
    }
    static void Expect(const std::vector<uint8_t>& p, int32_t x, int32_t y, int r, int g, int b)
    {
        const uint8_t* q = p.data() + (static_cast<size_t>(y) * W + x) * 4;
        EXPECT_NEAR(q[0], r, 3) << "red at " << x << "," << y;
        EXPECT_NEAR(q[1], g, 3) << "green at " << x << "," << y;
        EXPECT_NEAR(q[2], b, 3) << "blue at " << x << "," << y;
    }
    // Surfaces as the program has them: the render-target stack under the
    // display, and every surface freed by a display reset. Installed before
    // the device is made, removed after it is gone.
    static void InstallSurfaceTargets()
    {
        Texture_InstallTargetHooks();
        DisplayHooks hooks;
        hooks.textureTableClear = GR_Texture_ClearTable;
        hooks.bindBackBuffer = Texture_BindBackBufferTarget;
        hooks.pushTargets = [] { Texture_PushRenderTarget(); };
        hooks.popTargets = [] { Texture_PopRenderTarget(); };
        hooks.freeSurfaces = GR_Surface_FreeAll;
        hooks.freeAllSurfaces = GR_Surface_FreeAll;
        GR_SetDisplayHooks(hooks);
    }
    static void RemoveSurfaceTargets()
    {
        GR_SetDisplayHooks(DisplayHooks{});
        Texture_SetTargetHooks(TextureTargetHooks{});
        Texture_ResetTargetStack();
    }
};


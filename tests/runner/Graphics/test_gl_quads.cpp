// Textured quads through OpenGL (Xvfb and llvmpipe under test): a page
// entry of four solid quadrants placed by origin, scale, rotation and tint,
// checked at the centre of each quadrant of the rectangle it must cover and
// one step outside it; and a camera that maps a room point to its pixel.
//
// Without a display these tests are skipped, except under CI=true.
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
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"

namespace {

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
};

TEST_F(GLQuads, AScaledSpriteCoversItsRectangleFromItsOrigin)
{
    // Origin (8, 8) at (40, 30), scale 2: the rectangle 24..56 by 14..46.
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 8, 8, 40, 30, 2, 2, 0, 0xFFFFFF, 1));
    const std::vector<uint8_t> p = Show();
    Expect(p, 32, 22, 255, 0, 0);
    Expect(p, 48, 22, 0, 255, 0);
    Expect(p, 32, 38, 0, 0, 255);
    Expect(p, 48, 38, 255, 255, 255);
    Expect(p, 23, 30, 0, 0, 0);
    Expect(p, 56, 30, 0, 0, 0);
    Expect(p, 40, 13, 0, 0, 0);
    Expect(p, 40, 46, 0, 0, 0);
}

TEST_F(GLQuads, ARotatedTintedHalfTransparentSprite)
{
    // A quarter turn (counter-clockwise on screen) about (64, 48): the top
    // left quadrant goes to the bottom left. Tinted red: green turns black.
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 8, 8, 64, 48, 1, 1, kQuarterTurn, 0x0000FF, 1));
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 8, 8, 100, 20, 1, 1, 0, 0xFFFFFF, 0.5f));
    const std::vector<uint8_t> p = Show();
    Expect(p, 60, 52, 255, 0, 0);  // red, bottom left
    Expect(p, 60, 44, 0, 0, 0);    // green tinted red, top left
    Expect(p, 68, 52, 0, 0, 0);    // blue tinted red
    Expect(p, 68, 44, 255, 0, 0);  // white tinted red, top right
    Expect(p, 96, 16, 128, 0, 0);  // half of red over black
}

TEST_F(GLQuads, ACameraMapsARoomPointToItsPixel)
{
    CCamera* camera = Camera_Create();
    camera->viewWidth = W;
    camera->viewHeight = H;
    camera->BuildOrthoView(100 + W / 2, 200 + H / 2);
    camera->Apply();
    // Room (140, 230) is window (40, 30).
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 8, 8, 140, 230, 1, 1, 0, 0xFFFFFF, 1));
    const std::vector<uint8_t> p = Show();
    Expect(p, 36, 26, 255, 0, 0);
    Expect(p, 44, 34, 255, 255, 255);
    Expect(p, 31, 30, 0, 0, 0);
    Expect(p, 48, 30, 0, 0, 0);
}

}  // namespace

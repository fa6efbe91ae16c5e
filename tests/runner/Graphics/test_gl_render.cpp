// Drawing through OpenGL on a real window (Xvfb and llvmpipe under test):
// a cleared frame (clears ignore scissor and write masks), a textured quad
// where the view puts it, off-screen and multisampled targets read back top
// first, alpha blending, depth clipping, depth clears made before depth is
// tested, and batches of quads larger than the blocks a software rasteriser
// is handed. Colours are checked at computed pixels, with a small tolerance
// for the rasteriser.
//
// Without a display these tests are skipped, except under CI=true, where a
// missing display fails them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"

namespace {

constexpr int32_t W = 128, H = 96;

struct GLRender : ::testing::Test {
    void SetUp() override
    {
        const char* why = "";
        if (!Platform_VideoInit("KQOrvantaKQ", &why)) {
            const char* ci = getenv("CI");
            if (ci && strcmp(ci, "true") == 0) FAIL() << "no display under CI: " << why;
            GTEST_SKIP() << "no display can be opened (" << why << "): OpenGL tests skipped";
        }
        Display_State() = DisplayState{};
        ASSERT_TRUE(Window_Open(W, H, 0, "gl test"));
        ASSERT_TRUE(GR_D3D_Init(W, H, 0));
        ASSERT_TRUE(Start_Frame());
        GR_SetViewport(0, 0, W, H);
        GR_SetViewProjection(0, 0, W, H, 0);
    }
    void TearDown() override
    {
        GR_Shutdown();
        Window_Destroy();
    }
    static void Clear(uint8_t r, uint8_t g, uint8_t b)
    {
        const float c[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 1};
        GR_Device()->ClearColour(c);
    }
    // A rectangle in room (view) coordinates.
    static void Rect(float x0, float y0, float x1, float y1, uint32_t abgr, float z = 0)
    {
        auto* v = static_cast<VertexPC*>(VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPC, 6));
        const float c[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (int i = 0; i < 6; ++i) v[i] = VertexPC{c[i][0], c[i][1], z, abgr};
    }
    // Ends the scene and copies it onto the window; the window's pixels, top first.
    static std::vector<uint8_t> Show()
    {
        GR_EndScene();
        GR_BlitBackBuffer();
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        EXPECT_TRUE(GR_Device()->ReadPixels(GpuTexture::None, 0, 0, W, H, pixels.data()));
        GR_D3D_Present();
        return pixels;
    }
    static void ExpectColour(const std::vector<uint8_t>& p, int32_t x, int32_t y, int r, int g, int b, int width = W)
    {
        const uint8_t* q = p.data() + (static_cast<size_t>(y) * width + x) * 4;
        EXPECT_NEAR(q[0], r, 3) << "red at " << x << "," << y;
        EXPECT_NEAR(q[1], g, 3) << "green at " << x << "," << y;
        EXPECT_NEAR(q[2], b, 3) << "blue at " << x << "," << y;
    }
};

TEST_F(GLRender, AClearedFrameReachesTheWindow)
{
    Clear(10, 200, 30);
    const std::vector<uint8_t> p = Show();
    for (auto [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {W / 2, H / 2}})
        ExpectColour(p, x, y, 10, 200, 30);
}

TEST_F(GLRender, ClearsFillTheWholeTargetWhateverTheScissorAndWriteMask)
{
    GPUState_SetColourWriteEnable(false, false, false, false);
    GR_SetViewport(0, 0, 8, 8);  // the scissor follows the viewport
    Rect(0, 0, 8, 8, 0xFFFFFFFFu);
    VertexBuilder_Flush();       // the device holds the mask and the scissor now
    Clear(200, 10, 10);
    GPUState_SetColourWriteEnable(true, true, true, true);
    GR_SetViewport(0, 0, W, H);
    const std::vector<uint8_t> p = Show();
    for (auto [x, y] : {std::pair{2, 2}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {W / 2, H / 2}})
        ExpectColour(p, x, y, 200, 10, 10);
}

TEST_F(GLRender, ATwentyFourBitDisplayCountsAsThirtyTwoBits)
{
    // X servers (and Xvfb's "x24" screens) give 24-bit depths in 4-byte pixels.
    EXPECT_EQ(Display_GetColourDepth(), 32);
}

TEST_F(GLRender, ATexturedQuadLandsWhereTheViewPutsIt)
{
    // A 2 x 2 texture: red, green on top; blue, white below.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    CTexture* t = Texture_CreateFromPixels(texels, 2, 2, nullptr);
    Clear(0, 0, 0);
    // The top-right 32 x 32 corner of the view.
    auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLESTRIP, t, kVertexFormatPCT, 4));
    v[0] = VertexPCT{0, 0, 0xFFFFFFFFu, W - 32.0f, 0, 0};
    v[1] = VertexPCT{1, 0, 0xFFFFFFFFu, W, 0, 0};
    v[2] = VertexPCT{0, 1, 0xFFFFFFFFu, W - 32.0f, 32, 0};
    v[3] = VertexPCT{1, 1, 0xFFFFFFFFu, W, 32, 0};
    const std::vector<uint8_t> p = Show();
    ExpectColour(p, W - 24, 8, 255, 0, 0);     // top left of the quad: the first texel
    ExpectColour(p, W - 8, 8, 0, 255, 0);
    ExpectColour(p, W - 24, 24, 0, 0, 255);
    ExpectColour(p, W - 8, 24, 255, 255, 255);
    ExpectColour(p, W - 40, 8, 0, 0, 0);       // outside it
    ExpectColour(p, W - 8, 40, 0, 0, 0);
    ExpectColour(p, 8, H - 8, 0, 0, 0);
}

TEST_F(GLRender, AnOffScreenTargetReadsBackTopFirst)
{
    Clear(0, 0, 0);
    Rect(0, 0, W, 10, 0xFF00FFFFu);  // yellow along the top
    VertexBuilder_Flush();
    CTexture* bb = Texture_BackBuffer();
    std::vector<uint8_t> p(static_cast<size_t>(W) * H * 4);
    ASSERT_TRUE(GR_Device()->ReadPixels(bb->gpu->texture, 0, 0, W, H, p.data()));
    ExpectColour(p, 5, 0, 255, 255, 0);
    ExpectColour(p, 5, 9, 255, 255, 0);
    ExpectColour(p, 5, 10, 0, 0, 0);
    ExpectColour(p, 5, H - 1, 0, 0, 0);
    // A rectangle of it.
    std::vector<uint8_t> part(4 * 4 * 4);
    ASSERT_TRUE(GR_Device()->ReadPixels(bb->gpu->texture, 2, 8, 4, 4, part.data()));
    ExpectColour(part, 0, 1, 255, 255, 0, 4);
    ExpectColour(part, 0, 2, 0, 0, 0, 4);
}

TEST_F(GLRender, AMultisampledTargetResolvesTopFirstWithSmoothedEdges)
{
    GpuDevice* d = GR_Device();
    if (d->Info().maxSamples < 4) GTEST_SKIP() << "the device has no 4-sample targets";
    GpuTextureDesc desc;
    desc.width = W;
    desc.height = H;
    desc.renderTarget = true;
    const GpuTexture single = d->CreateTexture(desc, nullptr, 0);
    desc.samples = 4;
    const GpuTexture multi = d->CreateTexture(desc, nullptr, 0);
    ASSERT_NE(single, GpuTexture::None);
    ASSERT_NE(multi, GpuTexture::None);
    d->SetRenderTargets(&multi, 1, GpuTexture::None);
    Clear(0, 0, 0);
    Rect(0, 0, W, 10, 0xFF00FFFFu);  // yellow along the top
    // A white triangle whose long edge, x + y = 80, runs through pixel centres.
    auto* v = static_cast<VertexPC*>(VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPC, 3));
    v[0] = VertexPC{0, 40, 0, 0xFFFFFFFFu};
    v[1] = VertexPC{40, 40, 0, 0xFFFFFFFFu};
    v[2] = VertexPC{0, 80, 0, 0xFFFFFFFFu};
    VertexBuilder_Flush();
    d->ResolveTexture(single, multi);
    std::vector<uint8_t> p(static_cast<size_t>(W) * H * 4);
    ASSERT_TRUE(d->ReadPixels(single, 0, 0, W, H, p.data()));
    ExpectColour(p, 5, 0, 255, 255, 0);
    ExpectColour(p, 5, 9, 255, 255, 0);
    ExpectColour(p, 5, 10, 0, 0, 0);
    ExpectColour(p, 5, 50, 255, 255, 255);   // inside the triangle
    ExpectColour(p, 60, 50, 0, 0, 0);        // outside it
    const uint8_t edge = p[(static_cast<size_t>(59) * W + 20) * 4];  // on the edge: part covered
    EXPECT_GT(edge, 30);
    EXPECT_LT(edge, 225);

    const CTexture* bb = Texture_BackBuffer();
    d->SetRenderTargets(&bb->gpu->texture, 1, bb->gpu->depth);
    d->DestroyTexture(multi);
    d->DestroyTexture(single);
}

TEST_F(GLRender, BlendingMixesBySourceAlpha)
{
    Clear(0, 0, 0);
    Rect(0, 0, W, H, 0xFF0000FFu);           // opaque red
    Rect(0, 0, W / 2, H, 0x80FF0000u);       // half blue over the left half
    GPUState_SetBlendMode(1);                // bm_add over the right half
    Rect(W / 2, 0, W, H, 0x8000FF00u);
    const std::vector<uint8_t> p = Show();
    ExpectColour(p, W / 4, H / 2, 127, 0, 128);
    ExpectColour(p, 3 * W / 4, H / 2, 255, 128, 0);
    GPUState_SetBlendMode(0);
}

TEST_F(GLRender, DepthOutsideNearAndFarIsClipped)
{
    Clear(0, 0, 0);
    // The 2D view looks from z -16000 with near 1 and far 32000: room z
    // -15999 lies on the near plane, 16000 on the far one.
    Rect(0, 0, W / 3, H, 0xFFFFFFFFu, -16500);      // in front of the near plane
    Rect(W / 3, 0, 2 * W / 3, H, 0xFFFFFFFFu, 0);   // inside
    Rect(2 * W / 3, 0, W, H, 0xFFFFFFFFu, 16500);   // behind the far plane
    const std::vector<uint8_t> p = Show();
    ExpectColour(p, W / 6, H / 2, 0, 0, 0);
    ExpectColour(p, W / 2, H / 2, 255, 255, 255);
    ExpectColour(p, 5 * W / 6, H / 2, 0, 0, 0);
}

TEST_F(GLRender, DepthClearsAndTestsKeepTheirOrderWhateverDrawsCameBetween)
{
    GpuDevice* d = GR_Device();
    CGPUState& states = GPUState_Get();
    Clear(0, 0, 0);
    d->ClearDepthStencil(true, 0.0f, true, 0);  // nothing can pass a less-or-equal test
    Rect(0, 0, W, H, 0xFF00FF00u);              // green, depth untested (nor written)
    VertexBuilder_Flush();
    states.SetRenderState(1, 1);  // ztestenable
    states.SetRenderState(9, 4);  // less or equal
    Rect(0, 0, W / 2, H, 0xFFFFFFFFu);  // white: hidden by the clear to 0
    VertexBuilder_Flush();
    d->ClearDepthStencil(true, 1.0f, true, 0);
    Rect(W / 2, 0, W, H, 0xFF0000FFu);  // red: passes after the clear to 1
    const std::vector<uint8_t> p = Show();
    ExpectColour(p, W / 4, H / 2, 0, 255, 0);
    ExpectColour(p, 3 * W / 4, H / 2, 255, 0, 0);
    states.SetRenderState(1, 0);
}

TEST_F(GLRender, EveryQuadOfABatchLargerThanTheRasterisersBlocksLands)
{
    // One texel: red 0x80, green 0xC0, blue 0x40.
    const uint32_t texel = 0xFF40C080u;
    CTexture* t = Texture_CreateFromPixels(&texel, 1, 1, nullptr);
    constexpr int32_t kQuads = 1000;  // 6000 vertices
    // One pixel per quad, row by row; the first batch all white (the texel
    // itself), the second with one blue quad (the texel times the colour).
    for (int pass = 0; pass < 2; ++pass) {
        Clear(0, 0, 0);
        for (int32_t i = 0; i < kQuads; ++i) {
            const float x = static_cast<float>(i % W), y = static_cast<float>(i / W);
            const uint32_t c = pass == 1 && i == 700 ? 0xFFFF0000u : 0xFFFFFFFFu;
            auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, t, kVertexFormatPCT, 6));
            ASSERT_NE(v, nullptr);
            v[0] = VertexPCT{0, 0, c, x, y, 0};
            v[1] = VertexPCT{1, 0, c, x + 1, y, 0};
            v[2] = VertexPCT{0, 1, c, x, y + 1, 0};
            v[3] = VertexPCT{0, 1, c, x, y + 1, 0};
            v[4] = VertexPCT{1, 0, c, x + 1, y, 0};
            v[5] = VertexPCT{1, 1, c, x + 1, y + 1, 0};
        }
        const std::vector<uint8_t> p = Show();
        for (int32_t i : {0, 681, 682, 683, 999}) ExpectColour(p, i % W, i / W, 0x80, 0xC0, 0x40);
        if (pass == 1) ExpectColour(p, 700 % W, 700 / W, 0, 0, 0x40);
        else ExpectColour(p, 700 % W, 700 / W, 0x80, 0xC0, 0x40);
        ExpectColour(p, kQuads % W, kQuads / W, 0, 0, 0);  // the first pixel after them
        ASSERT_TRUE(Start_Frame());
    }
}

}  // namespace

// Surfaces on OpenGL: drawn into and read back, drawn onto the window,
// nested targets with their viewports restored, clears inside a smaller
// viewport, the application surface letterboxed onto the window, and
// surfaces gone after a display reset.
#include "gl_quads_fixture.h"

#include <gmock/gmock.h>

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Clear.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Memory/Memory_Manager.h"
#include "Run/Run_Draw.h"

namespace {

// Adds surface targets and headless error options to the quad fixture. Both are process-wide, so
// the fixture has to undo them or later tests would inherit them.
struct GLSurfaces : GLQuads {
    ErrorOptions savedOptions;

    void BeforeDevice() override
    {
        savedOptions = g_ErrorOptions;
        g_ErrorOptions.headless = true;
        InstallSurfaceTargets();
    }
    void TearDown() override
    {
        // The base teardown runs while the surface targets are still installed. The undoing then
        // follows the setup in reverse, with the saved options put back last.
        GLQuads::TearDown();
        RemoveSurfaceTargets();
        g_ErrorOptions = savedOptions;
    }
    // A word of a read block: the pixel's RGBA bytes.
    static void ExpectPixel(const uint8_t* block, int32_t width, int32_t x, int32_t y, uint32_t rgba)
    {
        // Rows are packed with no gap, so a pixel is found from the width alone: (3, 1) in a block
        // 32 wide is word 35, byte 140. The cast makes the multiplication size_t.
        const uint8_t* q = block + (static_cast<size_t>(y) * width + x) * 4;
        // Byte c is matched against bits 8c and up, so red is the lowest byte of the expected
        // word. A difference of up to 3 a channel allows for rounding on the GPU.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(q[c], (rgba >> (8 * c)) & 0xFF, 3) << "channel " << c << " at " << x << "," << y;
    }
};

// Red is the low byte and alpha the high one, so 0xFFFF0000 is opaque blue here, not red.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kWhite = 0xFFFFFFFF;

TEST_F(GLSurfaces, DrawnIntoReadBackAndDrawnOntoTheWindow)
{
    const int32_t id = GR_Surface_Create(32, 24, -1);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    GR_Clear(0xFF808000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL);  // teal
    // The 16 x 16 sprite has four 8-pixel quadrants. Drawn at (4, 2) it covers x 4 to 19 and y 2
    // to 17, which puts (8, 6) in the red one and leaves (20, 18) just outside.
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 0, 0, 4, 2, 1, 1, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Surface_ResetTarget());

    // The block belongs to the caller, who releases it with MEM_FREE.
    uint8_t* block = GR_Texture_ReadPixels(GR_Texture_GetTexture(GR_Surface_GetTexture(id)), 0, 0, 32, 24);
    ASSERT_NE(block, nullptr);
    ExpectPixel(block, 32, 8, 6, kRed);   // rows top first
    ExpectPixel(block, 32, 16, 6, kGreen);
    ExpectPixel(block, 32, 8, 14, kBlue);
    ExpectPixel(block, 32, 16, 14, kWhite);
    ExpectPixel(block, 32, 3, 1, 0xFF808000u);
    ExpectPixel(block, 32, 20, 18, 0xFF808000u);
    MEM_FREE(block);

    // A region partly off the surface: the outside reads as zero.
    block = GR_Texture_ReadPixels(GR_Texture_GetTexture(GR_Surface_GetTexture(id)), -2, -2, 4, 4);
    ASSERT_NE(block, nullptr);
    // The region starts at (-2, -2), so block pixel (3, 3) is surface pixel (1, 1), while (1, 3)
    // is surface x -1 and reads zero, alpha included.
    ExpectPixel(block, 4, 0, 0, 0);
    ExpectPixel(block, 4, 1, 3, 0);
    ExpectPixel(block, 4, 3, 3, 0xFF808000u);
    MEM_FREE(block);

    // The same rectangle as a bitmap, as sprites made from surfaces get it.
    TBitmap* bitmap = GR_Surface_ReadPixelsToBitmap(id, 4, 2, 16, 16);
    ASSERT_NE(bitmap, nullptr);
    uint8_t* row = nullptr;
    // Bitmap row 12 is surface row 14, as the rectangle starts at (4, 2). Pixel 12 of that row is
    // surface x 16, in the white quadrant.
    bitmap->Lock(12, &row, nullptr);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[12 * 4 + 0], 255);  // white at (12, 12)
    // Blue sits in byte 2 and red in byte 0. The white pixel cannot tell the two orders apart, so
    // this blue one does.
    EXPECT_EQ(row[2 * 4 + 2], 255);   // blue at (2, 12)
    EXPECT_EQ(row[2 * 4 + 0], 0);
    Mem_Delete(bitmap);

    // Back on the window, the surface lands where it is drawn.
    ASSERT_TRUE(GR_Surface_Draw(id, 50, 40));
    // Window positions are the surface's plus (50, 40): (58, 46) is surface pixel (8, 6), red.
    // Column 49 lies just left of the surface and column 82 is the first past its right edge, 50 +
    // 32.
    const std::vector<uint8_t> p = Show();
    Expect(p, 58, 46, 255, 0, 0);
    Expect(p, 66, 54, 255, 255, 255);
    Expect(p, 51, 41, 0, 128, 128);
    Expect(p, 49, 41, 0, 0, 0);
    Expect(p, 82, 50, 0, 0, 0);
}

TEST_F(GLSurfaces, ARegionCopiedFromOneSurfaceIntoAnother)
{
    const int32_t a = GR_Surface_Create(32, 32, -1), b = GR_Surface_Create(24, 24, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    GR_Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 0, 0, 8, 8, 1, 1, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ASSERT_TRUE(GR_Surface_SetTarget(0, b));
    GR_Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    CTexture* tb = GR_Texture_GetTexture(GR_Surface_GetTexture(b));
    // The whole sprite, at (8, 8) in a, lands at (2, 4) in b while b is still the current target.
    // Pixel (6, 8) of b is therefore (12, 12) of a, in the red quadrant.
    GR_CopyTextureRegion(tb, 2, 4, GR_Texture_GetTexture(GR_Surface_GetTexture(a)), 8, 8, 16, 16);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    uint8_t* block = GR_Texture_ReadPixels(tb, 0, 0, 24, 24);
    ASSERT_NE(block, nullptr);
    ExpectPixel(block, 24, 6, 8, kRed);
    ExpectPixel(block, 24, 14, 8, kGreen);
    ExpectPixel(block, 24, 6, 16, kBlue);
    ExpectPixel(block, 24, 14, 16, kWhite);
    ExpectPixel(block, 24, 1, 1, 0xFF000000u);
    ExpectPixel(block, 24, 19, 19, 0xFF000000u);
    MEM_FREE(block);
}

TEST_F(GLSurfaces, NestedTargetsRestoreEveryViewportInOrder)
{
    int32_t ids[9];
    // Each surface has its own size, 8 to 16, so a viewport's width tells which surface it belongs
    // to.
    for (int i = 0; i < 9; ++i) ids[i] = GR_Surface_Create(8 + i, 8 + i, -1);
    // An offset viewport that matches none of the surfaces, so the last reset can be seen to
    // restore x and y as well.
    GR_SetViewport(1, 2, 30, 40);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(GR_Surface_SetTarget(0, ids[i])) << i;
        EXPECT_EQ(GR_GetViewport().width, 8 + i);
    }
    // The ninth: the stack is full, nothing is saved.
    EXPECT_FALSE(GR_Surface_SetTarget(0, ids[8]));
    EXPECT_STREQ(Error_GetLastErrorText(),
                 "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // The refused call must not change the depth, or the eight resets below would no longer pair
    // with the eight successful sets.
    EXPECT_EQ(GR_Surface_StackDepth(), 8);
    for (int i = 7; i >= 0; --i) {
        ASSERT_TRUE(GR_Surface_ResetTarget());
        // Undoing level i brings back the viewport of surface i - 1: after the first reset, i is 7
        // and the width is 14. The last reset returns the viewport set before any surface.
        const ViewRect v = GR_GetViewport();
        if (i > 0) EXPECT_EQ(v.width, 8 + i - 1);
        else EXPECT_TRUE(v.x == 1 && v.y == 2 && v.width == 30 && v.height == 40);
    }
    EXPECT_EQ(Texture_RenderTargetLevel(), 0);
    // Nothing saved: false, and the level stays at the base.
    EXPECT_FALSE(GR_Surface_ResetTarget());
    EXPECT_EQ(Texture_RenderTargetLevel(), 0);
}

TEST_F(GLSurfaces, ExtraTargetsAndIdsThatAreNotSurfaces)
{
    const int32_t a = GR_Surface_Create(16, 16, -1), b = GR_Surface_Create(16, 16, -1);
    EXPECT_GT(b, a);
    EXPECT_FALSE(GR_Surface_SetTarget(0, 12345));
    // The surface is valid here; it is the target index 4 that is refused.
    EXPECT_FALSE(GR_Surface_SetTarget(4, a));
    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    // Index 2 adds a colour target to the level the index-0 call pushed.
    ASSERT_TRUE(GR_Surface_SetTarget(2, b));
    EXPECT_EQ(GR_Surface_StackDepth(), 1);
    EXPECT_EQ(GR_Surface_GetTarget(2), b);
    // One reset takes off both targets, because the call for index 2 added no stack level of its
    // own. Slot 2 then reads -1.
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Texture_RenderTargetLevel(), 0);
    EXPECT_EQ(GR_Surface_GetTarget(2), -1);
    // Freed ids do not come back.
    GR_Surface_Free(a, false);
    EXPECT_FALSE(GR_Surface_Exists(a));
    // The new id is above b although the lower id a has just been freed, so a script's stale id
    // cannot come to name another surface.
    EXPECT_GT(GR_Surface_Create(4, 4, -1), b);
    // Resizing keeps the id and makes a new texture.
    ASSERT_TRUE(GR_Surface_Resize(b, 20, 10));
    EXPECT_EQ(GR_Surface_GetWidth(b), 20);
    EXPECT_EQ(GR_Surface_GetHeight(b), 10);
    EXPECT_GE(GR_Surface_GetTexture(b), 0);
    EXPECT_FALSE(GR_Surface_DrawPart(999, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1));
    EXPECT_THAT(Error_GetLastErrorText(), ::testing::HasSubstr("Trying to use non-existing surface."));
}

TEST_F(GLSurfaces, AClearInsideASmallerViewportStaysInside)
{
    // The viewport covers x 10 to 39 and y 20 to 35. The checks take two opposite corners and the
    // pixels just past the left, right and bottom edges.
    GR_SetViewport(10, 20, 30, 16);
    GR_Clear(kRed, 1.0f, 0, CLEAR_COLOUR);
    GR_SetViewport(0, 0, W, H);
    GR_Clear(kBlue, 1.0f, 0, 0);  // no flags: nothing
    const std::vector<uint8_t> p = Show();
    Expect(p, 10, 20, 255, 0, 0);
    Expect(p, 39, 35, 255, 0, 0);
    Expect(p, 9, 25, 0, 0, 0);
    Expect(p, 40, 25, 0, 0, 0);
    Expect(p, 20, 36, 0, 0, 0);
}

TEST_F(GLSurfaces, TheApplicationSurfaceIsLetterboxedOntoTheWindow)
{
    // 32 x 16 into 128 x 96 keeping its aspect: 128 x 64 from row 16.
    const int32_t id = GR_Surface_Create(32, 16, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    GR_Clear(kGreen, 1.0f, 0, CLEAR_COLOUR);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // The scale is the smaller of 128 / 32 = 4 and 96 / 16 = 6. That leaves 32 of the 96 rows
    // free, 16 above and 16 below, so the picture fills rows 16 to 79.
    DrawRoom_PresentApplicationSurface(id, 0, 0, W, H, true, true);
    const std::vector<uint8_t> p = Show();
    Expect(p, 0, 16, 0, 255, 0);
    Expect(p, 127, 79, 0, 255, 0);
    Expect(p, 64, 15, 0, 0, 0);
    Expect(p, 64, 80, 0, 0, 0);
}

TEST_F(GLSurfaces, AWindowSizedApplicationSurfaceArrivesPixelForPixel)
{
    const int32_t id = GR_Surface_Create(W, H, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    GR_Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));  // top left corner
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // At a scale of 1 nothing may shift or blur, so the checks sit on the sprite's outermost
    // pixels, where an error of one pixel would show.
    DrawRoom_PresentApplicationSurface(id, 0, 0, W, H, true, true);
    const std::vector<uint8_t> p = Show();
    Expect(p, 0, 0, 255, 0, 0);
    Expect(p, 15, 15, 255, 255, 255);
    Expect(p, 15, 0, 0, 255, 0);
    Expect(p, 0, 15, 0, 0, 255);
    Expect(p, 16, 16, 0, 0, 0);
}

TEST_F(GLSurfaces, ADisplayResetFreesEverySurface)
{
    const int32_t id = GR_Surface_Create(16, 16, -1);
    GR_SetApplicationSurface(id);
    GR_Surface_Free(id, false);  // the application surface stays
    EXPECT_TRUE(GR_Surface_Exists(id));
    // A display reset drops even the application surface, which the free above left alone, and its
    // id goes back to the none value.
    GR_ResetDisplay();
    EXPECT_FALSE(GR_Surface_Exists(id));
    EXPECT_EQ(GR_ApplicationSurface(), kApplicationSurfaceNoneId);
    EXPECT_EQ(GR_Surface_Count(), 0);
}

}  // namespace

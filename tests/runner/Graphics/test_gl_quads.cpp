// Textured quads through OpenGL (Xvfb and llvmpipe under test): a page
// entry of four solid quadrants placed by origin, scale, rotation and tint,
// checked at the centre of each quadrant of the rectangle it must cover and
// one step outside it; and a camera that maps a room point to its pixel.
//
// Without a display these tests are skipped, except under CI=true.
#include "gl_quads_fixture.h"

namespace {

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

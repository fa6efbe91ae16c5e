/*
 * Draws a small sprite through the recording quad services and checks which calls come out and
 * with what values. The fixture builds three equal frames and turns culling on with a fixed view,
 * so a missing call means that the sprite code dropped the draw before the renderer. The tests
 * then vary the frame number, position, scale and projection. Where a test draws in several rounds
 * it clears the call list in between, since the list only grows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sprite/Sprite_Main.h"
#include "runner/console_capture.h"
#include "sprite_fixtures.h"

namespace {

// A sprite of three 4 x 4 frames with origin (0, 0): cull radius
// ceil(sqrt(32)) = 6. The view is (100, 100) to (200, 200).
struct SpriteDraw : ::testing::Test {
    RecordingQuads quads;
    CSprite sprite;

    void SetUp() override
    {
        const std::vector<std::string> rows(4, "XXXX");
        TBitmap* b = BitmapOf(rows);
        // The first frame comes with the sprite and the next two are added, all from the same
        // bitmap, which is freed only after the last one.
        sprite.CreateFromBitmap(b, true, true, false, false, 0, 0, true);
        sprite.AddFrameFromBitmap(b, true, false, true);
        sprite.AddFrameFromBitmap(b, true, false, true);
        Mem_Delete(b);
        sprite.m_name = "spr_drawn";
        quads.cull = true;
        quads.bounds[0] = quads.bounds[1] = 100;
        quads.bounds[2] = quads.bounds[3] = 200;
        // Each test starts with an empty list, whatever building the frames may have logged.
        quads.calls.clear();
    }
};

TEST_F(SpriteDraw, FramesWrapIntoTheCount)
{
    ASSERT_EQ(sprite.GetCullRadius(), 6);
    // The number is taken modulo 3, also below zero: -1 gives 2, 3 gives 0 and 4 gives 1.
    sprite.Draw(-1, 150, 150);
    sprite.Draw(3, 150, 150);
    sprite.Draw(4, 150, 150);
    ASSERT_EQ(quads.calls.size(), 3u);
    EXPECT_EQ(quads.calls[0].entry, sprite.FrameEntry(2));
    EXPECT_EQ(quads.calls[1].entry, sprite.FrameEntry(0));
    EXPECT_EQ(quads.calls[2].entry, sprite.FrameEntry(1));
    EXPECT_EQ(quads.calls[0].routine, "tpage");
}

TEST_F(SpriteDraw, CullingAtTheEdgeOfTheView)
{
    struct Case {
        float x;
        bool drawn;
    };
    // left - r - 1 lies wholly outside; left - r still touches the view.
    for (const Case& c : {Case{100 - 6 - 1, false}, Case{100 - 6, true}, Case{200 + 6, true}, Case{200 + 7, false}}) {
        quads.calls.clear();
        sprite.Draw(0, c.x, 150);
        EXPECT_EQ(quads.calls.size(), c.drawn ? 1u : 0u) << c.x;
    }
    // The position is the origin: the drawn quad starts there.
    quads.calls.clear();
    sprite.Draw(0, 150, 160);
    EXPECT_EQ(quads.calls[0].x, 150.0f);
    EXPECT_EQ(quads.calls[0].y, 160.0f);
}

TEST_F(SpriteDraw, MirroredScalesCullWithTheirSize)
{
    // xscale -2: twice the radius, not a negative one.
    for (float x : {100.0f - 12 - 1, 100.0f - 12}) {
        quads.calls.clear();
        sprite.DrawExt(0, x, 150, -2, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(quads.calls.size(), x == 100.0f - 12 ? 1u : 0u) << x;
    }
    // The one call left is from the loop's second round.
    ASSERT_EQ(quads.calls.size(), 1u);
    EXPECT_EQ(quads.calls[0].routine, "tpage_ext");
    EXPECT_EQ(quads.calls[0].xscale, -2.0f);
    // Angles reach the quads in radians.
    quads.calls.clear();
    sprite.DrawExt(0, 150, 150, 1, 1, 90, 0xFF, 0.5f);
    EXPECT_NEAR(quads.calls[0].angle, 1.5707964f, 1e-6f);
    EXPECT_EQ(quads.calls[0].colour, 0xFFu);
    EXPECT_EQ(quads.calls[0].alpha, 0.5f);
    // A general part at xscale -2, yscale 1 measures with 2: a 4 x 4 part
    // has its centre at x + 4 and radius sqrt(32) (about 5.66).
    quads.calls.clear();
    // x is 90.3 and the centre 94.3; 94.3 + 5.66 = 99.96 falls just short of the view's edge at
    // 100. The next call, 0.1 further right, reaches 100.06 and is drawn.
    sprite.DrawGeneral(0, 0, 0, 4, 4, 100 - 4 - 5.7f, 150, -2, 1, 0, 0, 0, 0, 0, 1);
    EXPECT_TRUE(quads.calls.empty());
    sprite.DrawGeneral(0, 0, 0, 4, 4, 100 - 4 - 5.6f, 150, -2, 1, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(quads.calls.size(), 1u);
}

TEST_F(SpriteDraw, AnExplicitProjectionDrawsEverything)
{
    // Culling is still on, and both positions are far outside the view, so only the override lets
    // them through.
    quads.override = true;
    sprite.Draw(0, -5000, -5000);
    sprite.DrawExt(0, 9000, 0, 1, 1, 0, 0, 1);
    EXPECT_EQ(quads.calls.size(), 2u);
}

TEST_F(SpriteDraw, StretchedToNothingDrawsNothing)
{
    // A width of 0 and a negative height are each enough to drop the draw, even within the view.
    sprite.DrawStretched(0, 150, 150, 0, 10, 0, 1);
    sprite.DrawStretched(0, 150, 150, 10, -1, 0, 1);
    EXPECT_TRUE(quads.calls.empty());
    // The size becomes a scale of the 4 x 4 frame: 8 / 4 = 2 and 2 / 4 = 0.5.
    sprite.DrawStretched(0, 150, 150, 8, 2, 0, 1);
    ASSERT_EQ(quads.calls.size(), 1u);
    EXPECT_EQ(quads.calls[0].xscale, 2.0f);
    EXPECT_EQ(quads.calls[0].yscale, 0.5f);
    EXPECT_EQ(quads.calls[0].xorig, 0.0f);
}

TEST_F(SpriteDraw, ARefusedQuadIsReported)
{
    // Replaces the recorder's services with empty ones, so no routine accepts the quad. The
    // position lies inside the view, otherwise culling would end the draw before the message.
    GR_SetQuadServices({});
    ConsoleCapture capture;
    sprite.Draw(0, 150, 150);
    EXPECT_NE(capture.Text().find("Error attempting to draw sprite spr_drawn\n"), std::string::npos);
}

TEST(SpriteDrawEmpty, WithoutFramesNothingIsDrawn)
{
    // Culling is off in a fresh recorder, so only the lack of frames can keep the list empty.
    RecordingQuads quads;
    CSprite empty;
    empty.Draw(0, 0, 0);
    empty.DrawExt(0, 0, 0, 1, 1, 0, 0, 1);
    empty.DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0, 1);
    EXPECT_TRUE(quads.calls.empty());
}

}  // namespace

/*
 * Checks how instances get their bounding boxes and how those boxes and the sprites' pixel masks
 * decide collisions, then how physics bodies are built from object definitions. Tests place
 * instances of stub sprites, and the collision calls refresh a stale box, compare boxes with
 * inclusive right and bottom edges, and consult masks only when precision is asked for and the
 * sprite has it. Skeletons and the physics engine are replaced by hooks that record or answer in
 * fixed ways. Hooks and mode switches are global, so the fixtures restore them. A test that moves
 * or scales an instance after its box was made has to mark the box dirty itself.
 */
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "Object/Object_Collision.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Stages.h"
#include "collision_sprites.h"
#include "object_world.h"
#include "runner/console_capture.h"

namespace {

// Sprites of the tests.
constexpr int32_t kSquare16 = 0;   // 16x16, origin (8, 8), no masks
constexpr int32_t kBar32x16 = 1;   // 32x16, origin (0, 0), no masks
constexpr int32_t kDot = 2;        // 4x4 precise, only pixel (0, 0) solid
constexpr int32_t kSolid4 = 3;     // 4x4 precise, every pixel solid
constexpr int32_t kBox4 = 4;       // 4x4, not precise, no masks
constexpr int32_t kNoFrames = 5;   // exists, without frames
constexpr int32_t kCentreDot = 6;  // 4x4 precise, origin (2, 2), only pixel (2, 2) solid
constexpr int32_t kBar4x1 = 7;     // 4x1 precise, all solid
constexpr int32_t kPixel = 8;      // 1x1 precise, solid
constexpr int32_t kSkeleton = 9;   // a skeleton sprite
// No test registers a sprite under this number, so it stands for a sprite that does not exist.
constexpr int32_t kMissing = 40;

// One string per pixel row from the top; an X is a solid pixel and a dot a clear one.
const std::vector<std::string> kDotRows = {"X...", "....", "....", "...."};

struct Collision : ObjectWorld {
    StubSpriteService sprites;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        // Tests start in the default mode; those that need tree behaviour switch it on themselves.
        g_CollisionSpatialTree = false;
        g_CollisionRoundBoxesInTree = false;
        AddStubSprite(kSquare16, Plain(16, 16, 8, 8));
        AddStubSprite(kBar32x16, Plain(32, 16));
        AddStubSprite(kDot, Precise(4, 4, {kDotRows}));
        AddStubSprite(kSolid4, Precise(4, 4, {{"XXXX", "XXXX", "XXXX", "XXXX"}}));
        AddStubSprite(kBox4, Plain(4, 4));
        // The last argument is the frame count, here 0: the sprite can be found but has no image
        // to collide with.
        AddStubSprite(kNoFrames, Plain(4, 4, 0, 0, 0));
        AddStubSprite(kCentreDot, Precise(4, 4, {{"....", "....", "..X.", "...."}}, 2, 2));
        AddStubSprite(kBar4x1, Precise(4, 1, {{"XXXX"}}));
        AddStubSprite(kPixel, Precise(1, 1, {{"X"}}));
        SpriteLayout skeleton = Plain(16, 16);
        skeleton.kind = SPRITE_KIND_SKELETON;
        AddStubSprite(kSkeleton, skeleton);
    }
    void TearDown() override
    {
        ObjectWorld::TearDown();
        Collision_Reset();
        // Empty service sets drop the hooks of the skeleton and physics tests, which would
        // otherwise answer in later tests with their fixed results.
        Collision_SetSkeletonServices({});
        Collision_SetPhysicsServices({});
        g_CollisionSpatialTree = false;
        g_CollisionRoundBoxesInTree = false;
    }

    // Places an instance that has no object definition. The fields are written directly, so the
    // box has to be marked dirty by hand; the same holds for a test that moves the instance later.
    CInstance* At(int32_t sprite, float x, float y)
    {
        CInstance* i = Make(nullptr);
        i->sprite_index = sprite;
        i->x = x;
        i->y = y;
        i->bboxDirty = true;
        return i;
    }
};

// Recomputes the box whether or not it is marked dirty, so callers may change fields and simply
// ask again. Right and bottom are the last covered pixels, not the edges beyond them.
CollisionBox Box(CInstance* i)
{
    Compute_BoundingBox(i, false);
    return {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
}

void ExpectBox(const CollisionBox& got, const CollisionBox& want, const std::string& what)
{
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.right, want.right) << what;
    EXPECT_EQ(got.bottom, want.bottom) << what;
}

// ---- the bounding box ---------------------------------------------------------------------

TEST_F(Collision, BoundingBoxFollowsScaleAndRotation)
{
    struct Case {
        const char* what;
        int32_t sprite;
        float xscale, yscale, angle;
        CollisionBox box;
    };
    // The square at (100, 50) has its origin at (8, 8) and reaches from 92 to 108 across; the
    // right edge loses one pixel, giving 107. At 45 degrees half the diagonal is 8 times 1.414, or
    // 11.31, so the edges 88.69 and 111.31 round to 89 and 111, and the box runs from 89 to 110.
    const Case cases[] = {
        {"plain", kSquare16, 1, 1, 0, {92, 42, 107, 57}},
        // Mirrored: 108 and 92 are swapped before the right edge loses its pixel.
        {"xscale -1", kSquare16, -1, 1, 0, {92, 42, 107, 57}},
        {"yscale -1", kSquare16, 1, -1, 0, {92, 42, 107, 57}},
        {"scale 2", kSquare16, 2, 2, 0, {84, 34, 115, 65}},
        {"45 degrees", kSquare16, 1, 1, 45, {89, 39, 110, 60}},
        // The bar's x axis points up after a quarter turn counter-clockwise.
        {"bar 90 degrees", kBar32x16, 1, 1, 90, {100, 18, 115, 49}},
        {"bar 0 degrees", kBar32x16, 1, 1, 0, {100, 50, 131, 65}},
    };
    for (const Case& c : cases) {
        CInstance* i = At(c.sprite, 100, 50);
        i->image_xscale = c.xscale;
        i->image_yscale = c.yscale;
        i->image_angle = c.angle;
        ExpectBox(Box(i), c.box, c.what);
        // Computing the box also clears the dirty mark, so that later reads can use the stored
        // one.
        EXPECT_FALSE(i->bboxDirty);
    }
}

TEST_F(Collision, BoundingBoxRoundsTiesToEvenAndTruncatesInTreeMode)
{
    // Rounding and truncation part ways below zero as well: -20.7 - 8 is -28.7, which truncates
    // toward zero to -28 but rounds to -29.
    struct Case {
        float x;
        bool tree, roundInTree;
        int32_t left;
    };
    // Sprite offset -8: x 100.5 gives 92.5, 101.5 gives 93.5, 100.7 gives 92.7.
    const Case cases[] = {
        {100.5f, false, false, 92}, {101.5f, false, false, 94}, {100.7f, false, false, 93},
        {100.5f, true, false, 92},  {101.5f, true, false, 93},  {100.7f, true, false, 92},
        {101.5f, true, true, 94},   {100.7f, true, true, 93},   {-20.7f, true, false, -28},
        {-20.7f, false, false, -29},
    };
    for (const Case& c : cases) {
        // Both switches are set for each case, since they are global and would keep the last
        // case's values.
        g_CollisionSpatialTree = c.tree;
        g_CollisionRoundBoxesInTree = c.roundInTree;
        CInstance* i = At(kSquare16, c.x, 50);
        const CollisionBox b = Box(i);
        EXPECT_EQ(b.left, c.left) << c.x << " tree " << c.tree << " round " << c.roundInTree;
        // Both edges are converted by the same rule, so the width stays 16. For x 101.5 the edges
        // 93.5 and 109.5 round to 94 and 110, and the last pixel is 109.
        EXPECT_EQ(b.right, c.left + 15) << c.x;
    }
}

TEST_F(Collision, WithoutAMaskSpriteTheBoxIsThePixelAtTheTruncatedPosition)
{
    CInstance* i = At(kMissing, 10.7f, -3.7f);
    // Set beforehand to show that computing the box clears the flag when there is no mask sprite
    // to take it from.
    i->preciseCollision = true;
    // Truncation goes toward zero, so -3.7 becomes -3 and not -4.
    ExpectBox(Box(i), {10, -3, 10, -3}, "no sprite");
    EXPECT_FALSE(i->preciseCollision);

    // The mask replaces the sprite; a mask that names no sprite means none.
    CInstance* masked = At(kSquare16, 100, 50);
    // The dot's origin is its corner, so the box starts at the position itself: 100 to 103 instead
    // of the square's 92 to 107. The precise flag also comes from the mask sprite.
    masked->mask_index = kDot;
    ExpectBox(Box(masked), {100, 50, 103, 53}, "mask");
    EXPECT_TRUE(masked->preciseCollision);
    // There is no fallback to the instance's own sprite, which exists; the box shrinks to one
    // pixel.
    masked->mask_index = kMissing;
    ExpectBox(Box(masked), {100, 50, 100, 50}, "missing mask");
}

TEST_F(Collision, BoxesOfPositionsOutOfRangeStayDefined)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Not a number, both infinities, and a value beyond the 32-bit range of 2147483647. None of
    // them can be converted to an integer directly.
    for (float v : {nan, inf, -inf, 3e9f}) {
        CInstance* plain = At(kSquare16, v, v);
        // No particular box is expected here; the call only has to get through the conversion.
        Box(plain);
        CInstance* none = At(kMissing, v, v);
        ExpectBox(Box(none), {0, 0, 0, 0}, "no sprite");
        CInstance* turned = At(kSquare16, 0, 0);
        turned->image_angle = 30;
        // Rotation mixes the broken scale into both axes, so all four edges meet the odd value.
        turned->image_xscale = v;
        Box(turned);
    }
    // Boxes at the edge of the range keep their inclusive right edge in range.
    CInstance* edge = At(kSquare16, -2147483648.0f + 8.0f, 0);
    edge->image_xscale = 0;
    const CollisionBox b = Box(edge);
    EXPECT_EQ(b.left, INT32_MIN);
    EXPECT_EQ(b.right, INT32_MIN);
}

// ---- instance against instance --------------------------------------------------------------

TEST_F(Collision, InstancesMeetOnSharedPixelsOfTheirBoxes)
{
    CInstance* a = At(kBox4, 10, 10);  // (10, 10)-(13, 13)
    CInstance* b = At(kBox4, 13, 13);  // shares the pixel (13, 13)
    CInstance* c = At(kBox4, 14, 10);  // next to a
    EXPECT_TRUE(Collision_Instance(a, b, true));
    EXPECT_TRUE(Collision_Instance(b, a, true));
    EXPECT_FALSE(Collision_Instance(a, c, true));
    // An instance never meets itself, and a null partner is answered with false.
    EXPECT_FALSE(Collision_Instance(a, a, true));
    EXPECT_FALSE(Collision_Instance(a, nullptr, true));
    // The mark counts on either side of the test, even though the boxes still share a pixel.
    b->markedDestroyed = true;
    EXPECT_FALSE(Collision_Instance(a, b, true));
    EXPECT_FALSE(Collision_Instance(b, a, true));

    // A mask sprite without frames, or none at all, meets nothing.
    CInstance* empty = At(kNoFrames, 10, 10);
    EXPECT_FALSE(Collision_Instance(a, empty, false));
    // Its one-pixel box (11, 11) lies inside the first instance's box, so the refusal comes from
    // the missing sprite and not from the distance.
    CInstance* none = At(kMissing, 11, 11);
    EXPECT_FALSE(Collision_Instance(none, a, false));
}

// A sprite whose origin moves raises its generation: every box made from the
// old geometry is made again when next read, without anyone marking it.
TEST_F(Collision, BoxesFollowTheirMaskSpritesNewGeometry)
{
    CInstance* a = At(kBox4, 10, 10);    // (10, 10)-(13, 13)
    CInstance* b = At(kSolid4, 14, 10);  // next to a
    CInstance* c = At(kBox4, 30, 10);
    CInstance* masked = At(kSquare16, 40, 40);
    masked->mask_index = kBar32x16;
    EXPECT_FALSE(Collision_Instance(a, b, true));
    ExpectBox(Box(masked), {40, 40, 71, 55}, "masked");
    // This gives the third instance a current box, so that it can be seen going stale later
    // without having taken part in a collision test.
    ExpectBox(Box(c), {30, 10, 33, 13}, "c");
    EXPECT_FALSE(Collision_BoxStale(a));

    // An origin of -1 moves the image right: the left edge is 10 - (-1) = 11.
    StubSprites()[kBox4].info.originX = -1;  // the mask one pixel to the right
    // The stored box is still used. New geometry goes unnoticed until the sprite's generation is
    // raised, so code that changes a sprite must do both.
    EXPECT_FALSE(Collision_Instance(a, b, true));  // the generation is unchanged
    ++StubGenerations()[kBox4];
    EXPECT_TRUE(Collision_BoxStale(a));
    EXPECT_TRUE(Collision_BoxStale(c));        // every user of the sprite
    EXPECT_FALSE(Collision_BoxStale(b));
    EXPECT_FALSE(Collision_BoxStale(masked));  // its mask is another sprite
    // The test refreshes the stale box itself, and the two now share column 14. The box is current
    // again afterwards.
    EXPECT_TRUE(Collision_Instance(a, b, true));  // a is (11, 10)-(14, 13) now
    EXPECT_EQ(a->bbox_left, 11);
    EXPECT_FALSE(Collision_BoxStale(a));
}

TEST_F(Collision, PreciseInstancesMeetOnlyWhereBothMasksAreSolid)
{
    CInstance* dot = At(kDot, 10, 10);      // solid at (10, 10) only
    CInstance* full = At(kSolid4, 12, 12);  // (12, 12)-(15, 15)
    // The boxes overlap in (12, 12)-(13, 13), but the dot's only solid pixel lies outside that
    // area. Without precision the overlap of the boxes is enough.
    EXPECT_FALSE(Collision_Instance(dot, full, true));
    EXPECT_TRUE(Collision_Instance(dot, full, false));
    full->x = 10;
    full->y = 10;
    full->bboxDirty = true;
    EXPECT_TRUE(Collision_Instance(dot, full, true));

    // A box-only sprite on one side is still tested through the other's mask.
    CInstance* box = At(kBox4, 11, 11);
    EXPECT_FALSE(Collision_Instance(dot, box, true));
    EXPECT_FALSE(Collision_Instance(box, dot, true));
    box->x = 9;
    box->y = 9;
    box->bboxDirty = true;
    EXPECT_TRUE(Collision_Instance(box, dot, true));
}

TEST_F(Collision, PreciseInstancesUseScaledAndRotatedMasks)
{
    // Scaled by 2 the dot covers (10, 10)-(11, 11).
    CInstance* dot = At(kDot, 10, 10);
    dot->image_xscale = 2;
    // Column 11 maps back to (11 - 10) / 2 = 0.5, which is mask column 0 and solid. Column 12 maps
    // to 1, which is clear.
    CInstance* pixel = At(kPixel, 11, 10);
    EXPECT_TRUE(Collision_Instance(dot, pixel, true));
    pixel->x = 12;
    pixel->bboxDirty = true;
    EXPECT_FALSE(Collision_Instance(dot, pixel, true));

    // A bar turned a quarter counter-clockwise points up from its origin.
    CInstance* bar = At(kBar4x1, 10, 10);
    // The 4x1 bar now covers column 10 and rows 6 to 9. The pixel at (10, 8) is on it, and one
    // step to the right is off it.
    bar->image_angle = 90;
    pixel->x = 10;
    pixel->y = 8;
    pixel->bboxDirty = true;
    EXPECT_TRUE(Collision_Instance(bar, pixel, true));
    EXPECT_TRUE(Collision_Instance(pixel, bar, true));
    pixel->x = 11;
    pixel->bboxDirty = true;
    EXPECT_FALSE(Collision_Instance(bar, pixel, true));
}

TEST_F(Collision, MasksAreChosenByFrame)
{
    // Frame 0 is solid at column 10 and frame 1 at column 11, so the pixel placed at 11 meets
    // frame 1 only.
    AddStubSprite(20, Precise(2, 1, {{"X."}, {".X"}}, 0, 0, 8));
    CInstance* anim = At(20, 10, 10);
    CInstance* pixel = At(kPixel, 11, 10);
    struct Case {
        float frame;
        bool meets;
    };
    // Mask = frame mod 2, negative frames counted from the end.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2.7f, false}, Case{-1, true},
                          Case{-2, false}, Case{7, true}}) {
        // The box is not marked dirty, because choosing another frame changes the mask but not the
        // box.
        anim->image_index = c.frame;
        EXPECT_EQ(Collision_Instance(anim, pixel, true), c.meets) << c.frame;
    }
}

// ---- shapes ---------------------------------------------------------------------------------

TEST_F(Collision, PointTests)
{
    CInstance* box = At(kBox4, 10, 10);  // (10, 10)-(13, 13), not precise
    struct Case {
        float x, y;
        bool hit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A point is inside while it falls on a covered pixel: 13.5 is still on pixel 13, while 14 is
    // the next one and 9.99 is on the one before. A coordinate that is not a number hits nothing.
    for (const Case& c : {Case{13.5f, 13.5f, true}, Case{14, 12, false}, Case{9.99f, 12, false},
                          Case{10, 10, true}, Case{12, 14, false}, Case{nan, 12, false},
                          Case{12, nan, false}})
        EXPECT_EQ(Collision_Point(box, c.x, c.y, true), c.hit) << c.x << "," << c.y;

    CInstance* dot = At(kDot, 10, 10);
    EXPECT_TRUE(Collision_Point(dot, 10.4f, 10.4f, true));
    // The point is inside the dot's box but on a clear pixel, so only the test without precision
    // hits.
    EXPECT_FALSE(Collision_Point(dot, 11, 10, true));
    EXPECT_TRUE(Collision_Point(dot, 11, 10, false));
    dot->markedDestroyed = true;
    EXPECT_FALSE(Collision_Point(dot, 10, 10, false));

    // Scaled by 2, the point on the origin maps to the origin pixel.
    CInstance* centre = At(kCentreDot, 20, 20);
    // Points map back as (x - 20) / 2 + 2: 20 gives 2 and 21 gives 2.5, both on the solid pixel 2,
    // while 19 gives 1.5 and lands on the clear pixel 1.
    centre->image_xscale = centre->image_yscale = 2;
    EXPECT_TRUE(Collision_Point(centre, 20, 20, true));
    EXPECT_TRUE(Collision_Point(centre, 21, 21, true));
    EXPECT_FALSE(Collision_Point(centre, 19, 20, true));

    CInstance* empty = At(kNoFrames, 10, 10);
    EXPECT_FALSE(Collision_Point(empty, 10, 10, false));
}

TEST_F(Collision, RectangleTests)
{
    CInstance* box = At(kBox4, 10, 10);
    // The rectangle's far corner and the box share only the pixel (10, 10), which is enough.
    // Ending at 9.9 it stops short of it.
    EXPECT_TRUE(Collision_Rectangle(box, 0, 0, 10, 10, true));
    EXPECT_TRUE(Collision_Rectangle(box, 20, 20, 13.5f, 13.5f, true));  // corners in any order
    EXPECT_FALSE(Collision_Rectangle(box, 0, 0, 9.9f, 20, true));
    EXPECT_FALSE(Collision_Rectangle(box, 14, 0, 20, 20, true));

    CInstance* dot = At(kDot, 10, 10);
    // The rectangle covers most of the dot's box but not its solid pixel, so the answer depends on
    // precision.
    EXPECT_FALSE(Collision_Rectangle(dot, 11, 11, 20, 20, true));
    EXPECT_TRUE(Collision_Rectangle(dot, 11, 11, 20, 20, false));
    EXPECT_TRUE(Collision_Rectangle(dot, 0, 0, 10.2f, 10.2f, true));
    // The rectangle test asks the instance's flag, set with the box.
    dot->preciseCollision = false;
    // Keeps the stored box in use. Recomputing it would set the precise flag again from the sprite
    // and undo the line above.
    dot->bboxDirty = false;
    EXPECT_TRUE(Collision_Rectangle(dot, 11, 11, 20, 20, true));
}

TEST_F(Collision, LineTests)
{
    CInstance* box = At(kBox4, 10, 10);  // (10, 10)-(13, 13)
    struct Case {
        float x1, y1, x2, y2;
        bool hit;
        const char* what;
    };
    // On the two slanted lines x + y is constant. At 30 the line misses, since the box's corner
    // (13, 13) reaches only 26; at 25 it crosses pixels such as (12, 13). The line that passes
    // above is at about y 7 over the box, which starts at 10.
    const Case cases[] = {
        {0, 0, 20, 20, true, "diagonal through"},
        {20, 20, 0, 0, true, "the same backwards"},
        {0, 5, 20, 9, false, "passes above"},
        {0, 30, 30, 0, false, "passes below"},
        {0, 25, 25, 0, true, "cuts the corner"},
        {12, -50, 12, 50, true, "vertical inside the columns"},
        {14, -50, 14, 50, false, "vertical right of the box"},
        {0, 12, 30, 12, true, "horizontal"},
        {-5, -5, 9, 30, false, "left of the box"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collision_Line(box, c.x1, c.y1, c.x2, c.y2, true), c.hit) << c.what;

    CInstance* dot = At(kDot, 10, 10);  // solid at (10, 10) only
    // On this line x + y is 23, so it crosses the box from corner to corner without touching (10,
    // 10).
    EXPECT_FALSE(Collision_Line(dot, 13, 10, 10, 13, true));
    EXPECT_TRUE(Collision_Line(dot, 13, 10, 10, 13, false));
    EXPECT_TRUE(Collision_Line(dot, 10, 10, 13, 13, true));
    EXPECT_TRUE(Collision_Line(dot, 10, 0, 10, 20, true));
    // Right to left meets the same pixels as left to right.
    EXPECT_TRUE(Collision_Line(dot, 20, 10, 0, 10, true));
    EXPECT_TRUE(Collision_Line(dot, 0, 10, 20, 10, true));
    EXPECT_FALSE(Collision_Line(dot, 20, 11, 0, 11, true));
    const float inf = std::numeric_limits<float>::infinity();
    // Infinite ends have no expected answer here; the call only has to come back, which a walk
    // from pixel to pixel might not do.
    Collision_Line(dot, -inf, 0, inf, 20, true);
    EXPECT_FALSE(Collision_Line(dot, std::nanf(""), 0, 20, 20, false));
}

TEST_F(Collision, EllipseTests)
{
    CInstance* box = At(kBox4, 10, 10);  // (10, 10)-(13, 13)
    struct Case {
        float x1, y1, x2, y2;
        bool hit;
        const char* what;
    };
    // For the corner cases, 11.5 rounds to 12, giving centre 6 and half-axis 6: (10, 10) lies at
    // (4/6)² twice, or 0.89, inside. 10.5 rounds to 10, giving centre and half-axis 5: the same
    // corner gives 1 + 1 = 2, outside.
    const Case cases[] = {
        // Both x round to 10: the rectangle test answers.
        {10.2f, 0, 9.8f, 11, true, "one column"},
        {0, 12.2f, 30, 11.8f, true, "one row"},
        // One pixel across: the half-axis is 0 and the ellipse is its centre line.
        {10, 0, 11, 30, true, "two columns"},
        {0, 12, 30, 13, true, "two rows"},
        {14, 0, 15, 30, false, "two columns beside"},
        // The box corner (10, 10) is inside the ellipse of (0, 0)-(12, 12) ...
        {0, 0, 11.5f, 11.5f, true, "corner inside"},
        // ... but outside that of (0, 0)-(10, 10), whose rectangle still meets the box.
        {0, 0, 10.5f, 10.5f, false, "corner outside"},
        {5, 11, 20, 30, true, "centre column over the box"},
        {30, 30, 0, 0, true, "corners in any order"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collision_Ellipse(box, c.x1, c.y1, c.x2, c.y2, true), c.hit) << c.what;
    // The rectangle with the same corners does meet the box, so the refusal above comes from the
    // curve.
    EXPECT_TRUE(Collision_Rectangle(box, 0, 0, 10.5f, 10.5f, true));

    CInstance* dot = At(kDot, 10, 10);
    // Centre 13 and half-axis 4 put (10, 10) at (3/4)² twice, or 1.125, just outside. The ellipse
    // from 6 to 14 is centred on that pixel.
    EXPECT_FALSE(Collision_Ellipse(dot, 9, 9, 17, 17, true));  // (10, 10) outside it
    EXPECT_TRUE(Collision_Ellipse(dot, 9, 9, 17, 17, false));
    EXPECT_TRUE(Collision_Ellipse(dot, 6, 6, 14, 14, true));
}

TEST_F(Collision, AnImageScaledToZeroMeetsNothing)
{
    // Its box covers no pixel: no test of any shape meets it, whatever
    // covers its position.
    for (const auto& [xs, ys] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.0f, 0.0f}}) {
        SCOPED_TRACE(std::to_string(xs) + " x " + std::to_string(ys));
        CInstance* flat = At(kBox4, 10, 10);
        flat->image_xscale = xs;
        flat->image_yscale = ys;
        // The cover spans the flat image's position on every side, so a false answer can only come
        // from the zero scale.
        CInstance* cover = At(kSquare16, 10, 10);  // (2, 2)-(17, 17)
        Collision_PrepareInstance(flat);
        // Both settings are tried because the box alone has to refuse; there may be no mask to do
        // it.
        for (bool precise : {false, true}) {
            EXPECT_FALSE(Collision_Instance(flat, cover, precise));
            EXPECT_FALSE(Collision_Instance(cover, flat, precise));
            EXPECT_FALSE(Collision_Point(flat, 10, 10, precise));
            EXPECT_FALSE(Collision_Rectangle(flat, 0, 0, 20, 20, precise));
            EXPECT_FALSE(Collision_Line(flat, 0, 0, 20, 20, precise));
            EXPECT_FALSE(Collision_Line(flat, 10, 0, 10, 20, precise));
            EXPECT_FALSE(Collision_Ellipse(flat, 0, 0, 20, 20, precise));
        }
        // Scaled back, it meets again.
        flat->image_xscale = flat->image_yscale = 1;
        flat->bboxDirty = true;
        EXPECT_TRUE(Collision_Instance(flat, cover, false));
        EXPECT_TRUE(Collision_Rectangle(flat, 0, 0, 20, 20, false));
    }
}

TEST_F(Collision, PerPixelShapeTestsOfAPlacedFrame)
{
    SpriteCollisionInfo dot;
    ASSERT_TRUE(Collision_GetSprite(kDot, &dot));
    // Frame, x, y, the two scales and the angle, in that order. These functions take a placement
    // instead of an instance, and the box passed with it has to belong to that placement.
    const SpritePlacement at10{0, 10, 10, 1, 1, 0};
    const CollisionBox box{10, 10, 13, 13};
    EXPECT_TRUE(Sprite_CollisionPoint(dot, at10, 10, 10));
    EXPECT_FALSE(Sprite_CollisionPoint(dot, at10, 11, 10));
    EXPECT_TRUE(Sprite_CollisionRectangle(dot, at10, box, {0, 0, 10, 10}));
    EXPECT_FALSE(Sprite_CollisionRectangle(dot, at10, box, {11, 10, 20, 20}));
    // An ellipse with equal corners shrinks to a single pixel, here the solid one.
    EXPECT_TRUE(Sprite_CollisionEllipse(dot, at10, box, {10, 10, 10, 10}));
    EXPECT_FALSE(Sprite_CollisionEllipse(dot, at10, box, {11, 10, 11, 20}));
    // A zero scale leaves nothing to meet.
    const SpritePlacement flat{0, 10, 10, 0, 1, 0};
    EXPECT_FALSE(Sprite_CollisionPoint(dot, flat, 10, 10));
    EXPECT_FALSE(Sprite_CollisionLine(dot, flat, box, 0, 0, 20, 21));

    // Without masks the box test stands.
    SpriteCollisionInfo plain;
    ASSERT_TRUE(Collision_GetSprite(kBox4, &plain));
    // Even a point far from the sprite gives true, so a caller must have done the box test first.
    // The per-pixel step can only take a hit away.
    EXPECT_TRUE(Sprite_CollisionPoint(plain, at10, 100, 100));

    // Turned a quarter counter-clockwise, the bar runs up from its origin.
    SpriteCollisionInfo bar;
    ASSERT_TRUE(Collision_GetSprite(kBar4x1, &bar));
    const SpritePlacement turned{0, 10, 10, 1, 1, 90};
    EXPECT_TRUE(Sprite_CollisionPoint(bar, turned, 10, 8));
    EXPECT_FALSE(Sprite_CollisionPoint(bar, turned, 10, 11));
    EXPECT_FALSE(Sprite_CollisionPoint(bar, turned, 11, 8));
}

// ---- skeletons ------------------------------------------------------------------------------

struct FakeSkeleton {
    int boxes = 0;
    CInstance* current = nullptr;
};
// The hooks below capture nothing, so what they see is recorded in this global.
FakeSkeleton g_fakeSkeleton;
// The address only serves as a recognisable handle; the hooks below never look inside it.
CSkeletonInstance* const kSkeletonHandle = reinterpret_cast<CSkeletonInstance*>(&g_fakeSkeleton);

TEST_F(Collision, SkeletonInstancesGiveTheirBoxAndTests)
{
    CInstanceServices services;
    // The sprite has to report a frame, while other numbers answer -1.
    services.spriteFrameCount = [](int32_t sprite) { return sprite == kSkeleton ? 1 : -1; };
    services.skeletonCreate = [](int32_t) { return kSkeletonHandle; };
    Instance_SetServices(services);
    CollisionSkeletonServices skeletons;
    // The box depends on the position alone: at x 50 it runs from 45 to 70, clearly different from
    // the sprite's own 50 to 65, so a test can tell which one was used.
    skeletons.boundingBox = [](CSkeletonInstance*, CInstance* i, const SkeletonPlacement& p,
                               CollisionBox* out) {
        ++g_fakeSkeleton.boxes;
        g_fakeSkeleton.current = i;
        const int32_t x = static_cast<int32_t>(p.x);
        *out = {x - 5, 0, x + 20, 10};
        return true;
    };
    // Answers by the other sprite's precision and its position, so the checks below show that the
    // dot's mask and placement reach the hook.
    skeletons.sprite = [](CSkeletonInstance*, CInstance*, const SkeletonPlacement&,
                          const SpriteCollisionInfo& sprite, const SkeletonPlacement& spot,
                          const CollisionBox&) { return sprite.precise && spot.x < 60; };
    skeletons.point = [](CSkeletonInstance*, CInstance*, const SkeletonPlacement&, float px,
                         float) { return px < 100; };
    Collision_SetSkeletonServices(skeletons);
    g_fakeSkeleton = {};

    CInstance* figure = At(kSkeleton, 50, 0);
    CInstance* dot = At(kDot, 50, 5);
    // As the other instance it has no skeleton yet: its sprite box serves.
    EXPECT_TRUE(Collision_Instance(dot, figure, false));
    EXPECT_EQ(figure->skeleton, nullptr);
    // Tested itself it gets one, and the skeleton's box.
    EXPECT_TRUE(Collision_Instance(figure, dot, true));
    EXPECT_EQ(figure->skeleton, kSkeletonHandle);
    EXPECT_EQ(g_fakeSkeleton.current, figure);
    EXPECT_EQ(figure->bbox_left, 45);
    EXPECT_EQ(figure->bbox_right, 70);
    EXPECT_TRUE(figure->preciseCollision);
    // Now either way round the skeleton answers against the dot's mask.
    dot->x = 60;
    dot->bboxDirty = true;
    // At x 60 the hook says no, since it wants less than 60. Without precision the hook is not
    // decisive, and the box up to 70 still covers the dot.
    EXPECT_FALSE(Collision_Instance(dot, figure, true));
    EXPECT_TRUE(Collision_Instance(dot, figure, false));
    EXPECT_TRUE(Collision_Point(figure, 68, 5, true));
    // The point hook would accept 71, so the refusal comes from the box, which ends at 70.
    EXPECT_FALSE(Collision_Point(figure, 71, 5, true));
    // The handle is not a real skeleton, so it is taken off the instance before teardown can reach
    // it.
    figure->skeleton = nullptr;
}

// ---- physics body ------------------------------------------------------------------------------

struct FakePhysics {
    std::vector<std::string> calls;
    int fixtures = 0;
};
// Records what the physics hooks are called with, in order, as short texts that the tests compare
// whole. A wrong order fails just as a wrong value does.
FakePhysics g_physics;
CPhysicsFixture* const kFixture = reinterpret_cast<CPhysicsFixture*>(&g_physics);

// Prints a number in its shortest form, 0.5 or 2, and keeps the sign of zero, so a mirrored 0
// appears as -0.
std::string Num(float v)
{
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

struct PhysicsBody : Collision {
    ConsoleCapture console;

    void SetUp() override
    {
        Collision::SetUp();
        g_physics = {};
        Error_Reset();
        g_ErrorOptions.headless = true;
        PhysicsBodyServices s;
        // World units per pixel: with 0.1 a length of 10 pixels becomes 1.
        s.worldScale = [](CRoom*, float* k) {
            *k = 0.1f;
            return true;
        };
        s.fixtureCreate = [] {
            // Creation adds one and deletion takes one off, so a count of 0 after a test shows
            // that no fixture was left behind.
            ++g_physics.fixtures;
            return kFixture;
        };
        s.fixtureDelete = [](CPhysicsFixture*) { --g_physics.fixtures; };
        s.setCircleShape = [](CPhysicsFixture*, float r) {
            g_physics.calls.push_back("circle " + Num(r));
        };
        s.setPolygonShape = [](CPhysicsFixture*) { g_physics.calls.push_back("polygon"); };
        s.addPoint = [](CPhysicsFixture*, float x, float y) {
            g_physics.calls.push_back("point " + Num(x) + " " + Num(y));
        };
        s.setSettings = [](CPhysicsFixture*, const PhysicsFixtureSettings& f) {
            g_physics.calls.push_back("settings " + Num(f.density) + " " +
                                      std::to_string(f.group) + (f.sensor ? " sensor" : "") +
                                      (f.kinematic ? " kinematic" : ""));
        };
        s.createBody = [](CRoom*, CPhysicsFixture*, CInstance*, float ox, float oy) {
            g_physics.calls.push_back("body " + Num(ox) + " " + Num(oy));
        };
        Collision_SetPhysicsServices(s);
    }
    void TearDown() override
    {
        Collision::TearDown();
        Error_Reset();
    }
    // Makes an instance of a new object definition with the given shape and points. The definition
    // is filled before the instance is made, and the instance gets a sprite that exists, because
    // no body is built without one.
    CInstance* Body(int32_t shape, std::vector<CPhysicsPoint> points, float xs = 1, float ys = 1)
    {
        CObject* object = Def();
        object->SetName("ball");
        object->usesPhysics = true;
        object->physicsShape = shape;
        object->physicsDensity = 0.5f;
        // 70000 - 65536 = 4464, the group the tests expect in the settings.
        object->physicsGroup = 70000;  // kept to 16 bits
        object->physicsKinematic = true;
        object->physicsPointCount = static_cast<int32_t>(points.size());
        // Without points no array is allocated and the pointer stays as the definition had it.
        if (!points.empty()) {
            object->physicsPoints = static_cast<CPhysicsPoint*>(
                MEM_ALLOC(sizeof(CPhysicsPoint) * points.size()));
            for (size_t i = 0; i < points.size(); ++i) object->physicsPoints[i] = points[i];
        }
        CInstance* i = Make(object);
        i->sprite_index = kBox4;
        i->image_xscale = xs;
        i->image_yscale = ys;
        return i;
    }
};

TEST_F(PhysicsBody, CircleBodiesTakeTheRadiusAndTheCentreOffset)
{
    // The first point is the centre and the second holds the radius. The radius becomes 10 * 2 *
    // 0.1 = 2; the centre (2, 3) is scaled by 2 and negated to (-4, -6), and stays in pixels.
    CreatePhysicsBody(Body(0, {{2, 3}, {10, 0}}, 2, 2), room);
    EXPECT_EQ(g_physics.calls, (std::vector<std::string>{"circle 2", "settings 0.5 4464 kinematic",
                                                         "body -4 -6"}));
    EXPECT_EQ(g_physics.fixtures, 0);
    EXPECT_EQ(console.Text(), "");
}

TEST_F(PhysicsBody, CircleWithUnevenScaleIsReportedAndBuiltAtScaleOne)
{
    // With scales 2 and 1 there is no single radius, so both count as 1: the radius is 10 * 0.1 =
    // 1 and the offset (-2, -3). The body is still made after the message.
    CreatePhysicsBody(Body(0, {{2, 3}, {10, 0}}, 2, 1), room);
    EXPECT_EQ(g_physics.calls, (std::vector<std::string>{"circle 1", "settings 0.5 4464 kinematic",
                                                         "body -2 -3"}));
    EXPECT_EQ(console.Text(),
              "ERROR!!! :: Image scale for physics object using circle collision should not vary "
              "across axes: ball\n\n");
}

TEST_F(PhysicsBody, CircleWithoutItsPointsIsReportedAndMakesNoBody)
{
    // Only the centre is given and the point with the radius is absent, so the build stops before
    // any shape or body call and leaves no fixture.
    CreatePhysicsBody(Body(0, {{2, 3}}), room);
    EXPECT_TRUE(g_physics.calls.empty());
    EXPECT_EQ(g_physics.fixtures, 0);
    EXPECT_EQ(console.Text(), "ERROR!!! :: Corrupt shape data for ball\n\n");
}

TEST_F(PhysicsBody, PolygonsKeepTheirWindingWhenMirrored)
{
    CreatePhysicsBody(Body(2, {{10, 0}, {0, 10}, {-10, 0}}), room);
    EXPECT_EQ(g_physics.calls,
              (std::vector<std::string>{"polygon", "point 1 0", "point 0 1", "point -1 0",
                                        "settings 0.5 4464 kinematic", "body 0 0"}));
    // The recorder keeps adding to its list, so it is emptied before the second body.
    g_physics.calls.clear();
    // Mirroring turns the points into (-1, 0), (-0, 1) and (1, 0), which reverses their winding.
    // They are handed over from last to first to restore it, so the list starts with 1 0 again.
    // Shapes 1 and 2 both take the polygon path.
    CreatePhysicsBody(Body(1, {{10, 0}, {0, 10}, {-10, 0}}, -1, 1), room);
    EXPECT_EQ(g_physics.calls,
              (std::vector<std::string>{"polygon", "point 1 0", "point -0 1", "point -1 0",
                                        "settings 0.5 4464 kinematic", "body 0 0"}));
}

TEST_F(PhysicsBody, NothingWithoutPhysicsASpriteOrAWorld)
{
    CInstance* i = Body(1, {{1, 1}});
    i->object->usesPhysics = false;
    CreatePhysicsBody(i, room);
    // Each condition is put back before the next one is broken, so every call has a single reason
    // to do nothing.
    i->object->usesPhysics = true;
    i->sprite_index = kMissing;
    CreatePhysicsBody(i, room);
    EXPECT_TRUE(g_physics.calls.empty());
    // With no hooks there is no world scale to ask for, and the call has to return without using
    // the others.
    Collision_SetPhysicsServices({});
    i->sprite_index = kBox4;
    CreatePhysicsBody(i, room);
    EXPECT_TRUE(g_physics.calls.empty());
}

}  // namespace

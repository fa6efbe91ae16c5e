/*
 * Checks how an instance keeps its two forms of velocity in step, how friction and gravity change
 * them, and how it follows a path. The fixture installs two process-wide hooks, a counter for
 * dirty-box reports and a lookup that yields one fake path, before it creates the instance. The
 * tests then call a setter or step method and compare the public fields with values worked out by
 * hand. Several write fields directly, either to plant a stale value that shows whether a
 * recomputation ran or to place the instance at a chosen point of the path.
 */
#include <cmath>
#include <limits>

#include "Object/Object_Motion.h"
#include "object_world.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The counter sits outside the fixture because CountDirty gets just an instance and has no way to
// reach the test object. A test that expects an exact count has to start from 0.
int g_dirtyCalls = 0;
void CountDirty(CInstance*) { ++g_dirtyCalls; }

// A straight path from (x0, y0) to (x1, y1) with a length of its own and one
// speed factor; it remembers the positions it was asked about.
struct FakePath : IPath {
    // Position is a fraction of the path: 0 gives (x0, y0), 1 gives (x1, y1). Nothing is clamped,
    // so 1.5 on the default path would give x 150.
    float x0 = 0, y0 = 0, x1 = 100, y1 = 0;
    float length = 100;
    // A factor of 100 means full speed. With the length of 100, a path speed of 25 then covers
    // 0.25 of the path per step.
    float factor = 100;
    // These hold real data once asked is true. The first query overwrites both, so the initial
    // zeros do not count as a position that was asked for.
    float lowest = 0, highest = 0;
    bool asked = false;

    float GetLength() override { return length; }
    void GetPosition(float position, float* x, float* y, float* speedFactor) override
    {
        if (!asked || position < lowest) lowest = position;
        if (!asked || position > highest) highest = position;
        asked = true;
        *x = x0 + (x1 - x0) * position;
        *y = y0 + (y1 - y0) * position;
        *speedFactor = factor;
    }
};

// Points into the running fixture, which owns the path. A test may set it to null to make path 3
// vanish while an instance still follows it.
FakePath* g_path = nullptr;
// Path 3 is the fake; no other path exists.
IPath* LookUp(int32_t index) { return index == 3 ? g_path : nullptr; }

struct Motion : ObjectWorld {
    FakePath path;
    CInstance* self = nullptr;

    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so self exists only while it is in
        // place.
        ObjectWorld::SetUp();
        CInstanceServices services;
        services.collisionMarkDirty = CountDirty;
        Instance_SetServices(services);
        g_path = &path;
        Motion_SetPathLookup(LookUp);
        self = new CInstance(10, 20, 100001, -1, false);
        // Cleared last, so that reports made while self is being constructed do not show up in a
        // test's count.
        g_dirtyCalls = 0;
    }
    void TearDown() override
    {
        // The instance goes before the path lookup and the base fixture are taken away.
        delete self;
        Motion_SetPathLookup(nullptr);
        g_path = nullptr;
        ObjectWorld::TearDown();
    }
};

// ---- the two forms of the velocity ------------------------------------------------------------

TEST_F(Motion, HspeedAndVspeedGiveDirectionAndSpeed)
{
    // The y axis points down while angles run anticlockwise, so the direction is the angle of (h,
    // -v). For (3, -4) that is 53.13 degrees, upwards, and for (3, 4) it is 360 - 53.13 = 306.87.
    // In the last row the raw angle is about 359.99994, which would miss the expected 0 by almost
    // a full circle without the snap.
    const struct {
        float h, v, direction, speed;
    } cases[] = {
        {3, -4, 53.130102f, 5},  {3, 4, 306.869898f, 5}, {0, 2, 270, 2},  {0, -2, 90, 2},
        {-3, 0, 180, 3},         {3, 0, 0, 3},           {0, 0, 0, 0},    {-1, -1, 135, 1.4142135f},
        // Within 0.0001 degrees of 0 and of 360: both snap to 0.
        {1, -1e-6f, 0, 1},       {1, 1e-6f, 0, 1},
    };
    for (const auto& c : cases) {
        CInstance i(0, 0, 100002, -1, false);
        i.bboxDirty = false;
        g_dirtyCalls = 0;
        i.SetHspeed(c.h);
        i.SetVspeed(c.v);
        const std::string at = std::to_string(c.h) + ", " + std::to_string(c.v);
        EXPECT_NEAR(i.direction, c.direction, 1e-4) << at;
        // Negative zero compares equal to 0, so the sign bit has to be tested separately.
        EXPECT_FALSE(std::signbit(i.direction)) << at;
        EXPECT_FLOAT_EQ(i.speed, c.speed) << at;
        if (c.h != 0 || c.v != 0) {
            EXPECT_TRUE(i.bboxDirty) << at;
            // The count is not fixed: a row such as (0, 2) changes one component and (3, 4)
            // changes both, and a setter given the value it already has does not recompute.
            EXPECT_GT(g_dirtyCalls, 0) << at;
        }
    }
    self->SetHspeed(3);
    self->SetVspeed(-4);
    EXPECT_EQ(self->speed, 5.0f);  // exactly
}

TEST_F(Motion, DirectionAndSpeedGiveHspeedAndVspeedWithoutResidue)
{
    // The components are h = speed * cos(direction) and v = -speed * sin(direction). Direction 90
    // with speed -2 gives v = -(-2 * 1) = 2, so a negative speed moves backwards along an
    // unchanged direction.
    const struct {
        float direction, speed, h, v;
    } cases[] = {
        {90, 4, 0, -4},  {0, 4, 4, 0},     {180, 4, -4, 0}, {270, 4, 0, 4},
        {45, 4, 2.8284271f, -2.8284271f},  {90, -2, 0, 2},  {0, -3, -3, 0},
    };
    for (const auto& c : cases) {
        CInstance i(0, 0, 100002, -1, false);
        i.SetDirection(c.direction);
        i.SetSpeed(c.speed);
        EXPECT_FLOAT_EQ(i.hspeed, c.h) << c.direction << " " << c.speed;
        EXPECT_FLOAT_EQ(i.vspeed, c.v) << c.direction << " " << c.speed;
        if (c.h == 0) {
            EXPECT_EQ(i.hspeed, 0.0f) << c.direction;  // not a tiny residue
            // Negating the sine term turns a plain 0 into -0.0, as with direction 0 and speed 4,
            // so zeros have to come out with a positive sign.
            EXPECT_FALSE(std::signbit(i.hspeed)) << c.direction;
        }
        if (c.v == 0) {
            EXPECT_FALSE(std::signbit(i.vspeed)) << c.direction;
        }
        // A negative speed keeps its sign and the direction.
        EXPECT_EQ(i.speed, c.speed);
        EXPECT_FLOAT_EQ(i.direction, c.direction);
    }
}

TEST_F(Motion, SetDirectionWrapsIntoTheCircleAndEndsForAnyValue)
{
    // The stored range is [0, 360), with 360 itself excluded. -720.5 leaves a remainder of -0.5
    // and becomes 359.5. Repeated subtraction would never finish for 1e30, because 1e30 - 360 is
    // again 1e30 in single precision. Values that are not finite become 0.
    const struct {
        float value, stored;
    } cases[] = {
        {-90, 270},
        {720, 0},
        {360, 0},
        {-720.5f, 359.5f},
        {405, 45},
        {-0.0f, 0},
        {-1e-30f, 0},  // 360 - 1e-30 is 360 in single precision
        {1e30f, static_cast<float>(std::fmod(static_cast<double>(1e30f), 360.0))},
        {-1e30f, static_cast<float>(360.0 + std::fmod(static_cast<double>(-1e30f), 360.0))},
        {kInf, 0},
        {-kInf, 0},
        {kNaN, 0},
    };
    for (const auto& c : cases) {
        self->SetSpeed(2);
        self->SetDirection(c.value);
        EXPECT_EQ(self->direction, c.stored) << c.value;
        EXPECT_FALSE(std::signbit(self->direction)) << c.value;
        EXPECT_GE(self->direction, 0.0f) << c.value;
        EXPECT_LT(self->direction, 360.0f) << c.value;
        // The sine and cosine of an infinite or NaN angle are NaN, so an unfiltered direction
        // would spoil both components and, through them, the position.
        EXPECT_TRUE(std::isfinite(self->hspeed) && std::isfinite(self->vspeed)) << c.value;
    }
}

TEST_F(Motion, UnchangedSetterValuesRecomputeOnlyForTheDirection)
{
    // SetSpeed returns early when its value is unchanged and leaves the stale 99 alone.
    // SetDirection recomputes even for the same value, which brings hspeed back to 3.
    self->SetDirection(0);
    self->SetSpeed(3);
    self->hspeed = 99;  // stale on purpose
    self->SetSpeed(3);
    EXPECT_EQ(self->hspeed, 99.0f);
    self->SetDirection(0);
    EXPECT_EQ(self->hspeed, 3.0f);

    self->direction = 45;  // stale on purpose
    self->SetHspeed(3);
    EXPECT_EQ(self->direction, 45.0f);
    // A real change rebuilds both direction and speed from (3, -3). The angle is 45, the same as
    // the planted value, so it is the speed going from 3 to sqrt(18) that shows the recomputation.
    self->SetVspeed(-3);
    EXPECT_FLOAT_EQ(self->direction, 45.0f);
    EXPECT_FLOAT_EQ(self->speed, std::sqrt(18.0f));
}

TEST_F(Motion, AddMotionSumsTheVectors)
{
    // The vectors (3, 0) and (0, -4) add up to a 3-4-5 triangle, so direction and speed have to be
    // derived again from the summed components.
    self->AddMotion(0, 3);
    self->AddMotion(90, 4);
    EXPECT_FLOAT_EQ(self->hspeed, 3.0f);  // unsnapped: cos(90) leaves a residue
    EXPECT_FLOAT_EQ(self->vspeed, -4.0f);
    EXPECT_NEAR(self->direction, 53.130102, 1e-4);
    EXPECT_FLOAT_EQ(self->speed, 5.0f);
}

TEST_F(Motion, SetPositionMarksTheBoxOnlyWhenItMoves)
{
    self->bboxDirty = false;
    self->SetPosition(10, 20);
    EXPECT_FALSE(self->bboxDirty);
    EXPECT_EQ(g_dirtyCalls, 0);
    self->SetPosition(10, 21);
    EXPECT_TRUE(self->bboxDirty);
    // One move makes exactly one report, even though the box was already checked for the unchanged
    // position before.
    EXPECT_EQ(g_dirtyCalls, 1);
    EXPECT_EQ(self->x, 10.0f);
    EXPECT_EQ(self->y, 21.0f);
}

// ---- friction and gravity ----------------------------------------------------------------------

TEST_F(Motion, FrictionSlowsToRestButNeverReverses)
{
    // Friction works on the size of the speed and keeps its sign: -5 with friction 1 becomes -4.
    // When friction exceeds what is left, as with 1 and 3, the result is 0 and not -2.
    const struct {
        float speed, friction, after;
    } cases[] = {
        {1, 3, 0},  {-1, 3, 0},   {5, 1, 4}, {-5, 1, -4},
        {1, 1, 0},  {2, -1, 3},   {-2, -1, -3},  // negative friction accelerates
        {0, 3, 0},  {4, 0, 4},
    };
    for (const auto& c : cases) {
        CInstance i(0, 0, 100002, -1, false);
        i.SetDirection(0);
        i.SetSpeed(c.speed);
        i.friction = c.friction;
        i.ApplyFrictionGravity();
        EXPECT_EQ(i.speed, c.after) << c.speed << " " << c.friction;
        // At direction 0 hspeed equals the signed speed, so this shows that the new speed also
        // reached the components.
        EXPECT_EQ(i.hspeed, c.after) << c.speed << " " << c.friction;
        EXPECT_EQ(i.direction, 0.0f);
    }
}

TEST_F(Motion, FrictionLeavesTheVelocityAloneWhenSpeedDoesNotChange)
{
    self->SetDirection(0);
    self->SetSpeed(2);
    self->hspeed = 7;  // stale on purpose: not recomputed without a change
    self->friction = 0;
    self->ApplyFrictionGravity();
    EXPECT_EQ(self->hspeed, 7.0f);
}

TEST_F(Motion, GravityPullsAlongItsDirectionEachStep)
{
    self->gravity = 0.5f;
    self->gravity_direction = 270;
    self->ApplyFrictionGravity();
    // Direction 270 points down, which is positive vspeed. Each call adds the gravity vector to
    // the velocity already there, hence 0.5 and then 1.0.
    EXPECT_FLOAT_EQ(self->vspeed, 0.5f);
    EXPECT_NEAR(self->hspeed, 0.0, 1e-6);
    EXPECT_EQ(self->direction, 270.0f);
    EXPECT_FLOAT_EQ(self->speed, 0.5f);
    self->ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(self->vspeed, 1.0f);
    EXPECT_FLOAT_EQ(self->speed, 1.0f);

    // A negative gravity pulls away from its direction.
    CInstance up(0, 0, 100002, -1, false);
    up.gravity = -0.5f;
    up.gravity_direction = 270;
    up.ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(up.vspeed, -0.5f);
    EXPECT_EQ(up.direction, 90.0f);

    // Friction runs first, then gravity.
    CInstance both(0, 0, 100002, -1, false);
    // The values tell the order apart: friction first takes 1 down to 0 and gravity adds 2, giving
    // 2. The other way round, 1 + 2 - 3 would give 0.
    both.SetDirection(0);
    both.SetSpeed(1);
    both.friction = 3;
    both.gravity = 2;
    both.gravity_direction = 0;
    both.ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(both.hspeed, 2.0f);
    EXPECT_FLOAT_EQ(both.speed, 2.0f);
}

// ---- starting a path -------------------------------------------------------------------------------

TEST_F(Motion, StartPathRefusesWhatCannotBeFollowed)
{
    // The arguments are path, speed, scale, orientation, relative start and end action. An index
    // of -1 means that no path is followed. The refused calls come first, because one accepted
    // start would leave the index at 3.
    self->StartPath(-1, 4, 1, 0, true, 0);
    EXPECT_EQ(self->path_index, -1);
    self->StartPath(7, 4, 1, 0, true, 0);  // no such path
    EXPECT_EQ(self->path_index, -1);
    path.length = 0;
    self->StartPath(3, 4, 1, 0, true, 0);
    EXPECT_EQ(self->path_index, -1);
    path.length = 100;
    self->StartPath(3, 4, -1, 0, true, 0);
    EXPECT_EQ(self->path_index, -1);
    self->StartPath(3, 4, kNaN, 0, true, 0);
    EXPECT_EQ(self->path_index, -1);
    // Zero is the smallest scale accepted; negative values and NaN are refused.
    self->StartPath(3, 4, 0, 0, true, 0);
    EXPECT_EQ(self->path_index, 3);
}

TEST_F(Motion, StartPathRelativeOrAbsolute)
{
    // A negative speed starts at position 1, the far end, and the previous position starts there
    // too. A relative start takes the instance's own place as the path's origin and does not move
    // it.
    self->StartPath(3, -5, 2, 30, true, 3);
    EXPECT_EQ(self->path_index, 3);
    EXPECT_EQ(self->path_speed, -5.0f);
    EXPECT_EQ(self->path_position, 1.0f);
    EXPECT_EQ(self->path_positionprevious, 1.0f);
    EXPECT_EQ(self->path_scale, 2.0f);
    EXPECT_EQ(self->path_orientation, 30.0f);
    EXPECT_EQ(self->path_endaction, 3);
    EXPECT_EQ(self->pathXStart, 10.0f);
    EXPECT_EQ(self->pathYStart, 20.0f);
    EXPECT_EQ(self->x, 10.0f);

    path.x0 = 50, path.y0 = 60, path.x1 = 150, path.y1 = 60;
    // An absolute start keeps the path's own coordinates: the origin is its point at position 0,
    // (50, 60), while the instance jumps to the end it will run from.
    self->StartPath(3, -5, 1, 0, false, 0);
    EXPECT_EQ(self->x, 150.0f);  // onto the end: it runs backwards
    EXPECT_EQ(self->y, 60.0f);
    EXPECT_EQ(self->pathXStart, 50.0f);
    EXPECT_EQ(self->pathYStart, 60.0f);
    self->StartPath(3, 5, 1, 0, false, 0);
    EXPECT_EQ(self->x, 50.0f);
    EXPECT_EQ(self->path_position, 0.0f);
}

// ---- stepping along a path --------------------------------------------------------------------------

TEST_F(Motion, StepPathMovesAlongThePathAndLeavesNoSpeed)
{
    // Gives the instance a velocity beforehand, so that the zeros below mean something. The path
    // moves it by position, and a leftover speed would be a second source of movement.
    self->SetDirection(200);
    self->SetSpeed(3);
    self->StartPath(3, 25, 1, 0, true, 0);
    EXPECT_FALSE(self->StepPath());
    EXPECT_FLOAT_EQ(self->path_position, 0.25f);
    EXPECT_FLOAT_EQ(self->x, 35.0f);
    EXPECT_FLOAT_EQ(self->y, 20.0f);
    EXPECT_EQ(self->direction, 0.0f);  // along the path
    EXPECT_EQ(self->speed, 0.0f);
    EXPECT_EQ(self->hspeed, 0.0f);
    EXPECT_EQ(self->vspeed, 0.0f);
    EXPECT_TRUE(self->bboxDirty);
}

TEST_F(Motion, StepPathScalesRotatesAndHonoursTheSpeedFactor)
{
    // Orientation 90 turns a path to the right into one going up; scale 2
    // doubles the offsets and halves the fraction of the path per step.
    self->StartPath(3, 40, 2, 90, true, 0);
    // The step is 40 / (100 * 2) = 0.2. That point lies 20 to the right on the path, doubled to 40
    // and turned upwards, so y is 20 - 40 = -20.
    EXPECT_FALSE(self->StepPath());
    EXPECT_FLOAT_EQ(self->path_position, 0.2f);
    EXPECT_NEAR(self->x, 10.0, 1e-4);
    EXPECT_FLOAT_EQ(self->y, -20.0f);
    EXPECT_EQ(self->direction, 90.0f);

    // The step becomes 40 * 50 / 100 / 100 = 0.2, where full speed would give 0.4.
    path.factor = 50;  // half speed
    self->StartPath(3, 40, 1, 0, true, 0);
    self->StepPath();
    EXPECT_FLOAT_EQ(self->path_position, 0.2f);
}

TEST_F(Motion, EndActionsAtBothEnds)
{
    // A path from x 10 to x 110 (relative start at 10, 20), half of it per step.
    const struct {
        const char* what;
        int32_t action;
        // The speed and position before the step; the fields after these are the values expected
        // once it is done. Restarting from 0.75 reaches 1.25 and wraps to 0.25, x 35. Continuing
        // also moves the origin by the path's 100, so x is 135. Reversing from 0.6 reaches 1.1,
        // mirrors to 0.9 and flips the speed. Stopping clears the path index but leaves the path
        // speed.
        float speed, from;
        float position, pathSpeed, x;
        int32_t index;
    } cases[] = {
        {"stop at the end", 0, 50, 0.75f, 1, 50, 110, -1},
        {"restart at the end", 1, 50, 0.75f, 0.25f, 50, 35, 3},
        {"continue at the end", 2, 50, 0.75f, 0.25f, 50, 135, 3},
        {"reverse at the end", 3, 50, 0.6f, 0.9f, -50, 100, 3},
        {"unknown action stops", 7, 50, 0.75f, 1, 50, 110, -1},
        // The path always stops at its end, also when it ran backwards.
        {"stop at the start", 0, -50, 0.25f, 1, -50, 110, -1},
        {"restart at the start", 1, -50, 0.25f, 0.75f, -50, 85, 3},
        {"continue at the start", 2, -50, 0.25f, 0.75f, -50, -15, 3},
        {"reverse at the start", 3, -50, 0.25f, 0.25f, 50, 35, 3},
        // Exactly 0 is the start, whichever end action.
        {"restart onto 0", 1, -50, 0.5f, 1, -50, 110, 3},
        {"continue onto 0", 2, -50, 0.5f, 1, -50, 10, 3},
        {"reverse onto 0", 3, -50, 0.5f, 0, 50, 10, 3},
    };
    for (const auto& c : cases) {
        CInstance i(10, 20, 100002, -1, false);
        i.StartPath(3, c.speed, 1, 0, true, c.action);
        // Written after StartPath, which puts the position at 0 or 1 itself.
        i.path_position = c.from;
        // Reaching an end is reported for each action, also when the path goes on afterwards.
        EXPECT_TRUE(i.StepPath()) << c.what;
        EXPECT_FLOAT_EQ(i.path_position, c.position) << c.what;
        EXPECT_EQ(i.path_speed, c.pathSpeed) << c.what;
        EXPECT_FLOAT_EQ(i.x, c.x) << c.what;
        EXPECT_EQ(i.y, 20.0f) << c.what;
        EXPECT_EQ(i.path_index, c.index) << c.what;
    }
}

TEST_F(Motion, APathAtRestOnAnEndStaysThere)
{
    // Position 0 counts as the start when a step arrives there, but not when the speed is 0.
    // Otherwise restart would jump to position 1 and continue would shift the origin by -100 on
    // each step.
    for (int32_t action = 0; action <= 3; ++action) {
        CInstance i(10, 20, 100002, -1, false);
        i.StartPath(3, 0, 1, 0, true, action);
        for (int step = 0; step < 3; ++step) {
            EXPECT_FALSE(i.StepPath()) << action;
            EXPECT_EQ(i.path_position, 0.0f) << action;
            EXPECT_EQ(i.x, 10.0f) << action;
            EXPECT_EQ(i.pathXStart, 10.0f) << action;
        }
        EXPECT_EQ(i.path_index, 3) << action;
    }
}

TEST_F(Motion, ContinueFollowsTheRotatedAndScaledPath)
{
    path.x1 = 100, path.y1 = 50;
    self->StartPath(3, 50, 2, 90, true, 2);
    // Starting on the end makes a single step of 50 / (100 * 2) = 0.25 cross it, so the origin
    // shifts once.
    self->path_position = 1;
    self->StepPath();
    // The end-to-start offset (100, 50) turned by 90 and doubled: (100, -200).
    EXPECT_NEAR(self->pathXStart, 110.0, 1e-3);
    EXPECT_NEAR(self->pathYStart, -180.0, 1e-3);
}

TEST_F(Motion, ScaleZeroDoesNotMoveAndNeverEnds)
{
    // A zero scale shrinks the path to its origin: the position stays, and
    // no end action fires End of Path over and over.
    for (int action : {0, 1, 2, 3}) {
        // The same instance serves each action, and a relative start takes its origin from x and
        // y, so they are put back first.
        self->x = 10, self->y = 20;
        self->StartPath(3, 50, 0, 0, true, action);
        // Length times scale is 0 here, so dividing the speed by it would give an infinite step.
        // The many rounds show that nothing builds up over time.
        for (int step = 0; step < 100; ++step) {
            EXPECT_FALSE(self->StepPath()) << action;
            EXPECT_EQ(self->x, 10.0f) << action;
            EXPECT_EQ(self->y, 20.0f) << action;
            EXPECT_EQ(self->path_position, 0.0f) << action;
        }
        EXPECT_EQ(self->path_index, 3) << action;
        EXPECT_EQ(self->path_scale, 0.0f);
    }
    // Only positions in [0, 1] ever reach the path.
    EXPECT_GE(path.lowest, 0.0f);
    EXPECT_LE(path.highest, 1.0f);
}

TEST_F(Motion, AStepPastSeveralEndsComesBackIntoThePath)
{
    // A step that runs several lengths of the path: the position stays in
    // [0, 1] and the step reports one end.
    struct Case {
        // Restart and continue drop whole laps, while reverse mirrors at one end after the other
        // and flips the speed each time. For 3.25 that runs 3.25, -1.25, 1.25, 0.75: three flips,
        // so a forward speed ends up backwards.
        int action;
        float position;  // where the step left it, past the end
        float speed;
        float expected;
        float speedAfter;
    } cases[] = {
        {1, 3.25f, 50, 0.25f, 50},    // restart: three laps
        {1, -2.5f, -50, 0.5f, -50},   // restart backwards
        {3, 2.25f, 50, 0.25f, 50},    // reverse: bounced at the end and the start
        {3, 3.25f, 50, 0.75f, -50},   // and at the end again
        {3, -1.25f, -50, 0.75f, -50}, // from the start and the end
        {3, -0.25f, -50, 0.25f, 50},
        {2, 2.5f, 50, 0.5f, 50},      // continue: two laps
    };
    for (const Case& c : cases) {
        self->x = 10, self->y = 20;
        self->StartPath(3, c.speed, 1, 0, true, c.action);
        // Taken before the step, since continue moves the origin once per lap: 2.5 drops two laps,
        // a shift of 200.
        const float startX = self->pathXStart;
        self->path_position = c.position;
        self->path_speed = 0.000001f * (c.speed > 0 ? 1 : -1);  // the step adds next to nothing
        EXPECT_TRUE(self->StepPath()) << c.action << " " << c.position;
        EXPECT_NEAR(self->path_position, c.expected, 1e-4) << c.action << " " << c.position;
        // Only the sign can be compared, because the speed was replaced by a tiny one after the
        // start.
        EXPECT_EQ(self->path_speed > 0, c.speedAfter > 0) << c.action << " " << c.position;
        if (c.action == 2) {
            EXPECT_NEAR(self->pathXStart - startX, 2 * (path.x1 - path.x0), 1e-3);
        }
        // The position is back inside the path, so the next tiny step reaches no end.
        EXPECT_FALSE(self->StepPath()) << c.action << " " << c.position;  // once per real end
    }
}

TEST_F(Motion, StepPathWithoutAPathIsNothing)
{
    EXPECT_FALSE(self->StepPath());
    self->StartPath(3, 50, 1, 0, true, 1);
    // The instance began the path properly, yet the lookup now returns null in the middle of it.
    // The step has to leave position and place as they were and report no end.
    g_path = nullptr;  // the path went away
    EXPECT_FALSE(self->StepPath());
    EXPECT_EQ(self->path_position, 0.0f);
    EXPECT_EQ(self->x, 10.0f);
}

TEST_F(Motion, PathPositionSettersClamp)
{
    // Both setters limit to [0, 1], infinities included. NaN fails every ordered comparison, so a
    // plain pair of limit checks would let it through; it is stored as 0.
    const struct {
        float value, stored;
    } cases[] = {{1.5f, 1}, {-0.2f, 0}, {0.3f, 0.3f}, {1, 1}, {kNaN, 0}, {kInf, 1}, {-kInf, 0}};
    for (const auto& c : cases) {
        self->SetPathPosition(c.value);
        EXPECT_EQ(self->path_position, c.stored) << c.value;
        self->SetPathPositionPrevious(c.value);
        EXPECT_EQ(self->path_positionprevious, c.stored) << c.value;
    }
    // The path speed is not limited, since its sign says which way the path is run.
    self->SetPathSpeed(-7);
    EXPECT_EQ(self->path_speed, -7.0f);
}

}  // namespace

/*
 * Drives the movement, collision, distance, geometry and path planning built-ins against a small
 * room of stub sprites. Most tests place instances with Kind and At, call a built-in directly
 * through Call or Real, and compare the result value, the type of that value and what became of
 * the instance. The collision flag, the path lookup, the random hook and the planner services are
 * global, so the fixture resets them before and after a test. Collision tests run with and without
 * the spatial tree where both must agree. The planning tests swap in a recorder that logs what the
 * built-ins pass on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Motion.h"
#include "Motion/Motion_PlanningServices.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Motion.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_Stages.h"
#include "Support/Support_DSCommon.h"
#include "runner/Object/collision_sprites.h"
#include "runner/Object/object_world.h"

namespace {

constexpr int32_t kBlock = 0;    // 8 x 8, no masks
constexpr int32_t kHoled = 1;    // 16 x 16, precise, column 10 empty
constexpr int32_t kBig = 2;      // 64 x 64, no masks
constexpr int32_t kTall = 3;     // 8 x 64, no masks
// The number a query gives when it finds no instance.
constexpr double kNoone = -4.0;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Wraps a number as a built-in argument. Flags, ids and object indices go through it too, since
// they all arrive as reals.
RValue N(double d) { return RValue_Real(d); }

// A room of stub sprites with collision bookkeeping installed; every call
// goes straight to the built-in.
struct MotionBuiltins : ObjectWorld {
    StubSpriteService sprites;
    ErrorCapture errors;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        Error_Reset();
        // Set after Error_Reset; the test of missing paths repeats the two in the same order.
        g_ErrorOptions.headless = true;
        g_CollisionSpatialTree = false;
        Collision_Reset();
        Collision_Install();
        // An empty set of services stands for a room without a planner, which
        // PlanningWithoutAPlanner relies on.
        MotionPlanning_SetServices({});
        Motion_SetPathLookup(nullptr);
        DS_SetRandomHook(nullptr);
        room->width = 640;
        room->height = 480;
        AddStubSprite(kBlock, Plain(8, 8));
        // Sixteen equal rows give a 16 x 16 mask. Ten X come before the dot, so the empty column
        // is number 10, counted from 0.
        std::vector<std::string> rows(16, "XXXXXXXXXX.XXXXX");
        AddStubSprite(kHoled, Precise(16, 16, {rows}));
        AddStubSprite(kBig, Plain(64, 64));
        AddStubSprite(kTall, Plain(8, 64));
    }
    void TearDown() override
    {
        // The globals below outlive the fixture. A path lookup or planner left behind would still
        // be in force for the next test that does not set its own.
        ObjectWorld::TearDown();
        g_CollisionSpatialTree = false;
        Collision_Reset();
        MotionPlanning_SetServices({});
        Motion_SetPathLookup(nullptr);
        DS_SetRandomHook(nullptr);
        Error_Reset();
    }

    // Makes a new object on each call, so two calls with the same sprite still give two different
    // targets.
    CObject* Kind(int32_t sprite, bool solid = false)
    {
        CObject* def = Def();
        def->spriteIndex = sprite;
        if (solid) def->flags |= OBJECT_FLAG_SOLID;
        return def;
    }
    // An instance at (x, y) as the room would have it.
    CInstance* At(CObject* def, float x, float y)
    {
        CInstance* i = Make(def);
        // The previous position equals the current one, so the instance does not look as if it had
        // just moved.
        i->x = i->xprevious = x;
        i->y = i->yprevious = y;
        i->bboxDirty = true;
        // Comes after the position and the dirty flag are set, so the bookkeeping meets the
        // instance where it is meant to stand.
        Collision_AddInstance(i);
        return i;
    }
    // Tree mode with every instance made so far in the tree.
    static void UseTree()
    {
        // Tests build their instances in plain mode and call this last; the flag is set first and
        // then the tree is rebuilt.
        g_CollisionSpatialTree = true;
        Collision_RebuildTree();
    }

    static RValue Call(MotionBuiltin* fn, std::initializer_list<RValue> argList,
                       CInstance* self = nullptr, CInstance* other = nullptr)
    {
        // The elements of an initializer list are constant, while the built-ins take a pointer
        // they may write through, so the arguments are copied.
        std::vector<RValue> args(argList);
        RValue result = RValue_Undefined();
        fn(&result, self, other, static_cast<int>(args.size()), args.data());
        return result;
    }
    // The real result (NaN when the result is not a real).
    static double Real(MotionBuiltin* fn, std::initializer_list<RValue> args,
                       CInstance* self = nullptr, CInstance* other = nullptr)
    {
        RValue r = Call(fn, args, self, other);
        // A not-a-number result is unequal to everything, so EXPECT_EQ fails when a built-in
        // answers with another type.
        const double d = r.Kind() == VALUE_REAL ? r.val : std::nan("");
        RValue::Free(&r);
        return d;
    }
    static double Id(const CInstance* i) { return i ? i->id : kNoone; }
};

// Everything a placement test could leave changed on an instance, with the dirty flag included.
struct Box {
    int32_t l, t, r, b;
    bool dirty;
    float x, y;
    // The floats are compared exactly on purpose: a position must be put back, not worked out
    // again with a small rounding error.
    bool operator==(const Box& o) const
    {
        return l == o.l && t == o.t && r == o.r && b == o.b && dirty == o.dirty && x == o.x &&
               y == o.y;
    }
};
Box Snapshot(const CInstance* i)
{
    return {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom, i->bboxDirty, i->x, i->y};
}

// ---- tests at another position ------------------------------------------------------------------

TEST_F(MotionBuiltins, PlacementTestsPutSelfBackExactly)
{
    for (bool tree : {false, true}) {
        for (bool dirtyBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << "tree " << tree << " dirty " << dirtyBefore);
            // The old tree is switched off before its instances are deleted, and each of the four
            // rounds starts from an empty room.
            g_CollisionSpatialTree = false;
            Instance_DeleteAll();
            Collision_Reset();
            CObject* mover = Kind(kBlock);
            CObject* wallKind = Kind(kBlock, true);
            CInstance* self = At(mover, 100, 100);
            CInstance* wall = At(wallKind, 120, 100);
            if (tree) UseTree();
            Compute_BoundingBox(self, true);
            Compute_BoundingBox(wall, true);
            // Only the flag changes. The box numbers stay correct, so the snapshot tells whether a
            // call leaves the flag as it found it.
            if (dirtyBefore) self->bboxDirty = true;
            const Box before = Snapshot(self);

            // At x = 116 the mover would cover 116 to 123 and overlap the wall, which covers 120
            // to 127. At y = 140 it is clear of the wall. With the caller itself as target the
            // answer is 0, since an instance does not meet itself.
            struct Case {
                const char* what;
                MotionBuiltin* fn;
                std::vector<RValue> args;
                double expected;
            } cases[] = {
                {"place_free blocked", F_PlaceFree, {N(116), N(100)}, 0},
                {"place_free clear", F_PlaceFree, {N(200), N(100)}, 1},
                {"place_empty blocked", F_PlaceEmpty, {N(116), N(100)}, 0},
                {"place_empty clear", F_PlaceEmpty, {N(100), N(200)}, 1},
                {"place_meeting all", F_PlaceMeeting, {N(116), N(100), N(TARGET_ALL)}, 1},
                {"place_meeting object", F_PlaceMeeting, {N(116), N(100), N(wallKind->index)}, 1},
                {"place_meeting id", F_PlaceMeeting, {N(116), N(100), N(wall->id)}, 1},
                {"place_meeting miss", F_PlaceMeeting, {N(116), N(140), N(TARGET_ALL)}, 0},
                {"place_meeting noone", F_PlaceMeeting, {N(116), N(100), N(TARGET_NOONE)}, 0},
                {"place_meeting self", F_PlaceMeeting, {N(116), N(100), N(TARGET_SELF)}, 0},
            };
            for (Case& c : cases) {
                SCOPED_TRACE(c.what);
                RValue result = RValue_Undefined();
                c.fn(&result, self, nullptr, static_cast<int>(c.args.size()), c.args.data());
                EXPECT_EQ(result.Kind(), VALUE_REAL);
                EXPECT_EQ(result.val, c.expected);
                // Compared after each call and not once at the end, so the trace names the call
                // that left something moved.
                EXPECT_TRUE(Snapshot(self) == before);
            }
            // The tree still holds self where it stands.
            Compute_BoundingBox(self, true);
            // The small rectangle lies inside the original box of self and well away from the
            // wall. If the tree had kept self at one of the tested places, this search would miss
            // it.
            EXPECT_EQ(Id(Command_CollisionRectangle(nullptr, 101, 101, 102, 102, TARGET_ALL, false,
                                                    false)),
                      self->id);
        }
    }
}

TEST_F(MotionBuiltins, PlaceMeetingOtherAndNoSelf)
{
    CObject* kind = Kind(kBlock);
    CInstance* self = At(kind, 0, 0);
    CInstance* other = At(kind, 40, 0);
    // Moved to 36, self would cover 36 to 43, and the other instance starts at 40.
    EXPECT_EQ(Real(F_PlaceMeeting, {N(36), N(0), N(TARGET_OTHER)}, self, other), 1.0);
    EXPECT_EQ(Real(F_PlaceMeeting, {N(36), N(0), N(TARGET_OTHER)}, self, nullptr), 0.0);
    // Without a caller there is no box to place, so even the target for all instances gives 0.
    EXPECT_EQ(Real(F_PlaceMeeting, {N(36), N(0), N(TARGET_ALL)}, nullptr, nullptr), 0.0);
}

TEST_F(MotionBuiltins, InstancePlaceAndPositionThroughTheRegistry)
{
    // This test goes by name through the registry, which is emptied first so that
    // InitGameFunctions starts from nothing.
    Builtin_FreeAll();
    InitGameFunctions();
    CObject* kind = Kind(kBlock);
    CInstance* self = At(kind, 0, 0);
    CInstance* other = At(kind, 40, 0);
    Compute_BoundingBox(self, true);
    const Box before = Snapshot(self);
    int id = -1;
    // Without a valid id the lines below would call a null function, so the test stops here.
    ASSERT_TRUE(Builtin_Find("instance_place", &id));
    BuiltinFn place = nullptr;
    Builtin_Get(id, nullptr, &place, nullptr, nullptr);
    RValue args[] = {N(36), N(0), N(TARGET_ALL)};
    RValue result = RValue_Undefined();
    place(&result, self, nullptr, 3, args);
    EXPECT_EQ(result.val, other->id);
    // Back where it was; the box it reads is the one it had.
    EXPECT_EQ(self->x, before.x);
    EXPECT_EQ(self->y, before.y);
    Compute_BoundingBox(self, true);
    EXPECT_TRUE(Snapshot(self) == before);
    Builtin_FreeAll();
}

// ---- instance_nearest and instance_furthest -----------------------------------------------------

TEST_F(MotionBuiltins, NearestAndFurthestTiesGoToTheFirstInTheRoomList)
{
    Builtin_FreeAll();
    InitGameFunctions();
    // Looks a built-in up by name and calls it without self or other, which these two searches do
    // not need.
    auto call = [](const char* name, float x, float y, int32_t target) {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id));
        BuiltinFn fn = nullptr;
        Builtin_Get(id, nullptr, &fn, nullptr, nullptr);
        RValue args[] = {N(x), N(y), N(target)};
        RValue result = RValue_Undefined();
        fn(&result, nullptr, nullptr, 3, args);
        return result.val;
    };
    CObject* kind = Kind(kBlock);
    CObject* otherKind = Kind(kBlock);
    CInstance* a = At(kind, 10, 0);    // distance 10 from the origin
    CInstance* b = At(kind, 0, 10);    // 10 as well, later in the list
    CInstance* c = At(kind, 30, 40);   // 50
    CInstance* d = At(otherKind, 0, 50);  // 50, another object, last
    // The second instance is just as near, so it must not replace the first: a search that
    // accepted equal distances would return b.
    EXPECT_EQ(call("instance_nearest", 0, 0, TARGET_ALL), a->id);
    EXPECT_EQ(call("instance_nearest", 0, 0, kind->index), a->id);
    // Both c and d are 50 away (30 and 40 across and down, or 50 straight down). The earlier one
    // wins here, and naming the object of d below leaves out c.
    EXPECT_EQ(call("instance_furthest", 0, 0, TARGET_ALL), c->id);
    EXPECT_EQ(call("instance_furthest", 0, 0, otherKind->index), d->id);
    // An id target gives no instance.
    EXPECT_EQ(call("instance_furthest", 0, 0, b->id), kNoone);
    // The mark alone is enough: the instance is still in the room list but is passed over, and b
    // is next with the same distance.
    a->markedDestroyed = true;
    EXPECT_EQ(call("instance_nearest", 0, 0, TARGET_ALL), b->id);
    Builtin_FreeAll();
}

// ---- position_meeting ---------------------------------------------------------------------------

TEST_F(MotionBuiltins, PositionMeetingTakesWholeNumbersOnlyInTheTree)
{
    // Pixel column 10 of the sprite is empty: (10.9, 5.2) rounds onto
    // column 11, (10, 5) lies in the hole.
    CObject* kind = Kind(kHoled);
    CInstance* i = At(kind, 0, 0);
    // In plain mode the point keeps its fraction and 10.9 lands on the filled column 11. In tree
    // mode it is cut to 10 and falls into the hole. The same point therefore gives two answers,
    // and an id target behaves like plain mode even with the tree on.
    struct Case {
        bool tree;
        int32_t target;
        bool expected;
    } cases[] = {
        {false, TARGET_ALL, true},
        {false, 0, true},
        {true, TARGET_ALL, false},
        {true, 0, false},  // an object not outnumbered by the tree's height uses it
        {true, 100000, true},  // an id always scans
        {true, 12345, false},  // no such object
    };
    // The real index and id replace placeholders by row number, so a row added above these must
    // shift the numbers here as well.
    cases[1].target = kind->index;
    cases[3].target = kind->index;
    cases[4].target = i->id;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tree " << c.tree << " target " << c.target);
        g_CollisionSpatialTree = false;
        if (c.tree) UseTree();
        // The answer is a bool, while place_meeting above gives a real.
        RValue r = Call(F_PositionMeeting, {N(10.9), N(5.2), N(c.target)});
        EXPECT_EQ(r.Kind(), VALUE_BOOL);
        EXPECT_EQ(r.val != 0.0, c.expected);
        // The function behind the built-in must give the same answer for the same point, given as
        // floats.
        EXPECT_EQ(Collision_PositionMeeting(nullptr, nullptr, 10.9f, 5.2f, c.target), c.expected);
    }
    // Self names the caller.
    g_CollisionSpatialTree = false;
    EXPECT_EQ(Call(F_PositionMeeting, {N(3), N(3), N(TARGET_SELF)}, i).val, 1.0);
    // The sprite ends at column 15, so x = 30 is outside it.
    EXPECT_EQ(Call(F_PositionMeeting, {N(30), N(3), N(TARGET_SELF)}, i).val, 0.0);
}

TEST_F(MotionBuiltins, PositionEmptyDestroyAndChange)
{
    CObject* kind = Kind(kBlock);
    CObject* into = Kind(kBlock);
    CInstance* a = At(kind, 0, 0);
    // The boxes of a and b cover 0 to 7 and 4 to 11, so the point (5, 5) lies in both, while c
    // stands apart.
    CInstance* b = At(kind, 4, 4);
    CInstance* c = At(kind, 40, 0);
    EXPECT_EQ(Real(F_PositionEmpty, {N(20), N(20)}), 1.0);
    EXPECT_EQ(Real(F_PositionEmpty, {N(5), N(5)}), 0.0);

    // The point (41, 1) lies in c alone. The object index changes during the call, not at some
    // later step.
    RValue untouched = Call(F_PositionChange, {N(41), N(1), N(into->index), N(0)});
    EXPECT_EQ(untouched.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(c->object_index, into->index);
    // All instances under the point are marked, not just the first. They are still there to be
    // read, as the call only sets the mark.
    Call(F_PositionDestroy, {N(5), N(5)});
    EXPECT_TRUE(a->markedDestroyed);
    EXPECT_TRUE(b->markedDestroyed);
    EXPECT_FALSE(c->markedDestroyed);
}

// ---- shape queries ------------------------------------------------------------------------------

TEST_F(MotionBuiltins, CollisionQueries)
{
    CObject* blocks = Kind(kBlock);
    CObject* holed = Kind(kHoled);
    CInstance* a = At(blocks, 0, 0);     // [0, 7] x [0, 7]
    CInstance* b = At(blocks, 20, 20);   // [20, 27] x [20, 27]
    CInstance* h = At(holed, 100, 0);    // [100, 115] x [0, 15], column 110 empty
    const double all = TARGET_ALL;
    // The flags at the end of the arguments ask for precise masks and for leaving out the caller.
    // An expected null stands for the number that means no instance. Where a shape touches
    // several, as the long line does with a and h, the earlier instance in the room is expected.
    // The circle at x = 30 with radius 4 reaches 26 and so overlaps b, whose box ends at 27.
    struct Case {
        const char* what;
        MotionBuiltin* fn;
        std::vector<RValue> args;
        CInstance* self;
        CInstance* expected;
    } cases[] = {
        {"point", F_CollisionPoint, {N(4), N(4), N(all), N(0), N(0)}, nullptr, a},
        {"point not me", F_CollisionPoint, {N(4), N(4), N(all), N(0), N(1)}, a, nullptr},
        {"point self", F_CollisionPoint, {N(4), N(4), N(TARGET_SELF), N(0), N(0)}, a, a},
        {"point self not me", F_CollisionPoint, {N(4), N(4), N(TARGET_SELF), N(0), N(1)}, a,
         nullptr},
        {"point object", F_CollisionPoint, {N(4), N(4), N(blocks->index), N(0), N(0)}, b, a},
        {"point miss", F_CollisionPoint, {N(12), N(4), N(all), N(0), N(0)}, nullptr, nullptr},
        {"point in the hole, rough", F_CollisionPoint, {N(110), N(4), N(all), N(0), N(0)}, nullptr,
         h},
        {"point in the hole, precise", F_CollisionPoint, {N(110), N(4), N(all), N(1), N(0)}, nullptr,
         nullptr},
        {"rectangle", F_CollisionRectangle, {N(10), N(10), N(30), N(30), N(all), N(0), N(0)},
         nullptr, b},
        {"rectangle reversed corners", F_CollisionRectangle,
         {N(30), N(30), N(10), N(10), N(all), N(0), N(0)}, nullptr, b},
        {"rectangle by id", F_CollisionRectangle,
         {N(-5), N(-5), N(30), N(30), N(b->id), N(0), N(0)}, nullptr, b},
        {"rectangle in the hole", F_CollisionRectangle,
         {N(110), N(2), N(110), N(12), N(all), N(1), N(0)}, nullptr, nullptr},
        {"circle", F_CollisionCircle, {N(30), N(24), N(4), N(all), N(0), N(0)}, nullptr, b},
        {"circle miss", F_CollisionCircle, {N(40), N(40), N(4), N(all), N(0), N(0)}, nullptr,
         nullptr},
        {"ellipse", F_CollisionEllipse, {N(-10), N(2), N(2), N(6), N(all), N(0), N(0)}, nullptr, a},
        {"line", F_CollisionLine, {N(-10), N(24), N(60), N(24), N(all), N(0), N(0)}, nullptr, b},
        {"line first in the list", F_CollisionLine,
         {N(-10), N(4), N(200), N(4), N(all), N(0), N(0)}, nullptr, a},
        {"line other object", F_CollisionLine,
         {N(-10), N(4), N(200), N(4), N(holed->index), N(0), N(0)}, nullptr, h},
        {"line not me", F_CollisionLine, {N(-10), N(4), N(60), N(4), N(all), N(0), N(1)}, a,
         nullptr},
    };
    // The same rows and the same answers must hold in both modes, so the instances are kept and
    // the tree is built for the second round.
    for (bool tree : {false, true}) {
        g_CollisionSpatialTree = false;
        if (tree) UseTree();
        for (Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (tree ? " (tree)" : ""));
            RValue result = RValue_Undefined();
            c.fn(&result, c.self, nullptr, static_cast<int>(c.args.size()), c.args.data());
            EXPECT_EQ(result.Kind(), VALUE_REAL);
            EXPECT_EQ(result.val, Id(c.expected));
        }
    }
}

// ---- bouncing -----------------------------------------------------------------------------------

TEST_F(MotionBuiltins, BounceReversesTheBlockedAxes)
{
    // Self at (100, 100) moving (4, 4); walls beside it decide.
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> walls;
        bool solidWalls;
        bool all;
        float hspeed, vspeed;
    } cases[] = {
        {"nothing near", {}, true, false, 4, 4},
        {"wall to the right", {{110, 100}}, true, false, -4, 4},
        {"wall below", {{100, 110}}, true, false, 4, -4},
        {"corner", {{110, 100}, {100, 110}}, true, false, -4, -4},
        {"diagonal only", {{110, 110}}, true, false, -4, -4},
        {"wall not solid", {{110, 100}}, false, false, 4, 4},
        {"wall not solid, all", {{110, 100}}, false, true, -4, 4},
        {"corner, all", {{110, 100}, {100, 110}}, true, true, -4, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance_DeleteAll();
        CObject* mover = Kind(kBlock);
        // The mover itself is never solid; the rows vary the walls and which of the two built-ins
        // looks at them.
        CObject* wallKind = Kind(kBlock, c.solidWalls);
        CInstance* self = At(mover, 100, 100);
        for (auto [x, y] : c.walls) At(wallKind, x, y);
        self->SetHspeed(4);
        self->SetVspeed(4);
        // The argument 0 asks for the simple bounce, which turns speeds axis by axis. The next
        // test passes 1.
        RValue r = Call(c.all ? F_MoveBounceAll : F_MoveBounceSolid, {N(0)}, self);
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(self->hspeed, c.hspeed);
        EXPECT_EQ(self->vspeed, c.vspeed);
        // Trial positions are tested during the call, but self must end where it started: bouncing
        // changes the speed and not the place.
        EXPECT_EQ(self->x, 100.0f);
        EXPECT_EQ(self->y, 100.0f);
    }
}

TEST_F(MotionBuiltins, AdvancedBounceReflectsOffAWall)
{
    for (bool all : {false, true}) {
        for (bool solid : {false, true}) {
            SCOPED_TRACE(testing::Message() << "all " << all << " solid " << solid);
            Instance_DeleteAll();
            CInstance* self = At(Kind(kBlock), 100, 100);
            // The wall is 64 high and covers 70 to 133, so self meets a flat side and no corner.
            // Its left edge at 110 is within one step of 4.
            At(Kind(kTall, solid), 110, 70);
            Motion_Set(self, 0, 4);
            Call(all ? F_MoveBounceAll : F_MoveBounceSolid, {N(1)}, self);
            // The solid version ignores a wall that is not solid, so just one of the four
            // combinations leaves the direction at 0.
            const bool blocked = solid || all;
            // The direction comes out of angle arithmetic and gets a tolerance, while the speed
            // must be kept exactly.
            EXPECT_NEAR(self->direction, blocked ? 180.0f : 0.0f, 1e-3);
            EXPECT_EQ(self->speed, 4.0f);
        }
    }
}

// ---- contact and outside moves ------------------------------------------------------------------

TEST_F(MotionBuiltins, MoveContactStopsBeforeTheObstacle)
{
    // The wall starts at 120 and self is 8 wide, so 112 is the last free place: it covers 112 to
    // 119. A limit of 4.5 rounds to 5 steps. A limit of 0 or less means 1000 steps, which takes
    // self from 100 to -900 on the open side. Starting at 118 it already overlaps and does not
    // move.
    struct Case {
        const char* what;
        MotionBuiltin* fn;
        float direction, maximum;
        bool solidWall;
        float startX;
        float endX;
    } cases[] = {
        {"solid wall", F_MoveContactSolid, 0, 100, true, 100, 112},
        {"limited", F_MoveContactSolid, 0, 5, true, 100, 105},
        {"rounded limit", F_MoveContactSolid, 0, 4.5f, true, 100, 105},
        {"wall not solid", F_MoveContactSolid, 0, 100, false, 100, 200},
        {"wall not solid, all", F_MoveContactAll, 0, 100, false, 100, 112},
        {"no limit", F_MoveContactSolid, 180, 0, true, 100, -900},
        {"negative limit", F_MoveContactAll, 180, -3, true, 100, -900},
        {"started inside", F_MoveContactSolid, 0, 100, true, 118, 118},
        {"started inside, all", F_MoveContactAll, 0, 100, false, 118, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wall of the previous row has to go, or it would block this one as well.
        Instance_DeleteAll();
        CInstance* self = At(Kind(kBlock), c.startX, 100);
        At(Kind(kBlock, c.solidWall), 120, 100);
        RValue r = Call(c.fn, {N(c.direction), N(c.maximum)}, self);
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(self->x, c.endX);
        // Moving straight along 0 or 180 degrees must not let y drift, not even by a rounding
        // error.
        EXPECT_EQ(self->y, 100.0f);
    }
}

TEST_F(MotionBuiltins, MoveContactOfOneArgumentChoosesContactOrOutside)
{
    CObject* wallKind = Kind(kBlock, true);
    CInstance* self = At(Kind(kBlock), 100, 100);
    At(wallKind, 120, 100);
    // Free at the start, so it behaves like a contact move and stops at 112, just as in the table
    // above.
    Call(F_MoveContact, {N(0)}, self);
    EXPECT_EQ(self->x, 112.0f);
    // Inside the wall it moves out the way it points.
    self->SetPosition(118, 100);
    Call(F_MoveContact, {N(0)}, self);
    EXPECT_EQ(self->x, 128.0f);
}

TEST_F(MotionBuiltins, MoveOutside)
{
    // Each row starts at 118, inside the wall. To the left the first free place is 112, to the
    // right it is 128. A limit of 3 ends at 121, still inside. A wall that does not count leaves
    // self at 118, as there is nothing to get out of.
    struct Case {
        const char* what;
        MotionBuiltin* fn;
        float direction, maximum;
        bool solidWall;
        float endX;
    } cases[] = {
        {"to the right", F_MoveOutsideSolid, 0, 100, true, 128},
        {"to the left", F_MoveOutsideSolid, 180, 100, true, 112},
        {"limited", F_MoveOutsideSolid, 0, 3, true, 121},
        {"wall not solid", F_MoveOutsideSolid, 0, 100, false, 118},
        {"wall not solid, all", F_MoveOutsideAll, 0, 100, false, 128},
        {"no limit", F_MoveOutsideAll, 0, 0, false, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance_DeleteAll();
        CInstance* self = At(Kind(kBlock), 118, 100);
        At(Kind(kBlock, c.solidWall), 120, 100);
        RValue r = Call(c.fn, {N(c.direction), N(c.maximum)}, self);
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(self->x, c.endX);
    }
}

// ---- wrapping, snapping and random placement ----------------------------------------------------

TEST_F(MotionBuiltins, MoveWrap)
{
    // The room is 640 x 480. A position must be strictly past the edge to wrap, so 0 and 640 stay
    // and -1 becomes 639. The margin widens the span on both sides: with 10 it is 640 + 20 = 660,
    // so -11 becomes 649 while -10 stays. An axis that is not asked for keeps its value even
    // outside the room.
    struct Case {
        bool horizontal, vertical;
        float margin;
        float x, y;
        float endX, endY;
    } cases[] = {
        {true, false, 0, -1, 10, 639, 10},
        {true, false, 0, 641, 10, 1, 10},
        {true, false, 0, 640, 10, 640, 10},
        {true, false, 0, 0, -5, 0, -5},
        {true, false, 10, -11, 0, 649, 0},
        {true, false, 10, -10, 0, -10, 0},
        {false, true, 0, -1, -1, -1, 479},
        {false, true, 0, 5, 481, 5, 1},
        {true, true, 0, 700, 500, 60, 20},
    };
    CInstance* self = At(Kind(kBlock), 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " margin " << c.margin);
        // One instance serves all rows, so its place is set anew each time and does not depend on
        // the row before.
        self->SetPosition(c.x, c.y);
        Call(F_MoveWrap, {N(c.horizontal), N(c.vertical), N(c.margin)}, self);
        EXPECT_EQ(self->x, c.endX);
        EXPECT_EQ(self->y, c.endY);
    }
}

TEST_F(MotionBuiltins, MoveSnap)
{
    // Positions go to the nearest multiple: 23 / 16 is about 1.44 and gives 16, and 9 / 16 is
    // about 0.56 and also gives 16. A step of 0 or less leaves that axis alone.
    struct Case {
        float hsnap, vsnap, x, y, endX, endY;
    } cases[] = {
        {16, 16, 23, 9, 16, 16},
        {16, 0, 24, 9, 32, 9},   // halves away from zero
        {16, 0, -24, 9, -32, 9},
        {0, 10, 23, 14, 23, 10},
        {-4, -4, 23, 9, 23, 9},
    };
    CInstance* self = At(Kind(kBlock), 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " by " << c.hsnap);
        self->SetPosition(c.x, c.y);
        Call(F_MoveSnap, {N(c.hsnap), N(c.vsnap)}, self);
        EXPECT_EQ(self->x, c.endX);
        EXPECT_EQ(self->y, c.endY);
    }
}

// Draws from a list, then 0.
std::vector<int32_t>& Draws()
{
    static std::vector<int32_t> draws;
    return draws;
}
// The range passed in is ignored, so a test can hand out a draw larger than the range and see how
// the caller reduces it.
int32_t NextDraw(int32_t)
{
    if (Draws().empty()) return 0;
    const int32_t d = Draws().front();
    Draws().erase(Draws().begin());
    return d;
}

TEST_F(MotionBuiltins, MoveRandomKeepsTheBoxInsideTheRoomAndSnaps)
{
    // Replaces chance by the list. A position takes two draws, first x and then y.
    DS_SetRandomHook(NextDraw);
    // 8 x 8 block at (50, 50): x in [0, 633), y in [0, 473).
    CInstance* self = At(Kind(kBlock), 50, 50);
    // The ranges come from the room less the box: 640 - 7 = 633 and 480 - 7 = 473, as right minus
    // left is 7 for a block of 8 pixels.
    Draws() = {100, 200};
    Call(F_MoveRandom, {N(0), N(0)}, self);
    EXPECT_EQ(self->x, 100.0f);
    EXPECT_EQ(self->y, 200.0f);
    // The draws are taken modulo the range; 32 snaps down.
    Draws() = {633 + 70, 473 + 40};
    Call(F_MoveRandom, {N(32), N(0)}, self);
    EXPECT_EQ(self->x, 64.0f);
    EXPECT_EQ(self->y, 40.0f);

    // The first free attempt wins.
    At(Kind(kBig, true), 0, 0);
    Draws() = {10, 10, 300, 20};
    Call(F_MoveRandom, {N(0), N(0)}, self);
    EXPECT_EQ(self->x, 300.0f);
    EXPECT_EQ(self->y, 20.0f);

    // From here on the positions are really drawn, so only rules that hold for any draw are
    // checked: multiples of the step, and a place inside the range.
    DS_SetRandomHook(nullptr);
    for (int k = 0; k < 20; ++k) {
        Call(F_MoveRandom, {N(32), N(16)}, self);
        EXPECT_EQ(std::fmod(self->x, 32.0f), 0.0f);
        EXPECT_EQ(std::fmod(self->y, 16.0f), 0.0f);
        EXPECT_GE(self->x, 0.0f);
        EXPECT_LT(self->x, 633.0f);
    }
}

TEST_F(MotionBuiltins, MoveRandomInAFullRoomStaysPut)
{
    room->width = 48;
    room->height = 48;
    CInstance* self = At(Kind(kBlock), 30, 20);
    // From -8 the wall reaches to 55 and covers the whole room of 48, so no attempt can find a
    // free place.
    At(Kind(kBig, true), -8, -8);
    // The box is worked out beforehand, so the snapshot holds settled numbers and a known dirty
    // flag to compare with.
    Compute_BoundingBox(self, true);
    const Box before = Snapshot(self);
    Call(F_MoveRandom, {N(0), N(0)}, self);
    EXPECT_TRUE(Snapshot(self) == before);
}

TEST_F(MotionBuiltins, MoveRandomWithAnEmptyRangePlacesAtItsStart)
{
    // Without a sprite the ranges are the room's size: 0 here.
    room->width = 0;
    room->height = 0;
    // A null object means there is no sprite and so no box to take off the room size.
    CInstance* bare = At(nullptr, 50, 60);
    // An empty range cannot be used as a divisor for the draw, so the start of the range is
    // expected without one.
    Call(F_MoveRandom, {N(0), N(0)}, bare);
    EXPECT_EQ(bare->x, 0.0f);
    EXPECT_EQ(bare->y, 0.0f);
    // A box as wide as the room leaves one place on each axis.
    room->width = 7;
    room->height = 7;
    // Here 7 - 7 leaves 0 on both axes, the same empty range reached by way of a box.
    CInstance* self = At(Kind(kBlock), 3, 2);
    Call(F_MoveRandom, {N(0), N(0)}, self);
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->y, 0.0f);
}

TEST_F(MotionBuiltins, PlaceSnapped)
{
    // A small distance from the grid is accepted: 32.0005 counts as snapped and 32.002 does not,
    // also on the negative side. A step of 0 or less switches its axis off, so 33 passes with no
    // horizontal step. Values that are not finite are never on the grid.
    struct Case {
        double hsnap, vsnap;
        float x, y;
        double expected;
    } cases[] = {
        {16, 16, 32.0005f, 48, 1}, {16, 16, 32.002f, 48, 0}, {0, 16, 33, 48, 1},
        {16, 16, 32, 47, 0},       {-16, -16, 3, 5, 1},     {16, 16, -32.0005f, -16, 1},
        {16, 16, kNaN, 16, 0},     {16, 16, kInf, 16, 0},
    };
    CInstance* self = At(Kind(kBlock), 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // The fields are written directly, so the values that are not finite reach the test just
        // as they are.
        self->x = c.x;
        self->y = c.y;
        EXPECT_EQ(Real(F_PlaceSnapped, {N(c.hsnap), N(c.vsnap)}, self), c.expected);
    }
    EXPECT_EQ(Real(F_PlaceSnapped, {N(16), N(16)}, nullptr), 0.0);
}

// ---- motion -------------------------------------------------------------------------------------

TEST_F(MotionBuiltins, MotionSetAndAdd)
{
    // Angles run counterclockwise while y grows downwards, so 90 degrees is up and gives a
    // negative vertical speed.
    CInstance* self = At(Kind(kBlock), 0, 0);
    RValue r = Call(F_MotionSet, {N(90), N(5)}, self);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(self->direction, 90.0f);
    EXPECT_EQ(self->speed, 5.0f);
    // Compared exactly with 0: the cosine of 90 degrees usually leaves a tiny remainder in
    // floating point, and it must not stay in the speed.
    EXPECT_EQ(self->hspeed, 0.0f);
    EXPECT_EQ(self->vspeed, -5.0f);
    // Adds the vector (5, 0) to (0, -5). The sum (5, -5) points to 45 degrees with length
    // sqrt(50), about 7.07, so lengths are not simply added to 10.
    Call(F_MotionAdd, {N(0), N(5)}, self);
    EXPECT_EQ(self->hspeed, 5.0f);
    EXPECT_EQ(self->vspeed, -5.0f);
    EXPECT_NEAR(self->direction, 45.0f, 1e-4);
    EXPECT_NEAR(self->speed, std::sqrt(50.0f), 1e-4);
    // Negative angles are brought into the full circle: -90 is stored as 270, which points down.
    Call(F_MotionSet, {N(-90), N(5)}, self);
    EXPECT_EQ(self->direction, 270.0f);
    EXPECT_EQ(self->vspeed, 5.0f);

    Motion_Set(self, 180, 2);
    EXPECT_EQ(self->hspeed, -2.0f);
    // Without an instance the call must simply return; reaching the next line is the check.
    Motion_Set(nullptr, 0, 1);
}

TEST_F(MotionBuiltins, MoveTowardsPoint)
{
    CInstance* self = At(Kind(kBlock), 10, 10);
    // The target is straight above self, so the direction is 90 and the whole speed goes into the
    // vertical part.
    Call(F_MoveTowardsPoint, {N(10), N(0), N(3)}, self);
    EXPECT_EQ(self->direction, 90.0f);
    EXPECT_EQ(self->speed, 3.0f);
    EXPECT_EQ(self->vspeed, -3.0f);
}

TEST_F(MotionBuiltins, PathStartAndEnd)
{
    // A straight path from (200, 50) to (300, 50), so its start is easy to tell from where self
    // stands.
    struct Line : IPath {
        float GetLength() override { return 100.0f; }
        void GetPosition(float position, float* x, float* y, float* speed) override
        {
            *x = 200.0f + 100.0f * position;
            *y = 50.0f;
            *speed = 100.0f;
        }
    };
    // Static, so the lambda can use it without a capture and it is still alive whenever the path
    // is looked up.
    static Line line;
    Motion_SetPathLookup([](int32_t index) -> IPath* { return index == 3 ? &line : nullptr; });
    CInstance* self = At(Kind(kBlock), 10, 20);
    // The arguments are the path, the speed, the end action and whether the path is absolute.
    Call(F_PathStart, {N(3), N(2), N(1), N(0)}, self);
    EXPECT_EQ(self->path_index, 3);
    EXPECT_EQ(self->path_speed, 2.0f);
    EXPECT_EQ(self->path_endaction, 1);
    EXPECT_EQ(self->path_scale, 1.0f);
    EXPECT_EQ(self->x, 10.0f);  // relative: stays where it is
    Call(F_PathStart, {N(3), N(2), N(0), N(1)}, self);
    EXPECT_EQ(self->x, 200.0f);  // absolute: onto the path's start
    EXPECT_EQ(self->y, 50.0f);
    Call(F_PathEnd, {}, self);
    // An index of -1 stands for following no path.
    EXPECT_EQ(self->path_index, -1);
}

// ---- distances ----------------------------------------------------------------------------------

TEST_F(MotionBuiltins, DistanceToPoint)
{
    CInstance* self = At(Kind(kBlock), 100, 100);  // [100, 107] x [100, 107]
    // The distance goes to the nearest point of the box and is 0 on its edge. From (90, 90) it is
    // 10 both ways, so sqrt(200). The point (107.5, 107.5) is half a pixel past the last corner,
    // which gives sqrt(0.5).
    struct Case {
        double x, y, expected;
    } cases[] = {
        {103, 104, 0}, {100, 107, 0}, {90, 103, 10},         {117, 103, 10},
        {103, 90, 10}, {103, 110, 3}, {90, 90, std::sqrt(200.0)}, {107.5, 107.5, std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_DOUBLE_EQ(Real(F_DistanceToPoint, {N(c.x), N(c.y)}, self), c.expected);
    }
    self->SetPosition(200, 200);  // the box follows
    // The box must be worked out again after the move: it now starts at 200, which is 10 below the
    // point.
    EXPECT_EQ(Real(F_DistanceToPoint, {N(200), N(190)}, self), 10.0);
}

TEST_F(MotionBuiltins, DistanceToObject)
{
    CObject* mine = Kind(kBlock);
    CObject* others = Kind(kBlock);
    CObject* none = Kind(kBlock);
    CInstance* self = At(mine, 100, 100);
    // One million is the answer when there is nothing to measure to, as for an object without
    // instances at the end of this test.
    EXPECT_EQ(Real(F_DistanceToObject, {N(TARGET_ALL)}, self), 1000000.0);  // self does not count
    EXPECT_EQ(Real(F_DistanceToObject, {N(TARGET_NOONE)}, self), 1000000.0);
    CInstance* right = At(others, 120, 100);
    // The gap is counted between box edges: self ends at 107 and the other starts at 120.
    EXPECT_EQ(Real(F_DistanceToObject, {N(others->index)}, self), 13.0);
    CInstance* left = At(others, 80, 97);  // [80, 87]: 13 across, overlapping in y
    // It stands 23 away on both axes, so it must never be the nearest; it shows that the search
    // does not simply keep the last one.
    At(others, 130, 130);
    EXPECT_EQ(Real(F_DistanceToObject, {N(left->id)}, self), 13.0);
    right->SetPosition(104, 120);  // [104, 111] x [120, 127]: 13 down
    left->SetPosition(70, 70);     // 23 across and 23 up
    // Self starts at 100 and the other now ends at 77. The expected value is computed in floats,
    // as a double root would differ in the last digits.
    EXPECT_EQ(Real(F_DistanceToObject, {N(left->id)}, self), std::sqrt(23.0f * 23.0f * 2.0f));
    // Of the three, the one moved below self is nearest: it overlaps in x, so just the 13 pixels
    // down count.
    EXPECT_EQ(Real(F_DistanceToObject, {N(others->index)}, self), 13.0);
    // This one overlaps self, so the distance is 0 and no other instance can be nearer.
    At(others, 105, 105);
    EXPECT_EQ(Real(F_DistanceToObject, {N(others->index)}, self), 0.0);
    EXPECT_EQ(Real(F_DistanceToObject, {N(none->index)}, self), 1000000.0);
}

// ---- geometry -----------------------------------------------------------------------------------

TEST_F(MotionBuiltins, Geometry)
{
    // The point tests answer 0 or 1. The rectangle tests answer 0 for apart, 1 for the first shape
    // wholly inside the second and 2 for a partial overlap, which includes merely touching. The
    // crossing bars have no corner inside each other and must still give 2. In the triangle from
    // (0, 0), the two edges through the first vertex count as inside and the edge opposite does
    // not.
    struct Case {
        const char* what;
        MotionBuiltin* fn;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"in rectangle", F_PointInRectangle, {5, 5, 0, 0, 10, 10}, 1},
        {"on rectangle edge", F_PointInRectangle, {10, 0, 0, 0, 10, 10}, 1},
        {"outside rectangle", F_PointInRectangle, {11, 5, 0, 0, 10, 10}, 0},
        {"reversed rectangle", F_PointInRectangle, {5, 5, 10, 10, 0, 0}, 0},
        {"in circle", F_PointInCircle, {3, 4, 0, 0, 5}, 1},
        {"outside circle", F_PointInCircle, {3, 4.01, 0, 0, 5}, 0},
        {"triangle, opposite edge", F_PointInTriangle, {0.5, 0.5, 0, 0, 1, 0, 0, 1}, 0},
        {"triangle, inside", F_PointInTriangle, {0.2, 0.2, 0, 0, 1, 0, 0, 1}, 1},
        {"triangle, edge through first", F_PointInTriangle, {0, 0.5, 0, 0, 1, 0, 0, 1}, 1},
        {"triangle, first vertex", F_PointInTriangle, {0, 0, 0, 0, 1, 0, 0, 1}, 1},
        {"triangle, outside", F_PointInTriangle, {-0.1, 0.5, 0, 0, 1, 0, 0, 1}, 0},
        {"degenerate triangle", F_PointInTriangle, {0.5, 0.5, 0, 0, 1, 1, 2, 2}, 0},
        {"touching rectangles", F_RectangleInRectangle, {0, 0, 10, 10, 10, 0, 20, 10}, 2},
        {"rectangle inside", F_RectangleInRectangle, {2, 2, 3, 3, 0, 0, 10, 10}, 1},
        {"rectangle inside, reversed", F_RectangleInRectangle, {3, 3, 2, 2, 0, 0, 10, 10}, 1},
        {"destination reversed", F_RectangleInRectangle, {2, 2, 3, 3, 10, 10, 0, 0}, 1},
        {"rectangle apart", F_RectangleInRectangle, {0, 0, 10, 10, 11, 0, 20, 10}, 0},
        {"destination inside source", F_RectangleInRectangle, {0, 0, 10, 10, 2, 2, 3, 3}, 2},
        {"crossing bars", F_RectangleInRectangle, {4, -5, 6, 15, -5, 4, 15, 6}, 2},
        {"circle inside rectangle", F_RectangleInCircle, {-10, -10, 10, 10, 0, 0, 5}, 2},
        {"small rectangle at centre", F_RectangleInCircle, {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle beside circle", F_RectangleInCircle, {6, -1, 8, 1, 0, 0, 5}, 0},
        {"rectangle touching circle", F_RectangleInCircle, {5, -1, 8, 1, 0, 0, 5}, 2},
        {"rectangle in triangle", F_RectangleInTriangle, {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle across triangle", F_RectangleInTriangle, {4, 4, 6, 6, 0, 0, 10, 0, 0, 10}, 2},
        {"triangle inside rectangle", F_RectangleInTriangle, {-5, -5, 20, 20, 0, 0, 10, 0, 0, 10},
         0},
        {"NaN point", F_PointInTriangle, {NAN, 0.2, 0, 0, 1, 0, 0, 1}, 0},
        {"NaN circle", F_RectangleInCircle, {0, 0, 1, 1, 0, 0, NAN}, 0},
        {"NaN rectangle", F_RectangleInRectangle, {NAN, 0, 1, 1, 0, 0, 10, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(N(d));
        RValue result = RValue_Undefined();
        // These functions use nothing but their arguments, so no instance is passed.
        c.fn(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        EXPECT_EQ(result.val, c.expected);
    }
}

// ---- odd arguments ------------------------------------------------------------------------------

TEST_F(MotionBuiltins, NonFiniteArgumentsAndMissingSelf)
{
    CInstance* self = At(Kind(kBlock), 10, 10);
    At(Kind(kBlock, true), 40, 10);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // No results are compared here, as the point is that each call returns. Self is shared by all
    // rows, so later ones also meet whatever speed or position the earlier ones left behind.
    struct Case {
        MotionBuiltin* fn;
        std::vector<double> args;
    } cases[] = {
        {F_MoveRandom, {nan, inf}},
        {F_MoveSnap, {nan, inf}},
        {F_MoveContactSolid, {nan, inf}},
        {F_MoveContactAll, {0, inf}},
        {F_MoveOutsideSolid, {inf, nan}},
        {F_MoveBounceSolid, {nan}},
        {F_MoveWrap, {1, 1, nan}},
        {F_MotionSet, {inf, nan}},
        {F_MotionAdd, {nan, inf}},
        {F_MoveTowardsPoint, {nan, inf, nan}},
        {F_DistanceToPoint, {nan, inf}},
        {F_DistanceToObject, {nan}},
        {F_PlaceMeeting, {nan, nan, nan}},
        {F_PlaceFree, {inf, -inf}},
        {F_CollisionCircle, {nan, 0, inf, TARGET_ALL, 1, 0}},
        {F_CollisionLine, {nan, 0, inf, 0, TARGET_ALL, 1, 0}},
        {F_PositionMeeting, {nan, inf, TARGET_ALL}},
        {F_PathStart, {nan, nan, nan, nan}},
        {F_MpGridCreate, {nan, inf, -inf, nan, 1, 1}},
    };
    // The cast gives both list elements the same type, which the loop needs to work out the list.
    for (CInstance* who : {self, static_cast<CInstance*>(nullptr)}) {
        for (const Case& c : cases) {
            std::vector<RValue> args;
            for (double d : c.args) args.push_back(N(d));
            RValue result = RValue_Undefined();
            c.fn(&result, who, nullptr, static_cast<int>(args.size()), args.data());
            // The kind of the result is not known here, so it is freed before the variable is used
            // again.
            RValue::Free(&result);
            // Fewer arguments than read: the missing ones are reported.
            RValue one = N(1);
            c.fn(&result, who, nullptr, 1, &one);
            RValue::Free(&result);
            // A count of 0 comes with a null pointer, so an argument must not be read before the
            // count is checked.
            c.fn(&result, who, nullptr, 0, nullptr);
            RValue::Free(&result);
        }
    }
    EXPECT_FALSE(ErrorCapture::Messages().empty());
}

// ---- motion planning ----------------------------------------------------------------------------

struct PlannerLog {
    std::vector<std::string> calls;
    IPath* lastPath = nullptr;
    int32_t cell = 0;
};
// One log for all, because the recorder's functions capture nothing. It also outlives a test, so a
// test that reads it clears it first.
PlannerLog& Log()
{
    static PlannerLog log;
    return log;
}
// "name v1 v2 ...", each value as a whole number.
template <class... T>
void Record(const char* name, T... values)
{
    std::string s = name;
    ((s += " " + std::to_string(static_cast<long long>(values))), ...);
    Log().calls.push_back(s);
}

MotionPlanningServices Recorder()
{
    // The return values are chosen to tell the functions apart: linear steps answer true,
    // potential steps false and a new grid is number 7. A built-in that returned a fixed value
    // would be noticed.
    MotionPlanningServices s;
    s.linearStep = [](CInstance*, float x, float y, float step, int32_t target, bool all) {
        Record("linearStep", x, y, step, target, all);
        return true;
    };
    s.potentialStep = [](CInstance*, float x, float y, float step, int32_t target, bool all) {
        Record("potentialStep", x, y, step, target, all);
        return false;
    };
    s.linearPath = [](CInstance*, IPath* path, float x, float y, float step, int32_t target,
                      bool all) {
        Log().lastPath = path;
        Record("linearPath", x, y, step, target, all);
        return true;
    };
    s.potentialPath = [](CInstance*, IPath* path, float x, float y, float step, float factor,
                         int32_t target, bool all) {
        Log().lastPath = path;
        Record("potentialPath", x, y, step, factor, target, all);
        return true;
    };
    s.potentialSettings = [](float a, float b, float c, bool d) { Record("settings", a, b, c, d); };
    s.gridCreate = [](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
        Record("create", a, b, c, d, e, f);
        return 7;
    };
    // Answers with the cell a test has set and writes nothing to the log, so these calls do not
    // appear in the expected list.
    s.gridGetCell = [](int32_t, int32_t, int32_t) { return Log().cell; };
    s.gridAddCell = [](int32_t g, int32_t x, int32_t y) { Record("addCell", g, x, y); };
    s.gridAddRectangle = [](int32_t g, int32_t a, int32_t b, int32_t c, int32_t d) {
        Record("addRect", g, a, b, c, d);
    };
    s.gridAddInstance = [](int32_t g, CInstance* i, bool precise) {
        Record("addInstance", g, i->id, precise);
    };
    s.gridPath = [](int32_t g, IPath* path, int32_t a, int32_t b, int32_t c, int32_t d, bool diag) {
        Log().lastPath = path;
        Record("gridPath", g, a, b, c, d, diag);
        return true;
    };
    s.gridToDsGrid = [](int32_t g, int32_t ds) { Record("toDs", g, ds); };
    s.gridDestroy = [](int32_t g) { Record("destroy", g); };
    return s;
}

struct FixedPath : IPath {
    float GetLength() override { return 10.0f; }
    void GetPosition(float, float* x, float* y, float* speed) override
    {
        *x = *y = 0.0f;
        *speed = 100.0f;
    }
};
// Tests compare its address to show that the very path found by the lookup reaches the planner.
FixedPath g_path;
IPath* PathFive(int32_t index) { return index == 5 ? &g_path : nullptr; }

TEST_F(MotionBuiltins, PlanningWithoutAPlanner)
{
    CInstance* self = At(Kind(kBlock), 0, 0);
    // The fixture has installed empty services, so the built-ins must notice that a function is
    // missing and fall back: 0 for a step, -1 for a grid or a cell, undefined for a plain command.
    EXPECT_EQ(Real(F_MpLinearStep, {N(1), N(2), N(3), N(1)}, self), 0.0);
    EXPECT_EQ(Real(F_MpGridCreate, {N(0), N(0), N(4), N(4), N(8), N(8)}), -1.0);
    EXPECT_EQ(Real(F_MpGridGetCell, {N(0), N(1), N(1)}), -1.0);
    RValue r = Call(F_MpGridDestroy, {N(0)});
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
}

TEST_F(MotionBuiltins, PlanningForwardsToThePlanner)
{
    Log() = {};
    MotionPlanning_SetServices(Recorder());
    Motion_SetPathLookup(PathFive);
    CObject* kind = Kind(kBlock);
    CInstance* self = At(kind, 0, 0);
    CInstance* second = At(kind, 30, 0);
    // Still in the room but switched off, so adding instances to the grid must leave it out.
    second->deactivated = true;
    CInstance* third = At(kind, 60, 0);

    // The general forms pass the target for all instances and the caller's flag. The object forms
    // pass their target and always set the flag, as the expected lines show.
    EXPECT_EQ(Real(F_MpLinearStep, {N(10), N(20), N(3), N(0)}, self), 1.0);
    EXPECT_EQ(Real(F_MpLinearStepObject, {N(10), N(20), N(3), N(kind->index)}, self), 1.0);
    EXPECT_EQ(Real(F_MpPotentialStep, {N(10), N(20), N(3), N(1)}, self), 0.0);
    // The target 4 is handed on as a plain number; the built-in does not look for an object with
    // that index.
    EXPECT_EQ(Real(F_MpPotentialStepObject, {N(1), N(2), N(3), N(4)}, self), 0.0);
    EXPECT_EQ(Real(F_MpLinearPath, {N(5), N(10), N(20), N(3), N(0)}, self), 1.0);
    EXPECT_EQ(Log().lastPath, &g_path);
    EXPECT_EQ(Real(F_MpLinearPathObject, {N(5), N(10), N(20), N(3), N(kind->index)}, self), 1.0);
    EXPECT_EQ(Real(F_MpPotentialPath, {N(5), N(10), N(20), N(3), N(2), N(1)}, self), 1.0);
    EXPECT_EQ(Real(F_MpPotentialPathObject, {N(5), N(10), N(20), N(3), N(2), N(9)}, self), 1.0);
    Call(F_MpPotentialSettings, {N(30), N(10), N(3), N(1)});
    EXPECT_EQ(Real(F_MpGridCreate, {N(1), N(2), N(3), N(4), N(5), N(6)}), 7.0);
    Call(F_MpGridAddCell, {N(7), N(1), N(2)});
    Call(F_MpGridAddRectangle, {N(7), N(1), N(2), N(30), N(40)});
    // One call becomes one planner call for each active instance of the object, in room order.
    Call(F_MpGridAddInstances, {N(7), N(kind->index), N(1)});
    EXPECT_EQ(Real(F_MpGridPath, {N(7), N(5), N(1), N(2), N(3), N(4), N(1)}), 1.0);
    Call(F_MpGridToDsGrid, {N(7), N(3)});
    Call(F_MpGridDestroy, {N(7)});

    const std::string k = std::to_string(kind->index);
    // Compared as a whole, so a missing, extra or misplaced call fails as well as a wrong
    // argument. The -3 is the target for all instances.
    const std::vector<std::string> expected = {
        "linearStep 10 20 3 -3 0",
        "linearStep 10 20 3 " + k + " 1",
        "potentialStep 10 20 3 -3 1",
        "potentialStep 1 2 3 4 1",
        "linearPath 10 20 3 -3 0",
        "linearPath 10 20 3 " + k + " 1",
        "potentialPath 10 20 3 2 -3 1",
        "potentialPath 10 20 3 2 9 1",
        "settings 30 10 3 1",
        "create 1 2 3 4 5 6",
        "addCell 7 1 2",
        "addRect 7 1 2 30 40",
        "addInstance 7 " + std::to_string(self->id) + " 1",
        "addInstance 7 " + std::to_string(third->id) + " 1",
        "gridPath 7 1 2 3 4 1",
        "toDs 7 3",
        "destroy 7",
    };
    EXPECT_EQ(Log().calls, expected);

    // Only a blocked cell reads -1.
    for (auto [cell, expect] : {std::pair{0, 0.0}, {-1, -1.0}, {5, 0.0}}) {
        Log().cell = cell;
        EXPECT_EQ(Real(F_MpGridGetCell, {N(7), N(0), N(0)}), expect);
    }
}

TEST_F(MotionBuiltins, PlanningWithAMissingPathReportsAndLeavesTheResult)
{
    Log() = {};
    MotionPlanning_SetServices(Recorder());
    Motion_SetPathLookup(PathFive);
    CInstance* self = At(Kind(kBlock), 0, 0);
    // The lookup knows path 5 alone, so 4 and -1 are both missing. For the grid row the path is
    // the second argument, behind the grid number.
    struct Case {
        MotionBuiltin* fn;
        std::vector<RValue> args;
    } cases[] = {
        {F_MpLinearPath, {N(4), N(1), N(2), N(3), N(1)}},
        {F_MpLinearPathObject, {N(4), N(1), N(2), N(3), N(0)}},
        {F_MpPotentialPath, {N(4), N(1), N(2), N(3), N(2), N(1)}},
        {F_MpPotentialPathObject, {N(-1), N(1), N(2), N(3), N(2), N(0)}},
        {F_MpGridPath, {N(0), N(4), N(1), N(2), N(3), N(4), N(0)}},
    };
    for (Case& c : cases) {
        // Cleared for each row, so the text found below was written by this call and not by an
        // earlier one. The headless option is set again after the reset.
        Error_Reset();
        g_ErrorOptions.headless = true;
        RValue result = RValue_Undefined();
        c.fn(&result, self, nullptr, static_cast<int>(c.args.size()), c.args.data());
        // The result keeps the undefined it had before the call, where a planner's refusal would
        // give the real 0.
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
        const std::string shown = Error_GetLastErrorText();
        EXPECT_NE(shown.find("Trying to assign to a non-existing path."), std::string::npos);
    }
    // The path is checked before the planner is asked, so nothing may have been logged.
    EXPECT_TRUE(Log().calls.empty());
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE);  // not fatal
}

}  // namespace

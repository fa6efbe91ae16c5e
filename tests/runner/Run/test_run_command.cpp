/*
 * Drives the movement, collision, bounce, room and snapshot commands through tiny games and checks
 * what they leave behind: positions, speeds, returned instances, logged events and error text. A
 * test first builds its objects with Game, then places instances with At or Make; an object's
 * index is its place in the Game list, and that number is what the queries take as a target.
 * Collision queries run twice, with the spatial tree on and off, and agree in both modes except
 * where a test says otherwise. The snapshot tests use a file area instead of a game and feed the
 * command a made-up back buffer through a callback.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "command_game.h"
#include "runner/IO/file_area.h"

namespace {

using Commands = CommandGame;

constexpr int32_t kTall = 1;  // 8 x 200, origin (0, 100)

// The same queries with and without the instance spatial tree.
struct CommandModes : CommandGame, ::testing::WithParamInterface<bool> {
    void SetUp() override
    {
        // The base fixture runs first so that the parameter has the last word on the global tree
        // flag.
        CommandGame::SetUp();
        g_CollisionSpatialTree = GetParam();
    }
};

INSTANTIATE_TEST_SUITE_P(Tree, CommandModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tree" : "Scan"; });

TEST_P(CommandModes, PlacementAndEmptinessMeetOnlyOtherLiveInstances)
{
    // Sprites are 8 pixels wide, so an instance at x covers x..x+7. The third argument makes the
    // wall solid; the ghost keeps the default and is not.
    Game({Sprited("mover"), Sprited("wall", {}, true), Sprited("ghost")});
    CInstance* self = At(0, 0, 0);
    CInstance* wall = At(1, 20, 0);  // 20..27
    CInstance* ghost = At(2, 0, 20);

    // At 13 the mover covers 13..20 and shares column 20 with the wall; at 12 it covers 12..19 and
    // just misses it. Downwards, 15 gives rows 15..22, which overlap the ghost's 20..27.
    EXPECT_FALSE(Command_IsFree(self, 13, 0));
    EXPECT_TRUE(Command_IsFree(self, 12, 0));
    EXPECT_TRUE(Command_IsFree(self, 0, 15));  // the ghost is not solid
    EXPECT_FALSE(Command_IsEmpty(self, 0, 15));
    EXPECT_TRUE(Command_IsEmpty(self, 0, 0));  // never meets itself

    // The same query takes three kinds of target: everything, an object index or an instance id.
    // An id restricts the search to that one instance, so asking for the wall where only the ghost
    // is hit gives null.
    EXPECT_EQ(Command_InstancePlace(self, 13, 0, TARGET_ALL), wall);
    EXPECT_EQ(Command_InstancePlace(self, 0, 15, 2), ghost);
    EXPECT_EQ(Command_InstancePlace(self, 0, 15, wall->id), nullptr);
    EXPECT_EQ(Command_InstancePlace(self, 0, 15, ghost->id), ghost);
    EXPECT_EQ(Command_InstancePlace(self, 0, 0, self->id), nullptr);
    EXPECT_EQ(Command_InstancePlace(self, 13, 0, 9), nullptr);  // no such object
    EXPECT_TRUE(Command_PlaceMeeting(self, 13, 0, 1));
    EXPECT_FALSE(Command_PlaceMeeting(self, 50, 50, TARGET_ALL));
    // Put back where it was.
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->y, 0.0f);

    // Deactivation and the destroyed mark are tested apart: the wall is reactivated before it is
    // marked, so the last check rests on the mark alone.
    wall->SetDeactivated(true);
    EXPECT_TRUE(Command_IsFree(self, 13, 0));
    EXPECT_EQ(Command_InstancePlace(self, 13, 0, TARGET_ALL), nullptr);
    wall->SetDeactivated(false);
    wall->markedDestroyed = true;
    EXPECT_TRUE(Command_IsFree(self, 13, 0));
}

TEST_P(CommandModes, CollisionShapesFindTheFirstLiveInstanceOfTheTarget)
{
    // The last argument makes object 0 the parent of "b", which is why target 0 can return an
    // instance of object 1.
    Game({Sprited("a"), Sprited("b", {}, false, 0)});
    CInstance* a = At(0, 0, 0);   // 0..7
    CInstance* b = At(1, 20, 0);  // 20..27, a descendant of a's object
    // Covers 40..47, beyond the reach of each query here, so it must not turn up even though its
    // object matches target 0.
    At(0, 40, 0);

    EXPECT_EQ(Command_CollisionRectangle(nullptr, 18, 2, 30, 4, TARGET_ALL, false, false), b);
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 30, 4, 18, 2, 0, false, false), b);  // corners swapped
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 18, 2, 30, 4, 1, false, false), b);
    // The id names an existing instance, but 0..7 lies outside the rectangle's 18..30. The next
    // line gets null for another reason: there is no object 7.
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 18, 2, 30, 4, a->id, false, false), nullptr);
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 18, 2, 30, 4, 7, false, false), nullptr);
    EXPECT_EQ(Command_CollisionLine(nullptr, 10, 3, 30, 3, TARGET_ALL, false, false), b);
    // The line ends at 18, two pixels short of b's left edge at 20.
    EXPECT_EQ(Command_CollisionLine(nullptr, 10, 3, 18, 3, TARGET_ALL, false, false), nullptr);
    EXPECT_EQ(Command_CollisionEllipse(nullptr, 18, 0, 30, 8, 0, true, false), b);
    EXPECT_EQ(Command_CollisionPoint(nullptr, 22, 2, TARGET_ALL, true, false), b);

    // "Not me" leaves the caller out, and an id target naming it finds nothing.
    EXPECT_EQ(Command_CollisionPoint(b, 22, 2, TARGET_ALL, false, true), nullptr);
    EXPECT_EQ(Command_CollisionPoint(b, 22, 2, b->id, false, true), nullptr);
    EXPECT_EQ(Command_CollisionPoint(b, 22, 2, b->id, false, false), b);
    // Leaving b out does not fall back to another instance of the family: a and the one at 40 are
    // both outside the rectangle.
    EXPECT_EQ(Command_CollisionRectangle(b, 18, 2, 30, 4, 0, false, true), nullptr);

    b->markedDestroyed = true;
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 18, 2, 30, 4, TARGET_ALL, false, false), nullptr);
    EXPECT_EQ(Command_CollisionLine(nullptr, 10, 3, 30, 3, 0, false, false), nullptr);
}

// The one place where the two modes are expected to differ. A fractional point is cut to whole
// pixels before the tree is asked, while the scan uses it as given.
TEST_P(CommandModes, PositionMeetingTruncatesThePointOnlyInTheTree)
{
    Game({Sprited("a")});
    CInstance* a = At(0, -8, 0);  // -8..-1: holds -0.5, not 0
    const bool tree = GetParam();
    // Truncation takes -0.5 to 0, one past the last column -1, so the tree misses. The scan keeps
    // -0.5 and hits, hence the expected value is the negated mode.
    EXPECT_EQ(KSL_position_meeting(nullptr, nullptr, -0.5f, 2.0f, TARGET_ALL), !tree);
    // An id target is always scanned; -1 becomes the caller's id.
    EXPECT_TRUE(KSL_position_meeting(nullptr, nullptr, -0.5f, 2.0f, a->id));
    EXPECT_TRUE(KSL_position_meeting(a, nullptr, -0.5f, 2.0f, TARGET_SELF));
    // Without a caller there is no id for TARGET_SELF to become, so nothing is found.
    EXPECT_FALSE(KSL_position_meeting(nullptr, nullptr, -0.5f, 2.0f, TARGET_SELF));
    EXPECT_TRUE(KSL_position_meeting(nullptr, nullptr, -4.0f, 2.0f, 0));
    EXPECT_FALSE(KSL_position_meeting(nullptr, nullptr, -4.0f, 2.0f, 5));  // no such object
    EXPECT_EQ(Command_InstancePosition(-4, 2, TARGET_ALL), a);
    // Column -1 and row 7 are the last ones inside the sprite; column 0 is the first outside.
    EXPECT_TRUE(Command_PositionMeeting(-1, 7, 0));
    EXPECT_FALSE(Command_PositionMeeting(0, 7, 0));
}

TEST_F(Commands, MoveContactAndMoveOutsideStepOnePixelAtATime)
{
    Game({Sprited("mover"), Sprited("wall", {}, true), Sprited("ghost")});
    CInstance* self = At(0, 0, 0);
    At(1, 20, 0);
    At(2, 12, 30);

    // Direction 0 is right and 270 is down, where y grows. The third argument is the largest
    // number of steps, the last one chooses between solid instances and all of them.
    Command_MoveContact(self, 0, 5, false);
    EXPECT_FLOAT_EQ(self->x, 5.0f);
    Command_MoveContact(self, 0, 100, false);
    EXPECT_FLOAT_EQ(self->x, 12.0f);  // one more would touch the wall
    Command_MoveContact(self, 0, 100, false);
    EXPECT_FLOAT_EQ(self->x, 12.0f);
    // Down: the ghost stops only a move that minds every instance.
    Command_MoveContact(self, 270, 10.5f, false);
    EXPECT_FLOAT_EQ(self->y, 11.0f);  // 10.5 rounds away from zero
    self->SetPosition(12, 0);
    // The ghost's top row is 30, so the mover stops at 22, covering 22..29.
    Command_MoveContact(self, 270, 100, true);
    EXPECT_FLOAT_EQ(self->y, 22.0f);
    // No maximum: 1000 steps.
    self->SetPosition(0, 0);
    Command_MoveContact(self, 180, 0, false);
    EXPECT_FLOAT_EQ(self->x, -1000.0f);

    // Started inside the wall: move_contact stays, move_outside leaves.
    self->SetPosition(18, 0);
    Command_MoveContact(self, 180, 100, false);
    EXPECT_FLOAT_EQ(self->x, 18.0f);
    EXPECT_TRUE(Command_MoveOutside(self, 180, 100, false));
    EXPECT_FLOAT_EQ(self->x, 12.0f);
    self->SetPosition(18, 0);
    // From 18 the mover needs six steps to clear the wall but gets three. At 15 it still covers
    // 15..22, so the result is false, yet the steps already taken are kept.
    EXPECT_FALSE(Command_MoveOutside(self, 180, 3, false));
    EXPECT_FLOAT_EQ(self->x, 15.0f);
}

TEST_F(Commands, BounceWithoutPrecisionReversesTheBlockedAxes)
{
    // The ball covers 0..7 and moves 2 a frame, which brings its leading edge to 9. A block at 9
    // is therefore touched by the next step but not by the ball where it stands.
    Game({Sprited("ball"), Sprited("block", {}, true)});
    CInstance* self = At(0, 0, 0);
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> blocks;
        float hspeed;
        float vspeed;
    };
    const Case cases[] = {
        {"open", {}, 2, 2},
        {"diagonal only", {{9, 9}}, -2, -2},
        {"vertical", {{0, 9}}, 2, -2},
        {"horizontal", {{9, 0}}, -2, 2},
        {"corner", {{9, 0}, {0, 9}}, -2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CInstance*> blocks;
        for (auto [x, y] : c.blocks) blocks.push_back(At(1, x, y));
        // The ball is shared by all cases, so its speed is set again before each bounce.
        self->SetHspeed(2);
        self->SetVspeed(2);
        Command_Bounce(self, false, false);
        EXPECT_FLOAT_EQ(self->hspeed, c.hspeed);
        EXPECT_FLOAT_EQ(self->vspeed, c.vspeed);
        // Retires this case's blocks; left alive, they would also block the cases that follow.
        for (CInstance* b : blocks) b->markedDestroyed = true;
    }
}

TEST_F(Commands, PreciseBounceReflectsAboutTheBlockedArc)
{
    // With the origin at row 100 the wall reaches from 100 above its position to 99 below it, far
    // beyond the ball on both sides. Its blocked arc is then symmetric about the ball's heading.
    AddStubSprite(kTall, Plain(8, 200, 0, 100));
    ObjSpec wall = Sprited("wall", {}, true);
    wall.spriteWord = kTall;
    Game({Sprited("ball"), wall});
    CInstance* self = At(0, 0, 0);
    self->SetDirection(0);
    self->SetSpeed(2);
    // In the open the motion stays.
    Command_Bounce(self, true, false);
    EXPECT_FLOAT_EQ(self->direction, 0.0f);
    At(1, 9, 0);
    // The heading 0 runs straight into the wall and comes back as 180; the speed must survive the
    // turn.
    Command_Bounce(self, true, false);
    EXPECT_NEAR(self->direction, 180.0f, 1e-4);
    EXPECT_FLOAT_EQ(self->speed, 2.0f);
}

TEST_F(Commands, SnapTowardsWrapAndSprite)
{
    Game({Sprited("thing")});
    CInstance* i = At(0, 13, 27);
    // Snapping rounds to the nearest multiple: 13/8 = 1.625 gives 2 * 8 = 16, and 27/8 = 3.375
    // gives 3 * 8 = 24. Below, -12/8 = -1.5 goes to -2 and so to -16.
    Command_MoveSnap(i, 8, 8);
    EXPECT_FLOAT_EQ(i->x, 16.0f);
    EXPECT_FLOAT_EQ(i->y, 24.0f);
    i->SetPosition(-12, 5);
    Command_MoveSnap(i, 8, 0);  // halves away from zero; no vertical snap
    EXPECT_FLOAT_EQ(i->x, -16.0f);
    EXPECT_FLOAT_EQ(i->y, 5.0f);

    i->SetPosition(0, 0);
    // The point is 5 away (3, 4, 5), so speed 10 doubles the offset to (6, -8). Negative y is up,
    // which makes the direction a positive 53.13 degrees.
    Command_MoveTowardsPoint(i, 3, -4, 10);
    EXPECT_FLOAT_EQ(i->hspeed, 6.0f);
    EXPECT_FLOAT_EQ(i->vspeed, -8.0f);
    EXPECT_NEAR(i->direction, 53.130f, 1e-3);
    EXPECT_FLOAT_EQ(i->speed, 10.0f);

    RunRoom->width = 640;
    RunRoom->height = 480;
    // Wrapping depends on the motion as well as the position: the instance must be leaving on the
    // side it is moving towards. Here 640 - 1 + 8 = 647.
    i->SetHspeed(-1);
    i->SetVspeed(0);
    i->SetPosition(-1, 100);
    Command_Wrap(i, true, true);
    EXPECT_FLOAT_EQ(i->x, 647.0f);  // room width + x + sprite width
    EXPECT_FLOAT_EQ(i->y, 100.0f);
    i->SetHspeed(1);
    i->SetPosition(640, 100);
    // With the horizontal flag off nothing moves; with it on, 640 - 640 - 8 puts the sprite just
    // outside the left edge.
    Command_Wrap(i, false, true);
    EXPECT_FLOAT_EQ(i->x, 640.0f);
    Command_Wrap(i, true, false);
    EXPECT_FLOAT_EQ(i->x, -8.0f);

    KSL_motion_set(i, 90, 4);
    EXPECT_FLOAT_EQ(i->hspeed, 0.0f);
    EXPECT_FLOAT_EQ(i->vspeed, -4.0f);

    i->sprite_index = -1;
    Command_SetSprite(i, kSprite8);
    EXPECT_EQ(i->sprite_index, kSprite8);
    // An unknown sprite leaves the current one in place and records an error.
    Command_SetSprite(i, 7);
    EXPECT_EQ(i->sprite_index, kSprite8);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Setting instance to non-existing sprite: 7"),
              std::string::npos);
}

TEST_F(Commands, PositionDestroyAndChangeTakeEveryInstanceAtThePoint)
{
    // The last number of each event entry picks the handler that On or Logs registers below.
    Game({Sprited("a", {{EVENT_DESTROY, 0, 0}}), Sprited("b", {{EVENT_CREATE, 0, 1}})});
    On(0, [](CInstance* self, CInstance*) { GameLog().push_back("destroy " + std::to_string(self->id)); });
    Logs(1, "b create");
    CInstance* a1 = At(0, 0, 0);
    CInstance* a2 = At(0, 4, 0);
    CInstance* a3 = At(0, 20, 0);
    // Column 5 lies in both 0..7 and 4..11, so one call destroys two instances. The repeat must
    // log nothing, since both are already marked.
    Command_PositionDestroy(5, 2);
    Command_PositionDestroy(5, 2);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"destroy " + std::to_string(a1->id),
                                                   "destroy " + std::to_string(a2->id)}));
    EXPECT_FALSE(a3->markedDestroyed);

    GameLog().clear();
    // The final true runs the events: destroy for the old object, then create for the new one. The
    // instance itself stays and only its object changes.
    Command_PositionChange(22, 2, 1, true);
    EXPECT_EQ(a3->object_index, 1);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"destroy " + std::to_string(a3->id), "b create"}));
    Command_PositionChange(50, 50, 0, true);  // nobody there
    EXPECT_EQ(a3->object_index, 1);
}

TEST_F(Commands, InstanceNumberCountsAChangeIntoTheObjectOnce)
{
    Game({Obj("parent", {}), Obj("child", {}, 0), Obj("other", {})});
    CInstance* c = Make(1);
    CInstance* o = Make(2);
    Command_ChangeInstance(c, 0, false);  // still listed under the child
    Command_ChangeInstance(o, 0, false);
    // The changed child can be reached both through its old list, which belongs to a descendant,
    // and through its new object. It must count once, giving 2 together with the other instance.
    EXPECT_EQ(Command_InstanceNumber(0), 2);
    EXPECT_EQ(Command_InstanceNumber(2), 1);  // listed under its old object until the stage ends
    EXPECT_EQ(Command_InstanceNumber(o->id), 1);
    // Moves the instances to the lists of their new object, after which the old objects count
    // none.
    UpdateActiveLists();
    EXPECT_EQ(Command_InstanceNumber(0), 2);
    EXPECT_EQ(Command_InstanceNumber(1), 0);
    EXPECT_EQ(Command_InstanceNumber(2), 0);
}

TEST_F(Commands, RoomGotoWithTheStandInRoomOrder)
{
    // One room, index 0.
    EXPECT_TRUE(Command_RoomGoto(0));
    EXPECT_EQ(RoomChangeRequest, 0);
    ConsoleCapture console;
    // With a single room there is no next one: the call fails and replaces the pending request for
    // room 0 with a quit.
    EXPECT_FALSE(Command_RoomGotoNext());
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_QUIT);
    EXPECT_EQ(std::string(Run_FormatMessageInt("n = ", -12)), "n = -12");
}

// ---- the snapshot ---------------------------------------------------------------------------------------

struct Snapshot : FileArea {
    void SetUp() override
    {
        FileArea::SetUp();
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    void TearDown() override
    {
        // The read-back callback is global, and the snapshot test starts by expecting none to be
        // set.
        Command_SetSnapshotRead(nullptr);
        Error_Reset();
        FileArea::TearDown();
    }
};

// A 2 x 1 back buffer: blue, then translucent red, as the device gives it.
uint8_t* TwoPixels(int32_t* width, int32_t* height, PixelOrder* order)
{
    // Bytes run blue, green, red, alpha, so the first pixel is opaque blue and the second red with
    // alpha 128.
    static const uint8_t bgra[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    // Each call returns its own heap copy, so the static table cannot be freed or altered through
    // the result.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(sizeof bgra));
    memcpy(block, bgra, sizeof bgra);
    *width = 2;
    *height = 1;
    *order = PixelOrder::BGRA;
    return block;
}

TEST_F(Snapshot, WritesThePngInTheSaveArea)
{
    EXPECT_FALSE(Command_Snapshot("shot.png"));  // nothing to read back
    Command_SetSnapshotRead(TwoPixels);
    EXPECT_TRUE(Command_Snapshot("shots/screen.png"));
    const std::string bytes = Read(save + "/shots/screen.png");
    ASSERT_NE(bytes, "<none>");
    PixelBlock image = PNG_Decode(bytes.data(), bytes.size(), false);
    ASSERT_TRUE(image);
    // Converting to a fixed order lets the checks below name channels. Blue reading as 0, 0, 255
    // shows that red and blue were exchanged correctly on the way from BGRA, and 128 that alpha
    // was kept.
    image.ConvertTo(PixelOrder::RGBA);
    ASSERT_EQ(image.Width(), 2);
    const uint8_t* p = image.At(0, 0);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 255, 255}));
    p = image.At(1, 0);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{255, 0, 0, 128}));
    EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere/shots/screen.png"));

    // Outside the save area nothing is written.
    EXPECT_FALSE(Command_Snapshot("../escape.png"));
    EXPECT_FALSE(std::filesystem::exists(root + "/xdg/escape.png"));

    // An empty name fails before any file is written and leaves its own error text; a null name
    // fails too.
    EXPECT_FALSE(Command_Snapshot(""));
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Trying to save screen to empty image file name."),
              std::string::npos);
    EXPECT_FALSE(Command_Snapshot(nullptr));
}

}  // namespace

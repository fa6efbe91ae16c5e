/*
 * Checks which room and view events one HandleOther stage raises for an instance inside, across or
 * beyond an edge. An event test builds a one-object game with Watches, places instances with At
 * and compares what Step returns; every handler logs its own sub-event number, so the expected
 * strings are those numbers. View tests install services that read the shared g_views and then
 * change that global between stages. The rectangles and turned quads behind the view events are
 * also tested directly through Boundary_ComputeView.
 */
#include <string>
#include <vector>

#include "Run/Run_Boundary.h"
#include "Run/Run_Collision.h"
#include "event_game.h"
#include "runner/Object/collision_sprites.h"

namespace {

constexpr int32_t kBox = 0;  // 4x4, origin (0, 0)

// A fake room view setup: eight views, the camera system flag and one
// camera matrix.
struct FakeViews {
    bool enabled = true;
    BoundaryView views[BOUNDARY_VIEW_COUNT];
    bool cameraSystem = false;
    int32_t cameraId = 3;
    float matrix[16] = {};
};
FakeViews g_views;

void InstallFakeViews()
{
    // The services look at g_views when they are called, not when they are installed, so a test
    // can turn or hide a view or switch the camera system afterwards without installing them
    // again.
    BoundaryViewServices s;
    s.viewsEnabled = [] { return g_views.enabled; };
    s.view = [](int k, BoundaryView* out) {
        *out = g_views.views[k];
        // Hidden views are handed out too; the visible flag in the copy is what makes the stage
        // pass over them.
        return true;
    };
    s.cameraSystem = [] { return g_views.cameraSystem; };
    s.cameraInverseViewProjection = [](int32_t camera, float out[16]) {
        // For an id other than cameraId the matrix is left unwritten; the view test uses id 99 for
        // this and gets an empty rectangle.
        if (camera != g_views.cameraId) return false;
        for (int i = 0; i < 16; ++i) out[i] = g_views.matrix[i];
        return true;
    };
    Boundary_SetViewServices(s);
}

struct Boundary : EventGame {
    StubSpriteService sprites;

    void SetUp() override
    {
        EventGame::SetUp();
        AddStubSprite(kBox, Plain(4, 4));
        room->width = 100;
        room->height = 100;
        // g_views outlives a test, so a view left visible or a filled camera matrix would
        // otherwise reach the next one.
        g_views = {};
        Boundary_SetViewServices({});
    }
    void TearDown() override
    {
        Boundary_SetViewServices({});
        EventGame::TearDown();
        Collision_Reset();
    }
    // One object with the other events given, each logging its sub-event.
    void Watches(std::vector<int> subEvents, bool withSprite = true)
    {
        std::vector<EventSpec> events;
        // Event k runs unit k, which logs the k-th sub-event, so one index ties the three
        // together; it has to stay below kGameUnits.
        for (size_t k = 0; k < subEvents.size(); ++k) {
            events.push_back({EVENT_OTHER, subEvents[k], static_cast<int32_t>(k)});
            Logs(static_cast<int>(k), std::to_string(subEvents[k]));
        }
        ObjSpec o = Obj("watcher", events);
        // Without the sprite the instance has no box, and only its position can be tested.
        if (withSprite) o.spriteWord = kBox;
        Game({o});
    }
    CInstance* At(float x, float y)
    {
        CInstance* i = Make(0);
        i->SetPosition(x, y);
        i->bboxDirty = true;
        return i;
    }
    // One stage; what it raised.
    std::vector<std::string> Step()
    {
        GameLog().clear();
        HandleOther();
        return GameLog();
    }
    void ShowView(int k, float x, float y, float w, float h, float angle)
    {
        g_views.views[k] = {true, x, y, w, h, angle, g_views.cameraId};
    }
};

using Strings = std::vector<std::string>;

// ---- the room --------------------------------------------------------------------------------

TEST_F(Boundary, OutsideRoomIsRaisedOnceEachTimeTheInstanceLeaves)
{
    Watches({EVENT_OTHER_OUTSIDE_ROOM});
    CInstance* i = At(50, 50);
    EXPECT_EQ(Step(), Strings{});
    i->SetPosition(150, 50);
    EXPECT_EQ(Step(), Strings{"0"});
    EXPECT_TRUE(i->outsideRoom);
    // The flag outsideRoom, set with the first event, keeps it from coming again until a stage
    // finds the instance back inside and clears the flag.
    for (int step = 0; step < 10; ++step) EXPECT_EQ(Step(), Strings{}) << step;
    i->SetPosition(50, 50);
    EXPECT_EQ(Step(), Strings{});
    EXPECT_FALSE(i->outsideRoom);
    i->SetPosition(50, -10);
    EXPECT_EQ(Step(), Strings{"0"});
}

TEST_F(Boundary, IntersectBoundaryIsRaisedEveryStepWhileNotWhollyInside)
{
    Watches({EVENT_OTHER_INTERSECT_BOUNDARY});
    CInstance* i = At(98, 50);  // box (98, 50)-(101, 53) across the right edge
    for (int step = 0; step < 3; ++step) EXPECT_EQ(Step(), Strings{"1"});
    // Wholly outside counts too, every step.
    i->SetPosition(300, 300);
    for (int step = 0; step < 3; ++step) EXPECT_EQ(Step(), Strings{"1"});
    i->SetPosition(10, 10);
    EXPECT_EQ(Step(), Strings{});
    i->SetPosition(-1, 10);
    // The box is now (-1, 10)-(2, 13): one column past the left edge is enough.
    EXPECT_EQ(Step(), Strings{"1"});
}

TEST_F(Boundary, WithoutAShapeThePositionCounts)
{
    Watches({EVENT_OTHER_OUTSIDE_ROOM, EVENT_OTHER_INTERSECT_BOUNDARY}, false);
    struct Case {
        float x, y;
        Strings events;
    };
    // The room's far edges themselves are inside.
    const Case cases[] = {{100, 100, {}}, {0, 0, {}}, {100.5f, 50, {"0", "1"}},
                          {50, -0.5f, {"0", "1"}}};
    for (const Case& c : cases) {
        CInstance* i = At(c.x, c.y);
        EXPECT_EQ(Step(), c.events) << c.x << "," << c.y;
        // An instance left at (100.5, 50) would raise its boundary event again in the next case's
        // stage, so each is taken out first.
        i->markedDestroyed = true;
    }
}

TEST_F(Boundary, EachStageTakesFourStamps)
{
    Watches({EVENT_OTHER_OUTSIDE_ROOM});
    // No instance is made, so the four stamps belong to the stage itself and not to what it
    // examines.
    const uint64_t before = Instance_StageStamp;
    Step();
    EXPECT_EQ(Instance_StageStamp, before + 4);
}

// ---- views -------------------------------------------------------------------------------------

TEST_F(Boundary, ViewRectanglesWithAndWithoutRotation)
{
    InstallFakeViews();
    // Every negative angle counts as unrotated.
    BoundaryViewArea flat = Boundary_ComputeView({true, 10.4f, 20.6f, 100, 50, -30});
    EXPECT_FALSE(flat.rotated);
    // The near corner (10.4, 20.6) rounds to (10, 21), the far one (110.4, 70.6) to (110, 71).
    EXPECT_EQ(flat.rect.left, 10);
    EXPECT_EQ(flat.rect.top, 21);
    EXPECT_EQ(flat.rect.right, 110);
    EXPECT_EQ(flat.rect.bottom, 71);
    EXPECT_FALSE(Boundary_ComputeView({true, 0, 0, 10, 10, 0.0001f}).rotated);

    // Turned 30 degrees about its centre (50, 50): half extents 50 (cos + sin).
    BoundaryViewArea turned = Boundary_ComputeView({true, 0, 0, 100, 100, 30});
    EXPECT_TRUE(turned.rotated);
    // 50 (0.866 + 0.5) = 68.3, so the bounds run from -18.3 to 118.3 and round to -18 and 118.
    EXPECT_EQ(turned.rect.left, -18);
    EXPECT_EQ(turned.rect.top, -18);
    EXPECT_EQ(turned.rect.right, 118);
    EXPECT_EQ(turned.rect.bottom, 118);
    for (int e = 0; e < 4; ++e) EXPECT_LT(turned.EdgeValue(e, 50, 50), 0.0f) << e;
    // EdgeValue is negative on the inner side of an edge, so a point is inside only when all four
    // values are. The point (2, 2) lies 48 left of and 48 above the centre, which is 48 x 1.366 =
    // 65.6 along one axis of the quad, past its half side of 50.
    bool beyond = false;
    for (int e = 0; e < 4; ++e) beyond = beyond || turned.EdgeValue(e, 2, 2) >= 0.0f;
    EXPECT_TRUE(beyond);

    // With the camera system, the camera's matrix places the view.
    g_views.cameraSystem = true;
    float* m = g_views.matrix;
    m[0] = 50;   // x = 50 cx + 60
    m[5] = 40;   // y = 40 cy + 45
    m[12] = 60;
    m[13] = 45;
    BoundaryViewArea placed = Boundary_ComputeView({true, 0, 0, 0, 0, 0, g_views.cameraId});
    // A view placed by a camera counts as rotated even when its sides are straight. Its corners
    // are at cx, cy = -1 and 1, giving x = 60 - 50 to 60 + 50 and y = 45 - 40 to 45 + 40; the zero
    // size passed in plays no part.
    EXPECT_TRUE(placed.rotated);
    EXPECT_EQ(placed.rect.left, 10);
    EXPECT_EQ(placed.rect.top, 5);
    EXPECT_EQ(placed.rect.right, 110);
    EXPECT_EQ(placed.rect.bottom, 85);
    for (int e = 0; e < 4; ++e) EXPECT_LT(placed.EdgeValue(e, 60, 45), 0.0f) << e;
    BoundaryViewArea none = Boundary_ComputeView({true, 0, 0, 100, 100, 0, 99});
    EXPECT_EQ(none.rect.right, 0);
    EXPECT_EQ(none.rect.bottom, 0);
}

TEST_F(Boundary, OutsideViewOfAPositionUsesTheQuadOfARotatedView)
{
    InstallFakeViews();
    Watches({EVENT_OTHER_OUTSIDE_VIEW + 2}, false);
    CInstance* corner = At(2, 2);  // inside the rectangle, outside the turned quad
    ShowView(2, 0, 0, 100, 100, -30);
    EXPECT_EQ(Step(), Strings{});
    ShowView(2, 0, 0, 100, 100, 30);
    EXPECT_EQ(Step(), Strings{"42"});
    corner->SetPosition(50, 50);
    EXPECT_EQ(Step(), Strings{});
    corner->SetPosition(200, 50);
    EXPECT_EQ(Step(), Strings{"42"});
    // Not visible, or views off: nothing is tested.
    g_views.views[2].visible = false;
    EXPECT_EQ(Step(), Strings{});
    g_views.views[2].visible = true;
    g_views.enabled = false;
    EXPECT_EQ(Step(), Strings{});
}

TEST_F(Boundary, ViewEventsOfShapes)
{
    InstallFakeViews();
    Watches({EVENT_OTHER_OUTSIDE_VIEW, EVENT_OTHER_VIEW_BOUNDARY});
    struct Case {
        float angle;
        float x, y;
        Strings events;
        const char* what;
    };
    // The view is the square (0, 0)-(100, 100), turned where the angle is positive. For the box at
    // (50, -9), the corner (50, -9) is 59 above the centre, 59 x 0.866 = 51.1 along the quad's
    // axis and so outside the half side of 50, while the corner (50, -6) is at 48.5 and inside:
    // the box crosses that edge.
    const Case cases[] = {
        {0, 50, 50, {}, "inside"},
        {0, 98, 50, {"50"}, "across the right edge"},
        {0, 97, 50, {"50"}, "touching the right edge"},
        {0, 200, 50, {"40"}, "outside"},
        {30, 48, 48, {}, "inside the quad"},
        {30, 2, 2, {"40"}, "in the rectangle's corner outside the quad"},
        {30, 50, -9, {"50"}, "across the quad's upper right edge"},
        {30, 200, 50, {"40"}, "outside the rectangle"},
        {-30, 2, 2, {}, "negative angle: the plain rectangle"},
    };
    for (const Case& c : cases) {
        ShowView(0, 0, 0, 100, 100, c.angle);
        CInstance* i = At(c.x, c.y);
        EXPECT_EQ(Step(), c.events) << c.what;
        i->markedDestroyed = true;
    }
}

// The outside events fall back to the position when there is no box; this event does not.
TEST_F(Boundary, ViewBoundaryNeedsAShape)
{
    InstallFakeViews();
    Watches({EVENT_OTHER_VIEW_BOUNDARY + 1}, false);
    ShowView(1, 0, 0, 100, 100, 0);
    At(0, 50);  // on the edge, but without a box
    EXPECT_EQ(Step(), Strings{});
}

}  // namespace

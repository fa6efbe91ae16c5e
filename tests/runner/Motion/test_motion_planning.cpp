#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "Motion/Motion_Planning.h"
#include "Path/Path_Main.h"
#include "Support/Support_DSGrid.h"
#include "runner/Object/object_world.h"
#include "runner/console_capture.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

Points PointsOf(const CPath& p)
{
    Points v;
    for (int32_t i = 0; i < p.GetNumberOfPoints(); ++i) v.emplace_back(p.GetPoint(i).x, p.GetPoint(i).y);
    return v;
}

// A grid of cells 10 pixels square from (0, 0), drawn as rows of text:
// '#' forbidden, anything else free.
int32_t GridOf(const std::vector<std::string>& rows)
{
    const auto h = static_cast<int32_t>(rows.size());
    const auto w = static_cast<int32_t>(rows[0].size());
    const int32_t id = Grid_Create(0, 0, w, h, 10, 10);
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i)
            if (rows[j][i] == '#') Grid_ForbidCell(id, i, j);
    return id;
}

struct Grids : ::testing::Test {
    void TearDown() override { Grid_DestroyAll(); }
};

TEST_F(Grids, OrthogonalPathThroughCellCentres)
{
    const int32_t g = GridOf({
        "...",
        "##.",
        "...",
    });
    CPath path;
    ASSERT_TRUE(Grid_Path(g, &path, 2, 3, 3, 24, false));
    EXPECT_EQ(PointsOf(path), (Points{{2, 3}, {15, 5}, {25, 5}, {25, 15}, {25, 25}, {15, 25}, {3, 24}}));
    EXPECT_FALSE(path.GetClosed());
    EXPECT_EQ(path.GetKind(), 0);
    // Reached cells are free again afterwards; forbidden ones stay.
    EXPECT_EQ(Grid_GetCell(g, 2, 2), 0);
    EXPECT_EQ(Grid_GetCell(g, 0, 1), -1);
}

TEST_F(Grids, DiagonalsCutCornersOnlyBetweenFreeCells)
{
    // From the top-left to the bottom-right of an open 3 x 3 grid the
    // diagonal walk needs one cell between the ends.
    const int32_t open = GridOf({"...", "...", "..."});
    CPath path;
    ASSERT_TRUE(Grid_Path(open, &path, 5, 5, 25, 25, true));
    EXPECT_EQ(PointsOf(path), (Points{{5, 5}, {15, 15}, {25, 25}}));
    // A blocked orthogonal neighbour forbids the cut.
    const int32_t blocked = GridOf({
        ".#",
        "..",
    });
    ASSERT_TRUE(Grid_Path(blocked, &path, 5, 5, 15, 15, true));
    EXPECT_EQ(PointsOf(path), (Points{{5, 5}, {5, 15}, {15, 15}}));
}

TEST_F(Grids, GoalInTheStartCellAndRefusedEnds)
{
    const int32_t g = GridOf({
        "..",
        ".#",
    });
    CPath path;
    ASSERT_TRUE(Grid_Path(g, &path, 1, 2, 8, 9, false));
    EXPECT_EQ(PointsOf(path), (Points{{1, 2}, {8, 9}}));
    EXPECT_FALSE(Grid_Path(g, &path, 1, 1, 15, 15, false));   // forbidden goal
    EXPECT_FALSE(Grid_Path(g, &path, 15, 15, 1, 1, false));   // forbidden start
    EXPECT_FALSE(Grid_Path(g, &path, -1, 1, 1, 1, false));    // outside
    EXPECT_FALSE(Grid_Path(g, &path, 1, 1, 20, 1, false));
    EXPECT_FALSE(Grid_Path(g, nullptr, 1, 1, 5, 5, false));
    EXPECT_FALSE(Grid_Path(99, &path, 1, 1, 5, 5, false));
    const int32_t walled = GridOf({".#."});
    EXPECT_FALSE(Grid_Path(walled, &path, 5, 5, 25, 5, true));
}

TEST_F(Grids, TheQueueGrowsPastItsFirstSize)
{
    // From the middle of a large open grid the wave front holds more than
    // 4096 cells at once.
    const int32_t g = Grid_Create(0, 0, 1100, 1100, 1, 1);
    CPath path;
    ASSERT_TRUE(Grid_Path(g, &path, 550, 550, 1099, 1099, true));
    EXPECT_GT(Grid_QueueCapacity(), 4096);
    ASSERT_GE(path.GetNumberOfPoints(), 2);
    EXPECT_EQ(PointsOf(path).front(), (std::pair<float, float>{550, 550}));
    EXPECT_EQ(PointsOf(path).back(), (std::pair<float, float>{1099, 1099}));
    // Every step moves to a neighbouring cell.
    const Points p = PointsOf(path);
    for (size_t i = 1; i < p.size(); ++i) {
        EXPECT_LE(std::fabs(p[i].first - p[i - 1].first), 1.0f);
        EXPECT_LE(std::fabs(p[i].second - p[i - 1].second), 1.0f);
    }
}

TEST_F(Grids, RectanglesAndSlotsReuse)
{
    const int32_t g = Grid_Create(100, 100, 4, 4, 10, 10);
    Grid_AddRectangle(g, 115, 95, 125, 126);
    EXPECT_EQ(Grid_GetCell(g, 0, 0), 0);
    EXPECT_EQ(Grid_GetCell(g, 1, 0), -1);
    EXPECT_EQ(Grid_GetCell(g, 2, 2), -1);
    EXPECT_EQ(Grid_GetCell(g, 2, 3), 0);
    Grid_ClearRectangle(g, 0, 0, 1000, 1000);
    EXPECT_EQ(Grid_GetCell(g, 1, 0), 0);
    EXPECT_EQ(Grid_GetCell(g, 9, 0), -1);  // outside
    const int32_t h = Grid_Create(0, 0, 1, 1, 1, 1);
    Grid_Destroy(g);
    EXPECT_EQ(Grid_GetCell(g, 0, 0), -1);
    EXPECT_EQ(Grid_Create(0, 0, 1, 1, 1, 1), g);  // the free slot first
    EXPECT_NE(h, g);
}

TEST_F(Grids, CopyIntoADsGrid)
{
    static CDS_Grid* target = nullptr;
    MotionObstacleServices s;
    s.dsGrid = [](int32_t index) { return index == 4 ? target : nullptr; };
    MP_SetObstacleServices(s);
    const int32_t g = GridOf({".#", ".."});
    CDS_Grid right(2, 2);
    CDS_Grid wrong(3, 2);
    target = &wrong;
    Error_Reset();
    g_ErrorOptions.headless = true;
    ConsoleCapture capture;
    Grid_ToDsGrid(g, 4);
    target = &right;
    Grid_ToDsGrid(g, 4);
    EXPECT_EQ(right.Cell(1, 0)->val, -1.0);
    EXPECT_EQ(right.Cell(0, 1)->val, 0.0);
    Grid_ToDsGrid(g, 5);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("Error, grid sizes do not match (mp_grid_to_ds_grid) "), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid source or destination grid"), std::string::npos) << text;
    MP_SetObstacleServices({});
    Error_Reset();
}

// ---- step planners ----------------------------------------------------------------------------

// Obstacles for the step planners: a wall of x from 40 to 60 for every y
// below 30 (meeting any target), nothing else.
struct Planners : ObjectWorld {
    void SetUp() override
    {
        ObjectWorld::SetUp();
        MotionObstacleServices s;
        s.meets = [](CInstance*, float x, float, int32_t) { return InWall(x); };
        s.isEmpty = [](CInstance*, float x, float) { return !InWall(x); };
        s.isFree = [](CInstance*, float x, float) { return !InWall(x); };
        MP_SetObstacleServices(s);
        MP_PotentialSettings(30, 10, 3, true);
    }
    void TearDown() override
    {
        MP_SetObstacleServices({});
        ObjectWorld::TearDown();
    }
    static bool InWall(float x) { return x >= 40.0f && x <= 60.0f; }
    CInstance* At(float x, float y)
    {
        CInstance* i = Make(Def());
        i->SetPosition(x, y);
        return i;
    }
};

TEST_F(Planners, SettingsAreAtLeastOne)
{
    MP_PotentialSettings(0, 0, 0, false);
    const PotentialSettings& s = MP_GetPotentialSettings();
    EXPECT_EQ(s.maxRotation, 1.0f);
    EXPECT_EQ(s.rotationStep, 1.0f);
    EXPECT_EQ(s.ahead, 1.0f);
    EXPECT_FALSE(s.onTheSpot);
}

TEST_F(Planners, LinearStepStopsBeforeTheWall)
{
    CInstance* i = At(0, 0);
    EXPECT_FALSE(MP_LinearStep(i, 100, 0, 10, TARGET_ALL, true));
    EXPECT_EQ(i->x, 10.0f);
    EXPECT_EQ(i->direction, 0.0f);
    i->SetPosition(35, 0);
    EXPECT_FALSE(MP_LinearStep(i, 100, 0, 10, 3, false));
    EXPECT_EQ(i->x, 35.0f);  // 45 is inside the wall
    // A goal within one step that is blocked still answers true, unmoved.
    EXPECT_TRUE(MP_LinearStep(i, 45, 0, 20, TARGET_ALL, false));
    EXPECT_EQ(i->x, 35.0f);
    EXPECT_TRUE(MP_LinearStep(i, 35, 0, 5, TARGET_ALL, true));  // already there
    EXPECT_FLOAT_EQ(MP_PointDirection(0, 0, 0, 10), 270.0f);
    EXPECT_FLOAT_EQ(MP_PointDirection(0, 0, -10, 0), 180.0f);
}

TEST_F(Planners, LinearPathRecordsTheWalkAndRestoresTheInstance)
{
    CInstance* i = At(0, 0);
    CPath path;
    EXPECT_TRUE(MP_LinearPath(i, &path, 0, 25, 10, TARGET_ALL, true));
    EXPECT_EQ(PointsOf(path), (Points{{0, 0}, {0, 10}, {0, 20}, {0, 25}}));
    EXPECT_EQ(i->y, 0.0f);
    EXPECT_FALSE(MP_LinearPath(i, &path, 100, 0, 10, TARGET_ALL, true));
    EXPECT_EQ(i->x, 0.0f);
    EXPECT_FALSE(MP_LinearPath(i, &path, 100, 0, 0, TARGET_ALL, true));
    EXPECT_FALSE(MP_LinearPath(i, nullptr, 100, 0, 10, TARGET_ALL, true));
}

TEST_F(Planners, PotentialStepTurnsAroundTheWall)
{
    CInstance* i = At(30, 0);
    i->SetDirection(0);
    // Straight on is blocked three steps ahead: the planner turns by the
    // rotation step until a direction is free.
    EXPECT_FALSE(MP_PotentialStep(i, 100, 0, 5, TARGET_ALL, true));
    EXPECT_NE(i->direction, 0.0f);
    EXPECT_LE(std::fabs(i->direction - 360.0f * (i->direction > 180.0f)), 30.0f);
    // Arrival within one step.
    CInstance* j = At(95, 0);
    EXPECT_TRUE(MP_PotentialStep(j, 100, 0, 10, TARGET_ALL, true));
    EXPECT_EQ(j->x, 100.0f);
}

TEST_F(Planners, PotentialPathGivesUpPastTheLengthLimit)
{
    CInstance* i = At(0, 0);
    CPath path;
    EXPECT_TRUE(MP_PotentialPath(i, &path, 30, 0, 5, 2, TARGET_ALL, true));
    EXPECT_FLOAT_EQ(path.GetLength(), 30.0f);
    EXPECT_EQ(i->x, 0.0f);
    EXPECT_FALSE(MP_PotentialPath(i, &path, 30, 0, 5, 0.5f, TARGET_ALL, true));  // factor below 1
}

// A goal behind the endless wall with a length factor no walk reaches: the
// walk along the wall stops after its most steps, with a line, the instance
// back where it was (it walked until the process was killed).
TEST_F(Planners, APotentialPathThatNeverArrivesStopsAfterItsMostSteps)
{
    ConsoleCapture capture;
    CInstance* i = At(30, 0);
    CPath path;
    EXPECT_FALSE(MP_PotentialPath(i, &path, 100, 0, 0.5f, 1e30f, TARGET_ALL, true));
    EXPECT_EQ(path.GetNumberOfPoints(), (1 << 20) + 1);
    EXPECT_EQ(i->x, 30.0f);
    EXPECT_NE(capture.Text().find("mp_potential_path: no goal within 1048576 steps; the path ends there"),
              std::string::npos)
        << capture.Text();
}

}  // namespace

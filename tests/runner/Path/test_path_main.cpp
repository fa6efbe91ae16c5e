#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Memory/Memory_Manager.h"
#include "Path/Path_Main.h"
#include "runner/archive_bytes.h"

namespace {

struct Pos {
    float x, y, speed;
};

Pos At(CPath& p, float t)
{
    Pos r{};
    p.GetPosition(t, &r.x, &r.y, &r.speed);
    return r;
}

std::vector<PathComputedPoint> Computed(const CPath& p)
{
    std::vector<PathComputedPoint> v;
    for (int32_t i = 0; i < p.ComputedCount(); ++i) v.push_back(p.Computed(i));
    return v;
}

TEST(Path, EmptyPathGivesTheDefaultsAndDrawsNothing)
{
    CPath p;
    const Pos r = At(p, 0.5f);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.speed, 100.0f);
    EXPECT_FALSE(p.Draw(0, 0, true));
    EXPECT_EQ(p.GetLength(), 0.0f);
}

TEST(Path, OnePointIsEveryPosition)
{
    for (int kind : {0, 1}) {
        CPath p;
        p.SetClosed(false);
        p.SetKind(kind);
        p.AddPoint(5, 7, 50);
        EXPECT_EQ(p.ComputedCount(), kind == 1 ? 2 : 1) << kind;
        for (float t : {0.0f, 0.3f, 1.0f}) {
            const Pos r = At(p, t);
            EXPECT_EQ(r.x, 5.0f);
            EXPECT_EQ(r.y, 7.0f);
            EXPECT_EQ(r.speed, 50.0f);
        }
    }
}

TEST(Path, ClosedStraightPathReturnsToItsStart)
{
    CPath p;
    p.AddPoint(0, 0, 100);
    p.AddPoint(30, 0, 100);
    p.AddPoint(30, 40, 100);
    const auto c = Computed(p);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[3].x, 0.0f);
    EXPECT_EQ(c[3].y, 0.0f);
    EXPECT_FLOAT_EQ(p.GetLength(), 30.0f + 40.0f + 50.0f);
    // Positions by arc length.
    Pos r = At(p, 0.25f);  // 30 of 120: the first corner
    EXPECT_FLOAT_EQ(r.x, 30.0f);
    EXPECT_FLOAT_EQ(r.y, 0.0f);
    r = At(p, 0.5f);  // 60: 30 down the second leg
    EXPECT_FLOAT_EQ(r.x, 30.0f);
    EXPECT_FLOAT_EQ(r.y, 30.0f);
    p.SetClosed(false);
    EXPECT_EQ(p.ComputedCount(), 3);
    EXPECT_FLOAT_EQ(p.GetLength(), 70.0f);
    r = At(p, 1.0f);
    EXPECT_EQ(r.x, 30.0f);
    EXPECT_EQ(r.y, 40.0f);
}

TEST(Path, AppendingPointsMeasuresLikeARecompute)
{
    // Points appended one by one extend the polyline in place; the result
    // is what computing the whole path again gives.
    for (bool closed : {false, true}) {
        CPath grown;
        grown.SetClosed(closed);
        for (int i = 0; i < 20; ++i) grown.AddPoint(static_cast<float>(i * 3), static_cast<float>((i * 7) % 5), 50.0f + i);
        CPath whole;
        whole.Assign(grown);  // computed from scratch
        ASSERT_EQ(grown.ComputedCount(), whole.ComputedCount());
        for (int32_t i = 0; i < whole.ComputedCount(); ++i) {
            EXPECT_EQ(grown.Computed(i).x, whole.Computed(i).x);
            EXPECT_EQ(grown.Computed(i).length, whole.Computed(i).length);
        }
        EXPECT_EQ(grown.GetLength(), whole.GetLength());
        EXPECT_EQ(grown.GetTime(), whole.GetTime());
    }
}

// A path built point by point, as path_add_point and the planners do: its
// storage grows by a factor, not by a few records at a time (which copied
// the whole path every fifth point: 200 000 points took seconds).
TEST(Path, StorageGrowsByAFactorAsPointsAreAppended)
{
    for (const bool closed : {false, true}) {
        CPath path;
        path.SetClosed(closed);
        int controlGrowths = 0, computedGrowths = 0;
        int32_t control = path.Capacity(), computed = path.ComputedCapacity();
        constexpr int kPoints = 200000;
        for (int i = 0; i < kPoints; ++i) {
            path.AddPoint(static_cast<float>(i), 0.0f, 100.0f);
            controlGrowths += path.Capacity() != control;
            computedGrowths += path.ComputedCapacity() != computed;
            control = path.Capacity();
            computed = path.ComputedCapacity();
        }
        EXPECT_EQ(path.GetNumberOfPoints(), kPoints);
        EXPECT_LE(controlGrowths, 40) << closed;
        EXPECT_LE(computedGrowths, 40) << closed;
        EXPECT_LE(path.Capacity(), kPoints * 2) << closed;
        EXPECT_FLOAT_EQ(path.GetLength(), closed ? 2.0f * (kPoints - 1) : kPoints - 1.0f);
    }
}

TEST(Path, EqualLengthsAnswerTheFirstPointWithoutDividing)
{
    CPath p;
    p.SetClosed(false);
    p.AddPoint(0, 0, 100);
    p.AddPoint(0, 0, 100);
    p.AddPoint(10, 0, 100);
    const Pos r = At(p, 0.0001f);
    EXPECT_FALSE(std::isnan(r.x));
    EXPECT_NEAR(r.x, 0.001f, 1e-4f);
}

TEST(Path, ZeroSpeedsAddNoTime)
{
    CPath p;
    p.SetClosed(false);
    p.AddPoint(0, 0, 0);
    p.AddPoint(10, 0, 0);
    p.AddPoint(10, 10, 100);
    // The still segment adds nothing; 10 pixels at a mean of 50 % add 20.
    EXPECT_FLOAT_EQ(p.GetTime(), 20.0f);
    CPath still;
    still.AddPoint(4, 4, 0);
    still.AddPoint(4, 4, 0);
    EXPECT_EQ(still.GetTime(), 0.0f);
}

TEST(Path, SettingsAreClamped)
{
    CPath p;
    p.SetPrecision(12);
    EXPECT_EQ(p.GetPrecision(), 8);
    p.SetPrecision(-3);
    EXPECT_EQ(p.GetPrecision(), 0);
    p.SetKind(5);
    EXPECT_EQ(p.GetKind(), 0);
    EXPECT_EQ(p.GetPoint(99).speed, 1.0f);
    EXPECT_EQ(p.GetPoint(-1).x, 0.0f);
}

TEST(Path, SmoothPathPassesThroughTheMidpointsCurve)
{
    CPath p;
    p.SetKind(1);
    p.SetClosed(false);
    p.SetPrecision(1);
    p.AddPoint(0, 0, 100);
    p.AddPoint(100, 0, 100);
    p.AddPoint(100, 100, 100);
    // Open: the first point, one curve midpoint per inner point (precision
    // 1), the last point. The curve over (50,0) (100,0) (100,50) has its
    // middle at (87.5, 12.5).
    const auto c = Computed(p);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_FLOAT_EQ(c[1].x, 87.5f);
    EXPECT_FLOAT_EQ(c[1].y, 12.5f);
}

TEST(Path, TransformsWorkAboutTheCentre)
{
    CPath p;
    p.AddPoint(0, 0, 100);
    p.AddPoint(10, 0, 100);
    p.Rotate(90);  // counter-clockwise on screen: x' = y, y' = -x about (5, 0)
    EXPECT_NEAR(p.GetPoint(0).x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.GetPoint(0).y, 5.0f, 1e-4f);
    p.Mirror();
    p.Scale(2, 2);
    p.Reverse();
    EXPECT_NEAR(p.GetPoint(1).y, 10.0f, 1e-4f);
    EXPECT_NEAR(p.GetPoint(0).y, -10.0f, 1e-4f);
}

// A "PATH" chunk of one record.
struct PathChunk {
    ArchiveBytes a;
    uint32_t body = 0;
    uint32_t length = 0;
};

PathChunk OnePath(uint32_t precision, const std::vector<std::array<float, 3>>& points = {{1, 2, 100}, {11, 2, 100}})
{
    PathChunk c;
    c.a.U32(0x4D524F46);  // "FORM"
    c.a.U32(0);
    c.a.U32(0x48544150);  // "PATH"
    const uint32_t lengthAt = c.a.U32(0);
    c.body = c.a.Here();
    c.a.U32(2);
    const uint32_t slot = c.a.U32(0);
    c.a.U32(0);  // an empty slot
    const uint32_t name = c.a.Str("pth_test");
    c.a.Patch(slot, c.a.Here());
    c.a.U32(name);
    c.a.U32(1);  // smooth
    c.a.U32(0);  // open
    c.a.U32(precision);
    c.a.U32(static_cast<uint32_t>(points.size()));
    for (const auto& p : points) c.a.F32(p[0]), c.a.F32(p[1]), c.a.F32(p[2]);
    c.length = c.a.Here() - c.body;
    c.a.Patch(lengthAt, c.length);
    c.a.Patch(4, c.a.Here() - 8);
    return c;
}

TEST(PathTable, LoadsRecordsAndKeepsTheirPrecision)
{
    PathChunk c = OnePath(12);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(c.a.b.size()));
    memcpy(block, c.a.b.data(), c.a.b.size());
    uint8_t* base = GameData_Adopt(block, c.a.b.size());
    ASSERT_TRUE(Path_Load(base + c.body, c.length, base));
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    ASSERT_TRUE(Path_Exists(0));
    EXPECT_EQ(Path_Find("pth_test"), 0);
    EXPECT_EQ(Path_Get(0)->GetPrecision(), 12);
    EXPECT_EQ(Path_Get(0)->GetKind(), 1);
    EXPECT_FALSE(Path_Get(0)->GetClosed());

    const int32_t added = Path_Add();
    EXPECT_EQ(added, 2);
    EXPECT_STREQ(Path_GetName(added), "__newpath2");
    EXPECT_EQ(Path_Duplicate(1), -1);
    const int32_t copy = Path_Duplicate(0);
    EXPECT_EQ(Path_Get(copy)->GetNumberOfPoints(), 2);
    EXPECT_TRUE(Path_Assign(1, 0));  // an empty slot gets a path
    EXPECT_TRUE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_TRUE(Path_Exists(copy));
    Path_Clear();
    GameData_Free();
}

// A record keeps any precision, but a smooth path is computed at a depth of
// 16 at most: with a huge precision, an infinite point recursed once per
// level of it (a stack overflow) and a NaN one looped that often.
TEST(PathTable, AHugePrecisionComputesABoundedCurve)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PathChunk c = OnePath(0x7FFFFFFFu, {{0, 0, 100}, {inf, 0, 100}, {40, 40, 100}, {nan, 5, 100}, {80, 0, 100}});
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(c.a.b.size()));
    memcpy(block, c.a.b.data(), c.a.b.size());
    uint8_t* base = GameData_Adopt(block, c.a.b.size());
    ASSERT_TRUE(Path_Load(base + c.body, c.length, base));
    ASSERT_TRUE(Path_Exists(0));
    EXPECT_EQ(Path_Get(0)->GetPrecision(), 0x7FFFFFFF);
    // The two ends and three segments of at most 2^16 - 1 points.
    EXPECT_GT(Path_Get(0)->ComputedCount(), 2);
    EXPECT_LE(Path_Get(0)->ComputedCount(), 2 + 3 * 65535);
    Path_Clear();
    GameData_Free();
}

}  // namespace

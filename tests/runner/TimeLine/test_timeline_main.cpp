/*
 * Checks a time line as a list of moments sorted by step, and the global table that holds time
 * lines by index. The first tests build a local CTimeLine and read it back by index, by exact step
 * and by nearest step. The table test works on shared state, so it clears the table before and
 * after, and it reads one time line both directly and through the moment services.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TimeLine/TimeLine_Main.h"

namespace {

std::vector<int32_t> Steps(const CTimeLine& t)
{
    std::vector<int32_t> v;
    for (int32_t i = 0; i < t.GetCount(); ++i) v.push_back(t.GetMomentTime(i));
    return v;
}

TEST(TimeLine, MomentsStayInStepOrder)
{
    CTimeLine t;
    t.AddMoment(10, 1);
    t.AddMoment(50, 2);
    t.AddMoment(30, 3);
    t.AddMoment(5, 4);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{5, 10, 30, 50}));
    EXPECT_EQ(t.GetMomentAction(2).script, 3);
    EXPECT_EQ(t.GetMomentAction(2).event, nullptr);
    // A step that has a moment keeps its action through AddMoment.
    t.AddMoment(30, 9);
    EXPECT_EQ(t.GetCount(), 4);
    EXPECT_EQ(t.GetMomentAction(2).script, 3);
    t.SetMomentScript(30, 9);
    EXPECT_EQ(t.GetMomentAction(2).script, 9);
}

TEST(TimeLine, LookupsByPosition)
{
    CTimeLine t;
    EXPECT_EQ(t.FindMomentAtOrAfter(3.0), 0);
    EXPECT_EQ(t.FindMomentAtOrBefore(3.0), -1);
    t.AddMoment(10, 0);
    t.AddMoment(50, 0);
    struct Case {
        double position;
        int32_t after;
        int32_t before;
    };
    // With moments at 10 and 50, position 10.5 gives index 1 as the next moment and index 0 as the
    // one before. When nothing lies after, the answer is the count, 2; when nothing lies before,
    // it is -1.
    const Case cases[] = {
        {9.9, 0, -1}, {10.0, 0, 0}, {10.5, 1, 0}, {50.0, 1, 1}, {50.5, 2, 1}, {-1e12, 0, -1}, {1e12, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.FindMomentAtOrAfter(c.position), c.after) << c.position;
        EXPECT_EQ(t.FindMomentAtOrBefore(c.position), c.before) << c.position;
    }
    EXPECT_EQ(t.FindMoment(50), 1);
    EXPECT_EQ(t.FindMoment(49), -1);
}

TEST(TimeLine, ClearingAMissingStepChangesNothing)
{
    CTimeLine t;
    t.AddMoment(10, 0);
    t.AddMoment(20, 1);
    t.ClearMoment(15);
    t.ClearMoment(99);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 20}));
    t.ClearMoment(10);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{20}));
    // One moment is left, so index 5 is outside; such reads give step 0 and script -1.
    EXPECT_EQ(t.GetMomentTime(5), 0);
    EXPECT_EQ(t.GetMomentAction(5).script, -1);
}

TEST(TimeLineTable, DeletingLeavesAHole)
{
    TimeLine_Clear();
    const int32_t a = TimeLine_Add();
    const int32_t b = TimeLine_Add();
    const int32_t c = TimeLine_Add();
    TimeLine_Get(c)->AddMoment(7, 3);
    EXPECT_STREQ(TimeLine_GetName(b), "__newtimeline1");
    EXPECT_TRUE(TimeLine_Delete(b));
    EXPECT_FALSE(TimeLine_Delete(b));
    // The time lines after it keep their indices.
    EXPECT_FALSE(TimeLine_Exists(b));
    ASSERT_TRUE(TimeLine_Exists(c));
    EXPECT_EQ(TimeLine_Get(c)->GetMomentTime(0), 7);
    EXPECT_EQ(TimeLine_Find("__newtimeline2"), c);
    // The count includes the hole, so it bounds the indices and is not the number of living time
    // lines.
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_TRUE(TimeLine_Exists(a));

    // The stage reads them through the moment services.
    const TimeLineMoments m = TimeLine_MomentServices();
    EXPECT_EQ(m.count(c), 1);
    EXPECT_EQ(m.count(b), -1);
    TimeLineAction action;
    EXPECT_TRUE(m.action(c, 0, &action));
    EXPECT_EQ(action.script, 3);
    TimeLine_Clear();
}

}  // namespace

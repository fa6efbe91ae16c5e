#include <gtest/gtest.h>

#include <vector>

#include "Asset/Asset_Header.h"
#include "Run/Run_Timing.h"

namespace {

// A fake clock: the coarse sleep moves it by what was asked, each message
// pump by pumpStep.
int64_t g_now = 0;
int64_t g_pumpStep = 1000;
int g_pumps = 0;
std::vector<int64_t> g_sleeps;

int64_t FakeClock() { return g_now; }
void FakeSleep(int64_t us) { g_sleeps.push_back(us); g_now += us; }
void FakePump() { ++g_pumps; g_now += g_pumpStep; }

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000000;
        g_pumpStep = 1000;
        g_pumps = 0;
        g_sleeps.clear();
        Timing_SetClockHook(FakeClock);
        Timing_SetSleepHook(FakeSleep);
        Timing_SetMessagePump(FakePump);
        SleepMargin_Reset();
        FrameTiming_Reset();
        Timing_GameTimer().SetFPS(0);
    }
    void TearDown() override
    {
        Timing_SetClockHook(nullptr);
        Timing_SetSleepHook(nullptr);
        Timing_SetMessagePump(nullptr);
        SleepMargin_Reset();
        FrameTiming_Reset();
        Timing_GameTimer().SetFPS(0);
    }
};

TEST_F(TimingTest, SleepBounds)
{
    Timing_Sleep(0);
    Timing_Sleep(-5);
    EXPECT_EQ(g_pumps, 0);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(g_now, 1000000);

    // Capped at 3 s; the coarse sleep ends the 2 ms margin early, and the
    // loop naps between its pumps until only the last stretch is left.
    Timing_Sleep(10000000);
    ASSERT_EQ(g_sleeps.size(), 2u);
    EXPECT_EQ(g_sleeps[0], 2998000);
    EXPECT_EQ(g_sleeps[1], 1000 - kTimingSpinMicros);  // after one pump of 1 ms
    EXPECT_EQ(g_now, 1000000 + 3000000 + 1000 - kTimingSpinMicros);
    EXPECT_EQ(g_pumps, 2);
}

TEST_F(TimingTest, TheLoopNapsAndSpinsOnlyTheLastStretch)
{
    // A margin of at least the wait: no coarse sleep; pumps of 10 us.
    SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, 20);
    g_pumpStep = 10;
    Timing_Sleep(15000);
    ASSERT_FALSE(g_sleeps.empty());
    int64_t napped = 0;
    for (int64_t nap : g_sleeps) {
        EXPECT_GT(nap, 0);
        EXPECT_LE(nap, kTimingNapMicros);
        napped += nap;
    }
    // What was not napped was pumped away, at most the spin stretch and the
    // pumps between the naps.
    EXPECT_EQ(napped, 15000 - kTimingSpinMicros - 10 * static_cast<int64_t>(g_sleeps.size()));
    EXPECT_GE(g_now, 1015000);
    EXPECT_LT(g_now, 1015000 + g_pumpStep);
    EXPECT_EQ(g_pumps, static_cast<int>(g_sleeps.size()) + kTimingSpinMicros / 10);
}

TEST_F(TimingTest, SleepTruncatesToWholeMilliseconds)
{
    Timing_Sleep(4999);  // (4999 - 2000) / 1000 = 2 ms
    ASSERT_FALSE(g_sleeps.empty());
    EXPECT_EQ(g_sleeps[0], 2000);
    EXPECT_GE(g_now, 1000000 + 4999);
}

int64_t g_backStep = 0;
void BackwardsPump() { g_now -= g_backStep; }

TEST_F(TimingTest, SleepStopsWhenTheClockGoesBack)
{
    g_backStep = 5;
    SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, 20);
    Timing_SetMessagePump(BackwardsPump);
    Timing_Sleep(5000);  // margin covers it: only the loop, which sees the clock go back
    EXPECT_EQ(g_now, 1000000 - 5);
}

TEST_F(TimingTest, WaitForSinglePrecision)
{
    struct Case { int32_t rate; int64_t elapsed; int64_t wait; };
    const Case cases[] = {
        {30, 10000, 23333},      // 33,333.332 in single precision, minus 10,000, truncated
        {60, 0, 16666},
        {60, 20000, 0},          // longer than its period
        {0, 0, 1000000},         // speed 0 counts as 1
        {1, -500000, 1000000},   // capped at one second
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameTiming_WaitFor(c.rate, c.elapsed), c.wait) << c.rate << " " << c.elapsed;
}

TEST_F(TimingTest, PaceOutsideLayerMode)
{
    FrameTiming_EnterMainLoop();
    g_now += 10000;  // the step took 10 ms
    int32_t speed = 30;
    EXPECT_EQ(FrameTiming_Pace({false, &speed}), 30);
    EXPECT_EQ(FrameTiming_Get().elapsed, 10000);
    EXPECT_EQ(FrameTiming_Get().wait, 23333);
    EXPECT_GE(g_now, 1000000 + 10000 + 23333);

    // A room speed of 0 is raised to 1 in the room itself.
    speed = 0;
    FrameTiming_EndFrame();
    EXPECT_EQ(FrameTiming_Pace({false, &speed}), 1);
    EXPECT_EQ(speed, 1);
    EXPECT_EQ(FrameTiming_Get().wait, 1000000);

    // No room: 60.
    FrameTiming_EndFrame();
    EXPECT_EQ(FrameTiming_Pace({false, nullptr}), 60);
    EXPECT_EQ(FrameTiming_Get().wait, 16666);
}

TEST_F(TimingTest, PaceInLayerMode)
{
    FrameTiming_EnterMainLoop();
    // Target 0: the step uses 60 and nothing waits.
    EXPECT_EQ(FrameTiming_Pace({true, nullptr}), 60);
    EXPECT_EQ(FrameTiming_Get().wait, 0);
    EXPECT_EQ(g_pumps, 0);

    Timing_GameTimer().SetFPS(60);
    FrameTiming_EndFrame();
    g_now += 1000;
    EXPECT_EQ(FrameTiming_Pace({true, nullptr}), 60);
    EXPECT_EQ(FrameTiming_Get().wait, 15666);
    EXPECT_EQ(Timing_GameTimer().lastFrameDuration, 16666);
}

TEST_F(TimingTest, NoWaitWithoutFrameSyncOrWhenUnpaced)
{
    FrameTiming_EnterMainLoop();
    FrameTiming_Get().frameSync = false;
    int32_t speed = 30;
    FrameTiming_Pace({false, &speed});
    EXPECT_EQ(FrameTiming_Get().wait, 33333);  // computed, not waited
    EXPECT_EQ(g_pumps, 0);

    FrameTiming_Get().frameSync = true;
    FrameTiming_Get().unpaced = true;
    FrameTiming_Pace({false, &speed});
    EXPECT_EQ(g_pumps, 0);
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(TimingTest, ProfilerOverheadCountsOnlyWhileProfiling)
{
    FrameTiming_EnterMainLoop();
    FrameTiming_Get().frameSync = false;
    FrameTiming_Get().profilerOverhead = 4000;
    g_now += 10000;
    int32_t speed = 30;
    FrameTiming_Pace({false, &speed});
    EXPECT_EQ(FrameTiming_Get().elapsed, 10000);
    FrameTiming_Get().profiling = true;
    FrameTiming_Pace({false, &speed});
    EXPECT_EQ(FrameTiming_Get().elapsed, 6000);
}

TEST_F(TimingTest, FramesPerSecondChangesOnWholeSeconds)
{
    g_now = 2500000;
    FrameTiming_EnterMainLoop();
    for (int i = 0; i < 5; ++i) {
        g_now += 100000;  // 2.6 .. 3.0 s
        FrameTiming_EndFrame();
    }
    // 3.0 s passed the second: the count so far (4 frames in 2.6 .. 2.9) is the rate.
    EXPECT_EQ(FrameTiming_Get().fps, 4);
    EXPECT_EQ(FrameTiming_Get().frameCount, 1);
    for (int i = 0; i < 9; ++i) {
        g_now += 100000;  // 3.1 .. 3.9 s
        FrameTiming_EndFrame();
    }
    EXPECT_EQ(FrameTiming_Get().fps, 4);
    g_now += 100000;  // 4.0 s
    FrameTiming_EndFrame();
    EXPECT_EQ(FrameTiming_Get().fps, 10);

    // A clock that went back restarts the window there.
    g_now = 100;
    FrameTiming_EndFrame();
    EXPECT_EQ(FrameTiming_Get().fpsWindowStart, 100);
}

TEST_F(TimingTest, FrameTimerAdvancesOnePeriodPerUpdate)
{
    CFrameTimer timer;
    timer.SetFPS(60);
    EXPECT_EQ(timer.lastStamp, 1000000);
    EXPECT_EQ(timer.Period(), 16666);
    g_now += 123456;  // the wall clock does not matter
    timer.Update();
    timer.Update();
    EXPECT_EQ(timer.lastStamp, 1000000 + 2 * 16666);
    EXPECT_EQ(timer.accumulatedTime, 2 * 16666);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 60.0);

    timer.suspended = true;
    timer.Update();
    EXPECT_EQ(timer.accumulatedTime, 2 * 16666);
    EXPECT_EQ(timer.lastFrameDuration, 16666);

    timer.SetFPS(0);  // measured from the clock now
    EXPECT_FALSE(timer.suspended);
    EXPECT_EQ(timer.lastStamp, 0);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 30.0);  // nothing measured yet
    timer.Update();   // first update spans from 0
    g_now += 20000;
    timer.Update();
    EXPECT_EQ(timer.lastFrameDuration, 20000);
    EXPECT_DOUBLE_EQ(timer.GetFPS(), 50.0);

    timer.Reset();
    EXPECT_EQ(timer.accumulatedTime, 0);
    EXPECT_EQ(timer.lastFrameDuration, 0);
}

TEST(TimingClock, MonotonicAndSleepWithoutHooks)
{
    Timing_Init();
    const int64_t a = Timing_Time();
    Timing_Sleep(2000);  // below the margin: spins only
    const int64_t b = Timing_Time();
    EXPECT_GE(a, 0);
    EXPECT_GE(b - a, 2000);
}

}  // namespace

/*
 * Measures microseconds from a restartable base and advances the game timer by fixed periods or by
 * measured time. CFrameTimer reads time only through Timing_Time, so a clock hook steers it too.
 */
#include "Support/Support_Clock.h"

#include <ctime>

#include "Code/Code_Convert.h"

namespace {

int64_t RawMonotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// Taken when the program loads, so the clock is usable before start-up.
int64_t g_startCount = RawMonotonic();

TimingClockFn g_clockHook = nullptr;
CFrameTimer g_gameTimer;

}  // namespace

void Timing_Init() { g_startCount = RawMonotonic(); }

int64_t Timing_Time()
{
    if (g_clockHook) return g_clockHook();
    return RawMonotonic() - g_startCount;
}

int64_t Timing_StartCount() { return g_startCount; }

void Timing_SetClockHook(TimingClockFn fn) { g_clockHook = fn; }

int64_t CFrameTimer::Period() const
{
    // Written as a negated test so that a NaN target also gives 0.
    if (!(targetFPS > 0.0)) return 0;
    // A target of 60 gives 16666.
    return -Real_ToInt64(-1.0 / targetFPS * 1000000.0);
}

double CFrameTimer::GetFPS() const
{
    if (targetFPS > 0.0) return targetFPS;
    if (lastFrameDuration > 0) return 1000000.0 / static_cast<double>(lastFrameDuration);
    return 30.0;
}

void CFrameTimer::Reset()
{
    accumulatedTime = 0;
    lastStamp = targetFPS > 0.0 ? Timing_Time() : 0;
    lastFrameDuration = 0;
    suspended = false;
}

void CFrameTimer::SetFPS(double fps)
{
    accumulatedTime = 0;
    targetFPS = fps;
    lastStamp = fps > 0.0 ? Timing_Time() : 0;
    lastFrameDuration = 0;
    suspended = false;
}

void CFrameTimer::Update()
{
    // With a target the clock isn't read, so a late frame still counts as one period.
    const int64_t next = targetFPS > 0.0 ? lastStamp + Period() : Timing_Time();
    lastFrameDuration = next - lastStamp;
    // While suspended, the stamp and duration still move on, so the suspended time isn't added
    // later.
    if (!suspended) accumulatedTime += lastFrameDuration;
    lastStamp = next;
}

CFrameTimer& Timing_GameTimer() { return g_gameTimer; }

#include "Run/Run_Timing.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "Asset/Asset_Header.h"
#include "Code/Code_Convert.h"
#include "Profiler/Profiler_Main.h"
#include "Variable/Variable_Runner.h"
#include "Window/Platform_Quit.h"

namespace {

TimingSleepFn g_sleepHook = nullptr;
TimingPumpFn g_pump = nullptr;

// Sleeps to an absolute deadline, so another signal cannot cut the sleep
// short; a quit signal does, so the loop sees it without waiting on.
void NanoSleep(int64_t microseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const int64_t ns = int64_t{deadline.tv_nsec} + microseconds % 1000000 * 1000;
    deadline.tv_sec += static_cast<time_t>(microseconds / 1000000 + ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        if (Platform_QuitSignal() != 0) return;
}

void Nap(int64_t microseconds)
{
    if (g_sleepHook) g_sleepHook(microseconds);
    else NanoSleep(microseconds);
}

FrameTiming g_frame;

}  // namespace

void Timing_SetSleepHook(TimingSleepFn fn) { g_sleepHook = fn; }
void Timing_SetMessagePump(TimingPumpFn fn) { g_pump = fn; }
TimingPumpFn Timing_GetMessagePump() { return g_pump; }

void Timing_Sleep(int64_t t)
{
    if (t <= 0) return;
    if (t > kTimingSleepCap) t = kTimingSleepCap;
    const int64_t start = Timing_Time();
    const int64_t deadline = start + t;
    int64_t ms = (t - int64_t{SleepMargin_Get()} * 1000) / 1000;
    if (ms < 0) ms = 0;
    if (ms > 0) Nap(ms * 1000);
    for (;;) {
        if (g_pump) g_pump();
        const int64_t now = Timing_Time();
        if (now < start || now >= deadline) break;
        // Spinning the whole margin would burn a core and, on a busy
        // machine, get the thread preempted right before its deadline:
        // short naps keep the pump running and leave only the last stretch,
        // which a sleep could overshoot, to the spin.
        const int64_t left = deadline - now;
        if (left > kTimingSpinMicros) Nap(std::min(left - kTimingSpinMicros, kTimingNapMicros));
    }
}

// ---------------------------------------------------------------------------


// ---------------------------------------------------------------------------

FrameTiming& FrameTiming_Get() { return g_frame; }
void FrameTiming_Reset() { g_frame = FrameTiming{}; }

int64_t FrameTiming_WaitFor(int32_t rate, int64_t elapsed)
{
    if (rate < 1) rate = 1;
    float w = 1000000.0f / static_cast<float>(rate) - static_cast<float>(elapsed);
    if (!(w > 0.0f)) w = 0.0f;
    // Capping before the truncation gives the same result and keeps the
    // conversion in range.
    if (w > 1000000.0f) w = 1000000.0f;
    return static_cast<int64_t>(static_cast<int32_t>(w));
}

void RoomSpeedSync(int64_t microseconds) { Timing_Sleep(microseconds); }

int32_t FrameTiming_Pace(const FrameRateSource& source)
{
    const int64_t now = Timing_Time();
    g_frame.frameStart = now;
    if (now < g_frame.lastFrameTime) g_frame.lastFrameTime = now;

    int32_t rate = 60;
    bool noWait = false;
    if (source.layerMode) {
        Timing_GameTimer().Update();
        if (Timing_GameTimer().targetFPS > 0.0) rate = Real_ToInt32(Timing_GameTimer().targetFPS);
        else noWait = true;
        if (!noWait && rate < 1) rate = 1;  // a target below 1 frame per second
    } else if (source.roomSpeed) {
        if (*source.roomSpeed < 1) *source.roomSpeed = 1;
        rate = *source.roomSpeed;
    }

    g_frame.elapsed = g_frame.frameStart - g_frame.lastFrameTime;
    if (g_frame.profiling) g_frame.elapsed -= g_frame.profilerOverhead;
    g_frame.wait = noWait ? 0 : FrameTiming_WaitFor(rate, g_frame.elapsed);

    if (g_frame.frameSync && !g_frame.unpaced) {
        const ProfileSection section(PROFILE_ROOM_SPEED_SYNC);
        RoomSpeedSync(g_frame.wait);
    }
    return rate;
}

void FrameTiming_EndFrame()
{
    const int64_t now = Timing_Time();
    g_frame.lastFrameTime = now;
    if (now < g_frame.fpsWindowStart) g_frame.fpsWindowStart = now;
    if (now / 1000000 > g_frame.fpsWindowStart / 1000000) {
        g_frame.fps = g_frame.frameCount;
        g_frame.frameCount = 0;
        g_frame.fpsWindowStart = now;
    }
    ++g_frame.frameCount;
}

void FrameTiming_EnterMainLoop()
{
    const int64_t now = Timing_Time();
    g_frame.lastFrameTime = now;
    g_frame.fpsWindowStart = now;
    g_frame.fps = 0;
    g_frame.frameCount = 0;
}

void Timing_FillVarServices(RunnerVarServices* services)
{
    services->getFrameRate = [] { return Timing_GameTimer().GetFPS(); };
    services->setFrameRate = [](double fps) { Timing_GameTimer().SetFPS(fps); };
    services->framesLastSecond = [] { return g_frame.fps; };
    services->frameTimeMicros = [] { return g_frame.frameWork; };
    services->timeMicros = Timing_Time;
}

// The runner's microsecond clock, its precise sleep, the game timing object
// and the pacing of every frame of the main loop.
//
// The clock counts CLOCK_MONOTONIC microseconds from Timing_Init. It is safe
// to read from any thread once Timing_Init has run (the audio streaming and
// network threads do). Everything else here runs on the main thread.
//
// Tests replace the clock, the coarse sleep and the message pump with hooks,
// so pacing can be checked against a fake clock without waiting.
#pragma once

#include <cstdint>

#include "Support/Support_Clock.h"

struct RunnerVarServices;

// ---------------------------------------------------------------------------
// Sleep (the clock, Timing_Time, is in Support/Support_Clock.h)

// Waits t microseconds while keeping the window responsive: nothing for t of
// 0 or less; t is capped at 3,000,000. First a coarse sleep of whole
// milliseconds that ends the sleep margin (SleepMargin_Get) early, then a
// loop that pumps window messages until the deadline (or until the clock is
// seen going back). Between two pumps the loop naps, at most
// kTimingNapMicros at a time, while more than kTimingSpinMicros are left;
// only that last stretch is spun, so a wait costs little processor time and
// still ends within microseconds of its deadline.
void Timing_Sleep(int64_t microseconds);
constexpr int64_t kTimingSleepCap = 3000000;
constexpr int64_t kTimingNapMicros = 1000;
constexpr int64_t kTimingSpinMicros = 200;

// Test hooks; null restores the default. The clock hook returns the value
// Timing_Time answers (microseconds since start). The sleep hook is the
// coarse sleep and the naps, given microseconds (the default sleeps on
// clock_nanosleep, and a quit signal, Platform_QuitSignal, ends it early).
// The pump runs the window's message queue once (the default does nothing;
// Runner_Main installs ProcessMessages for its run when no pump is set).
using TimingSleepFn = void (*)(int64_t microseconds);
using TimingPumpFn = void (*)();
void Timing_SetSleepHook(TimingSleepFn fn);
void Timing_SetMessagePump(TimingPumpFn fn);
TimingPumpFn Timing_GetMessagePump();

// The game timing object (CFrameTimer, Timing_GameTimer) is in
// Support/Support_Clock.h.

// ---------------------------------------------------------------------------
// Frame pacing

struct FrameTiming {
    int64_t lastFrameTime = 0;
    int64_t frameStart = 0;
    int64_t elapsed = 0;
    int64_t wait = 0;
    int64_t fpsWindowStart = 0;
    int32_t frameCount = 0;       // frames begun in the current second
    int32_t fps = 0;              // frames begun in the previous second (built-in variable fps)
    bool frameSync = true;        // the debugger link clears or sets it; false: no frame waits
    bool unpaced = false;         // no waiting at all (CI, "-nosync"); untouched by the debugger
    bool profiling = false;
    int64_t profilerOverhead = 0; // written by the profiler, subtracted while profiling
    int64_t frameWork = 0;        // microseconds the last frame took, its wait left out (fps_real)
};
FrameTiming& FrameTiming_Get();
// Back to the start state (frame sync on, pacing on); tests and a new run.
void FrameTiming_Reset();

// The frame's wait for rate r after elapsed microseconds, in single
// precision as the pacing always did: 1,000,000 / r - elapsed, at least 0,
// truncated, at most 1,000,000. A rate below 1 counts as 1.
int64_t FrameTiming_WaitFor(int32_t rate, int64_t elapsed);

// The wait that RoomSpeedSync is given: Timing_Sleep.
void RoomSpeedSync(int64_t microseconds);

// Where the frame rate comes from. In layer mode the game timing object is
// updated and its target (truncated) is the rate, 60 and no waiting when the
// target is 0 or less. Outside layer mode the run room's speed is the rate,
// a speed below 1 first set to 1 in the room itself; 60 without a room
// (roomSpeed null).
struct FrameRateSource {
    bool layerMode = false;
    int32_t* roomSpeed = nullptr;
};

// Start of every frame: measures the elapsed time since the last frame,
// computes the wait and, while frame sync is on and the run is paced, waits.
// Returns the frame rate the step uses.
int32_t FrameTiming_Pace(const FrameRateSource& source);
// After the frame when the loop still runs: stamps the frame and keeps the
// frames-per-second count, which changes only when the clock passes a whole
// second.
void FrameTiming_EndFrame();
// Entering the main loop: stamps now and clears the frames-per-second count.
void FrameTiming_EnterMainLoop();

// The timing members of the built-in variables' services: room_speed in layer
// mode reads and sets the game timing object; fps reads the frames counted in
// the last second, fps_real the last frame's time without its wait,
// current_time this clock.
void Timing_FillVarServices(RunnerVarServices* services);

// The runner's microsecond clock and the game timing object, below the
// rooms and the loop that both read them.
//
// The clock counts CLOCK_MONOTONIC microseconds from Timing_Init. It is safe
// to read from any thread once Timing_Init has run (the audio streaming and
// network threads do). The timing object is main thread only.
#pragma once

#include <cstdint>

// Takes the start value of the clock (module start-up, each run of the
// restart loop); times of an earlier run are not comparable afterwards.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
// The clock's raw start value (monotonic microseconds), published for the
// random-seed built-ins.
int64_t Timing_StartCount();

// Test hook; null restores the default. It returns the value Timing_Time
// answers (microseconds since start).
using TimingClockFn = int64_t (*)();
void Timing_SetClockHook(TimingClockFn fn);

// Accumulated time, the last stamp and the last frame's duration in
// microseconds. With a target rate above 0 every Update advances by exactly
// one period (1,000,000 / target, truncated), not by the wall clock; with a
// target of 0 or less it follows the clock and the rate is measured.
class CFrameTimer {
public:
    // The target when above 0; else 1,000,000 / last frame duration when that
    // is above 0; else 30.
    double GetFPS() const;
    void Reset();
    void SetFPS(double fps);
    void Update();

    // One period in microseconds for a positive target (0 otherwise).
    int64_t Period() const;

    int64_t accumulatedTime = 0;
    int64_t lastStamp = 0;
    bool suspended = false;  // while set, Update adds nothing to the accumulated time
    double targetFPS = 0.0;
    int64_t lastFrameDuration = 0;
};

// The game timing object: the archive header sets its target to the game
// speed, game_set_speed changes it; it keeps its target across restarts.
CFrameTimer& Timing_GameTimer();

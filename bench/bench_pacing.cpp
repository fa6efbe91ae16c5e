// The frame pacing on the real clock: 60 frames per second with no work in
// the frame, at the default sleep margin and at the 10 ms margin the pacing
// was first designed with (the reference, timed in the same run). Reports
// how late each frame's wait ended (mean, standard deviation, median, 99th
// percentile, worst) and the share of one core the waiting cost. Wall-clock
// figures: on a machine busy with other work they show its preemption too.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Run/Run_Timing.h"

namespace {

int64_t ThreadCpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

void BM_FramePacing(benchmark::State& state)
{
    SleepMargin_Reset();
    if (state.range(0) >= 0) SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, static_cast<int32_t>(state.range(0)));
    FrameTiming_Reset();
    FrameTiming_EnterMainLoop();
    std::vector<double> late;
    late.reserve(static_cast<size_t>(state.max_iterations));
    const int64_t wallStart = Timing_Time();
    const int64_t cpuStart = ThreadCpuMicros();
    for (auto _ : state) {
        int32_t speed = 60;
        FrameTiming_Pace(FrameRateSource{false, &speed});
        const FrameTiming& frame = FrameTiming_Get();
        late.push_back(static_cast<double>(Timing_Time() - (frame.frameStart + frame.wait)));
        FrameTiming_EndFrame();
    }
    const double wall = static_cast<double>(Timing_Time() - wallStart);
    const double cpu = static_cast<double>(ThreadCpuMicros() - cpuStart);
    double mean = 0;
    for (double x : late) mean += x;
    mean /= static_cast<double>(late.size());
    double variance = 0;
    for (double x : late) variance += (x - mean) * (x - mean);
    state.counters["margin_ms"] = SleepMargin_Get();
    state.counters["late_mean_us"] = mean;
    state.counters["late_sd_us"] = std::sqrt(variance / static_cast<double>(late.size()));
    std::sort(late.begin(), late.end());
    state.counters["late_median_us"] = late[late.size() / 2];
    state.counters["late_p99_us"] = late[late.size() * 99 / 100];
    state.counters["late_max_us"] = late.back();
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
    SleepMargin_Reset();
}

// -1: the default margin; 10: the reference.
BENCHMARK(BM_FramePacing)->Arg(-1)->Arg(10)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

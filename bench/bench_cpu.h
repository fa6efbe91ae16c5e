// The processor time of the whole process (user and system, every thread:
// a software rasteriser's too), in microseconds, for the frame benchmarks.
#pragma once

#include <sys/resource.h>

#include <cstdint>

inline int64_t ProcessCpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

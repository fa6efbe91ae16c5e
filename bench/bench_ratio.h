// Ratios to a reference timed in the same run. A benchmark file names pairs
// of a subject and its reference (benchmarks of the same arguments) and ends
// with BENCH_MAIN_WITH_RATIOS(); after the usual report the run prints, for
// each pair and argument set, both times and subject time / reference time
// (below 1: the subject is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct RatioPair {
    std::string label;
    std::string subject;    // benchmark name before its arguments
    std::string reference;  // the same for the reference
};

inline std::vector<RatioPair>& Pairs()
{
    static std::vector<RatioPair> pairs;
    return pairs;
}

// Registers a pair; call it from a static initialiser.
inline bool Compare(const char* label, const char* subject, const char* reference)
{
    Pairs().push_back({label, subject, reference});
    return true;
}

// The console report, remembering the time per iteration of every run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            m_times[Normalised(run.benchmark_name())] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        std::printf("\n%-44s %14s %14s %8s\n", "subject / reference", "subject", "reference",
                    "ratio");
        for (const RatioPair& pair : Pairs()) {
            for (const auto& [name, time] : m_times) {
                if (name.compare(0, pair.subject.size(), pair.subject) != 0) continue;
                const std::string args = name.substr(pair.subject.size());
                if (!args.empty() && args[0] != '/') continue;
                const auto ref = m_times.find(pair.reference + args);
                if (ref == m_times.end() || ref->second <= 0.0) continue;
                std::printf("%-44s %14s %14s %8.3f\n", (pair.label + args).c_str(),
                            Format(time).c_str(), Format(ref->second).c_str(), time / ref->second);
            }
        }
    }

private:
    // A run's name without a fixed iteration count, so that a subject run a
    // fixed number of times still meets its reference.
    static std::string Normalised(std::string name)
    {
        const std::string tag = "/iterations:";
        const size_t at = name.find(tag);
        if (at == std::string::npos) return name;
        size_t end = at + tag.size();
        while (end < name.size() && name[end] != '/') ++end;
        return name.erase(at, end - at);
    }

    static std::string Format(double ns)
    {
        char text[32];
        if (ns >= 1e9) std::snprintf(text, sizeof text, "%.3f s", ns / 1e9);
        else if (ns >= 1e6) std::snprintf(text, sizeof text, "%.3f ms", ns / 1e6);
        else if (ns >= 1e3) std::snprintf(text, sizeof text, "%.3f us", ns / 1e3);
        else std::snprintf(text, sizeof text, "%.1f ns", ns);
        return text;
    }

    std::map<std::string, double> m_times;
};

inline int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench

#define BENCH_MAIN_WITH_RATIOS() \
    int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }

// Collisions at 1 000, 10 000 and 100 000 instances, half ships and half
// rocks (16x16 boxes spread over a room sized for one instance per 32x32
// pixels), ships having a collision event against rocks: the collision pass
// of a step after every instance moved, and one place_meeting per instance
// against the rocks, with the instance spatial tree off and on.
//
// Without the tree both are pairwise scans by design (every ship against
// every rock: 2.5 billion tests in one pass at 100 000), so there, at 100 000,
// the pass is timed with 1 000 of the 50 000 ships and place_meeting for
// 1 000 instances, each scaled up to the whole set (the counter "sampled"
// says how many were timed).
//
// Reference: a sort-and-sweep over the same boxes in a packed array,
// counting the ship-rock overlaps: a lean broad phase, timed in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "bench_world.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

struct Scene {
    bench::World world;
    std::vector<CInstance*> ships;
    std::vector<CInstance*> rocks;

    Scene(int32_t n, bool tree, int32_t shipCount = -1) : world(tree)
    {
        ships = world.Populate(shipCount >= 0 ? shipCount : n / 2, bench::kShip, 1, n);
        rocks = world.Populate(n - n / 2, bench::kRock, 2, n);
        // The tree filled and every box made (without the tree the first
        // query makes each box).
        if (tree) HandleCollision();
    }
    // Every instance takes one step.
    void Move(int step)
    {
        const float dx = (step & 1) ? 1.0f : -1.0f;
        for (auto* list : {&ships, &rocks})
            for (CInstance* i : *list) i->SetPosition(i->x + dx, i->y);
    }
};

void Pass(benchmark::State& state, bool tree)
{
    const auto n = static_cast<int32_t>(state.range(0));
    // The pairwise pass costs ships x rocks: with fewer ships it scales by
    // their share.
    const int32_t ships = !tree && n > 10000 ? 1000 : n / 2;
    const double scale = static_cast<double>(n / 2) / static_cast<double>(ships);
    Scene scene(n, tree, ships);
    int step = 0;
    for (auto _ : state) {
        scene.Move(step++);
        bench::EventsRun() = 0;
        const auto start = Clock::now();
        HandleCollision();
        state.SetIterationTime(Seconds(start) * scale);
    }
    state.counters["events"] = static_cast<double>(bench::EventsRun());
    state.counters["sampled"] = static_cast<double>(ships);
}

void BM_CollisionPassNoTree(benchmark::State& state) { Pass(state, false); }
void BM_CollisionPassTree(benchmark::State& state) { Pass(state, true); }

void PlaceMeeting(benchmark::State& state, bool tree)
{
    const auto n = static_cast<int32_t>(state.range(0));
    Scene scene(n, tree);
    std::vector<CInstance*> all = scene.ships;
    all.insert(all.end(), scene.rocks.begin(), scene.rocks.end());
    std::shuffle(all.begin(), all.end(), std::mt19937(3));
    const size_t timed = !tree && n > 10000 ? 1000 : all.size();
    int64_t met = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (size_t k = 0; k < timed; ++k) {
            CInstance* i = all[k];
            met += Command_PlaceMeeting(i, i->x + 1.0f, i->y, bench::kRock) ? 1 : 0;
        }
        state.SetIterationTime(Seconds(start) * static_cast<double>(all.size()) / static_cast<double>(timed));
    }
    benchmark::DoNotOptimize(met);
    state.counters["sampled"] = static_cast<double>(timed);
}

void BM_PlaceMeetingNoTree(benchmark::State& state) { PlaceMeeting(state, false); }
void BM_PlaceMeetingTree(benchmark::State& state) { PlaceMeeting(state, true); }

struct Box {
    int32_t left, top, right, bottom;
    bool ship;
};

void BM_RefSweep(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    std::mt19937 random(1);
    std::uniform_real_distribution<float> at(0.0f, bench::RoomSide(n));
    std::vector<Box> boxes(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const auto x = static_cast<int32_t>(at(random));
        const auto y = static_cast<int32_t>(at(random));
        boxes[static_cast<size_t>(i)] = {x, y, x + 15, y + 15, i < n / 2};
    }
    int64_t pairs = 0;
    for (auto _ : state) {
        for (Box& b : boxes) {
            b.left += 1;
            b.right += 1;
        }
        const auto start = Clock::now();
        std::vector<Box> sorted = boxes;
        std::sort(sorted.begin(), sorted.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
        for (size_t i = 0; i < sorted.size(); ++i) {
            for (size_t j = i + 1; j < sorted.size() && sorted[j].left <= sorted[i].right; ++j) {
                const Box& a = sorted[i];
                const Box& b = sorted[j];
                if (a.ship != b.ship && a.top <= b.bottom && b.top <= a.bottom) ++pairs;
            }
        }
        state.SetIterationTime(Seconds(start));
    }
    benchmark::DoNotOptimize(pairs);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_CollisionPassNoTree)->Apply(Sizes);
BENCHMARK(BM_CollisionPassTree)->Apply(Sizes);
BENCHMARK(BM_PlaceMeetingNoTree)->Apply(Sizes);
BENCHMARK(BM_PlaceMeetingTree)->Apply(Sizes);
BENCHMARK(BM_RefSweep)->Apply(Sizes);

static const bool kPairs =
    bench::Compare("collision pass, no tree / sweep", "BM_CollisionPassNoTree", "BM_RefSweep") &&
    bench::Compare("collision pass, tree / sweep", "BM_CollisionPassTree", "BM_RefSweep") &&
    bench::Compare("place_meeting each, no tree / sweep", "BM_PlaceMeetingNoTree", "BM_RefSweep") &&
    bench::Compare("place_meeting each, tree / sweep", "BM_PlaceMeetingTree", "BM_RefSweep");

BENCH_MAIN_WITH_RATIOS()

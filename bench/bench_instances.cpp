// Instances at 1 000, 10 000 and 100 000: creating them (instance_create_depth,
// each at a depth of its own, so every one sorts in front of those before it;
// with the collision tree off and on), destroying a random tenth in one frame
// (instance_destroy, then the room's removal of destroyed instances) and the
// instance_destroy calls of that frame alone, ending the room, deleting them
// all at shutdown, deactivating then activating them all, and walking the id
// table; and the frame a game makes when a tenth of them destroy themselves,
// each in its own Step event or visited by a `with` over all of them from one
// controller (each with a Destroy event; the Step stage or the `with`, the
// pending lists, then the room's removal).
//
// Reference: the bare heap work of as many records of an instance's size
// (malloc and clear for a creation, free for a removal, a one-byte write to
// each for the destroy calls, a read of each for a walk), timed in the same
// run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "bench_world.h"
#include "Code/Code_Compiled.h"
#include "Function/Function_Interaction.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Create(benchmark::State& state, bool tree)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(tree);
        const std::vector<float> places = bench::World::Places(n);
        const auto start = Clock::now();
        world.Spawn(places, bench::kThing);
        state.SetIterationTime(Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_InstanceCreate(benchmark::State& state) { Create(state, false); }
void BM_InstanceCreateTree(benchmark::State& state) { Create(state, true); }

// Writes a buffer twice the size of the last-level cache, so that no record
// made before is in any cache.
void EvictCaches()
{
    static std::vector<char> buffer(size_t{64} << 20);
    for (size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<char>(buffer[i] + 1);
    benchmark::ClobberMemory();
}

// A random tenth of n instances made in the world, in random order.
std::vector<CInstance*> RandomTenth(bench::World& world, int32_t n)
{
    std::vector<CInstance*> made = world.Populate(n, bench::kThing);
    std::shuffle(made.begin(), made.end(), std::mt19937(7));
    made.resize(static_cast<size_t>(n / 10));
    return made;
}

// What a frame that destroys them does: instance_destroy on each, then the
// room's removal of the destroyed.
void DestroyInOneFrame(bench::World& world, const std::vector<CInstance*>& instances)
{
    for (CInstance* instance : instances) Command_InstanceDestroy(instance);
    world.room->RemoveMarkedInstances();
}

void BM_InstanceDestroyTenth(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(false);
        const std::vector<CInstance*> made = RandomTenth(world, n);
        const auto start = Clock::now();
        DestroyInOneFrame(world, made);
        state.SetIterationTime(Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * (n / 10));
}

// The instance_destroy calls of that frame alone (the removal after them is
// not timed), each meeting a record no cache holds and running the Destroy
// and Clean Up events.
void BM_InstanceDestroyCalls(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(false);
        const std::vector<CInstance*> made = RandomTenth(world, n);
        EvictCaches();
        const auto start = Clock::now();
        for (CInstance* instance : made) Command_InstanceDestroy(instance);
        state.SetIterationTime(Seconds(start));
        world.room->RemoveMarkedInstances();
    }
    state.SetItemsProcessed(state.iterations() * (n / 10));
}

// The frame of a game whose instances destroy themselves: a random tenth of
// n steppers chosen, then either the Step stage (each runs its Step event,
// the chosen destroy themselves) or one controller's `with` over every
// stepper destroying the chosen, then the pending lists and the removal.
void SelfDestroyFrame(benchmark::State& state, bool byWith)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(false);
        std::vector<CInstance*> made = world.Populate(n, bench::kStepper);
        CInstance* controller = Command_InstanceCreateDepth(0, 0, 1, bench::kRock);
        std::shuffle(made.begin(), made.end(), std::mt19937(7));
        made.resize(static_cast<size_t>(n / 10));
        bench::Choose(made);
        const auto start = Clock::now();
        if (byWith) {
            CInstance* self = controller;
            CInstance* other = controller;
            for (KslWith with(self, other, bench::kStepper); with.Next();)
                if (bench::Chosen(self)) Command_InstanceDestroy(self);
        } else {
            HandleStep(0);
        }
        UpdateActiveLists();
        world.room->RemoveMarkedInstances();
        state.SetIterationTime(Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * (n / 10));
}

void BM_InstanceSelfDestroyInStep(benchmark::State& state) { SelfDestroyFrame(state, false); }
void BM_InstanceSelfDestroyByWith(benchmark::State& state) { SelfDestroyFrame(state, true); }

void BM_InstanceRoomEnd(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(false);
        world.Populate(n, bench::kThing);
        const auto start = Clock::now();
        EndRoom(false);  // Room End on every instance; the room is no longer current
        delete world.room;
        world.room = nullptr;
        state.SetIterationTime(Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_InstanceDeleteAll(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(false);
        world.Populate(n, bench::kThing);
        // What shutdown does for the instances left in the id table.
        const auto start = Clock::now();
        Instance_DeleteAll();
        state.SetIterationTime(Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// instance_deactivate_all then instance_activate_all, each with the step's
// move between the room's lists that follows (what the built-ins do: every
// instance noted once in the pending activation list, its flag changed).
void SetActive(CInstance* instance, bool active)
{
    PendingActivationList.AddUnique(instance);
    instance->SetDeactivated(!active);
}
void DeactivateOne(CInstance* instance) { SetActive(instance, false); }
void ActivateOne(CInstance* instance) { SetActive(instance, true); }

void BM_InstanceDeactivateActivateAll(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(false);
        world.Populate(n, bench::kThing);
        const auto start = Clock::now();
        Instance_CollectActive(DeactivateOne, nullptr);
        UpdateActiveLists();
        Instance_CollectDeactivated(ActivateOne, nullptr);
        UpdateActiveLists();
        state.SetIterationTime(Seconds(start));
        if (world.room->instances.count != n) state.SkipWithError("not every instance came back");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A walk over the id table (what room start on layers and a definition's
// deletion do), after a random tenth is destroyed and as many made again, so
// that the ids no longer run in the order they were entered.
void BM_InstanceIdWalk(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        bench::World world(false);
        DestroyInOneFrame(world, RandomTenth(world, n));
        world.Populate(n / 10, bench::kThing);
        int64_t sum = 0;
        const auto start = Clock::now();
        Instance_IdMap.ForEach([&sum](int32_t id, CInstance*) { sum += id; });
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- references ---------------------------------------------------------------------

std::vector<void*> Records(int32_t n)
{
    std::vector<void*> records(static_cast<size_t>(n));
    for (void*& r : records) r = std::calloc(1, sizeof(CInstance));
    return records;
}

void BM_RefAllocRecords(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<void*> records(static_cast<size_t>(n));
        const auto start = Clock::now();
        for (void*& r : records) r = std::calloc(1, sizeof(CInstance));
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(records.data());
        for (void* r : records) std::free(r);
    }
}

void BM_RefFreeTenth(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<void*> records = Records(n);
        std::shuffle(records.begin(), records.end(), std::mt19937(7));
        const auto start = Clock::now();
        for (int32_t i = 0; i < n / 10; ++i) std::free(records[static_cast<size_t>(i)]);
        state.SetIterationTime(Seconds(start));
        for (size_t i = static_cast<size_t>(n / 10); i < records.size(); ++i) std::free(records[i]);
    }
}

void BM_RefFreeRecords(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<void*> records = Records(n);
        const auto start = Clock::now();
        for (void* r : records) std::free(r);
        state.SetIterationTime(Seconds(start));
    }
}

// A one-byte write to each of a random tenth of the records, in random
// order, none in any cache (what marking them destroyed writes at least).
void BM_RefWriteTenth(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<void*> records = Records(n);
        std::shuffle(records.begin(), records.end(), std::mt19937(7));
        EvictCaches();
        const auto start = Clock::now();
        for (int32_t i = 0; i < n / 10; ++i) static_cast<char*>(records[static_cast<size_t>(i)])[80] = 1;
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(records.data());
        for (void* r : records) std::free(r);
    }
}

void BM_RefReadRecords(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<void*> records = Records(n);
        int64_t sum = 0;
        const auto start = Clock::now();
        for (void* r : records) sum += *static_cast<const int32_t*>(r);
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(sum);
        for (void* r : records) std::free(r);
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// For the benchmarks that clear the caches before each timed run: a fixed
// number of runs, as the clearing takes far longer than a small run.
void EvictedSizes(benchmark::internal::Benchmark* b) { Sizes(b->Iterations(30)); }

}  // namespace

BENCHMARK(BM_InstanceCreate)->Apply(Sizes);
BENCHMARK(BM_InstanceCreateTree)->Apply(Sizes);
BENCHMARK(BM_InstanceDestroyTenth)->Apply(Sizes);
BENCHMARK(BM_InstanceDestroyCalls)->Apply(EvictedSizes);
BENCHMARK(BM_InstanceSelfDestroyInStep)->Apply(Sizes);
BENCHMARK(BM_InstanceSelfDestroyByWith)->Apply(Sizes);
BENCHMARK(BM_InstanceRoomEnd)->Apply(Sizes);
BENCHMARK(BM_InstanceDeleteAll)->Apply(Sizes);
BENCHMARK(BM_InstanceDeactivateActivateAll)->Apply(Sizes);
BENCHMARK(BM_InstanceIdWalk)->Apply(Sizes);
BENCHMARK(BM_RefAllocRecords)->Apply(Sizes);
BENCHMARK(BM_RefFreeTenth)->Apply(Sizes);
BENCHMARK(BM_RefFreeRecords)->Apply(Sizes);
BENCHMARK(BM_RefWriteTenth)->Apply(EvictedSizes);
BENCHMARK(BM_RefReadRecords)->Apply(Sizes);

static const bool kPairs = bench::Compare("create / allocate records", "BM_InstanceCreate", "BM_RefAllocRecords") &&
                           bench::Compare("create (tree) / allocate records", "BM_InstanceCreateTree",
                                          "BM_RefAllocRecords") &&
                           bench::Compare("destroy a tenth / free a tenth", "BM_InstanceDestroyTenth",
                                          "BM_RefFreeTenth") &&
                           bench::Compare("destroy calls / write a tenth", "BM_InstanceDestroyCalls",
                                          "BM_RefWriteTenth") &&
                           bench::Compare("tenth destroyed in Step / free a tenth", "BM_InstanceSelfDestroyInStep",
                                          "BM_RefFreeTenth") &&
                           bench::Compare("tenth destroyed by with / free a tenth", "BM_InstanceSelfDestroyByWith",
                                          "BM_RefFreeTenth") &&
                           bench::Compare("room end / free records", "BM_InstanceRoomEnd", "BM_RefFreeRecords") &&
                           bench::Compare("delete all / free records", "BM_InstanceDeleteAll", "BM_RefFreeRecords") &&
                           bench::Compare("deactivate + activate all / free records",
                                          "BM_InstanceDeactivateActivateAll", "BM_RefFreeRecords") &&
                           bench::Compare("walk the id table / read records", "BM_InstanceIdWalk",
                                          "BM_RefReadRecords");

BENCH_MAIN_WITH_RATIOS()

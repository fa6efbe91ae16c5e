// The pooled heap (the allocator the program runs on) against the C heap's
// malloc and free: each iteration allocates 256 blocks of one size and frees
// them in the same order, on 1 thread and on 8 threads sharing the heap. The
// sizes are the six pool classes and a large block (1024 bytes, served from
// the C heap behind the manager's header).
//
// The C heap is told to keep the memory it gets back (no trimming of the
// heap's top): otherwise whether a run pays page faults for the same blocks
// again depends on what ran before it, which swamps the allocators' own work.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "Memory/Memory_Manager.h"
#include "bench_ratio.h"

namespace {

constexpr int kBlocks = 256;

const bool kKeepHeapTop = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    return true;
}();

MemoryHeap& Pooled()
{
    static MemoryHeap* heap = new MemoryHeap(true);
    return *heap;
}

void BM_PooledHeap(benchmark::State& state)
{
    MemoryHeap& heap = Pooled();
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (auto& b : blocks) b = heap.Alloc(size, false);
        benchmark::ClobberMemory();
        for (auto* b : blocks) heap.Free(b);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_SystemMalloc(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (auto& b : blocks) b = std::malloc(size);
        benchmark::ClobberMemory();
        for (auto* b : blocks) std::free(b);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int size : {8, 16, 32, 64, 128, 256, 1024}) b->Arg(size);
    b->UseRealTime();
}

}  // namespace

BENCHMARK(BM_PooledHeap)->Apply(Sizes)->Threads(1)->Threads(8);
BENCHMARK(BM_SystemMalloc)->Apply(Sizes)->Threads(1)->Threads(8);

static const bool kPairs = bench::Compare("pooled heap / malloc", "BM_PooledHeap", "BM_SystemMalloc");

BENCH_MAIN_WITH_RATIOS()

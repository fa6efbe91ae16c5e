// Allocation cost of the pooled heap against the C heap, for the block sizes
// script values and records use most.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Memory/Memory_Manager.h"

static void BM_PooledAllocFree(benchmark::State& state)
{
    MemoryHeap heap(true);
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(256);
    for (auto _ : state) {
        for (auto& b : blocks) b = heap.Alloc(size, false);
        for (auto* b : blocks) heap.Free(b);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_PooledAllocFree)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

static void BM_SystemAllocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(256);
    for (auto _ : state) {
        for (auto& b : blocks) b = std::malloc(size);
        for (auto* b : blocks) std::free(b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_SystemAllocFree)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

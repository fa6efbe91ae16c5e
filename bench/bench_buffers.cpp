// 10 MB written byte by byte into a grow buffer that starts at one byte:
// through the raw byte writes the file layer uses (IBuffer::WriteBytes) and
// through typed one-byte writes (buffer_write with buffer_u8).
//
// Reference: std::vector<uint8_t>::push_back of the same bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "bench_ratio.h"

namespace {

// Times three ways of appending the same byte sequence, each building and freeing its container
// inside the timed loop, so allocation and regrowth count too. All write kBytes, 10 << 20 =
// 10,485,760, per iteration, which lets the pairs at the end set each buffer against the vector.
constexpr int32_t kBytes = 10 << 20;

void BM_GrowBufferWriteBytes(benchmark::State& state)
{
    for (auto _ : state) {
        auto* buffer = Mem_New<Buffer_Standard>(1, BUFFER_GROW, 1);
        for (int32_t i = 0; i < kBytes; ++i) {
            const auto byte = static_cast<uint8_t>(i);
            buffer->WriteBytes(&byte, 1, 1);
        }
        benchmark::DoNotOptimize(buffer->m_data);
        buffer->Delete();
    }
    // The iteration count is 64-bit, so the product does not overflow: 300 iterations give
    // 3,145,728,000, past int32_t.
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_GrowBufferWriteU8(benchmark::State& state)
{
    RValue value = RValue_Undefined();
    for (auto _ : state) {
        auto* buffer = Mem_New<Buffer_Standard>(1, BUFFER_GROW, 1);
        for (int32_t i = 0; i < kBytes; ++i) {
            // The mask yields the same bytes as the casts in the other loops: i = 257 gives 1.
            RValue_SetReal(&value, i & 0xff);
            buffer->Write(BUFFER_U8, &value);
        }
        benchmark::DoNotOptimize(buffer->m_data);
        buffer->Delete();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_VectorPushBack(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<uint8_t> bytes(1);
        // clear() drops the element but keeps the capacity, so the vector also starts with room
        // for one byte.
        bytes.clear();
        for (int32_t i = 0; i < kBytes; ++i) bytes.push_back(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_GrowBufferWriteBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowBufferWriteU8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

// The names must match the registered functions; && skips the second pair if the first call
// returns false.
static const bool kPairs =
    bench::Compare("grow buffer, raw bytes / vector", "BM_GrowBufferWriteBytes", "BM_VectorPushBack") &&
    bench::Compare("grow buffer, buffer_u8 / vector", "BM_GrowBufferWriteU8", "BM_VectorPushBack");

BENCH_MAIN_WITH_RATIOS()

// User vertex buffers: vertex_submit of a 100000-vertex buffer (position and
// colour, a triangle list) per frame, copied through the batcher against
// drawn from its frozen GPU copy; and filling it through the checked writers
// against the release-mode ones (both through the registry, as game code
// calls them). The device is the recording one without a log, so the
// figures are the runner's own work, not a rasteriser's.
#include <benchmark/benchmark.h>

#include <vector>

#include "Code/Code_Function.h"
#include "Function/Function_Shader.h"
#include "GPU/Recording/GPU_Recording.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuffer.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "bench_ratio.h"

namespace {

constexpr int32_t kVertices = 99999;  // a multiple of 3

struct World {
    RecordingDevice device{false};
    uint32_t format = 0;
    World()
    {
        GR_SetDevice(&device);
        GPUState_InitDefaults();
        VertexBuilder_Init();
        Texture_CreateWhite();
        Shader_InstallDrawHooks();
        Builtin_FreeAll();
        VertexBuffer_RegisterBuiltins();
        VertexFormat_Begin();
        VertexFormat_Add(2, 1);
        VertexFormat_Add(5, 2);
        format = VertexFormat_End();
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

BuiltinFn Find(const char* name)
{
    int id = -1;
    BuiltinFn fn = nullptr;
    if (Builtin_Find(name, &id)) Builtin_Get(id, nullptr, &fn, nullptr, nullptr);
    return fn;
}

// Fills a buffer through the registry's current writers.
int32_t Fill(int32_t buffer)
{
    const uint32_t format = TheWorld().format;
    BuiltinFn begin = Find("vertex_begin"), end = Find("vertex_end");
    BuiltinFn position = Find("vertex_position"), colour = Find("vertex_colour");
    RValue result = RValue_Undefined();
    RValue args[3] = {RValue_Real(buffer), RValue_Real(format), RValue_Real(0)};
    begin(&result, nullptr, nullptr, 2, args);
    for (int32_t i = 0; i < kVertices; ++i) {
        args[1] = RValue_Real(i % 960);
        args[2] = RValue_Real(i % 480);
        position(&result, nullptr, nullptr, 3, args);
        args[1] = RValue_Real(0xFFFFFF);
        args[2] = RValue_Real(1);
        colour(&result, nullptr, nullptr, 3, args);
    }
    end(&result, nullptr, nullptr, 1, args);
    return buffer;
}

void Fill(benchmark::State& state, bool checked)
{
    TheWorld();
    VertexBuffer_SetReleaseModeBuiltins(checked);
    const int32_t buffer = VertexBuffer_Create(0x8000);
    for (auto _ : state) Fill(buffer);
    state.SetItemsProcessed(state.iterations() * kVertices);
    VertexBuffer_Delete(buffer);
    VertexBuffer_SetReleaseModeBuiltins(true);
}

void BM_FillChecked(benchmark::State& state) { Fill(state, true); }
void BM_FillUnchecked(benchmark::State& state) { Fill(state, false); }

void Submit(benchmark::State& state, bool frozen)
{
    TheWorld();
    const int32_t buffer = Fill(VertexBuffer_Create(0x8000));
    CVertexBuffer* b = VertexBuffer_Get(buffer);
    if (frozen) VertexBuffer_Freeze(b);
    const char* error = nullptr;
    for (auto _ : state) {
        VertexBuffer_Submit(b, PR_TRIANGLELIST, nullptr, &error);
        VertexBuilder_Flush();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    VertexBuffer_Delete(buffer);
}

void BM_SubmitCopied(benchmark::State& state) { Submit(state, false); }
void BM_SubmitFrozen(benchmark::State& state) { Submit(state, true); }

}  // namespace

BENCHMARK(BM_FillChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillUnchecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubmitCopied)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubmitFrozen)->Unit(benchmark::kMicrosecond);

static const bool kPairs =
    bench::Compare("fill, release-mode / checked writers", "BM_FillUnchecked", "BM_FillChecked") &&
    bench::Compare("submit, frozen / copied", "BM_SubmitFrozen", "BM_SubmitCopied");

BENCH_MAIN_WITH_RATIOS()

// What a frame costs to reach the window on OpenGL: the frame bracket of an
// empty 960 x 480 frame (scene begun, closed, copied onto the window,
// presented), with the frame copied by a blit (a frame of the window's size)
// and drawn as a textured quad (the path of a frame whose size differs from
// the window's), against a bare swap of the window (nothing drawn, nothing
// copied) as the reference timed in the same run. Reports the processor time
// of the whole process per frame (a software rasteriser's threads included)
// and each path's ratio to the bare swap (and the blit's to the quad).
//
// Needs a display (tools/setup/with-display.sh gives a virtual one); without
// one it is skipped.
#include <benchmark/benchmark.h>

#include "GPU/GPU_Device.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Window.h"
#include "bench_cpu.h"

namespace {

constexpr int32_t kWidth = 960, kHeight = 480;

double g_blitMicros = 0, g_swapMicros = 0;

// 0: the blit; 1: the drawn quad; 2: the bare swap (the reference, run first).
void BM_PresentFrame(benchmark::State& state)
{
    const int64_t mode = state.range(0);
    const bool quad = mode == 1, bare = mode == 2;
    const char* why = "";
    if (!Platform_VideoInit("KQOrvantaKQ", &why)) {
        state.SkipWithError(why);
        return;
    }
    if (!Platform_VideoHasDisplay()) {
        // SDL's off-screen surfaces are not the window's frame.
        state.SkipWithError("needs a display (tools/setup/with-display.sh gives one)");
        return;
    }
    Display_State() = DisplayState{};
    if (!Window_Open(kWidth, kHeight, 0, "bench") || !GR_D3D_Init(kWidth, kHeight, 0)) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    GpuDevice* device = GR_Device();
    // A swap chain one row taller than the frame takes the drawn path.
    if (quad) device->ResizeSwapChain(kWidth, kHeight + 1);
    for (int i = 0; i < 10; ++i) {  // shaders compiled, buffers made
        Start_Frame();
        End_Frame(true);
    }
    const int64_t cpuStart = ProcessCpuMicros();
    for (auto _ : state) {
        if (bare) {
            GR_D3D_Present();
            continue;
        }
        Start_Frame();
        End_Frame(true);
    }
    const double perFrame =
        static_cast<double>(ProcessCpuMicros() - cpuStart) / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_frame"] = perFrame;
    if (bare) g_swapMicros = perFrame;
    else if (g_swapMicros > 0) state.counters["to_bare_swap"] = perFrame / g_swapMicros;
    if (mode == 0) g_blitMicros = perFrame;
    else if (quad && perFrame > 0) state.counters["blit_to_quad"] = g_blitMicros / perFrame;
    GR_Shutdown();
    Window_Destroy();
}

BENCHMARK(BM_PresentFrame)->Arg(2)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

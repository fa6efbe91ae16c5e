// Particles per second: a system whose emitter streams shape particles so
// that a steady number N of them lives (each lives 60 steps), updated and
// drawn once per frame on OpenGL in a 960 x 480 window, the frame closed
// and presented. The reference timed in the same run is the empty frame.
// Reports the particles updated and drawn per second of processor time
// (the whole process, a software rasteriser's threads included), how many
// of them a 60 frames per second budget holds, and the ratio of the two
// frames. BM_ParticleUpdate times the update alone, without a display.
//
// Needs a display for the frame (tools/setup/with-display.sh gives a
// virtual one); without one that part is skipped.
#include <benchmark/benchmark.h>

#include "Asset/Asset_Header.h"
#include "Graphics/Graphics_BuiltinImages.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"
#include "Particle/Particle_Main.h"
#include "bench_cpu.h"

namespace {

constexpr int32_t kWidth = 960, kHeight = 480, kLife = 60;

// A system streaming count / 60 particles a step over the window: after
// 60 steps count of them live.
int32_t MakeFountain(int32_t count)
{
    Header_SetLayerMode(false);
    Particle_ClearAll();
    const int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 1);
    ParticleType_SetSize(type, 0.2f, 0.4f, -0.002f, 0.05f);
    ParticleType_SetSpeed(type, 1, 3, 0, 0);
    ParticleType_SetDirection(type, 0, 360, 0, 5);
    ParticleType_SetGravity(type, 0.05f, 270);
    ParticleType_SetColour2(type, 0x20C0FF, 0x2020FF);
    ParticleType_SetAlpha2(type, 1, 0);
    ParticleType_SetLife(type, kLife, kLife);
    ParticleType_SetBlend(type, true);
    const int32_t system = ParticleSystem_Create(-1, true);
    const int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, emitter, 0, kWidth, 0, kHeight, PARTICLE_REGION_RECTANGLE, PARTICLE_DISTR_LINEAR);
    ParticleEmitter_Stream(system, emitter, type, count / kLife);
    for (int i = 0; i < kLife + 1; ++i) ParticleSystem_Update(system);
    return system;
}

void BM_ParticleUpdate(benchmark::State& state)
{
    const int32_t system = MakeFountain(static_cast<int32_t>(state.range(0)));
    int64_t particles = 0;
    for (auto _ : state) {
        particles += ParticleSystem_CountParticles(system);
        ParticleSystem_Update(system);
    }
    state.counters["particles_per_s"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
    Particle_ClearAll();
}
BENCHMARK(BM_ParticleUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One emitter burst of N particles into an empty system: the particle list
// grows geometrically, so the time per particle stays the same from 50 000
// to 400 000.
void BM_ParticleBurst(benchmark::State& state)
{
    Header_SetLayerMode(false);
    Particle_ClearAll();
    const int32_t type = ParticleType_Create();
    const int32_t system = ParticleSystem_Create(-1, true);
    const int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, emitter, 0, kWidth, 0, kHeight, PARTICLE_REGION_RECTANGLE, PARTICLE_DISTR_LINEAR);
    const auto count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        ParticleEmitter_Burst(system, emitter, type, count);
        state.PauseTiming();
        ParticleSystem_ClearParticles(system);
        state.ResumeTiming();
    }
    state.counters["particles_per_s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    Particle_ClearAll();
}
BENCHMARK(BM_ParticleBurst)->Arg(50000)->Arg(400000)->Unit(benchmark::kMillisecond);

double g_emptyMicros = 0;

void BM_ParticleFrame(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    const char* why = "";
    if (!Platform_VideoInit("KQOrvantaKQ", &why) || !Platform_VideoHasDisplay()) {
        state.SkipWithError("needs a display (tools/setup/with-display.sh gives one)");
        return;
    }
    Display_State() = DisplayState{};
    if (!Window_Open(kWidth, kHeight, 0, "bench")) {
        state.SkipWithError("no window");
        return;
    }
    GR_Texture_ClearTable();
    GR_InstallTextureServices();
    GR_SetBuiltinImages(kBuiltinImageTable);
    DrawState_Reset();
    if (!GR_D3D_Init(kWidth, kHeight, 0)) {
        state.SkipWithError("no OpenGL device");
        Window_Destroy();
        return;
    }
    Start_Frame();
    Particle_CreateTextures();
    End_Frame(true);
    const int32_t system = count > 0 ? MakeFountain(count) : -1;
    auto frame = [system] {
        Start_Frame();
        GR_SetViewport(0, 0, kWidth, kHeight);
        GR_SetViewProjection(0, 0, kWidth, kHeight, 0);
        if (system >= 0) {
            ParticleSystem_Update(system);
            ParticleSystem_DrawIt(system);
            VertexBuilder_Flush();
        }
        End_Frame(true);
    };
    for (int i = 0; i < 10; ++i) frame();  // shaders compiled, buffers made
    int64_t particles = 0;
    const int64_t cpuStart = ProcessCpuMicros();
    for (auto _ : state) {
        particles += system >= 0 ? ParticleSystem_CountParticles(system) : 0;
        frame();
    }
    const double cpu = static_cast<double>(ProcessCpuMicros() - cpuStart);
    const double perFrame = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_frame"] = perFrame;
    if (count == 0) {
        g_emptyMicros = perFrame;
    } else {
        const double perSecond = static_cast<double>(particles) / (cpu / 1e6);
        state.counters["particles_per_cpu_s"] = perSecond;
        state.counters["particles_at_60fps"] = perSecond / 60;
        if (g_emptyMicros > 0) state.counters["frame_to_empty"] = perFrame / g_emptyMicros;
    }
    Particle_Shutdown();
    GR_Shutdown();
    GR_Texture_ClearTable();
    GR_SetQuadServices(QuadServices{});
    Window_Destroy();
}
// 0: the empty frame (the reference).
BENCHMARK(BM_ParticleFrame)->Arg(0)->Arg(1000)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// What one frame of a simple room costs on OpenGL: a 960 x 480 room drawn
// into the application surface (its depth and stencil cleared, one sprite
// over the whole room from a 2048 x 2048 texture page, blended, and a few
// small instance sprites), the surface copied onto the back buffer (whose
// clear that copy makes needless), and the frame onto the window. The reference timed in the same run
// is the empty frame (begun, closed, copied onto the window, presented).
// Reports the processor time of the whole process per frame (a software
// rasteriser's threads included) and the ratio of the two.
//
// Needs a display (tools/setup/with-display.sh gives a virtual one); without
// one it is skipped. LP_NUM_THREADS chooses llvmpipe's threads as usual.
#include <benchmark/benchmark.h>

#include <vector>

#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_Clear.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"
#include "Run/Run_Draw.h"
#include "bench_cpu.h"

namespace {

constexpr int32_t kWidth = 960, kHeight = 480, kPage = 2048;

double g_emptyMicros = 0;

void RoomFrame(int32_t surface, TPAG_ENTRY* background, TPAG_ENTRY* ship)
{
    Start_Frame();
    GR_Surface_SetTarget(0, surface);
    GR_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewProjection(0, 0, kWidth, kHeight, 0);
    GR_Clear(0, 1.0f, 0, CLEAR_DEPTH_STENCIL);
    GR_TPage_DrawExt(background, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    for (int i = 0; i < 4; ++i) GR_TPage_DrawExt(ship, 0, 0, 100.0f + 150.0f * i, 200, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    GR_Surface_ResetTarget();
    GR_SetViewport(0, 0, kWidth, kHeight);
    DrawRoom_PresentApplicationSurface(surface, 0, 0, kWidth, kHeight, true, true);
    End_Frame(true);
}

void BM_RoomFrame(benchmark::State& state)
{
    const bool room = state.range(0) != 0;
    const char* why = "";
    if (!Platform_VideoInit("KQOrvantaKQ", &why)) {
        state.SkipWithError(why);
        return;
    }
    if (!Platform_VideoHasDisplay()) {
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
    DrawState_Reset();
    Texture_InstallTargetHooks();
    DisplayHooks hooks;
    hooks.textureTableClear = GR_Texture_ClearTable;
    hooks.bindBackBuffer = Texture_BindBackBufferTarget;
    hooks.pushTargets = [] { Texture_PushRenderTarget(); };
    hooks.popTargets = [] { Texture_PopRenderTarget(); };
    hooks.freeSurfaces = GR_Surface_FreeAll;
    hooks.freeAllSurfaces = GR_Surface_FreeAll;
    GR_SetDisplayHooks(hooks);
    if (!GR_D3D_Init(kWidth, kHeight, 0)) {
        state.SkipWithError("no OpenGL device");
        Window_Destroy();
        return;
    }
    // A texture page holding the room's picture (a gradient with some
    // see-through rows) and a small sprite below it.
    std::vector<uint32_t> pixels(static_cast<size_t>(kPage) * kPage, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            pixels[static_cast<size_t>(y) * kPage + x] =
                ((y % 16 == 0) ? 0x80000000u : 0xFF000000u) | static_cast<uint32_t>((x & 0xFF) | ((y & 0xFF) << 8));
    for (int32_t y = kHeight; y < kHeight + 32; ++y)
        for (int32_t x = 0; x < 32; ++x) pixels[static_cast<size_t>(y) * kPage + x] = 0xFF20C0F0u;
    const int32_t page = GR_Texture_AddFromPixels(kPage, kPage, pixels.data(), pixels.size() * 4);
    TPAG_ENTRY background{0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, kWidth, kHeight, static_cast<uint16_t>(page)};
    TPAG_ENTRY ship{0, kHeight, 32, 32, 0, 0, 32, 32, 32, 32, static_cast<uint16_t>(page)};
    Start_Frame();
    const int32_t surface = GR_Surface_Create(kWidth, kHeight, -1);
    End_Frame(true);
    for (int i = 0; i < 10; ++i) {  // shaders compiled, buffers and targets made
        if (room) RoomFrame(surface, &background, &ship);
        else {
            Start_Frame();
            End_Frame(true);
        }
    }
    const int64_t cpuStart = ProcessCpuMicros();
    for (auto _ : state) {
        if (room) RoomFrame(surface, &background, &ship);
        else {
            Start_Frame();
            End_Frame(true);
        }
    }
    const double perFrame =
        static_cast<double>(ProcessCpuMicros() - cpuStart) / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_frame"] = perFrame;
    if (!room) g_emptyMicros = perFrame;
    else if (g_emptyMicros > 0) state.counters["room_to_empty"] = perFrame / g_emptyMicros;
    GR_Surface_FreeAll();
    GR_Shutdown();
    GR_Texture_ClearTable();
    GR_SetQuadServices(QuadServices{});
    GR_SetDisplayHooks(DisplayHooks{});
    Texture_SetTargetHooks(TextureTargetHooks{});
    Texture_ResetTargetStack();
    Window_Destroy();
}

// 0: the empty frame (the reference); 1: the room's frame.
BENCHMARK(BM_RoomFrame)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The bunnymark as a compiled game on the runner: N bunnies, each moved and
// bounced by its own step event and drawn by the default draw (one sprite
// from one texture page). A controller makes N bunnies for each count in
// turn, lets the frames settle, then times a run of frames: frames per
// second of the whole loop, and per frame the time from Begin Step to End
// Step (every bunny's step) and from Draw Begin to Draw End (the sprites put
// into the batch and sent). It prints one line per count and ends the game.
//
// Environment: BUNNYMARK_COUNTS (default "1000,10000,20000,40000") and
// BUNNYMARK_FRAMES (timed frames per count, default 300). Run it unpaced
// (RUNNER_FRAMES set high) for frames per second without a frame-rate cap;
// vsync is off in the archive's options.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Code/Code_Exec.h"
#include "Code/Code_Frame.h"
#include "Code/Code_Value.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Object/Object_Instance.h"
#include "Run/Run_Command.h"
#include "Variable/Variable_Access.h"

#ifndef BUNNYMARK_ARCHIVE_FILE
#error "BUNNYMARK_ARCHIVE_FILE names the archive the build wrote"
#endif

__asm__(".pushsection .data.bunnymark_archive,\"aw\",@progbits\n"
        ".balign 16\n"
        "g_BunnymarkArchiveStart:\n"
        ".incbin \"" BUNNYMARK_ARCHIVE_FILE "\"\n"
        "g_BunnymarkArchiveEnd:\n"
        ".byte 0\n"
        ".popsection\n");
extern "C" uint8_t g_BunnymarkArchiveStart[];
extern "C" uint8_t g_BunnymarkArchiveEnd[];

namespace {

constexpr int32_t kBunny = 0;  // object indices of the archive
constexpr float kRight = 800.0f - 26.0f, kBottom = 600.0f - 37.0f;
constexpr float kGravity = 0.5f;
constexpr int32_t kSettleFrames = 30;
constexpr int32_t kSpeedX = 0, kSpeedY = 1;  // the bunny's two instance variables

using Clock = std::chrono::steady_clock;

uint32_t g_random = 2463534242u;
float Random01()  // xorshift: no state beyond one word, no allocation
{
    g_random ^= g_random << 13;
    g_random ^= g_random >> 17;
    g_random ^= g_random << 5;
    return static_cast<float>(g_random >> 8) / 16777216.0f;
}

struct Bench {
    std::vector<int32_t> counts;
    size_t phase = 0;
    int32_t timedFrames = 300;
    int32_t frame = 0;  // frames of this phase
    Clock::time_point stepStart, drawStart, timedStart;
    double stepSeconds = 0, drawSeconds = 0;
    int32_t drawCallsStart = 0;
};
Bench g_bench;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void MakeBunnies(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        CInstance* b = Command_InstanceCreateDepth(Random01() * kRight, Random01() * kBottom * 0.5f, 0, kBunny);
        if (!b) continue;
        RValue_SetReal(Variable_SlotOf(b, kSpeedX), Random01() * 8.0 - 4.0);
        RValue_SetReal(Variable_SlotOf(b, kSpeedY), Random01() * 4.0 - 2.0);
    }
}

void StartPhase(CInstance* self, CInstance* other)
{
    Command_DestroyTarget(self, other, kBunny, false);
    g_bench.frame = 0;
    g_bench.stepSeconds = g_bench.drawSeconds = 0;
    MakeBunnies(g_bench.counts[g_bench.phase]);
}

// ---- the bunny ---------------------------------------------------------------------------

void BunnyStep(CInstance* self, CInstance*)
{
    RValue* sx = Variable_SlotOf(self, kSpeedX);
    RValue* sy = Variable_SlotOf(self, kSpeedY);
    float x = self->x + static_cast<float>(sx->val);
    float y = self->y + static_cast<float>(sy->val);
    sy->val += kGravity;
    if (x > kRight) {
        sx->val = -sx->val;
        x = kRight;
    } else if (x < 0) {
        sx->val = -sx->val;
        x = 0;
    }
    if (y > kBottom) {
        sy->val *= -0.85;
        y = kBottom;
        if (Random01() > 0.5f) sy->val -= Random01() * 6.0;
    } else if (y < 0) {
        sy->val = 0;
        y = 0;
    }
    self->x = x;
    self->y = y;
}

// ---- the controller ----------------------------------------------------------------------

void BenchCreate(CInstance* self, CInstance* other)
{
    const char* counts = std::getenv("BUNNYMARK_COUNTS");
    if (!counts || !*counts) counts = "1000,10000,20000,40000";
    for (const char* p = counts; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) break;
        if (n > 0) g_bench.counts.push_back(static_cast<int32_t>(n));
        p = *end == ',' ? end + 1 : end;
    }
    if (const char* frames = std::getenv("BUNNYMARK_FRAMES"); frames && std::atoi(frames) > 0)
        g_bench.timedFrames = std::atoi(frames);
    std::printf("bunnymark: %d timed frames per count, vsync off\n", g_bench.timedFrames);
    std::fflush(stdout);
    if (g_bench.counts.empty()) {
        Command_GameEnd();
        return;
    }
    StartPhase(self, other);
}

void BenchBeginStep(CInstance*, CInstance*)
{
    if (g_bench.frame == kSettleFrames) {
        g_bench.timedStart = Clock::now();
        g_bench.drawCallsStart = VertexBuilder_DrawCalls();
    }
    g_bench.stepStart = Clock::now();
}

void BenchEndStep(CInstance*, CInstance*)
{
    if (g_bench.frame >= kSettleFrames) g_bench.stepSeconds += Seconds(g_bench.stepStart);
}

void BenchDrawBegin(CInstance*, CInstance*) { g_bench.drawStart = Clock::now(); }

void BenchDrawEnd(CInstance* self, CInstance* other)
{
    VertexBuilder_Flush();  // the sprites' batches sent, so they count as drawing
    if (g_bench.frame >= kSettleFrames) g_bench.drawSeconds += Seconds(g_bench.drawStart);
    ++g_bench.frame;
    if (g_bench.frame < kSettleFrames + g_bench.timedFrames) return;
    const double wall = Seconds(g_bench.timedStart);
    const double frames = g_bench.timedFrames;
    // The machine's load beside the figures: on a shared machine they follow it.
    double load = -1;
    if (getloadavg(&load, 1) != 1) load = -1;
    std::printf("bunnymark N=%d: %.1f fps, step %.2f ms, draw %.2f ms per frame, %.1f draw calls per frame, "
                "load average %.1f\n",
                g_bench.counts[g_bench.phase], frames / wall, 1000.0 * g_bench.stepSeconds / frames,
                1000.0 * g_bench.drawSeconds / frames,
                static_cast<double>(VertexBuilder_DrawCalls() - g_bench.drawCallsStart) / frames, load);
    std::fflush(stdout);
    if (++g_bench.phase >= g_bench.counts.size()) {
        Command_DestroyTarget(self, other, kBunny, false);
        Command_GameEnd();
        return;
    }
    StartPhase(self, other);
}

const COMPILED_CODE_ENTRY kCode[] = {
    COMPILED_CODE_ENTRY("ksl_Object_obj_bunny_Step_0", BunnyStep),
    COMPILED_CODE_ENTRY("ksl_Object_obj_bench_Create_0", BenchCreate),
    COMPILED_CODE_ENTRY("ksl_Object_obj_bench_Step_1", BenchBeginStep),
    COMPILED_CODE_ENTRY("ksl_Object_obj_bench_Step_2", BenchEndStep),
    COMPILED_CODE_ENTRY("ksl_Object_obj_bench_Draw_72", BenchDrawBegin),
    COMPILED_CODE_ENTRY("ksl_Object_obj_bench_Draw_73", BenchDrawEnd),
};

VARIABLE_LINK_ENTRY* g_variableNames[] = {nullptr};
BUILTIN_LINK_ENTRY* g_builtinNames[] = {nullptr};

}  // namespace

void LinkRecord_Fill(COMPILED_CODE_LINK* link)
{
    *link = COMPILED_CODE_LINK{};
    link->archive = g_BunnymarkArchiveStart;
    link->archiveLength = static_cast<size_t>(g_BunnymarkArchiveEnd - g_BunnymarkArchiveStart);
    link->instanceVariableCount = 2;
    link->codeCount = static_cast<int32_t>(sizeof kCode / sizeof kCode[0]);
    link->variables = g_variableNames;
    link->builtins = g_builtinNames;
    link->code = kCode;
    link->frameHead = &g_pCurrentFrame;
}

/*
 * Times a frame with nested markers, derives frame rate figures and draws them over the picture as
 * bars and text. DebugOverlay_BeginFrame opens the "Total" marker, BeginTiming and EndTiming pairs
 * nest inside it, and DebugOverlay_Draw closes it, updates the figures and draws what the flags
 * hook asks for. Drawing happens between DebugOverlay_SetupState and DebugOverlay_RestoreState,
 * which swap in pixel coordinates and put the saved state back. Markers, counters and saved state
 * are file-level variables, so there is one overlay.
 */
#include "Graphics/Graphics_DebugOverlay.h"

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cmath>

#include "Code/Code_Console.h"
#include "Graphics/Graphics_BuiltinImages.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Window.h"

namespace {

constexpr float kBarSpan = 66666.664f;  // one fifteenth of a second fills the bar width
// Draw tests the counter before raising it, so counts 0 to 100, the first 101 frames, stay out of
// the figures.
constexpr int32_t kFigureFrames = 100;

DebugOverlayHooks g_hooks;
DebugOverlayMarker g_markers[kOverlayMaxMarkers];
int32_t g_markerCount = 0;
// Indices into g_markers of the timings still open, innermost last. Each push also adds a marker,
// so the depth cannot exceed g_markerCount, and the marker limit bounds this array too.
int32_t g_stack[kOverlayMaxMarkers];
int32_t g_depth = 0;
bool g_begun = false;
int64_t g_frameStart = 0;
int32_t g_frames = 0;
// The reversed extremes let the first measured frame replace both; g_min > g_max means that
// nothing has been measured yet.
int32_t g_min = INT_MAX, g_max = INT_MIN, g_avg = 30;
float g_fpsWithoutPresent = 0;
int32_t g_bindsAtStart = 0, g_drawsAtStart = 0;
int32_t g_texture = -1;

// Holds one set of state. A second SetupState before RestoreState would overwrite the caller's
// values with the overlay's own.
struct Saved {
    int32_t depthTest = 0, cull = 0, lighting = 0, fog = 0;
    Matrix44 projection, view;
} g_saved;

// Microseconds. A clock hook must use the same unit, because kBarSpan and the 1e6 divisions in
// DebugOverlay_Draw depend on it.
int64_t Now()
{
    if (g_hooks.clock) return g_hooks.clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t Flags() { return g_hooks.flags ? g_hooks.flags() : 0; }

// Four values per character: left, top, width and height in texels of the overlay image. Null for
// characters outside the table.
const uint16_t* GlyphOf(uint32_t c)
{
    if (c < static_cast<uint32_t>(kOverlayFirstChar) || c > static_cast<uint32_t>(kOverlayLastChar)) return nullptr;
    return kOverlayGlyphs + 4 * (c - kOverlayFirstChar);
}

int32_t BaseWidth()
{
    const int32_t w = Window_GetBaseWidth();
    return w > 0 ? w : GR_GetBackBufferWidth();
}

void DrawBars()
{
    if (g_hooks.paused && g_hooks.paused()) return;
    const float W = static_cast<float>(BaseWidth());
    const int32_t n = g_markerCount;
    if (n > 0) {
        auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPCT, n * 6));
        for (int32_t i = 0; v && i < n; ++i) {
            const DebugOverlayMarker& m = g_markers[i];
            // Times become offsets from the frame start, scaled to the width: at 1280 wide, a
            // marker from 0 to 16666 microseconds spans 0 to about 320. A marker still open has
            // its end equal to its start and shows no width.
            const float x0 = static_cast<float>(m.start - g_frameStart) / kBarSpan * W;
            const float x1 = static_cast<float>(m.end - g_frameStart) / kBarSpan * W;
            const float c[6][2] = {{x0, 10}, {x1, 10}, {x1, 20}, {x1, 20}, {x0, 20}, {x0, 10}};
            for (int k = 0; k < 6; ++k) v[i * 6 + k] = VertexPCT{0, 0, m.colour, c[k][0], c[k][1], 0.5f};
        }
    }
    // Five ticks divide the bar into quarters, so each quarter stands for one sixtieth of a
    // second.
    const int32_t quarter = BaseWidth() / 4;
    if (auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_LINELIST, nullptr, kVertexFormatPCT, 10)))
        for (int32_t i = 0; i < 5; ++i) {
            const float x = static_cast<float>(i * quarter);
            v[i * 2] = VertexPCT{0, 0, 0xFFFFFFFFu, x, 8, 0.4f};
            v[i * 2 + 1] = VertexPCT{0, 0, 0xFFFFFFFFu, x, 20, 0.4f};
        }
}

void DrawPanel()
{
    const float W = static_cast<float>(BaseWidth());
    DebugOverlay_DrawRect(0, 0, W, 100, 0xC0000000u);
    DebugOverlay_PrintCentred(40, W, 0xFFFFFFFFu, "Vexa Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908", ' ');
    if (g_hooks.gameName && g_hooks.gameName()) DebugOverlay_PrintCentred(54, W, 0xFFFFFFFFu, "Game : %s", g_hooks.gameName());
    DebugOverlay_Print(W - 80, 80, 0xFFFFFFFFu, "CLOSE");
    if (Flags() & 8) {
        DebugOverlay_Print(10, 10, 0xFFFFFFFFu, "FPS : %s", (Flags() & 2) ? "ON" : "OFF");
        DebugOverlay_Print(10, 30, 0xFFFFFFFFu, "AUDIO : %s", (Flags() & 0x10) ? "ON" : "OFF");
    }
}

float VPrint(float x, float y, uint32_t colour, const char* format, va_list args)
{
    char text[2048];
    // Text longer than 2047 characters is cut, as the buffer also holds the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, INT_MAX);
}

}  // namespace

void DebugOverlay_SetHooks(const DebugOverlayHooks& hooks) { g_hooks = hooks; }

void DebugOverlay_Init()
{
    g_depth = 0;
    g_begun = false;
    // Keeps a texture that is still in the table, so repeated calls do not create another.
    if (!GR_Texture_Entry(g_texture)) {
        CTexture* t = GR_CreateBuiltinTexture(kBuiltinOverlayImage);
        g_texture = t ? GR_Texture_AddTexture(t, t->width, t->height) : -1;
    }
}

// Looks the index up again on each call, so an entry no longer in the table gives -1, not a stale
// index.
int32_t DebugOverlay_Texture() { return GR_Texture_Entry(g_texture) ? g_texture : -1; }

void DebugOverlay_BeginFrame()
{
    g_depth = 0;
    // Must be set before the BeginTiming call below, which would otherwise start the frame again
    // and recurse without end.
    g_begun = true;
    g_frameStart = Now();
    g_markerCount = 0;
    // Remembers the running totals so that Draw can show this frame's share as a difference.
    g_bindsAtStart = Texture_StageBindings();
    g_drawsAtStart = VertexBuilder_DrawCalls();
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

// Starts a frame itself when none is open. Once the marker array is full, nothing is recorded.
void DebugOverlay_BeginTiming(uint32_t colour, const char* name)
{
    if (!g_begun) DebugOverlay_BeginFrame();
    if (g_markerCount >= kOverlayMaxMarkers) return;
    DebugOverlayMarker& m = g_markers[g_markerCount];
    m.start = m.end = Now();
    m.colour = colour;
    m.name = name;
    g_stack[g_depth++] = g_markerCount++;
}

void DebugOverlay_EndTiming()
{
    if (g_depth > 0) g_markers[g_stack[--g_depth]].end = Now();
}

void DebugOverlay_Draw()
{
    if (!g_begun) DebugOverlay_BeginFrame();
    // Closes the innermost open marker, which is "Total" when every other timing has been ended.
    // "Total" is marker 0, as BeginFrame opens it first.
    DebugOverlay_EndTiming();
    const int64_t t = g_markers[0].end - g_markers[0].start;
    // Presenting happens outside the markers, so its time is added: 12000 + 4666 microseconds
    // gives 60 frames per second, while the markers alone give about 83.
    const double withPresent = static_cast<double>(t + Display_State().presentTime);
    const int32_t f = withPresent > 0 ? static_cast<int32_t>(1e6 / withPresent) : 0;
    g_fpsWithoutPresent = t > 0 ? static_cast<float>(1e6 / static_cast<double>(t)) : 0.0f;
    if (g_frames > kFigureFrames) {
        if (f < g_min) g_min = f;
        if (f > g_max) g_max = f;
        // Each frame weighs half against all earlier ones, in whole numbers: from 30, two frames
        // at 60 give 45 and then 52.
        g_avg = (f + g_avg) / 2;
    }
    ++g_frames;
    const uint32_t flags = Flags();
    // The extra drawing needs both a hook and at least one of the bits 0x10 and 0x20.
    const bool more = g_hooks.drawMore && (flags & 0x30);
    if (((flags & (1 | 2)) || more) && GR_Device()) {
        DebugOverlay_SetupState();
        if (flags & 2) {
            DrawBars();
            DebugOverlay_PrintShadowed(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", f,
                                       Texture_StageBindings() - g_bindsAtStart, VertexBuilder_DrawCalls() - g_drawsAtStart);
        }
        if (flags & 1) DrawPanel();
        if (more) g_hooks.drawMore(flags);
        DebugOverlay_RestoreState();
    }
    // The next BeginTiming or Draw will start a new frame. The markers stay readable until then.
    g_begun = false;
}

void DebugOverlay_PrintFPSReport()
{
    auto* out = Console_Release();
    out->Output("---------------------------------------------------------------\n");
    out->Output("minFPS, maxFPS, avgFPS\n");
    // A run too short to measure a frame has no figures: 0, not the
    // starting extremes.
    const bool measured = g_min <= g_max;
    out->Output("%d, %d, %d\n", measured ? g_min : 0, measured ? g_max : 0, measured ? g_avg : 0);
    out->Output("---------------------------------------------------------------\n");
}

void DebugOverlay_Reset()
{
    // Only forgets the index, so DebugOverlay_Texture gives -1 until DebugOverlay_Init creates a
    // texture again.
    g_texture = -1;
    g_frames = 0;
    g_min = INT_MAX, g_max = INT_MIN, g_avg = 30;
    g_markerCount = g_depth = 0;
    g_begun = false;
}

int32_t DebugOverlay_MarkerCount() { return g_markerCount; }

// Points into the shared array, whose entries the next frame overwrites. Null for an index outside
// the recorded markers.
const DebugOverlayMarker* DebugOverlay_Marker(int32_t index)
{
    return index >= 0 && index < g_markerCount ? &g_markers[index] : nullptr;
}

// Gives the raw values: before any frame is measured these are INT_MAX, INT_MIN and 30, not the
// zeros the report prints.
void DebugOverlay_GetFPS(int32_t* minimum, int32_t* maximum, int32_t* average)
{
    *minimum = g_min;
    *maximum = g_max;
    *average = g_avg;
}

void DebugOverlay_SetupState()
{
    CGPUState& s = GPUState_Get();
    // The old values must be read before the overlay's are set below.
    g_saved.depthTest = s.GetRenderState(1);
    g_saved.cull = s.GetRenderState(8);
    g_saved.lighting = s.GetRenderState(21);
    g_saved.fog = s.GetRenderState(13);
    GR_Matrix_Get(MATRIX_PROJECTION, g_saved.projection);
    GR_Matrix_Get(MATRIX_VIEW, g_saved.view);
    const float W = static_cast<float>(Display_State().swapWidth), H = static_cast<float>(Display_State().swapHeight);
    Matrix44 view, projection, world;
    view.SetIdentity();
    // Moves the origin to the top left corner: at 1280 x 720 the shift is about -640 and -360,
    // each with a tiny fraction of a pixel added. The negative height in the projection makes y
    // grow downwards.
    view(3, 0) = -std::floor(W / 2) - 1.0f / W;
    view(3, 1) = 1.0f / H - H / 2;
    // Puts the overlay's small z values, 0 to 0.7, well inside the 1 to 32000 depth range.
    view(3, 2) = 16000.0f;
    Matrix_BuildOrtho(projection, W, -H, 1.0f, 32000.0f);
    world.SetIdentity();
    GR_Matrix_Set(MATRIX_VIEW, view);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
    GR_Matrix_Set(MATRIX_WORLD, world);
    s.SetRenderState(8, 0);
    s.SetRenderState(1, 0);
    s.SetRenderState(21, 0);
    s.SetRenderState(13, 0);
    s.SetRenderState(12, 1);
}

void DebugOverlay_RestoreState()
{
    // Queued overlay vertices must be drawn before the state and matrices they rely on are
    // replaced.
    VertexBuilder_Flush();
    CGPUState& s = GPUState_Get();
    s.SetRenderState(1, g_saved.depthTest);
    s.SetRenderState(8, g_saved.cull);
    s.SetRenderState(21, g_saved.lighting);
    s.SetRenderState(13, g_saved.fog);
    s.SetRenderState(12, 1);
    GR_Matrix_Set(MATRIX_PROJECTION, g_saved.projection);
    GR_Matrix_Set(MATRIX_VIEW, g_saved.view);
}

void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLESTRIP, nullptr, kVertexFormatPCT, 4));
    if (!v) return;
    v[0] = VertexPCT{0, 0, colour, x, y + h, 0};
    v[1] = VertexPCT{0, 0, colour, x, y, 0};
    v[2] = VertexPCT{0, 0, colour, x + w, y + h, 0};
    v[3] = VertexPCT{0, 0, colour, x + w, y, 0};
}

float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                            int32_t maximum)
{
    if (!text || !*text) return 0;
    int32_t length = 0;
    while (text[length] && length < maximum) ++length;
    CTexture* texture = GR_Texture_GetTexture(DebugOverlay_Texture());
    // Reserves six vertices for every character, the most the text can need; the quads are packed
    // from the front and the rest is given back at the end. "A b" reserves 18, uses 12 and returns
    // 6.
    auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, texture, kVertexFormatPCT, length * 6));
    // A whole starting x keeps unscaled glyphs on pixel columns.
    const float start = std::trunc(x);
    x = start;
    int32_t used = 0;
    for (int32_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\t') {
            // Moves to the next multiple of 64, counted from x = 0 and not from the start of the
            // text: 100 becomes 128. An x already on a stop stays there.
            x = std::floor((x + 63) / 64) * 64;
            continue;
        }
        const uint16_t* g = GlyphOf(c);
        // A character without a glyph takes no room; a space only advances x.
        if (!g) continue;
        const float w = static_cast<float>(g[2]) * xscale, h = static_cast<float>(g[3]) * yscale;
        if (c != ' ' && v) {
            // The divisors are the size in texels that the glyph table assumes for the image, 256
            // x 128.
            const float u0 = g[0] / 256.0f, v0 = g[1] / 128.0f, u1 = (g[0] + g[2]) / 256.0f, v1 = (g[1] + g[3]) / 128.0f;
            VertexPCT* q = v + used * 6;
            q[0] = VertexPCT{u0, v0, colour, x, y, 0.7f};
            q[1] = VertexPCT{u1, v0, colour, x + w, y, 0.7f};
            q[2] = VertexPCT{u1, v1, colour, x + w, y + h, 0.7f};
            q[3] = q[2];
            q[4] = VertexPCT{u0, v1, colour, x, y + h, 0.7f};
            q[5] = q[0];
            ++used;
        }
        x += w;
    }
    if (v) VertexBuilder_GiveBack((length - used) * 6);
    return x - start;
}

float DebugOverlay_PrintShadowed(float x, float y, uint32_t shadow, uint32_t colour, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Four copies, each one pixel off diagonally, form the outline. The text itself comes last so
    // that it lies on top, and the 2 added to its width covers the outline on both sides.
    for (const auto& o : offsets) DebugOverlay_DrawText(x + o[0], y + o[1], 1, 1, shadow, text, INT_MAX);
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, INT_MAX) + 2;
}

void DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrint(x, y, colour, format, args);
    va_end(args);
}

void DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The added 1 rounds an odd gap up once DrawText drops the fraction: in a width of 800, text
    // 100 or 101 wide starts at 350.
    DebugOverlay_DrawText((width + 1 - static_cast<float>(DebugOverlay_TextWidth(text, INT_MAX))) * 0.5f, y, 1, 1,
                          colour, text, INT_MAX);
}

// Adds up glyph widths at scale 1, without the tab stops DrawText applies. Null text gives 0.
int32_t DebugOverlay_TextWidth(const char* text, int32_t maximum)
{
    int32_t w = 0;
    for (int32_t i = 0; text && text[i] && i < maximum; ++i)
        if (const uint16_t* g = GlyphOf(static_cast<uint8_t>(text[i]))) w += g[2];
    return w;
}

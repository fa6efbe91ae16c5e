/*
 * Turns the setters of the drawing layer into numbered states in one CGPUState table and passes
 * the changed ones to the state manager. Setters write requested values through Apply, which
 * maintains a dirty mask for render states and one for sampler states; Flush walks the masks and
 * records what it sent as applied. Fog, hidden-surface and texture flags are also kept beside the
 * table, and GPUState_Reapply rebuilds states from some of them after a reset. The table starts as
 * zeros, so GPUState_InitDefaults has to run before its values mean anything.
 */
#include "Graphics/Graphics_GPUState.h"

#include <cstring>

#include "Code/Code_Console.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"

namespace {

CGPUState g_state;

// Flags kept beside the state table.
uint8_t g_interpolate[8] = {1, 1, 1, 1, 1, 1, 1, 1};
uint8_t g_repeat[8] = {};
bool g_perspective = true;
bool g_hidden = true;
bool g_fogOn = false;
uint32_t g_fogColour = 0xFF000000u;
float g_fogStart = 0.0f;
float g_fogEnd = 1.0f;
bool g_3DMode = false;
bool g_startupInterpolation = false;

// The table stores only int32_t, so a float travels as its bit pattern: 1.0f becomes 0x3F800000. A
// plain cast would give 1 instead.
int32_t FloatBits(float f)
{
    int32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// The default of each render state.
const int32_t kDefaults[CGPUState::kRenderStates] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4,        // 0..9
    0, 5, 1, 0, 0, 0, 1, 0, 0, 0,        // 10..19 (17, 18 set below: float bits)
    0, 0, 0, 3, 15, 0, 1, 1, 1, 8,       // 20..29
    0, -1, -1, 0, 5, 6,                  // 30..35
};

}  // namespace

CGPUState& GPUState_Get() { return g_state; }

// With 4 applied, requesting 7 sets the state's bit and requesting 4 again clears it, so nothing
// is sent. The index is not checked here; callers must pass one inside the chosen table. The bit
// is shifted as a 64-bit value because there are more than 32 render states.
void CGPUState::Apply(int32_t index, bool sampler, int32_t value)
{
    int32_t* requested = sampler ? m_requestedSampler : m_requestedRender;
    const int32_t* applied = sampler ? m_appliedSampler : m_appliedRender;
    uint64_t& mask = sampler ? m_samplerDirty : m_renderDirty;
    if (requested[index] == value) return;
    const uint64_t bit = uint64_t{1} << index;
    if (applied[index] == value) mask &= ~bit;
    else mask |= bit;
    requested[index] = value;
    // HasPending reads only this union, so it has to follow each change of either mask.
    m_combinedDirty = m_renderDirty | m_samplerDirty;
}

void CGPUState::SetRenderState(int32_t n, int32_t value)
{
    if (n < 0 || n >= kRenderStates) return;
    Apply(n, false, value);
}

void CGPUState::SetSamplerState(int32_t stage, int32_t kind, int32_t value)
{
    if (stage < 0 || stage > 7 || kind < 0 || kind > 3) return;
    // Stage 2, kind 3 lands at index 11; Flush undoes this with 11 / 4 = 2 and 11 % 4 = 3.
    Apply(stage * 4 + kind, true, value);
}

int32_t CGPUState::GetRenderState(int32_t n) const
{
    return n >= 0 && n < kRenderStates ? m_requestedRender[n] : 0;
}

int32_t CGPUState::GetSamplerState(int32_t stage, int32_t kind) const
{
    return stage >= 0 && stage <= 7 && kind >= 0 && kind <= 3 ? m_requestedSampler[stage * 4 + kind] : 0;
}

void CGPUState::InitDefaults()
{
    for (int32_t n = 1; n < kRenderStates; ++n) m_appliedRender[n] = kDefaults[n];
    m_appliedRender[17] = FloatBits(0.0f);
    m_appliedRender[18] = FloatBits(1.0f);
    memcpy(m_requestedRender, m_appliedRender, sizeof(m_requestedRender));
    memset(m_appliedSampler, 0, sizeof(m_appliedSampler));
    memset(m_requestedSampler, 0, sizeof(m_requestedSampler));
    // Both tables now hold equal values, so only the masks make the next Flush send them. Bits
    // beyond the last render state have no effect, as Flush stops at the table size and then
    // zeroes the mask.
    m_renderDirty = m_samplerDirty = m_combinedDirty = ~uint64_t{0};
    m_depth = 0;
}

void CGPUState::Flush()
{
    CStateManager& manager = StateManager_Get();
    if (m_renderDirty) {
        for (int32_t n = 0; n < kRenderStates; ++n) {
            if (!(m_renderDirty & (uint64_t{1} << n))) continue;
            manager.SetRenderState(n, m_requestedRender[n]);
            // Recording the sent value is what lets Apply recognise later that a state is back at
            // what the state manager holds.
            m_appliedRender[n] = m_requestedRender[n];
        }
        m_renderDirty = 0;
    }
    if (m_samplerDirty) {
        for (int32_t n = 0; n < kSamplerStates; ++n) {
            if (!(m_samplerDirty & (uint64_t{1} << n))) continue;
            manager.SetSamplerState(n / 4, n % 4, m_requestedSampler[n]);
            m_appliedSampler[n] = m_requestedSampler[n];
        }
        m_samplerDirty = 0;
    }
    m_combinedDirty = 0;
}

void CGPUState::ResendAll()
{
    // Sets exactly bits 0..35 here and 0..31 below, whatever the applied values are. This is
    // needed after the state manager was reset on its own, when the applied table no longer
    // describes it.
    m_renderDirty = (uint64_t{1} << kRenderStates) - 1;
    m_samplerDirty = (uint64_t{1} << kSamplerStates) - 1;
    m_combinedDirty = m_renderDirty | m_samplerDirty;
    Flush();
}

void CGPUState::Push()
{
    // A push onto a full stack saves nothing, so the Pop meant for it takes the level below.
    if (m_depth == kStackDepth) {
        Console_Debug()->Output("GPU state stack has run out of space\n");
        return;
    }
    memcpy(m_stack[m_depth], m_requestedRender, sizeof(m_requestedRender));
    memcpy(m_stack[m_depth] + kRenderStates, m_requestedSampler, sizeof(m_requestedSampler));
    ++m_depth;
}

void CGPUState::Pop()
{
    if (m_depth == 0) {
        Console_Debug()->Output("Attempting to drop below bottom of GPU state stack\n");
        return;
    }
    --m_depth;
    // Going through Apply instead of copying the table keeps the masks right: only states that
    // differ from the applied values stay marked.
    for (int32_t n = 0; n < kRenderStates; ++n) Apply(n, false, m_stack[m_depth][n]);
    for (int32_t n = 0; n < kSamplerStates; ++n) Apply(n, true, m_stack[m_depth][kRenderStates + n]);
}

void CGPUState::WriteToBuffer(int32_t out[35]) const
{
    // Shifted by one because state 0 is left out: state 1 goes to out[0] and state 35 to out[34].
    for (int32_t n = 1; n < kRenderStates; ++n) out[n - 1] = m_requestedRender[n];
}

// ---- setters -----------------------------------------------------------------------

void GPUState_SetAlphaTest(bool on)
{
    if (!GR_Device()) return;
    g_state.SetRenderState(5, on);
}
void GPUState_SetAlphaTestRef(int32_t value) { g_state.SetRenderState(10, value); }
bool GPUState_GetAlphaTest() { return g_state.GetRenderState(5) != 0; }
int32_t GPUState_GetAlphaTestRef() { return g_state.GetRenderState(10); }

void GPUState_SetBlendMode(int32_t mode)
{
    int32_t source = 5, destination = 6;
    switch (mode) {
    case 1: destination = 2; break;  // bm_add
    case 2: destination = 4; break;  // bm_max
    case 3: source = 1; destination = 4; break;  // bm_subtract
    default: break;
    }
    GPUState_SetBlendModeExt(source, destination);
}

void GPUState_SetBlendModeExt(int32_t source, int32_t destination)
{
    // Colour and alpha factors are set as pairs. Mode 3 arrives as source 1 and destination 4, so
    // states 6 and 34 become 1, and 7 and 35 become 4.
    g_state.SetRenderState(6, source);
    g_state.SetRenderState(34, source);
    g_state.SetRenderState(7, destination);
    g_state.SetRenderState(35, destination);
}

void GPUState_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha)
{
    // Red and alpha alone give 1 + 8 = 9; all four give 15, the default.
    g_state.SetRenderState(24, (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0));
}

void GPUState_SetCulling(bool on) { g_state.SetRenderState(8, on ? 2 : 0); }
void GPUState_SetShading(bool smooth) { g_state.SetRenderState(3, smooth ? 2 : 1); }
void GPUState_SetZWrite(bool on) { g_state.SetRenderState(4, on); }

void GPUState_SetHidden(bool on)
{
    g_hidden = on;
    // The depth test needs both flags. GR_Set3DModeFlag only stores its flag, so a change of 3D
    // mode reaches state 1 at the next call here or in GPUState_Reapply.
    g_state.SetRenderState(1, g_3DMode && on);
}
bool GPUState_GetHidden() { return g_hidden; }
void GR_SetPerspective(bool on) { g_perspective = on; }
bool GR_GetPerspective() { return g_perspective; }
void GPUState_SetLighting(bool on) { g_state.SetRenderState(21, on); }

void GPUState_SetFog(bool on, uint32_t colour, float start, float end)
{
    g_fogOn = on;
    // The top byte is forced to 0xFF, so the caller's alpha is ignored.
    g_fogColour = (colour & 0xFFFFFFu) | 0xFF000000u;
    g_fogStart = start;
    g_fogEnd = end;
    if (on) {
        g_state.SetRenderState(13, 1);
        g_state.SetRenderState(16, 3);
        g_state.SetRenderState(15, static_cast<int32_t>(g_fogColour));
        g_state.SetRenderState(17, FloatBits(start));
        g_state.SetRenderState(18, FloatBits(end));
    } else {
        // Only the enable state changes; the other fog states keep their earlier values in the
        // table.
        g_state.SetRenderState(13, 0);
    }
}

void GPUState_SetTexFilterStage(int32_t stage, bool on)
{
    if (stage < 0 || stage > 7) return;
    g_interpolate[stage] = on;
    // The sampler value is the reverse of the flag: on is 0 (linear), off is 1 (point), for
    // magnifying and minifying alike.
    g_state.SetSamplerState(stage, 0, on ? 0 : 1);
    g_state.SetSamplerState(stage, 1, on ? 0 : 1);
}

void GPUState_SetTexRepeatStage(int32_t stage, bool on)
{
    if (stage < 0 || stage > 7) return;
    g_repeat[stage] = on;
    g_state.SetSamplerState(stage, 2, on ? 0 : 1);
    g_state.SetSamplerState(stage, 3, on ? 0 : 1);
}

void GPUState_SetTexFilterAll(bool on)
{
    for (int32_t stage = 0; stage < 8; ++stage) GPUState_SetTexFilterStage(stage, on);
}

void GPUState_SetTexRepeatAll(bool on)
{
    for (int32_t stage = 0; stage < 8; ++stage) GPUState_SetTexRepeatStage(stage, on);
}

bool GPUState_GetInterpolation() { return g_interpolate[0] != 0; }
bool GPUState_GetTexRepeat() { return g_repeat[0] != 0; }
void GR_TextureSetBlending() { VertexBuilder_Flush(); }

void GPUState_Reapply()
{
    if (!GR_Device()) return;
    VertexBuilder_SetBaseTextureStage(0);
    // This changes the state manager without the table knowing, so ResendAll has to come last,
    // once the states below have been requested.
    StateManager_Get().ResetDefaults();
    g_state.SetRenderState(12, 1);
    g_state.SetRenderState(1, g_3DMode && g_hidden);
    GPUState_SetFog(g_fogOn, g_fogColour, g_fogStart, g_fogEnd);
    Texture_SetStage(VertexBuilder_BaseTextureStage(), nullptr);
    GPUState_SetTexFilterAll(g_startupInterpolation);
    VertexBuilder_Flush();
    GPUState_SetTexRepeatAll(g_repeat[0] != 0);
    g_state.ResendAll();
}

bool GR_Get3DMode() { return g_3DMode; }
void GR_Set3DModeFlag(bool on) { g_3DMode = on; }
void GPUState_SetStartupInterpolation(bool on) { g_startupInterpolation = on; }

void GPUState_InitDefaults()
{
    g_perspective = true;
    g_hidden = true;
    for (uint8_t& f : g_interpolate) f = 1;
    for (uint8_t& f : g_repeat) f = 0;
    g_fogOn = false;
    g_fogColour = 0xFF000000u;
    g_fogStart = 0.0f;
    g_fogEnd = 1.0f;
    g_state.InitDefaults();
}

// The render-state front end: the numbered render and sampler states that
// scripts and the drawing layer set, kept as requested values beside the
// values last handed to the back end (Graphics_StateManager.h).
//
// Set rule: setting a state to its requested value does nothing; otherwise
// its dirty bit is set when the new value differs from the applied one and
// cleared when it equals it (so a state set away and back before the next
// flush sends nothing). The vertex batcher flushes the dirty states after it
// drew the open batch, so a change never reaches vertices already queued,
// and a pending change stops batches from merging.
//
// Render states 0..35 (keys of gpu_get_state in quotes):
//   1 "ztestenable"  2 fill mode  3 shade mode  4 "zwriteenable"
//   5 "alphatestenable"  6 "srcblend"  7 "destblend"  8 "cullmode"  9 "zfunc"
//   10 "alphatestref"  11 "alphatestfunc" (kept, never sent)  12 "blendenable"
//   13 "fogenable"  15 "fogcolor"  16 per-pixel fog mode  17 "fogstart" and
//   18 "fogend" (float bits)  20 vertex-fog flag  21 lighting  23 per-vertex
//   fog mode  24 "colorwriteenable"  25 stencil on  26..28 stencil fail,
//   depth-fail and pass operations  29 stencil comparison  30 stencil
//   reference  31, 32 stencil read and write masks  33 "sepalphaenable"
//   34 "srcblendalpha"  35 "destblendalpha"; 0, 14, 19 and 22 are unused.
// Sampler states: stage 0..7 x kind 0 "magfilter", 1 "minfilter" (0 linear,
// 1 point), 2 "addressu", 3 "addressv" (0 wrap, 1 clamp).
//
// The stack holds 32 copies of the requested states (gpu_push_state /
// gpu_pop_state). Popping an empty stack reports it and leaves every state
// as it is: restoring a never-saved entry would switch off all writing.
//
// Main thread only.
#pragma once

#include <cstdint>

class CGPUState {
public:
    static constexpr int kRenderStates = 36;
    static constexpr int kSamplerStates = 32;  // 8 stages x 4 kinds
    static constexpr int kStackDepth = 32;

    void SetRenderState(int32_t n, int32_t value);
    void SetSamplerState(int32_t stage, int32_t kind, int32_t value);
    // The requested value; 0 outside the ranges.
    int32_t GetRenderState(int32_t n) const;
    int32_t GetSamplerState(int32_t stage, int32_t kind) const;

    // Defaults of every state, all marked for sending, stack emptied.
    void InitDefaults();
    // Sends the dirty states to the state manager.
    void Flush();
    // Sends every state again.
    void ResendAll();
    void Push();
    void Pop();
    int32_t StackDepth() const { return m_depth; }
    // Requested render states 1..35 as 35 words (the debugger's settings dump).
    void WriteToBuffer(int32_t out[35]) const;

    // A change is waiting to be sent.
    bool HasPending() const { return m_combinedDirty != 0; }
    uint64_t RenderDirty() const { return m_renderDirty; }
    uint64_t SamplerDirty() const { return m_samplerDirty; }

private:
    void Apply(int32_t index, bool sampler, int32_t value);

    uint64_t m_renderDirty = 0;
    uint64_t m_samplerDirty = 0;
    int32_t m_appliedRender[kRenderStates] = {};
    int32_t m_appliedSampler[kSamplerStates] = {};
    int32_t m_requestedRender[kRenderStates] = {};
    int32_t m_requestedSampler[kSamplerStates] = {};
    uint64_t m_combinedDirty = 0;
    int32_t m_stack[kStackDepth][kRenderStates + kSamplerStates] = {};
    int32_t m_depth = 0;
};

CGPUState& GPUState_Get();

// ---- the setters of the drawing built-ins -------------------------------------------

void GPUState_SetAlphaTest(bool on);  // ignored while no device exists
void GPUState_SetAlphaTestRef(int32_t value);
bool GPUState_GetAlphaTest();
int32_t GPUState_GetAlphaTestRef();
// bm_add 1, bm_max 2, bm_subtract 3, anything else the normal mode.
void GPUState_SetBlendMode(int32_t mode);
void GPUState_SetBlendModeExt(int32_t source, int32_t destination);
void GPUState_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GPUState_SetCulling(bool on);
void GPUState_SetShading(bool smooth);
void GPUState_SetZWrite(bool on);
void GPUState_SetHidden(bool on);
bool GPUState_GetHidden();
void GR_SetPerspective(bool on);
bool GR_GetPerspective();
void GPUState_SetLighting(bool on);
// Fog start and end are kept as the floats given.
void GPUState_SetFog(bool on, uint32_t colour, float start, float end);
void GPUState_SetTexFilterAll(bool on);
void GPUState_SetTexRepeatAll(bool on);
void GPUState_SetTexFilterStage(int32_t stage, bool on);  // stage above 7 ignored
void GPUState_SetTexRepeatStage(int32_t stage, bool on);
bool GPUState_GetInterpolation();  // stage 0
bool GPUState_GetTexRepeat();      // stage 0
void GR_TextureSetBlending();
// After start-up, display resets and window resizes: the state manager's
// defaults, blending on, depth test as 3D mode and the hidden-surface flag
// say, fog again, no texture on the base stage, filtering from the start-up
// flags, stage 0's repeat for all stages, and every state sent again.
void GPUState_Reapply();

// The 3D-mode flag (d3d_start / d3d_end) the depth-test states follow.
bool GR_Get3DMode();
void GR_Set3DModeFlag(bool on);
// The texture interpolation default of the start-up flags (header bit 0x8).
void GPUState_SetStartupInterpolation(bool on);

// Flags and the state table back to start (start-up and game end).
void GPUState_InitDefaults();

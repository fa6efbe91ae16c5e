// The render-state back end: a shadow of the render states in the GPU
// layer's terms, dirty flags per GPU object, and the blend, depth-stencil,
// rasterizer and sampler state objects and the built-in shaders' constant
// buffers made from the shadow when a draw needs them.
//
// CGPUState (Graphics_GPUState.h) hands it the numbered states; Apply runs
// just before each draw. Objects are re-created from the shadow only when
// their flag is set; the 16 sampler objects (every filter and address
// combination) are made once per device. After a device (re)creation every
// flag is set, so the next draw rebuilds everything.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "GPU/GPU_Device.h"

class CStateManager {
public:
    enum : uint32_t {
        kDirtyMatrices = 0x1,
        kDirtyBlend = 0x2,
        kDirtyDepthStencil = 0x4,
        kDirtyRasterizer = 0x8,
        kDirtySamplers = 0x10,
        kDirtyPixelConstants = 0x20,
        kDirtyMaterial = 0x40,
        kDirtyLighting = 0x80,
        kDirtyAll = 0xFF,
    };

    struct Shadow {
        int32_t blendFactors[4] = {2, 1, 2, 1};  // source colour, destination colour, source alpha, destination alpha
        bool blendEnable = false;
        int32_t colourWriteMask = 15;
        bool depthEnable = true;
        bool depthWrite = true;
        int32_t depthFunc = 4;
        bool stencilEnable = false;
        int32_t stencilFail = 1, stencilDepthFail = 1, stencilPass = 1, stencilFunc = 8;
        int32_t stencilRef = 0;
        int32_t stencilReadMask = -1, stencilWriteMask = -1;
        int32_t fillMode = 3;
        int32_t cullMode = 0;
        bool alphaTestEnable = false;
        int32_t alphaRef = 0;
        bool fogEnable = false;
        uint32_t fogColour = 0;
        float fogStart = 0.0f, fogEnd = 1.0f;
        bool lighting = false;
        int32_t sampler[8][4] = {};
    };

    // One light of the 3D light built-ins.
    struct Light {
        bool enabled = false;
        bool point = false;      // else directional
        float position[3] = {};  // position, or direction
        float range = 0.0f;
        float colour[4] = {};
    };

    void SetRenderState(int32_t n, int32_t value);
    void SetSamplerState(int32_t stage, int32_t kind, int32_t value);
    // Sends what changed to the device. builtIn: a built-in shader draws, so
    // its constant buffers are sent too (a user shader's own take the slots).
    void Apply(bool builtIn);
    void SaveState();
    void RestoreState();
    void ResetDefaults();
    void ReleaseStateObjects();
    void ReleaseAll();

    void MarkDirty(uint32_t flags) { m_dirty |= flags; }
    uint32_t Dirty() const { return m_dirty; }
    const Shadow& GetShadow() const { return m_shadow; }
    // Direct changes of the back-buffer copy and the clears (no CGPUState).
    Shadow& EditShadow() { return m_shadow; }

    void SetAmbient(const float rgba[4]);
    void SetLight(int32_t index, const Light& light);  // 0..7
    bool GetLight(int32_t index, Light* light) const;
    const float* Ambient() const { return m_ambient; }

    // The objects now bound (tests, and the back-buffer copy).
    GpuBlendState BlendObject() const { return m_blend; }

    // The constant bytes the built-in shaders would receive now.
    void BuildMatrixConstants(float out[48]) const;
    void BuildVertexMaterial(uint8_t out[16]) const;
    void BuildPixelMaterial(uint8_t out[32]) const;
    void BuildLighting(float out[132]) const;

private:
    void CreateSamplers(GpuDevice* device);

    uint32_t m_dirty = kDirtyAll;
    Shadow m_shadow;
    Shadow m_saved;
    GpuBlendState m_blend = GpuBlendState::None;
    GpuDepthStencilState m_depthStencil = GpuDepthStencilState::None;
    GpuRasterizerState m_rasterizer = GpuRasterizerState::None;
    GpuSampler m_samplers[16] = {};
    bool m_samplersMade = false;
    GpuBuffer m_constants[4] = {};  // vertex 0, 1, 2, pixel 0
    float m_ambient[4] = {0, 0, 0, 1};
    Light m_lights[8];
};

CStateManager& StateManager_Get();

/*
 * Keeps a shadow copy of the render, sampler and light settings and turns it into device state as
 * late as possible. Setters only record a value and raise the dirty bit of the group that reads
 * it; no device call happens there. Apply then rebuilds the dirty groups: the Build methods pack
 * constants for the built-in shaders, and the blend, depth-stencil, rasterizer and sampler groups
 * become device objects. SaveState and RestoreState work on the shadow alone, so a restore reaches
 * the device at the next Apply. The release methods drop device objects but keep the shadow, from
 * which Apply can make them again.
 */
#include "Graphics/Graphics_StateManager.h"

#include <cstring>

#include "Asset/Asset_Header.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Matrix.h"

namespace {

CStateManager g_manager;

// Float states travel through the integer value parameter as raw bits: 0x3F800000 arrives as 1.0f.
// A plain cast would give about 1.07e9 instead.
float BitsToFloat(int32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Accepts 2 to 11, 14 and 15; the rest, including 0, 12 and 13, falls back to 1. Testing before
// the narrowing cast stops a value such as 258 from wrapping to a valid 2.
uint8_t ColourFactor(int32_t f)
{
    if ((f >= 2 && f <= 11) || f == 14 || f == 15) return static_cast<uint8_t>(f);
    return 1;
}

// Colour factors used for alpha become their alpha counterparts.
uint8_t AlphaFactor(int32_t f)
{
    switch (f) {
    case 3: return 5;
    case 4: return 6;
    case 9: return 7;
    case 10: return 8;
    case 2: case 5: case 6: case 7: case 8: case 11: case 14: case 15: return static_cast<uint8_t>(f);
    default: return 1;
    }
}

// Out-of-range values fall back to 8 here and to 1 in StencilOperation, so an unset or bad state
// still yields a code within the range.
uint8_t Comparison(int32_t f) { return f >= 1 && f <= 7 ? static_cast<uint8_t>(f) : 8; }
uint8_t StencilOperation(int32_t op) { return op >= 2 && op <= 8 ? static_cast<uint8_t>(op) : 1; }

// Laid out like the value array in BuildLighting: position 0, 1, 0, then range 1, then a colour of
// four zeros.
const float kUnusedLight[8] = {0, 1, 0, 1, 0, 0, 0, 0};

}  // namespace

CStateManager& StateManager_Get() { return g_manager; }

// Unknown state numbers are ignored and mark nothing. The old value is not compared, so setting
// the same value again still causes a rebuild at the next Apply.
void CStateManager::SetRenderState(int32_t n, int32_t value)
{
    Shadow& s = m_shadow;
    switch (n) {
    case 1:
        s.depthEnable = value != 0;
        // Outside layer mode, depth writing follows the depth test. A caller wanting them to
        // differ must set state 4 after state 1, or this line overwrites it.
        if (!Header_LayerMode()) s.depthWrite = value != 0;
        m_dirty |= kDirtyDepthStencil;
        break;
    case 2: s.fillMode = value; m_dirty |= kDirtyRasterizer; break;
    case 4: s.depthWrite = value != 0; m_dirty |= kDirtyDepthStencil; break;
    case 5: s.alphaTestEnable = value != 0; m_dirty |= kDirtyPixelConstants; break;
    case 6: s.blendFactors[0] = value; m_dirty |= kDirtyBlend; break;
    case 7: s.blendFactors[1] = value; m_dirty |= kDirtyBlend; break;
    case 34: s.blendFactors[2] = value; m_dirty |= kDirtyBlend; break;
    case 35: s.blendFactors[3] = value; m_dirty |= kDirtyBlend; break;
    case 8: s.cullMode = value; m_dirty |= kDirtyRasterizer; break;
    case 9: s.depthFunc = value; m_dirty |= kDirtyDepthStencil; break;
    case 10: s.alphaRef = value; m_dirty |= kDirtyPixelConstants; break;
    case 12: s.blendEnable = value != 0; m_dirty |= kDirtyBlend; break;
    // Both the vertex and the pixel material buffers carry the fog flag, so both bits are needed
    // to keep them in step.
    case 13: s.fogEnable = value != 0; m_dirty |= kDirtyPixelConstants | kDirtyMaterial; break;
    case 15: s.fogColour = static_cast<uint32_t>(value); m_dirty |= kDirtyPixelConstants; break;
    case 17: s.fogStart = BitsToFloat(value); m_dirty |= kDirtyMaterial; break;
    case 18: s.fogEnd = BitsToFloat(value); m_dirty |= kDirtyMaterial; break;
    // The lighting switch lives in the vertex material buffer; kDirtyLighting covers only the
    // ambient colour and the lights.
    case 21: s.lighting = value != 0; m_dirty |= kDirtyMaterial; break;
    case 24: s.colourWriteMask = value; m_dirty |= kDirtyBlend; break;
    case 25: s.stencilEnable = value != 0; m_dirty |= kDirtyDepthStencil; break;
    case 26: s.stencilFail = value; m_dirty |= kDirtyDepthStencil; break;
    case 27: s.stencilDepthFail = value; m_dirty |= kDirtyDepthStencil; break;
    case 28: s.stencilPass = value; m_dirty |= kDirtyDepthStencil; break;
    case 29: s.stencilFunc = value; m_dirty |= kDirtyDepthStencil; break;
    case 30: s.stencilRef = value; m_dirty |= kDirtyDepthStencil; break;
    case 31: s.stencilReadMask = value; m_dirty |= kDirtyDepthStencil; break;
    case 32: s.stencilWriteMask = value; m_dirty |= kDirtyDepthStencil; break;
    default: break;
    }
}

void CStateManager::SetSamplerState(int32_t stage, int32_t kind, int32_t value)
{
    if (stage < 0 || stage > 7 || kind < 0 || kind > 3) return;
    m_shadow.sampler[stage][kind] = value;
    m_dirty |= kDirtySamplers;
}

// Packs three 16-float matrices: world at 0, world-view at 16 and world-view-projection at 32. The
// setters here never raise kDirtyMatrices, so whoever changes a matrix must see that it is raised.
void CStateManager::BuildMatrixConstants(float out[48]) const
{
    const Matrix44* slots = GR_Matrix_Slots();
    memcpy(out, slots[MATRIX_WORLD].m, 64);
    memcpy(out + 16, slots[MATRIX_WORLD_VIEW].m, 64);
    Matrix44 wvp;
    Matrix44 projection;
    GR_Matrix_Get(MATRIX_PROJECTION, projection);
    Matrix_Multiply(wvp, slots[MATRIX_WORLD_VIEW], projection);
    memcpy(out + 32, wvp.m, 64);
}

void CStateManager::BuildVertexMaterial(uint8_t out[16]) const
{
    const int32_t lighting = m_shadow.lighting, fog = m_shadow.fogEnable;
    const float start = m_shadow.fogStart;
    // Reciprocal of the fog range: start 100 and end 300 give 0.005. An end at or below the start
    // gives 1, which avoids dividing by zero.
    const float rcp = m_shadow.fogEnd > m_shadow.fogStart ? 1.0f / (m_shadow.fogEnd - m_shadow.fogStart) : 1.0f;
    memcpy(out, &lighting, 4);
    memcpy(out + 4, &fog, 4);
    memcpy(out + 8, &start, 4);
    memcpy(out + 12, &rcp, 4);
}

void CStateManager::BuildPixelMaterial(uint8_t out[32]) const
{
    // Only bytes 0 to 23 are written below; clearing first keeps the last eight from being
    // uploaded as stack garbage.
    memset(out, 0, 32);
    const int32_t fog = m_shadow.fogEnable, alphaTest = m_shadow.alphaTestEnable;
    const uint32_t c = m_shadow.fogColour;
    // The lowest byte becomes the first component, scaled by about 1/255: 0x0000FF gives roughly
    // 1, 0, 0.
    const float colour[3] = {static_cast<float>(c & 0xFF) * 0.003921569f,
                             static_cast<float>((c >> 8) & 0xFF) * 0.003921569f,
                             static_cast<float>((c >> 16) & 0xFF) * 0.003921569f};
    const float ref = static_cast<float>(m_shadow.alphaRef) / 255.0f;
    memcpy(out, &fog, 4);
    memcpy(out + 4, colour, 12);
    memcpy(out + 16, &alphaTest, 4);
    memcpy(out + 20, &ref, 4);
}

// Fills 4 ambient floats, then eight directional and eight point entries of 8 floats each. A light
// keeps its index in both arrays and the one it does not belong to gets kUnusedLight: an enabled
// directional light 2 fills floats 20 to 27, while 84 to 91 get the filler.
void CStateManager::BuildLighting(float out[132]) const
{
    memcpy(out, m_ambient, sizeof(m_ambient));
    float* directional = out + 4;
    float* point = out + 4 + 64;
    for (int32_t i = 0; i < 8; ++i) {
        const Light& l = m_lights[i];
        const float value[8] = {l.position[0], l.position[1], l.position[2], l.range,
                                l.colour[0],   l.colour[1],   l.colour[2],   l.colour[3]};
        const bool dir = l.enabled && !l.point, pt = l.enabled && l.point;
        memcpy(directional + i * 8, dir ? value : kUnusedLight, sizeof(value));
        memcpy(point + i * 8, pt ? value : kUnusedLight, sizeof(value));
    }
}

// Makes every combination of the four yes/no settings up front. The bit order here must match the
// index computed in Apply.
void CStateManager::CreateSamplers(GpuDevice* device)
{
    for (int32_t i = 0; i < 16; ++i) {
        GpuSamplerDesc d;
        d.magPoint = (i & 1) != 0;
        d.minPoint = (i & 2) != 0;
        d.clampU = (i & 4) != 0;
        d.clampV = (i & 8) != 0;
        m_samplers[i] = device->CreateSampler(d);
        if (m_samplers[i] == GpuSampler::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateSamplerState", __FILE__, __LINE__);
    }
    m_samplersMade = true;
}

void CStateManager::Apply(bool builtIn)
{
    if (m_dirty == 0) return;
    GpuDevice* device = GR_Device();
    // The dirty bits survive this return, so the pending changes are applied once a device exists.
    if (!device) return;
    if (builtIn) {
        // Each buffer is made on first use and filled whole.
        auto send = [&](int index, GpuStage stage, int32_t slot, const void* data, size_t bytes) {
            // The buffer keeps the size of its first use, so each index must always be sent with
            // the same byte count.
            if (m_constants[index] == GpuBuffer::None)
                m_constants[index] = device->CreateBuffer(GpuBufferKind::Constant, bytes, false, nullptr);
            device->Update(m_constants[index], data, bytes);
            device->SetConstantBuffer(stage, slot, m_constants[index]);
        };
        if (m_dirty & kDirtyMatrices) {
            float m[48];
            BuildMatrixConstants(m);
            send(0, GpuStage::Vertex, 0, m, sizeof(m));
        }
        if (m_dirty & kDirtyMaterial) {
            uint8_t b[16];
            BuildVertexMaterial(b);
            send(1, GpuStage::Vertex, 1, b, sizeof(b));
        }
        if (m_dirty & kDirtyLighting) {
            float l[132];
            BuildLighting(l);
            send(2, GpuStage::Vertex, 2, l, sizeof(l));
        }
        if (m_dirty & kDirtyPixelConstants) {
            uint8_t b[32];
            BuildPixelMaterial(b);
            // The first argument is the index into m_constants, not the slot: buffer 3 goes to
            // slot 0 of the pixel stage.
            send(3, GpuStage::Pixel, 0, b, sizeof(b));
        }
    }
    const Shadow& s = m_shadow;
    if (m_dirty & kDirtyBlend) {
        GpuBlendDesc d;
        d.enable = s.blendEnable;
        d.srcColour = ColourFactor(s.blendFactors[0]);
        d.dstColour = ColourFactor(s.blendFactors[1]);
        d.srcAlpha = AlphaFactor(s.blendFactors[2]);
        d.dstAlpha = AlphaFactor(s.blendFactors[3]);
        d.writeMask = static_cast<uint8_t>(s.colourWriteMask & 15);
        device->DestroyBlendState(m_blend);
        m_blend = device->CreateBlendState(d);
        if (m_blend == GpuBlendState::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateBlendState", __FILE__, __LINE__);
        device->SetBlendState(m_blend);
    }
    if (m_dirty & kDirtyDepthStencil) {
        GpuDepthStencilDesc d;
        d.depthEnable = s.depthEnable;
        d.depthWrite = s.depthWrite;
        d.depthFunc = Comparison(s.depthFunc);
        d.stencilEnable = s.stencilEnable;
        d.stencilReadMask = static_cast<uint8_t>(s.stencilReadMask & 0xFF);
        d.stencilWriteMask = static_cast<uint8_t>(s.stencilWriteMask & 0xFF);
        d.stencilFail = StencilOperation(s.stencilFail);
        d.stencilDepthFail = StencilOperation(s.stencilDepthFail);
        d.stencilPass = StencilOperation(s.stencilPass);
        d.stencilFunc = Comparison(s.stencilFunc);
        device->DestroyDepthStencilState(m_depthStencil);
        m_depthStencil = device->CreateDepthStencilState(d);
        if (m_depthStencil == GpuDepthStencilState::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateDepthStencilState", __FILE__, __LINE__);
        // The reference value is passed when binding and is not part of the description, yet
        // changing it shares the dirty bit and so rebuilds the object too.
        device->SetDepthStencilState(m_depthStencil, static_cast<uint8_t>(s.stencilRef & 0xFF));
    }
    if (m_dirty & kDirtyRasterizer) {
        GpuRasterizerDesc d;
        // Any other fill mode, including the 3 set by ResetDefaults, draws solid.
        d.wireframe = s.fillMode == 1 || s.fillMode == 2;
        d.cull = s.cullMode == 1 ? GpuCull::Front : s.cullMode == 2 ? GpuCull::Back : GpuCull::None;
        d.scissor = true;
        device->DestroyRasterizerState(m_rasterizer);
        m_rasterizer = device->CreateRasterizerState(d);
        if (m_rasterizer == GpuRasterizerState::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateRasterizerState", __FILE__, __LINE__);
        device->SetRasterizerState(m_rasterizer);
    }
    if (m_dirty & kDirtySamplers) {
        if (!m_samplersMade) CreateSamplers(device);
        for (int32_t stage = 0; stage < 8; ++stage) {
            const int32_t* v = s.sampler[stage];
            // Packs the four settings into a sampler number: values 1, 0, 1, 1 give 8 + 4 + 0 + 1
            // = 13, the sampler with magPoint, clampU and clampV.
            const int32_t index = 8 * (v[3] != 0) + 4 * (v[2] != 0) + 2 * (v[1] != 0) + (v[0] != 0);
            device->SetSampler(stage, m_samplers[index]);
        }
    }
    // Without the built-in shaders no constants were sent, so their bits stay set for the next
    // built-in Apply.
    m_dirty = builtIn ? 0 : m_dirty & ~(kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtySamplers);
}

// Holds one level only: a second save overwrites the first. Lights, ambient colour and matrices
// are not part of the shadow and are not saved.
void CStateManager::SaveState() { m_saved = m_shadow; }

void CStateManager::RestoreState()
{
    m_shadow = m_saved;
    // Which fields differ is not tracked, so every group that reads the shadow is marked. Matrices
    // and lights do not come from it and are left out.
    m_dirty |= kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtySamplers | kDirtyPixelConstants |
               kDirtyMaterial;
}

// Fields not assigned here, such as fog, stencil, depthWrite and the samplers, keep their current
// values.
void CStateManager::ResetDefaults()
{
    m_dirty |= kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtySamplers | kDirtyPixelConstants |
               kDirtyMaterial;
    m_shadow.lighting = true;
    m_shadow.blendEnable = false;
    m_shadow.depthEnable = true;
    m_shadow.fillMode = 3;
    m_shadow.blendFactors[0] = 2;
    m_shadow.blendFactors[1] = 1;
    m_shadow.blendFactors[2] = 2;
    m_shadow.blendFactors[3] = 1;
    m_shadow.cullMode = 0;
}

// Keeps the constant buffers and samplers. Marking everything dirty makes the next Apply recreate
// the objects from the shadow.
void CStateManager::ReleaseStateObjects()
{
    if (GpuDevice* device = GR_Device()) {
        device->DestroyBlendState(m_blend);
        device->DestroyDepthStencilState(m_depthStencil);
        device->DestroyRasterizerState(m_rasterizer);
    }
    m_blend = GpuBlendState::None;
    m_depthStencil = GpuDepthStencilState::None;
    m_rasterizer = GpuRasterizerState::None;
    m_dirty = kDirtyAll;
}

// Call while the device still exists: without one the handles are only forgotten, not destroyed.
void CStateManager::ReleaseAll()
{
    ReleaseStateObjects();
    GpuDevice* device = GR_Device();
    for (GpuBuffer& b : m_constants) {
        if (device) device->DestroyBuffer(b);
        b = GpuBuffer::None;
    }
    for (GpuSampler& s : m_samplers) {
        if (device) device->DestroySampler(s);
        s = GpuSampler::None;
    }
    // Makes the next Apply run CreateSamplers again instead of binding the cleared handles.
    m_samplersMade = false;
    m_dirty = kDirtyAll;
}

void CStateManager::SetAmbient(const float rgba[4])
{
    memcpy(m_ambient, rgba, sizeof(m_ambient));
    m_dirty |= kDirtyLighting;
}

// Replaces the whole light, enabled flag included; an index outside 0 to 7 is ignored. To change
// one field, read the light with GetLight, edit it and store it back.
void CStateManager::SetLight(int32_t index, const Light& light)
{
    if (index < 0 || index > 7) return;
    m_lights[index] = light;
    m_dirty |= kDirtyLighting;
}

bool CStateManager::GetLight(int32_t index, Light* light) const
{
    // On a bad index the caller's light is left untouched, so the result must be checked before
    // using it.
    if (index < 0 || index > 7) return false;
    *light = m_lights[index];
    return true;
}

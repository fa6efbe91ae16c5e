/*
 * Clears the bound render targets either with device clear calls or by drawing a quad. GR_Clear
 * first draws what is queued, then takes the target size from the first usable colour slot, or
 * from the back buffer when there is none. A viewport equal to that size goes to ClearWhole; a
 * smaller or shifted one goes to ClearByQuad. Both change the shared state manager's shadow
 * between SaveState and RestoreState.
 */
#include "Graphics/Graphics_Clear.h"

#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"

namespace {

// The depth argument of GR_Clear does not reach this path: depth is cleared to 1.0 and stencil to
// 0.
void ClearWhole(GpuDevice* device, uint32_t colour, int32_t flags)
{
    CStateManager& states = StateManager_Get();
    states.SaveState();
    states.EditShadow().colourWriteMask = 15;
    if (flags & CLEAR_COLOUR) {
        // Red sits in the lowest byte, so 0xFF0000FF gives {1, 0, 0, 1}, opaque red.
        const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
        device->ClearColour(rgba);
    }
    if (flags & CLEAR_DEPTH_STENCIL) device->ClearDepthStencil(true, 1.0f, true, 0);
    states.RestoreState();
}

// The clear drawn as a quad over clip space, limited by the viewport.
void ClearByQuad(uint32_t colour, float depth, int32_t flags, int32_t colourTargets)
{
    MatrixIdentityScope clipSpace;
    CStateManager& states = StateManager_Get();
    states.SaveState();
    CStateManager::Shadow& s = states.EditShadow();
    s.cullMode = 0;
    s.alphaTestEnable = false;
    s.blendEnable = false;
    // A depth-only clear masks out colour, and a colour-only clear leaves depth disabled, so the
    // quad changes just what the flags ask for.
    s.colourWriteMask = (flags & CLEAR_COLOUR) ? 15 : 0;
    s.depthEnable = (flags & CLEAR_DEPTH_STENCIL) != 0;
    s.depthWrite = (flags & CLEAR_DEPTH_STENCIL) != 0;
    s.depthFunc = 8;
    states.MarkDirty(CStateManager::kDirtyBlend | CStateManager::kDirtyDepthStencil | CStateManager::kDirtyRasterizer |
                     CStateManager::kDirtyPixelConstants);
    CTexture* targets[kRenderTargetColours] = {};
    for (int32_t i = 0; i < kRenderTargetColours; ++i) targets[i] = Texture_GetRenderTarget(i);
    const bool several = colourTargets > 1;
    if (several) Texture_PushRenderTarget();
    // With several targets, each is bound alone to slot 0 and gets its own quad. With slots 0 and
    // 2 in use, passes 0 and 2 draw and pass 1 is skipped.
    const int32_t passes = colourTargets > 0 ? kRenderTargetColours : 1;
    for (int32_t i = 0; i < passes; ++i) {
        if (colourTargets > 0 && !targets[i]) continue;
        if (several) {
            for (int32_t j = 1; j < kRenderTargetColours; ++j) Texture_SetRenderTarget(j, nullptr);
            Texture_SetRenderTarget(0, targets[i]);
        }
        if (auto* v = static_cast<VertexPC*>(VertexBuilder_Alloc(PR_TRIANGLESTRIP, nullptr, kVertexFormatPC, 4))) {
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int k = 0; k < 4; ++k) v[k] = VertexPC{corners[k][0], corners[k][1], depth, colour};
        }
        // The flush belongs inside the loop: a quad still queued when the next pass rebinds slot 0
        // would miss its own target.
        VertexBuilder_Flush();
    }
    if (several) Texture_PopRenderTarget();
    states.RestoreState();
    states.MarkDirty(CStateManager::kDirtyAll);
}

}  // namespace

void GR_Clear(uint32_t colour, float depth, uint8_t, int32_t flags)
{
    GpuDevice* device = GR_Device();
    if (!device || flags == 0) return;
    VertexBuilder_Flush();
    int32_t targetWidth = GR_GetBackBufferWidth(), targetHeight = GR_GetBackBufferHeight();
    int32_t colourTargets = 0;
    bool sized = false;
    for (int32_t i = 0; i < kRenderTargetColours; ++i) {
        CTexture* t = Texture_GetRenderTarget(i);
        if (!t) continue;
        Texture_PrepareExt(t, false);
        // A texture without a gpu object even after the prepare call neither counts as a target
        // nor sets the size.
        if (!t->gpu) continue;
        ++colourTargets;
        if (!sized) {
            targetWidth = t->width;
            targetHeight = t->height;
            sized = true;
        }
    }
    const ViewRect v = GR_GetViewport();
    if (v.x == 0 && v.y == 0 && v.width == targetWidth && v.height == targetHeight) ClearWhole(device, colour, flags);
    else ClearByQuad(colour, depth, flags, colourTargets);
}

/*
 * Keeps a fixed array of target sets and binds the one at g_level to the device. Push, set and pop
 * edit the array, and Texture_ApplyRenderTargets turns the current entry into GPU views. The
 * texture layer asks about targets through the installed hooks, so a texture can be taken out of
 * the array before its pointer goes stale.
 */
#include "Graphics/Graphics_RenderTarget.h"

#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"

namespace {

struct Level {
    CTexture* colour[kRenderTargetColours] = {};
    CTexture* depth = nullptr;
};

Level g_levels[kRenderTargetLevels];
int32_t g_level = 0;

// A multisampled texture is drawn into through its multisampled surface, others directly; None
// when there is no GPU copy.
GpuTexture ColourView(CTexture* t)
{
    if (!t->gpu) return GpuTexture::None;
    return t->gpu->multisampled != GpuTexture::None ? t->gpu->multisampled : t->gpu->texture;
}

}  // namespace

bool Texture_PushRenderTarget()
{
    // The new level starts as a copy of the current one, so the device binding stays right and
    // nothing needs applying. With 9 levels the last push that succeeds goes from 7 to 8.
    if (g_level >= kRenderTargetLevels - 1) return false;
    g_levels[g_level + 1] = g_levels[g_level];
    ++g_level;
    return true;
}

bool Texture_PopRenderTarget()
{
    VertexBuilder_Flush();
    if (g_level > 0) {
        // Levels above the current one are kept empty, which lets the searches stop at g_level.
        g_levels[g_level] = Level{};
        --g_level;
    }
    Texture_ApplyRenderTargets();
    return true;
}

bool Texture_SetRenderTarget(int32_t index, CTexture* texture)
{
    VertexBuilder_Flush();
    if (index < 0 || index >= kRenderTargetColours) return false;
    Level& l = g_levels[g_level];
    l.colour[index] = texture;
    if (index == 0) l.depth = texture;
    Texture_ApplyRenderTargets();
    return true;
}

void Texture_ApplyRenderTargets()
{
    GpuDevice* device = GR_Device();
    if (!device) return;
    Level& l = g_levels[g_level];
    GpuTexture views[kRenderTargetColours] = {};
    int32_t count = 0;
    for (int32_t i = 0; i < kRenderTargetColours; ++i) {
        CTexture* t = l.colour[i];
        if (!t) continue;
        Texture_PrepareExt(t, false);
        Texture_MarkDrawn(t);
        views[i] = ColourView(t);
        // The count reaches the highest view in use: targets 0 and 2 give 3, with an empty view at
        // 1.
        if (views[i] != GpuTexture::None) count = i + 1;
        // A texture is never sampled while it is written.
        for (int32_t stage = 0; stage < 8; ++stage)
            if (Texture_GetStage(stage) == t) Texture_SetStage(stage, nullptr);
    }
    GpuTexture depth = GpuTexture::None;
    if (l.depth) {
        Texture_PrepareExt(l.depth, false);
        if (l.depth->gpu) depth = l.depth->gpu->depth;
    }
    if (count == 0 && depth == GpuTexture::None) {
        device->SetRenderTargets(nullptr, 0, GpuTexture::None);
        return;
    }
    device->SetRenderTargets(views, count, depth);
}

void Texture_RemoveFromTargetStack(const CTexture* texture)
{
    // Lower levels are cleared too, since a later pop would bind them again. The device keeps its
    // present binding until the targets are next applied.
    if (!texture) return;
    for (int32_t i = 0; i <= g_level; ++i) {
        Level& l = g_levels[i];
        for (CTexture*& c : l.colour)
            if (c == texture) c = nullptr;
        if (l.depth == texture) l.depth = nullptr;
    }
}

int32_t Texture_RenderTargetLevel() { return g_level; }

CTexture* Texture_GetRenderTarget(int32_t index)
{
    return index >= 0 && index < kRenderTargetColours ? g_levels[g_level].colour[index] : nullptr;
}

CTexture* Texture_GetDepthTarget() { return g_levels[g_level].depth; }

bool Texture_IsCurrentTarget(const CTexture* texture)
{
    // The base level does not count here, whereas Texture_IsAnyTarget includes it but looks at
    // colour targets alone.
    if (!texture || g_level == 0) return false;
    const Level& l = g_levels[g_level];
    for (const CTexture* c : l.colour)
        if (c == texture) return true;
    return l.depth == texture;
}

bool Texture_IsAnyTarget(const CTexture* texture)
{
    if (!texture) return false;
    for (int32_t i = 0; i <= g_level; ++i)
        for (const CTexture* c : g_levels[i].colour)
            if (c == texture) return true;
    return false;
}

void Texture_ResetTargetStack()
{
    // Just the table is emptied; the device is not touched.
    for (Level& l : g_levels) l = Level{};
    g_level = 0;
}

void Texture_BindBackBufferTarget()
{
    CTexture* bb = Texture_BackBuffer();
    Level& l = g_levels[g_level];
    l.colour[0] = bb;
    l.depth = bb;
    Texture_ApplyRenderTargets();
}

void Texture_InstallTargetHooks()
{
    TextureTargetHooks hooks;
    hooks.isCurrentTarget = Texture_IsCurrentTarget;
    hooks.isAnyTarget = Texture_IsAnyTarget;
    hooks.removeTarget = Texture_RemoveFromTargetStack;
    Texture_SetTargetHooks(hooks);
}

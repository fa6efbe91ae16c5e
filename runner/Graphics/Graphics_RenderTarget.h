// The render-target stack: where drawing goes. Levels 0 to 8, each with
// four colour targets and one depth target (a texture or none). Level 0 is
// the frame's base: each scene start makes the off-screen back buffer its
// colour target 0. Setting colour target 0 also makes that texture the
// level's depth target (every render-target texture carries its own
// depth-stencil); targets 1 to 3 leave the depth alone. A level with no
// target at all draws onto the window.
//
// Changing the targets flushes the vertex batch first: queued vertices
// belong to the targets they were made for.
//
// Main thread only.
#pragma once

#include <cstdint>

struct CTexture;

constexpr int32_t kRenderTargetLevels = 9;
constexpr int32_t kRenderTargetColours = 4;

// False when the current level is already the last.
bool Texture_PushRenderTarget();
// Drops one level (never below 0) and binds it.
bool Texture_PopRenderTarget();
// Index 0 to 3 of the current level; false above 3.
bool Texture_SetRenderTarget(int32_t index, CTexture* texture);
// Binds the current level to the device.
void Texture_ApplyRenderTargets();
// Clears every entry of levels 0 to the current one that holds the texture.
void Texture_RemoveFromTargetStack(const CTexture* texture);

int32_t Texture_RenderTargetLevel();
CTexture* Texture_GetRenderTarget(int32_t index);
CTexture* Texture_GetDepthTarget();
// The texture is a target of the current level above the base.
bool Texture_IsCurrentTarget(const CTexture* texture);
// The texture is a colour target of any level in use.
bool Texture_IsAnyTarget(const CTexture* texture);
// Back to level 0 with no targets (game end, display reset).
void Texture_ResetTargetStack();
// Scene start: the back buffer becomes colour target 0 of the current level.
void Texture_BindBackBufferTarget();
// Installs the stack's answers into the texture layer.
void Texture_InstallTargetHooks();

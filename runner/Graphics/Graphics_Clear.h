// Clearing the current render targets (Graphics_RenderTarget.h). Flags:
// bit 0 colour, bit 1 depth and stencil. With a viewport covering the
// whole target the targets are cleared outright (whatever the scissor or
// the write masks say); with a smaller viewport the clear is drawn as a
// quad, so it stays inside the viewport, at the given depth. The vertices
// queued before a clear are drawn first.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t CLEAR_COLOUR = 1;
constexpr int32_t CLEAR_DEPTH_STENCIL = 2;

// colour 0xAABBGGRR.
void GR_Clear(uint32_t colour, float depth, uint8_t stencil, int32_t flags);

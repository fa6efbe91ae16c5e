// Clearing the bound render targets. Flags: bit 0 colour, bit 1 depth and
// stencil. A clear covers whole targets whatever the scissor or the write
// masks say, and the vertices queued before it are drawn first.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t CLEAR_COLOUR = 1;
constexpr int32_t CLEAR_DEPTH_STENCIL = 2;

// colour 0xAABBGGRR.
void GR_Clear(uint32_t colour, float depth, uint8_t stencil, int32_t flags);

// The small drawing state every 2D routine reads: the depth 2D vertices are
// written at, the draw colour and alpha of routines that take none, and the
// corner-id switch of the shaders (glyph and quad colours then carry which
// corner they belong to in their low red and blue bits).
//
// Main thread only.
#pragma once

#include <cstdint>

// The z of 2D vertices (the drawing depth of instances and layers).
void GR_SetDepth(float depth);
float GR_GetDepth();

// Colour 0xBBGGRR, alpha 0..1 (start: opaque black). The alpha is kept as
// the byte the vertices carry, trunc(alpha x 255) limited to 0..255, so
// Draw_GetAlpha answers that byte / 255.
void Draw_SetColour(uint32_t colour);
uint32_t Draw_GetColour();
void Draw_SetAlpha(float alpha);
float Draw_GetAlpha();
// The colour under the alpha byte: 0xAABBGGRR.
uint32_t Draw_GetColourWord();

void Draw_SetCornerIds(bool on);
// The vector-sprite anti-aliasing switch (off) and level (0..1, 1).
void Draw_SetVectorAntiAlias(bool on);
bool Draw_GetVectorAntiAlias();
void Draw_SetVectorAntiAliasLevel(float level);  // limited to 0..1
float Draw_GetVectorAntiAliasLevel();
bool Draw_CornerIds();

// Sprites are not culled while the projection is not the view's (an
// explicit projection, the cursor sprite).
void GR_SetProjectionOverride(bool on);
bool GR_GetProjectionOverride();

// Everything back to its start value (game start).
void DrawState_Reset();

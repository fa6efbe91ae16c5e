// The 3D primitive builder behind d3d_primitive_begin, the d3d_vertex
// writers and d3d_primitive_end, and the ready-made shapes (block, floor,
// wall, cone, cylinder, ellipsoid). Vertices are VertexPNCT; up to 1000
// (999 for a triangle list) are collected, and a full store is sent and
// started again with the vertices the primitive needs to go on (the last
// of a line strip, the last two of a triangle strip keeping its winding,
// the first and last of a fan).
//
// The texture is a checked handle: a texture id of the table or a page
// entry, never a script number taken for either.
//
// Vertex colours: the draw colour with bit 0 cleared, or a given colour
// with bit 0 set, so the shaders can tell the two apart.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_VertexBuilder.h"

constexpr int32_t kPrimStoreSize = 1000;

// Where a finished primitive goes instead of the batch (a 3D model being
// recorded); null: drawn.
using PrimitiveSink = void (*)(int32_t kind, int32_t count, const VertexPNCT* vertices);
void GR_Prim_SetSink(PrimitiveSink sink);

void GR_Prim_Begin(int32_t kind, TextureRef texture);
void GR_Prim_Vertex(float x, float y, float z);
void GR_Prim_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_Prim_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_Prim_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void GR_Prim_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_Prim_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                       uint32_t colour, float alpha);
void GR_Prim_VertexTexture(float x, float y, float z, float u, float v);
void GR_Prim_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_Prim_End();
int32_t GR_Prim_Count();
const VertexPNCT* GR_Prim_Vertices();

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr,
                    bool closed, int32_t steps);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr,
                        float vr, bool closed, int32_t steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr,
                         float vr, int32_t steps);

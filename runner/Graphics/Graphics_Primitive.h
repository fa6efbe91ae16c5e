// The 2D shape builders every script-facing drawing routine ends in: points,
// lines, wide lines, arrows, triangles, rectangles, ellipses and circles,
// rounded rectangles, health bars, bevelled buttons, clears, and the user
// primitive built vertex by vertex.
//
// No builder draws: each reserves its vertices in the open batch of the
// vertex builder and writes them in place, so many small shapes of one kind
// share a draw call. Untextured shapes use the white texture. Colours are
// 0xBBGGRR words; builders that take one put the draw alpha above it, the
// others use the draw colour word (Graphics_DrawState.h). Vertices sit at
// the current 2D depth (GR_GetDepth).
//
// The builders add a fixed pixel offset of 1 to the coordinates they are
// given (rectangles only to some corners, user primitives to none), so a
// filled rectangle from (0, 0) to (10, 10) covers pixels 0..10 inclusive.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_Quad.h"

constexpr int32_t kPrimitiveLineStrip = 3;
constexpr int32_t kUserPrimitiveSize = 1001;  // vertices kept between begin and end

// ---- circle precision: segments of a full circle, a multiple of 4 in 4..64
void Draw_SetCirclePrecision(int32_t count);
void Draw_SetCirclePrecisionDefault();  // 24
int32_t Draw_GetCirclePrecision();

// ---- colour helpers
// trunc(clamp(alpha, 0, 1) x 255).
uint32_t Colour_AlphaToByte(float alpha);
inline uint32_t Colour_MergeAlpha(uint32_t colour, uint32_t alphaByte)
{
    return (alphaByte << 24) | (colour & 0xFFFFFF);
}
// Channel by channel in single precision, ties to even; alpha byte 0.
uint32_t Colour_Lerp(uint32_t a, uint32_t b, float amount);

// ---- clears (the batch is sent first): colour, depth 1 and stencil 0
void Draw_Clear(uint32_t colourWord);  // 0xAABBGGRR as given
void Draw_ClearAlpha(uint32_t colour, float alpha);

// ---- shapes
void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// Corners top-left, top-right, bottom-right, bottom-left of the sorted box.
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Circle(float x, float y, float radius, bool outline);
void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
// The radii act as corner diameters, capped by the box.
void Draw_RoundRect(float x1, float y1, float x2, float y2, float xradius, float yradius, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t centre,
                          uint32_t edge, bool outline);
// Amount 0..100; direction 0 from the left, 1 right, 2 top, 3 bottom.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);
void Draw_Button(float x1, float y1, float x2, float y2, int32_t up);

// ---- the user primitive (kinds 1..6, the pr_* constants)
// A texture of none (TextureRef{}) draws with the white texture; a page
// entry maps the vertices' u, v from the entry's frame onto its page.
void Draw_PrimitiveBegin(int32_t kind, TextureRef texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
// Submits the whole primitives collected; an incomplete one at the end is
// left out, so it never joins later geometry of the batch. True when
// something was submitted. The vertices stay until the next begin.
bool Draw_PrimitiveEnd();
int32_t Draw_PrimitiveCount();

#include "Graphics/Graphics_Primitive.h"

namespace {
DrawPrimitiveServices g_primitives;
}  // namespace

void Draw_SetPrimitiveServices(const DrawPrimitiveServices& services) { g_primitives = services; }
const DrawPrimitiveServices& Draw_GetPrimitiveServices() { return g_primitives; }

void Draw_PrimitiveBegin(int32_t kind, int32_t texture)
{
    if (g_primitives.begin) g_primitives.begin(kind, texture);
}

void Draw_Vertex(float x, float y)
{
    if (g_primitives.vertex) g_primitives.vertex(x, y);
}

bool Draw_PrimitiveEnd() { return g_primitives.end && g_primitives.end(); }

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                          uint32_t c3, uint32_t c4, bool outline)
{
    if (g_primitives.rectangleColour) g_primitives.rectangleColour(x1, y1, x2, y2, c1, c2, c3, c4, outline);
}

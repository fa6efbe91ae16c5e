// What the asset modules draw through the script-facing drawing layer: a
// primitive of the current draw colour and alpha built vertex by vertex
// (path drawing), and a rectangle with four corner colours (grid drawing).
// The drawing layer installs the real routines; with none installed nothing
// is drawn and a primitive end answers false.
//
// Main thread only.
#pragma once

#include <cstdint>

struct DrawPrimitiveServices {
    // Opens a primitive of the kind (3 = line strip) with a texture id (-1
    // none); adds a vertex; ends it, answering whether it was drawn.
    void (*begin)(int32_t kind, int32_t texture) = nullptr;
    void (*vertex)(float x, float y) = nullptr;
    bool (*end)() = nullptr;
    // Four corner colours (0xBBGGRR) top-left, top-right, bottom-right,
    // bottom-left, filled unless outline, in the current alpha.
    void (*rectangleColour)(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                            uint32_t c3, uint32_t c4, bool outline) = nullptr;
};

void Draw_SetPrimitiveServices(const DrawPrimitiveServices& services);
const DrawPrimitiveServices& Draw_GetPrimitiveServices();

constexpr int32_t kPrimitiveLineStrip = 3;

void Draw_PrimitiveBegin(int32_t kind, int32_t texture);
void Draw_Vertex(float x, float y);
bool Draw_PrimitiveEnd();
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                          uint32_t c3, uint32_t c4, bool outline);

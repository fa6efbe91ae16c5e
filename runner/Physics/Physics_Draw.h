// The 2D primitives the physics debug drawing goes through: lines, filled
// triangles and ellipses in room pixels, in the current draw colour and
// alpha. By default they are drawn through the vertex batcher at the current
// depth; tests install a recorder.
//
// Main thread only.
#pragma once

#include <cstdint>

struct PhysicsDrawServices {
    void (*setColour)(uint32_t colour) = nullptr;  // 0xBBGGRR
    void (*line)(float x1, float y1, float x2, float y2) = nullptr;
    void (*triangle)(float x1, float y1, float x2, float y2, float x3, float y3) = nullptr;
    // The ellipse inside the box, outlined or filled.
    void (*ellipse)(float x1, float y1, float x2, float y2, bool outline) = nullptr;
};
// Null members fall back to the batcher's drawing.
void Physics_SetDrawServices(const PhysicsDrawServices& services);

void PhysicsDraw_SetColour(uint32_t colour);
void PhysicsDraw_Line(float x1, float y1, float x2, float y2);
void PhysicsDraw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3);
void PhysicsDraw_Ellipse(float x1, float y1, float x2, float y2, bool outline);

// A recording of 3D primitives (a model drawn with one texture): the
// vertices the 3D primitive builder would have drawn, kept as triangle,
// line and point lists, and replayed later from vertex buffers built at the
// first replay. Strips and fans are unrolled into lists when recorded, so
// one buffer per list kind suffices.
//
// Vertices that took the draw colour have bit 0 of their colour word clear
// (Graphics_Prim3D.h), so a later draw colour can replace exactly those.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "GPU/GPU_Device.h"
#include "Graphics/Graphics_VertexBuilder.h"

struct CTexture;

class CGraphicsRecord {
public:
    struct List {
        VertexPNCT* vertices = nullptr;
        GpuBuffer buffer = GpuBuffer::None;
        int32_t count = 0;
        int32_t capacity = 0;
    };

    CGraphicsRecord() = default;
    ~CGraphicsRecord();
    CGraphicsRecord(const CGraphicsRecord&) = delete;
    CGraphicsRecord& operator=(const CGraphicsRecord&) = delete;

    // Kinds 1..6 (the pr_* constants); strips of fewer than 3 vertices and
    // lines of fewer than 2 add nothing.
    void AddPrimitive(int32_t kind, int32_t count, const VertexPNCT* vertices);
    // Re-colours the vertices that took the draw colour (nothing when the
    // recording's colour is an explicit one, bit 0 set); the buffers are
    // built again at the next replay.
    void SetColour(uint32_t colour);
    // Makes room for extra vertices at the list's end and counts them; the
    // caller writes them at the old count. Extra -1 shrinks the array to its
    // count. Capacity: extra at first, then doubled until it fits.
    static VertexPNCT* Grow(List& list, int32_t extra);
    void ReleaseBuffers();
    // Replays translated by (x, y, z) with texture repeat on.
    void Draw(float x, float y, float z);

    CGraphicsRecord* next = nullptr;
    CGraphicsRecord* previous = nullptr;
    // The draw colour recorded with (bit 0 clear); -2 before any, 0 when no
    // vertex takes the draw colour.
    int64_t colour = -2;
    int64_t texture = -1;  // the texture value it was made for
    CTexture* textureObject = nullptr;
    List triangles, lines, points;
};

// Makes the recording the current target of the 3D primitive builder: every
// finished primitive goes into it instead of being drawn. Null: drawn again.
void GraphicsRecord_SetTarget(CGraphicsRecord* record);

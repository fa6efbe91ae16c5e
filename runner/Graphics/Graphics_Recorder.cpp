/*
 * Collects the primitives of a model into three flat vertex lists and replays them through the
 * vertex builder. While a target is set, finished primitives reach AddPrimitive through the sink,
 * which unrolls strips and fans and appends through Grow. Draw later places the lists in the world
 * and hands them to DrawList, which uploads a list the first time it is needed and reuses that
 * buffer afterwards. The CPU vertices stay behind, so releasing the buffers loses nothing:
 * SetColour edits the vertices, drops the buffers and lets the next replay rebuild them.
 */
#include "Graphics/Graphics_Recorder.h"

#include <algorithm>
#include <cstring>

#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Prim3D.h"
#include "Memory/Memory_Manager.h"

namespace {

void Append(CGraphicsRecord::List& list, const VertexPNCT& v)
{
    if (VertexPNCT* at = CGraphicsRecord::Grow(list, 1)) at[0] = v;
}

void Recolour(CGraphicsRecord::List& list, uint32_t from, uint32_t to)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.vertices[i].colour == from) list.vertices[i].colour = to;
}

// The reset also forgets the buffer handle without destroying it, so ReleaseBuffers has to run
// first, as the destructor arranges.
void FreeList(CGraphicsRecord::List& list)
{
    MEM_FREE(list.vertices);
    list = CGraphicsRecord::List{};
}

void DrawList(CGraphicsRecord::List& list, int32_t kind, CTexture* texture)
{
    if (list.count == 0) return;
    GpuDevice* device = GR_Device();
    if (!device) return;
    if (list.buffer == GpuBuffer::None) {
        list.buffer = device->CreateBuffer(GpuBufferKind::Vertex, static_cast<size_t>(list.count) * sizeof(VertexPNCT),
                                           false, list.vertices);
        // A failed upload leaves the handle at None, so the next replay tries again.
        if (list.buffer == GpuBuffer::None) return;
    }
    VertexBuilder_DrawBuffer(kind, list.count, 0, kVertexFormatPNCT, texture, list.buffer);
}

}  // namespace

CGraphicsRecord::~CGraphicsRecord()
{
    ReleaseBuffers();
    FreeList(triangles);
    FreeList(lines);
    FreeList(points);
}

VertexPNCT* CGraphicsRecord::Grow(List& list, int32_t extra)
{
    if (extra == 0) return list.vertices;
    if (extra < 0) {
        if (list.capacity != list.count) {
            // An empty list still gets room for one vertex, which keeps the request from being
            // zero bytes; its capacity is then recorded as 0.
            auto* exact = static_cast<VertexPNCT*>(MEM_ALLOC(static_cast<size_t>(std::max(list.count, 1)) * sizeof(VertexPNCT)));
            if (!exact) return nullptr;
            if (list.count) memcpy(exact, list.vertices, static_cast<size_t>(list.count) * sizeof(VertexPNCT));
            MEM_FREE(list.vertices);
            list.vertices = exact;
            list.capacity = list.count;
        }
        return list.vertices;
    }
    if (list.count + extra > list.capacity) {
        // A first request of 3 gives capacity 3; one more vertex needs 4, so it doubles to 6. The
        // count is unchanged if the allocation fails, and the old array stays valid.
        int64_t capacity = list.capacity == 0 ? extra : list.capacity;
        while (capacity < list.count + extra) capacity *= 2;
        auto* grown = static_cast<VertexPNCT*>(MEM_ALLOC(static_cast<size_t>(capacity) * sizeof(VertexPNCT)));
        if (!grown) return nullptr;
        if (list.count) memcpy(grown, list.vertices, static_cast<size_t>(list.count) * sizeof(VertexPNCT));
        MEM_FREE(list.vertices);
        list.vertices = grown;
        list.capacity = static_cast<int32_t>(capacity);
    }
    VertexPNCT* at = list.vertices + list.count;
    list.count += extra;
    return at;
}

void CGraphicsRecord::AddPrimitive(int32_t kind, int32_t n, const VertexPNCT* v)
{
    if (n <= 0 || !v) return;
    switch (kind) {
    case PR_POINTLIST:
        if (VertexPNCT* at = Grow(points, n)) std::copy(v, v + n, at);
        break;
    case PR_LINELIST:
        if (VertexPNCT* at = Grow(lines, n)) std::copy(v, v + n, at);
        break;
    case PR_LINESTRIP:
        // Each inner vertex ends one line and starts the next: 4 vertices make 3 lines, so 6
        // stored vertices.
        for (int32_t i = 0; i + 1 < n; ++i) {
            Append(lines, v[i]);
            Append(lines, v[i + 1]);
        }
        break;
    case PR_TRIANGLELIST:
        if (VertexPNCT* at = Grow(triangles, n)) std::copy(v, v + n, at);
        break;
    case PR_TRIANGLESTRIP:
        // Every other triangle reversed, so all keep one winding.
        for (int32_t k = 0; k + 2 < n; ++k) {
            // With 4 vertices, k = 0 stores 0, 1, 2 and k = 1 stores 3, 2, 1.
            const bool even = k % 2 == 0;
            Append(triangles, v[even ? k : k + 2]);
            Append(triangles, v[k + 1]);
            Append(triangles, v[even ? k + 2 : k]);
        }
        break;
    case PR_TRIANGLEFAN:
        // All triangles share vertex 0: 5 vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (int32_t k = 1; k + 1 < n; ++k) {
            Append(triangles, v[0]);
            Append(triangles, v[k]);
            Append(triangles, v[k + 1]);
        }
        break;
    default:
        break;
    }
}

void CGraphicsRecord::SetColour(uint32_t newColour)
{
    if (colour & 1) return;  // -2 and draw colours are even
    const uint32_t from = static_cast<uint32_t>(colour);
    // Clearing bit 0 keeps the mark, so 0xFF0000FF is stored as 0xFF0000FE and the next call can
    // find the same vertices again.
    const uint32_t to = newColour & ~1u;
    Recolour(triangles, from, to);
    Recolour(lines, from, to);
    Recolour(points, from, to);
    ReleaseBuffers();
    colour = to;
}

void CGraphicsRecord::ReleaseBuffers()
{
    GpuDevice* device = GR_Device();
    for (List* list : {&triangles, &lines, &points}) {
        // Without a device there is nothing to destroy the buffer with, and the handle is simply
        // forgotten.
        if (list->buffer != GpuBuffer::None && device) device->DestroyBuffer(list->buffer);
        list->buffer = GpuBuffer::None;
    }
}

void CGraphicsRecord::Draw(float x, float y, float z)
{
    Matrix44 saved, translate, world;
    GR_Matrix_Get(MATRIX_WORLD, saved);
    translate.SetIdentity();
    translate(3, 0) = x;
    translate(3, 1) = y;
    translate(3, 2) = z;
    // The offset is combined with the world matrix in force instead of replacing it, so a
    // transform set by the caller still applies; the saved matrix goes back at the end.
    Matrix_Multiply(world, translate, saved);
    GR_Matrix_Set(MATRIX_WORLD, world);
    const bool repeat = GPUState_GetTexRepeat();
    GPUState_SetTexRepeatAll(true);

    DrawList(triangles, PR_TRIANGLELIST, textureObject);
    DrawList(lines, PR_LINELIST, textureObject);
    DrawList(points, PR_POINTLIST, textureObject);

    GPUState_SetTexRepeatAll(repeat);
    GR_Matrix_Set(MATRIX_WORLD, saved);
}

namespace {
CGraphicsRecord* g_target = nullptr;
}  // namespace

void GraphicsRecord_SetTarget(CGraphicsRecord* record)
{
    g_target = record;
    // The sink is a plain function without captures, so it reaches the recording through g_target.
    PrimitiveSink sink = [](int32_t kind, int32_t count, const VertexPNCT* vertices) {
        if (g_target) g_target->AddPrimitive(kind, count, vertices);
    };
    GR_Prim_SetSink(record ? sink : nullptr);
}

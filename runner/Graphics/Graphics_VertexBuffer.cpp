/*
 * Keeps script vertex buffers in a table of slots whose index is the handle, and draws them by one
 * of two routes. An unfrozen buffer holds its bytes in CPU memory, and each submit copies them
 * into the vertex builder, in pieces if they are too long. Freezing moves the bytes to a GPU
 * buffer for good, and submit then draws straight from that. A GPU handle counts only for the
 * device generation it was made in, so both drawing and releasing compare generations first.
 */
#include "Graphics/Graphics_VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Code/Code_Console.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_VertexFormat.h"

namespace {
std::vector<std::unique_ptr<CVertexBuffer>> g_buffers;
}  // namespace

void CVertexBuffer::GrowFor(uint64_t need, uint32_t stride)
{
    // Grows by half plus one stride per step, and the stride gets an empty buffer off 0: with
    // stride 20 and need 50 it goes 0, 20, 50. Existing bytes stay and new ones are zero.
    uint64_t capacity = data.size();
    while (capacity < need) capacity += capacity / 2 + stride;
    if (capacity != data.size()) data.resize(static_cast<size_t>(capacity), 0);
}

int32_t VertexBuffer_Create(uint32_t size)
{
    // The first empty slot is reused, so a deleted handle can come back for a new buffer. With 32
    // slots all taken, the table doubles to 64 and slot 32 is used.
    size_t slot = 0;
    while (slot < g_buffers.size() && g_buffers[slot]) ++slot;
    if (slot == g_buffers.size()) g_buffers.resize(g_buffers.empty() ? 32 : g_buffers.size() * 2);
    auto b = std::make_unique<CVertexBuffer>();
    b->data.assign(size, 0);
    g_buffers[slot] = std::move(b);
    return static_cast<int32_t>(slot);
}

CVertexBuffer* VertexBuffer_Get(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(g_buffers.size()) ? g_buffers[static_cast<size_t>(index)].get()
                                                                         : nullptr;
}

// Counts slots, empty ones included, so it is a bound for indices and not the number of live
// buffers.
int32_t VertexBuffer_Count() { return static_cast<int32_t>(g_buffers.size()); }

namespace {
void ReleaseGpu(CVertexBuffer& b)
{
    GpuDevice* device = GR_Device();
    // A handle from an earlier device generation is just forgotten, since the present device did
    // not create it.
    if (device && b.gpuGeneration == GR_DeviceGeneration()) device->DestroyBuffer(b.gpu);
    b.gpu = GpuBuffer::None;
}
}  // namespace

void VertexBuffer_Delete(int32_t index)
{
    CVertexBuffer* b = VertexBuffer_Get(index);
    if (!b) return;
    // Flushes pending vertices while the GPU buffer still exists.
    VertexBuilder_Flush();
    ReleaseGpu(*b);
    g_buffers[static_cast<size_t>(index)].reset();
}

void VertexBuffer_Freeze(CVertexBuffer* b)
{
    const CVertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(b->finishedFormat));
    uint32_t stride = 1;
    if (f) stride = f->stride;
    else Console_Debug()->Output("Invalid vertex format: 0x%x\n", static_cast<uint32_t>(b->finishedFormat));
    GpuDevice* device = GR_Device();
    // Multiplied in 64 bits, so a large count cannot wrap and slip past the size check.
    const uint64_t bytes = uint64_t{stride} * static_cast<uint64_t>(b->vertexCount);
    if (device && bytes > 0 && bytes <= b->data.size()) {
        b->gpu = device->CreateBuffer(GpuBufferKind::Vertex, static_cast<size_t>(bytes), false, b->data.data());
        if (b->gpu == GpuBuffer::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        b->gpuGeneration = GR_DeviceGeneration();
    }
    b->frozen = true;
    // The CPU copy goes even when no GPU buffer was made, so freezing cannot be undone.
    b->data.clear();
    b->data.shrink_to_fit();
}

bool VertexBuffer_Submit(CVertexBuffer* b, int32_t kind, CTexture* texture, const char** error)
{
    const uint32_t format = static_cast<uint32_t>(b->finishedFormat);
    if (b->frozen) {
        // After a device change the frozen buffer draws nothing, yet the call still counts as a
        // success.
        if (b->gpuGeneration == GR_DeviceGeneration())
            VertexBuilder_DrawBuffer(kind, b->vertexCount, 0, format, texture, b->gpu);
        return true;
    }
    const CVertexFormat* f = VertexFormat_Find(format);
    if (!f) {
        *error = "vertex_submit: vertex format invalid";
        return false;
    }
    // Pending shader changes go first, because the next check asks whether a shader is applied.
    if (Shader_IsDirty()) Shader_ApplyCurrent();
    if (!Shader_Applied() && (f->usageMask & 6u) != 6u) {
        *error = "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                 "position and colour)";
        return false;
    }
    const uint32_t stride = f->stride;
    const int32_t count = b->vertexCount;
    if (count <= 0 || stride == 0) return true;
    const uint64_t bytes = uint64_t{stride} * static_cast<uint64_t>(count);
    if (bytes > b->data.size()) return true;
    if (bytes < kStagingSize && count < kMaxBatch) {
        void* out = VertexBuilder_Alloc(kind, texture, format, count);
        if (out) memcpy(out, b->data.data(), static_cast<size_t>(bytes));
        return true;
    }
    const int32_t unit = kind == PR_POINTLIST ? 1 : kind == PR_LINELIST ? 2 : kind == PR_TRIANGLELIST ? 3 : 0;
    if (unit == 0) return true;  // strips and fans this long are not drawn
    int32_t piece = std::min<int32_t>(static_cast<int32_t>(kStagingSize / stride), kMaxBatch);
    // Cut to whole primitives so that none is split between pieces: room for 1000 vertices becomes
    // 999 for triangles.
    piece -= piece % unit;
    if (piece <= 0) return true;
    for (int32_t first = 0; first < count; first += piece) {
        const int32_t n = std::min(piece, count - first);
        void* out = VertexBuilder_Alloc(kind, texture, format, n);
        if (out) memcpy(out, b->data.data() + static_cast<size_t>(first) * stride, static_cast<size_t>(n) * stride);
    }
    return true;
}

void VertexBuffer_ReleaseAllGPU()
{
    for (auto& b : g_buffers)
        if (b) ReleaseGpu(*b);
}

// Handles are released while their owners still exist; afterwards the table is empty and old
// indices give null.
void VertexBuffer_FreeAll()
{
    VertexBuffer_ReleaseAllGPU();
    g_buffers.clear();
}

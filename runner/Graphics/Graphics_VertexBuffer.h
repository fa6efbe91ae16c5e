// User vertex buffers: the buffer table, writing vertices of a user format,
// and the static GPU copy of a frozen buffer.
//
// A buffer cycles begin -> writes -> end -> submit (any number of times) ->
// begin again, or end -> freeze -> submit; a frozen buffer keeps only its
// GPU copy and accepts no more writes. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "GPU/GPU_Device.h"

struct CTexture;

struct CVertexBuffer {
    std::vector<uint8_t> data;  // the CPU block; its size is the capacity
    uint32_t writePos = 0;      // checked writers: the start of the vertex being written
    int32_t elementCounter = 0;
    int32_t elementsPerVertex = 0;
    uint32_t writtenBits = 0;
    int32_t vertexCount = 0;
    bool frozen = false;
    int64_t format = -1;          // being written (-1 outside begin ... end)
    int64_t finishedFormat = -1;  // of the contents (-1 until end)
    GpuBuffer gpu = GpuBuffer::None;
    int32_t gpuGeneration = 0;

    // Grows the block (capacity += capacity / 2 + stride) until need bytes fit.
    void GrowFor(uint64_t need, uint32_t stride);
};

// A new buffer of size bytes in the first free slot: its index.
int32_t VertexBuffer_Create(uint32_t size);
CVertexBuffer* VertexBuffer_Get(int32_t index);
void VertexBuffer_Delete(int32_t index);
int32_t VertexBuffer_Count();
// Freezes an ended buffer: its GPU copy made and its CPU block freed.
void VertexBuffer_Freeze(CVertexBuffer* buffer);
// Sends an ended buffer: from its GPU copy when frozen, else through the
// batcher in pieces it can hold (only lists when it needs more than one).
// False, with the message in *error, when the format is unknown or the
// built-in shaders cannot draw it.
bool VertexBuffer_Submit(CVertexBuffer* buffer, int32_t kind, CTexture* texture, const char** error);
// The GPU copies released (shutdown), and every buffer freed (game end).
void VertexBuffer_ReleaseAllGPU();
void VertexBuffer_FreeAll();

// The batching vertex allocator and the renderer's fixed vertex layouts.
//
// Every piece of geometry reaches the GPU through here. A caller reserves
// vertices for a primitive kind, a texture and a vertex format, writes them
// into the staging area, and consecutive reservations with the same kind,
// texture and format join one open batch, sent with one draw when something
// changes or when any module flushes. Sending copies the batch into a ring
// of four dynamic vertex buffers (no-overwrite while there is room, discard
// on wrap), binds the batch's texture (the white texture for none), picks
// the input layout and built-in shader pair for the format, applies the
// render state and draws; then the pending render state is applied, so a
// change that refused a merge takes effect before the next batch.
//
// Formats: a built-in format is named by its stride: 16 VertexPC, 24
// VertexPCT, 36 VertexPNCT; a user format has bit 0x1000000 set and is
// found through the installed user-format hook. Colour words are 0xAABBGGRR.
//
// A batch never holds more than kMaxBatch vertices nor more than
// kStagingSize bytes: a reservation that would pass either starts a new
// batch, and one that cannot fit even an empty batch is refused (null).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "GPU/GPU_Device.h"

struct CTexture;

// Primitive kinds (the pr_* constants).
enum : int32_t {
    PR_POINTLIST = 1,
    PR_LINELIST = 2,
    PR_LINESTRIP = 3,
    PR_TRIANGLELIST = 4,
    PR_TRIANGLESTRIP = 5,
    PR_TRIANGLEFAN = 6,
};

struct VertexPC {
    float x, y, z;
    uint32_t colour;
};
struct VertexPCT {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct VertexPNCT {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexPC) == 16 && sizeof(VertexPCT) == 24 && sizeof(VertexPNCT) == 36);

constexpr uint32_t kVertexFormatPC = 16;
constexpr uint32_t kVertexFormatPCT = 24;
constexpr uint32_t kVertexFormatPNCT = 36;
constexpr uint32_t kUserVertexFormatBit = 0x1000000;

// A batch holds up to 65 536 vertices (10 922 sprite quads) of up to 36 bytes.
constexpr int32_t kMaxBatch = 0x10000;       // vertices
constexpr uint32_t kStagingSize = 0x240000;  // bytes

// The element tables of the three built-in layouts.
const GpuElement* VertexLayout_Elements(uint32_t format, int32_t* count);

// What the batcher needs of user vertex formats and user shaders (their
// modules install these; null members: none exist).
struct VertexBuilderHooks {
    // A user format's stride, element mask (1 position 2 colour 4 normal 16
    // texture coordinates ...) and GPU elements; false when unknown.
    bool (*findFormat)(uint32_t format, uint32_t* stride, uint32_t* mask, GpuElement* elements,
                       int32_t* count) = nullptr;
    // A user shader is current and was made ready to draw this format (its
    // shaders, layout and uniforms are bound); false: draw built-in.
    bool (*userShaderDraw)(uint32_t format) = nullptr;
};
void VertexBuilder_SetHooks(const VertexBuilderHooks& hooks);

// Reserves count vertices; the memory is valid until the next reservation
// or flush. Null when the reservation cannot be held.
void* VertexBuilder_Alloc(int32_t kind, CTexture* texture, uint32_t format, int32_t count);
void VertexBuilder_GiveBack(int32_t count);
void VertexBuilder_Flush();
// Binds and draws count vertices of a vertex buffer from a byte offset.
void VertexBuilder_Draw(int32_t kind, int32_t count, uint32_t offset, uint32_t format, GpuBuffer buffer);
// A frozen user vertex buffer: flush, bind the texture, draw, count it.
void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, uint32_t offset, uint32_t format,
                              CTexture* texture, GpuBuffer buffer);
inline int32_t VertexBuilder_GetMaxBatch() { return kMaxBatch; }
inline uint32_t VertexBuilder_GetStagingSize() { return kStagingSize; }
// The ring, the built-in shaders and layouts (device start and re-creation).
void VertexBuilder_Init();
void VertexBuilder_Release();
// Closes the open batch without drawing it.
void VertexBuilder_ResetBatch();
// The open batch goes on without a texture (the texture is being freed).
void VertexBuilder_ForgetTexture(const CTexture* texture);
CTexture* VertexBuilder_OpenTexture();
// Draw calls since start (the debug overlay's figure).
int32_t VertexBuilder_DrawCalls();
// The sampler stage the batch's texture goes to (a user shader's choice).
int32_t VertexBuilder_BaseTextureStage();
void VertexBuilder_SetBaseTextureStage(int32_t stage);

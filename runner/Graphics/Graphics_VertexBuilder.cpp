/*
 * Collects vertices in one static staging block and turns them into draw calls.
 * VertexBuilder_Alloc either extends the open batch or flushes it and opens a new one at the start
 * of the block. VertexBuilder_Flush copies the batch into a ring of vertex buffers and hands it to
 * VertexBuilder_Draw, which picks shaders and layout by format; frozen buffers join at that last
 * step through VertexBuilder_DrawBuffer. The shared state is g_b, where kind -1 means that no
 * batch is open. VertexBuilder_Init has to run with a device before a batch can be drawn.
 */
#include "Graphics/Graphics_VertexBuilder.h"

#include <cstring>
#include <vector>

#include "Code/Code_Console.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"

namespace {

// Vertices of 36 bytes; the first buffer holds the largest batch unrolled
// from a fan (three vertices for each after the first two).
constexpr uint32_t kRingCapacity[4] = {3 * kMaxBatch, 1024, 1024, 1024};
// 65,536 vertices of 36 bytes are 2,359,296 bytes, 0x240000. The ring capacities count in the same
// 36-byte units, so a change to either constant has to keep both in step.
static_assert(kStagingSize == kMaxBatch * 36u);

const GpuElement kPC[] = {
    {GpuSemantic::Position, GpuElementFormat::Float3, 0, -1},
    {GpuSemantic::Colour, GpuElementFormat::UByte4Norm, 12, -1},
};
// The offsets follow VertexPCT, whose texture coordinates come first. Change the struct and this
// table together, or the GPU reads the wrong bytes.
const GpuElement kPCT[] = {
    {GpuSemantic::TexCoord, GpuElementFormat::Float2, 0, -1},
    {GpuSemantic::Colour, GpuElementFormat::UByte4Norm, 8, -1},
    {GpuSemantic::Position, GpuElementFormat::Float3, 12, -1},
};
const GpuElement kPNCT[] = {
    {GpuSemantic::Position, GpuElementFormat::Float3, 0, -1},
    {GpuSemantic::Normal, GpuElementFormat::Float3, 12, -1},
    {GpuSemantic::Colour, GpuElementFormat::UByte4Norm, 24, -1},
    {GpuSemantic::TexCoord, GpuElementFormat::Float2, 28, -1},
};

struct LayoutCacheEntry {
    uint32_t format;
    GpuLayout layout;
};

struct Batcher {
    int32_t kind = -1;
    // Keeps its last value after a flush, so it means something only while kind is not -1;
    // VertexBuilder_OpenTexture tests kind for that reason.
    CTexture* texture = nullptr;
    uint32_t format = 0;
    uint32_t stride = 0;
    int32_t count = 0;
    GpuBuffer ring[4] = {};
    int32_t ringIndex = 0;
    // Bytes used so far in the current ring buffer. The next batch goes behind them, and 0 makes
    // the flush discard the old contents.
    uint32_t offset = 0;
    int32_t drawCalls = 0;
    int32_t baseStage = 0;
    GpuShader vs[kGpuBuiltinShaderCount] = {};
    GpuShader ps[kGpuBuiltinShaderCount] = {};
    GpuLayout layouts[3] = {};  // PC, PCT, PNCT
    std::vector<LayoutCacheEntry> userLayouts[kGpuBuiltinShaderCount];
    VertexBuilderHooks hooks;
    bool white = false;  // the batch being drawn has only opaque white vertices
};

Batcher g_b;
alignas(16) uint8_t g_staging[kStagingSize];

// The stride of a format; 0 for an unknown user format (reported).
uint32_t StrideOf(uint32_t format)
{
    if (!(format & kUserVertexFormatBit)) return format;
    uint32_t stride = 0, mask = 0;
    GpuElement elements[16];
    int32_t count = 0;
    if (g_b.hooks.findFormat && g_b.hooks.findFormat(format, &stride, &mask, elements, &count)) return stride;
    Console_Debug()->Output("Invalid vertex format: 0x%x\n", format);
    // A nonzero stride keeps the division in VertexBuilder_Flush defined; the draw itself is then
    // refused for want of a layout, unless a user shader takes it.
    return 1;
}

GpuTopology TopologyOf(int32_t kind)
{
    // The kinds 1 to 5 are cast straight to GpuTopology, so both enums must keep the same numbers.
    // A fan (6) is outside that range; VertexBuilder_Flush unrolls it into a triangle list first.
    return kind >= PR_POINTLIST && kind <= PR_TRIANGLESTRIP ? static_cast<GpuTopology>(kind) : GpuTopology::PointList;
}

bool Fits(int32_t vertices, uint32_t stride)
{
    // Either limit can be the one that bites: 36-byte vertices reach both at 65,536, while 48-byte
    // vertices of a user format fill the block at 49,152. The product is taken in 64 bits so that
    // it cannot wrap.
    return vertices <= kMaxBatch && static_cast<uint64_t>(vertices) * stride <= kStagingSize;
}

int PairFor(bool threeD)
{
    if (!threeD) return 0;
    return StateManager_Get().GetShadow().lighting ? static_cast<int>(GpuBuiltinShader::Lit3D)
                                                   : static_cast<int>(GpuBuiltinShader::Unlit3D);
}

// The built-in layout for a user format, made against the pair's vertex shader once.
GpuLayout UserLayout(int pair, uint32_t format, const GpuElement* elements, int32_t count)
{
    for (const LayoutCacheEntry& e : g_b.userLayouts[pair])
        if (e.format == format) return e.layout;
    GpuLayout layout = GR_Device()->CreateInputLayout(elements, count, g_b.vs[pair]);
    // A layout that came back as None is cached as well, so a failed format is not tried again
    // until VertexBuilder_Release empties the cache.
    g_b.userLayouts[pair].push_back({format, layout});
    return layout;
}

// Whether every staged textured vertex has the colour (255, 255, 255, 255),
// as sprites drawn in the white blend colour at full alpha have; a software
// back end then leaves the colour out of the pixel shader.
bool AllWhite(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint32_t colour;
        // 24 is the size of a VertexPCT and 8 the offset of its colour, so this reads correctly
        // only for kVertexFormatPCT; VertexBuilder_Flush checks the format before it calls.
        memcpy(&colour, g_staging + static_cast<size_t>(i) * 24 + 8, 4);
        if (colour != 0xFFFFFFFFu) return false;
    }
    return true;
}

}  // namespace

const GpuElement* VertexLayout_Elements(uint32_t format, int32_t* count)
{
    switch (format) {
    case kVertexFormatPC: *count = 2; return kPC;
    case kVertexFormatPCT: *count = 3; return kPCT;
    case kVertexFormatPNCT: *count = 4; return kPNCT;
    default: *count = 0; return nullptr;
    }
}

void VertexBuilder_SetHooks(const VertexBuilderHooks& hooks) { g_b.hooks = hooks; }

void* VertexBuilder_Alloc(int32_t kind, CTexture* texture, uint32_t format, int32_t count)
{
    if (count < 0) return nullptr;
    // Strips and fans cannot be joined, because the second shape would be connected to the first.
    // Pending render state also stops a merge, since the staged vertices must still be drawn with
    // the old state. With 65,532 vertices staged, six more would make 65,538 and start a new
    // batch.
    if (kind == g_b.kind && texture == g_b.texture && format == g_b.format && kind != PR_LINESTRIP &&
        kind != PR_TRIANGLESTRIP && kind != PR_TRIANGLEFAN && Fits(g_b.count + count, g_b.stride) &&
        !GPUState_Get().HasPending()) {
        void* at = g_staging + static_cast<size_t>(g_b.count) * g_b.stride;
        g_b.count += count;
        return at;
    }
    // Flushing before the fields change is essential, as the old batch is drawn from them. It also
    // applies pending state, so the new batch starts under it.
    VertexBuilder_Flush();
    const uint32_t stride = StrideOf(format);
    if (!Fits(count, stride)) {
        Console_Debug()->Output("Vertex batch of %d vertices of %u bytes refused\n", count, stride);
        // The flush has already closed the old batch, so a refusal leaves none open.
        return nullptr;
    }
    g_b.kind = kind;
    g_b.texture = texture;
    g_b.format = format;
    g_b.stride = stride;
    g_b.count = count;
    return g_staging;
}

void VertexBuilder_GiveBack(int32_t count)
{
    if (count <= 0 || g_b.kind < 0) return;
    // Only the count drops, so the vertices returned are the last ones reserved. A caller that
    // reserved 6 and wrote 4 gives back 2; the clamp stops the count at 0.
    g_b.count -= count < g_b.count ? count : g_b.count;
}

void VertexBuilder_Flush()
{
    // Even without a batch, callers rely on a flush to apply the pending render state.
    if (g_b.kind < 0) {
        GPUState_Get().Flush();
        return;
    }
    GpuDevice* device = GR_Device();
    const int32_t kind = g_b.kind;
    const bool fan = kind == PR_TRIANGLEFAN;
    // A fan of n vertices becomes n - 2 separate triangles: 5 vertices are drawn as 9. Fewer than
    // three make no triangle and nothing is drawn.
    const int32_t drawCount = fan ? (g_b.count >= 3 ? 3 * (g_b.count - 2) : 0) : g_b.count;
    const int32_t drawKind = fan ? PR_TRIANGLELIST : kind;
    const uint32_t stride = g_b.stride;
    const uint64_t bytes = static_cast<uint64_t>(stride) * drawCount;
    bool draw = device && drawCount > 0 && g_b.ring[g_b.ringIndex] != GpuBuffer::None;
    if (draw) {
        // Rounds up to a whole multiple of this stride, as the previous batch may have had another
        // one: offset 64 with stride 24 becomes 72.
        if (g_b.offset % stride) g_b.offset = (g_b.offset / stride + 1) * stride;
        // NoOverwrite promises the driver that bytes of earlier draws, which the GPU may still be
        // reading, stay untouched; this holds because offset only moves forward until a Discard.
        GpuMap mode = g_b.offset == 0 ? GpuMap::Discard : GpuMap::NoOverwrite;
        if (g_b.offset + bytes > kRingCapacity[g_b.ringIndex] * 36u) {
            // The rest of this buffer is too small: the next one that holds the batch starts over.
            const int32_t start = g_b.ringIndex;
            g_b.offset = 0;
            mode = GpuMap::Discard;
            // Buffers too small for the batch are skipped. 2,000 vertices of 24 bytes need 48,000
            // bytes and the three small buffers hold 36,864 each, so the search comes round to the
            // first buffer, even when it started there.
            do {
                g_b.ringIndex = (g_b.ringIndex + 1) % 4;
            } while (g_b.ringIndex != start && kRingCapacity[g_b.ringIndex] * 36u < bytes);
            draw = kRingCapacity[g_b.ringIndex] * 36u >= bytes;
        }
        if (draw) {
            const GpuBuffer buffer = g_b.ring[g_b.ringIndex];
            auto* mapped = static_cast<uint8_t*>(device->Map(buffer, mode));
            if (mapped) {
                uint8_t* out = mapped + g_b.offset;
                if (fan) {
                    // Each triangle is the hub vertex 0 followed by the neighbours i and i + 1,
                    // which lie side by side in staging and go over in one copy. Four vertices
                    // give 0 1 2 and 0 2 3.
                    for (int32_t i = 1; i + 1 < g_b.count; ++i) {
                        memcpy(out, g_staging, stride);
                        memcpy(out + stride, g_staging + static_cast<size_t>(i) * stride, 2 * stride);
                        out += 3 * stride;
                    }
                } else {
                    memcpy(out, g_staging, bytes);
                }
                device->Unmap(buffer);
                Texture_SetStage(g_b.baseStage, g_b.texture);
                // Checked on the staging copy, not on the mapped memory, and only for a software
                // device, where the hint is worth the scan over the vertices.
                g_b.white = g_b.format == kVertexFormatPCT && device->Info().software && AllWhite(g_b.count);
                VertexBuilder_Draw(drawKind, drawCount, g_b.offset, g_b.format, buffer);
                g_b.offset += static_cast<uint32_t>(bytes);
                ++g_b.drawCalls;
            }
        }
    }
    // The batch is closed even if it could not be drawn, so its vertices are dropped and not sent
    // later.
    g_b.kind = -1;
    g_b.count = 0;
    // Comes after the draw, because the state waiting here belongs to the next batch.
    GPUState_Get().Flush();
}

void VertexBuilder_Draw(int32_t kind, int32_t count, uint32_t offset, uint32_t format, GpuBuffer buffer)
{
    GpuDevice* device = GR_Device();
    const bool white = g_b.white;
    // The flag is used up by one draw, so a frozen buffer drawn later does not inherit it from a
    // batch.
    g_b.white = false;
    if (!device || count <= 0) return;
    const uint32_t stride = StrideOf(format);
    CStateManager& states = StateManager_Get();
    GpuLayout layout = GpuLayout::None;
    bool builtIn = true;
    if (g_b.hooks.userShaderDraw && g_b.hooks.userShaderDraw(format)) {
        // The user shader's constant buffers take the built-in slots: send ours again next time.
        states.MarkDirty(CStateManager::kDirtyMatrices | CStateManager::kDirtyPixelConstants |
                         CStateManager::kDirtyMaterial | CStateManager::kDirtyLighting);
        builtIn = false;
        // Any value other than None will do: it only gets past the check below and is not passed
        // to SetInputLayout.
        layout = GpuLayout{1};  // bound by the user shader
    } else {
        int pair = 0;
        if (format & kUserVertexFormatBit) {
            uint32_t userStride = 0, mask = 0;
            GpuElement elements[16];
            int32_t n = 0;
            if (g_b.hooks.findFormat && g_b.hooks.findFormat(format, &userStride, &mask, elements, &n)) {
                // The mask must match as a whole. In the bits of CVertexFormat::usageMask, 6 is
                // position and colour, 22 adds texture coordinates and 30 adds the normal too; a
                // format with any other set of usages gets no built-in shader.
                if (mask == 6) pair = 0;
                else if (mask == 22) pair = 1;
                else if (mask == 30) pair = PairFor(true);
                else pair = -1;
                if (pair >= 0) layout = UserLayout(pair, format, elements, n);
            }
        } else if (format == kVertexFormatPC || format == kVertexFormatPCT || format == kVertexFormatPNCT) {
            pair = format == kVertexFormatPC ? 0 : format == kVertexFormatPCT ? 1 : PairFor(true);
            layout = g_b.layouts[format == kVertexFormatPC ? 0 : format == kVertexFormatPCT ? 1 : 2];
        }
        // A pair of -1 goes with layout None, so this test also guards the indexing of vs and ps.
        if (layout != GpuLayout::None) {
            device->SetInputLayout(layout);
            device->SetShaders(g_b.vs[pair], g_b.ps[pair]);
        }
    }
    if (layout == GpuLayout::None) {
        Console_Debug()->Output("Draw failed due to invalid input layout\n");
        return;
    }
    device->SetVertexBuffer(buffer, stride, offset);
    states.Apply(builtIn);
    if (white) device->HintWhiteVertices();
    device->Draw(TopologyOf(kind), static_cast<uint32_t>(count), 0);
}

void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, uint32_t offset, uint32_t format, CTexture* texture,
                              GpuBuffer buffer)
{
    if (buffer == GpuBuffer::None) return;
    // Staged vertices were asked for earlier and have to reach the screen first, with their own
    // texture.
    VertexBuilder_Flush();
    Texture_SetStage(g_b.baseStage, texture);
    VertexBuilder_Draw(kind, count, offset, format, buffer);
    ++g_b.drawCalls;
}

void VertexBuilder_Init()
{
    // Frees what an earlier call made, so that re-creating the device resources does not leak the
    // old ones.
    VertexBuilder_Release();
    g_b.ringIndex = 0;
    g_b.offset = 0;
    GpuDevice* device = GR_Device();
    if (!device) return;
    for (int i = 0; i < 4; ++i) {
        g_b.ring[i] = device->CreateBuffer(GpuBufferKind::Vertex, kRingCapacity[i] * 36u, true, nullptr);
        if (g_b.ring[i] == GpuBuffer::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
    }
    // The shaders come before the layouts, because each layout is created against a vertex shader.
    for (int pair = 0; pair < kGpuBuiltinShaderCount; ++pair)
        if (!device->CreateBuiltinShaders(static_cast<GpuBuiltinShader>(pair), &g_b.vs[pair], &g_b.ps[pair]))
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateVertexShader", __FILE__, __LINE__);
    const uint32_t formats[3] = {kVertexFormatPC, kVertexFormatPCT, kVertexFormatPNCT};
    const int pairs[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        int32_t n = 0;
        const GpuElement* elements = VertexLayout_Elements(formats[i], &n);
        g_b.layouts[i] = device->CreateInputLayout(elements, n, g_b.vs[pairs[i]]);
        if (g_b.layouts[i] == GpuLayout::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
    }
}

void VertexBuilder_Release()
{
    GpuDevice* device = GR_Device();
    for (GpuBuffer& b : g_b.ring) {
        if (device) device->DestroyBuffer(b);
        b = GpuBuffer::None;
    }
    for (GpuLayout& l : g_b.layouts) {
        if (device) device->DestroyInputLayout(l);
        l = GpuLayout::None;
    }
    for (int pair = 0; pair < kGpuBuiltinShaderCount; ++pair) {
        // User layouts were made against the built-in vertex shaders destroyed below, so they go
        // too; UserLayout makes them again on demand.
        for (const LayoutCacheEntry& e : g_b.userLayouts[pair])
            if (device) device->DestroyInputLayout(e.layout);
        g_b.userLayouts[pair].clear();
        g_b.userLayouts[pair].shrink_to_fit();
        if (device) {
            device->DestroyShader(g_b.vs[pair]);
            device->DestroyShader(g_b.ps[pair]);
        }
        g_b.vs[pair] = g_b.ps[pair] = GpuShader::None;
    }
}

void VertexBuilder_ResetBatch()
{
    g_b.kind = -1;
    g_b.count = 0;
}

void VertexBuilder_ForgetTexture(const CTexture* texture)
{
    // An open batch would otherwise bind a dangling pointer when it is flushed.
    if (texture && g_b.texture == texture) g_b.texture = nullptr;
}

CTexture* VertexBuilder_OpenTexture() { return g_b.kind >= 0 ? g_b.texture : nullptr; }
int32_t VertexBuilder_DrawCalls() { return g_b.drawCalls; }
int32_t VertexBuilder_BaseTextureStage() { return g_b.baseStage; }
// Stages outside 0 to 7 fall back to 0. The stage is read at flush time, so a change also affects
// the batch already open.
void VertexBuilder_SetBaseTextureStage(int32_t stage) { g_b.baseStage = stage >= 0 && stage < 8 ? stage : 0; }

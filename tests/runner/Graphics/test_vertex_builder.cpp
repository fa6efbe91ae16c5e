// The batching vertex allocator on the recording device: which reservations
// merge, what breaks a batch, fans, the ring's offsets, the limits, and the
// bytes the layouts put in a vertex buffer.
#include <cstddef>
#include <cstring>

#include "gpu_fixture.h"

namespace {

// Checks how vertex reservations turn into draws. A test reserves room for vertices, may fill it,
// and flushes; the recording device then shows how many draws came out, with which counts, offsets
// and bytes. Reservations that agree in kind, texture, format and state share a batch where the
// kind allows it, and a flush closes the batch. The open batch, the pending state and the hooks
// are shared, so tests that install hooks empty them again before they end.
struct VertexBuilder : RecordingGraphics {
    CTexture* page = nullptr;
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        page = Texture_Create(4, 4, 0, TEXTURE_FORMAT_RGBA8);
    }
    // Reserves count textured vertices numbered from first (x = index).
    void Quad(int32_t kind, CTexture* texture, int32_t count, int32_t first = 0)
    {
        auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(kind, texture, kVertexFormatPCT, count));
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_NE(v, nullptr);
        // The running number goes into x, so a vertex read back from the buffer tells which
        // reservation slot it came from.
        for (int32_t i = 0; i < count; ++i) v[i] = VertexPCT{0, 0, 0xFFFFFFFFu, float(first + i), 0, 0};
    }
    const std::vector<RecordingDevice::DrawRecord>& Draws() { return device.Draws(); }
};

TEST_F(VertexBuilder, MatchingReservationsMergeAndChangesBreakTheBatch)
{
    // Two reservations of 4 are made for a case. Merged, they are one draw of 8; otherwise the
    // first of two draws has 4. Strips cannot merge because joining them would add triangles or
    // lines between the two.
    struct Case {
        const char* what;
        int32_t kind;
        bool otherTexture;
        bool stateChange;
        size_t draws;
        uint32_t firstCount;
    } cases[] = {
        {"list, same texture", PR_TRIANGLELIST, false, false, 1, 8},
        {"strips never merge", PR_TRIANGLESTRIP, false, false, 2, 4},
        {"line strips never merge", PR_LINESTRIP, false, false, 2, 4},
        {"another texture", PR_TRIANGLELIST, true, false, 2, 4},
        {"a render state changed", PR_TRIANGLELIST, false, true, 2, 4},
    };
    for (const Case& c : cases) {
        device.ClearLog();
        CTexture* second = c.otherTexture ? Texture_White() : page;
        Quad(c.kind, page, 4);
        // The change falls between the two reservations, so the first must still be drawn with the
        // old blend mode.
        if (c.stateChange) GPUState_SetBlendMode(1);
        Quad(c.kind, second, 4);
        VertexBuilder_Flush();
        ASSERT_EQ(Draws().size(), c.draws) << c.what;
        EXPECT_EQ(Draws()[0].count, c.firstCount) << c.what;
        if (c.stateChange) {
            // The state was sent between the two draws, so the second has it.
            EXPECT_EQ(device.Count("CreateBlendState"), 1);
            EXPECT_EQ(device.BlendDesc(Draws()[1].blend)->dstColour, 2);
            GPUState_SetBlendMode(0);
            // Sends the restored mode now, so that it is not left pending for whatever is drawn
            // next.
            VertexBuilder_Flush();
        }
    }
}

TEST_F(VertexBuilder, AFanIsDrawnAsATriangleList)
{
    Quad(PR_TRIANGLEFAN, page, 5);
    VertexBuilder_Flush();
    ASSERT_EQ(Draws().size(), 1u);
    const auto& d = Draws()[0];
    EXPECT_EQ(d.topology, GpuTopology::TriangleList);
    // Five fan vertices make 5 - 2 = 3 triangles, written out as 9 list vertices that return to
    // vertex 0 for each triangle.
    ASSERT_EQ(d.count, 9u);
    const std::vector<uint8_t>* bytes = device.BufferBytes(d.vertexBuffer);
    const int expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) {
        float x;
        // 24 is the size of a VertexPCT.
        memcpy(&x, bytes->data() + d.offset + i * 24 + offsetof(VertexPCT, x), 4);
        EXPECT_EQ(x, expected[i]) << i;
    }
}

TEST_F(VertexBuilder, BatchesStartAtMultiplesOfTheirStride)
{
    Quad(PR_TRIANGLELIST, page, 3);  // 72 bytes
    VertexBuilder_Flush();
    // A VertexPNCT is 36 bytes and 72 is a multiple of that, so no gap is needed. The batch takes
    // 108 bytes and ends at 180.
    VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPNCT, 3);
    VertexBuilder_Flush();
    // A VertexPC is 16 bytes; 180 / 16 is not whole, so the start moves up to 12 x 16 = 192. Three
    // vertices then end at 240.
    VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPC, 3);  // 180 rounds up to 192
    VertexBuilder_Flush();
    Quad(PR_TRIANGLELIST, page, 3);  // 240, already a multiple of 24
    VertexBuilder_Flush();
    ASSERT_EQ(Draws().size(), 4u);
    EXPECT_EQ(Draws()[0].offset, 0u);
    EXPECT_EQ(Draws()[1].offset, 72u);
    EXPECT_EQ(Draws()[2].offset, 192u);
    EXPECT_EQ(Draws()[3].offset, 240u);
    EXPECT_EQ(Draws()[3].stride, 24u);
    // Only the first map may throw the old contents away. The later ones append behind data that
    // earlier draws still use, so they must leave it in place.
    EXPECT_EQ(device.Count("Map 1 discard"), 1);
    EXPECT_EQ(device.Count("Map 1 nooverwrite"), 3);
}

TEST_F(VertexBuilder, ABatchThatDoesNotFitGoesToTheNextBufferThatHoldsIt)
{
    // Fill the big buffer so that a batch no longer fits its rest.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(VertexBuilder_Alloc(PR_POINTLIST, nullptr, kVertexFormatPNCT, kMaxBatch / 4 * 3), nullptr);
        // Flushing after each reservation makes it a batch of its own; two of them together would
        // be over the batch limit anyway.
        VertexBuilder_Flush();
    }
    const GpuBuffer big = Draws()[0].vertexBuffer;
    VertexBuilder_Alloc(PR_POINTLIST, nullptr, kVertexFormatPNCT, 100);  // fits a 1024-vertex buffer
    VertexBuilder_Flush();
    const auto& d = Draws().back();
    EXPECT_NE(d.vertexBuffer, big);
    EXPECT_EQ(d.offset, 0u);
    // At least one discard, since this buffer may have been mapped before; a batch at offset 0
    // starts it afresh.
    EXPECT_GE(device.Count("Map " + std::to_string(static_cast<uint32_t>(d.vertexBuffer)) + " discard"), 1);
}

TEST_F(VertexBuilder, ReservationsStayInsideTheStagingArea)
{
    // A reservation is never split, so one vertex over the limit gives null.
    EXPECT_EQ(VertexBuilder_Alloc(PR_POINTLIST, nullptr, kVertexFormatPC, kMaxBatch + 1), nullptr);
    ASSERT_NE(VertexBuilder_Alloc(PR_POINTLIST, nullptr, kVertexFormatPC, kMaxBatch - 10), nullptr);
    // Both fit alone but together they are 10 vertices over the limit, so the first batch is
    // closed and the second starts a new one.
    ASSERT_NE(VertexBuilder_Alloc(PR_POINTLIST, nullptr, kVertexFormatPC, 20), nullptr);  // a new batch
    VertexBuilder_Flush();
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].count, static_cast<uint32_t>(kMaxBatch - 10));

    // A user format wider than 36 bytes: two reservations of half a batch of
    // 48-byte vertices fit the vertex count but not the staging bytes together.
    VertexBuilderHooks hooks;
    // The hook answers for formats with the user bit set. It describes 16 bytes of elements (three
    // floats and a colour word) in a 48-byte vertex, since only the stride matters for the staging
    // limit.
    hooks.findFormat = [](uint32_t, uint32_t* stride, uint32_t* mask, GpuElement* elements, int32_t* count) {
        *stride = 48;
        *mask = 6;
        elements[0] = {GpuSemantic::Position, GpuElementFormat::Float3, 0, -1};
        elements[1] = {GpuSemantic::Colour, GpuElementFormat::UByte4Norm, 12, -1};
        *count = 2;
        return true;
    };
    VertexBuilder_SetHooks(hooks);
    device.ClearLog();
    const uint32_t wide = kUserVertexFormatBit | 1;
    ASSERT_NE(VertexBuilder_Alloc(PR_POINTLIST, nullptr, wide, kMaxBatch / 2), nullptr);
    ASSERT_NE(VertexBuilder_Alloc(PR_POINTLIST, nullptr, wide, kMaxBatch / 2), nullptr);
    const int32_t tooWide = static_cast<int32_t>(kStagingSize / 48) + 1;  // one vertex past the staging bytes
    // This one is too large even for an empty staging area, so closing the open batch would not
    // help and null comes back.
    EXPECT_EQ(VertexBuilder_Alloc(PR_POINTLIST, nullptr, wide, tooWide), nullptr);
    VertexBuilder_Flush();
    // The refused reservation adds no draw of its own.
    EXPECT_EQ(Draws().size(), 2u);
    VertexBuilder_SetHooks(VertexBuilderHooks{});
}

TEST_F(VertexBuilder, AFlushWithoutABatchStillSendsPendingState)
{
    // The change is only pending until a flush sends it, and the flush must do so even with
    // nothing to draw.
    GPUState_SetCulling(true);
    VertexBuilder_Flush();
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(GPUState_Get().HasPending());
    EXPECT_EQ(StateManager_Get().GetShadow().cullMode, 2);
}

TEST_F(VertexBuilder, GivingBackShortensTheOpenBatch)
{
    Quad(PR_TRIANGLELIST, page, 12);
    // The vertices are taken off the end of the open batch, so this has to come before the flush:
    // 12 - 6 leaves two triangles.
    VertexBuilder_GiveBack(6);
    VertexBuilder_Flush();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].count, 6u);
}

TEST_F(VertexBuilder, LayoutsDescribeTheBytesTheRendererWrites)
{
    // The structs and the element tables are written separately, so both are checked here: a field
    // moved in one alone would make the shader read the wrong bytes.
    EXPECT_EQ(offsetof(VertexPCT, u), 0u);
    EXPECT_EQ(offsetof(VertexPCT, colour), 8u);
    EXPECT_EQ(offsetof(VertexPCT, x), 12u);
    EXPECT_EQ(offsetof(VertexPNCT, colour), 24u);
    EXPECT_EQ(offsetof(VertexPNCT, u), 28u);
    struct Case {
        uint32_t format;
        GpuSemantic semantic;
        uint32_t offset;
    } cases[] = {
        {kVertexFormatPC, GpuSemantic::Colour, 12},   {kVertexFormatPCT, GpuSemantic::TexCoord, 0},
        {kVertexFormatPCT, GpuSemantic::Colour, 8},   {kVertexFormatPCT, GpuSemantic::Position, 12},
        {kVertexFormatPNCT, GpuSemantic::Normal, 12}, {kVertexFormatPNCT, GpuSemantic::TexCoord, 28},
    };
    for (const Case& c : cases) {
        int32_t n = 0;
        const GpuElement* e = VertexLayout_Elements(c.format, &n);
        // Without this flag a semantic missing from the table would pass unnoticed, as the offset
        // check would simply not run.
        bool found = false;
        for (int32_t i = 0; i < n; ++i)
            if (e[i].semantic == c.semantic) {
                EXPECT_EQ(e[i].offset, c.offset) << c.format;
                found = true;
            }
        EXPECT_TRUE(found) << c.format;
    }
    // A colour word reaches the buffer unchanged: red in the low byte.
    auto* v = static_cast<VertexPC*>(VertexBuilder_Alloc(PR_POINTLIST, nullptr, kVertexFormatPC, 1));
    *v = VertexPC{1, 2, 3, 0x80332211u};
    VertexBuilder_Flush();
    const auto& d = Draws().back();
    const uint8_t* b = device.BufferBytes(d.vertexBuffer)->data() + d.offset;
    // On a little-endian machine 0x80332211 is stored as 11 22 33 80. The colour follows three
    // position floats, so its bytes are 12 to 15.
    EXPECT_EQ(b[12], 0x11);
    EXPECT_EQ(b[15], 0x80);
    EXPECT_EQ(device.ShaderPair(d.vertexShader), GpuBuiltinShader::Colour);
}

TEST_F(VertexBuilder, AFormatWithoutAShaderPairIsNotDrawn)
{
    VertexBuilderHooks hooks;
    // Normal adds 8 to the 6 of position and colour, giving 14, and the stride is 12 + 12 + 4 =
    // 28.
    hooks.findFormat = [](uint32_t, uint32_t* stride, uint32_t* mask, GpuElement*, int32_t* count) {
        *stride = 28;
        *mask = 14;  // position, normal, colour: no built-in pair
        *count = 0;
        return true;
    };
    VertexBuilder_SetHooks(hooks);
    VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kUserVertexFormatBit | 2, 3);
    VertexBuilder_Flush();
    // The batch is dropped at the flush, as nothing could read these vertices.
    EXPECT_TRUE(Draws().empty());
    VertexBuilder_SetHooks(VertexBuilderHooks{});
}

}  // namespace

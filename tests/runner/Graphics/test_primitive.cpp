// The 2D shape builders, read back from the draws of the recording device:
// vertex counts per shape and precision, the pixel offsets of rectangles,
// the colours of health bars and buttons, and the user primitive's whole
// primitives, vertex limit and texture coordinates.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_TextureTable.h"
#include "gpu_fixture.h"

namespace {

struct Vertex {
    float x, y;
    uint32_t colour;
    float u, v;
};

struct Drawn {
    GpuTopology topology;
    std::vector<Vertex> v;
};

struct Primitive : RecordingGraphics {
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        DrawState_Reset();
        Draw_SetCirclePrecisionDefault();
    }

    // Every draw since the last call, its vertices decoded by its stride.
    std::vector<Drawn> Take()
    {
        VertexBuilder_Flush();
        std::vector<Drawn> out;
        for (const auto& d : device.Draws()) {
            Drawn drawn{d.topology, {}};
            const std::vector<uint8_t>* bytes = device.BufferBytes(d.vertexBuffer);
            for (uint32_t i = 0; bytes && i < d.count; ++i) {
                const uint8_t* p = bytes->data() + d.offset + (d.first + i) * d.stride;
                Vertex v{};
                if (d.stride == sizeof(VertexPC)) {
                    VertexPC pc;
                    memcpy(&pc, p, sizeof pc);
                    v = Vertex{pc.x, pc.y, pc.colour, 0, 0};
                } else {
                    VertexPCT pct;
                    memcpy(&pct, p, sizeof pct);
                    v = Vertex{pct.x, pct.y, pct.colour, pct.u, pct.v};
                }
                drawn.v.push_back(v);
            }
            out.push_back(drawn);
        }
        device.ClearLog();
        return out;
    }
};

size_t Vertices(const std::vector<Drawn>& drawn)
{
    size_t n = 0;
    for (const Drawn& d : drawn) n += d.v.size();
    return n;
}

TEST_F(Primitive, AlphaIsKeptAsTheByteTheVerticesCarry)
{
    Draw_SetAlpha(0.5f);
    EXPECT_EQ(Draw_GetColourWord() >> 24, 127u);
    EXPECT_FLOAT_EQ(Draw_GetAlpha(), 127.0f / 255.0f);
    Draw_SetColour(0x123456);
    EXPECT_EQ(Draw_GetColourWord(), 0x7F123456u);
    Draw_SetAlpha(2);
    EXPECT_EQ(Draw_GetColourWord() >> 24, 255u);
    Draw_SetAlpha(-1);
    EXPECT_EQ(Draw_GetColourWord() >> 24, 0u);
    EXPECT_EQ(Draw_GetColour(), 0x123456u);
}

TEST_F(Primitive, CirclePrecisionIsAMultipleOfFourAndSetsTheCircleVertices)
{
    const int32_t cases[][2] = {{5, 4}, {63, 60}, {100, 64}, {0, 4}, {30, 28}};
    for (const auto& c : cases) {
        Draw_SetCirclePrecision(c[0]);
        EXPECT_EQ(Draw_GetCirclePrecision(), c[1]) << c[0];
    }
    Draw_SetCirclePrecision(30);
    Draw_Circle(50, 50, 10, false);
    std::vector<Drawn> d = Take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].topology, GpuTopology::TriangleList);
    EXPECT_EQ(d[0].v.size(), 84u);
    // Edge point 0 is the rightmost point, on the offset centre.
    EXPECT_FLOAT_EQ(d[0].v[1].x, 61);
    EXPECT_FLOAT_EQ(d[0].v[1].y, 51);
    Draw_Circle(50, 50, 10, true);
    d = Take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].topology, GpuTopology::LineStrip);
    EXPECT_EQ(d[0].v.size(), 29u);
}

TEST_F(Primitive, RectanglesTakeTheOffsetsOnTheirFarCorners)
{
    Draw_Rectangle(10, 10, 0, 0, false);
    std::vector<Drawn> d = Take();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].v.size(), 6u);
    EXPECT_EQ(d[0].v[0].x, 0);
    EXPECT_EQ(d[0].v[0].y, 0);
    EXPECT_EQ(d[0].v[2].x, 11);
    EXPECT_EQ(d[0].v[2].y, 11);

    Draw_Rectangle(0, 0, 10, 10, true);
    d = Take();
    ASSERT_EQ(d.size(), 2u);  // the strip, then the four corner points
    ASSERT_EQ(d[0].v.size(), 5u);
    EXPECT_EQ(d[0].v[0].x, 1);
    EXPECT_EQ(d[0].v[1].x, 11);
    EXPECT_EQ(d[0].v[2].y, 11);
    EXPECT_EQ(d[1].topology, GpuTopology::PointList);
    EXPECT_EQ(d[1].v.size(), 4u);

    // Corner colours: only x2 and y2 are offset, before sorting.
    Draw_RectangleColour(0, 0, 10, 10, 1, 2, 3, 4, true);
    d = Take();
    ASSERT_EQ(d[0].v.size(), 5u);
    EXPECT_EQ(d[0].v[0].x, 0);
    EXPECT_FLOAT_EQ(d[0].v[2].x, 11.01f);
    EXPECT_FLOAT_EQ(d[0].v[2].y, 11.01f);
    Draw_RectangleColour(10, 10, 0, 0, 1, 2, 3, 4, true);
    d = Take();
    EXPECT_EQ(d[0].v[0].x, 1);
    EXPECT_FLOAT_EQ(d[0].v[2].x, 10.01f);
    EXPECT_EQ(d[0].v[0].colour & 0xFFFFFF, 1u);  // colour 1 on the sorted upper-left corner
    EXPECT_EQ(d[0].v[2].colour & 0xFFFFFF, 3u);
}

TEST_F(Primitive, RoundRectanglesEmitPrecisionPlusSixVertices)
{
    Draw_RoundRect(0, 0, 20, 10, 10, 10, false);
    std::vector<Drawn> d = Take();
    ASSERT_EQ(d.size(), 1u);
    // A fan of 30 drawn as 28 triangles.
    EXPECT_EQ(d[0].v.size(), 3u * 28);
    Draw_RoundRect(0, 0, 20, 10, 10, 10, true);
    d = Take();
    ASSERT_EQ(d[0].v.size(), 30u);
    // The outline starts on the first arc point, never at the centre, and closes there.
    EXPECT_EQ(d[0].v[0].x, d[0].v[1].x);
    EXPECT_EQ(d[0].v[29].x, d[0].v[1].x);
    EXPECT_EQ(d[0].v[29].y, d[0].v[1].y);
}

TEST_F(Primitive, ZeroLengthLinesAndArrowsDrawNothing)
{
    Draw_LineWidth(5, 5, 5, 5, 3);
    Draw_Arrow(5, 5, 5, 5, 3);
    EXPECT_TRUE(Take().empty());
    Draw_Arrow(0, 0, 10, 0, 4);
    const std::vector<Drawn> d = Take();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].v.size(), 2u);
    ASSERT_EQ(d[1].v.size(), 3u);
    EXPECT_FLOAT_EQ(d[1].v[1].x, 11);  // the tip, offset
    EXPECT_FLOAT_EQ(d[1].v[0].x, 7);
    EXPECT_FLOAT_EQ(d[1].v[0].y, 1 + 4.0f / 3);
}

TEST_F(Primitive, HealthBarsFollowTheAmountAndTheDirection)
{
    // 75 from the bottom: the lower three quarters, half-way between mid and max.
    Draw_Healthbar(0, 0, 100, 100, 75, 0x111111, 0x0000FF, 0x808080, 0xFF0000, 3, false, false);
    std::vector<Drawn> d = Take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].v[0].y, 25);
    EXPECT_EQ(d[0].v[0].colour & 0xFFFFFF, Colour_Merge(0x808080, 0xFF0000, 0.5f));
    EXPECT_EQ(d[0].v[0].colour >> 24, 255u);
    // At 0 only the background and the border.
    Draw_Healthbar(0, 0, 100, 10, 0, 0x111111, 0xFF, 0x80, 0xFF00, 0, true, true);
    d = Take();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].v[0].colour & 0xFFFFFF, 0x111111u);
    EXPECT_EQ(d[1].topology, GpuTopology::LineStrip);
    EXPECT_EQ(d[1].v[0].colour & 0xFFFFFF, 0u);
}

TEST_F(Primitive, ButtonsBevelLightOverDarkWhenUp)
{
    Draw_SetColour(0x00FF00);
    Draw_Button(0, 0, 10, 10, 1);
    std::vector<Drawn> d = Take();
    ASSERT_EQ(d.size(), 1u);  // three lists in one batch
    ASSERT_EQ(d[0].v.size(), 12u);
    EXPECT_EQ(d[0].v[0].colour & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(d[0].v[3].colour & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(d[0].v[6].colour & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(d[0].v[6].x, 2);
    EXPECT_EQ(d[0].v[8].x, 9);
    Draw_Button(0, 0, 10, 10, 0);
    d = Take();
    EXPECT_EQ(d[0].v[0].colour & 0xFFFFFF, 0x808080u);
}

TEST_F(Primitive, UserPrimitivesSubmitWholePrimitivesOnly)
{
    struct Case {
        int32_t kind, vertices;
        size_t submitted;
    } cases[] = {
        {PR_TRIANGLELIST, 4, 3}, {PR_TRIANGLELIST, 2, 0}, {PR_LINELIST, 5, 4},
        {PR_LINESTRIP, 1, 0},    {PR_POINTLIST, 3, 3},    {7, 6, 0},
    };
    for (const Case& c : cases) {
        Draw_PrimitiveBegin(c.kind, TextureRef{});
        for (int i = 0; i < c.vertices; ++i) Draw_Vertex(static_cast<float>(i), 0);
        EXPECT_EQ(Draw_PrimitiveEnd(), c.submitted > 0) << c.kind << "/" << c.vertices;
        EXPECT_EQ(Vertices(Take()), c.submitted) << c.kind << "/" << c.vertices;
    }
    // An incomplete triangle never shifts the triangles that follow in the batch.
    Draw_PrimitiveBegin(PR_TRIANGLELIST, TextureRef{});
    for (int i = 0; i < 4; ++i) Draw_Vertex(static_cast<float>(i), 0);
    Draw_PrimitiveEnd();
    Draw_Rectangle(100, 100, 110, 110, false);
    const std::vector<Drawn> d = Take();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].v.size(), 9u);
    EXPECT_EQ(d[0].v[3].x, 100);
}

TEST_F(Primitive, TheUserBufferKeepsAThousandAndOneVertices)
{
    Draw_PrimitiveBegin(PR_POINTLIST, TextureRef{});
    for (int i = 0; i < 1005; ++i) Draw_Vertex(static_cast<float>(i), 0);
    EXPECT_EQ(Draw_PrimitiveCount(), kUserPrimitiveSize);
    Draw_PrimitiveEnd();
    EXPECT_EQ(Vertices(Take()), 1001u);
}

TEST_F(Primitive, UserVertexColoursAndTextureCoordinates)
{
    Draw_SetAlpha(0.5f);
    Draw_PrimitiveBegin(PR_POINTLIST, TextureRef{});
    Draw_VertexColour(0, 0, 0xABCDEF, 1.0f);  // its own alpha, not the draw alpha
    Draw_VertexTexture(1, 1, 0.25f, 0.75f);   // no page entry: stored as given
    Draw_PrimitiveEnd();
    std::vector<Drawn> d = Take();
    ASSERT_EQ(d[0].v.size(), 2u);
    EXPECT_EQ(d[0].v[0].colour, 0xFFABCDEFu);
    EXPECT_EQ(d[0].v[1].colour >> 24, 127u);
    EXPECT_EQ(d[0].v[1].u, 0.25f);
    EXPECT_EQ(d[0].v[1].v, 0.75f);
}

}  // namespace

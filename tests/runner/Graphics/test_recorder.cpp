// Recordings of 3D primitives: strips and fans unrolled into lists, the
// growth of the vertex arrays, re-colouring only what took the draw colour,
// and a replay that draws each list once from its own buffer.
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Prim3D.h"
#include "Graphics/Graphics_Recorder.h"
#include "gpu_fixture.h"

namespace {

// Recordings are tested at two levels. The plain tests hand vertex arrays straight to a record and
// need no device, while the replay test routes the builder's primitives into a record and then
// draws it on the recording device. Numbered vertices carry their index as x, so reading the x
// values back shows the order in which strips and fans were unrolled. The default colour is even,
// which marks it as a draw colour that a later recolour may replace.
std::vector<VertexPNCT> Numbered(int n, uint32_t colour = 0x10)
{
    std::vector<VertexPNCT> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = VertexPNCT{static_cast<float>(i), 0, 0, 0, 0, 0, colour, 0, 0};
    return v;
}

std::vector<float> Xs(const CGraphicsRecord::List& list)
{
    std::vector<float> xs;
    for (int i = 0; i < list.count; ++i) xs.push_back(list.vertices[i].x);
    return xs;
}

TEST(GraphicsRecord, StripsAndFansBecomeListsKeepingTheWinding)
{
    CGraphicsRecord r;
    EXPECT_EQ(r.colour, -2);
    EXPECT_EQ(r.texture, -1);
    r.AddPrimitive(PR_TRIANGLESTRIP, 5, Numbered(5).data());
    // The second triangle is 3, 2, 1 rather than 1, 2, 3: every odd strip triangle is reversed so
    // that all of them face the same way.
    EXPECT_EQ(Xs(r.triangles), (std::vector<float>{0, 1, 2, 3, 2, 1, 2, 3, 4}));
    r.AddPrimitive(PR_TRIANGLEFAN, 4, Numbered(4).data());
    // A fan of four adds two triangles, 0 1 2 and 0 2 3, after the nine vertices already there;
    // index 13 is therefore the 2 of the second triangle.
    EXPECT_EQ(r.triangles.count, 15);
    EXPECT_EQ(Xs(r.triangles)[9], 0);
    EXPECT_EQ(Xs(r.triangles)[13], 2);
    r.AddPrimitive(PR_LINESTRIP, 3, Numbered(3).data());
    EXPECT_EQ(Xs(r.lines), (std::vector<float>{0, 1, 1, 2}));
    r.AddPrimitive(PR_POINTLIST, 2, Numbered(2).data());
    EXPECT_EQ(r.points.count, 2);
    // Too short to make anything.
    r.AddPrimitive(PR_TRIANGLESTRIP, 2, Numbered(2).data());
    r.AddPrimitive(PR_LINESTRIP, 1, Numbered(1).data());
    EXPECT_EQ(r.triangles.count, 15);
    EXPECT_EQ(r.lines.count, 4);
}

TEST(GraphicsRecord, ArraysStartAtTheirFirstAdditionAndDouble)
{
    CGraphicsRecord::List list;
    ASSERT_NE(CGraphicsRecord::Grow(list, 3), nullptr);
    EXPECT_EQ(list.capacity, 3);
    CGraphicsRecord::Grow(list, 10);  // 13 needs 3 -> 6 -> 12 -> 24
    EXPECT_EQ(list.capacity, 24);
    EXPECT_EQ(list.count, 13);
    CGraphicsRecord::Grow(list, -1);
    // A negative count trims the capacity from 24 to the 13 vertices in use.
    EXPECT_EQ(list.capacity, 13);
    EXPECT_EQ(CGraphicsRecord::Grow(list, 0), list.vertices);
    CGraphicsRecord owner;
    owner.points = list;  // freed with the record
}

TEST(GraphicsRecord, ANewDrawColourReplacesOnlyTheDrawColourVertices)
{
    CGraphicsRecord r;
    std::vector<VertexPNCT> v = Numbered(3, 0xFF000010);
    v[1].colour = 0xFF000021;  // an explicit colour: odd
    r.AddPrimitive(PR_TRIANGLELIST, 3, v.data());
    r.AddPrimitive(PR_POINTLIST, 1, v.data());
    // The record's colour has to match the vertices' draw colour, since SetColour compares against
    // it to find what to replace.
    r.colour = 0xFF000010;
    r.SetColour(0xFF123457);
    // The low bit of the new colour is cleared, so the recoloured vertices still count as
    // draw-coloured and can be replaced again.
    EXPECT_EQ(r.colour, 0xFF123456);
    EXPECT_EQ(r.triangles.vertices[0].colour, 0xFF123456u);
    EXPECT_EQ(r.triangles.vertices[1].colour, 0xFF000021u);
    EXPECT_EQ(r.points.vertices[0].colour, 0xFF123456u);
    // A recording made of explicit colours keeps them.
    CGraphicsRecord fixed;
    fixed.AddPrimitive(PR_POINTLIST, 1, &v[1]);
    // Even when the record's colour equals the vertex colour, the odd bit marks it as explicit and
    // SetColour leaves it alone.
    fixed.colour = 0xFF000021;
    fixed.SetColour(0xFF000000);
    EXPECT_EQ(fixed.points.vertices[0].colour, 0xFF000021u);
}

struct RecordReplay : RecordingGraphics {};

TEST_F(RecordReplay, EachListIsDrawnFromItsOwnBufferAndRebuiltAfterARecolour)
{
    CGraphicsRecord r;
    GraphicsRecord_SetTarget(&r);
    DrawState_Reset();
    GR_Prim_Begin(PR_TRIANGLESTRIP, TextureRef{});
    for (int i = 0; i < 4; ++i) GR_Prim_Vertex(static_cast<float>(i), 0, 0);
    GR_Prim_End();
    GR_Prim_Begin(PR_POINTLIST, TextureRef{});
    GR_Prim_Vertex(5, 5, 0);
    GR_Prim_End();
    GraphicsRecord_SetTarget(nullptr);
    // While a target is set, primitives go into the record and nothing reaches the device.
    EXPECT_TRUE(device.Draws().empty());
    ASSERT_EQ(r.triangles.count, 6);
    ASSERT_EQ(r.points.count, 1);

    r.Draw(10, 20, 0);
    ASSERT_EQ(device.Draws().size(), 2u);
    EXPECT_EQ(device.Draws()[0].topology, GpuTopology::TriangleList);
    EXPECT_EQ(device.Draws()[0].count, 6u);
    EXPECT_EQ(device.Draws()[1].topology, GpuTopology::PointList);
    const GpuBuffer first = device.Draws()[0].vertexBuffer;
    r.Draw(0, 0, 0);
    // Draws 0 and 1 belong to the first replay, so index 2 is the triangle list of the second.
    EXPECT_EQ(device.Draws()[2].vertexBuffer, first);  // built once
    r.colour = r.points.vertices[0].colour;
    r.SetColour(0xFF00FF00);
    // Recolouring drops the buffer, because it still holds the old colours; the next Draw builds
    // it again from the vertex array.
    EXPECT_EQ(r.points.buffer, GpuBuffer::None);
    r.Draw(0, 0, 0);
    // Three replays of two lists each; the empty line list adds no draw.
    EXPECT_EQ(device.Draws().size(), 6u);
    r.ReleaseBuffers();
}

}  // namespace

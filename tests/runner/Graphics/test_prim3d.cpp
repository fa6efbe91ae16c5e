// The 3D primitive builder and its shapes, captured at the sink: restarts
// of a full strip, list and fan, colour bits, page-entry coordinates, the
// step limits of the round shapes, a degenerate floor, a second end, and
// script numbers that are not textures.
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Prim3D.h"
#include "Graphics/Graphics_TextureTable.h"
#include "gpu_fixture.h"

namespace {

// Each 3D test feeds the primitive builder or a shape function, and the fixture's sink stores
// every batch as one Sent, so batch boundaries and vertex data can be checked without reading GPU
// buffers. The list is global because the sink lambda captures nothing, so it is cleared before
// each test and again between steps within a test. One case takes the sink away halfway to let the
// vertices go on to the real vertex builder.
struct Sent {
    int32_t kind, count;
    std::vector<VertexPNCT> v;
};
std::vector<Sent> g_sent;

struct Prim3D : RecordingGraphics {
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        g_sent.clear();
        GR_Prim_SetSink([](int32_t kind, int32_t count, const VertexPNCT* v) {
            // The vertices are copied because the builder refills its buffer after a restart,
            // which would change batches already recorded.
            g_sent.push_back(Sent{kind, count, std::vector<VertexPNCT>(v, v + count)});
        });
        DrawState_Reset();
    }
    void TearDown() override
    {
        // The sink is global state that outlives the fixture; left in place, it would keep taking
        // the batches of later tests.
        GR_Prim_SetSink(nullptr);
        RecordingGraphics::TearDown();
    }
};

TEST_F(Prim3D, AFullStripGoesOnWithItsLastVerticesKeepingTheWinding)
{
    GR_Prim_Begin(PR_TRIANGLESTRIP, TextureRef{});
    for (int i = 0; i <= 1000; ++i) GR_Prim_Vertex(static_cast<float>(i), 0, 0);
    GR_Prim_End();
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].count, 1000);
    // The second batch is seeded with the last two vertices, 998 and 999, before 1000 arrives, so
    // no triangle is lost at the seam.
    ASSERT_EQ(g_sent[1].count, 3);
    EXPECT_EQ(g_sent[1].v[0].x, 998);
    EXPECT_EQ(g_sent[1].v[1].x, 999);
    EXPECT_EQ(g_sent[1].v[2].x, 1000);
}

TEST_F(Prim3D, ListsHoldNineHundredAndNinetyNineAndFansKeepTheirCentre)
{
    GR_Prim_Begin(PR_TRIANGLELIST, TextureRef{});
    for (int i = 0; i < 1000; ++i) GR_Prim_Vertex(static_cast<float>(i), 0, 0);
    ASSERT_EQ(g_sent.size(), 1u);
    // 999 is a multiple of three, so no triangle is split between two batches.
    EXPECT_EQ(g_sent[0].count, 999);
    EXPECT_EQ(GR_Prim_Count(), 1);
    g_sent.clear();
    GR_Prim_Begin(PR_TRIANGLEFAN, TextureRef{});
    for (int i = 0; i < 1001; ++i) GR_Prim_Vertex(static_cast<float>(i), 0, 0);
    ASSERT_EQ(g_sent.size(), 1u);
    // The centre, the last rim vertex 999 and the new vertex 1000 make up the restarted fan.
    EXPECT_EQ(GR_Prim_Count(), 3);
    EXPECT_EQ(GR_Prim_Vertices()[0].x, 0);
    EXPECT_EQ(GR_Prim_Vertices()[1].x, 999);
    // An end twice sends the same vertices twice; a kind of 0 sends nothing.
    GR_Prim_End();
    GR_Prim_End();
    EXPECT_EQ(g_sent.size(), 3u);
    GR_Prim_Begin(0, TextureRef{});
    GR_Prim_Vertex(1, 2, 3);
    GR_Prim_End();
    EXPECT_EQ(g_sent.size(), 3u);
}

TEST_F(Prim3D, ColoursCarryWhetherTheyWereGivenAndPageEntriesMapCoordinates)
{
    Draw_SetColour(0x123457);
    Draw_SetAlpha(1);
    const int32_t page = GR_Texture_AddSurface(256, 128, true, 0);
    TPAG_ENTRY entry{64, 32, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<uint16_t>(page)};
    GR_Prim_Begin(PR_TRIANGLELIST, TextureRef{&entry, -1});
    GR_Prim_Vertex(0, 0, 0);
    GR_Prim_VertexColour(0, 0, 0, 0x00FF00, 0.5f);
    GR_Prim_VertexTexture(0, 0, 0, 1, 1);
    GR_Prim_End();
    ASSERT_EQ(g_sent.size(), 1u);
    // The low bit tells the two sources apart: the draw colour 0x123457 has it cleared, while the
    // explicit 0x00FF00 below has it set and carries its own alpha, 0.5 becoming 0x7F.
    EXPECT_EQ(g_sent[0].v[0].colour, 0xFF123456u);
    EXPECT_EQ(g_sent[0].v[1].colour, 0x7F00FF01u);
    // Coordinate 1 is the far edge of the 16-pixel entry at (64, 32), divided by the 256 by 128
    // page size: 0.3125 and 0.375.
    EXPECT_FLOAT_EQ(g_sent[0].v[2].u, (16 + 64) / 256.0f);
    EXPECT_FLOAT_EQ(g_sent[0].v[2].v, (16 + 32) / 128.0f);
    // A number that names no texture is no texture, and is never an entry.
    g_sent.clear();
    GR_Prim_SetSink(nullptr);
    GR_Prim_Begin(PR_TRIANGLELIST, TextureRef{nullptr, 123456});
    GR_Prim_VertexTexture(0, 0, 0, 0.5f, 0.5f);
    GR_Prim_VertexTexture(1, 0, 0, 0.5f, 0.5f);
    GR_Prim_VertexTexture(1, 1, 0, 0.5f, 0.5f);
    GR_Prim_End();
    EXPECT_EQ(VertexBuilder_OpenTexture(), nullptr);
    EXPECT_FLOAT_EQ(GR_Prim_Vertices()[0].u, 0.5f);
    VertexBuilder_Flush();
    GR_Texture_ClearTable();
}

TEST_F(Prim3D, ShapesStepLimitsAndADegenerateFloor)
{
    GR_3D_DrawBlock(0, 0, 0, 1, 1, 1, TextureRef{}, 1, 1);
    ASSERT_EQ(g_sent.size(), 1u);
    // Six faces of two triangles each, three vertices per triangle.
    EXPECT_EQ(g_sent[0].count, 36);
    g_sent.clear();
    GR_3D_DrawCylinder(0, 0, 0, 2, 2, 2, TextureRef{}, 1, 1, true, 2);
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[0].count, 1 + 4);  // three steps: the centre and four rim points
    // The side strip has two vertices at each of the four rim points; the third batch is the other
    // cap.
    EXPECT_EQ(g_sent[1].count, 8);
    g_sent.clear();
    GR_3D_DrawCone(0, 0, 0, 2, 2, 2, TextureRef{}, 1, 1, false, 500);
    ASSERT_EQ(g_sent.size(), 1u);
    // 500 steps are cut to 128, and the rim point that closes the strip makes 129 pairs; with no
    // cap there is one batch.
    EXPECT_EQ(g_sent[0].count, 2 * 129);
    g_sent.clear();
    GR_3D_DrawEllipsoid(0, 0, 0, 2, 2, 2, TextureRef{}, 1, 1, 8);
    EXPECT_EQ(g_sent.size(), 4u);
    g_sent.clear();
    GPUState_SetTexRepeatAll(false);
    GR_3D_DrawFloor(5, 0, 7, 5, 10, 7, TextureRef{}, 1, 1);
    // Both x values and both z values are equal, so the floor has no area; the repeat setting must
    // still come out unchanged.
    EXPECT_TRUE(g_sent.empty());
    EXPECT_FALSE(GPUState_GetTexRepeat());
    GR_3D_DrawWall(0, 0, 0, 3, 4, 1, TextureRef{}, 1, 1);
    ASSERT_EQ(g_sent.size(), 1u);
    // The wall runs along (3, 4) with length 5, so its unit normal is (4/5, -3/5).
    EXPECT_FLOAT_EQ(g_sent[0].v[0].nx, 0.8f);
    EXPECT_FLOAT_EQ(g_sent[0].v[0].ny, -0.6f);
    EXPECT_FALSE(GPUState_GetTexRepeat());
}

}  // namespace

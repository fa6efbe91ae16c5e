// The texture table and the textured-quad family on the recording device:
// ids and their reuse, colour packing, the vertices each routine writes
// (corners, texture coordinates, colours, corner ids) and tiling.
#include <cmath>
#include <cstring>
#include <vector>

#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Viewport.h"
#include "gpu_fixture.h"

namespace {

// Checks the textured-quad routines by drawing through them and reading back the vertices that
// reached the recording device. A test adds white textures to the table, which SetUp has emptied,
// wraps one in a page entry where needed, calls a draw routine and compares what Drawn returns.
// Drawn closes the open batch first and clears the log last, so a test can draw and check several
// times in a row. The table, the quad services, the matrix and the draw state are shared by the
// whole program, which is why SetUp resets them before a test.
struct TexturedQuad : RecordingGraphics {
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        GR_Texture_ClearTable();
        GR_InstallTextureServices();
        GR_Matrix_Reset();
        DrawState_Reset();
    }
    void TearDown() override
    {
        // Textures go and the services are emptied before the base TearDown, so this cleanup still
        // has the device fixture around it.
        GR_Texture_FreeAll();
        GR_SetQuadServices(QuadServices{});
        RecordingGraphics::TearDown();
    }
    // A width x height texture of opaque white.
    int32_t Add(int32_t width, int32_t height)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(width * height), 0xFFFFFFFFu);
        // The last argument is a size in bytes, four for a pixel.
        return GR_Texture_AddFromPixels(width, height, pixels.data(), pixels.size() * 4);
    }
    // Every vertex drawn since the log was cleared, fans as their triangles.
    std::vector<VertexPCT> Drawn()
    {
        // Vertices still in the open batch are not in Draws yet, so without the flush the last
        // quads would be missed.
        VertexBuilder_Flush();
        std::vector<VertexPCT> out;
        for (const auto& d : device.Draws()) {
            const std::vector<uint8_t>* bytes = device.BufferBytes(d.vertexBuffer);
            for (uint32_t i = 0; i < d.count; ++i) {
                VertexPCT v;
                // The offset is in bytes and the step is fixed to VertexPCT, so this helper can
                // only read draws of that format. Copying avoids any demand on the alignment of
                // the byte vector.
                memcpy(&v, bytes->data() + d.offset + i * sizeof(VertexPCT), sizeof v);
                out.push_back(v);
            }
        }
        device.ClearLog();
        return out;
    }
};

TEST_F(TexturedQuad, IdsAreReusedAndOnlyValidIdsAreTextures)
{
    int32_t ids[5];
    for (int32_t& id : ids) id = Add(4, 4);
    // Ids count up from 0 in an empty table, so five textures get 0 to 4.
    EXPECT_EQ(ids[3], 3);
    GR_Texture_Free(3);
    EXPECT_FALSE(GR_Texture_Exists(3));
    EXPECT_EQ(Add(4, 4), 3);
    // The freed id 3 was handed out first; with no gap left the table grows to 5.
    EXPECT_EQ(Add(4, 4), 5);
    // With 0 to 5 in use, 6 is the first id past the end; the others test a negative id and ones
    // far too large to index with.
    for (int32_t bogus : {-1, 6, 1 << 20, 0x7fffffff}) {
        EXPECT_FALSE(GR_Texture_Exists(bogus)) << bogus;
        EXPECT_FALSE(GR_Texture_Draw(bogus, 0, 0)) << bogus;
        // A bad id gives a width of 1, not 0.
        EXPECT_EQ(GR_Texture_GetWidth(bogus), 1.0f) << bogus;
    }
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(TexturedQuad, TheImageCoversPartOfAPaddedTexture)
{
    const int32_t id = Add(100, 3);
    // Sizes are fractions of the padded texture: 100 of 128 is 0.78125 and 3 of 4 is 0.75.
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id), 0.78125f);
    EXPECT_FLOAT_EQ(GR_Texture_GetHeight(id), 0.75f);
}

TEST_F(TexturedQuad, ColourAndAlphaPackIntoOneWord)
{
    // Alpha is clamped to 0 to 1, NaN counts as 0, and it replaces the top byte of the colour
    // (0x12 is dropped). Half alpha is 127.5 of 255, which one routine cuts to 0x7F and the other
    // rounds to 0x80.
    struct Case {
        uint32_t colour;
        float alpha;
        uint32_t packed, rounded;
    } cases[] = {
        {0x0000FF, 1.5f, 0xFF0000FF, 0xFF0000FF},
        {0x0000FF, -0.2f, 0x000000FF, 0x000000FF},
        {0x12345678, 0.5f, 0x7F345678, 0x80345678},
        {0xFFFFFF, std::nanf(""), 0x00FFFFFF, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GR_PackColourAlpha(c.colour, c.alpha), c.packed) << c.alpha;
        EXPECT_EQ(GR_PackColourAlphaRounded(c.colour, c.alpha), c.rounded) << c.alpha;
    }
}

TEST_F(TexturedQuad, APageEntryIsPlacedByOriginScaleAndItsTrim)
{
    const int32_t page = Add(64, 64);
    // The kept 10 x 20 pixels lie at (8, 16) on the page and belong at (2, 4) in the 16 x 32
    // image. On a 64-pixel page u runs from 8/64 = 0.125 to 18/64 = 0.28125, and v from 16/64 =
    // 0.25 to 36/64 = 0.5625.
    TPAG_ENTRY e{8, 16, 10, 20, 2, 4, 10, 20, 16, 32, static_cast<uint16_t>(page)};
    GR_SetDepth(7);
    ASSERT_TRUE(GR_TPage_DrawExt(&e, 4, 8, 100, 50, 2, 1, 0, 0x00FF00, 0.5f));
    const std::vector<VertexPCT> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // (target - origin) x scale from the pivot: x 100 + (2 - 4) * 2, y 50 + (4 - 8).
    const float expect[6][4] = {{96, 46, 0.125f, 0.25f},    {116, 46, 0.28125f, 0.25f}, {116, 66, 0.28125f, 0.5625f},
                                {116, 66, 0.28125f, 0.5625f}, {96, 66, 0.125f, 0.5625f},  {96, 46, 0.125f, 0.25f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expect[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, expect[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expect[i][3]) << i;
        // Half alpha is cut, not rounded, here: 0x7F.
        EXPECT_EQ(v[i].colour, 0x7F00FF00u) << i;
        EXPECT_EQ(v[i].z, 7.0f) << i;
    }
}

TEST_F(TexturedQuad, SmallAnglesDrawUnrotatedOnlyBelowEachRoutinesThreshold)
{
    const int32_t id = Add(16, 16);
    // The angle is in radians. This routine takes 0.0005 as no rotation, so the right edge is
    // exactly 10 + 16 = 26.
    ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 10, 10, 1, 1, 0.0005f, 0xFFFFFF, 1));
    std::vector<VertexPCT> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x, 26.0f);
    EXPECT_EQ(v[1].y, 10.0f);
    ASSERT_TRUE(GR_Texture_DrawGeneral(id, 0, 0, 16, 16, 10, 10, 1, 1, 0.0005f, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                       0xFFFFFF, 1));
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // At 0.0005 the corner 16 pixels out rises by only about 0.008, so the test asks for a
    // difference rather than a value.
    EXPECT_NE(v[1].y, 10.0f);  // rotated: the top-right corner moved up
    // A quarter turn takes the top-right corner straight up.
    ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 10, 10, 1, 1, 3.14159265f / 2, 0xFFFFFF, 1));
    v = Drawn();
    EXPECT_NEAR(v[1].x, 10.0f, 1e-4);
    // The corner at (16, 0) from the pivot turns to (0, -16), and 10 - 16 is -6. The tolerance
    // covers the inexact float angle.
    EXPECT_NEAR(v[1].y, -6.0f, 1e-4);
}

TEST_F(TexturedQuad, CornerIdsFollowTheCornersOfEachOrder)
{
    const int32_t page = Add(32, 32);
    TPAG_ENTRY e{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, static_cast<uint16_t>(page)};
    Draw_SetCornerIds(true);
    // White has both low bits set, so the zeros expected below show that the id replaces those
    // bits instead of being added to them. This routine also splits the quad along the other
    // diagonal than GR_TPage_DrawExt does above.
    ASSERT_TRUE(GR_TPage_DrawPart(&e, 0, 0, 32, 32, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    const std::vector<VertexPCT> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // TL, TR, BL, TR, BR, BL as (red low bit, blue low bit).
    const uint32_t ids[6] = {0x000000, 0x000001, 0x010001, 0x000001, 0x010000, 0x010001};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour & 0x010001u, ids[i]) << i;
    Draw_SetCornerIds(false);
}

TEST_F(TexturedQuad, APartInTheTrimmedMarginDrawsTheRemainderShifted)
{
    const int32_t page = Add(64, 64);
    // 20 x 20 kept of a 32 x 32 image, starting at (6, 6).
    TPAG_ENTRY e{0, 0, 20, 20, 6, 6, 20, 20, 32, 32, static_cast<uint16_t>(page)};
    ASSERT_TRUE(GR_TPage_DrawPart(&e, 2, 2, 10, 10, 100, 100, 1, 1, 0, 0xFFFFFF, 1));
    const std::vector<VertexPCT> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // The part starts at 2 and the kept pixels at 6, so 4 pixels are cut and the left edge moves
    // from 100 to 104. The right edge stays at 110.
    EXPECT_EQ(v[0].x, 104.0f);  // moved by the 4 pixels cut
    EXPECT_EQ(v[0].y, 104.0f);
    EXPECT_EQ(v[4].x, 110.0f);  // 6 pixels left of the part
    EXPECT_EQ(v[0].u, 0.0f);
    // A part wholly in the margin draws nothing and is no failure.
    EXPECT_TRUE(GR_TPage_DrawPart(&e, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(TexturedQuad, TiledTextureColumnsStartBeforeTheRegion)
{
    const int32_t id = Add(32, 32);
    // The region is 100 wide and the texture 32, so the column at 40 is repeated left to -24,
    // which still covers pixels 0 to 7, and right to 72, which reaches 104.
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 40, 0, 1, 1, true, false, 0, 0, 100, 20, 0xFFFFFF, 1));
    const std::vector<VertexPCT> v = Drawn();
    ASSERT_EQ(v.size(), 4u * 6u);  // four fans of two triangles each
    std::vector<float> columns;
    // Six vertices make one tile and the first is its top-left corner.
    for (size_t i = 0; i < v.size(); i += 6) columns.push_back(v[i].x);
    EXPECT_EQ(columns, (std::vector<float>{-24, 8, 40, 72}));
    // Far outside on an untiled axis: nothing, at no cost.
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, -1e9f, 0, 1, 1, false, false, 0, 0, 100, 20, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());
    // With tiling on, the same distant position still gives a full row: 1e9 is a multiple of 32,
    // so the grid lines up with 0 and four columns cover the 100 pixels.
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, -1e9f, 0, 1, 1, true, false, 0, 0, 100, 20, 0xFFFFFF, 1));
    EXPECT_EQ(Drawn().size(), 4u * 6u);
}

TEST_F(TexturedQuad, TiledPagesRefuseBadScalesAndSplitWideRows)
{
    const int32_t page = Add(4, 4);
    TPAG_ENTRY e{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<uint16_t>(page)};
    EXPECT_FALSE(GR_TPage_DrawTiled(&e, 0, 0, 0, 0, -1, 1, true, true, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());
    // One-pixel columns, more than one batch holds: drawn in runs.
    const int32_t perBatch = kMaxBatch / 6;
    GR_SetViewBounds(0, 0, static_cast<float>(perBatch + 268), 1, 0);
    // The cull bounds are derived from the view, so they are invalidated after it changes. The
    // expected count below is taken from the bounds read back, not from the view size.
    GR_InvalidateCullBounds();
    ASSERT_TRUE(GR_TPage_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, false, 0xFFFFFF, 1));
    const std::vector<VertexPCT> v = Drawn();
    const IntBounds b = GR_GetCullBounds();
    // One column for a pixel of width plus two spare: bounds from 0 to 300 would give 302.
    const size_t columns = static_cast<size_t>(std::trunc((b.right - b.left + 1 - 1) / 1.0 + 2));
    // Guards the test itself: with fewer columns everything would fit one batch and no split would
    // be tried.
    EXPECT_GT(columns, static_cast<size_t>(perBatch));
    EXPECT_EQ(v.size(), columns * 6);
}

TEST_F(TexturedQuad, AnEntryOnAPageThatIsNoTextureIsRefused)
{
    // The entry is well formed except for its page, 999, which no texture in the emptied table
    // has.
    TPAG_ENTRY e{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 999};
    EXPECT_FALSE(GR_TPage_Draw(&e, 0, 0));
    EXPECT_FALSE(GR_TPage_DrawExt(&e, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());
}

}  // namespace

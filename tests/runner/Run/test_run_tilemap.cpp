// Tile positions from cell words and tile vertices with the turn bits: an
// empty cell, a tile id of 0, entries past the id table, frames of single
// tiles, and mirror, flip and rotate on the texture corners.
#include <gtest/gtest.h>

#include <cstring>

#include "Background/Background_Main.h"
#include "Run/Run_Tilemap.h"

namespace {

constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;

struct Tiles : ::testing::Test {
    uint32_t ids[6] = {0, 0, 5, 6, 7, 8};  // 3 tiles x 2 frames; tile 0 has id 0
    TileSet set;
    void SetUp() override
    {
        set.columns = 4;
        set.framesPerTile = 2;
        set.tileCount = 3;
        set.tileIds = reinterpret_cast<const uint8_t*>(ids);
    }
};

TEST_F(Tiles, CellWordsNameImagePositionsWithinTheTable)
{
    int64_t c = -1, r = -1;
    EXPECT_FALSE(Tilemap_TilePosition(set, 0, 0, false, &c, &r));            // empty cell
    EXPECT_TRUE(Tilemap_TilePosition(set, 1 | kFlip, 0, false, &c, &r));     // entry 2: id 5
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(Tilemap_TilePosition(set, 2, 1, false, &c, &r));             // entry 5: id 8
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 2);
    EXPECT_FALSE(Tilemap_TilePosition(set, 3, 0, false, &c, &r));            // past the table
    EXPECT_FALSE(Tilemap_TilePosition(set, 0x7FFFF, 1000000, false, &c, &r));
    EXPECT_FALSE(Tilemap_TilePosition(set, 2, -7, false, &c, &r));
    EXPECT_TRUE(Tilemap_TilePosition(set, 1, 3, true, &c, &r));              // single tile: frame 3 % 2
    EXPECT_EQ(c, 2);
    ids[2] = 0;
    EXPECT_FALSE(Tilemap_TilePosition(set, 1, 0, false, &c, &r));            // id 0 draws nothing
}

TEST_F(Tiles, TurnBitsTurnTheTextureCorners)
{
    TileDrawInfo info;
    info.sizeU = info.sizeV = 0.25f;
    info.strideU = info.strideV = 0.25f;
    VertexPCT v[6];
    // Vertices: top-left, top-right, bottom-left, bottom-left, top-right, bottom-right.
    auto corners = [&](uint32_t word, float out[4][2]) {
        Tilemap_TileVertices(v, info, 1, 2, 10, 20, 16, 16, 5, word);
        const int at[4] = {0, 1, 5, 2};  // TL, TR, BR, BL
        for (int k = 0; k < 4; ++k) out[k][0] = v[at[k]].u, out[k][1] = v[at[k]].v;
    };
    float plain[4][2], turned[4][2];
    corners(0, plain);
    EXPECT_FLOAT_EQ(plain[0][0], 0.25f);
    EXPECT_FLOAT_EQ(plain[0][1], 0.5f);
    EXPECT_FLOAT_EQ(plain[2][0], 0.5f);
    EXPECT_FLOAT_EQ(plain[2][1], 0.75f);
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[5].x, 26);
    EXPECT_EQ(v[5].y, 36);
    EXPECT_EQ(v[0].z, 5);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // Mirrored and flipped: each corner takes the opposite one.
    corners(kMirror | kFlip, turned);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(turned[k][0], plain[(k + 2) % 4][0]) << k;
        EXPECT_FLOAT_EQ(turned[k][1], plain[(k + 2) % 4][1]) << k;
    }
    // Rotated a quarter clockwise: top-left shows what bottom-left showed.
    corners(kRotate, turned);
    const int from[4] = {3, 0, 1, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(turned[k][0], plain[from[k]][0]) << k;
        EXPECT_FLOAT_EQ(turned[k][1], plain[from[k]][1]) << k;
    }
}

}  // namespace

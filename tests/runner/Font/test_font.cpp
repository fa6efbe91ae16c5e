#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Font/Font_File.h"
#include "Font/Font_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "runner/IO/file_area.h"
#include "runner/Sprite/sprite_fixtures.h"

namespace {

std::vector<uint16_t> Text(const std::string& s)
{
    std::vector<uint16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// A font of the debug form: glyphs for 'A' to 'C' on a 256 x 128 texture,
// each 4 pixels wide apart from 'B' (6 wide).
struct DebugFont : ::testing::Test {
    RecordingQuads quads;
    CFontZR font;
    void SetUp() override
    {
        const uint16_t rects[] = {0, 0, 4, 8, 4, 0, 6, 8, 10, 0, 4, 8};
        const int32_t texture = quads.Add(256, 128, false);
        font.InitDebug(rects, 'A', 'C', texture);
        quads.calls.clear();
    }
};

TEST_F(DebugFont, GlyphsAndTheReplacementGlyph)
{
    EXPECT_EQ(font.GlyphCount(), 3);
    EXPECT_EQ(font.LineHeight(), 8);
    EXPECT_EQ(font.TextWidth(Text("ABCA").data()), 18);
    EXPECT_EQ(font.FindGlyph('Z'), nullptr);  // no U+25AF either
    EXPECT_EQ(font.TextWidth(Text("AZ").data()), 4);
}

TEST_F(DebugFont, QuadCornersAndTextureRectangle)
{
    font.DrawText(10, 20, Text("AB").data(), 0x0000FF, 0.5f);
    ASSERT_EQ(quads.calls.size(), 2u);
    const QuadCall& b = quads.calls[1];
    // The pen moved by 'A''s 4; the debug font widens quads by half a pixel.
    EXPECT_EQ(b.corners[0], 14 - 0.5f);
    EXPECT_EQ(b.corners[1], 20 - 0.5f);
    EXPECT_EQ(b.corners[4], 14 + 6 + 0.5f);
    EXPECT_EQ(b.corners[5], 20 + 8 + 0.5f);
    EXPECT_FLOAT_EQ(b.uv[0], (4 - 0.5f) / 256.0f);
    EXPECT_FLOAT_EQ(b.uv[3], (8 + 0.5f) / 128.0f);
    EXPECT_EQ(b.colours[0], 0x7F0000FFu);  // alpha 0.5 x 255 truncated
}

TEST_F(DebugFont, ColoursSpreadAcrossTheLine)
{
    font.DrawTextColour(0, 0, Text("AB").data(), 0x000000, 0x0000FF, 0x0000FF, 0x000000, 1);
    ASSERT_EQ(quads.calls.size(), 2u);
    // The first glyph's left edge takes colour 1, the last one's right edge colour 2.
    EXPECT_EQ(quads.calls[0].colours[0] & 0xFF, 0u);
    EXPECT_EQ(quads.calls[1].colours[1] & 0xFF, 0xFFu);
    EXPECT_EQ(quads.calls[0].colours[1] & 0xFF, static_cast<uint32_t>(255.0f * 4 / 10));
    // A line without width takes colours 1 and 4 instead of dividing by 0.
    const uint16_t rects[] = {0, 0, 0, 8};
    CFontZR narrow;
    narrow.InitDebug(rects, 'A', 'A', 0);
    quads.calls.clear();
    narrow.DrawTextColour(0, 0, Text("A").data(), 0x10, 0x20, 0x30, 0x40, 1);
    ASSERT_EQ(quads.calls.size(), 1u);
    EXPECT_EQ(quads.calls[0].colours[1] & 0xFF, 0x10u);
    EXPECT_EQ(quads.calls[0].colours[2] & 0xFF, 0x40u);
}

TEST_F(DebugFont, ATinyAngleDrawsUnrotated)
{
    font.DrawTextTransformed(5, 5, Text("AC").data(), 2, 1, 0.0005f, 0xFFFFFF, 1);
    const std::vector<QuadCall> tilted = quads.calls;
    quads.calls.clear();
    font.DrawTextTransformed(5, 5, Text("AC").data(), 2, 1, 0, 0xFFFFFF, 1);
    ASSERT_EQ(tilted.size(), quads.calls.size());
    for (size_t i = 0; i < tilted.size(); ++i)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(tilted[i].corners[k], quads.calls[i].corners[k]);
    // 90 degrees: the line runs up the screen.
    quads.calls.clear();
    font.DrawTextTransformed(0, 0, Text("AC").data(), 1, 1, 90, 0xFFFFFF, 1);
    ASSERT_EQ(quads.calls.size(), 2u);
    EXPECT_NEAR(quads.calls[1].corners[1], -4 - 0.5f, 1e-4f);  // 'C' starts 4 pixels up
}

TEST_F(DebugFont, CornerIdsMarkTheCorners)
{
    quads.cornerIds = true;
    font.DrawText(0, 0, Text("A").data(), 0xFFFFFF, 1);
    ASSERT_EQ(quads.calls.size(), 1u);
    const uint32_t* c = quads.calls[0].colours;
    EXPECT_EQ(c[0] & 0x010001u, 0u);
    EXPECT_EQ(c[1] & 0x010001u, 0x000001u);
    EXPECT_EQ(c[2] & 0x010001u, 0x010000u);
    EXPECT_EQ(c[3] & 0x010001u, 0x010001u);
}

// ---- sprite fonts ----------------------------------------------------------------------------

struct SpriteFont : ::testing::Test {
    RecordingQuads quads;
    int32_t sprite = -1;
    void SetUp() override
    {
        Sprite_Clear();
        Font_Clear();
        sprite = Sprite_CreateEmpty();
        CSprite* s = Sprite_Get(sprite);
        // Frames 8 wide: the first two occupy columns 2 to 4, the third 0 to 7.
        TBitmap* narrow = BitmapOf({"..XXX...", "..XXX..."});
        TBitmap* wide = BitmapOf({"XXXXXXXX", "XXXXXXXX"});
        s->CreateFromBitmap(narrow, true, true, false, false, 0, 0, true);
        s->AddFrameFromBitmap(narrow, true, false, true);
        s->AddFrameFromBitmap(wide, true, false, true);
        Mem_Delete(narrow);
        Mem_Delete(wide);
    }
    void TearDown() override
    {
        Font_Clear();
        Sprite_FreeAll();
    }
};

TEST_F(SpriteFont, ProportionalBoundsAndTheAddedSpace)
{
    const int32_t f = Font_AddSpriteExt(sprite, "bac", true, 1);
    CFontZR* font = Font_Get(f);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(Font_GetName(f), "__newfont0");
    EXPECT_EQ(font->GlyphCount(), 4);  // three frames and a space
    EXPECT_EQ(font->GetFirst(), ' ');
    EXPECT_EQ(font->GetLast(), 'c');
    const GlyphRecord* b = font->FindGlyph('b');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 0);  // frame 0
    EXPECT_EQ(b->shift, 1 + 3);
    EXPECT_EQ(b->offset, -2);
    EXPECT_EQ(font->FindGlyph('c')->shift, 1 + 8);
    EXPECT_EQ(font->FindGlyph(' ')->shift, 9);  // the widest glyph's
    // A map longer than the frames uses as many characters as there are frames.
    const int32_t g = Font_AddSpriteExt(sprite, "wxyz", false, 0);
    EXPECT_EQ(Font_Get(g)->FindGlyph('z'), nullptr);
    EXPECT_EQ(Font_Get(g)->FindGlyph('x')->shift, 8);
    // Drawing: spaces draw nothing, other glyphs their frame.
    quads.calls.clear();
    font->DrawText(10, 0, Text("b c").data(), 0xFFFFFF, 1);
    ASSERT_EQ(quads.calls.size(), 2u);
    EXPECT_EQ(quads.calls[0].x, 10 - 2);
    EXPECT_EQ(quads.calls[1].x, 10 + 4 + 9);
}

TEST_F(SpriteFont, TablePositionsFromFirst)
{
    // Positions from the character table: 65 on maps to 'A', 'B', 'C'.
    const int32_t f = Font_AddSprite(sprite, 65, false, 0);
    EXPECT_NE(Font_Get(f)->FindGlyph('C'), nullptr);
    // Positions past 255 read '?'.
    const int32_t g = Font_AddSprite(sprite, 254, false, 0);
    EXPECT_NE(Font_Get(g)->FindGlyph('?'), nullptr);
    EXPECT_EQ(Font_Get(g)->GlyphCount(), 4);  // three '?' and the added space
    EXPECT_TRUE(Font_ReplaceSprite(f, sprite, 97, false, 0));
    EXPECT_NE(Font_Get(f)->FindGlyph('a'), nullptr);
    EXPECT_FALSE(Font_ReplaceSprite(40, sprite, 97, false, 0));
}

// ---- the glyph cache ---------------------------------------------------------------------------

int32_t g_frame = 0;

struct GlyphCache : FileArea {
    RecordingQuads quads;
    void SetUp() override
    {
        FileArea::SetUp();
        Font_Clear();
        Font_SetFrameSource([] { return g_frame; });
        g_frame = 1;
    }
    void TearDown() override
    {
        Font_Shutdown();
        Font_SetFrameSource(nullptr);
        FileArea::TearDown();
    }
};

TEST_F(GlyphCache, EvictsTheLeastRecentlyUsedAndFlushesWithinAFrame)
{
    const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(kFace)) GTEST_SKIP() << "no " << kFace;
    std::filesystem::copy_file(kFace, game + "/sans.ttf");
    // Cells of a 240-point face: only a handful fit on the cache texture.
    const int32_t f = Font_Add("sans.ttf", 240, false, false, 32, 127);
    CFontZR* font = Font_Get(f);
    const GlyphCacheInfo cache = FontFile_CacheInfo(font->File());
    ASSERT_GT(cache.slotCount, 0);
    ASSERT_LT(cache.slotCount, 40);
    EXPECT_GE(cache.cellHeight, 240);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    // Frame 1: as many glyphs as cells, no cell reused.
    for (int32_t i = 0; i < cache.slotCount; ++i) ASSERT_NE(font->FindGlyph(letters[i]), nullptr);
    EXPECT_EQ(quads.flushes, 0);
    const GlyphRecord* first = font->FindGlyph(letters[0]);  // now the most recent
    // One more in the same frame evicts the oldest cell that frame used.
    font->FindGlyph(letters[cache.slotCount]);
    EXPECT_EQ(quads.flushes, 1);
    EXPECT_NE(first->x, kGlyphNotCached);
    // Next frame: evicting cells stamped last frame needs no flush.
    g_frame = 2;
    const int32_t before = quads.flushes;
    font->FindGlyph(letters[cache.slotCount + 1]);
    EXPECT_EQ(quads.flushes, before);
    // Every insert sent its cell on.
    EXPECT_GE(quads.textures.at(static_cast<size_t>(cache.texture)).updates, cache.slotCount + 2);
    // A drawn glyph's pixels landed white with coverage in the alpha.
    const std::vector<uint32_t>& cpu = quads.textures.at(static_cast<size_t>(cache.texture)).cpu;
    bool covered = false;
    for (uint32_t pixel : cpu) covered = covered || ((pixel >> 24) == 0xFF && (pixel & 0xFFFFFF) == 0xFFFFFF);
    EXPECT_TRUE(covered);
}

}  // namespace

// Splitting, wrapping and measuring text with a fixed-advance font (the
// built-in font over a glyph table of 10 x 12 cells): "#", CR and LF
// breaks, word wrap, a word wider than the width, a width narrower than
// the first character, heights and an invalid font index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Font/Font_Main.h"
#include "Font/Font_Text.h"

namespace {

struct FontText : ::testing::Test {
    uint16_t cells[4 * (136 - 32 + 1)];

    void SetUp() override
    {
        for (int i = 0; i <= 136 - 32; ++i) {
            cells[4 * i + 0] = static_cast<uint16_t>((i % 16) * 10);
            cells[4 * i + 1] = static_cast<uint16_t>((i / 16) * 12);
            cells[4 * i + 2] = 10;
            cells[4 * i + 3] = 12;
        }
        GR_Text_SetBuiltinFontImage(cells, 32, 136, -1);
        GR_Text_ResetState();
    }
    void TearDown() override { GR_Text_Shutdown(); }

    static std::vector<std::string> Lines(const char* text, int32_t width)
    {
        std::vector<std::string> out;
        for (const std::u16string& l : GR_Text_SplitLines(GR_Text_CurrentFont(), text, width))
            out.emplace_back(l.begin(), l.end());
        return out;
    }
};

using L = std::vector<std::string>;

TEST_F(FontText, LinesSplitAtBreaksAndWrapAtTheWidth)
{
    const struct {
        const char* text;
        int32_t width;
        L lines;
    } cases[] = {
        {"one#two", -1, {"one", "two"}},
        {"a\\#b", -1, {"a#b"}},
        {"ab\r\ncd", -1, {"ab", "cd"}},
        {"ab\n\rcd", -1, {"ab", "cd"}},
        {"ab\n\ncd", -1, {"ab", "", "cd"}},
        {"ab\ncd", 1000, {"ab\ncd"}},                  // with a width only CR breaks
        {"the cat sat", 75, {"the cat", "sat"}},        // 7 characters fit in 75
        {"the cat sat", 70, {"the cat", "sat"}},        // exactly the width fits
        {"abcdefghij", 40, {"abcd", "efgh", "ij"}},     // a long word is cut
        {"word   next", 60, {"word", "  next"}},        // trailing spaces go, leading ones stay
        {"abc", 5, {}},                                 // nothing fits: nothing drawn
        {"", -1, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text << " / " << c.width;
}

TEST_F(FontText, MeasuresAndFallsBackToTheBuiltinFont)
{
    GR_Text_SetFont(12345);
    EXPECT_EQ(GR_Text_GetFont(), -1);
    EXPECT_EQ(GR_Text_CurrentFont()->GetName(), std::string("debug"));
    EXPECT_EQ(GR_Text_GetWidth("ab#abcd", -1), 40);
    EXPECT_EQ(GR_Text_GetHeight("", 30, -1), 0);
    EXPECT_EQ(GR_Text_GetHeight("one", 30, -1), 12);
    EXPECT_EQ(GR_Text_GetHeight("a#b#c", 30, -1), 12 + 60);
    EXPECT_EQ(GR_Text_GetHeight("a#b", -1, -1), 24);
    GR_Text_SetHAlign(7);
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    GR_Text_SetVAlign(2);
    EXPECT_EQ(GR_Text_GetVAlign(), 2);
}

}  // namespace

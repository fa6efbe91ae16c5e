// Colour arithmetic: HSV to RGB and back, and merging with its rounding
// and wrapping.
#include <gtest/gtest.h>

#include "Graphics/Graphics_Readback.h"

namespace {

TEST(Colour, HsvAndRgbBothWays)
{
    const struct {
        uint8_t h, s, v;
        uint32_t rgb;
    } cases[] = {
        {0, 0, 255, 0xFFFFFF},   // no saturation: grey of the value
        {0, 255, 255, 0x0000FF},  // red
        {255, 255, 255, 0x0000FF},  // hue 255 is 360 degrees: red again
        {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000},
        {0, 0, 0, 0x000000},
    };
    for (const auto& c : cases) EXPECT_EQ(Colour_HSVToRGB(c.h, c.s, c.v), c.rgb) << int(c.h) << "," << int(c.s);
    const struct {
        uint32_t rgb;
        uint8_t h, s, v;
    } back[] = {{0x0000FF, 0, 255, 255}, {0x00FF00, 85, 255, 255}, {0xFF0000, 170, 255, 255},
                {0x808080, 0, 0, 128}, {0x000000, 0, 0, 0}};
    for (const auto& c : back) {
        uint8_t h, s, v;
        Colour_ToHSV(c.rgb, &h, &s, &v);
        EXPECT_EQ(h, c.h) << std::hex << c.rgb;
        EXPECT_EQ(s, c.s) << std::hex << c.rgb;
        EXPECT_EQ(v, c.v) << std::hex << c.rgb;
    }
    EXPECT_EQ(Colour_FromRGB(1, 2, 3), 0x030201u);
}

TEST(Colour, MergeRoundsToEvenAndWraps)
{
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u);  // 127.5 -> 128
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.0f), 0x0000FFu);
    EXPECT_EQ(Colour_Merge(0xFF000000u, 0xFF000000u, 1.0f), 0u);   // alpha 0
    // At 2.0 each channel is 2 x 255 = 510, of which the low 8 bits stay.
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 2.0f), 0xFEFEFEu);
}

}  // namespace

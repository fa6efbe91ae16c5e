// A line of text in the built-in font through OpenGL: every inked pixel
// lies inside the box its glyph metrics give, and the box is inked.
#include "runner/Graphics/gl_quads_fixture.h"

#include "Font/Font_Text.h"
#include "Graphics/Graphics_BuiltinImages.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Texture.h"

namespace {

// The font is shut down before the overlay whose texture it was given, and the built-in image
// table is cleared last, after the GL fixture has gone.
struct GLText : GLQuads {
    void TearDown() override
    {
        GR_Text_Shutdown();
        DebugOverlay_Reset();
        GLQuads::TearDown();
        GR_SetBuiltinImages(nullptr);
    }
};

TEST_F(GLText, ALineInksOnlyInsideItsGlyphBox)
{
    GR_SetBuiltinImages(kBuiltinImageTable);
    DebugOverlay_Init();
    ASSERT_GE(DebugOverlay_Texture(), 0);
    GR_Text_SetBuiltinFontImage(kOverlayGlyphs, kOverlayFirstChar, kOverlayLastChar, DebugOverlay_Texture());
    GR_Text_ResetState();
    Draw_SetColour(0xFFFFFF);
    const char* text = "Hi#Wq";
    const int32_t x = 20, y = 30;
    // "#" breaks the line, so the width is that of the wider of "Hi" and "Wq" and the height
    // covers two lines.
    const int32_t width = GR_Text_GetWidth(text, -1), height = GR_Text_GetHeight(text, -1, -1);
    ASSERT_GT(width, 0);
    GR_Text_Draw(static_cast<float>(x), static_cast<float>(y), text, -1, -1);
    const std::vector<uint8_t> p = Show();
    int32_t inked = 0;
    for (int32_t py = 0; py < H; ++py)
        for (int32_t px = 0; px < W; ++px) {
            // Four bytes per pixel in rows of W; the text is white, so the first byte alone tells
            // ink, and faint values below 40 do not count.
            if (p[(static_cast<size_t>(py) * W + px) * 4] < 40) continue;
            ++inked;
            EXPECT_TRUE(px >= x && px < x + width && py >= y && py < y + height) << "ink at " << px << "," << py;
        }
    // A blank picture would pass the loop above.
    EXPECT_GT(inked, 20);
}

}  // namespace

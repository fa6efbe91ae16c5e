// The debug overlay on the recording device with a fake clock: markers and
// their limit, the frame-rate figures after the first hundred frames, the
// built-in character image and its glyph table, text widths with codes
// outside the table, and the other modules' displays drawn after its own.
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Graphics_BuiltinImages.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "runner/console_capture.h"
#include "gpu_fixture.h"

namespace {

// The fake clock's time in microseconds (a step of 20000 is 50 frames a second). It is a global so
// that the hook lambda can read it without a capture; tests advance it by hand, which makes the
// timings exact.
int64_t g_now = 0;

struct Overlay : RecordingGraphics {
    void SetUp() override
    {
        // The base goes first, so the recording device is in place before the overlay is reset.
        RecordingGraphics::SetUp();
        g_now = 1000;
        DebugOverlayHooks hooks;
        hooks.clock = [] { return g_now; };
        DebugOverlay_SetHooks(hooks);
        DebugOverlay_Reset();
        GR_SetBuiltinImages(kBuiltinImageTable);
        Display_State().presentTime = 0;
    }
    void TearDown() override
    {
        DebugOverlay_SetHooks(DebugOverlayHooks{});
        DebugOverlay_Reset();
        GR_Texture_ClearTable();
        // The textures go first: their pages lie in the built-in block.
        RecordingGraphics::TearDown();
        GR_SetBuiltinImages(nullptr);
    }
};

TEST_F(Overlay, MarkersNestAndStopAtTheLimit)
{
    DebugOverlay_BeginFrame();
    g_now += 10;
    DebugOverlay_BeginTiming(0xFF0000FFu, "Update");
    g_now += 5;
    DebugOverlay_EndTiming();
    ASSERT_EQ(DebugOverlay_MarkerCount(), 2);
    // BeginFrame itself opened marker 0, so Update is marker 1: it starts at 1000 + 10 and ends 5
    // later.
    EXPECT_STREQ(DebugOverlay_Marker(0)->name, "Total");
    EXPECT_EQ(DebugOverlay_Marker(1)->start, 1010);
    EXPECT_EQ(DebugOverlay_Marker(1)->end, 1015);
    while (DebugOverlay_MarkerCount() < kOverlayMaxMarkers) DebugOverlay_BeginTiming(0, "x");
    DebugOverlay_BeginTiming(0, "one too many");
    EXPECT_EQ(DebugOverlay_MarkerCount(), kOverlayMaxMarkers);
    // Its close ends the innermost open marker instead.
    g_now += 7;
    // The refused marker left nothing to close, so this lands on the last one stored, at 1000 + 10
    // + 5 + 7 = 1022.
    DebugOverlay_EndTiming();
    EXPECT_EQ(DebugOverlay_Marker(kOverlayMaxMarkers - 1)->end, g_now);
}

// The first 101 frames must leave the figures at their starting values: the extreme integers for
// minimum and maximum, and 30 for the average.
TEST_F(Overlay, FiguresCountFromTheHundredAndSecondFrame)
{
    int32_t mn, mx, avg;
    for (int i = 0; i < 101; ++i) {
        DebugOverlay_BeginFrame();
        g_now += 20000;  // 50 frames a second
        DebugOverlay_Draw();
    }
    DebugOverlay_GetFPS(&mn, &mx, &avg);
    EXPECT_EQ(mn, 2147483647);
    // Written as a subtraction because 2147483648 does not fit in an int.
    EXPECT_EQ(mx, -2147483647 - 1);
    EXPECT_EQ(avg, 30);
    for (int i = 0; i < 2; ++i) {
        DebugOverlay_BeginFrame();
        g_now += 10000;  // 100
        DebugOverlay_Draw();
    }
    DebugOverlay_GetFPS(&mn, &mx, &avg);
    EXPECT_EQ(mn, 100);
    EXPECT_EQ(mx, 100);
    // Each measured frame is averaged with the previous average in integers: (100 + 30) / 2 = 65,
    // then (100 + 65) / 2 = 82.
    EXPECT_EQ(avg, (100 + (100 + 30) / 2) / 2);
}

TEST_F(Overlay, TheReportOfARunTooShortToMeasureSaysZero)
{
    for (int i = 0; i < 50; ++i) {
        DebugOverlay_BeginFrame();
        g_now += 20000;
        DebugOverlay_Draw();
    }
    {
        ConsoleCapture capture;
        DebugOverlay_PrintFPSReport();
        // With no frame measured, the report prints zeros in place of the extreme starting values.
        EXPECT_NE(capture.Text().find("minFPS, maxFPS, avgFPS\n0, 0, 0\n"), std::string::npos) << capture.Text();
    }
    for (int i = 0; i < 52; ++i) {
        DebugOverlay_BeginFrame();
        g_now += 20000;
        DebugOverlay_Draw();
    }
    ConsoleCapture capture;
    DebugOverlay_PrintFPSReport();
    // 50 + 52 frames make 102, so exactly one is measured: minimum and maximum are 50, and the
    // average is (50 + 30) / 2 = 40.
    EXPECT_NE(capture.Text().find("\n50, 50, 40\n"), std::string::npos) << capture.Text();
}

TEST_F(Overlay, TheCharacterImageAndItsGlyphTable)
{
    CTexture* t = GR_CreateBuiltinTexture(kBuiltinOverlayImage);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 256);
    EXPECT_EQ(t->height, 128);
    Texture_Free(t);
    for (int32_t c = kOverlayFirstChar; c <= kOverlayLastChar; ++c) {
        // Four numbers per character: left, top, width and height in the 256 x 128 image. The
        // checks keep each cell inside it.
        const uint16_t* g = kOverlayGlyphs + 4 * (c - kOverlayFirstChar);
        EXPECT_LE(g[0] + g[2], 256) << c;
        EXPECT_LE(g[1] + g[3], 128) << c;
    }
    for (int32_t n = 0; n < kBuiltinImageCount; ++n) {
        CTexture* image = GR_CreateBuiltinTexture(n);
        ASSERT_NE(image, nullptr) << n;
        if (n < kBuiltinOverlayImage) {
            EXPECT_EQ(image->width, 64) << n;
        }
        Texture_Free(image);
    }
    EXPECT_EQ(GR_CreateBuiltinTexture(kBuiltinImageCount), nullptr);
    // Codes outside the table advance by nothing.
    const int32_t a = kOverlayGlyphs[4 * ('A' - kOverlayFirstChar) + 2];
    EXPECT_GT(a, 0);
    // The literal is split because a hex escape takes every hex digit after it, and the second A
    // would otherwise become part of the first code.
    EXPECT_EQ(DebugOverlay_TextWidth("A\x1f" "A\xc8", 100), 2 * a);
    // The last argument limits the characters counted, so the fourth A adds nothing.
    EXPECT_EQ(DebugOverlay_TextWidth("AAAA", 3), 3 * a);
}

TEST_F(Overlay, TextDrawsOneQuadPerInkedCharacterAndTabsToSixtyFour)
{
    DebugOverlay_Init();
    ASSERT_GE(DebugOverlay_Texture(), 0);
    const int32_t a = kOverlayGlyphs[4 * ('A' - kOverlayFirstChar) + 2];
    // The space advances by the width in the table's first entry.
    EXPECT_FLOAT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFFu, "A A", 100),
                    static_cast<float>(2 * a + kOverlayGlyphs[2]));
    // A start at 64 already lies on the tab stop, so the tab adds nothing and the result is the
    // width of A alone.
    EXPECT_FLOAT_EQ(DebugOverlay_DrawText(64, 0, 1, 1, 0xFFFFFFFFu, "\tA", 100), static_cast<float>(a));
    EXPECT_FLOAT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFFu, "", 100), 0.0f);
}

TEST_F(Overlay, OtherDisplaysDrawOnlyWhenTheirFlagsAreOn)
{
    static uint32_t s_flags = 0;
    static std::vector<uint32_t> s_seen;
    // Statics outlive the test body, so a repeated run in the same process would otherwise start
    // with old entries.
    s_seen.clear();
    DebugOverlayHooks hooks;
    // This fresh set of hooks does not carry over the fixture's clock, so it is given again.
    hooks.clock = [] { return g_now; };
    hooks.flags = [] { return s_flags; };
    hooks.drawMore = [](uint32_t flags) { s_seen.push_back(flags); };
    DebugOverlay_SetHooks(hooks);
    DebugOverlay_Init();
    // The audio displays alone, with neither the panel nor the bars on.
    for (uint32_t flags : {0u, 1u, 2u, 0x10u, 0x20u, 0x12u}) {
        s_flags = flags;
        DebugOverlay_BeginFrame();
        DebugOverlay_Draw();
    }
    // 0, 1 and 2 must not reach drawMore. 0x12 does through its 0x10 bit and arrives whole, with
    // the 2 still set.
    EXPECT_EQ(s_seen, (std::vector<uint32_t>{0x10u, 0x20u, 0x12u}));
}

}  // namespace

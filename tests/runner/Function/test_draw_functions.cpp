// The colour, draw-state, text and sprite drawing built-ins through the
// registry, and the value helpers they share: colour arithmetic against its
// worked examples, the switches and their limits, the reports of missing
// sprites and backgrounds and of bitmap-only forms, the text of drawn values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Asset/Asset_Header.h"
#include "Code/Code_Error.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Font/Font_Text.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Primitive.h"
#include "Memory/Memory_Manager.h"
#include "Run/Run_Main.h"
#include "runner/Function/library_calls.h"

namespace {

// Runs the drawing built-ins through the registry with errors kept headless. Draw state and the
// draw-event switch are global, so TearDown puts them back even when a test stops halfway.
struct DrawFunctions : ::testing::Test {
    FatalErrorCollector errors;

    void SetUp() override
    {
        Builtin_FreeAll();
        InitGraphicsFunctions();
        Error_Reset();
        g_ErrorOptions.headless = true;
        DrawState_Reset();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Error_Reset();
        DrawState_Reset();
        // A test that fails between switching the draw event off and on again would otherwise
        // leave it off for the tests that follow.
        Run_SetDrawEvent(true);
    }
    static double N(const char* name, std::vector<Val> args = {}) { return CallReal(name, std::move(args)); }
    // Whether the last report shown holds the text.
    static bool Shown(const char* text) { return std::string(Error_GetLastErrorText()).find(text) != std::string::npos; }
    // Clears the last report between two checks in one test. Without it Shown would find the
    // earlier text and pass although the second call reported nothing.
    static void Reset()
    {
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
};

TEST_F(DrawFunctions, ColourArithmeticMatchesTheWorkedExamples)
{
    // Red sits in the low byte, then green, then blue: 255 + 128 * 256 = 33023. Hue runs over 0 to
    // 255, so 85 is a third of the circle and gives green, 65280. A merge of 0.25 takes each
    // channel to 63.75, rounded to 64, and 0x404040 is 4210752. Red of -1 stays -1, where masking
    // the low byte would give 255.
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    } cases[] = {
        {"make_colour_rgb", {255, 128, 0}, 33023},
        {"make_color", {256, 0, 0}, 256},  // red carries into green
        {"colour_get_green", {256}, 1},
        {"colour_get_red", {256}, 0},
        {"colour_get_red", {-1}, -1},
        {"color_get_blue", {0xFF0000}, 255},
        {"make_colour_hsv", {0, 255, 255}, 255},
        {"make_colour_hsv", {85, 255, 255}, 65280},
        {"make_color_hsv", {0, 0, 128}, 8421504},
        {"make_colour_hsv", {256, 255, 255}, 255},
        {"colour_get_hue", {65280}, 85},
        {"colour_get_saturation", {65280}, 255},
        {"color_get_value", {65280}, 255},
        {"colour_get_hue", {16711680}, 170},
        {"merge_colour", {0, 16777215, 0.25}, 4210752},
        {"merge_color", {0, 255, 0.5}, 128},  // 127.5 to the even 128
    };
    for (const Case& c : cases) {
        std::vector<Val> args;
        for (double a : c.args) args.push_back(Real(a));
        EXPECT_EQ(N(c.name, args), c.want) << c.name;
    }
}

TEST_F(DrawFunctions, DrawStateBuiltinsKeepColourAlphaAndSwitches)
{
    // Alpha is set before the colour and read after it, so the test also shows that setting a
    // colour keeps the alpha.
    CallBuiltin("draw_set_alpha", {Real(0.25)});
    CallBuiltin("draw_set_colour", {Real(0x123456)});
    EXPECT_EQ(N("draw_get_colour"), 1193046);
    // Alpha is kept as a whole step of 255: 0.25 * 255 = 63.75 becomes 63. The division is done in
    // float, as a double quotient would differ in its last digits.
    EXPECT_EQ(N("draw_get_alpha"), static_cast<double>(63.0f / 255.0f));
    CallBuiltin("draw_set_swf_aa_level", {Real(2)});
    // The level is held to 0 or 1: 2 comes back as 1, and -1 below as 0.
    EXPECT_EQ(N("draw_get_swf_aa_level"), 1);
    CallBuiltin("draw_set_swf_aa_level", {Real(-1)});
    EXPECT_EQ(N("draw_get_swf_aa_level"), 0);
    CallBuiltin("draw_set_circle_precision", {Real(30)});
    // 30 becomes 28, the nearest multiple of four below it.
    EXPECT_EQ(Draw_GetCirclePrecision(), 28);
    Draw_SetCirclePrecisionDefault();
    CallBuiltin("draw_enable_drawevent", {Real(0)});
    EXPECT_FALSE(Run_DrawEventEnabled());
    CallBuiltin("draw_enable_drawevent", {Real(1)});
    EXPECT_TRUE(Run_DrawEventEnabled());
    CallBuiltin("shader_enable_corner_id", {Real(1)});
    EXPECT_TRUE(Draw_CornerIds());
    CallBuiltin("shader_enable_corner_id", {Real(0)});
}

TEST_F(DrawFunctions, MissingAssetsAndBitmapOnlyFormsAreReported)
{
    CallBuiltin("draw_sprite", {Real(12345), Real(0), Real(0), Real(0)});
    EXPECT_TRUE(Shown("Trying to draw non-existing sprite."));
    Reset();
    CallBuiltin("draw_sprite_pos", {Real(-1), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0),
                                    Real(0), Real(0), Real(1)});
    EXPECT_TRUE(Shown("Trying to draw non-existing sprite."));
    Reset();
    const bool layerMode = Header_LayerMode();
    // Both layer modes must give the same report. The mode is global, so the value read before the
    // loop is written back after it.
    for (bool mode : {true, false}) {
        Header_SetLayerMode(mode);
        CallBuiltin("draw_background", {Real(999), Real(0), Real(0)});
        EXPECT_TRUE(Shown("Trying to draw non-existing background.")) << mode;
        // Needed inside the loop, or the second mode would be judged by the text of the first.
        Reset();
    }
    Header_SetLayerMode(layerMode);
    CallBuiltin("draw_path", {Real(4242), Real(0), Real(0), Real(0)});
    EXPECT_TRUE(Shown("Trying to drawn non-existing path."));
}

TEST_F(DrawFunctions, AnIllegalTextureIsAFatalErrorAndNoneIsAccepted)
{
    CallBuiltin("draw_primitive_begin_texture", {Real(4), Real(20000)});
    EXPECT_TRUE(Shown("Illegal texture supplied."));
    Reset();
    // -1 stands for no texture: neither a fatal error nor a report text may result, while 20000
    // above is refused.
    CallBuiltin("draw_primitive_begin_texture", {Real(4), Real(-1)});
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
    EXPECT_STREQ(Error_GetLastErrorText(), "");
}

TEST_F(DrawFunctions, AlignmentsOutsideTheirRangeAndTextMeasures)
{
    CallBuiltin("draw_set_halign", {Real(7)});
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    CallBuiltin("draw_set_valign", {Real(2)});
    EXPECT_EQ(GR_Text_GetVAlign(), 2);
    // The alignment was 2 just before, so reading 0 shows that a value out of range selects 0 and
    // does not keep the old one.
    CallBuiltin("draw_set_valign", {Real(-1)});
    EXPECT_EQ(GR_Text_GetVAlign(), 0);
    EXPECT_EQ(N("string_height", {Str("")}), 0);
    const double m = N("string_height", {Str("M")});
    // Two lines measure one line height plus one separation of 30: the separation counts between
    // lines, not after the last.
    EXPECT_EQ(N("string_height_ext", {Str("A\nB"), Real(30), Real(-1)}), m + 30);
    // A measure of a number is reported and measures no text.
    EXPECT_EQ(N("string_width", {Real(12)}), 0);
    EXPECT_FALSE(FatalErrorCollector::Take().empty());
    // TearDown does not call this itself, so the test puts the text state back after changing the
    // alignments.
    GR_Text_ResetState();
}

TEST(ValueHelpers, TextOfValuesAndOneRowArrays)
{
    struct Case {
        Val value;
        const char* text;
    } cases[] = {{Real(1.5), "1.50"}, {Real(12), "12"}, {Real(0.5), "0.50"}, {Str("A#B"), "A#B"}};
    // Whole numbers print without decimals and others with two. The returned buffer belongs to the
    // caller, hence the MEM_FREE in each pass.
    for (Case& c : cases) {
        char* text = Value_ToTextBuffer(c.value.p(), 1024);
        EXPECT_STREQ(text, c.text);
        MEM_FREE(text);
    }
    Val empty;
    // An empty list still makes one row, of length 0, so code reading rows[0] needs no special
    // case.
    Array_CreateReals(empty.p(), {});
    ASSERT_EQ(empty.v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(empty.v.pArr->refCount, 1);
    ASSERT_EQ(empty.v.pArr->rowCount, 1);
    EXPECT_EQ(empty.v.pArr->rows[0].length, 0);
    Val reals;
    Array_CreateReals(reals.p(), {1, 2.5, -3});
    ASSERT_EQ(reals.v.pArr->rows[0].length, 3);
    EXPECT_EQ(reals.v.pArr->rows[0].items[1].val, 2.5);
    Val mixed;
    // The text decides the kind of each item: a non-null text gives a string and its number is
    // ignored, while a null text gives the number.
    Array_CreateMixed(mixed.p(), {{"name", 0}, {nullptr, 7}});
    ASSERT_EQ(mixed.v.pArr->rows[0].length, 2);
    EXPECT_STREQ(RValue_StringText(&mixed.v.pArr->rows[0].items[0]), "name");
    EXPECT_EQ(mixed.v.pArr->rows[0].items[1].val, 7);
}

}  // namespace

// The display, window and skeleton built-ins without a window: the values
// the window keeps, the stubs' fixed answers, a display-mode change that
// still asks for a display reset, and the answers for instances without
// skeleton state.
#include <gmock/gmock.h>

#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Window.h"
#include "library_calls.h"
#include "runner/console_capture.h"

namespace {

// Each test starts from an emptied registry holding just the display, window and skeleton groups.
// SetUp copies the error options and the display state before changing either, and TearDown writes
// both back, because they are process-wide and later tests read them.
struct DisplayFunctions : ::testing::Test {
    ErrorOptions savedOptions;
    DisplayState savedDisplay;

    void SetUp() override
    {
        savedOptions = g_ErrorOptions;
        savedDisplay = Display_State();
        Error_Reset();
        // Set after Error_Reset, so the flag holds whatever the reset does to the options.
        g_ErrorOptions.headless = true;
        Builtin_FreeAll();
        RegisterDisplayQueryFunctions();
        RegisterWindowFunctions();
        RegisterSkeletonFunctions();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Display_State() = savedDisplay;
        Error_Reset();
        g_ErrorOptions = savedOptions;
    }
    // Gives the length of the first row, or 99 when the value is no array or has no rows. The
    // tests expect 0, 2 or 4, so 99 fails each of them instead of passing for an empty array.
    static size_t Length(const Val& v)
    {
        return v.v.Kind() == VALUE_ARRAY && v.v.pArr && v.v.pArr->rowCount > 0 ? v.v.pArr->rows[0].length : 99;
    }
};

using ::testing::HasSubstr;

TEST_F(DisplayFunctions, WindowValuesAndStubs)
{
    CallBuiltin("window_set_colour", {Real(0x123456)});
    EXPECT_EQ(CallReal("window_get_colour", {}), 0x123456);
    EXPECT_EQ(CallReal("window_get_color", {}), 0x123456);
    CallBuiltin("window_set_visible", {Real(0)});
    // The window still answers 1 after being set to 0: without a window the request leaves the
    // answer alone.
    EXPECT_EQ(CallReal("window_get_visible", {}), 1);
    for (const char* zero : {"window_get_showborder", "window_get_showicons", "window_get_sizeable",
                             "window_get_stayontop", "display_get_windows_vertex_buffer_method",
                             "display_get_windows_alternate_sync", "display_get_orientation"})
        EXPECT_EQ(CallReal(zero, {}), 0) << zero;
    EXPECT_EQ(CallReal("display_set_ui_visibility", {Real(3)}), 0);
    EXPECT_EQ(CallReal("display_set_windows_alternate_sync", {Real(1)}), 0);
    const Val rects = CallBuiltin("window_get_visible_rects", {Real(0), Real(0), Real(100), Real(100)});
    EXPECT_EQ(rects.v.Kind(), VALUE_ARRAY);
    // A length of 0 here means an array with one empty row; an array without rows would give 99.
    EXPECT_EQ(Length(rects), 0u);
    CallBuiltin("window_set_caption", {Str("Pyrel test")});
    EXPECT_EQ(CallText("window_get_caption", {}), "Pyrel test");
    CallBuiltin("window_set_cursor", {Real(-3)});
    EXPECT_EQ(CallReal("window_get_cursor", {}), -3);
    CallBuiltin("window_set_cursor", {Real(0)});
}

TEST_F(DisplayFunctions, ModeChangesAlwaysRequestADisplayReset)
{
    // Cleared first, so the 1 read afterwards can come from nothing but the call. The same is done
    // again before display_reset.
    Display_State().countdown = 0;
    const double changed = CallReal("display_set_size", {Real(0), Real(0)});
    // Either answer is accepted for the size change itself; the countdown must be 1 in both cases.
    EXPECT_TRUE(changed == 0 || changed == 1);
    EXPECT_EQ(Display_State().countdown, 1);
    Display_State().countdown = 0;
    CallBuiltin("display_reset", {Real(0x104), Real(1)});
    EXPECT_EQ(Display_State().countdown, 1);
    EXPECT_TRUE(Display_State().vsync);
    EXPECT_EQ(CallReal("display_test_all", {Real(640), Real(480), Real(60), Real(32)}), 0) << "no window";
}

TEST_F(DisplayFunctions, SkeletonBuiltinsAnswerAsForASpriteWithoutASkeleton)
{
    EXPECT_EQ(CallText("skeleton_animation_get", {}), "");
    EXPECT_EQ(CallText("skeleton_animation_get_ext", {Real(1)}), "");
    EXPECT_EQ(CallReal("skeleton_animation_set", {Str("run")}), 0);
    // The failure answers differ by form: 0 from the plain call, -1 from the _ext call. Scripts
    // may compare against either, so both are pinned.
    EXPECT_EQ(CallReal("skeleton_animation_set_ext", {Str("run"), Real(1)}), -1);
    EXPECT_EQ(CallReal("skeleton_get_num_bounds", {}), 0);
    EXPECT_EQ(CallReal("draw_skeleton", {Real(-1)}), -1);
    EXPECT_EQ(Length(CallBuiltin("skeleton_get_minmax", {})), 4u);
    // Even without a skeleton the result keeps its shape: a count of 0 followed by an empty name.
    const Val bounds = CallBuiltin("skeleton_get_bounds", {Real(3)});
    ASSERT_EQ(Length(bounds), 2u);
    EXPECT_EQ(bounds.v.pArr->rows[0].items[0].val, 0);
    EXPECT_STREQ(RValue_StringText(&bounds.v.pArr->rows[0].items[1]), "");
    EXPECT_EQ(CallReal("skeleton_animation_list", {Real(0), Real(0)}), -1);
    EXPECT_THAT(Error_GetLastErrorText(), HasSubstr("skeleton_animation_list: Sprite is not a Skeleton"));
    ConsoleCapture console;
    EXPECT_EQ(CallReal("draw_skeleton_instance", {Real(100077)}), -1);
    // The message names skeleton_draw_instance although the built-in is draw_skeleton_instance;
    // the test holds the text as printed.
    EXPECT_THAT(console.Text(), HasSubstr("skeleton_draw_instance: could not find specified instance 100077\n"));
}

}  // namespace

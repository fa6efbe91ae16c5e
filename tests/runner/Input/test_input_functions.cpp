/*
 * Calls the input functions by name, as a game would, and compares the numbers they answer. Window
 * events go into the pending input, IO_Update commits them, and the built-ins then read the
 * committed state. The fixture registers the functions anew for each test and fixes the window at
 * 800 x 450, which the GUI numbers below are worked out from. Errors are checked through the last
 * error text, and the display state, which the fixture leaves alone, is saved and restored by the
 * test that changes it.
 */
#include <string>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Surface.h"
#include "Input/Input_Gamepad.h"
#include "Input/Input_Views.h"
#include "Run/Run_Views.h"
#include "Function/Function_Input.h"
#include "runner/Function/library_calls.h"
#include "runner/Input/input_fixture.h"

namespace {

struct InputFunctions : InputTest {
    void SetUp() override
    {
        InputTest::SetUp();
        // The table is emptied before the functions are registered, so nothing from an earlier
        // test is left in it.
        Builtin_FreeAll();
        InitInputFunctions();
        InitGamepadFunctions();
        Error_Reset();
        g_ErrorOptions.headless = true;
        DrawRoom_GuiSettings() = GuiSettings{};
        InputViewServices views;
        views.windowSize = [](int32_t* w, int32_t* h) {
            *w = 800;
            *h = 450;
        };
        IO_SetViewServices(views);
    }
    void TearDown() override
    {
        // Undone in roughly the opposite order to SetUp, with the base class last because it
        // resets the input state the rest works on.
        Gamepad_Shutdown();
        Builtin_FreeAll();
        DrawRoom_GuiSettings() = GuiSettings{};
        Error_Reset();
        InputTest::TearDown();
    }
    static double R(const char* name, std::vector<Val> args = {})
    {
        // The returned Val lives until the end of this statement, so its value is read before it
        // is released.
        return RValue_AsReal(CallBuiltin(name, std::move(args)).p());
    }
};

}  // namespace

TEST_F(InputFunctions, KeyboardAndMouseQueriesReadTheCommittedState)
{
    Press(SDL_SCANCODE_LSHIFT);
    Mouse(WindowEvent::MouseDown, 2, 0, 0);
    IO_Update();
    // One press of left Shift sets both the general code 16 and the left-hand code 160. Code 1
    // answers for any key.
    EXPECT_EQ(R("keyboard_check", {Real(16)}), 1);
    EXPECT_EQ(R("keyboard_check", {Real(1)}), 1);
    EXPECT_EQ(R("keyboard_check_pressed", {Real(160)}), 1);
    // Code 256 lies just past the key table and reads as not down.
    EXPECT_EQ(R("keyboard_check", {Real(256)}), 0);
    EXPECT_EQ(R("mouse_check_button", {Real(2)}), 1);
    EXPECT_EQ(R("mouse_check_button", {Real(0)}), 0);
    EXPECT_EQ(R("device_mouse_check_button", {Real(0), Real(2)}), 1);
    // The mouse is device 0, so its button does not show on device 1.
    EXPECT_EQ(R("device_mouse_check_button", {Real(1), Real(2)}), 0);
    EXPECT_EQ(R("device_mouse_raw_x", {Real(10)}), 0);
    R("keyboard_set_map", {Real(65), Real(37)});
    EXPECT_EQ(R("keyboard_get_map", {Real(65)}), 37);
    R("keyboard_unset_map");
    // A key without a mapping maps to itself, so 65 comes back as 65.
    EXPECT_EQ(R("keyboard_get_map", {Real(65)}), 65);
}

TEST_F(InputFunctions, GuiSizeAndVirtualKeys)
{
    EXPECT_EQ(R("display_get_gui_width"), 800);
    R("display_set_gui_size", {Real(640), Real(360)});
    EXPECT_EQ(R("display_get_gui_width"), 640);
    Mouse(WindowEvent::MouseMove, 0, 400, 225);
    IO_Update();
    // The pointer is in the middle of the window: 400 / 800 * 640 = 320 across, and 225 / 450 *
    // 360 = 180 down.
    EXPECT_EQ(R("device_mouse_x_to_gui", {Real(0)}), 320);
    EXPECT_EQ(R("device_mouse_y_to_gui", {Real(0)}), 180);
    R("display_set_gui_maximise");
    // Maximising drops the 640 set above, and the width is the window's again.
    EXPECT_EQ(R("display_get_gui_width"), 800);

    // Slots from 1 up are marked taken, which leaves slot 0 as the only free one.
    for (int i = 1; i < kVirtualKeyCount; ++i) IO_VirtualKeys()[i].flags = kVirtualKeyActive;
    // The handle is the slot number plus one, so slot 0 answers 1. The next call finds no free
    // slot and gets -1.
    EXPECT_EQ(R("virtual_key_add", {Real(0), Real(0), Real(10), Real(10), Real(32)}), 1);
    EXPECT_EQ(R("virtual_key_add", {Real(0), Real(0), Real(10), Real(10), Real(32)}), -1);
    R("virtual_key_show", {Real(1)});
    EXPECT_EQ(IO_VirtualKeys()[0].flags, kVirtualKeyActive | kVirtualKeyVisible);
    // Since handles start at 1, 0 names no key: the call sets an error and leaves the flags of
    // slot 0 as they were.
    R("virtual_key_hide", {Real(0)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Illegal virtual key handle"), std::string::npos);
    EXPECT_EQ(IO_VirtualKeys()[0].flags, kVirtualKeyActive | kVirtualKeyVisible);
}

TEST_F(InputFunctions, GamepadBuiltinsOnTheTable)
{
    // The options come before Gamepad_Init, which sizes the table by them; with the first one
    // false there are 4 pads.
    Gamepad_SetOptions(false, true);
    Gamepad_Init();
    EXPECT_EQ(R("gamepad_get_device_count"), 4);
    EXPECT_EQ(R("gamepad_is_connected", {Real(0)}), 0);
    // An index past the table answers 0, the same as an empty slot.
    EXPECT_EQ(R("gamepad_is_connected", {Real(99)}), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(R("gamepad_get_button_threshold", {Real(0)})), 0.5f);
    R("gamepad_set_axis_deadzone", {Real(0), Real(0.25)});
    EXPECT_FLOAT_EQ(static_cast<float>(R("gamepad_get_axis_deadzone", {Real(0)})), 0.25f);
    R("gamepad_set_axis_deadzone", {Real(0), Real(1.5)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Axis dead zone is outside the accepted range"),
              std::string::npos);
    // The refused 1.5 has not replaced the 0.25 set before it.
    EXPECT_FLOAT_EQ(static_cast<float>(R("gamepad_get_axis_deadzone", {Real(0)})), 0.25f);
    EXPECT_EQ(R("gamepad_button_check", {Real(0), Real(32769)}), 0);
}

TEST_F(InputFunctions, JoysticksWithoutADeviceAnswerTheirDefaults)
{
    // The defaults below hold only while SDL sees no stick, so a machine with one attached skips
    // the test.
    if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is attached";
    EXPECT_EQ(R("joystick_exists", {Real(1)}), 0);
    EXPECT_EQ(R("joystick_xpos", {Real(1)}), 0);
    EXPECT_EQ(R("joystick_pov", {Real(1)}), -1);
    EXPECT_EQ(R("joystick_direction", {Real(3)}), 101);
    EXPECT_EQ(R("joystick_check_button", {Real(1), Real(33)}), 0);
}

TEST_F(InputFunctions, ApplicationPositionIsTheDrawnGameAreaInTheWindow)
{
    // These settings are shared by the whole program, so they are copied here and written back at
    // the end.
    const DisplayState saved = Display_State();
    const int32_t savedWidth = GR_ApplicationSurfaceWidth(), savedHeight = GR_ApplicationSurfaceHeight();
    auto position = [] {
        Val v = CallBuiltin("application_get_position", {});
        std::vector<double> edges;
        const RValue* r = v.p();
        // A result of another shape gives an empty list, so the comparison fails instead of
        // reading through a null array or a missing row.
        if (r->Kind() != VALUE_ARRAY || !r->pArr || r->pArr->rowCount != 1) return edges;
        for (int i = 0; i < r->pArr->rows[0].length; ++i) edges.push_back(KQGF(r->pArr->rows[0].items, i));
        return edges;
    };
    Display_State().swapWidth = 640;
    Display_State().swapHeight = 480;
    Display_State().keepAspect = true;
    GR_SetApplicationSurfaceSize(640, 480);
    EXPECT_EQ(position(), (std::vector<double>{0, 0, 640, 480}));
    GR_SetApplicationSurfaceSize(320, 320);  // kept square: 480 x 480 from x 80
    // The edges are left, top, right and bottom. The scale is 480 / 320 = 1.5, the side margins
    // are (640 - 480) / 2 = 80, and the right edge is 80 + 480 = 560.
    EXPECT_EQ(position(), (std::vector<double>{80, 0, 560, 480}));
    Display_State() = saved;
    GR_SetApplicationSurfaceSize(savedWidth, savedHeight);
}

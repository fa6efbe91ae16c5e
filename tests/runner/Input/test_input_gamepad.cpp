/*
 * Tests the pads at three levels. A lone CGamepad is fed arrays of button and axis values; the two
 * state converters turn XInput and DirectInput readings into such arrays; and the pad table is run
 * against SDL's virtual joysticks. Gamepad_MapButton and Gamepad_MapAxis join the levels, as they
 * turn a game's button code into the index a pad of that slot's kind uses. In a table of 12, slots
 * 0 to 3 are XInput pads and slots from 4 up are DirectInput pads.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Input/Input_Gamepad.h"
#include "Input/Platform_Gamepad.h"
#include "IO/IO_Async.h"

namespace {

struct GamepadTest : ::testing::Test {
    void SetUp() override
    {
        // The table is emptied before the options change, so no pad from an earlier test carries
        // over.
        Gamepad_Shutdown();
        Gamepad_SetOptions(true, true);
    }
    void TearDown() override
    {
        Gamepad_Shutdown();
        Gamepad_SetOptions(true, true);
    }
};

// A pad fed with one step's values.
void Feed(CGamepad& pad, float axis0, float button0 = 0)
{
    // Elements not named in the braces start at zero, so the other fifteen buttons and three axes
    // are at rest.
    float buttons[16] = {button0};
    float axes[4] = {axis0};
    pad.Update(buttons, axes);
}

}  // namespace

TEST_F(GamepadTest, FreshPadDefaults)
{
    CGamepad pad(16, 4);
    EXPECT_FLOAT_EQ(pad.threshold, 0.5f);
    EXPECT_FLOAT_EQ(pad.deadZone, 0.0f);
    EXPECT_EQ(pad.GetButtonCount(), 0) << "not connected";
}

TEST_F(GamepadTest, DeadZoneTable)
{
    const struct {
        float deadZone, value, want;
    } cases[] = {{0.25f, 0.2f, 0}, {0.25f, 0.625f, 0.5f}, {0.25f, -1, -1}, {1, 1, 1}, {1, 0.5f, 0}, {0, 0.3f, 0.3f}};
    for (const auto& c : cases) {
        CGamepad pad(16, 4);
        pad.deadZone = c.deadZone;
        Feed(pad, c.value);
        EXPECT_FLOAT_EQ(pad.GetAxisValue(0), c.want) << c.deadZone << " " << c.value;
        // Bit 0x8000 in the axis index asks for the same axis with its sign turned round.
        EXPECT_FLOAT_EQ(pad.GetAxisValue(0x8000), c.want == 0 ? 0 : -c.want) << "negated";
    }
}

TEST_F(GamepadTest, PressShowsForExactlyOneStep)
{
    CGamepad pad(16, 4);
    Feed(pad, 0, 1);
    EXPECT_TRUE(pad.ButtonCheckPressed(0));
    EXPECT_TRUE(pad.ButtonCheck(0));
    // Pressed is a change between two updates, so feeding the same value again clears it.
    Feed(pad, 0, 1);
    EXPECT_FALSE(pad.ButtonCheckPressed(0));
    Feed(pad, 0, 0);
    EXPECT_TRUE(pad.ButtonCheckReleased(0));
    // The pad has buttons 0 to 15; an index on either side of them reads as not down.
    EXPECT_FALSE(pad.ButtonCheck(-1));
    EXPECT_FALSE(pad.ButtonCheck(16));
}

TEST_F(GamepadTest, CodeMappingForBothKinds)
{
    const struct {
        // The columns are the game's code, the index on an XInput pad and the one on a DirectInput
        // pad. The last four direction codes have no DirectInput button: the low part of 0x1021 is
        // 33, the hat's vertical axis, and the added 0x2000 in 0x3021 picks its negative half. A
        // small number such as 5 is passed through unchanged.
        int32_t code, xinput, direct;
    } buttons[] = {{32769, 12, 0},     {32772, 15, 3},     {32773, 8, 4},      {32775, 10, 6},
                   {32776, 11, 7},     {32777, 5, 8},      {32778, 4, 9},      {32780, 7, 11},
                   {32781, 0, 0x1021}, {32782, 1, 0x3021}, {32783, 2, 0x3020}, {32784, 3, 0x1020},
                   {32790, 0, 0},      {5, 5, 5}};
    for (const auto& b : buttons) {
        EXPECT_EQ(Gamepad_MapButton(0, b.code), b.xinput) << b.code;
        EXPECT_EQ(Gamepad_MapButton(4, b.code), b.direct) << b.code;
    }
    // This is axis 1 with the 0x8000 bit, so the stick is read negated.
    EXPECT_EQ(Gamepad_MapAxis(0, 32786), 0x8001);
    EXPECT_EQ(Gamepad_MapAxis(4, 32788), 5);
    // Zero has no lowest bit and answers 0, the same as bit 0 would, so a caller has to rule zero
    // out itself.
    EXPECT_EQ(Gamepad_LowestBit(0), 0);
    EXPECT_EQ(Gamepad_LowestBit(0x1000), 12);
}

TEST_F(GamepadTest, XInputValuesPointUpAndTriggersAreButtons)
{
    ControllerState s;
    s.buttons = XINPUT_A | XINPUT_DPAD_LEFT;
    s.leftY = -32768;  // SDL: pushed up
    s.leftTrigger = 16384;
    float buttons[16], axes[4];
    XInput_StateToValues(s, buttons, axes);
    // The indexes agree with the mapping table: code 32769 maps to 12 and code 32783 to 2.
    EXPECT_EQ(buttons[12], 1.0f);
    EXPECT_EQ(buttons[2], 1.0f);
    EXPECT_EQ(buttons[13], 0.0f);
    // The left trigger lands at index 10, where code 32775 looks for it. It keeps its analogue
    // value, and the pad's threshold decides whether it is down.
    EXPECT_NEAR(buttons[10], 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(axes[1], 1.0f);

    CGamepad pad(16, 4);
    pad.Update(buttons, axes);
    // gp_axislv reads the stick negated: up is negative for the game.
    EXPECT_FLOAT_EQ(pad.GetAxisValue(Gamepad_MapAxis(0, 32786)), -1.0f);
    EXPECT_TRUE(pad.ButtonCheck(Gamepad_MapButton(0, 32775))) << "trigger at half is down";
}

TEST_F(GamepadTest, DirectInputHatsBecomeAxes)
{
    JoystickState s;
    s.axisCount = 2;
    s.axes[0] = 32767;
    // Hats are given in hundredths of a degree clockwise from up. 4500 is 45 degrees, so both of
    // its axes are sin 45 = cos 45 = 0.707; 18000 points straight down, so the vertical axis is
    // -1.
    s.hats[0] = 4500;
    s.hats[1] = 18000;
    s.hats[2] = kHatCentred;
    s.hats[3] = kHatCentred;
    // Hat n writes axes 32 + 2n and 33 + 2n, so four hats after 32 plain axes need 40.
    float buttons[128], axes[40];
    DInput_StateToValues(s, buttons, axes);
    EXPECT_FLOAT_EQ(axes[0], 1.0f);
    EXPECT_NEAR(axes[32], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(axes[33], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(axes[35], -1.0f, 1e-5);
    EXPECT_EQ(axes[36], 0.0f);
    // The stick reports two axes; a higher one is written as 0 and does not keep the array's old
    // content.
    EXPECT_EQ(axes[10], 0.0f);

    CGamepad pad(128, 40);
    s.hats[0] = 18000;
    DInput_StateToValues(s, buttons, axes);
    pad.Update(buttons, axes);
    // The mapped code leads to axis 33 rather than a button, and counts as down because that axis
    // is negative.
    EXPECT_TRUE(pad.ButtonCheck(Gamepad_MapButton(4, 32782))) << "gp_padd with the hat down";
    EXPECT_FALSE(pad.ButtonCheck(Gamepad_MapButton(4, 32781)));
    s.hats[0] = kHatCentred;
    DInput_StateToValues(s, buttons, axes);
    pad.Update(buttons, axes);
    EXPECT_FALSE(pad.ButtonCheck(Gamepad_MapButton(4, 32782)));
}

TEST_F(GamepadTest, TableSizeFollowsDirectInputSwitch)
{
    Gamepad_SetOptions(false, true);
    Gamepad_Init();
    EXPECT_EQ(Gamepad_Count(), 4);
    Gamepad_SetOptions(true, true);
    Gamepad_Init();
    // The DirectInput switch adds 8 slots to the 4 for XInput, and a second Gamepad_Init rebuilds
    // the table to the new size.
    EXPECT_EQ(Gamepad_Count(), 12);
}

// SDL's virtual joysticks stand in for real pads: one with a controller
// mapping (XInput slot), one without (a DirectInput slot).
struct VirtualPads : GamepadTest {
    void SetUp() override
    {
        GamepadTest::SetUp();
        ASSERT_TRUE(Platform_GamepadInit()) << SDL_GetError();
        XInput_Load();
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is present";
        // The list of async events starts empty, so the count at the end of the test covers only
        // its own pads.
        Async_Shutdown();
        Async_Init();
    }
    void TearDown() override
    {
        Gamepad_Shutdown();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        Async_Shutdown();
        GamepadTest::TearDown();
    }
    static int AttachController()
    {
        return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    }
    // The numbers are 2 axes, 4 buttons and 1 hat.
    static int AttachStick() { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 1); }
};

TEST_F(VirtualPads, ControllerAndStickFillTheirSlotsAndComeAndGo)
{
    const int controller = AttachController();
    ASSERT_GE(controller, 0) << SDL_GetError();
    // Without a mapping the controller would not count as an XInput pad, and the slot numbers
    // below would not hold.
    if (!SDL_IsGameController(controller)) GTEST_SKIP() << "SDL gives virtual controllers no mapping here";
    const int stick = AttachStick();
    ASSERT_GE(stick, 0) << SDL_GetError();
    Gamepad_Init();
    ASSERT_EQ(Gamepad_Count(), 12);
    EXPECT_TRUE(Gamepad_Get(0)->Connected());
    EXPECT_STREQ(Gamepad_Get(0)->Description(), "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
    EXPECT_FALSE(Gamepad_Get(4)->Connected()) << "a DirectInput pad connects on its first poll";

    // SDL finds a joystick by its instance id only while it is open, so the checks below also show
    // that both devices have been opened.
    SDL_Joystick* c = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(controller));
    SDL_Joystick* s = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(stick));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(s, nullptr);
    SDL_JoystickSetVirtualButton(c, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(c, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualHat(s, 0, SDL_HAT_UP);
    SDL_JoystickSetVirtualButton(s, 2, 1);
    // The values set on the virtual devices reach the pads with this poll.
    Gamepad_Update();
    EXPECT_TRUE(Gamepad_Get(0)->ButtonCheckPressed(Gamepad_MapButton(0, 32769)));
    // Axis 1 is read without the negating bit, so a stick pushed up gives +1.
    EXPECT_FLOAT_EQ(Gamepad_Get(0)->GetAxisValue(1), 1.0f);
    EXPECT_TRUE(Gamepad_Get(4)->Connected());
    EXPECT_TRUE(Gamepad_Get(4)->ButtonCheck(2));
    EXPECT_TRUE(Gamepad_Get(4)->ButtonCheck(Gamepad_MapButton(4, 32781))) << "gp_padu from the hat";

    // Unplugged: the slot is lost and reads nothing; plugged in again it
    // takes the pad it released.
    SDL_JoystickDetachVirtual(stick);
    Gamepad_Rescan();
    EXPECT_FALSE(Gamepad_Get(4)->Connected());
    EXPECT_FALSE(Gamepad_Get(4)->ButtonCheck(2));
    const int again = AttachStick();
    ASSERT_GE(again, 0);
    Gamepad_Rescan();
    // The rescan gives the stick its slot again, but the pad counts as connected only once it has
    // been polled.
    Gamepad_Update();
    EXPECT_TRUE(Gamepad_Get(4)->Connected());
    // The stick went back to slot 4 and did not take the next free one.
    EXPECT_FALSE(Gamepad_Get(5)->Connected());
    EXPECT_GE(Async_ListCount(), 4) << "discovered, discovered, lost, discovered";
}

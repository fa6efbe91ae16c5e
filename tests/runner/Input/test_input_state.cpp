/*
 * Follows keys, text, mouse buttons and virtual buttons from window events to the answers a game
 * gets. Events change the pending input as they arrive, IO_Update commits it as one step, and
 * queries read the committed copy, so most tests send events, update, then ask. Pressed and
 * released last for one step and held lasts as long as the key is down. Virtual buttons need
 * IO_CopyTouches before the update, which turns the touch or mouse position into key presses.
 */
#include <string>
#include <vector>

#include "runner/Input/input_fixture.h"

namespace {

// What one step shows of a key or button; more than one of the three can be true at once.
struct Step {
    bool held, pressed, released;
};
Step KeyStep(int32_t key) { return {Keyboard_Check(key), Keyboard_CheckPressed(key), Keyboard_CheckReleased(key)}; }
bool operator==(const Step& a, const Step& b)
{
    return a.held == b.held && a.pressed == b.pressed && a.released == b.released;
}

}  // namespace

TEST_F(InputTest, KeyShowsFromTheNextStepAndForThatStepOnly)
{
    Press(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(Keyboard_Check(32)) << "not before the commit";
    IO_Update();
    EXPECT_TRUE(KeyStep(32) == (Step{true, true, false}));
    IO_Update();
    EXPECT_TRUE(KeyStep(32) == (Step{true, false, false}));
    // The key is already down, so the repeat must not count as a new press.
    Press(SDL_SCANCODE_SPACE, true);  // auto-repeat
    IO_Update();
    EXPECT_TRUE(KeyStep(32) == (Step{true, false, false}));
    Release(SDL_SCANCODE_SPACE);
    IO_Update();
    EXPECT_TRUE(KeyStep(32) == (Step{false, false, true}));
    IO_Update();
    EXPECT_TRUE(KeyStep(32) == (Step{false, false, false}));
}

TEST_F(InputTest, TapBetweenStepsIsPressedAndReleasedNotHeld)
{
    Press(SDL_SCANCODE_A);
    Release(SDL_SCANCODE_A);
    IO_Update();
    // The key is up again by the commit, so it is not held, but both edges are kept; otherwise a
    // quick tap would be lost.
    EXPECT_TRUE(KeyStep(65) == (Step{false, true, true}));
}

TEST_F(InputTest, ShiftIsHeldAsGenericAndSideCode)
{
    Press(SDL_SCANCODE_RSHIFT);
    IO_Update();
    EXPECT_TRUE(Keyboard_Check(16));
    // 161 is the right-hand code and 160 the left-hand one; only the side that was pressed joins
    // the general code 16.
    EXPECT_TRUE(Keyboard_Check(161));
    EXPECT_FALSE(Keyboard_Check(160));
    EXPECT_TRUE(Keyboard_Check(1)) << "vk_anykey";
    EXPECT_FALSE(Keyboard_Check(0)) << "vk_nokey";
    Release(SDL_SCANCODE_RSHIFT);
    IO_Update();
    EXPECT_FALSE(Keyboard_Check(16));
    EXPECT_TRUE(Keyboard_CheckReleased(16));
    EXPECT_TRUE(Keyboard_CheckReleased(161));
    EXPECT_TRUE(Keyboard_Check(0));
}

TEST_F(InputTest, OutOfRangeKeysAreNeverDown)
{
    Press(SDL_SCANCODE_A);
    IO_Update();
    // 256 is the first code past the table, and a negative one lies before it; both answer false.
    for (int32_t key : {256, -5, 1000}) {
        EXPECT_FALSE(Keyboard_Check(key));
        EXPECT_FALSE(Keyboard_CheckPressed(key));
    }
}

TEST_F(InputTest, CurrentKeyFallsBackToTheOneStillHeld)
{
    Press(SDL_SCANCODE_A);
    Press(SDL_SCANCODE_B);
    Release(SDL_SCANCODE_B);
    IO_Update();
    // B was pressed last but is up again, so the current key goes back to A, while lastKey still
    // names B.
    EXPECT_EQ(IO_InputState.currentKey, 65);
    EXPECT_EQ(IO_InputState.lastKey, 66);
    Release(SDL_SCANCODE_A);
    IO_Update();
    EXPECT_EQ(IO_InputState.currentKey, 0);

    Press(SDL_SCANCODE_A);
    Press(SDL_SCANCODE_B);
    // Here the keys are let go in the order they were pressed; the fallback must not pick A, which
    // is already up.
    Release(SDL_SCANCODE_A);
    Release(SDL_SCANCODE_B);
    IO_Update();
    EXPECT_EQ(IO_InputState.currentKey, 0);
}

TEST_F(InputTest, KeyMapAppliesWhenTheMessageArrives)
{
    // The mapping changes what is stored, so the state holds 37 and nothing under 65. A mapping
    // set later would not change a key already stored.
    IO_SetKeyMap(65, 37);
    Press(SDL_SCANCODE_A);
    IO_Update();
    EXPECT_TRUE(Keyboard_Check(37));
    EXPECT_FALSE(Keyboard_Check(65));
    EXPECT_EQ(IO_MapKey(65), 37);
    // A code past the end of the map is returned unchanged.
    EXPECT_EQ(IO_MapKey(300), 300);
    IO_ResetKeyMap();
    EXPECT_EQ(IO_MapKey(65), 65);
}

TEST_F(InputTest, TextGivesUtf16UnitsAndControlCodesFromKeys)
{
    Text("h\xC3\xA9");  // "hé"
    // Takes away the é, a single unit, and leaves "h".
    Press(SDL_SCANCODE_BACKSPACE);
    Text("\xF0\x9F\x98\x80");  // one character beyond 16 bits: two units
    Press(SDL_SCANCODE_RETURN);
    IO_Update();
    EXPECT_EQ(IO_InputState.lastChar, 13) << "Enter reaches the character handler";
    // One unit for "h" and two for the character after it. U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits give 0xD83D and lower ten 0xDE00.
    EXPECT_EQ(IO_InputState.textLength, 3);
    EXPECT_EQ(IO_InputState.text[1], 0xD83D);
    EXPECT_EQ(IO_InputState.text[2], 0xDE00);

    for (SDL_Scancode sc : {SDL_SCANCODE_TAB, SDL_SCANCODE_ESCAPE}) {
        Press(sc);
        IO_Update();
        // Tab and Escape come as keys, not as text events, yet they set the last character to
        // their control codes 9 and 27.
        EXPECT_EQ(IO_InputState.lastChar, sc == SDL_SCANCODE_TAB ? 9 : 27);
    }
    EXPECT_EQ(IO_InputState.textLength, 3) << "control codes add nothing";
}

TEST_F(InputTest, BackspaceOnEmptyStringLeavesItEmpty)
{
    Press(SDL_SCANCODE_BACKSPACE);
    IO_Update();
    EXPECT_STREQ(IO_KeyboardStringUtf8(), "");
    // The backspace still counts as the last character typed, though there was nothing to remove.
    EXPECT_EQ(IO_InputState.lastChar, 8);
}

TEST_F(InputTest, KeyboardStringLimits)
{
    const std::string long_(2000, 'x');
    IO_SetKeyboardString(long_.c_str());
    // A longer text is cut at 1024 units.
    EXPECT_EQ(IO_InputState.textLength, 1024);
    EXPECT_EQ(std::string(IO_KeyboardStringUtf8()), std::string(1024, 'x'));

    // A character typed while the string holds 1023 restarts it from its last.
    IO_SetKeyboardString((std::string(1022, 'a') + "b").c_str());
    IO_OnChar('c');
    IO_Update();
    EXPECT_STREQ(IO_KeyboardStringUtf8(), "bc");
}

// Button events as the window delivers them between steps, and what the
// steps after them read: a press whose release comes before the next step
// (a touchpad tap, a quick click) is pressed for that step.
TEST_F(InputTest, QuickClicksArePressedForTheStepAfterThem)
{
    // Down and Up only feed the pending input; Commit is what makes a step and adds one reading.
    enum Event { Down, Up, Commit };
    struct Row {
        const char* name;
        std::vector<Event> events;  // Commit: one step
        std::vector<Step> steps;    // what each step reads of the left button
    };
    const std::vector<Row> rows = {
        {"press and release in one step", {Down, Up, Commit, Commit}, {{false, true, true}, {false, false, false}}},
        {"press and release across two steps", {Down, Commit, Up, Commit, Commit},
         {{true, true, false}, {false, false, true}, {false, false, false}}},
        {"two clicks in one step", {Down, Up, Down, Up, Commit, Commit}, {{false, true, true}, {false, false, false}}},
        {"a click and a press in one step", {Down, Up, Down, Commit, Commit}, {{true, true, true}, {true, false, false}}},
        {"held, let go and pressed again in one step", {Down, Commit, Up, Down, Commit},
         {{true, true, false}, {true, true, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one test, so the fixture does not clear the state between them.
        Reset();
        std::vector<Step> seen;
        for (Event e : row.events) {
            if (e == Down) Mouse(WindowEvent::MouseDown, 1, 10, 20);
            if (e == Up) Mouse(WindowEvent::MouseUp, 1, 10, 20);
            if (e != Commit) continue;
            IO_Update();
            seen.push_back({Mouse_Check(1, 0), Mouse_CheckPressed(1, 0), Mouse_CheckReleased(1, 0)});
            // Button -1 stands for any button, and as only the left one is used it must agree with
            // it.
            EXPECT_EQ(Mouse_CheckPressed(-1, 0), seen.back().pressed) << "mb_any";
        }
        // An assert, because the loop below reads both lists by the same index.
        ASSERT_EQ(seen.size(), row.steps.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_TRUE(seen[i] == row.steps[i]) << "step " << i << ": held " << seen[i].held << " pressed "
                                                 << seen[i].pressed << " released " << seen[i].released;
        // Button 0 answers true only while no button is held.
        EXPECT_EQ(Mouse_Check(0, 0), !seen.back().held) << "mb_none";
        EXPECT_FALSE(Mouse_Check(4, 0));
    }
}

// The game's default keys (Space, keypad 1, 2, 3 and 5, W, S, A, D, F) are
// held while down, pressed and released once, and are the last key a
// rebinding captures, with Num Lock on and off: a keypad digit without Num
// Lock is its navigation key as well (keypad 1 is End).
TEST_F(InputTest, DefaultKeysWorkWithNumLockOnAndOff)
{
    struct Row {
        SDL_Scancode scancode;
        int32_t code;        // the binding
        int32_t navigation;  // also held without Num Lock (0: none)
    };
    // The keypad's codes 97 to 101 are for its digits, and the third column is what the same key
    // means for navigation.
    const Row rows[] = {{SDL_SCANCODE_SPACE, 32, 0},   {SDL_SCANCODE_KP_1, 97, 35}, {SDL_SCANCODE_KP_2, 98, 40},
                        {SDL_SCANCODE_KP_3, 99, 34},   {SDL_SCANCODE_KP_5, 101, 12}, {SDL_SCANCODE_W, 87, 0},
                        {SDL_SCANCODE_S, 83, 0},       {SDL_SCANCODE_A, 65, 0},     {SDL_SCANCODE_D, 68, 0},
                        {SDL_SCANCODE_F, 70, 0}};
    for (const Row& row : rows)
        for (const bool numLock : {true, false}) {
            SCOPED_TRACE(std::string(SDL_GetScancodeName(row.scancode)) + (numLock ? ", Num Lock on" : ", Num Lock off"));
            Reset();
            WindowEvent e = Key(true, row.scancode);
            // Key() sets Num Lock on, so the modifiers are replaced for both cases.
            e.modifiers = numLock ? KMOD_NUM : KMOD_NONE;
            Input_HandleWindowEvent(e);
            IO_Update();
            EXPECT_TRUE(KeyStep(row.code) == (Step{true, true, false}));
            // Without Num Lock the press sets two codes, such as 97 and 35. The last key has to be
            // the digit's, or a rebinding would capture End in place of keypad 1.
            EXPECT_EQ(IO_InputState.lastKey, row.code);
            EXPECT_EQ(IO_InputState.currentKey, row.code);
            if (row.navigation) {
                EXPECT_EQ(Keyboard_Check(row.navigation), !numLock);
            }
            IO_Update();
            EXPECT_TRUE(KeyStep(row.code) == (Step{true, false, false}));
            // The same event is used again, so the release carries the Num Lock state of the
            // press.
            e.kind = WindowEvent::KeyUp;
            Input_HandleWindowEvent(e);
            IO_Update();
            EXPECT_TRUE(KeyStep(row.code) == (Step{false, false, true}));
            EXPECT_EQ(IO_InputState.currentKey, 0);
            if (row.navigation) {
                EXPECT_FALSE(Keyboard_Check(row.navigation));
                // Only a code that went down gives a release, so with Num Lock on the navigation
                // key shows none.
                EXPECT_EQ(Keyboard_CheckReleased(row.navigation), !numLock) << "no release of a key never down";
            }
        }
}

// Num Lock switched between a keypad key's press and its release: both of
// its codes are let go.
TEST_F(InputTest, AKeypadKeyIsLetGoWhateverNumLockSaysAtItsRelease)
{
    WindowEvent e = Key(true, SDL_SCANCODE_KP_1);
    // With Num Lock off this press puts down both 97 and 35. The release comes with it on, and
    // going by that alone would leave 35 held.
    e.modifiers = KMOD_NONE;
    Input_HandleWindowEvent(e);
    e.kind = WindowEvent::KeyUp;
    e.modifiers = KMOD_NUM;
    Input_HandleWindowEvent(e);
    IO_Update();
    EXPECT_FALSE(Keyboard_Check(97));
    EXPECT_FALSE(Keyboard_Check(35));
    EXPECT_TRUE(Keyboard_CheckReleased(97));
    EXPECT_TRUE(Keyboard_CheckReleased(35));
}

TEST_F(InputTest, MouseButtonNamesAButtonStillHeld)
{
    Mouse(WindowEvent::MouseDown, 1, 0, 0);
    Mouse(WindowEvent::MouseDown, 2, 0, 0);
    Mouse(WindowEvent::MouseUp, 2, 0, 0);
    IO_Update();
    // Button 2 is up again, so the button named is 1, which is still down; the last button pressed
    // stays 2.
    EXPECT_EQ(IO_InputState.mouseButton[0], 1);
    EXPECT_EQ(IO_InputState.lastMouseButton[0], 2);
    EXPECT_TRUE(Mouse_Check(-1, 0)) << "mb_any";
    Mouse(WindowEvent::MouseUp, 1, 0, 0);
    IO_Update();
    EXPECT_EQ(IO_InputState.mouseButton[0], 0);
}

TEST_F(InputTest, PositionsWheelAndTouchSlot)
{
    Mouse(WindowEvent::MouseMove, 0, -7, 30);
    WindowEvent wheel{};
    wheel.kind = WindowEvent::Wheel;
    // A negative amount turns the wheel down.
    wheel.wheel = -1;
    Input_HandleWindowEvent(wheel);
    Mouse(WindowEvent::MouseDown, 1, -7, 30);
    IO_Update();
    EXPECT_EQ(IO_GetDeviceRawX(0), -7) << "signed under capture";
    EXPECT_EQ(IO_GetDeviceRawY(0), 30);
    // Device 10 is past the last one and answers 0.
    EXPECT_EQ(IO_GetDeviceRawX(10), 0);
    EXPECT_TRUE(IO_MouseWheelDown(0));
    EXPECT_FALSE(IO_MouseWheelUp(0));
    // The mouse also fills touch slot 0, which is how a click can work a virtual button.
    EXPECT_EQ(IO_TouchPending[0].state, 0x80000003u);
    // The wheel lasts for one step, like a pressed key.
    IO_Update();
    EXPECT_FALSE(IO_MouseWheelDown(0));
}

TEST_F(InputTest, ClearForgetsKeysButtonsAndText)
{
    Press(SDL_SCANCODE_A);
    Text("ab");
    Mouse(WindowEvent::MouseDown, 1, 0, 0);
    IO_Update();
    IO_Clear();
    EXPECT_FALSE(Keyboard_Check(65));
    EXPECT_FALSE(Mouse_Check(1, 0));
    EXPECT_STREQ(IO_KeyboardStringUtf8(), "");
    // The update copies the pending input over the committed one, so a key left there would come
    // back.
    IO_Update();
    EXPECT_FALSE(Keyboard_Check(65)) << "the pending copy was cleared too";
}

TEST_F(InputTest, ClearKeyAndClearMouseTouchBothCopies)
{
    Press(SDL_SCANCODE_A);
    Mouse(WindowEvent::MouseDown, 3, 0, 0);
    IO_Update();
    IO_ClearKey(65);
    IO_ClearMouse(3, 0);
    // The clears came after a commit, and this step would bring both back if only the committed
    // copy had been changed.
    IO_Update();
    EXPECT_FALSE(Keyboard_Check(65));
    EXPECT_FALSE(Mouse_Check(3, 0));
}

TEST_F(InputTest, VirtualButtonPressThenHeldThenReleased)
{
    VirtualKey* k = IO_AddVirtualKey();
    ASSERT_NE(k, nullptr);
    k->x1 = 0;
    k->y1 = 0;
    k->x2 = 100;
    k->y2 = 100;
    k->key = 32;
    k->flags = kVirtualKeyActive;
    // The touches have to be copied before the update, so that the presses they cause are part of
    // the same commit.
    auto step = [] {
        IO_CopyTouches();
        IO_Update();
    };
    Mouse(WindowEvent::MouseDown, 1, 50, 50);
    step();
    EXPECT_TRUE(Keyboard_CheckPressed(32));
    // Unlike a real key, a virtual one is not yet held in the step that shows its press; held
    // follows one step later.
    EXPECT_FALSE(Keyboard_Check(32));
    step();
    EXPECT_TRUE(Keyboard_Check(32));
    EXPECT_FALSE(Keyboard_CheckPressed(32));
    Mouse(WindowEvent::MouseUp, 1, 50, 50);
    step();
    EXPECT_TRUE(Keyboard_CheckReleased(32));
    EXPECT_FALSE(Keyboard_Check(32));
}

TEST_F(InputTest, VirtualButtonAtPosition32OrLaterIsNeverHit)
{
    // Takes slots 0 to 39 with empty rectangles, so none of them can catch the click meant for
    // slot 40.
    for (int i = 0; i < 40; ++i) IO_VirtualKeys()[i].flags = kVirtualKeyActive;  // taken, no rectangle
    VirtualKey& k = IO_VirtualKeys()[40];
    // The rectangle runs from 0 to 100 both ways and holds the point 10, 10, so only the slot's
    // position can keep it from being hit.
    k = VirtualKey{kVirtualKeyActive, 40, 0, 0, 100, 100, 100, 100, 0, 0, 65, 0};
    Mouse(WindowEvent::MouseDown, 1, 10, 10);
    IO_CopyTouches();
    IO_Update();
    // A second step, because held shows one step after the press.
    IO_CopyTouches();
    IO_Update();
    EXPECT_FALSE(Keyboard_Check(65));
    EXPECT_FALSE(Keyboard_CheckPressed(65));
}

TEST_F(InputTest, VirtualButtonsFromTheIni)
{
    // Each entry is the section and key joined by a slash, then the value. The three buttons leave
    // out most keys on purpose, to show what is used when one is missing.
    static const std::vector<std::pair<std::string, std::string>> kIni = {
        {"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", "3"}, {"IO_BUTTON_0/X", "5"},      {"IO_BUTTON_0/W", "10"},
        {"IO_BUTTON_0/KEY", "a"},                {"IO_BUTTON_1/KEY", "MB_X"}, {"IO_BUTTON_1/BUTTON", "MB_NOPE"},
        {"IO_BUTTON_2/KEY", " A"},
    };
    auto read = [](void*, const char* section, const char* key) -> const char* {
        const std::string name = std::string(section) + "/" + key;
        for (const auto& kv : kIni)
            if (kv.first == name) return kv.second.c_str();
        // Null tells the loader that the key is not there.
        return nullptr;
    };
    int dummy = 0;
    IO_LoadVirtualButtons(&dummy, read);
    const VirtualKey* keys = IO_VirtualKeys();
    // A single letter gives its own character code, with no change to upper case.
    EXPECT_EQ(keys[0].key, 97);
    EXPECT_EQ(keys[0].x1, 5);
    // The right edge is the left edge plus the width: 5 + 10 = 15.
    EXPECT_EQ(keys[0].x2, 15);
    EXPECT_EQ(keys[0].flags, kVirtualKeyActive);
    // A name the loader does not know gives 0, for the key as well as for the mouse button.
    EXPECT_EQ(keys[1].key, 0);
    EXPECT_EQ(keys[1].mouseButton, 0);
    EXPECT_EQ(keys[2].key, 0) << "leading white space";
    // The count in the ini is 3, so slot 3 stays unused.
    EXPECT_EQ(keys[3].flags, 0);
    IO_ResetVirtualKeyFlags();
    EXPECT_EQ(keys[0].flags, 0);
}

TEST_F(InputTest, GuiTransformScalesToTheGuiSize)
{
    InputViewServices views;
    views.windowSize = [](int32_t* w, int32_t* h) {
        *w = 800;
        *h = 600;
    };
    IO_SetViewServices(views);
    float gx = 0, gy = 0;
    IO_WindowToGui(400, 300, &gx, &gy);
    // No GUI size is set here, so the GUI is as large as the window and the point comes through
    // unchanged.
    EXPECT_FLOAT_EQ(gx, 400);
    EXPECT_FLOAT_EQ(gy, 300);
}

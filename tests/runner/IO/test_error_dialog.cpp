/*
 * Pins the names that error reports use for events, keys and mouse buttons, then the dialog that
 * shows a report. The name tests call the lookup functions with numbers from inside, between and
 * beyond the named ranges. The dialog tests check how the text is shaped and who gives the answer,
 * where 0 means ignore and 1 means abort. Hooks are global, so a test that replaces one keeps the
 * previous hook and puts it back. The last two tests depend on the display and skip themselves
 * where it does not suit them.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Code/Code_Error.h"
#include "Dialog/Platform_MessageBox.h"
#include "IO/IO_ErrorDialog.h"
#include "Memory/Memory_Manager.h"

namespace {

// A std::string cannot be built from a null pointer; this way a missing name shows up as a failed
// comparison instead of a crash.
std::string Name(const char* text) { return text ? text : "(null)"; }

TEST(ErrorEventNames, EveryEventType)
{
    // Collision names ask this hook for the object's name, so the test needs no loaded objects:
    // index 12 is known and 99 is not.
    const char* (*previous)(int32_t) = Error_SetObjectNameHook([](int32_t index) -> const char* {
        return index == 12 ? "obj_Wall" : "<undefined>";
    });
    struct Case {
        int type, number;
        const char* name;
    } cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {3, 0, " Step Event0"},
        {3, 2, " Step Event2"},
        {4, 12, "Collision Event with obj_Wall"},
        {4, 99, "Collision Event with <undefined>"},
        {5, 37, "Keyboard Event for <Left> Key"},
        {5, 65, "Keyboard Event for A-key Key"},
        {6, 4, "Mouse Event for Left Pressed"},
        {6, 12, "Mouse Event for <unknown>"},
        {7, 4, "Other Event: Room Start"},
        {7, 59, "Other Event: <unknown>"},
        {7, 63, "Async Event: Dialog"},
        {7, 64, "Async Event: <unknown>"},
        {8, 0, "Draw Event"},
        {8, 64, "Draw Event"},
        {9, 32, "Key Press Event for <Space> Key"},
        {10, 13, "Key Release Event for <Enter> Key"},
        {11, 0, "<Unknown Event>"},
        {12, 0, "<Unknown Event>"},
        {13, 0, "<Unknown Event>"},
        {-1, 0, "<Unknown Event>"},
        {100000, 0, "<Unknown Event>"},
    };
    // Type 7 covers two families, told apart by the number: 59 is still reported as an unknown
    // "Other Event", while 63 and 64 get the "Async Event" prefix. A step event carries its bare
    // number, so 2 gives " Step Event2".
    for (const Case& c : cases)
        EXPECT_EQ(Name(Error_GetEventName(c.type, c.number)), c.name) << c.type << "/" << c.number;
    Error_SetObjectNameHook(previous);
}

TEST(ErrorEventNames, KeyNames)
{
    struct Case {
        int key;
        const char* name;
    } cases[] = {
        {0, "<no key>"}, {1, "<any key>"}, {8, "<Backspace>"}, {9, "<Tab>"}, {13, "<Enter>"},
        {16, "<Shift>"}, {17, "<Ctrl>"}, {18, "<Alt>"}, {27, "<Escape>"}, {32, "<Space>"},
        {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"}, {36, "<Home>"}, {37, "<Left>"},
        {38, "<Up>"}, {39, "<Right>"}, {40, "<Down>"}, {45, "<Insert>"}, {46, "<Delete>"},
        {48, "0-key"}, {57, "9-key"}, {65, "A-key"}, {90, "Z-key"},
        {96, "Keypad-0"}, {105, "Keypad-9"},
        {106, "Keypad *"}, {107, "Keypad +"}, {108, "<unknown>"}, {109, "Keypad -"},
        {110, "Keypad ."}, {111, "Keypad /"},
        {112, "F1"}, {123, "F12"}, {124, "<unknown>"},
        {2, "<unknown>"}, {47, "<unknown>"}, {58, "<unknown>"}, {64, "<unknown>"}, {91, "<unknown>"},
        {97 + 256, "<unknown>"}, {-65, "<unknown>"},
    };
    // The last two keys show that the whole number is compared. 353 must not be cut to its low
    // byte, 97, which is a keypad key, and -65 must not be taken as 65, the A key.
    for (const Case& c : cases) EXPECT_EQ(Name(Error_GetKeyName(c.key)), c.name) << c.key;
}

TEST(ErrorEventNames, MouseNames)
{
    const char* named[] = {"Left Button", "Right Button", "Middle Button", "No Button", "Left Pressed",
                           "Right Pressed", "Middle Pressed", "Left Released", "Right Released",
                           "Middle Released", "Mouse Enter", "Mouse Leave"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Name(Error_GetMouseEventName(i)), named[i]) << i;
    const char* global[] = {"Glob Left Button", "Glob Right Button", "Glob Middle Button",
                            "Glob Left Pressed", "Glob Right Pressed", "Glob Middle Pressed",
                            "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Name(Error_GetMouseEventName(50 + i)), global[i]) << 50 + i;
    const char* directions[] = {"Left", "Right", "Up", "Down"};
    for (int pad = 1; pad <= 2; ++pad) {
        // Each pad has four directions, one unused number and eight buttons. Pad 1 takes 16 to 19
        // and 21 to 28, pad 2 takes 31 to 34 and 36 to 43, so 20 and 35 turn up among the unknown
        // numbers below.
        const int base = pad == 1 ? 16 : 31;
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(Name(Error_GetMouseEventName(base + d)),
                      "Joystick " + std::to_string(pad) + " " + directions[d]);
        for (int b = 1; b <= 8; ++b)
            EXPECT_EQ(Name(Error_GetMouseEventName(base + 4 + b)),
                      "Joystick " + std::to_string(pad) + " Button " + std::to_string(b));
    }
    EXPECT_EQ(Name(Error_GetMouseEventName(60)), "Mouse Wheel Up");
    EXPECT_EQ(Name(Error_GetMouseEventName(61)), "Mouse Wheel Down");
    for (int n : {-1, 12, 13, 14, 15, 20, 29, 30, 35, 44, 49, 59, 62})
        EXPECT_EQ(Name(Error_GetMouseEventName(n)), "<unknown>") << n;
}

TEST(ErrorEventNames, OtherAndAsyncNames)
{
    const char* named[] = {"Outside Room", "Intersect Boundary", "Game Start", "Game End", "Room Start",
                           "Room End", "No More Lives", "Animation End", "End Of Path", "No More Health"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Name(Error_GetOtherEventName(i)), named[i]) << i;
    // The ranges are 0 to 9 for the fixed names, 10 to 25 for user events, 40 to 47 and 50 to 57
    // for the views. The unknown numbers below sit at their edges.
    for (int i = 0; i <= 15; ++i)
        EXPECT_EQ(Name(Error_GetOtherEventName(10 + i)), "User Defined " + std::to_string(i));
    for (int i = 0; i <= 7; ++i) {
        EXPECT_EQ(Name(Error_GetOtherEventName(40 + i)), "Outside View " + std::to_string(i));
        EXPECT_EQ(Name(Error_GetOtherEventName(50 + i)), "Boundary View " + std::to_string(i));
    }
    EXPECT_EQ(Name(Error_GetOtherEventName(30)), "Close Button");
    EXPECT_EQ(Name(Error_GetOtherEventName(58)), "Animation Update");
    for (int n : {-1, 26, 29, 31, 39, 48, 49, 59, 60})
        EXPECT_EQ(Name(Error_GetOtherEventName(n)), "<unknown>") << n;

    struct Case {
        int number;
        const char* name;
    } async[] = {
        {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"}, {63, "Dialog"}, {64, "<unknown>"},
        {65, "<unknown>"}, {66, "IAP"}, {67, "Cloud"}, {68, "Networking"}, {69, "Steam"},
        {70, "Social"}, {71, "Push"}, {72, "Save-Load"}, {73, "Audio Recording"},
        {74, "Audio Playback"}, {75, "System Event"}, {76, "<unknown>"}, {59, "<unknown>"},
    };
    // 60 is "Image Loaded" here but unknown to Error_GetOtherEventName, so a caller has to choose
    // the right lookup first. 59 and 76 lie just outside the async range.
    for (const Case& c : async) EXPECT_EQ(Name(Error_GetAsyncEventName(c.number)), c.name) << c.number;
}

std::string BoxText(const std::string& in)
{
    // The returned buffer belongs to the caller and is released with MEM_FREE, so it is copied
    // into a string first.
    char* text = ErrorDialog_BoxText(in.c_str());
    std::string result = text;
    MEM_FREE(text);
    return result;
}

TEST(ErrorDialogBox, DropsCarriageReturnsWrapsAndCutsLongReports)
{
    EXPECT_EQ(BoxText("\r\n___\r\na\r\nb"), "\n___\na\nb");

    // Lines are wrapped at 100 characters (counting UTF-8 characters, not bytes).
    const std::string wide = std::string(99, 'w') + "\xC3\xA9" + "tail";
    // The 99 letters and the e-acute make 100 characters but 101 bytes. A limit counted in bytes
    // would cut the two-byte character in half.
    EXPECT_EQ(BoxText(wide), std::string(99, 'w') + "\xC3\xA9" + "\ntail");
    // A line of exactly 100 characters gets no break, not even at its end.
    EXPECT_EQ(BoxText(std::string(100, 'w')), std::string(100, 'w'));

    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    const std::string box = BoxText(lines);
    std::string expected;
    for (int i = 0; i < kErrorBoxLines; ++i) expected += "line " + std::to_string(i) + "\n";
    // The first kErrorBoxLines lines stay and one note stands for the rest. The test relies on
    // kErrorBoxLines being below 60.
    EXPECT_EQ(box, expected + "(the full report is on the console)");

    // Exactly the limit: nothing is cut.
    std::string fits;
    for (int i = 0; i < kErrorBoxLines; ++i) fits += (i ? "\n" : "") + std::to_string(i);
    EXPECT_EQ(BoxText(fits), fits);
}

TEST(ErrorDialogBox, HookReplacesTheDialog)
{
    // The hook captures nothing, so the variable it sets must be static.
    static bool s_ignored = false;
    ErrorDialogFn previous = ErrorDialog_SetHook([](const ErrorFormRecord& form) {
        s_ignored = form.canIgnore;
        return 0;
    });
    EXPECT_EQ(ErrorDialog_Show({"text", true}), 0);
    EXPECT_TRUE(s_ignored);
    // Error_Dialog goes through the same hook and turns its answer 0 into false.
    EXPECT_FALSE(Error_Dialog("text", true));
    ErrorDialog_SetHook(previous);
}

// With no display at all the default dialog cannot appear: the error is
// taken as Abort.
TEST(ErrorDialogBox, WithoutADisplayTheAnswerIsAbort)
{
    // A display opened earlier in this process would show the runner's own
    // window, which waits for an answer.
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "video runs in this process";
    ErrorDialogFn previous = ErrorDialog_SetHook(nullptr);
    const MessageBoxHookFn box = Platform_SetMessageBoxHook(nullptr);  // SDL itself is asked
    const char* display = getenv("DISPLAY");
    // The value is copied before unsetenv, because the pointer from getenv need not stay valid
    // once the environment changes.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStderr();
    // The answer is 1 even though the form allows ignoring: with nobody able to choose, the error
    // is not passed over.
    EXPECT_EQ(ErrorDialog_Show({"\r\n___\r\nsomething failed", true}), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("treated as Abort"), std::string::npos) << said;
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    Platform_SetMessageBoxHook(box);
    ErrorDialog_SetHook(previous);
}

// A display without what SDL's box needs (a bare X server has no core
// fonts): the same choice comes up in the runner's own window, so a
// recoverable error can still be ignored.
TEST(ErrorDialogBox, WhereSDLsBoxFailsTheRunnersWindowAsks)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
    const char* driver = SDL_GetCurrentVideoDriver();
    // The offscreen and dummy drivers start without a screen, so they do not count as a display
    // here.
    if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) GTEST_SKIP() << "no display";
    ErrorDialogFn previous = ErrorDialog_SetHook(nullptr);
    // Makes the system box report failure, which sends ErrorDialog_Show on to the runner's own
    // window.
    MessageBoxHookFn previousBox = Platform_SetMessageBoxHook(
        [](MessageBoxIcon, const char*, const char*, const MessageBoxButton*, int) { return MESSAGEBOX_FAILED; });
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    // The next window is the dialog's: a click on its fourth button, Ignore
    // (the row of four buttons under one line of text), pushed by a timer
    // until the modal dialog takes it.
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    ASSERT_NE(probe, nullptr);
    static SDL_Event s_click;
    s_click = SDL_Event{};
    s_click.type = SDL_MOUSEBUTTONDOWN;
    s_click.button.windowID = SDL_GetWindowID(probe) + 1;
    s_click.button.button = SDL_BUTTON_LEFT;
    // The row of buttons starts at 720 - 14 - 360 - 30 = 316. Each button takes 90 plus a gap of
    // 10, so the fourth starts at 616, and 45 more is its middle, 661.
    s_click.button.x = 720 - 14 - 4 * 90 - 3 * 10 + 3 * 100 + 45;
    s_click.button.y = 48 + 14;
    SDL_DestroyWindow(probe);
    // ErrorDialog_Show blocks this thread, so the click has to come from a timer. Returning the
    // interval keeps it firing every 30 ms, since a click pushed before the window exists finds no
    // taker.
    const SDL_TimerID timer = SDL_AddTimer(
        30,
        [](Uint32 interval, void*) -> Uint32 {
            SDL_PushEvent(&s_click);
            return interval;
        },
        nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ErrorDialog_Show({"something failed", true}), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    SDL_RemoveTimer(timer);
    // The abort message must be missing too, which shows that the 0 came from the click.
    EXPECT_EQ(said.find("cannot be shown"), std::string::npos) << said;
    Platform_SetMessageBoxHook(previousBox);
    ErrorDialog_SetHook(previous);
}

}  // namespace

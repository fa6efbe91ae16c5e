/*
 * Checks the translation between SDL scancodes and Windows virtual-key numbers in both directions.
 * The expected numbers are written out by key name, apart from the layer's own table, and a sweep
 * over the scancodes compares the two. Further tests cover what a plain table cannot show: the
 * keyboard layout, Num Lock, left and right modifiers, and a pushed key event read back from SDL's
 * queue. Only that last test needs an SDL subsystem, which it starts and stops itself.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Input/Platform_KeyCodes.h"

namespace {

// Every key the runner has a code for, by SDL's own name for its position,
// with the Windows virtual-key number it must give (Num Lock on).
const std::map<std::string, int32_t>& ExpectedByName()
{
    // Built on the first call and kept, so the returned reference stays valid. Several keys share
    // a number, such as "Return" and "Keypad Enter" with 13 or "\" and "#" with 220, so the map
    // cannot simply be turned round.
    static const std::map<std::string, int32_t> m = {
        {"A", 65}, {"B", 66}, {"C", 67}, {"D", 68}, {"E", 69}, {"F", 70}, {"G", 71}, {"H", 72}, {"I", 73},
        {"J", 74}, {"K", 75}, {"L", 76}, {"M", 77}, {"N", 78}, {"O", 79}, {"P", 80}, {"Q", 81}, {"R", 82},
        {"S", 83}, {"T", 84}, {"U", 85}, {"V", 86}, {"W", 87}, {"X", 88}, {"Y", 89}, {"Z", 90},
        {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55}, {"8", 56}, {"9", 57},
        {"0", 48}, {"Return", 13}, {"Escape", 27}, {"Backspace", 8}, {"Tab", 9}, {"Space", 32}, {"-", 189},
        {"=", 187}, {"[", 219}, {"]", 221}, {"\\", 220}, {"#", 220}, {";", 186}, {"'", 222}, {"`", 192},
        {",", 188}, {".", 190}, {"/", 191}, {"CapsLock", 20}, {"F1", 112}, {"F2", 113}, {"F3", 114},
        {"F4", 115}, {"F5", 116}, {"F6", 117}, {"F7", 118}, {"F8", 119}, {"F9", 120}, {"F10", 121},
        {"F11", 122}, {"F12", 123}, {"PrintScreen", 44}, {"ScrollLock", 145}, {"Pause", 19}, {"Insert", 45},
        {"Home", 36}, {"PageUp", 33}, {"Delete", 46}, {"End", 35}, {"PageDown", 34}, {"Right", 39},
        {"Left", 37}, {"Down", 40}, {"Up", 38}, {"Numlock", 144}, {"Keypad /", 111}, {"Keypad *", 106},
        {"Keypad -", 109}, {"Keypad +", 107}, {"Keypad Enter", 13}, {"Keypad 1", 97}, {"Keypad 2", 98},
        {"Keypad 3", 99}, {"Keypad 4", 100}, {"Keypad 5", 101}, {"Keypad 6", 102}, {"Keypad 7", 103},
        {"Keypad 8", 104}, {"Keypad 9", 105}, {"Keypad 0", 96}, {"Keypad .", 110}, {"Application", 93},
        {"F13", 124}, {"F14", 125}, {"F15", 126}, {"F16", 127}, {"F17", 128}, {"F18", 129}, {"F19", 130},
        {"F20", 131}, {"F21", 132}, {"F22", 133}, {"F23", 134}, {"F24", 135}, {"Execute", 43}, {"Help", 47},
        {"Menu", 93}, {"Select", 41}, {"Mute", 173}, {"VolumeUp", 175}, {"VolumeDown", 174},
        {"Separator", 108}, {"Cancel", 3}, {"Clear", 12}, {"Left Ctrl", 162}, {"Left Shift", 160},
        {"Left Alt", 164}, {"Left GUI", 91}, {"Right Ctrl", 163}, {"Right Shift", 161}, {"Right Alt", 165},
        {"Right GUI", 92}, {"AudioNext", 176}, {"AudioPrev", 177}, {"AudioStop", 178}, {"AudioPlay", 179},
        {"AudioMute", 173}, {"MediaSelect", 181}, {"Mail", 180}, {"Calculator", 183}, {"Computer", 182},
        {"AC Search", 170}, {"AC Home", 172}, {"AC Back", 166}, {"AC Forward", 167}, {"AC Stop", 169},
        {"AC Refresh", 168}, {"AC Bookmarks", 171}, {"Sleep", 95},
    };
    return m;
}

// A keycode that is no letter or digit, so the position alone decides.
int32_t PositionOnly(int32_t scancode) { return SDL_SCANCODE_TO_KEYCODE(scancode); }

}  // namespace

TEST(KeyCodes, EveryScancodeGivesItsCodeOrNone)
{
    const auto& expected = ExpectedByName();
    int32_t named = 0;
    for (int32_t sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
        // A name that is not in the map, the empty one included, means that the key must give 0.
        const auto it = expected.find(name ? name : "");
        int32_t want = it == expected.end() ? 0 : it->second;
        // Adds 1 for each scancode found in the map; the sum is compared with the size of the
        // layer's table at the end.
        named += it != expected.end();
        if (sc == SDL_SCANCODE_NONUSBACKSLASH) {  // SDL gives this key no name
            want = 226;
            ++named;
        }
        // Num Lock is passed as on because the map lists the keypad digits by their digit codes,
        // such as 97 for "Keypad 1".
        EXPECT_EQ(Platform_VirtualKey(sc, PositionOnly(sc), KMOD_NUM), want) << "scancode " << sc << " " << name;
    }
    int32_t rows = 0;
    Platform_KeyCodeTable(&rows);
    // Catches rows in the layer's table that this map does not account for, as well as missing
    // ones.
    EXPECT_EQ(rows, named);
}

TEST(KeyCodes, EveryCodeGoesBackToAKeyThatGivesIt)
{
    int32_t rows = 0;
    const KeyCodeRow* table = Platform_KeyCodeTable(&rows);
    for (int32_t i = 0; i < rows; ++i) {
        // The scancode need not be the one in the same row: 13 belongs to two keys, and either
        // will do as long as it gives 13 again.
        const int32_t sc = Platform_ScancodeOfVirtualKey(table[i].key);
        ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << table[i].key;
        EXPECT_EQ(Platform_VirtualKey(sc, PositionOnly(sc), KMOD_NUM), table[i].key);
    }
    // The side-neutral codes 16, 17 and 18 are given by no key, so the loop above does not reach
    // them. They go back to the left key of each pair.
    EXPECT_EQ(Platform_ScancodeOfVirtualKey(16), SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(Platform_ScancodeOfVirtualKey(17), SDL_SCANCODE_LCTRL);
    EXPECT_EQ(Platform_ScancodeOfVirtualKey(18), SDL_SCANCODE_LALT);
    // A code that belongs to no key gives the unknown scancode.
    EXPECT_EQ(Platform_ScancodeOfVirtualKey(7), SDL_SCANCODE_UNKNOWN);
}

TEST(KeyCodes, LettersAndDigitsFollowTheLayout)
{
    // On a French layout the key at Q's place types "a" and gives A's code;
    // the digit row types symbols and keeps the digit codes by position.
    EXPECT_EQ(Platform_VirtualKey(SDL_SCANCODE_Q, 'a', 0), 65);
    // The typed letter outranks the position: "m" gives 77, although this position alone would
    // give 186.
    EXPECT_EQ(Platform_VirtualKey(SDL_SCANCODE_SEMICOLON, 'm', 0), 77);
    // "&" is neither a letter nor a digit, so the position decides and the key keeps 49, the code
    // of "1".
    EXPECT_EQ(Platform_VirtualKey(SDL_SCANCODE_1, '&', 0), 49);
    EXPECT_EQ(Platform_VirtualKey(SDL_SCANCODE_Z, 'y', 0), 89);
}

TEST(KeyCodes, KeypadWithoutNumLockGivesNavigation)
{
    // With no modifier bits set, the keypad digits and the period give navigation codes: Keypad 1
    // gives 35, the code of End, in place of 97. Enter gives 13 either way.
    const struct {
        SDL_Scancode sc;
        int32_t key;
    } cases[] = {{SDL_SCANCODE_KP_1, 35}, {SDL_SCANCODE_KP_2, 40}, {SDL_SCANCODE_KP_3, 34},
                 {SDL_SCANCODE_KP_4, 37}, {SDL_SCANCODE_KP_5, 12}, {SDL_SCANCODE_KP_6, 39},
                 {SDL_SCANCODE_KP_7, 36}, {SDL_SCANCODE_KP_8, 38}, {SDL_SCANCODE_KP_9, 33},
                 {SDL_SCANCODE_KP_0, 45}, {SDL_SCANCODE_KP_PERIOD, 46}, {SDL_SCANCODE_KP_ENTER, 13}};
    for (const auto& c : cases) EXPECT_EQ(Platform_VirtualKey(c.sc, PositionOnly(c.sc), 0), c.key) << c.sc;
}

TEST(KeyCodes, SideModifiersHaveTheirGenericCode)
{
    // Pairs of input and expected result. Codes that are not a left or right modifier give 0, and
    // that includes 16, which is already generic.
    const int32_t cases[][2] = {{160, 16}, {161, 16}, {162, 17}, {163, 17}, {164, 18}, {165, 18}, {16, 0}, {65, 0}};
    for (const auto& c : cases) EXPECT_EQ(Platform_GenericModifier(c[0]), c[1]) << c[0];
}

TEST(KeyCodes, PushedKeyComesBackAsItsCode)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Empties the queue first, so that the one event read in the loop is the one just pushed.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int32_t key : {32, 65, 97, 160, 16}) {
        ASSERT_TRUE(Platform_PushKeyEvent(key, true));
        SDL_Event e;
        // Takes one event of whatever type from the front and removes it, so each round starts
        // with an empty queue and a stray event would fail the type check.
        ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1) << SDL_GetError();
        EXPECT_EQ(e.type, SDL_KEYDOWN);
        // The event's own modifier state is used here: 97 comes back only if that state includes
        // Num Lock, since Keypad 1 gives 35 without it.
        const int32_t back = Platform_VirtualKey(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod);
        // The generic Shift code 16 is sent as the left Shift key, so it comes back as 160; the
        // others return unchanged.
        EXPECT_EQ(back, key == 16 ? 160 : key);
    }
    // No key has code 7, so there is no scancode to send and the push is refused.
    EXPECT_FALSE(Platform_PushKeyEvent(7, true));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

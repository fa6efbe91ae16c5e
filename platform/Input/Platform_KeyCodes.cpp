/*
 * Translates both ways between SDL keys and Windows virtual-key numbers. One table pairs scancodes
 * with codes; a constexpr array indexed by scancode answers the forward direction, while the
 * reverse direction scans the table itself, so row order decides which key a shared code maps back
 * to. Key events go through Platform_VirtualKey, which tries the keycode first, then the keypad
 * rule, then the position. The functions that read the keyboard or queue an event turn a code back
 * into a scancode and check that the SDL subsystem they need is running.
 */
#include "Input/Platform_KeyCodes.h"

#include <SDL.h>

namespace {

// Keys by position, in scancode order. Punctuation takes the code of the
// key at that place on a US keyboard, as Windows does.
constexpr KeyCodeRow kTable[] = {
    {SDL_SCANCODE_A, 65}, {SDL_SCANCODE_B, 66}, {SDL_SCANCODE_C, 67}, {SDL_SCANCODE_D, 68},
    {SDL_SCANCODE_E, 69}, {SDL_SCANCODE_F, 70}, {SDL_SCANCODE_G, 71}, {SDL_SCANCODE_H, 72},
    {SDL_SCANCODE_I, 73}, {SDL_SCANCODE_J, 74}, {SDL_SCANCODE_K, 75}, {SDL_SCANCODE_L, 76},
    {SDL_SCANCODE_M, 77}, {SDL_SCANCODE_N, 78}, {SDL_SCANCODE_O, 79}, {SDL_SCANCODE_P, 80},
    {SDL_SCANCODE_Q, 81}, {SDL_SCANCODE_R, 82}, {SDL_SCANCODE_S, 83}, {SDL_SCANCODE_T, 84},
    {SDL_SCANCODE_U, 85}, {SDL_SCANCODE_V, 86}, {SDL_SCANCODE_W, 87}, {SDL_SCANCODE_X, 88},
    {SDL_SCANCODE_Y, 89}, {SDL_SCANCODE_Z, 90},
    {SDL_SCANCODE_1, 49}, {SDL_SCANCODE_2, 50}, {SDL_SCANCODE_3, 51}, {SDL_SCANCODE_4, 52},
    {SDL_SCANCODE_5, 53}, {SDL_SCANCODE_6, 54}, {SDL_SCANCODE_7, 55}, {SDL_SCANCODE_8, 56},
    {SDL_SCANCODE_9, 57}, {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9}, {SDL_SCANCODE_SPACE, 32}, {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_EQUALS, 187}, {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_BACKSLASH, 220}, {SDL_SCANCODE_NONUSHASH, 220}, {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_GRAVE, 192}, {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_PERIOD, 190}, {SDL_SCANCODE_SLASH, 191}, {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_F1, 112}, {SDL_SCANCODE_F2, 113}, {SDL_SCANCODE_F3, 114}, {SDL_SCANCODE_F4, 115},
    {SDL_SCANCODE_F5, 116}, {SDL_SCANCODE_F6, 117}, {SDL_SCANCODE_F7, 118}, {SDL_SCANCODE_F8, 119},
    {SDL_SCANCODE_F9, 120}, {SDL_SCANCODE_F10, 121}, {SDL_SCANCODE_F11, 122}, {SDL_SCANCODE_F12, 123},
    {SDL_SCANCODE_PRINTSCREEN, 44}, {SDL_SCANCODE_SCROLLLOCK, 145}, {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45}, {SDL_SCANCODE_HOME, 36}, {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46}, {SDL_SCANCODE_END, 35}, {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_RIGHT, 39}, {SDL_SCANCODE_LEFT, 37}, {SDL_SCANCODE_DOWN, 40}, {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_KP_DIVIDE, 111}, {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_MINUS, 109}, {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_KP_1, 97}, {SDL_SCANCODE_KP_2, 98}, {SDL_SCANCODE_KP_3, 99}, {SDL_SCANCODE_KP_4, 100},
    {SDL_SCANCODE_KP_5, 101}, {SDL_SCANCODE_KP_6, 102}, {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104}, {SDL_SCANCODE_KP_9, 105}, {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_PERIOD, 110}, {SDL_SCANCODE_NONUSBACKSLASH, 226},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_F13, 124}, {SDL_SCANCODE_F14, 125}, {SDL_SCANCODE_F15, 126}, {SDL_SCANCODE_F16, 127},
    {SDL_SCANCODE_F17, 128}, {SDL_SCANCODE_F18, 129}, {SDL_SCANCODE_F19, 130}, {SDL_SCANCODE_F20, 131},
    {SDL_SCANCODE_F21, 132}, {SDL_SCANCODE_F22, 133}, {SDL_SCANCODE_F23, 134}, {SDL_SCANCODE_F24, 135},
    {SDL_SCANCODE_EXECUTE, 43}, {SDL_SCANCODE_HELP, 47}, {SDL_SCANCODE_MENU, 93},
    {SDL_SCANCODE_SELECT, 41}, {SDL_SCANCODE_MUTE, 173}, {SDL_SCANCODE_VOLUMEUP, 175},
    {SDL_SCANCODE_VOLUMEDOWN, 174}, {SDL_SCANCODE_SEPARATOR, 108},
    {SDL_SCANCODE_CANCEL, 3}, {SDL_SCANCODE_CLEAR, 12}, {SDL_SCANCODE_RETURN2, 13},
    {SDL_SCANCODE_LCTRL, 162}, {SDL_SCANCODE_LSHIFT, 160}, {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_LGUI, 91}, {SDL_SCANCODE_RCTRL, 163}, {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_RALT, 165}, {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_AUDIONEXT, 176}, {SDL_SCANCODE_AUDIOPREV, 177}, {SDL_SCANCODE_AUDIOSTOP, 178},
    {SDL_SCANCODE_AUDIOPLAY, 179}, {SDL_SCANCODE_AUDIOMUTE, 173}, {SDL_SCANCODE_MEDIASELECT, 181},
    {SDL_SCANCODE_MAIL, 180}, {SDL_SCANCODE_CALCULATOR, 183}, {SDL_SCANCODE_COMPUTER, 182},
    {SDL_SCANCODE_AC_SEARCH, 170}, {SDL_SCANCODE_AC_HOME, 172}, {SDL_SCANCODE_AC_BACK, 166},
    {SDL_SCANCODE_AC_FORWARD, 167}, {SDL_SCANCODE_AC_STOP, 169}, {SDL_SCANCODE_AC_REFRESH, 168},
    {SDL_SCANCODE_AC_BOOKMARKS, 171}, {SDL_SCANCODE_SLEEP, 95},
};
constexpr int32_t kTableSize = static_cast<int32_t>(sizeof kTable / sizeof kTable[0]);

// The code of every scancode, built once from the table.
struct ByScancode {
    // A scancode without a table row keeps 0, which callers read as no key.
    int16_t key[SDL_NUM_SCANCODES] = {};
    constexpr ByScancode()
    {
        // Evaluated at compile time, so a row with a scancode outside the array stops the build
        // instead of writing past its end. A second row for the same scancode would overwrite the
        // first.
        for (const KeyCodeRow& row : kTable) key[row.scancode] = static_cast<int16_t>(row.key);
    }
};
constexpr ByScancode kByScancode;

// Keypad digits and the point without Num Lock: the navigation keys they
// carry, in the order 1..9, 0, point.
int32_t KeypadNavigation(int32_t scancode)
{
    // Indexed by the distance from KP_1, which relies on SDL numbering keypad 1..9, 0 and point
    // consecutively. KP_7 is index 6 and gives 36 (Home); KP_5 is index 4 and gives 12 (Clear). No
    // entry is 0, so a result of 0 means the scancode lies outside this range.
    static constexpr int32_t kNav[] = {35, 40, 34, 37, 12, 39, 36, 38, 33, 45, 46};
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_PERIOD)
        return kNav[scancode - SDL_SCANCODE_KP_1];
    return 0;
}

}  // namespace

// The layout's answer comes first and the position is the fallback. On a French AZERTY keyboard
// the key at the US Q position sends keycode 'a' and gives 65; the key at the US 1 position sends
// '&', matches neither range, and gets 49 from its scancode.
int32_t Platform_VirtualKey(int32_t scancode, int32_t keycode, uint16_t modifiers)
{
    if (keycode >= 'a' && keycode <= 'z') return keycode - 'a' + 65;
    // Keypad scancodes are kept out, so one that arrives with a plain digit keycode still obeys
    // Num Lock below.
    if (keycode >= '0' && keycode <= '9' && !(scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0))
        return keycode;
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    // Has to come before the array lookup, which knows only the Num Lock codes: KP_7 gives 36 here
    // and 103 there.
    if (!(modifiers & KMOD_NUM)) {
        const int32_t nav = KeypadNavigation(scancode);
        if (nav) return nav;
    }
    return kByScancode.key[scancode];
}

int32_t Platform_KeypadKey(int32_t scancode)
{
    // KeypadNavigation serves only as the range test; its code is dropped and the array supplies
    // the digit code.
    return KeypadNavigation(scancode) ? kByScancode.key[scancode] : 0;
}

int32_t Platform_GenericModifier(int32_t key)
{
    if (key == 160 || key == 161) return 16;
    if (key == 162 || key == 163) return 17;
    if (key == 164 || key == 165) return 18;
    return 0;
}

int32_t Platform_ScancodeOfVirtualKey(int32_t key)
{
    // The generic codes have no table row, so the search below would miss them.
    switch (key) {
    case 16: return SDL_SCANCODE_LSHIFT;
    case 17: return SDL_SCANCODE_LCTRL;
    case 18: return SDL_SCANCODE_LALT;
    default: break;
    }
    // The first matching row wins: 13 finds Return before keypad Enter, and 220 finds Backslash
    // before NONUSHASH. Code 36 finds Home, since the keypad's navigation codes are not in the
    // table.
    for (const KeyCodeRow& row : kTable)
        if (row.key == key) return row.scancode;
    return SDL_SCANCODE_UNKNOWN;
}

const KeyCodeRow* Platform_KeyCodeTable(int32_t* count)
{
    if (count) *count = kTableSize;
    return kTable;
}

bool Platform_KeyDownNow(int32_t key)
{
    const int32_t scancode = Platform_ScancodeOfVirtualKey(key);
    if (scancode == SDL_SCANCODE_UNKNOWN || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    // The state array has count entries, so a scancode at or past it must not be used as an index.
    if (!state || scancode >= count) return false;
    if (state[scancode]) return true;
    // The generic modifiers are down with either side.
    if (key == 16) return state[SDL_SCANCODE_RSHIFT] != 0;
    // Reached only when the left key, the one the scratch lookup above stands for, is up.
    if (key == 17) return state[SDL_SCANCODE_RCTRL] != 0;
    if (key == 18) return state[SDL_SCANCODE_RALT] != 0;
    return false;
}

bool Platform_NumLockOn()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && (SDL_GetModState() & KMOD_NUM) != 0;
}

// Pushing an event does not change the keyboard state SDL keeps, so Platform_KeyDownNow does not
// see a key pushed here.
bool Platform_PushKeyEvent(int32_t key, bool down)
{
    const int32_t scancode = Platform_ScancodeOfVirtualKey(key);
    if (scancode == SDL_SCANCODE_UNKNOWN || SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    // Letters and digits name the key by its code, whatever the layout puts there.
    if (key >= 65 && key <= 90) event.key.keysym.sym = 'a' + (key - 65);
    else if (key >= 48 && key <= 57) event.key.keysym.sym = key;
    else event.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    // The keypad digit codes need Num Lock to come back as themselves.
    event.key.keysym.mod = static_cast<Uint16>(SDL_GetModState() | (key >= 96 && key <= 110 ? KMOD_NUM : 0));
    // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on failure; the last two both return false.
    return SDL_PushEvent(&event) == 1;
}

void Platform_StartTextInput()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_StartTextInput();
}

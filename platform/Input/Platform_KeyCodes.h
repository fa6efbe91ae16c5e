// SDL's keys as the runner's key codes, which are the Windows virtual-key
// numbers 0..255 (the game stores its key bindings as these numbers, so they
// must not depend on the platform).
//
// Letters and digits follow the keyboard layout (SDL's keycode), as Windows
// gives them: the key that types "a" is 65 on any layout. Every other key is
// named by its position (SDL's scancode). Keypad keys give the digit codes
// 96..105 while Num Lock is on and the navigation codes otherwise, as on
// Windows. Shift, Control and Alt come back as their side codes (160..165);
// the input layer reports the generic code (16, 17, 18) before them.
//
// Keys the runner's codes have no number for give 0 (not a key).
#pragma once

#include <cstdint>

// The key code of an SDL key event (SDL_Scancode, SDL_Keycode, SDL_Keymod
// numbers); 0 for a key with no code.
int32_t Platform_VirtualKey(int32_t scancode, int32_t keycode, uint16_t modifiers);

// The keypad code of a keypad digit or point key (96..105, 110) whatever
// Num Lock says; 0 for any other scancode.
int32_t Platform_KeypadKey(int32_t scancode);

// The generic code of a side-specific modifier (160/161 -> 16, 162/163 ->
// 17, 164/165 -> 18); 0 for any other code.
int32_t Platform_GenericModifier(int32_t key);

// The SDL scancode a key code is typed with (the left key for a generic
// modifier; the keypad key for 96..111); 0 (SDL_SCANCODE_UNKNOWN) for none.
int32_t Platform_ScancodeOfVirtualKey(int32_t key);

// The table the mapping by position uses, for tests: every scancode that has
// a code, with that code (the first row of a code is the key it is typed
// with).
struct KeyCodeRow {
    int32_t scancode;
    int32_t key;
};
const KeyCodeRow* Platform_KeyCodeTable(int32_t* count);

// Whether the key of a code is down now by the keyboard state SDL keeps for
// the focused window (Linux gives a program no global key state); false for
// a key with no scancode.
bool Platform_KeyDownNow(int32_t key);
// Num Lock as the keyboard's modifier state reports it.
bool Platform_NumLockOn();
// Queues a synthetic key-down or key-up event for the key of a code; it
// reaches the input layer at the next message pump. False when the code has
// no key or SDL's events are not running.
bool Platform_PushKeyEvent(int32_t key, bool down);
// Turns SDL's text events on (the window's typed characters).
void Platform_StartTextInput();

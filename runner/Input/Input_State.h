// The keyboard and mouse state that game code queries, and how window
// messages reach it.
//
// Input is double-buffered. The message handlers (IO_On*) write only the
// pending copy IO_PendingInput; once per step IO_Update clears the per-step
// flags of the game-facing copy IO_InputState and commits the pending copy
// into it, so a key pressed in the middle of a step shows at the start of the
// next one and stays the same for the whole step. Beside the two copies sit
// two touch blocks of 128 pointer slots: the handlers and each commit write
// the pending block, the main loop copies it over the frame block before each
// frame, and the virtual buttons read the frame block.
//
// A key or button pressed and released between two steps shows as pressed
// and released (not held) in the next step, so no tap or quick click is lost.
//
// Key codes are the Windows virtual-key numbers 0..255 (Platform_KeyCodes.h);
// Shift, Control and Alt are reported twice, generic (16, 17, 18) then side
// code (160..165), so both are held while the key is down. Buttons: 1 left,
// 2 right, 3 middle; devices 0..9, of which only 0 is fed here.
//
// Main thread only: handlers run from the message pump between frames and
// from the built-ins that pump messages themselves.
#pragma once

#include <cstdint>

constexpr int kInputKeys = 256;
constexpr int kInputDevices = 10;
constexpr int kInputButtons = 3;
constexpr int kKeyboardStringUnits = 1025;  // 1024 characters and a terminating 0
constexpr int kTouchSlots = 128;

struct InputState {
    uint16_t lastChar = 0;
    uint16_t text[kKeyboardStringUnits] = {};
    int32_t textLength = 0;  // shared with the pending copy's text
    int32_t lastKey = 0;
    int32_t currentKey = 0;
    uint8_t keyHeld[kInputKeys] = {};
    uint8_t keyReleased[kInputKeys] = {};
    uint8_t keyPressed[kInputKeys] = {};
    int32_t lastMouseButton[kInputDevices] = {};
    int32_t mouseButton[kInputDevices] = {};
    // Element (device d, button b) at d * 3 + (b - 1).
    uint8_t mouseHeld[kInputDevices * kInputButtons] = {};
    uint8_t mouseReleased[kInputDevices * kInputButtons] = {};
    uint8_t mousePressed[kInputDevices * kInputButtons] = {};
    uint8_t wheelUp[kInputDevices] = {};
    uint8_t wheelDown[kInputDevices] = {};
    int32_t cursorX = 0, cursorY = 0;      // desktop position at the last commit (recorded only)
    int32_t recordedX = 0, recordedY = 0;  // device 0's window position at the last commit
    int32_t deviceX[kInputDevices] = {};
    int32_t deviceY[kInputDevices] = {};
    int32_t keyMap[kInputKeys] = {};
    bool record = false;
    bool playback = false;
};

struct PendingInput {
    uint16_t lastChar = 0;
    uint16_t text[kKeyboardStringUnits] = {};
    int32_t previousKey = 0;  // the current key before the latest key-down
    int32_t lastKey = 0;
    int32_t currentKey = 0;
    uint8_t keyHeld[kInputKeys] = {};
    uint8_t keyReleased[kInputKeys] = {};
    uint8_t keyPressed[kInputKeys] = {};
    int32_t lastMouseButton = 0;
    int32_t mouseButton = 0;
    uint8_t mouseHeld[kInputButtons] = {};
    uint8_t mouseReleased[kInputButtons] = {};
    uint8_t mousePressed[kInputButtons] = {};
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
    int32_t mouseX = 0, mouseY = 0;  // window client coordinates (signed: capture goes outside)
    bool seed = true;                // the first commit copies the game-facing state back first
};

// One pointer slot: the state's top bit is set while the touch is down.
struct TouchPoint {
    uint32_t state;
    int32_t x, y;
    int32_t extra[2];
};
constexpr uint32_t kTouchDown = 0x80000000u;

extern InputState IO_InputState;
extern PendingInput IO_PendingInput;
extern TouchPoint IO_TouchPending[kTouchSlots];
extern TouchPoint IO_TouchFrame[kTouchSlots];

// ---- message handlers -----------------------------------------------------------------

void IO_OnKeyDown(int32_t key, int32_t modifiers, bool repeat);
void IO_OnKeyUp(int32_t key, int32_t modifiers);
// One UTF-16 code unit, control codes included.
void IO_OnChar(uint16_t code);
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnWheelUp();
void IO_OnWheelDown();

// ---- life cycle --------------------------------------------------------------------------

// Zeroes the frame touch block, clears the state, resets the key map, opens
// the record or playback file when asked for and builds the virtual-button
// table.
void IO_Init();
// The per-step commit (or playback), gamepad poll, virtual buttons, record.
void IO_Update();
// Copies the pending commit into IO_InputState, edges merged.
void IO_CommitPending();
// Every key and device 0's buttons and wheel cleared in both copies; the
// keyboard string emptied.
void IO_Clear();
// The pending touch block over the frame block (the main loop, each frame).
void IO_CopyTouches();
// Gamepads, the record or playback file and the virtual buttons released.
void IO_Shutdown();

// ---- typed cores (out-of-range keys, buttons and devices give false) -------------------

bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
bool IO_MouseButtonDown(int32_t button, int32_t device);
bool IO_MouseButtonPressed(int32_t button, int32_t device);
bool IO_MouseButtonReleased(int32_t button, int32_t device);
bool IO_MouseWheelUp(int32_t device);
bool IO_MouseWheelDown(int32_t device);
void IO_ClearKey(int32_t key);
void IO_ClearMouse(int32_t button, int32_t device);
int32_t IO_MapKey(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t mapped);
void IO_ResetKeyMap();

// The keyboard queries with vk_nokey (0: no key) and vk_anykey (1: any key);
// other codes outside 0..255 give false.
bool Keyboard_Check(int32_t key);
bool Keyboard_CheckPressed(int32_t key);
bool Keyboard_CheckReleased(int32_t key);
// The mouse queries with mb_any (-1) and mb_none (0) for one device.
bool Mouse_Check(int32_t button, int32_t device);
bool Mouse_CheckPressed(int32_t button, int32_t device);
bool Mouse_CheckReleased(int32_t button, int32_t device);

// The keyboard string as UTF-8 (a static buffer valid until the next call),
// and its setter (at most 1024 characters kept; null empties it).
const char* IO_KeyboardStringUtf8();
void IO_SetKeyboardString(const char* utf8);

// ---- services the input layer asks of the window and the views -------------------------

struct InputServices {
    // GetCursorPos: the pointer on the desktop. Null: 0, 0.
    void (*cursorPosition)(int32_t* x, int32_t* y) = nullptr;
    // The window message pump, once (io_handle and the waits).
    void (*pumpMessages)() = nullptr;
    // Pauses the caller (keyboard_wait, mouse_wait).
    void (*sleepMillis)(int32_t ms) = nullptr;
};
void IO_SetServices(const InputServices& services);
const InputServices& IO_GetServices();

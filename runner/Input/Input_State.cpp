/*
 * Gathers keyboard, mouse and wheel events in a pending copy and publishes them to the game-facing
 * copy once per step, where the queries read them. Held flags are levels that last until a
 * release, while pressed and released flags are edges that live for one step. Code that changes
 * state outside the event path, such as the clear calls and the keyboard string setter, writes
 * both copies, because the next commit would otherwise bring the old values back. The keyboard
 * string's length is the exception: it exists once and serves both texts.
 */
#include "Input/Input_State.h"

#include <cstring>

#include "Input/Input_Gamepad.h"
#include "Input/Input_Record.h"
#include "Input/Input_VirtualKeys.h"
#include "Support/Support_Utf8.h"

InputState IO_InputState;
PendingInput IO_PendingInput;
TouchPoint IO_TouchPending[kTouchSlots];
TouchPoint IO_TouchFrame[kTouchSlots];

namespace {

InputServices g_services;

bool KeyInRange(int32_t key) { return key >= 0 && key < kInputKeys; }
bool ButtonInRange(int32_t button, int32_t device)
{
    return button >= 1 && button <= kInputButtons && device >= 0 && device < kInputDevices;
}
// Buttons count from 1 and slots from 0: button 3 of device 2 is slot 2 * 3 + 2 = 8. Valid only
// for arguments that pass ButtonInRange.
int Slot(int32_t button, int32_t device) { return device * kInputButtons + (button - 1); }

// vk_nokey and vk_anykey over one of the key arrays.
bool KeyQuery(const uint8_t* keys, int32_t key)
{
    // Codes 0 and 1 are questions about the whole array here, so the flags of slots 0 and 1 cannot
    // be asked for singly. The scan still counts them.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int k = 0; k < kInputKeys && !any; ++k) any = keys[k] != 0;
        return key == 1 ? any : !any;
    }
    return KeyInRange(key) && keys[key] != 0;
}

bool MouseQuery(const uint8_t* buttons, int32_t button, int32_t device)
{
    // Comes before the none test, so a device outside the range gives false even for button 0.
    if (device < 0 || device >= kInputDevices) return false;
    if (button == -1 || button == 0) {
        bool any = false;
        for (int b = 1; b <= kInputButtons; ++b) any = any || buttons[Slot(b, device)] != 0;
        return button == -1 ? any : !any;
    }
    return ButtonInRange(button, device) && buttons[Slot(button, device)] != 0;
}

void SetTouch0(uint32_t state, int32_t x, int32_t y)
{
    IO_TouchPending[0].state = state;
    IO_TouchPending[0].x = x;
    IO_TouchPending[0].y = y;
    IO_TouchPending[0].extra[1] = 0;
}

}  // namespace

// ---- message handlers -----------------------------------------------------------------------

void IO_OnKeyDown(int32_t vk, int32_t, bool repeat)
{
    // The range test follows the mapping, so a key mapped outside 0..255 is silently dropped here
    // and in IO_OnKeyUp.
    const int32_t key = IO_MapKey(vk);
    if (!KeyInRange(key)) return;
    PendingInput& p = IO_PendingInput;
    p.lastKey = key;
    // One step of history, which IO_OnKeyUp uses to fall back to the key held before this one.
    p.previousKey = p.currentKey;
    p.currentKey = key;
    // Has to read the held flag before the next line sets it. Auto-repeat and a second key-down
    // without a release give no new press.
    if (p.keyHeld[key] != 1 && !repeat) p.keyPressed[key] = 1;
    p.keyHeld[key] = 1;
}

void IO_OnKeyUp(int32_t vk, int32_t)
{
    const int32_t key = IO_MapKey(vk);
    if (!KeyInRange(key)) return;
    PendingInput& p = IO_PendingInput;
    if (key == p.currentKey) {
        // With 65 held, pressing and releasing 66 makes 65 the current key again. If 65 was let go
        // in the meantime, the current key becomes 0.
        const bool previousHeld = KeyInRange(p.previousKey) && p.keyHeld[p.previousKey] == 1;
        p.currentKey = previousHeld && p.previousKey != key ? p.previousKey : 0;
    }
    // keyPressed is left alone, so a tap that fits between two commits still reports its press.
    p.keyHeld[key] = 0;
    p.keyReleased[key] = 1;
}

void IO_OnChar(uint16_t code)
{
    PendingInput& p = IO_PendingInput;
    // The handler appends to the pending text but advances the length in the game-facing state, so
    // both texts must be replaced together with that length.
    int32_t& length = IO_InputState.textLength;
    p.lastChar = code;
    // A full string starts again from its last character (kept as it is).
    if (length >= kKeyboardStringUnits - 2) {
        p.text[0] = p.text[length - 1];
        length = 1;
    }
    // Backspace shortens the string. Other codes below 32 change only lastChar.
    if (code == 8) {
        if (length > 0) --length;
    } else if (code >= 32) {
        p.text[length++] = code;
    }
    p.text[length] = 0;
}

void IO_OnMouseDown(int32_t b, int32_t x, int32_t y)
{
    if (b < 1 || b > kInputButtons) return;
    PendingInput& p = IO_PendingInput;
    p.mouseButton = b;
    p.lastMouseButton = b;
    // A second down event for a button already held is not a new press.
    if (p.mouseHeld[b - 1] == 0) p.mousePressed[b - 1] = 1;
    p.mouseHeld[b - 1] = 1;
    if (b == 1) SetTouch0(kTouchDown | 3u, x, y);
}

void IO_OnMouseUp(int32_t b, int32_t x, int32_t y)
{
    if (b < 1 || b > kInputButtons) return;
    PendingInput& p = IO_PendingInput;
    // A press that arrived since the last commit stays: a click whose press
    // and release come between two steps (a touchpad tap, a quick click)
    // reads as pressed and released in the next step, as a key tap does.
    p.mouseHeld[b - 1] = 0;
    p.mouseReleased[b - 1] = 1;
    // mouse_button names a button still held rather than none while one is.
    p.mouseButton = 0;
    // The lowest-numbered held button wins: releasing the middle button with left and right still
    // down gives 1.
    for (int other = 1; other <= kInputButtons && !p.mouseButton; ++other)
        if (p.mouseHeld[other - 1]) p.mouseButton = other;
    if (b == 1) SetTouch0(0, x, y);
}

void IO_OnMouseMove(int32_t x, int32_t y)
{
    IO_PendingInput.mouseX = x;
    IO_PendingInput.mouseY = y;
}

// A flag and not a count, so several notches between two commits read as one.
void IO_OnWheelUp() { IO_PendingInput.wheelUp = 1; }
void IO_OnWheelDown() { IO_PendingInput.wheelDown = 1; }

// ---- life cycle ---------------------------------------------------------------------------------

void IO_Init()
{
    memset(IO_TouchFrame, 0, sizeof IO_TouchFrame);
    IO_Clear();
    // The map starts out zeroed and IO_Clear does not touch it; without this reset every key would
    // arrive as key 0.
    IO_ResetKeyMap();
    IO_OpenRecordFile();
    IO_CreateVirtualKeys();
}

void IO_Update()
{
    InputState& s = IO_InputState;
    // The commit only adds edge flags and never removes them, so last step's must go first.
    // Playback needs it too: once no record is left, nothing else would clear them.
    memset(s.keyPressed, 0, sizeof s.keyPressed);
    memset(s.keyReleased, 0, sizeof s.keyReleased);
    memset(s.mousePressed, 0, sizeof s.mousePressed);
    memset(s.mouseReleased, 0, sizeof s.mouseReleased);
    memset(s.wheelUp, 0, sizeof s.wheelUp);
    memset(s.wheelDown, 0, sizeof s.wheelDown);
    if (s.playback) {
        // Live events still collect in the pending copy during playback but are not committed.
        IO_PlaybackFrame();
    } else {
        IO_CommitPending();
        Gamepad_Update();
        IO_UpdateVirtualKeys();
    }
    // Runs last so that the record includes whatever the commit, the gamepad poll and the virtual
    // buttons put into the state.
    if (s.record) IO_RecordFrame();
}

void IO_CommitPending()
{
    InputState& s = IO_InputState;
    PendingInput& p = IO_PendingInput;
    // Runs once, as nothing here sets the flag again. The game-facing values replace what the
    // handlers had gathered, except for the pointer position and previousKey, which are not
    // copied.
    if (p.seed) {
        p.lastChar = s.lastChar;
        memcpy(p.text, s.text, sizeof p.text);
        p.lastKey = s.lastKey;
        p.currentKey = s.currentKey;
        p.lastMouseButton = s.lastMouseButton[0];
        p.mouseButton = s.mouseButton[0];
        memcpy(p.mouseHeld, s.mouseHeld, sizeof p.mouseHeld);
        memcpy(p.mouseReleased, s.mouseReleased, sizeof p.mouseReleased);
        memcpy(p.mousePressed, s.mousePressed, sizeof p.mousePressed);
        p.wheelUp = s.wheelUp[0];
        p.wheelDown = s.wheelDown[0];
        memcpy(p.keyHeld, s.keyHeld, sizeof p.keyHeld);
        memcpy(p.keyReleased, s.keyReleased, sizeof p.keyReleased);
        memcpy(p.keyPressed, s.keyPressed, sizeof p.keyPressed);
        p.seed = false;
    }
    if (g_services.cursorPosition) g_services.cursorPosition(&s.cursorX, &s.cursorY);
    s.lastChar = p.lastChar;
    memcpy(s.text, p.text, sizeof s.text);
    s.lastKey = p.lastKey;
    s.currentKey = p.currentKey;
    s.lastMouseButton[0] = p.lastMouseButton;
    s.mouseButton[0] = p.mouseButton;
    // The size is that of the pending array, 3 bytes, which are device 0's slots 0..2. The
    // game-facing array has 30, so its size would read past the source.
    memcpy(s.mouseHeld, p.mouseHeld, sizeof p.mouseHeld);
    memcpy(s.keyHeld, p.keyHeld, sizeof s.keyHeld);
    s.wheelUp[0] = p.wheelUp;
    s.wheelDown[0] = p.wheelDown;
    // Two copies of the same position: the recorded pair goes into the record file, the device
    // pair answers the pointer position queries.
    s.recordedX = s.deviceX[0] = p.mouseX;
    s.recordedY = s.deviceY[0] = p.mouseY;
    // Touch slot 0 follows the pointer even with no button down; its state word is left to the
    // left-button handlers.
    IO_TouchPending[0].x = p.mouseX;
    IO_TouchPending[0].y = p.mouseY;
    IO_TouchPending[0].extra[1] = 0;
    // Edges are merged rather than copied, so a second commit within one step keeps those of the
    // first.
    for (int k = 0; k < kInputKeys; ++k) {
        if (p.keyPressed[k]) s.keyPressed[k] = 1;
        if (p.keyReleased[k]) s.keyReleased[k] = 1;
    }
    for (int b = 0; b < kInputButtons; ++b) {
        if (p.mousePressed[b]) s.mousePressed[b] = 1;
        if (p.mouseReleased[b]) s.mouseReleased[b] = 1;
    }
    // Each edge is delivered once. The held flags stay, since the handlers set them only on a
    // key-down or button-down.
    memset(p.keyPressed, 0, sizeof p.keyPressed);
    memset(p.keyReleased, 0, sizeof p.keyReleased);
    memset(p.mousePressed, 0, sizeof p.mousePressed);
    memset(p.mouseReleased, 0, sizeof p.mouseReleased);
    p.wheelUp = p.wheelDown = 0;
}

// Leaves the key map, the pointer position, the touch blocks and the buttons of devices 1..9 as
// they are.
void IO_Clear()
{
    InputState& s = IO_InputState;
    PendingInput& p = IO_PendingInput;
    s.textLength = 0;
    s.text[0] = 0;
    memcpy(p.text, s.text, sizeof p.text);
    s.lastKey = s.currentKey = 0;
    s.lastChar = 0;
    p.lastKey = p.currentKey = 0;
    p.lastChar = 0;
    memset(s.keyHeld, 0, sizeof s.keyHeld);
    memset(s.keyPressed, 0, sizeof s.keyPressed);
    memset(s.keyReleased, 0, sizeof s.keyReleased);
    memset(p.keyHeld, 0, sizeof p.keyHeld);
    memset(p.keyPressed, 0, sizeof p.keyPressed);
    memset(p.keyReleased, 0, sizeof p.keyReleased);
    s.lastMouseButton[0] = s.mouseButton[0] = 0;
    p.lastMouseButton = p.mouseButton = 0;
    for (int b = 0; b < kInputButtons; ++b) {
        s.mouseHeld[b] = s.mousePressed[b] = s.mouseReleased[b] = 0;
        p.mouseHeld[b] = p.mousePressed[b] = p.mouseReleased[b] = 0;
    }
    s.wheelUp[0] = s.wheelDown[0] = 0;
    p.wheelUp = p.wheelDown = 0;
}

void IO_CopyTouches() { memcpy(IO_TouchFrame, IO_TouchPending, sizeof IO_TouchFrame); }

void IO_Shutdown()
{
    Gamepad_Shutdown();
    XInput_Unload();
    IO_CloseRecordFile();
    IO_FreeVirtualKeys();
}

// ---- typed cores -----------------------------------------------------------------------------------

bool IO_KeyDown(int32_t key) { return KeyInRange(key) && IO_InputState.keyHeld[key]; }
bool IO_KeyPressed(int32_t key) { return KeyInRange(key) && IO_InputState.keyPressed[key]; }
bool IO_KeyReleased(int32_t key) { return KeyInRange(key) && IO_InputState.keyReleased[key]; }

bool IO_MouseButtonDown(int32_t button, int32_t device)
{
    return ButtonInRange(button, device) && IO_InputState.mouseHeld[Slot(button, device)];
}
bool IO_MouseButtonPressed(int32_t button, int32_t device)
{
    return ButtonInRange(button, device) && IO_InputState.mousePressed[Slot(button, device)];
}
bool IO_MouseButtonReleased(int32_t button, int32_t device)
{
    return ButtonInRange(button, device) && IO_InputState.mouseReleased[Slot(button, device)];
}
bool IO_MouseWheelUp(int32_t device)
{
    return device >= 0 && device < kInputDevices && IO_InputState.wheelUp[device];
}
bool IO_MouseWheelDown(int32_t device)
{
    return device >= 0 && device < kInputDevices && IO_InputState.wheelDown[device];
}

void IO_ClearKey(int32_t key)
{
    if (!KeyInRange(key)) return;
    // Takes the code as stored, after mapping. If the key is still physically down, its next
    // auto-repeat sets held again but not pressed.
    IO_InputState.keyHeld[key] = IO_InputState.keyPressed[key] = IO_InputState.keyReleased[key] = 0;
    IO_PendingInput.keyHeld[key] = IO_PendingInput.keyPressed[key] = IO_PendingInput.keyReleased[key] = 0;
}

void IO_ClearMouse(int32_t button, int32_t device)
{
    if (!ButtonInRange(button, device)) return;
    const int slot = Slot(button, device);
    IO_InputState.mouseHeld[slot] = IO_InputState.mousePressed[slot] = IO_InputState.mouseReleased[slot] = 0;
    // The pending copy has room for device 0 only.
    if (device == 0) {
        PendingInput& p = IO_PendingInput;
        p.mouseHeld[button - 1] = p.mousePressed[button - 1] = p.mouseReleased[button - 1] = 0;
    }
}

// A code outside the table is returned unchanged, and the handlers' own range test then rejects
// it.
int32_t IO_MapKey(int32_t key) { return KeyInRange(key) ? IO_InputState.keyMap[key] : key; }
void IO_SetKeyMap(int32_t key, int32_t mapped)
{
    // The target is not checked here: mapping 65 to 300 is accepted and simply mutes key 65.
    if (KeyInRange(key)) IO_InputState.keyMap[key] = mapped;
}
void IO_ResetKeyMap()
{
    for (int k = 0; k < kInputKeys; ++k) IO_InputState.keyMap[k] = k;
}

// Unlike IO_KeyDown, which reads slots 0 and 1 literally, these give codes 0 and 1 their special
// meaning.
bool Keyboard_Check(int32_t key) { return KeyQuery(IO_InputState.keyHeld, key); }
bool Keyboard_CheckPressed(int32_t key) { return KeyQuery(IO_InputState.keyPressed, key); }
bool Keyboard_CheckReleased(int32_t key) { return KeyQuery(IO_InputState.keyReleased, key); }
bool Mouse_Check(int32_t button, int32_t device) { return MouseQuery(IO_InputState.mouseHeld, button, device); }
bool Mouse_CheckPressed(int32_t button, int32_t device)
{
    return MouseQuery(IO_InputState.mousePressed, button, device);
}
bool Mouse_CheckReleased(int32_t button, int32_t device)
{
    return MouseQuery(IO_InputState.mouseReleased, button, device);
}

// ---- the keyboard string -------------------------------------------------------------------------------

const char* IO_KeyboardStringUtf8()
{
    // The runner's strings hold 16-bit code points, so each unit (a
    // surrogate too) is one character of at most 3 bytes.
    static char buffer[kKeyboardStringUnits * 3 + 1];
    char* cursor = buffer;
    // Stops at the first 0 or after 1024 units, at most 3072 bytes, which leaves room for the
    // terminator.
    for (int i = 0; i < kKeyboardStringUnits - 1 && IO_InputState.text[i]; ++i)
        Utf8_EncodeChar(&cursor, IO_InputState.text[i]);
    *cursor = 0;
    return buffer;
}

void IO_SetKeyboardString(const char* utf8)
{
    InputState& s = IO_InputState;
    int32_t length = 0;
    if (utf8) {
        const char* cursor = utf8;
        while (length < kKeyboardStringUnits - 1) {
            const uint32_t c = Utf8_DecodeChar(&cursor);
            if (c == 0) break;
            s.text[length++] = static_cast<uint16_t>(c);
        }
    }
    s.text[length] = 0;
    s.textLength = length;
    // The shared length already describes the new text, so the pending copy must match it before
    // the next character or commit.
    memcpy(IO_PendingInput.text, s.text, sizeof s.text);
}

// The struct is copied, so the caller's object need not outlive the call.
void IO_SetServices(const InputServices& services) { g_services = services; }
const InputServices& IO_GetServices() { return g_services; }

// Game controllers and other joysticks through SDL2.
//
// Controllers SDL knows a mapping for (SDL_IsGameController) are read as an
// XInput pad: the XInput button word, triggers and sticks. Every other
// joystick is read raw: its axes, hats (in hundredths of a degree, 65535
// centred) and buttons. Devices are opened by SDL's device index and then
// named by their instance id, which stays the same while the device is
// attached; SDL's device-added and device-removed events (handed on by the
// window's message pump) say when to look again.
//
// Main thread only.
#pragma once

#include <cstdint>

// Starts SDL's game controller and joystick subsystems (and its events);
// false when SDL cannot. Background events are on, so a pad keeps working
// while another window has the focus, as on Windows.
bool Platform_GamepadInit();
bool Platform_GamepadStarted();
void Platform_GamepadQuit();

int32_t Platform_JoystickCount();
bool Platform_IsGameController(int32_t deviceIndex);
int32_t Platform_JoystickInstanceId(int32_t deviceIndex);

struct PadDevice;
PadDevice* Platform_OpenController(int32_t deviceIndex);
PadDevice* Platform_OpenJoystick(int32_t deviceIndex);
void Platform_ClosePad(PadDevice* pad);
bool Platform_PadAttached(PadDevice* pad);
int32_t Platform_PadInstanceId(PadDevice* pad);
const char* Platform_PadName(PadDevice* pad);

// XInput's button bits.
enum XInputButton : uint16_t {
    XINPUT_DPAD_UP = 0x0001, XINPUT_DPAD_DOWN = 0x0002, XINPUT_DPAD_LEFT = 0x0004, XINPUT_DPAD_RIGHT = 0x0008,
    XINPUT_START = 0x0010, XINPUT_BACK = 0x0020, XINPUT_LEFT_THUMB = 0x0040, XINPUT_RIGHT_THUMB = 0x0080,
    XINPUT_LEFT_SHOULDER = 0x0100, XINPUT_RIGHT_SHOULDER = 0x0200,
    XINPUT_A = 0x1000, XINPUT_B = 0x2000, XINPUT_X = 0x4000, XINPUT_Y = 0x8000,
};

struct ControllerState {
    uint16_t buttons = 0;              // XInputButton bits
    int16_t leftTrigger = 0;           // 0..32767
    int16_t rightTrigger = 0;
    int16_t leftX = 0, leftY = 0;      // SDL's sense: y grows downwards
    int16_t rightX = 0, rightY = 0;
};
bool Platform_ReadController(PadDevice* pad, ControllerState* out);
// Motor speeds 0..65535; they last until the next call.
void Platform_RumbleController(PadDevice* pad, uint16_t low, uint16_t high);

constexpr int kJoystickMaxAxes = 8;
constexpr int kJoystickMaxHats = 4;
constexpr int kJoystickMaxButtons = 128;
constexpr uint16_t kHatCentred = 0xFFFF;
struct JoystickState {
    int32_t axisCount = 0, hatCount = 0, buttonCount = 0;
    int16_t axes[kJoystickMaxAxes] = {};
    uint16_t hats[kJoystickMaxHats] = {};  // hundredths of a degree clockwise from up; kHatCentred
    uint8_t buttons[kJoystickMaxButtons] = {};
};
bool Platform_ReadJoystick(PadDevice* pad, JoystickState* out);
// SDL's hat bits as hundredths of a degree (8 directions).
uint16_t Platform_HatToHundredths(uint8_t hat);

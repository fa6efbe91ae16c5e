// The joystick stage: Mouse-type events 16 to 43 from the first two SDL
// joysticks (devices 0 and 1).
//
// The stage polls presence once per run (the first stage that needs it
// opens devices 0 and 1). The joystick_* built-ins follow plugging: a
// device that went away is closed, and the one at its index now is opened. Each step reads
// the x and y axes (0 and 1) moved to 0..65535 and the buttons 0 to 7 as
// buttons 1 to 8:
//   joystick 1: x below 20000 left (16), above 44000 right (17), y below
//               20000 up (18), above 44000 down (19), button n 20 + n;
//   joystick 2: the same as 31 to 34 and 35 + n.
// Nothing runs when no object has one of these events (decided once per run)
// or when "-nodirectinput" turned joysticks off.
//
// SDL's joystick subsystem is started here when nobody started it.
// Main thread only.
#pragma once

#include <cstdint>

// Bits of g_JoystickFlags.
constexpr uint32_t JOYSTICK_PRESENT_1 = 1u << 0;
constexpr uint32_t JOYSTICK_PRESENT_2 = 1u << 1;
constexpr uint32_t JOYSTICK_POLL_REQUEST = 1u << 16;

// Presence bits and the poll request (set at start).
extern uint32_t g_JoystickFlags;

// Sub-events of the joystick stage.
constexpr int EVENT_JOYSTICK1_LEFT = 16;
constexpr int EVENT_JOYSTICK1_BUTTON1 = 21;
constexpr int EVENT_JOYSTICK2_LEFT = 31;
constexpr int EVENT_JOYSTICK2_BUTTON1 = 36;

// Axis thresholds on the 0..65535 scale.
constexpr int32_t kJoystickLow = 20000;
constexpr int32_t kJoystickHigh = 44000;

// The "-nodirectinput" setting: true turns the stage off.
void Joystick_SetNoDirectInput(bool off);

// A device's position: axes on 0..65535 and the mask of buttons 1 to 8 (bit
// n - 1 for button n).
struct JoystickPosition {
    int32_t x;
    int32_t y;
    uint32_t buttons;
};
// Whether device 0 or 1 is open and attached; fills *out when it is.
bool Joystick_GetPos(int device, JoystickPosition* out);

// What the joystick_* built-ins ask of device 0 or 1 at the call (the device
// is opened on first use): false when it is not attached.
struct JoystickCaps {
    const char* name;
    int32_t axes;
    int32_t buttons;
    bool hasPov;
};
bool Joystick_GetCaps(int device, JoystickCaps* out);
// Axis 0..5 on 0..65535 (centre 32768; 32768 for an axis it lacks).
bool Joystick_GetAxis(int device, int axis, int32_t* value);
// Buttons 1..32 as bits 0..31.
bool Joystick_GetButtons(int device, uint32_t* mask);
// The first hat in hundredths of a degree clockwise from up, 65535 centred.
bool Joystick_GetPov(int device, int32_t* hundredths);

void HandleJoystick();

// Closes the devices, stops SDL's joystick subsystem when it was started
// here and forgets the per-run answers (the poll request is set again).
void Joystick_Shutdown();

// Gamepads: the pad table the gamepad_* built-ins read, and its two back
// ends on SDL.
//
// Slots 0..3 are XInput pads (16 buttons: the XInput bit numbers, with the
// trigger values in 10 and 11; 4 axes with up positive), fed by SDL game
// controllers. The slots after them are DirectInput pads (128 buttons, 40
// axes: 0..7 the joystick's axes, 8..31 zero, 32..39 the four hats as sin and
// cos of their angle), taken from a pool of 8 through a free stack by SDL
// joysticks that are not game controllers; a device that goes away puts its
// pad back on top, so the next device takes it. "-nodirectinput" leaves the
// table at 4 slots.
//
// A pad is found on SDL's device-added events and lost only on its removal
// (SDL reports no failed reads in between). Each connection change posts an
// asynchronous system event (other-event 75) with "event_type" "gamepad
// discovered" or "gamepad lost" and "pad_index". Pads are polled once per
// step by IO_Update; a press or release shows for exactly one step.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int kXInputSlots = 4;
constexpr int kDirectInputPads = 8;
constexpr int kEventOtherSystem = 75;

class CGamepad {
public:
    CGamepad(int32_t buttons, int32_t axes);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    int32_t GetButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int32_t GetAxisCount() const { return m_connected ? m_axisCount : 0; }
    float GetAxisValue(int32_t code) const;
    bool ButtonCheck(int32_t code) const;
    bool ButtonCheckPressed(int32_t code) const;
    bool ButtonCheckReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisAsButton(int32_t code, const float* axes) const;

    bool Connected() const { return m_connected; }
    void SetConnected(bool connected);
    const char* Description() const { return m_description; }
    void SetDescription(const char* text);
    void SetVibration(float left, float right);
    float LeftMotor() const { return m_left; }
    float RightMotor() const { return m_right; }
    float threshold = 0.5f;
    float deadZone = 0.0f;
    void Update(const float* buttons, const float* axes);
    void Clear();

private:
    bool Down(int32_t code, const float* buttons, const float* axes) const;

    bool m_connected = false;
    int32_t m_buttonCount;
    int32_t m_axisCount;
    float* m_previousButtons;
    float* m_buttons;
    float* m_axes;
    float* m_previousAxes;
    float m_left = 0, m_right = 0;
    char m_description[512] = {};
};

// The pad table.
int32_t Gamepad_Count();
CGamepad* Gamepad_Get(int32_t slot);  // null outside the table
int32_t Gamepad_SlotOf(const CGamepad* pad);
void Gamepad_SetPadCount(int32_t n);

// gp_* codes and raw indices to a slot's internal codes.
int32_t Gamepad_MapButton(int32_t slot, int32_t code);
int32_t Gamepad_MapAxis(int32_t slot, int32_t code);
int32_t Gamepad_LowestBit(uint32_t mask);

// Whether the XInput back end runs (SDL's game controllers started).
bool XInput_IsLoaded();
// Starts SDL's controllers (the built-in registration); stops them (the
// input shutdown, after Gamepad_Shutdown).
void XInput_Load();
void XInput_Unload();
// "-nodirectinput"; the XInput scan switch (the header's gamepad bit).
void Gamepad_SetOptions(bool directInput, bool xinputScan);
// Builds the table (4 + 8 slots, or 4) and connects what is attached.
void Gamepad_Init();
// The per-step poll of every connected pad.
void Gamepad_Update();
// Device added or removed: pads found and lost.
void Gamepad_Rescan();
// The slot a device (by its joystick instance id) takes when it comes and
// that slot is free: a controller's 0..3, a joystick's from 4.
void Gamepad_ChooseSlot(int32_t instanceId, int32_t slot);
// A "gamepad discovered" event for every connected pad (a game restart).
void Gamepad_ReportConnected();
void Gamepad_Shutdown();

// What one XInput poll and one DirectInput poll give a pad, for tests.
struct ControllerState;
struct JoystickState;
void XInput_StateToValues(const ControllerState& state, float buttons[16], float axes[4]);
void DInput_StateToValues(const JoystickState& state, float buttons[128], float axes[40]);

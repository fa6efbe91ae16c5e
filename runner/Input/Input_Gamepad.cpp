/*
 * Keeps a table of gamepads and feeds it from the devices the platform reports. The first
 * kXInputSlots slots belong to recognised game controllers; with DirectInput on, a pool of larger
 * pads follows for other joysticks. Gamepad_Init builds the table, Gamepad_Rescan ties devices to
 * pads, and Gamepad_Update turns device state into floats and hands them to the pads, which keep
 * the previous set beside the current one so that presses and releases can be told. XInput_Load
 * has to succeed before controllers are read. The state is shared without a lock.
 */
#include "Input/Input_Gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Code/Code_Console.h"
#include "Support/Support_DSPool.h"
#include "IO/IO_Async.h"
#include "Input/Platform_Gamepad.h"

namespace {

// The 40 DirectInput axes are 32 places for real axes and then two for each hat, which leaves room
// for four hats.
constexpr int kXButtons = 16, kXAxes = 4, kDButtons = 128, kDAxes = 40;
constexpr char kControllerDescription[] = "Xbox 360 Controller (XInput STANDARD GAMEPAD)";

// Owns the pads. g_pool, g_freeStack and g_directDevices hold further pointers to the same objects
// and must not delete them.
std::vector<CGamepad*> g_table;
bool g_directInput = true;
// Governs both the opening of new controllers and the reading of those already open.
bool g_xinputScan = true;
bool g_xinputLoaded = false;

// The devices feeding the table: an XInput slot's controller, and each
// DirectInput device with the pool pad it took.
PadDevice* g_controllers[kXInputSlots] = {};
// Slots chosen for devices still to come (instance id, slot): the test
// harness plugs pads in at chosen slots. Other devices take the first free.
std::vector<std::pair<int32_t, int32_t>> g_chosenSlots;

// The slot chosen for the device, forgotten once asked for; -1 when none.
int32_t TakeChosenSlot(int32_t instanceId)
{
    for (auto it = g_chosenSlots.begin(); it != g_chosenSlots.end(); ++it) {
        if (it->first != instanceId) continue;
        const int32_t slot = it->second;
        g_chosenSlots.erase(it);
        return slot;
    }
    return -1;
}
// A device that found no free pad is still listed, so that DeviceOpen knows it and the next rescan
// does not open it a second time.
struct DirectDevice {
    PadDevice* device;
    CGamepad* pad;  // null: more devices than pads
};
std::vector<DirectDevice> g_directDevices;
CGamepad* g_pool[kDirectInputPads] = {};
std::vector<CGamepad*> g_freeStack;  // top at the back

float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

bool DeviceOpen(int32_t instanceId)
{
    for (PadDevice* c : g_controllers)
        if (c && Platform_PadInstanceId(c) == instanceId) return true;
    for (const DirectDevice& d : g_directDevices)
        if (Platform_PadInstanceId(d.device) == instanceId) return true;
    return false;
}

}  // namespace

// ---- CGamepad --------------------------------------------------------------------------------

CGamepad::CGamepad(int32_t buttons, int32_t axes)
    : m_buttonCount(buttons), m_axisCount(axes), m_previousButtons(new float[buttons]()),
      m_buttons(new float[buttons]()), m_axes(new float[axes]()), m_previousAxes(new float[axes]())
{
}

CGamepad::~CGamepad()
{
    delete[] m_previousButtons;
    delete[] m_buttons;
    delete[] m_axes;
    delete[] m_previousAxes;
}

// The code carries flags above the index: 0x1000 reads a button as an axis, without a dead zone,
// and 0x8000 flips the sign of an axis. An index past the end gives 0.
float CGamepad::GetAxisValue(int32_t code) const
{
    if (code < 0) return 0;
    if (code & 0x1000) {
        const int32_t index = code & ~0x1000;
        return index < m_buttonCount ? m_buttons[index] : 0;
    }
    const int32_t axis = code & ~0x8000;
    if (axis >= m_axisCount) return 0;
    const float v = m_axes[axis];
    const float s = (code & 0x8000) ? -1.0f : 1.0f;
    float r = v;
    // What lies beyond the dead zone is stretched to the full range, so values start from 0 at its
    // edge: with a dead zone of 0.2, 0.6 gives 0.4 / 0.8 = 0.5. A dead zone of 1 or more is
    // handled apart to keep the division from reaching zero.
    if (deadZone > 0) {
        if (std::fabs(v) < deadZone) r = 0;
        else if (deadZone >= 1) r = Sign(v);
        else r = (std::fabs(v) - deadZone) / (1 - deadZone) * Sign(v);
    }
    return r * s;
}

// Reads one half of an axis as a button, with 0x2000 choosing the negative half. Code 0x3020 is
// axis 32, negative half: a value of -1 gives 1, a value of 1 gives 0. Unlike in GetAxisValue, the
// value is not stretched beyond the dead zone.
float CGamepad::AxisAsButton(int32_t code, const float* axes) const
{
    const int32_t axis = code & ~(0x1000 | 0x2000 | 0x4000);
    if (axis < 0 || axis >= m_axisCount) return 0;
    const float v = axes[axis];
    if (code & 0x2000) return v < -deadZone ? std::fabs(v) : 0;
    return v > deadZone ? v : 0;
}

// Takes the arrays as parameters so that the same test serves the current and the previous state.
bool CGamepad::Down(int32_t code, const float* buttons, const float* axes) const
{
    if (code < 0) return false;
    if (code & 0x1000) return AxisAsButton(code, axes) >= threshold;
    return code < m_buttonCount && buttons[code] >= threshold;
}

bool CGamepad::ButtonCheck(int32_t code) const { return Down(code, m_buttons, m_axes); }
bool CGamepad::ButtonCheckPressed(int32_t code) const
{
    // Compares the last two updates, so the answer stays the same however often it is asked before
    // the next Update.
    return Down(code, m_buttons, m_axes) && !Down(code, m_previousButtons, m_previousAxes);
}
bool CGamepad::ButtonCheckReleased(int32_t code) const
{
    return !Down(code, m_buttons, m_axes) && Down(code, m_previousButtons, m_previousAxes);
}
float CGamepad::ButtonValue(int32_t code) const
{
    if (code < 0) return 0;
    if (code & 0x1000) return AxisAsButton(code, m_axes);
    return code < m_buttonCount ? m_buttons[code] : 0;
}

// Posts an event just when the state changes, so Gamepad_Update can call it each frame. The pad
// has to be in the table by then, or its pad_index would be -1.
void CGamepad::SetConnected(bool connected)
{
    if (connected != m_connected) {
        m_connected = connected;
        const int32_t map = DSMap_CreateFromPairs(2, "event_type", 0.0,
                                                  connected ? "gamepad discovered" : "gamepad lost", "pad_index",
                                                  static_cast<double>(Gamepad_SlotOf(this)), nullptr);
        if (map >= 0) Async_PostEvent(map, kEventOtherSystem);
    }
    // Clears the previous values as well, so a button held when the pad is lost does not show up
    // as released.
    if (!m_connected) Clear();
}

void CGamepad::SetDescription(const char* text)
{
    if (!text || strcmp(text, m_description) == 0) return;
    snprintf(m_description, sizeof m_description, "%s", text);
}

// Stores the strengths; the motors get them at the next Gamepad_Update. The limit of 0 to 1 keeps
// the product with 65535 there within 16 bits.
void CGamepad::SetVibration(float left, float right)
{
    m_left = left < 0 ? 0 : left > 1 ? 1 : left;
    m_right = right < 0 ? 0 : right > 1 ? 1 : right;
}

// The arrays must hold at least the pad's own counts; anything beyond is ignored. The current
// values have to be saved as previous before they are overwritten, or no press would ever be seen.
void CGamepad::Update(const float* buttons, const float* axes)
{
    memcpy(m_previousButtons, m_buttons, sizeof(float) * m_buttonCount);
    memcpy(m_previousAxes, m_axes, sizeof(float) * m_axisCount);
    memcpy(m_buttons, buttons, sizeof(float) * m_buttonCount);
    memcpy(m_axes, axes, sizeof(float) * m_axisCount);
}

void CGamepad::Clear()
{
    memset(m_previousButtons, 0, sizeof(float) * m_buttonCount);
    memset(m_buttons, 0, sizeof(float) * m_buttonCount);
    memset(m_axes, 0, sizeof(float) * m_axisCount);
    memset(m_previousAxes, 0, sizeof(float) * m_axisCount);
}

// ---- the table and the mapping --------------------------------------------------------------------

int32_t Gamepad_Count() { return static_cast<int32_t>(g_table.size()); }
CGamepad* Gamepad_Get(int32_t slot) { return slot >= 0 && slot < Gamepad_Count() ? g_table[slot] : nullptr; }
int32_t Gamepad_SlotOf(const CGamepad* pad)
{
    for (int32_t i = 0; i < Gamepad_Count(); ++i)
        if (g_table[i] == pad) return i;
    return -1;
}

void Gamepad_SetPadCount(int32_t n)
{
    if (n < 0 || n == Gamepad_Count()) return;
    Console_Debug()->Output("Attempting to set gamepadcount to %d\n", n);
    // New slots are null until Gamepad_Init puts pads in them.
    g_table.resize(n, nullptr);
}

// Turns a button mask into its index in the values array: 0x0100 gives 8. An empty mask gives 0,
// the same as bit 0.
int32_t Gamepad_LowestBit(uint32_t mask)
{
    for (int32_t i = 0; i < 16; ++i)
        if (mask & (1u << i)) return i;
    return 0;
}

int32_t Gamepad_MapButton(int32_t slot, int32_t code)
{
    // Smaller codes are already indices, perhaps with flags, and pass unchanged.
    if (code < 32768) return code;
    static constexpr uint16_t kXBits[12] = {XINPUT_A, XINPUT_B, XINPUT_X, XINPUT_Y, XINPUT_LEFT_SHOULDER,
                                            XINPUT_RIGHT_SHOULDER, 0, 0, XINPUT_BACK, XINPUT_START,
                                            XINPUT_LEFT_THUMB, XINPUT_RIGHT_THUMB};
    static constexpr uint16_t kXPad[4] = {XINPUT_DPAD_UP, XINPUT_DPAD_DOWN, XINPUT_DPAD_LEFT, XINPUT_DPAD_RIGHT};
    // Directions of the first hat, as AxisAsButton reads them: 0x1021 is axis 33 positive (up),
    // 0x3021 the same axis negative (down), 0x3020 and 0x1020 axis 32 negative (left) and positive
    // (right).
    static constexpr int32_t kDPad[4] = {0x1021, 0x3021, 0x3020, 0x1020};
    const int32_t i = code - 32769;  // gp_face1 ... gp_padr: 0..15
    if (i < 0 || i > 15) return 0;
    if (slot < kXInputSlots) {
        // The triggers have no bit in kXBits, so they are answered before the lookup. 10 and 11
        // are where XInput_StateToValues puts them.
        if (i == 6) return 10;  // the trigger values
        if (i == 7) return 11;
        if (i < 12) return Gamepad_LowestBit(kXBits[i]);
        return Gamepad_LowestBit(kXPad[i - 12]);
    }
    return i < 12 ? i : kDPad[i - 12];
}

int32_t Gamepad_MapAxis(int32_t slot, int32_t code)
{
    if (code < 32768) return code;
    const int32_t i = code - 32785;  // gp_axislh ... gp_axisrv
    if (i < 0 || i > 3) return 0;
    // The y axes carry 0x8000 because XInput_StateToValues stores them with up positive;
    // GetAxisValue flips them back, so down is positive for the script.
    static constexpr int32_t kX[4] = {0, 0x8001, 2, 0x8003};
    static constexpr int32_t kD[4] = {0, 1, 2, 5};
    return slot < kXInputSlots ? kX[i] : kD[i];
}

// ---- back ends ------------------------------------------------------------------------------------------

void XInput_StateToValues(const ControllerState& state, float buttons[16], float axes[4])
{
    for (int k = 0; k < 16; ++k) buttons[k] = (state.buttons >> k & 1) ? 1.0f : 0.0f;
    // Has to follow the loop, which also writes entries 10 and 11. The triggers keep their
    // analogue value: 16384 gives about 0.5.
    buttons[10] = static_cast<float>(state.leftTrigger) / 32767.0f;
    buttons[11] = static_cast<float>(state.rightTrigger) / 32767.0f;
    // XInput's sticks point up for positive y; SDL's point down.
    axes[0] = static_cast<float>(state.leftX) / 32768.0f;
    axes[1] = -static_cast<float>(state.leftY) / 32768.0f;
    axes[2] = static_cast<float>(state.rightX) / 32768.0f;
    axes[3] = -static_cast<float>(state.rightY) / 32768.0f;
    for (int i = 0; i < 4; ++i) axes[i] = axes[i] > 1 ? 1 : axes[i] < -1 ? -1 : axes[i];
}

void DInput_StateToValues(const JoystickState& state, float buttons[128], float axes[40])
{
    for (int i = 0; i < kDButtons; ++i) buttons[i] = i < state.buttonCount && state.buttons[i] ? 1.0f : 0.0f;
    // Cleared first, because axes the device lacks and centred hats are not written below.
    for (int i = 0; i < kDAxes; ++i) axes[i] = 0;
    for (int i = 0; i < state.axisCount && i < kJoystickMaxAxes; ++i) {
        const float v = static_cast<float>(state.axes[i]) / 32767.0f;
        // -32768 / 32767 falls just below -1, so the lower end needs a limit; 32767 gives exactly
        // 1.
        axes[i] = v < -1 ? -1 : v;
    }
    for (int h = 0; h < kJoystickMaxHats; ++h) {
        if (state.hats[h] == kHatCentred) continue;
        // Hat positions are hundredths of a degree, clockwise from up: 9000 gives about (1, 0),
        // right, and 4500 about (0.71, 0.71), so a diagonal drives both axes.
        const double angle = state.hats[h] * 3.141592 / 18000.0;
        axes[32 + 2 * h] = static_cast<float>(std::sin(angle));
        axes[33 + 2 * h] = static_cast<float>(std::cos(angle));
    }
}

bool XInput_IsLoaded() { return g_xinputLoaded; }
void XInput_Load() { g_xinputLoaded = Platform_GamepadInit(); }
void XInput_Unload()
{
    Platform_GamepadQuit();
    g_xinputLoaded = false;
}

// Stores the choices only. The pool for DirectInput is made in Gamepad_Init, so directInput has to
// be set before that call.
void Gamepad_SetOptions(bool directInput, bool xinputScan)
{
    g_directInput = directInput;
    g_xinputScan = xinputScan;
}

void Gamepad_Init()
{
    // Lets Gamepad_Init be called again: the old devices are closed and the old pads deleted
    // first.
    Gamepad_Shutdown();
    Gamepad_SetPadCount(kXInputSlots + (g_directInput ? kDirectInputPads : 0));
    for (int i = 0; i < kXInputSlots; ++i) g_table[i] = new CGamepad(kXButtons, kXAxes);
    if (g_directInput) {
        for (int i = 0; i < kDirectInputPads; ++i) g_table[kXInputSlots + i] = g_pool[i] = new CGamepad(kDButtons, kDAxes);
        // Pushed in reverse, so that g_pool[0] is on top and the first joystick gets slot
        // kXInputSlots.
        for (int i = kDirectInputPads - 1; i >= 0; --i) g_freeStack.push_back(g_pool[i]);
    }
    Gamepad_Rescan();
}

// Has to come before the rescan that first sees the device, as a device already open is not moved.
void Gamepad_ChooseSlot(int32_t instanceId, int32_t slot) { g_chosenSlots.emplace_back(instanceId, slot); }

void Gamepad_Rescan()
{
    // Does nothing until the platform is started and the table is built. Removals are handled
    // before arrivals, so a slot freed here can be taken by a new device in the same scan.
    if (!Platform_GamepadStarted() || g_table.empty()) return;
    // Devices that went away.
    for (int slot = 0; slot < kXInputSlots; ++slot) {
        if (!g_controllers[slot] || Platform_PadAttached(g_controllers[slot])) continue;
        Platform_ClosePad(g_controllers[slot]);
        g_controllers[slot] = nullptr;
        g_table[slot]->SetDescription("");
        g_table[slot]->SetConnected(false);
    }
    // The index moves on only past a device that stays, since an erase brings the next one to the
    // same place.
    for (size_t i = 0; i < g_directDevices.size();) {
        DirectDevice& d = g_directDevices[i];
        if (Platform_PadAttached(d.device)) {
            ++i;
            continue;
        }
        if (d.pad) {
            d.pad->SetConnected(false);
            d.pad->SetDescription("");
            // The pad goes on top of the stack, so the one freed last is the first to be given out
            // again.
            g_freeStack.push_back(d.pad);
        }
        Platform_ClosePad(d.device);
        g_directDevices.erase(g_directDevices.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Devices that came.
    const int32_t count = Platform_JoystickCount();
    for (int32_t index = 0; index < count; ++index) {
        if (DeviceOpen(Platform_JoystickInstanceId(index))) continue;
        if (Platform_IsGameController(index)) {
            if (!g_xinputScan) continue;
            const int32_t chosen = TakeChosenSlot(Platform_JoystickInstanceId(index));
            int slot = 0;
            // A chosen slot that is free ends the search below at once. A taken or unsuitable one
            // is ignored, and the search starts from 0.
            if (chosen >= 0 && chosen < kXInputSlots && !g_controllers[chosen]) slot = chosen;
            while (slot < kXInputSlots && g_controllers[slot]) ++slot;
            // With all slots taken the controller is left unopened, so later rescans try it again.
            if (slot == kXInputSlots) continue;
            PadDevice* device = Platform_OpenController(index);
            if (!device) continue;
            g_controllers[slot] = device;
            g_table[slot]->SetConnected(true);
            g_table[slot]->SetDescription(kControllerDescription);
        } else if (g_directInput) {
            const int32_t chosen = TakeChosenSlot(Platform_JoystickInstanceId(index));
            PadDevice* device = Platform_OpenJoystick(index);
            if (!device) continue;
            CGamepad* pad = nullptr;
            if (!g_freeStack.empty()) {
                auto taken = g_freeStack.end() - 1;
                // A chosen slot counts if it lies in the DirectInput part of the table and its pad
                // is still free; otherwise the top of the stack is used.
                if (chosen >= kXInputSlots && chosen < Gamepad_Count()) {
                    const auto free = std::find(g_freeStack.begin(), g_freeStack.end(), g_table[chosen]);
                    if (free != g_freeStack.end()) taken = free;
                }
                pad = *taken;
                g_freeStack.erase(taken);
                // The pad is not marked connected yet. Gamepad_Update does that after the first
                // successful read, and the "gamepad discovered" event comes then.
                pad->SetDescription(Platform_PadName(device));
            }
            g_directDevices.push_back({device, pad});
        }
    }
}

void Gamepad_Update()
{
    // Sized for the larger DirectInput pads; controllers use the first 16 buttons and 4 axes.
    float buttons[kDButtons], axes[kDAxes];
    for (const DirectDevice& d : g_directDevices) {
        JoystickState state;
        if (!d.pad) continue;
        // A failed read leaves the pad's last values and its connection as they were.
        if (!Platform_ReadJoystick(d.device, &state)) continue;
        DInput_StateToValues(state, buttons, axes);
        d.pad->Update(buttons, axes);
        d.pad->SetConnected(true);
    }
    if (!g_xinputLoaded || !g_xinputScan) return;
    for (int slot = 0; slot < kXInputSlots && slot < Gamepad_Count(); ++slot) {
        CGamepad* pad = g_table[slot];
        if (!pad || !pad->Connected() || !g_controllers[slot]) continue;
        ControllerState state;
        if (!Platform_ReadController(g_controllers[slot], &state)) continue;  // lost only on removal
        XInput_StateToValues(state, buttons, axes);
        pad->Update(buttons, axes);
        // Sent after each successful read, changed or not: a strength of 0.5 goes out as 32767.
        Platform_RumbleController(g_controllers[slot], static_cast<uint16_t>(pad->LeftMotor() * 65535),
                                  static_cast<uint16_t>(pad->RightMotor() * 65535));
    }
}

// SetConnected posts on a change alone, so this announces again the pads that are connected
// already.
void Gamepad_ReportConnected()
{
    for (int32_t i = 0; i < Gamepad_Count(); ++i) {
        if (!g_table[i] || !g_table[i]->Connected()) continue;
        const int32_t map = DSMap_CreateFromPairs(2, "event_type", 0.0, "gamepad discovered", "pad_index",
                                                  static_cast<double>(i), nullptr);
        if (map >= 0) Async_PostEvent(map, kEventOtherSystem);
    }
}

// Closes the devices and deletes the pads without posting "gamepad lost". g_chosenSlots is left
// alone, so slots chosen before Gamepad_Init, which calls this first, still count in its rescan.
void Gamepad_Shutdown()
{
    for (PadDevice*& c : g_controllers) {
        Platform_ClosePad(c);
        c = nullptr;
    }
    for (DirectDevice& d : g_directDevices) Platform_ClosePad(d.device);
    g_directDevices.clear();
    g_freeStack.clear();
    // The pool's pads are in g_table too, so they are just forgotten here and deleted once by the
    // next loop.
    for (CGamepad*& pad : g_pool) pad = nullptr;
    for (CGamepad* pad : g_table) delete pad;
    g_table.clear();
}

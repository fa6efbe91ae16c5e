/*
 * Turns the state of up to two SDL joysticks into Mouse-type events, and answers direct questions
 * about a device at the moment they are asked. Both uses share the handles in g_devices.
 * HandleJoystick opens them when the poll request bit is set and then relies on the presence bits,
 * while the query functions go through Attached, which tries again to open a device that is
 * missing. Joystick_Shutdown closes the handles and resets the flags and the cached event count,
 * so the next HandleJoystick polls and counts afresh.
 */
#include "IO/IO_Joystick.h"

#include <SDL.h>

#include "IO/IO_InstanceEvents.h"
#include "Input/Platform_Gamepad.h"

uint32_t g_JoystickFlags = JOYSTICK_POLL_REQUEST;

namespace {

bool g_noDirectInput = false;
// Keeps "not counted yet" apart from "counted, none found". The count is made once, and
// HandleJoystick trusts g_anyEvents until Joystick_Shutdown clears both.
bool g_eventsComputed = false;
bool g_anyEvents = false;
// True only when the subsystem was started here, so that Joystick_Shutdown does not stop one that
// somebody else started.
bool g_startedSdl = false;
// Indexed by device number; null means not open. The handles are owned here.
SDL_Joystick* g_devices[2] = {nullptr, nullptr};

bool AnyJoystickEvents()
{
    const auto count = InstanceEvents().mouseObjects;
    if (!count) return false;
    int32_t total = 0;
    // The ranges follow what RunStick can raise: 16 to 19 and 21 to 28 for the first stick, 31 to
    // 34 and 36 to 43 for the second. The numbers between them are not raised, so they are not
    // counted.
    auto add = [&total, count](int first, int last) {
        for (int s = first; s <= last; ++s) total += count(s);
    };
    add(16, 19);
    add(21, 28);
    add(31, 34);
    add(36, 43);
    return total > 0;
}

void OpenDevices()
{
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
        g_startedSdl = true;
    }
    // A handle whose device was unplugged answers nothing ever again: it is
    // closed, and the device now at that index (a stick plugged in since)
    // is opened in its place, as the gamepads follow their plugging.
    for (SDL_Joystick*& joystick : g_devices) {
        if (joystick && !SDL_JoystickGetAttached(joystick)) {
            SDL_JoystickClose(joystick);
            joystick = nullptr;
        }
    }
    const int count = SDL_NumJoysticks();
    for (int device = 0; device < 2; ++device)
        if (device < count && !g_devices[device]) g_devices[device] = SDL_JoystickOpen(device);
}

int32_t Axis(SDL_Joystick* joystick, int axis)
{
    // A missing axis reads as the centre, which lies between both thresholds and so raises no
    // direction.
    if (axis >= SDL_JoystickNumAxes(joystick)) return 32768;
    // SDL reports -32768 to 32767; the shift gives 0 to 65535.
    return static_cast<int32_t>(SDL_JoystickGetAxis(joystick, axis)) + 32768;
}

void Perform(int subEvent)
{
    if (InstanceEvents().mousePass) InstanceEvents().mousePass(subEvent);
}

// Raises events for as long as a direction or button is held, not only when it changes. A diagonal
// raises two: x 0 and y 65535 on joystick 1 give 16 and 19. Button bit 2 is n = 3, so event 21 + 3
// - 1 = 23.
void RunStick(const JoystickPosition& p, int firstDirection, int firstButton)
{
    if (p.x < kJoystickLow) Perform(firstDirection);
    if (p.x > kJoystickHigh) Perform(firstDirection + 1);
    if (p.y < kJoystickLow) Perform(firstDirection + 2);
    if (p.y > kJoystickHigh) Perform(firstDirection + 3);
    for (int n = 1; n <= 8; ++n)
        if (p.buttons & (1u << (n - 1))) Perform(firstButton + n - 1);
}

}  // namespace

void Joystick_SetNoDirectInput(bool off) { g_noDirectInput = off; }

// Neither opens a device nor updates SDL, so the caller does both first. With a null out it is a
// plain presence test.
bool Joystick_GetPos(int device, JoystickPosition* out)
{
    if (device < 0 || device > 1) return false;
    SDL_Joystick* joystick = g_devices[device];
    if (!joystick || !SDL_JoystickGetAttached(joystick)) return false;
    if (out) {
        out->x = Axis(joystick, 0);
        out->y = Axis(joystick, 1);
        out->buttons = 0;
        const int buttons = SDL_JoystickNumButtons(joystick);
        for (int b = 0; b < 8 && b < buttons; ++b)
            if (SDL_JoystickGetButton(joystick, b)) out->buttons |= 1u << b;
    }
    return true;
}

namespace {

// Reopens if needed, checks again, then updates SDL, so that the query reads the state as of this
// call.
SDL_Joystick* Attached(int device)
{
    if (device < 0 || device > 1) return nullptr;
    if (!g_devices[device] || !SDL_JoystickGetAttached(g_devices[device])) OpenDevices();
    SDL_Joystick* joystick = g_devices[device];
    if (!joystick || !SDL_JoystickGetAttached(joystick)) return nullptr;
    SDL_JoystickUpdate();
    return joystick;
}

}  // namespace

bool Joystick_GetCaps(int device, JoystickCaps* out)
{
    SDL_Joystick* joystick = Attached(device);
    if (!joystick) return false;
    const char* name = SDL_JoystickName(joystick);
    out->name = name ? name : "";
    out->axes = SDL_JoystickNumAxes(joystick);
    out->buttons = SDL_JoystickNumButtons(joystick);
    out->hasPov = SDL_JoystickNumHats(joystick) > 0;
    return true;
}

bool Joystick_GetAxis(int device, int axis, int32_t* value)
{
    SDL_Joystick* joystick = Attached(device);
    if (!joystick) return false;
    *value = Axis(joystick, axis);
    return true;
}

bool Joystick_GetButtons(int device, uint32_t* mask)
{
    SDL_Joystick* joystick = Attached(device);
    if (!joystick) return false;
    *mask = 0;
    // Stopping at 32 keeps the shift within the width of the mask.
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int b = 0; b < 32 && b < buttons; ++b)
        if (SDL_JoystickGetButton(joystick, b)) *mask |= 1u << b;
    return true;
}

// A device without a hat gives the same 65535 as a centred one; hasPov of Joystick_GetCaps tells
// them apart.
bool Joystick_GetPov(int device, int32_t* hundredths)
{
    SDL_Joystick* joystick = Attached(device);
    if (!joystick) return false;
    *hundredths = SDL_JoystickNumHats(joystick) > 0 ? Platform_HatToHundredths(SDL_JoystickGetHat(joystick, 0))
                                                    : 65535;
    return true;
}

void HandleJoystick()
{
    if (g_noDirectInput) return;
    if (!g_eventsComputed) {
        g_anyEvents = AnyJoystickEvents();
        g_eventsComputed = true;
    }
    if (!g_anyEvents) return;
    if (g_JoystickFlags & JOYSTICK_POLL_REQUEST) {
        // Cleared before the result is known, so a poll that finds no stick is not repeated at
        // each step.
        g_JoystickFlags &= ~JOYSTICK_POLL_REQUEST;
        OpenDevices();
        if (Joystick_GetPos(0, nullptr)) g_JoystickFlags |= JOYSTICK_PRESENT_1;
        if (Joystick_GetPos(1, nullptr)) g_JoystickFlags |= JOYSTICK_PRESENT_2;
    }
    if (!(g_JoystickFlags & (JOYSTICK_PRESENT_1 | JOYSTICK_PRESENT_2))) return;
    SDL_JoystickUpdate();
    JoystickPosition p;
    if ((g_JoystickFlags & JOYSTICK_PRESENT_1) && Joystick_GetPos(0, &p))
        RunStick(p, EVENT_JOYSTICK1_LEFT, EVENT_JOYSTICK1_BUTTON1);
    if ((g_JoystickFlags & JOYSTICK_PRESENT_2) && Joystick_GetPos(1, &p))
        RunStick(p, EVENT_JOYSTICK2_LEFT, EVENT_JOYSTICK2_BUTTON1);
}

void Joystick_Shutdown()
{
    for (SDL_Joystick*& joystick : g_devices) {
        if (joystick) SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    if (g_startedSdl) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_startedSdl = false;
    g_JoystickFlags = JOYSTICK_POLL_REQUEST;
    g_eventsComputed = false;
    g_anyEvents = false;
}

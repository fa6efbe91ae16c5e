/*
 * Wraps SDL's game controller and joystick calls behind plain functions and an opaque PadDevice.
 * Platform_GamepadInit must succeed first; until then counts are 0 and opening gives null. A
 * device is opened by index either as a mapped controller or as a raw joystick, then polled with
 * the matching read function and released with Platform_ClosePad. The reads refresh SDL's state
 * themselves and convert it to the caller's structures.
 */
#include "Input/Platform_Gamepad.h"

#include <SDL.h>

// One open device. The joystick is set for both ways of opening, so the attached, id and name
// queries need no case for controllers.
struct PadDevice {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;  // the controller's own, or the raw one
};

namespace {

// Lets repeated init calls succeed without taking SDL's subsystems again. SDL counts those
// references, so one init is matched by one quit.
bool g_started = false;

}  // namespace

bool Platform_GamepadInit()
{
    if (g_started) return true;
    // Asks SDL to keep delivering joystick input while the window is not in focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) != 0) return false;
    g_started = true;
    return true;
}

bool Platform_GamepadStarted() { return g_started; }

// Does nothing unless init succeeded. Open pads are not closed here, so close them first.
void Platform_GamepadQuit()
{
    if (!g_started) return;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
    g_started = false;
}

int32_t Platform_JoystickCount() { return g_started ? SDL_NumJoysticks() : 0; }
bool Platform_IsGameController(int32_t deviceIndex) { return g_started && SDL_IsGameController(deviceIndex); }
// A device index can shift when devices come and go, while the instance id stays with one
// connection. Returns -1 before init.
int32_t Platform_JoystickInstanceId(int32_t deviceIndex)
{
    return g_started ? SDL_JoystickGetDeviceInstanceID(deviceIndex) : -1;
}

PadDevice* Platform_OpenController(int32_t deviceIndex)
{
    if (!g_started) return nullptr;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return nullptr;
    PadDevice* pad = new PadDevice;
    pad->controller = controller;
    // This joystick is borrowed from the controller and must not be closed by itself.
    pad->joystick = SDL_GameControllerGetJoystick(controller);
    return pad;
}

PadDevice* Platform_OpenJoystick(int32_t deviceIndex)
{
    if (!g_started) return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (!joystick) return nullptr;
    PadDevice* pad = new PadDevice;
    pad->joystick = joystick;
    return pad;
}

void Platform_ClosePad(PadDevice* pad)
{
    if (!pad) return;
    // Closing the controller also lets go of its joystick, so the joystick is closed directly only
    // when it was opened raw.
    if (pad->controller) SDL_GameControllerClose(pad->controller);
    else if (pad->joystick) SDL_JoystickClose(pad->joystick);
    delete pad;
}

bool Platform_PadAttached(PadDevice* pad) { return pad && pad->joystick && SDL_JoystickGetAttached(pad->joystick); }
int32_t Platform_PadInstanceId(PadDevice* pad) { return pad && pad->joystick ? SDL_JoystickInstanceID(pad->joystick) : -1; }
// Never returns null: a missing pad or an unnamed device gives an empty string.
const char* Platform_PadName(PadDevice* pad)
{
    const char* name = pad && pad->joystick ? SDL_JoystickName(pad->joystick) : nullptr;
    return name ? name : "";
}

// Returns false, leaving out untouched, for a null pad, a raw joystick or a detached controller.
// Otherwise out must be valid and is filled completely from SDL's button and axis values.
bool Platform_ReadController(PadDevice* pad, ControllerState* out)
{
    if (!pad || !pad->controller || !SDL_GameControllerGetAttached(pad->controller)) return false;
    // Fetches current values, so the reads below do not depend on an event loop having run.
    SDL_GameControllerUpdate();
    static constexpr struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_DPAD_UP}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_DPAD_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_START}, {SDL_CONTROLLER_BUTTON_BACK, XINPUT_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_LEFT_THUMB}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_A}, {SDL_CONTROLLER_BUTTON_B, XINPUT_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_X}, {SDL_CONTROLLER_BUTTON_Y, XINPUT_Y},
    };
    out->buttons = 0;
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(pad->controller, b.button)) out->buttons |= b.bit;
    auto axis = [pad](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(pad->controller, a); };
    // Axis values are passed on without scaling or flipping. In SDL triggers rest at 0 and stick Y
    // grows downwards.
    out->leftTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    out->rightTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    out->leftX = axis(SDL_CONTROLLER_AXIS_LEFTX);
    out->leftY = axis(SDL_CONTROLLER_AXIS_LEFTY);
    out->rightX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    out->rightY = axis(SDL_CONTROLLER_AXIS_RIGHTY);
    return true;
}

void Platform_RumbleController(PadDevice* pad, uint16_t low, uint16_t high)
{
    // Re-sent each poll; a little over one step keeps it going between polls.
    if (pad && pad->controller) SDL_GameControllerRumble(pad->controller, low, high, 100);
}

// Turns a hat position into hundredths of a degree, clockwise from up: right and down together is
// 135 degrees, so 13500. Centred and any impossible combination give kHatCentred.
uint16_t Platform_HatToHundredths(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
    }
}

// Works on controllers as well, through their joystick, and then gives the raw, unmapped inputs.
// Returns false without touching out when the device is missing or detached.
bool Platform_ReadJoystick(PadDevice* pad, JoystickState* out)
{
    if (!pad || !pad->joystick || !SDL_JoystickGetAttached(pad->joystick)) return false;
    SDL_JoystickUpdate();
    SDL_Joystick* j = pad->joystick;
    *out = JoystickState{};
    // The counts are capped to the sizes of the fixed arrays, so inputs beyond them are dropped
    // and the loops stay in bounds.
    out->axisCount = SDL_min(SDL_JoystickNumAxes(j), kJoystickMaxAxes);
    out->hatCount = SDL_min(SDL_JoystickNumHats(j), kJoystickMaxHats);
    out->buttonCount = SDL_min(SDL_JoystickNumButtons(j), kJoystickMaxButtons);
    for (int i = 0; i < out->axisCount; ++i) out->axes[i] = SDL_JoystickGetAxis(j, i);
    // Runs over all hat slots, not just the present ones, because a slot left at 0 would read as
    // pointing up.
    for (int i = 0; i < kJoystickMaxHats; ++i)
        out->hats[i] = i < out->hatCount ? Platform_HatToHundredths(SDL_JoystickGetHat(j, i)) : kHatCentred;
    for (int i = 0; i < out->buttonCount; ++i) out->buttons[i] = SDL_JoystickGetButton(j, i);
    return true;
}

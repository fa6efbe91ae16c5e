/*
 * Turns script calls about keys, mouse, joysticks, pointer devices, virtual keys, GUI size and
 * gamepads into calls on the input and drawing cores. A binding reads its arguments through
 * BuiltinArgs, asks or changes the core and writes a result if it has one. Lasting state such as
 * key maps, virtual keys and GUI settings sits in those cores. The clearing functions pump
 * platform messages before they clear, and the waits pump until input arrives. Two tables tie
 * script names to functions; InitInputFunctions and InitGamepadFunctions register them, and the
 * second then loads the controller layer.
 */
#include "Function/Function_Input.h"

#include <cmath>
#include <cstdio>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_ViewPort.h"
#include "IO/IO_Joystick.h"
#include "Input/Input_Gamepad.h"
#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Input/Input_VirtualKeys.h"
#include "Input/Platform_KeyCodes.h"
#include "Run/Run_Draw.h"
#include "Run/Run_Modules.h"
#include "Run/Run_Views.h"

namespace {

// Takes in waiting platform messages at once, in the middle of a script. The pump is an optional
// service, so with none set this does nothing and the clearing functions that call it still go on
// to clear.
void Pump()
{
    if (IO_GetServices().pumpMessages) IO_GetServices().pumpMessages();
}

// ---- keyboard -------------------------------------------------------------------------------------

KSL_BUILTIN(F_KeyboardCheck) { Result_Bool(result, Keyboard_Check(BuiltinArgs(argc, args, 1).I32(0))); }
KSL_BUILTIN(F_KeyboardCheckPressed) { Result_Bool(result, Keyboard_CheckPressed(BuiltinArgs(argc, args, 1).I32(0))); }
KSL_BUILTIN(F_KeyboardCheckReleased)
{
    Result_Bool(result, Keyboard_CheckReleased(BuiltinArgs(argc, args, 1).I32(0)));
}
// Linux gives no global key state: the focused window's keys answer.
KSL_BUILTIN(F_KeyboardCheckDirect) { Result_Bool(result, Platform_KeyDownNow(BuiltinArgs(argc, args, 1).I32(0))); }
KSL_BUILTIN(F_KeyboardGetNumlock) { Result_Bool(result, Platform_NumLockOn()); }
KSL_BUILTIN(F_KeyboardSetNumlock)
{
    // Num Lock is not switched here. A request that matches the present state passes silently, and
    // one that differs just writes a notice to the release console.
    BuiltinArgs a(argc, args, 1);
    const bool on = a.B(0);
    if (on != Platform_NumLockOn())
        Console_Release()->Output("keyboard_set_numlock: Num Lock cannot be switched on this platform\n");
}
KSL_BUILTIN(F_IoHandle) { Pump(); }
// The pump must come first: messages already waiting are taken into the input state and then wiped
// with it. Cleared the other way round, they would show up as fresh input straight after the
// clear.
KSL_BUILTIN(F_IoClear)
{
    Pump();
    IO_Clear();
}
KSL_BUILTIN(F_KeyboardClear)
{
    // The key is cleared after the pump for the same reason as in F_IoClear, so a press still
    // waiting in the queue does not survive.
    BuiltinArgs a(argc, args, 1);
    Pump();
    IO_ClearKey(a.I32(0));
}
KSL_BUILTIN(F_MouseClear)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t button = a.I32(0);
    Pump();
    // Button -1 stands for all: it clears buttons 1, 2 and 3 one by one. Other numbers go to the
    // core unchanged. Both paths clear pointer device 0, the one the plain mouse checks ask about.
    if (button == -1) {
        for (int b = 1; b <= 3; ++b) IO_ClearMouse(b, 0);
    } else {
        IO_ClearMouse(button, 0);
    }
}
KSL_BUILTIN(F_KeyboardSetMap)
{
    BuiltinArgs a(argc, args, 2);
    IO_SetKeyMap(a.I32(0), a.I32(1));
}
KSL_BUILTIN(F_KeyboardGetMap) { Result_Real(result, IO_MapKey(BuiltinArgs(argc, args, 1).I32(0))); }
KSL_BUILTIN(F_KeyboardUnsetMap) { IO_ResetKeyMap(); }
// Pushes just the down event. The matching up event is a separate call to keyboard_key_release,
// which differs only in the flag.
KSL_BUILTIN(F_KeyboardKeyPress) { Platform_PushKeyEvent(BuiltinArgs(argc, args, 1).I32(0), true); }
KSL_BUILTIN(F_KeyboardKeyRelease) { Platform_PushKeyEvent(BuiltinArgs(argc, args, 1).I32(0), false); }

// The waits end on a message pumped inside them; without a pump (no window)
// there is nothing to wait for.
KSL_BUILTIN(F_KeyboardWait)
{
    const InputServices& s = IO_GetServices();
    // Reset before waiting, so a key recorded earlier cannot end the wait at once. This happens
    // even when there is no pump, so the call then still forgets the last key.
    IO_PendingInput.lastKey = 0;
    if (!s.pumpMessages) return;
    // Runs until a pumped message sets lastKey to something other than 0. The script and the rest
    // of the game stand still meanwhile, because this loop holds the main thread.
    while (IO_PendingInput.lastKey == 0) {
        s.pumpMessages();
        // Rests 50 ms between pumps to keep the processor idle, so a key may be noticed up to
        // about that much late. Without a sleep service the loop spins.
        if (s.sleepMillis) s.sleepMillis(50);
    }
}
KSL_BUILTIN(F_MouseWait)
{
    const InputServices& s = IO_GetServices();
    // Same scheme as F_KeyboardWait, but watching the last mouse button: the old value is dropped
    // first, then messages are pumped until a new one appears.
    IO_PendingInput.lastMouseButton = 0;
    if (!s.pumpMessages) return;
    while (IO_PendingInput.lastMouseButton == 0) {
        s.pumpMessages();
        if (s.sleepMillis) s.sleepMillis(50);
    }
}

// ---- mouse -----------------------------------------------------------------------------------------------

KSL_BUILTIN(F_MouseCheckButton) { Result_Bool(result, Mouse_Check(BuiltinArgs(argc, args, 1).I32(0), 0)); }
// The plain mouse functions are the device versions with the device fixed at 0. The cores take the
// button first and the device second.
KSL_BUILTIN(F_MouseCheckButtonPressed)
{
    Result_Bool(result, Mouse_CheckPressed(BuiltinArgs(argc, args, 1).I32(0), 0));
}
KSL_BUILTIN(F_MouseCheckButtonReleased)
{
    Result_Bool(result, Mouse_CheckReleased(BuiltinArgs(argc, args, 1).I32(0), 0));
}
KSL_BUILTIN(F_MouseWheelUp) { Result_Bool(result, IO_MouseWheelUp(0)); }
KSL_BUILTIN(F_MouseWheelDown) { Result_Bool(result, IO_MouseWheelDown(0)); }
// Accepts the call and leaves the result as the caller set it up. The table binds it to
// device_mouse_dbclick_enable, so scripts that use that name still run.
KSL_BUILTIN(F_Nothing) {}

// ---- joysticks ---------------------------------------------------------------------------------------------

int Device(BuiltinArgs& a) { return a.I32(0) == 2 ? 1 : 0; }

// Scripts number joysticks from 1. Device turns 2 into core index 1 and anything else, 0 and
// negative numbers included, into index 0, so the joystick functions here never ask for a third
// one.
KSL_BUILTIN(F_JoystickExists)
{
    BuiltinArgs a(argc, args, 1);
    JoystickCaps caps;
    Result_Real(result, Joystick_GetCaps(Device(a), &caps) ? 1 : 0);
}
KSL_BUILTIN(F_JoystickName)
{
    BuiltinArgs a(argc, args, 1);
    JoystickCaps caps;
    // The name lives in the local caps structure, so it has to be handed over before this function
    // ends. With no joystick a null name is passed instead.
    if (Joystick_GetCaps(Device(a), &caps)) RValue_SetString(result, caps.name);
    else RValue_SetString(result, nullptr);
}
KSL_BUILTIN(F_JoystickAxes)
{
    BuiltinArgs a(argc, args, 1);
    JoystickCaps caps;
    Result_Real(result, Joystick_GetCaps(Device(a), &caps) ? caps.axes : 0);
}
KSL_BUILTIN(F_JoystickButtons)
{
    BuiltinArgs a(argc, args, 1);
    JoystickCaps caps;
    Result_Real(result, Joystick_GetCaps(Device(a), &caps) ? caps.buttons : 0);
}
KSL_BUILTIN(F_JoystickHasPov)
{
    BuiltinArgs a(argc, args, 1);
    JoystickCaps caps;
    // Needs both a joystick that answers and one that reports a hat; caps.hasPov is read only
    // after Joystick_GetCaps has succeeded and filled it.
    Result_Real(result, Joystick_GetCaps(Device(a), &caps) && caps.hasPov ? 1 : 0);
}
KSL_BUILTIN(F_JoystickCheckButton)
{
    BuiltinArgs a(argc, args, 2);
    const int device = Device(a);
    const int32_t button = a.I32(1);
    uint32_t mask = 0;
    // The range test keeps the shift below between 0 and 31, as shifting a 32-bit mask further is
    // undefined. A bad button number and a missing joystick both give 0.
    if (button < 1 || button > 32 || !Joystick_GetButtons(device, &mask)) {
        Result_Real(result, 0);
        return;
    }
    // Button 1 is the lowest bit. For button 3 the mask moves down by 2, so a mask of 4 gives 1
    // and a mask of 3 gives 0.
    Result_Real(result, (mask >> (button - 1)) & 1u);
}

// One body serves the six axis functions; the table picks the axis at compile time, from 0 for
// joystick_xpos to 5 for joystick_vpos.
template <int Axis>
KSL_BUILTIN(F_JoystickPos)
{
    BuiltinArgs a(argc, args, 1);
    int32_t v = 0;
    if (!Joystick_GetAxis(Device(a), Axis, &v)) {
        Result_Real(result, 0);
        return;
    }
    // Maps the raw axis value, centred on 32767, to about -1 to 1: 0 gives -1, 32767 gives 0 and
    // 65534 gives 1. A missing axis gives 0 above, which a script cannot tell from a centred
    // stick.
    Result_Real(result, static_cast<float>(v) / 32767.0f - 1.0f);
}
KSL_BUILTIN(F_JoystickPov)
{
    BuiltinArgs a(argc, args, 1);
    int32_t pov = 0;
    // The raw hat value is in hundredths of a degree. Values beyond 360 degrees mean no direction:
    // 65535 / 100 is 655, so the result is -1, while 9000 gives 90. The integer division drops
    // fractions of a degree.
    if (!Joystick_GetPov(Device(a), &pov) || pov / 100 > 360) {
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, pov / 100);
}
KSL_BUILTIN(F_JoystickDirection)
{
    BuiltinArgs a(argc, args, 1);
    int32_t x = 0, y = 0;
    // Both axes are needed. If either cannot be read the answer is 101, the same value the sums
    // below give for a centred stick.
    if (!Joystick_GetAxis(Device(a), 0, &x) || !Joystick_GetAxis(Device(a), 1, &y)) {
        Result_Real(result, 101);
        return;
    }
    // Builds a numeric keypad key code, 97 to 105 for keys 1 to 9. The column picks 97, 98 or 99
    // and the row adds 6 for up, 3 for middle or 0 for down. Stick up and left, x and y both below
    // 20000, gives 97 + 6 = 103, keypad 7. Values from 20000 to 44000 count as centred.
    const int32_t column = x < 20000 ? 97 : x > 44000 ? 99 : 98;
    const int32_t row = y < 20000 ? 6 : y > 44000 ? 0 : 3;
    Result_Real(result, column + row);
}

// ---- pointer devices, virtual keys, GUI size ------------------------------------------------------------------

KSL_BUILTIN(F_DeviceMouseCheckButton)
{
    // Scripts pass the device first and the button second, while the core wants the button first,
    // hence the swapped indices. The pressed and released versions do the same.
    BuiltinArgs a(argc, args, 2);
    Result_Bool(result, Mouse_Check(a.I32(1), a.I32(0)));
}
KSL_BUILTIN(F_DeviceMouseCheckButtonPressed)
{
    BuiltinArgs a(argc, args, 2);
    Result_Bool(result, Mouse_CheckPressed(a.I32(1), a.I32(0)));
}
KSL_BUILTIN(F_DeviceMouseCheckButtonReleased)
{
    BuiltinArgs a(argc, args, 2);
    Result_Bool(result, Mouse_CheckReleased(a.I32(1), a.I32(0)));
}
KSL_BUILTIN(F_DeviceMouseX) { Result_Real(result, IO_GetDeviceRoomX(BuiltinArgs(argc, args, 1).I32(0))); }
KSL_BUILTIN(F_DeviceMouseY) { Result_Real(result, IO_GetDeviceRoomY(BuiltinArgs(argc, args, 1).I32(0))); }
KSL_BUILTIN(F_DeviceMouseRawX) { Result_Real(result, IO_GetDeviceRawX(BuiltinArgs(argc, args, 1).I32(0))); }
KSL_BUILTIN(F_DeviceMouseRawY) { Result_Real(result, IO_GetDeviceRawY(BuiltinArgs(argc, args, 1).I32(0))); }
// Converts one pointer position from window to GUI coordinates. Both axes are converted together
// because IO_WindowToGui yields them as a pair; the template flag chooses which one is kept.
template <bool Y>
KSL_BUILTIN(F_DeviceMouseToGui)
{
    const int32_t device = BuiltinArgs(argc, args, 1).I32(0);
    // A device outside 0 to kInputDevices - 1 leaves the result untouched, so a script gets
    // whatever the caller had set up beforehand.
    if (device < 0 || device >= kInputDevices) return;
    float gx = 0, gy = 0;
    IO_WindowToGui(static_cast<float>(IO_GetDeviceRawX(device)), static_cast<float>(IO_GetDeviceRawY(device)), &gx,
                   &gy);
    // Rounds down rather than toward zero, so a position just left of or above the GUI origin
    // stays negative: -0.5 becomes -1, not 0.
    Result_Real(result, std::floor(Y ? gy : gx));
}

// Script handles are the slot number plus 1, so handle 1 means slot 0 and handle 0 is refused. A
// handle outside the current count reports a runtime error and gives null, which callers must
// test.
VirtualKey* KeyOfHandle(int32_t handle)
{
    const int32_t slot = handle - 1;
    if (slot < 0 || slot >= IO_VirtualKeyCount()) {
        Error_ReportRuntime("Illegal virtual key handle", false);
        return nullptr;
    }
    return &IO_VirtualKeys()[slot];
}

KSL_BUILTIN(F_VirtualKeyAdd)
{
    BuiltinArgs a(argc, args, 5);
    VirtualKey* k = IO_AddVirtualKey();
    if (!k) {
        Result_Real(result, -1);
        return;
    }
    // The slot's own number has to outlive the reset on the next line, because the handle given to
    // the script is made from it.
    const uint16_t index = k->index;
    *k = VirtualKey{};
    k->index = index;
    k->x1 = a.I32(0);
    k->y1 = a.I32(1);
    k->w = a.I32(2);
    k->h = a.I32(3);
    // The far corner is stored as well as the size, and must be kept in step if either changes: x
    // 10 with width 50 gives x2 60.
    k->x2 = k->x1 + k->w;
    k->y2 = k->y1 + k->h;
    k->key = a.I32(4);
    // A new key works but is not shown until virtual_key_show sets the visible bit. Show and hide
    // touch that bit alone, so a hidden key stays active.
    k->flags = kVirtualKeyActive;
    Result_Real(result, index + 1);
}
KSL_BUILTIN(F_VirtualKeyDelete)
{
    const int32_t handle = BuiltinArgs(argc, args, 1).I32(0);
    // KeyOfHandle is used here just for its range check and error report; the delete call itself
    // takes the slot, one less than the handle.
    if (KeyOfHandle(handle)) IO_DeleteVirtualKey(handle - 1);
}
KSL_BUILTIN(F_VirtualKeyShow)
{
    if (VirtualKey* k = KeyOfHandle(BuiltinArgs(argc, args, 1).I32(0))) k->flags |= kVirtualKeyVisible;
}
KSL_BUILTIN(F_VirtualKeyHide)
{
    if (VirtualKey* k = KeyOfHandle(BuiltinArgs(argc, args, 1).I32(0)))
        k->flags = static_cast<uint16_t>(k->flags & ~kVirtualKeyVisible);
}

// The draw pass applies new GUI settings when it next begins the GUI layer,
// or at once while it is drawing it.
void GuiChanged()
{
    if (DrawRoom_DrawingGui()) DrawRoom_UpdateGuiTransform();
}

KSL_BUILTIN(F_DisplaySetGuiSize)
{
    BuiltinArgs a(argc, args, 2);
    GuiSettings& gui = DrawRoom_GuiSettings();
    // Starts from the defaults, so an explicit size drops any scale, offset or maximised mode left
    // by display_set_gui_maximise.
    gui = GuiSettings{};
    gui.width = a.I32(0);
    gui.height = a.I32(1);
    GuiChanged();
    Result_Real(result, 0);
}
KSL_BUILTIN(F_DisplaySetGuiMaximise)
{
    GuiSettings& gui = DrawRoom_GuiSettings();
    gui = GuiSettings{};
    gui.maximised = true;
    // Here the arguments are optional, so the reader asks for none and each is read only if argc
    // says it was passed. Scale and offset not given keep their defaults from the reset above.
    BuiltinArgs a(argc, args, 0);
    if (argc > 0) gui.xScale = a.F(0);
    if (argc > 1) gui.yScale = a.F(1);
    if (argc > 2) gui.xOffset = a.F(2);
    if (argc > 3) gui.yOffset = a.F(3);
    GuiChanged();
}
int32_t WindowSide(bool height)
{
    // Both sides start at 0, so without a window size service the GUI size getters answer 0
    // instead of an undefined value.
    int32_t w = 0, h = 0;
    if (IO_GetViewServices().windowSize) IO_GetViewServices().windowSize(&w, &h);
    return height ? h : w;
}
KSL_BUILTIN(F_DisplayGetGuiWidth)
{
    // A negative stored size means none was chosen, and the window's own side answers instead.
    // Zero counts as a chosen size. Width and height are decided separately.
    const int32_t w = DrawRoom_GuiSettings().width;
    Result_Real(result, w >= 0 ? w : WindowSide(false));
}
KSL_BUILTIN(F_DisplayGetGuiHeight)
{
    const int32_t h = DrawRoom_GuiSettings().height;
    Result_Real(result, h >= 0 ? h : WindowSide(true));
}

// 0.5 or more binds the release-mode ds_grid_get and ds_grid_set, which
// still check their grid and cell, only silently.
KSL_BUILTIN(F_KslReleaseMode) { Runner_SetReleaseMode(!(BuiltinArgs(argc, args, 1).R(0) < 0.5)); }

// Exactly 0.5 counts as off here, whereas ksl_release_mode takes 0.5 as on.
KSL_BUILTIN(F_ApplicationSurfaceEnable) { DrawRoom_EnableApplicationSurface(BuiltinArgs(argc, args, 1).R(0) > 0.5); }
KSL_BUILTIN(F_ApplicationSurfaceIsEnabled) { Result_Bool(result, DrawRoom_ApplicationSurfaceEnabled()); }
KSL_BUILTIN(F_ApplicationSurfaceDrawEnable)
{
    DrawRoom_SetApplicationSurfaceDraw(BuiltinArgs(argc, args, 1).R(0) > 0.5);
}
// Where the game is drawn inside the window (letterboxing included):
// left, top, right, bottom in window pixels.
KSL_BUILTIN(F_ApplicationGetPosition)
{
    int32_t edge[4];
    Window_GetApplicationRect(&edge[0], &edge[1], &edge[2], &edge[3]);
    // The array must be made before the loop, which stores through result->pArr.
    RValue_SetNewArray(result);
    for (int i = 3; i >= 0; --i) {  // the last first: the row grows once
        const RValue v = RValue_Real(edge[i]);
        CSharedArray_StoreInPlace(result->pArr, &v, 0, i);
    }
}

// Registered from top to bottom. The number after each function is its argument count and must
// agree with what the function reads. Names starting with Vexa_ are second names for the device
// and virtual key functions, so a changed count has to be changed in both rows.
const BuiltinRow kInputRows[] = {
    {"keyboard_check", F_KeyboardCheck, 1, 0},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1, 0},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1, 0},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1, 0},
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1, 0},
    {"keyboard_key_press", F_KeyboardKeyPress, 1, 0},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1, 0},
    {"keyboard_set_map", F_KeyboardSetMap, 2, 0},
    {"keyboard_get_map", F_KeyboardGetMap, 1, 0},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0, 0},
    {"keyboard_clear", F_KeyboardClear, 1, 0},
    {"keyboard_wait", F_KeyboardWait, 0, 0},
    {"io_handle", F_IoHandle, 0, 0},
    {"io_clear", F_IoClear, 0, 0},
    {"mouse_check_button", F_MouseCheckButton, 1, 0},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, 0},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1, 0},
    {"mouse_wheel_up", F_MouseWheelUp, 0, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0, 0},
    {"mouse_clear", F_MouseClear, 1, 0},
    {"mouse_wait", F_MouseWait, 0, 0},
    {"device_mouse_dbclick_enable", F_Nothing, 0, 0},
    {"joystick_exists", F_JoystickExists, 1, 0},
    {"joystick_direction", F_JoystickDirection, 1, 0},
    {"joystick_name", F_JoystickName, 1, 0},
    {"joystick_axes", F_JoystickAxes, 1, 0},
    {"joystick_buttons", F_JoystickButtons, 1, 0},
    {"joystick_has_pov", F_JoystickHasPov, 1, 0},
    {"joystick_check_button", F_JoystickCheckButton, 2, 0},
    {"joystick_xpos", F_JoystickPos<0>, 1, 0},
    {"joystick_ypos", F_JoystickPos<1>, 1, 0},
    {"joystick_zpos", F_JoystickPos<2>, 1, 0},
    {"joystick_rpos", F_JoystickPos<3>, 1, 0},
    {"joystick_upos", F_JoystickPos<4>, 1, 0},
    {"joystick_vpos", F_JoystickPos<5>, 1, 0},
    {"joystick_pov", F_JoystickPov, 1, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2, 0},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, BuiltinArity(2).Or(0).Or(1).Through(4), 0},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0, 0},
    {"application_surface_enable", F_ApplicationSurfaceEnable, 1, 0},
    {"application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0, 0},
    {"application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1, 0},
    {"application_get_position", F_ApplicationGetPosition, 0, 0},
    {"ksl_release_mode", F_KslReleaseMode, 1, 0},
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2, 0},
    {"Vexa_MouseCheckButton", F_DeviceMouseCheckButton, 2, 0},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2, 0},
    {"Vexa_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2, 0},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2, 0},
    {"Vexa_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2, 0},
    {"device_mouse_x", F_DeviceMouseX, 1, 0},
    {"Vexa_MouseX", F_DeviceMouseX, 1, 0},
    {"device_mouse_y", F_DeviceMouseY, 1, 0},
    {"Vexa_MouseY", F_DeviceMouseY, 1, 0},
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1, 0},
    {"Vexa_MouseXRaw", F_DeviceMouseRawX, 1, 0},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1, 0},
    {"Vexa_MouseYRaw", F_DeviceMouseRawY, 1, 0},
    {"device_mouse_x_to_gui", F_DeviceMouseToGui<false>, 1, 0},
    {"device_mouse_y_to_gui", F_DeviceMouseToGui<true>, 1, 0},
    {"virtual_key_add", F_VirtualKeyAdd, 5, 0},
    {"Vexa_AddVirtualKey", F_VirtualKeyAdd, 5, 0},
    {"virtual_key_delete", F_VirtualKeyDelete, 1, 0},
    {"Vexa_DeleteVirtualKey", F_VirtualKeyDelete, 1, 0},
    {"virtual_key_show", F_VirtualKeyShow, 1, 0},
    {"Vexa_ShowVirtualKey", F_VirtualKeyShow, 1, 0},
    {"virtual_key_hide", F_VirtualKeyHide, 1, 0},
    {"Vexa_HideVirtualKey", F_VirtualKeyHide, 1, 0},
};

// ---- gamepads ---------------------------------------------------------------------------------------------------

// The gamepad diagnostics go to a console that discards them.
DummyConsole g_padConsole;

// The one-time notice of a missing controller layer.
void NoticeMissing()
{
    // Kept across calls so the notice is written once. While the layer is loaded the function
    // leaves before setting the flag, so a later loss would still be told.
    static bool told = false;
    if (XInput_IsLoaded() || told) return;
    told = true;
    g_padConsole.Output("!!!!! %s not found. Gamepad support disabled\n", "SDL game controller support");
}

KSL_BUILTIN(F_GamepadIsSupported) { Result_Real(result, XInput_IsLoaded() ? 1 : 0); }
KSL_BUILTIN(F_GamepadGetDeviceCount) { Result_Real(result, Gamepad_Count()); }
KSL_BUILTIN(F_GamepadIsConnected)
{
    CGamepad* pad = Gamepad_Get(BuiltinArgs(argc, args, 1).I32(0));
    // Two steps, because a slot can hold a pad object that is not connected at the moment; a slot
    // without a pad also gives 0.
    Result_Real(result, pad && pad->Connected() ? 1 : 0);
}
KSL_BUILTIN(F_GamepadGetDescription)
{
    CGamepad* pad = Gamepad_Get(BuiltinArgs(argc, args, 1).I32(0));
    RValue_SetString(result, pad ? pad->Description() : "");
}
KSL_BUILTIN(F_GamepadGetButtonThreshold)
{
    CGamepad* pad = Gamepad_Get(BuiltinArgs(argc, args, 1).I32(0));
    Result_Real(result, pad ? pad->threshold : 0);
}
KSL_BUILTIN(F_GamepadSetButtonThreshold)
{
    BuiltinArgs a(argc, args, 2);
    CGamepad* pad = Gamepad_Get(a.I32(0));
    if (!pad) return;
    const float v = a.F(1);
    // The limits themselves are allowed, so 0 and 1 are stored. A value such as 1.5 shows an error
    // and the old threshold stays in force. A slot without a pad has already left silently.
    if (v < 0 || v > 1) Error_Show("Button threshold is outside the accepted range", false);
    else pad->threshold = v;
}
KSL_BUILTIN(F_GamepadGetAxisDeadzone)
{
    CGamepad* pad = Gamepad_Get(BuiltinArgs(argc, args, 1).I32(0));
    Result_Real(result, pad ? pad->deadZone : 0);
}
KSL_BUILTIN(F_GamepadSetAxisDeadzone)
{
    BuiltinArgs a(argc, args, 2);
    CGamepad* pad = Gamepad_Get(a.I32(0));
    if (!pad) return;
    const float v = a.F(1);
    // Follows the same rule as the button threshold: outside 0 to 1 the old dead zone is kept.
    if (v < 0 || v > 1) Error_Show("Axis dead zone is outside the accepted range", false);
    else pad->deadZone = v;
}
KSL_BUILTIN(F_GamepadButtonCount)
{
    CGamepad* pad = Gamepad_Get(BuiltinArgs(argc, args, 1).I32(0));
    Result_Real(result, pad ? pad->GetButtonCount() : 0);
}
KSL_BUILTIN(F_GamepadAxisCount)
{
    CGamepad* pad = Gamepad_Get(BuiltinArgs(argc, args, 1).I32(0));
    Result_Real(result, pad ? pad->GetAxisCount() : 0);
}

// Picks at compile time which question F_GamepadButton asks, so the four button functions share
// their slot lookup and button mapping.
enum class ButtonQuery { Check, Pressed, Released, Value };
template <ButtonQuery Q>
KSL_BUILTIN(F_GamepadButton)
{
    NoticeMissing();
    BuiltinArgs a(argc, args, 2);
    const int32_t slot = a.I32(0);
    CGamepad* pad = Gamepad_Get(slot);
    if (!pad) {
        Result_Real(result, 0);
        return;
    }
    // The mapping belongs to the slot, so the script's button constant is translated for this pad
    // before any query. It runs only once the slot is known to hold a pad.
    const int32_t code = Gamepad_MapButton(slot, a.I32(1));
    switch (Q) {
    case ButtonQuery::Check: Result_Real(result, pad->ButtonCheck(code) ? 1 : 0); break;
    case ButtonQuery::Pressed: Result_Real(result, pad->ButtonCheckPressed(code) ? 1 : 0); break;
    case ButtonQuery::Released: Result_Real(result, pad->ButtonCheckReleased(code) ? 1 : 0); break;
    // The one case that passes on a number from the pad as it is; the other three give 1 or 0.
    case ButtonQuery::Value: Result_Real(result, pad->ButtonValue(code)); break;
    }
}
KSL_BUILTIN(F_GamepadAxisValue)
{
    NoticeMissing();
    BuiltinArgs a(argc, args, 2);
    const int32_t slot = a.I32(0);
    CGamepad* pad = Gamepad_Get(slot);
    // The axis is mapped only if a pad was found; otherwise the answer is 0, the same as an axis
    // at rest.
    Result_Real(result, pad ? pad->GetAxisValue(Gamepad_MapAxis(slot, a.I32(1))) : 0);
}
KSL_BUILTIN(F_GamepadSetVibration)
{
    NoticeMissing();
    BuiltinArgs a(argc, args, 3);
    if (CGamepad* pad = Gamepad_Get(a.I32(0))) pad->SetVibration(a.F(1), a.F(2));
}
KSL_BUILTIN(F_GamepadSetColour)
{
    NoticeMissing();
    BuiltinArgs a(argc, args, 2);
    if (!Gamepad_Get(a.I32(0))) return;
    // Keeps the low 24 bits of the colour and sets the bit above them, so 255 is printed as
    // 0x10000ff. The text goes to g_padConsole. With no pad in the slot, the result is not
    // written.
    g_padConsole.Output("setting pad color to 0x%x\n", (a.I32(1) & 0xFFFFFF) | 0x1000000);
    Result_Real(result, 0);
}

// Same layout as kInputRows, but with flag 1 in each row. Both spellings of the colour function
// share one body.
const BuiltinRow kGamepadRows[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0, 1},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0, 1},
    {"gamepad_is_connected", F_GamepadIsConnected, 1, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2, 1},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2, 1},
    {"gamepad_button_count", F_GamepadButtonCount, 1, 1},
    {"gamepad_button_check", F_GamepadButton<ButtonQuery::Check>, 2, 1},
    {"gamepad_button_check_pressed", F_GamepadButton<ButtonQuery::Pressed>, 2, 1},
    {"gamepad_button_check_released", F_GamepadButton<ButtonQuery::Released>, 2, 1},
    {"gamepad_button_value", F_GamepadButton<ButtonQuery::Value>, 2, 1},
    {"gamepad_axis_count", F_GamepadAxisCount, 1, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2, 1},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3, 1},
    {"gamepad_set_color", F_GamepadSetColour, 2, 1},
    {"gamepad_set_colour", F_GamepadSetColour, 2, 1},
};

}  // namespace

void InitInputFunctions()
{
    for (const BuiltinRow& row : kInputRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

void InitGamepadFunctions()
{
    for (const BuiltinRow& row : kGamepadRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
    // Loaded after the rows are in place and without looking at the outcome, so the gamepad names
    // exist for scripts even when no controller layer is found.
    XInput_Load();
}

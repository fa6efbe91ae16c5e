// The ship's input: the bound keys, or a connected gamepad in their place
// (the pad's reading replaces the keyboard's for the step; never merged).
#include "Ship/Ship_Support.h"

using namespace ship;

namespace {

// Stick dead zone: beyond +-0.2 counts, exactly 0.2 does not.
bool Below(const Val& axis) { return axis < Val(-0.2); }
bool Above(const Val& axis) { return axis > Val(0.2); }

}  // namespace

// Movement and the laser press; left, right and laser are not read in a
// puzzle room (they keep their values).
RValue* ksl_Script_move_inputGet(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_move_inputGet");
    const Val device = Arg(argc, args, 0);
    const bool inPuzzle = Get(self, v::inPuzzle).True();
    Set(self, v::thrust, Call(fn::keyboard_check, self, other, Global(v::up_button)));
    Set(self, v::down, Call(fn::keyboard_check, self, other, Global(v::down_button)));
    if (!inPuzzle) {
        Set(self, v::left, Call(fn::keyboard_check, self, other, Global(v::left_button)));
        Set(self, v::right, Call(fn::keyboard_check, self, other, Global(v::right_button)));
        Set(self, v::laser, Call(fn::keyboard_check_pressed, self, other, Global(v::laser_button)));
    }
    if (Call(fn::gamepad_is_connected, self, other, device).True()) {
        Set(self, v::thrust, Below(Call(fn::gamepad_axis_value, self, other, device, 32786)));
        Set(self, v::down, Above(Call(fn::gamepad_axis_value, self, other, device, 32786)));
        if (!inPuzzle) {
            Set(self, v::left, Below(Call(fn::gamepad_axis_value, self, other, device, 32785)));
            Set(self, v::right, Above(Call(fn::gamepad_axis_value, self, other, device, 32785)));
            Set(self, v::laser, Call(fn::gamepad_button_check_pressed, self, other, device, 32776));
        }
    }
    return Return(result, Val());
}

// The four colour-fire flags; White is read held while autoMode is on.
RValue* ksl_Script_shoot_inputGet(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_shoot_inputGet");
    SetGlobal(v::dvc, Arg(argc, args, 0));
    const bool autoMode = Get(self, v::autoMode).True();
    auto key = [&](const GameVariable& binding) { return Call(fn::real, self, other, Global(binding)); };
    const GameBuiltin& whiteCheck = autoMode ? fn::keyboard_check : fn::keyboard_check_pressed;
    Set(self, v::white, Call(whiteCheck, self, other, key(v::white_button)));
    Set(self, v::green, Call(fn::keyboard_check_pressed, self, other, key(v::green_button)));
    Set(self, v::yellow, Call(fn::keyboard_check_pressed, self, other, key(v::yellow_button)));
    Set(self, v::red, Call(fn::keyboard_check_pressed, self, other, key(v::red_button)));
    const Val device = Global(v::dvc);
    if (Call(fn::gamepad_is_connected, self, other, device).True()) {
        const GameBuiltin& whitePad = autoMode ? fn::gamepad_button_check : fn::gamepad_button_check_pressed;
        Set(self, v::white, Call(whitePad, self, other, device, Global(v::gp_white_button)));
        Set(self, v::green, Call(fn::gamepad_button_check_pressed, self, other, device, Global(v::gp_green_button)));
        Set(self, v::yellow,
            Call(fn::gamepad_button_check_pressed, self, other, device, Global(v::gp_yellow_button)));
        Set(self, v::red, Call(fn::gamepad_button_check_pressed, self, other, device, Global(v::gp_red_button)));
    }
    return Return(result, Val());
}

// con_GamePad: the pad layout for the whole game (dvc and the seven button
// globals, chosen at each room start) and menu navigation with the left
// stick: a selection through the room's active navigable buttons, the
// pointer moved onto the one selected, and selectPressed for the buttons,
// which take it as a left click where the pointer is.
#include "Menus/Menus_MenuShared.h"
#include "Options/Options_Shared.h"

using namespace options;
namespace object = assets::object;
namespace room = assets::room;

namespace {

// The seven layout globals: no pad or an XInput pad (dvc 0), or a
// DirectInput pad (dvc 4).
void SetLayout(bool directInput)
{
    SetGlobal(v::gp_white_button, directInput ? kPadFace1 : kPadFace3);
    SetGlobal(v::gp_green_button, directInput ? kPadFace2 : kPadFace1);
    SetGlobal(v::gp_yellow_button, kPadFace4);
    SetGlobal(v::gp_red_button, directInput ? kPadFace3 : kPadFace2);
    SetGlobal(v::gp_bottom_button, directInput ? kPadFace2 : kPadFace1);
    SetGlobal(v::gp_right_button, directInput ? kPadFace3 : kPadFace2);
    SetGlobal(v::gp_left_button, directInput ? kPadFace1 : kPadFace3);
}

// The pointer onto the instance's room position.
void PointTo(CInstance* self, CInstance* other, const Val& target)
{
    menus_ui::Pointer_MoveToRoom(self, other, GetOn(self, other, target, v::x), GetOn(self, other, target, v::y));
}

}  // namespace

void ksl_Object_con_GamePad_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_GamePad_Create_0");
    // One list for the run: a list per room start would outlive its room.
    Set(self, v::nav_objects, RunList(self, other, v::__gamepadNavigation));
    Set(self, v::position, 0);
    SetGlobal(v::dvc, 0);
    SetLayout(false);
    Set(self, v::up, 0);
    Set(self, v::down, 0);
    Set(self, v::left, 0);
    Set(self, v::right, 0);
    Set(self, v::delay, 1);
    Set(self, v::selectPressed, 0);
    if (Call(fn::gamepad_is_connected, self, other, 0).True()) {
        SetLayout(false);
        SetGlobal(v::dvc, 0);
    } else if (Call(fn::gamepad_is_connected, self, other, 4).True()) {
        SetLayout(true);
        SetGlobal(v::dvc, 4);
    }
    const Val here = Get(self, v::room);
    if (here.Is(room::rm_Menu))
        PointTo(self, other, object::obj_Button_Play);
    else if (here.Is(room::rm_puzzleselect))
        PointTo(self, other, object::obj_puzzle1select);
}

void ksl_Object_con_GamePad_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_GamePad_Alarm_0");
    (void)other;
    Set(self, v::delay, 1);
}

void ksl_Object_con_GamePad_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_GamePad_Step_0");
    const Val list = Get(self, v::nav_objects);
    Call(fn::ds_list_clear, self, other, list);
    const int32_t count = Call(fn::instance_number, self, other, kAll).Int();
    for (int32_t n = 0; n < count; ++n) {
        const Val instance = Call(fn::instance_find, self, other, kAll, n);
        const Val parent =
            Call(fn::object_get_parent, self, other, GetOn(self, other, instance, v::object_index));
        if (!parent.Is(object::par_GamePad) && !parent.Is(object::par_puzzleIntro)) continue;
        // A button that has not set its flag yet is not shown.
        const Val active = GetOn(self, other, instance, v::active);
        if (active.IsNumber() && active.True()) Call(fn::ds_list_add, self, other, list, instance);
    }

    const Val device = Global(v::dvc);
    if (Call(fn::gamepad_is_connected, self, other, device).True()) {
        if (Get(self, v::delay).True()) {
            Set(self, v::up, Call(fn::gamepad_axis_value, self, other, device, kAxisLV) < Val(-0.3));
            Set(self, v::down, Call(fn::gamepad_axis_value, self, other, device, kAxisLV) > Val(0.3));
            Set(self, v::left, Call(fn::gamepad_axis_value, self, other, device, kAxisLH) < Val(-0.3));
            Set(self, v::right, Call(fn::gamepad_axis_value, self, other, device, kAxisLH) > Val(0.3));
            Set(self, v::alarm, 8, 0);
            Set(self, v::delay, 0);
        }
        Set(self, v::selectPressed,
            Call(fn::gamepad_button_check_pressed, self, other, device, Global(v::gp_bottom_button)));
    } else {
        // A pad lost after a press would click the button under the pointer every step.
        Set(self, v::selectPressed, 0);
    }

    const bool grid = Get(self, v::room).Is(room::rm_puzzleselect);
    auto size = [&] { return Call(fn::ds_list_size, self, other, list); };
    auto move = [&](const GameVariable& flag, double by, double row) {
        if (!Get(self, flag).True()) return;
        Add(self, v::position, by);
        if (grid && row < 0 && Get(self, v::position) - Val(4) > Val(0)) Add(self, v::position, -4);
        if (grid && row > 0 && Get(self, v::position) + Val(4) < size() - Val(1)) Add(self, v::position, 4);
        Set(self, flag, 0);
        const int32_t n = size().Int();
        for (int32_t i = 0; i < n; ++i)
            if (Get(self, v::position).Is(i)) PointTo(self, other, Call(fn::ds_list_find_value, self, other, list, i));
    };
    move(v::up, -1, -1);
    move(v::down, 1, 1);
    move(v::left, -1, 0);
    move(v::right, 1, 0);
    if (Get(self, v::position) < Val(0)) Set(self, v::position, 0);
    if (Get(self, v::position) > size() - Val(1)) Set(self, v::position, size() - Val(1));
    Call(fn::show_debug_message, self, other,
         Val("Position: ") + Call(fn::string, self, other, Get(self, v::position)));
}

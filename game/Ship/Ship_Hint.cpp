// The key hint: a label that floats 60 px above the ship, pulses in and out
// and goes after 150 steps. Its creator puts the text in.
#include "Ship/Ship_Support.h"

using namespace ship;
namespace obj = assets::object;

void ksl_Object_obj_button_warning_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_button_warning_Create_0");
    Set(self, v::str, "TEST");
    Set(self, v::timer, 0);
    Set(self, v::fade, 0.05);
    Set(self, v::alpha, 0);
    Set(self, v::alarm, 150, 0);
}

void ksl_Object_obj_button_warning_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_button_warning_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_button_warning_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_button_warning_Step_0");
    Add(self, v::timer, 1);
    if (Get(self, v::timer) > Val(15)) {
        Set(self, v::fade, Get(self, v::fade) * Val(-1));
        Set(self, v::timer, 0);
    }
    Add(self, v::alpha, Get(self, v::fade));
    // Without a ship (it died under the hint) the label stays where it was.
    if (!Exists(self, other, obj::obj_Daz)) return;
    Set(self, v::x, GetOn(self, other, obj::obj_Daz, v::x));
    Set(self, v::y, GetOn(self, other, obj::obj_Daz, v::y) - Val(60));
}

void ksl_Object_obj_button_warning_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_button_warning_Draw_0");
    Call(fn::draw_set_font, self, other, assets::font::fnt_ui);
    Call(fn::draw_set_colour, self, other, kColourWhite);
    Call(fn::draw_set_halign, self, other, 1);
    Call(fn::draw_set_valign, self, other, 1);
    Call(fn::draw_text_ext_colour, self, other, Get(self, v::x), Get(self, v::y), Get(self, v::str), 0, 400,
         kColourWhite, kColourWhite, kColourWhite, kColourWhite, Get(self, v::alpha));
}

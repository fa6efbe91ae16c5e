// The laser charge bar (merges fill it; full, it blinks and may float the
// laser key's name; it drains while a beam exists and ends it when empty),
// the tutorial's highlight around it, and the dust that flies into it.
#include <cmath>

#include "Ship/Ship_Support.h"

using namespace ship;
namespace obj = assets::object;
namespace spr = assets::sprite;

void ksl_Object_obj_Laserbar_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Laserbar_Create_0");
    Set(self, v::x, Get(self, v::room_width) / Val(2));
    Set(self, v::y, 50);
    Set(self, v::depth, -1);
    Set(self, v::spriteIndex, spr::spr_Energy_Bar);
    Set(self, v::sprite_index, Get(self, v::spriteIndex));
    Set(self, v::subImage, 0);
    Set(self, v::charge, 0);
    Set(self, v::fullCharge, 500);
    Set(self, v::dischargeRate, 2);
    Set(self, v::spriteWidth, 0);
    Set(self, v::blinkTimer, 0);
    Set(self, v::blinkTime, 12);
    Set(self, v::reminder, 1);
    const Val name = Call(fn::room_get_name, self, other, Get(self, v::room));
    if (!Call(fn::string_pos, self, other, "puzzle", name).Is(0)) Set(self, v::visible, 0);
}

void ksl_Object_obj_Laserbar_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Laserbar_Step_0");
    if (Get(self, v::charge) > Get(self, v::fullCharge)) Set(self, v::charge, Get(self, v::fullCharge));
    if (Same(Get(self, v::charge), Get(self, v::fullCharge))) {
        if (Get(self, v::reminder).True()) {
            const Val hint = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0,
                                  obj::obj_button_warning);
            SetOnAny(self, other, hint, v::str, Script(assets::script::keyToName, self, other, Global(v::laser_button)));
            Set(self, v::reminder, 0);
        }
        Add(self, v::blinkTimer, 1);
        if (Val(std::fmod(Get(self, v::blinkTimer).Num(), Get(self, v::blinkTime).Num())).Is(0))
            Set(self, v::subImage, Get(self, v::subImage).Is(0) ? 1 : 0);
    } else {
        Set(self, v::subImage, 2);
    }
    if (Exists(self, other, obj::obj_LaserSight)) {
        Set(self, v::subImage, 2);
        Set(self, v::charge, Get(self, v::charge) - Get(self, v::dischargeRate));
        if (Get(self, v::charge) < Val(0)) {
            DestroyAll(self, other, obj::obj_LaserSight);
            SetOnAny(self, other, obj::obj_Daz, v::canShoot, 1);
            Set(self, v::charge, 0);
            Set(self, v::subImage, 0);
            Set(self, v::blinkTimer, 0);
        }
    }
    Set(self, v::spriteWidth, Get(self, v::sprite_width) * (Get(self, v::charge) / Get(self, v::fullCharge)));

    // A collected speck stops counting at once, so the one after it in the
    // instance order is tested in the next step.
    Set(self, v::i, 0);
    while (Get(self, v::i) < Call(fn::instance_number, self, other, obj::obj_laser_dust)) {
        const Val dust = Call(fn::instance_find, self, other, obj::obj_laser_dust, Get(self, v::i));
        Set(self, v::dust, dust);
        const Val collect = Call(fn::place_meeting, self, other, Get(self, v::x), Get(self, v::y), dust);
        Set(self, v::collect, collect);
        if (collect.True()) DestroyAll(self, other, dust);
        Add(self, v::i, 1);
    }
}

void ksl_Object_obj_Laserbar_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Laserbar_Draw_0");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::draw_sprite_ext, self, other, spr::spr_Energy_Back, 0, x, y, 1, 1, 0, kColourWhite, 1);
    Call(fn::draw_sprite_part, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), 0, 0,
         Get(self, v::spriteWidth), 7, x - Val(62), y - Val(3));
}

void ksl_Object_obj_Laserbar_Highlight_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Laserbar_Highlight_Create_0");
    Set(self, v::x, Get(self, v::room_width) / Val(2));
    Set(self, v::y, 50);
    Set(self, v::image_speed, 0.3);
}

void ksl_Object_obj_Laserbar_Highlight_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Laserbar_Highlight_Draw_0");
    Call(fn::draw_self, self, other);
}

void ksl_Object_obj_laser_dust_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_laser_dust_Create_0");
    Set(self, v::timer, 0);
    Set(self, v::initTime, 30);
    Set(self, v::spd, 2);
    // Both directions are drawn, in this order, before one is chosen.
    const Val up = Call(fn::irandom_range, self, other, 0, 89);
    const Val down = Call(fn::irandom_range, self, other, 270, 359);
    Set(self, v::dir, Call(fn::choose, self, other, up, down));
}

// Drifts for initTime steps, then homes on the bar at six times the speed.
// With no bar to fly to (nothing would ever collect it) the speck goes.
void ksl_Object_obj_laser_dust_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_laser_dust_Step_0");
    Add(self, v::timer, 1);
    if (!Exists(self, other, obj::obj_Laserbar)) {
        Call(fn::instance_destroy, self, other);
        return;
    }
    if (Get(self, v::timer) > Get(self, v::initTime))
        Call(fn::move_towards_point, self, other, GetOn(self, other, obj::obj_Laserbar, v::x),
             GetOn(self, other, obj::obj_Laserbar, v::y), Get(self, v::spd) * Val(6));
    else
        Call(fn::motion_set, self, other, Get(self, v::dir), Get(self, v::spd));
}

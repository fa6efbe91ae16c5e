// The SpeedUp: the ship's three speeds at 6 for 480 steps, or with "Cryo
// Chamber" under "Defense" the four enemy pyrel colours at a seventh of
// their speed for 200. Listed as "Speed"; a new one ends the running one.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace spr = assets::sprite;

namespace {

// Every enemy pyrel of the four colours flies at its speed / divisor;
// the count is taken again before every pass.
void WarpEnemyPyrels(CInstance* self, CInstance* other, double divisor)
{
    for (int32_t object : {obj::obj_Pyrel_Gray, obj::obj_Pyrel_Orange, obj::obj_Pyrel_Blue, obj::obj_Pyrel_Purple}) {
        if (!Exists(self, other, object)) continue;
        for (Set(self, v::i, 0); Get(self, v::i) < Call(fn::instance_number, self, other, object);
             Add(self, v::i, 1)) {
            const Val pyrel = Call(fn::instance_find, self, other, object, Get(self, v::i));
            With(self, other, pyrel, [&](CInstance* s, CInstance* o) {
                Call(fn::motion_set, s, o, Get(s, v::bulletAngle), Get(s, v::bulletSpeed) / Val(divisor));
            });
        }
    }
}

}  // namespace

void ksl_Object_obj_SpeedUp_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpeedUp_Create_0");
    ksl_Object_par_Powerup_Create_0(self, other);
    if (Call(fn::instance_number, self, other, obj::obj_SpeedUp) > Val(1))
        Call(fn::instance_destroy, self, other, Call(fn::instance_find, self, other, obj::obj_SpeedUp, 0));
    ReadLoadout(self, other);
    Set(self, v::oThrustSpeed, Ship(self, other, v::thrustSpeed));
    Set(self, v::oDownSpeed, Ship(self, other, v::downSpeed));
    Set(self, v::oMoveSpeed, Ship(self, other, v::moveSpeed));
    SetShip(self, other, v::speedUp, 1);
    Set(self, v::newThrustSpeed, 6);
    Set(self, v::newDownSpeed, 6);
    Set(self, v::newMoveSpeed, 6);
    Set(self, v::warp, 0);
    if (IsText(Get(self, v::defense_data), "Cryo Chamber")) {
        Set(self, v::warp, 1);
        Set(self, v::powerupTimer, 200);
    } else {
        SetShip(self, other, v::thrustSpeed, Get(self, v::newThrustSpeed));
        SetShip(self, other, v::downSpeed, Get(self, v::newDownSpeed));
        SetShip(self, other, v::moveSpeed, Get(self, v::newMoveSpeed));
        Set(self, v::powerupTimer, 480);
    }
    Set(self, v::alarm, Get(self, v::powerupTimer), 0);
    ListAdd(self, other, "Speed");
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationSpeed, 0.6);
    Set(self, v::animationCompleted, 0);
}

void ksl_Object_obj_SpeedUp_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpeedUp_Step_0");
    ksl_Object_par_Powerup_Step_0(self, other);
    if (Get(self, v::warp).True()) WarpEnemyPyrels(self, other, 7);
    Animate(self, other, spr::spr_Speed_Animation, 0.6, true);
    Call(fn::show_debug_message, self, other,
         Val("subimage: ") + Call(fn::string, self, other, Get(self, v::subImage)));
}

void ksl_Object_obj_SpeedUp_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpeedUp_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

// The only place the ship gets its speeds back, so every end restores them.
void ksl_Object_obj_SpeedUp_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpeedUp_Destroy_0");
    SetShip(self, other, v::thrustSpeed, Get(self, v::oThrustSpeed));
    SetShip(self, other, v::downSpeed, Get(self, v::oDownSpeed));
    SetShip(self, other, v::moveSpeed, Get(self, v::oMoveSpeed));
    SetShip(self, other, v::speedUp, 0);
    if (Get(self, v::warp).True()) {
        WarpEnemyPyrels(self, other, 1);
        Set(self, v::warp, 0);
    }
    ListRemove(self, other, "Speed");
}

void ksl_Object_obj_SpeedUp_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpeedUp_Draw_0");
    if (!HasShip(self, other)) return;  // drawn on the ship: nothing without one
    Call(fn::draw_sprite_ext, self, other, spr::spr_Speed_Animation, Get(self, v::subImage),
         Ship(self, other, v::x), Ship(self, other, v::y), 1, 1, Get(self, v::rot), kColourWhite, Get(self, v::alpha));
}

// The turret: glides from where it was made to (`xFinal`, `yFinal`), 3 px
// a step per axis while 100 px or more away and 1 px within, aims at the
// ship when seeking (held on the volley's direction while a pattern fires),
// winds up once `timer` passes `shotTimer` and fires its named pattern.
// It has no sprite until its first wind-up, so until then nothing hits it.
// A player pyrel costs its `Power`; below 1 hp it explodes, paying nothing.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;

RValue* ksl_Script_initTurret(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initTurret");
    const Val turret = Call(fn::instance_create_depth, self, other, Get(self, v::room_width),
                            Get(self, v::room_height) / Val(2), 0, obj::obj_Turret);
    const GameVariable* const set[] = {&v::xFinal, &v::yFinal, &v::shotTimer, &v::combo, &v::seeking, &v::turretRot};
    for (int i = 0; i < 6; ++i) SetOn(self, other, turret, *set[i], Arg(argc, args, i));
    SetOn(self, other, turret, v::hp, 100);
    return Return(result, turret);
}

// One pyrel of the object (or a child) overlapping the caller costs it the
// pyrel's `Power` (and adds it to `anger` when angry), shows the turret's
// flash and is destroyed; at most one per call. Gives whether one hit.
RValue* ksl_Script_collisionDetection(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_collisionDetection");
    Set(self, v::object, Arg(argc, args, 0));
    Set(self, v::angry, Arg(argc, args, 1));
    const Val x = Get(self, v::x), y = Get(self, v::y);
    const Val hit = Call(fn::place_meeting, self, other, x, y, Get(self, v::object));
    if (hit.True()) {
        const Val pyrel = Call(fn::instance_place, self, other, x, y, Get(self, v::object));
        const Val power = GetOn(self, other, pyrel, v::Power);
        Set(self, v::hp, Get(self, v::hp) - power);
        if (Get(self, v::angry).True()) Set(self, v::anger, Get(self, v::anger) + power);
        Call(fn::instance_create_depth, self, other, x, y, -75, obj::obj_Turret_Damage);
        DestroyAll(self, other, pyrel);
    }
    return Return(result, hit.True() ? 1 : 0);
}

void ksl_Object_obj_Turret_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Create_0");
    Set(self, v::xFinal, 0);
    Set(self, v::yFinal, 0);
    Set(self, v::xDir, 0);
    Set(self, v::yDir, 0);
    Set(self, v::moveSpeed, 3);
    Set(self, v::shotTimer, 180);
    Set(self, v::combo, "Gray into Orange");
    Set(self, v::seeking, 0);
    Set(self, v::turretRot, 0);
    Set(self, v::timer, 0);
    Set(self, v::firing, 0);
    Set(self, v::angle, 0);
    Set(self, v::scriptTimer, 0);
    Set(self, v::spriteIndex, spr::spr_Turret_Gray);
    Set(self, v::subImage, 0);
    Set(self, v::animationCompleted, 0);
    Set(self, v::hp, 5);
    Set(self, v::active, 1);
}

void ksl_Object_obj_Turret_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Destroy_0");
    Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -250, obj::obj_explosion);
}

void ksl_Object_obj_Turret_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

namespace {

// One axis of the glide; a fractional remainder steps 1 px back and forth
// across the target for ever.
void Glide(CInstance* self, const GameVariable& at, const GameVariable& target, const GameVariable& dir)
{
    const Val pos = Get(self, at), goal = Get(self, target);
    if (Same(pos, goal)) return;
    const Val gap = pos - goal;
    const double distance = gap.Num() < 0 ? -gap.Num() : gap.Num();
    if (Val(distance) < Val(100))
        Set(self, at, pos - Get(self, dir));
    else
        Set(self, at, pos - Get(self, v::moveSpeed) * Get(self, dir));
}

}  // namespace

void ksl_Object_obj_Turret_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Step_0");
    Set(self, v::xDir, Call(fn::sign, self, other, Get(self, v::x) - Get(self, v::xFinal)));
    Set(self, v::yDir, Call(fn::sign, self, other, Get(self, v::y) - Get(self, v::yFinal)));
    Glide(self, v::x, v::xFinal, v::xDir);
    Glide(self, v::y, v::yFinal, v::yDir);
    if (Get(self, v::seeking).True() && !Get(self, v::firing).True()) {
        // With no ship its position reads as 0 (a variable of no instance).
        const Val sx = GetOn(self, other, obj::obj_Daz, v::x).Num();
        const Val sy = GetOn(self, other, obj::obj_Daz, v::y).Num();
        Set(self, v::turretRot, Call(fn::point_direction, self, other, Get(self, v::x), Get(self, v::y), sx, sy));
    } else if (Get(self, v::firing).True()) {
        Set(self, v::turretRot, Get(self, v::angle));
    }
    Add(self, v::timer, 1);
    if (Get(self, v::timer) > Get(self, v::shotTimer)) {
        Script(script::Animate, self, other, Get(self, v::spriteIndex), 0.3, 0);
        if (Get(self, v::animationCompleted).True()) Script(script::fireCombo, self, other, Get(self, v::combo));
    }
    Set(self, v::colliding, Script(script::collisionDetection, self, other, obj::obj_Pyrel, 0));
    if (Get(self, v::hp) < Val(1)) Call(fn::instance_destroy, self, other);
}

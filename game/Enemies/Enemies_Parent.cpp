// par_Enemy, the parent of the eight kinds: the shared variables, the ram
// test against the ship (the enemy's origin inside the ship's mask destroys
// it, with no score), and what every destruction leaves: the fixed pick-up,
// or in survival a kill count and a drop roll, and an explosion. Also the
// game-wide smoke particle the kinds share.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;

namespace enemies {

void UseSharedSmoke(CInstance* self, CInstance* other)
{
    Val system = Global(v::enemy_partSmoke_sys);
    if (!system.IsNumber() || system.Num() < 0 || !Call(fn::part_system_exists, self, other, system).True()) {
        system = Call(fn::part_system_create, self, other);
        SetGlobal(v::enemy_partSmoke_sys, system);
    }
    Val smoke = Global(v::enemy_partSmoke);
    if (!smoke.IsNumber() || smoke.Num() < 0 || !Call(fn::part_type_exists, self, other, smoke).True()) {
        smoke = Call(fn::part_type_create, self, other);
        SetGlobal(v::enemy_partSmoke, smoke);
        Call(fn::part_type_sprite, self, other, smoke, spr::par_Smoke, 0, 0, 1);
        Call(fn::part_type_size, self, other, smoke, 0.5, 0.5, 0.025, 0);
        Call(fn::part_type_color2, self, other, smoke, 8421504, 0);
        Call(fn::part_type_alpha2, self, other, smoke, 0.25, 0.5);
        Call(fn::part_type_speed, self, other, smoke, 1, 2, 0, 0);
        Call(fn::part_type_direction, self, other, smoke, 85, 95, 0, 5);
        Call(fn::part_type_blend, self, other, smoke, 1);
        Call(fn::part_type_life, self, other, smoke, 30, 40);
    }
    Set(self, v::partSmoke_sys, system);
    Set(self, v::partSmoke, smoke);
}

}  // namespace enemies

void ksl_Object_par_Enemy_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_par_Enemy_Create_0");
    Set(self, v::active, 1);
    Set(self, v::inSurvival, 0);
    Set(self, v::spawnPU, 0);
    Set(self, v::PU, kNoone);
    Set(self, v::hp, 0);
    Set(self, v::enemySpeed, 0);
    Set(self, v::bulletNumber, 0);
    Set(self, v::rateOfFire, 0);
    Set(self, v::playerCollision, 0);
}

// Runs last in every kind's Step, also in the step the enemy died in.
void ksl_Object_par_Enemy_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_par_Enemy_Step_0");
    Set(self, v::playerCollision,
        Call(fn::position_meeting, self, other, Get(self, v::x), Get(self, v::y), obj::obj_Daz).True() ? 1 : 0);
    if (Get(self, v::playerCollision).True()) Call(fn::instance_destroy, self, other);
    Set(self, v::inSurvival, Exists(self, other, obj::con_SurvivalStats) ? 1 : 0);
}

// `inSurvival` is the state at the end of the enemy's last step: one that
// dies before its first step ended is neither counted nor rolled for.
void ksl_Object_par_Enemy_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_par_Enemy_Destroy_0");
    const Val name = Call(fn::object_get_name, self, other, Get(self, v::object_index));
    if (name.get()->Kind() == VALUE_STRING && Same(name, Val("par_Enemy"))) return;
    const Val x = Get(self, v::x), y = Get(self, v::y);
    if (Get(self, v::spawnPU).True()) {
        Call(fn::instance_create_depth, self, other, x, y, 0, Get(self, v::PU));
    } else if (Get(self, v::inSurvival).True()) {
        AddOn(self, other, obj::con_SurvivalStats, v::enemiesKilled, 1);
        Script(script::SpawnPowerUp, self, other, 30);
    }
    Call(fn::instance_create_depth, self, other, x, y, -255, obj::obj_explosion);
}

// The story stage's spawners: a pod places a line of obj_enemy2 in its
// first step and goes; a cluster places `number` of them one every
// `time` x 60 / `number` steps at random heights, then goes; initEnemy5 and
// initEnemy8 place one enemy with given stats and a fixed pick-up. Both
// spawners end once their count reaches `number` or more, so a count that
// is not a whole number still ends them.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace obj = assets::object;
namespace script = assets::script;

namespace {

// Sets the variables from the script's arguments in order.
template <size_t N>
void SetFromArgs(CInstance* self, CInstance* other, const Val& target, const GameVariable* const (&vars)[N],
                 int argc, RValue** args)
{
    // The position in `vars` is the argument's index, so each table below must list its variables
    // in the exact order of its script's arguments; swapping two entries swaps two settings
    // without any error.
    for (size_t i = 0; i < N; ++i) SetOn(self, other, target, *vars[i], Arg(argc, args, static_cast<int>(i)));
}

// Creates a spawner at the middle of the room. The place has no effect on the enemies: the
// spawners' Step events work out positions from `room_width` and their own variables, not from
// their `x` and `y`.
Val Spawner(CInstance* self, CInstance* other, int32_t object)
{
    return Call(fn::instance_create_depth, self, other, Get(self, v::room_width) / Val(2),
                Get(self, v::room_height) / Val(2), 0, object);
}

}  // namespace

// Argument 7 only selects the kind and is not passed on, so argument 8 becomes the eighth argument
// of pod_enemy2, `shooting`. For another object nothing is created. The pod's id is not handed
// back to the caller.
RValue* ksl_Script_spawn_pod(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_spawn_pod");
    if (Arg(argc, args, 7).Is(obj::obj_enemy2))
        Script(script::pod_enemy2, self, other, Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2),
               Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5), Arg(argc, args, 6), Arg(argc, args, 8));
    return result;
}

RValue* ksl_Script_pod_enemy2(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_pod_enemy2");
    // The pod's Create event runs inside this call, so its defaults are in place before the
    // arguments overwrite them.
    const Val pod = Spawner(self, other, obj::obj_pod_enemy2);
    static const GameVariable* const kVars[] = {&v::number, &v::xx,         &v::yy,      &v::spread,
                                                &v::gap,    &v::enemySpeed, &v::seeking, &v::shooting};
    SetFromArgs(self, other, pod, kVars, argc, args);
    return Return(result, pod);
}

// Defaults for a pod that is not set up through pod_enemy2: with `number` 0 it places nothing and
// is destroyed in its first Step.
void ksl_Object_obj_pod_enemy2_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_pod_enemy2_Create_0");
    Set(self, v::timer, 0);
    Set(self, v::number, 0);
    Set(self, v::xx, 0);
    Set(self, v::yy, 0);
    Set(self, v::spread, 1);
    Set(self, v::gap, 1);
    Set(self, v::enemySpeed, 0);
    Set(self, v::seeking, 1);
    Set(self, v::shooting, 0);
}

// Enemy i goes to (room_width + xx + spread (i + 1), yy + gap (i + 1)).
void ksl_Object_obj_pod_enemy2_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_pod_enemy2_Step_0");
    Val i = 0;
    // The whole line is placed in one step. With `number` 3, `xx` 0 and `spread` 50 the offsets
    // passed are 50, 100 and 150; initEnemy2 adds `room_width` to them, which is why it is not
    // added here. When `seeking` is true initEnemy2 ignores both coordinates.
    for (; i < Get(self, v::number); i = i + Val(1)) {
        const Val n = i + Val(1);
        Script(script::initEnemy2, self, other, Get(self, v::enemySpeed), Get(self, v::seeking),
               Get(self, v::shooting), Get(self, v::xx) + Get(self, v::spread) * n,
               Get(self, v::yy) + Get(self, v::gap) * n);
    }
    // The loop leaves `i` at or past `number`: 2.5 places three enemies, for `i` 0, 1 and 2, and
    // ends with `i` at 3.
    if (i >= Get(self, v::number)) Call(fn::instance_destroy, self, other);
}

// Unlike in spawn_pod, the kind in argument 6 is passed on as well, because cluster_enemy2 stores
// it as `type`; the argument positions therefore match one to one.
RValue* ksl_Script_spawn_cluster(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_spawn_cluster");
    if (Arg(argc, args, 6).Is(obj::obj_enemy2))
        Script(script::cluster_enemy2, self, other, Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2),
               Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5), Arg(argc, args, 6), Arg(argc, args, 7));
    return result;
}

RValue* ksl_Script_cluster_enemy2(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_cluster_enemy2");
    const Val cluster = Spawner(self, other, obj::obj_cluster_enemy2);
    static const GameVariable* const kVars[] = {&v::number,     &v::uY,      &v::lY,   &v::time,
                                                &v::enemySpeed, &v::seeking, &v::type, &v::shooting};
    SetFromArgs(self, other, cluster, kVars, argc, args);
    return Return(result, cluster);
}

void ksl_Object_obj_cluster_enemy2_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_cluster_enemy2_Create_0");
    Set(self, v::timer, 0);
    Set(self, v::number, 0);
    Set(self, v::uY, 0);
    Set(self, v::lY, 0);
    Set(self, v::time, 1);
    Set(self, v::enemySpeed, 0);
    Set(self, v::seeking, 1);
    Set(self, v::shooting, 0);
    Set(self, v::type, kNoone);
    Set(self, v::intervalTime, Get(self, v::time) * Val(60) / Get(self, v::number));
    Set(self, v::spawned, 0);
}

void ksl_Object_obj_cluster_enemy2_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_cluster_enemy2_Step_0");
    // Worked out again in each step because Create runs before cluster_enemy2 has stored the real
    // `time` and `number`. With `time` 2 and `number` 4 the interval is 30 steps.
    Set(self, v::intervalTime, Get(self, v::time) * Val(60) / Get(self, v::number));
    if (MultipleOf(Get(self, v::timer), Get(self, v::intervalTime))) {
        // SpawnX gives an offset here, to which initEnemy2 adds `room_width`. It returns 0, so an
        // enemy that does not seek starts at the room's right edge.
        const Val x = Script(script::SpawnX, self, other, 200);
        // Both bounds are included, and `lY` is passed as the low one.
        const Val y = Call(fn::irandom_range, self, other, Get(self, v::lY), Get(self, v::uY));
        Script(script::initEnemy2, self, other, Get(self, v::enemySpeed), Get(self, v::seeking),
               Get(self, v::shooting), x, y);
        Add(self, v::spawned, 1);
    }
    // Tested after the spawn, so the cluster goes in the same step as its last enemy. With an
    // interval of 30 and `number` 4 that is the step where `timer` is 90.
    if (Get(self, v::spawned) >= Get(self, v::number)) Call(fn::instance_destroy, self, other);
    Add(self, v::timer, 1);
}

// A seeking enemy keeps the start its Create gave it; another is put back
// where it was asked for.
RValue* ksl_Script_initEnemy2(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initEnemy2");
    const Val speed = Arg(argc, args, 0), seeking = Arg(argc, args, 1), shooting = Arg(argc, args, 2);
    const Val x = Get(self, v::room_width) + Arg(argc, args, 3), y = Arg(argc, args, 4);
    const bool seeks = seeking.True();
    // Create runs during either call, so the settings have to be written afterwards or its
    // defaults would replace them.
    const Val made = seeks ? Call(fn::instance_create_depth, self, other, Script(script::SpawnX, self, other, 0),
                                  Script(script::SpawnY, self, other), 0, obj::obj_enemy2)
                           : Call(fn::instance_create_depth, self, other, x, y, 0, obj::obj_enemy2);
    SetOn(self, other, made, v::enemySpeed, speed);
    SetOn(self, other, made, v::seeking, seeking);
    SetOn(self, other, made, v::shooting, shooting);
    if (!seeks) {
        SetOn(self, other, made, v::x, x);
        SetOn(self, other, made, v::y, y);
    }
    return result;
}

// Reads no argument. The value serves in two ways, as an offset past `room_width` for the cluster
// and as the plain x at which initEnemy2 creates a seeking enemy, so changing it affects both.
RValue* ksl_Script_SpawnX(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_SpawnX");
    return Return(result, 0);
}

RValue* ksl_Script_SpawnY(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_SpawnY");
    return Return(result, 0);
}

// Arguments in order: `hSpeed`, `hp`, the offset past the right edge, y, `spawnPU`, `PU` and
// `rateOfFire`. They are written after creation so that they override what Create set.
RValue* ksl_Script_initEnemy5(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initEnemy5");
    const Val offset = Arg(argc, args, 2), x = Get(self, v::room_width) + offset, y = Arg(argc, args, 3);
    const Val made = Call(fn::instance_create_depth, self, other, x, y, 0, obj::obj_enemy5);
    SetOn(self, other, made, v::hSpeed, Arg(argc, args, 0));
    SetOn(self, other, made, v::hp, Arg(argc, args, 1));
    SetOn(self, other, made, v::x, x);
    SetOn(self, other, made, v::y, y);
    // The parent's Destroy creates `PU` only when `spawnPU` is true, and then skips the survival
    // count and drop roll.
    SetOn(self, other, made, v::spawnPU, Arg(argc, args, 4));
    SetOn(self, other, made, v::PU, Arg(argc, args, 5));
    SetOn(self, other, made, v::rateOfFire, Arg(argc, args, 6));
    // Grows with the entry offset: an enemy placed 100 past the edge gets 115.
    SetOn(self, other, made, v::spinEndDistance, Val(15) + offset);
    return result;
}

// Takes the first six arguments of initEnemy5 in the same order but sets neither `rateOfFire` nor
// `spinEndDistance`, and returns the new enemy's id so that the caller can go on to adjust it.
RValue* ksl_Script_initEnemy8(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initEnemy8");
    const Val x = Get(self, v::room_width) + Arg(argc, args, 2), y = Arg(argc, args, 3);
    const Val made = Script(script::instance_create, self, other, x, y, obj::obj_enemy8);
    SetOn(self, other, made, v::hSpeed, Arg(argc, args, 0));
    SetOn(self, other, made, v::hp, Arg(argc, args, 1));
    SetOn(self, other, made, v::x, x);
    SetOn(self, other, made, v::y, y);
    SetOn(self, other, made, v::spawnPU, Arg(argc, args, 4));
    SetOn(self, other, made, v::PU, Arg(argc, args, 5));
    return Return(result, made);
}

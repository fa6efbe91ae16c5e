// The survival spawner: the controller calls SpawnEnemies every step with
// its level's parameters; a wave is one weighted regular kind, `count` of
// them buffed for the level, then a kamikaze group. The wave clock lives in
// the controller's variables: a wave at each second that is a multiple of
// the interval, then a lock-out of 180 steps, so one wave per such second.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace obj = assets::object;
namespace script = assets::script;

namespace {

// The kinds each spawner makes: Choose's five regular kinds, ChooseKamikaze's two.
constexpr int32_t kRegularKinds[] = {obj::obj_enemy4, obj::obj_Enemy1, obj::obj_enemy3, obj::obj_enemy7,
                                     obj::obj_enemy5};
constexpr int32_t kKamikazeKinds[] = {obj::obj_enemy2, obj::obj_enemy6};

template <size_t N>
bool OneOf(const Val& kind, const int32_t (&kinds)[N])
{
    if (!kind.IsNumber()) return false;
    for (const int32_t k : kinds)
        if (kind.Num() == k) return true;
    return false;
}

// count instances of kind at the caller's place, each buffed after its own
// Create has placed it. A kind that is not one of the spawner's own
// (undefined after "Not 100", or any other value) creates nothing.
template <size_t N>
void CreateBuffed(CInstance* self, CInstance* other, const Val& kind, const int32_t (&kinds)[N], const Val& level,
                  int32_t buff)
{
    if (!OneOf(kind, kinds)) return;
    const Val made = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, kind);
    for (KslWith with(self, other, Ksl_Target(made.get())); with.Next();) Script(buff, self, other, level);
}

}  // namespace

RValue* ksl_Script_SpawnEnemies(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_SpawnEnemies");
    const Val level = Arg(argc, args, 0), interval = Arg(argc, args, 1), count = Arg(argc, args, 2);
    const Val kamikazes = count * Call(fn::choose, self, other, 1, 2, 3);
    Set(self, v::spawnTimer, MultipleOf(Get(self, v::Timer), interval));
    if (Get(self, v::spawnTimer).True() && !Get(self, v::spawned).True()) {
        const Val kind = Script(script::Choose, self, other, Arg(argc, args, 3), Arg(argc, args, 4),
                                Arg(argc, args, 5), Arg(argc, args, 6), Arg(argc, args, 7));
        Script(script::Spawn, self, other, level, count, kind);
        Script(script::SpawnKamikaze, self, other, level, kamikazes, Arg(argc, args, 8), Arg(argc, args, 9));
        Set(self, v::spawned, 1);
        Set(self, v::resetTimer, 1);
    }
    if (Get(self, v::resetTimer).True()) {
        Add(self, v::resetTime, 1);
        if (Get(self, v::resetTime) > Val(180)) {
            Set(self, v::spawned, 0);
            Set(self, v::resetTime, 0);
            Set(self, v::resetTimer, 0);
        }
    }
    return result;
}

RValue* ksl_Script_Spawn(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_Spawn");
    const Val level = Arg(argc, args, 0), count = Arg(argc, args, 1), kind = Arg(argc, args, 2);
    for (Val i = 0; i < count; i = i + Val(1)) CreateBuffed(self, other, kind, kRegularKinds, level, script::BuffByLevel);
    return result;
}

RValue* ksl_Script_BuffByLevel(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_BuffByLevel");
    const Val level = Arg(argc, args, 0);
    Set(self, v::hp, Call(fn::ceil, self, other, Get(self, v::hp) * (level / Val(2))));
    Set(self, v::enemySpeed, Call(fn::ceil, self, other, Get(self, v::enemySpeed) + level / Val(2)));
    Set(self, v::bulletNumber, Call(fn::round, self, other, Get(self, v::bulletNumber) + level / Val(2)));
    Set(self, v::rateOfFire, Call(fn::round, self, other, Get(self, v::rateOfFire) + level / Val(3)));
    return result;
}

// Each member rolls its own kind, is placed by its Create and buffed before
// the next is chosen.
RValue* ksl_Script_SpawnKamikaze(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_SpawnKamikaze");
    const Val level = Arg(argc, args, 0), count = Arg(argc, args, 1);
    for (Val i = 0; i < count; i = i + Val(1)) {
        const Val kind = Script(script::ChooseKamikaze, self, other, Arg(argc, args, 2), Arg(argc, args, 3));
        CreateBuffed(self, other, kind, kKamikazeKinds, level, script::BuffKamikaze);
    }
    return result;
}

// obj_enemy2 when a roll of 0-99 is at most its weight, else obj_enemy6.
// Weights that do not sum to 100 show "Not 100" and give no kind.
RValue* ksl_Script_ChooseKamikaze(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_ChooseKamikaze");
    Set(self, v::yRatio, Arg(argc, args, 0));
    Set(self, v::sRatio, Arg(argc, args, 1));
    Set(self, v::check100, (Get(self, v::yRatio) + Get(self, v::sRatio)).Is(100));
    if (!Get(self, v::check100).True()) {
        Call(fn::show_message, self, other, "Not 100");
        return result;
    }
    const Val r = Call(fn::irandom_range, self, other, 0, 99);
    return Return(result, r <= Get(self, v::yRatio) ? obj::obj_enemy2 : obj::obj_enemy6);
}

RValue* ksl_Script_BuffKamikaze(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_BuffKamikaze");
    const Val level = Arg(argc, args, 0);
    Set(self, v::hp, Call(fn::ceil, self, other, Get(self, v::hp) * (level / Val(2))));
    Set(self, v::enemySpeed, Call(fn::ceil, self, other, Get(self, v::enemySpeed) + (level - Val(1))));
    return result;
}

// The drop of a killed survival enemy: whether a pick-up falls (SpawnPowerUp)
// and which of the five it is (ChoosePowerUp), both kept in the caller's
// variables. Also the shared helpers of the folder: the loadout read and
// the lists kept in globals.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace scr = assets::script;

namespace powerups {

void ReadLoadout(CInstance* self, CInstance* other)
{
    const Val file = Call(fn::ds_map_secure_load, self, other,
                          Get(self, v::working_directory) + Val("customization.dat"));
    Set(self, v::file, file);
    const bool map = file.IsNumber() && file.Num() >= 0 && Call(fn::ds_exists, self, other, file, 1).True();
    const GameVariable* slots[] = {&v::utility_data, &v::offense_data, &v::defense_data};
    const char* keys[] = {"Utility", "Offense", "Defense"};
    for (int k = 0; k < 3; ++k)
        Set(self, *slots[k], map ? Call(fn::ds_map_find_value, self, other, file, keys[k]) : Val());
    if (map) Call(fn::ds_map_destroy, self, other, file);
}

Val KeptList(CInstance* self, CInstance* other, const GameVariable& global)
{
    const Val held = Global(global);
    if (held.IsNumber() && held.Num() >= 0 && Call(fn::ds_exists, self, other, held, 2).True()) {
        Call(fn::ds_list_clear, self, other, held);
        return held;
    }
    Val list = Call(fn::ds_list_create, self, other);
    SetGlobal(global, list);
    return list;
}

}  // namespace powerups

// Five weights summing to 100 pick a pick-up object; the first band holds
// one roll more than its weight (the roll starts at 0), the last one fewer.
RValue* ksl_Script_ChoosePowerUp(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_ChoosePowerUp");
    const GameVariable* ratios[] = {&v::bRatio, &v::rRatio, &v::oRatio, &v::pRatio, &v::blRatio};
    Val sum = 0;
    for (int k = 0; k < 5; ++k) {
        Set(self, *ratios[k], Arg(argc, args, k));
        sum = sum + Get(self, *ratios[k]);
    }
    Set(self, v::check100, sum.Is(100));
    if (!Get(self, v::check100).True()) {
        Call(fn::show_message, self, other, "Not 100");
        return Return(result, Val());
    }
    const Val t1 = Get(self, v::bRatio);
    const Val t2 = t1 + Get(self, v::rRatio);
    const Val t3 = t2 + Get(self, v::oRatio);
    const Val t4 = t3 + Get(self, v::pRatio);
    const Val roll = Call(fn::irandom_range, self, other, 0, 99);
    int32_t pick = obj::obj_Bomb_PickUp;
    if (roll <= t1) pick = obj::obj_RapidFire_PickUp;
    else if (roll <= t2) pick = obj::obj_Invulnerable_PickUp;
    else if (roll <= t3) pick = obj::obj_TripleShot_PickUp;
    else if (roll <= t4) pick = obj::obj_SpeedUp_PickUp;
    return Return(result, pick);
}

// Both rolls are drawn on every call, the choice first. No object chosen,
// nothing is created.
RValue* ksl_Script_SpawnPowerUp(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_SpawnPowerUp");
    Set(self, v::probability, Arg(argc, args, 0));
    Set(self, v::powerUp, Script(scr::ChoosePowerUp, self, other, 25, 20, 15, 25, 15));
    const Val roll = Call(fn::irandom_range, self, other, 0, 99);
    const Val pick = Get(self, v::powerUp);
    if (roll <= Get(self, v::probability) && pick.IsNumber() && pick.Num() >= 0)
        Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, pick);
    return Return(result, Val());
}

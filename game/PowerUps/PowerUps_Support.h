// Helpers the power-ups' units share beyond Link/Game_Unit.h: instance
// tests, writes to controllers that may be absent, `with` destruction, text
// tests, the ship's variables and the loadout read of the effects.
#pragma once

#include "Link/Game_Sound.h"
#include "PowerUps/PowerUps_Names.h"

namespace powerups {

inline bool Exists(CInstance* self, CInstance* other, const Val& target)
{
    return Call(fn::instance_exists, self, other, target).True();
}

// `object.var = value` where the object may have no instance (con_PowerUp
// and obj_PowerUpUI live only in the survival room): the runner's write
// through an object with no instance is an error, the game's intent a no-op.
inline void SetOnAny(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                     const Val& value, int32_t index = ARRAY_INDEX_NONE)
{
    if (Exists(self, other, target)) SetOn(self, other, target, var, value, index);
}

// `with (target) instance_destroy();`
inline void DestroyAll(CInstance* self, CInstance* other, const Val& target)
{
    for (KslWith with(self, other, Ksl_Target(target.get())); with.Next();) Call(fn::instance_destroy, self, other);
}

// `value == "text"`: only a string of the same bytes is equal.
inline bool IsText(const Val& value, const char* text)
{
    return value.get()->Kind() == VALUE_STRING && Same(value, Val(text));
}

// The ship's variable (undefined without a ship) and a write to every ship.
inline Val Ship(CInstance* self, CInstance* other, const GameVariable& var)
{
    return GetOn(self, other, assets::object::obj_Daz, var);
}
inline void SetShip(CInstance* self, CInstance* other, const GameVariable& var, const Val& value)
{
    SetOnAny(self, other, assets::object::obj_Daz, var, value);
}

// The effect's start and end in con_PowerUp's list of running effects.
inline void ListAdd(CInstance* self, CInstance* other, const char* name)
{
    SetOnAny(self, other, assets::object::con_PowerUp, v::add_to_list, 1);
    SetOnAny(self, other, assets::object::con_PowerUp, v::powerup_to_add, name);
}
inline void ListRemove(CInstance* self, CInstance* other, const char* name)
{
    SetOnAny(self, other, assets::object::con_PowerUp, v::remove_from_list, 1);
    SetOnAny(self, other, assets::object::con_PowerUp, v::powerup_to_remove, name);
}

// The effect's loadout: `file`, `utility_data`, `offense_data` and
// `defense_data` from "customization.dat". A missing or unreadable file
// reads as absent keys (the plain effects), and the map goes after its reads.
void ReadLoadout(CInstance* self, CInstance* other);

// The list kept in the global, emptied for a new owner; made when there is none.
Val KeptList(CInstance* self, CInstance* other, const GameVariable& global);

// Animate(sprite, speed, loop) on the caller.
inline void Animate(CInstance* self, CInstance* other, int32_t sprite, double speed, bool loop)
{
    Script(assets::script::Animate, self, other, sprite, speed, loop);
}

}  // namespace powerups

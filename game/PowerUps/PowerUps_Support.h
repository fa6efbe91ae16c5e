// Helpers the power-ups' units share beyond Link/Game_Unit.h and
// Link/Game_Common.h: the ship's variables, the running-effects list and
// the loadout read of the effects.
#pragma once

#include "Link/Game_Common.h"
#include "Link/Game_Sound.h"
#include "PowerUps/PowerUps_Names.h"

namespace powerups {

// The ship's variable (0 without a ship, so what an effect works out from
// it stays a number and goes nowhere) and a write to every ship.
inline Val Ship(CInstance* self, CInstance* other, const GameVariable& var)
{
    return GetOnAny(self, other, assets::object::obj_Daz, var, 0);
}
inline bool HasShip(CInstance* self, CInstance* other) { return Exists(self, other, assets::object::obj_Daz); }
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

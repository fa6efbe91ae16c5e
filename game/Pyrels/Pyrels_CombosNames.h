// The names that the enemy pyrels, the turret patterns, the combo chains
// and the super-combo effects use beyond the folder's list
// (Pyrels/Pyrels_Names.h, reached through these namespaces too).
#pragma once

#include "Pyrels/Pyrels_Names.h"

namespace pyrels::combos {

namespace v {
using namespace pyrels::v;
// built-in variables
GAME_BUILTIN_VARIABLE(object_index)
// an enemy pyrel
GAME_VARIABLE(turretSprite)
GAME_VARIABLE(color2)
GAME_VARIABLE(mSpeed)
// an enemy merge's new pyrels (bullet3 is in the folder's list)
GAME_VARIABLE(bullet1)
GAME_VARIABLE(bullet2)
GAME_VARIABLE(bullet4)
GAME_VARIABLE(bullet5)
GAME_VARIABLE(bullet6)
GAME_VARIABLE(bullet7)
// a turret's volley
GAME_VARIABLE(turretRot)
GAME_VARIABLE(scriptTimer)
GAME_VARIABLE(firing)
GAME_VARIABLE(inst1)
GAME_VARIABLE(inst2)
GAME_VARIABLE(pyrel1)
GAME_VARIABLE(pyrel2)
GAME_VARIABLE(time1)
GAME_VARIABLE(time2)
GAME_VARIABLE(time)
GAME_VARIABLE(delay)
GAME_VARIABLE(delay2)
GAME_VARIABLE(timer)
GAME_VARIABLE(animationCompleted)
// a super-combo effect
GAME_VARIABLE(type2)
GAME_VARIABLE(streamType)
GAME_VARIABLE(system)
GAME_VARIABLE(burst_system)
GAME_VARIABLE(emitter)
GAME_VARIABLE(burst_emitter)
GAME_VARIABLE(i)
GAME_VARIABLE(j)
// global: the burst systems that ended effects left free, per effect object
GAME_VARIABLE(superComboBursts)
}  // namespace v

namespace fn {
using namespace pyrels::fn;
GAME_BUILTIN(random_range)
GAME_BUILTIN(sprite_get_number)
GAME_BUILTIN(part_type_create)
GAME_BUILTIN(part_type_destroy)
GAME_BUILTIN(part_type_alpha2)
GAME_BUILTIN(part_type_shape)
GAME_BUILTIN(part_type_colour1)
GAME_BUILTIN(part_type_colour2)
GAME_BUILTIN(part_type_size)
GAME_BUILTIN(part_type_life)
GAME_BUILTIN(part_type_orientation)
GAME_BUILTIN(part_type_speed)
GAME_BUILTIN(part_type_direction)
GAME_BUILTIN(part_system_create)
GAME_BUILTIN(part_system_destroy)
GAME_BUILTIN(part_emitter_create)
GAME_BUILTIN(part_emitter_destroy)
GAME_BUILTIN(part_emitter_region)
GAME_BUILTIN(part_emitter_stream)
GAME_BUILTIN(part_emitter_burst)
}  // namespace fn

}  // namespace pyrels::combos

// The names that the puzzle pieces (targets, coils, gates, switches,
// blockers) and the puzzle rooms' creation code use beyond the folder's
// list (Puzzle/Puzzle_Names.h, reached through these namespaces too).
#pragma once

#include "Link/Game_Common.h"
#include "Puzzle/Puzzle_Names.h"

namespace puzzle::pieces {

namespace v {
using namespace puzzle::v;
// built-in variables
GAME_BUILTIN_VARIABLE(image_angle)
GAME_BUILTIN_VARIABLE(sprite_width)

// every target
GAME_VARIABLE(targetSpeed)
GAME_VARIABLE(partSmoke_sys)
GAME_VARIABLE(partSmoke)
GAME_VARIABLE(bulletCollision)
// the moving targets
GAME_VARIABLE(targetDistance)
GAME_VARIABLE(radius)
GAME_VARIABLE(theta)
GAME_VARIABLE(xOrigin)
GAME_VARIABLE(yOrigin)

// a coil
GAME_VARIABLE(type)
GAME_VARIABLE(angle)
GAME_VARIABLE(colorChangeSpeed)
GAME_VARIABLE(colorChangeTime)
GAME_VARIABLE(colorChangeTimer)
GAME_VARIABLE(angleArg)
GAME_VARIABLE(partBounce_sys)
GAME_VARIABLE(partBounce)
GAME_VARIABLE(collisionCheck)
GAME_VARIABLE(bullet)
GAME_VARIABLE(object)
GAME_VARIABLE(spawnX)
GAME_VARIABLE(spawnY)

// a pyrel, as the pieces read it
GAME_VARIABLE(Power)
GAME_VARIABLE(bulletAngle)
GAME_VARIABLE(bulletSpeed)
GAME_VARIABLE(deflected)
GAME_VARIABLE(alarmTime)

// a gate
GAME_VARIABLE(animationSpeed)
GAME_VARIABLE(size)
GAME_VARIABLE(xFinal)
GAME_VARIABLE(yFinal)
GAME_VARIABLE(Speed)
GAME_VARIABLE(Distance)

// a switch
GAME_VARIABLE(passageLink)
GAME_VARIABLE(passage)
GAME_VARIABLE(links)
GAME_VARIABLE(collision)

// globals: the one smoke system and type every target shares, the one
// flash system and type every coil shares
GAME_VARIABLE(puzzle_partSmoke_sys)
GAME_VARIABLE(puzzle_partSmoke)
GAME_VARIABLE(puzzle_partBounce_sys)
GAME_VARIABLE(puzzle_partBounce)
}  // namespace v

namespace fn {
using namespace puzzle::fn;
GAME_BUILTIN(event_inherited)
GAME_BUILTIN(instance_place)
GAME_BUILTIN(instance_nearest)
GAME_BUILTIN(instance_find)
GAME_BUILTIN(motion_set)
GAME_BUILTIN(cos)
GAME_BUILTIN(sin)
GAME_BUILTIN(draw_sprite_part)
GAME_BUILTIN(part_system_create)
GAME_BUILTIN(part_system_exists)
GAME_BUILTIN(part_type_create)
GAME_BUILTIN(part_type_exists)
GAME_BUILTIN(part_type_sprite)
GAME_BUILTIN(part_type_size)
GAME_BUILTIN(part_type_color1)
GAME_BUILTIN(part_type_color2)
GAME_BUILTIN(part_type_alpha2)
GAME_BUILTIN(part_type_alpha3)
GAME_BUILTIN(part_type_speed)
GAME_BUILTIN(part_type_direction)
GAME_BUILTIN(part_type_orientation)
GAME_BUILTIN(part_type_blend)
GAME_BUILTIN(part_type_life)
GAME_BUILTIN(part_particles_create)
}  // namespace fn

}  // namespace puzzle::pieces

// The variable names and built-in cells of the enemies' units: the enemy
// parent and its eight kinds, the turret, damage flashes, explosions, the
// survival spawner and the stage spawners (Link/Game_Unit.h says how cells
// bind). Add a name here when a unit of this folder first needs it.
#pragma once

#include "Link/Game_Unit.h"

namespace enemies {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(alarm)
GAME_BUILTIN_VARIABLE(object_index)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(image_index)
GAME_BUILTIN_VARIABLE(image_speed)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(room)
GAME_BUILTIN_VARIABLE(persistent)

// every enemy (par_Enemy)
GAME_VARIABLE(active)
GAME_VARIABLE(inSurvival)
GAME_VARIABLE(spawnPU)
GAME_VARIABLE(PU)
GAME_VARIABLE(hp)
GAME_VARIABLE(enemySpeed)
GAME_VARIABLE(bulletNumber)
GAME_VARIABLE(rateOfFire)
GAME_VARIABLE(playerCollision)

// the kinds
GAME_VARIABLE(enemyPoints)
GAME_VARIABLE(hSpeed)
GAME_VARIABLE(updateTimer)
GAME_VARIABLE(updateTime)
GAME_VARIABLE(timer)
GAME_VARIABLE(cooldownTimer)
GAME_VARIABLE(onCooldown)
GAME_VARIABLE(spriteIndex)
GAME_VARIABLE(subImage)
GAME_VARIABLE(inPosition)
GAME_VARIABLE(animationCompleted)
GAME_VARIABLE(dropDistance)
GAME_VARIABLE(dropSpeed)
GAME_VARIABLE(dropEndDistance)
GAME_VARIABLE(spinDistance)
GAME_VARIABLE(spinSpeed)
GAME_VARIABLE(spinEndDistance)
GAME_VARIABLE(seeking)
GAME_VARIABLE(shooting)
GAME_VARIABLE(rof)
GAME_VARIABLE(turret1)
GAME_VARIABLE(turret2)
GAME_VARIABLE(t1)
GAME_VARIABLE(t2)
GAME_VARIABLE(partSmoke_sys)
GAME_VARIABLE(partSmoke)
GAME_VARIABLE(bulletHit)
GAME_VARIABLE(animationTimer)
GAME_VARIABLE(animationDelay)

// the game-wide smoke system and type every kind shares (globals)
GAME_VARIABLE(enemy_partSmoke_sys)
GAME_VARIABLE(enemy_partSmoke)

// the pyrels the enemies fire and take
GAME_VARIABLE(type)
GAME_VARIABLE(Power)
GAME_VARIABLE(bulletSpeed)
GAME_VARIABLE(bulletAngle)

// the turret
GAME_VARIABLE(xFinal)
GAME_VARIABLE(yFinal)
GAME_VARIABLE(xDir)
GAME_VARIABLE(yDir)
GAME_VARIABLE(moveSpeed)
GAME_VARIABLE(shotTimer)
GAME_VARIABLE(combo)
GAME_VARIABLE(turretRot)
GAME_VARIABLE(firing)
GAME_VARIABLE(angle)
GAME_VARIABLE(scriptTimer)
GAME_VARIABLE(colliding)
GAME_VARIABLE(object)
GAME_VARIABLE(angry)
GAME_VARIABLE(anger)

// damage flashes
GAME_VARIABLE(opacity)

// explosions
GAME_VARIABLE(system)
GAME_VARIABLE(emitter)
GAME_VARIABLE(explosion_particle_part)
GAME_VARIABLE(explosion_particle_part2)
GAME_VARIABLE(explosion_center_part)
GAME_VARIABLE(smoke_particle_part)
GAME_VARIABLE(explosionRoom)

// the survival spawner (on its controller)
GAME_VARIABLE(Timer)
GAME_VARIABLE(spawnTimer)
GAME_VARIABLE(spawned)
GAME_VARIABLE(resetTimer)
GAME_VARIABLE(resetTime)
GAME_VARIABLE(yRatio)
GAME_VARIABLE(sRatio)
GAME_VARIABLE(check100)

// pods and clusters
GAME_VARIABLE(number)
GAME_VARIABLE(xx)
GAME_VARIABLE(yy)
GAME_VARIABLE(spread)
GAME_VARIABLE(gap)
GAME_VARIABLE(uY)
GAME_VARIABLE(lY)
GAME_VARIABLE(time)
GAME_VARIABLE(intervalTime)

// of other subsystems' objects
GAME_VARIABLE(playerScore)    // obj_Scoreboard
GAME_VARIABLE(enemiesKilled)  // con_SurvivalStats
GAME_VARIABLE(purpleKilled)   // con_SurvivalStats, con_StoryStats
GAME_VARIABLE(yellowKilled)
GAME_VARIABLE(redKilled)
GAME_VARIABLE(greyKilled)
GAME_VARIABLE(blueKilled)
GAME_VARIABLE(cyanKilled)
GAME_VARIABLE(orangeKilled)
}  // namespace v

namespace fn {
GAME_BUILTIN(event_inherited)
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(instance_find)
GAME_BUILTIN(instance_place)
GAME_BUILTIN(instance_nearest)
GAME_BUILTIN(place_meeting)
GAME_BUILTIN(position_meeting)
GAME_BUILTIN(distance_to_point)
GAME_BUILTIN(object_get_name)
GAME_BUILTIN(motion_set)
GAME_BUILTIN(point_direction)
GAME_BUILTIN(irandom_range)
GAME_BUILTIN(random_range)
GAME_BUILTIN(randomize)
GAME_BUILTIN(choose)
GAME_BUILTIN(round)
GAME_BUILTIN(ceil)
GAME_BUILTIN(sign)
GAME_BUILTIN(show_message)
GAME_BUILTIN(draw_sprite)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(audio_play_sound)
GAME_BUILTIN(audio_sound_set_track_position)
GAME_BUILTIN(audio_sound_gain)
GAME_BUILTIN(part_system_create)
GAME_BUILTIN(part_system_exists)
GAME_BUILTIN(part_system_destroy)
GAME_BUILTIN(part_type_create)
GAME_BUILTIN(part_type_exists)
GAME_BUILTIN(part_type_destroy)
GAME_BUILTIN(part_type_sprite)
GAME_BUILTIN(part_type_size)
GAME_BUILTIN(part_type_color2)
GAME_BUILTIN(part_type_alpha2)
GAME_BUILTIN(part_type_speed)
GAME_BUILTIN(part_type_direction)
GAME_BUILTIN(part_type_orientation)
GAME_BUILTIN(part_type_blend)
GAME_BUILTIN(part_type_life)
GAME_BUILTIN(part_emitter_create)
GAME_BUILTIN(part_emitter_region)
GAME_BUILTIN(part_emitter_burst)
GAME_BUILTIN(part_particles_create)
}  // namespace fn

}  // namespace enemies

// The variable names and built-in cells of the pyrels' units: the player's
// and the enemies' pyrels, merges, chains, turret patterns and super-combo
// effects (Link/Game_Unit.h says how cells bind). A name sits in one list
// of the folder; a topic of its own may keep a list of its own
// (Pyrels_<Topic>Names.h, namespace pyrels::<topic>) that includes this one.
#pragma once

#include "Link/Game_Unit.h"

namespace pyrels {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(id)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(alarm)
GAME_BUILTIN_VARIABLE(speed)
GAME_BUILTIN_VARIABLE(direction)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(image_number)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)

// every pyrel
GAME_VARIABLE(type)
GAME_VARIABLE(bulletSpeed)
GAME_VARIABLE(bulletAngle)
GAME_VARIABLE(combo)
GAME_VARIABLE(cp)
GAME_VARIABLE(comboParent)
GAME_VARIABLE(instance)
GAME_VARIABLE(Power)
GAME_VARIABLE(deflected)
GAME_VARIABLE(alarmTime)
GAME_VARIABLE(activateTime)
GAME_VARIABLE(activateTimer)
GAME_VARIABLE(active)
GAME_VARIABLE(rot)
GAME_VARIABLE(alpha)
GAME_VARIABLE(shade)
GAME_VARIABLE(shadePicker)
GAME_VARIABLE(shadePicker2)
GAME_VARIABLE(shadePicker3)
GAME_VARIABLE(shadePicker4)
GAME_VARIABLE(cBlue)
GAME_VARIABLE(cGreen)
GAME_VARIABLE(cYellow)
GAME_VARIABLE(cRed)
GAME_VARIABLE(spriteIndex)
GAME_VARIABLE(subImage)
GAME_VARIABLE(color)

// homing and motion restore
GAME_VARIABLE(seeking)
GAME_VARIABLE(seeking2)
GAME_VARIABLE(accelerate)
GAME_VARIABLE(reset)
GAME_VARIABLE(updateTimer)
GAME_VARIABLE(updateTime)
GAME_VARIABLE(chaseSpeed)
GAME_VARIABLE(enemy)
GAME_VARIABLE(enemyX)
GAME_VARIABLE(enemyY)

// merge probes (the spellings differ by object and are the game's own)
GAME_VARIABLE(whiteCollision)
GAME_VARIABLE(greenCollision)
GAME_VARIABLE(yellowCollision)
GAME_VARIABLE(WhiteCollision)
GAME_VARIABLE(GreenCollision)
GAME_VARIABLE(YellowCollision)
GAME_VARIABLE(GrayCollision)
GAME_VARIABLE(OrangeCollision)
GAME_VARIABLE(BlueCollision)
GAME_VARIABLE(bullet3)

// what initPyrel keeps in its caller
GAME_VARIABLE(xx)
GAME_VARIABLE(yy)
GAME_VARIABLE(angle)

// super-combo chains
GAME_VARIABLE(superComboWhite)
GAME_VARIABLE(superComboYellow)
GAME_VARIABLE(superComboGreen)
GAME_VARIABLE(superComboRed)
GAME_VARIABLE(scwInst)
GAME_VARIABLE(scyInst)
GAME_VARIABLE(scgInst)
GAME_VARIABLE(scrInst)
GAME_VARIABLE(comboType)

// dust
GAME_VARIABLE(partNum)
GAME_VARIABLE(numOfDust)

// of other subsystems' objects
GAME_VARIABLE(charge)                // obj_Laserbar
GAME_VARIABLE(pyrelsCreated)         // con_SurvivalStats
GAME_VARIABLE(white_pyrelsCreated)   // con_SurvivalStats, con_StoryStats
GAME_VARIABLE(green_pyrelsCreated)
GAME_VARIABLE(yellow_pyrelsCreated)
GAME_VARIABLE(red_pyrelsCreated)
}  // namespace v

namespace fn {
GAME_BUILTIN(event_inherited)
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(instance_number)
GAME_BUILTIN(instance_place)
GAME_BUILTIN(instance_nearest)
GAME_BUILTIN(place_meeting)
GAME_BUILTIN(motion_set)
GAME_BUILTIN(move_towards_point)
GAME_BUILTIN(move_bounce_solid)
GAME_BUILTIN(sprite_set_offset)
GAME_BUILTIN(sprite_get_xoffset)
GAME_BUILTIN(sprite_get_yoffset)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(make_colour_rgb)
GAME_BUILTIN(irandom_range)
GAME_BUILTIN(point_direction)
GAME_BUILTIN(round)
}  // namespace fn

}  // namespace pyrels

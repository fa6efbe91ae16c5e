// The variable names and built-in cells of the menus and screens' units and
// of the shared game scripts (Link/Game_Unit.h says how cells bind). Add a
// name here when a unit of this folder first needs it.
#pragma once

#include "Link/Game_Unit.h"

namespace menus {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(room)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(image_number)
GAME_BUILTIN_VARIABLE(view_xport)
GAME_BUILTIN_VARIABLE(view_yport)
GAME_BUILTIN_VARIABLE(mouse_x)
GAME_BUILTIN_VARIABLE(mouse_y)

// the shared scripts' state in their callers
GAME_VARIABLE(spriteIndex)
GAME_VARIABLE(subImage)
GAME_VARIABLE(animationCompleted)
GAME_VARIABLE(fadeObj)
GAME_VARIABLE(shakeTimer)
GAME_VARIABLE(shake)

// globals: the object depth table
GAME_VARIABLE(__objectDepths)
GAME_VARIABLE(__objectNames)
GAME_VARIABLE(__objectID2Depth)

// obj_Fade
GAME_VARIABLE(a)
GAME_VARIABLE(fade)
GAME_VARIABLE(roomToGoTo)
GAME_VARIABLE(restart)
GAME_VARIABLE(leveledUp)  // obj_PassedText

// obj_blackbox
GAME_VARIABLE(inFinalPosition)
GAME_VARIABLE(Speed)
GAME_VARIABLE(distanceToFP)
}  // namespace v

namespace fn {
GAME_BUILTIN(array_length_1d)
GAME_BUILTIN(asset_get_index)
GAME_BUILTIN(clamp)
GAME_BUILTIN(distance_to_point)
GAME_BUILTIN(draw_rectangle)
GAME_BUILTIN(draw_set_alpha)
GAME_BUILTIN(draw_set_colour)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(instance_activate_all)
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(object_is_ancestor)
GAME_BUILTIN(irandom_range)
GAME_BUILTIN(room_goto)
GAME_BUILTIN(room_next)
GAME_BUILTIN(room_restart)
GAME_BUILTIN(round)
GAME_BUILTIN(show_message)
GAME_BUILTIN(sprite_get_number)
GAME_BUILTIN(window_get_cursor)
GAME_BUILTIN(window_set_cursor)
}  // namespace fn

}  // namespace menus

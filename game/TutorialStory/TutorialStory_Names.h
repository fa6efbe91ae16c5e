// The variable names and built-in cells of the tutorial's units: the
// controller and its building blocks, the three sections, the banners and
// the text box (Link/Game_Unit.h says how cells bind). Add a name here when
// a unit of this folder first needs it.
#pragma once

#include "Link/Game_Unit.h"

namespace tutorialstory {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(alarm)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(image_index)
GAME_BUILTIN_VARIABLE(image_speed)

// con_Tutorial: the step machine and its building blocks' arguments
GAME_VARIABLE(tutorialSection)
GAME_VARIABLE(section)
GAME_VARIABLE(timer)
GAME_VARIABLE(transition)
GAME_VARIABLE(created)
GAME_VARIABLE(text1)
GAME_VARIABLE(sprite)
GAME_VARIABLE(nextCase)
GAME_VARIABLE(nextSection)
GAME_VARIABLE(msg)
GAME_VARIABLE(condition)
GAME_VARIABLE(toTransition)
GAME_VARIABLE(file)
GAME_VARIABLE(i)
// target and turret practice
GAME_VARIABLE(pattern)
GAME_VARIABLE(time)
GAME_VARIABLE(combo)
GAME_VARIABLE(currentCase)
GAME_VARIABLE(turretID)

// the banners and the text box
GAME_VARIABLE(alpha)
GAME_VARIABLE(text)

// the key bindings (globals)
GAME_VARIABLE(up_button)
GAME_VARIABLE(down_button)
GAME_VARIABLE(left_button)
GAME_VARIABLE(right_button)
GAME_VARIABLE(white_button)
GAME_VARIABLE(green_button)
GAME_VARIABLE(yellow_button)
GAME_VARIABLE(red_button)
GAME_VARIABLE(laser_button)

// of other subsystems' objects
GAME_VARIABLE(song_to_play)  // con_Music
GAME_VARIABLE(play_song)
GAME_VARIABLE(charge)  // obj_Laserbar
GAME_VARIABLE(fullCharge)
GAME_VARIABLE(hp)  // obj_Healthbar
}  // namespace v

namespace fn {
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(instance_find)
GAME_BUILTIN(instance_number)
GAME_BUILTIN(irandom_range)
GAME_BUILTIN(ds_map_replace)
GAME_BUILTIN(ds_map_secure_save)
GAME_BUILTIN(ds_map_destroy)
GAME_BUILTIN(room_goto)
GAME_BUILTIN(audio_stop_all)
GAME_BUILTIN(draw_self)
GAME_BUILTIN(draw_set_font)
GAME_BUILTIN(draw_set_halign)
GAME_BUILTIN(draw_set_valign)
GAME_BUILTIN(draw_set_colour)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(draw_text_ext)
}  // namespace fn

inline constexpr int32_t kAlignCentre = 1;  // fa_center
inline constexpr int32_t kAlignMiddle = 1;  // fa_middle

}  // namespace tutorialstory

// The variable names and built-in cells of the puzzle mode's controller,
// backdrop, level select, hints, entry screen, hidden word and hidden
// platformer (Link/Game_Unit.h says how cells bind). Add a name here when a
// unit of these topics first needs it.
#pragma once

#include "Link/Game_Unit.h"

namespace puzzle {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(id)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(room)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(room_speed)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(image_index)
GAME_BUILTIN_VARIABLE(image_speed)
GAME_BUILTIN_VARIABLE(image_number)
GAME_BUILTIN_VARIABLE(image_xscale)
GAME_BUILTIN_VARIABLE(mouse_x)
GAME_BUILTIN_VARIABLE(mouse_y)
GAME_BUILTIN_VARIABLE(alarm)
GAME_BUILTIN_VARIABLE(keyboard_string)
GAME_BUILTIN_VARIABLE(working_directory)

// con_PuzzleController
GAME_VARIABLE(numOfTargets)
GAME_VARIABLE(targets)
GAME_VARIABLE(cannotShoot)
GAME_VARIABLE(bulletsInRoom)
GAME_VARIABLE(timer)
// the ship's variables the controller and banners write
GAME_VARIABLE(canShoot)
GAME_VARIABLE(whiteCD)
GAME_VARIABLE(rof)
GAME_VARIABLE(hp)
GAME_VARIABLE(moveSpeed)
// the banners
GAME_VARIABLE(leveledUp)
GAME_VARIABLE(hints)
GAME_VARIABLE(chooseHint)

// con_LevelSelect and the buttons
GAME_VARIABLE(file)
GAME_VARIABLE(furthestLevel)
GAME_VARIABLE(currentLevel)
GAME_VARIABLE(finalLevel)
GAME_VARIABLE(puzzleLevel)
GAME_VARIABLE(puzzleRoom)
GAME_VARIABLE(mouse_collision)
GAME_VARIABLE(selectPressed)

// the backdrop
GAME_VARIABLE(layer_id)
GAME_VARIABLE(bg_id)
GAME_VARIABLE(failed)
GAME_VARIABLE(passed)
GAME_VARIABLE(puzzleStatus)
GAME_VARIABLE(startAnimation)
GAME_VARIABLE(color)
GAME_VARIABLE(alarmSet)

// shared by the animated and fading objects
GAME_VARIABLE(spriteIndex)
GAME_VARIABLE(subImage)
GAME_VARIABLE(animationCompleted)
GAME_VARIABLE(alpha)
GAME_VARIABLE(active)
GAME_VARIABLE(inFinalPosition)

// the entry screen
GAME_VARIABLE(soundPlayed)
GAME_VARIABLE(mouseCollision)
GAME_VARIABLE(buttonPressed)
GAME_VARIABLE(selected)
GAME_VARIABLE(mouse_hover)
GAME_VARIABLE(mouse_click)
GAME_VARIABLE(metadata)

// the hidden word
GAME_VARIABLE(animate)
GAME_VARIABLE(opt1)
GAME_VARIABLE(opt2)
GAME_VARIABLE(opt3)
GAME_VARIABLE(char1)
GAME_VARIABLE(char2)
GAME_VARIABLE(char3)
GAME_VARIABLE(str)

// the platformer
GAME_VARIABLE(grav)
GAME_VARIABLE(hsp)
GAME_VARIABLE(vsp)
GAME_VARIABLE(jumpspeed)
GAME_VARIABLE(initialMovespeed)
GAME_VARIABLE(movespeed)
GAME_VARIABLE(DoubleJump)
GAME_VARIABLE(move)
GAME_VARIABLE(key_right)
GAME_VARIABLE(key_left)
GAME_VARIABLE(key_jump)
GAME_VARIABLE(platformSpeed)
GAME_VARIABLE(moving)
GAME_VARIABLE(platformDistance)
GAME_VARIABLE(distance)
}  // namespace v

namespace fn {
GAME_BUILTIN(instance_number)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(room_next)
GAME_BUILTIN(room_goto)
GAME_BUILTIN(draw_text)
GAME_BUILTIN(draw_sprite)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(draw_self)
GAME_BUILTIN(draw_set_font)
GAME_BUILTIN(draw_set_colour)
GAME_BUILTIN(draw_get_colour)
GAME_BUILTIN(draw_set_halign)
GAME_BUILTIN(draw_set_valign)
GAME_BUILTIN(irandom_range)
GAME_BUILTIN(random_range)
GAME_BUILTIN(choose)
GAME_BUILTIN(sign)
GAME_BUILTIN(array_length_1d)
GAME_BUILTIN(string)
GAME_BUILTIN(string_length)
GAME_BUILTIN(string_copy)
GAME_BUILTIN(string_char_at)
GAME_BUILTIN(string_upper)
GAME_BUILTIN(show_debug_message)
GAME_BUILTIN(layer_create)
GAME_BUILTIN(layer_background_create)
GAME_BUILTIN(layer_background_speed)
GAME_BUILTIN(layer_background_change)
GAME_BUILTIN(ds_map_find_value)
GAME_BUILTIN(ds_map_replace)
GAME_BUILTIN(ds_map_secure_save)
GAME_BUILTIN(ds_map_destroy)
GAME_BUILTIN(ds_exists)
GAME_BUILTIN(position_meeting)
GAME_BUILTIN(place_meeting)
GAME_BUILTIN(distance_to_point)
GAME_BUILTIN(mouse_check_button_pressed)
GAME_BUILTIN(keyboard_check)
GAME_BUILTIN(keyboard_check_pressed)
GAME_BUILTIN(window_set_cursor)
GAME_BUILTIN(sprite_get_number)
GAME_BUILTIN(event_inherited)
GAME_BUILTIN(audio_exists)
GAME_BUILTIN(audio_play_sound)
GAME_BUILTIN(audio_sound_gain)
}  // namespace fn

}  // namespace puzzle

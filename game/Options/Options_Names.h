// The variable names and built-in cells of the options screen, the key
// names, the music controller and the gamepad navigation
// (Link/Game_Unit.h says how cells bind). Add a name here when a unit of
// this folder first needs it.
#pragma once

#include "Link/Game_Unit.h"

namespace options {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(id)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(alarm)
GAME_BUILTIN_VARIABLE(room)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(object_index)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(sprite_width)
GAME_BUILTIN_VARIABLE(image_index)
GAME_BUILTIN_VARIABLE(image_speed)
GAME_BUILTIN_VARIABLE(mouse_x)
GAME_BUILTIN_VARIABLE(mouse_y)
GAME_BUILTIN_VARIABLE(keyboard_lastkey)
GAME_BUILTIN_VARIABLE(working_directory)
GAME_BUILTIN_VARIABLE(view_enabled)

// globals: the ten bindings and the two volumes ("controls.dat")
GAME_VARIABLE(white_button)
GAME_VARIABLE(green_button)
GAME_VARIABLE(yellow_button)
GAME_VARIABLE(red_button)
GAME_VARIABLE(up_button)
GAME_VARIABLE(down_button)
GAME_VARIABLE(left_button)
GAME_VARIABLE(right_button)
GAME_VARIABLE(laser_button)
GAME_VARIABLE(powerup_button)
GAME_VARIABLE(music_volume)
GAME_VARIABLE(sfx_volume)
GAME_VARIABLE(controlsUnsaved)  // the last write of the bindings failed: the menu tells

// globals: the gamepad layout, and the two lists kept for the whole run
GAME_VARIABLE(dvc)
GAME_VARIABLE(gp_white_button)
GAME_VARIABLE(gp_green_button)
GAME_VARIABLE(gp_yellow_button)
GAME_VARIABLE(gp_red_button)
GAME_VARIABLE(gp_bottom_button)
GAME_VARIABLE(gp_right_button)
GAME_VARIABLE(gp_left_button)
GAME_VARIABLE(__optionsListeners)
GAME_VARIABLE(__gamepadNavigation)

// con_Options: the working copies and the listener mailbox
GAME_VARIABLE(white_key)
GAME_VARIABLE(green_key)
GAME_VARIABLE(yellow_key)
GAME_VARIABLE(red_key)
GAME_VARIABLE(up_key)
GAME_VARIABLE(down_key)
GAME_VARIABLE(left_key)
GAME_VARIABLE(right_key)
GAME_VARIABLE(laser_key)
GAME_VARIABLE(powerup_key)
GAME_VARIABLE(button_array)
GAME_VARIABLE(add)
GAME_VARIABLE(add_id)
inline GameVariable delete_{"delete"};  // a C++ keyword: the cell by hand
GAME_VARIABLE(listening_objects)
GAME_VARIABLE(cant_exit)
GAME_VARIABLE(saveFailed)  // the player was told a write failed (this visit)

// the screen's controls
GAME_VARIABLE(alpha)
GAME_VARIABLE(spriteIndex)
GAME_VARIABLE(soundPlayed)
GAME_VARIABLE(buttonPressed)
GAME_VARIABLE(active)
GAME_VARIABLE(mouseCollision)
GAME_VARIABLE(controlsFile)
GAME_VARIABLE(currentValue)
GAME_VARIABLE(currentString)
GAME_VARIABLE(listen)
GAME_VARIABLE(text)
GAME_VARIABLE(keypressed)
GAME_VARIABLE(color)
GAME_VARIABLE(selector)
GAME_VARIABLE(messageTitle)
GAME_VARIABLE(yes)
GAME_VARIABLE(no)
GAME_VARIABLE(parent)
GAME_VARIABLE(subImage)

// the sliders and the toggle
GAME_VARIABLE(x_orig)
GAME_VARIABLE(slider_size)
GAME_VARIABLE(x_min)
GAME_VARIABLE(x_max)
GAME_VARIABLE(data)
GAME_VARIABLE(init_music_volume)
GAME_VARIABLE(init_sfx_volume)
GAME_VARIABLE(track)
GAME_VARIABLE(mouse_hover)
GAME_VARIABLE(mouse_click)
GAME_VARIABLE(mouse_release)
GAME_VARIABLE(full_screen)

// con_Music
GAME_VARIABLE(song_to_play)
GAME_VARIABLE(play_song)
GAME_VARIABLE(pause_song)
GAME_VARIABLE(resume_song)
GAME_VARIABLE(stop_song)
GAME_VARIABLE(song_to_stop)
GAME_VARIABLE(stop_all_sound)
GAME_VARIABLE(current_song)
GAME_VARIABLE(song_volume)

// con_GamePad
GAME_VARIABLE(nav_objects)
GAME_VARIABLE(position)
GAME_VARIABLE(up)
GAME_VARIABLE(down)
GAME_VARIABLE(left)
GAME_VARIABLE(right)
GAME_VARIABLE(delay)
GAME_VARIABLE(selectPressed)
}  // namespace v

namespace fn {
GAME_BUILTIN(audio_pause_sound)
GAME_BUILTIN(audio_play_sound)
GAME_BUILTIN(audio_resume_sound)
GAME_BUILTIN(audio_sound_gain)
GAME_BUILTIN(audio_sound_get_gain)
GAME_BUILTIN(audio_sound_get_track_position)
GAME_BUILTIN(audio_sound_length)
GAME_BUILTIN(audio_sound_set_track_position)
GAME_BUILTIN(audio_stop_all)
GAME_BUILTIN(audio_stop_sound)
GAME_BUILTIN(choose)
GAME_BUILTIN(chr)
GAME_BUILTIN(distance_to_point)
GAME_BUILTIN(draw_self)
GAME_BUILTIN(draw_set_colour)
GAME_BUILTIN(draw_set_font)
GAME_BUILTIN(draw_set_halign)
GAME_BUILTIN(draw_set_valign)
GAME_BUILTIN(draw_sprite)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(draw_text_colour)
GAME_BUILTIN(draw_text_ext_colour)
GAME_BUILTIN(ds_exists)
GAME_BUILTIN(ds_list_add)
GAME_BUILTIN(ds_list_clear)
GAME_BUILTIN(ds_list_create)
GAME_BUILTIN(ds_list_delete)
GAME_BUILTIN(ds_list_find_value)
GAME_BUILTIN(ds_list_size)
GAME_BUILTIN(ds_map_create)
GAME_BUILTIN(ds_map_destroy)
GAME_BUILTIN(ds_map_find_value)
GAME_BUILTIN(ds_map_replace)
GAME_BUILTIN(ds_map_secure_load)
GAME_BUILTIN(ds_map_secure_save)
GAME_BUILTIN(gamepad_axis_value)
GAME_BUILTIN(gamepad_button_check_pressed)
GAME_BUILTIN(gamepad_is_connected)
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(instance_find)
GAME_BUILTIN(instance_number)
GAME_BUILTIN(keyboard_check_pressed)
GAME_BUILTIN(mouse_check_button_pressed)
GAME_BUILTIN(mouse_check_button_released)
GAME_BUILTIN(object_get_parent)
GAME_BUILTIN(position_meeting)
GAME_BUILTIN(room_goto)
GAME_BUILTIN(show_debug_message)
GAME_BUILTIN(string)
GAME_BUILTIN(string_upper)
GAME_BUILTIN(window_mouse_set)
GAME_BUILTIN(window_set_fullscreen)
}  // namespace fn

// Constants the units name.
inline constexpr int32_t kMouseLeft = 1;     // mb_left
inline constexpr int32_t kAnyKey = 1;        // vk_anykey
inline constexpr int32_t kListType = 2;      // ds_type_list
inline constexpr int32_t kMapType = 1;       // ds_type_map
inline constexpr int32_t kPadFace1 = 32769;  // gp_face1 .. gp_face4
inline constexpr int32_t kPadFace2 = 32770;
inline constexpr int32_t kPadFace3 = 32771;
inline constexpr int32_t kPadFace4 = 32772;
inline constexpr int32_t kPadStart = 32778;  // gp_start
inline constexpr int32_t kAxisLH = 32785;    // gp_axislh
inline constexpr int32_t kAxisLV = 32786;    // gp_axislv
inline constexpr double kColourRed = 255;
inline constexpr int32_t kAlignLeft = 0, kAlignCentre = 1, kAlignTop = 0, kAlignMiddle = 1;

}  // namespace options

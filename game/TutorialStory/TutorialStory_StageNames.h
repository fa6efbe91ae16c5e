// The variable names and built-in cells of the story intro slides, the
// stage 1 controller and boss 1 (Link/Game_Unit.h says how cells bind). A
// list of its own beside the tutorial's, so the two grow apart freely.
#pragma once

#include "Link/Game_Unit.h"

namespace tutorialstory::stage {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(alarm)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(room_speed)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(image_index)
GAME_BUILTIN_VARIABLE(mask_index)
GAME_BUILTIN_VARIABLE(working_directory)
GAME_BUILTIN_VARIABLE(view_xview)
GAME_BUILTIN_VARIABLE(view_yview)
GAME_BUILTIN_VARIABLE(view_xport)
GAME_BUILTIN_VARIABLE(view_yport)

// globals
GAME_VARIABLE(dvc)
GAME_VARIABLE(gp_bottom_button)
GAME_VARIABLE(Continue)
GAME_VARIABLE(boss_ball_system)  // the live ball's particle system and types
GAME_VARIABLE(boss_ball_part)
GAME_VARIABLE(boss_ball_part2)

// the animation variables every part and slide object keeps
GAME_VARIABLE(spriteIndex)
GAME_VARIABLE(subImage)
GAME_VARIABLE(animationSpeed)
GAME_VARIABLE(animationCompleted)
GAME_VARIABLE(alpha)

// con_Story_1, obj_StoryFrame, obj_StoryMsg
GAME_VARIABLE(section)
GAME_VARIABLE(timer)
GAME_VARIABLE(time)
GAME_VARIABLE(timeout)
GAME_VARIABLE(story_inst)
GAME_VARIABLE(storySection)
GAME_VARIABLE(sec_0)
GAME_VARIABLE(sec_1)
GAME_VARIABLE(sec_2)
GAME_VARIABLE(sec_3)
GAME_VARIABLE(sprite)

// con_stage1
GAME_VARIABLE(checkpoint)
GAME_VARIABLE(cont)
GAME_VARIABLE(file)

// con_boss1 and its parts
GAME_VARIABLE(type)
GAME_VARIABLE(head)
GAME_VARIABLE(front)
GAME_VARIABLE(back)
GAME_VARIABLE(claws)
GAME_VARIABLE(turret1)
GAME_VARIABLE(turret2)
GAME_VARIABLE(hitCounter)
GAME_VARIABLE(hitsNeeded)
GAME_VARIABLE(blinkTimer)
GAME_VARIABLE(blinkTime)
GAME_VARIABLE(blink)
GAME_VARIABLE(active)
GAME_VARIABLE(hp)
GAME_VARIABLE(bulletHit)
GAME_VARIABLE(m)
GAME_VARIABLE(n)
GAME_VARIABLE(attack)
GAME_VARIABLE(defend)
GAME_VARIABLE(energy)
GAME_VARIABLE(ball)
GAME_VARIABLE(opacity)
GAME_VARIABLE(system)
GAME_VARIABLE(emitter)
GAME_VARIABLE(part1)
GAME_VARIABLE(part2)
GAME_VARIABLE(explosion_particle_part)
GAME_VARIABLE(explosion_particle_part2)

// obj_boss1_warning
GAME_VARIABLE(fade)
GAME_VARIABLE(epicIntro)
GAME_VARIABLE(position)
GAME_VARIABLE(shakeTimer)

// of the music controller
GAME_VARIABLE(current_song)
GAME_VARIABLE(song_to_stop)
GAME_VARIABLE(stop_song)
GAME_VARIABLE(song_to_play)
}  // namespace v

namespace fn {
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(instance_nearest)
GAME_BUILTIN(instance_place)
GAME_BUILTIN(place_meeting)
GAME_BUILTIN(keyboard_check_pressed)
GAME_BUILTIN(mouse_check_button_pressed)
GAME_BUILTIN(gamepad_button_check_pressed)
GAME_BUILTIN(floor)
GAME_BUILTIN(sign)
GAME_BUILTIN(random_range)
GAME_BUILTIN(irandom_range)
GAME_BUILTIN(sprite_exists)
GAME_BUILTIN(draw_sprite)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(draw_set_halign)
GAME_BUILTIN(draw_set_valign)
GAME_BUILTIN(ds_map_create)
GAME_BUILTIN(ds_map_destroy)
GAME_BUILTIN(ds_map_secure_load)
GAME_BUILTIN(ds_map_secure_save)
GAME_BUILTIN(ds_map_find_value)
GAME_BUILTIN(ds_map_replace)
GAME_BUILTIN(part_system_create)
GAME_BUILTIN(part_emitter_create)
GAME_BUILTIN(part_emitter_region)
GAME_BUILTIN(part_emitter_burst)
GAME_BUILTIN(part_type_color1)
GAME_BUILTIN(part_system_destroy)
GAME_BUILTIN(part_type_destroy)
GAME_BUILTIN(part_system_exists)
GAME_BUILTIN(part_type_exists)
GAME_BUILTIN(audio_is_playing)
GAME_BUILTIN(audio_sound_get_track_position)
GAME_BUILTIN(audio_stop_all)
}  // namespace fn

}  // namespace tutorialstory::stage

// The variable names and built-in cells of the logo intro, the title and
// backdrop, the main menu's buttons, the pop-ups and the pause screen
// (Link/Game_Unit.h says how cells bind). A list of its own beside the
// shared screens' list (Menus/Menus_Names.h), so the two grow apart freely.
#pragma once

#include "Link/Game_Unit.h"

namespace menus_ui {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(x)
GAME_BUILTIN_VARIABLE(y)
GAME_BUILTIN_VARIABLE(id)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(alarm)
GAME_BUILTIN_VARIABLE(room_width)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(sprite_index)
GAME_BUILTIN_VARIABLE(image_index)
GAME_BUILTIN_VARIABLE(image_alpha)
GAME_BUILTIN_VARIABLE(sprite_width)
GAME_BUILTIN_VARIABLE(mouse_x)
GAME_BUILTIN_VARIABLE(mouse_y)
GAME_BUILTIN_VARIABLE(working_directory)
GAME_BUILTIN_VARIABLE(application_surface)
GAME_BUILTIN_VARIABLE(view_enabled)
GAME_BUILTIN_VARIABLE(view_xport)
GAME_BUILTIN_VARIABLE(view_yport)
GAME_BUILTIN_VARIABLE(view_wport)
GAME_BUILTIN_VARIABLE(view_hport)
GAME_BUILTIN_VARIABLE(view_xview)
GAME_BUILTIN_VARIABLE(view_yview)
GAME_BUILTIN_VARIABLE(view_wview)
GAME_BUILTIN_VARIABLE(view_hview)

// globals: the gamepad the options' controller chose, the story flags
GAME_VARIABLE(dvc)
GAME_VARIABLE(gp_bottom_button)
GAME_VARIABLE(gp_right_button)
GAME_VARIABLE(Continue)
GAME_VARIABLE(whiteUnlocked)
GAME_VARIABLE(greenUnlocked)
GAME_VARIABLE(yellowUnlocked)
GAME_VARIABLE(redUnlocked)

// of other objects: the curtain, the music controller, the pad navigation
GAME_VARIABLE(inFinalPosition)
GAME_VARIABLE(song_to_play)
GAME_VARIABLE(play_song)
GAME_VARIABLE(selectPressed)
GAME_VARIABLE(position)

// obj_DuskwrightGames
GAME_VARIABLE(fadeSpeed)
GAME_VARIABLE(introTime)
GAME_VARIABLE(timer)
GAME_VARIABLE(proceed)
GAME_VARIABLE(epicIntro)

// obj_title, obj_Pyrel_Intro, the buttons
GAME_VARIABLE(alpha)

// obj_MainMenuBackground
GAME_VARIABLE(bgSpeed)
GAME_VARIABLE(background1)
GAME_VARIABLE(background2)
GAME_VARIABLE(background3)
GAME_VARIABLE(background4)
GAME_VARIABLE(background5)
GAME_VARIABLE(background6)
GAME_VARIABLE(background7)
GAME_VARIABLE(bg_layer1)
GAME_VARIABLE(bg_layer2)
GAME_VARIABLE(bg_layer3)
GAME_VARIABLE(bg_layer4)
GAME_VARIABLE(bg_layer5)
GAME_VARIABLE(bg_layer6)
GAME_VARIABLE(bg_layer7)

// obj_lightning
GAME_VARIABLE(boltalpha)
GAME_VARIABLE(boltxscale)
GAME_VARIABLE(boltyscale)
GAME_VARIABLE(boltangle)

// obj_Pyrel_Intro: the bubbles and the four tentacles
GAME_VARIABLE(subImage)
GAME_VARIABLE(fa_AnimationSpeed)
GAME_VARIABLE(bt_Sprite)
GAME_VARIABLE(bb_Sprite)
GAME_VARIABLE(ft_Sprite)
GAME_VARIABLE(fb_Sprite)
GAME_VARIABLE(bt_SubImage)
GAME_VARIABLE(bb_SubImage)
GAME_VARIABLE(ft_SubImage)
GAME_VARIABLE(fb_SubImage)
GAME_VARIABLE(bt_AnimationSpeed)
GAME_VARIABLE(bb_AnimationSpeed)
GAME_VARIABLE(ft_AnimationSpeed)
GAME_VARIABLE(fb_AnimationSpeed)
GAME_VARIABLE(tentacle_state)
GAME_VARIABLE(bt_state)
GAME_VARIABLE(bb_state)
GAME_VARIABLE(ft_state)
GAME_VARIABLE(fb_state)

// the buttons (menu, pop-up answers, pause)
GAME_VARIABLE(spriteIndex)
GAME_VARIABLE(soundPlayed)
GAME_VARIABLE(lightning)
GAME_VARIABLE(active)
GAME_VARIABLE(text)
GAME_VARIABLE(mouseCollision)
GAME_VARIABLE(buttonPressed)
GAME_VARIABLE(delay)
GAME_VARIABLE(gp_buttonPressed)
GAME_VARIABLE(rm)
GAME_VARIABLE(selector)

// the pop-ups
GAME_VARIABLE(messageTitle)
GAME_VARIABLE(messageBody)
GAME_VARIABLE(mouse_click)
GAME_VARIABLE(yes)
GAME_VARIABLE(no)
GAME_VARIABLE(parent)

// con_Pause
GAME_VARIABLE(pause)
GAME_VARIABLE(paused)
GAME_VARIABLE(esc)
GAME_VARIABLE(inPuzzle)
GAME_VARIABLE(box)
GAME_VARIABLE(mouse)
GAME_VARIABLE(resume)
GAME_VARIABLE(options)
GAME_VARIABLE(quit)
}  // namespace v

namespace fn {
GAME_BUILTIN(application_get_position)
GAME_BUILTIN(audio_play_sound)
GAME_BUILTIN(audio_sound_gain)
GAME_BUILTIN(audio_sound_set_track_position)
GAME_BUILTIN(audio_stop_sound)
GAME_BUILTIN(choose)
GAME_BUILTIN(distance_to_point)
GAME_BUILTIN(draw_self)
GAME_BUILTIN(draw_set_colour)
GAME_BUILTIN(draw_set_font)
GAME_BUILTIN(draw_set_halign)
GAME_BUILTIN(draw_set_valign)
GAME_BUILTIN(draw_sprite)
GAME_BUILTIN(draw_sprite_ext)
GAME_BUILTIN(draw_text_ext_colour)
GAME_BUILTIN(ds_map_destroy)
GAME_BUILTIN(ds_map_find_value)
GAME_BUILTIN(ds_map_secure_load)
GAME_BUILTIN(game_end)
GAME_BUILTIN(gamepad_button_check_pressed)
GAME_BUILTIN(gamepad_is_connected)
GAME_BUILTIN(instance_activate_all)
GAME_BUILTIN(instance_activate_object)
GAME_BUILTIN(instance_create_depth)
GAME_BUILTIN(instance_deactivate_all)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(keyboard_check_pressed)
GAME_BUILTIN(layer_background_create)
GAME_BUILTIN(layer_background_htiled)
GAME_BUILTIN(layer_create)
GAME_BUILTIN(layer_get_x)
GAME_BUILTIN(layer_x)
GAME_BUILTIN(mouse_check_button_pressed)
GAME_BUILTIN(position_meeting)
GAME_BUILTIN(random_range)
GAME_BUILTIN(room_goto)
GAME_BUILTIN(show_message)
GAME_BUILTIN(surface_get_height)
GAME_BUILTIN(surface_get_width)
GAME_BUILTIN(window_get_height)
GAME_BUILTIN(window_get_width)
GAME_BUILTIN(window_mouse_set)
}  // namespace fn

// Constants the units name.
inline constexpr double kColourAqua = 16776960;
inline constexpr int32_t kMouseLeft = 1;       // mb_left
inline constexpr int32_t kKeySpace = 32;
inline constexpr int32_t kKeyEscape = 27;      // vk_escape
inline constexpr int32_t kPadFace2 = 32770;    // gp_face2
inline constexpr int32_t kPadStart = 32778;    // gp_start
inline constexpr int32_t kAlignLeft = 0, kAlignCentre = 1, kAlignTop = 0, kAlignMiddle = 1;

}  // namespace menus_ui

// The variable names and built-in cells of the save-data, statistics and
// survival units (Link/Game_Unit.h says how cells bind). Add a name here
// when a unit of this folder first needs it.
#pragma once

#include "Link/Game_Unit.h"

namespace savestats {

namespace v {
// built-in variables
GAME_BUILTIN_VARIABLE(working_directory)
GAME_BUILTIN_VARIABLE(room)
GAME_BUILTIN_VARIABLE(room_speed)
GAME_BUILTIN_VARIABLE(room_height)
GAME_BUILTIN_VARIABLE(depth)
GAME_BUILTIN_VARIABLE(visible)

// initFile / initData working variables (on the caller)
GAME_VARIABLE(file)
GAME_VARIABLE(map)
GAME_VARIABLE(key)
GAME_VARIABLE(value)
GAME_VARIABLE(type)
GAME_VARIABLE(replace)
GAME_VARIABLE(defVal)

// con_SaveData
GAME_VARIABLE(gameID)
GAME_VARIABLE(gameKey)
GAME_VARIABLE(gameVersion)
GAME_VARIABLE(controlsFile)
GAME_VARIABLE(versionMap)
GAME_VARIABLE(puzzle_stats)
GAME_VARIABLE(survival_stats)
GAME_VARIABLE(story_stats)
GAME_VARIABLE(customization)
GAME_VARIABLE(campaign_data)
GAME_VARIABLE(puzzle_data)
GAME_VARIABLE(highscore_data)

// globals set at start-up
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
GAME_VARIABLE(Continue)
GAME_VARIABLE(whiteUnlocked)
GAME_VARIABLE(greenUnlocked)
GAME_VARIABLE(yellowUnlocked)
GAME_VARIABLE(redUnlocked)
GAME_VARIABLE(version)
GAME_VARIABLE(flox_initialized)

// the statistics controllers: run counters
GAME_VARIABLE(yellowKilled)
GAME_VARIABLE(blueKilled)
GAME_VARIABLE(cyanKilled)
GAME_VARIABLE(orangeKilled)
GAME_VARIABLE(redKilled)
GAME_VARIABLE(greyKilled)
GAME_VARIABLE(purpleKilled)
GAME_VARIABLE(enemiesKilled)
GAME_VARIABLE(timePlayed)
GAME_VARIABLE(white_pyrelsCreated)
GAME_VARIABLE(green_pyrelsCreated)
GAME_VARIABLE(yellow_pyrelsCreated)
GAME_VARIABLE(red_pyrelsCreated)
GAME_VARIABLE(pyrelsCreated)
GAME_VARIABLE(shotsFired)
GAME_VARIABLE(totalPowerups)
// ... and the career totals read at creation
GAME_VARIABLE(TyellowKilled)
GAME_VARIABLE(TblueKilled)
GAME_VARIABLE(TcyanKilled)
GAME_VARIABLE(TorangeKilled)
GAME_VARIABLE(TredKilled)
GAME_VARIABLE(TgreyKilled)
GAME_VARIABLE(TpurpleKilled)
GAME_VARIABLE(TtotalKilled)
GAME_VARIABLE(TtimePlayed)
GAME_VARIABLE(Twhite_pyrelsCreated)
GAME_VARIABLE(Tgreen_pyrelsCreated)
GAME_VARIABLE(Tyellow_pyrelsCreated)
GAME_VARIABLE(Tred_pyrelsCreated)
GAME_VARIABLE(TpyrelsCreated)

// obj_SpawnController
GAME_VARIABLE(gameTime)
GAME_VARIABLE(Timer)
GAME_VARIABLE(level)
GAME_VARIABLE(interval)
GAME_VARIABLE(numberToSpawn)
GAME_VARIABLE(blue)
GAME_VARIABLE(red)
GAME_VARIABLE(orange)
GAME_VARIABLE(purple)
GAME_VARIABLE(black)
GAME_VARIABLE(yellow)
GAME_VARIABLE(lightBlue)
GAME_VARIABLE(spawnTimer)
GAME_VARIABLE(spawned)
GAME_VARIABLE(resetTimer)
GAME_VARIABLE(resetTime)

// obj_Scoreboard
GAME_VARIABLE(playerScore)
}  // namespace v

namespace fn {
// Calls that rely on the runtime's own rules. A map from ds_map_create or ds_map_secure_load lives
// until ds_map_destroy, so whoever obtains one has to release it. ds_map_add leaves a key that is
// already there unchanged, while ds_map_replace overwrites it or adds it when missing, which is
// why the savers of single keys use the latter. ds_map_find_value gives undefined for a missing
// key, so its result needs a test before use as text or number. A file written by
// ds_map_secure_save has to be read back with ds_map_secure_load. round takes halves to the even
// neighbour: 2.5 gives 2, 3.5 gives 4.
GAME_BUILTIN(ds_map_create)
GAME_BUILTIN(ds_map_add)
GAME_BUILTIN(ds_map_exists)
GAME_BUILTIN(ds_map_find_value)
GAME_BUILTIN(ds_map_replace)
GAME_BUILTIN(ds_map_destroy)
GAME_BUILTIN(ds_map_secure_load)
GAME_BUILTIN(ds_map_secure_save)
GAME_BUILTIN(file_exists)
GAME_BUILTIN(file_delete)
GAME_BUILTIN(file_rename)
GAME_BUILTIN(show_debug_message)
GAME_BUILTIN(randomize)
GAME_BUILTIN(round)
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(instance_destroy)
GAME_BUILTIN(draw_set_font)
GAME_BUILTIN(draw_set_colour)
GAME_BUILTIN(draw_set_alpha)
GAME_BUILTIN(draw_set_halign)
GAME_BUILTIN(draw_set_valign)
GAME_BUILTIN(draw_text)
GAME_BUILTIN(string)
}  // namespace fn

}  // namespace savestats

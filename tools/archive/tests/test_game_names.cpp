// Every asset the game's data names, kind by kind, is in the built archive:
// the sprites and backgrounds, the objects with each event the data gives
// them (on the unit named after the object and the event), the rooms, sounds,
// fonts and scripts. The names are listed here as the game's data gives
// them, independently of the manifest, so an asset dropped from or misnamed
// in game/assets/ fails here by name.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "Assets_Manifest.h"
#include "Game_ArchiveFixture.h"
#include "Object/Object_Def.h"
#include "Room/Room_Def.h"
#include "Script/Script_Main.h"

namespace {

// Entries are used in two ways by the first test: each is looked up by name, and std::size of the
// array must equal the number of filled sprite slots. So names must be unique: a repeated one
// would still be found, but would push the size one past the slot count. Order carries no meaning,
// since nothing reads an entry's position. A sprite added to or removed from the game data has to
// be added or removed here too.
const char* const kSprites[] = {
    "bg_blank", "bg_Circuit_M1", "bg_Circuit_M2", "bg_Circuit_M3", "bg_Circuit_M4",
    "bg_DuskwrightGames_Intro", "bg_Puzzle_Default", "bg_Puzzle_Fail", "bg_Puzzle_Pass", "bg_PuzzleSelect",
    "bg_Snowy_Fog2", "bg_Snowy_Ground", "bg_Snowy_Main", "bg_Snowy_Mountains", "bg_Snowy_Trees",
    "bg_Snowy_Trees2", "bg_Tutorial", "par_Atom_Autofire", "par_Atom_Bomb", "par_Atom_Shield",
    "par_Atom_SpeedBoost", "par_Atom_TripleShot", "par_bounceimage", "par_Bubble_1", "par_Bubble_2",
    "par_Bubble_3", "par_Bubble_4", "par_Bubble_5", "par_explosion1", "par_explosion2", "par_explosion3",
    "par_explosion_green", "par_explosion_green2", "par_explosion_red", "par_explosion_red2",
    "par_explosion_white", "par_explosion_white2", "par_explosion_yellow", "par_explosion_yellow2",
    "par_Fire", "par_laser_dust", "par_laser_pyrel", "par_laser_pyrel_large_white", "par_laser_pyrel_small",
    "par_Smoke", "spr_1_Boss_Arms", "spr_1_Boss_Arms_HB", "spr_1_Boss_Back", "spr_1_Boss_Eye_Back",
    "spr_1_Boss_Eyes", "spr_1_Boss_Eyes_Damage", "spr_1_bullet", "spr_2_bullet", "spr_3_bullet",
    "spr_4_bullet", "spr_5_bullet", "spr_Advanced", "spr_Atom_Autofire", "spr_Atom_Blank", "spr_Atom_Bomb",
    "spr_Atom_Shield", "spr_Atom_Speed_Boost", "spr_Atom_Tripleshot", "spr_Back", "spr_Back_Bottom_Tentacle",
    "spr_Back_Bubble", "spr_Back_Top_Tentacle", "spr_Bar_Bomb", "spr_Bar_Firepower", "spr_Bar_Shield",
    "spr_Bar_Speed", "spr_Bar_Triple", "spr_Barrier_Green", "spr_Barrier_Red", "spr_Barrier_White",
    "spr_Barrier_Yellow", "spr_BasicControls", "spr_blackbox", "spr_Blank", "spr_Bolt_A", "spr_Bolt_B",
    "spr_Bolt_C", "spr_Bolt_D", "spr_Bolt_E", "spr_Bomb_Wall", "spr_Boss_1_Warning", "spr_Bubble",
    "spr_Bubble_Damage", "spr_Bubble_Shift", "spr_Career", "spr_Coil_Green_Activate", "spr_Coil_Green_Idle",
    "spr_Coil_Red_Activate", "spr_Coil_Red_Idle", "spr_Coil_White_Activate", "spr_Coil_White_Idle",
    "spr_Coil_Yellow_Activate", "spr_Coil_Yellow_Idle", "spr_Coin", "spr_Combos", "spr_CongratsMsg",
    "spr_Continue", "spr_Damage", "spr_Daz", "spr_Daz_Bubble", "spr_Daz_Fall", "spr_Daz_Hitbox",
    "spr_Daz_Hitbox_Outline", "spr_Daz_Idle", "spr_Daz_Idle_2", "spr_Daz_Idle_3", "spr_Daz_Idle_4",
    "spr_Daz_Idle_5", "spr_Daz_Jump", "spr_Daz_Walk", "spr_Door_Default", "spr_Door_Pass", "spr_down_select",
    "spr_EasterEgg11", "spr_EE_Box", "spr_electricity", "spr_Enemy1_Damage", "spr_Enemy2_Damage",
    "spr_Enemy_1", "spr_Enemy_1_Eyes", "spr_Enemy_2", "spr_Enemy_3", "spr_Enemy_3_Damage",
    "spr_Enemy_3_Eyes", "spr_Enemy_4", "spr_Enemy_4_Damage", "spr_Enemy_4_Eyes", "spr_Enemy_5",
    "spr_Enemy_5_Damage", "spr_Enemy_5_Eyes", "spr_Enemy_5_Eyes_Animate", "spr_Enemy_6",
    "spr_Enemy_6_Damage", "spr_Enemy_7", "spr_Enemy_7_Damage", "spr_Enemy_7_Eyes", "spr_Enemy_8",
    "spr_Enemy_8_Damage", "spr_Enemy_9", "spr_Enemy_Bullet1", "spr_Energy_Back", "spr_Energy_Bar",
    "spr_Energy_Bar_Collision", "spr_Energy_Bar_Highlight", "spr_entername", "spr_EnterScore",
    "spr_FailedText", "spr_FailMsg", "spr_Firepower_Animation", "spr_Front_Bottom_Tentacle",
    "spr_Front_Bubble", "spr_Front_Top_Tentacle", "spr_Gate_Ends", "spr_green_select",
    "spr_Ground_Breakable", "spr_Ground_Mask", "spr_Ground_Mask2", "spr_Highlight", "spr_Hor_Platform",
    "spr_Icon_Autofire", "spr_Icon_Bomb", "spr_Icon_Shield", "spr_Icon_Speed_Boost", "spr_Icon_Triple_Shot",
    "spr_Intro_1", "spr_Intro_2", "spr_Intro_3", "spr_Intro_4", "spr_Laser_Animation",
    "spr_Laser_Back_Bottom", "spr_Laser_Back_Top", "spr_Laser_Blur", "spr_Laser_Front_Bottom",
    "spr_Laser_Front_Top", "spr_laser_select", "spr_leaderAllTimeROOM", "spr_left_select", "spr_level1",
    "spr_level10", "spr_level11", "spr_level12", "spr_level13", "spr_level14", "spr_level15", "spr_level16",
    "spr_level17", "spr_level18", "spr_level19", "spr_level2", "spr_level20", "spr_level3", "spr_level4",
    "spr_level5", "spr_level6", "spr_level7", "spr_level8", "spr_level9", "spr_LoginBox", "spr_Menu_Back",
    "spr_mouse", "spr_Name_Autofire", "spr_Name_Bomb", "spr_Name_Shield", "spr_Name_Speed_Boost",
    "spr_Name_Triple_Shot", "spr_New_Bubble_Health_Bar", "spr_NewGame", "spr_Options", "spr_options_back",
    "spr_passed", "spr_Pause_Options", "spr_Pause_Quit", "spr_Pause_Resume", "spr_Play", "spr_PlayAgain",
    "spr_PopUpMessage", "spr_powerup_select", "spr_Pre_Puzzle", "spr_pre_survival", "spr_Puzzle_Effect1",
    "spr_puzzleblackbox", "spr_Puzzles", "spr_Pyrel_Mini", "spr_Quit", "spr_red_select", "spr_reset_select",
    "spr_right_select", "spr_Select_No", "spr_Select_Yes", "spr_Shield_Animation", "spr_slider",
    "spr_Speed_Animation", "spr_StagePassed", "spr_Start", "spr_Stats", "spr_Stats_Menu", "spr_Story",
    "spr_Story_1", "spr_Story_2", "spr_Story_3", "spr_Story_4", "spr_Survival", "spr_survival_image",
    "spr_Switch_Green", "spr_Switch_Red", "spr_Switch_White", "spr_Switch_Yellow", "spr_Target", "spr_title",
    "spr_toggle", "spr_Triple_Shot_Animation", "spr_Turret_Damage", "spr_Turret_Gray", "spr_Tutorial",
    "spr_TutorialComplete", "spr_TutorialTextBox", "spr_up_select", "spr_Whip_Back_Bottom",
    "spr_Whip_Back_Top", "spr_Whip_Front_Bottom", "spr_Whip_Front_Top", "spr_white_select",
    "spr_Work_In_Progress", "spr_yellow_select",
};

// The order is alphabetical by text, so rm_puzzle10 stands before rm_puzzle2; a position here is
// not a room index and must not be used as one. The 34 names are checked by lookup and then
// against Room_Count() as a total.
const char* const kRooms[] = {
    "rm_DuskwrightIntro", "rm_EasterEgg11", "rm_Leaderboard_AllTime", "rm_Menu", "rm_NameEnter",
    "rm_Options", "rm_Pre_Puzzles", "rm_Pre_Survival", "rm_puzzle1", "rm_puzzle10", "rm_puzzle11",
    "rm_puzzle12", "rm_puzzle13", "rm_puzzle14", "rm_puzzle15", "rm_puzzle16", "rm_puzzle17", "rm_puzzle18",
    "rm_puzzle19", "rm_puzzle2", "rm_puzzle20", "rm_puzzle3", "rm_puzzle4", "rm_puzzle5", "rm_puzzle6",
    "rm_puzzle7", "rm_puzzle8", "rm_puzzle9", "rm_puzzleselect", "rm_Stage1", "rm_Stats", "rm_Story_1",
    "rm_Survival", "rm_Tutorial",
};

// Music (msc_) and effects (snd_) share one list because the test finds both through Audio_Find
// and counts them in the same slots. The size, 23, must match the filled sound slots.
const char* const kSounds[] = {
    "msc_Main_Cocktail", "msc_Main_DatDoe", "msc_Main_PreciseAim", "msc_SlimyPickle", "msc_Tutorial",
    "snd_Boss1_Intro", "snd_Coin", "snd_Duh", "snd_EpicIntro", "snd_Explosion", "snd_InvalidCommand",
    "snd_Laser", "snd_Menu_Click", "snd_Menu_Scroll", "snd_Menu_Select", "snd_Menu_Select_NewGame",
    "snd_PowerUp", "snd_PU_Invulnerable", "snd_PU_TripleShot", "snd_Pyrel_Green_1", "snd_Pyrel_Red_1",
    "snd_Pyrel_White_1", "snd_Pyrel_Yellow_1",
};

// For fonts the test asks for no more than a valid index by name, plus a total of 9 filled slots;
// the content of a font is not examined here.
const char* const kFonts[] = {
    "fnt_hints", "fnt_Hints2", "fnt_Leaderboard", "fnt_Leaderboard_Small", "fnt_menu", "fnt_menu_large",
    "fnt_Stats_Room", "fnt_Tutorial", "fnt_ui",
};

// Names are given without the prefix of their code unit; the test puts "ksl_Script_" in front for
// the manifest lookup and passes the bare name to Script_FindByName. A leading underscore in the
// name stays, so "__global_object_depths" becomes "ksl_Script___global_object_depths", with three
// underscores in a row.
const char* const kScripts[] = {
    "__global_object_depths", "Animate", "back_bottom_tentacle", "back_top_tentacle", "beginSection",
    "Blue_into_Purple", "BuffByLevel", "BuffKamikaze", "BulletSpawn", "CalculateBounds", "Choose",
    "ChooseKamikaze", "ChoosePowerUp", "CircularBurst", "cluster_enemy2", "collisionDetection", "comboCheck",
    "comboDetect", "comboParentAssignor", "complexCombo", "createAtomDust", "createDust", "CreateExplosion",
    "CreateExplosionParticles", "damageTaken", "dazAnimate", "Deflection", "deleteAll", "DrawCoil",
    "endSection", "endStory", "endTutorial", "fadeTransition", "fireCombo", "fireWithCD", "flox_create_uid",
    "flox_date_decode", "flox_date_encode", "flox_die", "flox_entity_create", "flox_entity_destroy",
    "flox_entity_destroy_queued", "flox_entity_destroy_type", "flox_entity_exists", "flox_entity_free",
    "flox_entity_get", "flox_entity_has", "flox_entity_load_type", "flox_entity_refresh", "flox_entity_save",
    "flox_entity_save_queued", "flox_entity_set", "flox_entity_set_list", "flox_entity_set_map",
    "flox_flush_local_data", "flox_get", "flox_get_time", "flox_http_status_is_success",
    "flox_http_status_is_transient_error", "flox_init", "flox_initialized", "flox_leaderboard_load",
    "flox_leaderboard_post", "flox_log_error", "flox_log_event", "flox_log_info", "flox_log_warning",
    "flox_player_get", "flox_player_login_email", "flox_player_login_email_password",
    "flox_player_login_key", "flox_player_logout", "flox_player_reset_email_password", "flox_query_begin",
    "flox_query_find", "flox_query_ids_only", "flox_query_limit", "flox_query_offset", "flox_query_order_by",
    "flox_query_where", "front_bottom_tentacle", "front_top_tentacle", "Gray_into_Blue", "Gray_into_Orange",
    "Gray_into_Purple", "Green_into_Red", "Green_into_Yellow", "i_flox_assert", "i_flox_assert_initialized",
    "i_flox_assert_query_building", "i_flox_authentication_create", "i_flox_authentication_get",
    "i_flox_cache", "i_flox_cache_add", "i_flox_cache_clear", "i_flox_cache_contains", "i_flox_cache_get",
    "i_flox_cache_metadata_get", "i_flox_cache_remove", "i_flox_cache_response", "i_flox_callback",
    "i_flox_debug_message", "i_flox_encode_map_for_uri", "i_flox_entity_from_map", "i_flox_entity_to_map",
    "i_flox_entity_url", "i_flox_get_current_time_utc", "i_flox_get_display_resolution", "i_flox_get_os",
    "i_flox_leaderboard_scores", "i_flox_on_authenticated", "i_flox_on_entity_destroy_complete",
    "i_flox_on_entity_destroy_error", "i_flox_on_entity_load_complete", "i_flox_on_entity_load_error",
    "i_flox_on_entity_refresh_complete", "i_flox_on_entity_refresh_error", "i_flox_on_entity_save_complete",
    "i_flox_on_entity_save_error", "i_flox_on_get_time_complete", "i_flox_on_get_time_error",
    "i_flox_on_leaderboard_load_complete", "i_flox_on_leaderboard_load_error",
    "i_flox_on_password_reset_complete", "i_flox_on_password_reset_error", "i_flox_on_player_login_complete",
    "i_flox_on_player_login_error", "i_flox_on_query_complete", "i_flox_on_query_entity_load_complete",
    "i_flox_on_query_error", "i_flox_on_queued_request_complete", "i_flox_on_queued_request_error",
    "i_flox_persistent_filepath_get", "i_flox_persistent_invalidate", "i_flox_persistent_load",
    "i_flox_persistent_save", "i_flox_player_create", "i_flox_player_login", "i_flox_player_login_auth_data",
    "i_flox_query_add_entity", "i_flox_query_finish", "i_flox_query_list_string", "i_flox_request",
    "i_flox_request_create", "i_flox_request_perform", "i_flox_request_queued",
    "i_flox_response_fake_failure", "i_flox_response_process", "i_flox_service_queue_dequeue",
    "i_flox_service_queue_enqueue", "i_flox_service_queue_finished", "i_flox_service_queue_process",
    "i_flox_session_add_log_entry", "i_flox_session_create", "i_flox_session_destroy",
    "i_flox_session_start", "initBullet", "initData", "initEnemy2", "initEnemy5", "initEnemy8", "initFile",
    "initGate", "initList", "initPyrel", "InitStraightLineBurst", "initTurret", "instance_create",
    "introEnd", "introSection", "KamikazeMovement", "keyToName", "laserCompleteCheck", "laserMeterCheck",
    "leaderboardComplete", "leaderboardError", "lightColor", "list_add_list", "list_add_map", "list_create",
    "list_deep_copy", "list_destroy", "list_exists", "list_join", "list_json_encode", "list_meta_delete",
    "list_meta_get_name", "list_meta_has_name", "list_meta_init", "list_meta_set_name", "list_replace_map",
    "list_size", "listofHints", "map_copy", "map_create", "map_deep_copy", "map_default", "map_delete",
    "map_destroy", "map_exists", "map_get", "map_has", "map_meta_delete", "map_meta_get_name",
    "map_meta_init", "map_meta_set_name", "map_set", "map_set_list", "map_set_map", "map_size",
    "move_inputGet", "Movement", "object_get_depth", "objectCleanup", "Orange_into_Blue",
    "Orange_into_Purple", "passive_tentacles", "pod_enemy2", "popupMessage", "PyrelParticles",
    "screenShake", "script_DazAnimation", "script_DazBasicMovement", "script_KeyInput",
    "script_PlayerInitialVariables", "script_PlayerMovement", "section0", "section1", "section2", "section3",
    "seekingMovement", "seekingMovement2", "Shoot", "shoot_inputGet", "ShootAtPlayer", "showCongratsMsg",
    "showFailMsg", "showTutorialMessage", "singlePyrel", "Spawn", "spawn_cluster", "spawn_pod",
    "SpawnEnemies", "SpawnKamikaze", "SpawnPowerUp", "SpawnX", "SpawnY", "story_section0", "storyIntroEnd",
    "storyIntroSection", "StraightLineBurst", "superComboDetect", "survivalData", "tutorialBasicAction",
    "tutorialTimer", "twoPyrelCombo", "White_into_Green", "White_into_Red", "White_into_Yellow",
    "Yellow_into_Red",
};

// Each object with its events as <type>_<sub-event>, the suffix of the event's
// unit name (ksl_Object_<object>_<type>_<sub-event>).
struct ObjectEvents {
    // The name serves both for Object_FindByName and as the middle part of the unit names, so its
    // spelling and letter case must match the manifest's: obj_enemy2 and obj_Enemy2_Damage differ
    // in case on purpose of the data, not of this table.
    const char* object;
    // Tokens are separated by whitespace and may stand in any order, but none may appear twice:
    // the number of tokens is compared with the number of events the object holds. Each token is
    // used whole as the end of a unit name and also split by ParseEvent into type and sub-event,
    // so it has to be valid in both forms.
    const char* events;
};
// Object names must be unique, because the size of this table is compared with the number of
// objects that exist. A new event on an object needs its token here as well, or the count at the
// end of the object's check no longer agrees.
const ObjectEvents kObjects[] = {
    {"con_boss1", "Create_0"},
    {"con_CustomizationData", ""},
    {"con_GamePad", "Create_0 Alarm_0 Step_0"},
    {"con_LevelSelect", "Create_0 Step_0"},
    {"con_Music", "Create_0 Step_0"},
    {"con_Options", "Create_0 Step_0"},
    {"con_Pause", "Create_0 Step_0"},
    {"con_PowerUp", "Create_0 Step_0"},
    {"con_PuzzleBackground", "Create_0 Step_0"},
    {"con_PuzzleController", "Create_0 Step_0"},
    {"con_SaveData", "Create_0"},
    {"con_stage1", "Create_0 Destroy_0 Step_0"},
    {"con_StatsMenu", "Create_0 Step_0 Draw_0"},
    {"con_Story_1", "Create_0 Step_0"},
    {"con_StoryStats", "Create_0 Destroy_0 Step_0"},
    {"con_SurvivalStats", "Create_0 Destroy_0 Step_0 Other_3"},
    {"con_TripleDaz", "Create_0 Step_0 Draw_0"},
    {"con_Tutorial", "Create_0 Step_0"},
    {"obj_atom_dust", "Create_0 Step_0"},
    {"obj_back", "Create_0 Step_0 Keyboard_27 Mouse_0 Draw_0"},
    {"obj_Barrier", "Create_0 Step_0 Draw_0"},
    {"obj_blackbox", "Create_0 Step_0"},
    {"obj_blackboxpuz", ""},
    {"obj_Bolt_A", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Bolt_B", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Bolt_C", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Bolt_D", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Bolt_E", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Bomb", "Create_0 Destroy_0 Alarm_0 Alarm_1 Step_0"},
    {"obj_Bomb_PickUp", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Bomb_Wave", "Create_0 Step_0"},
    {"obj_boss1_Back", "Create_0 Step_0 Draw_0"},
    {"obj_boss1_ball", "Create_0 Other_5"},
    {"obj_boss1_Claws", "Create_0 Step_0 Draw_0"},
    {"obj_boss1_energy", "Create_0 Step_0 Draw_0"},
    {"obj_boss1_Front", "Create_0 Step_0 Draw_0"},
    {"obj_boss1_Head", "Create_0 Step_0 Draw_0"},
    {"obj_boss1_Head_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_boss1_warning", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Button_Back", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Back2", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Continue", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Cust_Survival", "Create_0 Step_0 Draw_0"},
    {"obj_Button_NewGame", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Options", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Play", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Puzzles", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Button_Quit", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Stats", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Story", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Button_Survival", "Create_0 Step_0 Draw_0"},
    {"obj_Button_Tutorial", "Create_0 Step_0 Draw_0"},
    {"obj_button_warning", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Career", "Create_0 Step_0 Draw_0"},
    {"obj_cluster_enemy2", "Create_0 Step_0"},
    {"obj_Coil", "Create_0 Step_0 Draw_0"},
    {"obj_Coin", "Create_0 Destroy_0 Step_0"},
    {"obj_Daz", "Create_0 Alarm_0 Alarm_1 Step_0 Draw_0"},
    {"obj_Daz_Hitbox", "Create_0 Step_0 Draw_0"},
    {"obj_down_select", "Create_0 Step_0 Draw_0"},
    {"obj_DuskwrightGames", "Create_0 Step_0"},
    {"obj_Enemy1", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Enemy1_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_enemy2", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Enemy2_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_enemy3", "Create_0 Destroy_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Enemy3_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_enemy4", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Enemy4_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_enemy5", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Enemy5_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_enemy6", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Enemy6_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_enemy7", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Enemy7_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_enemy8", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Enemy8_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_EnemyPyrel", "Step_0"},
    {"obj_entername", "Create_0 Step_0 Draw_0"},
    {"obj_explosion", "Create_0 Destroy_0 Step_0"},
    {"obj_Fade", "Create_0 Step_0 Draw_0"},
    {"obj_FailedText", "Create_0 Step_0 Draw_0"},
    {"obj_Go_Puzz", "Create_0 Step_0 Draw_0"},
    {"obj_green_select", "Create_0 Step_0 Draw_0"},
    {"obj_Ground_HorizontalPlatform", "Create_0 Step_0 Draw_0"},
    {"obj_GroundMask", "Step_0"},
    {"obj_GroundMask2", "Step_0"},
    {"obj_Healthbar", "Create_0 Step_0 Draw_0"},
    {"obj_Highlight", "Create_0 Step_0 Draw_0"},
    {"obj_highscore_textbox", "Create_0 Alarm_0 Step_0 Keyboard_1 Mouse_4 Draw_0"},
    {"obj_HighScoreEnter", "Create_0 Step_0 Keyboard_13 Mouse_4 Draw_0"},
    {"obj_Invul_Shield", "Create_0 Destroy_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Invulnerable", "Create_0 Destroy_0 Alarm_0 Alarm_1 Step_0 Draw_0"},
    {"obj_Invulnerable_PickUp", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_laser_dust", "Create_0 Step_0"},
    {"obj_Laser_Parent", "Create_0"},
    {"obj_laser_select", "Create_0 Step_0 Draw_0"},
    {"obj_Laserbar", "Create_0 Step_0 Draw_0"},
    {"obj_Laserbar_Highlight", "Create_0 Draw_0"},
    {"obj_LaserSight", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_LeaderAllTime", "Create_0 Step_0 Draw_0"},
    {"obj_left_select", "Create_0 Step_0 Draw_0"},
    {"obj_lightning", "Create_0 Step_0 Draw_0"},
    {"obj_MainMenuBackground", "Create_0 Step_0"},
    {"obj_mouse", "Create_0 Destroy_0 Step_0"},
    {"obj_optionsimage", "Create_0 Step_0 Draw_0"},
    {"obj_PassedText", "Create_0 Step_0"},
    {"obj_Pause_Options", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Pause_Quit", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Pause_Resume", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Player1", "Create_0 Step_0 Keyboard_27 Draw_0"},
    {"obj_pod_enemy2", "Create_0 Step_0"},
    {"obj_PopUpMessage", "Create_0 Step_0 Draw_0"},
    {"obj_PopUpSelect", "Create_0 Destroy_0 Draw_0"},
    {"obj_PopUpSelect_Reset", "Create_0 Destroy_0 Draw_0"},
    {"obj_powerup_select", "Create_0 Step_0 Draw_0"},
    {"obj_PowerUpTimer", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_PowerUpUI", "Create_0 Step_0 Draw_0"},
    {"obj_Pre_Puzzle", "Create_0 Step_0 Draw_0"},
    {"obj_pre_survival", "Create_0 Step_0 Draw_0"},
    {"obj_puzzle10select", "Create_0 Mouse_0"},
    {"obj_Puzzle11EasterEgg", "Create_0 Alarm_0 Alarm_1 Step_0 Draw_0"},
    {"obj_puzzle11select", "Create_0 Mouse_0"},
    {"obj_puzzle12select", "Create_0 Mouse_0"},
    {"obj_puzzle13select", "Create_0 Mouse_0"},
    {"obj_puzzle14select", "Create_0 Mouse_0"},
    {"obj_puzzle15select", "Create_0 Mouse_0"},
    {"obj_puzzle16select", "Create_0 Mouse_0"},
    {"obj_puzzle17select", "Create_0 Mouse_0"},
    {"obj_puzzle18select", "Create_0 Mouse_0"},
    {"obj_puzzle19select", "Create_0 Mouse_0"},
    {"obj_puzzle1select", "Create_0 Mouse_4"},
    {"obj_puzzle20select", "Create_0 Mouse_0"},
    {"obj_puzzle2select", "Create_0 Step_0 Mouse_0"},
    {"obj_puzzle3select", "Create_0 Mouse_0"},
    {"obj_puzzle4select", "Create_0 Mouse_0"},
    {"obj_puzzle5select", "Create_0 Mouse_0"},
    {"obj_puzzle6select", "Create_0 Mouse_0"},
    {"obj_puzzle7select", "Create_0 Mouse_0"},
    {"obj_puzzle8select", "Create_0 Mouse_0"},
    {"obj_puzzle9select", "Create_0 Mouse_0"},
    {"obj_Puzzle_back", "Create_0 Step_0 Draw_0"},
    {"obj_Puzzle_Effect1", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_PuzzleDoor", "Create_0 Step_0 Draw_0"},
    {"obj_puzzleui", "Draw_0"},
    {"obj_Pyrel", "Create_0 Step_0"},
    {"obj_Pyrel_Blue", "Create_0 Alarm_1 Step_0 Draw_0"},
    {"obj_Pyrel_Gray", "Create_0 Step_0 Draw_0"},
    {"obj_Pyrel_Green", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Pyrel_Intro", "Create_0 Step_0 Draw_0"},
    {"obj_Pyrel_Mini", "Create_0 Step_0 Draw_0"},
    {"obj_Pyrel_Orange", "Create_0 Step_0 Draw_0"},
    {"obj_Pyrel_Purple", "Create_0 Step_0 Draw_0"},
    {"obj_Pyrel_Red", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Pyrel_White", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Pyrel_Yellow", "Create_0 Alarm_0 Alarm_1 Step_0 Draw_0"},
    {"obj_PyrelBlocker", "Step_0"},
    {"obj_RapidFire", "Create_0 Destroy_0 Alarm_0 Alarm_1 Alarm_2 Alarm_3 Step_0 Draw_0"},
    {"obj_RapidFire_PickUp", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_red_select", "Create_0 Step_0 Draw_0"},
    {"obj_reset_select", "Create_0 Step_0 Draw_0"},
    {"obj_right_select", "Create_0 Step_0 Draw_0"},
    {"obj_SC_GGW", "Create_0 Destroy_0 Step_0"},
    {"obj_SC_RRG", "Create_0 Destroy_0 Step_0"},
    {"obj_SC_RRW", "Create_0 Destroy_0 Step_0"},
    {"obj_SC_RRY", "Create_0 Destroy_0 Step_0"},
    {"obj_SC_RYG", "Create_0 Destroy_0 Step_0"},
    {"obj_SC_YGW", "Create_0 Destroy_0 Step_0"},
    {"obj_SC_YYG", "Create_0 Destroy_0 Step_0"},
    {"obj_SC_YYW", "Create_0 Destroy_0 Step_0"},
    {"obj_Scoreboard", "Create_0 Step_0 Draw_0"},
    {"obj_SectionCompleteMsg", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_SectionStartMsg", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_Select_No", "Create_0 Step_0 Draw_0"},
    {"obj_Select_Reset_No", "Create_0 Step_0 Draw_0"},
    {"obj_Select_Reset_Yes", "Create_0 Step_0 Draw_0"},
    {"obj_Select_Yes", "Create_0 Step_0 Draw_0"},
    {"obj_skip_pre_puzzles", "Create_0 Step_0 Draw_0"},
    {"obj_skip_pre_survival", "Create_0 Step_0 Draw_0"},
    {"obj_Slider_Music", "Create_0 Step_0 Draw_0"},
    {"obj_Slider_SFX", "Create_0 Step_0 Draw_0"},
    {"obj_SpawnController", "Create_0 Step_0"},
    {"obj_SpeedUp", "Create_0 Destroy_0 Alarm_0 Step_0 Draw_0"},
    {"obj_SpeedUp_PickUp", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_stats", "Create_0 Step_0 Draw_0"},
    {"obj_stats_loader", "Create_0"},
    {"obj_Stats_Menu", "Create_0 Step_0 Draw_0"},
    {"obj_StoryFrame", "Create_0 Draw_0"},
    {"obj_StoryMsg", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_SurvivalBackground", "Create_0 Step_0"},
    {"obj_SurvivalEndStats", "Create_0 Step_0 Draw_0"},
    {"obj_survivalimage", "Create_0 Step_0 Draw_0"},
    {"obj_SurvivalRetry", "Create_0 Step_0 Mouse_4 Draw_0 KeyPress_13"},
    {"obj_Switch", "Create_0 Step_0 Draw_0"},
    {"obj_Target", "Create_0 Destroy_0 Step_0"},
    {"obj_Target_Moving_Circular", "Create_0 Step_0"},
    {"obj_Target_Moving_Vertical", "Create_0 Step_0"},
    {"obj_title", "Create_0 Step_0 Draw_0"},
    {"obj_TripleShot", "Create_0 Destroy_0 Alarm_0 Alarm_1 Alarm_2 Step_0 Draw_0"},
    {"obj_TripleShot_PickUp", "Create_0 Destroy_0 Step_0 Draw_0"},
    {"obj_Turret", "Create_0 Destroy_0 Alarm_0 Step_0"},
    {"obj_Turret_Damage", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_TutorialCompleteMsg", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_TutorialCongratsMsg", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_TutorialFailMsg", "Create_0 Alarm_0 Step_0 Draw_0"},
    {"obj_TutorialTextBox", "Create_0 Draw_0"},
    {"obj_up_select", "Create_0 Step_0 Draw_0"},
    {"obj_white_select", "Create_0 Step_0 Draw_0"},
    {"obj_window_toggle", "Create_0 Step_0 Draw_0"},
    {"obj_WIP", "Draw_0"},
    {"obj_yellow_select", "Create_0 Step_0 Draw_0"},
    {"objFlox", "Create_0 Step_2 Other_62"},
    {"par_Enemy", "Create_0 Destroy_0 Step_0"},
    {"par_GamePad", "Create_0"},
    {"par_Powerup", "Create_0 Step_0"},
    {"par_puzzleIntro", "Create_0 Step_0 Mouse_4 Draw_0"},
    {"par_stageController", "Create_0"},
    {"par_SuperCombo", "Create_0"},
    {"Test_Music_Controller", "Step_0 KeyPress_49 KeyPress_50 KeyPress_51 KeyPress_52"},
};

// Code-unit name -> number, as the manifest numbers them.
std::map<std::string, int32_t> UnitNumbers()
{
    // Keyed by name, the reverse of the manifest's own number-to-unit order, because the tests
    // start from a name and need the number. If two units had the same name, the one visited later
    // would replace the earlier.
    std::map<std::string, int32_t> numbers;
    // The loop reads a data member straight from the call's result. Binding the range to a member
    // of a temporary keeps the whole temporary alive for the loop; going through an accessor
    // function that returns a reference would not do so before C++23, so store the manifest in a
    // local variable first if this expression grows.
    for (const auto& [n, unit] : assets::ReadManifest(GAME_MANIFEST_PATH).units) numbers[unit.name] = n;
    // The manifest is read anew on each call, so each test calls this once, before its loop, and
    // keeps the map.
    return numbers;
}

// "Alarm_1" -> (2, 1); the type names are those of the unit names.
bool ParseEvent(const std::string& token, int* type, int* sub)
{
    // Built on the first call and kept, as ParseEvent runs once for each token in kObjects. Keys
    // are matched exactly, including case. Collision, KeyRelease and CleanUp have no token in
    // kObjects at present, but are accepted so that such an event can be listed without touching
    // the parser. An event type absent from this table has to be added before a token can use it.
    static const std::map<std::string, int> kTypes = {
        {"Create", EVENT_CREATE},   {"Destroy", EVENT_DESTROY},       {"Alarm", EVENT_ALARM},
        {"Step", EVENT_STEP},       {"Collision", EVENT_COLLISION},   {"Keyboard", EVENT_KEYBOARD},
        {"Mouse", EVENT_MOUSE},     {"Other", EVENT_OTHER},           {"Draw", EVENT_DRAW},
        {"KeyPress", EVENT_KEYPRESS}, {"KeyRelease", EVENT_KEYRELEASE}, {"CleanUp", EVENT_CLEANUP},
    };
    // Splits at the last underscore, which separates the type from the number: in "KeyPress_49" it
    // is at position 8, giving the type "KeyPress" and the sub-event 49.
    const size_t cut = token.rfind('_');
    // Has to come before the lookup. With npos, substr(0, cut) would be the whole token, so a bare
    // "Create" would be found in the table; cut + 1 would then wrap round to 0 and std::stoi would
    // be given "Create" and throw.
    if (cut == std::string::npos) return false;
    // The sub-event number plays no part in this lookup; it is passed on as written, so "Other_62"
    // yields EVENT_OTHER and 62. The part after the underscore must begin with a number, because
    // std::stoi throws on anything else instead of letting the function return false.
    const auto found = kTypes.find(token.substr(0, cut));
    // On both false returns the outputs are left as they were, so a caller must not read them
    // unless the result is true.
    if (found == kTypes.end()) return false;
    *type = found->second;
    *sub = std::stoi(token.substr(cut + 1));
    // The result is returned rather than asserted here because gtest's ASSERT macros work only in
    // functions returning void; the caller wraps the call in ASSERT_TRUE, where its traces name
    // the object and the token.
    return true;
}

using game_test::GameArchive;

// Works in two directions. First the listed names are looked up one by one, which shows that
// nothing is absent; then the filled slots are counted, which shows that nothing is extra. Neither
// half is enough alone: an asset swapped for another leaves the count unchanged, and an added one
// leaves the lookups passing. The ASSERT checks end the whole test at the first failure, so a
// missing sprite also keeps the later kinds and the counts from being checked in that run.
TEST_F(GameArchive, EverySpriteRoomSoundFontAndScriptTheGameNamesIsThere)
{
    for (const char* name : kSprites) {
        // Adds the name to the message of any check that fails before this iteration ends; without
        // it a failure would show just the expression and not which sprite it was about.
        SCOPED_TRACE(name);
        const int32_t index = Sprite_Find(name);
        // A negative index means the name was not found. This must be an ASSERT, as the index is
        // used for the fetch on the next line.
        ASSERT_GE(index, 0);
        // Guards the call through this pointer below; with EXPECT the test would go on and
        // dereference null.
        ASSERT_NE(Sprite_Get(index), nullptr);
        // A name can be registered while its image is absent, so the first frame must have an
        // entry as well. Frames after frame 0 are not checked.
        EXPECT_NE(Sprite_Get(index)->FrameEntry(0), nullptr);
    }
    // Nothing later depends on the index, so EXPECT is enough and a single run reports all the
    // missing rooms. The name is streamed into the message because this short loop sets no trace.
    for (const char* name : kRooms) EXPECT_GE(Room_FindByName(name), 0) << name;
    // Follows the same steps as the sprites: index, then asset, then the data behind it, with an
    // ASSERT wherever the following line relies on the result.
    for (const char* name : kSounds) {
        SCOPED_TRACE(name);
        const int32_t index = Audio_Find(name);
        ASSERT_GE(index, 0);
        ASSERT_NE(Audio_GetAsset(index), nullptr);
        // An asset record may exist without sound data attached; audioEntry being set is what
        // shows that the record has an entry behind it.
        EXPECT_NE(Audio_GetAsset(index)->audioEntry, nullptr);
    }
    // Checks the index alone, in the same manner as the rooms; whether font slots are filled is
    // seen below through Font_Get when they are counted.
    for (const char* name : kFonts) EXPECT_GE(Font_Find(name), 0) << name;
    // A script's index is its code unit.
    const std::map<std::string, int32_t> units = UnitNumbers();
    // Two independent sources have to agree for each script: the number the manifest gives its
    // unit, and the index the loaded archive gives for the bare name. A script that is present but
    // tied to another unit's number therefore fails too, which a plain check for presence would
    // let through.
    for (const char* name : kScripts) {
        SCOPED_TRACE(name);
        const auto unit = units.find(std::string("ksl_Script_") + name);
        // The next line reads unit->second, which is undefined for the end iterator, so the test
        // has to stop here when the manifest has no such unit.
        ASSERT_NE(unit, units.end());
        EXPECT_EQ(Script_FindByName(name), unit->second);
    }

    // Nothing beyond what the game names: the filled slots are exactly these.
    int32_t sprites = 0, sounds = 0, fonts = 0, scripts = 0;
    // The count function gives the number of slots, and a slot may be empty, so the filled ones
    // are added up: each comparison adds 1 or 0. With five slots of which two are null, the sum is
    // 3.
    for (int32_t i = 0; i < Sprite_GetCount(); ++i) sprites += Sprite_Get(i) != nullptr;
    for (int32_t i = 0; i < Audio_GetSoundCount(); ++i) sounds += Audio_GetAsset(i) != nullptr;
    for (int32_t i = 0; i < Font_Count(); ++i) fonts += Font_Get(i) != nullptr;
    // The sum is a count only as long as Script_IsValid yields 0 or 1; the same holds for
    // Object_Exists in the next test.
    for (int32_t i = 0; i < Script_Count(); ++i) scripts += Script_IsValid(i);
    // Given that the names above are distinct and were all found, equal totals leave no room for
    // an unlisted asset. The cast turns the unsigned result of std::size into the signed type of
    // the counter, avoiding a comparison of mixed signs.
    EXPECT_EQ(sprites, static_cast<int32_t>(std::size(kSprites)));
    // Rooms are compared by the reported total, with no walk over slots as for the other kinds.
    EXPECT_EQ(Room_Count(), static_cast<int32_t>(std::size(kRooms)));
    EXPECT_EQ(sounds, static_cast<int32_t>(std::size(kSounds)));
    EXPECT_EQ(fonts, static_cast<int32_t>(std::size(kFonts)));
    EXPECT_EQ(scripts, static_cast<int32_t>(std::size(kScripts)));
}

// For each object this checks three things: that it exists, that each listed event is attached to
// the code unit named after it, and that it has no further events. The manifest supplies the
// expected unit numbers and the loaded object supplies the actual ones. An ASSERT failing on one
// object ends the test, so objects after it in the table go unchecked in that run.
TEST_F(GameArchive, EveryObjectTheGameNamesHasItsEventsOnTheirUnits)
{
    const std::map<std::string, int32_t> units = UnitNumbers();
    int32_t objects = 0;
    // Indices may have gaps, so existing objects are counted instead of trusting g_ObjectCount as
    // the total.
    for (int32_t i = 0; i < g_ObjectCount; ++i) objects += Object_Exists(i);
    // An EXPECT, so that a wrong total does not hide which object is the cause: the loop below
    // still runs and names a missing one.
    EXPECT_EQ(objects, static_cast<int32_t>(std::size(kObjects)));
    for (const ObjectEvents& e : kObjects) {
        SCOPED_TRACE(e.object);
        const int32_t index = Object_FindByName(e.object);
        ASSERT_GE(index, 0);
        CObject* o = Object_FindByIndex(index);
        // The object is dereferenced for its events below, so a null here has to end the test.
        ASSERT_NE(o, nullptr);
        // Extraction with >> skips whitespace and stops at the end of the string. A string that
        // holds no token skips the loop, and the object must then have no events at all.
        std::istringstream tokens(e.events);
        std::string token;
        int32_t listed = 0;
        while (tokens >> token) {
            // Nested inside the object's trace, so a failure in this loop reports both the object
            // and the event token.
            SCOPED_TRACE(token);
            // Counts tokens, for the comparison with the events actually present after the loop.
            // For obj_Bomb it reaches 5: Create_0, Destroy_0, Alarm_0, Alarm_1 and Step_0.
            ++listed;
            int type = 0, sub = 0;
            ASSERT_TRUE(ParseEvent(token, &type, &sub));
            // The token goes into the name unchanged, so obj_Bomb with Alarm_1 gives
            // "ksl_Object_obj_Bomb_Alarm_1". The first operand of the second + must be a
            // std::string, as two character pointers cannot be added.
            const auto unit = units.find("ksl_Object_" + std::string(e.object) + "_" + token);
            ASSERT_NE(unit, units.end());
            // Looks the event up by its numeric type and sub-event, the form the loaded object
            // uses, while the unit above was found by text; the two meet in the comparison of
            // codeIndex.
            const CEvent* ev = o->GetEvent(type, sub);
            ASSERT_NE(ev, nullptr);
            // Catches events attached to the wrong code. If Alarm_0 and Alarm_1 of obj_Bomb were
            // exchanged, both would exist and the count would still be 5, and this comparison
            // alone would fail.
            EXPECT_EQ(ev->codeIndex, unit->second);
        }
        // No event the game's data does not give.
        int32_t present = 0;
        // Walks the object's rows directly instead of calling GetEvent, so it also sees events
        // that the table does not list, whatever their type. Entries within a row may be null and
        // are not counted, and a row whose count is 0 is never indexed.
        for (const CEventRow& row : o->events)
            for (int32_t s = 0; s < row.count; ++s) present += row.events[s] != nullptr;
        // The listed events were all found above, so with no token repeated a higher number here
        // means the object has an event missing from kObjects. Being an EXPECT, it lets the loop
        // go on to the next object.
        EXPECT_EQ(present, listed);
    }
}

}  // namespace

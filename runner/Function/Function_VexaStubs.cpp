/*
 * Hands tables of built-in names to Builtin_Register, so that a script which calls a service
 * absent here still reaches a function. A table row ties a name to a handler, an argument count
 * and a flag, and one handler often serves many names, as the handlers keep no state between
 * calls. A handler answers through result, and some first check the arguments and report a bad
 * call on the console or as a runtime error. The names in kOtherPlatformNames have no rows:
 * registration binds them to F_MinusOne in a loop, and the same array backs the lookup by index.
 * The tables are constant, so the shutdown and update functions have nothing to undo or advance.
 */
#include "Function/Function_VexaStubs.h"

#include <string>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"

namespace {

// The text carries its own line end and is printed through a "%s" format, so a percent sign added
// to it would still come out as text.
constexpr const char* kPhoneNotSupported = "Windows Phone functionality not supported on this platform\n";

KSL_BUILTIN(F_True) { Result_Bool(result, true); }
KSL_BUILTIN(F_Zero) { Result_Real(result, 0); }
KSL_BUILTIN(F_MinusOne) { Result_Real(result, -1); }
KSL_BUILTIN(F_EmptyText) { RValue_SetString(result, ""); }
// Leaves result untouched, so the call yields whatever its caller had put there beforehand.
KSL_BUILTIN(F_Nothing) {}
KSL_BUILTIN(F_Idle) { RValue_SetString(result, "IDLE"); }

// A slot of the advertising built-ins: 0 to 4.
template <int Index>
bool SlotValid(int argc, RValue* args)
{
    // The slot is argument number Index, counted from 0, so Index + 1 arguments are needed to
    // reach it: ads_move has its slot at index 2 and needs 3.
    BuiltinArgs a(argc, args, BuiltinArgs::Need::Of<Index + 1>());
    const int32_t slot = a.I32(Index);
    if (slot >= 0 && slot <= 4) return true;
    // The error is raised here, so callers do not report it again; the false return lets them
    // leave their result alone.
    Error_ReportRuntime("Illegal advertising slot number", false);
    return false;
}

// The check is the whole effect: slot 5 raises the error, slots 0 to 4 pass without a trace, and
// result is not written either way.
KSL_BUILTIN(F_AdsDisable) { (void)SlotValid<0>(argc, args); }
// The slot is the third argument here; SlotValid reads no other.
KSL_BUILTIN(F_AdsMove) { (void)SlotValid<2>(argc, args); }

// Serves both the width and the height name, since both answer 0. A slot out of range leaves
// result unwritten.
KSL_BUILTIN(F_AdsGetDisplaySize)
{
    if (SlotValid<0>(argc, args)) Result_Real(result, 0);
}

// Checks the shape of the parameters and then drops them; a well-formed call does nothing more.
KSL_BUILTIN(F_AnalyticsEventExt)
{
    // Pairs start at argument 1, and argument 0 is not examined. Five arguments make (5 - 1) / 2 =
    // 2 pairs; four make 1, and the unpaired last argument is ignored.
    const int pairs = argc > 0 ? (argc - 1) / 2 : 0;
    for (int i = 0; i < pairs; ++i) {
        const RValue& key = args[1 + 2 * i];
        const RValue& value = args[2 + 2 * i];
        // Kinds are compared exactly, with no conversion: a value of a numeric kind other than
        // VALUE_REAL is turned down too. The first bad pair ends the call, so at most one message
        // appears.
        if (key.kind != VALUE_STRING || value.kind != VALUE_REAL) {
            Error_Show("malformed analytics parameter must be string, number pair", false);
            return;
        }
    }
}

// Prints the line and leaves result unwritten, whereas F_PhoneWideContent and the tile handlers
// below also answer 0.
KSL_BUILTIN(F_PhoneNotSupported) { Console_Release()->Output("%s", kPhoneNotSupported); }

KSL_BUILTIN(F_PhoneWideContent)
{
    Result_Real(result, 0);
    Console_Release()->Output("%s", kPhoneNotSupported);
}

// The tile built-ins of one text argument: which argument their message names.
struct TileRow {
    const char* name;
    const char* argument;  // "title", "content" or "filename"
};

// The position in this table is the template argument of F_PhoneTile in kStubRows: position 4 is
// winphone_tile_front_image and is registered there as F_PhoneTile<4>. A row put in the middle
// shifts those after it, and the compiler does not compare the names in the two tables, so change
// both together.
constexpr TileRow kTileRows[] = {
    {"winphone_tile_title", "title"},
    {"winphone_tile_back_title", "title"},
    {"winphone_tile_back_content", "content"},
    {"winphone_tile_back_content_wide", "content"},
    {"winphone_tile_front_image", "filename"},
    {"winphone_tile_front_image_small", "filename"},
    {"winphone_tile_front_image_wide", "filename"},
    {"winphone_tile_back_image", "filename"},
    {"winphone_tile_back_image_wide", "filename"},
    {"winphone_tile_icon_image", "filename"},
    {"winphone_tile_small_icon_image", "filename"},
    {"winphone_tile_small_background_image", "filename"},
};

// Common body of the one-text tile names. A call with exactly one string gets the "not supported"
// line; another count or kind gets a usage line built from the row.
void PhoneTile(RValue* result, int argc, RValue* args, const TileRow& row)
{
    // Set ahead of the check, so that both ways out answer 0.
    Result_Real(result, 0);
    if (argc == 1 && args[0].kind == VALUE_STRING) {
        Console_Release()->Output("%s", kPhoneNotSupported);
        return;
    }
    // sizeof counts the closing zero of the literal, hence the - 1: 14 characters are cut, and
    // "winphone_tile_back_title" leaves "back_title". The format below puts the prefix back. A row
    // name shorter than the prefix would make substr throw, so names in kTileRows must keep it.
    const std::string rest = std::string(row.name).substr(sizeof "winphone_tile_" - 1);
    Console_Release()->Output("incorrect arguments to winphone_tile_%s( %s )\n", rest.c_str(), row.argument);
}

template <int N>
KSL_BUILTIN(F_PhoneTile)
{
    // A handler is not told under which name it was called, so the row number is compiled in and
    // each name gets a function of its own. N must stay below the 12 rows of kTileRows.
    PhoneTile(result, argc, args, kTileRows[N]);
}

KSL_BUILTIN(F_PhoneCycleImages)
{
    Result_Real(result, 0);
    // The name is registered with kBuiltinAnyArgs, so the count is checked here. It is tested
    // before args[0] is read, which keeps a call without arguments from touching the array. Of the
    // file names, only the first has its kind checked.
    if (argc >= 1 && argc <= 9 && args[0].kind == VALUE_STRING) {
        Console_Release()->Output("%s", kPhoneNotSupported);
        return;
    }
    Console_Release()->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    // PhoneTile stops at the console line; this name also raises a runtime error after it.
    Error_ReportRuntime("Illegal argument count", false);
}

// One handler for the whole of kWin8Rows. It reads no argument, so the rows differ only in name
// and argument count.
KSL_BUILTIN(F_Win8)
{
    Result_Real(result, 0);
    Console_Release()->Output("Windows8 functionality not supported\n");
}

// The one push name that prints. The other three rows of kPushRows answer -1 silently through
// F_MinusOne.
KSL_BUILTIN(F_PushLocal)
{
    Result_Real(result, 0);
    Console_Release()->Output("Push notification functionality not supported on this platform\n");
}

// Columns are name, handler, argument count and flag, as RegisterRows passes them on. Where a
// handler reads its arguments, the count must cover them: ads_move is registered with 3 because
// SlotValid<2> reads the third. Rows with kBuiltinAnyArgs leave the count to the handler, as
// F_AnalyticsEventExt and F_PhoneCycleImages do.
const BuiltinRow kStubRows[] = {
    {"code_is_compiled", F_True, 0, 0},
    {"extension_stubfunc_real", F_Zero, 0, 0},
    {"extension_stubfunc_string", F_EmptyText, 0, 0},
    {"clickable_add", F_Nothing, 6, 0},
    {"clickable_add_ext", F_Nothing, 8, 0},
    {"clickable_change", F_Nothing, 4, 0},
    {"clickable_change_ext", F_Nothing, 5, 0},
    {"clickable_delete", F_Nothing, 1, 0},
    {"clickable_exists", F_Nothing, 1, 0},
    {"clickable_set_style", F_Nothing, 2, 0},
    {"ads_setup", F_Nothing, 2, 0},
    {"ads_event", F_Nothing, 1, 0},
    {"ads_event_preload", F_Nothing, 1, 0},
    {"ads_engagement_launch", F_Nothing, 1, 0},
    {"ads_set_reward_callback", F_Nothing, 1, 0},
    {"ads_engagement_active", F_Zero, 1, 0},
    {"ads_engagement_available", F_Zero, 1, 0},
    {"ads_interstitial_available", F_Zero, 0, 0},
    {"ads_interstitial_display", F_Zero, 0, 0},
    {"ads_enable", F_Nothing, 3, 0},
    {"Vexa_EnableAds", F_Nothing, 5, 0},
    {"ads_disable", F_AdsDisable, 1, 0},
    {"Vexa_DisableAds", F_Nothing, 0, 0},
    {"ads_move", F_AdsMove, 3, 0},
    {"ads_get_display_width", F_AdsGetDisplaySize, 1, 0},
    {"ads_get_display_height", F_AdsGetDisplaySize, 1, 0},
    {"facebook_init", F_Zero, 0, 0},
    {"facebook_login", F_Zero, 2, 0},
    {"facebook_logout", F_Zero, 0, 0},
    {"facebook_dialog", F_Zero, 3, 0},
    {"facebook_graph_request", F_Zero, 4, 0},
    {"facebook_post_message", F_Zero, 7, 0},
    {"facebook_send_invite", F_Zero, 5, 0},
    {"facebook_launch_offerwall", F_Zero, 1, 0},
    {"facebook_check_permission", F_Zero, 1, 0},
    {"facebook_request_publish_permissions", F_Zero, 1, 0},
    {"facebook_request_read_permissions", F_Zero, 1, 0},
    {"facebook_status", F_Idle, 0, 0},
    {"facebook_accesstoken", F_EmptyText, 0, 0},
    {"facebook_user_id", F_EmptyText, 0, 0},
    {"immersion_play_effect", F_Nothing, 1, 0},
    {"immersion_stop", F_Nothing, 0, 0},
    {"shop_leave_rating", F_Nothing, 4, 0},
    {"Vexa_LeaveRating", F_Nothing, 4, 0},
    {"analytics_event", F_Nothing, 1, 0},
    {"analytics_event_ext", F_AnalyticsEventExt, kBuiltinAnyArgs, 0},
    {"gravemakerIsLoaded", F_EmptyText, 0, 0},
    {"gravemakerIsLoggedIn", F_EmptyText, 0, 0},
    {"gravemakerLoad", F_EmptyText, 1, 0},
    {"gravemakerLogin", F_EmptyText, 2, 0},
    {"gravemakerSave", F_EmptyText, 2, 0},
    {"winphone_tile_count", F_PhoneNotSupported, 1, 0},
    {"winphone_tile_background_color", F_PhoneNotSupported, 1, 0},
    {"winphone_tile_background_colour", F_PhoneNotSupported, 1, 0},
    {"winphone_tile_wide_content", F_PhoneWideContent, 2, 0},
    {"winphone_tile_title", F_PhoneTile<0>, 1, 0},
    {"winphone_tile_back_title", F_PhoneTile<1>, 1, 0},
    {"winphone_tile_back_content", F_PhoneTile<2>, 1, 0},
    {"winphone_tile_back_content_wide", F_PhoneTile<3>, 1, 0},
    {"winphone_tile_front_image", F_PhoneTile<4>, 1, 0},
    {"winphone_tile_front_image_small", F_PhoneTile<5>, 1, 0},
    {"winphone_tile_front_image_wide", F_PhoneTile<6>, 1, 0},
    {"winphone_tile_back_image", F_PhoneTile<7>, 1, 0},
    {"winphone_tile_back_image_wide", F_PhoneTile<8>, 1, 0},
    {"winphone_tile_icon_image", F_PhoneTile<9>, 1, 0},
    {"winphone_tile_small_icon_image", F_PhoneTile<10>, 1, 0},
    {"winphone_tile_small_background_image", F_PhoneTile<11>, 1, 0},
    {"winphone_tile_cycle_images", F_PhoneCycleImages, kBuiltinAnyArgs, 0},
};

// The console and store built-ins of other platforms, in registration order.
constexpr const char* kOtherPlatformNames[] = {
    "ps4_share_screenshot_enable",
    "ps4_share_video_enable",
    "xboxone_get_user_count",
    "xboxone_get_user",
    "xboxone_get_activating_user",
    "xboxone_user_is_active",
    "xboxone_user_is_guest",
    "xboxone_user_is_signed_in",
    "xboxone_user_is_remote",
    "xboxone_gamedisplayname_for_user",
    "xboxone_appdisplayname_for_user",
    "xboxone_user_id_for_user",
    "xboxone_agegroup_for_user",
    "xboxone_gamerscore_for_user",
    "xboxone_reputation_for_user",
    "xboxone_user_for_pad",
    "xboxone_pad_count_for_user",
    "xboxone_pad_for_user",
    "xboxone_sponsor_for_user",
    "xboxone_show_account_picker",
    "xboxone_sprite_add_from_gamerpicture",
    "xboxone_show_profile_card_for_user",
    "xboxone_generate_player_session_id",
    "xboxone_set_savedata_user",
    "xboxone_get_savedata_user",
    "xboxone_get_file_error",
    "xboxone_was_terminated",
    "xboxone_is_suspending",
    "xboxone_is_constrained",
    "xboxone_suspend",
    "xboxone_show_help",
    "xboxone_check_privilege",
    "xboxone_fire_event",
    "xboxone_get_stats_for_user",
    "xboxone_stats_setup",
    "xboxone_set_rich_presence",
    "xboxone_matchmaking_create",
    "xboxone_matchmaking_find",
    "xboxone_matchmaking_start",
    "xboxone_matchmaking_stop",
    "xboxone_matchmaking_session_get_users",
    "xboxone_matchmaking_session_leave",
    "xboxone_matchmaking_send_invites",
    "xboxone_matchmaking_set_joinable_session",
    "xboxone_matchmaking_join_invite",
    "xboxone_chat_add_user_to_channel",
    "xboxone_chat_remove_user_from_channel",
    "xboxone_chat_set_muted",
    "xboxone_set_service_configuration_id",
    "xboxone_read_player_leaderboard",
    "xboxlive_get_user_count",
    "xboxlive_get_user",
    "xboxlive_get_activating_user",
    "xboxlive_user_is_active",
    "xboxlive_user_is_guest",
    "xboxlive_user_is_signed_in",
    "xboxlive_user_is_remote",
    "xboxlive_gamedisplayname_for_user",
    "xboxlive_appdisplayname_for_user",
    "xboxlive_user_id_for_user",
    "xboxlive_agegroup_for_user",
    "xboxlive_gamerscore_for_user",
    "xboxlive_reputation_for_user",
    "xboxlive_user_for_pad",
    "xboxlive_pad_count_for_user",
    "xboxlive_pad_for_user",
    "xboxlive_sponsor_for_user",
    "xboxlive_show_account_picker",
    "xboxlive_sprite_add_from_gamerpicture",
    "xboxlive_show_profile_card_for_user",
    "xboxlive_generate_player_session_id",
    "xboxlive_read_player_leaderboard",
    "xboxlive_set_savedata_user",
    "xboxlive_get_savedata_user",
    "xboxlive_get_file_error",
    "xboxlive_fire_event",
    "xboxlive_get_stats_for_user",
    "xboxlive_stats_setup",
    "xboxlive_set_rich_presence",
    "xboxlive_matchmaking_create",
    "xboxlive_matchmaking_find",
    "xboxlive_matchmaking_start",
    "xboxlive_matchmaking_stop",
    "xboxlive_matchmaking_session_get_users",
    "xboxlive_matchmaking_session_leave",
    "xboxlive_matchmaking_send_invites",
    "xboxlive_matchmaking_set_joinable_session",
    "xboxlive_matchmaking_join_invite",
    "xboxlive_chat_add_user_to_channel",
    "xboxlive_chat_remove_user_from_channel",
    "xboxlive_chat_set_muted",
    "xboxlive_set_service_configuration_id",
    "uwp_was_terminated",
    "uwp_is_suspending",
    "uwp_is_constrained",
    "uwp_suspend",
    "uwp_show_help",
    "uwp_check_privilege",
    "psn_get_leaderboard_score_range",
    "psn_default_user_name",
    "psn_name_for_pad",
    "psn_unlock_trophy",
    "psn_init_np_libs",
    "psn_exit_np_libs",
    "psn_get_leaderboard_score",
    "psn_post_leaderboard_score",
    "psn_post_leaderboard_score_comment",
    "psn_check_np_availability",
    "psn_tick_error_dialog",
    "psn_get_friends_scores",
    "psn_name_for_user",
    "psn_default_user",
    "psn_user_for_pad",
    "psn_set_content_restriction",
    "psn_load_modules",
    "psn_get_avatar_url",
    "psn_get_tus_data",
    "psn_set_tus_data",
    "psn_get_tus_variable",
    "psn_set_tus_variable",
    "psn_delete_tus_data",
    "psn_content_restriction_add",
    "psn_net_check",
    "psn_setup_trophies",
    "psn_tick",
    "psn_init_trophy",
    "psn_np_status",
    "psn_show_error_dialog",
    "psn_check_free_space",
    "matchmaking_reset_create_params",
    "matchmaking_add_create_param",
    "matchmaking_session_create",
    "matchmaking_session_get_users",
    "matchmaking_session_get_owner",
    "matchmaking_session_set_closed",
    "matchmaking_session_set_open",
    "matchmaking_reset_find_params",
    "matchmaking_add_find_param",
    "matchmaking_session_find",
    "matchmaking_session_join",
    "matchmaking_session_leave",
    "matchmaking_session_update",
    "matchmaking_start",
    "matchmaking_stop",
    "matchmaking_send_invites",
    "matchmaking_tick_invites",
    "matchmaking_join_invite",
    "video_open",
    "video_close",
    "video_draw",
    "video_set_volume",
};

// Registered by InitWin8Functions and not along with kStubRows, so these names exist for scripts
// only after that call.
constexpr BuiltinRow kWin8Rows[] = {
    {"win8_livetile_tile_notification", F_Win8, 4, 0},
    {"win8_livetile_tile_clear", F_Win8, 0, 0},
    {"win8_livetile_badge_notification", F_Win8, 1, 0},
    {"win8_livetile_badge_clear", F_Win8, 0, 0},
    {"win8_livetile_queue_enable", F_Win8, 1, 0},
    {"win8_appbar_enable", F_Win8, 1, 0},
    {"win8_appbar_add_element", F_Win8, 6, 0},
    {"win8_appbar_remove_element", F_Win8, 1, 0},
    {"win8_share_image", F_Win8, 3, 0},
    {"win8_share_screenshot", F_Win8, 2, 0},
    {"win8_share_file", F_Win8, 3, 0},
    {"win8_share_url", F_Win8, 3, 0},
    {"win8_share_text", F_Win8, 3, 0},
    {"win8_settingscharm_add_entry", F_Win8, 2, 0},
    {"win8_settingscharm_add_html_entry", F_Win8, 3, 0},
    {"win8_settingscharm_add_xaml_entry", F_Win8, 4, 0},
    {"win8_settingscharm_set_xaml_property", F_Win8, 4, 0},
    {"win8_settingscharm_get_xaml_property", F_Win8, 3, 0},
    {"win8_settingscharm_remove_entry", F_Win8, 1, 0},
    {"win8_search_enable", F_Win8, 1, 0},
    {"win8_search_disable", F_Win8, 0, 0},
    {"win8_search_add_suggestions", F_Win8, 1, 0},
    {"win8_device_touchscreen_available", F_Win8, 0, 0},
    {"win8_secondarytile_pin", F_Win8, 8, 0},
    {"win8_secondarytile_delete", F_Win8, 1, 0},
    {"win8_secondarytile_badge_notification", F_Win8, 2, 0},
    {"win8_livetile_notification_begin", F_Win8, 1, 0},
    {"win8_livetile_notification_secondary_begin", F_Win8, 2, 0},
    {"win8_livetile_notification_expiry", F_Win8, 1, 0},
    {"win8_livetile_notification_tag", F_Win8, 1, 0},
    {"win8_livetile_notification_text_add", F_Win8, 1, 0},
    {"win8_livetile_notification_image_add", F_Win8, 1, 0},
    {"win8_livetile_notification_end", F_Win8, 0, 0},
};

// Registered by InitPushFunctions. These handlers read no argument, so the counts serve the
// registration alone.
constexpr BuiltinRow kPushRows[] = {
    {"push_local_notification", F_PushLocal, 4, 0},
    {"push_get_first_local_notification", F_MinusOne, 1, 0},
    {"push_get_next_local_notification", F_MinusOne, 1, 0},
    {"push_cancel_local_notification", F_MinusOne, 1, 0},
};

// Registers the rows in table order. An array loses its length when passed as a pointer, so count
// has to come along, in rows and not in bytes.
void RegisterRows(const BuiltinRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) Builtin_Register(rows[i].name, rows[i].function, rows[i].argc, rows[i].flag);
}

}  // namespace

void Vexa_RegisterStubRows()
{
    // The division yields the number of rows at compile time, so a row added to the table needs no
    // change here.
    RegisterRows(kStubRows, sizeof kStubRows / sizeof kStubRows[0]);
    // Their argument counts are not known on this platform: any number.
    for (const char* name : kOtherPlatformNames) Builtin_Register(name, F_MinusOne, kBuiltinAnyArgs, 0);
}

// Taken from the array itself, so a name added there widens the range of Vexa_OtherPlatformName as
// well; the figure 151 in the header's comments has to be updated by hand.
int32_t Vexa_OtherPlatformNameCount() { return static_cast<int32_t>(sizeof kOtherPlatformNames / sizeof kOtherPlatformNames[0]); }
const char* Vexa_OtherPlatformName(int32_t index)
{
    // Valid indexes are 0 to 150 for the 151 names. A negative index or one past the end gives
    // null, so a caller can also walk upward from 0 until null appears.
    return index >= 0 && index < Vexa_OtherPlatformNameCount() ? kOtherPlatformNames[index] : nullptr;
}

void InitWin8Functions() { RegisterRows(kWin8Rows, sizeof kWin8Rows / sizeof kWin8Rows[0]); }
void Win8_Quit() {}

void InitPushFunctions()
{
    // Goes to the progress console, while the handlers above print to the release console. It
    // carries no line end of its own.
    Console_Progress()->Output("InitPushFunctions...");
    RegisterRows(kPushRows, sizeof kPushRows / sizeof kPushRows[0]);
}

void Push_Update() {}

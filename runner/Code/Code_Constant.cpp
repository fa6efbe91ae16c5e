/*
 * Keeps a table of named values in two parallel arrays, where entry i of g_names belongs to entry
 * i of g_values. Code_ConstantsInit loads the built-in rows and then the platform groups, and
 * Code_Constant_Prepare adds user names that start at 0. Every addition ends in AppendEntry, which
 * does not look for duplicates; both searches run from the newest entry back, so a later entry
 * hides an earlier one of the same name. Constant_Lookup asks the asset hooks before the table,
 * while Constant_Find reads the table alone. The two flags are read during loading, so they must
 * be set before Code_ConstantsInit.
 */
#include "Code/Code_Constant.h"

#include <cstdio>
#include <cstring>

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"

namespace {

// Owns its strings: each one is a separate memory-manager block, released by Constant_FreeAll.
char** g_names = nullptr;
// The block may move whenever an entry is appended, so a pointer into it must not be kept across
// an addition.
RValue* g_values = nullptr;
// Number of complete entries. The searches and accessors trust this alone, not the size of the
// allocated blocks.
int g_count = 0;

bool g_version2 = false;
bool g_externalCalls = true;

int NoAsset(const char*) { return -1; }
// Needs one NoAsset per asset kind. A slot left out would be null, and the lookups call the slots
// without a null check.
ConstantAssetLookupFn g_assetLookups[CONSTANT_ASSET_KIND_COUNT] = {
    NoAsset, NoAsset, NoAsset, NoAsset, NoAsset, NoAsset,
    NoAsset, NoAsset, NoAsset, NoAsset, NoAsset,
};

// Returning null at index 0 ends Code_Constant_Prepare at once with success, which is the result
// when no source is installed.
const char* NoUserConstants(int) { return nullptr; }
ConstantUserNameFn g_userNames = NoUserConstants;

void DefaultMessage(const char* text) { fprintf(stderr, "%s\n", text); }
ConstantMessageFn g_message = DefaultMessage;


// Blanks are bytes whose signed 8-bit value is at most 32, so bytes 128-255
// are trimmed as well.
bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

char* DupTrimmed(const char* text)
{
    // Null input gives null, while an all-blank text gives a copy of length zero. The caller owns
    // the copy. For "  score " start stops at the "s", end steps back to just after the "e", and
    // five bytes are copied.
    if (!text) return nullptr;
    // The forward scan has to test for the terminator separately, because the terminator's value 0
    // also counts as blank and the scan would run past the end.
    const char* start = text;
    while (*start && IsBlank(*start)) ++start;
    // The backward scan is bounded by start, so a text that was entirely blank ends with both
    // pointers on the terminator.
    const char* end = start + strlen(start);
    while (end > start && IsBlank(end[-1])) --end;
    return Mem_CopyBytes(start, static_cast<size_t>(end - start));
}

// Changes only A to Z and leaves other bytes alone, so name matching does not depend on the
// locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // The loop ends when either text runs out, and only two terminators make a match: "pi" against
    // "pi2" compares 0 with "2" and fails.
    return *a == *b;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends one entry that takes ownership of the name copy; frees it when
// the arrays cannot grow. The value is copied before the arrays move, since
// it may be one of the table's own values.
void AppendEntry(char* name, const RValue& value)
{
    // Starts as a well-formed undefined value, because Assign receives it as an existing
    // destination.
    RValue copy = RValue_Undefined();
    RValue::Assign(&copy, &value);

    const size_t newCount = static_cast<size_t>(g_count) + 1;
    auto* names = static_cast<char**>(MEM_REALLOC(g_names, newCount * sizeof(char*)));
    // Stored at once, since the old block may already be gone after a successful reallocation. If
    // growing the values then fails, g_names merely has one spare slot and g_count still describes
    // the table.
    if (names) g_names = names;
    // The old address is kept as an integer because the old pointer must not be used once the
    // block has moved, yet the owner links still refer to it.
    const uintptr_t oldBase = reinterpret_cast<uintptr_t>(g_values);
    auto* values =
        names ? static_cast<RValue*>(MEM_REALLOC(g_values, newCount * sizeof(RValue))) : nullptr;
    // Reached when either array fails to grow, as a failed names step leaves values null too. The
    // entry is dropped and g_count stays as it was.
    if (!values) {
        MEM_FREE(name);
        RValue::Free(&copy);
        return;
    }
    // An array value records the address of the RValue that owns it, so moving the block leaves
    // those links on old addresses. This must run before g_values is overwritten, because the test
    // compares against the old pointer. The first append has no entries to adjust.
    if (values != g_values && g_count > 0)
        RValue_RebaseOwners(oldBase, values, static_cast<size_t>(g_count));
    g_values = values;

    // On this path copy is not freed, because its contents live on in the slot.
    RValue* slot = &g_values[g_count];
    *slot = copy;
    // Assigning into the local copy can make that local the array's owner. It disappears on
    // return, so ownership is moved to the permanent slot.
    if (slot->Kind() == VALUE_ARRAY && slot->pArr && slot->pArr->owner == &copy)
        slot->pArr->owner = slot;
    g_names[g_count] = name;
    // Raised only after both the name and the value are in place, so the count never covers a
    // half-filled entry.
    ++g_count;
}

// Which rows of the built-in list are added.
enum RowCondition : uint8_t {
    kRowAlways,
    kRowVersion2,  // only with the version-2 flag
    kRowExternal,  // only while the external-call built-ins are enabled
};

// Since condition has a default, a row that is added unconditionally needs only its name and
// value.
struct ConstantRow {
    const char* name;
    double value;
    RowCondition condition = kRowAlways;
};

// pi as a single-precision number widened to double: 3.1415927410125732.
constexpr double kSinglePrecisionPi = static_cast<double>(3.14159265358979323846f);

// The built-in rows in their fixed order: 441 in all, of which 14 need the
// version-2 flag and 2 the external-call built-ins, so 425 are always added.
const ConstantRow kBuiltinRows[] = {
    {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"local", -7},
    {"true", 1}, {"false", 0}, {"pi", kSinglePrecisionPi},

    {"pr_pointlist", 1}, {"pr_linelist", 2}, {"pr_linestrip", 3}, {"pr_trianglelist", 4},
    {"pr_trianglestrip", 5}, {"pr_trianglefan", 6},

    {"c_aqua", 16776960}, {"c_black", 0}, {"c_blue", 16711680}, {"c_dkgray", 4210752},
    {"c_fuchsia", 16711935}, {"c_gray", 8421504}, {"c_green", 32768}, {"c_lime", 65280},
    {"c_ltgray", 12632256}, {"c_maroon", 128}, {"c_navy", 8388608}, {"c_olive", 32896},
    {"c_purple", 8388736}, {"c_red", 255}, {"c_silver", 12632256}, {"c_teal", 8421376},
    {"c_white", 16777215}, {"c_yellow", 65535}, {"c_orange", 4235519},

    {"bm_normal", 0}, {"bm_add", 1}, {"bm_max", 2}, {"bm_subtract", 3}, {"bm_zero", 1},
    {"bm_one", 2}, {"bm_src_color", 3}, {"bm_src_colour", 3}, {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4}, {"bm_src_alpha", 5}, {"bm_inv_src_alpha", 6}, {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8}, {"bm_dest_color", 9}, {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11},

    {"se_none", 0}, {"se_chorus", 1}, {"se_echo", 2}, {"se_flanger", 4}, {"se_gargle", 8},
    {"se_reverb", 16}, {"se_compressor", 32}, {"se_equalizer", 64},

    {"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2}, {"fa_top", 0}, {"fa_middle", 1},
    {"fa_bottom", 2}, {"fa_readonly", 1}, {"fa_hidden", 2}, {"fa_sysfile", 4}, {"fa_volumeid", 8},
    {"fa_directory", 16}, {"fa_archive", 32},

    {"mb_any", -1}, {"mb_none", 0}, {"mb_left", 1}, {"mb_right", 2}, {"mb_middle", 3},

    {"vk_nokey", 0}, {"vk_anykey", 1}, {"vk_enter", 13}, {"vk_return", 13}, {"vk_shift", 16},
    {"vk_control", 17}, {"vk_alt", 18}, {"vk_escape", 27}, {"vk_space", 32}, {"vk_backspace", 8},
    {"vk_tab", 9}, {"vk_pause", 19}, {"vk_printscreen", 44}, {"vk_left", 37}, {"vk_right", 39},
    {"vk_up", 38}, {"vk_down", 40}, {"vk_home", 36}, {"vk_end", 35}, {"vk_delete", 46},
    {"vk_insert", 45}, {"vk_pageup", 33}, {"vk_pagedown", 34}, {"vk_f1", 112}, {"vk_f2", 113},
    {"vk_f3", 114}, {"vk_f4", 115}, {"vk_f5", 116}, {"vk_f6", 117}, {"vk_f7", 118}, {"vk_f8", 119},
    {"vk_f9", 120}, {"vk_f10", 121}, {"vk_f11", 122}, {"vk_f12", 123}, {"vk_numpad0", 96},
    {"vk_numpad1", 97}, {"vk_numpad2", 98}, {"vk_numpad3", 99}, {"vk_numpad4", 100},
    {"vk_numpad5", 101}, {"vk_numpad6", 102}, {"vk_numpad7", 103}, {"vk_numpad8", 104},
    {"vk_numpad9", 105}, {"vk_divide", 111}, {"vk_multiply", 106}, {"vk_subtract", 109},
    {"vk_add", 107}, {"vk_decimal", 110}, {"vk_lshift", 160}, {"vk_lcontrol", 162},
    {"vk_lalt", 164}, {"vk_rshift", 161}, {"vk_rcontrol", 163}, {"vk_ralt", 165},

    {"gp_face1", 32769}, {"gp_face2", 32770}, {"gp_face3", 32771}, {"gp_face4", 32772},
    {"gp_shoulderl", 32773}, {"gp_shoulderr", 32774}, {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776}, {"gp_select", 32777}, {"gp_start", 32778}, {"gp_stickl", 32779},
    {"gp_stickr", 32780}, {"gp_padu", 32781}, {"gp_padd", 32782}, {"gp_padl", 32783},
    {"gp_padr", 32784}, {"gp_axislh", 32785}, {"gp_axislv", 32786}, {"gp_axisrh", 32787},
    {"gp_axisrv", 32788},

    {"ev_create", 0}, {"ev_destroy", 1}, {"ev_clean_up", 12}, {"ev_step", 3}, {"ev_alarm", 2},
    {"ev_keyboard", 5}, {"ev_mouse", 6}, {"ev_collision", 4}, {"ev_other", 7}, {"ev_draw", 8},
    {"ev_keypress", 9}, {"ev_keyrelease", 10}, {"ev_cleanup", 12, kRowVersion2},
    {"ev_gesture", 13, kRowVersion2}, {"ev_left_button", 0}, {"ev_right_button", 1},
    {"ev_middle_button", 2}, {"ev_no_button", 3}, {"ev_left_press", 4}, {"ev_right_press", 5},
    {"ev_middle_press", 6}, {"ev_left_release", 7}, {"ev_right_release", 8},
    {"ev_middle_release", 9}, {"ev_mouse_enter", 10}, {"ev_mouse_leave", 11},
    {"ev_global_press", 12}, {"ev_global_release", 13}, {"ev_joystick1_left", 16},
    {"ev_joystick1_right", 17}, {"ev_joystick1_up", 18}, {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21}, {"ev_joystick1_button2", 22}, {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24}, {"ev_joystick1_button5", 25}, {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27}, {"ev_joystick1_button8", 28}, {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32}, {"ev_joystick2_up", 33}, {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36}, {"ev_joystick2_button2", 37}, {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39}, {"ev_joystick2_button5", 40}, {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42}, {"ev_joystick2_button8", 43}, {"ev_global_left_button", 50},
    {"ev_global_right_button", 51}, {"ev_global_middle_button", 52}, {"ev_global_left_press", 53},
    {"ev_global_right_press", 54}, {"ev_global_middle_press", 55}, {"ev_global_left_release", 56},
    {"ev_global_right_release", 57}, {"ev_global_middle_release", 58}, {"ev_mouse_wheel_up", 60},
    {"ev_mouse_wheel_down", 61}, {"ev_outside", 0}, {"ev_boundary", 1}, {"ev_game_start", 2},
    {"ev_game_end", 3}, {"ev_room_start", 4}, {"ev_room_end", 5}, {"ev_no_more_lives", 6},
    {"ev_animation_end", 7}, {"ev_end_of_path", 8}, {"ev_no_more_health", 9}, {"ev_user0", 10},
    {"ev_user1", 11}, {"ev_user2", 12}, {"ev_user3", 13}, {"ev_user4", 14}, {"ev_user5", 15},
    {"ev_user6", 16}, {"ev_user7", 17}, {"ev_user8", 18}, {"ev_user9", 19}, {"ev_user10", 20},
    {"ev_user11", 21}, {"ev_user12", 22}, {"ev_user13", 23}, {"ev_user14", 24}, {"ev_user15", 25},
    {"ev_close_button", 30}, {"ev_step_normal", 0}, {"ev_step_begin", 1}, {"ev_step_end", 2},
    {"ev_gesture_tap", 0, kRowVersion2}, {"ev_gesture_double_tap", 1, kRowVersion2},
    {"ev_gesture_drag_start", 2, kRowVersion2}, {"ev_gesture_dragging", 3, kRowVersion2},
    {"ev_gesture_drag_end", 4, kRowVersion2}, {"ev_gesture_flick", 5, kRowVersion2},
    {"ev_global_gesture_tap", 64, kRowVersion2}, {"ev_global_gesture_double_tap", 65, kRowVersion2},
    {"ev_global_gesture_drag_start", 66, kRowVersion2},
    {"ev_global_gesture_dragging", 67, kRowVersion2},
    {"ev_global_gesture_drag_end", 68, kRowVersion2}, {"ev_global_gesture_flick", 69, kRowVersion2},
    {"ev_async", 62}, {"ev_dialog", 63}, {"ev_gui", 64}, {"ev_iap", 66}, {"ev_cloud", 67},
    {"ev_networking", 68}, {"ev_steam", 69}, {"ev_social", 70}, {"ev_push_notification", 71},
    {"ev_save_load", 72}, {"ev_audio_recording", 73}, {"ev_audio_playback", 74},
    {"ev_system_event", 75},

    {"ty_real", 0}, {"ty_string", 1},

    {"dll_cdecl", 0, kRowExternal}, {"dll_stdcall", 1, kRowExternal},

    {"cr_default", 0}, {"cr_none", -1}, {"cr_arrow", -2}, {"cr_cross", -3}, {"cr_beam", -4},
    {"cr_size_nesw", -6}, {"cr_size_ns", -7}, {"cr_size_nwse", -8}, {"cr_size_we", -9},
    {"cr_uparrow", -10}, {"cr_hourglass", -11}, {"cr_drag", -12}, {"cr_nodrop", -13},
    {"cr_hsplit", -14}, {"cr_vsplit", -15}, {"cr_multidrag", -16}, {"cr_sqlwait", -17},
    {"cr_no", -18}, {"cr_appstart", -19}, {"cr_help", -20}, {"cr_handpoint", -21},
    {"cr_size_all", -22},

    {"pt_shape_pixel", 0}, {"pt_shape_disk", 1}, {"pt_shape_square", 2}, {"pt_shape_line", 3},
    {"pt_shape_star", 4}, {"pt_shape_circle", 5}, {"pt_shape_ring", 6}, {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8}, {"pt_shape_pyrel", 9}, {"pt_shape_explosion", 10},
    {"pt_shape_cloud", 11}, {"pt_shape_smoke", 12}, {"pt_shape_snow", 13},

    {"ps_distr_linear", 0}, {"ps_distr_gaussian", 1}, {"ps_distr_invgaussian", 2},

    {"ps_shape_rectangle", 0}, {"ps_shape_ellipse", 1}, {"ps_shape_diamond", 2},
    {"ps_shape_line", 3},

    {"ps_force_constant", 0}, {"ps_force_linear", 1}, {"ps_force_quadratic", 2},

    {"ps_deflect_vertical", 0}, {"ps_deflect_horizontal", 1},

    {"ps_change_all", 0}, {"ps_change_shape", 1}, {"ps_change_motion", 2},

    {"ef_explosion", 0}, {"ef_ring", 1}, {"ef_ellipse", 2}, {"ef_firework", 3}, {"ef_smoke", 4},
    {"ef_smokeup", 5}, {"ef_star", 6}, {"ef_pyrel", 7}, {"ef_flare", 8}, {"ef_cloud", 9},
    {"ef_rain", 10}, {"ef_snow", 11},

    {"display_landscape", 0}, {"display_portrait", 1}, {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},

    {"phy_joint_anchor_1_x", 0}, {"phy_joint_anchor_1_y", 1}, {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3}, {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5}, {"phy_joint_reaction_torque", 6}, {"phy_joint_angle", 8},
    {"phy_joint_motor_speed", 7}, {"phy_joint_motor_torque", 9}, {"phy_joint_max_motor_torque", 10},
    {"phy_joint_translation", 11}, {"phy_joint_speed", 12}, {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14}, {"phy_joint_length_1", 15}, {"phy_joint_length_2", 16},
    {"phy_joint_damping_ratio", 17}, {"phy_joint_frequency", 18},

    {"phy_debug_render_shapes", 1}, {"phy_debug_render_joints", 2}, {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8}, {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32}, {"phy_debug_render_collision_pairs", 64},

    {"audio_falloff_none", 0}, {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2}, {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4}, {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},

    {"audio_old_system", 0}, {"audio_new_system", 1}, {"audio_mono", 0}, {"audio_stereo", 1},
    {"audio_3d", 2},

    {"ov_friends", 0}, {"ov_community", 1}, {"ov_players", 2}, {"ov_settings", 3},
    {"ov_gamegroup", 4}, {"ov_achievements", 5},

    {"lb_sort_none", 0}, {"lb_sort_ascending", 1}, {"lb_sort_descending", 2},

    {"lb_disp_none", 0}, {"lb_disp_numeric", 1}, {"lb_disp_time_sec", 2}, {"lb_disp_time_ms", 3},

    {"ugc_result_success", 1},

    {"ugc_filetype_community", 0}, {"ugc_filetype_microtrans", 1},

    {"ugc_visibility_public", 0}, {"ugc_visibility_friends_only", 1}, {"ugc_visibility_private", 2},

    {"ugc_query_RankedByVote", 0}, {"ugc_query_RankedByPublicationDate", 1},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2}, {"ugc_query_RankedByTrend", 3},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5},
    {"ugc_query_RankedByNumTimesReported", 6},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7}, {"ugc_query_NotYetRated", 8},
    {"ugc_query_RankedByTotalVotesAsc", 9}, {"ugc_query_RankedByVotesUp", 10},
    {"ugc_query_RankedByTextSearch", 11},

    {"ugc_sortorder_CreationOrderDesc", 0}, {"ugc_sortorder_CreationOrderAsc", 1},
    {"ugc_sortorder_TitleAsc", 2}, {"ugc_sortorder_LastUpdatedDesc", 3},
    {"ugc_sortorder_SubscriptionDateDesc", 4}, {"ugc_sortorder_VoteScoreDesc", 5},
    {"ugc_sortorder_ForModeration", 6},

    {"ugc_list_Published", 0}, {"ugc_list_VotedOn", 1}, {"ugc_list_VotedUp", 2},
    {"ugc_list_VotedDown", 3}, {"ugc_list_WillVoteLater", 4}, {"ugc_list_Favorited", 5},
    {"ugc_list_Subscribed", 6}, {"ugc_list_UsedOrPlayed", 7}, {"ugc_list_Followed", 8},

    {"ugc_match_Items", 0}, {"ugc_match_Items_Mtx", 1}, {"ugc_match_Items_ReadyToUse", 2},
    {"ugc_match_Collections", 3}, {"ugc_match_Artwork", 4}, {"ugc_match_Videos", 5},
    {"ugc_match_Screenshots", 6}, {"ugc_match_AllGuides", 7}, {"ugc_match_WebGuides", 8},
    {"ugc_match_IntegratedGuides", 9}, {"ugc_match_UsableInGame", 10},
    {"ugc_match_ControllerBindings", 11},

    {"timezone_local", 0}, {"timezone_utc", 1},
};

// Adds names[k] with the value first + k.
template <size_t N>
void AddRun(double first, const char* const (&names)[N])
{
    // N comes from the braced list, so position alone decides the value. Inserting or removing a
    // name in the middle shifts the value of every name after it.
    for (size_t k = 0; k < N; ++k) Constant_AddReal(names[k], first + static_cast<double>(k));
}

}  // namespace

// Affects only later loading; entries already in the table are neither added nor removed.
void Constant_SetVersion2(bool version2) { g_version2 = version2; }
void Constant_SetExternalCalls(bool enabled) { g_externalCalls = enabled; }

void Constant_SetAssetLookup(ConstantAssetKind kind, ConstantAssetLookupFn fn)
{
    if (kind < 0 || kind >= CONSTANT_ASSET_KIND_COUNT) return;
    // Null restores NoAsset instead of being stored, which keeps every slot callable.
    g_assetLookups[kind] = fn ? fn : NoAsset;
}

int Constant_AssetLookup(ConstantAssetKind kind, const char* name)
{
    // The range test protects the array index. An unknown kind or a null name gives the same -1
    // that NoAsset returns for a miss.
    if (kind < 0 || kind >= CONSTANT_ASSET_KIND_COUNT || !name) return -1;
    return g_assetLookups[kind](name);
}

void Constant_SetUserConstantSource(ConstantUserNameFn fn)
{
    g_userNames = fn ? fn : NoUserConstants;
}

void Constant_SetMessageHook(ConstantMessageFn fn) { g_message = fn ? fn : DefaultMessage; }

void Constant_Add(const char* name, const RValue& value)
{
    // A null name is stored as an empty one, so the searches can compare g_names entries without a
    // null check. Unlike Constant_AddName, this path neither trims nor validates.
    if (!name) name = "";
    // Even literal names are copied, so that Constant_FreeAll can release every name in the same
    // way. If the copy fails, nothing is added.
    char* copy = Mem_CopyText(name);
    if (!copy) return;
    AppendEntry(copy, value);
}

void Constant_AddReal(const char* name, double value)
{
    const RValue real = RValue_Real(value);
    Constant_Add(name, real);
}

bool Constant_IsValidName(const char* text)
{
    if (!text || !*text) return false;
    // A digit is refused in first place but accepted later: "_a1" passes and "1a" fails. Bytes
    // outside ASCII letters, digits and the underscore are refused everywhere.
    if (!IsLetter(*text) && *text != '_') return false;
    for (const char* c = text + 1; *c; ++c)
        if (!IsLetter(*c) && !IsDigit(*c) && *c != '_') return false;
    return true;
}

bool Constant_AddName(const char* text)
{
    // Validation works on the trimmed copy, so blanks around a name are accepted while a blank
    // inside it is not.
    char* name = DupTrimmed(text);
    if (name && Constant_IsValidName(name)) {
        // AppendEntry takes over the name here and frees it itself if the table cannot grow, so it
        // must not be freed again on this path.
        AppendEntry(name, RValue_Real(0.0));
        return true;
    }
    char message[1024];
    // The text is built before the name is freed because it quotes it: " 9lives " is reported as
    // "Constant name 9lives  is not valid." The buffer holds 1023 characters, and a longer message
    // is cut.
    snprintf(message, sizeof message, "Constant name %s  is not valid.", name ? name : "");
    MEM_FREE(name);
    g_message(message);
    return false;
}

bool Code_Constant_Prepare()
{
    // Asks for index 0, 1, 2 and so on until the source returns null, so a source must end its
    // list with null.
    for (int i = 0;; ++i) {
        const char* name = g_userNames(i);
        if (!name) return true;
        // Stops at the first invalid name, which Constant_AddName has already reported. Names
        // accepted before it stay in the table.
        if (!Constant_AddName(name)) return false;
    }
}

RValue* Constant_Find(const char* name)
{
    if (!name) return nullptr;
    // Ignores ASCII case, so "PI" finds "pi". Going backwards lets a user constant added after the
    // built-ins win over one of the same name. The result points into g_values and becomes stale
    // after the next append or Constant_FreeAll.
    for (int i = g_count - 1; i >= 0; --i)
        if (EqualsNoCase(g_names[i], name)) return &g_values[i];
    return nullptr;
}

bool Constant_Lookup(const char* name, RValue* out)
{
    // A miss leaves -1 in out, but -1 is also a real value, for example that of "self", so callers
    // must check the returned flag.
    RValue_SetReal(out, -1.0);
    if (!name) return false;
    // Hooks are asked in slot order and the first result of 0 or more wins. An asset therefore
    // hides a constant of the same name, and index 0 counts as found.
    for (ConstantAssetLookupFn lookup : g_assetLookups) {
        const int index = lookup(name);
        if (index >= 0) {
            RValue_SetReal(out, static_cast<double>(index));
            return true;
        }
    }
    for (int i = g_count - 1; i >= 0; --i) {
        // Compares case exactly, unlike Constant_Find: "PI" does not match "pi" here.
        if (strcmp(g_names[i], name) == 0) {
            RValue::Assign(out, &g_values[i]);
            return true;
        }
    }
    return false;
}

void Code_ConstantsInit()
{
    // The table is not emptied first, so a second call without Constant_FreeAll appends the whole
    // set again. With external calls enabled and the version-2 flag off, 441 - 14 = 427 rows are
    // added from this list.
    for (const ConstantRow& row : kBuiltinRows) {
        if (row.condition == kRowVersion2 && !g_version2) continue;
        if (row.condition == kRowExternal && !g_externalCalls) continue;
        Constant_AddReal(row.name, row.value);
    }
    // Runs after the rows, so its entries would be found first if a name occurred in both.
    InitOSConstants();
}

void InitOSConstants()
{
    // Besides the platform ids, this function adds device, browser, leaderboard, achievement,
    // asset, data-structure and login groups. Numbers repeat between groups, so a value has
    // meaning only within its own.
    Constant_AddReal("os_unknown", -1);
    Constant_AddReal("os_win32", 0);
    // Shares 0 with os_win32, so the two names compare equal as values.
    Constant_AddReal("os_windows", 0);
    Constant_AddReal("os_macosx", 1);
    // Value 2 simply stays unnamed in this group under the version-2 flag. The next run starts at
    // a fixed 3, so later ids do not move.
    if (!g_version2) Constant_AddReal("os_psp", 2);
    // Counts up from 3: os_ios is 3, os_android is 4, and the seventeenth name, os_amazon, is 3 +
    // 16 = 19.
    AddRun(3, {"os_ios", "os_android", "os_symbian", "os_linux", "os_winphone", "os_tizen",
               "os_win8native", "os_wiiu", "os_3ds", "os_psvita", "os_bb10", "os_ps4",
               "os_xboxone", "os_ps3", "os_xbox360", "os_uwp", "os_amazon"});
    // These follow the order of the plain ids from 0 to 7, so each is the matching plain id plus
    // 65536: os_llvm_ios is 65536 + 3 = 65539.
    AddRun(65536, {"os_llvm_win32", "os_llvm_macosx", "os_llvm_psp", "os_llvm_ios",
                   "os_llvm_android", "os_llvm_symbian", "os_llvm_linux", "os_llvm_winphone"});

    Constant_AddReal("device_ios_unknown", -1);
    // Runs from 0 to 4, with device_ios_unknown kept outside at -1.
    AddRun(0, {"device_ios_iphone", "device_ios_iphone_retina", "device_ios_ipad",
               "device_ios_ipad_retina", "device_ios_iphone5"});
    Constant_AddReal("device_emulator", 256);
    // Equal to device_ios_ipad, the third name of the run above, so the value 2 cannot tell the
    // two apart.
    Constant_AddReal("device_tablet", 2);

    Constant_AddReal("browser_not_a_browser", -1);
    // Runs from 0 for browser_unknown to 10 for browser_ie_mobile. An unknown browser is thus
    // distinct from browser_not_a_browser, which is -1.
    AddRun(0, {"browser_unknown", "browser_ie", "browser_firefox", "browser_chrome",
               "browser_safari", "browser_safari_mobile", "browser_opera",
               "browser_android_default", "browser_windows_store", "browser_tizen",
               "browser_ie_mobile"});

    AddRun(0, {"of_challenge_win", "of_challenge_lose", "of_challenge_tie"});
    Constant_AddReal("leaderboard_type_number", 0);
    Constant_AddReal("leaderboard_type_time_mins_secs", 1);

    // Ten consecutive ids, from 1002 for achievement_our_info to 1011 for
    // achievement_challenge_launched.
    AddRun(1002, {"achievement_our_info", "achievement_friends_info",
                  "achievement_leaderboard_info", "achievement_achievement_info",
                  "achievement_pic_loaded", "achievement_challenge_completed",
                  "achievement_challenge_completed_by_remote", "achievement_challenge_received",
                  "achievement_challenge_list_received", "achievement_challenge_launched"});
    AddRun(0, {"achievement_filter_all_players", "achievement_filter_friends_only",
               "achievement_filter_favorites_only", "achievement_filter_friends_alt"});
    Constant_AddReal("achievement_type_achievement_challenge", 0);
    Constant_AddReal("achievement_type_achievement_score", 1);

    Constant_AddReal("asset_unknown", -1);
    // Runs from 0 for asset_object to 8 for asset_timeline. Because 0 is a real type, the unknown
    // case needs the separate -1.
    AddRun(0, {"asset_object", "asset_sprite", "asset_sound", "asset_room", "asset_background",
               "asset_path", "asset_script", "asset_font", "asset_timeline"});

    // Starts at 1, not 0, so ds_type_map is 1 and ds_type_priority is 6; no name in this group has
    // the value 0.
    AddRun(1, {"ds_type_map", "ds_type_list", "ds_type_stack", "ds_type_queue", "ds_type_grid",
               "ds_type_priority"});

    // Runs from 0 to 5 in list order, ending with fb_login_forcing_safari.
    AddRun(0, {"fb_login_default", "fb_login_fallback_to_webview",
               "fb_login_no_fallback_to_webview", "fb_login_forcing_webview",
               "fb_login_use_system_account", "fb_login_forcing_safari"});
}

void Constant_FreeAll()
{
    // Names and values are released before the arrays, which are the only way to reach them.
    for (int i = 0; i < g_count; ++i) {
        MEM_FREE(g_names[i]);
        RValue::Clear(&g_values[i]);
    }
    MEM_FREE(g_names);
    MEM_FREE(g_values);
    // Resetting the pointers and the count lets the table be filled again from empty, and a
    // repeated call finds no entries to release. The flags and installed hooks are left as they
    // are.
    g_names = nullptr;
    g_values = nullptr;
    g_count = 0;
}

// Counts entries, not distinct names, so duplicates are included.
int Constant_Count() { return g_count; }

const char* Constant_NameAt(int index)
{
    // Entries are indexed in the order they were added. The string still belongs to the table and
    // lasts until Constant_FreeAll.
    return (index >= 0 && index < g_count) ? g_names[index] : nullptr;
}

const RValue* Constant_ValueAt(int index)
{
    // Unlike the name string, this address can change with the next append, because the values sit
    // inside the array that moves.
    return (index >= 0 && index < g_count) ? &g_values[index] : nullptr;
}

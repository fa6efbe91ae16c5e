// The steam_* built-ins: one table per part of the Steam layer (user and
// statistics, leaderboards, cloud files, workshop items), registered after
// the layer is brought up. The bodies are in Function_SteamUserStats.cpp,
// Function_SteamLeaderboards.cpp, Function_SteamRemoteStorage.cpp and
// Function_SteamUGC.cpp, over the Steam layer (runner/Steam/).
#include "Function/Function_Steam.h"

#include "Code/Code_Function.h"
#include "Function/Function_SteamShared.h"
#include "Steam/Steam_Binding.h"

namespace {

// Maps each steam_* script name to the function that runs it and to its argument count, then hands
// these rows to the built-in registry. The rows sit in constant tables, one per area, and
// InitSteamFunctions walks them in order once Steam_Init has run. Nothing here tests whether Steam
// came up: the names are registered either way, and the bodies decide at call time what to answer.
// Two names may share a body, as steam_get_stat_float and steam_get_stat_avg_rate do. A new
// built-in needs its declaration in Function_SteamShared.h and a row here.
const SteamBuiltinRow kUserStats[] = {
    {"steam_initialised", F_SteamInitialised, 0},
    {"steam_get_app_id", F_SteamGetAppId, 0},
    {"steam_get_user_account_id", F_SteamGetUserAccountId, 0},
    {"steam_get_user_steam_id", F_SteamGetUserSteamId, 0},
    {"steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0},
    {"steam_get_user_persona_name", F_SteamGetUserPersonaName, 1},
    {"steam_current_game_language", F_SteamCurrentGameLanguage, 1},
    {"steam_available_languages", F_SteamAvailableLanguages, 1},
    {"steam_activate_overlay", F_SteamActivateOverlay, 1},
    {"steam_activate_overlay_browser", F_SteamActivateOverlayBrowser, 1},
    {"steam_activate_overlay_store", F_SteamActivateOverlayStore, 1},
    {"steam_activate_overlay_user", F_SteamActivateOverlayUser, 2},
    {"steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0},
    {"steam_is_overlay_activated", F_SteamIsOverlayActivated, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0},
    {"steam_set_achievement", F_SteamSetAchievement, 1},
    {"steam_get_achievement", F_SteamGetAchievement, 1},
    {"steam_clear_achievement", F_SteamClearAchievement, 1},
    {"steam_set_stat_int", F_SteamSetStatInt, 2},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3},
    {"steam_get_stat_int", F_SteamGetStatInt, 1},
    {"steam_get_stat_float", F_SteamGetStatFloat, 1},
    {"steam_get_stat_avg_rate", F_SteamGetStatFloat, 1},
    {"steam_reset_all_stats", F_SteamResetAllStats, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0},
};

// The count in each row equals the one its body passes to Steam_OffReal, so change both together:
// if the body of steam_upload_score asked for 3 while its row says 2, a call with two arguments
// would answer -1. The four upload rows differ in the extras they take after name and score: none,
// a buffer, a flag, or both.
const SteamBuiltinRow kLeaderboards[] = {
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3},
    {"steam_download_scores", F_SteamDownloadScores, 3},
    {"steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1},
    {"steam_upload_score", F_SteamUploadScore, 2},
    {"steam_upload_score_buffer", F_SteamUploadScoreBuffer, 3},
    {"steam_upload_score_ext", F_SteamUploadScoreExt, 3},
    {"steam_upload_score_buffer_ext", F_SteamUploadScoreBufferExt, 4},
};

// steam_file_write takes three arguments because the script gives a byte count beside the text.
// steam_file_read is the one row here that answers with text, so its failure value is an empty
// string and not -1.
const SteamBuiltinRow kRemoteStorage[] = {
    {"steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0},
    {"steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0},
    {"steam_get_quota_total", F_SteamGetQuotaTotal, 0},
    {"steam_get_quota_free", F_SteamGetQuotaFree, 0},
    {"steam_file_exists", F_SteamFileExists, 1},
    {"steam_file_persisted", F_SteamFilePersisted, 1},
    {"steam_file_size", F_SteamFileSize, 1},
    {"steam_file_delete", F_SteamFileDelete, 1},
    {"steam_file_read", F_SteamFileRead, 1},
    {"steam_file_write", F_SteamFileWrite, 3},
    {"steam_file_write_file", F_SteamFileWriteFile, 2},
    {"steam_file_share", F_SteamFileShare, 1},
    {"steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4},
};

// The query rows depend on each other through a handle: a create_query row returns it, the add and
// set rows take it as their first argument, and steam_ugc_send_query starts the request with it.
// Not every row needs the workshop interface: steam_ugc_download asks for the cloud-file one, and
// the two screenshot rows ask for none.
const SteamBuiltinRow kUGC[] = {
    {"steam_ugc_create_item", F_SteamUGCCreateItem, 2},
    {"steam_ugc_start_item_update", F_SteamUGCStartItemUpdate, 2},
    {"steam_ugc_set_item_title", F_SteamUGCSetItemTitle, 2},
    {"steam_ugc_set_item_description", F_SteamUGCSetItemDescription, 2},
    {"steam_ugc_set_item_visibility", F_SteamUGCSetItemVisibility, 2},
    {"steam_ugc_set_item_tags", F_SteamUGCSetItemTags, 2},
    {"steam_ugc_set_item_content", F_SteamUGCSetItemContent, 2},
    {"steam_ugc_set_item_preview", F_SteamUGCSetItemPreview, 2},
    {"steam_ugc_submit_item_update", F_SteamUGCSubmitItemUpdate, 2},
    {"steam_ugc_get_item_update_progress", F_SteamUGCGetItemUpdateProgress, 2},
    {"steam_ugc_subscribe_item", F_SteamUGCSubscribeItem, 1},
    {"steam_ugc_unsubscribe_item", F_SteamUGCUnsubscribeItem, 1},
    {"steam_ugc_num_subscribed_items", F_SteamUGCNumSubscribedItems, 0},
    {"steam_ugc_get_subscribed_items", F_SteamUGCGetSubscribedItems, 1},
    {"steam_ugc_get_item_install_info", F_SteamUGCGetItemInstallInfo, 2},
    {"steam_ugc_get_item_update_info", F_SteamUGCGetItemUpdateInfo, 2},
    {"steam_ugc_request_item_details", F_SteamUGCRequestItemDetails, 2},
    {"steam_ugc_create_query_user", F_SteamUGCCreateQueryUser, 4},
    {"steam_ugc_create_query_user_ex", F_SteamUGCCreateQueryUserEx, 7},
    {"steam_ugc_create_query_all", F_SteamUGCCreateQueryAll, 3},
    {"steam_ugc_create_query_all_ex", F_SteamUGCCreateQueryAllEx, 5},
    {"steam_ugc_query_add_required_tag", F_SteamUGCQueryAddRequiredTag, 2},
    {"steam_ugc_query_add_excluded_tag", F_SteamUGCQueryAddExcludedTag, 2},
    {"steam_ugc_query_set_return_long_description", F_SteamUGCQuerySetReturnLongDescription, 2},
    {"steam_ugc_query_set_return_total_only", F_SteamUGCQuerySetReturnTotalOnly, 2},
    {"steam_ugc_query_set_allow_cached_response", F_SteamUGCQuerySetAllowCachedResponse, 2},
    {"steam_ugc_query_set_cloud_filename_filter", F_SteamUGCQuerySetCloudFilenameFilter, 2},
    {"steam_ugc_query_set_match_any_tag", F_SteamUGCQuerySetMatchAnyTag, 2},
    {"steam_ugc_query_set_search_text", F_SteamUGCQuerySetSearchText, 2},
    {"steam_ugc_query_set_ranked_by_trend_days", F_SteamUGCQuerySetRankedByTrendDays, 2},
    {"steam_ugc_send_query", F_SteamUGCSendQuery, 1},
    {"steam_ugc_download", F_SteamUGCDownload, 2},
    {"steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3},
};

}  // namespace

// Brings up the layer, then flattens the tables into one run of Builtin_Register calls. A table
// that is not listed in families is never registered, even if its rows are complete.
void InitSteamFunctions()
{
    Steam_Init();
    // The tables differ in length, so each is held as a pointer to its first row plus a count; the
    // pointer alone does not tell where the table ends.
    struct Family {
        const SteamBuiltinRow* rows;
        int count;
    };
    // Dividing the size of a table by the size of one row counts the rows at compile time, so an
    // added row is picked up with no number to update: kLeaderboards has 8 rows and gives 8. This
    // holds only for the array itself, not for a pointer to it.
    const Family families[] = {
        {kUserStats, sizeof kUserStats / sizeof kUserStats[0]},
        {kLeaderboards, sizeof kLeaderboards / sizeof kLeaderboards[0]},
        {kRemoteStorage, sizeof kRemoteStorage / sizeof kRemoteStorage[0]},
        {kUGC, sizeof kUGC / sizeof kUGC[0]},
    };
    for (const Family& family : families) {
        for (int i = 0; i < family.count; ++i) {
            // Every row gets the same last value, 0; a built-in that needed another would need a
            // new field in SteamBuiltinRow.
            Builtin_Register(family.rows[i].name, family.rows[i].function, family.rows[i].argc, 0);
        }
    }
}

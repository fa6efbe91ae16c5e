// What the steam_* built-in files share (not for other modules): the
// signature, the not-initialised results, the argument count a built-in
// needs (fewer arguments give the not-initialised result, as a call the
// library never saw), the row of the table and the bodies it lists.
#pragma once

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Steam/Steam_Binding.h"

class CInstance;

#define STEAM_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)

// Each sets the not-initialised result first (what a row gives when an
// interface it needs is missing), then says whether the built-in must stop:
// Steam is off or fewer than `need` arguments came.
inline bool Steam_OffReal(RValue* result, int argc, int need, double off = -1)
{
    RValue_SetReal(result, off);
    return !Steam_IsInitialised() || argc < need;
}
inline bool Steam_OffInt64(RValue* result, int argc, int need)
{
    RValue_SetInt64(result, -1);
    return !Steam_IsInitialised() || argc < need;
}
inline bool Steam_OffText(RValue* result, int argc, int need)
{
    RValue_SetString(result, "");
    return !Steam_IsInitialised() || argc < need;
}
// The built-ins without a result: the caller's value stays.
inline bool Steam_OffNone(int argc, int need) { return !Steam_IsInitialised() || argc < need; }

struct SteamBuiltinRow {
    const char* name;
    void (*function)(RValue*, CInstance*, CInstance*, int, RValue*);
    BuiltinArity argc;  // the registered count and the counts read
};

// The user, the overlay, achievements and statistics (Function_SteamUserStats.cpp).
STEAM_BUILTIN(F_SteamInitialised);
STEAM_BUILTIN(F_SteamGetAppId);
STEAM_BUILTIN(F_SteamGetUserAccountId);
STEAM_BUILTIN(F_SteamGetUserSteamId);
STEAM_BUILTIN(F_SteamIsUserLoggedOn);
STEAM_BUILTIN(F_SteamGetPersonaName);
STEAM_BUILTIN(F_SteamGetUserPersonaName);
STEAM_BUILTIN(F_SteamCurrentGameLanguage);
STEAM_BUILTIN(F_SteamAvailableLanguages);
STEAM_BUILTIN(F_SteamActivateOverlay);
STEAM_BUILTIN(F_SteamActivateOverlayBrowser);
STEAM_BUILTIN(F_SteamActivateOverlayStore);
STEAM_BUILTIN(F_SteamActivateOverlayUser);
STEAM_BUILTIN(F_SteamIsOverlayEnabled);
STEAM_BUILTIN(F_SteamIsOverlayActivated);
STEAM_BUILTIN(F_SteamStatsReady);
STEAM_BUILTIN(F_SteamSetAchievement);
STEAM_BUILTIN(F_SteamGetAchievement);
STEAM_BUILTIN(F_SteamClearAchievement);
STEAM_BUILTIN(F_SteamSetStatInt);
STEAM_BUILTIN(F_SteamSetStatFloat);
STEAM_BUILTIN(F_SteamSetStatAvgRate);
STEAM_BUILTIN(F_SteamGetStatInt);
STEAM_BUILTIN(F_SteamGetStatFloat);
STEAM_BUILTIN(F_SteamResetAllStats);
STEAM_BUILTIN(F_SteamResetAllStatsAchievements);

// The leaderboards (Function_SteamLeaderboards.cpp).
STEAM_BUILTIN(F_SteamCreateLeaderboard);
STEAM_BUILTIN(F_SteamDownloadScores);
STEAM_BUILTIN(F_SteamDownloadScoresAroundUser);
STEAM_BUILTIN(F_SteamDownloadFriendsScores);
STEAM_BUILTIN(F_SteamUploadScore);
STEAM_BUILTIN(F_SteamUploadScoreBuffer);
STEAM_BUILTIN(F_SteamUploadScoreExt);
STEAM_BUILTIN(F_SteamUploadScoreBufferExt);

// The cloud files (Function_SteamRemoteStorage.cpp).
STEAM_BUILTIN(F_SteamIsCloudEnabledForApp);
STEAM_BUILTIN(F_SteamIsCloudEnabledForAccount);
STEAM_BUILTIN(F_SteamGetQuotaTotal);
STEAM_BUILTIN(F_SteamGetQuotaFree);
STEAM_BUILTIN(F_SteamFileExists);
STEAM_BUILTIN(F_SteamFilePersisted);
STEAM_BUILTIN(F_SteamFileSize);
STEAM_BUILTIN(F_SteamFileDelete);
STEAM_BUILTIN(F_SteamFileRead);
STEAM_BUILTIN(F_SteamFileWrite);
STEAM_BUILTIN(F_SteamFileWriteFile);
STEAM_BUILTIN(F_SteamFileShare);
STEAM_BUILTIN(F_SteamPublishWorkshopFile);

// The workshop items and screenshots (Function_SteamUGC.cpp).
STEAM_BUILTIN(F_SteamUGCCreateItem);
STEAM_BUILTIN(F_SteamUGCStartItemUpdate);
STEAM_BUILTIN(F_SteamUGCSetItemTitle);
STEAM_BUILTIN(F_SteamUGCSetItemDescription);
STEAM_BUILTIN(F_SteamUGCSetItemVisibility);
STEAM_BUILTIN(F_SteamUGCSetItemTags);
STEAM_BUILTIN(F_SteamUGCSetItemContent);
STEAM_BUILTIN(F_SteamUGCSetItemPreview);
STEAM_BUILTIN(F_SteamUGCSubmitItemUpdate);
STEAM_BUILTIN(F_SteamUGCGetItemUpdateProgress);
STEAM_BUILTIN(F_SteamUGCSubscribeItem);
STEAM_BUILTIN(F_SteamUGCUnsubscribeItem);
STEAM_BUILTIN(F_SteamUGCNumSubscribedItems);
STEAM_BUILTIN(F_SteamUGCGetSubscribedItems);
STEAM_BUILTIN(F_SteamUGCGetItemInstallInfo);
STEAM_BUILTIN(F_SteamUGCGetItemUpdateInfo);
STEAM_BUILTIN(F_SteamUGCRequestItemDetails);
STEAM_BUILTIN(F_SteamUGCCreateQueryUser);
STEAM_BUILTIN(F_SteamUGCCreateQueryUserEx);
STEAM_BUILTIN(F_SteamUGCCreateQueryAll);
STEAM_BUILTIN(F_SteamUGCCreateQueryAllEx);
STEAM_BUILTIN(F_SteamUGCQueryAddRequiredTag);
STEAM_BUILTIN(F_SteamUGCQueryAddExcludedTag);
STEAM_BUILTIN(F_SteamUGCQuerySetReturnLongDescription);
STEAM_BUILTIN(F_SteamUGCQuerySetReturnTotalOnly);
STEAM_BUILTIN(F_SteamUGCQuerySetAllowCachedResponse);
STEAM_BUILTIN(F_SteamUGCQuerySetCloudFilenameFilter);
STEAM_BUILTIN(F_SteamUGCQuerySetMatchAnyTag);
STEAM_BUILTIN(F_SteamUGCQuerySetSearchText);
STEAM_BUILTIN(F_SteamUGCQuerySetRankedByTrendDays);
STEAM_BUILTIN(F_SteamUGCSendQuery);
STEAM_BUILTIN(F_SteamUGCDownload);
STEAM_BUILTIN(F_SteamIsScreenshotRequested);
STEAM_BUILTIN(F_SteamSendScreenshot);

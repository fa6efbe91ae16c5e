// The steam_* built-ins of the user, the overlay, achievements and
// statistics: bindings over the Steam layer's area (Steam/Steam_UserStats.h),
// listed by the Steam family's table (Function_Steam.cpp).
#include <cstdint>

#include "Function/Function_SteamShared.h"
#include "IO/IO_Async.h"
#include "Steam/Steam_UserStats.h"

namespace {

// Answers script calls about the user, the overlay, achievements and statistics by asking the
// matching Steam interface. Each group has its own failure value: most user queries leave -1, text
// queries an empty string, and most overlay calls 0. Statistics pass StatsGate, which also
// requires that the stats are ready. Changes that succeed call Steam_MarkStorePending, so a new
// setter should end in SetResult, while the getters leave that mark alone.
constexpr const char* kOverlayPages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                         "Achievements"};

void* Stats() { return Steam_Interface(STEAM_USER_STATS); }
void* Friends() { return Steam_Interface(STEAM_FRIENDS); }

// The statistics rows: Steam on and stats ready; otherwise 0.
bool StatsGate(RValue* result, int argc, int need)
{
    // A stop here leaves -1, so a script can tell Steam being off or missing arguments from the 0
    // set below.
    if (Steam_OffReal(result, argc, need)) return false;
    // Set before the readiness test, so stats that are not ready answer 0. The getters also rely
    // on this 0 when their library call fails.
    RValue_SetReal(result, 0);
    return Steam_StatsReady() && Stats();
}

// Marks a store as pending only when the change was accepted; a refused change gives 0 and leaves
// the mark as it was.
void SetResult(RValue* result, bool success)
{
    if (success) Steam_MarkStorePending();
    RValue_SetReal(result, success ? 1 : 0);
}

}  // namespace

STEAM_BUILTIN(F_SteamInitialised)
{
    (void)argc;
    (void)args;
    RValue_SetReal(result, Steam_IsInitialised() ? 1 : 0);
}

STEAM_BUILTIN(F_SteamGetAppId)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0) || !Steam_Interface(STEAM_UTILS)) return;
    RValue_SetReal(result, Steam_UtilsAppId());
}

STEAM_BUILTIN(F_SteamGetUserAccountId)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0) || !Steam_Interface(STEAM_USER)) return;
    // Keeps only the low 32 bits of the Steam id, the account number, which a real holds exactly.
    RValue_SetReal(result, static_cast<uint32_t>(Steam_UserSteamId()));
}

STEAM_BUILTIN(F_SteamGetUserSteamId)
{
    (void)args;
    if (Steam_OffInt64(result, argc, 0) || !Steam_Interface(STEAM_USER)) return;
    // Returned as a 64-bit integer because a double is exact only up to 2 to the power 53, and
    // full Steam ids are larger than that.
    RValue_SetInt64(result, static_cast<int64_t>(Steam_UserSteamId()));
}

STEAM_BUILTIN(F_SteamIsUserLoggedOn)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0) || !Steam_Interface(STEAM_USER)) return;
    RValue_SetReal(result, Steam_UserLoggedOn() ? 1 : 0);
}

STEAM_BUILTIN(F_SteamGetPersonaName)
{
    (void)args;
    if (Steam_OffText(result, argc, 0)) return;
    void* friends = Friends();
    // Three cases differ here: Steam off gives an empty string, a missing friends interface gives
    // "Unknown", and a null name becomes an empty string.
    const char* name = friends ? Steam_Op<const char*>(friends, 0) : "Unknown";
    RValue_SetString(result, name ? name : "");
}

STEAM_BUILTIN(F_SteamGetUserPersonaName)
{
    // The last argument replaces the usual -1, so a call that cannot start returns 0 in place of a
    // request id.
    if (Steam_OffReal(result, argc, 1, 0) || !Friends()) return;
    const uint64_t steamId = static_cast<uint64_t>(Arg_GetNumber(args, 0));
    // The same id goes to Steam_AskPersonaName and back to the script, which ties the request to
    // the number the script holds.
    const int32_t id = Async_TakeRequestId();
    Steam_AskPersonaName(id, steamId);
    RValue_SetReal(result, id);
}

namespace {

// Shared by the two language built-ins, with op picking which text is asked for. No interface or a
// null text both end as an empty string. It asks for 0 arguments although both rows register 1,
// since the argument is not read.
void AppsText(RValue* result, int argc, int op)
{
    if (Steam_OffText(result, argc, 0)) return;
    void* apps = Steam_Interface(STEAM_APPS);
    const char* text = apps ? Steam_Op<const char*>(apps, op) : nullptr;
    RValue_SetString(result, text ? text : "");
}

}  // namespace

STEAM_BUILTIN(F_SteamCurrentGameLanguage)
{
    (void)args;
    AppsText(result, argc, 4);
}

STEAM_BUILTIN(F_SteamAvailableLanguages)
{
    (void)args;
    AppsText(result, argc, 5);
}

STEAM_BUILTIN(F_SteamActivateOverlay)
{
    if (Steam_OffReal(result, argc, 1)) return;
    const int32_t page = KQGI32(args, 0);
    RValue_SetReal(result, 0);
    // The limit 5 is the last index of kOverlayPages, which has six entries; adding a page means
    // raising it too. Pages 0 to 5 are accepted, while -1 and 6 answer 0.
    if (!Friends() || page < 0 || page > 5) return;
    Steam_Op<void>(Friends(), 28, kOverlayPages[page]);
    // The overlay call returns nothing, so 1 means that it was made, not that the overlay opened.
    RValue_SetReal(result, 1);
}

STEAM_BUILTIN(F_SteamActivateOverlayBrowser)
{
    if (Steam_OffReal(result, argc, 1, 0) || !Friends()) return;
    const char* url = KQGS(args, 0);
    Steam_Op<void>(Friends(), 30, url ? url : "");
    RValue_SetReal(result, 1);
}

STEAM_BUILTIN(F_SteamActivateOverlayStore)
{
    if (Steam_OffReal(result, argc, 1, 0) || !Friends()) return;
    Steam_Op<void>(Friends(), 31, static_cast<uint32_t>(KQGI32(args, 0)), 0);
    RValue_SetReal(result, 1);
}

STEAM_BUILTIN(F_SteamActivateOverlayUser)
{
    if (Steam_OffReal(result, argc, 2, 0) || !Friends()) return;
    const char* dialog = KQGS(args, 0);
    Steam_Op<void>(Friends(), 29, dialog ? dialog : "", static_cast<uint64_t>(Arg_GetNumber(args, 1)));
    RValue_SetReal(result, 1);
}

STEAM_BUILTIN(F_SteamIsOverlayEnabled)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0)) return;
    void* utils = Steam_Interface(STEAM_UTILS);
    // The && binds tighter than the ?:, so a missing utils interface gives 0 here and not the -1
    // stored above.
    RValue_SetReal(result, utils && Steam_Op<uint8_t>(utils, 17) != 0 ? 1 : 0);
}

STEAM_BUILTIN(F_SteamIsOverlayActivated)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0)) return;
    RValue_SetReal(result, Steam_OverlayActive() ? 1 : 0);
}

STEAM_BUILTIN(F_SteamStatsReady)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0)) return;
    RValue_SetReal(result, Steam_StatsReady() ? 1 : 0);
}

namespace {

const char* Name(RValue* args)
{
    const char* name = KQGS(args, 0);
    return name ? name : "";
}

}  // namespace

STEAM_BUILTIN(F_SteamSetAchievement)
{
    if (!StatsGate(result, argc, 1)) return;
    SetResult(result, Steam_Op<uint8_t>(Stats(), 7, Name(args)) == 1);
}

STEAM_BUILTIN(F_SteamGetAchievement)
{
    if (!StatsGate(result, argc, 1)) return;
    bool achieved = false;
    const bool ok = Steam_Op<uint8_t>(Stats(), 6, Name(args), &achieved) == 1;
    // Both must hold: a failed lookup, such as an unknown name, gives 0 just like an achievement
    // not yet earned.
    RValue_SetReal(result, ok && achieved ? 1 : 0);
}

STEAM_BUILTIN(F_SteamClearAchievement)
{
    if (!StatsGate(result, argc, 1)) return;
    SetResult(result, Steam_Op<uint8_t>(Stats(), 8, Name(args)) == 1);
}

STEAM_BUILTIN(F_SteamSetStatInt)
{
    if (!StatsGate(result, argc, 2)) return;
    SetResult(result, Steam_Op<uint8_t>(Stats(), 4, Name(args), KQGI32(args, 1)) == 1);
}

STEAM_BUILTIN(F_SteamSetStatFloat)
{
    if (!StatsGate(result, argc, 2)) return;
    SetResult(result, Steam_Op<uint8_t>(Stats(), 3, Name(args), static_cast<float>(KQGR(args, 1))) == 1);
}

STEAM_BUILTIN(F_SteamSetStatAvgRate)
{
    if (!StatsGate(result, argc, 3)) return;
    const float count = static_cast<float>(KQGR(args, 1));
    // Only the count is narrowed to float; the third argument is passed with the type KQGR
    // returns.
    SetResult(result, Steam_Op<uint8_t>(Stats(), 5, Name(args), count, KQGR(args, 2)) == 1);
}

STEAM_BUILTIN(F_SteamGetStatInt)
{
    if (!StatsGate(result, argc, 1)) return;
    int32_t value = 0;
    // The result is written only on success, so a failed read keeps the 0 from StatsGate and looks
    // the same as a stat whose value is 0.
    if (Steam_Op<uint8_t>(Stats(), 2, Name(args), &value) == 1) RValue_SetReal(result, value);
}

STEAM_BUILTIN(F_SteamGetStatFloat)
{
    if (!StatsGate(result, argc, 1)) return;
    float value = 0;
    // Also the body of steam_get_stat_avg_rate, since an average-rate stat is read back as a
    // float.
    if (Steam_Op<uint8_t>(Stats(), 1, Name(args), &value) == 1) RValue_SetReal(result, value);
}

namespace {

// Gives the script no result, so a reset that was stopped looks the same to it as one that ran.
// The flag decides whether achievements are cleared along with the statistics.
void ResetAll(int argc, bool achievementsToo)
{
    if (Steam_OffNone(argc, 0) || !Steam_StatsReady() || !Stats()) return;
    Steam_Op<uint8_t>(Stats(), 21, achievementsToo);
    // A reset is a change like any other, so it marks a store as pending too; this happens
    // whatever the call above returned.
    Steam_MarkStorePending();
}

}  // namespace

STEAM_BUILTIN(F_SteamResetAllStats)
{
    (void)result;
    (void)args;
    ResetAll(argc, false);
}

STEAM_BUILTIN(F_SteamResetAllStatsAchievements)
{
    (void)result;
    (void)args;
    ResetAll(argc, true);
}

#include "Steam/Steam_UserStats.h"

#include <vector>

#include "Code/Code_Console.h"
#include "IO/IO_Async.h"
#include "Steam/Steam_Callbacks.h"
#include "Steam/Steam_Leaderboards.h"

namespace {

tagIConsole* Log() { return Console_Debug(); }

struct UserStatCallbacks {
    SteamCallback* stored = nullptr;
    SteamCallback* achievementStored = nullptr;
    SteamCallback* received = nullptr;
};

struct PersonaRequest {
    int32_t id;
    uint64_t steamId;
    int32_t steps;
};

UserStatCallbacks* g_statCallbacks = nullptr;
SteamCallback* g_overlayCallback = nullptr;
bool g_statsReady = false;
bool g_storePending = false;
bool g_overlayActive = false;
std::vector<PersonaRequest> g_personaRequests;

constexpr const char* kOverlayPages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                         "Achievements"};

void* Stats() { return Steam_Interface(STEAM_USER_STATS); }
void* Friends() { return Steam_Interface(STEAM_FRIENDS); }

// Callback data name this game only: the app id in the low half, 0 above.
bool ForThisGame(uint64_t gameId)
{
    return (gameId >> 32) == 0 && static_cast<uint32_t>(gameId) == Steam_UtilsAppId();
}

void OnStatsReceived(void*, const void* data)
{
    const auto* d = static_cast<const SteamUserStatsReceived*>(data);
    if (!ForThisGame(d->gameId)) return;
    if (d->result == 1) {
        Log()->Output("Received stats and achievements from Steam\n");
        g_statsReady = true;
    } else {
        Log()->Output("RequestStats - failed: %d\n", d->result);
    }
}

void OnStatsStored(void*, const void* data)
{
    const auto* d = static_cast<const SteamUserStatsStored*>(data);
    if (!ForThisGame(d->gameId)) return;
    if (d->result == 1) Log()->Output("StoreStats - success\n");
    else if (d->result == 8) Log()->Output("StoreStats - some failed to validate\n");
    else Log()->Output("Error storing stats\n");
}

void OnAchievementStored(void*, const void* data)
{
    const auto* d = static_cast<const SteamUserAchievementStored*>(data);
    if (!ForThisGame(d->gameId)) return;
    Log()->Output("achievement store SUCCESS\n");
}

void OnOverlay(void*, const void* data)
{
    const auto* d = static_cast<const SteamGameOverlayActivated*>(data);
    g_overlayActive = d->active != 0;
    Log()->Output(g_overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
}

// The statistics rows: Steam on and stats ready; otherwise 0.
bool StatsGate(RValue* result, int argc, int need)
{
    if (Steam_OffReal(result, argc, need)) return false;
    RValue_SetReal(result, 0);
    return g_statsReady && Stats();
}

void SetResult(RValue* result, bool success)
{
    if (success) g_storePending = true;
    RValue_SetReal(result, success ? 1 : 0);
}

const char* PersonaNameOf(uint64_t steamId)
{
    void* friends = Friends();
    const char* name = friends ? Steam_Op<const char*>(friends, 7, steamId) : nullptr;
    return name ? name : "";
}

// ---- built-ins ----------------------------------------------------------------------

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
    RValue_SetReal(result, static_cast<uint32_t>(Steam_UserSteamId()));
}

STEAM_BUILTIN(F_SteamGetUserSteamId)
{
    (void)args;
    if (Steam_OffInt64(result, argc, 0) || !Steam_Interface(STEAM_USER)) return;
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
    const char* name = friends ? Steam_Op<const char*>(friends, 0) : "Unknown";
    RValue_SetString(result, name ? name : "");
}

STEAM_BUILTIN(F_SteamGetUserPersonaName)
{
    if (Steam_OffReal(result, argc, 1, 0) || !Friends()) return;
    const uint64_t steamId = static_cast<uint64_t>(Arg_GetNumber(args, 0));
    const int32_t id = Async_TakeRequestId();
    if (Steam_Op<uint8_t>(Friends(), 37, steamId, true) != 0) {
        g_personaRequests.push_back({id, steamId, 0});
    } else {
        Steam_PostPersonaName(id, PersonaNameOf(steamId), steamId);
    }
    RValue_SetReal(result, id);
}

namespace {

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
    if (!Friends() || page < 0 || page > 5) return;
    Steam_Op<void>(Friends(), 28, kOverlayPages[page]);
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
    RValue_SetReal(result, utils && Steam_Op<uint8_t>(utils, 17) != 0 ? 1 : 0);
}

STEAM_BUILTIN(F_SteamIsOverlayActivated)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0)) return;
    RValue_SetReal(result, g_overlayActive ? 1 : 0);
}

STEAM_BUILTIN(F_SteamStatsReady)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0)) return;
    RValue_SetReal(result, g_statsReady ? 1 : 0);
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
    SetResult(result, Steam_Op<uint8_t>(Stats(), 5, Name(args), count, KQGR(args, 2)) == 1);
}

STEAM_BUILTIN(F_SteamGetStatInt)
{
    if (!StatsGate(result, argc, 1)) return;
    int32_t value = 0;
    if (Steam_Op<uint8_t>(Stats(), 2, Name(args), &value) == 1) RValue_SetReal(result, value);
}

STEAM_BUILTIN(F_SteamGetStatFloat)
{
    if (!StatsGate(result, argc, 1)) return;
    float value = 0;
    if (Steam_Op<uint8_t>(Stats(), 1, Name(args), &value) == 1) RValue_SetReal(result, value);
}

namespace {

void ResetAll(int argc, bool achievementsToo)
{
    if (Steam_OffNone(argc, 0) || !g_statsReady || !Stats()) return;
    Steam_Op<uint8_t>(Stats(), 21, achievementsToo);
    g_storePending = true;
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

void Steam_UserStats_Init()
{
    g_statCallbacks = new UserStatCallbacks;
    g_statCallbacks->stored = new SteamCallback(kSteamIdUserStatsStored, 16, nullptr, OnStatsStored);
    g_statCallbacks->achievementStored =
        new SteamCallback(kSteamIdUserAchievementStored, 152, nullptr, OnAchievementStored);
    g_statCallbacks->received = new SteamCallback(kSteamIdUserStatsReceived, 24, nullptr, OnStatsReceived);
    Steam_Leaderboards_Init();
    g_statsReady = false;
    g_storePending = false;
    if (Stats()) Steam_Op<uint8_t>(Stats(), 0);
}

void Steam_UserStats_Shutdown()
{
    if (g_statCallbacks) {
        delete g_statCallbacks->stored;
        delete g_statCallbacks->achievementStored;
        delete g_statCallbacks->received;
        delete g_statCallbacks;
        g_statCallbacks = nullptr;
    }
    Steam_Leaderboards_Shutdown();
}

void Steam_Friends_Init()
{
    g_overlayActive = false;
    g_overlayCallback = new SteamCallback(kSteamIdGameOverlayActivated, 1, nullptr, OnOverlay);
}

void Steam_Friends_Shutdown()
{
    delete g_overlayCallback;
    g_overlayCallback = nullptr;
    g_personaRequests.clear();
}

void Steam_StoreStatsStep()
{
    if (!g_statsReady || !g_storePending || !Stats()) return;
    Log()->Output("StoreStats called\n");
    if (Steam_Op<uint8_t>(Stats(), 10) != 0) g_storePending = false;
}

void Steam_Friends_Step()
{
    if (g_personaRequests.empty()) return;
    // Answers posted here never add requests, so the walk may compact in place.
    size_t kept = 0;
    for (PersonaRequest request : g_personaRequests) {
        const bool waiting = Friends() && ++request.steps < kSteamPersonaNameSteps &&
                             Steam_Op<uint8_t>(Friends(), 37, request.steamId, true) != 0;
        if (waiting) {
            g_personaRequests[kept++] = request;
            continue;
        }
        Steam_PostPersonaName(request.id, PersonaNameOf(request.steamId), request.steamId);
    }
    g_personaRequests.resize(kept);
}

void Steam_PostPersonaName(int32_t requestId, const char* name, uint64_t steamId)
{
    SteamResultMap map;
    map.Real("id", requestId)
        .Text("event_type", "user_persona_name")
        .Text("persona_name", name)
        .Int64("steamid", static_cast<int64_t>(steamId));
    map.Post();
}

bool Steam_StatsReady() { return g_statsReady; }
bool Steam_StorePending() { return g_storePending; }

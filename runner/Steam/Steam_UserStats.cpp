/*
 * Tracks the logged-on user's statistics and overlay state from Steam callbacks and answers
 * persona-name requests. Init asks for the statistics; OnStatsReceived sets g_statsReady, accepted
 * changes set g_storePending, and Steam_StoreStatsStep stores only while both are set. A name
 * request that can't be answered at once waits in g_personaRequests until Steam_Friends_Step posts
 * it. Library operations go by number through Steam_Op on an interface pointer that may be null,
 * so each use checks it first.
 */
#include "Steam/Steam_UserStats.h"

#include <vector>

#include "Code/Code_Console.h"
#include "Steam/Steam_Binding.h"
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
    // Steps already waited; starts at 0 and ends the wait at kSteamPersonaNameSteps.
    int32_t steps;
};

UserStatCallbacks* g_statCallbacks = nullptr;
SteamCallback* g_overlayCallback = nullptr;
bool g_statsReady = false;
bool g_storePending = false;
bool g_overlayActive = false;
std::vector<PersonaRequest> g_personaRequests;


void* Stats() { return Steam_Interface(STEAM_USER_STATS); }
void* Friends() { return Steam_Interface(STEAM_FRIENDS); }

// Callback data name this game only: the app id in the low half, 0 above.
bool ForThisGame(uint64_t gameId)
{
    // With app id 10, a game id of 10 passes, while 0x10000000A fails because its upper half is 1.
    return (gameId >> 32) == 0 && static_cast<uint32_t>(gameId) == Steam_UtilsAppId();
}

void OnStatsReceived(void*, const void* data)
{
    const auto* d = static_cast<const SteamUserStatsReceived*>(data);
    if (!ForThisGame(d->gameId)) return;
    // A failed delivery leaves g_statsReady as it was, so nothing is stored before a first
    // success.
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

const char* PersonaNameOf(uint64_t steamId)
{
    void* friends = Friends();
    const char* name = friends ? Steam_Op<const char*>(friends, 7, steamId) : nullptr;
    // A missing interface or name becomes an empty string, so callers can pass the result on
    // unchecked.
    return name ? name : "";
}

}  // namespace

void Steam_UserStats_Init()
{
    g_statCallbacks = new UserStatCallbacks;
    g_statCallbacks->stored = new SteamCallback(kSteamIdUserStatsStored, 16, nullptr, OnStatsStored);
    g_statCallbacks->achievementStored =
        new SteamCallback(kSteamIdUserAchievementStored, 152, nullptr, OnAchievementStored);
    g_statCallbacks->received = new SteamCallback(kSteamIdUserStatsReceived, 24, nullptr, OnStatsReceived);
    Steam_Leaderboards_Init();
    // Both flags start over before the request goes out; storing then waits for OnStatsReceived.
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
    // Requests still waiting are dropped without an answer.
    g_personaRequests.clear();
}

void Steam_StoreStatsStep()
{
    if (!g_statsReady || !g_storePending || !Stats()) return;
    Log()->Output("StoreStats called\n");
    // Pending falls when the library accepts the call, not when OnStatsStored reports; a refusal
    // leaves it set, so the next step asks again.
    if (Steam_Op<uint8_t>(Stats(), 10) != 0) g_storePending = false;
}

void Steam_Friends_Step()
{
    if (g_personaRequests.empty()) return;
    // Answers posted here never add requests, so the walk may compact in place.
    size_t kept = 0;
    for (PersonaRequest request : g_personaRequests) {
        // A request enters with 0 steps: steps 1 to 599 ask operation 37 again, and step 600 stops
        // at the count and posts whatever name there is. Without the friends interface the wait
        // ends at once.
        const bool waiting = Friends() && ++request.steps < kSteamPersonaNameSteps &&
                             Steam_Op<uint8_t>(Friends(), 37, request.steamId, true) != 0;
        if (waiting) {
            // kept never passes the element being read, and request is a copy, so this write can't
            // spoil one still to be visited.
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
void Steam_MarkStorePending() { g_storePending = true; }
bool Steam_OverlayActive() { return g_overlayActive; }

void Steam_AskPersonaName(int32_t requestId, uint64_t steamId)
{
    if (Friends() && Steam_Op<uint8_t>(Friends(), 37, steamId, true) != 0) {
        g_personaRequests.push_back({requestId, steamId, 0});
    } else {
        Steam_PostPersonaName(requestId, PersonaNameOf(steamId), steamId);
    }
}

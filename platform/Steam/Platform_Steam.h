// The binary seam between the runner and the Steam client library
// (libsteam_api.so), which is loaded at run time and never linked against.
//
// What crosses the seam:
// - the flat entry points, resolved by name (SteamFlatApi);
// - interface objects: the first word of each is its table of operations,
//   and an operation is called by its position in that table with the object
//   passed first (Steam_Op), never through the library's own declarations;
// - listener objects the library calls back (SteamCallbackBase): the first
//   word is an explicit three-entry table in the order the library calls
//   them: the call-result delivery, the callback delivery, the data size;
// - the result records the library hands to those listeners.
//
// The library's records are laid out here with the platform's natural
// alignment; a layout that turns out to differ is fixed in this one file.
// Main thread only (the library calls every listener from inside
// SteamAPI_RunCallbacks).
#pragma once

#include <cstddef>
#include <cstdint>

struct SteamCallbackBase;

// The listener table; slot order is what the library relies on.
struct SteamCallbackTable {
    void (*runResult)(SteamCallbackBase* self, void* data, bool ioFailure, uint64_t call);
    void (*run)(SteamCallbackBase* self, void* data);
    int (*size)(SteamCallbackBase* self);
};

constexpr uint8_t kSteamCallbackRegistered = 0x01;  // set by the library

struct SteamCallbackBase {
    const SteamCallbackTable* table;
    uint8_t flags;       // bit 0: registered (the library's)
    int32_t callbackId;  // the result type
};

using SteamWarningHook = void (*)(int severity, const char* text);

// The eleven flat entry points, in the order they are looked up.
struct SteamFlatApi {
    bool (*init)();
    bool (*initSafe)();
    void* (*client)();
    void (*runCallbacks)();
    void (*shutdown)();
    int32_t (*getHSteamUser)();
    int32_t (*getHSteamPipe)();
    void (*registerCallback)(SteamCallbackBase* listener, int callbackId);
    void (*unregisterCallback)(SteamCallbackBase* listener);
    void (*registerCallResult)(SteamCallbackBase* listener, uint64_t call);
    void (*unregisterCallResult)(SteamCallbackBase* listener, uint64_t call);
};

struct SteamEntryPointName {
    const char* name;
    size_t offset;  // of the pointer in SteamFlatApi
};
inline constexpr SteamEntryPointName kSteamEntryPoints[] = {
    {"SteamAPI_Init", offsetof(SteamFlatApi, init)},
    {"SteamAPI_InitSafe", offsetof(SteamFlatApi, initSafe)},
    {"SteamClient", offsetof(SteamFlatApi, client)},
    {"SteamAPI_RunCallbacks", offsetof(SteamFlatApi, runCallbacks)},
    {"SteamAPI_Shutdown", offsetof(SteamFlatApi, shutdown)},
    {"SteamAPI_GetHSteamUser", offsetof(SteamFlatApi, getHSteamUser)},
    {"SteamAPI_GetHSteamPipe", offsetof(SteamFlatApi, getHSteamPipe)},
    {"SteamAPI_RegisterCallback", offsetof(SteamFlatApi, registerCallback)},
    {"SteamAPI_UnregisterCallback", offsetof(SteamFlatApi, unregisterCallback)},
    {"SteamAPI_RegisterCallResult", offsetof(SteamFlatApi, registerCallResult)},
    {"SteamAPI_UnregisterCallResult", offsetof(SteamFlatApi, unregisterCallResult)},
};

// Operation `slot` of an interface object, called with the object first.
// 8-byte records the library returns by value (a Steam id) come back in a
// register on this platform, so they are called as uint64_t.
template <typename R, typename... A>
R Steam_Op(void* object, int slot, A... args)
{
    using Fn = R (*)(void*, A...);
    Fn const* table = *static_cast<Fn const* const*>(object);
    return table[slot](object, args...);
}

// ---- result records --------------------------------------------------------------

struct SteamParamStringArray {
    const char** strings;
    int32_t count;
};

struct SteamLeaderboardEntry {
    uint64_t steamIdUser;
    int32_t globalRank;
    int32_t score;
    int32_t details;
    uint64_t ugcHandle;
};
static_assert(sizeof(SteamLeaderboardEntry) == 32);

struct SteamScreenshotRequested { uint8_t unused; };
struct SteamUserStatsReceived {
    uint64_t gameId;
    int32_t result;
    uint64_t steamIdUser;
};
struct SteamUserStatsStored {
    uint64_t gameId;
    int32_t result;
};
struct SteamUserAchievementStored {
    uint64_t gameId;
    bool groupAchievement;
    char achievementName[128];
    uint32_t currentProgress;
    uint32_t maxProgress;
};
struct SteamGameOverlayActivated { uint8_t active; };
struct SteamPublishedFileSubscribed {  // also the unsubscribed record
    uint64_t publishedFileId;
    uint32_t appId;
};
struct SteamItemInstalled {
    uint32_t appId;
    uint64_t publishedFileId;
};
struct SteamLeaderboardFindResult {
    uint64_t leaderboard;
    uint8_t found;
};
struct SteamLeaderboardScoresDownloaded {
    uint64_t leaderboard;
    uint64_t entries;
    int32_t entryCount;
};
struct SteamLeaderboardScoreUploaded {
    uint8_t success;
    uint64_t leaderboard;
    int32_t score;
    uint8_t scoreChanged;
    int32_t globalRankNew;
    int32_t globalRankPrevious;
};
struct SteamFileShareResult {
    int32_t result;
    uint64_t file;
    char fileName[260];
};
struct SteamPublishFileResult {
    int32_t result;
    uint64_t publishedFileId;
    bool userNeedsToAcceptAgreement;
};
struct SteamDownloadUGCResult {
    int32_t result;
    uint64_t file;
    uint32_t appId;
    int32_t sizeInBytes;
    char fileName[260];
    uint64_t steamIdOwner;
};
struct SteamCreateItemResult {
    int32_t result;
    uint64_t publishedFileId;
    bool userNeedsToAcceptAgreement;
};
struct SteamSubmitItemUpdateResult {
    int32_t result;
    bool userNeedsToAcceptAgreement;
};
struct SteamSubscribeResult {  // also the unsubscribe result
    int32_t result;
    uint64_t publishedFileId;
};
struct SteamUGCDetails {
    uint64_t publishedFileId;
    int32_t result;
    int32_t fileType;
    uint32_t creatorAppId;
    uint32_t consumerAppId;
    char title[129];
    char description[8000];
    uint64_t steamIdOwner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    uint32_t timeAddedToUserList;
    int32_t visibility;
    bool banned;
    bool acceptedForUse;
    bool tagsTruncated;
    char tags[1025];
    uint64_t file;
    uint64_t previewFile;
    char fileName[260];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[256];
    uint32_t votesUp;
    uint32_t votesDown;
    float score;
    uint32_t numChildren;
};
struct SteamUGCRequestDetailsResult {
    SteamUGCDetails details;
    bool cachedData;
};
struct SteamUGCQueryCompleted {
    uint64_t query;
    int32_t result;
    uint32_t numResultsReturned;
    uint32_t totalMatchingResults;
    bool cachedData;
};

// Result type ids.
constexpr int kSteamIdScreenshotRequested = 2302;
constexpr int kSteamIdUserStatsReceived = 1101;
constexpr int kSteamIdUserStatsStored = 1102;
constexpr int kSteamIdUserAchievementStored = 1103;
constexpr int kSteamIdGameOverlayActivated = 331;
constexpr int kSteamIdItemSubscribed = 1321;
constexpr int kSteamIdItemUnsubscribed = 1322;
constexpr int kSteamIdItemInstalled = 3405;
constexpr int kSteamIdLeaderboardFind = 1104;
constexpr int kSteamIdLeaderboardDownloaded = 1105;
constexpr int kSteamIdLeaderboardUploaded = 1106;
constexpr int kSteamIdFileShare = 1307;
constexpr int kSteamIdPublishFile = 1309;
constexpr int kSteamIdDownloadUGC = 1317;
constexpr int kSteamIdCreateItem = 3403;
constexpr int kSteamIdSubmitItemUpdate = 3404;
constexpr int kSteamIdSubscribe = 1313;
constexpr int kSteamIdUnsubscribe = 1315;
constexpr int kSteamIdUGCDetails = 3402;
constexpr int kSteamIdUGCQuery = 3401;

// The interfaces, in the order the bring-up fills them.
enum SteamInterface {
    STEAM_USER, STEAM_FRIENDS, STEAM_UTILS, STEAM_MATCHMAKING, STEAM_USER_STATS, STEAM_APPS,
    STEAM_MATCHMAKING_SERVERS, STEAM_NETWORKING, STEAM_REMOTE_STORAGE, STEAM_SCREENSHOTS, STEAM_HTTP,
    STEAM_UNIFIED_MESSAGES, STEAM_CONTROLLER, STEAM_UGC, STEAM_APP_LIST, STEAM_MUSIC, STEAM_MUSIC_REMOTE,
    STEAM_HTML_SURFACE, STEAM_INVENTORY, STEAM_VIDEO, STEAM_INTERFACE_COUNT
};

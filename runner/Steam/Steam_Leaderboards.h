// Steam leaderboards: a table from board names to the library's 64-bit board
// handles, filled by lookups (or creations) the first time a name is used;
// uploads and downloads made before their board is known wait in a queue and
// are sent once it is found. Uploads report with their own post ids (from 1,
// for the whole run); downloads are asynchronous request records whose
// delivery builds the "leaderboard_download" map.
//
// A lookup failing with IO errors is asked again at most
// kSteamLeaderboardLookupRetries times, then treated as "not found". A queued
// upload keeps its force flag.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int kSteamLeaderboardLookupRetries = 5;
constexpr int kSteamMaxEntries = 100;
constexpr int kSteamMaxDetails = 64;
constexpr int kSteamBoardNameSize = 128;

void Steam_Leaderboards_Init();
void Steam_Leaderboards_Shutdown();

bool Steam_FindLeaderboard(const char* name, uint64_t* handle);
bool Steam_FindOrCreateLeaderboard(const char* name, uint64_t* handle, int32_t sortMethod, int32_t displayType);
bool Steam_GetLeaderboardHandle(const char* name, uint64_t* handle);
int32_t Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
int32_t Steam_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end);
int32_t Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool force);

// The table's capacity and count, and the queue's length (tests).
int32_t Steam_LeaderboardCapacity();
int32_t Steam_LeaderboardCount();
int32_t Steam_QueuedLeaderboardRequests();
// The post id the next upload takes.
int32_t Steam_NextPostId();

// The entries text of a download (the JSON text of "entries").
struct SteamDownloadEntry {
    const char* name;
    int32_t score;
    int32_t rank;
    const uint32_t* details;  // null: no detail data
    int32_t detailCount;
};
char* Steam_LeaderboardEntriesText(const SteamDownloadEntry* entries, int32_t count);

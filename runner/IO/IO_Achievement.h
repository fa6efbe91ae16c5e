// The platform-neutral side of achievements: the pending updates, kept in
// order in a cache file of the save area so that they survive a restart, and
// the per-frame queue step that posts the oldest one to the platform's
// achievement service and retries it when it fails.
//
// This platform has no achievement service: the availability flag stays
// false and the queue step does nothing, but the cache is still loaded at
// start-up and kept up to date.
//
// Cache file "playerachievementcache.dat" (the platform user name "player",
// then "achievementcache.dat"): the entries in list order, each a 32-bit
// little-endian kind, the name and its zero byte, a 32-bit little-endian
// value; no header. When the list empties the file is removed, so that
// entries already posted are not posted again after a restart.
//
// The list and the queue state are guarded by "comsachievementcache".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kAchievementListLimit = 2048;  // entries are added while the count is at most this
constexpr int32_t kAchievementRetryFrames = 600;
constexpr const char* kAchievementCacheFile = "playerachievementcache.dat";

enum AchievementQueueState : int32_t {
    ACHIEVEMENT_IDLE = 0,
    ACHIEVEMENT_POSTING = 1,
    ACHIEVEMENT_POSTED = 2,
    ACHIEVEMENT_FAILED = 3,
    ACHIEVEMENT_WAITING = 4,
};

struct AchievementEntry {
    int32_t kind;  // 1 progress, 2 and 3 events
    std::string name;
    int32_t value;
};

// The platform's service: each posts one entry and later reports the outcome
// with AchievementQueue_Report. Null members post nothing.
struct AchievementServices {
    void (*postProgress)(const char* name, int32_t value) = nullptr;
    void (*postEvent)(int32_t kind, const char* name) = nullptr;
};
void Achievement_SetServices(const AchievementServices& services);

// The availability flag (false on this platform).
void Achievement_SetAvailable(bool available);
bool Achievement_Available();

// Start-up: the list emptied and the queue idle.
void AchievementCache_Reset();
// Start-up: the cache file's records appended in order (a record cut by the
// end of the data is dropped).
void AchievementCache_Load();
// Appends an entry and rewrites the cache file; nothing once the list holds
// more than kAchievementListLimit entries.
void AchievementCache_Add(int32_t kind, const char* name, int32_t value);
// Writes the cache file (removes it when the list is empty).
void AchievementCache_Save();
// The file image of the list, and the entries of one.
std::vector<uint8_t> AchievementCache_FileImage();
std::vector<AchievementEntry> AchievementCache_ParseImage(const uint8_t* data, size_t size);

std::vector<AchievementEntry> AchievementCache_Entries();
int32_t AchievementCache_Count();

// The per-frame step (nothing unless achievements are available and the
// list is not empty), and the platform's report of the posting outcome.
void AchievementQueue_Update();
void AchievementQueue_Report(bool posted);
AchievementQueueState AchievementQueue_State();
int32_t AchievementQueue_Countdown();

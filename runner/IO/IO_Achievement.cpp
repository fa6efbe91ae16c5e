/*
 * Keeps a first-in, first-out list of achievement updates, rewrites the cache file when entries
 * are added, removed or reordered, and posts the head through a small state machine.
 * AchievementQueue_Update moves idle to posting, AchievementQueue_Report turns posting into posted
 * or failed, and the next update removes the head or moves it to the end. A head handed to a
 * service stays listed until success is reported, so an update cut short by a restart can be
 * posted again.
 */
#include "IO/IO_Achievement.h"

#include <list>
#include <mutex>

#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Thread/Platform_Thread.h"

namespace {

// Taken again while already held: AchievementQueue_Update holds it when RemoveHead saves, and
// AchievementCache_FileImage locks once more, so it has to be a lock its own thread can re-enter.
CMutex& Lock() { return CMUTEX_ON_FIRST_USE("comsachievementcache"); }

std::list<AchievementEntry> g_list;
bool g_available = false;
AchievementServices g_services;
AchievementQueueState g_state = ACHIEVEMENT_IDLE;
bool g_hasCurrent = false;  // the head of the list is being posted
int32_t g_countdown = 0;

void PutU32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int32_t GetI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void RemoveHead()
{
    if (!g_list.empty()) g_list.pop_front();
    g_hasCurrent = false;
    AchievementCache_Save();
}

}  // namespace

void Achievement_SetServices(const AchievementServices& services) { g_services = services; }
void Achievement_SetAvailable(bool available) { g_available = available; }
bool Achievement_Available() { return g_available; }

void AchievementCache_Reset()
{
    std::lock_guard<CMutex> hold(Lock());
    g_list.clear();
    g_state = ACHIEVEMENT_IDLE;
    g_hasCurrent = false;
    g_countdown = 0;
}

std::vector<uint8_t> AchievementCache_FileImage()
{
    std::lock_guard<CMutex> hold(Lock());
    std::vector<uint8_t> out;
    for (const AchievementEntry& e : g_list) {
        PutU32(&out, static_cast<uint32_t>(e.kind));
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        PutU32(&out, static_cast<uint32_t>(e.value));
    }
    return out;
}

std::vector<AchievementEntry> AchievementCache_ParseImage(const uint8_t* data, size_t size)
{
    std::vector<AchievementEntry> entries;
    size_t at = 0;
    // Each accepted record ends within the data, so at never passes size and size - at cannot
    // wrap. For kind 1, name "ab" and value 5, the record is 4 + 2 + 1 + 4 = 11 bytes: end stops
    // at 6, the value starts at 7 and at becomes 11.
    while (data && size - at >= 4) {
        const int32_t kind = GetI32(data + at);
        size_t end = at + 4;
        while (end < size && data[end] != 0) ++end;
        if (end >= size || size - (end + 1) < 4) break;  // cut record: dropped
        std::string name(reinterpret_cast<const char*>(data + at + 4), end - (at + 4));
        entries.push_back({kind, std::move(name), GetI32(data + end + 1)});
        at = end + 5;
    }
    return entries;
}

void AchievementCache_Load()
{
    // A second load would add the same records again, so only an empty list is filled.
    if (AchievementCache_Count() != 0) return;
    int32_t size = 0;
    void* data = LoadSave_ReadSaveFile(kAchievementCacheFile, &size);
    if (!data) return;
    const std::vector<AchievementEntry> entries =
        AchievementCache_ParseImage(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
    MEM_FREE(data);
    {
        std::lock_guard<CMutex> hold(Lock());
        for (const AchievementEntry& e : entries)
            if (static_cast<int32_t>(g_list.size()) <= kAchievementListLimit) g_list.push_back(e);
    }
    AchievementCache_Save();
}

void AchievementCache_Add(int32_t kind, const char* name, int32_t value)
{
    {
        std::lock_guard<CMutex> hold(Lock());
        // The test comes before the append, so a list of 2048 still takes one more and the most it
        // holds is 2049.
        if (static_cast<int32_t>(g_list.size()) > kAchievementListLimit) return;
        g_list.push_back({kind, name ? name : "", value});
    }
    AchievementCache_Save();
}

void AchievementCache_Save()
{
    const std::vector<uint8_t> image = AchievementCache_FileImage();
    if (image.empty()) {
        if (LoadSave_SaveFileExists(kAchievementCacheFile)) LoadSave_DeleteSaveFile(kAchievementCacheFile);
        return;
    }
    LoadSave_WriteSaveFile(kAchievementCacheFile, image.data(), image.size());
}

std::vector<AchievementEntry> AchievementCache_Entries()
{
    std::lock_guard<CMutex> hold(Lock());
    return {g_list.begin(), g_list.end()};
}

int32_t AchievementCache_Count()
{
    std::lock_guard<CMutex> hold(Lock());
    return static_cast<int32_t>(g_list.size());
}

void AchievementQueue_Update()
{
    if (!g_available || AchievementCache_Count() == 0) return;
    std::lock_guard<CMutex> hold(Lock());
    switch (g_state) {
    case ACHIEVEMENT_IDLE: {
        const AchievementEntry& head = g_list.front();
        g_hasCurrent = true;
        // Set before the service is called, so that a report made from inside the call finds the
        // posting state and is not ignored.
        g_state = ACHIEVEMENT_POSTING;
        if (head.kind == 1) {
            if (g_services.postProgress) g_services.postProgress(head.name.c_str(), head.value);
        } else if (head.kind == 2 || head.kind == 3) {
            if (g_services.postEvent) g_services.postEvent(head.kind, head.name.c_str());
        } else {
            // Neither service takes this kind, so the entry is dropped rather than left to block
            // those behind it.
            RemoveHead();
            g_countdown = kAchievementRetryFrames;
            g_state = ACHIEVEMENT_WAITING;
        }
        break;
    }
    case ACHIEVEMENT_POSTING: break;
    case ACHIEVEMENT_POSTED:
        RemoveHead();
        g_state = ACHIEVEMENT_IDLE;
        break;
    case ACHIEVEMENT_FAILED:
        // The failed entry goes to the end so that the others get their turn: A, B, C becomes B,
        // C, A.
        if (g_hasCurrent && !g_list.empty()) g_list.splice(g_list.end(), g_list, g_list.begin());
        g_hasCurrent = false;
        AchievementCache_Save();
        g_countdown = kAchievementRetryFrames;
        g_state = ACHIEVEMENT_WAITING;
        break;
    case ACHIEVEMENT_WAITING:
        // From 600 the count reaches 0 on the 600th update spent here, and the update after that
        // posts again.
        if (g_countdown > 0) --g_countdown;
        if (g_countdown == 0) g_state = ACHIEVEMENT_IDLE;
        break;
    }
}

void AchievementQueue_Report(bool posted)
{
    std::lock_guard<CMutex> hold(Lock());
    // A report in any other state, such as a second one for the same entry, changes nothing.
    if (g_state == ACHIEVEMENT_POSTING) g_state = posted ? ACHIEVEMENT_POSTED : ACHIEVEMENT_FAILED;
}

AchievementQueueState AchievementQueue_State() { return g_state; }
int32_t AchievementQueue_Countdown() { return g_countdown; }

/*
 * Keeps the table of audio groups and moves each one between unloaded, loading, loaded and
 * unloading. ListSounds must run first, since Load refuses a group with no counted sounds. Load
 * reads the group's file on the caller's thread, points the sounds into it with Audio_WAVs and
 * starts a thread that prepares them; Tick notices when that thread has ended and posts the event.
 * Unload only asks for silence, and Tick frees the buffers and the file once the voices have
 * stopped.
 */
#include "Sound/Audio_Group.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Format.h"
#include "Code/Code_Console.h"
#include "IO/IO_Async.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Main.h"
#include "Support/Support_DSPool.h"
#include "Thread/Platform_Thread.h"

namespace {

constexpr uint32_t kGroupFileHeader = 20;  // "FORM", length, "AUDO", chunk length, entry count
// Indexed by the AudioGroupState value, so the order must match the enum.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

struct GroupRecord {
    AudioGroupState state = AUDIO_GROUP_UNLOADED;
    int32_t index = 0;
    int32_t soundCount = 0;
    // Cells filled so far, which is what UnbindSounds walks; soundCount is the full number and
    // sizes the array.
    int32_t soundsListed = 0;
    std::atomic<int32_t> soundsPrepared{0};
    std::atomic<int32_t> progress{0};  // percent, written by the loader
    // Owned by the record; the group's sounds hold pointers into it until UnbindSounds clears
    // them.
    uint8_t* fileData = nullptr;
    char* name = nullptr;
    CThread* loader = nullptr;
    // The array belongs to the record, the sounds in it to the asset table.
    CAudioSound** sounds = nullptr;
};

struct GroupTable {
    GroupRecord** records = nullptr;
    int32_t count = 0;
};

GroupTable& Table()
{
    static GroupTable table;
    return table;
}

GroupRecord* Record(int32_t group)
{
    const GroupTable& t = Table();
    return group >= 0 && group < t.count ? t.records[group] : nullptr;
}

void SetState(GroupRecord* g, AudioGroupState state)
{
    if (g->state == state) return;
    g->state = state;
    Console_Release()->Output("Audio group %d -> %s\n", static_cast<int>(g->index), kStateNames[state]);
}

// The group's sounds keep nothing of its file once it is gone.
void UnbindSounds(GroupRecord* g, bool freeBuffers)
{
    for (int32_t i = 0; i < g->soundsListed; ++i) {
        CAudioSound* s = g->sounds[i];
        if (!s) continue;
        if (freeBuffers) s->FreeBuffer();
        // With audioEntry null, Prepare does nothing for this sound until a later Load binds it
        // again.
        s->audioEntry = nullptr;
        s->oggData = nullptr;
        s->oggSize = 0;
    }
}

void FreeFile(GroupRecord* g)
{
    MEM_FREE(g->fileData);
    g->fileData = nullptr;
}

uint32_t LoaderMain(CThread* thread)
{
    auto* g = static_cast<GroupRecord*>(thread->UserData());
    Audio_PrepareGroup(g->index);
    return 0;
}

void FreeRecord(GroupRecord* g)
{
    if (!g) return;
    // The thread uses this record and the file data, so it has to end before either is freed.
    if (g->loader) {
        g->loader->WaitForExit();
        Mem_Delete(g->loader);
    }
    MEM_FREE(g->sounds);
    MEM_FREE(g->fileData);
    MEM_FREE(g->name);
    Mem_Delete(g);
}

}  // namespace

bool AudioGroup_FileChunk(const uint8_t* file, uint32_t size, uint32_t* chunkSize)
{
    // "FORM" and the outer length are not read; the chunk's extent and its
    // entry offsets must lie inside the file.
    if (!file || size < kGroupFileHeader || memcmp(file + 8, "AUDO", 4) != 0 || Archive_U32(file + 12) == 0)
        return false;
    // The sum is 64-bit so that a huge length cannot wrap. In a 120-byte file a chunk length of
    // 104 ends the chunk at 120 and gives *chunkSize 104; a length of 500 is cut to the same end.
    uint64_t chunkEnd = 16 + uint64_t{Archive_U32(file + 12)};
    if (chunkEnd > size) chunkEnd = size;
    // Three entries need 20 + 4 * 3 = 32 bytes, so their chunk must end at 32 or later.
    if (kGroupFileHeader + 4 * uint64_t{Archive_U32(file + 16)} > chunkEnd) return false;
    *chunkSize = static_cast<uint32_t>(chunkEnd - 16);
    return true;
}

namespace CAudioGroup {

void InitTable(int32_t count)
{
    FreeAll();
    if (count <= 0) return;
    GroupTable& t = Table();
    t.records = static_cast<GroupRecord**>(MEM_ALLOC(sizeof(GroupRecord*) * static_cast<size_t>(count)));
    if (!t.records) return;
    // Set only once the array exists: after a failed allocation the table stays empty and Record
    // answers null.
    t.count = count;
    for (int32_t i = 0; i < count; ++i) {
        t.records[i] = Mem_New<GroupRecord>();
        if (t.records[i]) t.records[i]->index = i;
    }
}

void SetName(int32_t group, const char* name)
{
    GroupRecord* g = Record(group);
    if (!g) return;
    MEM_FREE(g->name);
    g->name = name ? Mem_CopyText(name) : nullptr;
}

int32_t Count() { return Table().count; }

AudioGroupState State(int32_t group)
{
    if (group == 0) return AUDIO_GROUP_LOADED;
    const GroupRecord* g = Record(group);
    return g ? g->state : AUDIO_GROUP_UNLOADED;
}

bool Load(int32_t group)
{
    GroupRecord* g = group == 0 ? nullptr : Record(group);
    // A group still unloading is refused too, until Tick has freed its old file.
    if (!g || g->soundCount <= 0 || g->state != AUDIO_GROUP_UNLOADED) return false;
    char name[128];
    snprintf(name, sizeof name, "audiogroup%d.dat", static_cast<int>(group));
    int32_t size = 0;
    auto* data = static_cast<uint8_t*>(LoadSave_ReadBundleFile(name, &size));
    if (!data) {
        Console_Release()->Output("Failed to load %s\n", name);
        return false;
    }
    uint32_t chunkSize = 0;
    if (!AudioGroup_FileChunk(data, static_cast<uint32_t>(size), &chunkSize)) {
        Console_Release()->Output("Format error loading %s\n", name);
        MEM_FREE(data);
        return false;
    }
    g->fileData = data;
    SetState(g, AUDIO_GROUP_LOADING);
    g->soundsPrepared = 0;
    g->progress = 0;
    // Binding comes before the thread starts, so Prepare finds the entries in place. Offsets count
    // from data, not from the chunk at data + 16.
    Audio_WAVs(data + 16, chunkSize, data, group);
    if (!g->loader) g->loader = Mem_New<CThread>();
    if (g->loader) g->loader->WaitForExit();  // the previous load's thread has ended; join it
    if (!g->loader || !g->loader->Start(LoaderMain, g)) {
        Console_Release()->Output("Failed to start the loader of audio group %d\n", static_cast<int>(group));
        // The thread never ran, so it made no buffers to free; the pointers into the file must
        // still go before the file does.
        UnbindSounds(g, false);
        FreeFile(g);
        SetState(g, AUDIO_GROUP_UNLOADED);
        return false;
    }
    return true;
}

bool Unload(int32_t group)
{
    GroupRecord* g = group == 0 ? nullptr : Record(group);
    if (!g || g->state != AUDIO_GROUP_LOADED) return false;
    SetState(g, AUDIO_GROUP_UNLOADING);
    Audio_GroupStopAll(group);
    return true;
}

bool IsLoaded(int32_t group) { return State(group) == AUDIO_GROUP_LOADED; }

double GetLoadProgress(int32_t group)
{
    if (group == 0) return 100.0;
    const GroupRecord* g = Record(group);
    if (!g) return 0.0;
    if (g->state == AUDIO_GROUP_LOADED) return 100.0;
    // This can read 100 while the state is still Loading, because only Tick moves the group to
    // Loaded.
    if (g->state == AUDIO_GROUP_LOADING && g->loader) return g->progress.load();
    return 0.0;
}

const char* GetName(int32_t group)
{
    const GroupRecord* g = Record(group);
    return g && g->name ? g->name : "<undefined>";
}

int32_t SoundCount(int32_t group)
{
    const GroupRecord* g = Record(group);
    return g ? g->soundCount : 0;
}

// Must not run during a load, as StepProgress reads soundCount on the loader's thread.
void ListSounds()
{
    GroupTable& t = Table();
    if (t.count == 0) return;
    for (int32_t i = 0; i < t.count; ++i) {
        GroupRecord* g = t.records[i];
        if (!g) continue;
        MEM_FREE(g->sounds);
        g->sounds = nullptr;
        g->soundCount = 0;
        g->soundsListed = 0;
    }
    // The first pass counts, so that the second can allocate each array at its full size and fill
    // it. Sounds in groups 0, 1, 1, 2, 1 give group 1 a count of 3. A sound whose group lies
    // outside the table is in no list.
    const int32_t assets = Audio_GetSoundCount();
    for (int32_t i = 0; i < assets; ++i) {
        const CAudioSound* s = Audio_GetAsset(i);
        if (GroupRecord* g = s ? Record(s->group) : nullptr) ++g->soundCount;
    }
    for (int32_t i = 0; i < assets; ++i) {
        CAudioSound* s = Audio_GetAsset(i);
        GroupRecord* g = s ? Record(s->group) : nullptr;
        if (!g) continue;
        if (!g->sounds) g->sounds = static_cast<CAudioSound**>(MEM_ALLOC(sizeof(CAudioSound*) * static_cast<size_t>(g->soundCount)));
        if (g->sounds && g->soundsListed < g->soundCount) g->sounds[g->soundsListed++] = s;
    }
}

void StepProgress(int32_t group)
{
    GroupRecord* g = Record(group);
    if (!g || g->soundCount <= 0) return;
    const int32_t prepared = ++g->soundsPrepared;
    // Integer division rounds down: with three sounds the steps are 33, 66 and 100.
    g->progress = prepared * 100 / g->soundCount;
}

void Tick()
{
    GroupTable& t = Table();
    for (int32_t i = 1; i < t.count; ++i) {
        GroupRecord* g = t.records[i];
        if (!g) continue;
        if (g->state == AUDIO_GROUP_UNLOADING) {
            if (!Audio_GroupIsSilent(i)) continue;
            UnbindSounds(g, true);
            FreeFile(g);
            SetState(g, AUDIO_GROUP_UNLOADED);
        } else if (g->state == AUDIO_GROUP_LOADING && g->loader && !g->loader->IsRunning()) {
            g->loader->WaitForExit();
            // The state changes before the event is posted, so a handler finds the group loaded.
            // Sounds that got no data do not hold this back.
            SetState(g, AUDIO_GROUP_LOADED);
            const int32_t map = DSMap_CreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id",
                                                      static_cast<double>(i), nullptr);
            if (map >= 0) Async_PostEvent(map, EVENT_OTHER_SAVE_LOAD);
        }
    }
}

void FreeAll()
{
    GroupTable& t = Table();
    // The array and its count stay until the last record is gone. A running loader finds its
    // record through them, and Prepare would move sounds to group 0 if it saw a count of 0.
    for (int32_t i = 0; i < t.count; ++i) FreeRecord(t.records[i]);
    MEM_FREE(t.records);
    t.records = nullptr;
    t.count = 0;
}

}  // namespace CAudioGroup

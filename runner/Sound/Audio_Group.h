// Audio groups. Group 0 lives in the archive and is prepared at start; every
// other group keeps its sounds' data in a file of its own, "audiogroup%d.dat"
// in the game bundle, loaded and unloaded at run time.
//
// States: Unloaded -> Loading (the file was read and bound; a loader thread
// prepares the sounds) -> Loaded (the first tick after the loader ended;
// Other event 72 is posted with {"type": "audiogroup_load", "group_id"}) ->
// Unloading (every voice of the group asked to stop) -> Unloaded (the first
// tick at which none plays: buffers and file data freed, and the sounds no
// longer point into the data). A loader that cannot start leaves the group
// Unloaded and the load fails.
//
// The group file is the archive's form: "FORM", a length the loader
// ignores, then an "AUDO" chunk with a non-zero length whose entry offsets
// count from the file's first byte. Every offset and entry length is checked
// against the file; an entry outside it gives its sound no data.
//
// Threads: the state is the main thread's; the loader's progress is an
// atomic the main thread reads. Shutdown waits for a running loader.
#pragma once

#include <cstdint>

struct CAudioSound;

enum AudioGroupState : int32_t {
    AUDIO_GROUP_UNLOADED = 0,
    AUDIO_GROUP_LOADING = 1,
    AUDIO_GROUP_LOADED = 2,
    AUDIO_GROUP_UNLOADING = 3,
};

constexpr int EVENT_OTHER_SAVE_LOAD = 72;  // ev_save_load

// The "AUDO" chunk of a group file: true when the file has the form above
// and its entry list lies inside it; *chunkSize is then the chunk's bytes
// from offset 16, cut to the file's end.
bool AudioGroup_FileChunk(const uint8_t* file, uint32_t size, uint32_t* chunkSize);

namespace CAudioGroup {

// Makes count groups (Unloaded, empty), replacing any table.
void InitTable(int32_t count);
void SetName(int32_t group, const char* name);
int32_t Count();
// The group's state (Unloaded outside the table; Loaded for group 0).
AudioGroupState State(int32_t group);

bool Load(int32_t group);
bool Unload(int32_t group);
bool IsLoaded(int32_t group);
double GetLoadProgress(int32_t group);
const char* GetName(int32_t group);
// The sound count of a group (0 outside the table).
int32_t SoundCount(int32_t group);
// Counts and lists each group's sounds (once, at preparation).
void ListSounds();
// The loader's step after each prepared sound.
void StepProgress(int32_t group);
void Tick();
void FreeAll();

}  // namespace CAudioGroup

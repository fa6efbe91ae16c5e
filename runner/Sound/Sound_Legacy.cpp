/*
 * Keeps a table of sounds and a separate play list, and routes play, stop and volume requests to
 * the SoundHardware. Sound_Init builds the table and Wave_Init, which walks it and so must run
 * second, points each sound at its bytes. CSound::Restore turns those bytes into a play-list
 * entry, either in Sound_Prepare or when GetHardwareId is first asked. Playing looks at the file
 * name first: music goes to the one music player, whose current file is remembered in musicFile,
 * and other files go by entry id. Releasing a sound frees its entry for reuse.
 */
#include "Sound/Sound_Legacy.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Hardware.h"

namespace {

// A legacy "SOND" entry: nine 32-bit words.
constexpr uint32_t kEntrySize = 36;
// Byte offsets of the words within an entry.
constexpr uint32_t kName = 0, kKind = 4, kExtension = 8, kFile = 12, kEffects = 16, kVolume = 20, kPan = 24,
                   kPreload = 28, kAudioIndex = 32;

// An entry's index is the hardware id that sounds hold, so a released entry is blanked in place
// and not erased; erasing would shift the ids after it. A used entry may have a null sample, as
// music does.
struct PlayEntry {
    bool used = false;
    int32_t kind = 0;
    SoundSample* sample = nullptr;
};

// The vectors sounds and names run in parallel and must grow and shrink together. A null sound
// marks a deleted or unreadable slot.
struct LegacyTable {
    std::vector<CSound*> sounds;
    std::vector<char*> names;
    std::vector<PlayEntry> playList;
    std::string musicFile;  // the file of the music last started, empty after a stop
};

LegacyTable& Table()
{
    static LegacyTable table;
    return table;
}

bool Disabled() { return Audio_NoAudio(); }

bool EndsWith(const char* name, const char* ending)
{
    if (!name) return false;
    const size_t n = strlen(name), e = strlen(ending);
    // The length test comes first, so the pointer never steps before the start of a name shorter
    // than the ending.
    return n >= e && strcasecmp(name + n - e, ending) == 0;
}

bool IsMp3(const char* name) { return EndsWith(name, ".mp3"); }
bool IsMidi(const char* name) { return EndsWith(name, ".mid") || EndsWith(name, ".midi"); }

// With entries used, free, used, the new id is 1; with none free the list grows, which can
// invalidate pointers from Entry.
int32_t NewEntry(int32_t kind)
{
    std::vector<PlayEntry>& list = Table().playList;
    size_t id = 0;
    while (id < list.size() && list[id].used) ++id;
    if (id == list.size()) list.emplace_back();
    // Kind 3 is stored as 1, so its volume goes to the music player in Sound_SetVolumeEntry.
    list[id] = PlayEntry{true, kind == 3 ? 1 : kind, nullptr};
    return static_cast<int32_t>(id);
}

// An id of -1 is ignored, and a free entry holds a null sample, which Free ignores, so releasing
// twice changes nothing.
void ReleaseEntry(int32_t id)
{
    std::vector<PlayEntry>& list = Table().playList;
    if (id < 0 || static_cast<size_t>(id) >= list.size()) return;
    Sound_Hardware().Free(list[static_cast<size_t>(id)].sample);
    list[static_cast<size_t>(id)] = PlayEntry{};
}

PlayEntry* Entry(int32_t id)
{
    std::vector<PlayEntry>& list = Table().playList;
    if (id < 0 || static_cast<size_t>(id) >= list.size() || !list[static_cast<size_t>(id)].used) return nullptr;
    return &list[static_cast<size_t>(id)];
}

char* CopyText(const char* text) { return text ? Mem_CopyText(text) : nullptr; }

// Empties the slot but keeps its index and its name; the caller has checked the range. The sound's
// destructor gives its entry back through Clear.
void FreeSlot(int32_t index)
{
    LegacyTable& t = Table();
    Mem_Delete(t.sounds[static_cast<size_t>(index)]);
    t.sounds[static_cast<size_t>(index)] = nullptr;
}

}  // namespace

// ---- CSound ------------------------------------------------------------------------

void CSound::Clear()
{
    MEM_FREE(extension);
    MEM_FREE(fileName);
    MEM_FREE(fileData);
    extension = fileName = nullptr;
    fileData = nullptr;
    fileSize = 0;
    kind = -1;
    volume = 1.0;
    pan = 0.0;
    effects = 0;
    preload = true;
    Discard();
}

void CSound::Discard()
{
    ReleaseEntry(hardwareId);
    hardwareId = -1;
}

// The result can still be -1, when audio is off or the sound has no data to load.
int32_t CSound::GetHardwareId()
{
    if (hardwareId == -1) Restore();
    return hardwareId;
}

// Does nothing once an id is held. Otherwise it takes one of three routes: an .mp3 of a kind other
// than 0 gets an entry without a sample, other kinds but 3 need bytes from a file or the archive,
// and kind 3 gets a bare music entry.
int32_t CSound::Restore()
{
    if (Disabled() || hardwareId >= 0) return hardwareId;
    if (kind != 0 && extension && strncasecmp(extension, ".mp3", 4) == 0) {
        hardwareId = NewEntry(kind);
    } else if (kind >= 0 && kind != 3) {
        if (!archiveData && !fileData) return hardwareId;
        hardwareId = NewEntry(kind);
        SoundSample* sample = nullptr;
        // Bytes read from a file win over the archive's. Archive bytes of kind 1 are not loaded,
        // because music plays by file name.
        if (fileData) sample = Sound_Hardware().Load(fileData, static_cast<int32_t>(fileSize));
        else if (kind != 1) sample = Sound_Hardware().Load(archiveData + 4, static_cast<int32_t>(Archive_U32(archiveData)));
        // A failed load stores null here and the id stays, so the load is not tried again until
        // Discard; playing such an entry does nothing.
        Table().playList[static_cast<size_t>(hardwareId)].sample = sample;
    } else if (kind == 3) {
        hardwareId = NewEntry(1);
    }
    // With 0 ms the fade has a single step, so the volume is reached at the next Tick.
    if (hardwareId >= 0) Sound_SetVolumeEntry(hardwareId, volume, 0);
    return hardwareId;
}

bool CSound::LoadFromFile(const char* file, int32_t newKind, bool newPreload)
{
    // Clearing first means a failed read leaves an empty sound. It also frees the old strings, so
    // file must not point at this sound's own fileName.
    Clear();
    uint8_t* data = nullptr;
    int64_t size = 0;
    if (!file || !LoadSave_ReadFileForStream(file, &data, &size)) return false;
    // From "sfx/boom.wav" come ".wav" and "boom.wav"; from "a.b/c" an empty extension and "c",
    // since the point belongs to the folder. A forward slash is looked for only when there is no
    // backslash.
    const char* dot = strrchr(file, '.');
    const char* slash = strrchr(file, '\\');
    if (!slash) slash = strrchr(file, '/');
    extension = CopyText(dot && (!slash || dot > slash) ? dot : "");
    fileName = CopyText(slash ? slash + 1 : file);
    // The sound takes over the data and frees it in Clear.
    fileData = data;
    fileSize = size;
    kind = newKind;
    preload = newPreload;
    // Comes last because Restore reads the kind, extension and data set above.
    if (preload) Restore();
    return true;
}

// ---- the archive -------------------------------------------------------------------

void Sound_ClearAll()
{
    LegacyTable& t = Table();
    for (size_t i = 0; i < t.sounds.size(); ++i) {
        FreeSlot(static_cast<int32_t>(i));
        MEM_FREE(t.names[i]);
    }
    t.sounds.clear();
    t.names.clear();
    for (size_t id = 0; id < t.playList.size(); ++id) ReleaseEntry(static_cast<int32_t>(id));
    t.playList.clear();
    t.musicFile.clear();
}

bool Sound_Init(uint8_t* body, uint32_t, uint8_t*)
{
    Console_Progress()->Output("Sound_Init()\n");
    Sound_ClearAll();
    LegacyTable& t = Table();
    const uint32_t count = Archive_ListCount(body);
    // Slots are sized up front and filled by index, so an entry that cannot be read leaves a null
    // and later sounds keep their archive numbers.
    t.sounds.assign(count, nullptr);
    t.names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = Archive_ListEntry(body, i, kEntrySize);
        if (!entry) continue;
        auto* sound = Mem_New<CSound>();
        sound->kind = Archive_I32(entry + kKind);
        sound->extension = Archive_StringCopy(Archive_U32(entry + kExtension));
        sound->fileName = Archive_StringCopy(Archive_U32(entry + kFile));
        sound->effects = Archive_I32(entry + kEffects);
        sound->volume = Archive_F32(entry + kVolume);
        sound->pan = Archive_F32(entry + kPan);
        sound->preload = Archive_U32(entry + kPreload) != 0;
        sound->audioIndex = Archive_I32(entry + kAudioIndex);
        t.sounds[i] = sound;
        t.names[i] = Archive_StringCopy(Archive_U32(entry + kName));
    }
    return true;
}

// The body holds a count, then that many 32-bit offsets measured from base, not from the chunk.
// Sounds whose offset fails a check keep a null archiveData, and the result is true all the same.
bool Wave_Init(uint8_t* body, uint32_t length, uint8_t* base)
{
    Console_Progress()->Output("Wave_Init()\n");
    if (!body || !base || length < 4) return true;
    const uint64_t chunkStart = static_cast<uint64_t>(body - base);
    const uint64_t chunkEnd = chunkStart + length;
    const uint32_t entries = Archive_U32(body);
    // Sums are made in 64 bits, so large counts and offsets cannot wrap round. With the chunk at
    // 1000 and 3 entries the list ends at 1016, and sound data may not begin before that.
    const uint64_t listEnd = chunkStart + 4 + 4 * uint64_t{entries};
    for (CSound* sound : Table().sounds) {
        if (!sound) continue;
        sound->archiveData = nullptr;
        // The offset's own place is checked against the chunk as well, since the count may claim
        // more entries than the chunk can hold.
        if (sound->audioIndex < 0 || static_cast<uint32_t>(sound->audioIndex) >= entries ||
            chunkStart + 4 + 4 * uint64_t(sound->audioIndex) + 4 > chunkEnd)
            continue;
        // The tests that follow depend on their order: the length word at the offset is read only
        // once it is known to lie inside the chunk.
        const uint32_t offset = Archive_U32(body + 4 + 4 * static_cast<size_t>(sound->audioIndex));
        // An entry outside the chunk silences its sound, not the game.
        if (offset == 0 || offset < listEnd || uint64_t{offset} + 4 > chunkEnd ||
            uint64_t{offset} + 4 + Archive_U32(base + offset) > chunkEnd)
            continue;
        // Points into the archive image without copying it. The image must stay in memory, because
        // Restore may read it much later, or again after Discard.
        sound->archiveData = base + offset;
    }
    return true;
}

// Accepts the chunk unexamined when the archive selects the audio system; otherwise it has the
// entries checked, naming the three words that refer to strings.
bool Sound_CheckLegacyChunk(ArchiveCheck& check)
{
    static const uint32_t kTexts[] = {kName, kExtension, kFile};
    return Audio_ArchiveSelectsAudioSystem(check) ||
           check.ListOfEntries(check.BodyOffset(), kEntrySize, "sound", 1, kTexts, 3);
}

namespace {

bool CheckLegacyAudio(ArchiveCheck& check)
{
    return Audio_ArchiveSelectsAudioSystem(check) || check.List(check.BodyOffset(), "audio data list", nullptr);
}

}  // namespace

void Sound_RegisterChunkReaders()
{
    GameData_RegisterChunk(
        ChunkReader{"SOND", Sound_Init, Sound_CheckLegacyChunk, CHUNK_LEGACY_AUDIO, nullptr, Sound_ClearAll});
    // Wave_Init allocates nothing and only sets pointers in the sounds, so Sound_ClearAll, given
    // with "SOND", covers both chunks.
    GameData_RegisterChunk(ChunkReader{"AUDO", Wave_Init, CheckLegacyAudio, CHUNK_LEGACY_AUDIO});
}

void Sound_UnregisterChunkReaders()
{
    GameData_UnregisterChunk("SOND", CHUNK_LEGACY_AUDIO);
    GameData_UnregisterChunk("AUDO", CHUNK_LEGACY_AUDIO);
}

// Belongs after both chunks are read: without archiveData, Restore would find no bytes for the
// archive's samples.
bool Sound_Prepare()
{
    for (CSound* sound : Table().sounds)
        if (sound && sound->preload) sound->Restore();
    return true;
}

// ---- the table ---------------------------------------------------------------------

int32_t Sound_Count() { return static_cast<int32_t>(Table().sounds.size()); }

CSound* Sound_Get(int32_t index)
{
    LegacyTable& t = Table();
    return index >= 0 && static_cast<size_t>(index) < t.sounds.size() ? t.sounds[static_cast<size_t>(index)] : nullptr;
}

bool Sound_Exists(int32_t index) { return Sound_Get(index) != nullptr; }

// Case matters, and with equal names the lowest index wins.
int32_t Sound_Find(const char* name)
{
    LegacyTable& t = Table();
    if (!name) return -1;
    for (size_t i = 0; i < t.sounds.size(); ++i)
        if (t.sounds[i] && t.names[i] && strcmp(t.names[i], name) == 0) return static_cast<int32_t>(i);
    return -1;
}

const char* Sound_GetName(int32_t index)
{
    LegacyTable& t = Table();
    if (!Sound_Exists(index) || !t.names[static_cast<size_t>(index)]) return "<undefined>";
    return t.names[static_cast<size_t>(index)];
}

int32_t Sound_Add(const char* file, int32_t kind, bool preload)
{
    LegacyTable& t = Table();
    auto* sound = Mem_New<CSound>();
    t.sounds.push_back(sound);
    // Pushed even when the load fails below, to keep names in step with sounds.
    t.names.push_back(CopyText(file ? file : ""));
    // A file that cannot be loaded leaves its slot holding an empty sound.
    if (!sound->LoadFromFile(file, kind, preload)) return -1;
    return static_cast<int32_t>(t.sounds.size() - 1);
}

bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload)
{
    LegacyTable& t = Table();
    // Only the range is checked, so a deleted slot can be filled again. The name is left as it
    // was, which for a deleted slot is null, so Sound_Find still passes over it.
    if (index < 0 || static_cast<size_t>(index) >= t.sounds.size()) return false;
    FreeSlot(index);
    auto* sound = Mem_New<CSound>();
    t.sounds[static_cast<size_t>(index)] = sound;
    return sound->LoadFromFile(file, kind, preload);
}

// Leaves a hole instead of closing the gap, so the indices of other sounds stay valid.
bool Sound_Delete(int32_t index)
{
    LegacyTable& t = Table();
    if (!Sound_Exists(index)) return false;
    FreeSlot(index);
    MEM_FREE(t.names[static_cast<size_t>(index)]);
    t.names[static_cast<size_t>(index)] = nullptr;
    return true;
}

void Sound_FreeLegacy() { Sound_ClearAll(); }

// Sounds stay in the table with hardwareId -1, so the next use loads them again. Call it before
// SoundHardware::Quit, which deletes the samples that the entries still point to.
void Sound_ReleaseSamples()
{
    LegacyTable& t = Table();
    for (CSound* sound : t.sounds)
        if (sound) sound->Discard();
    for (size_t id = 0; id < t.playList.size(); ++id) ReleaseEntry(static_cast<int32_t>(id));
    t.musicFile.clear();
}

// ---- playing ---------------------------------------------------------------------

int32_t Sound_PlayListCount() { return static_cast<int32_t>(Table().playList.size()); }

bool Sound_PlayListUsed(int32_t id) { return Entry(id) != nullptr; }

SoundSample* Sound_PlayListSample(int32_t id)
{
    PlayEntry* entry = Entry(id);
    return entry ? entry->sample : nullptr;
}

// The ending of the name decides before the id does, so music plays even with an id of -1. A null
// name counts as neither kind of music and falls through to the entry.
void Sound_PlayFile(const char* file, int32_t id, bool loop)
{
    if (Disabled()) return;
    if (IsMp3(file)) {
        Table().musicFile = file;
        Sound_Hardware().PlayMP3(file, loop);
    } else if (IsMidi(file)) {
        Table().musicFile = file;
        Sound_Hardware().PlayMIDI(file, loop);
    } else if (PlayEntry* entry = Entry(id)) {
        Sound_Hardware().Play(entry->sample, loop);
    }
}

bool Sound_IsPlayingFile(const char* file, int32_t id)
{
    if (Disabled()) return false;
    LegacyTable& t = Table();
    // The name must match exactly the one that started the music, including case; any other name
    // is answered by its entry's sample.
    if (file && !t.musicFile.empty() && t.musicFile == file) return Sound_Hardware().PlayingMP3();
    if (PlayEntry* entry = Entry(id)) return Sound_Hardware().Playing(entry->sample);
    return false;
}

void Sound_StopFile(const char* file, int32_t id)
{
    if (Disabled()) return;
    LegacyTable& t = Table();
    if (file && !t.musicFile.empty() && t.musicFile == file) {
        Sound_Hardware().StopMusic();
        // Forgetting the name makes later calls with this file fall through to the entry.
        t.musicFile.clear();
    } else if (PlayEntry* entry = Entry(id)) {
        Sound_Hardware().Stop(entry->sample);
    }
}

void Sound_StopAllFiles()
{
    if (Disabled()) return;
    for (PlayEntry& entry : Table().playList)
        if (entry.used) Sound_Hardware().Stop(entry.sample);
    Sound_Hardware().StopMusic();
}

void Sound_SetVolumeEntry(int32_t id, double volume, int32_t milliseconds)
{
    if (Disabled()) return;
    PlayEntry* entry = Entry(id);
    if (!entry) return;
    // Every entry of kind 1 shares the volume of the single music player, so setting one sets it
    // for whatever music is playing.
    if (entry->kind == 1) Sound_Hardware().SetMusicVolume(static_cast<float>(volume), milliseconds);
    else Sound_Hardware().SetVolume(entry->sample, static_cast<float>(volume), milliseconds);
}

void Sound_SetMasterVolume(float volume)
{
    if (!Disabled()) Sound_Hardware().SetMasterVolume(volume);
}

void Sound_Play(int32_t index, bool loop)
{
    CSound* sound = Sound_Get(index);
    if (!sound || Disabled()) return;
    // Loads the sound on first use, so a sound that does not preload pays for decoding here.
    const int32_t id = sound->GetHardwareId();
    Sound_PlayFile(sound->fileName, id, loop);
    // One millisecond makes a single fade step, so the sound's own volume is reached at the next
    // Tick, undoing an earlier fade. An id of -1 is ignored.
    Sound_SetVolumeEntry(id, sound->volume, 1);
}

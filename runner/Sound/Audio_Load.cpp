// The audio system's chunk readers ("SOND", "AGRP", "AUDO"), the sound
// records made from them, and the preparation that makes sounds playable.
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Validate.h"
#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_OggDecode.h"

namespace {

// An "SOND" entry: nine 32-bit words.
constexpr uint32_t kSoundEntrySize = 36;
// Byte offsets into the entry. The words at 16 and 24 have no name here because nothing reads
// them, and the last word, at 32, ends the entry at 36.
constexpr uint32_t kSoundName = 0;
constexpr uint32_t kSoundFlags = 4;
constexpr uint32_t kSoundTypeName = 8;
constexpr uint32_t kSoundFileName = 12;
constexpr uint32_t kSoundVolume = 20;
constexpr uint32_t kSoundGroup = 28;
constexpr uint32_t kSoundAudioIndex = 32;
// An "AGRP" entry: the group's name first.
constexpr uint32_t kGroupEntrySize = 4;

}  // namespace

// ---- records ---------------------------------------------------------------------------

void CAudioSound::LoadFromChunk(const uint8_t* entry)
{
    // This is the sound's file name; the asset name goes to Audio_SetAsset separately. The record
    // must be new, since name and streamPath are overwritten here without being freed.
    name = Archive_StringCopy(Archive_U32(entry + kSoundFileName));
    gain = Archive_F32(entry + kSoundVolume);
    pitch = 1.0f;  // the entry's pitch is not used
    audioIndex = Archive_I32(entry + kSoundAudioIndex);
    group = Archive_I32(entry + kSoundGroup);
    gainStep = 0.0f;
    gainTicks = 0;
    audioEntry = nullptr;
    alBuffer = 0;
    length = -1.0f;
    sampleRate = 0;
    totalSamples = 0;
    channels = 1;
    startPosition = 0.0f;
    decompressOnLoad = false;
    // The flag word has two forms, told apart by its signed value. Below 100 it is a plain kind: 0
    // or a negative value means neither streamed nor compressed, and 1 means both. From 100 up it
    // must equal one of the three constants exactly; another value leaves all three switches
    // false, and Prepare then treats the data as a WAVE.
    const uint32_t flags = Archive_U32(entry + kSoundFlags);
    const int32_t value = static_cast<int32_t>(flags);
    streamed = compressed = false;
    if (value < 100) {
        streamed = compressed = value > 0;
    } else if (flags == kSoundFlagStreamed) {
        streamed = compressed = true;
    } else if (flags == kSoundFlagCompressed) {
        compressed = true;
    } else if (flags == kSoundFlagDecompressOnLoad) {
        decompressOnLoad = true;
    }
    oggData = nullptr;
    oggSize = 0;
    streamPath = nullptr;
}

void CAudioSound::FreeBuffer()
{
    AudioDevice* device = Audio_Device();
    // Both 0 (no buffer yet) and -1 (already freed) fail the first test, so calling this twice
    // deletes the buffer once.
    if (alBuffer > 0 && device && device->IsBuffer(static_cast<uint32_t>(alBuffer))) {
        const uint32_t buffer = static_cast<uint32_t>(alBuffer);
        device->DeleteBuffers(1, &buffer);
    }
    alBuffer = -1;
}

// Leaves audioEntry and oggData alone, because the ones set by the chunk readers and Prepare point
// into data the sound does not own.
void CAudioSound::Destroy()
{
    MEM_FREE(name);
    name = nullptr;
    MEM_FREE(streamPath);
    streamPath = nullptr;
    FreeBuffer();
    queueVoice = nullptr;
}

void CAudioSound::Prepare(int32_t preparingGroup)
{
    // No entry was bound, because the index, the offset or the length was bad or the offset was 0;
    // the sound stays without data.
    if (!audioEntry) return;
    // Without a group table there is only group 0, so the sound is prepared whatever group was
    // asked for.
    if (CAudioGroup::Count() == 0) group = 0;
    else if (group != preparingGroup) return;
    const uint32_t size = Archive_U32(audioEntry);
    // An entry is a 32-bit byte count followed by that many bytes. Audio_WAVs has checked that
    // they all lie inside the chunk.
    const uint8_t* bytes = audioEntry + 4;
    if (streamed) {
        MEM_FREE(streamPath);
        streamPath = nullptr;  // found on first play
    } else if (decompressOnLoad) {
        // oggData is set before the call because DecompressOgg is given only the sound. It points
        // into the archive or the group file, which must stay in memory as long as the sound uses
        // it.
        oggData = bytes;
        oggSize = static_cast<int32_t>(size);
        alBuffer = static_cast<int32_t>(DecompressOgg(this));
    } else if (compressed) {
        oggData = bytes;
        oggSize = static_cast<int32_t>(size);
    } else if (AudioDevice* device = Audio_Device()) {
        const char* why = "";
        // On failure alBuffer keeps its old value and the reason is printed, so one bad WAVE does
        // not stop the others from being prepared.
        const uint32_t buffer = device->CreateBufferFromWave(bytes, size, &why);
        if (buffer != 0) alBuffer = static_cast<int32_t>(buffer);
        else Console_Release()->Output("Error reading the WAVE data of sound %s: %s\n", name ? name : "", why);
    }
}

// ---- chunk readers ------------------------------------------------------------------------

bool Audio_Load(uint8_t* body, uint32_t, uint8_t*)
{
    Console_Progress()->Output("Audio_Load()\n");
    const uint32_t count = Archive_ListCount(body);
    Audio_SetAssetCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = Archive_ListEntry(body, i, kSoundEntrySize);
        // A skipped entry leaves its cell unset, so later sounds keep the index they have in the
        // list.
        if (!entry) continue;
        auto* sound = Mem_New<CAudioSound>();
        if (!sound) continue;
        sound->LoadFromChunk(entry);
        Audio_SetAsset(static_cast<int32_t>(i), sound, Archive_StringCopy(Archive_U32(entry + kSoundName)));
    }
    return true;
}

bool AudioGroup_LoadChunk(uint8_t* body, uint32_t, uint8_t*)
{
    Console_Progress()->Output("AudioGroup_Load()\n");
    const uint32_t count = Archive_ListCount(body);
    // An empty list makes no table. With a count of 0, Audio_WAVs and Prepare put the sounds in
    // group 0.
    if (count == 0) return true;
    CAudioGroup::InitTable(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = Archive_ListEntry(body, i, kGroupEntrySize);
        // A missing entry gives a null name, which GetName shows as "<undefined>".
        CAudioGroup::SetName(static_cast<int32_t>(i), entry ? Archive_String(Archive_U32(entry)) : nullptr);
    }
    return true;
}

bool Audio_WAVsChunk(uint8_t* body, uint32_t length, uint8_t* base)
{
    return Audio_WAVs(body, length, base, 0);
}

// Binds the sounds of one group to their data, for the archive's chunk with group 0 and for a
// group file through CAudioGroup::Load. Bad entries are reported and skipped, and the result is
// true in either case.
bool Audio_WAVs(const uint8_t* data, uint32_t size, const uint8_t* base, int32_t group)
{
    Console_Progress()->Output("Audio_WAVs()\n");
    if (!data || !base || data < base || size < 4) return true;
    // Entries must lie inside the chunk: offsets count from base.
    const uint64_t chunkStart = static_cast<uint64_t>(data - base);
    // Positions are 64-bit, as an offset near the top of the 32-bit range plus a length would wrap
    // and pass the tests below.
    const uint64_t chunkEnd = chunkStart + size;
    const uint32_t entries = Archive_U32(data);
    // Data can start only after the list. With a chunk at 16 and 3 entries, the list ends at 16 +
    // 4 + 12 = 32, so an offset of 28 is refused and 32 is accepted.
    const uint64_t listEnd = chunkStart + 4 + 4 * uint64_t{entries};
    const int32_t assets = Audio_GetSoundCount();
    for (int32_t i = 0; i < assets; ++i) {
        CAudioSound* sound = Audio_GetAsset(i);
        if (!sound) continue;
        if (CAudioGroup::Count() == 0) sound->group = 0;
        if (sound->group != group) continue;
        // Cleared first, so a sound whose entry is refused below does not keep a pointer from an
        // earlier binding.
        sound->audioEntry = nullptr;
        if (sound->audioIndex < 0) continue;
        const uint32_t index = static_cast<uint32_t>(sound->audioIndex);
        // The count in the data is not enough on its own: the cell must also lie inside the chunk.
        // Index 2 of a chunk at 16 is read from bytes 28 to 31.
        if (index >= entries || chunkStart + 4 + 4 * uint64_t{index} + 4 > chunkEnd) {
            Console_Release()->Output("Audio_WAVs: sound %d names audio entry %u, which does not exist\n",
                                      static_cast<int>(i), index);
            continue;
        }
        const uint32_t offset = Archive_U32(data + 4 + 4 * size_t{index});
        // An offset of 0 means the entry has no data, which is not reported.
        if (offset == 0) continue;
        // The order matters: the length word is read only after the test before it has shown that
        // its four bytes are inside the chunk.
        if (offset < listEnd || uint64_t{offset} + 4 > chunkEnd ||
            uint64_t{offset} + 4 + Archive_U32(base + offset) > chunkEnd) {
            Console_Release()->Output("Audio_WAVs: audio entry %u lies outside its chunk\n", index);
            continue;
        }
        sound->audioEntry = base + offset;
    }
    return true;
}

// ---- checks ----------------------------------------------------------------------------

// When the options do not select the audio system these readers read
// nothing, and the legacy sound device's records, of another layout, are not
// theirs to judge.
bool Audio_ArchiveSelectsAudioSystem(const ArchiveCheck& check)
{
    uint32_t body = 0, length = 0;
    if (!check.FindChunk(Archive_Tag("OPTN"), &body, &length) || length < 12) return false;
    const uint8_t* options = check.Base() + body;
    if (Archive_I32(options) >= 0) return Archive_U32(options + 8) != 0;  // the older layout's flag word
    // A first word below zero marks the newer layout, and only the required layout version is
    // accepted before the flags word is read.
    if (Archive_U32(options + Optn::kLayoutVersion) != Optn::kRequiredLayout) return false;
    return (Archive_U32(options + Optn::kFlagsWord) & Optn::kNewAudio) != 0;
}

bool Audio_CheckSoundChunk(ArchiveCheck& check)
{
    // Offsets of the entry's text words. The type name is checked too, though LoadFromChunk does
    // not read it.
    static const uint32_t kTexts[] = {kSoundName, kSoundTypeName, kSoundFileName};
    return !Audio_ArchiveSelectsAudioSystem(check) ||
           check.ListOfEntries(check.BodyOffset(), kSoundEntrySize, "sound", 1, kTexts, 3);
}

bool Audio_CheckGroupChunk(ArchiveCheck& check)
{
    static const uint32_t kName[] = {0};
    return !Audio_ArchiveSelectsAudioSystem(check) ||
           check.ListOfEntries(check.BodyOffset(), kGroupEntrySize, "audio group", 1, kName, 1);
}

// The list must fit; each entry is checked where a sound binds it, so one
// bad entry silences one sound, not the game.
bool Audio_CheckAudioChunk(ArchiveCheck& check)
{
    return !Audio_ArchiveSelectsAudioSystem(check) || check.List(check.BodyOffset(), "audio data list", nullptr);
}

void Audio_RegisterChunkReaders()
{
    // AUDO depends on the other two. It binds data to the records SOND made, and if it ran before
    // AGRP had filled the group table, Audio_WAVs would move every sound to group 0.
    GameData_RegisterChunk(
        ChunkReader{"SOND", Audio_Load, Audio_CheckSoundChunk, CHUNK_NEW_AUDIO, nullptr, Audio_ResetAssets});
    GameData_RegisterChunk(ChunkReader{"AGRP", AudioGroup_LoadChunk, Audio_CheckGroupChunk, CHUNK_NEW_AUDIO});
    GameData_RegisterChunk(ChunkReader{"AUDO", Audio_WAVsChunk, Audio_CheckAudioChunk, CHUNK_NEW_AUDIO});
}

void Audio_UnregisterChunkReaders()
{
    GameData_UnregisterChunk("SOND", CHUNK_NEW_AUDIO);
    GameData_UnregisterChunk("AGRP", CHUNK_NEW_AUDIO);
    GameData_UnregisterChunk("AUDO", CHUNK_NEW_AUDIO);
}

// ---- preparation ---------------------------------------------------------------------------

void Audio_Prepare()
{
    if (!Audio_IsOn()) return;
    // Comes first because CAudioGroup::Load needs the counts and UnbindSounds the lists. Only
    // group 0 is prepared here; the others wait for their own load.
    CAudioGroup::ListSounds();
    const int32_t assets = Audio_GetSoundCount();
    for (int32_t i = 0; i < assets; ++i)
        if (CAudioSound* sound = Audio_GetAsset(i)) sound->Prepare(0);
}

// Runs on the loader's thread and reads the asset table, so that table must not change until the
// thread has ended. Each sound of the group counts as a step, even one with no data, so progress
// still reaches 100.
void Audio_PrepareGroup(int32_t group)
{
    const int32_t assets = Audio_GetSoundCount();
    for (int32_t i = 0; i < assets; ++i) {
        CAudioSound* sound = Audio_GetAsset(i);
        if (!sound || sound->group != group) continue;
        sound->Prepare(group);
        CAudioGroup::StepProgress(group);
    }
}

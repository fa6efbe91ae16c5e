// The audio system: sounds and voices on a fixed pool of device sources.
//
// Every playable thing is a CAudioSound with a sound id and every playing
// instance of one a CAudioVoice with a voice id (the id spaces are in
// Audio_Sound.h). A play takes a voice, stealing one of lower priority when
// the pool is full. Once per frame Audio_Tick advances the frame-counted
// fades and soft stops, pushes the composed gains and lets voices follow
// their emitters. Ogg sounds (streamed or compressed) play through the Ogg
// engine (Audio_Ogg.h); emitters and the listener are Audio_Emitter.h's;
// audio groups Audio_Group.h's.
//
// On and off. The system is on when the archive's options select it (bit
// 0x4, Option_NewAudio) and "-noaudio" was not given, from Audio_Init on.
// With "-noaudio" every operation returns at once with its failure value:
// -1 for ids and indexes, 0 or false for queries, 1 for pitches,
// "<undefined>" for names. With the system off they are inert too.
//
// Life: the chunk readers (Audio_Load, AudioGroup_Load, Audio_WAVs) fill the
// tables at load; Audio_Init (through Sound_CreateHardware) builds the pool
// on a device; Audio_Prepare makes group 0 playable; Audio_Tick runs every
// frame; the game's end stops every voice; Audio_Quit gives the device back
// and Audio_FreeAll empties every table (also when the system never came on).
//
// Buffer sounds, play queues and recorders are Audio_Buffer.h's; sync
// groups answer "no group".
//
// Main thread only, except CAudioSound::Prepare and Audio_PrepareGroup,
// which the audio-group loader thread runs for the sounds of its group.
#pragma once

#include <cstdint>

#include "Sound/Audio_Sound.h"

class AudioDevice;
class ArchiveCheck;

// ---- services of other modules ---------------------------------------------

struct AudioServices {
    // Frames per second for fades: the game timing object's rate while it is
    // in use, else the room's speed; 0 or less (or null) counts as 30.
    int32_t (*framesPerSecond)() = nullptr;
    // Replaces the debug overlay's flags word (audio display 0x10, sync
    // groups 0x20); null: the word is kept here (Audio_DebugFlags).
    void (*setDebugFlags)(uint32_t flags) = nullptr;
};
void Audio_SetServices(const AudioServices& services);
const AudioServices& Audio_Services();

// ---- state ------------------------------------------------------------------

// "-noaudio" (set before Audio_Init).
void Audio_SetNoAudio(bool noAudio);
bool Audio_NoAudio();
// The audio-system flag: on from Audio_Init when the options select it.
bool Audio_IsOn();
AudioDevice* Audio_Device();
int32_t Audio_SourceCount();
uint32_t Audio_SourceName(int32_t index);  // 0 outside the pool
int32_t Audio_VoiceLimit();
int32_t Audio_VoiceCount();
CAudioVoice* Audio_VoiceAt(int32_t index);  // null outside the array
int32_t Audio_NextVoiceId();
int32_t Audio_DefaultListenerMask();
void Audio_SetDefaultListenerMask(int32_t mask);
constexpr float kAudioDefaultMaxDistance = 100000.0f;
// The debug overlay's flags word when no overlay took it.
uint32_t Audio_DebugFlags();

// ---- loading ----------------------------------------------------------------

// The chunk readers ("SOND", "AGRP", "AUDO"; read only while the new audio
// system is selected) and their structure checks. Registered by the game
// loader with the other readers.
bool Audio_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool AudioGroup_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base);
bool Audio_WAVsChunk(uint8_t* body, uint32_t length, uint8_t* base);
bool Audio_CheckSoundChunk(ArchiveCheck& check);
// Whether the archive's options select the audio system, read as the options
// reader will (the checks run before any chunk is read).
bool Audio_ArchiveSelectsAudioSystem(const ArchiveCheck& check);
bool Audio_CheckGroupChunk(ArchiveCheck& check);
bool Audio_CheckAudioChunk(ArchiveCheck& check);
// Empties the sound-asset table before a load.
void Audio_ResetAssets();
void Audio_RegisterChunkReaders();
void Audio_UnregisterChunkReaders();
// Binds the entries of an "AUDO" chunk body (data, size bytes; entry offsets
// count from base) to the sounds of the group. An entry whose offset, length
// word or bytes lie outside the chunk gives its sound no data. True.
bool Audio_WAVs(const uint8_t* data, uint32_t size, const uint8_t* base, int32_t group);
// Game preparation: lists each group's sounds and prepares group 0.
void Audio_Prepare();
// The audio-group loader's work: prepares every sound of the group.
void Audio_PrepareGroup(int32_t group);

// ---- start-up, frame, shutdown ----------------------------------------------

// Starts the system on the device (kept, not owned; null with the system
// off or "-noaudio"): the listener, the source pool (128), the distance model.
void Audio_Init(AudioDevice* device);
void Audio_Tick();
// Every voice stopped, the Ogg engine and the groups shut down, the sources
// given back; then the tables emptied. Nothing of the device is touched with
// the system off.
void Audio_Quit();
// Empties every table (sounds, names, voices, emitters, the listener, the
// groups); a second call finds nothing.
void Audio_FreeAll();
// Reads the device's error word; prints "OpenAL error: %d (%s)\n" with the
// label, or "OpenAL error: %d\n" without one. Returns the error.
int32_t Audio_CheckError(const char* label);

// The pool: count sources, the Ogg engine's channels over them, the voice
// limit. Audio_SetChannelCount (audio_channel_num) rebuilds it.
// False (reported) when the device cannot make that many.
bool Audio_CreateSources(int32_t count);
// The most channels audio_channel_num sets up: the sources OpenAL Soft gives
// one context unless its configuration says otherwise.
constexpr int32_t kAudioMaxChannels = 256;
void Audio_SetChannelCount(int32_t count);

// ---- sounds and voices -------------------------------------------------------

CAudioSound* Audio_GetSound(int32_t id);
CAudioVoice* Audio_FindVoice(int32_t voiceId);      // active, not soft-stopping
CAudioVoice* Audio_FindVoiceOfSound(int32_t soundId);
inline bool Audio_IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }
inline bool Audio_IsStreamId(int32_t id) { return id >= kAudioStreamBase && id < kAudioVoiceBase; }
// The sound-asset table and its names.
int32_t Audio_GetSoundCount();
CAudioSound* Audio_GetAsset(int32_t index);
const char* Audio_GetSoundName(int32_t index);
// The stream table (for the Ogg engine, which frees destroyed streams).
int32_t Audio_StreamCount();
CAudioSound* Audio_StreamAt(int32_t index);
void Audio_FreeStreamAt(int32_t index);

CAudioVoice* Audio_NewVoice(int32_t soundId, float priority);
// The voice's fields for a new play: next id, sound, loop, priority, gain
// and pitch 1, no fade.
void Audio_SetUpVoice(CAudioVoice* voice, int32_t soundId, bool loop, float priority);
// Resolves the sound and its group for a play: null after printing
// "Error: no sound exists for soundid %d\n" or the group's message
// (*groupRefused set then).
CAudioSound* Audio_SoundForPlay(int32_t soundId, bool* groupRefused);
int32_t Audio_PlaySoundSimple(int32_t soundId, float priority, bool loop);
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
// A streamed sound's file, resolved in the game bundle on first use.
void Audio_ResolveStreamPath(CAudioSound* sound);

void Audio_StopVoice(CAudioVoice* voice, bool atOnce);
void Audio_ReleaseVoice(CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool atOnce);
void Audio_GroupStopAll(int32_t group);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_VoiceIsPlaying(const CAudioVoice* voice);
bool Audio_VoiceIsPaused(const CAudioVoice* voice);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
// True when no active voice plays a sound of the group.
bool Audio_GroupIsSilent(int32_t group);

// Takes a queue voice's processed buffers off its source, freeing their
// buffer sounds and reporting each piece (Audio_Buffer.h); nothing for null.
void Audio_UnqueueProcessed(CAudioVoice* voice, int32_t soundId, bool shutdown);

// ---- gains, pitch, positions, queries ---------------------------------------

// Frames a fade of ms milliseconds takes at the current frame rate (at least 1).
int32_t Audio_FadeFrames(int32_t milliseconds);
void Audio_ApplyVoiceGain(CAudioVoice* voice);
void Audio_ApplySoundGain(int32_t soundId);
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int32_t milliseconds);
void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds);
float Audio_GetSoundGain(int32_t soundId);
float Audio_SoundGetGain(int32_t id);
float Audio_SoundGetPitch(int32_t id);
void Audio_SetSoundPitch(int32_t id, float pitch);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPosition(int32_t id, float seconds);
float Audio_SoundLength(int32_t id);

bool Audio_Exists(int32_t id);
// The name (a text of the table, or "<undefined>").
const char* Audio_GetName(int32_t id);
int32_t Audio_GetType(int32_t id);
int32_t Audio_System();
int32_t Audio_Find(const char* name);

// Streams: an Ogg file of the save area, else of the bundle.
int32_t Audio_CreateStream(const char* fileName);
int32_t Audio_DestroyStream(int32_t id);

// Sync groups (the Ogg engine's; a later part): passed through.
int32_t Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int32_t group);
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
float Audio_SyncGroupGetTrackPos(int32_t group);
void Audio_SyncGroupDebug(int32_t group);
void Audio_SetDebug(bool on);
void Audio_SetDebugFlags(uint32_t flags);

// ---- for the module's own files ------------------------------------------------

// A gain with its frame-counted fade, as sounds and voices both hold one.
// Sets the gain (a time of 0: at once; true when it changed and must be
// applied) or starts a fade over Audio_FadeFrames of the time.
template <class Record>
bool Audio_SetGainOf(Record* record, float gain, int32_t milliseconds)
{
    if (milliseconds == 0) {
        if (record->gain == gain && record->gainTicks == 0) return false;
        record->gain = gain;
        record->gainTicks = 0;
        return true;
    }
    const int32_t frames = Audio_FadeFrames(milliseconds);
    record->gainStep = (gain - record->gain) / static_cast<float>(frames);
    record->gainTicks = frames;
    return false;
}
// One frame of a running fade; the gain stays within 0 .. 1 while it fades.
template <class Record>
void Audio_StepGainOf(Record* record)
{
    if (record->gainTicks <= 0) return;
    const float gain = record->gain + record->gainStep;
    record->gain = gain < 0.0f ? 0.0f : gain > 1.0f ? 1.0f : gain;
    --record->gainTicks;
}

// The asset tables sized for a sound chunk (emptied first), and one cell
// filled (the record and the name become the table's; out of range frees them).
void Audio_SetAssetCount(int32_t count);
void Audio_SetAsset(int32_t index, CAudioSound* sound, char* name);
// A new stream in the first free cell; its index.
int32_t Audio_AddStream(CAudioSound* sound);
// The buffer-sound and play-queue tables (cells may be null).
cARRAY_CLASS<CAudioSound>& Audio_BufferSoundTable();
cARRAY_CLASS<CAudioSound>& Audio_QueueTable();
// A new voice record at the end of the voice array (null at the voice limit).
CAudioVoice* Audio_AppendVoice();
// The next voice id (the counter moves on).
int32_t Audio_TakeVoiceId();

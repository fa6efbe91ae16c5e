// Settings and queries on a sound id or a voice id: gains with fades counted
// in frames, pitch, track positions and lengths, names and types, streams,
// and the sync-group pass-throughs.
#include <cmath>
#include <cstring>

#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"

namespace {

// Limits for Audio_SetSoundPitch, which clamps to them before storing anything, so neither 0 nor a
// negative pitch reaches a sound or the device.
constexpr float kPitchMin = 0.0039f;
constexpr float kPitchMax = 256.0f;
constexpr uint32_t kDebugAudio = 0x10;
constexpr uint32_t kDebugSyncGroups = 0x20;
// Used by Audio_FadeFrames when the frame rate callback is not set or reports 0 or less, which
// would otherwise end in a division by zero.
constexpr int32_t kDefaultFramesPerSecond = 30;

}  // namespace

// ---- gains --------------------------------------------------------------------------------

int32_t Audio_FadeFrames(int32_t milliseconds)
{
    const AudioServices& services = Audio_Services();
    int32_t fps = services.framesPerSecond ? services.framesPerSecond() : 0;
    if (fps <= 0) fps = kDefaultFramesPerSecond;
    int32_t perFrame = 1000 / fps;
    // Above 1000 frames per second the division gives 0, which must not become the divisor below.
    if (perFrame < 1) perFrame = 1;
    const int32_t frames = milliseconds / perFrame;
    // At least one frame, even for a time of zero or less, so a caller can divide by the result.
    return frames < 1 ? 1 : frames;
}

// Pushes the product of the voice's, its sound's and its emitter's gain to the source: 0.5 * 0.8 *
// 0.5 sends 0.2. It must run again whenever one of the three changes. Inactive voices and voices
// being stopped are left alone, so a gain change does not touch a source on its way out.
void Audio_ApplyVoiceGain(CAudioVoice* voice)
{
    if (!voice || !voice->active || voice->stopping != 0) return;
    AudioDevice* device = Audio_Device();
    if (!device) return;
    float gain = voice->gain * Audio_GetSoundGain(voice->soundId);
    if (voice->emitter) gain *= voice->emitter->gain;
    device->SetSourceFloat(Audio_SourceName(voice->source), AudioSourceFloat::Gain, gain);
}

void Audio_ApplySoundGain(int32_t soundId)
{
    const int32_t count = Audio_VoiceCount();
    for (int32_t i = 0; i < count; ++i) {
        CAudioVoice* v = Audio_VoiceAt(i);
        if (v && v->soundId == soundId) Audio_ApplyVoiceGain(v);
    }
}

// The factor Audio_ApplyVoiceGain multiplies by, so a missing sound answers the neutral 1.
// Audio_SoundGetGain, the query for a caller's id, answers 0 in that case.
float Audio_GetSoundGain(int32_t soundId)
{
    if (Audio_NoAudio()) return 1.0f;
    const CAudioSound* sound = Audio_GetSound(soundId);
    return sound ? sound->gain : 1.0f;
}

void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int32_t milliseconds)
{
    if (!voice) return;
    // The device is written at once only when Audio_SetGainOf returns true; otherwise this call
    // leaves the source's gain as it is.
    if (Audio_SetGainOf(voice, gain < 0.0f ? 0.0f : gain, milliseconds)) Audio_ApplyVoiceGain(voice);
}

// One entry for both kinds of id: from kAudioVoiceBase up it changes a single voice, below that
// the sound, whose gain is a factor in every voice playing it. The voices' own gains are not
// altered by a change to the sound.
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds)
{
    if (!Audio_IsOn()) return;
    if (gain < 0.0f) gain = 0.0f;
    if (id >= kAudioVoiceBase) {
        Audio_SetVoiceGain(Audio_FindVoice(id), gain, milliseconds);
        return;
    }
    CAudioSound* sound = Audio_GetSound(id);
    if (sound && Audio_SetGainOf(sound, gain, milliseconds)) Audio_ApplySoundGain(id);
}

void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds)
{
    const int32_t assets = Audio_GetSoundCount();
    for (int32_t i = 0; i < assets; ++i) {
        const CAudioSound* sound = Audio_GetAsset(i);
        // The index in the asset list is also the sound id, so it can be passed on directly.
        // Streams, whose ids start at kAudioStreamBase, are not covered by this loop.
        if (sound && sound->group == group) Audio_SetSoundGain(i, gain, milliseconds);
    }
}

float Audio_SoundGetGain(int32_t id)
{
    if (!Audio_IsOn()) return 0.0f;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* v = Audio_FindVoice(id);
        return v ? v->gain : 0.0f;
    }
    const CAudioSound* sound = Audio_GetSound(id);
    return sound ? sound->gain : 0.0f;
}

float Audio_SoundGetPitch(int32_t id)
{
    if (!Audio_IsOn()) return 1.0f;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* v = Audio_FindVoice(id);
        return v ? v->pitch : 1.0f;
    }
    const CAudioSound* sound = Audio_GetSound(id);
    return sound ? sound->pitch : 1.0f;
}

void Audio_SetSoundPitch(int32_t id, float pitch)
{
    if (!Audio_IsOn()) return;
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes the
    // minimum.
    if (!(pitch >= kPitchMin)) pitch = kPitchMin;
    if (pitch > kPitchMax) pitch = kPitchMax;
    AudioDevice* device = Audio_Device();
    if (id >= kAudioVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        v->pitch = pitch;
        if (device) device->SetSourceFloat(Audio_SourceName(v->source), AudioSourceFloat::Pitch, pitch);
        return;
    }
    if (CAudioSound* sound = Audio_GetSound(id)) sound->pitch = pitch;
    const int32_t count = Audio_VoiceCount();
    for (int32_t i = 0; i < count; ++i) {
        CAudioVoice* v = Audio_VoiceAt(i);
        if (!v || v->soundId != id || !v->active || v->stopping != 0 || !device) continue;
        // The sound's new pitch is combined with the emitter's for each running voice: 1.5 on an
        // emitter at 2 sends 3. A voice without an emitter uses the factor 1.
        const float emitterPitch = v->emitter ? v->emitter->pitch : 1.0f;
        device->SetSourceFloat(Audio_SourceName(v->source), AudioSourceFloat::Pitch, pitch * emitterPitch);
    }
}

// ---- track position and length --------------------------------------------------------

float Audio_GetTrackPos(int32_t id)
{
    if (!Audio_IsOn()) return 0.0f;
    const CAudioVoice* voice = nullptr;
    if (id >= kAudioVoiceBase) {
        voice = Audio_FindVoice(id);
    } else if (Audio_IsQueueId(id)) {
        // A queue has no start position to report, so the answer comes from a voice that plays it.
        voice = Audio_FindVoiceOfSound(id);
    } else {
        const CAudioSound* sound = Audio_GetSound(id);
        return sound ? sound->startPosition : 0.0f;
    }
    if (!voice) return 0.0f;
    CAudioSound* sound = Audio_GetSound(voice->soundId);
    AudioDevice* device = Audio_Device();
    if (!sound || !device) return 0.0f;
    const uint32_t source = Audio_SourceName(voice->source);
    // Without Ogg streaming the device's own offset in seconds is the answer. An Ogg voice is fed
    // in blocks, so its position has to be built from the engine's block count below.
    if (!voice->ogg) return device->GetSourceFloat(source, AudioSourceFloat::SecondOffset);
    if (voice->stopped) return 0.0f;
    // A rate of 0 means the stream's information has not been read yet; the rate is needed as the
    // divisor below, and the check there returns 0 if it is still missing.
    if (sound->sampleRate == 0) Audio_Ogg().ReadStreamInfo(sound);
    const float sampleOffset = device->GetSourceFloat(source, AudioSourceFloat::SampleOffset);
    Audio_CheckError("Audio_GetTrackPos");
    int64_t blocks = 0;
    float start = 0.0f;
    if (sound->sampleRate <= 0 || !Audio_Ogg().ChannelPosition(voice->source, voice->syncGroup, &blocks, &start))
        return 0.0f;
    const int32_t channels = sound->channels > 0 ? sound->channels : 1;
    // Samples are 16 bit, so a frame takes channels * 2 bytes. If a block held 16384 bytes, stereo
    // would give 4096 frames a block; 10 blocks plus an offset of 3140 make 44100 frames, one
    // second at 44100 Hz, to which the start is added.
    const double frames = static_cast<double>(blocks) * (kOggBlockBytes / (channels * 2)) + sampleOffset;
    float position = static_cast<float>(frames / sound->sampleRate) + start;
    if (sound->length > 0.0f && position > sound->length)
        position = voice->loop ? std::fmod(position, sound->length) : sound->length;
    return position;
}

void Audio_SetTrackPosition(int32_t id, float seconds)
{
    if (!Audio_IsOn()) return;
    // Catches NaN as well as negative times.
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (id >= kAudioVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        if (v->ogg) {
            Audio_Ogg().SetVoicePosition(v->source, seconds);
        } else if (Audio_VoiceIsPlaying(v)) {
            Audio_Device()->SetSourceFloat(Audio_SourceName(v->source), AudioSourceFloat::SecondOffset, seconds);
            Audio_CheckError("Set track position failed");
        }
        return;
    }
    if (Audio_IsQueueId(id)) {
        Console_Release()->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    CAudioSound* sound = Audio_GetSound(id);
    // The length is -1 when it cannot be found, so the comparison fails and the old start position
    // stays. A time equal to the length is refused too. The call may read the stream's information
    // first.
    if (sound && seconds < Audio_SoundLength(id)) sound->startPosition = seconds;
}

// Length in seconds, or -1 when off or unknown. A voice id is answered through its sound. The
// result is kept in the sound, so the work below is normally done once.
float Audio_SoundLength(int32_t id)
{
    if (!Audio_IsOn()) return -1.0f;
    int32_t soundId = id;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* v = Audio_FindVoice(id);
        if (!v) return -1.0f;
        soundId = v->soundId;
    }
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) return -1.0f;
    // A stream is made with length 0 before its file was read: its length
    // is known once its stream information is.
    const bool unread = sound->IsOgg() && sound->sampleRate == 0;
    if (sound->length >= 0.0f && !unread) return sound->length;
    if (sound->IsOgg()) {
        Audio_Ogg().ReadStreamInfo(sound);
        return sound->length;
    }
    AudioDevice* device = Audio_Device();
    AudioBufferInfo info;
    if (sound->alBuffer <= 0 || !device || !device->BufferInfo(static_cast<uint32_t>(sound->alBuffer), &info)) {
        Audio_CheckError(nullptr);
        return -1.0f;
    }
    // Rejects values that would make one of the divisors below zero; fewer than 8 bits would give
    // 0 bytes per sample.
    if (info.channels <= 0 || info.bits < 8 || info.frequency <= 0) return -1.0f;
    // Bytes to frames to seconds: 176400 bytes in 2 channels of 16 bits are 176400 / 2 / 2 = 44100
    // frames, which at 44100 Hz last 1 s.
    sound->length = static_cast<float>(info.size / info.channels / (info.bits / 8)) / static_cast<float>(info.frequency);
    return sound->length;
}

// ---- queries ------------------------------------------------------------------------------

bool Audio_Exists(int32_t id)
{
    if (Audio_NoAudio()) return false;
    if (id >= kAudioVoiceBase) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    return Audio_GetAsset(id) != nullptr;
}

const char* Audio_GetName(int32_t id)
{
    if (!Audio_IsOn()) return "<undefined>";
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* v = Audio_FindVoice(id);
        // A voice that is gone becomes id -1, and a null name is replaced below, so the caller
        // always gets a printable text.
        id = v ? v->soundId : -1;
    }
    const char* name = Audio_GetSoundName(id);
    return name ? name : "<undefined>";
}

int32_t Audio_GetType(int32_t id)
{
    if (Audio_NoAudio()) return -1;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* v = Audio_FindVoice(id);
        id = v ? v->soundId : -1;
    }
    const CAudioSound* sound = Audio_GetSound(id);
    if (!sound) return -1;
    // 1 for a streamed sound, 0 for one that is not; -1 is kept for an id without a sound.
    return sound->streamed ? 1 : 0;
}

int32_t Audio_System() { return Audio_IsOn() ? 1 : 0; }

// Compares exactly, including case, and covers the asset list only, not created streams. The scan
// has to run to the end of the list for the last match to win.
int32_t Audio_Find(const char* name)
{
    if (!name) return -1;
    int32_t found = -1;
    const int32_t count = Audio_GetSoundCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* n = Audio_GetSoundName(i);
        if (n && strcmp(n, name) == 0) found = i;  // the last of equal names
    }
    return found;
}

// ---- streams ------------------------------------------------------------------------------

int32_t Audio_CreateStream(const char* fileName)
{
    if (!Audio_IsOn() || !fileName) return -1;
    char path[kLoadSavePathSize];
    // The save area is tried first, so a saved file hides a bundled file of the same name. Each
    // test also fills path, which is used only when one of them succeeded.
    bool found = LoadSave_SaveFileExists(fileName) && LoadSave_SaveFilename(path, sizeof path, fileName);
    if (!found) found = LoadSave_BundleFileExists(fileName) && LoadSave_BundleFilename(path, sizeof path, fileName);
    if (!found) {
        Console_Release()->Output("audio_create_stream : could not file file '%s'\n", fileName);
        return -1;
    }
    auto* sound = Mem_New<CAudioSound>();
    if (!sound) return -1;
    sound->alBuffer = 0;
    sound->channels = 1;
    // Placeholder until Audio_SoundLength or Audio_GetTrackPos has the stream information read.
    sound->length = 0.0f;
    sound->streamed = true;
    sound->compressed = true;
    // Two separate copies, so the name and the path do not share one block of memory.
    sound->name = Mem_CopyText(path);
    sound->streamPath = Mem_CopyText(path);
    const int32_t cell = Audio_AddStream(sound);
    Console_Release()->Output("create stream %d\n", static_cast<int>(cell));
    // Audio_DestroyStream subtracts the same base to get back to the cell.
    return kAudioStreamBase + cell;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (!Audio_IsOn()) return -1;
    if (!Audio_IsStreamId(id)) {
        Console_Release()->Output("audio_destroy_stream : Invalid stream id: %d\n", static_cast<int>(id));
        return -1;
    }
    CAudioSound* sound = Audio_StreamAt(id - kAudioStreamBase);
    if (!sound || sound->destroyed) return -1;
    const int32_t count = Audio_VoiceCount();
    for (int32_t i = 0; i < count; ++i) {
        CAudioVoice* v = Audio_VoiceAt(i);
        // Every voice playing the stream is stopped before the stream is marked.
        if (v && v->soundId == id) Audio_StopVoice(v, true);
    }
    // Only a mark: the object is not freed here, and the check above makes a second call on a
    // marked stream return -1.
    sound->destroyed = true;
    return 1;
}

// ---- sync groups: pass-throughs to the Ogg engine -------------------------------------------

int32_t Audio_CreateSyncGroup(bool loop)
{
    if (!Audio_IsOn()) return -1;
    const int32_t group = Audio_Ogg().CreateSyncGroup(loop);
    Audio_CheckError("Audio_CreateSyncGroup");
    return group;
}

void Audio_DestroySyncGroup(int32_t group)
{
    if (Audio_IsOn()) Audio_Ogg().DestroySyncGroup(group);
}

// Adds a sound to a group after checking that it exists, is Ogg and belongs to a loaded audio
// group, since the sync engine plays Ogg only. Each refusal is logged and returns -1. Looping is
// chosen for the group in Audio_CreateSyncGroup, so false is passed here.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId)
{
    if (!Audio_IsOn()) return -1;
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        Console_Release()->Output("Error: no sound exists for soundid %d\n", static_cast<int>(soundId));
        return -1;
    }
    if (!sound->IsOgg()) {
        Console_Release()->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!CAudioGroup::IsLoaded(sound->group)) {
        Console_Release()->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId),
                                  static_cast<int>(sound->group));
        return -1;
    }
    // Done before the engine receives the sound, as it takes the sound object and not a path.
    Audio_ResolveStreamPath(sound);
    return Audio_Ogg().PlaySound(-1, sound, false, 0.0f, 1, group);
}

void Audio_StartSyncGroup(int32_t group)
{
    if (Audio_IsOn()) Audio_Ogg().StartSyncGroup(group);
}
void Audio_StopSyncGroup(int32_t group)
{
    if (Audio_IsOn()) Audio_Ogg().StopSyncGroup(group);
}
void Audio_PauseSyncGroup(int32_t group)
{
    if (Audio_IsOn()) Audio_Ogg().PauseSyncGroup(group);
}
void Audio_ResumeSyncGroup(int32_t group)
{
    if (Audio_IsOn()) Audio_Ogg().ResumeSyncGroup(group);
}
bool Audio_SyncGroupIsPlaying(int32_t group) { return Audio_IsOn() && Audio_Ogg().IsSyncGroupPlaying(group); }
float Audio_SyncGroupGetTrackPos(int32_t group)
{
    // -1 tells "audio is off" apart from a group standing at position 0.
    return Audio_IsOn() ? Audio_Ogg().GetSyncGroupTrackPos(group) : -1.0f;
}

// Group -1 turns the output off: it clears the flags and is also handed to the engine as the group
// to watch.
void Audio_SyncGroupDebug(int32_t group)
{
    Audio_SetDebugFlags(group == -1 ? 0 : kDebugSyncGroups);
    Audio_Ogg().SetSyncDebug(group);
}

void Audio_SetDebug(bool on) { Audio_SetDebugFlags(on ? kDebugAudio : 0); }

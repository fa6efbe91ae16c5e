// Voices: allocation and stealing, playing without position, starting,
// stopping, pausing and the playing queries.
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

// Lies far below ordinary priorities, so the stealing search in Audio_NewVoice takes a
// soft-stopping voice before one that is still heard.
constexpr float kSoftStopPriority = -1e9f;
constexpr size_t kStreamPathSize = 1024;

// Without a device each voice reads as Stopped, so pausing and resuming do nothing and
// Audio_NewVoice treats active non-Ogg voices as finished.
AudioSourceState StateOf(const CAudioVoice* voice)
{
    AudioDevice* device = Audio_Device();
    return device ? device->SourceState(Audio_SourceName(voice->source)) : AudioSourceState::Stopped;
}

// The count is read once, so a voice appended by fn is not visited in the same pass; cells without
// a record are skipped.
template <class Fn>
void ForEachVoice(Fn fn)
{
    const int32_t count = Audio_VoiceCount();
    for (int32_t i = 0; i < count; ++i)
        if (CAudioVoice* v = Audio_VoiceAt(i)) fn(v);
}

// The voice of a voice id, or every voice of a sound id.
template <class Fn>
void ForIdVoices(int32_t id, Fn fn)
{
    // A voice id reaches at most one voice, and an id that no longer resolves does nothing. Below
    // 400000 one id may match several voices, for example three overlapping plays of sound 7.
    if (id >= kAudioVoiceBase) {
        if (CAudioVoice* v = Audio_FindVoice(id)) fn(v);
        return;
    }
    ForEachVoice([&](CAudioVoice* v) {
        if (v->soundId == id) fn(v);
    });
}

}  // namespace

// ---- allocation -----------------------------------------------------------------------

CAudioVoice* Audio_NewVoice(int32_t soundId, float priority)
{
    // Finds a record in three steps: reuse one that is free or finished, append a new one, or
    // steal from a lower priority. The result still carries the values of its last play, so the
    // caller runs Audio_SetUpVoice and then Audio_StartVoice on it.
    if (Audio_NoAudio()) return nullptr;
    const CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) return nullptr;
    // A queue's buffers wait on one particular source, so a queue that already has a voice gets
    // that same voice back.
    if (sound->isQueue)
        if (CAudioVoice* playing = Audio_FindVoiceOfSound(soundId)) return playing;
    AudioDevice* device = Audio_Device();
    const bool ogg = sound->IsOgg();
    const int32_t count = Audio_VoiceCount();
    for (int32_t i = 0; i < count; ++i) {
        CAudioVoice* v = Audio_VoiceAt(i);
        if (!v) continue;
        const uint32_t source = Audio_SourceName(v->source);
        // Comes before the active test because even an inactive queue voice can have buffers
        // waiting on its source, and handing it on would lose them.
        if (Audio_IsQueueId(v->soundId) && device && device->BuffersQueued(source) > 0) continue;
        if (!v->active) return v;
        if (!v->ogg) {
            // A plain voice that ran to its end is still marked active, so the device is asked.
            // Playing and Paused sources are left alone; a finished one is released first, which
            // takes it off its emitter and detaches its buffer.
            const AudioSourceState state = StateOf(v);
            if (state != AudioSourceState::Stopped && state != AudioSourceState::Initial) continue;
            Audio_ReleaseVoice(v);
            return v;
        }
        // A hard-stopped Ogg voice whose channel has not ended yet is only
        // handed on to another Ogg sound: its channel takes the new play.
        if (v->stopped && ogg && v->stopping == 0) {
            // This path skips Audio_ReleaseVoice, so the voice has to leave its old emitter here.
            if (v->emitter) v->emitter->RemoveVoice(v);
            return v;
        }
    }
    if (CAudioVoice* fresh = Audio_AppendVoice()) return fresh;
    CAudioVoice* lowest = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        CAudioVoice* v = Audio_VoiceAt(i);
        // An Ogg voice does not give up its source at once when stopped, so it can only be stolen
        // for another Ogg sound.
        if (!v || (v->ogg && !ogg)) continue;
        // Both comparisons are strict. With voices at 5, 2 and 2, a request at 3 takes the first
        // 2, while a request at 2 finds nothing and gets null.
        if (v->priority < priority && (!lowest || v->priority < lowest->priority)) lowest = v;
    }
    if (!lowest) return nullptr;
    Audio_StopVoice(lowest, true);
    return lowest;
}

// Overwrites what the previous play left in the reused record. The flags active, stopped and ogg
// are not touched here; Audio_StartVoice sets them once the sound has started.
void Audio_SetUpVoice(CAudioVoice* voice, int32_t soundId, bool loop, float priority)
{
    voice->id = Audio_TakeVoiceId();
    voice->soundId = soundId;
    voice->gain = 1.0f;
    voice->pitch = 1.0f;
    voice->gainStep = 0.0f;
    voice->gainTicks = 0;
    voice->listenerMask = Audio_DefaultListenerMask();
    voice->loop = loop;
    voice->priority = priority;
    voice->syncGroup = -1;
}

// Null has two causes, and groupRefused tells them apart: Audio_PlaySoundSimple returns -1 for an
// unloaded group but 0 for an unknown sound.
CAudioSound* Audio_SoundForPlay(int32_t soundId, bool* groupRefused)
{
    *groupRefused = false;
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        Console_Release()->Output("Error: no sound exists for soundid %d\n", static_cast<int>(soundId));
        return nullptr;
    }
    if (!CAudioGroup::IsLoaded(sound->group)) {
        Console_Release()->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId),
                                  static_cast<int>(sound->group));
        *groupRefused = true;
        return nullptr;
    }
    return sound;
}

// ---- playing ---------------------------------------------------------------------------

int32_t Audio_PlaySoundSimple(int32_t soundId, float priority, bool loop)
{
    if (!Audio_IsOn()) return -1;
    bool groupRefused = false;
    CAudioSound* sound = Audio_SoundForPlay(soundId, &groupRefused);
    if (!sound) return groupRefused ? -1 : 0;
    CAudioVoice* voice = Audio_NewVoice(soundId, priority);
    if (!voice) return -1;
    AudioDevice* device = Audio_Device();
    const uint32_t source = Audio_SourceName(voice->source);
    // Audio_NewVoice may have returned the queue's running voice. Leaving before Audio_SetUpVoice
    // keeps that voice's id and settings intact.
    if (Audio_IsQueueId(soundId) && StateOf(voice) == AudioSourceState::Playing) return -1;
    // Takes an error left by earlier calls, so the check after the start does not blame it on this
    // play.
    if (device)
        if (const int32_t error = device->TakeError())
            Console_Release()->Output("Error before playing sample %d\n", static_cast<int>(error));
    Audio_SetUpVoice(voice, soundId, loop, priority);
    if (device) {
        device->SetSourceFloat(source, AudioSourceFloat::MaxDistance, kAudioDefaultMaxDistance);
        device->SetSourceFloat(source, AudioSourceFloat::Gain, sound->gain);
        device->SetSourceFloat(source, AudioSourceFloat::Pitch, sound->pitch);
        // Relative to the listener at zero offset, the sound is heard without panning or distance
        // falloff. Position and velocity are written each time because the source may last have
        // served an emitter.
        device->SetSourceRelative(source, true);
        device->SetSourceVector(source, AudioSourceVector::Position, 0.0f, 0.0f, 0.0f);
        device->SetSourceVector(source, AudioSourceVector::Velocity, 0.0f, 0.0f, 0.0f);
    }
    Audio_StartVoice(sound, voice);
    if (device)
        if (const int32_t error = device->TakeError())
            Console_Release()->Output("Error playing simple sound %d\n", static_cast<int>(error));
    return voice->id;
}

// The path is looked up once and kept. If the file is not found, streamPath stays null and the
// next start tries again.
void Audio_ResolveStreamPath(CAudioSound* sound)
{
    if (!sound || !sound->streamed || sound->streamPath || !sound->name) return;
    char path[kStreamPathSize];
    if (!LoadSave_BundleFilename(path, sizeof path, sound->name) || !LoadSave_FileExists(path)) return;
    sound->streamPath = Mem_CopyText(path);
}

bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice)
{
    if (Audio_NoAudio() || !sound || !voice) return false;
    AudioDevice* device = Audio_Device();
    const uint32_t source = Audio_SourceName(voice->source);
    bool started = false;
    // The buffers of a queue are already on its source, so it is only set going; attaching a
    // buffer here would replace them.
    if (sound->isQueue) {
        if (device) device->Play(source);
        started = true;
    } else if (sound->IsOgg()) {
        Audio_ResolveStreamPath(sound);
        started = Audio_Ogg().PlaySound(voice->source, sound, voice->loop, sound->startPosition,
                                        voice->listenerMask, -1) != -1;
    } else if (sound->alBuffer > 0 && device) {
        // Only a positive alBuffer gets here, since 0 and -1 both mean no buffer; a sound without
        // one falls through and the function returns false.
        device->SetSourceBuffer(source, static_cast<uint32_t>(sound->alBuffer));
        if (device->TakeError()) Console_Release()->Output("Error setting sample buffer\n");
        device->SetSourceLooping(source, voice->loop);
        // The offset refers to the attached buffer, so it is set after the buffer and before Play.
        // A startPosition of 2.5 begins two and a half seconds in.
        if (sound->startPosition > 0.0f) {
            device->SetSourceFloat(source, AudioSourceFloat::SecondOffset, sound->startPosition);
            Audio_CheckError("set track position offset failed");
        }
        device->Play(source);
        started = true;
    }
    // A failed start leaves the flags as they were. Clearing stopped matters for a voice taken
    // over from a hard-stopped Ogg play, which would otherwise still look free to the next Ogg
    // request.
    if (started) {
        voice->stopped = false;
        voice->ogg = sound->IsOgg();
        voice->active = true;
    }
    return started;
}

// ---- stopping ---------------------------------------------------------------------------

void Audio_StopVoice(CAudioVoice* voice, bool atOnce)
{
    if (Audio_NoAudio() || !voice) return;
    // Inactive queue voices pass, because their source may still hold buffers that
    // Audio_ReleaseVoice has to unqueue.
    if (!voice->active && !Audio_IsQueueId(voice->soundId)) return;
    AudioDevice* device = Audio_Device();
    const uint32_t source = Audio_SourceName(voice->source);
    // A soft stop only silences the voice: it stays active and its source runs on. Asking again
    // changes nothing, but a hard stop still goes through while one is under way.
    if (!atOnce) {
        if (voice->stopping != 0) return;
        voice->stopping = 1;
        voice->gain = 0.0f;
        voice->priority = kSoftStopPriority;
        if (device) device->SetSourceFloat(source, AudioSourceFloat::Gain, 0.0f);
        return;
    }
    voice->stopped = true;
    if (voice->ogg) {
        // The engine's Tick releases the voice once its channel has ended.
        Audio_Ogg().StopVoice(voice->source);
        return;
    }
    if (device) {
        // The source must be stopped before the release below, as a playing source does not let go
        // of its buffers.
        device->Stop(source);
        if (const int32_t error = device->TakeError())
            Console_Release()->Output("Error stopping sound %d error code %d\n", static_cast<int>(voice->soundId),
                                      static_cast<int>(error));
    }
    Audio_ReleaseVoice(voice);
}

// Frees the record for reuse but keeps id and soundId; the unqueue step needs soundId. Queued
// buffers are removed before the source's buffer is cleared.
void Audio_ReleaseVoice(CAudioVoice* voice)
{
    if (!voice) return;
    voice->active = false;
    voice->stopping = 0;
    voice->stopped = false;
    if (voice->emitter) voice->emitter->RemoveVoice(voice);
    voice->emitter = nullptr;
    Audio_UnqueueProcessed(voice, voice->soundId, true);
    if (AudioDevice* device = Audio_Device()) device->SetSourceBuffer(Audio_SourceName(voice->source), AUDIO_NO_BUFFER);
}

void Audio_StopSound(int32_t id)
{
    if (!Audio_IsOn()) return;
    if (id >= kAudioVoiceBase) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    ForEachVoice([&](CAudioVoice* v) {
        // A hard-stopped Ogg voice stays active until its channel ends, so it is passed over here
        // instead of being soft-stopped on top.
        if (v->soundId == id && !v->stopped) Audio_StopVoice(v, false);
    });
}

void Audio_StopAll(bool atOnce)
{
    if (!Audio_IsOn()) return;
    ForEachVoice([&](CAudioVoice* v) { Audio_StopVoice(v, atOnce); });
}

void Audio_GroupStopAll(int32_t group)
{
    if (!Audio_IsOn()) return;
    ForEachVoice([&](CAudioVoice* v) {
        // Voices carry no group of their own; it is read from their sound, so inactive voices and
        // those whose sound no longer resolves are skipped.
        const CAudioSound* sound = v->active ? Audio_GetSound(v->soundId) : nullptr;
        if (sound && sound->group == group) Audio_StopVoice(v, false);
    });
}

// ---- pausing ------------------------------------------------------------------------------

void Audio_PauseVoice(CAudioVoice* voice)
{
    // A paused voice stays active, which keeps Audio_NewVoice from treating it as free.
    if (!voice || !voice->active || !Audio_IsOn()) return;
    if (voice->ogg) {
        Audio_Ogg().PauseVoice(voice->source);
        return;
    }
    AudioDevice* device = Audio_Device();
    if (!device || StateOf(voice) != AudioSourceState::Playing) return;
    device->Pause(Audio_SourceName(voice->source));
    if (const int32_t error = device->TakeError())
        Console_Release()->Output("Error pausing sound %d error code %d\n", static_cast<int>(voice->soundId),
                                  static_cast<int>(error));
}

void Audio_ResumeVoice(CAudioVoice* voice)
{
    if (!voice || !voice->active || !Audio_IsOn()) return;
    if (voice->ogg) {
        Audio_Ogg().ResumeVoice(voice->source);
        return;
    }
    AudioDevice* device = Audio_Device();
    // Only a paused source is resumed, because Play on a stopped one would start it again from the
    // beginning.
    if (!device || StateOf(voice) != AudioSourceState::Paused) return;
    device->Play(Audio_SourceName(voice->source));
    if (const int32_t error = device->TakeError())
        Console_Release()->Output("Error resuming sound %d error code %d\n", static_cast<int>(voice->soundId),
                                  static_cast<int>(error));
}

void Audio_PauseSound(int32_t id) { ForIdVoices(id, [](CAudioVoice* v) { Audio_PauseVoice(v); }); }
void Audio_ResumeSound(int32_t id) { ForIdVoices(id, [](CAudioVoice* v) { Audio_ResumeVoice(v); }); }
void Audio_PauseAll() { ForEachVoice([](CAudioVoice* v) { Audio_PauseVoice(v); }); }
void Audio_ResumeAll() { ForEachVoice([](CAudioVoice* v) { Audio_ResumeVoice(v); }); }

// ---- queries -------------------------------------------------------------------------------

bool Audio_VoiceIsPaused(const CAudioVoice* voice)
{
    return voice && voice->active && StateOf(voice) == AudioSourceState::Paused;
}

// Paused counts as playing. An Ogg voice counts for as long as it is active, even after a hard
// stop until the engine releases it; other voices need the device state, since they can end while
// still marked active.
bool Audio_VoiceIsPlaying(const CAudioVoice* voice)
{
    if (!voice || !voice->active) return false;
    if (voice->ogg) return true;
    const AudioSourceState state = StateOf(voice);
    return state == AudioSourceState::Playing || state == AudioSourceState::Paused;
}

bool Audio_IsPlaying(int32_t id)
{
    if (!Audio_IsOn()) return false;
    bool any = false;
    // For a sound id, one playing voice among several is enough.
    ForIdVoices(id, [&](CAudioVoice* v) { any = any || Audio_VoiceIsPlaying(v); });
    return any;
}

bool Audio_IsPaused(int32_t id)
{
    if (!Audio_IsOn()) return false;
    bool any = false;
    ForIdVoices(id, [&](CAudioVoice* v) { any = any || Audio_VoiceIsPaused(v); });
    return any;
}

bool Audio_GroupIsSilent(int32_t group)
{
    // Goes by the active flag and not by what is audible, so paused and soft-stopping voices still
    // keep the group from being silent.
    bool silent = true;
    ForEachVoice([&](CAudioVoice* v) {
        if (!v->active) return;
        const CAudioSound* sound = Audio_GetSound(v->soundId);
        if (sound && sound->group == group) silent = false;
    });
    // A sync group decodes its sounds' data until it is destroyed.
    return silent && !Audio_Ogg().SyncGroupsHoldGroup(group);
}

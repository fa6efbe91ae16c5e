/*
 * Turns raw PCM held in byte buffers into playable sounds, strings such sounds together on one
 * voice as a play queue, and collects microphone samples into new byte buffers. Queueing a piece
 * makes an ordinary buffer sound and hands its device buffer to the queue's voice; once the device
 * has played it, unqueueing frees that sound and posts a playback event. Recording starts from a
 * device list that has to be enumerated first, since a device number is an index into it. A
 * per-frame tick then drains the open recorders into recording events. The recorder state sits in
 * one static record, while the sound and queue tables belong to the audio core.
 */
#include "Sound/Audio_Buffer.h"

#include <cstring>

#include "Audio/Platform_Audio.h"
#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "IO/IO_Async.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Main.h"
#include "Support/Support_DSPool.h"

namespace {

// These two codes are the accepted data types. The 16-bit one is also reported as the recorders'
// data format, so a script can pass that value straight on when it makes a sound or a queue.
constexpr int32_t kBufferU8 = 1;
constexpr int32_t kBufferS16 = 4;
constexpr int32_t kBufferKindFast = 3;
constexpr int32_t kAudioStereo = 1;
// Rates are clamped to this range instead of being refused. The lower bound also keeps the divisor
// in the sound length calculation above zero.
constexpr int32_t kMinRate = 1000;
constexpr int32_t kMaxRate = 48000;
constexpr int32_t kCaptureRoom = 32000;
constexpr int32_t kQueuePriority = 10;

void Out(const char* format, int value) { Console_Release()->Output(format, value); }

// ---- recorders --------------------------------------------------------------------

struct CAudioRecorder {
    int32_t sampleRate = kAudioRecordRate;
    // An owned copy that DeleteRecorder releases. It identifies the device even after the device
    // list has been rebuilt.
    char* deviceName = nullptr;
    bool recording = false;
    int32_t device = 0;  // the capture seam's handle
};

struct RecordState {
    AudioCapture* capture = nullptr;
    // The cell of a name is the device number scripts pass in. The texts are owned and freed by
    // ClearDeviceNames.
    cARRAY_CLASS<char> deviceNames{0, 1};
    // The cell of a recorder is the id scripts hold, so a removed recorder leaves a null cell and
    // the others keep their places.
    cARRAY_CLASS<CAudioRecorder> recorders{0, 1};
};

RecordState& Record()
{
    // Constructed on first use, so the arrays exist no matter which recording call comes first.
    static RecordState state;
    return state;
}

// Releases only the memory. Stopping and closing the capture device has to happen before this
// call, because the handle is lost with the record.
void DeleteRecorder(int32_t index)
{
    cARRAY_CLASS<CAudioRecorder>& recorders = Record().recorders;
    CAudioRecorder* r = recorders.items[index];
    MEM_FREE(r->deviceName);
    Mem_Delete(r);
    recorders.items[index] = nullptr;
}

void ClearDeviceNames()
{
    cARRAY_CLASS<char>& names = Record().deviceNames;
    for (int32_t i = 0; i < names.length; ++i) MEM_FREE(names.items[i]);
    names.SetLength(0);
}

// ---- queues ----------------------------------------------------------------------

void PostPlayback(int32_t queueId, int32_t buffer, bool shutdown)
{
    // Each entry is a key, a number and a text; a null text makes the entry numeric.
    const int32_t map = DSMap_CreateFromPairs(3, "queue_id", static_cast<double>(queueId), nullptr, "buffer_id",
                                              static_cast<double>(buffer), nullptr, "queue_shutdown",
                                              shutdown ? 1.0 : 0.0, nullptr);
    if (map >= 0) Async_PostEvent(map, EVENT_OTHER_AUDIO_PLAYBACK);
}

// Takes every processed buffer off the voice's source, frees the buffer
// sound that held it and reports the piece.
void UnqueueAll(CAudioVoice* voice, int32_t queueId, bool shutdown)
{
    // Relies on the device name stored in each buffer sound to find which byte buffer a finished
    // piece came from. The voice itself is not stopped or released here.
    AudioDevice* device = Audio_Device();
    if (!device) return;
    const uint32_t source = Audio_SourceName(voice->source);
    cARRAY_CLASS<CAudioSound>& sounds = Audio_BufferSoundTable();
    for (int32_t n = device->BuffersProcessed(source); n > 0; --n) {
        uint32_t buffer = 0;
        // The count was read once before the loop, so a failed unqueue ends it rather than
        // repeating on a source that gives nothing back.
        if (device->UnqueueBuffers(source, 1, &buffer) != 1) break;
        // Stays -1 in the event when no buffer sound holds the returned device buffer.
        int32_t byteBuffer = -1;
        for (int32_t i = 0; i < sounds.length; ++i) {
            const CAudioSound* s = sounds.items[i];
            if (s && s->alBuffer == static_cast<int32_t>(buffer)) {
                // Read before the free below, which deletes the sound record. That free stops
                // voices playing the piece's own id, but the queue's voice carries the queue id
                // and therefore keeps playing.
                byteBuffer = s->bufferIndex;
                Audio_FreeBufferSound(kAudioBufferSoundBase + i);
                break;
            }
        }
        if (Audio_IsQueueId(voice->soundId)) PostPlayback(queueId, byteBuffer, shutdown);
    }
}

}  // namespace

// ---- buffer sounds ---------------------------------------------------------------------

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t dataType, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    // Checks the arguments, copies the range into a device buffer and registers a sound record for
    // it. Bad input gives -1 before anything is allocated. With no device, or when the device
    // gives no buffer, the sound still gets an id and its length, with device name 0.
    if (!Audio_IsOn()) return -1;
    if (dataType != kBufferU8 && dataType != kBufferS16) {
        Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* bytes = Buffer_Get(buffer);
    if (!bytes) {
        Out("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (bytes->m_usedSize <= 0) {
        Out("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // A rate of 500 becomes 1000 and one of 96000 becomes 48000.
    rate = rate < kMinRate ? kMinRate : rate > kMaxRate ? kMaxRate : rate;
    if (channels < 0 || channels > 2) {
        Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is formed in 64 bits, because a large offset plus a large length could overflow 32
    // bits and slip past the comparison.
    if (length < 0 || static_cast<int64_t>(offset) + length > bytes->m_usedSize) {
        Console_Release()->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset "
                                  "%d length %d",
                                  static_cast<int>(offset), static_cast<int>(length));
        return -1;
    }
    // A length of zero means the rest of the buffer: with 1000 bytes used and an offset of 200 it
    // becomes 800.
    if (length == 0) length = bytes->m_usedSize - offset;
    // Only the stereo code gives two channels; the other two accepted codes both give one.
    const int32_t soundChannels = channels == kAudioStereo ? 2 : 1;
    const int32_t bytesPerSample = dataType == kBufferS16 ? 2 : 1;
    // The device takes whole frames only.
    const int32_t frameBytes = soundChannels * bytesPerSample;
    // 16-bit stereo has frames of 2 * 2 = 4 bytes, so a length of 1003 hands 1003 - 3 = 1000 bytes
    // to the device.
    const int32_t used = length - length % frameBytes;

    AudioDevice* device = Audio_Device();
    uint32_t name = 0;
    if (device) {
        if (!device->CreateBuffers(1, &name)) name = 0;
        Audio_CheckError("Audio_CreateBufferSound(1)");
        if (name != 0) {
            device->BufferData(name, soundChannels, bytesPerSample * 8, bytes->m_data + offset, used, rate);
            Audio_CheckError("Audio_CreateBufferSound(2)");
        }
    }
    auto* sound = Mem_New<CAudioSound>();
    if (!sound) {
        // No record exists to own the device buffer, so it is deleted here or it would leak.
        if (device && name != 0) device->DeleteBuffers(1, &name);
        return -1;
    }
    sound->alBuffer = static_cast<int32_t>(name);
    sound->channels = soundChannels;
    sound->sampleRate = rate;
    // Length in seconds: 88200 bytes of 16-bit stereo at 44100 Hz give 88200 / (44100 * 2 * 2) =
    // 0.5.
    sound->length = static_cast<float>(length) / static_cast<float>(rate * soundChannels * bytesPerSample);
    sound->bufferIndex = buffer;
    // Counts this sound as a user of the byte buffer. Audio_FreeBufferSound takes the count back,
    // so the two must stay paired.
    ++bytes->m_useCount;
    const int32_t cell = Audio_BufferSoundTable().AddToFreeSlot(sound);
    // The id is the table cell plus the base, so cell 3 becomes 100003. A freed cell, and with it
    // the id, can be handed out again.
    return kAudioBufferSoundBase + cell;
}

// Gives 1 when a sound was freed and 0 when the id names none, so freeing the same id twice in a
// row is harmless.
int32_t Audio_FreeBufferSound(int32_t soundId)
{
    cARRAY_CLASS<CAudioSound>& sounds = Audio_BufferSoundTable();
    const int32_t cell = soundId - kAudioBufferSoundBase;
    if (soundId < kAudioBufferSoundBase || cell >= sounds.length || !sounds.items[cell]) return 0;
    CAudioSound* sound = sounds.items[cell];
    // Voices still playing the sound are stopped before its record is destroyed below.
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CAudioVoice* v = Audio_VoiceAt(i);
        if (v && v->active && v->soundId == soundId) Audio_StopVoice(v, true);
    }
    // The byte buffer may already be gone, hence the lookup by index instead of a kept pointer,
    // and the count is never taken below zero.
    if (IBuffer* bytes = Buffer_Get(sound->bufferIndex); bytes && bytes->m_useCount > 0) --bytes->m_useCount;
    sound->Destroy();
    Mem_Delete(sound);
    sounds.items[cell] = nullptr;
    return 1;
}

// ---- play queues ---------------------------------------------------------------------

int32_t Audio_CreatePlayQueue(int32_t dataType, int32_t rate, int32_t channels)
{
    // A queue is a sound record without audio of its own. It stores the format, rate and channel
    // code that Audio_QueueSound later applies to every piece; the voice is taken when the first
    // piece arrives.
    if (!Audio_IsOn()) return -1;
    if (channels < 0 || channels > 2) {
        Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (rate < kMinRate) rate = kMinRate;
    if (dataType != kBufferU8 && dataType != kBufferS16) {
        Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    auto* queue = Mem_New<CAudioSound>();
    if (!queue) return -1;
    queue->alBuffer = -1;
    queue->channels = 1;
    queue->length = 0.0f;
    // The lower limit was applied above and the upper one is applied here, so each piece is
    // created with a rate already in range.
    queue->sampleRate = rate > kMaxRate ? kMaxRate : rate;
    queue->queueFormat = dataType;
    // Kept as the script's channel code, not as a channel count, because Audio_CreateBufferSound
    // expects the code.
    queue->queueChannels = channels;
    queue->isQueue = true;
    const int32_t id = kAudioQueueBase + Audio_QueueTable().AddToFreeSlot(queue);
    Out("create queue %d\n", id);
    return id;
}

// Wraps the range in a buffer sound, makes sure the queue has a voice and appends the piece to
// that voice's source. The piece's sound is not returned to the caller; UnqueueAll frees it once
// the device reports it processed.
int32_t Audio_QueueSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length)
{
    if (!Audio_IsOn()) return -1;
    cARRAY_CLASS<CAudioSound>& queues = Audio_QueueTable();
    const int32_t cell = queueId - kAudioQueueBase;
    if (queueId < kAudioQueueBase || cell >= queues.length || !queues.items[cell]) {
        Out("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    CAudioSound* queue = queues.items[cell];
    const int32_t soundId =
        Audio_CreateBufferSound(buffer, queue->queueFormat, queue->sampleRate, offset, length, queue->queueChannels);
    CAudioSound* piece = Audio_GetSound(soundId);
    // A refused range or format arrives here as -1, after Audio_CreateBufferSound has already
    // reported the cause.
    if (soundId < kAudioBufferSoundBase || !piece) {
        Out("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    AudioDevice* device = Audio_Device();
    // The voice may have been taken over by another sound since the last piece. Its sound id
    // tells, and the queue then lets go of it without stopping it.
    if (queue->queueVoice && queue->queueVoice->soundId != queueId) queue->queueVoice = nullptr;
    if (!queue->queueVoice) {
        CAudioVoice* voice = Audio_NewVoice(queueId, kQueuePriority);
        if (!voice) {
            // Every voice is busy at a higher priority: nothing is touched.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        Audio_SetUpVoice(voice, queueId, false, kQueuePriority);
        if (device) {
            const uint32_t source = Audio_SourceName(voice->source);
            device->SetSourceFloat(source, AudioSourceFloat::MaxDistance, kAudioDefaultMaxDistance);
            device->SetSourceFloat(source, AudioSourceFloat::Gain, queue->gain);
            device->SetSourceFloat(source, AudioSourceFloat::Pitch, queue->pitch);
            // Relative to the listener at position zero, so moving the listener does not change
            // how the queue sounds.
            device->SetSourceRelative(source, true);
            device->SetSourceVector(source, AudioSourceVector::Position, 0.0f, 0.0f, 0.0f);
            device->SetSourceVector(source, AudioSourceVector::Velocity, 0.0f, 0.0f, 0.0f);
        }
        queue->queueVoice = voice;
    }
    CAudioVoice* voice = queue->queueVoice;
    // A piece without a device buffer is not queued, though the voice id is still returned.
    if (device && piece->alBuffer > 0) {
        const uint32_t source = Audio_SourceName(voice->source);
        const auto name = static_cast<uint32_t>(piece->alBuffer);
        // Drops any earlier error, so the check after queueing reports only the queueing itself.
        device->TakeError();
        device->QueueBuffers(source, 1, &name);
        if (device->TakeError() != 0) Console_Release()->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // In OpenAL a looping source does not mark its queued buffers processed, so with looping
        // on the pieces would never be unqueued or reported.
        device->SetSourceLooping(source, false);
    }
    if (device && device->TakeError() != 0)
        Console_Release()->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return voice->id;
}

// The id passed in becomes the queue_id of the events. Whether events are posted at all depends on
// the id the voice itself carries, which must be a queue id.
void Audio_UnqueueProcessed(CAudioVoice* voice, int32_t soundId, bool shutdown)
{
    if (!voice) return;
    UnqueueAll(voice, soundId, shutdown);
}

// Returns every piece still queued before the queue goes away. With three pieces left, three
// playback events are posted, each with queue_shutdown set to 1.
int32_t Audio_FreePlayQueue(int32_t queueId)
{
    cARRAY_CLASS<CAudioSound>& queues = Audio_QueueTable();
    const int32_t cell = queueId - kAudioQueueBase;
    if (queueId < kAudioQueueBase || cell >= queues.length || !queues.items[cell]) return 0;
    CAudioSound* queue = queues.items[cell];
    // A voice the queue left without buffers may since play another sound.
    if (CAudioVoice* voice = queue->queueVoice; voice && voice->soundId == queueId) {
        if (AudioDevice* device = Audio_Device()) {
            // Playing then stopping marks every queued buffer processed.
            const uint32_t source = Audio_SourceName(voice->source);
            // Stopping a source that was never started has no effect in OpenAL, so Play has to
            // come first.
            device->Play(source);
            device->Stop(source);
        }
        // Done while the voice still carries the queue id, because UnqueueAll tests it before
        // posting events.
        UnqueueAll(voice, queueId, true);
        Audio_StopVoice(voice, true);
    }
    queue->Destroy();
    Mem_Delete(queue);
    queues.items[cell] = nullptr;
    return 1;
}

// ---- recording ------------------------------------------------------------------------

void Audio_SetCapture(AudioCapture* capture) { Record().capture = capture; }

// Rebuilds the device list, so device numbers from an earlier call may now mean other devices.
// Open recorders are unaffected, as they hold their own copy of the name.
int32_t Audio_EnumerateRecorders()
{
    RecordState& r = Record();
    ClearDeviceNames();
    if (!r.capture) return 0;
    // The names lie one after another, each ended by a zero, with an empty name closing the list:
    // "A\0B\0\0" yields two devices.
    for (const char* name = r.capture->DeviceNames(); name && *name; name += strlen(name) + 1)
        r.deviceNames.AddToFreeSlot(Mem_CopyText(name));
    return r.deviceNames.length;
}

int32_t Audio_GetRecorderInfo(int32_t device)
{
    const cARRAY_CLASS<char>& names = Record().deviceNames;
    // With two names listed, 0 and 1 are valid, 2 is reported as no longer attached and 3 or more
    // as not available.
    if (device < 0 || device > names.length) {
        Out("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    if (device == names.length || !names.items[device]) {
        Out("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    return DSMap_CreateFromPairs(5, "name", 0.0, names.items[device], "index", static_cast<double>(device), nullptr,
                                 "data_format", static_cast<double>(kBufferS16), nullptr, "sample_rate",
                                 static_cast<double>(kAudioRecordRate), nullptr, "channels", 0.0, nullptr);
}

// Gives the recorder's id, which is not the device number. Audio_EnumerateRecorders has to run
// first, or the list is empty and every number is refused.
int32_t Audio_StartRecording(int32_t device)
{
    RecordState& r = Record();
    if (device < 0 || device > r.deviceNames.length) {
        Out("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    if (device == r.deviceNames.length || !r.deviceNames.items[device]) {
        Out("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    const char* name = r.deviceNames.items[device];
    int32_t index = -1;
    for (int32_t i = 0; i < r.recorders.length; ++i) {
        const CAudioRecorder* rec = r.recorders.items[i];
        // Compared by name because a new enumeration can give the same device another number.
        if (rec && rec->deviceName && strcmp(rec->deviceName, name) == 0) {
            index = i;
            break;
        }
    }
    if (index >= 0 && r.recorders.items[index]->recording) {
        Out("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    if (index < 0) {
        auto* rec = Mem_New<CAudioRecorder>();
        if (!rec) return -1;
        // Without a capture seam the handle stays 0 and takes the same path as a device that
        // failed to open.
        rec->device = r.capture ? r.capture->Open(name, kAudioRecordRate, kCaptureRoom) : 0;
        Audio_CheckError("alcCaptureOpenDevice");
        if (rec->device == 0) {
            Mem_Delete(rec);
            Console_Release()->Output("audio_start_recording : Unable to open recording device '%s'\n", name);
            return -1;
        }
        // Copied because the name belongs to the device list, which the next enumeration frees.
        rec->deviceName = Mem_CopyText(name);
        index = r.recorders.AddToFreeSlot(rec);
    }
    CAudioRecorder* rec = r.recorders.items[index];
    r.capture->Start(rec->device);
    Audio_CheckError("alcCaptureStart");
    rec->recording = true;
    return index;
}

// Closes the device as well as stopping it, so the id ends here and a later start opens the device
// anew.
int32_t Audio_StopRecording(int32_t recorder)
{
    RecordState& r = Record();
    CAudioRecorder* rec = recorder >= 0 && recorder < r.recorders.length ? r.recorders.items[recorder] : nullptr;
    if (!rec || !rec->recording) {
        Out("audio_stop_recording : recorder %d is not currently recording\n", recorder);
        return -1;
    }
    if (r.capture) {
        r.capture->Stop(rec->device);
        r.capture->Close(rec->device);
    }
    DeleteRecorder(recorder);
    return 0;
}

void Audio_TickRecorders()
{
    RecordState& r = Record();
    if (!r.capture) return;
    for (int32_t i = 0; i < r.recorders.length; ++i) {
        CAudioRecorder* rec = r.recorders.items[i];
        if (!rec || !rec->recording) continue;
        const int32_t samples = r.capture->SamplesWaiting(rec->device);
        // More than a tenth of a second waits.
        if (samples * 10 <= rec->sampleRate) continue;
        // Samples are 16-bit mono, two bytes each: 1601 samples need 3202 bytes.
        const int32_t bytes = samples * 2;
        const int32_t index = Buffer_Create(bytes, kBufferKindFast, 1);
        IBuffer* buffer = Buffer_Get(index);
        // The samples have not been taken yet, so they stay with the device and the next tick
        // tries again.
        if (!buffer) continue;
        r.capture->TakeSamples(rec->device, buffer->m_data, samples);
        buffer->m_usedSize = bytes < buffer->m_size ? bytes : buffer->m_size;
        const int32_t map = DSMap_CreateFromPairs(3, "buffer_id", static_cast<double>(index), nullptr,
                                                  "channel_index", static_cast<double>(i), nullptr, "data_len",
                                                  static_cast<double>(bytes), nullptr);
        // The new buffer goes along with the event. When no map could be made there is no event to
        // carry it, so it is freed at once.
        if (map >= 0) Async_PostEventWithBuffer(map, index, EVENT_OTHER_AUDIO_RECORDING);
        else Buffer_Free(index);
    }
}

// The capture seam stays installed, so devices can be enumerated and opened again afterwards.
void Audio_FreeRecorders()
{
    RecordState& r = Record();
    for (int32_t i = 0; i < r.recorders.length; ++i) {
        CAudioRecorder* rec = r.recorders.items[i];
        if (!rec) continue;
        if (r.capture) {
            if (rec->recording) r.capture->Stop(rec->device);
            r.capture->Close(rec->device);
        }
        DeleteRecorder(i);
    }
    r.recorders.SetLength(0);
    ClearDeviceNames();
}

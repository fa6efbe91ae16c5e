// Raw PCM through the audio system: buffer sounds made from byte buffers
// (ids from 100000), play queues that play buffer sounds one after the other
// on one voice (ids from 200000, "audio playback" events as pieces finish),
// and recorders that hand 16-bit mono samples at 16000 Hz to the scripts
// ("audio recording" events). Main thread only.
//
// Recording goes through a capture seam: with none installed (the default)
// there are no capture devices, so a game records only when its start-up
// chose to give it the machine's microphones.
#pragma once

#include <cstdint>

class AudioCapture;
struct CAudioVoice;

constexpr int EVENT_OTHER_AUDIO_RECORDING = 73;  // ev_audio_recording
constexpr int EVENT_OTHER_AUDIO_PLAYBACK = 74;   // ev_audio_playback

constexpr int32_t kAudioRecordRate = 16000;

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t dataType, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t soundId);
int32_t Audio_CreatePlayQueue(int32_t dataType, int32_t rate, int32_t channels);
// The queue voice's id, or -1 (the buffer sound made for the piece is freed
// again when no voice can be had).
int32_t Audio_QueueSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queueId);

// The capture seam (kept, not owned; null: no capture devices).
void Audio_SetCapture(AudioCapture* capture);
int32_t Audio_EnumerateRecorders();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);
// The frame's collection: every recording recorder with more than a tenth
// of a second waiting posts its samples.
void Audio_TickRecorders();
// Stops and closes every recorder and forgets the device list.
void Audio_FreeRecorders();

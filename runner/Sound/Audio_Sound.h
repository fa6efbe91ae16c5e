// The records of the audio system: a playable sound (CAudioSound), one
// playing instance of it bound to one device source (CAudioVoice), the
// emitters voices may play on (CAudioEmitter) and the one listener
// (CAudioListener), with the id spaces scripts see.
//
// Sound ids: 0 .. n-1 the archive's sound assets, 100000 + i buffer sounds,
// 200000 + i play queues, 300000 + i streams; every id from 400000 up is a
// voice id (the first one handed out is 400001). Emitters, listeners and
// audio groups are plain indexes.
#pragma once

#include <cstdint>

#include "Memory/Memory_Templates.h"

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioVoiceBase = 400000;
constexpr int32_t kAudioFirstVoiceId = 400001;

struct CAudioVoice;

// Kinds of a sound asset, from the flags word of its "SOND" entry.
constexpr uint32_t kSoundFlagStreamed = 100;         // an .ogg file beside the game
constexpr uint32_t kSoundFlagUncompressed = 101;     // a WAVE entry in memory
constexpr uint32_t kSoundFlagCompressed = 102;       // Ogg bytes decoded while playing
constexpr uint32_t kSoundFlagDecompressOnLoad = 103; // Ogg bytes decoded at preparation

// A sound asset, buffer sound, play queue or stream. Texts are memory-manager
// blocks the record owns.
struct CAudioSound {
    char* name = nullptr;        // asset: its file name; stream: the full path
    float gain = 1.0f;           // the sound's own gain
    float pitch = 1.0f;          // the sound's own pitch
    const uint8_t* audioEntry = nullptr;  // its entry of an "AUDO" chunk (u32 length, bytes)
    int32_t bufferIndex = 0;     // buffer sounds: the byte buffer it came from
    int32_t audioIndex = 0;      // assets: its "AUDO" entry, -1 when streamed from a file
    int32_t alBuffer = -1;       // the device buffer of the whole sound; 0 or -1: none
    float gainStep = 0.0f;       // sound-level fade: change per frame
    int32_t gainTicks = 0;       // frames left in it
    bool streamed = false;       // played by streaming an Ogg file
    bool compressed = false;     // Ogg bytes kept in memory, decoded while playing
    bool decompressOnLoad = false;
    bool destroyed = false;      // streams: the id no longer resolves; freed once unplayed
    const uint8_t* oggData = nullptr;  // inside the audio entry
    int32_t oggSize = 0;
    char* streamPath = nullptr;  // streamed sounds: the resolved file, found on first use
    float length = 0.0f;         // seconds; -1 until computed (assets)
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startPosition = 0.0f;  // seconds at which new voices start
    int32_t group = 0;           // audio group
    int32_t queueFormat = 0;     // play queues: buffer_u8 1 or buffer_s16 4
    int32_t queueChannels = 0;   // play queues: audio_mono 0, audio_stereo 1, audio_3d 2
    CAudioVoice* queueVoice = nullptr;
    bool isQueue = false;

    // Played by the Ogg engine.
    bool IsOgg() const { return streamed || compressed; }
    // Reads an "SOND" entry (nine 32-bit words).
    void LoadFromChunk(const uint8_t* entry);
    // Makes the sound playable when it belongs to the group being prepared
    // (decodes or builds its buffer). Safe on the audio-group loader thread.
    void Prepare(int32_t preparingGroup);
    // Deletes the device buffer (when it is one) and sets alBuffer to -1.
    void FreeBuffer();
    // Frees the texts and the device buffer; the record itself is the
    // caller's to free.
    void Destroy();
};

struct CAudioEmitter;

// One playing instance of a sound on one source slot; the records are made
// on demand, one per source, and reused.
struct CAudioVoice {
    bool loop = false;
    bool active = false;       // playing or paused
    int32_t stopping = 0;      // 1 to 3 while a soft stop runs
    bool ogg = false;          // played through the Ogg engine
    bool stopped = false;      // a hard stop was asked for
    int32_t source = 0;        // index of its source in the pool (its index in the voice array)
    int32_t id = 0;
    int32_t soundId = -1;
    float priority = 0.0f;     // -1e9 once soft-stopping
    float pitch = 1.0f;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int32_t gainTicks = 0;
    int32_t syncGroup = -1;
    int32_t listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

// A point voices play on and follow every frame. Emitters are reused, never
// deleted while the game runs.
struct CAudioEmitter {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    bool active = false;
    float falloffRef = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    cARRAY_CLASS<CAudioVoice> voices{0, 1};  // cells may be null

    // The voice plays on this emitter: the first empty cell or one holding
    // an inactive voice, else a new cell at the end.
    void AddVoice(CAudioVoice* voice);
    // Empties the first cell holding the voice; the voice leaves it.
    void RemoveVoice(CAudioVoice* voice);
};

// The ear: position, velocity, orientation (look-at then up, handed to the
// device as one six-float vector) and the master gain.
struct CAudioListener {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f};
    float gain = 1.0f;

    // Pushes position, velocity and orientation to the device.
    void Apply();
};

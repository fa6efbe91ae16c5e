// The audio output device: sources that play buffers of 16-bit (or 8-bit)
// PCM, a listener, a distance model and an error word, in the terms of the
// OpenAL 1.1 API the audio system was written against. Two back ends stand
// behind it:
//   - OpenAL Soft (platform/Audio/OpenAL/): the default device of the
//     machine, or a loopback device whose mix the caller renders itself
//     (tests hear what would have reached the speakers);
//   - the null device (platform/Audio/Null/): no output at all, for machines
//     without sound. Sources still play for as long as their buffers last in
//     wall-clock time, so a game sees its sounds start, play and end as it
//     would with a speaker.
// Nothing above platform/ includes an OpenAL header.
//
// Names: sources and buffers are small positive integers; 0 names no buffer
// (AUDIO_NO_BUFFER detaches a source's buffer). A call with a name the device
// did not make does nothing and leaves AUDIO_ERROR_INVALID_NAME in the error
// word, which TakeError reads and clears (OpenAL's alGetError).
//
// Threads: every call may come from any thread; the device serialises them.
// The loopback render runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

// OpenAL's error codes (what the audio system prints with "%d").
constexpr int32_t AUDIO_ERROR_NONE = 0;
constexpr int32_t AUDIO_ERROR_INVALID_NAME = 0xA001;
constexpr int32_t AUDIO_ERROR_INVALID_ENUM = 0xA002;
constexpr int32_t AUDIO_ERROR_INVALID_VALUE = 0xA003;
constexpr int32_t AUDIO_ERROR_INVALID_OPERATION = 0xA004;
constexpr int32_t AUDIO_ERROR_OUT_OF_MEMORY = 0xA005;

constexpr uint32_t AUDIO_NO_BUFFER = 0;

enum class AudioSourceState : int32_t { Initial, Playing, Paused, Stopped };

// The distance models, in the order of the audio_falloff_* constants.
enum class AudioDistanceModel : int32_t {
    None = 0,
    Inverse = 1,
    InverseClamped = 2,
    Linear = 3,
    LinearClamped = 4,
    Exponent = 5,
    ExponentClamped = 6,
};

enum class AudioSourceFloat : int32_t {
    Gain,
    Pitch,
    MaxDistance,
    ReferenceDistance,
    RolloffFactor,
    SecondOffset,   // playback position in seconds
    SampleOffset,   // playback position in sample frames
};

enum class AudioSourceVector : int32_t { Position, Velocity };

struct AudioBufferInfo {
    int32_t size = 0;       // bytes
    int32_t bits = 0;       // 8 or 16
    int32_t channels = 0;   // 1 or 2
    int32_t frequency = 0;  // frames per second
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // "openal", "loopback" or "null".
    virtual const char* Kind() const = 0;
    // The first error since the last call (AUDIO_ERROR_NONE for none); clears it.
    virtual int32_t TakeError() = 0;
    // Whether the device's context is the current one (the listener is pushed
    // only then).
    virtual bool ContextCurrent() = 0;

    // ---- sources
    // Makes count sources into names; false (none made, an error left) when
    // the device cannot make that many.
    virtual bool CreateSources(int32_t count, uint32_t* names) = 0;
    virtual void DeleteSources(int32_t count, const uint32_t* names) = 0;
    // Attaches one whole buffer (AUDIO_NO_BUFFER detaches it and empties the queue).
    virtual void SetSourceBuffer(uint32_t source, uint32_t buffer) = 0;
    virtual void SetSourceLooping(uint32_t source, bool looping) = 0;
    // Positions relative to the listener rather than the world.
    virtual void SetSourceRelative(uint32_t source, bool relative) = 0;
    virtual void SetSourceFloat(uint32_t source, AudioSourceFloat what, float value) = 0;
    virtual float GetSourceFloat(uint32_t source, AudioSourceFloat what) = 0;
    virtual void SetSourceVector(uint32_t source, AudioSourceVector what, float x, float y, float z) = 0;
    virtual AudioSourceState SourceState(uint32_t source) = 0;
    virtual int32_t BuffersQueued(uint32_t source) = 0;
    virtual int32_t BuffersProcessed(uint32_t source) = 0;
    // The buffer attached or playing at the head of the queue (0 for none).
    virtual uint32_t SourceBuffer(uint32_t source) = 0;
    // The names of the buffers BuffersQueued counts, oldest first (processed
    // ones included; a buffer attached whole is a queue of one): at most
    // `max` are written to names; returns how many the queue holds.
    virtual int32_t QueuedBuffers(uint32_t source, int32_t max, uint32_t* names) = 0;
    virtual void Play(uint32_t source) = 0;
    virtual void Pause(uint32_t source) = 0;
    virtual void Stop(uint32_t source) = 0;
    // Appends buffers to the source's queue.
    virtual void QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) = 0;
    // Takes up to count processed buffers from the head of the queue; returns
    // how many were taken. Asking for more than are processed takes none and
    // leaves an error, as OpenAL does.
    virtual int32_t UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) = 0;

    // ---- buffers
    virtual bool CreateBuffers(int32_t count, uint32_t* names) = 0;
    virtual void DeleteBuffers(int32_t count, const uint32_t* names) = 0;
    virtual bool IsBuffer(uint32_t buffer) = 0;
    // Fills a buffer with interleaved PCM: channels 1 or 2, bits 8
    // (unsigned) or 16 (signed, host order), bytes a whole number of frames.
    virtual void BufferData(uint32_t buffer, int32_t channels, int32_t bits, const void* data,
                            int32_t bytes, int32_t frequency) = 0;
    // The buffer's size and format; false (and an error) for an unknown name.
    virtual bool BufferInfo(uint32_t buffer, AudioBufferInfo* info) = 0;
    // A new buffer holding a whole RIFF WAVE file image; 0 when the image
    // cannot be read or the buffer not made, with why (a static text) set.
    virtual uint32_t CreateBufferFromWave(const void* data, size_t size, const char** why) = 0;

    // ---- listener and distance
    virtual void SetListenerPosition(float x, float y, float z) = 0;
    virtual void SetListenerVelocity(float x, float y, float z) = 0;
    // Look-at x, y, z, then up x, y, z.
    virtual void SetListenerOrientation(const float lookAtThenUp[6]) = 0;
    virtual void SetListenerGain(float gain) = 0;
    virtual void SetDistanceModel(AudioDistanceModel model) = 0;
    virtual AudioDistanceModel DistanceModel() = 0;
};

// The machine's default output through OpenAL Soft (the driver order of
// ALSOFT_DRIVERS and alsoft.conf applies); null when no device opens, with
// why (at most size - 1 characters) written into why.
AudioDevice* AudioDevice_OpenDefault(char* why, size_t size);
// An OpenAL Soft loopback device that mixes only when rendered, as 16-bit
// stereo at the given rate; null when the library lacks ALC_SOFT_loopback.
AudioDevice* AudioDevice_OpenLoopback(int32_t frequency, char* why, size_t size);
// Mixes frames stereo frames of a loopback device into out (2 x frames
// samples); false for any other device.
bool AudioDevice_Render(AudioDevice* device, int16_t* out, int32_t frames);
// A device that plays nothing (see the top of this file).
AudioDevice* AudioDevice_CreateNull();
// Closes a device and frees everything it made; null is ignored. At most one
// OpenAL device (default or loopback) is open at a time.
void AudioDevice_Close(AudioDevice* device);

// ---- capture -------------------------------------------------------------------

// Capture devices (microphones), 16-bit mono PCM. The OpenAL Soft back end
// lists and opens the machine's capture devices (none with the null driver);
// tests put a fake in its place.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // The capture devices' names, written one after another each ended by a
    // zero byte, the list ended by an empty name (OpenAL's
    // ALC_CAPTURE_DEVICE_SPECIFIER); a static or kept text, never null.
    virtual const char* DeviceNames() = 0;
    // Opens the named device for 16-bit mono at the rate, with room for
    // bufferSamples samples; a handle above 0, or 0 when it cannot be opened.
    virtual int32_t Open(const char* name, int32_t rate, int32_t bufferSamples) = 0;
    virtual void Start(int32_t handle) = 0;
    virtual void Stop(int32_t handle) = 0;
    virtual void Close(int32_t handle) = 0;
    // Samples waiting; -1 for an unknown handle.
    virtual int32_t SamplesWaiting(int32_t handle) = 0;
    // Takes count waiting samples into out (2 x count bytes).
    virtual void TakeSamples(int32_t handle, void* out, int32_t count) = 0;
};

// The OpenAL Soft capture devices of the machine (one object for the
// process, never freed by the caller).
AudioCapture* AudioCapture_OpenAL();

// ---- MP3 files -------------------------------------------------------------------

// One MP3 file decoded by libmpg123 into interleaved 16-bit PCM in host order
// at the file's own rate (mono or stereo). One thread at a time.
class Mp3Decoder {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Opens a file by its path; on failure why (size bytes) tells the reason.
    bool Open(const char* path, char* why, size_t size);
    bool IsOpen() const { return m_handle != nullptr; }
    int32_t Channels() const { return m_channels; }
    int32_t Rate() const { return m_rate; }
    // Up to bytes bytes of samples (whole frames): the count, 0 at the end,
    // -1 on a decoding error.
    int32_t Read(void* out, int32_t bytes);
    // Back to the first sample; false when the file cannot seek.
    bool Rewind();
    void Close();

private:
    void* m_handle = nullptr;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
};

// The OpenAL Soft back end of the audio device. freealut is started without a
// context of its own (alutInitWithoutContext): the device and its context are
// opened here, so the same code serves the machine's output and the loopback
// device, and alut only reads WAVE images into buffers.
#include "Audio/OpenAL/Platform_AudioOpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

// Maps a setting to the OpenAL parameter that alSourcef and alGetSourcef take, so reading and
// writing share one table. A value outside the enum ends as AL_GAIN.
ALenum SourceFloatParam(AudioSourceFloat what)
{
    switch (what) {
    case AudioSourceFloat::Gain: return AL_GAIN;
    case AudioSourceFloat::Pitch: return AL_PITCH;
    case AudioSourceFloat::MaxDistance: return AL_MAX_DISTANCE;
    case AudioSourceFloat::ReferenceDistance: return AL_REFERENCE_DISTANCE;
    case AudioSourceFloat::RolloffFactor: return AL_ROLLOFF_FACTOR;
    case AudioSourceFloat::SecondOffset: return AL_SEC_OFFSET;
    case AudioSourceFloat::SampleOffset: return AL_SAMPLE_OFFSET;
    }
    return AL_GAIN;
}

// Only 8 and 1 are tested: any other bit depth counts as 16 and any other channel count as stereo,
// so callers must keep to the ranges BufferData states. For example 2 channels at 16 bits give
// AL_FORMAT_STEREO16.
ALenum FormatOf(int32_t channels, int32_t bits)
{
    if (bits == 8) return channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

// alut believes the sizes a WAVE file's "fmt " and "data" chunks claim and
// reads on (a 2 KB file claiming 4 GiB of samples takes seconds to fail).
// False when either claims more bytes than the file holds after it; other
// files are left to alut.
bool WaveChunksFit(const uint8_t* p, size_t size)
{
    if (size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) return true;
    // Chunks start after the 12-byte RIFF header, each with a 4-byte tag and a 4-byte
    // little-endian size. The loop condition guarantees 8 readable bytes and keeps the subtraction
    // below from wrapping.
    for (size_t at = 12; at + 8 <= size;) {
        const uint32_t claimed = static_cast<uint32_t>(p[at + 4]) | static_cast<uint32_t>(p[at + 5]) << 8 |
                                 static_cast<uint32_t>(p[at + 6]) << 16 | static_cast<uint32_t>(p[at + 7]) << 24;
        const bool read = memcmp(p + at, "fmt ", 4) == 0 || memcmp(p + at, "data", 4) == 0;
        // In a 2048-byte file with its "data" chunk at 36, 2004 bytes remain after the chunk
        // header; a larger claim returns false. An overrunning chunk of another kind returns true,
        // since nothing can be walked past it.
        if (claimed > size - at - 8) return !read;
        // Chunks are padded to an even length: a claim of 5 advances 8 + 5 + 1 = 14 bytes, and a
        // 16-byte "fmt " at 12 leads to the next chunk at 36.
        at += 8 + static_cast<size_t>(claimed) + (claimed & 1);
    }
    return true;
}

// The only OpenAL device of the process: OpenAL has one current context, and
// alut's start and end are process-wide too.
std::mutex g_openMutex;
// Guarded by g_openMutex. Set by Reserve before a device is opened; cleared by Release when
// opening fails, or by the destructor once a finished device is gone.
bool g_deviceOpen = false;

// Drives one OpenAL context through the AudioDevice interface. Calls that must report success pass
// OpenAL's error word through Keep before and after the work, while the others leave errors there
// for TakeError. A mirror of each source's queue is updated only after OpenAL accepts an attach,
// queue or unqueue call. Finish builds the object with its context already current, then calls
// StartAlut.
class OpenALDevice final : public AudioDevice {
public:
    OpenALDevice(ALCdevice* device, ALCcontext* context, bool loopback, LPALCRENDERSAMPLESSOFT render)
        : m_device(device), m_context(context), m_loopback(loopback), m_render(render)
    {
    }
    ~OpenALDevice() override
    {
        // The order matters: alut ends while the context still exists, the context is detached
        // before it is destroyed, and the device closes after its context. The flag is cleared
        // last, so no new device can be reserved while this one is being torn down.
        if (m_alut) alutExit();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
        std::lock_guard<std::mutex> lock(g_openMutex);
        g_deviceOpen = false;
    }

    // Needs the context to be current already. A failure does not fail the device: everything but
    // CreateBufferFromWave still works.
    void StartAlut() { m_alut = alutInitWithoutContext(nullptr, nullptr) == AL_TRUE; }

    const char* Kind() const override { return m_loopback ? "loopback" : "openal"; }
    // The kept error is older than what OpenAL holds now, so it wins. Both are cleared: with
    // 0xA001 kept and 0xA003 waiting, the caller gets 0xA001 and the later one is dropped.
    int32_t TakeError() override
    {
        const int32_t kept = m_kept.exchange(AL_NO_ERROR);
        const ALenum now = alGetError();
        return kept != AL_NO_ERROR ? kept : now;
    }
    bool ContextCurrent() override { return alcGetCurrentContext() == m_context; }

    bool CreateSources(int32_t count, uint32_t* names) override
    {
        if (count <= 0) return true;
        // An error left by an earlier call is moved into m_kept first. Otherwise the check after
        // alGenSources would blame this call for it.
        Keep(alGetError());
        alGenSources(count, names);
        return Keep(alGetError());
    }
    void DeleteSources(int32_t count, const uint32_t* names) override
    {
        if (count <= 0) return;
        alDeleteSources(count, names);
        // Forgetting the queues keeps a later source that is given the same name from inheriting
        // an old list.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (int32_t i = 0; i < count; ++i) m_queues.erase(names[i]);
    }
    void SetSourceBuffer(uint32_t source, uint32_t buffer) override
    {
        Keep(alGetError());
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        // On refusal, such as for a source that is playing, OpenAL keeps the old buffer, so the
        // mirror must stay as it was.
        if (!Keep(alGetError())) return;
        std::lock_guard<std::mutex> lock(m_queueMutex);
        std::deque<uint32_t>& queue = m_queues[source];
        queue.clear();
        // Detaching leaves an empty queue, and attaching leaves a queue of exactly one whatever
        // was queued before.
        if (buffer != AUDIO_NO_BUFFER) queue.push_back(buffer);
    }
    void SetSourceLooping(uint32_t source, bool looping) override
    {
        // Like the other plain setters, this checks nothing itself: an error stays in OpenAL's
        // word until a Keep or TakeError collects it.
        alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    }
    void SetSourceRelative(uint32_t source, bool relative) override
    {
        alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    }
    void SetSourceFloat(uint32_t source, AudioSourceFloat what, float value) override
    {
        alSourcef(source, SourceFloatParam(what), value);
    }
    float GetSourceFloat(uint32_t source, AudioSourceFloat what) override
    {
        // A failed query leaves the value alone, so the caller then gets 0.
        ALfloat value = 0.0f;
        alGetSourcef(source, SourceFloatParam(what), &value);
        return value;
    }
    void SetSourceVector(uint32_t source, AudioSourceVector what, float x, float y, float z) override
    {
        alSource3f(source, what == AudioSourceVector::Position ? AL_POSITION : AL_VELOCITY, x, y, z);
    }
    AudioSourceState SourceState(uint32_t source) override
    {
        // Preset so that a source OpenAL does not know reads as Initial.
        ALint state = AL_INITIAL;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        switch (state) {
        case AL_PLAYING: return AudioSourceState::Playing;
        case AL_PAUSED: return AudioSourceState::Paused;
        case AL_STOPPED: return AudioSourceState::Stopped;
        default: return AudioSourceState::Initial;
        }
    }
    int32_t BuffersQueued(uint32_t source) override { return GetInt(source, AL_BUFFERS_QUEUED); }
    int32_t BuffersProcessed(uint32_t source) override { return GetInt(source, AL_BUFFERS_PROCESSED); }
    uint32_t SourceBuffer(uint32_t source) override
    {
        return static_cast<uint32_t>(GetInt(source, AL_BUFFER));
    }
    // OpenAL tells a source's current buffer only: the queue is kept here as
    // the calls that change it succeed.
    int32_t QueuedBuffers(uint32_t source, int32_t max, uint32_t* names) override
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        const auto found = m_queues.find(source);
        if (found == m_queues.end()) return 0;
        const std::deque<uint32_t>& queue = found->second;
        // A negative max counts as 0, so names is not touched then. With 5 buffers queued and max
        // 3, three names are written and 5 is returned, which tells the caller how much room it
        // needs.
        for (size_t i = 0; i < queue.size() && i < static_cast<size_t>(std::max(max, 0)); ++i) names[i] = queue[i];
        return static_cast<int32_t>(queue.size());
    }
    void Play(uint32_t source) override { alSourcePlay(source); }
    void Pause(uint32_t source) override { alSourcePause(source); }
    void Stop(uint32_t source) override { alSourceStop(source); }
    void QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) override
    {
        if (count <= 0) return;
        Keep(alGetError());
        alSourceQueueBuffers(source, count, buffers);
        // OpenAL appends all the buffers or none, so a failure leaves the mirror unchanged.
        if (!Keep(alGetError())) return;
        std::lock_guard<std::mutex> lock(m_queueMutex);
        std::deque<uint32_t>& queue = m_queues[source];
        queue.insert(queue.end(), buffers, buffers + count);
    }
    int32_t UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) override
    {
        if (count <= 0) return 0;
        Keep(alGetError());
        alSourceUnqueueBuffers(source, count, buffers);
        // All or nothing: the result is either count or 0, and on 0 the mirror keeps its head.
        if (!Keep(alGetError())) return 0;
        std::lock_guard<std::mutex> lock(m_queueMutex);
        std::deque<uint32_t>& queue = m_queues[source];
        // OpenAL hands back the oldest buffers, so the same number leaves the front here. The
        // minimum keeps the erase within the list when the mirror is shorter than count.
        queue.erase(queue.begin(), queue.begin() + std::min<size_t>(queue.size(), static_cast<size_t>(count)));
        return count;
    }

    bool CreateBuffers(int32_t count, uint32_t* names) override
    {
        if (count <= 0) return true;
        Keep(alGetError());
        alGenBuffers(count, names);
        return Keep(alGetError());
    }
    void DeleteBuffers(int32_t count, const uint32_t* names) override
    {
        if (count > 0) alDeleteBuffers(count, names);
    }
    // 0 is ruled out first because it names no buffer here, whatever OpenAL answers for it.
    bool IsBuffer(uint32_t buffer) override { return buffer != 0 && alIsBuffer(buffer) == AL_TRUE; }
    void BufferData(uint32_t buffer, int32_t channels, int32_t bits, const void* data, int32_t bytes,
                    int32_t frequency) override
    {
        alBufferData(buffer, FormatOf(channels, bits), data, bytes, frequency);
    }
    bool BufferInfo(uint32_t buffer, AudioBufferInfo* info) override
    {
        Keep(alGetError());
        ALint size = 0, bits = 0, channels = 0, frequency = 0;
        alGetBufferi(buffer, AL_SIZE, &size);
        alGetBufferi(buffer, AL_BITS, &bits);
        alGetBufferi(buffer, AL_CHANNELS, &channels);
        alGetBufferi(buffer, AL_FREQUENCY, &frequency);
        // One check covers the four queries, since OpenAL holds the first error until it is read.
        // On failure info is left unwritten.
        if (!Keep(alGetError())) return false;
        *info = AudioBufferInfo{size, bits, channels, frequency};
        return true;
    }
    uint32_t CreateBufferFromWave(const void* data, size_t size, const char** why) override
    {
        if (!m_alut) {
            *why = "the WAVE reader did not start";
            return 0;
        }
        // alut takes the length as a signed 32-bit ALsizei, so anything above INT_MAX would turn
        // negative in the cast below.
        if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) {
            *why = "no WAVE data";
            return 0;
        }
        if (!WaveChunksFit(static_cast<const uint8_t*>(data), size)) {
            *why = "a WAVE chunk claims more bytes than the file holds";
            return 0;
        }
        Keep(alGetError());
        const ALuint buffer = alutCreateBufferFromFileImage(data, static_cast<ALsizei>(size));
        // alut and OpenAL have separate error words, and both must be read: alut may be content
        // while OpenAL has reported an error. Keep also saves the OpenAL error for TakeError.
        const ALenum alutError = alutGetError();
        const bool alClean = Keep(alGetError());
        if (alutError == ALUT_ERROR_NO_ERROR && alClean && buffer != AL_NONE) return buffer;
        // A buffer can exist although an error was raised; it is deleted here because the caller
        // gets 0 and could never free it.
        if (buffer != AL_NONE && alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
        *why = alutError != ALUT_ERROR_NO_ERROR ? alutGetErrorString(alutError) : "OpenAL refused the buffer";
        return 0;
    }

    void SetListenerPosition(float x, float y, float z) override { alListener3f(AL_POSITION, x, y, z); }
    void SetListenerVelocity(float x, float y, float z) override { alListener3f(AL_VELOCITY, x, y, z); }
    void SetListenerOrientation(const float lookAtThenUp[6]) override
    {
        alListenerfv(AL_ORIENTATION, lookAtThenUp);
    }
    void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }
    void SetDistanceModel(AudioDistanceModel model) override
    {
        alDistanceModel(AudioOpenAL_DistanceModel(model));
    }
    AudioDistanceModel DistanceModel() override
    {
        const ALint model = alGetInteger(AL_DISTANCE_MODEL);
        // Searches the forward mapping instead of keeping a second table: AL_LINEAR_DISTANCE
        // matches at m = 3. The enum must stay gapless from 0 with ExponentClamped last, or models
        // would be missed.
        for (int32_t m = 0; m <= static_cast<int32_t>(AudioDistanceModel::ExponentClamped); ++m)
            if (AudioOpenAL_DistanceModel(static_cast<AudioDistanceModel>(m)) == model)
                return static_cast<AudioDistanceModel>(m);
        return AudioDistanceModel::None;
    }

    bool Render(int16_t* out, int32_t frames)
    {
        // m_render is null for the default output device. When false is returned, out has not been
        // written.
        if (!m_loopback || !m_render || frames <= 0) return false;
        m_render(m_device, out, frames);
        return true;
    }

private:
    // Calls that must know whether they failed read the error word
    // themselves; the first error is kept for TakeError, as OpenAL would
    // have kept it. True when there was none.
    bool Keep(ALenum error)
    {
        if (error == AL_NO_ERROR) return true;
        // The exchange stores the error only while m_kept still holds none, so the first error
        // survives and later ones are dropped. The atomic lets several threads report at once
        // without a lock.
        int32_t none = AL_NO_ERROR;
        m_kept.compare_exchange_strong(none, error);
        return false;
    }

    static int32_t GetInt(uint32_t source, ALenum what)
    {
        ALint value = 0;
        alGetSourcei(source, what, &value);
        return value;
    }

    // Device and context are owned by this object from construction on.
    ALCdevice* m_device;
    ALCcontext* m_context;
    bool m_loopback;
    LPALCRENDERSAMPLESSOFT m_render;
    bool m_alut = false;
    std::atomic<int32_t> m_kept{AL_NO_ERROR};
    // Each source's queue of buffer names (the streaming thread changes them too).
    std::mutex m_queueMutex;
    // Guarded by m_queueMutex. A source has no entry until a buffer is first attached or queued,
    // which QueuedBuffers reports as 0.
    std::unordered_map<uint32_t, std::deque<uint32_t>> m_queues;
};

void SetWhy(char* why, size_t size, const char* text)
{
    // The text is cut to fit and always ended by a zero byte; a null or zero-sized why is skipped.
    if (why && size > 0) snprintf(why, size, "%s", text);
}

// Test and set happen under one lock, so of two threads opening at once only one goes on. Whoever
// gets true must end in Release or in a finished OpenALDevice.
bool Reserve(char* why, size_t size)
{
    std::lock_guard<std::mutex> lock(g_openMutex);
    if (g_deviceOpen) {
        SetWhy(why, size, "an OpenAL device is open already");
        return false;
    }
    g_deviceOpen = true;
    return true;
}

void Release()
{
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_deviceOpen = false;
}

// Takes over the open device and the reservation. Each failure path closes the device and calls
// Release, so callers just return the result.
AudioDevice* Finish(ALCdevice* device, const ALCint* attributes, bool loopback,
                    LPALCRENDERSAMPLESSOFT render, char* why, size_t size)
{
    ALCcontext* context = alcCreateContext(device, attributes);
    // The context must be current before StartAlut and any al call, since those act on the current
    // context.
    if (!context || alcMakeContextCurrent(context) != ALC_TRUE) {
        SetWhy(why, size, "no OpenAL context could be made");
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        Release();
        return nullptr;
    }
    auto* result = new (std::nothrow) OpenALDevice(device, context, loopback, render);
    if (!result) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        Release();
        SetWhy(why, size, "out of memory");
        return nullptr;
    }
    result->StartAlut();
    // Drops whatever error the start left behind, so the first TakeError speaks of the caller's
    // own calls.
    alGetError();
    return result;
}

}  // namespace

// Serves both SetDistanceModel and the reverse search in DistanceModel, so each model needs its
// own OpenAL value. A number outside the enum gives AL_INVERSE_DISTANCE.
int AudioOpenAL_DistanceModel(AudioDistanceModel model)
{
    switch (model) {
    case AudioDistanceModel::None: return AL_NONE;
    case AudioDistanceModel::Inverse: return AL_INVERSE_DISTANCE;
    case AudioDistanceModel::InverseClamped: return AL_INVERSE_DISTANCE_CLAMPED;
    case AudioDistanceModel::Linear: return AL_LINEAR_DISTANCE;
    case AudioDistanceModel::LinearClamped: return AL_LINEAR_DISTANCE_CLAMPED;
    case AudioDistanceModel::Exponent: return AL_EXPONENT_DISTANCE;
    case AudioDistanceModel::ExponentClamped: return AL_EXPONENT_DISTANCE_CLAMPED;
    }
    return AL_INVERSE_DISTANCE;
}

AudioDevice* AudioDevice_OpenDefault(char* why, size_t size)
{
    if (!Reserve(why, size)) return nullptr;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        SetWhy(why, size, "no audio output device opens");
        Release();
        return nullptr;
    }
    // No attributes lets OpenAL choose the format, and the null render function makes
    // AudioDevice_Render return false for this device.
    return Finish(device, nullptr, false, nullptr, why, size);
}

AudioDevice* AudioDevice_OpenLoopback(int32_t frequency, char* why, size_t size)
{
    // The extension and its functions are looked up before Reserve, so these early returns have
    // nothing to release.
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) {
        SetWhy(why, size, "the OpenAL library has no loopback device");
        return nullptr;
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !supported || !render) {
        SetWhy(why, size, "the OpenAL library has no loopback device");
        return nullptr;
    }
    if (!Reserve(why, size)) return nullptr;
    ALCdevice* device = open(nullptr);
    if (!device) {
        SetWhy(why, size, "the loopback device does not open");
        Release();
        return nullptr;
    }
    // Asked before a context is made, because the mix format is fixed by the attributes below.
    // Finish has not taken the device yet, so this path closes and releases it itself.
    if (supported(device, frequency, ALC_STEREO_SOFT, ALC_SHORT_SOFT) != ALC_TRUE) {
        SetWhy(why, size, "the loopback device cannot mix 16-bit stereo at that rate");
        alcCloseDevice(device);
        Release();
        return nullptr;
    }
    // Name and value pairs ended by 0. They must agree with the int16_t stereo layout of
    // AudioDevice_Render: 512 frames fill 1024 samples.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT, ALC_FREQUENCY, frequency, 0};
    return Finish(device, attributes, true, render, why, size);
}

bool AudioDevice_Render(AudioDevice* device, int16_t* out, int32_t frames)
{
    // The cast gives null for a null pointer or another back end's device, so both return false.
    auto* openal = dynamic_cast<OpenALDevice*>(device);
    return openal && openal->Render(out, frames);
}

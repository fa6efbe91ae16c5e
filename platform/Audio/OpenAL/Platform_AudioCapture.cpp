// Capture devices through OpenAL Soft's ALC capture API.
#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>
#include <vector>

#include "Audio/Platform_Audio.h"

namespace {

// Opens capture devices as 16-bit mono and hands them out as integer handles. A handle is a slot's
// index plus one, so 0 can mean a failed Open. Calls that take a handle find the device through
// Device and leave an unknown or closed one alone. The mutex guards the slot table, not the
// library calls.
class OpenALCapture final : public AudioCapture {
public:
    const char* DeviceNames() override
    {
        const ALCchar* names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
        // The names form one block, each ended by a null and the list by another.
        return names ? names : "\0";
    }

    int32_t Open(const char* name, int32_t rate, int32_t bufferSamples) override
    {
        ALCdevice* device = alcCaptureOpenDevice(name, static_cast<ALCuint>(rate), AL_FORMAT_MONO16, bufferSamples);
        if (!device) return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Closed slots are filled first: with handles 1 and 3 open, the next is 2.
        for (size_t i = 0; i < m_devices.size(); ++i)
            if (!m_devices[i]) {
                m_devices[i] = device;
                return static_cast<int32_t>(i) + 1;
            }
        m_devices.push_back(device);
        return static_cast<int32_t>(m_devices.size());
    }

    void Start(int32_t handle) override
    {
        if (ALCdevice* d = Device(handle)) alcCaptureStart(d);
    }
    void Stop(int32_t handle) override
    {
        if (ALCdevice* d = Device(handle)) alcCaptureStop(d);
    }
    void Close(int32_t handle) override
    {
        ALCdevice* d = Device(handle);
        if (!d) return;
        alcCaptureCloseDevice(d);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Emptied, not erased, so the other handles keep their slots.
        m_devices[static_cast<size_t>(handle) - 1] = nullptr;
    }
    int32_t SamplesWaiting(int32_t handle) override
    {
        ALCdevice* d = Device(handle);
        // Tells a bad handle from an open device with 0 samples waiting.
        if (!d) return -1;
        ALCint samples = -1;
        alcGetIntegerv(d, ALC_CAPTURE_SAMPLES, 1, &samples);
        return samples;
    }
    void TakeSamples(int32_t handle, void* out, int32_t count) override
    {
        // The count is in samples, so out needs two bytes for each.
        if (ALCdevice* d = Device(handle)) alcCaptureSamples(d, out, count);
    }

private:
    ALCdevice* Device(int32_t handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return handle > 0 && static_cast<size_t>(handle) <= m_devices.size() ? m_devices[static_cast<size_t>(handle) - 1]
                                                                               : nullptr;
    }

    std::mutex m_mutex;
    std::vector<ALCdevice*> m_devices;
};

}  // namespace

AudioCapture* AudioCapture_OpenAL()
{
    // Made on the first call and shared by all callers, who must not delete it.
    static OpenALCapture capture;
    return &capture;
}

/*
 * Drives an AudioDevice that it borrows from Init until Quit; in between, almost every entry point
 * does nothing while m_device is null. Load turns a file image into a buffer with a ring of
 * sources, and Play picks the next source of that ring. Music takes another path: OpenMusic primes
 * two buffers through FillMusic, and Tick then recycles the ones that have played. Volume calls
 * only record a step and a count, so Tick must run once per frame for fades and music to move.
 * Device errors are taken after most operations, so that one is not blamed on a later call.
 */
#include "Sound/Sound_Hardware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Code/Code_Console.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Main.h"

namespace {

constexpr int32_t kMusicBlockBytes = 32768;  // 186 ms of 44.1 kHz stereo per buffer
constexpr size_t kPathSize = 4096;

void ReportError(AudioDevice* device)
{
    if (const int32_t code = device->TakeError())
        Console_Release()->Output("AL Error : %08x(%d)\n", static_cast<unsigned>(code), static_cast<int>(code));
}

}  // namespace

SoundHardware& Sound_Hardware()
{
    static SoundHardware hardware;
    return hardware;
}

// The device may be gone by the time statics are destroyed: Quit (from
// Sound_Quit) is the one place that gives the samples back.
SoundHardware::~SoundHardware() = default;

int32_t SoundHardware::Init(AudioDevice* device)
{
    if (Audio_NoAudio() || !device) return 0;
    m_device = device;
    m_master = 1.0f;
    m_musicName[0] = '\0';
    m_musicVolume = 1.0f;
    m_musicSteps = 0;
    m_alias = 0;
    // Clears an error left from before Init, so the first real operation does not report it as its
    // own.
    ReportError(device);
    return 0;
}

SoundSample* SoundHardware::Load(const void* bytes, int32_t length)
{
    if (!m_device || !bytes || length <= 0) return nullptr;
    // Discards any older error, so the code read after a failure below belongs to this load.
    m_device->TakeError();
    const char* why = nullptr;
    const uint32_t buffer = m_device->CreateBufferFromWave(bytes, static_cast<size_t>(length), &why);
    if (buffer == 0) {
        const int32_t code = m_device->TakeError();
        Console_Release()->Output("ALUT error on load %08x(%d) : %s\n", static_cast<unsigned>(code),
                                  static_cast<int>(code), why ? why : "");
        return nullptr;
    }
    auto* sample = Mem_New<SoundSample>();
    sample->buffer = buffer;
    if (!m_device->CreateSources(kSoundSampleSources, sample->sources)) {
        const int32_t code = m_device->TakeError();
        Console_Release()->Output("AL error on load %08x(%d)\n", static_cast<unsigned>(code), static_cast<int>(code));
        // The sample is not yet in m_samples, so Quit would never find it: buffer and sample must
        // both be given back here.
        m_device->DeleteBuffers(1, &buffer);
        Mem_Delete(sample);
        return nullptr;
    }
    // All sources share the one buffer, so overlapping plays cost no extra sample memory.
    for (uint32_t source : sample->sources) {
        m_device->SetSourceBuffer(source, buffer);
        ReportError(m_device);
    }
    sample->slot = static_cast<int32_t>(m_samples.size());
    m_samples.push_back(sample);
    return sample;
}

// Destroys the sample, so the caller's pointer is dead afterwards. Sources go before the buffer
// because OpenAL refuses to delete a buffer still attached to a source.
void SoundHardware::Free(SoundSample* sample)
{
    if (!sample) return;
    if (m_device) {
        for (uint32_t source : sample->sources) m_device->Stop(source);
        m_device->DeleteSources(kSoundSampleSources, sample->sources);
        m_device->DeleteBuffers(1, &sample->buffer);
    }
    // The last sample takes the freed one's place.
    const size_t slot = static_cast<size_t>(sample->slot);
    // Constant-time removal: with slots 0 to 3, freeing slot 1 moves the sample of slot 3 to slot
    // 1 and updates its slot. Freeing the last one assigns it to itself before the pop. The order
    // of m_samples therefore means nothing.
    if (slot < m_samples.size() && m_samples[slot] == sample) {
        m_samples[slot] = m_samples.back();
        m_samples[slot]->slot = static_cast<int32_t>(slot);
        m_samples.pop_back();
    }
    Mem_Delete(sample);
}

void SoundHardware::Play(SoundSample* sample, bool loop)
{
    if (!m_device || !sample) return;
    const uint32_t source = sample->sources[sample->next];
    // The index wraps, for example 3 to 0, so the source taken is the one whose last start lies
    // furthest back.
    sample->next = (sample->next + 1) % kSoundSampleSources;
    m_device->Stop(source);
    // The master volume enters the gain here and during fades in Tick; a change of it alone does
    // not reach a copy already playing.
    m_device->SetSourceFloat(source, AudioSourceFloat::Gain, sample->volume * m_master);
    m_device->SetSourceLooping(source, loop);
    m_device->Play(source);
    ReportError(m_device);
}

bool SoundHardware::Playing(SoundSample* sample)
{
    if (!m_device || !sample) return false;
    for (uint32_t source : sample->sources)
        if (m_device->SourceState(source) == AudioSourceState::Playing) return true;
    return false;
}

void SoundHardware::Stop(SoundSample* sample)
{
    if (!m_device || !sample) return;
    for (uint32_t source : sample->sources) m_device->Stop(source);
    ReportError(m_device);
}

// ---- music ----------------------------------------------------------------------------

void SoundHardware::PlayMP3(const char* name, bool loop)
{
    if (!m_device || !name) return;
    // The name is still set when a file ended by itself; StopMusic then only clears it and leaves
    // the alias number alone.
    if (m_musicName[0]) StopMusic();
    snprintf(m_musicName, sizeof m_musicName, "%s", name);
    OpenMusic(m_musicName, loop);
}

void SoundHardware::PlayMIDI(const char* name, bool loop)
{
    if (!m_device || !name) return;
    if (m_musicName[0]) StopMusic();
    // MusicName reports the name asked for, not that of the MP3 opened in its place.
    snprintf(m_musicName, sizeof m_musicName, "%s", name);
    // The MP3 beside it: the extension after the last point becomes ".mp3".
    char mp3[sizeof m_musicName + 4];
    snprintf(mp3, sizeof mp3, "%s", name);
    // The point counts only after the last slash: "music/theme.mid" becomes "music/theme.mp3",
    // while "a.b/tune" keeps its folder and becomes "a.b/tune.mp3".
    char* dot = strrchr(mp3, '.');
    const char* slash = strrchr(mp3, '/');
    if (dot && (!slash || dot > slash)) *dot = '\0';
    strncat(mp3, ".mp3", sizeof mp3 - strlen(mp3) - 1);
    OpenMusic(mp3, loop);
}

bool SoundHardware::OpenMusic(const char* name, bool loop)
{
    // Counted before anything can fail, so a file that does not open uses up a number too.
    ++m_alias;
    char path[kPathSize];
    // This text is printed when the path is refused, since the decoder, which otherwise fills in
    // the reason, is not called then.
    char why[256] = "the name leaves the game folder";
    const bool allowed = LoadSave_BundleFilename(path, sizeof path, name);
    if (!allowed || !m_decoder.Open(path, why, sizeof why)) {
        Console_Release()->Output("error opening mp3 file %s - %s\n", allowed ? path : name, why);
        return false;
    }
    if (m_decoder.Channels() < 1 || m_decoder.Channels() > 2) {
        Console_Release()->Output("error opening mp3 file %s - only mono and stereo play\n", path);
        m_decoder.Close();
        return false;
    }
    // The source and its two buffers are made once and reused for each later file until Quit
    // deletes them.
    if (!m_musicSource) {
        if (!m_device->CreateSources(1, &m_musicSource)) {
            m_musicSource = 0;
            Console_Release()->Output("error playing file for %s - no source\n", path);
            m_decoder.Close();
            return false;
        }
        m_device->CreateBuffers(2, m_musicBuffers);
    }
    m_musicLoop = loop;
    // Must be cleared before the first FillMusic, which decodes nothing while it is set.
    m_musicEnding = false;
    m_pcm.resize(kMusicBlockBytes);
    int32_t queued = 0;
    for (uint32_t buffer : m_musicBuffers) {
        // A short file may fill only the first buffer, which is enough to play; only an empty
        // first fill makes the open fail.
        if (FillMusic(buffer) <= 0) break;
        m_device->QueueBuffers(m_musicSource, 1, &buffer);
        ++queued;
    }
    if (queued == 0) {
        CloseMusic();
        return false;
    }
    ApplyMusicVolume();
    m_device->Play(m_musicSource);
    ReportError(m_device);
    return true;
}

// Decodes one buffer of music (looping to the start when asked); the bytes given.
int32_t SoundHardware::FillMusic(uint32_t buffer)
{
    // Without looping, 40000 decoded bytes give blocks of 32768 and 7232. With looping the second
    // block goes on with 25536 bytes from the start, so there is no gap at the seam.
    int32_t filled = 0;
    bool rewound = false;
    while (filled < kMusicBlockBytes && !m_musicEnding) {
        const int32_t n = m_decoder.Read(m_pcm.data() + filled, kMusicBlockBytes - filled);
        if (n > 0) {
            filled += n;
            rewound = false;
            continue;
        }
        // A second empty read straight after a rewind ends the music; otherwise a file that
        // decodes to nothing would loop here forever. On a decoding error the bytes already
        // gathered are still handed over.
        if (n < 0 || !m_musicLoop || rewound || !m_decoder.Rewind()) {
            m_musicEnding = true;
            break;
        }
        rewound = true;
    }
    if (filled > 0)
        m_device->BufferData(buffer, m_decoder.Channels(), 16, m_pcm.data(), filled, m_decoder.Rate());
    return filled;
}

void SoundHardware::CloseMusic()
{
    if (m_musicSource) {
        m_device->Stop(m_musicSource);
        // Taking the buffer off the source empties its whole queue, which OpenAL allows only on a
        // stopped source, hence the Stop first. Both buffers are then free for the next file.
        m_device->SetSourceBuffer(m_musicSource, AUDIO_NO_BUFFER);
    }
    m_decoder.Close();
    m_musicEnding = false;
}

void SoundHardware::ApplyMusicVolume()
{
    // The volume is kept in m_musicVolume anyway, and OpenMusic applies it when the next file
    // starts. The master volume does not enter here.
    if (m_alias == 0 || !m_musicSource) return;
    m_device->SetSourceFloat(m_musicSource, AudioSourceFloat::Gain, std::max(0.0f, m_musicVolume));
}

bool SoundHardware::MusicBusy()
{
    if (!m_decoder.IsOpen() || !m_musicSource) return false;
    const AudioSourceState state = m_device->SourceState(m_musicSource);
    // Paused counts as busy here, unlike in PlayingMP3, so StopMusic also closes paused music.
    return state == AudioSourceState::Playing || state == AudioSourceState::Paused;
}

bool SoundHardware::PlayingMP3()
{
    return m_device && m_decoder.IsOpen() && m_musicSource &&
           m_device->SourceState(m_musicSource) == AudioSourceState::Playing;
}

void SoundHardware::StopMusic()
{
    if (!m_device) return;
    m_musicName[0] = '\0';
    if (m_alias == 0 || !MusicBusy()) return;
    CloseMusic();
    m_alias = 0;
}

// ---- volumes ---------------------------------------------------------------------------

int32_t SoundHardware::FadeSteps(int32_t milliseconds) const
{
    const AudioServices& services = Audio_Services();
    int32_t fps = services.framesPerSecond ? services.framesPerSecond() : 0;
    if (fps <= 0) fps = 30;
    // At 60 frames per second a frame is 16 ms, so 500 ms make 31 steps. Above 1000 frames per
    // second the division gives 0, and the lower bound keeps it from becoming a divisor. A time of
    // 0 gives one step, so the change comes with the next Tick.
    const int32_t frame = std::max(1, 1000 / fps);
    return std::max(1, milliseconds / frame);
}

void SoundHardware::SetVolume(SoundSample* sample, float volume, int32_t milliseconds)
{
    if (!m_device || !sample) return;
    // A new call replaces a running fade and starts from the volume reached so far. The target
    // itself is not stored.
    sample->steps = FadeSteps(milliseconds);
    sample->step = (volume - sample->volume) / static_cast<float>(sample->steps);
}

void SoundHardware::SetMusicVolume(float volume, int32_t milliseconds)
{
    if (!m_device) return;
    m_musicSteps = FadeSteps(milliseconds);
    m_musicStep = (volume - m_musicVolume) / static_cast<float>(m_musicSteps);
}

void SoundHardware::Tick()
{
    if (!m_device) return;
    if (const int32_t error = m_device->TakeError())
        Console_Release()->Output("OpenAL error: %d (%s)\n", static_cast<int>(error), "SoundHardware::Tick");
    for (SoundSample* sample : m_samples) {
        if (sample->steps <= 0) continue;
        sample->volume = std::clamp(sample->volume + sample->step, 0.0f, 1.0f);
        --sample->steps;
        // Idle sources are skipped because Play sets their gain from sample->volume when it starts
        // them.
        for (uint32_t source : sample->sources)
            if (m_device->SourceState(source) == AudioSourceState::Playing)
                m_device->SetSourceFloat(source, AudioSourceFloat::Gain, m_master * sample->volume);
        ReportError(m_device);
    }
    if (m_musicSteps >= 1) {
        --m_musicSteps;
        m_musicVolume += m_musicStep;  // music volumes are not held within 0 .. 1
        ApplyMusicVolume();
    }
    // The music's refill; a file that ended is closed once its last buffer played.
    if (!m_decoder.IsOpen() || !m_musicSource) return;
    int32_t processed = m_device->BuffersProcessed(m_musicSource);
    while (processed-- > 0) {
        uint32_t buffer = 0;
        if (m_device->UnqueueBuffers(m_musicSource, 1, &buffer) != 1) break;
        // At the end of the file nothing is decoded and the buffer stays off the queue, so the
        // queue drains until the source stops.
        if (FillMusic(buffer) > 0) m_device->QueueBuffers(m_musicSource, 1, &buffer);
    }
    if (m_device->SourceState(m_musicSource) != AudioSourceState::Stopped) return;
    // The refill above came first, so a source that merely ran dry has fresh data when it is
    // started again.
    if (m_musicEnding || m_device->BuffersQueued(m_musicSource) == 0) CloseMusic();
    else m_device->Play(m_musicSource);  // ran dry between two frames
}

void SoundHardware::Quit()
{
    if (!m_device) return;
    // Music is detached first, since its buffers can be deleted only when no source holds them.
    // m_device is cleared last because CloseMusic and Free still need it.
    CloseMusic();
    while (!m_samples.empty()) Free(m_samples.back());
    if (m_musicSource) {
        m_device->DeleteSources(1, &m_musicSource);
        m_device->DeleteBuffers(2, m_musicBuffers);
    }
    // Zero makes OpenMusic create a new source after another Init.
    m_musicSource = 0;
    m_musicBuffers[0] = m_musicBuffers[1] = 0;
    m_musicName[0] = '\0';
    m_alias = 0;
    m_device = nullptr;
}

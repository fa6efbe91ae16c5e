// The legacy sound device: samples of four overlapping sources each, one MP3
// music player, frame-counted fades and the master volume, on the output
// device the audio system shares (Audio_Hardware.h opens it).
//
// Samples are made from a sound file image (WAVE and the other forms the
// file-image loader knows); a fifth play of a sample restarts its oldest
// copy. MP3 music is decoded by libmpg123 into one streaming source with two
// buffers refilled once per frame; a MIDI name plays the MP3 of the same
// name. Music files are opened in the game folder only (absolute names and
// ".." are refused unless whitelisted); no command strings are built. Each
// music file takes the next alias number; a stop closes it and starts the
// numbering again from 1, a file that ends by itself is closed then and the
// numbering goes on.
//
// With "-noaudio", or before Init, every operation returns at once.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Audio/Platform_Audio.h"

constexpr int32_t kSoundSampleSources = 4;

struct SoundSample {
    uint32_t buffer = 0;
    uint32_t sources[kSoundSampleSources] = {};
    int32_t next = 0;  // the source the next play takes
    float volume = 1.0f;
    float step = 0.0f;
    int32_t steps = 0;
    int32_t slot = -1;  // its place among the device's samples
};

class SoundHardware {
public:
    SoundHardware() = default;
    ~SoundHardware();
    SoundHardware(const SoundHardware&) = delete;
    SoundHardware& operator=(const SoundHardware&) = delete;

    // Takes the shared device (null with "-noaudio": nothing starts). 0.
    int32_t Init(AudioDevice* device);
    bool Initialised() const { return m_device != nullptr; }
    // A sample from a whole sound file image; null (with the reason on the
    // console) when it cannot be read.
    SoundSample* Load(const void* bytes, int32_t length);
    // Stops a sample and gives its buffer and sources back.
    void Free(SoundSample* sample);
    void Play(SoundSample* sample, bool loop);
    bool Playing(SoundSample* sample);
    void Stop(SoundSample* sample);

    void PlayMP3(const char* name, bool loop);
    void PlayMIDI(const char* name, bool loop);
    bool PlayingMP3();
    void StopMusic();
    const char* MusicName() const { return m_musicName; }
    // The number of the open music file (0 when none was opened since the last stop).
    int32_t AliasNumber() const { return m_alias; }

    void SetMasterVolume(float volume) { m_master = volume; }
    float MasterVolume() const { return m_master; }
    // Linear fades over milliseconds, counted in frames (at least one).
    void SetVolume(SoundSample* sample, float volume, int32_t milliseconds);
    void SetMusicVolume(float volume, int32_t milliseconds);
    float MusicVolume() const { return m_musicVolume; }
    // One frame: sample fades, the music fade, the music's refill.
    void Tick();
    // Stops everything and gives the device back (the device stays open).
    void Quit();

private:
    bool OpenMusic(const char* name, bool loop);
    void CloseMusic();
    int32_t FillMusic(uint32_t buffer);
    void ApplyMusicVolume();
    bool MusicBusy();
    int32_t FadeSteps(int32_t milliseconds) const;

    AudioDevice* m_device = nullptr;
    float m_master = 1.0f;
    std::vector<SoundSample*> m_samples;
    // Music.
    char m_musicName[1024] = {};
    Mp3Decoder m_decoder;
    uint32_t m_musicSource = 0;
    uint32_t m_musicBuffers[2] = {0, 0};
    bool m_musicLoop = false;
    bool m_musicEnding = false;
    int32_t m_alias = 0;
    float m_musicVolume = 1.0f;
    float m_musicStep = 0.0f;
    int32_t m_musicSteps = 0;
    std::vector<uint8_t> m_pcm;
};

// The one legacy device of the runner.
SoundHardware& Sound_Hardware();

// The audio tests' world: an archive with the audio system selected and its
// sound chunks made by hand from a description, WAVE bytes made in memory, the Ogg
// files ogg_tone wrote at build time, and a fixture that loads the chunks,
// starts the audio system on OpenAL Soft's null driver (or its loopback
// device) and takes everything down again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Header.h"
#include "Audio/Platform_Audio.h"
#include "File/Platform_File.h"
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Hardware.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "runner/archive_bytes.h"
#include "support/test_deadline.h"

namespace audio_test {

// OpenAL Soft reads its driver list once, at its first call in the process.
inline void UseNullDriver() { setenv("ALSOFT_DRIVERS", "null", 0); }

struct FixtureSound {
    std::string name = "snd";
    std::string file = "snd.wav";
    uint32_t flags = kSoundFlagUncompressed;
    float volume = 1.0f;
    int32_t group = 0;
    int32_t audio = 0;  // the "AUDO" entry, -1 for none
};

struct FixtureArchive {
    std::vector<std::optional<FixtureSound>> sounds;
    std::vector<std::string> groups;                       // "AGRP" (none when empty)
    std::vector<std::optional<std::vector<uint8_t>>> entries;  // "AUDO"
    bool newAudio = true;
};

// 16-bit PCM WAVE bytes: a 440 Hz sine at half scale (or silence).
inline std::vector<uint8_t> Wave(int channels, int rate, int frames, bool silent = false)
{
    ArchiveBytes w;
    const uint32_t data = static_cast<uint32_t>(frames * channels * 2);
    w.b = {'R', 'I', 'F', 'F'};
    w.U32(36 + data);
    for (char c : std::string("WAVEfmt ")) w.b.push_back(static_cast<uint8_t>(c));
    w.U32(16);
    w.b.push_back(1), w.b.push_back(0);
    w.b.push_back(static_cast<uint8_t>(channels)), w.b.push_back(0);
    w.U32(static_cast<uint32_t>(rate));
    w.U32(static_cast<uint32_t>(rate * channels * 2));
    w.b.push_back(static_cast<uint8_t>(channels * 2)), w.b.push_back(0);
    w.b.push_back(16), w.b.push_back(0);
    for (char c : std::string("data")) w.b.push_back(static_cast<uint8_t>(c));
    w.U32(data);
    for (int i = 0; i < frames; ++i) {
        const double v = silent ? 0.0 : 0.5 * std::sin(2.0 * M_PI * 440.0 * i / rate);
        const auto s = static_cast<int16_t>(v * 32767.0);
        for (int c = 0; c < channels; ++c) {
            w.b.push_back(static_cast<uint8_t>(s & 0xff));
            w.b.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
        }
    }
    return w.b;
}

inline std::string FixturePath(const std::string& name) { return std::string(AUDIO_FIXTURES_DIR) + "/" + name; }

inline std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A chunk around a body written by fill (offsets in it count from the archive start).
template <class Fill>
void Chunk(ArchiveBytes& a, const char* tag, Fill fill)
{
    for (int i = 0; i < 4; ++i) a.b.push_back(static_cast<uint8_t>(tag[i]));
    const uint32_t length = a.U32(0);
    const uint32_t start = a.Here();
    fill();
    while (a.b.size() % 4) a.b.push_back(0);
    a.Patch(length, a.Here() - start);
}

// A list of count offsets; entry(i) writes entry i and returns false to
// leave the slot empty.
template <class Entry>
void OffsetList(ArchiveBytes& a, size_t count, Entry entry)
{
    a.U32(static_cast<uint32_t>(count));
    const uint32_t slots = a.Here();
    for (size_t i = 0; i < count; ++i) a.U32(0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t at = a.Here();
        if (entry(i)) a.Patch(slots + static_cast<uint32_t>(i) * 4, at);
    }
}

inline std::vector<uint8_t> BuildArchive(const FixtureArchive& recipe)
{
    ArchiveBytes a;
    a.b = {'F', 'O', 'R', 'M'};
    a.U32(0);
    Chunk(a, "OPTN", [&] {
        a.U32(0x80000000u);
        a.U32(2);
        a.U32(recipe.newAudio ? Optn::kNewAudio : 0);
        a.U32(0);
        while (a.b.size() % 4 || a.Here() < 16 + 8 + 64) a.U32(0);
    });
    // The texts first, inside their own chunk, so references point at them.
    std::vector<uint32_t> names, files, groupNames;
    Chunk(a, "STRG", [&] {
        a.U32(0);
        for (const auto& s : recipe.sounds) {
            names.push_back(s ? a.Str(s->name) : 0);
            files.push_back(s ? a.Str(s->file) : 0);
        }
        for (const std::string& g : recipe.groups) groupNames.push_back(a.Str(g));
    });
    Chunk(a, "SOND", [&] {
        OffsetList(a, recipe.sounds.size(), [&](size_t i) {
            if (!recipe.sounds[i]) return false;
            const FixtureSound& s = *recipe.sounds[i];
            a.U32(names[i]);
            a.U32(s.flags);
            a.U32(files[i]);  // type name: any text
            a.U32(files[i]);
            a.U32(0);
            a.F32(s.volume);
            a.F32(1.0f);
            a.I32(s.group);
            a.I32(s.audio);
            return true;
        });
    });
    if (!recipe.groups.empty())
        Chunk(a, "AGRP", [&] {
            OffsetList(a, recipe.groups.size(), [&](size_t i) {
                a.U32(groupNames[i]);
                return true;
            });
        });
    Chunk(a, "AUDO", [&] {
        OffsetList(a, recipe.entries.size(), [&](size_t i) {
            if (!recipe.entries[i]) return false;
            a.U32(static_cast<uint32_t>(recipe.entries[i]->size()));
            a.b.insert(a.b.end(), recipe.entries[i]->begin(), recipe.entries[i]->end());
            while (a.b.size() % 4) a.b.push_back(0);
            return true;
        });
    });
    a.Patch(4, a.Here() - 8);
    return a.b;
}

// The frame rate fades count with, while a test runs.
inline int32_t& FramesPerSecond()
{
    static int32_t fps = 60;
    return fps;
}

// Ticks every 5 ms until the condition holds; false once the test's
// deadline has passed.
template <class Condition>
bool WaitForAudio(Condition condition)
{
    return test_support::WaitUntil(
        [&] {
            Audio_Tick();
            return condition();
        },
        std::chrono::milliseconds(5));
}

enum class DeviceKind { NullDriver, Loopback, NullDevice };

// A game folder (the bundle, <root>/game) and a save area (<root>/xdg/AudioTest)
// in a fresh temporary folder, with the current directory outside both.
class ScratchGame {
public:
    ::testing::AssertionResult Make()
    {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/audio-test.XXXXXX";
        if (!mkdtemp(pattern)) return ::testing::AssertionFailure() << "no temporary folder";
        root = fs::canonical(pattern).string();
        fs::create_directories(root + "/game");
        fs::create_directories(root + "/elsewhere");
        if (!getcwd(m_oldCwd, sizeof m_oldCwd)) return ::testing::AssertionFailure() << "no current folder";
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("AudioTest");
        Platform_ResetSaveFolder();
        Platform_SetGameFile((root + "/game/data.win").c_str());
        if (chdir((root + "/elsewhere").c_str()) != 0) return ::testing::AssertionFailure() << "chdir";
        return ::testing::AssertionSuccess();
    }
    void Remove()
    {
        if (root.empty()) return;
        if (chdir(m_oldCwd) != 0) ADD_FAILURE() << "chdir back";
        unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        Platform_SetGameFile(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        root.clear();
    }
    // Copies an Ogg fixture, or writes bytes, to a path.
    void Place(const std::string& fixture, const std::string& path) const
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(FixturePath(fixture), path);
    }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string root;

private:
    char m_oldCwd[4096] = {};
};

// Loads the archive's chunks and starts the system on a new device (none
// with noAudio); fades count at FramesPerSecond(). With through, the system
// plays through the device it gives for the new one (a wrapper of it).
inline ::testing::AssertionResult StartAudio(std::vector<uint8_t>& bytes, const FixtureArchive& recipe,
                                             AudioDevice** device, DeviceKind kind = DeviceKind::NullDriver,
                                             bool noAudio = false,
                                             const std::function<AudioDevice*(AudioDevice*)>& through = nullptr)
{
    UseNullDriver();
    AudioServices services;
    services.framesPerSecond = [] { return FramesPerSecond(); };
    Audio_SetServices(services);
    bytes = BuildArchive(recipe);
    // Only the audio chunks are read: no loader hooks a game's start-up
    // installs (they would make the game's global scope).
    GameData_SetHooks(GameDataHooks{});
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    Audio_RegisterChunkReaders();
    if (!GameData_ProcessChunks(base, GameData_Size()))
        return ::testing::AssertionFailure() << "archive refused: " << GameData_Error();
    char why[256] = "";
    if (!noAudio) {
        switch (kind) {
        case DeviceKind::NullDriver: *device = AudioDevice_OpenDefault(why, sizeof why); break;
        case DeviceKind::Loopback: *device = AudioDevice_OpenLoopback(44100, why, sizeof why); break;
        case DeviceKind::NullDevice: *device = AudioDevice_CreateNull(); break;
        }
        if (!*device) return ::testing::AssertionFailure() << "no device: " << why;
    }
    Audio_SetNoAudio(noAudio);
    Audio_Init(through && *device ? through(*device) : *device);
    Audio_Prepare();
    return ::testing::AssertionSuccess();
}

// Stops the system, closes the device and forgets the archive.
inline void StopAudio(AudioDevice** device)
{
    Audio_Quit();
    Audio_SetNoAudio(false);
    AudioDevice_Close(*device);
    *device = nullptr;
    Audio_UnregisterChunkReaders();
    GameData_Adopt(nullptr, 0);
    Option_SetDefaults();
    Audio_SetServices(AudioServices{});
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override { FramesPerSecond() = 60; }

    ::testing::AssertionResult Start(const FixtureArchive& recipe, DeviceKind kind = DeviceKind::NullDriver,
                                     bool noAudio = false,
                                     const std::function<AudioDevice*(AudioDevice*)>& through = nullptr)
    {
        return StartAudio(bytes, recipe, &device, kind, noAudio, through);
    }

    void TearDown() override { StopAudio(&device); }

    static void Tick(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) Audio_Tick();
    }
    template <class Condition>
    static bool WaitFor(Condition condition)
    {
        return WaitForAudio(condition);
    }

    static CAudioVoice* Voice(int32_t voiceId)
    {
        for (int32_t i = 0; i < Audio_VoiceCount(); ++i)
            if (CAudioVoice* v = Audio_VoiceAt(i); v && v->id == voiceId) return v;
        return nullptr;
    }
    uint32_t SourceOf(int32_t voiceId) const
    {
        const CAudioVoice* v = Voice(voiceId);
        return v ? Audio_SourceName(v->source) : 0;
    }
    AudioSourceState StateOf(int32_t voiceId) const { return device->SourceState(SourceOf(voiceId)); }
    float SourceFloat(int32_t voiceId, AudioSourceFloat what) const
    {
        return device->GetSourceFloat(SourceOf(voiceId), what);
    }

    std::vector<uint8_t> bytes;
    AudioDevice* device = nullptr;
};

// One uncompressed WAVE sound of the given length.
inline FixtureArchive OneWave(int frames = 22050, int rate = 22050)
{
    FixtureArchive recipe;
    recipe.sounds.push_back(FixtureSound{});
    recipe.entries.push_back(Wave(1, rate, frames));
    return recipe;
}

}  // namespace audio_test

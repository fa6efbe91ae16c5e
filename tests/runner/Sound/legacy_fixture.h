// Archives of the legacy sound device: options with the audio-system bit
// clear, a legacy "SOND" (nine words: name, kind, extension, file, effects,
// volume, pan, preload, "AUDO" index) and an "AUDO" of sound files; and the
// start and end of the legacy device on OpenAL Soft's null driver.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include "runner/Sound/audio_fixture.h"

namespace audio_test {

struct LegacySound {
    std::string name = "snd";
    int32_t kind = 0;
    std::string extension = ".wav";
    std::string file = "snd.wav";
    float volume = 1.0f;
    bool preload = true;
    int32_t audio = 0;
};

struct LegacyArchive {
    std::vector<std::optional<LegacySound>> sounds;
    std::vector<std::vector<uint8_t>> entries;
};

inline std::vector<uint8_t> BuildLegacyArchive(const LegacyArchive& recipe)
{
    ArchiveBytes a;
    a.b = {'F', 'O', 'R', 'M'};
    a.U32(0);
    Chunk(a, "OPTN", [&] {
        a.U32(0x80000000u);
        a.U32(2);
        a.U32(0);  // bit 0x4 clear: the legacy device reads the sounds
        a.U32(0);
        while (a.b.size() % 4 || a.Here() < 16 + 8 + 64) a.U32(0);
    });
    std::vector<uint32_t> names, extensions, files;
    Chunk(a, "STRG", [&] {
        a.U32(0);
        for (const auto& s : recipe.sounds) {
            names.push_back(s ? a.Str(s->name) : 0);
            extensions.push_back(s && !s->extension.empty() ? a.Str(s->extension) : 0);
            files.push_back(s && !s->file.empty() ? a.Str(s->file) : 0);
        }
    });
    Chunk(a, "SOND", [&] {
        OffsetList(a, recipe.sounds.size(), [&](size_t i) {
            if (!recipe.sounds[i]) return false;
            const LegacySound& s = *recipe.sounds[i];
            a.U32(names[i]);
            a.I32(s.kind);
            a.U32(extensions[i]);
            a.U32(files[i]);
            a.U32(0);
            a.F32(s.volume);
            a.F32(0.0f);
            a.U32(s.preload ? 1 : 0);
            a.I32(s.audio);
            return true;
        });
    });
    Chunk(a, "AUDO", [&] {
        OffsetList(a, recipe.entries.size(), [&](size_t i) {
            a.U32(static_cast<uint32_t>(recipe.entries[i].size()));
            a.b.insert(a.b.end(), recipe.entries[i].begin(), recipe.entries[i].end());
            while (a.b.size() % 4) a.b.push_back(0);
            return true;
        });
    });
    a.Patch(4, a.Here() - 8);
    return a.b;
}

// One sample sound of a WAVE file, preloaded.
inline LegacyArchive OneLegacyWave(int frames = 22050)
{
    LegacyArchive recipe;
    recipe.sounds.push_back(LegacySound{});
    recipe.entries.push_back(Wave(1, 22050, frames));
    return recipe;
}

// Reads the archive and starts both sound systems the way game preparation
// does (Sound_CreateHardware, then Sound_Prepare).
inline ::testing::AssertionResult StartLegacy(std::vector<uint8_t>& bytes, const LegacyArchive& recipe,
                                              bool noAudio = false)
{
    UseNullDriver();
    AudioServices services;
    services.framesPerSecond = [] { return FramesPerSecond(); };
    Audio_SetServices(services);
    bytes = BuildLegacyArchive(recipe);
    // Only the sound chunks are read: no loader hooks a game's start-up
    // installs (they would make the game's global scope).
    GameData_SetHooks(GameDataHooks{});
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    Audio_RegisterChunkReaders();
    Sound_RegisterChunkReaders();
    if (!GameData_ProcessChunks(base, GameData_Size()))
        return ::testing::AssertionFailure() << "archive refused: " << GameData_Error();
    Sound_SetDeviceOpener([]() -> AudioDevice* {
        char why[256];
        return AudioDevice_OpenDefault(why, sizeof why);
    });
    if (!Sound_CreateHardware(noAudio) || !Sound_Prepare()) return ::testing::AssertionFailure() << "not prepared";
    return ::testing::AssertionSuccess();
}

inline void StopLegacy()
{
    Sound_Quit();
    Sound_FreeAll();
    Audio_SetNoAudio(false);
    Sound_SetDeviceOpener(nullptr);
    Audio_UnregisterChunkReaders();
    Sound_UnregisterChunkReaders();
    GameData_Adopt(nullptr, 0);
    Option_SetDefaults();
    Audio_SetServices(AudioServices{});
}

}  // namespace audio_test

// Encoders of the audio system's chunks, in the record forms its readers
// take (runner/Sound/Audio_Main.h): the sounds ("SOND"), the audio groups
// ("AGRP") and the audio data ("AUDO", also the form of an audio-group file).
// A legacy sound (for archives whose options leave the audio system off,
// runner/Sound/Sound_Legacy.h) has the same nine words with other meanings:
// its kind in the flags word, its extension as the type, pan for pitch and
// the preload flag for the group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive_Writer.h"

namespace archive {

struct SoundDesc {
    std::string name;
    std::string file;              // the file name: a streamed sound's .ogg beside the game
    std::string type = ".wav";     // the type name (not read by the runner)
    uint32_t flags = 101;          // 100 streamed, 101 a WAVE in memory, 102 compressed, 103 decoded at load
    uint32_t effects = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    int32_t group = 0;
    int32_t audio = -1;            // its "AUDO" entry, -1 for none
    bool legacy = false;           // the legacy form: pan and preload below
    float pan = 0.0f;
    bool preload = true;
};
// An empty optional is an empty slot that keeps its index.
void WriteSounds(Writer& w, const std::vector<std::optional<SoundDesc>>& sounds);
void WriteAudioGroups(Writer& w, const std::vector<std::string>& groups);
// Each entry is {u32 length, the file's bytes}; an empty optional leaves
// offset 0 (no data).
void WriteAudio(Writer& w, const std::vector<std::optional<std::vector<uint8_t>>>& entries);
// A whole audio-group file: "FORM", its length, one "AUDO" chunk.
std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& entries);

// The flags word of a kind word ("streamed", "wave", "compressed", "decode")
// or a number; throws WriterError otherwise.
uint32_t SoundKindFlags(const std::string& kind);

}  // namespace archive

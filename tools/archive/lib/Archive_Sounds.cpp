/*
 * Writes sounds, audio groups and audio data as one chunk each; a sound's audio field is a
 * position in the audio list, so empty slots must be kept there. BuildAudioGroupFile runs
 * WriteAudio on a writer of its own, which gives a separate file the same entry form.
 * SoundKindFlags yields a flags value of the kind WriteSounds stores unchanged.
 */
#include "Archive_Sounds.h"

#include <charconv>

namespace archive {

void WriteSounds(Writer& w, const std::vector<std::optional<SoundDesc>>& sounds)
{
    w.BeginChunk("SOND");
    w.ListOf(
        sounds.size(), [&](size_t i) { return sounds[i].has_value(); },
        [&](size_t i) {
            const SoundDesc& s = *sounds[i];
            w.Str(s.name);
            w.U32(s.flags);
            w.Str(s.type);
            w.Str(s.file);
            w.U32(s.effects);
            w.F32(s.volume);
            // Both branches write two four-byte words, so the audio index stays the ninth word in
            // either form.
            if (s.legacy) {
                w.F32(s.pan);
                w.U32(s.preload ? 1 : 0);
            } else {
                w.F32(s.pitch);
                w.I32(s.group);
            }
            w.I32(s.audio);
        });
    w.EndChunk();
}

void WriteAudioGroups(Writer& w, const std::vector<std::string>& groups)
{
    w.BeginChunk("AGRP");
    w.ListOf(
        groups.size(), [](size_t) { return true; }, [&](size_t i) { w.Str(groups[i]); });
    w.EndChunk();
}

void WriteAudio(Writer& w, const std::vector<std::optional<std::vector<uint8_t>>>& entries)
{
    w.BeginChunk("AUDO");
    w.ListOf(
        entries.size(), [&](size_t i) { return entries[i].has_value(); },
        [&](size_t i) {
            // An entry that is set but empty still gets a record, with length 0.
            w.Size(static_cast<uint32_t>(entries[i]->size()));
            w.Bytes(entries[i]->data(), entries[i]->size());
        });
    w.EndChunk();
}

std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& entries)
{
    Writer w;
    WriteAudio(w, entries);
    // A group file has no string table: nothing in it refers to one.
    return w.Finish();
}

uint32_t SoundKindFlags(const std::string& kind)
{
    if (kind == "streamed") return 100;
    if (kind == "wave") return 101;
    if (kind == "compressed") return 102;
    if (kind == "decode") return 103;
    // Only plain decimal digits pass: "-1" and "0x65" are refused, and so is 4294967296, which
    // exceeds 32 bits. Numbers outside 100 to 103 are accepted as they are.
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(kind.data(), kind.data() + kind.size(), value);
    if (kind.empty() || error != std::errc() || end != kind.data() + kind.size())
        throw WriterError("a sound kind is streamed, wave, compressed, decode or a number: \"" + kind + "\"");
    return value;
}

}  // namespace archive

// The game's sounds, synthesised: effects as 16-bit mono WAV files, music as
// Ogg Vorbis (music_tool encodes it; asset_tool never links the encoder,
// whose symbols clash with the runner's decoder). The same on every run.
//
// Effect styles: click, scroll, select (menu sounds), shot (a pyrel fired,
// its pitch from the key pitch), laser, explosion, powerup, alarm, buzz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets {

constexpr int32_t kEffectRate = 22050;

// Mono samples in -1..1 of an effect lasting seconds; throws
// archive::WriterError for an unknown style.
std::vector<float> SynthesiseEffect(const std::string& style, double seconds, double pitch);

// A WAV file (PCM, 16-bit, mono) of the samples.
std::vector<uint8_t> EncodeWav(const std::vector<float>& samples, int32_t rate);

}  // namespace assets

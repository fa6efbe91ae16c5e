// music_tool <out.ogg> <seed> <seconds>: synthesises a piece of the game's
// music (a minor pentatonic tune over a bass line and drums, chosen by the
// seed) and writes it as stereo Ogg Vorbis at 22050 Hz. The same arguments
// give the same file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "Ogg_Encoder.h"

namespace {

constexpr long kRate = 22050;
constexpr double kTau = 2 * std::numbers::pi;

// A xorshift generator: the three shifts permute the nonzero 32-bit states, but zero maps to
// itself, so the constructor swaps a zero seed for 1.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed ? seed : 1) {}
    double Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // Dividing by 2^31 gives a value above 0 and below 2, so the result lies strictly between
        // -1 and 1.
        return static_cast<double>(m_state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t m_state;
};

// Interleaved left and right samples.
std::vector<float> Synthesise(uint32_t seed, double seconds)
{
    static constexpr int kScale[] = {0, 3, 5, 7, 10, 12, 15};
    // The unsigned product wraps, which sends neighbouring seeds to distant states; seed 0 starts
    // at 1.
    Noise pick(seed * 2654435761u + 1);
    const double tempo = 100 + (seed % 5) * 12;  // beats per minute
    const double beat = 60.0 / tempo;
    const double root = 110.0 * std::pow(2.0, static_cast<double>(seed % 7) / 12);
    int melody[16];
    // Scales the draw to 0..7 and truncates it to an index: 0.2 gives 1.2 * 3.5 = 4.2, index 4,
    // which is 10 semitones above the root.
    for (int& n : melody) n = kScale[std::clamp(static_cast<int>((pick.Next() + 1) * 3.5), 0, 6)];
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> out(frames * 2);
    Noise hat(seed + 7);
    double lead = 0, bass = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double b = t / beat;
        // Two steps a beat, so the 16-note melody repeats every 8 beats.
        const int step = static_cast<int>(b * 2) % 16;  // eighth notes
        const double inStep = std::fmod(b * 2, 1.0);
        const double leadFreq = root * 2 * std::pow(2.0, melody[step] / 12.0);
        // Every fourth beat the bass rises five semitones.
        const double bassFreq = root / 2 * std::pow(2.0, (static_cast<int>(b) % 4 == 3 ? 5 : 0) / 12.0);
        // Phases add up frame by frame instead of being computed from t, so a change of pitch
        // bends the wave without a jump.
        lead += kTau * leadFreq / kRate;
        bass += kTau * bassFreq / kRate;
        const double leadV = (std::sin(lead) + 0.25 * std::sin(lead * 3)) * std::exp(-inStep * 3) * 0.22;
        const double bassV = std::sin(bass) * 0.28;
        const double inBeat = std::fmod(b, 1.0);
        // inBeat * beat is the seconds since the beat began, so each kick starts its sine at zero.
        const double kick = std::sin(kTau * 50 * inBeat * beat) * std::exp(-inBeat * 12) * 0.35;
        const double hats = hat.Next() * std::exp(-inStep * 40) * 0.06;
        // A short fade at both ends, so that a looped track does not click.
        const double fade = std::min({1.0, t / 0.05, (seconds - t) / 0.05});
        // The lead leans right and the hats lean left; bass and kick stay centred.
        out[i * 2] = static_cast<float>(std::clamp((leadV * 0.8 + bassV + kick + hats * 1.2) * fade, -1.0, 1.0));
        out[i * 2 + 1] = static_cast<float>(std::clamp((leadV * 1.2 + bassV + kick + hats * 0.8) * fade, -1.0, 1.0));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: music_tool <out.ogg> <seed> <seconds>\n");
        return 2;
    }
    const uint32_t seed = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    const double seconds = atof(argv[3]);
    // Written as a negated range so that NaN fails too, as does text that atof reads as 0. The
    // upper bound also limits the sample buffer.
    if (!(seconds > 0 && seconds <= 600)) {
        fprintf(stderr, "music_tool: a piece lasts more than 0 and at most 600 seconds\n");
        return 2;
    }
    const std::vector<float> samples = Synthesise(seed, seconds);
    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        fprintf(stderr, "music_tool: cannot write %s\n", argv[1]);
        return 1;
    }
    const auto fill = [&](float** buffer, long from, long n) {
        for (long i = 0; i < n; ++i) {
            buffer[0][i] = samples[static_cast<size_t>(from + i) * 2];
            buffer[1][i] = samples[static_cast<size_t>(from + i) * 2 + 1];
        }
    };
    bool ok = Ogg_Encode(out, 2, kRate, static_cast<long>(samples.size() / 2), fill, "music_tool");
    // fclose flushes what is still buffered, so a full disk may only show up here.
    if (fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "music_tool: writing %s failed\n", argv[1]);
    return ok ? 0 : 1;
}

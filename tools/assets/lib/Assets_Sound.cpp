/*
 * Builds short effects sample by sample and packs samples into a WAV file held in memory. For each
 * sample the style picks a frequency and a value; the frequency is summed into a running phase
 * that the next sample reads, so a gliding or stepping pitch keeps the wave's phase continuous.
 * The noise starts from a fixed seed on each call, so equal arguments give equal samples.
 */
#include "Assets_Sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Archive_Writer.h"

namespace assets {

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// A small deterministic noise source.
class Noise {
public:
    // Zero would stay zero through the shifts and xors, so it becomes 1.
    explicit Noise(uint32_t seed) : m_state(seed ? seed : 1) {}
    float Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return static_cast<float>(m_state) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t m_state;
};

// Rises from 0 to 1 over attack, then falls in a straight line to 0 at length: attack 0.005 and
// length 0.205 give 0.5 at 0.105. The 1e-6 keeps the division valid when the two are equal.
double Envelope(double t, double attack, double length)
{
    if (t < attack) return t / attack;
    return std::max(0.0, 1 - (t - attack) / std::max(1e-6, length - attack));
}

}  // namespace

std::vector<float> SynthesiseEffect(const std::string& style, double seconds, double pitch)
{
    const size_t count = static_cast<size_t>(seconds * kEffectRate);
    std::vector<float> out(count);
    Noise noise(0x9e3779b9u);
    double phase = 0, low = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kEffectRate;
        const double env = Envelope(t, 0.005, seconds);
        double v = 0, f = 0;
        if (style == "click") {
            f = 1800 * pitch;
            v = std::sin(phase) * std::exp(-t * 60);
        } else if (style == "scroll") {
            f = 900 * pitch * (1 + t * 4);
            v = std::sin(phase) * std::exp(-t * 30) * 0.6;
        } else if (style == "select") {
            f = (t < seconds / 2 ? 660 : 990) * pitch;
            v = (std::sin(phase) + 0.3 * std::sin(phase * 2)) * env * 0.6;
        } else if (style == "shot") {
            f = 700 * pitch * std::exp(-t * 8);
            v = (std::sin(phase) > 0 ? 0.5 : -0.5) * env * std::exp(-t * 6);
        } else if (style == "laser") {
            f = 220 * pitch * (1 + 0.3 * std::sin(kTau * 7 * t));
            v = (std::fmod(phase / kTau, 1.0) * 2 - 1) * env * 0.5;
        } else if (style == "explosion") {
            // A low-pass filter whose share of new noise shrinks from 0.3 to 0.02 within about 0.9
            // s, so the rumble grows duller as it fades.
            low += (noise.Next() - low) * std::max(0.02, 0.3 * std::exp(-t * 3));
            v = low * 2.5 * std::exp(-t * 2.5);
        } else if (style == "powerup") {
            // The pitch climbs a sixth of an octave every twelfth of a second: from 400 Hz to 800
            // Hz after half a second at pitch 1.
            f = 400 * pitch * std::pow(2.0, std::floor(t * 12) / 6);
            v = std::sin(phase) * env * 0.5;
        } else if (style == "alarm") {
            f = (std::fmod(t, 0.5) < 0.25 ? 880 : 660) * pitch;
            v = (std::sin(phase) > 0 ? 0.35 : -0.35) * env;
        } else if (style == "buzz") {
            f = 110 * pitch;
            v = (std::fmod(phase / kTau, 1.0) * 2 - 1) * env * 0.5;
        } else {
            throw archive::WriterError("unknown sound style \"" + style + "\"");
        }
        phase += kTau * f / kEffectRate;
        out[i] = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
    return out;
}

std::vector<uint8_t> EncodeWav(const std::vector<float>& samples, int32_t rate)
{
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The size counts what follows this field: 4 bytes of WAVE, 24 of the fmt chunk and 8 of the
    // data chunk's header, then the samples.
    u32(36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data);
    // Samples must lie in -1..1, which the synthesiser's clamp ensures; 1 becomes 32767 and -1
    // becomes -32767.
    for (float s : samples) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0f))));
    return out;
}

}  // namespace assets

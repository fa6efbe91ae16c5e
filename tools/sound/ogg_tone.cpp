// ogg_tone <out.ogg> <channels> <rate> <frames> [<frequency> [<amplitude>]]
//
// Writes frames sample frames of a sine tone (440 Hz, amplitude 0.5 unless
// given) on every channel as an Ogg Vorbis file at quality 0.4. Zero frames
// give a stream with its headers and no audio. The output is the same on
// every run.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Ogg_Encoder.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: ogg_tone <out.ogg> <channels> <rate> <frames> [<frequency> [<amplitude>]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || argc > 7) return Usage();
    const int channels = atoi(argv[2]);
    const long rate = atol(argv[3]);
    const long frames = atol(argv[4]);
    const double frequency = argc > 5 ? atof(argv[5]) : 440.0;
    const double amplitude = argc > 6 ? atof(argv[6]) : 0.5;
    if (channels < 1 || channels > 8 || rate < 8000 || rate > 192000 || frames < 0) return Usage();

    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        fprintf(stderr, "ogg_tone: cannot write %s\n", argv[1]);
        return 1;
    }
    const auto tone = [&](float** buffer, long from, long n) {
        for (long i = 0; i < n; ++i) {
            const double t = static_cast<double>(from + i) / static_cast<double>(rate);
            const float v = static_cast<float>(amplitude * sin(2.0 * M_PI * frequency * t));
            for (int c = 0; c < channels; ++c) buffer[c][i] = v;
        }
    };
    bool ok = Ogg_Encode(out, channels, rate, frames, tone, "ogg_tone");
    if (fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "ogg_tone: writing %s failed\n", argv[1]);
    return ok ? 0 : 1;
}

// ogg_tone <out.ogg> <channels> <rate> <frames> [<frequency> [<amplitude>]]
//
// Writes frames sample frames of a sine tone (440 Hz, amplitude 0.5 unless
// given) on every channel as an Ogg Vorbis file at quality 0.4. Zero frames
// give a stream with its headers and no audio. The output is the same on
// every run.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool WritePage(FILE* out, const ogg_page& page)
{
    return fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) == static_cast<size_t>(page.header_len) &&
           fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) == static_cast<size_t>(page.body_len);
}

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
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        fprintf(stderr, "ogg_tone: the encoder refuses %d channels at %ld Hz\n", channels, rate);
        fclose(out);
        return 1;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "ogg_tone");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 12345);  // a fixed serial keeps the file the same

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    bool ok = true;
    while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out, page);

    constexpr long kChunk = 1024;
    long written = 0;
    bool ended = false;
    bool signalled = false;
    while (!ended) {
        const long n = frames - written < kChunk ? frames - written : kChunk;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                const double t = static_cast<double>(written + i) / static_cast<double>(rate);
                const float v = static_cast<float>(amplitude * sin(2.0 * M_PI * frequency * t));
                for (int c = 0; c < channels; ++c) buffer[c][i] = v;
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            written += n;
        } else if (!signalled) {
            vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
            signalled = true;
        } else {
            break;  // the encoder gave everything it had
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    ok = ok && WritePage(out, page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "ogg_tone: writing %s failed\n", argv[1]);
    return ok ? 0 : 1;
}

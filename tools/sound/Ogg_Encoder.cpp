/*
 * Pulls sound from a callback in chunks and writes it as an Ogg Vorbis stream to a file the caller
 * opened and still has to close. Samples pass through the encoder as blocks, then packets, then
 * pages, and each stage is drained before more sound goes in. A failed write stops further
 * writing, but the encoding runs on to its end and the result is false.
 */
#include "Ogg_Encoder.h"

#include <vorbis/vorbisenc.h>

namespace {

bool WritePage(FILE* out, const ogg_page& page)
{
    return fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) == static_cast<size_t>(page.header_len) &&
           fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) == static_cast<size_t>(page.body_len);
}

}  // namespace

bool Ogg_Encode(FILE* out, int channels, long rate, long frames, const OggFill& fill, const char* encoderName)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", encoderName);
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
    // The flush forces the three headers out even if they leave a page part full, so the sound
    // begins on a fresh page.
    ogg_page page;
    bool ok = true;
    while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out, page);

    constexpr long kChunk = 1024;
    long written = 0;
    bool ended = false;
    bool signalled = false;
    while (!ended) {
        // 2500 frames go in as 1024, 1024 and 452; the next pass finds none left and signals the
        // end.
        const long n = frames - written < kChunk ? frames - written : kChunk;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            // The callback fills one float array per channel, with n frames starting at frame
            // written.
            fill(buffer, written, n);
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
                    // The page marked as the stream's last ends the outer loop.
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    // The block and the encoder state go before the info they were set up from.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return ok;
}

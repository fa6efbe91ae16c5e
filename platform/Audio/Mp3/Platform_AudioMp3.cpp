// MP3 decoding through libmpg123: every rate the library knows, mono or
// stereo, always signed 16-bit.
#include <mpg123.h>

#include <cstdio>

#include "Audio/Platform_Audio.h"

namespace {

// Decodes an MP3 into 16-bit samples for a caller that pulls them block by block. Open settles the
// rate and channel count and keeps the library handle, which Read and Rewind then work on. Close
// frees it, and runs from both the destructor and Open.
mpg123_handle* Handle(void* handle) { return static_cast<mpg123_handle*>(handle); }

}  // namespace

Mp3Decoder::~Mp3Decoder() { Close(); }

bool Mp3Decoder::Open(const char* path, char* why, size_t size)
{
    // A decoder can be opened again: the old handle goes first, so a failed Open leaves it closed.
    Close();
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) {
        snprintf(why, size, "%s", mpg123_plain_strerror(error));
        return false;
    }
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // One output format whatever the file holds, so a frame never changes size.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(h, path) != MPG123_OK || mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) {
        // The reason is read from the handle, so it must be copied out before the delete.
        snprintf(why, size, "%s", mpg123_strerror(h));
        mpg123_delete(h);
        return false;
    }
    // Only the format found at the start stays allowed, so later reads keep to m_channels and
    // m_rate.
    mpg123_format_none(h);
    mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
    m_handle = h;
    m_channels = channels;
    m_rate = static_cast<int32_t>(rate);
    return true;
}

int32_t Mp3Decoder::Read(void* out, int32_t bytes)
{
    if (!m_handle || bytes <= 0) return 0;
    const size_t frame = static_cast<size_t>(2 * m_channels);
    // Whole frames only: in stereo a frame is 4 bytes, so a request for 1023 asks for 1020.
    const size_t want = static_cast<size_t>(bytes) - static_cast<size_t>(bytes) % frame;
    size_t done = 0;
    for (;;) {
        const int result = mpg123_read(Handle(m_handle), out, want, &done);
        if (result == MPG123_OK || result == MPG123_DONE) return static_cast<int32_t>(done);
        // A format notice is no failure; if it came without samples, read again.
        if (result == MPG123_NEW_FORMAT) {
            if (done > 0) return static_cast<int32_t>(done);
            continue;
        }
        // Samples decoded before an error are still delivered; -1 means there were none.
        return done > 0 ? static_cast<int32_t>(done) : -1;
    }
}

bool Mp3Decoder::Rewind() { return m_handle && mpg123_seek(Handle(m_handle), 0, SEEK_SET) >= 0; }

void Mp3Decoder::Close()
{
    if (!m_handle) return;
    mpg123_close(Handle(m_handle));
    mpg123_delete(Handle(m_handle));
    m_handle = nullptr;
    m_channels = 0;
    m_rate = 0;
}

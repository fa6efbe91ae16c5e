/*
 * Feeds the Tremor decoder from bytes in memory or from a file, and expands a whole in-memory
 * sound into one device buffer. The two open calls start with Close, so a decoder can be reused,
 * and both take the channel count and rate from the opened stream. Reads, seeks and position
 * queries answer OV_EINVAL until an open succeeds. For memory streams the decoder calls back into
 * the four Memory functions, which share the read position held in the record. DecompressOgg runs
 * the full sequence on a local decoder: open, check format and size, read to the end, upload,
 * close.
 */
#include "Sound/Audio_OggDecode.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "Audio/Platform_Audio.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Sound/Audio_Main.h"

namespace {

// The decoder reads a memory stream through these; the data source is the
// decoder record.
size_t MemoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* d = static_cast<OggDecoder*>(source);
    if (size == 0 || count == 0 || d->position >= d->size) return 0;
    const size_t left = d->size - d->position;
    // The product is capped at SIZE_MAX when it would overflow, so the comparison with the bytes
    // left still limits the copy.
    const size_t want = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    const size_t n = want < left ? want : left;
    memcpy(out, d->data + d->position, n);
    d->position += n;
    return n;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* d = static_cast<OggDecoder*>(source);
    int64_t from = 0;
    switch (whence) {
    case SEEK_SET: from = 0; break;
    case SEEK_CUR: from = static_cast<int64_t>(d->position); break;
    case SEEK_END: from = static_cast<int64_t>(d->size); break;
    default: return -1;
    }
    // From the end of 1000 bytes, an offset of -200 lands on 800. A target before the start is
    // held at 0 and counts as success, while 1100 parks the position at 1000 and fails, so the
    // next read returns 0.
    int64_t target = from + offset;
    if (target < 0) target = 0;
    if (static_cast<uint64_t>(target) > d->size) {
        d->position = d->size;
        return -1;
    }
    d->position = static_cast<size_t>(target);
    return 0;
}

// The bytes belong to the caller, so closing has nothing to release.
int MemoryClose(void*) { return 0; }

long MemoryTell(void* source) { return static_cast<long>(static_cast<OggDecoder*>(source)->position); }

const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};

}  // namespace

int OggDecoder::OpenMemory(const uint8_t* bytes, size_t count)
{
    Close();
    data = bytes;
    size = bytes ? count : 0;
    position = 0;
    // The record's own address becomes the data source, so an open memory decoder must stay where
    // it is in memory. Position has to be 0 by now, because opening already reads through the
    // callbacks.
    const int result = ov_open_callbacks(this, &file, nullptr, 0, kMemoryCallbacks);
    if (result != 0) return result;
    open = true;
    const vorbis_info* info = ov_info(&file, -1);
    channels = info ? info->channels : 0;
    rate = info ? static_cast<int32_t>(info->rate) : 0;
    return 0;
}

bool OggDecoder::OpenFile(const char* path, char* why, size_t whySize)
{
    Close();
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        snprintf(why, whySize, "Could not open Ogg file %s\n", path ? path : "");
        return false;
    }
    const int result = ov_open(f, &file, nullptr, 0);
    if (result != 0) {
        // A failed open leaves the file to its owner.
        fclose(f);
        snprintf(why, whySize, "ov_open error %d\n", result);
        return false;
    }
    // From here the stream owns the FILE, and ov_clear in Close closes it.
    open = true;
    const vorbis_info* info = ov_info(&file, -1);
    channels = info ? info->channels : 0;
    rate = info ? static_cast<int32_t>(info->rate) : 0;
    return true;
}

int64_t OggDecoder::TotalFrames() { return open ? ov_pcm_total(&file, -1) : OV_EINVAL; }

long OggDecoder::Read(char* buffer, int length)
{
    if (!open) return OV_EINVAL;
    int bitstream = 0;
    return ov_read(&file, buffer, length, &bitstream);
}

int OggDecoder::SeekMilliseconds(int64_t milliseconds) { return open ? ov_time_seek(&file, milliseconds) : OV_EINVAL; }

int64_t OggDecoder::TellFrames() { return open ? ov_pcm_tell(&file) : OV_EINVAL; }

int OggDecoder::SeekFrames(int64_t frame) { return open ? ov_pcm_seek(&file, frame) : OV_EINVAL; }

int OggDecoder::Rewind() { return open ? ov_raw_seek(&file, 0) : OV_EINVAL; }

// Can be called repeatedly: ov_clear runs only after a successful open. The data pointer, size and
// position keep their old values until the next OpenMemory.
void OggDecoder::Close()
{
    if (open) ov_clear(&file);
    open = false;
    channels = 0;
    rate = 0;
}

uint32_t DecompressOgg(CAudioSound* sound)
{
    AudioDevice* device = Audio_Device();
    if (!sound || !sound->oggData || sound->oggSize <= 0 || !device) return 0;
    const char* name = sound->name ? sound->name : "";
    Console_Progress()->Output("Decoding ogg %s ...\n", name);
    OggDecoder decoder;
    const int opened = decoder.OpenMemory(sound->oggData, static_cast<size_t>(sound->oggSize));
    if (opened != 0) {
        Console_Release()->Output("Error %d opening ogg stream for %s\n", opened, name);
        return 0;
    }
    // Only mono and stereo have a device format; a total the decoder cannot
    // tell (a negative code) has no size.
    if (decoder.channels < 1 || decoder.channels > 2 || decoder.rate <= 0) {
        Console_Release()->Output("Ogg sound %s has %d channels: only mono and stereo play\n", name,
                                  decoder.channels);
        decoder.Close();
        return 0;
    }
    const int64_t frames = decoder.TotalFrames();
    const int64_t frameBytes = decoder.channels == 1 ? 2 : 4;
    // Dividing the limit avoids overflowing the product: stereo allows up to 536870911 frames. One
    // second of stereo at 44100 Hz needs 44100 x 4 = 176400 bytes.
    if (frames < 0 || frames > INT32_MAX / frameBytes) {
        Console_Release()->Output("Error %d opening ogg stream for %s\n", static_cast<int>(frames < 0 ? frames : -1),
                                  name);
        decoder.Close();
        return 0;
    }
    const int32_t size = static_cast<int32_t>(frames * frameBytes);
    // A stream of zero frames still gets one byte, so a null result can only mean that the
    // allocation failed.
    auto* pcm = static_cast<char*>(MEM_ALLOC(size > 0 ? static_cast<size_t>(size) : 1));
    if (!pcm) {
        Console_Release()->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", size, name);
        decoder.Close();
        return 0;
    }
    int32_t decoded = 0;
    // One read may deliver less than asked for, so reading continues until the buffer is full. An
    // error or an early end stops it and keeps what was decoded so far.
    while (decoded < size) {
        const long n = decoder.Read(pcm + decoded, size - decoded);
        if (n < 0) Console_Release()->Output("ov_read error: %d\n", static_cast<int>(n));
        if (n <= 0) break;
        decoded += static_cast<int32_t>(n);
    }
    // A short decode is only reported; the part that was decoded is still uploaded.
    if (decoded != size)
        Console_Release()->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", decoded, size);
    uint32_t buffer = 0;
    // Only whole frames are uploaded: 10 decoded stereo bytes become 8. If no buffer can be
    // created, the name stays 0 and the caller sees a failure.
    if (device->CreateBuffers(1, &buffer))
        device->BufferData(buffer, decoder.channels, 16, pcm, decoded - decoded % static_cast<int32_t>(frameBytes),
                           decoder.rate);
    Audio_CheckError("DecompressOgg: alBufferData");
    MEM_FREE(pcm);
    decoder.Close();
    return buffer;
}

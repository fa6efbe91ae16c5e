// One open Ogg Vorbis stream of the Tremor decoder (16-bit samples in host
// order), read from bytes in memory or from a file, and the whole-sound
// decode that turns an in-memory Ogg sound into one device buffer.
//
// A decoder belongs to one thread at a time; the bytes of a memory stream
// must outlive it.
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstddef>
#include <cstdint>

struct CAudioSound;

struct OggDecoder {
    OggVorbis_File file{};
    bool open = false;
    // Memory streams: the bytes and the read position.
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    int32_t channels = 0;
    int32_t rate = 0;

    // Opens the decoder over bytes in memory; the Tremor result (0 on success).
    int OpenMemory(const uint8_t* bytes, size_t count);
    // Opens an Ogg file by its UTF-8 path. On failure writes the message
    // ("Could not open Ogg file %s\n" or "ov_open error %d\n") into why.
    bool OpenFile(const char* path, char* why, size_t whySize);
    // Total sample frames (the decoder's negative code when it cannot tell).
    int64_t TotalFrames();
    // Up to length bytes of interleaved samples: the byte count, 0 at the end,
    // or the decoder's negative error.
    long Read(char* buffer, int length);
    // Seeks to a time in milliseconds; 0 on success.
    int SeekMilliseconds(int64_t milliseconds);
    // The position in sample frames, and a seek to one (0 on success).
    int64_t TellFrames();
    int SeekFrames(int64_t frame);
    // Back to the first page (looping); 0 on success.
    int Rewind();
    void Close();
};

// Decodes the sound's in-memory Ogg bytes into one new device buffer and
// returns its name, or 0 (with the reason on the console). Mono and stereo
// only.
uint32_t DecompressOgg(CAudioSound* sound);

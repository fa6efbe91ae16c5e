// Builds small archive images for the chunk readers' tests: little-endian
// words, strings in the archive's {length, text, NUL} form, and offsets
// patched in afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct ArchiveBuilder {
    std::vector<uint8_t> bytes;

    ArchiveBuilder()
    {
        bytes.reserve(256);
        Bytes("FORM", 4);
        U32(0);  // length, not checked by the readers under test
    }

    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    void Bytes(const void* data, size_t n)
    {
        const size_t at = bytes.size();
        bytes.resize(at + n);
        memcpy(bytes.data() + at, data, n);
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Patch32(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // A string record; returns the offset of its first character.
    uint32_t String(const char* text)
    {
        const uint32_t n = static_cast<uint32_t>(strlen(text));
        U32(n);
        const uint32_t at = Here();
        Bytes(text, n + 1);
        return at;
    }
    // A list-chunk header of n slots; returns the offset of slot 0.
    uint32_t List(uint32_t n)
    {
        U32(n);
        const uint32_t slots = Here();
        for (uint32_t i = 0; i < n; ++i) U32(0);
        return slots;
    }

    uint8_t* Data() { return bytes.data(); }
    uint8_t* At(uint32_t offset) { return bytes.data() + offset; }
    size_t Size() const { return bytes.size(); }
};

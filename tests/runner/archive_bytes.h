// Little-endian archive bytes built by hand for reader tests: words, floats,
// patches and string entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ArchiveBytes {
    std::vector<uint8_t> b;
    uint32_t Here() const { return static_cast<uint32_t>(b.size()); }
    uint32_t U32(uint32_t v)
    {
        const uint32_t at = Here();
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    uint32_t I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    uint32_t F32(float f)
    {
        uint32_t w;
        memcpy(&w, &f, 4);
        return U32(w);
    }
    void Patch(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // A string entry {length, text, NUL}; returns the offset of the text.
    uint32_t Str(const std::string& text) { return Str(text.c_str()); }
    uint32_t Str(const char* text)
    {
        U32(static_cast<uint32_t>(strlen(text)));
        const uint32_t at = Here();
        for (const char* p = text; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
        b.push_back(0);
        while (b.size() % 4) b.push_back(0);
        return at;
    }
};

/*
 * Computes a table-driven CRC-32 one byte at a time; the running value is passed in and returned
 * as it is, so feeding data in pieces through CRC32_Update gives the same result as one call.
 */
#include "Memory/Memory_CRC32.h"

#include <cstring>

namespace {
struct Table {
    uint32_t entries[256];
    constexpr Table() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};
constexpr Table kTable;
}  // namespace

void CRC32_InitTable() {}

const uint32_t* CRC32_Table() { return kTable.entries; }

uint32_t CRC32_Update(uint32_t crc, const void* bytes, size_t length)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) crc = kTable.entries[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

uint32_t CRC32_Compute(const void* bytes, size_t length)
{
    return CRC32_Update(0xFFFFFFFFu, bytes, length);
}

uint32_t CRC32_String(const char* text)
{
    // Null and empty text both give the start value 0xFFFFFFFF.
    return text ? CRC32_Compute(text, strlen(text)) : 0xFFFFFFFFu;
}

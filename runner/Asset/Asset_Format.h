// The byte form of the asset archive, shared by the loader, the validator and
// the archive writer.
//
// An archive is "FORM", a u32 length (the archive size minus 8), then chunks
// back to back: a 4-letter tag, a u32 body length, the body. Every number is
// little-endian; every offset is a u32 counted from the "F" of "FORM", 0
// meaning none. A list body is a u32 count followed by count u32 entry
// offsets (0 = an empty slot that keeps its index). A string reference is the
// offset of a NUL-terminated UTF-8 text whose u32 byte length (without the
// NUL) stands in the 4 bytes before it.
//
// Offsets stay 32-bit in the file; in memory the loader turns them into full
// pointers and never writes a pointer back into the archive.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the archive readers map little-endian records directly");

constexpr uint32_t kArchiveHeaderSize = 8;  // "FORM" + length
constexpr uint32_t kChunkHeaderSize = 8;    // tag + length

// A tag compared as one 32-bit word: the first letter in the low byte.
constexpr uint32_t Archive_Tag(const char* text)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// The tag's four letters as text for a log line, ending with a NUL. Bytes
// outside printable ASCII (and "\\") are written as "\xNN", so an archive
// cannot send control codes to a terminal through its tags.
constexpr size_t kTagTextSize = 4 * 4 + 1;
inline void Archive_TagText(uint32_t tag, char out[kTagTextSize])
{
    static const char hex[] = "0123456789ABCDEF";
    uint8_t bytes[4];
    memcpy(bytes, &tag, 4);
    char* o = out;
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b <= 0x7e && b != '\\') {
            *o++ = static_cast<char>(b);
        } else {
            *o++ = '\\';
            *o++ = 'x';
            *o++ = hex[b >> 4];
            *o++ = hex[b & 15];
        }
    }
    *o = '\0';
}

// Unaligned little-endian reads and writes.
inline uint32_t Archive_U32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline int32_t Archive_I32(const uint8_t* p) { return static_cast<int32_t>(Archive_U32(p)); }
inline uint16_t Archive_U16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline int16_t Archive_I16(const uint8_t* p) { return static_cast<int16_t>(Archive_U16(p)); }
inline uint64_t Archive_U64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}
inline float Archive_F32(const uint8_t* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}
inline void Archive_PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline void Archive_PutU16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

struct CHUNK_HEADER {
    uint32_t tag;
    uint32_t length;  // of the body that follows
};
static_assert(sizeof(CHUNK_HEADER) == kChunkHeaderSize);

// One image on a texture page, eleven u16 back to back. The validator only
// accepts entries at even offsets, so the loader may point at them directly.
struct TPAG_ENTRY {
    uint16_t sourceX, sourceY, sourceWidth, sourceHeight;  // rectangle on the page
    uint16_t targetX, targetY, targetWidth, targetHeight;  // where it goes in the untrimmed image
    uint16_t boundingWidth, boundingHeight;                // the untrimmed image size
    uint16_t texturePage;  // the page index; after "TXTR" is read, the texture id
};
static_assert(sizeof(TPAG_ENTRY) == 22 && alignof(TPAG_ENTRY) == 2);

// One texture page: flags (bit 0 goes to texture creation), PNG offset.
constexpr uint32_t kTxtrEntrySize = 8;
constexpr uint32_t kTxtrFlagOffset = 0;
constexpr uint32_t kTxtrPngOffset = 4;

// Code entries of "CODE": archive version 15 and above use the fixed record
// {name, length, u16 locals, u16 arguments, i32 bytecode offset relative to
// byte 12, u32 offset inside the parent}; older archives {name, length,
// bytecode...}.
constexpr uint32_t kCodeEntrySize = 20;
constexpr uint32_t kCodeEntryOldSize = 8;
constexpr uint32_t kCodeBytecodeField = 12;
constexpr int kCodeNewFormVersion = 15;

/*
 * Implements a byte stream over one memory block that it either owns or views, and builds file
 * loading, hexadecimal text, byte substitution and zlib inflation on it. Writes pass through
 * EnsureRoom, which may move the block, so pointers into the data do not outlive a write; reads
 * compare the bytes left first. Replace swaps the whole block when contents are decoded, loaded or
 * shared. ZDecompressStream joins the parts: it views or copies the packed bytes, rewinds them,
 * inflates them into a second stream and rewinds that for the caller.
 */
#include "Support/Support_Stream.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"

namespace {

constexpr int64_t kInt64Max = INT64_MAX;

bool DefaultReadFile(const char* name, uint8_t** data, int64_t* size)
{
    *data = nullptr;
    *size = 0;
    if (!name || !*name) return false;
    FILE* file = fopen(name, "rb");
    if (!file) return false;
    uint8_t* block = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    bool ok = true;
    for (;;) {
        // Growing only when the block is full keeps the size asked of fread above 0, so a count of
        // 0 can only mean the end of the file or an error. The block starts at 65536 bytes and
        // doubles.
        if (used == capacity) {
            const size_t grown = capacity ? capacity * 2 : 65536;
            auto* bigger = static_cast<uint8_t*>(MEM_REALLOC(block, grown));
            if (!bigger) {
                ok = false;
                break;
            }
            block = bigger;
            capacity = grown;
        }
        const size_t got = fread(block + used, 1, capacity - used, file);
        used += got;
        if (got == 0) {
            ok = !ferror(file);
            break;
        }
    }
    fclose(file);
    // An empty file and a failed read both leave the outputs null and 0; the return value alone
    // tells them apart, true for the empty file.
    if (!ok || used == 0) {
        MEM_FREE(block);
        return ok;
    }
    *data = block;
    *size = static_cast<int64_t>(used);
    return true;
}

StreamFileReadFn g_readFile = DefaultReadFile;

// Shifting the value out byte by byte makes the stored order independent of the host's. The value
// 258 with width 4 becomes 02 01 00 00.
void PutLE(uint8_t* out, uint64_t value, int width)
{
    for (int k = 0; k < width; ++k) out[k] = static_cast<uint8_t>(value >> (8 * k));
}

uint64_t GetLE(const uint8_t* in, int width)
{
    uint64_t value = 0;
    for (int k = 0; k < width; ++k) value |= static_cast<uint64_t>(in[k]) << (8 * k);
    return value;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void* ZAlloc(void*, uInt items, uInt size)
{
    return MEM_ALLOC(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void ZFree(void*, void* block) { MEM_FREE(block); }

}  // namespace

StreamFileReadFn Stream_SetFileReader(StreamFileReadFn fn)
{
    const StreamFileReadFn previous = g_readFile;
    g_readFile = fn ? fn : DefaultReadFile;
    return previous;
}

bool Stream_ReadWholeFile(const char* name, uint8_t** data, int64_t* size)
{
    return g_readFile(name, data, size);
}

// ---------------------------------------------------------------------------

CStream::CStream(int64_t capacity)
{
    if (capacity > 0) {
        m_data = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(capacity)));
        // The capacity is recorded only once the block exists, so a failed allocation leaves an
        // empty stream.
        if (m_data) m_capacity = capacity;
    }
}

CStream::~CStream()
{
    if (!m_notOwned) MEM_FREE(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

void CStream::Delete() { Mem_Delete(this); }

// Drops the old data (unless not owned) and takes the new.
void CStream::Replace(uint8_t* data, int64_t capacity, bool notOwned)
{
    // The old block is released under the old ownership flag, so this must come before the flag is
    // overwritten. Callers must be done with anything that lies inside the old data.
    if (!m_notOwned) MEM_FREE(m_data);
    m_data = data;
    m_capacity = data ? capacity : 0;
    m_notOwned = notOwned;
}

int64_t CStream::Seek(int64_t offset, int origin)
{
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = m_position; break;
    case 2: base = m_capacity; break;
    default: return m_position;
    }
    int64_t target;
    if (!__builtin_add_overflow(base, offset, &target)) m_position = target;
    return m_position;
}

int64_t CStream::GrownCapacity(int64_t capacity, int64_t position, int64_t bytes)
{
    if (capacity < 0 || position < 0 || bytes < 0) return -1;
    // Tested by subtraction so that the sum below cannot overflow.
    if (bytes > kInt64Max - position) return -1;
    const int64_t needed = position + bytes;
    // Doubling stops at the largest 64-bit value instead of overflowing. Capacity 8, position 6
    // and 4 bytes need 10 and give 16; with 100 bytes the need of 106 wins.
    const int64_t doubled = capacity > kInt64Max / 2 ? kInt64Max : capacity * 2;
    return doubled > needed ? doubled : needed;
}

// Makes room for bytes at the position. A stream that does not own its data
// moves it into a block of its own first, so growth never touches someone
// else's memory.
bool CStream::EnsureRoom(int64_t bytes)
{
    if (m_position < 0 || bytes <= 0) return false;
    // The first test keeps the difference from going negative: a position past the end always
    // takes the growth path.
    if (m_position <= m_capacity && m_capacity - m_position >= bytes) return true;
    const int64_t grown = GrownCapacity(m_capacity, m_position, bytes);
    if (grown < 0) return false;
    uint8_t* block;
    if (m_notOwned) {
        block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(grown)));
        // Flag, pointer and capacity change only after the allocation has succeeded, so a failure
        // leaves the view as it was.
        if (!block) return false;
        if (m_data && m_capacity > 0) memcpy(block, m_data, static_cast<size_t>(m_capacity));
        m_notOwned = false;
    } else {
        block = static_cast<uint8_t*>(MEM_REALLOC(m_data, static_cast<size_t>(grown)));
        if (!block) return false;
    }
    m_data = block;
    m_capacity = grown;
    return true;
}

int64_t CStream::WriteBuffer(const void* bytes, int64_t n)
{
    if (!bytes || n <= 0) return 0;
    // Bytes from inside this stream are found again after the data moves.
    const auto* source = static_cast<const uint8_t*>(bytes);
    // Compared as integers because ordering pointers into unrelated blocks is not defined.
    const uintptr_t from = reinterpret_cast<uintptr_t>(source);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_data);
    const bool inside = m_data && from >= base && from - base < static_cast<uint64_t>(m_capacity);
    const int64_t offset = inside ? static_cast<int64_t>(from - base) : 0;
    // A range that starts inside the data but runs past its end is refused, as the bytes beyond
    // are not part of the stream.
    if (inside && n > m_capacity - offset) return 0;
    if (!EnsureRoom(n)) return 0;
    if (inside) source = m_data + offset;
    // The source may overlap the target, for example 4 bytes from offset 0 written at position 2,
    // which memcpy does not allow.
    memmove(m_data + m_position, source, static_cast<size_t>(n));
    m_position += n;
    return n;
}

bool CStream::WriteFixed(const uint8_t* bytes, int width)
{
    if (!EnsureRoom(width)) return false;
    memcpy(m_data + m_position, bytes, static_cast<size_t>(width));
    m_position += width;
    return true;
}

void CStream::WriteInteger(int32_t value)
{
    uint8_t bytes[4];
    PutLE(bytes, static_cast<uint32_t>(value), 4);
    WriteFixed(bytes, 4);
}

void CStream::WriteInt64(int64_t value)
{
    uint8_t bytes[8];
    PutLE(bytes, static_cast<uint64_t>(value), 8);
    WriteFixed(bytes, 8);
}

void CStream::WriteReal(double value)
{
    // The bit pattern is copied out so that a real goes through the same byte order as the
    // integers: 1.0 is stored as 00 00 00 00 00 00 F0 3F.
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    PutLE(bytes, bits, 8);
    WriteFixed(bytes, 8);
}

void CStream::WriteString(const char* text)
{
    const size_t length = text ? strlen(text) : 0;
    if (length > static_cast<size_t>(INT32_MAX)) return;  // not expressible as a length
    WriteInteger(static_cast<int32_t>(length));
    if (length) WriteBuffer(text, static_cast<int64_t>(length));
}

int64_t CStream::ReadBuffer(void* dest, int64_t n)
{
    if (!dest || n <= 0 || m_position < 0 || m_position >= m_capacity) return 0;
    const int64_t left = m_capacity - m_position;
    const int64_t count = n < left ? n : left;
    memcpy(dest, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

bool CStream::ReadFixed(uint8_t* bytes, int width)
{
    // Unlike ReadBuffer, which accepts a short read, this takes the full width or nothing; a value
    // cut off by the end is never half consumed.
    if (m_position < 0 || m_position >= m_capacity || m_capacity - m_position < width) return false;
    memcpy(bytes, m_data + m_position, static_cast<size_t>(width));
    m_position += width;
    return true;
}

int32_t CStream::ReadInteger()
{
    uint8_t bytes[4];
    if (!ReadFixed(bytes, 4)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(GetLE(bytes, 4)));
}

int64_t CStream::ReadInt64()
{
    uint8_t bytes[8];
    if (!ReadFixed(bytes, 8)) return 0;
    return static_cast<int64_t>(GetLE(bytes, 8));
}

double CStream::ReadReal()
{
    uint8_t bytes[8];
    if (!ReadFixed(bytes, 8)) return 0.0;
    const uint64_t bits = GetLE(bytes, 8);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

char* CStream::ReadString()
{
    const int32_t length = ReadInteger();
    // The four length bytes stay consumed here, so the position is already past them when null is
    // returned.
    if (length <= 0) return nullptr;
    // With a positive length but no bytes behind it the count is 0, and the result is an empty
    // text instead of null.
    const int64_t left = (m_position >= 0 && m_position < m_capacity) ? m_capacity - m_position : 0;
    const int64_t count = length < left ? length : left;
    // Sized for what is there, not for the length claimed.
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(count) + 1));
    if (!text) return nullptr;
    if (count > 0) memcpy(text, m_data + m_position, static_cast<size_t>(count));
    text[count] = '\0';
    m_position += count;
    return text;
}

char* CStream::ToHexString() const
{
    static const char kDigits[] = "0123456789ABCDEF";
    // A position past the end covers only the bytes that exist.
    const int64_t count = m_position < m_capacity ? m_position : m_capacity;
    if (count <= 0 || !m_data) return nullptr;
    auto* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(count) * 2 + 1));
    if (!text) return nullptr;
    // Each byte fills two characters, so byte k lands at 2k and 2k + 1: 0x3F becomes "3F".
    for (int64_t k = 0; k < count; ++k) {
        text[2 * k] = kDigits[m_data[k] >> 4];
        text[2 * k + 1] = kDigits[m_data[k] & 15];
    }
    text[2 * count] = '\0';
    return text;
}

void CStream::FromHexString(const char* text)
{
    if (!text || !*text) return;
    // The first pass counts what the second will store, so both loops must accept exactly the same
    // pairs or the block would be the wrong size. "4G1f5" counts one byte, 0x1F: "4G" is skipped
    // and the last 5 has no partner.
    int64_t count = 0;
    for (const char* c = text; c[0] && c[1]; c += 2)
        if (HexValue(c[0]) >= 0 && HexValue(c[1]) >= 0) ++count;
    // Decoded into a new block first: the text may lie inside the old data.
    uint8_t* block = nullptr;
    if (count > 0) {
        block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(count)));
        if (!block) return;
        int64_t k = 0;
        for (const char* c = text; c[0] && c[1]; c += 2) {
            const int high = HexValue(c[0]);
            const int low = HexValue(c[1]);
            if (high >= 0 && low >= 0) block[k++] = static_cast<uint8_t>(high << 4 | low);
        }
    }
    // A text without a single valid pair arrives here with a null block and count 0, which empties
    // the stream.
    Replace(block, count, false);
    m_position = 0;
}

int64_t CStream::CopyFrom(CStream* source, int64_t count, bool share)
{
    if (!source || source == this || count < 0) return 0;
    if (count == 0) {
        source->m_position = 0;
        const int64_t taken = WriteBuffer(source->m_data, source->m_capacity);
        source->m_position = source->m_capacity;
        return taken;
    }
    const int64_t start = source->m_position;
    // A source position outside the data, negative included, counts as nothing left.
    const int64_t left = (start >= 0 && start < source->m_capacity) ? source->m_capacity - start : 0;
    if (count > left) count = left;
    if (count == 0) return 0;
    if (share) {
        // The view points straight into the source's block, so the source must neither be
        // destroyed nor move its data while the view is in use. This stream's former data is
        // dropped.
        Replace(source->m_data + start, count, true);
        // The position is at the end of the view, so a reader has to rewind first, as
        // ZDecompressStream does.
        m_position = count;
    } else if (WriteBuffer(source->m_data + start, count) != count) {
        // The source's position has not moved yet, so a failed append can be tried again from the
        // same place.
        return 0;
    }
    source->m_position = start + count;
    return count;
}

bool CStream::LoadFile(const char* name, int64_t skip)
{
    uint8_t* file = nullptr;
    int64_t size = 0;
    // Read before the old data goes: the name may lie inside it.
    const bool read = g_readFile(name, &file, &size);
    Replace(nullptr, 0, false);
    if (!read) return false;
    if (skip < 0) skip = 0;
    if (file && size > skip) {
        const int64_t capacity = size - skip;
        auto* block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(capacity)));
        if (block) {
            // The wanted tail moves to a block of its own, because a stream frees its block from
            // the first byte. A file of 10 bytes with skip 4 gives a capacity of 6.
            memcpy(block, file + skip, static_cast<size_t>(capacity));
            Replace(block, capacity, false);
        }
    }
    MEM_FREE(file);
    return true;
}

void Stream_ScrambleTable(uint32_t seed, uint8_t table[256])
{
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    // Fisher-Yates shuffle driven by xorshift32 (which must not start at 0).
    uint32_t state = seed ? seed : 0x9e3779b9u;
    // Entries are only ever swapped, so the table stays a permutation and Scramble can invert it.
    // The shift amounts, the loop's direction and the modulo all shape the result; changing one
    // makes data scrambled earlier unreadable. Seed 1 gives the first state 270369, and modulo 256
    // that swaps entries 255 and 33.
    for (int k = 255; k > 0; --k) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int pick = static_cast<int>(state % static_cast<uint32_t>(k + 1));
        const uint8_t held = table[k];
        table[k] = table[pick];
        table[pick] = held;
    }
}

void CStream::MapRegion(const uint8_t* table, int64_t start, int64_t length)
{
    if (!m_data) return;
    // A negative start moves to 0 without shortening the length.
    if (start < 0) start = 0;
    if (start >= m_capacity) return;
    const int64_t left = m_capacity - start;
    // The length is compared with what is left before it is added, so a huge length cannot
    // overflow the sum. Capacity 10, start 6 and length 8 leave 4, and the end is 10.
    const int64_t end = start + (length <= 0 || length > left ? left : length);
    for (int64_t k = start; k < end; ++k) m_data[k] = table[m_data[k]];
}

void CStream::Descramble(uint32_t seed, int64_t start, int64_t length)
{
    uint8_t table[256];
    Stream_ScrambleTable(seed, table);
    MapRegion(table, start, length);
}

void CStream::Scramble(uint32_t seed, int64_t start, int64_t length)
{
    uint8_t table[256];
    Stream_ScrambleTable(seed, table);
    uint8_t inverse[256];
    // If table[65] is 200, inverse[200] is 65: Scramble stores 200 as 65 and Descramble turns it
    // back.
    for (int k = 0; k < 256; ++k) inverse[table[k]] = static_cast<uint8_t>(k);
    MapRegion(inverse, start, length);
}

// ---------------------------------------------------------------------------

int zlib_Inflate(CStream* input, CStream* output, int64_t maxOutput)
{
    constexpr int kChunk = 16384;
    if (!input || !output) return Z_STREAM_ERROR;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    // This is the function behind zlib's inflateInit macro. It checks the first character of the
    // version text and the size of the structure, and refuses to start when either differs from
    // the library's own.
    int result = inflateInit_(&zs, "1.2.3", static_cast<int>(sizeof(z_stream)));
    if (result != Z_OK) return result;

    uint8_t in[kChunk];
    uint8_t out[kChunk];
    int64_t produced = 0;
    result = Z_OK;
    do {
        // Input is taken in whole chunks, so its position can end beyond the last byte of the zlib
        // stream; it does not mark where following data begins.
        const int64_t got = input->ReadBuffer(in, kChunk);
        if (got <= 0) break;  // the input is used up
        zs.next_in = in;
        zs.avail_in = static_cast<uInt>(got);
        // A completely filled output buffer may mean that more is pending, so the same input is
        // drained before the next chunk is read.
        do {
            zs.next_out = out;
            zs.avail_out = kChunk;
            result = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR is not listed because it is harmless: it appears when the previous round
            // filled the buffer exactly and nothing was pending. No bytes are then produced and
            // the loop moves on to more input.
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR) {
                inflateEnd(&zs);
                return Z_DATA_ERROR;
            }
            if (result == Z_MEM_ERROR) {
                inflateEnd(&zs);
                return Z_MEM_ERROR;
            }
            const int64_t have = kChunk - static_cast<int64_t>(zs.avail_out);
            produced += have;
            // The limit is checked before the write, so the chunk that passes it is not stored;
            // earlier chunks remain in the output.
            if (produced > maxOutput || (have > 0 && output->WriteBuffer(out, have) != have)) {
                inflateEnd(&zs);
                return Z_ERRNO;
            }
        } while (zs.avail_out == 0 && result != Z_STREAM_END);
    } while (result != Z_STREAM_END);
    inflateEnd(&zs);
    // Leaving the loop for lack of input keeps some other result, so a truncated or empty input
    // ends as a data error.
    return result == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

CStream* ZDecompressStream(CStream* source)
{
    if (!source) return nullptr;
    // Read as unsigned, so a size with the top bit set becomes a large count, which CopyFrom clips
    // to the bytes left, and not a negative one.
    const uint32_t size = static_cast<uint32_t>(source->ReadInteger());
    CStream* input = Mem_New<CStream>(0);
    if (!input) return nullptr;
    if (size != 0) {
        input->CopyFrom(source, static_cast<int64_t>(size), true);
    } else {
        // No size: the whole source, from its first byte.
        input->CopyFrom(source, 0, false);
    }
    // Both ways of filling leave the position at the end, where inflation would find nothing to
    // read.
    input->SetPosition(0);
    Console_Debug()->Output("ZDecompressStream %d\n", static_cast<int>(size));

    CStream* output = Mem_New<CStream>(0);
    if (!output || zlib_Inflate(input, output) != Z_OK) {
        if (output) output->Delete();
        input->Delete();
        return nullptr;
    }
    Console_Debug()->Output("Done ZDecompressStream\n");
    // When the input is a view, this frees only the stream object; the bytes still belong to the
    // source.
    input->Delete();
    output->SetPosition(0);
    return output;
}

// The runner's growable little-endian byte stream. The container text form
// writes values into it and turns it into upper-case hexadecimal text; the
// asset loaders and the script units read files and archive data through
// it; it also carries the inflation of zlib blocks and the descrambling of
// stored script texts.
//
// Capacity and position are 64-bit, and so is every size and offset of the
// operations. Writes go at the position and advance it, so the position is
// also the used length as far as writing goes. Every read checks the bounds:
// a read at or past the end (or at a negative position) gives 0 or 0 bytes
// and leaves the position alone.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream {
public:
    // Owned, position 0; a block of capacity bytes when capacity > 0.
    explicit CStream(int64_t capacity = 0);
    // Frees the data unless not owned.
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Destroys and frees a stream made with Mem_New.
    void Delete();

    uint8_t* GetMemory() const { return m_data; }
    int64_t GetSize() const { return m_capacity; }
    int64_t GetPosition() const { return m_position; }
    void SetPosition(int64_t position) { m_position = position; }
    bool IsNotOwned() const { return m_notOwned; }

    // Origin 0: offset; 1: position + offset; 2: capacity + offset; any other
    // origin (or a sum that overflows) leaves the position. No clamping.
    // Returns the new position.
    int64_t Seek(int64_t offset, int origin);

    // Appends n bytes at the position, growing as needed. Returns n, or 0 for
    // null bytes, n <= 0, a negative position or a failed allocation. The
    // bytes may lie inside the stream itself.
    int64_t WriteBuffer(const void* bytes, int64_t n);
    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    // A 32-bit length (0 for null), then the bytes without a terminator.
    void WriteString(const char* text);

    // Copies min(n, bytes left) bytes and advances; returns the count.
    int64_t ReadBuffer(void* dest, int64_t n);
    // 0 without moving when fewer bytes than the value's width are left.
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadReal();
    // A 32-bit length, then a new zero-terminated memory-manager text holding
    // min(length, bytes left) bytes; the position advances by that count.
    // Null for a length of 0 or less (or no length to read).
    char* ReadString();

    // A new memory-manager text of two upper-case hexadecimal digits per byte
    // before the position (high nibble first); null when there are none.
    char* ToHexString() const;
    // Replaces the contents with the bytes the text spells: one byte per
    // pair of characters (0-1, 2-3, ...) in which both are hexadecimal
    // digits of either case; a pair holding any other character is skipped
    // and an odd last character ignored. Capacity = that count, position 0.
    // An empty or null text changes nothing.
    void FromHexString(const char* text);

    // Fills the stream from another one:
    //  count 0: the whole source is appended (the source's position ends at
    //   its capacity);
    //  count > 0 with share: the stream becomes a not-owned view of the next
    //   count bytes of the source, capacity = position = count;
    //  count > 0 without share: the next count bytes are appended.
    // A count is clipped to the source's bytes left, and the source's
    // position advances by it. Returns the bytes taken; 0 for a negative
    // count, nothing left, or the stream itself as source.
    int64_t CopyFrom(CStream* source, int64_t count, bool share);

    // Replaces the contents with the whole file less its first skip bytes
    // (read through the installed file reader). The position is left as it
    // was. False, with the stream empty, when the file cannot be read.
    bool LoadFile(const char* name, int64_t skip);

    // Maps every byte of [start, start + length) (clipped to the data; a
    // length of 0 or less means up to the capacity) through the substitution
    // table of the seed. Scramble applies the inverse table, so
    // Descramble(seed) undoes Scramble(seed).
    void Descramble(uint32_t seed, int64_t start, int64_t length);
    void Scramble(uint32_t seed, int64_t start, int64_t length);

    // The capacity a write of bytes at position grows a stream of capacity
    // to: max(2 * capacity, position + bytes). -1 when that does not fit a
    // 64-bit size or an argument is negative.
    static int64_t GrownCapacity(int64_t capacity, int64_t position, int64_t bytes);

private:
    bool EnsureRoom(int64_t bytes);
    bool WriteFixed(const uint8_t* bytes, int width);
    bool ReadFixed(uint8_t* bytes, int width);
    void Replace(uint8_t* data, int64_t capacity, bool notOwned);
    void MapRegion(const uint8_t* table, int64_t start, int64_t length);

    bool m_notOwned = false;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// The seed with which script texts are stored scrambled in the archive.
constexpr uint32_t kScriptScrambleSeed = 0x5ca1ab1eu;

// The substitution table of a seed: a permutation of the 256 byte values.
void Stream_ScrambleTable(uint32_t seed, uint8_t table[256]);

// Reads a whole file into a new memory-manager block (null for an empty
// file). False when the file cannot be opened or read. The default reads
// the name as it is through stdio; the file layer installs its own, which
// looks in the save area, then in the bundle.
using StreamFileReadFn = bool (*)(const char* name, uint8_t** data, int64_t* size);
// Null restores the default. Returns the reader installed before.
StreamFileReadFn Stream_SetFileReader(StreamFileReadFn fn);
bool Stream_ReadWholeFile(const char* name, uint8_t** data, int64_t* size);

// Inflates the input, from its position, into the output: 0 after the end
// of the zlib stream; -3 when the data ends early, asks for a dictionary or
// is damaged; -4 when zlib runs out of memory; -1 when the output cannot
// take the bytes, or would pass maxOutput bytes (a few kilobytes of zlib data
// can stand for gigabytes; the cap is that of an unzipped entry); zlib's own
// error when the inflater cannot start.
constexpr int64_t kInflateMaxOutput = int64_t{256} << 20;
int zlib_Inflate(CStream* input, CStream* output, int64_t maxOutput = kInflateMaxOutput);

// A new stream (position 0) with the inflated contents of the size-prefixed
// zlib block at the source's position, or null when inflation fails. A size
// of 0 (or none left to read) inflates the whole source from its first byte.
CStream* ZDecompressStream(CStream* source);

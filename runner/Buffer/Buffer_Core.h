// Byte buffers: a block of bytes with a position, used as a typed stream
// (Write/Read at the position), as random-access memory (Peek/Poke at an
// offset) and as the carrier of bulk byte operations.
//
// Kinds: fixed (writes and reads past the end fail), grow (a write past the
// end enlarges the buffer), wrap (positions are taken modulo the size), fast
// (single bytes only, Buffer_Fast) and vbuffer (vertex data, behaves as fixed).
// Typed reads and writes first align the position to the buffer's alignment,
// a power of two from 1 to 1024. Multi-byte values are little-endian.
//
// Sizes and positions are 32-bit; every size and offset computation is done
// in 64 bits, so a position far past the end makes an operation fail instead
// of overflowing, and a grow buffer never grows past kBufferMaxSize.
#pragma once

#include <cstdint>

#include "Code/Code_Value.h"

enum BufferKind : int32_t {
    BUFFER_FIXED = 0,
    BUFFER_GROW = 1,
    BUFFER_WRAP = 2,
    BUFFER_FAST = 3,
    BUFFER_VBUFFER = 4,
};

enum BufferDataType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,   // size 2, converted by no operation
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,  // text and a zero byte
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,    // text without a zero byte
};

constexpr int32_t kBufferMaxAlignment = 1024;
// The largest size a buffer can take: its block (size + alignment) must fit a
// 32-bit allocation size.
constexpr int32_t kBufferMaxSize = INT32_MAX - kBufferMaxAlignment;

// Result codes of the typed operations.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_ERR_TYPE = -1;      // bad type, no text, or read past the end
constexpr int32_t BUFFER_ERR_NOFIT = -2;     // does not fit / at or past the end
constexpr int32_t BUFFER_ERR_FASTTYPE = -4;  // a fast buffer takes type 1 only

// Bytes of a data type; 0 for strings, texts and unknown types.
int32_t Buffer_TypeSize(int type);
// The smallest power of two not below the request, from 1 to 1024.
int32_t Buffer_AlignmentFor(int32_t requested);

class IBuffer {
public:
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;
    virtual ~IBuffer();

    // Destroys and frees a buffer made with Mem_New.
    virtual void Delete();
    // 0 when written; -2 when the value does not fit a fixed or vbuffer
    // buffer (nothing written); -1 for type 7, unknown types and a string or
    // text type whose value has no text.
    virtual int32_t Write(int type, RValue* value);
    // 0 when read; -1 with the result real -3 past the end; -1 with the result
    // real 0 for type 7 and unknown types.
    virtual int32_t Read(int type, RValue* result);
    // Base 0 start, 1 relative, 2 end; returns the new position.
    virtual int32_t Seek(int base, int32_t offset);
    // Random access at an offset: no position, no alignment.
    virtual void Peek(int32_t offset, int type, RValue* result);
    virtual void Poke(int32_t offset, int type, RValue* value);

    // Region operations (Buffer_Region.cpp). A region is an offset and a
    // count; a count below 0 means the whole buffer. Fixed, grow, vbuffer and
    // fast buffers clamp a region to the buffer; wrap buffers take the offset
    // modulo the size and run on from data[0]. None of them uses or moves the
    // position; a wrap buffer of size 0 reads and writes nothing.

    // Writes the region (always clamped) as the whole file of that name in
    // the save area. True when written.
    virtual bool Save(const char* fileName, int32_t offset, int32_t count);
    // Reads the file (save area first, then the bundle; never a URL) and
    // copies count bytes of it from srcOffset to destOffset (LoadData).
    // False when there is no such file.
    virtual bool Load(const char* fileName, int32_t srcOffset, int32_t count, int32_t destOffset);
    // The region (clamped) as Base64 text in result; nothing without one.
    virtual void Base64Encode(RValue* result, int32_t offset, int32_t count);
    // Decodes the text into a cleared block of Base64_DecodedCapacity bytes
    // and copies that whole block (decoded bytes and the zeros after them)
    // to the offset, count bytes of it (-1: all). False for a null text.
    virtual bool Base64Decode(const char* text, int32_t offset, int32_t count);
    // The region's digest as lower-case hexadecimal text in result: 32 digits
    // for MD5, 40 for SHA-1. A buffer of size 0 gives the digest of no bytes.
    virtual void MD5(RValue* result, int32_t offset, int32_t count);
    virtual void SHA1(RValue* result, int32_t offset, int32_t count);
    // A new cleared block of the new size; keeps the first bytes. False (and
    // nothing changed) when the size is out of range or memory runs out.
    virtual bool Resize(int32_t newSize);
    // Growth of a write or copy that runs past the end: the size becomes
    // exactly newSize (larger than the size now) with the new bytes zero and
    // the position and used size as Resize leaves them, but the block keeps
    // room to spare (at least half the size again), so that writing a
    // buffer in many small pieces moves its bytes only a logarithmic number
    // of times. False (nothing changed) as for Resize.
    bool GrowTo(int32_t newSize);
    // Buffer_CopyMemory of this buffer's bytes into the destination (which
    // may be this buffer), growing a grow destination or one of size 0 and
    // wrapping on the side that is a wrap buffer. Nothing without one.
    virtual void Copy(int32_t srcOffset, int32_t count, IBuffer* destination, int32_t destOffset);
    // Fills the region with a value of a data type. elementLength >= 1: each
    // element takes a slot of that many bytes (the value cut to it); below 1:
    // elements sit at multiples of the alignment. The bytes between elements
    // are zeroed when zeroGaps is set and left alone otherwise.
    virtual void Fill(int32_t offset, int32_t count, int type, RValue* value, int32_t elementLength, bool zeroGaps);
    // Copies a surface's pixels (32 bits each, rows top first) to the offset,
    // each next row rowGap bytes after the end of the previous one; nothing
    // when the surface is missing or the rows do not fit. mode is unused.
    virtual void GetSurface(int32_t surface, int32_t mode, int32_t offset, int32_t rowGap);
    // Writes width * height * 4 packed bytes from the offset into the
    // surface; nothing when it is missing or they do not fit. rowGap is
    // unused.
    virtual void SetSurface(int32_t surface, int32_t offset, int32_t rowGap);

    // Copies length file bytes into the buffer as Load does: count bytes from
    // srcOffset (the source does not wrap) to destOffset, growing a grow
    // buffer or one of size 0, wrapping a wrap buffer. Always true.
    bool LoadData(const void* bytes, int32_t length, int32_t srcOffset, int32_t count, int32_t destOffset);
    // Whether a copy into this buffer grows it: a grow buffer, or any buffer
    // of size 0 except a wrap buffer.
    bool GrowsOnCopy() const;

    // Raw bytes at the position, no alignment; return the bytes moved. A
    // grow buffer whose block already has room takes the bytes here, so a
    // file written a byte at a time costs a store and a few compares a byte.
    int32_t WriteBytes(const void* bytes, int32_t elementSize, int32_t count)
    {
        const int64_t total = int64_t{elementSize} * count;
        const int64_t pos = m_position;
        if (m_kind == BUFFER_GROW && bytes && total > 0 && pos >= 0 && pos <= m_size && pos + total <= Room()) {
            if (total == 1) m_data[pos] = *static_cast<const uint8_t*>(bytes);
            else CopyIn(pos, bytes, total);
            const auto end = static_cast<int32_t>(pos + total);
            m_position = end;
            if (end > m_size) m_size = end;
            if (end > m_usedSize) m_usedSize = end;
            return static_cast<int32_t>(total);
        }
        return WriteBytesSlow(bytes, elementSize, count);
    }
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count);
    // A zero-terminated text (null writes an empty text), through the scratch
    // value; returns the Write result.
    int32_t WriteString(const char* text);
    // A new memory-manager copy of a zero-terminated text read at the
    // position (the caller frees it), or null.
    char* ReadString();

    uint8_t* m_rawBlock;   // the memory block
    int32_t m_allocSize;   // bytes of the block: size + alignment, more after GrowTo
    uint8_t* m_data;       // start of the data: the block rounded up to the alignment
    int32_t m_size;        // usable bytes at m_data
    int32_t m_alignment;
    int32_t m_kind;        // BufferKind
    int32_t m_position;
    int32_t m_usedSize;    // end of the written part, at most m_size
    int32_t m_alignOffset; // stream offset of m_data[0] modulo the alignment
    int32_t m_useCount;    // audio sounds playing from the memory
    RValue m_scratch;
    uint8_t m_ownsMemory;

protected:
    // A cleared block of size + alignment bytes.
    IBuffer(int32_t size, int32_t kind, int32_t alignment);
    // Works on the caller's memory as it is (not realigned); frees it on
    // destruction when ownsMemory is set (it must be a memory-manager block).
    IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool ownsMemory);
    // No memory, size 0, a grow buffer of alignment 1.
    IBuffer();

    // Aligns the position for a typed operation and, in a wrap buffer, takes
    // it below the size. False when the aligned position does not fit 32 bits.
    bool AlignPosition();
    bool IsWrap() const { return m_kind == BUFFER_WRAP; }
    // Bytes the owned block holds from m_data on (0 for the caller's memory).
    int64_t Room() const
    {
        return m_ownsMemory && m_rawBlock ? int64_t{m_allocSize} - (m_data - m_rawBlock) : 0;
    }
    void CopyIn(int64_t offset, const void* bytes, int64_t count);
    int32_t WriteBytesSlow(const void* bytes, int32_t elementSize, int32_t count);
    // Write past its one-byte fast path: other fixed sizes in place, then
    // WriteSlow.
    [[gnu::noinline]] int32_t WriteFixed(int type, RValue* value);
    int32_t WriteSlow(int type, RValue* value);  // Write past the quick case
    void RaiseUsed(int64_t end);
    // Sets the position of a wrap buffer (size above 0): taken into 0 to
    // size - 1, the alignment offset moving by size for every wrap (back for
    // a wrap before the start).
    void WrapPosition(int64_t position);
};

// The bytes a typed write of a value stores: a small scratch or the value's
// own text (valid while the value holds it). False for type 7, unknown types
// and a string or text type whose value has no text. Type 5 is read as an
// unsigned 32-bit number.
struct BufferValueBytes {
    uint8_t fixed[8];
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
};
bool Buffer_ValueBytes(int type, RValue* value, BufferValueBytes* out);

// Copies count bytes (below 0: the source length) from source + srcOffset to
// the destination buffer at destOffset (below 0: 0). The source wraps (its
// offset taken modulo its length) only with srcWrap; the destination wraps
// with destWrap and otherwise cuts the count at its end; with grow it is
// first resized to hold destOffset + count. Returns the destination offset
// after the last byte written (modulo the size when the destination wraps),
// or -1 when a side is missing, the source length is below 1, the
// destination has no room or cannot grow. The used size is raised.
int32_t Buffer_CopyMemory(IBuffer* destination, const void* source, int32_t sourceLength, int32_t srcOffset,
                          int32_t count, int32_t destOffset, bool grow, bool destWrap, bool srcWrap);
// The same into plain memory, which never grows: -1 when either side is
// missing, either length is below 1, or a destination offset that does not
// wrap is at or past the destination's end.
int32_t Buffer_CopyToVertexData(void* destination, int32_t destLength, const void* source, int32_t sourceLength,
                                int32_t srcOffset, int32_t count, int32_t destOffset, bool destWrap, bool srcWrap);

// The rendering back end's surface pixels, as the surface operations need
// them. Pixels are 4 bytes, rows top first, packed (width * 4 bytes a row).
// The default service knows no surface, so every surface operation does
// nothing (and the built-ins report the surface missing).
struct BufferSurfaceService {
    bool (*exists)(int32_t surface);
    // Width and height in pixels; false when unknown.
    bool (*size)(int32_t surface, int32_t* width, int32_t* height);
    // Reads / writes width * height * 4 bytes; false on failure.
    bool (*readPixels)(int32_t surface, void* pixels);
    bool (*writePixels)(int32_t surface, const void* pixels);
};
// Installs a service (copied; null restores the default).
void Buffer_SetSurfaceService(const BufferSurfaceService* service);
bool Buffer_SurfaceExists(int32_t surface);

// Kinds 0, 1, 2 and 4.
class Buffer_Standard : public IBuffer {
public:
    Buffer_Standard(int32_t size, int32_t kind, int32_t alignment) : IBuffer(size, kind, alignment) {}
    Buffer_Standard(void* memory, int32_t size, int32_t kind, int32_t alignment, bool ownsMemory)
        : IBuffer(memory, size, kind, alignment, ownsMemory) {}
    Buffer_Standard() : IBuffer() {}
    void Delete() override;
};

// Kind 3: single bytes (type 1) only, no alignment; the used size is left
// alone.
class Buffer_Fast : public IBuffer {
public:
    Buffer_Fast(int32_t size, int32_t alignment) : IBuffer(size, BUFFER_FAST, alignment) {}
    void Delete() override;
    // -4 for another type; -2 at or past the end.
    int32_t Write(int type, RValue* value) override;
    int32_t Read(int type, RValue* result) override;
    void Peek(int32_t offset, int type, RValue* result) override;
    void Poke(int32_t offset, int type, RValue* value) override;
};

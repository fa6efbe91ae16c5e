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
    // A new cleared block of the new size; keeps the first bytes. False (and
    // nothing changed) when the size is out of range or memory runs out.
    virtual bool Resize(int32_t newSize);

    // Raw bytes at the position, no alignment; return the bytes moved.
    int32_t WriteBytes(const void* bytes, int32_t elementSize, int32_t count);
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count);
    // A zero-terminated text (null writes an empty text), through the scratch
    // value; returns the Write result.
    int32_t WriteString(const char* text);
    // A new memory-manager copy of a zero-terminated text read at the
    // position (the caller frees it), or null.
    char* ReadString();

    uint8_t* m_rawBlock;   // the memory block
    int32_t m_allocSize;   // size + alignment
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
    void RaiseUsed(int64_t end);
    // Sets the position of a wrap buffer (size above 0): taken into 0 to
    // size - 1, the alignment offset moving by size for every wrap (back for
    // a wrap before the start).
    void WrapPosition(int64_t position);
};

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

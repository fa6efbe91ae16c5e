/*
 * Turns script values into bytes and back, over one resizable block with a stream position. Typed
 * writes align the position, encode the value and copy it; whatever the quick in-place routes
 * cannot take goes to WriteSlow, which is where a growing buffer gets larger and a wrap buffer
 * continues at its start. Reads run the same way backwards, while Peek and Poke use an offset and
 * leave the position alone. The position, the alignment offset and the used size are shared by the
 * stream calls, so code that moves the position or changes the size has to keep them consistent.
 * Buffer_Fast replaces the typed operations with plain single-byte ones.
 */
#include "Buffer/Buffer_Core.h"

#include <algorithm>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Memory/Memory_Manager.h"

namespace {

// Non-negative remainder.
int64_t PosMod(int64_t a, int64_t m)
{
    // The % operator takes the sign of the dividend, so -1 % 4 is -1 and the correction makes it
    // 3.
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

uint8_t* AlignPointer(uint8_t* block, int32_t alignment)
{
    // Moves up by at most alignment - 1 bytes, which is why the allocations in this class ask for
    // size + alignment. With raw 0x1005 and alignment 16 the result is 0x1010, 11 bytes further
    // on. The alignment must be a power of two for the mask to work.
    const auto raw = reinterpret_cast<uintptr_t>(block);
    const uintptr_t mask = static_cast<uintptr_t>(alignment) - 1;
    return block + (((raw + mask) & ~mask) - raw);
}

// The bytes of a value of a fixed-size type; false for types that have none.
// Type 5 reads the value as an unsigned 32-bit number.
bool EncodeFixed(int type, RValue* value, uint8_t* out)
{
    // Up to 8 bytes go to out, so it must have room for them. BUFFER_F16 has a size in
    // Buffer_TypeSize but no encoding here, so it lands in the default case and is refused.
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8: {
        // Signed and unsigned share a case because the cast keeps the low 8 bits either way: 300
        // is stored as 44 and -1 as 255.
        const auto v = static_cast<uint8_t>(KQGI32(value, 0));
        memcpy(out, &v, 1);
        return true;
    }
    case BUFFER_U16:
    case BUFFER_S16: {
        const auto v = static_cast<uint16_t>(KQGI32(value, 0));
        memcpy(out, &v, 2);
        return true;
    }
    case BUFFER_U32: {
        const uint32_t v = KQGU32(value, 0);
        memcpy(out, &v, 4);
        return true;
    }
    case BUFFER_S32: {
        const int32_t v = KQGI32(value, 0);
        memcpy(out, &v, 4);
        return true;
    }
    case BUFFER_F32: {
        const float v = KQGF(value, 0);
        memcpy(out, &v, 4);
        return true;
    }
    case BUFFER_F64: {
        const double v = KQGR(value, 0);
        memcpy(out, &v, 8);
        return true;
    }
    case BUFFER_BOOL:
        out[0] = KQGB(value, 0) ? 1 : 0;
        return true;
    case BUFFER_U64: {
        // Read as a signed 64-bit number and copied bit for bit; DecodeFixed reads it back as
        // signed too.
        const int64_t v = Arg_GetNumber(value, 0);
        memcpy(out, &v, 8);
        return true;
    }
    default:
        return false;
    }
}

// A little-endian value of type T read from unaligned bytes.
template <class T>
double LoadAs(const uint8_t* in)
{
    T v;
    memcpy(&v, in, sizeof v);
    // A double holds every integer of up to 32 bits exactly, so nothing is lost for the types read
    // through here.
    return static_cast<double>(v);
}

// The value of the bytes of a fixed-size type; false for types that have none.
bool DecodeFixed(int type, const uint8_t* in, RValue* result)
{
    switch (type) {
    case BUFFER_U8:
        RValue_SetReal(result, in[0]);
        return true;
    case BUFFER_S8:
        // The cast restores the sign: byte 255 gives -1.
        RValue_SetReal(result, static_cast<int8_t>(in[0]));
        return true;
    case BUFFER_U16: RValue_SetReal(result, LoadAs<uint16_t>(in)); return true;
    case BUFFER_S16: RValue_SetReal(result, LoadAs<int16_t>(in)); return true;
    case BUFFER_U32: RValue_SetReal(result, LoadAs<uint32_t>(in)); return true;
    case BUFFER_S32: RValue_SetReal(result, LoadAs<int32_t>(in)); return true;
    case BUFFER_F32: RValue_SetReal(result, LoadAs<float>(in)); return true;
    case BUFFER_F64: RValue_SetReal(result, LoadAs<double>(in)); return true;
    case BUFFER_BOOL:
        // The stored byte comes back as it is, so a 2 placed there by other means reads as 2, not
        // 1.
        RValue_SetReal(result, in[0]);
        return true;
    case BUFFER_U64: {
        // Kept as a 64-bit integer, since a double is exact only up to 2^53. Values with the top
        // bit set come out negative.
        int64_t v;
        memcpy(&v, in, 8);
        RValue_SetInt64(result, v);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// Gives the writers one pointer and count for any type. For text the pointer leads to the
// characters KQGS returned, not to a copy, so they must stay alive until the bytes are used.
bool Buffer_ValueBytes(int type, RValue* value, BufferValueBytes* out)
{
    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        const char* text = KQGS(value, 0);
        if (!text) return false;
        out->bytes = reinterpret_cast<const uint8_t*>(text);
        // BUFFER_STRING includes the closing zero and BUFFER_TEXT does not: "abc" takes 4 bytes as
        // the first and 3 as the second.
        out->count = static_cast<int64_t>(strlen(text)) + (type == BUFFER_STRING ? 1 : 0);
        return true;
    }
    if (!EncodeFixed(type, value, out->fixed)) return false;
    // Points into *out itself, so the struct must not be copied or go out of scope before the
    // bytes are used.
    out->bytes = out->fixed;
    out->count = Buffer_TypeSize(type);
    return true;
}

namespace {

// Copies between a wrap buffer's data and a flat block, starting at offset
// (below size) and continuing at data[0] past the end. Returns the offset
// after the last byte (below size) and the number of wraps.
int64_t WrapCopyIn(uint8_t* data, int64_t size, int64_t offset, const uint8_t* src, int64_t n, int64_t* wraps)
{
    *wraps = 0;
    // Needs size above 0 and offset below it, or chunk would be 0 and the loop would not end. With
    // size 10, offset 8 and 4 bytes, two go to 8 and 9, then two to 0 and 1; the answer is 2 with
    // one wrap. More bytes than size overwrite the earlier ones.
    while (n > 0) {
        const int64_t chunk = std::min(n, size - offset);
        memcpy(data + offset, src, static_cast<size_t>(chunk));
        src += chunk;
        n -= chunk;
        offset += chunk;
        if (offset == size) {
            offset = 0;
            ++*wraps;
        }
    }
    return offset;
}

int64_t WrapCopyOut(const uint8_t* data, int64_t size, int64_t offset, uint8_t* dst, int64_t n, int64_t* wraps)
{
    *wraps = 0;
    // Same conditions as WrapCopyIn. Asking for more than size bytes repeats the data from its
    // start.
    while (n > 0) {
        const int64_t chunk = std::min(n, size - offset);
        memcpy(dst, data + offset, static_cast<size_t>(chunk));
        dst += chunk;
        n -= chunk;
        offset += chunk;
        if (offset == size) {
            offset = 0;
            ++*wraps;
        }
    }
    return offset;
}

}  // namespace

// Also tells fixed-size types from the rest: 0 means a string, text or unknown type, and callers
// test for that.
int32_t Buffer_TypeSize(int type)
{
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL:
        return 1;
    case BUFFER_U16:
    case BUFFER_S16:
    case BUFFER_F16:
        return 2;
    case BUFFER_U32:
    case BUFFER_S32:
    case BUFFER_F32:
        return 4;
    case BUFFER_F64:
    case BUFFER_U64:
        return 8;
    default:
        return 0;
    }
}

int32_t Buffer_AlignmentFor(int32_t requested)
{
    // Rounds up to a power of two, as the masks in AlignPointer and the position code require: 5
    // becomes 8, and 1, 0 or a negative request becomes 1. Doubling stops once kBufferMaxAlignment
    // is reached.
    int32_t alignment = 1;
    while (alignment < requested && alignment < kBufferMaxAlignment) alignment <<= 1;
    return alignment;
}

// ---------------------------------------------------------------------------
// Construction

IBuffer::IBuffer(int32_t size, int32_t kind, int32_t alignment)
    : m_rawBlock(nullptr), m_allocSize(0), m_data(nullptr), m_size(0), m_alignment(Buffer_AlignmentFor(alignment)),
      m_kind(kind), m_position(0), m_usedSize(0), m_alignOffset(0), m_useCount(0), m_scratch(RValue_Real(0.0)),
      m_ownsMemory(1)
{
    // Keeps size + alignment within 32 bits. A size that is negative or too large gives a buffer
    // of size 0 instead of a failure.
    if (size < 0 || size > INT32_MAX - m_alignment) size = 0;
    const int32_t allocSize = size + m_alignment;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(allocSize)));
    if (!block) return;  // out of memory: an empty buffer
    // The unshifted pointer is kept because that is the one to free; m_data may lie some bytes
    // further on.
    m_rawBlock = block;
    m_allocSize = allocSize;
    m_data = AlignPointer(block, m_alignment);
    m_size = size;
    // The whole block counts as used from the start, so reading strings is not cut short in a
    // buffer that has not been written to.
    m_usedSize = size;
}

// Uses the given memory in place, neither copied nor moved to an alignment boundary. With
// ownsMemory set the destructor passes it to MEM_FREE, so it must be a block MEM_FREE accepts;
// otherwise the caller has to keep it alive while the buffer uses it.
IBuffer::IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool ownsMemory)
    : m_rawBlock(static_cast<uint8_t*>(memory)), m_allocSize(0), m_data(static_cast<uint8_t*>(memory)), m_size(0),
      m_alignment(Buffer_AlignmentFor(alignment)), m_kind(kind), m_position(0), m_usedSize(0), m_alignOffset(0),
      m_useCount(0), m_scratch(RValue_Real(0.0)), m_ownsMemory(ownsMemory ? 1 : 0)
{
    if (!memory || size < 0) size = 0;
    m_size = size;
    m_usedSize = size;
    m_allocSize = static_cast<int32_t>(std::min<int64_t>(int64_t{size} + m_alignment, INT32_MAX));
}

// An empty growing buffer without a block; the first write that needs room allocates one.
IBuffer::IBuffer()
    : m_rawBlock(nullptr), m_allocSize(0), m_data(nullptr), m_size(0), m_alignment(1), m_kind(BUFFER_GROW),
      m_position(0), m_usedSize(0), m_alignOffset(0), m_useCount(0), m_scratch(RValue_Real(0.0)), m_ownsMemory(1)
{
}

IBuffer::~IBuffer()
{
    RValue::Free(&m_scratch);
    if (m_ownsMemory && m_rawBlock) MEM_FREE(m_rawBlock);
    m_rawBlock = nullptr;
    m_data = nullptr;
}

// Each class has its own body so that Mem_Delete receives a pointer of that class. The object must
// not be touched afterwards.
void IBuffer::Delete() { Mem_Delete(this); }
void Buffer_Standard::Delete() { Mem_Delete(this); }
void Buffer_Fast::Delete() { Mem_Delete(this); }

// ---------------------------------------------------------------------------
// Position helpers

void IBuffer::RaiseUsed(int64_t end)
{
    // The used size only goes up here and stops at m_size, so callers may pass an end beyond the
    // buffer.
    const int64_t used = std::min<int64_t>(std::max<int64_t>(m_usedSize, end), m_size);
    m_usedSize = static_cast<int32_t>(std::max<int64_t>(used, 0));
}

void IBuffer::WrapPosition(int64_t position)
{
    // Brings any position, negative ones included, into 0..size-1; size must be above 0. The
    // division is adjusted to round down, so with size 10 position -1 is wrap -1 and becomes 9.
    const int64_t size = m_size;
    const int64_t a = m_alignment;
    const int64_t wraps = (position >= 0 ? position : position - (size - 1)) / size;  // floor
    m_position = static_cast<int32_t>(position - wraps * size);
    // Remembers how far the wraps have shifted the stream against the alignment. With size 10 and
    // alignment 4, position 13 becomes 3 with offset 2; 3 + 2 and 13 have the same remainder by 4,
    // so later alignment still follows the unwrapped stream.
    m_alignOffset = static_cast<int32_t>(PosMod(m_alignOffset + PosMod(wraps, a) * (size % a), a));
}

bool IBuffer::AlignPosition()
{
    // Rounds position plus offset up, then takes the offset off again. With alignment 4, position
    // 5 and offset 0 go to 8, while position 3 and offset 2 go to 6.
    const int64_t a = m_alignment;
    const int64_t pos = std::max<int32_t>(m_position, 0);
    // The alignment is a power of two and the offset below it.
    const int64_t aligned = ((pos + m_alignOffset + a - 1) & ~(a - 1)) - m_alignOffset;
    if (IsWrap() && m_size > 0) {
        if (aligned >= m_size) WrapPosition(aligned);
        else m_position = static_cast<int32_t>(aligned);
        return true;
    }
    // The position is left unchanged when the aligned one would not fit 32 bits.
    if (aligned > INT32_MAX) return false;
    m_position = static_cast<int32_t>(aligned);
    return true;
}

// ---------------------------------------------------------------------------
// Typed stream operations

int32_t IBuffer::Write(int type, RValue* value)
{
    // The commonest write, a number as one byte (as KQGI32 reads it), that
    // fits before the end of a buffer that does not wrap: the byte and
    // position WriteSlow gives, without its checks and the resize.
    if ((type == BUFFER_U8 || type == BUFFER_S8) && value->Kind() == VALUE_REAL && !IsWrap() && m_position >= 0) {
        const int64_t a = m_alignment;
        const int64_t aligned = ((int64_t{m_position} + m_alignOffset + a - 1) & ~(a - 1)) - m_alignOffset;
        // Since aligned is below m_size, the new position is at most m_size and the narrowing cast
        // cannot overflow. When the byte does not fit, nothing has been changed yet and the slower
        // route starts afresh.
        if (aligned < m_size) {
            m_data[aligned] = static_cast<uint8_t>(Real_ToInt32(value->val));
            m_position = static_cast<int32_t>(aligned + 1);
            if (m_position > m_usedSize) m_usedSize = m_position;
            return BUFFER_OK;
        }
    }
    // Out of line, so that the one-byte write above saves no registers.
    return WriteFixed(type, value);
}

int32_t IBuffer::WriteFixed(int type, RValue* value)
{
    // Any other value of a fixed size that fits: the same, its bytes encoded.
    const int32_t n = type == BUFFER_F16 ? 0 : Buffer_TypeSize(type);
    // Type F16 is given size 0 above so that it skips this branch, where the answer of EncodeFixed
    // is not looked at, and gets its error from WriteSlow.
    if (n > 0 && !IsWrap() && m_position >= 0) {
        const int64_t a = m_alignment;
        const int64_t aligned = ((int64_t{m_position} + m_alignOffset + a - 1) & ~(a - 1)) - m_alignOffset;
        if (aligned + n <= m_size) {
            uint8_t bytes[8];
            EncodeFixed(type, value, bytes);
            memcpy(m_data + aligned, bytes, static_cast<size_t>(n));
            m_position = static_cast<int32_t>(aligned + n);
            if (m_position > m_usedSize) m_usedSize = m_position;
            return BUFFER_OK;
        }
    }
    return WriteSlow(type, value);
}

int32_t IBuffer::WriteSlow(int type, RValue* value)
{
    // Alignment comes before the other checks, so a write that fails later can still leave the
    // position moved up to the boundary.
    if (!AlignPosition()) return BUFFER_ERR_NOFIT;
    if (IsWrap() && m_size <= 0) return BUFFER_ERR_NOFIT;
    if (m_position >= m_size && m_kind != BUFFER_GROW) return BUFFER_ERR_NOFIT;

    BufferValueBytes vb;
    // The type is checked before any growth, so a refused type does not enlarge the buffer.
    if (!Buffer_ValueBytes(type, value, &vb)) return BUFFER_ERR_TYPE;

    const int64_t end = int64_t{m_position} + vb.count;
    if (end > m_size && !IsWrap()) {
        if (m_kind != BUFFER_GROW) return BUFFER_ERR_NOFIT;
        const int64_t limit = INT32_MAX - m_alignment;
        if (end > limit) return BUFFER_ERR_NOFIT;
        // Doubles until the value fits: size 16 with an end of 70 goes to 32, 64, then 128. An
        // empty buffer starts at the end itself, because doubling 0 would never finish. The sum is
        // 64-bit and is cut to the limit, which is known to be at least end.
        int64_t newSize = m_size > 0 ? m_size : std::max<int64_t>(end, 1);
        while (newSize < end) newSize *= 2;
        if (!Resize(static_cast<int32_t>(std::min(newSize, limit)))) return BUFFER_ERR_NOFIT;
    }

    if (vb.count > 0) {
        if (IsWrap()) {
            int64_t wraps;
            const int64_t after = WrapCopyIn(m_data, m_size, m_position, vb.bytes, vb.count, &wraps);
            // Adding the wraps back gives the unwrapped position, from which WrapPosition can
            // update the alignment offset as well as the position.
            WrapPosition(after + wraps * m_size);
        } else {
            memcpy(m_data + m_position, vb.bytes, static_cast<size_t>(vb.count));
            m_position = static_cast<int32_t>(end);
        }
    }
    RaiseUsed(m_position);
    return BUFFER_OK;
}

int32_t IBuffer::Read(int type, RValue* result)
{
    RValue_SetReal(result, 0.0);
    // A position at or past the end fails with result -3, in a growing buffer too; reading never
    // enlarges.
    if (!AlignPosition() || (IsWrap() && m_size <= 0) || m_position >= m_size) {
        RValue_SetReal(result, -3.0);
        return BUFFER_ERR_TYPE;
    }
    const int64_t pos = m_position;

    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        // Up to the first zero byte, looked for no further than the used size.
        const int64_t limit = std::min<int64_t>(m_usedSize, m_size);
        const char* text = reinterpret_cast<const char*>(m_data + pos);
        int64_t length = 0;
        if (pos < limit) {
            const void* zero = memchr(text, 0, static_cast<size_t>(limit - pos));
            length = zero ? static_cast<const char*>(zero) - text : limit - pos;
        }
        RValue_SetStringLen(result, text, static_cast<size_t>(length));
        // Steps over the closing zero. Without one the position still moves one past the text,
        // possibly beyond the size, and the next read of a non-wrapping buffer then fails.
        m_position = static_cast<int32_t>(pos + length + 1);
        return BUFFER_OK;
    }

    const int32_t n = Buffer_TypeSize(type);
    if (!IsWrap() && pos + n > m_size) {
        RValue_SetReal(result, -3.0);
        return BUFFER_ERR_TYPE;
    }
    // Starts as zeros because types without a size copy nothing into it.
    uint8_t bytes[8] = {};
    if (IsWrap()) {
        int64_t wraps;
        const int64_t after = WrapCopyOut(m_data, m_size, pos, bytes, n, &wraps);
        WrapPosition(after + wraps * m_size);
    } else {
        memcpy(bytes, m_data + pos, static_cast<size_t>(n));
        m_position = static_cast<int32_t>(pos + n);
    }
    if (!DecodeFixed(type, bytes, result)) return BUFFER_ERR_TYPE;  // type 7 and unknown types: result 0
    return BUFFER_OK;
}

int32_t IBuffer::Seek(int base, int32_t offset)
{
    switch (base) {
    case 0:
        // Not limited to the size: a growing buffer extends up to a later write there, while reads
        // fail.
        m_position = std::max(offset, 0);
        // An absolute position starts a fresh stream, so the shift left by earlier wraps no longer
        // applies.
        m_alignOffset = 0;
        break;
    case 1: {
        const int64_t target = int64_t{m_position} + offset;
        if (IsWrap() && m_size > 0) WrapPosition(target);
        else m_position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, INT32_MAX));
        break;
    }
    case 2:
        // Counts back from the end: offset 3 in a buffer of 10 gives 7. Offsets outside 0..size
        // are clamped.
        m_position = m_size - std::clamp(offset, 0, m_size);
        m_alignOffset = 0;
        break;
    default:
        break;
    }
    return m_position;
}

// ---------------------------------------------------------------------------
// Random access

void IBuffer::Peek(int32_t offset, int type, RValue* result)
{
    RValue_SetReal(result, 0.0);
    if (offset < 0) return;
    if (type == BUFFER_F16 || type == BUFFER_STRING || type == BUFFER_TEXT) return;
    const int32_t n = Buffer_TypeSize(type);
    if (n == 0) return;
    uint8_t bytes[8] = {};
    if (IsWrap()) {
        if (m_size <= 0) return;
        int64_t wraps;
        // The wrap count is dropped because random access leaves the position and alignment offset
        // as they are.
        WrapCopyOut(m_data, m_size, offset % m_size, bytes, n, &wraps);
    } else {
        if (int64_t{offset} + n > m_size) return;
        memcpy(bytes, m_data + offset, static_cast<size_t>(n));
    }
    DecodeFixed(type, bytes, result);
}

void IBuffer::Poke(int32_t offset, int type, RValue* value)
{
    if (offset < 0 || type == BUFFER_F16) return;
    // Type 5 goes through the unsigned reader, as in Write, so values from
    // 2^31 to 2^32-1 are stored rather than zeroed.
    BufferValueBytes vb;
    // Strings and text are accepted here, although Peek answers 0 for them.
    if (!Buffer_ValueBytes(type, value, &vb)) return;
    if (vb.count <= 0) return;
    if (IsWrap()) {
        if (m_size <= 0) return;
        int64_t wraps;
        const int64_t start = offset % m_size;
        WrapCopyIn(m_data, m_size, start, vb.bytes, vb.count, &wraps);
        RaiseUsed(start + vb.count);
    } else {
        const int64_t end = int64_t{offset} + vb.count;
        // A value that would cross the end is dropped whole; Poke does not grow the buffer.
        if (end > m_size) return;
        memcpy(m_data + offset, vb.bytes, static_cast<size_t>(vb.count));
        RaiseUsed(end);
    }
}

// ---------------------------------------------------------------------------
// Resizing

bool IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0 || newSize > INT32_MAX - m_alignment) return false;
    const int32_t allocSize = newSize + m_alignment;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(allocSize)));
    // Nothing has been changed up to here, so a failed allocation leaves the buffer as it was.
    if (!block) return false;
    uint8_t* data = AlignPointer(block, m_alignment);
    const int32_t keep = std::min(m_size, newSize);
    if (keep > 0 && m_data) memcpy(data, m_data, static_cast<size_t>(keep));
    if (m_ownsMemory && m_rawBlock) MEM_FREE(m_rawBlock);
    m_rawBlock = block;
    m_allocSize = allocSize;
    m_data = data;
    m_size = newSize;
    // From here the data is in a block of our own, even if it began in the caller's memory, which
    // is not freed and no longer follows changes.
    m_ownsMemory = 1;
    // Done before the used size is worked out, so an old position does not count. Going from 10 to
    // 6 with position 8 and used size 10 gives position 0 and used size 6.
    if (newSize <= m_position) {
        m_position = 0;
        m_alignOffset = 0;
    }
    m_usedSize = std::min(std::max(m_position, m_usedSize), newSize);
    return true;
}

bool IBuffer::GrowTo(int32_t newSize)
{
    if (newSize <= m_size) return true;
    if (newSize > INT32_MAX - m_alignment) return false;
    // The bytes the block holds from m_data on (none for memory of the caller).
    if (newSize > Room()) {
        const int64_t limit = int64_t{INT32_MAX} - m_alignment;
        // Allocates half as much again so that runs of small appends rarely copy: growing from 100
        // to 101 reserves 150, and the following growth fits in place. m_size still becomes
        // exactly newSize.
        const int64_t spare = std::min<int64_t>(limit, std::max<int64_t>(newSize, int64_t{m_size} * 3 / 2));
        const int32_t allocSize = static_cast<int32_t>(spare) + m_alignment;
        auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(allocSize)));
        // If the roomier block cannot be had, an exact one may still be.
        if (!block) return Resize(newSize);
        uint8_t* data = AlignPointer(block, m_alignment);
        if (m_size > 0 && m_data) memcpy(data, m_data, static_cast<size_t>(m_size));
        if (m_ownsMemory && m_rawBlock) MEM_FREE(m_rawBlock);
        m_rawBlock = block;
        m_allocSize = allocSize;
        m_data = data;
        m_ownsMemory = 1;
    } else {
        // The grown part reads as zeros, as after Resize.
        memset(m_data + m_size, 0, static_cast<size_t>(newSize - m_size));
    }
    m_size = newSize;
    if (newSize <= m_position) {
        m_position = 0;
        m_alignOffset = 0;
    }
    m_usedSize = std::min(std::max(m_position, m_usedSize), newSize);
    return true;
}

// ---------------------------------------------------------------------------
// Raw bytes

void IBuffer::CopyIn(int64_t offset, const void* bytes, int64_t count)
{
    // No checks at all: the caller must have made sure that offset and count lie inside the
    // buffer.
    memcpy(m_data + offset, bytes, static_cast<size_t>(count));
}

int32_t IBuffer::WriteBytesSlow(const void* bytes, int32_t elementSize, int32_t count)
{
    // Multiplied in 64 bits so that a large element size and count cannot overflow before the
    // check. The result of this method is in bytes, not elements, and no alignment is applied.
    int64_t total = int64_t{elementSize} * count;
    if (total <= 0 || total > INT32_MAX || !bytes) return 0;
    const auto* src = static_cast<const uint8_t*>(bytes);

    if (IsWrap()) {
        if (m_size <= 0) return 0;
        // A seek may have left the position at or past the size, which WrapCopyIn cannot take.
        WrapPosition(m_position);
        int64_t wraps;
        const int64_t after = WrapCopyIn(m_data, m_size, m_position, src, total, &wraps);
        WrapPosition(after + wraps * m_size);
        RaiseUsed(m_size);
        return static_cast<int32_t>(total);
    }

    const int64_t pos = std::max<int32_t>(m_position, 0);
    if (m_kind == BUFFER_GROW) {
        // Resize refuses sizes whose block would not fit 32 bits.
        if (pos + total > m_size) {
            // A growing buffer writes everything or, when it cannot grow, nothing.
            if (pos + total > INT32_MAX || !GrowTo(static_cast<int32_t>(pos + total))) return 0;
        }
    } else {
        if (pos >= m_size) return 0;
        // A fixed buffer takes what fits: 5 bytes at position 8 of 10 store 2 and return 2.
        total = std::min<int64_t>(total, m_size - pos);
    }
    memcpy(m_data + pos, src, static_cast<size_t>(total));
    m_position = static_cast<int32_t>(pos + total);
    RaiseUsed(m_position);
    return static_cast<int32_t>(total);
}

int32_t IBuffer::ReadBytes(void* destination, int32_t elementSize, int32_t count)
{
    int64_t total = int64_t{elementSize} * count;
    if (total <= 0 || total > INT32_MAX || !destination) return 0;
    auto* dst = static_cast<uint8_t*>(destination);

    if (IsWrap()) {
        if (m_size <= 0) return 0;
        WrapPosition(m_position);
        int64_t wraps;
        const int64_t after = WrapCopyOut(m_data, m_size, m_position, dst, total, &wraps);
        WrapPosition(after + wraps * m_size);
        return static_cast<int32_t>(total);
    }

    const int64_t pos = std::max<int32_t>(m_position, 0);
    if (pos >= m_size) return 0;
    // Gives a short count near the end, and 0 once there. A wrap buffer above fills the whole
    // request instead.
    total = std::min<int64_t>(total, m_size - pos);
    memcpy(dst, m_data + pos, static_cast<size_t>(total));
    m_position = static_cast<int32_t>(pos + total);
    return static_cast<int32_t>(total);
}

int32_t IBuffer::WriteString(const char* text)
{
    RValue_SetString(&m_scratch, text ? text : "");
    const int32_t result = Write(BUFFER_STRING, &m_scratch);
    // Puts the scratch value back to a number so that the text is not kept until the next use.
    RValue_SetReal(&m_scratch, 0.0);
    return result;
}

// The copy comes from MEM_ALLOC and belongs to the caller. Null means that the read or the
// allocation failed.
char* IBuffer::ReadString()
{
    char* copy = nullptr;
    if (Read(BUFFER_STRING, &m_scratch) == BUFFER_OK && m_scratch.Kind() == VALUE_STRING) {
        const char* text = RValue_StringText(&m_scratch);
        const size_t length = text ? strlen(text) : 0;
        copy = static_cast<char*>(MEM_ALLOC(length + 1));
        if (copy && length > 0) memcpy(copy, text, length);
    }
    RValue_SetReal(&m_scratch, 0.0);
    return copy;
}

// ---------------------------------------------------------------------------
// Buffer_Fast: single bytes at the position, no alignment.

int32_t Buffer_Fast::Write(int type, RValue* value)
{
    // Other types get an error of their own, and neither failure moves the position. This write
    // does not grow the buffer or raise the used size.
    if (type != BUFFER_U8) return BUFFER_ERR_FASTTYPE;
    if (m_position < 0 || m_position >= m_size) return BUFFER_ERR_NOFIT;
    m_data[m_position] = static_cast<uint8_t>(KQGI32(value, 0));
    ++m_position;
    return BUFFER_OK;
}

int32_t Buffer_Fast::Read(int type, RValue* result)
{
    // Set first, so a failed read leaves 0 here, unlike the -3 of IBuffer::Read at the end.
    RValue_SetReal(result, 0.0);
    if (type != BUFFER_U8) return BUFFER_ERR_FASTTYPE;
    if (m_position < 0 || m_position >= m_size) return BUFFER_ERR_NOFIT;
    RValue_SetReal(result, m_data[m_position]);
    ++m_position;
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int type, RValue* result)
{
    RValue_SetReal(result, 0.0);
    if (type == BUFFER_U8 && offset >= 0 && offset < m_size) RValue_SetReal(result, m_data[offset]);
}

void Buffer_Fast::Poke(int32_t offset, int type, RValue* value)
{
    // Another type or an offset outside the buffer is ignored without an error.
    if (type == BUFFER_U8 && offset >= 0 && offset < m_size) m_data[offset] = static_cast<uint8_t>(KQGI32(value, 0));
}

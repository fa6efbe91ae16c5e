/*
 * Checks how in-memory buffers store, read, move and grow, by comparing return codes, positions,
 * sizes and raw bytes with values worked out by hand. Buffers are made through the memory manager
 * and held by a smart pointer that hands them back with Delete, while values travel in a wrapper
 * that frees its own content. The fixture collects script errors in a shared list, emptied before
 * each test. Many tests run one buffer through a chain of steps, so a later expectation depends on
 * the position, size and contents left by the earlier ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"

namespace {

// Buffers come from Mem_New, so the smart pointer must end them through their own Delete and not
// with a plain delete expression.
struct DeleteBuffer {
    void operator()(IBuffer* b) const { b->Delete(); }
};
using BufferPtr = std::unique_ptr<IBuffer, DeleteBuffer>;

BufferPtr Standard(int32_t size, int32_t kind, int32_t alignment = 1)
{
    return BufferPtr(Mem_New<Buffer_Standard>(size, kind, alignment));
}

// A value that frees its content when it goes.
struct Value {
    RValue v = RValue_Real(0.0);
    Value() = default;
    explicit Value(double d) : v(RValue_Real(d)) {}
    // The member initialiser has already made v a real 0, so RValue_SetString starts from a valid
    // value.
    explicit Value(const char* text) { RValue_SetString(&v, text); }
    static Value Int64(int64_t i)
    {
        Value x;
        RValue_SetInt64(&x.v, i);
        return x;
    }
    Value(const Value&) = delete;
    // The source is reset to a real 0, otherwise both destructors would free the same string.
    Value(Value&& o) noexcept : v(o.v) { o.v = RValue_Real(0.0); }
    ~Value() { RValue::Free(&v); }
    // Lets &value go straight to calls that take an RValue*. The address of the wrapper itself is
    // therefore not available through plain &.
    RValue* operator&() { return &v; }
    double Real() const { return v.val; }
    std::string Text() const
    {
        // The marker text makes a wrong kind show up in a failed comparison instead of passing as
        // an empty string.
        if (v.Kind() != VALUE_STRING) return "<not a string>";
        return v.pStr && v.pStr->text ? v.pStr->text : "";
    }
};

// The handler lambda captures nothing, so it can reach the messages only through a variable
// outside the fixture.
std::vector<std::string> g_errors;

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors.clear();
        m_previous = VM_SetScriptErrorHandler([](const char* m) { g_errors.emplace_back(m); });
    }
    void TearDown() override { VM_SetScriptErrorHandler(m_previous); }
    ScriptErrorHandler m_previous = nullptr;
};

// Copies m_size bytes, not just the used ones. The explicit length keeps zero bytes, at which a C
// string would stop.
std::string Bytes(const IBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.m_data), static_cast<size_t>(b.m_size));
}

}  // namespace

TEST(BufferSizes, TypeSizesAndAlignments)
{
    // Indexed by type number. A size of 0 stands for types without a fixed width, such as string
    // and text, and for numbers that name no usable type.
    const int32_t sizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0, 0};
    for (int type = 0; type <= 14; ++type) EXPECT_EQ(Buffer_TypeSize(type), sizes[type]) << type;
    EXPECT_EQ(Buffer_TypeSize(-1), 0);

    // Requests are rounded up to a power of two and held between 1 and 1024: 5 gives 8, 1000 gives
    // 1024, while -4 gives 1 and 2048 stays at 1024.
    const struct {
        int32_t requested, alignment;
    } aligns[] = {{1, 1}, {0, 1}, {-4, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {1000, 1024}, {1024, 1024}, {2048, 1024}};
    for (const auto& a : aligns) {
        EXPECT_EQ(Buffer_AlignmentFor(a.requested), a.alignment) << a.requested;
        BufferPtr b = Standard(16, BUFFER_FIXED, a.requested);
        EXPECT_EQ(b->m_alignment, a.alignment);
        // The block is larger than the buffer by one alignment, which leaves room to shift m_data
        // to an aligned address. The last two checks make sure the shifted data still lies inside
        // the block.
        EXPECT_EQ(b->m_allocSize, 16 + a.alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->m_data) % static_cast<uintptr_t>(a.alignment), 0u);
        EXPECT_GE(b->m_data, b->m_rawBlock);
        EXPECT_LE(b->m_data + b->m_size, b->m_rawBlock + b->m_allocSize);
    }
}

TEST_F(BufferTest, MadeCleared)
{
    BufferPtr b = Standard(8, BUFFER_FIXED, 4);
    EXPECT_EQ(Bytes(*b), std::string(8, '\0'));
    // A new buffer counts as fully used although nothing has been written yet.
    EXPECT_EQ(b->m_usedSize, 8);
    EXPECT_EQ(b->m_position, 0);
    EXPECT_EQ(b->m_alignOffset, 0);
    EXPECT_EQ(b->m_useCount, 0);
    EXPECT_EQ(b->m_scratch.Kind(), VALUE_REAL);
    EXPECT_EQ(b->m_ownsMemory, 1);
}

// Each data type written and read back, with the conversion the type makes.
TEST_F(BufferTest, TypedRoundTrip)
{
    // Integers keep their low bits: 300 - 256 = 44 and 70000 - 65536 = 4464, while 255 read as
    // signed is -1. Fractions are cut, so 2.9 gives 2. A bool is true only above one half, so 0.6
    // gives 1 and 0.5 gives 0.
    struct Case {
        int type;
        double written;
        double read;
        int32_t size;
    } cases[] = {
        {BUFFER_U8, 300, 44, 1},          {BUFFER_U8, -1, 255, 1},
        {BUFFER_S8, 255, -1, 1},          {BUFFER_S8, -128, -128, 1},
        {BUFFER_U16, 70000, 4464, 2},     {BUFFER_S16, 65535, -1, 2},
        {BUFFER_U32, -1, 4294967295.0, 4}, {BUFFER_U32, 3e9, 3e9, 4},
        {BUFFER_S32, -123456, -123456, 4}, {BUFFER_S32, 2.9, 2, 4},
        {BUFFER_F32, 0.1, static_cast<double>(0.1f), 4},
        {BUFFER_F64, 0.1, 0.1, 8},        {BUFFER_BOOL, 0.6, 1, 1},
        {BUFFER_BOOL, 0.5, 0, 1},
    };
    for (const Case& c : cases) {
        BufferPtr b = Standard(16, BUFFER_FIXED);
        Value in(c.written);
        EXPECT_EQ(b->Write(c.type, &in), 0) << c.type;
        EXPECT_EQ(b->m_position, c.size);
        b->Seek(0, 0);
        Value out;
        EXPECT_EQ(b->Read(c.type, &out), 0);
        EXPECT_EQ(out.v.Kind(), VALUE_REAL);
        EXPECT_EQ(out.Real(), c.read) << "type " << c.type << " of " << c.written;
        EXPECT_EQ(b->m_position, c.size);
    }
    EXPECT_TRUE(g_errors.empty());

    // Little-endian, no padding.
    BufferPtr b = Standard(8, BUFFER_FIXED);
    Value v(0x01020304);
    b->Write(BUFFER_S32, &v);
    EXPECT_EQ(Bytes(*b).substr(0, 4), std::string("\x04\x03\x02\x01", 4));

    // Type 12 is a 64-bit integer value.
    b->Seek(0, 0);
    // Negative and wider than 32 bits, so a lost upper half or sign would show. The result must
    // stay an integer value and not turn into a real.
    Value big = Value::Int64(-0x123456789ALL);
    EXPECT_EQ(b->Write(BUFFER_U64, &big), 0);
    b->Seek(0, 0);
    Value out;
    EXPECT_EQ(b->Read(BUFFER_U64, &out), 0);
    EXPECT_EQ(out.v.Kind(), VALUE_INT64);
    EXPECT_EQ(out.v.v64, -0x123456789ALL);
}

TEST_F(BufferTest, StringsAndTexts)
{
    BufferPtr b = Standard(16, BUFFER_FIXED);
    Value abc("abc");
    EXPECT_EQ(b->Write(BUFFER_STRING, &abc), 0);
    EXPECT_EQ(b->m_position, 4);
    EXPECT_EQ(b->Write(BUFFER_TEXT, &abc), 0);  // no zero byte
    EXPECT_EQ(b->m_position, 7);
    // The last zero was never written; it is left from the cleared buffer. The text read further
    // down finds it at byte 7 and steps over it, which is why that read ends at 8 and not at 7.
    EXPECT_EQ(Bytes(*b).substr(0, 8), std::string("abc\0abc\0", 8));

    b->Seek(0, 0);
    Value out;
    EXPECT_EQ(b->Read(BUFFER_STRING, &out), 0);
    EXPECT_EQ(out.Text(), "abc");
    EXPECT_EQ(b->m_position, 4);
    EXPECT_EQ(b->Read(BUFFER_TEXT, &out), 0);  // read up to a zero byte too
    EXPECT_EQ(out.Text(), "abc");
    EXPECT_EQ(b->m_position, 8);

    // A value without text: -1, nothing written; the reader reports the kind.
    Value number(5);
    EXPECT_EQ(b->Write(BUFFER_STRING, &number), -1);
    EXPECT_EQ(b->m_position, 8);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("incorrect type (number) expecting a String (KQGS)"), std::string::npos);

    // The text search stops at the used size.
    BufferPtr c = Standard(8, BUFFER_FIXED);
    c->WriteBytes("abcdefgh", 1, 8);
    // Lowering the used size by hand cuts the text after "c". The read still steps over one byte
    // for the terminator, 3 + 1 = 4, although that byte holds "e" or "d" data and no zero.
    c->m_usedSize = 3;
    c->Seek(0, 0);
    EXPECT_EQ(c->Read(BUFFER_STRING, &out), 0);
    EXPECT_EQ(out.Text(), "abc");
    EXPECT_EQ(c->m_position, 4);
    EXPECT_EQ(c->Read(BUFFER_STRING, &out), 0);  // at or past the used size: empty
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(c->m_position, 5);
}

TEST_F(BufferTest, WriteStringReadString)
{
    BufferPtr b = Standard(4, BUFFER_GROW);
    EXPECT_EQ(b->WriteString("hello"), 0);
    EXPECT_EQ(b->WriteString(nullptr), 0);  // an empty text
    // Six bytes for "hello" with its zero, plus one for the empty text.
    EXPECT_EQ(b->m_position, 7);
    // The scratch value is back to a real after the call, so the buffer holds on to no string.
    EXPECT_EQ(b->m_scratch.Kind(), VALUE_REAL);
    b->Seek(0, 0);
    char* s = b->ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "hello");
    // The returned text belongs to the caller and must go back to the memory manager.
    MEM_FREE(s);
    s = b->ReadString();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    MEM_FREE(s);
    b->Seek(2, 0);
    EXPECT_EQ(b->ReadString(), nullptr);  // at the end
    EXPECT_EQ(b->m_scratch.Kind(), VALUE_REAL);
}

TEST_F(BufferTest, BadTypes)
{
    BufferPtr b = Standard(8, BUFFER_FIXED);
    Value v(1);
    // Writes turn these types down before the position moves; the half float is refused here as
    // well, although it has a size.
    for (int type : {0, int{BUFFER_F16}, 14, -1}) {
        EXPECT_EQ(b->Write(type, &v), -1) << type;
        EXPECT_EQ(b->m_position, 0);
    }
    // Starts at 7 so that the 0 below proves a failed read overwrites the result.
    Value out(7);
    EXPECT_EQ(b->Read(99, &out), -1);
    EXPECT_EQ(out.Real(), 0);
    EXPECT_EQ(b->m_position, 0);
    EXPECT_EQ(b->Read(BUFFER_F16, &out), -1);  // its two bytes are consumed
    EXPECT_EQ(out.Real(), 0);
    EXPECT_EQ(b->m_position, 2);
}

TEST_F(BufferTest, ReadReleasesOldResult)
{
    BufferPtr b = Standard(8, BUFFER_FIXED);
    // Holds a string on purpose: Read has to free the old content before it stores a number, or
    // the text would leak.
    Value out("an old string the read must release");
    EXPECT_EQ(b->Read(BUFFER_U8, &out), 0);
    EXPECT_EQ(out.v.Kind(), VALUE_REAL);
}

TEST_F(BufferTest, FixedAlignedWriteAtEnd)
{
    BufferPtr b = Standard(4, BUFFER_FIXED, 4);
    Value v(1);
    EXPECT_EQ(b->Write(BUFFER_U8, &v), 0);
    // The position goes from 1 up to 4 for the alignment before the room is checked, and it stays
    // there when the write fails.
    EXPECT_EQ(b->Write(BUFFER_S32, &v), -2);
    EXPECT_EQ(b->m_position, 4);
}

TEST_F(BufferTest, FixedValueTooLargeKeepsBuffer)
{
    BufferPtr b = Standard(6, BUFFER_FIXED, 4);
    Value v(-1);
    EXPECT_EQ(b->Write(BUFFER_U8, &v), 0);
    EXPECT_EQ(b->Write(BUFFER_S32, &v), -2);  // aligned to 4, 4 + 4 > 6
    EXPECT_EQ(b->m_position, 4);
    // Only the first byte has changed: a refused write stores no part of its value, not even the
    // two bytes that would fit.
    EXPECT_EQ(Bytes(*b), std::string("\xff\0\0\0\0\0", 6));
    Value text("toolong");
    EXPECT_EQ(b->Write(BUFFER_STRING, &text), -2);
    EXPECT_EQ(b->m_size, 6);
}

TEST_F(BufferTest, ReadPastEnd)
{
    BufferPtr b = Standard(10, BUFFER_FIXED);
    b->Seek(0, 8);
    Value out;
    // Four bytes from 8 would end at 12, past 10. The call returns -1, puts -3 in the result and
    // leaves the position alone. Callers thus get two different codes for one failure.
    EXPECT_EQ(b->Read(BUFFER_S32, &out), -1);
    EXPECT_EQ(out.Real(), -3);
    EXPECT_EQ(b->m_position, 8);
    b->Seek(0, 10);
    EXPECT_EQ(b->Read(BUFFER_U8, &out), -1);
    EXPECT_EQ(out.Real(), -3);
    EXPECT_EQ(b->Read(BUFFER_STRING, &out), -1);
    EXPECT_EQ(out.Real(), -3);
}

TEST_F(BufferTest, GrowDoubles)
{
    BufferPtr b = Standard(2, BUFFER_GROW);
    Value v(0x11223344);
    EXPECT_EQ(b->Write(BUFFER_S32, &v), 0);
    // Doubling 2 once is enough for four bytes; the second value doubles 4 to 8.
    EXPECT_EQ(b->m_size, 4);
    EXPECT_EQ(b->Write(BUFFER_S32, &v), 0);
    EXPECT_EQ(b->m_size, 8);
    EXPECT_EQ(b->m_usedSize, 8);
    EXPECT_EQ(Bytes(*b), std::string("\x44\x33\x22\x11\x44\x33\x22\x11", 8));

    // A position far past the end doubles until the value fits.
    b->Seek(0, 100);
    Value one(1);
    EXPECT_EQ(b->Write(BUFFER_U8, &one), 0);
    // The write needs 101 bytes, so 8 doubles through 16, 32 and 64 to 128. The used size ends at
    // the written byte, not at the new capacity, and the skipped bytes read as zero.
    EXPECT_EQ(b->m_size, 128);
    EXPECT_EQ(b->m_data[100], 1);
    EXPECT_EQ(b->m_data[50], 0);
    EXPECT_EQ(b->m_usedSize, 101);
}

TEST_F(BufferTest, GrowFromEmpty)
{
    BufferPtr b(Mem_New<Buffer_Standard>());  // no memory, a grow buffer
    EXPECT_EQ(b->m_kind, BUFFER_GROW);
    EXPECT_EQ(b->m_size, 0);
    EXPECT_EQ(b->m_data, nullptr);
    Value v(7);
    EXPECT_EQ(b->Write(BUFFER_S32, &v), 0);
    EXPECT_EQ(b->m_size, 4);  // first size: the bytes needed
    EXPECT_EQ(b->Write(BUFFER_U8, &v), 0);
    // One more byte needs 5, and from here on the size doubles as usual. Doubling could not have
    // started from 0, hence the special first size.
    EXPECT_EQ(b->m_size, 8);

    BufferPtr e(Mem_New<Buffer_Standard>());
    Value empty("");
    EXPECT_EQ(e->Write(BUFFER_TEXT, &empty), 0);  // nothing to store
    EXPECT_EQ(e->m_size, 0);
    EXPECT_EQ(e->Write(BUFFER_STRING, &empty), 0);  // the zero byte
    EXPECT_EQ(e->m_size, 1);
    EXPECT_EQ(e->m_position, 1);
}

TEST_F(BufferTest, PositionsNearTheLimit)
{
    Value v(1);
    Value out;
    for (int kind : {BUFFER_FIXED, BUFFER_GROW, BUFFER_VBUFFER}) {
        BufferPtr b = Standard(8, kind, 8);
        // Aligning 2147483645 up to a multiple of 8 gives 2147483648, one more than an int32_t can
        // hold.
        b->Seek(0, INT32_MAX - 2);
        EXPECT_EQ(b->Write(BUFFER_S32, &v), -2) << kind;  // alignment passes 32 bits
        EXPECT_EQ(b->m_size, 8);
        // 2147483640 is already a multiple of 8, so alignment passes and it is the end of the
        // value, 2147483648, that goes too far.
        b->Seek(0, INT32_MAX - 7);
        EXPECT_EQ(b->Write(BUFFER_F64, &v), -2) << kind;  // a grow buffer refuses to pass the limit
        EXPECT_EQ(b->m_size, 8);
        EXPECT_EQ(b->Read(BUFFER_F64, &out), -1);
        EXPECT_EQ(out.Real(), -3);
        b->Seek(0, INT32_MAX);
        EXPECT_EQ(b->WriteBytes("abcd", 1, 4), 0);
        // Passes the RValue itself as the destination, which is harmless only because no bytes are
        // read at this position.
        EXPECT_EQ(b->ReadBytes(&out, 1, 4), 0);
        EXPECT_EQ(b->Seek(1, INT32_MAX), INT32_MAX);  // relative seeks stop at the limit
        EXPECT_EQ(b->m_size, 8);
    }
    BufferPtr b = Standard(8, BUFFER_FIXED);
    EXPECT_EQ(b->WriteBytes("abcd", INT32_MAX, 4), 0);  // element size x count past 32 bits
    EXPECT_EQ(b->WriteBytes("abcd", -1, 4), 0);
    // A refused resize returns false and leaves the buffer at its old size.
    EXPECT_FALSE(b->Resize(INT32_MAX));
    EXPECT_FALSE(b->Resize(-1));
    EXPECT_EQ(b->m_size, 8);
}

TEST_F(BufferTest, WrapKeepsStreamAlignment)
{
    BufferPtr b = Standard(10, BUFFER_WRAP, 4);
    Value v1(0x11111111), v2(0x22222222), v3(0x44443333), v4(0x55555555);
    EXPECT_EQ(b->Write(BUFFER_S32, &v1), 0);
    EXPECT_EQ(b->Write(BUFFER_S32, &v2), 0);
    EXPECT_EQ(b->Write(BUFFER_S32, &v3), 0);  // bytes 8, 9 then 0, 1
    EXPECT_EQ(b->m_position, 2);
    // The offset is the stream position of data[0] modulo the alignment. After one lap of 10 bytes
    // that is 10 mod 4 = 2.
    EXPECT_EQ(b->m_alignOffset, 2);
    EXPECT_EQ(Bytes(*b), std::string("\x44\x44\x11\x11\x22\x22\x22\x22\x33\x33", 10));
    // Position 2 plus offset 2 is 4, already aligned, so the value goes straight to bytes 2 to 5.
    // Aligning the bare position would have skipped to byte 4 and broken the stream's spacing.
    EXPECT_EQ(b->Write(BUFFER_S32, &v4), 0);  // stream offset 12
    EXPECT_EQ(b->m_position, 6);
    EXPECT_EQ(Bytes(*b), std::string("\x44\x44\x55\x55\x55\x55\x22\x22\x33\x33", 10));

    // A value read across the end continues at the start.
    b->Seek(0, 8);
    Value out;
    EXPECT_EQ(b->Read(BUFFER_S32, &out), 0);
    EXPECT_EQ(out.Real(), static_cast<double>(0x44443333));
    EXPECT_EQ(b->m_position, 2);
    EXPECT_EQ(b->m_alignOffset, 2);
}

TEST_F(BufferTest, WrapOfSizeZero)
{
    BufferPtr b = Standard(8, BUFFER_WRAP, 4);
    // With no bytes there is nothing to take a position modulo of, so each call below must handle
    // size 0 before it wraps.
    ASSERT_TRUE(b->Resize(0));
    Value v(1), out;
    EXPECT_EQ(b->Write(BUFFER_U8, &v), -2);
    EXPECT_EQ(b->Read(BUFFER_U8, &out), -1);
    EXPECT_EQ(out.Real(), -3);
    EXPECT_EQ(b->WriteBytes("ab", 1, 2), 0);
    char dst[2];
    EXPECT_EQ(b->ReadBytes(dst, 1, 2), 0);
    b->Poke(0, BUFFER_U8, &v);
    b->Peek(0, BUFFER_U8, &out);
    EXPECT_EQ(out.Real(), 0);
    // A relative seek still moves the position, unwrapped, while a seek from the end stops at 0.
    EXPECT_EQ(b->Seek(1, 5), 5);
    EXPECT_EQ(b->Seek(2, 3), 0);
}

TEST_F(BufferTest, Seeks)
{
    BufferPtr b = Standard(10, BUFFER_FIXED);
    // The steps run in order on one buffer, so each relative seek starts where the last one ended.
    // Base 2 counts back from the end: 10 - 3 = 7. Results below 0 become 0, but start and
    // relative seeks may pass the end. An unknown base changes nothing and returns the current
    // position, 104.
    struct Step {
        int base;
        int32_t offset;
        int32_t position;
    } steps[] = {
        {2, 3, 7},   {2, 20, 0},  {2, -5, 10}, {0, -5, 0},  {0, 25, 25}, {1, -30, 0},
        {1, 4, 4},   {1, 100, 104}, {7, 1, 104}, {-1, 1, 104},
    };
    for (const Step& s : steps) EXPECT_EQ(b->Seek(s.base, s.offset), s.position) << s.base << "," << s.offset;

    // Start and end seeks clear the alignment offset.
    BufferPtr w = Standard(10, BUFFER_WRAP, 4);
    // Set by hand, because seeks from the start and the end must forget any earlier laps.
    w->m_alignOffset = 2;
    w->Seek(0, 3);
    EXPECT_EQ(w->m_alignOffset, 0);
    w->m_alignOffset = 2;
    w->Seek(2, 0);
    EXPECT_EQ(w->m_alignOffset, 0);
    EXPECT_EQ(w->m_position, 10);
}

TEST_F(BufferTest, WrapRelativeSeeks)
{
    BufferPtr b = Standard(10, BUFFER_WRAP, 4);
    // Position -3 becomes 7 after one lap backwards, and -10 modulo 4 is 2. Going forward again
    // adds 10 to that 2, and 12 is a multiple of 4, so the offset returns to 0.
    EXPECT_EQ(b->Seek(1, -3), 7);  // passes the start: stream offset -10 for data[0]
    EXPECT_EQ(b->m_alignOffset, 2);
    EXPECT_EQ(b->Seek(1, 3), 0);  // back across the end
    EXPECT_EQ(b->m_alignOffset, 0);
    // 0 + 25 is two laps of 10 plus 5. The two laps add 20, a multiple of 4, so the offset does
    // not change.
    EXPECT_EQ(b->Seek(1, 25), 5);  // two wraps
    EXPECT_EQ(b->m_alignOffset, 0);
    EXPECT_EQ(b->Seek(1, 15), 0);
    EXPECT_EQ(b->m_alignOffset, 0);
    EXPECT_EQ(b->Seek(1, -1), 9);
    EXPECT_EQ(b->m_alignOffset, 2);

    // A start seek past the end is wrapped by the next typed write.
    b->Seek(0, 23);
    Value v(9);
    EXPECT_EQ(b->Write(BUFFER_U8, &v), 0);  // aligned to 24, written at 4
    EXPECT_EQ(b->m_data[4], 9);
    EXPECT_EQ(b->m_position, 5);
    EXPECT_EQ(b->m_alignOffset, 0);
}

TEST_F(BufferTest, WriteBytesByKind)
{
    // Four bytes are offered at position 2 of 4. Fixed kinds cut the write to what fits, a grow
    // buffer extends to 6, and a wrap buffer puts "YZ" at the start. The result counts bytes, not
    // elements: two elements of two bytes return 4.
    struct Case {
        int kind;
        int32_t written;
        const char* bytes;
        int32_t size;
        int32_t position;
    } cases[] = {
        {BUFFER_FIXED, 2, "..WX", 4, 4},
        {BUFFER_VBUFFER, 2, "..WX", 4, 4},
        {BUFFER_GROW, 4, "..WXYZ", 6, 6},
        {BUFFER_WRAP, 4, "YZWX", 4, 2},
    };
    for (const Case& c : cases) {
        BufferPtr b = Standard(4, c.kind, 4);  // no alignment for raw bytes
        memcpy(b->m_data, "....", 4);
        b->Seek(0, 2);
        EXPECT_EQ(b->WriteBytes("WXYZ", 2, 2), c.written) << c.kind;
        EXPECT_EQ(Bytes(*b), c.bytes) << c.kind;
        EXPECT_EQ(b->m_size, c.size);
        EXPECT_EQ(b->m_position, c.position);
        EXPECT_EQ(b->WriteBytes("Q", 1, 0), 0);
    }

    // At or past the end of a fixed buffer nothing is written; a negative
    // position counts as 0.
    BufferPtr f = Standard(4, BUFFER_FIXED);
    f->Seek(0, 4);
    EXPECT_EQ(f->WriteBytes("ab", 1, 2), 0);
    f->m_position = -3;
    EXPECT_EQ(f->WriteBytes("ab", 1, 2), 2);
    EXPECT_EQ(Bytes(*f), std::string("ab\0\0", 4));

    // A grow buffer grows to exactly the bytes needed; from a far position too.
    BufferPtr g = Standard(4, BUFFER_GROW);
    g->Seek(0, 10);
    EXPECT_EQ(g->WriteBytes("abc", 1, 3), 3);
    // 10 + 3 = 13 exactly, whereas a typed write would have doubled the size.
    EXPECT_EQ(g->m_size, 13);
    EXPECT_EQ(g->m_usedSize, 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g->m_data) + 10, 3), "abc");

    // A wrap buffer takes the position modulo its size and writes all bytes.
    BufferPtr w = Standard(4, BUFFER_WRAP);
    w->Seek(0, 9);
    EXPECT_EQ(w->WriteBytes("abcdef", 1, 6), 6);
    // 9 modulo 4 is 1, so "abc" fills bytes 1 to 3 and "def" goes on from 0, overwriting "a" and
    // "b". The position ends at 7 modulo 4 = 3.
    EXPECT_EQ(Bytes(*w), "defc");
    EXPECT_EQ(w->m_position, 3);
}

TEST_F(BufferTest, ReadBytesByKind)
{
    struct Case {
        int kind;
        int32_t read;
        const char* bytes;
        int32_t position;
    } cases[] = {
        {BUFFER_FIXED, 2, "CD", 4},
        {BUFFER_VBUFFER, 2, "CD", 4},
        {BUFFER_GROW, 2, "CD", 4},  // reads never grow
        {BUFFER_WRAP, 4, "CDAB", 2},
    };
    for (const Case& c : cases) {
        BufferPtr b = Standard(4, c.kind);
        memcpy(b->m_data, "ABCD", 4);
        b->Seek(0, 2);
        // The fifth byte stays zero and ends the text for the string comparison.
        char out[5] = {};
        EXPECT_EQ(b->ReadBytes(out, 1, 4), c.read) << c.kind;
        EXPECT_STREQ(out, c.bytes);
        EXPECT_EQ(b->m_position, c.position);
        EXPECT_EQ(b->m_size, 4);
    }
    BufferPtr f = Standard(4, BUFFER_FIXED);
    f->Seek(0, 4);
    char out[4];
    EXPECT_EQ(f->ReadBytes(out, 1, 4), 0);
    EXPECT_EQ(f->m_position, 4);
}

TEST_F(BufferTest, PeekAndPoke)
{
    BufferPtr b = Standard(8, BUFFER_FIXED, 4);
    b->Seek(0, 1);
    Value v(0x01020304), out;
    b->Poke(1, BUFFER_S32, &v);  // no alignment
    EXPECT_EQ(Bytes(*b), std::string("\0\x04\x03\x02\x01\0\0\0", 8));
    b->Peek(1, BUFFER_S32, &out);
    EXPECT_EQ(out.Real(), 0x01020304);
    // Peek and Poke work on the offset they are given and leave the position where the seek put
    // it.
    EXPECT_EQ(b->m_position, 1);

    // Covers a negative offset, a value that would end at 9 in 8 bytes, an offset right at the
    // end, and types that cannot be peeked. All must give a real 0.
    const struct {
        int32_t offset;
        int type;
    } zeros[] = {{-1, BUFFER_U8}, {5, BUFFER_S32}, {8, BUFFER_U8}, {1, BUFFER_F16},
                 {1, BUFFER_STRING}, {1, BUFFER_TEXT}, {1, 0}, {1, 14}};
    for (const auto& z : zeros) {
        // Starts at 5, so a 0 shows that Peek stored a result even when it refused.
        Value r(5);
        b->Peek(z.offset, z.type, &r);
        EXPECT_EQ(r.v.Kind(), VALUE_REAL);
        EXPECT_EQ(r.Real(), 0) << z.offset << " type " << z.type;
    }

    // Pokes that do not fit, negative offsets and type 7 change nothing.
    const std::string before = Bytes(*b);
    b->Poke(6, BUFFER_S32, &v);
    b->Poke(-1, BUFFER_U8, &v);
    b->Poke(0, BUFFER_F16, &v);
    Value longText("too long!");
    b->Poke(0, BUFFER_STRING, &longText);
    Value number(3);
    b->Poke(0, BUFFER_TEXT, &number);  // no text
    EXPECT_EQ(Bytes(*b), before);

    Value text("hi");
    // Two letters and the zero byte fill bytes 5 to 7, an exact fit, where the longer text above
    // was refused whole.
    b->Poke(5, BUFFER_STRING, &text);
    EXPECT_EQ(Bytes(*b).substr(5), std::string("hi\0", 3));

    // Type 5 keeps the whole unsigned range.
    Value big(3e9);
    b->Poke(0, BUFFER_U32, &big);
    b->Peek(0, BUFFER_U32, &out);
    EXPECT_EQ(out.Real(), 3e9);

    // Type 12 is read and written as the 64-bit value.
    Value wide = Value::Int64(0x0102030405060708LL);
    b->Poke(0, BUFFER_U64, &wide);
    b->Peek(0, BUFFER_U64, &out);
    EXPECT_EQ(out.v.Kind(), VALUE_INT64);
    EXPECT_EQ(out.v.v64, 0x0102030405060708LL);
    EXPECT_EQ(b->m_position, 1);
}

TEST_F(BufferTest, PeekAndPokeWrap)
{
    BufferPtr b = Standard(8, BUFFER_WRAP, 4);
    Value v(0x0A0B0C0D), out;
    b->Poke(7, BUFFER_S32, &v);  // bytes 7, 0, 1, 2
    EXPECT_EQ(Bytes(*b), std::string("\x0c\x0b\x0a\0\0\0\0\x0d", 8));
    b->Peek(7, BUFFER_S32, &out);
    EXPECT_EQ(out.Real(), 0x0A0B0C0D);
    b->Peek(15, BUFFER_S32, &out);  // offset modulo the size
    EXPECT_EQ(out.Real(), 0x0A0B0C0D);
    Value w(0xABCD);
    // Offset 12 modulo 8 is 4, so the peek at 4 must find the same two bytes.
    b->Poke(12, BUFFER_U16, &w);
    b->Peek(4, BUFFER_U16, &out);
    EXPECT_EQ(out.Real(), 0xABCD);
    EXPECT_EQ(b->m_position, 0);
    EXPECT_EQ(b->m_alignOffset, 0);
}

TEST_F(BufferTest, Resize)
{
    BufferPtr b = Standard(4, BUFFER_FIXED, 8);
    memcpy(b->m_data, "ABCD", 4);
    b->Seek(0, 3);
    ASSERT_TRUE(b->Resize(8));
    EXPECT_EQ(Bytes(*b), std::string("ABCD\0\0\0\0", 8));
    // New size 8 plus alignment 8.
    EXPECT_EQ(b->m_allocSize, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->m_data) % 8, 0u);
    EXPECT_EQ(b->m_position, 3);
    // Growing adds zeroed room but does not count it as used.
    EXPECT_EQ(b->m_usedSize, 4);

    // Down to the position or below: position and alignment offset go to 0.
    b->m_alignOffset = 4;
    ASSERT_TRUE(b->Resize(2));
    // Position 3 no longer lies inside two bytes. It goes to the start, not to the new end, and
    // the used size is cut to 2 as well.
    EXPECT_EQ(b->m_position, 0);
    EXPECT_EQ(b->m_alignOffset, 0);
    EXPECT_EQ(b->m_usedSize, 2);
    EXPECT_EQ(Bytes(*b), "AB");

    // Up again: the used size stays; a poke raises it.
    ASSERT_TRUE(b->Resize(8));
    EXPECT_EQ(b->m_usedSize, 2);
    Value v(1);
    b->Poke(5, BUFFER_U8, &v);
    // A poke at 5 makes bytes 0 to 5 used, six in all; the byte written at 6 then makes it seven.
    EXPECT_EQ(b->m_usedSize, 6);
    b->Seek(0, 6);
    EXPECT_EQ(b->WriteBytes("x", 1, 1), 1);
    EXPECT_EQ(b->m_usedSize, 7);
}

// A grow buffer written a byte at a time keeps exactly the size the writes
// reach, reads back what was written, and moves its bytes only a few times
// (its block keeps room to spare); the grown part always reads as zeros.
TEST_F(BufferTest, GrowBufferWrittenByteByByte)
{
    BufferPtr b = Standard(1, BUFFER_GROW);
    int moves = 0;
    const uint8_t* data = b->m_data;
    for (int32_t i = 0; i < 100000; ++i) {
        // Seven is odd, so the pattern repeats only after 256 bytes and a misplaced block would
        // show.
        const auto byte = static_cast<uint8_t>(i * 7);
        ASSERT_EQ(b->WriteBytes(&byte, 1, 1), 1);
        ASSERT_EQ(b->m_size, std::max(i + 1, 1));
        // A changed data pointer means that the bytes were copied to another block.
        if (b->m_data != data) {
            ++moves;
            data = b->m_data;
        }
    }
    // Doubling from 1 to 100000 takes 17 steps and growing by half about 29, so the limit allows
    // any such scheme but not one move per write.
    EXPECT_LT(moves, 40);
    EXPECT_EQ(b->m_usedSize, 100000);
    EXPECT_EQ(b->m_position, 100000);
    for (int32_t i = 0; i < 100000; ++i) ASSERT_EQ(b->m_data[i], static_cast<uint8_t>(i * 7)) << i;

    // Down and up again, into a new block and then within its spare room:
    // the bytes between the kept ones and the written ones are zero.
    ASSERT_TRUE(b->Resize(10));
    const uint8_t one = 1;
    b->Seek(0, 20);
    // Makes the size 21 and leaves bytes 10 to 19 unwritten. They held the old pattern before the
    // shrink, so they must be cleared when the buffer grows over them again.
    EXPECT_EQ(b->WriteBytes(&one, 1, 1), 1);
    EXPECT_EQ(b->WriteBytes(&one, 1, 1), 1);
    b->Seek(0, 30);
    EXPECT_EQ(b->WriteBytes(&one, 1, 1), 1);
    EXPECT_EQ(b->m_size, 31);
    for (int32_t i = 0; i < 31; ++i) {
        const uint8_t expected = i < 10 ? static_cast<uint8_t>(i * 7) : (i == 20 || i == 21 || i == 30) ? 1 : 0;
        EXPECT_EQ(b->m_data[i], expected) << i;
    }
}

TEST_F(BufferTest, ExternalMemory)
{
    alignas(16) uint8_t memory[17] = "0123456789abcdef";
    {
        // Not realigned, not owned: survives the buffer; a resize moves the
        // buffer to a block of its own.
        BufferPtr b(Mem_New<Buffer_Standard>(memory + 1, 8, BUFFER_FIXED, 4, false));
        EXPECT_EQ(b->m_data, memory + 1);
        // Size 8 plus alignment 4, the same sum as for a block the buffer allocates itself.
        EXPECT_EQ(b->m_allocSize, 12);
        EXPECT_EQ(b->m_ownsMemory, 0);
        EXPECT_EQ(b->m_usedSize, 8);
        Value out;
        EXPECT_EQ(b->Read(BUFFER_U8, &out), 0);
        EXPECT_EQ(out.Real(), '1');
        ASSERT_TRUE(b->Resize(4));
        // The four kept bytes now live in a block the buffer must free, so the ownership flag has
        // to change with the pointer.
        EXPECT_EQ(b->m_ownsMemory, 1);
        EXPECT_EQ(Bytes(*b), "1234");
    }
    EXPECT_EQ(memory[0], '0');

    // Owned memory-manager blocks are freed with the buffer.
    void* block = MEM_ALLOC(32);
    // The last argument hands the block over, so the test must not free it.
    BufferPtr owned(Mem_New<Buffer_Standard>(block, 32, BUFFER_GROW, 1, true));
    EXPECT_EQ(owned->m_size, 32);
}

TEST_F(BufferTest, FastBuffer)
{
    BufferPtr b(Mem_New<Buffer_Fast>(2, 8));
    EXPECT_EQ(b->m_kind, BUFFER_FAST);
    // Only the low byte fits: 0x1FF is stored as 0xFF, read back as 255.
    Value v(0x1FF), out;
    // This kind takes the unsigned byte type only; others return -4 and do not move the position.
    EXPECT_EQ(b->Write(BUFFER_S8, &v), -4);
    EXPECT_EQ(b->Read(BUFFER_S32, &out), -4);
    EXPECT_EQ(b->Write(BUFFER_U8, &v), 0);
    EXPECT_EQ(b->Write(BUFFER_U8, &v), 0);  // no alignment
    EXPECT_EQ(b->m_position, 2);
    EXPECT_EQ(b->Write(BUFFER_U8, &v), -2);
    // Reading at the end gives -2 and a result of 0, unlike the standard buffer's -1 and -3.
    EXPECT_EQ(b->Read(BUFFER_U8, &out), -2);
    EXPECT_EQ(out.Real(), 0);
    b->Seek(0, 1);
    EXPECT_EQ(b->Read(BUFFER_U8, &out), 0);
    EXPECT_EQ(out.Real(), 255);

    Value seven(7);
    b->Poke(0, BUFFER_U8, &seven);
    // Offset 2 lies past the end and the signed type on the next line is not accepted, so neither
    // poke may change a byte. The final comparison confirms it.
    b->Poke(2, BUFFER_U8, &seven);
    b->Poke(0, BUFFER_S8, &v);
    b->Peek(0, BUFFER_U8, &out);
    EXPECT_EQ(out.Real(), 7);
    b->Peek(0, BUFFER_S8, &out);
    EXPECT_EQ(out.Real(), 0);
    b->Peek(-1, BUFFER_U8, &out);
    EXPECT_EQ(out.Real(), 0);
    EXPECT_EQ(Bytes(*b), "\x07\xff");
}

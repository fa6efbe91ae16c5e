/*
 * Checks the buffer operations that work on a region given by offset and count: filling, copying,
 * base64, digests, files and surfaces. Small helpers build a buffer from a byte string and turn
 * its contents back into text, so most tests are tables of inputs with the bytes expected
 * afterwards. The rows pin down how an offset or count outside the buffer is treated, which
 * depends on the operation and on the buffer kind: it is clamped, wrapped, cut, grown into or
 * refused. Script errors are gathered in a shared list, which its fixture empties before each
 * test. The surface tests install a fake service for their own duration.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "runner/Buffer/buffer_test_files.h"

namespace {

// Buffers come from Mem_New, so the smart pointer releases them through their own Delete() and not
// through a plain delete expression.
struct DeleteBuffer {
    void operator()(IBuffer* b) const { b->Delete(); }
};
using BufferPtr = std::unique_ptr<IBuffer, DeleteBuffer>;

// The kind picks the class as well as the behaviour: Buffer_Fast takes no kind argument, so
// BUFFER_FAST needs a branch of its own.
BufferPtr Make(int32_t size, int32_t kind, int32_t alignment = 1)
{
    if (kind == BUFFER_FAST) return BufferPtr(Mem_New<Buffer_Fast>(size, alignment));
    return BufferPtr(Mem_New<Buffer_Standard>(size, kind, alignment));
}

// A buffer holding exactly these bytes.
BufferPtr With(const std::string& bytes, int32_t kind, int32_t alignment = 1)
{
    BufferPtr b = Make(static_cast<int32_t>(bytes.size()), kind, alignment);
    // With no bytes the copy is skipped, so memcpy is not handed the data pointer of a buffer of
    // size 0, whatever that pointer holds.
    if (!bytes.empty()) memcpy(b->m_data, bytes.data(), bytes.size());
    return b;
}

// A default-built buffer of size 0. The load and decode tests use it as a target that takes on the
// size of what is put into it.
BufferPtr Empty() { return BufferPtr(Mem_New<Buffer_Standard>()); }

// Reads all m_size bytes and not just the used part, so bytes that an operation should have left
// alone are compared too. Size 0 gives an empty string without touching m_data.
std::string Bytes(const IBuffer& b)
{
    return b.m_size > 0 ? std::string(reinterpret_cast<const char*>(b.m_data), static_cast<size_t>(b.m_size)) : "";
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable must be unsigned: as a signed char, 0xAA would be negative and c >> 4
    // would index before the digits. Unsigned, it gives 10 and 10, hence "AA".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
std::string Hex(const IBuffer& b) { return Hex(Bytes(b)); }

// Gives n consecutive byte values, so a wrong offset shows up as a wrong value: Seq(5, 20) is the
// bytes 0x14 to 0x18.
std::string Seq(int n, int first = 0)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(first + i);
    return s;
}

// Owns one RValue and frees it on destruction, so a string result is released even when a check
// ends the test early. Methods that write a result get the inner value through p().
struct Value {
    RValue v = RValue_Real(0.0);
    Value() = default;
    explicit Value(double d) : v(RValue_Real(d)) {}
    explicit Value(const char* text) { RValue_SetString(&v, text); }
    static Value Int64(int64_t i)
    {
        Value x;
        RValue_SetInt64(&x.v, i);
        return x;
    }
    // A copy would share the string pointer and both destructors would free it.
    Value(const Value&) = delete;
    // Takes the payload over and leaves a plain real 0.0 behind, so that the moved-from object's
    // destructor has no string to release.
    Value(Value&& o) noexcept : v(o.v) { o.v = RValue_Real(0.0); }
    ~Value() { RValue::Free(&v); }
    RValue* p() { return &v; }
    std::string Text() const
    {
        // The marker keeps a result that was never set apart from one set to an empty string,
        // which several tests expect.
        if (v.Kind() != VALUE_STRING) return "<not a string>";
        return v.pStr && v.pStr->text ? v.pStr->text : "";
    }
};

// The handler is a lambda without captures, so the messages must go to a list it can reach without
// a fixture pointer.
std::vector<std::string> g_errors;

// Collects the script errors that argument readers raise.
class ScriptErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives a single test, so it is emptied before the handler is installed;
        // otherwise a count such as the one in ModesAndAlignment would include older messages.
        g_errors.clear();
        m_previous = VM_SetScriptErrorHandler([](const char* m) { g_errors.emplace_back(m); });
    }
    void TearDown() override { VM_SetScriptErrorHandler(m_previous); }
    ScriptErrorHandler m_previous = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// Fill

using BufferFill = ScriptErrors;

// Each row fills a fresh buffer once and compares every byte, so a row states both what is written
// and what must stay untouched.
TEST_F(BufferFill, ModesAndAlignment)
{
    // Every buffer starts as 0xAA bytes, so untouched gaps show.
    struct Case {
        const char* what;
        // A count of -1 reaches to the end of the buffer. Otherwise it is a number of bytes, not
        // of elements: 6 bytes of a four-byte type hold one element and a tail of two.
        int32_t size, kind, alignment, offset, count, type;
        double number;
        const char* text;  // the value when not null
        // With -1 the step follows from the type and the alignment; another value is the step in
        // bytes. A step of 3 with the u16 0x0201 gives 01 02 00 repeated, and a step of 1 with a
        // u32 writes only its lowest byte each time.
        int32_t elementLength;
        // Decides whether the bytes between elements and the tail too short for another element
        // become 0 or keep their old contents.
        bool zero;
        const char* expected;
    };
    // Two rows traced. Alignment 4 with offset 2 in 10 bytes: bytes 0 and 1 lie before the region
    // and keep 0xAA, 2 and 3 are zeroed as a gap, and the value 7 lands at 4 and 8. The u32
    // 0x04030201 at offset 3 of a wrap buffer of 5: 01 and 02 go to bytes 3 and 4, 03 and 04 to
    // bytes 0 and 1, and byte 2 keeps 0xAA.
    const Case cases[] = {
        {"u32 aligned 1, tail zeroed", 10, BUFFER_FIXED, 1, 0, -1, BUFFER_U32, 0x04030201, nullptr, -1, true,
         "01020304010203040000"},
        {"u8 aligned 4", 10, BUFFER_FIXED, 4, 0, -1, BUFFER_U8, 7, nullptr, -1, true, "07000000070000000700"},
        {"u8 aligned 4, gaps kept", 10, BUFFER_FIXED, 4, 0, -1, BUFFER_U8, 7, nullptr, -1, false,
         "07AAAAAA07AAAAAA07AA"},
        {"unaligned offset starts with a gap", 10, BUFFER_FIXED, 4, 2, -1, BUFFER_U8, 7, nullptr, -1, true,
         "AAAA0000070000000700"},
        {"stride 3 of u16", 10, BUFFER_FIXED, 1, 0, -1, BUFFER_U16, 0x0201, nullptr, 3, true, "01020001020001020000"},
        {"stride cuts the value", 4, BUFFER_FIXED, 1, 0, -1, BUFFER_U32, 0x04030201, nullptr, 1, true, "01010101"},
        {"stride gaps kept", 6, BUFFER_FIXED, 1, 0, -1, BUFFER_U8, 5, nullptr, 2, false, "05AA05AA05AA"},
        {"count cut at the end", 10, BUFFER_FIXED, 1, 8, 5, BUFFER_U8, 9, nullptr, -1, true, "AAAAAAAAAAAAAAAA0909"},
        {"count shorter than the size", 10, BUFFER_FIXED, 1, 1, 3, BUFFER_U8, 9, nullptr, -1, true,
         "AA090909AAAAAAAAAAAA"},
        {"element larger than the count left", 6, BUFFER_FIXED, 1, 0, 6, BUFFER_U32, 0x04030201, nullptr, -1,
         true, "010203040000"},
        {"offset at the end", 4, BUFFER_FIXED, 1, 4, -1, BUFFER_U8, 1, nullptr, -1, true, "AAAAAAAA"},
        {"negative offset", 4, BUFFER_FIXED, 1, -1, -1, BUFFER_U8, 1, nullptr, -1, true, "AAAAAAAA"},
        {"wrap runs on from the start", 10, BUFFER_WRAP, 1, 8, 6, BUFFER_U16, 0x0201, nullptr, -1, true,
         "01020102AAAAAAAA0102"},
        {"wrap negative offset counts from the end", 10, BUFFER_WRAP, 1, -2, 6, BUFFER_U16, 0x0201, nullptr, -1,
         true, "01020102AAAAAAAA0102"},
        {"wrap element split over the end", 5, BUFFER_WRAP, 1, 3, 4, BUFFER_U32, 0x04030201, nullptr, -1, true,
         "0304AA0102"},
        {"type 5 keeps values above 2^31", 4, BUFFER_FIXED, 1, 0, -1, BUFFER_U32, 4294967295.0, nullptr, -1, true,
         "FFFFFFFF"},
        {"s16", 4, BUFFER_FIXED, 1, 0, -1, BUFFER_S16, -2, nullptr, -1, true, "FEFFFEFF"},
        {"f32", 4, BUFFER_FIXED, 1, 0, -1, BUFFER_F32, 1.0, nullptr, -1, true, "0000803F"},
        {"f64", 8, BUFFER_FIXED, 1, 0, -1, BUFFER_F64, 1.0, nullptr, -1, true, "000000000000F03F"},
        {"bool", 3, BUFFER_FIXED, 1, 0, -1, BUFFER_BOOL, 5, nullptr, -1, true, "010101"},
        {"u64", 10, BUFFER_FIXED, 1, 0, -1, BUFFER_U64, 0x060504030201, nullptr, -1, true,
         "01020304050600000000"},
        {"string with its zero byte", 10, BUFFER_FIXED, 1, 0, -1, BUFFER_STRING, 0, "ab", -1, true,
         "61620061620061620000"},
        {"text without a zero byte", 5, BUFFER_FIXED, 1, 0, -1, BUFFER_TEXT, 0, "ab", -1, true, "6162616200"},
        {"empty text fills nothing", 4, BUFFER_FIXED, 1, 0, -1, BUFFER_TEXT, 0, "", -1, true, "AAAAAAAA"},
        {"f16 fills nothing", 4, BUFFER_FIXED, 1, 0, -1, BUFFER_F16, 1, nullptr, -1, true, "AAAAAAAA"},
        {"unknown type fills nothing", 4, BUFFER_FIXED, 1, 0, -1, 14, 1, nullptr, -1, true, "AAAAAAAA"},
        {"fast buffer", 3, BUFFER_FAST, 1, 0, -1, BUFFER_U8, 4, nullptr, -1, true, "040404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BufferPtr b = Make(c.size, c.kind, c.alignment);
        memset(b->m_data, 0xAA, static_cast<size_t>(c.size));
        // The u64 row passes a 64-bit integer value instead of a real. Its number, 0x060504030201,
        // is below 2^53, so the double in the table holds it exactly and the cast loses nothing.
        Value v = c.text ? Value(c.text)
                         : (c.type == BUFFER_U64 ? Value::Int64(static_cast<int64_t>(c.number)) : Value(c.number));
        b->Fill(c.offset, c.count, c.type, v.p(), c.elementLength, c.zero);
        EXPECT_EQ(Hex(*b), c.expected);
        // Filling works on the given region only and must not move the read and write position.
        EXPECT_EQ(b->m_position, 0);
    }
    // Rows that fill nothing, among them the unknown type 14 and the offsets out of range, do so
    // without raising a script error.
    EXPECT_TRUE(g_errors.empty());

    // A string type whose value is no text fills nothing (the reader
    // reports the kind).
    BufferPtr b = With("xyz", BUFFER_FIXED);
    Value number(1.0);
    b->Fill(0, -1, BUFFER_STRING, number.p(), -1, true);
    EXPECT_EQ(Bytes(*b), "xyz");
    EXPECT_EQ(g_errors.size(), 1u);
}

TEST_F(BufferFill, RaisesTheUsedSizeAndSkipsEmptyBuffers)
{
    BufferPtr b = Make(10, BUFFER_FIXED);
    // Shrinking to 2 lowers the used size, and growing back to 10 does not raise it again. That
    // leaves a buffer whose used size is below its size, so the next fill of 6 bytes can be seen
    // to lift it from 2 to 6.
    ASSERT_TRUE(b->Resize(2));
    ASSERT_TRUE(b->Resize(10));
    EXPECT_EQ(b->m_usedSize, 2);
    Value one(1.0);
    b->Fill(0, 6, BUFFER_U8, one.p(), -1, true);
    EXPECT_EQ(b->m_usedSize, 6);

    ASSERT_TRUE(b->Resize(0));
    b->Fill(0, -1, BUFFER_U8, one.p(), -1, true);  // nothing to fill, nothing touched
    EXPECT_EQ(b->m_size, 0);

    BufferPtr w = Make(4, BUFFER_WRAP);
    // With size 0 there is no position that offset 3 could wrap to, so the empty case has to be
    // settled before any wrapping is worked out.
    ASSERT_TRUE(w->Resize(0));
    w->Fill(3, 8, BUFFER_U8, one.p(), -1, true);
    EXPECT_EQ(w->m_size, 0);
}

// ---------------------------------------------------------------------------
// Copies

TEST(BufferCopyMemory, WrapsAndGrows)
{
    struct Case {
        const char* what;
        int32_t destSize, destKind;
        // A std::string and not a C string, because sources and results contain zero bytes.
        // Literals with a zero byte inside need the explicit length, or they would end at the
        // first one.
        std::string source;
        int32_t srcOffset, count, destOffset;
        // The flags are passed separately from destKind. One row sets grow on a BUFFER_FIXED
        // destination of size 0, and two bytes written at offset 2 make it 4 bytes long.
        bool grow, destWrap, srcWrap;
        // The destination offset just after the last byte written, or -1 when the destination has
        // no room or the source no bytes. With wrapping it is taken modulo the size once the end
        // is passed: 4 bytes at offset 8 of 10 give 2. A copy that just reaches the end for the
        // first time gives the size itself, 4 and not 0 in the row for that. A count of 0 gives
        // back the offset.
        int32_t result;
        std::string expected;  // the destination's bytes afterwards
    };
    const std::string ten = Seq(10);
    // The row where both sides wrap, traced: reading 5 bytes of "abc" from offset 2 gives c, a, b,
    // c, a. Written from offset 3 of a 4-byte ring they land at 3, 0, 1, 2 and 3, so the last a
    // replaces the first c and the result is "abca". The end, 3 + 5 = 8, wraps to 0.
    const Case cases[] = {
        {"wrapping source into a fixed buffer", 10, BUFFER_FIXED, ten, 8, 6, 0, false, false, true, 6,
         std::string("\x08\x09\x00\x01\x02\x03", 6) + std::string(4, '\0')},
        {"20 bytes into offset 5 of a fixed 10", 10, BUFFER_FIXED, Seq(20, 1), 0, 20, 5, false, false, false, 10,
         std::string(5, '\0') + Seq(5, 1)},
        {"20 bytes into offset 5 of a grow 10", 10, BUFFER_GROW, Seq(20, 1), 0, 20, 5, true, false, false, 25,
         std::string(5, '\0') + Seq(20, 1)},
        {"count -1 takes the whole source", 4, BUFFER_FIXED, "ab", 0, -1, 1, false, false, false, 3,
         std::string("\0ab\0", 4)},
        {"source offset clamped below", 3, BUFFER_FIXED, "abc", -5, 2, 0, false, false, false, 2,
         std::string("ab\0", 3)},
        {"source offset clamped above", 3, BUFFER_FIXED, "abc", 99, 5, 0, false, false, false, 1,
         std::string("c\0\0", 3)},
        {"negative destination offset counts as 0", 3, BUFFER_FIXED, "xy", 0, -1, -4, false, false, false, 2,
         std::string("xy\0", 3)},
        {"wrapping destination", 10, BUFFER_WRAP, "abcd", 0, 4, 8, false, true, false, 2,
         std::string("cd") + std::string(6, '\0') + "ab"},
        {"wrapping destination, negative offset", 10, BUFFER_WRAP, "ab", 0, 2, -1, false, true, false, 1,
         std::string("b") + std::string(8, '\0') + "a"},
        {"wrapping destination overwritten by a long source", 10, BUFFER_WRAP, Seq(25), 0, 25, 0, false, true,
         false, 5, Seq(5, 20) + Seq(5, 15)},
        {"wrapping destination ending exactly at its end", 4, BUFFER_WRAP, "abcd", 0, 4, 0, false, true, false, 4,
         "abcd"},
        {"source repeats when the count exceeds it", 10, BUFFER_FIXED, std::string("\x01\x02\x03", 3), 1, 7, 0,
         false, false, true, 7, std::string("\x02\x03\x01\x02\x03\x01\x02", 7) + std::string(3, '\0')},
        {"both sides wrap", 4, BUFFER_WRAP, "abc", 2, 5, 3, false, true, true, 0, "abca"},
        {"count 0 copies nothing", 3, BUFFER_FIXED, "abc", 0, 0, 1, false, false, false, 1, std::string(3, '\0')},
        {"destination offset at the end", 3, BUFFER_FIXED, "abc", 0, -1, 3, false, false, false, -1,
         std::string(3, '\0')},
        {"destination of size 0 without growing", 0, BUFFER_FIXED, "abc", 0, -1, 0, false, false, false, -1, ""},
        {"destination of size 0 growing", 0, BUFFER_FIXED, "abc", 1, -1, 2, true, false, false, 4,
         std::string("\0\0bc", 4)},
        {"empty source", 3, BUFFER_FIXED, "", 0, -1, 0, false, false, false, -1, std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BufferPtr d = Make(c.destSize, c.destKind);
        const int32_t r = Buffer_CopyMemory(d.get(), c.source.empty() ? "" : c.source.data(),
                                            static_cast<int32_t>(c.source.size()), c.srcOffset, c.count,
                                            c.destOffset, c.grow, c.destWrap, c.srcWrap);
        EXPECT_EQ(r, c.result);
        // Comparing as hex keeps zero bytes and control characters readable in a failure message.
        EXPECT_EQ(Hex(*d), Hex(c.expected));
    }
    EXPECT_EQ(Buffer_CopyMemory(nullptr, "a", 1, 0, 1, 0, false, false, false), -1);
    BufferPtr d = Make(2, BUFFER_FIXED);
    EXPECT_EQ(Buffer_CopyMemory(d.get(), nullptr, 1, 0, 1, 0, false, false, false), -1);
}

TEST(BufferCopyMemory, RaisesTheUsedSize)
{
    BufferPtr d = Make(10, BUFFER_WRAP);
    // Resizing down and up again leaves the used size at 1, so each of the copies below can be
    // seen to raise it.
    ASSERT_TRUE(d->Resize(1));
    ASSERT_TRUE(d->Resize(10));
    EXPECT_EQ(Buffer_CopyMemory(d.get(), "abc", 3, 0, 3, 2, false, true, false), 5);
    EXPECT_EQ(d->m_usedSize, 5);
    // Three bytes at offset 8 of 10 fill 8, 9 and 0. The returned offset is 1, yet the used size
    // becomes 10 because the last byte of the buffer was written on the way.
    EXPECT_EQ(Buffer_CopyMemory(d.get(), "abc", 3, 0, 3, 8, false, true, false), 1);
    EXPECT_EQ(d->m_usedSize, 10);

    BufferPtr g = Make(2, BUFFER_GROW);
    EXPECT_EQ(Buffer_CopyMemory(g.get(), "abcd", 4, 0, -1, 4, true, false, false), 8);
    EXPECT_EQ(g->m_size, 8);
    EXPECT_EQ(g->m_usedSize, 8);
    // A size no buffer can take fails instead of wrapping around.
    EXPECT_EQ(Buffer_CopyMemory(g.get(), "abcd", 4, 0, -1, INT32_MAX - 1, true, false, false), -1);
    // INT32_MAX - 1 plus 4 bytes does not fit into an int32_t. The refused call must leave the
    // buffer at the 8 bytes it had.
    EXPECT_EQ(g->m_size, 8);
}

TEST(BufferCopyMemory, IntoPlainMemory)
{
    // The same offset, count and wrap rules as for a buffer, but the target is a raw block that
    // cannot grow, so there is no grow flag.
    struct Case {
        const char* what;
        int32_t destLength, srcOffset, count, destOffset;
        bool destWrap, srcWrap;
        int32_t result;
        const char* expected;
    };
    // In the wrapping destination row, "bcd" starts at offset 2 of 3 bytes: b goes to 2, c to 0
    // and d to 1, which gives "cdb" and the end offset 2.
    const Case cases[] = {
        {"plain copy", 6, 0, -1, 1, false, false, 5, ".abcd."},
        {"cut at the end", 3, 0, -1, 1, false, false, 3, ".ab"},
        {"offset at the end", 3, 0, -1, 3, false, false, -1, "..."},
        {"wrapping destination", 3, 1, 3, 2, true, false, 2, "cdb"},
        {"wrapping source", 6, 3, 4, 0, false, true, 4, "dabc.."},
        {"destination of length 0", 0, 0, -1, 0, false, false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dest(static_cast<size_t>(c.destLength), '.');
        // With length 0 the call still gets a valid address, so its -1 comes from the length and
        // not from a null pointer, which has a check of its own at the end.
        char none = 0;
        EXPECT_EQ(Buffer_CopyToVertexData(c.destLength ? &dest[0] : &none, c.destLength, "abcd", 4, c.srcOffset,
                                          c.count, c.destOffset, c.destWrap, c.srcWrap),
                  c.result);
        EXPECT_EQ(dest, c.expected);
    }
    char d[2];
    EXPECT_EQ(Buffer_CopyToVertexData(d, 2, "", 0, 0, 1, 0, false, false), -1);
    EXPECT_EQ(Buffer_CopyToVertexData(nullptr, 2, "a", 1, 0, 1, 0, false, false), -1);
}

// Copy takes no wrap or grow flags: the kind of the source decides how it is read, and the kind of
// the destination decides what happens at its end.
TEST(BufferCopy, BetweenBuffersByKind)
{
    // The wrap source case: bytes 8, 9, 0, 1, 2, 3.
    BufferPtr wrap = With(Seq(10), BUFFER_WRAP);
    BufferPtr fixed = Make(6, BUFFER_FIXED);
    wrap->Copy(8, 6, fixed.get(), 0);
    EXPECT_EQ(Hex(*fixed), "080900010203");

    // A grow destination grows; a wrap destination wraps.
    BufferPtr grow = Make(2, BUFFER_GROW);
    // Six bytes at offset 1 need 7, so the 2-byte buffer grows and keeps its own first byte, 00.
    fixed->Copy(0, -1, grow.get(), 1);
    EXPECT_EQ(Hex(*grow), "00080900010203");
    BufferPtr ring = Make(4, BUFFER_WRAP);
    // Bytes 4 and 5 of the source are 02 and 03. In the ring of 4 they land at offsets 3 and 0.
    fixed->Copy(4, 2, ring.get(), 3);
    EXPECT_EQ(Hex(*ring), "03000002");

    // A fixed buffer resized to 0 grows; a wrap buffer of size 0 takes nothing.
    ASSERT_TRUE(ring->Resize(0));
    fixed->Copy(0, 2, ring.get(), 0);
    EXPECT_EQ(ring->m_size, 0);
    BufferPtr zero = Make(3, BUFFER_FIXED);
    ASSERT_TRUE(zero->Resize(0));
    // Offset 1 plus two bytes makes the size 3, and the skipped byte 0 reads as 00.
    fixed->Copy(0, 2, zero.get(), 1);
    EXPECT_EQ(Hex(*zero), "000809");

    // Nothing without a destination, or from a buffer of size 0.
    fixed->Copy(0, -1, nullptr, 0);
    ring->Copy(0, -1, fixed.get(), 0);
    EXPECT_EQ(Hex(*fixed), "080900010203");
}

TEST(BufferCopy, WithinOneGrowingBuffer)
{
    // The destination grows while the source bytes are read: they come from
    // a snapshot, not the old block.
    BufferPtr b = With("ABCDEFGH", BUFFER_GROW);
    b->Copy(0, -1, b.get(), 4);
    EXPECT_EQ(Bytes(*b), "ABCDABCDEFGH");
    // The buffer is now 12 bytes long and its last four are EFGH; source and target do not overlap
    // and nothing has to grow.
    b->Copy(8, 4, b.get(), 0);
    EXPECT_EQ(Bytes(*b), "EFGHABCDEFGH");
}

// ---------------------------------------------------------------------------
// Base64 and digests

TEST(BufferBase64, EncodeRegions)
{
    struct Case {
        int32_t kind, offset, count;
        const char* expected;
    };
    // For offsets below 0 the region starts at byte 0, so -7 with a count of 1 encodes the single
    // letter a. Counts running past the end are shortened.
    const Case cases[] = {
        {BUFFER_FIXED, 0, -1, "YWJjYWJj"},
        {BUFFER_FIXED, 0, 3, "YWJj"},
        {BUFFER_FIXED, 3, 100, "YWJj"},
        {BUFFER_FIXED, -7, 1, "YQ=="},
        {BUFFER_FIXED, 99, -1, "Yw=="},  // clamped to the last byte
        {BUFFER_WRAP, 4, 2, "YmM="},      // encoding always clamps
    };
    BufferPtr b = With("abcabc", BUFFER_FIXED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        BufferPtr b2 = With("abcabc", c.kind);
        Value r;
        b2->Base64Encode(r.p(), c.offset, c.count);
        EXPECT_EQ(r.Text(), c.expected);
    }
    BufferPtr fox = With("The quick brown fox jumps over the lazy dog", BUFFER_FIXED);
    Value r;
    fox->Base64Encode(r.p(), 0, -1);
    EXPECT_EQ(r.Text(), "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw==");
    BufferPtr none = Empty();
    // The value still holds the fox text from the call before, so an empty buffer has to replace
    // it with an empty string and not just leave the result alone.
    none->Base64Encode(r.p(), 0, -1);
    EXPECT_EQ(r.Text(), "");
    b->Base64Encode(nullptr, 0, -1);  // nothing to write to
}

TEST(BufferBase64, DecodeKeepsTheWholeBlock)
{
    // 4 characters decode into a block of 4 * 3 / 4 + 4 = 7 bytes, all of
    // which the buffer receives.
    BufferPtr b = Empty();
    EXPECT_TRUE(b->Base64Decode("YWJj", 0, -1));
    EXPECT_EQ(Hex(*b), "61626300000000");

    BufferPtr fixed = With("..........", BUFFER_FIXED);
    // Only 2 of the decoded bytes fit from offset 8 of 10; a fixed buffer drops the rest and the
    // call still succeeds.
    EXPECT_TRUE(fixed->Base64Decode("YWJj", 8, -1));
    EXPECT_EQ(Bytes(*fixed), "........ab");
    EXPECT_TRUE(fixed->Base64Decode("YWJj", 0, 2));
    EXPECT_EQ(Bytes(*fixed), "ab......ab");

    BufferPtr ring = With("....", BUFFER_WRAP);
    // Starting at offset 2 of 4, a and b fill the end and c wraps to byte 0.
    EXPECT_TRUE(ring->Base64Decode("YWJj", 2, 3));
    EXPECT_EQ(Bytes(*ring), "c.ab");

    EXPECT_FALSE(b->Base64Decode(nullptr, 0, -1));
    // Decoding null text fails without disturbing the 7 bytes from the first decode.
    EXPECT_EQ(b->m_size, 7);
}

TEST(BufferDigest, RegionsByKind)
{
    struct Case {
        const char* what;
        int32_t kind;
        std::string bytes;
        int32_t offset, count;
        const char* md5;
        const char* sha1;
    };
    // Expected digests repeat where different regions must yield the same bytes. In the fixed
    // "abcabc", offset 3 with a count of 100 is cut to "abc" and matches the first row. The wrap
    // buffer "cab" read from offset 1 for 6 bytes gives "abcabc", going round twice. The count 0
    // row has the digests of no input at all, which the loop below expects for buffers of size 0
    // as well.
    const Case cases[] = {
        {"abc", BUFFER_FIXED, "abc", 0, -1, "900150983cd24fb0d6963f7d28e17f72",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"fox", BUFFER_GROW, "The quick brown fox jumps over the lazy dog", 0, -1,
         "9e107d9d372bb6826bd81d3542a419d6", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {"clamped: offset -5 is the whole buffer", BUFFER_FIXED, Seq(10), -5, -1, "c56bd5480f6e5413cb62a0ad9666613a",
         "494179714a6cd627239dfededf2de9ef994caf03"},
        {"wrapped: offset -5 starts at byte 5", BUFFER_WRAP, Seq(10), -5, -1, "d8040d70b48e788635f347652237a833",
         "83fb0b7170e4e4a2d5b09bd498a36676837101b1"},
        {"wrapped: the count repeats the bytes", BUFFER_WRAP, "cab", 1, 6, "440ac85892ca43ad26d44c7ad9d47d3e",
         "f8c1d87006fbf7e5cc4b026c3138bc046883dc71"},
        {"clamped: count cut at the end", BUFFER_FIXED, "abcabc", 3, 100, "900150983cd24fb0d6963f7d28e17f72",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"count 0", BUFFER_FIXED, "abc", 1, 0, "d41d8cd98f00b204e9800998ecf8427e",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BufferPtr b = With(c.bytes, c.kind);
        Value md5, sha1;
        b->MD5(md5.p(), c.offset, c.count);
        b->SHA1(sha1.p(), c.offset, c.count);
        EXPECT_EQ(md5.Text(), c.md5);
        EXPECT_EQ(sha1.Text(), c.sha1);
    }
    // A buffer of size 0, of either kind, digests no bytes.
    for (int32_t kind : {BUFFER_FIXED, BUFFER_WRAP}) {
        BufferPtr b = Make(4, kind);
        ASSERT_TRUE(b->Resize(0));
        Value md5, sha1;
        b->MD5(md5.p(), 2, -1);
        b->SHA1(sha1.p(), 2, -1);
        EXPECT_EQ(md5.Text(), "d41d8cd98f00b204e9800998ecf8427e");
        EXPECT_EQ(sha1.Text(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    }
}

// ---------------------------------------------------------------------------
// Files

class BufferFileTest : public ::testing::Test {
protected:
    // A new fixture object is built for each test, so each one gets its own BufferFiles.
    // files.save is the writable area and files.game the bundle that loads fall back to.
    BufferFiles files;
};

TEST_F(BufferFileTest, SaveWholeAndPartial)
{
    BufferPtr b = With("abcdef", BUFFER_FIXED);
    struct Case {
        const char* name;
        int32_t offset, count;
        const char* expected;
    };
    // The region is clamped before writing: offset -4 starts at 0, and offset 99 falls back to the
    // last byte, f. The test makes no sub/dir folder itself, so the nested row needs Save to do
    // it.
    const Case cases[] = {
        {"whole.bin", 0, -1, "abcdef"},   {"part.bin", 2, 3, "cde"},     {"below.bin", -4, 2, "ab"},
        {"above.bin", 99, -1, "f"},       {"long.bin", 4, 100, "ef"},    {"sub/dir/nested.bin", 1, 1, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(b->Save(c.name, c.offset, c.count));
        EXPECT_EQ(BufferFiles::Read(files.save + "/" + c.name), c.expected);
    }
    // A wrap buffer saves a clamped region too.
    BufferPtr ring = With("abcdef", BUFFER_WRAP);
    EXPECT_TRUE(ring->Save("ring.bin", 4, 4));
    EXPECT_EQ(BufferFiles::Read(files.save + "/ring.bin"), "ef");
    // A buffer of size 0 saves an empty file.
    BufferPtr none = Empty();
    EXPECT_TRUE(none->Save("empty.bin", 0, -1));
    EXPECT_EQ(BufferFiles::Read(files.save + "/empty.bin"), "");
    EXPECT_FALSE(b->Save(nullptr, 0, -1));
    // An absolute path outside the save area is refused and not redirected into it.
    EXPECT_FALSE(b->Save("/outside/of/everything.bin", 0, -1));
    EXPECT_EQ(b->m_position, 0);
}

TEST_F(BufferFileTest, LoadWholeAndPartial)
{
    BufferFiles::Write(files.save + "/data.bin", "0123456789");
    BufferFiles::Write(files.game + "/bundled.bin", "bundle");
    BufferFiles::Write(files.game + "/both.bin", "from the bundle");
    BufferFiles::Write(files.save + "/both.bin", "from the save area");

    BufferPtr whole = Empty();
    EXPECT_TRUE(whole->Load("data.bin", 0, -1, 0));
    EXPECT_EQ(Bytes(*whole), "0123456789");

    BufferPtr part = With("..........", BUFFER_FIXED);
    // The arguments after the name are the offset in the file, the number of bytes and the offset
    // in the buffer: 3 bytes from file offset 2 are "234", and they land at 4.
    EXPECT_TRUE(part->Load("data.bin", 2, 3, 4));
    EXPECT_EQ(Bytes(*part), "....234...");
    EXPECT_TRUE(part->Load("data.bin", 0, -1, 7));  // cut at the end
    EXPECT_EQ(Bytes(*part), "....234012");

    BufferPtr grow = With("ab", BUFFER_GROW);
    // The last two file bytes go to offset 4, so the buffer grows from 2 to 6 and the skipped
    // bytes 2 and 3 are zero.
    EXPECT_TRUE(grow->Load("data.bin", 8, -1, 4));
    EXPECT_EQ(Hex(*grow), Hex(std::string("ab\0\0" "89", 6)));

    BufferPtr ring = With("....", BUFFER_WRAP);
    // With 4 bytes and a start at 3, the digit 0 goes to the last byte and 1 and 2 wrap to the
    // front; byte 2 keeps its dot.
    EXPECT_TRUE(ring->Load("data.bin", 0, 3, 3));
    EXPECT_EQ(Bytes(*ring), "12.0");

    BufferPtr bundled = Empty();
    EXPECT_TRUE(bundled->Load("bundled.bin", 0, -1, 0));
    EXPECT_EQ(Bytes(*bundled), "bundle");
    BufferPtr both = Empty();
    // The name exists in both places, and the save area comes before the bundle.
    EXPECT_TRUE(both->Load("both.bin", 0, -1, 0));
    EXPECT_EQ(Bytes(*both), "from the save area");

    BufferPtr none = Empty();
    EXPECT_FALSE(none->Load("missing.bin", 0, -1, 0));
    EXPECT_FALSE(none->Load(nullptr, 0, -1, 0));
    // An empty file has no bytes to load: the load fails.
    BufferFiles::Write(files.save + "/empty.bin", "");
    EXPECT_FALSE(none->Load("empty.bin", 0, -1, 0));
    EXPECT_EQ(none->m_size, 0);
}

TEST_F(BufferFileTest, LoadNeverOpensUrls)
{
    // Even a file of that name in the save area is not read.
    BufferFiles::Write(files.save + "/https:/x", "file");
    BufferFiles::Write(files.save + "/http:/x", "file");
    BufferPtr b = Empty();
    EXPECT_FALSE(b->Load("https://x", 0, -1, 0));
    EXPECT_FALSE(b->Load("http://x", 0, -1, 0));
    EXPECT_EQ(b->m_size, 0);
}

// ---------------------------------------------------------------------------
// Surfaces

namespace {

// Surface 3 is 2 x 2 pixels of bytes 0x10 to 0x1F; what is written to it is
// kept.
std::string g_written;
bool FakeExists(int32_t s) { return s == 3; }
bool FakeSize(int32_t s, int32_t* w, int32_t* h)
{
    if (s != 3) return false;
    *w = 2;
    *h = 2;
    return true;
}
// Writes 16 bytes, 2 x 2 pixels of 4 bytes each, whichever surface is asked for. The caller must
// provide that much room.
bool FakeRead(int32_t, void* pixels)
{
    memcpy(pixels, Seq(16, 0x10).data(), 16);
    return true;
}
// Copies the pixels instead of keeping the pointer, so the test can look at them after the call.
bool FakeWrite(int32_t, const void* pixels)
{
    g_written.assign(static_cast<const char*>(pixels), 16);
    return true;
}

// Installs the fake functions for the lifetime of the object. The destructor passes null, which
// brings back the default service even when a check ends the test early;
// DefaultServiceKnowsNoSurface relies on that.
struct SurfaceService {
    SurfaceService()
    {
        const BufferSurfaceService s = {FakeExists, FakeSize, FakeRead, FakeWrite};
        Buffer_SetSurfaceService(&s);
        g_written.clear();
    }
    ~SurfaceService() { Buffer_SetSurfaceService(nullptr); }
};

}  // namespace

TEST(BufferSurface, RowsWithGaps)
{
    SurfaceService service;
    struct Case {
        int32_t surface, offset, rowGap;
        const char* expected;
    };
    // A row of pixels is 8 bytes, and rowGap is the number of bytes left alone between rows. From
    // offset 1 with a gap of 3 the rows take bytes 1 to 8 and 12 to 19, which just fits into 20.
    // With a gap of 4 the second row would end at byte 20, one too far, and then not even the
    // first row is written.
    const Case cases[] = {
        {3, 1, 2, "AA1011121314151617AAAA18191A1B1C1D1E1FAA"},
        {3, 1, 3, "AA1011121314151617AAAAAA18191A1B1C1D1E1F"},
        {3, 0, 0, "101112131415161718191A1B1C1D1E1FAAAAAAAA"},
        {3, 1, 4, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},  // rows end past the buffer
        {3, -1, 0, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {3, 0, -2, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {4, 0, 0, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},  // no such surface
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        BufferPtr b = With(std::string(20, '\xAA'), BUFFER_FIXED);
        b->GetSurface(c.surface, 0, c.offset, c.rowGap);
        EXPECT_EQ(Hex(*b), c.expected);
    }

    BufferPtr b = With(Seq(20), BUFFER_FIXED);
    // Takes 16 bytes in one run from offset 4. The last argument has no influence on the bytes
    // that arrive, even at 99.
    b->SetSurface(3, 4, 99);
    EXPECT_EQ(g_written, Seq(16, 4));
    // Emptied so that the two refused calls below can be told from the successful one.
    g_written.clear();
    b->SetSurface(3, 5, 0);  // 16 bytes do not fit from 5
    b->SetSurface(4, 0, 0);
    EXPECT_EQ(g_written, "");
}

TEST(BufferSurface, DefaultServiceKnowsNoSurface)
{
    EXPECT_FALSE(Buffer_SurfaceExists(0));
    BufferPtr b = With(std::string(64, '\xAA'), BUFFER_FIXED);
    b->GetSurface(0, 0, 0, 0);
    b->SetSurface(0, 0, 0);
    EXPECT_EQ(Bytes(*b), std::string(64, '\xAA'));
}

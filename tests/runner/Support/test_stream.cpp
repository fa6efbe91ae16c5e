/*
 * Exercises the byte stream CStream: typed reads and writes, growth, seeking, hex text, copies and
 * shared views, file loading, scrambling, and zlib decompression on top of it. Reads and writes go
 * through one position, so a test writes, sets the position back and then reads. GetSize reports
 * the capacity of the block, which can exceed the bytes written once it has doubled, and tests
 * that compare whole blocks pick sizes that fill it. The installed file reader is shared by all
 * streams, so tests that replace it set it again at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Memory/Memory_Manager.h"
#include "Support/Support_Stream.h"

namespace {

std::string Hex(const CStream& s)
{
    char* text = s.ToHexString();
    std::string out = text ? text : "(null)";
    MEM_FREE(text);
    return out;
}

// Copies the whole capacity, whatever the position is. After a doubling it would include bytes
// nobody wrote, so use it where the written bytes fill the block.
std::vector<uint8_t> Bytes(const CStream& s)
{
    return std::vector<uint8_t>(s.GetMemory(), s.GetMemory() + s.GetSize());
}

TEST(Stream, IntegerOneIsLittleEndianUpperCaseHex)
{
    CStream s;
    s.WriteInteger(1);
    // The low byte comes first: 1 is stored as 01 00 00 00.
    EXPECT_EQ(Hex(s), "01000000");
    s.WriteInteger(-2);
    s.WriteInt64(0x0123456789ABCDEFll);
    EXPECT_EQ(Hex(s), "01000000FEFFFFFFEFCDAB8967452301");
}

TEST(Stream, TypedValuesRoundTrip)
{
    // Three bytes are too few for even the first integer, so growth starts from a size given to
    // the constructor.
    CStream s(3);
    const int32_t ints[] = {0, 1, -1, INT32_MIN, INT32_MAX};
    const int64_t longs[] = {0, -1, INT64_MIN, INT64_MAX, 1ll << 40};
    const double reals[] = {0.0, -0.0, 1.5, -1e300, 5e-324,
                            std::numeric_limits<double>::infinity()};
    for (int32_t v : ints) s.WriteInteger(v);
    for (int64_t v : longs) s.WriteInt64(v);
    for (double v : reals) s.WriteReal(v);
    // NaN differs from itself and would fail the equality loop below, so it is written and checked
    // apart.
    s.WriteReal(std::nan(""));
    s.WriteString("hello");
    s.WriteString("");
    s.WriteString(nullptr);
    s.WriteString("a\xc3\xa9");
    const int64_t end = s.GetPosition();
    // A string is a 4-byte length and its bytes, without a terminator: "hello" takes 9, the empty
    // and null ones 4 each, and the three-byte text 7. The total is 20 + 40 + 56 + 9 + 4 + 4 + 7 =
    // 140.
    EXPECT_EQ(end, 5 * 4 + 5 * 8 + 7 * 8 + (4 + 5) + 4 + 4 + (4 + 3));

    s.SetPosition(0);
    for (int32_t v : ints) EXPECT_EQ(s.ReadInteger(), v);
    for (int64_t v : longs) EXPECT_EQ(s.ReadInt64(), v);
    for (double v : reals) {
        const double got = s.ReadReal();
        EXPECT_EQ(got, v);
        // The equality above accepts 0.0 for -0.0, so the sign is compared as well.
        EXPECT_EQ(std::signbit(got), std::signbit(v));
    }
    EXPECT_TRUE(std::isnan(s.ReadReal()));
    char* text = s.ReadString();
    EXPECT_STREQ(text, "hello");
    MEM_FREE(text);
    EXPECT_EQ(s.ReadString(), nullptr);  // length 0
    EXPECT_EQ(s.ReadString(), nullptr);  // written from null
    text = s.ReadString();
    EXPECT_STREQ(text, "a\xc3\xa9");
    MEM_FREE(text);
    EXPECT_EQ(s.GetPosition(), end);
}

TEST(Stream, GrowsToTheFirstWriteThenDoubles)
{
    CStream s;
    EXPECT_EQ(s.GetMemory(), nullptr);
    EXPECT_EQ(s.GetSize(), 0);
    s.WriteInteger(7);
    // Twice an empty capacity is 0, so the first write sets the size to its own 4 bytes. Later
    // ones double it: 4 to 8, then 8 to 16 for the real that ends at 16.
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteInteger(8);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteReal(1);
    EXPECT_EQ(s.GetSize(), 16);
    const uint8_t big[40] = {};
    EXPECT_EQ(s.WriteBuffer(big, 40), 40);
    EXPECT_EQ(s.GetSize(), 56);  // position + bytes beats twice the capacity
    EXPECT_EQ(s.GetPosition(), 56);
}

TEST(Stream, GrowthArithmeticIsSixtyFourBit)
{
    constexpr int64_t k4G = 1ll << 32;
    // The result is the larger of twice the capacity and position + bytes: {10, 10, 1} compares 20
    // with 11 and gives 20, {10, 30, 4} compares 20 with 34 and gives 34. A negative argument, or
    // an end above INT64_MAX, gives -1. The function needs no stream, so huge sizes are checked
    // without allocating them.
    struct Case {
        int64_t capacity, position, bytes, grown;
    } cases[] = {
        {0, 0, 4, 4},
        {10, 10, 1, 20},
        {10, 30, 4, 34},  // a position past the end
        {INT32_MAX, INT32_MAX, 8, 2ll * INT32_MAX},
        {k4G - 1, k4G - 1, 2, 2 * (k4G - 1)},
        {3 * k4G, 3 * k4G, 16, 6 * k4G},
        {100, k4G + 5, 4, k4G + 9},
        {INT64_MAX / 2 + 1, 0, 1, INT64_MAX},  // doubling saturates
        {0, INT64_MAX - 3, 3, INT64_MAX},
        {0, INT64_MAX - 3, 4, -1},  // the end does not fit
        {-1, 0, 1, -1},
        {0, -1, 1, -1},
        {0, 0, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStream::GrownCapacity(c.capacity, c.position, c.bytes), c.grown)
            << c.capacity << " " << c.position << " " << c.bytes;
}

TEST(Stream, SeekOrigins)
{
    CStream s(10);
    // Origin 2 counts from the end, 10 - 4 = 6; origin 1 from the current position, 6 + 3 = 9;
    // origin 0 from the start.
    EXPECT_EQ(s.Seek(-4, 2), 6);
    EXPECT_EQ(s.Seek(3, 1), 9);
    EXPECT_EQ(s.Seek(2, 0), 2);
    EXPECT_EQ(s.Seek(100, 7), 2);  // unknown origin
    // Positions outside the block are legal to hold, here 2 + 50 = 52 and then 52 - 60 = -8; it is
    // the reads and writes that refuse them.
    EXPECT_EQ(s.Seek(50, 1), 52);  // no clamping
    EXPECT_EQ(s.Seek(-60, 1), -8);
    s.SetPosition(INT64_MAX - 1);
    EXPECT_EQ(s.Seek(5, 1), INT64_MAX - 1);  // an overflowing sum leaves it
}

TEST(Stream, ReadsPastTheEndGiveZeroAndStay)
{
    CStream s(11);  // reads run to the capacity
    // The eleven bytes 0x10 to 0x1A fill the given capacity exactly. One more would double it and
    // move the end that the checks below rely on.
    for (int k = 0; k < 11; ++k) {
        const uint8_t b = static_cast<uint8_t>(0x10 + k);
        s.WriteBuffer(&b, 1);
    }
    // At the end.
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.ReadString(), nullptr);
    uint8_t buf[16];
    EXPECT_EQ(s.ReadBuffer(buf, 4), 0);
    EXPECT_EQ(s.GetPosition(), 11);

    // Fewer bytes left than the width.
    s.SetPosition(8);
    // A typed read is all or nothing: 8 + 4 = 12 is past 11, so it gives 0 and leaves the position
    // alone, though three bytes remain.
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), 8);
    s.SetPosition(4);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.GetPosition(), 4);
    // The failed reads left the position at 4, so this one takes bytes 0x14 to 0x17, lowest first.
    EXPECT_EQ(s.ReadInteger(), 0x17161514);

    // A partial buffer read takes what is left.
    EXPECT_EQ(s.ReadBuffer(buf, 16), 3);
    EXPECT_EQ(buf[0], 0x18);
    EXPECT_EQ(buf[2], 0x1A);
    EXPECT_EQ(s.GetPosition(), 11);
    EXPECT_EQ(s.ReadBuffer(nullptr, 4), 0);

    // Negative and far positions read nothing.
    for (int64_t p : {int64_t{-1}, int64_t{-8}, int64_t{12}, INT64_MAX, INT64_MIN}) {
        // Position 12 is just past the capacity of 11. INT64_MAX is the harder case: adding a
        // read's width to it would overflow, so the bounds must hold without such a sum.
        s.SetPosition(p);
        EXPECT_EQ(s.ReadInteger(), 0) << p;
        EXPECT_EQ(s.ReadInt64(), 0) << p;
        EXPECT_EQ(s.ReadBuffer(buf, 4), 0) << p;
        EXPECT_EQ(s.ReadString(), nullptr) << p;
        EXPECT_EQ(s.GetPosition(), p);
    }
}

TEST(Stream, ReadStringTakesWhatIsThere)
{
    CStream s;
    // The length claims 10 bytes while 4 follow; the text is cut to those 4 and the position stops
    // at 4 + 4 = 8.
    s.WriteInteger(10);
    s.WriteBuffer("abcd", 4);
    s.SetPosition(0);
    char* text = s.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(s.GetPosition(), 8);
    MEM_FREE(text);

    // A huge claimed length with two bytes left: just those two.
    CStream t;
    // The claimed 2147483647 is cut to what the stream holds, so the read still succeeds.
    t.WriteInteger(INT32_MAX);
    t.WriteBuffer("xy", 2);
    t.SetPosition(0);
    text = t.ReadString();
    EXPECT_STREQ(text, "xy");
    MEM_FREE(text);

    // A length with nothing after it gives an empty text; a negative one null.
    CStream u(4);
    u.WriteInteger(5);
    u.SetPosition(0);
    text = u.ReadString();
    // Empty but not null: a caller can tell a missing body from a stored length of 0, which reads
    // as null.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(u.GetPosition(), 4);
    MEM_FREE(text);
    u.SetPosition(0);
    u.WriteInteger(-3);
    u.SetPosition(0);
    EXPECT_EQ(u.ReadString(), nullptr);
}

TEST(Stream, WritesAtOddPositions)
{
    CStream s;
    s.SetPosition(-1);
    // With a negative position a write is dropped whole: nothing is allocated and the position
    // stays.
    s.WriteInteger(5);
    EXPECT_EQ(s.WriteBuffer("ab", 2), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), -1);

    s.SetPosition(6);  // past the end: the stream grows to reach it
    s.WriteInteger(0x04030201);
    // Position 6 plus 4 bytes sets the size to 10. The checks below look at the written bytes, not
    // at the gap before them.
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(s.GetMemory()[6], 1);
    EXPECT_EQ(s.GetMemory()[9], 4);
    // A null source or a count of 0 or less writes nothing and does not move the position.
    EXPECT_EQ(s.WriteBuffer(nullptr, 3), 0);
    EXPECT_EQ(s.WriteBuffer("ab", 0), 0);
    EXPECT_EQ(s.WriteBuffer("ab", -2), 0);
    EXPECT_EQ(s.GetPosition(), 10);
}

TEST(Stream, WriteFromItsOwnBytes)
{
    CStream s;
    s.WriteBuffer("wxyz", 4);
    // The block is full, so the next write has to grow it. A source pointer into the old block
    // would then point at released memory unless the write allows for that.
    ASSERT_EQ(s.GetSize(), 4);
    // The source moves while the stream grows.
    EXPECT_EQ(s.WriteBuffer(s.GetMemory() + 1, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), 7), "wxyzxyz");
    // A source that runs past the stream's own bytes is refused.
    EXPECT_EQ(s.WriteBuffer(s.GetMemory() + 4, 8), 0);
}

TEST(Stream, HexTextRoundTrip)
{
    CStream s;
    // Every byte value is written once, from 255 down to 0. Single-byte writes double the capacity
    // from 1 to 2, 4 and on to exactly 256, so the block comparison at the end covers written
    // bytes alone.
    for (int b = 0; b < 256; ++b) {
        const uint8_t v = static_cast<uint8_t>(255 - b);
        s.WriteBuffer(&v, 1);
    }
    const std::string hex = Hex(s);
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 6), "FFFEFD");
    EXPECT_EQ(hex.substr(506), "020100");
    EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos);

    CStream back;
    back.FromHexString(hex.c_str());
    EXPECT_EQ(back.GetSize(), 256);
    // Decoding leaves the position at the start, ready for reading, whereas writing leaves it
    // after the last byte.
    EXPECT_EQ(back.GetPosition(), 0);
    s.SetPosition(0);
    EXPECT_EQ(Bytes(back), Bytes(s));
}

TEST(Stream, FromHexStringCases)
{
    // Characters are taken in pairs from even offsets and a bad pair is dropped without shifting
    // the rest: "0 a1" is read as "0 " and "a1", which leaves 0xA1.
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0aFF", {0x0A, 0xFF}},
        {"aBcD", {0xAB, 0xCD}},
        {"0aF", {0x0A}},                // an odd last character is ignored
        {"0aZZff", {0x0A, 0xFF}},       // a pair with a foreign character is skipped
        {"0 a1", {0xA1}},
        {"Z", {}},
        {"GG", {}},
        {"-1", {}},
    };
    for (const Case& c : cases) {
        CStream s;
        // Old content must not survive: even a text without one valid pair, such as "Z", empties
        // the stream and releases its block.
        s.WriteInteger(99);
        s.FromHexString(c.text);
        EXPECT_EQ(s.GetSize(), static_cast<int64_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(s.GetPosition(), 0) << c.text;
        if (!c.bytes.empty()) EXPECT_EQ(Bytes(s), c.bytes) << c.text;
        else EXPECT_EQ(s.GetMemory(), nullptr) << c.text;
    }

    // An empty text changes nothing.
    CStream s;
    s.WriteInteger(7);
    // Unlike "Z", an empty or null text keeps both the old bytes and the position.
    s.FromHexString("");
    s.FromHexString(nullptr);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetPosition(), 4);
}

TEST(Stream, FromHexStringOfItsOwnText)
{
    CStream s;
    s.WriteBuffer("C0FFEE", 7);  // with the zero byte
    // The text lies in the very block that decoding replaces, so the block has to stay alive until
    // the last pair is read.
    s.FromHexString(reinterpret_cast<const char*>(s.GetMemory()));
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xC0, 0xFF, 0xEE}));
}

TEST(Stream, HexTextCoversBytesBeforeThePosition)
{
    CStream s;
    EXPECT_EQ(Hex(s), "(null)");
    s.WriteInteger(0x11223344);
    // The dump covers the bytes from 0 up to the position. The integer is stored as 44 33 22 11,
    // so position 2 gives 4433; position 0 or below gives null.
    s.SetPosition(2);
    EXPECT_EQ(Hex(s), "4433");
    s.SetPosition(0);
    EXPECT_EQ(Hex(s), "(null)");
    s.SetPosition(-3);
    EXPECT_EQ(Hex(s), "(null)");
    s.SetPosition(100);  // only the bytes that exist
    EXPECT_EQ(Hex(s), "44332211");
}

TEST(Stream, CopyWholeSource)
{
    CStream src;
    src.WriteBuffer("abcdef", 6);
    src.SetPosition(3);
    CStream dst;
    dst.WriteBuffer("_", 1);
    // A count of 0 means the whole source from its first byte, whatever its position: 6 bytes are
    // copied although it stood at 3. The source ends up at its end, and the bytes land at the
    // position of the destination, after the underscore.
    EXPECT_EQ(dst.CopyFrom(&src, 0, false), 6);
    EXPECT_EQ(src.GetPosition(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.GetMemory()), 7), "_abcdef");
    EXPECT_FALSE(dst.IsNotOwned());
    EXPECT_EQ(dst.CopyFrom(&dst, 0, false), 0);  // not from itself
    EXPECT_EQ(dst.CopyFrom(nullptr, 0, false), 0);
}

TEST(Stream, CopyPartOfTheSource)
{
    CStream src;
    src.WriteBuffer("abcdefgh", 8);
    src.SetPosition(2);
    CStream dst;
    // A positive count starts at the source's position and moves it: from 2, three bytes are "cde"
    // and leave it at 5.
    EXPECT_EQ(dst.CopyFrom(&src, 3, false), 3);
    EXPECT_EQ(src.GetPosition(), 5);
    EXPECT_EQ(dst.CopyFrom(&src, 100, false), 3);  // clipped to what is left
    EXPECT_EQ(src.GetPosition(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.GetMemory()), 6), "cdefgh");
    EXPECT_EQ(dst.CopyFrom(&src, 1, false), 0);
    // A count of -1 is not a way to ask for the whole source, as 0 is; it copies nothing.
    EXPECT_EQ(dst.CopyFrom(&src, -1, false), 0);
    EXPECT_EQ(src.GetPosition(), 8);
}

TEST(Stream, SharedViewReadsInPlaceAndCopiesBeforeGrowing)
{
    CStream src;
    src.WriteBuffer("0123456789", 10);
    src.SetPosition(4);
    // The object comes from Mem_New because Delete ends it below.
    CStream* view = Mem_New<CStream>(16);
    // With the last argument true no bytes are copied: the view points into the source's block, so
    // the source has to outlive it. From position 4 of 10 there are 6 bytes to share.
    EXPECT_EQ(view->CopyFrom(&src, 100, true), 6);  // clipped: never past the source
    EXPECT_TRUE(view->IsNotOwned());
    EXPECT_EQ(view->GetMemory(), src.GetMemory() + 4);
    EXPECT_EQ(view->GetSize(), 6);
    // Like a copy, sharing leaves the view at its end, so set the position to 0 before reading.
    EXPECT_EQ(view->GetPosition(), 6);
    EXPECT_EQ(src.GetPosition(), 10);

    view->SetPosition(0);
    // The characters 4 to 7 are bytes 0x34 to 0x37, read lowest first.
    EXPECT_EQ(view->ReadInteger(), 0x37363534);
    // Appending moves the view into a block of its own; the source is untouched.
    view->SetPosition(6);
    // Position 6 is the end of the view, so the write needs a larger block. It cannot enlarge one
    // it does not own, and copies the 6 bytes first.
    view->WriteBuffer("!", 1);
    EXPECT_FALSE(view->IsNotOwned());
    EXPECT_NE(view->GetMemory(), src.GetMemory() + 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(view->GetMemory()), 7), "456789!");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(src.GetMemory()), 10), "0123456789");
    view->Delete();

    // A view dies without freeing the data it points at.
    CStream* other = Mem_New<CStream>(0);
    src.SetPosition(0);
    EXPECT_EQ(other->CopyFrom(&src, 2, true), 2);
    other->Delete();
    EXPECT_EQ(src.GetMemory()[0], '0');
}

TEST(Stream, LoadFileSkipsItsFirstBytes)
{
    // The process id keeps test processes that run at the same time from using one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("runner_stream_" + std::to_string(::getpid()) + ".bin");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> content(70000);
    // Neighbouring bytes differ by 7 modulo 256, so a skip that is off by one changes the compared
    // content.
    for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<uint8_t>(k * 7);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);

    // The plain reader (the file layer, once a start-up installed it, would
    // refuse a path outside its roots).
    const StreamFileReadFn installed = Stream_SetFileReader(nullptr);
    CStream s;
    s.WriteInteger(1);
    EXPECT_TRUE(s.LoadFile(path.c_str(), 2));
    EXPECT_EQ(s.GetSize(), 69998);
    // Loading replaces the content but not the position, so set it to 0 before reading from the
    // start.
    EXPECT_EQ(s.GetPosition(), 4);  // left as it was
    EXPECT_EQ(Bytes(s), std::vector<uint8_t>(content.begin() + 2, content.end()));

    // A skip equal to the file size still succeeds and leaves an empty stream with no block.
    EXPECT_TRUE(s.LoadFile(path.c_str(), 70000));  // nothing after the skip
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetMemory(), nullptr);
    // A negative skip counts as 0.
    EXPECT_TRUE(s.LoadFile(path.c_str(), -5));
    EXPECT_EQ(s.GetSize(), 70000);

    std::filesystem::remove(path);
    // A failed load returns false and also drops the 70000 bytes held before.
    EXPECT_FALSE(s.LoadFile(path.c_str(), 0));
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetMemory(), nullptr);
    EXPECT_FALSE(s.LoadFile(nullptr, 0));
    Stream_SetFileReader(installed);
}

// Stands for an installed reader: on success it hands out a MEM_ALLOC block with its size, on
// failure it returns false and leaves both outputs untouched. It knows a single name.
bool FakeReader(const char* name, uint8_t** data, int64_t* size)
{
    if (strcmp(name, "bundle/file.dat") != 0) return false;
    *data = static_cast<uint8_t*>(MEM_ALLOC(3));
    memcpy(*data, "xyz", 3);
    *size = 3;
    return true;
}

TEST(Stream, LoadFileGoesThroughTheInstalledReader)
{
    Stream_SetFileReader(FakeReader);
    CStream s;
    // The skip applies to a reader's data too: "xyz" without its first byte is "yz".
    EXPECT_TRUE(s.LoadFile("bundle/file.dat", 1));
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{'y', 'z'}));
    EXPECT_FALSE(s.LoadFile("other", 0));
    Stream_SetFileReader(nullptr);
}

TEST(Stream, LoadFileReleasesAView)
{
    CStream src;
    src.WriteBuffer("abcd", 4);
    src.SetPosition(0);
    CStream view;
    view.CopyFrom(&src, 4, true);
    Stream_SetFileReader(FakeReader);
    // The view must let go of the source's bytes without freeing or overwriting them, then own the
    // loaded block; the last check reads the source again.
    EXPECT_TRUE(view.LoadFile("bundle/file.dat", 0));
    Stream_SetFileReader(nullptr);
    EXPECT_FALSE(view.IsNotOwned());
    EXPECT_EQ(Bytes(view), (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(src.GetMemory()), 4), "abcd");
}

TEST(Stream, ScrambleTableIsAPermutationAndDescrambleUndoesScramble)
{
    for (uint32_t seed : {0u, 1u, kScriptScrambleSeed, 0xffffffffu}) {
        uint8_t table[256];
        Stream_ScrambleTable(seed, table);
        bool seen[256] = {};
        // All 256 values must turn up. If two entries were equal, two different bytes would
        // scramble to the same one and could not be told apart again.
        for (uint8_t v : table) seen[v] = true;
        for (int k = 0; k < 256; ++k) EXPECT_TRUE(seen[k]) << seed << " " << k;
    }
    uint8_t a[256], b[256];
    Stream_ScrambleTable(1, a);
    Stream_ScrambleTable(2, b);
    EXPECT_NE(memcmp(a, b, 256), 0);

    CStream s;
    const char text[] = "show_debug_message(\"hello\");";
    // Leaves out the terminator, so the block holds the 28 characters alone.
    s.WriteBuffer(text, sizeof text - 1);
    const std::vector<uint8_t> plain = Bytes(s);
    // Offset 5 with length 10 covers bytes 5 to 14, so 4 and 15 are the nearest untouched ones.
    s.Scramble(kScriptScrambleSeed, 5, 10);
    const std::vector<uint8_t> mixed = Bytes(s);
    EXPECT_NE(mixed, plain);
    for (int k : {0, 4, 15, 20}) EXPECT_EQ(mixed[k], plain[k]) << k;  // outside the region
    s.Descramble(kScriptScrambleSeed, 5, 10);
    EXPECT_EQ(Bytes(s), plain);

    s.Scramble(7, 0, 0);  // a length of 0 runs to the end
    // Both 0 and -1 mean up to the end, so this undoes the line above.
    s.Descramble(7, 0, -1);
    EXPECT_EQ(Bytes(s), plain);
    s.Descramble(7, 1000, 5);  // out of range: nothing
    // A negative offset is refused even when the length asks for everything.
    s.Descramble(7, -100, 0);
    s.Scramble(7, -100, 0);
    EXPECT_EQ(Bytes(s), plain);
}

// Packs with zlib's own compress. compressBound gives the largest possible size, compress replaces
// it with the real one, and the vector is cut to that.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain)
{
    uLongf size = compressBound(plain.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, plain.data(), plain.size()), Z_OK);
    out.resize(size);
    return out;
}

// Repeatable pseudo-random letters from a to g: seven symbols pack well, but without long runs
// that would shrink to almost nothing.
std::vector<uint8_t> Payload(size_t n)
{
    std::vector<uint8_t> p(n);
    uint32_t x = 12345;
    for (size_t k = 0; k < n; ++k) {
        x = x * 1103515245u + 12345u;
        p[k] = static_cast<uint8_t>((x >> 16) % 7 + 'a');
    }
    return p;
}

TEST(Stream, DecompressASizePrefixedBlock)
{
    const std::vector<uint8_t> plain = Payload(100000);  // several output chunks
    const std::vector<uint8_t> packed = Deflate(plain);
    // Layout: an unrelated 12, the packed size, the packed bytes, then 77 as a marker. Position 4
    // skips the 12 and points at the size.
    CStream src;
    src.WriteInteger(12);
    src.WriteInteger(static_cast<int32_t>(packed.size()));
    src.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    src.WriteInteger(77);
    src.SetPosition(4);

    CStream* out = ZDecompressStream(&src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    // Just the first plain.size() bytes are compared, because the output block may have grown
    // beyond them.
    EXPECT_EQ(std::vector<uint8_t>(out->GetMemory(), out->GetMemory() + plain.size()), plain);
    out->SetPosition(static_cast<int64_t>(plain.size()));
    EXPECT_GE(out->GetSize(), static_cast<int64_t>(plain.size()));
    out->Delete();
    EXPECT_EQ(src.ReadInteger(), 77);  // the block was consumed
}

TEST(Stream, DecompressWithoutSizeTakesTheWholeSource)
{
    const std::vector<uint8_t> plain = Payload(5000);
    const std::vector<uint8_t> packed = Deflate(plain);
    CStream src;
    // This write leaves the position at the end, which selects reading without a size prefix.
    src.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    // At its end already: the whole source from the first byte.
    CStream* out = ZDecompressStream(&src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out->GetMemory(), out->GetMemory() + plain.size()), plain);
    EXPECT_EQ(src.GetPosition(), src.GetSize());
    out->Delete();
}

TEST(Stream, DecompressFailures)
{
    const std::vector<uint8_t> packed = Deflate(Payload(3000));
    {
        CStream src;  // cut short
        src.WriteInteger(static_cast<int32_t>(packed.size()));
        // The prefix promises the full size but the last 10 bytes, which include zlib's checksum,
        // are missing. Unfinished output is not returned.
        src.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()) - 10);
        src.SetPosition(0);
        EXPECT_EQ(ZDecompressStream(&src), nullptr);
    }
    {
        CStream src;  // not zlib data
        src.WriteInteger(8);
        // The low four bits of the first byte name the method: g is 0x67, method 7, while zlib
        // data uses 8.
        src.WriteBuffer("garbage!", 8);
        src.SetPosition(0);
        EXPECT_EQ(ZDecompressStream(&src), nullptr);
    }
    {
        CStream src;  // a size beyond the data: only what is there is read
        // A prefix of -1 is no failure: the rest of the source is taken and its position ends at
        // the end.
        src.WriteInteger(-1);
        src.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
        src.SetPosition(0);
        CStream* out = ZDecompressStream(&src);
        ASSERT_NE(out, nullptr);
        out->Delete();
        EXPECT_EQ(src.GetPosition(), src.GetSize());
    }
    EXPECT_EQ(ZDecompressStream(nullptr), nullptr);
    CStream empty;
    EXPECT_EQ(ZDecompressStream(&empty), nullptr);
}

TEST(Stream, InflateStopsAtItsOutputCap)
{
    // A few kilobytes of zlib data can stand for gigabytes: the output is
    // capped as an unzipped entry is.
    EXPECT_EQ(kInflateMaxOutput, int64_t{256} << 20);
    const std::vector<uint8_t> plain = Payload(50000);
    const std::vector<uint8_t> packed = Deflate(plain);
    // The second cap is one byte below the 50000 the data unpacks to.
    for (int64_t cap : {int64_t{1000}, int64_t{49999}}) {
        CStream in;
        in.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
        in.SetPosition(0);
        CStream out;
        EXPECT_EQ(zlib_Inflate(&in, &out, cap), Z_ERRNO) << cap;
        // The output can run past the cap, but by no more than 16384 bytes.
        EXPECT_LE(out.GetPosition(), cap + 16384) << cap;
    }
    CStream in;
    in.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    in.SetPosition(0);
    CStream out;
    // Reaching the cap is allowed; going beyond it is the error.
    EXPECT_EQ(zlib_Inflate(&in, &out, 50000), Z_OK);  // exactly the cap
}

TEST(Stream, InflateResults)
{
    const std::vector<uint8_t> packed = Deflate(Payload(40000));
    // Input that stops early, or is absent, gives -3, zlib's data error, so a caller handles cut
    // and damaged data alike.
    struct Case {
        size_t keep;
        int result;
    } cases[] = {{packed.size(), 0}, {packed.size() / 2, -3}, {0, -3}};
    for (const Case& c : cases) {
        CStream in;
        in.WriteBuffer(packed.data(), static_cast<int64_t>(c.keep));
        in.SetPosition(0);
        CStream out;
        EXPECT_EQ(zlib_Inflate(&in, &out), c.result) << c.keep;
    }
    std::vector<uint8_t> bad = packed;
    // The two header bytes, read as one number, must be a multiple of 31; flipping the second
    // breaks that.
    bad[1] ^= 0xff;  // header check fails
    CStream in;
    in.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
    in.SetPosition(0);
    CStream out;
    EXPECT_EQ(zlib_Inflate(&in, &out), -3);
}

}  // namespace

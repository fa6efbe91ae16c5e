// The archive loader's building blocks on hand-made bytes: the validator's
// helpers, the string helpers, the container rules, and the number texts and
// settings of the options. Whole archives are written by the archive writer
// and tested with it (tools/archive/tests).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Validate.h"
#include "Memory/Memory_Manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4);
    Archive_PutU32(b.data() + at, v);
}

// "FORM", one chunk of the given tag and body, the length word set.
Bytes OneChunk(const char* tag, const Bytes& body)
{
    Bytes b(16 + body.size(), 0);
    memcpy(b.data(), "FORM", 4);
    memcpy(b.data() + 8, tag, 4);
    Archive_PutU32(b.data() + 12, static_cast<uint32_t>(body.size()));
    if (!body.empty()) memcpy(b.data() + 16, body.data(), body.size());
    Archive_PutU32(b.data() + 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

// A check positioned on the chunk of OneChunk.
struct Checked {
    explicit Checked(const Bytes& bytes) : bytes(bytes), check(this->bytes.data(), this->bytes.size())
    {
        check.SetChunk(Archive_U32(this->bytes.data() + 8), 16, Archive_U32(this->bytes.data() + 12));
    }
    Bytes bytes;
    ArchiveCheck check;
};

TEST(ArchiveCheck, RangesInsideTheChunk)
{
    Checked c(OneChunk("PATH", Bytes(12, 0)));
    EXPECT_TRUE(c.check.InChunk(16, 12, "whole body"));
    EXPECT_TRUE(c.check.InChunk(28, 0, "empty range at the end"));
    EXPECT_FALSE(c.check.InChunk(20, 9, "one byte more"));
    EXPECT_TRUE(c.check.Failed());
    // The first failure sticks.
    EXPECT_NE(std::string(c.check.Message()).find("one byte more"), std::string::npos);
    EXPECT_FALSE(c.check.InChunk(16, 1, "later"));
    EXPECT_EQ(std::string(c.check.Message()).find("later"), std::string::npos);

    Checked d(OneChunk("PATH", Bytes(12, 0)));
    EXPECT_FALSE(d.check.InChunk(8, 4, "before the body"));
    Checked e(OneChunk("PATH", Bytes(12, 0)));
    EXPECT_FALSE(e.check.InChunk(0xffffffffull, 0xffffffffffffffffull, "huge"));
    Checked f(OneChunk("PATH", Bytes(12, 0)));
    EXPECT_FALSE(f.check.Aligned(17, 2, "odd"));
}

TEST(ArchiveCheck, StringReferences)
{
    // Body: length 3, "abc", NUL, then a length word that runs past the end.
    Bytes body = {3, 0, 0, 0, 'a', 'b', 'c', 0, 200, 0, 0, 0, 'x'};
    const Bytes bytes = OneChunk("STRG", body);
    auto ok = [&](uint32_t reference) {
        Checked c(bytes);
        return c.check.String(reference, "text");
    };
    EXPECT_TRUE(ok(0));
    EXPECT_TRUE(ok(20));                                       // "abc"
    EXPECT_FALSE(ok(2));                                       // no room for the length word
    EXPECT_FALSE(ok(28));                                      // length 200 runs past the end
    EXPECT_FALSE(ok(static_cast<uint32_t>(bytes.size())));     // at the end
    EXPECT_FALSE(ok(0xffffffffu));
    Bytes noNul = bytes;
    noNul[23] = 'd';
    Checked c(noNul);
    EXPECT_FALSE(c.check.String(20, "text"));
    EXPECT_NE(std::string(c.check.Message()).find("no NUL"), std::string::npos);
}

TEST(ArchiveCheck, Lists)
{
    Bytes body(4 + 8 + 16, 0);
    Put(body, 0, 2);
    Put(body, 4, 16 + 12);  // entry 0 right after the list
    Put(body, 8, 0);        // empty slot
    Checked c(OneChunk("OBJT", body));
    uint32_t count = 0;
    EXPECT_TRUE(c.check.List(16, "list", &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(c.check.ListEntry(16, 0), 28u);
    EXPECT_TRUE(c.check.ListOfEntries(16, 16, "entry"));
    EXPECT_FALSE(c.check.ListOfEntries(16, 17, "entry"));  // one byte past the chunk

    Put(body, 0, 0x40000000);  // count x 4 wraps 32 bits
    Checked d(OneChunk("OBJT", body));
    EXPECT_FALSE(d.check.List(16, "list", &count));
}

TEST(ArchiveValidate, Container)
{
    char message[ArchiveCheck::kMessageSize];
    const uint8_t tiny[] = {'F', 'O', 'R'};
    EXPECT_EQ(Archive_Validate(tiny, sizeof tiny, message, sizeof message), ARCHIVE_LENGTH_MISMATCH);
    EXPECT_EQ(Archive_Validate(nullptr, 0, message, sizeof message), ARCHIVE_LENGTH_MISMATCH);

    Bytes good = OneChunk("ABCD", {1, 2, 3, 4});
    EXPECT_EQ(Archive_Validate(good.data(), good.size(), message, sizeof message), ARCHIVE_VALID);
    EXPECT_STREQ(message, "");

    Bytes wrongLength = good;
    Put(wrongLength, 4, 0);
    EXPECT_EQ(Archive_Validate(wrongLength.data(), wrongLength.size(), message, sizeof message),
              ARCHIVE_LENGTH_MISMATCH);
    EXPECT_NE(std::string(message).find("length word 0"), std::string::npos) << message;

    Bytes longChunk = good;
    Put(longChunk, 12, 5);
    EXPECT_EQ(Archive_Validate(longChunk.data(), longChunk.size(), message, sizeof message), ARCHIVE_REFUSED);
    EXPECT_NE(std::string(message).find("Bad archive: chunk \"ABCD\" at offset 8"), std::string::npos) << message;

    // A message buffer of any size, or none.
    char small[8];
    EXPECT_EQ(Archive_Validate(longChunk.data(), longChunk.size(), small, sizeof small), ARCHIVE_REFUSED);
    EXPECT_STREQ(small, "Bad arc");
    EXPECT_EQ(Archive_Validate(longChunk.data(), longChunk.size(), nullptr, 0), ARCHIVE_REFUSED);
}

TEST(ArchiveStrings, StayInsideTheCurrentArchive)
{
    Bytes body = {3, 0, 0, 0, 'a', 'b', 'c', 0, 9, 0, 0, 0, 'x', 0};
    const Bytes bytes = OneChunk("STRG", body);
    GameData_TakeCopy(bytes.data(), bytes.size());
    EXPECT_STREQ(Archive_String(20), "abc");
    EXPECT_EQ(Archive_String(0), nullptr);
    EXPECT_EQ(Archive_String(28), nullptr);  // its length runs past the end
    EXPECT_EQ(Archive_String(0xfffffff0u), nullptr);
    char* copy = Archive_StringCopy(20);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    MEM_FREE(copy);
    EXPECT_EQ(Archive_Pointer(static_cast<uint32_t>(bytes.size()) - 2, 2), GameData_Base() + bytes.size() - 2);
    EXPECT_EQ(Archive_Pointer(static_cast<uint32_t>(bytes.size()) - 2, 3), nullptr);
    EXPECT_EQ(Archive_Pointer(0, 1), nullptr);
    EXPECT_EQ(TPAG_FromOffset(17), nullptr);  // entries lie at even offsets
    GameData_Free();
    EXPECT_EQ(Archive_String(20), nullptr);
    EXPECT_EQ(GameData_Base(), nullptr);
}

// A list whose count claims more offset words than the archive holds (one no
// validator accepted, as after a refused load) reads no word past the end;
// a list outside the current archive reads as empty.
TEST(ArchiveStrings, ListsStayInsideTheCurrentArchive)
{
    const Bytes body = {2, 0, 0, 0, 16, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};  // claims 2 entries, then a third
    Bytes bytes = OneChunk("OBJT", body);
    bytes.resize(bytes.size() - 4);  // the second offset word is cut off
    GameData_TakeCopy(bytes.data(), bytes.size());
    const uint8_t* list = GameData_Base() + 16;
    EXPECT_EQ(Archive_ListCount(list), 2u);
    EXPECT_EQ(Archive_ListOffset(list, 0), 16u);
    EXPECT_EQ(Archive_ListEntry(list, 0, 4), GameData_Base() + 16);
    EXPECT_EQ(Archive_ListOffset(list, 1), 0u);
    EXPECT_EQ(Archive_ListEntry(list, 1, 4), nullptr);
    EXPECT_EQ(Archive_ListCount(GameData_Base() + bytes.size() - 2), 0u);  // the count word is cut off
    const uint8_t outside[8] = {1, 0, 0, 0, 16, 0, 0, 0};
    EXPECT_EQ(Archive_ListCount(outside), 0u);
    EXPECT_EQ(Archive_ListEntry(outside, 0, 4), nullptr);
    GameData_Free();
    EXPECT_EQ(Archive_ListCount(list), 0u);
}

TEST(ArchiveRegistry, TheLoadersOwnTagsCannotBeTaken)
{
    auto check = [](ArchiveCheck&) { return true; };
    auto read = [](uint8_t*, uint32_t, uint8_t*) { return true; };
    for (const char* tag : {"GEN8", "GEN7", "GENL", "OPTN", "LANG", "GLOB", "TPAG", "CODE", "TXTR",
                            "STRG", "DAFL", "HELP", "RASP", "PSPS", "STAT"})
        EXPECT_FALSE(GameData_RegisterChunk({tag, read, check})) << tag;
    EXPECT_TRUE(GameData_RegisterChunk({"QQQQ", read, check}));
    ChunkCheckFn checks[4];
    EXPECT_EQ(GameData_ChunkChecks(Archive_Tag("QQQQ"), checks, 4), 1);
    EXPECT_TRUE(GameData_UnregisterChunk("QQQQ"));
    EXPECT_FALSE(GameData_UnregisterChunk("QQQQ"));
    EXPECT_EQ(GameData_ChunkChecks(Archive_Tag("QQQQ"), checks, 4), 0);
    EXPECT_EQ(GameData_ChunkChecks(Archive_Tag("GEN8"), checks, 4), 1);
}

// ---------------------------------------------------------------- header and options

TEST(HeaderLayout, RoomOrderOffsetByVersion)
{
    const std::pair<int, uint32_t> table[] = {{0, 36},   {7, 36},   {8, 100},  {9, 100},  {10, 104},
                                              {11, 112}, {12, 120}, {13, 124}, {14, 128}, {15, 128},
                                              {200, 128}};
    for (const auto& [version, offset] : table) EXPECT_EQ(GEN8_RoomOrderOffset(version), offset) << version;
}

TEST(OptionTexts, Decimal)
{
    const std::pair<const char*, int32_t> table[] = {
        {"1", 1},           {" \t-7x", -7},          {"+5", 5},    {"", 0},   {"abc", 0},
        {"2147483647", INT32_MAX}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
        {"-2147483648", INT32_MIN}, {"0x10", 0}};
    for (const auto& [text, value] : table) EXPECT_EQ(Option_ParseDecimal(text), value) << text;
    EXPECT_EQ(Option_ParseDecimal(nullptr), 0);
}

TEST(OptionTexts, UnsignedInCNotation)
{
    const std::pair<const char*, uint32_t> table[] = {
        {"4294967295", 0xffffffffu}, {"0x1f", 31},        {"0XfF", 255}, {"017", 15},
        {"08", 0},                   {"0x", 0},           {"-1", 0xffffffffu},
        {"4294967296", 0},           {"12abc", 12},       {" 7", 7},     {"", 0}};
    for (const auto& [text, value] : table) EXPECT_EQ(Option_ParseUnsignedC(text), value) << text;
    EXPECT_EQ(Option_ParseUnsignedC(nullptr), 0u);
}

TEST(SleepMargin, TheCommandLineWins)
{
    SleepMargin_Reset();
    EXPECT_EQ(SleepMargin_Get(), kDefaultSleepMargin);
    SleepMargin_Set(SLEEPMARGIN_ARCHIVE, 1);
    EXPECT_EQ(SleepMargin_Get(), 1);
    SleepMargin_Set(SLEEPMARGIN_INI, 2);
    EXPECT_EQ(SleepMargin_Get(), 2);
    SleepMargin_Set(SLEEPMARGIN_ARCHIVE, 3);  // read after the ini: the ini stays
    EXPECT_EQ(SleepMargin_Get(), 2);
    SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, 0);
    SleepMargin_Set(SLEEPMARGIN_INI, 5);
    SleepMargin_Set(SLEEPMARGIN_ARCHIVE, 6);
    EXPECT_EQ(SleepMargin_Get(), 0);
    EXPECT_EQ(SleepMargin_Source(), SLEEPMARGIN_COMMAND_LINE);
    SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, -4);  // a negative margin is taken as 0
    EXPECT_EQ(SleepMargin_Get(), 0);
    SleepMargin_Reset();
}

TEST(Options, DefaultsOfTheFlagTable)
{
    Option_SetDefaults();
    const GameOptions& o = Option_Get();
    // On by default: show cursor, Alt+Enter and the stored bits 0x400 ... 0x40000.
    EXPECT_EQ(o.flags, 0x10u | 0x200u | 0x400u | 0x800u | 0x1000u | 0x2000u | 0x4000u | 0x10000u | 0x40000u);
    EXPECT_EQ(o.scale, 100);
    EXPECT_EQ(o.windowColour, 0xffffffu);
    EXPECT_FALSE(Option_NewAudio());
    EXPECT_FALSE(Option_Flag(Optn::kSpatialTree));
}

}  // namespace

/*
 * Checks text handling from the bottom up: UTF-8 decoding and encoding, searching and editing by
 * code point, and the cores of the string built-ins. A core writes into a TextBuilder that the
 * helpers turn into a std::string and free, so a case can be one expression. The Utf8 functions
 * mostly count from 0 and report -1 for no match, while the built-in cores count from 1 and report
 * 0. The last part compares the fast searches with simple reference versions on generated texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Locale.h"
#include "Support/Support_String.h"
#include "Support/Support_Utf8.h"

namespace {

// 'aé€': 1, 2 and 3 bytes.
const char* const kMixed = "a\xC3\xA9\xE2\x82\xAC";

// Runs a core on a fresh builder and copies the text out before the builder is freed, since the
// text belongs to the builder.
std::string Built(const std::function<void(TextBuilder*)>& core)
{
    TextBuilder text;
    core(&text);
    std::string s = TextBuilder_Text(&text);
    TextBuilder_Free(&text);
    return s;
}

// Takes over a text returned to the caller: copies it, then frees it. The pointer must not be used
// afterwards.
std::string Owned(char* text)
{
    std::string s = text;
    MEM_FREE(text);
    return s;
}

// String_Replace's text.
std::string Replaced(const char* text, const char* substring, const char* replacement, bool all)
{
    return Built([&](TextBuilder* out) { String_Replace(out, text, substring, replacement, all); });
}

TEST(Utf8, DecodingFollowsTheLeadByteAndStopsAtTheEnd)
{
    EXPECT_EQ(Utf8_Length(kMixed), 3);
    EXPECT_EQ(Utf8_Length(nullptr), 0);
    const char* p = kMixed;
    EXPECT_EQ(Utf8_DecodeChar(&p), 'a');
    EXPECT_EQ(Utf8_DecodeChar(&p), 0xE9u);
    EXPECT_EQ(Utf8_DecodeChar(&p), 0x20ACu);
    // The terminator decodes as 0 and the cursor stays on it, so decoding again at the end is
    // harmless.
    EXPECT_EQ(Utf8_DecodeChar(&p), 0u);
    EXPECT_EQ(*p, '\0');
    // Continuation bytes are not checked; a four-byte lead reads three bytes.
    EXPECT_EQ(Utf8_PeekChar("\xC3" "b"), (0x03u << 6) | (0x62u & 0x3F));
    // (its last byte then leads a two-byte sequence: cut short here, whole
    // with one more byte)
    EXPECT_EQ(Utf8_Length("\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(Utf8_Length("\xF0\x9F\x98\x80" "a"), 2);
    // A sequence cut short by the terminator ends the text without reading on.
    const char cut[] = {'x', '\xE2', '\x82', '\0', 'y', '\0'};
    EXPECT_EQ(Utf8_Length(cut), 1);
    const char* q = cut + 1;
    EXPECT_EQ(Utf8_DecodeChar(&q), 0u);
    // The cursor stays at the cut sequence, not at the terminator. A loop over characters
    // therefore has to stop on a decoded 0 rather than wait for the cursor to reach the zero byte.
    EXPECT_EQ(q, cut + 1);
    EXPECT_EQ(Utf8_Length("\xC0\x80" "abc"), 0);  // an encoded 0 ends the text too
}

TEST(Utf8, EncodingWritesOneToThreeBytesOfTheLowSixteenBits)
{
    struct Case {
        uint32_t cp;
        const char* bytes;
    };
    // The last row keeps the low 16 bits of 0x1F600, which are 0xF600, encoded as EF 98 80.
    const Case cases[] = {{'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xEF\x98\x80"}};
    for (const Case& c : cases) {
        char out[4] = {};
        char* cursor = out;
        Utf8_EncodeChar(&cursor, c.cp);
        EXPECT_EQ(std::string(out, cursor), c.bytes) << c.cp;
        // The length function has to agree with the encoder, or a buffer sized by it would not
        // fit.
        EXPECT_EQ(Utf8_CharLength(c.cp), cursor - out);
    }
}

TEST(Utf8, FindCompareSubstringAndDelete)
{
    EXPECT_EQ(Utf8_Find("lo", "hello"), 3);
    // The result counts code points, not bytes: the euro sign is character 2 but starts at byte 3.
    EXPECT_EQ(Utf8_Find("\xE2\x82\xAC", kMixed), 2);
    EXPECT_EQ(Utf8_Find("", "hello"), -1);
    EXPECT_EQ(Utf8_Find("x", ""), -1);
    EXPECT_EQ(Utf8_CompareN("abc", "abd", 2), 0);
    EXPECT_LT(Utf8_CompareN("abc", "abd", 3), 0);
    EXPECT_GT(Utf8_CompareN("ab", "a", 2), 0);  // the end reads as code point 0
    EXPECT_EQ(Utf8_CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_NE(Utf8_CompareNoCase("\xC3\x89", "\xC3\xA9"), 0);  // only A-Z fold
    // The start counts from 0, and a count beyond the end is clipped: 5 are asked for, 2 are left.
    EXPECT_EQ(Owned(Utf8_Substring(kMixed, 1, 5)), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Owned(Utf8_Substring(kMixed, 3, 1)), "");
    // C3 and b decode to (3 << 6) | 0x22 = 0xE2, which is written back as C3 A2.
    EXPECT_EQ(Owned(Utf8_Substring("\xC3" "b", 0, 1)), "\xC3\xA2");  // re-encoded

    // A writable array, because the deletion works in place.
    char text[] = "h\xC3\xA9llo";
    // Here the position counts from 1: characters 2 and 3, the accented e and the first l, go. A
    // start past the end changes nothing, and too large a count is clipped.
    Utf8_DeleteChars(text, 2, 2);
    EXPECT_STREQ(text, "hlo");
    Utf8_DeleteChars(text, 4, 1);
    EXPECT_STREQ(text, "hlo");
    Utf8_DeleteChars(text, 1, 99);
    EXPECT_STREQ(text, "");
}

TEST(Utf8, ReplaceNeverSearchesItsReplacement)
{
    EXPECT_EQ(Replaced("a-b-c", "-", "+", false), "a+b-c");
    EXPECT_EQ(Replaced("a-b-c", "-", "--", true), "a--b--c");
    // The search goes on after the inserted text. Looking at the replacement again would find a
    // new "a" each time and not end.
    EXPECT_EQ(Replaced("aaa", "a", "aa", true), "aaaaaa");
    // Matches do not overlap here: four letters hold two pairs.
    EXPECT_EQ(Replaced("aaaa", "aa", "b", true), "bb");
    EXPECT_EQ(Replaced("abc", "", "x", true), "abc");
    EXPECT_EQ(Replaced("abc", "z", "x", true), "abc");
    // A null replacement removes the match.
    EXPECT_EQ(Replaced(kMixed, "\xC3\xA9", nullptr, true), "a\xE2\x82\xAC");
    EXPECT_EQ(Owned(String_Append(Mem_CopyText("ab"), "cd")), "abcd");
    // Bytes that decode to no code point are an empty substring: nothing to
    // replace (and no endless replacing at one place).
    EXPECT_EQ(Replaced("ab", "\xFF", "x", true), "ab");
    EXPECT_EQ(Utf8_Find("\xFF", "ab"), -1);
    EXPECT_EQ(String_Count("\xFF", "abc"), 3);
}

// The string built-ins' cores: one row per call, the core as a lambda.
TEST(StringCores, PositionsCountCodePointsFromOne)
{
    struct Case {
        const char* what;
        std::function<void(TextBuilder*)> core;
        std::string expected;
    };
    // Positions below 1 act as 1 for char_at, copy and insert, but delete leaves the text as it
    // is. A hash becomes a carriage return and line feed unless a backslash stands right before
    // it, even when that backslash follows another. In the negative chr row -191 + 256 = 65, the
    // letter A; ansi writes one raw byte, so 0x1E9 gives E9. The format width is the sum of both
    // numbers: 3 + 2 = 5 characters for " 3.14", and 2.5 without decimals rounds to the even 2.
    const Case cases[] = {
        {"char_at 2", [](TextBuilder* t) { String_CharAt(t, kMixed, 2); }, "\xC3\xA9"},
        {"char_at 0", [](TextBuilder* t) { String_CharAt(t, "abc", 0); }, "a"},
        {"char_at -5", [](TextBuilder* t) { String_CharAt(t, "abc", -5); }, "a"},
        {"char_at past", [](TextBuilder* t) { String_CharAt(t, "abc", 4); }, ""},
        {"char_at missing", [](TextBuilder* t) { String_CharAt(t, nullptr, 1); }, ""},
        {"copy", [](TextBuilder* t) { String_Copy(t, "hello", 2, 3); }, "ell"},
        {"copy from 0", [](TextBuilder* t) { String_Copy(t, "hello", 0, 2); }, "he"},
        {"copy clipped", [](TextBuilder* t) { String_Copy(t, "hello", 4, 10); }, "lo"},
        {"copy negative count", [](TextBuilder* t) { String_Copy(t, "hello", 2, -1); }, ""},
        {"copy past", [](TextBuilder* t) { String_Copy(t, "hello", 6, 1); }, ""},
        {"copy multi-byte", [](TextBuilder* t) { String_Copy(t, kMixed, 2, 1); }, "\xC3\xA9"},
        {"delete", [](TextBuilder* t) { String_Delete(t, "hello", 2, 2); }, "hlo"},
        {"delete none", [](TextBuilder* t) { String_Delete(t, "hello", 3, 0); }, "hello"},
        {"delete past", [](TextBuilder* t) { String_Delete(t, "hello", 9, 1); }, "hello"},
        {"delete at 0", [](TextBuilder* t) { String_Delete(t, "hello", 0, 1); }, "hello"},
        {"delete multi-byte", [](TextBuilder* t) { String_Delete(t, kMixed, 2, 1); }, "a\xE2\x82\xAC"},
        {"insert", [](TextBuilder* t) { String_Insert(t, "XY", "abc", 2); }, "aXYbc"},
        {"insert past", [](TextBuilder* t) { String_Insert(t, "XY", "abc", 99); }, "abcXY"},
        {"insert before", [](TextBuilder* t) { String_Insert(t, "XY", "abc", -5); }, "XYabc"},
        {"repeat", [](TextBuilder* t) { String_Repeat(t, "ab", 3); }, "ababab"},
        {"repeat none", [](TextBuilder* t) { String_Repeat(t, "ab", 0); }, ""},
        {"digits", [](TextBuilder* t) { String_Filter(t, "a1b2", false, true); }, "12"},
        {"letters", [](TextBuilder* t) { String_Filter(t, "\xC3\xA9" "1x", true, false); }, "x"},
        {"letters digits", [](TextBuilder* t) { String_Filter(t, "a-1_B", true, true); }, "a1B"},
        {"hash", [](TextBuilder* t) { String_HashToNewline(t, "a#b"); }, "a\r\nb"},
        {"hash escaped", [](TextBuilder* t) { String_HashToNewline(t, "a\\#b"); }, "a\\#b"},
        {"hash after escape", [](TextBuilder* t) { String_HashToNewline(t, "\\\\#"); }, "\\\\#"},
        {"hash two", [](TextBuilder* t) { String_HashToNewline(t, "\\a##"); }, "\\a\r\n\r\n"},
        {"chr A", [](TextBuilder* t) { String_Chr(t, 65); }, "A"},
        {"chr e acute", [](TextBuilder* t) { String_Chr(t, 233); }, "\xC3\xA9"},
        {"chr above 16 bits", [](TextBuilder* t) { String_Chr(t, 0x1F600); }, "\xEF\x98\x80"},
        {"chr 0", [](TextBuilder* t) { String_Chr(t, 0); }, ""},
        {"chr negative", [](TextBuilder* t) { String_Chr(t, -191); }, "A"},
        {"ansi", [](TextBuilder* t) { String_AnsiChar(t, 0x1E9); }, "\xE9"},
        {"ansi 0", [](TextBuilder* t) { String_AnsiChar(t, 256); }, ""},
        {"format", [](TextBuilder* t) { String_Format(t, 3.14159, 3, 2); }, " 3.14"},
        {"format no decimals", [](TextBuilder* t) { String_Format(t, 2.5, 4, 0); }, "   2"},
        {"format negative dec", [](TextBuilder* t) { String_Format(t, 2.75, 1, -3); }, "3"},
    };
    // The row's name is printed on a failure, as a lambda cannot be.
    for (const Case& c : cases) EXPECT_EQ(Built(c.core), c.expected) << c.what;
}

TEST(StringCores, NumbersOfTexts)
{
    EXPECT_EQ(String_OrdAt(kMixed, 3), 8364);
    // Past the end gives -1, which no character can have; index 0 reads the first character.
    EXPECT_EQ(String_OrdAt("abc", 4), -1);
    EXPECT_EQ(String_OrdAt("abc", 0), 'a');
    // Counts bytes, not characters, and the byte is signed: 0xA9 is 169, and 169 - 256 = -87. An
    // index past the end reads the last byte.
    EXPECT_EQ(String_ByteAt("\xC3\xA9", 2), -87);
    EXPECT_EQ(String_ByteAt("abc", 99), 'c');
    EXPECT_EQ(String_ByteAt("", 1), 0);
    // One more than Utf8_Find's 3; the 0 for no match fits the same shift from -1.
    EXPECT_EQ(String_Pos("lo", "hello"), 4);
    EXPECT_EQ(String_Pos("", "hello"), 0);
    EXPECT_EQ(String_Pos("x", nullptr), 0);
    // Overlapping matches count: "aa" starts at letters 1, 2 and 3. Replacing would find two.
    EXPECT_EQ(String_Count("aa", "aaaa"), 3);
    // An empty substring counts as the number of bytes in the text.
    EXPECT_EQ(String_Count("", "abc"), 3);
    EXPECT_EQ(String_Count("a", ""), 0);
    EXPECT_EQ(String_Count("\xC3\xA9", "\xC3\xA9x\xC3\xA9"), 2);
    EXPECT_EQ(String_Ord(kMixed), 'a');
    EXPECT_EQ(String_Ord(""), 0u);
    EXPECT_EQ(String_Ord(nullptr), 0u);
}

TEST(StringCores, SetByteAtCopiesAndReportsAnIndexOutside)
{
    TextBuilder t;
    // The low byte of 0x158 is 0x58, the letter X.
    EXPECT_TRUE(String_SetByteAt(&t, "abc", 2, 0x158));
    EXPECT_STREQ(TextBuilder_Text(&t), "aXc");
    TextBuilder_Free(&t);
    // An index outside still fills the builder with the unchanged text, so it has to be freed in
    // this case too.
    EXPECT_FALSE(String_SetByteAt(&t, "abc", 4, 'Z'));
    EXPECT_STREQ(TextBuilder_Text(&t), "abc");
    TextBuilder_Free(&t);
    EXPECT_FALSE(String_SetByteAt(&t, "abc", 0, 'Z'));
    TextBuilder_Free(&t);
}

TEST(StringCores, FormatSizesItsBufferForTheResult)
{
    const std::string wide = Built([](TextBuilder* t) { String_Format(t, 1.0, 300, 2); });
    // 300 plus 2 decimals: the width alone can make the result this long.
    EXPECT_EQ(wide.size(), 302u);
    EXPECT_EQ(wide.substr(wide.size() - 4), "1.00");
    const std::string big = Built([](TextBuilder* t) { String_Format(t, 1e300, 0, 0); });
    // 1e300 has 301 digits although the width is 0, so a buffer sized from the width and decimals
    // would be too small.
    EXPECT_EQ(big.size(), 301u);
}

TEST(StringCores, CaseMappingFollowsTheUserLocaleObject)
{
    // Needs a UTF-8 locale, since the accented letters change case through the locale's tables.
    // The choice is shared state and is reset at the end of the test.
    Locale_SetUserName("C.UTF-8");
    EXPECT_EQ(Built([](TextBuilder* t) { String_ChangeCase(t, "Ab\xC3\xA9z1", true); }), "AB\xC3\x89Z1");
    EXPECT_EQ(Built([](TextBuilder* t) { String_ChangeCase(t, "AB\xC3\x89z1", false); }), "ab\xC3\xA9z1");
    // Malformed input comes out in the canonical form.
    EXPECT_EQ(Built([](TextBuilder* t) { String_ChangeCase(t, "\xC1\x81", false); }), "a");
    Locale_SetUserName(nullptr);
}

}  // namespace

namespace {

// The searches as they were written first: the substring's code points
// compared at every character start, quadratic in the worst case.
int32_t SlowFind(const char* sub, const char* s)
{
    if (Utf8_PeekChar(sub) == 0 || Utf8_PeekChar(s) == 0) return -1;
    // Counted in code points because that is what Utf8_CompareN takes. Near the end the text reads
    // as code point 0, which the counted substring cannot contain, so a match cannot run past the
    // end.
    const int32_t length = Utf8_Length(sub);
    int32_t position = 0;
    for (const char* p = s; Utf8_PeekChar(p) != 0; p = Utf8_Next(p), ++position)
        if (Utf8_CompareN(sub, p, length) == 0) return position;
    return -1;
}

// Reference for String_Count. It moves on by one character even after a match, so overlapping
// matches all count.
int32_t SlowCount(const char* sub, const char* s)
{
    if (Utf8_PeekChar(s) == 0) return 0;
    // Bytes rather than characters, as String_Count answers for an empty substring.
    if (Utf8_PeekChar(sub) == 0) return static_cast<int32_t>(strlen(s));
    const int32_t length = Utf8_Length(sub);
    int32_t count = 0;
    for (const char* p = s; Utf8_PeekChar(p) != 0; p = Utf8_Next(p))
        if (Utf8_CompareN(sub, p, length) == 0) ++count;
    return count;
}

// The linear searches give the answers of the first ones on texts of ASCII,
// two- and three-byte characters, overlong forms of one character and cut
// sequences, including self-overlapping substrings.
TEST(StringSearch, LinearSearchesAnswerAsTheCharacterByCharacterOnes)
{
    const char* const pieces[] = {"a", "b", "\xC3\xA9", "\xE2\x82\xAC", "\xC1\xA1" /* an overlong 'a' */, "\xE2\x82"};
    uint32_t seed = 12345;
    // A fixed seed and unsigned wraparound give the same texts on each run, so a failing round can
    // be repeated.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    auto text = [&](size_t n) {
        std::string t;
        // The index runs over five pieces, and over all six just for the last one. The cut
        // sequence can therefore stand at the end alone; elsewhere it would swallow the first byte
        // of the next piece.
        for (size_t i = 0; i < n; ++i) t += pieces[next() % (sizeof pieces / sizeof *pieces - (i + 1 < n))];
        return t;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::string s = text(next() % 24);
        // One to four pieces. A lone cut sequence decodes as empty and so tests the empty
        // substring as well.
        const std::string sub = text(1 + next() % 4);
        SCOPED_TRACE(testing::Message() << "text \"" << s << "\", substring \"" << sub << "\"");
        // Adding 1 turns the reference's index from 0 into a position from 1, and its -1 into 0.
        EXPECT_EQ(String_Pos(sub.c_str(), s.c_str()), SlowFind(sub.c_str(), s.c_str()) + 1);
        EXPECT_EQ(String_Count(sub.c_str(), s.c_str()), SlowCount(sub.c_str(), s.c_str()));
        // Replacing every match by a marker leaves as many markers as a
        // non-overlapping search from each match's end finds.
        const std::string replaced = Replaced(s.c_str(), sub.c_str(), "|", true);
        std::string expected;
        const char* rest = s.c_str();
        // Each pass copies the text before the match, adds the marker and continues after the
        // match. With "aab" and "a" the result grows from "|" to "||", and the tail makes it
        // "||b". An empty substring gives -1 at once, so the loop ends.
        for (int32_t at; (at = SlowFind(sub.c_str(), rest)) >= 0;) {
            expected += Owned(Utf8_Substring(rest, 0, at)) + "|";
            const char* p = rest;
            // Steps over the prefix and the match by characters, since a match may take a
            // different number of bytes in the text than in the substring: C1 A1 and a plain a are
            // equal here.
            for (int32_t i = 0; i < at + Utf8_Length(sub.c_str()); ++i) p = Utf8_Next(p);
            rest = p;
        }
        // Re-encoding turns an overlong C1 A1 into a plain a, so this tail can be shorter in bytes
        // than the original.
        expected += Owned(Utf8_Substring(rest, 0, Utf8_Length(rest)));
        // Without a match the text comes back byte for byte, else re-encoded.
        EXPECT_EQ(replaced, SlowFind(sub.c_str(), s.c_str()) < 0 ? s : expected);
    }
}

}  // namespace

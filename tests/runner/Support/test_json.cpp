// The JSON tokenizer and printer: what text reads as what, what it prints as,
// and which texts are refused with which error.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <string>
#include <vector>

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_JSON.h"

namespace {

std::string Print(json_object* o)
{
    char* text = JSON_ToText(o);
    std::string s = text ? text : "<no text>";
    MEM_FREE(text);
    return s;
}

// Parses text (length bytes, or up to its zero byte) and prints what it read;
// "error N" when it is refused.
std::string Reprint(const std::string& text, bool withLength = false)
{
    JSON_TOKENER* t = JSON_TokenerNew();
    json_object* o = JSON_Tokenize(t, text.c_str(), withLength ? static_cast<int64_t>(text.size()) : -1);
    std::string s = t->error ? "error " + std::to_string(t->error) : Print(o);
    json_object_put(o);
    JSON_TokenerFree(t);
    return s;
}

std::string Err(JSONTokenError e) { return "error " + std::to_string(e); }

TEST(JSONPrint, ExactTextOfEveryKind)
{
    json_object* o = json_object_new_object();
    JSON_ObjectSet(o, "r", json_object_new_double(3));
    JSON_ObjectSet(o, "i", json_object_new_int(-7));
    JSON_ObjectSet(o, "s", json_object_new_string("hi"));
    JSON_ObjectSet(o, "t", json_object_new_boolean(1));
    JSON_ObjectSet(o, "f", json_object_new_boolean(0));
    JSON_ObjectSet(o, "n", nullptr);
    json_object* a = json_object_new_array();
    json_object_array_add(a, json_object_new_double(1.5));
    json_object_array_add(a, json_object_new_object());
    json_object_array_add(a, json_object_new_array());
    json_object_array_add(a, nullptr);
    JSON_ObjectSet(o, "a", a);
    EXPECT_EQ(Print(o),
              "{ \"r\": 3.000000, \"i\": -7, \"s\": \"hi\", \"t\": true, \"f\": false, \"n\": null, "
              "\"a\": [ 1.500000, { }, [ ], null ] }");
    json_object_put(o);
    EXPECT_EQ(Print(nullptr), "null");
}

TEST(JSONPrint, ReplacedMemberMovesToTheEnd)
{
    json_object* o = json_object_new_object();
    JSON_ObjectSet(o, "a", json_object_new_int(1));
    JSON_ObjectSet(o, "b", json_object_new_int(2));
    JSON_ObjectSet(o, "c", json_object_new_int(3));
    JSON_ObjectSet(o, "a", json_object_new_int(4));
    EXPECT_EQ(Print(o), "{ \"b\": 2, \"c\": 3, \"a\": 4 }");
    json_object_put(o);
}

TEST(JSONPrint, StringEscapes)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s\\/\""},
        {"\b\t\n\r", "\"\\b\\t\\n\\r\""},
        {"\f\x01\x1f", "\"\\u000c\\u0001\\u001f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x7f\xc3\xa9\xff", "\"\x7f\xc3\xa9\xff\""},  // bytes from 0x7f up unchanged
    };
    for (const Case& c : cases) {
        json_object* s = json_object_new_string_len(c.in.data(), static_cast<int>(c.in.size()));
        EXPECT_EQ(Print(s), c.out);
        json_object_put(s);
    }
    // Member names are escaped the same way.
    json_object* o = json_object_new_object();
    JSON_ObjectSet(o, "k\"\n", json_object_new_int(1));
    EXPECT_EQ(Print(o), "{ \"k\\\"\\n\": 1 }");
    json_object_put(o);
}

TEST(JSONPrint, RealsWithSixDecimalsAtAnySize)
{
    struct Case {
        double d;
        const char* out;
    } cases[] = {
        {1.5, "1.500000"},
        {-0.25, "-0.250000"},
        {0.0000004, "0.000000"},
        {0.0000005000001, "0.000001"},
        {-0.0, "-0.000000"},
        {1e40, "10000000000000000303786028427003666890752.000000"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
        {-NAN, "-nan"},
    };
    for (const Case& c : cases) {
        json_object* r = json_object_new_double(c.d);
        EXPECT_EQ(Print(r), c.out) << c.d;
        json_object_put(r);
    }
    json_object* big = json_object_new_double(-1.7976931348623157e308);
    const std::string text = Print(big);
    json_object_put(big);
    EXPECT_EQ(text.size(), 1 + 309 + 7u);
    EXPECT_EQ(text.substr(0, 5), "-1797");
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

TEST(JSONPrint, FixedFormatNeverOverrunsItsBuffer)
{
    char small[8];
    EXPECT_EQ(JSON_FormatFixed(small, sizeof small, 1234567.0, 2), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(JSON_FormatFixed(small, sizeof small, 1234.5, 2), 7u);
    EXPECT_STREQ(small, "1234.50");
    char big[kJSONNumberTextSize];
    EXPECT_GT(JSON_FormatFixed(big, sizeof big, -1.7976931348623157e308, 60), 300u);
    EXPECT_EQ(JSON_FormatFixed(big, sizeof big, 5, 2), 4u);
    EXPECT_STREQ(big, "5.00");
}

TEST(JSONTokenize, Accepts)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"{}", "{ }"},
        {" [ ] ", "[ ]"},
        {"[1, 2.5, \"x\", true, false, null]", "[ 1, 2.500000, \"x\", true, false, null ]"},
        {"{\"a\":{\"b\":[{}]}}", "{ \"a\": { \"b\": [ { } ] } }"},
        // Single quotes for names and strings; the other quote is plain text.
        {"{'a': 'b', \"c\": 'say \"hi\"', 'd': \"it's\"}",
         "{ \"a\": \"b\", \"c\": \"say \\\"hi\\\"\", \"d\": \"it's\" }"},
        // Literals in any case.
        {"[NULL, TRUE, False, tRuE, nUlL]", "[ null, true, false, true, null ]"},
        // Comments wherever white space may stand.
        {"/* c */ { // line\n 'a' /*x*/ : /**/ 1 /***/ , \"b\"//\n:2 }", "{ \"a\": 1, \"b\": 2 }"},
        {"[1/**/,/* * / */2]", "[ 1, 2 ]"},
        // A repeated name keeps the later value, moved to the end.
        {"{\"a\":1,\"a\":2}", "{ \"a\": 2 }"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{ \"b\": 2, \"a\": 3 }"},
        // Numbers: a run with ".", "e" or "E" is a real; the longest prefix
        // that scans counts.
        {"[1e2, 1E+2, -0.5, 1.2.3, 12-3, 007, -0]", "[ 100.000000, 100.000000, -0.500000, 1.200000, 12, 7, 0 ]"},
        // Integers of 64 bits are kept whole; beyond them a real.
        {"[2147483647, -2147483648, 2147483648, -2147483649, 9223372036854775807]",
         "[ 2147483647, -2147483648, 2147483648, -2147483649, 9223372036854775807 ]"},
        {"[9223372036854775808]", "[ 9223372036854775808.000000 ]"},
        {"[inf, -INF, NaN]", "[ inf, -inf, nan ]"},
        {"[99999999999999999999, 1e400, -1e400, 1e-400]",
         "[ 100000000000000000000.000000, inf, -inf, 0.000000 ]"},
        // Escapes.
        {"[\"\\\" \\\\ \\/ \\b \\n \\r \\t\"]", "[ \"\\\" \\\\ \\/ \\b \\n \\r \\t\" ]"},
        // A form feed reads back; it is printed as the encoder always wrote it.
        {"[\"a\\fb\"]", "[ \"a\\u000cb\" ]"},
        {"['\\u0041\\u00e9\\u00E9\\u07ff\\u0800\\uFFFF']", "[ \"A\xc3\xa9\xc3\xa9\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\" ]"},
        {"{'\\u0041': 1}", "{ \"A\": 1 }"},
        // A trailing comma before the closing bracket is let through.
        {"[1,]", "[ 1 ]"},
        {"{\"a\":1,}", "{ \"a\": 1 }"},
        // The top-level value ends the parse; what follows is not read.
        {"[1] trailing ]]", "[ 1 ]"},
        {"{\"a\":1} {\"b\":2}", "{ \"a\": 1 }"},
        {"{} /* unterminated", "{ }"},
        {"5", "5"},
        {"-1.5 x", "-1.500000"},
        {"null", "null"},
        {"  True", "true"},
        {"'top'", "\"top\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Reprint(c.in), c.out) << c.in;
}

TEST(JSONTokenize, Refuses)
{
    struct Case {
        const char* in;
        JSONTokenError error;
    } cases[] = {
        {"", JSON_ERR_EOF},
        {"   ", JSON_ERR_EOF},
        {"/* only a comment */", JSON_ERR_EOF},
        {"[1", JSON_ERR_EOF},
        {"[1,", JSON_ERR_EOF},
        {"{\"a\"", JSON_ERR_EOF},
        {"{\"a\":", JSON_ERR_EOF},
        {"\"abc", JSON_ERR_EOF},
        {"[\"\\u00", JSON_ERR_EOF},
        {"[1, /* x", JSON_ERR_EOF},
        {"[1, // x", JSON_ERR_EOF},
        {"nul", JSON_ERR_EOF},
        {"x", JSON_ERR_UNEXPECTED},
        {"[,]", JSON_ERR_UNEXPECTED},
        {"[1,,2]", JSON_ERR_UNEXPECTED},
        {"[+1]", JSON_ERR_UNEXPECTED},
        {"[.5]", JSON_ERR_UNEXPECTED},
        {"{\"a\":}", JSON_ERR_UNEXPECTED},
        {"nulx", JSON_ERR_NULL},
        {"[nil]", JSON_ERR_NULL},
        {"trux", JSON_ERR_BOOLEAN},
        {"[tr]", JSON_ERR_BOOLEAN},
        {"[fals]", JSON_ERR_BOOLEAN},
        {"-", JSON_ERR_NUMBER},
        {"[--1]", JSON_ERR_NUMBER},
        {"[-e5]", JSON_ERR_NUMBER},
        {"[1 2]", JSON_ERR_ARRAY},
        {"[1}", JSON_ERR_ARRAY},
        {"{1:2}", JSON_ERR_KEY_NAME},
        {"{a:1}", JSON_ERR_KEY_NAME},
        {"{\"a\" 1}", JSON_ERR_KEY_SEPARATOR},
        {"{\"a\":1 \"b\":2}", JSON_ERR_VALUE_SEPARATOR},
        {"{\"a\":1]", JSON_ERR_VALUE_SEPARATOR},
        {"[\"\\x\"]", JSON_ERR_STRING},
        {"['\\'']", JSON_ERR_STRING},
        {"[\"\\u12g4\"]", JSON_ERR_STRING},
        {"/x", JSON_ERR_COMMENT},
        {"[1 /x]", JSON_ERR_COMMENT},
    };
    for (const Case& c : cases) {
        JSONTokenError error = JSON_ERR_NONE;
        json_object* o = JSON_Parse(c.in, &error);
        EXPECT_EQ(o, nullptr) << c.in;
        EXPECT_EQ(error, c.error) << c.in;
        json_object_put(o);
    }
}

TEST(JSONTokenize, SurrogateEscapes)
{
    struct Case {
        const char* in;
        const char* bytes;
    } cases[] = {
        {"'\\ud83d\\ude00'", "\xf0\x9f\x98\x80"},           // a pair is one character
        {"'\\uD83D\\uDE00'", "\xf0\x9f\x98\x80"},
        {"'\\ud83dx'", "\xed\xa0\xbdx"},                     // a lone high half stays alone
        {"'\\ud83d'", "\xed\xa0\xbd"},
        {"'\\ude00'", "\xed\xb8\x80"},                       // so does a lone low half
        {"'\\ud83d\\n'", "\xed\xa0\xbd\n"},
        {"'\\ud83d\\u0041'", "\xed\xa0\xbd" "A"},
        {"'\\ud83d\\ud83d\\ude00'", "\xed\xa0\xbd\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        JSONTokenError error;
        json_object* o = JSON_Parse(c.in, &error);
        ASSERT_EQ(error, JSON_ERR_NONE) << c.in;
        EXPECT_EQ(std::string(json_object_get_string(o), json_object_get_string_len(o)), c.bytes) << c.in;
        json_object_put(o);
    }
    JSONTokenError error;
    json_object* o = JSON_Parse("'a\\u0000b'", &error);
    EXPECT_EQ(std::string(json_object_get_string(o), json_object_get_string_len(o)), std::string("a\0b", 3));
    json_object_put(o);
}

std::string Nest(int levels, const char* inner)
{
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

std::string NestObjects(int levels, const char* inner)
{
    std::string s;
    for (int i = 0; i < levels; ++i) s += "{\"a\":";
    s += inner;
    s += std::string(levels, '}');
    return s;
}

TEST(JSONTokenize, DepthLimit)
{
    // 32 levels hold values; the top-level value is the first.
    auto parses = [](const std::string& text) { return Reprint(text).rfind("error", 0) != 0; };
    EXPECT_EQ(Reprint(Nest(2, "1")), "[ [ 1 ] ]");
    EXPECT_TRUE(parses(Nest(32, "")));
    EXPECT_TRUE(parses(Nest(31, "1")));
    EXPECT_EQ(Reprint(Nest(32, "1")), Err(JSON_ERR_DEPTH));
    EXPECT_EQ(Reprint(Nest(33, "")), Err(JSON_ERR_DEPTH));
    EXPECT_TRUE(parses(NestObjects(31, "1")));
    EXPECT_TRUE(parses(NestObjects(31, "{}")));
    EXPECT_EQ(Reprint(NestObjects(32, "1")), Err(JSON_ERR_DEPTH));
    EXPECT_EQ(Reprint(NestObjects(32, "{}")), Err(JSON_ERR_DEPTH));
    // Far deeper input is refused at the limit, without recursion.
    EXPECT_EQ(Reprint(std::string(200000, '[')), Err(JSON_ERR_DEPTH));

    // A lower limit of the state counts the same way.
    JSON_TOKENER* t = JSON_TokenerNew();
    t->maxDepth = 2;
    json_object* o = JSON_Tokenize(t, "[[]]", -1);
    EXPECT_EQ(t->error, JSON_ERR_NONE);
    json_object_put(o);
    EXPECT_EQ(JSON_Tokenize(t, "[[1]]", -1), nullptr);
    EXPECT_EQ(t->error, JSON_ERR_DEPTH);
    JSON_TokenerFree(t);
}

TEST(JSONTokenize, UTF8Input)
{
    // Raw UTF-8 in strings stays as it is, four-byte sequences included.
    EXPECT_EQ(Reprint("[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]"), "[ \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\" ]");
    // Malformed bytes are kept too, and an overlong form of the quote does
    // not end the string.
    EXPECT_EQ(Reprint("[\"\x80\xff\xc0\xa2\xe0\x80\xa2\"]"), "[ \"\x80\xff\xc0\xa2\xe0\x80\xa2\" ]");
    // Outside strings such bytes start no value.
    EXPECT_EQ(Reprint("[\xc0\xa2]"), Err(JSON_ERR_UNEXPECTED));
    EXPECT_EQ(Reprint("\xef\xbb\xbf{}"), Err(JSON_ERR_UNEXPECTED));
    // Non-ASCII white space is not white space.
    EXPECT_EQ(Reprint("[\xc2\xa0" "1]"), Err(JSON_ERR_UNEXPECTED));
}

TEST(JSONTokenize, TextEndsAtItsLengthOrAZeroByte)
{
    // A lead byte that announces more bytes than remain ends the text.
    for (const char* text : {"[\"ab\xc3", "[\"ab\xe2\x82", "[\"ab\xe2", "[\"\xf0\x9f"}) {
        const std::string s(text);
        // The bytes without any terminator after them, so a read past the
        // end is seen by the sanitizer.
        std::vector<char> exact(s.begin(), s.end());
        JSON_TOKENER* t = JSON_TokenerNew();
        EXPECT_EQ(JSON_Tokenize(t, exact.data(), static_cast<int64_t>(exact.size())), nullptr);
        EXPECT_EQ(t->error, JSON_ERR_EOF) << text;
        JSON_TokenerFree(t);
        EXPECT_EQ(Reprint(s), Err(JSON_ERR_EOF)) << text;
    }
    // A zero byte inside the given length ends the text as well.
    EXPECT_EQ(Reprint(std::string("[\"a\xc3\0\"]", 7), true), Err(JSON_ERR_EOF));
    EXPECT_EQ(Reprint(std::string("[\"a\0b\"]", 7), true), Err(JSON_ERR_EOF));
    EXPECT_EQ(Reprint(std::string("[1]\0garbage", 11), true), "[ 1 ]");
    // The length cuts the text short.
    EXPECT_EQ(Reprint(std::string("[1]"), false), "[ 1 ]");
    JSON_TOKENER* t = JSON_TokenerNew();
    EXPECT_EQ(JSON_Tokenize(t, "[1]", 2), nullptr);
    EXPECT_EQ(t->error, JSON_ERR_EOF);
    json_object* n = JSON_Tokenize(t, "123456", 3);
    EXPECT_EQ(json_object_get_int(n), 123);
    json_object_put(n);
    EXPECT_EQ(JSON_Tokenize(t, nullptr, -1), nullptr);
    EXPECT_EQ(t->error, JSON_ERR_EOF);
    JSON_TokenerFree(t);
}

TEST(JSONTokenize, OffsetCountsTheBytesOfTheValue)
{
    struct Case {
        const char* in;
        int64_t offset;
    } cases[] = {
        {"[1]  xyz", 3}, {"  {} ", 4}, {"12 x", 2}, {"12", 2}, {"null,", 4}, {"'\xc3\xa9'x", 4},
    };
    for (const Case& c : cases) {
        JSON_TOKENER* t = JSON_TokenerNew();
        json_object* o = JSON_Tokenize(t, c.in, -1);
        EXPECT_EQ(t->error, JSON_ERR_NONE) << c.in;
        EXPECT_EQ(t->offset, c.offset) << c.in;
        json_object_put(o);
        JSON_TokenerFree(t);
    }
}

TEST(JSONTokenize, RestIsBlank)
{
    EXPECT_TRUE(JSON_RestIsBlank(""));
    EXPECT_TRUE(JSON_RestIsBlank(nullptr));
    EXPECT_TRUE(JSON_RestIsBlank(" \t\r\n"));
    EXPECT_TRUE(JSON_RestIsBlank(" /* a */ // b\n "));
    EXPECT_FALSE(JSON_RestIsBlank(" x"));
    EXPECT_FALSE(JSON_RestIsBlank("/* open"));
    EXPECT_FALSE(JSON_RestIsBlank("// no line feed"));
    EXPECT_FALSE(JSON_RestIsBlank(", \"b\": 1"));
    EXPECT_FALSE(JSON_RestIsBlank("/"));
}

TEST(JSONTokenize, PrintedTextReadsBackTheSame)
{
    const char* texts[] = {
        "{ \"a\": [ 1, 2.500000, { \"b\": null } ], \"c\": \"q\\\"\\/\\u0001\\n\", \"d\": true }",
        "[ [ [ ] ], { }, -3, \"\xc3\xa9\" ]",
        "{ \"\": 0 }",
    };
    for (const char* text : texts) EXPECT_EQ(Reprint(text), text);
}

}  // namespace

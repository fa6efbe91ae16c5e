#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Support/Support_Base64.h"

namespace {

std::string Encode(const std::string& bytes)
{
    std::vector<char> out(Base64_EncodedSize(bytes.size()) + 8, '#');
    Base64_Encode(bytes.data(), bytes.size(), out.data());
    EXPECT_EQ(strlen(out.data()) + 1, Base64_EncodedSize(bytes.size()));
    // Nothing written past the zero byte.
    EXPECT_EQ(out[Base64_EncodedSize(bytes.size())], '#');
    return out.data();
}

// Decodes into a buffer of capacity bytes followed by guard bytes; returns
// the bytes written (without the zero byte) and checks the guard.
std::string Decode(const char* text, size_t capacity, bool terminate = false,
                   bool* terminated = nullptr)
{
    std::vector<uint8_t> out(capacity + 16, 0xAA);
    const size_t n = Base64_Decode(text, capacity, out.data(), terminate);
    EXPECT_LT(n, capacity > 0 ? capacity : 1);
    for (size_t k = capacity; k < out.size(); ++k) EXPECT_EQ(out[k], 0xAA) << k;
    for (size_t k = n + 1; k < capacity; ++k) EXPECT_EQ(out[k], 0xAA) << k;
    if (terminated) *terminated = n < capacity && out[n] == 0;
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

std::string Decode(const char* text) { return Decode(text, Base64_DecodedCapacity(strlen(text))); }

TEST(Base64, StandardVectorsBothWays)
{
    struct Case {
        const char* plain;
        const char* coded;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.plain), c.coded) << c.plain;
        EXPECT_EQ(Decode(c.coded), c.plain) << c.coded;
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string coded = Encode(all);
    EXPECT_EQ(coded.substr(0, 8), "AAECAwQF");
    EXPECT_NE(coded.find('+'), std::string::npos);
    EXPECT_NE(coded.find('/'), std::string::npos);
    EXPECT_EQ(Decode(coded.c_str()), all);
    for (size_t n = 0; n <= 10; ++n) {
        const std::string slice = all.substr(250 - n, n);
        EXPECT_EQ(Decode(Encode(slice).c_str()), slice) << n;
    }
}

TEST(Base64, DecodingStopsAtPaddingAndAtForeignCharacters)
{
    struct Case {
        const char* coded;
        const char* plain;
    } cases[] = {
        {"Zm9v\nYmFy", "foo"},       // a line break after the first group
        {"Zm9vYmFy\n", "foobar"},
        {"Zm9", "fo"},               // 3 characters, no "=": 2 bytes
        {"Zm", "f"},
        {"Z", ""},                   // a single character gives nothing
        {"Zm9vY", "foo"},
        {"Zm9vYg", "foob"},
        {"Zm9v=Zm9v", "foo"},        // nothing after "=" is read
        {"Zg=", "f"},
        {"=Zm9v", ""},
        {" Zm9v", ""},
        {"Zm 9v", "f"},
        {"Zm9v\xc3\xa9Zm9v", "foo"},  // bytes outside ASCII end the text
        {"Zm9v-_", "foo"},            // the URL-safe alphabet is not this one
        {"Zh==", "f"},                // unused low bits are ignored
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.coded), c.plain) << c.coded;
    EXPECT_EQ(Decode(nullptr, 4), "");
}

TEST(Base64, OutputNeverExceedsCapacityLessOne)
{
    bool terminated = false;
    // Capacity 4: at most 3 bytes; after a full 3 no zero byte follows.
    EXPECT_EQ(Decode("Zm9vYmFy", 4, true, &terminated), "foo");
    EXPECT_FALSE(terminated);
    EXPECT_EQ(Decode("Zm8=", 4, true, &terminated), "fo");
    EXPECT_TRUE(terminated);
    EXPECT_EQ(Decode("Zm9vYmFy", 5, true, &terminated), "foob");
    EXPECT_FALSE(terminated);
    EXPECT_EQ(Decode("Zm9vYmFy", 5, false), "foob");
    // Capacity 1 and 0 write nothing at all, not even the zero byte.
    EXPECT_EQ(Decode("Zm9v", 1, true, &terminated), "");
    EXPECT_FALSE(terminated);
    EXPECT_EQ(Decode("Zm9v", 0, true, &terminated), "");
    EXPECT_EQ(Base64_Decode("Zm9v", 100, nullptr, true), 0u);
}

TEST(Base64, CallerSizesHoldTheResult)
{
    for (size_t n = 0; n < 40; ++n) {
        EXPECT_GE((n * 4 + 4) / 3 + 4, Base64_EncodedSize(n)) << n;
        EXPECT_EQ(Base64_DecodedCapacity(n), n * 3 / 4 + 4) << n;
        const std::string plain(n, 'q');
        const std::string coded = Encode(plain);
        bool terminated = false;
        EXPECT_EQ(Decode(coded.c_str(), Base64_DecodedCapacity(coded.size()), true, &terminated),
                  plain);
        EXPECT_TRUE(terminated) << n;
    }
    EXPECT_GT(Base64_DecodedCapacity(SIZE_MAX), SIZE_MAX / 4 * 3);  // no wrap-around
}

TEST(Base64, NullInputEncodesAsEmpty)
{
    char out[8] = "xxxxxxx";
    Base64_Encode(nullptr, 5, out);
    EXPECT_STREQ(out, "");
}

}  // namespace

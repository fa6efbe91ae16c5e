/*
 * Checks the checksum and digest code, and the UTF-16 to UTF-8 conversion, against fixed expected
 * values. Each digest test follows the same order: initialise a context, feed it bytes in one or
 * more calls, finish it, then turn the result into hex text. Two helpers run that sequence for a
 * whole string, while tests about splitting, counters or errors drive the context by hand. Some
 * write the bit counters directly to reach limits that real input would take far too long to
 * reach.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Memory/Memory_CRC32.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Hash.h"

namespace {

std::string MD5Of(const std::string& text)
{
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, text.data(), static_cast<uint32_t>(text.size()));
    MD5_Final(&context);
    // 32 hex digits plus the terminating zero; the SHA-1 text below needs 40 plus one.
    char hex[33];
    MD5_DigestText(&context, hex);
    return hex;
}

std::string SHA1Of(const std::string& text)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, text.data(), static_cast<int32_t>(text.size()));
    // ASSERT_TRUE would not compile here, because it returns void from the enclosing function and
    // this one returns a string. A failure is recorded and the helper carries on.
    EXPECT_TRUE(SHA1_Result(&context));
    char hex[41];
    SHA1_DigestText(&context, hex);
    return hex;
}

TEST(CRC32, HasNoFinalInversion)
{
    CRC32_InitTable();
    // The usual CRC-32 of "abc" is 0x352441C2, and inverting every bit gives 0xCADBBE3D.
    EXPECT_EQ(CRC32_String("abc"), 0xCADBBE3Du);
    // The usual check value of "123456789" is 0xCBF43926; this is its complement.
    EXPECT_EQ(CRC32_String("123456789"), 0x340BC6D9u);
    EXPECT_EQ(CRC32_Compute("abc", 3), 0xCADBBE3Du);
}

TEST(CRC32, EmptyAndNullGiveStartValue)
{
    // With no bytes to process the start value comes back untouched; a final inversion would turn
    // it into 0.
    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Compute("x", 0), 0xFFFFFFFFu);
}

TEST(CRC32, UpdateContinuesAcrossPieces)
{
    const char* text = "The quick brown fox jumps over the lazy dog";
    const size_t n = strlen(text);
    // The text has 43 bytes, so the splits are 0, 7, 14 and so on to 42: the first piece is empty
    // at the start, and the second is a single byte at the end.
    for (size_t split = 0; split <= n; split += 7) {
        // The result can be passed straight back in as the running value because no inversion was
        // applied to it.
        const uint32_t first = CRC32_Update(0xFFFFFFFFu, text, split);
        EXPECT_EQ(CRC32_Update(first, text + split, n - split), CRC32_Compute(text, n)) << split;
    }
}

TEST(CRC32, KeyOfEqualDoublesIsEqual)
{
    const double one = 1.0;
    const double fromInt = static_cast<double>(1);
    const double fromFloat = static_cast<double>(1.0f);
    // The checksum covers the 8 stored bytes, not the numeric value. These match because the bit
    // patterns are identical; 0.0 and -0.0 compare equal but differ in their sign bit.
    EXPECT_EQ(CRC32_Compute(&one, 8), CRC32_Compute(&fromInt, 8));
    EXPECT_EQ(CRC32_Compute(&one, 8), CRC32_Compute(&fromFloat, 8));
}

struct Vector {
    std::string input;
    const char* md5;
    const char* sha1;
};

// Published vectors (RFC 1321, FIPS 180-1) and inputs at the padding edges:
// 55 bytes leave room for the length in one block, 56 need a second block.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f", "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435", "11655326c708d70319be2610e8a57d9a5b959d3b"},
};

TEST(Digests, StandardVectorsAndPaddingEdges)
{
    for (const Vector& v : kVectors) {
        // The length is printed on failure because the long runs of "a" are hard to tell apart by
        // eye.
        EXPECT_EQ(MD5Of(v.input), v.md5) << "length " << v.input.size();
        EXPECT_EQ(SHA1Of(v.input), v.sha1) << "length " << v.input.size();
    }
}

// A million "a" fed in uneven pieces, so blocks fill across calls.
TEST(Digests, ManyUpdatesMatchPublishedMillionA)
{
    const std::string chunk(997, 'a');
    MD5_CTX md5;
    SHA1Context sha1;
    MD5_Init(&md5);
    SHA1_Reset(&sha1);
    size_t left = 1000000;
    size_t piece = 1;
    while (left) {
        const size_t n = std::min({piece, left, chunk.size()});
        MD5_Update(&md5, chunk.data(), static_cast<uint32_t>(n));
        SHA1_Input(&sha1, chunk.data(), static_cast<int32_t>(n));
        left -= n;
        // Sizes run 1, 4, 13, 40, 121, 364, 93 and so on. The result lies between 1 and 1000,
        // never 0, so the loop always advances; the minimum above caps it at the 997 bytes
        // available and at what is left.
        piece = piece * 3 % 1000 + 1;
    }
    MD5_Final(&md5);
    ASSERT_TRUE(SHA1_Result(&sha1));
    char hex[41];
    MD5_DigestText(&md5, hex);
    EXPECT_STREQ(hex, "7707d6ae4e027c70eea2a935c2296f21");
    SHA1_DigestText(&sha1, hex);
    EXPECT_STREQ(hex, "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digests, SplitPointsDoNotChangeTheDigest)
{
    const std::string text(150, 'x');
    const std::string md5 = MD5Of(text);
    const std::string sha1 = SHA1Of(text);
    // 150 bytes are two 64-byte blocks and 22 more. The splits fall on and beside the block and
    // padding edges, and 0 and 150 make one of the two pieces empty.
    for (size_t split : {0, 1, 55, 56, 63, 64, 65, 127, 128, 150}) {
        MD5_CTX m;
        MD5_Init(&m);
        MD5_Update(&m, text.data(), static_cast<uint32_t>(split));
        MD5_Update(&m, text.data() + split, static_cast<uint32_t>(text.size() - split));
        MD5_Final(&m);
        char hex[41];
        MD5_DigestText(&m, hex);
        EXPECT_EQ(hex, md5) << split;

        SHA1Context s;
        SHA1_Reset(&s);
        SHA1_Input(&s, text.data(), static_cast<int32_t>(split));
        SHA1_Input(&s, text.data() + split, static_cast<int32_t>(text.size() - split));
        ASSERT_TRUE(SHA1_Result(&s));
        SHA1_DigestText(&s, hex);
        EXPECT_EQ(hex, sha1) << split;
    }
}

TEST(Digests, MD5DigestBytesAreLittleEndianState)
{
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, "abc", 3);
    EXPECT_EQ(context.count[0], 24u);  // bits, low word first
    EXPECT_EQ(context.count[1], 0u);
    MD5_Final(&context);
    // These are the bytes in the order the hex text shows them. The first state word is therefore
    // 0x98500190, stored lowest byte first.
    const uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                  0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(memcmp(context.digest, expected, 16), 0);
}

TEST(Digests, MD5BitCountCarriesIntoHighWord)
{
    MD5_CTX context;
    MD5_Init(&context);
    // Setting the counter by hand avoids hashing 512 MiB. One more byte adds 8 bits, so the low
    // word wraps to 0 and the high word becomes 1.
    context.count[0] = 0xFFFFFFF8u;  // 2^32 - 8 bits: one byte short of a carry
    MD5_Update(&context, "a", 1);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 1u);
}

TEST(SHA1, ResultIsFinalAndLaterInputCorrupts)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, "abc", 3);
    ASSERT_TRUE(SHA1_Result(&context));
    // The state words hold the digest as numbers: word 0 is its first eight hex digits and word 4
    // its last eight.
    EXPECT_EQ(context.intermediateHash[0], 0xa9993e36u);
    // A second result keeps the digest: no second padding.
    ASSERT_TRUE(SHA1_Result(&context));
    EXPECT_EQ(context.intermediateHash[4], 0x9cd0d89du);
    // Zero bytes change nothing; real input after the result corrupts.
    SHA1_Input(&context, "d", 0);
    EXPECT_TRUE(SHA1_Result(&context));
    SHA1_Input(&context, "d", 1);
    EXPECT_FALSE(SHA1_Result(&context));
}

TEST(SHA1, NegativeLengthAddsNothing)
{
    SHA1Context context;
    SHA1_Reset(&context);
    // The digest checked below is the plain one for "abc", so the negative call must leave the
    // length count and the block untouched as well as not fail.
    SHA1_Input(&context, "abc", -5);
    SHA1_Input(&context, "abc", 3);
    ASSERT_TRUE(SHA1_Result(&context));
    char hex[41];
    SHA1_DigestText(&context, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(SHA1, LengthPastTwoToTheSixtyFourCorrupts)
{
    SHA1Context context;
    SHA1_Reset(&context);
    // The two words together stand at 2^64 - 8 bits, so "a" already wraps the count and "b" must
    // not be taken in.
    context.lengthLow = 0xFFFFFFF8u;
    context.lengthHigh = 0xFFFFFFFFu;
    SHA1_Input(&context, "ab", 2);
    EXPECT_TRUE(context.corrupted);
    EXPECT_EQ(context.messageBlockIndex, 1);  // input stopped at the wrapping byte
    EXPECT_FALSE(SHA1_Result(&context));
}

TEST(WideToNarrow, EncodesUtf8)
{
    struct Case {
        std::u16string input;
        std::string expected;
    };
    // U+1F600 is a surrogate pair in UTF-16 and must become one four-byte sequence, while an
    // unpaired half becomes U+FFFD. The "1" after the euro sign is a separate literal, since a hex
    // escape would otherwise swallow it as another digit.
    const Case cases[] = {
        {u"", ""},
        {u"plain.txt", "plain.txt"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u0141", "\xc5\x81"},
        {u"\u20ac1", "\xe2\x82\xac" "1"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xd800)) + u"x", "\xef\xbf\xbdx"},  // lone high surrogate
        {std::u16string(1, char16_t(0xdc00)), "\xef\xbf\xbd"},          // lone low surrogate
    };
    for (const Case& c : cases) {
        char* narrow = Common_WideToNarrow(c.input.c_str());
        ASSERT_NE(narrow, nullptr);
        EXPECT_EQ(std::string(narrow), c.expected);
        // The caller owns the returned text and releases it with MEM_FREE. An empty input still
        // yields an allocated empty string; only a null input yields null.
        MEM_FREE(narrow);
    }
    EXPECT_EQ(Common_WideToNarrow(nullptr), nullptr);
}

}  // namespace

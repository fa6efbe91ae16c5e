/*
 * Computes MD5 and SHA-1 digests over input fed in pieces, prints them as hexadecimal, and
 * converts UTF-16 text to UTF-8. Each digest keeps its state in a context that must be initialised
 * first, then fed, then finished before its text is taken. MD5_Update copies input in runs and
 * compresses whole blocks straight from it, while SHA1_Input stores byte by byte and compresses
 * whenever its block fills. Finishing pads the message and appends its length in bits,
 * little-endian for MD5 and big-endian for SHA-1. Common_WideToNarrow shares nothing with the
 * digests.
 */
#include "Support/Support_Hash.h"

#include <cstdio>
#include <cstring>

#include "Memory/Memory_Manager.h"

namespace {

// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t RotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// ---------------------------------------------------------------------------
// MD5

// floor(|sin(i + 1)| * 2^32) for i = 0..63.
constexpr uint32_t kMD5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation of each step, four per round.
constexpr int kMD5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Assembled from single bytes, so the result depends on neither the host's byte order nor the
// pointer's alignment: 01 02 03 04 gives 0x04030201. The casts come before the shifts because a
// byte promoted to int could be shifted into the sign bit.
uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The opposite order to LoadLE32, as SHA-1 needs: 01 02 03 04 gives 0x01020304.
uint32_t LoadBE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void MD5_TransformBytes(uint32_t state[4], const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) words[i] = LoadLE32(block + 4 * i);
    MD5_Transform(state, words);
}

// ---------------------------------------------------------------------------
// SHA-1

void SHA1_AddByte(SHA1Context* context, uint8_t byte)
{
    context->messageBlock[context->messageBlockIndex++] = byte;
    context->lengthLow += 8;
    // The low word wraps to 0 after 2^29 bytes, and the carry goes into the high word.
    if (context->lengthLow == 0) {
        ++context->lengthHigh;
        if (context->lengthHigh == 0) context->corrupted = 1;  // past 2^64 - 1 bits
    }
    // Compressing at once keeps messageBlockIndex below 64 between calls, which SHA1_PadMessage
    // relies on when it stores its first byte.
    if (context->messageBlockIndex == 64) SHA1_ProcessBlock(context);
}

// Writes 2 x count + 1 characters, high digit first, so the byte 0xa7 becomes "a7".
void AppendHex(char* text, const uint8_t* bytes, int count)
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    text[2 * count] = '\0';
}

}  // namespace

void MD5_Init(MD5_CTX* context)
{
    // Clearing the counts also empties the buffer, as MD5_Update derives its fill from them.
    memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5_Transform(uint32_t state[4], const uint32_t block[16])
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        // Sixteen steps make a round. Step 20 falls in round 1, takes word (5 x 20 + 1) & 15 = 5
        // and rotates by kMD5Shift[1][0] = 5.
        const int round = i >> 4;
        uint32_t f;
        int word;
        switch (round) {
        case 0: f = (b & c) | (~b & d); word = i; break;
        case 1: f = (d & b) | (~d & c); word = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; word = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); word = (7 * i) & 15; break;
        }
        // The sums wrap modulo 2^32, as the algorithm requires, and b is added after the rotation.
        const uint32_t next = b + RotateLeft(a + f + kMD5Sine[i] + block[word], kMD5Shift[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The result is added to the old state, not stored over it, which chains each block to those
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5_Update(MD5_CTX* context, const void* bytes, uint32_t length)
{
    const auto* input = static_cast<const uint8_t*>(bytes);
    // The buffer's fill comes from the bit count: after 100 bytes the count is 800, and 800 / 8
    // modulo 64 gives 36.
    uint32_t index = (context->count[0] >> 3) & 63;
    const uint32_t bits = length << 3;
    context->count[0] += bits;
    // A sum smaller than what was added means the low word wrapped. The next line adds the top
    // three bits of length that the shift by 3 pushed out.
    if (context->count[0] < bits) ++context->count[1];
    context->count[1] += length >> 29;

    uint32_t used = 0;
    const uint32_t room = 64 - index;
    if (length >= room) {
        memcpy(context->buffer + index, input, room);
        MD5_TransformBytes(context->state, context->buffer);
        // Goes on while a whole block is left; these blocks are compressed from the input without
        // passing through the buffer.
        for (used = room; used + 63 < length; used += 64)
            MD5_TransformBytes(context->state, input + used);
        index = 0;
    }
    // Keeps the tail for the next call. With length 0 nothing is copied, so the input pointer is
    // not used.
    if (length > used) memcpy(context->buffer + index, input + used, length - used);
}

void MD5_Final(MD5_CTX* context)
{
    uint8_t bitCount[8];
    // The count must be saved before padding, because MD5_Update counts the padding bytes too.
    StoreLE32(bitCount, context->count[0]);
    StoreLE32(bitCount + 4, context->count[1]);

    static const uint8_t kPadding[64] = {0x80};
    const uint32_t index = (context->count[0] >> 3) & 63;
    // Fills up to byte 56 of a block: an index of 10 takes 46 bytes, while 60 leaves no room for
    // the length and takes 60, ending at byte 56 of the next block. The 8 length bytes then
    // complete the block, so MD5_Update compresses it and the buffer ends empty.
    MD5_Update(context, kPadding, index < 56 ? 56 - index : 120 - index);
    MD5_Update(context, bitCount, 8);
    for (int i = 0; i < 4; ++i) StoreLE32(context->digest + 4 * i, context->state[i]);
}

void MD5_DigestText(const MD5_CTX* context, char text[33])
{
    // Reads the stored digest, so MD5_Final must have run first.
    AppendHex(text, context->digest, 16);
}

void SHA1_Reset(SHA1Context* context)
{
    // Also clears computed and corrupted, so this is how a finished or corrupted context is used
    // again.
    memset(context, 0, sizeof *context);
    context->intermediateHash[0] = 0x67452301;
    context->intermediateHash[1] = 0xefcdab89;
    context->intermediateHash[2] = 0x98badcfe;
    context->intermediateHash[3] = 0x10325476;
    context->intermediateHash[4] = 0xc3d2e1f0;
}

void SHA1_Input(SHA1Context* context, const void* bytes, int32_t length)
{
    // An empty input is ignored even after the result and does not corrupt the context.
    if (length <= 0) return;
    if (context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    const auto* input = static_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < length && !context->corrupted; ++i) SHA1_AddByte(context, input[i]);
}

void SHA1_ProcessBlock(SHA1Context* context)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(context->messageBlock + 4 * t);
    // Stretches the 16 message words to 80; w[16] comes from w[13], w[8], w[2] and w[0].
    for (int t = 16; t < 80; ++t) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t* h = context->intermediateHash;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (t < 60) {
            // The majority of the three: a result bit is set when at least two of b, c and d have
            // it.
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        const uint32_t next = RotateLeft(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    context->messageBlockIndex = 0;
}

void SHA1_PadMessage(SHA1Context* context)
{
    uint8_t* block = context->messageBlock;
    block[context->messageBlockIndex++] = 0x80;
    // The length needs bytes 56 to 63. An index of 55 becomes 56 and still fits, while 56 becomes
    // 57, so this block is zero-filled and compressed and the length goes into another.
    if (context->messageBlockIndex > 56) {
        while (context->messageBlockIndex < 64) block[context->messageBlockIndex++] = 0;
        SHA1_ProcessBlock(context);
    }
    while (context->messageBlockIndex < 56) block[context->messageBlockIndex++] = 0;
    const uint32_t words[2] = {context->lengthHigh, context->lengthLow};
    // Stores the high word and then the low one, top byte first: the shift runs 24, 16, 8, 0 for
    // each word.
    for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<uint8_t>(words[i >> 2] >> (24 - 8 * (i & 3)));
    SHA1_ProcessBlock(context);
}

bool SHA1_Result(SHA1Context* context)
{
    if (context->corrupted) return false;
    // The flag stops a second call from padding again, which would change the digest.
    if (!context->computed) {
        SHA1_PadMessage(context);
        memset(context->messageBlock, 0, sizeof context->messageBlock);
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return true;
}

void SHA1_DigestText(const SHA1Context* context, char text[41])
{
    for (int i = 0; i < 5; ++i)
        snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(context->intermediateHash[i]));
}

char* Common_WideToNarrow(const char16_t* text)
{
    if (!text) return nullptr;

    // Decodes one code point at text[i] and advances i past it.
    auto next = [text](size_t& i) -> uint32_t {
        const uint32_t unit = text[i++];
        if (unit >= 0xd800 && unit <= 0xdbff) {
            // At the end of the text this reads the terminator, which is no low surrogate, so
            // decoding cannot run past it.
            const uint32_t low = text[i];
            if (low >= 0xdc00 && low <= 0xdfff) {
                ++i;
                // D83D DE00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
                return 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            }
            // The unit after the lone high surrogate has not been consumed and is decoded by
            // itself next.
            return 0xfffd;
        }
        if (unit >= 0xdc00 && unit <= 0xdfff) return 0xfffd;
        return unit;
    };
    auto encodedSize = [](uint32_t cp) -> size_t {
        return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    };

    // The first pass measures and the second writes. Both decode with next and size with
    // encodedSize, so the block fits exactly, with one byte more for the terminator.
    size_t size = 0;
    for (size_t i = 0; text[i];) size += encodedSize(next(i));

    auto* out = static_cast<char*>(MEM_ALLOC_NOCLEAR(size + 1));
    if (!out) return nullptr;
    size_t o = 0;
    for (size_t i = 0; text[i];) {
        const uint32_t cp = next(i);
        switch (encodedSize(cp)) {
        case 1:
            out[o++] = static_cast<char>(cp);
            break;
        case 2:
            out[o++] = static_cast<char>(0xc0 | (cp >> 6));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3f));
            break;
        case 3:
            // U+20AC takes this form and becomes e2 82 ac.
            out[o++] = static_cast<char>(0xe0 | (cp >> 12));
            out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3f));
            break;
        default:
            out[o++] = static_cast<char>(0xf0 | (cp >> 18));
            out[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3f));
            break;
        }
    }
    out[o] = '\0';
    return out;
}

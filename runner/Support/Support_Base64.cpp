/*
 * Converts bytes to Base64 text and back through 24-bit groups: three bytes on one side, four
 * 6-bit digits on the other. kAlphabet and DigitValue are inverse mappings and must change
 * together.
 */
#include "Support/Support_Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, -1 for anything else.
int DigitValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void Base64_Encode(const void* bytes, size_t count, char* output)
{
    if (!output) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (!in) count = 0;
    char* out = output;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // The bytes of "Man" form 0x4D616E, whose four 6-bit pieces 19, 22, 5 and 46 give "TWFu".
        const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    const size_t left = count - i;
    if (left > 0) {
        // Missing bytes count as zero bits, so a lone "M" gives "TQ==" and "Ma" gives "TWE=".
        uint32_t group = uint32_t{in[i]} << 16;
        if (left == 2) group |= uint32_t{in[i + 1]} << 8;
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

size_t Base64_Decode(const char* text, size_t capacity, uint8_t* output, bool terminate)
{
    if (!output) capacity = 0;
    // The last byte of output is held back for the terminator; a capacity of 0 stays 0 rather than
    // wrapping.
    const size_t limit = capacity > 0 ? capacity - 1 : 0;
    size_t written = 0;
    auto put = [&](uint32_t byte) {
        if (written < limit) output[written++] = static_cast<uint8_t>(byte);
    };

    if (text) {
        uint32_t group = 0;
        int have = 0;
        for (const char* c = text; *c; ++c) {
            const int digit = DigitValue(static_cast<unsigned char>(*c));
            if (digit < 0) break;  // "=", blanks and anything else end the text
            group = (group << 6) | static_cast<uint32_t>(digit);
            if (++have == 4) {
                // put keeps the low 8 bits, so the higher bytes of the group need no masking.
                put(group >> 16);
                put(group >> 8);
                put(group);
                group = 0;
                have = 0;
            }
        }
        // Two digits carry 12 bits and three carry 18; the shifts drop the 4 or 2 spare low bits.
        if (have == 2) {
            put(group >> 4);
        } else if (have == 3) {
            put(group >> 10);
            put(group >> 2);
        }
    }
    if (terminate && written < limit) output[written] = 0;
    return written;
}

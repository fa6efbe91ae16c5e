/*
 * Keeps one block of generator state, sixteen 32-bit words with a position, a mask and the last
 * seed, and takes every draw from it. Random_Next is the step that advances the words; the
 * integer, real and 64-bit draws reduce or scale its output, so the number and order of calls
 * decide what later callers get. Reseeding refills the words and restarts the position but keeps
 * the mask.
 */
#include "Support/Support_Random.h"

namespace {

struct RandomState {
    uint32_t words[kRandomWords];
    int index;
    uint32_t mask;
    uint32_t seed;
};

// Each word is made from the previous one: the product's upper half, sign
// extended, keeps 31 bits, so bits 16 to 30 repeat the product's sign bit.
constexpr RandomState Seeded(uint32_t seed, uint32_t mask)
{
    RandomState s{};
    uint32_t x = seed;
    for (int i = 0; i < kRandomWords; ++i) {
        // The product wraps as unsigned and only then becomes signed for the shift. Seed 0 gives
        // 2531011, whose upper half 38 is the first word; 38 gives 10663505 and the second word
        // 162.
        const int32_t p = static_cast<int32_t>(x * 214013u + 2531011u);
        x = static_cast<uint32_t>(p >> 16) & 0x7FFFFFFFu;
        s.words[i] = x;
    }
    s.index = 0;
    s.mask = mask;
    s.seed = seed;
    return s;
}

// Constant-initialised, so the load state exists before any constructor runs.
constinit RandomState g_random = Seeded(0, kRandomMask);

}  // namespace

uint32_t Random_SetSeed(uint32_t seed)
{
    g_random = Seeded(seed, g_random.mask);
    return seed;
}

uint32_t Random_GetSeed() { return g_random.seed; }

uint32_t Random_Next()
{
    uint32_t* w = g_random.words;
    int i = g_random.index;
    const uint32_t a = w[i];
    const uint32_t c = w[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    uint32_t d = w[(i + 9) & 15];
    d ^= d >> 11;
    const uint32_t e = b ^ d;
    w[i] = e;
    // Adding 15 modulo 16 steps the position back by one, from 0 round to 15.
    i = (i + 15) & 15;
    g_random.index = i;
    const uint32_t f = w[i];
    w[i] = f ^ b ^ e ^ ((e << 5) & g_random.mask) ^ (f << 2) ^ (b << 18) ^ (d << 28);
    return w[i];
}

uint32_t Random_Int(int32_t n)
{
    const uint32_t draw = Random_Next();
    // Negating after the conversion to unsigned gives INT32_MIN its magnitude 2147483648 without
    // signed overflow.
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return magnitude ? draw % magnitude : 0;
}

double Random_Real(double x)
{
    return static_cast<double>(Random_Next()) * (1.0 / 4294967296.0) * x;
}

uint64_t Random_Below(uint64_t magnitude)
{
    const uint64_t lo = Random_Next();
    const uint64_t hi = Random_Next() & 0x7FFFFFFFu;
    const uint64_t v = (hi << 32) | lo;
    return magnitude ? v % magnitude : v;
}

int64_t Random_Int64Below(int64_t n)
{
    const uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t r = Random_Below(magnitude);  // below 2^63, so it fits either sign
    return n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

void Random_SelectVariant(bool oldVersion) { g_random.mask = oldVersion ? kRandomMaskOld : kRandomMask; }

uint32_t Random_MaskWord() { return g_random.mask; }

uint32_t Random_SeedFromClock(uint64_t t)
{
    const uint32_t lo = static_cast<uint32_t>(t);
    const uint32_t hi = static_cast<uint32_t>(t >> 32);
    return (lo + hi) ^ (lo >> 16) ^ (lo << 16);
}

uint32_t Random_Word(int index) { return index >= 0 && index < kRandomWords ? g_random.words[index] : 0; }

int Random_Index() { return g_random.index; }

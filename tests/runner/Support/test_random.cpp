/*
 * Pins the random generator to exact numbers: its state words after seeding, its first raw draws,
 * and how each reduction turns raw draws into a bounded value. The generator is one shared state,
 * so tests take raw draws, reseed with the same value to rewind, and compare the reductions with
 * those draws. The order of calls therefore decides which raw draw a line sees.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Support/Support_Random.h"

namespace {

// Puts the generator back in its load state around each test.
struct RandomGenerator : ::testing::Test {
    // Both calls are needed, since seeding alone keeps the chosen mask.
    void SetUp() override
    {
        Random_SelectVariant(false);
        Random_SetSeed(0);
    }
    void TearDown() override
    {
        Random_SelectVariant(false);
        Random_SetSeed(0);
    }
    // Advances the shared generator by n; reseed to replay the same numbers.
    static std::vector<uint32_t> Draws(int n)
    {
        std::vector<uint32_t> d;
        for (int i = 0; i < n; ++i) d.push_back(Random_Next());
        return d;
    }
};

TEST_F(RandomGenerator, SeedZeroGivesTheLoadWordsAndDraws)
{
    EXPECT_EQ(Random_Word(0), 38u);
    EXPECT_EQ(Random_Word(1), 162u);
    EXPECT_EQ(Random_Word(2), 567u);
    EXPECT_EQ(Random_Word(3), 1890u);
    EXPECT_EQ(Random_Index(), 0);
    EXPECT_EQ(Draws(3), (std::vector<uint32_t>{3451936207u, 4135062255u, 1095073265u}));
    // Rewound so that the real uses the first draw: 3451936207 / 2^32 = 0.80371652...
    Random_SetSeed(0);
    EXPECT_DOUBLE_EQ(Random_Real(1.0), 0.8037165289279073);
}

TEST_F(RandomGenerator, SeedFillsBitsSixteenToThirtyFromTheProductSign)
{
    EXPECT_EQ(Random_SetSeed(12345), 12345u);
    EXPECT_EQ(Random_GetSeed(), 12345u);
    // 2147458464 is 0x7FFF0000 + 40352, with bits 16 to 30 all set; word 1, 16102, has none of
    // them set.
    EXPECT_EQ(Random_Word(0), 2147458464u);
    EXPECT_EQ(Random_Word(1), 16102u);
    EXPECT_EQ(Random_Word(2), 2147470732u);
    EXPECT_EQ(Random_Word(3), 2147474276u);
    EXPECT_EQ(Draws(3), (std::vector<uint32_t>{1715860630u, 540338984u, 2181573377u}));
}

TEST_F(RandomGenerator, OldVersionMaskChangesNoDraw)
{
    const std::vector<uint32_t> current = Draws(200);
    Random_SetSeed(0);
    Random_SelectVariant(true);
    EXPECT_EQ(Random_MaskWord(), kRandomMaskOld);
    EXPECT_EQ(Draws(200), current);
    // Reseeding keeps the chosen mask.
    Random_SetSeed(7);
    EXPECT_EQ(Random_MaskWord(), kRandomMaskOld);
}

TEST_F(RandomGenerator, ReductionsAndTheirDrawCounts)
{
    // Each reduction is checked against the raw draws of the same seed.
    const std::vector<uint32_t> raw = Draws(4);
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(7), raw[0] % 7);
    // The sign of the argument is dropped here, unlike in the 64-bit reduction below, which
    // returns a negative result for a negative bound.
    EXPECT_EQ(Random_Int(-7), raw[1] % 7);
    // The first draw is the low half and the second the high half without its top bit, which
    // leaves 63 bits.
    const uint64_t v = (uint64_t{raw[3] & 0x7FFFFFFFu} << 32) | raw[2];
    EXPECT_EQ(Random_Int64Below(-1000003), -static_cast<int64_t>(v % 1000003));

    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(INT32_MIN), raw[0] % 0x80000000u);  // |n| taken unsigned
    Random_SetSeed(0);
    Random_Next();
    Random_Next();
    EXPECT_EQ(Random_Index(), 14);  // two words back from 0
    Random_SetSeed(0);
    Random_Int64Below(5);
    EXPECT_EQ(Random_Index(), 14);  // two draws for a 64-bit draw
    Random_SetSeed(0);
    const uint64_t first = (uint64_t{raw[1] & 0x7FFFFFFFu} << 32) | raw[0];
    // The bound's magnitude is 2^63, above any 63-bit value, so the modulo changes nothing.
    EXPECT_EQ(Random_Int64Below(INT64_MIN), -static_cast<int64_t>(first));  // no overflow at the edge
}

TEST_F(RandomGenerator, SeedFromTheClockMixesBothHalves)
{
    EXPECT_EQ(Random_SeedFromClock(0), 0u);
    const uint64_t t = (uint64_t{0x12345678} << 32) | 0x9ABCDEF0u;
    const uint32_t lo = 0x9ABCDEF0u, hi = 0x12345678u;
    // The two shifts swap the halves of lo: 0xACF13568 ^ 0xDEF09ABC = 0x7201AFD4.
    EXPECT_EQ(Random_SeedFromClock(t), (lo + hi) ^ (lo >> 16) ^ (lo << 16));
}

}  // namespace

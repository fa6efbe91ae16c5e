/*
 * Pins the conversions from a real to integers and to single precision at the edges of their
 * ranges. Integer results that do not fit, NaN and the infinities become 0 unless the caller
 * passes another fallback, while a single overflows to infinity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Code/Code_Convert.h"

TEST(RealToInt, TruncatesTowardZeroAndRefusesWhatDoesNotFit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case { double d; int32_t i32; int64_t i64; uint32_t u32; };
    // The range applies after truncation: 2147483647.9 still fits an int32 as 2147483647, whereas
    // 2147483648.0 gives 0.
    const Case cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, -2, 0},
        {2147483647.9, 2147483647, 2147483647, 2147483647u},
        {2147483648.0, 0, 2147483648LL, 2147483648u},
        {-2147483648.9, INT32_MIN, -2147483648LL, 0},
        {-2147483649.0, 0, -2147483649LL, 0},
        {4294967295.5, 0, 4294967295LL, 4294967295u},
        {4294967296.0, 0, 4294967296LL, 0},
        {-9223372036854775808.0, 0, INT64_MIN, 0},
        {9223372036854775808.0, 0, 0, 0},
        {1e20, 0, 0, 0},
        {inf, 0, 0, 0},
        {-inf, 0, 0, 0},
        {nan, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real_ToInt32(c.d), c.i32) << c.d;
        EXPECT_EQ(Real_ToInt64(c.d), c.i64) << c.d;
        EXPECT_EQ(Real_ToUInt32(c.d), c.u32) << c.d;
    }
    EXPECT_EQ(Real_ToInt<int32_t>(nan, -1), -1);
}

TEST(RealToInt, RoundsToNearestEvenForIntegerVariables)
{
    // Rounding comes before the range check. 2147483647.5 is a tie that goes to the even
    // 2147483648, which does not fit, while -2147483648.5 goes to INT32_MIN, which does.
    const struct { double d; int32_t r; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.51, 3},
        {2147483647.4, 2147483647}, {2147483647.5, 0}, {-2147483648.5, INT32_MIN},
        {-2147483649.0, 0},
        {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Real_RoundInt32(c.d), c.r) << c.d;
}

TEST(RealToSingle, RoundsToNearestAndOverflowsToInfinity)
{
    const float fmax = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const struct { double d; float f; } cases[] = {
        {0.1, 0.1f}, {-2.5, -2.5f}, {1e300, inf}, {-1e300, -inf},
        // Just below the midpoint above the largest float rounds down to it.
        {0x1.fffffefffffffp+127, fmax}, {0x1.ffffffp+127, inf}, {-0x1.ffffffp+127, -inf},
    };
    for (const auto& c : cases) EXPECT_EQ(Real_ToSingle(c.d), c.f) << c.d;
    // NaN is unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(Real_ToSingle(std::nan(""))));
}

TEST(RealToInt, RoundsTheSingleValueForSingleIntegerVariables)
{
    // The value is rounded twice, first to a float and then to an integer, so the first step can
    // create a tie or leave the int32 range.
    const struct { double d; int32_t r; } cases[] = {
        {2.5, 2}, {3.5, 4}, {-0.5, 0}, {0.6, 1}, {-0.6, -1},
        // 0.5 + 1e-12 narrows to exactly 0.5 before it is rounded.
        {0.500000000001, 0},
        // 2147483520 is the largest float below 2^31; 2147483647 narrows to 2^31.
        {2147483520.0, 2147483520}, {2147483647.0, 0}, {-2147483648.0, INT32_MIN},
        {1e300, 0}, {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Real_RoundInt32Single(c.d), c.r) << c.d;
}

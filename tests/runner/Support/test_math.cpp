/*
 * Checks the numeric helpers of Support_Math against fixed inputs and exact results, with a
 * tolerance just where trigonometry leaves rounding noise. RValue lists go through the min, max
 * and choose cores, while the random cores draw from the shared generator after a fixed seed. Both
 * g_MathEpsilon and that generator outlive a test, so the tests that change them put back the
 * saved epsilon or seed 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Code/Code_Compare.h"
#include "Code/Code_Value.h"
#include "Support/Support_Math.h"
#include "Support/Support_Random.h"

namespace {

// -0.0 == 0.0 is true, so equality alone cannot tell the two zeros apart; the sign bit settles it.
bool NegativeZero(double d) { return d == 0.0 && std::signbit(d); }

TEST(MathCores, PointDirectionAxesAndQuadrants)
{
    struct Case {
        float x1, y1, x2, y2;
        double expected;
    };
    // Y grows downward while angles turn counter-clockwise: from (0,0) to (0,5) is 270 and to
    // (0,-5) is 90. Coinciding points give 0.
    const Case cases[] = {
        {0, 0, 0, 5, 270},   {0, 0, 0, -5, 90},   {3, 3, 3, 3, 0},     {0, 0, -10, 0, 180},
        {0, 0, 10, -10, 45}, {0, 0, -10, -10, 135}, {0, 0, -10, 10, 225}, {0, 0, 10, 10, 315},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Math_PointDirection(c.x1, c.y1, c.x2, c.y2), c.expected, 1e-4)
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    EXPECT_TRUE(NegativeZero(Math_PointDirection(0, 0, 10, 0)));
}

TEST(MathCores, LengthDirSnapsNearlyWholeResults)
{
    // In floating point the cosine of 90 degrees is a tiny residue rather than 0; snapping removes
    // it, and the zero that remains keeps a minus sign.
    EXPECT_TRUE(NegativeZero(Math_LengthDirX(10, 90)));
    EXPECT_EQ(Math_LengthDirY(10, 90), -10.0f);
    EXPECT_TRUE(NegativeZero(Math_LengthDirY(10, 0)));
    EXPECT_EQ(Math_LengthDirX(1.5f, 0), 1.5f);
    EXPECT_EQ(Math_LengthDirX(10, 180), -10.0f);
    EXPECT_NEAR(Math_LengthDirX(10, 45), 7.0710678, 1e-5);
    EXPECT_NEAR(Math_LengthDirY(10, 45), -7.0710678, 1e-5);
}

TEST(MathCores, AngleDifferenceIsTheSignedShortestTurn)
{
    // First minus second, brought into a half turn: 10 - 350 = -340, and + 360 gives 20.
    EXPECT_EQ(Math_AngleDifference(10, 350), 20.0f);
    EXPECT_EQ(Math_AngleDifference(350, 10), -20.0f);
    // A half turn comes out as -180 from either side, so +180 is not a result here.
    EXPECT_EQ(Math_AngleDifference(180, 0), -180.0f);
    EXPECT_EQ(Math_AngleDifference(0, 180), -180.0f);
    EXPECT_EQ(Math_AngleDifference(-720, 90), -90.0f);
    EXPECT_EQ(Math_AngleDifference(45, 45), 0.0f);
}

TEST(MathCores, DistancesInSinglePrecision)
{
    EXPECT_EQ(Math_PointDistance(0, 0, 3, 4), 5.0f);
    EXPECT_EQ(Math_PointDistance3D(1, 1, 1, 3, 4, 7), 7.0f);
    EXPECT_EQ(Math_PointDistance(0.1f, 0, 0, 0), 0.1f);
}

TEST(MathCores, DoublePrecisionHelpers)
{
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    EXPECT_EQ(Math_Round(2.5), 2);
    EXPECT_EQ(Math_Round(3.5), 4);
    EXPECT_EQ(Math_Round(-2.5), -2);
    // 3000000000 is above INT32_MAX (2147483647) and gives 0, as NaN does.
    EXPECT_EQ(Math_Round(3000000000.0), 0);
    EXPECT_EQ(Math_Round(NAN), 0);
    EXPECT_EQ(Math_Sign(-3), -1);
    EXPECT_EQ(Math_Sign(0), 0);
    EXPECT_EQ(Math_Sign(1e-300), 1);
    // This angle falls just short of a quarter turn, so its raw cosine is about 1.8e-9; exactly 0
    // is expected.
    EXPECT_EQ(Math_Cos(90 * 3.14159265 / 180), 0.0);
    // The expected value is pi rounded to a float and widened again, not the double pi.
    EXPECT_DOUBLE_EQ(Math_DegToRad(180), 3.1415927410125732);
    EXPECT_EQ(Math_CompareReals(1, 2), -1);
    EXPECT_EQ(Math_CompareReals(2, 2), 0);
    EXPECT_EQ(Math_CompareReals(3, 2), 1);
}

TEST(MathCores, EpsilonIgnoresValuesOutsideZeroToOne)
{
    const double saved = g_MathEpsilon;
    Math_SetEpsilon(0.25);
    EXPECT_EQ(g_MathEpsilon, 0.25);
    for (double ignored : {1.0, -0.5, std::nan(""), 5.0}) {
        Math_SetEpsilon(ignored);
        EXPECT_EQ(g_MathEpsilon, 0.25) << ignored;
    }
    // Zero is accepted but stored as 1e-11.
    Math_SetEpsilon(0);
    EXPECT_EQ(g_MathEpsilon, 1e-11);
    // Assigned directly, because the setter would ignore some values and change 0.
    g_MathEpsilon = saved;
}

TEST(MathCores, MinKeepsTheWinnersKindAndTheEarlierOnTies)
{
    RValue a = RValue_Real(3), b = RValue_Undefined(), c = RValue_Real(2), text = RValue_Undefined();
    RValue_SetInt32(&b, 2);
    RValue_SetString(&text, "1");
    RValue* values[] = {&a, &b, &c, &text};
    RValue result = RValue_Undefined();
    // The count limits the list: with 3 the text at the end takes no part.
    Math_Min(&result, 3, values);
    EXPECT_EQ(result.Kind(), VALUE_INT32);  // 2 as an int32 came before the real 2
    EXPECT_EQ(result.v32, 2);
    Math_Min(&result, 4, values);
    EXPECT_EQ(result.Kind(), VALUE_STRING);  // a string's number counts
    EXPECT_EQ(result.pStr, text.pStr);
    Math_Max(&result, 4, values);
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 3);
    Math_Max(&result, 0, values);
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 0);
    RValue::Free(&result);
    RValue::Free(&text);
}

TEST(MathCores, RandomCoresStayInRangeAndDrawAsDocumented)
{
    Random_SetSeed(99);
    for (int i = 0; i < 500; ++i) {
        // A negative argument spans from itself up to 0, both ends included.
        const int32_t n = Math_IRandom(-3);
        EXPECT_TRUE(n >= -3 && n <= 0) << n;
        const int32_t r = Math_IRandomRange(7, 3);
        EXPECT_TRUE(r >= 3 && r <= 7) << r;
        const int32_t wide = Math_IRandomRange(INT32_MIN, INT32_MAX);  // the whole 32-bit range
        (void)wide;
        // Swapped bounds are accepted, and the upper one stays excluded for reals.
        const double d = Math_RandomRange(4, -2);
        EXPECT_TRUE(d >= -2 && d < 4) << d;
    }
    EXPECT_EQ(Math_IRandomRange(5, 5), 5);
    EXPECT_EQ(Math_RandomRange(4, 4), 4.0);

    // The index steps backward and wraps at 16: from 0, one draw leaves 15 and two leave 14.
    Random_SetSeed(1);
    Math_IRandom(0);
    EXPECT_EQ(Random_Index(), 14);  // two draws even for a span of one
    Random_SetSeed(1);
    Math_RandomRange(0, 1);
    EXPECT_EQ(Random_Index(), 15);

    RValue text = RValue_Undefined();
    RValue_SetString(&text, "shared");
    RValue* values[] = {&text};
    RValue result = RValue_Undefined();
    Math_Choose(&result, 1, values);
    EXPECT_EQ(result.pStr, text.pStr);  // a reference, not a copy
    Math_Choose(&result, 0, values);
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    RValue::Free(&result);
    RValue::Free(&text);
    Random_SetSeed(0);
}

}  // namespace

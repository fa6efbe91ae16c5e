/*
 * Calls the random, math, kind, array and string built-ins by their registered names and checks
 * the values, kinds and messages that come back. The fixture registers the family afresh for each
 * test and resets the seed and the error state, so the fixed random numbers hold whatever test ran
 * before. N returns a result as a double, while CallBuiltin with Show also reveals its kind.
 * Failures arrive by two routes: Shown() gives the text of a non-fatal error, and
 * FatalErrorCollector::Take() hands over the fatal ones. Arrays are built by NewArray through the
 * built-ins themselves, so a broken array_set fails most array tests at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Code/Code_Compare.h"
#include "Code/Code_Error.h"
#include "Function/Function_Math.h"
#include "Support/Support_Random.h"
#include "runner/Function/library_calls.h"

namespace {

// The family as the system registers it: random numbers, the double and the
// single precision math, kind tests and conversions, arrays, strings.
const std::vector<RegistryRow> kMathFamily = {
    {"random", 1, 0}, {"random_range", 2, 0}, {"irandom", 1, 0}, {"irandom_range", 2, 0},
    {"choose", -1, 0}, {"random_set_seed", 1, 0}, {"random_get_seed", 0, 0}, {"randomize", 0, 0},
    {"randomise", 0, 0}, {"random_use_old_version", 1, 0},

    {"abs", 1, 0}, {"sign", 1, 0}, {"round", 1, 0}, {"floor", 1, 0}, {"ceil", 1, 0}, {"frac", 1, 0},
    {"sqrt", 1, 0}, {"sqr", 1, 0}, {"power", 2, 0}, {"exp", 1, 0}, {"ln", 1, 0}, {"log2", 1, 0},
    {"log10", 1, 0}, {"logn", 2, 0}, {"degtorad", 1, 0}, {"radtodeg", 1, 0}, {"lerp", 3, 1},
    {"clamp", 3, 1}, {"min", -1, 0}, {"min3", 3, 0}, {"max", -1, 0}, {"max3", 3, 0}, {"mean", -1, 0},
    {"median", -1, 0}, {"dot_product", 4, 0}, {"dot_product_3d", 6, 0}, {"math_set_epsilon", 1, 0},
    {"math_get_epsilon", 0, 0},

    {"sin", 1, 0}, {"cos", 1, 0}, {"tan", 1, 0}, {"arcsin", 1, 0}, {"arccos", 1, 0}, {"arctan", 1, 0},
    {"arctan2", 2, 0}, {"dsin", 1, 0}, {"dcos", 1, 0}, {"dtan", 1, 0}, {"darcsin", 1, 0},
    {"darccos", 1, 0}, {"darctan", 1, 0}, {"darctan2", 2, 0}, {"point_distance", 4, 0},
    {"point_distance_3d", 6, 0}, {"point_direction", 4, 0}, {"lengthdir_x", 2, 0},
    {"lengthdir_y", 2, 0}, {"dot_product_normalised", 4, 0}, {"dot_product_normalized", 4, 0},
    {"dot_product_3d_normalised", 6, 0}, {"dot_product_3d_normalized", 6, 0},
    {"angle_difference", 2, 0},

    {"is_real", 1, 0}, {"is_string", 1, 0}, {"is_array", 1, 0}, {"is_ptr", 1, 0}, {"is_vec3", 1, 0},
    {"is_undefined", 1, 0}, {"is_int32", 1, 0}, {"is_vec4", 1, 0}, {"is_matrix", 1, 0},
    {"is_int64", 1, 0}, {"is_bool", 1, 0}, {"typeof", 1, 0}, {"real", 1, 0}, {"string", 1, 0},
    {"int64", 1, 0}, {"ptr", 1, 0},
    {"array_create", -1, 0}, {"array_length_1d", 1, 0}, {"array_length_2d", 2, 0},
    {"array_height_2d", 1, 0}, {"array_get", 2, 0}, {"array_get_2D", 3, 0}, {"array_set", 3, 0},
    {"array_set_pre", 3, 0}, {"array_set_post", 3, 0}, {"array_set_2D", 4, 0},
    {"array_set_2D_pre", 4, 0}, {"array_set_2D_post", 4, 0}, {"array_equals", 2, 0},
    {"array_copy", 5, 0},

    {"string_length", 1, 0}, {"string_byte_length", 1, 0}, {"string_char_at", 2, 0},
    {"string_ord_at", 2, 0}, {"string_byte_at", 2, 0}, {"string_set_byte_at", 3, 0},
    {"string_copy", 3, 0}, {"string_delete", 3, 0}, {"string_insert", 3, 0}, {"string_pos", 2, 0},
    {"string_count", 2, 0}, {"string_replace", 3, 0}, {"string_replace_all", 3, 0},
    {"string_lower", 1, 0}, {"string_upper", 1, 0}, {"string_letters", 1, 0},
    {"string_digits", 1, 0}, {"string_lettersdigits", 1, 0}, {"string_repeat", 2, 0},
    {"string_format", 3, 0}, {"string_hash_to_newline", 1, 0}, {"chr", 1, 0}, {"ansi_char", 1, 0},
    {"ord", 1, 0},
};

// At file scope because the clock function is a lambda without captures, which could not read a
// local variable of the test.
uint64_t g_clock = 0;

// Guards the global state that the built-ins share: the registry, the error state, the random
// generator, its clock and the epsilon. A test that changes other global state has to put it back
// itself.
struct MathFunctions : ::testing::Test {
    FatalErrorCollector errors;
    // Read when the fixture is constructed, before SetUp and the test body, so TearDown can put
    // back the value the test started with.
    double savedEpsilon = g_MathEpsilon;

    // The registry is emptied before the family is registered, so the registry test meets these
    // rows alone. Headless is set after the error reset, so it is true whatever the reset does to
    // the options.
    void SetUp() override
    {
        Builtin_FreeAll();
        InitMathFunctions();
        Error_Reset();
        g_ErrorOptions.headless = true;
        Random_SetSeed(0);
    }
    // Removes the injected clock and puts the epsilon back. Otherwise a later randomize would
    // still read g_clock, and the epsilon test would not find its default of 1e-10.
    void TearDown() override
    {
        Builtin_FreeAll();
        Error_Reset();
        Random_SetSeed(0);
        Math_SetRandomizeClock(nullptr);
        g_MathEpsilon = savedEpsilon;
    }
    // Here N makes the call and Real builds an argument; in the layer tests N builds an argument
    // instead.
    static double N(const char* name, std::vector<Val> args = {}) { return CallReal(name, std::move(args)); }
    // A non-fatal error's text, or "" when none was shown.
    static std::string Shown() { return Error_GetLastErrorText(); }
};

// The order of the table counts as well as each row's name and numbers, so a new built-in must be
// added at the place where it is registered.
TEST_F(MathFunctions, RegistryHoldsTheFamilyInOrder) { ExpectRegistry(kMathFamily); }

// ---- random numbers -----------------------------------------------------------------------

TEST_F(MathFunctions, DrawsFollowTheSeedAndTheDrawCounts)
{
    // SetUp seeded with 0, and the first draw for that seed is 3451936207; divided by 2^32 this
    // gives the value here. The choose test below uses the same draw.
    EXPECT_DOUBLE_EQ(N("random", {Real(1)}), 0.8037165289279073);
    EXPECT_EQ(N("random_set_seed", {Real(12345)}), 0);
    EXPECT_EQ(N("random_get_seed"), 12345);
    EXPECT_DOUBLE_EQ(N("random", {Real(2)}), 2 * 1715860630.0 / 4294967296.0);
    // The bounds are put in order first: the second draw is about 0.126 of the span, so the result
    // is 0 + 1.26. Left as given, 10 and 0 would yield about 8.74.
    EXPECT_DOUBLE_EQ(N("random_range", {Real(10), Real(0)}), 10 * 540338984.0 / 4294967296.0);
    EXPECT_EQ(N("random_set_seed", {Real(-1)}), 0);  // read as unsigned 32 bits
    EXPECT_EQ(N("random_get_seed"), 4294967295.0);

    // irandom takes two draws, also for a span of one; 2.9 reads as 2.
    Random_SetSeed(5);
    // The value drawn after irandom works as a draw counter. With the same seed, it comes out
    // equal again only if irandom used up the same number of draws.
    const double two = N("irandom", {Real(2)});
    const double third = N("random", {Real(1)});
    Random_SetSeed(5);
    EXPECT_EQ(N("irandom", {Real(2.9)}), two);
    EXPECT_EQ(N("random", {Real(1)}), third);
    Random_SetSeed(5);
    EXPECT_EQ(N("irandom", {Real(0)}), 0);
    EXPECT_EQ(N("random", {Real(1)}), third);

    // Negative arguments and reversed bounds must stay in range. irandom includes both ends,
    // whereas random(-2) never reaches -2, since a draw is always below 1. The generator goes on
    // from seed 5, so the 200 rounds are the same in each run.
    for (int i = 0; i < 200; ++i) {
        const double n = N("irandom", {Real(-3)});
        EXPECT_TRUE(n >= -3 && n <= 0 && n == std::floor(n)) << n;
        const double r = N("irandom_range", {Real(7), Real(3)});
        EXPECT_TRUE(r >= 3 && r <= 7) << r;
        const double x = N("random", {Real(-2)});
        EXPECT_TRUE(x > -2 && x <= 0) << x;
    }
    EXPECT_EQ(N("irandom_range", {Real(5), Real(5)}), 5);
    EXPECT_EQ(N("random_range", {Real(4), Real(4)}), 4);
    EXPECT_EQ(N("random", {Real(0)}), 0);
    EXPECT_EQ(N("irandom", {I64(INT64_MAX)}) >= 0, true);  // no overflow adding one
}

TEST_F(MathFunctions, ChooseCopiesAnArgumentAndDrawsNothingWithoutOne)
{
    // The generator's position is compared before and after, which shows that a call without
    // arguments uses no draw.
    const int index = Random_Index();
    EXPECT_EQ(N("choose"), 0);
    EXPECT_EQ(Random_Index(), index);
    Val text = Str("shared");
    const Val chosen = CallBuiltin("choose", {text});
    // The pointers are equal, so the chosen text shares the argument's string record and is not a
    // new copy.
    EXPECT_EQ(chosen.v.pStr, text.v.pStr);
    // Seeds again so that the pick uses the first draw of seed 0, whatever the single-argument
    // call did to the generator.
    Random_SetSeed(0);
    const Val picked = CallBuiltin("choose", {Real(10), I32(11), Str("12")});
    EXPECT_EQ(Show(picked), "i11");  // 3451936207 % 3 = 1, the kind kept
}

TEST_F(MathFunctions, RandomizeSeedsFromTheInjectedClock)
{
    g_clock = (uint64_t{3} << 32) | 0x00010002u;
    Math_SetRandomizeClock([] { return g_clock; });
    const double seed = N("randomize");
    // The expected seed is computed from the clock by the same helper, so this test checks the
    // wiring and not the formula.
    EXPECT_EQ(seed, Random_SeedFromClock(g_clock));
    EXPECT_EQ(N("random_get_seed"), seed);
    const double first = N("random", {Real(1)});
    // The clock stands still, so the other spelling gives the same seed. The next draw then
    // repeats the first one, which it would not do if the generator had simply run on.
    EXPECT_EQ(N("randomise"), seed);
    EXPECT_EQ(N("random", {Real(1)}), first);
    EXPECT_EQ(N("random_use_old_version", {Real(1)}), 0);
    EXPECT_EQ(Random_MaskWord(), kRandomMaskOld);
    // Switching back is part of the check and also cleans up, since TearDown has no call of its
    // own for the mask.
    N("random_use_old_version", {Real(0)});
    EXPECT_EQ(Random_MaskWord(), kRandomMask);
}

// ---- math ------------------------------------------------------------------------------------

TEST_F(MathFunctions, NumbersOfTheDoubleAndSinglePrecisionBuiltins)
{
    // The expected value is compared with a tolerance of 1e-6, so a row cannot tell single from
    // double precision. Exact checks for that follow the loop.
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding 3000000000, past
    // the signed 32-bit range, gives 0. With reversed bounds clamp returns the upper one. The
    // median of 1, 2, 3, 4 is the upper middle value 3, not 2.5. logn takes the base first. Angles
    // grow counterclockwise while y grows downwards, so (0,5) lies at 270 and lengthdir_y(10, 90)
    // is -10. angle_difference(10, 350) turns -340 into 20, and a difference of 180 comes out as
    // -180.
    const std::vector<Case> cases = {
        {"abs", {-2.5}, 2.5},
        {"sign", {-0.1}, -1},
        {"round", {2.5}, 2},
        {"round", {3.5}, 4},
        {"round", {-2.5}, -2},
        {"round", {3000000000.0}, 0},
        {"floor", {-1.5}, -2},
        {"ceil", {-1.5}, -1},
        {"frac", {-2.5}, -0.5},
        {"sqr", {-3}, 9},
        {"power", {2, 10}, 1024},
        {"logn", {2, 8}, 3},
        {"log2", {8}, 3},
        {"log10", {1000}, 3},
        {"degtorad", {180}, 3.1415927410125732},
        {"radtodeg", {3.1415927410125732}, 180},
        {"lerp", {10, 20, 0.25}, 12.5},
        {"clamp", {5, 10, 0}, 0},
        {"clamp", {-5, 0, 10}, 0},
        {"clamp", {15, 0, 10}, 10},
        {"mean", {}, 0},
        {"mean", {1, 2, 6}, 3},
        {"median", {3, 1, 2, 4}, 3},
        {"median", {5}, 5},
        {"median", {}, 0},
        {"max", {}, 0},
        {"min3", {3, 1, 2}, 1},
        {"max3", {3, 1, 2}, 3},
        {"dot_product", {1, 2, 3, 4}, 11},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"sin", {3.14159265}, 0},
        {"cos", {90 * 3.14159265 / 180}, 0},
        {"dsin", {180}, 0},
        {"dcos", {90}, 0},
        {"dsin", {90}, 1},
        {"darctan2", {1, 1}, 45},
        {"arctan2", {0, -1}, 3.1415927410125732},
        {"point_direction", {0, 0, 0, 5}, 270},
        {"point_direction", {0, 0, -10, 0}, 180},
        {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
        {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {1.5, 0}, 1.5},
        {"angle_difference", {10, 350}, 20},
        {"angle_difference", {180, 0}, -180},
        {"dot_product_normalised", {2, 0, 0, 3}, 0},
        {"dot_product_normalized", {2, 0, 5, 0}, 1},
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -1}, -1},
    };
    for (const Case& c : cases) {
        std::vector<Val> args;
        for (double d : c.args) args.push_back(Real(d));
        EXPECT_NEAR(N(c.name, args), c.expected, 1e-6) << c.name;
    }
    // Results in single precision: the float nearest to a third.
    EXPECT_EQ(N("point_distance", {Real(0), Real(0), Real(1.0 / 3), Real(0)}), static_cast<double>(1.0f / 3));
    // The sign bit is tested because -0.0 equals 0.0, so a comparison with zero would not notice
    // if it changed.
    EXPECT_TRUE(std::signbit(N("lengthdir_x", {Real(10), Real(90)})));
    EXPECT_TRUE(std::signbit(N("point_direction", {Real(0), Real(0), Real(10), Real(0)})));
}

TEST_F(MathFunctions, DomainErrorsAreShownAndTheGameGoesOn)
{
    struct Case {
        const char* name;
        double x;
        const char* message;
    };
    // The degree versions report under the names of the radian ones, so darcsin expects arcsin()
    // in its message.
    const Case cases[] = {
        {"sqrt", -1, "Cannot apply sqrt to negative number."},
        {"arcsin", 2, "Error in function arcsin()."},
        {"arccos", -1.5, "Error in function arccos()."},
        {"darcsin", 1.5, "Error in function arcsin()."},
        {"darccos", 3, "Error in function arccos()."},
    };
    for (const Case& c : cases) {
        // The last error text stays until it is reset. Without this, a row that showed no message
        // would be compared with the text of the row before.
        Error_Reset();
        g_ErrorOptions.headless = true;
        ConsoleCapture quiet;
        EXPECT_EQ(N(c.name, {Real(c.x)}), 0) << c.name;
        EXPECT_NE(Shown().find(c.message), std::string::npos) << c.name << ": " << Shown();
    }
    // Clears the last message, so the empty text expected below proves that the valid calls show
    // nothing. -1 is the edge of the domain of arccos and must still be accepted.
    Error_Reset();
    EXPECT_EQ(N("darccos", {Real(-1)}), 180);
    EXPECT_EQ(N("sqrt", {Real(16)}), 4);
    EXPECT_EQ(Shown(), "");
    // Nothing was taken from the collector earlier in this test, so this also covers the loop: a
    // domain error is shown but is not fatal.
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
    // Outside the library's domain: the C library's values, no message.
    EXPECT_TRUE(std::isinf(N("ln", {Real(0)})));
    // A negative base with a fraction as exponent has no real result, so the C library returns
    // NaN, although -8 has a real cube root.
    EXPECT_TRUE(std::isnan(N("power", {Real(-8), Real(1.0 / 3)})));
    EXPECT_EQ(Shown(), "");
}

TEST_F(MathFunctions, MinAndMaxKeepTheWinnersOwnKind)
{
    // Values of different kinds are compared as numbers, but the winner is returned as it was
    // passed. The int32 1 and the real 1 tie, and the earlier one stays.
    EXPECT_EQ(Show(CallBuiltin("min", {Real(2), I32(1), Real(1)})), "i1");
    // true counts as 1 and ties with the real 1, so the first argument is kept; the text is
    // compared as 0.5. In the next line the text "7" wins and remains a text.
    EXPECT_EQ(Show(CallBuiltin("max", {Bool(true), Real(1), Str("0.5")})), "true");
    EXPECT_EQ(Show(CallBuiltin("max", {Real(1), Str("7")})), "'7'");
    EXPECT_EQ(Show(CallBuiltin("min", {})), "0");
    // Two reals, the usual call: the first wins unless the second is
    // strictly better (a NaN is never better, nor beaten).
    EXPECT_EQ(N("max", {Real(1), Real(2)}), 2);
    EXPECT_EQ(N("min", {Real(1), Real(2)}), 1);
    EXPECT_EQ(N("max", {Real(-1), Real(-1)}), -1);
    // -0.0 and 0.0 compare equal, so the first must be kept; only its sign bit shows which one
    // came back.
    EXPECT_TRUE(std::signbit(N("max", {Real(-0.0), Real(0.0)})));
    EXPECT_TRUE(std::isnan(N("min", {Real(NAN), Real(1)})));
    EXPECT_EQ(N("max", {Real(1), Real(NAN)}), 1);
}

TEST_F(MathFunctions, EpsilonSetAndGet)
{
    EXPECT_EQ(N("math_get_epsilon"), 1e-10);
    EXPECT_EQ(Show(CallBuiltin("math_set_epsilon", {Real(0.001)})), "undefined");
    EXPECT_EQ(N("math_get_epsilon"), 0.001);
    // 1 and -0.5 are both ignored without a report, and the epsilon stays at 0.001.
    CallBuiltin("math_set_epsilon", {Real(1)});
    CallBuiltin("math_set_epsilon", {Real(-0.5)});
    EXPECT_EQ(N("math_get_epsilon"), 0.001);
    CallBuiltin("math_set_epsilon", {Real(0)});
    // Zero is accepted but raised to 1e-11, so the epsilon does not become zero this way.
    EXPECT_EQ(N("math_get_epsilon"), 1e-11);
}

TEST_F(MathFunctions, MissingArgumentsAreReportedNotReadPastTheCall)
{
    ConsoleCapture quiet;
    // Two of the four arguments are missing. The first one missing is reported as argument 3,
    // counted from 1, and reads as undefined.
    N("point_direction", {Real(1), Real(2)});
    const std::vector<std::string> e = FatalErrorCollector::Take();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("argument 3 incorrect type (undefined)"), std::string::npos) << e[0];
}

// ---- kind tests and conversions --------------------------------------------------------------

TEST_F(MathFunctions, KindTestsCompareTheWholeKindWord)
{
    Val marked = Real(3);
    // The mark is an extra bit in the kind word. is_real compares the whole word, so a marked real
    // is no longer a real to it.
    marked.v.kind |= KIND_MARK_MAP;
    struct Case {
        const char* name;
        Val value;
        double expected;
    };
    // The tests look at the kind and convert nothing: an int32 of 1 is not a real, and a real 0 is
    // not a bool.
    const Case cases[] = {
        {"is_real", Real(1), 1},      {"is_real", I32(1), 0},    {"is_int32", I32(1), 1},
        {"is_real", marked, 0},       {"is_string", Str("a"), 1}, {"is_undefined", Undef(), 1},
        {"is_int64", I64(1), 1},      {"is_bool", Bool(false), 1}, {"is_bool", Real(0), 0},
        {"is_array", Str("a"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(N(c.name, {c.value}), c.expected) << c.name << " " << Show(c.value);
    EXPECT_EQ(CallText("typeof", {Undef()}), "undefined");
    EXPECT_EQ(CallText("typeof", {I32(4)}), "int32");
    EXPECT_EQ(CallText("typeof", {Str("")}), "string");
}

TEST_F(MathFunctions, Conversions)
{
    EXPECT_EQ(N("real", {Str("12.5")}), 12.5);
    EXPECT_EQ(N("real", {Str("abc")}), 0);
    EXPECT_EQ(N("real", {I32(-3)}), -3);
    EXPECT_EQ(CallText("string", {Real(3)}), "3");
    // A number with a fraction is written with two decimals, whereas a whole one has none.
    EXPECT_EQ(CallText("string", {Real(0.5)}), "0.50");
    EXPECT_EQ(CallText("string", {Str("as is")}), "as is");
    // The fraction is cut towards zero; rounding down would give -8. The l is how Show marks an
    // int64.
    EXPECT_EQ(Show(CallBuiltin("int64", {Real(-7.9)})), "l-7");
    const Val p = CallBuiltin("ptr", {Real(4096)});
    EXPECT_EQ(p.v.Kind(), VALUE_PTR);
    // The number becomes the address itself. It is only compared here and must not be
    // dereferenced.
    EXPECT_EQ(reinterpret_cast<intptr_t>(p.v.ptr), 4096);
}

// ---- arrays ----------------------------------------------------------------------------------

Val NewArray(std::vector<Val> items)
{
    // Starts with an empty array and lets array_set grow it, so each item keeps its kind. Passing
    // a by value is enough, because the copies share one array record.
    Val a = CallBuiltin("array_create", {Real(0)});
    for (size_t i = 0; i < items.size(); ++i) CallBuiltin("array_set", {a, Real(static_cast<double>(i)), items[i]});
    return a;
}

// Prints one row as text for comparison. A value that is no array, an array without a record and a
// row past the end all print as "[]"; the row must not be negative.
std::string Elements(const Val& a, int row = 0)
{
    if (a.v.Kind() != VALUE_ARRAY || !a.v.pArr || row >= a.v.pArr->rowCount) return "[]";
    const CSharedArrayRow& r = a.v.pArr->rows[row];
    return ShowAll(r.items, r.length);
}

TEST_F(MathFunctions, ArrayCreateFillsRowZero)
{
    EXPECT_EQ(Elements(CallBuiltin("array_create", {Real(3)})), "[0, 0, 0]");
    const Val xs = CallBuiltin("array_create", {Real(2), Str("x")});
    EXPECT_EQ(Elements(xs), "['x', 'x']");
    EXPECT_EQ(xs.v.pArr->rows[0].items[0].pStr, xs.v.pArr->rows[0].items[1].pStr);  // one record
    const Val none = CallBuiltin("array_create", {Real(0)});
    ASSERT_EQ(none.v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(none.v.pArr->rowCount, 0);
    // The returned value is the only holder of the new record. A higher count would mean a
    // reference that is never released.
    EXPECT_EQ(none.v.pArr->refCount, 1);
    EXPECT_EQ(none.v.pArr->rowCount, 0);
    // A negative size works like 0: the array gets no rows, and the fill value is not used.
    EXPECT_EQ(CallBuiltin("array_create", {Real(-4), Real(1)}).v.pArr->rowCount, 0);
    const Val wide = CallBuiltin("array_create", {Real(40000)});  // row 0 only, whatever the size
    EXPECT_EQ(wide.v.pArr->rowCount, 1);
    EXPECT_EQ(wide.v.pArr->rows[0].length, 40000);
}

TEST_F(MathFunctions, ArrayElementsByPackedIndexGrowWithZerosAndAreShared)
{
    Val a = NewArray({Real(7)});
    Val alias = a;  // a second holder of the same record
    // Writing index 5 of a row with one element makes it six long and fills the gap with zeros.
    // The change is visible through alias, since no copy is made on writing.
    EXPECT_EQ(Show(CallBuiltin("array_set", {a, Real(5), Real(1)})), "undefined");
    EXPECT_EQ(Elements(alias), "[7, 0, 0, 0, 0, 1]");
    // A packed index is row times 32000 plus column, so 32001 names row 1, column 1, the element
    // written here.
    CallBuiltin("array_set_2D", {a, Real(1), Real(1), Str("r1")});
    EXPECT_EQ(Show(CallBuiltin("array_get", {alias, Real(32001)})), "'r1'");
    EXPECT_EQ(Show(CallBuiltin("array_get", {alias, Real(2)})), "0");
    EXPECT_EQ(Show(CallBuiltin("array_get_2D", {alias, Real(1), Real(1)})), "'r1'");
    // A 2D read outside the array gives undefined and no error, unlike array_get, whose failures
    // are fatal in the next test.
    EXPECT_EQ(Show(CallBuiltin("array_get_2D", {alias, Real(1), Real(7)})), "undefined");
    EXPECT_EQ(Show(CallBuiltin("array_get_2D", {alias, Real(-1), Real(0)})), "undefined");
    EXPECT_EQ(Show(CallBuiltin("array_get_2D", {alias, Real(1)})), "undefined");
    // The post form returns the value from before the write: undefined for an element that did not
    // exist, then the 7 just stored. The pre form returns the new value.
    EXPECT_EQ(Show(CallBuiltin("array_set_post", {a, Real(9), Real(7)})), "undefined");
    EXPECT_EQ(Show(CallBuiltin("array_set_post", {a, Real(9), Real(8)})), "7");
    EXPECT_EQ(Show(CallBuiltin("array_set_pre", {a, Real(0), Str("p")})), "'p'");
    EXPECT_EQ(Show(CallBuiltin("array_set_2D_post", {a, Real(1), Real(1), Real(2)})), "'r1'");
    EXPECT_EQ(Show(CallBuiltin("array_set_2D_pre", {a, Real(2), Real(0), Real(3)})), "3");
    // The writes together: 'p' at 0, the earlier 1 at 5, zeros at 6 to 8 where the row grew, and
    // the last 8 at 9.
    EXPECT_EQ(Elements(alias), "['p', 0, 0, 0, 0, 1, 0, 0, 0, 8]");
    EXPECT_EQ(N("array_length_1d", {alias}), 10);
    EXPECT_EQ(N("array_height_2d", {alias}), 3);
    EXPECT_EQ(N("array_height_2d", {alias, Real(0)}), 0);  // another argument count
    EXPECT_EQ(N("array_length_2d", {alias, Real(1)}), 2);
    EXPECT_EQ(N("array_length_2d", {alias, Real(-1)}), 0);
    EXPECT_EQ(N("array_length_2d", {alias, Real(3)}), 0);
    EXPECT_EQ(N("array_length_1d", {Real(4)}), 0);
    EXPECT_EQ(Show(CallBuiltin("array_get", {Real(4), Real(0)})), "undefined");
    // The misses above, including calls on a value that is no array, gave 0 or undefined without a
    // fatal error.
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
}

TEST_F(MathFunctions, ArrayIndexesOutsideAreRuntimeErrors)
{
    Val a = NewArray({Real(1), Real(2)});
    struct Case {
        const char* name;
        std::vector<Val> args;
        const char* message;
    };
    // A packed index is split with division that truncates towards zero, so -1 is [0,-1] and
    // -32000 is [-1,0]. For array_get, the range shown is the number of rows and the length of the
    // row, or -1 when the row is missing. Writing grows an array only below 32000: row or column
    // 32000 is refused. The pre and post forms report under the plain name.
    const std::vector<Case> cases = {
        {"array_get", {a, Real(2)}, "array_get :: Index [0,2] out of range [1,2]"},
        {"array_get", {a, Real(32000)}, "array_get :: Index [1,0] out of range [1,-1]"},
        {"array_get", {a, Real(-1)}, "array_get :: Index [0,-1] out of range [1,2]"},
        {"array_set", {a, Real(-1), Real(0)}, "array_set :: Index [0,-1] out of range"},
        {"array_set_pre", {a, Real(-32000), Real(0)}, "array_set :: Index [-1,0] out of range"},
        {"array_set_2D", {a, Real(0), Real(32000), Real(0)}, "array_set_2d :: Index [0,32000] out of range"},
        {"array_set_2D_post", {a, Real(32000), Real(0), Real(0)}, "array_set_2d :: Index [32000,0] out of range"},
        {"array_set_2D", {a, Real(-1), Real(0), Real(0)}, "array_set_2d :: Index [-1,0] out of range"},
        {"array_set", {Real(3), Real(0), Real(0)}, "array_set :: argument 0 is not an array"},
        {"array_set_post", {a, Real(0)}, "array_set :: takes 3 arguments"},
        {"array_set_2D_pre", {Str("a"), Real(0), Real(0), Real(0)}, "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D", {a, Real(0), Real(0)}, "array_set_2d :: takes 4 arguments"},
        {"array_equals", {a}, "array_equals :: takes 2 arguments"},
        {"array_equals", {Real(0), a}, "array_equals :: argument 0 is not an array"},
        {"array_equals", {a, Real(0)}, "array_equals :: argument 1 is not an array"},
        {"array_copy", {a, Real(0), a, Real(0)}, "array_copy :: takes 5 arguments"},
        {"array_copy", {Real(0), Real(0), a, Real(0), Real(1)}, "array_copy :: argument 0 is not an array"},
        {"array_copy", {a, Real(0), Real(0), Real(0), Real(1)}, "array_copy :: argument 2 is not an array"},
        {"array_copy", {a, Real(-1), a, Real(0), Real(1)}, "array_copy :: Index out of range"},
    };
    for (const Case& c : cases) {
        CallBuiltin(c.name, c.args);
        // Taking the errors in each round empties the collector, so exactly one error must belong
        // to the call just made. The size is asserted because e[0] is read next.
        const std::vector<std::string> e = FatalErrorCollector::Take();
        ASSERT_EQ(e.size(), 1u) << c.name;
        EXPECT_EQ(e[0], c.message);
    }
    EXPECT_EQ(Elements(a), "[1, 2]");  // nothing written on the way
    EXPECT_EQ(a.v.pArr->rowCount, 1);
    // An earlier failed read does not make a later good one fail.
    EXPECT_EQ(Show(CallBuiltin("array_get", {a, Real(1)})), "2");
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
}

TEST_F(MathFunctions, ArrayEqualsComparesRowsWithTheEpsilon)
{
    Val a = NewArray({Real(1), Str("s")});
    // The two numbers differ by 1e-12, which is below the default epsilon of 1e-10, so the rows
    // count as equal.
    Val b = NewArray({Real(1 + 1e-12), Str("s")});
    EXPECT_EQ(Show(CallBuiltin("array_equals", {a, b})), "true");
    CallBuiltin("array_set", {b, Real(1), Str("t")});
    EXPECT_EQ(Show(CallBuiltin("array_equals", {a, b})), "false");
    Val c = NewArray({Real(1), Str("s")});
    // Row 0 is the same as in a, but the extra row 1 alone makes the arrays differ.
    CallBuiltin("array_set_2D", {c, Real(1), Real(0), Real(0)});
    EXPECT_EQ(Show(CallBuiltin("array_equals", {a, c})), "false");
    EXPECT_EQ(Show(CallBuiltin("array_equals", {a, a})), "true");
}

TEST_F(MathFunctions, ArrayCopyRunsFromTheLastElement)
{
    Val a = NewArray({Real(1), Real(2), Real(3), Real(4)});
    // The arguments are destination, its index, source, its index, and count. Starting from the
    // last element, 3, 2 and 1 move up before they are overwritten; from the front, the first 1
    // would be copied into every place.
    CallBuiltin("array_copy", {a, Real(1), a, Real(0), Real(3)});  // overlapping, to a higher index
    EXPECT_EQ(Elements(a), "[1, 1, 2, 3]");
    Val dest = NewArray({Real(9)});
    // The source is now [1, 1, 2, 3], so only two elements are left from index 2 and the count of
    // 5 is cut to 2. Element 1 of the destination is filled with a zero.
    CallBuiltin("array_copy", {dest, Real(2), a, Real(2), Real(5)});  // past the source's end
    EXPECT_EQ(Elements(dest), "[9, 0, 2, 3]");
    CallBuiltin("array_copy", {dest, Real(0), a, Real(0), Real(0)});
    // The loop has to be limited by the four elements of the source. Running it for the count as
    // given would take very long or grow the destination.
    CallBuiltin("array_copy", {dest, Real(0), a, Real(0), Real(2000000000)});  // bounded by the source
    EXPECT_EQ(Elements(dest), "[1, 1, 2, 3]");
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
}

// ---- strings (the cores have their own tests) ------------------------------------------------

TEST_F(MathFunctions, StringBindings)
{
    // The text is a one-byte, a two-byte and a three-byte character in UTF-8, hence 3 characters
    // and 6 bytes.
    EXPECT_EQ(N("string_length", {Str("a\xC3\xA9\xE2\x82\xAC")}), 3);
    EXPECT_EQ(N("string_byte_length", {Str("a\xC3\xA9\xE2\x82\xAC")}), 6);
    EXPECT_EQ(CallText("string_upper", {Str("abc")}), "ABC");
    // A text as the first argument comes back as it is; the widths apply to numbers only.
    EXPECT_EQ(CallText("string_format", {Str("x"), Real(3), Real(2)}), "x");
    EXPECT_EQ(CallText("string_format", {Real(3.14159), Real(3), Real(2)}), " 3.14");
    EXPECT_EQ(CallText("string_format", {I32(7), Real(0), Real(1)}), "7.0");
    EXPECT_EQ(CallText("string_hash_to_newline", {Real(1.5)}), "1.50");
    // The replacement contains the text searched for. The search must go on behind what was
    // inserted, or it would find its own output again and never end.
    EXPECT_EQ(CallText("string_replace_all", {Str("a-b-c"), Str("-"), Str("--")}), "a--b--c");
    EXPECT_EQ(N("ord", {Str("A")}), 65);
    // chr takes a code point: 233 becomes the two UTF-8 bytes of that character, not the single
    // byte 0xE9.
    EXPECT_EQ(CallText("chr", {Real(233)}), "\xC3\xA9");
    // Matches may overlap: "aa" starts at the first, second and third character of "aaaa".
    // Positions from string_pos count from 1, as the next line shows.
    EXPECT_EQ(N("string_count", {Str("aa"), Str("aaaa")}), 3);
    EXPECT_EQ(N("string_pos", {Str("lo"), Str("hello")}), 4);
    {
        // The block keeps the capture to this one call. An index past the end leaves the text
        // unchanged and shows a message that is not fatal.
        ConsoleCapture quiet;
        EXPECT_EQ(CallText("string_set_byte_at", {Str("abc"), Real(9), Real(65)}), "abc");
    }
    EXPECT_NE(Shown().find("string_set_byte_at : index beyond end of string"), std::string::npos);
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
    // A number where a text is read is the reader's error; the text is then missing.
    EXPECT_EQ(N("string_length", {Real(5)}), 0);
    const std::vector<std::string> e = FatalErrorCollector::Take();
    // The call still returns 0 after the wrong kind, and it must raise one fatal error, not a
    // second one for the missing text.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("expecting a String"), std::string::npos);
}

}  // namespace

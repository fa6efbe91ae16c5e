/*
 * Provides the built-in functions for random numbers, arithmetic, trigonometry and 2D/3D geometry,
 * and registers them by name through one table. A typical built-in reads its arguments through
 * BuiltinArgs, computes, and writes one real to result; the ones taking any number of arguments
 * work on argc and args directly. The arithmetic group works in double, while the trigonometric
 * and geometric group narrows its arguments to float first. The random built-ins share one
 * generator behind the Random_ calls, so seeding or switching variant affects the draws that
 * follow. InitMathFunctions has to run before the names can be found.
 */
#include "Function/Function_Math.h"

#include <algorithm>
#include <cmath>

#include "Code/Code_Compare.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Array.h"
#include "Function/Function_String.h"
#include "Memory/Memory_Manager.h"
#include "Run/Run_Timing.h"
#include "Support/Support_Math.h"
#include "Support/Support_Random.h"

namespace {

// Clock that Math_Randomize takes its seed from; while null, RunnerClock is used instead.
RandomizeClockFn g_randomizeClock = nullptr;

// The sum is made in unsigned 64-bit arithmetic, so it wraps rather than overflows.
uint64_t RunnerClock()
{
    return static_cast<uint64_t>(Timing_Time()) + static_cast<uint64_t>(Timing_StartCount());
}

// A draw of 0 .. |span| - 1 with span's sign, spans given in 64 bits
// without overflow: n + 1 for n >= 0 (n - 1 below) has magnitude |n| + 1.
int64_t DrawInclusive(int64_t n)
{
    // n = -3 gives magnitude 4, a draw of 0..3 and so a result of 0..-3. The arithmetic is
    // unsigned because n + 1 for the largest int64_t would overflow as a signed value, while 2^63
    // fits here.
    const uint64_t magnitude = n >= 0 ? static_cast<uint64_t>(n) + 1 : (0u - static_cast<uint64_t>(n)) + 1;
    const uint64_t r = Random_Below(magnitude);
    return n >= 0 ? static_cast<int64_t>(r) : -static_cast<int64_t>(r);
}

// ---- random ------------------------------------------------------------------------------

KSL_BUILTIN(F_Random)
{
    BuiltinArgs a(argc, args, 1);
    const double n = a.R(0);
    Result_Real(result, Random_Real(1.0) * n);
}

KSL_BUILTIN(F_RandomRange)
{
    BuiltinArgs a(argc, args, 2);
    const double x = a.R(0);
    const double y = a.R(1);
    // The bounds may come in either order: 10 and 4 give 4 plus a fraction of 6, the same as 4 and
    // 10.
    Result_Real(result, std::min(x, y) + Random_Real(1.0) * std::fabs(y - x));
}

KSL_BUILTIN(F_IRandom)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, static_cast<double>(DrawInclusive(a.I64(0))));
}

KSL_BUILTIN(F_IRandomRange)
{
    BuiltinArgs a(argc, args, 2);
    const int64_t x = a.I64(0);
    const int64_t y = a.I64(1);
    // Offsets are taken modulo 2^64, so ranges crossing zero need no special case. For -2 and 3,
    // low is 2^64 - 2 and span wraps to 6; adding a draw of 0..5 and casting back gives -2..3. A
    // signed subtraction could overflow for bounds far apart.
    const uint64_t low = static_cast<uint64_t>(std::min(x, y));
    const uint64_t span = static_cast<uint64_t>(std::max(x, y)) - low + 1;  // 0: the whole range
    // The double result is exact up to 2^53 in magnitude; larger integers are rounded.
    Result_Real(result, static_cast<double>(static_cast<int64_t>(low + Random_Below(span))));
}

KSL_BUILTIN(F_Choose)
{
    // With nothing to choose from the result is 0.
    if (argc < 1 || !args) {
        Result_Real(result, 0.0);
        return;
    }
    uint32_t k = Random_Int(argc);
    // Keeps the index inside args whatever the draw returned.
    if (k >= static_cast<uint32_t>(argc)) k = static_cast<uint32_t>(argc) - 1;
    // Goes through Assign, not Result_Real, because the chosen argument may be of any kind, not
    // just a number.
    RValue::Assign(result, &args[k]);
}

KSL_BUILTIN(F_RandomSetSeed)
{
    BuiltinArgs a(argc, args, 1);
    Random_SetSeed(a.U32(0));
    Result_Real(result, 0.0);
}

KSL_BUILTIN(F_RandomGetSeed) { Result_Real(result, static_cast<double>(Random_GetSeed())); }

// Returns what Math_Randomize gives back from setting the seed.
KSL_BUILTIN(F_Randomize) { Result_Real(result, static_cast<double>(Math_Randomize())); }

KSL_BUILTIN(F_RandomUseOldVersion)
{
    BuiltinArgs a(argc, args, 1);
    // Zero and negative arguments both deselect the variant; only values above 0 select it.
    Random_SelectVariant(a.I32(0) > 0);
    Result_Real(result, 0.0);
}

// ---- double precision ----------------------------------------------------------------------

// A built-in of one double argument giving f(x).
template <double (*F)(double)>
KSL_BUILTIN(F_Unary)
{
    // F is a template argument, so each table row that names a different F gets its own function
    // with the ordinary built-in signature.
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, F(a.R(0)));
}

// These wrappers give F_Unary one plain double(double) function each; the std versions also have
// float and long double overloads.
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
// The fraction keeps the sign of x: -1.25 gives -0.25. The whole part is required by modf but
// dropped.
double Frac(double x)
{
    double whole;
    return std::modf(x, &whole);
}
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
// A quotient of natural logarithms, which can differ from std::log2 in the last bits.
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }
double Round(double x) { return Math_Round(x); }

KSL_BUILTIN(F_Sqrt)
{
    BuiltinArgs a(argc, args, 1);
    const double x = a.R(0);
    // NaN and -0.0 fail this test and go on to std::sqrt, which returns them unchanged. The report
    // is not fatal, so a result has to be set before returning.
    if (x < 0.0) {
        Error_ReportRuntime("Cannot apply sqrt to negative number.", false);
        Result_Real(result, 0.0);  // as arccos gives after its message
        return;
    }
    Result_Real(result, std::sqrt(x));
}

KSL_BUILTIN(F_Power)
{
    BuiltinArgs a(argc, args, 2);
    // Read into a local first because C++ leaves the evaluation order of call arguments open; this
    // way argument 0 is converted before argument 1. The same pattern recurs in other built-ins
    // here.
    const double x = a.R(0);
    Result_Real(result, std::pow(x, a.R(1)));
}

KSL_BUILTIN(F_Logn)
{
    BuiltinArgs a(argc, args, 2);
    // The base comes first: 2 and 8 give log(8) / log(2) = 3.
    const double base = a.R(0);
    Result_Real(result, std::log(a.R(1)) / std::log(base));
}

KSL_BUILTIN(F_Lerp)
{
    BuiltinArgs a(argc, args, 3);
    const double from = a.R(0);
    const double to = a.R(1);
    // The amount is not limited to 0..1: from 10 to 20, 0.5 gives 15 and 1.5 gives 25.
    Result_Real(result, from + a.R(2) * (to - from));
}

KSL_BUILTIN(F_Clamp)
{
    BuiltinArgs a(argc, args, 3);
    const double x = a.R(0);
    const double lo = a.R(1);
    const double hi = a.R(2);
    // The lower bound is applied first and the upper one last, so the upper wins when they are
    // crossed: x = 5, lo = 10, hi = 3 makes m 10 and the result 3. A NaN x fails both comparisons
    // and comes out as NaN.
    const double m = lo > x ? lo : x;
    Result_Real(result, hi < m ? hi : m);
}

// min and max: two reals, the usual call, picked here as the cores' loop
// picks them (the first wins unless the second is strictly better); every
// other call goes to the cores.
template <bool Max>
inline void PickOfArgs(RValue* result, int argc, RValue* args)
{
    if (argc == 2 && args && args[0].Kind() == VALUE_REAL && args[1].Kind() == VALUE_REAL) {
        // The comparison is strict, so a tie, or a NaN on either side, keeps the first argument.
        const bool second = Max ? args[1].val > args[0].val : args[1].val < args[0].val;
        // The fields of result are overwritten directly below, so a reference it still holds must
        // be released first or it would be lost. The picked value is a real and needs no reference
        // handling of its own.
        if (RValue_HoldsReference(result)) RValue::Free(result);
        // Field by field: the caller has just written the arguments so, and
        // one wide read of parts stored apart waits for the stores to land.
        const RValue& pick = args[second ? 1 : 0];
        result->v64 = pick.v64;
        result->flags = pick.flags;
        result->kind = pick.kind;
        return;
    }
    // A null args is passed on as a count of 0, whatever argc says.
    if (Max) Math_MaxArgs(result, args ? argc : 0, args);
    else Math_MinArgs(result, args ? argc : 0, args);
}

KSL_BUILTIN(F_Min) { PickOfArgs<false>(result, argc, args); }

KSL_BUILTIN(F_Max) { PickOfArgs<true>(result, argc, args); }

KSL_BUILTIN(F_Mean)
{
    const int n = args ? argc : 0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += KQGR(args, i);
    // The test for n avoids 0 / 0 when there are no arguments; the mean is then 0.
    Result_Real(result, n > 0 ? sum / n : 0.0);
}

KSL_BUILTIN(F_Median)
{
    const int n = args ? argc : 0;
    if (n < 1) {
        Result_Real(result, 0.0);
        return;
    }
    double local[16];
    // Up to 16 numbers stay on the stack. A larger block need not be cleared, since the next loop
    // fills every slot. Sorting this copy leaves the caller's arguments in their order.
    double* numbers = n <= 16 ? local : static_cast<double*>(MEM_ALLOC_NOCLEAR(sizeof(double) * n));
    for (int i = 0; i < n; ++i) numbers[i] = KQGR(args, i);
    // Math_CompareReals orders every pair of numbers; NaN, which it cannot
    // order, goes last so the sort always has a consistent order.
    std::sort(numbers, numbers + n, [](double x, double y) {
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return Math_CompareReals(x, y) < 0;
    });
    // With an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
    // gives index 2, so 3.
    Result_Real(result, numbers[n / 2]);
    // Only a block from MEM_ALLOC_NOCLEAR may be freed; the pointer comparison tells it from the
    // stack array.
    if (numbers != local) MEM_FREE(numbers);
}

KSL_BUILTIN(F_DotProduct)
{
    BuiltinArgs a(argc, args, 4);
    const double x1 = a.R(0), y1 = a.R(1), x2 = a.R(2), y2 = a.R(3);
    Result_Real(result, x1 * x2 + y1 * y2);
}

KSL_BUILTIN(F_DotProduct3D)
{
    BuiltinArgs a(argc, args, 6);
    const double x1 = a.R(0), y1 = a.R(1), z1 = a.R(2), x2 = a.R(3), y2 = a.R(4), z2 = a.R(5);
    Result_Real(result, x1 * x2 + y1 * y2 + z1 * z2);
}

KSL_BUILTIN(F_MathSetEpsilon)
{
    BuiltinArgs a(argc, args, 1);
    Math_SetEpsilon(a.R(0));
}

KSL_BUILTIN(F_MathGetEpsilon) { Result_Real(result, g_MathEpsilon); }

// ---- single precision ----------------------------------------------------------------------

float Single(double d) { return static_cast<float>(d); }

// T(f(x)) of a float argument, with the zero snap.
template <double (*F)(double)>
KSL_BUILTIN(F_Trig)
{
    // The argument is narrowed to float, F runs in double, and its result is rounded back to float
    // before the snap. The float nearest pi is not pi itself, so its sine is about -8.7e-8 rather
    // than 0.
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, Math_SnapZero(Single(F(a.F(0)))));
}

// The same on an angle in degrees.
template <double (*F)(double)>
KSL_BUILTIN(F_DegreeTrig)
{
    BuiltinArgs a(argc, args, 1);
    // Done in float, multiplying before dividing: 90 becomes about 1.5708. Reordering the steps
    // can change the last bits of the result.
    const float radians = a.F(0) * kMathPiF / 180.0f;
    Result_Real(result, Math_SnapZero(Single(F(radians))));
}

// The inverse functions: radians, or degrees when Degrees. With Checked an
// argument outside -1..1 reports Message (not fatal) and gives 0.
template <double (*F)(double), bool Degrees, bool Checked>
void InverseTrig(RValue* result, float x, const char* message)
{
    // NaN passes this test, as both comparisons are false, and F then returns NaN. With Checked
    // false the message is never touched, so callers may give nullptr.
    if (Checked && (x < -1.0f || x > 1.0f)) {
        Error_ReportRuntime(message, false);
        Result_Real(result, 0.0);
        return;
    }
    float r = Single(F(x));
    // Converted before the snap, so the snap acts on the value in the unit that is returned: an
    // arcsine of 1 is 1.5708 radians, then 90.
    if (Degrees) r = r * 180.0f / kMathPiF;
    Result_Real(result, Math_SnapZero(r));
}

// Same role as the wrappers above, here as template arguments for F_Trig, F_DegreeTrig and
// InverseTrig.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double ASin(double x) { return std::asin(x); }
double ACos(double x) { return std::acos(x); }
double ATan(double x) { return std::atan(x); }

KSL_BUILTIN(F_ArcSin)
{
    BuiltinArgs a(argc, args, 1);
    InverseTrig<ASin, false, true>(result, a.F(0), "Error in function arcsin().");
}

KSL_BUILTIN(F_ArcCos)
{
    BuiltinArgs a(argc, args, 1);
    InverseTrig<ACos, false, true>(result, a.F(0), "Error in function arccos().");
}

KSL_BUILTIN(F_ArcTan)
{
    BuiltinArgs a(argc, args, 1);
    InverseTrig<ATan, false, false>(result, a.F(0), nullptr);
}

KSL_BUILTIN(F_DArcSin)
{
    BuiltinArgs a(argc, args, 1);
    // Differs from arcsin only in the Degrees switch; the range check and the message text are the
    // same.
    InverseTrig<ASin, true, true>(result, a.F(0), "Error in function arcsin().");
}

KSL_BUILTIN(F_DArcCos)
{
    BuiltinArgs a(argc, args, 1);
    InverseTrig<ACos, true, true>(result, a.F(0), "Error in function arccos().");
}

KSL_BUILTIN(F_DArcTan)
{
    BuiltinArgs a(argc, args, 1);
    InverseTrig<ATan, true, false>(result, a.F(0), nullptr);
}

// Takes y before x, the order of std::atan2, and uses the signs of both to find the quadrant: y =
// 1, x = -1 gives about 2.356, which F_DArcTan2 turns into 135.
float ATan2(float y, float x) { return Single(std::atan2(static_cast<double>(y), static_cast<double>(x))); }

KSL_BUILTIN(F_ArcTan2)
{
    BuiltinArgs a(argc, args, 2);
    const float y = a.F(0);
    Result_Real(result, Math_SnapZero(ATan2(y, a.F(1))));
}

KSL_BUILTIN(F_DArcTan2)
{
    BuiltinArgs a(argc, args, 2);
    const float y = a.F(0);
    Result_Real(result, Math_SnapZero(ATan2(y, a.F(1)) * 180.0f / kMathPiF));
}

KSL_BUILTIN(F_PointDistance)
{
    BuiltinArgs a(argc, args, 4);
    // Initialisers in one declaration run left to right, so the arguments are converted in their
    // given order, which reading them inside the call would not ensure.
    const float x1 = a.F(0), y1 = a.F(1), x2 = a.F(2), y2 = a.F(3);
    Result_Real(result, Math_PointDistance(x1, y1, x2, y2));
}

KSL_BUILTIN(F_PointDistance3D)
{
    BuiltinArgs a(argc, args, 6);
    const float x1 = a.F(0), y1 = a.F(1), z1 = a.F(2), x2 = a.F(3), y2 = a.F(4), z2 = a.F(5);
    Result_Real(result, Math_PointDistance3D(x1, y1, z1, x2, y2, z2));
}

KSL_BUILTIN(F_PointDirection)
{
    BuiltinArgs a(argc, args, 4);
    const float x1 = a.F(0), y1 = a.F(1), x2 = a.F(2), y2 = a.F(3);
    Result_Real(result, Math_PointDirection(x1, y1, x2, y2));
}

KSL_BUILTIN(F_LengthDirX)
{
    BuiltinArgs a(argc, args, 2);
    const float len = a.F(0);
    Result_Real(result, Math_LengthDirX(len, a.F(1)));
}

KSL_BUILTIN(F_LengthDirY)
{
    BuiltinArgs a(argc, args, 2);
    const float len = a.F(0);
    Result_Real(result, Math_LengthDirY(len, a.F(1)));
}

KSL_BUILTIN(F_DotProductNormalised)
{
    BuiltinArgs a(argc, args, 4);
    const float x1 = a.F(0), y1 = a.F(1), x2 = a.F(2), y2 = a.F(3);
    // The operands are float, so this is the float overload of sqrt and the whole calculation
    // stays in single precision. For (3, 4) and (4, 3) both lengths are 5 and the result is 24 /
    // 25 = 0.96, the cosine of the angle between them.
    const float length1 = std::sqrt(x1 * x1 + y1 * y1);
    const float length2 = std::sqrt(x2 * x2 + y2 * y2);
    Result_Real(result, (x1 * x2 + y1 * y2) / (length1 * length2));
}

KSL_BUILTIN(F_DotProduct3DNormalised)
{
    BuiltinArgs a(argc, args, 6);
    const float x1 = a.F(0), y1 = a.F(1), z1 = a.F(2), x2 = a.F(3), y2 = a.F(4), z2 = a.F(5);
    const float length1 = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    const float length2 = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    Result_Real(result, (x1 * x2 + y1 * y2 + z1 * z2) / (length1 * length2));
}

KSL_BUILTIN(F_AngleDifference)
{
    BuiltinArgs a(argc, args, 2);
    const float x = a.F(0);
    Result_Real(result, Math_AngleDifference(x, a.F(1)));
}

// ---- registration --------------------------------------------------------------------------

constexpr int kFlagged = 1;

// Each row holds the name, the function, the accepted argument count and a flag. The count must
// agree with the one the function gives BuiltinArgs. Alternative spellings, such as randomise and
// randomize, are separate rows sharing one function.
const BuiltinRow kMathRows[] = {
    {"random", F_Random, 1, 0},
    {"random_range", F_RandomRange, 2, 0},
    {"irandom", F_IRandom, 1, 0},
    {"irandom_range", F_IRandomRange, 2, 0},
    {"choose", F_Choose, kBuiltinAnyArgs, 0},
    {"random_set_seed", F_RandomSetSeed, 1, 0},
    {"random_get_seed", F_RandomGetSeed, 0, 0},
    {"randomize", F_Randomize, 0, 0},
    {"randomise", F_Randomize, 0, 0},
    {"random_use_old_version", F_RandomUseOldVersion, 1, 0},

    {"abs", F_Unary<Math_Abs>, 1, 0},
    {"sign", F_Unary<Math_Sign>, 1, 0},
    {"round", F_Unary<Round>, 1, 0},
    {"floor", F_Unary<Floor>, 1, 0},
    {"ceil", F_Unary<Ceil>, 1, 0},
    {"frac", F_Unary<Frac>, 1, 0},
    {"sqrt", F_Sqrt, 1, 0},
    {"sqr", F_Unary<Sqr>, 1, 0},
    {"power", F_Power, 2, 0},
    {"exp", F_Unary<Exp>, 1, 0},
    {"ln", F_Unary<Ln>, 1, 0},
    {"log2", F_Unary<Log2>, 1, 0},
    {"log10", F_Unary<Log10>, 1, 0},
    {"logn", F_Logn, 2, 0},
    {"degtorad", F_Unary<Math_DegToRad>, 1, 0},
    {"radtodeg", F_Unary<Math_RadToDeg>, 1, 0},
    {"lerp", F_Lerp, 3, kFlagged},
    {"clamp", F_Clamp, 3, kFlagged},
    {"min", F_Min, BuiltinArity(kBuiltinAnyArgs).ReadsGiven(), 0},
    {"min3", F_Min, BuiltinArity(3).AnyCount().ReadsGiven(), 0},  // min's body: any number
    {"max", F_Max, BuiltinArity(kBuiltinAnyArgs).ReadsGiven(), 0},
    {"max3", F_Max, BuiltinArity(3).AnyCount().ReadsGiven(), 0},
    {"mean", F_Mean, kBuiltinAnyArgs, 0},
    {"median", F_Median, kBuiltinAnyArgs, 0},
    {"dot_product", F_DotProduct, 4, 0},
    {"dot_product_3d", F_DotProduct3D, 6, 0},
    {"math_set_epsilon", F_MathSetEpsilon, 1, 0},
    {"math_get_epsilon", F_MathGetEpsilon, 0, 0},

    {"sin", F_Trig<Sin>, 1, 0},
    {"cos", F_Trig<Cos>, 1, 0},
    {"tan", F_Trig<Tan>, 1, 0},
    {"arcsin", F_ArcSin, 1, 0},
    {"arccos", F_ArcCos, 1, 0},
    {"arctan", F_ArcTan, 1, 0},
    {"arctan2", F_ArcTan2, 2, 0},
    {"dsin", F_DegreeTrig<Sin>, 1, 0},
    {"dcos", F_DegreeTrig<Cos>, 1, 0},
    {"dtan", F_DegreeTrig<Tan>, 1, 0},
    {"darcsin", F_DArcSin, 1, 0},
    {"darccos", F_DArcCos, 1, 0},
    {"darctan", F_DArcTan, 1, 0},
    {"darctan2", F_DArcTan2, 2, 0},
    {"point_distance", F_PointDistance, 4, 0},
    {"point_distance_3d", F_PointDistance3D, 6, 0},
    {"point_direction", F_PointDirection, 4, 0},
    {"lengthdir_x", F_LengthDirX, 2, 0},
    {"lengthdir_y", F_LengthDirY, 2, 0},
    {"dot_product_normalised", F_DotProductNormalised, 4, 0},
    {"dot_product_normalized", F_DotProductNormalised, 4, 0},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6, 0},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6, 0},
    {"angle_difference", F_AngleDifference, 2, 0},
};

}  // namespace

void InitMathFunctions()
{
    // The array and string built-ins are registered from here too, after the math rows.
    for (const BuiltinRow& row : kMathRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
    Array_RegisterFunctions();
    String_RegisterFunctions();
}

uint32_t Math_Randomize()
{
    // An installed clock replaces RunnerClock entirely; its value is turned into a seed rather
    // than used as one directly.
    const uint64_t t = g_randomizeClock ? g_randomizeClock() : RunnerClock();
    return Random_SetSeed(Random_SeedFromClock(t));
}

// Returns the clock that was installed before, so a caller can put it back later. Passing nullptr
// goes back to RunnerClock.
RandomizeClockFn Math_SetRandomizeClock(RandomizeClockFn fn)
{
    const RandomizeClockFn previous = g_randomizeClock;
    g_randomizeClock = fn;
    return previous;
}

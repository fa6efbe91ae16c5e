/*
 * Numeric helpers for scripts: random draws, choosing among values, double-precision functions and
 * single-precision geometry in degrees. The random helpers scale draws from the shared generator
 * to their range, while choosing, min and max return one of the given values itself.
 */
#include "Support/Support_Math.h"

#include <cmath>

#include "Code/Code_Args.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Value.h"
#include "Support/Support_Random.h"

// ---- random ------------------------------------------------------------------------

double Math_RandomRange(double a, double b)
{
    // The bounds may come in either order: 10 and 4 fall through to the second return, which gives
    // 4 plus a fraction of 6.
    if (b > a) return a + Random_Real(1.0) * (b - a);
    return b + Random_Real(1.0) * (a - b);
}

int32_t Math_IRandom(int32_t n)
{
    const int64_t wide = n;
    // The limit lies one step past n, away from zero, so that n itself can come up: 5 passes 6 and
    // -3 passes -4. In 64 bits the step cannot overflow at either end of int32_t.
    return static_cast<int32_t>(Random_Int64Below(n >= 0 ? wide + 1 : wide - 1));
}

int32_t Math_IRandomRange(int32_t a, int32_t b)
{
    // The span is taken in 64 bits: a range wider than 2^31 would wrap in 32
    // and give numbers outside a..b.
    const int64_t low = a < b ? a : b;
    const int64_t high = a < b ? b : a;
    // The + 1 makes both ends reachable: 7 and 3 give low 3 and a span of 5, so 3 to 7.
    return static_cast<int32_t>(low + Random_Int64Below(high - low + 1));
}

RValue* Math_Choose(RValue* result, int n, RValue** values)
{
    RValue::Free(result);
    if (n < 1 || !values) {
        *result = RValue_Real(0.0);
        return result;
    }
    uint32_t k = Random_Int(n);
    // Keeps the index inside the array whatever the draw: with three values, a 3 would become 2.
    if (k >= static_cast<uint32_t>(n)) k = static_cast<uint32_t>(n) - 1;
    *result = RValue_Undefined();
    RValue::Assign(result, values[k]);
    return result;
}

// ---- double precision --------------------------------------------------------------

double Math_Abs(double x) { return std::fabs(x); }

double Math_Sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

double Math_Cos(double x)
{
    const double r = std::cos(x);
    // The cosine of the double nearest pi/2 is about 6e-17, not 0; snapping lets scripts see an
    // exact zero there.
    return std::fabs(r) < static_cast<double>(kMathZeroSnap) ? 0.0 : r;
}

double Math_DegToRad(double x) { return x * kMathPi / 180.0; }

double Math_RadToDeg(double x) { return x * 180.0 / kMathPi; }

int32_t Math_Round(double x) { return Real_RoundInt32(x); }

namespace {

// KQGR with a real read inline.
inline double NumberOf(RValue* args, int i)
{
    return args[i].Kind() == VALUE_REAL ? args[i].val : KQGR(args, i);
}

// min and max: the first value wins until a later one is strictly better.
// Number(i) reads value i as a double, Value(i) gives it.
template <class NumberFn, class ValueFn>
RValue* PickExtreme(RValue* result, int n, bool wantMax, NumberFn number, ValueFn value)
{
    if (RValue_HoldsReference(result)) RValue::Free(result);
    *result = RValue_Real(0.0);
    if (n < 1) return result;
    int best = 0;
    double bestNumber = number(0);
    for (int i = 1; i < n; ++i) {
        const double d = number(i);
        // A NaN fails both comparisons, so it never replaces an earlier value, but one in first
        // place stays the result.
        if (wantMax ? d > bestNumber : d < bestNumber) {
            best = i;
            bestNumber = d;
        }
    }
    *result = RValue_Undefined();
    // The doubles serve only to compare; the original value is assigned, so its kind is not
    // reduced to a real.
    RValue::Assign(result, value(best));
    return result;
}

RValue* PickOfPointers(RValue* result, int n, RValue** values, bool wantMax)
{
    // A null array becomes the empty case, which yields the real 0 before either lambda can
    // dereference it.
    if (!values) n = 0;
    return PickExtreme(
        result, n, wantMax, [values](int i) { return NumberOf(values[i], 0); },
        [values](int i) { return values[i]; });
}

RValue* PickOfArgs(RValue* result, int n, RValue* args, bool wantMax)
{
    if (!args) n = 0;
    return PickExtreme(
        result, n, wantMax, [args](int i) { return NumberOf(args, i); }, [args](int i) { return &args[i]; });
}

}  // namespace

RValue* Math_Min(RValue* result, int n, RValue** values) { return PickOfPointers(result, n, values, false); }
RValue* Math_Max(RValue* result, int n, RValue** values) { return PickOfPointers(result, n, values, true); }
RValue* Math_MinArgs(RValue* result, int n, RValue* args) { return PickOfArgs(result, n, args, false); }
RValue* Math_MaxArgs(RValue* result, int n, RValue* args) { return PickOfArgs(result, n, args, true); }

int Math_CompareReals(double a, double b)
{
    const double d = a - b;
    if (d == 0.0) return 0;
    return d < 0.0 ? -1 : 1;
}

void Math_SetEpsilon(double e)
{
    // Written as negated tests so that NaN, which fails every comparison, is refused along with
    // values outside 0 up to but excluding 1.
    if (!(e >= 0.0) || !(e < 1.0)) return;
    g_MathEpsilon = e == 0.0 ? 1e-11 : e;
}

// ---- single precision --------------------------------------------------------------
// Float operations round each result to a float, as the rule asks; library
// functions take the float widened to double and their result is narrowed.

float Math_SnapZero(float r) { return std::fabs(r) < kMathZeroSnap ? 0.0f : r; }

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    const float angle = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
    const float e = angle * 180.0f / kMathPiF;
    // Angles run counterclockwise on a y axis that points down, hence the flipped sign: dx 1, dy 1
    // gives e = 45 and returns 315, while dy -1 gives e = -45 and returns 45. Zero takes the first
    // branch, so it does not become 360.
    return e <= 0.0f ? -e : 360.0f - e;
}

float Math_PointDistance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float xx = dx * dx;
    const float yy = dy * dy;
    return static_cast<float>(std::sqrt(static_cast<double>(xx) + static_cast<double>(yy)));
}

float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float dz = z2 - z1;
    const float xx = dx * dx;
    const float yy = dy * dy;
    const float zz = dz * dz;
    return static_cast<float>(
        std::sqrt(static_cast<double>(xx) + static_cast<double>(yy) + static_cast<double>(zz)));
}

namespace {

float DegreesToRadians(float degrees) { return degrees * kMathPiF / 180.0f; }

float SnapToInteger(float v)
{
    float whole;
    const float fraction = std::modf(v, &whole);
    // modf truncates toward zero, so the fraction measures the distance from the whole number on
    // the zero side.
    return std::fabs(fraction) < kMathIntegerSnap ? whole : v;
}

}  // namespace

float Math_LengthDirX(float len, float dir)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(DegreesToRadians(dir))));
    return SnapToInteger(len * c);
}

float Math_LengthDirY(float len, float dir)
{
    const float s = static_cast<float>(std::sin(static_cast<double>(DegreesToRadians(dir))));
    // Negated because y grows downward, matching Math_PointDirection: length 10 at 90 degrees
    // gives -10.
    return SnapToInteger(-(len * s));
}

float Math_AngleDifference(float a, float b)
{
    const float d = a - b;
    const float r1 = static_cast<float>(std::fmod(static_cast<double>(d), 360.0));
    // r1 lies between -360 and 360, so adding 540 keeps the operand positive and the result in
    // -180 up to but excluding 180. For 350 and 10, r1 is 340, 880 leaves 160, and the answer is
    // -20.
    const float r2 = static_cast<float>(std::fmod(static_cast<double>(r1 + 540.0f), 360.0));
    return r2 - 180.0f;
}

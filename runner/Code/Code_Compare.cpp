#include "Code/Code_Compare.h"

#include <cfloat>
#include <cmath>

#include "Code/Code_Convert.h"

double g_MathEpsilon = 1e-10;
double g_DSPrecision = 1e-8;

void DS_SetPrecision(double x) { g_DSPrecision = std::fabs(x); }

namespace {

// The rule of one pair of kinds.
enum Rule : uint8_t {
    R_OTHER,       // -1 when the first is a real, else 1
    R_REAL_REAL,   // reals and bools, double difference within epsilon
    R_I32_REAL,    // int32 against real, single-precision difference
    R_REAL_I32,
    R_REAL_I64,    // real or bool against int64: the real truncated
    R_I64_REAL,
    R_BOOL_I32,    // bool against int32: the bool truncated
    R_I32_BOOL,
    R_I32_I32,
    R_INT_INT64,   // int32/int64 pairs with at least one int64
    R_PTR_PTR,
    R_STR_STR,
    R_ARR_ARR,
    R_UNDEF_UNDEF,
};

constexpr int kTableKinds = 16;

struct RuleTable {
    uint8_t rule[kTableKinds * kTableKinds] = {};

    constexpr void Set(uint32_t a, uint32_t b, Rule r) { rule[a * kTableKinds + b] = r; }
    constexpr RuleTable()
    {
        Set(VALUE_REAL, VALUE_REAL, R_REAL_REAL);
        Set(VALUE_REAL, VALUE_BOOL, R_REAL_REAL);
        Set(VALUE_BOOL, VALUE_REAL, R_REAL_REAL);
        Set(VALUE_BOOL, VALUE_BOOL, R_REAL_REAL);
        Set(VALUE_INT32, VALUE_REAL, R_I32_REAL);
        Set(VALUE_REAL, VALUE_INT32, R_REAL_I32);
        Set(VALUE_REAL, VALUE_INT64, R_REAL_I64);
        Set(VALUE_BOOL, VALUE_INT64, R_REAL_I64);
        Set(VALUE_INT64, VALUE_REAL, R_I64_REAL);
        Set(VALUE_INT64, VALUE_BOOL, R_I64_REAL);
        Set(VALUE_BOOL, VALUE_INT32, R_BOOL_I32);
        Set(VALUE_INT32, VALUE_BOOL, R_I32_BOOL);
        Set(VALUE_INT32, VALUE_INT32, R_I32_I32);
        Set(VALUE_INT32, VALUE_INT64, R_INT_INT64);
        Set(VALUE_INT64, VALUE_INT32, R_INT_INT64);
        Set(VALUE_INT64, VALUE_INT64, R_INT_INT64);
        Set(VALUE_PTR, VALUE_PTR, R_PTR_PTR);
        Set(VALUE_STRING, VALUE_STRING, R_STR_STR);
        Set(VALUE_ARRAY, VALUE_ARRAY, R_ARR_ARR);
        Set(VALUE_UNDEFINED, VALUE_UNDEFINED, R_UNDEF_UNDEF);
    }
};
constexpr RuleTable kRules;

// A double as a float, rounding to nearest; beyond the float range it gives
// the largest float or an infinity as the hardware would, without relying on
// an out-of-range conversion.
float ToFloat(double d)
{
    if (std::isnan(d)) return NAN;
    // Half a unit in the last place above the largest float still rounds down.
    constexpr double kLimit = static_cast<double>(FLT_MAX) + 0x1p103;
    if (d >= kLimit) return INFINITY;
    if (d <= -kLimit) return -INFINITY;
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

inline int32_t SignOf32(int32_t d) { return d == 0 ? 0 : (d < 0 ? -1 : 1); }
inline int32_t SignOf64(int64_t d) { return d == 0 ? 0 : (d < 0 ? -1 : 1); }

// Within epsilon: 0; otherwise by the sign, a NaN difference counting as 1.
inline int32_t WithinEpsilon(double d, double epsilon)
{
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

inline int32_t CompareInt32(int32_t a, int32_t b)
{
    return SignOf32(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

inline int32_t CompareInt64(int64_t a, int64_t b)
{
    return SignOf64(static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)));
}

inline int64_t AsWideInt(const RValue* v)
{
    return v->Kind() == VALUE_INT64 ? v->v64 : static_cast<int64_t>(v->v32);
}

inline int32_t CompareFloats(float a, float b, double epsilon)
{
    const float d = a - b;
    return WithinEpsilon(static_cast<double>(d), epsilon);
}

int32_t CompareStrings(const RValue* a, const RValue* b)
{
    if (!a->pStr || !b->pStr) return 1;
    // A record without text reads as the empty text.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a->pStr->text ? a->pStr->text : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b->pStr->text ? b->pStr->text : "");
    while (*p && *p == *q) {
        ++p;
        ++q;
    }
    if (*p == *q) return 0;
    return *p < *q ? -1 : 1;
}

}  // namespace

int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon)
{
    const uint32_t ka = a->Kind(), kb = b->Kind();
    const uint8_t rule =
        ka < kTableKinds && kb < kTableKinds ? kRules.rule[ka * kTableKinds + kb] : uint8_t{R_OTHER};
    switch (rule) {
    case R_REAL_REAL:
        return RValue_CompareReals(a->val, b->val, epsilon);
    case R_I32_REAL:
        return CompareFloats(static_cast<float>(a->v32), ToFloat(b->val), epsilon);
    case R_REAL_I32:
        return CompareFloats(ToFloat(a->val), static_cast<float>(b->v32), epsilon);
    case R_REAL_I64:
        return CompareInt64(Real_ToInt64(a->val), b->v64);
    case R_I64_REAL:
        return CompareInt64(a->v64, Real_ToInt64(b->val));
    case R_BOOL_I32:
        return CompareInt32(Real_ToInt32(a->val), b->v32);
    case R_I32_BOOL:
        return CompareInt32(a->v32, Real_ToInt32(b->val));
    case R_I32_I32:
        return CompareInt32(a->v32, b->v32);
    case R_INT_INT64:
        return CompareInt64(AsWideInt(a), AsWideInt(b));
    case R_PTR_PTR: {
        const uintptr_t pa = reinterpret_cast<uintptr_t>(a->ptr);
        const uintptr_t pb = reinterpret_cast<uintptr_t>(b->ptr);
        if (pa == pb) return 0;
        return pa < pb ? 1 : -1;
    }
    case R_STR_STR:
        return CompareStrings(a, b);
    case R_ARR_ARR:
        return a->pArr && a->pArr == b->pArr ? 0 : 1;
    case R_UNDEF_UNDEF:
        return 0;
    default:
        return ka == VALUE_REAL ? -1 : 1;
    }
}

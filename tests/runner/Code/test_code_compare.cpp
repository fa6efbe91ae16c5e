/*
 * Pins down what RValue_Compare answers for pairs of value kinds: 0 for equal, otherwise -1 or 1.
 * Each table row states the result for both argument orders, because for many pairs the two are
 * not mirror images. Plain values come from the small builders, while strings and arrays belong to
 * the Compare fixture, which creates them before each test and frees them after it. Check runs a
 * row both ways and names it in a failure. The last test covers the two shared epsilon values and
 * the setter of one of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Code/Code_Compare.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"

namespace {

// The whole 64-bit payload is zeroed first, so a builder that writes only 32 bits leaves no stray
// bytes behind, and a bare string, array or object kind has a null record.
RValue Raw(uint32_t kind)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}
RValue Real(double d) { RValue v = Raw(VALUE_REAL); v.val = d; return v; }
// A bool carries a double here, which lets a row use a value such as 1.9.
RValue Bool(double d) { RValue v = Raw(VALUE_BOOL); v.val = d; return v; }
RValue I32(int32_t i) { RValue v = Raw(VALUE_INT32); v.v32 = i; return v; }
RValue I64(int64_t i) { RValue v = Raw(VALUE_INT64); v.v64 = i; return v; }
RValue Ptr(void* p) { RValue v = Raw(VALUE_PTR); v.ptr = p; return v; }

// Values holding records, released at the end of each test.
struct Compare : ::testing::Test {
    // All start as undefined so that the setters and RValue::Free meet a valid kind and not
    // leftover bytes.
    RValue abc = Raw(VALUE_UNDEFINED), abd = Raw(VALUE_UNDEFINED), empty = Raw(VALUE_UNDEFINED);
    RValue empty2 = Raw(VALUE_UNDEFINED), x = Raw(VALUE_UNDEFINED), high = Raw(VALUE_UNDEFINED);
    RValue digit1 = Raw(VALUE_UNDEFINED), letterA = Raw(VALUE_UNDEFINED);
    RValue noText = Raw(VALUE_UNDEFINED);  // a record whose text pointer is null
    RValue arr1 = Raw(VALUE_UNDEFINED), arr2 = Raw(VALUE_UNDEFINED), arr1b = Raw(VALUE_UNDEFINED);

    void SetUp() override
    {
        RValue_SetString(&abc, "abc");
        RValue_SetString(&abd, "abd");
        RValue_SetString(&empty, "");
        RValue_SetString(&empty2, "");
        RValue_SetString(&x, "x");
        // A byte above 0x7f, which would sort below "a" if bytes were compared as signed.
        RValue_SetString(&high, "\xe9");
        RValue_SetString(&digit1, "1");
        RValue_SetString(&letterA, "a");
        RValue_SetString(&noText, "");
        noText.pStr->text = nullptr;  // the record's own bytes go with it
        noText.pStr->length = 0;
        // Two arrays with the same one element, and a second value sharing arr1.
        RValue_SetNewArray(&arr1);
        RValue_SetNewArray(&arr2);
        const RValue one = Real(1);
        RValue::Assign(RValue_ArrayElementForWrite(&arr1, 0), &one);
        RValue::Assign(RValue_ArrayElementForWrite(&arr2, 0), &one);
        // arr1b shares arr1's array, so this pair compares equal, while arr2 with the same content
        // does not: arrays go by identity.
        RValue::Assign(&arr1b, &arr1);
    }
    void TearDown() override
    {
        for (RValue* v : {&abc, &abd, &empty, &empty2, &x, &high, &digit1, &letterA, &noText, &arr1,
                          &arr2, &arr1b})
            RValue::Free(v);
    }
};

struct Case {
    const char* label;
    RValue a, b;
    double epsilon;
    // Kept apart because the results can agree in sign: 1 and 1 for pairs without an order, -1 and
    // -1 where a subtraction wraps.
    int32_t ab, ba;  // Compare(a, b) and Compare(b, a)
};

void Check(const Case& c)
{
    EXPECT_EQ(RValue_Compare(&c.a, &c.b, c.epsilon), c.ab) << c.label << " (a, b)";
    EXPECT_EQ(RValue_Compare(&c.b, &c.a, c.epsilon), c.ba) << c.label << " (b, a)";
}

// Reals are equal when their difference is at most epsilon. Against an int32 a real is compared in
// single precision, so 16777217 becomes 16777216 and matches. Against an int64 it is truncated, so
// 1.7 equals 1. Integer pairs follow the sign of a wrapped difference: INT32_MAX minus -1 wraps to
// INT32_MIN, and -1 minus INT32_MAX is INT32_MIN as well, so both orders give -1.
TEST_F(Compare, NumberKindPairs)
{
    RValue marked = Real(5);
    // A mark bit shares the kind word with the kind, so comparing has to mask it out first.
    marked.kind |= KIND_MARK_LIST;
    RValue flagged = I32(3);
    flagged.flags = RV_FLAGS_DEFAULT_PROPERTY;
    flagged.kind |= 0x01000000u;  // a stray top bit
    const Case cases[] = {
        {"1.0 vs 1.000000005 within 1e-8", Real(1.0), Real(1.000000005), 1e-8, 0, 0},
        {"1.0 vs 1.000000005 exact", Real(1.0), Real(1.000000005), 0, -1, 1},
        {"difference equal to epsilon", Real(0.5), Real(0.25), 0.25, 0, 0},
        {"difference just above epsilon", Real(0.5), Real(0.25), 0.2499, 1, -1},
        {"1e-10 apart with the math epsilon", Real(0.0), Real(1e-10), 1e-10, 0, 0},
        {"real vs bool", Real(1.0), Bool(1.0), 0, 0, 0},
        {"bool vs bool", Bool(0.0), Bool(1.0), 0, -1, 1},
        {"2.5 vs int32 2", Real(2.5), I32(2), 0.4, 1, -1},
        {"int32 16777217 vs 16777216.0 in single precision", I32(16777217), Real(16777216.0), 0, 0, 0},
        {"1.9 vs int32 1 in single precision", Real(1.9), I32(1), 1e-8, 1, -1},
        {"real vs int32 within epsilon", Real(1.0 + 1e-9), I32(1), 1e-8, 0, 0},
        {"1e300 vs int32 (beyond the float range)", Real(1e300), I32(0), 0, 1, -1},
        {"-1e300 vs int32", Real(-1e300), I32(0), 0, -1, 1},
        {"1.7 vs int64 1 truncates", Real(1.7), I64(1), 0, 0, 0},
        {"-1.7 vs int64 -1 truncates", Real(-1.7), I64(-1), 0, 0, 0},
        {"2.0 vs int64 1", Real(2.0), I64(1), 0, 1, -1},
        {"bool vs int64", Bool(1.0), I64(1), 0, 0, 0},
        {"1e30 vs int64 (out of range reads 0)", Real(1e30), I64(0), 0, 0, 0},
        {"true vs int32 1", Bool(1.0), I32(1), 0, 0, 0},
        {"bool 1.9 vs int32 1 truncates", Bool(1.9), I32(1), 0, 0, 0},
        {"int32 vs int32", I32(2), I32(5), 0, -1, 1},
        {"int32 max vs -1 wraps", I32(INT32_MAX), I32(-1), 0, -1, -1},
        {"int32 vs int64 equal", I32(5), I64(5), 0, 0, 0},
        {"int32 -1 vs int64 1", I32(-1), I64(1), 0, -1, 1},
        {"int32 vs int64 beyond 32 bits", I32(0), I64(INT64_C(1) << 40), 0, -1, 1},
        {"int64 max vs -1 wraps", I64(INT64_MAX), I64(-1), 0, -1, -1},
        {"marks and flags are ignored", marked, Real(5), 0, 0, 0},
        {"top bits of the kind word are ignored", flagged, I32(3), 0, 0, 0},
    };
    for (const Case& c : cases) Check(c);
}

// NaN is neither within epsilon nor less than anything, which leaves 1 in both orders. Infinity
// minus infinity is NaN too, so two equal infinities also give 1. Against an int64 the NaN is
// first converted to 0 and therefore equals 0.
TEST_F(Compare, NaN)
{
    const Case cases[] = {
        {"NaN vs 1.0", Real(NAN), Real(1.0), 1e-10, 1, 1},
        {"NaN vs NaN", Real(NAN), Real(NAN), 1e-10, 1, 1},
        {"NaN vs bool", Real(NAN), Bool(0.0), 1e-10, 1, 1},
        {"NaN vs int32 in single precision", Real(NAN), I32(1), 1e-10, 1, 1},
        {"NaN vs int64 truncates to 0", Real(NAN), I64(0), 1e-10, 0, 0},
        {"infinity vs infinity", Real(INFINITY), Real(INFINITY), 1e-10, 1, 1},
    };
    for (const Case& c : cases) Check(c);
}

// Strings compare byte by byte, with a shorter prefix smaller. In these rows a value that is no
// number gives 1 against a real and -1 the other way round, whereas strings and pointers against
// an int32 give 1 in both orders. Being of the same kind is not enough for equality: two undefined
// values are equal, but two unset or two null values are not.
TEST_F(Compare, OtherKindPairs)
{
    // Two elements of one array, so that the order of their addresses is known.
    int cells[2];
    RValue unset = Raw(VALUE_UNSET);
    const Case cases[] = {
        {"abc vs abd", abc, abd, 0, -1, 1},
        {"empty vs empty", empty, empty2, 0, 0, 0},
        {"abc vs itself", abc, abc, 0, 0, 0},
        {"prefix is smaller", letterA, abc, 0, -1, 1},
        {"bytes compare unsigned", high, letterA, 0, 1, -1},
        {"no record vs a string", Raw(VALUE_STRING), abc, 0, 1, 1},
        {"no record vs no record", Raw(VALUE_STRING), Raw(VALUE_STRING), 0, 1, 1},
        {"null text reads as empty", noText, empty, 0, 0, 0},
        {"null text vs abc", noText, abc, 0, -1, 1},
        {"string 1 vs number 1 never equal", digit1, Real(1), 1, 1, -1},
        {"string x vs 5.0", x, Real(5), 0, 1, -1},
        {"string vs int32", x, I32(5), 0, 1, 1},
        {"string vs bool", x, Bool(1), 0, 1, 1},
        {"undefined vs string", Raw(VALUE_UNDEFINED), x, 0, 1, 1},
        {"undefined vs undefined", Raw(VALUE_UNDEFINED), Raw(VALUE_UNDEFINED), 0, 0, 0},
        {"undefined vs real", Raw(VALUE_UNDEFINED), Real(0), 0, 1, -1},
        {"unset vs unset", unset, unset, 0, 1, 1},
        {"unset vs real", unset, Real(0), 0, 1, -1},
        {"null vs null", Raw(VALUE_NULL), Raw(VALUE_NULL), 0, 1, 1},
        {"object vs object", Raw(VALUE_OBJECT), Raw(VALUE_OBJECT), 0, 1, 1},
        {"vec3 vs real", Raw(VALUE_VEC3), Real(0), 0, 1, -1},
        {"kind past the table vs real", Raw(0x20), Real(0), 0, 1, -1},
        {"arrays with equal contents", arr1, arr2, 0, 1, 1},
        {"values sharing one array", arr1, arr1b, 0, 0, 0},
        {"arrays without records", Raw(VALUE_ARRAY), Raw(VALUE_ARRAY), 0, 1, 1},
        {"array vs real", arr1, Real(0), 0, 1, -1},
        {"same pointer", Ptr(&cells[0]), Ptr(&cells[0]), 0, 0, 0},
        {"lower address is the greater", Ptr(&cells[0]), Ptr(&cells[1]), 0, 1, -1},
        {"ptr vs int32", Ptr(&cells[0]), I32(0), 0, 1, 1},
    };
    for (const Case& c : cases) Check(c);
}

TEST(ComparePrecision, StartValuesAndSetter)
{
    EXPECT_EQ(g_MathEpsilon, 1e-10);
    EXPECT_EQ(g_DSPrecision, 1e-8);
    // The setter stores the magnitude, so -0.5 becomes 0.5.
    DS_SetPrecision(-0.5);
    EXPECT_EQ(g_DSPrecision, 0.5);
    // The precision is global, so the start value is put back for tests that run later in the same
    // process.
    DS_SetPrecision(1e-8);
    EXPECT_EQ(g_DSPrecision, 1e-8);
}

}  // namespace

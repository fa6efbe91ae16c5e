// The arithmetic and comparison helpers of compiled code against the value
// operators they stand in for: every pair of a table of values, every
// operator and every way the result cell may be placed gives the same kind
// word, flags, payload bits and errors.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Code/Code_Compiled.h"

namespace {

std::vector<std::string> g_errors;
void RecordError(const char* message) { g_errors.emplace_back(message); }

struct Operand {
    const char* label;
    std::function<void(RValue*)> make;
};

RValue Raw(uint32_t kind, uint32_t flags = 0)
{
    RValue v;
    v.v64 = 0;
    v.flags = flags;
    v.kind = kind;
    return v;
}

std::vector<Operand> Operands()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto real = [](double d, uint32_t kind = VALUE_REAL, uint32_t flags = 0) {
        return [=](RValue* v) { *v = Raw(kind, flags); v->val = d; };
    };
    return {
        {"2.5", real(2.5)},
        {"-0", real(-0.0)},
        {"3", real(3)},
        {"1e308", real(1e308)},
        {"tiny", real(5e-324)},
        {"nan", real(nan)},
        {"-nan", real(-nan)},
        {"+inf", real(inf)},
        {"-inf", real(-inf)},
        {"0", real(0)},
        {"near 3", real(3 + 1e-12)},
        {"real with property flags", real(4, VALUE_REAL, RV_FLAGS_DEFAULT_PROPERTY)},
        {"real marked as a map", real(5, VALUE_REAL | KIND_MARK_MAP)},
        {"bool 1", real(1, VALUE_BOOL)},
        {"int32 max", [](RValue* v) { *v = Raw(VALUE_INT32); v->v32 = INT32_MAX; }},
        {"int32 min", [](RValue* v) { *v = Raw(VALUE_INT32); v->v32 = INT32_MIN; }},
        {"int32 -7", [](RValue* v) { *v = Raw(VALUE_INT32); v->v32 = -7; }},
        {"int32 0", [](RValue* v) { *v = Raw(VALUE_INT32); }},
        {"int64 max", [](RValue* v) { *v = Raw(VALUE_INT64); v->v64 = INT64_MAX; }},
        {"int64 min", [](RValue* v) { *v = Raw(VALUE_INT64); v->v64 = INT64_MIN; }},
        {"int64 -1", [](RValue* v) { *v = Raw(VALUE_INT64); v->v64 = -1; }},
        {"string 3", [](RValue* v) { *v = RValue_Undefined(); RValue_SetString(v, "3"); }},
        {"string a", [](RValue* v) { *v = RValue_Undefined(); RValue_SetString(v, "a"); }},
        {"undefined", [](RValue* v) { *v = RValue_Undefined(); }},
        {"array", [](RValue* v) { *v = RValue_Undefined(); RValue_SetNewArray(v); }},
    };
}

using Helper = void (*)(RValue*, RValue*, RValue*);
struct Operator {
    const char* label;
    Helper fast;
    Helper general;
};

const Operator kOperators[] = {
    {"+", Ksl_Add, Ksl_Binary<RValue_AddVV>},
    {"-", Ksl_Sub, Ksl_Binary<RValue_SubVV>},
    {"*", Ksl_Mul, Ksl_Binary<RValue_MulVV>},
    {"/", Ksl_Div, Ksl_Binary<RValue_DivVV>},
};

// Where the result goes: a fresh cell, a cell holding a real, one holding a
// string, or either operand.
enum class Place { Fresh, OverReal, OverString, Left, Right };
const Place kPlaces[] = {Place::Fresh, Place::OverReal, Place::OverString, Place::Left, Place::Right};

// What a helper left: the whole cell (a string by its text) and the errors.
struct Outcome {
    uint32_t kind = 0, flags = 0;
    uint64_t bits = 0;
    std::string text;
    std::vector<std::string> errors;
    bool operator==(const Outcome&) const = default;
};

std::string Describe(const Outcome& o)
{
    std::string s = "kind " + std::to_string(o.kind) + " flags " + std::to_string(o.flags) + " bits " +
                    std::to_string(o.bits) + " text '" + o.text + "'";
    for (const std::string& e : o.errors) s += " error '" + e + "'";
    return s;
}

Outcome RunHelper(Helper helper, const Operand& left, const Operand& right, Place place)
{
    g_errors.clear();
    RValue a = RValue_Undefined(), b = RValue_Undefined(), dst = RValue_Undefined();
    left.make(&a);
    right.make(&b);
    if (place == Place::OverReal) dst = RValue_Real(9);
    if (place == Place::OverString) RValue_SetString(&dst, "old");
    RValue* into = place == Place::Left ? &a : place == Place::Right ? &b : &dst;
    const bool bothNaN = a.Kind() == VALUE_REAL && b.Kind() == VALUE_REAL && std::isnan(a.val) && std::isnan(b.val);
    helper(into, &a, &b);
    Outcome o;
    o.kind = into->kind;
    o.flags = into->flags;
    // Record pointers differ from run to run: a string by its text, an
    // array by being one.
    if (into->Kind() == VALUE_STRING) o.text = RValue_StringText(into) ? RValue_StringText(into) : "(null)";
    else if (into->Kind() != VALUE_ARRAY) std::memcpy(&o.bits, into, sizeof o.bits);
    // With two NaN operands the result carries one of their payloads, and
    // which one is the compiler's choice (it may swap the operands of + and
    // *): a NaN is all that is promised.
    if (bothNaN && into->Kind() == VALUE_REAL && std::isnan(into->val)) o.bits = 0x7FF8000000000000u;
    o.errors = g_errors;
    RValue::Free(&a);
    RValue::Free(&b);
    RValue::Free(&dst);
    return o;
}

struct CompiledArithmetic : ::testing::Test {
    ScriptErrorHandler previous = nullptr;
    void SetUp() override { previous = VM_SetScriptErrorHandler(RecordError); }
    void TearDown() override { VM_SetScriptErrorHandler(previous); }
};

TEST_F(CompiledArithmetic, EveryPairGivesWhatTheValueOperatorsGive)
{
    const std::vector<Operand> operands = Operands();
    for (const Operator& op : kOperators)
        for (const Operand& left : operands)
            for (const Operand& right : operands)
                for (Place place : kPlaces) {
                    const Outcome fast = RunHelper(op.fast, left, right, place);
                    const Outcome general = RunHelper(op.general, left, right, place);
                    EXPECT_EQ(fast, general) << left.label << " " << op.label << " " << right.label << " place "
                                             << static_cast<int>(place) << ": " << Describe(fast) << " against "
                                             << Describe(general);
                }
}

TEST_F(CompiledArithmetic, ComparisonsGiveWhatRValueCompareGives)
{
    const std::vector<Operand> operands = Operands();
    for (const Operand& left : operands)
        for (const Operand& right : operands) {
            RValue a = RValue_Undefined(), b = RValue_Undefined();
            left.make(&a);
            right.make(&b);
            EXPECT_EQ(Ksl_Compare(&a, &b), RValue_Compare(&a, &b, g_MathEpsilon)) << left.label << " ? " << right.label;
            RValue::Free(&a);
            RValue::Free(&b);
        }
}

// The results the table holds for the edges, as the operators give them.
TEST_F(CompiledArithmetic, EdgesOfRealsAndIntegers)
{
    RValue a = RValue_Real(1e308), b = RValue_Real(1e308), r = RValue_Undefined();
    Ksl_Add(&r, &a, &b);
    EXPECT_EQ(r.val, std::numeric_limits<double>::infinity());
    b = RValue_Real(std::numeric_limits<double>::infinity());
    Ksl_Sub(&r, &b, &b);
    EXPECT_TRUE(std::isnan(r.val));
    a = RValue_Real(-0.0);
    b = RValue_Real(0.0);
    Ksl_Mul(&r, &a, &b);
    EXPECT_TRUE(std::signbit(r.val));
    // Integers wrap around; integer division truncates toward zero.
    a = Raw(VALUE_INT64);
    a.v64 = INT64_MAX;
    b = RValue_Real(1);
    Ksl_Add(&r, &a, &b);
    EXPECT_EQ(r.kind, VALUE_INT64);
    EXPECT_EQ(r.v64, INT64_MIN);
    a = Raw(VALUE_INT32);
    a.v32 = -7;
    b = RValue_Real(2);
    Ksl_Div(&r, &a, &b);
    EXPECT_EQ(r.v32, -3);
    EXPECT_EQ(Script_ModInt32(-7, 3), -1);
    EXPECT_EQ(Script_ModInt64(INT64_MIN, -1), 0);
    EXPECT_EQ(Script_DivInt64(INT64_MIN, -1), INT64_MIN);
}

// mod on reals: the integer path for whole numbers gives fmod's bits.
TEST(ScriptRemainder, GivesTheFloatingRemainderBitForBit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1, -1, 7, -7, 14, -14, 3.5, -2.25, 49999999, 9007199254740991.0,
                             9007199254740992.0, -9007199254740993.0, 1e300, 5e-324, nan, inf, -inf};
    for (double a : values)
        for (double b : values) {
            const double got = Script_Remainder(a, b), want = std::fmod(a, b);
            uint64_t g = 0, w = 0;
            std::memcpy(&g, &got, 8);
            std::memcpy(&w, &want, 8);
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << a << " mod " << b;
            else EXPECT_EQ(g, w) << a << " mod " << b << ": " << got << " against " << want;
        }
}

}  // namespace

/*
 * Checks how built-in functions read their arguments: which value each reader gives for each kind
 * of script value, and the message it raises when it refuses one. Small makers build the values,
 * and a table of named readers turns each result into text, so that integers, floats, booleans and
 * strings can share one list of cases. The fixture routes script errors into a shared list, which
 * the table tests empty before each read and inspect after it. The last tests call the
 * text-to-number conversion directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"

namespace {

// Shared by the handler and the tests. A case that counts messages must clear it first, or it
// would count those of earlier cases.
std::vector<std::string> g_errors;
// Returns normally after storing the text, so the reader that raised the error carries on and its
// fallback result can be checked too.
void Capture(const char* message) { g_errors.emplace_back(message); }

// Fills the whole 64-bit payload, so with the default a pointer-like kind holds null: VALUE_STRING
// becomes a string without a record.
RValue Make(uint32_t kind, int64_t bits = 0)
{
    RValue v;
    v.v64 = bits;
    v.flags = 0;
    v.kind = kind;
    return v;
}
RValue Real(double d) { return RValue_Real(d); }
// A bool keeps its value as a double, as a real does; only the kind differs. That is why the edge
// cases can build bools of 0.25 or NaN.
RValue Bool(double d)
{
    RValue v = RValue_Real(d);
    v.kind = VALUE_BOOL;
    return v;
}
RValue Int32(int32_t i)
{
    // Make zeroes the 64-bit payload first, so that setting the 32-bit field leaves no stray bits
    // beside it.
    RValue v = Make(VALUE_INT32);
    v.v32 = i;
    return v;
}
RValue Int64(int64_t i) { return Make(VALUE_INT64, i); }
RValue Ptr(void* p)
{
    RValue v = Make(VALUE_PTR);
    v.ptr = p;
    return v;
}

// Installs the capturing handler and a known function name, which begins each message. TearDown
// also removes the object hook, because one test installs it and the others expect objects to
// convert to NaN.
class ArgsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors.clear();
        m_previous = VM_SetScriptErrorHandler(Capture);
        Builtin_SetCurrentName("test_fn");
    }
    void TearDown() override
    {
        VM_SetScriptErrorHandler(m_previous);
        Builtin_SetCurrentName(nullptr);
        JS_SetObjectToNumberHook(nullptr);
    }
    // The handler that was in place before the test, handed back by the setter and restored in
    // TearDown.
    ScriptErrorHandler m_previous = nullptr;
};

using Reader = std::function<std::string(RValue*, int)>;

// Seventeen significant digits tell any two doubles apart, so float rounding shows: -2.9 read
// through a float prints as -2.9000000953674316. NaN is spelled by hand because its printf text,
// sign included, differs between platforms.
std::string Num(double d)
{
    if (std::isnan(d)) return "nan";
    char text[64];
    snprintf(text, sizeof text, "%.17g", d);
    return text;
}

// The list is built on the first call and kept for the rest of the run, so references into it stay
// valid.
const std::vector<std::pair<std::string, Reader>>& Readers()
{
    static const std::vector<std::pair<std::string, Reader>> readers = {
        {"KQGI32", [](RValue* a, int i) { return std::to_string(KQGI32(a, i)); }},
        {"KQGU32", [](RValue* a, int i) { return std::to_string(KQGU32(a, i)); }},
        {"Arg_GetNumber", [](RValue* a, int i) { return std::to_string(Arg_GetNumber(a, i)); }},
        {"KQGR", [](RValue* a, int i) { return Num(KQGR(a, i)); }},
        {"KQGF", [](RValue* a, int i) { return Num(KQGF(a, i)); }},
        {"KQGB", [](RValue* a, int i) { return std::string(KQGB(a, i) ? "true" : "false"); }},
        {"Arg_GetNumberOrPtr", [](RValue* a, int i) { return std::to_string(Arg_GetNumberOrPtr(a, i)); }},
        {"KQGS",
         [](RValue* a, int i) {
             // A null result must be caught here, since a std::string cannot be built from a null
             // pointer. The quotes show blanks and tell the text 'null' from no string at all.
             const char* s = KQGS(a, i);
             return s ? "'" + std::string(s) + "'" : std::string("null");
         }},
    };
    return readers;
}

// An unknown name marks the test as failed but still returns the first reader, so the caller has a
// valid reference and the remaining cases run.
const Reader& ReaderNamed(const std::string& name)
{
    for (const auto& r : Readers())
        if (r.first == name) return r.second;
    ADD_FAILURE() << "no reader " << name;
    return Readers()[0].second;
}

// What a reader says about one kind: its result and, when it refuses the
// kind, the tail of its message after "expecting a ".
struct KindCase {
    const char* reader;
    const char* kind;     // how the argument is made, see MakeArg
    // Compared with the text that the named entry of Readers() produces, for refused kinds as
    // well: there it is the fallback value.
    const char* result;
    const char* expects;  // null: no message
};

// Messages count arguments from 1, so index 2 is reported as argument 3. The name passed in is the
// one used in messages, which can differ from the case's key: "real" is reported as "number" and
// "unset" as "unknown".
std::string Message(const char* kindName, const char* expects)
{
    return std::string("test_fn argument 3 incorrect type (") + kindName + ") expecting a " + expects;
}

}  // namespace

// Every reader against every kind of argument, the argument at index 2
// (reported as argument 3) with a different value at index 0.
TEST_F(ArgsTest, ReaderByKind)
{
    struct Arg {
        const char* name;   // kind name in the message
        std::function<void(RValue*)> make;
    };
    // Static, so the maker below can take its address without a capture. Only the address matters,
    // not the value.
    static int target = 0;
    const std::pair<const char*, Arg> kinds[] = {
        {"real", {"number", [](RValue* v) { *v = Real(-2.9); }}},
        {"bool", {"bool", [](RValue* v) { *v = Bool(1.0); }}},
        {"int32", {"int32", [](RValue* v) { *v = Int32(-7); }}},
        {"int64", {"int64", [](RValue* v) { *v = Int64(0x100000005LL); }}},
        {"string", {"string", [](RValue* v) { RValue_SetString(v, " 12 "); }}},
        {"object", {"object", [](RValue* v) { *v = Make(VALUE_OBJECT); }}},
        {"ptr", {"ptr", [](RValue* v) { *v = Ptr(&target); }}},
        {"undefined", {"undefined", [](RValue* v) { *v = Make(VALUE_UNDEFINED); }}},
        {"array", {"array", [](RValue* v) { *v = Make(VALUE_ARRAY); }}},
        {"null", {"null", [](RValue* v) { *v = Make(VALUE_NULL); }}},
        {"vec3", {"vec3", [](RValue* v) { *v = Make(VALUE_VEC3); }}},
        {"accessor", {"accessor", [](RValue* v) { *v = Make(VALUE_ACCESSOR); }}},
        {"iterator", {"iterator", [](RValue* v) { *v = Make(VALUE_ITERATOR); }}},
        {"unset", {"unknown", [](RValue* v) { *v = Make(VALUE_UNSET); }}},
    };
    // Must outlive the table below, which stores only the pointer from c_str().
    const std::string ptrText = std::to_string(reinterpret_cast<intptr_t>(&target));

    // The int64 argument is 4294967301, or 2^32 + 5. The 32-bit readers keep the low half, 5,
    // while KQGF gives 4294967296 because neighbouring floats are 512 apart there. KQGU32
    // truncates -2.9 to -2 and wraps it to 2^32 - 2 = 4294967294. Refused kinds give 0, false or
    // null, but Arg_GetNumberOrPtr gives -1.
    const KindCase cases[] = {
        // KQGI32
        {"KQGI32", "real", "-2", nullptr},
        {"KQGI32", "bool", "1", nullptr},
        {"KQGI32", "int32", "-7", nullptr},
        {"KQGI32", "int64", "5", nullptr},
        {"KQGI32", "string", "12", nullptr},
        {"KQGI32", "object", "0", nullptr},  // no object runtime: NaN
        {"KQGI32", "ptr", "0", "Number (KQGI32)"},
        {"KQGI32", "undefined", "0", "Number (KQGI32)"},
        {"KQGI32", "array", "0", "Number (KQGI32)"},
        {"KQGI32", "null", "0", "Number (KQGI32)"},
        {"KQGI32", "vec3", "0", "Number (KQGI32)"},
        {"KQGI32", "accessor", "0", "Number (KQGI32)"},
        {"KQGI32", "iterator", "0", "Number (KQGI32)"},
        {"KQGI32", "unset", "0", "Number (KQGI32)"},
        // KQGU32
        {"KQGU32", "real", "4294967294", nullptr},
        {"KQGU32", "bool", "1", nullptr},
        {"KQGU32", "int32", "4294967289", nullptr},
        {"KQGU32", "int64", "5", nullptr},
        {"KQGU32", "string", "12", nullptr},
        {"KQGU32", "ptr", "0", "Number (KQGU32)"},
        {"KQGU32", "undefined", "0", "Number (KQGU32)"},
        {"KQGU32", "null", "0", "Number (KQGU32)"},
        // Arg_GetNumber
        {"Arg_GetNumber", "real", "-2", nullptr},
        {"Arg_GetNumber", "bool", "1", nullptr},
        {"Arg_GetNumber", "int32", "-7", nullptr},
        {"Arg_GetNumber", "int64", "4294967301", nullptr},
        {"Arg_GetNumber", "string", "12", nullptr},
        {"Arg_GetNumber", "ptr", "0", "Number"},
        {"Arg_GetNumber", "array", "0", "Number"},
        {"Arg_GetNumber", "undefined", "0", "Number"},
        // KQGR
        {"KQGR", "real", "-2.8999999999999999", nullptr},
        {"KQGR", "bool", "1", nullptr},
        {"KQGR", "int32", "-7", nullptr},
        {"KQGR", "int64", "4294967301", nullptr},
        {"KQGR", "string", "12", nullptr},
        {"KQGR", "object", "nan", nullptr},
        {"KQGR", "ptr", "0", "Number (KQGR)"},
        {"KQGR", "undefined", "0", "Number (KQGR)"},
        {"KQGR", "iterator", "0", "Number (KQGR)"},
        // KQGF: strings and objects refused
        {"KQGF", "real", "-2.9000000953674316", nullptr},
        {"KQGF", "bool", "1", nullptr},
        {"KQGF", "int32", "-7", nullptr},
        {"KQGF", "int64", "4294967296", nullptr},
        {"KQGF", "string", "0", "Number (KQGF)"},
        {"KQGF", "object", "0", "Number (KQGF)"},
        {"KQGF", "ptr", "0", "Number (KQGF)"},
        {"KQGF", "undefined", "0", "Number (KQGF)"},
        // KQGB
        {"KQGB", "real", "false", nullptr},
        {"KQGB", "bool", "true", nullptr},
        {"KQGB", "int32", "false", nullptr},
        {"KQGB", "int64", "true", nullptr},
        {"KQGB", "string", "false", "Number (KQGB)"},
        {"KQGB", "object", "false", "Number (KQGB)"},
        {"KQGB", "ptr", "false", "Number (KQGB)"},
        {"KQGB", "undefined", "false", "Number (KQGB)"},
        // Arg_GetNumberOrPtr: a pointer-sized integer
        {"Arg_GetNumberOrPtr", "real", "-2", nullptr},
        {"Arg_GetNumberOrPtr", "bool", "-1", "Number or Pointer"},
        {"Arg_GetNumberOrPtr", "int32", "-7", nullptr},
        {"Arg_GetNumberOrPtr", "int64", "4294967301", nullptr},
        {"Arg_GetNumberOrPtr", "ptr", ptrText.c_str(), nullptr},
        {"Arg_GetNumberOrPtr", "string", "-1", "Number or Pointer"},
        {"Arg_GetNumberOrPtr", "object", "-1", "Number or Pointer"},
        {"Arg_GetNumberOrPtr", "undefined", "-1", "Number or Pointer"},
        // KQGS
        {"KQGS", "string", "' 12 '", nullptr},
        {"KQGS", "object", "null", nullptr},
        {"KQGS", "real", "null", "String (KQGS)"},
        {"KQGS", "bool", "null", "String (KQGS)"},
        {"KQGS", "int32", "null", "String (KQGS)"},
        {"KQGS", "int64", "null", "String (KQGS)"},
        {"KQGS", "ptr", "null", "String (KQGS)"},
        {"KQGS", "undefined", "null", "String (KQGS)"},
        {"KQGS", "null", "null", "String (KQGS)"},
    };

    for (const KindCase& c : cases) {
        const Arg* arg = nullptr;
        for (const auto& k : kinds)
            if (std::string(k.first) == c.kind) arg = &k.second;
        // Stops at a misspelt kind before the null pointer is used.
        ASSERT_NE(arg, nullptr) << c.kind;
        RValue args[3] = {Make(VALUE_UNDEFINED), Make(VALUE_UNDEFINED), Make(VALUE_UNDEFINED)};
        // A reader that ignored its index would find 99 here, or report argument 1, and fail the
        // comparison.
        RValue_SetString(&args[0], "99");
        arg->make(&args[2]);
        g_errors.clear();
        EXPECT_EQ(ReaderNamed(c.reader)(args, 2), c.result) << c.reader << " of " << c.kind;
        if (c.expects) {
            // Asserted, not expected, because the next line reads the first entry and needs it to
            // exist.
            ASSERT_EQ(g_errors.size(), 1u) << c.reader << " of " << c.kind;
            EXPECT_EQ(g_errors[0], Message(arg->name, c.expects));
        } else {
            // The streamed text is evaluated only when the check fails, and then the list has at
            // least one entry, so indexing it is valid.
            EXPECT_TRUE(g_errors.empty()) << c.reader << " of " << c.kind << ": " << g_errors[0];
        }
        // Slots 0 and 2 can hold a string record that needs releasing; slot 1 stays undefined.
        RValue::Free(&args[0]);
        RValue::Free(&args[2]);
    }
}

// Values at the limits of each conversion. 3e9 exceeds the int32 maximum of 2147483647 and gives
// 0, as 1e19 does for 64 bits, yet KQGU32 goes through 64 bits and keeps the low half: 2^32 + 3
// becomes 3. For KQGB a number must exceed 0.5, so 0.5 and -5 are false, while a bool is true for
// anything but zero, NaN included.
TEST_F(ArgsTest, EdgeValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* reader;
        RValue arg;
        const char* result;
    } cases[] = {
        {"KQGI32", Real(2.9), "2"},
        {"KQGI32", Real(-2.9), "-2"},
        {"KQGI32", Real(nan), "0"},
        {"KQGI32", Real(3e9), "0"},  // out of range
        {"KQGI32", Real(-2147483648.0), "-2147483648"},
        {"KQGU32", Real(-1.0), "4294967295"},
        {"KQGU32", Real(4294967295.0), "4294967295"},
        {"KQGU32", Real(4294967296.0 + 3.0), "3"},  // low 32 bits of the 64-bit value
        {"KQGU32", Real(nan), "0"},
        {"KQGU32", Int64(-1), "4294967295"},
        {"Arg_GetNumber", Real(1e19), "0"},
        {"Arg_GetNumber", Real(-9.5e15), "-9500000000000000"},
        {"KQGB", Real(0.5), "false"},
        {"KQGB", Real(0.51), "true"},
        {"KQGB", Real(nan), "false"},
        {"KQGB", Bool(0.0), "false"},
        {"KQGB", Bool(nan), "true"},
        {"KQGB", Bool(0.25), "true"},
        {"KQGB", Int32(0), "false"},
        {"KQGB", Int64(-5), "false"},
        {"KQGF", Real(1e300), "inf"},
        {"Arg_GetNumberOrPtr", Int64(0x123456789LL), "4886718345"},
    };
    for (Case& c : cases) {
        g_errors.clear();
        EXPECT_EQ(ReaderNamed(c.reader)(&c.arg, 0), c.result) << c.reader << " of " << c.arg.val;
        EXPECT_TRUE(g_errors.empty());
    }
}

TEST_F(ArgsTest, UndefinedArgumentOfKQGI32)
{
    RValue args[1] = {Make(VALUE_UNDEFINED)};
    EXPECT_EQ(KQGI32(args, 0), 0);
    ASSERT_EQ(g_errors.size(), 1u);
    // Spelled out in full instead of built by Message, so the wording is also checked
    // independently of that helper.
    EXPECT_EQ(g_errors[0], "test_fn argument 1 incorrect type (undefined) expecting a Number (KQGI32)");
}

TEST_F(ArgsTest, UnknownBuiltinName)
{
    // Undoes the name set by SetUp; the getter then supplies a placeholder, which also has to
    // appear in the message.
    Builtin_SetCurrentName(nullptr);
    EXPECT_STREQ(Builtin_GetCurrentName(), "<unknown>");
    RValue arg = Make(VALUE_NULL);
    EXPECT_EQ(Arg_GetNumberOrPtr(&arg, 0), -1);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "<unknown> argument 1 incorrect type (null) expecting a Number or Pointer");
}

TEST_F(ArgsTest, StringWithoutRecord)
{
    // The kind alone decides whether a reader accepts the argument, so no error is raised: KQGS
    // passes the null on and the numeric reader treats it as empty text, which is 0.
    RValue arg = Make(VALUE_STRING);  // null record
    EXPECT_EQ(KQGS(&arg, 0), nullptr);
    EXPECT_EQ(KQGI32(&arg, 0), 0);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ArgsTest, ObjectsThroughTheHook)
{
    // With a hook installed objects become numbers: the integer readers truncate 41.7 to 41, and
    // KQGR keeps the fraction.
    JS_SetObjectToNumberHook([](RValue*) { return 41.7; });
    RValue arg = Make(VALUE_OBJECT);
    EXPECT_EQ(KQGI32(&arg, 0), 41);
    EXPECT_EQ(Arg_GetNumber(&arg, 0), 41);
    EXPECT_DOUBLE_EQ(KQGR(&arg, 0), 41.7);
    EXPECT_DOUBLE_EQ(JS_ToNumber(&arg), 41.7);
    EXPECT_TRUE(g_errors.empty());
}

TEST(JSToNumber, Texts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The text is a std::string so that an embedded zero byte survives. Hex digits accumulate in
    // 32 bits and are read as signed: 0x1A is 16 + 10 = 26, 0xFFFFFFFF is -1, and the ninth digit
    // of 0x100000000 pushes the 1 out, leaving 0. Literals such as the no-break space are split
    // before the 8 because a hex escape would otherwise swallow that digit.
    const struct {
        std::string text;
        double expected;
    } cases[] = {
        {"  12  ", 12},
        {"12px", nan},
        {"", 0},
        {"   ", 0},
        {"\t\r\n 7\n", 7},
        {"0x1A", 26},
        {"0X1a", 26},
        {"0x", nan},
        {"0xG", nan},
        {"0x100000000", 0},  // 32-bit accumulation
        {"0xFFFFFFFF", -1},
        {"0x10 ", 16},
        {"0x10z", nan},
        {"1X5", nan},
        {"-Infinity", -inf},
        {"+Infinity", inf},
        {"Infinity", inf},
        {" Infinity ", inf},
        {"Infinityx", nan},
        {"infinity", nan},
        {"-inf", -inf},
        {".5", 0.5},
        {"1e3", 1000},
        {"-12.5e-1", -1.25},
        {"+5", 5},
        {"-", nan},
        {"+", nan},
        {".", nan},
        {"1 2", nan},
        {"abc", nan},
        {"\xC2\xA0" "8\xE3\x80\x80", 8},  // no-break space and ideographic space
        {"\xE2\x80\xA8" "3", 3},           // line separator
        {"\xC2\x85" "3", nan},             // U+0085 is not white space here
        {std::string("1\0", 2), nan},      // an embedded zero byte is a character
        {"1e400", inf},
        {"00012", 12},
    };
    for (const auto& c : cases) {
        RValue v = RValue_Undefined();
        // Passes the length explicitly; a copy that stopped at the first zero byte would turn the
        // "1\0" case into a plain 1.
        RValue_SetStringLen(&v, c.text.data(), c.text.size());
        const double got = JS_ToNumber(&v);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << "'" << c.text << "' gave " << got;
        else EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
        RValue::Free(&v);
    }
}

TEST(JSToNumber, OtherKinds)
{
    // One variable is reused without being freed, since none of these values owns a record. Null
    // converts to 0 here, although the argument readers refuse it.
    RValue v = Make(VALUE_NULL);
    EXPECT_EQ(JS_ToNumber(&v), 0.0);
    v = Make(VALUE_UNDEFINED);
    EXPECT_TRUE(std::isnan(JS_ToNumber(&v)));
    v = Make(VALUE_OBJECT);
    EXPECT_TRUE(std::isnan(JS_ToNumber(&v)));  // no object runtime installed
    v = Make(VALUE_ARRAY);
    EXPECT_TRUE(std::isnan(JS_ToNumber(&v)));
    v = Int32(-3);
    EXPECT_EQ(JS_ToNumber(&v), -3.0);
    v = Bool(1.0);
    EXPECT_EQ(JS_ToNumber(&v), 1.0);
    v = Make(VALUE_STRING);  // no record: an empty text
    EXPECT_EQ(JS_ToNumber(&v), 0.0);
}

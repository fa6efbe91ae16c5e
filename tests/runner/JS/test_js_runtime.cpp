// The script object runtime set up on a global object of its own: the
// intrinsics' registry order, the links the set-up makes, the conversions,
// comparisons, global functions and the methods of the built-in objects,
// and the report of an exception that nothing catches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Code/Code_Collect.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "JS/JS_Array.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Date.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Global.h"
#include "JS/JS_Number.h"
#include "JS/JS_Object.h"
#include "JS/JS_Setup.h"
#include "JS/JS_String.h"
#include "JS/JS_Time.h"
#include "Object/Object_Base.h"
#include "Room/Room_Def.h"
#include "Run/Run_ResourceObject.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_CRand.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

// Drives the script object runtime straight from C++, with no bytecode running. The Runtime
// fixture builds a fresh global object, installs the runtime on it and afterwards frees the whole
// object table, so tests can hold raw object pointers without freeing them. Most checks go through
// Call, which looks a method up on an object, runs it and returns the result as text; a throw is
// then read with PendingText. Since no catch block is active, such a throw also reaches the error
// handler, which collects its message in this list. The intrinsic and calendar tests need no
// global object and run without the fixture.
std::vector<std::string> g_errors;

RValue Int32(int32_t i)
{
    RValue v = JSV_Unset();
    // The full 64-bit member is cleared before the 32-bit one is written, so no stale upper bits
    // accompany the value.
    v.v64 = 0;
    v.v32 = i;
    v.kind = VALUE_INT32;
    return v;
}
RValue Int64(int64_t i)
{
    RValue v = JSV_Unset();
    v.v64 = i;
    v.kind = VALUE_INT64;
    return v;
}
// The text is copied into a string, so the list does not depend on how long the caller keeps the
// message.
void CaptureError(const char* message) { g_errors.emplace_back(message); }

// Owns the runtime's process-wide state for one test: the error handler, the runtime flag, the
// global scope, the object table and the builtin registry. SetUp and TearDown have to stay in
// step, since anything left behind would be seen by the next test.
struct Runtime : ::testing::Test {
    void SetUp() override
    {
        g_errors.clear();
        previous = VM_SetScriptErrorHandler(CaptureError);
        ObjectRuntimeEnabled = true;
        global = KQObjectBase_New(8);
        // The global object has to be in place before JS_Install and JS_Setup, because the set-up
        // hangs the constructors, Math, JSON and the other globals on it.
        Variable_SetGlobalScope(global);
        JS_Install();
        JS_Setup();
    }
    void TearDown() override
    {
        // The pending exception goes first, as it may refer to an object that the loop below
        // frees.
        JS_ResetExceptions();
        Variable_SetGlobalScope(nullptr);
        // Walks the table up to its capacity and skips empty slots. This frees the global object
        // as well as the wrappers and arrays that tests still point to.
        for (int32_t i = 0; i < g_ObjectSlotTable.capacity; ++i) {
            if (KQObjectBase* o = ObjectSlotTable_Get(i)) KQObjectBase_Free(o);
        }
        KQObjectBase_FreePool();
        ObjectSlotTable_Reset();
        ObjectRuntimeEnabled = false;
        // The objects are gone by now, so the pointers the runtime remembers are dropped before
        // another SetUp builds new ones.
        JS_SetObjectPrototype(nullptr);
        JS_ForgetRuntimeObjects();
        Builtin_FreeAll();
        VM_SetScriptErrorHandler(previous);
    }

    KQObjectBase* Global(const char* name)
    {
        // Looks at own properties and gives null for a missing name, which callers test with
        // ASSERT_NE before they use the object.
        const RValue* v = JS_OwnValue(global, name);
        return v ? JSV_ObjectOf(*v) : nullptr;
    }
    // Calls method name of the object with this = object.
    std::string Call(KQObjectBase* object, const char* name, std::vector<RValue> args)
    {
        JSTemp f;
        // JS_Get also finds inherited methods, such as toString on a wrapped number, where
        // JS_OwnValue would not.
        JS_Get(object, &f, name);
        JSTemp result;
        // The result starts as undefined, so a missing method yields the text "undefined" next to
        // the failed expectation instead of an uninitialised value.
        JSV_SetUndefined(&result);
        EXPECT_TRUE(JSV_IsObject(f.v)) << name;
        if (JSV_IsObject(f.v)) JS_Call(object, &result, f.v.pObj, static_cast<int>(args.size()), args.data());
        // The arguments are freed here, so callers pass fresh strings and must not free them
        // again. Freeing a value that names an object leaves the object itself alive: tests go on
        // using objects they passed.
        for (RValue& a : args) RValue::Free(&a);
        return Text(&result);
    }
    static std::string Text(const RValue* v)
    {
        JSTemp s;
        // A conversion to text can itself fail; the marker then shows up in the failed comparison.
        if (JS_ToString(&s, v) != JS_DONE) return "<no text>";
        return JSV_Text(s.v);
    }
    static RValue Str(const char* text)
    {
        RValue v = JSV_Unset();
        JSV_SetString(&v, text);
        return v;
    }
    // Gives a primitive its object form so that methods can be called on it, and frees the value
    // passed in. A value that already is an object comes back as the same object. The returned
    // pointer is no reference the collector can see, so it is good until TearDown as long as the
    // test does not collect.
    KQObjectBase* Wrap(RValue v)
    {
        JSTemp o;
        EXPECT_EQ(JS_DONE, F_JS_ToObject(&o, &v));
        RValue::Free(&v);
        kept.push_back(o.v.pObj);
        return o.v.pObj;
    }
    // Gives the text of the latest exception, or an empty string when none is pending. An uncaught
    // exception stays readable here after it has been reported, and a later throw replaces it.
    std::string PendingText()
    {
        const RValue* p = JS_PendingException();
        return p ? Text(p) : "";
    }

    KQObjectBase* global = nullptr;
    std::vector<KQObjectBase*> kept;
    ScriptErrorHandler previous = nullptr;
};

TEST(JSIntrinsics, RegisteredInOrderWithArgumentCountsAndFlag)
{
    // The registry is emptied first, because the indices below count from its very first entry.
    Builtin_FreeAll();
    JS_RegisterIntrinsics();
    // A count of 0 does not mean that no arguments are taken: @@NewArray@@ and @@NewObject@@ are
    // listed with 0 but build their contents from the arguments they are given.
    const std::vector<std::pair<const char*, int>> expected = {
        {"$ERROR", 1}, {"ERROR", 1}, {"testFailed", 1}, {"@@typeof@@", 1}, {"@@new@@", 1}, {"@@delete@@", 1},
        {"@@try_hook@@", 2}, {"@@try_unhook@@", 0}, {"@@throw@@", 1}, {"@@finish_catch@@", 0},
        {"@@finish_finally@@", 0}, {"@@script_ref@@", 0}, {"@@instanceof@@", 2}, {"@@This@@", 0}, {"@@Null@@", 0},
        {"@@Other@@", 0}, {"@@GlobalScope@@", 0}, {"@@NewKSLArray@@", 0}, {"@@NewArray@@", 0}, {"@@NewObject@@", 0},
        {"@@NewProperty@@", 0}, {"@@ForInIterator@@", 0}, {"@@ForInIteratorGetNext@@", 0},
        {"@@ForInIteratorDelete@@", 0},
    };
    // The count is compared first, so an extra intrinsic at the end fails too, and the loop stays
    // inside the registry.
    ASSERT_EQ(static_cast<int>(expected.size()), g_BuiltinCount);
    for (size_t i = 0; i < expected.size(); ++i) {
        const char* name = nullptr;
        int argc = 0;
        int flag = 0;
        ASSERT_TRUE(Builtin_Get(static_cast<int>(i), &name, nullptr, &argc, &flag));
        EXPECT_STREQ(expected[i].first, name);
        EXPECT_EQ(expected[i].second, argc) << name;
        EXPECT_EQ(1, flag) << name;
    }
    Builtin_FreeAll();
}

TEST_F(Runtime, SetUpLinksEveryConstructorAndPrototype)
{
    KQObjectBase* objectPrototype = JS_ObjectPrototype();
    ASSERT_NE(nullptr, objectPrototype);
    // The object prototype ends the chain; a link from it to anything else could make property
    // look-ups run in a circle.
    EXPECT_EQ(nullptr, JS_PrototypeOf(objectPrototype));
    EXPECT_EQ(objectPrototype, JS_PrototypeOf(JS_FunctionPrototype()));
    EXPECT_EQ(objectPrototype, JS_PrototypeOf(global));
    for (const char* name : {"Function", "Object", "Array", "String", "Boolean", "Error", "TypeError", "RangeError",
                             "Number", "RegExp"}) {
        KQObjectBase* constructor = Global(name);
        ASSERT_NE(nullptr, constructor) << name;
        EXPECT_TRUE(JS_ObjectIsCallable(constructor)) << name;
        EXPECT_EQ(JS_FunctionPrototype(), JS_PrototypeOf(constructor)) << name;
        // The link is checked both ways: the constructor's prototype slot leads to the prototype,
        // whose own "constructor" property leads back.
        KQObjectBase* prototype = JS_PrototypeSlotObject(constructor);
        ASSERT_NE(nullptr, prototype) << name;
        const RValue* back = JS_OwnValue(prototype, "constructor");
        ASSERT_NE(nullptr, back) << name;
        EXPECT_EQ(constructor, JSV_ObjectOf(*back)) << name;
    }
    // TypeError's prototype inherits from Error's, so what is defined on Error's prototype is
    // found on a TypeError as well.
    EXPECT_EQ(JS_ErrorPrototype(JS_ERROR), JS_PrototypeOf(JS_ErrorPrototype(JS_TYPE_ERROR)));
    EXPECT_EQ("1", Text(JS_OwnValue(Global("Object"), "length")));
    EXPECT_EQ("3", Text(JS_OwnValue(JS_OwnValue(Global("Object"), "defineProperty")->pObj, "length")));
    EXPECT_EQ("NaN", Text(JS_OwnValue(global, "NaN")));
    // The global object holds itself under the name "global".
    EXPECT_EQ(global, Global("global"));
    EXPECT_EQ(JS_ZrObject(), global->scope);
}

TEST_F(Runtime, ToNumberOfTexts)
{
    // White space around the number is skipped, an empty text counts as 0, and hexadecimal is
    // accepted: 0x1A is 1 * 16 + 10 = 26.
    const struct {
        const char* text;
        double number;
    } cases[] = {
        {"", 0},          {"  12  ", 12},   {"0x1A", 26},     {"Infinity", HUGE_VAL}, {"-Infinity", -HUGE_VAL},
        {"+Infinity", HUGE_VAL}, {"1e3", 1000}, {".5", 0.5},  {"\t\n 7", 7},
    };
    for (const auto& c : cases) {
        RValue s = Str(c.text);
        EXPECT_EQ(c.number, JS_NumberOf(&s)) << c.text;
        RValue::Free(&s);
    }
    // The whole text has to be a number. "12px" gives NaN here, while parseInt stops at the first
    // character that does not fit.
    for (const char* text : {"12px", "abc", "0x", "1 2"}) {
        RValue s = Str(text);
        EXPECT_TRUE(std::isnan(JS_NumberOf(&s))) << text;
        RValue::Free(&s);
    }
}

TEST_F(Runtime, ToStringOfNumbers)
{
    // Plain digits are used from 0.000001 up to below 1e21; outside that range the text has an
    // exponent, as 1.5e-7 and 1e+21 show. Negative zero loses its sign.
    const struct {
        double number;
        const char* text;
    } cases[] = {
        {0, "0"},       {-0.0, "0"},          {1.5, "1.5"},        {-42, "-42"},        {1e21, "1e+21"},
        {1e20, "100000000000000000000"}, {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"}, {123.456, "123.456"},
        {HUGE_VAL, "Infinity"}, {-HUGE_VAL, "-Infinity"}, {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) {
        const RValue v = RValue_Real(c.number);
        EXPECT_EQ(c.text, Text(&v)) << c.number;
    }
}

TEST_F(Runtime, EqualityAndComparison)
{
    RValue one = Str("1");
    RValue abc = Str("abc");
    RValue abd = Str("abd");
    RValue ab = Str("ab");
    const RValue n1 = RValue_Real(1);
    const RValue nan = RValue_Real(std::nan(""));
    const RValue i5 = Int32(5);
    const RValue d5 = RValue_Real(5);
    const RValue yes = JSV_Bool(true);
    const RValue undef = RValue_Undefined();
    const RValue null = JSV_Null();
    RValue r = RValue_Real(0);
    const struct {
        const RValue* x;
        const RValue* y;
        bool equal;
    } equals[] = {
        {&null, &undef, true}, {&one, &n1, true}, {&yes, &n1, true}, {&nan, &nan, false}, {&i5, &d5, true},
        {&abc, &abd, false},
    };
    for (const auto& c : equals) {
        // The return value tells whether the comparison could be made; the answer itself is
        // written to r as 1 or 0.
        ASSERT_EQ(JS_DONE, JS_Equals(&r, c.x, c.y));
        EXPECT_EQ(c.equal ? 1.0 : 0.0, r.val) << Text(c.x) << " == " << Text(c.y);
    }
    // The two numbers are stored as different kinds, yet strict equality treats them as one type.
    // Text "1" and number 1 stay different, though the loose comparison above finds them equal.
    EXPECT_TRUE(JS_StrictEquals(&i5, &d5));
    EXPECT_FALSE(JS_StrictEquals(&one, &n1));
    EXPECT_FALSE(JS_StrictEquals(&nan, &nan));

    JSTemp c;
    // The answer is 1 when the first operand is less than the second. A text that is a prefix of
    // the other is the smaller one, so "ab" comes before "abc".
    ASSERT_EQ(JS_DONE, JS_Compare(&c, &abc, &abd, true));
    EXPECT_EQ(1.0, c->val);
    ASSERT_EQ(JS_DONE, JS_Compare(&c, &ab, &abc, true));
    EXPECT_EQ(1.0, c->val);
    ASSERT_EQ(JS_DONE, JS_Compare(&c, &abc, &ab, true));
    EXPECT_EQ(0.0, c->val);
    ASSERT_EQ(JS_DONE, JS_Compare(&c, &n1, &nan, true));
    // A comparison with NaN has no order, which is told apart from a plain "not less" by an
    // undefined result.
    EXPECT_EQ(VALUE_UNDEFINED, c->Kind());
    for (RValue* v : {&one, &abc, &abd, &ab}) RValue::Free(v);
}

TEST_F(Runtime, ParseIntAndParseFloat)
{
    // A prefix without digits and a radix above 36 both give NaN. "z" is the highest digit of
    // radix 36, 35, and the eleven-digit number shows that results are not cut to 32 bits. The
    // vertical tab is not skipped as white space.
    const struct {
        const char* text;
        int radix;  // 0: none given
        const char* result;
    } ints[] = {
        {" 42px", 0, "42"}, {"-0x1A", 0, "-26"}, {"0x", 0, "NaN"}, {"z", 36, "35"}, {"12", 37, "NaN"},
        {"99999999999", 0, "99999999999"}, {"\v5", 0, "NaN"}, {"ff", 16, "255"}, {"0x10", 16, "16"},
    };
    for (const auto& c : ints) {
        std::vector<RValue> args = {Str(c.text)};
        // Radix 0 in the table leaves the argument out altogether, so the function sees one
        // argument rather than an explicit zero.
        if (c.radix) args.push_back(RValue_Real(c.radix));
        EXPECT_EQ(c.result, Call(global, "parseInt", args)) << c.text;
    }
    // A number too large for a double gives NaN here, not Infinity.
    EXPECT_EQ("NaN", Call(global, "parseFloat", {Str("1e400")}));
    EXPECT_EQ("3.5", Call(global, "parseFloat", {Str("3.5abc")}));
    EXPECT_EQ("NaN", Call(global, "parseFloat", {Str("abc")}));
}

TEST_F(Runtime, NumberFormats)
{
    KQObjectBase* n255 = Wrap(RValue_Real(255));
    EXPECT_EQ("ff", Call(n255, "toString", {RValue_Real(16)}));
    EXPECT_EQ("11111111", Call(n255, "toString", {RValue_Real(2)}));
    // With a second argument the radix is ignored and the number is written in decimal.
    EXPECT_EQ("255", Call(n255, "toString", {RValue_Real(16), RValue_Real(1)}));
    EXPECT_EQ("-ff", Call(Wrap(RValue_Real(-255)), "toString", {RValue_Real(16)}));
    // The sign is written before the digits of the magnitude: 2.5 is 2 + 1/2, in binary 10.1.
    EXPECT_EQ("-10.1", Call(Wrap(RValue_Real(-2.5)), "toString", {RValue_Real(2)}));
    EXPECT_EQ("0", Call(Wrap(RValue_Real(0)), "toString", {RValue_Real(2)}));
    // A fraction that never ends in radix 3 stops within the text's bound.
    EXPECT_GE(1279u, Call(Wrap(RValue_Real(0.1)), "toString", {RValue_Real(3)}).size());

    // From 1e21 on toFixed gives the ordinary number text and ignores the digit count.
    EXPECT_EQ("1e+21", Call(Wrap(RValue_Real(1e21)), "toFixed", {RValue_Real(2)}));
    EXPECT_EQ("5", Call(Wrap(RValue_Real(5)), "toFixed", {RValue_Real(0)}));
    // Without an argument there are five fraction digits; the exponent has at least two digits.
    EXPECT_EQ("1.50000e+01", Call(Wrap(RValue_Real(15)), "toExponential", {}));
    EXPECT_EQ("1.5e+01", Call(Wrap(RValue_Real(15)), "toExponential", {RValue_Real(1)}));
    // Whole numbers are padded with zeros to the requested count of digits, 123 with 5 giving
    // 123.00, whereas 1.5 is left as it is.
    EXPECT_EQ("123.00", Call(Wrap(RValue_Real(123)), "toPrecision", {RValue_Real(5)}));
    EXPECT_EQ("1.5", Call(Wrap(RValue_Real(1.5)), "toPrecision", {RValue_Real(5)}));
    EXPECT_EQ("-12.0", Call(Wrap(RValue_Real(-12)), "toPrecision", {RValue_Real(4)}));
}

TEST_F(Runtime, RangeErrorsAreThrown)
{
    // 21 is the first digit count above the limit of 20.
    Call(Wrap(RValue_Real(5)), "toFixed", {RValue_Real(21)});
    EXPECT_EQ("RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20", PendingText());
    // Nothing catches it: the fatal report names the exception.
    ASSERT_FALSE(g_errors.empty());
    EXPECT_EQ("Unable to find a handler for exception RangeError: Number.prototype.toFixed fraction digits "
              "should be >= 1 and <= 20",
              g_errors.back());
}

TEST_F(Runtime, StringPositionsReplaceAndSplit)
{
    KQObjectBase* abc = Wrap(Str("abc"));
    EXPECT_EQ("3", Text(JS_OwnValue(abc, "length")));
    JSTemp b;
    JS_GetOwn(abc, &b, "1");
    EXPECT_EQ("b", Text(&b.v));
    // The character can be listed but carries no other attribute, so it is neither writable nor
    // configurable.
    EXPECT_EQ(JS_ATTR_ENUMERABLE, b->flags);
    // "01" is not the plain spelling of an index, so it names no character. The look-up also has
    // to overwrite b, which still holds the "b" found before.
    JS_GetOwn(abc, &b, "01");
    EXPECT_TRUE(JSV_IsUnset(b.v));

    KQObjectBase* pair = Wrap(Str("\xF0\x9F\x98\x80"));  // U+1F600, two code units
    EXPECT_EQ("2", Text(JS_OwnValue(pair, "length")));
    // Positions count UTF-16 units. 0x1F600 - 0x10000 is 0xF600; its upper ten bits give 0xD800 +
    // 0x3D = 55357 and its lower ten 0xDC00 + 0x200 = 56832.
    EXPECT_EQ("55357", Call(pair, "charCodeAt", {RValue_Real(0)}));
    EXPECT_EQ("56832", Call(pair, "charCodeAt", {RValue_Real(1)}));

    // In the replacement, $& stands for the matched text and $$ for one dollar sign. A text
    // pattern has no groups, so $1 stays as written.
    EXPECT_EQ("a[b]c", Call(abc, "replace", {Str("b"), Str("[$&]")}));
    EXPECT_EQ("a$c", Call(abc, "replace", {Str("b"), Str("$$")}));
    EXPECT_EQ("a$1c", Call(abc, "replace", {Str("b"), Str("$1")}));
    EXPECT_EQ("abc", Call(abc, "replace", {Str("x"), Str("y")}));
    // A negative start of slice counts from the end, 4 - 2 = 2. The substring call below has its
    // bounds reversed and swaps them, taking positions 1 to 3.
    EXPECT_EQ("cd", Call(Wrap(Str("abcd")), "slice", {RValue_Real(-2)}));
    EXPECT_EQ("bc", Call(Wrap(Str("abcd")), "substring", {RValue_Real(3), RValue_Real(1)}));
    // The start is limited to the length, and an empty text is found right there, at 3.
    EXPECT_EQ("3", Call(abc, "indexOf", {Str(""), RValue_Real(10)}));
    // A negative start finds nothing, even though the "a" is at position 0.
    EXPECT_EQ("-1", Call(abc, "lastIndexOf", {Str("a"), RValue_Real(-1)}));

    KQObjectBase* list = Wrap(Str("a,b,,c"));
    JSTemp parts;
    {
        // split is called directly because the test needs the array itself, and Call returns just
        // its text. The block ends the function's temporary before the result is examined.
        JSTemp f;
        JS_Get(list, &f, "split");
        RValue args[2] = {Str(","), RValue_Real(2)};
        JS_Call(list, &parts, f.v.pObj, 2, args);
        // The separator is a string and has to be released; the number beside it owns nothing.
        RValue::Free(&args[0]);
    }
    ASSERT_TRUE(JSV_IsObject(parts.v));
    EXPECT_EQ(2u, JS_ArrayLength(parts.v.pObj));
    JSTemp all;
    {
        JSTemp f;
        JS_Get(list, &f, "split");
        RValue separator = Str(",");
        JS_Call(list, &all, f.v.pObj, 1, &separator);
        RValue::Free(&separator);
    }
    ASSERT_TRUE(JSV_IsObject(all.v));
    ASSERT_EQ(4u, JS_ArrayLength(all.v.pObj));
    JSTemp third;
    // The two adjacent commas enclose an empty piece, which keeps its place at index 2.
    JS_Get(all.v.pObj, &third, "2");
    EXPECT_EQ("", Text(&third.v));
}

TEST_F(Runtime, StringFromCharCodeAndCase)
{
    KQObjectBase* string = Global("String");
    // A zero unit ends the text, so the 66 after it is lost.
    EXPECT_EQ("A", Call(string, "fromCharCode", {RValue_Real(65), RValue_Real(0), RValue_Real(66)}));
    // Two surrogate units join into one character of four UTF-8 bytes. 0xE000 is the first unit
    // above the surrogate range and is encoded by itself in three bytes.
    EXPECT_EQ("\xF0\x9F\x98\x80", Call(string, "fromCharCode", {RValue_Real(0xD83D), RValue_Real(0xDE00)}));
    EXPECT_EQ("\xEE\x80\x80", Call(string, "fromCharCode", {RValue_Real(0xE000)}));
    // Upper-casing leaves the sharp s as it is instead of widening it to two letters.
    EXPECT_EQ("STRASSE \xC3\x9F", Call(Wrap(Str("strasse \xC3\x9F")), "toUpperCase", {}));
    EXPECT_EQ("\va", Call(Wrap(Str(" \va  ")), "trim", {}));
}

TEST_F(Runtime, MathRoundPowAndExtremes)
{
    KQObjectBase* math = Global("Math");
    ASSERT_NE(nullptr, math);
    // Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. A value beyond
    // the 32-bit range, such as 3e9, and NaN give 0.
    const struct {
        double x;
        const char* rounded;
    } rounds[] = {{0.5, "0"}, {1.5, "2"}, {2.5, "2"}, {-0.5, "0"}, {3.5, "4"}, {3e9, "0"}, {std::nan(""), "0"}};
    for (const auto& r : rounds) EXPECT_EQ(r.rounded, Call(math, "round", {RValue_Real(r.x)})) << r.x;
    // Without arguments max starts from the lowest value. One NaN among the arguments decides the
    // result, wherever it stands.
    EXPECT_EQ("-Infinity", Call(math, "max", {}));
    EXPECT_EQ("NaN", Call(math, "max", {RValue_Real(1), RValue_Real(std::nan("")), RValue_Real(3)}));
    EXPECT_EQ("1", Call(math, "min", {RValue_Real(2), RValue_Real(1)}));
    // An exponent of 0 gives 1 even for NaN. A negative base with a fractional exponent has no
    // real result, and an odd negative power of -0 keeps the sign of the infinity.
    EXPECT_EQ("1", Call(math, "pow", {RValue_Real(std::nan("")), RValue_Real(0)}));
    EXPECT_EQ("NaN", Call(math, "pow", {RValue_Real(-8), RValue_Real(1.0 / 3)}));
    EXPECT_EQ("-8", Call(math, "pow", {RValue_Real(-2), RValue_Real(3)}));
    EXPECT_EQ("-Infinity", Call(math, "pow", {RValue_Real(-HUGE_VAL), RValue_Real(3)}));
    EXPECT_EQ("-Infinity", Call(math, "pow", {RValue_Real(-0.0), RValue_Real(-3)}));
    EXPECT_EQ("NaN", Call(math, "abs", {}));
    EXPECT_EQ("NaN", Call(math, "atan2", {RValue_Real(1)}));
    EXPECT_EQ("0", Text(JS_OwnValue(JS_OwnValue(math, "abs")->pObj, "length")));
}

TEST_F(Runtime, MathRandomFollowsTheFifteenBitGenerator)
{
    KQObjectBase* math = Global("Math");
    // The generator is shared by the whole process, so seeding it right before the calls makes the
    // sequence predictable.
    CRand_Seed(2101988);
    // x = x * 214013 + 2531011 from the seed, bits 16 to 30, over 32767.
    uint32_t x = 2101988;
    for (int i = 0; i < 5; ++i) {
        x = x * 214013u + 2531011u;
        const double expected = static_cast<double>((x >> 16) & 0x7fff) / 32767;
        JSTemp f;
        JS_Get(math, &f, "random");
        JSTemp r;
        JS_Call(math, &r, f.v.pObj, 0, nullptr);
        EXPECT_EQ(expected, r->val);
        // The bound is inclusive: the fifteen bits can be 32767, and 32767 / 32767 is exactly 1.
        EXPECT_LE(r->val, 1.0);
    }
}

// An Array of the values (unset ones are holes).
KQObjectBase* MakeArray(std::vector<RValue> values, std::vector<KQObjectBase*>* kept)
{
    JSTemp a;
    JS_Intrinsic_NewArray(&a, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    // The array keeps its own hold on the elements, so the values passed in are released here and
    // must not be used afterwards.
    for (RValue& v : values) RValue::Free(&v);
    kept->push_back(a.v.pObj);
    return a.v.pObj;
}

TEST_F(Runtime, ArrayJoinHolesAndConcat)
{
    // A hole is left out together with its separator, while undefined and null, which are present,
    // print as empty text but keep theirs.
    EXPECT_EQ("a,b", Call(MakeArray({Str("a"), JSV_Unset(), Str("b")}, &kept), "join", {}));
    EXPECT_EQ(",,1", Call(MakeArray({RValue_Undefined(), JSV_Null(), RValue_Real(1)}, &kept), "join", {}));
    EXPECT_EQ("", Call(MakeArray({JSV_Unset(), JSV_Unset(), JSV_Unset()}, &kept), "join", {}));
    // An explicit undefined is not taken as a missing separator; its text is put between the
    // elements.
    EXPECT_EQ("1undefined2", Call(MakeArray({RValue_Real(1), RValue_Real(2)}, &kept), "join", {RValue_Undefined()}));
    KQObjectBase* items = MakeArray({RValue_Real(3), JSV_Unset(), RValue_Real(4)}, &kept);
    // The array argument is spread into its elements while the string and the number are added
    // whole; the hole does not show in the text.
    EXPECT_EQ("1,2,s,3,4,5",
              Call(MakeArray({RValue_Real(1), RValue_Real(2)}, &kept), "concat", {Str("s"), JSV_Object(items), RValue_Real(5)}));
    EXPECT_EQ("1,2,3", Call(MakeArray({RValue_Real(1), RValue_Real(2), RValue_Real(3)}, &kept), "toString", {}));
}

TEST_F(Runtime, ArraySortOrders)
{
    KQObjectBase* a = MakeArray({RValue_Real(3), RValue_Undefined(), RValue_Real(1), RValue_Real(2)}, &kept);
    Call(a, "sort", {});
    // undefined is sorted to the end, where join prints it as empty text after the last comma.
    EXPECT_EQ("1,2,3,", Call(a, "join", {}));
    KQObjectBase* b = MakeArray({RValue_Real(10), RValue_Real(9), RValue_Real(1)}, &kept);
    Call(b, "sort", {});
    // Without a comparison function the elements are ordered by their text, so "10" comes before
    // "9".
    EXPECT_EQ("1,10,9", Call(b, "join", {}));
    // Passing undefined differs from passing nothing: it is taken as the comparison function,
    // which cannot be called.
    Call(b, "sort", {RValue_Undefined()});
    EXPECT_EQ("TypeError: Could not call comparison function from Array.prototype.sort", PendingText());
}

TEST_F(Runtime, ArrayStackAndSpliceMethods)
{
    KQObjectBase* a = MakeArray({RValue_Real(1)}, &kept);
    // unshift returns the new length and keeps its arguments in order, so 7 ends up in front of 8.
    EXPECT_EQ("3", Call(a, "unshift", {RValue_Real(7), RValue_Real(8)}));
    EXPECT_EQ("7,8,1", Call(a, "join", {}));
    EXPECT_EQ("4", Call(a, "push", {RValue_Real(9)}));
    EXPECT_EQ("9", Call(a, "pop", {}));
    EXPECT_EQ("7", Call(a, "shift", {}));
    EXPECT_EQ("8,1", Call(a, "join", {}));
    KQObjectBase* empty = MakeArray({}, &kept);
    EXPECT_EQ("undefined", Call(empty, "pop", {}));
    // Popping an empty array must not take its length below zero, which would wrap in the unsigned
    // count.
    EXPECT_EQ(0u, JS_ArrayLength(empty));

    KQObjectBase* s = MakeArray({RValue_Real(1), RValue_Real(2), RValue_Real(3)}, &kept);
    // splice returns the removed elements and changes the array in place; with a delete count of 0
    // it just inserts "x" before index 1.
    EXPECT_EQ("2", Call(s, "splice", {RValue_Real(1), RValue_Real(1)}));
    EXPECT_EQ("1,3", Call(s, "join", {}));
    EXPECT_EQ("", Call(s, "splice", {RValue_Real(1), RValue_Real(0), Str("x")}));
    EXPECT_EQ("1,x,3", Call(s, "join", {}));
    EXPECT_EQ("x,3", Call(s, "slice", {RValue_Real(-2)}));
    EXPECT_EQ("3,x,1", Call(Wrap(JSV_Object(s)), "reverse", {}));
    // The reverse call changed s itself, which now reads 3,x,1. Start -1 means index 2, past the 3
    // at the front; below, a start of 100 is cut to the last index and the backward search reaches
    // it.
    EXPECT_EQ("-1", Call(s, "indexOf", {RValue_Real(3), RValue_Real(-1)}));
    EXPECT_EQ("0", Call(s, "lastIndexOf", {RValue_Real(3), RValue_Real(100)}));
}

TEST_F(Runtime, ArrayReduceWithoutAnElementIsATypeError)
{
    KQObjectBase* empty = MakeArray({}, &kept);
    // Number(accumulator, ...) keeps the accumulator.
    KQObjectBase* keep = Global("Number");
    // With a start value an empty array is no error: the function is not called and the 5 comes
    // back unchanged.
    EXPECT_EQ("5", Call(empty, "reduce", {JSV_Object(keep), RValue_Real(5)}));
    Call(empty, "reduce", {JSV_Object(keep)});
    EXPECT_EQ("TypeError: NoMessage", PendingText());
    KQObjectBase* holes = MakeArray({JSV_Unset(), RValue_Real(4), RValue_Real(2)}, &kept);
    // Without a start value the first element present is used. The hole at index 0 is skipped, so
    // reduce begins with 4 and reduceRight, coming from the end, with 2.
    EXPECT_EQ("4", Call(holes, "reduce", {JSV_Object(keep)}));
    EXPECT_EQ("2", Call(holes, "reduceRight", {JSV_Object(keep)}));
}

TEST_F(Runtime, ResourceObjectNamesAssets)
{
    // The assets have to exist before the resource object is built, since it takes its names and
    // numbers from the tables at that moment.
    const int32_t sprite = Sprite_CreateEmpty();
    const int32_t room = Room_Add();
    JS_BuildResourceObject();
    KQObjectBase* resource = Global("resource");
    ASSERT_NE(nullptr, resource);
    EXPECT_EQ(std::to_string(sprite), Text(JS_OwnValue(resource, Sprite_GetName(sprite))));
    EXPECT_EQ(std::to_string(room), Text(JS_OwnValue(resource, Room_GetName(room))));
    EXPECT_EQ(JS_ATTR_ENUMERABLE, JS_OwnValue(resource, Room_GetName(room))->flags);
    // The fixture does not know about rooms and sprites, so the test empties those tables itself.
    Room_FreeAll();
    Sprite_FreeAll();
}

TEST_F(Runtime, JsonParseMapsMembers)
{
    KQObjectBase* json = Global("JSON");
    ASSERT_NE(nullptr, json);
    JSTemp parsed;
    {
        JSTemp f;
        JS_Get(json, &f, "parse");
        RValue text = Str("{\"a\": 1, \"b\": [1, 2], \"c\": true, \"d\": null, \"e\": {\"f\": \"x\"}}");
        JS_Call(json, &parsed, f.v.pObj, 1, &text);
        RValue::Free(&text);
    }
    ASSERT_TRUE(JSV_IsObject(parsed.v));
    KQObjectBase* o = parsed.v.pObj;
    // Numbers and texts keep their values, true becomes 1 and a nested object becomes an object.
    // An array member reads as 0, and a null member leaves no property at all.
    EXPECT_EQ("1", Text(JS_OwnValue(o, "a")));
    EXPECT_EQ("0", Text(JS_OwnValue(o, "b")));
    EXPECT_EQ("1", Text(JS_OwnValue(o, "c")));
    EXPECT_EQ(nullptr, JS_OwnValue(o, "d"));
    EXPECT_EQ(JS_ATTR_ALL, JS_OwnValue(o, "a")->flags);
    const RValue* e = JS_OwnValue(o, "e");
    ASSERT_TRUE(e && JSV_IsObject(*e));
    EXPECT_EQ("x", Text(JS_OwnValue(e->pObj, "f")));

    // The first seven characters, 0 to 6, form a complete object, so the stray x is reported at
    // position 7.
    Call(json, "parse", {Str("{\"a\":1}x")});
    EXPECT_EQ("SyntaxError: JSON.parse - unexpected non-whitespace character at pos 7 of input", PendingText());
    Call(json, "parse", {Str("{\"a\":")});
    EXPECT_EQ("SyntaxError: JSON.parse - error parsing input data", PendingText());
    // An array at the top level is refused with the same message as text that breaks off.
    Call(json, "parse", {Str("[1]")});
    EXPECT_EQ("SyntaxError: JSON.parse - error parsing input data", PendingText());
}

TEST_F(Runtime, JsonStringifyListsEnumerableProperties)
{
    KQObjectBase* json = Global("JSON");
    // The list alternates names and values. Just the two names are strings that need freeing, and
    // the object keeps what it needs of them.
    RValue pairs[4] = {Str("a"), RValue_Real(1), Str("b"), JSV_Object(JS_ObjectPrototype())};
    JSTemp o;
    JS_Intrinsic_NewObject(&o, nullptr, nullptr, 4, pairs);
    RValue::Free(&pairs[0]);
    RValue::Free(&pairs[2]);
    const std::string text = Call(json, "stringify", {JSV_Object(o.v.pObj)});
    // Searching for the members leaves their order and the white space between them open.
    EXPECT_NE(std::string::npos, text.find("\"a\": 1")) << text;
    EXPECT_NE(std::string::npos, text.find("\"b\": null")) << text;
    EXPECT_EQ("{ }", Call(json, "stringify", {}));
}

TEST(JSTime, CalendarOperations)
{
    const double leapDay = 951782400000.0;  // 2000-02-29T00:00:00Z
    EXPECT_EQ(1970, JS_YearFromTime(0));
    EXPECT_EQ(1969, JS_YearFromTime(-1));
    EXPECT_EQ(2000, JS_YearFromTime(leapDay));
    // Months count from 0, so February is 1, while days of the month count from 1.
    EXPECT_EQ(1, JS_MonthFromTime(leapDay));
    EXPECT_EQ(29, JS_DateFromTime(leapDay));
    // One millisecond before the epoch is still December 31, 1969, so negative times have to round
    // down, not towards zero.
    EXPECT_EQ(11, JS_MonthFromTime(-1));
    EXPECT_EQ(31, JS_DateFromTime(-1));
    // Month 2 is March: the leap day is day 951782400000 / 86400000 = 11016, and March 1 follows
    // as 11017. Month -1 below goes back into December 1969, 31 days before the epoch.
    EXPECT_EQ(11017, JS_MakeDay(2000, 2, 1));
    EXPECT_EQ(11627, JS_MakeDay(2001, 10, 1));
    EXPECT_EQ(-31, JS_MakeDay(1970, -1, 1));
    EXPECT_EQ((3600 + 120 + 3) * 1000 + 4, JS_MakeTime(1, 2, 3, 4));
    EXPECT_TRUE(std::isnan(JS_MakeTime(HUGE_VAL, 0, 0, 0)));
    // The limit is 100,000,000 days of 86,400,000 milliseconds and is itself still valid; one
    // millisecond more gives NaN.
    EXPECT_EQ(8.64e15, JS_TimeClip(8.64e15));
    EXPECT_TRUE(std::isnan(JS_TimeClip(8.64e15 + 1)));
    EXPECT_EQ(366, JS_DaysInYear(2000));
    // 1900 is divisible by 100 but not by 400 and so has no leap day, unlike 2000.
    EXPECT_EQ(365, JS_DaysInYear(1900));
    EXPECT_EQ(275760, JS_YearFromTime(8.64e15));
}

TEST(JSTime, ParseOfTheOneForm)
{
    // The offset of two hours takes 7,200,000 ms off the first time compared with the second. It
    // counts just when milliseconds are given: the third row gives the same instant as 10:20:30 in
    // UTC. Text in another form gives 0 rather than NaN.
    const struct {
        const char* text;
        double t;
    } cases[] = {
        {"2017-05-01T10:20:30.250+02:00", 1493626830250.0},
        {"2017-05-01T10:20:30.250Z", 1493634030250.0},
        {"2017-05-01T10:20:30+02:00", 1493634030000.0},
        {"2017-05-01", 1493596800000.0},
        {"2017", 1483228800000.0},
        {"hello", 0.0},
        {"", 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.t, JS_DateParseText(c.text)) << c.text;
}

TEST_F(Runtime, DateConstructAndISOText)
{
    KQObjectBase* date = Global("Date");
    ASSERT_NE(nullptr, date);
    // Without arguments the date is the start of 1900.
    EXPECT_EQ("-2208988800000", Call(date, "UTC", {}));
    JSTemp d;
    // A two-digit year belongs to the 1900s and month 0 is January, so the two fields mean January
    // 1, 1999.
    RValue fields[2] = {RValue_Real(99), RValue_Real(0)};
    JS_Date_Construct(&d, nullptr, nullptr, 2, fields);
    EXPECT_EQ("915148800000", Text(JS_OwnValue(d.v.pObj, kJSPrimitiveValue)));
    JSTemp zero;
    RValue z = RValue_Real(0);
    JS_Date_Construct(&zero, nullptr, nullptr, 1, &z);
    EXPECT_EQ("1970-01-01T00:00:00.000Z", Call(zero.v.pObj, "toISOString", {}));
    EXPECT_EQ("1999-01-01T00:00:00.000Z", Call(d.v.pObj, "toISOString", {}));
    JSTemp big;
    RValue b = RValue_Real(1e16);
    JS_Date_Construct(&big, nullptr, nullptr, 1, &b);
    // The constructor stores a single number as it is, even beyond the 8.64e15 that JS_TimeClip
    // lets through.
    EXPECT_EQ("10000000000000000", Text(JS_OwnValue(big.v.pObj, kJSPrimitiveValue)));
    JSTemp now;
    JS_Date_Construct(&now, nullptr, nullptr, 0, nullptr);
    // The current time is held in milliseconds but has whole-second precision, so nothing remains
    // after division by 1000.
    EXPECT_EQ(0.0, std::fmod(JS_OwnValue(now.v.pObj, kJSPrimitiveValue)->val, 1000.0));
    Call(now.v.pObj, "getTime", {});
    EXPECT_EQ("ReferenceError: unimplemented function", PendingText());
    JSTemp bad;
    RValue n = RValue_Real(std::nan(""));
    JS_Date_Construct(&bad, nullptr, nullptr, 1, &n);
    Call(bad.v.pObj, "toISOString", {});
    // NaN can be stored in a date; the error comes when it is turned into text.
    EXPECT_EQ("RangeError: NoMessage", PendingText());
}

TEST_F(Runtime, TypeOfAndObjectLiteral)
{
    const struct {
        RValue value;
        const char* text;
    } cases[] = {
        {JSV_Object(Global("Object")), "function"}, {JSV_Object(JS_ObjectPrototype()), "object"},
        {JSV_Null(), "object"}, {Int64(3), "number"}, {JSV_Unset(), "undefined"}, {JSV_Bool(false), "boolean"},
    };
    for (const auto& c : cases) {
        // The table is const and the intrinsic takes a writable argument, so it is given a copy.
        RValue arg = c.value;
        JSTemp r;
        JS_Intrinsic_TypeOf(&r, nullptr, nullptr, 1, &arg);
        EXPECT_STREQ(c.text, JSV_Text(r.v));
    }
    RValue pairs[4] = {Str("x"), RValue_Real(1), Str("x"), RValue_Real(2)};
    JSTemp o;
    JS_Intrinsic_NewObject(&o, nullptr, nullptr, 4, pairs);
    for (RValue& p : pairs) RValue::Free(&p);
    JSTemp x;
    JS_Get(o.v.pObj, &x, "x");
    // For a repeated name the look-up finds the later value.
    EXPECT_EQ("2", Text(&x.v));
}

TEST_F(Runtime, CollectorKeepsTheRuntimesObjectsAndCapturedScopes)
{
    // The runtime's own objects and a pending exception survive; a captured
    // activation keeps the one it was called in; the rest goes.
    KQObjectBase* errorPrototype = JS_ErrorPrototype(JS_TYPE_ERROR);
    KQObjectBase* activation = JS_NewPlainObject();
    KQObjectBase* enclosing = JS_NewPlainObject();
    // The scope link is the sole path to the enclosing object, so it survives just if the
    // collector follows scopes as well as properties.
    activation->scope = enclosing;
    JS_SetOwnObject(global, "kept", activation, JS_ATTR_ALL);
    KQObjectBase* unreached = JS_NewPlainObject();
    // The index is saved now, because the object must not be read once the collection has freed
    // it.
    const int32_t unreachedIndex = unreached->tableIndex;

    EXPECT_FALSE(VM_CollectGarbage(nullptr));
    EXPECT_EQ(ObjectSlotTable_Get(errorPrototype->tableIndex), errorPrototype);
    EXPECT_EQ(ObjectSlotTable_Get(enclosing->tableIndex), enclosing);
    EXPECT_EQ(ObjectSlotTable_Get(unreachedIndex), nullptr);
    JS_ThrowTypeError("NoMessage");
    EXPECT_EQ(PendingText(), "TypeError: NoMessage");
    // The Error object is held by the pending exception alone. Reading its text again after this
    // second collection shows that the object and its message were kept.
    EXPECT_FALSE(VM_CollectGarbage(nullptr));
    EXPECT_EQ(PendingText(), "TypeError: NoMessage");
}

}  // namespace

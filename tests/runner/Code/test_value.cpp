/*
 * Checks how script values behave: conversion to numbers and text, array sharing and
 * copy-on-write, packed indexing, hashing, reading from typed memory, and round trips through a
 * buffer. Each test builds values with the small factory helpers, runs one group of operations,
 * and compares the result together with the error messages raised. The fixture installs a handler
 * that appends messages to one shared list, so a test that expects errors has to empty that list
 * before its next check. Values that hold references are handed to the fixture, which releases
 * them after the test. The serialisation tests extend the same fixture with a growing buffer that
 * they write, rewind and read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_CRC32.h"

namespace {

// Shared by the handler, which takes no context argument, and the running test. SetUp clears it,
// so messages never carry over from one test to the next; within a test, stale entries remain
// until they are cleared or taken.
std::vector<std::string> g_errors;
void CaptureError(const char* message) { g_errors.emplace_back(message); }

// Captures the runtime errors raised while a test runs; values made by a
// test are released through it so that the leak checker sees every record.
struct ValueTest : ::testing::Test {
    // The handler that was installed before the test. TearDown puts it back after the values are
    // released, so errors raised during the release still go to CaptureError.
    ScriptErrorHandler previous = nullptr;
    // Holds pointers rather than values because an array record remembers its owner by address.
    // Growing a vector of values would move them and leave those addresses wrong.
    std::vector<RValue*> owned;

    ErrorOptions savedOptions;

    void SetUp() override
    {
        g_errors.clear();
        previous = VM_SetScriptErrorHandler(CaptureError);
        // Errors the game goes on from are written to the console, not shown.
        savedOptions = g_ErrorOptions;
        g_ErrorOptions.headless = true;
    }
    void TearDown() override
    {
        // Clear has to come before delete: it drops the reference to the string or array record,
        // while delete frees just the 16-byte holder. Values a test has already cleared can stay
        // in the list, since clearing them again does nothing more.
        for (RValue* v : owned) {
            RValue::Clear(v);
            delete v;
        }
        VM_SetScriptErrorHandler(previous);
        Error_SetLastError(nullptr);
        g_ErrorOptions = savedOptions;
    }
    // Takes over the reference the argument holds; the copy into the new holder is not counted. A
    // kept Str therefore has a count of 1, and one Assign from it makes 2. The caller must not
    // free the argument as well. Tests that look at an array's owner keep an undefined value first
    // and fill it in place, so that the owner is the final address.
    RValue* Keep(RValue v)
    {
        owned.push_back(new RValue(v));
        return owned.back();
    }
    // The swap hands over the messages and empties the shared list in one step, so the next check
    // starts from nothing.
    std::vector<std::string> TakeErrors()
    {
        std::vector<std::string> e;
        e.swap(g_errors);
        return e;
    }
};

// Writes the three fields directly instead of using a setter. That allows states the setters do
// not make: a string or array whose record is null (payload 0), a kind number with no meaning such
// as 40, or a kind word with mark bits in it.
RValue Kind(uint32_t kind, int64_t payload = 0)
{
    RValue v;
    v.v64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}

// The value returned holds one reference to its record. The caller either passes it to Keep or
// calls Free on it; storing it in an array with Set does not use that reference up.
RValue Str(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// The flags stay 0, so the pointer is only borrowed and releasing the value leaves the target
// alone. FreeReleasesByKind sets RV_FLAG_OWNED itself when it wants the target deleted.
RValue Ptr(const void* p)
{
    RValue v = Kind(VALUE_PTR);
    v.ptr = const_cast<void*>(p);
    return v;
}

RValue Int32(int32_t i)
{
    RValue v = RValue_Undefined();
    RValue_SetInt32(&v, i);
    return v;
}

RValue Int64(int64_t i)
{
    RValue v = RValue_Undefined();
    RValue_SetInt64(&v, i);
    return v;
}

RValue Bool(bool b)
{
    RValue v = RValue_Undefined();
    RValue_SetBool(&v, b);
    return v;
}

// Packs row and column into one index. The stride is 32000, so (1, 2) becomes 32002, and j must
// stay below 32000 or the write lands in a later row. The stored element gets a reference of its
// own, so the caller still has to release the one it passed.
void Set(RValue* array, int32_t i, int32_t j, const RValue& element)
{
    CSharedArray::SetElement(array, &element, i * ARRAY_INDEX_STRIDE + j);
}

// An array value of numbers, one initializer list per row.
void FillArray(RValue* v, std::initializer_list<std::initializer_list<double>> rows)
{
    // Rows and columns are not sized beforehand; each Set below grows the array by what it needs.
    // For {{1, 2}, {3}} the packed indexes are 0, 1 and 32000.
    RValue_SetNewArray(v);
    int32_t i = 0;
    for (const auto& row : rows) {
        int32_t j = 0;
        for (double d : row) Set(v, i, j++, RValue_Real(d));
        ++i;
    }
}

// Makes a[i][j] the array itself, as only a cycle of several arrays can
// in game code (a[i] = a stores a copy).
void HoldItself(RValue* a, int32_t i, int32_t j)
{
    // The slot is fetched before a->pArr is read, because a write through a value that does not
    // own its record gives it a private copy. Reading the record first could link the slot to the
    // old one.
    RValue* slot = RValue_ArrayElementForWrite(a, i * ARRAY_INDEX_STRIDE + j);
    RValue::Clear(slot);
    slot->kind = VALUE_ARRAY;
    slot->pArr = a->pArr;
    // Counted by hand because the slot was filled without Assign. The record now keeps itself
    // alive, so each test that calls this must overwrite the slot before it ends, or the count
    // never reaches 0.
    ++a->pArr->refCount;
}

// The text lives in the builder's memory, so it is copied into the string before the builder is
// freed. Each call is a new top-level print and starts with no array counted as already shown.
std::string Text(RValue* v)
{
    TextBuilder b;
    RValue_GetText(&b, v);
    std::string s = TextBuilder_Text(&b);
    TextBuilder_Free(&b);
    return s;
}

// ---------------------------------------------------------------------------

TEST_F(ValueTest, LayoutIsSixteenBytesWithPayloadFlagsKind)
{
    // The payload takes bytes 0 to 7, the flags 8 to 11 and the kind 12 to 15, which leaves no
    // padding. Tests below depend on that when they copy or compare a value as 16 raw bytes.
    EXPECT_EQ(sizeof(RValue), 16u);
    EXPECT_EQ(offsetof(RValue, flags), 8u);
    EXPECT_EQ(offsetof(RValue, kind), 12u);
    // The kind word can carry mark bits beside the kind itself. Kind() masks them off, while the
    // raw field keeps them, so code that compares v.kind directly sees a marked number as
    // different from a plain one.
    RValue v = Kind(VALUE_REAL | KIND_MARK_LIST);
    EXPECT_EQ(v.Kind(), VALUE_REAL);
}

TEST_F(ValueTest, ConversionTable)
{
    static int dummy;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<RValue()> make;
        double real;
        int32_t i32;
        int64_t i64;
        intptr_t ptr;
        // Error texts of AsReal, AsInt32, AsInt64, AsPtr ("" = none).
        const char* errors[4];
    };
    // A real, non-zero address, so that the expected 0 for objects and iterators shows the kind
    // was refused and the payload not passed through.
    const intptr_t dummyAddr = reinterpret_cast<intptr_t>(&dummy);
    // Numbers are cut toward zero (-2.75 gives -2) and give 0 when they do not fit the target:
    // 1e10 is 0 as int32 but whole as int64. An int64 instead keeps its low 32 bits, so
    // 0x100000005 gives 5, and a string too large for int32 stops at INT32_MAX. As a pointer a
    // string is read in hexadecimal: "123" gives 0x123, and "12.5xyz" gives 0x12 because reading
    // stops at the point. An array converts as its element [0][0].
    const Case cases[] = {
        {"number", [] { return RValue_Real(-2.75); }, -2.75, -2, -2, -2, {"", "", "", ""}},
        {"number beyond int32", [] { return RValue_Real(1e10); }, 1e10, 0, 10000000000, 10000000000,
         {"", "", "", ""}},
        {"number beyond int64", [] { return RValue_Real(1e20); }, 1e20, 0, 0, 0, {"", "", "", ""}},
        {"NaN", [nan] { return RValue_Real(nan); }, nan, 0, 0, 0, {"", "", "", ""}},
        {"bool", [] { return Bool(true); }, 1.0, 1, 1, 1, {"", "", "", ""}},
        {"string", [] { return Str("123"); }, 123.0, 123, 123, 0x123, {"", "", "", ""}},
        {"string fraction", [] { return Str("12.5xyz"); }, 12.5, 12, 12, 0x12, {"", "", "", ""}},
        {"string above int32", [] { return Str("4294967296"); }, 4294967296.0, INT32_MAX,
         4294967296, 0x4294967296, {"", "", "", ""}},
        {"string hex", [] { return Str("ff"); }, 0.0, 0, 0, 0xff, {"", "", "", ""}},
        {"string without record", [] { return Kind(VALUE_STRING); }, 0, 0, 0, 0, {"", "", "", ""}},
        {"array", [] { RValue v = RValue_Undefined(); FillArray(&v, {{5.5, 7}}); return v; }, 5.5, 5, 5, 5,
         {"", "", "", ""}},
        {"ptr", [] { return Ptr(reinterpret_cast<void*>(0x1234567890)); }, 0.0, 0x34567890, 0x1234567890,
         0x1234567890, {"REAL argument incorrect type 3", "", "", ""}},
        {"undefined", [] { return RValue_Undefined(); }, 0, 0, 0, 0, {"", "", "", ""}},
        {"int32", [] { return Int32(-7); }, -7.0, -7, -7, -7, {"", "", "", ""}},
        {"int64", [] { return Int64(0x100000005); }, 4294967301.0, 5, 0x100000005, 0x100000005,
         {"", "", "", ""}},
        {"unset", [] { return Kind(VALUE_UNSET); }, 0, 0, 0, 0,
         {"REAL argument is unset", "I32 argument is unset", "I64 argument is unset",
          "PTR argument is unset"}},
        {"vec3", [] { return Kind(VALUE_VEC3); }, 0, 0, 0, 0,
         {"REAL argument incorrect type 4", "I32 argument incorrect type 4",
          "I64 argument incorrect type 4", "PTR argument incorrect type 4"}},
        {"object", [dummyAddr] { return Kind(VALUE_OBJECT, dummyAddr); }, 0, 0, 0, 0,
         {"REAL argument incorrect type 6", "I32 argument incorrect type 6",
          "I64 argument incorrect type 6", "PTR argument incorrect type 6"}},
        {"null", [] { return Kind(VALUE_NULL); }, 0, 0, 0, 0,
         {"REAL argument incorrect type 12", "I32 argument incorrect type 12",
          "I64 argument incorrect type 12", "PTR argument incorrect type 12"}},
        {"iterator", [dummyAddr] { return Kind(VALUE_ITERATOR, dummyAddr); }, 0, 0, 0, 0,
         {"REAL argument incorrect type 14", "I32 argument incorrect type 14",
          "I64 argument incorrect type 14", "PTR argument incorrect type 14"}},
        {"marked number", [] { RValue v = RValue_Real(3); v.kind |= KIND_MARK_MAP; return v; }, 3, 3, 3, 3,
         {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue* v = Keep(c.make());
        std::vector<std::string> errs;
        const double real = RValue_AsReal(v);
        // NaN compares unequal to itself, so this case needs its own check.
        if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(real));
        } else {
            EXPECT_EQ(real, c.real);
        }
        // The newest message is recorded, or "" if there was none, and the list is cleared before
        // the next conversion so that a message cannot be counted against the wrong one. The
        // pushes must keep the order of the errors column: real, int32, int64, pointer.
        errs.push_back(g_errors.empty() ? "" : g_errors.back());
        g_errors.clear();
        EXPECT_EQ(RValue_AsInt32(v), c.i32);
        errs.push_back(g_errors.empty() ? "" : g_errors.back());
        g_errors.clear();
        EXPECT_EQ(RValue_AsInt64(v), c.i64);
        errs.push_back(g_errors.empty() ? "" : g_errors.back());
        g_errors.clear();
        EXPECT_EQ(reinterpret_cast<intptr_t>(RValue_AsPtr(v)), c.ptr);
        errs.push_back(g_errors.empty() ? "" : g_errors.back());
        g_errors.clear();
        for (int k = 0; k < 4; ++k) EXPECT_EQ(errs[k], c.errors[k]) << "operation " << k;
    }
}

// The value goes through the int32 conversion first and is then compared with 0. So 0.5 is false
// because it becomes 0, -1 is false because it is not above 0, and the int64 0x100000000 is false
// because its low 32 bits are 0.
TEST_F(ValueTest, AsBoolIsInt32AboveZero)
{
    struct Case { RValue v; bool expected; };
    const Case cases[] = {{RValue_Real(0.5), false}, {RValue_Real(1.0), true}, {RValue_Real(-1.0), false},
                          {RValue_Real(std::nan("")), false}, {Int64(0x100000000), false},
                          {Int32(3), true}, {RValue_Undefined(), false}};
    for (const Case& c : cases) {
        RValue v = c.v;
        EXPECT_EQ(RValue_AsBool(&v), c.expected) << v.val;
    }
    RValue* s = Keep(Str("2"));
    EXPECT_TRUE(RValue_AsBool(s));
    EXPECT_TRUE(g_errors.empty());
}

// Reading [0][0] of an array without rows must give 0 without creating the element, which the row
// count of 0 afterwards confirms.
TEST_F(ValueTest, EmptyArrayReadAsNumberIsZeroAndStaysEmpty)
{
    RValue* v = Keep(RValue_Undefined());
    RValue_SetNewArray(v);
    EXPECT_EQ(RValue_AsReal(v), 0.0);
    EXPECT_EQ(RValue_AsInt32(v), 0);
    EXPECT_EQ(v->pArr->rowCount, 0);
    EXPECT_TRUE(g_errors.empty());
}

// The reads go through b, which shares the record but does not own it. They must neither detach b
// from the record nor change the count or the owner, unlike the write access tried in CopyOnWrite.
TEST_F(ValueTest, ConversionsOnlyReadTheArray)
{
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{4}});
    RValue* b = Keep(RValue_Undefined());
    RValue::Assign(b, a);
    EXPECT_EQ(RValue_AsReal(b), 4.0);
    EXPECT_EQ(RValue_AsInt64(b), 4);
    EXPECT_EQ(a->pArr, b->pArr);
    EXPECT_EQ(a->pArr->refCount, 2);
    EXPECT_EQ(a->pArr->owner, a);
}

TEST_F(ValueTest, ABuiltinMayConvertTheBitCopyOfASharedArrayArgument)
{
    // A built-in receives its arguments as bit copies that hold no
    // reference: converting one must leave the caller's array alone.
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{6}});
    RValue* b = Keep(RValue_Undefined());
    RValue::Assign(b, a);
    // Both cases matter: a is the owner and b a sharer. The copy sits at an address that is
    // neither, so a conversion that took ownership or detached would change the record's owner or
    // its count, which are checked after the loop.
    for (RValue* holder : {a, b}) {
        RValue argument;
        memcpy(&argument, holder, sizeof argument);
        EXPECT_EQ(RValue_AsReal(&argument), 6.0);
        EXPECT_EQ(RValue_AsInt32(&argument), 6);
        EXPECT_EQ(RValue_AsInt64(&argument), 6);
        EXPECT_EQ(RValue_AsPtr(&argument), reinterpret_cast<void*>(6));
        EXPECT_TRUE(RValue_AsBool(&argument));
        // A byte comparison is exact here because the 16 bytes have no padding.
        EXPECT_EQ(memcmp(&argument, holder, sizeof argument), 0);  // the argument itself unchanged
    }
    EXPECT_EQ(a->pArr, b->pArr);
    EXPECT_EQ(a->pArr->refCount, 2);
    EXPECT_EQ(a->pArr->owner, a);
    // The sanitizer checks the rest: both holders release the record once each.
}

// Converting an array follows [0][0] downward, which would never end in a cycle. The walk has to
// notice this, report the array as the wrong type (kind 2) once, and return 0.
TEST_F(ValueTest, ConversionOfAnArrayHoldingItselfStops)
{
    RValue* a = Keep(RValue_Undefined());
    RValue_SetNewArray(a);
    HoldItself(a, 0, 0);
    EXPECT_EQ(RValue_AsReal(a), 0.0);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "REAL argument incorrect type 2");
    // Two arrays holding each other.
    RValue* b = Keep(RValue_Undefined());
    RValue* c = Keep(RValue_Undefined());
    RValue_SetNewArray(b);
    RValue_SetNewArray(c);
    // After this write b's record holds c's record. The next write closes the cycle because c
    // still owns its record and changes it in place; if c were detached instead, b would lead to
    // an empty array and no error would come.
    Set(b, 0, 0, *c);
    Set(c, 0, 0, *b);
    EXPECT_EQ(RValue_AsInt32(b), 0);
    EXPECT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[1], "I32 argument incorrect type 2");
    // Overwriting a slot releases the record it held. For the pair, one write is enough: b's
    // record drops to the single count held by b, and releasing b then releases c's record as
    // well.
    Set(a, 0, 0, RValue_Real(0));  // break the cycles so every record is freed
    Set(c, 0, 0, RValue_Real(0));
}

TEST_F(ValueTest, ArraysNestedDeeperThanAnyLimitConvertAndRelease)
{
    // 100000 arrays, each the [0][0] of the next: converting walks down to
    // the number, releasing frees them all, neither on the C stack.
    RValue* top = Keep(RValue_Undefined());
    FillArray(top, {{7}});
    for (int k = 0; k < 100000; ++k) {
        // Each round leaves one reference on every record. Set raises the old record to 2 and
        // Assign brings it back to 1 as top lets go; the new record goes from 1 to 2 with Assign
        // and back to 1 with Clear. The whole chain therefore hangs on top alone.
        RValue outer = RValue_Undefined();
        RValue_SetNewArray(&outer);
        Set(&outer, 0, 0, *top);
        RValue::Assign(top, &outer);
        RValue::Clear(&outer);
    }
    EXPECT_EQ(RValue_AsReal(top), 7.0);
    EXPECT_EQ(RValue_AsInt32(top), 7);
    EXPECT_TRUE(g_errors.empty());
    // The deep release runs here, inside the test that is about it. TearDown then finds an empty
    // value.
    RValue::Clear(top);
}

// ---------------------------------------------------------------------------

TEST_F(ValueTest, TextOfEveryKind)
{
    static int dummy;
    char ptrText[64];
    // How %p looks differs between platforms, so the expected text is made by the C library at run
    // time.
    snprintf(ptrText, sizeof ptrText, "%p", static_cast<void*>(&dummy));
    struct Case { const char* name; std::function<RValue()> make; std::string text; };
    // Whole numbers print without decimals and others with two, so 0.1 is "0.10"; -0 counts as
    // whole and prints "0". In an array, each row is followed by a comma and a space, the last one
    // too, and the closing brace brings its own space. That is where the two spaces before the
    // last brace come from, and why an array without rows prints as "{  }".
    const Case cases[] = {
        {"3", [] { return RValue_Real(3); }, "3"},
        {"0.1", [] { return RValue_Real(0.1); }, "0.10"},
        {"-0.5", [] { return RValue_Real(-0.5); }, "-0.50"},
        {"2.5", [] { return RValue_Real(2.5); }, "2.50"},
        {"1e20", [] { return RValue_Real(1e20); }, "100000000000000000000.00"},
        {"-2^63", [] { return RValue_Real(-9223372036854775808.0); }, "-9223372036854775808"},
        {"-0", [] { return RValue_Real(-0.0); }, "0"},
        {"NaN", [] { return RValue_Real(std::nan("")); }, "NaN"},
        {"infinity", [] { return RValue_Real(HUGE_VAL); }, "inf"},
        {"true", [] { return Bool(true); }, "1"},
        {"false", [] { return Bool(false); }, "0"},
        {"bool 0.5", [] { RValue v = Kind(VALUE_BOOL); v.val = 0.5; return v; }, "1"},
        {"string", [] { return Str("abc"); }, "abc"},
        {"string without record", [] { return Kind(VALUE_STRING); }, ""},
        {"ptr", [] { return Ptr(&dummy); }, ptrText},
        {"undefined", [] { return RValue_Undefined(); }, "undefined"},
        {"int32", [] { return Int32(-5); }, "-5"},
        {"int64", [] { return Int64(-1234567890123LL); }, "-1234567890123"},
        {"null object", [] { return Kind(VALUE_OBJECT); }, "null"},
        {"object without hook", [] { RValue v = Kind(VALUE_OBJECT); v.ptr = &dummy; return v; }, ""},
        {"vec3", [] { return Kind(VALUE_VEC3); }, ""},
        {"null", [] { return Kind(VALUE_NULL); }, ""},
        {"unknown", [] { return Kind(40); }, ""},
        {"empty array", [] { RValue v = RValue_Undefined(); RValue_SetNewArray(&v); return v; }, "{  }"},
        {"array without record", [] { return Kind(VALUE_ARRAY); }, "{  }"},
        {"2x2 array", [] { RValue v = RValue_Undefined(); FillArray(&v, {{1, 2}, {3, 4}}); return v; },
         "{ { 1,2 }, { 3,4 },  }"},
        {"mixed row", [] {
             RValue v = RValue_Undefined();
             RValue_SetNewArray(&v);
             RValue s = Str("x");
             Set(&v, 0, 0, s);
             Set(&v, 0, 1, RValue_Real(0.25));
             RValue::Free(&s);
             return v;
         }, "{ { x,0.25 },  }"},
    };
    for (const Case& c : cases) {
        RValue* v = Keep(c.make());
        EXPECT_EQ(Text(v), c.text) << c.name;
    }
    EXPECT_TRUE(g_errors.empty());
    // Kept out of the table because it raises an error, while the table's cases are required to
    // raise none.
    RValue unset = Kind(VALUE_UNSET);
    EXPECT_EQ(Text(&unset), "");
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"STRING argument is unset"});
}

// The digits of a number as string() prints it, against the C library's
// "%lld" of whole numbers inside 64 bits and "%.2f" of any other: the edges
// of both forms, the ties of the second (rounded to even on the exact binary
// value), and a sweep over every exponent and many mantissas.
TEST_F(ValueTest, NumberTextIsTheCLibrarysForEveryValue)
{
    // The reference the function under test is measured against. Its buffer of 400 bytes has room
    // for the longest text, which is 313 characters.
    const auto expected = [](double d) {
        char text[400];
        if (std::isnan(d)) return std::string("NaN");
        // The range is checked before the cast, since casting a double outside int64 is undefined.
        // The upper bound is exclusive: -2^63 fits in an int64 but 2^63 does not, so the latter is
        // printed with decimals.
        const bool whole = d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d);
        if (whole) snprintf(text, sizeof text, "%lld", static_cast<long long>(d));
        else snprintf(text, sizeof text, "%.2f", d);
        return std::string(text);
    };
    // The string is built from the returned length, so the result does not depend on a terminating
    // zero in the output.
    const auto text = [](double d) {
        char out[kNumberTextMax];
        return std::string(out, RValue_NumberText(out, d));
    };
    const double max = std::numeric_limits<double>::max();
    // A null text marks values of about 300 digits, for which the C library's answer stands in for
    // a literal.
    const struct { double value; const char* text; } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1, "-1"},
        {199999, "199999"},
        {99999.5, "99999.50"},
        {0.125, "0.12"},  // a tie: to the even hundredth
        {0.375, "0.38"},
        {-0.125, "-0.12"},
        {2.675, "2.67"},  // just below the tie in binary
        {1.005, "1.00"},
        {0.005, "0.01"},  // just above the tie in binary
        {0.004, "0.00"},
        {-0.001, "-0.00"},
        {-0.004, "-0.00"},
        {0.995, "0.99"},
        {0.9951, "1.00"},
        {-99.999, "-100.00"},
        {4503599627370495.5, "4503599627370495.50"},  // the last fraction below 2^52
        {-4503599627370495.5, "-4503599627370495.50"},
        {4503599627370496.0, "4503599627370496"},
        {9223372036854774784.0, "9223372036854774784"},  // the largest whole below 2^63
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9223372036854775808.00"},  // 2^63: past 64 bits
        {-9223372036854777856.0, "-9223372036854777856.00"},
        {1e300, nullptr},
        {-max, nullptr},
        {std::numeric_limits<double>::min(), "0.00"},
        {std::numeric_limits<double>::denorm_min(), "0.00"},
        {-std::numeric_limits<double>::denorm_min(), "-0.00"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {std::nan(""), "NaN"},
        {-std::nan(""), "NaN"},
    };
    // Each value is checked twice, against the literal and against the reference. If just one
    // check fails, the literal and the C library disagree with each other.
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.value), c.text ? c.text : expected(c.value)) << c.value;
        EXPECT_EQ(text(c.value), expected(c.value)) << c.value;
    }
    EXPECT_EQ(text(-max).size(), 313u);  // the longest text: sign, 309 digits and two decimals
    // Every exponent with mantissas from a fixed generator, hundredths and
    // their ties with the reals next to them, and small fractions.
    uint64_t state = 0x9e3779b97f4a7c15u;
    // An xorshift generator. The state must not be 0, because shifts and xors of 0 give 0 for
    // ever. The fixed start makes a failure repeat from run to run.
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int mismatches = 0;
    // The counter goes up for each mismatch, but after the first ten nothing more is reported. The
    // final check on the counter still fails, so a broken formatter gives ten readable messages
    // and not thousands.
    const auto check = [&](double d) {
        if (text(d) != expected(d) && ++mismatches <= 10) ADD_FAILURE() << d << ": " << text(d) << " against " << expected(d);
    };
    // Stops before exponent 2047, which encodes infinities and NaNs; those have their own rows in
    // the table. Exponent 0 brings in the subnormal numbers. With 24 mantissas each this makes
    // 49128 values.
    for (uint64_t exponent = 0; exponent < 2047; ++exponent)
        for (int k = 0; k < 24; ++k) {
            // Puts a double together from its bits: the exponent from bit 52 up, 52 random
            // mantissa bits below, and a random sign in bit 63. The last shift binds tighter than
            // the &, so it is the single bit 63 that is picked from the generator.
            uint64_t bits = exponent << 52 | (next() & ((uint64_t{1} << 52) - 1)) | (next() & uint64_t{1} << 63);
            double d;
            memcpy(&d, &bits, sizeof d);
            check(d);
        }
    for (int k = -20000; k <= 20000; ++k) {
        const double d = k / 200.0;  // every hundredth and every tie between two
        check(d);
        // The two neighbours of a tie must round to different sides. For k = 25 the value is
        // exactly 0.125, which goes to "0.12", while the next double above it has to give "0.13".
        // Scaling by 100 and rounding the product could lose that difference.
        check(std::nextafter(d, HUGE_VAL));
        check(std::nextafter(d, -HUGE_VAL));
        // Values within 0.002 of zero, which is less than half a hundredth. The non-zero ones must
        // print as "0.00", or as "-0.00" with the sign kept.
        check(k * 1e-7);
    }
    EXPECT_EQ(mismatches, 0);
}

// An array that was already shown in the current pass prints just its braces. A pass begins with a
// top-level call and again at each comma between two elements of a row; the comma that follows a
// closed row does not start one.
TEST_F(ValueTest, SharedSubArrayPrintsAgainAfterACommaOnly)
{
    RValue* b = Keep(RValue_Undefined());
    FillArray(b, {{1, 2}});
    const std::string bText = "{ { 1,2 },  }";

    // Two elements of one row: the comma between them starts a new pass.
    RValue* row = Keep(RValue_Undefined());
    RValue_SetNewArray(row);
    Set(row, 0, 0, *b);
    Set(row, 0, 1, *b);
    EXPECT_EQ(Text(row), "{ { " + bText + "," + bText + " },  }");
    // A new top-level call prints it all again.
    EXPECT_EQ(Text(row), "{ { " + bText + "," + bText + " },  }");

    // One element in each of two rows: no comma between, so the second
    // shows only its braces ...
    RValue* one = Keep(RValue_Undefined());
    FillArray(one, {{5}});
    RValue* rows = Keep(RValue_Undefined());
    RValue_SetNewArray(rows);
    Set(rows, 0, 0, *one);
    Set(rows, 1, 0, *one);
    // Row 0 shows the inner array in full, as "{ { 5 },  }". Row 1 shows the same array as "{  }",
    // which looks just like an empty one.
    EXPECT_EQ(Text(rows), "{ { { { 5 },  } }, { {  } },  }");
    // ... unless a comma inside the first printing started a new pass.
    Set(rows, 0, 0, *b);
    Set(rows, 1, 0, *b);
    EXPECT_EQ(Text(rows), "{ { " + bText + " }, { " + bText + " },  }");
}

// The references to itself come after commas, where a new pass has begun, so the rule of once per
// pass would not stop the recursion. What stops it is that the array is still being printed.
TEST_F(ValueTest, ArrayHoldingItselfPrintsWithoutEnd)
{
    RValue* a = Keep(RValue_Undefined());
    RValue_SetNewArray(a);
    Set(a, 0, 0, RValue_Real(1));
    HoldItself(a, 0, 1);
    HoldItself(a, 0, 2);
    HoldItself(a, 0, 3);
    // Inside itself it shows only its braces.
    EXPECT_EQ(Text(a), "{ { 1,{  },{  },{  } },  }");
    // Drops the three references the array holds to itself, taking its count from 4 to 1, so that
    // TearDown can free it.
    for (int j = 1; j <= 3; ++j) Set(a, 0, j, RValue_Real(0));
}

namespace {
// Serves two purposes: the address of the first word is the fake object, and the words themselves
// are the marks handed out by ObjectMark. No real object is ever made.
uint32_t g_objectMarks[2];
int g_objectTextCalls;
// Asks for the text of the same object while that text is being made. The inner request has to add
// nothing, or the result would be more than one "obj" or would not end.
bool ObjectText(TextBuilder* b, KQObjectBase* object)
{
    ++g_objectTextCalls;
    TextBuilder_Append(b, "obj");
    // An object whose text prints the object itself.
    RValue self = Kind(VALUE_OBJECT);
    self.pObj = object;
    RValue_GetText(b, &self);
    return true;
}
// Compares the address and never reads through it, as there is no real object behind it. The first
// word belongs to the fake object, the second to any other.
uint32_t* ObjectMark(KQObjectBase* object)
{
    return object == reinterpret_cast<KQObjectBase*>(&g_objectMarks[0]) ? &g_objectMarks[0]
                                                                        : &g_objectMarks[1];
}
}  // namespace

TEST_F(ValueTest, ObjectTextGoesThroughTheHookOncePerPass)
{
    RValue_SetObjectTextHook(ObjectText);
    RValue_SetObjectMarkHook(ObjectMark);
    RValue obj = Kind(VALUE_OBJECT);
    obj.ptr = &g_objectMarks[0];
    // The counter is global, so it is reset here. One call is expected although the hook itself
    // asks for the object's text again.
    g_objectTextCalls = 0;
    EXPECT_EQ(Text(&obj), "obj");
    EXPECT_EQ(g_objectTextCalls, 1);
    EXPECT_EQ(Text(&obj), "obj");  // a new pass prints it again
    RValue_SetObjectMarkHook(nullptr);
    EXPECT_EQ(Text(&obj), "obj");  // without marks the open-record guard stops the recursion
    // The hooks are global and outlive the fixture. They are taken out here so that later tests
    // print objects without them; the empty text below is what an object gives in that state.
    RValue_SetObjectTextHook(nullptr);
    EXPECT_EQ(Text(&obj), "");
}

// The new capacity is the larger of the bytes needed plus one and twice the old capacity.
// Appending 2 bytes to 3 needs 6, but doubling 4 gives 8; appending 10 more needs 16, the same as
// doubling 8.
TEST_F(ValueTest, TextBuilderGrowth)
{
    TextBuilder b;
    TextBuilder_Append(&b, "abc");
    EXPECT_EQ(b.capacity, 4u);  // need plus one
    TextBuilder_Append(&b, "de");
    EXPECT_EQ(b.capacity, 8u);  // twice the capacity
    TextBuilder_Append(&b, "0123456789");
    EXPECT_EQ(b.capacity, 16u);  // need (15) plus one
    EXPECT_EQ(b.cursor - b.start, 15);
    EXPECT_STREQ(TextBuilder_Text(&b), "abcde0123456789");
    // A null text adds nothing even with a length of 3, so the length stays 15.
    TextBuilder_Append(&b, nullptr, 3);
    EXPECT_EQ(b.cursor - b.start, 15);
    TextBuilder_Free(&b);
    // After Free the text is an empty string and not a null pointer, so the caller can still read
    // it.
    EXPECT_STREQ(TextBuilder_Text(&b), "");
}

// Appends one byte at a time move the text a logarithmic number of times;
// an append that would pass the longest string is refused, and every one
// after it, so the text stays as it was; the string made of a refused
// builder is the empty string and a runtime error naming the built-in.
// A string that New would have to cut is refused the same way.
TEST_F(ValueTest, ATextBuilderGrowsByAFactorAndRefusesPastTheLongestString)
{
    TextBuilder b;
    int moves = 0;
    for (int i = 0; i < 100000; ++i) {
        const size_t before = b.capacity;
        ASSERT_TRUE(TextBuilder_Append(&b, "x", 1));
        if (b.capacity != before) ++moves;
    }
    // Doubling from 2 reaches 131072 after 17 moves, which is room for the 100000 bytes and the
    // terminator. The limit of 20 leaves a little freedom, but growth by a fixed step would go far
    // past it.
    EXPECT_LE(moves, 20);
    const char byte = 'y';
    // The pointer leads to a single byte while the length claims the maximum. The refusal
    // therefore has to come before the source is read as well.
    EXPECT_FALSE(TextBuilder_Append(&b, &byte, kStringMaxLength));  // refused before any memory is asked for
    EXPECT_TRUE(TextBuilder_Refused(&b));
    // One byte would fit easily. It is refused because the builder stays refused until it is
    // freed, which keeps a text with a gap in it from passing as complete.
    EXPECT_FALSE(TextBuilder_Append(&b, "z", 1));
    EXPECT_EQ(TextBuilder_Length(&b), 100000u);
    Builtin_SetCurrentName("string_test");
    RValue* result = Keep(RValue_Undefined());
    RValue_SetBuiltText(result, &b);
    EXPECT_STREQ(RValue_StringText(result), "");
    EXPECT_NE(std::string(Error_GetLastErrorText())
                  .find("string_test : the result is longer than a string may be (2147483647 bytes)"),
              std::string::npos)
        << Error_GetLastErrorText();
    TextBuilder_Free(&b);
    EXPECT_FALSE(TextBuilder_Refused(&b));

    // One byte past the limit, again with a source of a single byte. The result is still a record,
    // with length 0, and it has to be released like any other.
    CSharedString* record = CSharedString::New(&byte, kStringMaxLength + 1);
    EXPECT_EQ(record->length, 0);
    EXPECT_NE(std::string(Error_GetLastErrorText())
                  .find("string_test : the result of 2147483648 bytes is longer than a string may be"),
              std::string::npos)
        << Error_GetLastErrorText();
    CSharedString::Release(record);
    // The name is global and goes into error texts, so it is removed before other tests raise
    // errors.
    Builtin_SetCurrentName(nullptr);
}

// ---------------------------------------------------------------------------

TEST_F(ValueTest, CopyOnWrite)
{
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{1, 2}});
    RValue* b = Keep(RValue_Undefined());
    RValue::Assign(b, a);
    ASSERT_EQ(a->pArr, b->pArr);
    EXPECT_EQ(a->pArr->refCount, 2);
    EXPECT_EQ(a->pArr->owner, a);

    // Self-assignment changes nothing.
    RValue::Assign(a, a);
    EXPECT_EQ(a->pArr->refCount, 2);

    // The owner writes in place: the sharer sees it.
    *RValue_ArrayElementForWrite(a, 1) = RValue_Real(20);
    EXPECT_EQ(RValue_AsArray(b, 1)->val, 20.0);

    // A sharer's first write detaches it.
    CSharedArray* shared = a->pArr;
    *RValue_ArrayElementForWrite(b, 0) = RValue_Real(10);
    // The detaching write copied the record as it was then, so b keeps the 20 that a had written
    // in place earlier. The count of 2 splits into 1 and 1: the old record stays with a, and b
    // owns the new one.
    EXPECT_NE(b->pArr, shared);
    EXPECT_EQ(b->pArr->owner, b);
    EXPECT_EQ(b->pArr->refCount, 1);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(RValue_AsArray(a, 0)->val, 1.0);
    EXPECT_EQ(RValue_AsArray(b, 0)->val, 10.0);
    EXPECT_EQ(RValue_AsArray(b, 1)->val, 20.0);
}

TEST_F(ValueTest, OwnershipPassesToTheNextHolder)
{
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{1}});
    RValue* b = Keep(RValue_Undefined());
    RValue::Assign(b, a);
    CSharedArray* record = a->pArr;
    RValue::Clear(a);  // the owner goes
    // The record knows its owner's address but not those of its other holders. When the owner lets
    // go, it has nobody to name and stays without an owner, although b still holds it.
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_EQ(record->refCount, 1);

    // An ownerless record: the next copy becomes its owner.
    RValue* c = Keep(RValue_Undefined());
    RValue::Assign(c, b);
    // The new holder c becomes the owner, not b from which it was copied.
    EXPECT_EQ(record->owner, c);
    // Clearing c leaves the record without an owner again and with b as its single holder, the
    // state the next step starts from.
    RValue::Clear(c);

    // ... and so does an element read.
    EXPECT_EQ(RValue::ArrayElement(b, 0)->val, 1.0);
    EXPECT_EQ(record->owner, b);
}

TEST_F(ValueTest, AssignFromInsideTheReleasedArray)
{
    RValue* a = Keep(RValue_Undefined());
    RValue_SetNewArray(a);
    RValue s = Str("kept");
    Set(a, 0, 0, s);
    RValue::Free(&s);
    // The only reference to the array goes while its element is copied.
    RValue::Assign(a, RValue_AsArray(a, 0));
    ASSERT_EQ(a->Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_StringText(a), "kept");
    // The string's count goes from 1 to 2 when it is stored, back to 1 when s is freed, to 2 again
    // as a takes it over, and to 1 when the old array is freed with its slot. A copy made after
    // the release would read freed memory.
    EXPECT_EQ(a->pStr->refCount, 1);

    // Set a string from its own text.
    RValue_SetString(a, RValue_StringText(a));
    // The source text lies inside the record that is being replaced, so this holds only if the new
    // text is made before the old record is let go.
    EXPECT_STREQ(RValue_StringText(a), "kept");
}

TEST_F(ValueTest, SetElementFromItsOwnGrowingRow)
{
    RValue* a = Keep(RValue_Undefined());
    RValue_SetNewArray(a);
    RValue s = Str("first");
    Set(a, 0, 0, s);
    RValue::Free(&s);
    // The source element sits in the row that has to grow from 1 to 501 elements. Its value must
    // be taken before the row moves, because the pointer passed in no longer leads to it
    // afterwards.
    CSharedArray::SetElement(a, RValue_AsArray(a, 0), 500);  // the row moves
    EXPECT_STREQ(RValue_StringText(RValue_AsArray(a, 500)), "first");
    EXPECT_EQ(RValue_AsArray(a, 0)->pStr, RValue_AsArray(a, 500)->pStr);
    // One count for each of the two slots; the local reference was freed above.
    EXPECT_EQ(RValue_AsArray(a, 0)->pStr->refCount, 2);
    EXPECT_EQ(RValue_AsArray(a, 250)->kind, VALUE_REAL);  // new elements are the number 0
}

// Writes by index (bytecode and compiled code both store through
// SetElement) grow an array to ARRAY_MAX_ELEMENTS elements and rows at
// most: the write past it is a runtime error the game goes on from, and
// the array stays as it was. Elements dropped since are counted again.
TEST_F(ValueTest, WritesByIndexStopAtTheLargestArray)
{
    RValue* a = Keep(RValue_Undefined());
    RValue_SetNewArray(a);
    const RValue one = RValue_Real(1);
    // Each row's last column: 32 001 elements and rows a write; row 524 is past the cap.
    for (int32_t row = 0; row < 524; ++row) CSharedArray::SetElement(a, &one, row * ARRAY_INDEX_STRIDE + 31999);
    // Each write adds 32000 elements and 1 row. After 524 writes the array counts 524 * 32001 =
    // 16768524, which leaves 8692 up to the cap of 16777216, so another full row cannot fit.
    ASSERT_EQ(a->pArr->rowCount, 524);
    // Cleared so that the message looked for below can only come from the next write.
    Error_SetLastError(nullptr);
    CSharedArray::SetElement(a, &one, 524 * ARRAY_INDEX_STRIDE + 31999);
    EXPECT_EQ(a->pArr->rowCount, 524);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Array index [524,31999] is past the largest array (16777216 elements)"),
              std::string::npos)
        << Error_GetLastErrorText();
    EXPECT_TRUE(TakeErrors().empty());  // not fatal
    // A write inside what is there grows nothing and is taken.
    CSharedArray::SetElement(a, &one, 3 * ARRAY_INDEX_STRIDE + 5);
    EXPECT_EQ(RValue_AsArray(a, 3 * ARRAY_INDEX_STRIDE + 5)->val, 1.0);
    // With a row emptied (its values are numbers: nothing to free) the same write fits.
    a->pArr->rows[100].length = 0;
    // Emptying row 100 takes 32000 off the count, so the refused write now ends at 16768525, below
    // the cap. This shows that the size is worked out from the present row lengths and not from a
    // running total.
    Error_SetLastError(nullptr);
    CSharedArray::SetElement(a, &one, 524 * ARRAY_INDEX_STRIDE + 31999);
    EXPECT_EQ(a->pArr->rowCount, 525);
    EXPECT_STREQ(Error_GetLastErrorText(), "");
    // A negative index writes nothing and says so.
    CSharedArray::SetElement(a, &one, -5);
    // Packed -5 splits into row 0 and column -5, because integer division goes toward zero.
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Array index [0,-5] is negative: nothing is written"),
              std::string::npos)
        << Error_GetLastErrorText();
    Error_SetLastError(nullptr);
}

TEST_F(ValueTest, NestedOwnerFollowsItsElementWhenTheRowMoves)
{
    RValue* inner = Keep(RValue_Undefined());
    FillArray(inner, {{7}});
    CSharedArray* record = inner->pArr;
    RValue* outer = Keep(RValue_Undefined());
    RValue_SetNewArray(outer);
    Set(outer, 0, 0, *inner);
    // The first holder was the owner, so the record is left without one; its single reference is
    // now the slot in outer.
    RValue::Clear(inner);
    RValue* element = RValue::ArrayElement(outer, 0);
    // Reading an element through the slot makes the slot the owner, which sets up the move that
    // follows.
    RValue::ArrayElement(element, 0);
    EXPECT_EQ(record->owner, element);

    // Growing the row to 1000 elements gives its items a new address. The owner stored in the
    // nested record is the address of a slot, so it has to be changed along with the move.
    Set(outer, 0, 999, RValue_Real(1));  // items move
    // The pointer fetched earlier leads to the old items and must not be used after the move.
    element = RValue_AsArray(outer, 0);
    EXPECT_EQ(record->owner, element);
    // So the element still writes in place.
    *RValue_ArrayElementForWrite(element, 1) = RValue_Real(8);
    EXPECT_EQ(element->pArr, record);
}

TEST_F(ValueTest, FreeReleasesByKind)
{
    // Static because a member function of a local struct cannot use the automatic variables around
    // it. It is set to 0 below so that a repeated run in the same process counts afresh.
    static int deleted;
    struct Owned : IOwnedPtr {
        ~Owned() override { ++deleted; }
    };
    deleted = 0;
    RValue* p = Keep(Ptr(new Owned));
    // The flag makes this value responsible for the object. Assign does not pass it on, so one
    // holder deletes the object, however many copies there are.
    p->flags = RV_FLAG_OWNED;
    RValue* copy = Keep(RValue_Undefined());
    RValue::Assign(copy, p);
    EXPECT_EQ(copy->ptr, p->ptr);
    EXPECT_EQ(copy->flags & RV_FLAG_OWNED, 0u);  // the copy only borrows it
    RValue::Clear(copy);
    EXPECT_EQ(deleted, 0);
    RValue::Free(p);
    EXPECT_EQ(deleted, 1);
    // The second Free finds nothing left to release, and the destructor count stays at 1.
    RValue::Free(p);
    EXPECT_EQ(deleted, 1);

    // A string shared by two values survives the first release.
    RValue* s = Keep(Str("shared"));
    RValue* t = Keep(RValue_Undefined());
    RValue::Assign(t, s);
    EXPECT_EQ(s->pStr->refCount, 2);
    RValue::Clear(s);
    EXPECT_STREQ(RValue_StringText(t), "shared");

    // Records that are null are skipped.
    RValue nullString = Kind(VALUE_STRING);
    RValue nullArray = Kind(VALUE_ARRAY);
    RValue::Free(&nullString);
    RValue::Free(&nullArray);
    // Neither side has a record, so there is no count to touch on release or on copy; the kind
    // still has to change.
    RValue::Assign(&nullString, &nullArray);
    EXPECT_EQ(nullString.kind, VALUE_ARRAY);
}

TEST_F(ValueTest, AssignCopiesByKind)
{
    struct Case { RValue src; int64_t payload; };
    // Starts with all 64 bits set, then the low half becomes 5. The expected payload of 5 shows
    // that Assign copies the 32-bit integer and does not carry the stray upper half along.
    RValue i32 = Kind(VALUE_INT32, -1);  // upper word holds bits that are not the int
    i32.v32 = 5;
    const Case cases[] = {
        {RValue_Real(2.5), RValue_Real(2.5).v64},
        {Int64(1LL << 40), 1LL << 40},
        {i32, 5},
        {Kind(VALUE_UNDEFINED, 99), 0},
        {Kind(VALUE_NULL, 99), 0},
        {Kind(VALUE_VEC3, 99), 0},
        {Kind(VALUE_ACCESSOR, 99), 0},
        {Kind(VALUE_OBJECT, 0x123456789), 0x123456789},
        {Kind(VALUE_ITERATOR, 0x123456789), 0x123456789},
        {Kind(VALUE_REAL | KIND_MARK_LIST, 3), 3},
    };
    for (const Case& c : cases) {
        // The target starts with all payload bits set, so a kind that has no payload must be
        // written as 0 and not merely left alone. The source payload of 99 in those cases shows
        // that it is not copied either.
        RValue dst = Kind(VALUE_REAL, -1);
        dst.flags = 0;
        RValue src = c.src;
        src.flags = RV_FLAGS_DEFAULT_PROPERTY;
        RValue::Assign(&dst, &src);
        EXPECT_EQ(dst.kind, src.kind);  // the whole word, marks included
        EXPECT_EQ(dst.flags, RV_FLAGS_DEFAULT_PROPERTY);
        EXPECT_EQ(dst.v64, c.payload) << src.kind;
    }
}

// ---------------------------------------------------------------------------

TEST_F(ValueTest, PackedIndexes)
{
    struct Case { int32_t packed; bool slot; int32_t row; int32_t column; };
    // Row 67107 is the last one whose columns all fit in an int32: 67107 * 32000 + 31999 is
    // 2147455999, while the same column one row further is past 2147483647. Negative indexes split
    // toward zero, so -1 is column -1 of row 0 and -32000 is row -1.
    const Case cases[] = {
        {0, true, 0, 0},          {31999, true, 0, 31999}, {32000, true, 1, 0},
        {2 * 32000 + 5, true, 2, 5}, {67107 * 32000 + 31999, true, 67107, 31999},
        {-1, false, 0, -1},       {-32000, false, -1, 0},  {ARRAY_INDEX_NONE, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        RValue* v = Keep(RValue_Undefined());
        RValue* slot = RValue_ArrayElementForWrite(v, c.packed);
        ASSERT_EQ(v->Kind(), VALUE_ARRAY);  // made an array either way
        if (!c.slot) {
            EXPECT_EQ(slot, nullptr);
            EXPECT_EQ(v->pArr->rowCount, 0);
            continue;
        }
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(ArrayIndex_First(c.packed), c.row);
        EXPECT_EQ(ArrayIndex_Second(c.packed), c.column);
        EXPECT_EQ(v->pArr->rowCount, c.row + 1);
        EXPECT_EQ(v->pArr->rows[c.row].length, c.column + 1);
        EXPECT_EQ(slot, &v->pArr->rows[c.row].items[c.column]);
        // Rows skipped on the way exist but have length 0, so reaching a high row does not fill
        // those below it.
        if (c.row > 0) {
            EXPECT_EQ(v->pArr->rows[c.row - 1].length, 0);
        }
        // Released at once, since the largest case has 67108 rows that would otherwise stay until
        // TearDown.
        RValue::Clear(v);
    }
}

TEST_F(ValueTest, ArrayElementErrors)
{
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{1, 2}, {3}});
    struct Case { int32_t packed; bool found; double val; const char* error; };
    // The row is checked before the column: -32000 fails on row -1, while -1 passes with row 0 and
    // fails on its column. The list is cleared after each case, so an expected "" means that the
    // read raised nothing.
    const Case cases[] = {
        {32000, true, 3, ""},
        {1, true, 2, ""},
        {2 * 32000, false, 0, "first index out of bounds request 2 maximum size is 2"},
        {-32000, false, 0, "first index out of bounds request -1 maximum size is 2"},
        {32001, false, 0, "second index out of bounds request 1,1 maximum size is 2"},
        {-1, false, 0, "second index out of bounds request 0,-1 maximum size is 2"},
    };
    for (const Case& c : cases) {
        RValue* e = RValue::ArrayElement(a, c.packed);
        EXPECT_EQ(e != nullptr, c.found) << c.packed;
        if (e) {
            EXPECT_EQ(e->val, c.val);
        }
        EXPECT_EQ(g_errors.empty() ? std::string() : g_errors.back(), c.error);
        g_errors.clear();
    }
    RValue n = RValue_Real(5);
    // Indexing something that is not an array returns the value itself along with the error, not a
    // null pointer. A null result means that the index was out of bounds.
    EXPECT_EQ(RValue::ArrayElement(&n, 0), &n);
    RValue noRecord = Kind(VALUE_ARRAY);
    EXPECT_EQ(RValue::ArrayElement(&noRecord, 0), &noRecord);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"trying to index variable that is not an array",
                                                      "trying to index variable that is not an array"}));
}

// The quiet counterpart of ArrayElement: an index outside the array, or a value that is no array,
// gives null with no error and creates nothing. An unset value is the exception and does raise
// one.
TEST_F(ValueTest, AsArrayReadsInsideOnly)
{
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{1, 2}});
    EXPECT_EQ(RValue_AsArray(a, 1)->val, 2.0);
    EXPECT_EQ(RValue_AsArray(a, 2), nullptr);
    EXPECT_EQ(RValue_AsArray(a, 32000), nullptr);
    EXPECT_EQ(RValue_AsArray(a, -1), nullptr);
    RValue n = RValue_Real(1);
    EXPECT_EQ(RValue_AsArray(&n, 0), nullptr);
    EXPECT_TRUE(g_errors.empty());
    RValue unset = Kind(VALUE_UNSET);
    EXPECT_EQ(RValue_AsArray(&unset, 0), nullptr);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"ARRAY argument is unset"});
}

TEST_F(ValueTest, SetElementFailureRecord)
{
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{1, 2, 3}});
    // The record is global and keeps the last failure, so it is cleared before the first write to
    // be sure that the fields come from there.
    g_ArrayAccessFailure = {};
    CSharedArray::SetElement(a, &*a, -1);
    EXPECT_EQ(g_ArrayAccessFailure.failed, 1);
    EXPECT_EQ(g_ArrayAccessFailure.first, 0);
    EXPECT_EQ(g_ArrayAccessFailure.second, -1);
    EXPECT_EQ(g_ArrayAccessFailure.rowCount, 1);
    EXPECT_EQ(g_ArrayAccessFailure.rowLength, 3);
    EXPECT_EQ(a->pArr->rows[0].length, 3);  // nothing stored

    RValue one = RValue_Real(1);
    CSharedArray::SetElement(a, &one, -64000);
    // -64000 is row -2. There is no such row, so the length reported is -1, which sets it apart
    // from a row that exists but is empty.
    EXPECT_EQ(g_ArrayAccessFailure.first, -2);
    EXPECT_EQ(g_ArrayAccessFailure.rowLength, -1);

    RValue n = RValue_Real(0);
    CSharedArray::SetElement(&n, &one, -1);
    // A value that is not an array counts as having no rows, so row 0 is missing as well and its
    // length is -1.
    EXPECT_EQ(g_ArrayAccessFailure.rowCount, 0);
    EXPECT_EQ(g_ArrayAccessFailure.rowLength, -1);
}

TEST_F(ValueTest, CopyOfAnArrayAddsReferences)
{
    RValue* a = Keep(RValue_Undefined());
    RValue_SetNewArray(a);
    RValue s = Str("text");
    RValue inner = RValue_Undefined();
    FillArray(&inner, {{1}});
    Set(a, 0, 0, s);
    // Column 2 is stored first, which gives row 1 three elements; the next write then fills column
    // 0 of the row already there, and column 1 stays the number 0.
    Set(a, 1, 2, inner);
    Set(a, 1, 0, Int64(-5));
    RValue::Free(&s);
    RValue::Clear(&inner);

    RValue* b = Keep(RValue_Undefined());
    // The copy function returns just the record and takes the holder's address to enter it as
    // owner. The kind and the pointer of the holder are set by hand here.
    b->kind = VALUE_ARRAY;
    b->pArr = CSharedArray_Copy(a->pArr, b);
    ASSERT_NE(b->pArr, nullptr);
    EXPECT_EQ(b->pArr->owner, b);
    EXPECT_EQ(b->pArr->refCount, 1);
    EXPECT_EQ(b->pArr->rowCount, 2);
    EXPECT_EQ(b->pArr->rows[1].length, 3);
    // The copy goes one level deep. Both arrays point to the same string record and to the same
    // nested array, each of which now has a count of 2, one for each slot.
    EXPECT_EQ(RValue_AsArray(b, 0)->pStr, RValue_AsArray(a, 0)->pStr);
    EXPECT_EQ(RValue_AsArray(a, 0)->pStr->refCount, 2);
    EXPECT_EQ(RValue_AsArray(b, 32000)->v64, -5);
    EXPECT_EQ(RValue_AsArray(a, 32002)->pArr->refCount, 2);
    EXPECT_EQ(CSharedArray_Copy(nullptr, b), nullptr);
}

// ---------------------------------------------------------------------------

TEST_F(ValueTest, HashByKind)
{
    RValue* s = Keep(Str("key"));
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{1}});
    struct Case { const char* name; RValue v; uint32_t hash; };
    // Numbers hash as their int32 value, so -7.9 gives the bits of -7 and 1e12, which does not
    // fit, gives 0. An int64 and a pointer give their low 32 bits: 0x500000003 becomes 3 and
    // 0x1200000034 becomes 0x34.
    const Case cases[] = {
        {"true", Bool(true), 0},
        {"false", Bool(false), 0},
        {"number", RValue_Real(-7.9), static_cast<uint32_t>(-7)},
        {"number out of range", RValue_Real(1e12), 0},
        {"string", *s, CRC32_String("key")},
        {"string without record", Kind(VALUE_STRING), 0},
        {"undefined", Kind(VALUE_UNDEFINED, 0x1234), 0},
        {"int32", Int32(-2), 0xfffffffeu},
        {"int64", Int64(0x500000003), 3},
        {"ptr", Kind(VALUE_PTR, 0x1200000034), 0x34},
        {"array without record", Kind(VALUE_ARRAY), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_AsHash(&c.v), c.hash) << c.name;
    EXPECT_TRUE(g_errors.empty());

    // An array keeps its hash while it grows.
    const uint32_t before = RValue_AsHash(a);
    Set(a, 0, 500, RValue_Real(1));
    Set(a, 100, 0, RValue_Real(1));
    EXPECT_EQ(RValue_AsHash(a), before);

    RValue unset = Kind(VALUE_UNSET);
    // The return value is ignored; the error is what this call is for.
    RValue_AsHash(&unset);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"HASH argument is unset"});
}

TEST_F(ValueTest, KindNames)
{
    // The position in this list is the kind number, the same number the conversion errors print:
    // "incorrect type 3" is a ptr and type 12 is a null.
    const char* names[] = {"number", "string", "array", "ptr", "vec3", "undefined", "object", "int32",
                           "vec4", "vec44", "int64", "accessor", "null", "bool", "iterator"};
    for (uint32_t k = 0; k < 15; ++k) EXPECT_STREQ(RValue_KindName(k), names[k]);
    EXPECT_STREQ(RValue_KindName(15u), "unknown");
    EXPECT_STREQ(RValue_KindName(static_cast<uint32_t>(VALUE_UNSET)), "unknown");
    RValue marked = Kind(VALUE_REAL | KIND_MARK_LIST);
    EXPECT_STREQ(RValue_KindName(&marked), "number");
}

TEST_F(ValueTest, FromTypedSlot)
{
    // The largest slot is a whole value of 16 bytes. Together with the offset of one byte that
    // makes 17, well inside the 32.
    uint8_t bytes[32] = {};
    struct Case {
        int type;
        std::function<void(uint8_t*)> fill;
        size_t used;
        uint32_t kind;
        std::function<bool(const RValue&)> check;
    };
    // Only its address is used. The values that point to it are never released, so the static
    // record is not freed by mistake.
    static CSharedString record;
    // The slot types have their own numbering, which is not that of the kinds. Types 2 and 3 are
    // integers in memory but become plain numbers. Type 5 is a whole value copied with its flags.
    // Type 9 reads nothing and gives undefined, and type 7 reads nothing and leaves the target as
    // it was.
    const Case cases[] = {
        {0, [](uint8_t* b) { double d = 2.5; memcpy(b, &d, 8); }, 8, VALUE_REAL,
         [](const RValue& v) { return v.val == 2.5; }},
        {1, [](uint8_t* b) { float f = 0.5f; memcpy(b, &f, 4); }, 4, VALUE_REAL,
         [](const RValue& v) { return v.val == 0.5; }},
        {2, [](uint8_t* b) { int32_t i = -9; memcpy(b, &i, 4); }, 4, VALUE_REAL,
         [](const RValue& v) { return v.val == -9.0; }},
        {3, [](uint8_t* b) { int64_t i = 1LL << 40; memcpy(b, &i, 8); }, 8, VALUE_REAL,
         [](const RValue& v) { return v.val == 1099511627776.0; }},
        {4, [](uint8_t* b) { int32_t i = 1; memcpy(b, &i, 4); }, 4, VALUE_BOOL,
         [](const RValue& v) { return v.val == 1.0; }},
        {5, [](uint8_t* b) { RValue s = Int32(77); s.flags = 3; memcpy(b, &s, 16); }, 16, VALUE_INT32,
         [](const RValue& v) { return v.v32 == 77 && v.flags == 3; }},
        {6, [](uint8_t* b) { CSharedString* p = &record; memcpy(b, &p, sizeof p); }, 8, VALUE_STRING,
         [](const RValue& v) { return v.pStr == &record; }},
        {9, [](uint8_t*) {}, 0, VALUE_UNDEFINED, [](const RValue& v) { return v.v64 == 0; }},
        {7, [](uint8_t*) {}, 0, 99, [](const RValue& v) { return v.v64 == 42; }},
    };
    for (const Case& c : cases) {
        memset(bytes, 0, sizeof bytes);
        c.fill(bytes + 1);  // unaligned on purpose
        // Kind 99 and payload 42 are values no handled type would leave behind, so the last case
        // can show that the target was not touched.
        RValue v = Kind(99, 42);
        v.flags = 0;
        const uint8_t* end = RValue_FromTypedSlot(&v, c.type, bytes + 1);
        EXPECT_EQ(static_cast<size_t>(end - (bytes + 1)), c.used) << c.type;
        EXPECT_EQ(v.kind, c.kind) << c.type;
        EXPECT_TRUE(c.check(v)) << c.type;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// Adds the buffer to the fixture, so error capture and the release of kept values work here as in
// the tests above.
struct SerialiseTest : ValueTest {
    // Starts at 16 bytes and grows, so the larger arrays in the table force it to expand while
    // they are written.
    Buffer_Standard buffer{16, BUFFER_GROW, 1};

    // Writes the value, reads it back into a fresh value; returns the bytes written.
    int32_t RoundTrip(const RValue* in, RValue* out)
    {
        // Rewinding does not erase what an earlier call wrote. The number of bytes is therefore
        // taken from the position after the write and not from the size of the buffer.
        buffer.Seek(0, 0);
        RValue::Serialise(in, &buffer);
        const int32_t written = buffer.m_position;
        buffer.Seek(0, 0);
        *out = RValue_Undefined();
        RValue::Deserialise(out, &buffer);
        // The reader must stop exactly where the writer did, or a value stored after this one
        // would be read out of step. The target was reset to undefined without a release, so
        // callers pass one that holds no reference.
        EXPECT_EQ(buffer.m_position, written);
        return written;
    }
    void PutS32(int32_t i)
    {
        // The buffer takes its input as a value, and a double holds each int32 exactly, so nothing
        // is lost on the way.
        RValue v = RValue_Real(i);
        buffer.Write(BUFFER_S32, &v);
    }
};

TEST_F(SerialiseTest, RoundTripPerKind)
{
    static int dummy;
    struct Case {
        const char* name;
        std::function<RValue()> make;
        int32_t bytes;
        uint32_t kind;  // kind word read back
        std::string text;
    };
    // Each value is a 4-byte kind followed by its payload: 8 bytes for a number, the text and a
    // zero byte for a string ("hello" makes 4 + 5 + 1 = 10). An array adds a row count, and each
    // row its length. The 2x2 array takes 8 + 2 * (4 + 24) = 64 bytes. The nested one takes 8 + 10
    // + 40 = 58, where the skipped element [1][0] is written as the number 0.
    const Case cases[] = {
        {"number", [] { return RValue_Real(2.5); }, 12, VALUE_REAL, "2.50"},
        {"bool", [] { return Bool(true); }, 12, VALUE_BOOL, "1"},
        {"string", [] { return Str("hello"); }, 10, VALUE_STRING, "hello"},
        {"string without record", [] { return Kind(VALUE_STRING); }, 5, VALUE_STRING, ""},
        {"int32", [] { return Int32(-7); }, 8, VALUE_INT32, "-7"},
        {"int64", [] { return Int64(-(1LL << 50)); }, 12, VALUE_INT64, "-1125899906842624"},
        {"undefined", [] { return RValue_Undefined(); }, 4, VALUE_UNDEFINED, "undefined"},
        {"null", [] { return Kind(VALUE_NULL); }, 4, VALUE_NULL, ""},
        {"vec3", [] { return Kind(VALUE_VEC3, 77); }, 4, VALUE_VEC3, ""},
        {"unset", [] { return Kind(VALUE_UNSET); }, 4, VALUE_UNSET, ""},
        {"ptr is written as undefined", [] { return Ptr(&dummy); }, 4, VALUE_UNDEFINED, "undefined"},
        {"owned-list mark", [] { RValue v = RValue_Real(4); v.kind |= KIND_MARK_LIST; return v; }, 12,
         VALUE_REAL, "4"},
        {"owned-map mark", [] { RValue v = RValue_Real(9); v.kind |= KIND_MARK_MAP; return v; }, 12,
         VALUE_REAL, "9"},
        {"array without record", [] { return Kind(VALUE_ARRAY); }, 8, VALUE_ARRAY, "{  }"},
        {"2x2 array", [] { RValue v = RValue_Undefined(); FillArray(&v, {{1, 2}, {3, 4}}); return v; },
         4 + 4 + 2 * (4 + 2 * 12), VALUE_ARRAY, "{ { 1,2 }, { 3,4 },  }"},
        {"nested array", [] {
             RValue v = RValue_Undefined();
             RValue inner = RValue_Undefined();
             FillArray(&inner, {{5}});
             RValue s = Str("s");
             RValue_SetNewArray(&v);
             Set(&v, 0, 0, s);
             Set(&v, 1, 1, inner);
             RValue::Free(&s);
             RValue::Clear(&inner);
             return v;
         }, 4 + 4 + (4 + 6) + (4 + 12 + (4 + 4 + 4 + 12)), VALUE_ARRAY, "{ { s }, { 0,{ { 5 },  } },  }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue* in = Keep(c.make());
        RValue* out = Keep(RValue_Undefined());
        EXPECT_EQ(RoundTrip(in, out), c.bytes);
        EXPECT_EQ(out->kind, c.kind);
        if (out->Kind() == VALUE_ARRAY) {
            // This covers the array without a record too: it is written with 0 rows and comes back
            // with a real, empty record owned by the target.
            ASSERT_NE(out->pArr, nullptr);
            EXPECT_EQ(out->pArr->owner, out);
        }
        // Asking for the text of an unset value raises an error, which would break the check after
        // the loop.
        if (out->Kind() != VALUE_UNSET) {
            EXPECT_EQ(Text(out), c.text);
        }
        // The kind word leads, as a little-endian s32 with the marks masked off.
        int32_t word;
        memcpy(&word, buffer.m_data, 4);
        EXPECT_EQ(static_cast<uint32_t>(word), c.kind);
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(SerialiseTest, ArrayInsideItselfIsWrittenEmptyThere)
{
    RValue* a = Keep(RValue_Undefined());
    RValue_SetNewArray(a);
    Set(a, 0, 0, RValue_Real(1));
    HoldItself(a, 0, 1);
    RValue* out = Keep(RValue_Undefined());
    RoundTrip(a, out);
    EXPECT_EQ(Text(out), "{ { 1,{  } },  }");
    // The inner array read back is a record of its own and not a link to the outer one, so the
    // result holds no cycle and needs no repair.
    EXPECT_NE(RValue_AsArray(out, 1)->pArr, out->pArr);
    Set(a, 0, 1, RValue_Real(0));
}

TEST_F(SerialiseTest, OutsideDataIsReadSafely)
{
    // A ptr with its payload: read as undefined, payload skipped; the next
    // value is read in step.
    PutS32(VALUE_PTR);
    // Eight bytes that look like an address. They have to be read past but must not reach the
    // value, which is why v[0] is expected to hold 0.
    RValue big = Int64(0x7fff12345678);
    buffer.Write(BUFFER_U64, &big);
    // A marked kind word carries no payload and loses its mark.
    PutS32(static_cast<int32_t>(KIND_MARK_LIST | VALUE_REAL));
    PutS32(VALUE_INT32);
    PutS32(42);
    buffer.Seek(0, 0);
    // The targets start at 1, so the expected zeros show that the payload was written and not just
    // left over.
    RValue v[3] = {RValue_Real(1), RValue_Real(1), RValue_Real(1)};
    for (RValue& x : v) RValue::Deserialise(&x, &buffer);
    EXPECT_EQ(v[0].kind, VALUE_UNDEFINED);
    EXPECT_EQ(v[0].v64, 0);
    EXPECT_EQ(v[1].kind, VALUE_REAL);
    EXPECT_EQ(v[1].val, 0.0);
    EXPECT_EQ(v[2].kind, VALUE_INT32);
    EXPECT_EQ(v[2].v32, 42);

    // Counts that promise more than the data holds: the read stops at the
    // end with what it got, and nothing large is allocated up front.
    Buffer_Standard shortData{64, BUFFER_FIXED, 1};
    RValue w = RValue_Real(VALUE_ARRAY);
    shortData.Write(BUFFER_S32, &w);
    w = RValue_Real(2000000000);  // rows
    shortData.Write(BUFFER_S32, &w);
    w = RValue_Real(2000000000);  // length of row 0
    shortData.Write(BUFFER_S32, &w);
    w = RValue_Real(VALUE_INT32);
    shortData.Write(BUFFER_S32, &w);
    w = RValue_Real(5);
    shortData.Write(BUFFER_S32, &w);
    shortData.Seek(0, 0);
    RValue* out = Keep(RValue_Undefined());
    RValue::Deserialise(out, &shortData);
    ASSERT_EQ(out->Kind(), VALUE_ARRAY);
    ASSERT_NE(out->pArr, nullptr);
    // Two thousand million rows were promised, but the data ended inside row 0, so rows that never
    // began must not be counted.
    EXPECT_EQ(out->pArr->rowCount, 1);
    ASSERT_GE(out->pArr->rows[0].length, 1);
    EXPECT_EQ(out->pArr->rows[0].items[0].kind, VALUE_INT32);
    EXPECT_EQ(out->pArr->rows[0].items[0].v32, 5);
    // A bound and not an exact length: what matters is that the room made follows the data read
    // and not the promised length.
    EXPECT_LE(out->pArr->rows[0].length, 16);

    // Nothing at all to read: undefined.
    Buffer_Standard empty{4, BUFFER_FIXED, 1};
    // Two of the four bytes are left, too few for a kind word. The target starts as the number 3,
    // so undefined must have been written to it.
    empty.Seek(2, 0);
    RValue* none = Keep(RValue_Real(3));
    RValue::Deserialise(none, &empty);
    EXPECT_EQ(none->kind, VALUE_UNDEFINED);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(SerialiseTest, FullFixedBufferStopsTheWrite)
{
    RValue* a = Keep(RValue_Undefined());
    FillArray(a, {{1, 2, 3, 4}});
    // Position 16 leaves 4 bytes, too few for the 8 of the number but enough for the kind word of
    // the next element. That the position stays at 16 shows that the write ends at the first
    // failure and does not go on with smaller pieces that would fit.
    Buffer_Standard small{20, BUFFER_FIXED, 1};
    RValue::Serialise(a, &small);
    // Kind, rows, length and the first element's kind fit; its f64 does not,
    // and nothing after it is written.
    EXPECT_EQ(small.m_position, 16);
}

}  // namespace

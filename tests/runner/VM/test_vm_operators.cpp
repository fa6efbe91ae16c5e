// The computing handlers: every operator over its typed pairs and script
// values, comparisons with the epsilon, conversions, and their errors.
#include <cstdio>
#include <string>

#include "vm_world.h"

#include "VM/VM_Internal.h"

namespace {

using vm_test::Seen;

// Names the suite. VmWorld's SetUp and TearDown run around each test, not around each table row,
// so rows of one table share the captured errors.
struct Operators : vm_test::VmWorld {};

struct Case {
    const char* code;
    // Compared with the text Show gives: strings in quotes, "bool 1" and "long 10" with their
    // kind, a real as a bare number. Integers returned by ret.i, or turned into a value by
    // conv.i.v, are expected bare too, so 7 / 2 reads "3" and not "int 3".
    const char* result;
    const char* error;  // "" for none
};

// Runs each row as a game of its own through Eval. EXPECT rather than ASSERT lets the remaining
// rows run after a failure, and the streamed code tells which row failed.
void Check(Operators& t, const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        // Eval loads a new game but does not clear the captured errors, so without this an earlier
        // row's error would be taken for this row's.
        Seen().errors.clear();
        EXPECT_EQ(t.Eval(c.code), c.result) << c.code;
        // Read only after Eval has run the unit. Just the first error is compared, and an empty
        // expectation demands that there was none.
        const std::string error = Seen().errors.empty() ? "" : Seen().errors.front();
        EXPECT_EQ(error, c.error) << c.code;
    }
}

// The smallest integer divided by -1, undefined in C++, must stay -2147483648, and its mod must be
// 0. Reals divided by 0 give inf silently while integers report an error, and mod takes a divisor
// as small as 1e-11 for zero. Shift counts depend on the width: an integer shifted by 33 moves 33
// mod 32 = 1 place, but a long shifted by 64 or 70 runs out to 0 or -1.
TEST_F(Operators, ArithmeticOverTypedPairs)
{
    // The left operand is pushed first, while the type letters name the top of the stack first:
    // push.i 5, push.d 0.5, sub.d.i computes 5 - 0.5 = 4.5. A new row with mixed types must keep
    // both orders. The logic operators work on bits, so 6 and true is 6 & 1 = 0.
    const Case table[] = {
        {"push.i 7\npush.i 2\ndiv.i.i\nconv.i.v\nret.v", "3", ""},
        {"push.d 1\npush.d 0\ndiv.d.d\nret.d", "inf", ""},
        {"push.i 7\npush.i 0\ndiv.i.i\nret.i", "0", "DoDiv :: Divide by zero"},
        {"push.i -2147483648\npush.i -1\ndiv.i.i\nret.i", "-2147483648", ""},
        {"push.d 7.9\npush.d 2.2\nrem.d.d\nret.d", "3", ""},
        {"push.i -7\npush.i 3\nmod.i.i\nret.i", "-1", ""},
        {"push.d -7\npush.d 3\nmod.d.d\nret.d", "-1", ""},
        {"push.d 5\npush.d 1e-11\nmod.d.d\nret.d", "0", "DoMod :: Divide by zero"},
        {"push.i -2147483648\npush.i -1\nmod.i.i\nret.i", "0", ""},
        {"push.i 2147483647\npush.i 1\nadd.i.i\nret.i", "-2147483648", ""},
        {"push.l 5\npush.i 2\nmul.i.l\nret.l", "long 10", ""},
        {"push.i 5\npush.d 0.5\nsub.d.i\nret.d", "4.5", ""},
        {"push.b true\npush.b true\nadd.b.b\nret.d", "0", "DoAdd :: Execution Error"},
        {"push.l 1\npush.i 64\nshl.i.l\nret.l", "long 0", ""},
        {"push.l -8\npush.i 70\nshr.i.l\nret.l", "long -1", ""},
        {"push.i 1\npush.i 33\nshl.i.i\nret.i", "2", ""},
        {"push.d 6\npush.b true\nand.b.d\nret.d", "0", ""},
        {"push.b true\npush.b false\nor.b.b\nret.b", "bool 1", ""},
        {"push.b true\npush.b true\nxor.b.b\nret.b", "bool 0", ""},
        {"push.i 0\nneg.i\nret.i", "0", ""},
        {"push.b false\nnot.b\nret.b", "bool 1", ""},
        {"push.i 0\nnot.i\nret.i", "-1", ""},
    };
    Check(*this, table, std::size(table));
}


// Repeating needs the count on the left and the string on the right; the other order is an error.
// A count of 2.9 is cut to 2, and 0 or -1 gives an empty string. 2147483647 copies of two
// characters would need 4294967294 bytes, more than a signed 32-bit length holds, and are refused.
TEST_F(Operators, StringsJoinRepeatAndRefuse)
{
    // The messages are matched exactly: div.v.v writes "::" when the left value is the string but
    // ":1:" when the right one is. The last two rows show how kinds mix: a long plus a real gives
    // the real 7, while two longs stay a long.
    const Case table[] = {
        {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nret.s", "\"abcd\"", ""},
        {"push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\nret.v", "\"abcd\"", ""},
        {"push.i 3\npush.s \"ab\"\nmul.s.i\nret.s", "\"ababab\"", ""},
        {"push.d 2.9\npush.s \"ab\"\nmul.s.d\nret.s", "\"abab\"", ""},
        {"push.i 0\npush.s \"ab\"\nmul.s.i\nret.s", "\"\"", ""},
        {"push.i -1\npush.s \"ab\"\nmul.s.i\nret.s", "\"\"", ""},
        {"push.s \"ab\"\npush.i 3\nmul.i.s\nret.d", "0", "DoMul :: Execution Error"},
        {"push.i 2147483647\npush.s \"ab\"\nmul.s.i\nret.s", "\"\"", "DoMul :: Execution Error"},
        {"push.s \"a\"\npush.s \"b\"\nsub.s.s\nret.d", "0", "DoSub :: Execution Engine - Cannot operate on string type"},
        {"push.s \"a\"\nconv.s.v\npush.i 1\nconv.i.v\ndiv.v.v\nret.v", "0",
         "DoDiv :: Execution Engine - Cannot operate on string type"},
        {"push.i 1\nconv.i.v\npush.s \"a\"\nconv.s.v\ndiv.v.v\nret.v", "0",
         "DoDiv :1: Execution Engine - Cannot operate on string type"},
        {"push.i 1\nconv.i.v\npush.s \"a\"\nconv.s.v\nshl.v.v\nret.v", "0",
         "DoShl :: Execution Engine - Cannot operate on string type"},
        {"push.s \"a\"\nneg.s\nret.s", "\"a\"", "DoNeg :: Execution Engine - Cannot operate on string type"},
        {"push.l 5\nconv.l.v\npush.i 2\nconv.i.v\nadd.v.v\nret.v", "7", ""},
        {"push.l 5\nconv.l.v\npush.i 2\nconv.i.v\nconv.v.i\nconv.i.l\nadd.l.v\nret.v", "long 7", ""},
    };
    Check(*this, table, std::size(table));
}

TEST_F(Operators, ComparisonsUseTheEpsilon)
{
    // 0.1 + 0.2 is 0.30000000000000004, about 5.6e-17 away from 0.3, and must still count as
    // equal. A string is never read as a number here: "1" and 1 are unequal, and ne has to agree
    // with eq.
    const Case table[] = {
        {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d eq\nret.b", "bool 1", ""},
        {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d lt\nret.b", "bool 0", ""},
        {"push.s \"1\"\nconv.s.v\npush.d 1\nconv.d.v\nset.v.v eq\nret.b", "bool 0", ""},
        {"push.s \"1\"\nconv.s.v\npush.d 1\nconv.d.v\nset.v.v ne\nret.b", "bool 1", ""},
        {"push.s \"ab\"\npush.s \"b\"\nset.s.s lt\nret.b", "bool 1", ""},
        {"push.s \"ab\"\npush.s \"ab\"\nset.s.s ge\nret.b", "bool 1", ""},
        // Integers compare exactly, where a 32-bit difference would wrap.
        {"push.i -2147483648\npush.i 1\nset.i.i lt\nret.b", "bool 1", ""},
        {"push.b true\npush.s \"x\"\nset.s.b eq\nret.b", "bool 1", ""},
        {"push.i 3\npush.d 3\nset.d.i le\nret.b", "bool 1", ""},
        {"push.i 4\npush.i 3\nset.i.i gt\nret.b", "bool 1", ""},
    };
    Check(*this, table, std::size(table));
}

TEST_F(Operators, Conversions)
{
    // A string converts to a number by its leading digits, but "12abc" as a bool is false. A real
    // is true only above 0.5, so 0.6 passes while 0.5 and -1 do not. A long keeps its low 32 bits
    // as an integer: 4294967297 is 2^32 + 1 and gives 1. Reals are cut toward zero, which brings
    // -2147483648.9 back into range.
    const Case table[] = {
        {"push.s \"12abc\"\nconv.s.i\nret.i", "12", ""},
        {"push.s \"12abc\"\nconv.s.b\nret.b", "bool 0", ""},
        {"push.s \"true\"\nconv.s.b\nret.b", "bool 1", ""},
        {"push.s \"2.5x\"\nconv.s.d\nret.d", "2.5", ""},
        {"push.i -1\nconv.i.b\nret.b", "bool 0", ""},
        {"push.d 0.6\nconv.d.b\nret.b", "bool 1", ""},
        {"push.d 0.5\nconv.d.b\nret.b", "bool 0", ""},
        {"push.d 2.5\nconv.d.s\nret.s", "\"2.5\"", ""},
        {"push.i 42\nconv.i.s\nret.s", "\"42\"", ""},
        {"push.l -9\nconv.l.s\nret.s", "\"-9\"", ""},
        {"push.b true\nconv.b.s\nret.s", "\"true\"", ""},
        {"push.l 123\nconv.l.v\nret.v", "long 123", ""},
        {"push.l 4294967297\nconv.l.i\nret.i", "1", ""},
        {"push.i -3\nconv.i.l\nret.l", "long -3", ""},
        {"push.d -7.9\nconv.d.i\nret.i", "-7", ""},
        // Past the integer range, and for NaN, the conversion gives the
        // smallest integer (which names no element of an array), never 0.
        {"push.d 1e300\nconv.d.i\nret.i", "-2147483648", ""},
        {"push.d nan\nconv.d.v\nconv.v.i\nret.i", "-2147483648", ""},
        {"push.d -2147483648.9\nconv.d.i\nret.i", "-2147483648", ""},
        {"push.d 1e300\nconv.d.f\nret.f", "inf", ""},
        {"push.b true\nconv.b.v\nret.v", "bool 1", ""},
        {"push.s \"x\"\nconv.s.v\nconv.v.v\nret.v", "\"x\"", "DoConv :: Execution Error"},
        {"push.s \"x\"\nconv.s.v\nconv.v.s\nret.s", "\"x\"", ""},
        {"push.d 1.5\nconv.d.v\nconv.v.i\nret.i", "1", ""},
    };
    Check(*this, table, std::size(table));
}

// A real as text is what "%g" writes, roundings, exponents and zero's sign
// included.
TEST_F(Operators, RealsBecomeTheTextOfPercentG)
{
    // Values on both sides of the points where the text changes form: 999999 keeps its digits but
    // 999999.5 rounds up to 1e+06, and 1e-4 stays decimal while 1e-5 takes an exponent. The
    // smallest and largest doubles are included.
    const double values[] = {0.0, -0.0, 1, -1, 0.5, 0.1, 1.0 / 3, -2.675, 99999.5, 123456.5, 999999, 999999.5, 1000000,
                             1234567, 1e-4, 1e-5, 0.0001234565, 2.5e-300, 5e-324, 1.7976931348623157e308, 1e21,
                             3.14159265358979, 199999.5};
    for (double d : values) {
        char literal[40], expected[40];
        // Seventeen significant digits identify a double exactly, so the unit converts the same
        // value that the expected text is made from.
        snprintf(literal, sizeof literal, "%.17g", d);
        snprintf(expected, sizeof expected, "\"%g\"", d);
        EXPECT_EQ(Eval(std::string("push.d ") + literal + "\nconv.d.s\nret.s"), expected) << literal;
    }
}

TEST_F(Operators, NoStringRecordOutlivesTheRun)
{
    // The doubled string "abab" is the left operand of mul.v.v, which does not repeat it, so the
    // strings must be released on that path as well as by the join.
    Eval("push.s \"ab\"\ndup.s 0\nadd.s.s\nconv.s.v\npush.i 2\nconv.i.v\nmul.v.v\npopz.v");
    EXPECT_EQ(VMStr_LiveCount(), 0);
    // The same kind of multiplication, returning its result this time: a real 0 and no string.
    EXPECT_EQ(Eval("push.s \"q\"\nconv.s.v\npush.i 2\nconv.i.v\nmul.v.v\nret.v"), "0");
}

}  // namespace

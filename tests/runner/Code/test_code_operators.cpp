/*
 * Checks how script values are added, subtracted, multiplied, divided and stepped, how the integer
 * division helpers treat awkward divisors, and how a text buffer grows. Most tests build operands
 * in self-releasing Val cells, run one operation, and hand the outcome to CheckValue together with
 * an expected kind and payload. Script errors take a second path: RecordError is installed as the
 * handler and appends each message to g_errors, which the tests read afterwards. That list is
 * shared by the whole program, so it has to be cleared before a test counts messages, and the
 * previous handler has to be put back at the end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Operators.h"
#include "Code/Code_Value.h"

namespace {

// Messages in the order they were raised, which lets a test match them by index.
std::vector<std::string> g_errors;
// Copies the text, so a message can still be compared after the operator that raised it has
// returned.
void RecordError(const char* message) { g_errors.emplace_back(message); }

// A value that releases itself.
struct Val {
    RValue v;
    // Starting as undefined gives the destructor a valid value to free. It also makes an unfilled
    // Val the undefined operand that several cases rely on.
    Val() { v = RValue_Undefined(); }
    ~Val() { RValue::Free(&v); }
    // Copying is barred so that one destructor answers for each held value. A test that wants two
    // cells on one record asks for it with RValue::Assign.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    // Lets a test write &a where an RValue* is wanted. The price is that & no longer yields the
    // address of the Val itself.
    RValue* operator&() { return &v; }
};

// Zeroes the full 64-bit payload first, so a later 32-bit write leaves no stale upper bytes.
// Nothing is released here, so the cell must not own a string or array. Used alone with
// VALUE_STRING it makes a string cell that has no record behind it.
void SetRaw(RValue* v, uint32_t kind)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = kind;
}
void MakeReal(RValue* v, double d) { SetRaw(v, VALUE_REAL); v->val = d; }
// A bool keeps its payload as a double, which is how true + 1 can be a bool holding 2.0.
void MakeBool(RValue* v, double d) { SetRaw(v, VALUE_BOOL); v->val = d; }
void MakeI32(RValue* v, int32_t i) { SetRaw(v, VALUE_INT32); v->v32 = i; }
void MakeI64(RValue* v, int64_t i) { SetRaw(v, VALUE_INT64); v->v64 = i; }
void MakeStr(RValue* v, const char* s) { RValue_SetString(v, s); }

// Fixture that routes script errors into g_errors for one test and then restores whatever handler
// was installed before.
struct ErrorCapture : ::testing::Test {
    ScriptErrorHandler previous = nullptr;
    void SetUp() override
    {
        g_errors.clear();
        previous = VM_SetScriptErrorHandler(RecordError);
    }
    void TearDown() override { VM_SetScriptErrorHandler(previous); }
};

// The expected outcome of one operation.
struct Expect {
    // The whole kind word, mark bits included, so an expectation can require that marks are kept.
    uint32_t kind;
    double real = 0;          // kinds 0 and 13
    int64_t integer = 0;      // kinds 7 and 10
    const char* text = nullptr;  // kind 1
    // CheckValue does not look at this field; the loop over the operator table compares it with
    // g_errors.
    const char* error = "";   // the one message raised, "" for none
};

// Compares the whole kind first, then picks the payload by the kind without its marks. A number 3
// carrying KIND_MARK_MAP must therefore match the mark exactly, yet its payload is still compared
// as a double. A failed ASSERT leaves only this function, and the calling test goes on.
void CheckValue(RValue* v, const Expect& e, const std::string& label)
{
    // Stops on a wrong kind, because the payload would then be read through the wrong member.
    ASSERT_EQ(v->kind, e.kind) << label;
    switch (e.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // Infinities need exact equality: EXPECT_DOUBLE_EQ allows a few units in the last place
        // and would take DBL_MAX for an infinity.
        if (std::isinf(e.real)) EXPECT_EQ(v->val, e.real) << label;
        else EXPECT_DOUBLE_EQ(v->val, e.real) << label;
        break;
    case VALUE_INT32: EXPECT_EQ(v->v32, e.integer) << label; break;
    case VALUE_INT64: EXPECT_EQ(v->v64, e.integer) << label; break;
    case VALUE_STRING:
        ASSERT_NE(RValue_StringText(v), nullptr) << label;
        EXPECT_STREQ(RValue_StringText(v), e.text) << label;
        break;
    // Kinds such as undefined and null have no payload to compare, so for them the kind check
    // above is the whole test.
    default: break;
    }
}

using Operation = std::function<void(RValue* result)>;

struct OpCase {
    const char* label;
    // Receives the result cell and builds its own operands, which are gone again by the time the
    // result is checked.
    Operation run;
    Expect expect;
};

using OperatorTable = ErrorCapture;

TEST_F(OperatorTable, LeftKindDecidesConversionAndResult)
{
    // Operands are built inside each case so every case owns and frees them.
    const OpCase cases[] = {
        {"number 5 + string 3 (VV)",
         [](RValue* r) { Val a, b; MakeReal(&a, 5); MakeStr(&b, "3"); RValue_AddVV(r, &a, &b); },
         {VALUE_REAL, 8}},
        {"string a + 1 (VI)",
         [](RValue* r) { Val a; MakeStr(&a, "a"); RValue_AddVI(r, &a, 1); },
         {VALUE_STRING, 0, 0, "a", "unable to add a number to string"}},
        {"string a + 1.5 (VD)",
         [](RValue* r) { Val a; MakeStr(&a, "a"); RValue_AddVD(r, &a, 1.5); },
         {VALUE_STRING, 0, 0, "a", "unable to add a number to string"}},
        {"undefined + 1 (VI)",
         [](RValue* r) { Val a; RValue_AddVI(r, &a, 1); },
         {VALUE_UNDEFINED}},
        {"undefined + 1 (VD)",
         [](RValue* r) { Val a; RValue_AddVD(r, &a, 1); },
         {VALUE_UNDEFINED}},
        {"undefined += 1",
         [](RValue* r) { Val one; MakeReal(&one, 1); RValue::AddAssign(r, &one); },
         {VALUE_UNDEFINED, 0, 0, nullptr,
          "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"}},
        {"undefined + 1 (VV) uses the += error",
         [](RValue* r) { Val a, b; MakeReal(&b, 1); RValue_AddVV(r, &a, &b); },
         {VALUE_UNDEFINED, 0, 0, nullptr,
          "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"}},
        {"int32 7 / number 2 (VV)",
         [](RValue* r) { Val a, b; MakeI32(&a, 7); MakeReal(&b, 2); RValue_DivVV(r, &a, &b); },
         {VALUE_INT32, 0, 3}},
        {"int32 7 / 2 (VD)",
         [](RValue* r) { Val a; MakeI32(&a, 7); RValue_DivVD(r, &a, 2); },
         {VALUE_INT32, 0, 3}},
        {"int32 -7 / 2 truncates toward zero",
         [](RValue* r) { Val a; MakeI32(&a, -7); RValue_DivVD(r, &a, 2); },
         {VALUE_INT32, 0, -3}},
        {"number 7 / 2 (VV)",
         [](RValue* r) { Val a, b; MakeReal(&a, 7); MakeReal(&b, 2); RValue_DivVV(r, &a, &b); },
         {VALUE_REAL, 3.5}},
        {"number 1 / 0 is an infinity",
         [](RValue* r) { Val a; MakeReal(&a, 1); RValue_DivVD(r, &a, 0); },
         {VALUE_REAL, HUGE_VAL}},
        {"true + 1 (VI) stays a bool",
         [](RValue* r) { Val a; MakeBool(&a, 1); RValue_AddVI(r, &a, 1); },
         {VALUE_BOOL, 2.0}},
        {"true + 1 (VV) stays a bool",
         [](RValue* r) { Val a, b; MakeBool(&a, 1); MakeReal(&b, 1); RValue_AddVV(r, &a, &b); },
         {VALUE_BOOL, 2.0}},
        {"number + true (VV)",
         [](RValue* r) { Val a, b; MakeReal(&a, 1); MakeBool(&b, 1); RValue_AddVV(r, &a, &b); },
         {VALUE_REAL, 2.0}},
        {"int32 5 / 0",
         [](RValue* r) { Val a, b; MakeI32(&a, 5); MakeReal(&b, 0); RValue_DivVV(r, &a, &b); },
         {VALUE_INT32, 0, 0, nullptr, "Integer division by zero"}},
        {"int32 5 / 0.5 (the divisor truncates to 0)",
         [](RValue* r) { Val a; MakeI32(&a, 5); RValue_DivVD(r, &a, 0.5); },
         {VALUE_INT32, 0, 0, nullptr, "Integer division by zero"}},
        {"int64 5 / 0",
         [](RValue* r) { Val a, b; MakeI64(&a, 5); MakeI32(&b, 0); RValue_DivVV(r, &a, &b); },
         {VALUE_INT64, 0, 0, nullptr, "Integer division by zero"}},
        {"int32 INT_MIN / -1",
         [](RValue* r) { Val a, b; MakeI32(&a, INT32_MIN); MakeI32(&b, -1); RValue_DivVV(r, &a, &b); },
         {VALUE_INT32, 0, INT32_MIN}},
        {"int64 INT64_MIN / -1",
         [](RValue* r) { Val a; MakeI64(&a, INT64_MIN); RValue_DivVD(r, &a, -1); },
         {VALUE_INT64, 0, INT64_MIN}},
        {"int32 max + 1 (VI) wraps",
         [](RValue* r) { Val a; MakeI32(&a, INT32_MAX); RValue_AddVI(r, &a, 1); },
         {VALUE_INT32, 0, INT32_MIN}},
        {"int32 max * 2 (VI) wraps",
         [](RValue* r) { Val a; MakeI32(&a, INT32_MAX); RValue_MulVI(r, &a, 2); },
         {VALUE_INT32, 0, -2}},
        {"int32 min - 1 (VI) wraps",
         [](RValue* r) { Val a; MakeI32(&a, INT32_MIN); RValue_SubVI(r, &a, 1); },
         {VALUE_INT32, 0, INT32_MAX}},
        {"int64 min - 1 (VV) wraps",
         [](RValue* r) { Val a, b; MakeI64(&a, INT64_MIN); MakeI32(&b, 1); RValue_SubVV(r, &a, &b); },
         {VALUE_INT64, 0, INT64_MAX}},
        {"int64 max * int64 max wraps",
         [](RValue* r) { Val a, b; MakeI64(&a, INT64_MAX); MakeI64(&b, INT64_MAX); RValue_MulVV(r, &a, &b); },
         {VALUE_INT64, 0, 1}},
        {"int64 0 + -1 (VI) is sign-extended",
         [](RValue* r) { Val a; MakeI64(&a, 0); RValue_AddVI(r, &a, -1); },
         {VALUE_INT64, 0, -1}},
        {"int32 + 2.9 (VD) adds 2",
         [](RValue* r) { Val a; MakeI32(&a, 10); RValue_AddVD(r, &a, 2.9); },
         {VALUE_INT32, 0, 12}},
        {"int32 + NaN (VD) adds 0",
         [](RValue* r) { Val a; MakeI32(&a, 10); RValue_AddVD(r, &a, NAN); },
         {VALUE_INT32, 0, 10}},
        {"int64 + 1e30 (VD, out of range) adds 0",
         [](RValue* r) { Val a; MakeI64(&a, 10); RValue_AddVD(r, &a, 1e30); },
         {VALUE_INT64, 0, 10}},
        {"int32 + string 12 (VV) reads the text as an integer",
         [](RValue* r) { Val a, b; MakeI32(&a, 1); MakeStr(&b, "12"); RValue_AddVV(r, &a, &b); },
         {VALUE_INT32, 0, 13}},
        {"number - 1.5 (VD)",
         [](RValue* r) { Val a; MakeReal(&a, 4); RValue_SubVD(r, &a, 1.5); },
         {VALUE_REAL, 2.5}},
        {"number * 3 (MulVD)",
         [](RValue* r) { Val a; MakeReal(&a, 1.5); RValue_MulVD(r, &a, 3); },
         {VALUE_REAL, 4.5}},
        {"string a + number 1 (VV) joins the printed number",
         [](RValue* r) { Val a, b; MakeStr(&a, "a"); MakeReal(&b, 1); RValue_AddVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "a1"}},
        {"string a + 2.5 (VV) joins the printed number",
         [](RValue* r) { Val a, b; MakeStr(&a, "a"); MakeReal(&b, 2.5); RValue_AddVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "a2.50"}},
        {"string a + string bc (VV)",
         [](RValue* r) { Val a, b; MakeStr(&a, "a"); MakeStr(&b, "bc"); RValue_AddVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "abc"}},
        {"string a + undefined (VV)",
         [](RValue* r) { Val a, b; MakeStr(&a, "a"); RValue_AddVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "aundefined"}},
        {"string without record + string b (VV)",
         [](RValue* r) { Val a, b; SetRaw(&a, VALUE_STRING); MakeStr(&b, "b"); RValue_AddVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "b"}},
        {"string a + string without record (VV)",
         [](RValue* r) { Val a, b; MakeStr(&a, "a"); SetRaw(&b, VALUE_STRING); RValue_AddVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "a"}},
        {"string a - 1 (VV)",
         [](RValue* r) { Val a, b; MakeStr(&a, "a"); MakeReal(&b, 1); RValue_SubVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "a", "invalid type for -= lhs=a (type=1), rhs=1 (type=0)"}},
        {"string a * 2 (VD)",
         [](RValue* r) { Val a; MakeStr(&a, "a"); RValue_MulVD(r, &a, 2); },
         {VALUE_STRING, 0, 0, "a", "invalid type for *= lhs=a (type=1), rhs=2 (type=0)"}},
        {"string a / int32 2 (VV)",
         [](RValue* r) { Val a, b; MakeStr(&a, "a"); MakeI32(&b, 2); RValue_DivVV(r, &a, &b); },
         {VALUE_STRING, 0, 0, "a", "invalid type for /= lhs=a (type=1), rhs=2 (type=7)"}},
        {"marked number + 1 (VD) is given back unchanged",
         [](RValue* r) { Val a; MakeReal(&a, 3); a.v.kind |= KIND_MARK_MAP; RValue_AddVD(r, &a, 1); },
         {VALUE_REAL | KIND_MARK_MAP, 3}},
        {"marked number + 1 (VI) is given back unchanged",
         [](RValue* r) { Val a; MakeReal(&a, 3); a.v.kind |= KIND_MARK_LIST; RValue_AddVI(r, &a, 1); },
         {VALUE_REAL | KIND_MARK_LIST, 3}},
        {"marked number + 1 (VV) adds, marks kept",
         [](RValue* r) { Val a, b; MakeReal(&a, 3); a.v.kind |= KIND_MARK_MAP; MakeReal(&b, 1); RValue_AddVV(r, &a, &b); },
         {VALUE_REAL | KIND_MARK_MAP, 4}},
        {"null kind + 1 (VI): no error",
         [](RValue* r) { Val a; SetRaw(&a, VALUE_NULL); RValue_AddVI(r, &a, 1); },
         {VALUE_NULL}},
        {"int 2 + string 3 (IV)",
         [](RValue* r) { Val b; MakeStr(&b, "3"); RValue_AddIV(r, 2, &b); },
         {VALUE_REAL, 5}},
        {"int 10 - int32 3 (IV)",
         [](RValue* r) { Val b; MakeI32(&b, 3); RValue_SubIV(r, 10, &b); },
         {VALUE_REAL, 7}},
        {"int 3 * bool true (IV)",
         [](RValue* r) { Val b; MakeBool(&b, 1); RValue_MulIV(r, 3, &b); },
         {VALUE_REAL, 3}},
        {"int 2 + undefined (IV) reads 0 without the type error",
         [](RValue* r) { Val b; RValue_AddIV(r, 2, &b); },
         {VALUE_REAL, 2}},
        {"number 1 / int64 4 (DV)",
         [](RValue* r) { Val b; MakeI64(&b, 4); RValue_DivDV(r, 1, &b); },
         {VALUE_REAL, 0.25}},
        {"number 1 / 0 (DV)",
         [](RValue* r) { Val b; MakeReal(&b, 0); RValue_DivDV(r, 1, &b); },
         {VALUE_REAL, HUGE_VAL}},
    };
    for (const OpCase& c : cases) {
        // Without this, messages from earlier rows would be counted against this one.
        g_errors.clear();
        // A new undefined cell for each row. The "undefined += 1" row uses that starting value as
        // its left operand.
        Val result;
        // The operands are destroyed inside this call, so a string result has to hold its own
        // reference to survive until the check.
        c.run(&result);
        CheckValue(&result, c.expect, c.label);
        if (c.expect.error[0]) {
            // ASSERT rather than EXPECT, since the next line indexes the first message.
            ASSERT_EQ(g_errors.size(), 1u) << c.label;
            EXPECT_EQ(g_errors[0], c.expect.error) << c.label;
        } else {
            EXPECT_TRUE(g_errors.empty()) << c.label << ": " << (g_errors.empty() ? "" : g_errors[0]);
        }
    }
}

using CompoundAssignment = ErrorCapture;

// One left cell is carried through all the steps: 10 - 4 = 6, 6 * 4 = 24, 24 / 4 = 6, with the
// text "4" read as a number each time. Once the left side is a string, += joins the texts, and -=
// raises an error and leaves the string alone.
TEST_F(CompoundAssignment, ChangesLeftInPlaceOrLeavesItOnError)
{
    Val lhs, rhs;
    MakeReal(&lhs, 10);
    MakeStr(&rhs, "4");
    RValue_SubAssign(&lhs, &rhs);
    CheckValue(&lhs, {VALUE_REAL, 6}, "10 -= \"4\"");
    RValue_MulAssign(&lhs, &rhs);
    CheckValue(&lhs, {VALUE_REAL, 24}, "6 *= \"4\"");
    RValue_DivAssign(&lhs, &rhs);
    CheckValue(&lhs, {VALUE_REAL, 6}, "24 /= \"4\"");
    EXPECT_TRUE(g_errors.empty());

    MakeStr(&lhs, "ab");
    RValue::AddAssign(&lhs, &rhs);
    CheckValue(&lhs, {VALUE_STRING, 0, 0, "ab4"}, "\"ab\" += \"4\"");
    // Both operands are the same cell, so the old text must stay readable until the joined one has
    // been built.
    RValue::AddAssign(&lhs, &lhs);
    CheckValue(&lhs, {VALUE_STRING, 0, 0, "ab4ab4"}, "s += s");
    RValue_SubAssign(&lhs, &rhs);
    CheckValue(&lhs, {VALUE_STRING, 0, 0, "ab4ab4"}, "s -= \"4\" leaves s");
    // The list was not cleared since the start of the test, so a count of one also shows that the
    // joins raised nothing.
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "invalid type for -= lhs=ab4ab4 (type=1), rhs=4 (type=1)");
}

TEST_F(CompoundAssignment, StringJoinMakesANewRecordAndLeavesSharersAlone)
{
    Val a, shared, b;
    MakeStr(&a, "x");
    // Both cells now refer to the one record holding "x".
    RValue::Assign(&shared, &a);
    MakeStr(&b, "y");
    RValue::AddAssign(&a, &b);
    EXPECT_STREQ(RValue_StringText(&a), "xy");
    EXPECT_STREQ(RValue_StringText(&shared), "x");
    // The join moved a to a record of its own, so the old record falls from two references to one,
    // and the new one is held by a alone.
    EXPECT_EQ(shared.v.pStr->refCount, 1);
    EXPECT_EQ(a.v.pStr->refCount, 1);
}

// A join whose result would pass the longest string is a runtime error the
// game goes on from, and gives the empty string; it used to give a result
// cut to 2147483646 bytes without a word. (The records claim lengths their
// texts do not have: the limit is checked before any byte is copied.)
TEST_F(CompoundAssignment, JoinsPastTheStringLimitAreARuntimeErrorAndGiveTheEmptyString)
{
    g_ErrorOptions.headless = true;
    struct Case {
        int32_t left, right;
        // The limit is 2147483647 bytes. 0x40000000 + 0x40000000 is 2147483648, one byte too many,
        // as is 0x7FFFFFFF + 1; 0x40000000 + 0x3FFFFFFF lands exactly on the limit.
        bool refused;
    } cases[] = {{0x40000000, 0x40000000, true}, {0x7FFFFFFF, 1, true}, {0x40000000, 0x3FFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " + " + std::to_string(c.right));
        Error_Reset();
        // Set again in every round, so that the round does not depend on what Error_Reset does to
        // the options.
        g_ErrorOptions.headless = true;
        Val lhs, rhs;
        MakeStr(&lhs, "ab");
        MakeStr(&rhs, "cd");
        // The row that fits is joined with its real two-byte lengths. Claiming the large ones
        // would pass the limit check and make the join copy bytes the texts do not have.
        if (!c.refused) {
            RValue::AddAssign(&lhs, &rhs);
            EXPECT_STREQ(RValue_StringText(&lhs), "abcd");
            EXPECT_STREQ(Error_GetLastErrorText(), "");
            continue;
        }
        // The pointers are taken now because the join puts a different string into lhs.
        CSharedString* left = lhs.v.pStr;
        CSharedString* right = rhs.v.pStr;
        left->length = c.left;
        right->length = c.right;
        // Without the extra reference the join would drop the last one when it replaces lhs, and
        // the length would be written back into a freed record. The right record needs none, since
        // rhs still holds it.
        ++left->refCount;  // kept to put its length back
        RValue::AddAssign(&lhs, &rhs);
        // Both records get their true length back before their last reference goes.
        left->length = 2;
        right->length = 2;
        CSharedString::Release(left);
        ASSERT_EQ(lhs.v.Kind(), VALUE_STRING);
        EXPECT_STREQ(RValue_StringText(&lhs), "");
        const std::string report = Error_GetLastErrorText();
        // The sum is made in 64 bits; as int32_t it would overflow for exactly the rows that are
        // refused.
        EXPECT_NE(report.find("string + : the result of " + std::to_string(int64_t{c.left} + c.right) +
                              " bytes is longer than a string may be (2147483647 bytes)"),
                  std::string::npos)
            << report;
        EXPECT_EQ(report.find("FATAL"), std::string::npos) << report;
    }
    // This error arrives through the error report and not through the script error handler, so
    // nothing was recorded here.
    EXPECT_TRUE(g_errors.empty());
    Error_Reset();
}

using ResultCell = ErrorCapture;

// The result cell may be one of the operands (x = x + y, y = x + y); the
// operand's old content must be released exactly once.
TEST_F(ResultCell, MayBeEitherOperand)
{
    Val x, y;
    MakeStr(&x, "x");
    MakeStr(&y, "y");
    // The result cell is also the left operand: x becomes "x" + "y".
    RValue_AddVV(&x, &x, &y);
    EXPECT_STREQ(RValue_StringText(&x), "xy");
    // Here it is the right operand: "xy" + "y" gives "xyy", which requires y to be read before it
    // is overwritten.
    RValue_AddVV(&y, &x, &y);
    EXPECT_STREQ(RValue_StringText(&y), "xyy");
    EXPECT_STREQ(RValue_StringText(&x), "xy");
    // A count of one on each record shows that no reference was leaked when the cells were
    // overwritten.
    EXPECT_EQ(x.v.pStr->refCount, 1);
    EXPECT_EQ(y.v.pStr->refCount, 1);

    // Type error while overwriting the right operand: the result is the copy
    // of the left string.
    Val s;
    MakeStr(&s, "s");
    RValue_SubVV(&y, &s, &y);
    EXPECT_STREQ(RValue_StringText(&y), "s");
    // The two references are s itself and y, which received a sharing copy instead of a new
    // string.
    EXPECT_EQ(s.v.pStr->refCount, 2);
    EXPECT_EQ(g_errors.size(), 1u);

    Val n, str;
    MakeStr(&str, "5");
    // The text "5" has to be read as a number before the cell holding it turns into the number 6.
    RValue_AddIV(&str, 1, &str);
    CheckValue(&str, {VALUE_REAL, 6}, "str = 1 + str");
    MakeStr(&n, "a");
    // The type error gives back the left value, which already sits in the result cell. Copying it
    // onto itself must neither free the string nor add a reference.
    RValue_AddVI(&n, &n, 1);
    CheckValue(&n, {VALUE_STRING, 0, 0, "a"}, "n = n + 1");
    EXPECT_EQ(n.v.pStr->refCount, 1);
}

// An array on the left of + is a type error, and the result shares the array rather than cloning
// it: same pointer, two references.
TEST_F(ResultCell, TypeErrorOnArrayGivesASharingCopy)
{
    Val arr, one, result;
    RValue_SetNewArray(&arr);
    MakeReal(&one, 1);
    RValue_AddVV(&result, &arr, &one);
    ASSERT_EQ(result.v.kind, VALUE_ARRAY);
    EXPECT_EQ(result.v.pArr, arr.v.pArr);
    EXPECT_EQ(arr.v.pArr->refCount, 2);
    ASSERT_EQ(g_errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The array's own printed text is left out of both comparisons.
    EXPECT_EQ(g_errors[0].rfind("invalid type for += lhs=", 0), 0u) << g_errors[0];
    EXPECT_NE(g_errors[0].find("(type=2), rhs=1 (type=0)"), std::string::npos) << g_errors[0];
}

using PostStep = ErrorCapture;

// The result cell gets the value from before the step, and the operand is changed in place: 1.5 ++
// gives 1.5 and leaves 2.5. Bools step like numbers, from 1 to 2, and integers wrap at both ends
// of their range.
TEST_F(PostStep, GivesOldValueAndStepsByKind)
{
    struct Case {
        const char* label;
        void (*make)(RValue*);
        bool up;
        // What the result cell must hold, then what the stepped value must hold.
        Expect before, after;
    };
    const Case cases[] = {
        {"number ++", [](RValue* v) { MakeReal(v, 1.5); }, true, {VALUE_REAL, 1.5}, {VALUE_REAL, 2.5}},
        {"number --", [](RValue* v) { MakeReal(v, 1.5); }, false, {VALUE_REAL, 1.5}, {VALUE_REAL, 0.5}},
        {"bool ++", [](RValue* v) { MakeBool(v, 1); }, true, {VALUE_BOOL, 1}, {VALUE_BOOL, 2}},
        {"int32 max ++", [](RValue* v) { MakeI32(v, INT32_MAX); }, true,
         {VALUE_INT32, 0, INT32_MAX}, {VALUE_INT32, 0, INT32_MIN}},
        {"int32 min --", [](RValue* v) { MakeI32(v, INT32_MIN); }, false,
         {VALUE_INT32, 0, INT32_MIN}, {VALUE_INT32, 0, INT32_MAX}},
        {"int64 max ++", [](RValue* v) { MakeI64(v, INT64_MAX); }, true,
         {VALUE_INT64, 0, INT64_MAX}, {VALUE_INT64, 0, INT64_MIN}},
        {"int64 min --", [](RValue* v) { MakeI64(v, INT64_MIN); }, false,
         {VALUE_INT64, 0, INT64_MIN}, {VALUE_INT64, 0, INT64_MAX}},
    };
    for (const Case& c : cases) {
        Val value, result;
        c.make(&value);
        if (c.up) RValue::PostIncrement(&result, &value);
        else RValue::PostDecrement(&result, &value);
        CheckValue(&result, c.before, std::string(c.label) + " result");
        CheckValue(&value, c.after, std::string(c.label) + " value");
    }
    EXPECT_TRUE(g_errors.empty());
}

// A step has no second operand, so the message prints the same value as lhs and rhs. The value
// stays as it was, and the result is a copy of it.
TEST_F(PostStep, OtherKindsRaiseWithTheValueOnBothSides)
{
    Val s, result;
    MakeStr(&s, "abc");
    RValue::PostDecrement(&result, &s);
    CheckValue(&result, {VALUE_STRING, 0, 0, "abc"}, "result");
    CheckValue(&s, {VALUE_STRING, 0, 0, "abc"}, "value");
    Val u, result2;
    RValue::PostIncrement(&result2, &u);
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[0], "invalid type for -- lhs=abc (type=1), rhs=abc (type=1)");
    EXPECT_EQ(g_errors[1], "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)");
}

// This is a plain TEST without the fixture, so it installs and restores the handler itself. It
// uses only EXPECT checks, which do not return early and so cannot skip the restore at the end.
TEST(IntegerDivision, ZeroDivisorAndSmallestByMinusOne)
{
    g_errors.clear();
    ScriptErrorHandler previous = VM_SetScriptErrorHandler(RecordError);
    EXPECT_EQ(Script_DivInt32(7, 0), 0);
    EXPECT_EQ(Script_ModInt32(7, 0), 0);
    EXPECT_EQ(Script_DivInt64(7, 0), 0);
    EXPECT_EQ(Script_ModInt64(7, 0), 0);
    // One message for each of the four calls; each call also gives 0 as its result.
    EXPECT_EQ(g_errors, std::vector<std::string>(4, "Integer division by zero"));
    g_errors.clear();
    // The true quotient, 2147483648, does not fit in int32_t, and the plain C++ division would be
    // undefined. The helper gives the wrapped value INT32_MIN, with remainder 0 and no error.
    EXPECT_EQ(Script_DivInt32(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(Script_ModInt32(INT32_MIN, -1), 0);
    EXPECT_EQ(Script_DivInt64(INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(Script_ModInt64(INT64_MIN, -1), 0);
    // Division truncates toward zero and the remainder takes the sign of the dividend: -7 = -3 * 2
    // + -1.
    EXPECT_EQ(Script_DivInt32(-7, 2), -3);
    EXPECT_EQ(Script_ModInt32(-7, 2), -1);
    EXPECT_EQ(Script_DivInt64(7, -1), -7);
    EXPECT_TRUE(g_errors.empty());
    VM_SetScriptErrorHandler(previous);
}

// The steps run on one buffer, so each row depends on the ones before it. For the ten digits the
// length is 6 and the need 11: 3/2 of 17 is 25 after rounding down, against 13 from 3/2 of the old
// capacity 9.
TEST(TextBuffer, GrowsByHalfAgainOfCapacityOrJoinedNeed)
{
    struct Step {
        const char* text;
        // Capacity and length as they must be after the append; null text changes neither.
        int32_t capacity;
        int32_t length;
    };
    // Need = text length + 1; a block grows when fewer than need bytes are
    // free beyond the terminator, to max(3/2 capacity, 3/2 (length + need)).
    const Step steps[] = {
        {nullptr, 0, 0},
        {"abc", 6, 3},          // empty: 3/2 of need 4
        {"de", 9, 5},           // free 2 < 3: 3/2 of 6
        {"f", 9, 6},            // free 3 >= 2: no growth
        {"0123456789", 25, 16}, // 3/2 of (6 + 11) beats 3/2 of 9
        {"", 25, 16},
    };
    CTextBuffer buffer;
    // A buffer that has no block yet still reads as an empty string.
    EXPECT_STREQ(buffer.Text(), "");
    for (const Step& s : steps) {
        buffer.AppendText(s.text);
        EXPECT_EQ(buffer.capacity, s.capacity) << (s.text ? s.text : "(null)");
        EXPECT_EQ(buffer.length, s.length) << (s.text ? s.text : "(null)");
    }
    EXPECT_STREQ(buffer.Text(), "abcdef0123456789");
    // The scan finds the terminator at 16, in agreement with the length field.
    EXPECT_EQ(strlen(buffer.data), 16u);

    CTextBuffer empty;
    empty.AppendText("");
    // Empty text still needs one byte for its terminator, and 3/2 of 1 rounds down to 1. Unlike
    // null, it does allocate.
    EXPECT_EQ(empty.capacity, 1);
    EXPECT_EQ(empty.length, 0);
    EXPECT_STREQ(empty.Text(), "");
}

// Whole numbers print without decimals and 2.5 prints as "2.50", the same form a string + number
// join uses.
TEST(TextBuffer, AppendsValueText)
{
    CTextBuffer buffer;
    // A bare RValue is enough here, because numbers and undefined hold nothing that must be
    // released when v is overwritten.
    RValue v = RValue_Real(3);
    buffer.AppendValue(&v);
    buffer.AppendText(",");
    v = RValue_Real(2.5);
    buffer.AppendValue(&v);
    buffer.AppendText(",");
    v = RValue_Undefined();
    buffer.AppendValue(&v);
    EXPECT_STREQ(buffer.Text(), "3,2.50,undefined");
    // Freeing must reset all three fields, not just release the block.
    buffer.Free();
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.length, 0);
}

}  // namespace

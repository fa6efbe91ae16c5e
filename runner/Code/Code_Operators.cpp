/*
 * Carries out arithmetic on script values: compound assignment, stepping by one, and the binary
 * forms that take two cells or a cell and a plain number. Compound assignment lets the left
 * operand's kind choose the arithmetic and converts the right operand to it; many binary forms
 * reach the same code by first copying the left operand into the result cell. A result cell that
 * is not an operand is overwritten without a release, so it must hold nothing that needs one.
 * Two-string joins, adding a plain number and the number-first forms take shorter paths of their
 * own. The text buffer gathers operand text for the type error message.
 */
#include "Code/Code_Operators.h"

#include <climits>
#include <cstring>

#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Exec.h"
#include "Memory/Memory_Manager.h"

namespace {

enum class Op { Add, Sub, Mul, Div };

// The binary forms share these texts, so a failed a - b is also reported as "-=".
const char* OpText(Op op)
{
    switch (op) {
    case Op::Add: return "+=";
    case Op::Sub: return "-=";
    case Op::Mul: return "*=";
    case Op::Div: return "/=";
    }
    return "?";
}

// Writes undefined over a cell without releasing what it held.
inline void MakeFresh(RValue* value)
{
    // A cell that still owned a string would lose its reference here, so callers use this on new
    // cells or after RValue::Free.
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

// Integer arithmetic wraps around: it is done on the unsigned type and
// converted back (modular since C++20).
inline int32_t Wrap32(uint32_t v) { return static_cast<int32_t>(v); }
inline int64_t Wrap64(uint64_t v) { return static_cast<int64_t>(v); }

// Add, subtract and multiply give the same low 32 bits signed or unsigned, so 2147483647 + 1
// becomes -2147483648 instead of undefined behaviour. Division does depend on the sign and
// therefore gets the signed operands.
int32_t Apply32(Op op, int32_t a, int32_t b)
{
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case Op::Add: return Wrap32(ua + ub);
    case Op::Sub: return Wrap32(ua - ub);
    case Op::Mul: return Wrap32(ua * ub);
    case Op::Div: return Script_DivInt32(a, b);
    }
    return a;
}

int64_t Apply64(Op op, int64_t a, int64_t b)
{
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    switch (op) {
    case Op::Add: return Wrap64(ua + ub);
    case Op::Sub: return Wrap64(ua - ub);
    case Op::Mul: return Wrap64(ua * ub);
    case Op::Div: return Script_DivInt64(a, b);
    }
    return a;
}

double ApplyReal(Op op, double a, double b)
{
    switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    // A zero divisor raises no script error here, unlike the integer kinds: 1.0 / 0.0 follows
    // floating-point rules and gives infinity.
    case Op::Div: return a / b;
    }
    return a;
}

// A new record of the two texts; past the string limit or the memory it is
// a runtime error (and the empty string).
CSharedString* JoinRecords(const CSharedString* left, const CSharedString* right)
{
    // A null record, or one without text, counts as empty text of length 0.
    const char* leftText = left ? left->text : nullptr;
    const char* rightText = right ? right->text : nullptr;
    return CSharedString::NewJoined("string +", leftText, leftText ? static_cast<size_t>(left->length) : 0,
                                    rightText, rightText ? static_cast<size_t>(right->length) : 0);
}

// The string join of +=: the left text followed by the right value's text
// (a string's own text, any other kind as it prints).
void JoinText(RValue* lhs, RValue* rhs)
{
    const CSharedString* left = lhs->Kind() == VALUE_STRING ? lhs->pStr : nullptr;
    const char* leftText = left ? left->text : nullptr;
    const size_t leftLength = leftText ? static_cast<size_t>(left->length) : 0;
    CSharedString* joined = nullptr;
    if (rhs->Kind() == VALUE_STRING) {
        joined = JoinRecords(left, rhs->pStr);
    } else if (rhs->Kind() == VALUE_REAL) {
        // A real is printed into a stack array, which spares the builder that other kinds need.
        char text[kNumberTextMax];
        joined = CSharedString::NewJoined("string +", leftText, leftLength, text, RValue_NumberText(text, rhs->val));
    } else {
        TextBuilder builder;
        RValue_GetText(&builder, rhs);
        // If the builder refused the text, the whole result becomes an empty string; the left text
        // is not kept on its own.
        joined = TextBuilder_ReportRefusal(&builder, "string +")
                     ? CSharedString::New("", 0)
                     : CSharedString::NewJoined("string +", leftText, leftLength, TextBuilder_Text(&builder),
                                                TextBuilder_Length(&builder));
        TextBuilder_Free(&builder);
    }
    // The joined record is complete before lhs changes, so both operands may be the same cell:
    // "ab" += itself gives "abab". The release then drops this function's own reference, leaving
    // the one held by the cell.
    RValue_SetStringShared(lhs, joined);
    CSharedString::Release(joined);
}

// Works in place and leaves the left operand's kind as it was, so an int32 cell stays int32 even
// when a real is added. The right operand is read into a local before lhs is written, which lets
// both be the same cell. On a type error lhs keeps its old value.
void CompoundAssign(Op op, RValue* lhs, RValue* rhs)
{
    switch (lhs->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        const double r = RValue_AsReal(rhs);
        // A bool cell also keeps its number in val and stays marked as bool: one holding 1 has 2
        // after += 1.
        lhs->val = ApplyReal(op, lhs->val, r);
        return;
    }
    case VALUE_INT32: {
        const int32_t r = RValue_AsInt32(rhs);
        lhs->v32 = Apply32(op, lhs->v32, r);
        return;
    }
    case VALUE_INT64: {
        const int64_t r = RValue_AsInt64(rhs);
        lhs->v64 = Apply64(op, lhs->v64, r);
        return;
    }
    case VALUE_STRING:
        if (op == Op::Add) {
            JoinText(lhs, rhs);
            return;
        }
        // Strings support only +=; the other operators fall through to the type error.
        break;
    default:
        break;
    }
    RValue_TypeError(OpText(op), lhs, rhs);
}

// result = a copy of a after a op= b. The result may be either operand.
void BinaryVV(Op op, RValue* result, RValue* a, RValue* b)
{
    // This case comes first because making the result fresh would destroy the left operand before
    // it was read.
    if (result == a) {
        CompoundAssign(op, a, b);
        return;
    }
    if (result != b) {
        MakeFresh(result);
        RValue::Assign(result, a);
        CompoundAssign(op, result, b);
        return;
    }
    // The result overwrites the right operand: work on a copy and store it
    // once the right operand has been read.
    RValue temp;
    // With a = 10 and b = 4, subtracting into b copies 10 to temp, makes it 6, and only then
    // releases and overwrites b. Copying a straight into b would have computed 10 - 10.
    MakeFresh(&temp);
    RValue::Assign(&temp, a);
    CompoundAssign(op, &temp, b);
    RValue::Free(result);
    MakeFresh(result);
    RValue::Assign(result, &temp);
    RValue::Free(&temp);
}

// The right side is a plain number, so it can never be the result cell.
void BinaryVNumber(Op op, RValue* result, RValue* a, double b)
{
    RValue rhs = RValue_Real(b);
    BinaryVV(op, result, a, &rhs);
}

// The add-a-number forms: the whole kind word decides.
enum class Addend { Real, Int };

// Differs from the two-cell addition in its failures: a string plus a number is a script error
// here, not a join, and any other unlisted kind leaves the result as a plain copy of a with no
// error.
void AddNumber(RValue* result, RValue* a, double d, int32_t i, Addend addend)
{
    if (result != a) {
        MakeFresh(result);
        RValue::Assign(result, a);
    }
    switch (result->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        result->val += addend == Addend::Real ? d : static_cast<double>(i);
        break;
    case VALUE_INT32:
        result->v32 = Apply32(Op::Add, result->v32, addend == Addend::Real ? Real_ToInt32(d) : i);
        break;
    case VALUE_INT64:
        // The addend is converted to the cell's integer type, not the cell to a double, so large
        // values keep their low digits: 9007199254740993 plus the integer 2 gives
        // 9007199254740995.
        result->v64 = Apply64(Op::Add, result->v64,
                              addend == Addend::Real ? Real_ToInt64(d) : static_cast<int64_t>(i));
        break;
    case VALUE_STRING:
        VM_ScriptError("unable to add a number to string");
        break;
    default:
        break;
    }
}

// Stores a number result; when the result cell is the right operand its old
// content is released first (the operand has been read by then).
void StoreNumber(RValue* result, double d, RValue* operand)
{
    if (result == operand) RValue::Free(result);
    result->val = d;
    result->flags = 0;
    result->kind = VALUE_REAL;
}

// The result takes the value from before the step: with 5 in value, result gets 5 and value
// becomes 6. When both are one cell there is no copy and it ends up stepped. An unsupported kind
// is reported after the copy was made, with value unchanged.
void Step(RValue* result, RValue* value, bool up)
{
    if (result != value) {
        MakeFresh(result);
        RValue::Assign(result, value);
    }
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        value->val += up ? 1.0 : -1.0;
        return;
    case VALUE_INT32:
        value->v32 = Apply32(up ? Op::Add : Op::Sub, value->v32, 1);
        return;
    case VALUE_INT64:
        value->v64 = Apply64(up ? Op::Add : Op::Sub, value->v64, 1);
        return;
    default:
        RValue_TypeError(up ? "++" : "--", value, value);
        return;
    }
}

}  // namespace

// --- text buffer -------------------------------------------------------------

CTextBuffer::~CTextBuffer() { Free(); }

void CTextBuffer::Free()
{
    // The fields are reset so the buffer can be filled again and the destructor does not hand the
    // same block back a second time.
    MEM_FREE(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}

// Appends count bytes and keeps the text terminated. If the buffer cannot grow, the append is
// dropped silently and the earlier text stays intact.
void CTextBuffer::AppendBytes(const char* bytes, int64_t count)
{
    const int64_t need = count + 1;
    const int64_t freeBytes = static_cast<int64_t>(capacity) - length - 1;
    if (freeBytes < need) {
        // Grows by half of the capacity, or to one and a half times the joined length if that is
        // larger. Ten bytes into an empty buffer need 11 and get 16; 40 more need 41, where 24
        // would be too small, so the capacity becomes 51 * 3 / 2 = 76. The 64-bit sums cannot
        // overflow before the limit test.
        int64_t size = (capacity == 0 ? need : static_cast<int64_t>(capacity)) * 3 / 2;
        const int64_t joined = (static_cast<int64_t>(length) + need) * 3 / 2;
        if (joined > size) size = joined;
        if (size > INT32_MAX) {
            // Past the 32-bit capacity: take exactly what is needed, or nothing.
            size = static_cast<int64_t>(length) + need;
            if (size > INT32_MAX) return;
        }
        char* block = static_cast<char*>(MEM_REALLOC(data, static_cast<size_t>(size)));
        if (!block) return;
        data = block;
        capacity = static_cast<int32_t>(size);
    }
    // A count of 0 skips the copy, but the terminator is still written.
    if (count > 0) memcpy(data + length, bytes, static_cast<size_t>(count));
    length += static_cast<int32_t>(count);
    data[length] = '\0';
}

void CTextBuffer::AppendText(const char* text)
{
    if (!text) return;
    AppendBytes(text, static_cast<int64_t>(strlen(text)));
}

void CTextBuffer::AppendValue(RValue* value)
{
    TextBuilder builder;
    RValue_GetText(&builder, value);
    AppendBytes(TextBuilder_Text(&builder), builder.cursor - builder.start);
    TextBuilder_Free(&builder);
}

// --- errors and integer helpers ---------------------------------------------

void RValue_TypeError(const char* op, RValue* lhs, RValue* rhs)
{
    // Separate buffers keep both texts alive until the message has been formatted, even when lhs
    // and rhs are the same cell, as they are for ++ and --.
    CTextBuffer left, right;
    left.AppendValue(lhs);
    right.AppendValue(rhs);
    VM_ScriptError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, left.Text(),
                   static_cast<int>(lhs->Kind()), right.Text(), static_cast<int>(rhs->Kind()));
}

int32_t Script_DivInt32(int32_t a, int32_t b)
{
    if (b == 0) {
        VM_ScriptError("Integer division by zero");
        return 0;
    }
    // The lowest int32 divided by -1 does not fit and is undefined in C++. Negating on the
    // unsigned type wraps instead, so -2147483648 / -1 gives -2147483648.
    if (b == -1) return Wrap32(0u - static_cast<uint32_t>(a));
    return a / b;
}

int64_t Script_DivInt64(int64_t a, int64_t b)
{
    if (b == 0) {
        VM_ScriptError("Integer division by zero");
        return 0;
    }
    if (b == -1) return Wrap64(0u - static_cast<uint64_t>(a));
    // Truncates toward zero: -7 / 2 is -3.
    return a / b;
}

int32_t Script_ModInt32(int32_t a, int32_t b)
{
    if (b == 0) {
        VM_ScriptError("Integer division by zero");
        return 0;
    }
    // The remainder by -1 is always 0; returning it directly avoids the undefined lowest value %
    // -1.
    if (b == -1) return 0;
    return a % b;
}

int64_t Script_ModInt64(int64_t a, int64_t b)
{
    if (b == 0) {
        VM_ScriptError("Integer division by zero");
        return 0;
    }
    if (b == -1) return 0;
    // The remainder takes the sign of a: -7 % 2 is -1.
    return a % b;
}

// --- compound assignment -----------------------------------------------------

void RValue::AddAssign(RValue* lhs, RValue* rhs) { CompoundAssign(Op::Add, lhs, rhs); }
void RValue_SubAssign(RValue* lhs, RValue* rhs) { CompoundAssign(Op::Sub, lhs, rhs); }
void RValue_MulAssign(RValue* lhs, RValue* rhs) { CompoundAssign(Op::Mul, lhs, rhs); }
void RValue_DivAssign(RValue* lhs, RValue* rhs) { CompoundAssign(Op::Div, lhs, rhs); }

void RValue::PostIncrement(RValue* result, RValue* value) { Step(result, value, true); }
void RValue::PostDecrement(RValue* result, RValue* value) { Step(result, value, false); }

// --- binary forms ------------------------------------------------------------

void RValue_AddVV(RValue* result, RValue* a, RValue* b)
{
    if (a->Kind() != VALUE_STRING || b->Kind() != VALUE_STRING) {
        BinaryVV(Op::Add, result, a, b);
        return;
    }
    // Two strings: the joined record straight into the result, without the
    // copy of a that the general form makes first.
    CSharedString* joined = JoinRecords(a->pStr, b->pStr);
    // A result that is an operand releases it now that both were read; any
    // other result cell holds nothing (as BinaryVV takes it).
    if (result == a || result == b) RValue::Free(result);
    // The new record's reference passes directly to the cell, so no release follows as it does in
    // JoinText.
    result->pStr = joined;
    result->flags = 0;
    result->kind = VALUE_STRING;
}
void RValue_SubVV(RValue* result, RValue* a, RValue* b) { BinaryVV(Op::Sub, result, a, b); }
void RValue_MulVV(RValue* result, RValue* a, RValue* b) { BinaryVV(Op::Mul, result, a, b); }
void RValue_DivVV(RValue* result, RValue* a, RValue* b) { BinaryVV(Op::Div, result, a, b); }

void RValue_AddVD(RValue* result, RValue* a, double b) { AddNumber(result, a, b, 0, Addend::Real); }
void RValue_SubVD(RValue* result, RValue* a, double b) { BinaryVNumber(Op::Sub, result, a, b); }
void RValue_MulVD(RValue* result, RValue* a, double b) { BinaryVNumber(Op::Mul, result, a, b); }
void RValue_DivVD(RValue* result, RValue* a, double b) { BinaryVNumber(Op::Div, result, a, b); }

void RValue_AddVI(RValue* result, RValue* a, int32_t b) { AddNumber(result, a, 0.0, b, Addend::Int); }
void RValue_SubVI(RValue* result, RValue* a, int32_t b)
{
    // An int32 is exact as a double, so this detour loses nothing, and an integer a still gives an
    // integer result.
    BinaryVNumber(Op::Sub, result, a, static_cast<double>(b));
}
void RValue_MulVI(RValue* result, RValue* a, int32_t b)
{
    BinaryVNumber(Op::Mul, result, a, static_cast<double>(b));
}

// The number-first forms yield a real whatever kind b has: 7 minus an int32 cell of 3 stores the
// real 4. The sum is computed before StoreNumber runs, so b may be the result cell.
void RValue_AddIV(RValue* result, int32_t a, RValue* b)
{
    StoreNumber(result, static_cast<double>(a) + RValue_AsReal(b), b);
}
void RValue_SubIV(RValue* result, int32_t a, RValue* b)
{
    StoreNumber(result, static_cast<double>(a) - RValue_AsReal(b), b);
}
void RValue_MulIV(RValue* result, int32_t a, RValue* b)
{
    StoreNumber(result, static_cast<double>(a) * RValue_AsReal(b), b);
}
void RValue_DivDV(RValue* result, double a, RValue* b)
{
    StoreNumber(result, a / RValue_AsReal(b), b);
}

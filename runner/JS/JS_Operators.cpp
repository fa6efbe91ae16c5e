/*
 * Carries out the operators of the virtual machine under JavaScript rules, for operands of any
 * kind. JS_Operate decodes the instruction word and hands over to Compare, Unary or Binary, which
 * check that the operands are present, convert them and write out. A false result means out holds
 * no answer. Conversions go from left to right and stop at the first failure, so script run by the
 * left operand's conversion comes before that of the right.
 */
#include "JS/JS_Operators.h"

#include <cmath>
#include <string>

#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Global.h"
#include "JS/JS_Object.h"
#include "VM/VM_Format.h"

namespace {

// The texts of one form: an unset left or right operand, a left or right
// operand that does not convert.
struct Texts {
    const char* unsetLeft;
    const char* unsetRight;
    const char* convertLeft;
    const char* convertRight;
};

// Add uses this set for the general form and kAdd2 when the mode is 2.
constexpr Texts kAdd = {"could not find variable before '+' operator", "could not find variable after '+' operator",
                        "Could not convert left-hand-side of add operator to a number",
                        "Could not convert right-hand-side of add operator to a number"};
constexpr Texts kAdd2 = {"could not find variable before '+'", "could not find variable after '+'",
                         "Could not convert left-hand-side of add operator to a number # 2",
                         "Could not convert right-hand-side of add operator to a number # 2"};
constexpr Texts kSub = {"could not find variable before '-'", "could not find variable after '-'",
                        "Could not convert left-hand-side of subtraction operator to a number",
                        "Could not convert right-hand-side of subtraction operator to a number"};
constexpr Texts kMul = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                        "Could not convert left-hand-side of '*' operator to a number",
                        "Could not convert right-hand-side of '*' operator to a number"};
// Serves VMH_DIV and also VMH_REM, which divides first.
constexpr Texts kDiv = {"could not find lhs variable on div", "could not find lhs variable on div",
                        "Could not convert left-hand-side of '*' operator to a number",
                        "Could not convert right-hand-side of '*' operator to a number"};
constexpr Texts kMod = {"could not find lhs variable on mod", "could not find lhs variable on mod",
                        "Could not convert left-hand-side of '%' operator to a number",
                        "Could not convert right-hand-side of '%' operator to a number"};
constexpr Texts kAnd = {"could not find variable before '&'", "could not find variable after '&'",
                        "DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number"};
constexpr Texts kOr = {"could not find variable before '|'", "could not find variable after '|'",
                       "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
constexpr Texts kXor = {"could not find variable before '^'", "could not find variable after '^'",
                        "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"};
constexpr Texts kShl = {"could not find variable before '<<'", "could not find variable after '<<'",
                        "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
// Shift chooses between this set and kShrSigned. The two share their texts for unset operands and
// differ in the conversion texts.
constexpr Texts kShrUnsigned = {"could not find variable before '>>'", "could not find variable after '>>'",
                                "DoOr - could not convert lhs expr to a number #1",
                                "DoOr - could not convert rhs expr to a number #1"};
constexpr Texts kShrSigned = {"could not find variable before '>>'", "could not find variable after '>>'",
                              "DoOr - could not convert lhs expr to a number #2",
                              "DoOr - could not convert rhs expr to a number #2"};

// A null pointer counts as unset. The value undefined does not: it passes this test and goes on to
// the conversions.
bool Unset(const RValue* v) { return !v || v->Kind() == VALUE_UNSET; }

// Both operands present; false (ReferenceError thrown) otherwise.
bool Present(const RValue* left, const RValue* right, const Texts& t)
{
    // The left side is tested first, so when both are missing the error names the left one.
    if (Unset(left)) {
        JS_ThrowReferenceError(t.unsetLeft);
        return false;
    }
    if (Unset(right)) {
        JS_ThrowReferenceError(t.unsetRight);
        return false;
    }
    return true;
}

// A conversion's result: false when it failed (TypeError thrown with the
// text) or raised.
bool Converted(int status, const char* text)
{
    if (status == JS_DONE) return true;
    // An exception already pending is kept, because it says more about the cause than the general
    // text would. Any other status that is not JS_DONE means false without a new exception.
    if (status == JS_FAILED && !JS_ExceptionPending()) JS_ThrowTypeError(text);
    return false;
}

// Turns both operands into doubles for the arithmetic operators. The outputs are written only when
// both conversions succeed.
bool Numbers(const RValue* left, const RValue* right, const Texts& t, double* a, double* b)
{
    // Both operands are tested before either is converted, so a missing right operand is reported
    // before the left one's conversion can run.
    if (!Present(left, right, t)) return false;
    JSTemp x;
    JSTemp y;
    if (!Converted(JS_ToNumber(&x, left), t.convertLeft)) return false;
    if (!Converted(JS_ToNumber(&y, right), t.convertRight)) return false;
    *a = JSV_NumberOf(x.v);
    *b = JSV_NumberOf(y.v);
    return true;
}

// The counterpart of Numbers for the bitwise operators, with the same order of checks and the same
// rule for the outputs.
bool Int32s(const RValue* left, const RValue* right, const Texts& t, int32_t* a, int32_t* b)
{
    if (!Present(left, right, t)) return false;
    JSTemp x;
    JSTemp y;
    if (!Converted(JS_ToInt32(&x, left), t.convertLeft)) return false;
    if (!Converted(JS_ToInt32(&y, right), t.convertRight)) return false;
    *a = static_cast<int32_t>(JSV_NumberOf(x.v));
    *b = static_cast<int32_t>(JSV_NumberOf(y.v));
    return true;
}

double Integer(const RValue& v) { return JSV_NumberOf(v); }

// Mode 2 always adds numbers. The other modes first reduce both sides to primitives and join them
// as text if either is a string: 1 and "2" give "12" there, but 3 in mode 2.
bool Add(int mode, const RValue* left, const RValue* right, RValue* out)
{
    if (mode == 2) {
        double a = 0.0, b = 0.0;
        if (!Numbers(left, right, kAdd2, &a, &b)) return false;
        JSV_SetReal(out, a + b);
        return true;
    }
    if (!Present(left, right, kAdd)) return false;
    JSTemp pa;
    JSTemp pb;
    // Both sides must be primitives before the choice between joining and adding, as an object may
    // turn into a string.
    if (!Converted(F_JS_ToPrimitive(&pa, left, JS_HINT_NONE), "Could not convert left-hand-side of add operator to a primitive"))
        return false;
    if (!Converted(F_JS_ToPrimitive(&pb, right, JS_HINT_NONE), "Could not convert right-hand-side of add operator to a primitive"))
        return false;
    if (JSV_IsString(pa.v) || JSV_IsString(pb.v)) {
        JSTemp sa;
        JSTemp sb;
        // Converts the primitive and not the original operand, so an object is not converted a
        // second time.
        if (!Converted(JS_ToString(&sa, &pa.v), kAdd.convertLeft)) return false;
        if (!Converted(JS_ToString(&sb, &pb.v), kAdd.convertRight)) return false;
        // The length is passed along, so the copy does not depend on where a terminator stands.
        std::string joined(JSV_Text(sa.v), static_cast<size_t>(JSV_TextLength(sa.v)));
        joined.append(JSV_Text(sb.v), static_cast<size_t>(JSV_TextLength(sb.v)));
        JSV_SetString(out, joined.c_str());
        return true;
    }
    double a = 0.0, b = 0.0;
    // Neither side is a string here. Numbers gets the primitives and converts them, so true and 1
    // add up to 2.
    if (!Numbers(&pa.v, &pb.v, kAdd, &a, &b)) return false;
    JSV_SetReal(out, a + b);
    return true;
}

// Covers both right shifts, with the instruction word deciding whether zeros or copies of the sign
// bit move in from the left.
bool Shift(uint32_t word, const RValue* left, const RValue* right, RValue* out)
{
    // This bit of the word selects the unsigned form and, with it, the error texts.
    const bool logical = (word & 0x8000u) != 0;
    const Texts& t = logical ? kShrUnsigned : kShrSigned;
    if (!Present(left, right, t)) return false;
    JSTemp x;
    JSTemp y;
    // The unsigned form takes the whole integer, as it is cut down to 32 bits below. The signed
    // form needs the value already wrapped to int32.
    if (!Converted(logical ? JS_ToInteger(&x, left) : JS_ToInt32(&x, left), t.convertLeft)) return false;
    if (!Converted(JS_ToInteger(&y, right), t.convertRight)) return false;
    // Only the low five bits of the count matter, so 33 shifts by 1 and -1 shifts by 31. Going
    // through int64_t lets a negative count wrap before the mask.
    const uint32_t count = static_cast<uint32_t>(static_cast<int64_t>(Integer(y.v))) & 31u;
    if (logical) {
        // Wraps a negative number into the unsigned range: -1 becomes 4294967295, and shifted by
        // 28 it gives 15.
        const auto a = static_cast<uint32_t>(static_cast<int64_t>(Integer(x.v)));
        JSV_SetReal(out, static_cast<double>(a >> count));
    } else {
        const auto a = static_cast<int32_t>(Integer(x.v));
        // Keeps the sign, so -16 shifted by 2 gives -4.
        JSV_SetReal(out, static_cast<double>(a >> count));
    }
    return true;
}

bool Binary(int handler, uint32_t word, const RValue* left, const RValue* right, RValue* out)
{
    double a = 0.0, b = 0.0;
    int32_t i = 0, j = 0;
    switch (handler) {
    // The low four bits of the sub-field are the mode that Add tests.
    case VMH_ADD: return Add(VM_SubField(word) & 0x0f, left, right, out);
    case VMH_SUB:
        if (!Numbers(left, right, kSub, &a, &b)) return false;
        JSV_SetReal(out, a - b);
        return true;
    case VMH_MUL:
        if (!Numbers(left, right, kMul, &a, &b)) return false;
        JSV_SetReal(out, a * b);
        return true;
    case VMH_DIV:
        if (!Numbers(left, right, kDiv, &a, &b)) return false;
        // Doubles divide by zero without an error: 1 / 0 gives infinity and 0 / 0 gives NaN.
        JSV_SetReal(out, a / b);
        return true;
    case VMH_REM:
        // The integer quotient, as the typed form has it.
        if (!Numbers(left, right, kDiv, &a, &b)) return false;
        // Rounds toward zero, so -7 and 2 give -3 and not -4.
        JSV_SetReal(out, std::trunc(a / b));
        return true;
    case VMH_MOD:
        // fmod is ECMAScript's remainder: NaN for a NaN, an infinite left or
        // a zero right; the left itself for an infinite right or a zero left.
        if (!Numbers(left, right, kMod, &a, &b)) return false;
        // The sign follows the left operand: -7 and 3 give -1.
        JSV_SetReal(out, std::fmod(a, b));
        return true;
    case VMH_AND:
        if (!Int32s(left, right, kAnd, &i, &j)) return false;
        JSV_SetReal(out, i & j);
        return true;
    case VMH_OR:
        if (!Int32s(left, right, kOr, &i, &j)) return false;
        JSV_SetReal(out, i | j);
        return true;
    case VMH_XOR:
        if (!Int32s(left, right, kXor, &i, &j)) return false;
        JSV_SetReal(out, i ^ j);
        return true;
    case VMH_SHL:
        if (!Int32s(left, right, kShl, &i, &j)) return false;
        // Shifts as unsigned, because a signed left shift that overflows is not defined in older
        // C++ standards. The cast back brings the sign in again: 1 shifted by 31 gives
        // -2147483648.
        JSV_SetReal(out, static_cast<int32_t>(static_cast<uint32_t>(i) << (static_cast<uint32_t>(j) & 31u)));
        return true;
    case VMH_SHR: return Shift(word, left, right, out);
    // An unknown handler gives false without throwing, so false alone does not prove that an
    // exception is pending.
    default: return false;
    }
}

bool In(const RValue* left, const RValue* right, RValue* out)
{
    if (Unset(left)) {
        JS_ThrowReferenceError("could not find variable before 'in'");
        return false;
    }
    if (Unset(right)) {
        JS_ThrowReferenceError("could not find variable after 'in'");
        return false;
    }
    JSTemp name;
    // The name is converted before the right side is checked for being an object, so if both are
    // bad the error is about the name.
    if (!Converted(JS_ToString(&name, left), "could not convert left-hand side of in operator to a string")) return false;
    KQObjectBase* o = JSV_ObjectOf(*right);
    if (!o) {
        JS_ThrowTypeError("right-hand side of in operator must be an object");
        return false;
    }
    JSTemp found;
    JS_Get(o, &found, JSV_Text(name.v));
    // Tests for unset and not for undefined, so a property that exists with the value undefined is
    // still found.
    JSV_SetBool(out, !JSV_IsUnset(found.v));
    return true;
}

// The kind picks the operator: 7 is <, 8 is >, 9 is <=, 10 is >=, 11 is in, 12 is ==, 13 is !=, 14
// is === and above that !==. The first part only chooses the error texts for a missing operand.
bool Compare(int kind, const RValue* left, const RValue* right, RValue* out)
{
    const char* before = nullptr;
    const char* after = nullptr;
    if (kind <= 10) before = after = "could not find lhs variable on assignment";
    else if (kind == 11) return In(left, right, out);
    else if (kind <= 13) {
        before = "could not find variable before comparison";
        after = "could not find variable after comparison";
    } else {
        before = "could not find variable before '==='/'!=='";
        after = "could not find variable after '==='/'!=='";
    }
    if (Unset(left)) {
        JS_ThrowReferenceError(before);
        return false;
    }
    if (Unset(right)) {
        JS_ThrowReferenceError(after);
        return false;
    }
    if (kind >= 14) {
        // Strict equality converts nothing, so there is no status to check. Comparing with kind ==
        // 14 turns the answer round for !==.
        JSV_SetBool(out, JS_StrictEquals(left, right) == (kind == 14));
        return true;
    }
    JSTemp r;
    if (kind >= 12) {
        const int status = JS_Equals(&r, left, right);
        if (!Converted(status, "NoMessage")) return false;
        // The same trick as above: kind 12 keeps the answer of JS_Equals and 13 reverses it.
        JSV_SetBool(out, (r.v.val != 0.0) == (kind == 12));
        return true;
    }
    // < and >= compare left with right, > and <= right with left; an
    // undefined outcome is false for all four.
    const bool leftFirst = kind == 7 || kind == 10;
    // The last argument says whether the operands are given in source order. When they are
    // swapped, JS_Compare can still tell which one stood on the left.
    const int status = leftFirst ? JS_Compare(&r, left, right, true) : JS_Compare(&r, right, left, false);
    if (!Converted(status, "NoMessage")) return false;
    // An outcome that is not a number means undefined, as with a NaN operand. It must be caught
    // before the negation below, which would make <= and >= true.
    if (!JSV_IsNumber(r.v)) {
        JSV_SetBool(out, false);
        return true;
    }
    const bool holds = JSV_NumberOf(r.v) != 0.0;
    // The comparison answers "first less than second", and <= and >= are the reverse of a swapped
    // or plain less-than. For 3 <= 5 it asks whether 5 < 3, gets false and returns true.
    JSV_SetBool(out, (kind == 7 || kind == 8) ? holds : !holds);
    return true;
}

bool Unary(int handler, int mode, const RValue* value, RValue* out)
{
    JSTemp x;
    switch (handler) {
    case VMH_NEG: {
        if (Unset(value)) {
            // For negation the mode changes only this text. The calculation is the same for all
            // modes.
            JS_ThrowReferenceError(mode == 2 ? "could not find lhs variable in unary - #2"
                                             : "could not find lhs variable in unary-");
            return false;
        }
        if (!Converted(JS_ToNumber(&x, value), "Unary - could not convert expr to a number")) return false;
        const double d = JSV_NumberOf(x.v);
        // A NaN is passed through as it is, so its sign bit is not flipped.
        JSV_SetReal(out, JS_IsNaN(d) ? d : -d);
        return true;
    }
    case VMH_NOT:
        if (Unset(value)) {
            JS_ThrowReferenceError(mode == 1 ? "could not find lhs variable in logical not"
                                             : "could not find lhs variable in binary not");
            return false;
        }
        // Mode 1 is the logical not, which takes any value and cannot fail in conversion. The
        // other modes give the bitwise not.
        if (mode == 1) {
            JSV_SetBool(out, !JS_ToBoolean(value));
            return true;
        }
        if (!Converted(JS_ToInt32(&x, value), "Unary ~ could not convert expr to a number")) return false;
        // The value is cut to int32 first, so 5 gives -6.
        JSV_SetReal(out, ~static_cast<int32_t>(JSV_NumberOf(x.v)));
        return true;
    case VMH_CONV:
        if (Unset(value)) {
            JS_ThrowReferenceError("could not find lhs variable on conv");
            return false;
        }
        // The lowest mode bit asks for a boolean, and without it the value becomes a number.
        if (mode & 1) {
            JSV_SetBool(out, JS_ToBoolean(value));
            return true;
        }
        if (!Converted(JS_ToNumber(&x, value), "DoConv - could not convert expr to a number")) return false;
        // Copies the converted value whole and does not rebuild it as a real, so it keeps the form
        // JS_ToNumber gave it.
        JSV_Set(out, &x.v);
        return true;
    default: return false;
    }
}

}  // namespace

// Entry point for one instruction. For the unary handlers right is not looked at, so it may be
// null there.
bool JS_Operate(uint32_t word, const RValue* left, const RValue* right, RValue* out)
{
    const int handler = VM_HandlerOf(word);
    switch (handler) {
    // In this table VMH_SET stands for the comparisons, with the kind in the low four bits of the
    // sub-field.
    case VMH_SET: return Compare(VM_SubField(word) & 0x0f, left, right, out);
    case VMH_NEG:
    case VMH_NOT: return Unary(handler, VM_SubField(word) & 0x0f, left, out);
    // Only two bits are kept for a conversion, where the other handlers here use four.
    case VMH_CONV: return Unary(handler, VM_SubField(word) & 0x03, left, out);
    default: return Binary(handler, word, left, right, out);
    }
}

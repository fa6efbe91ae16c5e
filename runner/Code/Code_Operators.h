// Arithmetic on script values for compiled code: compound assignment,
// the binary operator forms (value-value, value-number, value-integer,
// integer-value, number-value), post-increment and post-decrement, the type
// error they raise, and the growable text buffer that builds messages.
//
// The left operand's kind decides how the right one is converted and what
// kind the result has:
//   number, bool  rhs read as a double; the kind stays (a bool stays a bool)
//   int32, int64  rhs read as an integer of that width; wrap-around, integer
//                 division truncating toward zero
//   string        += joins the texts; other operators are a type error
//   other kinds   type error
//
// A result cell is taken as fresh: it is written without releasing what it
// held. It may also be one of the operands; then the operand's old content is
// released once the result is known.
#pragma once

#include <cmath>
#include <cstdint>

#include "Code/Code_Value.h"

// Growable text: a memory-manager block, its capacity and the text's length
// (without the terminator). The text is always NUL-terminated once anything
// has been appended.
struct CTextBuffer {
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;

    CTextBuffer() = default;
    ~CTextBuffer();
    CTextBuffer(const CTextBuffer&) = delete;
    CTextBuffer& operator=(const CTextBuffer&) = delete;

    // Appends a C text; nothing for null. Grows to 3/2 of the capacity (of the
    // need for an empty buffer) or 3/2 of length + need, whichever is larger.
    void AppendText(const char* text);
    // Appends the text of a value as RValue_GetText gives it.
    void AppendValue(RValue* value);
    const char* Text() const { return data ? data : ""; }
    // Frees the block and empties the buffer.
    void Free();

private:
    void AppendBytes(const char* bytes, int64_t count);
};

// Raises "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text> (type=<kind>)".
void RValue_TypeError(const char* op, RValue* lhs, RValue* rhs);

// lhs op= rhs in place (RValue::AddAssign is the += form).
void RValue_SubAssign(RValue* lhs, RValue* rhs);
void RValue_MulAssign(RValue* lhs, RValue* rhs);
void RValue_DivAssign(RValue* lhs, RValue* rhs);

// result = a op b, computed as a copy of a after a op= b.
void RValue_AddVV(RValue* result, RValue* a, RValue* b);
void RValue_SubVV(RValue* result, RValue* a, RValue* b);
void RValue_MulVV(RValue* result, RValue* a, RValue* b);
void RValue_DivVV(RValue* result, RValue* a, RValue* b);

// value op number / value op integer. The add forms compare the whole kind
// word: a number carrying container marks, like any kind other than number,
// bool, int32, int64 and string, is given back unchanged without an error; a
// string raises "unable to add a number to string" and is given back.
void RValue_AddVD(RValue* result, RValue* a, double b);
void RValue_SubVD(RValue* result, RValue* a, double b);
void RValue_MulVD(RValue* result, RValue* a, double b);
void RValue_DivVD(RValue* result, RValue* a, double b);
void RValue_AddVI(RValue* result, RValue* a, int32_t b);
void RValue_SubVI(RValue* result, RValue* a, int32_t b);
void RValue_MulVI(RValue* result, RValue* a, int32_t b);

// integer op value / number / value: always a number, the value read with
// RValue_AsReal.
void RValue_AddIV(RValue* result, int32_t a, RValue* b);
void RValue_SubIV(RValue* result, int32_t a, RValue* b);
void RValue_MulIV(RValue* result, int32_t a, RValue* b);
void RValue_DivDV(RValue* result, double a, RValue* b);

// Integer division and remainder of script integers: truncation toward zero;
// a zero divisor raises "Integer division by zero" and gives 0; the smallest
// value divided by -1 gives the smallest value (remainder 0).
int32_t Script_DivInt32(int32_t a, int32_t b);
int64_t Script_DivInt64(int64_t a, int64_t b);
int32_t Script_ModInt32(int32_t a, int32_t b);
int64_t Script_ModInt64(int64_t a, int64_t b);

// The remainder of `mod` on reals: the floating remainder, taken exactly in
// integers where both sides are whole and below 2^53 (fmod's result there,
// its sign and a zero's sign included, at a fraction of its cost).
inline double Script_Remainder(double a, double b)
{
    constexpr double kExact = 9007199254740992.0;  // 2^53
    constexpr double kWord = 2147483648.0;         // 2^31: a 32-bit division is the cheaper one
    if (std::fabs(a) < kWord && std::fabs(b) < kWord) {
        const auto ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
        if (ia == a && ib == b && ib != 0) {
            const auto r = static_cast<double>(ia % ib);
            return r == 0 ? std::copysign(0.0, a) : r;
        }
    } else if (a == std::trunc(a) && b == std::trunc(b) && std::fabs(a) < kExact && std::fabs(b) < kExact && b != 0) {
        const auto r = static_cast<double>(static_cast<int64_t>(a) % static_cast<int64_t>(b));
        return r == 0 ? std::copysign(0.0, a) : r;
    }
    return std::fmod(a, b);
}

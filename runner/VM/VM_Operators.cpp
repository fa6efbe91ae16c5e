// The computing handlers: binary and unary operators, the comparison set
// and conv. Typed operands come from their stack slots; a .v operand is
// read by its kind first. The result lies where the operands lay: a script
// value when either operand was one, else a value of the pair's result type
// (VM_BinaryResultType, which the verifier relies on too).
#include <cinttypes>
#include <cstdarg>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Code/Code_Compare.h"
#include "Code/Code_Operators.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "VM/VM_Fast.h"
#include "VM/VM_Internal.h"

namespace {

// Why an operand cannot take part.
enum Fault : uint8_t { F_NONE, F_POINTER, F_UNDEFINED, F_ARRAY, F_MALFORMED, F_STRING };

// One popped operand. The class says which of d, l, i, f or str holds the number or text, and only
// that field is meaningful. A class of 0 goes with a fault, which CheckOperands turns into a
// message before anything computes with the operand.
struct Operand {
    char cls = 0;        // 'd' 'i' 'l' 'b' 's', 'f' and 'e' (no pair), 0 a fault
    bool value = false;  // came as a .v
    Fault fault = F_NONE;
    double d = 0;
    int64_t l = 0;
    int32_t i = 0;
    float f = 0;
    const CSharedString* str = nullptr;  // borrowed from the value or the handle
    uint32_t handle = 0;                 // a raw .s (released with the operand)
    RValue v = RValue_Undefined();       // a .v (released with the operand)
};

// Reads the class from the kind a script value carries at run time. A bool inside a value becomes
// 'd', because its payload is a real, while a raw .b keeps its own class 'b' in Take. The pair
// rules therefore see the two differently.
void Classify(Operand& o, bool allowStrings)
{
    switch (o.v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: o.cls = 'd'; o.d = o.v.val; return;
    case VALUE_INT32: o.cls = 'i'; o.i = o.v.v32; return;
    case VALUE_INT64: o.cls = 'l'; o.l = o.v.v64; return;
    case VALUE_STRING:
        // Strings count as a fault unless the operator takes them. A raw .s does not pass through
        // here: Take gives it class 's' in any case, and CheckOperands refuses it by means of
        // rawStringTop.
        if (allowStrings) {
            o.cls = 's';
            o.str = o.v.pStr;
        } else {
            o.fault = F_STRING;
        }
        return;
    case VALUE_PTR: o.fault = F_POINTER; return;
    case VALUE_UNDEFINED: o.fault = F_UNDEFINED; return;
    case VALUE_ARRAY: o.fault = F_ARRAY; return;
    default: o.fault = F_MALFORMED; return;
    }
}

// Pops the top item as its instruction type says, so each call moves the stack down by that type's
// size. A type that does not match what was pushed would misread this item and those under it.
Operand Take(VM_FRAME* f, int type, bool allowStrings)
{
    Operand o;
    switch (type) {
    case VMT_DOUBLE: o.cls = 'd'; o.d = VM_PopF64(f); break;
    case VMT_LONG: o.cls = 'l'; o.l = VM_PopI64(f); break;
    case VMT_INT: o.cls = 'i'; o.i = VM_PopI32(f); break;
    case VMT_BOOL: o.cls = 'b'; o.i = VM_PopI32(f) != 0; break;
    // Classes 'f' and 'e' are popped to keep the stack in step, but PairClass finds no pair for
    // them, so the operator reports its noPair text.
    case VMT_FLOAT: o.cls = 'f'; o.f = VM_PopF32(f); break;
    case VMT_IMMEDIATE: o.cls = 'e'; o.i = VM_PopI32(f); break;
    case VMT_STRING:
    case VMT_DEBUG_STRING:
        o.cls = 's';
        // The popped handle is now held by the operand and str only borrows its record. The text
        // may be read until Release, not after.
        o.handle = VM_PopU32(f);
        o.str = VMStr_Get(o.handle);
        break;
    case VMT_VAR:
        o.value = true;
        o.v = VM_PopValue(f);
        Classify(o, allowStrings);
        break;
    default: break;
    }
    return o;
}

// Gives back what Take popped. The fields are cleared, so a second call does nothing, but it also
// means that the value flag must be read before this runs.
void Release(Operand& o)
{
    if (o.handle) VMStr_Release(o.handle);
    if (o.value) RValue::Free(&o.v);
    o.handle = 0;
    o.value = false;
}

// The defaults form a real zero. When an operand check fails, this untouched result is what gets
// pushed, so the instruction still leaves one item in place of its operands.
struct Result {
    char cls = 'd';
    double d = 0;
    int64_t l = 0;
    int32_t i = 0;
    CSharedString* str = nullptr;  // a new record (taken over by the push)
};

// Places a result: a script value when an operand was one, else the plain type.
void PushResult(VM_FRAME* f, const Result& r, bool asValue)
{
    // The class chooses the kind within a script value. Without asValue it chooses the slot
    // instead: 4 bytes for 'i' and 'b', 8 for 'l' and 'd', and a handle for 's'.
    if (asValue) {
        RValue v;
        v.flags = 0;
        v.v64 = 0;
        switch (r.cls) {
        case 'i': v.v32 = r.i; v.kind = VALUE_INT32; break;
        case 'l': v.v64 = r.l; v.kind = VALUE_INT64; break;
        case 'b': v.val = r.i ? 1.0 : 0.0; v.kind = VALUE_BOOL; break;
        case 's': v.pStr = r.str; v.kind = VALUE_STRING; break;
        default: v.val = r.d; v.kind = VALUE_REAL; break;
        }
        VM_PushValue(f, v);
        return;
    }
    switch (r.cls) {
    case 'i':
    case 'b': VM_PushI32(f, r.i); break;
    case 'l': VM_PushI64(f, r.l); break;
    // The new record's reference passes to the handle table here, and to the pushed value in the
    // branch above. Nothing else releases r.str, so a result must be pushed exactly once.
    case 's': VM_PushU32(f, VMStr_Adopt(r.str)); break;
    default: VM_PushF64(f, r.d); break;
    }
}

// The messages of one operator.
struct OperatorTexts {
    const char* rawStringTop;     // a raw .s on top (null: strings may take part)
    const char* rawStringOther;
    const char* valueStringTop;
    const char* valueStringOther;
    // CheckOperands indexes both arrays by fixed positions, so the order pointer, undefined,
    // array, malformed must hold in each table.
    const char* top[4];           // pointer, undefined, array, malformed
    const char* other[4];
    const char* noPair;
    const char* divideByZero;
};

// Expands to a four-entry initialiser by joining literals, so the prefix must itself be a string
// literal. VM_FAULTS("DoSub :1:") starts with "DoSub :1: illegal pointer use".
#define VM_FAULTS(prefix) \
    {prefix " illegal pointer use", prefix " undefined value", prefix " illegal array use", prefix " Malformed variable"}
#define VM_STRING_TEXT(prefix) prefix " Execution Engine - Cannot operate on string type"

// The null string texts go together with the strings flag in VM_DoBinary: with strings allowed,
// Classify raises no F_STRING and the raw check is skipped. Clearing that flag for this operator
// would require real texts here.
const OperatorTexts kAdd = {nullptr, nullptr, nullptr, nullptr, VM_FAULTS("DoAdd :1:"),
                            VM_FAULTS("DoAdd :2:"), "DoAdd :: Execution Error", nullptr};
const OperatorTexts kSub = {VM_STRING_TEXT("DoSub ::"), VM_STRING_TEXT("DoSub ::"), VM_STRING_TEXT("DoSub ::"),
                            VM_STRING_TEXT("DoSub ::"), VM_FAULTS("DoSub :1:"), VM_FAULTS("DoSub :2:"),
                            "DoSub:: Execution Error", nullptr};
const OperatorTexts kMul = {nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            {"illegal pointer use", "undefined value", "illegal array use", "Variable is malformed"},
                            {"illegal pointer use", "undefined value", "Variable is malformed", "Variable is malformed"},
                            "DoMul :: Execution Error",
                            nullptr};
// Shared by the three operators for which Compute can return false. They are the only tables with
// a divideByZero text; the others hold null there, which is never printed because their
// computations do not fail that way.
#define VM_DIVISION_TEXTS(name)                                                                        \
    {VM_STRING_TEXT(name " ::"), VM_STRING_TEXT(name " ::"), VM_STRING_TEXT(name " :1:"),              \
     VM_STRING_TEXT(name " ::"), VM_FAULTS(name " :1:"), VM_FAULTS(name " :2:"), name " :: Execution Error", \
     name " :: Divide by zero"}
const OperatorTexts kDiv = VM_DIVISION_TEXTS("DoDiv");
const OperatorTexts kRem = VM_DIVISION_TEXTS("DoRem");
const OperatorTexts kMod = VM_DIVISION_TEXTS("DoMod");
const OperatorTexts kAnd = {VM_STRING_TEXT("DoAnd ::"), VM_STRING_TEXT("DoAnd ::"), VM_STRING_TEXT("DoAnd :1:"),
                            VM_STRING_TEXT("DoAnd :2:"), VM_FAULTS("DoAnd :1:"), VM_FAULTS("DoAnd :2:"),
                            "DoAnd :: Execution Error", nullptr};
const OperatorTexts kOr = {VM_STRING_TEXT("DoOr ::"), VM_STRING_TEXT("DoOr :2:"), VM_STRING_TEXT("DoOr :1:"),
                           VM_STRING_TEXT("DoOr :2:"), VM_FAULTS("DoOr :1:"), VM_FAULTS("DoOr :2:"),
                           "DoOr :: Execution Error", nullptr};
const OperatorTexts kXor = {VM_STRING_TEXT("DoXor :1:"), VM_STRING_TEXT("DoXor :2:"), VM_STRING_TEXT("DoXor :1:"),
                            VM_STRING_TEXT("DoXor :2:"), VM_FAULTS("DoXor :1:"), VM_FAULTS("DoXor :2:"),
                            "DoXor :: Execution Error", nullptr};
const OperatorTexts kShr = {VM_STRING_TEXT("DoShr :1:"), VM_STRING_TEXT("DoShr :2:"), VM_STRING_TEXT("DoShr :1:"),
                            VM_STRING_TEXT("DoShr :2:"), VM_FAULTS("DoShr :1:"), VM_FAULTS("DoShr :2:"),
                            "DoShr :: Execution Error", nullptr};
const OperatorTexts kShl = {VM_STRING_TEXT("DoShl ::"), VM_STRING_TEXT("DoShl :2:"), VM_STRING_TEXT("DoShl ::"),
                            VM_STRING_TEXT("DoShl :2:"), VM_FAULTS("DoShl ::"), VM_FAULTS("DoShl :2:"),
                            "DoShl :: Execution Error", nullptr};

const OperatorTexts& TextsOf(int handler)
{
    switch (handler) {
    case VMH_ADD: return kAdd;
    case VMH_SUB: return kSub;
    case VMH_MUL: return kMul;
    case VMH_DIV: return kDiv;
    case VMH_REM: return kRem;
    case VMH_MOD: return kMod;
    case VMH_AND: return kAnd;
    case VMH_OR: return kOr;
    case VMH_XOR: return kXor;
    case VMH_SHL: return kShl;
    // VMH_SHR and any handler not listed above end here, so a new binary operator needs its own
    // case to report under its own name.
    default: return kShr;
    }
}

// Whether the operands can be taken as a pair; reports the first fault.
bool CheckOperands(VM_FRAME* f, const OperatorTexts& t, const Operand& right, const Operand& left)
{
    // The top of the stack is checked first. If both sides are faulty, only the right operand's
    // message appears, taken from the first set of texts.
    const Operand* sides[2] = {&right, &left};
    for (int side = 0; side < 2; ++side) {
        const Operand& o = *sides[side];
        const char* const* faults = side == 0 ? t.top : t.other;
        switch (o.fault) {
        // The text is passed as an argument to "%s" and not as the format itself, so a percent
        // sign in a message could not be taken for a conversion.
        case F_POINTER: VM_ExecError(f, "%s", faults[0]); return false;
        case F_UNDEFINED: VM_ExecError(f, "%s", faults[1]); return false;
        case F_ARRAY: VM_ExecError(f, "%s", faults[2]); return false;
        case F_MALFORMED: VM_ExecError(f, "%s", faults[3]); return false;
        case F_STRING:
            VM_ExecError(f, "%s", side == 0 ? t.valueStringTop : t.valueStringOther);
            return false;
        default: break;
        }
        // A raw string carries no fault, so it is caught here. The o.value test leaves strings
        // inside script values to the F_STRING case, which has separate texts.
        if (o.cls == 's' && !o.value && t.rawStringTop) {
            VM_ExecError(f, "%s", side == 0 ? t.rawStringTop : t.rawStringOther);
            return false;
        }
    }
    return true;
}

// Expects a class that has passed the pair check: 'i' and 'b' both lie in the i field, and a
// string or an 'f' operand would yield a meaningless zero from it.
double AsDouble(const Operand& o) { return o.cls == 'd' ? o.d : o.cls == 'l' ? static_cast<double>(o.l) : o.i; }
int64_t AsLong(const Operand& o)
{
    switch (o.cls) {
    case 'd': return Real_ToInt64(o.d);
    case 'l': return o.l;
    default: return o.i;  // 'i', and 'b' as 0 or 1
    }
}
// Keeps the low 32 bits as a signed number: 2147483648 becomes -2147483648 and 4294967297 becomes
// 1. Going through unsigned types makes the narrowing a plain cut of the upper bits.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The text repeated count times; "DoMul :: Execution Error" and "" past 2^31 - 1 bytes.
CSharedString* Repeat(VM_FRAME* f, const CSharedString* s, double times)
{
    // The fraction of the count is dropped first, so 2.9 copies of "ab" give "abab" and 0.9 copies
    // give an empty string.
    const int64_t count = Real_ToInt64(std::trunc(times));
    const int64_t length = s && s->text ? s->length : 0;
    if (count <= 0 || length == 0) return CSharedString::New("", 0);
    // Dividing avoids overflowing the product that is being tested. For a text of 3 bytes the
    // largest accepted count is 2147483647 / 3 = 715827882. The length is not zero here, because
    // the line above has already returned for it.
    if (count > INT32_MAX / length) {
        VM_ExecError(f, "DoMul :: Execution Error");
        return CSharedString::New("", 0);
    }
    const size_t total = static_cast<size_t>(count * length);
    // One byte more than the text for the terminator. The buffer is not cleared, since the copies
    // and the terminator fill all of it.
    char* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(total + 1));
    if (!text) {
        char message[96];
        snprintf(message, sizeof message, "string * : out of memory for a string of %zu bytes", total);
        Error_ReportRuntime(message, false);
        return CSharedString::New("", 0);
    }
    for (int64_t i = 0; i < count; ++i) memcpy(text + i * length, s->text, static_cast<size_t>(length));
    text[total] = '\0';
    // The record keeps its own copy of the text, which is why the work buffer is freed straight
    // afterwards.
    CSharedString* record = CSharedString::New(text, total);
    MEM_FREE(text);
    return record;
}

// A missing record or a record without text joins as an empty string. The length is read only when
// there is a text, so a null record is never dereferenced.
CSharedString* Join(const CSharedString* a, const CSharedString* b)
{
    const char* ta = a ? a->text : nullptr;
    const char* tb = b ? b->text : nullptr;
    return CSharedString::NewJoined("string +", ta, ta ? static_cast<size_t>(a->length) : 0, tb,
                                    tb ? static_cast<size_t>(b->length) : 0);
}

// The result class of the pair (as VM_BinaryResultType, on the classes).
char PairClass(int handler, char left, char right)
{
    // Turns the classes back into instruction types so that the rule has one source. An unknown
    // class is passed as VMT_FLOAT, which makes the shared function answer that there is no pair.
    auto typeOf = [](char c) {
        switch (c) {
        case 'd': return static_cast<int>(VMT_DOUBLE);
        case 'i': return static_cast<int>(VMT_INT);
        case 'l': return static_cast<int>(VMT_LONG);
        case 'b': return static_cast<int>(VMT_BOOL);
        case 's': return static_cast<int>(VMT_STRING);
        default: return static_cast<int>(VMT_FLOAT);  // forms no pair
        }
    };
    // The top operand's type goes first, as in the instruction word, although this function takes
    // left before right. Swapping them would matter for operators such as number * string, where
    // Compute expects the string on the right.
    switch (VM_BinaryResultType(handler, typeOf(right), typeOf(left))) {
    case VMT_DOUBLE: return 'd';
    case VMT_INT: return 'i';
    case VMT_LONG: return 'l';
    case VMT_BOOL: return 'b';
    case VMT_STRING: return 's';
    default: return 0;
    }
}

// Computes left op right for a pair the operator takes; false (r zero) on a
// division by zero.
bool Compute(VM_FRAME* f, int handler, const Operand& left, const Operand& right, Result& r)
{
    // The caller must have set r.cls from PairClass before this runs: the branches below use it to
    // choose the arithmetic and the field to fill, and it stays as set when false is returned.
    const char lc = left.cls;
    const char rc = right.cls;
    switch (handler) {
    case VMH_ADD:
        if (r.cls == 's') {
            r.str = Join(left.str, right.str);
            return true;
        }
        break;
    case VMH_MUL:
        if (r.cls == 's') {
            // The string is the right operand and the count the left one: 3 * "ab" gives "ababab".
            r.str = Repeat(f, right.str, lc == 'd' ? left.d : left.i);
            return true;
        }
        break;
    default: break;
    }
    switch (handler) {
    case VMH_ADD:
    case VMH_SUB:
    case VMH_MUL:
    case VMH_DIV: {
        // A real result converts both sides first. Division has no zero test in this branch, so
        // 1.0 / 0.0 follows the floating-point rules; the divide-by-zero report belongs to the
        // integer branch below.
        if (r.cls == 'd') {
            const double a = AsDouble(left), b = AsDouble(right);
            r.d = handler == VMH_ADD ? a + b : handler == VMH_SUB ? a - b : handler == VMH_MUL ? a * b : a / b;
            return true;
        }
        const int64_t a = AsLong(left), b = AsLong(right);
        if (handler == VMH_DIV) {
            if (b == 0) return false;
            // The one quotient that does not fit is -2147483648 / -1 = 2147483648, and it is
            // pinned to INT32_MIN. In the 64-bit case the same division would overflow in the
            // machine instruction itself, so it has to be tested before dividing.
            if (r.cls == 'i') r.i = (a == INT32_MIN && b == -1) ? INT32_MIN : static_cast<int32_t>(a / b);
            else r.l = (a == INT64_MIN && b == -1) ? INT64_MIN : a / b;
            return true;
        }
        // Unsigned arithmetic wraps with a defined result, where a signed overflow would be
        // undefined. The low 32 bits are the same as those of a 32-bit operation, so 2147483647 +
        // 1 with an 'i' result gives -2147483648.
        const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
        const uint64_t v = handler == VMH_ADD ? ua + ub : handler == VMH_SUB ? ua - ub : ua * ub;
        if (r.cls == 'i') r.i = Wrap32(static_cast<int64_t>(v));
        else r.l = static_cast<int64_t>(v);
        return true;
    }
    case VMH_REM: {
        // The integer quotient of the operands truncated toward zero.
        const int64_t a = AsLong(left), b = AsLong(right);
        if (b == 0) return false;
        const int64_t q = (a == INT64_MIN && b == -1) ? INT64_MIN : a / b;
        // The quotient is whole even when the result is a real: 7.0 and 2.0 give 3.0.
        if (r.cls == 'd') r.d = static_cast<double>(q);
        else if (r.cls == 'i') r.i = Wrap32(q);
        else r.l = q;
        return true;
    }
    case VMH_MOD:
        if (r.cls == 'd') {
            const double a = AsDouble(left), b = AsDouble(right);
            // Any divisor closer to zero than 1e-10 is reported as a division by zero, so a tiny
            // but nonzero divisor fails too.
            if (std::fabs(b) < 1e-10) return false;
            r.d = Script_Remainder(a, b);
            return true;
        } else {
            const int64_t a = AsLong(left), b = AsLong(right);
            if (b == 0) return false;
            // Every integer is divisible by -1, so the answer is known, and INT64_MIN % -1 would
            // overflow on the way to it. Otherwise the sign follows the left operand: -7 mod 3
            // gives -1.
            const int64_t m = b == -1 ? 0 : a % b;
            if (r.cls == 'i') r.i = Wrap32(m);
            else r.l = m;
            return true;
        }
    case VMH_AND:
    case VMH_OR:
    case VMH_XOR: {
        // Two bools combine logically and give 0 or 1. Other pairs combine the bits of their
        // 64-bit forms, so a real operand takes part as an integer and its result is converted
        // back.
        if (r.cls == 'b') {
            const bool a = left.i != 0, b = right.i != 0;
            r.i = handler == VMH_AND ? (a && b) : handler == VMH_OR ? (a || b) : (a != b);
            return true;
        }
        const int64_t a = AsLong(left), b = AsLong(right);
        const int64_t v = handler == VMH_AND ? (a & b) : handler == VMH_OR ? (a | b) : (a ^ b);
        if (r.cls == 'd') r.d = static_cast<double>(v);
        else if (r.cls == 'i') r.i = Wrap32(v);
        else r.l = v;
        return true;
    }
    case VMH_SHL:
    case VMH_SHR: {
        const int64_t a = AsLong(left), b = AsLong(right);
        // Two 32-bit integers use only the low five bits of the count, so 1 shl 33 shifts by 1 and
        // gives 2. The left shift goes through unsigned to keep a negative number or a lost top
        // bit well defined.
        if (lc == 'i' && rc == 'i') {
            const int n = static_cast<int>(b & 31);
            r.i = handler == VMH_SHL ? static_cast<int32_t>(static_cast<uint32_t>(left.i) << n) : left.i >> n;
            return true;
        }
        // For other pairs the count is its low byte: 64 to 255 are handled apart because C++ does
        // not define a shift by the full width or more, and 256 becomes 0 and changes nothing.
        const int n = static_cast<int>(b & 0xff);
        int64_t v;
        if (handler == VMH_SHL) v = n >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) << n);
        else v = n >= 64 ? (a < 0 ? -1 : 0) : a >> n;
        if (r.cls == 'd') r.d = static_cast<double>(v);
        else if (r.cls == 'i') r.i = Wrap32(v);
        else r.l = v;
        return true;
    }
    default: return true;
    }
}

// ---- conv ---------------------------------------------------------------------------

// A source read for conv: its class and value.
struct Source {
    // Says where the value was read to: 'd' and 'f' use d; 'i', 'l' and 'b' use l; 's' uses text,
    // which points into str and is valid only while that record is held.
    char cls = 0;  // 'd' 'f' 'i' 'l' 'b' 's'
    double d = 0;
    int64_t l = 0;
    const char* text = "";
    CSharedString* str = nullptr;  // the source's record with its reference (for s)
};

CSharedString* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
CSharedString* Format(const char* format, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted to write, which can exceed the buffer. The length is
    // cut to 63 characters then, and a negative return, an error, gives an empty string.
    return CSharedString::New(buffer, n < 0 ? 0 : n >= static_cast<int>(sizeof buffer) ? sizeof buffer - 1 : static_cast<size_t>(n));
}

// A real as "%g" writes it: a finite one by to_chars, which gives printf's
// text for a precision at a fraction of its cost.
CSharedString* RealText(double d)
{
    if (!std::isfinite(d)) return Format("%g", d);
    char buffer[32];
    // Six significant digits is what "%g" uses by default: 0.1 + 0.2 gives 0.3 and 1234567.0 gives
    // 1.23457e+06. No terminator is written, so the length passed on comes from the end pointer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 6);
    if (ec != std::errc()) return Format("%g", d);
    return CSharedString::New(buffer, static_cast<size_t>(end - buffer));
}

// Converts a read source to the target type and pushes it (a string record
// of the source is released or passed on).
void PushConvertedSource(VM_FRAME* f, Source& s, int target)
{
    const bool isText = s.cls == 's';
    // Reads the leading number and ignores the rest: "3.5abc" gives 3.5, and a text that does not
    // start with a number gives 0 without an error.
    auto textNumber = [&]() { return std::atof(s.text); };
    switch (target) {
    case VMT_DOUBLE:
        VM_PushF64(f, isText ? textNumber() : s.cls == 'l' ? static_cast<double>(s.l) : s.d);
        break;
    case VMT_FLOAT: {
        const double v = isText ? textNumber() : s.cls == 'l' ? static_cast<double>(s.l) : s.d;
        VM_PushF32(f, Real_ToSingle(v));
        break;
    }
    case VMT_INT:
        // The integer form stops at the first character that is not a digit, so "12.9" gives 12
        // and not 13.
        if (isText) VM_PushI32(f, std::atoi(s.text));
        else if (s.cls == 'l') VM_PushI32(f, Wrap32(s.l));
        else if (s.cls == 'i' || s.cls == 'b') VM_PushI32(f, static_cast<int32_t>(s.l));
        else VM_PushI32(f, Real_ToElementIndex(s.d));
        break;
    case VMT_LONG:
        if (isText) VM_PushI64(f, std::atoll(s.text));
        else if (s.cls == 'l' || s.cls == 'i' || s.cls == 'b') VM_PushI64(f, s.l);
        else VM_PushI64(f, Real_ToInt64(s.d));
        break;
    case VMT_BOOL: {
        bool b;
        switch (s.cls) {
        case 'd':
        // The threshold is one half, not zero: 0.5 is false and 0.6 is true. Integers must be
        // positive, so -1 is false. Of the texts only the exact "true" holds; "True" and "1" are
        // false.
        case 'f': b = s.d > 0.5; break;
        case 'i':
        case 'l': b = s.l > 0; break;
        case 'b': b = s.l != 0; break;
        default: b = strcmp(s.text, "true") == 0; break;
        }
        VM_PushI32(f, b ? 1 : 0);
        break;
    }
    case VMT_STRING: {
        CSharedString* out;
        switch (s.cls) {
        case 'd':
        case 'f': out = RealText(s.d); break;
        case 'i': out = Format("%d", static_cast<int32_t>(s.l)); break;
        case 'l': out = Format("%" PRId64, s.l); break;
        case 'b': out = CSharedString::New(s.l ? "true" : "false"); break;
        // The record's reference moves to the output. Clearing s.str keeps the release at the end
        // from dropping a reference that now belongs to the pushed handle; the script-value case
        // below does the same.
        default: out = s.str; s.str = nullptr; break;
        }
        VM_PushU32(f, VMStr_Adopt(out));
        break;
    }
    case VMT_VAR: {
        RValue v;
        v.flags = 0;
        v.v64 = 0;
        switch (s.cls) {
        case 'd':
        case 'f': v.val = s.d; v.kind = VALUE_REAL; break;
        // A 32-bit integer becomes a real value, since a double holds every one of them exactly. A
        // 64-bit one keeps its integer kind, because beyond 2^53 a double would lose digits.
        case 'i': v.val = static_cast<double>(s.l); v.kind = VALUE_REAL; break;
        case 'l': v.v64 = s.l; v.kind = VALUE_INT64; break;
        case 'b': v.val = s.l ? 1.0 : 0.0; v.kind = VALUE_BOOL; break;
        default: v.pStr = s.str; s.str = nullptr; v.kind = VALUE_STRING; break;
        }
        VM_PushValue(f, v);
        break;
    }
    default: break;
    }
    // Reached with a record still in s.str only when a text was converted to a number or bool;
    // otherwise the pointer is null by now.
    CSharedString::Release(s.str);
    s.str = nullptr;
}

// A zero of the type: what a failed conversion leaves.
void PushZero(VM_FRAME* f, int type)
{
    // Chosen by the item's size and not by its type: eight zero bytes are both 0.0 and a 64-bit 0,
    // so one push serves .d and .l. The slot must have the target's size, as the following
    // instructions pop it by that type.
    switch (VM_ItemOfType(type)) {
    case VMI_PLAIN4: VM_PushI32(f, 0); break;
    case VMI_PLAIN8: VM_PushF64(f, 0.0); break;
    case VMI_STRING: VM_PushU32(f, 0); break;
    case VMI_VALUE: VM_PushValue(f, RValue_Real(0.0)); break;
    default: break;
    }
}

// The forms of the object runtime: the operands (one for a unary form) as
// script values through the runtime's seam; the result is pushed as a
// 4-byte bool or a script value.
void OperateInRuntime(VM_FRAME* f, uint32_t w, bool binary, bool asBool)
{
    // The right operand is on top and described by the first type. A unary form has one operand,
    // also described by the first type, which is why the left one reads its type from a different
    // field in each case.
    RValue right = binary ? VM_PopAsValue(f, VM_Type1(w), true) : RValue_Undefined();
    RValue left = VM_PopAsValue(f, binary ? VM_Type2(w) : VM_Type1(w), true);
    RValue out = RValue_Undefined();
    const VMObjectRuntime& rt = VM_Runtime();
    // The runtime gets pointers to operands that are freed right after the call, so it must not
    // free them itself or keep the pointers. Without an operate function the result stays
    // undefined, yet it is still pushed so that the stack keeps its shape.
    if (rt.operate) rt.operate(f, w, &left, binary ? &right : nullptr, &out);
    else VM_RuntimeMissing(f);
    RValue::Free(&left);
    RValue::Free(&right);
    if (asBool) {
        // The bool is only read from out, so out must be freed here. In the other branch its
        // content passes to the stack and must not be.
        VM_PushI32(f, RValue_AsBool(&out) ? 1 : 0);
        RValue::Free(&out);
    } else {
        VM_PushValue(f, out);
    }
}

// A number operand as the frequent cases hold it: a script value of kind
// number (a marked one is left to the full rules), a .d or a .i.
}  // namespace

// ---- shared rules --------------------------------------------------------------------

bool VM_CompareHolds(int kind, double diff, double e) { return VMF_CompareHolds(kind, diff, e); }

// ---- binary operators ----------------------------------------------------------------

const VMInsn* VM_DoBinary(VM_FRAME* f, const VMInsn* in)
{
    // Arithmetic on numbers where one operand is a double: the result is a
    // double (a script value when an operand was one), as the rules below
    // give it, without their classification.
    const VMInsn* next = VMF_Binary(f, in);
    // The fast path either finishes the instruction or answers with the marker. It must leave the
    // stack untouched in the latter case, because the operands are popped again below.
    if (next != VMF_NotHandled()) return next;
    const uint32_t w = in->word;
    const int handler = VM_HandlerOf(w);
    if ((VM_SubField(w) & 0x0f) != 0) {
        OperateInRuntime(f, w, true, false);
        return in + 1;
    }
    const bool strings = handler == VMH_ADD || handler == VMH_MUL;
    // The right operand was pushed last and is popped first. With 10 and then 3 on the stack, sub
    // takes right = 3 and left = 10 and gives 7.
    Operand right = Take(f, VM_Type1(w), strings);
    Operand left = Take(f, VM_Type2(w), strings);
    // Noted before the operands are released, since Release clears the flags it depends on.
    const bool asValue = right.value || left.value;
    Result r;
    const OperatorTexts& texts = TextsOf(handler);
    if (CheckOperands(f, texts, right, left)) {
        r.cls = PairClass(handler, left.cls, right.cls);
        // Without a pair the class goes back to a real, so PushResult leaves 0 of a defined kind.
        // A division by zero keeps the pair's class instead and pushes a zero of that type.
        if (r.cls == 0) {
            r.cls = 'd';
            VM_ExecError(f, "%s", texts.noPair);
        } else if (!Compute(f, handler, left, right, r)) {
            VM_ExecError(f, "%s", texts.divideByZero);
        }
    }
    // Only now, after Compute, may the operands go: Join and Repeat read texts that the operands
    // merely borrow. The result has a record of its own and outlives them.
    Release(right);
    Release(left);
    PushResult(f, r, asValue);
    return in + 1;
}

// ---- unary operators ----------------------------------------------------------------

const VMInsn* VM_DoNeg(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int type = VM_Type1(w);
    if ((VM_SubField(w) & 0x0f) != 0) {
        OperateInRuntime(f, w, false, false);
        return in + 1;
    }
    // The result has the operand's type and size, so the item is changed where it lies and the
    // stack pointer does not move. Copying with memcpy avoids any demand on the slot's alignment.
    uint8_t* at = f->sp;
    switch (type) {
    case VMT_DOUBLE: {
        double d;
        memcpy(&d, at, 8);
        d = -d;
        memcpy(at, &d, 8);
        break;
    }
    case VMT_FLOAT: {
        float v;
        memcpy(&v, at, 4);
        v = -v;
        memcpy(at, &v, 4);
        break;
    }
    case VMT_INT:
    case VMT_BOOL: {
        uint32_t v;
        memcpy(&v, at, 4);
        // Subtracting from an unsigned zero wraps, so -2147483648 stays as it is where a signed
        // negation would be undefined. The 64-bit case works the same way.
        v = 0u - v;
        memcpy(at, &v, 4);
        break;
    }
    case VMT_LONG: {
        uint64_t v;
        memcpy(&v, at, 8);
        v = 0u - v;
        memcpy(at, &v, 8);
        break;
    }
    case VMT_VAR: {
        // A copy is changed and written back over the 16 bytes. After a fault the copy is
        // unchanged, so the faulty value stays on the stack with whatever it holds.
        RValue v = VM_PeekValue(at);
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL: v.val = -v.val; break;
        case VALUE_INT32: v.v32 = static_cast<int32_t>(0u - static_cast<uint32_t>(v.v32)); break;
        case VALUE_INT64: v.v64 = static_cast<int64_t>(0u - static_cast<uint64_t>(v.v64)); break;
        case VALUE_STRING: VM_ExecError(f, "DoNeg :1: Execution Engine - Cannot operate on string type"); break;
        case VALUE_PTR: VM_ExecError(f, "DoNeg :1: illegal pointer use"); break;
        case VALUE_UNDEFINED: VM_ExecError(f, "DoNeg :1: undefined value"); break;
        case VALUE_ARRAY: VM_ExecError(f, "DoNeg :1: illegal array use"); break;
        default: VM_ExecError(f, "DoNeg :1: Malformed variable"); break;
        }
        memcpy(at, &v, 16);
        break;
    }
    case VMT_STRING:
    case VMT_DEBUG_STRING:
        VM_ExecError(f, "DoNeg :: Execution Engine - Cannot operate on string type");
        break;
    default:
        VM_ExecError(f, "DoNeg :1: Malformed variable");
        break;
    }
    return in + 1;
}

const VMInsn* VM_DoNot(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int type = VM_Type1(w);
    const int mode = VM_SubField(w) & 0x0f;
    if (mode != 0) {
        // Mode 1 leaves a 4-byte bool; any other nonzero mode leaves a script value.
        OperateInRuntime(f, w, false, mode == 1);
        return in + 1;
    }
    uint8_t* at = f->sp;
    switch (type) {
    case VMT_BOOL: {
        int32_t v;
        memcpy(&v, at, 4);
        // A bool is negated logically, so any nonzero slot gives 0. The integer cases below flip
        // all the bits instead: 1 becomes -2 there.
        v = v == 0 ? 1 : 0;
        memcpy(at, &v, 4);
        break;
    }
    case VMT_INT: {
        uint32_t v;
        memcpy(&v, at, 4);
        v = ~v;
        memcpy(at, &v, 4);
        break;
    }
    case VMT_LONG: {
        uint64_t v;
        memcpy(&v, at, 8);
        v = ~v;
        memcpy(at, &v, 8);
        break;
    }
    case VMT_DOUBLE: {
        double d;
        memcpy(&d, at, 8);
        // The flip needs an integer, so the real is converted to 64 bits and back: 5.0 gives -6.0.
        d = static_cast<double>(~Real_ToInt64(d));
        memcpy(at, &d, 8);
        break;
    }
    case VMT_FLOAT: {
        float v;
        memcpy(&v, at, 4);
        v = static_cast<float>(~Real_ToInt32(v));
        memcpy(at, &v, 4);
        break;
    }
    case VMT_VAR: {
        RValue v = VM_PeekValue(at);
        // Unlike in VM_DoNeg, undefined and pointer values have no texts of their own and report
        // as malformed.
        switch (v.Kind()) {
        case VALUE_INT32: v.v32 = ~v.v32; break;
        case VALUE_INT64: v.v64 = ~v.v64; break;
        case VALUE_REAL:
        case VALUE_BOOL: v.val = static_cast<double>(~Real_ToInt64(v.val)); break;
        case VALUE_STRING: VM_ExecError(f, "DoNot :: Execution Engine - Cannot operate on string type"); break;
        case VALUE_ARRAY: VM_ExecError(f, "DoNot :: illegal array use"); break;
        default: VM_ExecError(f, "DoNot :: Malformed variable"); break;
        }
        memcpy(at, &v, 16);
        break;
    }
    case VMT_STRING:
    case VMT_DEBUG_STRING:
        VM_ExecError(f, "DoNot :: Execution Engine - Cannot operate on string type");
        break;
    default:
        VM_ExecError(f, "DoNot :: Malformed variable");
        break;
    }
    return in + 1;
}

// ---- comparison -------------------------------------------------------------------

namespace {

// A comparison operand: its class ('n' a number, 'L' an integer that is
// compared exactly, 's' a string, 'u' undefined, 'b' a bool, 0 malformed).
struct Compared {
    // Class 'n' uses d; 'L', 'b' and 'u' use l; 's' uses str, which is borrowed from the handle or
    // the value and must not be read after Release.
    char cls = 0;
    double d = 0;
    int64_t l = 0;
    const CSharedString* str = nullptr;
    uint32_t handle = 0;
    RValue v = RValue_Undefined();
    bool value = false;
};

Compared TakeCompared(VM_FRAME* f, int type)
{
    Compared c;
    switch (type) {
    case VMT_DOUBLE: c.cls = 'n'; c.d = VM_PopF64(f); break;
    case VMT_FLOAT: c.cls = 'n'; c.d = VM_PopF32(f); break;
    case VMT_LONG: c.cls = 'L'; c.l = VM_PopI64(f); break;
    case VMT_INT:
    // Immediates are accepted here as ordinary integers, although the arithmetic operators find no
    // pair for them.
    case VMT_IMMEDIATE: c.cls = 'L'; c.l = VM_PopI32(f); break;
    case VMT_BOOL: c.cls = 'b'; c.l = VM_PopI32(f) != 0; break;
    case VMT_STRING:
    case VMT_DEBUG_STRING:
        c.cls = 's';
        c.handle = VM_PopU32(f);
        c.str = VMStr_Get(c.handle);
        break;
    case VMT_VAR:
        c.value = true;
        c.v = VM_PopValue(f);
        switch (c.v.Kind()) {
        case VALUE_REAL:
        // A bool inside a script value compares as a number, while a raw .b has class 'b'. Only
        // the raw one reaches the bool-with-string rule in VM_DoSet.
        case VALUE_BOOL: c.cls = 'n'; c.d = c.v.val; break;
        case VALUE_STRING: c.cls = 's'; c.str = c.v.pStr; break;
        case VALUE_INT64: c.cls = 'L'; c.l = c.v.v64; break;
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_INT32: {
            // The low 32 bits of the payload: references compare by identity.
            uint32_t low;
            memcpy(&low, &c.v, 4);
            c.cls = 'L';
            c.l = static_cast<int32_t>(low);
            break;
        }
        case VALUE_UNDEFINED: {
            uint32_t low;
            memcpy(&low, &c.v, 4);
            c.cls = 'u';
            c.l = static_cast<int32_t>(low);
            break;
        }
        default: c.cls = 0; break;
        }
        break;
    default: break;
    }
    return c;
}

// Does not clear the fields as the Operand version does, so it must be called once for each
// operand.
void Release(Compared& c)
{
    if (c.handle) VMStr_Release(c.handle);
    if (c.value) RValue::Free(&c.v);
}

}  // namespace

const VMInsn* VM_DoSet(VM_FRAME* f, const VMInsn* in)
{
    // Two numbers: their difference against the epsilon.
    const VMInsn* next = VMF_Set(f, in);
    if (next != VMF_NotHandled()) return next;
    const uint32_t w = in->word;
    const int kind = VM_SubField(w) & 0x0f;
    // These kinds belong to the object runtime, which pops the operands itself, so the test must
    // come before TakeCompared.
    if (kind >= 7) {
        OperateInRuntime(f, w, true, true);
        return in + 1;
    }
    Compared right = TakeCompared(f, VM_Type1(w));
    Compared left = TakeCompared(f, VM_Type2(w));
    bool result = false;
    if (right.cls == 0) {
        VM_ExecError(f, "DoSet :1: Malformed variable");
    } else if (left.cls == 0) {
        VM_ExecError(f, "DoSet :2: Malformed variable");
    } else {
        const char a = left.cls, b = right.cls;
        auto numeric = [](char c) { return c == 'n' || c == 'L' || c == 'b'; };
        if (numeric(a) && numeric(b)) {
            double diff;
            // The exact difference tells large neighbours apart: 9007199254740993 and
            // 9007199254740992 are the same double, but here they differ by 1. 128 bits also hold
            // the difference of the two extreme 64-bit values, which would overflow in 64.
            if (a != 'n' && b != 'n') {
                // Integers: the exact difference (a 32-bit one could wrap).
                const __int128 d = static_cast<__int128>(left.l) - static_cast<__int128>(right.l);
                diff = static_cast<double>(d);
            } else {
                // With a real on one side the other is converted too, so a 64-bit integer beyond
                // 2^53 may be rounded before the comparison.
                const double x = a == 'n' ? left.d : static_cast<double>(left.l);
                const double y = b == 'n' ? right.d : static_cast<double>(right.l);
                diff = x - y;
            }
            result = VM_CompareHolds(kind, diff, g_MathEpsilon);
        } else if (a == 's' && b == 's') {
            // A missing record or text counts as length 0. Then n is 0 too and memcmp, which must
            // not be given a null pointer, is not called.
            const int32_t la = left.str && left.str->text ? left.str->length : 0;
            const int32_t lb = right.str && right.str->text ? right.str->length : 0;
            const int32_t n = la < lb ? la : lb;
            int c = n ? memcmp(left.str->text, right.str->text, static_cast<size_t>(n)) : 0;
            // When the common part is equal the shorter text comes first: "ab" is less than "abc".
            // Otherwise the first differing byte decides, so "Z" (90) comes before "a" (97).
            if (c == 0) c = la < lb ? -1 : la > lb ? 1 : 0;
            // The order is reduced to -1, 0 or 1 and compared with an epsilon of zero, so
            // g_MathEpsilon has no influence on strings.
            result = VM_CompareHolds(kind, c < 0 ? -1.0 : c > 0 ? 1.0 : 0.0, 0.0);
        } else if ((a == 'b' && b == 's') || (a == 's' && b == 'b')) {
            const Compared& flag = a == 'b' ? left : right;
            const Compared& text = a == 's' ? left : right;
            // The text itself is not read: a string with a record stands for 1 and one without for
            // 0. The difference is still taken as left minus right, whichever side the bool is on.
            const int64_t present = text.str != nullptr ? 1 : 0;
            const double diff = a == 'b' ? static_cast<double>(flag.l - present) : static_cast<double>(present - flag.l);
            result = VM_CompareHolds(kind, diff, 0.0);
        } else if (a == 'u' && b == 'u') {
            result = VM_CompareHolds(kind, static_cast<double>(left.l - right.l), 0.0);
        } else {
            // Pairs with no common rule, such as a number with a string, raise no error: kind 4
            // holds and every other kind is false.
            result = kind == 4;
        }
    }
    Release(right);
    Release(left);
    VM_PushI32(f, result ? 1 : 0);
    return in + 1;
}

// ---- conv ---------------------------------------------------------------------------

const VMInsn* VM_ConvIntToVarFast(VM_FRAME* f, const VMInsn* in) { return VMF_ConvIntToVar(f, in); }

// A real, as an index is converted: what the full conversion gives it.
const VMInsn* VM_ConvVarToIntFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_ConvVarToInt, VM_DoConv>(f, in); }

const VMInsn* VM_DoConv(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int from = VM_Type1(w);
    const int to = VM_Type2(w);
    const int mode = VM_SubField(w) & 0x03;
    if (mode != 0) {
        // An odd mode asks for a 4-byte bool and mode 2 for a script value.
        OperateInRuntime(f, w, false, (mode & 1) != 0);
        return in + 1;
    }
    if (from == VMT_VAR && to == VMT_VAR) {
        // Returns before anything is popped, which is what leaves the operand in place.
        VM_ExecError(f, "DoConv :: Execution Error");
        return in + 1;  // the value stays as it is
    }
    auto typedOnly = [](int t) { return t <= VMT_VAR || t == VMT_STRING; };
    if (!typedOnly(from) || !typedOnly(to)) {
        // .ds and .e take part in no conversion.
        VM_DropItem(f, VM_ItemOfType(from));
        // The operand was dropped by its own size and a zero of the target's size takes its place,
        // so the stack fits the next instruction even after the error.
        VM_ExecError(f, "DoConv :: Execution Error");
        PushZero(f, to);
        return in + 1;
    }
    Source s;
    switch (from) {
    case VMT_DOUBLE: s.cls = 'd'; s.d = VM_PopF64(f); break;
    case VMT_FLOAT: s.cls = 'f'; s.d = VM_PopF32(f); break;
    case VMT_INT: s.cls = 'i'; s.l = VM_PopI32(f); break;
    case VMT_LONG: s.cls = 'l'; s.l = VM_PopI64(f); break;
    case VMT_BOOL: s.cls = 'b'; s.l = VM_PopI32(f) != 0; break;
    case VMT_STRING:
        s.cls = 's';
        // Takes the record out of the handle table together with its reference, where the
        // operators only look it up. PushConvertedSource then passes the record on or releases it.
        s.str = VMStr_Take(VM_PopU32(f));
        s.text = s.str && s.str->text ? s.str->text : "";
        break;
    default: {
        RValue v = VM_PopValue(f);
        const char* fault = nullptr;
        switch (v.Kind()) {
        case VALUE_REAL: s.cls = 'd'; s.d = v.val; break;
        case VALUE_BOOL: s.cls = 'b'; s.l = v.val != 0.0; break;
        case VALUE_INT32: s.cls = 'i'; s.l = v.v32; break;
        case VALUE_INT64: s.cls = 'l'; s.l = v.v64; break;
        case VALUE_STRING:
            s.cls = 's';
            s.str = v.pStr;  // the value's reference passes to the source
            // With the pointer and the kind cleared, the RValue::Free below finds no string to
            // release, and the source stays the only holder of the reference.
            v.pStr = nullptr;
            v.kind = VALUE_UNDEFINED;
            s.text = s.str && s.str->text ? s.str->text : "";
            break;
        case VALUE_UNDEFINED:
        case VALUE_NULL: {
            uint32_t low;
            memcpy(&low, &v, 4);
            s.cls = 'b';
            s.l = low != 0;
            break;
        }
        case VALUE_UNSET: fault = "DoConv :1: Could not find variable"; break;
        case VALUE_ARRAY: fault = "DoConv :1: illegal array use"; break;
        case VALUE_PTR: fault = "DoConv :1: illegal pointer use"; break;
        default: fault = "DoConv :1: Malformed variable"; break;
        }
        // Runs for the faulty kinds as well, so an array that cannot be converted is still
        // released before the zero is pushed.
        RValue::Free(&v);
        if (fault) {
            VM_ExecError(f, "%s", fault);
            PushZero(f, to);
            return in + 1;
        }
        break;
    }
    }
    PushConvertedSource(f, s, to);
    return in + 1;
}

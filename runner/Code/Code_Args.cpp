/*
 * Turns one built-in argument, whatever kind the script passed, into the C++ type the built-in
 * wants. Each reader switches on the kind of args[index]; a kind that falls to the default case
 * goes to ReportKind and yields a fallback value. The integer readers turn a string or object into
 * a temporary real through JS_ToNumber and call themselves on it, so text follows the same rules
 * as a plain number. Both hooks are shared by all conversions.
 */
#include "Code/Code_Args.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"

const char* g_BuiltinCurrentName = nullptr;

namespace {

JSObjectToNumberFn g_objectToNumber = nullptr;
JSWhiteSpaceFn g_whiteSpace = nullptr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One UTF-8 sequence of 1 to 4 bytes at *p (not past end); a broken sequence
// gives its first byte as the code point.
uint32_t DecodeChar(const char*& p, const char* end)
{
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const size_t left = static_cast<size_t>(end - p);
    const unsigned c = s[0];
    if (c >= 0xF0 && c < 0xF8 && left >= 4 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 &&
        (s[3] & 0xC0) == 0x80) {
        p += 4;
        return ((c & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    }
    // Example: E2 80 A8 gives 0x2000 | 0 | 0x28 = 0x2028, the line separator.
    if (c >= 0xE0 && c < 0xF0 && left >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        p += 3;
        return ((c & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    }
    if (c >= 0xC0 && c < 0xE0 && left >= 2 && (s[1] & 0xC0) == 0x80) {
        p += 2;
        return ((c & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    }
    // ASCII bytes end here as well as broken sequences. Moving on by one byte guarantees that
    // SkipWhiteSpace makes progress.
    p += 1;
    return c;
}

// White space of the number grammar: the ASCII blanks, no-break space, the
// line and paragraph separators, the space separators and the byte-order mark.
bool IsWhiteSpace(uint32_t c)
{
    if (g_whiteSpace) return g_whiteSpace(static_cast<int32_t>(c));
    switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200B;
    }
}

const char* SkipWhiteSpace(const char* p, const char* end)
{
    while (p < end) {
        const char* next = p;
        if (!IsWhiteSpace(DecodeChar(next, end))) break;
        p = next;
    }
    return p;
}

bool StartsWith(const char* p, const char* end, const char* word)
{
    const size_t n = strlen(word);
    // The length test keeps memcmp inside the text. What follows the word is not checked:
    // "Infinityx" matches here, and JS_ToNumberText turns it down later because of the x left
    // over.
    return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtod in the "C" locale whatever the process locale is.
double StrtodC(const char* text, char** endOut)
{
    // Created on the first call and then kept. If that fails, plain strtod is used, which under a
    // locale with a decimal comma would stop at the point in "1.5".
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale) return strtod_l(text, endOut, cLocale);
    return strtod(text, endOut);
}

// The message of a rejected kind; "what" ends the text after "expecting a".
void ReportKind(RValue* args, int index, const char* what)
{
    VM_ScriptError("%s argument %d incorrect type (%s) expecting a %s", Builtin_GetCurrentName(),
                   index + 1, RValue_KindName(&args[index]), what);
}

// The temporary number a string or object argument converts to.
RValue Converted(RValue* arg) { return RValue_Real(JS_ToNumber(arg)); }

}  // namespace


// A caller can put the returned hook back later. Passing null makes objects convert to NaN again.
JSObjectToNumberFn JS_SetObjectToNumberHook(JSObjectToNumberFn fn)
{
    const JSObjectToNumberFn previous = g_objectToNumber;
    g_objectToNumber = fn;
    return previous;
}
JSWhiteSpaceFn JS_SetWhiteSpaceTest(JSWhiteSpaceFn fn)
{
    const JSWhiteSpaceFn previous = g_whiteSpace;
    g_whiteSpace = fn;
    return previous;
}

// Skips leading white space, lets one branch consume a number and leave rest just behind it, then
// accepts the result only if nothing but white space follows. So " 12 " gives 12 and "12px" gives
// NaN.
double JS_ToNumberText(const char* text, size_t length)
{
    if (!text) return 0.0;
    const char* end = text + length;
    const char* p = SkipWhiteSpace(text, end);
    if (p == end) return 0.0;

    double result = kNaN;
    const char* rest = p;  // what follows the number; p itself when nothing was consumed
    // Must be tested before the decimal branch: strtod also reads hexadecimal, but would give
    // 4294967295 for "0xFFFFFFFF", where this branch gives -1.
    if (*p == '0' && end - p >= 2 && (p[1] == 'x' || p[1] == 'X')) {
        // Hexadecimal digits accumulate in 32 bits, read as signed.
        const char* q = p + 2;
        if (q == end || HexDigit(*q) < 0) return kNaN;
        uint32_t value = 0;
        // Unsigned arithmetic wraps, so only the last eight digits count: "0x100000005" gives 5.
        for (; q < end && HexDigit(*q) >= 0; ++q) value = value * 16u + static_cast<uint32_t>(HexDigit(*q));
        result = static_cast<double>(static_cast<int32_t>(value));
        rest = q;
    } else if (StartsWith(p, end, "Infinity")) {
        result = kInf;
        rest = p + 8;
    } else if (StartsWith(p, end, "-Infinity")) {
        result = -kInf;
        rest = p + 9;
    } else if (StartsWith(p, end, "+Infinity")) {
        result = kInf;
        rest = p + 9;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+') {
        // strtod stops at the terminating zero byte at end (or at an embedded
        // one, which then counts as a character left over).
        char* stop = nullptr;
        const double d = StrtodC(p, &stop);
        // A lone "-" or "." consumes nothing; rest then stays at p and the result is NaN.
        if (stop > p) {
            result = d;
            rest = stop;
        }
    }
    if (rest == p) return kNaN;  // nothing consumed
    if (rest == end) return result;
    return SkipWhiteSpace(rest, end) == end ? result : kNaN;
}

double JS_ToNumber(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return value->val;
    case VALUE_INT32:
        return static_cast<double>(value->v32);
    case VALUE_INT64:
        return static_cast<double>(value->v64);
    case VALUE_NULL:
        return 0.0;
    case VALUE_STRING:
        if (!value->pStr || !value->pStr->text) return 0.0;  // an empty text
        // A length of zero or less reads as the empty text; cast directly, a negative one would
        // become a huge size.
        return JS_ToNumberText(value->pStr->text,
                               value->pStr->length > 0 ? static_cast<size_t>(value->pStr->length) : 0);
    case VALUE_OBJECT:
        return g_objectToNumber ? g_objectToNumber(value) : kNaN;
    default:
        return kNaN;
    }
}

int32_t KQGI32(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Real_ToInt32(a->val);
    case VALUE_INT32:
        return a->v32;
    case VALUE_INT64:
        // Keeps the low half of the bits: 4294967295 gives -1 and 4294967301 gives 5.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a->v64)));
    case VALUE_STRING:
    case VALUE_OBJECT: {
        // The temporary is a real, so the nested call ends in the first case and goes no deeper.
        // Text that is no number arrives there as NaN and gives 0 without a message.
        RValue tmp = Converted(a);
        return KQGI32(&tmp, 0);
    }
    default:
        ReportKind(args, index, "Number (KQGI32)");
        return 0;
    }
}

int32_t KQGIndex(RValue* args, int index, int32_t missing)
{
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Real_ToIndex(a->val, missing);
    case VALUE_INT32:
        return a->v32;
    case VALUE_INT64:
        // Wrapping as KQGI32 does would turn 4294967296 into index 0, which could name a live
        // entry.
        return a->v64 >= INT32_MIN && a->v64 <= INT32_MAX ? static_cast<int32_t>(a->v64) : missing;
    case VALUE_STRING:
    case VALUE_OBJECT: {
        RValue tmp = Converted(a);
        return KQGIndex(&tmp, 0, missing);
    }
    default:
        ReportKind(args, index, "Number (KQGI32)");
        return missing;
    }
}

uint32_t KQGU32(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // The 64-bit step keeps values above the int32 range: 3000000000 stays 3000000000, where
        // Real_ToInt32 would give 0.
        return static_cast<uint32_t>(static_cast<uint64_t>(Real_ToInt64(a->val)));
    case VALUE_INT32:
        return static_cast<uint32_t>(a->v32);
    case VALUE_INT64:
        return static_cast<uint32_t>(static_cast<uint64_t>(a->v64));
    case VALUE_STRING:
    case VALUE_OBJECT: {
        RValue tmp = Converted(a);
        return KQGU32(&tmp, 0);
    }
    default:
        ReportKind(args, index, "Number (KQGU32)");
        return 0;
    }
}

int64_t Arg_GetNumber(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Real_ToInt64(a->val);
    case VALUE_INT32:
        return a->v32;
    case VALUE_INT64:
        return a->v64;
    case VALUE_STRING:
    case VALUE_OBJECT: {
        // The text passes through a double, so whole numbers beyond 2^53 may lose their last
        // digits: "9007199254740993" gives 9007199254740992, while an int64 argument is returned
        // exactly.
        RValue tmp = Converted(a);
        return Arg_GetNumber(&tmp, 0);
    }
    default:
        ReportKind(args, index, "Number");
        return 0;
    }
}

double KQGR(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return a->val;
    case VALUE_INT32:
        return static_cast<double>(a->v32);
    case VALUE_INT64:
        return static_cast<double>(a->v64);
    case VALUE_STRING:
    case VALUE_OBJECT:
        // No temporary is needed, as the result is already a double. NaN from unreadable text is
        // returned without a message, so callers have to expect it.
        return JS_ToNumber(a);
    default:
        ReportKind(args, index, "Number (KQGR)");
        return 0.0;
    }
}

float KQGF(RValue* args, int index)
{
    RValue* a = &args[index];
    static_assert(std::numeric_limits<float>::is_iec559, "out-of-range doubles round to infinity");
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return static_cast<float>(a->val);
    case VALUE_INT32:
        // A float holds every whole number only up to 2^24: 16777217 becomes 16777216.
        return static_cast<float>(a->v32);
    case VALUE_INT64:
        return static_cast<float>(a->v64);
    default:
        ReportKind(args, index, "Number (KQGF)");
        return 0.0f;
    }
}

bool KQGB(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_REAL:
        // Exactly 0.5 is false, and so are negative numbers.
        return a->val > 0.5;
    case VALUE_BOOL:
        return a->val != 0.0;
    case VALUE_INT32:
        return a->v32 > 0;
    case VALUE_INT64:
        return a->v64 > 0;
    default:
        ReportKind(args, index, "Number (KQGB)");
        return false;
    }
}

intptr_t Arg_GetNumberOrPtr(RValue* args, int index)
{
    static_assert(sizeof(intptr_t) == sizeof(int64_t), "a pointer fills the 64-bit payload");
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_REAL:
        return static_cast<intptr_t>(Real_ToInt64(a->val));
    case VALUE_INT32:
        return a->v32;
    case VALUE_INT64:
        return static_cast<intptr_t>(a->v64);
    case VALUE_PTR:
        return reinterpret_cast<intptr_t>(a->ptr);
    // A bool is refused here, although the integer readers take it. Since -1 can also be a genuine
    // value, it does not prove a refusal.
    default:
        ReportKind(args, index, "Number or Pointer");
        return -1;
    }
}

const char* KQGS(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->Kind()) {
    case VALUE_STRING:
        // The pointer is borrowed from the record. It is also null when the record has no text, so
        // callers must test it.
        return a->pStr ? a->pStr->text : nullptr;
    case VALUE_OBJECT:
        return nullptr;
    default:
        ReportKind(args, index, "String (KQGS)");
        return nullptr;
    }
}

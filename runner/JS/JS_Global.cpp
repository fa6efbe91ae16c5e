/*
 * Fills the global object with its constants, number parsers and the zr object, and implements the
 * equality and ordering rules of script values. Parsing and comparing work alike: operands are
 * converted into temporaries, a failed conversion throws a TypeError, and an exception already
 * pending ends the work. JS_Equals converts one side at a time and calls itself again through
 * EqualsConverted until both sides have the same type or no rule applies. JS_Global_Setup makes
 * native functions, so JS_Function_Setup has to run before it for them to get their prototype.
 */
#include "JS/JS_Global.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <locale.h>

#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "JS/JS_Chars.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Object.h"
#include "JS/JS_UTF16.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

// Null until JS_Global_Setup has made the object.
KQObjectBase* g_zr = nullptr;

constexpr double kInf = HUGE_VAL;

// The white space parseInt and parseFloat skip: tab, line feed, form feed,
// carriage return and space (not vertical tab, not Unicode spaces).
const char* SkipParseBlanks(const char* p)
{
    while (*p == 9 || *p == 10 || *p == 12 || *p == 13 || *p == 32) ++p;
    return p;
}

// strtod in the "C" locale whatever the process's locale is.
double StrtodC(const char* text, char** stop)
{
    // Made once on first use and kept. Under a locale with a decimal comma, plain strtod would
    // stop at the point and read "1.5" as 1; that remains the fallback if the locale cannot be
    // made.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c ? strtod_l(text, stop, c) : strtod(text, stop);
}

// The text of an argument for parseInt and parseFloat: JS_DONE with text,
// else the status (the TypeError already thrown for a failed conversion).
int ArgumentText(const RValue* arg, RValue* text, const char* typeErrorMessage)
{
    const int status = JS_ToString(text, arg);
    // A pending exception is passed on as the status without a new throw, so the first one stays
    // the one reported.
    if (status == JS_FAILED) JS_ThrowTypeError(typeErrorMessage);
    return status;
}

bool IsNumberKind(const RValue* v) { return JSV_IsNumber(*v); }

// Same type for the comparisons: number, int32 and int64 are one type.
bool SameType(const RValue* x, const RValue* y)
{
    if (IsNumberKind(x) && IsNumberKind(y)) return true;
    // Outside the numbers the kinds must match exactly, so undefined and null are different types
    // here; JS_Equals joins them itself.
    return x->Kind() == y->Kind();
}

void AddZrBuiltins(KQObjectBase* zr)
{
    for (int i = 0; i < g_BuiltinCount; ++i) {
        const BUILTIN_FUNCTION* record = Builtin_Record(i);
        if (!record || !record->function) continue;
        KQObjectBase* f = JS_NewBuiltinFunction(record->function, record->argumentCount, false);
        JS_SetOwnObject(zr, record->name, f, JS_ATTR_ENUMERABLE);
    }
}

void AddZrConstants(KQObjectBase* zr)
{
    const int n = Constant_Count();
    for (int i = 0; i < n; ++i) {
        const char* name = Constant_NameAt(i);
        const RValue* value = Constant_ValueAt(i);
        // JS_Global_Setup stores the global object under the name "global" itself, so a constant
        // of that name is left out.
        if (!name || !value || strcmp(name, "global") == 0) continue;
        JS_SetOwn(zr, name, value, JS_ATTR_ENUMERABLE);
    }
}

void AddZrVariables(KQObjectBase* zr)
{
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const BUILTIN_VARIABLE* record = BuiltinVar_Get(i);
        if (!record || !record->name || !JS_IsReservedWord(record->name)) continue;
        // Stored as an accessor, not as a value, so that a read runs the variable's getter at that
        // moment instead of giving what it held at set-up.
        KQObjectBase* accessor = JS_NewAccessor(record->getter, record->setter);
        JS_SetOwnObject(zr, record->name, accessor, JS_ATTR_ENUMERABLE);
    }
}

// Equality after converting one side; recursion on the converted value.
int EqualsConverted(RValue* result, const RValue* x, const RValue* y, bool convertLeft, bool toPrimitive,
                    const char* message)
{
    JSTemp converted;
    const RValue* side = convertLeft ? x : y;
    const int status = toPrimitive ? F_JS_ToPrimitive(&converted, side, JS_HINT_NUMBER) : JS_ToNumber(&converted, side);
    if (status == JS_FAILED) {
        JS_ThrowTypeError(message);
        return JS_FAILED;
    }
    if (status != JS_DONE) return status;
    // The converted value returns to its own side, so left and right keep their places for any
    // further conversion and its message.
    return convertLeft ? JS_Equals(result, &converted, y) : JS_Equals(result, x, &converted);
}

}  // namespace

KQObjectBase* JS_ZrObject() { return g_zr; }

// Stands in for natives that exist by name: a script can find them, but calling one throws.
void JS_Unimplemented(RValue*, CInstance*, CInstance*, int, RValue*)
{
    JS_ThrowReferenceError("unimplemented function");
}

void JS_ParseInt(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JSV_SetReal(result, JS_NaN());
        return;
    }
    JSTemp s;
    if (ArgumentText(&args[0], &s, "parseInt expects a string as the first argument") != JS_DONE) return;
    const char* p = SkipParseBlanks(JSV_Text(s.v));
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    const RValue undefined = RValue_Undefined();
    JSTemp r;
    // A missing radix is passed as undefined, which converts to 0 and so selects the default
    // below.
    JS_ToInt32(&r, argc > 1 ? &args[1] : &undefined);
    int radix = static_cast<int>(JSV_NumberOf(r.v));
    // Tested after the sign, so "-0x1F" is recognised too. With radix 0 or 16 the prefix is
    // skipped and "0x1F" gives 31; with radix 10 it stays, parsing stops at the x and the result
    // is 0.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 0) {
        radix = 10;
        if (hexPrefix) {
            radix = 16;
            p += 2;
        }
    } else if (radix < 2 || radix > 36) {
        JSV_SetReal(result, JS_NaN());
        return;
    } else if (radix == 16 && hexPrefix) {
        p += 2;
    }
    // At least one digit is required, so an empty text or "0x" alone gives NaN.
    if (!JS_IsRadixDigit(*p, radix)) {
        JSV_SetReal(result, JS_NaN());
        return;
    }
    double value = 0.0;
    // Stops at the first character that is no digit: "12px" goes 0, 1, 12 and ends. The sum is a
    // double, so a long run of digits loses precision instead of wrapping round.
    for (; JS_IsRadixDigit(*p, radix); ++p) value = value * radix + JS_DigitValue(*p, radix);
    JSV_SetReal(result, sign * value);
}

void JS_ParseFloat(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JSV_SetReal(result, JS_NaN());
        return;
    }
    JSTemp s;
    if (ArgumentText(&args[0], &s, "parseFloat expects a string as the first argument") != JS_DONE) return;
    const char* p = SkipParseBlanks(JSV_Text(s.v));
    char* stop = nullptr;
    // strtod sets errno on error but does not clear it. A stale ERANGE would turn a text that
    // spells out Infinity into NaN below.
    errno = 0;
    double d = StrtodC(p, &stop);
    // Nothing converted, or an overflow to an infinity, is NaN.
    if (stop == p || (errno == ERANGE && (d == kInf || d == -kInf))) d = JS_NaN();
    JSV_SetReal(result, d);
}

bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    if (!SameType(x, y)) return false;
    if (IsNumberKind(x)) {
        const double a = JSV_NumberOf(*x);
        const double b = JSV_NumberOf(*y);
        // Two int64 values are compared as integers, because as doubles 9007199254740992 and
        // 9007199254740993 would come out equal.
        if (x->Kind() == VALUE_INT64 && y->Kind() == VALUE_INT64) return x->v64 == y->v64;
        return a == b;  // false for NaN
    }
    switch (x->Kind()) {
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_STRING:
        return strcmp(JSV_Text(*x), JSV_Text(*y)) == 0;
    case VALUE_BOOL:
        return x->val == y->val;
    case VALUE_OBJECT:
        // Objects are equal by identity, not by content.
        return x->pObj == y->pObj;
    // Other kinds, such as pointers, are unequal even to themselves.
    default:
        return false;
    }
}

int JS_Equals(RValue* result, const RValue* x, const RValue* y)
{
    // Writes the value alone; the kind of result is left as the caller set it.
    result->val = 0.0;
    if (SameType(x, y)) {
        result->val = JS_StrictEquals(x, y) ? 1.0 : 0.0;
        return JS_DONE;
    }
    const uint32_t kx = x->Kind();
    const uint32_t ky = y->Kind();
    const bool xNil = kx == VALUE_UNDEFINED || kx == VALUE_NULL;
    const bool yNil = ky == VALUE_UNDEFINED || ky == VALUE_NULL;
    // undefined and null equal each other without any conversion.
    if (xNil && yNil) {
        result->val = 1.0;
        return JS_DONE;
    }
    if (IsNumberKind(x) && ky == VALUE_STRING)
        return EqualsConverted(result, x, y, false, false, "Failed to convert right-hand-side of == to a number.");
    if (kx == VALUE_STRING && IsNumberKind(y))
        return EqualsConverted(result, x, y, true, false, "Failed to convert left-hand-side of == to a number.");
    // A boolean becomes a number first and the rules start over: true == "1" turns into 1 == "1",
    // then the string is converted and 1 == 1 holds.
    if (kx == VALUE_BOOL)
        return EqualsConverted(result, x, y, true, false, "Failed to convert left-hand-side of == to a number.");
    if (ky == VALUE_BOOL)
        return EqualsConverted(result, x, y, false, false, "Failed to convert right-hand-side of == to a number.");
    // The object becomes a primitive, which may still need another round: an object that converts
    // to "5" compares with 5 as a string first, and then as a number.
    if ((kx == VALUE_STRING || IsNumberKind(x)) && ky == VALUE_OBJECT)
        return EqualsConverted(result, x, y, false, true, "Failed to convert right-hand-side of == to a primitive.");
    if (kx == VALUE_OBJECT && (ky == VALUE_STRING || IsNumberKind(y)))
        return EqualsConverted(result, x, y, true, true, "Failed to convert left-hand-side of == to a primitive.");
    // No rule fits the remaining pairs, such as null with 0 or undefined with an object, so they
    // keep the 0 set at the start.
    return JS_DONE;
}

int JS_Compare(RValue* result, const RValue* x, const RValue* y, bool leftFirst)
{
    JSV_SetReal(result, 0.0);
    JSTemp px;
    JSTemp py;
    // Conversion can run script code, so its order is visible. A caller can ask a > b as b < a
    // with leftFirst false: y, which is a, is still converted first, while the results land in px
    // and py by side, so the test stays x < y.
    const RValue* first = leftFirst ? x : y;
    const RValue* second = leftFirst ? y : x;
    RValue* firstOut = leftFirst ? &px.v : &py.v;
    RValue* secondOut = leftFirst ? &py.v : &px.v;
    for (int side = 0; side < 2; ++side) {
        const int status = F_JS_ToPrimitive(side == 0 ? firstOut : secondOut, side == 0 ? first : second, JS_HINT_NUMBER);
        if (status == JS_FAILED) {
            JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
            return JS_FAILED;
        }
        // Returns before the second operand is converted, so its script code does not run after an
        // exception.
        if (status != JS_DONE) return status;
    }
    // Text order applies when both are strings: "10" is less than "9", but "10" against 9 compares
    // as numbers and is not.
    if (!(JSV_IsString(px.v) && JSV_IsString(py.v))) {
        const double nx = JS_NumberOf(&px.v);
        const double ny = JS_NumberOf(&py.v);
        if (JS_IsNaN(nx) || JS_IsNaN(ny)) {
            // undefined, as opposed to 0, tells the caller that no order exists because of a NaN.
            JSV_SetUndefined(result);
            return JS_DONE;
        }
        bool less;
        if (nx == ny) less = false;
        else if (nx == kInf) less = false;
        else if (ny == kInf) less = true;
        else if (ny == -kInf) less = false;
        else if (nx == -kInf) less = true;
        else less = nx < ny;
        JSV_SetReal(result, less ? 1.0 : 0.0);
        return JS_DONE;
    }
    const char* a = JSV_Text(px.v);
    const char* b = JSV_Text(py.v);
    const size_t la = strlen(a);
    const size_t lb = strlen(b);
    bool less;
    // If one text begins with the other, the shorter is less: "ab" before "abc". Equal texts also
    // land here and give false.
    if (la >= lb && memcmp(a, b, lb) == 0) {
        less = false;
    } else if (lb > la && memcmp(a, b, la) == 0) {
        less = true;
    } else {
        // By code point: the first difference decides.
        Utf8Cursor ca(a);
        Utf8Cursor cb(b);
        less = false;
        for (;;) {
            const uint32_t u = ca.Next();
            const uint32_t v = cb.Next();
            if (u != v) {
                less = u < v;
                break;
            }
            if (u == 0) break;
        }
    }
    JSV_SetReal(result, less ? 1.0 : 0.0);
    return JS_DONE;
}

void JS_Global_Setup()
{
    KQObjectBase* global = Variable_GlobalScope();
    // Without a global scope nothing is set up, and g_zr stays as it was.
    if (!global) return;
    const RValue undefined = RValue_Undefined();
    JS_SetOwn(global, "undefined", &undefined, JS_ATTR_NONE);
    JS_SetOwnReal(global, "NaN", JS_NaN(), JS_ATTR_NONE);
    JS_SetOwnReal(global, "Infinity", kInf, JS_ATTR_NONE);
    JS_AddMethod(global, "isNaN", &JS_IsNaN, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(global, "isFinite", &JS_IsFinite, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(global, "parseInt", &JS_ParseInt, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(global, "parseFloat", &JS_ParseFloat, 0, JS_ATTR_HIDDEN);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        JS_AddMethod(global, name, &JS_Unimplemented, 0, JS_ATTR_HIDDEN);
    // Object.prototype does not exist yet: the Object set-up links it.
    JS_SetBasics(global, JS_ObjectPrototype(), "Object");
    JS_SetOwnFunction(global, kJSGetOwnProperty, &JS_DefaultGetOwnProperty);
    JS_SetOwnFunction(global, kJSDelete, &JS_DefaultDelete);
    JS_SetOwnFunction(global, kJSDefineOwnProperty, &JS_DefaultDefineOwnProperty);

    JSTemp zrValue;
    JS_NewObject(&zrValue, nullptr, nullptr, 0, nullptr);
    g_zr = zrValue.v.pObj;
    AddZrBuiltins(g_zr);
    AddZrConstants(g_zr);
    AddZrVariables(g_zr);
    JS_SetOwnObject(global, "zr", g_zr, JS_ATTR_ENUMERABLE);
    JS_SetOwnObject(global, "global", global, JS_ATTR_ENUMERABLE);
    // The global object's scope leads to zr, and zr ends the chain with a null scope.
    global->scope = g_zr;
    g_zr->scope = nullptr;
}

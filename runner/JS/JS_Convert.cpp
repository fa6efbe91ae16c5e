/*
 * Converts script values between types by the JavaScript rules and provides isNaN, isFinite and
 * the Boolean function and object maker. Objects go through F_JS_ToPrimitive and
 * JS_Object_DefaultValue, which may run script methods; the primitive that comes back is then
 * converted by the same function that asked for it. Results go to an out parameter, while the
 * return code says whether the conversion finished (JS_DONE), failed (JS_FAILED) or was cut short
 * by a call (JS_PENDING), so callers must check the code before using the result.
 */
#include "JS/JS_Convert.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "JS/JS_Chars.h"
#include "JS/JS_Function.h"
#include "JS/JS_Number.h"
#include "JS/JS_Object.h"
#include "JS/JS_String.h"
#include "Object/Object_Base.h"

namespace {

// Null until JS_SetBooleanPrototype is called. JS_NewBooleanObject reads it at each creation, so
// it has to be set before the first Boolean object is made.
KQObjectBase* g_booleanPrototype = nullptr;

bool IsInfinite(double d) { return d == HUGE_VAL || d == -HUGE_VAL; }

// The number value of a number, int32 or int64 (or the bool's payload).
double NumberOfPrimitive(const RValue& v) { return JSV_NumberOf(v); }

}  // namespace

KQObjectBase* JS_BooleanPrototype() { return g_booleanPrototype; }
void JS_SetBooleanPrototype(KQObjectBase* prototype) { g_booleanPrototype = prototype; }

// ---- ToPrimitive ------------------------------------------------------------------------

int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint)
{
    if (JS_IsPrimitive(value)) {
        JSV_Set(out, value);
        return JS_DONE;
    }
    if (value->Kind() == VALUE_OBJECT && value->pObj) return JS_Object_DefaultValue(value->pObj, out, hint);
    if (value->Kind() == VALUE_OBJECT) {
        // A null object pointer reads as null.
        JSV_SetPlain(out, JSV_Null());
        return JS_DONE;
    }
    VM_ScriptError("unhandled type for F_JS_ToPrimitive");
    return JS_FAILED;
}

// Tries toString and valueOf in the order the hint asks for and takes the first primitive result.
// A method that is not callable or returns an object is passed over; when neither gives a
// primitive the answer is JS_FAILED and out is left untouched.
int JS_Object_DefaultValue(KQObjectBase* object, RValue* out, int hint)
{
    bool stringFirst;
    if (hint == JS_HINT_STRING) {
        stringFirst = true;
    } else if (hint == VALUE_REAL || hint == VALUE_INT32 || hint == VALUE_INT64) {
        stringFirst = false;
    } else {
        // With no string or number hint, a Date prefers its text and other objects prefer valueOf.
        stringFirst = JS_HasClass(object, "Date");
    }
    const char* const order[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : order) {
        JSTemp method;
        JS_GetWithAccessor(object, &method, name);
        if (!JS_IsCallable(&method)) continue;
        JSTemp result;
        // Gives the check below a defined value even when the method writes no result.
        result.v = RValue_Undefined();
        // A pending call ends the conversion at once; trying the second method would run more
        // script code after the first was cut short.
        if (JS_Call(object, &result, method.v.pObj, 0, nullptr) == JS_PENDING) return JS_PENDING;
        if (JS_IsPrimitive(&result)) {
            JSV_Set(out, &result);
            return JS_DONE;
        }
    }
    return JS_FAILED;
}

// ---- ToBoolean ---------------------------------------------------------------------------

bool JS_ToBoolean(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
        return value->val != 0.0 && !JS_IsNaN(value->val);
    case VALUE_INT32:
        return value->v32 != 0;
    case VALUE_INT64:
        return value->v64 != 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return false;
    case VALUE_STRING:
        return JSV_TextLength(*value) > 0;
    case VALUE_BOOL:
        return value->val != 0.0;  // a NaN payload counts as true
    case VALUE_OBJECT:
        return true;
    default:
        VM_ScriptError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->Kind()));
        return false;
    }
}

// ---- ToNumber ------------------------------------------------------------------------------

int JS_ToNumber(RValue* out, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
        JSV_SetReal(out, NumberOfPrimitive(*value));
        return JS_DONE;
    case VALUE_NULL:
        JSV_SetReal(out, 0.0);
        return JS_DONE;
    case VALUE_STRING:
        JSV_SetReal(out, JSV_TextLength(*value) > 0
                             ? JS_ToNumberText(JSV_Text(*value), static_cast<size_t>(JSV_TextLength(*value)))
                             : 0.0);
        return JS_DONE;
    case VALUE_OBJECT: {
        JSTemp primitive;
        const int code = F_JS_ToPrimitive(&primitive, value, JS_HINT_NUMBER);
        if (code != JS_DONE) {
            JSV_SetReal(out, JS_NaN());
            return code;
        }
        // Recurses one level at most, since the value is now a primitive.
        return JS_ToNumber(out, &primitive) == JS_FAILED ? JS_FAILED : JS_DONE;
    }
    default:
        // undefined, and every kind that has no number.
        JSV_SetReal(out, JS_NaN());
        return JS_DONE;
    }
}

// Folds failed and pending conversions into NaN, so a caller that must tell them apart has to use
// JS_ToNumber.
double JS_NumberOf(const RValue* value)
{
    JSTemp n;
    if (JS_ToNumber(&n, value) != JS_DONE) return JS_NaN();
    return n.v.val;
}

// ---- ToString ------------------------------------------------------------------------------

size_t JS_FormatNumber(double d, char* buffer)
{
    char* p = buffer;
    if (d < 0) {
        *p++ = '-';
        d = -d;
    }
    // The shortest digits that read back as the same double.
    char sci[64];
    const auto conv = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    *conv.ptr = '\0';
    char digits[32];
    int k = 0;
    const char* s = sci;
    for (; *s && *s != 'e'; ++s) {
        // Skips the decimal point. The shortest form of a double has at most 17 digits, so the
        // limit of 31 cuts nothing off.
        if (*s >= '0' && *s <= '9' && k < 31) digits[k++] = *s;
    }
    const int exponent = *s == 'e' ? atoi(s + 1) : 0;
    while (k > 1 && digits[k - 1] == '0') --k;  // to_chars never pads, but be sure
    // For 1234.5 the text is 1.2345e+03, so the digits are 12345, k is 5 and n is 4: the point
    // goes after the fourth digit.
    const int n = exponent + 1;  // the value is 0.d1...dk x 10^n

    // Very small and very large values take the exponent form. 1e-7 has n = -6 and prints as 1e-7,
    // while 0.000001 has n = -5 and is written out; 1e21 has k = 1 and n = 22 and prints as 1e+21,
    // while 1e20 is written out.
    if (n < -5 || n > k + 20) {
        *p++ = digits[0];
        if (k > 1) {
            *p++ = '.';
            memcpy(p, digits + 1, static_cast<size_t>(k - 1));
            p += k - 1;
        }
        *p++ = 'e';
        *p++ = n - 1 < 0 ? '-' : '+';
        const auto e = std::to_chars(p, buffer + kJSNumberTextSize - 1, n - 1 < 0 ? 1 - n : n - 1);
        p = e.ptr;
    } else if (n > 0) {
        for (int i = 0; i < k; ++i) {
            if (i == n) *p++ = '.';
            *p++ = digits[i];
        }
        // Whole numbers with fewer digits than places get their zeros back: 1500 has digits 15 and
        // n = 4, so two zeros follow.
        for (int i = k; i < n; ++i) *p++ = '0';
    } else {
        *p++ = '0';
        *p++ = '.';
        // 0.00123 has digits 123 and n = -2, so two zeros go between the point and the digits.
        for (int i = 0; i < -n; ++i) *p++ = '0';
        memcpy(p, digits, static_cast<size_t>(k));
        p += k;
    }
    *p = '\0';
    return static_cast<size_t>(p - buffer);
}

size_t JS_NumberText(double d, char* buffer)
{
    const char* fixed = nullptr;
    if (JS_IsNaN(d)) fixed = "NaN";
    else if (d == HUGE_VAL) fixed = "Infinity";
    else if (d == -HUGE_VAL) fixed = "-Infinity";
    else if (d == 0.0) fixed = "0";
    if (fixed) {
        strcpy(buffer, fixed);
        return strlen(fixed);
    }
    return JS_FormatNumber(d, buffer);
}

int JS_ToString(RValue* out, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        char text[kJSNumberTextSize];
        const size_t n = JS_NumberText(JSV_NumberOf(*value), text);
        JSV_SetStringLen(out, text, n);
        return JS_DONE;
    }
    case VALUE_STRING:
        JSV_Set(out, value);
        return JS_DONE;
    case VALUE_UNDEFINED:
        JSV_SetString(out, "undefined");
        return JS_DONE;
    case VALUE_NULL:
        JSV_SetString(out, "null");
        return JS_DONE;
    case VALUE_BOOL:
        JSV_SetString(out, value->val != 0.0 ? "true" : "false");
        return JS_DONE;
    case VALUE_OBJECT: {
        // out is reset before the object is converted, so a failed or pending conversion leaves no
        // old value in it. For the same reason out and value must not be the same variable when
        // value is an object.
        JSV_SetUnset(out);
        JSTemp primitive;
        const int code = F_JS_ToPrimitive(&primitive, value, JS_HINT_STRING);
        if (code != JS_DONE) return code;
        return JS_ToString(out, &primitive) == JS_FAILED ? JS_FAILED : JS_DONE;
    }
    default:
        JSV_SetString(out, "[[unknown]]");
        return JS_DONE;
    }
}

// ---- ToObject ------------------------------------------------------------------------------

int F_JS_ToObject(RValue* out, const RValue* value)
{
    RValue arg = *value;  // read only by the makers
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        JS_NewNumberObject(out, nullptr, nullptr, 1, &arg);
        return JS_DONE;
    case VALUE_STRING:
        JS_NewStringObject(out, nullptr, nullptr, 1, &arg);
        // The string maker reports no code of its own, so a result that is not an object is taken
        // as a call still pending.
        return JSV_IsObject(*out) ? JS_DONE : JS_PENDING;
    case VALUE_BOOL:
        JS_NewBooleanObject(out, nullptr, nullptr, 1, &arg);
        return JS_DONE;
    case VALUE_OBJECT:
        if (!value->pObj) return JS_FAILED;
        JSV_Set(out, value);
        return JS_DONE;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return JS_FAILED;
    default:
        VM_ScriptError("unhandled type (%d) for F_JS_ToObject", static_cast<int>(value->kind));
        return JS_FAILED;
    }
}

int JS_ToObjectValue(RValue* out, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT:
        if (!value->pObj) return JS_FAILED;
        JSV_Set(out, value);
        return JS_DONE;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        Console_Progress()->Output("should be converting this to a Boolean or Number but they don't exist yet");
        return JS_FAILED;
    case VALUE_STRING:
        Console_Progress()->Output("should be converting this to a String but they don't exist yet");
        return JS_FAILED;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return JS_FAILED;
    default:
        VM_ScriptError("unhandled type for F_JS_ToObject");
        return JS_FAILED;
    }
}

// ---- ToInteger and ToInt32 -----------------------------------------------------------------

double JS_ToIntegerValue(const RValue* value)
{
    const double x = JS_NumberOf(value);
    if (JS_IsNaN(x)) return 0.0;
    if (x == 0.0 || IsInfinite(x)) return x;
    return x < 0 ? -std::floor(-x) : std::floor(x);
}

int JS_ToInteger(RValue* out, const RValue* value)
{
    JSTemp n;
    const int code = JS_ToNumber(&n, value);
    if (code != JS_DONE) {
        JSV_SetReal(out, 0.0);
        return code;
    }
    const double x = n.v.val;
    if (JS_IsNaN(x) || IsInfinite(x) || x == 0.0) {
        JSV_SetReal(out, 0.0);
        return JS_DONE;
    }
    // Magnitudes of 2^63 and more give -2^63, as the 64-bit conversion does.
    const int64_t t = (x >= 9223372036854775808.0 || x < -9223372036854775808.0) ? INT64_MIN
                                                                                 : static_cast<int64_t>(x);
    JSV_SetReal(out, static_cast<double>(t));
    return JS_DONE;
}

int JS_ToInt32(RValue* out, const RValue* value)
{
    JSTemp n;
    const int code = JS_ToNumber(&n, value);
    if (code != JS_DONE) {
        JSV_SetReal(out, 0.0);
        return code;
    }
    const double x = n.v.val;
    if (JS_IsNaN(x) || IsInfinite(x) || x == 0.0) {
        JSV_SetReal(out, 0.0);
        return JS_DONE;
    }
    // ToInt32 is the value modulo 2^32; fmod keeps it exact for any double.
    double m = std::fmod(std::trunc(x), 4294967296.0);
    // fmod keeps the sign of x, so negatives are moved into 0..2^32-1 before the unsigned cast.
    // For -4294967298 the remainder is -2, then 4294967294, which reads as -2 in 32 signed bits;
    // 3000000000 becomes -1294967296.
    if (m < 0) m += 4294967296.0;
    const auto u = static_cast<uint32_t>(m);
    JSV_SetReal(out, static_cast<double>(static_cast<int32_t>(u)));
    return JS_DONE;
}

// ---- isNaN, isFinite, Boolean ------------------------------------------------------------------

void JS_IsNaN(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument counts as undefined, which converts to NaN: isNaN() is true and
    // isFinite() is false.
    const RValue undefined = RValue_Undefined();
    const double x = JS_NumberOf(argc > 0 ? &args[0] : &undefined);
    JSV_SetBool(result, JS_IsNaN(x));
}

void JS_IsFinite(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue undefined = RValue_Undefined();
    const double x = JS_NumberOf(argc > 0 ? &args[0] : &undefined);
    // One test on the exponent bits rules out NaN and both infinities.
    JSV_SetBool(result, !Real_ExponentBits(&x));
}

void JS_Boolean_Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JSV_SetBool(result, argc > 0 && JS_ToBoolean(&args[0]));
}

void JS_NewBooleanObject(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The argument is read before result is written, and no argument means false.
    const bool value = argc > 0 && JS_ToBoolean(&args[0]);
    JSTemp object;
    JS_NewObject(&object, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = object.v.pObj;
    JS_SetBasics(o, g_booleanPrototype, "Boolean");
    // The primitive value is stored as the real 1 or 0, not as a bool.
    JS_SetOwnReal(o, kJSPrimitiveValue, value ? 1.0 : 0.0, JS_ATTR_NONE);
    JS_SetPrototypeSlot(o, JS_NewPrototypeCompanion(o), JS_ATTR_HIDDEN);
    // result is written last, once the object has its class, value and prototype slot.
    JSV_Set(result, &object);
}

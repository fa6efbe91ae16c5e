/*
 * Implements the Number constructor, its prototype methods and the conversion of numbers to text.
 * A Number object is a plain object of class "Number" whose value is an own property; ThisNumber
 * reads it back and the methods return or format it. Text comes from JS_NumberText for ordinary
 * decimal, JS_RadixText for other bases and snprintf for the fixed, exponential and precision
 * forms. JS_Number_Setup has to run before a Number object is made, since NewNumber links to the
 * prototype it stores.
 */
#include "JS/JS_Number.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "JS/JS_Chars.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Object.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Global.h"

namespace {

KQObjectBase* g_numberPrototype = nullptr;

// Base 2 needs the most room: DBL_MAX takes 1024 digits, and the smallest double, 2 to the power
// -1074, takes 1074 digits after "0.", or 1077 characters with a minus sign.
constexpr size_t kRadixTextSize = 1280;
constexpr size_t kFormatSize = 256;

// x: this object's own "[[PrimitiveValue]]" as a number (NaN without one).
double ThisNumber(KQObjectBase* o)
{
    const RValue* v = o ? JS_OwnValue(o, kJSPrimitiveValue) : nullptr;
    return v ? JS_NumberOf(v) : JS_NaN();
}

// Number.prototype passes as well, since the set-up gives it the same class and the value 0.
bool IsNumberObject(KQObjectBase* o) { return o && JS_HasClass(o, "Number"); }

void SetNumberText(RValue* result, double x)
{
    char text[kJSNumberTextSize];
    JS_NumberText(x, text);
    JSV_SetString(result, text);
}

// The digits of a non-negative integral number, most significant first;
// gives the position after them (the terminator written there).
size_t IntegerDigits(double i, int radix, char* out, size_t at, size_t limit)
{
    // Remainders come out least significant first, so they are collected here and copied
    // backwards. 255 in base 16 leaves 15, then 15 again from the quotient 15, which gives "ff".
    // The body runs once even for 0, which gives "0".
    char reversed[kRadixTextSize];
    size_t n = 0;
    do {
        const int d = static_cast<int>(std::fmod(i, radix));
        reversed[n++] = kJSDigitsLower[d];
        i = std::floor(i / radix);
    } while (i > 0 && n < limit - at);
    while (n > 0 && at < limit) out[at++] = reversed[--n];
    out[at] = 0;
    return at;
}

// The digits of a fraction in [0, 1) until it is used up or the text is full.
size_t FractionDigits(double f, int radix, char* out, size_t at, size_t limit)
{
    // Each multiplication moves the next digit in front of the point. For 0.625 in base 2, 1.25
    // gives 1, 0.5 gives 0 and 1.0 gives 1, so the text is "101".
    while (f > 0 && at < limit) {
        f *= radix;
        double digit = 0.0;
        f = std::modf(f, &digit);
        out[at++] = kJSDigitsLower[static_cast<int>(digit)];
    }
    out[at] = 0;
    return at;
}

// The fraction-digit count of toFixed and toExponential, -1 when refused.
double DigitsArgument(int argc, RValue* args, double absent)
{
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED) return absent;
    // Stays a double so that the callers can test the range before casting to int.
    return JS_ToIntegerValue(&args[0]);
}

void ToString(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = JS_ThisObject(self);
    if (!IsNumberObject(o)) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    const double x = ThisNumber(o);
    if (argc == 1 && args[0].Kind() != VALUE_UNDEFINED) {
        const int radix = static_cast<int>(JS_ToIntegerValue(&args[0]));
        // Base 10 falls through to the ordinary number text. The radix is checked before x, so a
        // bad one raises RangeError even when x is NaN.
        if (radix != 10) {
            if (radix < 2 || radix > 36) {
                JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
                return;
            }
            // JS_RadixText needs a finite number: fmod of an infinity is NaN, which cannot index
            // the digit table.
            if (!JS_IsNaN(x) && !std::isinf(x)) {
                char text[kRadixTextSize];
                JS_RadixText(x, radix, text);
                JSV_SetString(result, text);
                return;
            }
        }
    }
    SetNumberText(result, x);
}

// Gives the same text as toString without a radix; arguments are ignored.
void ToLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    if (!IsNumberObject(o)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetNumberText(result, ThisNumber(o));
}

void ValueOf(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    if (!IsNumberObject(o)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSV_SetReal(result, ThisNumber(o));
}

void ToFixed(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const double f = DigitsArgument(argc, args, 0.0);
    if (f < 0 || f > 20) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    // The class is not tested here: an object without a primitive value reads as NaN and gives
    // "NaN".
    const double x = ThisNumber(JS_ThisObject(self));
    if (JS_IsNaN(x)) {
        JSV_SetString(result, "NaN");
        return;
    }
    // This cut-off also bounds the fixed form, which then needs at most a sign, 21 digits, a point
    // and 20 decimals.
    if (std::fabs(x) >= 1e21) {
        SetNumberText(result, x);
        return;
    }
    char text[kFormatSize];
    snprintf(text, sizeof text, "%.*f", static_cast<int>(f), x);
    JSV_SetString(result, text);
}

void ToExponential(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Five digits when the argument is absent or undefined: 12345 prints as "1.23450e+04".
    const double f = DigitsArgument(argc, args, 5.0);
    if (f < 0 || f > 20) {
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
        return;
    }
    const double x = ThisNumber(JS_ThisObject(self));
    if (JS_IsNaN(x)) {
        JSV_SetString(result, "NaN");
        return;
    }
    char text[kFormatSize];
    snprintf(text, sizeof text, "%.*e", static_cast<int>(f), x);
    JSV_SetString(result, text);
}

void ToPrecision(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const double x = ThisNumber(JS_ThisObject(self));
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED) {
        if (JS_IsNaN(x)) JSV_SetString(result, "NaN");
        else SetNumberText(result, x);
        return;
    }
    const double p = JS_ToIntegerValue(&args[0]);
    // Checked before NaN, so NaN with precision 0 raises RangeError, while NaN without an argument
    // gives "NaN".
    if (p < 1 || p > 20) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    if (JS_IsNaN(x)) {
        JSV_SetString(result, "NaN");
        return;
    }
    const int precision = static_cast<int>(p);
    char text[kFormatSize];
    snprintf(text, sizeof text, "%.*g", precision, x);
    const int length = static_cast<int>(strlen(text));
    // %g drops trailing zeros, so a text shorter than the precision and without a point is printed
    // again with the difference as decimals: 42 at precision 5 gives "42", then "42.000".
    if (precision > length && !strchr(text, '.')) snprintf(text, sizeof text, "%.*f", precision - length, x);
    JSV_SetString(result, text);
}

KQObjectBase* NewNumber(double x)
{
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = ov.v.pObj;
    JS_SetBasics(o, g_numberPrototype, "Number");
    JS_SetOwnReal(o, kJSPrimitiveValue, x, JS_ATTR_NONE);
    return o;
}

}  // namespace

KQObjectBase* JS_NumberPrototype() { return g_numberPrototype; }

// The buffer must hold kRadixTextSize bytes, as all of them are cleared. Sign, whole part and
// fraction follow in turn: -10.5 in base 2 gives "-1010.1". limit keeps the last byte for the
// terminator.
void JS_RadixText(double x, int radix, char* buffer)
{
    memset(buffer, 0, kRadixTextSize);
    const size_t limit = kRadixTextSize - 1;
    size_t at = 0;
    if (x < 0) {
        buffer[at++] = '-';
        x = -x;
    }
    double integral = 0.0;
    const double fraction = std::modf(x, &integral);
    at = IntegerDigits(integral, radix, buffer, at, limit);
    // The point is written only if at least one digit still fits after it.
    if (fraction != 0.0 && at + 1 < limit) {
        buffer[at++] = '.';
        FractionDigits(fraction, radix, buffer, at, limit);
    }
}

void JS_Number_Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        JSV_SetReal(result, 0.0);
        return;
    }
    // A pending exception from the conversion is left for the caller; only JS_FAILED throws here.
    if (JS_ToNumber(result, &args[0]) == JS_FAILED) JS_ThrowTypeError("Could not convert to a number");
}

void JS_NewNumberObject(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const double x = argc > 0 ? JS_NumberOf(&args[0]) : 0.0;
    JSV_SetObject(result, NewNumber(x));
}

void JS_Number_Setup()
{
    KQObjectBase* prototype = JS_NewPlainObject();
    JS_SetBasics(prototype, JS_ObjectPrototype(), "Number");
    JS_SetOwnReal(prototype, kJSPrimitiveValue, 0.0, JS_ATTR_NONE);
    JS_AddMethod(prototype, "toString", &ToString, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toLocaleString", &ToLocaleString, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "valueOf", &ValueOf, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toFixed", &ToFixed, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toExponential", &ToExponential, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toPrecision", &ToPrecision, 1, JS_ATTR_HIDDEN);
    g_numberPrototype = prototype;

    KQObjectBase* constructor = JS_NewBuiltinFunction(&JS_Number_Call, 0, false);
    // new Number(x) runs JS_NewNumberObject and gives an object, while the plain call Number(x)
    // runs JS_Number_Call and gives a number.
    JS_SetOwnFunction(constructor, kJSConstruct, &JS_NewNumberObject);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_NONE);
    JS_SetOwnReal(constructor, "MAX_VALUE", DBL_MAX, JS_ATTR_NONE);
    // This is the smallest denormal; DBL_MIN is the smallest normal number, about 2.2e-308, and
    // would be too large.
    JS_SetOwnReal(constructor, "MIN_VALUE", 5e-324, JS_ATTR_NONE);
    JS_SetOwnReal(constructor, "NaN", JS_NaN(), JS_ATTR_NONE);
    JS_SetOwnReal(constructor, "NEGATIVE_INFINITY", -HUGE_VAL, JS_ATTR_NONE);
    JS_SetOwnReal(constructor, "POSITIVE_INFINITY", HUGE_VAL, JS_ATTR_NONE);
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_HIDDEN);
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "Number", constructor, JS_ATTR_NONE);
}

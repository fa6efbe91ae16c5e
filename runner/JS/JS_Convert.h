// The type conversions of the script object runtime (ECMA-262 5.1 section
// 9 as this runtime has them): ToPrimitive with [[DefaultValue]],
// ToBoolean, ToNumber with its own string grammar, ToString with the
// runtime's own layout of a number's digits, ToObject and its wrappers,
// ToInteger and ToInt32, and the global isNaN and isFinite.
//
// Each conversion writes its out value (the caller's own afterwards) and
// returns JS_DONE, JS_FAILED (the caller raises the TypeError) or
// JS_PENDING (an exception raised by a valueOf or toString is pending).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "JS/JS_Value.h"

class CInstance;
class KQObjectBase;

// Hints are kind numbers: 1 string; 0, 7 and 10 number; anything else none.
constexpr int JS_HINT_STRING = VALUE_STRING;
constexpr int JS_HINT_NUMBER = VALUE_REAL;
constexpr int JS_HINT_NONE = -1;

int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
int JS_Object_DefaultValue(KQObjectBase* object, RValue* out, int hint);
bool JS_ToBoolean(const RValue* value);
// out is a number value. Arrays, pointers, vectors, accessors, iterators
// and unset values give NaN.
int JS_ToNumber(RValue* out, const RValue* value);
// The number of a value, NaN where the conversion fails or raises.
double JS_NumberOf(const RValue* value);
int JS_ToString(RValue* out, const RValue* value);
int F_JS_ToObject(RValue* out, const RValue* value);
// An object value copied to out (JS_DONE); JS_FAILED for every other kind.
int JS_ToObjectValue(RValue* out, const RValue* value);
// ECMA-262 ToInteger as a double (NaN 0, infinities kept).
double JS_ToIntegerValue(const RValue* value);
// The interpreter's ToInteger: NaN, infinities and zero give 0; else
// truncated through a signed 64-bit integer.
int JS_ToInteger(RValue* out, const RValue* value);
int JS_ToInt32(RValue* out, const RValue* value);

// The text of a finite, non-zero number in the runtime's layout; buffer
// holds at least kJSNumberTextSize bytes. Gives the length.
constexpr size_t kJSNumberTextSize = 256;
size_t JS_FormatNumber(double d, char* buffer);
// The text ToString gives a number (NaN, Infinity, 0 included).
size_t JS_NumberText(double d, char* buffer);

// isNaN and isFinite (bools).
void JS_IsNaN(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_IsFinite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Boolean called: a bool; Boolean constructed (and ToObject of a bool): a
// Boolean object.
void JS_Boolean_Call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_NewBooleanObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The well-known Boolean.prototype.
KQObjectBase* JS_BooleanPrototype();
void JS_SetBooleanPrototype(KQObjectBase* prototype);

// The Number built-in of the script object runtime (ECMA-262 5.1 section
// 15.7): the Number wrapper object, the constructor with its five constants
// and Number.prototype with toString (any radix), toLocaleString, valueOf,
// toFixed, toExponential and toPrecision, formatted by the C library's
// printf conversions (the "C" locale) rather than the standard's digit rules.
//
// Main thread only.
#pragma once

#include "JS/JS_Value.h"

class CInstance;
class KQObjectBase;

// Number called: a number (+0 without an argument).
void JS_Number_Call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Number constructed, and the Number wrapper of ToObject.
void JS_NewNumberObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Builds Number.prototype and the constructor (step 9 of the set-up).
void JS_Number_Setup();
KQObjectBase* JS_NumberPrototype();

// The text of x in a radix of 2 to 36 (a sign, the integral digits, a point
// and the fraction digits), at most 1279 characters; buffer holds 1280.
void JS_RadixText(double x, int radix, char* buffer);

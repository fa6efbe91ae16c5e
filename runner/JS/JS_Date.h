// The Date built-in of the script object runtime (part of ECMA-262 5.1
// section 15.9), UTC only: the constructor, Date.now, Date.UTC, Date.parse of
// one fixed ISO form, and Date.prototype.toISOString. Every other method of
// Date.prototype throws ReferenceError "unimplemented function", and so does
// Date called as a function (its text needs the unimplemented toString).
//
// Kept as stated: the current time has whole seconds; Date.parse gives 0 for
// text that is not the ISO form, never NaN; one number given to the
// constructor is kept unclipped.
//
// Main thread only.
#pragma once

#include "JS/JS_Value.h"

class CInstance;
class KQObjectBase;

void JS_Date_Construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_Call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_NewDateObject(RValue* result, double time);
// The time value of a text in the one accepted form.
double JS_DateParseText(const char* text);
// Builds Date.prototype and the constructor (step 10 of the set-up).
void JS_Date_Setup();
KQObjectBase* JS_DatePrototype();

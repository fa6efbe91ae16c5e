// Object.prototype and the Object constructor with its functions (ECMA-262
// 5.1 sections 15.2.1 to 15.2.4), the Boolean constructor and prototype
// (section 15.6), and RegExp, which exists only as names whose entries throw
// ReferenceError "unimplemented function".
//
// Every function of the constructor that takes an object raises TypeError
// "NoMessage" without one; a conversion or call that raises ends the
// function at once with the exception passed on.
//
// Main thread only.
#pragma once

#include "JS/JS_Value.h"

class CInstance;

// The object conversion of Object called as a function: JS_DONE, or
// JS_FAILED for undefined and null.
int JS_ObjectCtorToObject(RValue* out, const RValue* value);

// The set-up steps: Object (3), Boolean (7) and RegExp (11).
void JS_Object_Setup();
void JS_Boolean_Setup();
void JS_RegExp_Setup();

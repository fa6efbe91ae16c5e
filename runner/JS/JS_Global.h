// The global object of the script object runtime (ECMA-262 5.1 section
// 15.1), the "zr" object through which scripts reach every runner built-in,
// constant and global built-in variable, the global functions parseInt and
// parseFloat, and the abstract comparisons (sections 11.8.5, 11.9.3 and
// 11.9.6) that the interpreter's comparison forms use.
//
// Comparisons return JS_DONE, JS_FAILED (a TypeError has been thrown) or
// JS_PENDING (a conversion raised an exception).
//
// Main thread only.
#pragma once

#include "JS/JS_Value.h"

class CInstance;
class KQObjectBase;

// Fills the global object and builds "zr" (step 2 of the set-up).
void JS_Global_Setup();
// The body of every built-in the runtime lists but does not implement:
// ReferenceError "unimplemented function".
void JS_Unimplemented(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ParseInt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ParseFloat(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Abstract equality: on JS_DONE the payload of result is 1.0 (equal) or 0.0;
// the caller gives result its kind.
int JS_Equals(RValue* result, const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);
// The abstract relational comparison x < y: on JS_DONE result is the number
// 1 (true), 0 (false) or undefined.
int JS_Compare(RValue* result, const RValue* x, const RValue* y, bool leftFirst);

// The "zr" object (null before the set-up).
KQObjectBase* JS_ZrObject();

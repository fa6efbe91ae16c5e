// The String built-in of the script object runtime (ECMA-262 5.1 section
// 15.5): the String wrapper object with its primitive value, its UTF-16 copy
// and index properties that read single characters, the constructor with
// fromCharCode, and the methods of String.prototype.
//
// Strings hold UTF-8 text. Character positions count UTF-16 code units;
// "concat", "replace", "split" and "localeCompare" work on the bytes; the
// case methods and "trim" on decoded code points. There are no regular
// expressions: "match" and "search" (and the locale case methods) throw
// ReferenceError "unimplemented function", "replace" and "split" take their
// pattern as a string.
//
// Main thread only.
#pragma once

#include <cstddef>

#include "JS/JS_Value.h"

class CInstance;
class KQObjectBase;

void JS_String_Call(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// String constructed, and the String wrapper of ToObject.
void JS_NewStringObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_GetOwnProperty(KQObjectBase* object, RValue* out, const char* name);
// The end position q + length of r when the bytes of s from q are r, else -1.
long JS_SplitMatch(const char* s, size_t sLength, size_t q, const char* r, size_t rLength);
// Builds String.prototype and the constructor (step 5 of the set-up).
void JS_String_Setup();
KQObjectBase* JS_StringPrototype();

// How the script object runtime comes into being and how compiled code
// reaches it: JS_RegisterIntrinsics registers, for every archive, the
// intrinsic built-ins through which code performs the operators and
// statements of the object model ("@@typeof@@", "@@new@@", try and throw,
// for-in, literals ...); JS_Setup builds the built-in objects on the global
// object, only for archives whose header enables the runtime; JS_Install
// connects the runtime to the modules that call it.
//
// Main thread only.
#pragma once

#include "JS/JS_Value.h"

class CInstance;

// The intrinsics, in their fixed order (argument count, flag 1).
void JS_RegisterIntrinsics();
// The built-in objects, in their fixed order of twelve steps.
void JS_Setup();
// Fills the hooks of the archive loader, the instances and the conversions.
void JS_Install();
// The collector stops keeping the built-in objects JS_Setup made: for when
// every object is freed at once (tests), so that a later object at the same
// place and table entry is not kept in their stead.
void JS_ForgetRuntimeObjects();

void JS_Intrinsic_TypeOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_NewObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_NewProperty(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_ForInIterator(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_ForInNext(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_ForInDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

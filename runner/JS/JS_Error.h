// Errors and exceptions of the script object runtime: the Error family of
// built-in objects (ECMA-262 5.1 section 15.11), the helpers through which
// native code raises RangeError, ReferenceError, SyntaxError and TypeError,
// and the exception mechanism (throw, try blocks with catch and finally
// positions, the search for the handler across nested bytecode runs).
//
// Native code never unwinds the native stack: a throw records the pending
// exception and returns; callers see JS_ExceptionPending() (JS_Call gives
// JS_PENDING) and return at once; the interpreter resumes at the handler the
// search arranged. A throw that no try block takes ends in the fatal runtime
// error "Unable to find a handler for exception %s".
//
// State: idle -> thrown (in flight and pending) -> resumed at the handler
// (pending cleared by the interpreter) -> handled (end of catch) or thrown
// again (end of a finally that an uncaught exception entered).
//
// Main thread only; nested runs share the one exception state.
#pragma once

#include <cstdint>

#include "JS/JS_Value.h"

class CInstance;
class KQObjectBase;

// The seven types, in the order the set-up makes them.
enum JSErrorType : int {
    JS_ERROR = 0,
    JS_EVAL_ERROR,
    JS_RANGE_ERROR,
    JS_REFERENCE_ERROR,
    JS_SYNTAX_ERROR,
    JS_TYPE_ERROR,
    JS_URI_ERROR,
    JS_ERROR_TYPE_COUNT,
};
const char* JS_ErrorTypeName(int type);
KQObjectBase* JS_ErrorPrototype(int type);

// Makes the Error object of a type (the message from args[0], "" without).
void JS_NewError(int type, RValue* result, int argc, RValue* args);
// Builds the seven constructors and prototypes (step 8 of the set-up).
void JS_Error_Setup();

// Make an Error object of the type with the message and throw it.
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowTypeError(const char* message);
void JS_ThrowError(int type, const char* message);

// Throws the value (the pending exception becomes a copy of it).
void JS_Throw(const RValue* value);
// Arranges the unwinding to the innermost handler, or reports the fatal
// error when there is none.
void JS_FindExceptionHandler();

// The exception state.
bool JS_ExceptionPending();   // looking for its handler
bool JS_ExceptionInFlight();  // thrown and not yet handled
const RValue* JS_PendingException();
// The interpreter took the pending value at the handler: pending is cleared.
void JS_ExceptionResumed();
// Back to idle, the pending value released (tests; the end of a run).
void JS_ResetExceptions();

// What the handler search needs of the bytecode interpreter; a null member
// means there is no running bytecode.
struct JSExceptionHost {
    // Pushes a try record {catch position, finally position} (-1: none) on
    // the innermost call record of the innermost run; nothing without one.
    void (*pushTry)(int32_t catchPosition, int32_t finallyPosition) = nullptr;
    // Pops and frees the innermost call record's top try record.
    void (*popTry)() = nullptr;
    // Walks the runs from the innermost outwards, leaving script calls that
    // have no try record, and arranges for the first run whose call record
    // has one to resume at its catch position with the pending value pushed,
    // else at its finally position (where "@@finish_finally@@" gives the
    // value). False when no run has a try record with a position left.
    bool (*findHandler)() = nullptr;
};
void JS_SetExceptionHost(const JSExceptionHost& host);

// The intrinsics.
void JS_Intrinsic_Throw(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_TryHook(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_TryUnhook(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_FinishCatch(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_FinishFinally(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

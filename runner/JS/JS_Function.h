// Function objects of the script object runtime and how they are called
// and constructed: script functions (bytecode scripts wrapped as objects),
// native functions, JS_Call that runs either, [[Construct]] and
// [[HasInstance]], Arguments objects, the Function constructor and
// Function.prototype with apply, call, toString and bind (after ECMA-262
// 5.1 sections 13.2, 10.6 and 15.3).
//
// A native function has the built-in signature; called as a function or
// method, self and other are the this object; called as a constructor, self
// is the constructor itself. The runtime's own natives read self as the
// script object it is (JS_ThisObject).
//
// Kept as stated: Construct ignores an object the function returns, and a
// prototype slot without an object gives the new object a null prototype;
// bind throws.
//
// Main thread only; calls nest on the native stack.
#pragma once

#include <cstdint>

#include "Code/Code_Function.h"
#include "JS/JS_Value.h"
#include "Variable/Variable_Builtin.h"

class CCode;
class CInstance;
class CScript;
class KQObjectBase;

// The script object a native receives as self.
inline KQObjectBase* JS_ThisObject(CInstance* self) { return reinterpret_cast<KQObjectBase*>(self); }
inline CInstance* JS_AsSelf(KQObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// Whether a value (or object) can be called: an object with an own
// "[[Call_Script]]" or "[[Call_Cpp]]" entry.
bool JS_IsCallable(const RValue* value);
bool JS_ObjectIsCallable(KQObjectBase* object);

// Calls a function object: JS_DONE, or JS_PENDING when an exception is
// pending after the call. result is written by the function (callers pass
// an undefined or unset value).
int JS_Call(KQObjectBase* thisObject, RValue* result, KQObjectBase* function, int argc, RValue* args);
// JS_Call for an object value; JS_FAILED for any other kind.
int JS_CallIfObject(KQObjectBase* thisObject, RValue* result, const RValue* function, int argc, RValue* args);

// A native function object: "[[Prototype]]" Function.prototype, "[[Class]]"
// "Function", "[[Extensible]]" 1, "[[Call_Cpp]]" fn, "[[HasInstance]]" the
// default, "[[Construct]]" JS_NewObject when constructible, "length" n.
KQObjectBase* JS_NewBuiltinFunction(BuiltinFn fn, int length, bool constructible);
// The same made into out.
void JS_NewBuiltinFunctionValue(RValue* out, BuiltinFn fn, int length, bool constructible);
// Stores a new native function object on the object (named store).
KQObjectBase* JS_AddMethod(KQObjectBase* object, const char* name, BuiltinFn fn, int length,
                           uint32_t attributes);

// Accessor objects (kind 2: slot 0 the getter, slot 1 the setter, each a
// value of kind accessor holding a function object; an absent one unset).
// JS_NewAccessor wraps runner routines of the built-in variable table
// ("[[Call_Cpp_Builtin]]"), JS_NewNativeAccessor two natives ("[[Call_Cpp]]").
KQObjectBase* JS_NewBuiltinAccessorFunction(const void* routine, int length);
KQObjectBase* JS_NewAccessor(BuiltinVarGetFn getter, BuiltinVarSetFn setter);
KQObjectBase* JS_NewNativeAccessor(BuiltinFn getter, BuiltinFn setter);

// A script function object for a script index (the intrinsic's argument
// minus 100000); false when there is no such script.
bool JS_NewScriptFunction(RValue* out, int32_t scriptIndex);

// Makes out an Arguments object of the call (callee included unless asked
// not to).
void JS_NewArguments(RValue* out, KQObjectBase* function, int argc, const RValue* args, bool noCallee);

// "[[Construct]]" of script functions.
void JS_ConstructScriptFunction(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// 0 no, 1 yes, 2 the function's prototype slot holds no object.
int JS_DefaultHasInstance(KQObjectBase* function, const RValue* value);

// The intrinsics of this part.
void JS_Intrinsic_ScriptRef(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_New(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_InstanceOf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Builds Function and Function.prototype (step 1 of the set-up).
void JS_Function_Setup();
KQObjectBase* JS_FunctionPrototype();

// How script functions run: the code unit with self and other = the this
// object, the result, the activation object and the arguments with their
// Arguments object. Installed by the runtime's set-up over the bytecode
// interpreter; without one a script function runs nothing.
struct JSScriptHost {
    void (*run)(CCode* code, KQObjectBase* thisObject, RValue* result, KQObjectBase* activation, int argc,
                RValue* args, KQObjectBase* arguments) = nullptr;
    // The activation object of the innermost running bytecode, null for none.
    KQObjectBase* (*currentActivation)() = nullptr;
    // Marks an activation object as captured by a function made in it.
    void (*capture)(KQObjectBase* activation) = nullptr;
    // The local-variable count of an activation object.
    int32_t (*localCount)(CCode* code) = nullptr;
};
void JS_SetScriptHost(const JSScriptHost& host);
const JSScriptHost& JS_GetScriptHost();

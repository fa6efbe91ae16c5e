/*
 * Represents functions as script objects whose own bracketed entries say how to run them, and
 * sends calls, accessor reads and writes, construction and instanceof through those entries.
 * JS_Call is the common path: a script entry gets an activation object and an Arguments object
 * before the host runs its code, while a native entry is called directly. Natives report failure
 * by leaving an exception pending, which JS_Call turns into its status. The function prototype and
 * the script host are state shared by the whole unit, so JS_Function_Setup has to run before
 * functions are made: they link to whatever prototype is stored at that moment.
 */
#include "JS/JS_Function.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "JS/JS_Array.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Global.h"
#include "JS/JS_Object.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_Instance.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

// Null until JS_Function_Setup stores it; the makers below pass it on without a test.
KQObjectBase* g_functionPrototype = nullptr;
// The optional hooks have fallbacks where they are used: one local without localCount, no scope
// without currentActivation, and CaptureByMark without capture.
JSScriptHost g_host;

constexpr char kCaptured[] = "[[Captured]]";

void CaptureByMark(KQObjectBase* activation)
{
    // The value 1.0 carries no meaning; IsCaptured tests just for the presence of the entry.
    if (activation) JS_SetOwnReal(activation, kCaptured, 1.0, JS_ATTR_NONE);
}

// Asked by JS_Call after a run to decide whether the activation object may be freed. A capture
// hook installed by the host has to leave this same entry if the activation is to outlive its
// call.
bool IsCaptured(KQObjectBase* activation) { return JS_FindOwnEntry(activation, kCaptured) != nullptr; }

// Function.prototype itself is callable and gives undefined.
void FunctionPrototypeCall(RValue* result, CInstance*, CInstance*, int, RValue*) { JSV_SetUndefined(result); }

// Function called or constructed: nothing can be made from source text.
void FunctionConstructor(RValue*, CInstance*, CInstance*, int, RValue*) {}

// The this object of apply and call: an object as it is, a primitive as its
// wrapper, anything else (and a failed conversion) the global object.
KQObjectBase* ThisArgument(const RValue* thisArg, RValue* holder)
{
    if (thisArg && JSV_IsObject(*thisArg)) return thisArg->pObj;
    // The wrapper comes out of holder, so callers declare holder in their own scope and keep it
    // there until the call on the returned object is over.
    if (thisArg && JS_IsPrimitive(thisArg) && F_JS_ToObject(holder, thisArg) == JS_DONE &&
        JSV_IsObject(*holder))
        return holder->pObj;
    return Variable_GlobalScope();
}

void FunctionToString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* f = JS_ThisObject(self);
    if (!f || !JS_HasClass(f, "Function")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The same fixed text is given for script and native functions alike; no source or name is
    // looked up.
    JSV_SetString(result, "function () {}");
}

// self is the function to run, args[0] its this object and args[1] the list. For f.apply(o, [7,
// 8]) the length reads as 2, the elements "0" and "1" are put in a block, and f runs with argc 2.
void FunctionApply(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* f = JS_ThisObject(self);
    if (!f || !JS_ObjectIsCallable(f)) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    JSTemp holder;
    KQObjectBase* thisObject = ThisArgument(argc > 0 ? &args[0] : nullptr, &holder);
    const RValue* list = argc > 1 ? &args[1] : nullptr;
    // A list that is missing, undefined or null means a call without arguments, not an error.
    if (!list || list->Kind() == VALUE_UNDEFINED || list->Kind() == VALUE_NULL) {
        JS_Call(thisObject, result, f, 0, nullptr);
        return;
    }
    // Any object will do as the list, since just "length" and the index names are read from it.
    KQObjectBase* array = JSV_ObjectOf(*list);
    if (!array) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    JSTemp lengthValue;
    // Read through accessors, so a length supplied by a getter works too. A length that is absent
    // counts as 0.
    JS_GetWithAccessor(array, &lengthValue, "length");
    const double n = JSV_IsAbsent(lengthValue.v) ? 0.0 : JS_ToIntegerValue(&lengthValue);
    // A length no argument list can have is taken as none.
    const int len = n > 0 && n <= 65536.0 ? static_cast<int>(n) : 0;
    RValue* block = len > 0 ? static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<size_t>(len))) : nullptr;
    for (int i = 0; i < len; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%d", i);
        // The block is raw memory, so the cell needs a valid kind before the read may write to it.
        // A cell still unset afterwards had no such element, and the callee gets undefined: a list
        // with length 2 and just element 0 = 5 is passed as 5, undefined.
        block[i] = JSV_Unset();
        JS_GetWithAccessor(array, &block[i], name);
        if (JSV_IsUnset(block[i])) block[i] = RValue_Undefined();
    }
    JS_Call(thisObject, result, f, len, block);
    // The elements belong to this block, not to the list, so they are released here before the
    // memory itself goes.
    for (int i = 0; i < len; ++i) RValue::Free(&block[i]);
    MEM_FREE(block);
}

void FunctionCall(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* f = JS_ThisObject(self);
    if (!f || !JS_ObjectIsCallable(f)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    JSTemp holder;
    KQObjectBase* thisObject = ThisArgument(argc > 0 ? &args[0] : nullptr, &holder);
    // The arguments are shifted by stepping the pointer, without a copy: f.call(o, 1, 2) arrives
    // with argc 3 and f sees argc 2 starting at args[1]. With no arguments there is nothing to
    // step over, hence the second branch.
    if (argc > 0) JS_Call(thisObject, result, f, argc - 1, args + 1);
    else JS_Call(thisObject, result, f, 0, nullptr);
}

void ThrowTypeErrorMessage(const char* message) { JS_ThrowTypeError(message); }

}  // namespace

// The struct is copied. The hooks are read again at each use, so functions that already exist run
// through the new host from their next call on.
void JS_SetScriptHost(const JSScriptHost& host) { g_host = host; }
const JSScriptHost& JS_GetScriptHost() { return g_host; }
KQObjectBase* JS_FunctionPrototype() { return g_functionPrototype; }

// ---- callability -----------------------------------------------------------------------

bool JS_ObjectIsCallable(KQObjectBase* object)
{
    // Own entries count, inherited ones do not; otherwise an object deriving from a function would
    // itself pass as callable. The entry's pointer is not looked at, so an entry holding null
    // still makes the object callable, and JS_Call then runs nothing for it.
    return object && (JS_FindOwnEntry(object, kJSCallScript) || JS_FindOwnEntry(object, kJSCallCpp));
}

bool JS_IsCallable(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT:
        return JS_ObjectIsCallable(value->pObj);
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET:
        return false;
    // Internal kinds such as VALUE_PTR and VALUE_ACCESSOR end here: meeting one as a script value
    // is reported as an error instead of a plain false.
    default:
        VM_ScriptError("unhandled type for JS_IsCallable");
        return false;
    }
}

// ---- calls -----------------------------------------------------------------------------

int JS_Call(KQObjectBase* thisObject, RValue* result, KQObjectBase* function, int argc, RValue* args)
{
    // A null function runs nothing and leaves result as it was.
    if (!function) return JS_ExceptionPending() ? JS_PENDING : JS_DONE;
    // Keeps argc and args consistent, so that a callee trusting argc does not index a null array.
    if (argc < 0 || !args) argc = 0;
    const RValue* script = JS_OwnValue(function, kJSCallScript);
    const RValue* native = JS_OwnValue(function, kJSCallCpp);
    // The script entry is tried first and the kinds are checked, because a function from
    // JS_NewScriptFunction has both entries, with null stored in the native one.
    if (script && script->Kind() == VALUE_PTR) {
        auto* code = static_cast<CCode*>(JS_OwnPointer(function, kJSCode));
        // The code stored on the function wins; when it is null, the script's present code is used
        // instead.
        if (!code && script->ptr) code = static_cast<CScript*>(script->ptr)->code;
        const int32_t locals = g_host.localCount ? g_host.localCount(code) : 1;
        // An activation gets at least one local slot, even for code that declares none.
        KQObjectBase* activation = KQObjectBase_New(locals > 0 ? locals : 1);
        const RValue* scope = JS_OwnValue(function, kJSScope);
        // Links the activation to the one the function was made in, which is how a closure reaches
        // its outer variables. A function made outside any activation gets null here.
        activation->scope = scope ? JSV_ObjectOf(*scope) : nullptr;
        JSTemp arguments;
        JS_NewArguments(&arguments, function, argc, args, false);
        if (g_host.run && code) g_host.run(code, thisObject, result, activation, argc, args, arguments.v.pObj);
        // A function made during the run keeps this activation as its scope. Freeing a captured
        // one would leave that closure with a dangling pointer, so it is left alive.
        if (!IsCaptured(activation)) KQObjectBase_Free(activation);
    } else if (native && native->Kind() == VALUE_PTR && native->ptr) {
        auto fn = reinterpret_cast<BuiltinFn>(native->ptr);
        fn(result, JS_AsSelf(thisObject), JS_AsSelf(thisObject), argc, args);
    }
    // The status reflects any pending exception, including one that was already pending before the
    // call.
    return JS_ExceptionPending() ? JS_PENDING : JS_DONE;
}

int JS_CallIfObject(KQObjectBase* thisObject, RValue* result, const RValue* function, int argc, RValue* args)
{
    // Just the kind is tested. An object that is not callable goes on to JS_Call, which runs
    // nothing and reports no failure of its own.
    if (!JSV_IsObject(*function)) return JS_FAILED;
    return JS_Call(thisObject, result, function->pObj, argc, args);
}

// ---- accessors ---------------------------------------------------------------------------

namespace {

KQObjectBase* AccessorSlotFunction(const RValue* accessor, int32_t slot)
{
    if (!JS_IsAccessor(accessor)) return nullptr;
    // A null return covers a value that is no accessor, an empty slot and a cell of another kind;
    // callers treat all three as no function.
    const RValue* v = JS_PeekSlot(accessor->pObj, slot);
    return v && v->Kind() == VALUE_ACCESSOR ? v->pObj : nullptr;
}

// A runner routine of the built-in variable table takes an instance; other
// objects pass none, which every routine answers without touching it.
CInstance* InstanceOf(KQObjectBase* object)
{
    return object && object->kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

}  // namespace

void JS_CallAccessorGetter(KQObjectBase* thisObject, RValue* out, const RValue* accessor)
{
    if (!JS_IsAccessor(accessor)) return;
    KQObjectBase* getter = AccessorSlotFunction(accessor, 0);
    // Set before the getter is looked up, so an accessor without one reads as undefined. A value
    // that is not an accessor has returned above with out untouched.
    JSV_SetUndefined(out);
    if (!getter) return;
    if (JS_ObjectIsCallable(getter)) {
        JS_Call(thisObject, out, getter, 0, nullptr);
        return;
    }
    // Reached for functions from JS_NewBuiltinAccessorFunction, which have no call entry and whose
    // routine has a different signature from a native.
    if (auto fn = reinterpret_cast<BuiltinVarGetFn>(JS_OwnPointer(getter, kJSCallCppBuiltin))) {
        JSTemp value;
        value.v = RValue_Undefined();
        fn(InstanceOf(thisObject), 0, &value);
        RValue::Free(out);
        *out = value.v;
        // The value was moved into out by a plain struct copy. Marking the temporary unset leaves
        // out as the one owner, so the value is not released twice.
        value.v = JSV_Unset();
    }
}

void JS_CallAccessorSetter(KQObjectBase* thisObject, const RValue* value, const RValue* accessor)
{
    KQObjectBase* setter = AccessorSlotFunction(accessor, 1);
    // A write to an accessor without a setter is dropped silently.
    if (!setter) return;
    if (JS_ObjectIsCallable(setter)) {
        JSTemp scratch;
        scratch.v = RValue_Undefined();
        // A plain struct copy: the caller still owns the value, so it is not freed here.
        RValue arg = *value;  // read only by the callee
        JS_Call(thisObject, &scratch, setter, 1, &arg);
        return;
    }
    if (auto fn = reinterpret_cast<BuiltinVarSetFn>(JS_OwnPointer(setter, kJSCallCppBuiltin))) {
        RValue arg = *value;
        fn(InstanceOf(thisObject), 0, &arg);
    }
}

// ---- making functions ----------------------------------------------------------------------

KQObjectBase* JS_NewBuiltinFunction(BuiltinFn fn, int length, bool constructible)
{
    RValue v = JSV_Unset();
    RValue_NewObject(&v);
    KQObjectBase* f = v.pObj;
    JS_SetBasics(f, g_functionPrototype, "Function");
    JS_SetOwnFunction(f, kJSCallCpp, fn);
    JS_SetOwnFunction(f, kJSHasInstance, &JS_DefaultHasInstance);
    // JS_Intrinsic_New looks for this entry, so functions made without it, such as those from
    // JS_AddMethod, give a TypeError under new.
    if (constructible) JS_SetOwnFunction(f, kJSConstruct, &JS_NewObject);
    JS_SetOwnReal(f, "length", length, JS_ATTR_NONE);
    return f;
}

void JS_NewBuiltinFunctionValue(RValue* out, BuiltinFn fn, int length, bool constructible)
{
    JSV_SetObject(out, JS_NewBuiltinFunction(fn, length, constructible));
}

KQObjectBase* JS_AddMethod(KQObjectBase* object, const char* name, BuiltinFn fn, int length, uint32_t attributes)
{
    KQObjectBase* f = JS_NewBuiltinFunction(fn, length, false);
    JS_SetOwnObject(object, name, f, attributes);
    return f;
}

KQObjectBase* JS_NewBuiltinAccessorFunction(const void* routine, int length)
{
    RValue v = JSV_Unset();
    RValue_NewObject(&v);
    KQObjectBase* f = v.pObj;
    JS_SetBasics(f, g_functionPrototype, "Function");
    // Stored under its own key rather than as a native call entry. That keeps JS_ObjectIsCallable
    // false for this object, and the accessor calls then cast the pointer to the getter or setter
    // signature instead of BuiltinFn.
    JS_SetOwnPointer(f, kJSCallCppBuiltin, routine);
    JS_SetOwnFunction(f, kJSHasInstance, &JS_DefaultHasInstance);
    JS_SetOwnFunction(f, kJSConstruct, &JS_NewObject);
    JS_SetOwnReal(f, "length", length, JS_ATTR_NONE);
    return f;
}

namespace {

void PutAccessorSlot(KQObjectBase* accessor, int32_t slot, KQObjectBase* function)
{
    RValue* cell = JS_SlotForWrite(accessor, slot);
    cell->pObj = function;
    cell->flags = 0;
    // AccessorSlotFunction accepts this kind alone; a function stored as an ordinary object value
    // would be taken for an empty slot.
    cell->kind = VALUE_ACCESSOR;
}

}  // namespace

KQObjectBase* JS_NewAccessor(BuiltinVarGetFn getter, BuiltinVarSetFn setter)
{
    KQObjectBase* accessor = JS_NewAccessorObject();
    // A null routine leaves its slot unfilled: without a getter reads give undefined, without a
    // setter writes are dropped.
    if (getter) PutAccessorSlot(accessor, 0, JS_NewBuiltinAccessorFunction(reinterpret_cast<const void*>(getter), 0));
    if (setter) PutAccessorSlot(accessor, 1, JS_NewBuiltinAccessorFunction(reinterpret_cast<const void*>(setter), 1));
    return accessor;
}

KQObjectBase* JS_NewNativeAccessor(BuiltinFn getter, BuiltinFn setter)
{
    KQObjectBase* accessor = JS_NewAccessorObject();
    PutAccessorSlot(accessor, 0, JS_NewBuiltinFunction(getter, 0, false));
    PutAccessorSlot(accessor, 1, JS_NewBuiltinFunction(setter, 0, false));
    return accessor;
}

bool JS_NewScriptFunction(RValue* out, int32_t scriptIndex)
{
    CScript* script = Script_Get(scriptIndex);
    // out is left untouched when the script does not exist.
    if (!script) return false;
    CCode* code = script->code;
    JSTemp fv;
    JS_NewObject(&fv, nullptr, nullptr, 0, nullptr);
    KQObjectBase* f = fv.v.pObj;
    // The object starts as an ordinary one from JS_NewObject; from here its prototype, class and
    // call entries are replaced with those of a function.
    JS_SetOwnObject(f, kJSPrototype, g_functionPrototype, JS_ATTR_NONE);
    JS_SetOwnString(f, kJSClass, "Function", JS_ATTR_NONE);
    JS_SetOwnReal(f, kJSExtensible, 1.0, JS_ATTR_NONE);
    JS_SetOwnPointer(f, kJSCallCpp, nullptr);
    JS_SetOwnFunction(f, kJSHasInstance, &JS_DefaultHasInstance);
    KQObjectBase* scope = g_host.currentActivation ? g_host.currentActivation() : nullptr;
    JS_SetOwnObject(f, kJSScope, scope, JS_ATTR_NONE);
    // The mark has to be set while the enclosing activation is still running, because JS_Call
    // checks it as soon as the run returns and frees an unmarked one.
    if (scope) (g_host.capture ? g_host.capture : &CaptureByMark)(scope);
    JS_SetOwnPointer(f, kJSFormalParameters, nullptr);
    JS_SetOwnPointer(f, kJSCode, code);
    JS_SetOwnPointer(f, kJSCallScript, script);
    // The declared parameter count, which JS_NewArguments reads back to size the element store.
    JS_SetOwnReal(f, "length", code ? code->argumentsCount : 0, JS_ATTR_NONE);
    JS_SetOwnFunction(f, kJSConstruct, &JS_ConstructScriptFunction);
    // Made anew for each function object, so evaluating the same function expression twice gives
    // two constructors with separate prototypes.
    JS_SetPrototypeSlot(f, JS_NewPrototypeCompanion(f), JS_ATTR_HIDDEN);
    JSV_Set(out, &fv);
    return true;
}

void JS_NewArguments(RValue* out, KQObjectBase* function, int argc, const RValue* args, bool noCallee)
{
    if (argc < 0 || !args) argc = 0;
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = ov.v.pObj;
    JS_SetOwnString(o, kJSClass, "Arguments", JS_ATTR_NONE);
    JS_SetOwnFunction(o, kJSGetOwnProperty, &JS_Arguments_GetOwnProperty);
    // Counts the arguments passed, not the slots: the store below can be larger.
    JS_SetOwnReal(o, "length", argc, JS_ATTR_HIDDEN);
    double declared = 0.0;
    if (function) {
        JSTemp length;
        JS_Get(function, &length, "length");
        if (JSV_IsNumber(length.v)) declared = JSV_NumberOf(length.v);
    }
    // The declared count is the function's own; a script cannot make it huge
    // but a bound keeps a stray value from allocating without end.
    const int32_t slots = std::max(argc, declared > 0 && declared < 65536.0 ? static_cast<int32_t>(declared) : 0);
    KQObjectBase* store = KQObjectBase_AllocPooled(slots, VALUE_UNDEFINED, false);
    store->kind = OBJECT_KIND_PLAIN;
    store->scope = nullptr;
    for (int32_t i = 0; i < slots; ++i) {
        RValue* cell = store->FindOrAllocSlot(i);
        if (i < argc) {
            RValue::Assign(cell, &args[i]);
            cell->flags = JS_ATTR_ALL;
        } else {
            *cell = RValue_Undefined();
        }
    }
    JS_SetElementStore(o, store);
    if (!noCallee && function) {
        const RValue callee = JSV_Object(function, JS_ATTR_HIDDEN);
        JS_DefineOwnProperty(o, "callee", &callee, false);
    }
    JSV_Set(out, &ov);
}

// ---- construct and instanceof -----------------------------------------------------------------

void JS_ConstructScriptFunction(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* f = JS_ThisObject(self);
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = ov.v.pObj;
    // Linked before the body runs, so that the constructor can already use inherited methods on
    // its this object.
    JS_SetOwnObject(o, kJSPrototype, f ? JS_PrototypeSlotObject(f) : nullptr, JS_ATTR_NONE);
    if (f && JS_FindOwnEntry(f, kJSCallScript)) {
        JSTemp ignored;
        ignored.v = RValue_Undefined();
        JS_Call(o, &ignored, f, argc, args);
    }
    JSV_Set(result, &ov);
}

// The walk starts at the value's prototype, not at the value, so F.prototype is not itself an
// instance of F. For an object made by F, the first step already meets F.prototype and gives 1; a
// primitive gives 0 without a walk.
int JS_DefaultHasInstance(KQObjectBase* function, const RValue* value)
{
    if (!JSV_IsObject(*value)) return 0;
    KQObjectBase* prototype = JS_PrototypeSlotObject(function);
    if (!prototype) return 2;
    int steps = 0;
    for (KQObjectBase* o = JS_PrototypeOf(value->pObj); o; o = JS_PrototypeOf(o)) {
        if (o == prototype) return 1;
        if (++steps > 1000000) break;  // a chain that loops
    }
    return 0;
}

void JS_Intrinsic_ScriptRef(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // An argument of 100005 makes a function for script 5. The returned flag is dropped, so an
    // unknown script leaves result as it was.
    JS_NewScriptFunction(result, KQGI32(args, 0) - kScriptIdBase);
}

// args[0] is the constructor and the rest are its arguments: new F(1, 2) arrives with argc 3, and
// the construct routine gets argc 2 starting at args[1].
void JS_Intrinsic_New(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        // No constructor at all: the compiled code never does this.
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const RValue& constructor = args[0];
    // Tested before the object check so that an unknown name gives a ReferenceError, while an
    // existing value of the wrong kind gives a TypeError.
    if (JSV_IsUnset(constructor)) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    if (!JSV_IsObject(constructor)) {
        JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    // Looked up as an own entry, so an object that merely inherits from a function cannot be
    // constructed.
    const RValue* construct = JS_OwnValue(constructor.pObj, kJSConstruct);
    if (!construct || construct->Kind() != VALUE_PTR || !construct->ptr) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    (void)self;
    auto fn = reinterpret_cast<BuiltinFn>(construct->ptr);
    // The constructor travels as self; JS_ConstructScriptFunction depends on that to find the
    // prototype and the code.
    fn(result, JS_AsSelf(constructor.pObj), other, argc - 1, args + 1);
}

void JS_Intrinsic_InstanceOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue unset = JSV_Unset();
    // The operands come in reverse: args[0] is the right side, the function, and args[1] the left
    // side, the value. A missing one is treated as unset and ends in a ReferenceError.
    const RValue& f = argc > 0 ? args[0] : unset;
    const RValue& v = argc > 1 ? args[1] : unset;
    if (JSV_IsUnset(v)) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (JSV_IsUnset(f)) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // Gives result a defined value before the checks that can still throw.
    JSV_SetBool(result, false);
    if (!JSV_IsObject(f)) {
        ThrowTypeErrorMessage("Trying to look for instances of something which isn't an object");
        return;
    }
    JSTemp h;
    JS_Get(f.pObj, &h, kJSHasInstance);
    if (h.v.Kind() != VALUE_PTR) {
        ThrowTypeErrorMessage("Trying to find instances of something which isn't a function (2)");
        return;
    }
    if (!h.v.ptr) {
        ThrowTypeErrorMessage("Trying to find instances of something which isn't a function (1)");
        return;
    }
    const int r = reinterpret_cast<JSHasInstanceFn>(h.v.ptr)(f.pObj, &v);
    if (r == 2) {
        ThrowTypeErrorMessage("Left-hand side of instanceof is not an object");
        return;
    }
    JSV_SetBool(result, r == 1);
}

// ---- Function and Function.prototype ----------------------------------------------------------

void JS_Function_Setup()
{
    KQObjectBase* prototype = JS_NewPlainObject();
    JS_SetOwnString(prototype, kJSClass, "[[Function]]", JS_ATTR_NONE);
    JS_SetOwnReal(prototype, kJSExtensible, 1.0, JS_ATTR_NONE);
    JS_SetOwnFunction(prototype, kJSCallCpp, &FunctionPrototypeCall);
    JS_SetOwnReal(prototype, "length", 0, JS_ATTR_NONE);
    // Must be stored before the first JS_AddMethod, because the method objects themselves link to
    // this prototype when they are made.
    g_functionPrototype = prototype;
    JS_AddMethod(prototype, "toString", &FunctionToString, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "apply", &FunctionApply, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "call", &FunctionCall, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "bind", &JS_Unimplemented, 0, JS_ATTR_HIDDEN);

    KQObjectBase* function = JS_NewBuiltinFunction(&FunctionConstructor, 0, false);
    // Function is made as not constructible and given its own construct entry here, so new
    // Function reaches FunctionConstructor instead of JS_NewObject.
    JS_SetOwnFunction(function, kJSConstruct, &FunctionConstructor);
    JS_SetPrototypeSlot(function, prototype, JS_ATTR_HIDDEN);
    JS_SetOwnObject(prototype, "constructor", function, JS_ATTR_NONE);
    // Without a global scope the objects are still built and usable from native code, but scripts
    // get no name for Function.
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "Function", function, JS_ATTR_NONE);
}

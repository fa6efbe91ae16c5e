/*
 * Joins the bytecode interpreter and the object runtime in both directions. The interpreter passes
 * Read and Write a negative target, an id and operand values; they pick the object, turn the id or
 * key into a property name and use the JS_ property functions on it. In the other direction,
 * RunScript, CurrentActivation and FindHandler let function objects and exceptions use the
 * interpreter's frames. The two sides meet in the activation object: RunScript stores the
 * arguments object on it, and ArgumentScope finds it there by walking outward from the running
 * frame. JS_InstallInterpreterSeam must run before any of this takes effect.
 */
#include "JS/JS_Runtime.h"

#include <string>

#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "JS/JS_Array.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Object.h"
#include "JS/JS_Operators.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Global.h"
#include "VM/VM_Exec.h"

namespace {

constexpr int32_t kTargetProperty = -9;
constexpr int32_t kTargetElement = -10;
constexpr int32_t kTargetGlobal = -11;
constexpr int32_t kTargetScope = -12;
constexpr int32_t kTargetArgumentScope = -13;

// The object a value stands for: an object as it is, a primitive as its
// wrapper (kept in holder); null (TypeError thrown) for undefined and null.
KQObjectBase* TargetObject(const RValue* value, RValue* holder)
{
    // An object is returned directly and holder stays untouched. For a primitive the pointer
    // refers to what holder keeps, so the caller must keep holder until it has finished with the
    // object.
    if (value && JSV_IsObject(*value)) return value->pObj;
    if (value && F_JS_ToObject(holder, value) == JS_DONE && JSV_IsObject(*holder)) return holder->pObj;
    // The conversion may have thrown its own error already; this general one is only for the case
    // where it did not.
    if (!JS_ExceptionPending()) JS_ThrowTypeError("NoMessage");
    return nullptr;
}

// Passes -1 where the lookups of global names below pass -5, so the two kinds of id must not be
// mixed. A null frame gives a null script name.
const char* PropertyName(const VM_FRAME* frame, int32_t id)
{
    return Variable_NameOf(frame ? frame->Name() : nullptr, -1, id);
}

// The text of an element key: false (TypeError thrown) when it has none.
bool KeyText(const RValue* key, RValue* text)
{
    if (key && JS_ToString(text, key) == JS_DONE) return true;
    if (!JS_ExceptionPending()) JS_ThrowTypeError("could not convert array-style access key to a string");
    return false;
}

// The arguments object of the function whose activation lies depth scopes
// out from the running one (bits 8 to 15 of the id; the argument is bits 0
// to 7, its index name in name); null, with the error reported, when the
// chain is shorter.
KQObjectBase* ArgumentScope(VM_FRAME* frame, int32_t id, std::string* name)
{
    // An id of 0x0203 gives index 3 and depth 2: argument 3 of the function two activations out.
    // Depth 0 is the running function itself.
    const int32_t index = id & 0xff;
    const int32_t depth = (id >> 8) & 0xff;
    KQObjectBase* activation = frame ? frame->locals : nullptr;
    for (int32_t d = 0; activation && d < depth; ++d) activation = activation->scope;
    const RValue* arguments = activation ? JS_OwnValue(activation, kJSArguments) : nullptr;
    KQObjectBase* o = arguments ? JSV_ObjectOf(*arguments) : nullptr;
    if (!o) VM_ExecError(frame, "Unable to find any instance for argument scope '%d / %d'", index, depth);
    *name = std::to_string(index);
    return o;
}

// Returns false when no object could be made of the operand, when the key has no text or when the
// target is unknown. The names are looked up with JS_GetWithAccessor, so an accessor property is
// honoured.
bool Read(VM_FRAME* frame, int32_t target, int32_t id, int32_t packed, RValue* object, RValue* key, RValue* out)
{
    JSTemp holder;
    switch (target) {
    case kTargetProperty: {
        KQObjectBase* o = TargetObject(object, &holder);
        if (o) JS_GetWithAccessor(o, out, PropertyName(frame, id));
        return o != nullptr;
    }
    case kTargetElement: {
        KQObjectBase* o = TargetObject(object, &holder);
        if (!o) return false;
        // A numeric key on an array goes by its number, without a detour through text. Any other
        // pairing, such as a string key or a plain object, falls through to the lookup by name.
        if (JS_HasClass(o, "Array") && key && JSV_IsNumber(*key)) {
            const RValue array = JSV_Object(o);
            return JS_GetByKey(&array, key, out);
        }
        JSTemp name;
        if (!KeyText(key, &name)) return false;
        JS_GetWithAccessor(o, out, JSV_Text(name.v));
        return true;
    }
    case kTargetGlobal:
        // Without a global scope, out is left as it was and the read still returns true.
        if (KQObjectBase* global = Variable_GlobalScope())
            JS_GetWithAccessor(global, out, Variable_NameOf(frame ? frame->Name() : nullptr, -5, id));
        return true;
    case kTargetScope:
        Scope_ReadVariable(id, packed, out);
        return true;
    case kTargetArgumentScope: {
        std::string name;
        // ArgumentScope has reported a missing object itself, so this case returns true either
        // way.
        if (KQObjectBase* arguments = ArgumentScope(frame, id, &name)) JS_GetWithAccessor(arguments, out, name.c_str());
        return true;
    }
    default:
        return false;
    }
}

// A delete's result as a bool value written to the value cell.
bool Delete(KQObjectBase* o, const char* name)
{
    JSTemp result;
    JS_Delete(o, &result, name, false);
    return JS_ToBoolean(&result.v);
}

// A null value turns the write into a delete, and the return value is then the outcome of that
// delete. The known targets therefore test value before they store anything.
bool Write(VM_FRAME* frame, int32_t target, int32_t id, int32_t packed, RValue* object, RValue* key, RValue* value)
{
    JSTemp holder;
    switch (target) {
    case kTargetProperty: {
        KQObjectBase* o = TargetObject(object, &holder);
        if (!o) return false;
        const char* name = PropertyName(frame, id);
        if (!value) return Delete(o, name);
        JS_Put(o, value, name, false);
        return true;
    }
    case kTargetElement: {
        KQObjectBase* o = TargetObject(object, &holder);
        if (!o) return false;
        // The indexed path is for storing only, and only for a key of kind VALUE_REAL. A delete,
        // or a key of another kind, goes on to the key's text.
        if (value && JS_HasClass(o, "Array") && key && key->Kind() == VALUE_REAL) {
            const RValue array = JSV_Object(o);
            return JS_PutByKey(&array, key, value);
        }
        JSTemp name;
        if (!KeyText(key, &name)) return false;
        if (!value) return Delete(o, JSV_Text(name.v));
        JS_Put(o, value, JSV_Text(name.v), false);
        return true;
    }
    case kTargetGlobal: {
        KQObjectBase* global = Variable_GlobalScope();
        if (!global) return false;
        const char* name = Variable_NameOf(frame ? frame->Name() : nullptr, -5, id);
        if (!value) return Delete(global, name);
        JS_Put(global, value, name, false);
        return true;
    }
    case kTargetScope:
        return value ? Scope_WriteVariable(id, packed, value) : Scope_DeleteVariable(id, packed);
    case kTargetArgumentScope: {
        std::string name;
        KQObjectBase* arguments = ArgumentScope(frame, id, &name);
        if (!arguments) return true;  // reported
        if (!value) return Delete(arguments, name.c_str());
        JS_Put(arguments, value, name.c_str(), false);
        return true;
    }
    default:
        return false;
    }
}

// The object in thisValue becomes "this"; when it holds none, the self of the calling frame stands
// in. The function is tested before the call, so a value that cannot be called ends in a TypeError
// instead of a call.
bool CallValue(VM_FRAME* frame, RValue* function, RValue* thisValue, int argc, RValue* args, RValue* out)
{
    KQObjectBase* thisObject = thisValue ? JSV_ObjectOf(*thisValue) : nullptr;
    if (!thisObject && frame) thisObject = reinterpret_cast<KQObjectBase*>(frame->self);
    if (!JS_IsCallable(function)) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    return JS_CallIfObject(thisObject, out, function, argc, args) == JS_DONE;
}

bool Operate(VM_FRAME*, uint32_t word, RValue* left, RValue* right, RValue* out)
{
    return JS_Operate(word, left, right, out);
}

KQObjectBase* WithObject(VM_FRAME*, RValue* value)
{
    if (value && JSV_IsObject(*value)) return value->pObj;
    // A primitive's wrapper would not outlive this call: with-blocks take objects only.
    return nullptr;
}

void ThrowError(VM_FRAME*, bool typeError, const char* message)
{
    if (typeError) JS_ThrowTypeError(message);
    else JS_ThrowReferenceError(message);
}

void RunScript(CCode* code, KQObjectBase* thisObject, RValue* result, KQObjectBase* activation, int argc, RValue* args,
               KQObjectBase* arguments)
{
    // Functions made inside this one reach its arguments through the activation.
    if (activation && arguments) JS_SetOwnObject(activation, kJSArguments, arguments, JS_ATTR_NONE);
    CInstance* self = JS_AsSelf(thisObject);
    VM_ExecuteBytecode(code, self, self, result, activation, argc, args, thisObject);
}

// Gives the pending exception to the interpreter, which looks for a try record to resume at; the
// exception must already be set when this is called.
bool FindHandler() { return VM_ArrangeUnwind(JS_PendingException()); }

KQObjectBase* CurrentActivation()
{
    VM_FRAME* frame = VM_CurrentFrame();
    return frame ? frame->locals : nullptr;
}

}  // namespace

void JS_InstallInterpreterSeam()
{
    VMObjectRuntime runtime;
    runtime.read = Read;
    runtime.write = Write;
    runtime.operate = Operate;
    runtime.callValue = CallValue;
    runtime.withObject = WithObject;
    runtime.throwError = ThrowError;
    runtime.exceptionResumed = JS_ExceptionResumed;
    VM_SetObjectRuntime(runtime);

    JSExceptionHost exceptions;
    exceptions.pushTry = VM_PushTry;
    exceptions.popTry = VM_PopTry;
    exceptions.findHandler = FindHandler;
    JS_SetExceptionHost(exceptions);

    // The present host is fetched, two fields are changed and the whole is put back, so fields set
    // elsewhere survive. A fresh JSScriptHost would reset them.
    JSScriptHost host = JS_GetScriptHost();
    host.run = RunScript;
    host.currentActivation = CurrentActivation;
    JS_SetScriptHost(host);
}

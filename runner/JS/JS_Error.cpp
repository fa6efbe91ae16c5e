/*
 * Builds the Error objects and carries a thrown value from the throw to the code that handles it.
 * JS_Throw stores a copy in g_pending, marks it in flight and asks the interpreter, through the
 * callbacks in g_host, to arrange a handler. Two flags then end at different times:
 * g_exceptionPending falls when the interpreter resumes at the handler, g_inFlight when the catch
 * finishes. A finally block that ends while g_inFlight is still set starts the search again with
 * the same value.
 */
#include "JS/JS_Error.h"

#include <string>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Function.h"
#include "JS/JS_Object.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Global.h"

namespace {

constexpr const char* kTypeNames[JS_ERROR_TYPE_COUNT] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};
// Filled by NewErrorType, indexed by JSErrorType; null before the set-up.
KQObjectBase* g_prototypes[JS_ERROR_TYPE_COUNT] = {};

RValue g_pending = {};
bool g_pendingSet = false;  // g_pending holds a value to release
bool g_inFlight = false;
bool g_exceptionPending = false;
JSExceptionHost g_host;

// The copy is made before the old value is freed, because value may point at g_pending itself, as
// the pointer from JS_PendingException does.
void SetPending(const RValue* value)
{
    JSTemp copy(*value);
    if (g_pendingSet) RValue::Free(&g_pending);
    g_pending = copy.v;
    // Ownership has moved to g_pending. Unsetting the temporary keeps its destructor from
    // releasing the same value again.
    copy.v = JSV_Unset();
    g_pendingSet = true;
}

// The seven constructor bodies.
template <int Type>
void ErrorConstructor(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_NewError(Type, result, argc, args);
}
// The type is a template argument because a BuiltinFn receives no data of its own. Entry i must be
// ErrorConstructor<i>, in the order of JSErrorType.
constexpr BuiltinFn kConstructors[JS_ERROR_TYPE_COUNT] = {
    &ErrorConstructor<0>, &ErrorConstructor<1>, &ErrorConstructor<2>, &ErrorConstructor<3>,
    &ErrorConstructor<4>, &ErrorConstructor<5>, &ErrorConstructor<6>,
};

void ErrorToString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    if (!o || !JS_HasClass(o, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSTemp name;
    JSTemp message;
    JSTemp nameText;
    JSTemp messageText;
    JS_GetWithAccessor(o, &name, "name");
    JS_GetWithAccessor(o, &message, "message");
    // Converting can run a script's toString. If that raises, return at once and leave result
    // unwritten.
    if (JS_ToString(&nameText, &name) == JS_PENDING) return;
    if (JS_ToString(&messageText, &message) == JS_PENDING) return;
    const std::string n = JSV_Text(nameText.v);
    const std::string m = JSV_Text(messageText.v);
    // The separator appears when both parts have text: "TypeError" and "bad" give "TypeError:
    // bad", while an empty part leaves the other alone.
    if (n.empty()) JSV_SetString(result, m.c_str());
    else if (m.empty()) JSV_SetString(result, n.c_str());
    else JSV_SetString(result, (n + ": " + m).c_str());
}

KQObjectBase* NewErrorType(int type, KQObjectBase* parent)
{
    KQObjectBase* prototype = JS_NewPlainObject();
    JS_SetBasics(prototype, parent, "Error");
    JS_SetOwnString(prototype, "name", kTypeNames[type], JS_ATTR_NONE);
    JS_SetOwnString(prototype, "message", "", JS_ATTR_NONE);
    JS_AddMethod(prototype, "toString", &ErrorToString, 0, JS_ATTR_NONE);
    g_prototypes[type] = prototype;

    KQObjectBase* constructor = JS_NewBuiltinFunction(kConstructors[type], 0, false);
    // The same body serves a call and a construction, so TypeError("x") makes an error object with
    // or without new.
    JS_SetOwnFunction(constructor, kJSConstruct, kConstructors[type]);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_NONE);
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_HIDDEN);
    return constructor;
}

// Called with g_exceptionPending already cleared, so the conversion to text does not start under a
// pending exception.
void ReportUnhandled()
{
    JSTemp text;
    JS_ToString(&text, &g_pending);
    VM_ScriptError("Unable to find a handler for exception %s", JSV_Text(text.v));
}

}  // namespace

const char* JS_ErrorTypeName(int type)
{
    return type >= 0 && type < JS_ERROR_TYPE_COUNT ? kTypeNames[type] : "Error";
}

KQObjectBase* JS_ErrorPrototype(int type)
{
    return type >= 0 && type < JS_ERROR_TYPE_COUNT ? g_prototypes[type] : nullptr;
}

// A type out of range becomes a plain Error. When converting an object message raises, the
// function returns without writing result, so a caller has to check JS_ExceptionPending before
// using it; a conversion that fails without raising gives an empty message.
void JS_NewError(int type, RValue* result, int argc, RValue* args)
{
    if (type < 0 || type >= JS_ERROR_TYPE_COUNT) type = JS_ERROR;
    JSTemp message;
    JSV_SetString(&message, "");
    if (argc > 0) {
        if (args[0].Kind() == VALUE_OBJECT) {
            if (JS_ToString(&message, &args[0]) != JS_DONE) {
                JSV_SetString(&message, "");
                if (JS_ExceptionPending()) return;
            }
        } else {
            const char* text = KQGS(args, 0);
            JSV_SetString(&message, text ? text : "");
        }
    }
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = ov.v.pObj;
    JS_SetBasics(o, g_prototypes[type], "Error");
    JS_SetOwn(o, "message", &message, JS_ATTR_NONE);
    JS_SetOwnString(o, "name", kTypeNames[type], JS_ATTR_NONE);
    JS_SetPrototypeSlot(o, JS_NewPrototypeCompanion(o), JS_ATTR_HIDDEN);
    JSV_Set(result, &ov);
}

void JS_Error_Setup()
{
    KQObjectBase* global = Variable_GlobalScope();
    // JS_ERROR is 0 and so comes first. The other types need its prototype as their parent, which
    // makes TypeError.prototype inherit from Error.prototype.
    for (int type = 0; type < JS_ERROR_TYPE_COUNT; ++type) {
        KQObjectBase* parent = type == JS_ERROR ? JS_ObjectPrototype() : g_prototypes[JS_ERROR];
        KQObjectBase* constructor = NewErrorType(type, parent);
        if (global) JS_SetOwnObject(global, kTypeNames[type], constructor, JS_ATTR_NONE);
    }
}

// The message is passed on as a string value, so JS_NewError does not enter its object conversion
// here.
void JS_ThrowError(int type, const char* message)
{
    JSTemp text;
    JSV_SetString(&text, message ? message : "");
    JSTemp error;
    JS_NewError(type, &error, 1, &text);
    JS_Throw(&error);
}

void JS_ThrowRangeError(const char* message) { JS_ThrowError(JS_RANGE_ERROR, message); }
void JS_ThrowReferenceError(const char* message) { JS_ThrowError(JS_REFERENCE_ERROR, message); }
void JS_ThrowSyntaxError(const char* message) { JS_ThrowError(JS_SYNTAX_ERROR, message); }
void JS_ThrowTypeError(const char* message) { JS_ThrowError(JS_TYPE_ERROR, message); }

void JS_Throw(const RValue* value)
{
    SetPending(value);
    g_inFlight = true;
    JS_FindExceptionHandler();
}

void JS_FindExceptionHandler()
{
    // Stays set when a handler was found, and native callers return because of it until
    // JS_ExceptionResumed clears it. Without a handler it is cleared again before the report.
    g_exceptionPending = true;
    if (g_host.findHandler && g_host.findHandler()) return;
    g_exceptionPending = false;
    ReportUnhandled();
}

bool JS_ExceptionPending() { return g_exceptionPending; }
bool JS_ExceptionInFlight() { return g_inFlight; }
// Points into the shared state, so the next throw or reset changes what it refers to. The value is
// kept after a catch has finished; a non-null result does not mean that an exception is unhandled.
const RValue* JS_PendingException() { return g_pendingSet ? &g_pending : nullptr; }
void JS_ExceptionResumed() { g_exceptionPending = false; }

void JS_ResetExceptions()
{
    if (g_pendingSet) RValue::Free(&g_pending);
    g_pending = JSV_Unset();
    g_pendingSet = false;
    g_inFlight = false;
    g_exceptionPending = false;
}

void JS_SetExceptionHost(const JSExceptionHost& host) { g_host = host; }

// ---- intrinsics ------------------------------------------------------------------------------

void JS_Intrinsic_Throw(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    // A throw without an argument throws undefined.
    const RValue undefined = RValue_Undefined();
    JS_Throw(argc > 0 ? &args[0] : &undefined);
}

void JS_Intrinsic_TryHook(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing position becomes -1, which means that the try has no such block.
    const int32_t catchPosition = argc > 0 ? KQGI32(args, 0) : -1;
    const int32_t finallyPosition = argc > 1 ? KQGI32(args, 1) : -1;
    if (g_host.pushTry) g_host.pushTry(catchPosition, finallyPosition);
}

void JS_Intrinsic_TryUnhook(RValue*, CInstance*, CInstance*, int, RValue*)
{
    if (g_host.popTry) g_host.popTry();
}

void JS_Intrinsic_FinishCatch(RValue*, CInstance*, CInstance*, int, RValue*)
{
    // From here a following finally ends normally, because JS_Intrinsic_FinishFinally returns
    // early when nothing is in flight.
    g_inFlight = false;
}

void JS_Intrinsic_FinishFinally(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_inFlight) return;
    // The value goes to result before the search resumes. The search is called directly instead of
    // through JS_Throw, since g_pending already holds the value and g_inFlight is still set.
    JSV_Set(result, &g_pending);
    JS_FindExceptionHandler();
}

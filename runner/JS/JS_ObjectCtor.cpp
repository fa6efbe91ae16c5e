/*
 * Builds the Object, Boolean and RegExp constructors with their prototypes and hangs them on the
 * global object. A built-in here reads its arguments, converts them through the shared helpers and
 * writes result last, so a step that throws returns with result untouched. Internal state such as
 * the prototype link, the class and the extensible mark lives in own slots of the object under the
 * kJS names, while attributes sit in the flags of each property value. JS_Object_Setup has to run
 * before the Boolean and RegExp set-ups, which take their parent from JS_ObjectPrototype().
 */
#include "JS/JS_ObjectCtor.h"

#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "JS/JS_Array.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Global.h"
#include "JS/JS_Iterator.h"
#include "JS/JS_Number.h"
#include "JS/JS_Object.h"
#include "JS/JS_String.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Global.h"

namespace {

// O of the constructor's functions: the first argument as an object, else
// TypeError "NoMessage" and null.
KQObjectBase* ObjectArgument(int argc, RValue* args)
{
    // The count is tested before args[0] is read, so a call without arguments ends in the same
    // TypeError as one with a non-object.
    KQObjectBase* o = argc > 0 ? JSV_ObjectOf(args[0]) : nullptr;
    if (!o) JS_ThrowTypeError("NoMessage");
    return o;
}

// The pointer returned leads either into args or to the caller's own undefined value, so that
// local must stay alive while the pointer is in use. With argc 1, index 2 gives undefined.
const RValue* ArgOrUndefined(int argc, RValue* args, int i, const RValue* undefined)
{
    return i < argc ? &args[i] : undefined;
}

// A property name from a value: JS_DONE with the text in name, else the
// status (failures thrown as TypeError with the message).
int NameOf(const RValue* value, RValue* name, const char* message)
{
    const int status = JS_ToString(name, value);
    // Only JS_FAILED throws here. Another status that is not JS_DONE goes back without a new
    // exception, so callers compare with JS_DONE and simply return.
    if (status == JS_FAILED) JS_ThrowTypeError(message);
    return status;
}

// Object called without new. Values that cannot be wrapped for lack of content give a fresh
// object, and the rest go through JS_ObjectCtorToObject.
void ObjectCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t k = argc > 0 ? args[0].Kind() : VALUE_UNDEFINED;
    // These kinds must be caught before the conversion, which answers JS_FAILED for undefined and
    // null. A call without arguments has k set to VALUE_UNDEFINED and so also returns here, before
    // args[0] could be read below.
    if (k == VALUE_UNDEFINED || k == VALUE_NULL || k == VALUE_UNSET) {
        JS_NewObject(result, nullptr, nullptr, 0, nullptr);
        return;
    }
    if (JS_ObjectCtorToObject(result, &args[0]) == JS_FAILED) JS_ThrowTypeError("NoMessage");
}

// Object called with new, reached through the kJSConstruct slot. Primitives are wrapped, an object
// is handed back as itself and not copied, and whatever is left, undefined and null included,
// falls through to a new empty object. Unlike ObjectCall, a kind it does not list is no error.
void ObjectConstruct(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t k = argc > 0 ? args[0].Kind() : VALUE_UNDEFINED;
    if (k == VALUE_REAL || k == VALUE_STRING || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
        if (F_JS_ToObject(result, &args[0]) == JS_FAILED) JS_ThrowTypeError("Could not convert argument to new Object");
        return;
    }
    if (argc > 0 && JSV_IsObject(args[0])) {
        JSV_Set(result, &args[0]);
        return;
    }
    JS_NewObject(result, nullptr, nullptr, 0, nullptr);
}

void GetPrototypeOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    // The prototype link is an own slot of the object, so this reads one slot and walks no chain.
    // An object without the slot answers null, not undefined.
    const RValue* p = JS_OwnValue(o, kJSPrototype);
    if (p) JSV_Set(result, p);
    else JSV_SetPlain(result, JSV_Null());
}

void GetOwnPropertyDescriptor(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    // Stands in for a missing second argument and must outlive the NameOf call that may receive
    // its address.
    const RValue undefined = RValue_Undefined();
    JSTemp name;
    if (NameOf(ArgOrUndefined(argc, args, 1, &undefined), &name, "Could not convert property name to a string") !=
        JS_DONE)
        return;
    JSTemp current;
    JS_GetOwn(o, &current, JSV_Text(name.v));
    JS_FromPropertyDescriptor(result, &current);
}

// Shared by getOwnPropertyNames and keys, which differ only in the filter. The names are collected
// first so that the array can be made at its final size and its element slots filled directly.
void NamesArray(RValue* result, KQObjectBase* o, int filter)
{
    std::vector<RValue> names;
    JS_OwnPropertyNames(o, filter, &names);
    JSTemp array;
    // When no array could be made, result stays unwritten, but the names are still released below.
    if (JS_NewArray(&array, static_cast<uint32_t>(names.size()))) {
        KQObjectBase* store = JS_ElementStore(array.v.pObj);
        for (size_t i = 0; i < names.size(); ++i) {
            RValue::Assign(&store->slots[i], &names[i]);
            // Set after the assignment so that the element ends with these attributes whatever
            // Assign does with the flags.
            store->slots[i].flags = JS_ATTR_ALL;
        }
        JSV_Set(result, &array);
    }
    // The vector holds plain RValues and not JSTemps, so the names have to be released by hand on
    // each way out.
    JS_ReleaseNames(&names);
}

void GetOwnPropertyNames(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Filter 0 takes in the non-enumerable names as well, where Keys passes 1 for the enumerable
    // ones.
    if (KQObjectBase* o = ObjectArgument(argc, args)) NamesArray(result, o, 0);
}

void Keys(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KQObjectBase* o = ObjectArgument(argc, args)) NamesArray(result, o, 1);
}

// defineProperties on o: every descriptor converted first, then defined in order.
bool DefineAll(KQObjectBase* o, const RValue* properties)
{
    // Works in two passes so that a bad descriptor leaves o unchanged: if the third of three fails
    // to convert, none has been defined yet. A refusal in the second pass is different, because
    // definitions already made stay. With a, b and c where b is refused, a is on the object and c
    // is not.
    JSTemp holder;
    if (JS_ToObjectValue(&holder, properties) != JS_DONE) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // A bare pointer into holder, which therefore has to live until the reading loop is done.
    KQObjectBase* source = holder.v.pObj;
    std::vector<RValue> names;
    JS_OwnPropertyNames(source, 1, &names);
    std::vector<std::pair<std::string, RValue>> list;
    bool ok = true;
    for (RValue& name : names) {
        JSTemp d;
        JS_GetWithAccessor(source, &d, JSV_Text(name));
        // The read returns no status here, so a failure shows only as a pending exception. It must
        // be checked before d is used.
        if (JS_ExceptionPending()) {
            ok = false;
            break;
        }
        // A listed name whose read gives nothing is passed over and is not treated as a malformed
        // descriptor.
        if (JSV_IsUnset(d.v)) continue;
        // A plain RValue and not a JSTemp, because on success its content passes to the list. The
        // failure branch has to free it itself.
        RValue desc = JSV_Unset();
        if (JS_ToPropertyDescriptor(&desc, &d.v) != JS_DONE) {
            RValue::Free(&desc);
            JS_ThrowTypeError("NoMessage");
            ok = false;
            break;
        }
        // From here the list owns desc, and the second loop frees it. Freeing it here too would
        // release the same content twice.
        list.emplace_back(JSV_Text(name), desc);
    }
    // Runs to the end even after a failure, since it also frees the descriptors. Testing ok first
    // keeps further properties from being defined once something has gone wrong.
    for (auto& entry : list) {
        if (ok && JS_DefineOwnProperty(o, entry.first.c_str(), &entry.second, true) == JS_PENDING) {
            JS_ThrowTypeError("NoMessage");
            ok = false;
        }
        RValue::Free(&entry.second);
    }
    JS_ReleaseNames(&names);
    return ok;
}

void Create(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // JSV_ObjectOf gives a null pointer for a null value and for a non-object alike. This flag
    // tells them apart: create(null) makes an object without a prototype, while create(5) and
    // create() throw.
    const bool isNull = argc > 0 && args[0].Kind() == VALUE_NULL;
    KQObjectBase* prototype = argc > 0 ? JSV_ObjectOf(args[0]) : nullptr;
    if (!prototype && !isNull) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    // Replaces whatever link JS_NewObject set up, and for create(null) stores a null link.
    JS_SetOwnObject(ov.v.pObj, kJSPrototype, prototype, JS_ATTR_NONE);
    // An undefined second argument counts as not given, but null does not and goes on to
    // DefineAll. On failure the half-built object stays in ov and never reaches result.
    if (argc > 1 && args[1].Kind() != VALUE_UNDEFINED && !DefineAll(ov.v.pObj, &args[1])) return;
    JSV_Set(result, &ov);
}

// Object, name and descriptor are checked in that order, and each failure returns before the next
// step. The object is first changed by the define call, when all of them have converted.
void DefineProperty(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    const RValue undefined = RValue_Undefined();
    JSTemp name;
    if (NameOf(ArgOrUndefined(argc, args, 1, &undefined), &name, "NoMessage") != JS_DONE) return;
    JSTemp desc;
    if (JS_ToPropertyDescriptor(&desc, ArgOrUndefined(argc, args, 2, &undefined)) != JS_DONE) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    if (JS_DefineOwnProperty(o, JSV_Text(name.v), &desc, true) == JS_PENDING) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // Returns the object that was passed in, so script can chain calls on it.
    JSV_Set(result, &args[0]);
}

void DefineProperties(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    const RValue undefined = RValue_Undefined();
    if (DefineAll(o, ArgOrUndefined(argc, args, 1, &undefined))) JSV_Set(result, &args[0]);
}

// seal (clear: configurable) and freeze (clear: configurable and writable).
void Restrict(RValue* result, int argc, RValue* args, uint32_t clear)
{
    // Rewrites each own property with the given attribute bits removed and then marks the object
    // as not extensible. The mark comes last: if a property is refused, the function returns with
    // the object still extensible and with earlier properties already restricted.
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    std::vector<RValue> names;
    // Filter 0 is needed so that non-enumerable properties are restricted too.
    JS_OwnPropertyNames(o, 0, &names);
    bool ok = true;
    for (RValue& name : names) {
        JSTemp current;
        JS_GetOwn(o, &current, JSV_Text(name));
        // Only the bits in clear are dropped. A property that is writable, enumerable and
        // configurable stays writable and enumerable after seal, and only enumerable after freeze.
        current.v.flags &= ~clear;
        if (JS_DefaultDefineOwnProperty(o, JSV_Text(name), &current, true) == JS_PENDING) {
            JS_ThrowTypeError("NoMessage");
            ok = false;
            break;
        }
    }
    JS_ReleaseNames(&names);
    // The names are already released at this point, so leaving early loses nothing.
    if (!ok) return;
    JS_SetOwnReal(o, kJSExtensible, 0.0, JS_ATTR_NONE);
    JSV_Set(result, &args[0]);
}

// Leaves the writable bit alone, so the values of a sealed object can still be assigned.
void Seal(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Restrict(result, argc, args, JS_ATTR_CONFIGURABLE);
}

void Freeze(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Restrict(result, argc, args, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);
}

void PreventExtensions(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    // Touches no property attributes, so existing properties can still be changed or deleted as
    // their own flags allow.
    JS_SetOwnReal(o, kJSExtensible, 0.0, JS_ATTR_NONE);
    JSV_Set(result, &args[0]);
}

void IsExtensible(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    const RValue* e = JS_OwnValue(o, kJSExtensible);
    // The slot is expected on any object, as the set-up stores it on Object.prototype itself. Its
    // absence is reported as a script error and not as a JavaScript exception, and result stays
    // unwritten.
    if (!e) {
        VM_ScriptError("Object is missing [[Extensible]] this should not happen");
        return;
    }
    JSV_SetBool(result, JS_ToBoolean(e));
}

// isSealed (frozen false) and isFrozen over the own enumerable properties.
void TestRestricted(RValue* result, int argc, RValue* args, bool frozen)
{
    // One property that breaks the rule settles the answer, so the loop stops there. With no names
    // to test the answer rests on extensibility alone: an empty object gives false at first and
    // true for both questions after preventExtensions.
    KQObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    std::vector<RValue> names;
    JS_OwnPropertyNames(o, 1, &names);
    bool answer = true;
    for (RValue& name : names) {
        JSTemp current;
        JS_GetOwn(o, &current, JSV_Text(name));
        // The writable bit counts only for a property that holds a value. An accessor has none, so
        // it cannot stop an object from being frozen.
        const bool data = !JSV_IsAbsent(current.v) && !JS_IsAccessor(&current.v);
        if ((current.v.flags & JS_ATTR_CONFIGURABLE) || (frozen && data && (current.v.flags & JS_ATTR_WRITABLE))) {
            answer = false;
            break;
        }
    }
    JS_ReleaseNames(&names);
    JSV_SetBool(result, answer && !o->IsExtensible());
}

void IsSealed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { TestRestricted(result, argc, args, false); }
void IsFrozen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { TestRestricted(result, argc, args, true); }

// ---- Object.prototype ----

void ProtoToString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    // Without an object the class part is empty and the text is "[object ]". No exception is
    // raised.
    const std::string text = std::string("[object ") + (o ? JS_ClassOf(o) : "") + "]";
    JSV_SetString(result, text.c_str());
}

void ProtoToLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    JSTemp m;
    // Looks toString up on the object itself, so a script's own toString is used before the one
    // from Object.prototype.
    if (o) JS_Get(o, &m, "toString");
    if (!o || !JS_IsCallable(&m.v)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // Passes o as this with no arguments. The callee writes straight into result.
    JS_Call(o, result, m.v.pObj, 0, nullptr);
}

void ProtoValueOf(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    JSV_SetObject(result, JS_ThisObject(self));
}

// The own property of this named by args[0]: JS_DONE with current filled.
int OwnByArgument(CInstance* self, int argc, RValue* args, RValue* current)
{
    // Shared by hasOwnProperty and propertyIsEnumerable. The name is converted before the object
    // is looked at, so a failing conversion comes first. A missing object still gives JS_DONE and
    // leaves current as the caller made it.
    KQObjectBase* o = JS_ThisObject(self);
    const RValue undefined = RValue_Undefined();
    JSTemp name;
    const int status = NameOf(ArgOrUndefined(argc, args, 0, &undefined), &name, "NoMessage");
    if (status != JS_DONE) return status;
    if (o) JS_GetOwn(o, current, JSV_Text(name.v));
    return JS_DONE;
}

void ProtoHasOwnProperty(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp current;
    if (OwnByArgument(self, argc, args, &current) != JS_DONE) return;
    // Only own properties count. One that holds undefined is still present, because the test is
    // for unset.
    JSV_SetBool(result, !JSV_IsUnset(current.v));
}

void ProtoPropertyIsEnumerable(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp current;
    if (OwnByArgument(self, argc, args, &current) != JS_DONE) return;
    // Absence is tested first, as the flags mean something only when a property was found.
    JSV_SetBool(result, !JSV_IsAbsent(current.v) && (current.v.flags & JS_ATTR_ENUMERABLE));
}

void ProtoIsPrototypeOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = JS_ThisObject(self);
    // A non-object argument leaves v null, so the loop does not run and the answer is false.
    KQObjectBase* v = argc > 0 ? JSV_ObjectOf(args[0]) : nullptr;
    bool found = false;
    // The chain is walked a bounded number of steps: a cycle made through
    // the internal properties must not hang the script.
    for (int steps = 0; v && steps < 100000 && !found; ++steps) {
        // Steps up before comparing, so an object is not its own prototype. The test of v on the
        // next line matters at the end of the chain, where a null v would otherwise equal a null
        // o.
        v = JS_PrototypeOf(v);
        found = v && v == o;
    }
    JSV_SetBool(result, found);
}

// ---- Boolean.prototype ----

void BooleanToString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    // The class is checked because script can call this function on an object of another kind.
    if (!o || !JS_HasClass(o, "Boolean")) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    const RValue* v = JS_OwnValue(o, kJSPrimitiveValue);
    // An object of the right class but without a stored primitive gives "unknown-bool" and does
    // not throw.
    JSV_SetString(result, !v ? "unknown-bool" : JSV_NumberOf(*v) != 0.0 ? "true" : "false");
}

void BooleanValueOf(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    if (!o || !JS_HasClass(o, "Boolean")) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    if (const RValue* v = JS_OwnValue(o, kJSPrimitiveValue)) JSV_SetBool(result, v->v64 != 0);
}

}  // namespace

// Wraps a primitive by calling the matching constructor as if script had passed one argument. An
// object comes back as itself.
int JS_ObjectCtorToObject(RValue* out, const RValue* value)
{
    // The constructors take a non-const argument array, so they get a local copy and the caller's
    // value keeps its const promise.
    RValue arg = *value;
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    // The numeric kinds share one wrapper, so an int32 5 and a real 5 both become Number objects.
    case VALUE_INT64:
        JS_NewNumberObject(out, nullptr, nullptr, 1, &arg);
        return JS_DONE;
    case VALUE_STRING:
        JS_NewStringObject(out, nullptr, nullptr, 1, &arg);
        return JS_DONE;
    case VALUE_BOOL:
        JS_NewBooleanObject(out, nullptr, nullptr, 1, &arg);
        return JS_DONE;
    case VALUE_OBJECT:
        JSV_Set(out, value);
        return JS_DONE;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return JS_FAILED;
    default:
        // Reports the kind as a script error and also returns JS_FAILED, since callers judge the
        // conversion by its status.
        VM_ScriptError("Calling ToObject on an unhandled type %d", static_cast<int>(value->Kind()));
        return JS_FAILED;
    }
}

// Creates Object.prototype first, then the constructor, and publishes both at the end. The
// prototype gets its slots one by one, because it is the object that others take as their parent.
void JS_Object_Setup()
{
    RValue pv = JSV_Unset();
    RValue_NewObject(&pv);
    KQObjectBase* prototype = pv.pObj;
    // A null link here ends the prototype chains that lead to this object.
    JS_SetOwnObject(prototype, kJSPrototype, nullptr, JS_ATTR_HIDDEN);
    JS_SetOwnString(prototype, kJSClass, "Object", JS_ATTR_NONE);
    JS_SetOwnReal(prototype, kJSExtensible, 1.0, JS_ATTR_NONE);
    // Must come before anything that asks JS_ObjectPrototype(), as the Boolean and RegExp set-ups
    // do.
    JS_SetObjectPrototype(prototype);

    // The constructor has two entries: a plain call runs ObjectCall, and new runs ObjectConstruct
    // through the slot set next.
    KQObjectBase* constructor = JS_NewBuiltinFunction(&ObjectCall, 1, false);
    JS_SetOwnFunction(constructor, kJSConstruct, &ObjectConstruct);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toString", &ProtoToString, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toLocaleString", &ProtoToLocaleString, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "valueOf", &ProtoValueOf, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "hasOwnProperty", &ProtoHasOwnProperty, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "isPrototypeOf", &ProtoIsPrototypeOf, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "propertyIsEnumerable", &ProtoPropertyIsEnumerable, 0, JS_ATTR_HIDDEN);
    JS_SetOwnFunction(prototype, kJSGetOwnProperty, &JS_DefaultGetOwnProperty);
    JS_SetOwnFunction(prototype, kJSDefineOwnProperty, &JS_DefaultDefineOwnProperty);
    JS_SetOwnFunction(prototype, kJSDelete, &JS_DefaultDelete);
    // Functions reach methods such as hasOwnProperty through this link. It is made only when a
    // function prototype already exists.
    if (KQObjectBase* functionPrototype = JS_FunctionPrototype())
        JS_SetOwnObject(functionPrototype, kJSPrototype, prototype, JS_ATTR_NONE);

    static const struct {
        const char* name;
        BuiltinFn fn;
        // Passed to JS_AddMethod as the function's argument count, for example 3 for
        // defineProperty.
        int length;
    } kFunctions[] = {
        {"getPrototypeOf", &GetPrototypeOf, 1},     {"getOwnPropertyDescriptor", &GetOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", &GetOwnPropertyNames, 1}, {"create", &Create, 2},
        {"defineProperty", &DefineProperty, 3},     {"defineProperties", &DefineProperties, 2},
        {"seal", &Seal, 1},                         {"freeze", &Freeze, 1},
        {"preventExtensions", &PreventExtensions, 1}, {"isSealed", &IsSealed, 1},
        {"isFrozen", &IsFrozen, 1},                 {"isExtensible", &IsExtensible, 1},
        {"keys", &Keys, 1},
    };
    for (const auto& f : kFunctions) JS_AddMethod(constructor, f.name, f.fn, f.length, JS_ATTR_HIDDEN);
    // Closes the loop with the "constructor" property set above, so each of the two objects leads
    // to the other.
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_HIDDEN);

    KQObjectBase* global = Variable_GlobalScope();
    // Without a global scope the prototype and constructor still exist and are registered, but no
    // script name leads to them.
    if (!global) return;
    JS_SetOwnObject(global, "Object", constructor, JS_ATTR_NONE);
    // The global object and "zr" were made before Object.prototype existed.
    JS_SetOwnObject(global, kJSPrototype, prototype, JS_ATTR_NONE);
    if (KQObjectBase* zr = JS_ZrObject()) JS_SetOwnObject(zr, kJSPrototype, prototype, JS_ATTR_NONE);
}

// Needs JS_Object_Setup to have run, since the new prototype takes Object.prototype as its parent.
void JS_Boolean_Setup()
{
    JSTemp pv;
    JS_NewObject(&pv, nullptr, nullptr, 0, nullptr);
    KQObjectBase* prototype = pv.v.pObj;
    JS_SetBasics(prototype, JS_ObjectPrototype(), "Boolean");
    // The prototype is itself a Boolean holding 0, so calling toString on it passes the class
    // check and gives "false".
    JS_SetOwnReal(prototype, kJSPrimitiveValue, 0.0, JS_ATTR_NONE);
    JS_AddMethod(prototype, "toString", &BooleanToString, 0, JS_ATTR_NONE);
    JS_AddMethod(prototype, "valueOf", &BooleanValueOf, 0, JS_ATTR_NONE);
    JS_SetBooleanPrototype(prototype);
    KQObjectBase* constructor = JS_NewBuiltinFunction(&JS_Boolean_Call, 0, false);
    JS_SetOwnFunction(constructor, kJSConstruct, &JS_NewBooleanObject);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_NONE);
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_HIDDEN);
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "Boolean", constructor, JS_ATTR_NONE);
}

void JS_RegExp_Setup()
{
    JSTemp pv;
    JS_NewObject(&pv, nullptr, nullptr, 0, nullptr);
    KQObjectBase* prototype = pv.v.pObj;
    JS_SetBasics(prototype, JS_ObjectPrototype(), "RegExp");
    // The names are defined so that looking them up works, while the failure comes only when one
    // is called.
    for (const char* name : {"toString", "exec", "test"}) JS_AddMethod(prototype, name, &JS_Unimplemented, 0, JS_ATTR_HIDDEN);
    KQObjectBase* constructor = JS_NewBuiltinFunction(&JS_Unimplemented, 0, false);
    JS_SetOwnFunction(constructor, kJSConstruct, &JS_Unimplemented);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_NONE);
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_HIDDEN);
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "RegExp", constructor, JS_ATTR_NONE);
}

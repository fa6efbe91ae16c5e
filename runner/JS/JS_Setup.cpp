/*
 * Brings the object runtime to life and supplies the intrinsic functions compiled code calls for
 * its statements and literals. JS_Install places the hooks, JS_RegisterIntrinsics enters the
 * intrinsics in the built-in table, and JS_Setup enables the runtime and builds its objects.
 * JS_Setup ends by recording the objects the runtime itself relies on, and MarkRuntimeObjects
 * later marks them for the collector from that record. A for-in loop is spread over three
 * intrinsics that share one iterator value: one creates it, one steps it and one deletes it.
 */
#include "JS/JS_Setup.h"

#include "Code/Code_Args.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "JS/JS_Array.h"
#include "JS/JS_Chars.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Date.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Global.h"
#include "JS/JS_Iterator.h"
#include "JS/JS_JSON.h"
#include "JS/JS_Math.h"
#include "JS/JS_Number.h"
#include "JS/JS_Object.h"
#include "JS/JS_Runtime.h"
#include "JS/JS_ObjectCtor.h"
#include "JS/JS_String.h"
#include "Object/Object_Base.h"
#include "Object/Object_Instance.h"
#include "Object/Object_VarList.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

void RaiseText(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc > 0 ? KQGS(args, 0) : "";
    // The text goes through "%s", so a percent sign in a script's message is printed and not read
    // as a format.
    VM_ScriptError("%s", text ? text : "");
}

// Releases what the argument cell holds and leaves undefined in it, so the cell can be freed again
// later without harm. The result is undefined, not a success flag.
void IntrinsicDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) {
        RValue::Free(&args[0]);
        args[0] = RValue_Undefined();
    }
    JSV_SetUndefined(result);
}

void IntrinsicThis(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    JSV_SetObject(result, reinterpret_cast<KQObjectBase*>(self));
}

void IntrinsicNull(RValue* result, CInstance*, CInstance*, int, RValue*) { JSV_SetPlain(result, JSV_Null()); }

void IntrinsicOther(RValue* result, CInstance*, CInstance* other, int, RValue*)
{
    JSV_SetObject(result, reinterpret_cast<KQObjectBase*>(other));
}

void IntrinsicGlobalScope(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    JSV_SetObject(result, Variable_GlobalScope());
}

void IntrinsicNewKSLArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue::Free(result);
    *result = JSV_Unset();
    // The kind is set before the row is created, and the row is given the result cell it belongs
    // to.
    result->kind = VALUE_ARRAY;
    result->pArr = CSharedArray_New(result);
    for (int i = argc - 1; i >= 0; --i) {
        // The last element first: the row grows once.
        RValue* slot = RValue_ArrayElementForWrite(result, i);
        if (slot) RValue::Assign(slot, &args[i]);
    }
}

void ForInMismatch()
{
    VM_ScriptError("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

// An object of an archive that enables the runtime with no property list
// (made before the switch was read) gets one.
void EnsureNamedStore(KQObjectBase* object)
{
    if (object && !object->properties) object->properties = new CVariableList();
}

// A new instance gets an accessor property (attributes 1) for every
// built-in variable that does not live on "zr".
void AddBuiltinAccessors(CInstance* instance)
{
    // The property list must exist before the first accessor is set, hence the call to
    // EnsureNamedStore first.
    auto* object = static_cast<KQObjectBase*>(instance);
    EnsureNamedStore(object);
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const BUILTIN_VARIABLE* record = BuiltinVar_Get(i);
        // Entries without a name and names that are reserved words get no accessor.
        if (!record || !record->name || JS_IsReservedWord(record->name)) continue;
        JS_SetOwnObject(object, record->name, JS_NewAccessor(record->getter, record->setter), JS_ATTR_ENUMERABLE);
    }
}

// The collector's roots of the runtime: the objects it keeps for its own
// use (which a script may unlink from the global object), taken at the end
// of the set-up, and the value of an exception being thrown. Each is
// marked only while the object table still holds it there, so objects freed
// with the table at the end of a run are never touched.
struct KeptObject {
    KQObjectBase* object;
    int32_t tableIndex;
};
// Room for every error prototype and 16 others; KeepRuntimeObjects lists nine others at present.
// An object beyond the end would be left out silently, so enlarge this when the list outgrows it.
KeptObject g_kept[16 + JS_ERROR_TYPE_COUNT];
int g_keptCount = 0;

void KeepRuntimeObjects()
{
    KQObjectBase* kept[] = {
        JS_ObjectPrototype(), JS_FunctionPrototype(), JS_ArrayPrototype(), JS_ArrayLengthAccessor(),
        JS_StringPrototype(), JS_BooleanPrototype(), JS_NumberPrototype(), JS_DatePrototype(), JS_ZrObject(),
    };
    // Starting from zero lets a second set-up replace the old record instead of adding to it.
    g_keptCount = 0;
    auto keep = [](KQObjectBase* o) {
        // The table index is stored beside the pointer so that marking can check that the entry
        // still holds this very object. Null objects are skipped.
        if (o && g_keptCount < static_cast<int>(sizeof g_kept / sizeof g_kept[0])) g_kept[g_keptCount++] = {o, o->tableIndex};
    };
    for (KQObjectBase* o : kept) keep(o);
    for (int type = 0; type < JS_ERROR_TYPE_COUNT; ++type) keep(JS_ErrorPrototype(type));
}

void MarkRuntimeObjects(void*, uint8_t* marks, int32_t length)
{
    // The marker is installed for every run, but archives that do not enable the runtime have
    // nothing for it to mark.
    if (!ObjectRuntimeEnabled) return;
    for (int i = 0; i < g_keptCount; ++i)
        if (ObjectSlotTable_Get(g_kept[i].tableIndex) == g_kept[i].object) GC_MarkObject(g_kept[i].object, marks, length);
    // A thrown value may be held by nothing else while the search for its handler goes on, so it
    // counts as a root until it is no longer pending.
    if (const RValue* pending = JS_PendingException()) GC_MarkRValue(const_cast<RValue*>(pending), marks, length);
}

}  // namespace

void JS_Intrinsic_TypeOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No argument at all gives "undefined", the same as an undefined or unset value.
    const char* text = "undefined";
    if (argc > 0) {
        const RValue& v = args[0];
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: text = "number"; break;
        case VALUE_STRING: text = "string"; break;
        case VALUE_UNDEFINED:
        case VALUE_UNSET: text = "undefined"; break;
        // As the language defines it, null answers "object", while a callable object answers
        // "function".
        case VALUE_NULL: text = "object"; break;
        case VALUE_BOOL: text = "boolean"; break;
        case VALUE_OBJECT: text = v.pObj && JS_ObjectIsCallable(v.pObj) ? "function" : "object"; break;
        default: text = "[[unknown]]"; break;
        }
    }
    JSV_SetString(result, text);
}

void JS_Intrinsic_NewObject(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The arguments are pairs of name and value: for {a: 1, b: 2} they are "a", 1, "b", 2, and the
    // loop runs with i at 0 and 2. The object is held in a temporary and reaches result only when
    // complete.
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = ov.v.pObj;
    const RValue undefined = RValue_Undefined();
    for (int i = 0; i < argc; i += 2) {
        const char* name = JSV_Text(args[i]);
        // An odd count leaves the last name undefined.
        const RValue* value = i + 1 < argc ? &args[i + 1] : &undefined;
        const int32_t slot = JS_SlotIndexOf(o, name);
        // A name that has a slot in the object is stored there and must not also get a node in the
        // property list.
        if (slot >= 0) {
            if (RValue* cell = JS_SlotForWrite(o, slot)) {
                RValue::Assign(cell, value);
                cell->flags = JS_ATTR_ALL;
            }
            continue;
        }
        // Inserted without a search: a repeated name leaves two entries, the
        // later one found by look-ups.
        CVariableListNode* node = CVariableList_NewNameNode(name);
        RValue::Assign(&node->value, value);
        // The attributes live in the value's flags, so they are set after the assignment, which
        // could otherwise overwrite them.
        node->value.flags = JS_ATTR_ALL;
        o->properties->InsertNode(node);
    }
    JSV_Set(result, &ov);
}

// Builds an accessor object from up to two function objects.
void JS_Intrinsic_NewProperty(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    KQObjectBase* accessor = JS_NewAccessorObject();
    for (int i = 0; i < 2 && i < argc; ++i) {
        if (!JSV_IsObject(args[i])) continue;  // undefined leaves the slot unset
        // The order is crossed: the first argument goes to slot 1 and the second to slot 0.
        RValue* slot = JS_SlotForWrite(accessor, i == 1 ? 0 : 1);
        if (!slot) continue;
        *slot = JSV_Object(args[i].pObj);
        // JSV_Object makes an ordinary object value; the kind is changed afterwards so that the
        // slot is recognised as part of an accessor.
        slot->kind = VALUE_ACCESSOR;
    }
    JSV_SetObject(result, accessor);
}

void JS_Intrinsic_ForInIterator(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t k = argc > 0 ? args[0].Kind() : VALUE_UNDEFINED;
    // Looping over undefined or null is no error. It yields undefined in place of an iterator,
    // which ForInDelete accepts but ForInNext does not, so the calling code has to skip the steps
    // of the loop.
    if (k == VALUE_UNDEFINED || k == VALUE_NULL) {
        JSV_SetUndefined(result);
        return;
    }
    JSTemp object;
    if (F_JS_ToObject(&object, &args[0]) != JS_DONE || !JSV_IsObject(object.v)) {
        if (!JS_ExceptionPending()) JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    // The iterator is allocated here and freed only by JS_Intrinsic_ForInDelete, so each loop must
    // reach that call, also when it is left early.
    auto* it = new CPropertyIterator(object.v.pObj, 1);
    it->walkPrototypes = true;
    RValue v = JSV_Ptr(it);
    // The kind of its own lets the other two intrinsics tell an iterator from any other value
    // before they cast the pointer.
    v.kind = VALUE_ITERATOR;
    JSV_SetPlain(result, v);
}

void JS_Intrinsic_ForInNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || args[0].Kind() != VALUE_ITERATOR || !args[0].ptr) {
        ForInMismatch();
        return;
    }
    auto* it = static_cast<CPropertyIterator*>(args[0].ptr);
    JSTemp name;
    // Undefined marks the end of the loop; a property name is a string, so the two cannot be
    // confused.
    if (it->Next(&name)) JSV_Set(result, &name);
    else JSV_SetUndefined(result);
}

void JS_Intrinsic_ForInDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    // Undefined means that no iterator was made or that it was deleted before; both are fine.
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED) return;
    if (args[0].Kind() != VALUE_ITERATOR) {
        ForInMismatch();
        return;
    }
    delete static_cast<CPropertyIterator*>(args[0].ptr);
    // Clearing the cell turns a second delete of the same cell into a no-op instead of a double
    // free.
    args[0] = RValue_Undefined();
}

// Registers the table from top to bottom, and the header calls that order fixed, so add or move
// entries with care. A count of 0 in the table stands for any number of arguments, not for none.
void JS_RegisterIntrinsics()
{
    static const struct {
        const char* name;
        BuiltinFn fn;
        int argc;
    } kIntrinsics[] = {
        {"$ERROR", &RaiseText, 1},
        {"ERROR", &RaiseText, 1},
        {"testFailed", &RaiseText, 1},
        {"@@typeof@@", &JS_Intrinsic_TypeOf, 1},
        {"@@new@@", &JS_Intrinsic_New, 1},
        {"@@delete@@", &IntrinsicDelete, 1},
        {"@@try_hook@@", &JS_Intrinsic_TryHook, 2},
        {"@@try_unhook@@", &JS_Intrinsic_TryUnhook, 0},
        {"@@throw@@", &JS_Intrinsic_Throw, 1},
        {"@@finish_catch@@", &JS_Intrinsic_FinishCatch, 0},
        {"@@finish_finally@@", &JS_Intrinsic_FinishFinally, 0},
        {"@@script_ref@@", &JS_Intrinsic_ScriptRef, 0},
        {"@@instanceof@@", &JS_Intrinsic_InstanceOf, 2},
        {"@@This@@", &IntrinsicThis, 0},
        {"@@Null@@", &IntrinsicNull, 0},
        {"@@Other@@", &IntrinsicOther, 0},
        {"@@GlobalScope@@", &IntrinsicGlobalScope, 0},
        {"@@NewKSLArray@@", &IntrinsicNewKSLArray, 0},
        {"@@NewArray@@", &JS_Intrinsic_NewArray, 0},
        {"@@NewObject@@", &JS_Intrinsic_NewObject, 0},
        {"@@NewProperty@@", &JS_Intrinsic_NewProperty, 0},
        {"@@ForInIterator@@", &JS_Intrinsic_ForInIterator, 0},
        {"@@ForInIteratorGetNext@@", &JS_Intrinsic_ForInNext, 0},
        {"@@ForInIteratorDelete@@", &JS_Intrinsic_ForInDelete, 0},
    };
    // The compiler passes those of no registered count what the construct
    // needs: literals their elements, iterators their object, script_ref its
    // script.
    for (const auto& i : kIntrinsics)
        Builtin_Register(i.name, i.fn, i.argc == 0 ? BuiltinArity(0).AnyCount() : BuiltinArity(i.argc), 1);
}

// The flag and the global object's property list come first because the steps after them put
// properties on that object. Functions and Object precede the later types, which need their
// prototypes: JS_String_Setup, for one, builds on JS_ObjectPrototype. KeepRuntimeObjects must stay
// last, since it records the pointers the steps before it have set.
void JS_Setup()
{
    ObjectRuntimeEnabled = true;
    EnsureNamedStore(Variable_GlobalScope());
    JS_ResetExceptions();
    JS_Function_Setup();
    JS_Global_Setup();
    JS_Object_Setup();
    JS_Array_Setup();
    JS_String_Setup();
    JS_Math_Setup();
    JS_Boolean_Setup();
    JS_Error_Setup();
    JS_Number_Setup();
    JS_Date_Setup();
    JS_RegExp_Setup();
    JS_JSON_Setup();
    KeepRuntimeObjects();
}

// Resetting the count is enough, since the marker looks only at the first g_keptCount entries.
void JS_ForgetRuntimeObjects() { g_keptCount = 0; }

void JS_Install()
{
    JS_SetWhiteSpaceTest(&JS_IsWhiteSpace);
    JS_SetObjectToNumberHook([](RValue* value) { return JS_NumberOf(value); });
    // The services are read, given one new member and stored again, so the members set by others
    // stay in place.
    CInstanceServices instances = Instance_GetServices();
    instances.addBuiltinAccessors = AddBuiltinAccessors;
    Instance_SetServices(instances);
    JS_InstallInterpreterSeam();
    GC_AddRootMarker(MarkRuntimeObjects);
}

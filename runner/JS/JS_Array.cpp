#include "JS/JS_Array.h"

#include <cmath>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Object.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_VarList.h"
#include "Variable/Variable_Global.h"

namespace {

KQObjectBase* g_arrayPrototype = nullptr;
// One "length" accessor serves every array: its functions read and write the
// array they are called on.
KQObjectBase* g_lengthAccessor = nullptr;

bool IsArray(KQObjectBase* object) { return object && JS_HasClass(object, "Array"); }

bool RefuseLength()
{
    JS_ThrowRangeError("NoMessage");
    return false;
}

// The store of an Array object (not of an Arguments object).
KQObjectBase* ArrayStore(KQObjectBase* object) { return IsArray(object) ? JS_ElementStore(object) : nullptr; }

}  // namespace

KQObjectBase* JS_ArrayPrototype() { return g_arrayPrototype; }
KQObjectBase* JS_ArrayLengthAccessor() { return g_lengthAccessor; }

KQObjectBase* JS_ElementStore(KQObjectBase* object)
{
    const RValue* v = JS_PeekSlot(object, 1);
    return v ? JSV_ObjectOf(*v) : nullptr;
}

void JS_SetElementStore(KQObjectBase* object, KQObjectBase* store)
{
    if (RValue* cell = JS_SlotForWrite(object, 1)) JSV_SetObject(cell, store, JS_ATTR_NONE);
}

uint32_t JS_ArrayLength(KQObjectBase* array)
{
    KQObjectBase* store = JS_ElementStore(array);
    return store && store->length > 0 ? static_cast<uint32_t>(store->length) : 0;
}

bool JS_ResizeStore(KQObjectBase* store, uint32_t n, const RValue& fill)
{
    if (n > kJSArrayMaxLength) return RefuseLength();
    const int32_t oldCapacity = store->slots ? store->capacity : 0;
    const auto capacity = static_cast<int32_t>(n);
    if (capacity == oldCapacity && store->slots) return true;
    for (int32_t i = capacity; i < oldCapacity; ++i) RValue::Clear(&store->slots[i]);
    RValue* oldBase = store->slots;
    RValue* slots = nullptr;
    if (capacity > 0) {
        slots = static_cast<RValue*>(
            oldBase ? MEM_REALLOC(oldBase, sizeof(RValue) * static_cast<size_t>(capacity))
                    : MEM_ALLOC(sizeof(RValue) * static_cast<size_t>(capacity)));
        if (!slots) return RefuseLength();
        for (int32_t i = oldCapacity; i < capacity; ++i) {
            slots[i] = fill;
        }
        if (oldBase && slots != oldBase)
            RValue_RebaseOwners(reinterpret_cast<uintptr_t>(oldBase), slots,
                                static_cast<size_t>(std::min(oldCapacity, capacity)));
    } else {
        MEM_FREE(oldBase);
    }
    store->slots = slots;
    store->capacity = capacity;
    if (store->length > capacity) store->length = capacity;
    return true;
}

bool JS_ArraySetElement(KQObjectBase* store, uint32_t i, const RValue* value)
{
    if (i >= kJSArrayMaxLength) return RefuseLength();
    // The value may be an element of this very store, which growing moves.
    JSTemp copy(*value);
    const auto index = static_cast<int32_t>(i);
    const int32_t capacity = store->slots ? store->capacity : 0;
    if (index >= capacity) {
        const int64_t grown = int64_t{capacity} * 3 / 2;
        int64_t want = index < grown ? grown : int64_t{index} + 1;
        if (want > kJSArrayMaxLength) want = kJSArrayMaxLength;
        if (!JS_ResizeStore(store, static_cast<uint32_t>(want), JSV_Unset())) return false;
    }
    if (index >= store->length) {
        for (int32_t k = store->length; k < index; ++k) {
            if (store->slots[k].Kind() == VALUE_UNSET) store->slots[k] = RValue_Undefined();
        }
        store->length = index + 1;
    }
    RValue* cell = &store->slots[index];
    RValue::Free(cell);
    *cell = copy.v;
    copy.v = JSV_Unset();
    cell->flags = JS_ATTR_HIDDEN;
    return true;
}

bool JS_NewArray(RValue* out, uint32_t n)
{
    if (n > kJSArrayMaxLength) return RefuseLength();
    JSTemp av;
    JS_NewObject(&av, nullptr, nullptr, 0, nullptr);
    KQObjectBase* a = av.v.pObj;
    JS_SetOwnObject(a, kJSPrototype, g_arrayPrototype, JS_ATTR_NONE);
    JS_SetOwnString(a, kJSClass, "Array", JS_ATTR_NONE);
    JS_SetOwnReal(a, kJSExtensible, 1.0, JS_ATTR_NONE);
    JS_SetOwnFunction(a, kJSGetOwnProperty, &JS_Array_GetOwnProperty);
    JS_SetOwnFunction(a, kJSDefineOwnProperty, &JS_Array_DefineOwnProperty);
    if (!g_lengthAccessor) g_lengthAccessor = JS_NewNativeAccessor(&JS_Array_GetLength, &JS_Array_SetLength);
    JS_SetOwnObject(a, "length", g_lengthAccessor, JS_ATTR_HIDDEN);
    JS_SetPrototypeSlot(a, JS_NewPrototypeCompanion(a), JS_ATTR_NONE);
    KQObjectBase* store = KQObjectBase_AllocPooled(static_cast<int32_t>(n), VALUE_UNSET, true);
    store->kind = OBJECT_KIND_PLAIN;
    store->scope = nullptr;
    JS_SetElementStore(a, store);
    JSV_Set(out, &av);
    return true;
}

// ---- index names -------------------------------------------------------------------------

void JS_Array_GetOwnProperty(KQObjectBase* object, RValue* out, const char* name)
{
    int32_t index = 0;
    if (JS_IsIndexName(name, &index)) {
        const RValue target = JSV_Object(object);
        const RValue key = RValue_Real(index);
        JSV_SetUnset(out);
        JS_GetByKey(&target, &key, out);
        return;
    }
    JS_DefaultGetOwnProperty(object, out, name);
}

int JS_Array_DefineOwnProperty(KQObjectBase* object, const char* name, const RValue* desc, bool throwFlag)
{
    int32_t index = 0;
    if (JS_IsIndexName(name, &index)) {
        const RValue target = JSV_Object(object);
        const RValue key = RValue_Real(index);
        JS_PutByKey(&target, &key, desc);
        return 1;
    }
    return JS_DefaultDefineOwnProperty(object, name, desc, throwFlag);
}

void JS_Array_Put(KQObjectBase* object, const RValue* value, const char* name)
{
    int32_t index = 0;
    if (JS_IsIndexName(name, &index)) {
        const RValue target = JSV_Object(object);
        const RValue key = RValue_Real(index);
        JS_PutByKey(&target, &key, value);
        return;
    }
    JS_DefineOwnProperty(object, name, value, false);
}

void JS_Arguments_GetOwnProperty(KQObjectBase* object, RValue* out, const char* name)
{
    int32_t index = 0;
    KQObjectBase* store = JS_ElementStore(object);
    if (JS_IsIndexName(name, &index) && store && index < store->length) {
        const RValue* cell = JS_PeekSlot(store, index);
        if (cell) JSV_Set(out, cell);
        else JSV_SetUndefined(out);
        return;
    }
    JS_DefaultGetOwnProperty(object, out, name);
}

void JS_Arguments_Put(KQObjectBase* object, const RValue* value, const char* name)
{
    int32_t index = 0;
    KQObjectBase* store = JS_ElementStore(object);
    if (JS_IsIndexName(name, &index) && store) {
        if (RValue* cell = JS_SlotForWrite(store, index)) RValue::Assign(cell, value);
        return;
    }
    JS_DefineOwnProperty(object, name, value, false);
}

// ---- by key ----------------------------------------------------------------------------------

bool JS_GetByKey(const RValue* target, const RValue* key, RValue* out)
{
    if (target->kind != VALUE_OBJECT || !target->pObj) return false;
    KQObjectBase* object = target->pObj;
    if (IsArray(object)) {
        RValue k = *key;  // read only
        const int32_t i = key->Kind() == VALUE_REAL ? Real_ToInt32(key->val) : KQGI32(&k, 0);
        KQObjectBase* store = JS_ElementStore(object);
        const auto length = store ? static_cast<uint32_t>(store->length) : 0u;
        if (static_cast<uint32_t>(i) < length) JSV_Set(out, &store->slots[i]);
        else JSV_SetUndefined(out);
        return true;
    }
    if (!object->properties) return false;
    CVariableListNode* node = object->properties->FindByValue(key);
    if (!node) return false;
    JSV_Set(out, &node->value);
    return true;
}

bool JS_PutByKey(const RValue* target, const RValue* key, const RValue* value)
{
    if (target->kind != VALUE_OBJECT || !target->pObj) return false;
    KQObjectBase* object = target->pObj;
    if (IsArray(object) && key->Kind() == VALUE_REAL) {
        const double t = std::trunc(key->val);
        if (t >= 0 && t == key->val) {
            KQObjectBase* store = JS_ElementStore(object);
            if (store && t <= 4294967295.0) {
                if (t >= kJSArrayMaxLength) return RefuseLength();
                return JS_ArraySetElement(store, static_cast<uint32_t>(t), value);
            }
        }
    }
    // A later write to the same key replaces the entry; reads find the newest
    // value either way, and the store does not grow with every write.
    if (!object->properties) object->properties = new CVariableList();
    CVariableListNode* node = object->properties->FindByValue(key);
    if (!node) {
        node = CVariableList_NewValueNode(key);
        object->properties->InsertNode(node);
    }
    RValue::Assign(&node->value, value);
    return true;
}

// ---- "length" ------------------------------------------------------------------------------------

void JS_Array_GetLength(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* store = ArrayStore(JS_ThisObject(self));
    JSV_SetReal(result, store ? static_cast<double>(static_cast<uint32_t>(store->length)) : 0.0);
}

void JS_Array_SetLength(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* store = ArrayStore(JS_ThisObject(self));
    if (!store || argc < 1) return;
    const uint32_t n = KQGU32(args, 0);
    if (n > kJSArrayMaxLength) {
        RefuseLength();
        return;
    }
    const auto length = static_cast<int32_t>(n);
    for (int32_t i = length; i < store->length; ++i) JSV_SetUnset(&store->slots[i]);
    if (!JS_ResizeStore(store, n, RValue_Undefined())) return;
    store->length = length;
}

// ---- the constructor -------------------------------------------------------------------------------

void JS_Array_Constructor(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    auto fill = [&](int count, const RValue* from, uint32_t attributes) {
        JSTemp array;
        if (!JS_NewArray(&array, static_cast<uint32_t>(count))) return;
        KQObjectBase* store = JS_ElementStore(array.v.pObj);
        for (int k = 0; k < count; ++k) {
            RValue::Assign(&store->slots[k], &from[k]);
            store->slots[k].flags = attributes;
        }
        JSV_Set(result, &array);
    };
    if (argc != 1) {
        fill(argc > 0 ? argc : 0, args, JS_ATTR_HIDDEN);
        return;
    }
    const uint32_t kind = args[0].Kind();
    if (kind == VALUE_REAL) {
        const double v = KQGR(args, 0);
        if (!(v >= 0) || v > 4294967295.0 || v != std::floor(v)) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        JSTemp array;
        if (JS_NewArray(&array, v > kJSArrayMaxLength ? kJSArrayMaxLength + 1u : static_cast<uint32_t>(v)))
            JSV_Set(result, &array);
        return;
    }
    if (kind == VALUE_INT32 || kind == VALUE_INT64) {
        const int64_t v = Arg_GetNumber(args, 0);
        if (v < 0 || v > 4294967295LL) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        JSTemp array;
        if (JS_NewArray(&array, v > kJSArrayMaxLength ? kJSArrayMaxLength + 1u : static_cast<uint32_t>(v)))
            JSV_Set(result, &array);
        return;
    }
    fill(1, args, JS_ATTR_HIDDEN);
}

void JS_Intrinsic_NewArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 0 || !args) argc = 0;
    JSTemp array;
    if (!JS_NewArray(&array, static_cast<uint32_t>(argc))) return;
    KQObjectBase* store = JS_ElementStore(array.v.pObj);
    for (int k = 0; k < argc; ++k) {
        RValue::Assign(&store->slots[k], &args[k]);
        store->slots[k].flags = JS_ATTR_ALL;
    }
    JSV_Set(result, &array);
}

void JS_Array_IsArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JSV_SetBool(result, argc > 0 && args[0].kind == VALUE_OBJECT && IsArray(args[0].pObj));
}

void JS_Array_Setup()
{
    KQObjectBase* prototype = JS_NewPlainObject();
    JS_SetOwnString(prototype, kJSClass, "[[Array]]", JS_ATTR_NONE);
    JS_SetOwnObject(prototype, kJSPrototype, JS_ObjectPrototype(), JS_ATTR_NONE);
    JS_SetOwnReal(prototype, kJSExtensible, 1.0, JS_ATTR_NONE);
    g_arrayPrototype = prototype;
    g_lengthAccessor = JS_NewNativeAccessor(&JS_Array_GetLength, &JS_Array_SetLength);
    JS_ArrayPrototype_AddMethods(prototype);

    KQObjectBase* constructor = JS_NewBuiltinFunction(&JS_Array_Constructor, 0, false);
    JS_AddMethod(constructor, "isArray", &JS_Array_IsArray, 0, JS_ATTR_NONE);
    JS_SetOwnFunction(constructor, kJSConstruct, &JS_Array_Constructor);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_NONE);
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_NONE);
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "Array", constructor, JS_ATTR_NONE);
}

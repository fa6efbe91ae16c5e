/*
 * Keeps the properties of script objects as flagged values in a named store or in numbered slots,
 * and builds get, put, define and delete on those two places. An operation first walks the
 * prototype chain for a native method pointer kept under a bracketed name, then runs it, or the
 * default from here, on the object it started from. Writes pass from the permission test to a
 * define, to a setter or to the array and arguments routines, and the default define checks
 * attributes before it stores. The new-object functions link to one shared prototype pointer, so
 * that pointer has to be set before they are used.
 */
#include "JS/JS_Object.h"

#include <cstring>

#include "Code/Code_Variable.h"
#include "JS/JS_Array.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "Object/Object_Base.h"
#include "Object/Object_VarList.h"

namespace {

// Set through JS_SetObjectPrototype. An object made while this is still null gets a null
// "[[Prototype]]" entry, and a later set does not repair it.
KQObjectBase* g_objectPrototype = nullptr;

// Walks a prototype chain. A chain that comes back to an object it passed
// (a script can store "[[Prototype]]" on an object that had none) ends
// there instead of looping: the walk keeps a mark that it moves to the
// current object at each power of two of steps.
class ChainWalk {
public:
    explicit ChainWalk(KQObjectBase* start) : current(start), mark(start) {}
    KQObjectBase* Object() const { return current; }
    void Next()
    {
        // Example: for A -> B -> A the walk visits A, B and A again, then ends at B, because the
        // mark moved to B after the first step. An object can therefore be visited twice, which is
        // harmless for lookups that stop at the first hit.
        current = JS_PrototypeOf(current);
        if (current == mark) {
            current = nullptr;
            return;
        }
        // The mark moves after 1, then 2, then 4 further steps. The growing distance lets it end
        // up inside a loop of whatever length, even when the loop starts some way up the chain.
        if (++steps == limit) {
            mark = current;
            limit *= 2;
            steps = 0;
        }
    }

private:
    KQObjectBase* current;
    // Compared with each new current object; meeting it again proves a loop.
    KQObjectBase* mark;
    int64_t steps = 0;
    int64_t limit = 1;
};

// The first native internal method of that name on the object or its chain.
void* FindMethod(KQObjectBase* object, const char* name)
{
    // An entry of that name holding something other than a pointer is passed over, and the search
    // goes on up the chain. Callers cast the result to the function type that belongs to the name,
    // so an internal name must hold a function of exactly that signature.
    for (ChainWalk walk(object); walk.Object(); walk.Next()) {
        const RValue* v = JS_OwnValue(walk.Object(), name);
        if (v && v->Kind() == VALUE_PTR) return v->ptr;
    }
    return nullptr;
}

// Makes the store on first use, so writers need no null test. Readers go through JS_FindOwnEntry
// instead, which creates nothing.
CVariableList* NamedStore(KQObjectBase* object)
{
    if (!object->properties) object->properties = new CVariableList();
    return object->properties;
}

// Writes a named-store entry (added when absent) without any test.
void StoreNamed(KQObjectBase* object, const char* name, const RValue* value, uint32_t flags)
{
    CVariableList* store = NamedStore(object);
    CVariableListNode* node = store->Find(name);
    if (!node) {
        node = CVariableList_NewNameNode(name);
        store->InsertNode(node);
    }
    RValue::Assign(&node->value, value);
    // Set after the assignment, so the entry ends with the attributes passed in, whatever flags
    // the value or the old entry carried.
    node->value.flags = flags;
}

// The store step of a define: the variable slot of the name, else the
// named store, which a non-extensible object keeps as it is.
void StoreProperty(KQObjectBase* object, const char* name, const RValue* desc)
{
    // The slot case comes before the extensibility test because the slot belongs to the object
    // already. The default define has by then refused names that are new to a non-extensible
    // object.
    const int32_t slot = JS_SlotIndexOf(object, name);
    if (slot >= 0) {
        if (RValue* cell = JS_SlotForWrite(object, slot)) RValue::Assign(cell, desc);
        return;
    }
    if (!object->IsExtensible()) return;
    StoreNamed(object, name, desc, desc->flags);
}

int Reject(bool throwFlag) { return throwFlag ? JS_PENDING : 0; }

uint32_t Attributes(const RValue& v) { return v.flags & JS_ATTR_MASK; }

KQObjectBase* AccessorObjectOf(const RValue& v)
{
    // The object kind is what tells an accessor property from a data property whose value is an
    // ordinary object.
    return JSV_IsObject(v) && v.pObj->kind == OBJECT_KIND_ACCESSOR ? v.pObj : nullptr;
}

// The function object of an accessor slot, null when unset.
KQObjectBase* AccessorFunction(KQObjectBase* accessor, int32_t slot)
{
    // Slot 0 is the getter and slot 1 the setter. A null accessor gives null too, since
    // JS_PeekSlot accepts a null object.
    const RValue* v = JS_PeekSlot(accessor, slot);
    if (!v || v->Kind() != VALUE_ACCESSOR) return nullptr;
    return v->pObj;
}

}  // namespace

// ---- making objects -----------------------------------------------------------------

void JSV_SetString(RValue* out, const char* text) { RValue_SetString(out, text ? text : ""); }
void JSV_SetStringLen(RValue* out, const char* text, size_t length)
{
    // A null text gives the empty string and its length is ignored, so no bytes are read through
    // the null pointer.
    RValue_SetStringLen(out, text ? text : "", text ? length : 0);
}

double JS_NaN()
{
    // Exponent and fraction bits all set with the sign clear: a quiet NaN with one fixed bit
    // pattern. memcpy moves the bits without breaking the aliasing rules.
    constexpr uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

KQObjectBase* JS_ObjectPrototype() { return g_objectPrototype; }
void JS_SetObjectPrototype(KQObjectBase* prototype) { g_objectPrototype = prototype; }

// Gives a bare object with no prototype, class or internal methods; JS_NewObject adds those.
void RValue_NewObject(RValue* value)
{
    KQObjectBase* object = KQObjectBase_AllocPooled(g_InstanceVariableNames.capacity, VALUE_UNSET, false);
    object->kind = OBJECT_KIND_PLAIN;
    object->scope = nullptr;
    NamedStore(object);
    JSV_SetObject(value, object);
}

void JS_NewObject(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_NewObject(result);
    KQObjectBase* object = result->pObj;
    JS_SetBasics(object, g_objectPrototype, "Object");
    // Own copies of the three methods let FindMethod stop at the object itself, and they keep a
    // method of a prototype from taking over for this object.
    JS_SetOwnFunction(object, kJSGetOwnProperty, &JS_DefaultGetOwnProperty);
    JS_SetOwnFunction(object, kJSDelete, &JS_DefaultDelete);
    JS_SetOwnFunction(object, kJSDefineOwnProperty, &JS_DefaultDefineOwnProperty);
}

// The new object is handed back as a bare pointer, so the caller has to store it somewhere that
// keeps it reachable.
KQObjectBase* JS_NewPlainObject()
{
    RValue v = JSV_Unset();
    JS_NewObject(&v, nullptr, nullptr, 0, nullptr);
    return v.pObj;
}

KQObjectBase* JS_NewPrototypeCompanion(KQObjectBase* owner)
{
    KQObjectBase* companion = KQObjectBase_AllocPooled(g_InstanceVariableNames.capacity, VALUE_UNSET, false);
    companion->kind = OBJECT_KIND_PLAIN;
    companion->scope = nullptr;
    NamedStore(companion);
    // The companion gets no class and no methods of its own. JS_ClassOf gives "" for it, and its
    // operations use the methods found up its chain or the defaults.
    JS_SetOwnObject(companion, "constructor", owner, JS_ATTR_HIDDEN);
    JS_SetOwnObject(companion, kJSPrototype, g_objectPrototype, JS_ATTR_NONE);
    return companion;
}

KQObjectBase* JS_NewAccessorObject()
{
    // Two slots are enough for the getter and the setter. No named store is made, which the
    // own-entry readers allow for.
    KQObjectBase* accessor = KQObjectBase_AllocPooled(2, VALUE_UNSET, false);
    accessor->kind = OBJECT_KIND_ACCESSOR;
    accessor->scope = nullptr;
    return accessor;
}

// ---- internal properties and slots ---------------------------------------------------

CVariableListNode* JS_FindOwnEntry(KQObjectBase* object, const char* name)
{
    if (!object || !object->properties || !name) return nullptr;
    return object->properties->Find(name);
}

const RValue* JS_OwnValue(KQObjectBase* object, const char* name)
{
    CVariableListNode* node = JS_FindOwnEntry(object, name);
    // An entry can exist and still hold an unset value; it counts as absent, so callers fall
    // through to the slot or to the prototype. The pointer returned leads into the node and is
    // good only until the entry is removed.
    if (!node || node->value.Kind() == VALUE_UNSET) return nullptr;
    return &node->value;
}

void* JS_OwnPointer(KQObjectBase* object, const char* name)
{
    const RValue* v = JS_OwnValue(object, name);
    return v && v->Kind() == VALUE_PTR ? v->ptr : nullptr;
}

KQObjectBase* JS_PrototypeOf(KQObjectBase* object)
{
    const RValue* v = JS_OwnValue(object, kJSPrototype);
    return v ? JSV_ObjectOf(*v) : nullptr;
}

bool JS_HasClass(KQObjectBase* object, const char* className)
{
    return strcmp(JS_ClassOf(object), className) == 0;
}

const char* JS_ClassOf(KQObjectBase* object)
{
    const RValue* v = JS_OwnValue(object, kJSClass);
    return v ? JSV_Text(*v) : "";
}

void JS_SetOwn(KQObjectBase* object, const char* name, const RValue* value, uint32_t flags)
{
    StoreNamed(object, name, value, flags);
}

void JS_SetOwnObject(KQObjectBase* object, const char* name, KQObjectBase* target, uint32_t flags)
{
    // A null target is stored as a null value, not left out, so the entry exists and replaces an
    // earlier link.
    const RValue v = target ? JSV_Object(target) : JSV_Null();
    StoreNamed(object, name, &v, flags);
}

void JS_SetOwnPointer(KQObjectBase* object, const char* name, const void* pointer)
{
    const RValue v = JSV_Ptr(pointer);
    StoreNamed(object, name, &v, JS_ATTR_NONE);
}

void JS_SetOwnString(KQObjectBase* object, const char* name, const char* text, uint32_t flags)
{
    JSTemp s;
    JSV_SetString(&s, text);
    StoreNamed(object, name, &s, flags);
}

void JS_SetOwnReal(KQObjectBase* object, const char* name, double d, uint32_t flags)
{
    const RValue v = RValue_Real(d);
    StoreNamed(object, name, &v, flags);
}

void JS_SetBasics(KQObjectBase* object, KQObjectBase* prototype, const char* className)
{
    JS_SetOwnObject(object, kJSPrototype, prototype, JS_ATTR_NONE);
    JS_SetOwnString(object, kJSClass, className, JS_ATTR_NONE);
    JS_SetOwnReal(object, kJSExtensible, 1.0, JS_ATTR_NONE);
}

int32_t JS_SlotIndexOf(KQObjectBase* object, const char* name)
{
    const int32_t index = Variable_FindIndex(object, name);
    // A name can have an index in the shared name table that lies beyond this object's slots. With
    // 10 slots, index 9 is a slot and index 10 gives -1, which sends the name to the named store.
    return index >= 0 && index < object->length ? index : -1;
}

RValue* JS_PeekSlot(KQObjectBase* object, int32_t i)
{
    if (!object || i < 0) return nullptr;
    // A dense array answers by itself and is bounded by length; otherwise the sparse map is asked.
    // Nothing is allocated, so a read leaves the object as it was.
    if (object->slots) return i < object->length ? &object->slots[i] : nullptr;
    return object->slotMap ? object->slotMap->FindCell(i) : nullptr;
}

RValue* JS_SlotForWrite(KQObjectBase* object, int32_t i)
{
    if (!object || i < 0) return nullptr;
    if (object->slots) return i < object->length ? &object->slots[i] : nullptr;
    // Only sparse storage can grow here. A dense array returns null past its end, so callers test
    // the cell before writing.
    return object->FindOrAllocSlot(i);
}

KQObjectBase* JS_PrototypeSlotObject(KQObjectBase* object)
{
    const RValue* v = JS_PeekSlot(object, 0);
    return v ? JSV_ObjectOf(*v) : nullptr;
}

void JS_SetPrototypeSlot(KQObjectBase* object, KQObjectBase* target, uint32_t flags)
{
    if (RValue* cell = JS_SlotForWrite(object, 0)) JSV_SetObject(cell, target, flags);
}

// ---- property operations --------------------------------------------------------------

void JS_GetOwn(KQObjectBase* object, RValue* out, const char* name)
{
    // Cleared first, so a null object reads as absent.
    JSV_SetUnset(out);
    if (!object) return;
    // An object with none on its chain (an instance, an activation object)
    // reads its own stores as the default does.
    auto fn = reinterpret_cast<JSGetOwnPropertyFn>(FindMethod(object, kJSGetOwnProperty));
    (fn ? fn : &JS_DefaultGetOwnProperty)(object, out, name);
}

void JS_Get(KQObjectBase* object, RValue* out, const char* name)
{
    // JS_GetOwn runs once for each object visited and picks that object's own method, so objects
    // with different get-own methods can share a chain.
    for (ChainWalk walk(object); walk.Object(); walk.Next()) {
        JS_GetOwn(walk.Object(), out, name);
        if (!JSV_IsUnset(*out)) return;
    }
    JSV_SetUnset(out);
}

void JS_GetWithAccessor(KQObjectBase* object, RValue* out, const char* name)
{
    JS_Get(object, out, name);
    if (!AccessorObjectOf(*out)) return;
    const RValue accessor = *out;  // an object value: nothing to release
    *out = JSV_Unset();
    // The getter runs with the object the read began on, not the prototype that holds the
    // accessor. The accessor value is moved aside first because out is about to receive the
    // result.
    JS_CallAccessorGetter(object, out, &accessor);
}

int JS_DefineOwnProperty(KQObjectBase* object, const char* name, const RValue* desc, bool throwFlag)
{
    auto fn = reinterpret_cast<JSDefineOwnPropertyFn>(FindMethod(object, kJSDefineOwnProperty));
    return (fn ? fn : &JS_DefaultDefineOwnProperty)(object, name, desc, throwFlag);
}

bool JS_CanPut(KQObjectBase* object, const char* name)
{
    JSTemp own;
    JS_GetOwn(object, &own, name);
    if (JSV_IsAbsent(own.v)) {
        // With no own value, an inherited data property decides by its writable bit: a read-only
        // property on a prototype blocks a new own property of that name. Otherwise the object's
        // extensibility decides.
        if (JS_PrototypeOf(object)) {
            JSTemp inherited;
            JS_Get(object, &inherited, name);
            if (!JSV_IsAbsent(inherited.v) && !AccessorObjectOf(inherited.v))
                return (inherited.v.flags & JS_ATTR_WRITABLE) != 0;
        }
        return object->IsExtensible();
    }
    // An own accessor carries no writable bit; having a setter is what makes it writable.
    if (KQObjectBase* accessor = AccessorObjectOf(own.v)) return AccessorFunction(accessor, 1) != nullptr;
    return (own.v.flags & JS_ATTR_WRITABLE) != 0;
}

int JS_Put(KQObjectBase* object, const RValue* value, const char* name, bool throwFlag)
{
    // Without the throw flag a refused write is dropped silently and still reports JS_DONE, so the
    // code returned does not tell whether the value was stored.
    if (!JS_CanPut(object, name)) {
        if (!throwFlag) return JS_DONE;
        JS_ThrowTypeError("NoMessage");
        return JS_PENDING;
    }
    JSTemp own;
    JS_GetOwn(object, &own, name);
    if (!JSV_IsAbsent(own.v) && !AccessorObjectOf(own.v)) {
        // The new value takes over the attributes of the old one, so an assignment changes only
        // the value. A hidden property with attributes 6 stays hidden.
        JSTemp desc(*value);
        desc.v.flags = Attributes(own.v);
        if (JS_HasClass(object, "Array")) {
            JS_Array_Put(object, &desc, name);
            return JS_DONE;
        }
        if (JS_HasClass(object, "Arguments")) {
            JS_Arguments_Put(object, &desc, name);
            return JS_DONE;
        }
        return JS_DefineOwnProperty(object, name, &desc, throwFlag);
    }
    JSTemp inherited;
    if (AccessorObjectOf(own.v)) {
        // Moves the value between the two temporaries. Clearing the source leaves a single owner,
        // so it is not released twice.
        inherited.v = own.v;
        own.v = JSV_Unset();
    } else {
        JS_Get(object, &inherited, name);
    }
    if (AccessorObjectOf(inherited.v)) {
        // The setter gets the object being written to, even when the accessor sits on a prototype,
        // and no own property is created.
        JS_CallAccessorSetter(object, value, &inherited);
        return JS_DONE;
    }
    JSTemp desc(*value);
    // A property created by plain assignment is enumerable, configurable and writable.
    desc.v.flags = JS_ATTR_ALL;
    return JS_DefineOwnProperty(object, name, &desc, throwFlag);
}

void JS_Delete(KQObjectBase* object, RValue* out, const char* name, bool throwFlag)
{
    auto fn = reinterpret_cast<JSDeleteFn>(FindMethod(object, kJSDelete));
    (fn ? fn : &JS_DefaultDelete)(object, out, name, throwFlag);
}

void JS_DefaultGetOwnProperty(KQObjectBase* object, RValue* out, const char* name)
{
    JSV_SetUnset(out);
    // The named store hides a slot of the same name. An accessor object is copied out uncalled,
    // because JS_CanPut, JS_Put and the define need to see it.
    if (const RValue* v = JS_OwnValue(object, name)) {
        JSV_Set(out, v);
        return;
    }
    const int32_t slot = JS_SlotIndexOf(object, name);
    if (slot < 0) return;
    if (const RValue* cell = JS_PeekSlot(object, slot)) JSV_Set(out, cell);
}

int JS_DefaultDefineOwnProperty(KQObjectBase* object, const char* name, const RValue* desc, bool throwFlag)
{
    JSTemp current;
    // Reads through the object's own get-own method, so the checks below compare with what that
    // method reports, which need not be the default stores.
    JS_GetOwn(object, &current, name);
    if (JSV_IsAbsent(current.v)) {
        if (!object->IsExtensible()) return Reject(throwFlag);
        StoreProperty(object, name, desc);
        return 1;
    }
    if (JSV_IsUnset(*desc)) return 1;
    // Redefining a property exactly as it is succeeds even when it is locked, which is why this
    // test comes before the attribute rules.
    if (JS_SameValue(&current.v, desc) && Attributes(current.v) == Attributes(*desc)) return 1;

    const bool configurable = (current.v.flags & JS_ATTR_CONFIGURABLE) != 0;
    if (!configurable) {
        // A non-configurable property cannot become configurable again, nor enumerable if it was
        // not.
        if (desc->flags & JS_ATTR_CONFIGURABLE) return Reject(throwFlag);
        if ((desc->flags & JS_ATTR_ENUMERABLE) && !(current.v.flags & JS_ATTR_ENUMERABLE))
            return Reject(throwFlag);
    }
    if (!JS_IsGenericDescriptor(desc)) {
        const bool currentData = JS_IsDataDescriptor(&current.v);
        const bool descData = JS_IsDataDescriptor(desc);
        if (currentData != descData) {
            // Between data and accessor: only a configurable property changes.
            if (!configurable) return Reject(throwFlag);
        } else if (!currentData) {
            // Two accessors: a non-configurable one keeps its functions.
            if (!configurable) {
                KQObjectBase* a = AccessorObjectOf(current.v);
                KQObjectBase* b = AccessorObjectOf(*desc);
                // Functions are compared by identity, and two missing ones count as equal.
                if (AccessorFunction(a, 0) != AccessorFunction(b, 0) ||
                    AccessorFunction(a, 1) != AccessorFunction(b, 1))
                    return Reject(throwFlag);
            }
        } else if (!configurable && !(current.v.flags & JS_ATTR_WRITABLE)) {
            // Example with a stored 5 and attributes 0: defining 6 is refused by the value test,
            // and defining 5 as writable is refused here. With attributes 4 the same property
            // would skip this branch and accept 6.
            if (desc->flags & JS_ATTR_WRITABLE) return Reject(throwFlag);
            if (!JS_SameValue(&current.v, desc)) return Reject(throwFlag);
        }
    }
    StoreProperty(object, name, desc);
    return 1;
}

bool JS_IsIndexName(const char* name, int32_t* index)
{
    int64_t value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Stops adding once the limit is reached, so the largest intermediate value is
        // 21474836469, which fits in 64 bits. "4294967296" thus yields 2147483647. The loop still
        // runs on, because a later character that is no digit must make the name fail.
        if (value < INT32_MAX) value = value * 10 + (*p - '0');
    }
    if (index) *index = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
    return true;
}

void JS_DefaultDelete(KQObjectBase* object, RValue* out, const char* name, bool throwFlag)
{
    JSV_SetBool(out, true);
    int32_t index = 0;
    // The empty name is excluded by hand, since JS_IsIndexName accepts it and would give index 0,
    // making a delete of "" clear the first element.
    if (*name && JS_IsIndexName(name, &index) &&
        (JS_HasClass(object, "Array") || JS_HasClass(object, "Arguments"))) {
        KQObjectBase* store = JS_ElementStore(object);
        RValue* cell = store && index < store->length ? JS_SlotForWrite(store, index) : nullptr;
        if (cell) {
            // An element is overwritten with undefined instead of being taken out, so the store
            // keeps its length and the later elements keep their places.
            JSV_SetUndefined(cell);
        } else {
            JSV_SetBool(out, false);
        }
        return;
    }
    CVariableListNode* node = JS_FindOwnEntry(object, name);
    RValue* cell = node && node->value.Kind() != VALUE_UNSET ? &node->value : nullptr;
    if (!cell) {
        // From here on a null node means that the cell found is a slot; the removal below relies
        // on it. An unset named entry is ignored in favour of the slot.
        node = nullptr;
        const int32_t slot = JS_SlotIndexOf(object, name);
        RValue* s = slot >= 0 ? JS_PeekSlot(object, slot) : nullptr;
        if (s && s->Kind() != VALUE_UNSET) cell = s;
    }
    // Deleting a property that does not exist succeeds, as out is already true.
    if (!cell) return;
    if (!(cell->flags & JS_ATTR_CONFIGURABLE)) {
        if (throwFlag) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        JSV_SetBool(out, false);
        return;
    }
    if (node) {
        object->properties->RemoveNode(node);
    } else {
        // A slot cannot be unlinked like a list node; an unset value marks it as absent.
        JSV_SetUnset(cell);
    }
}

// ---- descriptors ------------------------------------------------------------------------

bool JS_IsAccessor(const RValue* value) { return AccessorObjectOf(*value) != nullptr; }

// Fields are read with JS_Get, so inherited ones count. On JS_FAILED desc keeps its old value,
// because the result is built in a temporary. Example: a value of 5 with writable true gives 5
// with attributes 4; a getter with enumerable true gives an accessor object with attributes 1.
int JS_ToPropertyDescriptor(RValue* desc, const RValue* object)
{
    KQObjectBase* o = JSV_ObjectOf(*object);
    if (!o) return JS_FAILED;
    JSTemp d;
    d.v = RValue_Undefined();
    uint32_t attributes = 0;
    bool hasData = false;
    JSTemp field;
    JS_Get(o, &field, "value");
    // Tests for unset and not for undefined: a field explicitly set to undefined counts as given.
    if (!JSV_IsUnset(field.v)) {
        JSV_Set(&d, &field);
        hasData = true;
    }
    JS_Get(o, &field, "enumerable");
    if (!JSV_IsUnset(field.v) && JS_ToBoolean(&field)) attributes |= JS_ATTR_ENUMERABLE;
    JS_Get(o, &field, "configurable");
    if (!JSV_IsUnset(field.v) && JS_ToBoolean(&field)) attributes |= JS_ATTR_CONFIGURABLE;
    JS_Get(o, &field, "writable");
    if (!JSV_IsUnset(field.v)) {
        hasData = true;
        if (JS_ToBoolean(&field)) attributes |= JS_ATTR_WRITABLE;
    }
    KQObjectBase* accessor = nullptr;
    static const char* const kFunctions[2] = {"get", "set"};
    for (int32_t slot = 0; slot < 2; ++slot) {
        JS_Get(o, &field, kFunctions[slot]);
        if (JSV_IsUnset(field.v)) continue;
        const bool undefined = JSV_IsUndefined(field.v);
        // The value and writable fields are read before this loop, so hasData is final here and a
        // mix of data and accessor fields is refused.
        if ((!undefined && !JS_IsCallable(&field)) || hasData) return JS_FAILED;
        // One accessor object serves both functions. It is made even when the field is undefined,
        // so the result is still an accessor property, with that slot left empty.
        if (!accessor) {
            accessor = JS_NewAccessorObject();
            JSV_SetObject(&d, accessor);
        }
        if (!undefined) {
            RValue* cell = JS_SlotForWrite(accessor, slot);
            cell->pObj = field.v.pObj;
            cell->flags = 0;
            // This kind is what AccessorFunction looks for; a plain object value in the slot would
            // read as a missing function.
            cell->kind = VALUE_ACCESSOR;
        }
    }
    if (accessor) attributes &= JS_ATTR_ENUMERABLE | JS_ATTR_CONFIGURABLE;
    d.v.flags = attributes;
    RValue::Free(desc);
    *desc = d.v;
    // The value now belongs to desc, so the temporary must not release it when it goes out of
    // scope.
    d.v = JSV_Unset();
    return JS_DONE;
}

void JS_FromPropertyDescriptor(RValue* out, const RValue* desc)
{
    if (JSV_IsAbsent(*desc)) {
        JSV_SetUndefined(out);
        return;
    }
    JSTemp result;
    JS_NewObject(&result, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = result.v.pObj;
    auto define = [o](const char* name, const RValue& v) {
        // Works on a copy, because the flags of v are the attributes being described and the new
        // field needs its own full set.
        JSTemp field(v);
        field.v.flags = JS_ATTR_ALL;
        JS_DefineOwnProperty(o, name, &field, false);
    };
    if (KQObjectBase* accessor = AccessorObjectOf(*desc)) {
        KQObjectBase* getter = AccessorFunction(accessor, 0);
        KQObjectBase* setter = AccessorFunction(accessor, 1);
        define("get", getter ? JSV_Object(getter) : RValue_Undefined());
        define("set", setter ? JSV_Object(setter) : RValue_Undefined());
    } else {
        define("value", *desc);
        define("writable", JSV_Bool((desc->flags & JS_ATTR_WRITABLE) != 0));
    }
    define("enumerable", JSV_Bool((desc->flags & JS_ATTR_ENUMERABLE) != 0));
    define("configurable", JSV_Bool((desc->flags & JS_ATTR_CONFIGURABLE) != 0));
    RValue::Free(out);
    *out = result.v;
    // Ownership has passed to out; clearing the temporary keeps the object value from being
    // released here.
    result.v = JSV_Unset();
}

bool JS_IsPrimitive(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        return true;
    // Objects, pointers, accessor values and unset values end here.
    default:
        return false;
    }
}

bool JS_IsDataDescriptor(const RValue* desc)
{
    if (JSV_IsAbsent(*desc)) return false;
    return AccessorObjectOf(*desc) == nullptr;
}

bool JS_IsGenericDescriptor(const RValue* desc) { return JSV_IsUnset(*desc); }

bool JS_SameValue(const RValue* x, const RValue* y)
{
    // No numeric conversion takes place: an int32 5 and a real 5.0 are different values.
    if (x->Kind() != y->Kind()) return false;
    switch (x->Kind()) {
    case VALUE_REAL:
        return x->val == y->val;  // never for NaN
    case VALUE_INT32:
        return x->v32 == y->v32;
    case VALUE_INT64:
        return x->v64 == y->v64;
    case VALUE_STRING:
        // Lengths are compared first, so memcmp stays within both texts, and zero bytes inside a
        // string take part in the comparison.
        return JSV_TextLength(*x) == JSV_TextLength(*y) &&
               memcmp(JSV_Text(*x), JSV_Text(*y), static_cast<size_t>(JSV_TextLength(*x))) == 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return x->pObj == y->pObj;
    default:
        // For a locked, read-only bool this means that even a define with the same value is
        // refused, as the shortcut in the default define does not apply.
        return false;  // bools among them, on purpose
    }
}

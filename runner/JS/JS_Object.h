// The object model of the script object runtime: where a script object's
// properties live, its internal properties, attributes, accessor objects,
// property descriptors, and the property operations every other part of
// the runtime calls ([[GetOwnProperty]], [[Get]], [[CanPut]], [[Put]],
// [[DefineOwnProperty]], [[Delete]]), after ECMA-262 5.1 section 8.12.
//
// A script object is a KQObjectBase. A property named P lives either in the
// object's named store (its CVariableList, keyed by the string P) or in the
// variable slot of P's index in the instance-variable name table, when P has
// one below the object's slot count. Reads look in the named store first.
// Attributes sit in the flags word of the stored value: bit 0 enumerable,
// bit 1 configurable, bit 2 writable; an unset value is an absent property.
// Internal state is kept in named entries whose names are in double
// brackets ("[[Class]]", "[[Prototype]]" ...), with attributes 0.
//
// Slot 0 of an object is its prototype slot (for a function, the object its
// constructions take as "[[Prototype]]"); slot 1 of an Array or Arguments
// object holds its element store.
//
// An accessor property is an object value pointing at an accessor object
// (object kind 2) whose slot 0 holds the getter and slot 1 the setter, each
// a value of kind accessor holding a function object.
//
// Differences from ECMA-262 kept on purpose: SameValue is never true for
// bools or NaN; a define replaces value and attributes at once.
// Decided here: an object without "[[Extensible]]" is extensible everywhere;
// a configurable property may change between data and accessor; an own
// accessor reaches [[Put]] (its setter is called) and [[CanPut]].
//
// Main thread only, inside script execution.
#pragma once

#include <cstdint>

#include "JS/JS_Value.h"

class CInstance;
struct CVariableListNode;
class KQObjectBase;

// Names of the internal properties.
inline constexpr const char kJSClass[] = "[[Class]]";
inline constexpr const char kJSPrototype[] = "[[Prototype]]";
inline constexpr const char kJSExtensible[] = "[[Extensible]]";
inline constexpr const char kJSPrimitiveValue[] = "[[PrimitiveValue]]";
inline constexpr const char kJSGetOwnProperty[] = "[[GetOwnProperty]]";
inline constexpr const char kJSDefineOwnProperty[] = "[[DefineOwnProperty]]";
inline constexpr const char kJSDelete[] = "[[Delete]]";
inline constexpr const char kJSCallCpp[] = "[[Call_Cpp]]";
inline constexpr const char kJSCallScript[] = "[[Call_Script]]";
inline constexpr const char kJSCallCppBuiltin[] = "[[Call_Cpp_Builtin]]";
inline constexpr const char kJSCode[] = "[[Code]]";
inline constexpr const char kJSScope[] = "[[Scope]]";
inline constexpr const char kJSFormalParameters[] = "[[FormalParameters]]";
inline constexpr const char kJSConstruct[] = "[[Construct]]";
inline constexpr const char kJSHasInstance[] = "[[HasInstance]]";
// An activation's arguments object, which nested functions reach by depth.
inline constexpr const char kJSArguments[] = "[[Arguments]]";

// Attribute sets.
constexpr uint32_t JS_ATTR_NONE = 0;
constexpr uint32_t JS_ATTR_ENUMERABLE = RV_FLAG_ENUMERABLE;
constexpr uint32_t JS_ATTR_CONFIGURABLE = RV_FLAG_CONFIGURABLE;
constexpr uint32_t JS_ATTR_WRITABLE = RV_FLAG_WRITABLE;
constexpr uint32_t JS_ATTR_ALL = 7;
constexpr uint32_t JS_ATTR_HIDDEN = 6;  // writable and configurable, not enumerable
constexpr uint32_t JS_ATTR_MASK = 7;

// Native internal methods, kept as pointers in the internal properties.
using JSGetOwnPropertyFn = void (*)(KQObjectBase* object, RValue* out, const char* name);
using JSDefineOwnPropertyFn = int (*)(KQObjectBase* object, const char* name, const RValue* desc,
                                      bool throwFlag);
using JSDeleteFn = void (*)(KQObjectBase* object, RValue* out, const char* name, bool throwFlag);
using JSHasInstanceFn = int (*)(KQObjectBase* function, const RValue* value);

// ---- making objects ---------------------------------------------------------------

// value becomes an object value of a new plain object (the pool's, with the
// instance-variable count as slot count, no dense array, a named store).
void RValue_NewObject(RValue* value);
// A new plain Object: "[[Prototype]]" Object.prototype, "[[Class]]"
// "Object", "[[Extensible]]" 1 and the three default internal methods.
// Built-in signature; only the result is used.
void JS_NewObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
KQObjectBase* JS_NewPlainObject();
// The prototype slot companion: a new pooled object whose "constructor" is
// owner (attributes 6) and whose "[[Prototype]]" is Object.prototype.
KQObjectBase* JS_NewPrototypeCompanion(KQObjectBase* owner);
// An accessor object (kind 2, two unset slots).
KQObjectBase* JS_NewAccessorObject();

// ---- internal properties and slots --------------------------------------------------

// The own named-store entry of that name, null when none.
CVariableListNode* JS_FindOwnEntry(KQObjectBase* object, const char* name);
// The value of an own named-store entry, null when none (or unset).
const RValue* JS_OwnValue(KQObjectBase* object, const char* name);
// A pointer stored in an own entry (kind ptr), null when none.
void* JS_OwnPointer(KQObjectBase* object, const char* name);
// The object of "[[Prototype]]", null when absent or null.
KQObjectBase* JS_PrototypeOf(KQObjectBase* object);
// Whether the own "[[Class]]" is that text.
bool JS_HasClass(KQObjectBase* object, const char* className);
// The own "[[Class]]" text, "" when none.
const char* JS_ClassOf(KQObjectBase* object);
// Stores a named-store entry directly (no extensibility test): internal
// properties and the set-up of built-in objects use it.
void JS_SetOwn(KQObjectBase* object, const char* name, const RValue* value, uint32_t flags);
void JS_SetOwnObject(KQObjectBase* object, const char* name, KQObjectBase* target, uint32_t flags);
void JS_SetOwnPointer(KQObjectBase* object, const char* name, const void* pointer);
void JS_SetOwnString(KQObjectBase* object, const char* name, const char* text, uint32_t flags);
void JS_SetOwnReal(KQObjectBase* object, const char* name, double d, uint32_t flags);
template <class Fn>
inline void JS_SetOwnFunction(KQObjectBase* object, const char* name, Fn fn)
{
    JS_SetOwnPointer(object, name, reinterpret_cast<const void*>(fn));
}
// Gives the object "[[Prototype]]", "[[Class]]" and "[[Extensible]]" 1.
void JS_SetBasics(KQObjectBase* object, KQObjectBase* prototype, const char* className);

// The slot index of a name for the object (-1 when the name lives in the
// named store).
int32_t JS_SlotIndexOf(KQObjectBase* object, const char* name);
// Slot i of the object for reading, null when it does not exist.
RValue* JS_PeekSlot(KQObjectBase* object, int32_t i);
// Slot i, made when absent (null only for a dense array too short).
RValue* JS_SlotForWrite(KQObjectBase* object, int32_t i);
// The prototype slot's object (slot 0), null when it holds none.
KQObjectBase* JS_PrototypeSlotObject(KQObjectBase* object);
void JS_SetPrototypeSlot(KQObjectBase* object, KQObjectBase* target, uint32_t flags);

// ---- property operations ------------------------------------------------------------

// Through the first "[[GetOwnProperty]]" on the object or its chain; unset
// when absent.
void JS_GetOwn(KQObjectBase* object, RValue* out, const char* name);
// [[Get]]: the first object of the chain that has the property; unset when
// absent (an own property holding undefined is a hit).
void JS_Get(KQObjectBase* object, RValue* out, const char* name);
// JS_Get, with an accessor object found replaced by its getter's result
// (undefined for a missing getter).
void JS_GetWithAccessor(KQObjectBase* object, RValue* out, const char* name);
// The first "[[DefineOwnProperty]]" on the chain, else the default.
int JS_DefineOwnProperty(KQObjectBase* object, const char* name, const RValue* desc, bool throwFlag);
// [[Put]]: JS_DONE or the define's code; with the throw flag a refused
// write raises TypeError "NoMessage" (JS_PENDING).
int JS_Put(KQObjectBase* object, const RValue* value, const char* name, bool throwFlag);
bool JS_CanPut(KQObjectBase* object, const char* name);
// The "[[Delete]]" of the object or its chain, else the default; out a bool.
void JS_Delete(KQObjectBase* object, RValue* out, const char* name, bool throwFlag);

// The default internal methods. The default get-own hands an own accessor
// object over as it is (callers that read call its getter).
void JS_DefaultGetOwnProperty(KQObjectBase* object, RValue* out, const char* name);
// 1 stored (or nothing to change); refused: JS_PENDING with the throw flag, else 0.
int JS_DefaultDefineOwnProperty(KQObjectBase* object, const char* name, const RValue* desc,
                                bool throwFlag);
void JS_DefaultDelete(KQObjectBase* object, RValue* out, const char* name, bool throwFlag);

// Whether a name is an index name: every character a decimal digit (the
// empty name counts); index receives its value, saturated at 2147483647.
bool JS_IsIndexName(const char* name, int32_t* index);

// ---- accessors and descriptors ------------------------------------------------------

// An object value pointing at an accessor object.
bool JS_IsAccessor(const RValue* value);
// Calls the getter (no argument) of the accessor value with this object;
// out undefined for a missing getter. Nothing for a value that is no accessor.
void JS_CallAccessorGetter(KQObjectBase* thisObject, RValue* out, const RValue* accessor);
// Calls the setter with one argument; nothing without a setter.
void JS_CallAccessorSetter(KQObjectBase* thisObject, const RValue* value, const RValue* accessor);

// A descriptor value from a descriptor object: JS_DONE, or JS_FAILED for a
// value that is no object or an invalid descriptor.
int JS_ToPropertyDescriptor(RValue* desc, const RValue* object);
// A new descriptor object, or undefined for an undefined or unset descriptor.
void JS_FromPropertyDescriptor(RValue* out, const RValue* desc);

bool JS_IsPrimitive(const RValue* value);
bool JS_IsDataDescriptor(const RValue* desc);
bool JS_IsGenericDescriptor(const RValue* desc);
bool JS_SameValue(const RValue* x, const RValue* y);

// The well-known Object.prototype (null before the runtime is set up).
KQObjectBase* JS_ObjectPrototype();
void JS_SetObjectPrototype(KQObjectBase* prototype);

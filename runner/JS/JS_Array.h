// Array objects of the script object runtime: the element store, the index
// properties that the Array's own internal methods serve, the "length"
// accessor, the Array constructor with isArray, the array-literal intrinsic
// and the set-up of Array.prototype; the index properties of Arguments
// objects; and the property read and write by a key value (JS_GetByKey,
// JS_PutByKey) that computed keys use. After ECMA-262 5.1 section 15.4.
//
// The element store is a pooled KQObjectBase in slot 1 of the array whose
// dense slots are the elements: its length is the array's "length", its
// capacity what is allocated; an unset element is a hole. Elements written
// by JS_ArraySetElement carry attributes 6, those of a literal 7.
//
// An array holds at most kJSArrayMaxLength elements: making or growing one
// past it raises RangeError "NoMessage" and allocates nothing.
//
// An index name is a name of decimal digits only (the empty name counts);
// its index saturates at 2147483647.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "JS/JS_Value.h"

class CInstance;
class KQObjectBase;

constexpr uint32_t kJSArrayMaxLength = 1u << 24;

// out becomes a new Array of n holes; false (RangeError raised, out
// untouched) for n above the limit.
bool JS_NewArray(RValue* out, uint32_t n);
// The element store of an Array or Arguments object (slot 1), null for none.
KQObjectBase* JS_ElementStore(KQObjectBase* object);
void JS_SetElementStore(KQObjectBase* object, KQObjectBase* store);
// The length of the store of an array, 0 without one.
uint32_t JS_ArrayLength(KQObjectBase* array);

// Writes element i of the store (attributes 6), growing it; the gap up to i
// reads as undefined. False (RangeError raised) past the limit.
bool JS_ArraySetElement(KQObjectBase* store, uint32_t i, const RValue* value);
// Resizes the store's slot array to exactly n slots (the capacity); slots
// added hold fill. False (RangeError raised) past the limit.
bool JS_ResizeStore(KQObjectBase* store, uint32_t n, const RValue& fill);

// The internal methods of Array and Arguments objects.
void JS_Array_GetOwnProperty(KQObjectBase* object, RValue* out, const char* name);
int JS_Array_DefineOwnProperty(KQObjectBase* object, const char* name, const RValue* desc, bool throwFlag);
void JS_Array_Put(KQObjectBase* object, const RValue* value, const char* name);
void JS_Arguments_GetOwnProperty(KQObjectBase* object, RValue* out, const char* name);
void JS_Arguments_Put(KQObjectBase* object, const RValue* value, const char* name);

// Read and write by a key value: true when the key names something (read)
// or the value was stored (write); false for a target that is no object.
bool JS_GetByKey(const RValue* target, const RValue* key, RValue* out);
bool JS_PutByKey(const RValue* target, const RValue* key, const RValue* value);

// The "length" accessor's two natives.
void JS_Array_GetLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_SetLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

void JS_Array_Constructor(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Intrinsic_NewArray(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_IsArray(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Builds Array.prototype with its methods and the constructor (step 4).
void JS_Array_Setup();
KQObjectBase* JS_ArrayPrototype();
// The "length" accessor every array shares (the runtime keeps it alive).
KQObjectBase* JS_ArrayLengthAccessor();
// Adds the methods of Array.prototype (JS_ArrayProto.cpp).
void JS_ArrayPrototype_AddMethods(KQObjectBase* prototype);

// Variable access by slot, by id and by target.
//
// Slot level: one RValue of an instance, of the global scope object or of a
// container, read and written with an optional packed element index
// (i * 32000 + j, ARRAY_INDEX_NONE for none) under the copy-on-write rule of
// arrays. Id level: a variable id below 10000 goes to the built-in variable's
// getter or setter, a game variable (id slot + 100000) to the object's slot,
// or to its property list when it keeps its variables there.
//
// Target level: reads and writes on every instance of the room (-3), on the
// instances of an object index (0 to 99999, the object's and its
// descendants'), or on an instance id (100000 and above), and the object name
// of a target for messages. Compiled code resolves self, other, global and
// local itself; any other negative target has no instance here.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Code/Code_Convert.h"
#include "Code/Code_Value.h"
#include "Object/Object_Instance.h"
#include "Variable/Variable_Builtin.h"

// ---- target-not-found flag ---------------------------------------------------

// Set when a read on a target finds no instance; cleared at the start of each
// target read (and by the property-list reads). The bytecode interpreter turns
// it into its messages.
extern uint8_t g_VariableTargetNotFound;
inline void Variable_ClearTargetNotFound() { g_VariableTargetNotFound = 0; }
inline void Variable_SetTargetNotFound() { g_VariableTargetNotFound = 1; }
inline bool Variable_TargetNotFound() { return g_VariableTargetNotFound != 0; }

// ---- slot level ---------------------------------------------------------------

// Copies the slot (or its element [i][j] when an index is given) into out,
// releasing out's old content. An array slot becomes its record's owner when
// the record has none. An index outside the array fills the array access
// failure record, makes out the number 0 and returns false. An index on a
// slot that is not an array raises "trying to index a variable which is not
// an array" and then copies the slot itself. An unset slot gives an unset out.
bool Variable_ReadSlot(RValue* out, RValue* slot, int32_t packed);

// Writes the value into the slot, or into its element [i][j] when an index is
// given. Without an index the slot takes a copy of the value (kind, flags and
// payload); an ownerless array value becomes its record's owner first when
// the slot held an array. With an index a slot that is not an array becomes
// a new array it owns; a slot sharing a record it does not own takes a
// private copy before the element is stored (rows grow as needed). A value
// that is the slot itself leaves the slot unchanged without an index; with
// one (a[i] = a) the slot's former value is stored, an array as a copy of
// its own, so that no array ever holds itself.
void Variable_WriteSlot(RValue* slot, RValue* value, int32_t packed);

// The cell of slot number `slot` of an object: its dense element when the
// object has a dense array, else the slot map's cell, made on first use. Null
// for a negative slot and for one beyond the dense array.
RValue* Variable_SlotOf(KQObjectBase* object, int32_t slot);

// ---- id level -------------------------------------------------------------------

// The row and column of a packed index; one inside the first row (a
// one-dimensional array's) without the division.
inline void Variable_SplitIndex(int32_t packed, int32_t* i, int32_t* j)
{
    const bool firstRow = static_cast<uint32_t>(packed) < static_cast<uint32_t>(ARRAY_INDEX_STRIDE);
    *i = firstRow ? 0 : ArrayIndex_First(packed);
    *j = firstRow ? packed : ArrayIndex_Second(packed);
}

// Typed views of a payload for the inline paths. An access through the
// value's union takes an alias set that conflicts with every other access,
// so after a number stored that way the compiler loads every pointer of a
// lookup chain (map, table, record, rows, items) again; through the
// member's own type a number store conflicts with number loads alone.
inline CSharedArray* Variable_ArrayOf(const RValue* value)
{
    CSharedArray* const* record = &value->pArr;
    return *record;
}
inline RValue* Variable_OwnerOf(const CSharedArray* record)
{
    RValue* const* owner = &record->owner;
    return *owner;
}
inline void Variable_StoreNumber(RValue* cell, double payload)
{
    double* to = &cell->val;
    *to = payload;
}

// The element when its kind is a number's (a marked real, an int64, a
// bool), else null: out of line, so that the test of a real stays one. It
// reads no memory, and says so: the values a caller loaded before the call
// stay valid after it.
[[gnu::cold, gnu::noinline, gnu::const]] RValue* Variable_OtherNumberElement(RValue* element, uint32_t kind);

// Whether [i][j] lies inside the rows of an array record, and the element
// there when it does. Negative indexes fail the unsigned bounds (a row
// count and a length are never negative).
[[gnu::always_inline]] inline bool Variable_ElementIn(const CSharedArray* record, int32_t packed, RValue** element)
{
    int32_t i, j;
    Variable_SplitIndex(packed, &i, &j);
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(record->rowCount)) return false;
    const CSharedArrayRow& row = record->rows[i];
    if (static_cast<uint32_t>(j) >= static_cast<uint32_t>(row.length)) return false;
    *element = &row.items[j];
    return true;
}

// The element [i][j] of an array value whose record the value owns, when it
// lies inside the rows and holds a number: where Variable_WriteSlot stores a
// number by copying its bits, with no copy, growth or release to make.
[[gnu::always_inline]] inline RValue* Variable_OwnedNumberElement(RValue* arrayValue, int32_t packed)
{
    // The kind words compared whole (an array's carries no mark; a marked
    // number is taken out of line).
    if (arrayValue->kind != VALUE_ARRAY) return nullptr;
    CSharedArray* record = Variable_ArrayOf(arrayValue);
    if (!record || Variable_OwnerOf(record) != arrayValue) return nullptr;
    RValue* element;
    if (!Variable_ElementIn(record, packed, &element)) return nullptr;
    // A real first, with one test; the other number kinds after it.
    if (element->kind == VALUE_REAL) [[likely]]
        return element;
    return Variable_OtherNumberElement(element, element->Kind());
}

// The element [i][j] of an array value when it lies inside the rows and
// holds a real (its kind word that alone). For a write (owned) the value
// owns the record: where Variable_WriteSlot stores a real by copying its
// payload and flags, the kind word staying as it is. For a read, whoever
// owns the record: what Variable_ReadSlot copies (a read writes nothing, so
// a record shared with other holders reads the same); a record with no
// owner yet is left to Variable_ReadSlot, which makes the value its owner
// (a later write then goes in place).
template <bool owned>
[[gnu::always_inline]] inline RValue* Variable_RealElement(const RValue* arrayValue, int32_t packed)
{
    if (arrayValue->kind != VALUE_ARRAY) return nullptr;
    const CSharedArray* record = Variable_ArrayOf(arrayValue);
    if (!record) return nullptr;
    const RValue* owner = Variable_OwnerOf(record);
    if (owned ? owner != arrayValue : !owner) return nullptr;
    RValue* element;
    if (!Variable_ElementIn(record, packed, &element) || element->kind != VALUE_REAL) return nullptr;
    return element;
}

// Reads variable id of the object into out. A built-in id calls the
// variable's getter and returns its result (false for an id the table does
// not hold). A game variable of an object with no dense array but with a
// property list reads through the list; otherwise its slot is read with
// Variable_ReadSlot. A game variable without a cell (no object, a slot out of
// range) makes out the number 0 and returns false.
bool Variable_ReadById(KQObjectBase* object, int32_t id, int32_t packed, RValue* out);

// Writes variable id of the object. A built-in id calls the setter when the
// variable has one and returns its result; a read-only (or unknown) built-in
// variable returns false and nothing is written. A game variable goes to the
// property list (no dense array) or to its slot with Variable_WriteSlot, and
// the result is true; false when it has no cell (nothing written).
bool Variable_WriteById(KQObjectBase* object, int32_t id, int32_t packed, RValue* value);

// Built-in variable getters and setters take the instance: the object itself
// when it was made as an instance, else null (which the runner-wide variables
// ignore). Tests may install another cast; null restores the default.
using VariableInstanceOfFn = CInstance* (*)(KQObjectBase* object);
void Variable_SetInstanceOf(VariableInstanceOfFn fn);
CInstance* Variable_InstanceOf(KQObjectBase* object);
// The default cast is in use (so an object of the instance kind is the
// instance the built-in variables get).
extern bool g_VariableDefaultInstanceOf;

// Built-in variable id of the object when it is one float field of an
// instance (BUILTIN_VARIABLE::field) that its getter gives as it is: the
// entry, else null. What the getter and a setter that stores the field
// (fieldStore other than BUILTIN_STORE_SETTER) do is then done inline by
// the interpreter and compiled code: the read as the real of the field, the
// write with Variable_StoreField.
inline const BUILTIN_VARIABLE* Variable_FieldOf(KQObjectBase* object, int32_t id)
{
    // The limit is 0 while another instance cast is installed.
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(g_BuiltinFieldLimit) || !object ||
        object->kind != OBJECT_KIND_INSTANCE)
        return nullptr;
    const BUILTIN_VARIABLE* entry = &g_BuiltinVariables[id];
    return entry->field ? entry : nullptr;
}
// The field Variable_FieldOf's entry names (null where it gives none), for
// a read, from the fields' own table.
inline float CInstance::* Variable_FieldToRead(KQObjectBase* object, int32_t id)
{
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(g_BuiltinFieldLimit) || !object ||
        object->kind != OBJECT_KIND_INSTANCE)
        return nullptr;
    return g_BuiltinVariableFields[id];
}
// How Variable_FieldOf's entry is written (BUILTIN_STORE_SETTER where it
// gives none, or its setter does more than store the field), from the
// stores' own table: one byte, no entry to reach.
inline BuiltinFieldStore Variable_FieldStoreOf(KQObjectBase* object, int32_t id)
{
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(g_BuiltinFieldLimit) || !object ||
        object->kind != OBJECT_KIND_INSTANCE)
        return BUILTIN_STORE_SETTER;
    return g_BuiltinFieldStores[id];
}
// The write of a number as the setter of a field entry makes it (store and
// field from the entry, or from the tables at its id).
inline void Variable_StoreFieldNumber(CInstance* instance, BuiltinFieldStore store, float CInstance::* field,
                                      double number)
{
    const float single = Real_ToSingle(number);
    switch (store) {
    case BUILTIN_STORE_X: instance->SetPosition(single, instance->y); break;
    case BUILTIN_STORE_Y: instance->SetPosition(instance->x, single); break;
    default: instance->*field = single; break;
    }
}
inline void Variable_StoreField(CInstance* instance, const BUILTIN_VARIABLE* entry, RValue* value)
{
    // A marked real takes RValue_AsReal, which gives its number as well.
    Variable_StoreFieldNumber(instance, entry->fieldStore, entry->field,
                              value->kind == VALUE_REAL ? value->val : RValue_AsReal(value));
}

// Makes the property lists read and write their values with the slot level
// above and clear the target-not-found flag on their reads.
void Variable_InstallListServices();

// ---- target level -------------------------------------------------------------------
// A live instance is neither marked destroyed nor deactivated. Besides the
// room and the object lists, an object index also reaches the instances of
// the pending object-change and activation lists (changed during the current
// stage and not yet in their new lists). The id hubs match a pending instance
// to object k when its object is k or inherits from it; the slot hubs only
// when its object index is exactly k.

// Clears the target-not-found flag, then reads variable id of one instance:
// -3 the first live instance of the room; an instance id that instance
// unless it is marked destroyed (a deactivated one is read too); an object
// index the first live instance of its list, else the first live matching
// one of the pending object-change list, else of the pending activation
// list. Returns Variable_ReadById's result. When no instance qualifies the
// flag is set, out is left alone and the result is false.
bool Variable_ReadOnTarget(int32_t target, int32_t id, int32_t packed, RValue* out);

// Writes variable id of every instance the target names: -3 every live
// instance of the room; an instance id that instance unless it is marked
// destroyed; an object index every live instance of its list, then every
// live matching one of the pending object-change list and of the pending
// activation list (an instance met twice is written twice). Nothing written
// raises "Unable to find any instance for object index '%d'" (with -3 or the
// id), or for an object index "Unable to find any instance for object index
// '%d' name '%s'" ("(null)" for an object that does not exist). Returns the
// last write's result; false for other negative targets.
bool Variable_WriteOnTarget(int32_t target, int32_t id, int32_t packed, RValue* value);

// Reads slot number `slot` of the instance Variable_ReadOnTarget would choose
// (pending instances match the exact object index) with Variable_ReadSlot.
// False, with no error and no flag, when no instance qualifies.
bool Variable_ReadSlotOnTarget(int32_t target, int32_t slot, int32_t packed, RValue* out);

// Writes slot number `slot` with Variable_WriteSlot on: -3 every live
// instance of the room; an instance id that instance unless it is marked
// destroyed; an object index every live instance of its list, then every
// live instance of the pending object-change list whose object index is
// exactly the target (the pending activations are not visited). True for
// these targets even when nothing was written, false for other negative
// ones; never raises an error.
bool Variable_WriteSlotOnTarget(int32_t target, int32_t slot, int32_t packed, RValue* value);

// The object name of a target, for messages: -3 that of the first live
// instance of the room (none: the target-not-found flag is set and
// "<unknown_object>" returned); an object index Object_GetName of it; an
// instance id the name of that instance's object unless it is missing or
// marked destroyed; otherwise "<unknown_object>".
const char* Target_ObjectName(int32_t target);

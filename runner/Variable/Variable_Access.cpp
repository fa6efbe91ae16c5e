/*
 * Resolves a script variable access in steps: a target is turned into instances, a variable id
 * into a built-in accessor, a property list or a cell, and a packed index into an array element.
 * The target functions pick instances with ChooseInstance for reads and ForEachWriteTarget for
 * writes, then go through Variable_ReadById and Variable_WriteById, or straight to a slot in the
 * slot variants. Game variables kept in cells end in Variable_ReadSlot and Variable_WriteSlot,
 * which keep the array ownership that copy-on-write depends on. The state held here is the
 * target-not-found flag and the installed instance cast.
 */
#include "Variable/Variable_Access.h"

#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Object/Object_VarList.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Builtin.h"

uint8_t g_VariableTargetNotFound = 0;

namespace {

// An object made as an instance is one; every other object is not.
CInstance* InstanceByKind(KQObjectBase* object)
{
    // The downcast has no check of its own, so the kind test must come first: an object of another
    // kind has no CInstance fields behind the pointer.
    return object->kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}
// Variable_SetInstanceOf is the only writer and puts InstanceByKind in place of null, so this
// always holds a function.
VariableInstanceOfFn g_instanceOf = InstanceByKind;

bool IsArray(const RValue* value) { return value->Kind() == VALUE_ARRAY; }

// How a pending instance matches an object index: by its object or any
// ancestor (the id hubs), or by its own object index only (the slot hubs).
enum class Match { Inherited, Exact };

bool Matches(const CInstance* instance, int32_t objectIndex, Match match)
{
    if (instance->object_index == objectIndex) return true;
    // An instance without an object pointer can match by its own index only, even under Inherited.
    return match == Match::Inherited && instance->object &&
           instance->object->InheritsFrom(objectIndex);
}

CInstance* FirstLiveInRoom()
{
    if (!RunRoom) return nullptr;
    for (CInstance* instance = RunRoom->instances.head; instance; instance = instance->listNext)
        if (Instance_IsLive(instance)) return instance;
    return nullptr;
}

CInstance* FirstLivePending(const List<CInstance>& list, int32_t objectIndex, Match match)
{
    // Entries of a pending list may be null, hence the test before each use.
    for (int i = 0; i < list.Count(); ++i) {
        CInstance* instance = list[i];
        if (instance && Instance_IsLive(instance) && Matches(instance, objectIndex, match)) return instance;
    }
    return nullptr;
}

// The one instance a read on the target uses, null when none qualifies.
CInstance* ChooseInstance(int32_t target, Match match)
{
    if (target == TARGET_ALL) return FirstLiveInRoom();
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = Instance_FindById(target);
        return instance && !instance->markedDestroyed ? instance : nullptr;
    }
    if (target < 0) return nullptr;
    // An index without an object definition is not rejected here; the search goes on to the
    // pending lists. The match mode plays no part in the object's own list, so Exact narrows the
    // pending lists alone.
    if (CObject* def = Object_FindByIndex(target)) {
        for (CObjectInstanceNode* node = def->instancesAll.first; node; node = node->next)
            if (node->instance && Instance_IsLive(node->instance)) return node->instance;
    }
    if (CInstance* instance = FirstLivePending(PendingObjectChangeList, target, match))
        return instance;
    return FirstLivePending(PendingActivationList, target, match);
}

// Calls visit on every instance a write on the target reaches and returns
// how many were visited. A visit may add to the pending lists (a built-in
// setter that changes the object), so lists are walked by index and a
// node's successor is taken before its instance is visited.
template <class Visit>
int32_t ForEachWriteTarget(int32_t target, Match match, bool pendingActivations, Visit visit)
{
    int32_t visited = 0;
    if (target == TARGET_ALL) {
        for (CInstance* instance = RunRoom ? RunRoom->instances.head : nullptr; instance;) {
            CInstance* next = instance->listNext;
            if (Instance_IsLive(instance)) {
                visit(instance);
                ++visited;
            }
            instance = next;
        }
        return visited;
    }
    // An id names at most one instance, so the result is 0 or 1 and the pending lists are not
    // searched.
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = Instance_FindById(target);
        if (!instance || instance->markedDestroyed) return 0;
        visit(instance);
        return 1;
    }
    if (target < 0) return 0;
    if (CObject* def = Object_FindByIndex(target)) {
        for (CObjectInstanceNode* node = def->instancesAll.first; node;) {
            CObjectInstanceNode* next = node->next;
            if (node->instance && Instance_IsLive(node->instance)) {
                visit(node->instance);
                ++visited;
            }
            node = next;
        }
    }
    auto pending = [&](const List<CInstance>& list) {
        // Count() is read again on each pass, so an entry that a visit appends to this list is
        // reached as well. If writing to an instance from the object's list queues it for an
        // object change, the pass over that list below finds it again while it still matches, and
        // it is visited and counted twice.
        for (int i = 0; i < list.Count(); ++i) {
            CInstance* instance = list[i];
            if (instance && Instance_IsLive(instance) && Matches(instance, target, match)) {
                visit(instance);
                ++visited;
            }
        }
    };
    pending(PendingObjectChangeList);
    if (pendingActivations) pending(PendingActivationList);
    return visited;
}

constexpr const char kUnknownObject[] = "<unknown_object>";

}  // namespace

// ---- slot level -----------------------------------------------------------------

bool Variable_ReadSlot(RValue* out, RValue* slot, int32_t packed)
{
    if (IsArray(slot)) {
        CSharedArray* record = slot->pArr;
        // Ownership is the address of the holding RValue, so even a read may change the record.
        // Once the slot is the owner, a later indexed write through it needs no copy.
        if (record && !record->owner) record->owner = slot;
        if (packed == ARRAY_INDEX_NONE) {
            RValue::Assign(out, slot);
            return true;
        }
        // With a stride of 32000, packed 64005 is row 2, column 5. Each row has its own length, so
        // the column is checked against that row only after the row number has passed.
        const int32_t i = ArrayIndex_First(packed);
        const int32_t j = ArrayIndex_Second(packed);
        if (record && i >= 0 && i < record->rowCount && j >= 0 && j < record->rows[i].length) {
            RValue::Assign(out, &record->rows[i].items[j]);
            return true;
        }
        // Recorded before out changes: out may be the slot itself.
        ArrayAccess_RecordFailure(slot, i, j);
        RValue_SetReal(out, 0.0);
        return false;
    }
    if (packed != ARRAY_INDEX_NONE) VM_ScriptError("trying to index a variable which is not an array");
    RValue::Assign(out, slot);
    return true;
}

void Variable_WriteSlot(RValue* slot, RValue* value, int32_t packed)
{
    if (value == slot) {
        if (packed == ARRAY_INDEX_NONE) return;  // a = a
        // a[i] = a: the slot's value as it was before the write is stored
        // (an array never holds itself: see CSharedArray::SetElement).
        RValue former = RValue_Undefined();
        // former takes its own hold on the content, which is why it is cleared afterwards. Its
        // address differs from the slot's, so the nested call skips this branch and the recursion
        // is one level deep.
        RValue::Assign(&former, value);
        Variable_WriteSlot(slot, &former, packed);
        RValue::Clear(&former);
        return;
    }
    if (packed == ARRAY_INDEX_NONE) {
        // Naming the source as owner before the assignment makes the slot a mere sharer. After b =
        // a, a write to b[0] finds another owner and, while the record has more than one
        // reference, copies it instead of changing a.
        if (IsArray(slot) && IsArray(value) && value->pArr && !value->pArr->owner)
            value->pArr->owner = value;
        RValue::Assign(slot, value);
        return;
    }
    // Whatever a non-array slot held is given up for the new array; an array kind with a null
    // record is treated the same way.
    if (!IsArray(slot) || !slot->pArr) {
        RValue_SetNewArray(slot);
    } else {
        CSharedArray* record = slot->pArr;
        // The copy depends on both owner and count. An ownerless record with two references is
        // copied, since null is not this slot either; with one reference it is adopted by the
        // branch below. A record with one reference and a different owner is written in place and
        // its owner field stays as it is.
        if (record->owner != slot && record->refCount != 1) {
            // Copy-on-write: the other sharers keep the old elements.
            CSharedArray* copy = CSharedArray_Copy(record, slot);
            if (!copy) return;  // out of memory: nothing written
            CSharedArray_Release(record, slot);
            slot->pArr = copy;
        } else if (!record->owner) {
            record->owner = slot;
        }
    }
    CSharedArray::SetElement(slot, value, packed);
}

RValue* Variable_SlotOf(KQObjectBase* object, int32_t slot)
{
    if (!object || slot < 0) return nullptr;
    // A dense array is never grown here, so a slot past its end gives null. Without one,
    // FindOrAllocSlot may create the cell, even when the caller only wants to read.
    if (object->slots) return slot < object->length ? &object->slots[slot] : nullptr;
    return object->FindOrAllocSlot(slot);
}

// ---- id level -------------------------------------------------------------------

bool g_VariableDefaultInstanceOf = true;

void Variable_SetInstanceOf(VariableInstanceOfFn fn)
{
    g_instanceOf = fn ? fn : InstanceByKind;
    // The inline field paths test the object's kind themselves and never call g_instanceOf, so
    // they must be off while another cast is installed, or they would bypass it. The flag and the
    // inline setting therefore change together with the pointer.
    g_VariableDefaultInstanceOf = g_instanceOf == InstanceByKind;
    BuiltinVar_SetFieldsInline(g_VariableDefaultInstanceOf);
}

CInstance* Variable_InstanceOf(KQObjectBase* object)
{
    // An installed cast is never called with a null object.
    return g_instanceOf && object ? g_instanceOf(object) : nullptr;
}

RValue* Variable_OtherNumberElement(RValue* element, uint32_t kind)
{
    // The kind arrives by value and element is not dereferenced. The gnu::const attribute in the
    // declaration depends on that, so reading element->kind here would break its promise to the
    // compiler.
    return kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL ? element : nullptr;
}

bool Variable_ReadById(KQObjectBase* object, int32_t id, int32_t packed, RValue* out)
{
    if (id < kVariableBuiltinLimit) {
        const BUILTIN_VARIABLE* entry = BuiltinVar_Get(id);
        // out is left untouched on this path, unlike a game variable without a cell, which sets it
        // to 0.
        if (!entry || !entry->getter) return false;
        return entry->getter(Variable_InstanceOf(object), packed, out);
    }
    if (!object) {
        RValue_SetReal(out, 0.0);
        return false;
    }
    // Storage is chosen in order. Without a property list, a cell from KnownCell is used at once
    // and a miss falls through to Variable_SlotOf; with a list but no dense array, the list
    // answers; with both, the dense array wins. Id 100007 means slot 7.
    if (!object->properties) {
        if (RValue* cell = object->KnownCell(id - kVariableIdBase)) return Variable_ReadSlot(out, cell, packed);
    } else if (!object->slots) {
        return object->properties->GetVar(id, packed, out);
    }
    // Ids from 10000 to 99999 belong to neither range; the test keeps them from becoming negative
    // slot numbers.
    RValue* slot = id >= kVariableIdBase ? Variable_SlotOf(object, id - kVariableIdBase) : nullptr;
    if (!slot) {
        RValue_SetReal(out, 0.0);
        return false;
    }
    return Variable_ReadSlot(out, slot, packed);
}

bool Variable_WriteById(KQObjectBase* object, int32_t id, int32_t packed, RValue* value)
{
    if (id < kVariableBuiltinLimit) {
        const BUILTIN_VARIABLE* entry = BuiltinVar_Get(id);
        if (!entry || !entry->canSet || !entry->setter) return false;
        return entry->setter(Variable_InstanceOf(object), packed, value);
    }
    if (!object) return false;
    // The storage order must stay the same as in Variable_ReadById, or a value would be written to
    // one place and read from another.
    if (!object->properties) {
        if (RValue* cell = object->KnownCell(id - kVariableIdBase)) {
            Variable_WriteSlot(cell, value, packed);
            return true;
        }
    } else if (!object->slots) {
        // SetVar reports nothing back here, so a write through the list counts as done.
        object->properties->SetVar(id, packed, value);
        return true;
    }
    RValue* slot = id >= kVariableIdBase ? Variable_SlotOf(object, id - kVariableIdBase) : nullptr;
    if (!slot) return false;
    Variable_WriteSlot(slot, value, packed);
    return true;
}

void Variable_InstallListServices()
{
    // The property lists reach the slot level through these function pointers, so an array kept in
    // a list follows the same ownership and copy rules as one in a slot.
    CVariableListServices services;
    services.readSlot = Variable_ReadSlot;
    services.writeSlot = Variable_WriteSlot;
    services.clearTargetNotFound = [] { Variable_ClearTargetNotFound(); };
    CVariableList_SetServices(services);
}

// ---- target level -------------------------------------------------------------------

bool Variable_ReadOnTarget(int32_t target, int32_t id, int32_t packed, RValue* out)
{
    // Clearing first ties the flag to this read. A false result alone is ambiguous, since a bad
    // array index also gives false; the flag tells a missing instance apart.
    Variable_ClearTargetNotFound();
    CInstance* instance = ChooseInstance(target, Match::Inherited);
    if (!instance) {
        Variable_SetTargetNotFound();
        return false;
    }
    return Variable_ReadById(instance, id, packed, out);
}

bool Variable_WriteOnTarget(int32_t target, int32_t id, int32_t packed, RValue* value)
{
    if (target < 0 && target != TARGET_ALL) return false;
    bool result = false;
    // The count is of visits, not of successful writes. Writing a read-only built-in variable on
    // three instances gives written 3 and result false, so no error about missing instances is
    // raised.
    const int32_t written = ForEachWriteTarget(target, Match::Inherited, true, [&](CInstance* i) {
        result = Variable_WriteById(i, id, packed, value);
    });
    if (written > 0) return result;
    if (target == TARGET_ALL || target >= INSTANCE_ID_FIRST) {
        VM_ScriptError("Unable to find any instance for object index '%d'", target);
    } else {
        const CObject* def = Object_FindByIndex(target);
        VM_ScriptError("Unable to find any instance for object index '%d' name '%s'", target,
                       def && def->name ? def->name : "(null)");
    }
    return false;
}

bool Variable_ReadSlotOnTarget(int32_t target, int32_t slot, int32_t packed, RValue* out)
{
    // The flag is not cleared here, so it may still describe an earlier read.
    CInstance* instance = ChooseInstance(target, Match::Exact);
    RValue* cell = instance ? Variable_SlotOf(instance, slot) : nullptr;
    // Without a cell out keeps its old content, where Variable_ReadById would set it to 0.
    return cell ? Variable_ReadSlot(out, cell, packed) : false;
}

bool Variable_WriteSlotOnTarget(int32_t target, int32_t slot, int32_t packed, RValue* value)
{
    if (target < 0 && target != TARGET_ALL) return false;
    ForEachWriteTarget(target, Match::Exact, false, [&](CInstance* instance) {
        // An instance whose dense array is too short for the slot is passed over, and the call
        // still returns true.
        if (RValue* cell = Variable_SlotOf(instance, slot)) Variable_WriteSlot(cell, value, packed);
    });
    return true;
}

const char* Target_ObjectName(int32_t target)
{
    if (target == TARGET_ALL) {
        // Success does not clear the flag, so a caller that tests it afterwards must have cleared
        // it before the call.
        if (CInstance* instance = FirstLiveInRoom()) return Object_GetName(instance->object_index);
        Variable_SetTargetNotFound();
        return kUnknownObject;
    }
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = Instance_FindById(target);
        return instance && !instance->markedDestroyed ? Object_GetName(instance->object_index)
                                                      : kUnknownObject;
    }
    if (target >= 0) return Object_GetName(target);
    return kUnknownObject;
}

#include "Variable/Variable_Access.h"

#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Object/Object_VarList.h"
#include "Variable/Variable_Builtin.h"

uint8_t g_VariableTargetNotFound = 0;

namespace {

VariableInstanceOfFn g_instanceOf = nullptr;

bool IsArray(const RValue* value) { return value->Kind() == VALUE_ARRAY; }

}  // namespace

// ---- slot level -----------------------------------------------------------------

bool Variable_ReadSlot(RValue* out, RValue* slot, int32_t packed)
{
    if (IsArray(slot)) {
        CSharedArray* record = slot->pArr;
        if (record && !record->owner) record->owner = slot;
        if (packed == ARRAY_INDEX_NONE) {
            RValue::Assign(out, slot);
            return true;
        }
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
    // Also keeps an array from being stored inside itself.
    if (value == slot) return;
    if (packed == ARRAY_INDEX_NONE) {
        if (IsArray(slot) && IsArray(value) && value->pArr && !value->pArr->owner)
            value->pArr->owner = value;
        RValue::Assign(slot, value);
        return;
    }
    if (!IsArray(slot) || !slot->pArr) {
        RValue_SetNewArray(slot);
    } else {
        CSharedArray* record = slot->pArr;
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
    if (object->slots) return slot < object->length ? &object->slots[slot] : nullptr;
    return object->FindOrAllocSlot(slot);
}

// ---- id level -------------------------------------------------------------------

void Variable_SetInstanceOf(VariableInstanceOfFn fn) { g_instanceOf = fn; }

CInstance* Variable_InstanceOf(KQObjectBase* object)
{
    return g_instanceOf && object ? g_instanceOf(object) : nullptr;
}

bool Variable_ReadById(KQObjectBase* object, int32_t id, int32_t packed, RValue* out)
{
    if (id < kVariableBuiltinLimit) {
        const BUILTIN_VARIABLE* entry = BuiltinVar_Get(id);
        if (!entry || !entry->getter) return false;
        return entry->getter(Variable_InstanceOf(object), packed, out);
    }
    if (object && !object->slots && object->properties)
        return object->properties->GetVar(id, packed, out);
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
    if (object && !object->slots && object->properties) {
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
    CVariableListServices services;
    services.readSlot = Variable_ReadSlot;
    services.writeSlot = Variable_WriteSlot;
    services.clearTargetNotFound = [] { Variable_ClearTargetNotFound(); };
    CVariableList_SetServices(services);
}

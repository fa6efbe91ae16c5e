#include "Variable/Variable_ByName.h"

#include "Code/Code_Value.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Object/Object_VarList.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

constexpr int32_t kScopeOfInstance = -1;  // Variable_NameOf's scope of instance variables

bool IsSet(const RValue* value) { return value->Kind() != VALUE_UNSET; }

// The cell of a slot number without making one: the dense element, or the
// slot map's cell when it has one.
RValue* ExistingSlot(KQObjectBase* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (object->slots) return slot < object->length ? &object->slots[slot] : nullptr;
    return object->slotMap ? object->slotMap->FindCell(slot) : nullptr;
}

CVariableListNode* NamedProperty(KQObjectBase* object, const char* name)
{
    return object->properties ? object->properties->Find(name) : nullptr;
}

// The named property of that name, made when missing.
RValue* MakeNamedProperty(KQObjectBase* object, const char* name)
{
    if (!object->properties) object->properties = new CVariableList();
    CVariableListNode* node = object->properties->Find(name);
    if (!node) {
        node = CVariableList_NewNameNode(name);
        object->properties->InsertNode(node);
    }
    return &node->value;
}

// The game-variable id of a name in the scheme the runner names variables
// by (Variable_NameOf): the global or instance name table of an archive
// that carries them, else the name list through which compiled code binds
// its names. -1 when the name has none (and add is false).
int32_t GameVariableId(const KQObjectBase* object, const char* name, bool add)
{
    if (Variable_UsesNameTables()) {
        const int index = add ? Variable_FindOrAddName(object, name) : Variable_FindIndex(object, name);
        return index >= 0 ? index + kVariableIdBase : -1;
    }
    return add ? Variable_IdByName(name) : Variable_FindListedId(name);
}

// Reads the variable of that name into out; false when no cell holds it.
bool ReadByName(KQObjectBase* object, const char* name, RValue* out)
{
    const int builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return Variable_ReadById(object, builtin, ARRAY_INDEX_NONE, out);
    const int32_t id = GameVariableId(object, name, false);
    if (id >= kVariableIdBase) {
        // An object that keeps its variables by id in its property list.
        if (!object->slots && object->properties && object->properties->Contains(id))
            return Variable_ReadById(object, id, ARRAY_INDEX_NONE, out);
        if (RValue* cell = ExistingSlot(object, id - kVariableIdBase))
            return Variable_ReadSlot(out, cell, ARRAY_INDEX_NONE);
    }
    if (CVariableListNode* node = NamedProperty(object, name)) {
        RValue::Assign(out, &node->value);
        return true;
    }
    return false;
}

bool ExistsOn(KQObjectBase* object, const char* name)
{
    if (!object || !name) return false;
    RValue value = RValue_Undefined();
    const bool found = ReadByName(object, name, &value) && IsSet(&value);
    RValue::Free(&value);
    return found;
}

void GetFrom(KQObjectBase* object, const char* name, RValue* out)
{
    RValue value = RValue_Undefined();
    const bool found = object && name && ReadByName(object, name, &value) && IsSet(&value);
    if (found) RValue::Assign(out, &value);
    else RValue_SetUndefined(out);
    RValue::Free(&value);
}

// Writes a game variable of that name: its slot when the object can hold
// it, else the named property of that name.
void WriteByName(KQObjectBase* object, const char* name, RValue* value, bool global)
{
    const int builtin = BuiltinVar_Find(name);
    if (builtin >= 0) {
        Variable_WriteById(object, builtin, ARRAY_INDEX_NONE, value);
        return;
    }
    const int32_t id = GameVariableId(object, name, true);
    if (id >= kVariableIdBase) {
        const bool written = global ? Variable_WriteGlobal(id, ARRAY_INDEX_NONE, value)
                                    : Variable_WriteById(object, id, ARRAY_INDEX_NONE, value);
        if (written) return;
    }
    Variable_WriteSlot(MakeNamedProperty(object, name), value, ARRAY_INDEX_NONE);
}

CInstance* InstanceWithId(int32_t id)
{
    return id < 0 ? nullptr : Instance_FindById(id);
}

void AppendName(RValue* array, int32_t* count, const char* name)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, name);
    if (CSharedArray_StoreInPlace(array->pArr, &text, 0, *count)) ++*count;
    RValue::Free(&text);
}

}  // namespace

bool Variable_GlobalExists(const char* name) { return ExistsOn(Variable_GlobalScope(), name); }

void Variable_GlobalGet(const char* name, RValue* out) { GetFrom(Variable_GlobalScope(), name, out); }

void Variable_GlobalSet(const char* name, RValue* value)
{
    KQObjectBase* global = Variable_GlobalScope();
    if (global && name) WriteByName(global, name, value, true);
}

bool Variable_InstanceExists(CInstance* self, CInstance* other, int32_t target, const char* name)
{
    CInstanceIterator it;
    it.Begin(target, self, other);
    for (CInstance* instance; (instance = it.Current()) != nullptr; it.Advance()) {
        if (!Instance_IsLive(instance)) continue;
        if (ExistsOn(instance, name)) return true;
    }
    return false;
}

void Variable_InstanceGet(int32_t id, const char* name, RValue* out) { GetFrom(InstanceWithId(id), name, out); }

void Variable_InstanceSet(int32_t id, const char* name, RValue* value)
{
    CInstance* instance = InstanceWithId(id);
    if (instance && name) WriteByName(instance, name, value, false);
}

void Variable_ObjectEachMember(KQObjectBase* object, VariableMemberFn fn, void* context)
{
    if (!object) return;
    if (object->properties) {
        for (CVariableListIterator it(*object->properties); !it.Done(); it.Next()) {
            const CVariableListNode* node = it.Node();
            if (!IsSet(&node->value)) continue;
            if (node->key.Kind() == VALUE_STRING) fn(context, RValue_StringText(&node->key), &node->value);
            else if (node->key.Kind() == VALUE_INT32)
                fn(context, Variable_NameOf(nullptr, kScopeOfInstance, node->key.v32), &node->value);
        }
    }
    if (object->slots) {
        for (int32_t k = 0; k < object->length; ++k)
            if (IsSet(&object->slots[k]))
                fn(context, Variable_NameOf(nullptr, kScopeOfInstance, k + kVariableIdBase), &object->slots[k]);
    } else if (const SlotHashMap* map = object->slotMap) {
        for (int32_t e = 0; e < map->capacity; ++e) {
            const SlotHashEntry& entry = map->entries[e];
            if (entry.hash == 0 || !entry.cell || !IsSet(entry.cell)) continue;
            fn(context, Variable_NameOf(nullptr, kScopeOfInstance, entry.key + kVariableIdBase), entry.cell);
        }
    }
}

void Variable_InstanceGetNames(int32_t id, RValue* out)
{
    RValue_SetNewArray(out);
    struct Names {
        RValue* out;
        int32_t count;
    } names{out, 0};
    Variable_ObjectEachMember(InstanceWithId(id), [](void* context, const char* name, const RValue*) {
        auto* n = static_cast<Names*>(context);
        AppendName(n->out, &n->count, name);
    }, &names);
}

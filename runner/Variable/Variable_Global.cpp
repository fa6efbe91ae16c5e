#include "Variable/Variable_Global.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Record.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_VarList.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_ByName.h"

namespace {

KQObjectBase* g_globalScope = nullptr;
int32_t g_globalCount = 0;
VariableObjectServices g_objectServices;

constexpr int kScopeGlobal = -5;
constexpr int kScopeChain = -11;
constexpr const char* kFormatChanged = "Save game format has changed";

void SetUnset(RValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNSET;
}

// Moves the bits of a value into a cell that holds nothing; an array the
// source owned is told its owner's new address.
void MoveInto(RValue* cell, RValue* from)
{
    *cell = *from;
    if (cell->Kind() == VALUE_ARRAY && cell->pArr && cell->pArr->owner == from) cell->pArr->owner = cell;
    from->v64 = 0;
    from->flags = 0;
    from->kind = VALUE_UNDEFINED;
}

bool IsAccessorObject(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->pObj && value->pObj->kind == OBJECT_KIND_ACCESSOR;
}

// The name of a variable for look-ups by name, or null when it has none: the
// placeholder texts of unknown variables must not find (or make) a property
// of that name, which every unknown id would then share.
const char* LookupName(int scope, int32_t id)
{
    const char* name = Variable_NameOf(nullptr, scope, id);
    if (!name || !*name) return nullptr;
    if (strcmp(name, "<unknown variable>") == 0 || strcmp(name, "<unknown built-in variable>") == 0)
        return nullptr;
    return name;
}

// Makes out (unset) a callable object for a built-in function of that name,
// when the script object runtime can make one.
bool MakeFunctionObject(const char* name, RValue* out)
{
    if (!name || !g_objectServices.newFunctionObject) return false;
    int index = -1;
    if (!Builtin_Find(name, &index) || index < 0 || index >= kScriptIdBase) return false;
    const BUILTIN_FUNCTION* record = Builtin_Record(index);
    if (!record || !record->function) return false;
    return g_objectServices.newFunctionObject(out, record->function);
}

// Writes a variable cell, keeping its flags; a cell unset before the write
// gets the default property flags.
void WriteKeepingFlags(RValue* cell, RValue* value, int32_t packed, bool fresh)
{
    if (value == cell) return;
    const bool wasUnset = fresh || cell->Kind() == VALUE_UNSET;
    const uint32_t flags = cell->flags;
    Variable_WriteSlot(cell, value, packed);
    cell->flags = wasUnset ? RV_FLAGS_DEFAULT_PROPERTY : flags;
}

// ---- global slots as the saved record sees them --------------------------------

// Where slot k of the global scope keeps its value, without making it.
const RValue* ExistingGlobalCell(int32_t k)
{
    KQObjectBase* g = g_globalScope;
    if (!g) return nullptr;
    if (g->slots) return k < g->length ? &g->slots[k] : nullptr;
    if (g->properties) {
        const CVariableListNode* node = g->properties->FindNode(k + kVariableIdBase);
        return node ? &node->value : nullptr;
    }
    return g->slotMap ? g->slotMap->FindCell(k) : nullptr;
}

// Where slot k of the global scope keeps its value, made when absent.
RValue* GlobalCellForWrite(int32_t k)
{
    KQObjectBase* g = g_globalScope;
    if (!g) return nullptr;
    if (!g->slots && g->properties) {
        CVariableListNode* node = g->properties->FindNode(k + kVariableIdBase);
        if (!node) {
            node = CVariableList_NewIdNode(k + kVariableIdBase);
            g->properties->InsertNode(node);
        }
        return &node->value;
    }
    return Variable_SlotOf(g, k);
}

bool WriteS32(IBuffer* buffer, int32_t i)
{
    RValue v = RValue_Real(i);
    return buffer->Write(BUFFER_S32, &v) == BUFFER_OK;
}

// End of the data a read may take: the written part of the buffer.
int64_t DataEnd(const IBuffer* buffer) { return std::min(buffer->m_usedSize, buffer->m_size); }

bool ReadS32(IBuffer* buffer, int32_t* out)
{
    RValue v = RValue_Real(0);
    const bool ok = buffer->Read(BUFFER_S32, &v) == BUFFER_OK && v.Kind() == VALUE_REAL &&
                    buffer->m_position <= DataEnd(buffer);
    *out = ok ? Real_ToInt32(v.val) : 0;
    RValue::Free(&v);
    return ok;
}

// Whether a count of items, each at least minBytes long, fits the bytes left.
bool CountFits(const IBuffer* buffer, int32_t count, int64_t minBytes)
{
    if (count < 0) return false;
    const int64_t left = DataEnd(buffer) - buffer->m_position;
    return static_cast<int64_t>(count) * minBytes <= left;
}

// ---- scope chain ---------------------------------------------------------------

// Walks the scope chain from the global scope object. A chain that loops
// back on itself ends once every scope in the loop has been visited (Brent's
// cycle test).
class ScopeWalk {
public:
    ScopeWalk() : current(g_globalScope), mark(g_globalScope) {}
    KQObjectBase* Scope() const { return current; }
    void Next()
    {
        current = current->scope;
        if (current == mark) {
            current = nullptr;
            return;
        }
        if (++steps == limit) {
            mark = current;
            limit *= 2;
            steps = 0;
        }
    }

private:
    KQObjectBase* current;
    KQObjectBase* mark;
    int64_t steps = 0;
    int64_t limit = 1;
};

// The first cell along the chain that holds the variable set: a dense slot,
// or a property of that name. `where` gets its scope, `node` its property
// node (null for a slot).
RValue* FindSetCell(int32_t id, const char* name, KQObjectBase** where, CVariableListNode** node)
{
    const int64_t slot = int64_t{id} - kVariableIdBase;
    for (ScopeWalk walk; walk.Scope(); walk.Next()) {
        KQObjectBase* s = walk.Scope();
        if (s->slots && slot >= 0 && slot < s->length && s->slots[slot].Kind() != VALUE_UNSET) {
            *where = s;
            *node = nullptr;
            return &s->slots[slot];
        }
        if (name && s->properties) {
            CVariableListNode* found = s->properties->Find(name);
            if (found && found->value.Kind() != VALUE_UNSET) {
                *where = s;
                *node = found;
                return &found->value;
            }
        }
    }
    *where = nullptr;
    *node = nullptr;
    return nullptr;
}

}  // namespace

// ---- the global scope object ----------------------------------------------------

void Variable_SetGlobalScope(KQObjectBase* object)
{
    g_globalScope = object;
    Variable_InstallServices();
}

KQObjectBase* Variable_GlobalScope() { return g_globalScope; }
void Variable_SetGlobalCount(int32_t count) { g_globalCount = std::max(count, 0); }
int32_t Variable_GlobalCount() { return g_globalCount; }

void Variable_InstallServices()
{
    Variable_InstallListServices();
    KQObjectServices services = KQObjectBase_GetServices();
    services.globalScope = Variable_GlobalScope;
    KQObjectBase_SetServices(services);
    Variable_SetGlobalNamesTest([](const KQObjectBase* object) {
        return object && object == g_globalScope && !ObjectRuntimeEnabled;
    });
}

void Variable_SetObjectServices(const VariableObjectServices& services) { g_objectServices = services; }

// ---- global variables by id ------------------------------------------------------

bool Variable_ReadGlobal(int32_t id, int32_t packed, RValue* out)
{
    KQObjectBase* g = g_globalScope;
    if (!g) {
        RValue_SetReal(out, 0.0);
        return false;
    }
    bool result;
    if (!g->slots && g->properties) {
        result = g->properties->GetVar(id, packed, out);
    } else {
        RValue* slot = id >= kVariableIdBase ? Variable_SlotOf(g, id - kVariableIdBase) : nullptr;
        if (slot) {
            result = Variable_ReadSlot(out, slot, packed);
        } else {
            RValue_SetReal(out, 0.0);
            result = false;
        }
    }
    if (g->properties && out->Kind() == VALUE_UNSET) {
        const char* name = LookupName(kScopeGlobal, id);
        if (name) {
            if (const CVariableListNode* node = g->properties->Find(name)) {
                RValue::Assign(out, &node->value);
                return true;
            }
            if (MakeFunctionObject(name, out)) return true;
        }
    }
    return result;
}

bool Variable_WriteGlobal(int32_t id, int32_t packed, RValue* value)
{
    KQObjectBase* g = g_globalScope;
    if (!g) return false;
    if (!g->slots && g->properties) {
        g->properties->SetVar(id, packed, value);
        return true;
    }
    RValue* slot = id >= kVariableIdBase ? Variable_SlotOf(g, id - kVariableIdBase) : nullptr;
    if (!slot) return false;
    WriteKeepingFlags(slot, value, packed, false);
    return true;
}

// ---- saved globals ----------------------------------------------------------------

void Variable_SaveGlobals(IBuffer* buffer)
{
    if (!buffer) return;
    WriteS32(buffer, g_globalCount);
    RValue unset;
    SetUnset(&unset);
    for (int32_t k = 0; k < g_globalCount; ++k) {
        const RValue* cell = ExistingGlobalCell(k);
        RValue::Serialise(cell ? cell : &unset, buffer);
    }
    WriteS32(buffer, g_GlobalFlags ? g_GlobalFlagCount : 0);
    for (int32_t k = 0; g_GlobalFlags && k < g_GlobalFlagCount; ++k)
        WriteS32(buffer, g_GlobalFlags[k] ? 1 : 0);
}

namespace {

// The saved globals read whole; apply changes the running state, else the
// values are only checked (no error raised) and dropped.
bool ReadGlobals(IBuffer* buffer, bool apply)
{
    if (!buffer) return false;
    const int32_t startPosition = buffer->m_position;
    const int32_t startAlignOffset = buffer->m_alignOffset;
    RValue* values = nullptr;
    int32_t valuesRead = 0;
    uint8_t* flags = nullptr;

    auto fail = [&]() {
        for (int32_t k = 0; k < valuesRead; ++k) RValue::Free(&values[k]);
        MEM_FREE(values);
        MEM_FREE(flags);
        buffer->m_position = startPosition;
        buffer->m_alignOffset = startAlignOffset;
        if (apply) VM_ScriptError("%s", kFormatChanged);
        return false;
    };

    // Every count is checked against the bytes left; a wrap buffer has no
    // end to check against.
    if (buffer->m_kind == BUFFER_WRAP) return fail();

    int32_t count = 0;
    if (!ReadS32(buffer, &count) || count != g_globalCount || !CountFits(buffer, count, 4)) return fail();
    if (count > 0) {
        values = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<size_t>(count)));
        if (!values) return fail();
    }
    for (; valuesRead < count; ++valuesRead) {
        RValue* value = &values[valuesRead];
        SetUnset(value);
        const bool ok = RValue::Deserialise(value, buffer) && buffer->m_position <= DataEnd(buffer);
        if (!ok) {
            ++valuesRead;  // released with the others
            return fail();
        }
    }

    int32_t flagCount = 0;
    if (!ReadS32(buffer, &flagCount) || !CountFits(buffer, flagCount, 4)) return fail();
    if (flagCount > 0) {
        flags = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(flagCount)));
        if (!flags) return fail();
        for (int32_t k = 0; k < flagCount; ++k) {
            int32_t flag = 0;
            if (!ReadS32(buffer, &flag)) return fail();
            flags[k] = flag != 0 ? 1 : 0;
        }
    }

    if (!apply) {
        for (int32_t k = 0; k < count; ++k) RValue::Free(&values[k]);
        MEM_FREE(values);
        MEM_FREE(flags);
        return true;
    }

    // Everything read: now the running state changes.
    for (int32_t k = 0; k < count; ++k) {
        RValue* cell = GlobalCellForWrite(k);
        if (!cell) {
            RValue::Free(&values[k]);
            continue;
        }
        const uint32_t keptFlags = cell->flags;
        RValue::Free(cell);
        MoveInto(cell, &values[k]);
        cell->flags = keptFlags;
    }
    MEM_FREE(values);
    GlobalFlags_SetLength(flagCount);
    if (flagCount > 0) memcpy(g_GlobalFlags, flags, static_cast<size_t>(flagCount));
    MEM_FREE(flags);
    return true;
}

}  // namespace

bool Variable_LoadGlobals(IBuffer* buffer) { return ReadGlobals(buffer, true); }
bool Variable_CheckGlobals(IBuffer* buffer) { return ReadGlobals(buffer, false); }

// ---- saved global properties ----------------------------------------------------------

namespace {

enum SavedEntryKind : int32_t { kSavedProperty = 0, kSavedVariable = 1 };

// A cap on the entries, whatever the bytes left.
constexpr int32_t kMaxSavedEntries = 1 << 20;
// An entry holds at least its kind, a text's zero byte and a value's kind word.
constexpr int64_t kSavedEntryBytes = 9;

struct SavedEntry {
    SavedEntryKind kind;
    const char* name;
    const RValue* value;
};

// A set value that its saved form gives back as it was.
bool Restorable(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_STRING:
    case VALUE_ARRAY:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    default:
        return false;
    }
}

void AddVariable(std::vector<SavedEntry>* out, int32_t slot, const RValue* cell)
{
    if (!cell || !Restorable(*cell)) return;
    // A variable without a name could not be found again.
    if (const char* name = LookupName(kScopeGlobal, slot + kVariableIdBase))
        out->push_back({kSavedVariable, name, cell});
}

// What the global scope holds beyond the saved-globals record, in the order
// it is written.
std::vector<SavedEntry> EntriesBeyondRecord()
{
    std::vector<SavedEntry> out;
    const KQObjectBase* g = g_globalScope;
    if (!g) return out;
    if (g->slots) {
        for (int32_t k = g_globalCount; k < g->length; ++k) AddVariable(&out, k, &g->slots[k]);
    } else if (g->properties) {
        std::vector<const CVariableListNode*> ids;
        for (CVariableListIterator it(*g->properties); !it.Done(); it.Next())
            if (it.Node()->key.Kind() == VALUE_INT32 && it.Node()->key.v32 - kVariableIdBase >= g_globalCount)
                ids.push_back(it.Node());
        std::sort(ids.begin(), ids.end(), [](auto* a, auto* b) { return a->key.v32 < b->key.v32; });
        for (const CVariableListNode* n : ids) AddVariable(&out, n->key.v32 - kVariableIdBase, &n->value);
    } else if (g->slotMap) {
        std::vector<const SlotHashEntry*> cells;
        for (int32_t i = 0; i < g->slotMap->capacity; ++i) {
            const SlotHashEntry& e = g->slotMap->entries[i];
            if (e.hash > 0 && e.key >= g_globalCount) cells.push_back(&e);
        }
        std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->key < b->key; });
        for (const SlotHashEntry* e : cells) AddVariable(&out, e->key, e->cell);
    }
    if (g->properties) {
        const auto named = CVariableList_NodesInInsertOrder(*g->properties, [](const CVariableListNode& n) {
            return n.key.Kind() == VALUE_STRING && Restorable(n.value);
        });
        for (const CVariableListNode* n : named) {
            const char* name = RValue_StringText(&n->key);
            if (name && *name) out.push_back({kSavedProperty, name, &n->value});
        }
    }
    return out;
}

void PutSaved(SavedEntryKind kind, const std::string& name, RValue* value)
{
    KQObjectBase* g = g_globalScope;
    if (!g) return;
    if (kind == kSavedVariable) {
        Variable_GlobalSet(name.c_str(), value);
        return;
    }
    if (!g->properties) g->properties = new CVariableList();
    CVariableListNode* node = g->properties->Find(name.c_str());
    if (!node) {
        node = CVariableList_NewNameNode(name.c_str());
        g->properties->InsertNode(node);
    }
    const uint32_t flags = node->value.flags;
    RValue::Free(&node->value);
    MoveInto(&node->value, value);
    node->value.flags = flags;
}

bool ReadSavedProperties(RecordReader& r, bool apply)
{
    const int32_t count = r.Count(kSavedEntryBytes, kMaxSavedEntries);
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        const int32_t kind = r.S32();
        if (r.ok() && kind != kSavedProperty && kind != kSavedVariable) r.Fail();
        const std::string name = r.String();
        if (r.ok() && name.empty()) r.Fail();
        RValue value = RValue_Undefined();
        r.Value(&value);
        if (apply && r.ok()) PutSaved(static_cast<SavedEntryKind>(kind), name, &value);
        RValue::Free(&value);
    }
    return r.ok();
}

}  // namespace

bool Variable_HasSavedProperties() { return !EntriesBeyondRecord().empty(); }

void Variable_WriteSavedProperties(IBuffer* buffer)
{
    if (!buffer) return;
    const std::vector<SavedEntry> entries = EntriesBeyondRecord();
    Record_WriteS32(buffer, static_cast<int32_t>(entries.size()));
    for (const SavedEntry& e : entries) {
        Record_WriteS32(buffer, e.kind);
        Record_WriteString(buffer, e.name);
        RValue::Serialise(e.value, buffer);
    }
}

bool Variable_CheckSavedProperties(IBuffer* buffer, int32_t byteCount)
{
    return Record_CheckBody(buffer, byteCount, [](RecordReader& r) { return ReadSavedProperties(r, false); });
}

void Variable_ApplySavedProperties(IBuffer* buffer)
{
    if (!buffer) return;
    RecordReader r(buffer);
    ReadSavedProperties(r, true);
}

// ---- scope chain --------------------------------------------------------------------

bool Scope_ReadVariable(int32_t id, int32_t packed, RValue* out)
{
    RValue::Free(out);
    SetUnset(out);
    const char* name = LookupName(kScopeChain, id);
    KQObjectBase* where = nullptr;
    CVariableListNode* node = nullptr;
    if (RValue* cell = FindSetCell(id, name, &where, &node)) {
        if (node) RValue::Assign(out, cell);
        else Variable_ReadSlot(out, cell, packed);
    }
    if (IsAccessorObject(out) && g_objectServices.callAccessorGetter) {
        RValue result = RValue_Undefined();
        if (g_objectServices.callAccessorGetter(where, &result, out->pObj)) {
            RValue::Free(out);
            MoveInto(out, &result);
        } else {
            RValue::Free(&result);
        }
    }
    if (out->Kind() == VALUE_UNSET) MakeFunctionObject(name, out);
    return out->Kind() != VALUE_UNSET;
}

bool Scope_WriteVariable(int32_t id, int32_t packed, RValue* value)
{
    const char* name = LookupName(kScopeChain, id);
    KQObjectBase* where = nullptr;
    CVariableListNode* node = nullptr;
    RValue* cell = FindSetCell(id, name, &where, &node);
    bool fresh = false;
    if (!cell) {
        KQObjectBase* head = g_globalScope;
        if (!head) return false;
        where = head;
        if (!head->slots) {
            if (!name) return false;
            if (!head->properties) head->properties = new CVariableList();
            node = head->properties->Find(name);
            if (!node) {
                node = CVariableList_NewNameNode(name);
                head->properties->InsertNode(node);
                fresh = true;
            }
            cell = &node->value;
        } else {
            const int64_t slot = int64_t{id} - kVariableIdBase;
            if (slot < 0 || slot >= head->length) return false;
            cell = &head->slots[slot];
        }
    }
    if (IsAccessorObject(cell) && g_objectServices.callAccessorSetter &&
        g_objectServices.callAccessorSetter(where, value, cell))
        return true;
    WriteKeepingFlags(cell, value, packed, fresh);
    return true;
}

bool Scope_DeleteVariable(int32_t id, int32_t packed)
{
    (void)packed;  // a variable is deleted whole
    const char* name = LookupName(kScopeChain, id);
    KQObjectBase* where = nullptr;
    CVariableListNode* node = nullptr;
    RValue* cell = FindSetCell(id, name, &where, &node);
    if (!cell) return true;
    if (!(cell->flags & RV_FLAG_CONFIGURABLE)) return false;
    if (node) {
        where->properties->RemoveNode(node);
    } else {
        RValue::Free(cell);
        SetUnset(cell);
    }
    return true;
}

// The instance properties of a saved game: the named property lists that
// instances made for themselves outside the script object runtime, which
// their records have no place for (Object/Object_Save.cpp), written after the
// room extras. A stream without them loads as before, with no such lists.
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Record.h"
#include "Code/Code_Value.h"
#include "Object/Object_Base.h"
#include "Object/Object_Instance.h"
#include "Object/Object_VarList.h"
#include "Room/Room_Save.h"

namespace {

// Caps on the counts, whatever the bytes left.
constexpr int32_t kMaxProperties = 1 << 16;
// A property holds at least the kind words of its key and its value.
constexpr int64_t kPropertyBytes = 8;
// An entry holds at least its record number and its property count.
constexpr int64_t kEntryBytes = 8;

// Whether the instance's record leaves its list out: the record holds a
// list only while the runtime is on.
bool HoldsOwnList(const CInstance* instance)
{
    return !ObjectRuntimeEnabled && instance->properties && instance->properties->Count() > 0;
}

// The keys a load can make again: names and variable ids. Other keys are
// the runtime's, whose lists the records hold.
bool SavedKey(const RValue& key) { return key.Kind() == VALUE_STRING || key.Kind() == VALUE_INT32; }

// The list's saved nodes, in the order a load must insert them to give the
// chains back as they are.
std::vector<const CVariableListNode*> NodesToWrite(const CVariableList& list)
{
    return CVariableList_NodesInInsertOrder(list, [](const CVariableListNode& n) { return SavedKey(n.key); });
}

// A node made again from its saved key; null for a key of another kind.
CVariableListNode* NodeForKey(const RValue& key)
{
    if (key.Kind() == VALUE_STRING) {
        const char* text = RValue_StringText(&key);
        return CVariableList_NewNameNode(text ? text : "");
    }
    if (key.Kind() == VALUE_INT32) return CVariableList_NewIdNode(key.v32);
    return nullptr;
}

// The body read; with apply, into the instances the last load made (the
// checked shape guarantees the record numbers name them).
bool ReadProperties(RecordReader& r, const SavedRoomsShape& shape, bool apply)
{
    const std::vector<CInstance*>& loaded = Room_LoadedInstances();
    const int32_t entries = r.Count(kEntryBytes, shape.instances);
    int32_t previous = -1;
    for (int32_t e = 0; e < entries && r.ok(); ++e) {
        const int32_t record = r.S32();
        if (r.ok() && (record <= previous || record >= shape.instances)) r.Fail();
        previous = record;
        const int32_t count = r.Count(kPropertyBytes, kMaxProperties);
        if (!r.ok()) break;
        CInstance* instance = apply && static_cast<size_t>(record) < loaded.size() ? loaded[record] : nullptr;
        if (instance) {
            if (!instance->properties) instance->properties = new CVariableList();
            instance->properties->Clear();
        }
        for (int32_t k = 0; k < count && r.ok(); ++k) {
            RValue key = RValue_Undefined();
            RValue value = RValue_Undefined();
            if (r.Value(&key) && !SavedKey(key)) r.Fail();
            r.Value(&value);
            CVariableListNode* node = instance && r.ok() ? NodeForKey(key) : nullptr;
            if (node) {
                RValue::Assign(&node->value, &value);
                instance->properties->InsertNode(node);
            }
            RValue::Free(&key);
            RValue::Free(&value);
        }
    }
    return r.ok();
}

}  // namespace

bool Room_HasSavedProperties()
{
    bool any = false;
    Room_ForEachSavedInstance([&](CInstance* instance) { any = any || HoldsOwnList(instance); });
    return any;
}

void Room_WriteSavedProperties(IBuffer* buffer)
{
    if (!buffer) return;
    struct Entry {
        int32_t record;
        std::vector<const CVariableListNode*> nodes;
    };
    std::vector<Entry> entries;
    int32_t record = 0;
    Room_ForEachSavedInstance([&](CInstance* instance) {
        if (HoldsOwnList(instance)) entries.push_back({record, NodesToWrite(*instance->properties)});
        ++record;
    });
    Record_WriteS32(buffer, static_cast<int32_t>(entries.size()));
    for (const Entry& entry : entries) {
        Record_WriteS32(buffer, entry.record);
        Record_WriteS32(buffer, static_cast<int32_t>(entry.nodes.size()));
        for (const CVariableListNode* node : entry.nodes) {
            RValue::Serialise(&node->key, buffer);
            RValue::Serialise(&node->value, buffer);
        }
    }
}

bool Room_CheckSavedProperties(IBuffer* buffer, const SavedRoomsShape& shape, int32_t byteCount)
{
    return Record_CheckBody(buffer, byteCount, [&](RecordReader& r) { return ReadProperties(r, shape, false); });
}

void Room_ApplySavedProperties(IBuffer* buffer)
{
    if (!buffer) return;
    RecordReader r(buffer);
    SavedRoomsShape shape;
    shape.instances = static_cast<int32_t>(Room_LoadedInstances().size());
    ReadProperties(r, shape, true);
}

// Script values and containers as JSON, and json_decode building containers
// straight from the tokenizer.
#include "Support/Support_JSON.h"

#include <json-c/json.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Support/Support_DSPool.h"
#include "Memory/Memory_Manager.h"
// ---------------------------------------------------------------------------
// Script values and containers

namespace {

// The containers open on the way down from the top-level one.
struct EncodePath {
    const void* open[kJSONMaxDepth];
    int depth = 0;

    // Opens a container; false when it is open already (it holds itself).
    bool Push(const void* container)
    {
        for (int i = 0; i < depth; ++i)
            if (open[i] == container) return false;
        open[depth++] = container;
        return true;
    }
    void Pop() { --depth; }
    // Whether the container just opened may hold values: one on the last
    // level stays empty, since its values would be too deep to read back.
    bool RoomForValues() const { return depth < kJSONMaxDepth; }
};

json_object* ValueToObject(const RValue* value, EncodePath& path);

bool MemberName(const RValue* key, char* buffer, size_t size, const char** name)
{
    int64_t n;
    switch (key->Kind()) {
    case VALUE_STRING:
        *name = key->pStr && key->pStr->text ? key->pStr->text : "";
        return true;
    case VALUE_REAL:
    case VALUE_BOOL:
        n = Real_ToInt64(key->val);
        break;
    case VALUE_INT32:
        n = key->v32;
        break;
    case VALUE_INT64:
        n = key->v64;
        break;
    default:
        return false;
    }
    auto [end, ec] = std::to_chars(buffer, buffer + size - 1, n);
    if (ec != std::errc()) return false;
    *end = '\0';
    *name = buffer;
    return true;
}

json_object* MapToObject(CDS_Map* map, EncodePath& path)
{
    if (!path.Push(map)) return nullptr;
    json_object* object = json_object_new_object();
    if (object && path.RoomForValues()) {
        map->ForEach([&](CDS_MapEntry* entry) {
            char number[24];
            const char* name;
            if (MemberName(&entry->key, number, sizeof number, &name))
                JSON_ObjectSet(object, name, ValueToObject(&entry->value, path));
        });
    }
    path.Pop();
    return object;
}

json_object* ListToObject(CDS_List* list, EncodePath& path)
{
    if (!path.Push(list)) return nullptr;
    json_object* array = json_object_new_array();
    if (array && path.RoomForValues()) {
        for (int32_t i = 0; i < list->count; ++i) {
            json_object* element = ValueToObject(&list->items[i], path);
            if (json_object_array_add(array, element) != 0) json_object_put(element);
        }
    }
    path.Pop();
    return array;
}

json_object* ArrayToObject(const RValue* arrayValue, EncodePath& path)
{
    const CSharedArray* record = arrayValue->pArr;
    if (!path.Push(record)) return nullptr;
    json_object* array = json_object_new_array();
    if (array && record && path.RoomForValues()) {
        for (int32_t r = 0; r < record->rowCount; ++r) {
            const CSharedArrayRow& row = record->rows[r];
            for (int32_t i = 0; i < row.length; ++i) {
                json_object* element = ValueToObject(&row.items[i], path);
                if (json_object_array_add(array, element) != 0) json_object_put(element);
            }
        }
    }
    path.Pop();
    return array;
}

json_object* ValueToObject(const RValue* value, EncodePath& path)
{
    if (DS_IsOwnedMark(value)) {
        // Only the container the mark was made for: an owned one that was
        // destroyed may have left its index to an unrelated one.
        if (value->kind & KIND_MARK_MAP) {
            CDS_Map* map = DS_OwnedMap(value);
            return map ? MapToObject(map, path) : nullptr;
        }
        CDS_List* list = DS_OwnedList(value);
        return list ? ListToObject(list, path) : nullptr;
    }
    switch (value->Kind()) {
    case VALUE_REAL:
        return json_object_new_double(value->val);
    case VALUE_STRING:
        if (!value->pStr || !value->pStr->text) return json_object_new_string("");
        return json_object_new_string_len(value->pStr->text, value->pStr->length);
    case VALUE_ARRAY:
        return ArrayToObject(value, path);
    case VALUE_UNDEFINED:
        return json_object_new_object();
    case VALUE_INT32:
        return json_object_new_int(value->v32);
    case VALUE_INT64:
        return json_object_new_int64(value->v64);  // whole: 64-bit ids must survive a save
    case VALUE_BOOL:
        return json_object_new_boolean(value->val != 0.0);
    default:
        return nullptr;
    }
}

// A JSON object or array as a new container held by a marked value; any
// other JSON value as a plain one.
void MemberToValue(json_object* member, RValue* out)
{
    switch (json_object_get_type(member)) {
    case json_type_object:
        DS_SetOwnedIndex(out, KIND_MARK_MAP, JSON_ToDSMap(member));
        return;
    case json_type_array:
        DS_SetOwnedIndex(out, KIND_MARK_LIST, JSON_ToDSList(member));
        return;
    default:
        JSON_ObjectToValue(member, out);
        return;
    }
}

}  // namespace

json_object* JSON_ValueToObject(const RValue* value)
{
    if (!value) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return ValueToObject(value, path);
}

json_object* JSON_FromDSMap(CDS_Map* map)
{
    if (!map) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return MapToObject(map, path);
}

json_object* JSON_FromDSList(CDS_List* list)
{
    if (!list) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return ListToObject(list, path);
}

json_object* JSON_FromArray(const RValue* arrayValue)
{
    if (!arrayValue || arrayValue->Kind() != VALUE_ARRAY) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return ArrayToObject(arrayValue, path);
}

void JSON_ObjectToValue(json_object* object, RValue* out)
{
    switch (json_object_get_type(object)) {
    case json_type_boolean:
        RValue_SetReal(out, json_object_get_boolean(object) ? 1.0 : 0.0);
        return;
    case json_type_double:
        RValue_SetReal(out, json_object_get_double(object));
        return;
    case json_type_int: {
        // A real when it holds the integer exactly, else the 64-bit integer.
        const int64_t v = json_object_get_int64(object);
        if (v >= -kJSONExactIntegerLimit && v <= kJSONExactIntegerLimit) RValue_SetReal(out, static_cast<double>(v));
        else RValue_SetInt64(out, v);
        return;
    }
    case json_type_string:
        RValue_SetStringLen(out, json_object_get_string(object),
                            static_cast<size_t>(json_object_get_string_len(object)));
        return;
    default:
        RValue_SetUndefined(out);
        return;
    }
}

void JSON_FillDSMap(json_object* object, CDS_Map* map)
{
    if (!map || json_object_get_type(object) != json_type_object) return;
    DSLockGuard lock;
    json_object_iterator it = json_object_iter_begin(object);
    const json_object_iterator itEnd = json_object_iter_end(object);
    for (; !json_object_iter_equal(&it, &itEnd); json_object_iter_next(&it)) {
        json_object* member = json_object_iter_peek_value(&it);
        if (!member) continue;
        RValue key = RValue_Undefined();
        RValue value = RValue_Undefined();
        RValue_SetString(&key, json_object_iter_peek_name(&it));
        MemberToValue(member, &value);
        // A key already there keeps its value; a container made for the
        // refused value would be left in its pool with no holder.
        if (!map->Add(&key, &value) && DS_IsOwnedMark(&value)) DS_DestroyOwned(&value);
        RValue_SetUndefined(&key);
        RValue_SetUndefined(&value);
    }
}

void JSON_FillDSList(json_object* array, CDS_List* list)
{
    if (!list || json_object_get_type(array) != json_type_array) return;
    DSLockGuard lock;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        RValue value = RValue_Undefined();
        if (element) MemberToValue(element, &value);
        else RValue_SetReal(&value, 0.0);
        list->Add(&value);
        RValue_SetUndefined(&value);
    }
}

int32_t JSON_ToDSMap(json_object* object)
{
    if (json_object_get_type(object) != json_type_object) return -1;
    DSLockGuard lock;
    CDS_Map* map = Mem_New<CDS_Map>();
    if (!map) return -1;
    JSON_FillDSMap(object, map);
    const int32_t index = DS_AddMap(map);
    if (index < 0) Mem_Delete(map);
    return index;
}

int32_t JSON_ToDSList(json_object* array)
{
    if (json_object_get_type(array) != json_type_array) return -1;
    DSLockGuard lock;
    CDS_List* list = Mem_New<CDS_List>();
    if (!list) return -1;
    JSON_FillDSList(array, list);
    const int32_t index = DS_AddList(list);
    if (index < 0) list->Delete(1);
    return index;
}

namespace {

// ---- the text straight from the containers ----------------------------------
// What JSON_ToText prints of the objects ValueToObject builds, written without
// building them. A map with a key other than a string without NUL bytes (a
// number's member name may meet another key's, the later one replacing it) is
// built and printed as before.

void Append(TextBuilder* b, const char* text, size_t length) { TextBuilder_Append(b, text, length); }

void WriteValue(TextBuilder* b, const RValue* value, EncodePath& path);

void WriteMap(TextBuilder* b, CDS_Map* map, EncodePath& path)
{
    if (!path.Push(map)) {
        Append(b, "null", 4);
        return;
    }
    const size_t mark = b->start ? static_cast<size_t>(b->cursor - b->start) : 0;
    Append(b, "{", 1);
    bool first = true, plain = true;
    if (path.RoomForValues()) {
        map->ForEach([&](CDS_MapEntry* entry) {
            if (!plain) return;
            const RValue& key = entry->key;
            const CSharedString* name = key.Kind() == VALUE_STRING ? key.pStr : nullptr;
            if (!name || !name->text || strlen(name->text) != static_cast<size_t>(name->length)) {
                plain = false;
                return;
            }
            Append(b, first ? " " : ", ", first ? 1 : 2);
            first = false;
            JSON_AppendQuoted(b, name->text, static_cast<size_t>(name->length));
            Append(b, ": ", 2);
            WriteValue(b, &entry->value, path);
        });
    }
    path.Pop();
    if (plain) {
        Append(b, " }", 2);
        return;
    }
    if (b->start) {
        b->cursor = b->start + mark;
        *b->cursor = '\0';
    }
    json_object* object = MapToObject(map, path);
    JSON_AppendText(b, object);
    json_object_put(object);
}

void WriteList(TextBuilder* b, CDS_List* list, EncodePath& path)
{
    if (!path.Push(list)) {
        Append(b, "null", 4);
        return;
    }
    Append(b, "[", 1);
    if (path.RoomForValues()) {
        for (int32_t i = 0; i < list->count; ++i) {
            Append(b, i == 0 ? " " : ", ", i == 0 ? 1 : 2);
            WriteValue(b, &list->items[i], path);
        }
    }
    Append(b, " ]", 2);
    path.Pop();
}

void WriteArray(TextBuilder* b, const RValue* arrayValue, EncodePath& path)
{
    const CSharedArray* record = arrayValue->pArr;
    if (!path.Push(record)) {
        Append(b, "null", 4);
        return;
    }
    Append(b, "[", 1);
    bool first = true;
    if (record && path.RoomForValues()) {
        for (int32_t r = 0; r < record->rowCount; ++r) {
            const CSharedArrayRow& row = record->rows[r];
            for (int32_t i = 0; i < row.length; ++i) {
                Append(b, first ? " " : ", ", first ? 1 : 2);
                first = false;
                WriteValue(b, &row.items[i], path);
            }
        }
    }
    Append(b, " ]", 2);
    path.Pop();
}

void WriteInteger(TextBuilder* b, int64_t n)
{
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    if (ec == std::errc()) Append(b, text, static_cast<size_t>(end - text));
}

void WriteValue(TextBuilder* b, const RValue* value, EncodePath& path)
{
    if (DS_IsOwnedMark(value)) {
        if (value->kind & KIND_MARK_MAP) {
            CDS_Map* map = DS_OwnedMap(value);
            if (map) WriteMap(b, map, path);
            else Append(b, "null", 4);
            return;
        }
        CDS_List* list = DS_OwnedList(value);
        if (list) WriteList(b, list, path);
        else Append(b, "null", 4);
        return;
    }
    switch (value->Kind()) {
    case VALUE_REAL: {
        char text[kJSONNumberTextSize];
        Append(b, text, JSON_FormatFixed(text, sizeof text, value->val, 6));
        return;
    }
    case VALUE_STRING:
        if (!value->pStr || !value->pStr->text) JSON_AppendQuoted(b, "", 0);
        else JSON_AppendQuoted(b, value->pStr->text, static_cast<size_t>(value->pStr->length));
        return;
    case VALUE_ARRAY: WriteArray(b, value, path); return;
    case VALUE_UNDEFINED: Append(b, "{ }", 3); return;
    case VALUE_INT32: WriteInteger(b, value->v32); return;
    case VALUE_INT64: WriteInteger(b, value->v64); return;
    case VALUE_BOOL:
        if (value->val != 0.0) Append(b, "true", 4);
        else Append(b, "false", 5);
        return;
    default: Append(b, "null", 4); return;
    }
}

}  // namespace

void DSMap_ToJSONText(int32_t index, char** text)
{
    if (!text) return;
    DSLockGuard lock;
    CDS_Map* map = DSMap_Get(index);
    if (!map) return;
    TextBuilder b;
    EncodePath path;
    WriteMap(&b, map, path);
    MEM_FREE(*text);
    *text = nullptr;
    // A text the builder refused is reported, and no text is given.
    if (TextBuilder_ReportRefusal(&b)) TextBuilder_Free(&b);
    else *text = b.start;
}

int32_t DSMap_FromJSONText(const char* text, int32_t index)
{
    JSONTokenError error;
    json_object* object = JSON_Parse(text, &error);
    if (error != JSON_ERR_NONE || json_object_get_type(object) != json_type_object) {
        json_object_put(object);
        return -1;
    }
    int32_t result = -1;
    {
        DSLockGuard lock;
        if (index < 0) {
            result = JSON_ToDSMap(object);
        } else if (CDS_Map* map = DSMap_Get(index)) {
            JSON_FillDSMap(object, map);
        }
    }
    json_object_put(object);
    return result;
}

namespace {

// A new map whose one member "default" is the value (taken over).
int32_t DefaultMap(json_object* value)
{
    json_object* wrapper = json_object_new_object();
    if (!wrapper) {
        json_object_put(value);
        return -1;
    }
    JSON_ObjectSet(wrapper, "default", value);
    const int32_t index = JSON_ToDSMap(wrapper);
    json_object_put(wrapper);
    return index;
}

int32_t DefaultMapOfText(const char* text)
{
    json_object* value = json_object_new_string(text);
    return value ? DefaultMap(value) : -1;
}

// Script containers made straight from the tokens, with the results that
// JSON_Parse followed by JSON_ToDSMap / JSON_ToDSList give: a repeated member
// name drops the earlier value (and any containers in it) and the member
// moves to the end; null members are left out of maps and are the real 0 in
// lists. The containers go into their pools only once the whole text has
// parsed, children before the container that holds them and members in
// member order, so they take the same indexes as before and a text that
// fails takes none.
class ContainerSink final : public JSONValueSink {
public:
    ContainerSink() = default;
    ~ContainerSink() override { Release(); }
    ContainerSink(const ContainerSink&) = delete;
    ContainerSink& operator=(const ContainerSink&) = delete;

    bool Object(int depth) override
    {
        CDS_Map* map = Mem_New<CDS_Map>();
        if (!map) return false;
        return Open(depth, map, nullptr);
    }
    bool Array(int depth) override
    {
        CDS_List* list = Mem_New<CDS_List>();
        if (!list) return false;
        return Open(depth, nullptr, list);
    }
    bool Scalar(int depth, const JSONScalar& v) override
    {
        Slot& slot = m_slots[depth];
        slot.null = false;
        switch (v.kind) {
        case JSONScalar::NUL: slot.null = true; break;
        case JSONScalar::BOOLEAN: RValue_SetReal(&slot.value, v.boolean ? 1.0 : 0.0); break;
        case JSONScalar::INT32:
        case JSONScalar::INT64:
            // A real when it holds the integer exactly, else the 64-bit integer.
            if (v.integer >= -kJSONExactIntegerLimit && v.integer <= kJSONExactIntegerLimit)
                RValue_SetReal(&slot.value, static_cast<double>(v.integer));
            else RValue_SetInt64(&slot.value, v.integer);
            break;
        case JSONScalar::REAL: RValue_SetReal(&slot.value, v.real); break;
        case JSONScalar::STRING: RValue_SetStringLen(&slot.value, v.text, v.length); break;
        }
        return true;
    }
    bool Name(int depth, const char* text, size_t length) override
    {
        RValue_SetStringLen(&m_slots[depth].key, text, length);
        return true;
    }
    bool Attach(int depth) override
    {
        Slot& holder = m_slots[depth];
        Slot& slot = m_slots[depth + 1];
        Pending* parent = holder.container;
        Pending* child = slot.container;
        const bool null = slot.null;
        RValue value = slot.value;  // moved out of the slot
        slot.container = nullptr;
        slot.value = RValue_Undefined();
        slot.null = false;
        if (child) SetPlaceholder(&value, child);

        if (CDS_List* list = parent->list) {
            if (null) RValue_SetReal(&value, 0.0);
            list->Add(&value);
            RValue_SetUndefined(&value);
            if (!child) return true;
            if (list->count == 0 || !IsPlaceholderOf(&list->items[list->count - 1], child)) {
                Destroy(child);  // the list could not grow
                return true;
            }
            child->item = list->count - 1;
            Link(parent, child);
            return true;
        }

        CDS_Map* map = parent->map;
        RValue* key = &holder.key;
        if (null) {
            // A null member is left out, and drops an earlier value of the name.
            DropMember(map, key);
        } else {
            bool added = map->Add(key, &value);
            if (!added && DropMember(map, key)) added = map->Add(key, &value);
            if (child) {
                CDS_MapEntry* entry = added ? map->Find(key) : nullptr;
                if (entry) {
                    child->entry = entry;
                    Link(parent, child);
                } else {
                    Destroy(child);  // no memory for the member
                }
            }
        }
        RValue_SetUndefined(&value);
        RValue_SetUndefined(key);
        return true;
    }
    void Release() override
    {
        for (Slot& slot : m_slots) {
            if (slot.container) Destroy(slot.container);
            slot.container = nullptr;
            slot.null = false;
            RValue_SetUndefined(&slot.value);
            RValue_SetUndefined(&slot.key);
        }
    }

    // After a parse: whether the top-level value is an object, resp. an array.
    bool TopIsMap() const { return m_slots[0].container && m_slots[0].container->map; }
    bool TopIsList() const { return m_slots[0].container && m_slots[0].container->list; }
    // Puts the top-level container and everything in it into the pools; its
    // index (-1 when the pool refused it, or there is none).
    int32_t Store()
    {
        Pending* top = m_slots[0].container;
        m_slots[0].container = nullptr;
        if (!top) return -1;
        DSLockGuard lock;
        return StoreTree(top);
    }

private:
    // A container not in its pool yet, with those it holds in member order.
    struct Pending {
        CDS_Map* map;
        CDS_List* list;
        Pending* parent;
        Pending* first;
        Pending* last;
        Pending* previous;
        Pending* next;
        CDS_MapEntry* entry;  // the member of the parent map that holds it
        int32_t item;         // or the element of the parent list
    };
    struct Slot {
        Pending* container = nullptr;  // the level's open or finished container
        RValue value = RValue_Undefined();  // or its finished scalar
        RValue key = RValue_Undefined();    // the pending member name
        bool null = false;
    };

    bool Open(int depth, CDS_Map* map, CDS_List* list)
    {
        Pending* p = Mem_New<Pending>();
        if (!p) {
            if (map) Mem_Delete(map);
            if (list) list->Delete(1);
            return false;
        }
        p->map = map;
        p->list = list;
        m_slots[depth].container = p;
        return true;
    }

    // While a container waits, its holder keeps a pointer to it that owns
    // nothing (no owned-pointer flag), so the holder's releases leave it alone.
    static void SetPlaceholder(RValue* value, Pending* p)
    {
        value->ptr = p;
        value->flags = 0;
        value->kind = VALUE_PTR;
    }
    static bool IsPlaceholderOf(const RValue* value, const Pending* p)
    {
        return value->Kind() == VALUE_PTR && value->ptr == p;
    }

    // Removes the member of that name (and the waiting container it holds);
    // false when there is none.
    bool DropMember(CDS_Map* map, const RValue* key)
    {
        CDS_MapEntry* entry = map->Find(key);
        if (!entry) return false;
        if (entry->value.Kind() == VALUE_PTR) Destroy(static_cast<Pending*>(entry->value.ptr));
        map->Delete(key);
        return true;
    }

    static void Link(Pending* parent, Pending* child)
    {
        child->parent = parent;
        child->previous = parent->last;
        child->next = nullptr;
        if (parent->last) parent->last->next = child;
        else parent->first = child;
        parent->last = child;
    }

    // Frees a waiting container, the containers in it and their records.
    static void Destroy(Pending* p)
    {
        if (Pending* parent = p->parent) {
            if (p->previous) p->previous->next = p->next;
            else parent->first = p->next;
            if (p->next) p->next->previous = p->previous;
            else parent->last = p->previous;
        }
        for (Pending* c = p->first; c;) {
            Pending* next = c->next;
            c->parent = nullptr;
            Destroy(c);
            c = next;
        }
        if (p->map) Mem_Delete(p->map);
        if (p->list) p->list->Delete(1);
        Mem_Delete(p);
    }

    // Post-order: each held container is stored and its holder's value
    // becomes the owned index, then the container itself is stored.
    static int32_t StoreTree(Pending* p)
    {
        for (Pending* c = p->first; c;) {
            Pending* next = c->next;
            const bool isMap = c->map != nullptr;
            RValue* holder = c->entry ? &c->entry->value : &p->list->items[c->item];
            RValue owned = RValue_Undefined();
            DS_SetOwnedIndex(&owned, isMap ? KIND_MARK_MAP : KIND_MARK_LIST, StoreTree(c));
            RValue::Assign(holder, &owned);
            RValue_SetUndefined(&owned);
            c = next;
        }
        int32_t index;
        if (p->map) {
            index = DS_AddMap(p->map);
            if (index < 0) Mem_Delete(p->map);
        } else {
            index = DS_AddList(p->list);
            if (index < 0) p->list->Delete(1);
        }
        Mem_Delete(p);
        return index;
    }

    Slot m_slots[kJSONMaxDepth];
};

// Parses the text into containers: true with the sink holding the top-level
// value when the text is JSON (only white space and comments may follow
// when wholeText is set). maxDepth as the tokenizer's.
bool ParseIntoContainers(const char* text, int32_t maxDepth, bool wholeText, ContainerSink* sink)
{
    JSON_TOKENER* t = JSON_TokenerNew();
    if (!t) return false;
    t->maxDepth = maxDepth;
    const bool parsed = JSON_TokenizeInto(t, sink, text, -1);
    const bool ok = parsed && t->error == JSON_ERR_NONE && (!wholeText || JSON_RestIsBlank(text + t->offset));
    JSON_TokenerFree(t);
    return ok;
}

// A new map whose one member "default" is the list stored at that index.
int32_t DefaultMapOfList(int32_t list)
{
    DSLockGuard lock;
    CDS_Map* map = Mem_New<CDS_Map>();
    if (!map) return -1;
    RValue key = RValue_Undefined();
    RValue value = RValue_Undefined();
    RValue_SetString(&key, "default");
    DS_SetOwnedIndex(&value, KIND_MARK_LIST, list);
    if (!map->Add(&key, &value)) DS_DestroyOwned(&value);
    RValue_SetUndefined(&key);
    RValue_SetUndefined(&value);
    const int32_t index = DS_AddMap(map);
    if (index < 0) Mem_Delete(map);
    return index;
}

}  // namespace

int32_t JSON_Decode(const char* text)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const size_t length = strlen(text);
    size_t first = 0;
    while (first < length && isspace(s[first])) ++first;
    size_t last = length;
    while (last > first && isspace(s[last - 1])) --last;
    if (first == last) return DefaultMapOfText(text);

    if (s[first] == '{' && s[last - 1] == '}') {
        // An object: its members (what follows it is not read).
        ContainerSink sink;
        if (ParseIntoContainers(text, kJSONMaxDepth, false, &sink) && sink.TopIsMap()) return sink.Store();
    } else if (s[first] == '[' && s[last - 1] == ']') {
        // An array, as if it stood as the value of "default" in an object:
        // one level less for its own nesting, and only white space or
        // comments after it.
        ContainerSink sink;
        if (ParseIntoContainers(text, kJSONMaxDepth - 1, true, &sink) && sink.TopIsList())
            return DefaultMapOfList(sink.Store());
    }
    // Any other text is the string under "default", as it is.
    return DefaultMapOfText(text);
}

int32_t JSON_DecodeNumber(double number)
{
    // Its text with two decimals, as a string.
    char text[kJSONNumberTextSize];
    JSON_FormatFixed(text, sizeof text, number, 2);
    return DefaultMapOfText(text);
}

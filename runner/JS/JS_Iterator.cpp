/*
 * Walks an object's property names as a small state machine. Next pulls name and value pairs from
 * RawStep, drops those its rules exclude, and turns to a nested iterator on the prototype once the
 * own properties run out. RawStep moves through phases 0 (slots), 1 (elements), 2 (named store)
 * and 3 (done), with one index that restarts as each new store begins. The object is held as a
 * bare pointer, so it must outlive the walk.
 */
#include "JS/JS_Iterator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Code/Code_Variable.h"
#include "JS/JS_Array.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Object.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_VarList.h"

namespace {

const char* SlotName(int32_t slot)
{
    const cARRAY_CLASS<char>& table = g_InstanceVariableNames;
    if (slot < 0 || slot >= table.length || slot >= table.capacity) return nullptr;
    return table.items[slot];
}

bool IsInternalName(const char* name)
{
    return strlen(name) > 2 && name[0] == '[' && name[1] == '[';
}

// The live entry of a key taken earlier, null when it went.
CVariableListNode* LiveEntry(KQObjectBase* object, const RValue& key)
{
    if (!object->properties) return nullptr;
    if (key.Kind() == VALUE_STRING) return object->properties->Find(JSV_Text(key));
    return object->properties->FindByValue(&key);
}

}  // namespace

void* CPropertyIterator::operator new(size_t size) { return MEM_ALLOC(size); }
void CPropertyIterator::operator delete(void* block) { MEM_FREE(block); }

CPropertyIterator::CPropertyIterator(KQObjectBase* o, int f) : object(o), filter(f)
{
    index = 0;
    phase = 0;
    // Slots are collected only when slots is null and a slotMap exists; otherwise the walk begins
    // with the elements.
    if (!object || object->slots || !object->slotMap) {
        phase = 1;
    } else {
        const SlotHashMap& map = *object->slotMap;
        for (int32_t i = 0; i < map.capacity; ++i) {
            const SlotHashEntry& e = map.entries[i];
            // A positive hash marks an entry in use. The map is read in table order, hence the
            // sort below: keys met as 7, 2, 5 are listed as 2, 5, 7.
            if (e.hash > 0 && e.key >= 2 && e.key < object->length) slots.push_back(e.key);
        }
        std::sort(slots.begin(), slots.end());
    }
}

CPropertyIterator::~CPropertyIterator()
{
    delete prototype;
    // Releases the key copies that TakeKeys made.
    for (RValue& key : keys) RValue::Free(&key);
}

void CPropertyIterator::TakeKeys()
{
    if (!object || !object->properties) return;
    for (CVariableListIterator it(*object->properties); !it.Done(); it.Next()) {
        RValue key = JSV_Unset();
        RValue::Assign(&key, &it.Node()->key);
        keys.push_back(key);
    }
}

bool CPropertyIterator::RawStep(RValue* name, RValue* value)
{
    JSV_SetUnset(name);
    JSV_SetUnset(value);
    if (!object) return false;
    if (phase == 0) {
        if (index < static_cast<int32_t>(slots.size())) {
            const int32_t slot = slots[index++];
            const char* text = SlotName(slot);
            JSV_SetString(name, text ? text : "");
            // Without a cell the value stays unset, and Next passes over the name.
            if (const RValue* cell = JS_PeekSlot(object, slot)) JSV_Set(value, cell);
            return true;
        }
        phase = 1;
        index = 0;
    }
    if (phase == 1) {
        // The store and its length are fetched again on each call, so elements appended while this
        // phase lasts are still reached. A hole leaves the value unset: a length of 3 with nothing
        // at index 1 lists "0" and "2".
        KQObjectBase* store = JS_HasClass(object, "Array") || JS_HasClass(object, "Arguments")
                                  ? JS_ElementStore(object)
                                  : nullptr;
        if (store && index < store->length) {
            char text[16];
            snprintf(text, sizeof text, "%d", index);
            JSV_SetString(name, text);
            if (const RValue* cell = JS_PeekSlot(store, index)) JSV_Set(value, cell);
            ++index;
            return true;
        }
        phase = 2;
        index = 0;
        TakeKeys();
    }
    while (phase == 2) {
        if (index >= static_cast<int32_t>(keys.size())) {
            phase = 3;
            break;
        }
        const RValue& key = keys[index++];
        CVariableListNode* node = LiveEntry(object, key);
        if (!node) continue;
        if (key.Kind() == VALUE_STRING) JSV_Set(name, &key);
        else JS_ToString(name, &key);
        JSV_Set(value, &node->value);
        return true;
    }
    return false;
}

bool CPropertyIterator::Next(RValue* out)
{
    JSTemp name;
    JSTemp value;
    while (phase != 3) {
        if (!RawStep(&name, &value)) break;
        const char* text = JSV_Text(name.v);
        if (IsInternalName(text) || JSV_IsUnset(value.v)) continue;
        // The attribute bits are read from the copied value, so RawStep has to carry them over
        // with it.
        if (filter == 1 && !(value.v.flags & JS_ATTR_ENUMERABLE)) continue;
        if (start) {
            JSTemp fromStart;
            JSTemp fromHere;
            // Kind and raw payload of the two reads must agree. With start {a: 1} and a prototype
            // {a: 2, b: 3}, a reads 1 against 2 and is skipped, while b reads 3 from both and is
            // listed.
            JS_Get(start, &fromStart, text);
            JS_Get(object, &fromHere, text);
            if (fromStart.v.kind != fromHere.v.kind || fromStart.v.v64 != fromHere.v.v64) continue;
        }
        JSV_Set(out, &name);
        return true;
    }
    if (!walkPrototypes || prototypesDone) return false;
    if (!prototype) {
        KQObjectBase* next = JS_PrototypeOf(object);
        // A chain that loops (a script stored "[[Prototype]]") ends here.
        constexpr int kMaxChain = 4096;
        if (!next || next == object || depth >= kMaxChain) {
            prototypesDone = true;
            return false;
        }
        prototype = new CPropertyIterator(next, filter);
        prototype->walkPrototypes = true;
        // The first object of the chain stays the reference for each deeper level, and depth grows
        // by one so that kMaxChain bounds the recursion.
        prototype->start = start ? start : object;
        prototype->depth = depth + 1;
    }
    if (prototype->Next(out)) return true;
    delete prototype;
    prototype = nullptr;
    prototypesDone = true;
    return false;
}

void JS_OwnPropertyNames(KQObjectBase* object, int filter, std::vector<RValue>* names)
{
    CPropertyIterator it(object, filter);
    for (;;) {
        // Next writes name only when it returns true, so the break leaves nothing to free. A
        // pushed name belongs to the list until JS_ReleaseNames frees it.
        RValue name = JSV_Unset();
        if (!it.Next(&name)) break;
        names->push_back(name);
    }
}

void JS_ReleaseNames(std::vector<RValue>* names)
{
    for (RValue& name : *names) RValue::Free(&name);
    names->clear();
}

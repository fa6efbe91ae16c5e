/*
 * Keeps script variables in 64 hash chains whose nodes are recycled through one global pool. A
 * write looks up the id's node, or takes a node and links it at the head of its chain, then passes
 * the node's value to the write hook; a read goes through the read hook and creates no node. The
 * hash picks the chain, so it must be set before a node is inserted and stay unchanged while the
 * node is linked. Saving writes names instead of ids and loading looks the ids up again, so a
 * saved list does not depend on how variables are numbered. The pool, the hooks and the unset-read
 * switch are shared by every list.
 */
#include "Object/Object_VarList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Memory/Memory_CRC32.h"
#include "Memory/Memory_Manager.h"

namespace {

// Head of the free list, linked through poolNext. A pooled node has key and value undefined and
// hash 0, which lets the node makers overwrite those fields without releasing anything.
CVariableListNode* g_nodePool = nullptr;
int32_t g_pooledNodes = 0;
bool g_markUnsetReads = false;

// ---- default services ------------------------------------------------------

bool DefaultReadSlot(RValue* out, RValue* slot, int32_t packed)
{
    if (slot->Kind() == VALUE_ARRAY) {
        CSharedArray* record = slot->pArr;
        // An array without an owner is claimed by the slot it is read through. DefaultWriteSlot
        // later compares that owner with its own slot to decide whether it must copy.
        if (record && !record->owner) record->owner = slot;
        if (packed != ARRAY_INDEX_NONE) {
            const int32_t i = ArrayIndex_First(packed);
            const int32_t j = ArrayIndex_Second(packed);
            // Both indices are checked against the actual row and its own length, since rows may
            // differ in length. With 2 rows, a first index of 2 fails: the failure is recorded,
            // out becomes 0 and the result is false.
            if (record && i >= 0 && i < record->rowCount && j >= 0 &&
                j < record->rows[i].length) {
                RValue::Assign(out, &record->rows[i].items[j]);
                return true;
            }
            ArrayAccess_RecordFailure(slot, i, j);
            RValue_SetReal(out, 0.0);
            return false;
        }
        RValue::Assign(out, slot);
        return true;
    }
    if (packed != ARRAY_INDEX_NONE) VM_ScriptError("trying to index a variable which is not an array");
    RValue::Assign(out, slot);
    return true;
}

void DefaultWriteSlot(RValue* slot, RValue* value, int32_t packed)
{
    // Without an index the whole value is replaced, and an array is shared by reference; the copy
    // is put off until an element is written.
    if (packed == ARRAY_INDEX_NONE) {
        if (slot->Kind() == VALUE_ARRAY && value->Kind() == VALUE_ARRAY && value->pArr &&
            !value->pArr->owner)
            value->pArr->owner = value;
        RValue::Assign(slot, value);
        return;
    }
    // An element write to a slot that holds no array drops the old value and starts a new array
    // there.
    if (slot->Kind() != VALUE_ARRAY || !slot->pArr) {
        RValue_SetNewArray(slot);
    } else {
        CSharedArray* record = slot->pArr;
        // Copy on write: an array owned by another slot and held more than once is duplicated, so
        // the other holders keep their elements. With a reference count of 1 nobody else would see
        // the change, and it is written in place. The copy is made before the release, while this
        // slot's reference still keeps the source alive.
        if (record->owner != slot && record->refCount != 1) {
            slot->pArr = CSharedArray_Copy(record, slot);
            CSharedArray_Release(record, slot);
        } else if (!record->owner) {
            record->owner = slot;
        }
    }
    CSharedArray::SetElement(slot, value, packed);
}

// Hooks are looked up at each call and replaced as a whole set, so a hook left null in a later set
// goes back to its default.
CVariableListServices g_services;

bool ReadSlot(RValue* out, RValue* slot, int32_t packed)
{
    return (g_services.readSlot ? g_services.readSlot : DefaultReadSlot)(out, slot, packed);
}
void WriteSlot(RValue* slot, RValue* value, int32_t packed)
{
    (g_services.writeSlot ? g_services.writeSlot : DefaultWriteSlot)(slot, value, packed);
}

// Run before a read so that a failure seen afterwards belongs to that read and not to an earlier
// one.
void ClearReadStatus()
{
    g_ArrayAccessFailure.failed = 0;
    if (g_services.clearTargetNotFound) g_services.clearTargetNotFound();
}

// ---- nodes -----------------------------------------------------------------

void SetFresh(RValue* value)
{
    // Overwrites without releasing, so it may only be used on a value that owns nothing, such as
    // one in a node under construction.
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

void SetIdKey(RValue* key, int32_t id)
{
    // Clearing all 64 bits first leaves no stale upper half beside the 32-bit id.
    key->v64 = 0;
    key->v32 = id;
    key->flags = 0;
    key->kind = VALUE_INT32;
}

// A node from the pool (key and value undefined), or a new one.
CVariableListNode* TakeNode()
{
    CVariableListNode* node = g_nodePool;
    if (!node) return new CVariableListNode();
    g_nodePool = node->poolNext;
    --g_pooledNodes;
    node->poolNext = nullptr;
    node->next = nullptr;
    return node;
}

// Equality of two keys of the same kind, as the three-way value comparison
// decides it for such a pair.
bool SameKindKeysEqual(const RValue* a, const RValue* b)
{
    switch (a->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // A NaN key equals nothing, not even itself, because a comparison with NaN is false.
        return std::fabs(a->val - b->val) <= 1e-10;
    case VALUE_INT32:
        return a->v32 == b->v32;
    case VALUE_INT64:
        return a->v64 == b->v64;
    case VALUE_PTR:
        return a->ptr == b->ptr;
    case VALUE_STRING: {
        const char* ta = RValue_StringText(a);
        const char* tb = RValue_StringText(b);
        // A string key without a string record matches nothing, whereas a record without text
        // counts as empty text.
        if (!a->pStr || !b->pStr) return false;
        return strcmp(ta ? ta : "", tb ? tb : "") == 0;
    }
    case VALUE_ARRAY:
        // Arrays are compared by identity: two arrays with equal elements are different keys.
        return a->pArr && a->pArr == b->pArr;
    case VALUE_UNDEFINED:
        return true;
    default:
        return false;
    }
}

}  // namespace

CVariableListNode::CVariableListNode()
{
    SetFresh(&key);
    SetFresh(&value);
}

CVariableListNode::CVariableListNode(const RValue* k)
{
    SetFresh(&key);
    SetFresh(&value);
    RValue::Assign(&key, k);
    // Hashes the node's own copy of the key, as FindByValue hashes the key it is given, so both
    // arrive at the same bucket.
    hash = static_cast<int32_t>(RValue_AsHash(&key));
}

CVariableListNode::CVariableListNode(const RValue* k, const RValue* v) : CVariableListNode(k)
{
    RValue::Assign(&value, v);
}

CVariableListNode::CVariableListNode(const CVariableListNode& other)
{
    SetFresh(&key);
    SetFresh(&value);
    *this = other;
}

// The chain and pool links are left out on purpose: the target keeps its own place. Since the hash
// does change, assign only to a node that is not linked, or it would sit in the wrong chain.
CVariableListNode& CVariableListNode::operator=(const CVariableListNode& other)
{
    if (this == &other) return *this;
    RValue::Assign(&key, &other.key);
    RValue::Assign(&value, &other.value);
    hash = other.hash;
    return *this;
}

CVariableListNode::~CVariableListNode()
{
    RValue::Clear(&key);
    RValue::Clear(&value);
}

void* CVariableListNode::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void CVariableListNode::operator delete(void* block) { MemoryManager::Free(block); }

// The id serves as its own hash, which is what FindNode relies on. Id 130 goes to bucket 130 & 63
// = 2; a negative id also lands in 0 to 63, for example -1 in 63.
CVariableListNode* CVariableList_NewIdNode(int32_t id)
{
    CVariableListNode* node = TakeNode();
    SetIdKey(&node->key, id);
    node->value = RValue_Real(0.0);
    node->hash = id;
    return node;
}

CVariableListNode* CVariableList_NewNameNode(const char* text)
{
    CVariableListNode* node = TakeNode();
    RValue_SetString(&node->key, text ? text : "");
    node->value = RValue_Real(0.0);
    // Must be the same checksum that Find computes, or the node could not be found by its name.
    node->hash = static_cast<int32_t>(CRC32_String(text ? text : ""));
    return node;
}

CVariableListNode* CVariableList_NewValueNode(const RValue* key)
{
    CVariableListNode* node = TakeNode();
    RValue::Assign(&node->key, key);
    node->hash = static_cast<int32_t>(RValue_AsHash(&node->key));
    return node;
}

// The node must be out of its chain already, or the caller must have saved its next pointer,
// because next is cleared here.
void CVariableList_FreeNode(CVariableListNode* node)
{
    if (!node) return;
    RValue::Clear(&node->key);
    RValue::Clear(&node->value);
    node->hash = 0;
    node->next = nullptr;
    node->poolNext = g_nodePool;
    g_nodePool = node;
    ++g_pooledNodes;
}

int32_t CVariableList_PooledNodes() { return g_pooledNodes; }

// ---- the list --------------------------------------------------------------

CVariableList::CVariableList()
{
    for (CVariableListNode*& head : buckets) head = nullptr;
}

CVariableList::~CVariableList() { Clear(); }

void* CVariableList::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void CVariableList::operator delete(void* block) { MemoryManager::Free(block); }

// No search for an equal key is made. If one is already in the chain, the new node hides it from
// lookups, which stop at the first match from the head.
void CVariableList::InsertNode(CVariableListNode* node)
{
    CVariableListNode*& head = buckets[node->hash & VARLIST_BUCKET_MASK];
    node->next = head;
    head = node;
    ++count;
}

CVariableListNode* CVariableList::Find(const char* name) const
{
    if (!name) return nullptr;
    const int32_t crc = static_cast<int32_t>(CRC32_String(name));
    for (CVariableListNode* n = buckets[crc & VARLIST_BUCKET_MASK]; n; n = n->next) {
        // One chain can mix id, name and value keys, so the kind is checked before the text is
        // read; comparing full hashes first spares most string comparisons.
        if (n->hash != crc || n->key.kind != VALUE_STRING) continue;
        const char* text = RValue_StringText(&n->key);
        if (text && strcmp(text, name) == 0) return n;
    }
    return nullptr;
}

CVariableListNode* CVariableList::FindByValue(const RValue* key) const
{
    const int32_t hash = static_cast<int32_t>(RValue_AsHash(key));
    for (CVariableListNode* n = buckets[hash & VARLIST_BUCKET_MASK]; n; n = n->next) {
        if (n->hash == hash && n->key.Kind() == key->Kind() && SameKindKeysEqual(&n->key, key))
            return n;
    }
    return nullptr;
}

CVariableListNode* CVariableList::FindNode(int32_t id) const
{
    for (CVariableListNode* n = buckets[id & VARLIST_BUCKET_MASK]; n; n = n->next) {
        if (n->key.Kind() == VALUE_INT32 && n->key.v32 == id) return n;
    }
    return nullptr;
}

bool CVariableList::GetVar(int32_t id, int32_t arrayIndex, RValue* out)
{
    ClearReadStatus();
    // For a missing id the array index plays no part: an indexed read also yields plain 0 and
    // true.
    if (CVariableListNode* node = FindNode(id)) return ReadSlot(out, &node->value, arrayIndex);
    if (g_markUnsetReads) {
        RValue_SetReal(out, VARLIST_UNSET_MARKER);
        return false;
    }
    RValue_SetReal(out, 0.0);
    return true;
}

void CVariableList::SetVar(int32_t id, int32_t arrayIndex, RValue* value)
{
    g_ArrayAccessFailure.failed = 0;
    CVariableListNode* node = FindNode(id);
    if (!node) {
        // The new node starts as real 0 and is linked before the write. With the default hook, an
        // indexed write to a missing id therefore turns that 0 into a new array.
        node = CVariableList_NewIdNode(id);
        InsertNode(node);
    }
    WriteSlot(&node->value, value, arrayIndex);
}

void CVariableList::RemoveNode(CVariableListNode* node)
{
    if (!node) return;
    // Walks the links rather than the nodes, so removing the head needs no separate case. The
    // chain is found from the node's hash, which must be the one it was inserted with.
    CVariableListNode** link = &buckets[node->hash & VARLIST_BUCKET_MASK];
    while (*link && *link != node) link = &(*link)->next;
    if (!*link) return;
    *link = node->next;
    --count;
    CVariableList_FreeNode(node);
}

void CVariableList::Clear()
{
    for (CVariableListNode*& head : buckets) {
        CVariableListNode* n = head;
        while (n) {
            // Read before the node is freed, since freeing clears its next pointer.
            CVariableListNode* next = n->next;
            CVariableList_FreeNode(n);
            n = next;
        }
        head = nullptr;
    }
    count = 0;
}

void CVariableList::CopyFrom(const CVariableList& other)
{
    // Copying a list onto itself would otherwise clear the source before it is read.
    if (&other == this) return;
    Clear();
    for (CVariableListIterator it(other); !it.Done(); it.Next()) {
        // The assignment brings the hash along, so it has to come before InsertNode, which picks
        // the bucket from it.
        CVariableListNode* node = TakeNode();
        *node = *it.Node();
        InsertNode(node);
    }
}

// ---- saved form ------------------------------------------------------------

namespace {
constexpr const char* kUnknownVariable = "<unknown variable>";

// The saved name of a node: its variable's name for an id key, the text of a
// name key. Other keys have no name (their payload is never read as an id).
const char* SavedName(const CVariableListNode* node)
{
    if (node->key.kind == VALUE_INT32) {
        const char* name = Variable_NameOf(nullptr, -1, node->key.v32);
        return name ? name : kUnknownVariable;
    }
    // A name key is saved like a variable name, so it comes back as an id node if a listed
    // variable has that name, and is dropped otherwise.
    if (node->key.kind == VALUE_STRING) {
        const char* text = RValue_StringText(&node->key);
        return text ? text : "";
    }
    return kUnknownVariable;
}
}  // namespace

void CVariableList::Save(IBuffer* buffer) const
{
    RValue number = RValue_Real(count);
    buffer->Write(BUFFER_S32, &number);
    for (CVariableListIterator it(*this); !it.Done(); it.Next()) {
        buffer->WriteString(SavedName(it.Node()));
        RValue::Serialise(&it.Node()->value, buffer);
    }
}

// CInstance::Load gets here only after ReadRecord has scanned the same bytes, and sets the buffer
// back to the start of the list first.
void CVariableList::Load(IBuffer* buffer)
{
    Clear();
    RValue number = RValue_Real(0.0);
    // The old contents are gone by now, so a failed count read leaves the list empty; a negative
    // count does the same through the loop below.
    if (buffer->Read(BUFFER_S32, &number) != BUFFER_OK) return;
    const int32_t entries = Real_ToInt32(number.val);
    for (int32_t i = 0; i < entries; ++i) {
        // A record cut short ends the load rather than reading on past its end.
        char* name = buffer->ReadString();
        if (!name) break;
        const int32_t id = Variable_FindListedId(name);
        if (id < 0) {
            Console_Debug()->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
            RValue dropped = RValue_Undefined();
            // The value of an unknown variable is still read, then dropped, to bring the buffer to
            // the next entry's name.
            RValue::Deserialise(&dropped, buffer);
            RValue::Clear(&dropped);
        } else {
            CVariableListNode* node = CVariableList_NewIdNode(id);
            RValue::Deserialise(&node->value, buffer);
            InsertNode(node);
        }
        MemoryManager::Free(name);
    }
}

std::vector<const CVariableListNode*> CVariableList_NodesInInsertOrder(const CVariableList& list,
                                                                       bool (*keep)(const CVariableListNode&))
{
    std::vector<const CVariableListNode*> nodes;
    for (int b = 0; b < VARLIST_BUCKETS; ++b) {
        const size_t start = nodes.size();
        for (const CVariableListNode* n = list.buckets[b]; n; n = n->next)
            if (keep(*n)) nodes.push_back(n);
        // Only the part added for this bucket is reversed. If bucket 5 holds 69 then 5 from its
        // head, the result is 5, 69; inserting in that order puts 69 at the head again. The
        // pointers are borrowed and last only as long as the nodes stay in the list.
        std::reverse(nodes.begin() + static_cast<long>(start), nodes.end());
    }
    return nodes;
}

// ---- iteration -------------------------------------------------------------

CVariableListIterator::CVariableListIterator(CVariableListNode* const* b, int32_t bucketCount)
    : end(bucketCount), buckets(b)
{
    // With a bucket count of 0 no bucket is read and the walk is done at once.
    current = bucket < end ? buckets[0] : nullptr;
    SkipEmpty();
}

// Moves on to the next bucket that has a node; when none is left, current stays null, which is
// what Done tests.
void CVariableListIterator::SkipEmpty()
{
    while (!current && ++bucket < end) current = buckets[bucket];
}

void CVariableListIterator::Next()
{
    if (!current) return;
    // The current node must still be linked here. If it was freed during the walk its next pointer
    // is null, and the rest of its chain would be skipped.
    current = current->next;
    SkipEmpty();
}

// ---- settings --------------------------------------------------------------

void CVariableList_SetServices(const CVariableListServices& services) { g_services = services; }
// Applies to every list at once, from the next GetVar of a missing id on; nothing stored changes.
void CVariableList_SetMarkUnsetReads(bool on) { g_markUnsetReads = on; }
bool CVariableList_MarkUnsetReads() { return g_markUnsetReads; }

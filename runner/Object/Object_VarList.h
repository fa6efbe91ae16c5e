// Named property list of a script object: 64 bucket chains of nodes keyed by
// a variable id (bucket id & 63), by a name (bucket = low 6 bits of the
// name's CRC-32) or by any value (bucket = low 6 bits of its hash). Nodes come
// from one global pool and go back to it; the pool never returns memory.
//
// Iteration order, used by saving, marking, enumeration and copying: buckets
// 0 to 63, and within a bucket from the chain head, newest node first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Code/Code_Value.h"

class IBuffer;

constexpr int VARLIST_BUCKETS = 64;
constexpr int32_t VARLIST_BUCKET_MASK = VARLIST_BUCKETS - 1;
// What a read of a missing id yields while unset reads are marked.
constexpr double VARLIST_UNSET_MARKER = 12345678.9;

struct CVariableListNode {
    CVariableListNode* next = nullptr;      // next node of the same bucket chain
    CVariableListNode* poolNext = nullptr;  // free-list link while pooled
    RValue key;
    RValue value;  // flags word: bit 0 enumerable, 1 configurable, 2 writable
    int32_t hash = 0;

    CVariableListNode();
    // Key alone: the hash is the key's value hash; the value starts undefined.
    explicit CVariableListNode(const RValue* key);
    CVariableListNode(const RValue* key, const RValue* value);
    // Copies key, value and hash with reference counting.
    CVariableListNode(const CVariableListNode& other);
    CVariableListNode& operator=(const CVariableListNode& other);
    ~CVariableListNode();

    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// Node makers: each takes a node from the pool, or allocates one.
CVariableListNode* CVariableList_NewIdNode(int32_t id);           // value real 0
CVariableListNode* CVariableList_NewNameNode(const char* text);   // value real 0
CVariableListNode* CVariableList_NewValueNode(const RValue* key); // caller sets the value
// Releases key and value (both left undefined) and pools the node.
void CVariableList_FreeNode(CVariableListNode* node);
// Number of nodes waiting in the pool.
int32_t CVariableList_PooledNodes();

class CVariableList {
public:
    CVariableList();
    virtual ~CVariableList();
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Links the node at the head of bucket hash & 63.
    void InsertNode(CVariableListNode* node);
    // Name node of that text (string key), or null.
    CVariableListNode* Find(const char* name) const;
    // Node whose key has the same kind as the given key and compares equal
    // to it (reals within 1e-10), or null.
    CVariableListNode* FindByValue(const RValue* key) const;
    // Id node of that id (int32 key), or null.
    CVariableListNode* FindNode(int32_t id) const;
    bool Contains(int32_t id) const { return FindNode(id) != nullptr; }

    // Reads variable id (element arrayIndex, or ARRAY_INDEX_NONE) into out.
    // A missing id gives real 0 and true, or the unset marker and false while
    // unset reads are marked.
    bool GetVar(int32_t id, int32_t arrayIndex, RValue* out);
    void SetVar(int32_t id, int32_t arrayIndex, RValue* value);

    // Unlinks and frees the node when it is in this list; a node that is not
    // is left alone.
    void RemoveNode(CVariableListNode* node);
    void Clear();
    // Replaces the contents with copies of other's nodes; each copied chain is
    // in the reverse order of its source.
    void CopyFrom(const CVariableList& other);

    // s32 count, then per node its name as a 0-terminated text and its value.
    void Save(IBuffer* buffer) const;
    // Replaces the contents with the saved entries whose names are listed
    // variables; each other entry is reported and skipped.
    void Load(IBuffer* buffer);

    int32_t Count() const { return count; }

    CVariableListNode* buckets[VARLIST_BUCKETS];
    int32_t count = 0;
};

// Walks the nodes of a list in iteration order.
class CVariableListIterator {
public:
    CVariableListIterator(CVariableListNode* const* buckets, int32_t bucketCount = VARLIST_BUCKETS);
    explicit CVariableListIterator(const CVariableList& list)
        : CVariableListIterator(list.buckets, VARLIST_BUCKETS) {}

    CVariableListNode* Node() const { return current; }
    bool Done() const { return current == nullptr; }
    void Next();

    CVariableListNode* current = nullptr;
    int32_t bucket = 0;
    int32_t end = 0;

private:
    void SkipEmpty();
    CVariableListNode* const* buckets;
};

// The list's nodes that keep accepts, in the order in which inserting them
// into a list (each goes to the head of its chain) gives their chains back
// as they are: each chain from its tail. Saved lists are written so.
std::vector<const CVariableListNode*> CVariableList_NodesInInsertOrder(const CVariableList& list,
                                                                       bool (*keep)(const CVariableListNode&));

// Services of the variable layer that the list calls. Each hook left null
// uses the built-in default noted beside it.
struct CVariableListServices {
    // Slot read and write with packed element index and copy-on-write arrays
    // (default: the same rules, built in).
    bool (*readSlot)(RValue* out, RValue* slot, int32_t packed) = nullptr;
    void (*writeSlot)(RValue* slot, RValue* value, int32_t packed) = nullptr;
    // Clears the variable layer's target-not-found flag (default: nothing).
    void (*clearTargetNotFound)() = nullptr;
};
void CVariableList_SetServices(const CVariableListServices& services);

// Options flag 0x400000: reads of missing ids yield the unset marker.
void CVariableList_SetMarkUnsetReads(bool on);
bool CVariableList_MarkUnsetReads();

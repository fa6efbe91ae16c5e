// The map container behind the ds_map built-ins: a chained hash table
// (CHashMap) of key/value entries (CDS_MapEntry), both script values.
//
// Key hash (CDS_Map::HashKey): strings by the CRC-32 of their text, arrays
// and pointer-like kinds by the CRC-32 of their 8 payload bytes, undefined
// and unset 0, every other kind by the CRC-32 of its value as a double (so
// 1.0, true and the integer 1 hash alike). A key matches when its hash is
// equal and it compares equal (container precision): keys that compare equal
// but hash apart (1.0 and 1.000000001) are different keys.
//
// Iteration order: buckets 0 to mask, and within a bucket in insertion order
// (new nodes go to the end of their bucket). The bucket array never grows.
//
// A value (never a key) marked as an owned map or list (Support_DSCommon.h)
// is destroyed by Clear and so by the destructor; Delete, Replace, Set and
// Copy release values by the plain rules.
//
// Maps are shared with asynchronous workers: callers hold "DsMutex" around
// every use; Clear takes it itself.
#pragma once

#include <cstdint>

#include "Code/Code_Value.h"

struct CDS_MapEntry {
    RValue key;
    RValue value;

    // A zeroed entry filled with copies of key and value (null: undefined).
    static CDS_MapEntry* New(const RValue* key, const RValue* value);
    // Releases both values and frees the entry.
    static void Destroy(CDS_MapEntry* entry);
    ~CDS_MapEntry();  // releases both values

    void SetKey(const RValue* newKey);
    void SetValue(const RValue* newValue);
};

struct CHashMapNode {
    CHashMapNode* previous;
    CHashMapNode* next;
    uint32_t hash;
    CDS_MapEntry* element;
};

struct CHashMapBucket {
    CHashMapNode* first;
    CHashMapNode* last;
};

// How CHashMap disposes of the element of a node it removes.
enum HashMapDisposal {
    HASHMAP_DISPOSE_ENTRY = 1,    // destroy the entry (release both values) and free it
    HASHMAP_DISPOSE_FREE = 2,     // free the element's block only
    HASHMAP_DISPOSE_RELEASE = 3,  // release the entry's two values and free its block
};

// The chains fix the iteration order and never grow; once a table holds
// many more nodes than buckets it also keeps an index from each full hash to
// the first node (in chain order) that carries it, so that finding a hash
// costs no walk along a long chain. A table of a few nodes has no bucket
// array yet: its nodes wait in one list in arrival order, and the walks
// work the order out from it.
class CHashMap {
public:
    CHashMapBucket* buckets = nullptr;  // zeroed memory-manager block, null while the table is small
    int32_t mask = 0;                   // bucket count - 1; hash h lives in bucket h & mask
    int32_t count = 0;                  // node count

    // A table of bucketCount buckets (at least one); null when memory runs out.
    static CHashMap* Create(int32_t bucketCount);
    // Removes every node (disposing of entries) and frees the table.
    static void Destroy(CHashMap* table);
    ~CHashMap();

    // Appends a node at the end of bucket hash & mask. False when memory
    // has no room for the node, the buckets or the index's growth: the
    // element is disposed of and the table stays as it was.
    bool Insert(uint32_t hash, CDS_MapEntry* element);
    // Removes the first node of the bucket whose hash equals; false when none.
    bool Delete(uint32_t hash, int disposal);
    // Unlinks a node of this table and frees it, disposing of its element.
    void Remove(CHashMapNode* node, int disposal);
    // Removes every node, disposing of each element; count 0.
    void Clear(int disposal);

    // The first node (chain order) whose hash equals, null when none;
    // *nodes receives how many nodes carry the hash, or -1 when the table
    // keeps no index (the rest of the chain must then be walked).
    CHashMapNode* FirstOfHash(uint32_t hash, int32_t* nodes) const;
    // The next node after node along its chain that carries the same hash.
    static CHashMapNode* NextOfHash(const CHashMapNode* node);
    // Forgets the index.
    void DropIndex();
    // Takes every node out as one chain (linked through next) in iteration
    // order and leaves the table empty; the caller frees the nodes.
    CHashMapNode* DetachInOrder();

    // Walks in iteration order; null at either end.
    CHashMapNode* First() const;
    CHashMapNode* Last() const;
    CHashMapNode* Next(const CHashMapNode* node) const;
    CHashMapNode* Previous(const CHashMapNode* node) const;

    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;
    CHashMap() = default;

private:
    struct IndexSlot {
        uint32_t hash;
        int32_t nodes;  // 0: the slot is empty
        CHashMapNode* first;
    };
    uint32_t BucketOf(const CHashMapNode* node) const { return node->hash & static_cast<uint32_t>(mask); }
    bool MakeBuckets();
    IndexSlot* FindSlot(uint32_t hash) const;
    bool IndexAdd(CHashMapNode* node);
    void IndexRemove(CHashMapNode* node);
    bool GrowIndex(int32_t least);
    void Unlink(CHashMapNode* node);

    CHashMapNode* m_smallFirst = nullptr;  // a small table's nodes, in arrival order
    CHashMapNode* m_smallLast = nullptr;
    IndexSlot* m_index = nullptr;
    int32_t m_indexMask = -1;
    int32_t m_indexUsed = 0;
};

void HashMap_Dispose(CDS_MapEntry* element, int disposal);

class CDS_Map {
public:
    CHashMap* table = nullptr;

    static constexpr int32_t kDefaultBuckets = 256;

    CDS_Map();  // empty map of 256 buckets
    // Empty map of n buckets (0 gives one bucket; n is meant to be a power of
    // two, else only the buckets that n - 1 reaches are used). Null for a
    // negative n. Made with Mem_New; free it with Mem_Delete.
    static CDS_Map* CreateSized(int32_t n);
    ~CDS_Map();  // Clear, then frees the table
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static uint32_t HashKey(const RValue* key);

    // True when added; false when the key is present (map unchanged).
    bool Add(const RValue* key, const RValue* value);
    // Adds a string key with a string value (text given) or the real.
    bool AddPair(const char* key, double real, const char* text);
    CDS_MapEntry* Find(const RValue* key);
    bool Exists(const RValue* key) { return Find(key) != nullptr; }
    // Present: the value becomes a copy, true. Absent: Add, false.
    bool Replace(const RValue* key, const RValue* value);
    // Present: previous (may be null) receives the old value, then key and
    // value are both replaced. Absent: previous receives the new value and the
    // pair is appended.
    void Set(const RValue* key, const RValue* value, RValue* previous);
    // Removes the key's entry (plain release); true when one was removed.
    bool Delete(const RValue* key);
    int32_t Size() const { return table ? table->count : 0; }
    bool Empty() const { return Size() == 0; }

    // Key of the first or last entry in iteration order; null when empty.
    RValue* FindFirst();
    RValue* FindLast();
    // Key after / before the first entry (iteration order) whose key
    // compares equal; null at either end or when the key is absent.
    RValue* FindNext(const RValue* key);
    RValue* FindPrevious(const RValue* key);

    // Replaces every entry by copies of the source's, in its iteration order
    // (marks included: both maps then mark the same containers). Copying onto
    // itself does nothing.
    void Copy(const CDS_Map* source);
    // Destroys the owned containers that values mark and removes every entry.
    // Takes "DsMutex".
    void Clear();
    // Hands each key and value, in iteration order, to GC_MarkRValue.
    void MarkValues(uint8_t* marks, int32_t length);

    // Calls fn(CDS_MapEntry*) for every entry in iteration order. The walk
    // must not add or remove entries.
    template <class F>
    void ForEach(F&& fn) const
    {
        if (!table) return;
        for (CHashMapNode* node = table->First(); node; node = table->Next(node))
            if (node->element) fn(node->element);
    }

    // Container text form. WriteToString stores a new memory-manager text in
    // *text (the caller frees it), or null while the text form is missing.
    // ReadFromString ignores the flag.
    void WriteToString(char** text);
    bool ReadFromString(const char* text, bool legacy);

private:
    explicit CDS_Map(CHashMap* ownTable) : table(ownTable) {}
    CHashMapNode* FindNode(const RValue* key, uint32_t hash);
    CHashMapNode* FindEqualInOrder(const RValue* key, CHashMapNode** previous);
};

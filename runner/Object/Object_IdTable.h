// The global id -> instance table: every live instance under its id, found
// in constant time, walked bucket by bucket (512 buckets by id & 511).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Memory/Memory_Templates.h"

class CInstance;

// ---- the id table --------------------------------------------------------------

// The id table: the chained hash of 512 buckets (its walks run bucket by
// bucket, oldest node first), with an index from each id to its first node
// and the number of nodes holding it, so that finding and removing an id
// never walks a chain however many instances there are. Every change goes
// through these members, which keep the index in step.
class CInstanceIdTable : public Hash<CInstance> {
public:
    explicit CInstanceIdTable(int bucketCount);
    ~CInstanceIdTable();

    void Insert(int32_t key, CInstance* value);
    Node* FindNode(int32_t key) const;
    CInstance* Find(int32_t key) const;
    bool Delete(int32_t key, int mode);
    void RemoveNode(Node* node);
    void Clear(int mode);
    // Starts loading the index slot where key's search begins (a hint).
    void PrefetchSlot(int32_t key) const;
    // Empties the table, putting the instance of every node into out (at
    // most capacity), in no particular order; the count put.
    size_t TakeAll(CInstance** out, size_t capacity);
    // The nodes holding key, from the first in bucket order; 0 when none.
    int32_t NodesOf(int32_t key) const;
    // Some id could not be indexed (memory ran out): chains are searched.
    bool Incomplete() const { return m_incomplete; }

private:
    struct Slot {
        int32_t key;
        int32_t nodes;  // 0: the slot is empty
        Node* first;
    };
    int32_t SlotOf(int32_t key) const;  // -1 when absent
    void EraseSlot(int32_t slot);
    bool Grow();
    void DropIndex();

    Slot* m_slots = nullptr;
    int32_t m_slotMask = -1;
    int32_t m_used = 0;
    bool m_incomplete = false;  // some id could not be indexed
};

extern CInstanceIdTable Instance_IdMap;

// Appends a node {id, instance} to bucket id & 511.
void Instance_IdMapAdd(int32_t id, CInstance* instance);
// Unlinks and frees the first node with the id; false when absent.
bool Instance_IdMapRemove(int32_t id);
// Unlinks and frees every node that holds this instance (another instance
// may hold the same id, as carried copies do).
void Instance_IdMapRemoveInstance(CInstance* instance);
// The instance of the first node with the id; null for a negative id or
// when absent.
CInstance* Instance_FindById(int32_t id);
// Frees every node, releasing the values by mode (HashReleaseMode).
void Instance_IdMapClear(int mode);

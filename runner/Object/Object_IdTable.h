// The global id -> instance table: every registered instance under its id,
// found, entered and removed in constant expected time, and walked bucket by
// bucket (512 buckets by id & 511), oldest entry first within a bucket.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Memory/Memory_Manager.h"
#include "Memory/Memory_Templates.h"

class CInstance;

constexpr int INSTANCE_ID_BUCKETS = 512;

// One open-addressing array of entries {id, instance, stamp}, each id kept at
// its own value (the slot is the id's low bits), in Robin Hood order. An id
// may be entered more than once (a carried copy shares its source's id): its
// entries follow one another from its slot, oldest first, and the oldest is
// the one found. The stamp numbers the entries in the order they were
// entered; the walks sort by it, so they see what a chained table of 512
// buckets, appended at the tail, would show.
class CInstanceIdTable {
public:
    // bucketCount (a power of two) fixes the walk order only. Holds no
    // memory until the first entry, so the global table is initialised as a
    // constant: usable from any other constructor run at start-up.
    explicit constexpr CInstanceIdTable(int bucketCount) : m_walkMask(static_cast<uint32_t>(bucketCount - 1)) {}
    ~CInstanceIdTable();
    CInstanceIdTable(const CInstanceIdTable&) = delete;
    CInstanceIdTable& operator=(const CInstanceIdTable&) = delete;

    // Enters value under key, after any entry the key has already; false
    // when memory runs out and the table is full (nothing entered).
    bool Insert(int32_t key, CInstance* value);
    // The oldest entry's instance under key; null when none.
    CInstance* Find(int32_t key) const;
    // Drops the oldest entry under key, releasing its value by mode
    // (HashReleaseMode); false when the key has none.
    bool Delete(int32_t key, int mode);
    // Drops every entry under the instance's own id that holds it.
    void RemoveInstance(const CInstance* instance);
    // Empties the table, releasing the values by mode: bucket by bucket from
    // the last, oldest entry first within one. The table is already empty
    // when the first value is released.
    void Clear(int mode);
    // Empties the table, putting the instance of every entry into out (at
    // most capacity), in no particular order; the count put.
    size_t TakeAll(CInstance** out, size_t capacity);
    // Empties the table entry by entry, handing each instance to take once
    // its entry is gone (take may remove other entries, but enters none).
    template <class F>
    void TakeEach(F&& take)
    {
        // A removal by take only shifts entries back towards slots not yet
        // read.
        for (uint32_t k = 0; m_used > 0 && k <= m_mask; ++k) {
            while (m_slots[k].stamp != 0) {
                CInstance* value = m_slots[k].value;
                EraseAt(k);
                take(value);
            }
        }
        DropSlots();
    }
    // Numbers the entries again from 1, in the order they were entered (done
    // by itself long before the numbers run out); false when out of memory.
    bool Restamp();

    // Visits every entry as f(key, instance): bucket by bucket from the
    // first, oldest first within one. f leaves the table alone.
    template <class F>
    void ForEach(F&& f)
    {
        if (m_used == 0) return;
        Compact();
        if (Slot* order = WalkOrder()) {
            for (int32_t k = 0; k < m_used; ++k) f(order[k].key, order[k].value);
            MemoryManager::Free(order);
            return;
        }
        // No memory for the order: found entry by entry, slowly.
        for (uint32_t b = 0; b <= m_walkMask; ++b)
            for (int32_t slot = NextInBucket(b, 0); slot >= 0; slot = NextInBucket(b, m_slots[slot].stamp))
                f(m_slots[slot].key, m_slots[slot].value);
    }

    // Starts loading the slot where key's search begins (a hint).
    void PrefetchSlot(int32_t key) const
    {
        if (m_slots) __builtin_prefetch(&m_slots[static_cast<uint32_t>(key) & m_mask], 1, 3);
    }
    int Count() const { return m_used; }
    // The walk's buckets less one.
    int Mask() const { return static_cast<int>(m_walkMask); }

private:
    struct Slot {
        int32_t key;
        uint32_t stamp;  // 0: the slot is empty
        CInstance* value;
    };
    uint32_t HomeOf(int32_t key) const { return static_cast<uint32_t>(key) & m_mask; }
    uint32_t DistanceAt(uint32_t slot) const { return (slot - HomeOf(m_slots[slot].key)) & m_mask; }
    int32_t SlotOf(int32_t key) const;  // the oldest entry's; -1 when none
    void Place(Slot carry);
    void EraseAt(uint32_t slot);
    bool Resize(uint32_t capacity);
    void Compact();
    void DropSlots();
    // A copy of every entry in walk order (m_used of them, freed by the
    // caller); null when out of memory.
    Slot* WalkOrder() const;
    // The slot of bucket b's oldest entry stamped after `after`; -1 when none.
    int32_t NextInBucket(uint32_t b, uint32_t after) const;

    Slot* m_slots = nullptr;
    uint32_t m_mask = 0;  // slots less one, while m_slots is held
    int32_t m_used = 0;
    uint32_t m_nextStamp = 1;
    uint32_t m_walkMask;
};

extern CInstanceIdTable Instance_IdMap;

// Enters the instance under the id (after any entry the id has).
bool Instance_IdMapAdd(int32_t id, CInstance* instance);
// Drops the oldest entry under the id; false when absent.
bool Instance_IdMapRemove(int32_t id);
// Drops every entry that holds this instance under its own id (another
// instance may hold the same id, as carried copies do).
void Instance_IdMapRemoveInstance(CInstance* instance);
// The instance of the oldest entry under the id; null for a negative id or
// when absent.
CInstance* Instance_FindById(int32_t id);
// Drops every entry, releasing the values by mode (HashReleaseMode).
void Instance_IdMapClear(int mode);

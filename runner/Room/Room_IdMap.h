// IdMap: the open-addressing map with Robin Hood probing from a 32-bit id to
// a pointer that each room keeps for its layers, its elements and its
// instance elements.
//
// The hash of key k is (k + 1) & 0x7fffffff; a hash of 0 marks an empty
// entry. The two keys whose hash would be 0 (-1 and 2147483647) take the hash
// 0x80000000 instead, which no other key has and whose home slot is the same,
// so every key can be stored. Lookups compare the key itself after the hash.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "Memory/Memory_Manager.h"

template <class T>
class IdMap {
public:
    struct Entry {
        int32_t key;
        T* value;
        uint32_t hash;
    };

    static constexpr int32_t kInitialCapacity = 128;

    IdMap() = default;
    IdMap(const IdMap&) = delete;
    IdMap& operator=(const IdMap&) = delete;
    ~IdMap() { Free(); }

    // Sets the map up empty at the capacity (a power of two), freeing what
    // it held; false, with no capacity, when memory runs out.
    bool Init(int32_t capacity = kInitialCapacity)
    {
        Free();
        m_entries = static_cast<Entry*>(MEM_ALLOC(sizeof(Entry) * static_cast<size_t>(capacity)));
        if (!m_entries) return false;
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_threshold = static_cast<int32_t>(static_cast<float>(capacity) * 0.8f);
        m_count = 0;
        std::memset(m_entries, 0, sizeof(Entry) * static_cast<size_t>(capacity));
        return true;
    }

    // Frees the entries; the map holds nothing and has no capacity.
    void Free()
    {
        if (m_entries) MEM_FREE(m_entries);
        m_entries = nullptr;
        m_capacity = m_count = m_mask = m_threshold = 0;
    }

    static uint32_t HashOf(int32_t key)
    {
        const uint32_t h = (static_cast<uint32_t>(key) + 1u) & 0x7fffffffu;
        return h ? h : 0x80000000u;
    }

    // The entry index of the key, or -1.
    int32_t Find(int32_t key) const
    {
        if (!m_entries) return -1;
        const uint32_t hash = HashOf(key);
        int32_t slot = static_cast<int32_t>(hash & static_cast<uint32_t>(m_mask));
        for (int32_t distance = 0; distance <= m_capacity; ++distance) {
            const Entry& e = m_entries[slot];
            if (e.hash == 0 || Distance(slot, e.hash) < distance) return -1;
            if (e.hash == hash && e.key == key) return slot;
            slot = (slot + 1) & m_mask;
        }
        return -1;
    }

    // The value of the key, null when absent.
    T* Get(int32_t key) const
    {
        const int32_t slot = Find(key);
        return slot < 0 ? nullptr : m_entries[slot].value;
    }

    bool Contains(int32_t key) const { return Find(key) >= 0; }

    // Stores the value under the key; a key already present gets the new
    // value (the count does not change). False, with the map as it was,
    // when memory has no room for its growth.
    bool Insert(int32_t key, T* value)
    {
        if (!m_entries && !Init()) return false;
        const int32_t existing = Find(key);
        if (existing >= 0) {
            m_entries[existing].value = value;
            return true;
        }
        if (m_count > m_threshold && !Grow()) return false;
        ++m_count;
        Place(Entry{key, value, HashOf(key)});
        return true;
    }

    // Drops the key; nothing when absent.
    void Remove(int32_t key)
    {
        int32_t slot = Find(key);
        if (slot < 0) return;
        for (;;) {
            const int32_t next = (slot + 1) & m_mask;
            const Entry& e = m_entries[next];
            if (e.hash == 0 || Distance(next, e.hash) == 0) break;
            m_entries[slot] = e;
            slot = next;
        }
        m_entries[slot] = Entry{0, nullptr, 0};
        --m_count;
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    // Entry access for walks over every stored value (slot order).
    const Entry& At(int32_t slot) const { return m_entries[slot]; }
    bool Occupied(int32_t slot) const { return m_entries && m_entries[slot].hash != 0; }

private:
    int32_t Distance(int32_t slot, uint32_t hash) const
    {
        return (m_capacity + slot - static_cast<int32_t>(hash & static_cast<uint32_t>(m_mask))) & m_mask;
    }

    void Place(Entry carried)
    {
        int32_t slot = static_cast<int32_t>(carried.hash & static_cast<uint32_t>(m_mask));
        int32_t distance = 0;
        for (;;) {
            Entry& e = m_entries[slot];
            if (e.hash == 0) {
                e = carried;
                return;
            }
            const int32_t theirs = Distance(slot, e.hash);
            if (theirs < distance) {
                Entry displaced = e;
                e = carried;
                carried = displaced;
                distance = theirs;
            }
            slot = (slot + 1) & m_mask;
            ++distance;
        }
    }

    bool Grow()
    {
        if (m_capacity > INT32_MAX / 2) return false;
        auto* grown = static_cast<Entry*>(MEM_ALLOC(sizeof(Entry) * static_cast<size_t>(m_capacity) * 2));
        if (!grown) return false;
        Entry* old = m_entries;
        const int32_t oldCapacity = m_capacity;
        m_entries = grown;
        m_capacity = oldCapacity * 2;
        m_mask = m_capacity - 1;
        m_threshold = static_cast<int32_t>(static_cast<float>(m_capacity) * 0.8f);
        std::memset(m_entries, 0, sizeof(Entry) * static_cast<size_t>(m_capacity));
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash != 0) Place(old[i]);
        MEM_FREE(old);
        return true;
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_threshold = 0;
    Entry* m_entries = nullptr;
};

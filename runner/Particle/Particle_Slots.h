// A table of owned records by index in which a freed slot stays empty and
// the next insertion takes the lowest empty slot, else grows the table by
// one: the particle types' and systems' tables. The empty slots are kept
// sorted, so an insertion costs a logarithm, not a walk of the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

template <class T>
class ParticleSlots {
public:
    ~ParticleSlots() { Clear(); }

    T* Get(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_items.size() ? m_items[static_cast<size_t>(index)] : nullptr;
    }
    int32_t Length() const { return static_cast<int32_t>(m_items.size()); }

    // Takes ownership; the index it went to.
    int32_t Insert(T* item)
    {
        if (!m_free.empty()) {
            const int32_t index = *m_free.begin();
            m_free.erase(m_free.begin());
            m_items[static_cast<size_t>(index)] = item;
            return index;
        }
        m_items.push_back(item);
        return static_cast<int32_t>(m_items.size() - 1);
    }

    // Deletes the record and empties its slot.
    void Remove(int32_t index)
    {
        T* item = Get(index);
        if (!item) return;
        m_items[static_cast<size_t>(index)] = nullptr;
        m_free.insert(index);
        delete item;
    }

    // Every record deleted; the table is empty.
    void Clear()
    {
        for (T* item : m_items) delete item;
        m_items.clear();
        m_free.clear();
    }

private:
    std::vector<T*> m_items;
    std::set<int32_t> m_free;
};

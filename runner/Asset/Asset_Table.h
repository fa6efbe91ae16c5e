// The table shape every asset kind shares (paths, time lines, backgrounds,
// fonts, sprites): a slot count, an array of object pointers (null = empty
// slot) and a parallel array of names. An index is valid when
// 0 <= index < count; it names an asset when its slot is filled. Slots are
// never removed: deleting leaves an empty slot, so every index held by game
// code keeps naming the same asset or nothing.
//
// Names are memory-manager texts owned by the table; the name of an invalid
// or empty index reads "<undefined>". Assets made at run time are appended
// and named "<prefix><index>" ("__newpath3").
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Memory/Memory_Manager.h"

inline constexpr const char kAssetUndefinedName[] = "<undefined>";

template <class T>
class AssetTable {
public:
    AssetTable() = default;
    ~AssetTable() { Clear(); }
    AssetTable(const AssetTable&) = delete;
    AssetTable& operator=(const AssetTable&) = delete;

    int32_t Count() const { return m_count; }
    bool InRange(int32_t index) const { return index >= 0 && index < m_count; }
    T* Get(int32_t index) const { return InRange(index) ? m_items[index] : nullptr; }
    bool Exists(int32_t index) const { return Get(index) != nullptr; }
    // The stored name (null for none), even of an empty slot.
    const char* RawName(int32_t index) const { return InRange(index) ? m_names[index] : nullptr; }
    const char* GetName(int32_t index) const
    {
        if (!Exists(index) || !m_names[index]) return kAssetUndefinedName;
        return m_names[index];
    }
    // The first filled slot whose name equals the text (byte-wise); -1.
    int32_t Find(const char* name) const
    {
        if (!name) return -1;
        for (int32_t i = 0; i < m_count; ++i)
            if (m_items[i] && m_names[i] && strcmp(m_names[i], name) == 0) return i;
        return -1;
    }

    // Resizes to count slots (new ones empty); assets past the end are
    // deleted. False when memory runs out (nothing changed).
    bool Resize(int32_t count)
    {
        if (count < 0) count = 0;
        for (int32_t i = count; i < m_count; ++i) FreeSlot(i);
        if (count == 0) {
            MEM_FREE(m_items);
            MEM_FREE(m_names);
            m_items = nullptr;
            m_names = nullptr;
            m_count = 0;
            return true;
        }
        auto* items = static_cast<T**>(MEM_REALLOC(m_items, sizeof(T*) * static_cast<size_t>(count)));
        if (!items) return false;
        m_items = items;
        auto* names = static_cast<char**>(MEM_REALLOC(m_names, sizeof(char*) * static_cast<size_t>(count)));
        if (!names) return false;
        m_names = names;
        for (int32_t i = m_count; i < count; ++i) {
            m_items[i] = nullptr;
            m_names[i] = nullptr;
        }
        m_count = count;
        return true;
    }
    // Appends a slot holding the asset, named "<prefix><index>"; returns the
    // index, -1 when memory runs out (the asset is then the caller's).
    int32_t Append(T* asset, const char* prefix)
    {
        const int32_t index = m_count;
        if (!Resize(m_count + 1)) return -1;
        m_items[index] = asset;
        if (prefix) {
            char name[64];
            snprintf(name, sizeof name, "%s%d", prefix, index);
            m_names[index] = Mem_CopyText(name);
        }
        return index;
    }
    // Takes the last slot off again (a failed creation); the asset in it is
    // deleted.
    void DropLast()
    {
        if (m_count > 0) Resize(m_count - 1);
    }
    // Stores an asset in a valid slot, deleting the one it replaces.
    void Set(int32_t index, T* asset)
    {
        if (!InRange(index) || m_items[index] == asset) return;
        Mem_Delete(m_items[index]);
        m_items[index] = asset;
    }
    // Takes the asset out of its slot without deleting it.
    T* Take(int32_t index)
    {
        if (!InRange(index)) return nullptr;
        T* asset = m_items[index];
        m_items[index] = nullptr;
        return asset;
    }
    void SetName(int32_t index, const char* name)
    {
        if (!InRange(index)) return;
        MEM_FREE(m_names[index]);
        m_names[index] = Mem_CopyText(name);
    }
    // Deletes the asset and its name; the slot stays, empty. False for an
    // invalid or empty index.
    bool Delete(int32_t index)
    {
        if (!Exists(index)) return false;
        FreeSlot(index);
        return true;
    }
    // Every asset and name freed; no slots.
    void Clear() { Resize(0); }

    T** Items() const { return m_items; }

private:
    void FreeSlot(int32_t index)
    {
        Mem_Delete(m_items[index]);
        m_items[index] = nullptr;
        MEM_FREE(m_names[index]);
        m_names[index] = nullptr;
    }

    T** m_items = nullptr;
    char** m_names = nullptr;
    int32_t m_count = 0;
};

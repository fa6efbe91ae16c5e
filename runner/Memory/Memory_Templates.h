// The runner's small table templates, with storage from the memory manager:
// Hash (chained map from a 32-bit key to a pointer), List (growable array of
// pointers), cARRAY_CLASS (growable array of pointers with a used length),
// cARRAY_STRUCTURE (growable array of plain records) and cARRAY_MEMORY
// (growable array of memory-manager blocks that it frees); and the removal
// step that the open-addressing indexes built on plain arrays share.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Memory/Memory_Manager.h"

// How a table releases a value it drops.
enum HashReleaseMode {
    HASH_RELEASE_NONE = 0,     // leave it alone
    HASH_RELEASE_DELETE = 1,   // destroy and delete it (virtual destructor for polymorphic values)
    HASH_RELEASE_FREE = 2,     // free it as a memory-manager block
    HASH_RELEASE_DESTRUCT = 3  // run its destructor in place, then free it as a block
};

template <class T>
struct HashNode {
    HashNode* prev;
    HashNode* next;
    int32_t key;
    T* value;
};

template <class T>
struct HashBucket {
    HashNode<T>* head;
    HashNode<T>* tail;
};

template <class T>
void Hash_ReleaseValue(T* value, int mode)
{
    if (!value) return;
    switch (mode) {
    case HASH_RELEASE_DELETE:
        if constexpr (!std::is_void_v<T>) delete value;
        break;
    case HASH_RELEASE_FREE:
        MemoryManager::Free(value);
        break;
    case HASH_RELEASE_DESTRUCT:
        if constexpr (!std::is_void_v<T>) value->~T();
        MemoryManager::Free(value);
        break;
    default:
        break;
    }
}

template <class T>
class Hash {
public:
    using Node = HashNode<T>;
    using Bucket = HashBucket<T>;

    // bucketCount must be a power of two.
    explicit Hash(int bucketCount = 128) : m_mask(bucketCount - 1)
    {
        m_buckets = static_cast<Bucket*>(
            MEM_ALLOC(sizeof(Bucket) * static_cast<size_t>(bucketCount)));
    }
    ~Hash()
    {
        Clear(HASH_RELEASE_NONE);
        MemoryManager::Free(m_buckets);
        m_buckets = nullptr;
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Appends at the tail of the key's bucket: equal keys may coexist and the
    // oldest is found first.
    void Insert(int32_t key, T* value)
    {
        LinkNode(static_cast<Node*>(MEM_ALLOC(sizeof(Node))), key, value);
    }
    // Insert with a node the caller provides (and frees, after UnlinkNode).
    void LinkNode(Node* node, int32_t key, T* value)
    {
        node->key = key;
        node->value = value;
        node->next = nullptr;
        Bucket& b = BucketOf(key);
        node->prev = b.tail;
        if (b.tail) b.tail->next = node;
        else b.head = node;
        b.tail = node;
        ++m_count;
    }

    Node* FindNode(int32_t key) const
    {
        for (Node* n = BucketOf(key).head; n; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }
    T* Find(int32_t key) const
    {
        Node* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    bool Delete(int32_t key, int mode)
    {
        Node* n = FindNode(key);
        if (!n) return false;
        T* value = n->value;
        RemoveNode(n);
        Hash_ReleaseValue(value, mode);
        return true;
    }

    // Unlinks and frees a node of this table (its value is left alone).
    void RemoveNode(Node* n)
    {
        UnlinkNode(n);
        MemoryManager::Free(n);
    }
    // Unlinks a node of this table without freeing it.
    void UnlinkNode(Node* n)
    {
        Bucket& b = BucketOf(n->key);
        if (n->prev) n->prev->next = n->next;
        else b.head = n->next;
        if (n->next) n->next->prev = n->prev;
        else b.tail = n->prev;
        --m_count;
    }

    void Clear(int mode)
    {
        ClearWith([mode](Node* n) {
            Hash_ReleaseValue(n->value, mode);
            MemoryManager::Free(n);
        });
    }
    // Empties the buckets without visiting a node: for a caller that has
    // taken every node already.
    void ForgetNodes()
    {
        if (m_buckets) memset(m_buckets, 0, sizeof(Bucket) * static_cast<size_t>(m_mask + 1));
        m_count = 0;
    }
    // Empties the table, handing each node, already unlinked, to dispose
    // (which frees it): from the last bucket to the first.
    template <class F>
    void ClearWith(F&& dispose)
    {
        if (!m_buckets) return;
        for (int i = m_mask; i >= 0; --i) {
            Node* n = m_buckets[i].head;
            m_buckets[i].head = m_buckets[i].tail = nullptr;
            while (n) {
                Node* next = n->next;
                dispose(n);
                n = next;
            }
        }
        m_count = 0;
    }

    // Visits every node, bucket by bucket from the first, oldest first.
    template <class F>
    void ForEach(F&& f) const
    {
        for (int i = 0; i <= m_mask; ++i)
            for (Node* n = m_buckets[i].head; n;) {
                Node* next = n->next;
                f(n->key, n->value);
                n = next;
            }
    }

    Bucket& BucketOf(int32_t key) const
    {
        return m_buckets[static_cast<uint32_t>(key) & static_cast<uint32_t>(m_mask)];
    }
    int Count() const { return m_count; }
    int Mask() const { return m_mask; }
    Bucket* Buckets() const { return m_buckets; }

private:
    Bucket* m_buckets;
    int m_mask;
    int m_count = 0;
};

// Removal from an open-addressing table with linear probing (capacity
// mask + 1, a power of two): the entries after the hole that its probe run
// passed move up into it, so no marker of a removed entry is left behind.
// empty(entry) tells a free slot; home(entry) is the slot an entry's probe
// starts at (already masked). The last hole becomes Entry{}.
template <class Entry, class Empty, class Home>
void OpenTable_EraseAt(Entry* slots, uint32_t mask, uint32_t hole, Empty empty, Home home)
{
    for (uint32_t i = (hole + 1) & mask; !empty(slots[i]); i = (i + 1) & mask) {
        // The entry may fill the hole when its home does not lie in (hole, i].
        if (((i - home(slots[i])) & mask) >= ((i - hole) & mask)) {
            slots[hole] = slots[i];
            hole = i;
        }
    }
    slots[hole] = Entry{};
}

template <class T>
void HashMap_Insert(Hash<T>* map, int32_t key, T* value) { map->Insert(key, value); }
template <class T>
bool HashMap_Delete(Hash<T>* map, int32_t key, int mode) { return map->Delete(key, mode); }
template <class T>
void HashMap_Clear(Hash<T>* map, int mode) { map->Clear(mode); }

// Growable array of pointers; starts with a zeroed array of 32 entries. An
// item memory has no room for is not added (Add and AddUnique give -1).
template <class T>
class List {
public:
    List() : m_capacity(32)
    {
        m_items = static_cast<T**>(MEM_ALLOC(sizeof(T*) * static_cast<size_t>(m_capacity)));
        if (!m_items) m_capacity = 0;
    }
    ~List()
    {
        MemoryManager::Free(m_items);
        m_items = nullptr;
        m_capacity = m_count = 0;
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Index of the item, added at the end unless it is already present.
    int AddUnique(T* item)
    {
        for (int i = 0; i < m_count; ++i)
            if (m_items[i] == item) return i;
        return Add(item);
    }
    int Add(T* item)
    {
        if (m_count == m_capacity && !Grow(m_capacity ? m_capacity * 2 : 32)) return -1;
        m_items[m_count] = item;
        return m_count++;
    }
    void Remove(int index)
    {
        if (index < 0 || index >= m_count) return;
        memmove(m_items + index, m_items + index + 1,
                sizeof(T*) * static_cast<size_t>(m_count - index - 1));
        m_items[--m_count] = nullptr;
    }
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    T* operator[](int i) const { return m_items[i]; }
    T** Items() const { return m_items; }

private:
    bool Grow(int capacity)
    {
        if (capacity <= m_capacity) return false;
        auto* items = static_cast<T**>(MEM_REALLOC(m_items, sizeof(T*) * static_cast<size_t>(capacity)));
        if (!items) return false;
        m_items = items;
        m_capacity = capacity;
        return true;
    }
    T** m_items;
    int m_capacity;
    int m_count = 0;
};

// Growable array of pointers with a used length (one past the highest index
// in use) that grows by a fixed step. It does not own what it points to.
template <class T>
struct cARRAY_CLASS {
    int capacity = 0;
    int length = 0;
    int growStep = 8;
    T** items = nullptr;

    cARRAY_CLASS() = default;
    explicit cARRAY_CLASS(int initialCapacity, int step = 8) : growStep(step)
    {
        SetLength(initialCapacity);
    }
    ~cARRAY_CLASS() { SetLength(0); length = 0; }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    int AddToFreeSlot(T* item)
    {
        int index = 0;
        while (index < length && items[index]) ++index;
        if (index == length) {
            if (length == capacity) SetLength(capacity + growStep);
            length = index + 1;
        }
        items[index] = item;
        return index;
    }

    // Resizes the array to n entries (new entries null); 0 frees it.
    void SetLength(int n)
    {
        if (n == capacity) return;
        if (n <= 0) {
            MemoryManager::Free(items);
            items = nullptr;
            capacity = 0;
            length = 0;
            return;
        }
        T** grown = static_cast<T**>(MEM_ALLOC(sizeof(T*) * static_cast<size_t>(n)));
        if (items) memcpy(grown, items, sizeof(T*) * static_cast<size_t>(n < capacity ? n : capacity));
        MemoryManager::Free(items);
        items = grown;
        capacity = n;
        if (length > n) length = n;
    }

    T* Get(int i) const { return (i >= 0 && i < capacity) ? items[i] : nullptr; }
    T*& operator[](int i) { return items[i]; }
};

// Growable array of plain records, copied by bytes.
template <class T>
struct cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");
    int length = 0;
    T* items = nullptr;

    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { SetLength(0); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    // Resizes to n records; new records are zero bytes; 0 frees the array.
    void SetLength(int n)
    {
        if (n <= 0) {
            MemoryManager::Free(items);
            items = nullptr;
            length = 0;
            return;
        }
        if (n > length) {
            items = static_cast<T*>(MEM_REALLOC(items, sizeof(T) * static_cast<size_t>(n)));
            // The block may have been big enough already: clear the new records.
            memset(static_cast<void*>(items + length), 0,
                   sizeof(T) * static_cast<size_t>(n - length));
        }
        length = n;
    }
    T& operator[](int i) { return items[i]; }
    const T& operator[](int i) const { return items[i]; }
};

// Growable array of memory-manager blocks. Dropping an entry frees it when
// the memory manager owns it.
template <class T>
struct cARRAY_MEMORY {
    int length = 0;
    T** items = nullptr;

    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { SetLength(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    void SetLength(int n)
    {
        if (n < 0) n = 0;
        for (int i = n; i < length; ++i) FreeEntry(i);
        if (n == 0) {
            MemoryManager::Free(items);
            items = nullptr;
        } else if (n > length) {
            items = static_cast<T**>(MEM_REALLOC(items, sizeof(T*) * static_cast<size_t>(n)));
            memset(static_cast<void*>(items + length), 0, sizeof(T*) * static_cast<size_t>(n - length));
        }
        length = n;
    }
    // Stores a block at i, freeing the block it replaces.
    void Set(int i, T* block)
    {
        if (i < 0) return;
        if (i >= length) SetLength(i + 1);
        if (items[i] != block) FreeEntry(i);
        items[i] = block;
    }
    T* Get(int i) const { return (i >= 0 && i < length) ? items[i] : nullptr; }

private:
    void FreeEntry(int i)
    {
        if (items[i] && MemoryManager::IsOwned(items[i])) MemoryManager::Free(items[i]);
        items[i] = nullptr;
    }
};

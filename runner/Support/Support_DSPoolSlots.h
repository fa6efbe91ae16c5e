// The pools' own slots, for the pool module and the ds_* built-ins that
// work on them directly (Function_DS*.cpp). Everyone else goes through
// Support_DSPool.h.
#pragma once

#include <cstdint>

#include "Memory/Memory_Manager.h"
#include "Memory/Memory_Templates.h"
#include "Support/Support_DSPool.h"

namespace DSPool {

constexpr int32_t kPoolStep = 16;

// Per slot: how many containers it has held (the generation a marked value
// records) and whether it is reserved for a container not stored yet.
struct SlotMeta {
    uint32_t generation;
    uint32_t reserved;
};

// The free slots below count, lowest first: a binary min-heap of indexes.
// A slot is pushed when it becomes free; one that was filled again in the
// meantime (a store into a slot that was never reserved) is skipped when it
// comes up. queued[i] marks the slots the heap holds, so none is held twice.
struct FreeSlots {
    int32_t* heap = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    uint8_t* queued = nullptr;  // one byte per pool slot

    bool Reserve(int32_t slots)
    {
        void* q = MEM_REALLOC_SPARE(queued, static_cast<size_t>(slots));
        if (!q) return false;
        queued = static_cast<uint8_t*>(q);
        return true;
    }
    void Push(int32_t index)
    {
        if (queued[index]) return;
        if (count == capacity) {
            const int32_t grown = capacity ? capacity * 2 : 16;
            void* h = MEM_REALLOC(heap, static_cast<size_t>(grown) * sizeof(int32_t));
            // Without room the slot is simply not reused.
            if (!h) return;
            heap = static_cast<int32_t*>(h);
            capacity = grown;
        }
        queued[index] = 1;
        int32_t i = count++;
        while (i > 0) {
            const int32_t parent = (i - 1) / 2;
            if (heap[parent] <= index) break;
            heap[i] = heap[parent];
            i = parent;
        }
        heap[i] = index;
    }
    int32_t Top() const { return heap[0]; }
    void Pop()
    {
        queued[heap[0]] = 0;
        const int32_t last = heap[--count];
        int32_t i = 0;
        for (;;) {
            int32_t child = 2 * i + 1;
            if (child >= count) break;
            if (child + 1 < count && heap[child + 1] < heap[child]) ++child;
            if (heap[child] >= last) break;
            heap[i] = heap[child];
            i = child;
        }
        if (count > 0) heap[i] = last;
    }
    void Free()
    {
        MEM_FREE(heap);
        MEM_FREE(queued);
        *this = FreeSlots{};
    }
};

template <class T>
struct Pool {
    T** slots = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    SlotMeta* meta = nullptr;
    FreeSlots free;

    bool InRange(int32_t i) const { return i >= 0 && i < count; }
    T* Get(int32_t i) const { return InRange(i) ? slots[i] : nullptr; }
    bool IsFree(int32_t i) const { return !slots[i] && !meta[i].reserved; }

    // The lowest slot that is neither used nor reserved, reserved now; -1
    // when memory runs out. The free slots are kept in order, so this costs
    // no walk over the pool.
    int32_t Reserve()
    {
        while (free.count > 0) {
            const int32_t i = free.Top();
            free.Pop();
            if (IsFree(i)) {
                meta[i].reserved = 1;
                return i;
            }
        }
        if (count >= capacity) {
            if (count > INT32_MAX - kPoolStep) return -1;
            const int32_t grown = count + kPoolStep;
            // The pool's capacity grows by 16 slots at a time; its blocks
            // grow with room to spare, so the slots move only a logarithmic
            // number of times however many containers are made.
            void* s = MEM_REALLOC_SPARE(slots, static_cast<size_t>(grown) * sizeof(T*));
            if (!s) return -1;
            slots = static_cast<T**>(s);
            void* m = MEM_REALLOC_SPARE(meta, static_cast<size_t>(grown) * sizeof(SlotMeta));
            if (!m) return -1;
            meta = static_cast<SlotMeta*>(m);
            if (!free.Reserve(grown)) return -1;
            capacity = grown;
        }
        meta[count].reserved = 1;
        return count++;
    }

    void Store(int32_t i, T* container)
    {
        if (!InRange(i)) return;
        slots[i] = container;
        meta[i].reserved = 0;
        if (container && ++meta[i].generation == 0) meta[i].generation = 1;
        if (!container) free.Push(i);
    }

    int32_t Add(T* container)
    {
        const int32_t i = Reserve();
        if (i >= 0) Store(i, container);
        return i;
    }

    // Takes the container out of its slot (the slot is free again).
    T* Take(int32_t i)
    {
        T* container = Get(i);
        if (container) {
            slots[i] = nullptr;
            if (!meta[i].reserved) free.Push(i);
        }
        return container;
    }

    uint32_t Generation(int32_t i) const { return InRange(i) && slots[i] ? meta[i].generation : 0; }

    template <class D>
    void FreeAll(D destroy)
    {
        for (int32_t i = 0; i < count; ++i)
            if (T* container = Take(i)) destroy(container);
        MEM_FREE(slots);
        MEM_FREE(meta);
        free.Free();
        slots = nullptr;
        meta = nullptr;
        count = 0;
        capacity = 0;
    }
};

extern Pool<CDS_Map> g_maps;
extern Pool<CDS_List> g_lists;
extern Pool<CDS_Stack> g_stacks;
extern Pool<CDS_Queue> g_queues;
extern Pool<CDS_Grid> g_grids;
extern Pool<CDS_Priority> g_priorities;

inline void DestroyMap(CDS_Map* map) { Mem_Delete(map); }
inline void DestroyList(CDS_List* list) { list->Delete(1); }
inline void DestroyStack(CDS_Stack* stack) { stack->Delete(1); }
inline void DestroyQueue(CDS_Queue* queue) { queue->Delete(1); }
inline void DestroyGrid(CDS_Grid* grid) { Mem_Delete(grid); }
inline void DestroyPriority(CDS_Priority* priority) { priority->Delete(1); }

inline void ReportMissing() { DS_ReportError(kDSMissingIndexMessage); }

// Marks a stored value as owning the map or list its number names. One
// value owns one container: a new mark replaces the other one.
void MarkStored(RValue* value, uint32_t mark);

}  // namespace DSPool

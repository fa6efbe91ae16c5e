// The runner's allocator. Blocks up to 256 bytes come from six size-class
// pools carved out of slabs; larger blocks come from the C heap behind a
// 16-byte guarded header {size, 0xdeadc0de, 0xbaadb00b, 0}. Any thread may
// allocate: the pools' shared state is guarded by the lock
// "MemoryManagerMutex".
//
// Each thread keeps a small cache of free cells per size class in front of
// the shared pools, filled and emptied in batches under the lock, so most
// pooled allocations and releases take no lock at all. A block's pool is
// found from its address through a map of the slabs' address ranges that is
// read without the lock. A thread's cells go back to the shared pools when
// it ends. Large blocks up to 2 KiB freed on a thread are kept by it (up to
// 512 KiB) for its next requests of about the same size; kept blocks are not
// in use (not owned, not counted) and go back to the C heap when the thread
// ends.
//
// Built with RUNNER_SYSTEM_MALLOC every block (small ones too) is a guarded C
// heap block of exactly the requested size, so the sanitizers see each one.
// Debug builds stop the process on the free of a pointer that is not a block
// in use: a foreign block, a pointer into a pool cell, a cell freed twice.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kMemGuard1 = 0xdeadc0deu;
constexpr uint32_t kMemGuard2 = 0xbaadb00bu;
constexpr int kMemPoolCount = 6;
constexpr size_t kMemLargestPooled = 256;
constexpr int kMemContextSlots = 32;

// One size-class pool: slab list head, the first and last of its slabs that
// have free cells (their range records; each slab keeps its own free list)
// and counts. Through MemoryHeap::Pool the counts cover the whole pool:
// cells in use by callers, and free cells whether with their slab or in a
// thread's cache.
struct MemPool {
    void* slabs = nullptr;
    void* partial = nullptr;
    void* partialLast = nullptr;
    int32_t used = 0;
    int32_t free = 0;
};

struct MemThreadCache;
struct MemSlabMap;
struct SlabRange;

// The allocator's state. The runner uses one process-wide instance behind the
// MemoryManager functions; tests may make their own to exercise the pools
// whatever the build's default mode. A heap must outlive every use of it;
// destroying it while other threads still use it is an error.
class MemoryHeap {
public:
    explicit MemoryHeap(bool pooled);
    ~MemoryHeap();  // returns the slabs; the process-wide heap is never destroyed
    MemoryHeap(const MemoryHeap&) = delete;
    MemoryHeap& operator=(const MemoryHeap&) = delete;

    void* Alloc(size_t size, bool clear);
    void Free(void* block);
    void* ReAlloc(void* block, size_t size);
    bool IsOwned(const void* block);
    // Usable bytes of a block of this heap (its class size or header size);
    // 0 for a block the heap did not hand out.
    size_t Capacity(const void* block);
    bool IsPoolCell(const void* block);
    int64_t LargeTotal();
    bool Pooled() const { return m_pooled; }
    // A pool's state with its counts over the whole pool (see MemPool). The
    // counts are exact while no other thread allocates or frees.
    MemPool Pool(int index);

    struct Impl;

private:
    friend struct MemThreadCache;
    void* TakeCell(int cls);
    bool MakeSlab(int cls);
    // Under the lock: a free cell of the pool's first slab that has one (a
    // new slab when none has), and a cell back to its slab.
    void* TakeShared(int cls);
    void GiveBack(void* block, int cls);
    static void LayInOrder(SlabRange* range);
    static void LayFreeInOrder(SlabRange* range);
    static void List(MemPool& pool, SlabRange* range);
#ifndef NDEBUG
    // Marks the cell a block starts as handed out or free; false when the
    // block is no cell start, or the cell already has that state.
    bool MarkCell(const void* block, bool inUse);
#endif
    void* AllocLarge(size_t size);
    int FindPool(const void* block) const;  // -1 when no slab holds it; takes no lock
    bool HasGuards(const void* block) const;
    MemThreadCache* Cache();
    MemThreadCache* CacheSlow();
    void* AllocCell(int cls);
    void* AllocCellSlow(MemThreadCache* cache, int cls);
    void FreeCell(void* block, int cls);
    void FreeCellSlow(MemThreadCache* cache, void* block, int cls);

    bool m_pooled;
    MemSlabMap* m_slabMap = nullptr;  // the slabs' address ranges, read without the lock
    MemPool m_pools[kMemPoolCount];
    int32_t m_carved[kMemPoolCount] = {};  // cells made from slabs so far
    Impl* m_impl;
};

// Growable printf-style text: data on the C heap, capacity, length.
struct FormatBuffer {
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};
char* FormatBuffer_Printf(FormatBuffer* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void FormatBuffer_Grow(FormatBuffer* buffer, int32_t need);
void FormatBuffer_Free(FormatBuffer* buffer);

namespace MemoryManager {
void* Alloc(size_t size, const char* file, int line, bool clear);
void Free(void* block);
void* ReAlloc(void* block, size_t size, const char* file, int line, bool clear = true);
template <class T>
void ReAllocPtr(T** variable, size_t size, const char* file, int line)
{
    *variable = static_cast<T*>(ReAlloc(*variable, size, file, line));
}
bool IsOwned(const void* block);
size_t Capacity(const void* block);
// ReAlloc for an array that grows a step at a time: a block that already
// holds size bytes comes back as it is; otherwise the new block has room to
// spare (twice the old capacity, at least size), so the array moves only a
// logarithmic number of times. Bytes past what the caller has written stay
// zero, as after ReAlloc.
void* ReAllocSpare(void* block, size_t size, const char* file, int line);
void DumpTotal();
// The same line for a given byte total (DumpTotal passes the large-block total).
void DumpTotal(int64_t total);
void DumpStats();
void PushContext(const char* label);
void PopContext();
// Top label of the context stack, or null when it is empty (or when called
// off the main thread).
const char* CurrentContext();
int ContextDepth();
void LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
MemoryHeap& Heap();
}  // namespace MemoryManager

// Where the manager prints its own diagnostics ("Total memory used = ...",
// the fatal re-allocation text). Standard error unless a sink is set.
using MemoryLogFn = void (*)(const char* text);
void MemoryManager_SetLogSink(MemoryLogFn fn);

#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_ALLOC_NOCLEAR(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define MEM_REALLOC(block, size) MemoryManager::ReAlloc((block), (size), __FILE__, __LINE__)
#define MEM_REALLOC_SPARE(block, size) MemoryManager::ReAllocSpare((block), (size), __FILE__, __LINE__)
#define MEM_FREE(block) MemoryManager::Free(block)

// A memory-manager copy of a text (null for null); MEM_FREE releases it.
char* Mem_CopyText(const char* text);
// A memory-manager copy of length bytes (which may hold zero bytes) and a
// closing zero byte; null when memory runs out. MEM_FREE releases it.
char* Mem_CopyBytes(const char* bytes, size_t length);

// Object allocation through the manager: placement-new into a cleared block.
template <class T, class... Args>
T* Mem_New(Args&&... args);
template <class T>
void Mem_Delete(T* object);

#include <new>
#include <utility>
template <class T, class... Args>
T* Mem_New(Args&&... args)
{
    void* block = MemoryManager::Alloc(sizeof(T), __FILE__, __LINE__, true);
    if (!block) return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}
template <class T>
void Mem_Delete(T* object)
{
    if (!object) return;
    object->~T();
    MemoryManager::Free(object);
}

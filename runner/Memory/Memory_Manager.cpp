#include "Memory/Memory_Manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Thread/Platform_Thread.h"

#ifndef RUNNER_POOLED_DEFAULT
#define RUNNER_POOLED_DEFAULT 1
#endif

namespace {

constexpr size_t kClassSize[kMemPoolCount] = {8, 16, 32, 64, 128, 256};
constexpr size_t kSlabPayload[kMemPoolCount] = {128u << 10, 256u << 10, 256u << 10,
                                                512u << 10, 512u << 10, 1u << 20};
constexpr size_t kHeaderBytes = 16;

int ClassOf(size_t size)
{
    for (int i = 0; i < kMemPoolCount; ++i)
        if (size <= kClassSize[i]) return i;
    return -1;
}

void DefaultLog(const char* text) { fputs(text, stderr); }
MemoryLogFn g_logSink = DefaultLog;

void MemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MemLog(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_logSink(text);
}

struct SlabRange {
    uintptr_t end;
    int cls;
#ifndef NDEBUG
    // Which cells are handed out, so that debug builds catch the free of a
    // pointer into a cell and a second free (either would let two live
    // blocks overlap later).
    std::vector<bool> inUse;
#endif
};

}  // namespace

struct MemoryHeap::Impl {
    // "MemoryManagerMutex". Nothing runs under it that could take it again,
    // so a plain mutex serves and costs less than the re-entrant lock.
    std::mutex lock;
    // Slab payload ranges by start address, so a block's pool is found by one
    // ordered look-up instead of a walk over every slab.
    std::map<uintptr_t, SlabRange> slabs;
    // Headers of the large blocks this heap handed out. Ownership is decided
    // here, never by reading bytes before an arbitrary pointer. The addresses
    // are stored scrambled so that this table does not keep the blocks
    // reachable in the eyes of a leak checker.
    std::unordered_set<uintptr_t> large;
    static uintptr_t Key(const void* header)
    {
        return reinterpret_cast<uintptr_t>(header) ^ static_cast<uintptr_t>(0xa5c3e1f0b4d29687ull);
    }
};

MemoryHeap::MemoryHeap(bool pooled) : m_pooled(pooled), m_impl(new Impl) {}

MemoryHeap::~MemoryHeap()
{
    for (MemPool& pool : m_pools) {
        void* slab = pool.slabs;
        while (slab) {
            void* next = *static_cast<void**>(slab);
            ::operator delete(slab);
            slab = next;
        }
        pool = MemPool{};
    }
    for (uintptr_t key : m_impl->large)
        std::free(reinterpret_cast<void*>(key ^ Impl::Key(nullptr)));
    delete m_impl;
}

void* MemoryHeap::TakeCell(int cls)
{
    MemPool& pool = m_pools[cls];
    if (!pool.freeList) {
        const size_t cell = kClassSize[cls];
        const size_t payload = kSlabPayload[cls];
        const size_t bytes = sizeof(void*) + payload + cell;
        auto* slab = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
        if (!slab) return nullptr;
        memset(slab + sizeof(void*), 0x78, bytes - sizeof(void*));
        *reinterpret_cast<void**>(slab) = pool.slabs;
        pool.slabs = slab;
        uintptr_t first = reinterpret_cast<uintptr_t>(slab + sizeof(void*));
        first = (first + cell - 1) / cell * cell;
        const size_t cells = payload / cell - 1;
        // Cells go on the free list in address order: the highest comes first.
        for (size_t i = 0; i < cells; ++i) {
            void* c = reinterpret_cast<void*>(first + i * cell);
            *static_cast<void**>(c) = pool.freeList;
            pool.freeList = c;
        }
        pool.free += static_cast<int32_t>(cells);
        SlabRange range;
        range.end = first + cells * cell;
        range.cls = cls;
#ifndef NDEBUG
        range.inUse.assign(cells, false);
#endif
        m_impl->slabs[first] = std::move(range);
    }
    void* c = pool.freeList;
    pool.freeList = *static_cast<void**>(c);
    pool.used++;
    pool.free--;
#ifndef NDEBUG
    MarkCell(c, true);
#endif
    return c;
}

#ifndef NDEBUG
bool MemoryHeap::MarkCell(const void* block, bool inUse)
{
    const auto addr = reinterpret_cast<uintptr_t>(block);
    auto it = m_impl->slabs.upper_bound(addr);
    if (it == m_impl->slabs.begin()) return false;
    --it;
    const size_t cell = kClassSize[it->second.cls];
    const uintptr_t offset = addr - it->first;
    if (addr >= it->second.end || offset % cell != 0) return false;  // not the start of a cell
    std::vector<bool>::reference used = it->second.inUse[offset / cell];
    if (used == inUse) return false;  // freed twice
    used = inUse;
    return true;
}
#endif

void* MemoryHeap::AllocLarge(size_t size)
{
    if (size > SIZE_MAX - kHeaderBytes) return nullptr;
    auto* header = static_cast<uint32_t*>(std::malloc(size + kHeaderBytes));
    if (!header) return nullptr;
    // Sizes of 4 GiB and more keep their high word in the last header word,
    // which stays 0 for every smaller block.
    header[0] = static_cast<uint32_t>(size);
    header[1] = kMemGuard1;
    header[2] = kMemGuard2;
    header[3] = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    m_impl->large.insert(Impl::Key(header));
    m_largeTotal += static_cast<int64_t>(size);
    return header + 4;
}

int MemoryHeap::FindPool(const void* block) const
{
    const auto addr = reinterpret_cast<uintptr_t>(block);
    auto it = m_impl->slabs.upper_bound(addr);
    if (it == m_impl->slabs.begin()) return -1;
    --it;
    return addr < it->second.end ? it->second.cls : -1;
}

bool MemoryHeap::HasGuards(const void* block) const
{
    const auto* header = static_cast<const uint32_t*>(block) - 4;
    return m_impl->large.count(Impl::Key(header)) != 0 && header[1] == kMemGuard1 &&
           header[2] == kMemGuard2;
}

static size_t HeaderSize(const void* block)
{
    const auto* header = static_cast<const uint32_t*>(block) - 4;
    return static_cast<size_t>(header[0]) | (static_cast<size_t>(header[3]) << 32);
}

void* MemoryHeap::Alloc(size_t size, bool clear)
{
    if (size == 0) return nullptr;
    void* block;
    size_t clearBytes = size;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        const int cls = m_pooled ? ClassOf(size) : -1;
        if (cls >= 0) {
            block = TakeCell(cls);
            clearBytes = kClassSize[cls];
        } else {
            block = AllocLarge(size);
        }
    }
    if (block && clear) memset(block, 0, clearBytes);
    return block;
}

void MemoryHeap::Free(void* block)
{
    if (!block) return;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        const int cls = FindPool(block);
        if (cls >= 0) {
#ifndef NDEBUG
            if (!MarkCell(block, false)) {
                MemLog("MemoryManager::Free of a pointer that is no cell in use (inside a cell, or freed "
                       "twice): %p\n", block);
                std::abort();
            }
#endif
            MemPool& pool = m_pools[cls];
            *static_cast<void**>(block) = pool.freeList;
            pool.freeList = block;
            pool.used--;
            pool.free++;
            return;
        }
        if (HasGuards(block)) {
            auto* header = static_cast<uint32_t*>(block) - 4;
            m_largeTotal -= static_cast<int64_t>(HeaderSize(block));
            m_impl->large.erase(Impl::Key(header));
            std::free(header);
            return;
        }
    }
    // Not a block of this heap. The log sink may allocate, so it runs unlocked.
#ifndef NDEBUG
    MemLog("MemoryManager::Free of a block it did not hand out: %p\n", block);
    std::abort();
#else
    std::free(block);
#endif
}

size_t MemoryHeap::Capacity(const void* block)
{
    if (!block) return 0;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    const int cls = FindPool(block);
    if (cls >= 0) return kClassSize[cls];
    return HasGuards(block) ? HeaderSize(block) : 0;
}

void* MemoryHeap::ReAlloc(void* block, size_t size)
{
    if (!block) return size == 0 ? nullptr : Alloc(size, true);
    size_t capacity;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        const int cls = FindPool(block);
        if (cls >= 0) {
            capacity = kClassSize[cls];
        } else if (HasGuards(block)) {
            capacity = HeaderSize(block);
        } else {
            capacity = 0;
        }
        if (capacity != 0 && size <= capacity) return block;  // blocks never shrink
    }
    if (capacity == 0) {
        MemLog("Why are we reallocing a block that we didn't alloc?!\n");
        std::abort();
    }
    void* grown = Alloc(size, true);
    if (!grown) return nullptr;
    memcpy(grown, block, capacity);
    Free(block);
    return grown;
}

bool MemoryHeap::IsOwned(const void* block)
{
    if (!block) return false;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return FindPool(block) >= 0 || HasGuards(block);
}

bool MemoryHeap::IsPoolCell(const void* block)
{
    if (!block) return false;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return FindPool(block) >= 0;
}

int64_t MemoryHeap::LargeTotal()
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_largeTotal;
}

// ---------------------------------------------------------------------------

namespace {
// Context stack: slot 0 is never written, so index 0 means no top label.
const char* g_contextSlots[kMemContextSlots];
int g_contextIndex = 0;
}  // namespace

void MemoryManager_SetLogSink(MemoryLogFn fn) { g_logSink = fn ? fn : DefaultLog; }

char* Mem_CopyText(const char* text)
{
    if (!text) return nullptr;
    const size_t size = strlen(text) + 1;
    auto* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(size));
    if (copy) memcpy(copy, text, size);
    return copy;
}

namespace MemoryManager {

MemoryHeap& Heap()
{
    static MemoryHeap* s_heap = new MemoryHeap(RUNNER_POOLED_DEFAULT != 0);
    return *s_heap;
}

void* Alloc(size_t size, const char* file, int line, bool clear)
{
    (void)file;
    (void)line;
    return Heap().Alloc(size, clear);
}

void Free(void* block) { Heap().Free(block); }

void* ReAlloc(void* block, size_t size, const char* file, int line, bool clear)
{
    // Growth always zero-fills: every grown region reads as zeros.
    (void)file;
    (void)line;
    (void)clear;
    return Heap().ReAlloc(block, size);
}

bool IsOwned(const void* block) { return Heap().IsOwned(block); }
size_t Capacity(const void* block) { return Heap().Capacity(block); }

void DumpTotal()
{
    const int64_t total = Heap().LargeTotal();
    MemLog("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(total),
           static_cast<unsigned long>(total));
}

void DumpStats() {}

void PushContext(const char* label)
{
    if (!Thread_IsMain()) return;
    ++g_contextIndex;
    if (g_contextIndex <= kMemContextSlots - 1) g_contextSlots[g_contextIndex] = label;
}

void PopContext()
{
    if (!Thread_IsMain()) return;
    if (g_contextIndex > 0) --g_contextIndex;
}

const char* CurrentContext()
{
    if (!Thread_IsMain() || g_contextIndex <= 0) return nullptr;
    return g_contextSlots[std::min(g_contextIndex, kMemContextSlots - 1)];
}

int ContextDepth() { return g_contextIndex; }

void LogEvent(const char* format, ...)
{
    // The memory event log is never opened by this runner, so events are
    // dropped.
    (void)format;
}

}  // namespace MemoryManager

// ---------------------------------------------------------------------------

void FormatBuffer_Grow(FormatBuffer* buffer, int32_t need)
{
    int64_t capacity = buffer->capacity ? buffer->capacity * 3LL / 2 : need * 3LL / 2;
    capacity = std::max<int64_t>(capacity, (static_cast<int64_t>(buffer->length) + need) * 3 / 2);
    capacity = std::max<int64_t>(capacity, 1);
    auto* data = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!data) return;
    if (buffer->data) {
        memcpy(data, buffer->data, static_cast<size_t>(buffer->capacity));
        std::free(buffer->data);
    } else {
        data[0] = '\0';
    }
    buffer->data = data;
    buffer->capacity = static_cast<int32_t>(capacity);
}

char* FormatBuffer_Printf(FormatBuffer* buffer, const char* format, ...)
{
    const int32_t formatLength = static_cast<int32_t>(strlen(format));
    if (buffer->capacity - buffer->length < std::max(16, formatLength) + 1)
        FormatBuffer_Grow(buffer, std::max(16, formatLength) + 1);
    for (;;) {
        if (!buffer->data) return nullptr;
        const int32_t room = buffer->capacity - buffer->length;
        va_list args;
        va_start(args, format);
        const int written = vsnprintf(buffer->data + buffer->length, static_cast<size_t>(room),
                                      format, args);
        va_end(args);
        if (written < 0) {
            buffer->data[buffer->length] = '\0';  // a format the C library refuses
            return buffer->data;
        }
        if (written < room) {
            buffer->length += written;
            return buffer->data;
        }
        const int64_t sum = buffer->capacity + std::max(32, formatLength) * 3LL / 2;
        const int64_t target = std::max(sum * 3 / 2, (sum + buffer->length) * 3 / 2);
        const int32_t before = buffer->capacity;
        FormatBuffer_Grow(buffer, static_cast<int32_t>(
                                      std::max<int64_t>(target - buffer->length, written + 1)));
        if (buffer->capacity == before) return buffer->data;  // the C heap refused
        buffer->data[buffer->length] = '\0';
    }
}

void FormatBuffer_Free(FormatBuffer* buffer)
{
    std::free(buffer->data);
    *buffer = FormatBuffer{};
}

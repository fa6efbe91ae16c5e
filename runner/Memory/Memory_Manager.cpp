#include "Memory/Memory_Manager.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "Memory/Memory_Templates.h"
#include "Thread/Platform_Thread.h"

#ifndef RUNNER_POOLED_DEFAULT
#define RUNNER_POOLED_DEFAULT 1
#endif

// The cell range of one slab, and the slab's free cells that are the
// shared pool's (not in a thread's cache). Each slab keeps its own free
// list, and a pool hands out the cells of one slab until it has none left,
// so that blocks made one after another lie near each other however the
// frees before them were scattered. A slab the pool is about to hand out
// from has its free cells laid in address order again when enough of them
// came back since the last time that the walk costs a constant per cell.
struct SlabRange {
    uintptr_t start;
    uintptr_t end;
    int cls;
    int32_t cells;
    int32_t freeCount;
    int32_t returnedSinceLaid;
    void* freeList;
    SlabRange* nextPartial;  // in its pool's list of slabs with free cells
    bool listed;
#ifndef NDEBUG
    // A bit per cell, set while the cell is handed out, so that debug builds
    // catch the free of a pointer into a cell and a second free (either would
    // let two live blocks overlap later). Set and cleared from any thread.
    std::atomic<uint64_t>* inUse;
#endif
};

namespace {

constexpr size_t kClassSize[kMemPoolCount] = {8, 16, 32, 64, 128, 256};
constexpr size_t kSlabPayload[kMemPoolCount] = {128u << 10, 256u << 10, 256u << 10,
                                                512u << 10, 512u << 10, 1u << 20};
// The most cells a slab has (the payload over the cell size, less one).
constexpr size_t kMostSlabCells = 16384;
constexpr bool SlabCellsFit()
{
    for (int c = 0; c < kMemPoolCount; ++c)
        if (kSlabPayload[c] / kClassSize[c] > kMostSlabCells) return false;
    return true;
}
static_assert(SlabCellsFit(), "a slab's cells fit the map LayFreeInOrder marks them on");
constexpr size_t kHeaderBytes = 16;
static_assert(kHeaderBytes == 16, "the large-block bins count a 16-byte header");

// Class of a pooled size: kClassOfEighths[(size + 7) / 8] for sizes 1 to 256.
constexpr int8_t kClassOfEighths[33] = {0, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                                        5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
int ClassOf(size_t size) { return kClassOfEighths[(size + 7) >> 3]; }

// Thread caches: cells fetched from the shared pool at a time, and the most a
// cache keeps before it hands cells back (keeping kCacheKeep of them).
constexpr int32_t kCacheBatch = 64;
constexpr int32_t kCacheMost = 256;
constexpr int32_t kCacheKeep = 128;
// Heaps a thread keeps caches for at once (the process heap and a test's own).
constexpr int kCacheSlots = 4;

// Large blocks up to kBinnedMost bytes come from the C heap in steps of
// kBinStep bytes (header included), and a thread keeps freed ones, up to
// kBinBudget bytes, for its next requests of the same step: a block with its
// header is past the C heap's own per-thread cache, whose slower path would
// be taken on every request. A kept block stays in the heap's record with its
// first guard word changed, so that it is not taken for a block in use.
constexpr size_t kBinStep = 64;
constexpr size_t kBinnedMost = 2048;
constexpr int kBinFirst = (kMemLargestPooled + 1 + 16 + kBinStep - 1) / kBinStep;
constexpr int kBinCount = (kBinnedMost + 16 + kBinStep - 1) / kBinStep - kBinFirst + 1;
constexpr size_t kBinBudget = 512u << 10;
constexpr uint32_t kMemGuardKept = 0xf7eeb10cu;  // first guard word of a kept block

// Slabs start on a granule boundary, so each granule of the address space
// belongs to at most one slab, and the slab map has one entry per granule.
constexpr unsigned kGranuleShift = 16;
constexpr size_t kGranule = size_t{1} << kGranuleShift;
constexpr unsigned kLeafBits = 16;                 // granules per leaf table: 4 GiB
constexpr unsigned kTopShift = kGranuleShift + kLeafBits;
constexpr unsigned kAddressBits = 48;              // user-space addresses on x86-64
constexpr size_t kTopEntries = size_t{1} << (kAddressBits - kTopShift);
constexpr size_t kLeafEntries = size_t{1} << kLeafBits;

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


// The size a large block's header records.
size_t HeaderSizeAt(const void* header)
{
    const auto* words = static_cast<const uint32_t*>(header);
    return static_cast<size_t>(words[0]) | (static_cast<size_t>(words[3]) << 32);
}

// Headers of the large blocks a heap handed out, in shards with a lock each
// so that threads seldom wait for one another. Ownership is decided here,
// never by reading bytes before an arbitrary pointer. The addresses are
// stored scrambled so that this table does not keep the blocks reachable in
// the eyes of a leak checker.
class LargeSet {
public:
    static constexpr int kShards = 64;

    static uintptr_t Key(const void* header)
    {
        return reinterpret_cast<uintptr_t>(header) ^ static_cast<uintptr_t>(0xa5c3e1f0b4d29687ull);
    }
    static void* HeaderOf(uintptr_t key) { return reinterpret_cast<void*>(key ^ Key(nullptr)); }

    ~LargeSet()
    {
        for (Shard& shard : m_shards) std::free(shard.keys);
    }
    // Records a block of size bytes whose header is at header.
    bool Insert(const void* header, size_t size)
    {
        const uintptr_t key = Key(header);
        Shard& shard = ShardOf(key);
        ShardLock guard(shard);
        if ((shard.used + 1) * 2 > shard.capacity && !Grow(shard)) return false;
        size_t i = Home(key) & (shard.capacity - 1);
        while (shard.keys[i]) i = (i + 1) & (shard.capacity - 1);
        shard.keys[i] = key;
        ++shard.used;
        shard.bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
        return true;
    }
    bool Contains(const void* header)
    {
        const uintptr_t key = Key(header);
        Shard& shard = ShardOf(key);
        ShardLock guard(shard);
        return Slot(shard, key) != kNone;
    }
    // Forgets a block; false when it is not recorded. A block in use
    // (counted) leaves the byte total too; a kept one has left it already.
    bool Erase(const void* header, bool counted = true)
    {
        const uintptr_t key = Key(header);
        Shard& shard = ShardOf(key);
        ShardLock guard(shard);
        const size_t hole = Slot(shard, key);
        if (hole == kNone) return false;
        const auto mask = static_cast<uint32_t>(shard.capacity - 1);
        OpenTable_EraseAt(shard.keys, mask, static_cast<uint32_t>(hole), [](uintptr_t k) { return k == 0; },
                          [mask](uintptr_t k) { return static_cast<uint32_t>(Home(k)) & mask; });
        --shard.used;
        if (counted) shard.bytes.fetch_sub(static_cast<int64_t>(HeaderSizeAt(header)), std::memory_order_relaxed);
        return true;
    }
    enum Released { kNotRecorded, kKept, kErased, kRetired };
    // The release of a block: not recorded (the header is not read), kept
    // already (freed twice), else it is either forgotten (erased: the caller
    // frees it) or, when keep(size) says so, becomes a kept block (retired:
    // its first guard word changes, and the caller counts its bytes out).
    template <class Keep>
    Released Release(void* header, const Keep& keep)
    {
        const uintptr_t key = Key(header);
        Shard& shard = ShardOf(key);
        ShardLock guard(shard);
        const size_t slot = Slot(shard, key);
        if (slot == kNone) return kNotRecorded;
        auto* words = static_cast<uint32_t*>(header);
        if (words[1] != kMemGuard1) return kKept;
        const size_t size = HeaderSizeAt(header);
        if (keep(size)) {
            words[1] = kMemGuardKept;
            return kRetired;
        }
        shard.bytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
        const auto mask = static_cast<uint32_t>(shard.capacity - 1);
        OpenTable_EraseAt(shard.keys, mask, static_cast<uint32_t>(slot), [](uintptr_t k) { return k == 0; },
                          [mask](uintptr_t k) { return static_cast<uint32_t>(Home(k)) & mask; });
        --shard.used;
        return kErased;
    }
    // The bytes recorded: blocks in use at the size they were made with.
    // The thread caches count the changes of the blocks they keep and hand
    // out again (MemThreadCache::largeAdjust).
    int64_t Bytes()
    {
        int64_t total = 0;
        for (Shard& shard : m_shards) total += shard.bytes.load(std::memory_order_relaxed);
        return total;
    }
    template <class F>
    void ForEach(F&& f)
    {
        for (Shard& shard : m_shards)
            for (size_t i = 0; i < shard.capacity; ++i)
                if (shard.keys[i]) f(HeaderOf(shard.keys[i]));
    }

private:
    static constexpr size_t kNone = ~size_t{0};
    // Held for a few dozen instructions at most, so a spin lock serves: it
    // costs one atomic exchange where a mutex costs two.
    struct alignas(64) Shard {  // a cache line each: threads on other shards never share one
        std::atomic<bool> locked{false};
        uintptr_t* keys = nullptr;  // 0: empty (no header scrambles to 0)
        size_t capacity = 0;
        size_t used = 0;
        std::atomic<int64_t> bytes{0};  // of the blocks in use
    };
    struct ShardLock {
        Shard& shard;
        explicit ShardLock(Shard& s) : shard(s)
        {
            for (int spins = 0; shard.locked.exchange(true, std::memory_order_acquire);) {
                while (shard.locked.load(std::memory_order_relaxed)) {
                    if (++spins < 64) __builtin_ia32_pause();
                    else std::this_thread::yield();
                }
            }
        }
        ~ShardLock() { shard.locked.store(false, std::memory_order_release); }
    };
    static size_t Home(uintptr_t key)
    {
        uint64_t h = key;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
    // By the 64 MiB region of the address: the C heap serves each thread
    // from an arena of its own, so a thread mostly meets its own shards,
    // whose cache lines then stay with its core.
    Shard& ShardOf(uintptr_t key)
    {
        const uint64_t region = reinterpret_cast<uintptr_t>(HeaderOf(key)) >> 26;
        return m_shards[(region * 0x9e3779b97f4a7c15ull) >> 58];
    }
    static size_t Slot(const Shard& shard, uintptr_t key)
    {
        if (!shard.keys) return kNone;
        for (size_t i = Home(key) & (shard.capacity - 1);; i = (i + 1) & (shard.capacity - 1)) {
            if (shard.keys[i] == key) return i;
            if (!shard.keys[i]) return kNone;
        }
    }
    static bool Grow(Shard& shard)
    {
        const size_t capacity = shard.capacity ? shard.capacity * 2 : 64;
        auto* keys = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
        if (!keys) return false;
        for (size_t k = 0; k < shard.capacity; ++k) {
            if (!shard.keys[k]) continue;
            size_t i = Home(shard.keys[k]) & (capacity - 1);
            while (keys[i]) i = (i + 1) & (capacity - 1);
            keys[i] = shard.keys[k];
        }
        std::free(shard.keys);
        shard.keys = keys;
        shard.capacity = capacity;
        return true;
    }

    Shard m_shards[kShards];
};

}  // namespace

// Address ranges of a heap's slabs, by granule: a two-level table read
// without the lock (entries are only ever added, and published with release
// stores after they are complete). Each granule of a slab holds the slab's
// range record (16-byte aligned); one wholly inside the slab's cells also
// holds its class plus one in the record's low bits, so that a block's class
// is found without reading the record, which one at either end of a slab is
// checked against. Debug builds leave the class out, so that every address
// is checked (and a cell's mark found).
constexpr uintptr_t kClassBits = 15;

struct MemSlabMap {
    uintptr_t* top[kTopEntries];  // leaf tables of kLeafEntries entries

    // The class of the pool cell at address, -1 when no slab holds it.
    int Find(uintptr_t address) const
    {
        if (address >> kAddressBits) return -1;
        uintptr_t* leaf = std::atomic_ref<uintptr_t*>(const_cast<uintptr_t*&>(top[address >> kTopShift]))
                              .load(std::memory_order_acquire);
        if (!leaf) return -1;
        const uintptr_t entry = std::atomic_ref<uintptr_t>(leaf[(address >> kGranuleShift) & (kLeafEntries - 1)])
                                    .load(std::memory_order_acquire);
        if (entry & kClassBits) return static_cast<int>(entry & kClassBits) - 1;
        const auto* range = reinterpret_cast<const SlabRange*>(entry);
        return range && address >= range->start && address < range->end ? range->cls : -1;
    }
    // The record of the slab whose cells hold address, null when none does.
    SlabRange* RangeOf(uintptr_t address) const
    {
        if (address >> kAddressBits) return nullptr;
        uintptr_t* leaf = std::atomic_ref<uintptr_t*>(const_cast<uintptr_t*&>(top[address >> kTopShift]))
                              .load(std::memory_order_acquire);
        if (!leaf) return nullptr;
        auto* range = reinterpret_cast<SlabRange*>(
            std::atomic_ref<uintptr_t>(leaf[(address >> kGranuleShift) & (kLeafEntries - 1)])
                .load(std::memory_order_acquire) & ~kClassBits);
        return range && address >= range->start && address < range->end ? range : nullptr;
    }
    // Under the heap's lock: [from, to) belongs to the slab of range (a
    // complete record). False, with no entry stored, when a table cannot be
    // made.
    bool Add(uintptr_t from, uintptr_t to, const SlabRange* range)
    {
        const uintptr_t firstGranule = from >> kGranuleShift;
        const uintptr_t lastGranule = (to - 1) >> kGranuleShift;
        for (uintptr_t g = firstGranule; g <= lastGranule; ++g) {
            uintptr_t*& leaf = top[g >> kLeafBits];
            if (leaf) continue;
            auto* fresh = static_cast<uintptr_t*>(std::calloc(kLeafEntries, sizeof(uintptr_t)));
            if (!fresh) return false;
            std::atomic_ref<uintptr_t*>(leaf).store(fresh, std::memory_order_release);
        }
        for (uintptr_t g = firstGranule; g <= lastGranule; ++g) {
#ifdef NDEBUG
            const uintptr_t lo = g << kGranuleShift;
            const bool inside = lo >= range->start && lo + kGranule <= range->end;
#else
            const bool inside = false;
#endif
            const uintptr_t entry = reinterpret_cast<uintptr_t>(range) |
                                    (inside ? static_cast<uintptr_t>(range->cls) + 1 : 0);
            std::atomic_ref<uintptr_t>(top[g >> kLeafBits][g & (kLeafEntries - 1)])
                .store(entry, std::memory_order_release);
        }
        return true;
    }
    void FreeAll()
    {
        for (uintptr_t*& leaf : top) {
            std::free(leaf);
            leaf = nullptr;
        }
    }
};

// One thread's free cells for one heap. The owner thread alone touches the
// lists; the counts are atomic only so that MemoryHeap::Pool may read them.
struct MemThreadCache {
    MemoryHeap* heap;  // null once the heap is gone
    void* head[kMemPoolCount];
    std::atomic<int32_t> count[kMemPoolCount];
    MemThreadCache* next;  // in the heap's list of caches
    // Kept large blocks (their headers) by step, linked through their first
    // payload word, and the bytes their steps take.
    void* binHead[kBinCount];
    size_t keptBytes;
    // What the heap's record of large blocks misses: minus the sizes of the
    // blocks kept, plus the sizes of those handed out again. Atomic only so
    // that MemoryHeap::LargeTotal may read it.
    std::atomic<int64_t> largeAdjust;

    // Under the heap's lock: every cell back onto the shared lists, every
    // kept large block back to the C heap.
    void ReturnAll();
    // Under g_cacheRegistry: the cells go back to the heap, which forgets
    // the cache; the cache is then unbound.
    void Leave();
};

struct MemoryHeap::Impl {
    // "MemoryManagerMutex": the shared pools, the slab map's growth and the
    // list of thread caches. Nothing runs under it that could take it again,
    // so a plain mutex serves and costs less than the re-entrant lock.
    std::mutex lock;
    SlabRange** ranges = nullptr;  // the range record of every slab
    size_t rangeCount = 0;
    size_t rangeCapacity = 0;
    LargeSet large;
    int64_t largeAdjust = 0;  // of the caches that left (see MemThreadCache)
    MemThreadCache* caches = nullptr;
};

namespace {

// Guards which heap each thread cache belongs to, across a thread's end and a
// heap's destruction (both rare).
std::mutex g_cacheRegistry;

thread_local MemThreadCache* t_caches[kCacheSlots] = {};
thread_local bool t_exiting = false;

// Returns a thread's cells when it ends.
struct CacheFlusher {
    ~CacheFlusher()
    {
        t_exiting = true;
        std::lock_guard<std::mutex> registry(g_cacheRegistry);
        for (MemThreadCache*& cache : t_caches) {
            if (!cache) continue;
            cache->Leave();
            cache->~MemThreadCache();
            std::free(cache);
            cache = nullptr;
        }
    }
};
thread_local CacheFlusher t_flusher;

}  // namespace

void MemThreadCache::Leave()
{
    if (!heap) return;
    std::lock_guard<std::mutex> guard(heap->m_impl->lock);
    ReturnAll();
    for (MemThreadCache** link = &heap->m_impl->caches; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
    heap = nullptr;
}

void MemThreadCache::ReturnAll()
{
    for (int cls = 0; cls < kMemPoolCount; ++cls) {
        const int32_t n = count[cls].load(std::memory_order_relaxed);
        if (n == 0) continue;
        for (void* c = head[cls]; c;) {
            void* next = *static_cast<void**>(c);
            heap->GiveBack(c, cls);
            c = next;
        }
        head[cls] = nullptr;
        count[cls].store(0, std::memory_order_relaxed);
    }
    for (int bin = 0; bin < kBinCount; ++bin) {
        for (void* header = binHead[bin]; header;) {
            void* next = *reinterpret_cast<void**>(static_cast<unsigned char*>(header) + kHeaderBytes);
            heap->m_impl->large.Erase(header, false);
            std::free(header);
            header = next;
        }
        binHead[bin] = nullptr;
    }
    keptBytes = 0;
    heap->m_impl->largeAdjust += largeAdjust.exchange(0, std::memory_order_relaxed);
}

MemoryHeap::MemoryHeap(bool pooled) : m_pooled(pooled), m_impl(new Impl)
{
    if (m_pooled) {
        m_slabMap = static_cast<MemSlabMap*>(std::calloc(1, sizeof(MemSlabMap)));
        if (!m_slabMap) m_pooled = false;
    }
}

MemoryHeap::~MemoryHeap()
{
    {
        // Caches of other threads are left empty and unbound: their cells
        // lived in the slabs freed below.
        std::lock_guard<std::mutex> registry(g_cacheRegistry);
        std::lock_guard<std::mutex> guard(m_impl->lock);
        for (MemThreadCache* cache = m_impl->caches; cache; cache = cache->next) {
            cache->heap = nullptr;
            for (int cls = 0; cls < kMemPoolCount; ++cls) {
                cache->head[cls] = nullptr;
                cache->count[cls].store(0, std::memory_order_relaxed);
            }
            for (void*& head : cache->binHead) head = nullptr;  // freed below with the record
            cache->keptBytes = 0;
            cache->largeAdjust.store(0, std::memory_order_relaxed);
        }
        m_impl->caches = nullptr;
    }
    for (MemPool& pool : m_pools) {
        void* slab = pool.slabs;
        while (slab) {
            void* next = *static_cast<void**>(slab);
            ::operator delete(slab, std::align_val_t{kGranule});
            slab = next;
        }
        pool = MemPool{};
    }
    m_impl->large.ForEach([](void* header) { std::free(header); });
    if (m_slabMap) {
        m_slabMap->FreeAll();
        std::free(m_slabMap);
    }
    for (size_t k = 0; k < m_impl->rangeCount; ++k) {
#ifndef NDEBUG
        std::free(m_impl->ranges[k]->inUse);
#endif
        std::free(m_impl->ranges[k]);
    }
    std::free(m_impl->ranges);
    delete m_impl;
}

bool MemoryHeap::MakeSlab(int cls)
{
    MemPool& pool = m_pools[cls];
    const size_t cell = kClassSize[cls];
    const size_t payload = kSlabPayload[cls];
    const size_t bytes = sizeof(void*) + payload + cell;
    auto* slab = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t{kGranule}, std::nothrow));
    if (!slab) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(slab);
    uintptr_t first = base + sizeof(void*);
    first = (first + cell - 1) / cell * cell;
    const size_t cells = payload / cell - 1;
    // The slab's range record, found through the slab map from then on.
    if (m_impl->rangeCount == m_impl->rangeCapacity) {
        const size_t grown = m_impl->rangeCapacity ? m_impl->rangeCapacity * 2 : 16;
        void* list = std::realloc(m_impl->ranges, grown * sizeof(SlabRange*));
        if (!list) {
            ::operator delete(slab, std::align_val_t{kGranule});
            return false;
        }
        m_impl->ranges = static_cast<SlabRange**>(list);
        m_impl->rangeCapacity = grown;
    }
    auto* range = static_cast<SlabRange*>(std::malloc(sizeof(SlabRange)));
    static_assert(alignof(std::max_align_t) > kClassBits, "a range record leaves the class bits free");
    if (range) {
        range->start = first;
        range->end = first + cells * cell;
        range->cls = cls;
        range->cells = static_cast<int32_t>(cells);
        range->freeCount = 0;
        range->returnedSinceLaid = 0;
        range->freeList = nullptr;
        range->nextPartial = nullptr;
        range->listed = false;
#ifndef NDEBUG
        range->inUse = static_cast<std::atomic<uint64_t>*>(std::calloc((cells + 63) / 64, sizeof(uint64_t)));
        if (!range->inUse) {
            std::free(range);
            range = nullptr;
        }
#endif
    }
    if (!range || (base + bytes) >> kAddressBits ||
        !m_slabMap->Add(base, base + bytes, range)) {
#ifndef NDEBUG
        if (range) std::free(range->inUse);
#endif
        std::free(range);
        ::operator delete(slab, std::align_val_t{kGranule});
        return false;
    }
    m_impl->ranges[m_impl->rangeCount++] = range;
    memset(slab + sizeof(void*), 0x78, bytes - sizeof(void*));
    *reinterpret_cast<void**>(slab) = pool.slabs;
    pool.slabs = slab;
    LayInOrder(range);
    pool.free += static_cast<int32_t>(cells);
    m_carved[cls] += static_cast<int32_t>(cells);
    List(pool, range);
    return true;
}

// Cells go on a slab's free list in address order: the highest comes first.
void MemoryHeap::LayInOrder(SlabRange* range)
{
    const size_t cell = kClassSize[range->cls];
    void* list = nullptr;
    for (uintptr_t c = range->start; c < range->end; c += cell) {
        *reinterpret_cast<void**>(c) = list;
        list = reinterpret_cast<void*>(c);
    }
    range->freeList = list;
    range->freeCount = range->cells;
    range->returnedSinceLaid = 0;
}

// The same for the free cells a slab has now: marked on a map of its cells,
// then linked from the map.
void MemoryHeap::LayFreeInOrder(SlabRange* range)
{
    const size_t cell = kClassSize[range->cls];
    uint64_t marks[kMostSlabCells / 64] = {};
    for (void* c = range->freeList; c; c = *static_cast<void**>(c)) {
        const size_t index = (reinterpret_cast<uintptr_t>(c) - range->start) / cell;
        marks[index / 64] |= uint64_t{1} << (index % 64);
    }
    void* list = nullptr;
    for (size_t word = 0; word < (static_cast<size_t>(range->cells) + 63) / 64; ++word)
        for (uint64_t bits = marks[word]; bits; bits &= bits - 1) {
            const size_t index = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            void* c = reinterpret_cast<void*>(range->start + index * cell);
            *static_cast<void**>(c) = list;
            list = c;
        }
    range->freeList = list;
    range->returnedSinceLaid = 0;
}

// A slab with free cells joins the end of its pool's list: the slab the pool
// hands out from stays first until it has none left.
void MemoryHeap::List(MemPool& pool, SlabRange* range)
{
    range->listed = true;
    range->nextPartial = nullptr;
    if (pool.partialLast) static_cast<SlabRange*>(pool.partialLast)->nextPartial = range;
    else pool.partial = range;
    pool.partialLast = range;
}

void* MemoryHeap::TakeShared(int cls)
{
    MemPool& pool = m_pools[cls];
    if (!pool.partial && !MakeSlab(cls)) return nullptr;
    auto* range = static_cast<SlabRange*>(pool.partial);
    if (range->returnedSinceLaid >= 16 && range->returnedSinceLaid * 4 >= range->freeCount) LayFreeInOrder(range);
    void* c = range->freeList;
    range->freeList = *static_cast<void**>(c);
    if (--range->freeCount == 0) {
        range->listed = false;
        pool.partial = range->nextPartial;
        if (!pool.partial) pool.partialLast = nullptr;
    }
    pool.used++;
    pool.free--;
    return c;
}

void MemoryHeap::GiveBack(void* block, int cls)
{
    MemPool& pool = m_pools[cls];
    SlabRange* range = m_slabMap->RangeOf(reinterpret_cast<uintptr_t>(block));
    *static_cast<void**>(block) = range->freeList;
    range->freeList = block;
    ++range->freeCount;
    ++range->returnedSinceLaid;
    if (!range->listed) List(pool, range);
    pool.used--;
    pool.free++;
}

void* MemoryHeap::TakeCell(int cls) { return TakeShared(cls); }

inline MemThreadCache* MemoryHeap::Cache()
{
    MemThreadCache* front = t_caches[0];
    if (__builtin_expect(front && front->heap == this, 1)) return front;
    return CacheSlow();
}

MemThreadCache* MemoryHeap::CacheSlow()
{
    if (t_exiting) return nullptr;
    for (int k = 1; k < kCacheSlots; ++k) {
        MemThreadCache* cache = t_caches[k];
        if (cache && cache->heap == this) {
            t_caches[k] = t_caches[0];
            t_caches[0] = cache;
            return cache;
        }
    }
    (void)&t_flusher;  // the thread's cells go back when it ends
    std::lock_guard<std::mutex> registry(g_cacheRegistry);
    // A slot whose heap is gone, else the last one (its cells go home first).
    int slot = kCacheSlots - 1;
    for (int k = 0; k < kCacheSlots; ++k) {
        if (!t_caches[k] || !t_caches[k]->heap) {
            slot = k;
            break;
        }
    }
    MemThreadCache* cache = t_caches[slot];
    if (cache) cache->Leave();
    if (!cache) {
        void* block = std::calloc(1, sizeof(MemThreadCache));
        if (!block) return nullptr;
        cache = new (block) MemThreadCache();
        for (int cls = 0; cls < kMemPoolCount; ++cls) {
            cache->head[cls] = nullptr;
            cache->count[cls].store(0, std::memory_order_relaxed);
        }
        for (void*& head : cache->binHead) head = nullptr;
        cache->keptBytes = 0;
        cache->largeAdjust.store(0, std::memory_order_relaxed);
    }
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        cache->heap = this;
        cache->next = m_impl->caches;
        m_impl->caches = cache;
    }
    t_caches[slot] = t_caches[0];
    t_caches[0] = cache;
    return cache;
}

inline void* MemoryHeap::AllocCell(int cls)
{
    MemThreadCache* cache = Cache();
    if (__builtin_expect(cache != nullptr, 1)) {
        const int32_t n = cache->count[cls].load(std::memory_order_relaxed);
        if (__builtin_expect(n > 0, 1)) {
            void* c = cache->head[cls];
            cache->head[cls] = *static_cast<void**>(c);
            cache->count[cls].store(n - 1, std::memory_order_relaxed);
            return c;
        }
    }
    return AllocCellSlow(cache, cls);
}

void* MemoryHeap::AllocCellSlow(MemThreadCache* cache, int cls)
{
    if (!cache) {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        return TakeCell(cls);
    }
    int32_t n = cache->count[cls].load(std::memory_order_relaxed);
    if (n == 0) {
        // A batch from the shared pool, in its order (a slab's highest free
        // cell first).
        std::lock_guard<std::mutex> guard(m_impl->lock);
        void* chain = nullptr;
        void** tail = &chain;
        while (n < kCacheBatch) {
            void* c = TakeShared(cls);
            if (!c) break;
            *tail = c;
            tail = static_cast<void**>(c);
            ++n;
        }
        *tail = nullptr;
        cache->head[cls] = chain;
        if (n == 0) return nullptr;
    }
    void* c = cache->head[cls];
    cache->head[cls] = *static_cast<void**>(c);
    cache->count[cls].store(n - 1, std::memory_order_relaxed);
    return c;
}

inline void MemoryHeap::FreeCell(void* block, int cls)
{
    MemThreadCache* cache = Cache();
    if (__builtin_expect(cache != nullptr, 1)) {
        const int32_t n = cache->count[cls].load(std::memory_order_relaxed) + 1;
        if (__builtin_expect(n <= kCacheMost, 1)) {
            *static_cast<void**>(block) = cache->head[cls];
            cache->head[cls] = block;
            cache->count[cls].store(n, std::memory_order_relaxed);
            return;
        }
    }
    FreeCellSlow(cache, block, cls);
}

void MemoryHeap::FreeCellSlow(MemThreadCache* cache, void* block, int cls)
{
    if (!cache) {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        GiveBack(block, cls);
        return;
    }
    *static_cast<void**>(block) = cache->head[cls];
    cache->head[cls] = block;
    int32_t n = cache->count[cls].load(std::memory_order_relaxed) + 1;
    if (n > kCacheMost) {
        // Keep the most recently freed cells (the next allocations reuse
        // them) and hand the older ones back.
        void* keepLast = block;
        for (int32_t k = 1; k < kCacheKeep; ++k) keepLast = *static_cast<void**>(keepLast);
        void* rest = *static_cast<void**>(keepLast);
        *static_cast<void**>(keepLast) = nullptr;
        std::lock_guard<std::mutex> guard(m_impl->lock);
        for (void* c = rest; c;) {
            void* next = *static_cast<void**>(c);
            GiveBack(c, cls);
            c = next;
        }
        n = kCacheKeep;
    }
    cache->count[cls].store(n, std::memory_order_relaxed);
}

#ifndef NDEBUG
bool MemoryHeap::MarkCell(const void* block, bool inUse)
{
    const auto address = reinterpret_cast<uintptr_t>(block);
    const SlabRange* range = m_slabMap->RangeOf(address);
    if (!range) return false;
    const size_t cell = kClassSize[range->cls];
    const uintptr_t offset = address - range->start;
    if (offset % cell != 0) return false;  // not the start of a cell
    const size_t index = offset / cell;
    const uint64_t bit = uint64_t{1} << (index % 64);
    std::atomic<uint64_t>& word = range->inUse[index / 64];
    const uint64_t before = inUse ? word.fetch_or(bit, std::memory_order_relaxed)
                                  : word.fetch_and(~bit, std::memory_order_relaxed);
    return ((before & bit) != 0) != inUse;  // false: freed twice
}
#endif

// The step of a large block of size bytes, -1 for one that is not kept.
static int BinOf(size_t size)
{
    if (size <= kMemLargestPooled || size > kBinnedMost) return -1;
    return static_cast<int>((size + kHeaderBytes + kBinStep - 1) / kBinStep) - kBinFirst;
}
// The C heap bytes of a block of a step, its header included.
static size_t StepBytes(int bin) { return static_cast<size_t>(bin + kBinFirst) * kBinStep; }

void* MemoryHeap::AllocLarge(size_t size)
{
    if (size > SIZE_MAX - kHeaderBytes) return nullptr;
    const int bin = m_pooled ? BinOf(size) : -1;
    MemThreadCache* cache = bin >= 0 ? Cache() : nullptr;
    if (cache && cache->binHead[bin]) {
        auto* header = static_cast<uint32_t*>(cache->binHead[bin]);
        cache->binHead[bin] = *reinterpret_cast<void**>(header + 4);
        cache->keptBytes -= StepBytes(bin);
        header[0] = static_cast<uint32_t>(size);
        header[1] = kMemGuard1;
        header[3] = 0;
        cache->largeAdjust.store(cache->largeAdjust.load(std::memory_order_relaxed) + static_cast<int64_t>(size),
                                 std::memory_order_relaxed);
        return header + 4;
    }
    const size_t bytes = bin >= 0 ? StepBytes(bin) : size + kHeaderBytes;
    auto* header = static_cast<uint32_t*>(std::malloc(bytes));
    if (!header) return nullptr;
    // Sizes of 4 GiB and more keep their high word in the last header word,
    // which stays 0 for every smaller block.
    header[0] = static_cast<uint32_t>(size);
    header[1] = kMemGuard1;
    header[2] = kMemGuard2;
    header[3] = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    if (!m_impl->large.Insert(header, size)) {
        std::free(header);
        return nullptr;
    }
    return header + 4;
}

int MemoryHeap::FindPool(const void* block) const
{
    return m_slabMap ? m_slabMap->Find(reinterpret_cast<uintptr_t>(block)) : -1;
}

bool MemoryHeap::HasGuards(const void* block) const
{
    const auto* header = static_cast<const uint32_t*>(block) - 4;
    return m_impl->large.Contains(header) && header[1] == kMemGuard1 && header[2] == kMemGuard2;
}

static size_t HeaderSize(const void* block) { return HeaderSizeAt(static_cast<const uint32_t*>(block) - 4); }


void* MemoryHeap::Alloc(size_t size, bool clear)
{
    if (size == 0) return nullptr;
    if (m_pooled && size <= kMemLargestPooled) {
        const int cls = ClassOf(size);
        void* block = AllocCell(cls);
#ifndef NDEBUG
        if (block) MarkCell(block, true);
#endif
        if (block && clear) memset(block, 0, kClassSize[cls]);
        return block;
    }
    void* block = AllocLarge(size);
    if (block && clear) memset(block, 0, size);
    return block;
}

void MemoryHeap::Free(void* block)
{
    if (!block) return;
    const int cls = FindPool(block);
    if (cls >= 0) {
#ifndef NDEBUG
        if (!MarkCell(block, false)) {
            MemLog("MemoryManager::Free of a pointer that is no cell in use (inside a cell, or freed "
                   "twice): %p\n", block);
            std::abort();
        }
#endif
        FreeCell(block, cls);
        return;
    }
    // The header is read only once the block is known to be a large block.
    auto* header = static_cast<uint32_t*>(block) - 4;
    MemThreadCache* cache = m_pooled ? Cache() : nullptr;  // before the record's lock is taken
    const auto keep = [cache](size_t size) {
        const int bin = BinOf(size);
        return cache && bin >= 0 && cache->keptBytes + StepBytes(bin) <= kBinBudget;
    };
    switch (m_impl->large.Release(header, keep)) {
    case LargeSet::kErased:
        std::free(header);
        return;
    case LargeSet::kRetired: {
        const size_t size = HeaderSizeAt(header);
        const int bin = BinOf(size);
        *reinterpret_cast<void**>(block) = cache->binHead[bin];
        cache->binHead[bin] = header;
        cache->keptBytes += StepBytes(bin);
        cache->largeAdjust.store(cache->largeAdjust.load(std::memory_order_relaxed) - static_cast<int64_t>(size),
                                 std::memory_order_relaxed);
        return;
    }
    case LargeSet::kKept:
        // Freed twice: the block waits for reuse already.
#ifndef NDEBUG
        MemLog("MemoryManager::Free of a block it did not hand out: %p\n", block);
        std::abort();
#else
        return;
#endif
    case LargeSet::kNotRecorded:
        break;
    }
    // Not a block of this heap.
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
    const int cls = FindPool(block);
    if (cls >= 0) return kClassSize[cls];
    return HasGuards(block) ? HeaderSize(block) : 0;
}

void* MemoryHeap::ReAlloc(void* block, size_t size)
{
    if (!block) return size == 0 ? nullptr : Alloc(size, true);
    const int cls = FindPool(block);
    const size_t capacity = cls >= 0 ? kClassSize[cls] : HasGuards(block) ? HeaderSize(block) : 0;
    if (capacity == 0) {
        MemLog("Why are we reallocing a block that we didn't alloc?!\n");
        std::abort();
    }
    if (size <= capacity) return block;  // blocks never shrink
    void* grown = Alloc(size, true);
    if (!grown) return nullptr;
    memcpy(grown, block, capacity);
    Free(block);
    return grown;
}

bool MemoryHeap::IsOwned(const void* block)
{
    if (!block) return false;
    return FindPool(block) >= 0 || HasGuards(block);
}

bool MemoryHeap::IsPoolCell(const void* block)
{
    if (!block) return false;
    return FindPool(block) >= 0;
}

int64_t MemoryHeap::LargeTotal()
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    int64_t total = m_impl->large.Bytes() + m_impl->largeAdjust;
    for (MemThreadCache* cache = m_impl->caches; cache; cache = cache->next)
        total += cache->largeAdjust.load(std::memory_order_relaxed);
    return total;
}

MemPool MemoryHeap::Pool(int index)
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    MemPool pool = m_pools[index];
    for (MemThreadCache* cache = m_impl->caches; cache; cache = cache->next) {
        const int32_t n = cache->count[index].load(std::memory_order_relaxed);
        pool.free += n;
        pool.used -= n;
    }
    return pool;
}

// ---------------------------------------------------------------------------

void MemoryManager_SetLogSink(MemoryLogFn fn) { g_logSink = fn ? fn : DefaultLog; }

void MemoryManager::DumpTotal(int64_t total)
{
    // 64 bits all the way: a total past 2 GiB stays positive.
    MemLog("Total memory used = %lld(0x%08llx) bytes\n", static_cast<long long>(total),
           static_cast<unsigned long long>(total));
}

MemoryHeap& MemoryManager::Heap()
{
    static MemoryHeap* s_heap = new MemoryHeap(RUNNER_POOLED_DEFAULT != 0);
    return *s_heap;
}

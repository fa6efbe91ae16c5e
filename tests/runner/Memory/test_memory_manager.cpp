#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Memory/Memory_Manager.h"
#include "Thread/Platform_Thread.h"

namespace {

// A pooled heap of its own, whatever mode the build gives the process heap.
struct PooledHeap : ::testing::Test {
    MemoryHeap heap{true};
};

TEST_F(PooledHeap, SizeClassBoundaries)
{
    struct Case { size_t size; bool pooled; size_t capacity; };
    const Case cases[] = {{1, true, 8},    {8, true, 8},     {9, true, 16},  {16, true, 16},
                          {17, true, 32},  {200, true, 256}, {256, true, 256},
                          {257, false, 257}, {4096, false, 4096}};
    for (const Case& c : cases) {
        void* block = heap.Alloc(c.size, false);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(heap.IsPoolCell(block), c.pooled) << c.size;
        EXPECT_EQ(heap.Capacity(block), c.capacity) << c.size;
        EXPECT_TRUE(heap.IsOwned(block)) << c.size;
        if (c.pooled) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.capacity, 0u);
        }
        heap.Free(block);
    }
    EXPECT_EQ(heap.Alloc(0, true), nullptr);
}

TEST_F(PooledHeap, LargeBlockHeaderAndTotal)
{
    auto* block = static_cast<uint32_t*>(heap.Alloc(257, false));
    EXPECT_EQ(block[-4], 257u);
    EXPECT_EQ(block[-3], kMemGuard1);
    EXPECT_EQ(block[-2], kMemGuard2);
    EXPECT_EQ(block[-1], 0u);
    EXPECT_EQ(heap.LargeTotal(), 257);
    heap.Free(block);
    EXPECT_EQ(heap.LargeTotal(), 0);
}

// A freed large block a thread keeps for reuse is no block in use: not owned,
// out of the total, handed out again with the header of its new size, and
// given back to the C heap when the thread ends.
TEST_F(PooledHeap, KeptLargeBlocksAreNotInUseAndComeBackWithTheirNewSize)
{
    auto* block = static_cast<uint32_t*>(heap.Alloc(1000, false));
    heap.Free(block);
    EXPECT_FALSE(heap.IsOwned(block));
    EXPECT_EQ(heap.Capacity(block), 0u);
    EXPECT_EQ(heap.LargeTotal(), 0);
    // The same step of the C heap serves a slightly smaller request.
    auto* again = static_cast<uint32_t*>(heap.Alloc(990, true));
    EXPECT_EQ(again, block);
    EXPECT_EQ(again[-4], 990u);
    EXPECT_EQ(again[-3], kMemGuard1);
    EXPECT_EQ(again[-2], kMemGuard2);
    EXPECT_EQ(again[-1], 0u);
    EXPECT_EQ(heap.Capacity(again), 990u);
    for (int i = 0; i < 990 / 4; ++i) ASSERT_EQ(again[i], 0u) << i;
    EXPECT_EQ(heap.LargeTotal(), 990);
    heap.Free(again);

    // Blocks freed on a thread that ends, and more than a thread keeps.
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i) blocks.push_back(heap.Alloc(257 + i % 1800, false));
    int64_t total = 0;
    for (int i = 0; i < 2000; ++i) total += 257 + i % 1800;
    EXPECT_EQ(heap.LargeTotal(), total);
    std::thread([&] {
        for (void* b : blocks) heap.Free(b);
        EXPECT_EQ(heap.LargeTotal(), 0);
        blocks.assign(300, nullptr);
        for (void*& b : blocks) b = heap.Alloc(1500, false);
        EXPECT_EQ(heap.LargeTotal(), 300 * 1500);
        for (void* b : blocks) heap.Free(b);
    }).join();
    EXPECT_EQ(heap.LargeTotal(), 0);
}

TEST_F(PooledHeap, NewSlabIsFilledAndHandsOutHighestCellFirst)
{
    auto* a = static_cast<unsigned char*>(heap.Alloc(32, false));
    auto* b = static_cast<unsigned char*>(heap.Alloc(32, false));
    EXPECT_EQ(a - b, 32);
    // The first word of a free cell links the free list; the rest is the fill.
    for (size_t i = sizeof(void*); i < 32; ++i) EXPECT_EQ(b[i], 0x78) << i;
    EXPECT_EQ(heap.Pool(2).used, 2);
    EXPECT_EQ(heap.Pool(2).free, 8191 - 2);
    // Last freed, first handed out.
    heap.Free(a);
    EXPECT_EQ(heap.Alloc(32, true), a);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a[i], 0) << i;
    heap.Free(a);
    heap.Free(b);
}

// Blocks freed in a scattered order go back to their slabs; the blocks made
// after them come one slab at a time, in address order once a slab has all
// its cells back, not in the order of the frees (a tree of containers made
// after another was released lies together again).
TEST_F(PooledHeap, BlocksMadeAfterScatteredFreesLieTogether)
{
    constexpr size_t kBlocks = 40000;  // several slabs of 32-byte cells
    std::vector<unsigned char*> blocks(kBlocks);
    for (int round = 0; round < 2; ++round) {
        for (auto*& b : blocks) b = static_cast<unsigned char*>(heap.Alloc(32, false));
        int adjacent = 0;
        for (size_t i = 1; i < kBlocks; ++i) adjacent += blocks[i - 1] - blocks[i] == 32;
        EXPECT_GT(adjacent, static_cast<int>(kBlocks * 9 / 10)) << "round " << round;
        // Freed in a scattered order: every 7th block, from each start.
        for (size_t start = 0; start < 7; ++start)
            for (size_t i = start; i < kBlocks; i += 7) heap.Free(blocks[i]);
        EXPECT_EQ(heap.Pool(2).used, 0);
    }
    EXPECT_EQ(heap.Pool(2).free, 5 * 8191);
}

TEST_F(PooledHeap, ReallocKeepsBlockWithinCapacityAndZeroFillsGrowth)
{
    auto* block = static_cast<unsigned char*>(heap.Alloc(20, false));
    memset(block, 0xab, 32);
    EXPECT_EQ(heap.ReAlloc(block, 30), block);
    EXPECT_EQ(heap.ReAlloc(block, 4), block);  // never shrinks
    auto* grown = static_cast<unsigned char*>(heap.ReAlloc(block, 40));
    ASSERT_NE(grown, block);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(grown[i], 0xab) << i;
    for (int i = 32; i < 64; ++i) EXPECT_EQ(grown[i], 0) << i;
    auto* large = static_cast<unsigned char*>(heap.ReAlloc(grown, 1000));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(large[i], i < 32 ? 0xab : 0) << i;
    for (int i = 64; i < 1000; ++i) ASSERT_EQ(large[i], 0) << i;
    EXPECT_EQ(heap.ReAlloc(large, 999), large);
    heap.Free(large);
    EXPECT_EQ(heap.ReAlloc(nullptr, 0), nullptr);
    void* fresh = heap.ReAlloc(nullptr, 12);
    EXPECT_TRUE(heap.IsPoolCell(fresh));
    heap.Free(fresh);
}

TEST_F(PooledHeap, ForeignBlocks)
{
    int local = 0;
    EXPECT_FALSE(heap.IsOwned(nullptr));
    EXPECT_FALSE(heap.IsOwned(&local));
    EXPECT_EQ(heap.Capacity(&local), 0u);
    heap.Free(nullptr);
    EXPECT_DEATH(heap.ReAlloc(&local, 64), "");
}

#ifndef NDEBUG
TEST(MemoryManagerDeath, FreeOfForeignBlockIsCaughtInDebugBuilds)
{
    MemoryHeap heap(true);
    int local = 0;
    EXPECT_DEATH(heap.Free(&local), "did not hand out");
}

TEST(MemoryManagerDeath, FreeInsideACellOrTwiceIsCaughtInDebugBuilds)
{
    // Either would put a live cell on the free list, and two blocks handed
    // out later would overlap.
    MemoryHeap heap(true);
    auto* block = static_cast<char*>(heap.Alloc(24, true));
    ASSERT_NE(block, nullptr);
    EXPECT_DEATH(heap.Free(block + 8), "no cell in use");
    heap.Free(block);
    EXPECT_DEATH(heap.Free(block), "no cell in use");
    // A cell handed out again may be freed again.
    void* again = heap.Alloc(24, true);
    EXPECT_EQ(again, block);
    heap.Free(again);
}

TEST(MemoryManagerDeath, LargeBlockFreedTwiceIsCaughtInDebugBuilds)
{
    // Kept for reuse after the first free, it would be handed out twice.
    MemoryHeap heap(true);
    void* block = heap.Alloc(1024, false);
    heap.Free(block);
    EXPECT_DEATH(heap.Free(block), "did not hand out");
}
#endif

TEST(MemoryManager, PassThroughHeapGuardsEveryBlock)
{
    MemoryHeap heap(false);
    auto* block = static_cast<uint32_t*>(heap.Alloc(8, true));
    EXPECT_FALSE(heap.IsPoolCell(block));
    EXPECT_TRUE(heap.IsOwned(block));
    EXPECT_EQ(block[-4], 8u);
    EXPECT_EQ(heap.Capacity(block), 8u);
    void* grown = heap.ReAlloc(block, 9);
    EXPECT_NE(grown, static_cast<void*>(block));
    heap.Free(grown);
}

TEST(MemoryManager, ThreadsAllocateAndFreeConcurrently)
{
    for (bool pooled : {true, false}) {
        MemoryHeap heap(pooled);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&heap, t] {
                std::vector<unsigned char*> blocks;
                for (int i = 0; i < 2000; ++i) {
                    const size_t size = 1 + static_cast<size_t>((i * 37 + t * 11) % 600);
                    auto* b = static_cast<unsigned char*>(heap.Alloc(size, false));
                    memset(b, t, size);
                    blocks.push_back(b);
                    if (i % 3 == 0) {
                        heap.Free(blocks.front());
                        blocks.erase(blocks.begin());
                    }
                }
                for (auto* b : blocks) {
                    EXPECT_EQ(b[0], t);
                    heap.Free(b);
                }
            });
        for (auto& th : threads) th.join();
        for (int i = 0; i < kMemPoolCount; ++i) EXPECT_EQ(heap.Pool(i).used, 0);
        EXPECT_EQ(heap.LargeTotal(), 0);
    }
}

// Cells taken on one thread and freed on another, by threads that then end:
// every cell is back in its pool and counted free, and the cells in the
// threads' caches were counted free all along.
TEST(MemoryManager, ThreadCachesHandTheirCellsBack)
{
    MemoryHeap heap(true);
    std::vector<void*> blocks(5000);
    std::thread([&] {
        for (void*& b : blocks) b = heap.Alloc(16, false);
    }).join();
    EXPECT_EQ(heap.Pool(1).used, 5000);
    std::thread([&] {
        for (void* b : blocks) heap.Free(b);
        // While this thread lives some cells sit in its cache: free all the same.
        EXPECT_EQ(heap.Pool(1).used, 0);
    }).join();
    const MemPool pool = heap.Pool(1);
    EXPECT_EQ(pool.used, 0);
    EXPECT_EQ(pool.free, 16383);
    // On this thread: the cell freed last comes back first.
    void* a = heap.Alloc(16, false);
    void* b = heap.Alloc(16, false);
    heap.Free(a);
    EXPECT_EQ(heap.Alloc(16, true), a);
    heap.Free(a);
    heap.Free(b);
}

// One thread using more heaps than it keeps caches for, and a heap destroyed
// while another thread still has a cache of it: the counts stay exact and
// nothing touches the heap that is gone.
TEST(MemoryManager, CachesOfManyHeapsAndOfAHeapThatGoes)
{
    std::vector<std::unique_ptr<MemoryHeap>> heaps;
    for (int k = 0; k < 6; ++k) heaps.push_back(std::make_unique<MemoryHeap>(true));
    std::vector<std::vector<void*>> held(6);
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 100; ++i) held[k].push_back(heaps[k]->Alloc(64, false));
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(heaps[k]->Pool(3).used, 300) << k;
        for (void* b : held[k]) heaps[k]->Free(b);
        EXPECT_EQ(heaps[k]->Pool(3).used, 0) << k;
    }

    auto going = std::make_unique<MemoryHeap>(true);
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0;
    std::thread worker([&] {
        heaps[0]->Free(heaps[0]->Alloc(32, false));
        going->Free(going->Alloc(32, false));
        std::unique_lock<std::mutex> hold(lock);
        stage = 1;
        changed.notify_all();
        changed.wait(hold, [&] { return stage == 2; });
        // The slot of the heap that went is used again.
        for (int i = 0; i < 50; ++i) heaps[1]->Free(heaps[1]->Alloc(32, false));
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stage == 1; });
        going.reset();
        stage = 2;
        changed.notify_all();
    }
    worker.join();
    EXPECT_EQ(heaps[0]->Pool(2).used, 0);
    EXPECT_EQ(heaps[1]->Pool(2).used, 0);
}

TEST(MemoryManager, ContextStackIsKeptOnlyOnTheMainThread)
{
    const intptr_t saved = Thread_GetMainMark();
    Thread_SetMainMark(1);
    const int depth = MemoryManager::ContextDepth();
    MemoryManager::PushContext("Array Set Value");
    EXPECT_STREQ(MemoryManager::CurrentContext(), "Array Set Value");
    std::thread([] {
        MemoryManager::PushContext("worker");
        EXPECT_EQ(MemoryManager::CurrentContext(), nullptr);
    }).join();
    EXPECT_EQ(MemoryManager::ContextDepth(), depth + 1);
    // Past 31 levels labels are no longer stored, but the depth still counts.
    for (int i = 0; i < 40; ++i) MemoryManager::PushContext("deep");
    for (int i = 0; i < 40; ++i) MemoryManager::PopContext();
    EXPECT_STREQ(MemoryManager::CurrentContext(), "Array Set Value");
    MemoryManager::PopContext();
    EXPECT_EQ(MemoryManager::ContextDepth(), depth);
    Thread_SetMainMark(saved);
}

TEST(MemoryManager, FormatBufferGrowsAndAppends)
{
    FormatBuffer fb;
    FormatBuffer_Printf(&fb, "%s", "abc");
    FormatBuffer_Printf(&fb, "-%d-", 42);
    std::string big(5000, 'x');
    FormatBuffer_Printf(&fb, "%s", big.c_str());
    EXPECT_EQ(fb.length, 3 + 4 + 5000);
    EXPECT_EQ(std::string(fb.data, 7), "abc-42-");
    EXPECT_EQ(fb.data[fb.length], '\0');
    EXPECT_GT(fb.capacity, fb.length);
    FormatBuffer_Free(&fb);
}

TEST(MemoryManager, DumpTotalPrintsTheLargeBlockTotal)
{
    static std::string captured;
    captured.clear();
    MemoryManager_SetLogSink([](const char* text) { captured += text; });
    MemoryManager::DumpTotal();
    MemoryManager_SetLogSink(nullptr);
    EXPECT_EQ(captured.rfind("Total memory used = ", 0), 0u);
    EXPECT_NE(captured.find("(0x"), std::string::npos);

    // Totals past 2 GiB and 4 GiB print whole, never negative or cut to 32 bits.
    const struct {
        int64_t total;
        const char* line;
    } cases[] = {
        {257, "Total memory used = 257(0x00000101) bytes\n"},
        {int64_t{3} << 30, "Total memory used = 3221225472(0xc0000000) bytes\n"},
        {(int64_t{5} << 30) + 1, "Total memory used = 5368709121(0x140000001) bytes\n"},
    };
    MemoryManager_SetLogSink([](const char* text) { captured += text; });
    for (const auto& c : cases) {
        captured.clear();
        MemoryManager::DumpTotal(c.total);
        EXPECT_EQ(captured, c.line);
    }
    MemoryManager_SetLogSink(nullptr);
}

}  // namespace

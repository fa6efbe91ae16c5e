#include <gtest/gtest.h>

#include <cstring>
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
}

}  // namespace

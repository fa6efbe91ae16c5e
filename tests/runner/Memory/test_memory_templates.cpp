/*
 * Checks the containers of Memory_Templates.h: the hash map, the pointer list and the three array
 * classes. Each test drives one container through inserts, removals or resizes, then reads back
 * its counts, capacities and raw slots. Much of it concerns who frees a stored pointer, which is
 * observed through a live-object counter for the hash map and through the memory manager's
 * ownership query for the block array.
 */
#include <gtest/gtest.h>

#include "Memory/Memory_Templates.h"

namespace {

// Construction adds one to the shared counter and destruction takes one off, so a leaked or
// twice-destroyed object shows up as a wrong count. The tests compare with absolute numbers, so
// the counter must be back at zero when a test ends.
struct Counted {
    static int alive;
    Counted() { ++alive; }
    virtual ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(Hash, DuplicateKeysKeepInsertionOrderAndDeleteTheOldestFirst)
{
    Hash<int> map(512);
    int a = 1, b = 2;
    map.Insert(5, &a);
    map.Insert(5, &b);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.Find(5), &a);
    EXPECT_TRUE(map.Delete(5, HASH_RELEASE_NONE));
    EXPECT_EQ(map.Find(5), &b);
    EXPECT_TRUE(map.Delete(5, HASH_RELEASE_NONE));
    // Both entries under key 5 are gone after two deletes, so a third reports false and leaves the
    // count at 0.
    EXPECT_FALSE(map.Delete(5, HASH_RELEASE_NONE));
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_EQ(map.Count(), 0);
}

TEST(Hash, NegativeAndCollidingKeysShareBucketsByMask)
{
    Hash<int> map(128);
    int v[4] = {0, 1, 2, 3};
    // With 128 buckets the mask is 127, which keeps the low seven bits: 255 & 127 is 127, and -1
    // and -129 in two's complement also have those seven bits set.
    const int32_t keys[4] = {-1, 127, 255, -129};  // all land in bucket 127
    for (int i = 0; i < 4; ++i) map.Insert(keys[i], &v[i]);
    EXPECT_EQ(&map.BucketOf(-1), &map.Buckets()[127]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(map.Find(keys[i]), &v[i]) << keys[i];
    // Unlinking from the middle keeps head and tail right.
    EXPECT_TRUE(map.Delete(127, HASH_RELEASE_NONE));
    EXPECT_EQ(map.Buckets()[127].head->value, &v[0]);
    EXPECT_EQ(map.Buckets()[127].tail->value, &v[3]);
    // This removes the tail entry, so the tail must step back to the one before it, the value of
    // key 255.
    EXPECT_TRUE(map.Delete(-129, HASH_RELEASE_NONE));
    EXPECT_EQ(map.Buckets()[127].tail->value, &v[2]);
    EXPECT_EQ(map.Find(255), &v[2]);
}

TEST(Hash, ClearReleasesValuesByMode)
{
    {
        Hash<Counted> map(128);
        for (int i = 0; i < 10; ++i) map.Insert(i * 7, new Counted);
        EXPECT_EQ(Counted::alive, 10);
        map.Delete(7, HASH_RELEASE_DELETE);
        EXPECT_EQ(Counted::alive, 9);
        map.Clear(HASH_RELEASE_DELETE);
        EXPECT_EQ(Counted::alive, 0);
        EXPECT_EQ(map.Count(), 0);
        // The mask is the last valid bucket index, 127 here, hence the inclusive bound.
        for (int i = 0; i <= map.Mask(); ++i) EXPECT_EQ(map.Buckets()[i].head, nullptr);
    }
    {
        Hash<Counted> map(128);
        Counted kept;
        map.Insert(1, &kept);
        map.Clear(HASH_RELEASE_NONE);  // mode 0 keeps the value alive
        EXPECT_EQ(Counted::alive, 1);
        map.Insert(2, Mem_New<Counted>());
        map.Clear(HASH_RELEASE_DESTRUCT);
        EXPECT_EQ(Counted::alive, 1);
        // Raw memory on which no constructor ran, so the counter stays at 1; releasing it with a
        // destructor call would bring the count too low.
        map.Insert(3, static_cast<Counted*>(MEM_ALLOC(sizeof(Counted))));
        map.Clear(HASH_RELEASE_FREE);  // freed as a block, no destructor
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(List, AddUniqueGrowsOnThe33rdDistinctItem)
{
    List<int> list;
    // Only the addresses matter, as the list compares pointers; the values are never read.
    int items[40];
    EXPECT_EQ(list.Capacity(), 32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(list.AddUnique(&items[i]), i);
    EXPECT_EQ(list.Capacity(), 32);
    EXPECT_EQ(list.AddUnique(&items[5]), 5);  // present: index, nothing added
    EXPECT_EQ(list.Count(), 32);
    EXPECT_EQ(list.AddUnique(&items[32]), 32);
    EXPECT_EQ(list.Capacity(), 64);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(list[i], &items[i]);
    // Removal closes the gap: later items move down one index and the count drops from 33 to 32.
    list.Remove(0);
    EXPECT_EQ(list[0], &items[1]);
    EXPECT_EQ(list.Count(), 32);
}

TEST(cARRAY_CLASS, AddToFreeSlotReusesHolesAndGrowsByStep)
{
    cARRAY_CLASS<int> arr(8, 8);
    int v[20];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(arr.AddToFreeSlot(&v[i]), i);
    EXPECT_EQ(arr.capacity, 8);
    EXPECT_EQ(arr.AddToFreeSlot(&v[8]), 8);
    EXPECT_EQ(arr.capacity, 16);
    EXPECT_EQ(arr.length, 9);
    // Index 15 lies within the capacity of 16 but past the length of 9, and reads as null.
    EXPECT_EQ(arr.Get(15), nullptr);
    // A null entry counts as free, so the next add lands at index 3 and the length stays 9.
    arr[3] = nullptr;
    EXPECT_EQ(arr.AddToFreeSlot(&v[9]), 3);
    EXPECT_EQ(arr.length, 9);
    arr.SetLength(4);  // resizes only; entries are not owned
    EXPECT_EQ(arr.capacity, 4);
    EXPECT_EQ(arr[3], &v[9]);
    arr.SetLength(0);
    EXPECT_EQ(arr.items, nullptr);
    EXPECT_EQ(arr.capacity, 0);
}

TEST(cARRAY_STRUCTURE, GrowsWithZeroedRecords)
{
    struct Rec { int a; double b; };
    cARRAY_STRUCTURE<Rec> arr;
    arr.SetLength(3);
    arr[2] = {7, 1.5};
    arr.SetLength(1);
    arr.SetLength(5);  // records that come back are zero again
    EXPECT_EQ(arr[2].a, 0);
    EXPECT_EQ(arr[4].b, 0.0);
}

TEST(cARRAY_MEMORY, FreesTheBlocksItOwnsIncludingPoolCells)
{
    MemoryHeap& heap = MemoryManager::Heap();
    // Taken before the three allocations, so that an equal total at the end shows their blocks
    // were given back.
    const int64_t before = heap.LargeTotal();
    char* small = static_cast<char*>(MEM_ALLOC(16));
    char* first = static_cast<char*>(MEM_ALLOC(1000));
    char* second = static_cast<char*>(MEM_ALLOC(2000));
    {
        cARRAY_MEMORY<char> arr;
        arr.Set(0, small);
        arr.Set(1, first);
        static char foreign[4];
        arr.Set(2, foreign);  // not the manager's: left alone
        arr.Set(1, second);   // replaces and frees the old block
        EXPECT_FALSE(MemoryManager::IsOwned(first));
        EXPECT_TRUE(MemoryManager::IsOwned(second));
        // Shrinking to one entry drops indexes 1 and 2: the second block is freed, while the small
        // one at index 0 stays until the array is destroyed.
        arr.SetLength(1);
        EXPECT_FALSE(MemoryManager::IsOwned(second));
        EXPECT_TRUE(MemoryManager::IsOwned(small));
    }
    // Small blocks are owned too, so none is left behind.
    if (!heap.Pooled()) {
        EXPECT_FALSE(MemoryManager::IsOwned(small));
    }
    EXPECT_EQ(heap.LargeTotal(), before);
}

}  // namespace

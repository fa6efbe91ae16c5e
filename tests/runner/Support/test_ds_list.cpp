/*
 * Exercises CDS_List, an array of RValue slots of which count are in use and capacity are
 * allocated. Tests fill a list with Add, run an operation and compare the text from ShowList,
 * which stops at count. Some also look at the slots behind count, because a later Set past the end
 * brings their contents into view. Searches and sorts compare numbers with a small tolerance.
 * Shuffles draw from a seeded generator or from a global hook, which a test has to remove again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Code/Code_Compare.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSList.h"
#include "Support/Support_Random.h"
#include "runner/Support/ds_test_values.h"

namespace {

std::string ShowList(const CDS_List& list) { return ShowAll(list.items, list.count); }

void AddAll(CDS_List& list, std::initializer_list<Val> values)
{
    // The values are temporaries that go when the caller's statement ends, so the list has to hold
    // its own.
    for (const Val& v : values) list.Add(v.p());
}

TEST(DsList, GrowthStepsOfAddAndOfInsertOrSet)
{
    // Add grows by 16 below 128 and by an eighth of the capacity from there.
    struct Step {
        int adds;
        int capacity;
    };
    // The eighth is rounded down: 128 + 16 = 144, 144 + 18 = 162, 162 + 20 = 182, 182 + 22 = 204.
    const Step steps[] = {{1, 16}, {16, 16}, {17, 32}, {128, 128}, {129, 144},
                          {144, 144}, {145, 162}, {163, 182}, {183, 204}};
    CDS_List list;
    int added = 0;
    for (const Step& s : steps) {
        while (added < s.adds) {
            list.Add(Real(added).p());
            ++added;
        }
        EXPECT_EQ(list.capacity, s.capacity) << "after " << s.adds << " adds";
    }
    EXPECT_EQ(list.count, 183);

    // Full at 204: Add would give 229, Insert and Set give count + 16.
    while (list.count < 204) list.Add(Real(0).p());
    ASSERT_EQ(list.capacity, 204);
    // Insert enlarges the first list, so Set needs a second full one.
    CDS_List copy;
    copy.Copy(&list);
    list.Insert(0, Real(1).p());
    EXPECT_EQ(list.capacity, 220);
    // Position 10 is already in use, yet the full list is still expected to grow, to 204 + 16 =
    // 220.
    copy.Set(10, Real(1).p(), nullptr);
    EXPECT_EQ(copy.capacity, 220);
}

TEST(DsList, InsertPositions)
{
    CDS_List list;
    AddAll(list, {Real(1), Real(2)});
    list.Insert(2, Real(3).p());   // at count: appends
    list.Insert(4, Real(9).p());   // count + 1: nothing
    list.Insert(-1, Real(9).p());  // negative: nothing
    list.Insert(0, Real(0).p());
    EXPECT_EQ(ShowList(list), "[0, 1, 2, 3]");
}

TEST(DsList, SetPastTheEndExposesLeftovers)
{
    CDS_List fresh;
    // Set returns the slot it wrote, or null for a negative position. Writing at 5 makes count 6
    // and exposes five slots never used, which read as 0.
    ASSERT_NE(fresh.Set(5, Str("x").p(), nullptr), nullptr);
    EXPECT_EQ(ShowList(fresh), "[0, 0, 0, 0, 0, 'x']");
    EXPECT_EQ(fresh.Set(-1, Real(1).p(), nullptr), nullptr);
    EXPECT_EQ(fresh.count, 6);

    // Slots emptied by a clear read as undefined.
    CDS_List cleared;
    for (int i = 0; i < 10; ++i) cleared.Add(Real(i).p());
    cleared.Clear();
    EXPECT_EQ(cleared.count, 0);
    EXPECT_EQ(cleared.capacity, 16);
    cleared.Set(3, Real(7).p(), nullptr);
    EXPECT_EQ(ShowList(cleared), "[undefined, undefined, undefined, 7]");

    // The slot a removal vacates reads as the number 0.
    CDS_List removed;
    AddAll(removed, {Real(5), Real(7)});
    // The 7 moves down to slot 0 and slot 1 is reset. Setting position 2 then brings slot 1 back
    // into the list.
    removed.Remove(0);
    removed.Set(2, Str("v").p(), nullptr);
    EXPECT_EQ(ShowList(removed), "[7, 0, 'v']");
}

TEST(DsList, SetHandsBackThePreviousValue)
{
    CDS_List list;
    AddAll(list, {Str("old")});
    // Starts with another value to show that Set overwrites it.
    Val previous = Real(99);
    list.Set(0, Str("new").p(), previous.p());
    EXPECT_EQ(Show(previous), "'old'");
    // Position 3 is past the end, so what comes back is the slot's content, not an element.
    list.Set(3, Real(1).p(), previous.p());
    EXPECT_EQ(Show(previous), "0");  // a never-used leftover
    EXPECT_EQ(ShowList(list), "['new', 0, 0, 1]");
}

TEST(DsList, ReplaceAndRemoveStayInsideTheList)
{
    CDS_List list;
    AddAll(list, {Str("a"), Str("b"), Str("c")});
    list.Replace(3, Real(9).p());
    list.Replace(-1, Real(9).p());
    list.Replace(1, Str("B").p());
    list.Remove(3);
    list.Remove(-1);
    EXPECT_EQ(ShowList(list), "['a', 'B', 'c']");
    list.Remove(1);
    EXPECT_EQ(ShowList(list), "['a', 'c']");
    // Slot 2 is now behind count. It has been reset, so no second 'c' stays behind after the move
    // down. Get refuses this position, so the test reads items directly.
    EXPECT_EQ(Show(&list.items[2]), "0");
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
}

TEST(DsList, AddOfItsOwnElementSurvivesGrowth)
{
    // The value added is an element of the list itself, and the add moves the
    // array: the copy is taken before the move.
    CDS_List list;
    for (int i = 0; i < 16; ++i) list.Add(Str("s").p());
    ASSERT_EQ(list.capacity, 16);
    // Get returns a pointer into the array, and this 17th add replaces that array.
    list.Add(list.Get(0));
    // There is room this time, but Insert shifts the elements, so the slot pointed to changes
    // during the call.
    list.Insert(0, list.Get(16));
    EXPECT_EQ(list.count, 18);
    EXPECT_EQ(Show(list.Get(0)), "'s'");
    EXPECT_EQ(Show(list.Get(17)), "'s'");
}

TEST(DsList, FindIndexUsesTheContainerPrecision)
{
    CDS_List list;
    AddAll(list, {Str("1"), Real(1), I32(1)});
    // The string "1" at position 0 does not match a number, so the real at 1 is the first hit. The
    // bool true matches there too, while 1.001 is outside the tolerance.
    EXPECT_EQ(list.FindIndex(Real(1.000000001).p()), 1);
    EXPECT_EQ(list.FindIndex(Bool(true).p()), 1);
    EXPECT_EQ(list.FindIndex(Str("1").p()), 0);
    EXPECT_EQ(list.FindIndex(Real(1.001).p()), -1);
    CDS_List numbers;
    AddAll(numbers, {Real(1)});
    EXPECT_EQ(numbers.FindIndex(Str("1").p()), -1);
}

struct SortCase {
    const char* name;
    std::vector<Val> input;
    bool ascending;
    const char* expected;
};

TEST(DsList, SortOrdersAndTies)
{
    const double nan = std::nan("");
    // Where an input appears in both directions, the descending result is the ascending one read
    // backwards, ties included: int32 1, real 1 and true keep their order ascending and come out
    // as true, 1, i1 descending.
    const SortCase cases[] = {
        {"mixed numbers ascending", {I32(1), Real(2), Real(1), Bool(true)}, true, "[i1, 1, true, 2]"},
        {"mixed numbers descending", {I32(1), Real(2), Real(1), Bool(true)}, false, "[2, true, 1, i1]"},
        {"reals before strings", {Str("a"), Real(3)}, true, "[3, 'a']"},
        {"strings after reals descending", {Real(3), Str("a")}, false, "['a', 3]"},
        // Equal under the precision but told apart by their bits: ascending
        // keeps their order, descending reverses each run.
        {"stable ascending",
         {Real(2), Real(1), Real(2.000000001), Real(1.000000001), Real(1.000000002)},
         true,
         "[1, 1.000000001, 1.000000002, 2, 2.000000001]"},
        {"descending reverses runs",
         {Real(2), Real(1), Real(2.000000001), Real(1.000000001), Real(1.000000002)},
         false,
         "[2.000000001, 2, 1.000000002, 1.000000001, 1]"},
        // NaN compares as greater both ways; the sort still ends and keeps
        // every element.
        {"NaN ascending", {Real(1), Real(nan), Real(0)}, true, "[0, nan, 1]"},
        {"NaN descending", {Real(1), Real(nan), Real(0)}, false, "[1, nan, 0]"},
        {"strings", {Str("b"), Str("a"), Str("c")}, true, "['a', 'b', 'c']"},
    };
    for (const SortCase& c : cases) {
        CDS_List list;
        for (const Val& v : c.input) list.Add(v.p());
        list.Sort(c.ascending);
        EXPECT_EQ(ShowList(list), c.expected) << c.name;
    }
}

TEST(DsList, SortAndShuffleCarryMarksAndArrayOwners)
{
    // An array without owner takes the list slot it is copied into as owner;
    // the link must follow the slot's bits wherever they move.
    Val arr;
    RValue_SetNewArray(arr.p());
    RValue::Assign(RValue_ArrayElementForWrite(arr.p(), 0), Real(5).p());
    // Clears the owner so that the slot filled by Add below becomes the owner.
    arr.v.pArr->owner = nullptr;
    CDS_List list;
    list.Add(arr.p());
    list.Add(Real(3).p());
    list.Add(Real(2).p());
    list.Add(Real(1).p());
    // Marks the real 2. Sorting takes it to slot 1, and the mark has to travel with it.
    list.items[2].kind |= KIND_MARK_MAP;
    ASSERT_EQ(list.items[0].pArr->owner, &list.items[0]);
    list.Sort(true);
    EXPECT_EQ(ShowList(list), "[1, map:2, 3, array]");
    // The array moved from slot 0 to slot 3. An owner left behind would point at the slot that now
    // holds 1.
    EXPECT_EQ(list.items[3].pArr->owner, &list.items[3]);
    // Takes the mark off while its slot is still known, before the shuffle moves it.
    list.items[1].kind &= KIND_MASK;

    // The place of the array after the shuffle is not assumed, so the loop looks for it.
    Random_SetSeed(7);
    list.Shuffle();
    int arrays = 0;
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i].Kind() != VALUE_ARRAY) continue;
        ++arrays;
        EXPECT_EQ(list.items[i].pArr->owner, &list.items[i]);
    }
    // Without this count, a lost array would let the loop pass with nothing checked.
    EXPECT_EQ(arrays, 1);
    // Five elements fit the capacity of 16, so this tests the shift by one slot within the same
    // array.
    list.Insert(0, Real(0).p());
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i].Kind() != VALUE_ARRAY) continue;
        EXPECT_EQ(list.items[i].pArr->owner, &list.items[i]);
    }
}

// The hook receives only a range, so the script, the ranges asked for and the position are kept in
// globals.
std::vector<int32_t> g_script;
std::vector<int32_t> g_ranges;
size_t g_next = 0;
int32_t ScriptedRandom(int32_t range)
{
    g_ranges.push_back(range);
    // After the script runs out each draw is 0, so the rest of the shuffle swaps position 0 with
    // itself.
    const int32_t r = g_next < g_script.size() ? g_script[g_next] : 0;
    ++g_next;
    return r;
}

TEST(DsList, ShuffleDrawsTwoPositionsPerSwap)
{
    g_script = {0, 1, 2, 2};  // swap 0 and 1, then 2 with itself, then 0 with 0 ...
    g_ranges.clear();
    g_next = 0;
    DS_SetRandomHook(ScriptedRandom);
    CDS_List list;
    AddAll(list, {Str("a"), Str("b"), Str("c")});
    list.Shuffle();
    EXPECT_EQ(ShowList(list), "['b', 'a', 'c']");
    EXPECT_EQ(g_ranges.size(), 48u);  // 8 x count swaps, two draws each
    for (int32_t r : g_ranges) EXPECT_EQ(r, 3);

    g_ranges.clear();
    CDS_List empty;
    // The hook is still installed, so any draw for the empty list would be recorded.
    empty.Shuffle();
    EXPECT_TRUE(g_ranges.empty());
    // Later shuffles in this process would otherwise keep drawing from the script.
    DS_SetRandomHook(nullptr);
}

TEST(DsList, ShuffleIsRepeatableForOneSeed)
{
    auto shuffled = [](uint32_t seed) {
        CDS_List list;
        for (int i = 0; i < 10; ++i) list.Add(Real(i).p());
        // Seeding right before the shuffle starts both runs from the same generator state.
        Random_SetSeed(seed);
        list.Shuffle();
        return ShowList(list);
    };
    EXPECT_EQ(shuffled(42), shuffled(42));
    EXPECT_NE(shuffled(42), shuffled(43));
}

TEST(DsList, CopyTakesSlotsAndMarksWhole)
{
    CDS_List source;
    AddAll(source, {Str("a"), Real(4)});
    source.items[1].kind |= KIND_MARK_LIST;
    CDS_List copy;
    // Forty adds take the capacity to 48, well above the source's 16, so Copy has old elements
    // left over to release.
    for (int i = 0; i < 40; ++i) copy.Add(Str("old").p());
    copy.Copy(&source);
    EXPECT_EQ(copy.count, 2);
    EXPECT_EQ(copy.capacity, 16);
    EXPECT_EQ(ShowList(copy), "['a', list:4]");
    // The old elements past the source's capacity were released too.
    for (int i = 16; i < 40; ++i) EXPECT_EQ(Show(&copy.items[i]), "0");
    copy.items[1].kind &= KIND_MASK;
    source.items[1].kind &= KIND_MASK;

    copy.Copy(&copy);
    EXPECT_EQ(ShowList(copy), "['a', 4]");
    // A null source empties the list.
    copy.Copy(nullptr);
    EXPECT_EQ(copy.count, 0);
}

TEST(DsList, ClearLeavesUndefinedAndKeepsTheArray)
{
    CDS_List list;
    AddAll(list, {Str("a"), Real(1)});
    // Kept for comparison: Clear must leave the allocation in place.
    RValue* array = list.items;
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, array);
    EXPECT_EQ(Show(&list.items[0]), "undefined");
    EXPECT_EQ(Show(&list.items[1]), "undefined");
    // Slot 2 was never used, so it still reads 0, while the cleared slots read undefined.
    EXPECT_EQ(Show(&list.items[2]), "0");
}

TEST(DsList, DeleteWithoutTheFreeFlagEmptiesTheList)
{
    // Allocated with Mem_New because the last Delete frees the object itself, which a local list
    // would not allow.
    CDS_List* list = Mem_New<CDS_List>();
    list->Add(Str("a").p());
    list->Delete(0);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->capacity, 0);
    EXPECT_EQ(list->items, nullptr);
    // The list has no array at this point, so this add has to allocate a new one.
    list->Add(Str("b").p());
    list->Delete(1);  // frees the object; the sanitizers check the rest
}

}  // namespace

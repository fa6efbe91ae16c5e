#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "Room/Room_IdMap.h"

namespace {

struct Item {
    int32_t tag;
};

// Every stored key is found with its value, absent keys are not, and every
// entry sits no farther from its home slot than the probe would look.
void ExpectMatches(const IdMap<Item>& map, const std::unordered_map<int32_t, Item*>& model,
                   const std::vector<int32_t>& probes)
{
    ASSERT_EQ(map.Count(), static_cast<int32_t>(model.size()));
    for (const auto& [key, value] : model) ASSERT_EQ(map.Get(key), value) << key;
    for (int32_t key : probes) {
        if (model.count(key)) continue;
        ASSERT_EQ(map.Find(key), -1) << key;
    }
    int32_t occupied = 0;
    for (int32_t slot = 0; slot < map.Capacity(); ++slot) {
        if (!map.Occupied(slot)) continue;
        ++occupied;
        ASSERT_EQ(map.Find(map.At(slot).key), slot);
    }
    ASSERT_EQ(occupied, map.Count());
}

}  // namespace

TEST(RoomIdMap, AgreesWithAStandardMapUnderRandomInsertsAndRemovals)
{
    // Keys crowd a few home slots and include the two whose plain hash would
    // be 0 and pairs that differ by 2^31 (equal hashes).
    std::vector<int32_t> keys = {-1, 2147483647, 0, INT32_MIN, -2147483647};
    for (int32_t k : {1, 5, 127, 128, 100000, 100001, 255, 4096}) {
        keys.push_back(k);
        keys.push_back(static_cast<int32_t>(static_cast<uint32_t>(k) + 0x80000000u));
        keys.push_back(static_cast<int32_t>(static_cast<uint32_t>(k) - 0x80000000u));
    }
    for (int32_t k = 0; k < 300; ++k) keys.push_back(k * 128 + 3);

    std::vector<Item> items(keys.size() * 2);
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        IdMap<Item> map;
        map.Init();
        std::unordered_map<int32_t, Item*> model;
        for (int step = 0; step < 4000; ++step) {
            const int32_t key = keys[rng() % keys.size()];
            Item* value = &items[rng() % items.size()];
            if (rng() % 3 == 0) {
                map.Remove(key);
                model.erase(key);
            } else {
                map.Insert(key, value);
                model[key] = value;
            }
            if (step % 97 == 0) ExpectMatches(map, model, keys);
        }
        ExpectMatches(map, model, keys);
    }
}

TEST(RoomIdMap, EveryKeyIsStoredAndAnExistingKeyIsOverwritten)
{
    IdMap<Item> map;
    Item a{1}, b{2}, c{3};
    map.Insert(-1, &a);
    map.Insert(2147483647, &b);
    map.Insert(-2, &c);  // the same hash as 2147483646
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Get(-1), &a);
    EXPECT_EQ(map.Get(2147483647), &b);
    EXPECT_EQ(map.Get(2147483646), nullptr);
    map.Insert(-1, &c);
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Get(-1), &c);
    map.Remove(2147483647);
    EXPECT_EQ(map.Get(-1), &c);
    EXPECT_EQ(map.Get(2147483647), nullptr);
    map.Remove(12345);  // absent: nothing
    EXPECT_EQ(map.Count(), 2);
}

TEST(RoomIdMap, GrowsBeforeTheHundredAndFourthInsert)
{
    IdMap<Item> map;
    map.Init();
    std::vector<Item> items(104);
    for (int32_t i = 0; i < 103; ++i) map.Insert(i * 7, &items[i]);
    EXPECT_EQ(map.Capacity(), 128);
    map.Insert(103 * 7, &items[103]);
    EXPECT_EQ(map.Capacity(), 256);
    EXPECT_EQ(map.Count(), 104);
    for (int32_t i = 0; i < 104; ++i) EXPECT_EQ(map.Get(i * 7), &items[i]);
}

TEST(RoomIdMap, RemovalShiftsTheClusterBackUntilAnEntryAtItsHome)
{
    // Capacity 128: keys 0, 128, 256 share home slot 1; key 2 is at home in slot 3.
    struct Case {
        std::vector<int32_t> inserted;
        int32_t removed;
        std::vector<std::pair<int32_t, int32_t>> slots;  // key -> slot after removal
        int32_t emptied;
    };
    const Case cases[] = {
        // The whole run moves back one slot; key 2 was displaced to slot 4.
        {{0, 128, 256, 2}, 0, {{128, 1}, {256, 2}, {2, 3}}, 4},
        // The shift stops at key 2, which is at its home slot.
        {{0, 128, 2}, 0, {{128, 1}, {2, 3}}, 2},
    };
    Item item{0};
    for (const Case& c : cases) {
        IdMap<Item> map;
        map.Init();
        for (int32_t key : c.inserted) map.Insert(key, &item);
        map.Remove(c.removed);
        for (const auto& [key, slot] : c.slots) EXPECT_EQ(map.Find(key), slot) << key;
        EXPECT_FALSE(map.Occupied(c.emptied));
        EXPECT_EQ(map.Find(c.removed), -1);
    }
}

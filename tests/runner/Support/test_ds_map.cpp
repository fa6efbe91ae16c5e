#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Memory/Memory_CRC32.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSMap.h"
#include "runner/Support/ds_test_values.h"

namespace {

// Keys in iteration order.
std::string Keys(const CDS_Map& map)
{
    std::string s;
    map.ForEach([&](CDS_MapEntry* e) {
        if (!s.empty()) s += " ";
        s += Show(&e->key);
    });
    return s;
}

// Two different texts with the same CRC-32, found by brute force. Six
// characters of a 64-letter alphabet carry 36 varying bits, so a pair turns
// up after about 2^16 texts (decimal counters carry too few varying bits
// for the CRC to collide at one length).
std::pair<std::string, std::string> CollidingKeys()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    auto text = [](uint32_t n) {
        std::string t(6, 'A');
        for (char& c : t) {
            c = kAlphabet[n % 64];
            n /= 64;
        }
        return t;
    };
    std::unordered_map<uint32_t, uint32_t> seen;
    for (uint32_t i = 0;; i = i * 2654435761u + 1) {
        const std::string t = text(i);
        auto [it, added] = seen.emplace(CRC32_String(t.c_str()), i);
        if (!added && text(it->second) != t) return {text(it->second), t};
    }
}

TEST(DsMap, KeyHashByKind)
{
    EXPECT_EQ(CDS_Map::HashKey(Str("abc").p()), CRC32_String("abc"));
    const double one = 1.0;
    const uint32_t oneHash = CRC32_Compute(&one, sizeof one);
    for (const Val& v : {Real(1), Bool(true), I32(1), I64(1)}) EXPECT_EQ(CDS_Map::HashKey(v.p()), oneHash) << Show(v);
    EXPECT_EQ(CDS_Map::HashKey(Undef().p()), 0u);
    RValue noRecord = RValue_Undefined();
    noRecord.kind = VALUE_STRING;
    noRecord.pStr = nullptr;
    EXPECT_EQ(CDS_Map::HashKey(&noRecord), 0xFFFFFFFFu);
    RValue pointer = RValue_Undefined();
    pointer.kind = VALUE_PTR;
    pointer.ptr = &noRecord;
    EXPECT_EQ(CDS_Map::HashKey(&pointer), CRC32_Compute(&pointer.ptr, 8));
}

TEST(DsMap, NumbersOfEveryKindAreOneKey)
{
    CDS_Map map;
    EXPECT_TRUE(map.Add(Real(1).p(), Str("first").p()));
    EXPECT_FALSE(map.Add(Bool(true).p(), Str("second").p()));
    EXPECT_FALSE(map.Add(I32(1).p(), Str("third").p()));
    EXPECT_EQ(map.Size(), 1);
    EXPECT_EQ(Show(&map.Find(I64(1).p())->value), "'first'");
    // Equal under the precision but hashed apart: a different key.
    EXPECT_EQ(map.Find(Real(1.000000001).p()), nullptr);
    EXPECT_TRUE(map.Add(Real(1.000000001).p(), Str("near").p()));
    EXPECT_EQ(map.Size(), 2);
    // A string only finds an equal string.
    EXPECT_EQ(map.Find(Str("1").p()), nullptr);
}

TEST(DsMap, KeysSharingACrcKeepTheirOwnEntries)
{
    const auto [a, b] = CollidingKeys();
    ASSERT_NE(a, b);
    ASSERT_EQ(CRC32_String(a.c_str()), CRC32_String(b.c_str()));
    CDS_Map map;
    EXPECT_TRUE(map.Add(Str(a).p(), Real(1).p()));
    EXPECT_TRUE(map.Add(Str(b).p(), Real(2).p()));
    EXPECT_EQ(map.Size(), 2);

    // Set and Delete compare the key itself, not only the hash.
    Val previous;
    map.Set(Str(b).p(), Real(3).p(), previous.p());
    EXPECT_EQ(Show(previous), "2");
    EXPECT_EQ(Show(&map.Find(Str(a).p())->value), "1");
    EXPECT_EQ(Show(&map.Find(Str(b).p())->value), "3");
    EXPECT_TRUE(map.Delete(Str(b).p()));
    EXPECT_EQ(map.Size(), 1);
    EXPECT_EQ(Show(&map.Find(Str(a).p())->value), "1");
    EXPECT_FALSE(map.Delete(Str(b).p()));
    EXPECT_EQ(map.Size(), 1);
    // Iteration keeps the order of the bucket: a first, then b again.
    map.Set(Str(b).p(), Real(4).p(), nullptr);
    EXPECT_EQ(Keys(map), "'" + a + "' '" + b + "'");
}

TEST(DsMap, WalkInOneBucketFollowsInsertion)
{
    CDS_Map* map = CDS_Map::CreateSized(1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->table->mask, 0);
    map->Add(Str("a").p(), Real(1).p());
    map->Add(Str("b").p(), Real(2).p());
    EXPECT_EQ(Show(map->FindFirst()), "'a'");
    EXPECT_EQ(Show(map->FindNext(Str("a").p())), "'b'");
    EXPECT_EQ(map->FindNext(Str("b").p()), nullptr);
    EXPECT_EQ(map->FindPrevious(Str("a").p()), nullptr);
    EXPECT_EQ(Show(map->FindPrevious(Str("b").p())), "'a'");
    EXPECT_EQ(Show(map->FindLast()), "'b'");
    EXPECT_EQ(map->FindNext(Str("zz").p()), nullptr);
    EXPECT_EQ(map->FindPrevious(Str("zz").p()), nullptr);
    Mem_Delete(map);
}

TEST(DsMap, IterationRunsByBucketThenInsertion)
{
    // Three keys in one bucket of 256 and one key of a lower bucket, added
    // last: it comes first, the others in the order they were added.
    std::vector<std::string> same;
    std::string lower;
    uint32_t bucket = 0;
    for (int i = 0; same.size() < 3 || lower.empty(); ++i) {
        const std::string k = "k" + std::to_string(i);
        const uint32_t b = CRC32_String(k.c_str()) & 255;
        if (same.empty() && b > 10) {
            same.push_back(k);
            bucket = b;
        } else if (!same.empty() && b == bucket && same.size() < 3) {
            same.push_back(k);
        } else if (lower.empty() && b < 10) {
            lower = k;
        }
    }
    CDS_Map map;
    for (const std::string& k : {same[2], same[0], same[1], lower}) map.Add(Str(k).p(), Real(0).p());
    const std::string expected = "'" + lower + "' '" + same[2] + "' '" + same[0] + "' '" + same[1] + "'";
    EXPECT_EQ(Keys(map), expected);

    // First, next, previous and last walk the same order.
    std::string walked;
    for (RValue* k = map.FindFirst(); k; k = map.FindNext(k)) walked += (walked.empty() ? "" : " ") + Show(k);
    EXPECT_EQ(walked, expected);
    std::string back;
    for (RValue* k = map.FindLast(); k; k = map.FindPrevious(k)) back = Show(k) + (back.empty() ? "" : " ") + back;
    EXPECT_EQ(back, expected);
}

TEST(DsMap, NumberKeysWalkByComparison)
{
    // FindNext of a number finds the first key that compares equal, even one
    // of another kind or a little apart.
    CDS_Map* map = CDS_Map::CreateSized(1);
    map->Add(Real(1).p(), Real(0).p());
    map->Add(Str("x").p(), Real(0).p());
    EXPECT_EQ(Show(map->FindNext(I32(1).p())), "'x'");
    EXPECT_EQ(Show(map->FindNext(Real(1.000000001).p())), "'x'");
    EXPECT_EQ(Show(map->FindPrevious(Str("x").p())), "1");
    Mem_Delete(map);
}

TEST(DsMap, ReplaceAndSet)
{
    CDS_Map map;
    EXPECT_FALSE(map.Replace(Str("k").p(), Real(1).p()));
    EXPECT_EQ(map.Size(), 1);
    EXPECT_TRUE(map.Replace(Str("k").p(), Real(2).p()));
    EXPECT_EQ(map.Size(), 1);
    EXPECT_EQ(Show(&map.Find(Str("k").p())->value), "2");

    Val previous = Real(99);
    map.Set(Str("new").p(), Str("v").p(), previous.p());
    EXPECT_EQ(Show(previous), "'v'");
    // Set of a present key replaces the key as well.
    map.Set(I32(5).p(), Real(1).p(), nullptr);
    map.Set(Real(5).p(), Real(2).p(), previous.p());
    EXPECT_EQ(Show(previous), "1");
    EXPECT_EQ(Show(&map.Find(Real(5).p())->key), "5");
    EXPECT_EQ(map.Size(), 3);
}

TEST(DsMap, BucketCounts)
{
    EXPECT_EQ(CDS_Map::CreateSized(-1), nullptr);
    // 0 buckets would leave nowhere to put a key: one bucket is made.
    CDS_Map* zero = CDS_Map::CreateSized(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->table->mask, 0);
    EXPECT_TRUE(zero->Add(Str("a").p(), Real(1).p()));
    EXPECT_TRUE(zero->Exists(Str("a").p()));
    Mem_Delete(zero);
    // A count that is not a power of two still works.
    CDS_Map* three = CDS_Map::CreateSized(3);
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(three->Add(Real(i).p(), Real(i).p()));
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(three->Exists(Real(i).p()));
    EXPECT_EQ(three->Size(), 50);
    Mem_Delete(three);
    CDS_Map standard;
    EXPECT_EQ(standard.table->mask, 255);
}

TEST(DsMap, CopyKeepsTheOrderAndReplacesEverything)
{
    CDS_Map source;
    for (int i = 0; i < 20; ++i) source.Add(Str("k" + std::to_string(i)).p(), Real(i).p());
    CDS_Map copy;
    copy.Add(Str("gone").p(), Real(1).p());
    copy.Copy(&source);
    EXPECT_EQ(copy.Size(), 20);
    EXPECT_FALSE(copy.Exists(Str("gone").p()));
    EXPECT_EQ(Keys(copy), Keys(source));
    copy.Copy(&copy);
    EXPECT_EQ(copy.Size(), 20);
}

TEST(DsMap, AddPairAndClear)
{
    CDS_Map map;
    EXPECT_TRUE(map.AddPair("a", 2.5, nullptr));
    EXPECT_TRUE(map.AddPair("b", 0, "text"));
    EXPECT_FALSE(map.AddPair("a", 1, nullptr));
    EXPECT_EQ(Show(&map.Find(Str("a").p())->value), "2.5");
    EXPECT_EQ(Show(&map.Find(Str("b").p())->value), "'text'");
    map.Clear();
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.FindFirst(), nullptr);
    EXPECT_EQ(map.FindLast(), nullptr);
    EXPECT_TRUE(map.Add(Str("a").p(), Real(1).p()));
}

TEST(DsMap, HashTableDeleteByHashTakesTheFirstOfThatHash)
{
    CHashMap* table = CHashMap::Create(4);
    table->Insert(5, CDS_MapEntry::New(Str("x").p(), Real(1).p()));
    table->Insert(1, CDS_MapEntry::New(Str("y").p(), Real(2).p()));
    table->Insert(5, CDS_MapEntry::New(Str("z").p(), Real(3).p()));
    EXPECT_EQ(table->count, 3);
    EXPECT_TRUE(table->Delete(5, HASHMAP_DISPOSE_ENTRY));
    EXPECT_FALSE(table->Delete(9, HASHMAP_DISPOSE_ENTRY));
    ASSERT_NE(table->First(), nullptr);
    EXPECT_EQ(Show(&table->First()->element->key), "'y'");
    EXPECT_EQ(Show(&table->Last()->element->key), "'z'");
    EXPECT_EQ(table->count, 2);
    CHashMap::Destroy(table);
}

// ---- order and finding at every size ---------------------------------------------

// The map as a list of buckets in arrival order, the reference the walks of
// a map of any size must match.
struct MapModel {
    uint32_t mask;
    std::vector<std::vector<std::string>> buckets;
    explicit MapModel(uint32_t bucketCount) : mask(bucketCount - 1), buckets(bucketCount) {}
    std::vector<std::string>& Of(const std::string& key) { return buckets[CRC32_String(key.c_str()) & mask]; }
    bool Has(const std::string& key)
    {
        auto& b = Of(key);
        return std::find(b.begin(), b.end(), key) != b.end();
    }
    std::vector<std::string> Order() const
    {
        std::vector<std::string> all;
        for (const auto& b : buckets) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

std::vector<std::string> WalkKeys(CDS_Map& map)
{
    std::vector<std::string> keys;
    for (RValue* k = map.FindFirst(); k; k = map.FindNext(k)) keys.emplace_back(RValue_StringText(k));
    return keys;
}

std::vector<std::string> WalkBack(CDS_Map& map)
{
    std::vector<std::string> keys;
    for (RValue* k = map.FindLast(); k; k = map.FindPrevious(k)) keys.emplace_back(RValue_StringText(k));
    std::reverse(keys.begin(), keys.end());
    return keys;
}

// Adds, deletes and sets at random across the sizes where a map keeps no
// bucket array, where it has one, and where it also indexes its hashes: the
// iteration order (both ways), finding and the results of each call always
// match the model.
TEST(DsMap, OrderAndFindingAtEverySize)
{
    struct Case { int32_t buckets; int keys; };
    for (const Case c : {Case{256, 6}, Case{256, 40}, Case{256, 3000}, Case{1, 30}, Case{16, 200}}) {
        CDS_Map* map = CDS_Map::CreateSized(c.buckets);
        MapModel model(static_cast<uint32_t>(c.buckets));
        std::mt19937 random(static_cast<uint32_t>(c.keys));
        for (int step = 0; step < c.keys * 4; ++step) {
            const std::string key = "k" + std::to_string(random() % static_cast<uint32_t>(c.keys));
            switch (random() % 4) {
            case 0:
            case 1: {
                const bool added = map->Add(Str(key).p(), Real(step).p());
                EXPECT_EQ(added, !model.Has(key)) << key;
                if (added) model.Of(key).push_back(key);
                break;
            }
            case 2: {
                const bool deleted = map->Delete(Str(key).p());
                EXPECT_EQ(deleted, model.Has(key)) << key;
                auto& b = model.Of(key);
                b.erase(std::remove(b.begin(), b.end(), key), b.end());
                break;
            }
            default:
                map->Set(Str(key).p(), Real(-step).p(), nullptr);
                if (!model.Has(key)) model.Of(key).push_back(key);
                break;
            }
            if (c.keys <= 200 || step % 500 == 0) {
                ASSERT_EQ(WalkKeys(*map), model.Order()) << c.buckets << "/" << c.keys << " step " << step;
            }
        }
        EXPECT_EQ(WalkKeys(*map), model.Order());
        EXPECT_EQ(WalkBack(*map), model.Order());
        EXPECT_EQ(map->Size(), static_cast<int32_t>(model.Order().size()));
        for (int k = 0; k < c.keys; ++k) {
            const std::string key = "k" + std::to_string(k);
            EXPECT_EQ(map->Exists(Str(key).p()), model.Has(key)) << key;
        }
        // A copy keeps the order; clearing empties the map, which then
        // starts over small.
        CDS_Map* copy = CDS_Map::CreateSized(c.buckets);
        copy->Copy(map);
        EXPECT_EQ(WalkKeys(*copy), model.Order());
        map->Clear();
        EXPECT_EQ(map->Size(), 0);
        EXPECT_EQ(map->FindFirst(), nullptr);
        map->Add(Str("again").p(), Real(1).p());
        EXPECT_EQ(WalkKeys(*map), std::vector<std::string>{"again"});
        Mem_Delete(copy);
        Mem_Delete(map);
    }
}

// Keys of one CRC-32 in a map large enough to index its hashes: both are
// found, Set and Delete touch only their own key, and the chain keeps them in
// arrival order.
TEST(DsMap, CollidingKeysInAnIndexedMap)
{
    const auto [a, b] = CollidingKeys();
    CDS_Map map;
    for (int i = 0; i < 1000; ++i) map.Add(Str("filler" + std::to_string(i)).p(), Real(i).p());
    EXPECT_TRUE(map.Add(Str(a).p(), Real(1).p()));
    EXPECT_TRUE(map.Add(Str(b).p(), Real(2).p()));
    EXPECT_FALSE(map.Add(Str(b).p(), Real(3).p()));
    EXPECT_EQ(map.Find(Str(a).p())->value.val, 1);
    EXPECT_EQ(map.Find(Str(b).p())->value.val, 2);
    EXPECT_EQ(RValue_StringText(map.FindNext(Str(a).p())), b);
    EXPECT_TRUE(map.Delete(Str(a).p()));
    EXPECT_EQ(map.Find(Str(a).p()), nullptr);
    EXPECT_EQ(map.Find(Str(b).p())->value.val, 2);
    EXPECT_EQ(map.Size(), 1001);
}

}  // namespace

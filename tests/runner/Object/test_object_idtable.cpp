// The id table's finds and walk order through sequences of entries, removals
// and duplicates. The expected walk is the rule the table's users rely on:
// bucket by bucket (id & 511), and within a bucket the order of entry (an id
// entered again goes to its bucket's end; an id entered twice is walked
// twice), as a chained table appending at each bucket's tail shows it.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "object_world.h"

namespace {

using IdTable = ObjectWorld;
using Walked = std::vector<std::pair<int32_t, CInstance*>>;

Walked WalkOf(CInstanceIdTable& table)
{
    Walked seen;
    table.ForEach([&](int32_t key, CInstance* value) { seen.emplace_back(key, value); });
    return seen;
}

// The rule itself: 512 chains, each appended at its tail.
struct ChainModel {
    std::vector<Walked> chains = std::vector<Walked>(INSTANCE_ID_BUCKETS);

    Walked& ChainOf(int32_t key) { return chains[static_cast<uint32_t>(key) & (INSTANCE_ID_BUCKETS - 1)]; }
    void Add(int32_t key, CInstance* value) { ChainOf(key).emplace_back(key, value); }
    bool RemoveId(int32_t key)
    {
        Walked& chain = ChainOf(key);
        const auto at = std::find_if(chain.begin(), chain.end(), [key](const auto& e) { return e.first == key; });
        if (at == chain.end()) return false;
        chain.erase(at);
        return true;
    }
    void RemoveInstance(CInstance* instance)
    {
        Walked& chain = ChainOf(instance->id);
        std::erase_if(chain, [instance](const auto& e) { return e.first == instance->id && e.second == instance; });
    }
    // The binding at place n of the walk, and how many there are, without
    // copying the walk.
    std::pair<int32_t, CInstance*> At(size_t n) const
    {
        for (const Walked& chain : chains) {
            if (n < chain.size()) return chain[n];
            n -= chain.size();
        }
        return {0, nullptr};
    }
    size_t Size() const
    {
        size_t size = 0;
        for (const Walked& chain : chains) size += chain.size();
        return size;
    }
    Walked Walk() const
    {
        Walked all;
        for (const Walked& chain : chains) all.insert(all.end(), chain.begin(), chain.end());
        return all;
    }
};

enum Op { ADD, REMOVE_ID, REMOVE_INSTANCE, RESTAMP };
struct Step {
    Op op;
    int32_t id;  // the key (ADD, REMOVE_ID)
    int who;     // the instance (ADD, REMOVE_INSTANCE)
};

// Small sequences with their walks written out: each instance i has the id
// ids[i] of its own; "a" is instance 0, "b" instance 1 and so on.
TEST_F(IdTable, WalksBucketByBucketInEntryOrderThroughEachSequence)
{
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
        std::vector<Step> steps;
        std::vector<std::pair<int32_t, int>> walk;
        std::vector<std::pair<int32_t, int>> finds;  // id -> instance, -1 for none
    };
    const Case cases[] = {
        {"buckets ascending, entry order within one",
         {1025, 3, 1, 513, 2},
         {{ADD, 1025, 0}, {ADD, 3, 1}, {ADD, 1, 2}, {ADD, 513, 3}, {ADD, 2, 4}},
         {{1025, 0}, {1, 2}, {513, 3}, {2, 4}, {3, 1}},
         {{1, 2}, {513, 3}, {1025, 0}, {2, 4}, {3, 1}, {4, -1}}},
        {"an id entered again goes to its bucket's end",
         {1, 513},
         {{ADD, 1, 0}, {ADD, 513, 1}, {REMOVE_ID, 1, 0}, {ADD, 1, 0}},
         {{513, 1}, {1, 0}},
         {{1, 0}, {513, 1}}},
        {"one id twice: the oldest found, both walked",
         {7, 7, 519},
         {{ADD, 7, 0}, {ADD, 519, 2}, {ADD, 7, 1}},
         {{7, 0}, {519, 2}, {7, 1}},
         {{7, 0}, {519, 2}}},
        {"removal by id drops the oldest of the id",
         {7, 7, 519},
         {{ADD, 7, 0}, {ADD, 7, 1}, {ADD, 519, 2}, {REMOVE_ID, 7, 0}},
         {{7, 1}, {519, 2}},
         {{7, 1}, {519, 2}}},
        {"removal of an instance keeps its entries under other ids and its twin",
         {7, 7},
         {{ADD, 7, 0}, {ADD, 7, 1}, {ADD, 7, 0}, {ADD, 123, 0}, {REMOVE_INSTANCE, 0, 0}},
         {{7, 1}, {123, 0}},
         {{7, 1}, {123, 0}}},
        {"ids whose low bits wrap: negative and the largest",
         {-1, 2147483647, 0, -512},
         {{ADD, -1, 0}, {ADD, 2147483647, 1}, {ADD, 0, 2}, {ADD, -512, 3}},
         {{0, 2}, {-512, 3}, {-1, 0}, {2147483647, 1}},
         {{-1, 0}, {2147483647, 1}, {0, 2}, {-512, 3}}},
        {"renumbered entries keep their order",
         {64, 1, 576, 65},
         {{ADD, 64, 0}, {ADD, 1, 1}, {ADD, 576, 2}, {REMOVE_ID, 1, 1}, {RESTAMP, 0, 0}, {ADD, 1, 1}, {ADD, 65, 3}},
         {{1, 1}, {64, 0}, {576, 2}, {65, 3}},
         {{1, 1}, {64, 0}, {576, 2}, {65, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CInstance>> made;
        for (int32_t id : c.ids) made.push_back(std::make_unique<CInstance>(0.0f, 0.0f, id, -1, false));
        CInstanceIdTable table(INSTANCE_ID_BUCKETS);
        for (const Step& s : c.steps) {
            switch (s.op) {
            case ADD: table.Insert(s.id, made[static_cast<size_t>(s.who)].get()); break;
            case REMOVE_ID: EXPECT_TRUE(table.Delete(s.id, HASH_RELEASE_NONE)) << c.name; break;
            case REMOVE_INSTANCE: table.RemoveInstance(made[static_cast<size_t>(s.who)].get()); break;
            case RESTAMP: EXPECT_TRUE(table.Restamp()) << c.name; break;
            }
        }
        Walked walk;
        for (const auto& [id, who] : c.walk) walk.emplace_back(id, made[static_cast<size_t>(who)].get());
        EXPECT_EQ(WalkOf(table), walk) << c.name;
        EXPECT_EQ(table.Count(), static_cast<int>(walk.size())) << c.name;
        for (const auto& [id, who] : c.finds)
            EXPECT_EQ(table.Find(id), who < 0 ? nullptr : made[static_cast<size_t>(who)].get()) << c.name << " id " << id;
    }
}

// Long sequences that grow the table, wrap its runs, fill one bucket and
// empty it again (so that it shrinks), against the chains: after each burst
// of steps every find and the whole walk agree.
TEST_F(IdTable, AgreesWithTheChainsThroughGrowthRemovalAndShrinking)
{
    struct Case {
        const char* name;
        int32_t (*idOf)(int32_t k);
    };
    const Case cases[] = {
        {"a run of ids", [](int32_t k) { return 100000 + k; }},
        {"one bucket", [](int32_t k) { return k * 512 + 3; }},
        {"same low bits of the slots", [](int32_t k) { return k * 4096; }},
        {"scattered, negative and large", [](int32_t k) {
             return (k % 3 == 0) ? 7 + k * 1024 : (k % 3 == 1) ? 2147483647 - k : -k;
         }},
        {"few ids, many duplicates", [](int32_t k) { return 100000 + k % 17; }},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CInstance>> made;
        CInstanceIdTable table(INSTANCE_ID_BUCKETS);
        ChainModel model;
        std::mt19937 random(11);
        // The chains' find is the first entry of an id in their walk (an id
        // lies in one chain, oldest first); each id is looked up once.
        auto check = [&](const std::string& when) {
            const Walked walk = model.Walk();
            ASSERT_EQ(WalkOf(table), walk) << c.name << " " << when;
            EXPECT_EQ(table.Count(), static_cast<int>(walk.size())) << c.name << " " << when;
            std::unordered_map<int32_t, CInstance*> oldest;
            for (const auto& [key, value] : walk) oldest.try_emplace(key, value);
            std::unordered_set<int32_t> looked;
            for (const auto& instance : made) {
                const int32_t id = instance->id;
                if (!looked.insert(id).second) continue;
                const auto at = oldest.find(id);
                EXPECT_EQ(table.Find(id), at == oldest.end() ? nullptr : at->second)
                    << c.name << " " << when << " id " << id;
            }
        };
        int32_t next = 0;
        // Grows to 1500, falls to 200, grows to 1200, falls to none.
        for (const auto& [target, rounds] : {std::pair{1500, 0}, std::pair{200, 1}, std::pair{1200, 2}, std::pair{0, 3}}) {
            while (table.Count() != target) {
                const int live = table.Count();
                if (live < target) {
                    // Mostly new instances; sometimes one entered again under
                    // its id (a twin) or under another.
                    const auto pick = std::uniform_int_distribution<int>(0, 9)(random);
                    if (pick == 0 && !made.empty()) {
                        CInstance* again = made[std::uniform_int_distribution<size_t>(0, made.size() - 1)(random)].get();
                        table.Insert(again->id, again);
                        model.Add(again->id, again);
                    } else {
                        made.push_back(std::make_unique<CInstance>(0.0f, 0.0f, c.idOf(next++), -1, false));
                        table.Insert(made.back()->id, made.back().get());
                        model.Add(made.back()->id, made.back().get());
                    }
                } else {
                    const auto [key, value] = model.At(std::uniform_int_distribution<size_t>(0, model.Size() - 1)(random));
                    if (key == value->id && std::uniform_int_distribution<int>(0, 1)(random)) {
                        table.RemoveInstance(value);
                        model.RemoveInstance(value);
                    } else {
                        const int32_t id = key;  // the binding dies with the removal
                        EXPECT_TRUE(table.Delete(id, HASH_RELEASE_NONE));
                        model.RemoveId(id);
                    }
                }
                if (table.Count() % 97 == 0) check("at " + std::to_string(table.Count()));
            }
            check("round " + std::to_string(rounds));
            if (rounds == 1) {
                EXPECT_TRUE(table.Restamp());
                check("renumbered");
            }
        }
        EXPECT_FALSE(table.Delete(c.idOf(0), HASH_RELEASE_NONE)) << c.name;
    }
}

// What a shutdown or a test's clean-up relies on: release by mode from the
// last bucket, oldest first, the table already empty by then; taking all or
// each entry hands every instance over once.
// Deleted by the table: the ids in the order deleted. No member of its own
// (the record pool holds records of an instance's size).
std::vector<int32_t> g_deletedIds;
struct NotedInstance : CInstance {
    explicit NotedInstance(int32_t id) : CInstance(0.0f, 0.0f, id, -1, false) {}
    ~NotedInstance() override
    {
        g_deletedIds.push_back(id);
        EXPECT_EQ(Instance_IdMap.Count(), 0);
        EXPECT_EQ(Instance_FindById(id), nullptr);
    }
};

TEST_F(IdTable, ClearReleasesFromTheLastBucketOldestFirstOnceEmptied)
{
    g_deletedIds.clear();
    for (int32_t id : {1, 1026, 2, 514, 3, 1025}) Instance_IdMapAdd(id, new NotedInstance(id));
    Instance_IdMapClear(HASH_RELEASE_DELETE);
    EXPECT_EQ(g_deletedIds, (std::vector<int32_t>{3, 1026, 2, 514, 1, 1025}));
    EXPECT_EQ(Instance_IdMap.Count(), 0);
}

TEST_F(IdTable, TakingAllOrEachHandsOverEveryEntryOnce)
{
    std::vector<std::unique_ptr<CInstance>> made;
    for (int32_t k = 0; k < 700; ++k) made.push_back(std::make_unique<CInstance>(0.0f, 0.0f, 100000 + k * 3, -1, false));
    CInstanceIdTable table(INSTANCE_ID_BUCKETS);
    std::vector<CInstance*> entered;
    for (const auto& instance : made) {
        table.Insert(instance->id, instance.get());
        entered.push_back(instance.get());
    }
    table.Insert(made[5]->id, made[5].get());  // twice under its id
    entered.push_back(made[5].get());
    table.Insert(4, nullptr);  // an entry with no instance is not handed over

    std::vector<CInstance*> taken(entered.size() + 1);
    taken.resize(table.TakeAll(taken.data(), taken.size()));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_TRUE(WalkOf(table).empty());
    std::sort(taken.begin(), taken.end());
    std::sort(entered.begin(), entered.end());
    EXPECT_EQ(taken, entered);

    // Each: the twin entry of an instance goes with its instance, as a
    // destructor would take it.
    for (const auto& instance : made) table.Insert(instance->id, instance.get());
    table.Insert(made[5]->id, made[5].get());
    std::vector<CInstance*> each;
    table.TakeEach([&](CInstance* instance) {
        each.push_back(instance);
        table.RemoveInstance(instance);
    });
    EXPECT_EQ(table.Count(), 0);
    std::sort(each.begin(), each.end());
    std::vector<CInstance*> once;
    for (const auto& instance : made) once.push_back(instance.get());
    std::sort(once.begin(), once.end());
    EXPECT_EQ(each, once);
}

}  // namespace

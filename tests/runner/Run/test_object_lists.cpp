// The object event lists and the collision pairs, built without testing
// every object against every event and pair: checked against the plain rule
// (every object index, ascending, that finds the event through its parents;
// every pair (i, j) where i finds a collision event against j) on random
// parent forests, and on a parent chain 100 000 deep.
#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "event_game.h"

namespace {

using ObjectLists = EventGame;

std::vector<int32_t> Listed(int type, int subEvent)
{
    const ObjectEventList* list = ObjectLists_Get(type, subEvent);
    return list ? std::vector<int32_t>(list->objects, list->objects + list->count) : std::vector<int32_t>{};
}

std::vector<int32_t> Expected(int type, int subEvent)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < g_ObjectCount; ++i)
        if (Object_Exists(i) && Event_FindHandler(i, type, subEvent, nullptr)) out.push_back(i);
    return out;
}

std::vector<std::pair<int32_t, int32_t>> Pairs()
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t k = 0; k < g_CollisionPairCount; ++k)
        out.emplace_back(g_CollisionPairs[k].first, g_CollisionPairs[k].second);
    return out;
}

// The pairs by the plain rule: i ascending, then j, each unordered pair once.
std::vector<std::pair<int32_t, int32_t>> ExpectedPairs(std::set<int32_t>* marked)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        if (!Object_Exists(i)) continue;
        for (int32_t j = 0; j < g_ObjectCount; ++j) {
            if (!Object_Exists(j) || !Event_FindHandler(i, EVENT_COLLISION, j, nullptr)) continue;
            marked->insert(i);
            marked->insert(j);
            if (seen.insert({std::min(i, j), std::max(i, j)}).second) out.emplace_back(i, j);
        }
    }
    return out;
}

TEST_F(ObjectLists, MatchThePlainRuleOnRandomForests)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        const int n = 40;
        std::vector<ObjSpec> objects;
        for (int k = 0; k < n; ++k) {
            std::vector<EventSpec> events;
            for (int e = static_cast<int>(random() % 4); e > 0; --e) {
                switch (random() % 4) {
                case 0: events.push_back({EVENT_STEP, static_cast<int32_t>(random() % 3), 1}); break;
                case 1: events.push_back({EVENT_ALARM, static_cast<int32_t>(random() % 12), 1}); break;
                case 2: events.push_back({EVENT_OTHER, static_cast<int32_t>(random() % 20), 1}); break;
                default: events.push_back({EVENT_COLLISION, static_cast<int32_t>(random() % (n + 5)), 1}); break;
                }
            }
            // Parents among the earlier objects (a forest), now and then
            // none or a missing one.
            const int32_t parent = k == 0 || random() % 4 == 0 ? -1 : static_cast<int32_t>(random() % k);
            ObjSpec o = Obj("o", std::move(events), random() % 9 == 0 ? n + 3 : parent);
            o.present = random() % 10 != 0;
            objects.push_back(std::move(o));
        }
        for (bool tree : {false, true}) {
            g_CollisionSpatialTree = tree;
            Game(objects);
            for (int type : {EVENT_STEP, EVENT_ALARM, EVENT_OTHER})
                for (int s = 0; s < 20; ++s) ASSERT_EQ(Listed(type, s), Expected(type, s)) << seed << " " << type << " " << s;
            std::set<int32_t> marked;
            const auto expected = ExpectedPairs(&marked);
            EXPECT_EQ(Pairs(), tree ? decltype(expected){} : expected) << seed;
            for (int32_t i = 0; i < g_ObjectCount; ++i) {
                CObject* o = Object_FindByIndex(i);
                if (!o) continue;
                EXPECT_EQ((o->flags & OBJECT_FLAG_COLLISION_EVENTS) != 0, marked.count(i) == 1) << seed << " " << i;
            }
            ObjectLists_Free();
            Object_FreeAll();
            Object_Init();
        }
    }
    g_CollisionSpatialTree = false;
}

// A chain of 100 000 definitions (every object index), each the child of
// the one after it, the root (the last index) with a Step event and every
// one with a collision event against the deepest (index 0), which also has
// one against its parent: the whole chain inherits the Step event, and each
// link pairs with the deepest once (its parent's pair with it comes from
// the deepest's own event against the parent's subtree). Built in one pass
// over the chain (before, each link's whole chain was walked: 5 000 links
// took 0.6 s, 100 000 did not start in two minutes).
TEST_F(ObjectLists, AParentChainAHundredThousandDeep)
{
    constexpr int32_t kDepth = OBJECT_INDEX_LIMIT;
    constexpr int32_t kRoot = kDepth - 1;
    std::vector<ObjSpec> objects;
    for (int32_t k = 0; k < kDepth; ++k) {
        std::vector<EventSpec> events = {{EVENT_COLLISION, 0, 2}};
        if (k == kRoot) events.push_back({EVENT_STEP, 0, 1});
        if (k == 0) events.push_back({EVENT_COLLISION, 1, 3});
        objects.push_back(Obj("link", std::move(events), k == kRoot ? -1 : k + 1));
    }
    Game(objects);
    std::vector<int32_t> chain(kDepth);
    for (int32_t k = 0; k < kDepth; ++k) chain[static_cast<size_t>(k)] = k;
    EXPECT_EQ(Listed(EVENT_STEP, 0), chain);
    std::vector<std::pair<int32_t, int32_t>> pairs = {{0, 0}, {0, 1}};
    for (int32_t k = 2; k < kDepth; ++k) pairs.emplace_back(k, 0);
    EXPECT_EQ(Pairs(), pairs);
    for (int32_t k : {0, 1, kDepth / 2, kRoot})
        EXPECT_NE(Object_FindByIndex(k)->flags & OBJECT_FLAG_COLLISION_EVENTS, 0u) << k;
    // The deepest link finds the root's handler.
    int32_t found = -1;
    EXPECT_NE(Event_FindHandler(0, EVENT_STEP, 0, &found), nullptr);
    EXPECT_EQ(found, kRoot);
}

}  // namespace

// The orders instances are kept in (the room's depth order, the
// definitions' instance lists, the deactivated list, the walk over an
// object's instances, the id table) checked against a plain model of the
// lists as the life cycle describes them, under long random sequences of
// creations, destructions, deactivations, activations, object changes and
// depth changes; and the collision tree's bookkeeping, which never searches
// the whole tree to place or remove an instance.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "Run/Run_Collision.h"
#include "Run/Run_Stages.h"
#include "object_world.h"
#include "runner/Object/collision_sprites.h"

namespace {

// The lists as plain vectors, changed by the rules the instance code follows.
struct ListModel {
    struct Entry {
        float depth = 0.0f;
        float sortDepth = 0.0f;
        int32_t object = 0;
        bool deactivated = false;
    };
    std::map<CInstance*, Entry> entries;
    std::vector<CInstance*> room;
    std::vector<CInstance*> deactivated;
    std::map<int32_t, std::vector<CInstance*>> own;
    std::map<int32_t, std::vector<CInstance*>> all;
    std::map<int32_t, int32_t> parent;  // object -> parent, -1 none

    // After every instance whose sort depth is at most the depth, walking
    // from the tail (a NaN depth, or a NaN sort depth met, stops the walk).
    void AddByDepth(CInstance* i)
    {
        Entry& e = entries[i];
        size_t at = room.size();
        while (at > 0 && e.depth < entries[room[at - 1]].sortDepth) --at;
        room.insert(room.begin() + static_cast<long>(at), i);
        e.sortDepth = e.depth;
    }
    static void Erase(std::vector<CInstance*>& list, CInstance* i)
    {
        auto it = std::find(list.begin(), list.end(), i);
        if (it != list.end()) list.erase(it);
    }
    void Join(CInstance* i)
    {
        const int32_t object = entries[i].object;
        own[object].push_back(i);
        for (int32_t o = object; o >= 0; o = parent[o]) all[o].push_back(i);
    }
    void Leave(CInstance* i)
    {
        for (auto& [object, list] : own) Erase(list, i);
        for (auto& [object, list] : all) Erase(list, i);
    }
    void ApplyActivation()
    {
        for (CInstance* i : std::vector<CInstance*>(deactivated)) {
            if (entries[i].deactivated) continue;
            Erase(deactivated, i);
            AddByDepth(i);
            Join(i);
        }
        for (CInstance* i : std::vector<CInstance*>(room)) {
            if (!entries[i].deactivated) continue;
            Erase(room, i);
            deactivated.push_back(i);
            Leave(i);
        }
    }
    bool Inherits(int32_t object, int32_t target)
    {
        for (int32_t o = parent[object]; o >= 0; o = parent[o])
            if (o == target) return true;
        return false;
    }
    // The walk over an object's instances with the deactivated ones.
    std::vector<CInstance*> Walk(int32_t target)
    {
        std::vector<CInstance*> out = all[target];
        for (CInstance* i : deactivated) {
            const int32_t object = entries[i].object;
            if (object == target || Inherits(object, target)) out.push_back(i);
        }
        return out;
    }
};

struct InstanceOrders : ObjectWorld {
    ListModel model;
    std::vector<CObject*> defs;
    std::mt19937 random{11};

    void SetUp() override
    {
        ObjectWorld::SetUp();
        // 0 <- 1 <- 2, and 3 on its own; their depths as the object change uses.
        const int32_t parents[] = {-1, 0, 1, -1};
        const int32_t depths[] = {0, 5, -5, 0};
        for (int k = 0; k < 4; ++k) {
            defs.push_back(Def(parents[k], depths[k]));
            model.parent[k] = parents[k];
        }
    }

    float AnyDepth()
    {
        static const float kDepths[] = {-5.0f, 0.0f, 0.0f, 0.0f, 3.0f, 10.0f, -0.0f, 7.5f};
        const uint32_t r = random() % 40;
        if (r == 0) return std::nanf("");
        if (r < 8) return static_cast<float>(static_cast<int>(random() % 2000) - 1000);
        return kDepths[r % 8];
    }
    CInstance* Pick(const std::vector<CInstance*>& list)
    {
        return list.empty() ? nullptr : list[random() % list.size()];
    }

    void Create()
    {
        const auto object = static_cast<int32_t>(random() % 4);
        const float depth = AnyDepth();
        CInstance* i = room->AddInstanceAtDepth(0, 0, depth, object);
        model.entries[i] = {depth, depth, object, false};
        model.AddByDepth(i);
        model.Join(i);
    }
    void DestroySome()
    {
        std::vector<CInstance*> gone;
        for (int n = static_cast<int>(random() % 4); n >= 0; --n) {
            CInstance* i = Pick(model.room);
            if (!i || i->markedDestroyed) continue;
            i->Destroy();
            gone.push_back(i);
        }
        room->RemoveMarkedInstances();
        for (CInstance* i : gone) {
            ListModel::Erase(model.room, i);
            model.Leave(i);
            model.entries.erase(i);
        }
    }
    void Activation(bool on)
    {
        for (int n = static_cast<int>(random() % 5); n >= 0; --n) {
            CInstance* i = Pick(on ? model.deactivated : model.room);
            if (!i) continue;
            i->SetDeactivated(!on);
            PendingActivationList.AddUnique(i);
            model.entries[i].deactivated = !on;
        }
        UpdateActiveLists();
        model.ApplyActivation();
    }
    void ChangeObject()
    {
        CInstance* i = Pick(model.room);
        if (!i) return;
        const auto object = static_cast<int32_t>(random() % 4);
        i->ChangeObject(object);
        UpdateActiveLists();
        ListModel::Entry& e = model.entries[i];
        model.Leave(i);
        e.object = object;
        e.depth = static_cast<float>(defs[static_cast<size_t>(object)]->depth);
        model.Join(i);
        ListModel::Erase(model.room, i);
        model.AddByDepth(i);
    }
    void ChangeDepths()
    {
        std::vector<CInstance*> moved;
        for (int n = static_cast<int>(random() % 6); n >= 0; --n) {
            CInstance* i = Pick(model.room);
            if (!i) continue;
            const float depth = AnyDepth();
            i->depth = depth;
            model.entries[i].depth = depth;
            if (PendingDepthChangeList.AddUnique(i) == static_cast<int>(moved.size())) moved.push_back(i);
        }
        UpdateActiveLists();
        // Every moved instance leaves first, then each goes back in by depth.
        for (CInstance* i : moved) ListModel::Erase(model.room, i);
        for (CInstance* i : moved) model.AddByDepth(i);
    }

    void Check(int step)
    {
        ASSERT_EQ(Walk(room->instances), model.room) << "step " << step;
        ASSERT_EQ(Walk(room->deactivated), model.deactivated) << "step " << step;
        for (int32_t k = 0; k < 4; ++k) {
            ASSERT_EQ(Walk(defs[static_cast<size_t>(k)]->instances), model.own[k]) << "step " << step << " object " << k;
            ASSERT_EQ(Walk(defs[static_cast<size_t>(k)]->instancesAll), model.all[k]) << "step " << step;
            ASSERT_EQ(Iterate(k, true), model.Walk(k)) << "step " << step << " object " << k;
        }
        for (auto& [i, e] : model.entries) ASSERT_EQ(Instance_FindById(i->id), i);
        EXPECT_EQ(room->instances.count, static_cast<int32_t>(model.room.size()));
    }
};

TEST_F(InstanceOrders, MatchTheListsUnderRandomSequences)
{
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: Create(); break;
        case 3: DestroySome(); break;
        case 4: Activation(false); break;
        case 5: Activation(true); break;
        case 6: ChangeObject(); break;
        default: ChangeDepths(); break;
        }
        Check(step);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(model.room.size(), 100u);
}

// Many instances of one depth, then a lower and a higher one: the new ones
// go to the head and the tail, equal depths keep their arrival order.
TEST_F(InstanceOrders, ManyInstancesAtEveryEndOfTheList)
{
    std::vector<CInstance*> expected;
    for (int i = 0; i < 500; ++i) expected.push_back(Make(defs[0], static_cast<float>(-i)));
    std::reverse(expected.begin(), expected.end());
    for (int i = 0; i < 500; ++i) expected.push_back(Make(defs[0], 0.0f));
    for (int i = 0; i < 500; ++i) expected.push_back(Make(defs[0], static_cast<float>(i + 1)));
    EXPECT_EQ(Walk(room->instances), expected);
    EXPECT_TRUE(room->instances.Indexed());
    // A NaN depth goes to the tail and stops later walks there: the list keeps
    // the walk's order, and is indexed again once the NaN has left.
    CInstance* odd = Make(defs[0], std::nanf(""));
    CInstance* after = Make(defs[0], -1000.0f);
    expected.push_back(odd);
    expected.push_back(after);
    EXPECT_EQ(Walk(room->instances), expected);
    EXPECT_FALSE(room->instances.Indexed());
    room->instances.Remove(odd);
    room->instances.Remove(after);
    EXPECT_TRUE(room->instances.InOrder());
    expected.resize(expected.size() - 2);
    expected.insert(expected.begin(), after);
    room->instances.AddByDepth(after);
    EXPECT_TRUE(room->instances.Indexed());
    EXPECT_EQ(Walk(room->instances), expected);
    delete odd;
}

// ---- the collision tree's bookkeeping ---------------------------------------------

struct TreeBookkeeping : ObjectWorld {
    StubSpriteService sprites;
    void SetUp() override
    {
        ObjectWorld::SetUp();
        g_CollisionSpatialTree = true;
        Collision_Reset();
        Collision_Install();
        AddStubSprite(0, Plain(8, 8));
    }
    void TearDown() override
    {
        ObjectWorld::TearDown();
        Collision_Reset();
        g_CollisionSpatialTree = false;
    }
};

bool Count(CInstance*, void* data)
{
    ++*static_cast<int*>(data);
    return true;
}

TEST_F(TreeBookkeeping, NoWholeTreeSearchOnCreateMoveOrDelete)
{
    CObject* def = Def();
    def->spriteIndex = 0;
    CObject* outside = Def();
    outside->spriteIndex = 0;
    outside->flags &= ~OBJECT_FLAG_COLLISIONS;  // its instances stay out of the tree
    const int64_t before = Collision_WholeTreeSearches();
    std::vector<CInstance*> made;
    int inside = 0;
    for (int i = 0; i < 2000; ++i) {
        const bool inTree = i % 7 != 0;
        inside += inTree ? 1 : 0;
        made.push_back(room->AddInstance(static_cast<float>(i % 200) * 10.0f, static_cast<float>(i / 200) * 10.0f,
                                         inTree ? def->index : outside->index));
    }
    Collision_UpdateDirty();
    int found = 0;
    g_InstanceTree->Search(g_InstanceTree->Cover(), Count, &found);
    EXPECT_EQ(found, inside);
    for (int step = 0; step < 3; ++step) {
        for (CInstance* i : made) i->SetPosition(i->x + 3.0f, i->y);
        Collision_UpdateDirty();
    }
    for (size_t k = 0; k < made.size(); k += 2) room->DeleteInstance(made[k]);
    found = 0;
    g_InstanceTree->Search(g_InstanceTree->Cover(), Count, &found);
    int inTree = 0;
    for (size_t k = 1; k < made.size(); k += 2) inTree += Collision_InTree(made[k]) ? 1 : 0;
    EXPECT_EQ(found, inTree);
    EXPECT_EQ(Collision_WholeTreeSearches(), before);
}

}  // namespace

/*
 * Runs the collision pass over small scenes in its two modes, a prebuilt list of object pairs and
 * a spatial tree of instance boxes, and then tests the R-tree by itself. Scene picks the mode and
 * builds the objects, Put places named instances, and HandleCollision runs one pass whose handlers
 * log "self>other". Tests on BothModes state what the modes share; those on CollisionPass show
 * where they differ or look into the tree's queues and entries. The R-tree tests use plain
 * addresses as keys and compare searches with a scan over all entries.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Run/Run_Collision.h"
#include "event_game.h"
#include "runner/Object/collision_sprites.h"

namespace {

constexpr int32_t kBox = 0;       // 4x4, no masks
constexpr int32_t kAnimated = 1;  // 4x4, precise, two frames
constexpr int32_t kStill = 2;     // 4x4, precise, one frame

// An object of the test game with the 4x4 sprite.
ObjSpec Thing(const char* name, std::vector<EventSpec> events, bool solid = false,
              int32_t parent = -1)
{
    ObjSpec o = Obj(name, std::move(events), parent);
    o.spriteWord = kBox;
    o.solid = solid ? 1 : 0;
    return o;
}

struct CollisionPass : EventGame {
    StubSpriteService sprites;
    // Handlers log these names because addresses differ from run to run, so logs of two runs could
    // not be compared by address.
    std::map<const CInstance*, std::string> names;

    void SetUp() override
    {
        EventGame::SetUp();
        Collision_Reset();
        Collision_SetMotion({});
        Collision_Install();
        AddStubSprite(kBox, Plain(4, 4));
        const std::vector<std::string> full = {"XXXX", "XXXX", "XXXX", "XXXX"};
        // Both frames have the same full mask, so when this sprite keeps an instance queued in the
        // tree, it does so without any difference between the frames' shapes.
        AddStubSprite(kAnimated, Precise(4, 4, {full, full}, 0, 0, 2));
        AddStubSprite(kStill, Precise(4, 4, {full}));
    }
    void TearDown() override
    {
        EventGame::TearDown();
        Collision_Reset();
        // One test installs a motion hook that writes to a vector on its stack; left in place, the
        // hook would be called by a later pass after that vector is gone.
        Collision_SetMotion({});
    }

    // Builds the game for a mode: the tree lists no pairs.
    void Scene(bool tree, const std::vector<ObjSpec>& objects)
    {
        // Has to come before Game, whose ObjectLists_Build lists collision pairs only while this
        // flag is off. EventGame::TearDown turns it off again.
        g_CollisionSpatialTree = tree;
        Game(objects);
    }
    // An instance where the room would put it: named, at (x, y) with its
    // previous position there too, and known to the tree.
    CInstance* Put(int32_t object, float x, float y, const std::string& name)
    {
        CInstance* i = Make(object);
        // With equal previous and current positions the instance counts as not having moved; a
        // test that needs motion overwrites xprevious afterwards.
        i->x = i->xprevious = x;
        i->y = i->yprevious = y;
        i->bboxDirty = true;
        names[i] = name;
        Collision_AddInstance(i);
        return i;
    }
    // A handler that records "self>other".
    void Records(int unit)
    {
        // The handler keeps a pointer to the fixture. That holds because EventGame::TearDown
        // clears all unit bodies before the fixture goes away.
        On(unit, [this](CInstance* self, CInstance* other) {
            GameLog().push_back(names[self] + ">" + names[other]);
        });
    }
    std::vector<std::string> Sorted()
    {
        // The modes meet pairs in different orders, so logs are compared sorted. Repeated events
        // stay in the list, so a doubled event still shows.
        std::vector<std::string> log = GameLog();
        std::sort(log.begin(), log.end());
        return log;
    }
};

using Strings = std::vector<std::string>;

// ---- the pass in both modes ----------------------------------------------------------------

class BothModes : public CollisionPass, public ::testing::WithParamInterface<bool> {};

TEST_P(BothModes, NonSolidContactRaisesBothEventsOncePerStepAndMovesNothing)
{
    // An event entry reads type, other object's index, unit: a handles meeting object 1 with unit
    // 0, b handles meeting object 0 with unit 1.
    Scene(GetParam(), {Thing("a", {{EVENT_COLLISION, 1, 0}}), Thing("b", {{EVENT_COLLISION, 0, 1}}),
                       Thing("c", {})});
    Records(0);
    Records(1);
    CInstance* a = Put(0, 10, 10, "a");
    CInstance* b = Put(1, 12, 12, "b");
    Put(1, 40, 40, "far");
    Put(2, 11, 11, "c");  // no events between c and the others
    // Gives a somewhere to be put back to: if this pair were treated as solid, a->x would change
    // from 10 and the check below would fail.
    a->xprevious = 0;
    HandleCollision();
    EXPECT_EQ(Sorted(), (Strings{"a>b", "b>a"}));
    EXPECT_EQ(a->x, 10.0f);
    EXPECT_EQ(b->x, 12.0f);
    // They still touch in the next step: the events come again, once each.
    GameLog().clear();
    HandleCollision();
    EXPECT_EQ(Sorted(), (Strings{"a>b", "b>a"}));
    // Apart, nothing.
    GameLog().clear();
    b->SetPosition(30, 30);
    HandleCollision();
    EXPECT_TRUE(GameLog().empty());
}

// One solid side is enough: b is not solid and has no event, yet both are put back to their
// previous positions before the handler runs.
TEST_P(BothModes, SolidPairsGoBackBeforeTheirEventsAndStayWhenTheyWouldMeetAgain)
{
    Scene(GetParam(), {Thing("a", {{EVENT_COLLISION, 1, 0}}, true), Thing("b", {})});
    std::vector<float> seen;
    On(0, [&](CInstance* self, CInstance* other) {
        seen.push_back(self->x);
        seen.push_back(other->x);
    });
    CInstance* a = Put(0, 10, 10, "a");
    CInstance* b = Put(1, 12, 10, "b");
    // They moved onto each other this step.
    a->xprevious = 0;
    a->hspeed = 10;
    b->xprevious = 30;
    b->hspeed = -18;
    a->path_position = 0.5f;
    a->path_positionprevious = 0.25f;
    // The boxes at x = 10 and x = 12 overlap, so a goes back to 0 and b to 30, which is what the
    // handler sees. Adding the speeds again gives 0 + 10 = 10 and 30 - 18 = 12, the same overlap,
    // so both end at 0 and 30.
    HandleCollision();
    EXPECT_EQ(seen, (std::vector<float>{0, 30}));
    // Moving on from there would meet again: back once more.
    EXPECT_EQ(a->x, 0.0f);
    EXPECT_EQ(b->x, 30.0f);
    // The path position goes back together with the coordinates; otherwise the instance would
    // stand at its old place with its path already advanced to 0.5.
    EXPECT_EQ(a->path_position, 0.25f);
}

TEST_P(BothModes, SolidPairsMoveOnFromWhereTheyAreWhenTheyNoLongerMeet)
{
    Scene(GetParam(), {Thing("a", {{EVENT_COLLISION, 1, 0}}, true), Thing("b", {})});
    // The handler turns both round.
    On(0, [](CInstance* self, CInstance* other) {
        self->hspeed = -self->hspeed;
        other->hspeed = -other->hspeed;
    });
    std::vector<CInstance*> stepped;
    // The hook's lambda captures nothing, so it reaches the local vector through this static
    // pointer.
    static std::vector<CInstance*>* steps = nullptr;
    steps = &stepped;
    Collision_SetMotion({[](CInstance* i) {
                             steps->push_back(i);
                             // With false returned the pass still moves the instance on by its
                             // speed, as the final positions show.
                             return false;
                         },
                         nullptr});
    CInstance* a = Put(0, 10, 10, "a");
    CInstance* b = Put(1, 12, 10, "b");
    a->xprevious = 0;
    a->hspeed = 10;
    b->xprevious = 30;
    b->hspeed = -18;
    // Put back to 0 and 30, the handler turns the speeds to -10 and 18, and moving on gives -10
    // and 48, where the boxes are apart. The hook has to be called once for each of the two.
    HandleCollision();
    EXPECT_EQ(a->x, -10.0f);
    EXPECT_EQ(b->x, 48.0f);
    // Which of the two moves on first is left open, so both lists are sorted by address before
    // comparing.
    std::sort(stepped.begin(), stepped.end());
    std::vector<CInstance*> both = {a, b};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(stepped, both);
}

TEST_P(BothModes, CollisionHandlerAgainstTheOtherObjectsParentRuns)
{
    // Only a has an event, and it names object 1. The instance met is of object 2, which matches
    // because object 1 is its parent.
    Scene(GetParam(), {Thing("a", {{EVENT_COLLISION, 1, 0}}), Thing("parent", {}),
                       Thing("child", {}, false, 1)});
    Records(0);
    Put(0, 10, 10, "a");
    Put(2, 12, 12, "child");
    HandleCollision();
    EXPECT_EQ(GameLog(), (Strings{"a>child"}));
}

TEST_P(BothModes, InstanceDestroyedInItsCollisionEventMeetsNothingMore)
{
    Scene(GetParam(),
          {Thing("bullet", {{EVENT_COLLISION, 1, 0}}), Thing("wall", {{EVENT_COLLISION, 0, 1}})});
    On(0, [this](CInstance* self, CInstance* other) {
        GameLog().push_back(names[self] + ">" + names[other]);
        // The events of the current pair are still completed: the wall's own event against the
        // bullet is logged too, and only the second wall is left out.
        self->Destroy();
    });
    Records(1);
    Put(0, 10, 10, "bullet");
    Put(1, 12, 12, "wall1");
    Put(1, 11, 11, "wall2");
    HandleCollision();
    // One wall, whichever the mode meets first, and only that one.
    const Strings log = Sorted();
    // Ends the test when the count is wrong, since log[1] is read next. In sorted order
    // "bullet>..." comes before "wall...", so log[1] begins with the wall that was met.
    ASSERT_EQ(log.size(), 2u);
    const std::string wall = log[1].substr(0, log[1].find('>'));
    EXPECT_EQ(log, (Strings{"bullet>" + wall, wall + ">bullet"}));
}

TEST_P(BothModes, DeactivatedInstancesMeetNothing)
{
    Scene(GetParam(), {Thing("a", {{EVENT_COLLISION, 1, 0}}), Thing("b", {})});
    Records(0);
    Put(0, 10, 10, "a");
    CInstance* b = Put(1, 12, 12, "b");
    // Only the flag is set, after Put has already placed b, so the pass itself has to leave the
    // instance out.
    b->deactivated = true;
    HandleCollision();
    EXPECT_TRUE(GameLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Collision, BothModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tree" : "PairList";
                         });

// ---- the modes differ ------------------------------------------------------------------------

// The same scene, several steps of motion: both modes raise the same events
// (an object meeting itself aside, which only the pair list doubles).
TEST_F(CollisionPass, ModesAgreeOnAScene)
{
    auto run = [this](bool tree) {
        // The second run starts from an empty world within the same test. Instances go before the
        // object definitions they were made from, and the names are cleared because a new instance
        // can get the address of a deleted one.
        Instance_DeleteAll();
        names.clear();
        Collision_Reset();
        ObjectLists_Free();
        Object_Init();
        Scene(tree, {Thing("a", {{EVENT_COLLISION, 1, 0}, {EVENT_COLLISION, 2, 1}}),
                     Thing("b", {{EVENT_COLLISION, 0, 2}}), Thing("c", {}),
                     Thing("d", {{EVENT_COLLISION, 1, 3}})});
        for (int unit = 0; unit < 4; ++unit) Records(unit);
        std::vector<CInstance*> all;
        // The fixed seed gives both runs the same positions and speeds, so a difference in the
        // logs can only come from the mode.
        std::mt19937 random(7);
        for (int k = 0; k < 24; ++k) {
            const int32_t object = k % 4;
            const float x = static_cast<float>(random() % 60);
            const float y = static_cast<float>(random() % 60);
            const std::string name =
                std::string(1, static_cast<char>('a' + object)) + std::to_string(k);
            CInstance* i = Put(object, x, y, name);
            // The inner cast to int makes the subtraction signed, giving speeds from -3 to 3; in
            // unsigned arithmetic 0 - 3 would wrap to a huge number.
            i->hspeed = static_cast<float>(static_cast<int>(random() % 7) - 3);
            i->vspeed = static_cast<float>(static_cast<int>(random() % 7) - 3);
            all.push_back(i);
        }
        std::vector<Strings> steps;
        for (int step = 0; step < 6; ++step) {
            // All instances move before the pass, and through SetPosition, because that call is
            // what queues an instance as moved for the tree.
            for (CInstance* i : all) {
                i->xprevious = i->x;
                i->yprevious = i->y;
                i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
            }
            GameLog().clear();
            HandleCollision();
            steps.push_back(Sorted());
        }
        return steps;
    };
    const std::vector<Strings> pairList = run(false);
    const std::vector<Strings> tree = run(true);
    size_t events = 0;
    for (const Strings& s : pairList) events += s.size();
    // Two empty logs would agree as well; this makes sure the scene really has contacts.
    EXPECT_GT(events, 10u);
    EXPECT_EQ(pairList, tree);
}


TEST_F(CollisionPass, PairListDoublesTheEventsOfAnObjectMeetingItself)
{
    Scene(false, {Thing("a", {{EVENT_COLLISION, 0, 0}})});
    Records(0);
    Put(0, 10, 10, "p");
    Put(0, 12, 12, "q");
    HandleCollision();
    // The pass meets p with q and then q with p, raising both directions each time. The log is
    // compared unsorted, since this order is itself part of the behaviour.
    EXPECT_EQ(GameLog(), (Strings{"p>q", "q>p", "q>p", "p>q"}));
}

TEST_F(CollisionPass, TreeRaisesTheEventsOfAnObjectMeetingItselfOnce)
{
    Scene(true, {Thing("a", {{EVENT_COLLISION, 0, 0}})});
    Records(0);
    Put(0, 10, 10, "p");
    Put(0, 12, 12, "q");
    HandleCollision();
    EXPECT_EQ(Sorted(), (Strings{"p>q", "q>p"}));
}

TEST_F(CollisionPass, PairListSkipsInstancesMadeDuringThePass)
{
    Scene(false, {Thing("a", {{EVENT_COLLISION, 1, 0}}), Thing("b", {})});
    On(0, [this](CInstance* self, CInstance* other) {
        GameLog().push_back(names[self] + ">" + names[other]);
        // Only the contact with b makes an instance, so meeting "made" in the second pass does not
        // add another. The new instance lies on top of a, yet a meets it only in the next pass.
        if (names[other] == "b") Put(1, self->x, self->y, "made");
    });
    Put(0, 10, 10, "a");
    Put(1, 12, 12, "b");
    Put(1, 100, 100, "b2");
    HandleCollision();
    EXPECT_EQ(GameLog(), (Strings{"a>b"}));
    GameLog().clear();
    HandleCollision();
    EXPECT_EQ(Sorted(), (Strings{"a>b", "a>made"}));
}

TEST_F(CollisionPass, TreeExaminesAStillInstanceWhenAnotherMovesOntoIt)
{
    Scene(true, {Thing("a", {{EVENT_COLLISION, 1, 0}}), Thing("b", {})});
    Records(0);
    CInstance* a = Put(0, 10, 10, "a");
    CInstance* b = Put(1, 100, 100, "b");
    // The first pass examines the newly placed instances and leaves neither queued, so the second
    // has nothing to look at and finds no pair.
    HandleCollision();
    EXPECT_FALSE(Collision_IsQueuedMoved(a));
    EXPECT_FALSE(Collision_IsQueuedMoved(b));
    HandleCollision();
    EXPECT_EQ(Collision_PairCount(), 0);
    b->SetPosition(12, 12);
    // SetPosition marks b in two ways: queued as moved, so that the pass examines it, and dirty,
    // so that its box in the tree is brought up to date.
    EXPECT_TRUE(Collision_IsQueuedMoved(b));
    EXPECT_TRUE(Collision_IsDirty(b));
    HandleCollision();
    // The event belongs to a, which stood still. Examining the moved b has to raise the events of
    // both sides, or contacts with resting instances would be missed.
    EXPECT_EQ(GameLog(), (Strings{"a>b"}));
    EXPECT_FALSE(Collision_IsDirty(b));
    // The met instance is queued for the next pass.
    EXPECT_TRUE(Collision_IsQueuedMoved(a));
}

TEST_F(CollisionPass, TreeKeepsAnimatedPreciseMasksQueued)
{
    ObjSpec animated = Thing("animated", {});
    animated.spriteWord = kAnimated;
    ObjSpec still = Thing("still", {});
    still.spriteWord = kStill;
    Scene(true, {animated, still, Thing("box", {})});
    CInstance* a = Put(0, 10, 10, "animated");
    CInstance* s = Put(1, 30, 30, "still");
    CInstance* b = Put(2, 50, 50, "box");
    HandleCollision();
    // An animated precise mask can change while its instance stands still, so waiting for a move
    // would miss contacts. The one-frame mask and the plain box leave the queue after the pass.
    EXPECT_TRUE(Collision_IsQueuedMoved(a));
    EXPECT_FALSE(Collision_IsQueuedMoved(s));
    EXPECT_FALSE(Collision_IsQueuedMoved(b));
    EXPECT_EQ(g_CollisionPass, 1);
}

TEST_F(CollisionPass, WithoutTheTreeTheBookkeepingDoesNothing)
{
    Scene(false, {Thing("a", {})});
    CInstance* a = Put(0, 10, 10, "a");
    a->SetPosition(20, 20);
    EXPECT_FALSE(Collision_IsQueuedMoved(a));
    EXPECT_FALSE(Collision_IsDirty(a));
    // Outside the tree mode there is no tree at all, so code that uses g_InstanceTree has to be
    // sure of the mode first.
    EXPECT_EQ(g_InstanceTree, nullptr);
    EXPECT_EQ(Collision_ChooseQuery(0, nullptr), COLLISION_QUERY_SCAN);
}

// ---- tree entries ------------------------------------------------------------------------------

int32_t Found(const CollisionBox& box, std::vector<CInstance*>* out = nullptr)
{
    // Usable only after a scene in tree mode. The result is the number of entries that meet the
    // box; the visitor returns true to keep the search going.
    return g_InstanceTree->Search(
        box,
        [](CInstance* i, void* data) {
            if (data) static_cast<std::vector<CInstance*>*>(data)->push_back(i);
            return true;
        },
        out);
}

TEST_F(CollisionPass, TreeEntriesFollowTheBoxesAndLeaveWithTheInstance)
{
    Scene(true, {Thing("a", {}), Thing("b", {})});
    CInstance* a = Put(0, 10, 10, "a");
    CInstance* b = Put(1, 100, 100, "b");
    std::vector<CInstance*> got;
    Found({0, 0, 1000, 1000}, &got);
    EXPECT_EQ(got.size(), 2u);
    a->SetPosition(500, 500);
    // SetPosition only marks the entry as out of date. This call moves it in the tree, and the
    // searches below depend on it.
    Collision_UpdateDirty();
    EXPECT_EQ(Found({0, 0, 50, 50}), 0);
    // Box edges are inclusive, so a query of the single point (500, 500) meets a's box (500,
    // 500)-(503, 503).
    EXPECT_EQ(Found({500, 500, 500, 500}), 1);
    // An object whose instances stay out of the tree (collisions off).
    Object_FindByIndex(1)->flags &= ~OBJECT_FLAG_COLLISIONS;
    // The flag is read when an instance is entered: b, of the same object but placed earlier,
    // keeps its entry, while this one gets none.
    CInstance* hidden = Put(1, 200, 200, "hidden");
    Collision_UpdateDirty();
    EXPECT_EQ(Found({200, 200, 203, 203}), 0);

    // Deleting an instance takes its entry and its queue links away.
    room->instances.Remove(a);
    // Taken off the room list first, so that the list does not keep a pointer to freed memory. The
    // one entry left is b's.
    delete a;
    EXPECT_EQ(Found({0, 0, 1000, 1000}), 1);

    // A rebuild takes the live instances, deactivated ones too.
    b->markedDestroyed = true;
    Object_FindByIndex(1)->flags |= OBJECT_FLAG_COLLISIONS;
    Deactivate(hidden, true);
    // The object's flag is on again, so hidden now gets the entry it was refused before, although
    // it is deactivated; b is marked destroyed and is left out.
    Collision_RebuildTree();
    got.clear();
    Found({0, 0, 1000, 1000}, &got);
    EXPECT_EQ(got, (std::vector<CInstance*>{hidden}));
}

TEST_F(CollisionPass, QueriesChooseTheTreeOrAScan)
{
    Scene(true, {Thing("a", {}), Thing("b", {})});
    for (int k = 0; k < 40; ++k) Put(0, static_cast<float>(k * 10), 0, "a");
    Put(1, 0, 0, "b");
    Collision_UpdateDirty();
    // A node holds at most 6 branches and leaves are level 0, so a root at level 1 covers at most
    // 36 entries; the 41 instances here need level 2. The choices below are made with a tree of
    // this height.
    ASSERT_GE(g_InstanceTree->RootLevel(), 2);
    CObject* definition = nullptr;
    EXPECT_EQ(Collision_ChooseQuery(TARGET_ALL, &definition), COLLISION_QUERY_TREE);
    // Object indices end below 100000, so this number is an instance id and is looked up without
    // the tree. Index 7 is in the object range but names no object, so there is nothing to query.
    EXPECT_EQ(Collision_ChooseQuery(100000, &definition), COLLISION_QUERY_SCAN);
    EXPECT_EQ(Collision_ChooseQuery(7, &definition), COLLISION_QUERY_NONE);
    EXPECT_EQ(Collision_ChooseQuery(0, &definition), COLLISION_QUERY_TREE);
    EXPECT_EQ(definition, Object_FindByIndex(0));
    EXPECT_EQ(Collision_ChooseQuery(1, &definition), COLLISION_QUERY_SCAN);  // one instance
    g_CollisionSpatialTree = false;
    // The tree still exists, but the mode flag alone turns the queries back to a scan.
    EXPECT_EQ(Collision_ChooseQuery(TARGET_ALL, &definition), COLLISION_QUERY_SCAN);
}

// ---- the R-tree itself -----------------------------------------------------------------------

struct Entry {
    CollisionBox box;
    CInstance* key;
};

// Checks the node rules: 2 to 6 branches (the root may have fewer), levels
// falling by one, each branch covering exactly its child.
int32_t CheckNode(const RTree::Node* node, bool isRoot)
{
    EXPECT_LE(node->count, RTree::kMaxBranches);
    if (!isRoot) { EXPECT_GE(node->count, RTree::kMinBranches); }
    // Counts the leaf entries below the node, so that the caller can tell whether inserts or
    // removes lost or doubled one.
    int32_t entries = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->level == 0) {
            ++entries;
            continue;
        }
        const RTree::Node* child = node->Child(i);
        const CollisionBox& rect = node->rects[i];
        EXPECT_EQ(child->level, node->level - 1);
        // Reads the first rectangle without a test for emptiness, relying on the minimum branch
        // count that holds below the root.
        CollisionBox cover = child->rects[0];
        for (int32_t k = 1; k < child->count; ++k) {
            const CollisionBox& r = child->rects[k];
            cover = {std::min(cover.left, r.left), std::min(cover.top, r.top),
                     std::max(cover.right, r.right), std::max(cover.bottom, r.bottom)};
        }
        // The cover has to be exact. One too small hides entries from searches; one too large
        // still gives right results and only costs extra visits, so comparing search results would
        // not reveal it.
        EXPECT_EQ(rect.left, cover.left);
        EXPECT_EQ(rect.top, cover.top);
        EXPECT_EQ(rect.right, cover.right);
        EXPECT_EQ(rect.bottom, cover.bottom);
        entries += CheckNode(child, false);
    }
    return entries;
}

std::set<CInstance*> TreeHits(const RTree& tree, const CollisionBox& box)
{
    std::set<CInstance*> out;
    tree.Search(
        box,
        [](CInstance* i, void* data) {
            static_cast<std::set<CInstance*>*>(data)->insert(i);
            return true;
        },
        &out);
    return out;
}

std::set<CInstance*> SegmentHits(const RTree& tree, float x1, float y1, float x2, float y2)
{
    std::set<CInstance*> out;
    tree.SearchSegment(
        x1, y1, x2, y2,
        [](CInstance* i, void* data) {
            static_cast<std::set<CInstance*>*>(data)->insert(i);
            return true;
        },
        &out);
    return out;
}

bool Meets(const CollisionBox& a, const CollisionBox& b)
{
    // Touching counts: boxes spanning 10 to 13 and 13 to 16 share column 13 and meet.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The segment, walked finely, passes through the box's half-open cell.
bool SegmentCrosses(const CollisionBox& r, float x1, float y1, float x2, float y2)
{
    // Puts the left end first, so that the clipping below has to deal with only one direction.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // A box covers whole cells, so its right side lies at right + 1 and is itself excluded. The
    // segment is cut to these columns and its height taken at both cuts. For box (0, 0)-(3, 3) and
    // the segment (-4, -2) to (4, 6), the cuts at x = 0 and x = 4 give y = 2 and 6; 6 >= 0 and 2 <
    // 4, so it crosses.
    const double l = r.left, rr = r.right + 1.0;
    if (x2 < l || x1 >= rr) return false;
    const double a = std::max<double>(x1, l), b = std::min<double>(x2, rr);
    // A vertical segment has no slope to divide out; its own two ends serve as the cut heights
    // instead.
    const double slope = x2 == x1 ? 0 : (static_cast<double>(y2) - y1) / (x2 - x1);
    const double ya = x2 == x1 ? y1 : y1 + (a - x1) * slope;
    const double yb = x2 == x1 ? y2 : y1 + (b - x1) * slope;
    return std::max(ya, yb) >= r.top && std::min(ya, yb) < r.bottom + 1.0;
}

TEST(RTreeTest, SearchesMatchAFullScanThroughInsertsAndRemoves)
{
    // The tree uses an instance pointer only as a key here, so the addresses of distinct bytes can
    // stand for instances.
    static char keys[400];
    std::mt19937 random(11);
    auto box = [&] {
        const int32_t x = static_cast<int32_t>(random() % 1000) - 200;
        const int32_t y = static_cast<int32_t>(random() % 1000) - 200;
        return CollisionBox{x, y, x + static_cast<int32_t>(random() % 40),
                            y + static_cast<int32_t>(random() % 40)};
    };
    RTree tree(16);  // small blocks: the pool grows many times
    std::vector<Entry> entries;
    for (char& k : keys) {
        entries.push_back({box(), reinterpret_cast<CInstance*>(&k)});
        tree.Insert(entries.back().box, entries.back().key);
    }
    auto check = [&] {
        EXPECT_EQ(CheckNode(tree.Root(), true), static_cast<int32_t>(entries.size()));
        for (int q = 0; q < 60; ++q) {
            const CollisionBox query = box();
            std::set<CInstance*> want;
            for (const Entry& e : entries)
                if (Meets(e.box, query)) want.insert(e.key);
            EXPECT_EQ(TreeHits(tree, query), want);
            // Without a visitor the search only counts. The count also catches an entry visited
            // twice, which the set in TreeHits would hide.
            EXPECT_EQ(tree.Search(query, nullptr, nullptr), static_cast<int32_t>(want.size()));
            const float x1 = static_cast<float>(random() % 1200) - 300;
            const float y1 = static_cast<float>(random() % 1200) - 300;
            // Every fifth segment is vertical, a case that random ends would seldom give.
            const float x2 = q % 5 == 0 ? x1 : static_cast<float>(random() % 1200) - 300;
            const float y2 = static_cast<float>(random() % 1200) - 300;
            std::set<CInstance*> crossing;
            for (const Entry& e : entries)
                if (SegmentCrosses(e.box, x1, y1, x2, y2)) crossing.insert(e.key);
            EXPECT_EQ(SegmentHits(tree, x1, y1, x2, y2), crossing);
        }
    };
    check();
    // Levels 0 to 2 hold at most 6 x 6 x 6 = 216 entries, so 400 need a root at level 3 or higher.
    EXPECT_GE(tree.RootLevel(), 3);
    // Remove two in three, some under a box that misses (the caller then
    // falls back to the whole tree's cover).
    std::vector<Entry> kept;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i % 3 == 0) {
            kept.push_back(entries[i]);
            continue;
        }
        const bool missing = i % 7 == 0;
        // Boxes here reach 838 at most, so nothing lies near 5000 and the first Remove has to
        // fail. For example, entry 7 is not kept and divides by 7, so it goes only through the
        // search under the whole cover.
        const CollisionBox under = missing ? CollisionBox{5000, 5000, 5001, 5001} : entries[i].box;
        const bool found = tree.Remove(under, entries[i].key);
        EXPECT_EQ(found, !missing);
        if (!found) { EXPECT_TRUE(tree.Remove(tree.Cover(), entries[i].key)); }
        // The key is gone after one removal, even when the whole tree is searched for it.
        EXPECT_FALSE(tree.Remove(tree.Cover(), entries[i].key));
    }
    entries = kept;
    check();
    for (const Entry& e : entries) EXPECT_TRUE(tree.Remove(e.box, e.key));
    // Emptied, the tree shrinks back to a single leaf that still answers searches, with 0 hits.
    EXPECT_EQ(tree.RootLevel(), 0);
    EXPECT_EQ(tree.Root()->count, 0);
    EXPECT_EQ(tree.Search({-10000, -10000, 10000, 10000}, nullptr, nullptr), 0);
}

// The order a search visits entries in is what the queries and the collision
// pass give the game, and it follows from the tree's exact shape: each case
// builds a tree through inserts and removes and folds the visit orders of
// searches into a checksum, which must stay as it is.
TEST(RTreeTest, VisitOrdersStayAsTheyAre)
{
    struct Case {
        const char* name;
        int32_t spread;  // coordinates in [0, spread)
        int32_t size;    // box sides in [0, size)
        uint64_t want;
    };
    // In the last case sides are random() % 1 = 0 and coordinates 0 to 3, so 3000 inserts share 16
    // distinct boxes and nearly every choice of branch is a tie; a changed tie rule shows up here.
    const Case cases[] = {
        {"small boxes over a wide room", 4000, 20, 651649236077955254ull},
        {"large boxes overlapping", 500, 300, 8359073101553834433ull},
        {"many equal boxes", 4, 1, 15684828383344029910ull},
    };
    static char keys[3000];
    for (const Case& c : cases) {
        std::mt19937 random(5);
        auto box = [&] {
            const auto x = static_cast<int32_t>(random() % static_cast<uint32_t>(c.spread));
            const auto y = static_cast<int32_t>(random() % static_cast<uint32_t>(c.spread));
            // Values in braces are evaluated from left to right, so the two draws come in a fixed
            // order with any compiler. As function arguments their order would be open and the
            // checksums could differ.
            return CollisionBox{x, y, x + static_cast<int32_t>(random() % static_cast<uint32_t>(c.size)),
                                y + static_cast<int32_t>(random() % static_cast<uint32_t>(c.size))};
        };
        RTree tree(64);
        std::vector<CollisionBox> boxes(std::size(keys));
        for (size_t i = 0; i < 2000; ++i) tree.Insert(boxes[i] = box(), reinterpret_cast<CInstance*>(&keys[i]));
        // Takes out 667 of the first 2000 entries, so the 1000 inserts that follow go into a tree
        // already reshaped by removals; 2333 entries remain for the searches.
        for (size_t i = 0; i < 2000; i += 3) EXPECT_TRUE(tree.Remove(boxes[i], reinterpret_cast<CInstance*>(&keys[i])));
        for (size_t i = 2000; i < std::size(keys); ++i)
            tree.Insert(boxes[i] = box(), reinterpret_cast<CInstance*>(&keys[i]));
        struct Fold {
            uint64_t sum = 1469598103934665603ull;
        } fold;
        auto visit = [](CInstance* i, void* data) {
            auto* f = static_cast<Fold*>(data);
            // Folds in the key's index in the array, not its address, so the sum does not depend
            // on where the program is loaded. Multiplying after each step makes the order count,
            // and the unsigned product wraps by definition.
            f->sum = (f->sum ^ static_cast<uint64_t>(reinterpret_cast<char*>(i) - keys)) * 1099511628211ull;
            return true;
        };
        // Covers the whole tree, so every entry's place in the visit order enters the sum before
        // the smaller queries add theirs.
        tree.Search(tree.Cover(), visit, &fold);
        for (int q = 0; q < 50; ++q) tree.Search(box(), visit, &fold);
        for (int q = 0; q < 20; ++q) {
            const auto x1 = static_cast<float>(random() % static_cast<uint32_t>(c.spread));
            const auto y1 = static_cast<float>(random() % static_cast<uint32_t>(c.spread));
            tree.SearchSegment(x1, y1, x1 + 300.0f, y1 - 200.0f, visit, &fold);
        }
        EXPECT_EQ(fold.sum, c.want) << c.name;
    }
}

TEST(RTreeTest, VisitorStopsTheSearch)
{
    static char keys[50];
    RTree tree;
    for (int i = 0; i < 50; ++i) tree.Insert({i, 0, i, 0}, reinterpret_cast<CInstance*>(&keys[i]));
    int seen = 0;
    const int32_t counted = tree.Search(
        {0, 0, 100, 0},
        [](CInstance*, void* data) { return ++*static_cast<int*>(data) < 3; }, &seen);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(counted, 3);
}

}  // namespace

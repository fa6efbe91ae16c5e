/*
 * Tests the life of an instance: construction from a definition, sprite and alarm setters, lookup
 * by id, depth order, object change, copying, deactivation and deletion. The tests install
 * services first where the code under test calls them, then act on instances and compare lists
 * walked from the room and the definitions. Several changes come in two stages: a field is set at
 * once and the instance queued in a pending list, and UpdateActiveLists later moves it between
 * lists. So the tests look at the lists both before and after that call. Order matters in these
 * walks: by depth in the room's active list, by entry in a definition's lists.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "Code/Code_Value.h"
#include "object_world.h"

namespace {

using Instance = ObjectWorld;
using V = std::vector<CInstance*>;

// Sprite 1 has 4 frames, sprite 2 one frame; no other sprite exists.
int32_t FrameCount(int32_t sprite) { return sprite == 1 ? 4 : sprite == 2 ? 1 : -1; }

// Lives across tests, so a test that reads it has to set it back to zero first.
int g_dirtyCalls = 0;
void CountDirty(CInstance*) { ++g_dirtyCalls; }

// ---- construction ------------------------------------------------------------------

TEST_F(Instance, ConstructionTakesTheDefinitionsSettingsAndTheDefaults)
{
    // The services go in before the instance is made, because the constructor itself calls the
    // dirty mark that is counted below.
    CInstanceServices services;
    services.spriteFrameCount = FrameCount;
    services.collisionMarkDirty = CountDirty;
    Instance_SetServices(services);
    g_dirtyCalls = 0;
    CObject* def = Def(-1, 12);
    // Sprite, mask and flags differ from what an instance without a definition gets (-1, -1), so
    // the checks below can't pass on defaults. OBJECT_FLAG_VISIBLE is left out on purpose of the
    // check: visible has to come out false while the other two flags come out true.
    def->spriteIndex = 1;
    def->maskIndex = 2;
    def->flags = OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT;
    // The constructor copies this global into creationStamp, so it has to be set before the
    // instance is made.
    Instance_StageStamp = 41;

    // The last argument asks for the instance to be entered in its definition's lists, which the
    // walk of def->instances below confirms.
    CInstance instance(3.5f, -7.25f, 100123, def->index, true);
    EXPECT_EQ(instance.kind, OBJECT_KIND_INSTANCE);
    EXPECT_GE(instance.tableIndex, 0);
    // The slot number leads back to this very instance, so the table and the instance agree on
    // where it is kept.
    EXPECT_EQ(ObjectSlotTable_Get(instance.tableIndex), &instance);
    EXPECT_EQ(instance.defaultKind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(instance.creationStamp, 41u);
    EXPECT_EQ(instance.id, 100123);
    EXPECT_EQ(instance.object, def);
    EXPECT_EQ(instance.object_index, def->index);
    EXPECT_EQ(Walk(def->instances), V{&instance});
    EXPECT_EQ(instance.sprite_index, 1);
    EXPECT_EQ(instance.mask_index, 2);
    EXPECT_FLOAT_EQ(instance.depth, 12.0f);
    EXPECT_TRUE(instance.solid);
    EXPECT_FALSE(instance.visible);
    EXPECT_TRUE(instance.persistent);
    EXPECT_TRUE(instance.bboxDirty);
    // Asks for at least one call and leaves the exact number open, so construction may mark the
    // box more than once.
    EXPECT_GT(g_dirtyCalls, 0);
    EXPECT_FLOAT_EQ(instance.x, 3.5f);
    EXPECT_FLOAT_EQ(instance.xstart, 3.5f);
    EXPECT_FLOAT_EQ(instance.xprevious, 3.5f);
    EXPECT_FLOAT_EQ(instance.y, -7.25f);
    EXPECT_FLOAT_EQ(instance.ystart, -7.25f);
    EXPECT_FLOAT_EQ(instance.yprevious, -7.25f);

    // Name, value and expected default stand together so that a failure prints the field's name.
    // The non-zero defaults are the ones to watch: scales, alpha and the image and timeline speeds
    // are 1, gravity_direction is 270.
    struct Float {
        const char* name;
        float value;
        float expected;
    } floats[] = {
        {"image_index", instance.image_index, 0},       {"image_speed", instance.image_speed, 1},
        {"image_xscale", instance.image_xscale, 1},     {"image_yscale", instance.image_yscale, 1},
        {"image_angle", instance.image_angle, 0},       {"image_alpha", instance.image_alpha, 1},
        {"direction", instance.direction, 0},           {"speed", instance.speed, 0},
        {"friction", instance.friction, 0},             {"gravity_direction", instance.gravity_direction, 270},
        {"gravity", instance.gravity, 0},               {"hspeed", instance.hspeed, 0},
        {"vspeed", instance.vspeed, 0},                 {"path_position", instance.path_position, 0},
        {"path_positionprevious", instance.path_positionprevious, 0},
        {"path_speed", instance.path_speed, 0},         {"path_scale", instance.path_scale, 1},
        {"path_orientation", instance.path_orientation, 0},
        {"timelinePrevPosition", instance.timelinePrevPosition, 0},
        {"timeline_position", instance.timeline_position, 0},
        {"timeline_speed", instance.timeline_speed, 1}, {"sortDepth", instance.sortDepth, 0},
    };
    for (const Float& f : floats) EXPECT_FLOAT_EQ(f.value, f.expected) << f.name;
    // Widened to 64 bits so that fields holding -1 and the blend value 0xffffff compare in one
    // table without a mix of signed and unsigned.
    struct Int {
        const char* name;
        int64_t value;
        int64_t expected;
    } ints[] = {
        {"image_blend", instance.image_blend, 0xffffff}, {"path_index", instance.path_index, -1},
        {"path_endaction", instance.path_endaction, 0},  {"timeline_index", instance.timeline_index, -1},
        {"layer", instance.layer, -1},                   {"collisionStamp", instance.collisionStamp, -1},
        {"hoverState", instance.hoverState, 2},          {"bbox_left", instance.bbox_left, 0},
        {"bbox_bottom", instance.bbox_bottom, 0},
    };
    for (const Int& i : ints) EXPECT_EQ(i.value, i.expected) << i.name;
    // An alarm at rest holds -1, not 0; GetAlarm gives the same -1 for an index out of range.
    for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a) EXPECT_EQ(instance.alarm[a], -1) << a;
    for (bool flag : {instance.markedDestroyed, instance.deactivated, instance.destroyEventsDone,
                      instance.carriedOver, instance.created, instance.timeline_running,
                      instance.timeline_loop, instance.outsideRoom, instance.onLayer})
        EXPECT_FALSE(flag);
    EXPECT_EQ(instance.physicsObject, nullptr);
    EXPECT_EQ(instance.skeleton, nullptr);
    EXPECT_EQ(instance.creationCode, nullptr);
    EXPECT_EQ(instance.previousObject, nullptr);
    EXPECT_EQ(instance.listNext, nullptr);
    // A link in no ring points to itself both ways and has no owner, while its instance pointer is
    // set from the start. Code that unlinks can therefore work on it without a null check of next
    // or prev.
    for (const CInstanceLink* link : {&instance.movedLink, &instance.dirtyLink, &instance.envLink}) {
        EXPECT_EQ(link->next, link);
        EXPECT_EQ(link->prev, link);
        EXPECT_EQ(link->owner, nullptr);
        EXPECT_EQ(link->instance, &instance);
    }
}

// Object -1 is stored as object_index 0, which is also a number a definition could have, so
// whether an instance is bound shows in the object pointer and not in the index. A number with no
// definition, such as 77, is kept as given, again with a null object. Without a definition the box
// is not marked dirty by construction either.
TEST_F(Instance, UnboundInstanceKeepsItsDefaultsAndStoresObjectMinusOneAsZero)
{
    CInstance none(0, 0, 100000, -1, true);
    EXPECT_EQ(none.object, nullptr);
    EXPECT_EQ(none.object_index, 0);
    EXPECT_EQ(none.sprite_index, -1);
    EXPECT_EQ(none.mask_index, -1);
    EXPECT_FLOAT_EQ(none.depth, 0.0f);
    EXPECT_FALSE(none.bboxDirty);
    CInstance missing(0, 0, 100001, 77, true);
    EXPECT_EQ(missing.object, nullptr);
    EXPECT_EQ(missing.object_index, 77);
}

// Binding and listing are separate steps. SetObject with the same index and true enters an
// instance that was bound without lists, and a second such call must not enter it again: both
// counts stay at 1.
TEST_F(Instance, WithoutListsTheInstanceIsBoundButNotListed)
{
    CObject* def = Def();
    CInstance instance(0, 0, 100000, def->index, false);
    EXPECT_EQ(instance.object, def);
    EXPECT_EQ(def->instances.count, 0);
    instance.SetObject(def->index, true);
    EXPECT_EQ(def->instances.count, 1);
    instance.SetObject(def->index, true);
    EXPECT_EQ(def->instances.count, 1);
    EXPECT_EQ(def->instancesAll.count, 1);
}

// ---- sprites, images and alarms ---------------------------------------------------------

TEST_F(Instance, SpriteChangeResetsAnImageIndexPastTheLastFrame)
{
    CInstanceServices services;
    services.spriteFrameCount = FrameCount;
    Instance_SetServices(services);
    // With 4 frames, 3.9 is kept and 4.0 goes to 0; a negative index is left alone. NAN compares
    // false with any number, so a plain "index >= frames" test would let it through, yet it has to
    // end at 0. Sprite 9 makes FrameCount return -1, which counts as 0 frames, so even 0.5 is
    // reset.
    struct Case {
        int32_t sprite;
        float before;
        float after;
    } cases[] = {
        {1, 5.5f, 0.0f}, {1, 3.9f, 3.9f}, {1, 4.0f, 0.0f}, {1, -0.5f, -0.5f},
        {1, NAN, 0.0f},  {2, 0.9f, 0.9f}, {2, 1.0f, 0.0f}, {9, 0.5f, 0.0f},  // no sprite: 0 frames
    };
    CInstance instance(0, 0, 100000, -1, false);
    for (const Case& c : cases) {
        // Written straight to the field so that each case starts from its own value. The first
        // five cases all set sprite 1 on the same instance, so the frame check has to run even
        // when the sprite number stays the same.
        instance.image_index = c.before;
        instance.SetSpriteIndex(c.sprite);
        EXPECT_EQ(instance.sprite_index, c.sprite);
        EXPECT_FLOAT_EQ(instance.image_index, c.after) << c.sprite << " " << c.before;
    }
    instance.SetSpriteIndex(1);
    EXPECT_EQ(instance.GetImageNumber(), 4);
    instance.SetSpriteIndex(9);
    // The service's -1 for a sprite that doesn't exist is turned into 0 here and does not reach
    // the caller.
    EXPECT_EQ(instance.GetImageNumber(), 0);
}

// A new instance gets a skeleton for its definition's sprite when the sprite
// exists and the skeleton service makes one, as a later sprite change would.
TEST_F(Instance, ConstructionMakesTheSkeletonOfAnExistingSprite)
{
    // Static so that the lambdas below can use it without a capture.
    static std::vector<int32_t> asked;
    // Just a recognisable address for comparing pointers. It points at the vector, not at a
    // skeleton, so nothing may read through it as one.
    static CSkeletonInstance* const kFigure = reinterpret_cast<CSkeletonInstance*>(&asked);
    asked.clear();
    CInstanceServices services;
    services.spriteFrameCount = FrameCount;
    services.skeletonCreate = [](int32_t sprite) {
        asked.push_back(sprite);
        return kFigure;
    };
    // Does nothing, since the figure is the address of a static vector and must not be freed.
    services.skeletonDelete = [](CSkeletonInstance*) {};
    Instance_SetServices(services);
    // For 9 and -1 FrameCount gives -1, so no skeleton is made and the create service is not even
    // asked: the recorded list has to stay empty, not just the pointer null.
    struct Case {
        int32_t sprite;
        bool made;
    } cases[] = {{1, true}, {2, true}, {9, false}, {-1, false}};
    for (const Case& c : cases) {
        CObject* def = Def();
        def->spriteIndex = c.sprite;
        asked.clear();
        CInstance instance(0, 0, 100000, def->index, false);
        EXPECT_EQ(instance.skeleton, c.made ? kFigure : nullptr) << c.sprite;
        EXPECT_EQ(asked, c.made ? std::vector<int32_t>{c.sprite} : std::vector<int32_t>{}) << c.sprite;
        EXPECT_FLOAT_EQ(instance.image_index, 0.0f);
    }
}

// The angle and scale setters compare with the current value first and leave the box and the
// service alone when nothing changes. SetMaskIndex makes no such comparison.
TEST_F(Instance, ImageSettersMarkTheBoxDirtyOnlyWhenTheValueChanges)
{
    CInstanceServices services;
    services.collisionMarkDirty = CountDirty;
    Instance_SetServices(services);
    CInstance instance(0, 0, 100000, -1, false);
    // The "same" values are the defaults of a new instance, 0 for the angle and 1 for the scales,
    // so they have to be tried before the "other" value replaces them.
    struct Case {
        const char* name;
        void (*set)(CInstance&, float);
        float same;
        float other;
    } cases[] = {
        {"angle", [](CInstance& i, float v) { i.SetImageAngle(v); }, 0.0f, 45.0f},
        {"xscale", [](CInstance& i, float v) { i.SetImageXscale(v); }, 1.0f, 2.0f},
        {"yscale", [](CInstance& i, float v) { i.SetImageYscale(v); }, 1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because the case before has left the flag set and the counter at
        // 1.
        instance.bboxDirty = false;
        g_dirtyCalls = 0;
        c.set(instance, c.same);
        EXPECT_FALSE(instance.bboxDirty);
        EXPECT_EQ(g_dirtyCalls, 0);
        c.set(instance, c.other);
        EXPECT_TRUE(instance.bboxDirty);
        EXPECT_EQ(g_dirtyCalls, 1);
    }
    instance.bboxDirty = false;
    // The unbound instance already has mask -1, so this sets the value it holds and still marks
    // the box.
    instance.SetMaskIndex(-1);  // always marks
    EXPECT_TRUE(instance.bboxDirty);
    EXPECT_FLOAT_EQ(instance.image_angle, 45.0f);
    EXPECT_FLOAT_EQ(instance.image_yscale, -1.0f);
}

// The range check must hold on reading and writing alike: a write to 12 may not land in whatever
// follows the array. 0xffffffff is what -1 becomes as an unsigned 32-bit index, so one upper bound
// turns away negative numbers too.
TEST_F(Instance, AlarmsOutsideZeroToElevenReadMinusOneAndIgnoreWrites)
{
    CInstance instance(0, 0, 100000, -1, false);
    instance.SetAlarm(11, 3);
    instance.SetAlarm(12, 5);
    instance.SetAlarm(0xffffffffu, 5);
    EXPECT_EQ(instance.GetAlarm(11), 3);
    EXPECT_EQ(instance.GetAlarm(12), -1);
    EXPECT_EQ(instance.GetAlarm(0xffffffffu), -1);
    // Alarms 0 to 10 still hold their -1, so neither refused write was wrapped or clamped into the
    // array.
    for (int a = 0; a < 11; ++a) EXPECT_EQ(instance.GetAlarm(a), -1);
}

// ---- the id table -------------------------------------------------------------------------

// The id table's entries in its walk order.
std::vector<std::pair<int32_t, CInstance*>> WalkOf(CInstanceIdTable& table)
{
    std::vector<std::pair<int32_t, CInstance*>> seen;
    // Copies the pairs out, so a walk taken earlier stays as it was when the table changes. The
    // callback leaves the table alone while it is being walked.
    table.ForEach([&](int32_t key, CInstance* value) { seen.emplace_back(key, value); });
    return seen;
}

// The mask is the bucket count less one, 512 - 1 = 511, so id & 511 gives the bucket. Lookups on
// the empty table must already work and give null.
TEST_F(Instance, IdTableIsReadyBeforeAnyInstanceAndHas512Buckets)
{
    EXPECT_EQ(Instance_IdMap.Mask(), 511);
    EXPECT_EQ(Instance_IdMap.Count(), 0);
    EXPECT_EQ(Instance_FindById(100000), nullptr);
    EXPECT_EQ(Instance_FindById(-4), nullptr);
}

// Entering, counting, walking and removing treat -4 like any other id; the refusal belongs to
// Instance_FindById. The table's own Find does return entries with negative ids.
TEST_F(Instance, IdTableChainsIdsOfOneBucketAndNeverFindsANegativeId)
{
    CInstance a(0, 0, 100000, -1, false), b(0, 0, 100512, -1, false), c(0, 0, 100001, -1, false);
    // 100000 is 195 * 512 + 160, and 100512 is one bucket count further on, so both fall in bucket
    // 160. The chain checks below mean nothing unless the two ids share a bucket.
    ASSERT_EQ(100000 & 511, 100512 & 511);
    Instance_IdMapAdd(a.id, &a);
    Instance_IdMapAdd(b.id, &b);
    Instance_IdMapAdd(c.id, &c);
    Instance_IdMapAdd(-4, &c);
    EXPECT_EQ(Instance_IdMap.Count(), 4);
    EXPECT_EQ(Instance_FindById(100000), &a);
    EXPECT_EQ(Instance_FindById(100512), &b);
    EXPECT_EQ(Instance_FindById(100001), &c);
    EXPECT_EQ(Instance_FindById(-4), nullptr);
    using W = std::vector<std::pair<int32_t, CInstance*>>;
    // Bucket 160 (a, then b), 161, then 508 (-4 as unsigned).
    EXPECT_EQ(WalkOf(Instance_IdMap), (W{{100000, &a}, {100512, &b}, {100001, &c}, {-4, &c}}));
    // Removing a must leave b, its neighbour in the bucket, findable. The second removal finds no
    // entry and reports false.
    EXPECT_TRUE(Instance_IdMapRemove(100000));
    EXPECT_FALSE(Instance_IdMapRemove(100000));
    EXPECT_EQ(Instance_FindById(100000), nullptr);
    EXPECT_EQ(Instance_FindById(100512), &b);
    EXPECT_EQ(WalkOf(Instance_IdMap), (W{{100512, &b}, {100001, &c}, {-4, &c}}));
    // The entries must be dropped without deleting what they point to, as a, b and c are on the
    // stack.
    Instance_IdMapClear(HASH_RELEASE_NONE);
    EXPECT_EQ(Instance_IdMap.Count(), 0);
    EXPECT_EQ(Instance_FindById(100512), nullptr);
}

// Ids whose index slots collide, wrap past the end of the index or form long
// runs; removals in a scattered order. After every step each id left finds
// the instance entered first under it, and one gone finds nothing.
TEST_F(Instance, IdTableFindsEveryIdThroughCollisionsRunsAndRemovals)
{
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
    };
    // Three shapes of ids: 300 in a row; multiples of 4096, which all fall in bucket 0 because
    // 4096 is 8 * 512; and a mix of spread, very large and small ids, which turn negative once k
    // passes 63. The largest is 2147483000 + 298 = 2147483298, still within int32_t. In the mix,
    // id 7 comes up twice as well, from k = 0 and from 63 - 56.
    std::vector<int32_t> run, sameLowBits, mixed;
    for (int32_t k = 0; k < 300; ++k) run.push_back(100000 + k);
    for (int32_t k = 0; k < 200; ++k) sameLowBits.push_back(k * 4096);
    for (int32_t k = 0; k < 300; ++k) mixed.push_back((k % 3 == 0) ? 7 + k * 1024 : (k % 3 == 1) ? 2147483000 + k : 63 - k);
    mixed.push_back(mixed[10]);  // one id entered twice, for two instances
    const Case cases[] = {{"run", run}, {"same low bits", sameLowBits}, {"mixed", mixed}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CInstance>> made;
        // The model the table is checked against: the first entry of an id here is the one
        // Instance_FindById has to return, so entries must be appended and erased in step with the
        // table.
        std::vector<std::pair<int32_t, CInstance*>> live;  // in the order entered
        for (int32_t id : c.ids) {
            made.push_back(std::make_unique<CInstance>(0.0f, 0.0f, id, -1, false));
            Instance_IdMapAdd(id, made.back().get());
            live.emplace_back(id, made.back().get());
        }
        // The same instance entered again under another id.
        Instance_IdMapAdd(123, made[1].get());
        live.emplace_back(123, made[1].get());
        auto check = [&](const char* step) {
            for (const auto& [id, instance] : live) {
                CInstance* first = nullptr;
                for (const auto& [other, candidate] : live)
                    if (other == id && !first) first = candidate;
                // Instance_FindById gives null for a negative id even when it is entered, so those
                // entries are covered by the count alone.
                if (id >= 0) {
                    EXPECT_EQ(Instance_FindById(id), first) << c.name << " " << step << " id " << id;
                }
            }
            EXPECT_EQ(Instance_IdMap.Count(), static_cast<int>(live.size())) << c.name << " " << step;
        };
        check("entered");
        // A fixed seed, so that a failing order of removals comes up again on the next run.
        std::mt19937 random(5);
        // Stops with one entry left, so the clear after the loop has something to drop and the
        // distribution never gets an empty range.
        while (live.size() > 1) {
            const size_t at = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
            const int32_t id = live[at].first;
            // Removal by id drops the first node of the id.
            size_t first = 0;
            while (live[first].first != id) ++first;
            // Holds for negative ids too, which can be removed though not found. The test stops
            // here on failure, since from then on the model and the table would no longer match.
            ASSERT_TRUE(Instance_IdMapRemove(id)) << c.name;
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(first));
            // An id held by a second entry must still be found after one removal, so null is
            // expected only when no entry of it is left.
            if (id >= 0 && std::none_of(live.begin(), live.end(), [id](const auto& e) { return e.first == id; })) {
                EXPECT_EQ(Instance_FindById(id), nullptr) << c.name << " id " << id;
            }
            // The check compares every entry with every other, so it runs at sizes divisible by 37
            // and not after each removal.
            if (live.size() % 37 == 0) check("removing");
        }
        check("removed");
        // Drops the last entry without deleting its instance, which the unique_ptr in made owns.
        Instance_IdMapClear(HASH_RELEASE_NONE);
        EXPECT_EQ(Instance_IdMap.Count(), 0);
    }
}

// ---- depth order -----------------------------------------------------------------------------

TEST_F(Instance, DepthListKeepsInsertionOrderAmongEqualDepths)
{
    CObject* def = Def();
    CInstance* a = Make(def, 0);
    CInstance* b = Make(def, 0);
    CInstance* c = Make(def, 0);
    EXPECT_EQ(Walk(room->instances), (V{a, b, c}));
    CInstance* low = Make(def, -10);
    CInstance* high = Make(def, 10);
    EXPECT_EQ(Walk(room->instances), (V{low, a, b, c, high}));
    EXPECT_EQ(room->instances.head, low);
    EXPECT_EQ(room->instances.tail, high);
    EXPECT_EQ(room->instances.count, 5);
    // Goes after a, b and c, the entries already at depth 0, and before high.
    CInstance* mid = Make(def, 0);
    EXPECT_EQ(Walk(room->instances), (V{low, a, b, c, mid, high}));

    // A depth change waits for the re-insertion.
    b->depth = 20;
    EXPECT_EQ(Walk(room->instances), (V{low, a, b, c, mid, high}));
    // sortDepth is the depth the list was last ordered by. It keeps the old value until
    // re-insertion, so the list stays consistent with its own key while depth has already changed.
    EXPECT_FLOAT_EQ(b->sortDepth, 0.0f);
    // Writing the depth field directly queues nothing, so the test queues the instance itself.
    PendingDepthChangeList.AddUnique(b);
    UpdateActiveLists();
    EXPECT_EQ(Walk(room->instances), (V{low, a, c, mid, high, b}));
    EXPECT_FLOAT_EQ(b->sortDepth, 20.0f);
    EXPECT_EQ(PendingDepthChangeList.Count(), 0);

    // The list links both ways.
    std::vector<CInstance*> back;
    for (CInstance* i = room->instances.tail; i; i = i->listPrev) back.push_back(i);
    EXPECT_EQ(back, (V{b, high, mid, c, a, low}));

    room->instances.Remove(c);
    EXPECT_EQ(c->listNext, nullptr);
    EXPECT_EQ(c->listPrev, nullptr);
    EXPECT_EQ(room->instances.count, 5);
    // The count must not drop for an instance that is in no list, nor, on the next line, for one
    // that is in a different list: a belongs to the active list, so the deactivated list has to
    // leave its links alone.
    room->instances.Remove(c);  // not in the list: nothing
    room->deactivated.Remove(a);
    EXPECT_EQ(room->instances.count, 5);
    // Back at depth 0, c lands behind mid: insertion order among equals counts from the latest
    // insertion, not from the first.
    room->instances.AddByDepth(c);
    EXPECT_EQ(Walk(room->instances), (V{low, a, mid, c, high, b}));
}

// A queued depth change must not pull a deactivated instance into the active list. The new depth
// takes effect on activation: a comes back at 9, behind b at 5, where its old depth 0 would have
// put it in front.
TEST_F(Instance, DepthChangesOfDeactivatedInstancesWait)
{
    CObject* def = Def();
    CInstance* a = Make(def, 0);
    CInstance* b = Make(def, 5);
    Deactivate(a, true);
    a->depth = 9;
    PendingDepthChangeList.AddUnique(a);
    UpdateActiveLists();
    EXPECT_EQ(Walk(room->instances), V{b});
    EXPECT_EQ(Walk(room->deactivated), V{a});
    Deactivate(a, false);
    EXPECT_EQ(Walk(room->instances), (V{b, a}));
}

// ---- object change -----------------------------------------------------------------------------

TEST_F(Instance, ChangeObjectRebindsAtOnceAndMovesListsWhenApplied)
{
    // Depths 5 and 7 lie on either side of the 6 given to other, so the move shows in the room's
    // order once the change is applied.
    CObject* from = Def(-1, 5);
    CObject* to = Def(-1, 7);
    from->flags = OBJECT_FLAG_SOLID;
    from->maskIndex = 3;
    to->flags = OBJECT_FLAG_VISIBLE | OBJECT_FLAG_PERSISTENT;
    to->maskIndex = 4;
    to->spriteIndex = 6;
    CInstance* other = Make(from, 6);
    CInstance* instance = Make(from, 5);
    EXPECT_EQ(Walk(room->instances), (V{instance, other}));

    instance->ChangeObject(to->index);
    EXPECT_EQ(instance->object_index, to->index);
    EXPECT_EQ(instance->object, to);
    // Remembers whose lists the instance is still in, so that the update knows where to take it
    // out.
    EXPECT_EQ(instance->previousObject, from);
    EXPECT_EQ(instance->mask_index, 4);
    EXPECT_EQ(instance->sprite_index, 6);
    EXPECT_FLOAT_EQ(instance->depth, 7.0f);
    // The flags are replaced, not merged: solid came from the old definition and goes because the
    // new one lacks it.
    EXPECT_FALSE(instance->solid);
    EXPECT_TRUE(instance->visible);
    EXPECT_TRUE(instance->persistent);
    EXPECT_TRUE(instance->bboxDirty);
    EXPECT_EQ(PendingObjectChangeList.Count(), 1);
    EXPECT_EQ(PendingDepthChangeList.Count(), 1);
    // Still in the old lists until the change is applied.
    EXPECT_EQ(Walk(from->instances), (V{other, instance}));
    EXPECT_EQ(to->instances.count, 0);

    UpdateActiveLists();
    EXPECT_EQ(instance->previousObject, nullptr);
    EXPECT_EQ(Walk(from->instances), V{other});
    EXPECT_EQ(Walk(to->instances), V{instance});
    EXPECT_EQ(Walk(room->instances), (V{other, instance}));
    EXPECT_EQ(PendingObjectChangeList.Count(), 0);
}

// In this mode an object change leaves the depth alone and so queues no depth change, but the move
// between the definitions' lists is still queued and applied.
TEST_F(Instance, VersionTwoObjectChangeKeepsTheDepth)
{
    g_Version2 = true;
    CObject* from = Def(-1, 5);
    CObject* to = Def(-1, 7);
    CInstance* instance = Make(from, 5);
    instance->ChangeObject(to->index);
    EXPECT_FLOAT_EQ(instance->depth, 5.0f);
    EXPECT_EQ(PendingDepthChangeList.Count(), 0);
    UpdateActiveLists();
    EXPECT_EQ(Walk(to->instances), V{instance});
}

// Until the update the instance is still listed under a. If the second change noted b as the
// previous object, the update would look for the instance in the wrong lists and leave it behind
// in a's. Being queued once, it also enters c's lists once.
TEST_F(Instance, RepeatedChangesBeforeTheUpdateLeaveTheFirstObjectOnce)
{
    CObject* a = Def();
    CObject* b = Def();
    CObject* c = Def();
    CInstance* instance = Make(a);
    instance->ChangeObject(b->index);
    instance->ChangeObject(c->index);
    EXPECT_EQ(instance->previousObject, a);
    EXPECT_EQ(PendingObjectChangeList.Count(), 1);
    UpdateActiveLists();
    EXPECT_EQ(a->instancesAll.count, 0);
    EXPECT_EQ(b->instancesAll.count, 0);
    EXPECT_EQ(Walk(c->instancesAll), V{instance});
}

// An object change applied while deactivated must not enter the instance in the new definition's
// lists. The second update then has both an object change and an activation for the same instance;
// each could list it, and the count of 1 shows that it is entered once.
TEST_F(Instance, ChangeOfADeactivatedInstanceListsItOnceWhenActivated)
{
    CObject* from = Def();
    CObject* to = Def();
    CInstance* instance = Make(from);
    Deactivate(instance, true);
    instance->ChangeObject(to->index);
    UpdateActiveLists();
    EXPECT_EQ(to->instances.count, 0);
    EXPECT_EQ(Walk(room->deactivated), V{instance});
    instance->ChangeObject(from->index);
    instance->SetDeactivated(false);
    PendingActivationList.AddUnique(instance);
    UpdateActiveLists();
    EXPECT_EQ(Walk(from->instances), V{instance});
    EXPECT_EQ(from->instancesAll.count, 1);
    EXPECT_EQ(to->instancesAll.count, 0);
}

// ---- copying -------------------------------------------------------------------------------------

TEST_F(Instance, CopyFromCopiesFieldsVariablesAndTheId)
{
    CObject* def = Def(-1, 3);
    CInstance* source = Make(def, 3);
    // The values differ from a new instance's defaults, so a field that CopyFrom leaves out shows
    // up as a default below.
    source->x = 10;
    source->vspeed = -2;
    source->gravity_direction = 90;
    source->image_blend = 0x123456;
    source->mask_index = 8;
    source->bbox_right = 44;
    source->alarm[7] = 30;
    source->path_index = 2;
    source->path_endaction = 3;
    source->pathXStart = 99;
    source->timeline_loop = true;
    source->outsideRoom = true;
    source->layer = 12;
    source->created = true;
    source->destroyEventsDone = true;
    source->markedDestroyed = true;
    RValue_SetReal(source->FindOrAllocSlot(3), 7.5);
    RValue_SetString(source->FindOrAllocSlot(40), "pyrel");

    // Starts with an id, a flag and a variable of its own, to show that copying replaces the id
    // and the variables and clears carriedOver.
    CInstance copy(0, 0, 0, -1, false);
    copy.carriedOver = true;
    RValue_SetReal(copy.FindOrAllocSlot(99), 1.0);  // its own map goes
    // The copy is bound to the source's definition and listed behind it in def->instances. It
    // joins no room list, as the null listOwner below shows, and is not entered in the id table by
    // this test either.
    copy.CopyFrom(source, true);
    EXPECT_EQ(copy.id, source->id);
    EXPECT_EQ(copy.object, def);
    EXPECT_EQ(copy.object_index, def->index);
    EXPECT_EQ(Walk(def->instances), (V{source, &copy}));
    EXPECT_FLOAT_EQ(copy.x, 10);
    EXPECT_FLOAT_EQ(copy.vspeed, -2);
    EXPECT_FLOAT_EQ(copy.gravity_direction, 90);
    EXPECT_EQ(copy.image_blend, 0x123456u);
    EXPECT_EQ(copy.mask_index, 8);
    EXPECT_EQ(copy.bbox_right, 44);
    EXPECT_EQ(copy.alarm[7], 30);
    EXPECT_EQ(copy.path_index, 2);
    EXPECT_EQ(copy.path_endaction, 3);
    EXPECT_TRUE(copy.timeline_loop);
    EXPECT_TRUE(copy.outsideRoom);
    EXPECT_TRUE(copy.markedDestroyed);
    EXPECT_EQ(copy.layer, 12);
    EXPECT_FLOAT_EQ(copy.depth, 3);
    EXPECT_FALSE(copy.carriedOver);
    // Not copied.
    EXPECT_FLOAT_EQ(copy.pathXStart, 0);
    EXPECT_FALSE(copy.created);
    EXPECT_FALSE(copy.destroyEventsDone);
    EXPECT_EQ(copy.listOwner, nullptr);
    // Variables are copies in cells of their own.
    RValue* real = copy.slotMap->FindCell(3);
    RValue* text = copy.slotMap->FindCell(40);
    // Stops the test before the cells are read through these pointers.
    ASSERT_NE(real, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(real, source->slotMap->FindCell(3));
    EXPECT_DOUBLE_EQ(real->val, 7.5);
    EXPECT_EQ(text->Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(text->pStr->text, "pyrel");
    EXPECT_EQ(copy.slotMap->FindCell(99), nullptr);
    // The source's string is replaced after the copy was made; the copy must keep the old text, so
    // a change to one instance's variable can't reach the other.
    RValue_SetString(source->FindOrAllocSlot(40), "changed");
    EXPECT_STREQ(text->pStr->text, "pyrel");
    EXPECT_EQ(copy.slotMap->capacity, 8);
}

// ---- deactivation -------------------------------------------------------------------------------

TEST_F(Instance, DeactivationRoundTripMovesBetweenTheRoomsLists)
{
    // Static so that the lambda can count without a capture, and therefore set to zero again on
    // the next line.
    static int layerCalls;
    layerCalls = 0;
    CInstanceServices services;
    services.layerUpdateActivation = [](CRoom*, CInstance*) { ++layerCalls; };
    Instance_SetServices(services);
    CObject* parent = Def();
    CObject* def = Def(parent->index);
    CInstance* a = Make(def, 0);
    CInstance* b = Make(def, 1);
    CInstance* c = Make(def, 2);

    a->SetDeactivated(true);
    EXPECT_EQ(layerCalls, 0);  // layers only in layer mode
    EXPECT_EQ(Walk(room->instances), (V{a, b, c}));  // nothing moves before the update
    PendingActivationList.AddUnique(a);
    c->SetDeactivated(true);
    PendingActivationList.AddUnique(c);
    UpdateActiveLists();
    EXPECT_EQ(Walk(room->instances), V{b});
    EXPECT_EQ(Walk(room->deactivated), (V{a, c}));
    EXPECT_EQ(Walk(def->instances), V{b});
    EXPECT_EQ(Walk(parent->instancesAll), V{b});
    EXPECT_EQ(PendingActivationList.Count(), 0);
    // Deactivation takes an instance out of the walks but not out of the id table.
    EXPECT_EQ(Instance_FindById(a->id), a);

    g_Version2 = true;
    // SetDeactivated changes the flag and, in this mode, tells the layers; queuing in
    // PendingActivationList is left to the caller, here as above.
    a->SetDeactivated(false);
    EXPECT_EQ(layerCalls, 1);
    PendingActivationList.AddUnique(a);
    UpdateActiveLists();
    EXPECT_EQ(Walk(room->instances), (V{a, b}));
    EXPECT_EQ(Walk(room->deactivated), V{c});
    // Activation appends to the definition's list, so a now follows b, while in the room's list
    // its depth 0 puts it in front again.
    EXPECT_EQ(Walk(def->instances), (V{b, a}));
    EXPECT_EQ(Walk(parent->instancesAll), (V{b, a}));
    // Every one of the three instances is in exactly one of the room's two lists, so the counts
    // still add up to 3.
    EXPECT_EQ(room->instances.count + room->deactivated.count, 3);
}

// ---- destruction ---------------------------------------------------------------------------------

TEST_F(Instance, DestroyRunsDestroyThenCleanUpOnce)
{
    // Static so that the hook can record without a capture.
    static std::vector<std::pair<int, int>> events;
    static CInstance* seenSelf;
    events.clear();
    Instance_PerformEventHook = [](CInstance* self, CInstance*, int type, int number) {
        seenSelf = self;
        events.push_back({type, number});
    };
    CInstance* instance = Make(Def());
    instance->Destroy();
    // The second call must run no events and count nothing, so events holds one pair of entries
    // and Instance_DestroyedCount stays at 1.
    instance->Destroy();
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{EVENT_DESTROY, 0}, {EVENT_CLEANUP, 0}}));
    EXPECT_EQ(seenSelf, instance);
    EXPECT_TRUE(instance->markedDestroyed);
    EXPECT_TRUE(instance->destroyEventsDone);
    EXPECT_EQ(Instance_DestroyedCount, 1);
    // Marked, not removed: the room removes it later.
    EXPECT_EQ(Walk(room->instances), V{instance});
}

// The deleted instance is put in as many places as possible: room, definition and parent lists, id
// table, the pending lists and a ring. A pointer to it left in one of them would be followed after
// the memory is gone. The instance called pending is queued beside it, to show that others'
// entries survive.
TEST_F(Instance, DeletedInstanceLeavesEveryStructure)
{
    CObject* parent = Def();
    CObject* def = Def(parent->index);
    CInstance* keep = Make(def);
    CInstance* gone = Make(def);
    CInstance* pending = Make(parent);
    pending->ChangeObject(def->index);
    gone->ChangeObject(parent->index);
    PendingActivationList.AddUnique(gone);
    // A ring with a sentinel, as the collection list of `with` is.
    CInstanceLink ring;
    ring.Init(nullptr);
    // The first argument is the link to go behind, the second the ring's sentinel; in an empty
    // ring both are the sentinel.
    gone->envLink.LinkAfter(&ring, &ring);

    // Read before the delete, as the instance can't be asked for its id afterwards.
    const int32_t id = gone->id;
    delete gone;
    EXPECT_EQ(Instance_FindById(id), nullptr);
    EXPECT_EQ(Walk(room->instances), (V{keep, pending}));
    EXPECT_EQ(Walk(def->instances), V{keep});
    // keep is of the child definition and is listed here through the parent; pending is still here
    // because its change has not been applied yet.
    EXPECT_EQ(Walk(parent->instancesAll), (V{keep, pending}));
    EXPECT_EQ(Walk(def->instancesAll), V{keep});
    EXPECT_EQ(PendingObjectChangeList.Count(), 1);
    EXPECT_EQ(PendingObjectChangeList[0], pending);
    EXPECT_EQ(PendingActivationList.Count(), 0);
    EXPECT_EQ(PendingDepthChangeList.Count(), 1);
    EXPECT_EQ(ring.next, &ring);
    EXPECT_EQ(ring.prev, &ring);
    // The surviving queue entry still works: pending now moves to def's list.
    UpdateActiveLists();
    EXPECT_EQ(Walk(def->instances), (V{keep, pending}));
}

// A deletion skips its own ring links only while no link is in any ring:
// with others queued, each deleted instance still leaves its rings, and the
// count of linked links follows every link and unlink.
TEST_F(Instance, DeletionLeavesRingsWhileOtherInstancesWaitInThem)
{
    CObject* def = Def();
    CInstance* first = Make(def);
    CInstance* second = Make(def);
    CInstance* third = Make(def);
    CInstanceLink ring;
    ring.Init(nullptr);
    CInstanceLink other;
    other.Init(nullptr);
    // The count is shared by the links of all instances, so the checks are relative to where it
    // stood.
    const int32_t before = CInstanceLink::linkedCount;
    first->envLink.LinkAfter(&ring, &ring);
    // Goes behind first, giving ring, first, second. The second argument still names the sentinel
    // and not the neighbour.
    second->envLink.LinkAfter(&first->envLink, &ring);
    third->movedLink.LinkAfter(&other, &other);
    EXPECT_EQ(CInstanceLink::linkedCount, before + 3);

    // Its neighbours must be joined to each other: ring and second then point at one another in
    // both directions.
    delete first;
    EXPECT_EQ(ring.next, &second->envLink);
    EXPECT_EQ(ring.prev, &second->envLink);
    EXPECT_EQ(second->envLink.prev, &ring);
    // second is still linked, so the count is above zero and third has to leave its ring, a
    // different one and through movedLink.
    delete third;
    EXPECT_EQ(other.next, &other);
    EXPECT_EQ(other.prev, &other);
    EXPECT_EQ(CInstanceLink::linkedCount, before + 1);
    second->envLink.Unlink();
    EXPECT_EQ(CInstanceLink::linkedCount, before);
    EXPECT_EQ(ring.next, &ring);
    // Unlinking what is in no ring counts nothing.
    second->envLink.Unlink();
    EXPECT_EQ(CInstanceLink::linkedCount, before);
    delete second;
}

int g_deleted = 0;
// Counts deletions through the virtual destructor, which runs even when the instance is deleted
// through a CInstance pointer. It adds no member, so it keeps the size of a CInstance.
struct CountedInstance : CInstance {
    using CInstance::CInstance;
    ~CountedInstance() override { ++g_deleted; }
};

// Instances are deleted while they sit in many lists at once, so each destructor has to take its
// own instance out without upsetting the rest. The count of destructor runs shows that none is
// missed and none deleted twice.
TEST_F(Instance, DeleteAllFreesEveryInstanceOnce)
{
    g_deleted = 0;
    CObject* parent = Def();
    CObject* def = Def(parent->index);
    int made = 0;
    // Ids that share buckets, instances in every kind of list.
    for (int k = 0; k < 1200; ++k) {
        // Ids for k = 0, 1 and 2 are 100000, 100512 and 101024, all in bucket 160. As k / 3 goes
        // no higher than 399, below 512, no id comes up twice.
        const int32_t id = 100000 + (k % 3) * 512 + k / 3;
        auto* instance = new CountedInstance(0, 0, id, (k % 2) ? def->index : parent->index, true);
        Instance_IdMapAdd(id, instance);
        ++made;
        // Put straight into the deactivated list without setting the flag; what counts here is
        // that both room lists have entries to give up.
        if (k % 5 == 0) room->deactivated.Append(instance);
        else room->instances.AddByDepth(instance);
        if (k % 7 == 0) instance->ChangeObject(parent->index);
        if (k % 11 == 0) PendingActivationList.AddUnique(instance);
    }
    // A copy sharing its source's id, entered under the same id.
    auto* twin = new CountedInstance(0, 0, 0, -1, false);
    // The twin has the id of the first instance but is in no room list, so the room's lists alone
    // would not lead to it. Deleting by id would also reach the older entry first; both have to
    // go, once each.
    twin->CopyFrom(Instance_FindById(100000), true);
    Instance_IdMapAdd(twin->id, twin);
    ++made;
    EXPECT_EQ(Instance_IdMap.Count(), made);

    Instance_DeleteAll();
    EXPECT_EQ(g_deleted, made);
    EXPECT_EQ(Instance_IdMap.Count(), 0);
    EXPECT_TRUE(WalkOf(Instance_IdMap).empty());
    EXPECT_EQ(room->instances.count, 0);
    // The count and the head are checked apart, since a count of zero alone would not show a
    // leftover pointer to a deleted instance.
    EXPECT_EQ(room->instances.head, nullptr);
    EXPECT_EQ(room->deactivated.count, 0);
    EXPECT_EQ(parent->instancesAll.count, 0);
    EXPECT_EQ(def->instances.first, nullptr);
    EXPECT_EQ(PendingObjectChangeList.Count(), 0);
    EXPECT_EQ(PendingActivationList.Count(), 0);
    EXPECT_EQ(PendingDepthChangeList.Count(), 0);
    Instance_DeleteAll();  // nothing left: nothing happens
    EXPECT_EQ(g_deleted, made);
}

}  // namespace

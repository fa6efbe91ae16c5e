// The run room: building it from a definition, purging destroyed instances,
// activation changes, legacy tiles, scrolling and the layer update.
#include <gtest/gtest.h>

#include <vector>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Timing.h"
#include "room_chunk.h"
#include "runner/Run/event_game.h"

using namespace room_test;

namespace {

// Builds small games and rooms in memory, drives CRoom directly and compares the instance lists,
// id table, tile array and layer elements it leaves behind. For the definition tests the data runs
// from RoomSpec records through BuildRooms and Room_Load to a definition, which CreateFrom then
// turns into a run room. The purge, activation and freeing tests work on the room inherited from
// EventGame, and the tile tests need no more than a bare CRoom. LayerUpdate links its own layers
// by hand and replaces the asset services with fixed answers. Much of the state is global (id
// table, timer, header, pending lists), so the fixtures put it back after each test.
struct RunRoomTest : EventGame {
    RoomArchive arch;
    uint8_t* base = nullptr;
    CRoom* run = nullptr;

    void SetUp() override
    {
        EventGame::SetUp();
        Room_Init();
        Room_SetServices({});
        Room_SetAssetServices({});
    }
    // The run room goes first, while the definitions and game data it was built from still exist;
    // deleting null is harmless for tests that built none. RunRoom is set back to the inherited
    // room before the base fixture tears down.
    void TearDown() override
    {
        delete run;
        Room_FreeAll();
        RunRoom = room;
        Code_FreeAll();
        GameData_Free();
        Room_SetAssetServices({});
        EventGame::TearDown();
    }
    // Loads from a copy of the built archive, passing both the chunk body and the start of the
    // whole file. The header is set before loading; its second argument, 1, keeps the room out of
    // layer mode, which LayerUpdate turns on with 2. Call Game first when the rooms place
    // instances of its objects.
    void Rooms(const std::vector<RoomSpec>& rooms)
    {
        arch = BuildRooms(rooms);
        base = GameData_TakeCopy(arch.a.b.data(), arch.a.b.size());
        SetHeader(15, 1);
        Room_Load(base + arch.body, arch.length, base);
    }
};

// An object that differs from the plain one only in depth, so that a test can tell depth order
// from the order of definition.
ObjSpec Deep(const char* name, int32_t depth)
{
    ObjSpec o = Obj(name, {});
    o.depth = depth;
    return o;
}

TEST_F(RunRoomTest, CreateFromPlacesTheDefinitionsInstances)
{
    // Object 0 has depth 0 and object 1 has depth -10, so the instance defined last must come
    // first in the room's list.
    Game({Deep("front", 0), Deep("back", -10)});
    RoomSpec r;
    r.width = 1024;
    r.speed = 50;
    r.caption = "Caption";
    InstanceSpec a;
    a.x = 10;
    a.y = 20;
    a.object = 0;
    a.id = 100010;
    a.code = 3;
    a.xscale = 2.0f;
    a.yscale = 0.5f;
    // The top byte is the alpha and the low three bytes are the blend colour: 0x80 is 128, giving
    // 128/255, and 0x112233 remains.
    a.colour = 0x80112233u;
    a.rotation = 45.0f;
    // It stands between two valid instances, so the build has to step over it and carry on rather
    // than stop there.
    InstanceSpec skipped;
    skipped.object = -1;
    skipped.id = 100011;
    InstanceSpec b;
    b.object = 1;
    b.id = 100012;
    r.instances = {a, skipped, b};
    TileSpec t;
    t.x = 5;
    t.y = 6;
    t.background = 2;
    t.depth = 1000;
    t.id = 10000001;
    // Split in the same way as an instance colour: alpha 0x40 / 255 = 64/255, blend 0xabcdef.
    t.colour = 0x40abcdefu;
    r.tiles = {t};
    Rooms({r});
    const CRoom* def = Room_FindByIndex(0);

    run = new CRoom();
    run->CreateFrom(def, true);
    EXPECT_EQ(run->width, 1024);
    EXPECT_EQ(run->speed, 50);
    EXPECT_STREQ(run->caption, "Caption");
    EXPECT_NE(run->caption, def->caption);  // a private copy
    // Unlike the caption, the definition is shared with the loaded room, because the run room was
    // not told to own a private one.
    EXPECT_EQ(run->definition, def->definition);
    EXPECT_FALSE(run->ownsPrivateDefinition);

    // Depth order: "back" (-10) first; object -1 made nothing.
    const std::vector<CInstance*> list = Walk(run->instances);
    // An assertion rather than an expectation, since list[1] is read next and must exist.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id, 100012);
    CInstance* made = list[1];
    EXPECT_EQ(made->id, 100010);
    EXPECT_EQ(made->x, 10.0f);
    EXPECT_EQ(made->y, 20.0f);
    EXPECT_EQ(made->image_xscale, 2.0f);
    EXPECT_EQ(made->image_yscale, 0.5f);
    EXPECT_EQ(made->image_blend, 0x112233u);
    EXPECT_FLOAT_EQ(made->image_alpha, 128.0f / 255.0f);
    EXPECT_EQ(made->image_angle, 45.0f);
    ASSERT_NE(made->creationCode, nullptr);
    EXPECT_EQ(made->creationCode->index, 3);
    EXPECT_EQ(Instance_FindById(100010), made);
    EXPECT_EQ(Instance_FindById(100011), nullptr);
    // The new instance is entered in three places: the room's list, the id table and its object's
    // own list.
    EXPECT_EQ(Walk(Object_FindByIndex(0)->instances), std::vector<CInstance*>{made});
    // The created ids keep the order of the definition, 100010 before 100012, although the room's
    // list is sorted by depth. The skipped id is not among them.
    EXPECT_EQ(std::vector<int32_t>(run->createdIds, run->createdIds + run->createdCount),
              (std::vector<int32_t>{100010, 100012}));

    ASSERT_EQ(run->tileCount, 1);
    const CRunTile& tile = run->tiles[0];
    EXPECT_EQ(tile.x, 5.0f);
    EXPECT_EQ(tile.index, 2);
    EXPECT_EQ(tile.depth, 1000.0f);
    EXPECT_EQ(tile.id, 10000001);
    EXPECT_EQ(tile.blend, 0xabcdefu);
    EXPECT_FLOAT_EQ(tile.alpha, 64.0f / 255.0f);
    EXPECT_TRUE(tile.visible);

    // A second build starts from nothing: the first build's instances go.
    run->CreateFrom(nullptr, true);
    EXPECT_EQ(run->instances.count, 0);
    EXPECT_EQ(Instance_FindById(100010), nullptr);
    // With no definition the width falls back to the default of 640; the 1024 of the first build
    // must not linger.
    EXPECT_EQ(run->width, 640);
}

TEST_F(RunRoomTest, CreateFromWithoutInstancesCopiesTheDefinitionOnly)
{
    Game({Deep("thing", 0)});
    RoomSpec r;
    InstanceSpec a;
    a.id = 100020;
    r.instances = {a};
    r.tiles = {TileSpec{}};
    Rooms({r});
    run = new CRoom();
    // Has to be set before CreateFrom, which reads it to decide whether the room gets a definition
    // of its own. The last expectation sees the result as a different pointer.
    run->ownsPrivateDefinition = true;
    run->CreateFrom(Room_FindByIndex(0), false);
    EXPECT_EQ(run->instances.count, 0);
    EXPECT_EQ(run->tileCount, 0);
    EXPECT_EQ(Instance_FindById(100020), nullptr);
    // The instance records stay readable through the block even though no instance was made from
    // them, so the id can still be read from record 0.
    ASSERT_EQ(run->instanceBlock->count, 1);
    EXPECT_EQ(Archive_I32(run->instanceBlock->records[0] + RoomInstanceRecord::kId), 100020);
    EXPECT_NE(run->definition, Room_FindByIndex(0)->definition);
}

// ---- purge and activation ----------------------------------------------------------------------

class Purge : public EventGame, public ::testing::WithParamInterface<int> {};

// Search callback that counts the hits; data must point to an int that the caller has set to zero.
bool CountFound(CInstance*, void* data)
{
    ++*static_cast<int*>(data);
    return true;
}

// The parameter is the destroyed count at the moment of the purge. At 250 the tree is kept and the
// stray entry is still found; at 251 the rebuild from the room's instances loses it.
TEST_P(Purge, TreeIsRebuiltOnlyAboveTwoHundredAndFifty)
{
    Game({Obj("thing", {})});
    g_CollisionSpatialTree = true;
    Collision_Reset();
    Collision_Install();
    CInstance* gone = Make(0);
    CInstance* kept = Make(0);
    Collision_AddInstance(gone);
    Collision_AddInstance(kept);
    // An entry no room instance has: only a rebuild drops it.
    auto* stray = new CInstance(0, 0, 999999, 0, false);
    const CollisionBox far{5000, 5000, 5010, 5010};
    Collision_Tree()->Insert(far, stray);

    // The mark and the count are set by hand, so the threshold is reached with a single destroyed
    // instance instead of hundreds.
    gone->markedDestroyed = true;
    Instance_DestroyedCount = GetParam();
    room->RemoveMarkedInstances();
    EXPECT_EQ(Walk(room->instances), std::vector<CInstance*>{kept});
    // The count starts again from zero after the purge, whether or not the tree was rebuilt.
    EXPECT_EQ(Instance_DestroyedCount, 0);
    int found = 0;
    g_InstanceTree->Search(far, CountFound, &found);
    EXPECT_EQ(found, GetParam() > 250 ? 0 : 1);

    // At 250 the tree still points to the stray, so it must be taken out before it is deleted. At
    // 251 the rebuild has already dropped it.
    if (found) g_InstanceTree->Remove(far, stray);
    delete stray;
    Collision_Reset();
    g_CollisionSpatialTree = false;
}

INSTANTIATE_TEST_SUITE_P(Count, Purge, ::testing::Values(250, 251));

// A marked instance of another list stays noted through removals until it is
// back in the room; one whose mark was taken back is forgotten; the noted
// list keeps only those left.
TEST_F(RunRoomTest, MarkedInstancesOutsideTheRoomStayNotedUntilRemoved)
{
    Game({Obj("thing", {})});
    CInstance* a = Make(0, 1.0f);
    CInstance* b = Make(0, 2.0f);
    CInstance* c = Make(0, 3.0f);
    CInstance* d = Make(0, 4.0f);
    // SetDeactivated alone does not move the instance; ApplyActivation carries out the move to the
    // deactivated list.
    b->SetDeactivated(true);
    room->ApplyActivation();
    for (CInstance* i : {a, b, c, d}) i->MarkDestroyed();
    // Clearing the flag directly leaves d among the noted instances, so the purge must check the
    // mark again before it removes anything.
    d->markedDestroyed = false;
    room->RemoveMarkedInstances();
    EXPECT_EQ(Walk(room->instances), std::vector<CInstance*>{d});
    EXPECT_EQ(Walk(room->deactivated), std::vector<CInstance*>{b});
    // Of four noted instances, a and c were removed and d was forgotten, which leaves b, still
    // marked but in the deactivated list.
    ASSERT_EQ(Instance_Marked().count, 1);
    EXPECT_EQ(Instance_Marked().items[0], b);
    // Purges that find nothing to remove must not lose the note, or b would never be deleted after
    // its return.
    for (int frame = 0; frame < 3; ++frame) room->RemoveMarkedInstances();
    EXPECT_EQ(Instance_Marked().count, 1);
    b->SetDeactivated(false);
    room->ApplyActivation();
    room->RemoveMarkedInstances();
    EXPECT_EQ(Walk(room->instances), std::vector<CInstance*>{d});
    EXPECT_EQ(Instance_Marked().count, 0);
    EXPECT_EQ(Instance_FindById(d->id), d);
}

TEST_F(RunRoomTest, ActivationMovesInstancesBetweenTheLists)
{
    Game({Obj("thing", {})});
    CInstance* a = Make(0, 5.0f);
    CInstance* b = Make(0, 1.0f);
    CObject* def = Object_FindByIndex(0);
    a->SetDeactivated(true);
    room->ApplyActivation();
    EXPECT_EQ(Walk(room->instances), std::vector<CInstance*>{b});
    EXPECT_EQ(Walk(room->deactivated), std::vector<CInstance*>{a});
    // A deactivated instance also leaves its object's list of active instances, and it comes back
    // there on activation.
    EXPECT_EQ(Walk(def->instances), std::vector<CInstance*>{b});
    a->SetDeactivated(false);
    room->ApplyActivation();
    EXPECT_EQ(Walk(room->instances), (std::vector<CInstance*>{b, a}));  // back by depth
    EXPECT_EQ(room->deactivated.count, 0);
    EXPECT_EQ(def->instances.count, 2);
}

TEST_F(RunRoomTest, DeleteInstanceLeavesEveryList)
{
    Game({Obj("thing", {})});
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    b->SetDeactivated(true);
    room->ApplyActivation();
    // An instance waiting for a depth change is also held by this list. Deletion must take it out,
    // or the list would keep a pointer to freed memory.
    PendingDepthChangeList.AddUnique(a);
    room->DeleteInstance(a);
    // The same call also has to work for an instance that sits in the deactivated list.
    room->DeleteInstance(b);
    EXPECT_EQ(room->instances.count, 0);
    EXPECT_EQ(room->deactivated.count, 0);
    EXPECT_EQ(PendingDepthChangeList.Count(), 0);
    EXPECT_EQ(Instance_FindById(100000), nullptr);
    EXPECT_EQ(Object_FindByIndex(0)->instances.count, 0);
}

TEST_F(RunRoomTest, FreeingTheRoomDeletesEveryInstanceOfBothListsAndLeavesThemReusable)
{
    Game({Obj("thing", {})});
    std::vector<int32_t> ids;
    // Depths 3 and 1 occur twice, so the freed list holds ties as well as single depths.
    for (float depth : {3.0f, 1.0f, 3.0f, 2.0f, 1.0f, 5.0f}) ids.push_back(Make(0, depth)->id);
    CInstance* sleeper = Make(0, 4.0f);
    ids.push_back(sleeper->id);
    sleeper->SetDeactivated(true);
    room->ApplyActivation();
    PendingDepthChangeList.AddUnique(Instance_FindById(ids[0]));
    // Each call empties one of the two lists; FreeAllInstances, tested below, does both at once.
    room->FreeInstances();
    room->FreeDeactivatedInstances();
    EXPECT_EQ(room->instances.count, 0);
    EXPECT_EQ(room->instances.head, nullptr);
    EXPECT_EQ(room->deactivated.head, nullptr);
    EXPECT_EQ(PendingDepthChangeList.Count(), 0);
    for (int32_t id : ids) EXPECT_EQ(Instance_FindById(id), nullptr) << id;
    EXPECT_EQ(Object_FindByIndex(0)->instances.count, 0);
    // Both per-object lists must be empty: the one of active instances and the one that also
    // covers deactivated ones.
    EXPECT_EQ(Object_FindByIndex(0)->instancesAll.count, 0);
    // The emptied list sorts new instances by depth again.
    CInstance* high = Make(0, 9.0f);
    CInstance* low = Make(0, -1.0f);
    CInstance* mid = Make(0, 4.0f);
    EXPECT_EQ(Walk(room->instances), (std::vector<CInstance*>{low, mid, high}));
    EXPECT_TRUE(room->instances.Indexed());
}

// A room freed whole leaves the table entries of instances that are not its
// own (another room's, a carried copy) as they are, even when the table holds
// as many entries as the room has instances.
TEST_F(RunRoomTest, FreeingAllInstancesKeepsTheTableEntriesOfOthers)
{
    Game({Obj("thing", {})});
    struct Case {
        const char* name;
        bool outsider;        // an instance of no room entered in the table
        bool firstUnentered;  // the room's first instance taken out of the table
    };
    // The room has four instances, the sleeper included. In the last case the table loses one of
    // them and gains the outsider, so it holds 4 - 1 + 1 = 4 entries again. Equal counts therefore
    // do not prove that the whole table belongs to the room and may simply be cleared.
    for (const Case& c : {Case{"only the room's", false, false}, Case{"the room's and one more", true, false},
                          Case{"as many, one not the room's", true, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> ids;
        for (float depth : {2.0f, 1.0f, 3.0f}) ids.push_back(Make(0, depth)->id);
        CInstance* sleeper = Make(0, 4.0f);
        ids.push_back(sleeper->id);
        sleeper->SetDeactivated(true);
        room->ApplyActivation();
        PendingDepthChangeList.AddUnique(sleeper);
        CInstance* outsider = nullptr;
        if (c.outsider) {
            outsider = new CInstance(0, 0, 900000, 0, false);
            Instance_IdMapAdd(outsider->id, outsider);
        }
        if (c.firstUnentered) Instance_IdMapRemove(ids[0]);

        room->FreeAllInstances();
        EXPECT_EQ(room->instances.count, 0);
        EXPECT_EQ(room->instances.head, nullptr);
        EXPECT_EQ(room->deactivated.count, 0);
        EXPECT_EQ(room->deactivated.head, nullptr);
        EXPECT_EQ(PendingDepthChangeList.Count(), 0);
        EXPECT_EQ(Object_FindByIndex(0)->instances.count, 0);
        EXPECT_EQ(Object_FindByIndex(0)->instancesAll.count, 0);
        for (int32_t id : ids) EXPECT_EQ(Instance_FindById(id), nullptr) << id;
        // The outsider's entry is the only one that may remain.
        EXPECT_EQ(Instance_IdMap.Count(), c.outsider ? 1 : 0);
        if (outsider) {
            EXPECT_EQ(Instance_FindById(900000), outsider);
            // Deleting the outsider takes it out of the id table too, so the next case starts with
            // an empty one.
            delete outsider;
        }
        // The emptied lists take instances again, sorted by depth.
        CInstance* high = Make(0, 9.0f);
        CInstance* low = Make(0, -1.0f);
        EXPECT_EQ(Walk(room->instances), (std::vector<CInstance*>{low, high}));
        EXPECT_TRUE(room->instances.Indexed());
        // The cases share one room, so the two instances made for the sorting check must go before
        // the next round.
        room->FreeAllInstances();
    }
}

// ---- legacy tiles -------------------------------------------------------------------------------

CRunTile Tile(float x, float y, float depth, int32_t w = 10, int32_t h = 10)
{
    CRunTile t;
    t.x = x;
    t.y = y;
    t.depth = depth;
    t.w = w;
    t.h = h;
    return t;
}

TEST(RunTiles, AddFindAndDelete)
{
    CRoom room;
    // The counter is raised before an id is handed out, so the first tile gets 10000001 and the
    // tile at index i gets 10000001 + i.
    Room_SetTileIdCounter(10000000);
    // The eleventh tile no longer fits the first ten places, which makes the array grow a second
    // time.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(room.AddRunTile(Tile(static_cast<float>(i), 0, 0)), i);
    EXPECT_EQ(room.tileCapacity, 20);  // grows by 10
    EXPECT_EQ(room.tiles[0].id, 10000001);
    EXPECT_EQ(room.cachedTileIndex, 10);
    EXPECT_EQ(room.FindTileIndex(10000004), 3);
    EXPECT_EQ(room.cachedTileIndex, 3);
    // Index 3 is also the cached index. After the deletion tile 10000005 moves down into it, so
    // the next search must compare ids and not trust the cache.
    room.DeleteTileAt(3);
    EXPECT_EQ(room.FindTileIndex(10000004), -1);
    EXPECT_EQ(room.FindTileIndex(10000005), 3);  // order kept
    // An index past the end is ignored; the count stays at 11 - 1 = 10.
    room.DeleteTileAt(99);
    EXPECT_EQ(room.tileCount, 10);
    while (room.tileCount > 0) room.DeleteTileAt(0);
    EXPECT_EQ(room.tiles, nullptr);  // the last one frees the array
    EXPECT_EQ(room.tileCapacity, 0);
    // A search must cope with the freed array, whatever index was cached last.
    EXPECT_EQ(room.FindTileIndex(10000011), -1);
}

TEST(RunTiles, FindAtTakesTheNearestCentreAndTheLowerIndexOnATie)
{
    CRoom room;
    room.AddRunTile(Tile(0, 0, 5, 20, 20));   // centre 10,10
    room.AddRunTile(Tile(10, 0, 5, 20, 20));  // centre 20,10
    room.AddRunTile(Tile(0, 0, 7, 40, 40));   // another depth
    EXPECT_EQ(room.FindTileAt(5, 15, 10), 0);  // both 5 away: the first
    // The point is 8 from the first centre and 2 from the second.
    EXPECT_EQ(room.FindTileAt(5, 18, 10), 1);
    // The second tile covers x from 10 up to, but not including, 30.
    EXPECT_EQ(room.FindTileAt(5, 30, 10), -1);  // right edge is outside
    EXPECT_EQ(room.FindTileAt(7, 30, 10), 2);
    // A negative scale spans to the left.
    CRunTile flipped = Tile(100, 0, 9, 10, 10);
    // Ten wide at x 100 with scale -1 covers 90 up to 100: 95 is inside, 100 is not.
    flipped.xscale = -1.0f;
    room.AddRunTile(flipped);
    EXPECT_EQ(room.FindTileAt(9, 95, 5), 3);
    EXPECT_EQ(room.FindTileAt(9, 100, 5), -1);
    // At depth 5 only the second tile (10 to 30) covers x 25, as the first ends at 20. The large
    // tile at depth 7 covers the point too but stays, which leaves three of four.
    room.DeleteTilesInRegion(5, 25, 10);
    EXPECT_EQ(room.tileCount, 3);
    EXPECT_EQ(room.tiles[0].x, 0.0f);
}

TEST(RunTiles, SortIsStableWithTheHighestDepthFirst)
{
    CRoom room;
    for (float d : {1.0f, 3.0f, 1.0f, 2.0f, 3.0f}) room.AddRunTile(Tile(0, 0, d));
    // The ids are noted before sorting, because the sort rearranges the tiles within the array.
    const int32_t ids[] = {room.tiles[0].id, room.tiles[1].id, room.tiles[2].id, room.tiles[3].id,
                           room.tiles[4].id};
    room.SortTiles();
    // Depths 1, 3, 1, 2, 3 sort to 3, 3, 2, 1, 1, and equal depths keep the order in which they
    // were added: indices 1, 4, 3, 0, 2.
    const std::vector<int32_t> expected = {ids[1], ids[4], ids[3], ids[0], ids[2]};
    std::vector<int32_t> got;
    for (int32_t i = 0; i < room.tileCount; ++i) got.push_back(room.tiles[i].id);
    EXPECT_EQ(got, expected);
}

TEST(RunTiles, DepthOperations)
{
    CRoom room;
    room.AddRunTile(Tile(0, 0, 1));
    room.AddRunTile(Tile(0, 0, 2));
    room.AddRunTile(Tile(0, 0, 1));
    room.HideTilesAtDepth(1);
    EXPECT_FALSE(room.tiles[0].visible);
    EXPECT_TRUE(room.tiles[1].visible);
    room.ShowTilesAtDepth(1);
    EXPECT_TRUE(room.tiles[2].visible);
    // The shift is added to the position of the tiles at depth 1; the tile at depth 2 stays where
    // it is.
    room.ShiftTilesAtDepth(1, 4, -2);
    EXPECT_EQ(room.tiles[2].x, 4.0f);
    EXPECT_EQ(room.tiles[2].y, -2.0f);
    EXPECT_EQ(room.tiles[1].x, 0.0f);
    // All three tiles now share depth 2, so the single deletion that follows empties and frees the
    // array.
    room.ChangeTileDepth(1, 2);
    room.DeleteTilesAtDepth(2);
    EXPECT_EQ(room.tileCount, 0);
    EXPECT_EQ(room.tiles, nullptr);
}

// ---- per step -----------------------------------------------------------------------------------

TEST(RunRoomStep, BackgroundsScrollByTheirSpeeds)
{
    CRoom room;
    room.backgrounds[2].hspeed = 1.5f;
    room.backgrounds[2].vspeed = -2.0f;
    room.ScrollBackgrounds();
    room.ScrollBackgrounds();
    // Two steps add the speed twice: 2 * 1.5 = 3 and 2 * -2 = -4. Background 0 has no speed and
    // stays put.
    EXPECT_EQ(room.backgrounds[2].x, 3.0f);
    EXPECT_EQ(room.backgrounds[2].y, -4.0f);
    EXPECT_EQ(room.backgrounds[0].x, 0.0f);
}

// Two linked layers whose records are members of the fixture. The first holds a background, a
// sprite and a tilemap to animate; the second puts an instance element in front of a sprite, to
// show whether the walk gets past it.
struct LayerUpdate : ::testing::Test {
    CRoom* room = nullptr;
    double savedFps = 0.0;
    CLayer layer, second;
    CBackGM data;
    CLayerBackgroundElement background;
    CLayerSpriteElement sprite, hidden;
    CLayerTilemapElement map;
    CLayerInstanceElement element;
    CInstance* instance = nullptr;

    // Chains the elements in the given order and fills in the list's counts. Types must be set
    // beforehand, because others counts the elements that are not instances: 3 of 3 in the first
    // layer, 1 of 2 in the second.
    static void Link(CLayer& l, std::vector<CLayerElementBase*> elements)
    {
        CLayerElementBase* previous = nullptr;
        for (CLayerElementBase* e : elements) {
            e->layer = &l;
            e->prev = previous;
            if (previous) previous->next = e;
            else l.elements.head = e;
            previous = e;
        }
        l.elements.tail = previous;
        l.elements.count = static_cast<int32_t>(elements.size());
        l.elements.others = 0;
        for (CLayerElementBase* e : elements) l.elements.others += e->type != LAYER_ELEMENT_INSTANCE;
    }

    void SetUp() override
    {
        SetHeader(15, 2);
        savedFps = Timing_GameTimer().targetFPS;
        // The expected frames depend on 60 steps a second. The timer is global, so the old rate is
        // saved first and restored in TearDown.
        Timing_GameTimer().SetFPS(60.0);
        RoomAssetServices assets;
        // Sprite 3 has four frames; any other index has none.
        assets.spriteFrameCount = [](int32_t sprite) { return sprite == 3 ? 4 : 0; };
        assets.tileSetAnimation = [](int32_t set, int64_t* time, int32_t* frames) {
            if (set != 2) return false;
            *time = 100000;  // ten frames a second
            *frames = 4;
            return true;
        };
        Room_SetAssetServices(assets);

        room = new CRoom();
        data.index = 3;
        data.imageSpeed = 15.0f;
        // Speed type 0 counts frames per second, so 15 at 60 steps a second is 0.25 a step. Type
        // 1, used by the sprites, counts frames per step.
        data.speedType = 0;
        background.type = LAYER_ELEMENT_BACKGROUND;
        background.data = &data;
        sprite.type = LAYER_ELEMENT_SPRITE;
        sprite.sprite = 3;
        sprite.imageSpeed = 0.5f;
        sprite.speedType = 1;
        // Chosen so that the very first step passes the end: 3.75 + 0.5 = 4.25, which wraps to
        // 0.25.
        sprite.imageIndex = 3.75f;
        map.type = LAYER_ELEMENT_TILEMAP;
        map.tileSet = 2;
        layer.hspeed = 2.0f;
        layer.vspeed = -1.0f;
        Link(layer, {&background, &sprite, &map});

        // A layer whose walk stops at the element of a deactivated instance.
        instance = new CInstance(0, 0, 100001, -1, false);
        instance->deactivated = true;
        // The layer walk depends on this entry to tell a living instance from a deleted one, so it
        // is entered by hand here.
        Instance_IdMapAdd(100001, instance);
        element.type = LAYER_ELEMENT_INSTANCE;
        element.instanceId = 100001;
        element.instance = instance;
        hidden.type = LAYER_ELEMENT_SPRITE;
        hidden.sprite = 3;
        hidden.speedType = 1;
        Link(second, {&element, &hidden});

        layer.next = &second;
        second.prev = &layer;
        room->layers.head = &layer;
        room->layers.tail = &second;
        room->layers.count = 2;
    }
    void TearDown() override
    {
        // The records are this fixture's, not the pools'.
        room->layers = CLayerList{};
        delete room;
        delete instance;  // leaves the id table too
        Timing_GameTimer().SetFPS(savedFps);
        Room_SetAssetServices({});
        Header_Free();
    }
};

TEST_F(LayerUpdate, ElementsAnimateAndLayersMove)
{
    room->UpdateLayers();
    EXPECT_EQ(data.imageIndex, 0.25f);  // 15 frames a second at 60 steps a second
    EXPECT_EQ(sprite.imageIndex, 0.25f);  // 3.75 + 0.5 wrapped into 4 frames
    EXPECT_FLOAT_EQ(map.frame, 1.0f / 6.0f);
    EXPECT_EQ(layer.xoffset, 2.0f);
    EXPECT_EQ(layer.yoffset, -1.0f);
    EXPECT_EQ(hidden.imageIndex, 0.0f);  // behind a deactivated instance's element

    // Fifteen more steps make sixteen in all: 16 * 0.25 = 4 for the background. The tilemap frame
    // is compared with a tolerance because 1/6 has no exact binary form.
    for (int step = 1; step < 16; ++step) room->UpdateLayers();
    EXPECT_EQ(data.imageIndex, 0.0f);  // the sixteenth step reaches 4 and wraps
    EXPECT_NEAR(map.frame, 16.0 / 6.0, 1e-4);
    for (int step = 0; step < 9; ++step) room->UpdateLayers();
    EXPECT_NEAR(map.frame, 1.0 / 6.0, 1e-4);  // 25 steps of 1/6 of a frame, wrapped into 4

    // Once the instance is active the walk goes on behind its element, and the hidden sprite moves
    // for the first time, by its default speed of one frame.
    instance->deactivated = false;
    room->UpdateLayers();
    EXPECT_EQ(hidden.imageIndex, 1.0f);
}

// An element whose instance was deleted without leaving its layer is never
// read through (the walk goes on past it).
TEST_F(LayerUpdate, AnElementOfADeletedInstanceIsNotFollowed)
{
    // The element keeps its old pointer, which now dangles, so the update must go by the id table
    // instead. The fixture's pointer is cleared so that TearDown does not delete the instance
    // twice.
    delete instance;
    instance = nullptr;
    room->UpdateLayers();
    EXPECT_EQ(hidden.imageIndex, 1.0f);
}

TEST_F(LayerUpdate, NothingMovesOutsideLayerMode)
{
    // The layers stay linked and only the header changes, so nothing but the mode can stop the
    // update.
    SetHeader(15, 1);
    room->UpdateLayers();
    EXPECT_EQ(data.imageIndex, 0.0f);
    EXPECT_EQ(layer.xoffset, 0.0f);
}

TEST_F(LayerUpdate, ImageIndicesWrapBothWays)
{
    sprite.imageSpeed = -1.0f;
    sprite.imageIndex = 0.5f;
    data.index = 9;  // no such sprite: 0 frames, nothing to wrap into
    data.imageIndex = 5.0f;
    room->UpdateLayers();
    // 0.5 - 1 = -0.5, which wraps up by the four frames to 3.5.
    EXPECT_EQ(sprite.imageIndex, 3.5f);
    // With no frame count the index just grows, 5 + 0.25; wrapping into zero frames would have no
    // valid result.
    EXPECT_EQ(data.imageIndex, 5.25f);
}

}  // namespace

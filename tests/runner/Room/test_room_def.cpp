// Room definitions: the "ROOM" reader and its check on hand-made chunks, the
// room order, the lookups, and the definitions made at run time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "room_chunk.h"
#include "runner/Object/object_world.h"

using namespace room_test;

namespace {

// What the counting services below record. Their lambdas capture nothing, so they reach it through
// the global g_seen, which SetUp resets before each test.
struct Seen {
    // Counts the cameras made and also numbers them, since cameraFromView adds it to 100.
    int cameras = 0;
    std::vector<int32_t> destroyed;
    // A balance, not a total: physicsCreate adds one and physicsFree takes one away, so 0 after a
    // world was made means it was freed.
    int worlds = 0;
    float scale = 0.0f, gravityX = 0.0f, gravityY = 0.0f;
    // Starts at -1 so that a rate of 0 handed to physicsCreate can be told from no call at all.
    int32_t rate = -1;
};
Seen g_seen;
alignas(8) char g_world[8];  // what the physics maker hands out

// Each test starts with empty service tables. A test that counts cameras or worlds must install
// its services before Load, because the reader makes both while it reads the chunk.
struct RoomDef : ::testing::Test {
    RoomArchive arch;
    // Start of the archive the rooms were read from. The offsets in arch.places are added to it to
    // get the address of a record.
    uint8_t* base = nullptr;

    void SetUp() override
    {
        g_seen = Seen{};
        Code_InstallLink(TestCodeLink());
        Room_Init();
        Room_SetServices({});
        Room_SetAssetServices({});
    }
    void TearDown() override
    {
        // The rooms go first: freeing them calls the camera and physics services, which are still
        // installed here, and their definitions point into the archive that GameData_Free releases
        // further down.
        Room_FreeAll();
        Code_FreeAll();
        Code_InstallLink(nullptr);
        GameData_Free();
        Room_SetServices({});
        Room_SetAssetServices({});
    }
    // The archive becomes the current one, the header gets the version,
    // and the chunk is read.
    void Load(const std::vector<RoomSpec>& rooms, int version = 15, uint32_t major = 2)
    {
        // Returns void because ASSERT_TRUE needs that; a failed assertion ends only this helper,
        // not the test that called it.
        arch = BuildRooms(rooms);
        base = GameData_TakeCopy(arch.a.b.data(), arch.a.b.size());
        // Must come before Room_Load: the versions decide how records are read, such as whether
        // the physics fields count and whether views get cameras.
        SetHeader(version, major);
        ASSERT_TRUE(Room_Load(base + arch.body, arch.length, base));
    }
    // Runs only the check, on the bytes as built; no room is loaded and the current archive is not
    // touched. The major version is fixed at 2. The message is copied whether the check passes or
    // not, so a test can print the reason for an unexpected refusal.
    static bool Check(const RoomArchive& a, int version = 15, std::string* message = nullptr)
    {
        ArchiveCheck check(a.a.b.data(), a.a.b.size());
        check.SetHeader(version, 2);
        check.SetChunk(Archive_Tag("ROOM"), a.body, a.length);
        const bool ok = Room_CheckChunk(check);
        if (message) *message = check.Message();
        return ok;
    }
};

// Services that stand in for cameras and physics and note each call in g_seen. Nothing real is
// made, so tests can compare handles and counts exactly.
RoomServices CountingServices()
{
    RoomServices s;
    // The post-increment makes the handles run 100, 101, 102 and so on in the order of the calls,
    // well away from the -1 of a view without a camera.
    s.cameraFromView = [](const RoomViewSlot*) { return 100 + g_seen.cameras++; };
    s.destroyCamera = [](int32_t camera) { g_seen.destroyed.push_back(camera); };
    s.physicsCreate = [](float scale, int32_t rate, float gx, float gy) {
        ++g_seen.worlds;
        g_seen.scale = scale;
        g_seen.rate = rate;
        g_seen.gravityX = gx;
        g_seen.gravityY = gy;
        // Every world gets this same address, which is only compared and never read through here;
        // the count in worlds is what shows how many are alive.
        return reinterpret_cast<CPhysicsWorld*>(g_world);
    };
    s.physicsFree = [](CPhysicsWorld*) { --g_seen.worlds; };
    return s;
}

// ---- the reader -------------------------------------------------------------------------

TEST_F(RoomDef, RecordFieldsAreRead)
{
    // Installed before Load, since the physics world is made during the read.
    Room_SetServices(CountingServices());
    RoomSpec r;
    r.name = "rm_first";
    r.caption = "Hello";
    r.width = 800;
    r.height = 600;
    r.speed = 45;
    r.persistent = 1;
    r.colour = 0x123456;
    r.showColour = 0;
    r.creationCode = 7;
    // These two bits turn on viewsEnabled and clearViewBackground. Bit 2 stays clear here and is
    // set in the second room, so both states of clearDisplayBuffer are covered.
    r.flags = 0x1 | 0x2;
    r.physics = 1;
    // 1.9 tells truncation from rounding: the room must hold 1, where rounding would give 2. The
    // scale of 0.25 is exact in binary, so it can be compared with ==.
    r.gravityX = 1.9f;
    r.gravityY = 10.5f;
    r.pixelsToMetres = 0.25f;
    RoomSpec keep;
    keep.name = "rm_second";
    keep.flags = 0x4;
    Load({r, keep});

    ASSERT_EQ(Room_Count(), 2);
    CRoom* room = Room_FindByIndex(0);
    ASSERT_NE(room, nullptr);
    EXPECT_STREQ(Room_GetName(0), "rm_first");
    EXPECT_STREQ(room->name, "rm_first");
    EXPECT_STREQ(room->caption, "Hello");
    EXPECT_EQ(room->width, 800);
    EXPECT_EQ(room->height, 600);
    EXPECT_EQ(room->speed, 45);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);
    ASSERT_NE(room->creationCode, nullptr);
    // The record's 7 has been resolved to a code unit by now. The second room leaves the field at
    // -1 and ends up with a null pointer instead.
    EXPECT_EQ(room->creationCode->index, 7);
    EXPECT_STREQ(room->creationCodeText, "");
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_TRUE(room->clearViewBackground);
    EXPECT_TRUE(room->clearDisplayBuffer);
    // The room points at its record inside the archive rather than at a copy, so the archive has
    // to outlive the room.
    EXPECT_EQ(room->definition, base + arch.places[0].record);
    EXPECT_EQ(room->definitionBase, base);
    // Physics: gravity truncated, the world made with the layer-mode rate
    // (the header's game speed, 0 here) and the gravity.
    EXPECT_TRUE(room->physicsWorldFlag);
    EXPECT_EQ(room->gravityX, 1);
    EXPECT_EQ(room->gravityY, 10);
    EXPECT_EQ(room->pixelsToMetres, 0.25f);
    EXPECT_EQ(g_seen.worlds, 1);
    EXPECT_EQ(g_seen.scale, 0.25f);
    EXPECT_EQ(g_seen.rate, 0);
    EXPECT_EQ(g_seen.gravityY, 10.0f);
    EXPECT_EQ(room->physicsWorld, reinterpret_cast<CPhysicsWorld*>(g_world));

    CRoom* second = Room_FindByIndex(1);
    EXPECT_FALSE(second->clearDisplayBuffer);  // flag bit 2 keeps the display buffer
    EXPECT_EQ(second->creationCode, nullptr);
    EXPECT_EQ(second->caption, nullptr);
    // Freed here, ahead of TearDown, so that the balance of worlds can still be checked.
    Room_FreeAll();
    EXPECT_EQ(g_seen.worlds, 0);  // the world went with its room
}

TEST_F(RoomDef, PhysicsFieldsNeedHeaderVersionSix)
{
    Room_SetServices(CountingServices());
    RoomSpec r;
    r.physics = 1;
    // BuildRooms writes the physics words whatever the version, so the record does ask for a
    // world; the old header version is what makes the reader pass over them.
    Load({r}, 5, 1);
    EXPECT_FALSE(Room_FindByIndex(0)->physicsWorldFlag);
    EXPECT_EQ(g_seen.worlds, 0);
}

TEST_F(RoomDef, BackgroundsAndViewsFillTheirEightSlots)
{
    Room_SetServices(CountingServices());
    RoomAssetServices assets;
    assets.backgroundSize = [](int32_t background, int32_t* w, int32_t* h) {
        // Only background 4 has a size. The second record uses 5, which takes the failure path and
        // must leave its scale at 1 although it asks to be stretched.
        if (background != 4) return false;
        *w = 320;
        *h = 0;  // a divisor of 0 keeps the scale at 1
        return true;
    };
    Room_SetAssetServices(assets);
    RoomSpec r;
    //                visible fg index x   y   htile vtile hspeed vspeed stretch
    r.backgrounds = {{1, 1, 4, 10, 20, 0, 1, 3, -2, 1}, {1, 0, 5, 0, 0, 1, 1, 0, 0, 1}};
    // One record more than there are slots, to show that the ninth is dropped. The words are
    // visible, view x, y, width, height, port x, y, width, height, the two borders, the two speeds
    // and the object. View x is ten times the index, so a record in the wrong slot shows.
    for (int v = 0; v < 9; ++v)
        r.views.push_back({1, v * 10, 5, 320, 240, 1, 2, 640, 480, 16, 24, 4, 5, 3});
    Load({r});
    CRoom* room = Room_FindByIndex(0);

    const RoomBackgroundSlot& b = room->backgrounds[0];
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.foreground);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(b.x, 10.0f);
    EXPECT_EQ(b.y, 20.0f);
    EXPECT_FALSE(b.htiled);
    EXPECT_TRUE(b.vtiled);
    EXPECT_EQ(b.hspeed, 3.0f);
    EXPECT_EQ(b.vspeed, -2.0f);
    EXPECT_EQ(b.xscale, 2.0f);  // 640 / 320
    EXPECT_EQ(b.yscale, 1.0f);
    // Blend and alpha have no word in the ten-word record, so these are values the reader fills in
    // itself.
    EXPECT_EQ(b.blend, 0xffffff);
    EXPECT_EQ(b.alpha, 1.0f);
    EXPECT_EQ(room->backgrounds[1].xscale, 1.0f);  // stretched, but no such background
    // Only two records were given, so slots from 2 on show what an unfilled slot holds.
    EXPECT_EQ(room->backgrounds[2].index, -1);     // the defaults
    EXPECT_TRUE(room->backgrounds[2].htiled);

    // Nine records: the first eight fill the slots, each with a camera.
    EXPECT_EQ(g_seen.cameras, 8);
    for (int v = 0; v < kRoomSlotCount; ++v) {
        const RoomViewSlot& view = room->views[v];
        EXPECT_TRUE(view.visible);
        EXPECT_EQ(view.xview, static_cast<float>(v * 10));
        EXPECT_EQ(view.wview, 320.0f);
        EXPECT_EQ(view.xport, 1);
        EXPECT_EQ(view.hport, 480);
        EXPECT_EQ(view.hborder, 16);
        EXPECT_EQ(view.vborder, 24);
        EXPECT_EQ(view.hspeed, 4);
        EXPECT_EQ(view.vspeed, 5);
        EXPECT_EQ(view.object, 3);
        // Cameras are made in slot order, so view 3 holds handle 103.
        EXPECT_EQ(view.camera, 100 + v);
        EXPECT_EQ(view.surfaceId, -1);
    }
    Room_FreeAll();
    EXPECT_EQ(g_seen.destroyed.size(), 8u);  // layer mode: the views' cameras go with the room
}

TEST_F(RoomDef, ViewsHaveNoCameraOutsideLayerMode)
{
    Room_SetServices(CountingServices());
    RoomSpec r;
    r.views = {{1, 0, 0, 320, 240, 0, 0, 640, 480, 32, 32, -1, -1, -1}};
    // The same header version as the default load; only the major version drops from 2 to 1, and
    // that alone leaves the view without a camera.
    Load({r}, 15, 1);
    EXPECT_EQ(Room_FindByIndex(0)->views[0].camera, -1);
    EXPECT_EQ(g_seen.cameras, 0);
}

TEST_F(RoomDef, PlacedInstancesGetCodePositionsAndTilesTheirBlock)
{
    RoomSpec r;
    InstanceSpec a;
    a.object = 3;
    a.id = 100005;
    a.code = 5;
    InstanceSpec none;
    // A record without an object still counts as a record and keeps its place in the block; only
    // an empty list slot is left out.
    none.object = -1;
    none.id = 100006;
    InstanceSpec gap;
    gap.present = false;
    InstanceSpec b;
    b.id = 100007;
    b.code = 9;
    r.instances = {a, none, gap, b};
    TileSpec t1, t2;
    t1.id = 10000001;
    t2.id = 10000002;
    r.tiles = {t1, t2};
    RoomSpec bare;
    Load({r, bare});

    CRoom* room = Room_FindByIndex(0);
    ASSERT_NE(room->instanceBlock, nullptr);
    ASSERT_EQ(room->instanceBlock->count, 3);  // the empty slot is left out
    const std::vector<uint32_t>& at = arch.places[0].instances;
    EXPECT_EQ(room->instanceBlock->records[0], base + at[0]);
    EXPECT_EQ(room->instanceBlock->records[1], base + at[1]);
    // The block closes the gap, so block index and list index part ways after an empty slot: list
    // entry 3 is block entry 2.
    EXPECT_EQ(room->instanceBlock->records[2], base + at[3]);
    // The code index in each record became a position on the code list.
    auto unit = [&](int k) { return Code_Get(Archive_I32(room->instanceBlock->records[k] + 16)); };
    ASSERT_NE(unit(0), nullptr);
    EXPECT_EQ(unit(0)->index, 5);
    // A code index of -1 must turn into a position for which Code_Get gives null, not into the
    // first unit of the list.
    EXPECT_EQ(unit(1), nullptr);
    ASSERT_NE(unit(2), nullptr);
    EXPECT_EQ(unit(2)->index, 9);

    ASSERT_NE(room->tileBlock, nullptr);
    ASSERT_EQ(room->tileBlock->count, 2);
    EXPECT_EQ(room->tileBlock->records[1], base + arch.places[0].tiles[1]);

    // No instances: no block, and the record's field says so.
    CRoom* empty = Room_FindByIndex(1);
    EXPECT_EQ(empty->instanceBlock, nullptr);
    // BuildRooms points this field at a list with a count of 0, so a 0 found here was written by
    // the reader.
    EXPECT_EQ(Archive_U32(empty->definition + RoomRecord::kInstances), 0u);
}

TEST_F(RoomDef, EmptySlotsAreMissingRooms)
{
    RoomSpec gap;
    gap.present = false;
    RoomSpec b;
    b.name = "b";
    // The gap keeps its index: the count is 2 and "b" stays at 1, so room indexes used elsewhere
    // do not shift.
    Load({gap, b});
    EXPECT_EQ(Room_Count(), 2);
    EXPECT_FALSE(Room_Exists(0));
    EXPECT_EQ(Room_FindByIndex(0), nullptr);
    EXPECT_STREQ(Room_GetName(0), "<undefined>");
    EXPECT_TRUE(Room_Exists(1));
    // One below the range, the first index past the end, and one far beyond it. The name lookup
    // gives a placeholder text in these cases, not null.
    for (int32_t index : {-1, 2, 1000}) {
        EXPECT_FALSE(Room_Exists(index));
        EXPECT_STREQ(Room_GetName(index), "<undefined>");
    }
    EXPECT_EQ(Room_FindByName("b"), 1);
}

// ---- the check and hostile records --------------------------------------------------------------

TEST_F(RoomDef, CheckAcceptsWhatTheReaderReads)
{
    RoomSpec r;
    r.instances = {InstanceSpec{}};
    r.tiles = {TileSpec{}};
    // Short rows will do, since BuildRooms pads views to fourteen words and backgrounds to ten
    // with zeros.
    r.views = {{1}};
    r.backgrounds = {{1}};
    // The layer data has to agree with its own counts: one id follows the count of 1, and the 2 by
    // 2 tilemap below is followed by its four cells.
    r.layers = {LayerSpec{"Instances", 1, 2, 0, {1, 100001}},
                LayerSpec{"Tiles", 2, 4, 100, {3, 2, 2, 1, 2, 3, 4}},
                LayerSpec{"Back", 3, 1, 200, std::vector<uint32_t>(10, 0)}};
    std::string message;
    EXPECT_TRUE(Check(BuildRooms({r}), 15, &message)) << message;
}

TEST_F(RoomDef, CheckRefusesCountsAndOffsetsOutsideTheChunk)
{
    // One row per record field to overwrite. A row that must pass sits among those that must fail,
    // to show that the check is not simply refusing every patched record.
    struct Case {
        const char* what;
        uint32_t field;    // the record field patched
        uint32_t value;
        // The layer list is looked at only for level 2 here; at level 1 the same bad offset has to
        // be accepted.
        int16_t level;
        bool refused;
    };
    // A list offset at the record's own start makes its name reference the
    // count: a count that no chunk can hold.
    const Case cases[] = {
        {"instance list outside", RoomRecord::kInstances, 0x7ffffff0u, 2, true},
        {"tile list outside", RoomRecord::kTiles, 0xfffffff0u, 2, true},
        {"view list outside", RoomRecord::kViews, 12, 2, true},
        {"caption outside", RoomRecord::kCaption, 0x7ffffff0u, 2, true},
        {"layers outside", RoomRecord::kLayers, 0x7ffffff0u, 2, true},
        {"level 1 ignores layers", RoomRecord::kLayers, 0x7ffffff0u, 1, false},
    };
    // The view list's 12 is an archive offset just before the chunk body: without a header chunk,
    // the body starts at 16 after two tags and two lengths. The other offsets lie far past the
    // end.
    for (const Case& c : cases) {
        RoomSpec r;
        r.level = c.level;
        r.patches = {{c.field, c.value}};
        EXPECT_EQ(!Check(BuildRooms({r})), c.refused) << c.what;
    }

    // An instance list whose count runs past the chunk.
    RoomSpec counted;
    counted.instances = {InstanceSpec{}};
    RoomArchive a = BuildRooms({counted});
    // BuildRooms does not report where its lists start, so the offset is read back from the
    // record. The word at that offset is the list's count.
    const uint32_t list = Archive_U32(a.a.b.data() + a.places[0].record + RoomRecord::kInstances);
    // With four bytes an entry, 0x40000000 entries take exactly 2^32 bytes, which is 0 in 32-bit
    // arithmetic. A size computed that way would look as if it fitted.
    a.a.Patch(list, 0x40000000u);
    std::string message;
    EXPECT_FALSE(Check(a, 15, &message));
    // The refusal must come from the instance list, not from some other part of the room.
    EXPECT_NE(message.find("room instances"), std::string::npos) << message;

    // A tilemap larger than its cells.
    RoomSpec map;
    // A map of 100 by 100 needs 10000 cells, and only one follows.
    map.layers = {LayerSpec{"Tiles", 2, 4, 0, {3, 100, 100, 0}}};
    EXPECT_FALSE(Check(BuildRooms({map})));
    // The room list's own count.
    RoomArchive many = BuildRooms({RoomSpec{}});
    // A thousand slots would take 4000 bytes, far more than a chunk with one bare room holds.
    many.a.Patch(many.body, 1000);
    EXPECT_FALSE(Check(many));
}

TEST_F(RoomDef, ReaderStaysInsideTheArchiveWithoutTheCheck)
{
    RoomSpec r;
    r.instances = {InstanceSpec{}};
    r.patches = {{RoomRecord::kTiles, 0x7ffffff0u}, {RoomRecord::kCaption, 0xfffffff0u}};
    RoomArchive a = BuildRooms({r});
    const uint32_t list = Archive_U32(a.a.b.data() + a.places[0].record + RoomRecord::kInstances);
    // The count is patched after building, so this test loads by hand; Load would build a fresh
    // archive without it.
    a.a.Patch(list, 0x40000000u);
    arch = a;
    base = GameData_TakeCopy(arch.a.b.data(), arch.a.b.size());
    SetHeader(15, 2);
    // The result is left unchecked on purpose of the test's scope: what matters is that the room
    // exists and that each unreadable part comes out as null.
    Room_Load(base + arch.body, arch.length, base);
    CRoom* room = Room_FindByIndex(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->instanceBlock, nullptr);
    EXPECT_EQ(room->tileBlock, nullptr);
    EXPECT_EQ(room->caption, nullptr);

    // A room count beyond the chunk reads only the slots it holds.
    Room_Init();
    a.a.Patch(a.body, 0x7fffffff);
    GameData_TakeCopy(a.a.b.data(), a.a.b.size());
    // The archive has just been taken anew, so the old base no longer applies and is fetched
    // again.
    base = GameData_Base();
    Room_Load(base + a.body, a.length, base);
    // A slot takes four bytes, so the chunk's length divided by four is an upper limit for the
    // rooms it can hold.
    EXPECT_LE(Room_Count(), static_cast<int32_t>(a.length / 4));
}

// ---- the room order -----------------------------------------------------------------------------

TEST_F(RoomDef, RoomOrderFollowsTheHeaderVersion)
{
    // The place of the order in the header depends on the version, and OrderHeader writes it where
    // GEN8_RoomOrderOffset says. In 2, 0, 1 no entry equals its position, so mixing up the two
    // would show. No rooms are loaded; the order can be read without them.
    for (int version : {7, 8, 10, 11, 12, 13, 14, 15}) {
        const std::vector<uint8_t> header = OrderHeader(version, {2, 0, 1});
        Room_LoadOrder(header.data(), static_cast<uint32_t>(header.size()));
        ASSERT_EQ(Room_OrderCount(), 3) << version;
        EXPECT_EQ(Room_First(), 2) << version;
        EXPECT_EQ(Room_Last(), 1) << version;
        EXPECT_EQ(Room_OrderEntry(1), 0) << version;
    }
    // An order cut by the header's end is not read.
    const std::vector<uint8_t> cut = OrderHeader(15, {2, 0, 1}, 2);
    // Two bytes are missing from the last entry while the count still says 3. The whole order is
    // dropped, not just that entry, and the order left by the loop above goes as well.
    Room_LoadOrder(cut.data(), static_cast<uint32_t>(cut.size()));
    EXPECT_EQ(Room_OrderCount(), 0);
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
    // Long enough to carry the version in byte 1, but it ends long before the order's count.
    const std::vector<uint8_t> tiny = {0, 15, 0, 0};
    Room_LoadOrder(tiny.data(), static_cast<uint32_t>(tiny.size()));
    EXPECT_EQ(Room_OrderCount(), 0);
}

TEST_F(RoomDef, NextAndPreviousStopAtTheEndsOfTheOrder)
{
    Load({RoomSpec{}, RoomSpec{}, RoomSpec{}});
    const std::vector<uint8_t> header = OrderHeader(15, {0, 1, 2});
    Room_LoadOrder(header.data(), static_cast<uint32_t>(header.size()));
    EXPECT_EQ(Room_Next(0), 1);
    EXPECT_EQ(Room_Next(1), 2);
    EXPECT_EQ(Room_Next(2), -1);
    EXPECT_EQ(Room_Previous(0), -1);
    EXPECT_EQ(Room_Previous(2), 1);
    // Takes index 3, which the order of 0, 1, 2 does not list.
    const int32_t added = Room_Add();
    EXPECT_EQ(Room_Next(added), -1);  // a room made at run time is not in the order
    EXPECT_EQ(Room_Previous(added), -1);

    // With a single entry, the room is first and last at once, so both directions end.
    const std::vector<uint8_t> one = OrderHeader(15, {1});
    Room_LoadOrder(one.data(), static_cast<uint32_t>(one.size()));
    EXPECT_EQ(Room_Next(1), -1);
    EXPECT_EQ(Room_Previous(1), -1);
}

TEST_F(RoomDef, FindByNameIsCaseSensitiveAndTakesTheLowestIndex)
{
    RoomSpec a, b, c;
    a.name = "rm_menu";
    b.name = "RM_MENU";
    c.name = "rm_menu";
    // Rooms 0 and 2 share a name and 1 differs only in case, so the three lookups settle both the
    // tie and the case rule.
    Load({a, b, c});
    EXPECT_EQ(Room_FindByName("rm_menu"), 0);
    EXPECT_EQ(Room_FindByName("RM_MENU"), 1);
    EXPECT_EQ(Room_FindByName("Rm_Menu"), -1);
    EXPECT_EQ(Room_FindByName(nullptr), -1);
}

// ---- rooms made at run time ----------------------------------------------------------------------

TEST_F(RoomDef, AddAndDuplicateAppendNamedRooms)
{
    RoomSpec source;
    source.name = "rm_source";
    InstanceSpec i;
    i.object = 2;
    i.id = 100003;
    source.instances = {i};
    TileSpec t;
    t.id = 10000004;
    source.tiles = {t};
    // Three plain rooms come first so that the source's index, 3, cannot be confused with a
    // default of 0.
    Load({RoomSpec{}, RoomSpec{}, RoomSpec{}, source});

    EXPECT_EQ(Room_Add(), 4);
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(4), "__newroom4");
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    CRoom* added = Room_FindByIndex(4);
    EXPECT_TRUE(added->ownsPrivateDefinition);
    EXPECT_EQ(added->speed, 30);
    EXPECT_EQ(Archive_I32(added->definition + RoomRecord::kSpeed), 30);
    // A room made at run time has a block with a count of 0, whereas a loaded room without
    // instances has no block at all. Code reading a block must allow for both.
    EXPECT_EQ(added->instanceBlock->count, 0);
    EXPECT_EQ(added->tileBlock->count, 0);

    EXPECT_EQ(Room_Duplicate(3), 6);
    EXPECT_STREQ(Room_GetName(6), "__newroom6");
    CRoom* copy = Room_FindByIndex(6);
    EXPECT_TRUE(copy->ownsPrivateDefinition);
    EXPECT_EQ(copy->instances.count, 0);  // no live instances
    ASSERT_EQ(copy->instanceBlock->count, 1);
    ASSERT_EQ(copy->tileBlock->count, 1);
    // Private copies of the source's records.
    const CRoom* from = Room_FindByIndex(3);
    // Different addresses with equal bytes: a later change to the copy's record does not reach the
    // source.
    EXPECT_NE(copy->instanceBlock->records[0], from->instanceBlock->records[0]);
    EXPECT_EQ(memcmp(copy->instanceBlock->records[0], from->instanceBlock->records[0], RoomInstanceRecord::kSize), 0);
    EXPECT_EQ(memcmp(copy->tileBlock->records[0], from->tileBlock->records[0], RoomTileRecord::kSize), 0);

    EXPECT_EQ(Room_Duplicate(99), -1);
    EXPECT_EQ(Room_Duplicate(-1), -1);
    // Four loaded, two added and one duplicated make seven; the two failed duplicates added
    // nothing.
    EXPECT_EQ(Room_Count(), 7);
}

TEST_F(RoomDef, AssignReplacesTheRoomAndKeepsTheName)
{
    RoomSpec a, b;
    a.name = "rm_a";
    b.name = "rm_b";
    b.width = 1234;
    InstanceSpec i;
    i.id = 100009;
    b.instances = {i};
    Load({a, b});
    // The target comes first and the source second, so room 0 takes over the contents of room 1.
    EXPECT_TRUE(Room_Assign(0, 1));
    EXPECT_STREQ(Room_GetName(0), "rm_a");
    CRoom* room = Room_FindByIndex(0);
    EXPECT_EQ(room->width, 1234);
    EXPECT_EQ(room->instances.count, 0);  // a definition holds no live instance
    ASSERT_NE(room->instanceBlock, nullptr);
    EXPECT_EQ(Archive_I32(room->instanceBlock->records[0] + RoomInstanceRecord::kId), 100009);
    // The id exists only in the definition's record; assigning a room must not enter it in the
    // instance table.
    EXPECT_EQ(Instance_FindById(100009), nullptr);
    EXPECT_FALSE(Room_Assign(0, 5));
    EXPECT_FALSE(Room_Assign(5, 0));
}

TEST_F(RoomDef, DefinitionInstancesAndTilesGrowByOne)
{
    Load({RoomSpec{}});
    // The counter holds the last id given out, so the next one is 100501.
    Room_SetInstanceIdCounter(100500);
    Room_SetTileIdCounter(10000500);
    CRoom* room = Room_FindByIndex(0);
    ASSERT_EQ(room->instanceBlock, nullptr);
    // The room was loaded without instances, so this first add has to create the block. Positions
    // are cut toward zero: 12.7 becomes 12 and -3.2 becomes -3, where rounding down would give -4.
    EXPECT_EQ(room->AddDefinitionInstance(12.7f, -3.2f, 4), 100501);
    ASSERT_NE(room->instanceBlock, nullptr);
    ASSERT_EQ(room->instanceBlock->count, 1);
    EXPECT_EQ(room->AddDefinitionInstance(1.0f, 2.0f, 5), 100502);
    ASSERT_EQ(room->instanceBlock->count, 2);
    // Read only after the second add, so it also shows that the first record survived the growth.
    const uint8_t* r = room->instanceBlock->records[0];
    EXPECT_EQ(Archive_I32(r + RoomInstanceRecord::kX), 12);
    EXPECT_EQ(Archive_I32(r + RoomInstanceRecord::kY), -3);
    EXPECT_EQ(Archive_I32(r + RoomInstanceRecord::kObject), 4);
    EXPECT_EQ(Archive_I32(r + RoomInstanceRecord::kId), 100501);
    // The field holds a position on the code list, not a code index, so it is tested through
    // Code_Get.
    EXPECT_EQ(Code_Get(Archive_I32(r + RoomInstanceRecord::kCreationCode)), nullptr);
    EXPECT_EQ(Archive_F32(r + RoomInstanceRecord::kXScale), 1.0f);
    EXPECT_EQ(Archive_U32(r + RoomInstanceRecord::kColour), 0xffffffffu);
    EXPECT_EQ(Archive_I32(room->instanceBlock->records[1] + RoomInstanceRecord::kObject), 5);

    EXPECT_EQ(room->AddTile(3, 1, 2, 16, 8, 40.0f, 50.0f, 100, 2.0f, 1.0f, 0x80ffffffu), 10000501);
    ASSERT_EQ(room->tileBlock->count, 1);
    EXPECT_EQ(Archive_I32(room->tileBlock->records[0] + RoomTileRecord::kDepth), 100);
    EXPECT_EQ(Archive_I32(room->tileBlock->records[0] + RoomTileRecord::kId), 10000501);
    room->ClearDefinitionTiles();
    // Clearing leaves an empty block in place instead of going back to null.
    ASSERT_NE(room->tileBlock, nullptr);
    EXPECT_EQ(room->tileBlock->count, 0);
}

// Needs no fixture, as it touches only the two global counters.
TEST(RoomCounters, IdsStayInTheInstanceRangeAndNeverOverflow)
{
    Room_SetInstanceIdCounter(101071);
    EXPECT_EQ(Room_NewInstanceId(), 101072);
    Room_SetInstanceIdCounter(5);  // would make ids that read as object indexes
    // A counter below the range is lifted to 100000 before the step, hence 100001.
    EXPECT_EQ(Room_NewInstanceId(), 100001);
    Room_SetInstanceIdCounter(INT32_MAX);
    // Adding one to INT32_MAX would overflow a signed integer, so the ids start over at the bottom
    // of the range, 100000 itself.
    EXPECT_EQ(Room_NewInstanceId(), 100000);
    Room_SetTileIdCounter(INT32_MAX);
    EXPECT_EQ(Room_NewTileId(), 10000000);
    Room_SetTileIdCounter(10000000);
    EXPECT_EQ(Room_NewTileId(), 10000001);
    // The counter is global and no TearDown runs here, so it is put back for the tests that
    // follow.
    Room_SetInstanceIdCounter(100000);
}

TEST_F(RoomDef, TargetRoomIsTheCurrentRoomUnlessARoomIsNamed)
{
    Load({RoomSpec{}, RoomSpec{}});
    // A local room that is not in the room list, so it can be returned only by way of the current
    // room.
    CRoom running;
    Room_SetCurrent(&running);
    EXPECT_EQ(CLayerManager::GetTargetRoom(), &running);
    CLayerManager::SetTargetRoom(1);
    EXPECT_EQ(CLayerManager::GetTargetRoom(), Room_FindByIndex(1));
    CLayerManager::SetTargetRoom(7);  // no such room
    EXPECT_EQ(CLayerManager::GetTargetRoom(), &running);
    CLayerManager::SetTargetRoom(-1);
    EXPECT_EQ(CLayerManager::GetTargetRoom(), &running);
    // The current room is a local variable, so the pointer must be cleared before it goes out of
    // scope.
    Room_SetCurrent(nullptr);
}

}  // namespace

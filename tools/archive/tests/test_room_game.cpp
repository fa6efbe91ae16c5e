// A whole game through rooms, from a writer-made archive: the first room's
// persistent instance asks for the next room in its first step; the second
// room's creation code ends an unattended run, which exits with 0.
#include <stdlib.h>

#include <string>
#include <vector>

#include "Archive_Objects.h"
#include "Archive_Rooms.h"
#include "Code/Code_Compiled.h"
#include "Game_TestSupport.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Def.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Main.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

// Runs a two-room game from start to exit through Runner_Main, then, in a second test, loads one
// detailed room record and inspects it without running it. For the run, RoomGame builds the
// archive bytes and the fixture hands the compiled functions and link tables to the runner through
// TestLink. Those functions share no locals with the test, so they leave what they observe in the
// global g_seen, which the fixture resets before each run. The expectations are checked only after
// Runner_Main returns.
constexpr int32_t kKeeperId = 100001;

// The defaults differ from the expected results, so code that never ran shows up. If the keeper
// can't be found by id, for example, lives and x stay 0 and onLayerAtCode stays false.
struct Seen {
    int creates = 0;
    int steps = 0;
    int roomCodeRuns = 0;
    int32_t roomAtCode = -1;
    int keepersAtCode = 0;
    double livesAtCode = 0;
    float xAtCode = 0;
    bool onLayerAtCode = false;
};
Seen g_seen;

VARIABLE_LINK_ENTRY g_varLives = {"lives_left", 0};
// Both link lists end with nullptr, and no separate length is passed for them.
VARIABLE_LINK_ENTRY* g_variables[] = {&g_varLives, nullptr};
BUILTIN_LINK_ENTRY g_fnGotoNext = {"room_goto_next", -1};
BUILTIN_LINK_ENTRY* g_builtins[] = {&g_fnGotoNext, nullptr};
constinit KslUnitResult s_result;

// A second Create would put lives_left back to 3 as well as raise the count.
void ksl_Object_obj_keeper_Create_0(CInstance* self, CInstance*)
{
    ++g_seen.creates;
    RValue three = RValue_Real(3);
    Ksl_SetVar(self, g_varLives.slot, &three);
}

// Changes the instance before asking for the next room, so the carried state can be told from the
// placed one: lives_left goes from 3 to 4 and x from 10 to 15.
void ksl_Object_obj_keeper_Step_0(CInstance* self, CInstance* other)
{
    ++g_seen.steps;
    RValue lives = RValue_Undefined();
    Ksl_GetVar(self, g_varLives.slot, &lives);
    RValue more = RValue_Real(RValue_AsReal(&lives) + 1);
    Ksl_SetVar(self, g_varLives.slot, &more);
    self->x += 5;
    Ksl_CallBuiltin(g_fnGotoNext, self, other, s_result, nullptr);
}

void ksl_Room_rm_second_Create(CInstance*, CInstance*)
{
    ++g_seen.roomCodeRuns;
    g_seen.roomAtCode = Room_CurrentIndex();
    // Walks the whole room list instead of relying on the id lookup below, which returns a single
    // instance and couldn't reveal a duplicate.
    for (CInstance* i = RunRoom ? RunRoom->instances.head : nullptr; i; i = i->listNext)
        if (i->object_index == 0) ++g_seen.keepersAtCode;
    if (CInstance* keeper = Instance_FindById(kKeeperId)) {
        RValue lives = RValue_Undefined();
        Ksl_GetVar(keeper, g_varLives.slot, &lives);
        g_seen.livesAtCode = RValue_AsReal(&lives);
        g_seen.xAtCode = keeper->x;
        g_seen.onLayerAtCode = keeper->onLayer;
    }
}

// The order matters: the archive refers to these entries by position, 0 and 1 from the keeper's
// events and 2 from the second room's creation code.
const COMPILED_CODE_ENTRY g_codeTable[] = {
    {"ksl_Object_obj_keeper_Create_0", ksl_Object_obj_keeper_Create_0},
    {"ksl_Object_obj_keeper_Step_0", ksl_Object_obj_keeper_Step_0},
    {"ksl_Room_rm_second_Create", ksl_Room_rm_second_Create},
};

Bytes RoomGame()
{
    return Build([](Writer& w) {
        HeaderDesc h;
        h.projectName = "RoomGame";
        h.lastInstanceId = kKeeperId;
        h.roomOrder = {0, 1};
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        ObjectDesc keeper;
        keeper.name = "obj_keeper";
        keeper.persistent = true;
        // The last number of each event is its position in g_codeTable.
        keeper.events = {ObjectEventDesc{EVENT_CREATE, 0, 0}, ObjectEventDesc{EVENT_STEP, 0, 1}};
        WriteObjects(w, {keeper}, h.version);

        RoomLayerDesc layer;
        layer.name = "Instances";
        layer.id = 1;
        layer.depth = 0;
        RoomDesc first;
        first.name = "rm_first";
        RoomInstanceDesc placed;
        placed.x = 10;
        placed.y = 20;
        placed.object = 0;
        placed.id = kKeeperId;
        first.instances = {placed};
        // The layer names the instance by id, so this must match the id of the record in
        // first.instances.
        layer.instances = {kKeeperId};
        first.layers = {layer};
        RoomDesc second;
        second.name = "rm_second";
        second.creationCode = 2;
        // The first room already holds its own copy of the layer. Clearing the list here leaves
        // the second room with no placed instance, so a keeper found there must have been carried
        // over.
        layer.instances.clear();
        second.layers = {layer};
        WriteRooms(w, {first, second}, h.version);
        // The code list is empty because the functions come from g_codeTable.
        WriteCode(w, std::vector<std::optional<CodeDesc>>{}, true);
    });
}

class RoomGameRun : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        // These globals outlive a test, so the counters and the writable link entries go back to
        // their starting values.
        g_seen = Seen{};
        g_varLives.slot = 0;
        g_fnGotoNext.index = -1;
        COMPILED_CODE_LINK& link = TestLink();
        link.instanceVariableCount = 1;
        // Must equal the number of entries in g_codeTable.
        link.codeCount = 3;
        link.variables = g_variables;
        link.builtins = g_builtins;
        link.code = g_codeTable;
        link.frameHead = &g_pCurrentFrame;
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a limit left set would reach later
        // tests.
        unsetenv("RUNNER_FRAMES");
        GameLoadTest::TearDown();
    }
};

TEST_F(RoomGameRun, PersistentInstanceIsCarriedAndTheRunEndsAfterTheRoomCode)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", RoomGame());
    // Ten frames is more than the one step expected, so the limit can't be what stops the run at
    // one.
    setenv("RUNNER_FRAMES", "10", 1);
    std::string name = "runner", option = "-game", headless = "-headless";
    // argv needs writable characters, hence named strings that live through the call and a copy of
    // the const path.
    std::string file = game;
    char* argv[] = {name.data(), option.data(), file.data(), headless.data()};
    int code = -1;
    const std::string log = Captured([&] { code = Runner_Main(4, argv); }, true);
    EXPECT_EQ(code, 0) << log;
    EXPECT_EQ(g_seen.creates, 1);        // no second Create in the second room
    EXPECT_EQ(g_seen.steps, 1);          // the room change ends the first frame
    EXPECT_EQ(g_seen.roomCodeRuns, 1);   // and the run ends after the room code
    EXPECT_EQ(g_seen.roomAtCode, 1);
    EXPECT_EQ(g_seen.keepersAtCode, 1);  // the carried copy only
    EXPECT_EQ(g_seen.livesAtCode, 4.0);  // its variables came along
    EXPECT_EQ(g_seen.xAtCode, 15.0f);
    // Holds although the second room's layer lists no instances of its own.
    EXPECT_TRUE(g_seen.onLayerAtCode);
    EXPECT_EQ(RunRoom, nullptr);  // the run freed its rooms
}

// The reader takes what the writer's encoder makes: the record's settings,
// views, placed instances and tiles, and a layer of each kind.
TEST_F(GameLoadTest, RoomRecordsFromTheWriterReadBack)
{
    ScratchFolder folder;
    const Bytes bytes = Build([](Writer& w) {
        HeaderDesc h;
        // Index 0 is left without a record below, so the order starts at room 1.
        h.roomOrder = {1};
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        RoomDesc room;
        room.name = "rm_full";
        room.width = 960;
        room.height = 540;
        room.persistent = 1;
        room.colour = 0x123456;
        // Read back below as viewsEnabled set and clearDisplayBuffer not set.
        room.flags = 0x1 | 0x4;
        room.views[2].enabled = 1;
        room.views[2].x = 100;
        room.views[2].object = 7;
        RoomInstanceDesc placed;
        placed.x = 32;
        placed.y = 48;
        placed.object = -1;  // skipped when instances are made
        placed.id = 100005;
        room.instances = {placed};
        RoomTileDesc tile;
        tile.x = 64;
        tile.depth = 1000;
        tile.id = 10000001;
        room.tiles = {tile};
        auto layer = [](const char* name, int32_t id, int32_t type, int32_t depth) {
            RoomLayerDesc d;
            d.name = name;
            d.id = id;
            d.type = type;
            d.depth = depth;
            return d;
        };
        // The layers are written with depths 500, 0, 100 and 200, so reading them back as 0, 100,
        // 200, 500 proves they were sorted.
        RoomLayerDesc background = layer("Backdrop", 3, kLayerBackground, 500);
        background.background.speedType = 1;
        RoomLayerDesc instances = layer("Instances", 4, kLayerInstances, 0);
        instances.instances = {100005};
        RoomLayerDesc assets = layer("Assets", 5, kLayerAssets, 100);
        assets.tiles = {tile};
        LayerSpriteDesc sprite;
        sprite.name = "spr_flag";
        sprite.sprite = 2;
        assets.sprites = {sprite};
        RoomLayerDesc tiles = layer("Tiles", 6, kLayerTilemap, 200);
        tiles.tilemap.tileSet = 1;
        tiles.tilemap.width = tiles.tilemap.height = 2;
        // One cell for each position of the 2 by 2 map.
        tiles.tilemap.cells = {1, 2, 3, 4};
        room.layers = {background, instances, assets, tiles};
        // The empty entry still takes up an index: the count is 2, while looking up room 0 gives
        // null.
        WriteRooms(w, {std::nullopt, room}, h.version);
    });
    const std::string file = folder.Write("game.win", bytes);
    Rooms_InstallModuleServices();  // the header hands the room order over
    LoadGame(file.c_str());
    ASSERT_TRUE(LoadAndPrepare()) << GameData_Error();

    EXPECT_EQ(Room_Count(), 2);
    EXPECT_EQ(Room_FindByIndex(0), nullptr);
    EXPECT_STREQ(Room_GetName(1), "rm_full");
    EXPECT_EQ(Room_First(), 1);
    const CRoom* r = Room_FindByIndex(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 960);
    EXPECT_EQ(r->height, 540);
    EXPECT_TRUE(r->persistent);
    EXPECT_EQ(r->colour, 0x123456u);
    EXPECT_TRUE(r->viewsEnabled);
    EXPECT_FALSE(r->clearDisplayBuffer);
    EXPECT_TRUE(r->views[2].visible);
    EXPECT_EQ(r->views[2].xview, 100.0f);
    EXPECT_EQ(r->views[2].object, 7);
    ASSERT_NE(r->instanceBlock, nullptr);
    // The record is kept even though its object is -1.
    EXPECT_EQ(r->instanceBlock->count, 1);
    ASSERT_NE(r->tileBlock, nullptr);
    EXPECT_EQ(r->tileBlock->count, 1);

    // Layers in depth order, each with its elements.
    std::vector<std::string> names;
    std::vector<int32_t> types;
    for (const CLayer* layer = r->layers.head; layer; layer = layer->next) {
        names.emplace_back(layer->name ? layer->name : "");
        for (const CLayerElementBase* e = layer->elements.head; e; e = e->next) types.push_back(e->type);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Instances", "Assets", "Tiles", "Backdrop"}));
    // Five elements from four layers, because the asset layer gives its sprite first and then its
    // tile.
    EXPECT_EQ(types, (std::vector<int32_t>{LAYER_ELEMENT_INSTANCE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE,
                                           LAYER_ELEMENT_TILEMAP, LAYER_ELEMENT_BACKGROUND}));
    const CLayer* tilemapLayer = CLayerManager::GetLayerFromID(const_cast<CRoom*>(r), 6);
    ASSERT_NE(tilemapLayer, nullptr);
    const auto* map = static_cast<const CLayerTilemapElement*>(tilemapLayer->elements.head);
    // Stops the test before cells[3] is read from a map of another size.
    ASSERT_EQ(map->width * map->height, 4);
    EXPECT_EQ(map->cells[3], 4u);
    EXPECT_TRUE(Archive_Contains(map->cells));  // used in place
    // The lower-case name finds "Backdrop", so the lookup ignores case.
    const CLayer* backdrop = CLayerManager::GetLayerFromName(const_cast<CRoom*>(r), "backdrop");
    ASSERT_NE(backdrop, nullptr);
    const auto* bg = static_cast<const CLayerBackgroundElement*>(backdrop->elements.head);
    ASSERT_NE(bg->data, nullptr);
    EXPECT_EQ(bg->data->speedType, 1);
    // Not set when the layer was described above, so this checks a default.
    EXPECT_EQ(bg->data->imageSpeed, 15.0f);
}

}  // namespace


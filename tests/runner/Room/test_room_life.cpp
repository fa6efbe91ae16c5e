// The room life cycle on a small compiled test game: the order of a game's
// events, rooms left and entered again, persistent rooms and instances, room
// changes requested while a room starts, invalid requests, the restart and
// test mode's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Stages.h"
#include "Run/Run_Timing.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Runner.h"
#include "room_chunk.h"
#include "runner/Run/event_game.h"
#include "runner/console_capture.h"

using namespace room_test;

namespace {

// Code units of the test game.
enum Unit {
    // The first six units must stay 0 to 5 in this order: SetUp registers them by their index in
    // its table of names, so a unit moved here without its name there would log the wrong word.
    kCreate = 0,
    kGameStart,
    kRoomStart,
    kRoomEnd,
    kGameEnd,
    kCleanUp,
    // SetUp registers twenty of these, units 10 to 29, which fills the range right up to
    // kRoomCode. A twenty-first would take unit 30, the creation code of room 0.
    kInstanceCode = 10,  // 10 + k: creation code of placed instance k
    kRoomCode = 30,      // 30 + room: room creation code
};

// Written before a room change and read back after it, to show whether an instance kept its
// variables as well as its position.
constexpr int32_t kSlot = 3;  // an instance variable the tests set

// Each entry gives the event type, the event number within that type and the unit that runs. Both
// test objects use the whole list, so an event missing from the log was not performed, rather than
// performed without code to record it.
std::vector<EventSpec> AllEvents()
{
    return {{EVENT_CREATE, 0, kCreate},       {EVENT_OTHER, 2, kGameStart}, {EVENT_OTHER, 4, kRoomStart},
            {EVENT_OTHER, 5, kRoomEnd},       {EVENT_OTHER, 3, kGameEnd},   {EVENT_CLEANUP, 0, kCleanUp}};
}

// A code of -1 leaves the instance without creation code, so no "code" entry is logged for it.
InstanceSpec Placed(int32_t object, int32_t id, int32_t code = -1)
{
    InstanceSpec s;
    s.object = object;
    s.id = id;
    s.code = code;
    return s;
}

// Compares whole entries and leaves the log as it is, so it counts everything since the last
// TakeLog.
int Count(const std::string& entry)
{
    return static_cast<int>(std::count(GameLog().begin(), GameLog().end(), entry));
}

// Fixture that loads rooms from bytes built in memory and records each event as a line of text
// such as "create 100001". Tests drive it with Rooms, then Run_StartGame, then SwitchRoom or a
// RoomChangeRequest followed by Frame, and compare the log. Much of the state is global, so SetUp
// and TearDown both reset it.
struct RoomLife : EventGame {
    RoomArchive arch;

    void SetUp() override
    {
        EventGame::SetUp();
        // The base fixture's room stays reachable through its member "room" while the tests run
        // with rooms of their own. TearDown puts it back.
        RunRoom = nullptr;
        Room_Init();
        // Empty services drop whatever was installed before, such as an extensionsInit that
        // returns false and would keep every game from entering a room.
        Room_SetServices({});
        Room_SetAssetServices({});
        RunnerVarServices variables;
        // Connects the RunnerVar_Room functions to the room code; RoomVariablesReadTheCurrentRoom
        // reads through this connection.
        Rooms_FillVarServices(&variables);
        RunnerVar_SetServices(variables);
        Run_ResetState();
        Runner_Options().headless = false;
        RoomChangeRequest = ROOM_CHANGE_NONE;
        // Objects: 0 "thing", 1 "keeper" (persistent), both with every event.
        ObjSpec keeper = Obj("keeper", AllEvents());
        // Makes object 1 the one whose instances go along into the next room. Expected logs differ
        // between "thing" and "keeper" for this reason alone.
        keeper.persistent = 1;
        Game({Obj("thing", AllEvents()), keeper});
        const char* names[] = {"create", "gamestart", "roomstart", "roomend", "gameend", "cleanup"};
        for (int u = 0; u < 6; ++u) {
            const std::string name = names[u];
            // The name is captured by value because the handler runs long after this loop
            // iteration has ended.
            On(u, [name](CInstance* self, CInstance*) { GameLog().push_back(name + " " + std::to_string(self->id)); });
        }
        for (int k = 0; k < 20; ++k)
            On(kInstanceCode + k, [](CInstance* self, CInstance*) { GameLog().push_back("code " + std::to_string(self->id)); });
        // Units 30 to 33, so a test that wants its room creation code logged can use room indices
        // 0 to 3.
        for (int r = 0; r < 4; ++r)
            On(kRoomCode + r, [r](CInstance*, CInstance*) { GameLog().push_back("roomcode " + std::to_string(r)); });
    }
    void TearDown() override
    {
        // Carried instances belong to no room, so Room_FreeAll is not enough by itself. Both are
        // freed before the code and before the game data block from which the rooms were loaded.
        Run_FreeCarriedInstances();
        Room_FreeAll();
        Code_FreeAll();
        GameData_Free();
        RunnerVar_SetServices({});
        Room_SetServices({});
        // Frame installs the rooms' hooks and leaves them in place, so they are taken out here.
        Run_SetMainLoopHooks(MainLoopHooks{});
        Run_ResetState();
        Runner_Options().headless = false;
        RoomChangeRequest = ROOM_CHANGE_NONE;
        FrameTiming_Reset();
        // This has to come after Room_FreeAll and before the base TearDown, which expects its own
        // room here again.
        RunRoom = room;  // the fixture's own, freed by the base
        EventGame::TearDown();
    }
    // Loads the rooms and then the room order. An index in "order" is a position in "rooms": {1,
    // 0} starts the game in the second room given and makes the first one the last.
    void Rooms(const std::vector<RoomSpec>& rooms, const std::vector<int32_t>& order)
    {
        arch = BuildRooms(rooms);
        // The rooms are loaded from this copy, not from the archive's vector. That is why the
        // chunk is addressed as base plus the offset arch.body, and why base itself is passed
        // along as well.
        uint8_t* base = GameData_TakeCopy(arch.a.b.data(), arch.a.b.size());
        SetHeader(15, 1);
        Room_Load(base + arch.body, arch.length, base);
        const std::vector<uint8_t> header = OrderHeader(15, order);
        Room_LoadOrder(header.data(), static_cast<uint32_t>(header.size()));
    }
    // The defaults describe a room without creation code that is not persistent, and so is freed
    // when the game leaves it.
    static RoomSpec Room(std::vector<InstanceSpec> instances, int32_t code = -1, int32_t persistent = 0)
    {
        RoomSpec r;
        r.instances = std::move(instances);
        r.creationCode = code;
        r.persistent = persistent;
        return r;
    }
    // Empties the log as it returns it, so the next comparison covers only what happened in
    // between. Calling it without using the result discards the entries of the game's start.
    static std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log = GameLog();
        GameLog().clear();
        return log;
    }
    // One frame with the rooms' hooks, unpaced.
    static void Frame()
    {
        // A RoomChangeRequest set before the call has been dealt with when it returns, be it a
        // room change, a restart or a refusal.
        MainLoopHooks hooks;
        Rooms_FillMainLoopHooks(&hooks);
        Run_SetMainLoopHooks(hooks);
        FrameTiming_Get().unpaced = true;
        // Set before every frame, so that a false Run_IsRunning afterwards was caused by the frame
        // itself.
        Run_SetRunning(true);
        Run_Frame();
    }
};

TEST_F(RoomLife, EventsOfAGameRunInTheirOrder)
{
    Rooms({Room({Placed(0, 100001, kInstanceCode), Placed(1, 100002, kInstanceCode + 1)}, kRoomCode)}, {0});
    Run_StartGame();
    // Create and creation code alternate per instance, so 100001 has finished both before 100002
    // begins. Game Start waits until all instances exist, and the room's creation code runs
    // between Game Start and Room Start.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"create 100001", "code 100001", "create 100002", "code 100002",
                                                   "gamestart 100001", "gamestart 100002", "roomcode 0",
                                                   "roomstart 100001", "roomstart 100002"}));
    ASSERT_NE(RunRoom, nullptr);
    EXPECT_EQ(RunRoom, Room_StoreGet(0));
    EXPECT_EQ(Room_CurrentIndex(), 0);
    EXPECT_EQ(RunnerVar_RoomIndex(), 0);
    EXPECT_TRUE(Instance_FindById(100001)->created);
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE);
    // Starting the game enters the first room without counting a step.
    EXPECT_EQ(Run_StepCounter(), 0);

    // game_end: Room End, then Clean Up of the persistent instance before Game End.
    RoomChangeRequest = ROOM_CHANGE_END_GAME;
    Run_EndGame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"roomend 100001", "roomend 100002", "cleanup 100002",
                                                   "gameend 100001", "gameend 100002"}));
    EXPECT_EQ(RunRoom, nullptr);
    EXPECT_EQ(Room_StoreLength(), 0);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    // The persistent instance 100002 has left its room and outlives the room store, which is
    // already empty here. The fixture's TearDown frees it.
    EXPECT_EQ(Room_CarriedCount(), 1);  // freed at shutdown
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_END_GAME);
}

TEST_F(RoomLife, RoomVariablesReadTheCurrentRoom)
{
    RoomSpec r = Room({});
    r.width = 1280;
    r.caption = "Title";
    // The order is the reverse of the indices, so a first, last or next room computed from the
    // index instead of the order would fail: first is 1, last is 0, and 0 follows 1.
    Rooms({RoomSpec{}, r}, {1, 0});
    Run_StartGame();
    EXPECT_EQ(RunnerVar_RoomIndex(), 1);
    EXPECT_EQ(RunnerVar_RoomFirst(), 1);
    EXPECT_EQ(RunnerVar_RoomLast(), 0);
    EXPECT_EQ(RunnerVar_RoomNext(1), 0);
    EXPECT_TRUE(RunnerVar_RoomExists(0));
    EXPECT_FALSE(RunnerVar_RoomExists(2));
    // Starts from an empty table of built-in variables. It is freed again at the end of the test
    // because the fixture's TearDown does not do so.
    BuiltinVar_FreeAll();
    BuiltinVar_RegisterAll();
    RValue value = RValue_Undefined();
    ASSERT_TRUE(Variable_ReadById(nullptr, BuiltinVar_Find("room_width"), ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(value.val, 1280.0);
    // The same value is used for the next read, so it is cleared first. After the caption is read,
    // clearing must wait until its text has been compared.
    RValue::Clear(&value);
    ASSERT_TRUE(Variable_ReadById(nullptr, BuiltinVar_Find("room_caption"), ARRAY_INDEX_NONE, &value));
    EXPECT_STREQ(RValue_StringText(&value), "Title");
    RValue::Clear(&value);
    RValue wide = RValue_Real(320);
    // The array index picks the view, so this write must land in view 2 of the current room.
    ASSERT_TRUE(Variable_WriteById(nullptr, BuiltinVar_Find("view_wview"), 2, &wide));
    EXPECT_EQ(RunRoom->views[2].wview, 320.0f);
    BuiltinVar_FreeAll();
}

TEST_F(RoomLife, ARoomLeftIsBuiltAgainOnReturn)
{
    Rooms({Room({Placed(0, 100001, kInstanceCode)}), Room({})}, {0, 1});
    Run_StartGame();
    // A change made only to the live instance. After the return x must be 0 again, since the room
    // is built from its definition and not from what was left behind.
    Instance_FindById(100001)->x = 55.0f;
    SwitchRoom(1);
    EXPECT_EQ(Room_StoreGet(0), nullptr);  // freed when left
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    SwitchRoom(0);
    CInstance* again = Instance_FindById(100001);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->x, 0.0f);
    // The log is not taken in this test, so the count of 2 is one run at the game's start and one
    // on the return.
    EXPECT_EQ(Count("create 100001"), 2);
    EXPECT_EQ(Count("code 100001"), 2);
}

TEST_F(RoomLife, APersistentRoomKeepsItsInstancesUnchanged)
{
    Rooms({Room({Placed(0, 100001, kInstanceCode)}, kRoomCode, 1), Room({Placed(0, 100005)})}, {0, 1});
    Run_StartGame();
    // The instance and room addresses are kept so that the return can be checked for the very same
    // objects, not for equal copies.
    CInstance* kept = Instance_FindById(100001);
    CRoom* stored = RunRoom;
    kept->x = 55.0f;
    RValue_SetReal(kept->GetSlot(kSlot), 42.0);
    TakeLog();

    SwitchRoom(1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"roomend 100001", "create 100005", "roomstart 100005"}));
    EXPECT_EQ(Room_StoreGet(0), stored);
    EXPECT_EQ(Instance_FindById(100001), nullptr);  // out of the id table while stored
    EXPECT_EQ(Walk(Object_FindByIndex(0)->instances), std::vector<CInstance*>{Instance_FindById(100005)});
    // The stored room still owns its instance even though lookups by id and by object no longer
    // find it.
    EXPECT_EQ(stored->instances.count, 1);

    SwitchRoom(0);
    // No Create, no creation code, no room creation code; Room Start runs.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"roomend 100005", "roomstart 100001"}));
    EXPECT_EQ(RunRoom, stored);
    EXPECT_EQ(Instance_FindById(100001), kept);
    EXPECT_EQ(kept->x, 55.0f);
    EXPECT_EQ(kept->GetSlot(kSlot)->val, 42.0);
    EXPECT_EQ(Walk(Object_FindByIndex(0)->instances), std::vector<CInstance*>{kept});
}

TEST_F(RoomLife, APersistentInstanceIsCarriedWithItsState)
{
    Rooms({Room({Placed(1, 100002, kInstanceCode)}), Room({Placed(0, 100003)})}, {0, 1});
    Run_StartGame();
    CInstance* keeper = Instance_FindById(100002);
    keeper->x = 77.0f;
    RValue_SetReal(keeper->GetSlot(kSlot), 42.0);
    TakeLog();

    SwitchRoom(1);
    // The carried instance gets no Create, and its Room Start comes after that of the instance
    // placed in the new room.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"roomend 100002", "create 100003", "roomstart 100003",
                                                   "roomstart 100002"}));
    // Looked up again by id instead of using the earlier pointer: the test promises that the state
    // is carried over, not that the address stays the same.
    CInstance* carried = Instance_FindById(100002);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->x, 77.0f);
    EXPECT_EQ(carried->GetSlot(kSlot)->val, 42.0);
    EXPECT_EQ(Walk(Object_FindByIndex(1)->instances), std::vector<CInstance*>{carried});
    // One placed instance, 100003, and the carried 100002. The list of carried instances is empty
    // once the room has been entered.
    EXPECT_EQ(RunRoom->instances.count, 2);
    EXPECT_EQ(Room_CarriedCount(), 0);

    // Back in the first room: the carried instance takes over the placed one,
    // which gets neither Create nor creation code.
    SwitchRoom(0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"roomend 100003", "roomend 100002", "roomstart 100002"}));
    // The room's definition places 100002 and the carried instance has the same id. Keeping both
    // would give 2 here and two instances under one id.
    EXPECT_EQ(RunRoom->instances.count, 1);
    CInstance* one = Instance_FindById(100002);
    EXPECT_EQ(one->x, 77.0f);
    EXPECT_EQ(one->GetSlot(kSlot)->val, 42.0);
    EXPECT_FALSE(one->carriedOver);
    EXPECT_EQ(Object_FindByIndex(1)->instances.count, 1);
}

TEST_F(RoomLife, RoomGotoInAFirstRoomCreateEventSwitchesAtOnce)
{
    // Replaces the handler from SetUp, so it has to write the log entry itself. Only 1001 makes
    // the request; the Create event of 1004 in the second room must not ask for another change.
    On(kCreate, [](CInstance* self, CInstance*) {
        GameLog().push_back("create " + std::to_string(self->id));
        if (self->id == 1001) RoomChangeRequest = 1;
    });
    Rooms({Room({Placed(0, 1001, kInstanceCode), Placed(0, 1002, kInstanceCode + 1),
                 Placed(1, 1003, kInstanceCode + 2)},
                kRoomCode),
           Room({Placed(0, 1004)})},
          {0, 1});
    Run_StartGame();
    // The other Create events run only for the persistent instance; code runs
    // are not held back; Game Start and Room Start reach nobody; then the
    // switch, whose Room End runs with the request set aside.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"create 1001", "code 1001", "code 1002", "create 1003", "code 1003",
                                        "roomcode 0", "roomend 1001", "roomend 1002", "roomend 1003",
                                        "create 1004", "roomstart 1004", "roomstart 1003"}));
    EXPECT_EQ(Room_CurrentIndex(), 1);
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE);
}

TEST_F(RoomLife, RequestsForNoRoomAreIgnored)
{
    Rooms({Room({Placed(0, 100001)}), Room({})}, {0, 1});
    Run_StartGame();
    TakeLog();
    ConsoleCapture console;
    // First the direct call, then the same invalid index as a request handled by a frame. Both
    // must clear the request and stay in room 0.
    SwitchRoom(7);
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE);
    EXPECT_EQ(Room_CurrentIndex(), 0);
    // Only rooms 0 and 1 exist, so 7 is past the end. The negative values must not be taken for a
    // special request such as the end of the game, which is why Run_IsRunning is checked too.
    for (int32_t request : {7, -5, -300, -1000}) {
        RoomChangeRequest = request;
        Frame();
        EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE) << request;
        EXPECT_TRUE(Run_IsRunning()) << request;
        EXPECT_EQ(Room_CurrentIndex(), 0) << request;
    }
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});  // no room was left
    // The two messages differ: an index that names no room is reported as a room change, an
    // unknown negative value as a room change request.
    EXPECT_NE(console.Text().find("Room change to 7 ignored"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("Room change request -300 ignored"), std::string::npos) << console.Text();

    // A real one is made after the frame.
    RoomChangeRequest = 1;
    Frame();
    EXPECT_EQ(Room_CurrentIndex(), 1);
}

TEST_F(RoomLife, RestartEndsTheGameThenStartsItAgain)
{
    Rooms({Room({Placed(0, 100001), Placed(1, 100002)}), Room({})}, {0, 1});
    Run_StartGame();
    TakeLog();
    RoomChangeRequest = ROOM_CHANGE_RESTART;
    Frame();
    // One frame does both halves, the full end of the old game and the full start of the new one.
    // Create and Game Start run again even for the persistent instance.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"roomend 100001", "roomend 100002", "cleanup 100002",
                                                   "gameend 100001", "gameend 100002", "create 100001",
                                                   "create 100002", "gamestart 100001", "gamestart 100002",
                                                   "roomstart 100001", "roomstart 100002"}));
    EXPECT_TRUE(Run_IsRunning());
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE);
    // The copy carried out at the game's end is not brought into the new game.
    EXPECT_EQ(RunRoom->instances.count, 2);
    EXPECT_EQ(Room_CarriedCount(), 0);
}

TEST_F(RoomLife, TestModeEndsAfterTheFirstRoomCreationCode)
{
    // Test mode has to be on before the game starts, because entering the first room may already
    // end it.
    Runner_Options().headless = true;
    Rooms({Room({Placed(0, 100001)}), Room({Placed(0, 100002)}, kRoomCode + 1)}, {0, 1});
    Run_StartGame();
    // The first room has no creation code: the game goes on.
    EXPECT_FALSE(Room_TestModeEnded());
    EXPECT_EQ(Count("roomstart 100001"), 1);
    TakeLog();

    RoomChangeRequest = 1;
    Frame();
    // There is no "roomstart 100002": test mode stops between the room's creation code and Room
    // Start.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"roomend 100001", "create 100002", "roomcode 1"}));
    EXPECT_TRUE(Room_TestModeEnded());
    EXPECT_TRUE(Run_ProcessEnding());
    EXPECT_FALSE(Run_IsRunning());

    // The end that follows performs no event.
    Run_EndGame();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    EXPECT_EQ(RunRoom, nullptr);
    EXPECT_EQ(Room_StoreLength(), 0);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
}

// Create and Game Start still run, since they come before the room's creation code. Room Start
// does not.
TEST_F(RoomLife, TestModeEndsAtOnceWhenTheFirstRoomHasCreationCode)
{
    Runner_Options().headless = true;
    Rooms({Room({Placed(0, 100001)}, kRoomCode)}, {0});
    Run_StartGame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"create 100001", "gamestart 100001", "roomcode 0"}));
    EXPECT_TRUE(Run_ProcessEnding());
    Run_EndGame();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

TEST_F(RoomLife, TestModeWithoutRoomsEndsAfterOneFrame)
{
    Runner_Options().headless = true;
    Rooms({}, {});
    Run_StartGame();
    EXPECT_EQ(RunRoom, nullptr);
    // Starting the game only leaves the request to end. No frame is run here, so it is still
    // pending.
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_END_GAME);
}

TEST_F(RoomLife, AFailingExtensionStartEntersNoRoom)
{
    RoomServices services;
    // The failure stops the start before a room is built, so not even a Create event is logged.
    services.extensionsInit = [] { return false; };
    Room_SetServices(services);
    Rooms({Room({Placed(0, 100001)})}, {0});
    Run_StartGame();
    EXPECT_EQ(RunRoom, nullptr);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

// Layer mode: placed instances go on the layers that list them, a carried
// instance lands on a dynamic layer of its depth (or takes over the placed
// instance's element), a stored room's instances are bound again on return.
TEST_F(RoomLife, InstancesFindTheirLayers)
{
    RoomSpec first = Room({Placed(0, 100001), Placed(1, 100002)});
    // The last list starts with the number of instances, followed by their ids: 2, then 100001 and
    // 100002. The 10 is the layer id checked below.
    first.layers = {LayerSpec{"Instances", 10, ROOM_LAYER_INSTANCES, 0, {2, 100001, 100002}}};
    RoomSpec other = Room({Placed(0, 100003)});
    other.layers = {LayerSpec{"Other", 20, ROOM_LAYER_INSTANCES, 50, {1, 100003}}};
    RoomSpec kept = Room({Placed(0, 100004)}, -1, 1);
    kept.layers = {LayerSpec{"Kept", 30, ROOM_LAYER_INSTANCES, 7, {1, 100004}}};
    arch = BuildRooms({first, other, kept});
    uint8_t* base = GameData_TakeCopy(arch.a.b.data(), arch.a.b.size());
    // The loading steps of Rooms are written out because that helper passes 1 here, and this test
    // needs 2.
    SetHeader(15, 2);
    Room_Load(base + arch.body, arch.length, base);
    const std::vector<uint8_t> header = OrderHeader(15, {0, 1, 2});
    Room_LoadOrder(header.data(), static_cast<uint32_t>(header.size()));

    Run_StartGame();
    CInstance* placed = Instance_FindById(100001);
    EXPECT_TRUE(placed->onLayer);
    EXPECT_EQ(placed->layer, 10);
    EXPECT_EQ(RunRoom->instanceElementMap.Get(100001)->instance, placed);

    SwitchRoom(1);
    CInstance* keeper = Instance_FindById(100002);
    ASSERT_NE(keeper, nullptr);
    EXPECT_TRUE(keeper->onLayer);
    // Layer 10 belongs to the room that was left, and no layer of this room lists 100002. The
    // keeper therefore needs a dynamic layer, while 100003 goes to its listed layer 20.
    CLayer* dynamic = CLayerManager::GetLayerFromID(RunRoom, keeper->layer);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, 0);
    EXPECT_EQ(Instance_FindById(100003)->layer, 20);

    SwitchRoom(0);
    keeper = Instance_FindById(100002);
    EXPECT_EQ(keeper->layer, 10);  // the placed instance's element, now bound to the carried one
    EXPECT_EQ(RunRoom->instanceElementMap.Get(100002)->instance, keeper);
    EXPECT_EQ(RunRoom->instances.count, 2);

    SwitchRoom(2);
    CInstance* stored = Instance_FindById(100004);
    SwitchRoom(1);
    // The pointer may still be read here only because room 2 is persistent and keeps its instance
    // while stored. The instance is unbound from its layer for that time.
    EXPECT_FALSE(stored->onLayer);
    SwitchRoom(2);
    EXPECT_EQ(Instance_FindById(100004), stored);
    EXPECT_TRUE(stored->onLayer);
    EXPECT_EQ(stored->layer, 30);
    EXPECT_EQ(RunRoom->instanceElementMap.Get(100004)->instance, stored);
    Run_EndGame();
    EXPECT_EQ(CLayerManager::ScriptInstance(), nullptr);
}

TEST_F(RoomLife, InstancesOfAStoredRoomAreOutOfTheCollisionTree)
{
    g_CollisionSpatialTree = true;
    Collision_Reset();
    Collision_Install();
    Rooms({Room({Placed(0, 100001)}, -1, 1), Room({})}, {0, 1});
    Run_StartGame();
    CInstance* kept = Instance_FindById(100001);
    // Brings the tree up to date with the new instance before it is searched.
    Collision_UpdateDirty();
    // Searches the whole area covered by the tree and counts matches instead of noting one, so an
    // instance entered twice would show up as 2.
    auto inTree = [&] {
        int found = 0;
        g_InstanceTree->Search(g_InstanceTree->Cover(),
                               [](CInstance* i, void* data) {
                                   if (i->id == 100001) ++*static_cast<int*>(data);
                                   return true;
                               },
                               &found);
        return found;
    };
    EXPECT_EQ(inTree(), 1);
    SwitchRoom(1);
    // No update is made before this search: storing the room must take its instances out at once,
    // since a later collision query could otherwise hit them. After the return an update comes
    // first.
    EXPECT_EQ(inTree(), 0);
    SwitchRoom(0);
    Collision_UpdateDirty();
    EXPECT_EQ(inTree(), 1);
    EXPECT_EQ(Instance_FindById(100001), kept);
    Run_FreeCarriedInstances();
    Collision_Reset();
}

}  // namespace

namespace {

// Clean Up of a stored room's instances, run while the game's rooms are
// freed, may read the current room (room_width, instance_create): it must
// never find a room that was freed before it.
TEST_F(RoomLife, CleanUpWhileTheRoomsAreFreedSeesNoFreedRoom)
{
    // Replaces the logging handler with one that reads the current room. The entry shows what
    // RunRoom was at that moment: a width, or "nowhere" when it was null.
    On(kCleanUp, [](CInstance* self, CInstance*) {
        GameLog().push_back("cleanup " + std::to_string(self->id) +
                            (RunRoom ? " in " + std::to_string(RunRoom->width) : std::string(" nowhere")));
    });
    RoomSpec stored = Room({Placed(0, 100001)}, -1, 1);
    RoomSpec current = Room({Placed(0, 100002)}, -1, 1);
    // The width marks this room in the log, so " in 800" can only come from a Clean Up that ran
    // while it was current.
    current.width = 800;
    arch = BuildRooms({current, stored});
    uint8_t* base = GameData_TakeCopy(arch.a.b.data(), arch.a.b.size());
    SetHeader(15, 2);
    Room_Load(base + arch.body, arch.length, base);
    // The game starts in room 1, so that the switch to room 0 stores it with its instance still
    // alive.
    const std::vector<uint8_t> header = OrderHeader(15, {1, 0});
    Room_LoadOrder(header.data(), static_cast<uint32_t>(header.size()));

    Run_StartGame();
    SwitchRoom(0);  // room 1 is stored, room 0 (slot 0, freed first) current
    TakeLog();
    Run_EndGame();
    EXPECT_EQ(Count("cleanup 100002 in 800"), 1);
    // By the time the stored room is freed, the current one is gone and RunRoom must be null. A
    // pointer left behind would show up here as a width.
    EXPECT_EQ(Count("cleanup 100001 nowhere"), 1);
    EXPECT_EQ(RunRoom, nullptr);
}

// An instance deactivated during Room End of a persistent room stays with
// that room: out of the id table, its object's lists and the collision tree
// while another room runs, back (deactivated) when the room returns.
TEST_F(RoomLife, AnInstanceDeactivatedAtRoomEndStaysWithItsStoredRoom)
{
    g_CollisionSpatialTree = true;
    Collision_Reset();
    Collision_Install();
    // Deactivates one of the two instances while the room is being left, when the change is still
    // pending in PendingActivationList and not yet settled in the room's lists.
    On(kRoomEnd, [](CInstance* self, CInstance*) {
        if (self->id != 100001) return;
        PendingActivationList.AddUnique(self);
        self->SetDeactivated(true);
    });
    Rooms({Room({Placed(0, 100001), Placed(0, 100002)}, -1, 1), Room({})}, {0, 1});
    Run_StartGame();
    CRoom* stored = RunRoom;
    CInstance* resting = Instance_FindById(100001);
    Collision_UpdateDirty();

    SwitchRoom(1);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    // Both instances are gone from the object's list, the deactivated 100001 as well as the active
    // 100002.
    EXPECT_EQ(Object_FindByIndex(0)->instances.count, 0);
    // Counts every instance in the tree, without looking at the id, since the second room is empty
    // and nothing should be found.
    int found = 0;
    g_InstanceTree->Search(g_InstanceTree->Cover(),
                           [](CInstance*, void* data) {
                               ++*static_cast<int*>(data);
                               return true;
                           },
                           &found);
    EXPECT_EQ(found, 0);

    SwitchRoom(0);
    EXPECT_EQ(RunRoom, stored);
    EXPECT_EQ(Instance_FindById(100001), resting);
    EXPECT_TRUE(resting->deactivated);
    // The instance is back in the room's list of deactivated instances, so the room's active list
    // and the object's list hold only 100002.
    EXPECT_EQ(resting->listOwner, &stored->deactivated);
    EXPECT_EQ(stored->instances.count, 1);
    EXPECT_EQ(Walk(Object_FindByIndex(0)->instances), std::vector<CInstance*>{Instance_FindById(100002)});
    Run_FreeCarriedInstances();
    Collision_Reset();
}

}  // namespace

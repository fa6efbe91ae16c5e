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
#include "Room/Room_Run.h"
#include "Run/Run_Main.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

constexpr int32_t kKeeperId = 100001;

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
VARIABLE_LINK_ENTRY* g_variables[] = {&g_varLives, nullptr};
BUILTIN_LINK_ENTRY g_fnGotoNext = {"room_goto_next", -1};
BUILTIN_LINK_ENTRY* g_builtins[] = {&g_fnGotoNext, nullptr};
constinit KslUnitResult s_result;

void ksl_Object_obj_keeper_Create_0(CInstance* self, CInstance*)
{
    ++g_seen.creates;
    RValue three = RValue_Real(3);
    Ksl_SetVar(self, g_varLives.slot, &three);
}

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
        layer.instances = {kKeeperId};
        first.layers = {layer};
        RoomDesc second;
        second.name = "rm_second";
        second.creationCode = 2;
        layer.instances.clear();
        second.layers = {layer};
        WriteRooms(w, {first, second}, h.version);
        WriteCode(w, std::vector<std::optional<CodeDesc>>{}, true);
    });
}

class RoomGameRun : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        g_seen = Seen{};
        g_varLives.slot = 0;
        g_fnGotoNext.index = -1;
        COMPILED_CODE_LINK& link = TestLink();
        link.instanceVariableCount = 1;
        link.codeCount = 3;
        link.variables = g_variables;
        link.builtins = g_builtins;
        link.code = g_codeTable;
        link.frameHead = &g_pCurrentFrame;
    }
    void TearDown() override
    {
        unsetenv("RUNNER_FRAMES");
        GameLoadTest::TearDown();
    }
};

TEST_F(RoomGameRun, PersistentInstanceIsCarriedAndTheRunEndsAfterTheRoomCode)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", RoomGame());
    setenv("RUNNER_FRAMES", "10", 1);
    std::string name = "runner", option = "-game", headless = "-headless";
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
    EXPECT_TRUE(g_seen.onLayerAtCode);
    EXPECT_EQ(RunRoom, nullptr);  // the run freed its rooms
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "Code/Code_Console.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Main.h"
#include "Run/Run_Event.h"
#include "Run/Run_Modules.h"
#include "Variable/Variable_Builtin.h"

namespace {

// The start state every module expects at first use, taken once before any
// test of the program runs (so whatever the other tests leave behind does
// not count).
struct StartState {
    int globalCapacity, globalGrowStep, instanceCapacity, localCapacity;
    int32_t idMask;
    bool idBucketEmpty;
    int pendingChanges, pendingActivations, pendingDepths;
    int32_t roomChangeRequest;
};
StartState g_start;
struct TakeStartState : ::testing::Environment {
    void SetUp() override
    {
        g_start = {g_GlobalVariableNames.capacity,  g_GlobalVariableNames.growStep,
                   g_InstanceVariableNames.capacity, g_LocalVariableNames.capacity,
                   Instance_IdMap.Mask(),            Instance_IdMap.Find(100000) == nullptr,
                   PendingObjectChangeList.Capacity(), PendingActivationList.Capacity(),
                   PendingDepthChangeList.Capacity(),  RoomChangeRequest};
    }
};
[[maybe_unused]] ::testing::Environment* const g_takeStartState =
    ::testing::AddGlobalTestEnvironment(new TakeStartState);

TEST(RunnerModules, DefaultsBeforeStartUp)
{
    EXPECT_EQ(g_start.globalCapacity, 8);
    EXPECT_EQ(g_start.globalGrowStep, 8);
    EXPECT_EQ(g_start.instanceCapacity, 8);
    EXPECT_EQ(g_start.localCapacity, 8);
    EXPECT_EQ(g_start.idMask, 511);
    EXPECT_TRUE(g_start.idBucketEmpty);  // an empty bucket, not a missing table
    EXPECT_EQ(g_start.pendingChanges, 32);
    EXPECT_EQ(g_start.pendingActivations, 32);
    EXPECT_EQ(g_start.pendingDepths, 32);
    EXPECT_EQ(g_start.roomChangeRequest, -1);
}

TEST(RunnerModules, StartUpFillsTheTablesAndFreeAllEmptiesThem)
{
    // Whatever an earlier test left wired, start-up wires events anew.
    const auto unwiredEvents = [](CInstance*, CInstance*, int, int) {};
    Instance_PerformEventHook = unwiredEvents;
    Runner_InitModules();
    InitKSLFunctions();
    EXPECT_EQ(g_BuiltinVariableCount, 209);
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_EQ(BuiltinVar_Find("layer"), 85);
    EXPECT_EQ(BuiltinVar_Find("browser_height"), 208);
    EXPECT_EQ(g_GlobalFlagCount, 10000);
    ASSERT_NE(g_ObjectTable, nullptr);
    for (const char* name : {"ds_map_create", "ds_map_secure_save", "file_text_open_read", "json_encode", "file_exists", "zip_unzip", "http_get", "instance_create_depth", "place_meeting",
                             "buffer_create", "ini_open", "load_csv", "network_create_socket", "part_type_create",
                             "part_emitter_stream", "effect_create_above"}) {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        EXPECT_GE(id, 0) << name;
    }
    EXPECT_NE(Instance_PerformEventHook, +unwiredEvents);  // events run through dispatch
    // The particle systems update in the step and follow the rooms.
    EXPECT_NE(Run_MainLoopHooks().particles, nullptr);
    EXPECT_NE(Run_MainLoopHooks().particleTextures, nullptr);
    EXPECT_NE(Room_GetServices().particlesRoomStart, nullptr);
    EXPECT_NE(Room_GetServices().effectClear, nullptr);
    EXPECT_NE(Run_MainLoopHooks().pendingLoad, nullptr);  // saved games load in the step

    Runner_FreeAll();
    EXPECT_EQ(g_BuiltinCount, 0);
    EXPECT_EQ(g_BuiltinVariableCount, 0);
    EXPECT_EQ(g_ObjectTable, nullptr);
    Runner_FreeAll();  // a second release finds nothing
    EXPECT_EQ(g_BuiltinCount, 0);
}

TEST(RunnerModules, ARestartPassStartsFromTheSameState)
{
    for (int pass = 0; pass < 2; ++pass) {
        Runner_InitModules();
        InitKSLFunctions();
        EXPECT_EQ(g_BuiltinVariableCount, 209) << pass;
        const int builtins = g_BuiltinCount;
        EXPECT_GT(builtins, 200) << pass;
        Runner_FreeAll();
    }
}

int g_familyRuns = 0;

// The start-up log below has a fixed name in the temporary folder: the
// folder is the test program's own (tests/support/test_temp_folder.cpp), or
// the same test in another program beside this one (runner_tests whole,
// shuffled, with its single tests) removes and rewrites the file meanwhile.
TEST(TestPrograms, HaveATemporaryFolderOfTheirOwn)
{
    const std::string folder = std::filesystem::temp_directory_path().string();
    EXPECT_NE(folder.find("/test-" + std::to_string(getpid()) + "-"), std::string::npos) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}

// The families are announced in their registration order, those of modules
// that are not linked in too, and an installed family runs in its place.
TEST(RunnerModules, FunctionFamiliesAreAnnouncedInOrder)
{
    g_familyRuns = 0;
    const auto file = std::filesystem::temp_directory_path() / "families-progress.log";
    std::filesystem::remove(file);
    const std::string name = file.string();
    Console_Setup({nullptr, name.c_str(), true});
    EXPECT_FALSE(Runner_SetFunctionFamily("Nothing..", [] {}));
    ASSERT_TRUE(Runner_SetFunctionFamily("Math..", [] { ++g_familyRuns; }));
    ASSERT_TRUE(Runner_SetFunctionFamily("Game..", [] { g_familyRuns += 10; }));
    Runner_InitModules();
    InitKSLFunctions();
    // The layer family comes after the platform family's own registrations, in one run.
    const int layerFirst = Builtin_FindRegistered("layer_get_id");
    EXPECT_GE(layerFirst, 0);
    EXPECT_EQ(Builtin_FindRegistered("layer_instance_get_instance"), layerFirst + 147);
    Runner_FreeAll();
    Console_Setup(ConsoleSettings{});
    Runner_SetFunctionFamily("Math..", nullptr);
    Runner_SetFunctionFamily("Game..", nullptr);

    EXPECT_EQ(g_familyRuns, 11);  // the game family keeps its own registration too
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The highscore family's load may find the save folder, which says where.
    const std::string log = std::regex_replace(text.str(), std::regex("SavePrePend = [^\n]*\n"), "");
    EXPECT_NE(log.find("HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D.."
                       "Particle..Misc..DS..Sound..Physics..Gamepad..Buffers..Networking..Shaders.."
                       "InitPushFunctions...Vexa..Fini\n"),
              std::string::npos)
        << log;
    std::filesystem::remove(file);
}

}  // namespace


#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Code/Code_Console.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Run/Run_Event.h"
#include "Run/Run_Modules.h"
#include "Variable/Variable_Builtin.h"

namespace {

// The start state every module expects at first use, before and after the
// runner's own set-up.
TEST(RunnerModules, DefaultsBeforeStartUp)
{
    EXPECT_EQ(g_GlobalVariableNames.capacity, 8);
    EXPECT_EQ(g_GlobalVariableNames.growStep, 8);
    EXPECT_EQ(g_InstanceVariableNames.capacity, 8);
    EXPECT_EQ(g_LocalVariableNames.capacity, 8);
    EXPECT_EQ(Instance_IdMap.Mask(), 511);
    EXPECT_EQ(Instance_IdMap.Find(100000), nullptr);  // an empty bucket, not a missing table
    EXPECT_EQ(PendingObjectChangeList.Capacity(), 32);
    EXPECT_EQ(PendingActivationList.Capacity(), 32);
    EXPECT_EQ(PendingDepthChangeList.Capacity(), 32);
    EXPECT_EQ(RoomChangeRequest, -1);
}

TEST(RunnerModules, StartUpFillsTheTablesAndFreeAllEmptiesThem)
{
    const auto unwiredEvents = Instance_PerformEventHook;
    Runner_InitModules();
    InitKSLFunctions();
    EXPECT_EQ(g_BuiltinVariableCount, 209);
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_EQ(BuiltinVar_Find("layer"), 85);
    EXPECT_EQ(BuiltinVar_Find("browser_height"), 208);
    EXPECT_EQ(g_GlobalFlagCount, 10000);
    ASSERT_NE(g_ObjectTable, nullptr);
    for (const char* name : {"ds_map_create", "ds_map_secure_save", "file_text_open_read", "json_encode", "file_exists", "zip_unzip", "http_get", "instance_create_depth", "place_meeting",
                             "buffer_create", "ini_open", "load_csv", "network_create_socket"}) {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        EXPECT_GE(id, 0) << name;
    }
    EXPECT_NE(Instance_PerformEventHook, unwiredEvents);  // events run through dispatch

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

// The families are announced in their registration order, those of modules
// that are not linked in too, and an installed family runs in its place.
TEST(RunnerModules, FunctionFamiliesAreAnnouncedInOrder)
{
    const auto file = std::filesystem::temp_directory_path() / "families-progress.log";
    std::filesystem::remove(file);
    const std::string name = file.string();
    Console_Setup({nullptr, name.c_str(), true});
    EXPECT_FALSE(Runner_SetFunctionFamily("Nothing..", [] {}));
    ASSERT_TRUE(Runner_SetFunctionFamily("Math..", [] { ++g_familyRuns; }));
    ASSERT_TRUE(Runner_SetFunctionFamily("Game..", [] { g_familyRuns += 10; }));
    Runner_InitModules();
    InitKSLFunctions();
    Runner_FreeAll();
    Console_Setup(ConsoleSettings{});
    Runner_SetFunctionFamily("Math..", nullptr);
    Runner_SetFunctionFamily("Game..", nullptr);

    EXPECT_EQ(g_familyRuns, 11);  // the game family keeps its own registration too
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D.."
                              "Particle..Misc..DS..Sound..Physics..Gamepad..Buffers..Networking..Shaders.."
                              "Vexa..Fini\n"),
              std::string::npos)
        << text.str();
    std::filesystem::remove(file);
}

}  // namespace


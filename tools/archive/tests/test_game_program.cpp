// The game's own archive through a whole run of the program: Runner_Main
// loads it, starts the first room of the room order and runs frames until the
// frame count of RUNNER_FRAMES ends the run with exit code 0.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Asset/Asset_Game.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Game_Assets.h"
#include "Room/Room_Run.h"
#include "Run/Run_Main.h"

#if !defined(GAME_ARCHIVE_PATH)
#error "the build names the game's archive"
#endif

namespace {

struct Seen {
    int frames = 0;
    int32_t firstRoom = -2;
    int32_t lastRoom = -2;
};
Seen g_seen;

// The compiled game with every unit still an empty entry.
const std::vector<COMPILED_CODE_ENTRY>& EmptyTable()
{
    static const std::vector<COMPILED_CODE_ENTRY> table(assets::unit::kCount);
    return table;
}

struct GameRun : ::testing::Test {
    void SetUp() override
    {
        g_seen = Seen{};
        RunnerGameHooks hooks;
        hooks.fillLink = [](COMPILED_CODE_LINK* link) {
            *link = COMPILED_CODE_LINK{};
            link->code = EmptyTable().data();
            link->codeCount = static_cast<int32_t>(EmptyTable().size());
        };
        hooks.message = [](const char*) {};
        RunnerGame_SetHooks(hooks);
        Error_SetExitHook([](int) {});
        MainLoopHooks loop;
        loop.ioUpdate = [] {
            if (g_seen.frames++ == 0) g_seen.firstRoom = Room_CurrentIndex();
            g_seen.lastRoom = Room_CurrentIndex();
        };
        Run_SetMainLoopHooks(loop);
    }
    void TearDown() override
    {
        unsetenv("RUNNER_FRAMES");
        Run_SetMainLoopHooks(MainLoopHooks{});
        RunnerGame_SetHooks(RunnerGameHooks{});
        Error_SetExitHook(nullptr);
        g_ErrorOptions = ErrorOptions{};
        Console_Setup(ConsoleSettings{});
    }
};

TEST_F(GameRun, StartsInTheLogoRoomAndRunsItsFramesToAnEndWithExitCodeZero)
{
    setenv("RUNNER_FRAMES", "120", 1);
    std::vector<std::string> args = {"pyrel", "-game", GAME_ARCHIVE_PATH, "-headless"};
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    FILE* out = tmpfile();
    FILE* previous = Console_SetStandardStream(out);
    const int code = Runner_Main(static_cast<int>(argv.size()), argv.data());
    Console_SetStandardStream(previous);
    fclose(out);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_seen.firstRoom, assets::room::rm_DuskwrightIntro);
    // Without its code the logo room never moves on.
    EXPECT_EQ(g_seen.lastRoom, assets::room::rm_DuskwrightIntro);
    EXPECT_GE(g_seen.frames, 100);
}

}  // namespace

// The rooms inside a whole run of the restart loop: a game file of a header
// (with its room order) and a "ROOM" chunk, compiled room creation code, and
// Runner_Main with no game loop of the caller's, so that the rooms' hooks
// drive the game.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Asset/Asset_Game.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Life.h"
#include "Run/Run_Main.h"
#include "room_chunk.h"

using namespace room_test;

namespace {

struct Seen {
    int roomCode = 0;
    int steps = 0;
    int32_t roomAtCode = -2;
};
Seen g_seen;

void RoomCode(CInstance*, CInstance*)
{
    ++g_seen.roomCode;
    g_seen.roomAtCode = Room_CurrentIndex();
}

const COMPILED_CODE_ENTRY kTable[] = {COMPILED_CODE_ENTRY("ksl_Room_rm_test_Create", RoomCode)};

struct RoomProgram : ::testing::Test {
    std::string folder;
    std::string game;

    void SetUp() override
    {
        g_seen = Seen{};
        char pattern[] = "/tmp/room_program_XXXXXX";
        folder = mkdtemp(pattern);
        game = folder + "/game.win";
        RunnerGameHooks hooks;
        hooks.fillLink = [](COMPILED_CODE_LINK* link) {
            *link = COMPILED_CODE_LINK{};
            link->code = kTable;
            link->codeCount = 1;
        };
        hooks.message = [](const char*) {};
        RunnerGame_SetHooks(hooks);
        Error_SetExitHook([](int) {});
        MainLoopHooks loop;
        loop.ioUpdate = [] { ++g_seen.steps; };
        Run_SetMainLoopHooks(loop);
    }
    void TearDown() override
    {
        unsetenv("RUNNER_FRAMES");
        Run_SetMainLoopHooks(MainLoopHooks{});
        RunnerGame_SetHooks(RunnerGameHooks{});
        Error_SetExitHook(nullptr);
        g_ErrorOptions = ErrorOptions{};
        // "-headless" silenced the consoles for the run: the next test hears them.
        Console_Setup(ConsoleSettings{});
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    void WriteGame(int32_t roomCode)
    {
        RoomSpec room;
        room.name = "rm_test";
        room.creationCode = roomCode;
        const RoomArchive a = BuildRooms({room}, OrderHeader(15, {0}, 0, Gen8::kBodySize));
        FILE* f = fopen(game.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(a.a.b.data(), 1, a.a.b.size(), f);
        fclose(f);
    }
    // Runs the game for at most frames frames, unpaced.
    int Run(std::vector<std::string> args, int frames)
    {
        setenv("RUNNER_FRAMES", std::to_string(frames).c_str(), 1);
        args.insert(args.begin(), "runner");
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(s.data());
        FILE* out = tmpfile();
        FILE* previous = Console_SetStandardStream(out);
        const int code = Runner_Main(static_cast<int>(argv.size()), argv.data());
        Console_SetStandardStream(previous);
        fclose(out);
        unsetenv("RUNNER_FRAMES");
        return code;
    }
};

TEST_F(RoomProgram, TestModeEndsRightAfterTheRoomCreationCode)
{
    WriteGame(0);
    EXPECT_EQ(Run({"-game", game, "-headless"}, 5), 0);
    EXPECT_EQ(g_seen.roomCode, 1);
    EXPECT_EQ(g_seen.roomAtCode, 0);
    EXPECT_EQ(g_seen.steps, 0);  // not one frame
    EXPECT_EQ(Room_Count(), 0);  // everything freed
    EXPECT_EQ(Room_StoreLength(), 0);
}

TEST_F(RoomProgram, AGameRunsItsFirstRoomFrameAfterFrame)
{
    WriteGame(0);
    EXPECT_EQ(Run({"-game", game}, 3), 0);
    EXPECT_EQ(g_seen.roomCode, 1);
    EXPECT_EQ(g_seen.steps, 3);
}

TEST_F(RoomProgram, TestModeWithoutRoomCreationCodeRunsOn)
{
    WriteGame(-1);
    EXPECT_EQ(Run({"-game", game, "-headless"}, 2), 0);
    EXPECT_EQ(g_seen.roomCode, 0);
    EXPECT_EQ(g_seen.steps, 2);
}

}  // namespace

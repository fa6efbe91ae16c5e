// The restart loop and the main loop on writer-made archives: frames
// counted, the game ended, a restart run on a fresh copy of the game file.
#include <stdlib.h>

#include <string>
#include <vector>

#include "Archive_Objects.h"
#include "Asset/Asset_Header.h"
#include "Game_TestSupport.h"
#include "Room/Room_Run.h"
#include "Run/Run_Main.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

Bytes Game(const char* project)
{
    return Build([&](Writer& w) {
        HeaderDesc h;
        h.projectName = project;
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
    });
}

// What the hooks saw.
struct Seen {
    int passes = 0;
    int steps = 0;           // steps of the current pass
    int totalSteps = 0;
    int endGames = 0;
    std::vector<std::string> projects;  // the header's project name at each game start
    int32_t requestAtStep = 0;          // the request made at this step of the first pass (0: none)
    int32_t request = -1;
    std::string gameFile;
    Bytes secondGame;
};
Seen g_seen;

class MainLoop : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        g_seen = Seen{};
        MainLoopHooks hooks;
        hooks.startGame = [] {
            ++g_seen.passes;
            g_seen.steps = 0;
            const char* name = GameHeader_Get().projectName;
            g_seen.projects.emplace_back(name ? name : "");
        };
        hooks.ioUpdate = [] {
            ++g_seen.steps;
            ++g_seen.totalSteps;
            if (g_seen.passes == 1 && g_seen.steps == g_seen.requestAtStep) {
                RoomChangeRequest = g_seen.request;
                if (!g_seen.secondGame.empty()) WriteFileBytes(g_seen.gameFile, g_seen.secondGame);
            }
        };
        hooks.endGame = [] { ++g_seen.endGames; };
        Run_SetMainLoopHooks(hooks);
    }
    void TearDown() override
    {
        unsetenv("RUNNER_FRAMES");
        Run_SetMainLoopHooks(MainLoopHooks{});
        GameLoadTest::TearDown();
    }
    // Runs the game for at most frames frames, unpaced.
    int Run(const std::vector<std::string>& args, int frames = 1000)
    {
        setenv("RUNNER_FRAMES", std::to_string(frames).c_str(), 1);
        std::vector<std::string> all = {"runner"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        int code = -1;
        Captured([&] { code = Runner_Main(static_cast<int>(argv.size()), argv.data()); }, true);
        g_ErrorOptions.headless = true;
        return code;
    }
};

TEST_F(MainLoop, FrameLimitRunsExactlyThatManyFrames)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", Game("Counted"));
    EXPECT_EQ(Run({"-game", game, "-headless"}, 3), 0);
    EXPECT_EQ(g_seen.passes, 1);
    EXPECT_EQ(g_seen.totalSteps, 3);
    EXPECT_EQ(g_seen.endGames, 1);
    EXPECT_EQ(GameData_Base(), nullptr);  // the run freed its archive
}

TEST_F(MainLoop, EndGameRequestEndsTheLoop)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", Game("Ending"));
    g_seen.requestAtStep = 2;
    g_seen.request = ROOM_CHANGE_END_GAME;
    EXPECT_EQ(Run({"-game", game, "-headless"}), 0);
    EXPECT_EQ(g_seen.passes, 1);
    EXPECT_EQ(g_seen.totalSteps, 2);
    EXPECT_EQ(g_seen.endGames, 1);
}

TEST_F(MainLoop, RestartRequestRunsTheLoopAgainOnAFreshCopy)
{
    ScratchFolder folder;
    g_seen.gameFile = folder.Write("game.win", Game("First"));
    g_seen.secondGame = Game("Second");
    g_seen.requestAtStep = 1;
    g_seen.request = ROOM_CHANGE_RESTART;
    EXPECT_EQ(Run({"-game", g_seen.gameFile, "-headless"}, 2), 0);
    EXPECT_EQ(g_seen.passes, 2);
    EXPECT_EQ(g_seen.projects, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(g_seen.totalSteps, 3);  // one in the first pass, the frame limit in the second
    EXPECT_EQ(g_seen.endGames, 2);
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE);
}

TEST_F(MainLoop, GameChangeRunsTheOtherGameInTheNextPass)
{
    ScratchFolder folder;
    const std::string first = folder.Write("first.win", Game("First"));
    const std::string other = folder.Write("other game.win", Game("Other"));
    MainLoopHooks hooks = Run_MainLoopHooks();
    static std::string s_other;
    s_other = other;
    hooks.ioUpdate = [] {
        ++g_seen.totalSteps;
        if (g_seen.passes == 1) Runner_SetGameChange(s_other.c_str(), nullptr, "saves/");
    };
    Run_SetMainLoopHooks(hooks);
    EXPECT_EQ(Run({"-game", first, "-exit", first, "-headless"}, 1), 0);
    // The first game quits for the change; the other one, launched without
    // a file to return to, ends the process.
    EXPECT_EQ(g_seen.projects, (std::vector<std::string>{"First", "Other"}));
    EXPECT_FALSE(Runner_GameChangePending());
}

}  // namespace

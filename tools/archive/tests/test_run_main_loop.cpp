// The restart loop and the main loop on writer-made archives: frames
// counted, the game ended, a restart run on a fresh copy of the game file.
#include <stdlib.h>

#include <string>
#include <vector>

#include "Archive_Objects.h"
#include "Archive_Rooms.h"
#include "Asset/Asset_Header.h"
#include "Game_TestSupport.h"
#include "Room/Room_Run.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "File/Platform_File.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

Bytes Game(const char* project)
{
    return Build([&](Writer& w) {
        HeaderDesc h;
        h.projectName = project;
        h.roomOrder = {0};
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        RoomDesc room;
        room.name = "rm_only";
        WriteRooms(w, {room}, h.version);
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

// The launched game runs in the sandbox setting and saves where the change
// said; when it ends the first game comes back with its own save area.
TEST_F(MainLoop, ALaunchedGameRunsSandboxedInItsSaveFolderAndComesBack)
{
    ScratchFolder folder;
    const char* previousData = getenv("XDG_DATA_HOME");
    const std::string savedData = previousData ? previousData : "";
    setenv("XDG_DATA_HOME", folder.File("data").c_str(), 1);
    Platform_ResetSaveFolder();

    struct Pass {
        std::string project;
        bool sandboxed;
        bool returning;
        std::string saveFolder;
    };
    static std::vector<Pass> s_passes;
    static std::string s_first, s_other, s_saves;
    s_passes.clear();
    s_first = folder.Write("first.win", Game("First"));
    s_other = folder.Write("other.win", Game("Other"));
    s_saves = folder.File("launched saves");
    MainLoopHooks hooks = Run_MainLoopHooks();
    hooks.startGame = [] {
        const char* name = GameHeader_Get().projectName;
        s_passes.push_back(Pass{name ? name : "", Header_Sandboxed(), Runner_RestartAsReturning(),
                                Platform_GetSaveFolder()});
    };
    hooks.ioUpdate = [] {
        if (s_passes.size() == 1) Runner_SetGameChange(s_other.c_str(), s_first.c_str(), s_saves.c_str());
        else RoomChangeRequest = ROOM_CHANGE_END_GAME;
    };
    Run_SetMainLoopHooks(hooks);
    EXPECT_EQ(Run({"-game", s_first, "-headless"}, 5), 0);

    ASSERT_EQ(s_passes.size(), 3u);
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_EQ(s_passes[0].project, "First");
    EXPECT_FALSE(s_passes[0].sandboxed);
    EXPECT_FALSE(s_passes[0].returning);
    EXPECT_TRUE(endsWith(s_passes[0].saveFolder, "/data/First/")) << s_passes[0].saveFolder;
    EXPECT_EQ(s_passes[1].project, "Other");
    EXPECT_TRUE(s_passes[1].sandboxed);
    EXPECT_TRUE(s_passes[1].returning);
    EXPECT_TRUE(endsWith(s_passes[1].saveFolder, "/launched saves/")) << s_passes[1].saveFolder;
    EXPECT_EQ(s_passes[2].project, "First");
    EXPECT_FALSE(s_passes[2].sandboxed);
    EXPECT_FALSE(s_passes[2].returning);
    EXPECT_EQ(s_passes[2].saveFolder, s_passes[0].saveFolder);

    if (previousData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    Platform_ResetSaveFolder();
}

// Settings of one pass do not leak into the next: the sleep margin of the
// command line and the sandbox setting of "-steam".
TEST_F(MainLoop, EachPassStartsFromItsOwnSettings)
{
    ScratchFolder folder;
    static std::vector<std::pair<int32_t, bool>> s_seen;  // margin and sandbox at each game start
    static std::string s_other;
    static bool s_launch;
    s_seen.clear();
    s_launch = true;
    const std::string game = folder.Write("game.win", Game("Plain"));
    s_other = folder.Write("other.win", Game("Other"));
    MainLoopHooks hooks = Run_MainLoopHooks();
    hooks.startGame = [] { s_seen.emplace_back(SleepMargin_Get(), Header_Sandboxed()); };
    hooks.ioUpdate = [] {
        if (s_launch && s_seen.size() == 1) Runner_SetGameChange(s_other.c_str(), nullptr, nullptr);
        else RoomChangeRequest = ROOM_CHANGE_END_GAME;
    };
    Run_SetMainLoopHooks(hooks);
    EXPECT_EQ(Run({"-game", game, "-sleepmargin", "7", "-steam", "-headless"}, 5), 0);
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[0], std::make_pair(7, true));
    // The launched game has its own command line; it runs sandboxed because
    // it was launched.
    EXPECT_EQ(s_seen[1], std::make_pair(kDefaultSleepMargin, true));

    // Nor does a later run inherit "-steam".
    s_seen.clear();
    s_launch = false;
    EXPECT_EQ(Run({"-game", game, "-headless"}, 1), 0);
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0], std::make_pair(kDefaultSleepMargin, false));
}

// "Debug" and "Trace" of the options.ini beside the game act as "-debug"
// and "-trace"; zero turns debug mode off again.
TEST_F(MainLoop, OptionsIniDebugAndTraceTakeEffect)
{
    struct Seen {
        bool debug, trace, assertHandler;
        uint32_t overlay;
    };
    static std::vector<Seen> s_seen;
    MainLoopHooks hooks = Run_MainLoopHooks();
    hooks.startGame = [] {
        const RunnerOptions& o = Runner_Options();
        s_seen.push_back(Seen{o.debugMode, o.traceCalls, o.physicsAssertHandler, o.overlayFlags});
    };
    Run_SetMainLoopHooks(hooks);
    struct Case {
        const char* ini;
        std::vector<std::string> options;
        bool debug, trace;
        uint32_t overlay;
    };
    const Case cases[] = {
        {"[DEFAULT]\nDebug=1\nTrace=1\n", {}, true, true, kOverlayFrameBars},
        {"[DEFAULT]\nDebug=0\nTrace=0\n", {"-debug", "-trace"}, false, false, kOverlayFrameBars},
        {"[DEFAULT]\n", {"-debug"}, true, false, kOverlayFrameBars},
        {"[DEFAULT]\nDebug=0\n", {}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        ScratchFolder folder;
        const std::string game = folder.Write("game.win", Game("Ini"));
        folder.WriteText("options.ini", c.ini);
        s_seen.clear();
        std::vector<std::string> args = c.options;  // "-debug" counts only before "-game"
        args.insert(args.end(), {"-game", game, "-headless"});
        EXPECT_EQ(Run(args, 1), 0);
        ASSERT_EQ(s_seen.size(), 1u);
        EXPECT_EQ(s_seen[0].debug, c.debug);
        EXPECT_EQ(s_seen[0].trace, c.trace);
        EXPECT_EQ(s_seen[0].overlay, c.overlay);
        EXPECT_EQ(s_seen[0].assertHandler, c.overlay != 0);
    }
}

}  // namespace

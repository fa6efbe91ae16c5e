/*
 * Checks three separate things: how files with "@" in their names move into folders, which calls
 * one Run_Frame makes and in what order, and which arguments a game change prepares for the next
 * pass. The mover tests work on real files in temporary folders. The frame tests fill the main
 * loop and stage hooks with small functions that append a name to g_calls, so a test runs a frame
 * and reads the log; the log is shared, and SetUp empties it. The restart test is one sequence in
 * which later steps use what earlier ones left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Room/Room_Run.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Stages.h"
#include "Run/Run_Timing.h"

namespace {

// ---- the "@" mover ---------------------------------------------------------------

struct TempFolder {
    TempFolder()
    {
        // mkdtemp writes the final name over the X characters, so the pattern is a writable array
        // and not a literal; path keeps a copy once the array is gone.
        char pattern[] = "/tmp/run_main_XXXXXX";
        path = mkdtemp(pattern);
    }
    // rm removes a symbolic link itself and not its target, so a folder that another test folder
    // links to is left to its own destructor.
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // mover runs. No parent folder is made: a test that writes "m/n/o.txt" calls mkdir first.
    void Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }
    std::string Read(const std::string& name) const
    {
        // A missing file reads as empty text, so comparing with a text that is not empty also
        // proves that the file exists.
        std::ifstream in(File(name));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const
    {
        struct stat st;
        // lstat looks at the link itself, so a link counts as existing whatever it points to.
        return lstat(File(name).c_str(), &st) == 0;
    }
    std::string path;
};

TEST(FlattenedFiles, NamesWithAtMoveIntoFolders)
{
    TempFolder folder;
    folder.Write("a@b.txt", "one");
    // Each "@" is one folder level: this name has two, so the file ends up as x/y/z.txt.
    folder.Write("x@y@z.txt", "two");
    folder.Write(".hidden@w", "three");
    folder.Write("plain.txt", "four");
    folder.Write("bad@@name", "five");
    folder.Write("end@", "six");
    Platform_MoveFlattenedFiles(folder.path.c_str());
    EXPECT_EQ(folder.Read("a/b.txt"), "one");
    EXPECT_FALSE(folder.Exists("a@b.txt"));
    EXPECT_EQ(folder.Read("x/y/z.txt"), "two");
    EXPECT_TRUE(folder.Exists(".hidden@w"));
    EXPECT_TRUE(folder.Exists("plain.txt"));
    EXPECT_TRUE(folder.Exists("bad@@name"));  // empty parts are refused
    EXPECT_TRUE(folder.Exists("end@"));
}

// A refused name makes no folder: the whole name is checked first (a@@b.txt
// left an empty "a" behind), and the folders a failed move made go again.
TEST(FlattenedFiles, ARefusedNameLeavesNoFolderBehind)
{
    TempFolder folder;
    // Each name has a good first part and a bad one later on: an empty part, "..", "." or an empty
    // last part. A mover that made folders as it went would leave the first ones behind.
    for (const char* name : {"a@@b.txt", "c@d@@e.txt", "f@..@g.txt", "h@.@i.txt", "j@k@"}) folder.Write(name, "x");
    mkdir(folder.File("m").c_str(), 0777);
    folder.Write("m@n@o.txt", "new");
    // Both folders exist before the move, so the failed move has made none of them and must not
    // remove them.
    mkdir(folder.File("m/n").c_str(), 0777);
    folder.Write("m/n/o.txt", "kept");  // the move fails: m and m/n were there already
    folder.Write("p@q@r.txt", "moved");
    Platform_MoveFlattenedFiles(folder.path.c_str());
    for (const char* left : {"a", "c", "c/d", "f", "h", "j", "j/k"}) EXPECT_FALSE(folder.Exists(left)) << left;
    for (const char* kept : {"a@@b.txt", "c@d@@e.txt", "f@..@g.txt", "h@.@i.txt", "j@k@", "m@n@o.txt"})
        EXPECT_TRUE(folder.Exists(kept)) << kept;
    EXPECT_EQ(folder.Read("m/n/o.txt"), "kept");
    EXPECT_EQ(folder.Read("p/q/r.txt"), "moved");
}

TEST(FlattenedFiles, ExistingTargetIsNotOverwritten)
{
    TempFolder folder;
    mkdir(folder.File("a").c_str(), 0777);
    folder.Write("a/b.txt", "kept");
    folder.Write("a@b.txt", "new");
    // The single-file form takes the folder and the bare name, and reports a move that did not
    // happen by returning false. Both files keep their text.
    EXPECT_FALSE(Platform_MoveFlattenedFile(folder.path.c_str(), "a@b.txt"));
    EXPECT_EQ(folder.Read("a/b.txt"), "kept");
    EXPECT_EQ(folder.Read("a@b.txt"), "new");
}

TEST(FlattenedFiles, LinksAreNotFollowed)
{
    TempFolder folder;
    TempFolder outside;
    folder.Write("real.txt", "data");
    ASSERT_EQ(symlink(folder.File("real.txt").c_str(), folder.File("l@k.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.path.c_str(), folder.File("d").c_str()), 0);
    folder.Write("d@f.txt", "into a link");
    Platform_MoveFlattenedFiles(folder.path.c_str());
    EXPECT_TRUE(folder.Exists("l@k.txt"));  // a link itself is not moved
    EXPECT_FALSE(folder.Exists("l/k.txt"));
    EXPECT_TRUE(folder.Exists("d@f.txt"));  // nor is a file moved through a linked folder
    EXPECT_FALSE(outside.Exists("f.txt"));
}

// ---- one frame -----------------------------------------------------------------------

std::vector<std::string> g_calls;
// The request the network stub raises in the middle of a step; -1 means that it raises none.
int32_t g_requestAtNetwork = -1;
bool g_presented = false;

// The name is copied into a string here, so a caller may pass the text of a temporary, as the
// switchRoom hook does.
void Record(const char* name) { g_calls.emplace_back(name); }

class OneFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_requestAtNetwork = -1;
        Run_ResetState();
        RoomChangeRequest = ROOM_CHANGE_NONE;
        FrameTiming_Reset();
        FrameTiming_Get().unpaced = true;
        MainLoopHooks hooks;
        hooks.copyInputState = [] { Record("copyInput"); };
        hooks.soundTick = [] { Record("sound"); };
        hooks.startFrame = [] { Record("startFrame"); };
        hooks.pendingLoad = [] { Record("pendingLoad"); };
        hooks.ioUpdate = [] { Record("io"); };
        hooks.updateLayers = [] { Record("layers"); };
        hooks.particles = [] { Record("particles"); };
        hooks.removeMarked = [] { Record("removeMarked"); };
        hooks.drawPass = [] { Record("draw"); };
        hooks.scroll = [] { Record("scroll"); };
        hooks.endFrame = [](bool present, bool) {
            Record("endFrame");
            g_presented = present;
        };
        hooks.switchRoom = [](int32_t room) { Record(("switch " + std::to_string(room)).c_str()); };
        Run_SetMainLoopHooks(hooks);
        StageHooks stages;
        stages.networkPoll = [] {
            // The network poll comes after the layers and before the collision stage, so a request
            // raised here shows which later stages the frame still runs.
            Record("network");
            if (g_requestAtNetwork != -1) RoomChangeRequest = g_requestAtNetwork;
        };
        stages.collision = [] { Record("collision"); };
        Stage_SetHooks(stages);
        Run_SetRunning(true);
    }
    void TearDown() override
    {
        // Empty hook sets go back in, so that later tests in the same program do not log through
        // this fixture's functions.
        Run_SetMainLoopHooks(MainLoopHooks{});
        Stage_SetHooks(StageHooks{});
        Run_ResetState();
        RoomChangeRequest = ROOM_CHANGE_NONE;
        FrameTiming_Reset();
    }
};

TEST_F(OneFrame, HooksRunInTheirOrder)
{
    Run_Frame();
    // The copyInputState hook logs as well but is missing here: Run_Frame does not call it, and
    // the log begins with the sound tick.
    const std::vector<std::string> expected = {"sound", "startFrame", "pendingLoad", "io",   "layers", "network", "collision",
                                               "particles", "removeMarked", "draw", "scroll", "endFrame"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_TRUE(g_presented);
    EXPECT_TRUE(Run_IsRunning());
    EXPECT_EQ(Run_StepCounter(), 1);
    EXPECT_EQ(Run_FrameCount(), 1);
}

TEST_F(OneFrame, RequestsEndTheStepAndAreActedOn)
{
    struct Case {
        int32_t request;
        bool running;    // after the frame
        bool presented;
        const char* last;  // the last call of the frame
    };
    const Case cases[] = {
        {ROOM_CHANGE_END_GAME, false, true, "endFrame"},
        {ROOM_CHANGE_QUIT, false, true, "endFrame"},
        {3, true, false, "switch 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        g_calls.clear();
        // The first two cases leave the game not running, so the flag is set again before each
        // frame.
        Run_SetRunning(true);
        RoomChangeRequest = ROOM_CHANGE_NONE;
        g_requestAtNetwork = c.request;
        Run_Frame();
        EXPECT_EQ(Run_IsRunning(), c.running);
        // g_presented is not cleared between cases. The quit case leaves it true, so false in the
        // room 3 case proves that endFrame ran with present false before the switch.
        EXPECT_EQ(g_presented, c.presented);
        ASSERT_FALSE(g_calls.empty());
        EXPECT_EQ(g_calls.back(), c.last);
        for (const char* skipped : {"collision", "particles", "draw", "scroll"})
            EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), skipped), 0) << skipped;
    }
    // Three frames ran, and each was cut short by its request, so the counter still has the value
    // SetUp gave it.
    EXPECT_EQ(Run_StepCounter(), 0);  // no step completed
}

TEST_F(OneFrame, DrawEventFlagOffSkipsTheDrawPass)
{
    Run_SetDrawEvent(false);
    Run_Frame();
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "draw"), 0);
    EXPECT_EQ(g_calls.back(), "endFrame");
}

// ---- game change and restart arguments -----------------------------------------------

TEST(GameChange, BuildsTheNextPassArgumentsAndRefusesQuotes)
{
    Runner_ClearRestart();
    // A quote is refused in the new game's path and, in the next call, in the path of the game to
    // return to; neither refused call leaves a change pending.
    EXPECT_FALSE(Runner_SetGameChange("/games/a\"b.win", nullptr, nullptr));
    EXPECT_FALSE(Runner_SetGameChange("/games/other.win", "/games/x\".win", nullptr));
    EXPECT_FALSE(Runner_GameChangePending());

    ASSERT_TRUE(Runner_SetGameChange("/games/with space.win", "/games/first.win", "prefix/"));
    EXPECT_TRUE(Runner_GameChangePending());
    ASSERT_TRUE(Runner_PrepareRestart());
    // Five arguments: index 0, then "-game" with its path and "-exit" with its path. The space in
    // the path has to survive the command line built further down.
    ASSERT_EQ(Runner_RestartArgumentCount(), 5);
    EXPECT_STREQ(Runner_RestartArgument(1), "-game");
    EXPECT_STREQ(Runner_RestartArgument(2), "/games/with space.win");
    EXPECT_STREQ(Runner_RestartArgument(3), "-exit");
    EXPECT_STREQ(Runner_RestartArgument(4), "/games/first.win");
    EXPECT_STREQ(Runner_SavePrefix(), "prefix/");
    EXPECT_TRUE(Runner_RestartAsReturning());
    EXPECT_FALSE(Runner_GameChangePending());

    // The vector goes through the command line unchanged.
    std::vector<const char*> args;
    for (int32_t i = 0; i < Runner_RestartArgumentCount(); ++i) args.push_back(Runner_RestartArgument(i));
    char message[256];
    char* line = Runner_BuildCommandLine(static_cast<int>(args.size()), args.data(), message, sizeof(message));
    ASSERT_NE(line, nullptr) << message;
    Runner_ParseCommandLine(line);
    EXPECT_STREQ(Runner_Options().gameFile, "/games/with space.win");
    EXPECT_STREQ(Runner_Options().exitFile, "/games/first.win");
    MemoryManager::Free(line);

    // The launched game ends: its "-exit" game comes back alone.
    ASSERT_TRUE(Runner_PrepareRestart());
    // No change is pending now. The game comes from the exitFile that the parse above stored, and
    // the count is three: index 0, "-game" and the path.
    ASSERT_EQ(Runner_RestartArgumentCount(), 3);
    EXPECT_STREQ(Runner_RestartArgument(2), "/games/first.win");
    EXPECT_FALSE(Runner_RestartAsReturning());
    EXPECT_STREQ(Runner_SavePrefix(), "");

    // Once the options are freed no exit game is known, so the next Runner_PrepareRestart has
    // nothing to start and returns false.
    RunnerOptions_Free();
    Runner_FreeArguments();
    EXPECT_FALSE(Runner_PrepareRestart());
    Runner_ClearRestart();
    g_ErrorOptions = ErrorOptions{};
}

}  // namespace

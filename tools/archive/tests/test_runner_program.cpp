// The built programs, started as a player would: the plain runner with a
// "-game" file, with "data.win" beside it, with a hostile file and with no
// game at all, and the game program with its linked archive.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "Archive_Objects.h"
#include "Game_TestSupport.h"

extern char** environ;

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

#if defined(RUNNER_EXE_PATH) && defined(PYREL_EXE_PATH)
const char* const kRunner = RUNNER_EXE_PATH;
const char* const kPyrel = PYREL_EXE_PATH;
#else
#error "the build names the programs under test"
#endif

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Starts the program with the arguments in the folder (its save area inside
// it too), waits for it and collects what it wrote.
ProgramRun Start(const std::string& program, const std::vector<std::string>& args, const ScratchFolder& folder,
                 int frames = 0)
{
    ProgramRun run;
    const std::string outputFile = folder.File("output.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && strncmp(*e, "DISPLAY=", 8) != 0 &&
            strncmp(*e, "RUNNER_FRAMES=", 14) != 0)
            env.emplace_back(*e);
    if (frames > 0) env.push_back("RUNNER_FRAMES=" + std::to_string(frames));
    env.push_back("XDG_DATA_HOME=" + folder.File("save"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.output = std::string("cannot start: ") + strerror(spawned);
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(outputFile, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// A bytecode game with objects, scripts, a global-init unit and code entries.
Bytes BytecodeGame()
{
    return Build([](Writer& w) {
        HeaderDesc h;
        h.projectName = "ProgramTest";
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        WriteScripts(w, {ScriptDesc{"first", 0}, ScriptDesc{"second", 1}});
        WriteGlobalInit(w, {2});
        ObjectDesc o;
        o.name = "obj_player";
        o.events = {ObjectEventDesc{0, 0, 3}};
        WriteObjects(w, {o}, h.version);
        std::vector<std::optional<CodeDesc>> code;
        for (const char* name : {"gml_Script_first", "gml_Script_second", "gml_GlobalScript_init",
                                 "gml_Object_obj_player_Create_0"})
            code.push_back(CodeDesc{name, {}, 0, 0});
        WriteCode(w, code, true);
    });
}

// A game whose script table points outside its chunk.
Bytes HostileGame()
{
    return Build([](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        w.BeginChunk("SCPT");
        w.Count(1);
        w.U32(0x7ffffff0);
        w.EndChunk();
    });
}

TEST(RunnerProgram, RunsTheGivenNumberOfFramesAndEnds)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", BytecodeGame());
    const ProgramRun run = Start(kRunner, {"-game", game}, folder, 2);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.rfind("Vexa Games Runner v", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
}

TEST(RunnerProgram, LoadsTheGameFileItIsGiven)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", BytecodeGame());
    const ProgramRun run = Start(kRunner, {"-headless", "-game", game}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");  // an unattended run writes nothing
    EXPECT_EQ(run.output.find("Unable to find game"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
}

TEST(RunnerProgram, WithoutAGameItSaysSoAndExitsWithOne)
{
    ScratchFolder folder;
    const ProgramRun run = Start(kRunner, {"-headless"}, folder);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string runner = kRunner;
    const std::string expected =
        "Unable to find game!!: " + runner.substr(0, runner.rfind('/') + 1) + "data.win\n";
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
}

TEST(RunnerProgram, HostileGameFileIsRefusedWithAMessage)
{
    ScratchFolder folder;
    const std::string game = folder.Write("bad.win", HostileGame());
    // Not headless: a headless run keeps its console lines off standard
    // output, and these runs are judged by them. A frame count makes the run
    // unattended, so it goes on without a display.
    const ProgramRun run = Start(kRunner, {"-noerrors", "-game", game}, folder, 1);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Bad archive: chunk \"SCPT\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Failed to load the game\n"), std::string::npos) << run.output;
}

TEST(RunnerProgram, DataWinBesideTheProgramUnlessGameReplacesIt)
{
    // A copy of the runner with a hostile "data.win" beside it: loaded, and
    // refused, when no "-game" is given; "-game" replaces it.
    ScratchFolder folder;
    const std::string copy = folder.File("runner");
    std::filesystem::copy_file(kRunner, copy);
    folder.Write("data.win", HostileGame());
    const std::string good = folder.Write("good.win", BytecodeGame());

    const ProgramRun beside = Start(copy, {"-noerrors"}, folder, 1);  // unattended: no display needed
    EXPECT_EQ(beside.exitCode, 1) << beside.output;
    EXPECT_NE(beside.output.find("Bad archive"), std::string::npos) << beside.output;

    const ProgramRun replaced = Start(copy, {"-headless", "-game", good}, folder);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
}

TEST(GameProgram, RunsItsLinkedArchiveWhateverTheCommandLineNames)
{
    ScratchFolder folder;
    const std::string bad = folder.Write("bad.win", HostileGame());
    const ProgramRun plain = Start(kPyrel, {"-headless"}, folder);
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    const ProgramRun named = Start(kPyrel, {"-headless", "-game", bad}, folder);
    EXPECT_EQ(named.exitCode, 0) << named.output;
    EXPECT_EQ(named.output.find("Bad archive"), std::string::npos) << named.output;
}

}  // namespace

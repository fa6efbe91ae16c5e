// The plain runner at its edges, started as a player would: a game that ends
// in its global init script, and games that drive a pool, a container or a
// text past the memory an address-space limit leaves them. Memory that runs
// out is a runtime error the game goes on from: each game below notes what
// it got in a file, frees what it filled and ends normally.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Archive_Writer.h"
#include "Game_TestSupport.h"
#include "Program_TestSupport.h"

extern char** environ;

using namespace archive;
using namespace game_test;
using namespace program_test;

namespace {

#if defined(RUNNER_EXE_PATH)
const char* const kRunner = RUNNER_EXE_PATH;
#else
#error "the build names the programs under test"
#endif

// ---- writing bytecode --------------------------------------------------------------------

// Pushes of script values, and a call of a built-in on them (the arguments
// are pushed last first), as the interpreter's listing writes them.
std::string Int(long long n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Global(const std::string& name) { return "push.g.v " + name + "\n"; }
std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string code;
    for (auto at = args.rbegin(); at != args.rend(); ++at) code += *at;
    return code + "call.i " + name + " " + std::to_string(args.size()) + "\n";
}
std::string SetGlobal(const std::string& name, const std::string& value) { return value + "pop.v.v global." + name + "\n"; }
std::string Drop(const std::string& value) { return value + "popz.v\n"; }
// The line "<label> <value>" in the log file (global log).
std::string Note(const std::string& label, const std::string& value)
{
    return Drop(Call("file_text_write_string", {Global("log"), Text(label + " ")})) +
           Drop(Call("file_text_write_string", {Global("log"), Call("string", {value})})) +
           Drop(Call("file_text_writeln", {Global("log")}));
}

// A game of one room whose creation code is the body, between the log
// file's opening and its closing and game_end.
std::string Game(const std::string& project, const std::string& body)
{
    return "header version 15\nheader project " + project +
           "\nheader room 0\noptions layout current\nobject obj_a\nroom rm_start code 0\n"
           "code gml_RoomCC_rm_start\nasm\n" +
           SetGlobal("log", Call("file_text_open_write", {Text("log.txt")})) + body +
           Note("done", Int(1)) + Drop(Call("file_text_close", {Global("log")})) + Drop(Call("game_end")) + "end\n";
}

// ---- starting the runner under an address-space limit ----------------------------------

// Program_TestSupport's Spawn with the child's address space limited to
// `bytes` (the sanitizers' shadow memory cannot be had under such a limit,
// so these runs are made in the tree without them).
Started SpawnLimited(const std::vector<std::string>& args, const ScratchFolder& folder, rlim_t bytes)
{
    Started started;
    started.outFile = folder.File("stdout.txt");
    started.errFile = folder.File("stderr.txt");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && strncmp(*e, "DISPLAY=", 8) != 0 &&
            strncmp(*e, "RUNNER_FRAMES=", 14) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + folder.File("save"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {kRunner};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = folder.Path().string();

    const pid_t pid = fork();
    if (pid == 0) {
        // Only what may be called between fork and exec.
        const int out = open(started.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(126);
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        execve(kRunner, argv.data(), envp.data());
        _exit(127);
    }
    started.pid = pid;
    if (pid < 0) started.failure = std::string("cannot start: ") + strerror(errno);
    return started;
}

#if defined(ARCHIVE_TESTS_SANITIZED)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "run in the test tree without the sanitizers"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// The address space the runs below get (the runner starts in well under
// half of it): the pools' and containers' games fill what is left; the
// texts' game makes a text of 160 MB (320 MB while its string is made).
constexpr rlim_t kPoolSpace = rlim_t{768} << 20;
constexpr rlim_t kTextSpace = rlim_t{1} << 30;

// ---- the game ends wherever game_end runs ------------------------------------------------

// game_end in the global init script ends the game before its first room
// (whose creation code would write a file), with and without -headless.
TEST(RunnerLimits, GameEndInTheGlobalInitScriptEndsTheGame)
{
    const std::string description =
        "header version 15\nheader project EndsAtOnce\nheader room 0\noptions layout current\n"
        "room rm_start code 1\nglob 0\n"
        "code gml_GlobalScript_init\nasm\n" +
        Drop(Call("game_end")) +
        "end\n"
        "code gml_RoomCC_rm_start\nasm\n" +
        SetGlobal("log", Call("file_text_open_write", {Text("entered.txt")})) +
        Drop(Call("file_text_close", {Global("log")})) + "end\n";
    for (const bool headless : {true, false}) {
        ScratchFolder folder;
        const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(description, folder.Path())));
        std::vector<std::string> args = {"-game", game};
        if (headless) args.insert(args.begin(), "-headless");
        const ProgramRun run = Start(kRunner, args, folder);
        EXPECT_EQ(run.exitCode, 0) << (headless ? "headless " : "") << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder.File("save/EndsAtOnce/entered.txt"))) << run.output;
    }
}

// ---- memory that runs out ------------------------------------------------------------------

struct Filled {
    ProgramRun run;
    std::string log;
};

Filled RunLimited(const std::string& project, const std::string& body, rlim_t space)
{
    ScratchFolder folder;
    const std::string game =
        folder.Write("game.win", BuildArchive(ParseDescription(Game(project, body), folder.Path())));
    Filled filled;
    filled.run = Finish(SpawnLimited({"-noerrors", "-game", game}, folder, space));
    filled.log = ReadAll(folder.File("save/" + project + "/log.txt"));
    return filled;
}

// Each pool and container the game grows: filled until the one call that
// memory cannot serve, which is a runtime error naming the built-in; the
// game notes how far it got, frees what it filled and ends normally.
TEST(RunnerLimits, PoolsAndContainersPastMemoryAreRuntimeErrorsTheGameGoesOnFrom)
{
    SKIP_UNDER_SANITIZERS();
    const std::string count = SetGlobal("n", Int(0));
    const std::string next = SetGlobal("n", Global("n") + "push.i.e 1\nadd.i.v\n");
    struct Case {
        const char* project;
        const char* builtin;  // the one that runs out
        std::string body;
    } cases[] = {
        // instance_create_depth until it gives no instance
        {"Instances", "instance_create_depth",
         count + "top:\n" + Call("instance_create_depth", {Int(0), Int(0), Int(0), Int(0)}) +
             "push.i.e 0\nset.i.v lt\nbt done\n" + next + "b top\ndone:\n" +
             Drop(Call("instance_destroy", {Int(0)}))},
        // ds_map_add until it adds nothing
        {"Map", "ds_map_add",
         count + SetGlobal("m", Call("ds_map_create")) + "top:\n" +
             Call("ds_map_add", {Global("m"), Global("n"), Global("n")}) + "conv.v.b\nbf done\n" + next +
             "b top\ndone:\n" + Drop(Call("ds_map_destroy", {Global("m")}))},
        // ds_list_add until the size stops growing
        {"List", "ds_list_add",
         SetGlobal("l", Call("ds_list_create")) + count + "top:\n" +
             Drop(Call("ds_list_add", {Global("l"), Global("n")})) + next + Call("ds_list_size", {Global("l")}) +
             Global("n") + "set.v.v eq\nbt top\n" + SetGlobal("n", Call("ds_list_size", {Global("l")})) +
             Drop(Call("ds_list_destroy", {Global("l")}))},
        // path_add_point until the count stops growing
        {"Path", "path_add_point",
         SetGlobal("p", Call("path_add")) + count + "top:\n" +
             Drop(Call("path_add_point", {Global("p"), Global("n"), Int(0), Int(100)})) + next +
             Call("path_get_number", {Global("p")}) + Global("n") + "set.v.v eq\nbt top\n" +
             SetGlobal("n", Call("path_get_number", {Global("p")})) + Drop(Call("path_delete", {Global("p")}))},
        // path_append of the path to itself, 40 times: each call past
        // memory (or past a 32-bit count) leaves the path as it was
        {"Append", "path_append",
         SetGlobal("p", Call("path_add")) + Drop(Call("path_add_point", {Global("p"), Int(0), Int(0), Int(100)})) +
             count + "top:\n" + Drop(Call("path_append", {Global("p"), Global("p")})) + next + Global("n") +
             "push.i.e 40\nset.i.v lt\nbt top\n" + SetGlobal("n", Call("path_get_number", {Global("p")})) +
             Drop(Call("path_delete", {Global("p")}))},
    };
    for (const Case& c : cases) {
        // What the game got is noted once it has freed it.
        const Filled filled = RunLimited(c.project, c.body + Note("count", Global("n")), kPoolSpace);
        EXPECT_EQ(filled.run.exitCode, 0) << c.project << "\n" << filled.run.output;
        EXPECT_NE(filled.run.output.find(std::string(c.builtin) + " : out of memory"), std::string::npos)
            << c.project << "\n" << filled.run.output;
        EXPECT_NE(filled.log.find("done 1"), std::string::npos) << c.project << "\n" << filled.log;
        // It got somewhere first: a hundred thousand or more.
        const size_t at = filled.log.find("count ");
        EXPECT_GE(at == std::string::npos ? 0.0 : atof(filled.log.c_str() + at + 6), 1e5) << c.project << filled.log;
    }
}

// Each producer of a text, on a text of 160 MB, once the game has filled
// memory with texts of 40 MB and let one go again: the result it cannot
// build is a runtime error naming it and the empty string, never a cut
// text. With four more let go the result is built, and the string that
// would hold a copy of it is refused as the builder is. A result that would
// pass the longest string (2^31 - 1 bytes) is refused before it is built,
// whatever memory holds. The game goes on after each.
TEST(RunnerLimits, TextsPastMemoryOrPastTheLongestStringAreRuntimeErrorsTheGameGoesOnFrom)
{
    SKIP_UNDER_SANITIZERS();
    constexpr long long kText = 160 << 20;
    constexpr long long kChunk = 40 << 20;
    const std::string t = Global("t");
    const std::string letGo = Drop(Call("ds_list_delete", {Global("keep"), Int(0)}));
    std::string body = SetGlobal("t", Call("string_repeat", {Text("x"), Int(kText)})) +
                       Note("text", Call("string_length", {t})) +
                       // an array and a map that hold the text
                       "push.i.e 0\n" + t + "pop.i.v global.a[]\n" + SetGlobal("m", Call("ds_map_create")) +
                       Drop(Call("ds_map_add", {Global("m"), Text("k"), t})) +
                       SetGlobal("keep", Call("ds_list_create")) + "fill:\n" +
                       SetGlobal("chunk", Call("string_repeat", {Text("f"), Int(kChunk)})) +
                       Call("string_length", {Global("chunk")}) + "push.i.e 0\nset.i.v eq\nbt filled\n" +
                       Drop(Call("ds_list_add", {Global("keep"), Global("chunk")})) + "b fill\nfilled:\n" +
                       SetGlobal("chunk", Int(0)) + Note("chunks", Call("ds_list_size", {Global("keep")})) + letGo;
    struct Producer {
        const char* label;
        std::string call;
        const char* error;
    } producers[] = {
        {"lower", Call("string_lower", {t}), "string_lower : out of memory for the result"},
        {"upper", Call("string_upper", {t}), "string_upper : out of memory for the result"},
        {"copy", Call("string_copy", {t, Int(1), Int(kText)}), "string_copy : out of memory for the result"},
        {"delete", Call("string_delete", {t, Int(1), Int(1)}), "string_delete : out of memory for the result"},
        {"insert", Call("string_insert", {Text("a"), t, Int(1)}), "string_insert : out of memory for the result"},
        {"replace", Call("string_replace_all", {t, Text("x"), Text("y")}),
         "string_replace_all : out of memory for the result"},
        {"repeat", Call("string_repeat", {t, Int(2)}), "string_repeat : out of memory for the result"},
        {"hash", Call("string_hash_to_newline", {t}), "string_hash_to_newline : out of memory for the result"},
        {"letters", Call("string_letters", {t}), "string_letters : out of memory for the result"},
        {"string", Call("string", {Global("a")}), "string : out of memory for the result"},
        {"json", Call("json_encode", {Global("m")}), "json_encode : out of memory for the result"},
        {"longer", Call("string_repeat", {t, Int(30)}),
         "string_repeat : the result is longer than a string may be (2147483647 bytes)"},
        {"longest", Call("string_replace_all", {t, Text("x"), Text("yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy")}),
         "string_replace_all : the result is longer than a string may be (2147483647 bytes)"},
        // the builder holds the result, the string for it does not fit
        {"let go", letGo + letGo + letGo + letGo + Text(""), ""},
        {"copied", Call("string_copy", {t, Int(1), Int(kText)}),
         "string_copy : out of memory for a string of 167772160 bytes"},
        {"deleted", Call("string_delete", {t, Int(1), Int(1)}),
         "string_delete : out of memory for a string of 167772159 bytes"},
    };
    for (const Producer& p : producers)
        body += SetGlobal("r", p.call) + Note(p.label, Call("string_length", {Global("r")})) + SetGlobal("r", Int(0));
    body += Drop(Call("ds_map_destroy", {Global("m")})) + Drop(Call("ds_list_destroy", {Global("keep")}));

    const Filled filled = RunLimited("Texts", body, kTextSpace);
    EXPECT_EQ(filled.run.exitCode, 0) << filled.run.output;
    EXPECT_NE(filled.log.find("text 167772160\r\n"), std::string::npos) << filled.log;
    EXPECT_EQ(filled.log.find("chunks 0\r\n"), std::string::npos) << filled.log;
    for (const Producer& p : producers) {
        EXPECT_NE(filled.log.find(std::string(p.label) + " 0\r\n"), std::string::npos) << p.label << "\n" << filled.log;
        EXPECT_NE(filled.run.output.find(p.error), std::string::npos) << p.label << "\n" << filled.run.output;
    }
    EXPECT_NE(filled.log.find("done 1"), std::string::npos) << filled.log;
}

}  // namespace

// The built programs, started as a player would: the plain runner with a
// "-game" file, with "data.win" beside it, with a hostile file and with no
// game at all, and the game program with its linked archive.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <filesystem>
#include <vector>

#include "Archive_Description.h"
#include "Archive_Objects.h"
#include "Archive_Rooms.h"
#include "Graphics/Graphics_Image.h"
#include "Game_TestSupport.h"
#include "Program_TestSupport.h"

extern char** environ;

using namespace archive;
using namespace archive_test;
using namespace game_test;
using namespace program_test;

namespace {

#if defined(RUNNER_EXE_PATH) && defined(PYREL_EXE_PATH)
const char* const kRunner = RUNNER_EXE_PATH;
const char* const kPyrel = PYREL_EXE_PATH;
#else
#error "the build names the programs under test"
#endif

// Every game here has one room to start in.
void WriteOneRoom(Writer& w, int version)
{
    RoomDesc room;
    room.name = "rm_start";
    WriteRooms(w, {room}, version);
}

// A bytecode game with objects, scripts, a global-init unit and code entries.
Bytes BytecodeGame()
{
    return Build([](Writer& w) {
        HeaderDesc h;
        h.projectName = "ProgramTest";
        h.roomOrder = {0};
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        WriteOneRoom(w, h.version);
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
    // Its room has no creation code, so the unattended run goes on until
    // the frames run out.
    const ProgramRun run = Start(kRunner, {"-headless", "-game", game}, folder, 3);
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

TEST(RunnerProgram, FilesThatAreNoGameAreRefusedOnStandardError)
{
    Bytes wrongLength = BytecodeGame();
    wrongLength[4] ^= 1;
    const Bytes noHeader = Build([](Writer& w) { WriteOptions(w, OptionsDesc{}); });
    const Bytes noRooms = Build([](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        WriteOptions(w, OptionsDesc{});
    });
    const Bytes unknownChunk = Build([](Writer& w) {
        HeaderDesc h;
        h.roomOrder = {0};
        WriteHeader(w, h);
        WriteOneRoom(w, h.version);
        w.BeginChunk("ZZZZ");
        w.U32(1);
        w.EndChunk();
    });
    // A room order whose first room is past the rooms, or an empty slot:
    // the game ran with no room and ended with 0.
    const Bytes missingFirstRoom = Build([](Writer& w) {
        HeaderDesc h;
        h.roomOrder = {5};
        WriteHeader(w, h);
        WriteOneRoom(w, h.version);
    });
    const Bytes emptyFirstRoom = Build([](Writer& w) {
        HeaderDesc h;
        h.roomOrder = {0};
        WriteHeader(w, h);
        w.BeginChunk("ROOM");
        w.U32(1);
        w.U32(0);
        w.EndChunk();
    });
    const std::string text = "not a game\n";
    struct Case {
        const char* name;
        Bytes bytes;
        const char* why;
    };
    const Case cases[] = {
        {"empty.win", {}, "the file is empty"},
        {"text.win", Bytes(text.begin(), text.end()), "it is not a game archive (it does not begin with \"FORM\")"},
        {"length.win", wrongLength, "does not match the archive size"},
        {"noheader.win", noHeader, "it holds no header chunk (\"GEN8\")"},
        {"norooms.win", noRooms, "its room order is empty"},
        {"missingroom.win", missingFirstRoom, "the first room of its room order (5) is no room of its \"ROOM\" list"},
        {"emptyroom.win", emptyFirstRoom, "the first room of its room order (0) is no room of its \"ROOM\" list"},
        {"hostile.win", HostileGame(), "Bad archive: chunk \"SCPT\""},
        {"unknown.win", unknownChunk, "it holds a chunk of an unknown kind (\"ZZZZ\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string game = folder.Write(c.name, c.bytes);
        for (bool headless : {true, false}) {
            std::vector<std::string> args = {"-game", game};
            if (headless) args.push_back("-headless");
            else args.push_back("-noerrors");  // no dialog needs answering
            const ProgramRun run = Start(kRunner, args, folder);
            EXPECT_EQ(run.exitCode, 1) << run.output;
            // One line naming the file and what is wrong, once, on standard error.
            EXPECT_EQ(Count(run.err, "Unable to start game " + game + ": "), 1u) << run.err;
            EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
            if (headless) {
                EXPECT_EQ(run.out, "");
            }
        }
    }
}

TEST(RunnerProgram, CommandLineProblemsGoToStandardError)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", BytecodeGame());
    struct Case {
        std::vector<std::string> args;
        std::string frames;
        const char* message;
    };
    const Case cases[] = {
        {{"-headless", "-game"}, "", "The option -game needs the name of the game file to run"},
        {{"-headless", "-game", ""}, "", "The option -game needs the name of the game file to run"},
        {{"-headless", "-game", game}, "ten", "RUNNER_FRAMES=ten is not a number of frames"},
        {{"-headless", "-game", game}, "-3", "RUNNER_FRAMES=-3 is not a number of frames"},
        {{"-headless", "-game", "say \"hi\""}, "", "holds a double quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramRun run = Finish(Spawn(kRunner, c.args, folder, c.frames));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Set but empty is no number of frames either (it never means "for ever").
    const ProgramRun empty = Start(kRunner, {"-headless", "-game", game}, folder, 0, {"RUNNER_FRAMES="});
    EXPECT_EQ(empty.exitCode, 1) << empty.output;
    EXPECT_NE(empty.err.find("RUNNER_FRAMES= is not a number of frames"), std::string::npos) << empty.err;
}

// Whether the run is unattended is the parse's: "-headless" taken as the
// game file's name is no switch, and the banner shows.
TEST(RunnerProgram, TheBannerFollowsTheParsedSwitch)
{
    ScratchFolder folder;
    const ProgramRun named = Start(kRunner, {"-game", "-headless"}, folder, 2);
    EXPECT_EQ(named.exitCode, 1) << named.output;
    EXPECT_EQ(named.out.rfind("Vexa Games Runner v", 0), 0u) << named.output;
    EXPECT_NE(named.output.find("-headless"), std::string::npos) << named.output;  // the file looked for
    const ProgramRun headless = Start(kRunner, {"-headless", "-game", folder.File("missing.win")}, folder, 2);
    EXPECT_EQ(headless.exitCode, 1) << headless.output;
    EXPECT_EQ(headless.out, "");
}

TEST(RunnerProgram, QuitSignalsEndTheGameCleanly)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchFolder folder;
        const std::string game = folder.Write("game.win", BytecodeGame());
        const std::string log = folder.File("log.txt");
        // A paced game with no end of its own; the log shows when it runs.
        Started started = Spawn(kRunner, {"-game", game, "-debugoutput", log}, folder);
        ASSERT_GT(started.pid, 0) << started.failure;
        const bool running = WaitForText(log, "Entering main loop.");
        kill(started.pid, signal);
        const ProgramRun run = Finish(started);
        ASSERT_TRUE(running) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.err, "");
    }
}

// A game that needs nothing of the GPU beyond a device: on a display whose
// OpenGL is older than the runner's (Mesa told to offer 2.1 only) the device
// cannot be made, and the runner reports it in a box before it ends.
constexpr const char* kDeviceReportGame =
    "header version 15\n"
    "header project DeviceReport\n"
    "header room 0\n"
    "options layout current\n"
    "room rm_start code 0\n"
    "code gml_RoomCC_rm_start\n"
    "asm\n"
    "    call.i game_end 0\n    popz.v\n"
    "end\n";
constexpr const char* kOldOpenGL = "MESA_GL_VERSION_OVERRIDE=2.1";

// The children of a process (of all its threads).
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::istringstream in(ReadAll((task.path() / "children").string()));
        for (pid_t child; in >> child;) children.push_back(child);
    }
    return children;
}

TEST(RunnerProgram, ScriptedAnswersAnswerTheGpuFailureReport)
{
    ScratchFolder folder;
    const std::string game =
        folder.Write("game.win", BuildArchive(ParseDescription(kDeviceReportGame, folder.Path())));
    std::vector<std::string> env = DisplayEnv();
    env.push_back("RUNNER_DIALOG_ANSWERS=ignore");
    env.push_back(kOldOpenGL);
    // The game cannot run without a device: it ends by itself, as refused.
    const ProgramRun run = Finish(Spawn(kRunner, {"-game", game}, folder, "5", env));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.err.find("Win32 function failed"), std::string::npos) << run.output;
}

// A game whose room creation code meets a fatal runtime error: its "Code
// Error" report is up until it is answered.
constexpr const char* kRuntimeErrorGame =
    "header version 15\n"
    "header project RuntimeError\n"
    "header room 0\n"
    "options layout current\n"
    "room rm_start code 0\n"
    "code gml_RoomCC_rm_start\n"
    "asm\n"
    "    push.i 1\n    conv.i.v\n    push.s \"a\"\n    conv.s.v\n    add.v.v\n    popz.v\n"
    "end\n";

// SIGTERM while a box is up ends the box (its child process) and then the
// game, as the quit signals do: the device's report, and a runtime error's
// report, which would otherwise be asked again in the runner's own window
// once the box's child is gone.
TEST(RunnerProgram, SigtermWhileABoxIsUpEndsTheBoxAndTheGame)
{
    if (DisplayEnv().empty()) GTEST_SKIP() << "no display";
    struct Case {
        const char* name;
        const char* description;
        bool oldOpenGL;
        int exitCode;  // the report's answer: Abort
    };
    const Case cases[] = {
        {"device report", kDeviceReportGame, true, 1},
        {"runtime error", kRuntimeErrorGame, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string game =
            folder.Write("game.win", BuildArchive(ParseDescription(c.description, folder.Path())));
        std::vector<std::string> env = DisplayEnv();
        if (c.oldOpenGL) env.push_back(kOldOpenGL);
        Started started = Spawn(kRunner, {"-game", game}, folder, "", env);
        ASSERT_GT(started.pid, 0) << started.failure;
        // The box's child, once it has stayed up for half a second (a box SDL
        // cannot show ends its child at once, and the game then ends).
        std::vector<pid_t> box;
        WaitUntil([&] {
            box = ChildrenOf(started.pid);
            // Without a box, the game ended: a zombie until it is collected.
            if (box.empty())
                return ReadAll("/proc/" + std::to_string(started.pid) + "/stat").find(") Z") != std::string::npos;
            usleep(500000);
            if (ChildrenOf(started.pid) != box) box.clear();
            return !box.empty();
        }, std::chrono::milliseconds(50));
        if (box.empty()) {
            kill(started.pid, SIGTERM);
            Finish(started);
            GTEST_SKIP() << "this display shows no message box (an X server without core fonts)";
        }
        kill(started.pid, SIGTERM);
        const ProgramRun run = Finish(started);
        // Ended at once, with the report's answer.
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (pid_t child : box) {
            // Gone, or a zombie of its new parent for a moment.
            const bool gone = WaitUntil([&] {
                const std::string stat = ReadAll("/proc/" + std::to_string(child) + "/stat");
                return stat.empty() || stat.find(") Z") != std::string::npos;
            }, std::chrono::milliseconds(20));
            EXPECT_TRUE(gone) << "the box's process " << child << " is still running";
        }
    }
}

// The first game changes to the second once (a file in its save area says
// it did); the second meets a runtime error, then writes a file and ends,
// which returns to the first, which then ends.
constexpr const char* kChangingGame =
    "header version 15\n"
    "header project FirstGame\n"
    "header room 0\n"
    "options layout current\n"
    "room rm_start code 0\n"
    "code gml_RoomCC_rm_start\n"
    "asm\n"
    "    push.s \"done.txt\"\n    conv.s.v\n    call.i file_exists 1\n    conv.v.b\n    bf change\n"
    "    call.i game_end 0\n    popz.v\n"
    "    push.i.e 1\n    conv.i.v\n    conv.v.b\n    bt done\n"
    "change:\n"
    "    push.s \"done.txt\"\n    conv.s.v\n    call.i file_text_open_write 1\n    call.i file_text_close 1\n"
    "    popz.v\n"
    "    push.s \"\"\n    conv.s.v\n    push.s \"\"\n    conv.s.v\n"
    "    push.s \"\"\n    conv.s.v\n    push.s \"second.win\"\n    conv.s.v\n    call.i kqg_player_run 4\n"
    "    popz.v\n"
    "done:\n"
    "end\n";
constexpr const char* kFailingSecondGame =
    "header version 15\n"
    "header project SecondGame\n"
    "header room 0\n"
    "options layout current\n"
    "room rm_start code 0\n"
    "code gml_RoomCC_rm_start\n"
    "asm\n"
    "    push.i.e 1\n    conv.i.v\n    push.i.e 999\n    conv.i.v\n    call.i ds_list_add 2\n    popz.v\n"
    "    push.s \"after.txt\"\n    conv.s.v\n    call.i file_text_open_write 1\n    pop.v.v global.file\n"
    "    push.s \"none\"\n    conv.s.v\n    push.s \"Name?\"\n    conv.s.v\n    call.i get_string 2\n"
    "    push.g.v file\n    call.i file_text_write_string 2\n    popz.v\n"
    "    push.g.v file\n    call.i file_text_close 1\n    popz.v\n"
    "    call.i game_end 0\n    popz.v\n"
    "end\n";

// "-noerrors" holds for its pass only: the pass the game change starts
// shows its error dialog, which takes the first scripted answer, so the
// second game's question gets the second one.
TEST(RunnerProgram, ARestartPassWithoutNoErrorsShowsTheErrorDialog)
{
    ScratchFolder folder;
    const std::string first = folder.Write("first.win", BuildArchive(ParseDescription(kChangingGame, folder.Path())));
    folder.Write("second.win", BuildArchive(ParseDescription(kFailingSecondGame, folder.Path())));
    const ProgramRun run = Finish(
        Spawn(kRunner, {"-noerrors", "-game", first}, folder, "", {"RUNNER_DIALOG_ANSWERS=ignore;ok:seen"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.out.find("Data structure with index does not exist."), std::string::npos) << run.output;
    EXPECT_EQ(ReadAll(folder.File("save/SecondGame/after.txt")), "seen") << run.output;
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

    const ProgramRun beside = Start(copy, {"-noerrors"}, folder);
    EXPECT_EQ(beside.exitCode, 1) << beside.output;
    EXPECT_NE(beside.err.find("Bad archive"), std::string::npos) << beside.output;

    const ProgramRun replaced = Start(copy, {"-headless", "-game", good}, folder, 2);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
}

// A game whose code is all bytecode: its global-init unit writes a file into
// the save area with the file built-ins, and its room's creation code calls a
// script that closes the file and ends the game.
constexpr const char* kWritingGame =
    "header version 15\n"
    "header project WritingGame\n"
    "header room 0\n"
    "options layout current\n"
    "room rm_start code 2\n"
    "glob 0\n"
    "script finish 1\n"
    "code gml_GlobalScript_init\n"
    "asm\n"
    "    push.s \"out.txt\"\n    conv.s.v\n    call.i file_text_open_write 1\n    pop.v.v global.file\n"
    "    push.i.e 3\n    pop.v.i local.n\n"
    "again:\n"
    "    push.s \"line\"\n    conv.s.v\n    push.g.v file\n    call.i file_text_write_string 2\n    popz.v\n"
    "    push.g.v file\n    call.i file_text_writeln 1\n    popz.v\n"
    "    push.l.v n\n    push.i.e 1\n    sub.i.v\n    pop.v.v local.n\n"
    "    push.l.v n\n    push.i.e 0\n    set.i.v gt\n    bt again\n"
    "end\n"
    "code gml_Script_finish\n"
    "asm\n"
    "    push.b.v argument0\n    call.i file_text_close 1\n    popz.v\n"
    "    call.i game_end 0\n    popz.v\n"
    "end\n"
    "code gml_RoomCC_rm_start\n"
    "asm\n"
    "    push.g.v file\n    call.i finish 1\n    popz.v\n"
    "end\n";

TEST(RunnerProgram, PlaysAGameMadeOfBytecode)
{
    ScratchFolder folder;
    const std::string game =
        folder.Write("game.win", BuildArchive(ParseDescription(kWritingGame, folder.Path())));
    const ProgramRun run = Start(kRunner, {"-headless", "-game", game}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadAll(folder.File("save/WritingGame/out.txt")), "line\r\nline\r\nline\r\n");  // file_text_writeln ends lines with CR LF
}

// A layer room whose placed instance makes another in its Create event; the
// room's creation code writes the id it got and ends the game. The header
// names no last instance id.
constexpr const char* kLayerIdsGame =
    "header version 15\n"
    "header major 2\n"
    "header project LayerIds\n"
    "header room 0\n"
    "options layout current\n"
    "object obj_maker\n"
    "event 0 0 0\n"
    "object obj_made\n"
    "room rm_start code 1\n"
    "layer Instances 1 instances 0\n"
    "layerinstances 100001\n"
    "instance 0 0 0 100001\n"
    "code gml_Object_obj_maker_Create_0\n"
    "asm\n"
    "    push.i.e 1\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n"
    "    push.i.e 0\n    conv.i.v\n    call.i instance_create_depth 4\n    pop.v.v global.made\n"
    "end\n"
    "code gml_RoomCC_rm_start\n"
    "asm\n"
    "    push.s \"made.txt\"\n    conv.s.v\n    call.i file_text_open_write 1\n    pop.v.v global.file\n"
    "    push.g.v made\n    push.g.v file\n    call.i file_text_write_real 2\n    popz.v\n"
    "    push.g.v file\n    call.i file_text_close 1\n    popz.v\n"
    "    call.i game_end 0\n    popz.v\n"
    "end\n";

// The instance made gets an id of its own, after the placed one's, and so
// goes on a layer of its own like any new instance.
TEST(RunnerProgram, AnInstanceMadeAtRoomStartTakesNoPlacedInstancesId)
{
    ScratchFolder folder;
    const std::string game =
        folder.Write("game.win", BuildArchive(ParseDescription(kLayerIdsGame, folder.Path())));
    const ProgramRun run = Start(kRunner, {"-game", game}, folder, 5);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("multiple times to a layer"), std::string::npos) << run.output;
    EXPECT_EQ(ReadAll(folder.File("save/LayerIds/made.txt")), "100002 ");  // file_text_write_real ends with a blank
}

TEST(RunnerProgram, RefusesBytecodeThatDoesNotVerify)
{
    ScratchFolder folder;
    const std::string game = folder.Write(
        "bad.win", BuildArchive(ParseDescription("header version 15\nheader room 0\nroom rm_start\nglob 0\n"
                                                 "code gml_GlobalScript_init\n"
                                                 "asm\n    push.i.e 1\n    popz.v\nend\n",
                                                 folder.Path())));
    const ProgramRun run = Start(kRunner, {"-noerrors", "-game", game}, folder);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Bytecode of gml_GlobalScript_init refused at offset 4: takes a script value where "
                              "the stack holds a 4-byte value"),
              std::string::npos)
        << run.output;
}

// Flattened names move back into folders only beside the plain runner's own
// "data.win", once that game is accepted; a player's files elsewhere, beside
// a "-game" file or beside the game program, stay as they are.
TEST(RunnerProgram, FlattenedFilesMoveOnlyInTheFolderOfTheAcceptedBundle)
{
    ScratchFolder programFolder;
    ScratchFolder working;
    const std::string copy = programFolder.File("runner");
    std::filesystem::copy_file(kRunner, copy);
    programFolder.WriteText("art@title.png", "art");
    working.WriteText("me@example.com.pdf", "mail");

    // A command line the runner refuses moves nothing.
    const ProgramRun refused = Start(copy, {"-headless", "-game"}, working);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_TRUE(fs::exists(programFolder.File("art@title.png")));

    // Nor does a game named by "-game", even one beside the program.
    const std::string game = programFolder.Write("game.win", BytecodeGame());
    const ProgramRun named = Start(copy, {"-headless", "-game", game}, working, 1);
    EXPECT_EQ(named.exitCode, 0) << named.output;
    EXPECT_TRUE(fs::exists(programFolder.File("art@title.png")));

    // Nor a "data.win" the runner refuses.
    programFolder.WriteText("data.win", "not a game");
    const ProgramRun notAGame = Start(copy, {"-headless"}, working, 1);
    EXPECT_EQ(notAGame.exitCode, 1) << notAGame.output;
    EXPECT_TRUE(fs::exists(programFolder.File("art@title.png")));

    programFolder.Write("data.win", BytecodeGame());
    const ProgramRun run = Start(copy, {"-headless"}, working, 1);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadAll(programFolder.File("art/title.png")), "art");
    EXPECT_FALSE(fs::exists(programFolder.File("art@title.png")));
    EXPECT_EQ(ReadAll(working.File("me@example.com.pdf")), "mail");  // the working folder is not the program's
    EXPECT_FALSE(fs::exists(working.File("me")));
}

// action_snapshot writes the screen as screen_save does, in the save area.
TEST(RunnerProgram, ActionSnapshotWritesTheScreenAsScreenSaveDoes)
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display: the windowed run is skipped";
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(R"(header project Snapshots
header room 0
options layout current
object obj_shot
event 8 64 0
room rm_start width 64 height 48 colour 255
instance 0 0 0 100001
code gml_Object_obj_shot_Draw_64
asm
    push.s "a.png"
    conv.s.v
    call.i screen_save 1
    popz.v
    push.s "b.png"
    conv.s.v
    call.i action_snapshot 1
    popz.v
    call.i game_end 0
    popz.v
end
)", folder.Path())));
    const ProgramRun run = Start(kRunner, {"-game", game}, folder, 30, {std::string("DISPLAY=") + display});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string a = ReadAll(folder.File("save/Snapshots/a.png"));
    const std::string b = ReadAll(folder.File("save/Snapshots/b.png"));
    ASSERT_FALSE(a.empty()) << run.output;
    ASSERT_FALSE(b.empty()) << run.output;
    PixelBlock screen = PNG_Decode(a.data(), a.size(), false);
    PixelBlock snapshot = PNG_Decode(b.data(), b.size(), false);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(snapshot);
    screen.ConvertTo(PixelOrder::RGBA);
    snapshot.ConvertTo(PixelOrder::RGBA);
    ASSERT_EQ(snapshot.Width(), screen.Width());
    ASSERT_EQ(snapshot.Height(), screen.Height());
    const uint8_t* p = snapshot.At(snapshot.Width() / 2, snapshot.Height() / 2);
    const uint8_t* q = screen.At(screen.Width() / 2, screen.Height() / 2);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{q[0], q[1], q[2], q[3]}));
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{255, 0, 0, 255}));  // the room's colour
}

// A key or section name with a line break is not written: the file would
// show a section of its own to any other reader of it.
TEST(RunnerProgram, IniNamesWithLineBreaksAreNotWritten)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(R"(header project IniNames
header room 0
object obj_settings
event 0 0 0
room rm_start
instance 0 0 0 100001
code gml_Object_obj_settings_Create_0
asm
    push.s "settings.ini"
    conv.s.v
    call.i ini_open 1
    popz.v
    push.i.e 1
    conv.i.v
    push.s "k\n[evil]\nadmin"
    conv.s.v
    push.s "s"
    conv.s.v
    call.i ini_write_real 3
    popz.v
    push.i.e 1
    conv.i.v
    push.s "k"
    conv.s.v
    push.s "s\rx"
    conv.s.v
    call.i ini_write_real 3
    popz.v
    push.i.e 2
    conv.i.v
    push.s "fine"
    conv.s.v
    push.s "s"
    conv.s.v
    call.i ini_write_real 3
    popz.v
    call.i ini_close 0
    popz.v
end
)", folder.Path())));
    const ProgramRun run = Start(kRunner, {"-headless", "-game", game}, folder, 2);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadAll(folder.File("save/IniNames/settings.ini")), "[s]\r\nfine=\"2.000000\"\r\n") << run.output;
}

// A game with the audio system on: a WAVE effect, an Ogg effect decoded at
// load and a music track streamed from the file beside the game.
std::string SoundGameText(const ScratchFolder& folder)
{
    std::filesystem::copy_file(std::string(AUDIO_FIXTURES_DIR) + "/tone_mono.ogg", folder.File("boom.ogg"));
    std::filesystem::copy_file(std::string(AUDIO_FIXTURES_DIR) + "/tone_stereo.ogg", folder.File("theme.ogg"));
    std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                 16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xac, 0, 0, 2, 0, 16, 0,
                                 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 2, 0};
    folder.Write("click.wav", wave);
    return R"(header project SoundTest
header room 0
options flags 0x480216
audiogroup audiogroup_default
sound snd_click click.wav kind wave audio 0
sound snd_boom boom.ogg kind decode audio 1
sound mus_theme theme.ogg kind streamed
audio click.wav
audio boom.ogg
room rm_start
)";
}

std::string SoundGame(const ScratchFolder& folder)
{
    return folder.Write("sound.win", BuildArchive(ParseDescription(SoundGameText(folder), folder.Path())));
}

TEST(RunnerProgram, StartsAndStopsTheAudioSystem)
{
    ScratchFolder folder;
    const std::string game = SoundGame(folder);
    const std::string log = folder.File("debug.txt");
    const ProgramRun run = Start(kRunner, {"-game", game, "-debugoutput", log}, folder, 5);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("OpenAL error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Error reading the WAVE"), std::string::npos) << run.output;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"AudioGroup_Load()\n", "Audio_Load()\n", "Audio_WAVs()\n", "Decoding ogg boom.ogg ...\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST(RunnerProgram, WithoutASoundDeviceOrWithNoAudioTheGameRunsSilently)
{
    ScratchFolder folder;
    const std::string game = SoundGame(folder);
    const ProgramRun noDevice =
        Start(kRunner, {"-game", game}, folder, 5, {"ALSOFT_DRIVERS=no_such_driver"});
    EXPECT_EQ(noDevice.exitCode, 0) << noDevice.output;
    EXPECT_NE(noDevice.output.find("No audio output ("), std::string::npos) << noDevice.output;
    EXPECT_EQ(noDevice.output.find("ERROR"), std::string::npos) << noDevice.output;
    EXPECT_EQ(noDevice.output.find("OpenAL error"), std::string::npos) << noDevice.output;

    const ProgramRun off = Start(kRunner, {"-noaudio", "-game", game}, folder, 5);
    EXPECT_EQ(off.exitCode, 0) << off.output;
    EXPECT_EQ(off.output.find("ERROR"), std::string::npos) << off.output;
    EXPECT_EQ(off.output.find("No audio output"), std::string::npos) << off.output;
}

// The sound game with code: the room's creation code starts the music
// (looping) and the decoded effect; half a second later (frame 30) a step
// event writes what the audio built-ins answer into the save area, stops
// every sound and ends the game.
constexpr const char* kSoundCode = R"(header version 15
header speed 60
options layout current
object obj_probe
event 3 0 1
code gml_RoomCC_rm_start
asm
    push.i.e 0
    pop.v.i global.frames
    push.i.e 1
    conv.i.v
    push.i.e 10
    conv.i.v
    push.i.e 2
    conv.i.v
    call.i audio_play_sound 3
    pop.v.v global.music
    push.i.e 0
    conv.i.v
    push.i.e 5
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i audio_play_sound 3
    pop.v.v global.boom
end
code gml_Object_obj_probe_Step_0
asm
    push.g.v frames
    push.i.e 1
    add.i.v
    pop.v.v global.frames
    push.g.v frames
    push.i.e 30
    set.i.v lt
    bt done
    push.s "audio.txt"
    conv.s.v
    call.i file_text_open_write 1
    pop.v.v global.file
    push.g.v music
    call.i audio_is_playing 1
    push.g.v file
    call.i file_text_write_real 2
    popz.v
    push.g.v music
    call.i audio_sound_get_track_position 1
    push.g.v file
    call.i file_text_write_real 2
    popz.v
    push.i.e 1
    conv.i.v
    call.i audio_sound_length 1
    push.g.v file
    call.i file_text_write_real 2
    popz.v
    push.g.v file
    call.i file_text_close 1
    popz.v
    call.i audio_stop_all 0
    popz.v
    call.i game_end 0
    popz.v
done:
end
)";

TEST(RunnerProgram, PlaysSoundsFromTheGamesCode)
{
    ScratchFolder folder;
    std::string text = SoundGameText(folder);
    // The room gets its creation code and the probe.
    const size_t room = text.find("room rm_start\n");
    ASSERT_NE(room, std::string::npos);
    text.replace(room, 14, "room rm_start code 0\ninstance 0 0 0 100001\n");
    text += kSoundCode;
    const std::string game = folder.Write("code.win", BuildArchive(ParseDescription(text, folder.Path())));
    const std::string answers = folder.File("save/SoundTest/audio.txt");

    const ProgramRun run = Start(kRunner, {"-game", game}, folder);  // paced: frame 30 comes half a second in
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    // Playing, somewhere inside the one-second loop; the effect lasts 0.5 s.
    std::istringstream in(ReadAll(answers));
    double playing = -1, position = -1, length = -1;
    in >> playing >> position >> length;
    EXPECT_EQ(playing, 1) << ReadAll(answers);
    EXPECT_GT(position, 0.0) << ReadAll(answers);
    EXPECT_LT(position, 1.0) << ReadAll(answers);
    EXPECT_DOUBLE_EQ(length, 0.5) << ReadAll(answers);

    // With "-noaudio" the built-ins leave their results undefined.
    std::filesystem::remove(answers);
    const ProgramRun off = Start(kRunner, {"-noaudio", "-game", game}, folder);
    EXPECT_EQ(off.exitCode, 0) << off.output;
    EXPECT_EQ(ReadAll(answers), "0 0 0 ") << off.output;
}

// A game whose options leave the audio system off: its sounds are read by
// the legacy sound device, whose built-ins the code calls. The room loops
// the sample; at frame 30 the probe writes whether it plays, stops it,
// writes again and ends the game.
constexpr const char* kLegacySoundGame = R"(header version 15
header project LegacySound
header room 0
header speed 60
options layout current
options flags 0x480212
sound snd_click click.wav kind 0 type .wav audio 0 preload 1 pan 0
audio click.wav
object obj_probe
event 3 0 1
room rm_start code 0
instance 0 0 0 100001
code gml_RoomCC_rm_start
asm
    push.i.e 0
    pop.v.i global.frames
    push.i.e 0
    conv.i.v
    call.i sound_loop 1
    popz.v
end
code gml_Object_obj_probe_Step_0
asm
    push.g.v frames
    push.i.e 1
    add.i.v
    pop.v.v global.frames
    push.g.v frames
    push.i.e 30
    set.i.v lt
    bt done
    push.s "sound.txt"
    conv.s.v
    call.i file_text_open_write 1
    pop.v.v global.file
    push.i.e 0
    conv.i.v
    call.i sound_isplaying 1
    push.g.v file
    call.i file_text_write_real 2
    popz.v
    push.i.e 0
    conv.i.v
    call.i sound_stop 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i sound_isplaying 1
    push.g.v file
    call.i file_text_write_real 2
    popz.v
    push.g.v file
    call.i file_text_close 1
    popz.v
    call.i game_end 0
    popz.v
done:
end
)";

TEST(RunnerProgram, PlaysALegacyGamesSoundsThroughTheLegacyDevice)
{
    ScratchFolder folder;
    SoundGameText(folder);  // writes click.wav
    const std::string game =
        folder.Write("legacy.win", BuildArchive(ParseDescription(kLegacySoundGame, folder.Path())));
    const std::string answers = folder.File("save/LegacySound/sound.txt");
    const ProgramRun run = Start(kRunner, {"-game", game}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ALUT error"), std::string::npos) << run.output;
    EXPECT_EQ(ReadAll(answers), "1 0 ") << run.output;
}

TEST(GameProgram, RunsItsLinkedArchiveWhateverTheCommandLineNames)
{
    ScratchFolder folder;
    const std::string bad = folder.Write("bad.win", HostileGame());
    const ProgramRun plain = Start(kPyrel, {"-headless"}, folder, 2);
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    const ProgramRun named = Start(kPyrel, {"-headless", "-game", bad}, folder, 2);
    EXPECT_EQ(named.exitCode, 0) << named.output;
    EXPECT_EQ(named.output.find("Bad archive"), std::string::npos) << named.output;
}

// One copied game program among a player's downloads touches none of them.
TEST(GameProgram, LeavesThePlayersFilesBesideItAsTheyAre)
{
    ScratchFolder downloads;
    const std::string copy = downloads.File("pyrel");
    std::filesystem::copy_file(kPyrel, copy);
    downloads.WriteText("me@example.com.pdf", "mail");
    downloads.Write("data.win", BytecodeGame());
    const ProgramRun run = Start(copy, {"-headless"}, downloads, 2);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadAll(downloads.File("me@example.com.pdf")), "mail");
    EXPECT_FALSE(fs::exists(downloads.File("me")));
}

}  // namespace

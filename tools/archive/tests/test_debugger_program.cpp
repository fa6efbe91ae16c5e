// The remote debugger link of the plain runner, driven over loopback as an
// outside debugger drives it: the program started with "-debugger 0" on a
// bytecode game with its debug-information file, a client that reads the
// port and the token file from the program's output, and the whole session
// from the refused clients to the program's clean end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "Archive_Assembler.h"
#include "Archive_Description.h"
#include "Debug/Debug_Commands.h"
#include "Debugger_TestClient.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Program_TestSupport.h"
#include "VM/VM_Format.h"

using namespace archive;
using namespace archive_test;
using namespace debugger_test;
using namespace program_test;

namespace {

#if !defined(RUNNER_EXE_PATH) || !defined(PYREL_EXE_PATH)
#error "the build names the programs under test"
#endif
const char* const kRunner = RUNNER_EXE_PATH;
const char* const kPyrel = PYREL_EXE_PATH;

// ---- the game --------------------------------------------------------------------------

// One statement of a code unit: the source line it belongs to and its bytecode.
struct Statement {
    int line;
    std::string assembly;
};

// A code unit as source lines and the statements that make its bytecode:
// the assembly, the byte offset of each statement and the line table of the
// debug-information file.
struct Unit {
    std::string source;
    std::string assembly;
    std::vector<uint32_t> starts;
    std::vector<int32_t> lineTable;  // code offset, source offset, ...
};

size_t InstructionCount(const std::string& assembly)
{
    size_t n = 0;
    std::istringstream in(assembly);
    for (std::string line; std::getline(in, line);) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (!line.empty() && line.back() != ':') ++n;
    }
    return n;
}

Unit MakeUnit(const std::vector<std::string>& lines, const std::vector<Statement>& statements)
{
    Unit unit;
    std::vector<int32_t> lineStarts;
    for (const std::string& line : lines) {
        lineStarts.push_back(static_cast<int32_t>(unit.source.size()));
        unit.source += line + "\n";
    }
    for (const Statement& s : statements) unit.assembly += s.assembly + "\n";
    const AssembledCode code = Assemble(unit.assembly);
    std::vector<uint32_t> instructions;
    for (size_t at = 0; at + 4 <= code.bytes.size();) {
        instructions.push_back(static_cast<uint32_t>(at));
        uint32_t word;
        memcpy(&word, code.bytes.data() + at, 4);
        at += static_cast<size_t>(VM_InstructionSize(word));
    }
    size_t next = 0;
    for (const Statement& s : statements) {
        unit.starts.push_back(next < instructions.size() ? instructions[next] : static_cast<uint32_t>(code.bytes.size()));
        unit.lineTable.push_back(static_cast<int32_t>(unit.starts.back()));
        unit.lineTable.push_back(lineStarts[static_cast<size_t>(s.line)]);
        next += InstructionCount(s.assembly);
    }
    return unit;
}

// The target's Step event: a call, a counter, and a count of clicks.
const Unit& StepUnit()
{
    static const Unit unit = MakeUnit(
        {"work();", "steps += 1;", "if (mouse_check_button_pressed(mb_left)) clicks += 1;"},
        {{0, "call.i work 0\npopz.v"},
         {1, "push.v self.steps\npush.i.e 1\nadd.i.v\npop.v.v self.steps"},
         {2, "push.i.e 1\nconv.i.v\ncall.i mouse_check_button_pressed 1\nconv.v.b\nbf done"},
         {2, "push.v self.clicks\npush.i.e 1\nadd.i.v\npop.v.v self.clicks\ndone:"}});
    return unit;
}

// The script it calls: two lines.
const Unit& WorkUnit()
{
    static const Unit unit = MakeUnit({"a = 1;", "b = 2;"},
                                      {{0, "push.i.e 1\npop.v.i self.a"}, {1, "push.i.e 2\npop.v.i self.b"}});
    return unit;
}

// The target's End Step event: an error that can be ignored while the
// first value of its list is not 0 (this unit has no debug information).
const Unit& EndStepUnit()
{
    static const Unit unit = MakeUnit(
        {"if (ds_list_find_value(flags, 0)) show_error(\"stop here\", false);"},
        {{0, "push.i.e 0\nconv.i.v\npush.v self.flags\ncall.i ds_list_find_value 2\nconv.v.b\nbf done"},
         {0, "push.i.e 0\nconv.i.v\npush.s \"stop here\"\nconv.s.v"},
         {0, "call.i show_error 2\npopz.v\ndone:"}});
    return unit;
}

// The code units, in code index order.
enum : int32_t { kCreate, kStep, kWork, kTargetPlaced, kWallPlaced, kEndStep };
constexpr uint32_t kTarget = 100001;
constexpr uint32_t kWall = 100002;

// A target (Create makes its counters, a script object, a list holding a
// 0 and a console line; Step and End Step as above) and a wall without
// code, both 16 x 16 boxes centred on their places, each placed with
// creation code of its own; the window is the room's size, so window and
// room coordinates agree.
std::string GameText()
{
    return R"(header version 15
header project DebugProgram
header lastinstance 100010
header info 0x8000
header width 320
header height 240
header speed 60
header room 0
options layout current
image box box.png
sprite spr_box 16 16 xorigin 8 yorigin 8
spriteframes box
object obj_target sprite 0
event 0 0 0
event 3 0 1
event 3 2 5
object obj_wall sprite 0
room rm_start width 320 height 240 speed 60
instance 100 50 0 100001 code 3
instance 200 150 1 100002 code 4
script work 2
code gml_Object_obj_target_Create_0
asm
    push.i.e 0
    pop.v.i self.steps
    push.i.e 0
    pop.v.i self.clicks
    push.s "box"
    conv.s.v
    push.s "name"
    conv.s.v
    push.i 1
    conv.i.v
    push.s "a"
    conv.s.v
    call.i @@NewObject@@ 4
    pop.v.v self.obj
    call.i ds_list_create 0
    pop.v.v self.flags
    push.i.e 0
    conv.i.v
    push.v self.flags
    call.i ds_list_add 2
    popz.v
    push.s "target made"
    conv.s.v
    call.i show_debug_message 1
    popz.v
end
code gml_Object_obj_target_Step_0
asm
)" + StepUnit().assembly +
           R"(end
code gml_Script_work
asm
)" + WorkUnit().assembly +
           R"(end
code gml_RoomCC_inst_100001
asm
    push.i.e 9
    pop.v.i self.placed
end
code gml_RoomCC_inst_100002
asm
    push.i.e 3
    pop.v.i self.placed
end
code gml_Object_obj_target_EndStep_0
asm
)" + EndStepUnit().assembly +
           R"(end
)";
}

// The debug-information file: line tables and source texts of the Step
// event and the script, a unit text for the target's creation code, and
// one instance-code text (the wall's creation code has none).
constexpr const char* kTargetUnitText = "placed = 9; // the unit";
constexpr const char* kTargetInstanceText = "placed = 9;";


Bytes DebugInformation()
{
    Bytes f = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    // A chunk of count records; the record writer writes record i, or
    // nothing (its offset stays 0).
    auto chunk = [&f](const char* tag, uint32_t count, const std::function<bool(uint32_t)>& record) {
        f.insert(f.end(), tag, tag + 4);
        const size_t lengthAt = f.size();
        PutU32(f, 0);
        PutU32(f, count);
        const size_t offsets = f.size();
        for (uint32_t i = 0; i < count; ++i) PutU32(f, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = f.size();
            if (record(i)) PatchU32(f, offsets + 4 * i, static_cast<uint32_t>(at));
        }
        PatchU32(f, lengthAt, static_cast<uint32_t>(f.size() - lengthAt - 4));
    };
    auto text = [&f](const char* t) {
        PutU32(f, static_cast<uint32_t>(f.size() + 4));
        f.insert(f.end(), t, t + strlen(t) + 1);
        while (f.size() % 4) f.push_back(0);
        return true;
    };
    const std::map<uint32_t, const Unit*> units = {{kStep, &StepUnit()}, {kWork, &WorkUnit()}};
    chunk("DBGI", 5, [&](uint32_t i) {
        if (!units.count(i)) return false;
        const std::vector<int32_t>& table = units.at(i)->lineTable;
        PutU32(f, static_cast<uint32_t>(table.size()));
        for (int32_t v : table) PutU32(f, static_cast<uint32_t>(v));
        return true;
    });
    chunk("SCPT", 5, [&](uint32_t i) {
        if (i == kTargetPlaced) return text(kTargetUnitText);
        return units.count(i) ? text(units.at(i)->source.c_str()) : false;
    });
    chunk("INST", 1, [&](uint32_t) { return text(kTargetInstanceText); });
    PatchU32(f, 4, static_cast<uint32_t>(f.size() - 8));
    return f;
}

std::string WriteGame(const ScratchFolder& folder)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {0x40, 0xA0, 0xFF, 0xFF});
    size_t size = 0;
    uint8_t* png = PNG_Encode(pixels.data(), 16, 16, PixelOrder::RGBA, &size);
    if (!png) return "";
    folder.Write("box.png", std::vector<uint8_t>(png, png + size));
    MEM_FREE(png);
    folder.Write("debug.kqdebug", DebugInformation());
    return folder.Write("debug.win", BuildArchive(ParseDescription(GameText(), folder.Path())));
}

// An instance of the instances query, its variables by name.
struct Instance {
    bool found = false;
    std::map<std::string, Value> variables;
};

// The words of an instance block before its variables.
constexpr size_t kInstanceWords = 79;

// ---- the session ---------------------------------------------------------------------------

class Session {
public:
    Session(Client& client, const Structure& structure) : m_client(client), m_structure(structure) {}

    Status Query()
    {
        Status s = ReadStatus(m_client.Ask(DEBUG_CMD_STATUS, Payload().U32(1 | 8)));
        m_output += s.output;
        return s;
    }
    // Polls the status until the game is paused (in running code, when asked).
    Status WaitForPause(bool inCode)
    {
        Status s;
        WaitUntil(
            [&] {
                s = Query();
                return !s.ok || (s.paused && s.inCode == inCode);
            },
            std::chrono::milliseconds(2));
        return s;
    }
    void Breakpoint(int32_t unit, uint32_t offset, bool set)
    {
        m_client.Send(DEBUG_CMD_BREAKPOINTS, Payload().U32(1).U64(m_structure.base.at(unit) + offset).U32(set ? 1 : 0));
    }
    // Steps and waits for the stop; "" when it stopped in the unit at the
    // offset, else where it did stop.
    std::string StepTo(uint32_t kind, int32_t unit, uint32_t offset)
    {
        m_client.Send(DEBUG_CMD_STEP, Payload().U32(kind));
        return StoppedAt(WaitForPause(true), unit, offset);
    }
    std::string StoppedAt(const Status& s, int32_t unit, uint32_t offset)
    {
        if (!s.ok || !s.paused || !s.inCode) return "no stop";
        if (s.address == m_structure.base.at(unit) && s.pc == offset) return "";
        std::string where = "stopped at " + std::to_string(s.pc) + " of the unit at " + std::to_string(s.address);
        for (const auto& [index, base] : m_structure.base)
            if (base == s.address) where += " (code index " + std::to_string(index) + ")";
        return where;
    }
    Instance Read(uint32_t id)
    {
        Instance instance;
        const Bytes reply = m_client.Ask(DEBUG_CMD_INSTANCES, Payload().U32(1).U32(id));
        Reader r(reply, 12);
        if (r.U32() != 1 || r.U32() != id || r.U32() != 1) return instance;
        r.Skip(kInstanceWords * 4);
        for (uint32_t n = r.U32(), i = 0; i < n && r.Ok(); ++i) {
            const int32_t variable = r.S32();
            const Value value = r.ReadValue();
            const auto name = m_structure.variables.find(variable);
            if (name != m_structure.variables.end()) instance.variables[name->second] = value;
        }
        instance.found = r.AtEnd();
        return instance;
    }
    double Number(uint32_t id, const std::string& variable)
    {
        const Instance i = Read(id);
        const auto v = i.variables.find(variable);
        return v == i.variables.end() ? -1.0 : v->second.number;
    }
    const std::string& Output() const { return m_output; }

private:
    Client& m_client;
    const Structure& m_structure;
    std::string m_output;  // the console text the status replies carried
};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(DebuggerProgram, WithoutTheSwitchNoLinkIsOpened)
{
    ScratchFolder folder;
    const std::string game = WriteGame(folder);
    std::filesystem::create_directory(folder.Path() / "run");
    const ProgramRun run = Start(kRunner, {"-game", game}, folder, 3, {"XDG_RUNTIME_DIR=" + folder.File("run")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Debugger"), std::string::npos) << run.output;
    // Only token files are checked: audio back ends may keep their own files there.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "run"))
        EXPECT_NE(entry.path().filename().string().rfind("debugger", 0), 0u) << entry.path();

    const ProgramRun bad = Start(kRunner, {"-game", game, "-debugger", "80a"}, folder, 1);
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.err.find("The option -debugger needs a port number from 0 to 65535"), std::string::npos) << bad.err;
}

// Two runs debugged side by side: each has its own token file, named on its
// console, and removes only that one.
TEST(DebuggerProgram, EachRunKeepsItsOwnTokenFile)
{
    ScratchFolder folder;
    const std::string game = WriteGame(folder);
    const std::string runtime = folder.File("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ScratchFolder second;
    Started first =
        Spawn(kRunner, {"-game", game, "-debugger", "0"}, folder, "100000", {"XDG_RUNTIME_DIR=" + runtime});
    ASSERT_GT(first.pid, 0) << first.failure;
    const std::string firstToken = runtime + "/debugger-" + std::to_string(first.pid) + ".token";
    ASSERT_TRUE(WaitForText(first.outFile, "token in " + firstToken + "\n")) << ReadAll(first.outFile);
    const ProgramRun other = Start(kRunner, {"-game", game, "-debugger", "0"}, second, 2, {"XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(other.exitCode, 0) << other.output;
    EXPECT_NE(other.out.find("token in " + runtime + "/debugger-"), std::string::npos) << other.out;
    EXPECT_EQ(other.out.find(firstToken), std::string::npos) << other.out;
    EXPECT_TRUE(std::filesystem::exists(firstToken));  // the first run still listens with it
    kill(first.pid, SIGTERM);
    const ProgramRun ended = Finish(first);
    EXPECT_EQ(ended.exitCode, 0) << ended.output;
    EXPECT_FALSE(std::filesystem::exists(firstToken));
}

// The whole session: refused clients, the debugger's queries, breakpoints
// and steps over the game's bytecode, the pick of a clicked instance,
// pause, restart and disconnect, and the program's clean end.
TEST(DebuggerProgram, ADebuggerDrivesThePlainRunnerOverLoopback)
{
    if (!HarnessBuiltIn(kRunner)) GTEST_SKIP() << "the programs are built without RUNNER_TEST_HARNESS";
    ScratchFolder folder;
    const std::string game = WriteGame(folder);
    ASSERT_FALSE(game.empty());
    const std::string runtime = folder.File("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // The mouse goes to the wall at frame 3 and clicks at frame 5; the
    // game runs until it is told to quit.
    const std::string scenario =
        folder.WriteText("scenario.txt", "at 3 mouse move 200 150\nat 5 mouse press left\nat 1000000 end\n");
    const std::string dumps = folder.File("dumps.jsonl");
    Started started = Spawn(kRunner, {"-game", game, "-debugger", "0", "-debuggerwait"}, folder, "",
                                  {"XDG_RUNTIME_DIR=" + runtime, "RUNNER_SCENARIO=" + scenario,
                                   "RUNNER_SCENARIO_OUTPUT=" + dumps});
    ASSERT_GT(started.pid, 0) << started.failure;

    // The port and the token file from the console; the token never there.
    ASSERT_TRUE(WaitForText(started.outFile, "...Waiting for debugger to connect...")) << ReadAll(started.outFile);
    // Its own file, named by the process: a second debugged run has another.
    const std::string tokenPath = runtime + "/debugger-" + std::to_string(started.pid) + ".token";
    const std::string console = ReadAll(started.outFile);
    int port = 0;
    char path[512] = "";
    const size_t line = console.find("Debugger listening on ");
    ASSERT_NE(line, std::string::npos) << console;
    ASSERT_EQ(sscanf(console.c_str() + line, "Debugger listening on 127.0.0.1:%d, token in %511[^\n]", &port, path), 2)
        << console;
    EXPECT_EQ(std::string(path), tokenPath);
    ASSERT_GT(port, 0);
    struct stat info {};
    ASSERT_EQ(stat(tokenPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string token = ReadAll(tokenPath);
    ASSERT_EQ(token.size(), 33u) << token;
    EXPECT_EQ(token.back(), '\n');
    token.pop_back();
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

    // A wrong token, none at all, and a first packet that is no token: each
    // client is dropped at once, and none is taken for the debugger.
    std::string wrong = token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const struct {
        const char* what;
        uint32_t command;
        Payload payload;
    } refused[] = {
        {"a wrong token", 0, Payload().String(wrong)},
        {"a wrong token", 0, Payload()},
        {"the first packet did not carry the token", DEBUG_CMD_STATUS, Payload().U32(0)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Client intruder;
        ASSERT_TRUE(intruder.Connect(port));
        ASSERT_TRUE(intruder.Handshake());
        intruder.Send(c.command, c.payload);
        const std::optional<std::string> rest = intruder.UntilClosed();
        ASSERT_TRUE(rest.has_value());
        EXPECT_EQ(*rest, "");
    }
    {
        // A header announcing more than a debugger packet may hold is refused
        // as it arrives, before any token, and says so.
        Client intruder;
        ASSERT_TRUE(intruder.Connect(port));
        ASSERT_TRUE(intruder.Handshake());
        Bytes header;
        for (uint32_t word : {0xbe11c0deu, 44u, 0x7FFFFFFFu}) PutU32(header, word);
        intruder.SendBytes(header);
        const std::optional<std::string> rest = intruder.UntilClosed();
        ASSERT_TRUE(rest.has_value());
        EXPECT_EQ(*rest, "");
        ASSERT_TRUE(WaitForText(started.outFile, "Debugger link closed: a packet header announces 2147483647 bytes, "
                                                 "more than 1048576\n"))
            << ReadAll(started.outFile);
    }
    const std::string afterRefusals = ReadAll(started.outFile);
    EXPECT_EQ(Count(afterRefusals, "Debugger link closed: a wrong token\n"), 2u) << afterRefusals;
    EXPECT_EQ(Count(afterRefusals, "Debugger link closed: the first packet did not carry the token\n"), 1u);
    EXPECT_EQ(afterRefusals.find("Debugger connected"), std::string::npos) << afterRefusals;

    Client debugger;
    ASSERT_TRUE(debugger.Open(port, token));
    ASSERT_TRUE(WaitForText(started.outFile, "Debugger connected\n")) << ReadAll(started.outFile);
    {
        // One debugger at a time: a second client is turned away.
        Client second;
        ASSERT_TRUE(second.Connect(port));
        const std::optional<std::string> answer = second.UntilClosed();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, kHandshakeRefusal);
    }

    // The game structure: the units with their bytecode and bases, the
    // instance creation code with its text from the debug information.
    const Bytes structurePacket = debugger.Ask(DEBUG_CMD_GAME_STRUCTURE);
    const Structure structure = ReadStructure(structurePacket);
    ASSERT_TRUE(structure.ok) << structurePacket.size();
    EXPECT_EQ(structure.codeIndex.at("gml_Object_obj_target_Step_0"), kStep);
    EXPECT_EQ(structure.codeIndex.at("gml_Script_work"), kWork);
    EXPECT_EQ(structure.codeSize.at(kStep), Assemble(StepUnit().assembly).bytes.size());
    ASSERT_TRUE(structure.base.count(kStep) && structure.base.count(kWork) && structure.base.count(kCreate));
    EXPECT_EQ(structure.emptyRows.at("obj_target"), 12u);
    EXPECT_EQ(structure.emptyRows.at("obj_wall"), 14u);
    EXPECT_EQ(structure.roomCode, std::vector<uint32_t>{0xFFFFFFFFu});
    ASSERT_EQ(structure.instanceCode.size(), 2u);
    EXPECT_EQ(structure.instanceCode[0].codeIndex, static_cast<uint32_t>(kTargetPlaced));
    EXPECT_EQ(structure.instanceCode[0].id, kTarget);
    EXPECT_EQ(structure.instanceCode[0].text, kTargetInstanceText);
    EXPECT_EQ(structure.instanceCode[1].id, kWall);
    EXPECT_EQ(structure.instanceCode[1].text, "<null>");  // the file has no second instance text

    Session session(debugger, structure);
    // Held before the first room: paused, no running code, no instances.
    Status waiting = session.Query();
    ASSERT_TRUE(waiting.ok);
    EXPECT_TRUE(waiting.paused);
    EXPECT_FALSE(waiting.inCode);
    EXPECT_TRUE(waiting.instances.empty());
    const Bytes none = debugger.Ask(DEBUG_CMD_SELECTED);
    ASSERT_EQ(none.size(), 16u);
    EXPECT_EQ(Reader(none, 12).S32(), -1);

    // A breakpoint on the Step event's first line stops the first step.
    const std::vector<uint32_t>& step = StepUnit().starts;
    session.Breakpoint(kStep, step[0], true);
    debugger.Send(DEBUG_CMD_RESUME);
    const Status stopped = session.WaitForPause(true);
    ASSERT_EQ(session.StoppedAt(stopped, kStep, step[0]), "");
    EXPECT_EQ(stopped.self, kTarget);
    EXPECT_NE(session.Output().find("target made"), std::string::npos) << session.Output();
    session.Breakpoint(kStep, step[0], false);

    // Over the call to the next line (the script ran), over the last line
    // to the first of the next frame, into the script, and out of it: back
    // in the event after the call, not on the script's second line.
    ASSERT_EQ(session.StepTo(1, kStep, step[1]), "");
    EXPECT_EQ(session.Number(kTarget, "b"), 2.0);
    ASSERT_EQ(session.StepTo(1, kStep, step[2]), "");
    ASSERT_EQ(session.StepTo(1, kStep, step[0]), "");
    ASSERT_EQ(session.StepTo(0, kWork, WorkUnit().starts[0]), "");
    const uint32_t afterCall = step[0] + static_cast<uint32_t>(Assemble("call.i work 0").bytes.size());
    ASSERT_EQ(session.StepTo(2, kStep, afterCall), "");

    // The click of frame 5 stops on the clicks count; the pick is the wall
    // under the mouse.
    session.Breakpoint(kStep, step[3], true);
    debugger.Send(DEBUG_CMD_RESUME);
    ASSERT_EQ(session.StoppedAt(session.WaitForPause(true), kStep, step[3]), "");
    const Bytes picked = debugger.Ask(DEBUG_CMD_SELECTED);
    ASSERT_EQ(picked.size(), 16u);
    EXPECT_EQ(Reader(picked, 12).U32(), kWall);
    session.Breakpoint(kStep, step[3], false);
    debugger.Send(DEBUG_CMD_RESUME);

    // Running: both instances listed.
    Sleep(50);
    const Status running = session.Query();
    ASSERT_TRUE(running.ok);
    EXPECT_FALSE(running.paused);
    EXPECT_EQ(running.instances, (std::vector<std::pair<uint32_t, uint32_t>>{{kTarget, 0}, {kWall, 1}}));

    // Paused between frames: the steps stop while the link is served.
    debugger.Send(DEBUG_CMD_PAUSE);
    ASSERT_TRUE(session.WaitForPause(false).ok);
    const Instance target = session.Read(kTarget);
    ASSERT_TRUE(target.found);
    const double steps = target.variables.at("steps").number;
    EXPECT_GT(steps, 5.0);
    EXPECT_EQ(target.variables.at("clicks").number, 1.0);
    Sleep(150);
    EXPECT_EQ(session.Number(kTarget, "steps"), steps);

    // The script object's properties, and a reference never sent.
    const Value& object = target.variables.at("obj");
    ASSERT_EQ(object.kind, 6u);
    ASSERT_NE(object.handle, 0u);
    const Bytes properties = debugger.Ask(DEBUG_CMD_OBJECTS, Payload().U32(2).U64(object.handle).U64(object.handle + 1000));
    Reader p(properties, 12);
    ASSERT_EQ(p.U32(), 2u);
    EXPECT_EQ(p.U64(), object.handle);
    ASSERT_EQ(p.U32(), 1u);
    std::map<std::string, Value> listed;
    for (uint32_t n = p.U32(), i = 0; i < n && p.Ok(); ++i) {
        const std::string name = p.String();
        listed[name] = p.ReadValue();
    }
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed["a"].number, 1.0);
    EXPECT_EQ(listed["name"].text, "box");
    EXPECT_EQ(p.U64(), object.handle + 1000);
    EXPECT_EQ(p.U32(), 0u);  // missing
    EXPECT_TRUE(p.AtEnd());

    // A runtime error while connected stops the game in place of its
    // dialog, and the debugger reads why: here set off by writing the
    // target's list, and ignored once the list is written back.
    const Value& flags = target.variables.at("flags");
    auto writeFlag = [&](double value) {
        const Bytes written = debugger.Ask(DEBUG_CMD_DS_WRITE, Payload().U32(0).U32(static_cast<uint32_t>(flags.number))
                                                                   .U32(0).U32(0).U32(0).F64(value));
        return written.size() == 16 && Reader(written, 12).U32() == 1;
    };
    ASSERT_TRUE(writeFlag(1.0));
    debugger.Send(DEBUG_CMD_RESUME);
    const Status failed = session.WaitForPause(true);
    ASSERT_EQ(session.StoppedAt(failed, kEndStep, EndStepUnit().starts[2]), "");  // in the call of show_error
    EXPECT_NE(failed.error.find("stop here"), std::string::npos) << failed.error;
    ASSERT_TRUE(writeFlag(0.0));
    debugger.Send(DEBUG_CMD_RESUME);
    Sleep(50);
    EXPECT_FALSE(session.Query().paused);
    debugger.Send(DEBUG_CMD_PAUSE);
    ASSERT_TRUE(session.WaitForPause(false).ok);

    // A restart while paused waits for the resume; then the target is
    // made again (its Create stops on a breakpoint).
    session.Breakpoint(kCreate, 0, true);
    debugger.Send(DEBUG_CMD_RESTART);
    Sleep(150);
    const Status held = session.Query();
    EXPECT_TRUE(held.ok && held.paused && !held.inCode);
    debugger.Send(DEBUG_CMD_RESUME);
    ASSERT_EQ(session.StoppedAt(session.WaitForPause(true), kCreate, 0), "");
    session.Breakpoint(kCreate, 0, false);

    // A disconnect while stopped resumes the game and forgets its
    // breakpoints: the next debugger finds it running.
    session.Breakpoint(kStep, step[0], true);
    debugger.Close();
    ASSERT_TRUE(WaitForText(started.outFile, "Debugger disconnected\n"));
    Client next;
    ASSERT_TRUE(next.Open(port, token));
    WaitUntil([&] { return Count(ReadAll(started.outFile), "Debugger connected\n") >= 2; });
    ASSERT_EQ(Count(ReadAll(started.outFile), "Debugger connected\n"), 2u) << ReadAll(started.outFile);
    Session again(next, structure);
    for (int i = 0; i < 20; ++i) {
        const Status s = again.Query();
        ASSERT_TRUE(s.ok);
        ASSERT_FALSE(s.paused) << "round " << i;
        Sleep(10);
    }
    next.Close();

    // The player quits: a clean end, the token file gone, the token in no output.
    kill(started.pid, SIGINT);
    const ProgramRun run = Finish(started);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, "ERROR!!! :: "), 1u) << run.output;  // the error ignored above
    EXPECT_FALSE(std::filesystem::exists(tokenPath));
    for (const std::string& text : {run.out, run.err, ReadAll(dumps)}) EXPECT_EQ(text.find(token), std::string::npos);
}

// The port of the console's "Debugger listening" line (0: none yet).
int ListeningPort(const std::string& console)
{
    const size_t line = console.find("Debugger listening on 127.0.0.1:");
    return line == std::string::npos ? 0 : atoi(console.c_str() + line + 32);
}

// The game program: its structure (compiled code, so every unit's blob is
// empty) parses back whole, and the link answers while the game runs.
TEST(DebuggerProgram, TheGameProgramsStructureParsesBack)
{
    ScratchFolder folder;
    const std::string runtime = folder.File("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    Started started = Spawn(kPyrel, {"-debugger", "0"}, folder, "", {"XDG_RUNTIME_DIR=" + runtime});
    ASSERT_GT(started.pid, 0) << started.failure;
    int port = 0;
    WaitUntil([&] { return (port = ListeningPort(ReadAll(started.outFile))) > 0; });
    const std::string tokenPath = runtime + "/debugger-" + std::to_string(started.pid) + ".token";
    std::string token = ReadAll(tokenPath);
    Client debugger;
    const bool opened = port > 0 && token.size() == 33 && debugger.Open(port, token.substr(0, 32));
    const Structure structure = opened ? ReadStructure(debugger.Ask(DEBUG_CMD_GAME_STRUCTURE)) : Structure{};
    const Status status = opened ? ReadStatus(debugger.Ask(DEBUG_CMD_STATUS, Payload().U32(1 | 8))) : Status{};
    debugger.Close();
    kill(started.pid, SIGINT);
    const ProgramRun run = Finish(started);
    ASSERT_TRUE(opened) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(structure.ok);
    EXPECT_GT(structure.codeUnits, 100u);
    EXPECT_EQ(structure.codeIndex.size(), structure.codeUnits);
    for (const auto& [index, size] : structure.codeSize) EXPECT_EQ(size, 0u) << "code index " << index;
    ASSERT_TRUE(status.ok);
    EXPECT_FALSE(status.paused);
    EXPECT_FALSE(status.instances.empty());
    EXPECT_FALSE(std::filesystem::exists(tokenPath));
}

}  // namespace

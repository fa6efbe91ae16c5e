// RunnerLoadGame and the loading steps after it, on writer-made archives:
// where the data comes from, a small compiled game loaded end to end with its
// names bound, the same archive in bytecode form, fresh bytes for every run,
// hostile game files, and the files beside the game file.
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>

#include "Archive_Objects.h"
#include "Code/Code_Compiled.h"
#include "Code/Code_Function.h"
#include "IO/IO_Ini.h"
#include "Game_TestSupport.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

// Holds only a header and an options chunk, the least these tests load. The project name makes one
// archive differ from another, in length as well as in content.
Bytes SmallArchive(const char* project)
{
    return Build([&](Writer& w) {
        HeaderDesc h;
        h.projectName = project;
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
    });
}

// ---------------------------------------------------------------- where the data comes from

enum class Source { Linked, File, None };

// One row of the start-up choice: the inputs are a linked archive, a command-line file and a
// return target, the rest is what must follow. The two -1 values differ in kind: in exitCode it
// stands for an empty list of exits, in request it is the value RoomChangeRequest itself must
// hold.
struct ChoiceCase {
    const char* what;
    bool linked;         // the link record carries an archive
    const char* file;    // the command line's game file (null: none), in the scratch folder
    bool returnTarget;   // restarted with a game to return to
    Source source;
    bool message;        // "Unable to find game!!: ..."
    int exitCode;        // -1: no exit
    int32_t request;     // the room-change request afterwards
};

// The last four rows pair up: the same missing game exits with code 1 when there is nowhere to
// return to, and with a return target leaves the exit list empty and sets the room request to -100
// instead. The message is the same in both.
const ChoiceCase kChoices[] = {
    {"linked archive", true, nullptr, false, Source::Linked, false, -1, -1},
    {"linked archive wins over -game", true, "game.win", false, Source::Linked, false, -1, -1},
    {"-game file", false, "game.win", false, Source::File, false, -1, -1},
    {"-game file that is not there", false, "missing.win", false, Source::None, true, 1, -1},
    {"no game at all", false, nullptr, false, Source::None, true, 1, -1},
    {"no game, a game to return to", false, nullptr, true, Source::None, true, -1, -100},
    {"missing file, a game to return to", false, "missing.win", true, Source::None, true, -1, -100},
};

class Choice : public GameLoadTest {};

// Walks the whole table inside one test, so what the framework does once per test is repeated by
// hand for each row: without Reset and SetUp the messages, exits and room request of one row would
// be counted in the next.
TEST_F(Choice, LinkedArchiveWinsThenTheGameFileThenNothing)
{
    const Bytes linkedBytes = SmallArchive("Linked");
    const Bytes fileBytes = SmallArchive("FromTheFile");
    // Different lengths let the size check alone tell which of the two archives was loaded; with
    // equal lengths a wrong choice would show only in the byte comparison.
    ASSERT_NE(linkedBytes.size(), fileBytes.size());
    for (const ChoiceCase& c : kChoices) {
        SCOPED_TRACE(c.what);
        Reset();
        SetUp();
        ScratchFolder folder;
        // Written for every row, even those that do not name it. The row where the linked archive
        // wins therefore has a real rival, and "no game at all" shows that an unnamed file is not
        // picked up.
        folder.Write("game.win", fileBytes);
        Bytes linked = linkedBytes;  // the program's own copy
        if (c.linked) {
            TestLink().archive = linked.data();
            TestLink().archiveLength = linked.size();
        }
        g_ErrorOptions.hasReturnTarget = c.returnTarget;
        // The empty string only stands in for "none" in the expected texts; the call below passes
        // null in that case, since a missing argument and an empty path are different inputs.
        const std::string file = c.file ? folder.File(c.file) : "";
        LoadGame(c.file ? file.c_str() : nullptr);

        switch (c.source) {
        case Source::Linked:
            ASSERT_EQ(GameData_Size(), linked.size());
            EXPECT_EQ(memcmp(GameData_Base(), linked.data(), linked.size()), 0);
            EXPECT_NE(GameData_Base(), linked.data());  // a private copy
            // A linked game has no file of its own, so the program's path is reported as its game
            // file. The folder searched for the files beside the game follows from it.
            EXPECT_STREQ(RunnerGame_GameFileName(), Platform_GetExePath());
            break;
        case Source::File:
            ASSERT_EQ(GameData_Size(), fileBytes.size());
            EXPECT_EQ(memcmp(GameData_Base(), fileBytes.data(), fileBytes.size()), 0);
            EXPECT_EQ(RunnerGame_GameFileName(), file);
            break;
        case Source::None: EXPECT_EQ(GameData_Base(), nullptr); break;
        }
        if (c.message) {
            // The message names the path that was tried. With no file given that is data.win
            // beside the program: for "/a/b/run" the last slash is at 4, the first 5 characters
            // "/a/b/" are kept, and the text ends in "/a/b/data.win".
            std::string looked = file;
            if (!c.file) {
                const std::string exe = Platform_GetExePath();
                looked = exe.substr(0, exe.rfind('/') + 1) + "data.win";
            }
            EXPECT_EQ(Startup().messages, std::vector<std::string>{"Unable to find game!!: " + looked});
        } else {
            EXPECT_TRUE(Startup().messages.empty());
        }
        // An exact list, so a second exit or an unexpected one fails the row too.
        EXPECT_EQ(Startup().exits, c.exitCode < 0 ? std::vector<int>{} : std::vector<int>{c.exitCode});
        EXPECT_EQ(RoomChangeRequest, c.request);
        EXPECT_EQ(linked, linkedBytes);  // the linked bytes are never written
    }
}

// The expected name is absolute and has "./" and "sub/.." folded away. The test creates no folder
// "sub", so the name has to be folded before the file is opened: the system would look "sub" up
// and fail.
TEST_F(Choice, RelativeGameFileIsTakenFromTheCurrentFolder)
{
    ScratchFolder folder;
    folder.Write("game.win", SmallArchive("Relative"));
    // The current folder belongs to the whole process, so it is remembered here and put back
    // straight after the load, before any of the checks on the result.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    char here[4096];
    // The platform's own answer is the base of the expected name, because folder.Path() may spell
    // the same folder differently, for example through a symbolic link.
    ASSERT_TRUE(Platform_GetCurrentDirectory(here, sizeof here));
    const std::string log = LoadGame("./sub/../game.win");
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(RunnerGame_GameFileName(), std::string(here) + "/game.win");
    EXPECT_NE(GameData_Base(), nullptr);
    EXPECT_NE(log.find("RunnerLoadGame: ./sub/../game.win\n"), std::string::npos) << log;
    EXPECT_NE(log.find("IFF wad found\n"), std::string::npos) << log;
    // The launch name is the first game file of the process and stays.
    const std::string launch = RunnerGame_LaunchName();
    // Only tested for being non-empty: an earlier test in the same process may already have fixed
    // the launch name, so its exact text depends on which tests ran before.
    EXPECT_FALSE(launch.empty());
    RunnerGame_Free();
    LoadGame(folder.File("game.win").c_str());
    EXPECT_EQ(RunnerGame_LaunchName(), launch);
}

// No options.ini is written here, so the log must contain both the check for it and the line
// saying it is absent.
TEST_F(Choice, TheLogNamesEachStep)
{
    ScratchFolder folder;
    const std::string file = folder.Write("game.win", SmallArchive("Logged"));
    const std::string log = LoadGame(file.c_str());
    // Builds the same archive a second time just for its length, which relies on equal input
    // giving equal bytes.
    const size_t size = SmallArchive("Logged").size();
    // Each line is searched for by itself, so the test proves presence, not order. The last
    // element is spelled out as std::string because the braced list needs one common type, and the
    // others are already strings by concatenation.
    for (const std::string& line :
         {"RunnerLoadGame: " + file + "\n", "RunnerLoadGame() - " + file + "\n",
          "Checking if INIFile " + folder.File("options.ini") + " Exists\n",
          "!!!!No INI File " + folder.File("options.ini") + "\n", "Reading File " + file + "\n",
          "Loaded File " + file + "(" + std::to_string(size) + ")\n", std::string("IFF wad found\n")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
}

// ---------------------------------------------------------------- a compiled game end to end

int g_globalInitRuns = 0;
// What the global-init unit received as self, and below it what the globalObject hook was handed.
// Both must turn out to be Variable_GlobalScope(), which is how the test sees that hook and unit
// share one object.
KQObjectBase* g_globalInitSelf = nullptr;
KQObjectBase* g_globalObjectSeen = nullptr;

// The load writes to these cells, so the numbers here are only starting values, restored by SetUp.
// Positions in the table and ids drift apart after x: speed is the fourth name, yet its id is
// kVariableIdBase + 2, because a built-in variable takes no id from the sequence.
VARIABLE_LINK_ENTRY g_varScore = {"score", 0};
VARIABLE_LINK_ENTRY g_varLives = {"lives", 1};
VARIABLE_LINK_ENTRY g_varX = {"x", -1};  // a built-in variable
VARIABLE_LINK_ENTRY g_varSpeed = {"speed", 2};
// Ends in null, as does the built-in list below. The order matters: the first two entries are also
// the global names, as the link record's count of 2 says.
VARIABLE_LINK_ENTRY* g_variables[] = {&g_varScore, &g_varLives, &g_varX, &g_varSpeed, nullptr};

BUILTIN_LINK_ENTRY g_fnDouble = {"test_double", -1};
BUILTIN_LINK_ENTRY g_fnTwice = {"twice", -1};  // a script's name, and a built-in's too
// Starts at 7 rather than -1, so that finding -1 after the load proves an unknown name is actively
// cleared and not merely left alone.
BUILTIN_LINK_ENTRY g_fnMissing = {"no_such_function", 7};
BUILTIN_LINK_ENTRY* g_builtins[] = {&g_fnDouble, &g_fnTwice, &g_fnMissing, nullptr};

// A body for the registrations in SetUp. All three names share it, so the tests tell them apart by
// registry index and not by what a call returns.
void test_double(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 2 * RValue_AsReal(&args[0]));
}
RValue* ksl_Script_twice(CInstance*, CInstance*, RValue* result, int, RValue**) { return result; }
RValue* ksl_Script_helper(CInstance*, CInstance*, RValue* result, int, RValue**) { return result; }
// Stores through the slot and not through a fixed id, so the value lands where the test looks for
// it only if the names were bound before this unit ran. With the starting slot of 0 it would go to
// id 0 instead of kVariableIdBase + 0.
void ksl_GlobalScript_init(CInstance* self, CInstance*)
{
    ++g_globalInitRuns;
    g_globalInitSelf = reinterpret_cast<KQObjectBase*>(self);
    RValue seven = RValue_Real(7);
    Ksl_SetGlobal(g_varScore.slot, &seven);  // the id bound at load
}
void ksl_Object_obj_a_Create_0(CInstance*, CInstance*) {}

// The position in this table is the unit number that the archive's scripts, events and global-init
// list refer to. Reordering it means changing GameArchive as well: "helper" is script 2 but unit
// 3.
const COMPILED_CODE_ENTRY g_codeTable[] = {
    {"ksl_Script_twice", ksl_Script_twice},
    {"ksl_GlobalScript_init", ksl_GlobalScript_init},
    {"ksl_Object_obj_a_Create_0", ksl_Object_obj_a_Create_0},
    {"ksl_Script_helper", ksl_Script_helper},
};

// Scripts 0 "twice" (unit 0) and 2 "helper" (unit 3) with an empty slot
// between; global-init unit 1; objects 0 "obj_a" (Create: unit 2), an empty
// slot, 2 "obj_b" (child of obj_a, depth -5); a "CODE" chunk with the four
// units' names (empty in the compiled form).
Bytes GameArchive(bool withBytecode)
{
    return Build([&](Writer& w) {
        HeaderDesc h;
        h.projectName = "LoadTest";
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        // The empty slot must keep its number, so "helper" stays script 2 and does not slide down
        // to 1. The object list below has a gap for the same reason.
        WriteScripts(w, {ScriptDesc{"twice", 0}, std::nullopt, ScriptDesc{"helper", 3}});
        WriteGlobalInit(w, {1});
        ObjectDesc a;
        a.name = "obj_a";
        // The last number is the code unit, here 2, which is the Create function in the compiled
        // table and the third name in the bytecode list.
        a.events = {ObjectEventDesc{EVENT_CREATE, 0, 2}};
        ObjectDesc b;
        b.name = "obj_b";
        b.parent = 0;
        b.depth = -5;
        WriteObjects(w, {a, std::nullopt, b}, h.version);
        std::vector<std::optional<CodeDesc>> code;
        // The names follow the order of g_codeTable but begin with "gml_" where the compiled ones
        // begin with "ksl_", so a test can tell from a unit's name which of the two sources it was
        // bound from.
        if (withBytecode)
            for (const char* name : {"gml_Script_twice", "gml_GlobalScript_init", "gml_Object_obj_a_Create_0",
                                     "gml_Script_helper"})
                code.push_back(CodeDesc{name, {}, 0, 0});
        WriteCode(w, code, true);
    });
}

// Adds to the base fixture a set of link tables, hooks and registered built-ins. A test that calls
// CompiledGame before LoadGame gets a compiled game; one that leaves it out gets the bytecode path
// with the same hooks.
class EndToEnd : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        g_globalInitRuns = 0;
        g_globalInitSelf = g_globalObjectSeen = nullptr;
        // The cells are globals that an earlier test's load may have rewritten. The tests compare
        // against these starting values, so they are put back each time.
        g_varScore.slot = 0;
        g_varLives.slot = 1;
        g_varX.slot = -1;
        g_varSpeed.slot = 2;
        g_fnDouble.index = g_fnTwice.index = -1;
        g_fnMissing.index = 7;
        RunnerGameHooks hooks;
        // Copies the record when the hook is called, not now, so a test may still change
        // TestLink() after SetUp, as long as it does so before loading.
        hooks.fillLink = [](COMPILED_CODE_LINK* link) { *link = TestLink(); };
        hooks.message = [](const char* text) { Startup().messages.emplace_back(text); };
        hooks.globalObject = [](KQObjectBase* global) { g_globalObjectSeen = global; };
        RunnerGame_SetHooks(hooks);
        // The index is kept because x must later be bound to exactly this number instead of a
        // variable id.
        xIndex = BuiltinVar_Add("x", nullptr, nullptr);
        // Registered first to take index 0. That puts test_double at 1 and twice at 2, so a
        // binding that wrongly ended up at 0 cannot pass for a right one.
        Builtin_Register("some_other_function", test_double, 1, 0);
        Builtin_Register("test_double", test_double, 1, 0);
        Builtin_Register("twice", test_double, 1, 0);  // shares the script's name
    }
    // The built-ins registered by SetUp are released here; left in place, they would shift the
    // indexes 1 and 2 that the next test expects.
    void TearDown() override
    {
        GameLoadTest::TearDown();
        Builtin_FreeAll();
    }
    // Fills in the tables but no archive, so the data still comes from the file passed to
    // LoadGame. Call it first: the load reads the record through the fillLink hook.
    void CompiledGame()
    {
        COMPILED_CODE_LINK& link = TestLink();
        // The two counts overlap on one table: entries 0 and 1 are global names, entries 0 to 3
        // are instance names. That is why global name 2 is null while instance name 3 is "speed".
        link.globalVariableCount = 2;
        link.instanceVariableCount = 4;
        link.codeCount = 4;
        link.variables = g_variables;
        link.builtins = g_builtins;
        link.code = g_codeTable;
        link.frameHead = &g_pCurrentFrame;
    }
    int xIndex = -1;
};

// Follows one game through its stages and checks the state after each: reading the file, the
// pre-pass with the chunk load, then preparation. The stages are called one by one here because
// the state between load and preparation is part of what is tested.
TEST_F(EndToEnd, CompiledGameLoadsWithItsNamesBound)
{
    CompiledGame();
    ScratchFolder folder;
    const std::string file = folder.Write("game.win", GameArchive(false));
    LoadGame(file.c_str());
    ASSERT_NE(GameData_Base(), nullptr);
    EXPECT_EQ(RunnerGame_FrameHead(), &g_pCurrentFrame);
    EXPECT_TRUE(Code_IsCompiled());

    std::string log;
    bool loaded = false;
    // The pre-pass comes before the chunk load and works on the same bytes. The log is kept so
    // that a failed load can print its reason.
    log = Captured([&] {
        GameData_PrePass(GameData_Base(), GameData_Size());
        loaded = LoadGameData();
    });
    ASSERT_TRUE(loaded) << log << GameData_Error();
    // The save folder takes its name from the project name in the archive's header, not from the
    // file name "game".
    EXPECT_STREQ(Platform_GetSaveFolderName(), "LoadTest");

    // The name tables and the global scope object, before the chunks.
    EXPECT_STREQ(g_InstanceVariableNames.Get(0), "score");
    EXPECT_STREQ(g_InstanceVariableNames.Get(3), "speed");
    EXPECT_STREQ(g_GlobalVariableNames.Get(1), "lives");
    // The third entry of the table is x, which lies past the two globals the link record counts.
    EXPECT_EQ(g_GlobalVariableNames.Get(2), nullptr);
    ASSERT_NE(Variable_GlobalScope(), nullptr);
    EXPECT_EQ(g_globalObjectSeen, Variable_GlobalScope());
    EXPECT_EQ(Variable_GlobalCount(), 2);

    // The names bound to ids after the chunks.
    EXPECT_EQ(g_varScore.slot, kVariableIdBase + 0);
    EXPECT_EQ(g_varLives.slot, kVariableIdBase + 1);
    EXPECT_EQ(g_varX.slot, xIndex);
    EXPECT_EQ(g_varSpeed.slot, kVariableIdBase + 2);
    EXPECT_EQ(g_fnDouble.index, 1);
    // A built-in cell names the registry's record, never the script of the
    // same name (which Builtin_Find would answer first).
    EXPECT_EQ(g_fnTwice.index, 2);
    // The name "twice" has two meanings: a lookup by name gives the script's id, while the linked
    // cell above holds registry index 2. Binding cells through Builtin_Find would therefore make
    // compiled code call the script.
    int found = -1;
    EXPECT_TRUE(Builtin_Find("twice", &found));
    EXPECT_EQ(found, kScriptIdBase + 0);
    EXPECT_EQ(g_fnMissing.index, -1);

    // The tables.
    ASSERT_EQ(Script_Count(), 3);
    EXPECT_EQ(Script_FindByName("helper"), 2);
    // The gap is a slot that counts towards Script_Count() but holds no script.
    EXPECT_FALSE(Script_IsValid(1));
    ASSERT_EQ(g_ObjectCount, 3);
    CObject* a = Object_FindByIndex(0);
    CObject* b = Object_FindByIndex(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Object_FindByIndex(1), nullptr);
    EXPECT_STREQ(a->name, "obj_a");
    // The archive stores the parent as index 0; by now it has been resolved to the object itself.
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(b->depth, -5);
    CEvent* create = a->GetEvent(EVENT_CREATE, 0);
    ASSERT_NE(create, nullptr);
    ASSERT_NE(create->code, nullptr);
    // The compiled archive's code chunk lists no units, so this name can only come from
    // g_codeTable[2].
    EXPECT_STREQ(create->code->name, "ksl_Object_obj_a_Create_0");
    EXPECT_EQ(Script_GlobalInitCount(), 1);
    // Loading registers the unit without running it: script code has to wait until preparation has
    // bound the scripts.
    EXPECT_EQ(g_globalInitRuns, 0);

    // Preparing binds the scripts and runs the global-init unit once, on the
    // global scope object.
    ASSERT_TRUE(PrepareGame()) << (Startup().messages.empty() ? "" : Startup().messages[0]);
    EXPECT_EQ(g_globalInitRuns, 1);
    EXPECT_EQ(g_globalInitSelf, Variable_GlobalScope());
    // Script 0 uses unit 0, but script 2 uses unit 3, so the pair of checks shows that the unit
    // number stored in the script decides, not the script's own index.
    EXPECT_EQ(Script_Get(0)->CompiledEntry(), &g_codeTable[0]);
    EXPECT_EQ(Script_Get(2)->CompiledEntry(), &g_codeTable[3]);
    // Starts out undefined, so the checks on kind and value prove that the global was really read.
    RValue score = RValue_Undefined();
    ASSERT_TRUE(Ksl_GetGlobal(kVariableIdBase + 0, &score));
    EXPECT_EQ(score.Kind(), VALUE_REAL);
    EXPECT_EQ(score.val, 7.0);
    EXPECT_TRUE(Startup().messages.empty());
}

// Leaves out CompiledGame, so the same scripts and events must find their units in the archive's
// own code chunk, by the same unit numbers.
TEST_F(EndToEnd, BytecodeGameBindsItsUnitsToTheCodeChunk)
{
    ScratchFolder folder;
    const std::string file = folder.Write("game.win", GameArchive(true));
    LoadGame(file.c_str());
    EXPECT_FALSE(Code_IsCompiled());
    bool prepared = false;
    const std::string log = Captured([&] { prepared = LoadAndPrepare(); });
    ASSERT_TRUE(prepared) << log;
    ASSERT_NE(Script_Get(0)->code, nullptr);
    EXPECT_STREQ(Script_Get(0)->code->name, "gml_Script_twice");
    EXPECT_STREQ(Script_Get(2)->code->name, "gml_Script_helper");
    EXPECT_STREQ(Object_FindByIndex(0)->GetEvent(EVENT_CREATE, 0)->code->name,
                 "gml_Object_obj_a_Create_0");
    EXPECT_EQ(g_globalInitRuns, 0);  // bytecode: the compiled unit is not called
    // Without a link record nothing is bound, and the global scope is made all the same.
    EXPECT_EQ(g_varScore.slot, 0);
    EXPECT_NE(Variable_GlobalScope(), nullptr);
}

TEST_F(EndToEnd, ScriptWhoseUnitIsNotInTheCodeTableFailsPreparation)
{
    CompiledGame();
    // Units 0 to 2 remain valid. The array still has its fourth entry, so it is the count alone
    // that must stop the lookup of unit 3.
    TestLink().codeCount = 3;  // "helper" names unit 3
    ScratchFolder folder;
    const std::string file = folder.Write("game.win", GameArchive(false));
    LoadGame(file.c_str());
    Captured([&] { EXPECT_FALSE(LoadAndPrepare()); });
    EXPECT_EQ(Startup().messages, std::vector<std::string>{"Failed to compile the scripts."});
    // Binding the scripts comes before global init, so a script that cannot be bound stops
    // preparation before game code has run.
    EXPECT_EQ(g_globalInitRuns, 0);
}

// ---------------------------------------------------------------- each run on fresh bytes

int32_t g_nextTexture = 0;
// Gives out a new id on each call. One page per run makes the ids 40, 41 and 42 over three runs; a
// page created twice in a run would upset the next run's number.
int32_t CountingTexture(const uint8_t*, size_t, bool) { return g_nextTexture++; }

// The load replaces the page number inside the loaded entry by a texture id, in the bytes
// themselves. If a run worked on the bytes of the one before, its entry would hold 40 where page
// number 0 is expected.
TEST_F(EndToEnd, EveryRunOfTheRestartLoopWorksOnAFreshCopy)
{
    CompiledGame();
    const Bytes original = Build([&](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        PageEntryTable entries(w);
        entries.Add(TPAG_ENTRY{1, 2, 3, 4, 0, 0, 3, 4, 3, 4, 0});
        entries.Write();
        w.WriteStringTable();
        WriteTexturePages(w, {TexturePageDesc{0, {0x89, 'P', 'N', 'G'}}});
    });
    // The link record points at this copy, and original stays apart, so comparing them after each
    // run shows whether a load wrote through to the linked bytes.
    Bytes linked = original;
    TestLink().archive = linked.data();
    TestLink().archiveLength = linked.size();
    TXTR_SetTextureService(CountingTexture);
    // Starts away from 0, so that a texture id cannot be mistaken for page number 0, which is what
    // an entry left unchanged would hold.
    g_nextTexture = 40;

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        LoadGame(nullptr);
        std::string errors;
        bool prepared = false;
        errors = Captured([&] { prepared = LoadAndPrepare(); });
        ASSERT_TRUE(prepared);
        // Page 0 becomes this run's texture: the entry read page 0 again,
        // not the texture id the run before wrote.
        ASSERT_NE(TPAG_Get(0), nullptr);
        EXPECT_EQ(TPAG_Get(0)->texturePage, 40 + run);
        EXPECT_EQ(errors.find("what!!!!"), std::string::npos);
        EXPECT_EQ(linked, original);
        // The end of the run.
        Object_FreeAll();
        Script_FreeAll();
        Code_FreeAll();
        RunnerGame_Free();
        // Data, global scope and compiled flag must all be gone before the next round; otherwise
        // the next load could appear to work on leftovers.
        EXPECT_EQ(GameData_Base(), nullptr);
        EXPECT_EQ(Variable_GlobalScope(), nullptr);
        EXPECT_FALSE(Code_IsCompiled());
    }
}

// ---------------------------------------------------------------- hostile game files

struct HostileCase {
    // The archive is held as a function and built when its row runs. The fragment is only part of
    // the refusal text, enough to show which check refused and for which record.
    const char* what;
    const char* fragment;  // of the refusal
    std::function<Bytes()> bytes;
};

// Each archive is well formed up to one bad spot, so that the intended check is the one that
// refuses. The offset 192 in two of the fragments is the place of the chunk behind a default
// header; a header of another size would change both.
const std::vector<HostileCase>& HostileFiles()
{
    static const std::vector<HostileCase> cases = {
        {"script entry outside the chunk", "\"SCPT\" at offset 192: script entry 0",
         [] {
             return Build([](Writer& w) {
                 WriteHeader(w, HeaderDesc{});
                 w.BeginChunk("SCPT");
                 w.Count(1);
                 // The list announces one entry, and this is its offset, far past the end of the
                 // chunk and of the file.
                 w.U32(0x7ffffff0);
                 w.EndChunk();
             });
         }},
        {"script name outside the archive", "string reference script entry 0",
         [] {
             return Build([](Writer& w) {
                 WriteHeader(w, HeaderDesc{});
                 w.BeginChunk("SCPT");
                 w.Count(1);
                 const Label entry = w.NewLabel();
                 // Here the entry's offset is good and leads to the next word, so the check gets
                 // as far as the name, which is the word that points outside.
                 w.Ref(entry);
                 w.Place(entry);
                 w.U32(0x7ffffff0);
                 w.U32(0);
                 w.EndChunk();
             });
         }},
        {"object record cut short", "\"OBJT\" at offset 192: object entry 0",
         [] {
             return Build([](Writer& w) {
                 WriteHeader(w, HeaderDesc{});
                 w.BeginChunk("OBJT");
                 w.Count(1);
                 const Label entry = w.NewLabel();
                 w.Ref(entry);
                 w.Place(entry);
                 w.Str("obj_short");
                 // The name and 12 zero bytes fall well short of the 80 fixed bytes of an object
                 // record, so the record runs past the end of its chunk.
                 w.Zeros(12);
                 w.EndChunk();
             });
         }},
        {"object name outside the archive", "string reference object entry 0",
         [] {
             return Build([](Writer& w) {
                 WriteHeader(w, HeaderDesc{});
                 w.BeginChunk("OBJT");
                 w.Count(1);
                 const Label entry = w.NewLabel();
                 w.Ref(entry);
                 w.Place(entry);
                 // Close to the top of the 32-bit range, where adding as little as 16 wraps round
                 // to 0; a bounds check that adds in 32 bits would let it through.
                 w.U32(0xfffffff0);
                 // Enough room for the 80 fixed bytes, so the record is not refused for its length
                 // and the name is what fails.
                 w.Zeros(200);
                 w.EndChunk();
             });
         }},
    };
    return cases;
}

class Hostile : public GameLoadTest {};

TEST_F(Hostile, GameFileWithRecordsOutsideItsChunksIsRefused)
{
    for (const HostileCase& c : HostileFiles()) {
        SCOPED_TRACE(c.what);
        Reset();
        SetUp();
        ScratchFolder folder;
        const std::string file = folder.Write("game.win", c.bytes());
        LoadGame(file.c_str());
        ASSERT_NE(GameData_Base(), nullptr);  // read; the passes judge it
        EXPECT_TRUE(Startup().messages.empty());
        // Both results start at the value a successful run would give, so the checks below pass
        // only if the calls really changed them.
        bool loaded = true;
        int prePass = 0;
        const std::string errors = Captured([&] {
            prePass = GameData_PrePass(GameData_Base(), GameData_Size());
            // Called although the pre-pass has already refused: the load must refuse by itself
            // too, and not rely on its caller to have looked at the first result.
            loaded = LoadGameData();
        });
        EXPECT_EQ(prePass, -1);
        EXPECT_FALSE(loaded);
        const std::string why = GameData_Error();
        EXPECT_FALSE(why.empty());
        EXPECT_NE(why.find(c.fragment), std::string::npos) << why;
        // The reason kept in GameData_Error() must also have been printed, since a player's log is
        // where it would be seen.
        EXPECT_NE(errors.find(why), std::string::npos) << errors;
        // A refused archive leaves no half-filled tables behind.
        EXPECT_EQ(Script_Count(), 0);
        EXPECT_EQ(Object_FindByIndex(0), nullptr);
    }
}

TEST_F(Hostile, AnObjectRecordTheReaderWouldRefuseRefusesTheArchive)
{
    // The check walks each record as the reader does, so the game never
    // starts without the object.
    Bytes bytes = Build([](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        ObjectDesc o;
        o.name = "obj_bad_events";
        WriteObjects(w, {o}, HeaderDesc{}.version);
    });
    // Find the record's event-row count (14) after its 80 fixed bytes and
    // point the first row far outside.
    const uint8_t* objt = static_cast<const uint8_t*>(memmem(bytes.data(), bytes.size(), "OBJT", 4));
    ASSERT_NE(objt, nullptr);
    // The 8 bytes skipped are the chunk's tag and its length word, so body is where the object
    // count stands.
    const uint32_t body = static_cast<uint32_t>(objt - bytes.data()) + 8;
    // The first entry follows the 4-byte count. It is an offset from the start of the archive, not
    // from the chunk, which is why it is added to bytes.data() alone.
    const uint32_t record = Archive_U32(bytes.data() + body + 4);
    // Guards the patch below: if the record layout ever changes, the test stops here and does not
    // overwrite some other field.
    ASSERT_EQ(Archive_U32(bytes.data() + record + 80), 14u);
    const uint32_t far = 0x7ffffff0;
    // The offset of the first event row comes right after the count at 80, hence 84. The count
    // itself stays correct, so only this row is at fault.
    memcpy(bytes.data() + record + 84, &far, 4);

    ScratchFolder folder;
    const std::string file = folder.Write("game.win", bytes);
    LoadGame(file.c_str());
    bool loaded = true;
    const std::string errors = Captured([&] {
        GameData_PrePass(GameData_Base(), GameData_Size());
        loaded = LoadGameData();
    });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Object_FindByIndex(0), nullptr);
    const std::string why = GameData_Error();
    EXPECT_NE(why.find("object 0: event type list runs past the end of the chunk"), std::string::npos) << why;
}

TEST_F(Hostile, AReaderThatRefusesItsChunkFailsTheLoad)
{
    // A parent cycle is only seen by the reader, once every object is in.
    Bytes bytes = Build([](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        // Each object names the other as its parent: 0 points to 1 and 1 back to 0. Both indexes
        // exist, so looking at one record at a time finds nothing wrong.
        ObjectDesc a, b;
        a.name = "obj_a";
        a.parent = 1;
        b.name = "obj_b";
        b.parent = 0;
        WriteObjects(w, {a, b}, HeaderDesc{}.version);
    });
    // Establishes that the validation accepts this archive, so the failure further down can only
    // come from the reader.
    ASSERT_EQ(ValidationMessage(bytes), "");
    ScratchFolder folder;
    LoadGame(folder.Write("game.win", bytes).c_str());
    bool loaded = true;
    const std::string errors = Captured([&] {
        GameData_PrePass(GameData_Base(), GameData_Size());
        loaded = LoadGameData();
    });
    EXPECT_FALSE(loaded);
    EXPECT_NE(errors.find("Chunk OBJT refused by its reader\n"), std::string::npos) << errors;
}

TEST_F(Hostile, FilesThatAreNotArchives)
{
    ScratchFolder folder;
    // A folder and a file of text: the folder is not read; the text is read
    // and then ignored for its length word (nothing loaded, no failure).
    std::filesystem::create_directory(folder.Path() / "folder.win");
    const std::string dir = folder.File("folder.win");
    std::string log = LoadGame(dir.c_str());
    EXPECT_EQ(GameData_Base(), nullptr);
    EXPECT_EQ(Startup().messages, std::vector<std::string>{"Unable to find game!!: " + dir});
    EXPECT_EQ(Startup().exits, std::vector<int>{1});
    EXPECT_NE(log.find("FAILED to load File " + dir + "\n"), std::string::npos) << log;

    // The first half left a message and an exit behind; the second half is a new start and expects
    // neither a failure nor old data.
    Reset();
    SetUp();
    // Behind a four-byte tag the length word is made of the characters " is ", which read as a
    // little-endian number gives over 500 million, against a file of 23 bytes.
    const std::string text = folder.WriteText("notes.win", "this is not an archive\n");
    log = LoadGame(text.c_str());
    ASSERT_NE(GameData_Base(), nullptr);
    EXPECT_EQ(log.find("IFF wad found"), std::string::npos);
    bool loaded = false;
    const std::string errors = Captured([&] {
        // 0 and not -1: data that is not recognised is passed over, whereas an archive with bad
        // records is refused.
        EXPECT_EQ(GameData_PrePass(GameData_Base(), GameData_Size()), 0);
        loaded = LoadGameData();
    });
    EXPECT_TRUE(loaded);
    EXPECT_NE(errors.find("nothing is read from it"), std::string::npos) << errors;
    EXPECT_EQ(Script_Count(), 0);
}

// ---------------------------------------------------------------- files beside the game file

std::map<std::string, std::string> g_iniValues;
// These record what the fake services were asked to do. Lists rather than flags let a test see the
// number of calls as well as their arguments.
std::vector<std::string> g_iniOpened;
int g_iniClosed = 0;
std::vector<bool> g_debugModes;

// Stands in for the ini module. The handle is the address of g_iniValues, which read turns back
// into the map; keys are joined as "section/key", and the returned text belongs to the map, so it
// is good only while that entry stays unchanged.
RunnerIniServices FakeIni()
{
    RunnerIniServices s;
    s.open = [](const char* path) -> void* {
        g_iniOpened.emplace_back(path);
        return &g_iniValues;
    };
    s.read = [](void* ini, const char* section, const char* key) -> const char* {
        auto* values = static_cast<std::map<std::string, std::string>*>(ini);
        auto it = values->find(std::string(section) + "/" + key);
        // Null means the key is absent, which is different from a key with an empty value.
        return it == values->end() ? nullptr : it->second.c_str();
    };
    s.close = [](void*) { ++g_iniClosed; };
    s.setDebugMode = [](bool on) { g_debugModes.push_back(on); };
    return s;
}

// A debug-information file whose "SCPT" list gives unit 0 the text.
Bytes DebugFile(const char* text)
{
    // The two length words are written as zeros and patched at the end, once the padded size is
    // known.
    Bytes b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'S', 'C', 'P', 'T', 0, 0, 0, 0};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t body = static_cast<uint32_t>(b.size());
    u32(1);
    // With body at 16, the count is at 16, the record's offset at 20, the record at 24 and the
    // text at 28. So this word holds 24 and the next one 28, both counted from the start of the
    // file.
    u32(body + 8);               // the record
    u32(body + 12);              // the record's text offset
    for (const char* p = text; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    // The chunk's length leaves out the 16 header bytes, the outer one below only the first 8. For
    // "wrong file" the text and its zero end at 39, padding makes it 40, and the lengths are 24
    // and 32.
    const uint32_t length = static_cast<uint32_t>(b.size()) - body;
    memcpy(b.data() + 12, &length, 4);
    const uint32_t form = static_cast<uint32_t>(b.size()) - 8;
    memcpy(b.data() + 4, &form, 4);
    return b;
}

// Works with the fake ini services unless a test chooses others, so what is opened, read and
// closed can be checked without parsing a file.
class Beside : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        g_iniValues.clear();
        g_iniOpened.clear();
        g_iniClosed = 0;
        g_debugModes.clear();
        RunnerIni_SetServices(FakeIni());
    }
};

TEST_F(Beside, OptionsIniIsOpenedAndAppliedForTheWholeRun)
{
    ScratchFolder folder;
    const std::string file = folder.Write("game.win", SmallArchive("Ini"));
    // The file has to exist for the ini to be opened at all, but its text is not used: the values
    // come from g_iniValues, which is why OrientPortrait takes effect although the file does not
    // mention it.
    folder.WriteText("options.ini", "[DEFAULT]\nDebug=1\n");
    g_iniValues["DEFAULT/Debug"] = "1";
    g_iniValues["DEFAULT/OrientPortrait"] = "False";
    const std::string log = LoadGame(file.c_str());
    EXPECT_EQ(g_iniOpened, std::vector<std::string>{folder.File("options.ini")});
    EXPECT_EQ(RunnerIni_Open(), &g_iniValues);
    EXPECT_EQ(g_debugModes, std::vector<bool>{true});
    EXPECT_TRUE(RunnerIni_Settings().debug);
    EXPECT_FALSE(RunnerIni_Settings().orientations[2]);
    EXPECT_EQ(log.find("!!!!No INI File"), std::string::npos);
    // The ini stays open after the load, for later reads during the run, and is closed once by
    // RunnerGame_Free.
    EXPECT_EQ(g_iniClosed, 0);
    RunnerGame_Free();
    EXPECT_EQ(g_iniClosed, 1);
    EXPECT_EQ(RunnerIni_Open(), nullptr);
}

// The counterpart of the test above with the real ini module: here the values do come from the
// file's text. Its lines end in CR LF, so a value such as False must be recognised without the
// trailing CR.
TEST_F(Beside, TheIniModuleReadsTheFileBesideTheGame)
{
    RunnerIni_SetDefaultServices();
    ScratchFolder folder;
    const std::string file = folder.Write("game.win", SmallArchive("RealIni"));
    folder.WriteText("options.ini", "[DEFAULT]\r\nDebug=1\r\nOrientPortrait=False\r\nTrace=0\r\n"
                                    "[Windows]\r\nAlternateSyncMethod=1\r\n");
    // These settings are global and outlive the game, so they are reset before the load to give a
    // known start and again at the end for the tests that follow.
    WindowsSettings_Reset();
    LoadGame(file.c_str());
    EXPECT_NE(RunnerIni_Open(), nullptr);
    EXPECT_TRUE(RunnerIni_Settings().debug);
    EXPECT_FALSE(RunnerIni_Settings().trace);
    EXPECT_FALSE(RunnerIni_Settings().orientations[2]);
    // The file has no key for this one, so it shows that switching off portrait leaves another
    // orientation at its default.
    EXPECT_TRUE(RunnerIni_Settings().orientations[0]);
    EXPECT_TRUE(g_WindowsSettings.manualVSync);
    RunnerGame_Free();
    EXPECT_EQ(RunnerIni_Open(), nullptr);
    WindowsSettings_Reset();
}

// With no game file given, the folder for the files beside the game is the program's own. The log
// line is written whether or not an options.ini is there, so the test does not depend on what lies
// in that folder.
TEST_F(Beside, LinkedGameLooksBesideTheProgram)
{
    Bytes linked = SmallArchive("Linked");
    TestLink().archive = linked.data();
    TestLink().archiveLength = linked.size();
    const std::string log = LoadGame(nullptr);
    const std::string exe = Platform_GetExePath();
    const std::string ini = exe.substr(0, exe.rfind('/')) + "/options.ini";
    EXPECT_NE(log.find("Checking if INIFile " + ini + " Exists\n"), std::string::npos) << log;
    EXPECT_STREQ(Platform_GetGameFolder(), (exe.substr(0, exe.rfind('/')) + "/").c_str());
}

// The name is formed by replacing the extension: "game.win" leads to "game.kqdebug", not to
// "game.win.kqdebug".
TEST_F(Beside, DebugInformationReplacesTheExtension)
{
    ScratchFolder folder;
    const std::string file = folder.Write("game.win", SmallArchive("Debug"));
    folder.Write("game.kqdebug", DebugFile("show_debug_message(1)"));
    LoadGame(file.c_str());
    ASSERT_NE(DebugInfo_CodeText(0), nullptr);
    EXPECT_STREQ(DebugInfo_CodeText(0), "show_debug_message(1)");
    // The debug file lists a single unit, so asking for the next one must give null and not read
    // past the list.
    EXPECT_EQ(DebugInfo_CodeText(1), nullptr);
    RunnerGame_Free();
    EXPECT_EQ(DebugInfo_CodeText(0), nullptr);
}

TEST_F(Beside, NameWithoutAnExtensionReadsNoDebugInformation)
{
    // "folder.d/game" has no extension; the "." of its folder is not one.
    ScratchFolder folder;
    std::filesystem::create_directory(folder.Path() / "folder.d");
    const std::string file = folder.Write("folder.d/game", SmallArchive("NoExtension"));
    // Two decoys, one for each wrong way to form the name. Cutting the whole path at its last "."
    // would turn "folder.d/game" into "folder.kqdebug"; simply appending the extension would give
    // the file written next.
    folder.Write("folder.kqdebug", DebugFile("wrong file"));
    folder.Write("folder.d/game.kqdebug", DebugFile("not this one either"));
    LoadGame(file.c_str());
    // Makes sure the game itself was loaded, so the missing debug text is not just the result of a
    // failed load.
    ASSERT_NE(GameData_Base(), nullptr);
    EXPECT_EQ(DebugInfo_CodeText(0), nullptr);
}

// ---------------------------------------------------------------- preparation failures

struct PrepareCase {
    const char* what;
    PrepareHooks hooks;
    const char* message;
};

// No game is loaded, so the tables are empty and the hooks alone decide the outcome. A null hook
// counts as a step that succeeds, which lets the later rows get past the earlier steps to the one
// under test.
TEST_F(EndToEnd, EachPreparationStepFailsWithItsText)
{
    const PrepareCase cases[] = {
        {"extensions", {[] { return false; }, nullptr, nullptr, nullptr, nullptr},
         "Failed to prepare extension packages."},
        {"time lines", {nullptr, [] { return false; }, nullptr, nullptr, nullptr},
         "Failed to compile the actions in the time lines."},
        {"sounds", {nullptr, nullptr, nullptr, [] { return false; }, nullptr}, "Failed to prepare the sounds."},
    };
    for (const PrepareCase& c : cases) {
        SCOPED_TRACE(c.what);
        Startup().messages.clear();
        Runner_SetPrepareHooks(c.hooks);
        EXPECT_FALSE(PrepareGame());
        // Exactly one message: the first step that fails ends the preparation, and no later step
        // adds its own text.
        EXPECT_EQ(Startup().messages, std::vector<std::string>{c.message});
    }
    // The hooks are global, so the failing one must be removed. The successful run that follows
    // also shows that an earlier failure leaves nothing behind that blocks preparation.
    Runner_SetPrepareHooks(PrepareHooks{});
    Startup().messages.clear();
    EXPECT_TRUE(PrepareGame());
    EXPECT_TRUE(Startup().messages.empty());
}

}  // namespace

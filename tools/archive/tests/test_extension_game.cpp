// Extension packages from writer-made archives: the "EXTN" reader and its
// structure check, preparation, the function look-up and calls, and the
// init and final functions of a whole run.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Archive_Extensions.h"
#include "Archive_Objects.h"
#include "Archive_Rooms.h"
#include "Code/Code_Compiled.h"
#include "Code/Code_Function.h"
#include "Extension/Extension_Class.h"
#include "Extension/Extension_DLL.h"
#include "Extension/Extension_Main.h"
#include "Game_TestSupport.h"
#include "Run/Run_Main.h"
#include "support/test_dialogs.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

// A function record whose external name starts out the same as its name; a test that needs a
// different library symbol, call kind or result type sets it afterwards. The number of types is
// what the reader later reports as the argument count.
ExtensionFunctionDesc Function(const char* name, int32_t id, std::vector<int32_t> types = {})
{
    ExtensionFunctionDesc f;
    f.name = name;
    f.id = id;
    f.externalName = name;
    f.argumentTypes = std::move(types);
    return f;
}

// An empty optional in the list stands for an absent entry: it keeps its place in the count and
// reads back as a null pointer. The init and final names are empty unless given.
ExtensionFileDesc File(const char* name, int32_t kind, std::vector<std::optional<ExtensionFunctionDesc>> functions,
                       const char* init = "", const char* final = "")
{
    ExtensionFileDesc file;
    file.fileName = name;
    file.kind = kind;
    file.initFunction = init;
    file.finalFunction = final;
    file.functions = std::move(functions);
    return file;
}

// The second and third texts are fixed so that the field test can compare them after loading.
ExtensionPackageDesc Package(const char* name, std::vector<std::optional<ExtensionFileDesc>> files)
{
    ExtensionPackageDesc p;
    p.name = name;
    p.secondText = "second";
    p.thirdText = "third";
    p.files = std::move(files);
    return p;
}

// An archive together with the places of the fields the writer put into it, so that a test can
// overwrite a field in the finished bytes without knowing the layout.
struct MadeExtensions {
    Bytes bytes;
    std::vector<Field> fields;
};

MadeExtensions ExtensionArchive(const std::vector<std::optional<ExtensionPackageDesc>>& packages)
{
    Writer w;
    WriteHeader(w, HeaderDesc{});
    WriteExtensions(w, packages);
    w.WriteStringTable();
    MadeExtensions made;
    made.bytes = w.Finish();
    made.fields = w.Fields();
    return made;
}

// Registers the chunk reader with the loader for the length of one test. The loaded packages and
// libraries are global state, so TearDown drops them before it takes the reader out again;
// otherwise one test's packages would still be there for the next.
class ExtensionChunk : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        ASSERT_TRUE(GameData_RegisterChunk(Extension_ChunkReader()));
    }
    void TearDown() override
    {
        Extension_FreeAll();
        DLL_FreeAll();
        GameData_UnregisterChunk("EXTN");
        LoaderTest::TearDown();
    }
    // Loads with the output captured and gives whether the loader processed the archive; the tests
    // of refused archives rely on the false.
    static bool LoadBytes(const Bytes& bytes)
    {
        Loaded loaded;
        Captured([&] { loaded = Load(bytes); });
        return loaded.processed;
    }
};

// With no packages every step still succeeds: nothing to prepare, initialise or finish is not an
// error, and a look-up answers -1.
TEST_F(ExtensionChunk, AnEmptyChunkPreparesNothing)
{
    ASSERT_TRUE(LoadBytes(ExtensionArchive({}).bytes));
    EXPECT_EQ(Extension_PackageCount(), 0);
    EXPECT_TRUE(Extension_Prepare());
    EXPECT_EQ(DLL_Count(), 0);
    EXPECT_EQ(Extension_FindFunction("anything"), -1);
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_TRUE(Extension_RunFinalFunctions());
}

TEST_F(ExtensionChunk, ReadsEveryFieldKeepsAbsentEntriesAndSixteenTypes)
{
    // Seventeen types, one more than are kept. The sixteenth and seventeenth are 1 and the rest 0,
    // so a 1 at index 15 shows that the last kept type came from its own place. The argument count
    // still reports all 17.
    std::vector<int32_t> seventeen(17, 0);
    seventeen[15] = 1;
    seventeen[16] = 1;
    ExtensionFunctionDesc wide = Function("wide", 3, seventeen);
    wide.callKind = 11;
    wide.resultType = 1;
    wide.externalName = "wide_entry";
    ASSERT_TRUE(LoadBytes(ExtensionArchive({Package("pkg", {File("lib.dll", 7, {wide, std::nullopt}, "in", "out"),
                                                             std::nullopt}),
                                            std::nullopt})
                              .bytes));
    // The absent package counts as well, so the count is 2 and index 1 gives null. Code that walks
    // packages, files or functions has to test each pointer.
    ASSERT_EQ(Extension_PackageCount(), 2);
    EXPECT_EQ(Extension_Package(1), nullptr);
    const CExtensionPackage* p = Extension_Package(0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "pkg");
    EXPECT_STREQ(p->secondText, "second");
    EXPECT_STREQ(p->thirdText, "third");
    ASSERT_EQ(p->fileCount, 2);
    EXPECT_EQ(p->File(1), nullptr);
    const CExtensionFile* file = p->File(0);
    EXPECT_STREQ(file->fileName, "lib.dll");
    EXPECT_STREQ(file->initFunction, "in");
    EXPECT_STREQ(file->finalFunction, "out");
    EXPECT_EQ(file->kind, 7);
    ASSERT_EQ(file->functionCount, 2);
    EXPECT_EQ(file->Function(1), nullptr);
    const CExtensionFunction* f = file->Function(0);
    EXPECT_STREQ(f->name, "wide");
    EXPECT_STREQ(f->externalName, "wide_entry");
    EXPECT_EQ(f->id, 3);
    EXPECT_EQ(f->callKind, 11);
    EXPECT_EQ(f->resultType, 1);
    EXPECT_EQ(f->argumentCount, 17);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(f->argumentTypes[i], 0) << i;
    EXPECT_EQ(f->argumentTypes[15], 1);
    // The look-up gives the id stored in the record, 3 here, and not the position in the file,
    // which is 0.
    EXPECT_EQ(Extension_FindFunction("wide"), 3);

    // A function of a file of another kind is known and gives the real 0.
    EXPECT_TRUE(Extension_Prepare());
    // Starts at 9 so that the 0 checked below must have been written by the call.
    RValue result = RValue_Real(9);
    EXPECT_TRUE(Extension_Call(3, 0, nullptr, &result));
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0);
    // The one function here has id 3, so 4 and -1 name nothing and the call reports false.
    EXPECT_FALSE(Extension_Call(4, 0, nullptr, &result));
    EXPECT_FALSE(Extension_Call(-1, 0, nullptr, &result));
    EXPECT_TRUE(Extension_CallIndexed(kExtensionIdBase + 2, 0, nullptr, &result));
}

// The first package is skipped because of its name. Its init function "nope" exists nowhere, so
// the init run can succeed only if the package is left out; the second package shows that the
// look-up still works beside it.
TEST_F(ExtensionChunk, VexaGamesPackagesAreReadButNeitherPreparedSearchedNorRun)
{
    ASSERT_TRUE(LoadBytes(ExtensionArchive({Package("VexaGames", {File("x.so", 4, {Function("vexa_fn", 0)}, "nope", "nope")}),
                                            Package("mine", {File("y.so", 4, {Function("mine_fn", 1)})})})
                              .bytes));
    // The name is checked before preparation, because Extension_Prepare empties this slot and the
    // pointer is null afterwards.
    EXPECT_STREQ(Extension_Package(0)->name, "VexaGames");
    EXPECT_EQ(Extension_FindFunction("vexa_fn"), -1);
    EXPECT_EQ(Extension_FindFunction("mine_fn"), 1);
    EXPECT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_Package(0), nullptr);
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_TRUE(Extension_RunFinalFunctions());
}

// No script called "hollow" exists for this kind 4 file. The call still counts as handled, but the
// result keeps its 5, unlike the kind 7 file above, whose call writes 0.
TEST_F(ExtensionChunk, AFunctionWithoutABodyGivesTrueAndLeavesTheResult)
{
    ASSERT_TRUE(LoadBytes(ExtensionArchive({Package("p", {File("none", 4, {Function("hollow", 0)})})}).bytes));
    EXPECT_TRUE(Extension_Prepare());
    RValue result = RValue_Real(5);
    EXPECT_TRUE(Extension_Call(0, 0, nullptr, &result));
    EXPECT_EQ(result.val, 5);
}

TEST_F(ExtensionChunk, CountsAndRecordsOutsideTheChunkAreRefused)
{
    const MadeExtensions made = ExtensionArchive(
        {Package("p", {File("f.so", 1, {Function("a", 0, {0, 1}), Function("b", 1)}, "i", "o")}), std::nullopt});
    // The untouched archive has to pass first, or the refusals below would prove nothing about the
    // overwritten field.
    ASSERT_EQ(ValidationMessage(made.bytes), "");
    uint32_t body = 0, length = 0;
    {
        ArchiveCheck probe(made.bytes.data(), made.bytes.size());
        ASSERT_TRUE(probe.FindChunk(Archive_U32(reinterpret_cast<const uint8_t*>("EXTN")), &body, &length));
    }
    int corrupted = 0;
    for (const Field& field : made.fields) {
        // Fields of the header and the string table are passed over: the message has to speak of
        // an extension, which fits damage inside this chunk.
        if (field.offset < body || field.offset >= body + length) continue;
        // The file's size is the first offset past its end, and 0xffffffff is the largest value,
        // where adding anything wraps round. Whether the field is a count or a reference, both
        // must be refused.
        for (uint32_t value : {static_cast<uint32_t>(made.bytes.size()), 0xffffffffu}) {
            Bytes bad = made.bytes;
            Archive_PutU32(bad.data() + field.offset, value);
            ArchiveVerdict verdict;
            const std::string message = ValidationMessage(bad, &verdict);
            EXPECT_EQ(verdict, ARCHIVE_REFUSED) << field.offset;
            EXPECT_NE(message.find("extension"), std::string::npos) << message;
            EXPECT_FALSE(LoadBytes(bad)) << field.offset;
            // A refused load leaves no half-read packages behind. The loader is then reset so that
            // the next damaged copy starts from a fresh state.
            EXPECT_EQ(Extension_PackageCount(), 0);
            ResetLoader();
            ++corrupted;
        }
    }
    // Guards against a loop that matched no fields. Each field adds two, so passing 20 takes at
    // least eleven fields.
    EXPECT_GT(corrupted, 20);

    // Records shared many times over could make the reader build far more
    // than the chunk holds.
    Writer w;
    WriteHeader(w, HeaderDesc{});
    w.BeginChunk("EXTN");
    // One package record referenced 1000 times, holding one file record referenced 1000 times:
    // some two thousand references would unfold into 1000 * 1000 = 1,000,000 files. Every
    // reference is valid by itself, so only a check on the total can catch it.
    const Label package = w.NewLabel();
    w.Count(1000);
    for (int i = 0; i < 1000; ++i) w.Ref(package);
    w.Place(package);
    w.Str("p");
    w.Str("");
    w.Str("");
    const Label file = w.NewLabel();
    w.Count(1000);
    for (int i = 0; i < 1000; ++i) w.Ref(file);
    w.Place(file);
    w.Str("f");
    w.Str("");
    w.Str("");
    w.I32(4);
    w.Count(0);
    w.EndChunk();
    w.WriteStringTable();
    const Bytes shared = w.Finish();
    EXPECT_NE(ValidationMessage(shared).find("outnumber"), std::string::npos) << ValidationMessage(shared);
    EXPECT_FALSE(LoadBytes(shared));
}

TEST_F(ExtensionChunk, TheDescriptionWritesTheChunk)
{
    // Lines attach to the latest one above them: both functions belong to lib.dll, and lib.dll and
    // the file "empty" belong to pkg. The last line opens a second package with no files.
    const Description d = ParseDescription(R"(
header version 15
extension pkg "two words" third
extensionfile lib.dll kind 4 init start final stop
extensionfunction fn 2 callkind 12 result 1 external fn_entry types 0,1,1
extensionfunction empty
extensionfile empty
extension empty
)",
                                           ".");
    ASSERT_TRUE(LoadBytes(BuildArchive(d)));
    ASSERT_EQ(Extension_PackageCount(), 2);
    const CExtensionPackage* p = Extension_Package(0);
    EXPECT_STREQ(p->secondText, "two words");
    ASSERT_EQ(p->fileCount, 2);
    const CExtensionFile* file = p->File(0);
    EXPECT_STREQ(file->initFunction, "start");
    EXPECT_STREQ(file->finalFunction, "stop");
    EXPECT_EQ(file->kind, 4);
    ASSERT_EQ(file->functionCount, 2);
    const CExtensionFunction* f = file->Function(0);
    EXPECT_STREQ(f->externalName, "fn_entry");
    EXPECT_EQ(f->argumentCount, 3);
    EXPECT_EQ(f->argumentTypes[2], 1);
    EXPECT_EQ(f->resultType, 1);

    // A file needs a package before it and a function needs a file; without one the parser throws
    // instead of making up a parent.
    EXPECT_THROW(ParseDescription("extensionfile lib.so\n", "."), WriterError);
    EXPECT_THROW(ParseDescription("extension p\nextensionfunction f 0\n", "."), WriterError);
    ASSERT_TRUE(LoadBytes(BuildArchive(ParseDescription("header version 15\nextensions\n", "."))));
    EXPECT_EQ(Extension_PackageCount(), 0);
}

// ---------------------------------------------------------------- a whole run

struct RunSeen {
    // What the compiled scripts saw during a run. They are plain functions with a fixed signature,
    // so they report through a global that SetUp clears.
    int inits = 0;
    int finals = 0;
    // Stays -1 if the library function was never reached, which cannot be mistaken for the
    // expected 1.25.
    double libraryResult = -1;
};
RunSeen g_run;

// The index is -1 until a load links the name; for a library function it then lies at or above
// kExtensionIdBase.
BUILTIN_LINK_ENTRY g_fnLibrary = {"ext_library_fn", -1};
BUILTIN_LINK_ENTRY* g_builtins[] = {&g_fnLibrary, nullptr};
constinit KslUnitResult s_result;

// Calls the library function through its linked entry with 2.0, as a compiled game would, and
// keeps the answer for the test to compare.
RValue* ksl_Script_ext_init(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ++g_run.inits;
    KslValue two(2.0), out;
    Ksl_CallBuiltin(g_fnLibrary, self, other, s_result, out, two);
    g_run.libraryResult = RValue_AsReal(out);
    return result;
}
RValue* ksl_Script_ext_final(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_run.finals;
    return result;
}

const COMPILED_CODE_ENTRY g_codeTable[] = {
    {"ksl_Script_ext_init", ksl_Script_ext_init},
    {"ksl_Script_ext_final", ksl_Script_ext_final},
};

// The init name is the one thing that varies: "ext_init" names a script, while "nope" names
// neither a script nor a function.
Bytes RunArchive(const char* init)
{
    return Build([&](Writer& w) {
        HeaderDesc h;
        h.projectName = "ExtensionGame";
        h.roomOrder = {0};
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        ExtensionFunctionDesc library = Function("ext_library_fn", 0, {0});
        library.externalName = "tr_r";
        // A function of the same name as the init script does not run.
        WriteExtensions(w, {Package("pkg", {File("ext_test.dll", 1, {library}, init, "ext_final"),
                                            File("none", 4, {Function("ext_init", 1)})})});
        WriteScripts(w, {ScriptDesc{"ext_init", 0}, ScriptDesc{"ext_final", 1}});
        RoomDesc room;
        room.name = "rm_extension";
        WriteRooms(w, {room}, h.version);
        // No bytecode is written; the two scripts get their bodies from g_codeTable.
        WriteCode(w, std::vector<std::optional<CodeDesc>>{}, true);
    });
}

// Runs the game file for two frames; the exit code and the output.
int RunGame(const std::string& game, std::string* out)
{
    // Without a frame limit the run would not end by itself. The variable is removed afterwards so
    // that it does not reach later tests.
    setenv("RUNNER_FRAMES", "2", 1);
    // Held in strings because argv needs writable characters.
    std::string name = "runner", option = "-game", file = game;
    char* argv[] = {name.data(), option.data(), file.data()};
    int code = -1;
    *out = Captured([&] { code = Runner_Main(3, argv); });
    unsetenv("RUNNER_FRAMES");
    return code;
}

class ExtensionRun : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        g_run = RunSeen{};
        // Put back to -1 so that an index linked by an earlier run cannot satisfy the check on it.
        g_fnLibrary.index = -1;
        COMPILED_CODE_LINK& link = TestLink();
        // Must equal the number of entries in g_codeTable.
        link.codeCount = 2;
        link.builtins = g_builtins;
        link.code = g_codeTable;
        link.frameHead = &g_pCurrentFrame;
    }
    static int Run(const std::string& game, std::string* out) { return RunGame(game, out); }
};

TEST_F(ExtensionRun, InitAndFinalScriptsRunAndTheLibraryFunctionIsCalledByName)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", RunArchive("ext_init"));
    // The archive names ext_test.dll, yet the library is placed beside the game as ext_test.so:
    // the runner has to map the name to this platform's ending.
    std::filesystem::copy_file(EXT_TEST_LIBRARY, folder.File("ext_test.so"));
    std::string out;
    EXPECT_EQ(Run(game, &out), 0) << out;
    EXPECT_EQ(g_run.inits, 1);
    EXPECT_EQ(g_run.finals, 1);
    EXPECT_GE(g_fnLibrary.index, kExtensionIdBase);
    EXPECT_EQ(g_run.libraryResult, 1.25);
}

// The message has to appear both in the output and in exactly one dialog, and the exit code is 1.
// The ext_init script exists but is not named as the init function, so it must not run.
TEST_F(ExtensionRun, AnInitFunctionThatIsNeitherAScriptNorAFunctionEndsTheGame)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", RunArchive("nope"));
    std::filesystem::copy_file(EXT_TEST_LIBRARY, folder.File("ext_test.so"));
    std::string out;
    test_dialogs::ExpectDialogs dialogs;  // the fatal error's dialog, answered Abort
    EXPECT_EQ(Run(game, &out), 1);
    EXPECT_NE(out.find("Could not locate initialization function nope"), std::string::npos) << out;
    ASSERT_EQ(dialogs.Seen().size(), 1u);
    EXPECT_NE(dialogs.Seen()[0].text.find("Could not locate initialization function nope"), std::string::npos);
    EXPECT_EQ(g_run.inits, 0);
}

// A bytecode game reaches the library through its function ids: a real and
// a text result, and an id beyond the game's functions refused at load.
constexpr const char* kBytecodeGame =
    "header version 15\n"
    "header room 0\n"
    "room rm_start code 0\n"
    "extension pkg\n"
    "extensionfile ext_test.dll kind 1\n"
    "extensionfunction ext_real 0 external trs_r types 2,1\n"
    "extensionfunction ext_text 1 external trs_s types 2,1 result 1\n"
    "code gml_RoomCC_rm_start\n"
    "asm\n"
    "    push.s \"b\"\n    conv.s.v\n    push.d 3\n    conv.d.v\n    call.i ext_real 2\n"
    "    call.i show_debug_message 1\n    popz.v\n"
    "    push.s \"c\"\n    conv.s.v\n    push.d 4\n    conv.d.v\n    call.i ext_text 2\n"
    "    call.i show_debug_message 1\n    popz.v\n"
    "end\n";

// Sets no compiled code link, unlike ExtensionRun, so the room's code runs from the archive's
// bytecode.
class ExtensionBytecodeRun : public GameLoadTest {};

// The text is pushed before the number but matches the second listed type, so arguments go on the
// stack last first.
TEST_F(ExtensionBytecodeRun, BytecodeCallsTheLibraryFunctions)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(kBytecodeGame, folder.Path())));
    std::filesystem::copy_file(EXT_TEST_LIBRARY, folder.File("ext_test.so"));
    std::string out;
    EXPECT_EQ(RunGame(game, &out), 0) << out;
    EXPECT_NE(out.find("2.25\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ret:trs_s\n"), std::string::npos) << out;

    std::string beyond = kBytecodeGame;
    // The 17 is the length of the replaced text. The first call alone is changed, to a numeric id;
    // the ext_text call stays valid, so the refusal comes from this one instruction.
    beyond.replace(beyond.find("call.i ext_real 2"), 17, "call.i 500002 2");
    const std::string bad = folder.Write("bad.win", BuildArchive(ParseDescription(beyond, folder.Path())));
    EXPECT_EQ(RunGame(bad, &out), 1) << out;
    EXPECT_NE(out.find("Bytecode of gml_RoomCC_rm_start refused"), std::string::npos) << out;
}

}  // namespace

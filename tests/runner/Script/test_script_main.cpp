/*
 * Checks the script table from archive bytes to finished call. ScriptArchive writes a small chunk,
 * Script_Load turns it into the table, Script_Prepare binds the records to compiled functions or
 * bytecode and runs the global init units, and Script_Run calls a script by index. The compiled
 * scripts here record what they were given in g_seen, which the tests read after the run. Code
 * must be installed before the scripts are loaded, because it decides how the second word of a
 * record is read. Table, argument list and code modules are global state shared by the tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner/console_capture.h"
#include "Code/Code_Console.h"
#include "runner/Code/archive_builder.h"
#include "runner/Code/code_fixture.h"

namespace {

// Made-up addresses that are handed through the calls as self and other; a test script must not
// read through them.
CInstance* const kSelf = reinterpret_cast<CInstance*>(0x1000);
CInstance* const kOther = reinterpret_cast<CInstance*>(0x2000);

struct ScriptRecord {
    const char* name;  // null: an empty slot
    uint32_t second;   // code index, or in the oldest form: 1 = give it a text
};

// An archive with a "SCPT" chunk of the given scripts; the oldest form gets
// the text "text of <name>" for scripts whose second word is 1.
struct ScriptArchive {
    ArchiveBuilder a;
    // Offsets from the archive's start, kept so that a test can patch the finished bytes: body is
    // the count word, slots the first entry offset, and entries holds one offset per script, 0 for
    // an empty slot.
    uint32_t body = 0;
    uint32_t slots = 0;
    std::vector<uint32_t> entries;

    // The strings are written before body is taken, so their offsets are known when the entries
    // need them and they lie outside the chunk. The slots start out empty and are patched as the
    // entries are written.
    explicit ScriptArchive(const std::vector<ScriptRecord>& scripts, bool oldest = false)
    {
        std::vector<uint32_t> names, texts;
        for (const ScriptRecord& s : scripts) {
            names.push_back(s.name ? a.String(s.name) : 0);
            // Offset 0 stands for no text, which the table later gives as an empty string.
            texts.push_back(oldest && s.second ? a.String((std::string("text of ") + s.name).c_str()) : 0);
        }
        body = a.Here();
        slots = a.List(static_cast<uint32_t>(scripts.size()));
        for (size_t i = 0; i < scripts.size(); ++i) {
            if (!scripts[i].name) {
                entries.push_back(0);
                continue;
            }
            entries.push_back(a.Here());
            a.Patch32(slots + 4 * static_cast<uint32_t>(i), a.Here());
            a.U32(names[i]);
            a.U32(oldest ? texts[i] : scripts[i].second);
        }
    }
    // Runs to the archive's end, so it is right only while nothing follows the scripts. A test
    // that appends another chunk must work out the length itself, as BytecodeScripts does.
    size_t Length() const { return a.Size() - body; }
    // The whole archive goes along with the chunk because the name offsets point outside it.
    bool Load(size_t length) { return Script_Load(a.At(body), length, a.Data(), a.Size()); }
    bool Load() { return Load(Length()); }
};

// A compiled game of a few scripts; each records what it saw.
struct Seen {
    int calls = 0;
    int argc = -1;
    int listCount = -1;
    // Kept for comparing addresses after the run; the values behind them have been released by
    // then.
    RValue** listValues = nullptr;
    RValue** args = nullptr;
    double firstArg = 0;
};
Seen g_seen[4];

// N picks both the g_seen slot and the result, so a test can tell which function ran:
// RecordingScript<0> returns 100, RecordingScript<2> returns 102.
template <int N>
RValue* RecordingScript(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    Seen& s = g_seen[N];
    ++s.calls;
    s.argc = argc;
    s.args = args;
    s.listCount = Script_ArgumentCount();
    // Read from the global list while the script runs, to compare with the args passed directly.
    s.listValues = g_ScriptArguments.values;
    s.firstArg = argc > 0 ? RValue_AsReal(args[0]) : 0;
    RValue_SetReal(result, 100.0 + N);
    return result;
}

// Script 1 calls script 0 through Script_Run with one argument, then checks
// its own list is back.
bool g_listBackInOuter = false;
RValue* OuterScript(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    RValue inner[1] = {RValue_Undefined()};
    RValue_SetString(&inner[0], "inner");
    RValueArray innerArgs = {1, inner};
    RValue innerResult = RValue_Undefined();
    Script_Run(0, self, other, 1, &innerResult, &innerArgs);
    g_listBackInOuter = g_ScriptArguments.count == argc && g_ScriptArguments.values == args &&
                        inner[0].Kind() == VALUE_UNDEFINED;
    // Script_Run has already released inner[0], but the result stays with the caller, who must
    // clear it.
    RValue::Clear(&innerResult);
    RValue_SetReal(result, 1.0);
    return result;
}

// A script's code index is a position in this table, so its order matters to the archives below;
// codeCount in SetUp must match its length.
COMPILED_CODE_ENTRY g_table[] = {
    {"ksl_Script_first", RecordingScript<0>},
    {"ksl_Script_outer", OuterScript},
    {"ksl_Script_third", RecordingScript<2>},
};

// Fills in the link but leaves installing it to the tests, since some need a run without compiled
// code.
struct Scripts : CodeFixture {
    COMPILED_CODE_LINK link = {};
    void SetUp() override
    {
        CodeFixture::SetUp();
        for (Seen& s : g_seen) s = Seen();
        g_listBackInOuter = false;
        link.code = g_table;
        link.codeCount = 3;
    }
};


}  // namespace

TEST_F(Scripts, TableAnswersByIndexAndName)
{
    Code_InstallLink(&link);
    // Slot 1 is empty: it counts towards the four and keeps later indexes in place, but it is not
    // a valid script.
    ScriptArchive archive({{"walk", 0}, {nullptr, 0}, {"jump", 2}, {"walk", 1}});
    ASSERT_TRUE(archive.Load());
    EXPECT_EQ(Script_Count(), 4);
    EXPECT_TRUE(Script_IsValid(0));
    EXPECT_FALSE(Script_IsValid(1));
    EXPECT_FALSE(Script_IsValid(4));
    EXPECT_FALSE(Script_IsValid(-1));
    ASSERT_NE(Script_Get(2), nullptr);
    EXPECT_EQ(Script_Get(2)->codeIndex, 2);
    // The name points into the archive; the table keeps its own copy.
    const char* name = Script_Get(2)->name;
    const char* data = reinterpret_cast<const char*>(archive.a.Data());
    EXPECT_TRUE(name > data && name < data + archive.a.Size());
    EXPECT_STREQ(name, "jump");
    EXPECT_NE(static_cast<const void*>(g_ScriptNames[2]), static_cast<const void*>(name));

    EXPECT_EQ(Script_FindByName("walk"), 3);  // the highest index wins
    EXPECT_EQ(Script_FindByName("jump"), 2);
    EXPECT_EQ(Script_FindByName("Jump"), -1);
    EXPECT_EQ(Script_FindByName("run"), -1);
    EXPECT_EQ(Script_FindByName(nullptr), -1);

    EXPECT_STREQ(Script_NameOf(2), "jump");
    // A negative index, the empty slot and the first index past the end.
    for (int bad : {-1, 1, 4}) EXPECT_STREQ(Script_NameOf(bad), "<undefined>") << bad;

    // The registry's name look-up finds scripts first.
    Builtin_Register("jump", nullptr, 0, 0);
    int id = 0;
    EXPECT_TRUE(Builtin_Find("jump", &id));
    // A script's id is kScriptIdBase plus its table index, here 2, even though a built-in of the
    // same name was registered.
    EXPECT_EQ(id, kScriptIdBase + 2);

    Script_FreeAll();
    EXPECT_EQ(Script_Count(), 0);
    EXPECT_STREQ(Script_NameOf(0), "<undefined>");
    EXPECT_EQ(Script_FindByName("walk"), -1);
}

TEST_F(Scripts, OldestFormKeepsTheText)
{
    // Neither compiled code nor bytecode: the second word is the text.
    ScriptArchive archive({{"intro", 1}, {"silent", 0}}, true);
    ASSERT_TRUE(archive.Load());
    EXPECT_STREQ(Script_Get(0)->GetText(), "text of intro");
    EXPECT_STREQ(Script_Get(1)->GetText(), "");

    // With compiled code the same word is a code index and there is no text.
    CodeModules_Reset();
    Code_InstallLink(&link);
    // Built in the newer form, so the second word is a plain 1 and not the offset of a text.
    ScriptArchive compiled({{"intro", 1}});
    ASSERT_TRUE(compiled.Load());
    EXPECT_EQ(Script_Get(0)->codeIndex, 1);
    EXPECT_STREQ(Script_Get(0)->GetText(), "");
}

TEST_F(Scripts, TruncatedOrOutOfRangeRecordsAreRefused)
{
    Code_InstallLink(&link);
    struct Case {
        const char* what;
        // A record is two words, so cutting 4 bytes takes the second word of the last one.
        int chop;        // bytes cut from the chunk's end
        int slot;        // slot whose entry offset is replaced (-1 none)
        uint32_t entry;  // its new offset
        int nameSlot;    // entry whose name offset is replaced (-1 none)
        uint32_t name;
        uint32_t count;  // replaces the count when non-zero
    };
    // The large offsets also test the range sums: 0xfffffff8 plus the 8 bytes of a record wraps to
    // 0 in 32 bits, which would pass a simple end check. A count of 1000 needs 4000 bytes of
    // slots, far more than two scripts take.
    const Case cases[] = {
        {"entry cut by the chunk's end", 4, -1, 0, -1, 0, 0},
        {"count beyond the chunk", 0, -1, 0, -1, 0, 1000},
        {"entry before the chunk", 0, 1, 8, -1, 0, 0},
        {"entry far outside", 0, 0, 0xfffffff8u, -1, 0, 0},
        {"name outside the archive", 0, -1, 0, 1, 0xffffff00u, 0},
    };
    for (const Case& c : cases) {
        CodeModules_Reset();
        Code_InstallLink(&link);
        ScriptArchive archive({{"walk", 0}, {"jump", 2}});
        if (c.slot >= 0) archive.a.Patch32(archive.slots + 4 * c.slot, c.entry);
        if (c.nameSlot >= 0) archive.a.Patch32(archive.entries[c.nameSlot], c.name);
        if (c.count) archive.a.Patch32(archive.body, c.count);
        ConsoleCapture console;
        EXPECT_FALSE(archive.Load(archive.Length() - c.chop)) << c.what;
        // Loading is all or nothing: in several cases "walk" in slot 0 is well formed, yet it must
        // not stay behind when slot 1 is refused.
        EXPECT_EQ(Script_Count(), 0) << c.what;
        EXPECT_EQ(Script_FindByName("walk"), -1) << c.what;
        EXPECT_NE(console.Text().find("SCPT chunk refused"), std::string::npos) << c.what;
    }

    // A name that runs to the archive's end without its NUL.
    CodeModules_Reset();
    Code_InstallLink(&link);
    ScriptArchive archive({{"walk", 0}});
    archive.a.U32(0x41414141);  // "AAAA" at the very end
    // The first word of a record is its name offset, so the name now starts at the last four
    // bytes, none of which is zero.
    archive.a.Patch32(archive.entries[0], static_cast<uint32_t>(archive.a.Size() - 4));
    ConsoleCapture console;
    EXPECT_FALSE(Script_Load(archive.a.At(archive.body), archive.a.Size() - archive.body,
                             archive.a.Data(), archive.a.Size()));

    // A chunk shorter than its count word.
    EXPECT_FALSE(Script_Load(archive.a.At(archive.body), 2, archive.a.Data(), archive.a.Size()));
}

TEST_F(Scripts, GlobalInitListIsChecked)
{
    ArchiveBuilder a;
    const uint32_t body = a.Here();
    a.U32(2);
    a.U32(7);
    a.U32(1090);
    // Three words make 12 bytes: the count, then units 7 and 1090. Index 2 is past the end and
    // gives -1.
    ASSERT_TRUE(Script_LoadGlobalInit(a.At(body), 12));
    EXPECT_EQ(Script_GlobalInitCount(), 2);
    EXPECT_EQ(Script_GlobalInitUnit(1), 1090);
    EXPECT_EQ(Script_GlobalInitUnit(2), -1);
    ConsoleCapture console;
    // At 11 bytes the second unit is cut short. The refusal also drops the list loaded before, so
    // the count falls to 0.
    EXPECT_FALSE(Script_LoadGlobalInit(a.At(body), 11));
    EXPECT_EQ(Script_GlobalInitCount(), 0);
    EXPECT_FALSE(Script_LoadGlobalInit(a.At(body), 3));
}

TEST_F(Scripts, RunReleasesTheArgumentsOnEveryPath)
{
    Code_InstallLink(&link);
    ScriptArchive archive({{"first", 0}, {nullptr, 0}, {"third", 2}, {"none", 0xffffffffu}});
    ASSERT_TRUE(archive.Load());
    ASSERT_TRUE(Script_Prepare(nullptr));

    // Stands in for the list of a script already running. Script_Run must put it back after each
    // case, refused ones included.
    RValue outerValue = RValue_Real(0);
    RValue* outerList[1] = {&outerValue};
    g_ScriptArguments = {1, outerList};

    struct Case {
        const char* what;
        int index;
        bool ok;
        int calls;  // calls of script 0
    };
    // The code index 0xffffffff reads as -1. Script_Prepare accepts such a script, and running it
    // succeeds without calling anything, unlike an empty slot or a bad index, which fail.
    const Case cases[] = {
        {"compiled script", 0, true, 1},
        {"empty slot", 1, false, 0},
        {"index past the table", 9, false, 0},
        {"negative index", -1, false, 0},
        {"negative code index", 3, true, 0},
    };
    for (const Case& c : cases) {
        g_seen[0] = Seen();
        RValue args[2] = {RValue_Undefined(), RValue_Undefined()};
        RValue_SetReal(&args[0], 5.0);
        RValue_SetString(&args[1], "kept until the call ends");
        RValueArray list = {2, args};
        // Preset to -1 so that a refused run can be seen to leave it alone.
        RValue result = RValue_Real(-1);
        EXPECT_EQ(Script_Run(c.index, kSelf, kOther, 2, &result, &list), c.ok) << c.what;
        EXPECT_EQ(args[0].Kind(), VALUE_UNDEFINED) << c.what;
        EXPECT_EQ(args[1].Kind(), VALUE_UNDEFINED) << c.what;
        EXPECT_EQ(g_ScriptArguments.count, 1) << c.what;
        EXPECT_EQ(g_ScriptArguments.values, outerList) << c.what;
        EXPECT_EQ(g_seen[0].calls, c.calls) << c.what;
        // The negative code index takes neither branch, because the run succeeds without a call;
        // its result is left unchecked.
        if (c.calls) {
            EXPECT_EQ(g_seen[0].argc, 2);
            EXPECT_EQ(g_seen[0].listCount, 2);
            EXPECT_EQ(g_seen[0].listValues, g_seen[0].args);
            EXPECT_EQ(g_seen[0].firstArg, 5.0);
            EXPECT_EQ(result.val, 100.0);
        } else if (!c.ok) {
            EXPECT_EQ(result.val, -1.0) << c.what;  // untouched
        }
    }

    // argc above the values given is cut to them.
    RValue one[1] = {RValue_Undefined()};
    RValue_SetString(&one[0], "only one");
    RValueArray list = {1, one};
    RValue result = RValue_Undefined();
    EXPECT_TRUE(Script_Run(0, kSelf, kOther, 5, &result, &list));
    EXPECT_EQ(g_seen[0].argc, 1);
    EXPECT_EQ(one[0].Kind(), VALUE_UNDEFINED);
    // With no list there are no values, so a count of 3 comes down to 0.
    EXPECT_TRUE(Script_Run(0, kSelf, kOther, 3, &result, nullptr));
    EXPECT_EQ(g_seen[0].argc, 0);
}

TEST_F(Scripts, NestedRunsRestoreEachList)
{
    Code_InstallLink(&link);
    ScriptArchive archive({{"first", 0}, {"outer", 1}});
    ASSERT_TRUE(archive.Load());
    ASSERT_TRUE(Script_Prepare(nullptr));

    RValue args[20];
    for (RValue& v : args) v = RValue_Real(2.0);  // more than the stack array holds
    RValue_SetString(&args[19], "last");
    RValueArray list = {20, args};
    RValue result = RValue_Undefined();
    EXPECT_TRUE(Script_Run(1, kSelf, kOther, 20, &result, &list));
    EXPECT_TRUE(g_listBackInOuter);
    // g_seen[0] shows the inner call, which saw its own single argument and not the outer twenty.
    EXPECT_EQ(g_seen[0].calls, 1);
    EXPECT_EQ(g_seen[0].argc, 1);
    EXPECT_EQ(g_seen[0].listCount, 1);
    // No script was running before the outer call, so the list goes back to empty.
    EXPECT_EQ(g_ScriptArguments.count, 0);
    EXPECT_EQ(g_ScriptArguments.values, nullptr);
    for (RValue& v : args) EXPECT_EQ(v.Kind(), VALUE_UNDEFINED);
}

namespace {
// Takes the interpreter's place through the hook and fails as a runtime error does: it sets the
// message and the error flag, then returns false.
bool FailingInterpreter(CInstance*, CInstance*, CCode*, RValue*, int)
{
    SetLastError("division by zero");
    g_RuntimeError = true;
    return false;
}
}  // namespace

TEST_F(Scripts, BytecodeScripts)
{
    // Two newer-form code entries: unit 0 with 4 bytes of bytecode, unit 1 empty.
    ScriptArchive archive({{"busy", 0}, {"idle", 1}});
    ArchiveBuilder& a = archive.a;
    const uint32_t body = a.Here();
    const uint32_t slots = a.List(2);
    const uint32_t words = a.Here();
    // One word of bytecode, written ahead of the entries; both entries point back to it, but the
    // second gives its length as 0.
    a.U32(0x12345678);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t entry = a.Here();
        a.Patch32(slots + 4 * i, entry);
        a.U32(0);
        a.U32(i == 0 ? 4 : 0);
        a.U32(0);
        // The offset counts from its own word, 12 bytes into the entry. The bytecode lies before
        // it, so the result wraps as a negative number: entry 0 starts 4 bytes after words and
        // stores -16, entry 1 starts 24 after and stores -36.
        a.U32(words - (entry + 12));
        a.U32(0);
    }
    ASSERT_TRUE(Code_SetBytecodeChunk(a.Data(), a.Size(), a.At(body), a.Size() - body, true));
    // Comes after the code chunk is set, so that the second word is taken as a code index and not
    // as a text offset. The length stops at body, where the code chunk begins.
    ASSERT_TRUE(Script_Load(a.At(archive.body), body - archive.body, a.Data(), a.Size()));
    ASSERT_TRUE(Script_Prepare(nullptr));
    ASSERT_NE(Script_Get(0)->code, nullptr);

    VM_SetExecuteHook(FailingInterpreter);
    RValue arg[1] = {RValue_Undefined()};
    RValue_SetString(&arg[0], "x");
    RValueArray list = {1, arg};
    RValue result = RValue_Undefined();
    EXPECT_FALSE(Script_Run(0, kSelf, kOther, 1, &result, &list));
    // Script_Run puts the script's name in front of the interpreter's message, and the result
    // becomes the text "ERROR".
    EXPECT_STREQ(Error_GetLastErrorText(), "In script busy:\ndivision by zero");
    EXPECT_STREQ(RValue_StringText(&result), "ERROR");
    EXPECT_EQ(arg[0].Kind(), VALUE_UNDEFINED);

    // A script whose bytecode is empty succeeds without running.
    RValue_SetString(&arg[0], "y");
    // The failing hook is still in place, so success here shows that the interpreter was not
    // called.
    EXPECT_TRUE(Script_Run(1, kSelf, kOther, 1, &result, &list));
    EXPECT_EQ(arg[0].Kind(), VALUE_UNDEFINED);
    RValue::Clear(&result);
}

TEST_F(Scripts, PrepareRefusesAScriptThatCannotBeBound)
{
    Code_InstallLink(&link);
    // The link has three entries, so code index 40 has no function. Loading does not check this;
    // Script_Prepare does, and names the script on the console.
    ScriptArchive archive({{"first", 0}, {"lost", 40}});
    ASSERT_TRUE(archive.Load());
    ConsoleCapture console;
    EXPECT_FALSE(Script_Prepare(nullptr));
    EXPECT_NE(console.Text().find("COMPILATION ERROR in Script: lost\n"), std::string::npos)
        << console.Text();

    // Bytecode mode without any code.
    CodeModules_Reset();
    ScriptArchive bare({{"first", 0}}, true);
    ASSERT_TRUE(bare.Load());
    EXPECT_FALSE(Script_Prepare(nullptr));
}

namespace {
// The fixture does not reset these; another test that uses them must zero g_initRuns first.
int g_initRuns = 0;
CInstance* g_initSelf = nullptr;
CInstance* g_initOther = nullptr;
void GlobalInit(CInstance* self, CInstance* other)
{
    ++g_initRuns;
    g_initSelf = self;
    g_initOther = other;
}
COMPILED_CODE_ENTRY g_initTable[] = {
    {"ksl_Script_first", RecordingScript<0>},
    {"ksl_GlobalScript_0", GlobalInit},
};
}  // namespace

TEST_F(Scripts, PrepareRunsTheGlobalInitUnitsOnce)
{
    // Replaces the table chosen in SetUp, and the count has to change with it.
    link.code = g_initTable;
    link.codeCount = 2;
    Code_InstallLink(&link);
    ScriptArchive archive({{"first", 0}});
    const uint32_t glob = archive.a.Here();
    // A count of 1, then unit 1, which is GlobalInit's position in g_initTable.
    archive.a.U32(1);
    archive.a.U32(1);
    ASSERT_TRUE(Script_Load(archive.a.At(archive.body), glob - archive.body, archive.a.Data(),
                            archive.a.Size()));
    ASSERT_TRUE(Script_LoadGlobalInit(archive.a.At(glob), 8));

    CInstance* global = reinterpret_cast<CInstance*>(0x3000);
    EXPECT_TRUE(Script_Prepare(global));
    EXPECT_EQ(g_initRuns, 1);
    // The init unit gets the global instance as both self and other.
    EXPECT_EQ(g_initSelf, global);
    EXPECT_EQ(g_initOther, global);
    EXPECT_EQ(g_CodeUnitCount, 0);  // the init unit lived only while it ran
    // Binding points at the linked table's own entry and not at a copy, so the table must outlive
    // the scripts.
    EXPECT_EQ(Script_Get(0)->CompiledEntry(), &g_initTable[0]);
    // Preparing binds the ordinary script but does not call it.
    EXPECT_EQ(g_seen[0].calls, 0);
}

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner/console_capture.h"
#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "archive_builder.h"
#include "code_fixture.h"

namespace {

CInstance* const kSelf = reinterpret_cast<CInstance*>(0x1000);
CInstance* const kOther = reinterpret_cast<CInstance*>(0x2000);

int g_eventCalls = 0;
CInstance* g_seenSelf = nullptr;
CInstance* g_seenOther = nullptr;

void CountingEvent(CInstance* self, CInstance* other)
{
    ++g_eventCalls;
    g_seenSelf = self;
    g_seenOther = other;
}

RValue* AnswerScript(CInstance*, CInstance*, RValue* result, int argc, RValue**)
{
    RValue_SetReal(result, 42.0 + argc);
    return result;
}

void FailingEvent(CInstance*, CInstance*)
{
    ++g_eventCalls;
    VM_ScriptError("unit failed %d", 7);
}

// Stands in for the error report: records the raise and sets the flag.
int g_raised = 0;
void RaiseHandler(const char* message)
{
    ++g_raised;
    SetLastError(message);
    g_RuntimeError = true;
}

COMPILED_CODE_ENTRY g_table[] = {
    {"ksl_Object_obj_A_Create_0", CountingEvent},
    {"ksl_Script_answer", AnswerScript},
    {"ksl_Object_obj_A_Step_0", FailingEvent},
};

COMPILED_CODE_LINK MakeLink(COMPILED_CODE_ENTRY* table, int count)
{
    COMPILED_CODE_LINK link = {};
    link.code = table;
    link.codeCount = count;
    return link;
}

struct CodeList : CodeFixture {
    void SetUp() override
    {
        CodeFixture::SetUp();
        g_eventCalls = 0;
        g_raised = 0;
        g_seenSelf = g_seenOther = nullptr;
    }
};


int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(CodeList, AddGrowsFromNothing)
{
    // capacity before the add, archive code count -> capacity after it
    struct Case {
        int archiveCount;
        std::vector<int> capacities;
    };
    const Case cases[] = {
        {0, {1, 2, 3, 5, 5, 8, 8, 8, 12}},
        {6, {6, 6, 6, 6, 6, 6, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        CodeModules_Reset();
        std::vector<COMPILED_CODE_ENTRY> table(static_cast<size_t>(c.archiveCount));
        COMPILED_CODE_LINK link = MakeLink(table.data(), c.archiveCount);
        if (c.archiveCount) Code_InstallLink(&link);
        for (size_t i = 0; i < c.capacities.size(); ++i) {
            EXPECT_EQ(Code_Add(-1), static_cast<int>(i));
            EXPECT_EQ(g_CodeListCapacity, c.capacities[i]) << "archive " << c.archiveCount << " add " << i;
        }
        EXPECT_EQ(g_CodeListCount, static_cast<int>(c.capacities.size()));
    }
}

TEST_F(CodeList, EntriesAreUnitsOnlyWhenCodeExists)
{
    // No code at all: every entry is empty.
    EXPECT_EQ(Code_Add(0), 0);
    EXPECT_EQ(Code_Get(0), nullptr);

    COMPILED_CODE_LINK link = MakeLink(g_table, 3);
    Code_InstallLink(&link);
    EXPECT_EQ(Code_Add(-1), 1);
    EXPECT_EQ(Code_Add(2), 2);
    EXPECT_EQ(Code_Get(1), nullptr);
    CCode* unit = Code_Get(2);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->index, 2);
    EXPECT_STREQ(unit->name, "ksl_Object_obj_A_Step_0");
    EXPECT_EQ(unit->compiledEntry, &g_table[2]);
    EXPECT_EQ(unit->kind, CODE_KIND_NORMAL);
    EXPECT_STREQ(unit->text, "");

    // An index outside the table makes a unit bound to nothing.
    CCode* outside = Code_Get(Code_Add(99));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->compiledEntry, nullptr);
    EXPECT_EQ(outside->name, nullptr);

    EXPECT_EQ(Code_Get(-1), nullptr);
    EXPECT_EQ(Code_Get(g_CodeListCount), nullptr);
}

TEST_F(CodeList, GlobalListHoldsListedUnitsNewestFirst)
{
    COMPILED_CODE_LINK link = MakeLink(g_table, 3);
    Code_InstallLink(&link);
    CCode* a = new CCode(0, 0);
    CCode* b = new CCode(1, 1);
    CCode* c = new CCode(2, 0);
    CCode* unlisted = new CCode(-5, 0);
    EXPECT_EQ(b->kind, CODE_KIND_WATCH);
    EXPECT_EQ(g_CodeUnitCount, 3);
    EXPECT_EQ(g_CodeUnits, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_TRUE(unlisted->notListed);

    delete b;  // from the middle
    EXPECT_EQ(g_CodeUnitCount, 2);
    EXPECT_EQ(c->next, a);
    delete unlisted;
    EXPECT_EQ(g_CodeUnitCount, 2);
    delete c;
    delete a;
    EXPECT_EQ(g_CodeUnits, nullptr);
    EXPECT_EQ(g_CodeUnitCount, 0);

    // The code list deletes its units when it is freed.
    Code_Add(0);
    Code_Add(1);
    EXPECT_EQ(g_CodeUnitCount, 2);
    Code_FreeAll();
    EXPECT_EQ(g_CodeUnitCount, 0);
    EXPECT_EQ(g_CodeListCapacity, 0);
    EXPECT_EQ(Code_Get(0), nullptr);
}

TEST_F(CodeList, RunCallsTheCompiledFunction)
{
    COMPILED_CODE_LINK link = MakeLink(g_table, 3);
    Code_InstallLink(&link);
    CCode* event = Code_Get(Code_Add(0));
    EXPECT_TRUE(Code_Run(kSelf, kOther, event, nullptr, 0));
    EXPECT_EQ(g_eventCalls, 1);
    EXPECT_EQ(g_seenSelf, kSelf);
    EXPECT_EQ(g_seenOther, kOther);

    // A script entry run as a unit gets no arguments; its result is copied out.
    CCode* script = Code_Get(Code_Add(1));
    RValue result = RValue_Undefined();
    RValue_SetString(&result, "old");
    EXPECT_TRUE(Code_Run(kSelf, kOther, script, &result, 0));
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 42.0);

    EXPECT_TRUE(Code_Run(kSelf, kOther, nullptr, &result, 0));
}

TEST_F(CodeList, RunOfAConstantUnitCopiesItsValue)
{
    COMPILED_CODE_LINK link = MakeLink(g_table, 3);
    Code_InstallLink(&link);
    CCode* unit = Code_Get(Code_Add(0));
    unit->kind = CODE_KIND_CONSTANT;
    RValue_SetString(&unit->value, "stored");

    RValue result = RValue_Undefined();
    RValue_SetString(&result, "old content");  // released by the run (the leak checker sees it)
    EXPECT_TRUE(Code_Run(kSelf, kOther, unit, &result, 0));
    EXPECT_EQ(g_eventCalls, 0);
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    EXPECT_EQ(result.pStr, unit->value.pStr);
    EXPECT_EQ(unit->value.pStr->refCount, 2);
    RValue::Clear(&result);

    // Other kinds run nothing.
    unit->kind = 7;
    EXPECT_TRUE(Code_Run(kSelf, kOther, unit, &result, 0));
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
}

TEST_F(CodeList, RunSwitchOffRunsNothing)
{
    COMPILED_CODE_LINK link = MakeLink(g_table, 3);
    Code_InstallLink(&link);
    CCode* event = Code_Get(Code_Add(0));
    CCode* failing = Code_Get(Code_Add(2));
    CCode* constant = Code_Get(Code_Add(0));
    constant->kind = CODE_KIND_CONSTANT;
    RValue_SetReal(&constant->value, 5.0);

    Code_SetRunSwitch(false);
    g_RuntimeError = true;
    RValue result = RValue_Real(1.0);
    EXPECT_TRUE(Code_Run(kSelf, kOther, event, &result, 0));
    EXPECT_TRUE(Code_RunOrReport(kSelf, kOther, failing));
    EXPECT_TRUE(Code_Run(kSelf, kOther, constant, &result, 0));
    EXPECT_EQ(g_eventCalls, 0);
    EXPECT_EQ(result.val, 1.0);
    EXPECT_TRUE(g_RuntimeError);  // not even the flag is touched
}

TEST_F(CodeList, RuntimeErrorIsReportedOnceAndTheFlagCleared)
{
    VM_SetScriptErrorHandler(RaiseHandler);
    COMPILED_CODE_LINK link = MakeLink(g_table, 3);
    Code_InstallLink(&link);
    CCode* failing = Code_Get(Code_Add(2));
    CCode* fine = Code_Get(Code_Add(0));

    // A run clears a flag left over from before.
    g_RuntimeError = true;
    EXPECT_TRUE(Code_Run(kSelf, kOther, fine, nullptr, 0));
    EXPECT_FALSE(g_RuntimeError);

    EXPECT_FALSE(Code_Run(kSelf, kOther, failing, nullptr, 0));
    EXPECT_TRUE(g_RuntimeError);

    {
        ConsoleCapture console;
        EXPECT_FALSE(Code_RunOrReport(kSelf, kOther, failing));
        EXPECT_EQ(Count(console.Text(), "unit failed 7"), 1) << console.Text();
    }
    EXPECT_FALSE(g_RuntimeError);
    EXPECT_EQ(g_raised, 2);

    RValue result = RValue_Undefined();
    RValue_SetReal(&result, 3.0);
    EXPECT_FALSE(Code_RunReleasingResult(kSelf, kOther, failing, &result));
    EXPECT_STREQ(RValue_StringText(&result), "ERROR");
    RValue::Clear(&result);
}

namespace {
CCode* g_nested = nullptr;
bool g_nestedRunResult = false;
// Raises an error, then runs another unit (as a Create event runs when this
// unit makes an instance), then goes on.
void FailThenRunNested(CInstance* self, CInstance* other)
{
    VM_ScriptError("outer failed");
    g_nestedRunResult = Code_RunOrReport(self, other, g_nested);
}
// Runs another unit first, then raises an error of its own.
void RunNestedThenFail(CInstance* self, CInstance* other)
{
    g_nestedRunResult = Code_Run(self, other, g_nested, nullptr, 0);
    VM_ScriptError("outer failed after");
}
}  // namespace

TEST_F(CodeList, ANestedRunKeepsTheOuterUnitsError)
{
    VM_SetScriptErrorHandler(RaiseHandler);
    COMPILED_CODE_ENTRY table[] = {
        {"ksl_Object_obj_A_Create_0", CountingEvent},
        {"ksl_Object_obj_A_Step_0", FailingEvent},
        {"ksl_Object_obj_B_Step_0", FailThenRunNested},
        {"ksl_Object_obj_C_Step_0", RunNestedThenFail},
    };
    COMPILED_CODE_LINK link = MakeLink(table, 4);
    Code_InstallLink(&link);
    CCode* fine = Code_Get(Code_Add(0));
    CCode* failing = Code_Get(Code_Add(1));
    CCode* failThenNested = Code_Get(Code_Add(2));
    CCode* nestedThenFail = Code_Get(Code_Add(3));

    // The outer unit failed before a nested run that went well: still failed.
    g_nested = fine;
    EXPECT_FALSE(Code_Run(kSelf, kOther, failThenNested, nullptr, 0));
    EXPECT_TRUE(g_nestedRunResult);
    EXPECT_TRUE(g_RuntimeError);
    // The nested run failed and was reported: the outer one's error stands.
    g_nested = failing;
    {
        ConsoleCapture console;
        EXPECT_FALSE(Code_Run(kSelf, kOther, failThenNested, nullptr, 0));
        EXPECT_EQ(Count(console.Text(), "unit failed 7"), 1) << console.Text();
    }
    EXPECT_FALSE(g_nestedRunResult);
    EXPECT_TRUE(g_RuntimeError);
    // A nested failure is not the outer unit's: only its own error counts.
    g_nested = failing;
    EXPECT_FALSE(Code_Run(kSelf, kOther, nestedThenFail, nullptr, 0));
    EXPECT_FALSE(g_nestedRunResult);
    g_nested = fine;
    EXPECT_FALSE(Code_Run(kSelf, kOther, nestedThenFail, nullptr, 0));
    EXPECT_TRUE(g_nestedRunResult);
    g_RuntimeError = false;
}

namespace {
// Raises an error, then runs an event handler's unit (as a Destroy event runs
// when this unit destroys an instance).
void FailThenRunHandler(CInstance* self, CInstance* other)
{
    VM_ScriptError("outer failed");
    g_nestedRunResult = Code_RunHandlerOrReport(self, other, g_nested);
}
}  // namespace

TEST_F(CodeList, HandlerRunIsRunOrReportWithTheResultThrownAway)
{
    VM_SetScriptErrorHandler(RaiseHandler);
    COMPILED_CODE_ENTRY table[] = {
        {"ksl_Object_obj_A_Create_0", CountingEvent},
        {"ksl_Script_answer", AnswerScript},
        {"ksl_Object_obj_A_Step_0", FailingEvent},
        {"ksl_Object_obj_B_Step_0", FailThenRunHandler},
    };
    COMPILED_CODE_LINK link = MakeLink(table, 4);
    Code_InstallLink(&link);
    CCode* event = Code_Get(Code_Add(0));
    CCode* watched = Code_Get(Code_Add(0, 1));
    CCode* script = Code_Get(Code_Add(1));
    CCode* failing = Code_Get(Code_Add(2));
    CCode* constant = Code_Get(Code_Add(0));
    constant->kind = CODE_KIND_CONSTANT;
    RValue_SetString(&constant->value, "stored");
    CCode* otherKind = Code_Get(Code_Add(0));
    otherKind->kind = 7;
    ASSERT_EQ(watched->kind, CODE_KIND_WATCH);

    struct Case {
        const char* what;
        CCode* unit;
        bool ok;
        int calls;     // of the counting and failing events
        int reported;  // "unit failed 7" on the console
    };
    const Case cases[] = {
        {"compiled event", event, true, 1, 0},
        {"watched event", watched, true, 1, 0},
        {"script entry", script, true, 0, 0},
        {"constant", constant, true, 0, 0},
        {"other kind", otherKind, true, 0, 0},
        {"no unit", nullptr, true, 0, 0},
        {"failing event", failing, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_eventCalls = 0;
        g_RuntimeError = true;  // left over from before: the run clears it
        ConsoleCapture console;
        EXPECT_EQ(Code_RunHandlerOrReport(kSelf, kOther, c.unit), c.ok);
        EXPECT_EQ(g_eventCalls, c.calls);
        EXPECT_EQ(Count(console.Text(), "unit failed 7"), c.reported) << console.Text();
        EXPECT_FALSE(g_RuntimeError);  // a failure is reported, not kept
    }
    EXPECT_EQ(g_seenSelf, kSelf);
    EXPECT_EQ(g_seenOther, kOther);
    EXPECT_EQ(constant->value.pStr->refCount, 1);  // the scratch copy went again

    // Inside a unit that failed first, the handler's run leaves that error
    // standing, whether the handler failed (reported) or not.
    CCode* outer = Code_Get(Code_Add(3));
    for (CCode* nested : {event, failing}) {
        g_nested = nested;
        EXPECT_FALSE(Code_Run(kSelf, kOther, outer, nullptr, 0));
        EXPECT_EQ(g_nestedRunResult, nested == event);
        EXPECT_TRUE(g_RuntimeError);
    }
    g_RuntimeError = false;

    // With the run switch off nothing runs and the flag is left alone.
    Code_SetRunSwitch(false);
    g_eventCalls = 0;
    g_RuntimeError = true;
    EXPECT_TRUE(Code_RunHandlerOrReport(kSelf, kOther, failing));
    EXPECT_EQ(g_eventCalls, 0);
    EXPECT_TRUE(g_RuntimeError);
    Code_SetRunSwitch(true);
    g_RuntimeError = false;
}

namespace {
int g_interpreterRuns = 0;
int g_interpreterFlag = -1;
CCode* g_interpreted = nullptr;
bool Interpreter(CInstance*, CInstance*, CCode* code, RValue* result, int flag)
{
    ++g_interpreterRuns;
    g_interpreted = code;
    g_interpreterFlag = flag;
    if (result) RValue_SetReal(result, 9.0);
    return true;
}
}  // namespace

TEST_F(CodeList, BytecodeUnitsGoToTheInterpreterHook)
{
    // One newer-form entry with 8 bytes of bytecode and one with none.
    ArchiveBuilder a;
    const uint32_t name = a.String("gml_Script_run");
    const uint32_t body = a.Here();
    const uint32_t slots = a.List(2);
    const uint32_t words = a.Here();
    a.U32(0x11111111);
    a.U32(0x22222222);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t entry = a.Here();
        a.Patch32(slots + 4 * i, entry);
        a.U32(name);
        a.U32(i == 0 ? 8 : 0);
        a.U16(3);
        a.U16(1);
        a.U32(words - (entry + 12));
        a.U32(0);
    }
    ASSERT_TRUE(Code_SetBytecodeChunk(a.Data(), a.Size(), a.At(body), a.Size() - body, true));
    EXPECT_EQ(Code_ArchiveCount(), 2);

    CCode* unit = Code_Get(Code_Add(0, 0));
    CCode* empty = Code_Get(Code_Add(1, 0));
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->code, nullptr);
    EXPECT_STREQ(unit->name, "gml_Script_run");
    EXPECT_EQ(unit->code->size, 8);
    EXPECT_EQ(unit->code->words, a.At(words));
    EXPECT_EQ(unit->localsCount, 3);
    EXPECT_EQ(unit->argumentsCount, 1);

    // Without an interpreter nothing runs.
    RValue result = RValue_Undefined();
    EXPECT_TRUE(Code_Run(kSelf, kOther, unit, &result, 0));
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    VM_SetExecuteHook(Interpreter);
    EXPECT_TRUE(Code_Run(kSelf, kOther, unit, &result, 4));
    EXPECT_EQ(g_interpreterRuns, 1);
    EXPECT_EQ(g_interpreted, unit);
    EXPECT_EQ(g_interpreterFlag, 4);
    EXPECT_EQ(result.val, 9.0);
    EXPECT_TRUE(Code_Run(kSelf, kOther, empty, &result, 0));
    EXPECT_EQ(g_interpreterRuns, 1);  // an empty buffer is not handed over
    // An event handler's run hands it a scratch result, flag 0.
    EXPECT_TRUE(Code_RunHandlerOrReport(kSelf, kOther, unit));
    EXPECT_EQ(g_interpreterRuns, 2);
    EXPECT_EQ(g_interpreterFlag, 0);
}

// ---- reading the bytecode chunk ------------------------------------------------------

namespace {

// A CODE chunk of one entry, built with the faults a case asks for.
struct CodeChunkCase {
    const char* what;
    bool newerForm;
    bool ok;
    uint32_t lengthExtra = 0;      // bytecode length beyond what is there
    int32_t relativeShift = 0;     // added to the bytecode's relative offset
    uint32_t entryOffset = 0;      // replaces the entry's offset when non-zero
    uint32_t nameOffset = 0;       // replaces the name offset when non-zero
    uint32_t parentOffset = 0;
    bool chopChunk = false;        // chunk ends in the middle of the entry
};

}  // namespace

TEST_F(CodeList, BytecodeEntriesAreCheckedAgainstTheChunk)
{
    const CodeChunkCase cases[] = {
        {.what = "newer form", .newerForm = true, .ok = true},
        {.what = "older form", .newerForm = false, .ok = true},
        {.what = "parent offset inside the chunk", .newerForm = true, .ok = true, .parentOffset = 8},
        {.what = "bytecode runs past the chunk", .newerForm = true, .ok = false, .lengthExtra = 40},
        {.what = "older bytecode runs past the chunk", .newerForm = false, .ok = false, .lengthExtra = 4},
        {.what = "bytecode before the chunk", .newerForm = true, .ok = false, .relativeShift = -200},
        {.what = "bytecode far past the chunk", .newerForm = true, .ok = false, .relativeShift = 0x7fffff00},
        {.what = "entry outside the chunk", .newerForm = true, .ok = false, .entryOffset = 6},
        {.what = "entry far outside", .newerForm = true, .ok = false, .entryOffset = 0xfffffff0u},
        {.what = "name past the archive", .newerForm = true, .ok = false, .nameOffset = 0xfffffff0u},
        {.what = "parent offset past the chunk", .newerForm = true, .ok = false, .parentOffset = 4000},
        {.what = "entry cut by the chunk's end", .newerForm = true, .ok = false, .chopChunk = true},
    };
    for (const CodeChunkCase& c : cases) {
        CodeModules_Reset();
        ArchiveBuilder a;
        const uint32_t name = a.String("gml_Object_x_Create_0");
        const uint32_t body = a.Here();
        const uint32_t slots = a.List(1);
        uint32_t words = a.Here();
        if (c.newerForm) {
            a.U32(0xAAAAAAAA);
            a.U32(0xBBBBBBBB);
        }
        const uint32_t entry = a.Here();
        a.Patch32(slots, c.entryOffset ? c.entryOffset : entry);
        a.U32(c.nameOffset ? c.nameOffset : name);
        a.U32(8 + c.lengthExtra);
        if (c.newerForm) {
            a.U16(0);
            a.U16(0);
            a.U32(static_cast<uint32_t>(static_cast<int32_t>(words - (entry + 12)) + c.relativeShift));
            a.U32(c.parentOffset);
        } else {
            words = a.Here();
            a.U32(0xAAAAAAAA);
            a.U32(0xBBBBBBBB);
        }
        const size_t length = c.chopChunk ? (entry + 10 - body) : a.Size() - body;
        ASSERT_TRUE(Code_SetBytecodeChunk(a.Data(), a.Size(), a.At(body), length, c.newerForm)) << c.what;

        CODE_ENTRY_INFO info = {};
        const char* why = nullptr;
        EXPECT_EQ(Code_ReadBytecodeEntry(0, &info, &why), c.ok) << c.what;
        if (c.ok) {
            EXPECT_STREQ(info.name, "gml_Object_x_Create_0") << c.what;
            EXPECT_EQ(info.words, a.At(words)) << c.what;
            EXPECT_EQ(info.length, 8u) << c.what;
            EXPECT_EQ(info.parentOffset, static_cast<int32_t>(c.parentOffset)) << c.what;
        } else {
            EXPECT_NE(why, nullptr) << c.what;
            // A refused entry still makes a unit, bound to nothing.
            ConsoleCapture console;
            CCode* unit = Code_Get(Code_Add(0));
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(unit->code, nullptr) << c.what;
            EXPECT_EQ(unit->name, nullptr) << c.what;
            EXPECT_NE(console.Text().find("Code unit 0 refused"), std::string::npos) << c.what;
        }
        EXPECT_FALSE(Code_ReadBytecodeEntry(1, &info, &why)) << c.what;
        EXPECT_FALSE(Code_ReadBytecodeEntry(-1, &info, &why)) << c.what;
    }
}

TEST_F(CodeList, BytecodeChunkItselfIsChecked)
{
    ArchiveBuilder a;
    const uint32_t body = a.Here();
    a.List(3);
    ConsoleCapture console;
    // Entry table longer than the chunk.
    EXPECT_FALSE(Code_SetBytecodeChunk(a.Data(), a.Size(), a.At(body), 8, true));
    EXPECT_FALSE(Code_HasBytecode());
    // Chunk shorter than its count word.
    EXPECT_FALSE(Code_SetBytecodeChunk(a.Data(), a.Size(), a.At(body), 3, true));
    // Chunk running past the archive.
    EXPECT_FALSE(Code_SetBytecodeChunk(a.Data(), a.Size(), a.At(body), a.Size(), true));
    EXPECT_NE(console.Text().find("CODE chunk refused"), std::string::npos);
    EXPECT_EQ(Code_ArchiveCount(), 0);
    EXPECT_TRUE(Code_SetBytecodeChunk(a.Data(), a.Size(), a.At(body), a.Size() - body, true));
    EXPECT_EQ(Code_ArchiveCount(), 3);
    EXPECT_FALSE(Code_ReadBytecodeEntry(0, nullptr, nullptr));  // empty slot
}

TEST_F(CodeList, MemoryHelpersGoThroughTheManager)
{
    void* block = Code_Alloc(24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block)[23], 0);
    block = Code_ReAlloc(block, 400);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MemoryManager::IsOwned(block));
    Code_Free(block);
}

// Script() of the game's thin layer calls a script as code compiled for a
// known script does: a script that ends without a value, or whose unit is
// not in the program, gives no value, so a caller that tests for one does
// not take it for the number 0 (object 0, con_Music, for the spawners).
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Link/Game_Unit.h"
#include "runner/Code/archive_builder.h"
#include "runner/Code/code_fixture.h"
#include "Variable/Variable_Access.h"

namespace {

RValue* EndsWithoutAValue(CInstance*, CInstance*, RValue* result, int, RValue**) { return result; }
RValue* LastArgument(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    if (argc > 0) RValue::Assign(result, args[argc - 1]);
    return result;
}
// What the arguments script saw of its argument list: argument_count and
// each argument's number, and after its inner call of last_argument.
struct ArgumentsSeen {
    int argc = -1, count = -1, countAfterInner = -1;
    std::vector<double> values;
};
ArgumentsSeen g_seen;

// Reads its argument list, calls last_argument with three numbers, then
// writes argument0 as `argument0 = "written"` does and returns it.
RValue* WritesItsArgument(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    g_seen.argc = argc;
    g_seen.count = Script_ArgumentCount();
    g_seen.values.clear();
    for (int i = 0; i < Script_ArgumentCount(); ++i) g_seen.values.push_back(Script_Argument(i)->val);
    const Val inner = Script(1, self, other, 1, 2, 3);
    g_seen.countAfterInner = inner.Is(3) ? Script_ArgumentCount() : -1;
    if (argc > 0) {
        Val written("written");
        Variable_WriteSlot(Script_Argument(0), written.get(), ARRAY_INDEX_NONE);
        RValue::Assign(result, args[0]);
    }
    return result;
}
RValue* MakesAnArray(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    RValue_SetNewArray(result);  // owned by the result cell
    return result;
}
RValue* StoresThenThrows(CInstance*, CInstance*, RValue* result, int, RValue** args)
{
    RValue::Assign(result, args[0]);
    throw std::runtime_error("left the call");
}
int g_eventCalls = 0;
void EventForm(CInstance*, CInstance*) { ++g_eventCalls; }

COMPILED_CODE_ENTRY g_table[] = {
    {"ksl_Script_ends_without_a_value", EndsWithoutAValue},
    {"ksl_Script_last_argument", LastArgument},
    {"ksl_Script_writes_its_argument", WritesItsArgument},
    {"ksl_Object_event_form", EventForm},
};

// SCPT chunk: scripts 0 to 3 -> units 0 to 3, script 4 -> no unit.
struct Scripts {
    ArchiveBuilder a;
    Scripts()
    {
        const char* names[] = {"ends_without_a_value", "last_argument", "writes_its_argument", "event_form",
                               "unbound"};
        constexpr uint32_t kCount = 5;
        uint32_t n[kCount];
        for (uint32_t i = 0; i < kCount; ++i) n[i] = a.String(names[i]);
        const uint32_t body = a.Here();
        const uint32_t slots = a.List(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            a.Patch32(slots + 4 * i, a.Here());
            a.U32(n[i]);
            a.U32(i + 1 < kCount ? i : 0xffffffffu);
        }
        EXPECT_TRUE(Script_Load(a.At(body), a.Size() - body, a.Data(), a.Size()));
    }
};

void InstallScripts()
{
    static COMPILED_CODE_LINK link = {};
    link.code = g_table;
    link.codeCount = 4;
    Code_InstallLink(&link);
}

TEST_F(CodeFixture, AScriptThatEndsWithoutAValueGivesNoneToTheGamesCaller)
{
    InstallScripts();
    Scripts scripts;
    ASSERT_TRUE(Script_Prepare(nullptr));

    EXPECT_TRUE(Script(0, nullptr, nullptr, 50, 20).IsUndefined());
    EXPECT_TRUE(Script(4, nullptr, nullptr, 50, 20).IsUndefined());
    EXPECT_TRUE(Script(-1, nullptr, nullptr, 50, 20).IsUndefined());
    EXPECT_TRUE(Script(1, nullptr, nullptr, 50, 20).Is(20));
    // The arguments are the callee's only for its call.
    EXPECT_EQ(g_ScriptArguments.count, 0);

    // A unit of the event form runs with no result.
    g_eventCalls = 0;
    EXPECT_TRUE(Script(3, nullptr, nullptr, 50).IsUndefined());
    EXPECT_EQ(g_eventCalls, 1);
    // A script whose entry is not bound yet is found by its code unit.
    Script_Get(1)->SetCompiledEntry(nullptr);
    EXPECT_TRUE(Script(1, nullptr, nullptr, 50, 20).Is(20));
}

TEST_F(CodeFixture, AScriptsArgumentsAreItsOwnForItsCallAndItsWritesStayInThem)
{
    InstallScripts();
    Scripts scripts;
    ASSERT_TRUE(Script_Prepare(nullptr));

    // Each kind of argument: a caller's variable, a temporary, a number, a text.
    const Val local = 7;
    Val mutableLocal = 9;
    const Val written = Script(2, nullptr, nullptr, local, mutableLocal, local + Val(1), 10);
    EXPECT_EQ(g_seen.argc, 4);
    EXPECT_EQ(g_seen.count, 4);
    EXPECT_EQ(g_seen.values, (std::vector<double>{7, 9, 8, 10}));
    // After an inner call the script's own list is current again.
    EXPECT_EQ(g_seen.countAfterInner, 4);
    EXPECT_EQ(g_ScriptArguments.count, 0);
    // The write went to the call's argument, not to the caller's variable.
    EXPECT_STREQ(RValue_StringText(written.get()), "written");
    EXPECT_TRUE(local.Is(7));
    EXPECT_TRUE(mutableLocal.Is(9));

    // A temporary the callee overwrote with a text is released with the call.
    EXPECT_STREQ(RValue_StringText(Script(2, nullptr, nullptr, local + Val(1)).get()), "written");
    EXPECT_STREQ(RValue_StringText(Script(2, nullptr, nullptr, Val("temporary")).get()), "written");
    const Val text("caller's");
    EXPECT_STREQ(RValue_StringText(Script(2, nullptr, nullptr, text).get()), "written");
    EXPECT_STREQ(RValue_StringText(text.get()), "caller's");
}

// The flat list of compiled functions the calls read follows every change
// of a script's binding: a call never reaches a function the script is no
// longer bound to.
TEST_F(CodeFixture, TheCompiledFunctionListFollowsEachScriptsBinding)
{
    InstallScripts();
    Scripts scripts;
    EXPECT_EQ(Script_CompiledFunction(1), nullptr);  // loaded, not bound yet
    ASSERT_TRUE(Script_Prepare(nullptr));

    const CompiledScriptFn expected[] = {EndsWithoutAValue, LastArgument, WritesItsArgument, nullptr, nullptr};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Script_CompiledFunction(i), expected[i]) << "script " << i;
    for (int32_t outside : {-1, 5, INT32_MIN, INT32_MAX}) EXPECT_EQ(Script_CompiledFunction(outside), nullptr);
    // A call without arguments has an empty list, inside and after an inner call.
    g_ScriptArguments = {2, nullptr};
    Script(2, nullptr, nullptr);
    EXPECT_EQ(g_seen.argc, 0);
    EXPECT_EQ(g_seen.count, 0);
    EXPECT_EQ(g_seen.countAfterInner, 0);
    EXPECT_EQ(g_ScriptArguments.count, 2);
    g_ScriptArguments = {0, nullptr};

    // Rebound to another unit: the call goes to it.
    Script_Get(1)->SetCompiledEntry(&g_table[0]);
    EXPECT_EQ(Script_CompiledFunction(1), EndsWithoutAValue);
    EXPECT_TRUE(Script(1, nullptr, nullptr, 50, 20).IsUndefined());
    // An event-form entry, or an entry given to a script without a unit,
    // leaves the call to Game_CallScript.
    Script_Get(1)->SetCompiledEntry(&g_table[3]);
    EXPECT_EQ(Script_CompiledFunction(1), nullptr);
    Script_Get(4)->SetCompiledEntry(&g_table[1]);
    EXPECT_EQ(Script_CompiledFunction(4), nullptr);
    EXPECT_TRUE(Script(4, nullptr, nullptr, 50, 20).IsUndefined());

    // A table loaded again starts unbound; a freed one has no functions.
    Scripts again;
    EXPECT_EQ(Script_CompiledFunction(0), nullptr);
    Script_FreeAll();
    EXPECT_EQ(Script_CompiledFunction(0), nullptr);
}

// The callee writes its result into the caller's value: an array the
// result came to own is held by the value (as an adopted one is), and what
// the callee stored before an exception left the call is released, the
// caller's argument list current again.
TEST_F(CodeFixture, AScriptsResultIsTheCallersOwnValue)
{
    InstallScripts();
    Scripts scripts;
    ASSERT_TRUE(Script_Prepare(nullptr));
    static const COMPILED_CODE_ENTRY makes("ksl_Script_makes_an_array", MakesAnArray);
    static const COMPILED_CODE_ENTRY throws("ksl_Script_stores_then_throws", StoresThenThrows);

    Script_Get(0)->SetCompiledEntry(&makes);
    const Val array = Script(0, nullptr, nullptr);
    ASSERT_EQ(array.Cell().Kind(), VALUE_ARRAY);
    EXPECT_EQ(array.Cell().pArr->owner, &g_ValValueHolder);

    Script_Get(0)->SetCompiledEntry(&throws);
    const Val text("held");
    EXPECT_THROW(Script(0, nullptr, nullptr, text), std::runtime_error);
    EXPECT_EQ(text.Cell().pStr->refCount, 1);
    EXPECT_EQ(g_ScriptArguments.count, 0);
    EXPECT_EQ(g_ScriptArguments.values, nullptr);
}

// A script's return into a result that holds a reference releases it, and
// a text returned over a number is the result's own copy.
TEST_F(CodeFixture, AReturnReleasesWhatTheResultHeld)
{
    const Val text("held");
    const CSharedString* record = text.get()->pStr;
    RValue result = RValue_Undefined();
    Return(&result, text);
    EXPECT_EQ(record->refCount, 2);
    EXPECT_EQ(Return(&result, Val(3)), &result);
    EXPECT_EQ(record->refCount, 1);
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 3);
    Return(&result, text);
    EXPECT_STREQ(RValue_StringText(&result), "held");
    RValue::Clear(&result);
    EXPECT_EQ(record->refCount, 1);
}

// ---- the depth bound --------------------------------------------------------------------

// A recursion without end: each level counts itself, calls itself, then
// calls the echo script (which a refused run refuses too, so it gives no
// value on the way back) and notes what it got.
struct Recursion {
    int levels = 0, echoed = 0, refusedEchoes = 0;
    std::vector<std::string> reports;
};
Recursion g_recursion;
RValue* Echo(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    if (argc > 0) RValue::Assign(result, args[0]);
    return result;
}
RValue* Deeper(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ++g_recursion.levels;
    const Val inner = Script(0, self, other);
    if (Script(1, self, other, 5).Is(5)) ++g_recursion.echoed;
    else ++g_recursion.refusedEchoes;
    return Return(result, inner);
}
COMPILED_CODE_ENTRY g_recursionTable[] = {{"ksl_Script_deeper", Deeper}, {"ksl_Script_echo", Echo}};

// Compiled scripts call each other on the machine stack: a recursion past
// the bound is refused with the interpreter's "Stack overflow..." for the
// script, once, every call of the run after it gives no value, the
// recursion comes back, and once the run ends scripts are called again.
TEST_F(CodeFixture, ACompiledRecursionPastTheBoundIsReportedAndTheGameGoesOn)
{
    static COMPILED_CODE_LINK link = {};
    link.code = g_recursionTable;
    link.codeCount = 2;
    Code_InstallLink(&link);
    ArchiveBuilder a;
    const uint32_t deeper = a.String("deeper"), echo = a.String("echo");
    const uint32_t body = a.Here();
    const uint32_t slots = a.List(2);
    a.Patch32(slots, a.Here());
    a.U32(deeper);
    a.U32(0);
    a.Patch32(slots + 4, a.Here());
    a.U32(echo);
    a.U32(1);
    ASSERT_TRUE(Script_Load(a.At(body), a.Size() - body, a.Data(), a.Size()));
    ASSERT_TRUE(Script_Prepare(nullptr));
    ScriptDepth_SetReport([](const char* name) { g_recursion.reports.emplace_back(name); });

    for (int run = 0; run < 2; ++run) {
        g_recursion = Recursion{};
        RValue result = RValue_Undefined();
        // The runner's call, from outside every run (as script_execute is
        // from a built-in): the run is that call.
        VM_CallScript(nullptr, nullptr, &result, 0, 0, nullptr);
        RValue::Free(&result);
        EXPECT_EQ(g_recursion.reports, std::vector<std::string>{"ksl_Script_deeper"}) << "run " << run;
        EXPECT_GT(g_recursion.levels, 1000) << "run " << run;
        EXPECT_EQ(g_recursion.refusedEchoes, g_recursion.levels) << "run " << run;
        EXPECT_EQ(g_recursion.echoed, 0) << "run " << run;
        EXPECT_FALSE(ScriptDepth_Overflowed());
        EXPECT_TRUE(Script(1, nullptr, nullptr, 5).Is(5));
    }
    ScriptDepth_SetReport(nullptr);
}

}  // namespace

// A tiny compiled game of two code units, linked and run the way the runner
// runs the real one: a script that doubles its argument through a built-in,
// and a Create event that calls it by index and directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Compiled.h"
#include "Code/Code_Variable.h"
#include "archive_builder.h"
#include "code_fixture.h"

namespace {

// ---- the runner's built-ins for the game ----------------------------------------------

std::vector<std::string> g_log;
int g_argumentCountSeen = -1;
std::string g_stackInAdd;  // the frame chain as add_numbers saw it

void add_numbers(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_stackInAdd.clear();
    for (const SCRIPT_FRAME* f = g_pCurrentFrame; f; f = f->previous)
        g_stackInAdd += std::string(f->codeName) + ":" + std::to_string(f->line) + " ";
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += RValue_AsReal(&args[i]);
    RValue_SetReal(result, sum);
}

void log_value(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    TextBuilder text;
    RValue_GetText(&text, &args[0]);
    g_log.emplace_back(TextBuilder_Text(&text));
    TextBuilder_Free(&text);
    RValue_SetString(result, "logged");  // dropped by the caller
    (void)argc;
}

// ---- the game: its index cells, link tables and units ---------------------------------

BUILTIN_LINK_ENTRY g_fn_add_numbers = {"add_numbers", -1};
BUILTIN_LINK_ENTRY g_fn_log_value = {"log_value", -1};
BUILTIN_LINK_ENTRY* g_builtinNames[] = {&g_fn_add_numbers, &g_fn_log_value, nullptr};
VARIABLE_LINK_ENTRY* g_variableNames[] = {nullptr};

constinit KslUnitResult s_result;  // the compile unit's static result
bool g_resultUndefinedBetweenStatements = true;

void CheckStaticResult()
{
    if (s_result.value.Kind() != VALUE_UNDEFINED) g_resultUndefinedBetweenStatements = false;
}

RValue* ksl_Script_twice(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_twice");
    g_argumentCountSeen = Script_ArgumentCount();
    KslValue sum;
    frame.SetLine(2);
    Ksl_CallBuiltin(g_fn_add_numbers, self, other, s_result, sum, args[0], args[0]);
    CheckStaticResult();
    (void)argc;
    return Ksl_Return(result, sum);
}

constexpr int kScriptTwice = 0;  // script index
constexpr int32_t kGlobalScore = kVariableIdBase + 1;  // global.score, slot 1

void ksl_Object_obj_Game_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Game_Create_0");
    KslValue three(3.0);
    KslValue six;
    frame.SetLine(5);
    Ksl_CallScript(kScriptTwice, self, other, six, three);
    Ksl_CallBuiltin(g_fn_log_value, self, other, s_result, nullptr, six);
    CheckStaticResult();

    KslValue twelve;
    Ksl_CallScriptDirect(ksl_Script_twice, self, other, twelve, six);
    Ksl_CallBuiltin(g_fn_log_value, self, other, s_result, nullptr, twelve);
    CheckStaticResult();

    Ksl_SetGlobal(kGlobalScore, twelve);
    KslValue score;
    Ksl_GetGlobal(kGlobalScore, score);
    Ksl_CallBuiltin(g_fn_log_value, self, other, s_result, nullptr, score);

    KslValue sum;
    Ksl_Add(sum, six, twelve);
    Ksl_Add(sum, sum, three);
    Ksl_CallBuiltin(g_fn_log_value, self, other, s_result, nullptr, sum);
    if (Ksl_Compare(six, twelve) < 0) {
        KslValue label("less");
        Ksl_CallBuiltin(g_fn_log_value, self, other, s_result, nullptr, label);
    }

    KslValue label("done");
    Ksl_CallBuiltin(g_fn_log_value, self, other, s_result, nullptr, label);
    CheckStaticResult();
}

const COMPILED_CODE_ENTRY g_codeTable[] = {
    {"ksl_Script_twice", ksl_Script_twice},
    {"ksl_Object_obj_Game_Create_0", ksl_Object_obj_Game_Create_0},
};

void LinkRecord_Fill(COMPILED_CODE_LINK* link)
{
    *link = {};
    link->codeCount = 2;
    link->variables = g_variableNames;
    link->builtins = g_builtinNames;
    link->code = g_codeTable;
}

struct CompiledGame : CodeFixture {
    KQObjectBase* global = nullptr;
    void SetUp() override
    {
        CodeFixture::SetUp();
        g_log.clear();
        g_argumentCountSeen = -1;
        g_stackInAdd.clear();
        g_resultUndefinedBetweenStatements = true;
        global = KQObjectBase_New(4);
        Variable_SetGlobalScope(global);
        Variable_SetGlobalCount(4);
    }
    void TearDown() override
    {
        Variable_SetGlobalScope(nullptr);
        Variable_SetGlobalCount(0);
        KQObjectBase_Free(global);
        KQObjectBase_FreePool();
        CodeFixture::TearDown();
    }
};

}  // namespace

TEST_F(CompiledGame, RunsThroughTheHelpers)
{
    // Start-up: the registry, the link record, the names bound to indexes.
    Builtin_Register("log_value", log_value, 1, 0);
    Builtin_Register("add_numbers", add_numbers, -1, 0);
    COMPILED_CODE_LINK link;
    LinkRecord_Fill(&link);
    Code_InstallLink(&link);
    for (BUILTIN_LINK_ENTRY** cell = link.builtins; *cell; ++cell)
        Builtin_Find((*cell)->name, &(*cell)->index);
    EXPECT_EQ(g_fn_add_numbers.index, 1);
    EXPECT_EQ(g_fn_log_value.index, 0);

    // The archive's script table: script 0 "twice" is code unit 0.
    ArchiveBuilder a;
    const uint32_t name = a.String("twice");
    const uint32_t body = a.Here();
    const uint32_t slots = a.List(1);
    a.Patch32(slots, a.Here());
    a.U32(name);
    a.U32(0);
    ASSERT_TRUE(Script_Load(a.At(body), a.Size() - body, a.Data(), a.Size()));
    ASSERT_TRUE(Script_Prepare(nullptr));
    EXPECT_EQ(Script_FindByName("twice"), kScriptTwice);

    // Room start runs the object's Create event, code unit 1.
    CCode* create = Code_Get(Code_Add(1));
    ASSERT_NE(create, nullptr);
    EXPECT_STREQ(create->name, "ksl_Object_obj_Game_Create_0");
    EXPECT_TRUE(Code_RunOrReport(nullptr, nullptr, create));

    const std::vector<std::string> expected = {"6", "12", "12", "21", "less", "done"};
    EXPECT_EQ(g_log, expected);
    // The last add ran in the direct call, under the event's frame.
    EXPECT_EQ(g_stackInAdd, "ksl_Script_twice:2 ksl_Object_obj_Game_Create_0:5 ");
    EXPECT_EQ(g_pCurrentFrame, nullptr);
    EXPECT_EQ(global->GetSlot(1)->val, 12.0);
    EXPECT_TRUE(g_resultUndefinedBetweenStatements);
    EXPECT_EQ(s_result.value.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(g_argumentCountSeen, 1);  // the direct call set the list too
    EXPECT_EQ(Script_ArgumentCount(), 0);
    EXPECT_EQ(g_CurrentBuiltin, nullptr);

    // A script call through Script_Run with a value the runner owns.
    RValue args[1] = {RValue_Real(21)};
    RValueArray list = {1, args};
    RValue result = RValue_Undefined();
    EXPECT_TRUE(Script_Run(kScriptTwice, nullptr, nullptr, 1, &result, &list));
    EXPECT_EQ(result.val, 42.0);
    EXPECT_EQ(args[0].Kind(), VALUE_UNDEFINED);
}

/*
 * Checks the process-wide table of built-in variables and the array of global flag bytes that is
 * released with it. Entries are added in order, their index becomes their id, and lookups by name
 * or id must cope with anything outside the filled part. A full table refuses further entries and
 * reports each refusal through a message hook or, without one, a message box. The fixture empties
 * the table on both sides of each test, since ids depend on it starting empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Memory/Memory_Manager.h"
#include "Code/Code_Error.h"
#include "Dialog/Platform_MessageBox.h"
#include "Variable/Variable_Builtin.h"

namespace {

// These bodies are not run by the tests; the table is checked by comparing the stored addresses.
bool GetA(CInstance*, int, RValue*) { return true; }
bool GetB(CInstance*, int, RValue*) { return false; }
bool SetA(CInstance*, int, RValue*) { return true; }

std::vector<std::string> g_messages;
void CaptureMessage(const char* text) { g_messages.emplace_back(text); }

struct BuiltinVars : ::testing::Test {
    void SetUp() override
    {
        BuiltinVar_FreeAll();
        g_messages.clear();
        // Redirects the refusal message into g_messages. Setting the hook to null brings back the
        // built-in report, which TearDown does for later tests.
        BuiltinVar_SetMessageHook(CaptureMessage);
    }
    void TearDown() override
    {
        BuiltinVar_FreeAll();
        BuiltinVar_SetMessageHook(nullptr);
    }
};

TEST_F(BuiltinVars, EntriesKeepAccessorsAndSettableFlag)
{
    EXPECT_EQ(BuiltinVar_Add("x", GetA, SetA), 0);
    EXPECT_EQ(BuiltinVar_Add("fps", GetB, nullptr), 1);
    EXPECT_EQ(g_BuiltinVariableCount, 2);

    const BUILTIN_VARIABLE* x = BuiltinVar_Get(0);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->name, "x");
    EXPECT_EQ(x->getter, GetA);
    EXPECT_EQ(x->setter, SetA);
    // canSet follows from the setter: it is true when one was given and false when it was null.
    EXPECT_TRUE(x->canSet);
    EXPECT_TRUE(BuiltinVar_CanSet(0));

    const BUILTIN_VARIABLE* fps = BuiltinVar_Get(1);
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->getter, GetB);
    EXPECT_EQ(fps->setter, nullptr);
    EXPECT_FALSE(fps->canSet);
    EXPECT_FALSE(BuiltinVar_CanSet(1));

    // With two entries, 2 is the first free id. It and -1 must give a plain no rather than read an
    // entry.
    EXPECT_FALSE(BuiltinVar_CanSet(2));
    EXPECT_FALSE(BuiltinVar_CanSet(-1));
    EXPECT_EQ(BuiltinVar_Get(2), nullptr);
}

TEST_F(BuiltinVars, NameIsAPrivateCopy)
{
    char name[] = "depth";
    BuiltinVar_Add(name, GetA, nullptr);
    // Changes the caller's buffer after registration. A table that kept the pointer would now
    // report "Xepth".
    name[0] = 'X';
    EXPECT_STREQ(BuiltinVar_NameOf(0), "depth");
    EXPECT_EQ(BuiltinVar_Find("depth"), 0);
}

TEST_F(BuiltinVars, FindAndNameOf)
{
    BuiltinVar_Add("x", GetA, SetA);
    BuiltinVar_Add("y", GetA, SetA);
    BuiltinVar_Add("x", GetB, nullptr);  // a repeated name is found at its first index
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_EQ(BuiltinVar_Find("y"), 1);
    // Names are matched with case, so "X" is not "x".
    EXPECT_EQ(BuiltinVar_Find("X"), -1);
    EXPECT_EQ(BuiltinVar_Find("z"), -1);
    EXPECT_EQ(BuiltinVar_Find(nullptr), -1);

    EXPECT_STREQ(BuiltinVar_NameOf(1), "y");
    // With three entries, 3 is the first free id, 499 is the last cell of the table and still
    // empty, 500 is just past the table, and 100000 belongs to the game variables. All get the
    // fixed text instead of a null pointer, so callers can print the result directly.
    for (int id : {-1, 3, 499, 500, 100000})
        EXPECT_STREQ(BuiltinVar_NameOf(id), "<unknown built-in variable>") << id;
}

TEST_F(BuiltinVars, The501stVariableIsRefused)
{
    // The ids must come back as 0 to 499 in the order of the calls.
    for (int i = 0; i < kBuiltinVarMax; ++i)
        ASSERT_EQ(BuiltinVar_Add(("v" + std::to_string(i)).c_str(), GetA, nullptr), i);
    EXPECT_TRUE(g_messages.empty());

    EXPECT_EQ(BuiltinVar_Add("extra", GetA, SetA), -1);
    EXPECT_EQ(BuiltinVar_Add("extra2", GetA, SetA), -1);  // registration goes on, refused again
    EXPECT_EQ(g_BuiltinVariableCount, kBuiltinVarMax);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0], "INTERNAL ERROR: Adding too many variables");
    // A refused name must not be findable, and the last accepted entry at 499 must not have been
    // overwritten.
    EXPECT_EQ(BuiltinVar_Find("extra"), -1);
    EXPECT_EQ(BuiltinVar_Find("v499"), 499);
    EXPECT_STREQ(BuiltinVar_NameOf(499), "v499");
}

namespace {
std::vector<std::string> g_boxes;
// Replaces the real box, so the test does not wait for a user.
int RecordBox(MessageBoxIcon, const char*, const char* text, const MessageBoxButton*, int)
{
    g_boxes.emplace_back(text);
    return 0;
}
}  // namespace

TEST_F(BuiltinVars, TheRefusalIsShownInAMessageBox)
{
    BuiltinVar_SetMessageHook(nullptr);  // the runner's own report
    // Filling the table to the brim reports nothing; the first refusal comes with the call after
    // it.
    for (int i = 0; i < kBuiltinVarMax; ++i) BuiltinVar_Add(("v" + std::to_string(i)).c_str(), GetA, nullptr);
    g_boxes.clear();
    const MessageBoxHookFn previous = Platform_SetMessageBoxHook(RecordBox);
    const bool headless = g_ErrorOptions.headless;
    g_ErrorOptions.headless = false;
    EXPECT_EQ(BuiltinVar_Add("extra", GetA, SetA), -1);
    g_ErrorOptions.headless = true;  // no box then
    EXPECT_EQ(BuiltinVar_Add("extra", GetA, SetA), -1);
    g_ErrorOptions.headless = headless;
    Platform_SetMessageBoxHook(previous);
    // Two refusals but a single box: the one made while headless was on stays out of the dialog.
    EXPECT_EQ(g_boxes, std::vector<std::string>{"INTERNAL ERROR: Adding too many variables"});
}

TEST_F(BuiltinVars, FreeAllClearsTableAndGlobalFlags)
{
    BuiltinVar_Add("x", GetA, SetA);
    BuiltinVar_Add("y", GetA, nullptr);
    GlobalFlags_Init();
    BuiltinVar_FreeAll();

    EXPECT_EQ(g_BuiltinVariableCount, 0);
    EXPECT_EQ(BuiltinVar_Find("x"), -1);
    EXPECT_STREQ(BuiltinVar_NameOf(0), "<unknown built-in variable>");
    // Walks the whole fixed table and not just the two used cells, so a stale pointer anywhere
    // would show.
    for (const BUILTIN_VARIABLE& entry : g_BuiltinVariables) {
        EXPECT_EQ(entry.name, nullptr);
        EXPECT_EQ(entry.getter, nullptr);
        EXPECT_EQ(entry.setter, nullptr);
        EXPECT_FALSE(entry.canSet);
    }
    EXPECT_EQ(g_GlobalFlags, nullptr);
    EXPECT_EQ(g_GlobalFlagCount, 0);

    BuiltinVar_FreeAll();  // a second release finds nothing
    EXPECT_EQ(g_BuiltinVariableCount, 0);

    // Refilled after a release, ids start at 0 again.
    EXPECT_EQ(BuiltinVar_Add("z", GetB, nullptr), 0);
    EXPECT_EQ(BuiltinVar_Find("z"), 0);
}

TEST_F(BuiltinVars, FreeAllReleasesEveryBlock)
{
    MemoryHeap& heap = MemoryManager::Heap();
    // Adds up both places a block can come from, large allocations and pool cells. Comparing the
    // pair before and after catches a leak of either sort without knowing which one a block used.
    auto use = [&heap] {
        int64_t cells = 0;
        for (int i = 0; i < kMemPoolCount; ++i) cells += heap.Pool(i).used;
        return std::pair<int64_t, int64_t>(heap.LargeTotal(), cells);
    };
    const auto before = use();
    // 600 names against 500 places: the last 100 are refused, and a name copied for a refused
    // entry would show up as a leak too.
    for (int i = 0; i < 600; ++i) BuiltinVar_Add(("name" + std::to_string(i)).c_str(), GetA, nullptr);
    GlobalFlags_Init();
    BuiltinVar_FreeAll();
    EXPECT_EQ(use(), before);
}

TEST_F(BuiltinVars, GlobalFlagBytes)
{
    GlobalFlags_Init();
    ASSERT_EQ(g_GlobalFlagCount, 10000);
    for (int i = 0; i < g_GlobalFlagCount; ++i) ASSERT_EQ(g_GlobalFlags[i], 0) << i;

    g_GlobalFlags[3] = 1;
    g_GlobalFlags[9999] = 1;
    struct Case { int id; int flag; };
    // A flag id is 100000 plus its byte index: 100003 reads byte 3 and 109999 reads byte 9999, the
    // last. 110000 is one past the end, 99999 one below the start, and a bare 3 is no flag id
    // although byte 3 is set. Outside the range the answer is 0.
    const Case cases[] = {{100003, 1}, {109999, 1}, {100004, 0}, {110000, 0},
                          {3, 0},      {99999, 0},  {-1, 0},     {INT32_MAX, 0}};
    for (const Case& c : cases) EXPECT_EQ(GlobalFlag_Get(c.id), c.flag) << c.id;

    GlobalFlags_Init();  // start-up again clears every flag
    EXPECT_EQ(GlobalFlag_Get(100003), 0);

    g_GlobalFlags[1] = 1;
    g_GlobalFlags[9999] = 1;
    // Keeps bytes 0 to 2, so flag 1 survives while flag 9999 is lost. Growing again must clear the
    // bytes that return, or the old 9999 could come back to life.
    GlobalFlags_SetLength(3);
    EXPECT_EQ(g_GlobalFlagCount, 3);
    EXPECT_EQ(GlobalFlag_Get(100001), 1);
    EXPECT_EQ(GlobalFlag_Get(100003), 0);
    GlobalFlags_SetLength(10000);  // bytes that come back read as zero
    EXPECT_EQ(GlobalFlag_Get(100001), 1);
    EXPECT_EQ(GlobalFlag_Get(109999), 0);
    GlobalFlags_SetLength(0);
    EXPECT_EQ(g_GlobalFlags, nullptr);
    EXPECT_EQ(GlobalFlag_Get(100000), 0);
}

}  // namespace

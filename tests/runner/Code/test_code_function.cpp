/*
 * Checks the global table of built-in functions: adding records, reading them by index, finding
 * them by name, replacing and releasing them. The Registry fixture empties the table and removes
 * the lookup hooks around each test, since both outlive a single test. A search by name may also
 * be answered by script and extension hooks, played here by small functions that read file-level
 * variables. The id that comes back shows its source: a plain index for the table, an index plus
 * 100000 for a script, or plus 500000 for an extension.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Code/Code_Function.h"

namespace {

// Empty functions used for their addresses alone, which show what function a record holds.
void FnA(RValue*, CInstance*, CInstance*, int, RValue*) {}
void FnB(RValue*, CInstance*, CInstance*, int, RValue*) {}
void FnC(RValue*, CInstance*, CInstance*, int, RValue*) {}

// Settings for the hooks below. A null name makes a lookup find nothing; otherwise it answers with
// the paired index for that one name.
const char* g_scriptName = nullptr;
int g_scriptIndex = -1;
const char* g_extensionName = nullptr;
int g_extensionIndex = -1;
bool g_bytecode = false;

int ScriptLookup(const char* name)
{
    // Absent is -1 because 0 is a valid index. The name searched for must not be null while a
    // script name is set.
    return (g_scriptName && strcmp(name, g_scriptName) == 0) ? g_scriptIndex : -1;
}
int ExtensionLookup(const char* name)
{
    return (g_extensionName && strcmp(name, g_extensionName) == 0) ? g_extensionIndex : -1;
}
bool BytecodeGame() { return g_bytecode; }

struct Registry : ::testing::Test {
    // Resetting on both sides gives a test an empty start whatever ran before it, and leaves no
    // hook behind for later tests.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        Builtin_FreeAll();
        Builtin_SetScriptLookup(nullptr);
        Builtin_SetExtensionLookup(nullptr);
        Builtin_SetBytecodeGameTest(nullptr);
        g_scriptName = g_extensionName = nullptr;
        g_scriptIndex = g_extensionIndex = -1;
        g_bytecode = false;
    }
};

TEST_F(Registry, RecordKeepsWhatWasRegistered)
{
    Builtin_Register("abs", FnA, 1, 0);
    Builtin_Register("choose", FnB, -1, 1);
    EXPECT_EQ(g_BuiltinCount, 2);

    const char* name = nullptr;
    BuiltinFn fn = nullptr;
    // Start values that differ from every expected one, so an output that was never written would
    // be noticed.
    int argc = 99, flag = 99;
    ASSERT_TRUE(Builtin_Get(1, &name, &fn, &argc, &flag));
    EXPECT_STREQ(name, "choose");
    EXPECT_EQ(fn, FnB);
    EXPECT_EQ(argc, -1);
    EXPECT_EQ(flag, 1);
    // The name id is not an argument of Builtin_Register; a new record gets -1.
    EXPECT_EQ(g_BuiltinFunctions[1].nameId, -1);

    ASSERT_TRUE(Builtin_Get(0, &name, &fn, &argc, &flag));
    EXPECT_STREQ(name, "abs");
    EXPECT_EQ(fn, FnA);
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(flag, 0);
}

TEST_F(Registry, GetOutsideTheRegistryLeavesOutputsAlone)
{
    Builtin_Register("abs", FnA, 1, 1);
    // With one record, 1 is the first index past the count and 500 the first past the initial
    // capacity. The last index is so large that its byte offset would not fit in 32 bits.
    for (int index : {-1, 1, 500, 1 << 30}) {
        const char* name = "untouched";
        BuiltinFn fn = FnC;
        int argc = 7, flag = 8;
        EXPECT_FALSE(Builtin_Get(index, &name, &fn, &argc, &flag)) << index;
        EXPECT_STREQ(name, "untouched");
        EXPECT_EQ(fn, FnC);
        EXPECT_EQ(argc, 7);
        EXPECT_EQ(flag, 8);
        EXPECT_EQ(Builtin_Record(index), nullptr);
    }
}

TEST_F(Registry, FirstOfADuplicateNameWins)
{
    // Takes index 0, so the two duplicates land on 1 and 2 and the expected id cannot be mistaken
    // for a zero default.
    Builtin_Register("other", FnC, 0, 0);
    Builtin_Register("dup", FnA, 1, 0);
    Builtin_Register("dup", FnB, 2, 1);
    int id = -5;
    EXPECT_TRUE(Builtin_Find("dup", &id));
    EXPECT_EQ(id, 1);

    // Replacing follows the same first-match rule as finding: record 1 changes and record 2 keeps
    // its function.
    Builtin_ReplaceFunction("dup", FnC);
    EXPECT_EQ(g_BuiltinFunctions[1].function, FnC);
    EXPECT_EQ(g_BuiltinFunctions[2].function, FnB);

    Builtin_ReplaceFunction("absent", FnA);  // changes nothing
    EXPECT_EQ(g_BuiltinFunctions[0].function, FnC);
    EXPECT_EQ(g_BuiltinFunctions[1].function, FnC);
}

TEST_F(Registry, FindIsExactAndCaseSensitive)
{
    Builtin_Register("draw_text", FnA, 3, 0);
    struct Case { const char* name; bool found; int id; };
    const Case cases[] = {{"draw_text", true, 0}, {"Draw_text", false, -1},
                          {"draw_tex", false, -1}, {"draw_text_", false, -1},
                          {"", false, -1},        {nullptr, false, -1}};
    for (const Case& c : cases) {
        int id = 12345;
        EXPECT_EQ(Builtin_Find(c.name, &id), c.found) << (c.name ? c.name : "(null)");
        // A miss writes -1 over the old id, unlike Builtin_Get, which leaves its outputs alone on
        // failure.
        EXPECT_EQ(id, c.id) << (c.name ? c.name : "(null)");
    }
}

TEST_F(Registry, LookupPrecedence)
{
    Builtin_Register("script_execute", FnA, -1, 1);
    Builtin_Register("shared", FnB, 0, 0);
    Builtin_SetScriptLookup(ScriptLookup);
    Builtin_SetExtensionLookup(ExtensionLookup);
    Builtin_SetBytecodeGameTest(BytecodeGame);

    struct Case {
        const char* what;
        const char* script;
        const char* extension;
        bool bytecode;
        const char* name;
        int id;
    };
    // Together the cases fix the order: script, extension, the bytecode answer for script_execute,
    // then the table. With script index 7 and extension index 3, the hooks give 100007 and 500003.
    const Case cases[] = {
        {"registry alone", nullptr, nullptr, false, "shared", 1},
        {"script beats registry", "shared", nullptr, false, "shared", 7 + 100000},
        {"extension beats registry", nullptr, "shared", false, "shared", 3 + 500000},
        {"script beats extension", "shared", "shared", false, "shared", 7 + 100000},
        {"compiled script_execute", nullptr, nullptr, false, "script_execute", 0},
        {"bytecode script_execute", nullptr, nullptr, true, "script_execute", 499999},
        {"script named script_execute", "script_execute", nullptr, true, "script_execute",
         7 + 100000},
        {"extension named script_execute", nullptr, "script_execute", true, "script_execute",
         3 + 500000},
        {"bytecode leaves other names", nullptr, nullptr, true, "shared", 1},
    };
    for (const Case& c : cases) {
        g_scriptName = c.script;
        // Both indexes are set in every case; a hook is switched on by its name alone.
        g_scriptIndex = 7;
        g_extensionName = c.extension;
        g_extensionIndex = 3;
        g_bytecode = c.bytecode;
        int id = -5;
        EXPECT_TRUE(Builtin_Find(c.name, &id)) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }

    // Index 0 of a script or an extension is a real hit, not "absent".
    g_scriptName = "first";
    g_scriptIndex = 0;
    int id = -5;
    EXPECT_TRUE(Builtin_Find("first", &id));
    EXPECT_EQ(id, 100000);

    // In a bytecode game, script_execute resolves even with no record.
    Builtin_FreeAll();
    // The last case left the extension name null, so with this one cleared too, no hook answers
    // and the bytecode rule stands alone.
    g_scriptName = nullptr;
    g_bytecode = true;
    EXPECT_TRUE(Builtin_Find("script_execute", &id));
    EXPECT_EQ(id, 499999);
    g_bytecode = false;
    EXPECT_FALSE(Builtin_Find("script_execute", &id));
    EXPECT_EQ(id, -1);
}

TEST_F(Registry, GrowsBy500AndKeepsRecords)
{
    for (int i = 0; i < 1001; ++i) {
        const std::string name = "fn_" + std::to_string(i);
        Builtin_Register(name.c_str(), (i % 2) ? FnA : FnB, i % 5, i % 2);
        // Checked after the add: i = 499 is the 500th record and still fits, i = 500 raises the
        // capacity to 1000, and i = 1000 raises it to 1500.
        EXPECT_EQ(g_BuiltinCapacity, i < 500 ? 500 : i < 1000 ? 1000 : 1500) << i;
    }
    EXPECT_EQ(g_BuiltinCount, 1001);
    EXPECT_EQ(g_BuiltinCapacity, 1500);
    // Picks records on both sides of each growth step, to show that earlier ones survive it with
    // their index and contents intact.
    for (int i : {0, 1, 499, 500, 999, 1000}) {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(("fn_" + std::to_string(i)).c_str(), &id));
        EXPECT_EQ(id, i);
        const char* name;
        BuiltinFn fn;
        int argc, flag;
        ASSERT_TRUE(Builtin_Get(i, &name, &fn, &argc, &flag));
        EXPECT_EQ(fn, (i % 2) ? FnA : FnB);
        EXPECT_EQ(argc, i % 5);
        EXPECT_EQ(flag, i % 2);
    }
    // Records past the count read as zeros.
    const BUILTIN_FUNCTION& unused = g_BuiltinFunctions[1001];
    // Index 1001 is past the last record but within the capacity of 1500, so this read stays
    // inside the table.
    EXPECT_EQ(unused.name[0], '\0');
    EXPECT_EQ(unused.function, nullptr);
    EXPECT_EQ(unused.argumentCount, 0);
}

TEST_F(Registry, LongNamesAreCutTo63Characters)
{
    const std::string longName(100, 'q');
    Builtin_Register(longName.c_str(), FnA, 0, 0);
    EXPECT_EQ(strlen(g_BuiltinFunctions[0].name), 63u);
    int id = -5;
    // The search uses the 63 characters that were stored, not the full name.
    EXPECT_TRUE(Builtin_Find(longName.substr(0, 63).c_str(), &id));
    EXPECT_EQ(id, 0);
    Builtin_Register(nullptr, FnB, 0, 0);  // a null name is stored empty
    EXPECT_STREQ(g_BuiltinFunctions[1].name, "");
}

TEST_F(Registry, FreeAllEmptiesTheRegistry)
{
    Builtin_Register("abs", FnA, 1, 0);
    Builtin_FreeAll();
    EXPECT_EQ(g_BuiltinFunctions, nullptr);
    EXPECT_EQ(g_BuiltinCount, 0);
    EXPECT_EQ(g_BuiltinCapacity, 0);
    // Starts at 0, a valid index, so the -1 expected below must come from the failed search.
    int id = 0;
    EXPECT_FALSE(Builtin_Find("abs", &id));
    EXPECT_EQ(id, -1);
    Builtin_FreeAll();  // a second release finds nothing
    EXPECT_EQ(g_BuiltinCount, 0);

    Builtin_Register("sign", FnB, 1, 0);
    EXPECT_TRUE(Builtin_Find("sign", &id));
    EXPECT_EQ(id, 0);
    // Growth begins again from nothing, with the first record at index 0 and the first step of
    // 500.
    EXPECT_EQ(g_BuiltinCapacity, 500);
}

}  // namespace

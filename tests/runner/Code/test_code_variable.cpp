#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Variable/Variable_Builtin.h"

namespace {

bool Get(CInstance*, int, RValue*) { return true; }

// Stand-in for the global scope object; only its address matters here.
const KQObjectBase* const kGlobalScope = reinterpret_cast<const KQObjectBase*>(&kGlobalScope);
bool IsGlobalScope(const KQObjectBase* object) { return object == kGlobalScope; }

// What the memory manager holds: large-block bytes and pool cells in use.
struct HeapUse {
    int64_t large;
    int64_t cells;
    bool operator==(const HeapUse&) const = default;
};
HeapUse CurrentHeapUse()
{
    MemoryHeap& heap = MemoryManager::Heap();
    HeapUse use{heap.LargeTotal(), 0};
    for (int i = 0; i < kMemPoolCount; ++i) use.cells += heap.Pool(i).used;
    return use;
}

struct Variables : ::testing::Test {
    void SetUp() override
    {
        Reset();
        BuiltinVar_Add("x", Get, nullptr);
        BuiltinVar_Add("y", Get, nullptr);
    }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        BuiltinVar_FreeAll();
        Variable_ResetNames();
        Variable_SetArchiveVersion(0);
        Variable_SetGlobalNamesTest(nullptr);
    }
};

TEST_F(Variables, IdsFollowFirstUse)
{
    EXPECT_EQ(Variable_IdByName("score"), 100000);
    EXPECT_EQ(Variable_IdByName("lives"), 100001);
    EXPECT_EQ(Variable_IdByName("score"), 100000);
    EXPECT_EQ(Variable_IdByName("Score"), 100002);  // case-sensitive
    EXPECT_EQ(Variable_IdByName("x"), 0);           // built-in names give built-in ids
    EXPECT_EQ(Variable_IdByName("y"), 1);
    EXPECT_EQ(Variable_IdByName("combo"), 100003);
    EXPECT_EQ(Variable_IdByName(nullptr), -1);
    EXPECT_EQ(g_VariableNameCount, 4);

    EXPECT_EQ(Variable_FindListedId("lives"), 100001);
    EXPECT_EQ(Variable_FindListedId("x"), -1);  // built-ins are not listed
    EXPECT_EQ(Variable_FindListedId("absent"), -1);
    EXPECT_EQ(g_VariableNameCount, 4);  // finding adds nothing
}

TEST_F(Variables, ManyNamesKeepTheirIds)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("v" + std::to_string(i));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Variable_IdByName(names[i].c_str()), 100000 + i);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Variable_FindListedId(names[i].c_str()), 100000 + i);
    EXPECT_STREQ(Variable_NameOf(nullptr, -1, 100299), "v299");
}

TEST_F(Variables, TablesStartAtCapacity8AndGrowBy8)
{
    for (cARRAY_CLASS<char>* table : {&g_GlobalVariableNames, &g_InstanceVariableNames,
                                      &g_LocalVariableNames}) {
        EXPECT_EQ(table->capacity, 8);
        EXPECT_EQ(table->length, 0);
        EXPECT_EQ(table->growStep, 8);
    }
    for (int i = 0; i < 17; ++i) {
        const std::string name = "n" + std::to_string(i);
        ASSERT_EQ(Variable_FindOrAddName(nullptr, name.c_str()), i);
        EXPECT_EQ(g_InstanceVariableNames.capacity, i < 8 ? 8 : i < 16 ? 16 : 24) << i;
    }
    EXPECT_EQ(g_InstanceVariableNames.length, 17);
    EXPECT_EQ(g_GlobalVariableNames.length, 0);
    // Names written before a growth survive it.
    EXPECT_EQ(Variable_FindOrAddName(nullptr, "n0"), 0);
    EXPECT_EQ(Variable_FindIndex(nullptr, "n7"), 7);
    EXPECT_EQ(Variable_FindInstanceName("n16"), 16);
    EXPECT_EQ(Variable_FindIndex(nullptr, "absent"), -1);
    EXPECT_EQ(Variable_FindOrAddName(nullptr, nullptr), -1);
}

TEST_F(Variables, GlobalScopeUsesTheGlobalTable)
{
    Variable_SetGlobalNamesTest(IsGlobalScope);
    EXPECT_EQ(Variable_FindOrAddName(kGlobalScope, "g0"), 0);
    EXPECT_EQ(Variable_FindOrAddName(kGlobalScope, "g1"), 1);
    EXPECT_EQ(Variable_FindOrAddName(nullptr, "g1"), 0);  // instance table is separate
    EXPECT_EQ(Variable_FindGlobalName("g1"), 1);
    EXPECT_EQ(Variable_FindInstanceName("g1"), 0);
    EXPECT_EQ(Variable_FindIndex(kGlobalScope, "g0"), 0);
    EXPECT_EQ(Variable_FindIndex(nullptr, "g0"), -1);

    // Without the installed test the global scope object is an ordinary object.
    Variable_SetGlobalNamesTest(nullptr);
    EXPECT_EQ(Variable_FindIndex(kGlobalScope, "g0"), -1);
}

TEST_F(Variables, SetNameByScope)
{
    Variable_ResizeNameTables(4, 6);
    struct Case { const char* name; int scope; int index; int result; };
    const Case cases[] = {
        {"y", -6, 0, 1},          {"x", -6, 55, 0},         {"nope", -6, 2, -1},
        {"gv", -5, 3, 100003},    {"iv", -1, 5, 100005},    {"loc", -7, 9, 100009},
        {"other", -2, 0, 100000}, {"big", -5, 4, -1},       {"big", -1, 6, -1},
        {"neg", -5, -1, -1},      {"neg", -7, -1, -1},      {"huge", -7, INT32_MAX, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Variable_SetName(c.name, c.scope, c.index), c.result)
            << c.name << " " << c.scope << " " << c.index;

    EXPECT_EQ(g_GlobalVariableNames.length, 4);
    EXPECT_EQ(g_InstanceVariableNames.length, 6);
    EXPECT_EQ(Variable_FindGlobalName("gv"), 3);
    EXPECT_EQ(Variable_FindInstanceName("iv"), 5);
    // Scopes other than global and self store nothing.
    EXPECT_EQ(Variable_FindGlobalName("loc"), -1);
    EXPECT_EQ(Variable_FindInstanceName("loc"), -1);
    EXPECT_EQ(Variable_FindInstanceName("other"), -1);

    // A lower index leaves the used length; a second name replaces the first.
    EXPECT_EQ(Variable_SetName("g1", -5, 1), 100001);
    EXPECT_EQ(g_GlobalVariableNames.length, 4);
    EXPECT_EQ(Variable_SetName("g1b", -5, 1), 100001);
    EXPECT_EQ(Variable_FindGlobalName("g1"), -1);
    EXPECT_EQ(Variable_FindGlobalName("g1b"), 1);
    // Unwritten entries below the used length are skipped.
    EXPECT_EQ(Variable_FindGlobalName(""), -1);
}

TEST_F(Variables, ResizeNameTables)
{
    Variable_ResizeNameTables(3, 20, 5);
    EXPECT_EQ(g_GlobalVariableNames.capacity, 3);
    EXPECT_EQ(g_InstanceVariableNames.capacity, 20);
    EXPECT_EQ(g_LocalVariableNames.capacity, 5);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g_InstanceVariableNames.items[i], nullptr);

    Variable_SetName("a", -1, 0);
    Variable_SetName("b", -1, 19);
    Variable_ResizeNameTables(3, 20);  // same capacities: nothing changes
    EXPECT_EQ(Variable_FindInstanceName("b"), 19);
    EXPECT_EQ(g_LocalVariableNames.capacity, 5);  // no local count: left alone

    Variable_ResizeNameTables(3, 10);  // names past the new end go
    EXPECT_EQ(g_InstanceVariableNames.capacity, 10);
    EXPECT_EQ(g_InstanceVariableNames.length, 10);
    EXPECT_EQ(Variable_FindInstanceName("a"), 0);
    EXPECT_EQ(Variable_FindInstanceName("b"), -1);

    Variable_ResizeNameTables(0, 0, 0);
    EXPECT_EQ(g_GlobalVariableNames.items, nullptr);
    EXPECT_EQ(g_InstanceVariableNames.items, nullptr);
    EXPECT_EQ(g_InstanceVariableNames.length, 0);
    EXPECT_EQ(Variable_SetName("a", -1, 0), -1);  // no room: refused
    // A freed table grows again by its step when names are added.
    EXPECT_EQ(Variable_FindOrAddName(nullptr, "late"), 0);
    EXPECT_EQ(g_InstanceVariableNames.capacity, 8);

    Variable_ResizeNameTables(-4, 2);  // a negative count is taken as 0
    EXPECT_EQ(g_GlobalVariableNames.capacity, 0);
    EXPECT_EQ(Variable_FindInstanceName("late"), 0);
}

TEST_F(Variables, NameOfInNameListMode)
{
    Variable_IdByName("score");
    Variable_IdByName("lives");
    Variable_ResizeNameTables(4, 4);
    Variable_SetName("table_name", -1, 0);
    struct Case { int scope; int id; const char* name; };
    const Case cases[] = {
        {-1, 100000, "score"},  {-5, 100001, "lives"},   {12, 100001, "lives"},
        {-1, 100002, "<unknown variable>"},                {-1, 0, "x"},
        {-5, 1, "y"},           {-1, 2, "<unknown built-in variable>"},
        {-1, -1, "<unknown built-in variable>"},           {-1, 9999, "<unknown built-in variable>"},
        {-1, 10000, "<unknown built-in variable>"},        {-1, INT32_MAX, "<unknown variable>"},
    };
    EXPECT_FALSE(Variable_UsesNameTables());
    for (const Case& c : cases)
        EXPECT_STREQ(Variable_NameOf("code", c.scope, c.id), c.name) << c.scope << " " << c.id;

    Variable_SetArchiveVersion(14);
    EXPECT_FALSE(Variable_UsesNameTables());
    EXPECT_STREQ(Variable_NameOf(nullptr, -1, 100000), "score");
}

// Builds a little archive of NUL-terminated names (each after its u32
// length) and a local names block that points into it.
struct FakeArchive {
    std::vector<uint8_t> bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0};
    std::vector<uint8_t> block;

    uint32_t AddText(const char* text)
    {
        const uint32_t length = static_cast<uint32_t>(strlen(text));
        Put(bytes, length);
        const uint32_t offset = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text, text + length + 1);
        return offset;
    }
    static void Put(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Word(uint32_t v) { Put(block, v); }
    bool Load(size_t blockSize)
    {
        return Variable_LoadCodeLocals(block.data(), blockSize, bytes.data(), bytes.size());
    }
    bool Load() { return Load(block.size()); }
};

TEST_F(Variables, NameOfInNameTableMode)
{
    Variable_SetArchiveVersion(15);
    ASSERT_TRUE(Variable_UsesNameTables());
    Variable_IdByName("listed");  // the name list is not read in this mode
    Variable_ResizeNameTables(4, 6);
    Variable_SetName("glob0", -5, 0);
    Variable_SetName("glob2", -5, 2);
    Variable_SetName("inst0", -1, 0);
    Variable_SetName("inst3", -1, 3);

    FakeArchive a;
    const uint32_t step = a.AddText("gml_Object_obj_Daz_Step_0");
    const uint32_t i = a.AddText("i");
    const uint32_t j = a.AddText("j");
    const uint32_t draw = a.AddText("gml_Object_obj_Daz_Draw_0");
    const uint32_t k = a.AddText("k");
    a.Word(2);
    a.Word(2); a.Word(step); a.Word(0); a.Word(i); a.Word(1); a.Word(j);
    a.Word(1); a.Word(draw); a.Word(0); a.Word(k);
    ASSERT_TRUE(a.Load());
    ASSERT_EQ(g_CodeLocalsCount, 2);

    const char* stepName = "gml_Object_obj_Daz_Step_0";
    const char* drawName = "gml_Object_obj_Daz_Draw_0";
    struct Case { const char* code; int scope; int id; const char* name; };
    const Case cases[] = {
        // global scope
        {nullptr, -5, 100000, "glob0"}, {nullptr, -5, 100002, "glob2"},
        {nullptr, -5, 100001, "<unknown variable>"},   // below the used length, never written
        {nullptr, -5, 100003, "<unknown variable>"},   // at the used length
        {nullptr, -5, 100500, "<unknown variable>"},   // beyond the capacity
        // instance scopes
        {nullptr, -1, 100000, "inst0"}, {nullptr, -9, 100003, "inst3"},
        {nullptr, -11, 100000, "inst0"}, {nullptr, 100001, 100003, "inst3"},
        {nullptr, 123456, 100000, "inst0"},
        {nullptr, -1, 100001, "<unknown variable>"}, {nullptr, -1, 100004, "<unknown variable>"},
        // an instance id of exactly 100000 and object indexes name nothing
        {nullptr, 100000, 100000, "<unknown variable>"}, {nullptr, 0, 100000, "<unknown variable>"},
        {nullptr, 99999, 100000, "<unknown variable>"},
        // other negative scopes
        {nullptr, -2, 100000, "<unknown variable>"}, {nullptr, -3, 100000, "<unknown variable>"},
        {nullptr, -6, 100000, "<unknown variable>"},
        // locals of the running code
        {stepName, -7, 100000, "i"}, {stepName, -12, 100001, "j"}, {drawName, -7, 100000, "k"},
        {drawName, -7, 100001, "<unknown variable>"}, {stepName, -7, 100002, "<unknown variable>"},
        {"gml_Script_absent", -7, 100000, "<unknown variable>"},
        {nullptr, -7, 100000, "<unknown variable>"},
        // built-in ids whatever the scope
        {nullptr, -5, 1, "y"}, {stepName, -7, 0, "x"}, {nullptr, 0, 7, "<unknown built-in variable>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Variable_NameOf(c.code, c.scope, c.id), c.name)
            << (c.code ? c.code : "-") << " " << c.scope << " " << c.id;
}

TEST_F(Variables, LocalNamesFromOutsideDataAreChecked)
{
    Variable_SetArchiveVersion(15);
    FakeArchive a;
    const uint32_t code = a.AddText("code");
    const uint32_t i = a.AddText("i");

    // A name offset outside the archive stays absent and is reported.
    a.Word(1);
    a.Word(2); a.Word(code); a.Word(0); a.Word(i); a.Word(1);
    a.Word(static_cast<uint32_t>(a.bytes.size()) + 100);
    EXPECT_FALSE(a.Load());
    EXPECT_STREQ(Variable_NameOf("code", -7, 100000), "i");
    EXPECT_STREQ(Variable_NameOf("code", -7, 100001), "<unknown variable>");

    // A block cut in the middle of a code's locals keeps what it holds.
    EXPECT_FALSE(a.Load(a.block.size() - 8));
    ASSERT_EQ(g_CodeLocalsCount, 1);
    EXPECT_EQ(g_CodeLocals[0].count, 1);
    EXPECT_STREQ(Variable_NameOf("code", -7, 100000), "i");

    // A text without its terminator inside the archive is refused.
    FakeArchive b;
    b.bytes.push_back('z');  // last byte, no NUL after it
    b.Word(1);
    b.Word(0); b.Word(static_cast<uint32_t>(b.bytes.size()) - 1);
    EXPECT_FALSE(b.Load());
    ASSERT_EQ(g_CodeLocalsCount, 1);
    EXPECT_EQ(g_CodeLocals[0].codeName, nullptr);

    // A huge declared count with a short block reads only what is there.
    FakeArchive c;
    const uint32_t name = c.AddText("c");
    c.Word(0xffffffffu);
    c.Word(0); c.Word(name);
    c.Word(0x7fffffffu); c.Word(name);
    EXPECT_FALSE(c.Load());
    EXPECT_EQ(g_CodeLocalsCount, 2);

    // Empty or missing blocks.
    EXPECT_FALSE(Variable_LoadCodeLocals(nullptr, 0, nullptr, 0));
    EXPECT_EQ(g_CodeLocalsCount, 0);
    FakeArchive empty;
    empty.Word(0);
    EXPECT_TRUE(empty.Load());
    EXPECT_EQ(g_CodeLocalsCount, 0);
    EXPECT_FALSE(empty.Load(3));
}

TEST_F(Variables, ResetLeavesEmptyTables)
{
    Variable_IdByName("a");
    Variable_ResizeNameTables(20, 30, 4);
    Variable_SetName("g", -5, 10);
    Variable_SetName("i", -1, 29);
    FakeArchive a;
    const uint32_t code = a.AddText("code");
    a.Word(1);
    a.Word(1); a.Word(code); a.Word(0); a.Word(code);
    ASSERT_TRUE(a.Load());

    Variable_FreeNames();  // shutdown keeps the names
    EXPECT_EQ(Variable_FindListedId("a"), 100000);
    EXPECT_EQ(Variable_FindGlobalName("g"), 10);

    Variable_ResetNames();
    EXPECT_EQ(g_VariableNameCount, 0);
    EXPECT_EQ(g_CodeLocalsCount, 0);
    for (cARRAY_CLASS<char>* table : {&g_GlobalVariableNames, &g_InstanceVariableNames,
                                      &g_LocalVariableNames}) {
        EXPECT_EQ(table->capacity, 8);
        EXPECT_EQ(table->length, 0);
        for (int k = 0; k < table->capacity; ++k) EXPECT_EQ(table->items[k], nullptr);
    }
    EXPECT_EQ(Variable_FindListedId("a"), -1);
    EXPECT_EQ(Variable_FindGlobalName("g"), -1);
    EXPECT_EQ(Variable_IdByName("b"), 100000);  // ids start afresh

    Variable_ResetNames();  // a second reset finds nothing
    EXPECT_EQ(g_VariableNameCount, 0);
}

TEST_F(Variables, EveryNameCopyIsReleased)
{
    const HeapUse before = CurrentHeapUse();
    for (int i = 0; i < 100; ++i) Variable_IdByName(("n" + std::to_string(i)).c_str());
    Variable_ResizeNameTables(10, 10, 3);
    Variable_SetName("first", -5, 2);
    Variable_SetName("second", -5, 2);  // replaces the first copy
    Variable_SetName("dropped", -1, 9);
    Variable_ResizeNameTables(10, 5);   // drops the name at 9
    for (int i = 0; i < 12; ++i) Variable_FindOrAddName(nullptr, ("m" + std::to_string(i)).c_str());
    FakeArchive a;
    const uint32_t code = a.AddText("code");
    a.Word(1);
    a.Word(1); a.Word(code); a.Word(0); a.Word(code);
    ASSERT_TRUE(a.Load());
    ASSERT_TRUE(a.Load());  // replaces the locals read before
    Variable_ResetNames();
    EXPECT_EQ(CurrentHeapUse(), before);
}

}  // namespace

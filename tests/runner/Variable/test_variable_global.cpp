/*
 * Checks global variables in three parts: reading and writing them by id on the global scope
 * object, saving and loading them with the global flags through a buffer, and walking a chain of
 * scope objects to read, write or delete one. A global is looked for in its dense slot first; when
 * that is unset, its name leads to the property list and then to the built-in functions. Loading
 * must be all or nothing, so the failure tests compare values, pointers and flags with the state
 * before. Scope, count, names, flags and services are process-wide state, which the fixture tears
 * down in a fixed order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Object/Object_VarList.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

std::vector<std::string> g_errors;
void CaptureError(const char* message) { g_errors.emplace_back(message); }

int32_t Packed(int32_t i, int32_t j) { return i * ARRAY_INDEX_STRIDE + j; }

RValue Str(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Owns the objects a test makes through Keep and releases them together, because scope links, the
// global scope and property values may refer to them until the end.
struct Globals : ::testing::Test {
    void SetUp() override
    {
        g_errors.clear();
        previous = VM_SetScriptErrorHandler(CaptureError);
        GlobalFlags_Init();
    }
    void TearDown() override
    {
        RValue::Clear(&out);
        // All scope links are cut before any object is freed, so no object points at one that is
        // already gone; some tests even link them in a ring. The global scope pointer is dropped
        // for the same reason.
        for (KQObjectBase* object : objects) object->scope = nullptr;
        Variable_SetGlobalScope(nullptr);
        Variable_SetGlobalCount(0);
        for (KQObjectBase* object : objects) KQObjectBase_Free(object);
        CVariableList_SetServices({});
        KQObjectBase_SetServices({});
        Variable_SetGlobalNamesTest(nullptr);
        Variable_SetObjectServices({});
        ObjectRuntimeEnabled = false;
        KQObjectBase_FreePool();
        ObjectSlotTable_Reset();
        GlobalFlags_SetLength(0);
        Variable_ResetNames();
        Variable_SetArchiveVersion(0);
        Builtin_FreeAll();
        VM_SetScriptErrorHandler(previous);
    }
    // A global scope object with count dense slots and count globals.
    KQObjectBase* MakeGlobal(int32_t count)
    {
        KQObjectBase* global = Keep(KQObjectBase_New(count));
        Variable_SetGlobalScope(global);
        Variable_SetGlobalCount(count);
        return global;
    }
    // Hands the object to the fixture and returns it, so allocation and registration fit in one
    // expression. Such an object must not be freed by the test.
    KQObjectBase* Keep(KQObjectBase* object)
    {
        objects.push_back(object);
        return object;
    }
    ScriptErrorHandler previous = nullptr;
    std::vector<KQObjectBase*> objects;
    RValue out = RValue_Undefined();
};

// ---- reads and writes by id ---------------------------------------------------------

TEST_F(Globals, FirstWriteGivesFlagsSevenLaterWritesKeepTheFlags)
{
    KQObjectBase* global = MakeGlobal(4);
    RValue three = RValue_Real(3);
    EXPECT_TRUE(Variable_WriteGlobal(100001, ARRAY_INDEX_NONE, &three));
    EXPECT_EQ(global->slots[1].val, 3.0);
    // The slot was unset, so this write creates the variable and gives it the default flags. The
    // write further down finds a value and must leave the flags alone.
    EXPECT_EQ(global->slots[1].flags, RV_FLAGS_DEFAULT_PROPERTY);

    global->slots[1].flags = RV_FLAG_ENUMERABLE;
    RValue text = Str("t");
    text.flags = RV_FLAG_CONFIGURABLE;  // a value's own flags do not replace the slot's
    EXPECT_TRUE(Variable_WriteGlobal(100001, ARRAY_INDEX_NONE, &text));
    EXPECT_STREQ(RValue_StringText(&global->slots[1]), "t");
    EXPECT_EQ(global->slots[1].flags, RV_FLAG_ENUMERABLE);
    RValue::Clear(&text);

    // An indexed first write counts as a first write too.
    EXPECT_TRUE(Variable_WriteGlobal(100002, Packed(1, 0), &three));
    // Whether a write is the first must be decided before the index turns the unset cell into an
    // array, or the default flags would be missed.
    EXPECT_EQ(global->slots[2].Kind(), VALUE_ARRAY);
    EXPECT_EQ(global->slots[2].flags, RV_FLAGS_DEFAULT_PROPERTY);

    // With 4 slots the ids run from 100000 to 100003.
    EXPECT_FALSE(Variable_WriteGlobal(100004, ARRAY_INDEX_NONE, &three));  // no such slot
    Variable_SetGlobalScope(nullptr);
    EXPECT_FALSE(Variable_WriteGlobal(100000, ARRAY_INDEX_NONE, &three));
    EXPECT_FALSE(Variable_ReadGlobal(100000, ARRAY_INDEX_NONE, &out));
}

TEST_F(Globals, ReadCopiesWithAReference)
{
    KQObjectBase* global = MakeGlobal(2);
    RValue text = Str("shared");
    Variable_WriteGlobal(100000, ARRAY_INDEX_NONE, &text);
    RValue::Clear(&text);
    EXPECT_TRUE(Variable_ReadGlobal(100000, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.pStr, global->slots[0].pStr);
    EXPECT_EQ(out.pStr->refCount, 2);
    // Clears the global behind the copy. Had the read copied the pointer without counting, the
    // string would be gone and out would dangle.
    RValue::Clear(&global->slots[0]);
    EXPECT_STREQ(RValue_StringText(&out), "shared");  // still alive through out

    EXPECT_TRUE(Variable_ReadGlobal(100001, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNSET);
}

BuiltinFn g_madeFor = nullptr;
// Stands in for the service that wraps a built-in function. It notes which function it was asked
// for and returns null, a kind that cannot be mistaken for the unset result of a failed lookup.
bool MakeFunction(RValue* out, BuiltinFn function)
{
    g_madeFor = function;
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_NULL;  // stands for the callable object
    return true;
}
void TestBuiltin(RValue*, CInstance*, CInstance*, int, RValue*) {}

TEST_F(Globals, UnsetGlobalsFallBackToPropertiesAndBuiltinsByName)
{
    ObjectRuntimeEnabled = true;
    Variable_SetArchiveVersion(15);
    Variable_ResizeNameTables(3, 3);
    Variable_SetName("test_fn", -5, 0);
    Variable_SetName("g_prop", -5, 1);
    KQObjectBase* global = MakeGlobal(3);
    // Needs both: the dense slot is what turns out to be unset, and the list is where the named
    // property is then found.
    ASSERT_NE(global->properties, nullptr);
    ASSERT_NE(global->slots, nullptr);

    CVariableListNode* node = CVariableList_NewNameNode("g_prop");
    RValue_SetString(&node->value, "from the list");
    global->properties->InsertNode(node);
    // Slot 1 is unset, so the read takes its name, "g_prop", and finds the list node. The count of
    // 2 below is the node plus out.
    EXPECT_TRUE(Variable_ReadGlobal(100001, ARRAY_INDEX_NONE, &out));
    EXPECT_STREQ(RValue_StringText(&out), "from the list");
    EXPECT_EQ(out.pStr->refCount, 2);  // a counted copy, not 16 bytes

    Builtin_Register("test_fn", TestBuiltin, 0, 0);
    RValue::Clear(&out);
    // The built-in is registered, but no service can wrap it yet. The read still succeeds and
    // gives unset, as a missing global does.
    EXPECT_TRUE(Variable_ReadGlobal(100000, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNSET);  // no object runtime to make a function

    g_madeFor = nullptr;
    VariableObjectServices services;
    services.newFunctionObject = MakeFunction;
    Variable_SetObjectServices(services);
    EXPECT_TRUE(Variable_ReadGlobal(100000, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), VALUE_NULL);
    EXPECT_EQ(g_madeFor, TestBuiltin);

    // A slot without a name looks nothing up.
    g_madeFor = nullptr;
    // Slot 2 was never named. It must stop there, since a placeholder name used as a key could
    // match something unrelated.
    EXPECT_TRUE(Variable_ReadGlobal(100002, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNSET);
    EXPECT_EQ(g_madeFor, nullptr);
}

TEST_F(Globals, SettingTheGlobalScopeInstallsTheHooks)
{
    Variable_ResizeNameTables(2, 2);
    Variable_SetName("g_name", -5, 1);
    KQObjectBase* global = MakeGlobal(2);
    KQObjectBase* other = Keep(KQObjectBase_New(2));
    // Setting the scope also fills in the object layer's services, so that layer can ask for the
    // current global object.
    EXPECT_EQ(KQObjectBase_GetServices().globalScope(), global);
    EXPECT_EQ(Variable_FindIndex(global, "g_name"), 1);
    // Same name and same slot count, but the name is resolved for the global scope object alone.
    EXPECT_EQ(Variable_FindIndex(other, "g_name"), -1);
}

// ---- saved globals ---------------------------------------------------------------------

struct SavedGlobals : Globals {
    // Globals 1.5, "hello" and [[1, 2], [3]]; flags 10000 bytes, three set.
    void SetUp() override
    {
        Globals::SetUp();
        global = MakeGlobal(3);
        RValue number = RValue_Real(1.5);
        Variable_WriteGlobal(100000, ARRAY_INDEX_NONE, &number);
        RValue text = Str("hello");
        Variable_WriteGlobal(100001, ARRAY_INDEX_NONE, &text);
        RValue::Clear(&text);
        const double elements[3] = {1, 2, 3};
        const int32_t where[3] = {Packed(0, 0), Packed(0, 1), Packed(1, 0)};
        for (int k = 0; k < 3; ++k) {
            RValue e = RValue_Real(elements[k]);
            Variable_WriteGlobal(100002, where[k], &e);
        }
        g_GlobalFlags[0] = 1;
        g_GlobalFlags[500] = 1;
        g_GlobalFlags[9999] = 1;
    }
    std::vector<uint8_t> Saved()
    {
        // Starts at 16 bytes, far less than the record needs, so saving also makes the buffer
        // grow. The result takes m_usedSize bytes and leaves out the spare room at the end.
        Buffer_Standard buffer(16, BUFFER_GROW, 1);
        Variable_SaveGlobals(&buffer);
        return std::vector<uint8_t>(buffer.m_data, buffer.m_data + buffer.m_usedSize);
    }
    // Used both after a good load and after a refused one. In the second case it proves that
    // nothing was changed part of the way.
    void ExpectSavedState()
    {
        ASSERT_EQ(global->slots[0].Kind(), VALUE_REAL);
        EXPECT_EQ(global->slots[0].val, 1.5);
        EXPECT_STREQ(RValue_StringText(&global->slots[1]), "hello");
        const RValue& array = global->slots[2];
        ASSERT_EQ(array.Kind(), VALUE_ARRAY);
        // After a load the owner must be the slot itself. A record still owned by a temporary
        // would point at a dead cell.
        EXPECT_EQ(array.pArr->owner, &array);
        ASSERT_EQ(array.pArr->rowCount, 2);
        ASSERT_EQ(array.pArr->rows[0].length, 2);
        ASSERT_EQ(array.pArr->rows[1].length, 1);
        EXPECT_EQ(array.pArr->rows[0].items[1].val, 2.0);
        EXPECT_EQ(array.pArr->rows[1].items[0].val, 3.0);
        ASSERT_EQ(g_GlobalFlagCount, 10000);
        // The sum catches stray set bytes that the three single checks would miss.
        int set = 0;
        for (int k = 0; k < g_GlobalFlagCount; ++k) set += g_GlobalFlags[k];
        EXPECT_EQ(set, 3);
        EXPECT_EQ(GlobalFlag_Get(100000), 1);
        EXPECT_EQ(GlobalFlag_Get(100500), 1);
        EXPECT_EQ(GlobalFlag_Get(109999), 1);
        EXPECT_EQ(GlobalFlag_Get(110000), 0);
    }
    KQObjectBase* global = nullptr;
};

TEST_F(SavedGlobals, RoundTripRestoresValuesAndFlags)
{
    std::vector<uint8_t> bytes = Saved();
    // count, 1.5, "hello", the array, flag count, 10000 flags
    EXPECT_EQ(bytes.size(), 4u + 12 + 10 + (8 + 4 + 24 + 4 + 12) + 4 + 40000);

    // Change everything, then load.
    RValue other = Str("other");
    Variable_WriteGlobal(100000, ARRAY_INDEX_NONE, &other);
    Variable_WriteGlobal(100002, ARRAY_INDEX_NONE, &other);
    RValue::Clear(&other);
    RValue::Clear(&global->slots[1]);
    global->slots[0].flags = RV_FLAG_WRITABLE;
    // Shrinks the flags, so the load must bring back the saved length of 10000 and not fill the
    // current 12.
    GlobalFlags_SetLength(12);

    Buffer_Standard buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    memcpy(buffer.m_data, bytes.data(), bytes.size());
    EXPECT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_TRUE(g_errors.empty());
    // The whole record must be consumed, since other data may follow it in the same buffer.
    EXPECT_EQ(buffer.m_position, static_cast<int32_t>(bytes.size()));
    ExpectSavedState();
    EXPECT_EQ(global->slots[0].flags, RV_FLAG_WRITABLE);  // slots keep their flags
}

TEST_F(SavedGlobals, CountMismatchLeavesEverythingAsItWas)
{
    std::vector<uint8_t> bytes = Saved();
    uint8_t* flagsBefore = g_GlobalFlags;
    // One below and one above the saved count of 3. A record from a game with other globals must
    // be refused as a whole, as its values would land in the wrong slots.
    for (int32_t running : {2, 4}) {
        g_errors.clear();
        Variable_SetGlobalCount(running);
        Buffer_Standard buffer(bytes.data(), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1, false);
        EXPECT_FALSE(Variable_LoadGlobals(&buffer)) << running;
        ASSERT_EQ(g_errors.size(), 1u) << running;
        EXPECT_EQ(g_errors[0], "Save game format has changed");
        EXPECT_EQ(buffer.m_position, 0);
        // The same block, not an equal one: the flags were never replaced and put back.
        EXPECT_EQ(g_GlobalFlags, flagsBefore);
        ExpectSavedState();
    }
}

TEST_F(SavedGlobals, TruncatedRecordsLeaveEverythingAsItWas)
{
    const std::vector<uint8_t> bytes = Saved();
    // Remembers the records by address. Equal contents would not show that a value was released
    // and rebuilt on the way.
    const CSharedArray* arrayBefore = global->slots[2].pArr;
    const CSharedString* textBefore = global->slots[1].pStr;
    // Every cut inside the values (the text and the array included), and cuts
    // inside the flags.
    std::vector<size_t> cuts;
    // The count and the three values take 4 + 12 + 10 + 52 = 78 bytes, so these cuts stop at each
    // byte of them, right before the flag count at 78, and one byte into it at 79.
    for (size_t n = 0; n < 80; ++n) cuts.push_back(n);
    // One cut amid the flags, one that drops the last flag word whole, and two that split it. A
    // missing last flag must fail the load just like a missing value.
    for (size_t n : {bytes.size() / 2, bytes.size() - 4, bytes.size() - 3, bytes.size() - 1})
        cuts.push_back(n);
    for (size_t cut : cuts) {
        g_errors.clear();
        // A copy of exactly the cut bytes, so that the sanitizer sees any read
        // past them.
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        Buffer_Standard buffer(part.data(), static_cast<int32_t>(cut), BUFFER_FIXED, 1, false);
        EXPECT_FALSE(Variable_LoadGlobals(&buffer)) << cut;
        ASSERT_EQ(g_errors.size(), 1u) << cut;
        EXPECT_EQ(g_errors[0], "Save game format has changed");
        EXPECT_EQ(global->slots[2].pArr, arrayBefore);
        EXPECT_EQ(global->slots[1].pStr, textBefore);
        ExpectSavedState();
    }
}

TEST_F(SavedGlobals, UnwrittenBytesAfterTheRecordAreNotData)
{
    // A text whose zero byte was cut off, in a buffer whose unwritten tail is
    // zeros: the text must not end in the tail, nor the flags be read from it.
    std::vector<uint8_t> bytes = Saved();
    const size_t cut = 4 + 12 + 4 + 3;  // inside "hello"
    Buffer_Standard buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    memcpy(buffer.m_data, bytes.data(), cut);
    memset(buffer.m_data + cut, 0, bytes.size() - cut);
    // The used size is what marks the end of the data. The allocation is longer and holds zeros,
    // so a reader that trusted the allocated size would find an end for "hel" and a flag count of
    // 0 behind it.
    buffer.m_usedSize = static_cast<int32_t>(cut);
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
    ExpectSavedState();
}

// Builds a record by hand: s32 words, f64 and u64 payloads.
struct Record {
    Buffer_Standard buffer{16, BUFFER_GROW, 1};
    // Returns itself so that a record can be written as one chain, in the order the loader reads
    // it. The number goes through a real, which holds any 32-bit integer exactly.
    Record& S32(int32_t i)
    {
        RValue v = RValue_Real(i);
        buffer.Write(BUFFER_S32, &v);
        return *this;
    }
    // Uses a 64-bit integer value instead of a real, because a double cannot hold each 64-bit
    // number exactly.
    Record& U64(int64_t i)
    {
        RValue v = RValue_Undefined();
        RValue_SetInt64(&v, i);
        buffer.Write(BUFFER_U64, &v);
        return *this;
    }
    IBuffer* Start()
    {
        // Writing leaves the position at the end, so the buffer must be rewound before it is
        // loaded.
        buffer.Seek(0, 0);
        return &buffer;
    }
};

TEST_F(Globals, CountsBeyondTheBytesLeftAreRefusedBeforeAnyAllocation)
{
    KQObjectBase* global = MakeGlobal(1);
    RValue seven = RValue_Real(7);
    Variable_WriteGlobal(100000, ARRAY_INDEX_NONE, &seven);
    struct Case { const char* what; int32_t count; int32_t flagCount; };
    const Case cases[] = {
        {"huge flag count", 1, INT32_MAX},
        {"flag count one above the bytes", 1, 2},
        {"negative flag count", 1, -1},
        {"negative global count", -1, 0},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        // Makes the running count match the record, so the refusal has to come from the flag
        // count. A negative count cannot be matched, so that case runs with 0.
        Variable_SetGlobalCount(c.count < 0 ? 0 : c.count);
        Record record;
        record.S32(c.count);
        // An undefined value is a bare kind with no data, which keeps the record to a few words.
        if (c.count > 0) record.S32(VALUE_UNDEFINED);
        // One word, 4 bytes, follows the count. A flag count of 2 would need 8, so it must be
        // refused by comparison with the bytes left, before memory is taken. The same check stops
        // INT32_MAX, where a multiplication by 4 would overflow in 32 bits.
        record.S32(c.flagCount).S32(1);  // one flag word follows
        EXPECT_FALSE(Variable_LoadGlobals(record.Start())) << c.what;
        ASSERT_EQ(g_errors.size(), 1u) << c.what;
        EXPECT_EQ(global->slots[0].val, 7.0) << c.what;
        EXPECT_EQ(g_GlobalFlagCount, 10000) << c.what;
    }
}

TEST_F(Globals, SavedPointersAreNotRestoredAndNoFlagsFreeTheArray)
{
    KQObjectBase* global = MakeGlobal(2);
    Record record;
    // In order: two globals, a pointer with its 8 bytes, an integer -5, and no flags. The
    // pointer's bytes must be read although they are dropped, or the next kind would be taken from
    // the middle of them.
    record.S32(2).S32(VALUE_PTR).U64(0x1234567890).S32(VALUE_INT32).S32(-5).S32(0);
    EXPECT_TRUE(Variable_LoadGlobals(record.Start()));
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(global->slots[0].Kind(), VALUE_UNDEFINED);
    // An address from an earlier run means nothing in this one, so the value comes back undefined
    // with a null pointer.
    EXPECT_EQ(global->slots[0].ptr, nullptr);
    EXPECT_EQ(global->slots[1].Kind(), VALUE_INT32);
    EXPECT_EQ(global->slots[1].v32, -5);
    // The fixture had set up 10000 flags. A saved count of 0 is valid and frees them, unlike the
    // negative count, which is refused.
    EXPECT_EQ(g_GlobalFlags, nullptr);
    EXPECT_EQ(g_GlobalFlagCount, 0);
    EXPECT_EQ(GlobalFlag_Get(100000), 0);
}

TEST_F(SavedGlobals, WrapBuffersAreRefused)
{
    const std::vector<uint8_t> bytes = Saved();
    Buffer_Standard buffer(static_cast<int32_t>(bytes.size()), BUFFER_WRAP, 1);
    memcpy(buffer.m_data, bytes.data(), bytes.size());
    // The bytes are a complete record, so the buffer kind alone causes the refusal. A buffer that
    // wraps has no real end, and a bounds check against its bytes left would not hold.
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(g_errors.size(), 1u);
    ExpectSavedState();
}

TEST_F(Globals, GlobalsWithoutACellAreSavedUnsetAndSkippedOnLoad)
{
    // The archive declares more globals than the scope object holds.
    KQObjectBase* global = MakeGlobal(1);
    Variable_SetGlobalCount(2);
    RValue one = RValue_Real(1);
    Variable_WriteGlobal(100000, ARRAY_INDEX_NONE, &one);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    // Global 1 has no slot, yet an entry is written for it so the record holds as many values as
    // the count says. Loading reads that entry and stores it nowhere.
    Variable_SaveGlobals(&buffer);
    // Changes the value after saving, so the 1 found below must come from the load.
    RValue_SetReal(&global->slots[0], 2);
    buffer.Seek(0, 0);
    EXPECT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(global->slots[0].val, 1.0);
}

// ---- scope chain -------------------------------------------------------------------------

struct ScopeChain : Globals {
    void SetUp() override
    {
        Globals::SetUp();
        // Comes before the objects are made, so that both get a property list.
        ObjectRuntimeEnabled = true;
        Variable_SetArchiveVersion(15);
        Variable_ResizeNameTables(0, 5);
        Variable_SetName("test_fn", -1, 0);
        Variable_SetName("score", -1, 1);
        Variable_SetName("level", -1, 2);
        head = MakeGlobal(4);
        next = Keep(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
        head->scope = next;
    }
    // The list takes the node over. The returned pointer stays usable while the property exists,
    // so a test can change it later, but not after a delete.
    CVariableListNode* Property(KQObjectBase* object, const char* name, double value, uint32_t flags)
    {
        CVariableListNode* node = CVariableList_NewNameNode(name);
        RValue_SetReal(&node->value, value);
        node->value.flags = flags;
        object->properties->InsertNode(node);
        return node;
    }
    // An accessor object held by a property of next.
    CVariableListNode* AccessorProperty(const char* name)
    {
        accessor = Keep(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
        accessor->kind = OBJECT_KIND_ACCESSOR;
        CVariableListNode* node = Property(next, name, 0, RV_FLAGS_DEFAULT_PROPERTY);
        node->value.kind = VALUE_OBJECT;
        // The reference is stored by hand. The accessor itself belongs to the fixture, which frees
        // it with the other objects.
        node->value.pObj = accessor;
        return node;
    }
    KQObjectBase* head = nullptr;
    KQObjectBase* next = nullptr;
    KQObjectBase* accessor = nullptr;
};

// The first three ids have names. The last has a slot in head but no name, so no property list can
// be searched for it.
constexpr int32_t kFn = 100000, kScore = 100001, kLevel = 100002, kNameless = 100003;

TEST_F(ScopeChain, ReadTakesTheFirstScopeThatHoldsTheVariable)
{
    RValue_SetString(&out, "old");
    EXPECT_FALSE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    // When no scope has the variable, the old string is replaced by unset, which differs from the
    // 0 given by a failed read on a single object.
    EXPECT_EQ(out.Kind(), VALUE_UNSET);

    Property(next, "score", 42, 0);
    EXPECT_TRUE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 42.0);

    RValue_SetReal(&head->slots[1], 7);
    // Both scopes hold "score" now, 7 in head and 42 in next. The nearer one wins.
    EXPECT_TRUE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 7.0);

    // An index into a slot that this scope does not hold raises nothing.
    RValue::Clear(&head->slots[1]);
    head->slots[1].kind = VALUE_UNSET;
    // The unset slot in head must be skipped before the index is applied to it. The search goes on
    // to next, whose plain 42 is returned as it is, index or not.
    EXPECT_TRUE(Scope_ReadVariable(kScore, Packed(0, 0), &out));
    EXPECT_EQ(out.val, 42.0);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ScopeChain, ReadCopiesPropertiesWithAReference)
{
    CVariableListNode* node = Property(next, "score", 0, 0);
    RValue_SetString(&node->value, "text");
    EXPECT_TRUE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.pStr, node->value.pStr);
    EXPECT_EQ(out.pStr->refCount, 2);
}

KQObjectBase* g_getterScope = nullptr;
KQObjectBase* g_getterAccessor = nullptr;
bool Getter(KQObjectBase* scope, RValue* result, KQObjectBase* accessor)
{
    g_getterScope = scope;
    g_getterAccessor = accessor;
    RValue_SetReal(result, 99);
    return true;
}
RValue* g_setterCell = nullptr;
double g_setterValue = 0;
// Is given the cell that holds the accessor and leaves it alone, so the test can tell a setter
// call from a plain overwrite.
bool Setter(KQObjectBase*, RValue* value, RValue* cell)
{
    g_setterCell = cell;
    g_setterValue = value->val;
    return true;
}

TEST_F(ScopeChain, AccessorsAreCalledWhenTheRuntimeOffersThem)
{
    CVariableListNode* node = AccessorProperty("score");
    EXPECT_TRUE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), VALUE_OBJECT);  // the plain result: the accessor itself
    EXPECT_EQ(out.pObj, accessor);

    VariableObjectServices services;
    services.callAccessorGetter = Getter;
    services.callAccessorSetter = Setter;
    Variable_SetObjectServices(services);
    EXPECT_TRUE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 99.0);
    // The getter gets the scope where the property was found, not the head where the search began.
    EXPECT_EQ(g_getterScope, next);
    EXPECT_EQ(g_getterAccessor, accessor);

    RValue five = RValue_Real(5);
    EXPECT_TRUE(Scope_WriteVariable(kScore, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(g_setterCell, &node->value);
    EXPECT_EQ(g_setterValue, 5.0);
    // Overwriting the cell would turn the accessor into the plain value 5 and end later getter
    // calls.
    EXPECT_EQ(node->value.pObj, accessor);  // the cell still holds the accessor
}

TEST_F(ScopeChain, UnsetBuiltinNamesBecomeCallableObjects)
{
    Builtin_Register("test_fn", TestBuiltin, 0, 0);
    // Without the service nothing can be made of the name, and here that counts as not found.
    // Variable_ReadGlobal gives true with an unset value in the same situation.
    EXPECT_FALSE(Scope_ReadVariable(kFn, ARRAY_INDEX_NONE, &out));
    VariableObjectServices services;
    services.newFunctionObject = MakeFunction;
    Variable_SetObjectServices(services);
    g_madeFor = nullptr;
    EXPECT_TRUE(Scope_ReadVariable(kFn, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(g_madeFor, TestBuiltin);
    // "level" has a name but no registered function, so the fallback must fail for it even with
    // the service in place.
    EXPECT_FALSE(Scope_ReadVariable(kLevel, ARRAY_INDEX_NONE, &out));
}

TEST_F(ScopeChain, WriteGoesToTheHolderElseToTheHead)
{
    CVariableListNode* node = Property(next, "score", 42, RV_FLAG_CONFIGURABLE);
    RValue five = RValue_Real(5);
    EXPECT_TRUE(Scope_WriteVariable(kScore, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(node->value.val, 5.0);
    EXPECT_EQ(node->value.flags, RV_FLAG_CONFIGURABLE);
    // The write must not leave a second "score" in head, which would hide the one in next from
    // then on.
    EXPECT_EQ(head->slots[1].Kind(), VALUE_UNSET);

    // No scope holds "level", so it is created in head. As a first write it gets the default
    // flags, even with an index.
    EXPECT_TRUE(Scope_WriteVariable(kLevel, Packed(0, 1), &five));
    ASSERT_EQ(head->slots[2].Kind(), VALUE_ARRAY);
    EXPECT_EQ(head->slots[2].flags, RV_FLAGS_DEFAULT_PROPERTY);
    EXPECT_EQ(head->slots[2].pArr->rows[0].items[1].val, 5.0);

    EXPECT_FALSE(Scope_WriteVariable(100000 + 4, ARRAY_INDEX_NONE, &five));  // beyond the slots
}

TEST_F(ScopeChain, HeadWithoutSlotsTakesNewVariablesByName)
{
    KQObjectBase* bare = Keep(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
    // bare becomes the new start of the chain. It has no slots and no link to next, so a new
    // variable can go nowhere but into its own property list.
    Variable_SetGlobalScope(bare);
    RValue five = RValue_Real(5);
    EXPECT_TRUE(Scope_WriteVariable(kLevel, ARRAY_INDEX_NONE, &five));
    CVariableListNode* node = bare->properties->Find("level");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value.val, 5.0);
    EXPECT_EQ(node->value.flags, RV_FLAGS_DEFAULT_PROPERTY);

    // An id without a name makes no property (all such ids would share it).
    EXPECT_FALSE(Scope_WriteVariable(kNameless, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(bare->properties->Find("<unknown variable>"), nullptr);
    EXPECT_EQ(bare->properties->Count(), 1);
}

TEST_F(ScopeChain, DeleteHonoursTheConfigurableFlag)
{
    // Two flags are set, but not the configurable one, and that alone decides whether a delete is
    // allowed. A refused delete must leave the very same node in the list.
    CVariableListNode* fixed = Property(next, "score", 1, RV_FLAG_ENUMERABLE | RV_FLAG_WRITABLE);
    EXPECT_FALSE(Scope_DeleteVariable(kScore, ARRAY_INDEX_NONE));
    EXPECT_EQ(next->properties->Find("score"), fixed);

    fixed->value.flags = RV_FLAG_CONFIGURABLE;
    EXPECT_TRUE(Scope_DeleteVariable(kScore, ARRAY_INDEX_NONE));
    EXPECT_EQ(next->properties->Find("score"), nullptr);

    RValue text = Str("gone");
    Scope_WriteVariable(kLevel, ARRAY_INDEX_NONE, &text);  // head slot, flags 7
    RValue::Clear(&text);
    // The default flags from the first write include the configurable one, so this is allowed. A
    // dense slot cannot be removed, so it is released and set back to unset.
    EXPECT_TRUE(Scope_DeleteVariable(kLevel, ARRAY_INDEX_NONE));
    EXPECT_EQ(head->slots[2].Kind(), VALUE_UNSET);

    // Deleting what does not exist counts as success; false is kept for a variable that exists and
    // may not go.
    EXPECT_TRUE(Scope_DeleteVariable(kScore, ARRAY_INDEX_NONE));  // nobody has it
}

TEST_F(ScopeChain, ALoopingChainEnds)
{
    KQObjectBase* third = Keep(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
    next->scope = third;
    third->scope = next;  // next -> third -> next ...
    // The ring runs between next and third and never returns to head, so stopping at the starting
    // object is not enough to end the search.
    EXPECT_FALSE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    Property(third, "score", 3, 0);
    // The guard must not stop too early either: third is part of the ring and still has to be
    // searched once.
    EXPECT_TRUE(Scope_ReadVariable(kScore, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 3.0);
    third->scope = head;  // back to the head
    // Now the ring passes through head: head, next, third, head. No scope holds "level", so the
    // delete has to go all the way round, stop, and report success.
    EXPECT_TRUE(Scope_DeleteVariable(kLevel, ARRAY_INDEX_NONE));
}

}  // namespace

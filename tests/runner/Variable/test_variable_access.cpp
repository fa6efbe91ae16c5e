/*
 * Checks how script variables are read and written at two levels: straight on one value cell with
 * a packed array index, and on an object through a variable id. The slot tests pin down
 * copy-on-write, which turns on a shared record's owner pointer and reference count. The id tests
 * follow a call to an accessor pair, a dense slot, a slot map or a property list, and from there
 * back to the slot level. A failed element access reports through the process-wide
 * g_ArrayAccessFailure, and script errors go through a handler that collects them, so the fixture
 * resets both before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Object/Object_Base.h"
#include "Object/Object_VarList.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"

namespace {

// Messages in the order they were raised. Tests that expect a quiet failure check that this is
// empty.
std::vector<std::string> g_errors;
void CaptureError(const char* message) { g_errors.emplace_back(message); }

// The four cells live in the fixture because array ownership is tracked by cell address:
// record->owner is compared with &a or &b, so the cells must not move during a test.
struct Access : ::testing::Test {
    void SetUp() override
    {
        g_errors.clear();
        previous = VM_SetScriptErrorHandler(CaptureError);
        // Starts with failed at 0, so a test can also show that a good access leaves the record
        // alone.
        g_ArrayAccessFailure = {0, 0, 0, 0, -1};
        BuiltinVar_FreeAll();
    }
    void TearDown() override
    {
        // Values are released first, while the object pool and the slot table still exist. The
        // list services and ObjectRuntimeEnabled are reset too, since one test turns them on and
        // the others expect objects without them.
        for (RValue* v : {&a, &b, &c, &out}) RValue::Clear(v);
        VM_SetScriptErrorHandler(previous);
        CVariableList_SetServices({});
        ObjectRuntimeEnabled = false;
        BuiltinVar_FreeAll();
        KQObjectBase_FreePool();
        ObjectSlotTable_Reset();
    }
    ScriptErrorHandler previous = nullptr;
    RValue a = RValue_Undefined(), b = RValue_Undefined(), c = RValue_Undefined();
    RValue out = RValue_Undefined();
};

// Unset is a kind of its own, distinct from undefined, and there is no call for it here, so the
// kind is overwritten by hand on a value that holds nothing to release.
RValue Unset()
{
    RValue v = RValue_Undefined();
    v.kind = VALUE_UNSET;
    return v;
}

// Two indices travel as one number. Negative ones fold into the same form: -1 stands for [0][-1],
// and -ARRAY_INDEX_STRIDE for [-1][0]. ARRAY_INDEX_NONE means no index at all and is a different
// value from -1.
int32_t Packed(int32_t i, int32_t j) { return i * ARRAY_INDEX_STRIDE + j; }

// Makes no checks: the array must hold a record with that row and item, and the item must be a
// real, or the result is meaningless.
double Element(const RValue* array, int32_t i, int32_t j) { return array->pArr->rows[i].items[j].val; }

// a = [[1, 2]], owned by a.
void MakePair(RValue* array)
{
    RValue one = RValue_Real(1), two = RValue_Real(2);
    Variable_WriteSlot(array, &one, Packed(0, 0));
    Variable_WriteSlot(array, &two, Packed(0, 1));
}

// ---- slot writes ----------------------------------------------------------------

TEST_F(Access, IndexedWriteIntoAnUnsetSlotBuildsTheRows)
{
    a = Unset();
    RValue seven = RValue_Real(7);
    Variable_WriteSlot(&a, &seven, Packed(2, 3));
    ASSERT_EQ(a.Kind(), VALUE_ARRAY);
    const CSharedArray* record = a.pArr;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->owner, &a);
    // Writing [2][3] needs row indices 0 to 2, hence 3 rows. Just the row written to gets items, 4
    // of them; the rows before it stay empty.
    ASSERT_EQ(record->rowCount, 3);
    EXPECT_EQ(record->rows[0].length, 0);
    EXPECT_EQ(record->rows[1].length, 0);
    ASSERT_EQ(record->rows[2].length, 4);
    // The gap before the written item is filled with real zeros, not unset values, so a script can
    // do arithmetic on it.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(record->rows[2].items[j].Kind(), VALUE_REAL) << j;
        EXPECT_EQ(record->rows[2].items[j].val, 0.0) << j;
    }
    EXPECT_EQ(record->rows[2].items[3].val, 7.0);
}

TEST_F(Access, IndexedWriteReplacesAStringWithAnOwnedArray)
{
    RValue_SetString(&a, "text");
    RValue nine = RValue_Real(9);
    Variable_WriteSlot(&a, &nine, Packed(0, 0));
    ASSERT_EQ(a.Kind(), VALUE_ARRAY);
    // The new array must belong to the cell at once. Without an owner, a later write after sharing
    // would copy the record instead of changing it in place.
    EXPECT_EQ(a.pArr->owner, &a);
    EXPECT_EQ(Element(&a, 0, 0), 9.0);
}

TEST_F(Access, WriteIntoAnArraySharedWithItsOwnerTakesAPrivateCopy)
{
    MakePair(&a);
    // Assign shares the record and raises its count to 2 without touching the owner.
    RValue::Assign(&b, &a);  // b shares, a stays the owner
    CSharedArray* shared = a.pArr;
    ASSERT_EQ(b.pArr, shared);
    ASSERT_EQ(shared->owner, &a);

    RValue nine = RValue_Real(9);
    Variable_WriteSlot(&b, &nine, Packed(0, 1));
    // b is not the owner and the record is shared, so b gets a new record before the write lands.
    // Its other element, 1, must come along in the copy.
    ASSERT_NE(b.pArr, shared);
    EXPECT_EQ(b.pArr->owner, &b);
    EXPECT_EQ(b.pArr->refCount, 1);
    EXPECT_EQ(Element(&b, 0, 0), 1.0);
    EXPECT_EQ(Element(&b, 0, 1), 9.0);
    // The owner keeps the old elements and is again the only holder.
    EXPECT_EQ(a.pArr, shared);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(shared->owner, &a);
    EXPECT_EQ(Element(&a, 0, 1), 2.0);
}

// The counterpart of the copy case: the owner writes in place however many cells share the record,
// so b and c see the 5 as well. Copying here would cut the sharers off from their source.
TEST_F(Access, WriteThroughTheOwnerIsSeenByEverySharer)
{
    MakePair(&a);
    RValue::Assign(&b, &a);
    RValue::Assign(&c, &a);
    RValue five = RValue_Real(5);
    Variable_WriteSlot(&a, &five, Packed(0, 0));
    EXPECT_EQ(a.pArr, b.pArr);
    EXPECT_EQ(a.pArr, c.pArr);
    EXPECT_EQ(a.pArr->refCount, 3);
    EXPECT_EQ(Element(&b, 0, 0), 5.0);
    EXPECT_EQ(Element(&c, 0, 0), 5.0);
}

TEST_F(Access, SharedRecordWithoutOwnerIsCopiedOnWrite)
{
    MakePair(&a);
    RValue::Assign(&b, &a);
    a.pArr->owner = nullptr;  // as after the owner was released elsewhere
    // With no owner, no holder may write in place while the count is 2, so b copies. That copy
    // also drops the count of a's record back to 1, which the second half relies on.
    RValue nine = RValue_Real(9);
    Variable_WriteSlot(&b, &nine, Packed(0, 0));
    EXPECT_NE(b.pArr, a.pArr);
    EXPECT_EQ(Element(&a, 0, 0), 1.0);
    // A record held once is written in place and adopted.
    CSharedArray* alone = a.pArr;
    alone->owner = nullptr;
    Variable_WriteSlot(&a, &nine, Packed(0, 1));
    EXPECT_EQ(a.pArr, alone);
    EXPECT_EQ(alone->owner, &a);
}

TEST_F(Access, PlainWriteOverAnArrayLetsAnOwnerlessValueKeepOwnership)
{
    MakePair(&a);
    MakePair(&b);
    b.pArr->owner = nullptr;
    // A write without an index replaces the whole value: a lets go of its own pair and shares b's
    // record. The ownerless record is adopted by the source cell b, not by the destination a, and
    // the count of 2 covers both cells.
    Variable_WriteSlot(&a, &b, ARRAY_INDEX_NONE);
    EXPECT_EQ(a.pArr, b.pArr);
    EXPECT_EQ(b.pArr->owner, &b);
    EXPECT_EQ(b.pArr->refCount, 2);
}

TEST_F(Access, WritingASlotIntoItself)
{
    MakePair(&a);
    CSharedArray* record = a.pArr;
    // Source and destination are the same cell. Releasing the old value before taking the new one
    // would destroy the only reference, so the record and its count of 1 must both survive.
    Variable_WriteSlot(&a, &a, ARRAY_INDEX_NONE);  // a = a: nothing changes
    EXPECT_EQ(a.pArr, record);
    EXPECT_EQ(record->refCount, 1);

    // a[0][2] = a stores the array as it was, a copy of its own: an array
    // never holds itself.
    Variable_WriteSlot(&a, &a, Packed(0, 2));
    ASSERT_EQ(a.pArr, record);
    ASSERT_EQ(record->rows[0].length, 3);
    const RValue& held = record->rows[0].items[2];
    ASSERT_EQ(held.Kind(), VALUE_ARRAY);
    // Storing the record inside itself would make a reference cycle that counting can never
    // release. The stored copy is taken before the row grows, which is why its row has 2 items
    // while the outer row now has 3.
    EXPECT_NE(held.pArr, record);
    EXPECT_EQ(held.pArr->refCount, 1);
    EXPECT_EQ(held.pArr->owner, &held);
    ASSERT_EQ(held.pArr->rows[0].length, 2);
    EXPECT_EQ(Element(&held, 0, 1), 2.0);
    EXPECT_EQ(record->refCount, 1);
    // A sharer writing the array into itself detaches first, and stores the
    // shared array, which it no longer is.
    b = RValue_Undefined();
    // b now shares a's record without owning it. The next write detaches b, so what it stores at
    // [1][0] is a's record, which is no longer b's own and so forms no cycle.
    Variable_WriteSlot(&b, &a, ARRAY_INDEX_NONE);
    Variable_WriteSlot(&b, &b, Packed(1, 0));
    EXPECT_NE(b.pArr, a.pArr);
    EXPECT_EQ(record->rows[0].length, 3);  // a is untouched
    const RValue& heldByB = b.pArr->rows[1].items[0];
    EXPECT_NE(heldByB.pArr, b.pArr);

    RValue four = RValue_Real(4);
    // The number must be saved before the cell is turned into an array, since the conversion
    // overwrites the very value being stored.
    Variable_WriteSlot(&four, &four, Packed(1, 1));  // a number becomes an array holding it
    ASSERT_EQ(four.Kind(), VALUE_ARRAY);
    EXPECT_EQ(Element(&four, 1, 1), 4.0);
    RValue::Clear(&four);
}

TEST_F(Access, NegativeIndexWriteFillsTheFailureRecord)
{
    a = Unset();
    RValue one = RValue_Real(1);
    const ErrorOptions saved = g_ErrorOptions;
    g_ErrorOptions.headless = true;  // the report goes to the console, not a dialog
    // The cell still becomes an array before the index is refused, which is why a is checked for
    // an array with no rows rather than for unset.
    Variable_WriteSlot(&a, &one, -1);  // [0][-1]
    g_ErrorOptions = saved;
    EXPECT_EQ(a.Kind(), VALUE_ARRAY);
    EXPECT_EQ(a.pArr->rowCount, 0);
    EXPECT_EQ(g_ArrayAccessFailure.failed, 1);
    EXPECT_EQ(g_ArrayAccessFailure.second, -1);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Array index [0,-1] is negative: nothing is written"),
              std::string::npos);
    // The last error text outlives the test, so it is cleared here for whatever runs next.
    Error_SetLastError(nullptr);
}

// ---- slot reads -----------------------------------------------------------------

TEST_F(Access, InRangeReadCopiesTheElementWithAReference)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "hi");
    Variable_WriteSlot(&a, &text, Packed(1, 0));
    // Dropping the local reference leaves the array element as the one holder. The count of 2
    // after the read is then that element plus out.
    RValue::Clear(&text);
    RValue_SetReal(&out, 3);
    EXPECT_TRUE(Variable_ReadSlot(&out, &a, Packed(1, 0)));
    ASSERT_EQ(out.Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_StringText(&out), "hi");
    EXPECT_EQ(out.pStr->refCount, 2);
    EXPECT_EQ(g_ArrayAccessFailure.failed, 0);
}

TEST_F(Access, WholeArrayReadSharesAndAdoptsAnOwnerlessRecord)
{
    MakePair(&a);
    a.pArr->owner = nullptr;
    EXPECT_TRUE(Variable_ReadSlot(&out, &a, ARRAY_INDEX_NONE));
    EXPECT_EQ(out.pArr, a.pArr);
    EXPECT_EQ(a.pArr->refCount, 2);
    // Adoption must pick the cell that was read. If out became the owner, a later write through a
    // would copy and leave its own sharers behind.
    EXPECT_EQ(a.pArr->owner, &a);  // the slot, not the copy
}

TEST_F(Access, OutOfRangeReadFillsTheFailureRecordAndYieldsZero)
{
    // [[1, 2, 3], [4]]
    for (int j = 0; j < 3; ++j) {
        RValue v = RValue_Real(j + 1);
        Variable_WriteSlot(&a, &v, Packed(0, j));
    }
    RValue four = RValue_Real(4);
    Variable_WriteSlot(&a, &four, Packed(1, 0));

    struct Case { int32_t packed; int32_t first, second, rows, rowLength; };
    // Each row gives the packed index, the two indices it unpacks to, and the sizes to be
    // recorded. The row length is -1 when the row does not exist: [2][0] on two rows records 2 and
    // -1, while [0][3] finds row 0 and records its length 3.
    const Case cases[] = {
        {Packed(1, 1), 1, 1, 2, 1},   // past the row's end
        {Packed(0, 3), 0, 3, 2, 3},
        {Packed(2, 0), 2, 0, 2, -1},  // no such row
        {-1, 0, -1, 2, 3},            // [0][-1]
        {-ARRAY_INDEX_STRIDE, -1, 0, 2, -1},
    };
    for (const Case& k : cases) {
        // rowLength starts at 0 here, so a -1 found afterwards was written by the read itself and
        // not left over.
        g_ArrayAccessFailure = {0, 0, 0, 0, 0};
        RValue_SetString(&out, "old");  // released by the read
        EXPECT_FALSE(Variable_ReadSlot(&out, &a, k.packed)) << k.packed;
        EXPECT_EQ(out.Kind(), VALUE_REAL) << k.packed;
        EXPECT_EQ(out.val, 0.0) << k.packed;
        EXPECT_EQ(g_ArrayAccessFailure.failed, 1) << k.packed;
        EXPECT_EQ(g_ArrayAccessFailure.first, k.first) << k.packed;
        EXPECT_EQ(g_ArrayAccessFailure.second, k.second) << k.packed;
        EXPECT_EQ(g_ArrayAccessFailure.rowCount, k.rows) << k.packed;
        EXPECT_EQ(g_ArrayAccessFailure.rowLength, k.rowLength) << k.packed;
    }
    EXPECT_TRUE(g_errors.empty());

    // An array value without a record has no rows at all.
    b.kind = VALUE_ARRAY;
    b.pArr = nullptr;
    EXPECT_FALSE(Variable_ReadSlot(&out, &b, Packed(0, 0)));
    EXPECT_EQ(g_ArrayAccessFailure.rowCount, 0);
    EXPECT_EQ(g_ArrayAccessFailure.rowLength, -1);
    // Put back by hand, as the cell was given an array kind with no record behind it.
    b = RValue_Undefined();
}

TEST_F(Access, OutOfRangeReadIntoTheSlotItselfRecordsTheArraysSize)
{
    MakePair(&a);
    // The destination is also the array being read. Its sizes, 1 row of 2 items, have to be noted
    // before the zero result releases it.
    EXPECT_FALSE(Variable_ReadSlot(&a, &a, Packed(0, 5)));
    EXPECT_EQ(g_ArrayAccessFailure.rowCount, 1);
    EXPECT_EQ(g_ArrayAccessFailure.rowLength, 2);
    EXPECT_EQ(a.Kind(), VALUE_REAL);
}

TEST_F(Access, IndexingANonArrayRaisesAndCopiesTheValue)
{
    a = RValue_Real(3);
    // Indexing a plain value raises a script error but still counts as a successful read: the
    // index is ignored and the whole value, 3, is copied.
    EXPECT_TRUE(Variable_ReadSlot(&out, &a, Packed(0, 0)));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "trying to index a variable which is not an array");
    EXPECT_EQ(out.val, 3.0);

    g_errors.clear();
    b = Unset();
    // An unset cell read without an index is passed on as unset, with no error. Telling the caller
    // about it is left to the kind of the result.
    EXPECT_TRUE(Variable_ReadSlot(&out, &b, ARRAY_INDEX_NONE));
    EXPECT_EQ(out.Kind(), VALUE_UNSET);
    EXPECT_TRUE(g_errors.empty());
}

// ---- by id ------------------------------------------------------------------------

int g_sets = 0;
int g_lastIndex = 0;
// Backs both test variables, so a value stored through the settable one can be read back through
// the read-only one.
double g_builtinValue = 0;
bool GetValue(CInstance*, int index, RValue* out)
{
    g_lastIndex = index;
    RValue_SetReal(out, g_builtinValue);
    return true;
}
bool SetValue(CInstance*, int index, RValue* value)
{
    ++g_sets;
    g_lastIndex = index;
    g_builtinValue = value->val;
    return true;
}

TEST_F(Access, BuiltinVariablesGoThroughTheirAccessors)
{
    g_sets = 0;
    g_builtinValue = 1;
    const int settable = BuiltinVar_Add("test_settable", GetValue, SetValue);
    const int readOnly = BuiltinVar_Add("test_read_only", GetValue, nullptr);
    KQObjectBase* object = KQObjectBase_New(2);

    RValue two = RValue_Real(2);
    EXPECT_TRUE(Variable_WriteById(object, settable, 5, &two));
    EXPECT_EQ(g_sets, 1);
    // The array index is handed to the accessor unchanged; nothing at this level interprets it.
    EXPECT_EQ(g_lastIndex, 5);
    EXPECT_TRUE(Variable_ReadById(object, readOnly, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2.0);

    // Read-only: false, no setter call, nothing written anywhere.
    RValue three = RValue_Real(3);
    EXPECT_FALSE(Variable_WriteById(object, readOnly, ARRAY_INDEX_NONE, &three));
    EXPECT_EQ(g_sets, 1);
    EXPECT_EQ(g_builtinValue, 2.0);
    // The object's slots start out unset, so this shows that a refused built-in write does not
    // fall through to the object's own variables.
    EXPECT_EQ(object->slots[0].Kind(), VALUE_UNSET);
    EXPECT_TRUE(g_errors.empty());

    // Ids the table does not hold.
    for (int id : {g_BuiltinVariableCount, -1, 9999}) {
        EXPECT_FALSE(Variable_WriteById(object, id, ARRAY_INDEX_NONE, &three)) << id;
        EXPECT_FALSE(Variable_ReadById(object, id, ARRAY_INDEX_NONE, &out)) << id;
    }
    KQObjectBase_Free(object);
}

TEST_F(Access, GameVariablesUseTheDenseSlotOrTheSlotMap)
{
    KQObjectBase* dense = KQObjectBase_New(3);
    RValue v = RValue_Real(8);
    // Game variable ids start at 100000, so 100002 is slot 2, the last of the three slots.
    EXPECT_TRUE(Variable_WriteById(dense, 100002, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(dense->slots[2].val, 8.0);
    EXPECT_TRUE(Variable_ReadById(dense, 100002, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 8.0);
    EXPECT_TRUE(Variable_WriteById(dense, 100000, Packed(1, 1), &v));
    EXPECT_EQ(Element(&dense->slots[0], 1, 1), 8.0);

    // Beyond the dense array, or no slot at all: refused.
    for (int id : {100003, 100000 + 1000000, 50000}) {
        EXPECT_FALSE(Variable_WriteById(dense, id, ARRAY_INDEX_NONE, &v)) << id;
        RValue_SetString(&out, "old");
        EXPECT_FALSE(Variable_ReadById(dense, id, ARRAY_INDEX_NONE, &out)) << id;
        EXPECT_EQ(out.Kind(), VALUE_REAL) << id;
        EXPECT_EQ(out.val, 0.0) << id;
    }
    EXPECT_FALSE(Variable_ReadById(nullptr, 100000, ARRAY_INDEX_NONE, &out));

    // Allocated with no dense slots, so its variables come from the slot map, keyed by id minus
    // 100000: id 100040 is key 40.
    KQObjectBase* mapped = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    EXPECT_TRUE(Variable_ReadById(mapped, 100040, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNSET);  // made on first use, unset
    EXPECT_TRUE(Variable_WriteById(mapped, 100040, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(mapped->FindOrAllocSlot(40)->val, 8.0);
    KQObjectBase_Free(dense);
    KQObjectBase_Free(mapped);
}

TEST_F(Access, PropertyListObjectsKeepVariablesById)
{
    Variable_InstallListServices();
    // Must be set before the object is allocated, because the property list is made at allocation.
    // With a list present, variables are kept there and neither slots nor slot map is used.
    ObjectRuntimeEnabled = true;
    KQObjectBase* object = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    ASSERT_NE(object->properties, nullptr);
    ASSERT_EQ(object->slots, nullptr);

    RValue v = RValue_Real(6);
    EXPECT_TRUE(Variable_WriteById(object, 100007, Packed(0, 2), &v));
    CVariableListNode* node = object->properties->FindNode(100007);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->value.Kind(), VALUE_ARRAY);
    // The owner must be the value inside the list node, where the array finally lives, and not a
    // temporary used during the write.
    EXPECT_EQ(node->value.pArr->owner, &node->value);
    EXPECT_EQ(object->slotMap, nullptr);

    // Raises the flag beforehand, so the check after the read proves that a successful read clears
    // it.
    Variable_SetTargetNotFound();
    EXPECT_TRUE(Variable_ReadById(object, 100007, Packed(0, 2), &out));
    EXPECT_EQ(out.val, 6.0);
    EXPECT_FALSE(Variable_TargetNotFound());
    // The list reads through the slot level: out of range yields 0.
    EXPECT_FALSE(Variable_ReadById(object, 100007, Packed(0, 3), &out));
    // Writing [0][2] made a row of 3 items, so index 3 is the first one past its end.
    EXPECT_EQ(g_ArrayAccessFailure.rowLength, 3);
    KQObjectBase_Free(object);
}

}  // namespace

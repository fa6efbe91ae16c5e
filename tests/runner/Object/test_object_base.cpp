/*
 * Exercises the storage behind runtime objects: values kept by slot number in a dense array or a
 * hash map, values kept by name in a property list, and the pools and table that hand out and
 * track objects. Objects are made with KQObjectBase_New or KQObjectBase_AllocPooled, filled, read
 * back through pointers and kinds, and returned with KQObjectBase_Free. The fixtures reset the
 * object pool and table around each test, while the value cell pool is only compared with its own
 * earlier count. Many checks name exact table indices or cell counts, so the order of allocations
 * and frees matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Code/Code_Value.h"
#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"

namespace {

// Every test starts from an empty object pool and table and leaves them so.
struct ObjectBase : ::testing::Test {
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        // Hooks and the runtime switch are process-wide, so whatever a derived fixture or a test
        // set must be dropped here or it would reach the next test.
        KQObjectBase_SetServices({});
        ObjectRuntimeEnabled = false;
        Reset();
    }
    static void Reset()
    {
        // The value cell pool is not touched here, which is why tests measure g_RValuePool.used
        // against a count taken earlier and not against zero.
        KQObjectBase_FreePool();
        ObjectSlotTable_Reset();
    }
};

// Makes a string value holding one reference, which the caller gives back with RValue::Clear.
// Starting from undefined gives RValue_SetString an initialised value to overwrite.
RValue Str(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// ---- slot map -----------------------------------------------------------------

TEST_F(ObjectBase, SlotMapStartsAtEightAndDoublesOnTheEighthSlot)
{
    KQObjectBase object(0, VALUE_UNSET);
    // The map is made lazily: an object without slots has none until the first FindOrAllocSlot.
    EXPECT_EQ(object.slotMap, nullptr);
    RValue* first = object.FindOrAllocSlot(0);
    ASSERT_NE(object.slotMap, nullptr);
    EXPECT_EQ(object.slotMap->capacity, 8);
    // The threshold is three quarters of the capacity: 6 of 8 here and 12 of 16 after growth.
    EXPECT_EQ(object.slotMap->threshold, 6);
    // With slot 0 this makes seven entries, one more than the threshold, and the map still has not
    // grown. The doubling comes with the eighth entry, slot 7.
    for (int32_t s = 1; s <= 6; ++s) object.FindOrAllocSlot(s);
    EXPECT_EQ(object.slotMap->capacity, 8);
    object.FindOrAllocSlot(7);
    EXPECT_EQ(object.slotMap->capacity, 16);
    EXPECT_EQ(object.slotMap->threshold, 12);
    // Growth moves the map's entries but not the cells they point to, so a pointer taken before it
    // still reaches the same value.
    EXPECT_EQ(object.FindOrAllocSlot(0), first);
}

TEST_F(ObjectBase, NewSlotTakesTheObjectsDefaultKind)
{
    KQObjectBase instanceLike(0, VALUE_UNSET);
    RValue* unset = instanceLike.FindOrAllocSlot(3);
    EXPECT_EQ(unset->kind, VALUE_UNSET);
    EXPECT_EQ(unset->flags, 0u);  // not the pool's fill bytes

    // The second argument is the kind that fresh slots start with. A VALUE_REAL object must also
    // zero the payload, since a recycled cell would otherwise show leftover bytes as a number.
    KQObjectBase* numbers = KQObjectBase_AllocPooled(0, VALUE_REAL, false);
    RValue* zero = numbers->FindOrAllocSlot(3);
    EXPECT_EQ(zero->kind, VALUE_REAL);
    EXPECT_EQ(zero->val, 0.0);
    KQObjectBase_Free(numbers);
}

TEST_F(ObjectBase, SlotMapKeepsEveryKeyThroughGrowthAndCollisions)
{
    KQObjectBase object(0, VALUE_UNSET);
    // Keys whose hashes share their low bits probe the same start entry; the
    // two keys whose raw hash would be the empty mark must still be kept.
    std::vector<int32_t> keys = {7, 15, 23, 31, 0, 8, 16, -1, INT32_MAX, -2, 0x7ffffffe};
    // Adds 100 keys, 100 to 397 in steps of 3, to the 11 above. All 111 are distinct, so the map
    // has to grow several times from 8 while it holds colliding runs.
    for (int32_t k = 100; k < 400; k += 3) keys.push_back(k);
    std::vector<RValue*> cells;
    for (int32_t k : keys) {
        RValue* cell = object.FindOrAllocSlot(k);
        // Each cell stores its own key, so two keys that wrongly shared a cell would show up as a
        // wrong value below.
        RValue_SetReal(cell, k);
        cells.push_back(cell);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        // The lookup also allocates, so a key lost during growth would not fail by itself; it
        // would come back with a new cell, which the pointer comparison catches.
        EXPECT_EQ(object.FindOrAllocSlot(keys[i]), cells[i]) << keys[i];
        EXPECT_EQ(cells[i]->val, static_cast<double>(keys[i]));
    }
    // Unlike FindOrAllocSlot, Find adds nothing and answers -1 for an absent key. Neither 5 nor
    // 1000 is in the list above.
    EXPECT_EQ(object.slotMap->Find(5), -1);
    EXPECT_EQ(object.slotMap->Find(1000), -1);

    // Robin-Hood order: walking a run, no entry sits closer to its home than
    // the entry before it by more than one step.
    const SlotHashMap& map = *object.slotMap;
    for (int32_t i = 0; i < map.capacity; ++i) {
        // The capacity is a power of two, so the mask wraps the last entry round to entry 0 and
        // runs that cross the end are checked too.
        const int32_t next = (i + 1) & map.mask;
        // A hash of 0 marks an empty entry. It ends a run, so a pair with an empty side has no
        // order to check.
        if (map.entries[i].hash && map.entries[next].hash) {
            // An entry 2 steps from its home may be followed by one at most 3 steps away. A larger
            // jump would mean the later entry should have taken the earlier place when it was
            // inserted.
            EXPECT_LE(map.ProbeDistance(next), map.ProbeDistance(i) + 1) << i;
        }
    }
}

// ---- dense slots and the pool -------------------------------------------------

TEST_F(ObjectBase, DenseSlotsOrSlotMap)
{
    KQObjectBase* dense = KQObjectBase_New(4);
    ASSERT_NE(dense->slots, nullptr);
    EXPECT_EQ(dense->length, 4);
    EXPECT_EQ(dense->scope, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dense->slots[i].kind, VALUE_UNSET);
    // With a dense array, GetSlot answers with an address inside it and creates no map.
    EXPECT_EQ(dense->GetSlot(2), &dense->slots[2]);
    EXPECT_EQ(dense->slotMap, nullptr);

    // Same length of 4, but the false asks for no dense array, so GetSlot falls back to the slot
    // map and a cell of the value pool.
    KQObjectBase* mapped = KQObjectBase_AllocPooled(4, VALUE_UNSET, false);
    EXPECT_EQ(mapped->slots, nullptr);
    RValue* cell = mapped->GetSlot(2);
    ASSERT_NE(mapped->slotMap, nullptr);
    EXPECT_EQ(mapped->GetSlot(2), cell);
    EXPECT_TRUE(RValuePool_Owns(cell));

    KQObjectBase_Free(dense);
    KQObjectBase_Free(mapped);
}

TEST_F(ObjectBase, FreedPlainObjectIsReusedWithItsDenseArray)
{
    KQObjectBase* a = KQObjectBase_New(8);
    // These two hold table indices 1 and 2, so that freeing the first object leaves a gap at 0
    // below entries still in use.
    KQObjectBase* b = KQObjectBase_New(2);
    KQObjectBase* c = KQObjectBase_New(2);
    ASSERT_EQ(a->tableIndex, 0);
    ASSERT_EQ(c->tableIndex, 2);
    RValue text = Str("kept elsewhere");
    RValue::Assign(&a->slots[1], &text);
    // Slot 40 lies beyond the eight dense slots and so takes a cell of the value pool. It is the
    // one cell that the count after the free is short of.
    RValue_SetReal(a->FindOrAllocSlot(40), 4.0);
    const int32_t usedCells = g_RValuePool.used;
    RValue* slots = a->slots;

    KQObjectBase_Free(a);
    EXPECT_EQ(a->tableIndex, -1);
    EXPECT_EQ(ObjectSlotTable_Get(0), nullptr);
    // Freeing moves the search hint to the index given up, which is why the next object lands on 0
    // again.
    EXPECT_EQ(g_ObjectSlotTable.hint, 0);
    EXPECT_EQ(KQObjectBase_PooledCount(), 1);
    EXPECT_EQ(a->slotMap, nullptr);
    EXPECT_EQ(g_RValuePool.used, usedCells - 1);
    // Cleared dense cells are left undefined, not unset; the next allocation fills them with the
    // kind it asks for. The string's count falling to 1 shows that the clear released the slot's
    // reference.
    EXPECT_EQ(a->slots[1].kind, VALUE_UNDEFINED);
    EXPECT_EQ(text.pStr->refCount, 1);

    // Five slots fit the kept array of eight, so only the length changes: the pointer and the
    // capacity stay as they were.
    KQObjectBase* again = KQObjectBase_AllocPooled(5, VALUE_REAL, true);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->slots, slots);
    EXPECT_EQ(again->length, 5);
    EXPECT_EQ(again->capacity, 8);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(again->slots[i].kind, VALUE_REAL);
    EXPECT_EQ(again->tableIndex, 0);  // lowest free index at or after the hint
    EXPECT_EQ(KQObjectBase_PooledCount(), 0);

    RValue::Clear(&text);
    KQObjectBase_Free(again);
    KQObjectBase_Free(b);
    KQObjectBase_Free(c);
}

TEST_F(ObjectBase, ReusedObjectNeverHasCapacityWithoutStorage)
{
    // Dense array of 4, then reused for 10 slots without asking for slots.
    KQObjectBase* object = KQObjectBase_New(4);
    KQObjectBase_Free(object);
    // The object still has its array of 4, so although false asks for no dense slots, that array
    // must be replaced by one of 10. Otherwise the length would promise slots that the storage
    // does not have.
    KQObjectBase* grown = KQObjectBase_AllocPooled(10, VALUE_REAL, false);
    ASSERT_EQ(grown, object);
    ASSERT_NE(grown->slots, nullptr);
    EXPECT_EQ(grown->capacity, 10);
    // Measures the memory block itself, because the capacity field alone would not show whether
    // the storage behind it really grew.
    EXPECT_GE(MemoryManager::Capacity(grown->slots), 10 * sizeof(RValue));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(grown->GetSlot(i)->kind, VALUE_REAL) << i;
    KQObjectBase_Free(grown);

    // A map-only object with a large count, later given a smaller dense array:
    // its capacity follows the array actually made.
    KQObjectBase_FreePool();
    // The pool is emptied first so that this object is a new one without a dense array, not the
    // object used above.
    KQObjectBase* mapped = KQObjectBase_AllocPooled(12, VALUE_UNSET, false);
    KQObjectBase_Free(mapped);
    KQObjectBase* small = KQObjectBase_AllocPooled(3, VALUE_UNSET, true);
    ASSERT_EQ(small, mapped);
    KQObjectBase_Free(small);
    // The count went 12, 3, 9. Had the capacity stayed at 12 from the first use, 9 would seem to
    // fit and the array of 3 would be kept, with the writes below running past its end.
    KQObjectBase* larger = KQObjectBase_AllocPooled(9, VALUE_UNSET, true);
    ASSERT_EQ(larger, mapped);
    EXPECT_GE(MemoryManager::Capacity(larger->slots), larger->capacity * sizeof(RValue));
    EXPECT_GE(larger->capacity, 9);
    for (int i = 0; i < 9; ++i) RValue_SetReal(&larger->slots[i], i);
    KQObjectBase_Free(larger);
}

// An object that is not of the plain kind and counts its own destruction. The counter is borrowed
// and must outlive the object. The kind is set in the constructor body, after the base class has
// set its own.
struct CountedKind : KQObjectBase {
    explicit CountedKind(int* deaths) : KQObjectBase(0, VALUE_UNSET), deaths(deaths)
    {
        kind = OBJECT_KIND_ACCESSOR;
    }
    ~CountedKind() override { ++*deaths; }
    int* deaths;
};

TEST_F(ObjectBase, FreeDeletesObjectsThatAreNotPlain)
{
    int deaths = 0;
    auto* accessor = new CountedKind(&deaths);
    // Made with new and not by the pool functions, the object is entered in the table by hand. The
    // count of 0 after the free shows that destruction takes it out again.
    accessor->tableIndex = ObjectSlotTable_Add(accessor);
    RValue_SetReal(accessor->FindOrAllocSlot(1), 1.0);
    const int32_t usedCells = g_RValuePool.used;
    // The kind decides: a plain object would go to the pool, while this one is deleted through its
    // virtual destructor and the pooled count stays 0.
    KQObjectBase_Free(accessor);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(g_RValuePool.used, usedCells - 1);
    EXPECT_EQ(g_ObjectSlotTable.count, 0);
    EXPECT_EQ(KQObjectBase_PooledCount(), 0);
}

TEST_F(ObjectBase, DestructorReleasesEverythingAndUnregisters)
{
    RValue text = Str("shared");
    auto* object = KQObjectBase_New(3);
    RValue::Assign(&object->slots[0], &text);
    RValue::Assign(object->FindOrAllocSlot(50), &text);
    // Three owners: the local value, dense slot 0 and the map cell of slot 50. After the delete
    // only the local one is left.
    EXPECT_EQ(text.pStr->refCount, 3);
    const int32_t usedCells = g_RValuePool.used;
    // Deletes directly instead of calling KQObjectBase_Free, so the destructor itself has to
    // release both kinds of slot and leave the table.
    delete object;
    EXPECT_EQ(text.pStr->refCount, 1);
    EXPECT_EQ(g_RValuePool.used, usedCells - 1);
    EXPECT_EQ(g_ObjectSlotTable.count, 0);
    EXPECT_EQ(ObjectSlotTable_Get(0), nullptr);
    RValue::Clear(&text);
}

// ---- value cell pool --------------------------------------------------------------

TEST_F(ObjectBase, ValuePoolCarvesBlocksIntoAlignedCells)
{
    const RValuePool before = g_RValuePool;
    RValue* cell = RValuePool_Alloc();
    // The checks on block layout hold only when this allocation had to carve a new block. Cells
    // left free by earlier tests would be handed out first, without a block.
    if (!before.freeList) {
        EXPECT_EQ(g_RValuePool.free, before.free + RVALUE_POOL_BLOCK_CELLS - 1);
        // The last cell pushed is handed out first: the block's highest one.
        const auto block = reinterpret_cast<uintptr_t>(g_RValuePool.blocks);
        // Leaves room at the block's start and rounds to 16. A block at an address ending in 0x00
        // gives 0x14, rounded down to 0x10; one ending in 0x08 gives 0x1C, also 0x10.
        const uintptr_t first = (block + 20) & ~uintptr_t{15};
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cell), first + 16 * (RVALUE_POOL_BLOCK_CELLS - 1));
        EXPECT_LE(reinterpret_cast<uintptr_t>(cell) + 16, block + RVALUE_POOL_BLOCK_BYTES);
    }
    EXPECT_EQ(g_RValuePool.used, before.used + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) % 16, 0u);
    EXPECT_TRUE(RValuePool_Owns(cell));

    RValue outside = RValue_Real(1.0);
    EXPECT_FALSE(RValuePool_Owns(&outside));
    // A cell that belongs to no block is refused with false and must not enter the free list, or
    // it would later be handed out as pool memory.
    EXPECT_FALSE(RValuePool_Free(&outside));

    EXPECT_TRUE(RValuePool_Free(cell));
    EXPECT_EQ(g_RValuePool.used, before.used);
    EXPECT_EQ(RValuePool_Alloc(), cell);  // last freed, first handed out
    RValuePool_Free(cell);
}

// ---- object table -----------------------------------------------------------------

TEST_F(ObjectBase, TableGrowsFrom128ByHalfAndScansFromTheHint)
{
    std::vector<KQObjectBase*> objects;
    for (int i = 0; i < OBJECT_TABLE_START_CAPACITY; ++i) {
        objects.push_back(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
        EXPECT_EQ(objects.back()->tableIndex, i);
    }
    EXPECT_EQ(g_ObjectSlotTable.capacity, 128);
    // The hint stays on the index handed out last, here the end of the full table.
    EXPECT_EQ(g_ObjectSlotTable.hint, 127);

    // Full with the hint at the end: grows to 192, the new object gets 128.
    objects.push_back(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
    EXPECT_EQ(g_ObjectSlotTable.capacity, 192);
    EXPECT_EQ(objects.back()->tableIndex, 128);
    for (int i = 129; i < 192; ++i) EXPECT_EQ(ObjectSlotTable_Get(i), nullptr);

    // Freed entries are found from the hint on, wrapping to the start.
    KQObjectBase_Free(objects[2]);
    KQObjectBase_Free(objects[100]);
    // The hint is the index freed last, not the lowest free one. Index 2 is free as well, yet the
    // next object gets 100.
    EXPECT_EQ(g_ObjectSlotTable.hint, 100);
    objects[100] = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    EXPECT_EQ(objects[100]->tableIndex, 100);
    // Moves the hint by hand to a free entry, so the next object takes 150 while 2 stays free.
    // From here a position in the vector no longer equals the table index.
    g_ObjectSlotTable.hint = 150;
    objects[2] = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    EXPECT_EQ(objects[2]->tableIndex, 150);
    EXPECT_EQ(g_ObjectSlotTable.count, 129);

    // Past the last free entry after the hint the search wraps to the start:
    // 151 to 191 first, then 2 (the first free one from index 0), then 129
    // (the next one from there).
    for (int i = 151; i < 192; ++i) {
        objects.push_back(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
        EXPECT_EQ(objects.back()->tableIndex, i);
    }
    for (int expected : {2, 129}) {
        objects.push_back(KQObjectBase_AllocPooled(0, VALUE_UNSET, false));
        EXPECT_EQ(objects.back()->tableIndex, expected);
        EXPECT_EQ(g_ObjectSlotTable.hint, expected);
    }
    // 172 of the 192 entries are in use and 130 to 149 are still free, so wrapping has to come
    // before growing.
    EXPECT_EQ(g_ObjectSlotTable.capacity, 192);

    for (KQObjectBase* object : objects) KQObjectBase_Free(object);
    EXPECT_EQ(g_ObjectSlotTable.count, 0);
}

// ---- named properties -------------------------------------------------------------

KQObjectBase* g_globalScope = nullptr;
// Reads the pointer when called, so a test may make its global scope after SetUp has installed the
// hook. Until then it answers null.
KQObjectBase* GlobalScope() { return g_globalScope; }

// "gx" is global slot 1; "ix" instance slot 2 and "far" instance slot 40.
struct NamedProperties : ObjectBase {
    void SetUp() override
    {
        ObjectBase::SetUp();
        // With the runtime on, new objects get their property list at once, which the tests below
        // use without a null check.
        ObjectRuntimeEnabled = true;
        Variable_ResizeNameTables(4, 64);
        Variable_SetName("gx", -5, 1);
        Variable_SetName("ix", -1, 2);
        Variable_SetName("far", -1, 40);
        KQObjectServices services;
        services.globalScope = GlobalScope;
        KQObjectBase_SetServices(services);
    }
    void TearDown() override
    {
        // A test may leave this pointing at an object it has freed, so it is cleared before the
        // base fixture empties the pool.
        g_globalScope = nullptr;
        Variable_ResetNames();
        ObjectBase::TearDown();
    }
};

TEST_F(NamedProperties, NameGoesToASlotOnlyBelowLength)
{
    KQObjectBase* object = KQObjectBase_AllocPooled(10, VALUE_UNSET, false);
    ASSERT_NE(object->properties, nullptr);
    // "ix" is slot 2 (below 10): the slot map.
    RValue* ix = object->FindOrAllocProperty("ix");
    EXPECT_EQ(ix, object->FindOrAllocSlot(2));
    // "far" is slot 40, beyond length: a named property, not the slot map.
    RValue* far = object->FindOrAllocProperty("far");
    ASSERT_NE(object->properties->Find("far"), nullptr);
    EXPECT_EQ(far, &object->properties->Find("far")->value);
    EXPECT_EQ(object->slotMap->Find(40), -1);
    // No slot number at all: a named property too, found again the next time.
    RValue* free = object->FindOrAllocProperty("free");
    EXPECT_EQ(object->FindOrAllocProperty("free"), free);
    // Only "far" and "free" are counted; "ix" went to the slot map and left no node.
    EXPECT_EQ(object->properties->count, 2);
    // "gx" is only a global name.
    EXPECT_NE(object->FindOrAllocProperty("gx"), object->FindOrAllocSlot(1));
    KQObjectBase_Free(object);

    // For the object that the hook names as global scope the roles turn round: "gx" now resolves
    // to its slot 1, and "ix" no longer reaches slot 2.
    g_globalScope = KQObjectBase_New(4);
    EXPECT_EQ(g_globalScope->FindOrAllocProperty("gx"), &g_globalScope->slots[1]);
    EXPECT_NE(g_globalScope->FindOrAllocProperty("ix"), &g_globalScope->slots[2]);
    KQObjectBase_Free(g_globalScope);
}

TEST_F(NamedProperties, SettersStoreKindPayloadAndFlags)
{
    KQObjectBase* object = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    int target = 0;
    object->AddString("s", "text", 1);
    object->AddInt("i", -3, 2);
    object->AddReal("r", 2.5, 4);
    object->AddBool("b", true, 7);
    object->AddObject("o", object, 1);
    object->AddPtr("p", &target, 0);
    object->AddNull("n", 3);
    RValue copied = RValue_Real(9.0);
    // The source has flags 0 and the call passes 5, so the 5 expected below can only come from the
    // argument.
    copied.flags = 0;
    object->AddRValue("v", &copied, 5);

    // Integers and booleans are expected as VALUE_REAL: the setters convert them, -3 to -3.0 and
    // true to 1.0.
    struct Case { const char* name; uint32_t kind; uint32_t flags; };
    const Case cases[] = {{"s", VALUE_STRING, 1}, {"i", VALUE_REAL, 2}, {"r", VALUE_REAL, 4},
                          {"b", VALUE_REAL, 7},   {"o", VALUE_OBJECT, 1}, {"p", VALUE_PTR, 0},
                          {"n", VALUE_NULL, 3},   {"v", VALUE_REAL, 5}};
    for (const Case& c : cases) {
        CVariableListNode* node = object->properties->Find(c.name);
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(node->value.kind, c.kind) << c.name;
        EXPECT_EQ(node->value.flags, c.flags) << c.name;
    }
    EXPECT_STREQ(RValue_StringText(&object->properties->Find("s")->value), "text");
    EXPECT_EQ(object->properties->Find("i")->value.val, -3.0);
    EXPECT_EQ(object->properties->Find("b")->value.val, 1.0);
    EXPECT_EQ(object->properties->Find("o")->value.pObj, object);
    EXPECT_EQ(object->properties->Find("p")->value.ptr, &target);
    EXPECT_EQ(object->properties->Find("v")->value.val, 9.0);

    // Replacing releases the old value; a string may be replaced by its own text.
    RValue shared = Str("shared");
    object->AddRValue("s", &shared, 7);
    EXPECT_EQ(shared.pStr->refCount, 2);
    RValue* s = &object->properties->Find("s")->value;
    // The text passed in belongs to the value being replaced, so the setter must copy it before
    // releasing the old string. The count falling to 1 shows that the property now has a string of
    // its own.
    object->AddString("s", RValue_StringText(s), 7);
    EXPECT_EQ(shared.pStr->refCount, 1);
    EXPECT_STREQ(RValue_StringText(&object->properties->Find("s")->value), "shared");
    RValue::Clear(&shared);
    KQObjectBase_Free(object);
}

TEST_F(NamedProperties, NonExtensibleObjectIgnoresSetters)
{
    KQObjectBase* object = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    EXPECT_TRUE(object->IsExtensible());
    object->AddReal("a", 1.0, 7);
    object->AddReal("[[Extensible]]", 0.0, 0);
    EXPECT_FALSE(object->IsExtensible());
    const int32_t count = object->properties->count;
    object->AddReal("a", 2.0, 7);
    object->AddString("b", "no", 7);
    object->AddNull("c", 7);
    // The switch is a property like the others, so setters cannot turn it back on once it is 0.
    // The test therefore writes to the node directly further down.
    object->AddReal("[[Extensible]]", 1.0, 0);
    EXPECT_EQ(object->properties->count, count);
    EXPECT_EQ(object->properties->Find("a")->value.val, 1.0);
    EXPECT_FALSE(object->IsExtensible());
    // Set to anything but 0, it is extensible again.
    object->properties->Find("[[Extensible]]")->value.val = 1.0;
    EXPECT_TRUE(object->IsExtensible());
    object->AddReal("a", 2.0, 7);
    EXPECT_EQ(object->properties->Find("a")->value.val, 2.0);
    KQObjectBase_Free(object);
}

// A prototype chain stood in for: every object inherits from g_prototype.
KQObjectBase* g_prototype = nullptr;
// Looks in the object first and then in g_prototype, so an own property hides the inherited one. A
// name found in neither leaves the result unset. Both objects need a property list, because it is
// used without a null check.
void ChainGet(KQObjectBase* object, RValue* out, const char* name)
{
    out->kind = VALUE_UNSET;
    for (KQObjectBase* o : {object, g_prototype}) {
        if (CVariableListNode* node = o->properties->Find(name)) {
            RValue::Assign(out, &node->value);
            return;
        }
    }
}

TEST_F(NamedProperties, ExtensibilityIsReadThroughThePrototypeChainHook)
{
    g_prototype = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    g_prototype->AddReal("[[Extensible]]", 0.0, 0);
    // Installs a set with only the property hook, replacing the fixture's set and its global scope
    // with it.
    KQObjectServices services;
    services.getProperty = ChainGet;
    KQObjectBase_SetServices(services);
    KQObjectBase* object = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    EXPECT_FALSE(object->IsExtensible());
    object->AddReal("a", 1.0, 7);
    EXPECT_EQ(object->properties->count, 0);
    KQObjectBase_Free(object);
    KQObjectBase_Free(g_prototype);
    g_prototype = nullptr;
}

TEST_F(ObjectBase, PropertyListIsMadeOnlyWhenTheRuntimeIsOnOrANameNeedsIt)
{
    KQObjectBase* off = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    EXPECT_EQ(off->properties, nullptr);
    off->AddReal("late", 1.0, 7);  // needs the list: made on demand
    ASSERT_NE(off->properties, nullptr);
    EXPECT_EQ(off->properties->Find("late")->value.val, 1.0);
    KQObjectBase_Free(off);
    // Reading the object after the free works because a plain object goes to the pool and stays
    // allocated until KQObjectBase_FreePool.
    EXPECT_EQ(off->properties->count, 0);  // cleared, kept for reuse
}

// ---- marking ------------------------------------------------------------------------

TEST_F(NamedProperties, MarkReachesSlotsPropertiesAndArrays)
{
    KQObjectBase* root = KQObjectBase_New(2);
    KQObjectBase* viaMap = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    KQObjectBase* viaProperty = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    KQObjectBase* viaDense = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    KQObjectBase* viaArray = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    KQObjectBase* viaKey = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);
    KQObjectBase* unreached = KQObjectBase_AllocPooled(0, VALUE_UNSET, false);

    RValue ref = RValue_Undefined();
    // One value is reused for every reference, so each call overwrites the last. That is enough
    // because the target is copied out before the next call.
    auto point = [&](KQObjectBase* to) { ref.pObj = to; ref.kind = VALUE_OBJECT; return &ref; };
    RValue::Assign(root->FindOrAllocSlot(7), point(viaMap));
    root->AddObject("p", viaProperty, 7);
    RValue::Assign(&root->slots[0], point(viaDense));
    // An array in a slot, holding an object and itself.
    RValue* array = &root->slots[1];
    // Writing an element turns the slot into an array. The next line stores that array in itself,
    // so marking must not follow arrays without end.
    RValue::Assign(RValue_ArrayElementForWrite(array, 0), point(viaArray));
    RValue::Assign(RValue_ArrayElementForWrite(array, 1), array);
    // An object key of a value-keyed node.
    CVariableListNode* keyed = CVariableList_NewValueNode(point(viaKey));
    root->properties->InsertNode(keyed);
    // A cycle back to the root.
    RValue::Assign(viaMap->FindOrAllocSlot(0), point(root));

    // Objects remember the collection that last visited them, so a new number is needed before
    // they can be marked again.
    ++g_ObjectCollectionNumber;
    // One byte for each table entry, found by an object's tableIndex; the size is passed along as
    // the limit.
    std::vector<uint8_t> marks(static_cast<size_t>(g_ObjectSlotTable.capacity), 0);
    root->Mark(marks.data(), static_cast<int32_t>(marks.size()));
    for (KQObjectBase* o : {root, viaMap, viaProperty, viaDense, viaArray, viaKey})
        EXPECT_EQ(marks[static_cast<size_t>(o->tableIndex)], 1) << o->tableIndex;
    EXPECT_EQ(marks[static_cast<size_t>(unreached->tableIndex)], 0);

    // Visited once per collection: a second mark in the same pass does nothing.
    marks.assign(marks.size(), 0);
    root->Mark(marks.data(), static_cast<int32_t>(marks.size()));
    EXPECT_EQ(marks[static_cast<size_t>(root->tableIndex)], 0);

    // Break the array's cycle before releasing it.
    RValue::Clear(&root->slots[1].pArr->rows[0].items[1]);
    for (KQObjectBase* o : {root, viaMap, viaProperty, viaDense, viaArray, viaKey, unreached})
        KQObjectBase_Free(o);
}

}  // namespace

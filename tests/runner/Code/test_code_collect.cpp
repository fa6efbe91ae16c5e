// The script-object collector: off it does nothing; on it keeps what the
// global scope, the room's instances and the registered root markers reach
// and frees the rest.
#include <gtest/gtest.h>

#include "../Object/object_world.h"
#include "Code/Code_Collect.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Global.h"

namespace {

// Puts held into one of holder's variable slots by writing the cell's fields directly, which gives
// the collector an edge from holder to held.
void Hold(KQObjectBase* holder, int32_t slot, KQObjectBase* held)
{
    RValue* cell = holder->GetSlot(slot);
    // The old content must be cleared first, because the raw writes below would overwrite the only
    // reference to it.
    RValue::Clear(cell);
    cell->pObj = held;
    cell->flags = 0;
    cell->kind = VALUE_OBJECT;
}

// Tells whether an object is still in the object table. The entry at its index must be this very
// object, so an entry that was emptied or taken over by another object counts as gone. The tests
// also ask this about objects a pass has already freed, which relies on those going to the pool
// with their memory still readable.
bool Registered(KQObjectBase* object)
{
    return object->tableIndex >= 0 && ObjectSlotTable_Get(object->tableIndex) == object;
}

// Starts each test with an empty pool, a fresh object table and one global scope object, so pooled
// counts can be checked as exact numbers. A test that wants the collector to work has to set
// ObjectRuntimeEnabled itself.
struct Collect : ObjectWorld {
    KQObjectBase* global = nullptr;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        KQObjectBase_FreePool();
        ObjectSlotTable_Reset();
        global = KQObjectBase_New(4);
        Variable_SetGlobalScope(global);
    }
    void TearDown() override
    {
        // The collector is switched off and the global scope detached before the objects are
        // freed, so that neither refers to an object that is gone.
        ObjectRuntimeEnabled = false;
        Variable_SetGlobalScope(nullptr);
        ObjectWorld::TearDown();
        // Frees whatever the test left registered, the global scope object included. The whole
        // capacity is walked because freed entries leave null gaps between live ones.
        for (int32_t i = 0; i < g_ObjectSlotTable.capacity; ++i)
            if (KQObjectBase* object = ObjectSlotTable_Get(i)) KQObjectBase_Free(object);
        KQObjectBase_FreePool();
        ObjectSlotTable_Reset();
    }
};

TEST_F(Collect, OffReturnsAtOnceAndFreesNothing)
{
    KQObjectBase* loose = KQObjectBase_New(1);
    const uint32_t pass = g_ObjectCollectionNumber;
    EXPECT_FALSE(VM_CollectGarbage(nullptr));
    EXPECT_FALSE(VM_CollectGarbage(loose));
    EXPECT_TRUE(Registered(loose));
    EXPECT_EQ(KQObjectBase_PooledCount(), 0);
    // An unchanged pass number shows that no collection was even begun.
    EXPECT_EQ(g_ObjectCollectionNumber, pass);
}

TEST_F(Collect, ObjectHeldByADeactivatedInstanceIsReached)
{
    ObjectRuntimeEnabled = true;
    CObject* a = Def();
    CInstance* asleep = Make(a);
    Deactivate(asleep, true);
    KQObjectBase* held = KQObjectBase_New(1);
    Hold(asleep, 0, held);
    KQObjectBase* loose = KQObjectBase_New(1);

    // With an object as argument the call is a query, and true means that nothing reaches the
    // object. With null it runs a freeing pass, which returns false here.
    EXPECT_FALSE(VM_CollectGarbage(held));
    EXPECT_TRUE(VM_CollectGarbage(loose));
    // A query frees nothing.
    EXPECT_TRUE(Registered(loose));
    EXPECT_EQ(KQObjectBase_PooledCount(), 0);

    EXPECT_FALSE(VM_CollectGarbage(nullptr));
    EXPECT_TRUE(Registered(held));
    EXPECT_TRUE(Registered(asleep));
    EXPECT_FALSE(Registered(loose));
    EXPECT_EQ(KQObjectBase_PooledCount(), 1);
}

TEST_F(Collect, EverythingTheRootsReachSurvives)
{
    ObjectRuntimeEnabled = true;
    CObject* a = Def();
    CInstance* active = Make(a);
    KQObjectBase* byGlobal = KQObjectBase_New(1);
    KQObjectBase* chained = KQObjectBase_New(1);
    KQObjectBase* inArray = KQObjectBase_New(1);
    KQObjectBase* byInstance = KQObjectBase_New(1);
    KQObjectBase* cycleA = KQObjectBase_New(1);
    KQObjectBase* cycleB = KQObjectBase_New(1);
    Hold(global, 0, byGlobal);
    Hold(byGlobal, 0, chained);
    Hold(active, 2, byInstance);
    // An unreachable cycle is freed although each holds the other.
    Hold(cycleA, 0, cycleB);
    Hold(cycleB, 0, cycleA);
    RValue element = RValue_Undefined();
    element.pObj = inArray;
    element.kind = VALUE_OBJECT;
    // The object now lies inside an array, so marking has to go on from the slot's value into the
    // array's elements to find it.
    Variable_WriteSlot(active->GetSlot(5), &element, 1);  // element [0][1]

    EXPECT_FALSE(VM_CollectGarbage(nullptr));
    for (KQObjectBase* kept : {global, byGlobal, chained, inArray, byInstance,
                               static_cast<KQObjectBase*>(active)})
        EXPECT_TRUE(Registered(kept));
    EXPECT_FALSE(Registered(cycleA));
    EXPECT_FALSE(Registered(cycleB));
    // The two pooled objects are cycleA and cycleB.
    EXPECT_EQ(KQObjectBase_PooledCount(), 2);

    // Once nothing holds it any more the next pass frees it.
    RValue::Clear(global->GetSlot(0));
    // Clearing one slot cuts off two objects, since chained was reachable only through byGlobal.
    // The query sees that before a pass has freed either.
    EXPECT_TRUE(VM_CollectGarbage(chained));
    VM_CollectGarbage(nullptr);
    EXPECT_FALSE(Registered(byGlobal));
    EXPECT_FALSE(Registered(chained));
    EXPECT_TRUE(Registered(inArray));
}

// A module's own list of instances, such as those carried to the next room.
struct CarriedInstances {
    CInstanceList list;
    // Static so that it can be registered as a plain function; context is the address given at
    // registration.
    static void Mark(void* context, uint8_t* marks, int32_t length)
    {
        GC_MarkInstanceList(&static_cast<CarriedInstances*>(context)->list, marks, length);
    }
};

// The context is the address of a pointer variable and not of the object, so each pass marks
// whatever the variable holds at that time.
void MarkHeldObject(void* context, uint8_t* marks, int32_t length)
{
    GC_MarkObject(*static_cast<KQObjectBase**>(context), marks, length);
}

TEST_F(Collect, RegisteredRootsKeepWhatTheyHold)
{
    ObjectRuntimeEnabled = true;
    KQObjectBase* rooted = KQObjectBase_New(1);
    KQObjectBase* viaRooted = KQObjectBase_New(1);
    Hold(rooted, 0, viaRooted);
    CarriedInstances carried;
    // Built by hand and put into the id map and the carried list, so that it is the list's marker
    // that keeps it and, through slot 0, byTraveller.
    auto* traveller = new CInstance(0, 0, 200000, -1, false);
    Instance_IdMapAdd(traveller->id, traveller);
    carried.list.Append(traveller);
    KQObjectBase* byTraveller = KQObjectBase_New(1);
    Hold(traveller, 0, byTraveller);

    ASSERT_TRUE(GC_AddRootMarker(MarkHeldObject, &rooted));
    ASSERT_TRUE(GC_AddRootMarker(CarriedInstances::Mark, &carried));
    EXPECT_FALSE(VM_CollectGarbage(byTraveller));
    VM_CollectGarbage(nullptr);
    for (KQObjectBase* kept : {rooted, viaRooted, byTraveller, static_cast<KQObjectBase*>(traveller)})
        EXPECT_TRUE(Registered(kept));

    ASSERT_TRUE(GC_RemoveRootMarker(MarkHeldObject, &rooted));
    VM_CollectGarbage(nullptr);
    // Only the first marker is gone, so rooted and what it held are freed while the carried
    // instance's object stays.
    EXPECT_FALSE(Registered(rooted));
    EXPECT_FALSE(Registered(viaRooted));
    EXPECT_TRUE(Registered(byTraveller));

    // The marker has to go before carried leaves scope, or a later pass would call it with a
    // dangling context.
    ASSERT_TRUE(GC_RemoveRootMarker(CarriedInstances::Mark, &carried));
    carried.list.Remove(traveller);
}

TEST_F(Collect, RootMarkerList)
{
    // Markers may already be registered, so the counts are taken relative to this one.
    const int before = GC_RootMarkerCount();
    // One element more than the limit: from an empty list, the add that is refused still uses a
    // valid address, contexts[GC_ROOT_MARKER_MAX].
    int contexts[GC_ROOT_MARKER_MAX + 1];
    EXPECT_FALSE(GC_AddRootMarker(nullptr));
    EXPECT_TRUE(GC_AddRootMarker(MarkHeldObject, &contexts[0]));
    EXPECT_TRUE(GC_AddRootMarker(MarkHeldObject, &contexts[0]));  // already there
    EXPECT_EQ(GC_RootMarkerCount(), before + 1);
    int added = 1;
    while (GC_AddRootMarker(MarkHeldObject, &contexts[added])) ++added;
    EXPECT_EQ(GC_RootMarkerCount(), GC_ROOT_MARKER_MAX);
    for (int i = 0; i < added; ++i) EXPECT_TRUE(GC_RemoveRootMarker(MarkHeldObject, &contexts[i]));
    // The pair was added twice but stored once, so the loop's single removal was enough and this
    // one finds nothing.
    EXPECT_FALSE(GC_RemoveRootMarker(MarkHeldObject, &contexts[0]));
    EXPECT_EQ(GC_RootMarkerCount(), before);
}

}  // namespace

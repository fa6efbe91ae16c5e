// Variable reads and writes on targets: all, an object index (its instances,
// its descendants' and the pending lists) and an instance id, and the object
// name of a target.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../Object/object_world.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"

namespace {

// Checks how a target number is turned into instances by four functions: a read and a write that
// take a variable id, and a read and a write that take a bare slot. Each test builds a small world
// of objects and instances through the fixture, puts known values straight into the instances,
// then goes through a target and looks at which instances were touched. The not-found flag and the
// captured error messages are shared state, so tests clear or set them before the call they
// examine. The id and slot functions differ in their results, in the flag and in how they treat
// pending instances, and several tests pin those differences.
constexpr int32_t kSlot = 3;
// The id and the slot name the same storage: a value written through kSlot is read back through
// kVar, which lets one test mix both kinds of call.
constexpr int32_t kVar = kVariableIdBase + kSlot;

// Calls of the counting built-in variable's setter, by instance.
std::map<CInstance*, int>& SetterCalls()
{
    // The map outlives a single test and its keys are instance addresses, which a later test may
    // get again, so SetUp empties it.
    static std::map<CInstance*, int> calls;
    return calls;
}

bool CountingGet(CInstance*, int, RValue* out)
{
    RValue_SetReal(out, 1.0);
    return true;
}

bool CountingSet(CInstance* instance, int, RValue*)
{
    // A missing key starts at 0, so the first call leaves 1, and looking up an instance whose
    // setter never ran gives 0.
    ++SetterCalls()[instance];
    return true;
}

// Adds to the object world a counting built-in variable, the hook from objects to instances, and
// short helpers that turn each target call into a number or a bool.
struct Target : ObjectWorld {
    ErrorCapture errors;
    RValue out = RValue_Undefined();
    int32_t counter = -1;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        BuiltinVar_FreeAll();
        counter = BuiltinVar_Add("counter", CountingGet, CountingSet);
        // The downcast is made only for objects whose kind says instance; other kinds give null.
        Variable_SetInstanceOf([](KQObjectBase* object) {
            return object->kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
        });
        SetterCalls().clear();
        Variable_ClearTargetNotFound();
    }
    void TearDown() override
    {
        // The last value read is released while the world still exists, then the hook and
        // built-ins go, and the base tears down last.
        RValue::Clear(&out);
        Variable_SetInstanceOf(nullptr);
        BuiltinVar_FreeAll();
        ObjectWorld::TearDown();
    }

    static void Put(CInstance* instance, double v)
    {
        RValue value = RValue_Real(v);
        // The write goes straight to the instance, so it also works on destroyed or deactivated
        // ones. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(Variable_WriteById(instance, kVar, ARRAY_INDEX_NONE, &value));
    }
    static double Get(CInstance* instance)
    {
        RValue value = RValue_Undefined();
        Variable_ReadById(instance, kVar, ARRAY_INDEX_NONE, &value);
        // A value that is not a real comes back as -999, which no test stores, so an unset
        // variable cannot pass for a stored number.
        const double d = value.Kind() == VALUE_REAL ? value.val : -999.0;
        RValue::Clear(&value);
        return d;
    }
    // The value read from the target, -1 when the read found no instance.
    double Read(int32_t target)
    {
        // Clearing first means a failed read leaves an undefined value here, not the one from the
        // read before. Since -1 stands for no instance, tests must not store -1.
        RValue::Clear(&out);
        return Variable_ReadOnTarget(target, kVar, ARRAY_INDEX_NONE, &out) ? out.val : -1.0;
    }
    double ReadSlot(int32_t target)
    {
        RValue::Clear(&out);
        return Variable_ReadSlotOnTarget(target, kSlot, ARRAY_INDEX_NONE, &out) ? out.val : -1.0;
    }
    bool Write(int32_t target, double v)
    {
        RValue value = RValue_Real(v);
        return Variable_WriteOnTarget(target, kVar, ARRAY_INDEX_NONE, &value);
    }
    bool WriteSlot(int32_t target, double v)
    {
        RValue value = RValue_Real(v);
        return Variable_WriteSlotOnTarget(target, kSlot, ARRAY_INDEX_NONE, &value);
    }
    // Deactivated during this stage, then activated again before the lists
    // were updated: live, in no object list, waiting in the activation list.
    void ActivatePending(CInstance* instance)
    {
        Deactivate(instance, true);
        // Deactivate has taken the instance out of the object lists; clearing the flag alone does
        // not put it back, so the activation list is the one way left to find it by object.
        instance->SetDeactivated(false);
        PendingActivationList.AddUnique(instance);
    }
};

// ---- an empty room and missing instances -------------------------------------------

TEST_F(Target, EmptyRoomReadsNothingAndWritesRaiseTheFirstMessage)
{
    EXPECT_EQ(Read(TARGET_ALL), -1.0);
    EXPECT_TRUE(Variable_TargetNotFound());
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);  // left alone

    EXPECT_FALSE(Write(TARGET_ALL, 1));
    ASSERT_EQ(ErrorCapture::Messages().size(), 1u);
    EXPECT_EQ(ErrorCapture::Messages()[0], "Unable to find any instance for object index '-3'");

    // The earlier read left the flag set, so it is cleared to show that the name lookup sets it by
    // itself.
    Variable_ClearTargetNotFound();
    EXPECT_STREQ(Target_ObjectName(TARGET_ALL), "<unknown_object>");
    EXPECT_TRUE(Variable_TargetNotFound());
}

TEST_F(Target, ReadClearsTheFlagFirst)
{
    Make(Def());
    // Set by hand, so the check below passes only if the read itself resets it.
    Variable_SetTargetNotFound();
    EXPECT_NE(Read(TARGET_ALL), -1.0);
    EXPECT_FALSE(Variable_TargetNotFound());
}

TEST_F(Target, WritesWithoutAnInstanceNameTheTarget)
{
    CObject* a = Def();
    a->SetName("obj_a");
    CInstance* gone = Make(a);
    gone->markedDestroyed = true;
    // The object now has one destroyed and one deactivated instance, so it exists and has a name
    // but nothing live to write to.
    Deactivate(Make(a), true);

    // Object indexes get a name in the message, '(null)' when there is no such object, while
    // instance ids get none. The id 100000 is that of the first instance made in the test.
    struct Case {
        int32_t target;
        std::string message;
    } cases[] = {
        {a->index, "Unable to find any instance for object index '0' name 'obj_a'"},
        {77, "Unable to find any instance for object index '77' name '(null)'"},
        {gone->id, "Unable to find any instance for object index '100000'"},
        {123456, "Unable to find any instance for object index '123456'"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because the check below expects exactly one message per write.
        ErrorCapture::Messages().clear();
        EXPECT_FALSE(Write(c.target, 5)) << c.target;
        ASSERT_EQ(ErrorCapture::Messages().size(), 1u) << c.target;
        EXPECT_EQ(ErrorCapture::Messages()[0], c.message);
        EXPECT_EQ(Read(c.target), -1.0) << c.target;
        EXPECT_TRUE(Variable_TargetNotFound()) << c.target;
    }
}

TEST_F(Target, OtherNegativeTargetsHaveNoInstance)
{
    Make(Def());
    for (int32_t target : {TARGET_SELF, TARGET_OTHER, TARGET_NOONE, TARGET_GLOBAL, -7, -100}) {
        EXPECT_EQ(Read(target), -1.0) << target;
        EXPECT_TRUE(Variable_TargetNotFound());
        EXPECT_FALSE(Write(target, 1)) << target;
        EXPECT_EQ(ReadSlot(target), -1.0) << target;
        EXPECT_FALSE(WriteSlot(target, 1)) << target;
        EXPECT_STREQ(Target_ObjectName(target), "<unknown_object>");
    }
    // Unlike a write to all in an empty room, these targets fail without raising any message.
    EXPECT_TRUE(ErrorCapture::Messages().empty());
}

// ---- which instances a target reaches ---------------------------------------------------

TEST_F(Target, ReadsTheFirstLiveInstance)
{
    CObject* parent = Def();
    CObject* child = Def(parent->index);
    // The second argument is the depth, and lower depths come first in the room. The two instances
    // ahead of the live ones are then made unreachable, so a read of all must pass over -10 and -5
    // to reach depth 0.
    CInstance* destroyed = Make(parent, -10);
    CInstance* asleep = Make(parent, -5);
    CInstance* first = Make(child, 0);
    CInstance* second = Make(parent, 5);
    destroyed->markedDestroyed = true;
    Deactivate(asleep, true);
    // Each instance holds a different number, so the value read tells which one was chosen.
    Put(destroyed, 1);
    Put(asleep, 2);
    Put(first, 3);
    Put(second, 4);

    EXPECT_EQ(Read(TARGET_ALL), 3.0);
    // Object lists keep creation order: destroyed, first (child), second.
    EXPECT_EQ(Read(parent->index), 3.0);
    EXPECT_EQ(Read(child->index), 3.0);
    EXPECT_EQ(Read(second->id), 4.0);
    EXPECT_EQ(Read(destroyed->id), -1.0);
    EXPECT_TRUE(Variable_TargetNotFound());
    // A deactivated instance is still read by its id.
    EXPECT_EQ(Read(asleep->id), 2.0);
    EXPECT_FALSE(Variable_TargetNotFound());
}

TEST_F(Target, DeactivatedInstanceIsWrittenByIdOnly)
{
    CObject* a = Def();
    CInstance* asleep = Make(a);
    Put(asleep, 1);
    Deactivate(asleep, true);

    EXPECT_TRUE(Write(asleep->id, 9));
    EXPECT_EQ(Get(asleep), 9.0);
    EXPECT_TRUE(WriteSlot(asleep->id, 8));
    EXPECT_EQ(Get(asleep), 8.0);
    EXPECT_EQ(ReadSlot(asleep->id), 8.0);
    EXPECT_TRUE(ErrorCapture::Messages().empty());

    // Neither the room nor the object reaches it.
    EXPECT_TRUE(WriteSlot(a->index, 7));
    // Slot writes to an object or to all return true even when no instance was reached; the id
    // write returns false and raises a message.
    EXPECT_TRUE(WriteSlot(TARGET_ALL, 7));
    EXPECT_EQ(Get(asleep), 8.0);
    EXPECT_EQ(ReadSlot(a->index), -1.0);
    EXPECT_FALSE(Variable_TargetNotFound());  // the slot hubs leave the flag alone
}

TEST_F(Target, WritesReachEveryLiveInstance)
{
    CObject* parent = Def();
    CObject* child = Def(parent->index);
    CObject* other = Def();
    CInstance* p = Make(parent);
    CInstance* c = Make(child);
    CInstance* o = Make(other);
    CInstance* gone = Make(parent);
    gone->markedDestroyed = true;
    // All start at 0, so a 0 later on means the write passed that instance by.
    for (CInstance* i : {p, c, o, gone}) Put(i, 0);

    EXPECT_TRUE(Write(parent->index, 1));
    EXPECT_EQ(Get(p), 1.0);
    EXPECT_EQ(Get(c), 1.0);
    EXPECT_EQ(Get(o), 0.0);
    EXPECT_EQ(Get(gone), 0.0);

    // Writing to the child does not climb to its parent's own instances: c becomes 2 and p keeps
    // 1.
    EXPECT_TRUE(WriteSlot(child->index, 2));
    EXPECT_EQ(Get(p), 1.0);
    EXPECT_EQ(Get(c), 2.0);

    EXPECT_TRUE(Write(TARGET_ALL, 3));
    for (CInstance* i : {p, c, o}) EXPECT_EQ(Get(i), 3.0);
    EXPECT_EQ(Get(gone), 0.0);
    EXPECT_TRUE(WriteSlot(TARGET_ALL, 4));
    for (CInstance* i : {p, c, o}) EXPECT_EQ(Get(i), 4.0);
    EXPECT_EQ(Get(gone), 0.0);
    EXPECT_TRUE(ErrorCapture::Messages().empty());
}

TEST_F(Target, PendingObjectChangeIsReached)
{
    CObject* a = Def();
    CObject* b = Def();
    CInstance* changed = Make(b);
    Put(changed, 5);
    changed->ChangeObject(a->index);  // still listed under b
    // With a's list empty, anything found through a below must come from the pending object
    // changes.
    ASSERT_TRUE(Walk(a->instancesAll).empty());

    EXPECT_EQ(Read(a->index), 5.0);
    EXPECT_EQ(ReadSlot(a->index), 5.0);
    EXPECT_TRUE(Write(a->index, 6));
    EXPECT_EQ(Get(changed), 6.0);
    EXPECT_TRUE(WriteSlot(a->index, 7));
    EXPECT_EQ(Get(changed), 7.0);
    EXPECT_TRUE(ErrorCapture::Messages().empty());
}

TEST_F(Target, PendingInstancesMatchByAncestryOnlyInTheIdHubs)
{
    CObject* parent = Def();
    CObject* child = Def(parent->index);
    CObject* b = Def();
    CInstance* changed = Make(b);
    Put(changed, 5);
    changed->ChangeObject(child->index);

    EXPECT_EQ(Read(parent->index), 5.0);
    EXPECT_TRUE(Write(parent->index, 6));
    EXPECT_EQ(Get(changed), 6.0);

    // The slot functions compare the pending instance's object with the target exactly. Its new
    // object is child, so parent finds nothing, the write of 7 leaves the 6 in place, and child
    // still reads 6.
    EXPECT_EQ(ReadSlot(parent->index), -1.0);
    EXPECT_TRUE(WriteSlot(parent->index, 7));
    EXPECT_EQ(Get(changed), 6.0);
    EXPECT_EQ(ReadSlot(child->index), 6.0);
}

TEST_F(Target, PendingActivationIsReachedExceptBySlotWrites)
{
    CObject* a = Def();
    CInstance* woken = Make(a);
    Put(woken, 5);
    ActivatePending(woken);
    ASSERT_TRUE(Walk(a->instancesAll).empty());

    EXPECT_EQ(Read(a->index), 5.0);
    EXPECT_EQ(ReadSlot(a->index), 5.0);
    EXPECT_TRUE(Write(a->index, 6));
    EXPECT_EQ(Get(woken), 6.0);
    EXPECT_TRUE(WriteSlot(a->index, 7));  // the activation list is not visited
    EXPECT_EQ(Get(woken), 6.0);
    EXPECT_TRUE(ErrorCapture::Messages().empty());
}

TEST_F(Target, PendingInstancesThatAreNotLiveAreSkipped)
{
    CObject* a = Def();
    CObject* b = Def();
    CInstance* asleep = Make(a);
    Deactivate(asleep, true);
    PendingActivationList.AddUnique(asleep);  // deactivated in this stage: still asleep
    CInstance* changed = Make(b);
    changed->ChangeObject(a->index);
    changed->markedDestroyed = true;

    EXPECT_EQ(Read(a->index), -1.0);
    EXPECT_EQ(ReadSlot(a->index), -1.0);
    EXPECT_FALSE(Write(a->index, 1));
    EXPECT_EQ(ErrorCapture::Messages().size(), 1u);
}

TEST_F(Target, InstanceListedAndPendingIsWrittenTwice)
{
    CObject* a = Def();
    CInstance* both = Make(a);
    CInstance* once = Make(a);
    // Deactivated and activated again within the stage: still in a's lists.
    both->SetDeactivated(true);
    // Flipping the flag twice leaves the list membership as it was, so the instance sits in a's
    // list and in the activation list at once.
    both->SetDeactivated(false);
    PendingActivationList.AddUnique(both);

    RValue value = RValue_Real(1);
    EXPECT_TRUE(Variable_WriteOnTarget(a->index, counter, ARRAY_INDEX_NONE, &value));
    // The write walks both lists without removing duplicates. A plain variable would end with the
    // same value after one write or two, so the setter calls are counted.
    EXPECT_EQ(SetterCalls()[both], 2);
    EXPECT_EQ(SetterCalls()[once], 1);
}

TEST_F(Target, WriteResultIsTheLastWrites)
{
    // Without a setter the write fails, and that failure becomes the result although an instance
    // was found.
    const int32_t readOnly = BuiltinVar_Add("fixed", CountingGet, nullptr);
    CObject* a = Def();
    Make(a);
    RValue value = RValue_Real(1);
    EXPECT_FALSE(Variable_WriteOnTarget(a->index, readOnly, ARRAY_INDEX_NONE, &value));
    EXPECT_TRUE(ErrorCapture::Messages().empty());  // an instance was there
    EXPECT_TRUE(Variable_WriteOnTarget(a->index, counter, ARRAY_INDEX_NONE, &value));
}

TEST_F(Target, ElementsAreReadAndWrittenThroughTheTarget)
{
    CObject* a = Def();
    CInstance* i = Make(a);
    RValue value = RValue_Real(4);
    // Two indexes packed in one number, 1 and 2; the second must stay below the stride or it would
    // run into the first.
    const int32_t packed = 1 * ARRAY_INDEX_STRIDE + 2;
    EXPECT_TRUE(Variable_WriteOnTarget(i->id, kVar, packed, &value));
    EXPECT_TRUE(Variable_ReadOnTarget(a->index, kVar, packed, &out));
    EXPECT_EQ(out.val, 4.0);
    EXPECT_TRUE(Variable_WriteSlotOnTarget(TARGET_ALL, kSlot, packed, &value));
    EXPECT_TRUE(Variable_ReadSlotOnTarget(i->id, kSlot, packed, &out));
    EXPECT_EQ(out.val, 4.0);
}

// ---- object names ---------------------------------------------------------------------

TEST_F(Target, ObjectNameOfTargets)
{
    CObject* a = Def();
    a->SetName("obj_a");
    CObject* b = Def();
    b->SetName("obj_b");
    CInstance* ia = Make(a, 5);
    CInstance* ib = Make(b, -5);
    CInstance* gone = Make(a);
    gone->markedDestroyed = true;

    struct Case {
        int32_t target;
        const char* name;
    } cases[] = {
        {TARGET_ALL, "obj_b"},  // first in depth order
        {a->index, "obj_a"},
        {55, "<undefined>"},
        {ia->id, "obj_a"},
        {ib->id, "obj_b"},
        {gone->id, "<unknown_object>"},
        {999999, "<unknown_object>"},
        {TARGET_NOONE, "<unknown_object>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Target_ObjectName(c.target), c.name) << c.target;
    // None of these lookups sets the flag, not even the failed ones, in contrast to asking for all
    // in an empty room.
    EXPECT_FALSE(Variable_TargetNotFound());
}

}  // namespace

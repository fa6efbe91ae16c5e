// The `with` statement of compiled code: what each target visits, in which
// order, how self and other change and come back, and the collection list.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../Object/object_world.h"
#include "Code/Code_Compiled.h"
#include "Code/Code_Variable.h"
#include "Code/Code_With.h"

namespace {

// Drives VM_WithBegin, VM_WithNext and VM_WithEnd over small sets of instances and compares the
// visits with expected lists. SetUp makes one self and one other of a shared object; each test
// adds its own instances, and most then go through With_, which records the walk and checks the
// state it leaves. Begin gathers instances in one shared collection list and empties it before the
// first visit, so the count is zero again after each statement. Later tests use the KslWith loop
// form, target access through Ksl_SetOn and Ksl_GetOn, and the collection list directly.
struct With : ObjectWorld {
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CObject* holder = nullptr;  // the definition of self and other

    void SetUp() override
    {
        ObjectWorld::SetUp();
        holder = Def();
        self = Make(holder, 100);
        other = Make(holder, 100);
    }

    // What one walk left behind. visited and others grow together, so the same index in both
    // describes the same visit; begun keeps Begin's return value even when it is 0 or -1 and both
    // lists stay empty.
    struct Run {
        int32_t begun = 0;
        std::vector<CInstance*> visited;
        std::vector<CInstance*> others;  // other during each visit
    };

    // Runs a `with` over the target as compiled code does, calling body on
    // each visit; checks that self and other come back.
    Run With_(int32_t target, const std::function<void(CInstance*)>& body = {})
    {
        Run run;
        // The walk changes these copies, so the fixture's own self and other stay fixed and can be
        // compared with them at the end.
        CInstance* s = self;
        CInstance* o = other;
        WITH_ITERATOR it;
        run.begun = VM_WithBegin(&it, &s, &o, target);
        if (run.begun > 0) {
            // Begin has already moved s to the first instance, so the body runs before the first
            // call of Next; a plain while loop would lose that visit.
            do {
                run.visited.push_back(s);
                run.others.push_back(o);
                if (body) body(s);
            } while (VM_WithNext(&it, &s));
        }
        // End runs even when Begin found nothing, and the checks after it hold for that case too.
        VM_WithEnd(&it, &s, &o);
        EXPECT_EQ(s, self);
        EXPECT_EQ(o, other);
        EXPECT_EQ(it.snapshot, nullptr);
        EXPECT_EQ(WithList_Count(), 0);
        return run;
    }
};

using V = std::vector<CInstance*>;

// ---- single targets and targets without instances ------------------------------------------

TEST_F(With, SingleTargets)
{
    CObject* a = Def();
    CInstance* live = Make(a);
    CInstance* gone = Make(a);
    gone->markedDestroyed = true;
    CInstance* asleep = Make(a);
    Deactivate(asleep, true);

    // begun tells two kinds of empty result apart: -1 for noone, global and local, and 0 for a
    // target that could name something but matches no live instance, such as a destroyed or
    // deactivated id.
    struct Case {
        int32_t target;
        int32_t begun;
        V visited;
    } cases[] = {
        {TARGET_SELF, 1, {self}},
        {TARGET_BUILTIN, 1, {self}},
        {TARGET_OTHER, 1, {other}},
        {TARGET_NOONE, -1, {}},
        {TARGET_GLOBAL, -1, {}},
        {TARGET_LOCAL, -1, {}},
        {-8, 0, {}},
        {-1000, 0, {}},
        {live->id, 1, {live}},
        {gone->id, 0, {}},
        {asleep->id, 0, {}},
        {999999, 0, {}},
        {4321, 0, {}},  // no such object
    };
    for (const Case& c : cases) {
        const Run run = With_(c.target);
        EXPECT_EQ(run.begun, c.begun) << c.target;
        EXPECT_EQ(run.visited, c.visited) << c.target;
        // During a visit other is the self from before the statement. This holds for TARGET_OTHER
        // too, where the two simply swap: s is other and o is self.
        for (CInstance* o : run.others) EXPECT_EQ(o, self) << c.target;
    }
}

TEST_F(With, SelfAndOtherChangeOnlyWhenSomethingIsVisited)
{
    for (int32_t target : {TARGET_NOONE, TARGET_GLOBAL, -9, 999999}) {
        CInstance* s = self;
        CInstance* o = other;
        WITH_ITERATOR it;
        // Accepts both empty results: -1 for noone and global, 0 for -9 and 999999.
        EXPECT_LE(VM_WithBegin(&it, &s, &o, target), 0);
        EXPECT_EQ(s, self);
        EXPECT_EQ(o, other);
        // Calling Next after an empty Begin is allowed: it reports no further visit and leaves s
        // as it was.
        EXPECT_FALSE(VM_WithNext(&it, &s));
        EXPECT_EQ(s, self);
        VM_WithEnd(&it, &s, &o);
    }
}

TEST_F(With, MissingSelfOrOtherVisitsNothing)
{
    CInstance* s = self;
    CInstance* o = nullptr;
    WITH_ITERATOR it;
    // A null other counts as no instance, so the result is 0 and not one visit with a null self.
    EXPECT_EQ(VM_WithBegin(&it, &s, &o, TARGET_OTHER), 0);
    EXPECT_EQ(s, self);
    VM_WithEnd(&it, &s, &o);
    EXPECT_EQ(o, nullptr);
}

// ---- all and object indexes: order and counts --------------------------------------------

TEST_F(With, AllVisitsLiveRoomInstancesLastToFirst)
{
    CObject* a = Def();
    CInstance* i1 = Make(a, 1);
    CInstance* gone = Make(a, 2);
    gone->markedDestroyed = true;
    CInstance* i2 = Make(a, 3);
    CInstance* asleep = Make(a, 4);
    Deactivate(asleep, true);
    // Room order by depth: i1, gone, i2, self, other.
    const Run run = With_(TARGET_ALL);
    // Of six instances made, asleep has left the room order and gone is skipped for its mark,
    // which leaves four.
    EXPECT_EQ(run.begun, 4);
    EXPECT_EQ(run.visited, (V{other, self, i2, i1}));
    for (CInstance* o : run.others) EXPECT_EQ(o, self);
}

TEST_F(With, AllInARoomOfDeactivatedInstancesVisitsNothing)
{
    Deactivate(self, true);
    Deactivate(other, true);
    const Run run = With_(TARGET_ALL);
    EXPECT_EQ(run.begun, 0);
    EXPECT_TRUE(run.visited.empty());
}

TEST_F(With, ObjectVisitsItsAndItsDescendantsInstancesLastToFirst)
{
    CObject* parent = Def();
    CObject* child = Def(parent->index);
    CObject* unrelated = Def();
    // The depths tell the two orders apart: a backward walk by depth would reach p1 (9) before c1
    // (-9), while backward creation order gives c1 before p1.
    CInstance* p1 = Make(parent, 9);
    CInstance* c1 = Make(child, -9);
    Make(unrelated);
    CInstance* p2 = Make(parent);
    CInstance* gone = Make(child);
    gone->markedDestroyed = true;

    const Run run = With_(parent->index);
    EXPECT_EQ(run.begun, 3);
    EXPECT_EQ(run.visited, (V{p2, c1, p1}));  // list order is creation order
    // The search goes down to descendants only, so asking for the child leaves out the parent's p1
    // and p2.
    EXPECT_EQ(With_(child->index).visited, (V{c1}));
}

TEST_F(With, PendingInstancesOfExactlyTheObjectAreVisitedOnce)
{
    CObject* a = Def();
    CObject* sub = Def(a->index);
    CObject* b = Def();
    CInstance* woken = Make(a);
    Deactivate(woken, true);  // out of a's lists
    CInstance* listed = Make(a);
    CInstance* changed = Make(b);
    changed->ChangeObject(a->index);  // still in b's lists
    CInstance* toSub = Make(b);
    toSub->ChangeObject(sub->index);  // not exactly a: not collected for a
    // Listed under a and waiting in the activation list.
    listed->SetDeactivated(true);
    // The flag is set and cleared without Deactivate, so listed ends up live and still in a's
    // lists while also pending; it is thus found twice.
    listed->SetDeactivated(false);
    PendingActivationList.AddUnique(listed);
    woken->SetDeactivated(false);
    PendingActivationList.AddUnique(woken);

    // Appended: listed, changed, listed again (moved to its last place), woken.
    const Run run = With_(a->index);
    // Four appends give three entries because the second append of listed moves it. The list
    // becomes changed, listed, woken and is walked from the end. toSub is absent although sub
    // descends from a, since pending changes must match the object exactly.
    EXPECT_EQ(run.begun, 3);
    EXPECT_EQ(run.visited, (V{woken, listed, changed}));
}

TEST_F(With, PendingInstancesThatAreNotLiveAreNotVisited)
{
    CObject* a = Def();
    CObject* b = Def();
    CInstance* changed = Make(b);
    changed->ChangeObject(a->index);
    changed->markedDestroyed = true;
    CInstance* asleep = Make(a);
    Deactivate(asleep, true);
    // Puts asleep in the activation list while it is still deactivated, so being pending is not
    // enough to be visited.
    PendingActivationList.AddUnique(asleep);
    EXPECT_EQ(With_(a->index).begun, 0);
}

TEST_F(With, InstanceIdAndObjectFormsAgree)
{
    CObject* a = Def();
    CInstance* one = Make(a);
    const Run byObject = With_(a->index);
    const Run byId = With_(one->id);
    EXPECT_EQ(byObject.visited, V{one});
    EXPECT_EQ(byId.visited, V{one});
    EXPECT_EQ(byObject.others, V{self});
}

// ---- the body changes the room -----------------------------------------------------------

TEST_F(With, InstancesCreatedInTheBodyAreNotVisited)
{
    CObject* a = Def();
    CInstance* first = Make(a);
    CInstance* second = Make(a);
    int made = 0;
    const Run run = With_(a->index, [&](CInstance*) {
        // Adds to the very object being walked. The set of visits is fixed by Begin, so two visits
        // make two instances and the loop still ends.
        Make(a, -50);
        ++made;
    });
    EXPECT_EQ(run.visited, (V{second, first}));
    EXPECT_EQ(made, 2);

    const Run all = With_(TARGET_ALL, [&](CInstance*) { Make(a, -60); });
    EXPECT_EQ(all.begun, 6);  // self, other, first, second and the two made above
    EXPECT_EQ(all.visited.size(), 6u);
}

TEST_F(With, InstancesDestroyedByAnEarlierVisitAreStillVisited)
{
    CObject* a = Def();
    CInstance* first = Make(a);
    CInstance* second = Make(a);
    CInstance* third = Make(a);
    const Run run = With_(a->index, [&](CInstance* visiting) {
        // third was created last and so is visited first; both others are destroyed before their
        // turn. Liveness is tested when the walk begins and not again at each step, so a body can
        // run for an instance already marked destroyed.
        if (visiting == third) {
            first->Destroy();
            second->Destroy();
        }
    });
    EXPECT_EQ(run.visited, (V{third, second, first}));
    EXPECT_TRUE(first->markedDestroyed);
}

TEST_F(With, NestedStatementsRestoreTheirOwnSelfAndOther)
{
    CObject* a = Def();
    CObject* b = Def();
    CInstance* a1 = Make(a);
    CInstance* a2 = Make(a);
    CInstance* b1 = Make(b);
    CInstance* b2 = Make(b);

    std::vector<std::pair<CInstance*, CInstance*>> inner;  // (self, other) inside
    const Run outer = With_(a->index, [&](CInstance* outerSelf) {
        // Starts the inner statement from the state the outer body sees: self is the visited
        // instance and other is the fixture's self.
        CInstance* s = outerSelf;
        CInstance* o = self;
        WITH_ITERATOR it;
        if (VM_WithBegin(&it, &s, &o, b->index) > 0) {
            do inner.emplace_back(s, o);
            while (VM_WithNext(&it, &s));
        }
        VM_WithEnd(&it, &s, &o);
        EXPECT_EQ(s, outerSelf);
        EXPECT_EQ(o, self);
        // The shared list is already empty inside the outer body, which is what lets a nested
        // statement collect into it without mixing in outer entries.
        EXPECT_EQ(WithList_Count(), 0);
    });
    EXPECT_EQ(outer.visited, (V{a2, a1}));
    using P = std::pair<CInstance*, CInstance*>;
    // Each outer visit runs the whole inner walk, b2 then b1, with the outer instance as other:
    // first under a2, then under a1.
    EXPECT_EQ(inner, (std::vector<P>{{b2, a2}, {b1, a2}, {b2, a1}, {b1, a1}}));
}

// ---- the compiled-code helper ----------------------------------------------------------------

TEST_F(With, KslWithVisitsAndRestoresOnBreak)
{
    CObject* a = Def();
    CInstance* first = Make(a);
    CInstance* second = Make(a);
    CInstance* s = self;
    CInstance* o = other;
    V visited;
    // Unlike VM_WithNext, Next is also called before the first visit, so the loop needs no
    // separate test for an empty target.
    for (KslWith with(s, o, a->index); with.Next();) {
        EXPECT_EQ(with.Count(), 2);
        EXPECT_EQ(o, self);
        visited.push_back(s);
    }
    EXPECT_EQ(visited, (V{second, first}));
    EXPECT_EQ(s, self);
    EXPECT_EQ(o, other);

    visited.clear();
    for (KslWith with(s, o, TARGET_ALL); with.Next();) {
        visited.push_back(s);
        // After break Next is not called again, so s and o can only be put back when the helper
        // goes out of scope.
        break;
    }
    EXPECT_EQ(visited.size(), 1u);
    EXPECT_EQ(s, self);
    EXPECT_EQ(o, other);

    int runs = 0;
    for (KslWith with(s, o, TARGET_NOONE); with.Next();) ++runs;
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(s, self);
}

TEST_F(With, TargetValuesAreTruncatedTowardZero)
{
    // -3.9 gives -3 where rounding down would give -4, and 1e300, far outside the int32 range,
    // gives 0.
    struct Case {
        double value;
        int32_t target;
    } cases[] = {{-3.9, -3}, {-0.5, 0}, {2.7, 2}, {100000.9, 100000}, {1e300, 0}};
    for (const Case& c : cases) {
        RValue v = RValue_Real(c.value);
        EXPECT_EQ(Ksl_Target(&v), c.target) << c.value;
    }
}

TEST_F(With, KslTargetAccessResolvesSelfOtherAndTheHubs)
{
    CObject* a = Def();
    CInstance* i = Make(a);
    const int32_t var = kVariableIdBase + 1;
    RValue v = RValue_Real(1);
    ASSERT_TRUE(Ksl_SetOn(self, other, TARGET_SELF, var, &v));
    v.val = 2;
    ASSERT_TRUE(Ksl_SetOn(self, other, TARGET_OTHER, var, &v));
    v.val = 3;
    // Writes through the object index; reading the value back through i->id below shows that it
    // reached the instance.
    ASSERT_TRUE(Ksl_SetOn(self, other, a->index, var, &v));

    RValue out = RValue_Undefined();
    ASSERT_TRUE(Ksl_GetOn(self, other, TARGET_SELF, var, &out));
    EXPECT_EQ(out.val, 1.0);
    ASSERT_TRUE(Ksl_GetOn(self, other, TARGET_OTHER, var, &out));
    EXPECT_EQ(out.val, 2.0);
    ASSERT_TRUE(Ksl_GetOn(self, other, i->id, var, &out));
    EXPECT_EQ(out.val, 3.0);
    EXPECT_FALSE(Ksl_GetOn(self, other, TARGET_NOONE, var, &out));
    EXPECT_TRUE(Variable_TargetNotFound());
}

// ---- the collection list --------------------------------------------------------------------

TEST_F(With, CollectionListKeepsEachInstanceOnceAtItsLastPlace)
{
    CObject* a = Def();
    CInstance* x = Make(a);
    CInstance* y = Make(a);
    CInstance* z = Make(a);
    EXPECT_FALSE(WithList_AppendChecked(x));
    WithList_Append(y);
    // True means x was already in the list. The order goes from x, y to y, x, and appending z
    // makes it y, x, z.
    EXPECT_TRUE(WithList_AppendChecked(x));
    WithList_Append(z);
    ASSERT_EQ(WithList_Count(), 3);

    // Filled with x beforehand so that the null Drain writes to the first slot can be seen.
    CInstance* entries[3] = {x, x, x};
    // Drain returns the last entry and stores the earlier ones from slot 1 on, in list order.
    // Reading back from the end gives x, y and then the null that stops the walk.
    EXPECT_EQ(WithList_Drain(entries), z);
    EXPECT_EQ((V{entries[0], entries[1], entries[2]}), (V{nullptr, y, x}));
    EXPECT_EQ(WithList_Count(), 0);
    EXPECT_EQ(WithList_Drain(entries), nullptr);
}

TEST_F(With, DeletedInstanceLeavesTheCollectionList)
{
    CObject* a = Def();
    CInstance* x = Make(a);
    CInstance* y = Make(a);
    WithList_Append(x);
    WithList_Append(y);
    // Deleting an instance must unlink it, or the list would keep a pointer to freed memory.
    delete x;
    EXPECT_EQ(WithList_Count(), 1);
    WithList_Clear();
    EXPECT_EQ(WithList_Count(), 0);
    // Clear also unlinks the instances themselves, not just the list's own count.
    EXPECT_FALSE(y->envLink.IsLinked());
}

}  // namespace

/*
 * Pins down how the stack, queue and priority containers treat their backing arrays as well as the
 * values they return. The tests read fields such as items, capacity, head and tail directly, so a
 * change to growth, compaction or leftover slots fails here even when the visible order stays
 * right. Values go in through temporary test wrappers and are compared as printed text. Pop and
 * Dequeue hand back pointers, and the tests read the values through them before the next change to
 * the container.
 */
#include <gtest/gtest.h>

#include <string>

#include "Memory/Memory_Manager.h"
#include "Support/Support_DSStack.h"
#include "runner/Support/ds_test_values.h"

namespace {

TEST(DsStack, PushPopTop)
{
    CDS_Stack s;
    EXPECT_EQ(s.Pop(), nullptr);
    EXPECT_EQ(s.Top(), nullptr);
    s.Push(Real(1).p());
    s.Push(Real(2).p());
    EXPECT_EQ(Show(s.Pop()), "2");
    EXPECT_EQ(Show(s.Top()), "1");
    EXPECT_EQ(s.Size(), 1);
    EXPECT_EQ(s.capacity, 16);
    // One value is still on the stack, so these 16 pushes end at a count of 17. The last of them
    // meets a full array and makes it grow.
    for (int i = 0; i < 16; ++i) s.Push(Str("x").p());
    EXPECT_EQ(s.capacity, 32);  // full at a count of 16: count + 16
}

TEST(DsStack, PoppedValuesStayUntilOverwrittenOrCleared)
{
    CDS_Stack s;
    s.Push(Str("popped").p());
    RValue* popped = s.Pop();
    EXPECT_EQ(Show(popped), "'popped'");  // still referenced in its slot
    CDS_Stack copy;
    copy.Copy(&s);
    EXPECT_EQ(copy.Size(), 0);
    EXPECT_EQ(Show(&copy.items[0]), "'popped'");  // the leftover travels too
    s.Push(Str("new").p());  // releases the leftover first
    EXPECT_EQ(Show(s.Top()), "'new'");
    // With a count of 0 the push writes to items[0], which is also its argument. The value must be
    // secured before the old slot content is released, or the push would store freed text.
    copy.Push(copy.items);  // push of its own leftover
    EXPECT_EQ(Show(copy.Top()), "'popped'");
    s.Clear();
    EXPECT_EQ(s.items, nullptr);
    EXPECT_EQ(s.capacity, 0);
}

TEST(DsQueue, CompactsOnceTheDeadPrefixIsLong)
{
    // The dead prefix is dropped only when head is above 16 and also above half of tail. With 40
    // enqueued, 17 dequeues fail the second test, while 21 pass it and leave 40 - 21 = 19 entries
    // starting at slot 0.
    struct Case {
        int enqueued;
        int dequeued;
        int head;
        int tail;
    };
    const Case cases[] = {
        {20, 17, 0, 3},    // 17 > 16 and 17 > 20 / 2
        {40, 17, 17, 40},  // 17 is not above 40 / 2
        {20, 16, 16, 20},  // 16 is not above 16
        {40, 21, 0, 19},
    };
    for (const Case& c : cases) {
        CDS_Queue q;
        for (int i = 0; i < c.enqueued; ++i) q.Enqueue(Real(i).p());
        RValue* last = nullptr;
        for (int i = 0; i < c.dequeued; ++i) last = q.Dequeue();
        // The value handed back by the compacting dequeue is still the one
        // dequeued.
        EXPECT_EQ(Show(last), std::to_string(c.dequeued - 1));
        EXPECT_EQ(q.head, c.head) << c.enqueued << "/" << c.dequeued;
        EXPECT_EQ(q.tail, c.tail) << c.enqueued << "/" << c.dequeued;
        EXPECT_EQ(q.Size(), c.enqueued - c.dequeued);
        // The values count up from 0, so the next one to leave equals the number already dequeued.
        EXPECT_EQ(Show(q.Head()), std::to_string(c.dequeued));
        EXPECT_EQ(Show(q.Tail()), std::to_string(c.enqueued - 1));
    }
}

TEST(DsQueue, EmptyQueueAndClear)
{
    CDS_Queue q;
    EXPECT_EQ(q.Dequeue(), nullptr);
    EXPECT_EQ(q.Head(), nullptr);
    EXPECT_EQ(q.Tail(), nullptr);
    for (int i = 0; i < 20; ++i) q.Enqueue(Str("s").p());
    // The 17th dequeue compacts to head 0 and tail 3, as in the table above, and the last three
    // drain the rest.
    for (int i = 0; i < 20; ++i) q.Dequeue();
    EXPECT_TRUE(q.Empty());
    RValue* array = q.items;
    q.Clear();
    EXPECT_EQ(q.items, array);  // kept for reuse
    // Capacity goes to 0 although the array stays, so the next Enqueue has to go through growth
    // before it may write.
    EXPECT_EQ(q.capacity, 0);
    q.Enqueue(Str("again").p());
    EXPECT_EQ(Show(q.Head()), "'again'");
    EXPECT_EQ(q.capacity, 16);
}

TEST(DsQueue, CopyKeepsOrderAndEveryLeftover)
{
    CDS_Queue q;
    for (int i = 0; i < 16; ++i) q.Enqueue(Str(std::to_string(i)).p());
    q.Dequeue();
    q.Dequeue();
    CDS_Queue copy;
    // The target starts with more entries than the source, so Copy must also bring the capacity
    // down to 16.
    for (int i = 0; i < 40; ++i) copy.Enqueue(Str("old").p());
    copy.Copy(&q);
    EXPECT_EQ(copy.head, 2);
    EXPECT_EQ(copy.tail, 16);
    EXPECT_EQ(copy.capacity, 16);
    EXPECT_EQ(Show(&copy.items[0]), "'0'");
    EXPECT_EQ(Show(&copy.items[15]), "'15'");
    for (int i = 2; i < 16; ++i) EXPECT_EQ(Show(copy.Dequeue()), "'" + std::to_string(i) + "'");
}

TEST(DsPriority, MaximumAndTiesAfterRemoval)
{
    CDS_Priority p;
    p.Add(Str("a").p(), Real(5).p());
    p.Add(Str("b").p(), Real(7).p());
    p.Add(Str("c").p(), Real(7).p());
    // Both b and c have priority 7, and the lower position wins.
    EXPECT_EQ(Show(p.FindMax()), "'b'");
    EXPECT_EQ(Show(p.FindMin()), "'a'");
    Val out;
    p.DeleteMax(out.p());
    EXPECT_EQ(Show(out), "'b'");
    EXPECT_EQ(Show(&p.values[1]), "'c'");  // the last pair moved into the hole
    EXPECT_EQ(Show(p.FindMax()), "'c'");
    EXPECT_EQ(p.Size(), 2);
    // The slot the move vacated holds nothing any more.
    EXPECT_EQ(Show(&p.values[2]), "0");
    p.Add(Str("d").p(), Real(1).p());
    EXPECT_EQ(Show(p.FindMin()), "'d'");
}

TEST(DsPriority, EqualPrioritiesGoToTheLowestPosition)
{
    CDS_Priority p;
    p.Add(Str("one").p(), Real(1).p());
    // The three priorities compare as equal: the second differs by less than the comparison
    // tolerance, and true counts as 1.
    p.Add(Str("near").p(), Real(1.000000001).p());
    p.Add(Str("true").p(), Bool(true).p());
    EXPECT_EQ(Show(p.FindMax()), "'one'");
    EXPECT_EQ(Show(p.FindMin()), "'one'");
    // Removing position 0 moves the last pair there: it wins now.
    Val out;
    p.DeleteMin(out.p());
    EXPECT_EQ(Show(out), "'one'");
    EXPECT_EQ(Show(p.FindMax()), "'true'");
}

TEST(DsPriority, EmptyAndSearchesByValue)
{
    CDS_Priority p;
    Val out = Str("x");
    p.DeleteMin(out.p());
    // An empty queue still writes to the output: the old string is replaced by the real 0.
    EXPECT_EQ(Show(out), "0");
    p.DeleteMax(out.p());
    EXPECT_EQ(Show(out), "0");
    EXPECT_EQ(p.FindMax(), nullptr);
    EXPECT_EQ(p.FindMin(), nullptr);

    p.Add(Str("a").p(), Real(3).p());
    p.Add(Str("b").p(), Real(4).p());
    p.Add(Str("c").p(), Real(5).p());
    EXPECT_EQ(Show(p.FindPriority(Str("b").p())), "4");
    EXPECT_EQ(p.FindPriority(Str("z").p()), nullptr);
    p.ChangePriority(Str("a").p(), Real(9).p());
    // Changing the priority of an absent value adds nothing and alters nothing.
    p.ChangePriority(Str("z").p(), Real(9).p());
    EXPECT_EQ(Show(p.FindMax()), "'a'");
    p.DeleteValue(Str("a").p());  // the last pair is copied into its place
    EXPECT_EQ(p.Size(), 2);
    EXPECT_EQ(Show(&p.values[0]), "'c'");
    EXPECT_EQ(Show(p.FindMax()), "'c'");
    p.DeleteValue(Str("b").p());  // the last one itself
    p.DeleteValue(Str("z").p());
    EXPECT_EQ(p.Size(), 1);
    EXPECT_EQ(Show(p.FindMin()), "'c'");
}

TEST(DsPriority, CopyAndDeletingDestructor)
{
    CDS_Priority source;
    source.Add(Str("a").p(), Real(1).p());
    source.Add(Str("b").p(), Real(2).p());
    CDS_Priority* copy = Mem_New<CDS_Priority>();
    copy->Add(Str("old").p(), Real(0).p());
    copy->Copy(&source);
    EXPECT_EQ(copy->Size(), 2);
    EXPECT_EQ(Show(copy->FindMax()), "'b'");
    copy->Copy(copy);
    EXPECT_EQ(copy->Size(), 2);
    // Delete(0) releases the contents but keeps the object usable, as the Add below shows.
    // Delete(1) also gives back the object, so no Mem_Delete follows and copy must not be touched
    // after it.
    copy->Delete(0);
    EXPECT_EQ(copy->Size(), 0);
    EXPECT_EQ(copy->values, nullptr);
    copy->Add(Str("again").p(), Real(0).p());
    copy->Delete(1);
}

}  // namespace

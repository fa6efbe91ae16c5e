/*
 * Checks the hexadecimal text form in which the containers save themselves, from the exact bytes
 * written to the texts a reader must refuse. A container is turned into text by Write, and
 * ReadFromString fills another one, which is compared by its printed values or by writing it
 * again. A text is a little-endian tag word, the sizes, then the values, each a kind word followed
 * by its payload. Hex32 and HexReal build the same layout by hand, so expected texts do not depend
 * on the writer under test. Maps also accept an older form separated by colons. A refused text
 * must leave the container as it was.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Function/Function_Data_Structures.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSText.h"
#include "Support/Support_Stream.h"
#include "runner/Support/ds_test_values.h"

namespace {

template <class T>
std::string Write(T& container)
{
    // WriteToString hands over a buffer that the caller must release with MEM_FREE, so the text is
    // copied into a std::string first. A null result becomes a visible marker instead of a crash
    // in the string constructor.
    char* text = nullptr;
    container.WriteToString(&text);
    std::string s = text ? text : "<null>";
    MEM_FREE(text);
    return s;
}

// Hex of little-endian fields, for building texts by hand.
std::string Hex32(uint32_t v)
{
    // Eight digits and the terminator. The lowest byte comes first: 302 is 0x12E and gives
    // 2E010000, the tag of a current list.
    char buf[9];
    snprintf(buf, sizeof buf, "%02X%02X%02X%02X", v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
    return buf;
}
std::string HexReal(double d)
{
    // The bits are copied with memcpy because reading a double through an integer pointer is
    // undefined. The low word goes first, so 1.0, which is 0x3FF0000000000000, gives
    // 000000000000F03F.
    uint64_t bits = 0;
    memcpy(&bits, &d, 8);
    return Hex32(static_cast<uint32_t>(bits)) + Hex32(static_cast<uint32_t>(bits >> 32));
}

std::string ShowList(const CDS_List& list) { return ShowAll(list.items, list.count); }

std::string ShowMap(CDS_Map& map)
{
    std::string s = "{";
    // Entries appear in iteration order, so comparing two of these strings compares the order of
    // the maps as well as their content.
    map.ForEach([&s](CDS_MapEntry* e) {
        if (s.size() > 1) s += ", ";
        s += Show(&e->key) + ": " + Show(&e->value);
    });
    return s + "}";
}

// A two-row array [[1, 'x'], [[2]]]: rows of different lengths and an
// array inside.
Val NestedArray()
{
    Val a;
    RValue_SetNewArray(a.p());
    // Rows must exist before a row is given its length, and the length before an item is set,
    // since each step writes into storage made by the one before.
    CSharedArray_EnsureRows(a.v.pArr, 2);
    CSharedArray_EnsureRowLength(&a.v.pArr->rows[0], 2);
    RValue_SetReal(&a.v.pArr->rows[0].items[0], 1);
    RValue_SetString(&a.v.pArr->rows[0].items[1], "x");
    CSharedArray_EnsureRowLength(&a.v.pArr->rows[1], 1);
    // This pointer is taken only after row 1 has its final length, because growing the row later
    // could move its items.
    RValue* inner = &a.v.pArr->rows[1].items[0];
    RValue_SetNewArray(inner);
    CSharedArray_EnsureRows(inner->pArr, 1);
    CSharedArray_EnsureRowLength(&inner->pArr->rows[0], 1);
    RValue_SetReal(&inner->pArr->rows[0].items[0], 2);
    return a;
}

// One of every kind the text form carries.
std::vector<Val> Mixed()
{
    // Other tests rely on positions and number: index 2 is the text with a zero byte, index 8 the
    // nested array, and the nine values exactly fill a 3 by 3 grid.
    std::vector<Val> v;
    v.push_back(Real(-2.5));
    v.push_back(Str("text"));
    // The length is given explicitly, since a string built from the bare literal would end at the
    // zero byte.
    v.push_back(Str(std::string("a\0b", 3)));
    v.push_back(Str(""));
    v.push_back(I32(-7));
    v.push_back(I64(int64_t{1} << 40));
    v.push_back(Bool(true));
    v.push_back(Undef());
    v.push_back(NestedArray());
    return v;
}

// ---- the form written ------------------------------------------------------------

TEST(DsText, ListTextsAreByteForByte)
{
    struct Case {
        std::vector<Val> values;
        const char* text;
    };
    // Each text is the tag, the count, then kind and payload. For "ab" that is kind 1, length 2
    // and the bytes 61 62. A bool has kind 13 but carries its value as a real, so true ends in the
    // eight bytes of 1.0.
    const Case cases[] = {
        {{}, "2E01000000000000"},
        {{Real(1)}, "2E0100000100000000000000000000000000F03F"},
        {{Str("ab")}, "2E0100000100000001000000020000006162"},
        {{I32(5)}, "2E010000010000000700000005000000"},
        {{I64(-1)}, "2E010000010000000A000000FFFFFFFFFFFFFFFF"},
        {{Bool(true)}, "2E010000010000000D000000000000000000F03F"},
        {{Undef()}, "2E0100000100000005000000"},  // undefined has no payload
    };
    for (const Case& c : cases) {
        CDS_List list;
        for (const Val& v : c.values) list.Add(v.p());
        EXPECT_EQ(Write(list), c.text);
    }
}

TEST(DsText, ArraysWriteRowsAndPointersNeverTheirAddress)
{
    CDS_List list;
    Val a = NestedArray();
    list.Add(a.p());
    Val ptr;
    // Any valid address will do here, as the expected text has zeros in its place.
    ptr.v.ptr = &list;
    ptr.v.kind = VALUE_PTR;
    list.Add(ptr.p());
    // The array: kind 2, 2 rows; [1, 'x']; [[2]].
    const std::string array = Hex32(2) + Hex32(2) + Hex32(2) + Hex32(0) + HexReal(1) + Hex32(1) +
                              Hex32(1) + "78" + Hex32(1) + Hex32(2) + Hex32(1) + Hex32(1) + Hex32(0) +
                              HexReal(2);
    // The pointer: kind 3 and eight zero bytes.
    const std::string expected = "2E010000" + Hex32(2) + array + Hex32(3) + "0000000000000000";
    EXPECT_EQ(Write(list), expected);

    CDS_List back;
    ASSERT_TRUE(back.ReadFromString(expected.c_str(), false));
    EXPECT_EQ(ShowList(back), "[array, undefined]");
    // The pointer came back as undefined, so a second write gives kind 5 with no payload. This is
    // the one value whose text changes on a round trip here.
    EXPECT_EQ(Write(back), "2E010000" + Hex32(2) + array + Hex32(5));
}

TEST(DsText, GridCellsGoColumnByColumn)
{
    CDS_Grid wide(2, 1);
    wide.SetCell(0, 0, Real(1).p());
    wide.SetCell(1, 0, Real(2).p());
    // The wide and the tall grid list the same cells in the same order and differ only in the
    // width and height words, so both shapes are needed to check the header.
    EXPECT_EQ(Write(wide), "5A020000" + Hex32(2) + Hex32(1) + Hex32(0) + HexReal(1) + Hex32(0) + HexReal(2));
    CDS_Grid tall(1, 2);
    tall.SetCell(0, 0, Real(1).p());
    tall.SetCell(0, 1, Real(2).p());
    EXPECT_EQ(Write(tall), "5A020000" + Hex32(1) + Hex32(2) + Hex32(0) + HexReal(1) + Hex32(0) + HexReal(2));

    CDS_Grid g(3, 2);
    // The value x * 10 + y is different in each cell (0, 1, 10, 11, 20, 21), so swapped axes would
    // show up.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) g.SetCell(x, y, Real(x * 10 + y).p());
    CDS_Grid back(1, 1);
    ASSERT_TRUE(back.ReadFromString(Write(g).c_str(), false));
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) EXPECT_EQ(back.Cell(x, y)->val, x * 10 + y);

    // A grid without cells still keeps its other dimension: the height of 4 must survive the trip
    // while no cell array is allocated.
    CDS_Grid empty(0, 4);
    EXPECT_EQ(Write(empty), "5A020000" + Hex32(0) + Hex32(4));
    ASSERT_TRUE(back.ReadFromString(Write(empty).c_str(), false));
    EXPECT_EQ(back.width, 0);
    EXPECT_EQ(back.height, 4);
    EXPECT_EQ(back.cells, nullptr);
}

TEST(DsText, PriorityWritesPrioritiesBeforeValues)
{
    CDS_Priority p;
    p.Add(Str("x").p(), Real(3).p());
    // One entry, then its priority as a real, then its value as a string of length 1. With several
    // entries all priorities come before the first value.
    EXPECT_EQ(Write(p), "F6010000" + Hex32(1) + Hex32(0) + HexReal(3) + Hex32(1) + Hex32(1) + "78");
}

TEST(DsText, StackAndQueueRecords)
{
    CDS_Stack s;
    s.Push(Real(1).p());
    s.Push(Real(2).p());
    // Stack values are written from the bottom up, so the top is last.
    EXPECT_EQ(Write(s), "66000000" + Hex32(2) + Hex32(0) + HexReal(1) + Hex32(0) + HexReal(2));

    // The queue writes every slot of its capacity, dequeued ones included.
    CDS_Queue q;
    q.Enqueue(Real(1).p());
    q.Enqueue(Real(2).p());
    q.Dequeue();
    std::string text =
        "CA000000" + Hex32(2) + Hex32(1) + Hex32(16) + Hex32(0) + HexReal(1) + Hex32(0) + HexReal(2);
    // The header words are tail 2, head 1 and capacity 16. The 14 slots that were never used are
    // written as the real 0.
    for (int i = 2; i < 16; ++i) text += Hex32(0) + HexReal(0);
    EXPECT_EQ(Write(q), text);
}

TEST(DsText, OwnedMarksAreWrittenAsTheirKindWordAlone)
{
    // The pools are global, so they are emptied before and after to keep this map from mixing with
    // those of other tests.
    DS_FreeAllPools();
    const int32_t inner = DSMap_Create();
    CDS_List list;
    Val marked;
    DS_SetOwnedIndex(marked.p(), KIND_MARK_MAP, inner);
    // The kind word holds the mark bits on top of the kind, and this whole word is what must
    // appear in the text.
    const uint32_t word = marked.v.kind;
    ASSERT_NE(word & KIND_MARKS, 0u);
    // The list does not own it: the value is only stored.
    list.Add(marked.p());
    list.Add(Real(4).p());
    std::string out;
    const std::string console = ConsoleText([&] { out = Write(list); });
    // No index follows the word. The record of the real 4 starts straight after it, which is why
    // the reader must not expect a payload for a marked kind.
    EXPECT_EQ(out, "2E010000" + Hex32(2) + Hex32(word) + Hex32(0) + HexReal(4));
    EXPECT_EQ(console, "Attempting to WriteValue for unsupported type " +
                           std::to_string(static_cast<int32_t>(word)) + "\n");

    CDS_List back;
    ConsoleText([&] { EXPECT_TRUE(back.ReadFromString(out.c_str(), false)); });
    EXPECT_EQ(ShowList(back), "[undefined, 4]");
    // The raw word is compared because a mark bit left in it would make the new list look like an
    // owner of the map. The map itself must be unaffected by the trip.
    EXPECT_EQ(back.items[0].kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_TRUE(DS_Exists(inner, DS_TYPE_MAP));
    DS_FreeAllPools();
}

// ---- round trips ------------------------------------------------------------------

TEST(DsText, EveryContainerKindRoundTrips)
{
    const std::vector<Val> values = Mixed();
    const auto n = static_cast<int32_t>(values.size());

    CDS_List list;
    for (const Val& v : values) list.Add(v.p());
    CDS_List list2;
    // An entry is put in first to show that reading replaces the content and does not append to
    // it.
    list2.Add(Real(99).p());
    ASSERT_TRUE(list2.ReadFromString(Write(list).c_str(), false));
    EXPECT_EQ(ShowList(list2), ShowList(list));
    // Reading allocates exactly as many slots as there are values, unlike Add, which may leave
    // spare room.
    EXPECT_EQ(list2.capacity, n);
    EXPECT_EQ(Write(list2), Write(list));
    EXPECT_EQ(RValue_StringText(&list2.items[2])[2], 'b');  // the zero byte inside survives
    EXPECT_EQ(list2.items[2].pStr->length, 3);

    CDS_Stack stack;
    for (const Val& v : values) stack.Push(v.p());
    CDS_Stack stack2;
    ASSERT_TRUE(stack2.ReadFromString(Write(stack).c_str(), false));
    EXPECT_EQ(ShowAll(stack2.items, stack2.count), ShowAll(stack.items, stack.count));
    EXPECT_EQ(Write(stack2), Write(stack));

    CDS_Queue queue;
    for (const Val& v : values) queue.Enqueue(v.p());
    // One dequeued slot makes head 1, so the trip also covers an entry that is no longer in the
    // queue but is still written.
    queue.Dequeue();
    CDS_Queue queue2;
    ASSERT_TRUE(queue2.ReadFromString(Write(queue).c_str(), false));
    EXPECT_EQ(queue2.head, 1);
    EXPECT_EQ(queue2.tail, n);
    EXPECT_EQ(queue2.capacity, queue.capacity);
    EXPECT_EQ(Show(queue2.Head()), Show(values[1]));
    EXPECT_EQ(Write(queue2), Write(queue));

    CDS_Priority priority;
    for (int32_t i = 0; i < n; ++i) priority.Add(values[i].p(), Real(i).p());
    CDS_Priority priority2;
    ASSERT_TRUE(priority2.ReadFromString(Write(priority).c_str(), false));
    EXPECT_EQ(ShowAll(priority2.values, priority2.count), ShowAll(priority.values, n));
    EXPECT_EQ(ShowAll(priority2.priorities, priority2.count), ShowAll(priority.priorities, n));
    EXPECT_EQ(Write(priority2), Write(priority));

    CDS_Grid grid(3, 3);
    for (int32_t i = 0; i < n; ++i) grid.SetCell(i % 3, i / 3, values[i].p());
    CDS_Grid grid2(1, 1);
    ASSERT_TRUE(grid2.ReadFromString(Write(grid).c_str(), false));
    EXPECT_EQ(ShowAll(grid2.cells, 9), ShowAll(grid.cells, 9));
    EXPECT_EQ(Write(grid2), Write(grid));

    CDS_Map map;
    for (int32_t i = 0; i < n; ++i) map.Add(Real(i).p(), values[i].p());
    // A string key joins the number keys 0 to 8, so both kinds of key pass through the text.
    map.Add(Str("k").p(), Str("v").p());
    CDS_Map map2;
    ASSERT_TRUE(map2.ReadFromString(Write(map).c_str(), false));
    EXPECT_EQ(ShowMap(map2), ShowMap(map));
    EXPECT_EQ(Write(map2), Write(map));

    // The nested array came back as an array of the same shape.
    const RValue* a = &list2.items[8];
    ASSERT_EQ(a->Kind(), VALUE_ARRAY);
    ASSERT_EQ(a->pArr->rowCount, 2);
    // An array records the value that owns it. After reading, that must be the value in its final
    // slot, and the same holds for the array nested inside.
    EXPECT_EQ(a->pArr->owner, a);
    EXPECT_EQ(Show(&a->pArr->rows[0].items[1]), "'x'");
    const RValue* inner = &a->pArr->rows[1].items[0];
    ASSERT_EQ(inner->Kind(), VALUE_ARRAY);
    EXPECT_EQ(inner->pArr->owner, inner);
    EXPECT_EQ(inner->pArr->rows[0].items[0].val, 2);
}

TEST(DsText, DeeplyNestedArraysAreCutSoTheTextReadsBack)
{
    Val top;
    RValue* v = top.p();
    // Builds a chain of arrays with one row and one item each, ten levels deeper than the writer
    // follows. Each turn moves v to the single item of the array just made.
    for (int depth = 0; depth < kDSTextMaxArrayDepth + 10; ++depth) {
        RValue_SetNewArray(v);
        CSharedArray_EnsureRows(v->pArr, 1);
        CSharedArray_EnsureRowLength(&v->pArr->rows[0], 1);
        v = &v->pArr->rows[0].items[0];
    }
    CDS_List list;
    list.Add(top.p());
    const std::string text = Write(list);
    CDS_List back;
    ASSERT_TRUE(back.ReadFromString(text.c_str(), false));
    int depth = 0;
    // Counts levels until a value is no array or is an array without rows, so the level where the
    // writer cut the chain is not counted.
    for (const RValue* r = &back.items[0]; r->Kind() == VALUE_ARRAY && r->pArr->rowCount > 0;
         r = &r->pArr->rows[0].items[0])
        ++depth;
    EXPECT_EQ(depth, kDSTextMaxArrayDepth);

    // A text nesting deeper than the writer ever does is refused.
    std::string deep = "2E010000" + Hex32(1);
    // The loop includes the limit itself and so nests one array more than allowed: each level is
    // kind 2, one row, one item. The undefined at the end makes the text complete, so depth is the
    // only reason to refuse it.
    for (int i = 0; i <= kDSTextMaxArrayDepth; ++i) deep += Hex32(2) + Hex32(1) + Hex32(1);
    deep += Hex32(5);
    EXPECT_FALSE(back.ReadFromString(deep.c_str(), false));
}

// Runs fn in a child process; true when it ended normally within the time.
bool FinishesWithin(int seconds, void (*fn)())
{
    // A separate process is used because a write that never ends could not be stopped from inside
    // the test.
    const pid_t child = fork();
    if (child == 0) {
        fn();
        // _exit leaves without running the exit handlers or flushing the buffers inherited from
        // the parent, which would otherwise run or print twice.
        _exit(0);
    }
    // Polls every 10 milliseconds, so 20 seconds are 2000 rounds. WNOHANG makes waitpid return 0
    // at once while the child still runs. A crash or a nonzero exit code gives false without
    // waiting for the rest of the time.
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(child, SIGKILL);
    // The killed child is waited for so that it does not stay behind as a zombie.
    waitpid(child, nullptr, 0);
    return false;
}

// a = [b, b] and b = [a, a]: every walk down doubles, so a write that only
// counted levels would take 2^64 steps.
void WriteArraysThatHoldEachOtherTwice()
{
    Val a, b;
    RValue_SetNewArray(a.p());
    RValue_SetNewArray(b.p());
    for (int32_t j : {0, 1}) {
        CSharedArray::SetElement(a.p(), b.p(), j);
        CSharedArray::SetElement(b.p(), a.p(), j);
    }
    CDS_List list;
    list.Add(a.p());
    const std::string listText = Write(list);
    CDS_Map map;
    map.Add(Str("k").p(), a.p());
    const std::string mapText = Write(map);
    CDS_Grid grid(2, 1);
    grid.SetCell(1, 0, a.p());
    const std::string gridText = Write(grid);
    // Each reads back: a holds b twice, b holds (an empty) a twice.
    CDS_List back;
    // Failed checks leave with a nonzero code, since a test assertion in the child would not reach
    // the parent. The different codes tell which check failed.
    if (!back.ReadFromString(listText.c_str(), false) || back.count != 1) _exit(2);
    const CSharedArray* top = back.items[0].pArr;
    if (!top || top->rows[0].length != 2 || top->rows[0].items[0].pArr->rows[0].length != 2) _exit(3);
    // The path is a, then b, then a again. The second a is already being written further up, so it
    // appears as an array with no rows.
    if (top->rows[0].items[0].pArr->rows[0].items[0].pArr->rowCount != 0) _exit(4);
    // Break the cycle so the records go.
    RValue zero = RValue_Real(0);
    // b holds a in two places, so both must be overwritten before the cycle is gone.
    CSharedArray::SetElement(b.p(), &zero, 0);
    CSharedArray::SetElement(b.p(), &zero, 1);
}

TEST(DsText, AnArrayThatHoldsItselfIsWrittenOnceOnEachWay)
{
    EXPECT_TRUE(FinishesWithin(20, WriteArraysThatHoldEachOtherTwice));
}

// ---- reading: formats ---------------------------------------------------------------

TEST(DsText, OldRecordsReadOnlyRealsStringsAndArrays)
{
    // Tag 301: the int32 word has no payload and reads as the integer 0.
    CDS_List list;
    // Three values whose kind words are 7, 1 and 13. Only the string has a payload here; a reader
    // that took one for kind 7 would swallow the following word and lose its place.
    const std::string text = "2D010000" + Hex32(3) + Hex32(7) + Hex32(1) + Hex32(1) + "61" + Hex32(13);
    ASSERT_TRUE(list.ReadFromString(text.c_str(), false));
    EXPECT_EQ(ShowList(list), "[i0, 'a', false]");

    // The same words under tag 302 carry their payloads.
    const std::string current = "2E010000" + Hex32(1) + Hex32(7) + Hex32(9);
    ASSERT_TRUE(list.ReadFromString(current.c_str(), false));
    EXPECT_EQ(ShowList(list), "[i9]");
}

TEST(DsText, LegacyFlagReadsEveryRecordAsRealThenString)
{
    // Kind word (any), a real that is dropped, then the text kept.
    const std::string rec = Hex32(7) + HexReal(5) + Hex32(2) + "6869";
    const std::string empty = Hex32(0) + HexReal(1) + Hex32(0);
    // The tags stand for 101 and 102. With the flag set both read the old record, so the flag
    // overrides what the tag would select.
    for (const char* tag : {"65000000", "66000000"}) {
        CDS_Stack s;
        ASSERT_TRUE(s.ReadFromString((std::string(tag) + Hex32(2) + rec + empty).c_str(), true));
        EXPECT_EQ(ShowAll(s.items, s.count), "['hi', '']");
    }
    CDS_Priority p;
    // The record order is the same as in the current form: the first is the priority and the
    // second the value.
    ASSERT_TRUE(p.ReadFromString(("F6010000" + Hex32(1) + rec + empty).c_str(), true));
    EXPECT_EQ(Show(&p.priorities[0]), "'hi'");
    EXPECT_EQ(Show(&p.values[0]), "''");
}

TEST(DsText, MapReadsBothTagsAndIgnoresTheFlag)
{
    const std::string body = Hex32(1) + Hex32(1) + Hex32(1) + "6B" + Hex32(7) + Hex32(3);
    // These are 401 and 402. Unlike the older list tag, 401 still reads the payload of an int32,
    // so one body serves both tags.
    for (const char* tag : {"91010000", "92010000"}) {
        for (bool flag : {false, true}) {
            CDS_Map map;
            ASSERT_TRUE(map.ReadFromString((tag + body).c_str(), flag)) << tag;
            EXPECT_EQ(ShowMap(map), "{'k': i3}");
        }
    }
    // A repeated key keeps its first value.
    CDS_Map map;
    const std::string twice = "92010000" + Hex32(2) + Hex32(0) + HexReal(1) + Hex32(0) + HexReal(2) +
                              Hex32(0) + HexReal(1) + Hex32(0) + HexReal(3);
    ASSERT_TRUE(map.ReadFromString(twice.c_str(), false));
    EXPECT_EQ(ShowMap(map), "{1: 2}");
}

TEST(DsText, MapColonForm)
{
    CDS_Map map;
    map.Add(Str("old").p(), Real(1).p());
    // The form is a type digit, the key and the value. Reals are written here with the highest
    // digit first, the reverse of HexReal, so 3FF0000000000000 is 1.
    ASSERT_TRUE(map.ReadFromString("1:61:3FF0000000000000", false));
    EXPECT_EQ(ShowMap(map), "{'a': 1}");

    struct Case {
        const char* text;
        const char* map;
    };
    // The type digit selects the kinds: 0 is real and real, 1 string and real, 2 real and string,
    // 3 string and string. Short reals are filled with zeros on the right, so 3FF reads as
    // 3FF0000000000000, which is 1, and a single 4 reads as 2.
    const Case cases[] = {
        // type 3: string key and string value; ',' or ':' between items.
        {"3:6162,6364", "{'ab': 'cd'}"},
        // type 0: both reals; fewer digits fill the high nibbles.
        {"0:4000000000000000:3FF", "{2: 1}"},
        // More than 16 digits: the extra ones are ignored.
        {"0:3FF00000000000001234,4", "{1: 2}"},
        // Two entries; type 2 has a real key and a string value.
        {"2:4008000000000000,7A,1:78:4014000000000000", "{3: 'z', 'x': 5}"},
        // Keys are not compared: a repeated key gives two entries.
        {"1:61:3FF0000000000000,1:61:4000000000000000", "{'a': 1, 'a': 2}"},
        // An empty string key.
        {"1::3FF0000000000000", "{'': 1}"},
    };
    for (const Case& c : cases) {
        CDS_Map m;
        ASSERT_TRUE(m.ReadFromString(c.text, false)) << c.text;
        EXPECT_EQ(ShowMap(m), c.map) << c.text;
    }
    // Malformed colon texts change nothing.
    for (const char* bad : {"4:61:3F", "1:6:3F", "1:61", "1:6G:3F", "1;61:3F", "1:61:3F,9"}) {
        // The bad texts cover an unknown type, an odd number of digits, an absent value, a
        // character that is not hexadecimal and a wrong separator. The last has a good first entry
        // and a broken second, so nothing may be stored until the whole text has been parsed.
        CDS_Map m;
        m.Add(Str("kept").p(), Real(1).p());
        EXPECT_FALSE(m.ReadFromString(bad, false)) << bad;
        EXPECT_EQ(ShowMap(m), "{'kept': 1}") << bad;
    }
}

// ---- reading: texts that are refused -------------------------------------------------

// Every container must refuse a text and keep its data.
struct Refusal {
    const char* what;
    std::string text;
};

template <class T>
void ExpectRefused(T& container, const std::vector<Refusal>& cases)
{
    // Writing the container before and after compares its whole saved state, not just its size.
    const std::string before = Write(container);
    for (const Refusal& c : cases) {
        // Starts as true so that the check fails if the read never takes place. Console output is
        // captured because some refused texts may print a line about their kind.
        bool read = true;
        ConsoleText([&] { read = container.ReadFromString(c.text.c_str(), false); });
        EXPECT_FALSE(read) << c.what;
        EXPECT_EQ(Write(container), before) << c.what;
    }
}

TEST(DsText, BadTextsAreRefusedAndTheDataKept)
{
    const std::string list = "2E010000";
    // Each case breaks one field and keeps what precedes it valid, so the refusal comes from that
    // field. The count 0x7FFFFFFF must be weighed against the text that is left before it is used
    // as a size, and FEFFFFFF is a row length of -2.
    const std::vector<Refusal> listCases = {
        {"null", ""},
        {"not hex", "xyz"},
        {"another kind's tag", "66000000" + Hex32(0)},
        {"no count", list},
        {"negative count", list + "FFFFFFFF"},
        {"count beyond the text", list + "FFFFFF7F" + Hex32(5)},
        {"negative string length", list + Hex32(1) + Hex32(1) + "FFFFFFFF"},
        {"string longer than the text", list + Hex32(1) + Hex32(1) + Hex32(3) + "6162"},
        {"real cut short", list + Hex32(1) + Hex32(0) + "000000"},
        {"negative array rows", list + Hex32(1) + Hex32(2) + "FFFFFFFF"},
        {"negative row length", list + Hex32(1) + Hex32(2) + Hex32(1) + "FEFFFFFF"},
        {"unknown kind word", list + Hex32(1) + Hex32(99)},
        {"unknown kind word with a mark", list + Hex32(1) + Hex32(0x80000063u)},
    };
    CDS_List l;
    l.Add(Real(1).p());
    l.Add(Str("s").p());
    ExpectRefused(l, listCases);

    CDS_Queue q;
    q.Enqueue(Real(1).p());
    // The queue words are tail, head and capacity. The second case promises four slots but holds a
    // single value.
    ExpectRefused(q, {{"negative capacity", "CA000000" + Hex32(0) + Hex32(0) + "FFFFFFFF"},
                      {"capacity beyond the text", "CA000000" + Hex32(1) + Hex32(0) + Hex32(4) + Hex32(5)}});

    CDS_Grid g(1, 1);
    g.SetCell(0, 0, Real(3).p());
    // In the last case 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits. A wrapped
    // product would pass for a grid without cells, so the size has to be checked in a wider type.
    ExpectRefused(g, {{"negative width", "5A020000FFFFFFFF" + Hex32(1) + Hex32(5)},
                      {"cells beyond the text", "5A020000" + Hex32(2) + Hex32(2) + Hex32(5)},
                      {"size beyond 32 bits", "5A020000" + Hex32(0x10000) + Hex32(0x10000)}});

    CDS_Priority p;
    p.Add(Real(1).p(), Real(2).p());
    ExpectRefused(p, {{"values missing", "F6010000" + Hex32(1) + Hex32(5)},
                      {"negative count", "F6010000FFFFFFFF"}});

    CDS_Map m;
    m.Add(Str("a").p(), Real(1).p());
    // The third case announces two pairs, which are four values, but has only two values.
    ExpectRefused(m, {{"one character", "9"},
                      {"xyz", "xyz"},
                      {"pairs beyond the text", "92010000" + Hex32(2) + Hex32(5) + Hex32(5)},
                      {"negative count", "92010000FFFFFFFF"},
                      {"wrong tag", "2E010000" + Hex32(0)}});
}

TEST(DsText, EveryCutOfAWrittenTextIsRefused)
{
    const std::vector<Val> values = Mixed();
    CDS_List list;
    for (const Val& v : values) list.Add(v.p());
    CDS_Map map;
    for (size_t i = 0; i < values.size(); ++i) map.Add(Real(static_cast<double>(i)).p(), values[i].p());
    CDS_Grid grid(3, 3);
    for (size_t i = 0; i < values.size(); ++i)
        grid.SetCell(static_cast<int32_t>(i % 3), static_cast<int32_t>(i / 3), values[i].p());

    auto cuts = [](const std::string& full) {
        std::vector<Refusal> c;
        // Cuts fall on whole bytes, two digits each, from the first byte up to one byte short of
        // the full text. The counts stand at the front, so each cut leaves a promised byte unread.
        // A text of 16 digits gives 7 cuts.
        for (size_t n = 2; n < full.size(); n += 2) c.push_back({"cut", full.substr(0, n)});
        return c;
    };
    CDS_List l;
    l.Add(Str("kept").p());
    ExpectRefused(l, cuts(Write(list)));
    CDS_Map m;
    m.Add(Str("kept").p(), Real(1).p());
    ExpectRefused(m, cuts(Write(map)));
    CDS_Grid g(1, 1);
    ExpectRefused(g, cuts(Write(grid)));
}

TEST(DsText, QueueHeadAndTailAreClampedIntoTheSlots)
{
    CDS_Queue q;
    // tail 9 and head 7 with 2 slots: both end at the capacity.
    const std::string text =
        "CA000000" + Hex32(9) + Hex32(7) + Hex32(2) + Hex32(0) + HexReal(1) + Hex32(0) + HexReal(2);
    // Both words are limited to the range from 0 to the capacity. An out of range position is thus
    // corrected, not refused, and head never ends above tail in these cases.
    ASSERT_TRUE(q.ReadFromString(text.c_str(), false));
    EXPECT_EQ(q.tail, 2);
    EXPECT_EQ(q.head, 2);
    EXPECT_TRUE(q.Empty());
    // The sixteen F digits are two words of -1, for tail and head. Both are raised to 0, so the
    // single slot read counts as unused.
    const std::string negative = "CA000000FFFFFFFFFFFFFFFF" + Hex32(1) + Hex32(0) + HexReal(1);
    ASSERT_TRUE(q.ReadFromString(negative.c_str(), false));
    EXPECT_EQ(q.tail, 0);
    EXPECT_EQ(q.head, 0);
}

TEST(DsText, KindsWithoutPayloadReadAsUndefinedWithAConsoleLine)
{
    CDS_List list;
    const std::string text = "2E010000" + Hex32(1) + Hex32(VALUE_OBJECT);
    std::string console = ConsoleText([&] { EXPECT_TRUE(list.ReadFromString(text.c_str(), false)); });
    EXPECT_EQ(ShowList(list), "[undefined]");
    // The kind word is followed by nothing, so the reader reports it, stores undefined and still
    // accepts the text.
    EXPECT_EQ(console, "Attempting to ReadValue for unsupported type 6\n");
}

TEST(DsText, ReadValueReleasesTheOldContent)
{
    CStream stream;
    WriteValue(&stream, Str("new").p());
    // Writing leaves the position behind the record, so the stream is rewound before it is read.
    stream.SetPosition(0);
    Val v = Str("old");
    ASSERT_TRUE(ReadValue(v.p(), &stream, DS_TEXT_MODE_CURRENT));
    EXPECT_EQ(Show(v), "'new'");
    // Nothing left: false, and the value is undefined.
    EXPECT_FALSE(ReadValue(v.p(), &stream, DS_TEXT_MODE_CURRENT));
    EXPECT_EQ(Show(v), "undefined");
}

}  // namespace

/*
 * Tests CVariableList, a hash table from ids, names or other values to RValues, first in memory
 * and then in its saved form. A node's hash picks one of 64 chains by its low six bits, new nodes
 * go to the head of their chain, and removed nodes go back to a pool shared between lists. Values
 * that hold strings or arrays are counted references, so many tests follow the count through set,
 * copy, clear and load. The installed services and the marking of unset reads are global, and the
 * fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Value.h"
#include "Memory/Memory_CRC32.h"
#include "Object/Object_VarList.h"

namespace {

// The list is destroyed with the fixture, after TearDown, so by then the default services are back
// in place. Nodes inserted into it belong to it and need no freeing by the test.
struct VarList : ::testing::Test {
    void TearDown() override
    {
        CVariableList_SetServices({});
        CVariableList_SetMarkUnsetReads(false);
    }
    CVariableList list;
};

// Searches all chains by pointer instead of working from the hash, so it reports where a node
// really is. Returns -1 for a node that is not in the list.
int BucketOf(const CVariableList& list, const CVariableListNode* node)
{
    for (int b = 0; b < VARLIST_BUCKETS; ++b)
        for (const CVariableListNode* n = list.buckets[b]; n; n = n->next)
            if (n == node) return b;
    return -1;
}

// Reads the key as a 32-bit id without looking at its kind, so it only makes sense for lists whose
// nodes are all keyed by id.
std::vector<int32_t> IdsInOrder(const CVariableList& list)
{
    std::vector<int32_t> ids;
    for (CVariableListIterator it(list); !it.Done(); it.Next()) ids.push_back(it.Node()->key.v32);
    return ids;
}

// The returned value holds one reference to a new string. The caller has to release it with
// RValue::Clear.
RValue Str(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

TEST_F(VarList, BucketsFollowTheIdAndTheNamesCrc)
{
    CVariableListNode* id = CVariableList_NewIdNode(100005);
    list.InsertNode(id);
    // 100005 is 1562 * 64 + 37, so the node belongs in bucket 37. A new id node starts out as the
    // number 0, not as undefined.
    EXPECT_EQ(BucketOf(list, id), 100005 & 63);
    EXPECT_EQ(id->key.kind, VALUE_INT32);
    EXPECT_EQ(id->value.kind, VALUE_REAL);
    EXPECT_EQ(id->value.val, 0.0);

    // CRC-32 of "abc" without the final inversion is 0xCADBBE3D.
    CVariableListNode* name = CVariableList_NewNameNode("abc");
    list.InsertNode(name);
    // The hash field is signed, hence the cast. The low six bits of 0x3D are 61, the bucket
    // expected on the next line.
    EXPECT_EQ(static_cast<uint32_t>(name->hash), 0xCADBBE3Du);
    EXPECT_EQ(BucketOf(list, name), 61);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.Find("abc"), name);
    EXPECT_EQ(list.FindNode(100005), id);
    EXPECT_TRUE(list.Contains(100005));
    EXPECT_FALSE(list.Contains(100006));
}

TEST_F(VarList, NamesSharingABucketAreTold)
{
    // Two names whose CRCs share their low 6 bits.
    std::string first = "name0", second;
    const uint32_t bucket = CRC32_String(first.c_str()) & 63;
    // Starts at 1 because name0 is already taken as the first name. With 64 buckets a match turns
    // up after some dozens of tries on average.
    for (int i = 1; second.empty(); ++i) {
        std::string candidate = "name" + std::to_string(i);
        if ((CRC32_String(candidate.c_str()) & 63) == bucket) second = candidate;
    }
    CVariableListNode* a = CVariableList_NewNameNode(first.c_str());
    CVariableListNode* b = CVariableList_NewNameNode(second.c_str());
    list.InsertNode(a);
    list.InsertNode(b);
    ASSERT_EQ(BucketOf(list, a), BucketOf(list, b));
    // Both names are in one chain, so the hash has only narrowed the search and the names
    // themselves must decide which node is returned.
    EXPECT_EQ(list.Find(first.c_str()), a);
    EXPECT_EQ(list.Find(second.c_str()), b);
    EXPECT_EQ(list.Find("name-absent"), nullptr);
    EXPECT_EQ(list.Find(nullptr), nullptr);
}

TEST_F(VarList, LookupsCompareTheKeysKind)
{
    // An id equal to a name's CRC does not make the id node a name node.
    const int32_t crc = static_cast<int32_t>(CRC32_String("x"));
    // The id and the name "x" give the same hash and so the same chain. The lookup by name does
    // meet this node and has to turn it down by the kind of its key.
    CVariableListNode* id = CVariableList_NewIdNode(crc);
    list.InsertNode(id);
    EXPECT_EQ(list.Find("x"), nullptr);
    EXPECT_EQ(list.FindNode(crc), id);

    // A name node is never found by id, whatever its payload word holds.
    CVariableListNode* name = CVariableList_NewNameNode("y");
    const auto payloadWord = static_cast<int32_t>(reinterpret_cast<uintptr_t>(name->key.pStr));
    // InsertNode takes the bucket from this field, so it has to be changed before the insert.
    // FindNode then walks the very chain that holds the name node, and only the kind of the key
    // keeps it from matching.
    name->hash = payloadWord;  // even in the bucket that word picks
    list.InsertNode(name);
    EXPECT_EQ(list.FindNode(payloadWord), nullptr);

    // A value node keyed by an int64 5 sits in bucket 5 and is no id node.
    RValue wide;
    wide.v64 = 5;
    wide.flags = 0;
    wide.kind = VALUE_INT64;
    CVariableListNode* keyed = CVariableList_NewValueNode(&wide);
    RValue_SetReal(&keyed->value, 1.0);
    list.InsertNode(keyed);
    EXPECT_EQ(BucketOf(list, keyed), 5);
    EXPECT_EQ(list.FindNode(5), nullptr);
    EXPECT_EQ(list.FindByValue(&wide), keyed);
}

TEST_F(VarList, FindByValueMatchesKeysOfTheSameKind)
{
    RValue real = RValue_Real(2.5);
    CVariableListNode* byReal = CVariableList_NewValueNode(&real);
    list.InsertNode(byReal);
    RValue text = Str("k");
    CVariableListNode* byText = CVariableList_NewValueNode(&text);
    list.InsertNode(byText);
    list.InsertNode(CVariableList_NewIdNode(7));

    struct Case { RValue key; const CVariableListNode* found; };
    // Differs from 2.5 by more than a double's rounding, yet must match: real keys are compared
    // with a tolerance, one wide enough for 1e-12 and too narrow for 0.0001.
    RValue near = RValue_Real(2.5 + 1e-12);
    RValue far = RValue_Real(2.5001);
    RValue seven = RValue_Real(7.0);
    // A separate string with the same text as the key, so a match shows that strings are compared
    // by content and not by pointer.
    RValue otherText = Str("k");
    RValue int2;
    // Clears the full 64 bits first, so that no stray bits are left beside the 32-bit value.
    int2.v64 = 0;
    int2.v32 = 2;
    int2.flags = 0;
    int2.kind = VALUE_INT32;
    // The real 7.0 must not find the id node 7, nor the integer 2 the node keyed by 2.5: numbers
    // of different kinds are different keys.
    const Case cases[] = {{near, byReal}, {far, nullptr}, {otherText, byText},
                          {seven, nullptr}, {int2, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(list.FindByValue(&c.key), c.found) << c.key.Kind();
    // A name node is keyed by a string too, and found by value.
    CVariableListNode* name = CVariableList_NewNameNode("named");
    list.InsertNode(name);
    RValue namedKey = Str("named");
    EXPECT_EQ(list.FindByValue(&namedKey), name);
    RValue::Clear(&namedKey);
    RValue::Clear(&otherText);
    RValue::Clear(&text);
}

TEST_F(VarList, IterationRunsBucketsUpwardNewestFirst)
{
    EXPECT_TRUE(CVariableListIterator(list).Done());
    RValue one = RValue_Real(1.0);
    // 1, 65 and 129 share bucket 1; 0 and 2 sit on either side.
    for (int32_t id : {2, 1, 65, 129, 0}) list.SetVar(id, ARRAY_INDEX_NONE, &one);
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{0, 129, 65, 1, 2}));

    // A copy reverses each chain.
    CVariableList copy;
    copy.CopyFrom(list);
    // Copying walks 129, 65, 1 and puts each at the head of its chain, which leaves 1, 65, 129.
    // Copying the copy would turn the order round again.
    EXPECT_EQ(IdsInOrder(copy), (std::vector<int32_t>{0, 1, 65, 129, 2}));
    EXPECT_EQ(copy.count, 5);
    // Copying starts by replacing what the target holds, so without a check for the same list this
    // call would empty its own source.
    copy.CopyFrom(copy);  // onto itself: unchanged
    EXPECT_EQ(copy.count, 5);
}

TEST_F(VarList, CopiesHoldTheirOwnReferences)
{
    RValue text = Str("shared");
    list.SetVar(3, ARRAY_INDEX_NONE, &text);
    // One reference is held by text and one by the node. The copy brings it to 3, the end of the
    // copy's scope takes it back to 2, and Clear leaves only the one held by text.
    EXPECT_EQ(text.pStr->refCount, 2);
    {
        CVariableList copy;
        copy.CopyFrom(list);
        EXPECT_EQ(text.pStr->refCount, 3);
        EXPECT_EQ(copy.FindNode(3)->hash, 3);
    }
    EXPECT_EQ(text.pStr->refCount, 2);
    list.Clear();
    EXPECT_EQ(text.pStr->refCount, 1);
    EXPECT_EQ(list.count, 0);
    RValue::Clear(&text);
}

TEST_F(VarList, RemoveNodeUnlinksFromAnywhereInTheChain)
{
    RValue one = RValue_Real(1.0);
    for (int32_t id : {1, 65, 129, 193}) list.SetVar(id, ARRAY_INDEX_NONE, &one);
    // Chain: 193, 129, 65, 1. Take the middle, the head and the tail.
    for (int32_t id : {129, 193, 1}) {
        // Taken anew on each pass, because the pool is global and its size depends on what ran
        // before. Removal must return exactly one node to it.
        const int32_t pooled = CVariableList_PooledNodes();
        list.RemoveNode(list.FindNode(id));
        EXPECT_EQ(list.FindNode(id), nullptr) << id;
        EXPECT_EQ(CVariableList_PooledNodes(), pooled + 1);
    }
    EXPECT_EQ(IdsInOrder(list), std::vector<int32_t>{65});
    EXPECT_EQ(list.count, 1);

    // A node of another list is left alone.
    CVariableList other;
    other.SetVar(65, ARRAY_INDEX_NONE, &one);
    // The other list's node has the same id and bucket as the 65 still in this list. Only a
    // comparison by pointer keeps RemoveNode from taking out the wrong one.
    list.RemoveNode(other.FindNode(65));
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(other.count, 1);
    EXPECT_NE(other.FindNode(65), nullptr);
}

TEST_F(VarList, FreedNodesAreReusedFromThePool)
{
    CVariableListNode* node = CVariableList_NewNameNode("gone");
    list.InsertNode(node);
    list.RemoveNode(node);
    // Reading the node after its removal works because a pooled node keeps its memory. Key and
    // value are both reset, so the pool holds on to no strings or arrays.
    EXPECT_EQ(node->key.kind, VALUE_UNDEFINED);
    EXPECT_EQ(node->value.kind, VALUE_UNDEFINED);
    // The pool hands out the node freed last. This call really takes it, and since it never enters
    // a list it has to be freed by hand.
    EXPECT_EQ(CVariableList_NewIdNode(4), node);
    CVariableList_FreeNode(node);
}

TEST_F(VarList, GetAndSetById)
{
    RValue out = RValue_Undefined();
    // Set beforehand to show that a successful read clears the failure flag left by an earlier
    // one.
    g_ArrayAccessFailure.failed = 1;
    EXPECT_TRUE(list.GetVar(100001, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.val, 0.0);
    EXPECT_EQ(g_ArrayAccessFailure.failed, 0);
    EXPECT_EQ(list.count, 0);  // reading does not make a node

    CVariableList_SetMarkUnsetReads(true);
    // With marking on, reading a missing variable returns false and a marker value; with it off,
    // the same read returns true and 0. The switch is turned off again at once, as the reads below
    // expect the default.
    EXPECT_FALSE(list.GetVar(100001, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, VARLIST_UNSET_MARKER);
    CVariableList_SetMarkUnsetReads(false);

    RValue text = Str("value");
    list.SetVar(100001, ARRAY_INDEX_NONE, &text);
    list.SetVar(100001, ARRAY_INDEX_NONE, &text);
    EXPECT_EQ(list.count, 1);
    EXPECT_TRUE(list.GetVar(100001, ARRAY_INDEX_NONE, &out));
    EXPECT_STREQ(RValue_StringText(&out), "value");
    // One reference each for text, the node and out. Setting the same value twice releases the old
    // reference, or the count would be 4.
    EXPECT_EQ(text.pStr->refCount, 3);

    // Elements: [1][2] of a new array, then read back and out of range.
    RValue five = RValue_Real(5.0);
    // Row and column are packed into one index as row * ARRAY_INDEX_STRIDE + column. Writing an
    // element of a variable that does not exist yet makes both the node and its array.
    list.SetVar(100002, 1 * ARRAY_INDEX_STRIDE + 2, &five);
    EXPECT_TRUE(list.GetVar(100002, 1 * ARRAY_INDEX_STRIDE + 2, &out));
    EXPECT_EQ(out.val, 5.0);
    // Row 3 was never written, so the read fails: it returns false, raises the failure flag and
    // still leaves a usable 0 in out.
    EXPECT_FALSE(list.GetVar(100002, 3 * ARRAY_INDEX_STRIDE, &out));
    EXPECT_EQ(g_ArrayAccessFailure.failed, 1);
    EXPECT_EQ(out.val, 0.0);

    // An element write into an array the node shares with another value's
    // own array gives the node a copy; the other value keeps its elements.
    RValue outer = RValue_Undefined();
    RValue_SetReal(RValue_ArrayElementForWrite(&outer, 0), 1.0);
    list.SetVar(100003, ARRAY_INDEX_NONE, &outer);
    // After the plain set, the node and outer share one array. This write has to split them first;
    // the count of 1 checked further on shows that the node let go of the shared array.
    list.SetVar(100003, 0, &five);
    EXPECT_EQ(RValue_AsArray(&outer, 0)->val, 1.0);
    EXPECT_TRUE(list.GetVar(100003, 0, &out));
    EXPECT_EQ(out.val, 5.0);
    EXPECT_EQ(outer.pArr->refCount, 1);
    RValue::Clear(&outer);
    RValue::Clear(&out);
    RValue::Clear(&text);
}

// The services of the variable layer, stood in for.
int g_reads = 0, g_targetClears = 0;
// Takes the place of the service that reads a slot. It has to copy the value itself, because
// GetVar leaves filling out to the service.
bool CountingRead(RValue* out, RValue* slot, int32_t)
{
    ++g_reads;
    RValue::Assign(out, slot);
    return true;
}
void CountingClear() { ++g_targetClears; }

TEST_F(VarList, ReadsGoThroughTheInstalledServices)
{
    CVariableListServices services;
    services.readSlot = CountingRead;
    services.clearTargetNotFound = CountingClear;
    CVariableList_SetServices(services);
    RValue one = RValue_Real(1.0);
    RValue out = RValue_Undefined();
    list.SetVar(9, ARRAY_INDEX_NONE, &one);
    list.GetVar(9, ARRAY_INDEX_NONE, &out);
    list.GetVar(10, ARRAY_INDEX_NONE, &out);
    // Variable 9 has a slot to read and 10 has none, so the read service runs once, while the
    // clear runs twice over the whole sequence.
    EXPECT_EQ(g_reads, 1);
    EXPECT_EQ(g_targetClears, 2);
}

}  // namespace

// ---- saved form ---------------------------------------------------------------

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Variable.h"

namespace {

// Registers names before each test, because entries are saved under their names and not their ids,
// and loading looks the names up again to get the ids.
struct SavedList : VarList {
    void SetUp() override
    {
        alpha = Variable_IdByName("varlist_alpha");
        beta = Variable_IdByName("varlist_beta");
        gamma = Variable_IdByName("varlist_gamma");
    }
    void TearDown() override
    {
        // DebugLines puts the stream back on its own unless fn throws; this covers that case, so
        // the console is not left writing to the capture file.
        Console_SetStandardStream(nullptr);
        Variable_ResetNames();
        VarList::TearDown();
    }
    // Debug console lines written while fn runs.
    template <class Fn>
    std::string DebugLines(Fn fn)
    {
        FILE* capture = tmpfile();
        Console_SetStandardStream(capture);
        fn();
        // The console must let go of the file before it is read and closed, or a later line would
        // go to a closed stream.
        Console_SetStandardStream(nullptr);
        std::string text;
        rewind(capture);
        // c is an int so that EOF can be told apart from every byte value.
        for (int c; (c = fgetc(capture)) != EOF;) text += static_cast<char>(c);
        fclose(capture);
        return text;
    }
    int32_t alpha = 0, beta = 0, gamma = 0;
    Buffer_Standard buffer{16, BUFFER_GROW, 1};
};

TEST_F(SavedList, RoundTripKeepsIdsValuesAndOrder)
{
    RValue number = RValue_Real(2.5);
    RValue text = Str("hello");
    list.SetVar(alpha, ARRAY_INDEX_NONE, &number);
    list.SetVar(beta, ARRAY_INDEX_NONE, &text);
    // Writes one element, so the saved value is an array and the round trip covers a nested value
    // as well as a number and a string.
    list.SetVar(gamma, 2, &number);
    list.Save(&buffer);

    CVariableList loaded;
    RValue one = RValue_Real(1.0);
    loaded.SetVar(12345, ARRAY_INDEX_NONE, &one);  // replaced by the load
    buffer.Seek(0, 0);
    EXPECT_EQ(DebugLines([&] { loaded.Load(&buffer); }), "");
    EXPECT_EQ(loaded.count, 3);
    EXPECT_FALSE(loaded.Contains(12345));

    RValue out = RValue_Undefined();
    ASSERT_TRUE(loaded.GetVar(alpha, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 2.5);
    ASSERT_TRUE(loaded.GetVar(beta, ARRAY_INDEX_NONE, &out));
    EXPECT_STREQ(RValue_StringText(&out), "hello");
    ASSERT_TRUE(loaded.GetVar(gamma, 2, &out));
    EXPECT_EQ(out.val, 2.5);
    ASSERT_NE(loaded.FindNode(alpha), nullptr);
    // The hash has to be rebuilt as the id, as it is for a node made by CVariableList_NewIdNode,
    // since it decides the bucket.
    EXPECT_EQ(loaded.FindNode(alpha)->hash, alpha);
    // Each entry goes back to the head of its bucket in saved order, so a
    // shared chain comes back reversed, as a copy does.
    CVariableList copy;
    copy.CopyFrom(list);
    EXPECT_EQ(IdsInOrder(loaded), IdsInOrder(copy));
    RValue::Clear(&out);
    RValue::Clear(&text);
}

TEST_F(SavedList, CountMatchesTheEntriesAfterARemoval)
{
    RValue one = RValue_Real(1.0);
    for (int32_t id : {alpha, beta, gamma}) list.SetVar(id, ARRAY_INDEX_NONE, &one);
    list.RemoveNode(list.FindNode(beta));
    list.Save(&buffer);

    buffer.Seek(0, 0);
    // Reads the record by hand instead of with Load, to pin down its form: a 32-bit count, then
    // for each entry a name and a serialised value. Read delivers the count as a real, hence 2.0.
    RValue value = RValue_Undefined();
    ASSERT_EQ(buffer.Read(BUFFER_S32, &value), BUFFER_OK);
    EXPECT_EQ(value.val, 2.0);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        char* name = buffer.ReadString();
        ASSERT_NE(name, nullptr);
        names.push_back(name);
        // ReadString returns memory that the caller owns, so it is freed once the text has been
        // copied.
        MemoryManager::Free(name);
        RValue read = RValue_Undefined();
        RValue::Deserialise(&read, &buffer);
        EXPECT_EQ(read.val, 1.0);
    }
    EXPECT_EQ(buffer.m_position, buffer.m_usedSize);  // nothing more was written
    // Entries are written in iteration order, so this relies on alpha's id falling in a lower
    // bucket than gamma's.
    EXPECT_EQ(names, (std::vector<std::string>{"varlist_alpha", "varlist_gamma"}));
}

TEST_F(SavedList, UnknownNamesWarnOncePerEntryAndAreSkipped)
{
    RValue text = Str("dropped");
    list.SetVar(alpha, ARRAY_INDEX_NONE, &text);
    list.SetVar(beta, ARRAY_INDEX_NONE, &text);
    list.Save(&buffer);
    // Has to come after Save, which needs the names to write the entries.
    Variable_ResetNames();  // no name is listed any more

    buffer.Seek(0, 0);
    // Loads into the same list, so its old entries are dropped too. An unknown name's value must
    // still be read to reach the next entry; the warning for the second name shows that it was.
    const std::string lines = DebugLines([&] { list.Load(&buffer); });
    EXPECT_EQ(list.count, 0);
    EXPECT_NE(lines.find("WARNING: Load game failed to find variable \"varlist_alpha\"\n"),
              std::string::npos);
    EXPECT_NE(lines.find("WARNING: Load game failed to find variable \"varlist_beta\"\n"),
              std::string::npos);
    EXPECT_EQ(text.pStr->refCount, 1);  // what was read was dropped, the old list cleared
    RValue::Clear(&text);
}

TEST_F(SavedList, NameKeysAreSavedByTheirTextAndCutRecordsStop)
{
    CVariableListNode* named = CVariableList_NewNameNode("varlist_beta");
    RValue_SetReal(&named->value, 7.0);
    list.InsertNode(named);
    list.Save(&buffer);
    // Claim more entries than the record holds.
    RValue many = RValue_Real(1000000.0);
    // Overwrites the count of 1 at the start of the record and leaves its single entry as it is.
    buffer.Poke(0, BUFFER_S32, &many);

    buffer.Seek(0, 0);
    CVariableList loaded;
    DebugLines([&] { loaded.Load(&buffer); });  // ends at the buffer's end
    // The complete entry is kept and the missing ones add nothing. It was saved from a node keyed
    // by name and comes back keyed by id, which is why the read by beta finds it.
    EXPECT_EQ(loaded.count, 1);
    RValue out = RValue_Undefined();
    ASSERT_TRUE(loaded.GetVar(beta, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 7.0);
}

}  // namespace

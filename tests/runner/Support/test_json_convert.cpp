// JSON and the script containers: json_encode texts of maps, lists and
// values, json_decode of objects, arrays and any other text, and the map
// text helpers.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <string>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_JSON.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_JSON.h"

namespace {

std::vector<std::string> g_errors;

class JSONConvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors.clear();
        previous_ = VM_SetScriptErrorHandler([](const char* m) { g_errors.push_back(m); });
    }
    void TearDown() override
    {
        DS_FreeAllPools();
        VM_SetScriptErrorHandler(previous_);
        Builtin_SetCurrentName(nullptr);
    }

    // A map of one bucket, so its iteration order is the order of adding.
    static int32_t OrderedMap() { return DS_AddMap(CDS_Map::CreateSized(1)); }
    static CDS_Map* Map(int32_t index)
    {
        CDS_Map* map = DSMap_Get(index);
        EXPECT_NE(map, nullptr) << index;
        return map;
    }
    static CDS_List* List(int32_t index)
    {
        CDS_List* list = DSList_Get(index);
        EXPECT_NE(list, nullptr) << index;
        return list;
    }

    static void Add(int32_t map, const RValue& key, const RValue& value) { Map(map)->Add(&key, &value); }
    static void Add(int32_t map, const char* key, const RValue& value)
    {
        RValue k = RValue_Undefined();
        RValue_SetString(&k, key);
        Add(map, k, value);
        RValue_SetUndefined(&k);
    }
    static void AddString(int32_t map, const char* key, const char* text)
    {
        RValue v = RValue_Undefined();
        RValue_SetString(&v, text);
        Add(map, key, v);
        RValue_SetUndefined(&v);
    }
    static RValue Owned(uint32_t mark, int32_t index)
    {
        RValue v = RValue_Undefined();
        DS_SetOwnedIndex(&v, mark, index);
        return v;
    }

    // The stored value of a member, marks and all; null when absent.
    static const RValue* Member(int32_t map, const char* key)
    {
        RValue k = RValue_Undefined();
        RValue_SetString(&k, key);
        CDS_MapEntry* entry = Map(map)->Find(&k);
        RValue_SetUndefined(&k);
        return entry ? &entry->value : nullptr;
    }
    static std::string Text(const RValue* v)
    {
        EXPECT_TRUE(v && v->Kind() == VALUE_STRING);
        return v && v->Kind() == VALUE_STRING && v->pStr && v->pStr->text
                   ? std::string(v->pStr->text, static_cast<size_t>(v->pStr->length))
                   : "<not a string>";
    }
    static int32_t OwnedIndex(const RValue* v, uint32_t mark)
    {
        EXPECT_TRUE(v && v->Kind() == VALUE_REAL && (v->kind & KIND_MARKS) == mark);
        return v ? static_cast<int32_t>(v->val) : -1;
    }

    static std::string Encode(int32_t map)
    {
        RValue arg = RValue_Real(map);
        RValue result = RValue_Undefined();
        F_JSONEncode(&result, nullptr, nullptr, 1, &arg);
        std::string s = Text(&result);
        RValue_SetUndefined(&result);
        return s;
    }
    static int32_t Decode(RValue arg)
    {
        RValue result = RValue_Undefined();
        Builtin_SetCurrentName("json_decode");
        F_JSONDecode(&result, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        return static_cast<int32_t>(result.val);
    }
    static int32_t Decode(const std::string& text)
    {
        RValue arg = RValue_Undefined();
        RValue_SetStringLen(&arg, text.data(), text.size());
        const int32_t index = Decode(arg);
        RValue_SetUndefined(&arg);
        return index;
    }

    ScriptErrorHandler previous_ = nullptr;
};

// ---- json_encode ----------------------------------------------------------

TEST_F(JSONConvert, EncodeNestedMapsAndListsExactly)
{
    const int32_t inner = OrderedMap();
    AddString(inner, "k", "v");
    Add(inner, "t", [] { RValue b; b.val = 1; b.flags = 0; b.kind = VALUE_BOOL; return b; }());
    const int32_t list = DSList_Create();
    RValue one = RValue_Real(1), two = RValue_Real(2);
    List(list)->Add(&one);
    List(list)->Add(&two);

    const int32_t map = OrderedMap();
    Add(map, "a", RValue_Real(1));
    AddString(map, "s", "say \"hi\"/\n");
    Add(map, "l", Owned(KIND_MARK_LIST, list));
    Add(map, "m", Owned(KIND_MARK_MAP, inner));
    Add(map, "r", RValue_Real(-0.125));
    EXPECT_EQ(Encode(map),
              "{ \"a\": 1.000000, \"s\": \"say \\\"hi\\\"\\/\\n\", \"l\": [ 1.000000, 2.000000 ], "
              "\"m\": { \"k\": \"v\", \"t\": true }, \"r\": -0.125000 }");
    EXPECT_EQ(Encode(OrderedMap()), "{ }");
}

TEST_F(JSONConvert, EncodeOfAnIndexThatNamesNoMapIsEmpty)
{
    EXPECT_EQ(Encode(0), "");
    EXPECT_EQ(Encode(-1), "");
    const int32_t map = OrderedMap();
    DSMap_Destroy(map);
    EXPECT_EQ(Encode(map), "");
    RValue result = RValue_Undefined();
    F_JSONEncode(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Text(&result), "");
    RValue_SetUndefined(&result);
}

TEST_F(JSONConvert, EncodeValuesOfEveryKind)
{
    const int32_t map = OrderedMap();
    RValue v;
    v.flags = 0;
    v.kind = VALUE_INT32;
    v.v32 = -5;
    Add(map, "i32", v);
    v.kind = VALUE_INT64;
    v.v64 = (int64_t{1} << 32) + 3;  // all 64 bits
    Add(map, "i64", v);
    v.v64 = -1;
    Add(map, "neg", v);
    v.kind = VALUE_BOOL;
    v.val = 0;
    Add(map, "b", v);
    Add(map, "u", RValue_Undefined());
    v.kind = VALUE_PTR;
    v.ptr = &v;  // an address means nothing outside the process
    Add(map, "p", v);
    v.kind = VALUE_NULL;
    v.v64 = 0;
    Add(map, "n", v);
    Add(map, "gone", Owned(KIND_MARK_MAP, 99));
    Add(map, "nolist", Owned(KIND_MARK_LIST, 99));
    // A mark on a value that is not a real is no container index.
    RValue s = RValue_Undefined();
    RValue_SetString(&s, "str");
    s.kind |= KIND_MARK_MAP;
    Add(map, "marked", s);
    s.kind &= KIND_MASK;
    RValue_SetUndefined(&s);
    // A two-dimensional array is one flat array, row 0 first.
    RValue a = RValue_Undefined();
    RValue_SetNewArray(&a);
    RValue e = RValue_Real(1);
    CSharedArray::SetElement(&a, &e, 0);
    e = RValue_Real(2);
    CSharedArray::SetElement(&a, &e, 1);
    RValue_SetString(&e, "x");
    CSharedArray::SetElement(&a, &e, ARRAY_INDEX_STRIDE);
    RValue_SetUndefined(&e);
    Add(map, "arr", a);
    RValue_SetUndefined(&a);

    EXPECT_EQ(Encode(map),
              "{ \"i32\": -5, \"i64\": 4294967299, \"neg\": -1, \"b\": false, \"u\": { }, \"p\": null, \"n\": null, "
              "\"gone\": null, \"nolist\": null, \"marked\": \"str\", \"arr\": [ 1.000000, 2.000000, \"x\" ] }");
}

TEST_F(JSONConvert, EncodeMemberNamesOfNumericKeys)
{
    const int32_t map = OrderedMap();
    RValue k;
    k.flags = 0;
    k.kind = VALUE_REAL;
    k.val = 2.7;
    Add(map, k, RValue_Real(1));
    k.val = -3.9;
    Add(map, k, RValue_Real(2));
    k.val = 1e300;  // out of the integer range: 0
    Add(map, k, RValue_Real(3));
    k.kind = VALUE_INT64;
    k.v64 = int64_t{1} << 40;
    Add(map, k, RValue_Real(4));
    k.kind = VALUE_INT32;
    k.v32 = 7;
    Add(map, k, RValue_Real(5));
    // Keys of other kinds make no member.
    Add(map, RValue_Undefined(), RValue_Real(6));
    EXPECT_EQ(Encode(map),
              "{ \"2\": 1.000000, \"-3\": 2.000000, \"0\": 3.000000, \"1099511627776\": 4.000000, \"7\": 5.000000 }");
}

TEST_F(JSONConvert, EncodeTwoKeysOfOneNameKeepsTheLaterAtTheEnd)
{
    const int32_t map = OrderedMap();
    Add(map, RValue_Real(1), RValue_Real(10));
    Add(map, "b", RValue_Real(20));
    AddString(map, "1", "later");
    EXPECT_EQ(Encode(map), "{ \"b\": 20.000000, \"1\": \"later\" }");
}

// A map whose keys are not all plain strings, inside one whose keys are: the
// inner one gives what the json-c objects print, the outer one's other
// members stay where they are.
TEST_F(JSONConvert, EncodeOfANumericKeyedMapInsideAPlainOne)
{
    const int32_t inner = OrderedMap();
    Add(inner, RValue_Real(1), RValue_Real(10));
    AddString(inner, "1", "later");
    const int32_t nul = OrderedMap();
    RValue k = RValue_Undefined();
    RValue_SetStringLen(&k, "a\0b", 3);
    Add(nul, k, RValue_Real(1));
    RValue_SetStringLen(&k, "a\0c", 3);
    Add(nul, k, RValue_Real(2));
    RValue_SetUndefined(&k);
    const int32_t outer = OrderedMap();
    AddString(outer, "before", "x");
    Add(outer, "inner", Owned(KIND_MARK_MAP, inner));
    Add(outer, "nul", Owned(KIND_MARK_MAP, nul));
    Add(outer, "after", RValue_Real(2));
    const std::string text = Encode(outer);
    EXPECT_EQ(text, "{ \"before\": \"x\", \"inner\": { \"1\": \"later\" }, \"nul\": { \"a\": 1.000000 }, "
                    "\"after\": 2.000000 }");
    json_object* object = JSON_FromDSMap(Map(outer));
    char* printed = JSON_ToText(object);
    EXPECT_EQ(text, printed);
    MEM_FREE(printed);
    json_object_put(object);
}

TEST_F(JSONConvert, EncodeOfAContainerInsideItselfStops)
{
    const int32_t map = OrderedMap();
    Add(map, "self", Owned(KIND_MARK_MAP, map));
    Add(map, "x", RValue_Real(1));
    EXPECT_EQ(Encode(map), "{ \"self\": null, \"x\": 1.000000 }");

    const int32_t list = DSList_Create();
    RValue self = Owned(KIND_MARK_LIST, list);
    List(list)->Add(&self);
    List(list)->Add(&self);
    const int32_t holder = OrderedMap();
    Add(holder, "l", self);
    EXPECT_EQ(Encode(holder), "{ \"l\": [ null, null ] }");
}

TEST_F(JSONConvert, EncodeKeepsWithinTheDepthThatReadsBack)
{
    // 40 maps, each held by the one before it.
    int32_t maps[40];
    for (int i = 0; i < 40; ++i) maps[i] = OrderedMap();
    for (int i = 0; i < 39; ++i) Add(maps[i], "a", Owned(KIND_MARK_MAP, maps[i + 1]));
    Add(maps[39], "v", RValue_Real(1));
    const std::string text = Encode(maps[0]);
    // 32 levels: the 32nd map is empty.
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += "{ \"a\": ";
    expected += "{ }";
    for (int i = 0; i < 31; ++i) expected += " }";
    EXPECT_EQ(text, expected);
    JSONTokenError error;
    json_object* back = JSON_Parse(text.c_str(), &error);
    EXPECT_EQ(error, JSON_ERR_NONE);
    json_object_put(back);
}

// ---- json_decode ----------------------------------------------------------

TEST_F(JSONConvert, DecodeArrayGivesDefaultList)
{
    const int32_t map = Decode("[1, 2]");
    EXPECT_EQ(Map(map)->Size(), 1);
    CDS_List* list = List(OwnedIndex(Member(map, "default"), KIND_MARK_LIST));
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->items[0].kind, VALUE_REAL);
    EXPECT_EQ(list->items[0].val, 1);
    EXPECT_EQ(list->items[1].val, 2);

    // White space may stand around it, comments inside it.
    const int32_t spaced = Decode("  [ /* c */ 'a' // d\n ] \n");
    CDS_List* l2 = List(OwnedIndex(Member(spaced, "default"), KIND_MARK_LIST));
    ASSERT_EQ(l2->count, 1);
    EXPECT_EQ(Text(&l2->items[0]), "a");
}

TEST_F(JSONConvert, DecodeObjectMembers)
{
    // Null members are left out; true is the real 1.
    const int32_t map = Decode("{\"a\": null, \"b\": true}");
    EXPECT_EQ(Map(map)->Size(), 1);
    EXPECT_EQ(Member(map, "a"), nullptr);
    ASSERT_NE(Member(map, "b"), nullptr);
    EXPECT_EQ(Member(map, "b")->kind, VALUE_REAL);
    EXPECT_EQ(Member(map, "b")->val, 1);

    // A null element of a list is the real 0.
    const int32_t withList = Decode("{\"a\": [1, null, false, 2147483648, \"s\"]}");
    CDS_List* list = List(OwnedIndex(Member(withList, "a"), KIND_MARK_LIST));
    ASSERT_EQ(list->count, 5);
    EXPECT_EQ(list->items[0].val, 1);
    EXPECT_EQ(list->items[1].kind, VALUE_REAL);
    EXPECT_EQ(list->items[1].val, 0);
    EXPECT_EQ(list->items[2].val, 0);
    EXPECT_EQ(list->items[3].val, 2147483648.0);
    EXPECT_EQ(Text(&list->items[4]), "s");

    // Nesting maps one to one.
    const int32_t nested = Decode("{\"a\": {\"b\": [1, {\"c\": \"d\"}, []]}}");
    const int32_t a = OwnedIndex(Member(nested, "a"), KIND_MARK_MAP);
    CDS_List* b = List(OwnedIndex(Member(a, "b"), KIND_MARK_LIST));
    ASSERT_EQ(b->count, 3);
    EXPECT_EQ(Text(Member(OwnedIndex(&b->items[1], KIND_MARK_MAP), "c")), "d");
    EXPECT_EQ(List(OwnedIndex(&b->items[2], KIND_MARK_LIST))->count, 0);

    // A repeated name keeps the later value.
    EXPECT_EQ(Member(Decode("{\"a\": 1, \"a\": 2}"), "a")->val, 2);
}

// Every map and list of the pools with its index, owned marks as "M3" / "L3".
std::string PoolSnapshot()
{
    auto value = [](const RValue& v) {
        if (DS_IsOwnedMark(&v))
            return std::string((v.kind & KIND_MARK_MAP) ? "M" : "L") + std::to_string(static_cast<int32_t>(v.val));
        if (v.Kind() == VALUE_STRING) return "'" + std::string(v.pStr && v.pStr->text ? v.pStr->text : "") + "'";
        if (v.Kind() == VALUE_REAL) return std::to_string(v.val);
        return "kind" + std::to_string(v.Kind());
    };
    std::string out;
    int32_t count = 0;
    CDS_Map** maps = DS_GetMapPool(&count);
    for (int32_t i = 0; i < count; ++i) {
        if (!maps[i]) continue;
        out += "map " + std::to_string(i) + ":";
        maps[i]->ForEach([&](CDS_MapEntry* e) { out += " " + value(e->key) + "=" + value(e->value); });
        out += "\n";
    }
    CDS_List** lists = DS_GetListPool(&count);
    for (int32_t i = 0; i < count; ++i) {
        if (!lists[i]) continue;
        out += "list " + std::to_string(i) + ":";
        for (int32_t k = 0; k < lists[i]->count; ++k) out += " " + value(lists[i]->items[k]);
        out += "\n";
    }
    return out;
}

// json_decode builds its containers straight from the text; they must be the
// ones, at the same indexes, that parsing into JSON objects and converting
// those gives: repeated names (whose dropped values take no index), nesting,
// null members, and texts that are no JSON (which leave no container behind).
TEST_F(JSONConvert, DecodeGivesTheIndexesOfParsingThenConverting)
{
    enum As { OBJECT, ARRAY, NONE };
    const struct {
        const char* text;
        As as;
    } cases[] = {
        {"{\"a\": {\"x\": [1]}, \"b\": [{}], \"a\": [2, {\"y\": {}}], \"c\": {}}", OBJECT},
        {"{\"a\": {}, \"a\": null, \"b\": {\"c\": {}, \"c\": {\"d\": []}}, \"e\": 'f'}", OBJECT},
        {"{\"k\": [[], [{}], {}], \"k2\": {\"k\": {}}, \"k\": {\"z\": 1}, \"k2\": 5}", OBJECT},
        {"{\"a\": [null, true, 1.5, \"s\", 9007199254740993], \"\": {}} {\"z\": {}}", OBJECT},
        {" [ {\"a\": {}}, [ [] ], {\"a\": [], \"a\": {}} ] ", ARRAY},
        {"{\"a\": {\"b\": [1, 2}, \"c\": {}}", NONE},
        {"[{}, []] x", NONE},
        {"{\"a\": [{}], \"b\": {\"c\": {}} ", NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Holes in both pools, so the lowest free index is not the next one.
        auto prepare = [] {
            DS_FreeAllPools();
            for (int i = 0; i < 5; ++i) {
                DSMap_Create();
                DSList_Create();
            }
            DSMap_Destroy(1);
            DSMap_Destroy(3);
            const RValue list = Owned(KIND_MARK_LIST, 2);
            DS_DestroyOwned(&list);
        };
        prepare();
        json_object* parsed = nullptr;
        if (c.as == OBJECT) {
            parsed = JSON_Parse(c.text);
        } else {
            parsed = json_object_new_object();
            JSON_ObjectSet(parsed, "default",
                           c.as == ARRAY ? JSON_Parse(c.text) : json_object_new_string(c.text));
        }
        const int32_t expectedIndex = JSON_ToDSMap(parsed);
        json_object_put(parsed);
        const std::string expected = PoolSnapshot();

        prepare();
        EXPECT_EQ(Decode(std::string(c.text)), expectedIndex);
        EXPECT_EQ(PoolSnapshot(), expected);
    }
}

TEST_F(JSONConvert, DecodeTolerantSyntax)
{
    const int32_t map = Decode(" {/* head */ 'a': 'x', // line\n \"b\": TRUE, 'c': NULL, 'd': False /* tail */}\t");
    EXPECT_EQ(Map(map)->Size(), 3);
    EXPECT_EQ(Text(Member(map, "a")), "x");
    EXPECT_EQ(Member(map, "b")->val, 1);
    EXPECT_EQ(Member(map, "c"), nullptr);
    EXPECT_EQ(Member(map, "d")->val, 0);

    // Two objects in a row: the first one's members only.
    for (const char* text : {"{\"a\": 1} {\"b\": 2}", "{\"a\": 1}, \"evil\": {}"}) {
        const int32_t two = Decode(text);
        EXPECT_EQ(Map(two)->Size(), 1) << text;
        EXPECT_NE(Member(two, "a"), nullptr) << text;
    }
}

TEST_F(JSONConvert, DecodeEscapes)
{
    const int32_t map = Decode("{\"l\": \"\\u00e9\", \"u\": \"\\u00E9\", \"p\": \"\\ud83d\\ude00\", \"e\": \"a\\\"\\/\\n\"}");
    EXPECT_EQ(Text(Member(map, "l")), "\xc3\xa9");
    EXPECT_EQ(Text(Member(map, "u")), "\xc3\xa9");
    EXPECT_EQ(Text(Member(map, "p")), "\xf0\x9f\x98\x80");
    EXPECT_EQ(Text(Member(map, "e")), "a\"/\n");
    // Raw UTF-8 stays as it is.
    EXPECT_EQ(Text(Member(Decode("{\"r\": \"\xe2\x82\xac\xf0\x9f\x98\x80\"}"), "r")), "\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST_F(JSONConvert, DecodeOtherTextGivesDefaultString)
{
    const char* texts[] = {
        "hello",
        "",
        "   ",
        "hello: \"world\"",
        "a\", \"evil\": \"1",        // no member can be slipped in
        "[1], \"evil\": [2]",
        "{\"a\": \"x\"y}",           // looks like an object, is none
        "[1, 2",
        "[1] [2]",
        "{\"a\": \"open \xc3}",       // a lead byte before the closing brace
        "\\u0041 \\n",               // no escapes outside JSON strings
        "123",
        "true",
        "/* the first and last characters decide */ {\"a\": 1}",
        "[1] // ]",
    };
    for (const char* text : texts) {
        const int32_t map = Decode(text);
        EXPECT_EQ(Map(map)->Size(), 1) << text;
        EXPECT_EQ(Text(Member(map, "default")), text) << text;
    }
}

TEST_F(JSONConvert, DecodeNumberArgumentGivesTwoDecimals)
{
    EXPECT_EQ(Text(Member(Decode(RValue_Real(5)), "default")), "5.00");
    EXPECT_EQ(Text(Member(Decode(RValue_Real(-2.125)), "default")), "-2.12");
    // Any size fits.
    const std::string big = Text(Member(Decode(RValue_Real(1e300)), "default"));
    EXPECT_EQ(big.size(), 301 + 3u);
    EXPECT_EQ(big.substr(0, 2), "10");
    EXPECT_EQ(big.substr(big.size() - 3), ".00");
    EXPECT_TRUE(g_errors.empty());
    // Other kinds go through the number reader and its message.
    EXPECT_EQ(Text(Member(Decode(RValue_Undefined()), "default")), "0.00");
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "json_decode argument 1 incorrect type (undefined) expecting a Number (KQGR)");
}

TEST_F(JSONConvert, DecodeDepthLimit)
{
    auto nestObjects = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "{\"a\":";
        s += "1";
        return s + std::string(levels, '}');
    };
    // 31 objects and the number on level 32.
    int32_t map = Decode(nestObjects(31));
    for (int i = 0; i < 30; ++i) map = OwnedIndex(Member(map, "a"), KIND_MARK_MAP);
    EXPECT_EQ(Member(map, "a")->val, 1);
    // One more level is refused: the text is the string.
    const std::string deep = nestObjects(32);
    EXPECT_EQ(Text(Member(Decode(deep), "default")), deep);

    // An array counts as the value of "default", a level down.
    const std::string arrays30 = std::string(30, '[') + "1" + std::string(30, ']');
    CDS_List* list = List(OwnedIndex(Member(Decode(arrays30), "default"), KIND_MARK_LIST));
    for (int i = 0; i < 29; ++i) list = List(OwnedIndex(&list->items[0], KIND_MARK_LIST));
    EXPECT_EQ(list->items[0].val, 1);
    const std::string arrays31 = "[" + arrays30 + "]";
    EXPECT_EQ(Text(Member(Decode(arrays31), "default")), arrays31);
}

// ---- map text helpers ------------------------------------------------------

TEST_F(JSONConvert, MapFromJSONText)
{
    EXPECT_EQ(DSMap_FromJSONText("{\"a\": ", -1), -1);
    EXPECT_EQ(DSMap_FromJSONText("[1]", -1), -1);
    EXPECT_EQ(DSMap_FromJSONText(nullptr, -1), -1);

    const int32_t map = DSMap_FromJSONText("{\"a\": 1, \"b\": [2]}", -1);
    ASSERT_GE(map, 0);
    EXPECT_EQ(Member(map, "a")->val, 1);
    EXPECT_EQ(List(OwnedIndex(Member(map, "b"), KIND_MARK_LIST))->items[0].val, 2);

    // Into an existing map: present keys keep their values, and the lists
    // made for refused values do not stay behind in the pool.
    EXPECT_EQ(DSMap_FromJSONText("{\"a\": [9], \"b\": [8], \"c\": {\"d\": 3}}", map), -1);
    EXPECT_EQ(Member(map, "a")->val, 1);
    EXPECT_EQ(List(OwnedIndex(Member(map, "b"), KIND_MARK_LIST))->items[0].val, 2);
    EXPECT_EQ(Member(OwnedIndex(Member(map, "c"), KIND_MARK_MAP), "d")->val, 3);
    int32_t count = 0;
    CDS_List** lists = DS_GetListPool(&count);
    int32_t live = 0;
    for (int32_t i = 0; i < count; ++i) live += lists[i] != nullptr;
    EXPECT_EQ(live, 1);

    // An index that names no map takes nothing.
    EXPECT_EQ(DSMap_FromJSONText("{\"a\": 1}", 50), -1);
}

TEST_F(JSONConvert, MapToJSONText)
{
    const int32_t map = OrderedMap();
    Add(map, "a", RValue_Real(1));
    char* text = static_cast<char*>(MEM_ALLOC(8));
    DSMap_ToJSONText(map, &text);  // frees what it held
    EXPECT_STREQ(text, "{ \"a\": 1.000000 }");
    char* kept = text;
    DSMap_ToJSONText(77, &text);
    EXPECT_EQ(text, kept);
    MEM_FREE(text);
}

TEST_F(JSONConvert, RoundTrips)
{
    // Decoding what was encoded gives the same text again.
    const char* texts[] = {
        "{ \"a\": [ 1, 2.5, \"x\\n\", [ ], { \"b\": null, \"c\": \"\xc3\xa9\" } ], \"d\": true }",
        "{ \"s\": \"q\\\"\\\\\\/\\u0001\", \"n\": -12345678 }",
    };
    for (const char* text : texts) {
        const std::string first = Encode(Decode(text));
        EXPECT_EQ(Encode(Decode(first)), first) << text;
    }
    // One member per level keeps the order too.
    const std::string exact = "{ \"a\": [ 1.000000, \"x\", { \"b\": [ { } ] } ] }";
    EXPECT_EQ(Encode(Decode(exact)), exact);
    // A map built by the script side comes back member for member.
    const int32_t map = OrderedMap();
    AddString(map, "name", "Pyr\xc3\xa9l \"one\"");
    Add(map, "score", RValue_Real(1234.5));
    const int32_t back = Decode(Encode(map));
    EXPECT_EQ(Text(Member(back, "name")), "Pyr\xc3\xa9l \"one\"");
    EXPECT_EQ(Member(back, "score")->val, 1234.5);
}

TEST_F(JSONConvert, InfiniteAndUndefinedRealsReadBackAsWritten)
{
    const int32_t map = OrderedMap();
    Add(map, "up", RValue_Real(HUGE_VAL));
    Add(map, "down", RValue_Real(-HUGE_VAL));
    Add(map, "none", RValue_Real(std::nan("")));
    const std::string text = Encode(map);
    EXPECT_EQ(text, "{ \"up\": inf, \"down\": -inf, \"none\": nan }");
    const int32_t back = Decode(text);
    EXPECT_EQ(Member(back, "up")->val, HUGE_VAL);
    EXPECT_EQ(Member(back, "down")->val, -HUGE_VAL);
    EXPECT_TRUE(std::isnan(Member(back, "none")->val));
    // In arrays too, in any case; a bare minus or a word that is no number
    // is still refused.
    JSONTokenError error = JSON_ERR_NONE;
    json_object* array = JSON_Parse("[ INF, -Inf, NaN, -nan ]", &error);
    ASSERT_EQ(error, JSON_ERR_NONE);
    EXPECT_EQ(json_object_get_double(json_object_array_get_idx(array, 1)), -HUGE_VAL);
    json_object_put(array);
    for (const char* bad : {"[ -x ]", "[ infinity ]", "[ na ]", "[ -null ]", "[ in ]"}) {
        json_object* o = JSON_Parse(bad, &error);
        EXPECT_EQ(o, nullptr) << bad;
        EXPECT_NE(error, JSON_ERR_NONE) << bad;
        json_object_put(o);
    }
}

TEST_F(JSONConvert, SixtyFourBitIntegersComeBackWhole)
{
    const int32_t map = OrderedMap();
    RValue id;
    id.flags = 0;
    id.kind = VALUE_INT64;
    id.v64 = 76561197960287930;  // a Steam id
    Add(map, "id", id);
    id.v64 = INT64_MIN;
    Add(map, "min", id);
    Add(map, "small", RValue_Real(12));
    const std::string text = Encode(map);
    EXPECT_EQ(text, "{ \"id\": 76561197960287930, \"min\": -9223372036854775808, \"small\": 12.000000 }");
    const int32_t back = Decode(text);
    ASSERT_EQ(Member(back, "id")->Kind(), VALUE_INT64);
    EXPECT_EQ(Member(back, "id")->v64, 76561197960287930);
    EXPECT_EQ(Member(back, "min")->v64, INT64_MIN);
    // Integers a real holds exactly stay reals.
    const int32_t exact = Decode("{ \"a\": 9007199254740992, \"b\": 5000000000 }");
    EXPECT_EQ(Member(exact, "a")->Kind(), VALUE_REAL);
    EXPECT_EQ(Member(exact, "b")->val, 5e9);
    // Past 64 bits: a real.
    const int32_t huge = Decode("{ \"a\": 123456789012345678901234567890 }");
    EXPECT_EQ(Member(huge, "a")->Kind(), VALUE_REAL);
}

TEST_F(JSONConvert, AMarkWhoseContainerWasDestroyedAndItsIndexReusedIsNull)
{
    const int32_t owner = OrderedMap();
    const int32_t list = DSList_Create();
    Add(owner, "l", Owned(KIND_MARK_LIST, list));
    const int32_t inner = OrderedMap();
    Add(owner, "m", Owned(KIND_MARK_MAP, inner));
    // Destroyed behind the owner's back (the list by another map that owns
    // it too); their indexes go to new containers.
    const int32_t other = OrderedMap();
    Add(other, "l", Owned(KIND_MARK_LIST, list));
    DSMap_Destroy(other);
    DSMap_Destroy(inner);
    const int32_t newList = DSList_Create();
    CDS_Map* unrelated = CDS_Map::CreateSized(1);
    const int32_t newMap = DS_AddMap(unrelated);
    ASSERT_EQ(newList, list);
    ASSERT_EQ(newMap, inner);
    RValue x = RValue_Real(5);
    List(newList)->Add(&x);
    AddString(newMap, "secret", "not the owner's");
    EXPECT_EQ(Encode(owner), "{ \"l\": null, \"m\": null }");
}

TEST_F(JSONConvert, Registration)
{
    const int before = g_BuiltinCount;
    JSON_RegisterFunctions();
    ASSERT_EQ(g_BuiltinCount, before + 2);
    EXPECT_STREQ(g_BuiltinFunctions[before].name, "json_encode");
    EXPECT_EQ(g_BuiltinFunctions[before].function, &F_JSONEncode);
    EXPECT_EQ(g_BuiltinFunctions[before].argumentCount, 1);
    EXPECT_STREQ(g_BuiltinFunctions[before + 1].name, "json_decode");
    EXPECT_EQ(g_BuiltinFunctions[before + 1].function, &F_JSONDecode);
    EXPECT_EQ(g_BuiltinFunctions[before + 1].argumentCount, 1);
}

}  // namespace

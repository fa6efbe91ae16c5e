// Call() of the game's thin layer: a built-in gets bit copies of its
// arguments, contiguous, with undefined values after them up to what its
// body may read, runs as the current built-in, and leaves its result in a
// value of the call's own.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "Link/Game_Unit.h"
#include "runner/Code/code_fixture.h"

namespace {

CInstance* const kSelf = reinterpret_cast<CInstance*>(0x1000);
CInstance* const kOther = reinterpret_cast<CInstance*>(0x2000);

// A cell of a built-in name the runner has, bound here to the test's records.
GameBuiltin g_cell{"max"};

struct Seen {
    int argc = -1;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    uint32_t resultKind = 0;
    std::vector<RValue> args;  // bit copies, up to three past argc
    std::string current, currentAfterInner;
};
Seen g_seen;

// Records the call; reads up to three values (its largest count).
void Records(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_seen.argc = argc;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.resultKind = result->Kind();
    g_seen.args.assign(args, args + 3);
    g_seen.current = g_CurrentBuiltin ? g_CurrentBuiltin->name : "";
    if (argc > 0) RValue::Assign(result, &args[argc - 1]);
}

// Reads only what it is given.
void RecordsGiven(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_seen.argc = argc;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.args.assign(args, args + argc);
    g_seen.current = Builtin_GetCurrentName();
    RValue_SetReal(result, argc);
}

// Calls the recorder from inside itself, sets no result.
void Nests(RValue*, CInstance* self, CInstance* other, int, RValue*)
{
    g_cell.Entry()->index = 0;
    Call(g_cell, self, other, 1);
    g_seen.currentAfterInner = Builtin_GetCurrentName();
}

// Sets a text result, then runs out of memory.
void RunsOutOfMemory(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    g_seen.current = Builtin_GetCurrentName();
    RValue_SetString(result, "partial");
    throw std::bad_alloc();
}

struct GameCall : CodeFixture {
    void SetUp() override
    {
        CodeFixture::SetUp();
        g_seen = Seen();
        Builtin_SetExtensionCall(nullptr);
        Builtin_Register("records", Records, BuiltinArity(1).Or(3), 0);
        Builtin_Register("records_given", RecordsGiven, BuiltinArity(kBuiltinAnyArgs).ReadsGiven(), 0);
        Builtin_Register("nests", Nests, 0, 0);
        Builtin_Register("runs_out", RunsOutOfMemory, BuiltinArity(0).ReadsGiven(), 0);
    }
    void TearDown() override
    {
        g_cell.Entry()->index = -1;
        CodeFixture::TearDown();
    }
    Val CallAt(int index, auto... args)
    {
        g_cell.Entry()->index = index;
        return Call(g_cell, kSelf, kOther, args...);
    }
};

}  // namespace

TEST_F(GameCall, ABodyThatReadsPastItsArgumentsSeesUndefinedValues)
{
    const Val text("shared");
    const Val last = CallAt(0, text);
    ASSERT_EQ(g_seen.argc, 1);
    EXPECT_EQ(g_seen.self, kSelf);
    EXPECT_EQ(g_seen.other, kOther);
    EXPECT_EQ(g_seen.resultKind, VALUE_UNDEFINED);
    EXPECT_EQ(g_seen.args[0].pStr, text.get()->pStr);  // a bit copy: no new reference
    EXPECT_EQ(text.get()->pStr->refCount, 2);          // text and the result
    EXPECT_EQ(g_seen.args[1].Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(g_seen.args[2].Kind(), VALUE_UNDEFINED);
    EXPECT_STREQ(RValue_StringText(last.get()), "shared");
    EXPECT_EQ(g_seen.current, "records");
    EXPECT_EQ(g_CurrentBuiltin, nullptr);

    // Every kind of argument, a temporary among them, in order.
    const Val x = 2;
    EXPECT_TRUE(CallAt(0, x, x + Val(1), 4.5).Is(4.5));
    ASSERT_EQ(g_seen.argc, 3);
    EXPECT_EQ(g_seen.args[0].val, 2);
    EXPECT_EQ(g_seen.args[1].val, 3);
    EXPECT_EQ(g_seen.args[2].val, 4.5);
    EXPECT_STREQ(RValue_StringText(CallAt(0, true, "word").get()), "word");
    EXPECT_EQ(g_seen.args[0].val, 1);
    EXPECT_EQ(g_seen.args[2].Kind(), VALUE_UNDEFINED);
}

TEST_F(GameCall, ABodyThatReadsOnlyWhatItIsGivenGetsTheArgumentsAsTheyAre)
{
    EXPECT_TRUE(CallAt(1).Is(0));
    EXPECT_EQ(g_seen.argc, 0);
    EXPECT_TRUE(CallAt(1, 5, Val(6) + Val(1)).Is(2));
    ASSERT_EQ(g_seen.args.size(), 2u);
    EXPECT_EQ(g_seen.args[0].val, 5);
    EXPECT_EQ(g_seen.args[1].val, 7);
    EXPECT_EQ(g_seen.current, "records_given");
    EXPECT_STREQ(Builtin_GetCurrentName(), "<unknown>");
}

TEST_F(GameCall, ANestedCallLeavesTheOuterBuiltinCurrent)
{
    EXPECT_TRUE(CallAt(2).IsUndefined());
    EXPECT_EQ(g_seen.current, "records");
    EXPECT_EQ(g_seen.currentAfterInner, "nests");
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
    EXPECT_STREQ(Builtin_GetCurrentName(), "<unknown>");
}

TEST_F(GameCall, AnExtensionIdWithoutAFunctionGivesZero)
{
    EXPECT_TRUE(CallAt(kExtensionIdBase + 3, 1, 2).Is(0));
    EXPECT_EQ(g_seen.argc, -1);
}

TEST_F(GameCall, ABodyOutOfMemoryGivesUndefinedAndAnErrorTheGameGoesOnFrom)
{
    EXPECT_TRUE(CallAt(3).IsUndefined());
    EXPECT_EQ(g_seen.current, "runs_out");
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
    EXPECT_STREQ(Builtin_GetCurrentName(), "<unknown>");
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("runs_out : out of memory"), std::string::npos);
    // The next call runs as before.
    EXPECT_TRUE(CallAt(1, 4).Is(1));
}

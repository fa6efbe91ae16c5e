// Runs, variables on every target, the stack instructions, calls and
// returns, stack growth, the limits that end a run, and with-blocks.
#include "vm_world.h"

#include "VM/VM_Internal.h"
#include "support/outside_indexes.h"

namespace {

using vm_test::Seen;
using vm_test::Show;

struct Exec : vm_test::VmWorld {
    // Runs unit index on self and other; its result as Show gives it.
    std::string Result(int32_t index, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        RValue result = Run(index, self, other);
        const std::string text = Show(&result);
        RValue::Free(&result);
        return text;
    }
    std::string FirstError() const { return Seen().errors.empty() ? "" : Seen().errors.front(); }
};

// ---- results and ends --------------------------------------------------------------------

TEST_F(Exec, ResultIsTheValueLeftOnTop)
{
    ASSERT_TRUE(Game("code left\nasm\npush.i 4\nconv.i.v\nend\n"
                     "code none\nasm\npush.i 4\npopz.i\nend\n"
                     "code returned\nasm\npush.d 2.5\nret.d\npush.i 1\npopz.i\nend\n"
                     "code exited\nasm\nexit.i\npush.i 1\nconv.i.v\nret.v\nend\n"));
    EXPECT_EQ(Result(0), "4");
    // Nothing left: the result is not written.
    RValue result = RValue_Real(7);
    EXPECT_TRUE(VM_ExecuteBytecode(Unit(1), nullptr, nullptr, &result));
    EXPECT_EQ(Show(&result), "7");
    EXPECT_EQ(Result(2), "2.5");
    EXPECT_EQ(Result(3), "undefined");
    EXPECT_TRUE(Seen().errors.empty());
    EXPECT_EQ(VMStr_LiveCount(), 0);
    EXPECT_EQ(VM_CurrentFrame(), nullptr);
}

TEST_F(Exec, AnEmptyUnitRunsNothing)
{
    ASSERT_TRUE(Game("code empty\n"));
    EXPECT_EQ(Result(0), "undefined");
}

// ---- variables ---------------------------------------------------------------------------

TEST_F(Exec, VariablesOnEveryTarget)
{
    ASSERT_TRUE(Game(
        "code self\nasm\npush.i 5\nconv.i.v\npop.v.v self.hp\npush.v self.hp\nret.v\nend\n"
        "code other\nasm\npush.i 6\nconv.i.v\npop.v.v other.hp\npush.v other.hp\nret.v\nend\n"
        "code global\nasm\npush.i 7\nconv.i.v\npop.v.v global.score\npush.g.v score\nret.v\nend\n"
        "code local\nasm\npush.i 8\npop.v.i local.a\npush.l.v a\nret.v\nend\n"
        "code builtin\nasm\npush.d 3.5\npop.v.d self.@x\npush.v self.@x\nret.v\nend\n"
        "code object\nasm\npush.i 9\nconv.i.v\npop.v.v 0.hp\npush.v 0.hp\nret.v\nend\n"
        "code stack\nasm\npush.i.e -1\npush.i 10\nconv.i.v\npop.i.v stack.hp\npush.v self.hp\nret.v\nend\n"
        "code array\nasm\npush.i.e 2\npush.i 11\nconv.i.v\npop.i.v self.arr[]\npush.i.e 2\npush.v self.arr[]\nret.v\nend\n"
        "code id\nasm\npush.i 12\nconv.i.v\npop.v.v 100001.hp\npush.v 100001.hp\nret.v\nend\n"
        "code count\nasm\npush.b.v argument_count\nret.v\nend\n"));
    CObject* def = Def();
    CInstance* a = Make(def);
    CInstance* b = Make(def);
    EXPECT_EQ(Result(0, a, b), "5");
    EXPECT_EQ(Result(1, a, b), "6");
    EXPECT_EQ(Result(1, b, a), "6");
    EXPECT_EQ(Result(2, a, b), "7");
    EXPECT_EQ(Result(3, a, b), "8");
    EXPECT_EQ(Result(4, a, b), "3.5");
    EXPECT_FLOAT_EQ(a->x, 3.5f);
    EXPECT_EQ(Result(5, a, b), "9");
    EXPECT_EQ(Result(0, b, a), "5");
    // Object 0 wrote both instances: b's hp was 9 before unit 0 set it.
    EXPECT_EQ(Result(6, a, b), "10");
    EXPECT_EQ(Result(7, a, b), "11");
    EXPECT_EQ(Result(8, a, b), "12");
    EXPECT_EQ(Result(9, a, b), "0");
    EXPECT_TRUE(Seen().errors.empty()) << FirstError();
}

TEST_F(Exec, VariableErrors)
{
    ASSERT_TRUE(Game("code all\nasm\npush.i 1\nconv.i.v\npop.v.v all.hp\nend\n"
                     "code noone\nasm\npush.i 1\nconv.i.v\npop.v.v noone.hp\nend\n"
                     "code unset\nasm\npush.v self.hp\npopz.v\nend\n"
                     "code local\nasm\npush.l.v a\npopz.v\nend\n"
                     "code global\nasm\npush.g.v g\npopz.v\nend\n"
                     "code missing\nasm\npush.v 5.hp\npopz.v\nend\n"
                     "code index\nasm\npush.i.e 9\npush.v self.arr[]\npopz.v\nend\n"
                     "code readonly\nasm\npush.i 1\nconv.i.v\npop.v.v self.@current_time\nend\n"));
    CObject* def = Def();
    CInstance* a = Make(def);
    struct Case {
        int32_t unit;
        const char* error;
    } cases[] = {
        {0, "Pop :: Execution Error - Variable references invalid object (-3).hp"},
        {1, "Pop :: Execution Error - Variable references invalid object (-4).hp"},
        {2, "Variable __newobject0.hp(100000, -2147483648) not set before reading it."},
        {3, "local variable a(100000, -2147483648) not set before reading it."},
        {4, "global variable name 'g' index (100000) not set before reading it."},
        {5, "Unable to find any instance for object index '5' name '<undefined>'"},
        {7, "Pop :: Execution Error - Variable set failed current_time - read only variable?"},
    };
    for (const Case& c : cases) {
        Seen().errors.clear();
        RValue r = Run(c.unit, a, a);
        RValue::Free(&r);
        EXPECT_EQ(FirstError(), c.error) << "unit " << c.unit;
    }
    // An element outside an array.
    Seen().errors.clear();
    ASSERT_TRUE(Game("code make\nasm\npush.i.e 0\npush.i 1\nconv.i.v\npop.i.v self.arr[]\n"
                     "push.i.e 9\npush.v self.arr[]\npopz.v\nend\n"));
    a = Make(Def());
    RValue r = Run(0, a, a);
    RValue::Free(&r);
    EXPECT_EQ(FirstError(), "Push :: Execution Error - Variable Index [0,9] out of range [1,1] - 100001.arr(100000,9)");
    EXPECT_EQ(VMStr_LiveCount(), 0);
}

// ---- the stack instructions --------------------------------------------------------------

TEST_F(Exec, DupAndRotation)
{
    const std::string three = "push.i 1\nconv.i.v\npush.i 2\nconv.i.v\npush.i 3\nconv.i.v\n";
    ASSERT_TRUE(Game("code deep\nasm\n" + three +
                     "dup.v 0x8002\ncall.i test_log 4\nret.v\nend\n"
                     "code block\nasm\n" + three +
                     "dup.v 1\ncall.i test_log 5\nret.v\nend\n"
                     "code swap\nasm\n" + three +
                     "dup.v 0x0111\ncall.i test_log 3\nret.v\nend\n"
                     "code strings\nasm\npush.s \"x\"\ndup.s 0\nadd.s.s\nconv.s.v\ncall.i test_log 1\nret.v\nend\n"
                     "code rotate\nasm\npush.i.e 7\npush.i 5\nconv.i.v\npop.e.v 1\npopz.i\nret.v\nend\n"
                     "code plain\nasm\npush.i.e 1\npush.i.e 2\ndup.i 1\nadd.i.i\nadd.i.i\nadd.i.i\nret.i\nend\n"));
    for (int i = 0; i < 4; ++i) {
        RValue r = Run(i);
        RValue::Free(&r);
    }
    ASSERT_EQ(Seen().log.size(), 4u);
    // The first argument is the top of the stack.
    EXPECT_EQ(Seen().log[0], "1,3,2,1");
    EXPECT_EQ(Seen().log[1], "3,2,3,2,1");
    EXPECT_EQ(Seen().log[2], "2,3,1");
    EXPECT_EQ(Seen().log[3], "\"xx\"");
    EXPECT_EQ(Result(4), "5");
    EXPECT_EQ(Result(5), "6");
    EXPECT_TRUE(Seen().errors.empty()) << FirstError();
    EXPECT_EQ(VMStr_LiveCount(), 0);
}

// ---- calls -------------------------------------------------------------------------------

constexpr const char* kScripts =
    "script add 1\n"
    "script tail 2\n"
    "script quits 3\n"
    "script fib 4\n";

constexpr const char* kScriptCode =
    // 1: logs its arguments and returns 42
    "code gml_Script_add\nasm\ncall.i test_args 0\npopz.v\npush.i 42\nconv.i.v\nret.v\nend\n"
    // 2: runs off its end
    "code gml_Script_tail\nasm\npush.i 1\npopz.i\nend\n"
    // 3: exits with a value on its stack gone
    "code gml_Script_quits\nasm\nexit.i\nend\n"
    // 4: fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), n in argument0
    "code gml_Script_fib\nasm\n"
    "    push.b.v argument0\n    push.i.e 2\n    set.i.v lt\n    bf more\n"
    "    push.b.v argument0\n    ret.v\n"
    "more:\n"
    "    push.b.v argument0\n    push.i.e 1\n    sub.i.v\n    call.i fib 1\n"
    "    push.b.v argument0\n    push.i.e 2\n    sub.i.v\n    call.i fib 1\n"
    "    add.v.v\n    ret.v\nend\n";

TEST_F(Exec, CallsOfBuiltinsAndScripts)
{
    ASSERT_TRUE(Game(std::string(kScripts) +
                     "code main\nasm\n"
                     "call.i test_log 0\n"          // no arguments: one value
                     "push.i 3\nconv.i.v\npush.s \"b\"\nconv.s.v\npush.i 1\nconv.i.v\n"
                     "call.i add 3\nadd.v.v\n"
                     "call.i tail 0\nadd.v.v\n"
                     "call.i quits 0\nadd.v.v\nret.v\nend\n" +
                     kScriptCode));
    EXPECT_EQ(Result(0), "42");
    ASSERT_EQ(Seen().log.size(), 2u);
    EXPECT_EQ(Seen().log[0], "");
    EXPECT_EQ(Seen().log[1], "1,\"b\",3");
    EXPECT_TRUE(Seen().errors.empty()) << FirstError();
}

TEST_F(Exec, RecursiveScript)
{
    ASSERT_TRUE(Game(std::string(kScripts) + "code main\nasm\npush.i 20\nconv.i.v\ncall.i fib 1\nret.v\nend\n" +
                     kScriptCode));
    EXPECT_EQ(Result(0), "6765");
    EXPECT_TRUE(Seen().errors.empty()) << FirstError();
}

TEST_F(Exec, ScriptExecuteAndExtensionIds)
{
    // Extension functions 0 and 1: each answers 100 + its index.
    VMServices services = VM_GetServices();
    services.extensionCount = [] { return 2; };
    services.extensionCall = [](int32_t index, int argc, RValue* args, RValue* result) {
        RValue_SetReal(result, 100 + index + (argc > 0 ? RValue_AsReal(&args[0]) : 0));
        return true;
    };
    VM_SetServices(services);
    ASSERT_TRUE(Game(std::string(kScripts) +
                     "code main\nasm\n"
                     "push.i 7\nconv.i.v\npush.i 0\nconv.i.v\ncall.i 499999 2\n"  // script 0, add(7)
                     "push.i 1\nconv.i.v\ncall.i 500000 1\nadd.v.v\n"             // 101
                     "push.i 1\nconv.i.v\ncall.i 500001 1\nadd.v.v\nret.v\nend\n" +  // 102
                     kScriptCode));
    EXPECT_EQ(Result(0), "245");
    ASSERT_EQ(Seen().log.size(), 1u);
    EXPECT_EQ(Seen().log[0], "7");
}

TEST_F(Exec, ScriptExecuteOfAMissingScript)
{
    ASSERT_TRUE(Game(std::string(kScripts) +
                     "code main\nasm\npush.i 7\nconv.i.v\npush.i 99\nconv.i.v\ncall.i 499999 2\nret.v\nend\n" +
                     kScriptCode));
    EXPECT_EQ(Result(0), "0");
    EXPECT_EQ(FirstError(), "call to non-existent script\n");
}

TEST_F(Exec, ArgumentsSurviveStackGrowth)
{
    // deep(n, tag): calls itself down to 0 with a fresh tag, then logs its
    // own arguments after the return, once the stack has grown and moved.
    ASSERT_TRUE(Game("script deep 1\n"
                     "code main\nasm\npush.s \"top\"\nconv.s.v\npush.i 400\nconv.i.v\ncall.i deep 2\nret.v\nend\n"
                     "code gml_Script_deep\nasm\n"
                     "    push.b.v argument0\n    push.i.e 0\n    set.i.v gt\n    bf done\n"
                     "    push.b.v argument0\n    call.i test_log 1\n    popz.v\n"
                     "    push.s \"tag\"\n    conv.s.v\n"
                     "    push.b.v argument0\n    push.i.e 1\n    sub.i.v\n    call.i deep 2\n    popz.v\n"
                     "done:\n"
                     "    call.i test_args 0\n    ret.v\nend\n"));
    EXPECT_EQ(Result(0), "2");
    // The bottom call first, the top one last: each saw its own arguments.
    ASSERT_EQ(Seen().log.size(), 801u);
    EXPECT_EQ(Seen().log[400], "0,\"tag\"");
    EXPECT_EQ(Seen().log[401], "1,\"tag\"");
    EXPECT_EQ(Seen().log.back(), "400,\"top\"");
    EXPECT_TRUE(Seen().errors.empty()) << FirstError();
    EXPECT_EQ(g_ScriptArguments.count, 0);
}

TEST_F(Exec, EndlessRecursionMeetsTheStackLimit)
{
    // Every level holds a string, a with-record, 2048 plain values (16 KiB,
    // so the limit comes after a few thousand levels) and its argument.
    std::string body = "push.s \"b\"\npush.i.e -1\npushenv e\nb:\npush.d 0\n";
    for (int k = 0; k < 8; ++k) body += "dup.d " + std::to_string((1 << k) - 1) + "\n";
    for (int k = 0; k < 7; ++k) body += "dup.d 255\n";  // a block dup copies at most 256 values
    body += "push.s \"c\"\nconv.s.v\ncall.i down 1\npopz.v\n";
    for (int k = 0; k < 32; ++k) body += "pop.e.d 0x7e00\n";  // 63 values each
    body += "pop.e.d 0x4000\ne:\npopenv b\npopz.s\n";
    ASSERT_TRUE(Game("script down 1\n"
                     "code main\nasm\npush.s \"a\"\nconv.s.v\ncall.i down 1\nret.v\nend\n"
                     "code gml_Script_down\nasm\n" + body + "end\n"));
    CInstance* self = Make(Def());
    EXPECT_EQ(Result(0, self, self), "undefined");
    ASSERT_EQ(Seen().overflows.size(), 1u);
    EXPECT_EQ(Seen().overflows[0], "gml_Script_down");
    // Everything the run held was released (the sanitizer checks the rest).
    EXPECT_EQ(VMStr_LiveCount(), 0);
    EXPECT_EQ(VM_CurrentFrame(), nullptr);
    EXPECT_EQ(g_ScriptArguments.count, 0);
}

TEST_F(Exec, NestedRunsAreCapped)
{
    ASSERT_TRUE(Game("code nest\nasm\npush.i 0\nconv.i.v\ncall.i test_nest 1\npopz.v\nend\n"));
    RValue r = Run(0);
    RValue::Free(&r);
    EXPECT_EQ(Seen().nested, VM_MAX_NESTED_RUNS);
    ASSERT_EQ(Seen().overflows.size(), 1u);
    EXPECT_EQ(Seen().overflows[0], "nest");
    EXPECT_EQ(VM_NestedRuns(), 0);
}

// ---- with --------------------------------------------------------------------------------

// A with over object 0 that logs each visited self, then self after it.
constexpr const char* kWith =
    "code with\nasm\n"
    "    push.i.e 0\n    pushenv done\nbody:\n"
    "    call.i test_self 0\n    call.i test_log 1\n    popz.v\n"
    "done:\n    popenv body\n"
    "    call.i test_self 0\n    call.i test_log 1\n    popz.v\nend\n"
    "code leave\nasm\n"
    "    push.i.e 0\n    pushenv done\nbody:\n"
    "    call.i test_self 0\n    call.i test_log 1\n    popz.v\n"
    "    popenv drop\n    b after\n"
    "done:\n    popenv body\nafter:\n"
    "    call.i test_self 0\n    call.i test_log 1\n    popz.v\nend\n"
    "code targets\nasm\n"
    "    push.i.e -7\n    pushenv d1\nb1:\n    call.i test_log 0\n    popz.v\nd1:\n    popenv b1\n"
    "    push.i.e -4\n    pushenv d2\nb2:\n    call.i test_log 0\n    popz.v\nd2:\n    popenv b2\n"
    "    push.i.e -2\n    pushenv d3\nb3:\n    call.i test_self 0\n    call.i test_log 1\n    popz.v\nd3:\n"
    "    popenv b3\nend\n";

TEST_F(Exec, WithRunsItsInstancesInTheKeptOrder)
{
    ASSERT_TRUE(Game(kWith));
    CObject* def = Def();
    CObject* holder = Def();
    CInstance* self = Make(holder);
    const std::string selfId = std::to_string(self->id);
    std::vector<CInstance*> made;
    struct Case {
        int count;
        std::vector<int> order;  // indexes into made
    } cases[] = {{0, {}}, {1, {0}}, {2, {0, 1}}, {3, {2, 1, 0}}};
    for (const Case& c : cases) {
        while (static_cast<int>(made.size()) < c.count) made.push_back(Make(def));
        Seen().log.clear();
        RValue r = Run(0, self, self);
        RValue::Free(&r);
        std::vector<std::string> expected;
        for (int i : c.order) expected.push_back(std::to_string(made[i]->id));
        expected.push_back(selfId);  // self comes back
        EXPECT_EQ(Seen().log, expected) << c.count << " instances";
    }
    // Leaving early from a with over three frees its snapshot.
    Seen().log.clear();
    RValue r = Run(1, self, self);
    RValue::Free(&r);
    EXPECT_EQ(Seen().log, (std::vector<std::string>{std::to_string(made[2]->id), selfId}));
    EXPECT_TRUE(Seen().errors.empty());
}

TEST_F(Exec, WithTargetsThatVisitNothingOrOther)
{
    ASSERT_TRUE(Game(kWith));
    CObject* def = Def();
    CInstance* self = Make(def);
    CInstance* other = Make(def);
    RValue r = Run(2, self, other);
    RValue::Free(&r);
    // local: an error and no visit; noone: no visit; other: one visit.
    EXPECT_EQ(Seen().log, (std::vector<std::string>{std::to_string(other->id)}));
    EXPECT_EQ(FirstError(), "Cannot use local in with statement");
}

TEST_F(Exec, TheMessagePumpRunsEvery4096thBranch)
{
    static int pumped;
    pumped = 0;
    VMServices services = VM_GetServices();
    services.processMessages = [] { ++pumped; };
    VM_SetServices(services);
    VM_SetBranchCount(0);
    // 4095 branches, then one more.
    ASSERT_TRUE(Game("code loop\nasm\npush.i 0\npop.v.i local.i\ntop:\npush.l.v i\npush.i 1\nadd.i.v\n"
                     "pop.v.v local.i\npush.l.v i\npush.i 4095\nset.i.v lt\nbt top\nend\n"
                     "code one\nasm\nb next\nnext:\nend\n"));
    RValue r = Run(0);
    RValue::Free(&r);
    EXPECT_EQ(VM_BranchCount(), 4095u);
    EXPECT_EQ(pumped, 0);
    r = Run(1);
    RValue::Free(&r);
    EXPECT_EQ(pumped, 1);
}

}  // namespace

namespace {

// The pre-decoder runs frequent sequences as one; what they give must not
// change: values that are no plain numbers, a jump into the middle of a run,
// and the branch count.
TEST_F(Exec, FusedRunsBehaveAsTheirInstructions)
{
    ASSERT_TRUE(Game(
        // i = i + 1 over a string local: the full rules (an error, then 0)
        "code text\nasm\npush.s \"x\"\nconv.s.v\npop.v.v local.i\npush.l.v i\npush.i.e 1\nadd.i.v\n"
        "pop.v.v local.i\npush.l.v i\nret.v\nend\n"
        // a jump to the constant of a run: the run's second instruction alone
        "code middle\nasm\npush.i 5\nconv.i.v\npop.v.v local.a\npush.l.v a\nb mid\npush.l.v a\nmid:\npush.i.e 2\n"
        "mul.i.v\nret.v\nend\n"
        // a counting loop: the fused compare-and-branch counts its branches
        "code loop\nasm\npush.i.e 0\nconv.i.v\npop.v.v local.i\ntop:\npush.l.v i\npush.i.e 1\nadd.i.v\n"
        "pop.v.v local.i\npush.l.v i\npush.i.e 10\nset.i.v lt\nbt top\npush.l.v i\npush.l.v i\nmod.v.v\n"
        "pop.v.v local.j\npush.l.v j\nret.v\nend\n"
        // mod by zero inside a run: the full handler's message
        "code zero\nasm\npush.i.e 3\nconv.i.v\npop.v.v local.a\npush.l.v a\npush.d 0\nmod.d.v\nret.v\nend\n"));
    EXPECT_EQ(Result(0), "0");
    EXPECT_EQ(FirstError(), "DoAdd :: Execution Error");
    Seen().errors.clear();
    EXPECT_EQ(Result(1), "10");
    VM_SetBranchCount(0);
    EXPECT_EQ(Result(2), "0");
    EXPECT_EQ(VM_BranchCount(), 10u);
    EXPECT_EQ(Result(3), "0");
    EXPECT_EQ(FirstError(), "DoMod :: Divide by zero");
}

// The threaded dispatch runs the fused runs' fast parts while their locals
// hold reals; a local that takes another kind in the middle of the loop is
// from then on run by the full rules, in the run that took the fast ones.
TEST_F(Exec, ALocalThatChangesKindMidLoopLeavesTheFastParts)
{
    const std::string loop = "push.i.e 0\nconv.i.v\npop.v.v local.i\ntop:\npush.l.v i\npush.i.e 8\nset.i.v lt\nbf done\n";
    const std::string step = "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n";
    const std::string at4 = "push.l.v i\npush.i.e 4\nset.i.v eq\nbf body\n";
    struct Case {
        const char* name;
        std::string before, change, body, result;
    } cases[] = {
        // s = s + 1, s a long from i = 4 on: integer arithmetic past 2^32
        {"accumulator", "push.i.e 0\nconv.i.v\npop.v.v local.s\n", "push.l 5000000000\npop.v.l local.s\n",
         "push.l.v s\npush.i.e 1\nadd.i.v\npop.v.v local.s\n", "long 5000000004"},
        // the counter itself a long from i = 4 on: the compare-and-branch and
        // the step still count to 8
        {"counter", "push.i.e 0\nconv.i.v\npop.v.v local.s\n", "push.l 4\npop.v.l local.i\n",
         "push.l.v s\npush.i.e 1\nadd.i.v\npop.v.v local.s\n", "long 8"},
        // s = s + s, s a string from i = 4 on: the texts join
        {"text", "push.i.e 1\nconv.i.v\npop.v.v local.s\n", "push.s \"n\"\nconv.s.v\npop.v.v local.s\n",
         "push.l.v s\npush.l.v s\nadd.v.v\npop.v.v local.s\n", "\"nnnnnnnnnnnnnnnn\""},
    };
    for (const Case& c : cases) {
        const std::string unit = c.before + loop + at4 + c.change + "body:\n" + c.body + step +
                                 (std::string(c.name) == "counter" ? "push.l.v i\nret.v\n" : "push.l.v s\nret.v\n");
        ASSERT_TRUE(Game("code unit\nasm\n" + unit + "end\n")) << c.name;
        CCode* code = Unit(0);
        RValue result = RValue_Undefined();
        VM_ExecuteBytecode(code, nullptr, nullptr, &result);
        EXPECT_EQ(Show(&result), c.result) << c.name;
        RValue::Free(&result);
        EXPECT_EQ(FirstError(), "") << c.name;
        // The loop ran fused: its compare-and-branch and its steps have handlers of their own.
        const VMDecoded* decoded = VM_Decoded(code->code);
        ASSERT_NE(decoded, nullptr);
        int fused = 0;
        for (int32_t k = 0; k < decoded->count; ++k) fused += decoded->insns[k].fn != decoded->insns[k].plain;
        EXPECT_GE(fused, 3) << c.name;
    }
}

// A number stored into a number element of a local's own array goes in
// place; a shared array is copied first, a text element or value, and an
// index past the end, take the full write.
TEST_F(Exec, LocalArrayElementWritesKeepTheArrayRules)
{
    // a = [5, "x"]; b = a
    const std::string fill = "push.i.e 0\npush.i 5\nconv.i.v\npop.i.v local.a[]\n"
                             "push.i.e 1\npush.s \"x\"\nconv.s.v\npop.i.v local.a[]\n"
                             "push.l.v a\npop.v.v local.b\n";
    const std::string store = "conv.i.v\npop.i.v local.";
    struct Case {
        std::string body, result;
    } cases[] = {
        // a[0] = 7 through the owner: b shares the record and sees it
        {"push.i.e 0\npush.i.e 7\n" + store + "a[]\npush.i.e 0\npush.v local.b[]\nret.v\n", "7"},
        // b[0] = 7: b takes a copy of its own, a keeps 5
        {"push.i.e 0\npush.i.e 7\n" + store + "b[]\npush.i.e 0\npush.v local.a[]\nret.v\n", "5"},
        {"push.i.e 0\npush.i.e 7\n" + store + "b[]\npush.i.e 0\npush.v local.b[]\nret.v\n", "7"},
        // a number over the text element, and a text over a number
        {"push.i.e 1\npush.i.e 3\n" + store + "a[]\npush.i.e 1\npush.v local.a[]\nret.v\n", "3"},
        {"push.i.e 0\npush.s \"y\"\nconv.s.v\npop.i.v local.a[]\npush.i.e 0\npush.v local.a[]\nret.v\n", "\"y\""},
        // past the end: the row grows, the gap reads 0
        {"push.i.e 4\npush.i.e 9\n" + store + "a[]\npush.i.e 3\npush.v local.a[]\npush.i.e 4\npush.v local.a[]\n"
         "add.v.v\nret.v\n", "9"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Game("code unit\nasm\n" + fill + c.body + "end\n")) << c.body;
        EXPECT_EQ(Result(0), c.result) << c.body;
        EXPECT_EQ(FirstError(), "") << c.body;
    }
}

// Element reads of a local's array take a shorter way for numbers; every
// other element, and an index outside, read as through the reference.
TEST_F(Exec, LocalArrayElementsReadAsThroughTheirReference)
{
    const std::string fill = "push.i.e 0\npush.i 5\nconv.i.v\npop.i.v local.a[]\n"
                             "push.i.e 1\npush.s \"x\"\nconv.s.v\npop.i.v local.a[]\n";
    ASSERT_TRUE(Game("code number\nasm\n" + fill + "push.i.e 0\npush.v local.a[]\nret.v\nend\n" +
                     "code text\nasm\n" + fill + "push.i.e 1\npush.v local.a[]\nret.v\nend\n" +
                     "code outside\nasm\n" + fill + "push.i.e 9\npush.v local.a[]\nret.v\nend\n" +
                     "code plain\nasm\npush.i 3\nconv.i.v\npop.v.v local.b\npush.i.e 0\npush.v local.b[]\nret.v\nend\n"));
    EXPECT_EQ(Result(0), "5");
    EXPECT_EQ(Result(1), "\"x\"");
    EXPECT_EQ(FirstError(), "");
    EXPECT_EQ(Result(2), "0");
    EXPECT_EQ(FirstError(), "Push :: Execution Error - Variable Index [0,9] out of range [1,2] - -7.a(100000,9)");
    Seen().errors.clear();
    EXPECT_EQ(Result(3), "3");
    EXPECT_EQ(FirstError(), "trying to index a variable which is not an array");
}

// The fused runs over elements of local arrays and over the value on top
// take numbers only; an index that is no real, a text element, a shared
// array and an index outside run the instructions one by one. The index
// comes from a local (push.l.v and push.v local), self's variable (push.v
// self) or a global (push.v global and push.g.v): each form runs fused.
TEST_F(Exec, FusedElementRunsKeepTheArrayRules)
{
    struct Form {
        const char* push;   // the index's push, its name after it
        const char* store;  // where the fill puts the index variables
    } forms[] = {
        {"push.l.v ", "local"}, {"push.v local.", "local"}, {"push.v self.", "self"},
        {"push.v global.", "global"}, {"push.g.v ", "global"},
    };
    for (const Form& form : forms) {
        const std::string store = form.store;
        // a = [5, "x", 3]; b = a; i = 0, j = 1 (reals), l = 2 (a long), n = 9, t = 2
        const std::string fill = "push.i.e 0\npush.i 5\nconv.i.v\npop.i.v local.a[]\n"
                                 "push.i.e 1\npush.s \"x\"\nconv.s.v\npop.i.v local.a[]\n"
                                 "push.i.e 2\npush.i 3\nconv.i.v\npop.i.v local.a[]\npush.l.v a\npop.v.v local.b\n"
                                 "push.i.e 0\nconv.i.v\npop.v.v " + store + ".i\npush.i.e 1\nconv.i.v\npop.v.v " +
                                 store + ".j\npush.l 2\npop.v.l " + store + ".l\npush.i.e 9\nconv.i.v\npop.v.v " +
                                 store + ".n\npush.i.e 2\nconv.i.v\npop.v.v " + store + ".t\n";
        auto index = [&](const char* name) { return std::string(form.push) + name + "\nconv.v.i\n"; };
        auto at = [&](const char* name, const char* array) {
            return index(name) + "push.v local." + array + "[]\n";
        };
        // d[x] = d[x] + s[y], and d[x] = d[z] + s[y]: one run
        auto addInto = [&](const char* d, const char* x, const char* s, const char* y, const char* z = nullptr) {
            return index(x) + at(z ? z : x, d) + at(y, s) + "add.v.v\npop.i.v local." + d + "[]\n";
        };
        // 1 when a[x] compares true with 4, else 0
        auto above4 = [&](const char* x, const char* kind) {
            return at(x, "a") + "push.i.e 4\nset.i.v " + kind + "\nbf no\npush.i.e 1\nconv.i.v\nret.v\n"
                   "no:\npush.i.e 0\nconv.i.v\nret.v\n";
        };
        struct Case {
            std::string body, result, error;
        } cases[] = {
            {at("l", "a") + "ret.v\n", "3", ""},
            {at("j", "a") + "ret.v\n", "\"x\"", ""},
            {at("n", "a") + "ret.v\n", "0", "out of range"},
            // a owns the record b shares: b sees the store; a store into b copies it first
            {addInto("a", "i", "a", "i") + at("i", "b") + "ret.v\n", "10", ""},
            {addInto("b", "i", "a", "i") + at("i", "a") + "ret.v\n", "5", ""},
            {addInto("b", "i", "a", "i") + at("i", "b") + "ret.v\n", "10", ""},
            {addInto("a", "j", "a", "j") + at("j", "a") + "ret.v\n", "\"xx\"", ""},
            {addInto("a", "i", "a", "l") + at("i", "a") + "ret.v\n", "8", ""},
            {addInto("a", "t", "a", "i", "i") + at("t", "a") + "ret.v\n", "10", ""},
            {addInto("a", "n", "a", "i", "i") + at("n", "a") + "ret.v\n", "10", ""},
            // the index alone, then the element's own read
            {index("t") + "conv.i.v\nret.v\n", "2", ""},
            {index("i") + index("t") + "push.v local.a[]\npop.i.v local.a[]\n" + at("i", "a") + "ret.v\n", "3", ""},
            {above4("i", "gt"), "1", ""},
            {above4("l", "gt"), "0", ""},
            {above4("l", "lt"), "1", ""},
            // the value on top with a constant
            {at("i", "a") + "push.i.e 1\nsub.i.v\nret.v\n", "4", ""},
            {at("j", "a") + "push.i.e 1\nsub.i.v\nret.v\n", "0", "DoSub :: Execution Engine - Cannot operate on string type"},
        };
        for (const Case& c : cases) {
            ASSERT_TRUE(Game("code unit\nasm\n" + fill + c.body + "end\n")) << form.push << c.body;
            CInstance* self = Make(Def());
            CCode* code = Unit(0);
            RValue result = RValue_Undefined();
            VM_ExecuteBytecode(code, self, self, &result);
            EXPECT_EQ(Show(&result), c.result) << form.push << c.body;
            RValue::Free(&result);
            if (c.error.empty()) {
                EXPECT_EQ(FirstError(), "") << form.push << c.body;
            } else {
                EXPECT_NE(FirstError().find(c.error), std::string::npos) << form.push << c.body << FirstError();
            }
            Seen().errors.clear();
            // The run's index reads are fused whatever the form.
            const VMDecoded* decoded = VM_Decoded(code->code);
            ASSERT_NE(decoded, nullptr);
            int fused = 0;
            for (int32_t k = 0; k < decoded->count; ++k) {
                const VMInsn& in = decoded->insns[k];
                fused += in.fn != in.plain && k + 1 < decoded->count && decoded->insns[k + 1].plain == VM_ConvVarToIntFast;
            }
            EXPECT_GE(fused, 1) << form.push << c.body;
        }
    }
    // The returns of a sum and of an argument: numbers as fused, texts one by one.
    ASSERT_TRUE(Game("script twice 2\nscript echo 3\n"
                     "code texts\nasm\npush.s \"x\"\nconv.s.v\ncall.i twice 1\npush.s \"y\"\nconv.s.v\n"
                     "call.i echo 1\nadd.v.v\nret.v\nend\n"
                     "code numbers\nasm\npush.i 2\nconv.i.v\ncall.i twice 1\npush.i 3\nconv.i.v\n"
                     "call.i echo 1\nadd.v.v\nret.v\nend\n"
                     "code gml_Script_twice\nasm\npush.b.v argument0\npush.b.v argument0\nadd.v.v\nret.v\nend\n"
                     "code gml_Script_echo\nasm\npush.b.v argument0\nret.v\nend\n"));
    EXPECT_EQ(Result(0), "\"xxy\"");
    EXPECT_EQ(Result(1), "7");
    EXPECT_EQ(FirstError(), "");
    EXPECT_EQ(VMStr_LiveCount(), 0);
    // A b to a loop's compare-and-branch counts both branches, 10 rounds.
    ASSERT_TRUE(Game("code loop\nasm\npush.i.e 0\nconv.i.v\npop.v.v local.i\ntop:\npush.l.v i\npush.i.e 10\n"
                     "set.i.v lt\nbf done\npush.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n"
                     "push.l.v i\nret.v\nend\n"));
    VM_SetBranchCount(0);
    EXPECT_EQ(Result(0), "10");
    EXPECT_EQ(VM_BranchCount(), 21u);
}

// Every index of the table on a local's, an instance's and a global's array
// [1, 2, 3], read and written, its index made by conv.d.i, by a local's
// conv.v.i (the fused runs' way) and, for the smallest integer, pushed as it
// is: never the whole variable and never element 0, but out of range as -1
// is, the array as it was after it (a write at the length grows it).
TEST_F(Exec, IndexesThatNameNoElementAreOutOfRangeInEveryForm)
{
    auto put = [](const std::string& scope, int i) {
        return "push.i.e " + std::to_string(i) + "\npush.i " + std::to_string(i + 1) + "\nconv.i.v\npop.i.v " +
               scope + ".a[]\n";
    };
    for (const outside_index::Case& c : outside_index::kCases) {
        const std::string number = c.text;
        std::vector<std::string> forms = {"push.d " + number + "\nconv.d.i\n",
                                          "push.d " + number + "\nconv.d.v\npop.v.v local.k\npush.l.v k\nconv.v.i\n"};
        if (number == "-2147483648") forms.push_back("push.i -2147483648\n");
        for (const char* scope : {"local", "self", "global"})
            for (const std::string& index : forms)
                for (const bool write : {false, true}) {
                    const std::string fill = put(scope, 0) + put(scope, 1) + put(scope, 2);
                    const std::string access = write ? index + "push.i 9\nconv.i.v\npop.i.v " + scope + ".a[]\n"
                                                     : index + "push.v " + scope + ".a[]\npopz.v\n";
                    const std::string what = std::string(scope) + (write ? " write at " : " read at ") + index;
                    ASSERT_TRUE(Game("code unit\nasm\n" + fill + access + "push.v " + scope + ".a\nret.v\nend\n"))
                        << what;
                    CInstance* self = Make(Def());
                    Seen().errors.clear();
                    Error_SetLastError(nullptr);
                    RValue result = Run(0, self, self);
                    std::string elements;
                    ASSERT_EQ(result.Kind(), VALUE_ARRAY) << what << Show(&result);
                    for (int32_t j = 0; j < result.pArr->rows[0].length; ++j)
                        elements += Show(&result.pArr->rows[0].items[j]) + " ";
                    RValue::Free(&result);
                    const bool grows = write && c.growsOnWrite;
                    EXPECT_EQ(elements, grows ? "1 2 3 9 " : "1 2 3 ") << what;
                    if (grows) {
                        EXPECT_EQ(FirstError(), "") << what;
                    } else if (write) {
                        EXPECT_NE(std::string(Error_GetLastErrorText()).find("is negative: nothing is written"),
                                  std::string::npos)
                            << what << Error_GetLastErrorText();
                    } else {
                        EXPECT_NE(FirstError().find("Push :: Execution Error - Variable Index"), std::string::npos)
                            << what << FirstError();
                        EXPECT_NE(FirstError().find("out of range [1,"), std::string::npos) << what << FirstError();
                    }
                }
    }
    EXPECT_TRUE(Seen().exits.empty());
}

}  // namespace

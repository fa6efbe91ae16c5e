// The object runtime reached from assembled bytecode: try blocks with catch
// and finally positions, throws that leave script calls and nested runs,
// the report of an exception nothing catches, and the verifier's rules for
// try positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../VM/vm_world.h"
#include "Asset/Asset_Header.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Object.h"
#include "JS/JS_Setup.h"
#include "Object/Object_Base.h"
#include "VM/VM_Internal.h"

namespace {

using vm_test::Seen;

class JSBytecode : public vm_test::VmWorld {
public:
    void SetUp() override
    {
        VmWorld::SetUp();
        vm_test::g_extraBuiltins = [] {
            JS_RegisterIntrinsics();
            // test_depth(): logs the try records of the running call.
            Builtin_Register("test_depth", [](RValue* result, CInstance*, CInstance*, int, RValue*) {
                Seen().log.push_back(std::to_string(VM_TryDepth()));
                RValue_SetReal(result, 0);
            }, 0, 0);
        };
        JS_Install();
        HeaderHooks hooks = Header_GetHooks();
        savedHeader = hooks;
        hooks.setupScriptObjects = JS_Setup;
        Header_SetHooks(hooks);
    }
    void TearDown() override
    {
        EXPECT_EQ(VMStr_LiveCount(), 0);
        vm_test::g_extraBuiltins = nullptr;
        Header_SetHooks(savedHeader);
        JS_ResetExceptions();
        JS_SetExceptionHost(JSExceptionHost{});
        VmWorld::TearDown();
        // The script objects the game's JS_Setup made (prototypes, members).
        for (int32_t i = 0; i < g_ObjectSlotTable.capacity; ++i)
            if (KQObjectBase* o = ObjectSlotTable_Get(i)) KQObjectBase_Free(o);
        KQObjectBase_FreePool();
        ObjectSlotTable_Reset();
        JS_SetObjectPrototype(nullptr);
        JS_ForgetRuntimeObjects();
    }

    // A game with the object runtime on, of the given units. Scripts run
    // once as the game is prepared: what they log then is forgotten.
    bool Objects(const std::string& units)
    {
        const bool loaded = Game("header version 15\nheader info 0x8000\n" + units);
        Seen().log.clear();
        Seen().errors.clear();
        JS_ResetExceptions();
        return loaded;
    }
    static std::string PendingText()
    {
        const RValue* p = JS_PendingException();
        if (!p) return "";
        JSTemp text;
        return JS_ToString(&text, p) == JS_DONE ? JSV_Text(text.v) : "<no text>";
    }
    std::string Log() const
    {
        std::string all;
        for (const std::string& line : Seen().log) all += (all.empty() ? "" : "|") + line;
        return all;
    }

    // Runs one unit of assembly with the runtime on; its result as Show
    // gives it ("refused" when it does not load).
    std::string EvalObjects(const std::string& assembly)
    {
        if (!Objects("code unit\nasm\n" + assembly + "\nend\n")) return "refused";
        RValue result = Run(0);
        const std::string text = vm_test::Show(&result);
        RValue::Free(&result);
        return text;
    }

    HeaderHooks savedHeader;
};

// Pushes the try hook's positions (finally first) and calls it.
std::string Hook(const std::string& catchLabel, const std::string& finallyLabel)
{
    auto position = [](const std::string& label) { return label.empty() ? "push.i -1\n" : "push.i @" + label + "\n"; };
    return position(finallyLabel) + "conv.i.v\n" + position(catchLabel) + "conv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}
const std::string kThrowText = "push.s \"boom\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n";
std::string LogText(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\ncall.i test_log 1\npopz.v\n"; }

TEST_F(JSBytecode, ThrowResumesAtTheCatchPositionWithTheValue)
{
    // A string handle and a script value lie above the try level when the
    // throw comes: both are released before the catch block runs.
    ASSERT_TRUE(Objects("code unit\nasm\n" + Hook("catch", "") +
                        "push.s \"dropped\"\npush.i 3\nconv.i.v\n" + kThrowText + "popz.v\npopz.s\n" +
                        LogText("not reached") + "push.i 1\nconv.i.v\nret.v\n"
                        "catch: call.i test_log 1\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n"
                        "call.i @@try_unhook@@ 0\npopz.v\npush.i 2\nconv.i.v\nret.v\nend\n"))
        << (Seen().messages.empty() ? "" : Seen().messages[0]);
    RValue result = Run(0);
    EXPECT_EQ(vm_test::Show(&result), "2");
    RValue::Free(&result);
    EXPECT_EQ(Log(), "\"boom\"");
    EXPECT_TRUE(Seen().errors.empty()) << Seen().errors[0];
    EXPECT_FALSE(JS_ExceptionPending());
    EXPECT_FALSE(JS_ExceptionInFlight());
}

TEST_F(JSBytecode, ThrowLeavesScriptCallsAndTwoNestedRuns)
{
    // outer: try { test_nest(middle) } catch (e) { log e } finally { log }
    // middle: calls the script inner, which runs test_nest(thrower).
    ASSERT_TRUE(Objects(
        "code outer\nasm\n" + Hook("catch", "finally") +
        "push.i 1\nconv.i.v\ncall.i test_nest 1\npopz.v\n" + LogText("outer after") +
        "call.i @@try_unhook@@ 0\npopz.v\nb finally\n"
        "catch: call.i test_log 1\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n"
        "finally: " + LogText("finally") + "call.i @@finish_finally@@ 0\npopz.v\nend\n"
        "code middle\nasm\npush.i 7\nconv.i.v\ncall.i inner 1\npopz.v\n" + LogText("middle after") + "end\n"
        "code gml_Script_inner\nasm\npush.s \"held\"\nconv.s.v\npush.i 3\nconv.i.v\ncall.i test_nest 1\npopz.v\n" +
        LogText("inner after") + "popz.v\nend\n"
        "code thrower\nasm\n" + kThrowText + LogText("thrower after") + "end\n"
        "script inner 2\n"));
    RValue result = Run(0);
    RValue::Free(&result);
    EXPECT_EQ(Log(), "\"boom\"|\"finally\"");
    EXPECT_TRUE(Seen().errors.empty()) << Seen().errors[0];
    EXPECT_EQ(VM_NestedRuns(), 0);
    EXPECT_FALSE(JS_ExceptionInFlight());
}

TEST_F(JSBytecode, FinallyWithoutCatchPassesTheExceptionOn)
{
    // inner's finally runs, then its rethrow reaches outer's catch; a throw
    // inside outer's catch block goes to outer's own finally.
    ASSERT_TRUE(Objects(
        "code outer\nasm\n" + Hook("catch", "finally") + "push.i 1\nconv.i.v\ncall.i test_nest 1\npopz.v\n"
        "call.i @@try_unhook@@ 0\npopz.v\nb finally\n"
        "catch: call.i test_log 1\npopz.v\n" + kThrowText +
        "finally: " + LogText("outer finally") + "call.i @@finish_finally@@ 0\npopz.v\nend\n"
        "code inner\nasm\n" + Hook("", "finally") + kThrowText + "call.i @@try_unhook@@ 0\npopz.v\n"
        "finally: " + LogText("inner finally") + "call.i @@finish_finally@@ 0\npopz.v\n" + LogText("after") +
        "end\n"));
    RValue result = Run(0);
    RValue::Free(&result);
    EXPECT_EQ(Log(), "\"inner finally\"|\"boom\"|\"outer finally\"");
    // The second throw found no handler after outer's finally.
    ASSERT_EQ(Seen().errors.size(), 1u);
    EXPECT_EQ(Seen().errors[0], "Unable to find a handler for exception boom");
}

TEST_F(JSBytecode, AnExceptionNothingCatchesIsReported)
{
    ASSERT_TRUE(Objects("code unit\nasm\npush.i 5\nconv.i.v\n" + kThrowText + "popz.v\nend\n"));
    RValue result = Run(0);
    RValue::Free(&result);
    ASSERT_EQ(Seen().errors.size(), 1u);
    EXPECT_EQ(Seen().errors[0], "Unable to find a handler for exception boom");
    EXPECT_FALSE(JS_ExceptionPending());
}

TEST_F(JSBytecode, WithoutTheRuntimeNoCatchPositionIsResumed)
{
    // The archive leaves the runtime off: the verifier never walked the
    // catch block, so a throw ends the run instead of entering it.
    ASSERT_TRUE(Game("code unit\nasm\n" + Hook("catch", "") + kThrowText + "exit.i\n"
                     "catch: call.i test_log 1\npopz.v\npush.i 1\nconv.i.v\nret.v\nend\n"));
    RValue result = Run(0);
    RValue::Free(&result);
    EXPECT_TRUE(Seen().log.empty());
    ASSERT_EQ(Seen().errors.size(), 1u);
    EXPECT_NE(Seen().errors[0].find("Unable to resume at the exception handler: its position was not verified"),
              std::string::npos)
        << Seen().errors[0];
    EXPECT_FALSE(JS_ExceptionPending());
}

TEST_F(JSBytecode, TryRecordsGoWithTheirCall)
{
    // A script that hooks a try block and returns without unhooking leaves
    // nothing on its caller's call record.
    ASSERT_TRUE(Objects("code unit\nasm\n" + Hook("catch", "") + "call.i f 0\npopz.v\n"
                        "call.i test_depth 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\ncall.i test_depth 0\n"
                        "popz.v\nexit.i\ncatch: popz.v\nend\n"
                        "code gml_Script_f\nasm\n" + Hook("c2", "") + "call.i test_depth 0\npopz.v\nexit.i\n"
                        "c2: popz.v\nend\nscript f 1\n"));
    RValue result = Run(0);
    RValue::Free(&result);
    EXPECT_EQ(Log(), "1|1|0");
}

TEST_F(JSBytecode, VerifierTakesTryPositionsAsConstants)
{
    struct Case {
        std::string body;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        {Hook("c", "") + "exit.i\nc: popz.v", true, "a catch block reached only by a throw"},
        {Hook("", "f") + "f: exit.i", true, "a finally block reached both ways"},
        {"push.i -1\nconv.i.v\npush.v self.x\ncall.i @@try_hook@@ 2\npopz.v\nexit.i", false, "a position read from a variable"},
        {"push.i -1\nconv.i.v\npush.i 4\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\nexit.i", false, "a position inside an instruction"},
        {"push.i -1\nconv.i.v\npush.i 4000\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\nexit.i", false, "a position past the end"},
        {Hook("c", "") + "exit.i\nc: exit.i", false, "a catch block that leaves the value"},
        {"push.i 5\nconv.i.v\n" + Hook("c", "") + "popz.v\nexit.i\nc: popz.v\npopz.v\nexit.i", true,
         "a try level with a value under it"},
    };
    for (const Case& c : cases) {
        Seen() = vm_test::Captured{};
        const bool loaded = Objects("code unit\nasm\n" + c.body + "\nend\n");
        EXPECT_EQ(loaded, c.accepted) << c.why;
    }
}

TEST_F(JSBytecode, OperatorsUnderTheRuntimesRules)
{
    auto v = [](const std::string& push) { return push + "\n"; };
    const std::string s1 = v("push.s \"1\"\nconv.s.v");
    const std::string s10 = v("push.s \"10\"\nconv.s.v");
    const std::string s9 = v("push.s \"9\"\nconv.s.v");
    auto n = [](double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
    const struct {
        std::string code;
        const char* expected;
    } rows[] = {
        {s1 + n(2) + "add.v.v 1\nret.v", "\"12\""},
        {n(1) + n(2) + "add.v.v 1\nret.v", "3"},
        {v("push.s \"3\"\nconv.s.v") + n(4) + "add.v.v 2\nret.v", "7"},
        {s10 + n(4) + "sub.v.v 1\nret.v", "6"},
        {s9 + s10 + "mul.v.v 1\nret.v", "90"},
        {n(1) + n(0) + "div.v.v 1\nret.v", "inf"},
        {n(7) + n(2) + "rem.v.v 1\nret.v", "3"},
        {n(-7) + n(3) + "mod.v.v 1\nret.v", "-1"},
        {n(5.5) + n(2) + "mod.v.v 1\nret.v", "1.5"},
        {n(5) + n(3) + "and.v.v 1\nret.v", "1"},
        {n(1) + n(33) + "shl.v.v 1\nret.v", "2"},
        {n(-16) + n(2) + "shr.v.v 1\nret.v", "-4"},
        {n(-1) + n(28) + "shr.v.v 0x81\nret.v", "15"},
        {n(0) + "not.v 2\nret.v", "-1"},
        {n(0) + "not.v 1\nconv.b.v\nret.v", "bool 1"},
        {v("push.s \"3\"\nconv.s.v") + "neg.v 1\nret.v", "-3"},
        {v("push.s \" 12 \"\nconv.s.v") + "conv.v.v 2\nret.v", "12"},
        {s1 + "conv.v.b 1\nconv.b.v\nret.v", "bool 1"},
        {s1 + n(1) + "set.v.v 12\nconv.b.v\nret.v", "bool 1"},
        {s1 + n(1) + "set.v.v 14\nconv.b.v\nret.v", "bool 0"},
        {s1 + n(1) + "set.v.v 15\nconv.b.v\nret.v", "bool 1"},
        {s10 + s9 + "set.v.v 7\nconv.b.v\nret.v", "bool 1"},
        {n(2) + n(1) + "set.v.v 8\nconv.b.v\nret.v", "bool 1"},
        {n(2) + n(2) + "set.v.v 9\nconv.b.v\nret.v", "bool 1"},
        {n(1) + n(2) + "set.v.v 10\nconv.b.v\nret.v", "bool 0"},
        {v("push.s \"toString\"\nconv.s.v") + "call.i @@NewObject@@ 0\nset.v.v 11\nconv.b.v\nret.v", "bool 1"},
        {v("push.s \"nothing\"\nconv.s.v") + "call.i @@NewObject@@ 0\nset.v.v 11\nconv.b.v\nret.v", "bool 0"},
    };
    for (const auto& row : rows) {
        Seen() = vm_test::Captured{};
        EXPECT_EQ(EvalObjects(row.code), row.expected) << row.code;
        EXPECT_TRUE(Seen().errors.empty()) << row.code << ": " << Seen().errors[0];
    }
}

TEST_F(JSBytecode, AFailedConversionThrowsTheFormsText)
{
    // "in" with a number on its right raises TypeError; the catch block
    // receives the Error object.
    ASSERT_TRUE(Objects("code unit\nasm\n" + Hook("catch", "") + "push.s \"a\"\nconv.s.v\npush.d 1\nconv.d.v\n"
                        "set.v.v 11\npopz.b\nexit.i\ncatch: call.i test_log 1\npopz.v\nend\n"));
    RValue result = Run(0);
    RValue::Free(&result);
    EXPECT_TRUE(Seen().errors.empty()) << Seen().errors[0];
    ASSERT_EQ(Seen().log.size(), 1u);
    EXPECT_EQ(Seen().log[0], "kind 6");
    EXPECT_EQ(PendingText(), "TypeError: right-hand side of in operator must be an object");
}

// The compiled code's convention: the first two instance variable names
// address slot 0 (the prototype property) and slot 1 (an array's element
// store). A unit that is never run names them first.
const std::string kSlotNames =
    "code names\nasm\npush.v self.prototype\npopz.v\npush.v self.__elements\npopz.v\nend\n";

// arr = [1, 2, 3] in local a.
const std::string kArray = "push.i 3\nconv.i.v\npush.i 2\nconv.i.v\npush.i 1\nconv.i.v\ncall.i @@NewArray@@ 3\n"
                           "pop.v.v local.a\n";

TEST_F(JSBytecode, PropertiesMethodsAndInstanceOf)
{
    const struct {
        std::string code;
        const char* expected;
    } rows[] = {
        // "length" written by name keeps the array an array.
        {kArray + "push.i 1\nconv.i.v\npush.l.v a\npop.v.v -9.length\npush.l.v a\npush.v -9.length\nret.v", "1"},
        {kArray + "push.i 1\nconv.i.v\npush.l.v a\npop.v.v -9.length\npush.s \",\"\nconv.s.v\npush.l.v a\n"
                  "push.l.v a\npush.v -9.join\ncall.v 1\nret.v",
         "\"1\""},
        // a.push.call(a, 9) and a.push.apply(a, [5, 6]).
        {kArray + "push.i 9\nconv.i.v\npush.l.v a\npush.l.v a\npush.v -9.push\ndup.v 0\npush.v -9.call\ncall.v 2\nret.v",
         "4"},
        {kArray + "push.i 6\nconv.i.v\npush.i 5\nconv.i.v\ncall.i @@NewArray@@ 2\npush.l.v a\npush.l.v a\n"
                  "push.v -9.push\ndup.v 0\npush.v -9.apply\ncall.v 2\nret.v",
         "5"},
        // a instanceof a.constructor; a number is no instance.
        {kArray + "push.l.v a\npush.l.v a\npush.v -9.constructor\ncall.i @@instanceof@@ 2\nret.v", "bool 1"},
        {kArray + "push.i 1\nconv.i.v\npush.l.v a\npush.v -9.constructor\ncall.i @@instanceof@@ 2\nret.v", "bool 0"},
    };
    for (const auto& row : rows) {
        Seen() = vm_test::Captured{};
        ASSERT_TRUE(Objects(kSlotNames + "code unit\nasm\n" + row.code + "\nend\n"));
        RValue result = Run(1);
        EXPECT_EQ(vm_test::Show(&result), row.expected) << row.code;
        RValue::Free(&result);
        for (const std::string& e : Seen().errors) ADD_FAILURE() << row.code << ": " << e;
    }
}

TEST_F(JSBytecode, BindThrowsIntoTheCatchBlock)
{
    ASSERT_TRUE(Objects(kSlotNames + "code unit\nasm\n" + kArray + Hook("catch", "") +
                        "push.l.v a\npush.v -9.push\ndup.v 0\npush.v -9.bind\ncall.v 0\npopz.v\nexit.i\n"
                        "catch: pop.v.v local.e\npush.l.v e\npush.v -9.name\ncall.i test_log 1\npopz.v\n"
                        "call.i @@finish_catch@@ 0\npopz.v\nend\n"));
    RValue result = Run(1);
    RValue::Free(&result);
    // bind is one of the functions left unimplemented.
    EXPECT_EQ(Log(), "\"ReferenceError\"");
    EXPECT_EQ(PendingText(), "ReferenceError: unimplemented function");
    EXPECT_TRUE(Seen().errors.empty()) << Seen().errors[0];
}

TEST_F(JSBytecode, ForInOverALiteralWithARepeatedName)
{
    // for (name in {a: 1, b: 2, a: 3}) test_log(name, obj[name])
    ASSERT_TRUE(Objects(
        "code unit\nasm\n"
        "push.i 3\nconv.i.v\npush.s \"a\"\nconv.s.v\npush.i 2\nconv.i.v\npush.s \"b\"\nconv.s.v\n"
        "push.i 1\nconv.i.v\npush.s \"a\"\nconv.s.v\ncall.i @@NewObject@@ 6\npop.v.v local.o\n"
        "push.l.v o\ncall.i @@ForInIterator@@ 1\npop.v.v local.it\n"
        "loop: push.l.v it\ncall.i @@ForInIteratorGetNext@@ 1\npop.v.v local.name\npush.l.v name\nconv.v.b 1\nbf done\n"
        "push.l.v name\npush.l.v o\npush.v -10.x\npush.l.v name\ncall.i test_log 2\npopz.v\nb loop\n"
        "done: push.l.v it\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\nend\n"));
    RValue result = Run(0);
    RValue::Free(&result);
    EXPECT_TRUE(Seen().errors.empty()) << Seen().errors[0];
    std::vector<std::string> seen = Seen().log;
    std::sort(seen.begin(), seen.end());
    // Each entry of the store is listed: the repeated name twice, each time
    // with the value look-ups find (the later one).
    EXPECT_EQ(seen, (std::vector<std::string>{"\"a\",3", "\"a\",3", "\"b\",2"}));
}

TEST_F(JSBytecode, ClosuresReachTheArgumentsOfTheirEnclosingFunction)
{
    // main calls the function value of outer (script id 100000) with 41;
    // outer makes a function of inner, which reads argument 0 one activation out (-13, id 0x100).
    const std::string scripts =
        "code gml_Script_outer\nasm\ncall.i @@Null@@ 0\npush.i 100001\nconv.i.v\ncall.i @@script_ref@@ 1\n"
        "call.v 0\nret.v\nend\n"
        "script outer 1\nscript inner 2\n";
    auto game = [&](const std::string& innerBody) {
        return "code main\nasm\npush.i 41\nconv.i.v\ncall.i @@Null@@ 0\npush.i 100000\nconv.i.v\n"
               "call.i @@script_ref@@ 1\ncall.v 1\nret.v\nend\n" + scripts.substr(0, scripts.find("script outer")) +
               "code gml_Script_inner\nasm\n" + innerBody + "\nend\n" + scripts.substr(scripts.find("script outer"));
    };
    ASSERT_TRUE(Objects(game("push.v -13.256\nret.v")));
    RValue result = Run(0);
    EXPECT_EQ(vm_test::Show(&result), "41");
    RValue::Free(&result);
    EXPECT_TRUE(Seen().errors.empty()) << Seen().errors[0];

    // A write goes to the same argument; a chain too short is reported.
    ASSERT_TRUE(Objects(game("push.i 7\nconv.i.v\npop.v.v -13.256\npush.v -13.256\npush.v -13.1280\npopz.v\nret.v")));
    result = Run(0);
    EXPECT_EQ(vm_test::Show(&result), "7");
    RValue::Free(&result);
    ASSERT_EQ(Seen().errors.size(), 1u);
    EXPECT_EQ(Seen().errors[0], "Unable to find any instance for argument scope '0 / 5'");
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_Exec.h"
#include "archive_builder.h"
#include "code_fixture.h"

namespace {

// Made-up addresses that serve as two distinct identities. They are passed through and compared,
// so nothing reached from these tests may dereference them.
CInstance* const kSelf = reinterpret_cast<CInstance*>(0x1000);
CInstance* const kOther = reinterpret_cast<CInstance*>(0x2000);

// What a built-in saw when it was called.
struct BuiltinSeen {
    int calls = 0;
    // Starts at -1 so that a call with zero arguments can be told from no call at all.
    int argc = -1;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    uint32_t resultKindAtEntry = 0;
    BUILTIN_FUNCTION* current = nullptr;
    std::string currentName;
    std::vector<RValue> args;  // bit copies
    // Kept to compare addresses; do not read through it after the call has returned.
    RValue* argArray = nullptr;
};
BuiltinSeen g_builtin;
BUILTIN_FUNCTION* g_afterInner = nullptr;
std::string g_nameAfterInner;

void Recorder(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    BuiltinSeen& s = g_builtin;
    ++s.calls;
    s.argc = argc;
    s.self = self;
    s.other = other;
    // Has to be read before the result is overwritten at the end of this function.
    s.resultKindAtEntry = result->Kind();
    s.current = g_CurrentBuiltin;
    s.currentName = Builtin_GetCurrentName();
    // These copies add no string reference, so a string pointer in them is good only while the
    // caller's argument lives.
    s.args.assign(args, args + argc);
    s.argArray = args;
    RValue_SetString(result, "from the built-in");
}

// Calls the recorder (index 0) from inside itself, then reads its own record.
void Nesting(RValue* result, CInstance* self, CInstance* other, int, RValue*)
{
    RValue inner = RValue_Undefined();
    // The inner call overwrites g_builtin, so after a nested call that record describes the
    // recorder, not this function.
    VM_CallBuiltin(self, other, &inner, 0, 0, nullptr);
    // The recorder put a string into this result, and releasing it falls to the code that made the
    // call.
    RValue::Clear(&inner);
    // Sampled after the inner call has returned: if the current record were not restored, the
    // recorder would still show here.
    g_afterInner = g_CurrentBuiltin;
    g_nameAfterInner = Builtin_GetCurrentName();
    RValue_SetReal(result, 1);
}

// The argument reader names the current built-in in its message.
std::string g_message;
void Capture(const char* message) { g_message = message; }
void ReadsANumber(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, KQGR(args, 0));
}

struct CallInterface : CodeFixture {
    void SetUp() override
    {
        CodeFixture::SetUp();
        g_builtin = BuiltinSeen();
        g_afterInner = nullptr;
        g_nameAfterInner.clear();
        g_message.clear();
        Builtin_SetCurrentName(nullptr);
        // Registration order gives the indexes the tests use: recorder is 0, nesting 1,
        // reads_a_number 2. A new function belongs after these, and the registry must be empty at
        // this point.
        Builtin_Register("recorder", Recorder, -1, 0);
        Builtin_Register("nesting", Nesting, 0, 0);
        Builtin_Register("reads_a_number", ReadsANumber, 1, 0);
    }
    void TearDown() override
    {
        Builtin_SetCurrentName(nullptr);
        CodeFixture::TearDown();
    }
};

}  // namespace

TEST_F(CallInterface, BuiltinGetsBitCopiesOfItsArguments)
{
    RValue number = RValue_Real(3.5);
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "shared");
    RValue* argv[2] = {&text, &number};

    RValue result = RValue_Undefined();
    RValue_SetString(&result, "released before the call");
    EXPECT_EQ(VM_CallBuiltin(kSelf, kOther, &result, 2, 0, argv), &result);

    ASSERT_EQ(g_builtin.calls, 1);
    EXPECT_EQ(g_builtin.self, kSelf);
    EXPECT_EQ(g_builtin.other, kOther);
    // The string put into the result earlier is already gone here: a built-in starts with an
    // undefined result, whereas a script starts with the number 0.
    EXPECT_EQ(g_builtin.resultKindAtEntry, VALUE_UNDEFINED);
    ASSERT_EQ(g_builtin.argc, 2);
    EXPECT_EQ(g_builtin.args[0].pStr, text.pStr);  // same record, no new reference
    // The single reference is the one held by text; a count of 2 would mean that passing the
    // argument had added one.
    EXPECT_EQ(text.pStr->refCount, 1);
    EXPECT_EQ(g_builtin.args[1].val, 3.5);
    EXPECT_NE(g_builtin.argArray, &text);          // a contiguous copy, not the caller's values

    // The result is left as the built-in made it: releasing it is the caller's part.
    EXPECT_STREQ(RValue_StringText(&result), "from the built-in");
    RValue::Clear(&result);
    RValue::Clear(&text);
}

TEST_F(CallInterface, CurrentBuiltinIsSetForTheCallAndRestored)
{
    RValue result = RValue_Undefined();
    // The fourth argument is the argument count and the fifth is the built-in's index. With a
    // count of 0 the argument list may be null.
    VM_CallBuiltin(kSelf, kOther, &result, 0, 0, nullptr);
    EXPECT_EQ(g_builtin.current, &g_BuiltinFunctions[0]);
    EXPECT_EQ(g_builtin.currentName, "recorder");
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
    // With no built-in running and the stored name cleared in SetUp, the name falls back to this
    // placeholder.
    EXPECT_STREQ(Builtin_GetCurrentName(), "<unknown>");
    RValue::Clear(&result);

    // Nested: after the inner call the outer record is current again.
    VM_CallBuiltin(kSelf, kOther, &result, 0, 1, nullptr);
    EXPECT_EQ(g_builtin.current, &g_BuiltinFunctions[0]);
    EXPECT_EQ(g_afterInner, &g_BuiltinFunctions[1]);
    EXPECT_EQ(g_nameAfterInner, "nesting");
    EXPECT_EQ(g_CurrentBuiltin, nullptr);

    // The argument readers name the built-in being called.
    VM_SetScriptErrorHandler(Capture);
    RValue array = RValue_Undefined();
    RValue_SetNewArray(&array);
    RValue* argv[1] = {&array};
    VM_CallBuiltin(kSelf, kOther, &result, 1, 2, argv);
    // The reader was asked for index 0, but the message counts from one and says argument 1.
    EXPECT_EQ(g_message, "reads_a_number argument 1 incorrect type (array) expecting a Number (KQGR)");
    RValue::Clear(&array);
    RValue::Clear(&result);
}

TEST_F(CallInterface, BuiltinWithManyArguments)
{
    // Sized up front because argv keeps pointers to the elements; growing this vector later would
    // leave them dangling.
    std::vector<RValue> values(40);
    std::vector<RValue*> argv;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = RValue_Real(static_cast<double>(i));
        argv.push_back(&values[i]);
    }
    RValue result = RValue_Undefined();
    VM_CallBuiltin(kSelf, kOther, &result, 40, 0, argv.data());
    ASSERT_EQ(g_builtin.argc, 40);
    // Each value equals its own position, so a lost or shifted argument shows up at once.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(g_builtin.args[static_cast<size_t>(i)].val, i);
    RValue::Clear(&result);
}

namespace {
// The fixture does not reset these globals, so the test that uses them sets the call counter to
// zero itself.
int g_scriptCalls = 0;
int g_scriptArgc = -1;
int g_listCount = -1;
RValue** g_listValues = nullptr;
uint32_t g_resultKindAtEntry = 0;
double g_resultAtEntry = -1;
// A script gets a list of pointers to its arguments, unlike a built-in, which gets one contiguous
// array of values.
RValue* CountingScript(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    ++g_scriptCalls;
    g_scriptArgc = argc;
    g_listCount = Script_ArgumentCount();
    g_listValues = g_ScriptArguments.values;
    g_resultKindAtEntry = result->Kind();
    g_resultAtEntry = result->val;
    // Without arguments the result keeps the value it had on entry.
    if (argc > 0) RValue::Assign(result, args[argc - 1]);
    return result;
}
COMPILED_CODE_ENTRY g_scriptTable[] = {
    {"ksl_Script_last_argument", CountingScript},
};

// SCPT chunk: script 0 -> unit 0, script 1 -> no unit.
struct TwoScripts {
    ArchiveBuilder a;
    TwoScripts()
    {
        const uint32_t n0 = a.String("last_argument");
        const uint32_t n1 = a.String("unbound");
        const uint32_t body = a.Here();
        const uint32_t slots = a.List(2);
        // The list slots are reserved before the entries exist, so each is patched with the offset
        // where its entry is about to be written. The second slot lies 4 bytes after the first.
        a.Patch32(slots, a.Here());
        a.U32(n0);
        a.U32(0);
        a.Patch32(slots + 4, a.Here());
        a.U32(n1);
        // Read as a signed number this is -1, the negative code index that marks a script without
        // a unit.
        a.U32(0xffffffffu);
        EXPECT_TRUE(Script_Load(a.At(body), a.Size() - body, a.Data(), a.Size()));
    }
};
}  // namespace

TEST_F(CallInterface, ScriptByIndex)
{
    COMPILED_CODE_LINK link = {};
    link.code = g_scriptTable;
    link.codeCount = 1;
    Code_InstallLink(&link);
    TwoScripts scripts;
    ASSERT_TRUE(Script_Prepare(nullptr));
    g_scriptCalls = 0;

    RValue a = RValue_Real(1), b = RValue_Undefined();
    RValue_SetString(&b, "second");
    RValue* argv[2] = {&a, &b};
    RValue* outer[1] = {&a};
    // Plays the argument list of a script that is already running, so the checks after the call
    // can tell whether it was put back.
    g_ScriptArguments = {1, outer};

    // The result is made the number 0 without being released (its bits are
    // garbage here), then the script fills it.
    RValue result;
    memset(static_cast<void*>(&result), 0xAB, sizeof result);
    EXPECT_EQ(VM_CallScript(kSelf, kOther, &result, 2, 0, argv), &result);
    EXPECT_EQ(g_scriptCalls, 1);
    EXPECT_EQ(g_resultKindAtEntry, VALUE_REAL);
    EXPECT_EQ(g_resultAtEntry, 0.0);
    EXPECT_EQ(g_scriptArgc, 2);
    EXPECT_EQ(g_listCount, 2);
    // The script sees the caller's own pointer list, not a copy of it.
    EXPECT_EQ(g_listValues, argv);
    EXPECT_STREQ(RValue_StringText(&result), "second");
    EXPECT_EQ(g_ScriptArguments.count, 1);
    EXPECT_EQ(g_ScriptArguments.values, outer);
    // The arguments stay the caller's.
    EXPECT_STREQ(RValue_StringText(&b), "second");
    RValue::Clear(&result);

    // A script with a negative code index is not called; the result is 0.
    memset(static_cast<void*>(&result), 0xAB, sizeof result);
    VM_CallScript(kSelf, kOther, &result, 2, 1, argv);
    // Still 1 from the earlier call, which shows that nothing ran this time.
    EXPECT_EQ(g_scriptCalls, 1);
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 0.0);
    // The fill pattern covered the flags too, so zero here proves they were written along with the
    // kind and the number.
    EXPECT_EQ(result.flags, 0u);
    RValue::Clear(&b);
}

// ---- value and string helpers -------------------------------------------------------

TEST(StringHelpers, ConcatAndDup)
{
    struct Case {
        const char* a;
        const char* b;
        const char* expect;  // null: a null result
    };
    // Null and empty are kept apart: two nulls give null, while two empty strings give an
    // allocated empty string.
    const Case cases[] = {
        {"ab", "cd", "abcd"}, {"ab", nullptr, "ab"}, {nullptr, "cd", "cd"},
        {nullptr, nullptr, nullptr}, {"", "", ""},
    };
    for (const Case& c : cases) {
        char* out = VM_ConcatStrings(c.a, c.b);
        if (c.expect) {
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, c.expect);
            // Holds even when one side is null, so the caller frees the outcome without asking
            // whether it is one of the inputs.
            EXPECT_TRUE(MemoryManager::IsOwned(out));
        } else {
            EXPECT_EQ(out, nullptr);
        }
        VM_Free(out);
    }
    char* copy = VM_StrDup("copy me");
    EXPECT_STREQ(copy, "copy me");
    VM_Free(copy);
    EXPECT_EQ(VM_StrDup(nullptr), nullptr);
    VM_Free(nullptr);
}

TEST(StringHelpers, DupTrimmed)
{
    struct Case {
        const char* text;
        const char* expect;
    };
    // Blanks inside the text stay, and text made only of blanks becomes an empty string, not null.
    // The literal with \xff is split because the hex escape would otherwise swallow the letters
    // abc as digits.
    const Case cases[] = {
        {"  value\t\r\n", "value"},
        {"in side", "in side"},
        {"\x80\xff" "abc\xa0", "abc"},  // bytes 128-255 count as blanks
        {" \x01\x20 ", ""},
        {"", ""},
        {nullptr, nullptr},
    };
    char* owned = VM_StrDup("previous");  // freed by the first call
    for (const Case& c : cases) {
        // Each round replaces the string left by the round before, so owned must hold either null
        // or an allocated string on entry.
        String_DupTrimmed(&owned, c.text);
        if (c.expect) {
            ASSERT_NE(owned, nullptr) << c.expect;
            EXPECT_STREQ(owned, c.expect);
        } else {
            EXPECT_EQ(owned, nullptr);
        }
    }
    VM_Free(owned);
}

TEST(StringHelpers, InitAndShareStrings)
{
    RValue v;
    memset(static_cast<void*>(&v), 0xCD, sizeof v);  // no content: nothing may be released
    RValue_InitString(&v, "first");
    ASSERT_EQ(v.Kind(), VALUE_STRING);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_STREQ(RValue_StringText(&v), "first");
    EXPECT_EQ(v.pStr->refCount, 1);

    RValue other = RValue_Real(2);
    // The number is replaced and the record gains a second holder, taking its count from 1 to 2.
    RValue_SetStringShared(&other, v.pStr);
    EXPECT_EQ(other.pStr, v.pStr);
    EXPECT_EQ(v.pStr->refCount, 2);

    // Sharing the record a value already holds keeps it alive.
    RValue_SetStringShared(&other, other.pStr);
    // The reference taken and the one given up cancel out, so the count stays at 2.
    EXPECT_EQ(v.pStr->refCount, 2);
    EXPECT_STREQ(RValue_StringText(&other), "first");

    // A null record still makes a string value, one without text, and gives up the old reference,
    // so the count falls back to 1.
    RValue_SetStringShared(&other, nullptr);
    EXPECT_EQ(other.Kind(), VALUE_STRING);
    EXPECT_EQ(RValue_StringText(&other), nullptr);
    EXPECT_EQ(v.pStr->refCount, 1);
    RValue::Clear(&other);
    RValue::Clear(&v);
}

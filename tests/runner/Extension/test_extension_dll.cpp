/*
 * Defines entries of a real shared library and calls them, first directly through DLL_Define and
 * DLL_Call, then through the external_* built-ins. A definition yields an id, a call passes its
 * values under that id, and the library's own record of what arrived, read with Last() and
 * folder.Calls(), shows whether an entry was really reached. Most entries are named by signature:
 * t, then r for a number or s for a text per argument, then _r or _s for the result. Their numeric
 * result is the argument count plus 0.25, so trr_r gives 2.25 whatever it is passed.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Extension/Extension_DLL.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Misc.h"
#include "IO/IO_Async.h"
#include "runner/Extension/extension_folder.h"
#include "runner/Function/library_calls.h"
#include "runner/IO/async_game.h"

namespace {

struct DLLCalls : AsyncGame {
    ExtensionFolder folder;
    FatalErrorCollector fatal;

    // The base comes up first and goes down last; folder.Remove() frees the libraries before the
    // files they were loaded from are deleted.
    void SetUp() override
    {
        AsyncGame::SetUp();
        folder.Make();
        g_ErrorOptions.displayErrors = false;
    }
    void TearDown() override
    {
        folder.Remove();
        Builtin_FreeAll();
        AsyncGame::TearDown();
    }

    // types has one letter per argument, 's' for a text and anything else for a number, and must
    // not be longer than kDLLFlagCount, the size of the flag array. "rs" sets the flags 0, 1 and a
    // count of 2.
    static int32_t Define(const char* path, const char* entry, const std::string& types, bool textResult)
    {
        int32_t isText[kDLLFlagCount] = {};
        for (size_t i = 0; i < types.size(); ++i) isText[i] = types[i] == 's';
        return DLL_Define(path, entry, 0, static_cast<int32_t>(types.size()), isText, textResult);
    }
    // DLL_Call takes a plain array of RValue, so the value inside each Val is gathered into raw.
    // args is held by value and lives until the call has returned.
    static Val Call(int32_t id, std::vector<Val> args)
    {
        std::vector<RValue> raw;
        for (Val& v : args) raw.push_back(v.v);
        Val result;
        DLL_Call(id, static_cast<int32_t>(raw.size()), raw.data(), result.p());
        return result;
    }
    // Results that are not texts come back in angle brackets, so a comparison with an expected
    // text fails with the actual value in view instead of reading a string that is not there.
    static std::string Text(const Val& v)
    {
        if (v.v.Kind() != VALUE_STRING) return "<" + Show(v.p()) + ">";
        const char* t = RValue_StringText(v.p());
        return t ? t : "<no text>";
    }
    // What the library's last entry received.
    std::string Last()
    {
        // Defined on first use and kept for the rest of the test. Freeing ext_test.so kills this
        // id too, so Last() is of no use after a DLL_Free of that library.
        if (lastId < 0) lastId = Define("ext_test.so", "t_last", "", true);
        return Text(Call(lastId, {}));
    }
    int32_t lastId = -1;
};

// Every mix of numbers and texts for none to four arguments: 1 + 2 + 4 + 8 + 16 = 31 strings.
std::vector<std::string> Mixes()
{
    std::vector<std::string> mixes = {""};
    for (size_t n = 1; n <= 4; ++n)
        for (unsigned bits = 0; bits < (1u << n); ++bits) {
            std::string mix;
            // The highest of the n bits decides the first argument: n = 3 with bits = 5 (binary
            // 101) gives "srs".
            for (size_t i = 0; i < n; ++i) mix += (bits >> (n - 1 - i)) & 1 ? 's' : 'r';
            mixes.push_back(mix);
        }
    return mixes;
}

TEST_F(DLLCalls, EverySignatureReceivesItsArgumentsAndReturnsItsResult)
{
    struct Signature {
        std::string entry;  // without the result suffix
        std::string types;
    };
    std::vector<Signature> signatures;
    for (const std::string& mix : Mixes()) signatures.push_back({"t" + mix, mix});
    // Above four arguments only numbers are allowed, which leaves one signature per count: tr5 to
    // tr16, 12 in all.
    for (int n = 5; n <= 16; ++n) signatures.push_back({"tr" + std::to_string(n), std::string(static_cast<size_t>(n), 'r')});
    ASSERT_EQ(signatures.size(), 31u + 12u);

    for (const Signature& s : signatures)
        for (bool textResult : {false, true}) {
            const std::string entry = s.entry + (textResult ? "_s" : "_r");
            const int32_t id = Define("ext_test.so", entry.c_str(), s.types, textResult);
            ASSERT_GE(id, 0) << entry;
            EXPECT_EQ(DLL_Convention(id), 0) << entry;
            std::vector<Val> args;
            // The values differ by position, so swapped or shifted arguments show up. For trs_r
            // the arguments are 1.5 and "b", the expected record is "trs_r(1.5,'b')" and the
            // result is 2.25.
            std::string expected = entry + "(";
            for (size_t i = 0; i < s.types.size(); ++i) {
                if (i) expected += ",";
                if (s.types[i] == 's') {
                    const std::string text(1, static_cast<char>('a' + i));
                    args.push_back(Str(text));
                    expected += "'" + text + "'";
                } else {
                    args.push_back(Real(static_cast<double>(i) + 1.5));
                    expected += std::to_string(i + 1) + ".5";
                }
            }
            expected += ")";
            const Val result = Call(id, args);
            if (textResult) EXPECT_EQ(Text(result), "ret:" + entry);
            else EXPECT_EQ(Show(result.p()), Show(Real(static_cast<double>(s.types.size()) + 0.25).p())) << entry;
            EXPECT_EQ(Last(), expected);
        }
    // 43 signatures with two result types each make 86 calls. The t_last calls made by Last() in
    // between are not part of the count.
    EXPECT_EQ(folder.Calls(), 86);
}

TEST_F(DLLCalls, ArgumentsOfOtherKindsPassAsTheirNumberOrPointer)
{
    // The declared type decides how a value is passed, not the kind of the value. In a number slot
    // "2.5" becomes 2.5, true becomes 1 and undefined becomes 0; in a text slot a raw pointer goes
    // through as it is and a number becomes null.
    const int32_t id = Define("ext_test.so", "trsrs_r", "rsrs", false);
    char raw[] = "raw";
    Val pointer;
    pointer.v.ptr = raw;
    pointer.v.kind = VALUE_PTR;
    Call(id, {Str("2.5"), pointer, Bool(true), Real(4)});
    EXPECT_EQ(Last(), "trsrs_r(2.5,'raw',1,null)");
    Call(id, {I64(7), Real(1), Undef(), Str("t")});
    EXPECT_EQ(Last(), "trsrs_r(7,null,0,'t')");
}

TEST_F(DLLCalls, AWrongArgumentCountOrAnUnknownIdReachesNoEntry)
{
    const int32_t id = Define("ext_test.so", "trr_r", "rr", false);
    for (const std::vector<Val>& args : {std::vector<Val>{Real(1)}, std::vector<Val>{Real(1), Real(2), Real(3)}})
        EXPECT_EQ(Show(Call(id, args).p()), "0");
    // Nothing has been defined under id + 1, and -1 is what a failed definition returns; both must
    // be turned away like a wrong count.
    EXPECT_EQ(Show(Call(id + 1, {}).p()), "0");
    EXPECT_EQ(Show(Call(-1, {}).p()), "0");
    // The definition above has loaded the library, so this 0 is its own counter and not the 0 that
    // Calls() gives for a library that is not loaded.
    EXPECT_EQ(folder.Calls(), 0);
}

TEST_F(DLLCalls, WithExtensionCallsOffDefinitionsLoadButNoCallReachesAnEntry)
{
    DLL_SetCallsOff(true);
    const int32_t real = Define("ext_test.so", "tr_r", "r", false);
    const int32_t text = Define("ext_test.so", "ts_s", "s", true);
    ASSERT_GE(real, 0);
    ASSERT_GE(text, 0);
    EXPECT_EQ(Show(Call(real, {Real(3)}).p()), "0");
    // Even an entry declared with a text result gives the number 0 here, not an empty string.
    EXPECT_EQ(Show(Call(text, {Str("x")}).p()), "0");
    EXPECT_EQ(folder.Calls(), 0);
}

TEST_F(DLLCalls, DefinitionsOfOneLibraryShareItsHandleUntilItIsFreed)
{
    const int32_t a = Define("ext_test.so", "tr_r", "r", false);
    const int32_t b = Define("ext_test.so", "trr_r", "rr", false);
    EXPECT_EQ(Show(Call(a, {Real(1)}).p()), "1.25");
    EXPECT_EQ(Show(Call(b, {Real(1), Real(2)}).p()), "2.25");
    EXPECT_EQ(folder.Calls(), 2);  // one library instance served both

    DLL_Free("ext_test.so");
    EXPECT_EQ(Show(Call(a, {Real(1)}).p()), "0");
    EXPECT_EQ(Show(Call(b, {Real(1), Real(2)}).p()), "0");

    // A later definition loads the library again; the freed ones stay dead.
    const int32_t c = Define("ext_test.so", "tr_r", "r", false);
    ASSERT_GE(c, 0);
    EXPECT_EQ(Show(Call(c, {Real(1)}).p()), "1.25");
    // Called again while c is live: a reload that revived the old id, or handed it out a second
    // time, would give 1.25 here.
    EXPECT_EQ(Show(Call(a, {Real(1)}).p()), "0");
}

TEST_F(DLLCalls, LibrariesLoadOnlyFromTheGameFolder)
{
    namespace fs = std::filesystem;
    // The link itself lies in the game folder but its target does not, so a check of the name
    // alone would let it through.
    fs::create_symlink("/usr/lib/x86_64-linux-gnu/libm.so.6", folder.game + "/outside.so");
    folder.Library("saveonly.so", folder.save);
    folder.Library("sub/inner.so");
    folder.Library("x.so");
    struct Case {
        std::string name;
        bool loads;
        const char* line;  // what the debug console says when it does not
    };
    // Absolute paths and ".." steps are refused even when they lead back into the game folder.
    // saveonly.so and libm.so.6 pass that check but fail to load, since neither the save area nor
    // the system's library path is searched. The names that load show that .dll stands for .so,
    // that case is ignored and that a backslash separates folders.
    const std::vector<Case> cases = {
        {folder.game + "/ext_test.so", false, "is not in the game folder"},
        {"../game/ext_test.so", false, "is not in the game folder"},
        {"sub/../ext_test.so", false, "is not in the game folder"},
        {"outside.so", false, "is not in the game folder"},
        {"saveonly.so", false, "LoadLibraryA failed with error code"},
        {"libm.so.6", false, "LoadLibraryA failed with error code"},
        {"", false, "is not in the game folder"},
        {"x.dll", true, ""},
        {"X.DLL", true, ""},
        {"sub\\inner.so", true, ""},
        {"EXT_TEST.SO", true, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a message from an earlier one from satisfying the
        // check below.
        ConsoleCapture capture;
        const int32_t id = Define(c.name.c_str(), "tr_r", "r", false);
        EXPECT_EQ(id >= 0, c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(Show(Call(id, {Real(2)}).p()), "1.25") << c.name;
        } else {
            EXPECT_NE(capture.Text().find(c.line), std::string::npos) << c.name << ": " << capture.Text();
        }
    }
}

TEST_F(DLLCalls, TooManyArgumentsOrTextsAmongMoreThanFourAreRefused)
{
    ConsoleCapture capture;
    int32_t flags[kDLLFlagCount] = {};
    EXPECT_GE(DLL_Define("ext_test.so", "tr16_r", 0, 16, flags, false), 0);
    EXPECT_EQ(DLL_Define("ext_test.so", "tr16_r", 0, 17, flags, false), -1);
    // tr5_r exists and takes five numbers, so it is the text flag on the third argument that
    // causes the refusal.
    flags[2] = 1;
    EXPECT_EQ(DLL_Define("ext_test.so", "tr5_r", 0, 5, flags, false), -1);
    EXPECT_EQ(DLL_Define("ext_test.so", "no_such_entry", 0, 0, flags, false), -1);
}

// A symbol look-up that hides the plain name "g" and knows it only as "_g@12", the 32-bit stdcall
// form in which the number is the size of the arguments: 8 bytes for the double and 4 for the
// pointer. Other names go to dlsym, so t_last can still be found.
void* DecoratedOnly(void* library, const char* name)
{
    if (strcmp(name, "g") == 0) return nullptr;
    if (strcmp(name, "_g@12") == 0) return dlsym(library, "DecoratedEntry");
    return dlsym(library, name);
}

TEST_F(DLLCalls, AnEntryExportedOnlyUnderItsDecoratedNameIsFoundAndCalled)
{
    DLL_SetSymbolLookup(DecoratedOnly);
    const int32_t id = Define("ext_test.so", "g", "rs", false);
    ASSERT_GE(id, 0);
    EXPECT_EQ(DLL_Convention(id), 1);
    // 7.5 comes from DecoratedEntry itself; an entry of the usual pattern would give 2.25 for two
    // arguments.
    EXPECT_EQ(Show(Call(id, {Real(2.5), Str("q")}).p()), "7.5");
    EXPECT_EQ(Last(), "g(2.5,'q')");
}

TEST_F(DLLCalls, ATextResultOfNoneGivesAStringWithoutText)
{
    const int32_t id = Define("ext_test.so", "t_none", "", true);
    const Val result = Call(id, {});
    EXPECT_EQ(result.v.Kind(), VALUE_STRING);
    // The null pointer from the library stays distinct from an empty text: the value is a string,
    // but there is no text behind it.
    EXPECT_EQ(RValue_StringText(result.p()), nullptr);
}

TEST_F(DLLCalls, ALibraryThreadPostsAMapThroughTheRegisteredCallbacks)
{
    Game({Obj("receiver", {{EVENT_OTHER, 70, 0}})});
    Make(0);
    SeenMap seen;
    // The map is copied while the event runs, so the checks at the end do not depend on
    // g_AsyncLoad still holding it.
    On(0, [&](CInstance*, CInstance*) { seen = ReadMap(g_AsyncLoad); });
    // The test never calls this entry; defining it is enough for the library to receive its
    // callbacks, and it has to come before the post.
    ASSERT_GE(Define("ext_test.so", "t_RegisterCallbacks", "", false), 0);
    const int32_t post = Define("ext_test.so", "t_post_from_thread", "r", false);
    // 70 is the event number under which the map is posted, and it matches the receiver's
    // EVENT_OTHER 70 handler. The handler runs once HandleAsync() delivers the map.
    EXPECT_EQ(Show(Call(post, {Real(70)}).p()), "1");
    HandleAsync();
    EXPECT_EQ(seen.Text("from"), "thread");
    EXPECT_EQ(seen.Real("n"), 42);
    EXPECT_EQ(seen.Real("r"), 1.5);
    EXPECT_EQ(seen.Text("t"), "x");
}

// ---- the external_* built-ins -------------------------------------------------------------

struct ExternalBuiltins : DLLCalls {
    void SetUp() override
    {
        DLLCalls::SetUp();
        // The table of built-ins is emptied before the external_* functions are registered for
        // this test.
        Builtin_FreeAll();
        InitMiscFunctions();
    }
    // The message of the last non-fatal error ("" when none was shown).
    static std::string LastError() { return Error_GetLastErrorText(); }
};

TEST_F(ExternalBuiltins, DefinitionsAndCallsCheckTheirArgumentsAsTheBuiltInsDo)
{
    struct Case {
        const char* what;
        std::vector<Val> args;
        double result;
        const char* message;  // "" for none
    };
    // The fifth argument of external_define is the argument count, followed by one type per
    // argument, 0 for a number and 1 for a text. The first case announces two arguments but gives
    // one type.
    const std::vector<Case> cases = {
        {"one type for two arguments", {Str("x.dll"), Str("f"), Real(0), Real(0), Real(2), Real(0)}, -1,
         "Wrong number of arguments to external_define()"},
        {"17 arguments", [] {
             std::vector<Val> a = {Str("ext_test.so"), Str("tr16_r"), Real(0), Real(0), Real(17)};
             for (int i = 0; i < 17; ++i) a.push_back(Real(0));
             return a;
         }(), -1, "DLL functions can have at most 16 arguments"},
        {"a text among five", {Str("ext_test.so"), Str("tr5_r"), Real(0), Real(0), Real(5), Real(0), Real(1), Real(0),
                               Real(0), Real(0)}, -1, "DLL functions with more than 4 arguments cannot have string arguments"},
        {"an entry that is not there", {Str("ext_test.so"), Str("missing"), Real(0), Real(0), Real(0)}, -1,
         "Error defining an external function."},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        // Reset for each case so that an earlier message cannot pass for this one's; the options
        // are set afterwards so that they hold whatever the reset does to them.
        Error_Reset();
        g_ErrorOptions.headless = true;
        g_ErrorOptions.displayErrors = false;
        EXPECT_EQ(CallReal("external_define", c.args), c.result) << c.what;
        EXPECT_NE(LastError().find(c.message), std::string::npos) << c.what << ": " << LastError();
    }

    const double id = CallReal("external_define", {Str("ext_test.so"), Str("trr_r"), Real(0), Real(0), Real(2), Real(0), Real(0)});
    ASSERT_GE(id, 0);
    // A negative id gives -1 here, where DLL_Call gives 0; a wrong argument count gives 0 in both.
    EXPECT_EQ(CallReal("external_call", {Real(-1)}), -1);
    EXPECT_EQ(CallReal("external_call", {Real(id), Real(1), Real(2), Real(3)}), 0);
    EXPECT_EQ(CallReal("external_call", {Real(id), Real(1), Real(2)}), 2.25);
    EXPECT_EQ(CallReal("external_call2", {Real(id), Real(1), Real(2)}), 2.25);
    // The id does not count as an argument, so this passes 17 values, one above the limit.
    std::vector<Val> many = {Real(id)};
    for (int i = 0; i < 17; ++i) many.push_back(Real(i));
    EXPECT_EQ(CallReal("external_call", many), 0);
    // Only the two calls with exactly two numbers got through, one by external_call and one by
    // external_call2.
    EXPECT_EQ(folder.Calls(), 2);
}

TEST_F(ExternalBuiltins, FixedFormsDefineTypedAndRealSignatures)
{
    ConsoleCapture quiet;
    // The fixed form takes the two argument types first and the result type last: 1, 0, 1 means
    // text, number and a text result, which is tsr_s.
    const double text = CallReal("external_define2", {Str("ext_test.so"), Str("tsr_s"), Real(1), Real(0), Real(1)});
    ASSERT_GE(text, 0);
    EXPECT_EQ(CallText("external_call2", {Real(text), Str("k"), Real(3)}), "ret:tsr_s");
    // With eight arguments there are no argument types to give, as they can only be numbers; the
    // single 0 is the result type.
    const double reals = CallReal("external_define8", {Str("ext_test.so"), Str("tr8_r"), Real(0)});
    ASSERT_GE(reals, 0);
    std::vector<Val> args = {Real(reals)};
    for (int i = 0; i < 8; ++i) args.push_back(Real(i));
    EXPECT_EQ(CallReal("external_call8", args), 8.25);
    EXPECT_EQ(CallReal("external_define0", {Str("ext_test.so"), Str("missing"), Real(0)}), -1);
    EXPECT_NE(LastError().find("Error defining an external function."), std::string::npos);

    // The name to free is matched like the name to load, so ext_test.dll releases ext_test.so and
    // the id defined from it goes dead.
    CallBuiltin("external_free", {Str("ext_test.dll")});
    EXPECT_EQ(CallReal("external_call8", args), 0);
}

}  // namespace

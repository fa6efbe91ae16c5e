/*
 * Checks a mixed group of script built-ins: digests, base64, dialogs, high scores, URL opening,
 * cloud requests, and platform functions that give fixed answers. The hash test calls the C++
 * functions directly, while the others mostly call built-ins by name after the fixture has
 * refilled the function table. Failures surface in two ways: error forms are caught by a hook and
 * gathered in a list, and console lines are read through a capture. Dialogs take their answers in
 * order from an environment variable. Much of this state is global, so the fixture or the test
 * itself has to put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Function/Function_Dialog.h"
#include "Function/Function_VexaPlatform.h"
#include "Function/Function_VexaStubs.h"
#include "IO/IO_ErrorDialog.h"
#include "IO/IO_InputQuery.h"
#include "IO/IO_LoadSave.h"
#include "Run/Run_Score.h"
#include "library_calls.h"
#include "runner/IO/file_area.h"
#include "runner/console_capture.h"

namespace {

TEST(Hashes, KnownVectorsOfUtf8AndUtf16Texts)
{
    // Digests are compared as lower-case hex text, 32 digits for MD5 and 40 for SHA-1.
    EXPECT_EQ(Vexa_Md5Utf8(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Vexa_Md5Utf8("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Vexa_Sha1Utf8(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Vexa_Sha1Utf8("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // "abc" as UTF-16 low byte first: 61 00 62 00 63 00.
    EXPECT_EQ(Vexa_Md5Unicode("abc"), "ce1473cf80c6b3fda8e3dfc006adc315");
    EXPECT_EQ(Vexa_Sha1Unicode("abc"), "9f04f41a848514162050e3d68c1a7abb441dc2b5");
    // U+00E9 is two bytes of UTF-8 but one 16-bit unit, E9 00.
    EXPECT_EQ(Vexa_Md5Unicode("\xC3\xA9"), "ed71e8ffd3d8c47c1a2e22c53cd384aa");
    EXPECT_EQ(Vexa_Sha1Unicode("\xC3\xA9"), "29cb44b6fba6968e58a7088a126fedc445f76645");
}

// Adds to the game and save folders of FileArea a hook that collects error forms, and a function
// table holding the groups registered in SetUp.
struct VexaFunctions : FileArea {
    void SetUp() override
    {
        FileArea::SetUp();
        // The lambda captures nothing, so it reaches the list through the static ShownErrors.
        previousDialog = ErrorDialog_SetHook([](const ErrorFormRecord& form) {
            ShownErrors().emplace_back(form.text);
            return 0;
        });
        // The list is static and outlives each test object, so messages from an earlier test must
        // go.
        ShownErrors().clear();
        Builtin_FreeAll();
        InitInteractionFunctions();
        Vexa_RegisterPlatformRows();
        Vexa_RegisterStubRows();
        InitWin8Functions();
        InitPushFunctions();
    }
    void TearDown() override
    {
        // Answers a test did not use up must not reach the dialogs of the next one, so both the
        // variable and the read position are reset.
        unsetenv(kDialogAnswersVariable);
        InputQuery_ResetScriptedAnswers();
        Builtin_FreeAll();
        ErrorDialog_SetHook(previousDialog);
        FileArea::TearDown();
    }
    static std::vector<std::string>& ShownErrors()
    {
        static std::vector<std::string> errors;
        return errors;
    }
    // Looks through all messages since SetUp, not just the newest; a text shown once keeps
    // matching for the rest of the test.
    static bool Shown(const char* text)
    {
        for (const std::string& e : ShownErrors())
            if (e.find(text) != std::string::npos) return true;
        return false;
    }
    ErrorDialogFn previousDialog = nullptr;
};

TEST_F(VexaFunctions, FileDigestsPreferTheSaveAreaAndMissingFilesGiveNothing)
{
    WriteGame("both.txt", "file bytes");
    EXPECT_EQ(CallText("md5_file", {Str("both.txt")}), "78205afdc31c9e4ffb1541bb14462afd");
    // The same name now exists in both places with different contents, so the digest shows which
    // copy was read.
    Write(save + "/both.txt", "save copy");
    EXPECT_EQ(CallText("sha1_file", {Str("both.txt")}), "0390d8cb720695eeed6646a5639c5af504f93499");
    EXPECT_EQ(CallText("md5_file", {Str("nowhere.txt")}), "");
    EXPECT_EQ(CallText("md5_string_utf8", {Str("abc")}), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(VexaFunctions, Base64RoundTripsAndStopsAtAZeroByte)
{
    // Six bytes make exactly eight base64 characters, so no padding is involved.
    EXPECT_EQ(CallText("base64_encode", {Str("Pyrel!")}), "UHlyZWwh");
    EXPECT_EQ(CallText("base64_decode", {Str("UHlyZWwh")}), "Pyrel!");
    // The four characters stand for 24, 16, 1 and 34, which pack into the bytes 97, 0 and 98. The
    // text result ends at the zero.
    EXPECT_EQ(CallText("base64_decode", {Str("YQBi")}), "a");  // a, 0, b
}

TEST_F(VexaFunctions, EveryConsoleAndStoreNameAnswersMinusOneSilently)
{
    // Pins the size of the name list, so adding or dropping a name means changing this number too.
    ASSERT_EQ(Vexa_OtherPlatformNameCount(), 151);
    ConsoleCapture capture;
    for (int32_t i = 0; i < Vexa_OtherPlatformNameCount(); ++i) {
        const char* name = Vexa_OtherPlatformName(i);
        EXPECT_EQ(CallReal(name, {}), -1) << name;
        // Five arguments of mixed kinds show that these names check neither count nor type.
        EXPECT_EQ(CallReal(name, {Str("x"), Real(3), Real(4), Real(5), Real(6)}), -1) << name;
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(VexaFunctions, StubsGiveTheirFixedAnswersAndLines)
{
    EXPECT_EQ(CallText("facebook_status", {}), "IDLE");
    EXPECT_EQ(CallReal("ads_get_display_width", {Real(4)}), 0);
    // Only the kind is pinned; either truth value passes.
    EXPECT_EQ(CallBuiltin("code_is_compiled", {}).v.Kind(), VALUE_BOOL);
    ConsoleCapture capture;
    // A wrong argument type and a right one both answer 0, but each prints a different line.
    EXPECT_EQ(CallReal("winphone_tile_title", {Real(3)}), 0);
    EXPECT_EQ(CallReal("winphone_tile_title", {Str("t")}), 0);
    CallBuiltin("winphone_tile_front_image", {Real(1)});
    CallBuiltin("win8_share_url", {Str("a"), Str("b"), Str("c")});
    CallBuiltin("push_local_notification", {Real(0), Real(0), Str("t"), Str("m")});
    CallBuiltin("message_size", {Real(1), Real(2)});
    CallBuiltin("show_message_ext", {Str("a"), Str("b"), Str("c"), Str("d")});
    // Seven calls give seven lines in call order. The text is compared byte for byte, spelling
    // included.
    EXPECT_EQ(capture.Text(),
              "incorrect arguments to winphone_tile_title( title )\n"
              "Windows Phone functionality not supported on this platform\n"
              "incorrect arguments to winphone_tile_front_image( filename )\n"
              "Windows8 functionality not supported\n"
              "Push notification functionality not supported on this platform\n"
              "message_size(w,h)not impleneted\n"
              "show_message_ext(str,but1,but2,but3) not impleneted\n");
}

TEST_F(VexaFunctions, DialogBuiltinsAnswerFromTheScriptedAnswers)
{
    // Answers are split at semicolons and each dialog uses up one; what follows "ok:" is the
    // entered text.
    setenv(kDialogAnswersVariable, "yes;ok:3.5;cancel;ok:hello;ok:/tmp/chosen.txt", 1);
    // Has to follow setenv, so that the new list is read from its start.
    InputQuery_ResetScriptedAnswers();
    EXPECT_EQ(CallReal("show_question", {Str("Sure?")}), 1);
    // The number comes back as typed, without rounding to a whole one.
    EXPECT_EQ(CallReal("get_integer", {Str("n"), Real(1)}), 3.5);
    // Cancelling gives undefined and not the default of 1.
    EXPECT_EQ(CallBuiltin("get_integer", {Str("n"), Real(1)}).v.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallText("get_string", {Str("s"), Str("d")}), "hello");
    EXPECT_EQ(CallText("get_open_filename", {Str("Text|*.txt"), Str("")}), "/tmp/chosen.txt");
    // Choosing a file also puts its path on the whitelist, which is global and therefore cleared
    // at the end.
    EXPECT_TRUE(FileWhitelist_Allows(BundleWhitelist, "/tmp/chosen.txt"));
    EXPECT_EQ(CallText("get_save_filename", {Str("Text|*.txt"), Str("")}), "");  // answers ran out
    FileWhitelist_Clear(&BundleWhitelist);
}

TEST_F(VexaFunctions, HighscoreFrontEnds)
{
    HighScore_Clear();
    CallBuiltin("highscore_set_strings", {Str("c"), Str("nobody here"), Str("esc")});
    CallBuiltin("highscore_clear", {});
    // After a clear, an empty rank answers with the text set just before.
    EXPECT_EQ(CallText("highscore_name", {Real(10)}), "nobody here");
    CallBuiltin("highscore_add", {Str("Ann"), Real(40)});
    EXPECT_EQ(CallText("highscore_name", {Real(1)}), "Ann");
    EXPECT_EQ(CallReal("highscore_value", {Real(1)}), 40);
    // The fixture does not touch the score table or its texts, so the test resets them itself.
    HighScore_SetNobodyText("<nobody>");
    HighScore_Clear();
}

TEST_F(VexaFunctions, UrlOpenRefusesFilesAndWrongArguments)
{
    WriteGame("readme.txt", "x");
    EXPECT_EQ(CallReal("url_open", {Real(3)}), 0);
    EXPECT_TRUE(Shown("Illegal argument type"));
    // The file exists in the game folder, and the call is still refused.
    EXPECT_EQ(CallReal("url_open", {Str("readme.txt")}), 0);
    // The capital F shows that the protocol is recognised whatever its case.
    EXPECT_EQ(CallReal("url_open", {Str("File:/etc/passwd")}), 0);
    EXPECT_TRUE(Shown("file URI protocol not support."));
    EXPECT_EQ(CallReal("url_open", {Str("nothing.txt")}), 0);
    EXPECT_TRUE(Shown("Protocol missing from URL."));
    // A result of 1 means the text passed the checks, not that anything opened: the failed launch
    // is reported separately.
    EXPECT_EQ(CallReal("url_open", {Str("javascript:alert(1)")}), 1);
    EXPECT_TRUE(Shown("Could not launch openUrl"));
}

TEST_F(VexaFunctions, CloudRequestsCheckBothArgumentsAndNeverComplete)
{
    FatalErrorCollector errors;
    EXPECT_EQ(CallReal("cloud_string_save", {Str("a")}), 0);
    EXPECT_TRUE(Shown("Illegal argument count"));
    EXPECT_EQ(CallReal("cloud_string_save", {Str("a"), Real(1)}), 0);
    EXPECT_TRUE(Shown("Illegal argument type"));
    const double first = CallReal("cloud_string_save", {Str("a"), Str("b")});
    // Both requests answer with the same number, so the second call does not get a new one.
    EXPECT_EQ(CallReal("cloud_synchronise", {}), first);
    ConsoleCapture capture;
    // A missing file gives 0 and a console line, unlike the argument errors above, which go
    // through the error dialog.
    EXPECT_EQ(CallReal("cloud_file_save", {Str("missing.dat"), Str("d")}), 0);
    EXPECT_EQ(capture.Text(), "ERROR!!! :: Failed to open file: missing.dat\n");
}

}  // namespace

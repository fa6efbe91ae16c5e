/*
 * Checks how a command line becomes runner settings and a parameter list. Runner_ParseCommandLine
 * splits the text into words, records them and applies the options, whose effects land in global
 * state spread over several modules: runner options, error options, start settings, sleep margin
 * and Windows settings. The tests read that state back, so it has to be reset between cases unless
 * carrying over is the very thing tested. The last tests go the other way, joining an argv array
 * into one line that must parse back to the same words.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_Ini.h"
#include "Memory/Memory_Manager.h"
#include "Run/Run_CommandLine.h"

namespace {

// Short accessors for the option table, whose checks are plain function pointers and can capture
// nothing.
const RunnerOptions& O() { return Runner_Options(); }
const WindowsSettings& W() { return g_WindowsSettings; }
// Turns null into a visible marker, so an unset text neither crashes the comparison nor passes for
// an empty one.
std::string T(const char* text) { return text ? text : "<null>"; }

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    // Puts back each global that parsing can change. It is static and separate from SetUp so that
    // table tests can call it between cases.
    static void ResetAll()
    {
        RunnerOptions_Free();
        Runner_FreeArguments();
        Error_Reset();
        SleepMargin_Reset();
        WindowsSettings_Reset();
        Header_SetSandboxed(false);
        Header_SetStartSettings(HeaderStartSettings{});
        // On is the starting state, because -oldexec is seen by the switch going off.
        Code_SetRunSwitch(true);
        Console_Setup(ConsoleSettings{});
    }
    // Copies the words out, so the result stays valid when a later parse or reset replaces the
    // list.
    static std::vector<std::string> Parameters()
    {
        std::vector<std::string> out;
        const RunnerArgumentList& list = Runner_Arguments();
        for (int32_t i = 0; i < list.count; ++i) out.emplace_back(list.texts[i]);
        return out;
    }
    static std::string Text(const char* text) { return text ? text : "<null>"; }
};

TEST_F(CommandLineTest, EachOptionSetsItsSetting)
{
    struct Case {
        const char* line;
        bool (*check)();
    };
    // The leading "p" takes the program name's place. Values that are missing or not numeric come
    // out as 0, as with "-sleepmargin abc" and a dump interval left off, and the link text loses
    // its scheme and slashes.
    const Case cases[] = {
        {"p -debug", [] { return O().overlayFlags == 2 && O().physicsAssertHandler; }},
        {"p -trace", [] { return O().traceCalls; }},
        {"p -ext", [] { return O().extensionCallsOff; }},
        {"p -noerrors", [] { return !g_ErrorOptions.displayErrors; }},
        {"p -oldexec", [] { return !Code_RunSwitch(); }},
        {"p -noaudio", [] { return O().audioOff; }},
        {"p -inawindow", [] { return O().inAWindow && Header_GetStartSettings().inAWindow; }},
        {"p -game g.win", [] { return T(O().gameFile) == "g.win"; }},
        {"p -exit r.win",
         [] { return T(O().exitFile) == "r.win" && g_ErrorOptions.hasReturnTarget; }},
        {"p -dir /x -trace", [] { return O().traceCalls; }},  // the folder is consumed
        {"p -record in.rec", [] { return O().recordInput && T(O().inputFile) == "in.rec"; }},
        {"p -steam", [] { return Header_Sandboxed(); }},
        {"p -audiodebug", [] { return O().overlayFlags == 0x10; }},
        {"p -networkdebug", [] { return O().networkDebug; }},
        {"p -playback in.rec", [] { return O().playbackInput && T(O().inputFile) == "in.rec"; }},
        {"p -output o.txt", [] { return T(O().outputFile) == "o.txt"; }},
        {"p -debugoutput d.txt", [] { return T(O().debugOutputFile) == "d.txt"; }},
        {"p -headless", [] { return O().headless && g_ErrorOptions.headless; }},
        {"p -profiledump prof.txt 5",
         [] { return T(O().profileDumpFile) == "prof.txt" && O().profileDumpInterval == 5; }},
        {"p zrplayer://abc/", [] { return T(O().launchText) == "abc"; }},
        {"p zrplayer:abc", [] { return T(O().launchText) == "abc"; }},
        {"p -sleepmargin 5",
         [] { return SleepMargin_Get() == 5 && SleepMargin_Source() == SLEEPMARGIN_COMMAND_LINE; }},
        {"p -sleepmargin abc", [] { return SleepMargin_Get() == 0; }},
        {"p -multivb",
         [] { return W().vertexBufferMethodFromCommandLine &&
                           W().vertexBufferMethod == VB_METHOD_MULTI; }},
        {"p -novb",
         [] { return W().vertexBufferMethodFromCommandLine &&
                           W().vertexBufferMethod == VB_METHOD_NONE; }},
        {"p -manualvsync",
         [] { return W().manualVSyncFromCommandLine && !W().manualVSync; }},
        {"p -nodirectinput", [] { return O().noDirectInput; }},
        // Options that stand last take an empty argument.
        {"p -game", [] { return T(O().gameFile).empty(); }},
        {"p -profiledump f", [] { return O().profileDumpInterval == 0; }},
        // Case matters and there is no partial match.
        {"p -DEBUG -debugx", [] { return O().overlayFlags == 0; }},
    };
    for (const Case& c : cases) {
        // Without this an option set by an earlier line could make a later check pass.
        ResetAll();
        Runner_ParseCommandLine(c.line);
        EXPECT_TRUE(c.check()) << c.line;
    }
}

// The frame count of unattended runs comes from the environment only; the
// command line stays as it is.
TEST_F(CommandLineTest, FrameCountComesFromTheEnvironment)
{
    struct Case {
        const char* value;  // null: unset
        int32_t frames;
    };
    // Anything but a whole positive number that fits counts as unset: trailing letters, a negative
    // value, an empty text and a number too large for 32 bits all give 0.
    const Case cases[] = {{nullptr, 0}, {"120", 120}, {"0", 0}, {"-3", 0}, {"12x", 0}, {"", 0},
                          {"99999999999", 0}};
    for (const Case& c : cases) {
        ResetAll();
        if (c.value) setenv("RUNNER_FRAMES", c.value, 1);
        else unsetenv("RUNNER_FRAMES");
        // The line carries -frames and -nosync on purpose. They must change nothing: noSync
        // follows the environment's frame count, and all four words remain ordinary parameters.
        Runner_ParseCommandLine("p -frames 5 -nosync");
        EXPECT_EQ(Runner_Options().frameLimit, c.frames) << (c.value ? c.value : "unset");
        EXPECT_EQ(Runner_Options().noSync, c.frames > 0) << (c.value ? c.value : "unset");
        EXPECT_EQ(Parameters().size(), 4u);
    }
    // The environment outlives the test and ResetAll does not touch it.
    unsetenv("RUNNER_FRAMES");
}

TEST_F(CommandLineTest, AcceptedOptionsAndUnknownWordsAreOnlyParameters)
{
    Runner_ParseCommandLine("/bin/game -software -intel -vanillaGFX -compresstextures hello");
    const std::vector<std::string> expected{"/bin/game",  "-software",         "-intel",
                                            "-vanillaGFX", "-compresstextures", "hello"};
    EXPECT_EQ(Parameters(), expected);
    EXPECT_EQ(Runner_Options().overlayFlags, 0u);
    // parameter_count and parameter_string see the same words.
    ASSERT_EQ(Runner_ArgumentCount(), static_cast<int32_t>(expected.size()));
    // The count was asserted first, so each index is valid through the public accessor as well.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(Runner_GetArgument(static_cast<int32_t>(i)), expected[i].c_str());
}

TEST_F(CommandLineTest, QuotedPathIsOneArgumentAndDebugNeedsNoGameFile)
{
    // Options apply from left to right, and -debug sets its flag only while no game file is known.
    // Order therefore decides: here -game comes first and the flag stays 0, while in the next line
    // -debug comes first and sets 2.
    Runner_ParseCommandLine("prog -game \"/my games/a b.win\" -debug");
    EXPECT_EQ(Text(Runner_Options().gameFile), "/my games/a b.win");
    EXPECT_EQ(Runner_Options().overlayFlags, 0u);  // a game file was known
    EXPECT_EQ(Parameters().size(), 4u);

    ResetAll();
    Runner_ParseCommandLine("prog -debug -game x.win");
    EXPECT_EQ(Runner_Options().overlayFlags, 2u);

    // A "data.win" found beside the program counts as known.
    ResetAll();
    // Set after the reset and before the parse; with no -game on the line, the parse keeps this
    // path.
    RunnerOptions_SetGameFile("/opt/data.win");
    Runner_ParseCommandLine("prog -debug");
    EXPECT_EQ(Runner_Options().overlayFlags, 0u);
    EXPECT_EQ(Text(Runner_Options().gameFile), "/opt/data.win");
}

TEST_F(CommandLineTest, Tokeniser)
{
    struct Case { const char* line; std::vector<std::string> words; };
    const Case cases[] = {
        {"prog -a -b", {"prog", "-a", "-b"}},
        {"  \t prog\n-a  ", {"prog", "-a"}},               // blanks and control bytes separate
        {"a\"b c\"d", {"ab cd"}},                          // quotes toggle inside a word
        {"\"\" x", {"", "x"}},                             // a quoted empty word
        {"\"unterminated  quote", {"unterminated  quote"}},
        {"caf\xc3\xa9.win", {"caf\xc3\xa9.win"}},          // UTF-8 bytes copied unchanged
        {"", {}},
    };
    // No reset between cases: each parse starts the list afresh, even for an empty line.
    for (const Case& c : cases) {
        Runner_ParseCommandLine(c.line);
        EXPECT_EQ(Parameters(), c.words) << c.line;
    }
    // The empty line before it left the list at zero words, so a count of 0 means that null added
    // none.
    Runner_ParseCommandLine(nullptr);  // nothing read; the list is left alone
    EXPECT_EQ(Runner_Arguments().count, 0);
}

TEST_F(CommandLineTest, NextArgumentReturnsThePositionAfterIt)
{
    const char* line = " ab  \"c d\"";
    // The blank at 0 is skipped and "ab" fills 1 and 2, so the position returned is 3, the blank
    // after the word. The second call ends on the closing quote and returns the length of the
    // line.
    size_t at = Runner_NextArgument(0, line);
    EXPECT_EQ(at, 3u);
    EXPECT_STREQ(Runner_ArgumentBuffer(), "ab");
    at = Runner_NextArgument(at, line);
    EXPECT_EQ(at, strlen(line));
    EXPECT_STREQ(Runner_ArgumentBuffer(), "c d");
    // At the end of the line, or with no line at all, the position comes back unchanged, which is
    // how a caller can tell that nothing is left.
    EXPECT_EQ(Runner_NextArgument(at, line), at);
    EXPECT_EQ(Runner_NextArgument(7, nullptr), 7u);
    // Each word read is also added to the argument list; the two calls that found nothing added
    // none.
    EXPECT_EQ(Runner_Arguments().count, 2);
}

TEST_F(CommandLineTest, LongArgumentIsCutButStaysOneArgument)
{
    std::string line = "p " + std::string(5000, 'x') + " -trace";
    Runner_ParseCommandLine(line.c_str());
    ASSERT_EQ(Runner_Arguments().count, 3);
    // One byte of the buffer goes to the terminator. The rest of the long word is dropped rather
    // than read as another argument, so the count stays 3 and -trace is still recognised.
    EXPECT_EQ(strlen(Runner_Arguments().texts[1]), kArgumentBufferSize - 1);
    EXPECT_TRUE(Runner_Options().traceCalls);
}

TEST_F(CommandLineTest, AtMostOneHundredParametersButEveryOptionApplies)
{
    std::string line = "prog";
    for (int i = 0; i < 120; ++i) line += " w" + std::to_string(i);
    line += " -trace";
    // The line holds 122 words. The program name takes index 0, so the last slot, 99, holds w98;
    // -trace falls beyond the limit and is not listed, but still takes effect.
    Runner_ParseCommandLine(line.c_str());
    EXPECT_EQ(Runner_Arguments().count, kMaxParameters);
    EXPECT_STREQ(Runner_Arguments().texts[99], "w98");
    EXPECT_TRUE(Runner_Options().traceCalls);

    // A second parse starts the list again.
    Runner_ParseCommandLine("prog -a -b");
    EXPECT_EQ(Runner_Arguments().count, 3);
}

TEST_F(CommandLineTest, EachParseResetsTheStartSettings)
{
    Runner_ParseCommandLine("p -debug -ext -record r -oldexec -noaudio -inawindow");
    // Parsed without a reset in between, so the parse itself has to undo what the first line set.
    Runner_ParseCommandLine("p");
    const RunnerOptions& o = Runner_Options();
    EXPECT_EQ(o.overlayFlags, 0u);
    EXPECT_FALSE(o.extensionCallsOff);
    EXPECT_FALSE(o.recordInput);
    EXPECT_TRUE(Code_RunSwitch());
    EXPECT_FALSE(o.audioOff);
    EXPECT_FALSE(Header_GetStartSettings().inAWindow);

    // The return target follows the return game the restart cleared.
    Runner_ParseCommandLine("p -game a -exit b");
    EXPECT_TRUE(g_ErrorOptions.hasReturnTarget);
    // Clears the stored return game, as a restart would; the next parse has no -exit and must drop
    // the target flag too.
    RunnerOptions_Free();
    Runner_ParseCommandLine("p -game b");
    EXPECT_FALSE(g_ErrorOptions.hasReturnTarget);
}

TEST_F(CommandLineTest, SleepMarginOutranksTheIni)
{
    Runner_ParseCommandLine("p -sleepmargin 5");
    // Both sources set their value after the command line did and still lose to it: rank decides,
    // not order.
    SleepMargin_Set(SLEEPMARGIN_INI, 20);
    SleepMargin_Set(SLEEPMARGIN_ARCHIVE, 30);
    EXPECT_EQ(SleepMargin_Get(), 5);
}

TEST_F(CommandLineTest, BuildFromArgvRoundTrips)
{
    // Covers the words that need quotes, namely one with a space, an empty one and one with a tab,
    // next to UTF-8 bytes that go through bare.
    const char* argv[] = {"/usr/bin/runner", "-game", "/my games/x.win", "", "tab\there",
                          "caf\xc3\xa9"};
    char message[256];
    char* line = Runner_BuildCommandLine(6, argv, message, sizeof message);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "/usr/bin/runner -game \"/my games/x.win\" \"\" \"tab\there\" caf\xc3\xa9");
    Runner_ParseCommandLine(line);
    EXPECT_EQ(Parameters(), (std::vector<std::string>{argv, argv + 6}));
    EXPECT_EQ(Text(Runner_Options().gameFile), "/my games/x.win");
    // The built line belongs to the caller and is released with MEM_FREE.
    MEM_FREE(line);
}

TEST_F(CommandLineTest, BuildRefusesADoubleQuote)
{
    // Quotes only toggle in the tokeniser, so a word containing one could not be read back.
    // Building gives null instead and the message names the argument, counted from 0 with the
    // program.
    const char* argv[] = {"runner", "-game", "say \"hi\".win"};
    char message[256];
    EXPECT_EQ(Runner_BuildCommandLine(3, argv, message, sizeof message), nullptr);
    EXPECT_NE(std::string(message).find("argument 2"), std::string::npos) << message;
    EXPECT_NE(std::string(message).find("double quote"), std::string::npos) << message;
}

}  // namespace

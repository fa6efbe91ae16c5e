/*
 * Follows a raised error through its report, the console line, the dialog and the end of the
 * process. The ErrorPath fixture installs hooks that record these effects in globals, so a test
 * can raise a fatal error and still look at the state afterwards. The report combines the current
 * event, the chain of ScriptFrameScope frames and, when its hook is installed, a bytecode context.
 * The error flags are shared by the whole process and a fatal error mutes later ones, so
 * Error_Reset runs before and after each ErrorPath test. The remaining tests check the dialog
 * text, the frame chain and the real process exit on their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Frame.h"
#include "Code/Code_Value.h"
#include "IO/IO_ErrorDialog.h"
#include "Memory/Memory_Manager.h"

namespace {

// No test of this program may open a real error dialog: until a test puts
// its own dialog in, an error that reaches the dialog fails the test.
int UnexpectedDialog(const ErrorFormRecord& form)
{
    ADD_FAILURE() << "an error reached the real dialog:\n" << form.text;
    // 1 is the answer for abort, so the failed error does not carry on as if it had been ignored.
    return 1;
}
struct NoDialogs : ::testing::Environment {
    void SetUp() override { ErrorDialog_SetHook(UnexpectedDialog); }
};
// The framework takes ownership of the environment, so nothing here deletes it. Registering from a
// static initializer puts the hook in place before the first test runs, also for tests in other
// files of the same program.
[[maybe_unused]] auto* const g_noDialogs = ::testing::AddGlobalTestEnvironment(new NoDialogs);

const std::string kHashes(92, '#');
const std::string kDashes(92, '-');

// The text is copied into a string, so it can be compared after the form record is gone.
struct DialogCall {
    std::string text;
    bool canIgnore;
};
std::vector<DialogCall> g_dialogs;
// What DialogHook answers: 0 ignores an ignorable error, 1 aborts.
int g_dialogAnswer = 0;
int DialogHook(const ErrorFormRecord& form)
{
    g_dialogs.push_back({form.text, form.canIgnore});
    return g_dialogAnswer;
}

std::vector<int> g_exits;
// Unlike a real exit this returns, so the error path and the test both continue after a fatal
// error.
void ExitHook(int code) { g_exits.push_back(code); }
int g_quitPosts = 0;
void PostQuitHook() { ++g_quitPosts; }
int g_inputClears = 0;
void ClearInputHook() { ++g_inputClears; }
int g_beforeDialogs = 0;
void BeforeDialogHook() { ++g_beforeDialogs; }
std::vector<VM_FRAME*> g_stops;
void ExecStopHook(VM_FRAME* vm) { g_stops.push_back(vm); }
std::vector<std::string> g_debuggerTexts;
void DebuggerHook(const char* text) { g_debuggerTexts.emplace_back(text); }

// An index without a name gives "<undefined>", which the header prints as it stands, for example
// for object -1.
const char* ObjectName(int32_t index)
{
    switch (index) {
    case 5: return "obj_Player";
    case 7: return "obj_Turret";
    default: return "<undefined>";
    }
}
const char* TimeLineName(int32_t index) { return index == 2 ? "tl_Intro" : "<undefined>"; }
const char* RoomName(int32_t index) { return index == 3 ? "rm_Survival" : "<undefined>"; }

ShaderErrorContext g_shader{"sh_Glow", true};
// Hands out a copy, so a test has to change g_shader before it raises the error.
ShaderErrorContext ShaderHook() { return g_shader; }

// In order: the unit's name, the line, the source text of that line or null, and whether debug
// information exists.
BytecodeErrorContext g_bytecode;
bool BytecodeHook(BytecodeErrorContext* context)
{
    *context = g_bytecode;
    return true;
}

// The full error path with every outside effect recorded: the dialog, the
// exit, the quit message, the input, and the consoles' standard output.
struct ErrorPath : ::testing::Test {
    FILE* out = nullptr;
    FILE* previousStream = nullptr;
    ScriptErrorHandler previousHandler = nullptr;
    ErrorDialogFn previousDialog = nullptr;

    void SetUp() override
    {
        // Clears what an earlier test left behind. A fatal flag that stayed set would mute the
        // errors of this one.
        Error_Reset();
        g_dialogs.clear();
        g_dialogAnswer = 0;
        g_exits.clear();
        g_quitPosts = g_inputClears = g_beforeDialogs = 0;
        g_stops.clear();
        g_debuggerTexts.clear();
        out = tmpfile();
        ASSERT_NE(out, nullptr);
        previousStream = Console_SetStandardStream(out);
        // With no handler installed, VM_ScriptError takes the full path to report and dialog
        // instead of passing its message to a handler.
        previousHandler = VM_SetScriptErrorHandler(nullptr);
        previousDialog = ErrorDialog_SetHook(DialogHook);
        Error_SetExitHook(ExitHook);
        Error_SetPostQuitHook(PostQuitHook);
        Error_SetClearInputHook(ClearInputHook);
        Error_SetBeforeDialogHook(BeforeDialogHook);
        Error_SetExecStopHook(ExecStopHook);
        Error_SetObjectNameHook(ObjectName);
        Error_SetTimeLineNameHook(TimeLineName);
        Error_SetRoomNameHook(RoomName);
    }
    void TearDown() override
    {
        Error_SetExitHook(nullptr);
        Error_SetPostQuitHook(nullptr);
        Error_SetClearInputHook(nullptr);
        Error_SetBeforeDialogHook(nullptr);
        Error_SetExecStopHook(nullptr);
        Error_SetObjectNameHook(nullptr);
        Error_SetTimeLineNameHook(nullptr);
        Error_SetRoomNameHook(nullptr);
        Error_SetShaderContextHook(nullptr);
        Error_SetBytecodeContextHook(nullptr);
        Error_SetDebuggerHook(nullptr);
        // Puts back the dialog that was set before this test, so an error outside the fixture is
        // again caught by whatever guarded it.
        ErrorDialog_SetHook(previousDialog);
        VM_SetScriptErrorHandler(previousHandler);
        // The consoles must get their previous stream back before the temporary one is closed.
        Console_SetStandardStream(previousStream);
        fclose(out);
        Error_Reset();
        // Frames live on the stack of the test body and unlink when their scope ends. A pointer
        // left here would refer to a frame that no longer exists.
        EXPECT_EQ(g_pCurrentFrame, nullptr);
    }

    // Reads from the start each time, so two calls can be compared to show that nothing was
    // written between them.
    std::string Console()
    {
        fflush(out);
        rewind(out);
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, out)) > 0) text.append(chunk, n);
        return text;
    }

    // Builds the expected report: the header between two lines of 92 hashes, a line of 92 dashes,
    // then one line for each frame, innermost first. With an empty stack the report ends after the
    // dashes.
    static std::string Report(const std::string& header, const std::vector<std::string>& stack)
    {
        std::string text = kHashes + "\n" + header + "\n" + kHashes + "\n" + kDashes + "\n";
        for (const std::string& line : stack) text += line + "\n";
        return text;
    }
};

// A Step event runs obj_Player's event code, which calls ksl_Script_Fire,
// which calls ksl_Script_Spawn, which raises the error.
TEST_F(ErrorPath, FatalErrorTwoScriptsDeepReportsShowsAndEndsTheProcess)
{
    // The arguments are object, event type and event number. Object 5 is obj_Player, and type 3
    // with number 0 prints as " Step Event0".
    Event_SetCurrent(5, 3, 0);
    {
        ScriptFrameScope event("ksl_Object_obj_Player_Step_0", 12);
        ScriptFrameScope fire("ksl_Script_Fire");
        // A line can be given when the frame is made or set later. The report prints the value the
        // frame holds when the error is raised.
        fire.SetLine(3);
        ScriptFrameScope spawn("ksl_Script_Spawn", 7);
        VM_ScriptError("Bad value %d", 42);
    }
    const std::string expected =
        Report("FATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_Player:\n\n\nBad value 42",
               {"called from - ksl_Script_Spawn (line 7)", "called from - ksl_Script_Fire (line 3)",
                "called from - ksl_Object_obj_Player_Step_0 (line 12)"});

    EXPECT_EQ(Error_GetLastErrorText(), expected);
    EXPECT_EQ(Console(), "ERROR!!! :: " + expected + "\n");
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_FALSE(g_dialogs[0].canIgnore);
    // The dialog does not get the report itself but its converted form, with folded line breaks.
    // The caller owns the returned text and frees it with MEM_FREE.
    char* dialogText = Error_DialogText(expected.c_str());
    EXPECT_EQ(g_dialogs[0].text, dialogText);
    MEM_FREE(dialogText);
    // An error from compiled code ends with 1, one from VM_ExecError with -1.
    EXPECT_EQ(g_exits, std::vector<int>{1});
    EXPECT_EQ(RoomChangeRequest, -400);
    EXPECT_EQ(g_quitPosts, 1);
    EXPECT_EQ(g_inputClears, 1);
    EXPECT_EQ(g_beforeDialogs, 1);
    EXPECT_TRUE(g_FatalErrorInProgress);
    EXPECT_TRUE(g_ErrorOccurred);
}

TEST_F(ErrorPath, TimeLineMomentAndFramesWithoutLine)
{
    // For a time line event the first argument is the time line's index and the last is the step:
    // 2 gives tl_Intro and 30 gives "step30".
    Event_SetCurrent(2, EVENT_TYPE_TIMELINE, 30);
    ScriptFrameScope room("ksl_Room_rm_Menu_Create");  // no line known
    ScriptFrameScope script("ksl_Script_Wait", 0);
    Error_ReportRuntime("too late", false);

    EXPECT_EQ(Error_GetLastErrorText(),
              Report("ERROR in\naction number 1\nat time step30\nof time line tl_Intro:\n\n\ntoo late",
                     {"called from - ksl_Script_Wait (line 0)", "called from - ksl_Room_rm_Menu_Create"}));
    EXPECT_TRUE(g_ErrorOccurred);
}

TEST_F(ErrorPath, ShaderBuildErrorHeaderNamesTheStage)
{
    Error_SetShaderContextHook(ShaderHook);
    Event_SetCurrent(-1, EVENT_TYPE_SHADER, 0);
    // The last two cases differ only in the fatal argument, yet both headers say FATAL ERROR: a
    // shader build error is worded that way regardless. The header also ends with an extra line
    // break after the message.
    struct Case {
        bool fragment;
        bool fatal;
        const char* header;
    } cases[] = {
        {true, false, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_Glow\n\n\nline 3: bad\n"},
        {false, false, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_Glow\n\n\nline 3: bad\n"},
        {false, true, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_Glow\n\n\nline 3: bad\n"},
    };
    for (const Case& c : cases) {
        g_shader.fragment = c.fragment;
        // A fatal report leaves this flag set, which would mute the next case, so each case starts
        // with it cleared.
        g_FatalErrorInProgress = false;
        Error_ReportRuntime("line 3: bad", c.fatal);
        EXPECT_EQ(Error_GetLastErrorText(), Report(c.header, {})) << c.fragment << c.fatal;
    }
}

TEST_F(ErrorPath, EventNamesAndObjectNamesInTheHeader)
{
    // The number means something different for each type: the alarm for type 2, the key code for
    // type 9 (32 is Space) and the other object's index for type 4 (7 is obj_Turret). A type
    // without a name falls back to "<Unknown Event>".
    struct Case {
        int object, type, number;
        const char* header;
    } cases[] = {
        {7, 0, 0, "ERROR in\naction number 1\nof Create Event\nfor object obj_Turret:\n\n\nm"},
        {7, 2, 3, "ERROR in\naction number 1\nof Alarm Event for alarm 3\nfor object obj_Turret:\n\n\nm"},
        {5, 9, 32, "ERROR in\naction number 1\nof Key Press Event for <Space> Key\nfor object obj_Player:\n\n\nm"},
        {5, 4, 7, "ERROR in\naction number 1\nof Collision Event with obj_Turret\nfor object obj_Player:\n\n\nm"},
        {-1, 12, 0, "ERROR in\naction number 1\nof <Unknown Event>\nfor object <undefined>:\n\n\nm"},
    };
    for (const Case& c : cases) {
        Event_SetCurrent(c.object, c.type, c.number);
        // These errors are not fatal and the dialog answers 0, so one test can raise several in a
        // row without the first muting the rest.
        Error_ReportRuntime("m", false);
        EXPECT_EQ(Error_GetLastErrorText(), Report(c.header, {})) << c.type;
    }
}

// The header names the code that raised the error: an event's handler even
// inside creation code, a room's or a placed instance's creation code, and
// code outside every event by its outermost unit (a script a scenario calls
// was named as the Create event of the game's last object).
TEST_F(ErrorPath, TheHeaderNamesTheCodeThatRan)
{
    // Cuts the header out of the report: it skips the first line of hashes and stops before the
    // next line that starts with one.
    const auto header = [] {
        const std::string text = Error_GetLastErrorText();
        const size_t start = text.find('\n') + 1;
        return text.substr(start, text.find("\n#", start) - start);
    };
    {
        ScriptFrameScope outer("ksl_Script_SpawnKamikaze");
        ScriptFrameScope inner("ksl_Script_BuffKamikaze");
        Error_ReportRuntime("m", false);
        EXPECT_EQ(header(), "ERROR in\naction number 1\nof ksl_Script_SpawnKamikaze, outside any event:\n\n\nm");
    }
    // Both frames have ended by now, so there is no unit left to name.
    Error_ReportRuntime("m", false);
    EXPECT_EQ(header(), "ERROR in\naction number 1\nof <unknown code>, outside any event:\n\n\nm");

    // Setting the running code or the event returns the context it replaces. Contexts nest, so
    // they must be restored in reverse order: the step first, then the room.
    const EventContext room = Event_SetRunningCode(RunningCode::RoomCreation, 3);
    Error_ReportRuntime("m", false);
    EXPECT_EQ(header(), "ERROR in\naction number 1\nof Room Creation Code\nfor room rm_Survival:\n\n\nm");
    const EventContext step = Event_SetCurrent(5, 3, 0);  // a Step event run from the creation code
    Error_ReportRuntime("m", false);
    EXPECT_EQ(header(), "ERROR in\naction number 1\nof  Step Event0\nfor object obj_Player:\n\n\nm");
    Event_RestoreCurrent(step);
    // Leaving the nested event must bring the room's creation code back into the header, not clear
    // the context.
    Error_ReportRuntime("m", false);
    EXPECT_NE(header().find("of Room Creation Code"), std::string::npos);
    Event_RestoreCurrent(room);

    const EventContext instance = Event_SetRunningCode(RunningCode::InstanceCreation, 7);
    Error_ReportRuntime("m", false);
    EXPECT_EQ(header(), "ERROR in\naction number 1\nof Instance Creation Code\nfor object obj_Turret:\n\n\nm");
    Event_RestoreCurrent(instance);

    // Bytecode outside every event names its running unit.
    Error_SetBytecodeContextHook(BytecodeHook);
    // No frame is linked here, so the name can only come from the bytecode context. The null
    // source text prints as "<unknown source line>".
    g_bytecode = {"gml_GlobalScript_init", 2, nullptr, true};
    Error_ReportRuntime("m", false);
    EXPECT_EQ(header(), "ERROR in\naction number 1\nof gml_GlobalScript_init, outside any event:\n\n\nm\n"
                        " at gml_GlobalScript_init (line 2) - <unknown source line>");
}

TEST_F(ErrorPath, BytecodeContextAddsItsLineAndItsActionNumber)
{
    Error_SetBytecodeContextHook(BytecodeHook);
    Event_SetCurrent(5, 2, 3);

    // The event stays alarm 3 in all three cases, but the action number is 3 only in this one. It
    // therefore depends on the unit and its debug information, not on the event alone.
    g_bytecode = {"ksl_Object_obj_Player_Alarm_3", 4, "x = y / 0;", true};
    Error_ReportRuntime("m", false);
    EXPECT_EQ(Error_GetLastErrorText(),
              kHashes + "\nERROR in\naction number 3\nof Alarm Event for alarm 3\nfor object obj_Player:\n\n\nm\n" +
                  " at ksl_Object_obj_Player_Alarm_3 (line 4) - x = y / 0;\n" + kHashes + "\n" + kDashes + "\n");

    g_bytecode = {"ksl_Script_Go", 9, nullptr, true};
    Error_ReportRuntime("m", false);
    EXPECT_NE(std::string(Error_GetLastErrorText())
                  .find("action number 1\n"), std::string::npos);
    EXPECT_NE(std::string(Error_GetLastErrorText())
                  .find(" at ksl_Script_Go (line 9) - <unknown source line>\n"), std::string::npos);

    // Without debug information the line shrinks to "at" and the name, with no leading space, line
    // number or source text.
    g_bytecode = {"ksl_Object_obj_Player_Alarm_3", 4, nullptr, false};  // no debug information
    Error_ReportRuntime("m", false);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("action number 1\n"), std::string::npos);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("\nat ksl_Object_obj_Player_Alarm_3\n#"),
              std::string::npos);
}

TEST_F(ErrorPath, ExecErrorEndsWithMinusOneAndSetsTheRuntimeFlag)
{
    VM_ExecError(nullptr, "Pop :: Execution Error - %s", "Instruction malformed");
    EXPECT_EQ(g_exits, std::vector<int>{-1});
    EXPECT_TRUE(g_RuntimeError);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("\n\n\nPop :: Execution Error - Instruction malformed\n"),
              std::string::npos);
}

TEST_F(ErrorPath, ScriptErrorMarksTheRunningCodeAsFailed)
{
    g_ErrorOptions.hasReturnTarget = true;
    VM_ScriptError("x");
    EXPECT_TRUE(g_RuntimeError);
}

TEST_F(ErrorPath, ReturnTargetRequestsGameEndAndReturns)
{
    // With a return target the exit hook is not called: the error asks for room -100 instead of
    // -400 and control comes back to the caller.
    g_ErrorOptions.hasReturnTarget = true;
    VM_ScriptError("boom");
    EXPECT_TRUE(g_exits.empty());
    EXPECT_EQ(RoomChangeRequest, -100);
    EXPECT_EQ(g_dialogs.size(), 1u);
    EXPECT_TRUE(g_FatalErrorInProgress);

    // The fatal flag mutes this second error although it comes through the other raising function,
    // so the room request and the dialog count stay as they were.
    VM_ExecError(nullptr, "again");
    EXPECT_TRUE(g_exits.empty());
    EXPECT_EQ(RoomChangeRequest, -100);
    EXPECT_EQ(g_dialogs.size(), 1u);
}

TEST_F(ErrorPath, IgnorableErrorAnsweredIgnoreOrAbort)
{
    g_dialogAnswer = 0;
    Error_ReportRuntime("soft", false);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_TRUE(g_dialogs[0].canIgnore);
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_FALSE(g_FatalErrorInProgress);
    // -1 is the value with no room change requested. An ignored error leaves it alone, while the
    // abort below sets -400.
    EXPECT_EQ(RoomChangeRequest, -1);
    EXPECT_EQ(g_quitPosts, 0);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("\nERROR in\n"), std::string::npos);

    g_dialogAnswer = 1;
    Error_ReportRuntime("soft again", false);
    EXPECT_EQ(g_dialogs.size(), 2u);
    EXPECT_TRUE(g_FatalErrorInProgress);
    EXPECT_EQ(RoomChangeRequest, -400);
    EXPECT_EQ(g_quitPosts, 1);
    EXPECT_TRUE(g_exits.empty());  // a report never ends the process itself
}

TEST_F(ErrorPath, AbortOnAllErrorsMakesEveryErrorFatal)
{
    // The option overrides the false passed below, so the dialog offers no ignore and its answer
    // of 0 does not let the game go on.
    g_ErrorOptions.abortOnAllErrors = true;
    Error_ReportRuntime("soft", false);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_FALSE(g_dialogs[0].canIgnore);
    EXPECT_TRUE(g_FatalErrorInProgress);
    EXPECT_EQ(RoomChangeRequest, -400);
}

TEST_F(ErrorPath, NothingIsShownAfterAFatalError)
{
    // The recording exit hook returns, so more errors can follow a fatal one. Just the first may
    // leave a report, a dialog or console text.
    VM_ScriptError("first");
    const std::string first = Error_GetLastErrorText();
    const std::string console = Console();
    VM_ScriptError("second");
    Error_ReportRuntime("third", false);
    Error_Show("fourth", true);
    EXPECT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(Error_GetLastErrorText(), first);
    EXPECT_EQ(Console(), console);
}

TEST_F(ErrorPath, WatchMutesEverything)
{
    // Nothing in the test clears this flag again, so the tests that follow depend on Error_Reset
    // to do it.
    g_ErrorWatch = true;
    VM_ScriptError("in a watch");
    EXPECT_TRUE(g_RuntimeError);
    Error_ReportRuntime("report", true);
    Error_Show("show", true);
    int vmState = 0;
    // The address merely serves as a recognisable value: the hook stores the pointer and the test
    // compares it. Nothing may read through it.
    auto* vm = reinterpret_cast<VM_FRAME*>(&vmState);
    VM_ExecError(vm, "bytecode in a watch");
    // The single entry shows that VM_ExecError alone asked for a stop and passed on the frame it
    // was given. The flags stay untouched apart from g_RuntimeError.
    EXPECT_EQ(g_stops, std::vector<VM_FRAME*>{vm});

    EXPECT_TRUE(g_dialogs.empty());
    EXPECT_TRUE(g_exits.empty());
    EXPECT_EQ(Console(), "");
    EXPECT_STREQ(Error_GetLastErrorText(), "");
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_FALSE(g_FatalErrorInProgress);
    EXPECT_EQ(RoomChangeRequest, -1);
}

TEST_F(ErrorPath, NoErrorsAndHeadlessShowNoDialogButStillWriteAndEnd)
{
    // Each pass tests one way to suppress the dialog: the first turns displayErrors off without
    // headless, the second leaves it on but sets headless. The reset at the top is needed because
    // the first pass ends in a fatal state that would mute the second.
    for (int headless = 0; headless < 2; ++headless) {
        Error_Reset();
        g_exits.clear();
        g_beforeDialogs = 0;
        g_ErrorOptions.displayErrors = headless != 0;
        g_ErrorOptions.headless = headless != 0;
        VM_ScriptError("quiet");
        EXPECT_TRUE(g_dialogs.empty());
        // Turning off the display still runs the hook that comes before the dialog, headless skips
        // that too.
        EXPECT_EQ(g_beforeDialogs, headless ? 0 : 1);
        EXPECT_EQ(g_exits, std::vector<int>{1});
        EXPECT_TRUE(g_FatalErrorInProgress);
    }
    const std::string console = Console();
    EXPECT_EQ(console.rfind("ERROR!!! :: " + kHashes, 0), 0u);
    // Searching from position 1 passes over the first report, so a match has to be the second one.
    EXPECT_NE(console.find("ERROR!!! :: " + kHashes, 1), std::string::npos);  // both runs wrote
}

TEST_F(ErrorPath, DebuggerTakesTheDialogTextAndNeverAborts)
{
    Error_SetDebuggerHook(DebuggerHook);
    Error_ReportRuntime("soft", false);
    EXPECT_TRUE(g_dialogs.empty());
    ASSERT_EQ(g_debuggerTexts.size(), 1u);
    // The debugger receives the dialog's converted text, recognisable by the underscore line and
    // CR LF breaks at its start.
    EXPECT_EQ(g_debuggerTexts[0].rfind("\r\n___________________________________________\r\n", 0), 0u);
    EXPECT_FALSE(g_FatalErrorInProgress);
}

TEST_F(ErrorPath, MessagesAreCutAt1023Bytes)
{
    const std::string longText(3000, 'x');
    VM_ScriptError("%s", longText.c_str());
    const std::string report = Error_GetLastErrorText();
    // The line breaks before and the break with a hash after pin the length from both sides: a
    // 1024th x would stand where the break is expected.
    EXPECT_NE(report.find("\n\n\n" + std::string(1023, 'x') + "\n#"), std::string::npos);

    // A cut through a UTF-8 character drops the unfinished character.
    Error_Reset();
    std::vector<std::string> messages;
    static std::vector<std::string>* s_messages = &messages;
    // With a handler installed the message arrives without a report around it, and no fatal state
    // builds up that would mute the second call.
    VM_SetScriptErrorHandler([](const char* m) { s_messages->emplace_back(m); });
    VM_ScriptError("%s\xC3\xA9", std::string(1022, 'y').c_str());  // 1022 + 2 bytes
    VM_ScriptError("%s\xC3\xA9", std::string(1021, 'y').c_str());  // fits exactly
    ASSERT_EQ(messages.size(), 2u);
    // The first byte of the two-byte character would still fit as byte 1023 but is useless alone,
    // so the message ends after 1022 bytes.
    EXPECT_EQ(messages[0], std::string(1022, 'y'));
    EXPECT_EQ(messages[1], std::string(1021, 'y') + "\xC3\xA9");
}

TEST_F(ErrorPath, ReportsAreCutAt32767Characters)
{
    const std::string huge(40000, 'z');
    Error_ReportRuntime(huge.c_str(), false);
    const std::string report = Error_GetLastErrorText();
    // Error_ReportRuntime does not apply the 1023-byte limit of VM_ScriptError. The report keeps
    // its beginning and loses the end, including the closing lines of hashes and dashes.
    EXPECT_EQ(report.size(), 32767u);
    EXPECT_EQ(report.rfind(kHashes + "\nERROR in\n", 0), 0u);
}

TEST_F(ErrorPath, LastErrorSharesTheAssignedRecord)
{
    CSharedString* record = CSharedString::New("assigned");
    Error_SetLastError(record);
    // One reference belongs to the test and one to the stored last error. Replacing the error
    // drops the second, and the Release at the end gives up the test's own.
    EXPECT_EQ(record->refCount, 2);
    EXPECT_STREQ(Error_GetLastErrorText(), "assigned");
    Error_ReportRuntime("new", false);
    EXPECT_EQ(record->refCount, 1);  // the error replaced it
    CSharedString::Release(record);
}

// The dialog text: a line of 43 underscores, CR LF breaks (a pair of breaks
// makes one), tabs as 7 spaces.
TEST(ErrorDialogText, FoldsLineBreaksAndExpandsTabs)
{
    const std::string head = "\r\n___________________________________________\r\n";
    // Breaks are taken two at a time from the left, whatever mix of CR and LF they are. "\n\n\n"
    // is therefore one pair and one single break, which gives two CR LF, and "\r\n\r\n" is two
    // pairs. Even an empty message gets the underscore line in front.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"a\r\rb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\n\n\nb", "a\r\n\r\nb"},
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {"end\n", "end\r\n"},
        {"\tx\ty", "       x       y"},
    };
    for (const Case& c : cases) {
        char* text = Error_DialogText(c.in);
        EXPECT_EQ(text, head + c.out) << c.in;
        MEM_FREE(text);
    }
}

TEST(ErrorDialogText, IsCutAtTwiceTheMessagePlus256)
{
    const std::string tabs(100, '\t');  // 700 spaces would not fit in 455
    char* text = Error_DialogText(tabs.c_str());
    // For 100 tabs the limit is 2 * 100 + 256 = 456 bytes including the terminating zero, so 455
    // characters remain. The heading takes 47 of them, which leaves room for 408 of the 700
    // spaces.
    EXPECT_EQ(strlen(text), 2 * tabs.size() + 255);
    MEM_FREE(text);
}

TEST(ScriptFrameScope, LinksAndUnlinksInOrder)
{
    ASSERT_EQ(g_pCurrentFrame, nullptr);
    {
        ScriptFrameScope outer("outer");
        EXPECT_EQ(g_pCurrentFrame, outer.Frame());
        // -1 marks a frame whose line is not known.
        EXPECT_EQ(outer.Frame()->line, -1);
        {
            ScriptFrameScope inner("inner", 4);
            EXPECT_EQ(g_pCurrentFrame->previous, outer.Frame());
            EXPECT_STREQ(g_pCurrentFrame->codeName, "inner");
        }
        EXPECT_EQ(g_pCurrentFrame, outer.Frame());
    }
    EXPECT_EQ(g_pCurrentFrame, nullptr);
}

// The default exit hook really ends the process with the codes of the two
// raising entries.
TEST(ErrorExitDeathTest, DefaultExitEndsTheProcess)
{
    // In this style the child process starts the test program anew and runs just this test,
    // instead of continuing from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto raise = [](bool bytecode) {
        Error_Reset();
        VM_SetScriptErrorHandler(nullptr);
        // A null hook selects the real exit. Headless keeps a dialog from opening in the child,
        // where it would wait for an answer. These settings stay in the child and do not reach the
        // parent.
        Error_SetExitHook(nullptr);
        g_ErrorOptions.headless = true;
        if (bytecode) VM_ExecError(nullptr, "bytecode");
        else VM_ScriptError("compiled");
    };
    EXPECT_EXIT(raise(false), ::testing::ExitedWithCode(1), "");
    // The parent sees just the low eight bits of an exit code, so -1 arrives as 255.
    EXPECT_EXIT(raise(true), ::testing::ExitedWithCode(255), "");
}

}  // namespace

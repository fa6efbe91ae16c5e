/*
 * Checks the built-in variables that belong to the running program rather than to one instance,
 * such as script arguments, score, room fields, input, clock, folders and platform. Rows are found
 * by name and then read and written by id with a null instance. The state behind them is
 * process-wide, so the RunnerVars fixture rebuilds the table, empties the services and restores
 * the start values before a test, and gives back the hook and the arguments afterwards. Tests
 * install small functions through RunnerVar_SetServices; without them the rows fall back on stored
 * state, fixed values or the system. Fatal errors are recognised by the last error text, the room
 * change request and a quit counter.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Code/Code_Exec.h"
#include "Code/Code_Value.h"
#include "File/Platform_File.h"
#include "IO/IO_LoadSave.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Instance.h"
#include "Variable/Variable_Runner.h"
#include "runner/Run/event_game.h"
#include "runner/console_capture.h"

namespace {

// Stands for a refused or wrongly typed read, and also serves as an input in the conversion cases.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Raised by the hook that SetUp installs, so a test can tell that a fatal error asked the program
// to quit, and that it asked once.
int g_quitPosts = 0;
void CountQuit() { ++g_quitPosts; }

RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Builds on EventGame, which supplies the room and the helpers for making objects and instances.
// Here the table holds the instance rows as well as the program's.
struct RunnerVars : EventGame {
    RValue out = RValue_Undefined();
    SCRIPT_ARGUMENTS savedArguments{};

    void SetUp() override
    {
        EventGame::SetUp();
        BuiltinVar_FreeAll();
        BuiltinVar_RegisterAll();
        InstanceVar_SetServices({});
        RunnerVar_SetServices({});
        RunnerVar_SetStartValues();
        Error_SetPostQuitHook(CountQuit);
        g_quitPosts = 0;
        // Starts with no script running and keeps the arguments that were set before, so tests can
        // call VM_SetArguments freely and ignore what it returns.
        savedArguments = VM_SetArguments(0, nullptr);
    }
    void TearDown() override
    {
        // Tests hand over pointers into their local Arguments object, which is gone by now, so the
        // saved arguments have to come back.
        VM_RestoreArguments(savedArguments);
        RValue::Clear(&out);
        RunnerVar_Free();
        RunnerVar_SetServices({});
        BuiltinVar_FreeAll();
        Error_SetPostQuitHook(nullptr);
        EventGame::TearDown();
    }

    // Returns the negative id of an unknown name after marking the test as failed, because a
    // function that returns a value can't use the fatal ASSERT macros.
    static int Id(const char* name)
    {
        const int id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // Writes and then releases the value.
    static bool Write(const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE)
    {
        // These rows work without an instance, so null is passed for it.
        const bool done = Variable_WriteById(nullptr, Id(name), index, &value);
        RValue::Clear(&value);
        return done;
    }
    static bool Write(const char* name, double d, int32_t index = ARRAY_INDEX_NONE)
    {
        return Write(name, RValue_Real(d), index);
    }
    // The getter's value in out; false when the getter refused.
    bool Get(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        // Releases the previous result first. A row may hand out a shared string record, and a
        // reference kept here would upset the count in the caption test.
        RValue::Clear(&out);
        return Variable_ReadById(nullptr, Id(name), index, &out);
    }
    double Read(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        if (!Get(name, index)) return kNaN;
        EXPECT_EQ(out.Kind(), VALUE_REAL) << name;
        // A value of the wrong kind gives NaN as well, so the caller's comparison fails along with
        // the kind check.
        return out.Kind() == VALUE_REAL ? out.val : kNaN;
    }
    // The two marker texts keep a refusal and a string without a text apart from a real empty
    // string, which several rows are expected to return.
    std::string ReadText(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        if (!Get(name, index)) return "<refused>";
        EXPECT_EQ(out.Kind(), VALUE_STRING) << name;
        const char* text = RValue_StringText(&out);
        return text ? text : "<no text>";
    }
};

// ---- the table ------------------------------------------------------------------------------------

TEST_F(RunnerVars, WholeTableIsBuiltInOrderWithItsSettableFlags)
{
    // Expected rows from id 86 onwards, since the instance rows take ids 0 to 85. Entry i here
    // must therefore be found at id 86 + i.
    const struct {
        const char* name;
        bool settable;
    } rows[] = {
        {"argument_relative", false}, {"argument", true}, {"argument0", true}, {"argument1", true},
        {"argument2", true}, {"argument3", true}, {"argument4", true}, {"argument5", true},
        {"argument6", true}, {"argument7", true}, {"argument8", true}, {"argument9", true},
        {"argument10", true}, {"argument11", true}, {"argument12", true}, {"argument13", true},
        {"argument14", true}, {"argument15", true}, {"argument_count", false}, {"debug_mode", false},
        {"pointer_invalid", false}, {"pointer_null", false}, {"undefined", false}, {"room", true},
        {"room_first", false}, {"room_last", false}, {"transition_kind", true},
        {"transition_steps", true}, {"score", true}, {"lives", true}, {"health", true},
        {"game_id", false}, {"game_guid", false}, {"game_display_name", false},
        {"game_project_name", false}, {"game_save_id", false}, {"working_directory", false},
        {"temp_directory", false}, {"program_directory", false}, {"instance_count", false},
        {"instance_id", false}, {"room_width", true}, {"room_height", true}, {"room_caption", true},
        {"room_speed", true}, {"room_persistent", true}, {"background_color", true},
        {"background_showcolor", true}, {"background_colour", true}, {"background_showcolour", true},
        {"background_visible", true}, {"background_foreground", true}, {"background_index", true},
        {"background_x", true}, {"background_y", true}, {"background_width", false},
        {"background_height", false}, {"background_htiled", true}, {"background_vtiled", true},
        {"background_xscale", true}, {"background_yscale", true}, {"background_hspeed", true},
        {"background_vspeed", true}, {"background_blend", true}, {"background_alpha", true},
        {"view_enabled", true}, {"view_current", false}, {"view_visible", true}, {"view_xview", true},
        {"view_yview", true}, {"view_wview", true}, {"view_hview", true}, {"view_xport", true},
        {"view_yport", true}, {"view_wport", true}, {"view_hport", true}, {"view_angle", true},
        {"view_hborder", true}, {"view_vborder", true}, {"view_hspeed", true}, {"view_vspeed", true},
        {"view_object", true}, {"view_surface_id", true}, {"view_camera", true}, {"mouse_x", false},
        {"mouse_y", false}, {"mouse_button", true}, {"mouse_lastbutton", true}, {"keyboard_key", true},
        {"keyboard_lastkey", true}, {"keyboard_lastchar", true}, {"keyboard_string", true},
        {"cursor_sprite", true}, {"show_score", true}, {"show_lives", true}, {"show_health", true},
        {"caption_score", true}, {"caption_lives", true}, {"caption_health", true}, {"fps", false},
        {"fps_real", false}, {"current_time", false}, {"current_year", false},
        {"current_month", false}, {"current_day", false}, {"current_weekday", false},
        {"current_hour", false}, {"current_minute", false}, {"current_second", false},
        {"event_type", false}, {"event_number", false}, {"event_object", false},
        {"event_action", false}, {"secure_mode", false}, {"error_occurred", true},
        {"error_last", true}, {"application_surface", false}, {"os_type", false},
        {"os_device", false}, {"os_version", false}, {"os_browser", false},
        {"browser_width", false}, {"browser_height", false},
    };
    // 209 rows in the whole table less the 86 instance rows leaves 123. A row forgotten in the
    // list above stops the build instead of shifting the comparison.
    static_assert(sizeof rows / sizeof rows[0] == 209 - 86);

    // Registering again rebuilds the table rather than appending to it.
    BuiltinVar_RegisterAll();
    ASSERT_EQ(g_BuiltinVariableCount, kBuiltinVarTableCount);

    // The instance rows come first, exactly as they register on their own.
    std::vector<std::string> names, instanceNames;
    // Names are copied into strings and flags into vectors because the table is emptied and
    // rebuilt before the two sets are compared.
    std::vector<bool> settable, instanceSettable;
    for (int id = 0; id < g_BuiltinVariableCount; ++id) {
        names.push_back(BuiltinVar_NameOf(id));
        settable.push_back(BuiltinVar_CanSet(id));
    }
    BuiltinVar_FreeAll();
    BuiltinVar_RegisterInstanceVars();
    for (int id = 0; id < g_BuiltinVariableCount; ++id) {
        instanceNames.push_back(BuiltinVar_NameOf(id));
        instanceSettable.push_back(BuiltinVar_CanSet(id));
    }
    // Fatal on a mismatch, since the comparison below takes 86 entries for granted.
    ASSERT_EQ(static_cast<int>(instanceNames.size()), kInstanceVarCount);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 86), instanceNames);
    EXPECT_EQ(std::vector<bool>(settable.begin(), settable.begin() + 86), instanceSettable);
    EXPECT_EQ(names[0], "x");
    EXPECT_EQ(names[85], "layer");

    for (int i = 0; i < 209 - 86; ++i) {
        EXPECT_EQ(names[86 + i], rows[i].name) << "id " << 86 + i;
        EXPECT_EQ(settable[86 + i], rows[i].settable) << rows[i].name;
    }
    // The platform rows are the last six of the table, ids 203 to 208, so os_type is entry 117 of
    // the list above.
    EXPECT_EQ(kOSVarFirst, 203);
    EXPECT_EQ(names[203], "os_type");
}

TEST_F(RunnerVars, ClearingTheTableKeepsTheGlobalFlagBytes)
{
    GlobalFlags_Init();
    // Flag byte 3 is read back under id 100003, so the ids of the global flags start at 100000.
    // Rebuilding the table must not wipe these bytes.
    g_GlobalFlags[3] = 1;
    BuiltinVar_RegisterAll();
    EXPECT_EQ(GlobalFlag_Get(100003), 1);
    // The flag bytes are process-wide, so they are dropped again before the next test.
    GlobalFlags_SetLength(0);
}

// ---- start values and conversions -------------------------------------------------------------------

TEST_F(RunnerVars, GameStartsWithTheStartValues)
{
    EXPECT_EQ(Read("score"), 0);
    EXPECT_EQ(Read("lives"), -1);
    EXPECT_EQ(Read("health"), 100);
    EXPECT_EQ(Read("show_score"), 1);
    EXPECT_EQ(Read("show_lives"), 0);
    EXPECT_EQ(Read("show_health"), 0);
    // Showing the score is the default, and the default doesn't count as a choice made by the
    // game.
    EXPECT_FALSE(g_ShowScoreSet);
    EXPECT_EQ(Read("cursor_sprite"), -1);
    EXPECT_EQ(Read("transition_kind"), 0);
    EXPECT_EQ(Read("view_current"), 0);
    EXPECT_EQ(Read("application_surface"), -17899859);
    EXPECT_EQ(ReadText("caption_score"), "");
    // An empty caption still has a string record, so code that uses it meets an empty text and not
    // a null pointer.
    EXPECT_NE(out.pStr, nullptr);
    EXPECT_EQ(ReadText("caption_lives"), "");
    EXPECT_NE(out.pStr, nullptr);
    EXPECT_EQ(ReadText("caption_health"), "Health: ");

    // The start values come back after a game changed them.
    Write("score", 50);
    // This also raises g_ShowScoreSet, so restoring the start values has to lower that flag as
    // well as the value.
    Write("show_score", 0);
    Write("caption_health", Text("HP"));
    RunnerVar_SetStartValues();
    EXPECT_EQ(Read("score"), 0);
    EXPECT_EQ(Read("show_score"), 1);
    EXPECT_FALSE(g_ShowScoreSet);
    EXPECT_EQ(ReadText("caption_health"), "Health: ");
}

TEST_F(RunnerVars, IntegerRowsRoundTiesToEvenAndGiveZeroOutsideTheRange)
{
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 3e9 is past the 32-bit limit and
    // gives 0 rather than the nearest limit, while 2147483647, the largest 32-bit integer, is
    // kept.
    const struct {
        double in;
        double stored;
    } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {2.51, 3}, {-0.4, 0},
        {kNaN, 0}, {kInf, 0}, {-kInf, 0}, {3e9, 0}, {-3e9, 0}, {2147483647.0, 2147483647.0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Write("score", c.in));
        EXPECT_EQ(Read("score"), c.stored) << c.in;
        ASSERT_TRUE(Write("cursor_sprite", c.in));
        EXPECT_EQ(Read("cursor_sprite"), c.stored) << c.in;
    }
    // Other kinds are converted by their kind first.
    Write("score", Text("41.5"));
    // The text becomes the real 41.5, and the tie goes to the even 42.
    EXPECT_EQ(Read("score"), 42);
    RValue i32 = RValue_Undefined();
    RValue_SetInt32(&i32, 7);
    Write("score", i32);
    EXPECT_EQ(Read("score"), 7);
}

TEST_F(RunnerVars, FlagRowsNeedTheRoundedValueToBeOneOrMore)
{
    // 0.5 rounds to the even 0 and leaves the flag off, while 0.51 rounds to 1. Negative values
    // turn it off too, unlike the solid flag of an instance, where -1 turns it on.
    const struct {
        double in;
        double flag;
    } cases[] = {{0.5, 0}, {0.51, 1}, {1, 1}, {1.5, 1}, {7, 1}, {0.49, 0}, {-1, 0}, {-0.6, 0}, {kNaN, 0}};
    for (const auto& c : cases) {
        for (const char* name : {"show_lives", "show_health", "room_persistent", "view_enabled",
                                 "background_showcolour", "background_visible", "view_visible"}) {
            // Without this a row that ignored the write could pass on the value left by the case
            // before.
            Write(name, 1 - c.flag);  // the opposite first
            ASSERT_TRUE(Write(name, c.in));
            EXPECT_EQ(Read(name), c.flag) << name << " := " << c.in;
        }
    }
    Write("show_score", 0.0);
    // Raised although the value written was 0: it records that the game made a choice, not which
    // one.
    EXPECT_TRUE(g_ShowScoreSet);
}

TEST_F(RunnerVars, SingleRowsKeepSinglePrecision)
{
    Write("background_x", 0.1);
    EXPECT_EQ(Read("background_x"), static_cast<double>(0.1f));
    // 1e300 is beyond the range of a single, so it is stored as infinity and isn't refused.
    Write("view_angle", 1e300);
    EXPECT_EQ(Read("view_angle"), kInf);
    Write("health", 0.1);
    EXPECT_EQ(Read("health"), 0.1);  // health is a real
}

// ---- arguments of the running script ------------------------------------------------------------------

struct Arguments {
    // Four arguments for a script: a real, a text, another real and an array. The pointers lead
    // into this same object, so it has to outlive its use by VM_SetArguments, and a copy would
    // still point at the original.
    RValue values[4];
    RValue* pointers[4];
    Arguments()
    {
        values[0] = RValue_Real(10);
        values[1] = Text("two");
        values[2] = RValue_Real(30);
        values[3] = RValue_Undefined();
        RValue_SetNewArray(&values[3]);
        // The array holds 100, 101 and 102, so element 2 of argument3 reads 102.
        for (int i = 0; i < 3; ++i) {
            RValue element = RValue_Real(100 + i);
            CSharedArray::SetElement(&values[3], &element, i);
        }
        for (int i = 0; i < 4; ++i) pointers[i] = &values[i];
    }
    ~Arguments()
    {
        // Releases whatever the slots hold at the end, including values that a test wrote over the
        // first ones.
        for (RValue& v : values) RValue::Clear(&v);
    }
};

TEST_F(RunnerVars, ArgumentsOfTheRunningScriptAreRead)
{
    Arguments args;
    VM_SetArguments(4, args.pointers);
    EXPECT_EQ(Read("argument_count"), 4);
    EXPECT_EQ(Read("argument0"), 10);
    EXPECT_EQ(ReadText("argument1"), "two");
    // For the plain argument row the index picks the slot. For the numbered rows, such as
    // argument3 below, it picks an element inside that argument.
    EXPECT_EQ(Read("argument", 2), 30);
    EXPECT_EQ(ReadText("argument", 1), "two");
    EXPECT_EQ(Read("argument3", 2), 102);  // one element of an array argument
    ASSERT_TRUE(Get("argument3"));
    EXPECT_EQ(out.Kind(), VALUE_ARRAY);
    // Slot 4 is one past the last of four arguments; a numbered row gives undefined there without
    // an error.
    ASSERT_TRUE(Get("argument4"));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);

    // A script with fewer arguments: argument2 is undefined.
    VM_SetArguments(2, args.pointers);
    // The pointer array still reaches four values, so it is the count of 2 that makes argument2
    // undefined.
    ASSERT_TRUE(Get("argument2"));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Read("argument_count"), 2);
}

TEST_F(RunnerVars, ArgumentPastTheCountIsAFatalError)
{
    ConsoleCapture console;
    VM_SetArguments(0, nullptr);
    ASSERT_TRUE(Get("argument0"));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    // The indexed form is stricter than the numbered one: argument0 has just read as undefined
    // with no arguments, while argument[0] is a fatal error.
    EXPECT_FALSE(Get("argument", 0));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("illegal access of argument, argument is not provided to script"),
              std::string::npos);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("FATAL"), std::string::npos);
    // A fatal error shows itself twice: the pending room change becomes a quit, and the quit hook
    // is called once.
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_QUIT);
    EXPECT_EQ(g_quitPosts, 1);
}

TEST_F(RunnerVars, NegativeArgumentIndexIsAFatalErrorToo)
{
    ConsoleCapture console;
    Arguments args;
    VM_SetArguments(4, args.pointers);
    // A read doesn't fall back on slot 0 for a bad index, although a write does so for index 40 in
    // the next test.
    EXPECT_FALSE(Get("argument", -1));
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_QUIT);
}

TEST_F(RunnerVars, ArgumentsAreWrittenInsideTheCount)
{
    Arguments args;
    VM_SetArguments(4, args.pointers);
    EXPECT_TRUE(Write("argument", 5.0, 2));
    EXPECT_EQ(args.values[2].val, 5);
    EXPECT_TRUE(Write("argument", Text("whole")));  // no index: slot 0
    EXPECT_STREQ(RValue_StringText(&args.values[0]), "whole");
    // Replaces the text written to slot 0 just before. The fallback comes ahead of the count
    // check, so an index far outside still succeeds as long as there is one argument.
    EXPECT_TRUE(Write("argument", 8.0, 40));  // outside 0..15: slot 0
    EXPECT_EQ(args.values[0].val, 8);
    EXPECT_TRUE(Write("argument1", 6.0));
    EXPECT_EQ(args.values[1].val, 6);
    // Changes one element inside the array argument. Its neighbour must keep 102, so the array
    // isn't rebuilt by the write.
    EXPECT_TRUE(Write("argument3", 9.0, 1));  // an element
    EXPECT_EQ(Read("argument3", 1), 9);
    EXPECT_EQ(Read("argument3", 2), 102);
}

TEST_F(RunnerVars, WritesAtOrPastTheArgumentCountAreRefused)
{
    ErrorCapture errors;
    Arguments args;
    VM_SetArguments(2, args.pointers);
    // Indexes 2 to 15 name real slots, so they are measured against the count of 2 and refused,
    // where 40 would mean slot 0. The message names the slot that was meant, whichever form the
    // write used.
    const struct {
        const char* name;
        int32_t index;
        const char* message;
    } cases[] = {
        {"argument", 2, "argument2"},
        {"argument", 15, "argument15"},
        {"argument2", ARRAY_INDEX_NONE, "argument2"},
        {"argument3", 0, "argument3"},
        {"argument15", ARRAY_INDEX_NONE, "argument15"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the size check below means one message per refused write.
        ErrorCapture::Messages().clear();
        EXPECT_FALSE(Write(c.name, 1.0, c.index)) << c.name;
        ASSERT_EQ(ErrorCapture::Messages().size(), 1u) << c.name;
        EXPECT_NE(ErrorCapture::Messages()[0].find(c.message), std::string::npos) << ErrorCapture::Messages()[0];
        EXPECT_NE(ErrorCapture::Messages()[0].find("argument_count is 2"), std::string::npos);
    }
    // What lay past the count is untouched.
    EXPECT_EQ(args.values[2].val, 30);
    EXPECT_EQ(args.values[3].Kind(), VALUE_ARRAY);

    // No script running: every write is refused.
    VM_SetArguments(0, nullptr);
    ErrorCapture::Messages().clear();
    // Slot 0, chosen for want of an index, is measured against the count as well, and with no
    // arguments it is refused like argument0.
    EXPECT_FALSE(Write("argument", 1.0));
    EXPECT_FALSE(Write("argument0", 1.0));
    EXPECT_EQ(ErrorCapture::Messages().size(), 2u);
}

TEST_F(RunnerVars, ArgumentRelativeReadsTheActionFlag)
{
    g_ActionRelative = true;
    EXPECT_EQ(Read("argument_relative"), 1);
    g_ActionRelative = false;
    EXPECT_EQ(Read("argument_relative"), 0);
}

// ---- constant rows -------------------------------------------------------------------------------------------

TEST_F(RunnerVars, PointerAndUndefinedRows)
{
    ASSERT_TRUE(Get("pointer_invalid"));
    EXPECT_EQ(out.Kind(), VALUE_PTR);
    // The invalid pointer has all 64 bits set, which reads as -1 in the integer view of the value.
    EXPECT_EQ(out.v64, -1);
    ASSERT_TRUE(Get("pointer_null"));
    EXPECT_EQ(out.Kind(), VALUE_PTR);
    EXPECT_EQ(out.ptr, nullptr);
    ASSERT_TRUE(Get("undefined"));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Read("event_action"), 0);
    EXPECT_EQ(Read("secure_mode"), 0);
    EXPECT_EQ(Read("transition_steps"), 0);
    // The write reports success and the value is dropped, so a game that assigns this row carries
    // on and keeps reading 0.
    EXPECT_TRUE(Write("transition_steps", 12));
    EXPECT_EQ(Read("transition_steps"), 0);
    EXPECT_EQ(ReadText("game_guid"), "");
}

// ---- room, transitions, score events ------------------------------------------------------------------------

int32_t g_rooms[] = {0, 1, 2, 5};
// The list skips 3 and 4, so a room number inside the range from first to last isn't enough to
// make a room exist.
bool RoomIsListed(int32_t room)
{
    for (int32_t r : g_rooms)
        if (r == room) return true;
    return false;
}

TEST_F(RunnerVars, RoomAssignmentRequestsARoomChange)
{
    RunnerVarServices services;
    services.roomIndex = [] { return 2; };
    services.roomFirst = [] { return 0; };
    services.roomLast = [] { return 5; };
    services.roomExists = RoomIsListed;
    RunnerVar_SetServices(services);
    EXPECT_EQ(Read("room"), 2);
    EXPECT_EQ(Read("room_first"), 0);
    EXPECT_EQ(Read("room_last"), 5);

    // Set beforehand so that the 0 seen after the write shows that asking for a room clears the
    // transition.
    g_TransitionKind = 3;
    EXPECT_TRUE(Write("room", 0.5));  // ties to even: room 0
    EXPECT_EQ(RoomChangeRequest, 0);
    EXPECT_EQ(g_TransitionKind, 0);
    EXPECT_TRUE(Write("room", Text("5")));  // converted by its kind
    EXPECT_EQ(RoomChangeRequest, 5);
    EXPECT_TRUE(Write("room", 1.5));
    // 1.5 is a tie and goes to the even room 2. Assigning the row just files a request; the row
    // itself goes on reading the current room from its service.
    EXPECT_EQ(RoomChangeRequest, 2);
}

TEST_F(RunnerVars, RoomThatDoesNotExistIsFatal)
{
    ConsoleCapture console;
    Write("room", 3.0);  // the stand-in knows only room 0
    // The request for room 3 isn't kept: the quit takes its place.
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_QUIT);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Unexisting room number: 3"), std::string::npos);
    EXPECT_EQ(g_quitPosts, 1);
}

TEST_F(RunnerVars, TransitionKindIsReportedAndSetBack)
{
    ConsoleCapture console;
    // The write counts as done even though the value is put back to 0, so a caller can't tell from
    // the result that it had no effect.
    EXPECT_TRUE(Write("transition_kind", 1));
    EXPECT_EQ(Read("transition_kind"), 0);
    EXPECT_NE(console.Text().find("BUG: Room transitions don't function well - setting to 0 - look at "
                                  "Variable_BuiltIn SV_TransitionKind() .\n"),
              std::string::npos);
}

TEST_F(RunnerVars, LosingTheLastLifeOrHealthRunsTheirEvents)
{
    // The watcher object has two handlers, numbers 6 and 9 of the same event type, which run codes
    // 1 and 2. Those codes write the two texts into the game log.
    Game({Obj("watcher", {{EVENT_OTHER, 6, 1}, {EVENT_OTHER, 9, 2}})});
    Logs(1, "no more lives");
    Logs(2, "no more health");
    // The events need a live instance to run on, so one watcher is placed in the room.
    Make(0);

    // An event runs when the value goes from above zero to zero or below, so 0 to -1 is silent.
    // Lives are rounded first: 0.6 to 0.4 is stored as 1 to 0 and runs the event. Health keeps
    // fractions, so 100 to 0.5 is still above zero.
    const struct {
        const char* name;
        double from, to;
        bool runs;
    } cases[] = {
        {"lives", 1, 0, true},     {"lives", 0, -1, false}, {"lives", -1, 0, false},
        {"lives", 3, 2, false},    {"lives", 2, -5, true},  {"lives", 0.6, 0.4, true},
        {"health", 0.5, 0, true},  {"health", 100, 0.5, false}, {"health", 0, -1, false},
        {"health", 10, -3, true},
    };
    for (const auto& c : cases) {
        Write(c.name, c.from);
        // Storing the starting value can run an event itself: health goes from 0.5 to 0 ahead of
        // the case that starts at 0. Clearing the log afterwards keeps that event out of the
        // result.
        GameLog().clear();
        Write(c.name, c.to);
        const std::string event = std::string("no more ") + c.name;
        EXPECT_EQ(GameLog(), c.runs ? std::vector<std::string>{event} : std::vector<std::string>{})
            << c.name << " " << c.from << " -> " << c.to;
    }
}

// ---- strings -----------------------------------------------------------------------------------------------------

TEST_F(RunnerVars, CaptionsShareTheAssignedRecord)
{
    // Written without the Write helper, which would release the value and make the reference
    // counts below impossible to follow.
    RValue caption = Text("Points: ");
    ASSERT_TRUE(Variable_WriteById(nullptr, Id("caption_score"), ARRAY_INDEX_NONE, &caption));
    EXPECT_EQ(g_CaptionScore, caption.pStr);
    // One reference belongs to the caller's value and one to the global. Reading the row into out
    // adds the third.
    EXPECT_EQ(caption.pStr->refCount, 2);
    ASSERT_TRUE(Get("caption_score"));
    EXPECT_EQ(out.pStr, caption.pStr);
    EXPECT_EQ(caption.pStr->refCount, 3);
    RValue::Clear(&caption);
    // The caller's reference is gone by now, so the text survives on the references that remain.
    EXPECT_EQ(ReadText("caption_score"), "Points: ");
}

TEST_F(RunnerVars, StringRowsGivenOtherKindsTakeTheirText)
{
    // Numbers are written without needless decimals, so 12 gives "12" and not "12.00", and an
    // undefined value gives its name as text.
    for (const char* name : {"caption_score", "caption_lives", "caption_health", "error_last"}) {
        ASSERT_TRUE(Write(name, 12));
        EXPECT_EQ(ReadText(name), "12") << name;
        ASSERT_TRUE(Write(name, 3.25));
        EXPECT_EQ(ReadText(name), "3.25") << name;
        ASSERT_TRUE(Write(name, RValue_Undefined()));
        EXPECT_EQ(ReadText(name), "undefined") << name;
        RValue noRecord = RValue_Undefined();
        noRecord.kind = VALUE_STRING;  // a string without a record
        ASSERT_TRUE(Write(name, noRecord));
        EXPECT_EQ(ReadText(name), "") << name;
    }
}

TEST_F(RunnerVars, ErrorStateFollowsTheLastErrorShown)
{
    ConsoleCapture console;
    EXPECT_EQ(Read("error_occurred"), 0);
    EXPECT_EQ(ReadText("error_last"), "");
    Error_Show("something failed", false);
    EXPECT_EQ(Read("error_occurred"), 1);
    EXPECT_EQ(ReadText("error_last"), "something failed");
    // The row hands out the stored record itself and makes no copy of the text.
    EXPECT_EQ(out.pStr, Error_GetLastError());

    // The limit lies at 0.5 itself, which turns the flag on here, while the ordinary flag rows
    // round 0.5 to 0 and stay off. Text is converted to a number first, so "0.7" gives 1.
    const struct {
        RValue value;
        double flag;
    } cases[] = {{RValue_Real(0.4), 0}, {RValue_Real(0.5), 1}, {RValue_Real(-3), 0}, {Text("0.7"), 1}, {Text("0"), 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Write("error_occurred", c.value));
        EXPECT_EQ(Read("error_occurred"), c.flag);
    }
    Write("error_last", Text("mine"));
    EXPECT_STREQ(Error_GetLastErrorText(), "mine");
}

TEST_F(RunnerVars, RoomCaptionCopiesTextAndDropsOtherKinds)
{
    EXPECT_EQ(ReadText("room_caption"), "");
    Write("room_caption", Text("Level 1"));
    EXPECT_EQ(ReadText("room_caption"), "Level 1");
    // A number empties the caption, where caption_score would turn the same 5 into text.
    Write("room_caption", 5);
    EXPECT_EQ(ReadText("room_caption"), "");
}

TEST_F(RunnerVars, KeyboardLastCharKeepsTheWholeCharacter)
{
    // Characters of one to four UTF-8 bytes are kept whole, and anything after the first is
    // dropped, such as the x behind the three-byte one. The lone byte c3 is taken as character
    // number 0xc3, which is c3 83 in UTF-8.
    const struct {
        const char* assigned;
        const char* read;
    } cases[] = {
        {"a", "a"}, {"\xc3\xa9", "\xc3\xa9"}, {"\xe2\x82\xac" "x", "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\xc3", "\xc3\x83"},  // a broken sequence: the byte stands for itself
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Write("keyboard_lastchar", Text(c.assigned)));
        EXPECT_EQ(ReadText("keyboard_lastchar"), c.read) << c.assigned;
    }
    Write("keyboard_lastchar", Text("q"));
    Write("keyboard_lastchar", Text(""));  // ignored
    Write("keyboard_lastchar", 65);        // ignored
    EXPECT_EQ(ReadText("keyboard_lastchar"), "q");

    // A character of the input module above 127 is two or three bytes.
    RunnerVarServices services;
    // 0x263a needs three bytes: its bits split into 2, 0x18 and 0x3a, which gives e2 98 ba.
    services.getLastChar = [] { return 0x263au; };
    RunnerVar_SetServices(services);
    EXPECT_EQ(ReadText("keyboard_lastchar"), "\xe2\x98\xba");
}

TEST_F(RunnerVars, InputRowsUseTheStandInState)
{
    for (const char* name : {"mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey"}) {
        EXPECT_EQ(Read(name), 0) << name;
        // Without an input module the rows simply store what is written, rounded like the other
        // integer rows: 2.5 gives 2.
        Write(name, 2.5);
        EXPECT_EQ(Read(name), 2) << name;
    }
    EXPECT_EQ(ReadText("keyboard_string"), "");
    Write("keyboard_string", Text("hello"));
    EXPECT_EQ(ReadText("keyboard_string"), "hello");
    Write("keyboard_string", 3);
    EXPECT_EQ(ReadText("keyboard_string"), "");
    EXPECT_EQ(Read("mouse_x"), 0);

    // Static because the functions below are stored as plain function pointers, so they can't
    // capture a local variable but may use a static one.
    static int32_t key = 0;
    RunnerVarServices services;
    services.getCurrentKey = [] { return key; };
    // The factor of ten makes the route visible: reading 40 after writing 4 takes both the setter
    // and the getter of the service.
    services.setCurrentKey = [](int32_t k) { key = k * 10; };
    services.mouseX = [] { return 77; };
    RunnerVar_SetServices(services);
    Write("keyboard_key", 4);
    EXPECT_EQ(Read("keyboard_key"), 40);
    EXPECT_EQ(Read("mouse_x"), 77);
}

// ---- frame rate, clock, date ------------------------------------------------------------------------------------

int64_t g_frameMicros = 0;

TEST_F(RunnerVars, FpsRealGuardsAFrameOfNoTime)
{
    RunnerVarServices services;
    services.frameTimeMicros = [] { return g_frameMicros; };
    services.framesLastSecond = [] { return 59; };
    RunnerVar_SetServices(services);
    // The rate is a million divided by the frame time, so 16000 microseconds give 62.5. Zero and
    // negative times give 0 and not infinity or a negative rate. The last case shows that the
    // result passes through a single: 333333.33 becomes 333333.34375.
    const struct {
        int64_t micros;
        double fps;
    } cases[] = {{0, 0}, {-5, 0}, {16000, 62.5}, {3, static_cast<double>(static_cast<float>(1e6 / 3))}};
    for (const auto& c : cases) {
        g_frameMicros = c.micros;
        EXPECT_EQ(Read("fps_real"), c.fps) << c.micros;
    }
    EXPECT_EQ(Read("fps"), 59);
    RunnerVar_SetServices({});
    EXPECT_EQ(Read("fps_real"), 0);
}

TEST_F(RunnerVars, ClockAndDateRows)
{
    RunnerVarServices services;
    // The row is in whole milliseconds and drops the rest: 1234567 microseconds give 1234, where
    // rounding would give 1235.
    services.timeMicros = [] { return int64_t{1234567}; };
    // Sunday 1 January 2023, 13:45:09.
    services.currentDate = [](struct tm* t) {
        *t = tm{};
        // The C library counts years from 1900 and months from 0, so 123 and 0 must read as 2023
        // and 1. The weekday is passed on unchanged, with Sunday as 0.
        t->tm_year = 123, t->tm_mon = 0, t->tm_mday = 1, t->tm_wday = 0;
        t->tm_hour = 13, t->tm_min = 45, t->tm_sec = 9;
    };
    RunnerVar_SetServices(services);
    EXPECT_EQ(Read("current_time"), 1234);
    EXPECT_EQ(Read("current_year"), 2023);
    EXPECT_EQ(Read("current_month"), 1);
    EXPECT_EQ(Read("current_day"), 1);
    EXPECT_EQ(Read("current_weekday"), 0);
    EXPECT_EQ(Read("current_hour"), 13);
    EXPECT_EQ(Read("current_minute"), 45);
    EXPECT_EQ(Read("current_second"), 9);

    RunnerVar_SetServices({});
    // Without services the rows use the real clock, so no exact values are possible here, just
    // that time doesn't run backwards and that the month is in range.
    const double first = Read("current_time");
    EXPECT_GE(first, 0);
    EXPECT_GE(Read("current_time"), first);
    const double month = Read("current_month");
    EXPECT_TRUE(month >= 1 && month <= 12);
}

// ---- room fields and slots --------------------------------------------------------------------------------------

TEST_F(RunnerVars, SlotIndexOutsideZeroToSevenMeansSlotZero)
{
    // The values are chosen to differ from what an untouched slot holds, or the inequality checks
    // below would fail. The -1 in background_blend reads back signed, while the same number in
    // background_color reads unsigned.
    const struct {
        const char* name;
        double value;
    } rows[] = {{"background_x", 12}, {"background_index", 4}, {"background_blend", -1},
                {"background_alpha", 0.5}, {"view_xview", 64}, {"view_wport", 320}, {"view_object", 3}};
    for (const auto& row : rows) {
        ASSERT_TRUE(Write(row.name, row.value, 3));
        EXPECT_EQ(Read(row.name, 3), row.value) << row.name;
        // Slot 3 was written, so slot 0 must still hold its old value. This also shows that an
        // index inside the range isn't sent to slot 0.
        EXPECT_NE(Read(row.name, 0), row.value) << row.name;
        ASSERT_TRUE(Write(row.name, row.value));  // no index: slot 0
        for (int32_t index : {ARRAY_INDEX_NONE, 0, 8, 9, -1, 32000})
            EXPECT_EQ(Read(row.name, index), row.value) << row.name << "[" << index << "]";
        // 7 is the last real slot, so it keeps its own value while 8 falls back to slot 0.
        EXPECT_NE(Read(row.name, 7), row.value) << row.name;
    }
}

TEST_F(RunnerVars, BackgroundSizeComesFromTheSlotsBackground)
{
    RunnerVarServices services;
    // Knows one background, number 2 of 64 x 48, and leaves the outputs alone for others.
    services.backgroundSize = [](int32_t index, int32_t* w, int32_t* h) {
        if (index != 2) return false;
        *w = 64, *h = 48;
        return true;
    };
    RunnerVar_SetServices(services);
    EXPECT_EQ(Read("background_width", 1), 0);  // index -1
    // Gives slot 1 a background, after which its size rows follow. Slot 0 has none and stays at 0.
    Write("background_index", 2, 1);
    EXPECT_EQ(Read("background_width", 1), 64);
    EXPECT_EQ(Read("background_height", 1), 48);
    EXPECT_EQ(Read("background_width"), 0);
}

TEST_F(RunnerVars, RoomFieldsAndColours)
{
    EXPECT_EQ(Read("room_width"), 640);
    Write("room_width", 960.4);
    Write("room_height", 480);
    EXPECT_EQ(Read("room_width"), 960);
    EXPECT_EQ(Read("room_height"), 480);
    Write("room_persistent", 1);
    EXPECT_TRUE(room->persistent);
    Write("background_colour", 0xff8040);
    // Written under one spelling and read under the other, because both names share one field.
    EXPECT_EQ(Read("background_color"), 0xff8040);
    Write("background_color", -1);
    EXPECT_EQ(Read("background_colour"), 4294967295.0);  // read unsigned
    Write("background_blend", 0xff8040);
    EXPECT_EQ(Read("background_blend"), 0xff8040);

    // No room: zeros, and writes change nothing.
    RunRoom = nullptr;
    EXPECT_EQ(Read("room_width"), 0);
    EXPECT_TRUE(Write("room_width", 100));
    EXPECT_EQ(Read("background_x", 2), 0);
    EXPECT_EQ(ReadText("room_caption"), "");
    EXPECT_EQ(Read("instance_count"), 0);
    RunRoom = room;
    // Still 960, so the write of 100 made while there was no room didn't reach this one.
    EXPECT_EQ(Read("room_width"), 960);
}

TEST_F(RunnerVars, RoomSpeedIsCheckedAndGoesToTheRoomOrTheFrameTimer)
{
    ConsoleCapture console;
    EXPECT_EQ(Read("room_speed"), 30);
    // 0.4 is refused although it is above zero, and 0.6 further down is accepted and then cut to
    // 0, so the check and the stored value treat fractions differently.
    EXPECT_FALSE(Write("room_speed", 0.4));
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Trying to set the room speed to a value <= 0."),
              std::string::npos);
    EXPECT_EQ(RoomChangeRequest, ROOM_CHANGE_NONE);  // not fatal
    EXPECT_FALSE(Write("room_speed", -10));
    EXPECT_EQ(Read("room_speed"), 30);
    EXPECT_TRUE(Write("room_speed", 0.6));  // passes the check, truncated
    EXPECT_EQ(Read("room_speed"), 0);
    EXPECT_TRUE(Write("room_speed", 45.9));
    EXPECT_EQ(Read("room_speed"), 45);

    // Version 2: the frame timer's rate, the room's own speed left alone.
    g_Version2 = true;
    // The room's own speed is 45 at this point, so a value of 60 has to come from the frame timer.
    EXPECT_EQ(Read("room_speed"), 60);
    EXPECT_TRUE(Write("room_speed", 30));
    EXPECT_EQ(Read("room_speed"), 30);
    EXPECT_TRUE(Write("room_speed", 29.5));
    // The frame timer keeps the fraction, where the room's speed would be cut to 29.
    EXPECT_EQ(Read("room_speed"), 29.5);
    g_Version2 = false;
    // Back in the first mode the room still has its 45, so the writes made in between went to the
    // frame timer alone.
    EXPECT_EQ(Read("room_speed"), 45);

    static double rate = 0;
    RunnerVarServices services;
    services.getFrameRate = [] { return 25.0; };
    services.setFrameRate = [](double fps) { rate = fps; };
    RunnerVar_SetServices(services);
    g_Version2 = true;
    EXPECT_EQ(Read("room_speed"), 25);
    Write("room_speed", 50);
    EXPECT_EQ(rate, 50);
}

TEST_F(RunnerVars, InstanceRowsWalkTheRoomList)
{
    CObject* object = Def();
    // The first instance made has the larger depth, so the list order and the order of creation
    // differ, and the checks below can tell them apart.
    CInstance* a = Make(object->index, 10);
    CInstance* b = Make(object->index, 5);
    EXPECT_EQ(Read("instance_count"), 2);
    // In the list's depth order.
    EXPECT_EQ(Read("instance_id", 0), b->id);
    EXPECT_EQ(Read("instance_id", 1), a->id);
    EXPECT_EQ(Read("instance_id", 2), -4);  // the count
    // An index outside the list gives -4 and doesn't fall back on the first entry as the slot rows
    // do. Leaving the index out counts as outside too.
    EXPECT_EQ(Read("instance_id", -1), -4);
    EXPECT_EQ(Read("instance_id"), -4);
}

// ---- event, paths, platform ----------------------------------------------------------------------------------

TEST_F(RunnerVars, EventRowsReadTheRunningEvent)
{
    // Three different numbers, so that rows reading each other's field would be noticed. The
    // running event is process-wide, so the old one is restored at the end.
    const EventContext saved = Event_SetCurrent(12, 7, 6);
    EXPECT_EQ(Read("event_type"), 7);
    EXPECT_EQ(Read("event_number"), 6);
    EXPECT_EQ(Read("event_object"), 12);
    Event_RestoreCurrent(saved);
}

TEST_F(RunnerVars, FolderRows)
{
    const std::string program = ReadText("program_directory");
    ASSERT_FALSE(program.empty());
    // The program folder comes without a trailing slash and the temporary folder with one, so code
    // that joins a file name has to add the separator for the first alone.
    EXPECT_NE(program.back(), '/');
    EXPECT_EQ(program, std::filesystem::path(Platform_GetExePath()).parent_path().string());
    const std::string temp = ReadText("temp_directory");
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_EQ(temp.front(), '/');
}

// Sends the save folder to a new temporary directory through XDG_DATA_HOME, so the test doesn't
// touch the user's own files, and puts the environment back afterwards.
struct WorkingDirectory : RunnerVars {
    std::string dataHome;
    std::string savedXdg;
    bool hadXdg = false;

    void SetUp() override
    {
        RunnerVars::SetUp();
        const char* xdg = getenv("XDG_DATA_HOME");
        // Kept apart from the text, because a variable that is set but empty is not the same as
        // one that isn't set.
        hadXdg = xdg != nullptr;
        // Copied, because the pointer from getenv may stop being valid once setenv changes the
        // variable below.
        if (xdg) savedXdg = xdg;
        // A writable array is needed: mkdtemp replaces the six X characters in place with the name
        // it picked.
        char pattern[] = "/tmp/runner_vars_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataHome = pattern;
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        Platform_SetSaveFolderName("RunnerVarsGame");
        Platform_ResetSaveFolder();
        // Drops any working directory set earlier. WorkingDirectory_Init takes effect once, so
        // without this the test couldn't start from none.
        RunnerVar_Free();
    }
    void TearDown() override
    {
        RunnerVar_Free();
        // The environment is put back before the save folder is reset, so what is worked out later
        // follows the user's own setting.
        if (hadXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_SetSaveFolderName(nullptr);
        Platform_ResetSaveFolder();
        std::filesystem::remove_all(dataHome);
        RunnerVars::TearDown();
    }
};

TEST_F(WorkingDirectory, IsTheSaveFolderWithATrailingSlash)
{
    ConsoleCapture console;
    EXPECT_EQ(WorkingDirectory_Get(), nullptr);
    WorkingDirectory_Init("/opt/game/data.win");
    ASSERT_NE(WorkingDirectory_Get(), nullptr);
    // The folder of the data file passed in, /opt/game, plays no part in the result: the path
    // comes from the data home and the save folder name.
    const std::string expected = dataHome + "/RunnerVarsGame/";
    EXPECT_EQ(WorkingDirectory_Get(), expected);
    EXPECT_EQ(ReadText("working_directory"), expected);
    EXPECT_EQ(ReadText("game_save_id"), expected);

    // Set once per run.
    WorkingDirectory_Init("/elsewhere/data.win");
    EXPECT_EQ(WorkingDirectory_Get(), expected);

    // A file written below it lands in the save area.
    const std::string name = ReadText("working_directory") + "progress.ini";
    // The full path, made by joining the row's text and a file name, is accepted as a save file
    // name. The next check looks on the disk to confirm where the file went.
    ASSERT_TRUE(LoadSave_WriteSaveFile(name.c_str(), "x", 1));
    EXPECT_TRUE(std::filesystem::exists(expected + "progress.ini"));
}

TEST_F(RunnerVars, PlatformRows)
{
    EXPECT_EQ(Read("os_type"), 0);  // os_windows
    EXPECT_EQ(Read("os_device"), -1);
    EXPECT_EQ(Read("os_browser"), -1);
    EXPECT_EQ(Read("os_version"), OS_GetVersion());
    // The major version is multiplied by 65536 and the minor added, so this asks for more than
    // version 1.0.
    EXPECT_GT(OS_GetVersion(), 65536);

    // 6.1 gives 6 * 65536 + 1 = 393217, and whatever follows the second number is ignored. A
    // missing minor counts as 0, so "5" gives 327680. Text that doesn't start with a number, an
    // empty text and a null pointer give -1.
    const struct {
        const char* release;
        int32_t version;
    } cases[] = {{"6.1.0-18-amd64", 393217}, {"10.0", 655360}, {"5", 327680},
                 {"4.19", 4 * 65536 + 19}, {"abc", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases) EXPECT_EQ(OS_VersionFromRelease(c.release), c.version) << (c.release ? c.release : "null");

    // The browser rows take their size from the window functions, with no separate source of their
    // own.
    RunnerVarServices services;
    services.windowWidth = [] { return 960; };
    services.windowHeight = [] { return 480; };
    RunnerVar_SetServices(services);
    EXPECT_EQ(Read("browser_width"), 960);
    EXPECT_EQ(Read("browser_height"), 480);
}

}  // namespace

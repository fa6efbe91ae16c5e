/*
 * Calls the runner's event, alarm, debug, variable, date and game speed built-ins by name, as game
 * code would, and checks results and side effects. The fixture first rebuilds the built-in
 * registry with this one family and pins the process-wide state the functions read: time zone,
 * locale, global scope and variable names. Each test then goes through CallBuiltin or the D and
 * Date helpers, and some look past the return value at the instance, the options or the timer.
 * Because that state outlives a test, TearDown has to put it back. Failures are read from
 * LibraryErrors, FatalErrorCollector or the last error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Code/Code_Variable.h"
#include "Function/Function_Misc.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Modules.h"
#include "Run/Run_Timing.h"
#include "Support/Support_Date.h"
#include "Support/Support_Locale.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"
#include "runner/Function/library_calls.h"
#include "runner/Run/command_game.h"

namespace {

// The family as the system registers it, flag byte 1 where the system
// passes it.
const std::vector<RegistryRow> kMiscFamily = {
    {"event_inherited", 0, 0}, {"event_perform", 2, 0}, {"event_user", 1, 0},
    {"event_perform_object", 3, 0}, {"external_define", -1, 1}, {"external_call", -1, 1},
    {"external_free", 1, 1}, {"external_define0", 3, 1}, {"external_call0", 1, 1},
    {"external_define1", 4, 1}, {"external_call1", 2, 1}, {"external_define2", 5, 1},
    {"external_call2", 3, 1}, {"external_define3", 6, 1}, {"external_call3", 4, 1},
    {"external_define4", 7, 1}, {"external_call4", 5, 1}, {"external_define5", 3, 1},
    {"external_call5", 6, 1}, {"external_define6", 3, 1}, {"external_call6", 7, 1},
    {"external_define7", 3, 1}, {"external_call7", 8, 1}, {"external_define8", 3, 1},
    {"external_call8", 9, 1}, {"window_handle", 0, 0}, {"window_device", 0, 0},
    {"show_debug_message", 1, 0}, {"show_debug_overlay", 1, 0}, {"debug_event", 1, 0},
    {"set_program_priority", 1, 0}, {"set_application_title", 1, 0}, {"alarm_set", 2, 0},
    {"alarm_get", 1, 0}, {"variable_global_exists", 1, 0}, {"variable_global_get", 1, 0},
    {"variable_global_set", 2, 0}, {"variable_instance_exists", 2, 0},
    {"variable_instance_get", 2, 0}, {"variable_instance_set", 3, 0},
    {"variable_instance_get_names", 1, 0}, {"clipboard_has_text", 0, 0},
    {"clipboard_set_text", 1, 0}, {"clipboard_get_text", 0, 0}, {"date_current_datetime", 0, 0},
    {"date_current_date", 0, 0}, {"date_current_time", 0, 0}, {"date_create_datetime", 6, 0},
    {"date_create_date", 3, 0}, {"date_create_time", 3, 0}, {"date_valid_datetime", 6, 0},
    {"date_valid_date", 3, 0}, {"date_valid_time", 3, 0}, {"date_inc_year", 2, 0},
    {"date_inc_month", 2, 0}, {"date_inc_week", 2, 0}, {"date_inc_day", 2, 0},
    {"date_inc_hour", 2, 0}, {"date_inc_minute", 2, 0}, {"date_inc_second", 2, 0},
    {"date_get_year", 1, 0}, {"date_get_month", 1, 0}, {"date_get_week", 1, 0},
    {"date_get_day", 1, 0}, {"date_get_hour", 1, 0}, {"date_get_minute", 1, 0},
    {"date_get_second", 1, 0}, {"date_get_weekday", 1, 0}, {"date_get_day_of_year", 1, 0},
    {"date_get_hour_of_year", 1, 0}, {"date_get_minute_of_year", 1, 0},
    {"date_get_second_of_year", 1, 0}, {"date_year_span", 2, 0}, {"date_month_span", 2, 0},
    {"date_week_span", 2, 0}, {"date_day_span", 2, 0}, {"date_hour_span", 2, 0},
    {"date_minute_span", 2, 0}, {"date_second_span", 2, 0}, {"date_compare_datetime", 2, 0},
    {"date_compare_date", 2, 0}, {"date_compare_time", 2, 0}, {"date_date_of", 1, 0},
    {"date_time_of", 1, 0}, {"date_datetime_string", 1, 0}, {"date_date_string", 1, 0},
    {"date_time_string", 1, 0}, {"date_days_in_month", 1, 0}, {"date_days_in_year", 1, 0},
    {"date_leap_year", 1, 0}, {"date_is_today", 1, 0}, {"date_set_timezone", 1, 0},
    {"date_get_timezone", 0, 0}, {"game_set_speed", 2, 1}, {"game_get_speed", 1, 1},
};

// Fixture for the whole family. It saves the settings the tests change, replaces them with fixed
// ones and restores them afterwards, so the tests can run in any order. The global scope object
// belongs to the fixture: it is allocated in SetUp and freed in TearDown.
struct MiscFunctions : CommandGame {
    FatalErrorCollector errors;
    double savedFps = 0;
    uint32_t savedOverlay = 0;
    std::string savedTz;
    // Tells an unset TZ from one set to an empty text, since savedTz is empty in both cases but
    // they must be restored differently.
    bool hadTz = false;
    KQObjectBase* global = nullptr;

    void SetUp() override
    {
        CommandGame::SetUp();
        // The registry is emptied after the base set-up so that it holds this family alone.
        // ExpectRegistry compares against the full list of rows, so leftovers from another family
        // would upset it.
        Builtin_FreeAll();
        InitMiscFunctions();
        savedFps = Timing_GameTimer().targetFPS;
        savedOverlay = Runner_Options().overlayFlags;
        // The text is copied into savedTz at once, because the setenv call below may invalidate
        // the pointer getenv returned.
        if (const char* tz = getenv("TZ")) {
            hadTz = true;
            savedTz = tz;
        }
        setenv("TZ", "UTC0", 1);
        // The C library takes up a changed TZ dependably only through tzset, so it follows each
        // change of the variable here.
        tzset();
        // The date texts depend on the locale; the C locale gives the month-first 02/01/17 that
        // the date test expects.
        Locale_SetUserName("C");
        Date_SetTimezone(kDateTimezoneLocal);
        Variable_ResetNames();
        // Two slots are deliberately few: the globals test writes four names and so has to go past
        // them.
        global = KQObjectBase_AllocPooled(2, VALUE_UNSET, true);
        Variable_SetGlobalScope(global);
        LibraryErrors().clear();
    }
    void TearDown() override
    {
        // The scope is detached before the object is freed, so the variable code isn't left
        // holding a pointer to freed memory.
        Variable_SetGlobalScope(nullptr);
        KQObjectBase_Free(global);
        Variable_ResetNames();
        // Drops test_builtin, which the globals test registers, so that later tests don't find it.
        BuiltinVar_FreeAll();
        Timing_GameTimer().SetFPS(savedFps);
        Runner_Options().overlayFlags = savedOverlay;
        if (hadTz) setenv("TZ", savedTz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        Locale_SetUserName(nullptr);
        Date_SetTimezone(kDateTimezoneLocal);
        // One test turns the sandbox on. Left on, it would make the next SetUp register the family
        // without its external functions.
        Header_SetSandboxed(false);
        CommandGame::TearDown();
    }
    // Calls a built-in and gives its result as a number. With self left out the call runs without
    // an instance, which the alarm test uses on purpose.
    static double D(const char* name, std::vector<Val> args, CInstance* self = nullptr)
    {
        return CallReal(name, std::move(args), self);
    }
    // Makes a date value through the built-in itself rather than by separate arithmetic, so the
    // date tests rest on date_create_datetime. Left-out time parts mean midnight.
    static double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return D("date_create_datetime", {::Real(y), ::Real(mo), ::Real(d), ::Real(h), ::Real(mi), ::Real(s)});
    }
};

// Checks names, argument counts, flags and order, first for the normal registry and then for the
// sandboxed one.
TEST_F(MiscFunctions, RegistryHoldsTheFamilyInOrderAndTheSandboxLeavesOutExternalCalls)
{
    ExpectRegistry(kMiscFamily);
    Builtin_FreeAll();
    // The flag has to be set before the family is registered again, since it decides which rows go
    // in.
    Header_SetSandboxed(true);
    InitMiscFunctions();
    std::vector<RegistryRow> sandboxed;
    // Rows are dropped by their name prefix, not by the flag byte: game_set_speed and
    // game_get_speed also carry flag 1 and must stay. The remaining rows keep their order.
    for (const RegistryRow& row : kMiscFamily)
        if (std::string(row.name).rfind("external_", 0) != 0) sandboxed.push_back(row);
    ExpectRegistry(sandboxed);
}

// Registers the complete library instead of the one family and checks the order of its parts
// through the index of one known name from each.
TEST_F(MiscFunctions, StartUpRegistersBothFamiliesOfTheLibrary)
{
    Builtin_FreeAll();
    InitKSLFunctions();
    int random = -1, date = -1, speed = -1, instance = -1;
    EXPECT_TRUE(Builtin_Find("random", &random));
    EXPECT_TRUE(Builtin_Find("date_get_year", &date));
    EXPECT_TRUE(Builtin_Find("game_get_speed", &speed));
    EXPECT_TRUE(Builtin_Find("instance_create_depth", &instance));
    EXPECT_LT(instance, random);  // the game family first, then math, ..., misc
    EXPECT_LT(random, date);
    // Look-ups find the first record of a name: none of the library's names
    // may be registered twice.
    std::vector<std::string> names;
    for (int i = 0; i < g_BuiltinCount; ++i) names.emplace_back(Builtin_Record(i)->name);
    // Sorting puts equal names next to each other, so adjacent_find reaches the end only when
    // there are no duplicates.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// ---- alarms and events -----------------------------------------------------------------------

TEST_F(MiscFunctions, AlarmsOutsideZeroToElevenReadMinusOneAndIgnoreWrites)
{
    Game({Obj("o", {})});
    CInstance* i = Make(0);
    EXPECT_EQ(D("alarm_get", {::Real(3)}, i), -1);
    CallBuiltin("alarm_set", {::Real(3), ::Real(7)}, i);
    EXPECT_EQ(D("alarm_get", {::Real(3)}, i), 7);
    EXPECT_EQ(i->alarm[3], 7);
    CallBuiltin("alarm_set", {::Real(12), ::Real(5)}, i);
    CallBuiltin("alarm_set", {::Real(-1), ::Real(5)}, i);
    EXPECT_EQ(D("alarm_get", {::Real(12)}, i), -1);
    EXPECT_EQ(D("alarm_get", {::Real(-1)}, i), -1);
    // Index 11 is the last valid one; it reads -1 because it was never set, which also shows that
    // the write to 12 didn't spill into it.
    EXPECT_EQ(D("alarm_get", {::Real(11)}, i), -1);
    EXPECT_EQ(D("alarm_get", {::Real(0)}), -1);  // no instance
}

// The objects form a chain, child (2) to parent (1) to grand (0). The third number of each event
// is the handler index that Logs and On attach code to, so the log shows whose handler ran and in
// what order.
TEST_F(MiscFunctions, EventBuiltinsRunHandlersThroughTheParentChain)
{
    // grand has Step and user event 3; parent none; child has Step.
    Game({Obj("grand", {{EVENT_STEP, 0, 0}, {EVENT_OTHER, 13, 1}, {EVENT_OTHER, 10, 3}}),
          Obj("parent", {}, 0), Obj("child", {{EVENT_STEP, 0, 2}}, 1)});
    Logs(0, "grand step");
    Logs(1, "grand user 3");
    Logs(3, "grand user 0");
    On(2, [](CInstance* self, CInstance* other) {
        GameLog().push_back("child step");
        CallBuiltin("event_inherited", {}, self, other);
    });
    CInstance* child = Make(2);
    // User event n is sub-event 10 + n of EVENT_OTHER, so 3 becomes 13. Neither child nor parent
    // handles it, and the search ends at grand.
    CallBuiltin("event_user", {::Real(3)}, child, child);
    // The child's own Step runs first and then calls event_inherited, which passes over parent, as
    // it has no Step, and reaches grand. One call therefore logs two lines.
    CallBuiltin("event_perform", {::Real(EVENT_STEP), ::Real(0)}, child, child);
    // Starting at object 0 skips the child's handler, so just "grand step" is added although the
    // instance is a child.
    CallBuiltin("event_perform_object", {::Real(0), ::Real(EVENT_STEP), ::Real(0)}, child, child);
    CallBuiltin("event_perform", {::Real(EVENT_OTHER), ::Real(10)}, child, child);  // any type
    // Adding 10 to the largest 32-bit integer would overflow; the number must be rejected rather
    // than turn into some other sub-event.
    CallBuiltin("event_user", {::Real(2147483647)}, child, child);                // no wrap
    CallBuiltin("event_inherited", {}, child, child);  // outside a handler: nothing
    const std::vector<std::string> expected = {"grand user 3", "child step", "grand step",
                                               "grand step", "grand user 0"};
    EXPECT_EQ(GameLog(), expected);
}

// ---- game speed ------------------------------------------------------------------------------

TEST_F(MiscFunctions, GameSpeedInFramesPerSecondOrMicrosecondsPerFrame)
{
    CallBuiltin("game_set_speed", {::Real(30), ::Real(0)});
    EXPECT_EQ(D("game_get_speed", {::Real(0)}), 30);
    EXPECT_DOUBLE_EQ(D("game_get_speed", {::Real(1)}), 33333.333333333336);
    CallBuiltin("game_set_speed", {::Real(16666), ::Real(1)});
    EXPECT_NEAR(D("game_get_speed", {::Real(0)}), 60.0024, 1e-4);
    CallBuiltin("game_set_speed", {::Real(60), ::Real(2)});  // an unknown type changes nothing
    EXPECT_NEAR(D("game_get_speed", {::Real(0)}), 60.0024, 1e-4);
    {
        ConsoleCapture quiet;
        CallBuiltin("game_set_speed", {::Real(-1), ::Real(0)});
    }
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("game_set_speed() - game time can't run backwards"),
              std::string::npos);
    // The refused negative speed leaves the earlier rate in force.
    EXPECT_NEAR(D("game_get_speed", {::Real(0)}), 60.0024, 1e-4);
    EXPECT_TRUE(LibraryErrors().empty());  // not fatal
    // Zero is accepted even with the unknown type 5, whereas 60 with type 2 was ignored, so zero
    // is handled before the type matters.
    CallBuiltin("game_set_speed", {::Real(0), ::Real(5)});
    EXPECT_EQ(Timing_GameTimer().targetFPS, 0);
    EXPECT_EQ(D("game_get_speed", {::Real(0)}), 0);
    // A frame time for speed 0 would mean dividing by zero; the result is 0 instead.
    EXPECT_EQ(D("game_get_speed", {::Real(1)}), 0);
}

// ---- debug output ----------------------------------------------------------------------------

std::string g_memoryLog;

// Texts holding percent signs must come out unchanged. If one were used as a printf format, %d and
// %s would read arguments that were never passed.
TEST_F(MiscFunctions, DebugOutputPrintsValueTextsAndNeverUsesThemAsFormats)
{
    ConsoleCapture capture;
    CallBuiltin("show_debug_message", {::Real(3)});
    CallBuiltin("show_debug_message", {::Real(0.5)});
    CallBuiltin("show_debug_message", {Str("100%s done %d")});
    CallBuiltin("show_debug_message", {I32(-4)});
    Val marked = Str("ignored");
    marked.v.kind |= KIND_MARK_LIST;  // a marked value is printed by its text conversion
    Debug_ShowMessage(marked.p());
    // Whole numbers print without decimals and 0.5 with two, each message on its own line.
    EXPECT_EQ(capture.Text(), "3\n0.50\n100%s done %d\n-4\nignored\n");

    g_memoryLog.clear();
    MemoryManager_SetLogSink([](const char* text) { g_memoryLog += text; });
    CallBuiltin("debug_event", {Str("50% of %s")});
    // An unknown event name writes nothing to the memory log; DumpMemory below does.
    EXPECT_EQ(g_memoryLog, "");
    CallBuiltin("debug_event", {Str("DumpMemory")});
    // The sink is removed before the checks, so later memory logging no longer lands in
    // g_memoryLog.
    MemoryManager_SetLogSink(nullptr);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the figures
    // after it vary from run to run.
    EXPECT_EQ(g_memoryLog.rfind("Total memory used = ", 0), 0u) << g_memoryLog;
}

TEST_F(MiscFunctions, DebugOverlaySwitchesItsBit)
{
    // Starting with another overlay's bit set shows that the switch changes its own bit and keeps
    // the rest.
    Runner_Options().overlayFlags = kOverlayAudioDebug;
    CallBuiltin("show_debug_overlay", {::Real(1)});
    EXPECT_EQ(Runner_Options().overlayFlags, kOverlayAudioDebug | kOverlayFrameBars);
    // 0.2 switches the overlay off: the argument is taken as a truth value, and a small non-zero
    // number counts as false.
    CallBuiltin("show_debug_overlay", {::Real(0.2)});
    EXPECT_EQ(Runner_Options().overlayFlags, kOverlayAudioDebug);
}

// ---- variables by name -----------------------------------------------------------------------

double g_builtinValue = 0;

// Covers three ways a global name can resolve: a slot of the scope, a named property once the
// slots run out, and a registered built-in variable.
TEST_F(MiscFunctions, GlobalsByNameAreMadeOnWriteAndReadBack)
{
    EXPECT_EQ(Show(CallBuiltin("variable_global_get", {Str("never")})), "undefined");
    EXPECT_EQ(Show(CallBuiltin("variable_global_exists", {Str("never")})), "false");
    // More names than the global scope has slots: the rest become named properties.
    const char* names[] = {"lives_left", "level", "bonus", "title"};
    for (int k = 0; k < 4; ++k) CallBuiltin("variable_global_set", {Str(names[k]), ::Real(5 + k)});
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Show(CallBuiltin("variable_global_exists", {Str(names[k])})), "true") << names[k];
        EXPECT_EQ(D("variable_global_get", {Str(names[k])}), 5 + k) << names[k];
    }
    CallBuiltin("variable_global_set", {Str("title"), Str("Pyrel")});
    EXPECT_EQ(Show(CallBuiltin("variable_global_get", {Str("title")})), "'Pyrel'");
    // What game code wrote by id is what the name reaches.
    Val seven = ::Real(7);
    Variable_WriteGlobal(Variable_IdByName("lives_left"), ARRAY_INDEX_NONE, seven.p());
    EXPECT_EQ(D("variable_global_get", {Str("lives_left")}), 7);

    BuiltinVar_Add(
        "test_builtin", [](CInstance*, int, RValue* out) { RValue_SetReal(out, g_builtinValue); return true; },
        [](CInstance*, int, RValue* value) { g_builtinValue = RValue_AsReal(value); return true; });
    // The name leads to the built-in's setter, as the changed g_builtinValue shows, and reading it
    // back goes through the getter.
    CallBuiltin("variable_global_set", {Str("test_builtin"), ::Real(42)});
    EXPECT_EQ(g_builtinValue, 42);
    EXPECT_EQ(D("variable_global_get", {Str("test_builtin")}), 42);
    EXPECT_TRUE(LibraryErrors().empty());
}

// Reading and writing by name accept instance ids, while the exists check also takes self and
// object indexes. The test keeps two instances of one object, with hp set on the second only, to
// show the difference.
TEST_F(MiscFunctions, InstanceVariablesByName)
{
    Game({Obj("o", {}), Obj("p", {})});
    CInstance* first = Make(0);
    CInstance* second = Make(0);
    // Gives object 1 a live instance, so that the false result for it below comes from the missing
    // variable and not from having nothing to visit.
    CInstance* unrelated = Make(1);
    CallBuiltin("variable_instance_set", {::Real(second->id), Str("hp"), ::Real(10)});
    EXPECT_EQ(D("variable_instance_get", {::Real(second->id), Str("hp")}), 10);
    EXPECT_EQ(Show(CallBuiltin("variable_instance_get", {::Real(first->id), Str("hp")})), "undefined");
    // Only instance ids: self (-1) and object indexes find nothing.
    EXPECT_EQ(Show(CallBuiltin("variable_instance_get", {::Real(-1), Str("hp")}, second)), "undefined");
    EXPECT_EQ(Show(CallBuiltin("variable_instance_get", {::Real(0), Str("hp")})), "undefined");
    CallBuiltin("variable_instance_set", {::Real(999999), Str("hp"), ::Real(1)});  // no such instance
    // exists: any visited live instance with it set.
    EXPECT_EQ(Show(CallBuiltin("variable_instance_exists", {::Real(0), Str("hp")})), "true");
    EXPECT_EQ(Show(CallBuiltin("variable_instance_exists", {::Real(1), Str("hp")})), "false");
    EXPECT_EQ(Show(CallBuiltin("variable_instance_exists", {::Real(-1), Str("hp")}, first)), "false");
    EXPECT_EQ(Show(CallBuiltin("variable_instance_exists", {::Real(-1), Str("hp")}, second)), "true");
    // The mark alone is enough to hide the instance from the exists check, even though it still
    // holds hp.
    second->markedDestroyed = true;
    EXPECT_EQ(Show(CallBuiltin("variable_instance_exists", {::Real(0), Str("hp")})), "false");
    second->markedDestroyed = false;

    // A read that found nothing makes nothing.
    CallBuiltin("variable_instance_get", {::Real(first->id), Str("zz")});
    EXPECT_EQ(Show(CallBuiltin("variable_instance_exists", {::Real(first->id), Str("zz")})), "false");
    CallBuiltin("variable_instance_set", {::Real(second->id), Str("name"), Str("b")});
    Val three = ::Real(3);
    // A variable written by id, as game code does it, must show up under its name and in the list
    // of names.
    Variable_WriteById(second, Variable_IdByName("speedy"), ARRAY_INDEX_NONE, three.p());
    EXPECT_EQ(D("variable_instance_get", {::Real(second->id), Str("speedy")}), 3);

    const Val names = CallBuiltin("variable_instance_get_names", {::Real(second->id)});
    // These two are ASSERTs because the lines after them follow pArr and read rows[0], which needs
    // an array with a row.
    ASSERT_EQ(names.v.Kind(), VALUE_ARRAY);
    ASSERT_EQ(names.v.pArr->rowCount, 1);
    std::vector<std::string> listed;
    for (int32_t k = 0; k < names.v.pArr->rows[0].length; ++k)
        listed.push_back(RValue_StringText(&names.v.pArr->rows[0].items[k]));
    // Sorted before comparing, so the test doesn't depend on the order in which names are listed.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"hp", "name", "speedy"}));
    // The returned array has a single reference, the one held by names; a higher count would mean
    // a leak.
    EXPECT_EQ(names.v.pArr->refCount, 1);
    const Val none = CallBuiltin("variable_instance_get_names", {::Real(first->id)});
    ASSERT_EQ(none.v.Kind(), VALUE_ARRAY);
    // An instance without variables gives an array with no rows, not one empty row, so callers
    // must check rowCount before using rows[0]. An unknown id gives the same.
    EXPECT_EQ(none.v.pArr->rowCount, 0);
    EXPECT_EQ(CallBuiltin("variable_instance_get_names", {::Real(123456)}).v.pArr->rowCount, 0);
    (void)unrelated;
}

// ---- dates -----------------------------------------------------------------------------------

TEST_F(MiscFunctions, DatesAreMadeTakenApartAndCompared)
{
    const double jan2 = Date(1970, 1, 2);
    // 2 January 1970 is day 25570. The fraction is half a second, 0.5 / 86400 = 0.00000578704, so
    // created dates sit slightly past the whole second.
    EXPECT_DOUBLE_EQ(jan2, 25570.00000578704);
    EXPECT_EQ(D("date_get_day", {::Real(jan2)}), 2);
    // 1 January 1970 was a Thursday, so 4 means weekdays count from Sunday as 0.
    EXPECT_EQ(D("date_get_weekday", {::Real(Date(1970, 1, 1))}), 4);
    // Weeks count from 0: 7 January still belongs to the first and 8 January opens the next.
    EXPECT_EQ(D("date_get_week", {::Real(Date(2017, 1, 7))}), 0);
    EXPECT_EQ(D("date_get_week", {::Real(Date(2017, 1, 8))}), 1);
    const double feb1 = Date(2017, 2, 1, 5, 6, 7);
    EXPECT_EQ(D("date_get_year", {::Real(feb1)}), 2017);
    EXPECT_EQ(D("date_get_month", {::Real(feb1)}), 2);
    EXPECT_EQ(D("date_get_hour", {::Real(feb1)}), 5);
    EXPECT_EQ(D("date_get_minute", {::Real(feb1)}), 6);
    EXPECT_EQ(D("date_get_second", {::Real(feb1)}), 7);
    // Day of year counts from 1, 31 + 1 = 32, while the hour, minute and second totals below count
    // from 0 and so use the 31 full days already past.
    EXPECT_EQ(D("date_get_day_of_year", {::Real(feb1)}), 32);
    EXPECT_EQ(D("date_get_hour_of_year", {::Real(feb1)}), 31 * 24 + 5);
    EXPECT_EQ(D("date_get_minute_of_year", {::Real(feb1)}), (31 * 24 + 5) * 60 + 6);
    EXPECT_EQ(D("date_get_second_of_year", {::Real(feb1)}), ((31 * 24 + 5) * 60 + 6) * 60 + 7);
    EXPECT_EQ(D("date_days_in_year", {::Real(Date(2000, 6, 1))}), 366);
    // 2100 divides by 100 but not by 400, so it is no leap year; 2000 divides by 400 and is one.
    EXPECT_EQ(D("date_days_in_year", {::Real(Date(2100, 6, 1))}), 365);
    EXPECT_EQ(D("date_days_in_month", {::Real(Date(2016, 2, 10))}), 29);
    EXPECT_EQ(D("date_leap_year", {::Real(Date(2016, 2, 10))}), 1);
    // Dates before 1970 give each getter's failure value.
    EXPECT_EQ(D("date_get_year", {::Real(100)}), -1);
    EXPECT_EQ(D("date_get_day_of_year", {::Real(100)}), 0);
    EXPECT_EQ(D("date_days_in_month", {::Real(100)}), 0);
    EXPECT_EQ(D("date_days_in_year", {::Real(100)}), 365);
    EXPECT_EQ(CallText("date_datetime_string", {::Real(100)}), "invalid time");

    // Only whole days count here: 10.9 and 10.1 are both day 10, while 11.1 against 10.9 compares
    // 11 with 10.
    EXPECT_EQ(D("date_compare_date", {::Real(10.9), ::Real(10.1)}), 0);
    EXPECT_EQ(D("date_compare_date", {::Real(11.1), ::Real(10.9)}), 1);
    // Only the fractions count, 0.25 against 0.5, so the later day 10 still compares as less.
    EXPECT_EQ(D("date_compare_time", {::Real(10.25), ::Real(3.5)}), -1);
    EXPECT_EQ(D("date_compare_datetime", {::Real(jan2), ::Real(jan2)}), 0);
    // The comparison has no tolerance: a difference of 1e-9 days, under a tenth of a millisecond,
    // already decides it.
    EXPECT_EQ(D("date_compare_datetime", {::Real(jan2 + 1e-9), ::Real(jan2)}), 1);
    EXPECT_EQ(D("date_date_of", {::Real(feb1)}), std::trunc(feb1));
    EXPECT_NEAR(D("date_time_of", {::Real(feb1)}), feb1 - std::trunc(feb1), 1e-12);
    EXPECT_EQ(D("date_second_span", {::Real(feb1), ::Real(feb1 + 1)}), 86400);
    EXPECT_EQ(D("date_day_span", {::Real(3), ::Real(10)}), D("date_day_span", {::Real(10), ::Real(3)}));
    EXPECT_EQ(D("date_year_span", {::Real(0), ::Real(365.25)}), 1);
    // A month is a twelfth of 365.25 days, or 30.4375, and 1 / 30.4375 = 0.032854.
    EXPECT_DOUBLE_EQ(D("date_month_span", {::Real(0), ::Real(1)}), 0.03285420944558522);
    EXPECT_DOUBLE_EQ(D("date_week_span", {::Real(0), ::Real(14)}), 2);
    // Spans are distances, so an earlier second argument still gives a positive result.
    EXPECT_EQ(D("date_minute_span", {::Real(1), ::Real(0)}), 1440);

    const double time = D("date_create_time", {::Real(13), ::Real(30), ::Real(0)});
    EXPECT_EQ(D("date_get_hour", {::Real(time)}), 13);
    EXPECT_EQ(D("date_get_minute", {::Real(time)}), 30);
    EXPECT_EQ(D("date_get_day", {::Real(time)}), 2);
    // 31 January plus a month would be 31 February, which 2017 lacks; the surplus days carry over
    // into March rather than being cut to the 28th.
    EXPECT_EQ(D("date_get_month", {::Real(D("date_inc_month", {::Real(Date(2017, 1, 31)), ::Real(1)}))}), 3);
    EXPECT_EQ(D("date_get_day", {::Real(D("date_inc_day", {::Real(Date(2017, 3, 1)), ::Real(-1)}))}), 28);
    EXPECT_EQ(CallText("date_time_string", {::Real(feb1)}), "05:06:07");
    EXPECT_EQ(CallText("date_date_string", {::Real(feb1)}), "02/01/17");
    EXPECT_TRUE(LibraryErrors().empty());
}

// A date before 1970 raises one fatal error and returns undefined. Each Take expects exactly one
// message, so the previous call's message must be gone by then.
TEST_F(MiscFunctions, DateCreationBeforeNineteenSeventyIsAFatalError)
{
    const char* const message = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
    const std::vector<std::vector<Val>> calls = {
        {::Real(1969), ::Real(12), ::Real(31), ::Real(0), ::Real(0), ::Real(0)},
        {::Real(-5), ::Real(1), ::Real(1), ::Real(0), ::Real(0), ::Real(0)},  // the year floor of 1900 is still early
    };
    for (const std::vector<Val>& args : calls) {
        EXPECT_EQ(Show(CallBuiltin("date_create_datetime", args)), "undefined");
        EXPECT_EQ(FatalErrorCollector::Take(), std::vector<std::string>{message});
    }
    EXPECT_EQ(Show(CallBuiltin("date_create_date", {::Real(1600), ::Real(1), ::Real(1)})), "undefined");
    EXPECT_EQ(FatalErrorCollector::Take(), std::vector<std::string>{message});
}

// The validity functions answer 0 for impossible dates and times and for years before 1970,
// without raising the fatal error that creation does.
TEST_F(MiscFunctions, ValidityTodayAndTheTimeZoneSetting)
{
    EXPECT_EQ(D("date_valid_date", {::Real(2016), ::Real(2), ::Real(29)}), 1);
    EXPECT_EQ(D("date_valid_date", {::Real(2017), ::Real(2), ::Real(29)}), 0);
    EXPECT_EQ(D("date_valid_date", {::Real(1969), ::Real(12), ::Real(31)}), 0);
    EXPECT_EQ(D("date_valid_time", {::Real(24), ::Real(0), ::Real(0)}), 0);
    EXPECT_EQ(D("date_valid_time", {::Real(-1), ::Real(0), ::Real(0)}), 0);
    EXPECT_EQ(D("date_valid_datetime", {::Real(2017), ::Real(6), ::Real(1), ::Real(23), ::Real(59), ::Real(59)}), 1);
    EXPECT_EQ(D("date_valid_datetime", {::Real(2017), ::Real(6), ::Real(1), ::Real(23), ::Real(60), ::Real(0)}), 0);

    const double now = D("date_current_datetime", {});
    // The current date and current time both carry the full moment, so each lies close to now; two
    // seconds allow for the clock moving between calls.
    EXPECT_NEAR(D("date_current_date", {}), now, 2.0 / 86400);
    EXPECT_NEAR(D("date_current_time", {}), now, 2.0 / 86400);
    EXPECT_EQ(D("date_is_today", {::Real(now)}), 1);
    EXPECT_EQ(D("date_is_today", {::Real(now - 1)}), 0);
    EXPECT_EQ(D("date_is_today", {::Real(5)}), 0);

    // POSIX zone texts count westward, so XST-2 is two hours ahead of UTC. This makes local time
    // and UTC differ, which they don't under the fixture's UTC0.
    setenv("TZ", "XST-2", 1);
    tzset();
    const double noon = Date(2017, 6, 1, 12);
    EXPECT_EQ(D("date_get_hour", {::Real(noon)}), 12);
    EXPECT_EQ(D("date_get_timezone", {}), 0);
    EXPECT_EQ(D("date_set_timezone", {::Real(1)}), 0);
    EXPECT_EQ(D("date_get_timezone", {}), 1);
    // The stored value hasn't changed, only the zone used to read it: 12:00 local is 10:00 in UTC.
    EXPECT_EQ(D("date_get_hour", {::Real(noon)}), 10);
    CallBuiltin("date_set_timezone", {::Real(0)});
    EXPECT_EQ(D("date_get_timezone", {}), 0);
}

}  // namespace

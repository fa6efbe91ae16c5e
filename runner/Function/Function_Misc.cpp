/*
 * Gives scripts their alarm, event, game-speed and debug-output calls, and registers them together
 * with several neighbouring families in one sequence. InitMiscFunctions walks kMiscRows from top
 * to bottom: an entry is either a single built-in or a callback that registers a whole group at
 * that point, so the table's order is the registration order. The bodies act on the calling
 * instance, the shared game timer, the runner's option flags or the log. Debug_ShowMessage is also
 * open to other C++ code and does the printing for show_debug_message.
 */
#include "Function/Function_Misc.h"

#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Date.h"
#include "Function/Function_External.h"
#include "Function/Function_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Event.h"
#include "Run/Run_Timing.h"

namespace {

constexpr int kEventOther = 7;
// User events run under the kEventOther type with their number shifted by this base: event_user(0)
// performs number 10 and event_user(3) number 13.
constexpr int kUserEventBase = 10;
constexpr double kMicrosPerSecond = 1000000.0;

// ---- alarms and events ---------------------------------------------------------------------

KSL_BUILTIN(F_AlarmGet)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t n = a.I32(0);
    // No range check is made here: the cast turns an index of -1 into 4294967295 and leaves the
    // judgement to GetAlarm. Without a calling instance the answer is -1.
    Result_Real(result, self ? self->GetAlarm(static_cast<uint32_t>(n)) : -1);
}

KSL_BUILTIN(F_AlarmSet)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t n = a.I32(0);
    const int32_t value = a.I32(1);
    if (self) self->SetAlarm(static_cast<uint32_t>(n), value);
}

KSL_BUILTIN(F_EventInherited) { Event_PerformInherited(self, other); }

KSL_BUILTIN(F_EventPerform)
{
    BuiltinArgs a(argc, args, 2);
    // Read into a local first because C++ does not fix the order in which call arguments are
    // evaluated; with one read left inside the call, the script's arguments are still converted
    // left to right.
    const int32_t type = a.I32(0);
    Perform_Event(self, other, type, a.I32(1));
}

KSL_BUILTIN(F_EventUser)
{
    BuiltinArgs a(argc, args, 1);
    // Added in 64 bits: 2147483647 + 10 would overflow an int32_t, whereas here it becomes
    // 2147483657 and is caught by the test below.
    const int64_t number = static_cast<int64_t>(a.I32(0)) + kUserEventBase;
    // A number beyond any user event names no handler; it must not wrap.
    if (number > INT32_MAX) return;
    Perform_Event(self, other, kEventOther, static_cast<int>(number));
}

KSL_BUILTIN(F_EventPerformObject)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t object = a.I32(0);
    const int32_t type = a.I32(1);
    Perform_Event_Object(self, other, object, type, a.I32(2));
}

// ---- game speed ----------------------------------------------------------------------------

constexpr int kSpeedFramesPerSecond = 0;
constexpr int kSpeedMicrosPerFrame = 1;

KSL_BUILTIN(F_GameSetSpeed)
{
    BuiltinArgs a(argc, args, 2);
    const double value = a.R(0);
    const int32_t type = a.I32(1);
    if (value < 0.0) {
        Error_Show("game_set_speed() - game time can't run backwards", false);
        return;
    }
    CFrameTimer& timer = Timing_GameTimer();
    // Zero is settled before the unit is looked at, so the microsecond branch never divides by it.
    // The timer holds frames per second: 20000 microseconds per frame becomes 50. A nonzero value
    // with a type other than 0 or 1 changes nothing.
    if (value == 0.0) timer.SetFPS(0.0);
    else if (type == kSpeedFramesPerSecond) timer.SetFPS(value);
    else if (type == kSpeedMicrosPerFrame) timer.SetFPS(kMicrosPerSecond / value);
}

KSL_BUILTIN(F_GameGetSpeed)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t type = a.I32(0);
    const CFrameTimer& timer = Timing_GameTimer();
    // Written as a negated test so that a NaN target leaves here along with zero and negative
    // ones. A stopped timer therefore reads 0 in either unit instead of reaching the division.
    if (!(timer.targetFPS > 0.0)) {
        Result_Real(result, 0.0);
        return;
    }
    const double fps = timer.GetFPS();
    // Any type other than 0 reads as microseconds per frame, so 50 frames per second gives 20000.
    Result_Real(result, type == kSpeedFramesPerSecond ? fps : kMicrosPerSecond / fps);
}

// ---- debug output --------------------------------------------------------------------------

KSL_BUILTIN(F_ShowDebugMessage)
{
    BuiltinArgs a(argc, args, 1);
    Debug_ShowMessage(a.At(0));
}

KSL_BUILTIN(F_ShowDebugOverlay)
{
    BuiltinArgs a(argc, args, 1);
    // Taken by reference so that just the frame-bar bit changes and the other overlay bits
    // survive.
    uint32_t& flags = Runner_Options().overlayFlags;
    if (a.B(0)) flags |= kOverlayFrameBars;
    else flags &= ~kOverlayFrameBars;
}

KSL_BUILTIN(F_DebugEvent)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.S(0);
    // Both the %s conversion and strncmp need a real pointer.
    if (!text) text = "";
    MemoryManager::LogEvent("%s", text);  // the text is never a format
    // This compares the first six characters, so a longer text such as "DumpMeNow" also triggers
    // the dump. The event has been logged by then.
    if (strncmp(text, "DumpMe", 6) == 0) MemoryManager::DumpTotal();
}

// ---- rows of other modules ----------------------------------------------------------------

// The stand-in until the owning module replaces it: the result stays
// undefined.
KSL_BUILTIN(F_ProvidedElsewhere) {}

// ---- registration --------------------------------------------------------------------------

constexpr int kFlagged = 1;

// An entry with one callback in braces is a group; the others are name, body, argument count and
// flag. Moving a line changes the registration order.
const BuiltinEntry kMiscRows[] = {
    {"event_inherited", F_EventInherited, 0, 0},
    {"event_perform", F_EventPerform, 2, 0},
    {"event_user", F_EventUser, 1, 0},
    {"event_perform_object", F_EventPerformObject, 3, 0},
    {External_RegisterFunctions},  // external_define ... external_call8, none while sandboxed
    {"window_handle", F_ProvidedElsewhere, 0, 0},
    {"window_device", F_ProvidedElsewhere, 0, 0},
    {"show_debug_message", F_ShowDebugMessage, 1, 0},
    {"show_debug_overlay", F_ShowDebugOverlay, 1, 0},
    {"debug_event", F_DebugEvent, 1, 0},
    {"set_program_priority", F_ProvidedElsewhere, 1, 0},
    {"set_application_title", F_ProvidedElsewhere, 1, 0},
    {"alarm_set", F_AlarmSet, 2, 0},
    {"alarm_get", F_AlarmGet, 1, 0},
    {Variable_RegisterFunctions},  // variable_global_exists ... variable_instance_get_names
    {"clipboard_has_text", F_ProvidedElsewhere, 0, 0},
    {"clipboard_set_text", F_ProvidedElsewhere, 1, 0},
    {"clipboard_get_text", F_ProvidedElsewhere, 0, 0},
    {Date_RegisterFunctions},  // date_current_datetime ... date_get_timezone
    {"game_set_speed", F_GameSetSpeed, 2, kFlagged},
    {"game_get_speed", F_GameGetSpeed, 1, kFlagged},
};

}  // namespace

void InitMiscFunctions()
{
    for (const BuiltinEntry& entry : kMiscRows) {
        // A group entry has no row of its own to register, so the callback is tested first.
        if (entry.group) entry.group();
        else Builtin_Register(entry.row.name, entry.row.function, entry.row.argc, entry.row.flag);
    }
}

void Debug_ShowMessage(const RValue* value)
{
    // A null pointer prints nothing, not even the line feed.
    if (!value) return;
    // Only a plain string prints its own text; one marked by a container
    // goes through the text conversion like any other value.
    if (value->kind == VALUE_STRING && value->pStr && value->pStr->text) {
        // The message is passed as an argument to "%s\n", so percent signs in it are printed as
        // they stand.
        Console_Release()->Output("%s\n", value->pStr->text);
        return;
    }
    // The conversion takes a non-const value, hence the cast. The builder owns the text, so it is
    // freed after the output call has used it.
    TextBuilder text;
    RValue_GetText(&text, const_cast<RValue*>(value));
    Console_Release()->Output("%s\n", TextBuilder_Text(&text));
    TextBuilder_Free(&text);
}

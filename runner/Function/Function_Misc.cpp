#include "Function/Function_Misc.h"

#include <cstring>

#include "Asset/Asset_Header.h"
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
constexpr int kUserEventBase = 10;
constexpr double kMicrosPerSecond = 1000000.0;

// ---- alarms and events ---------------------------------------------------------------------

KSL_BUILTIN(F_AlarmGet)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t n = a.I32(0);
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
    const int32_t type = a.I32(0);
    Perform_Event(self, other, type, a.I32(1));
}

KSL_BUILTIN(F_EventUser)
{
    BuiltinArgs a(argc, args, 1);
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
    if (value == 0.0) timer.SetFPS(0.0);
    else if (type == kSpeedFramesPerSecond) timer.SetFPS(value);
    else if (type == kSpeedMicrosPerFrame) timer.SetFPS(kMicrosPerSecond / value);
}

KSL_BUILTIN(F_GameGetSpeed)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t type = a.I32(0);
    const CFrameTimer& timer = Timing_GameTimer();
    if (!(timer.targetFPS > 0.0)) {
        Result_Real(result, 0.0);
        return;
    }
    const double fps = timer.GetFPS();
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
    uint32_t& flags = Runner_Options().overlayFlags;
    if (a.B(0)) flags |= kOverlayFrameBars;
    else flags &= ~kOverlayFrameBars;
}

KSL_BUILTIN(F_DebugEvent)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.S(0);
    if (!text) text = "";
    MemoryManager::LogEvent("%s", text);  // the text is never a format
    if (strncmp(text, "DumpMe", 6) == 0) MemoryManager::DumpTotal();
}

// ---- rows of other modules ----------------------------------------------------------------

// The stand-in until the owning module replaces it: the result stays
// undefined.
KSL_BUILTIN(F_ProvidedElsewhere) {}

// The external-call rows, which the sandbox setting leaves out.
bool IsExternalCall(const BuiltinRow& row) { return strncmp(row.name, "external_", 9) == 0; }

// ---- registration --------------------------------------------------------------------------

constexpr int kFlagged = 1;

const BuiltinRow kMiscRows[] = {
    {"event_inherited", F_EventInherited, 0, 0},
    {"event_perform", F_EventPerform, 2, 0},
    {"event_user", F_EventUser, 1, 0},
    {"event_perform_object", F_EventPerformObject, 3, 0},
    {"external_define", F_ExternalDefine, kBuiltinAnyArgs, kFlagged},
    {"external_call", F_ExternalCall, kBuiltinAnyArgs, kFlagged},
    {"external_free", F_ExternalFree, 1, kFlagged},
    {"external_define0", F_ExternalDefine0, 3, kFlagged},
    {"external_call0", F_ExternalCall0, 1, kFlagged},
    {"external_define1", F_ExternalDefine1, 4, kFlagged},
    {"external_call1", F_ExternalCall1, 2, kFlagged},
    {"external_define2", F_ExternalDefine2, 5, kFlagged},
    {"external_call2", F_ExternalCall2, 3, kFlagged},
    {"external_define3", F_ExternalDefine3, 6, kFlagged},
    {"external_call3", F_ExternalCall3, 4, kFlagged},
    {"external_define4", F_ExternalDefine4, 7, kFlagged},
    {"external_call4", F_ExternalCall4, 5, kFlagged},
    {"external_define5", F_ExternalDefine5, 3, kFlagged},
    {"external_call5", F_ExternalCall5, 6, kFlagged},
    {"external_define6", F_ExternalDefine6, 3, kFlagged},
    {"external_call6", F_ExternalCall6, 7, kFlagged},
    {"external_define7", F_ExternalDefine7, 3, kFlagged},
    {"external_call7", F_ExternalCall7, 8, kFlagged},
    {"external_define8", F_ExternalDefine8, 3, kFlagged},
    {"external_call8", F_ExternalCall8, 9, kFlagged},
    {"window_handle", F_ProvidedElsewhere, 0, 0},
    {"window_device", F_ProvidedElsewhere, 0, 0},
    {"show_debug_message", F_ShowDebugMessage, 1, 0},
    {"show_debug_overlay", F_ShowDebugOverlay, 1, 0},
    {"debug_event", F_DebugEvent, 1, 0},
    {"set_program_priority", F_ProvidedElsewhere, 1, 0},
    {"set_application_title", F_ProvidedElsewhere, 1, 0},
    {"alarm_set", F_AlarmSet, 2, 0},
    {"alarm_get", F_AlarmGet, 1, 0},
    {"variable_global_exists", F_VariableGlobalExists, 1, 0},
    {"variable_global_get", F_VariableGlobalGet, 1, 0},
    {"variable_global_set", F_VariableGlobalSet, 2, 0},
    {"variable_instance_exists", F_VariableInstanceExists, 2, 0},
    {"variable_instance_get", F_VariableInstanceGet, 2, 0},
    {"variable_instance_set", F_VariableInstanceSet, 3, 0},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1, 0},
    {"clipboard_has_text", F_ProvidedElsewhere, 0, 0},
    {"clipboard_set_text", F_ProvidedElsewhere, 1, 0},
    {"clipboard_get_text", F_ProvidedElsewhere, 0, 0},
    {"date_current_datetime", F_DateCurrentDateTime, 0, 0},
    {"date_current_date", F_DateCurrentDateTime, 0, 0},
    {"date_current_time", F_DateCurrentDateTime, 0, 0},
    {"date_create_datetime", F_DateCreateDateTime, 6, 0},
    {"date_create_date", F_DateCreateDate, 3, 0},
    {"date_create_time", F_DateCreateTime, 3, 0},
    {"date_valid_datetime", F_DateValidDateTime, 6, 0},
    {"date_valid_date", F_DateValidDate, 3, 0},
    {"date_valid_time", F_DateValidTime, 3, 0},
    {"date_inc_year", F_DateIncYear, 2, 0},
    {"date_inc_month", F_DateIncMonth, 2, 0},
    {"date_inc_week", F_DateIncWeek, 2, 0},
    {"date_inc_day", F_DateIncDay, 2, 0},
    {"date_inc_hour", F_DateIncHour, 2, 0},
    {"date_inc_minute", F_DateIncMinute, 2, 0},
    {"date_inc_second", F_DateIncSecond, 2, 0},
    {"date_get_year", F_DateGetYear, 1, 0},
    {"date_get_month", F_DateGetMonth, 1, 0},
    {"date_get_week", F_DateGetWeek, 1, 0},
    {"date_get_day", F_DateGetDay, 1, 0},
    {"date_get_hour", F_DateGetHour, 1, 0},
    {"date_get_minute", F_DateGetMinute, 1, 0},
    {"date_get_second", F_DateGetSecond, 1, 0},
    {"date_get_weekday", F_DateGetWeekday, 1, 0},
    {"date_get_day_of_year", F_DateGetDayOfYear, 1, 0},
    {"date_get_hour_of_year", F_DateGetHourOfYear, 1, 0},
    {"date_get_minute_of_year", F_DateGetMinuteOfYear, 1, 0},
    {"date_get_second_of_year", F_DateGetSecondOfYear, 1, 0},
    {"date_year_span", F_DateYearSpan, 2, 0},
    {"date_month_span", F_DateMonthSpan, 2, 0},
    {"date_week_span", F_DateWeekSpan, 2, 0},
    {"date_day_span", F_DateDaySpan, 2, 0},
    {"date_hour_span", F_DateHourSpan, 2, 0},
    {"date_minute_span", F_DateMinuteSpan, 2, 0},
    {"date_second_span", F_DateSecondSpan, 2, 0},
    {"date_compare_datetime", F_DateCompareDateTime, 2, 0},
    {"date_compare_date", F_DateCompareDate, 2, 0},
    {"date_compare_time", F_DateCompareTime, 2, 0},
    {"date_date_of", F_DateDateOf, 1, 0},
    {"date_time_of", F_DateTimeOf, 1, 0},
    {"date_datetime_string", F_DateDateTimeString, 1, 0},
    {"date_date_string", F_DateDateString, 1, 0},
    {"date_time_string", F_DateTimeString, 1, 0},
    {"date_days_in_month", F_DateDaysInMonth, 1, 0},
    {"date_days_in_year", F_DateDaysInYear, 1, 0},
    {"date_leap_year", F_DateLeapYear, 1, 0},
    {"date_is_today", F_DateIsToday, 1, 0},
    {"date_set_timezone", F_DateSetTimezone, 1, 0},
    {"date_get_timezone", F_DateGetTimezone, 0, 0},
    {"game_set_speed", F_GameSetSpeed, 2, kFlagged},
    {"game_get_speed", F_GameGetSpeed, 1, kFlagged},
};

}  // namespace

void InitMiscFunctions()
{
    const bool sandboxed = Header_Sandboxed();
    for (const BuiltinRow& row : kMiscRows) {
        if (sandboxed && IsExternalCall(row)) continue;
        Builtin_Register(row.name, row.function, row.argc, row.flag);
    }
}

void Debug_ShowMessage(const RValue* value)
{
    if (!value) return;
    // Only a plain string prints its own text; one marked by a container
    // goes through the text conversion like any other value.
    if (value->kind == VALUE_STRING && value->pStr && value->pStr->text) {
        Console_Release()->Output("%s\n", value->pStr->text);
        return;
    }
    TextBuilder text;
    RValue_GetText(&text, const_cast<RValue*>(value));
    Console_Release()->Output("%s\n", TextBuilder_Text(&text));
    TextBuilder_Free(&text);
}

// The date built-ins, which the misc family registers at their place
// (InitMiscFunctions, Function_Misc.h): thin bindings over Support_Date.h.
// Numbers are read with KQGI32 or KQGR as each built-in states; results are
// reals unless stated.
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

// Registers date_current_datetime ... date_get_timezone in their fixed order.
void Date_RegisterFunctions();

BuiltinBody F_DateCurrentDateTime, F_DateCreateDateTime, F_DateCreateDate, F_DateCreateTime,
    F_DateValidDateTime, F_DateValidDate, F_DateValidTime, F_DateIncYear, F_DateIncMonth,
    F_DateIncWeek, F_DateIncDay, F_DateIncHour, F_DateIncMinute, F_DateIncSecond, F_DateGetYear,
    F_DateGetMonth, F_DateGetWeek, F_DateGetDay, F_DateGetHour, F_DateGetMinute, F_DateGetSecond,
    F_DateGetWeekday, F_DateGetDayOfYear, F_DateGetHourOfYear, F_DateGetMinuteOfYear,
    F_DateGetSecondOfYear, F_DateYearSpan, F_DateMonthSpan, F_DateWeekSpan, F_DateDaySpan,
    F_DateHourSpan, F_DateMinuteSpan, F_DateSecondSpan, F_DateCompareDateTime, F_DateCompareDate,
    F_DateCompareTime, F_DateDateOf, F_DateTimeOf, F_DateDateTimeString, F_DateDateString,
    F_DateTimeString, F_DateDaysInMonth, F_DateDaysInYear, F_DateLeapYear, F_DateIsToday,
    F_DateSetTimezone, F_DateGetTimezone;

// Time values and calendar arithmetic of the script object runtime (ECMA-262
// 5.1 section 15.9.1): milliseconds since 1970-01-01T00:00:00Z in the
// proleptic Gregorian calendar, UTC only. Operations that cannot compute a
// result give NaN. Differences kept: MakeTime, MakeDay and TimeClip use
// floor where the standard uses ToInteger.
#pragma once

constexpr double kJSMsPerDay = 86400000.0;

double JS_DaysInYear(double year);
double JS_DayFromYear(double year);
double JS_TimeFromYear(double year);
// The largest year whose January 1 is at or before t (NaN for a time value
// that is not finite).
double JS_YearFromTime(double t);
double JS_MonthFromTime(double t);
double JS_DateFromTime(double t);
double JS_MakeTime(double hour, double minute, double second, double ms);
double JS_MakeDay(double year, double month, double date);
double JS_MakeDate(double day, double time);
double JS_TimeClip(double t);

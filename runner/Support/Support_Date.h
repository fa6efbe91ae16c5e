// Date-time values of the script language and the calendar work behind the
// date built-ins.
//
// A DateTime is a real number of days since 1899-12-30 00:00 UTC, the
// fraction being the time of day. From a Unix time t it is
// (t + 0.5) / 86400 + 25569; back, t = trunc((value - 25569) x 86400).
// Values are taken apart in local time or in UTC by one process-wide
// setting (local at start). As on the system the game was made for, the
// calendar starts in 1970: a time before 1970-01-01 00:00 UTC cannot be
// taken apart or made, and each operation gives its failure value.
//
// Local time follows the TZ environment variable (tests pin it); the date
// texts follow the user's locale object (Support_Locale.h), never the
// process locale. Main thread only (the time-zone setting is not locked).
#pragma once

#include <cstdint>
#include <ctime>

constexpr double kDateUnixEpoch = 25569.0;  // 1970-01-01 00:00 UTC
constexpr int kDateTimezoneLocal = 0;
constexpr int kDateTimezoneUtc = 1;

// The time-zone setting: 0 local time, 1 UTC.
void Date_SetTimezone(int timezone);
int Date_GetTimezone();

// The DateTime of a Unix time.
double Date_FromUnix(int64_t t);
// The Unix time of a DateTime; false for NaN, infinities and values beyond
// 64-bit seconds. A value within 0.0001 day of 25569 gives at least 0, so
// the start of 1970 itself can be taken apart.
bool Date_ToUnix(double date, int64_t* t);
// The broken-down form of a DateTime under the setting (or in UTC when
// forced); false for a date before 1970 or beyond the C library's range.
bool Date_Split(double date, struct tm* out, bool forceUtc = false);
// The Unix time of a broken-down time, normalising out-of-range fields
// (mktime under the local setting, timegm under UTC or when forced); false
// when the time lies before 1970 or cannot be represented.
bool Date_Join(struct tm* fields, int64_t* t, bool forceUtc = false);

// The wall clock: the C library's time, or the hook's (Unix microseconds;
// the test harness's fixed clock). Null restores the C library's.
using DateClockFn = int64_t (*)();
void Date_SetClockHook(DateClockFn fn);
// The wall clock in Unix milliseconds (whole seconds without the hook).
int64_t Date_UnixMillis();

// The current time (the wall clock, in whole seconds) as a DateTime.
double Date_Now();
// The broken-down current time under the setting; what the built-in
// variables current_year ... current_second read.
void Date_GetCurrentTime(struct tm* out);

bool Date_IsLeapYear(int32_t year);
// 28 to 31; 0 for a month outside 1..12.
int32_t Date_DaysInMonth(int32_t year, int32_t month);
// False for a negative year; true when month is 1..12, day is 1 .. the
// month's length and year is 1970 or later.
bool Date_IsValidDate(int32_t day, int32_t month, int32_t year);
bool Date_IsValidTime(int32_t hour, int32_t minute, int32_t second);
// 0 for a negative year; else second + 60 x minute + 3600 x hour + 86400 x
// (day - 1 + the days of the months before month), month from 1.
int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second);

// date_create_datetime: the fields as given (the year at least 1900 unless
// noYearFloor), normalised by the conversion; false when the result lies
// before 1970.
bool Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                 int32_t second, bool noYearFloor, double* out);

// The fields that date_inc_* moves.
enum class DateField { Year, Month, Week, Day, Hour, Minute, Second };
// date_inc_*: always in UTC, whatever the setting: the field moves by n (a
// week by 7 days) and the conversion normalises the rest (January 31 plus a
// month is March 3, March 2 in a leap year). -1 when the date cannot be
// taken apart.
double Date_Increment(double date, DateField field, int32_t n);

// The texts of date_datetime_string, date_date_string and date_time_string:
// strftime "%c", "%x" or "%X" in the user's locale; "invalid time" for a
// date that cannot be taken apart. Writes at most size - 1 bytes.
void Date_Format(double date, const char* format, char* out, size_t size);

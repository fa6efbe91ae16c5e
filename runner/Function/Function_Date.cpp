/*
 * Gives scripts their date functions, where a date is a double counted in days and the time of day
 * is its fraction. Each built-in reads its arguments, leaves the calendar work to the Support_Date
 * functions and writes one value to result. Families that differ only in a field, unit or format
 * share a template, and a thin named function fixes the template arguments so that the table at
 * the end can refer to it. Date_RegisterFunctions has to run before scripts can call them.
 */
#include "Function/Function_Date.h"

#include <cmath>

#include "Code/Code_Error.h"
#include "Support/Support_Date.h"

namespace {

constexpr const char kDateConversionError[] =
    "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
constexpr size_t kDateTextSize = 1024;

// date_create_datetime and date_create_date.
void Create(RValue* result, int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s,
            bool noYearFloor)
{
    double date;
    // On failure a script error is raised and result is not set. The noYearFloor argument is
    // passed on unchanged; only date_create_date sets it to true.
    if (!Date_Create(y, mo, d, h, mi, s, noYearFloor, &date)) {
        VM_ScriptError("%s", kDateConversionError);
        return;
    }
    Result_Real(result, date);
}

template <DateField Field>
KSL_BUILTIN(F_DateInc)
{
    BuiltinArgs a(argc, args, 2);
    // The date is read before the amount. C++ does not fix the order in which call arguments are
    // evaluated, so reading both inside the call below would leave that order open.
    const double date = a.R(0);
    Result_Real(result, Date_Increment(date, Field, a.I32(1)));
}

// A built-in that takes the date apart and reads one thing of it, or gives
// Failure when it cannot be taken apart.
template <double (*Read)(const struct tm&), int Failure>
KSL_BUILTIN(F_DateGet)
{
    BuiltinArgs a(argc, args, 1);
    struct tm fields;
    // fields is only filled when Date_Split succeeds, so Read must not run otherwise. Failure
    // differs between the built-ins: -1 for most fields, where 0 can be a real answer, and 0 or
    // 365 for others.
    Result_Real(result, Date_Split(a.R(0), &fields) ? Read(fields) : Failure);
}

// tm_year counts from 1900, so 124 becomes 2024.
double Year(const struct tm& t) { return t.tm_year + 1900; }
// tm_mon runs from 0 to 11, while scripts count months from 1.
double Month(const struct tm& t) { return t.tm_mon + 1; }
// Whole weeks since 1 January, counted from 0 and not tied to a weekday. Days 0 to 6 of the year
// give 0, and day 364 gives 52.
double Week(const struct tm& t) { return t.tm_yday / 7; }
double Day(const struct tm& t) { return t.tm_mday; }
double Hour(const struct tm& t) { return t.tm_hour; }
double Minute(const struct tm& t) { return t.tm_min; }
double Second(const struct tm& t) { return t.tm_sec; }
// Sunday is 0 and Saturday 6, as in struct tm.
double Weekday(const struct tm& t) { return t.tm_wday; }

int64_t IntoYear(const struct tm& t, int32_t dayOffset)
{
    // The tm fields are turned into a full year and a month from 1 before the call. dayOffset is
    // added to the day of the month and may take it past the month's end.
    return Date_SecondsIntoYear(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday + dayOffset, t.tm_hour,
                                t.tm_min, t.tm_sec);
}
// The day is moved on by one, so the whole-day quotient comes out one higher than it would with
// offset 0. The hour, minute and second versions below pass 0.
double DayOfYear(const struct tm& t) { return static_cast<double>(IntoYear(t, 1) / 86400); }
// The division is done on integers, which drops the started hour: 90000 seconds give 25, and so do
// 93599.
double HourOfYear(const struct tm& t) { return static_cast<double>(IntoYear(t, 0) / 3600); }
double MinuteOfYear(const struct tm& t) { return static_cast<double>(IntoYear(t, 0) / 60); }
double SecondOfYear(const struct tm& t) { return static_cast<double>(IntoYear(t, 0)); }
double DaysInMonth(const struct tm& t) { return Date_DaysInMonth(t.tm_year + 1900, t.tm_mon + 1); }
double DaysInYear(const struct tm& t) { return Date_IsLeapYear(t.tm_year + 1900) ? 366 : 365; }
double LeapYear(const struct tm& t) { return Date_IsLeapYear(t.tm_year + 1900) ? 1 : 0; }

// |a - b| in a unit.
template <int Numerator, int Denominator>
KSL_BUILTIN(F_DateSpan)
{
    BuiltinArgs a(argc, args, 2);
    const double x = a.R(0);
    // The absolute value makes the order of the two dates irrelevant, so a span is not negative.
    const double span = std::fabs(x - a.R(1));
    // The span is in days and is multiplied by units per day. With 24 and 1, a span of 1.5 gives
    // 36 hours. The cast matters: as integers, 1 / 7 would be 0 and every week span with it.
    Result_Real(result, span * (static_cast<double>(Numerator) / Denominator));
}

// Gives 0 for equal, 1 when x is greater and -1 otherwise. A NaN on either side fails both tests
// and ends up as -1.
double Compare(double x, double y) { return x == y ? 0.0 : x > y ? 1.0 : -1.0; }

template <const char* Format>
KSL_BUILTIN(F_DateText)
{
    BuiltinArgs a(argc, args, 1);
    char text[kDateTextSize];
    // The size of the buffer goes along with it, so the formatter knows its limit of 1024 bytes
    // including the terminator.
    Date_Format(a.R(0), Format, text, sizeof text);
    RValue_SetString(result, text);
}

// These are named arrays because a string literal cannot be a template argument. In the standard
// strftime conversions, %c is date and time, %x the date and %X the time, each in the form of the
// current locale.
constexpr char kDateTimeFormat[] = "%c";
constexpr char kDateFormat[] = "%x";
constexpr char kTimeFormat[] = "%X";

}  // namespace

KSL_BUILTIN(F_DateCurrentDateTime) { Result_Real(result, Date_Now()); }

KSL_BUILTIN(F_DateCreateDateTime)
{
    BuiltinArgs a(argc, args, 6);
    // Declarations in one statement are evaluated from left to right, so the arguments are read in
    // script order.
    const int32_t y = a.I32(0), mo = a.I32(1), d = a.I32(2), h = a.I32(3), mi = a.I32(4), s = a.I32(5);
    Create(result, y, mo, d, h, mi, s, false);
}

KSL_BUILTIN(F_DateCreateDate)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t y = a.I32(0), mo = a.I32(1), d = a.I32(2);
    // With no time given the date is made for midnight. This is the one caller that passes true
    // for noYearFloor.
    Create(result, y, mo, d, 0, 0, 0, true);
}

KSL_BUILTIN(F_DateCreateTime)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t h = a.I32(0), mi = a.I32(1), s = a.I32(2);
    // The time of day on 2 January 1970, the first day that every time zone
    // can convert (1 January lies partly before 1970 east of UTC).
    Create(result, 1970, 1, 2, h, mi, s, false);
}

KSL_BUILTIN(F_DateValidDateTime)
{
    BuiltinArgs a(argc, args, 6);
    const int32_t y = a.I32(0), mo = a.I32(1), d = a.I32(2), h = a.I32(3), mi = a.I32(4), s = a.I32(5);
    // Date_IsValidDate takes day, month, year, the reverse of the script's order, and all three
    // are plain integers, so the compiler would not notice a swap. The time is only checked when
    // the date is valid.
    Result_Real(result, Date_IsValidDate(d, mo, y) && Date_IsValidTime(h, mi, s) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_DateValidDate)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t y = a.I32(0), mo = a.I32(1), d = a.I32(2);
    Result_Real(result, Date_IsValidDate(d, mo, y) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_DateValidTime)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t h = a.I32(0), mi = a.I32(1), s = a.I32(2);
    Result_Real(result, Date_IsValidTime(h, mi, s) ? 1.0 : 0.0);
}

// Each of these seven binds one DateField. The amount is an integer in that unit, and a negative
// one is passed on as it is.
KSL_BUILTIN(F_DateIncYear) { F_DateInc<DateField::Year>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateIncMonth) { F_DateInc<DateField::Month>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateIncWeek) { F_DateInc<DateField::Week>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateIncDay) { F_DateInc<DateField::Day>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateIncHour) { F_DateInc<DateField::Hour>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateIncMinute) { F_DateInc<DateField::Minute>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateIncSecond) { F_DateInc<DateField::Second>(result, self, other, argc, args); }

// These fields answer -1 for a date that cannot be taken apart, which keeps that case distinct
// from minute 0, week 0 or Sunday.
KSL_BUILTIN(F_DateGetYear) { F_DateGet<Year, -1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetMonth) { F_DateGet<Month, -1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetWeek) { F_DateGet<Week, -1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetDay) { F_DateGet<Day, -1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetHour) { F_DateGet<Hour, -1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetMinute) { F_DateGet<Minute, -1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetSecond) { F_DateGet<Second, -1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetWeekday) { F_DateGet<Weekday, -1>(result, self, other, argc, args); }
// Here the failure answer is 0. For the hour, minute and second of the year, a script cannot rely
// on 0 alone to detect a bad date.
KSL_BUILTIN(F_DateGetDayOfYear) { F_DateGet<DayOfYear, 0>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetHourOfYear) { F_DateGet<HourOfYear, 0>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetMinuteOfYear) { F_DateGet<MinuteOfYear, 0>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateGetSecondOfYear) { F_DateGet<SecondOfYear, 0>(result, self, other, argc, args); }

// Years and months use average lengths: 1461 days are 4 years or 48 months. A span of 365 days
// therefore gives about 0.9993 years, just under 1.
KSL_BUILTIN(F_DateYearSpan) { F_DateSpan<4, 1461>(result, self, other, argc, args); }     // 1 / 365.25
KSL_BUILTIN(F_DateMonthSpan) { F_DateSpan<48, 1461>(result, self, other, argc, args); }   // 12 / 365.25
KSL_BUILTIN(F_DateWeekSpan) { F_DateSpan<1, 7>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateDaySpan) { F_DateSpan<1, 1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateHourSpan) { F_DateSpan<24, 1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateMinuteSpan) { F_DateSpan<1440, 1>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateSecondSpan) { F_DateSpan<86400, 1>(result, self, other, argc, args); }

KSL_BUILTIN(F_DateCompareDateTime)
{
    BuiltinArgs a(argc, args, 2);
    const double x = a.R(0);
    Result_Real(result, Compare(x, a.R(1)));
}

KSL_BUILTIN(F_DateCompareDate)
{
    BuiltinArgs a(argc, args, 2);
    // Both dates go through the same integer conversion as in F_DateDateOf, so they are compared
    // as day numbers and not by their time of day.
    const int32_t x = a.I32(0);
    Result_Real(result, Compare(x, a.I32(1)));
}

KSL_BUILTIN(F_DateCompareTime)
{
    BuiltinArgs a(argc, args, 2);
    double whole;
    // modf keeps the fraction, which is the time of day, and the whole days are thrown away.
    // 100.25 and 7.25 both leave 0.25 and compare as equal.
    const double x = std::modf(a.R(0), &whole);
    const double y = std::modf(a.R(1), &whole);
    Result_Real(result, Compare(x, y));
}

KSL_BUILTIN(F_DateDateOf)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, a.I32(0));
}

KSL_BUILTIN(F_DateTimeOf)
{
    BuiltinArgs a(argc, args, 1);
    double whole;
    // The fraction keeps the sign of the date, so -1.25 gives -0.25.
    Result_Real(result, std::modf(a.R(0), &whole));
}

KSL_BUILTIN(F_DateDateTimeString) { F_DateText<kDateTimeFormat>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateDateString) { F_DateText<kDateFormat>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateTimeString) { F_DateText<kTimeFormat>(result, self, other, argc, args); }

KSL_BUILTIN(F_DateDaysInMonth) { F_DateGet<DaysInMonth, 0>(result, self, other, argc, args); }
// A date that cannot be taken apart gets the length of a common year.
KSL_BUILTIN(F_DateDaysInYear) { F_DateGet<DaysInYear, 365>(result, self, other, argc, args); }
KSL_BUILTIN(F_DateLeapYear) { F_DateGet<LeapYear, 0>(result, self, other, argc, args); }

KSL_BUILTIN(F_DateIsToday)
{
    BuiltinArgs a(argc, args, 1);
    struct tm date, now;
    // now is filled only when the date could be split, and the comparison runs only then, so
    // neither struct is read before it is set.
    bool today = Date_Split(a.R(0), &date);
    if (today) {
        Date_GetCurrentTime(&now);
        // Year and day of the year already fix the calendar day. The fields are compared instead
        // of the day numbers, so both sides are judged by their calendar date.
        today = date.tm_year == now.tm_year && date.tm_mon == now.tm_mon && date.tm_yday == now.tm_yday;
    }
    Result_Real(result, today ? 1.0 : 0.0);
}

KSL_BUILTIN(F_DateSetTimezone)
{
    BuiltinArgs a(argc, args, 1);
    // The value is handed to Date_SetTimezone as an integer without a check here, and the script
    // gets 0 whatever it passed.
    Date_SetTimezone(a.I32(0));
    Result_Real(result, 0.0);
}

KSL_BUILTIN(F_DateGetTimezone) { Result_Real(result, Date_GetTimezone()); }

namespace {

// Columns are script name, function, argument count and registry flag. The three date_current
// names share one function, so date_current_date also carries the time of day; scripts use
// date_date_of or date_time_of to get one part.
const BuiltinRow kDateRows[] = {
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
};

}  // namespace

void Date_RegisterFunctions()
{
    // Every row is registered from the table, so a new built-in needs only its function and a row.
    for (const BuiltinRow& row : kDateRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

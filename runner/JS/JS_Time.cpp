/*
 * Splits millisecond time values into year, month and day, and builds them again from such parts,
 * all in doubles. Splitting finds the year first, then the zero-based day within it, and reads
 * month and date from that day. Building makes a day number and a time within the day apart, then
 * joins them. Both directions rest on JS_DayFromYear and on month starts of a 365-day year, so
 * they correct for the leap day from March on.
 */
#include "JS/JS_Time.h"

#include <cmath>

#include "JS/JS_Value.h"

namespace {

constexpr double kMonthStartDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool Finite(double d) { return std::isfinite(d); }

// The day within the year and the leap flag of t.
void DayInYear(double t, double* year, double* day, double* leap)
{
    *year = JS_YearFromTime(t);
    *day = std::floor(t / kJSMsPerDay) - JS_DayFromYear(*year);
    *leap = JS_DaysInYear(*year) == 366 ? 1 : 0;
}

}  // namespace

double JS_DaysInYear(double y)
{
    if (std::fmod(y, 4) != 0) return 365;
    if (std::fmod(y, 100) == 0 && std::fmod(y, 400) != 0) return 365;
    return 366;
}

double JS_DayFromYear(double y)
{
    // The floors count the leap days between 1970 and January 1 of y: 1973 gives 3 * 365 + 1 =
    // 1096, the 1 being February 29, 1972.
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

double JS_TimeFromYear(double y) { return JS_DayFromYear(std::floor(y)) * kJSMsPerDay; }

double JS_YearFromTime(double t)
{
    if (!Finite(t)) return JS_NaN();
    // The average year finds the neighbourhood at once; the steps then give
    // the same year a walk from 1970 would.
    double y = std::floor(t / (365.2425 * kJSMsPerDay)) + 1970;
    while (JS_TimeFromYear(y) > t) y -= 1;
    while (JS_TimeFromYear(y + 1) <= t) y += 1;
    return y;
}

double JS_MonthFromTime(double t)
{
    if (!Finite(t)) return JS_NaN();
    double year, d, leap;
    DayInYear(t, &year, &d, &leap);
    if (d >= 0 && d < 31) return 0;
    for (int m = 1; m < 12; ++m) {
        // In a leap year February ends one day later and the months after it shift by one;
        // December has no next table entry, hence 365.
        const double end = (m == 11 ? 365 : kMonthStartDays[m + 1]) + leap;
        if (d >= kMonthStartDays[m] + (m >= 2 ? leap : 0) && d < end) return m;
    }
    return -1;
}

double JS_DateFromTime(double t)
{
    if (!Finite(t)) return JS_NaN();
    double year, d, leap;
    DayInYear(t, &year, &d, &leap);
    const double m = JS_MonthFromTime(t);
    if (m == 0) return d + 1;
    if (m == 1) return d - 30;
    if (m < 0) return JS_NaN();
    // March 1 of a leap year is day 60: 60 - 59 + 1 - 1 = 1.
    return d - kMonthStartDays[static_cast<int>(m)] + 1 - leap;
}

double JS_MakeTime(double h, double m, double s, double ms)
{
    if (!Finite(h) || !Finite(m) || !Finite(s) || !Finite(ms)) return JS_NaN();
    return std::floor(h) * 3600000 + std::floor(m) * 60000 + std::floor(s) * 1000 + std::floor(ms);
}

double JS_MakeDay(double year, double month, double date)
{
    if (!Finite(year) || !Finite(month) || !Finite(date)) return JS_NaN();
    const double m = std::floor(month);
    // Months outside 0 to 11 carry into the year: -1 gives the year before with mn 11, 14 the year
    // after with mn 2.
    const double ym = std::floor(year) + std::floor(m / 12);
    const double mn = m - 12 * std::floor(m / 12);
    double t = JS_TimeFromYear(ym) + kMonthStartDays[static_cast<int>(mn)] * kJSMsPerDay;
    if (mn >= 2 && JS_DaysInYear(ym) == 366) t += kJSMsPerDay;
    return std::floor(t / kJSMsPerDay) + std::floor(date) - 1;
}

double JS_MakeDate(double day, double time)
{
    if (!Finite(day) || !Finite(time)) return JS_NaN();
    return day * kJSMsPerDay + time;
}

double JS_TimeClip(double t)
{
    if (!Finite(t) || std::fabs(t) > 8.64e15) return JS_NaN();
    return std::floor(t);
}

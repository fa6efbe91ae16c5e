/*
 * Converts between script DateTime values, Unix seconds and broken-down calendar fields, and
 * builds, moves and formats dates on top of that. Date_Split and Date_Join are the two gates to
 * the C library's calendar: both refuse times before 1970, and both ask UseUtc whether local time
 * or UTC applies. Date_Create fills the fields and joins them, Date_Format splits and prints, and
 * Date_Increment splits in UTC, changes one field and lets timegm carry the rest. The current time
 * comes from Date_UnixMillis, which a hook can replace. The time-zone setting and the hook are
 * unlocked globals.
 */
#include "Support/Support_Date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Support/Support_Locale.h"

namespace {

int g_timezone = kDateTimezoneLocal;

constexpr double kSecondsPerDay = 86400.0;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool UseUtc(bool forceUtc) { return forceUtc || g_timezone != kDateTimezoneLocal; }

// A field of a broken-down time from a wider sum, held in int's range (the
// conversion then fails on it instead of the sum overflowing).
int Field(int64_t value)
{
    // Clamping keeps the narrowing cast in range: a tm_year of 124 moved by 2147483647 gives
    // 2147483771, which is held at INT32_MAX.
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// Any value other than 0 selects UTC, so the stored setting is one of the two constants.
void Date_SetTimezone(int timezone) { g_timezone = timezone == 0 ? kDateTimezoneLocal : kDateTimezoneUtc; }

int Date_GetTimezone() { return g_timezone; }

// The half second keeps rounding in the division from landing just below t, where the truncation
// in Date_ToUnix would give t - 1.
double Date_FromUnix(int64_t t) { return (static_cast<double>(t) + 0.5) / kSecondsPerDay + kDateUnixEpoch; }

bool Date_ToUnix(double date, int64_t* t)
{
    const double seconds = std::trunc((date - kDateUnixEpoch) * kSecondsPerDay);
    // Written as a negated range test so that NaN fails it too. The bound lies just inside 2^63,
    // about 9.22e18, so the cast below is defined.
    if (!(seconds >= -9.2e18 && seconds <= 9.2e18)) return false;
    int64_t whole = static_cast<int64_t>(seconds);
    // Values next to the epoch come from times at or after it: half a
    // second is added on the way in.
    if (std::fabs(date - kDateUnixEpoch) < 0.0001 && whole < 0) whole = 0;
    *t = whole;
    return true;
}

bool Date_Split(double date, struct tm* out, bool forceUtc)
{
    int64_t t;
    if (!Date_ToUnix(date, &t) || t < 0) return false;
    const time_t when = static_cast<time_t>(t);
    return (UseUtc(forceUtc) ? gmtime_r(&when, out) : localtime_r(&when, out)) != nullptr;
}

bool Date_Join(struct tm* fields, int64_t* t, bool forceUtc)
{
    // Both calls normalise the caller's fields in place, so the struct may differ after the call.
    const time_t when = UseUtc(forceUtc) ? timegm(fields) : mktime(fields);
    if (when < 0) return false;  // before 1970, or -1 for a time that cannot be represented
    *t = static_cast<int64_t>(when);
    return true;
}

namespace {
DateClockFn g_clockHook = nullptr;

int64_t UnixSeconds()
{
    const int64_t millis = Date_UnixMillis();
    // Rounds down for times before 1970 as well: -1 ms gives -1 and -1001 ms gives -2, where plain
    // division would give 0 and -1.
    return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}
}  // namespace

void Date_SetClockHook(DateClockFn fn) { g_clockHook = fn; }

int64_t Date_UnixMillis()
{
    if (g_clockHook) return g_clockHook() / 1000;
    return static_cast<int64_t>(time(nullptr)) * 1000;
}

double Date_Now() { return Date_FromUnix(UnixSeconds()); }

void Date_GetCurrentTime(struct tm* out)
{
    const auto now = static_cast<time_t>(UnixSeconds());
    const bool ok = UseUtc(false) ? gmtime_r(&now, out) != nullptr : localtime_r(&now, out) != nullptr;
    // A failed conversion gives all-zero fields instead of leaving the caller's struct unset.
    if (!ok) *out = tm{};
}

bool Date_IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t Date_DaysInMonth(int32_t year, int32_t month)
{
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

bool Date_IsValidDate(int32_t day, int32_t month, int32_t year)
{
    if (year < 0 || month < 1 || month > 12 || day < 1) return false;
    return day <= Date_DaysInMonth(year, month) && year >= 1970;
}

bool Date_IsValidTime(int32_t hour, int32_t minute, int32_t second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second)
{
    if (year < 0) return 0;
    int64_t days = static_cast<int64_t>(day) - 1;
    // For March 1, 2024 this adds 31 and 29 to 0, giving 60 days or 5184000 seconds.
    for (int32_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
    return second + 60 * static_cast<int64_t>(minute) + 3600 * static_cast<int64_t>(hour) + 86400 * days;
}

bool Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                 int32_t second, bool noYearFloor, double* out)
{
    struct tm fields = {};
    // Subtracted in 64 bits, as a year near INT32_MIN would overflow an int.
    const int64_t years = static_cast<int64_t>(year) - 1900;
    fields.tm_year = Field(noYearFloor ? years : std::max<int64_t>(years, 0));
    fields.tm_mon = Field(static_cast<int64_t>(month) - 1);
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // unknown: the conversion decides
    int64_t t;
    if (!Date_Join(&fields, &t)) return false;
    *out = Date_FromUnix(t);
    return true;
}

double Date_Increment(double date, DateField field, int32_t n)
{
    struct tm fields;
    if (!Date_Split(date, &fields, true)) return -1.0;
    auto add = [n](int& value, int64_t scale) { value = Field(value + scale * n); };
    switch (field) {
    case DateField::Year: add(fields.tm_year, 1); break;
    case DateField::Month: add(fields.tm_mon, 1); break;
    // Two weeks from January 30 sets the day to 44, which timegm turns into February 13.
    case DateField::Week: add(fields.tm_mday, 7); break;
    case DateField::Day: add(fields.tm_mday, 1); break;
    case DateField::Hour: add(fields.tm_hour, 1); break;
    case DateField::Minute: add(fields.tm_min, 1); break;
    case DateField::Second: add(fields.tm_sec, 1); break;
    }
    // timegm's own result, also for a time it moves before 1970.
    return Date_FromUnix(static_cast<int64_t>(timegm(&fields)));
}

void Date_Format(double date, const char* format, char* out, size_t size)
{
    if (!out || size == 0) return;
    struct tm fields;
    if (!Date_Split(date, &fields)) {
        snprintf(out, size, "%s", "invalid time");
        return;
    }
    const locale_t locale = Locale_User();
    const size_t n = locale ? strftime_l(out, size, format, &fields, locale)
                            : strftime(out, size, format, &fields);
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so the result is then cut to an empty text.
    out[n < size ? n : 0] = '\0';
}

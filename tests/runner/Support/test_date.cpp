/*
 * Checks the date functions, which keep a date as a double counting days, with 25569 at the start
 * of 1970. The fixture pins the process-wide time zone, the locale and the date setting before
 * each test and resets them afterwards. Make turns calendar fields into a date and Split turns a
 * date back into fields. Both follow the current setting, so changing it between the two calls
 * shifts the hour that comes out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Support/Support_Date.h"
#include "Support/Support_Locale.h"

namespace {

// Pins the time zone (UTC unless a test picks another) and the locale, and
// puts the time-zone setting back to local time.
struct Dates : ::testing::Test {
    std::string savedTz;
    bool hadTz = false;

    void SetUp() override
    {
        // The text is copied before Zone calls setenv, which may invalidate the pointer from
        // getenv. hadTz tells an unset TZ from an empty one.
        if (const char* tz = getenv("TZ")) {
            hadTz = true;
            savedTz = tz;
        }
        Zone("UTC0");
        Locale_SetUserName("C");
        Date_SetTimezone(kDateTimezoneLocal);
    }
    void TearDown() override
    {
        if (hadTz) setenv("TZ", savedTz.c_str(), 1);
        else unsetenv("TZ");
        // The C library takes up a changed TZ when tzset runs.
        tzset();
        Locale_SetUserName(nullptr);
        Date_SetTimezone(kDateTimezoneLocal);
    }
    static void Zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    static double Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        // A failed creation returns -1 and records a failure. ASSERT_TRUE cannot be used here
        // because it returns no value from the function.
        double date = -1;
        EXPECT_TRUE(Date_Create(y, mo, d, h, mi, s, false, &date)) << y << "-" << mo << "-" << d;
        return date;
    }
    static tm Split(double date)
    {
        tm t = {};
        EXPECT_TRUE(Date_Split(date, &t)) << date;
        return t;
    }
};

TEST_F(Dates, UnixTimesRoundTripWithTheHalfSecond)
{
    // One day after 25569, plus half a second: 0.5 / 86400 = 0.00000578704.
    EXPECT_DOUBLE_EQ(Make(1970, 1, 2), 25570.00000578704);
    // 86399 is the last second of the first day, and 4102444800 does not fit a signed 32-bit time.
    for (int64_t t : {int64_t{0}, int64_t{1}, int64_t{86399}, int64_t{1500000000}, int64_t{4102444800}}) {
        int64_t back = -1;
        ASSERT_TRUE(Date_ToUnix(Date_FromUnix(t), &back));
        EXPECT_EQ(back, t);
    }
    int64_t t = -1;
    // 0.00005 days are 4.32 seconds.
    EXPECT_TRUE(Date_ToUnix(25569.0 - 0.00005, &t));  // next to the epoch: 1970 itself
    EXPECT_EQ(t, 0);
    EXPECT_FALSE(Date_ToUnix(NAN, &t));
    EXPECT_FALSE(Date_ToUnix(1e300, &t));
}

TEST_F(Dates, BeforeNineteenSeventyNothingIsMadeOrTakenApart)
{
    double date = 0;
    EXPECT_FALSE(Date_Create(1969, 12, 31, 0, 0, 0, false, &date));
    EXPECT_FALSE(Date_Create(1600, 1, 1, 0, 0, 0, true, &date));
    tm t;
    // Noon on 31 December 1969, half a day before the first date accepted.
    EXPECT_FALSE(Date_Split(25568.5, &t));
    EXPECT_FALSE(Date_Split(-5, &t));
    EXPECT_EQ(Date_Increment(25000, DateField::Day, 1), -1.0);
}

TEST_F(Dates, FieldsNormaliseOnCreation)
{
    const tm t = Split(Make(2017, 13, 1));  // month 13: January of the next year
    EXPECT_EQ(t.tm_year + 1900, 2018);
    EXPECT_EQ(t.tm_mon, 0);
    const tm last = Split(Make(2016, 3, 0));  // day 0: the last day of the month before
    EXPECT_EQ(last.tm_mon, 1);
    EXPECT_EQ(last.tm_mday, 29);
}

TEST_F(Dates, IncrementsWorkInUtcAndNormalise)
{
    struct Case {
        double from;
        DateField field;
        int n;
        int year, month, day, hour;
    };
    // The field is changed first and the overflow carried on: 31 January plus a month is 31
    // February, which becomes 3 March in 2017 (28 days) and 2 March in 2016 (29 days).
    const Case cases[] = {
        {Make(2017, 1, 31), DateField::Month, 1, 2017, 3, 3, 0},
        {Make(2016, 1, 31), DateField::Month, 1, 2016, 3, 2, 0},
        {Make(2017, 3, 1), DateField::Day, -1, 2017, 2, 28, 0},
        {Make(2016, 2, 29), DateField::Year, 1, 2017, 3, 1, 0},
        {Make(2017, 12, 31, 23), DateField::Hour, 2, 2018, 1, 1, 1},
        {Make(2017, 1, 1), DateField::Week, 2, 2017, 1, 15, 0},
        {Make(2017, 1, 1), DateField::Minute, 90, 2017, 1, 1, 1},
        {Make(2017, 1, 1), DateField::Second, 86400, 2017, 1, 2, 0},
    };
    for (const Case& c : cases) {
        const tm t = Split(Date_Increment(c.from, c.field, c.n));
        EXPECT_EQ(t.tm_year + 1900, c.year);
        EXPECT_EQ(t.tm_mon + 1, c.month);
        EXPECT_EQ(t.tm_mday, c.day);
        EXPECT_EQ(t.tm_hour, c.hour);
    }
}

TEST_F(Dates, TheSettingDecidesHowDatesAreMadeAndTakenApart)
{
    // POSIX zone texts count the offset westwards, so -2 means local time is UTC plus two hours.
    Zone("XST-2");  // two hours east of UTC, no daylight saving
    const double noonLocal = Make(2017, 6, 1, 12);
    EXPECT_EQ(Split(noonLocal).tm_hour, 12);
    Date_SetTimezone(1);
    EXPECT_EQ(Date_GetTimezone(), kDateTimezoneUtc);
    EXPECT_EQ(Split(noonLocal).tm_hour, 10);
    const double noonUtc = Make(2017, 6, 1, 12);
    // Noon local was 10:00 UTC, two hours before noon UTC.
    EXPECT_NEAR(noonLocal - noonUtc, -2.0 / 24, 1e-9);
    // Increments are UTC whatever the setting.
    Date_SetTimezone(0);
    // 12:00 UTC on the next day reads as 14:00 in this zone.
    EXPECT_EQ(Split(Date_Increment(noonUtc, DateField::Day, 1)).tm_hour, 14);
}

TEST_F(Dates, CalendarHelpers)
{
    EXPECT_TRUE(Date_IsLeapYear(2000));
    EXPECT_FALSE(Date_IsLeapYear(2100));
    EXPECT_TRUE(Date_IsLeapYear(2016));
    EXPECT_EQ(Date_DaysInMonth(2016, 2), 29);
    EXPECT_EQ(Date_DaysInMonth(2017, 2), 28);
    EXPECT_EQ(Date_DaysInMonth(2017, 13), 0);
    // The order here is day, month, year, unlike Date_DaysInMonth, which takes the year first.
    EXPECT_TRUE(Date_IsValidDate(29, 2, 2016));
    EXPECT_FALSE(Date_IsValidDate(29, 2, 2017));
    EXPECT_FALSE(Date_IsValidDate(31, 12, 1969));
    EXPECT_FALSE(Date_IsValidDate(1, 1, -1));
    EXPECT_FALSE(Date_IsValidTime(24, 0, 0));
    EXPECT_FALSE(Date_IsValidTime(-1, 0, 0));
    EXPECT_TRUE(Date_IsValidTime(23, 59, 59));
    // Counts completed days: January and February give 59, so the result is 59 * 86400 + 1 =
    // 5097601.
    EXPECT_EQ(Date_SecondsIntoYear(2017, 3, 1, 0, 0, 1), (31 + 28) * 86400 + 1);
    EXPECT_EQ(Date_SecondsIntoYear(-1, 3, 1, 0, 0, 1), 0);
}

TEST_F(Dates, TextsUseTheLocaleObjectAndNameInvalidTimes)
{
    char text[64];
    Date_Format(Make(2017, 6, 1, 13, 5, 9), "%X", text, sizeof text);
    EXPECT_STREQ(text, "13:05:09");
    Date_Format(Make(2017, 6, 1), "%x", text, sizeof text);
    EXPECT_STREQ(text, "06/01/17");
    // Day 10 lies before 1970 and cannot be split, so a fixed text replaces the format's output.
    Date_Format(10, "%c", text, sizeof text);
    EXPECT_STREQ(text, "invalid time");
}

TEST_F(Dates, CurrentTimeFollowsTheSetting)
{
    Zone("XST-2");
    tm local, utc;
    Date_GetCurrentTime(&local);
    Date_SetTimezone(1);
    Date_GetCurrentTime(&utc);
    // Adding a day before the remainder handles midnight: local 01:30 against UTC 23:30 is -1320,
    // and -1320 + 1440 = 120.
    const int minutes = ((local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min + 1440) % 1440;
    EXPECT_NEAR(minutes, 120, 1);  // a minute may pass between the two readings
    const double now = Date_Now();
    EXPECT_NEAR(now, Date_FromUnix(static_cast<int64_t>(time(nullptr))), 2.0 / 86400);
}

}  // namespace

/*
 * Checks DateTime's parsing, formatting, calendar fields, zone conversion and rounding to calendar
 * units. Tests whose results depend on the local zone use the fixture, which sets TZ for the
 * process and puts it back afterwards; the DateTimeCalendar tests run in whatever zone the machine
 * has. Weekdays count from Monday as 0, and month and weekday names are German.
 */
#include "foundation/DateTime.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using Kelb::String;

// Runs the test in a fixed zone: Central European time with its summer time.
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // Remembers whether TZ was set at all, because an empty TZ and a missing one are different
        // settings. The value is copied, as setenv may invalidate the pointer from getenv.
        m_hadTz = tz != nullptr;
        if (tz) {
            m_oldTz = tz;
        }
        // A POSIX zone rule, which needs no zone files: one hour east of UTC (the sign is
        // reversed), with summer time from the last Sunday in March to the last Sunday in October
        // at 03:00.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // Makes the C library take over the changed TZ.
        tzset();
    }
    void TearDown() override
    {
        if (m_hadTz) {
            setenv("TZ", m_oldTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

TEST_F(DateTimeTest, ParseAndFormat)
{
    DateTime t;
    ASSERT_TRUE(t.Parse("2009-03-07 18:05:09", false));
    EXPECT_EQ(t.Day(), 7);
    EXPECT_EQ(t.Month(), 3);
    EXPECT_EQ(t.Year(), 2009);
    EXPECT_EQ(t.Hour(), 18);
    EXPECT_EQ(t.Minute(), 5);
    EXPECT_EQ(t.Second(), 9);
    EXPECT_EQ(t.Microsecond(), 0u);
    EXPECT_FALSE(t.IsUtc());
    EXPECT_EQ(t.DayOfWeek(), 5); // a Saturday
    // Counted from 1: 31 + 28 + 7 = 66.
    EXPECT_EQ(t.DayOfYear(), 66);
    EXPECT_EQ(t.Format("<DD>.<MM>.<YYYY>"), String("07.03.2009"));
    // Case matters, as MM is the month and mm the minute. The ms field prints six digits, that is
    // microseconds.
    EXPECT_EQ(t.Format("<YY>/<HH>:<mm>:<ss>.<ms> <DD><DD>"), String("09/18:05:09.000000 0707"));
    // The name is Latin-1 text with a single byte for the umlaut, not UTF-8.
    EXPECT_EQ(t.MonthName(), String("M\xE4rz"));
    EXPECT_EQ(t.WeekdayName(), String("Samstag"));

    ASSERT_TRUE(t.Parse("2009-03-08 00:00:00.000042", true));
    EXPECT_EQ(t.Microsecond(), 42u);
    EXPECT_TRUE(t.IsUtc());
    EXPECT_EQ(t.DayOfWeek(), 6); // Sunday
    EXPECT_EQ(t.WeekdayName(), String("Sonntag"));

    // The layout is strict: a digit too many or too few, another separator or a comma before the
    // fraction rejects the whole text.
    for (const char* bad : {"2009-03-07 18:05:090", "2009-03-07 18:05:0", "2009/03/07 18:05:09", "2009-03-07T18:05:09",
                            "2009-03-07 18:05:09,000042", "20x9-03-07 18:05:09", ""}) {
        EXPECT_FALSE(t.Parse(bad, false)) << bad;
    }
}

TEST_F(DateTimeTest, ZonesAndSeconds)
{
    DateTime utc;
    utc.FromTimeT(1236449109); // 2009-03-07 18:05:09 UTC
    EXPECT_TRUE(utc.IsUtc());
    EXPECT_EQ(utc.Hour(), 18);
    EXPECT_EQ(utc.ToTimeT(), 1236449109);

    DateTime local = utc;
    EXPECT_TRUE(local.ToLocal());
    EXPECT_FALSE(local.IsUtc());
    EXPECT_EQ(local.Hour(), 19);
    EXPECT_EQ(local.ToTimeT(), 1236449109);
    EXPECT_EQ(local.DiffSeconds(utc), 0);
    EXPECT_FALSE(local.IsDaylightSaving());
    // Ordering compares the moment in time, so neither is less, yet the two are unequal until both
    // are in the same zone. Not less either way therefore does not mean equal.
    EXPECT_FALSE(local < utc);
    EXPECT_FALSE(utc < local);
    EXPECT_NE(local, utc);
    EXPECT_TRUE(local.ToLocal());
    EXPECT_TRUE(local.ToUtc());
    EXPECT_EQ(local, utc);

    DateTime summer;
    summer.Set(1, 7, 2009, 12, 0, 0, 250000, false);
    EXPECT_TRUE(summer.IsDaylightSaving());
    EXPECT_EQ(summer.Microsecond(), 250000u);
    EXPECT_TRUE(utc < summer);
    // 250000 microseconds are the 250 milliseconds left after the whole seconds.
    EXPECT_EQ(summer.TotalMilliseconds() - summer.ToTimeT() * 1000, 250);
    DateTime later = summer;
    later.AddDays(2);
    EXPECT_EQ(later.Day(), 3);
    EXPECT_EQ(later.DiffSeconds(summer), 2 * 86400);
    EXPECT_EQ(later.DiffMilliseconds(summer), 2 * 86400 * 1000LL);
}

TEST_F(DateTimeTest, SetNormalises)
{
    DateTime t;
    // February 2009 has 28 days, so its 31st is 3 March, and hour 25 carries on to 4 March, 01:00.
    t.Set(31, 2, 2009, 25, 0, 0, 0, true);
    EXPECT_EQ(t.Day(), 4);
    EXPECT_EQ(t.Month(), 3);
    EXPECT_EQ(t.Hour(), 1);
    EXPECT_EQ(t.DayOfWeek(), 2); // a Wednesday
}

TEST_F(DateTimeTest, StartOf)
{
    DateTime t;
    // Seconds and microseconds are set so that each rounding has something to clear. Weeks start
    // on Monday, hence 2 March for this Saturday.
    t.Set(7, 3, 2009, 18, 5, 9, 123, true); // a Saturday
    struct Case {
        i32 kind;
        const char* expected;
    };
    const Case cases[] = {
        {DateTime::kMinute, "2009-03-07 18:05:00"},    {DateTime::kNextMinute, "2009-03-07 18:06:00"},
        {DateTime::kHour, "2009-03-07 18:00:00"},      {DateTime::kNextHour, "2009-03-07 19:00:00"},
        {DateTime::kDay, "2009-03-07 00:00:00"},       {DateTime::kNextDay, "2009-03-08 00:00:00"},
        {DateTime::kWeek, "2009-03-02 00:00:00"},      {DateTime::kNextWeek, "2009-03-09 00:00:00"},
        {DateTime::kMonth, "2009-03-01 00:00:00"},     {DateTime::kNextMonth, "2009-04-01 00:00:00"},
        {DateTime::kYear, "2009-01-01 00:00:00"},      {DateTime::kNextYear, "2010-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        DateTime expected;
        ASSERT_TRUE(expected.Parse(c.expected, true));
        EXPECT_EQ(t.StartOf(c.kind), expected) << c.kind;
    }
    // 12 is none of the kinds above, and such a kind returns the time unchanged.
    EXPECT_EQ(t.StartOf(12), t);
}

TEST(DateTimeCalendar, LeapYearsAndValidDays)
{
    EXPECT_TRUE(DateTime::IsLeapYear(2000));
    EXPECT_TRUE(DateTime::IsLeapYear(2008));
    EXPECT_FALSE(DateTime::IsLeapYear(1900));
    EXPECT_FALSE(DateTime::IsLeapYear(2009));
    EXPECT_TRUE(DateTime::IsValidDay(29, 2, 2008));
    EXPECT_FALSE(DateTime::IsValidDay(29, 2, 2009));
    EXPECT_FALSE(DateTime::IsValidDay(31, 4, 2009));
    EXPECT_TRUE(DateTime::IsValidDay(31, 12, 2009));
    EXPECT_FALSE(DateTime::IsValidDay(1, 13, 2009));
    EXPECT_FALSE(DateTime::IsValidDay(0, 1, 2009));

    DateTime t;
    EXPECT_EQ(t.MonthName(), String("Januar"));
    // tm_mon counts from 0, so 12 lies one past December. FromTm keeps it as it is instead of
    // carrying into the next year, and the name falls back to a fixed word.
    std::tm bad {};
    bad.tm_mon = 12;
    t.FromTm(bad);
    EXPECT_EQ(t.MonthName(), String("unbekannt"));
    EXPECT_EQ(t.ToTm().tm_mon, 12);
}

TEST(DateTimeCalendar, NowIsLocalAndRecent)
{
    DateTime now = DateTime::Now();
    EXPECT_FALSE(now.IsUtc());
    // The clock is read to the millisecond. The next check allows two seconds because the two
    // clocks are read one after the other.
    EXPECT_EQ(now.Microsecond() % 1000, 0u);
    EXPECT_LE(std::llabs(now.ToTimeT() - static_cast<long long>(std::time(nullptr))), 2);
}

} // namespace

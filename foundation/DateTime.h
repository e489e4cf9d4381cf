// Calendar date and time on the C runtime's broken-down time, in local time or UTC.
#pragma once
#include <ctime>

#include "foundation/String.h"

class DateTime {
public:
    // Kinds of StartOf.
    enum : i32 {
        kMinute = 0,
        kNextMinute,
        kHour,
        kNextHour,
        kDay,
        kNextDay,
        kWeek, // begins on Monday
        kNextWeek,
        kMonth,
        kNextMonth,
        kYear,
        kNextYear,
    };

    explicit DateTime(bool utc = false);

    // Month 1-12, full year; the fields are normalised in the value's own zone.
    void Set(i32 day, i32 month, i32 year, i32 hour, i32 minute, i32 second, u32 microsecond, bool utc);
    // The current local time, to the millisecond.
    static DateTime Now();
    void FromTm(const std::tm& t);
    std::tm ToTm() const;
    void FromTimeT(i64 seconds);
    // "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD hh:mm:ss.uuuuuu"; false for any other text.
    bool Parse(const Kelb::String& text, bool utc);

    i32 Day() const { return m_day; }
    i32 Month() const { return m_month + 1; }
    i32 Year() const { return m_year + 1900; }
    i32 Hour() const { return m_hour; }
    i32 Minute() const { return m_minute; }
    i32 Second() const { return m_second; }
    u32 Microsecond() const { return m_microsecond; }
    bool IsUtc() const { return m_utc != 0; }
    // 0 = Monday to 6 = Sunday.
    i32 DayOfWeek() const { return (m_weekday + 6) % 7; }
    // 1 to 366.
    i32 DayOfYear() const { return m_yearDay + 1; }

    bool ToLocal();
    bool ToUtc();
    i64 ToTimeT() const;
    i64 TotalMilliseconds() const;
    i64 DiffSeconds(const DateTime& other) const { return ToTimeT() - other.ToTimeT(); }
    i64 DiffMilliseconds(const DateTime& other) const { return TotalMilliseconds() - other.TotalMilliseconds(); }
    void AddDays(i32 days);

    bool operator==(const DateTime& other) const;
    bool operator!=(const DateTime& other) const { return !(*this == other); }
    bool operator<(const DateTime& other) const;

    DateTime StartOf(i32 kind) const;
    bool IsDaylightSaving() const;
    // German names; the month names are Windows Latin-1 text.
    Kelb::String MonthName() const;
    Kelb::String WeekdayName() const;
    // Replaces <DD>, <MM>, <YYYY>, <YY>, <HH>, <mm>, <ss> and <ms> (microseconds).
    Kelb::String Format(const Kelb::String& pattern) const;

    static bool IsLeapYear(i32 year);
    static bool IsValidDay(i32 day, i32 month, i32 year);

private:
    // Converts the fields to seconds and back in the value's own zone.
    void Normalise();
    void FromSeconds(i64 seconds, bool utc);

    i32 m_second = 0;
    i32 m_minute = 0;
    i32 m_hour = 0;
    i32 m_day = 0;
    i32 m_month = 0;
    i32 m_year = 0;
    i32 m_weekday = 0;
    i32 m_yearDay = 0;
    i32 m_daylightSaving = 0;
    u32 m_microsecond = 0;
    u8 m_utc = 0;
};

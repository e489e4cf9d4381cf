/*
 * Keeps a calendar moment as broken-down fields in the C library's tm convention, plus a
 * microsecond count and a flag telling UTC from local time. Changes of time base and day shifts go
 * through seconds since the epoch: ToTimeT reads the fields according to the flag, and FromSeconds
 * writes them back. Field edits may leave a value out of range, and Normalise then carries it over
 * by the same round trip. Parsing, names and placeholder formatting work directly on the fields.
 */
#include "foundation/DateTime.h"

#include <ctime>

#include "foundation/Formatter.h"

namespace {

bool AllDigits(const char* p, u32 count)
{
    for (u32 i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return false;
        }
    }
    return true;
}

// Expects digits already checked by AllDigits. Parse passes at most six of them, so the value
// cannot overflow.
i32 Number(const char* p, u32 count)
{
    i32 value = 0;
    for (u32 i = 0; i < count; ++i) {
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

void ReplaceAll(Kelb::String& text, const char* placeholder, const Kelb::String& with)
{
    const Kelb::String key(placeholder);
    // The search resumes behind the inserted text, so a replacement that contains the placeholder
    // is not replaced again.
    for (u32 pos = text.Find(key, 0); pos != Kelb::String::npos; pos = text.Find(key, pos + with.Length())) {
        text = text.Mid(0, pos) + with + text.Mid(pos + key.Length());
    }
}

} // namespace

DateTime::DateTime(bool utc) : m_utc(utc ? 1 : 0) {}

// Months count from 0 and years from 1900, as in std::tm: March 2024 is stored as month 2, year
// 124.
void DateTime::FromTm(const std::tm& t)
{
    m_second = t.tm_sec;
    m_minute = t.tm_min;
    m_hour = t.tm_hour;
    m_day = t.tm_mday;
    m_month = t.tm_mon;
    m_year = t.tm_year;
    m_weekday = t.tm_wday;
    m_yearDay = t.tm_yday;
    m_daylightSaving = t.tm_isdst;
}

std::tm DateTime::ToTm() const
{
    std::tm t {};
    t.tm_sec = m_second;
    t.tm_min = m_minute;
    t.tm_hour = m_hour;
    t.tm_mday = m_day;
    t.tm_mon = m_month;
    t.tm_year = m_year;
    t.tm_wday = m_weekday;
    t.tm_yday = m_yearDay;
    t.tm_isdst = m_daylightSaving;
    return t;
}

// Leaves m_microsecond alone, so ToLocal, ToUtc, AddDays and Normalise keep the fraction of a
// second.
void DateTime::FromSeconds(i64 seconds, bool utc)
{
    std::time_t s = static_cast<std::time_t>(seconds);
    std::tm t {};
    if (utc ? gmtime_r(&s, &t) : localtime_r(&s, &t)) {
        FromTm(t);
    }
    m_utc = utc ? 1 : 0;
}

void DateTime::FromTimeT(i64 seconds)
{
    FromSeconds(seconds, true);
    m_microsecond = 0;
}

i64 DateTime::ToTimeT() const
{
    // A copy is needed because timegm and mktime rewrite the structure they are given. The stored
    // daylight-saving flag goes along and lets mktime tell apart the two passes of the hour
    // repeated in autumn.
    std::tm t = ToTm();
    if (m_utc) {
        return static_cast<i64>(timegm(&t));
    }
    return static_cast<i64>(std::mktime(&t));
}

void DateTime::Normalise()
{
    std::tm t = ToTm();
    // Edited fields may fall on the other side of a clock change, so the old flag is dropped and
    // mktime works it out anew.
    t.tm_isdst = -1;
    std::time_t s = m_utc ? timegm(&t) : std::mktime(&t);
    FromSeconds(static_cast<i64>(s), m_utc != 0);
}

// Takes month 1 to 12 and the full year. Values out of range roll over in Normalise: 31 February
// 2023 becomes 3 March 2023.
void DateTime::Set(i32 day, i32 month, i32 year, i32 hour, i32 minute, i32 second, u32 microsecond, bool utc)
{
    m_day = day;
    m_month = month - 1;
    m_year = year - 1900;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_utc = utc ? 1 : 0;
    Normalise();
    m_microsecond = microsecond;
}

DateTime DateTime::Now()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    DateTime now(false);
    now.FromSeconds(static_cast<i64>(ts.tv_sec), false);
    // Cuts the clock to whole milliseconds: 123456789 ns gives 123, stored as 123000 microseconds.
    now.m_microsecond = static_cast<u32>(ts.tv_nsec / 1000000) * 1000u;
    return now;
}

// Accepts exactly "YYYY-MM-DD hh:mm:ss", optionally with "." and six digits. Only the shape is
// checked, as ranges are left to the rollover in Set. On false the object is unchanged.
bool DateTime::Parse(const Kelb::String& text, bool utc)
{
    const char* p = text.CStr();
    const u32 n = text.Length();
    // Must come first: it guarantees that the fixed offsets read below lie inside the text.
    if (n != 19 && n != 26) {
        return false;
    }
    if (!AllDigits(p, 4) || p[4] != '-' || !AllDigits(p + 5, 2) || p[7] != '-' || !AllDigits(p + 8, 2) || p[10] != ' ' ||
        !AllDigits(p + 11, 2) || p[13] != ':' || !AllDigits(p + 14, 2) || p[16] != ':' || !AllDigits(p + 17, 2)) {
        return false;
    }
    if (n == 26 && (p[19] != '.' || !AllDigits(p + 20, 6))) {
        return false;
    }
    Set(Number(p + 8, 2), Number(p + 5, 2), Number(p, 4), Number(p + 11, 2), Number(p + 14, 2), Number(p + 17, 2),
        n == 26 ? static_cast<u32>(Number(p + 20, 6)) : 0u, utc);
    return true;
}

bool DateTime::ToLocal()
{
    if (!m_utc) {
        return true;
    }
    // ToTimeT runs before FromSeconds changes m_utc, so the fields are still read as UTC.
    FromSeconds(ToTimeT(), false);
    return true;
}

bool DateTime::ToUtc()
{
    if (m_utc) {
        return true;
    }
    FromSeconds(ToTimeT(), true);
    return true;
}

i64 DateTime::TotalMilliseconds() const { return ToTimeT() * 1000 + m_microsecond / 1000; }

// A day is a fixed 86400 seconds, so a local time moves by an hour on the clock when the span
// crosses a daylight-saving change. The cast keeps the product from overflowing 32 bits beyond
// 24855 days.
void DateTime::AddDays(i32 days) { FromSeconds(ToTimeT() + static_cast<i64>(days) * 86400, m_utc != 0); }

// Compares representations, flag included: the same moment held once as UTC and once as local time
// is unequal.
bool DateTime::operator==(const DateTime& other) const
{
    return m_second == other.m_second && m_minute == other.m_minute && m_hour == other.m_hour && m_day == other.m_day &&
           m_month == other.m_month && m_year == other.m_year && m_weekday == other.m_weekday &&
           m_yearDay == other.m_yearDay && m_daylightSaving == other.m_daylightSaving &&
           m_microsecond == other.m_microsecond && m_utc == other.m_utc;
}

bool DateTime::operator<(const DateTime& other) const
{
    // Works on a copy brought to this object's time base, so that the fields compare like for
    // like, from year down to microsecond.
    DateTime o = other;
    if (o.m_utc != m_utc) {
        if (m_utc) {
            o.ToUtc();
        } else {
            o.ToLocal();
        }
    }
    const i64 a[] = {m_year, m_month, m_day, m_hour, m_minute, m_second, m_microsecond};
    const i64 b[] = {o.m_year, o.m_month, o.m_day, o.m_hour, o.m_minute, o.m_second, o.m_microsecond};
    for (int i = 0; i < 7; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

DateTime DateTime::StartOf(i32 kind) const
{
    // An unknown kind returns the value unchanged, seconds included.
    if (kind < kMinute || kind > kNextYear) {
        return *this;
    }
    DateTime r = *this;
    r.m_microsecond = 0;
    r.m_second = 0;
    // Relies on the numeric order of the kinds: from kDay upwards the hour goes too, from kHour
    // only the minute.
    if (kind >= kDay) {
        r.m_minute = 0;
        r.m_hour = 0;
    } else if (kind >= kHour) {
        r.m_minute = 0;
    }
    switch (kind) {
    case kNextMinute:
        ++r.m_minute;
        break;
    case kNextHour:
        ++r.m_hour;
        break;
    case kNextDay:
        ++r.m_day;
        break;
    case kWeek:
    case kNextWeek:
        // The day may drop to 0 or below. Wednesday the 2nd has weekday 2, giving day 0, which
        // Normalise turns into the last day of the previous month.
        r.m_day -= DayOfWeek();
        if (kind == kNextWeek) {
            r.m_day += 7;
        }
        break;
    case kMonth:
    case kNextMonth:
        r.m_day = 1;
        if (kind == kNextMonth) {
            // December gives month 12 here, which Normalise carries into January of the next year.
            ++r.m_month;
        }
        break;
    case kYear:
    case kNextYear:
        r.m_day = 1;
        r.m_month = 0;
        if (kind == kNextYear) {
            ++r.m_year;
        }
        break;
    default:
        break;
    }
    r.Normalise();
    return r;
}

bool DateTime::IsDaylightSaving() const
{
    // UTC fields never carry daylight saving, so a local copy is asked. A negative flag means
    // unknown and counts as no.
    DateTime local = *this;
    local.ToLocal();
    return local.m_daylightSaving > 0;
}

Kelb::String DateTime::MonthName() const
{
    // The umlaut is a single code page 1252 byte, not UTF-8.
    static const char* const kNames[] = {"Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni", "Juli", "August",
                                         "September", "Oktober", "November", "Dezember"};
    return (m_month >= 0 && m_month < 12) ? Kelb::String(kNames[m_month]) : Kelb::String("unbekannt");
}

Kelb::String DateTime::WeekdayName() const
{
    static const char* const kNames[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
    // Day 0 is Monday here, unlike tm_wday, where 0 is Sunday. StartOf counts weeks from the same
    // day.
    i32 d = DayOfWeek();
    return (d >= 0 && d < 7) ? Kelb::String(kNames[d]) : Kelb::String("unbekannt");
}

Kelb::String DateTime::Format(const Kelb::String& pattern) const
{
    struct Field {
        const char* placeholder;
        i64 value;
        const char* format;
    };
    // Placeholders are case-sensitive: <MM> is the month, <mm> the minute. <ms> receives the whole
    // microsecond count.
    const Field fields[] = {{"<DD>", m_day, "%01:2%"},         {"<MM>", m_month + 1, "%01:2%"},
                            {"<YYYY>", Year(), "%01:4%"},      {"<YY>", Year() % 100, "%01:2%"},
                            {"<HH>", m_hour, "%01:2%"},        {"<mm>", m_minute, "%01:2%"},
                            {"<ss>", m_second, "%01:2%"},      {"<ms>", m_microsecond, "%01:6%"}};
    Kelb::String text = pattern;
    for (const Field& f : fields) {
        ReplaceAll(text, f.placeholder, (Kelb::Formatter(f.format) % f.value).Result());
    }
    return text;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool DateTime::IsLeapYear(i32 year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// Takes the month as 1 to 12, unlike the stored field.
bool DateTime::IsValidDay(i32 day, i32 month, i32 year)
{
    if (day < 1 || day > 31 || month < 1 || month > 12) {
        return false;
    }
    if (month == 4 || month == 6 || month == 9 || month == 11) {
        return day <= 30;
    }
    if (month == 2) {
        return day <= (IsLeapYear(year) ? 29 : 28);
    }
    return true;
}

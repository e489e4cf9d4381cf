/*
 * Escapes and unescapes XML entities, searches, replaces and trims text, and formats time stamps
 * and log lines. The escape functions run one replace pass per entity, and both replace functions
 * share ReplaceWith, which builds a new string around whichever finder it is given. Inputs are not
 * changed; results come back as new values. Both SubStr functions report a bad range through
 * XMLLog but still hand it to Mid.
 */
#include "foundation/XmlStrings.h"

#include "foundation/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace Kelb::Strings {

namespace {

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

u32 FindExact(const String& text, const String& search, u32 start)
{
    return text.Find(search, start);
}

template <typename FindFn>
String ReplaceWith(const String& text, const String& search, const String& replacement, FindFn find)
{
    // An empty search would match without moving from forward, and the loop below would never end.
    if (search.Length() == 0) {
        return text;
    }
    String result;
    u32 from = 0;
    // Scanning resumes behind the match in the source text, so inserted text is not searched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    for (u32 at = find(text, search, 0); at != String::npos; at = find(text, search, from)) {
        result.Append(text.CStr() + from, at - from);
        result += replacement;
        from = at + search.Length();
    }
    if (from < text.Length()) {
        result.Append(text.CStr() + from, text.Length() - from);
    }
    return result;
}

} // namespace

// Entities already in the text are escaped once more ("&lt;" becomes "&amp;lt;"), so a value
// should pass through here only once.
String XMLEscape(const String& text)
{
    // "&" first, so the entities made by the later steps stay intact.
    static const char* const steps[][2] = {
        {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"'", "&apos;"}, {"\"", "&quot;"}};
    String s = text;
    for (const auto& step : steps) {
        s = ReplaceAll(s, step[0], step[1]);
    }
    return s;
}

String XMLUnescape(const String& text)
{
    static const char* const steps[][2] = {
        {"&lt;", "<"}, {"&amp;", "&"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&quot;", "\""}};
    String s = text;
    for (const auto& step : steps) {
        s = ReplaceAllNoCase(s, step[0], step[1]);
    }
    return s;
}

String ReplaceAll(const String& text, const String& search, const String& replacement)
{
    return ReplaceWith(text, search, replacement, FindExact);
}

String ReplaceAllNoCase(const String& text, const String& search, const String& replacement)
{
    return ReplaceWith(text, search, replacement, FindNoCase);
}

u32 FindNoCase(const String& text, const String& search, u32 start)
{
    const u32 length = text.Length();
    const u32 count = search.Length();
    // start is tested first, so that length - start cannot wrap below zero. An empty search
    // matches at start as long as start lies inside the text.
    if (start >= length || count > length - start) {
        return String::npos;
    }
    // With 5 characters and a search of 2, the last position tried is 3, so at + i stays inside
    // the text.
    for (u32 at = start; at <= length - count; ++at) {
        u32 i = 0;
        while (i < count && LowerAscii(text[at + i]) == LowerAscii(search[i])) {
            ++i;
        }
        if (i == count) {
            return at;
        }
    }
    return String::npos;
}

String Trim(const String& text, char c)
{
    u32 first = 0;
    u32 end = text.Length();
    while (first < end && text[first] == c) {
        ++first;
    }
    while (end > first && text[end - 1] == c) {
        --end;
    }
    return String(text.CStr() + first, end - first);
}

String TrimRight(const String& text, char c)
{
    u32 end = text.Length();
    while (end > 0 && text[end - 1] == c) {
        --end;
    }
    return String(text.CStr(), end);
}

String TrimRightAll(const String& text, const String& suffix)
{
    const u32 count = suffix.Length();
    u32 end = text.Length();
    if (count == 0) {
        return text;
    }
    // end >= count keeps end - count from wrapping; the suffix ", " takes "a, , " from 5 to 3 to 1
    // characters.
    while (end >= count && text.Compare(end - count, count, suffix) == 0) {
        end -= count;
    }
    return String(text.CStr(), end);
}

String Repeat(char c, u32 count)
{
    String s;
    s.Append(count, c);
    return s;
}

String SubStr(const String& text, u32 position)
{
    if (position >= text.Length()) {
        XMLLog("SubStr Offset zu gross!");
    }
    return text.Mid(position);
}

String ISODateTimeNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // Seconds east of UTC become minutes. The sign is split off because / and % would both carry
    // it: -12600 seconds give -210, written as -03:30.
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) {
        offset = -offset;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60,
                  offset % 60);
    return String(text);
}

String XMLFormatV(const char* format, va_list args)
{
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    return String(line);
}

String XMLLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const String line = XMLFormatV(format, args);
    va_end(args);
    // The finished text goes through "%s", so percent signs in it are not read as format codes
    // again.
    DebugLog("%s", line.CStr());
    return line;
}

} // namespace Kelb::Strings

namespace XMLParser {

Kelb::String SubStr(const Kelb::String& text, u32 position, u32 count)
{
    using Kelb::Strings::XMLLog;
    if (position >= text.Length()) {
        XMLLog("XMLParser: SubStr Offset zu gross!");
    }
    if (count > 999999) {
        XMLLog("XMLParser: Länge zu gross");
    }
    // Widened to u64, since a position near the u32 limit plus count would wrap and pass the test.
    // The three tests are independent, so one call can log three lines.
    if (static_cast<u64>(position) + count > text.Length()) {
        XMLLog("XMLParser: Länge über den Originalstring raus!");
    }
    return text.Mid(position, count);
}

} // namespace XMLParser

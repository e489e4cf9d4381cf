// Entity escaping and small text helpers of the XML library.
#pragma once
#include "foundation/String.h"

#include <cstdarg>

namespace Kelb::Strings {

// & < > ' " become their entities (the "&" first, so produced entities stay intact).
String XMLEscape(const String& text);
// The five entities back to their characters; entity names match in any letter case.
String XMLUnescape(const String& text);

// Every occurrence of search (left to right, no overlap) replaced; an empty search changes nothing.
String ReplaceAll(const String& text, const String& search, const String& replacement);
String ReplaceAllNoCase(const String& text, const String& search, const String& replacement);
// First position at or after start where search occurs, ASCII letters compared without case; npos when none.
u32 FindNoCase(const String& text, const String& search, u32 start);

// Without the leading and trailing runs of c.
String Trim(const String& text, char c);
// Without the trailing run of c.
String TrimRight(const String& text, char c);
// Without every trailing repetition of suffix.
String TrimRightAll(const String& text, const String& suffix);
String Repeat(char c, u32 count);
// text.Mid(position); logs when the position is not inside the text.
String SubStr(const String& text, u32 position);

// Local time as 2026-12-15T08:30:00+01:00.
String ISODateTimeNow();

// Formats printf-style (a line is cut at 4095 bytes).
String XMLFormatV(const char* format, va_list args);
// Formats one line printf-style and sends it to the debug log; returns the line.
String XMLLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Kelb::Strings

namespace XMLParser {

// text.Mid(position, count); logs each bad position or count first.
Kelb::String SubStr(const Kelb::String& text, u32 position, u32 count);

} // namespace XMLParser

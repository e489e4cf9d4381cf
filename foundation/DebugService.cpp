/*
 * Routes text by channel name to the log viewer, to a file, or to both. A channel comes into being
 * when one of its outputs is first set, and a name that was never set logs nowhere. ApplySwitch
 * fills the channel map from command-line arguments, and Log consults it for each line.
 */
#include "foundation/DebugService.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/FileStream.h"
#include "foundation/IOStream.h"
#include "foundation/ModulePath.h"

using Kelb::String;

void DebugService::EnableHostOutput(const String& channel, bool on) { m_channels[channel].hostOutput = on ? 1 : 0; }

// operator[] creates a missing channel with its defaults, so switching file output on for a new
// name also leaves its host output on.
void DebugService::EnableFileOutput(const String& channel, bool on) { m_channels[channel].fileOutput = on ? 1 : 0; }

bool DebugService::IsHostOutputEnabled(const String& channel)
{
    // find is used because operator[] would create the channel, and a new channel has host output
    // on.
    auto it = m_channels.find(channel);
    return it != m_channels.end() && it->second.hostOutput != 0;
}

bool DebugService::IsFileOutputEnabled(const String& channel)
{
    auto it = m_channels.find(channel);
    return it != m_channels.end() && it->second.fileOutput != 0;
}

String DebugService::LogFile() const { return m_logFile.Length() ? m_logFile : Kelb::Path::AppFilePath("log.txt"); }

void DebugService::Log(const String& channel, const String& text)
{
    if (IsHostOutputEnabled(channel)) {
        // The text goes in as an argument, so a percent sign in it is not taken for a format.
        DebugLog("%s", text.CStr());
    }
    if (IsFileOutputEnabled(channel)) {
        // Opened and closed for each line, so a crash keeps every earlier line. The log is
        // appended to in place, not saved whole: a cut write loses only its own line.
        Kelb::IO::FileStream file(LogFile(), kStreamAppend);
        if (file.IsGood()) {
            file.WriteBlock(text.CStr(), text.Length());
            // The low byte 0x0D is CR and the high byte 0x0A is LF.
            file.WriteU16(0x0A0D);
            file.Close();
        }
    }
}

void DebugService::LogFormatted(const String& channel, const char* format, ...)
{
    if (!IsHostOutputEnabled(channel) || !format) {
        return;
    }
    char buffer[5000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    Log(channel, String(buffer));
}

bool DebugService::ApplySwitch(const String& argument)
{
    static const String kLog("/log:");
    static const String kLogToFile("/logtofile:");
    bool toFile = false;
    u32 start = 0;
    // The two prefixes cannot be confused: their fifth characters are ':' and 't'.
    if (argument.Compare(0, kLog.Length(), kLog) == 0) {
        start = kLog.Length();
    } else if (argument.Compare(0, kLogToFile.Length(), kLogToFile) == 0) {
        start = kLogToFile.Length();
        toFile = true;
    } else {
        return false;
    }
    // Every comma ends a name, empty names included; an empty list names nothing.
    if (start >= argument.Length()) {
        return true;
    }
    // For "/log:a,,b" start is 5, 7 and 8, which gives the names "a", "" and "b"; the last finds
    // no comma and ends the loop.
    for (;;) {
        u32 comma = argument.Find(',', start);
        String name = argument.Mid(start, comma == String::npos ? argument.Length() - start : comma - start);
        EnableHostOutput(name, true);
        if (toFile) {
            EnableFileOutput(name, true);
        }
        if (comma == String::npos) {
            break;
        }
        start = comma + 1;
    }
    return true;
}

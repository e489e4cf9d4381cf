// The debug service "Logger": named log channels, each sent to the log viewer and/or
// appended to "log.txt" in the application's base folder.
#pragma once
#include <map>

#include "foundation/DebugLog.h"
#include "foundation/Service.h"
#include "foundation/String.h"

class IDebugService : public Kelb::Service::Service {
public:
    virtual void EnableHostOutput(const Kelb::String& channel, bool on) = 0;
    virtual void EnableFileOutput(const Kelb::String& channel, bool on) = 0;
    virtual bool IsHostOutputEnabled(const Kelb::String& channel) = 0;
    virtual bool IsFileOutputEnabled(const Kelb::String& channel) = 0;
    // The text goes out unchanged: to the log viewer (with a line feed) and to the file
    // (with CR LF), as the channel allows.
    virtual void Log(const Kelb::String& channel, const Kelb::String& text) = 0;
    // Formats printf-style (cut to 5,000 bytes) and logs; nothing while host output is off.
    virtual void LogFormatted(const Kelb::String& channel, const char* format, ...) KELB_PRINTF_FORMAT(3, 4) = 0;
};

class DebugService : public IDebugService {
public:
    struct Channel {
        u8 hostOutput = 1;
        u8 fileOutput = 0;
    };

    DebugService() = default;

    void EnableHostOutput(const Kelb::String& channel, bool on) override;
    void EnableFileOutput(const Kelb::String& channel, bool on) override;
    bool IsHostOutputEnabled(const Kelb::String& channel) override;
    bool IsFileOutputEnabled(const Kelb::String& channel) override;
    void Log(const Kelb::String& channel, const Kelb::String& text) override;
    void LogFormatted(const Kelb::String& channel, const char* format, ...) override KELB_PRINTF_FORMAT(3, 4);

    // Applies one command-line argument: "/log:" followed by comma-separated channel names
    // switches their host output on, "/logtofile:" their host and file output. Other
    // arguments change nothing; the result tells whether the argument was one of these.
    bool ApplySwitch(const Kelb::String& argument);

    // The log file; empty (the default) means "log.txt" in the application's base folder.
    void SetLogFile(const Kelb::String& path) { m_logFile = path; }
    Kelb::String LogFile() const;

private:
    std::map<Kelb::String, Channel> m_channels;
    Kelb::String m_logFile;
};

// Collects the debug-log lines sent while it lives (for tests).
#pragma once
#include <string>
#include <vector>

#include "foundation/DebugLog.h"

namespace Kelb {

class LogCapture {
public:
    LogCapture() { SetLogViewerObserver(&LogCapture::Collect, this); }
    ~LogCapture() { SetLogViewerObserver(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each text as sent, with its line feed but without the terminating zero.
    const std::vector<std::string>& Lines() const { return m_lines; }
    // True when some line contains part.
    bool Contains(const std::string& part) const
    {
        for (const std::string& line : m_lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void Clear() { m_lines.clear(); }

private:
    static void Collect(void* user, const char* text, u32 size)
    {
        static_cast<LogCapture*>(user)->m_lines.emplace_back(text, size ? size - 1 : 0);
    }

    std::vector<std::string> m_lines;
};

} // namespace Kelb

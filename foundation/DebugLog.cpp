/*
 * Formats printf-style lines, puts the process-wide prefix in front and passes each one first to
 * an optional observer, then to the viewer window. DebugLog and ErrorLog test their own flag bit
 * before formatting, so a switched-off line costs very little; both end in SendToLogViewer, which
 * tests no flag itself. The settings and the observer record are created on first use and not
 * deleted.
 */
#include "foundation/DebugLog.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "winapi.h"

namespace {

constexpr std::size_t kDebugBufferSize = 25000;
constexpr std::size_t kErrorBufferSize = 4999;

// callback and user are set and read as a pair under lock, so a callback is not called with
// another one's user pointer.
struct Observer {
    std::mutex lock;
    LogViewerObserver callback = nullptr;
    void* user = nullptr;
};

Observer& TheObserver();

// Any thread logs, the save queue's writer too: a child made by fork gets the lock free.
void HoldObserver()
{
    TheObserver().lock.lock();
}

void FreeObserver()
{
    TheObserver().lock.unlock();
}

Observer& TheObserver()
{
    static Observer* observer = [] {
        auto* made = new Observer;
        // The first handler runs before the fork, the other two after it in parent and child, so
        // each side releases the lock that was taken.
        pthread_atfork(HoldObserver, FreeObserver, FreeObserver);
        return made;
    }();
    return *observer;
}

// vsnprintf cuts the text to the buffer; a format error leaves an empty text.
void Format(char* buffer, std::size_t size, const char* format, va_list args)
{
    if (!format || std::vsnprintf(buffer, size, format, args) < 0) {
        buffer[0] = '\0';
    }
}

} // namespace

DebugLogSettings* DebugLogSettings::Instance()
{
    static DebugLogSettings* settings = new DebugLogSettings;
    return settings;
}

bool DebugLog(const char* format, ...)
{
    // The default flags 11 are 8 + 2 + 1, so 11 & 8 is nonzero and ordinary lines start switched
    // on.
    if (!(DebugLogSettings::Instance()->flags & DebugLogSettings::kDebugLines)) {
        return false;
    }
    // Per thread, so that a stray log call off the main thread cannot mix two lines.
    static thread_local char buffer[kDebugBufferSize];
    va_list args;
    va_start(args, format);
    Format(buffer, sizeof buffer, format, args);
    va_end(args);
    Kelb::String line(buffer);
    // Added after formatting, so a line cut to the buffer still ends with its line feed.
    line += "\n";
    return SendToLogViewer(line, 0, kLogViewerTitle, nullptr);
}

bool ErrorLog(const char* format, ...)
{
    if (!(DebugLogSettings::Instance()->flags & DebugLogSettings::kErrorLines)) {
        return false;
    }
    static thread_local char buffer[kErrorBufferSize];
    va_list args;
    va_start(args, format);
    Format(buffer, sizeof buffer, format, args);
    va_end(args);
    Kelb::String line("[Error]");
    line += buffer;
    line += "\n";
    return SendToLogViewer(line, 0, kLogViewerTitle, nullptr);
}

bool SendToLogViewer(const Kelb::String& line, u32 wParam, const char* windowTitle, const char* className)
{
    if (!windowTitle) {
        return false;
    }
    Kelb::String text = DebugLogSettings::Instance()->prefix + line;
    LogViewerObserver callback;
    void* user;
    {
        // The pair is copied under the lock and called outside it, so an observer may itself log
        // or set another observer without a deadlock.
        Observer& observer = TheObserver();
        std::lock_guard<std::mutex> guard(observer.lock);
        callback = observer.callback;
        user = observer.user;
    }
    if (callback) {
        callback(user, text.CStr(), text.Length() + 1);
    }
    HWND window = FindWindowA(className, windowTitle);
    if (!window) {
        return false;
    }
    COPYDATASTRUCT data;
    data.dwData = 0;
    data.cbData = text.Length() + 1;
    data.lpData = const_cast<char*>(text.CStr());
    // SendMessageA returns after the window has handled the message, so the local text lives long
    // enough. Its answer is not looked at: true means only that a window was found.
    SendMessageA(window, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&data));
    return true;
}

void SetLogViewerObserver(LogViewerObserver observer, void* user)
{
    Observer& o = TheObserver();
    std::lock_guard<std::mutex> guard(o.lock);
    o.callback = observer;
    o.user = user;
}

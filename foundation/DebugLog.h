// Debug log: printf-style lines sent to the outside log viewer window with WM_COPYDATA.
#pragma once
#include "foundation/String.h"

#if defined(__GNUC__)
#define KELB_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KELB_PRINTF_FORMAT(fmt, args)
#endif

// Process-wide switches of the debug log.
class DebugLogSettings {
public:
    // Bit 8 lets DebugLog send, bit 2 lets ErrorLog send; bit 1 is not consulted.
    static constexpr u32 kDebugLines = 8;
    static constexpr u32 kErrorLines = 2;

    // Created on first use; lives until the process ends (never destroyed, so that
    // destructors of other statics may still log).
    static DebugLogSettings* Instance();

    u32 flags = 11;
    Kelb::String prefix; // put in front of every line sent
};

// Title of the log viewer window.
inline constexpr const char* kLogViewerTitle = "Wistrel V2";

// Formats an ordinary line (cut to 25,000 bytes), appends a line feed and sends it.
// False when switched off or no log viewer window exists.
bool DebugLog(const char* format, ...) KELB_PRINTF_FORMAT(1, 2);

// Formats an error line (cut to 4,999 bytes) as "[Error]" + text + line feed and sends it.
bool ErrorLog(const char* format, ...) KELB_PRINTF_FORMAT(1, 2);

// Sends prefix + line to the top-level window titled windowTitle (any class when className
// is null) with WM_COPYDATA (dwData 0, the text with its terminating zero). False when
// windowTitle is null or no such window exists.
bool SendToLogViewer(const Kelb::String& line, u32 wParam, const char* windowTitle, const char* className);

// Observer of every text that SendToLogViewer is about to send (prefix included), called
// whether or not a viewer window exists; size counts the terminating zero. For tests and tools.
using LogViewerObserver = void (*)(void* user, const char* text, u32 size);
void SetLogViewerObserver(LogViewerObserver observer, void* user);

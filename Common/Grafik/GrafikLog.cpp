/*
 * Formats each message into a fixed 2048-byte buffer, cutting longer text, then hands it to the
 * hook, if set, and to DebugLog where its header exists.
 */
#include "Common/Grafik/GrafikLog.h"

#include <cstdarg>
#include <cstdio>

#if __has_include("foundation/DebugLog.h")
#include "foundation/DebugLog.h"
#define ZIZ_HAVE_DEBUGLOG 1
#endif

namespace Kelb::Graphic {

namespace {
LogHook g_hook = nullptr;
}

void SetLogHook(LogHook hook)
{
    g_hook = hook;
}

void Log(const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_hook)
        g_hook(line);
#ifdef ZIZ_HAVE_DEBUGLOG
    DebugLog("%s", line);
#endif
}

} // namespace Kelb::Graphic

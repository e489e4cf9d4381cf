// Log lines of the graphics library, routed to the engine's debug log.
#pragma once

namespace Kelb::Graphic {

// printf-style line to the debug log (a line feed is added by the log itself).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test hook: receives every formatted line before it is sent; null to remove.
using LogHook = void (*)(const char* line);
void SetLogHook(LogHook hook);

} // namespace Kelb::Graphic

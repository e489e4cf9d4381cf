// The math helpers' one path to the debug log.
#pragma once

namespace math {

// Sends the text as one line to the debug log.
void LogLine(const char* text);

} // namespace math

#include "math/Log.h"

namespace math {

void LogLine(const char* text)
{
    (void)text; // the debug log is not wired up yet
}

} // namespace math

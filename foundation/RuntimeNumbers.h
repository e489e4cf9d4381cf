// atoi and atof as the C runtime gives them in the "C" locale, whatever the process locale:
// leading white space, an optional sign, then decimal digits (atof: a decimal real with
// an optional exponent, "inf" and "nan"). Hexadecimal is not read ("0x1F" gives 0).
#pragma once
#include "foundation/String.h"

namespace Kelb {

i32 RuntimeAtoi(const char* text);
f64 RuntimeAtof(const char* text);
inline i32 RuntimeAtoi(const String& text) { return RuntimeAtoi(text.CStr()); }
inline f64 RuntimeAtof(const String& text) { return RuntimeAtof(text.CStr()); }

} // namespace Kelb

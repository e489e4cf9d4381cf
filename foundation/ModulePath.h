// Files next to the program, printf into a static buffer, a time stamp and memory fills.
#pragma once
#include "foundation/DebugLog.h"
#include "foundation/String.h"

namespace Kelb::Path {

// The full path of a file in the application's base folder (AppFolderOf). The name is
// formatted printf-style (cut to 3,000 bytes) and joined with Append.
Kelb::String AppFilePath(const char* format, ...) KELB_PRINTF_FORMAT(1, 2);

// The base folder for a program file name (either separator), with a trailing separator:
// the program's folder less a last folder named Release (any case), then less one named
// Debug. Win::Util::AppPath uses the same rule.
Kelb::String AppFolderOf(const Kelb::String& moduleFileName);

} // namespace Kelb::Path

// Formats into one process-wide buffer of 3,000 bytes (cut to fit) and returns it;
// valid until the next call.
char* StaticPrintf(const char* format, ...) KELB_PRINTF_FORMAT(1, 2);

// The current local time as "<DD.MM.YYYY-hh:mm:ss:mmm>", in a static buffer.
const char* TimeStamp();

class DateTime;
// The time stamp text of a given time, in the same static buffer.
const char* TimeStamp(const DateTime& time);

namespace Kelb {

// byteCount bytes of the low byte of value.
void Fill8(void* destination, u32 byteCount, u32 value);
// byteCount / 2 little-endian 16-bit units; an odd last byte stays.
void Fill16(void* destination, u32 byteCount, u32 value);
// byteCount / 3 units of the bytes value, value >> 8, value >> 16.
void Fill24(void* destination, u32 byteCount, u32 value);
// byteCount / 4 little-endian 32-bit units; the last byteCount % 4 bytes stay.
void Fill32(void* destination, u32 byteCount, u32 value);

} // namespace Kelb

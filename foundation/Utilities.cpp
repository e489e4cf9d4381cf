/*
 * Formats text into static buffers and fills memory with repeated values of 1 to 4 bytes.
 * StaticPrintf has one buffer and the dated TimeStamp another, so a result holds only until the
 * next call and must not be shared between threads. The wider Fill functions split the value into
 * bytes, lowest first, and leave the repetition to FillPattern.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/DateTime.h"
#include "foundation/ModulePath.h"

char* StaticPrintf(const char* format, ...)
{
    // Output beyond 2999 characters is cut off; a null format gives an empty string.
    static char buffer[3000];
    buffer[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
    }
    return buffer;
}

const char* TimeStamp(const DateTime& t)
{
    static char buffer[1000];
    std::snprintf(buffer, sizeof(buffer), "<%02d.%02d.%04d-%02d:%02d:%02d:%03u>", t.Day(), t.Month(), t.Year(), t.Hour(),
                  t.Minute(), t.Second(), t.Microsecond() / 1000u);
    return buffer;
}

const char* TimeStamp() { return TimeStamp(DateTime::Now()); }

namespace Kelb {

namespace {

// Writes count copies of a unit of unitSize bytes; whole 32-bit words where the pattern
// repeats within 4 or 12 bytes, through memcpy so alignment does not matter.
void FillPattern(u8* out, u32 count, const u8* unit, u32 unitSize)
{
    u8 block[12];
    // Two units of 2 bytes, four of 3 or one of 4, so a block has 4 or 12 bytes.
    const u32 blockUnits = unitSize == 3 ? 4 : 4 / unitSize;
    for (u32 i = 0; i < blockUnits * unitSize; ++i) {
        block[i] = unit[i % unitSize];
    }
    const u32 blockSize = blockUnits * unitSize;
    u32 done = 0;
    for (; done + blockUnits <= count; done += blockUnits) {
        std::memcpy(out, block, blockSize);
        out += blockSize;
    }
    // Units left over from whole blocks: of 6 three-byte units, 4 go as one block and 2 singly.
    for (; done < count; ++done) {
        std::memcpy(out, unit, unitSize);
        out += unitSize;
    }
}

} // namespace

void Fill8(void* destination, u32 byteCount, u32 value)
{
    if (destination) {
        std::memset(destination, static_cast<int>(value & 0xFF), byteCount);
    }
}

void Fill16(void* destination, u32 byteCount, u32 value)
{
    const u8 unit[2] = {static_cast<u8>(value), static_cast<u8>(value >> 8)};
    if (destination) {
        FillPattern(static_cast<u8*>(destination), byteCount / 2, unit, 2);
    }
}

void Fill24(void* destination, u32 byteCount, u32 value)
{
    const u8 unit[3] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16)};
    if (destination) {
        // Bytes short of a whole unit stay untouched: a byteCount of 10 writes 3 units and leaves
        // 1 byte.
        FillPattern(static_cast<u8*>(destination), byteCount / 3, unit, 3);
    }
}

void Fill32(void* destination, u32 byteCount, u32 value)
{
    const u8 unit[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                        static_cast<u8>(value >> 24)};
    if (destination) {
        FillPattern(static_cast<u8*>(destination), byteCount / 4, unit, 4);
    }
}

} // namespace Kelb

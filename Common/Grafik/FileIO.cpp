/*
 * Moves byte counts of up to 64 bits through a stream whose block calls are given 32-bit counts,
 * by cutting them into pieces. The reading side stops at the first short piece and returns what it
 * got, while the writing side gives up with false. CheckedWriter builds on the writing side and
 * gathers its failures in one flag.
 */
#include "Common/Grafik/FileIO.h"

#include <algorithm>
#include <cstring>

namespace Kelb::Graphic {

namespace {
constexpr u32 kPiece = 1u << 20;
}

bool BytesLeft(const IIOStream& stream, u64& left)
{
    const u64 size = stream.GetSize(), position = stream.GetPosition();
    // A position behind the end is refused first, as the subtraction below would wrap round to a
    // huge count.
    if (!stream.IsGood() || position > size || (size == 0 && position == 0))
        return false;
    left = size - position;
    return true;
}

u64 SkipBytes(IIOStream& stream, u64 count)
{
    u8 scratch[4096];
    u64 done = 0;
    while (done < count) {
        const u32 n = u32(std::min<u64>(count - done, sizeof scratch));
        const u32 got = stream.ReadBlock(scratch, n);
        done += got;
        if (got < n)
            break;
    }
    return done;
}

u64 ReadBytes(IIOStream& stream, void* buffer, u64 count)
{
    u8* out = static_cast<u8*>(buffer);
    u64 done = 0;
    while (done < count) {
        const u32 n = u32(std::min<u64>(count - done, kPiece));
        const u32 got = stream.ReadBlock(out + done, n);
        done += got;
        if (got < n)
            break;
    }
    return done;
}

bool WriteBytes(IIOStream& stream, const void* data, u64 count)
{
    const u8* in = static_cast<const u8*>(data);
    u64 done = 0;
    while (done < count) {
        const u32 n = u32(std::min<u64>(count - done, kPiece));
        if (stream.WriteBlock(in + done, n) != n)
            return false;
        done += n;
    }
    return true;
}

bool WriteZeros(IIOStream& stream, u64 count)
{
    static const u8 zeros[4096] = {};
    while (count > 0) {
        const u32 n = u32(std::min<u64>(count, sizeof zeros));
        if (stream.WriteBlock(zeros, n) != n)
            return false;
        count -= n;
    }
    return true;
}

void CheckedWriter::F32(f32 v)
{
    // Copying the bits keeps the float's exact pattern, which U32 puts out low byte first: 1.0f
    // becomes 00 00 80 3F.
    u32 bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

} // namespace Kelb::Graphic

/*
 * Answers questions about pixel formats from one constant table indexed by the format number. The
 * lookups go through a bounds-checked accessor, so a number past the table acts like IF_UNKNOWN
 * and yields zeros. Only the way from depth to format is a separate switch.
 */
#include "Common/Grafik/ImageFormat.h"

namespace Kelb::Graphic {

namespace {

struct FormatInfo {
    u32 bits;  // BitsPerPixel of an image
    u32 depth; // ImageFormatToDepth
    u32 bytes; // ImageFormatBytesPerPixel
    u32 paletteEntries;
    bool alpha;
};

// Rows must stay in the order of eImageFormat, because the enum value is the index. A zero in
// bytes marks formats that pack several pixels into a byte.
constexpr FormatInfo kFormats[] = {
    {0, 0, 0, 0, false},    // IF_UNKNOWN
    {8, 8, 1, 256, false},  // IF_PALETTED_8
    {16, 16, 2, 0, true},   // IF_A1R5G5B5
    {15, 16, 2, 0, false},  // IF_X1R5G5B5
    {16, 16, 2, 0, false},  // IF_R5G6B5
    {24, 24, 3, 0, false},  // IF_R8G8B8
    {32, 32, 4, 0, false},  // IF_X8R8G8B8
    {32, 32, 4, 0, true},   // IF_A8R8G8B8
    {8, 8, 1, 0, true},     // IF_A8
    {16, 16, 2, 0, true},   // IF_A4R4G4B4
    {0, 0, 0, 0, false},    // IF_RESERVED_10
    {4, 4, 0, 16, false},   // IF_PALETTED_4
    {1, 1, 0, 2, false},    // IF_PALETTED_1
    {2, 2, 0, 4, false},    // IF_PALETTED_2
};

const FormatInfo& Info(u32 format)
{
    return format < sizeof kFormats / sizeof kFormats[0] ? kFormats[format] : kFormats[0];
}

} // namespace

u32 ImageFormatToDepth(u32 format)
{
    return Info(format).depth;
}

// Not the inverse of ImageFormatToDepth: X1R5G5B5 has depth 16 there, and 16 comes back as R5G6B5.
u32 DepthToImageFormat(u32 depth)
{
    switch (depth) {
    case 1: return IF_PALETTED_1;
    case 2: return IF_PALETTED_2;
    case 4: return IF_PALETTED_4;
    case 8: return IF_PALETTED_8;
    case 15: return IF_X1R5G5B5;
    case 16: return IF_R5G6B5;
    case 24: return IF_R8G8B8;
    case 32: return IF_X8R8G8B8;
    default: return IF_UNKNOWN;
    }
}

u32 ImageFormatBytesPerPixel(u32 format)
{
    return Info(format).bytes;
}

bool ImageFormatHasAlpha(u32 format)
{
    return Info(format).alpha;
}

u32 ImageFormatBitsPerPixel(u32 format)
{
    return Info(format).bits;
}

i64 ImageFormatLineSize(u32 format, i64 width)
{
    if (width <= 0)
        return 0;
    const FormatInfo& f = Info(format);
    // Whole-byte formats must not use bits: ten X1R5G5B5 pixels take 20 bytes, but 15 bits each
    // would give 19.
    if (f.bytes)
        return width * f.bytes;
    if (f.bits)
        return (width * f.bits + 7) / 8;
    return 0;
}

u32 ImageFormatPaletteEntries(u32 format)
{
    return Info(format).paletteEntries;
}

} // namespace Kelb::Graphic

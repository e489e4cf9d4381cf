// Pixel formats shared by every part of the engine that touches pixels.
#pragma once
#include "foundation/String.h"

namespace Kelb::Graphic {

enum eImageFormat : u32 {
    IF_UNKNOWN = 0,
    IF_PALETTED_8 = 1,
    IF_A1R5G5B5 = 2,
    IF_X1R5G5B5 = 3,
    IF_R5G6B5 = 4,
    IF_R8G8B8 = 5,
    IF_X8R8G8B8 = 6,
    IF_A8R8G8B8 = 7,
    IF_A8 = 8,
    IF_A4R4G4B4 = 9,
    IF_RESERVED_10 = 10,
    IF_PALETTED_4 = 11,
    IF_PALETTED_1 = 12,
    IF_PALETTED_2 = 13,
};

u32 ImageFormatToDepth(u32 format);
u32 DepthToImageFormat(u32 depth);
u32 ImageFormatBytesPerPixel(u32 format);
bool ImageFormatHasAlpha(u32 format);
// Bits per pixel as an image property (15 for X1R5G5B5).
u32 ImageFormatBitsPerPixel(u32 format);
// Packed bytes of one row of `width` pixels (0 for a negative width or an unknown format).
i64 ImageFormatLineSize(u32 format, i64 width);
// Entries CreateData gives the palette of a format (0 for formats without palette).
u32 ImageFormatPaletteEntries(u32 format);

} // namespace Kelb::Graphic

using Kelb::Graphic::DepthToImageFormat;
using Kelb::Graphic::ImageFormatBytesPerPixel;
using Kelb::Graphic::ImageFormatHasAlpha;
using Kelb::Graphic::ImageFormatToDepth;

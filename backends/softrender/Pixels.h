// Pixel rows of every engine pixel format to and from 0xAARRGGBB.
#pragma once
#include "Common/Grafik/ImageData.h"

namespace SoftRender {

// Decodes n pixels of row y from column x0 into out; false for a format it cannot read.
bool DecodeRow(const Kelb::Graphic::ImageData& image, i32 y, i32 x0, i32 n, u32* out);
// Encodes n pixels into row y from column x0; false for formats it cannot write (paletted).
bool EncodeRow(Kelb::Graphic::ImageData& image, i32 y, i32 x0, i32 n, const u32* in);
// Whether DecodeRow reads the format.
bool CanDecode(u32 format);
// Whether EncodeRow writes the format.
bool CanEncode(u32 format);

// a * b / 255, rounded.
inline u32 Mul255(u32 a, u32 b)
{
    u32 x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

} // namespace SoftRender

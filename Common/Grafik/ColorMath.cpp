/*
 * Works on packed colours one byte at a time, or on whole 16-bit pixels at once. Spreading leaves
 * a gap above each channel, so Blend555 can weight all three with one multiplication and Fold555
 * packs the sum again. Divisions round down throughout.
 */
#include "Common/Grafik/ColorMath.h"

namespace Kelb::Graphic {

namespace {

u32 Byte(u32 c, int k)
{
    return (c >> (8 * k)) & 0xFF;
}

} // namespace

u32 MixColors(u32 a, u32 b, u32 alpha)
{
    if (a == b || alpha == 0)
        return b;
    // Also keeps 255 - alpha from wrapping. With alpha 128, bytes 200 and 100 give 38300 / 255 =
    // 150.
    if (alpha >= 255)
        return a;
    u32 result = 0;
    for (int k = 0; k < 4; ++k)
        result |= ((Byte(a, k) * alpha + Byte(b, k) * (255 - alpha)) / 255) << (8 * k);
    return result;
}

u32 MixColorsPercent(u32 a, u32 b, u32 percent)
{
    u32 result = 0;
    for (int k = 3; k >= 0; --k) {
        // percent weights b, while alpha above weights a; it must not exceed 100, or 100 - percent
        // wraps.
        const u32 v = (Byte(a, k) * (100 - percent) + Byte(b, k) * percent) / 100;
        result = result * 256 + v;
    }
    return result;
}

u32 ModulateColors(u32 a, u32 b)
{
    if (b == 0xFFFFFFFF)
        return a;
    if (a == 0xFFFFFFFF)
        return b;
    u32 result = 0;
    for (int k = 0; k < 4; ++k)
        result |= (Byte(a, k) * Byte(b, k) / 255) << (8 * k);
    return result;
}

u32 ScaleColorPercent(u32 colour, u32 percent)
{
    u32 result = colour & 0xFF000000;
    for (int k = 0; k < 3; ++k) {
        u64 v = u64(Byte(colour, k)) * percent / 100;
        if (v > 255)
            v = 255;
        result |= u32(v) << (8 * k);
    }
    return result;
}

u32 Color555To888(u32 v)
{
    const u32 r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
    return (r * 255 / 31) << 16 | (g * 255 / 31) << 8 | (b * 255 / 31);
}

u32 Color565To888(u32 v)
{
    const u32 r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
}

u32 Spread555(u32 v)
{
    return ((v >> 10) & 0x1F) << 20 | ((v >> 5) & 0x1F) << 10 | (v & 0x1F);
}

u32 Spread565(u32 v)
{
    // Green loses its lowest bit to fit five.
    return ((v >> 11) & 0x1F) << 20 | ((v >> 6) & 0x1F) << 10 | (v & 0x1F);
}

u32 Fold555(u32 s)
{
    // Each shift moves a channel to its place and divides by 32 as well.
    return ((s >> 15) & 0x7C00) | ((s >> 10) & 0x03E0) | ((s >> 5) & 0x001F);
}

u32 Blend555(u32 p, u32 q, u32 weight)
{
    // Keeps 32 - weight from wrapping. A field reaches at most 31 * 32 = 992, which fits its ten
    // bits, so nothing carries over.
    if (weight > 32)
        weight = 32;
    return Fold555(Spread555(p) * (32 - weight) + Spread555(q) * weight);
}

u32 MakeRGB(u32 red, u32 green, u32 blue)
{
    return (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

void SplitRGB(u32 colour, u32& red, u32& green, u32& blue)
{
    red = Byte(colour, 2);
    green = Byte(colour, 1);
    blue = Byte(colour, 0);
}

u32 SwapRedBlue(u32 c)
{
    return (c & 0xFF00FF00) | (c & 0xFF) << 16 | ((c >> 16) & 0xFF);
}

} // namespace Kelb::Graphic

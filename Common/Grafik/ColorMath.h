// Arithmetic on packed 0xAARRGGBB colours and on the 16-bit pixel layouts.
#pragma once
#include "foundation/String.h"

namespace Kelb::Graphic {

// Per byte (a * alpha + b * (255 - alpha)) / 255; exact b at alpha 0 and a at 255.
u32 MixColors(u32 a, u32 b, u32 alpha);
// Per byte (a * (100 - percent) + b * percent) / 100.
u32 MixColorsPercent(u32 a, u32 b, u32 percent);
// Per byte a * b / 255; opaque white on either side leaves the other colour.
u32 ModulateColors(u32 a, u32 b);
// Red, green and blue scaled by percent and capped at 255; alpha kept.
u32 ScaleColorPercent(u32 colour, u32 percent);
u32 Color555To888(u32 value);
u32 Color565To888(u32 value);
// Red, green, blue (5 bits each) to bits 24-20, 14-10 and 4-0, so that one multiplication by a
// weight of 0..32 scales all three channels.
u32 Spread555(u32 value);
u32 Spread565(u32 value);
// Spread sum back to 5-5-5 after a weighting that totals 32.
u32 Fold555(u32 spread);
// Blends two 5-5-5 pixels; weight 0..32 (32 = all of q).
u32 Blend555(u32 p, u32 q, u32 weight);
u32 MakeRGB(u32 red, u32 green, u32 blue);
void SplitRGB(u32 colour, u32& red, u32& green, u32& blue);
u32 SwapRedBlue(u32 colour);

// Narrowed forms of a 0x00RRGGBB colour.
inline u32 To555(u32 c)
{
    return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
}
inline u32 To565(u32 c)
{
    return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
}

} // namespace Kelb::Graphic

/*
 * Checks colour arithmetic against hand-computed words: mixing, tinting, conversion between 16-bit
 * and 8-bit channels, and packing. The values sit at ends and rounding points, where a wrong shift
 * or weight shows.
 */
#include "Common/Grafik/ColorMath.h"

#include <gtest/gtest.h>

using namespace Kelb::Graphic;

TEST(ColorMath, MixAndModulate)
{
    EXPECT_EQ(MixColors(0xFF0000FF, 0x000000FF, 128), 0x800000FFu);
    EXPECT_EQ(MixColors(0x12345678, 0x12345678, 77), 0x12345678u);
    EXPECT_EQ(MixColors(0xFFFFFFFF, 0x01020304, 0), 0x01020304u);
    EXPECT_EQ(MixColors(0xFFFFFFFF, 0x01020304, 255), 0xFFFFFFFFu);
    // The percentage weighs the second colour, whereas MixColors weighs the first: 200 * 75% = 150
    // (0x96) and 100 * 25% = 25 (0x19).
    EXPECT_EQ(MixColorsPercent(0x00C80000, 0x00000064, 25), 0x00960019u);
    EXPECT_EQ(ModulateColors(0x80FF8040, 0xFFFFFFFF), 0x80FF8040u);
    EXPECT_EQ(ModulateColors(0xFFFFFFFF, 0x80FF8040), 0x80FF8040u);
    EXPECT_EQ(ModulateColors(0xFF808080, 0xFF808080), 0xFF404040u);
    EXPECT_EQ(ScaleColorPercent(0x40FF8000, 150), 0x40FFC000u);
    EXPECT_EQ(ScaleColorPercent(0x40FF8000, 0), 0x40000000u);
}

TEST(ColorMath, SixteenBitLayouts)
{
    EXPECT_EQ(Color555To888(0x7FFF), 0x00FFFFFFu);
    EXPECT_EQ(Color555To888(0x8000), 0u);
    EXPECT_EQ(Color565To888(0x07E0), 0x0000FF00u);
    // Green 32 of 63 becomes 32 * 255 / 63 = 129 (0x81), rounded down.
    EXPECT_EQ(Color565To888(0x0400), 0x00008100u);
    EXPECT_EQ(Color565To888(0xF81F), 0x00FF00FFu);
    // Five free bits above each channel leave room to multiply by weights up to 32.
    EXPECT_EQ(Spread555(0x7FFF), 0x01F07C1Fu);
    EXPECT_EQ(Spread565(0xFFFF), 0x01F07C1Fu);
    EXPECT_EQ(Spread565(0x0020), 0u); // lowest green bit dropped
    EXPECT_EQ(To555(0xFF80C0FF), 0x431Fu);
    EXPECT_EQ(To565(0xFF80C0FF), 0x861Fu);
    // Weighted 5-5-5 blends: the ends are exact, the middle halves each channel.
    EXPECT_EQ(Blend555(0x7C00, 0x001F, 0), 0x7C00u);
    EXPECT_EQ(Blend555(0x7C00, 0x001F, 32), 0x001Fu);
    EXPECT_EQ(Blend555(0x7C00, 0x03FF, 16), 0x3DEFu);
}

TEST(ColorMath, PackSplitSwap)
{
    EXPECT_EQ(MakeRGB(0x1FF, 0x12, 0x34), 0x00FF1234u);
    u32 r = 0, g = 0, b = 0;
    SplitRGB(0x80A1B2C3, r, g, b);
    EXPECT_EQ(r, 0xA1u);
    EXPECT_EQ(g, 0xB2u);
    EXPECT_EQ(b, 0xC3u);
    EXPECT_EQ(SwapRedBlue(0x11223344), 0x11443322u);
}

/*
 * Checks colour search, bounds, copying and the grey ramp of palettes. Reads out of range return 0
 * and log a message, while writes out of range return false.
 */
#include "Common/Grafik/Palette.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using Kelb::Graphic::Palette;

TEST(Palette, NearestIndex)
{
    Palette two(2);
    two.SetColor(1, 200, 200, 200);
    // 0x64 is 100, equally far from 0 and 200; 0x78 is 120, only 80 away from 200.
    EXPECT_EQ(two.NearestIndex(0x646464), 0u); // equal distances: the first wins
    EXPECT_EQ(two.NearestIndex(0x787878), 1u);
    Palette dark(2);
    dark.SetColor(1, 10, 10, 10);
    EXPECT_EQ(dark.NearestIndex(0xFFFFFF), 1u); // nearest however far
    Palette twice(4);
    twice.SetColor(1, 5, 6, 7);
    twice.SetColor(3, 5, 6, 7);
    EXPECT_EQ(twice.NearestIndex(0x050607), 1u);
    // With no entries to search the answer is still 0, so a caller must check Entries() before
    // using it as an index.
    EXPECT_EQ(Palette(0).NearestIndex(0x123456), 0u);
}

TEST(Palette, BoundsAndCopies)
{
    GrafikTest::LogLines log;
    Palette p;
    EXPECT_EQ(p.Entries(), 256u);
    EXPECT_EQ(p.Red(256), 0);
    EXPECT_TRUE(log.Contains("Palette::Red Index out of bounds (256 > 256)"));
    EXPECT_FALSE(p.SetColor(256, 1, 1, 1));
    Palette none(0);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(none.Blue(0), 0);
    EXPECT_TRUE(log.Contains("Fehler: Palette.GetBlue Keine Palette da."));
    EXPECT_FALSE(none.SetColor(0, 1, 1, 1));

    p.SetColor(9, 1, 2, 3);
    Palette copy(p);
    EXPECT_EQ(copy, p);
    copy.SetColor(9, 4, 4, 4);
    EXPECT_NE(copy, p);
    // Assignment takes over the size as well, even down to no entries.
    copy = none;
    EXPECT_EQ(copy.Entries(), 0u);
    p = p;
    EXPECT_EQ(p.Green(9), 2);
}

TEST(Palette, GreyRamp)
{
    Palette& g = Kelb::Graphic::GreyPalette(256);
    EXPECT_EQ(g.Entries(), 256u);
    EXPECT_EQ(g.Colour(128), 0x808080u);
    Palette& four = Kelb::Graphic::GreyPalette(4);
    EXPECT_EQ(four.Entries(), 4u);
    // Steps are i * 255 / (n - 1), so 255 / 3 = 85. A single entry would divide by zero and needs
    // its own case.
    EXPECT_EQ(four.Red(1), 85);
    EXPECT_EQ(four.Red(2), 170);
    EXPECT_EQ(four.Red(3), 255);
    EXPECT_EQ(Kelb::Graphic::GreyPalette(1).Entries(), 1u);
}

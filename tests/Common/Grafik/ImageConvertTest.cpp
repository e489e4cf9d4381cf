/*
 * Checks how ImageData converts between pixel formats, mainly with images of a few pixels whose
 * raw values are set by hand. ConvertTo returns a new image, ConvertInto writes to an existing
 * one, and ConvertSelfTo replaces the content of the image itself. A colour key can mark pixels as
 * transparent or swap them for a replacement colour, and a region can limit what is converted. The
 * remaining tests cover paletted sources, format pairs without a conversion, and regions that do
 * not fit.
 */
#include "Common/Grafik/ImageData.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace Kelb::Graphic;

namespace {

// Stores the value low byte first, in as many bytes as the format has per pixel, so 0x123456 in a
// 24-bit image becomes 56 34 12. It bypasses colour conversion, which lets the tests set the exact
// bits.
void SetRaw(ImageData& img, i32 x, i32 y, u32 raw)
{
    u8* p = img.PixelAddress(x, y);
    for (u32 i = 0; i < img.BytesPerPixel(); ++i)
        p[i] = u8(raw >> (8 * i));
}

// One conversion of a single pixel. raw and expected are in the layouts of their own formats,
// while key is a 24-bit RGB colour whatever the source is: the 16-bit value 0xF81F is matched by
// the key 0xFF00FF. A replacement of 0 has a meaning of its own for targets with alpha, where the
// pixel can keep its colour and lose its alpha.
struct Case {
    u32 from;
    u32 raw;
    u32 to;
    u8 useKey;
    u32 key;
    u32 replacement;
    u32 expected;
};

} // namespace

TEST(ImageConvert, PixelTable)
{
    // Narrowing drops low bits: 0x123456 to 5-6-5 gives red 2, green 13 and blue 10, thus 0x11AA.
    // Widening repeats the high bits, so green 16 of 5 bits becomes 33 of 6 bits, and 31 becomes
    // 63. Some pairs have rules of their own: a nonzero IF_A8 value becomes magenta in IF_R5G6B5
    // but white in IF_X1R5G5B5, black from IF_R8G8B8 gets a clear alpha bit in IF_A1R5G5B5, and an
    // IF_A1R5G5B5 pixel with a clear alpha bit takes the replacement in IF_R5G6B5 even without a
    // key.
    const Case cases[] = {
        {IF_X8R8G8B8, 0x00123456, IF_A8R8G8B8, 0, 0, 0, 0xFF123456},
        {IF_X8R8G8B8, 0x00123456, IF_R5G6B5, 0, 0, 0, 0x11AA},
        {IF_X8R8G8B8, 0x00123456, IF_X1R5G5B5, 0, 0, 0, 0x08CA},
        {IF_X8R8G8B8, 0x00123456, IF_R8G8B8, 0, 0, 0, 0x123456},
        {IF_X8R8G8B8, 0x00123456, IF_A8, 0, 0, 0, 0xFF},
        {IF_X8R8G8B8, 0x00123456, IF_A8, 1, 0x123456, 0x000077, 0x77},
        {IF_X8R8G8B8, 0x00123456, IF_A4R4G4B4, 0, 0, 0, 0xF135},
        {IF_X8R8G8B8, 0x00123456, IF_A4R4G4B4, 1, 0x123456, 0, 0x0135},
        {IF_X8R8G8B8, 0x00FF00FF, IF_A8R8G8B8, 1, 0xFF00FF, 0, 0x00FF00FF},
        {IF_X8R8G8B8, 0x00FF00FF, IF_A8R8G8B8, 1, 0xFF00FF, 0x00102030, 0x00102030},
        {IF_X8R8G8B8, 0x00FF00FF, IF_A1R5G5B5, 1, 0xFF00FF, 0, 0x7C1F},
        {IF_X8R8G8B8, 0x00FF00FF, IF_A1R5G5B5, 0, 0xFF00FF, 0, 0xFC1F},
        {IF_X1R5G5B5, 0x7FFF, IF_A8R8G8B8, 0, 0, 0, 0xFFFFFFFF},
        {IF_X1R5G5B5, 0x0421, IF_A8R8G8B8, 0, 0, 0, 0xFF080808},
        {IF_X1R5G5B5, 16 << 5, IF_R5G6B5, 0, 0, 0, 33 << 5},
        {IF_X1R5G5B5, 31 << 5, IF_R5G6B5, 0, 0, 0, 63 << 5},
        {IF_X1R5G5B5, 0x7FFF, IF_A4R4G4B4, 0, 0, 0, 0xFFFF},
        {IF_X1R5G5B5, 0x001F, IF_A1R5G5B5, 0, 0, 0, 0x801F},
        {IF_X1R5G5B5, 0x001F, IF_X8R8G8B8, 1, 0x0000FF, 0x00ABCDEF, 0x00ABCDEF},
        {IF_X1R5G5B5, 0x001F, IF_X8R8G8B8, 0, 0, 0, 0x000000FF},
        {IF_A8, 0x80, IF_A8R8G8B8, 0, 0, 0, 0x80FFFFFF},
        {IF_A8, 0x01, IF_R5G6B5, 0, 0, 0, 0xF81F},
        {IF_A8, 0x00, IF_R5G6B5, 0, 0, 0, 0x0000},
        {IF_A8, 0x33, IF_X1R5G5B5, 0, 0, 0, 0x7FFF},
        {IF_R8G8B8, 0x000000, IF_A1R5G5B5, 0, 0, 0, 0x0000},
        {IF_R8G8B8, 0x080808, IF_A1R5G5B5, 0, 0, 0, 0x8421},
        {IF_R8G8B8, 0x123456, IF_X8R8G8B8, 0, 0, 0, 0xFF123456},
        {IF_A8R8G8B8, 0x80FF00FF, IF_X1R5G5B5, 0, 0, 0, 0x7C1F},
        {IF_A8R8G8B8, 0x80FF00FF, IF_X1R5G5B5, 1, 0xFF00FF, 0, 0x0000},
        {IF_A8R8G8B8, 0x80FF00FF, IF_A8, 0, 0, 0, 0x80},
        {IF_A8R8G8B8, 0x80FF00FF, IF_A4R4G4B4, 0, 0, 0, 0x8F0F},
        {IF_A8R8G8B8, 0x80FF00FF, IF_A8R8G8B8, 1, 0xFF00FF, 0, 0x00FF00FF},
        {IF_A8R8G8B8, 0x80123456, IF_A8R8G8B8, 1, 0xFF00FF, 0, 0x80123456},
        {IF_R5G6B5, 0xF81F, IF_X1R5G5B5, 0, 0, 0, 0x7C1F},
        {IF_R5G6B5, 0xF81F, IF_A1R5G5B5, 1, 0xFF00FF, 0, 0x7C1F},
        {IF_A1R5G5B5, 0x801F, IF_A8R8G8B8, 0, 0, 0, 0xFF0000FF},
        {IF_A1R5G5B5, 0x001F, IF_A8R8G8B8, 0, 0, 0, 0x000000FF},
        {IF_A1R5G5B5, 0x001F, IF_R5G6B5, 0, 0, 0x00FF0000, 0xF800},
        {IF_A1R5G5B5, 0x801F, IF_R5G6B5, 0, 0, 0x00FF0000, 0x001F},
    };
    for (const Case& c : cases) {
        ImageData src;
        ASSERT_TRUE(src.CreateData(1, 1, c.from, 0));
        SetRaw(src, 0, 0, c.raw);
        // After the format come pitch, key flag, key, the region as x, y, width and height, and
        // the replacement. A pitch of 0 means tightly packed rows, and a region of zeros means the
        // whole image.
        ImageData* out = src.ConvertTo(c.to, 0, c.useKey, c.key, 0, 0, 0, 0, c.replacement);
        ASSERT_NE(out, nullptr) << c.from << " -> " << c.to;
        const u32 got = out->GetRawPixel(0, 0);
        // A mismatch is reported without leaving the test, so the image below is still deleted;
        // the caller owns what ConvertTo returns.
        EXPECT_EQ(got, c.expected) << c.from << " -> " << c.to << " raw " << std::hex << c.raw;
        delete out;
    }
}

TEST(ImageConvert, PalettedSources)
{
    ImageData src;
    ASSERT_TRUE(src.CreateData(2, 1, IF_PALETTED_8, 0));
    src.GetPalette().SetColor(5, 0x10, 0x20, 0x30);
    src.Data()[0] = 5;
    src.Data()[1] = 0;
    ImageData* argb = src.ConvertTo(IF_A8R8G8B8, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(argb->GetRawPixel(0, 0), 0xFF102030u);
    delete argb;
    ImageData* a1 = src.ConvertTo(IF_A1R5G5B5, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(a1, nullptr);
    // 0x10, 0x20, 0x30 shifted right by 3 are 2, 4 and 6, which pack to 0x0886; the alpha bit
    // makes it 0x8886.
    EXPECT_EQ(a1->GetRawPixel(0, 0), 0x8886u);
    delete a1;
    // Keyed by the first index with the key colour: index 0 is black.
    ImageData* keyed = src.ConvertTo(IF_A8R8G8B8, 0, 1, 0x000000, 0, 0, 0, 0, 0);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->GetRawPixel(1, 0), 0x00000000u);
    EXPECT_EQ(keyed->GetRawPixel(0, 0), 0xFF102030u);
    delete keyed;

    ImageData one;
    ASSERT_TRUE(one.CreateData(10, 2, IF_PALETTED_1, 0));
    one.GetPalette().SetColor(0, 1, 2, 3);
    one.GetPalette().SetColor(1, 200, 100, 50);
    one.Data()[0] = 0xA0; // pixels 0 and 2 set
    // Ten 1-bit pixels take 2 bytes, so row 1 starts at byte 2. Pixel 9 is the second bit from the
    // top of byte 3, which is 0x40.
    one.Data()[3] = 0x40; // row 1: pixel 9
    ImageData* eight = one.ConvertTo(IF_PALETTED_8, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(eight, nullptr);
    // The target has one byte per pixel, so the line grows from 2 bytes to 10.
    EXPECT_EQ(eight->LineSize(), 10);
    EXPECT_EQ(eight->GetRawPixel(0, 0), 1u);
    EXPECT_EQ(eight->GetRawPixel(1, 0), 0u);
    EXPECT_EQ(eight->GetRawPixel(2, 0), 1u);
    EXPECT_EQ(eight->GetRawPixel(9, 1), 1u);
    EXPECT_EQ(eight->GetPalette().Colour(0), 0x010203u);
    EXPECT_EQ(eight->GetPalette().Colour(1), 0xC86432u);
    delete eight;

    ImageData four;
    ASSERT_TRUE(four.CreateData(3, 1, IF_PALETTED_4, 0));
    four.GetPalette().SetColor(0xF, 9, 8, 7);
    // The high half of a byte is the left pixel: 0x0F holds indices 0 and 15, and 0xF0 holds 15
    // for the third pixel and an unused half.
    four.Data()[0] = 0x0F;
    four.Data()[1] = 0xF0;
    ImageData* rgb = four.ConvertTo(IF_X8R8G8B8, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(rgb, nullptr);
    // Index 0 was left black; the top byte is still filled with 0xFF, although this format has no
    // alpha.
    EXPECT_EQ(rgb->GetRawPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(rgb->GetRawPixel(1, 0), 0xFF090807u);
    EXPECT_EQ(rgb->GetRawPixel(2, 0), 0xFF090807u);
    delete rgb;
}

TEST(ImageConvert, MissingPairsFail)
{
    GrafikTest::LogLines log;
    // Conversions do not exist in both directions: IF_X8R8G8B8 to IF_A4R4G4B4 works in the table
    // above, but the way back from IF_A4R4G4B4 to IF_A8R8G8B8 fails. Such a pair must give null
    // and a log message, not an empty image.
    const u32 pairs[][2] = {{IF_A4R4G4B4, IF_A8R8G8B8}, {IF_PALETTED_2, IF_PALETTED_8}, {IF_X8R8G8B8, IF_PALETTED_2},
                            {IF_R5G6B5, IF_A8R8G8B8}, {IF_RESERVED_10, IF_R8G8B8}, {IF_X8R8G8B8, IF_PALETTED_8}};
    for (const auto& p : pairs) {
        ImageData src;
        ASSERT_TRUE(src.CreateData(2, 2, p[0], 0));
        EXPECT_EQ(src.ConvertTo(p[1], 0, 0, 0, 0, 0, 0, 0, 0), nullptr) << p[0] << " -> " << p[1];
    }
    EXPECT_TRUE(log.Contains("ImageData::ConvertInto missing conversion code from 9 to 7"));
}

TEST(ImageConvert, ToA8ExaminesEachPixelOnce)
{
    ImageData src;
    ASSERT_TRUE(src.CreateData(5, 2, IF_X8R8G8B8, 0));
    // The odd width and the single keyed pixel in the second row reveal a loop that skips or
    // repeats pixels, since the zero would then land somewhere else than x = 3.
    for (i32 x = 0; x < 5; ++x)
        SetRaw(src, x, 1, x == 3 ? 0x00FF00FF : 0x00010101);
    ImageData* a8 = src.ConvertTo(IF_A8, 0, 1, 0xFF00FF, 0, 0, 0, 0, 0);
    ASSERT_NE(a8, nullptr);
    EXPECT_EQ(a8->LineSize(), 5);
    for (i32 x = 0; x < 5; ++x)
        EXPECT_EQ(a8->GetRawPixel(x, 1), x == 3 ? 0u : 0xFFu);
    delete a8;
}

TEST(ImageConvert, RegionsAreBounded)
{
    GrafikTest::LogLines log;
    ImageData src;
    ASSERT_TRUE(src.CreateData(4, 4, IF_X8R8G8B8, 0));
    SetRaw(src, 3, 3, 0x00ABCDEF);
    // The region starts at (2, 2) and is 2 x 2, so source pixel (3, 3) arrives at (1, 1).
    ImageData* part = src.ConvertTo(IF_R8G8B8, 0, 0, 0, 2, 2, 2, 2, 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Width(), 2);
    EXPECT_EQ(part->GetRawPixel(1, 1), 0xABCDEFu);
    delete part;
    // 3 + 2 = 5 goes past the width of 4. Such a region is refused and not cut to size.
    EXPECT_EQ(src.ConvertTo(IF_R8G8B8, 0, 0, 0, 3, 3, 2, 2, 0), nullptr);
    EXPECT_EQ(src.ConvertTo(IF_R8G8B8, 0, 0, 0, -1, 0, 2, 2, 0), nullptr);
    // Source and target formats are equal here, and the bounds must still be checked.
    EXPECT_EQ(src.ConvertTo(IF_X8R8G8B8, 0, 0, 0, 3, 0, 2, 2, 0), nullptr);
    ImageData small;
    ASSERT_TRUE(small.CreateData(1, 1, IF_R8G8B8, 0));
    // Zeros select the full 4 x 4 source, which does not fit the 1 x 1 target.
    EXPECT_FALSE(src.ConvertInto(&small, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(src.ConvertInto(nullptr, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(log.Contains("ImageData::ConvertInto no targetdata"));
}

TEST(ImageConvert, SelfConversion)
{
    GrafikTest::LogLines log;
    ImageData img;
    ASSERT_TRUE(img.CreateData(3, 2, IF_X8R8G8B8, 0));
    SetRaw(img, 2, 1, 0x00123456);
    const u8* before = img.Data();
    EXPECT_TRUE(img.ConvertSelfTo(IF_X8R8G8B8, 0, 0, 0, 0, 0, 0, 0, 0));
    // With the same format and no key there is nothing to convert, so the buffer must stay where
    // it is and pointers to it remain usable.
    EXPECT_EQ(img.Data(), before);

    // A failed pair keeps the image whole.
    EXPECT_FALSE(img.ConvertSelfTo(IF_PALETTED_2, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(log.Contains("ImageData::ConvertSelfTo Unsupported Conversion 6 to 13"));
    EXPECT_EQ(img.ImageFormat(), u32(IF_X8R8G8B8));
    EXPECT_EQ(img.GetRawPixel(2, 1), 0x00123456u);

    // Partial regions are refused.
    EXPECT_FALSE(img.ConvertSelfTo(IF_R8G8B8, 0, 0, 0, 1, 0, 0, 0, 0));
    EXPECT_FALSE(img.ConvertSelfTo(IF_R8G8B8, 0, 0, 0, 0, 0, 2, 2, 0));
    EXPECT_EQ(img.ImageFormat(), u32(IF_X8R8G8B8));
    EXPECT_EQ(img.Width(), 3);

    // A region spelled out as the full 3 x 2 counts as whole and is accepted. The requested pitch
    // of 16 is kept, above the line size of 3 * 4 = 12.
    ASSERT_TRUE(img.ConvertSelfTo(IF_A8R8G8B8, 16, 1, 0x123456, 0, 0, 3, 2, 0));
    EXPECT_EQ(img.Pitch(), 16);
    EXPECT_EQ(img.LineSize(), 12);
    EXPECT_EQ(img.ColorKey(), 0x123456u);
    // This pixel has the key colour and the replacement is 0, so it keeps its colour with alpha 0;
    // the others become opaque.
    EXPECT_EQ(img.GetRawPixel(2, 1), 0x00123456u);
    EXPECT_EQ(img.GetRawPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(img.OwnsData(), 1);
}

TEST(ImageConvert, FourBitToEightKeepsPaletteInSelfConversion)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(2, 1, IF_PALETTED_4, 0));
    img.GetPalette().SetColor(3, 30, 31, 32);
    // The high half is pixel 0 with index 3, and pixel 1 has index 0.
    img.Data()[0] = 0x30;
    ASSERT_TRUE(img.ConvertSelfTo(IF_PALETTED_8, 0, 0, 0, 0, 0, 0, 0, 0));
    // The palette grows from 16 to 256 entries, and entry 3 must survive the swap of the image's
    // own data.
    EXPECT_EQ(img.GetPalette().Entries(), 256u);
    EXPECT_EQ(img.GetPalette().Colour(3), 0x1E1F20u);
    EXPECT_EQ(img.GetRawPixel(0, 0), 3u);
}

/*
 * Checks the storage side of ImageData: how CreateData works out line size, pitch and palette, how
 * copies and attached memory behave, and how pixels are addressed and read. A line size is the
 * bytes that hold pixels, while the pitch is the distance between rows and may be larger. Sizes
 * that are negative or too large must leave an empty image behind. The last tests cover the
 * expansion of pixels to 32-bit colour and the tables that relate formats, depths and alpha.
 */
#include "Common/Grafik/ImageData.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace Kelb::Graphic;

TEST(ImageData, CreateDataSizesAndPalettes)
{
    struct Case {
        u32 format;
        i32 width;
        i32 lineSize;
        u32 paletteEntries;
    };
    // Formats below 8 bits round up to whole bytes: 9 pixels of 4 bits take 5 bytes, 10 of 1 bit
    // take 2, and 5 of 2 bits take 2. The palette has one entry for each possible index, so 4 bits
    // give 16.
    const Case cases[] = {
        {IF_PALETTED_8, 7, 7, 256}, {IF_A1R5G5B5, 5, 10, 0},  {IF_X1R5G5B5, 5, 10, 0},
        {IF_R5G6B5, 5, 10, 0},      {IF_R8G8B8, 5, 15, 0},    {IF_X8R8G8B8, 5, 20, 0},
        {IF_A8R8G8B8, 5, 20, 0},    {IF_A8, 5, 5, 0},         {IF_A4R4G4B4, 5, 10, 0},
        {IF_PALETTED_4, 9, 5, 16},  {IF_PALETTED_1, 10, 2, 2}, {IF_PALETTED_2, 5, 2, 4},
    };
    for (const Case& c : cases) {
        ImageData img;
        ASSERT_TRUE(img.CreateData(c.width, 3, c.format, 0)) << c.format;
        EXPECT_EQ(img.LineSize(), c.lineSize) << c.format;
        // A pitch of 0 means the line size itself, without padding to 4 bytes.
        EXPECT_EQ(img.Pitch(), c.lineSize) << c.format;
        EXPECT_EQ(img.DataSize(), u64(c.lineSize) * 3) << c.format;
        EXPECT_EQ(img.GetPalette().Entries(), c.paletteEntries) << c.format;
        for (u64 i = 0; i < img.DataSize(); ++i)
            ASSERT_EQ(img.Data()[i], 0);
    }
    ImageData empty;
    // A width or height of zero is a valid, empty image, unlike a negative one.
    EXPECT_TRUE(empty.CreateData(0, 5, IF_R8G8B8, 0));
    EXPECT_TRUE(empty.CreateData(5, 0, IF_R8G8B8, 0));
    EXPECT_EQ(empty.DataSize(), 0u);
}

TEST(ImageData, CreateDataRefusesBadSizes)
{
    GrafikTest::LogLines log;
    // Width, height and pitch. 70000 * 70000 at 4 bytes is 19.6 billion bytes, more than 32 bits
    // can count, and the last entry is small except for its pitch.
    const i32 bad[][3] = {{-1, 4, 0}, {4, -1, 0}, {4, 4, -8}, {INT_MAX, INT_MAX, 0}, {70000, 70000, 0}, {4, 4, INT_MAX}};
    for (const auto& b : bad) {
        ImageData img;
        // A valid image is made first, so the checks below also show that a failed call drops the
        // old data and does not leave a stale size behind.
        img.CreateData(2, 2, IF_R8G8B8, 0);
        EXPECT_FALSE(img.CreateData(b[0], b[1], IF_X8R8G8B8, b[2])) << b[0] << " " << b[1];
        EXPECT_EQ(img.Data(), nullptr);
        EXPECT_EQ(img.Width(), 0);
        EXPECT_EQ(img.Height(), 0);
        EXPECT_EQ(img.DataSize(), 0u);
    }
    EXPECT_FALSE(log.Lines().empty());
}

TEST(ImageData, PitchBelowLineSizeIsRaised)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(10, 3, IF_X8R8G8B8, 8));
    // 8 bytes cannot hold 10 pixels of 4 bytes, so the pitch is raised to 40. The 64 below is
    // large enough and kept, giving 64 * 3 = 192 bytes.
    EXPECT_EQ(img.Pitch(), 40);
    ASSERT_TRUE(img.CreateData(10, 3, IF_X8R8G8B8, 64));
    EXPECT_EQ(img.Pitch(), 64);
    EXPECT_EQ(img.DataSize(), 192u);
}

TEST(ImageData, CopyTakesOwnPitchAndContent)
{
    ImageData src;
    ASSERT_TRUE(src.CreateData(3, 2, IF_PALETTED_8, 16));
    src.GetPalette().SetColor(4, 1, 2, 3);
    src.SetColorKey(0x123456);
    src.SetColorKeyFlag(1);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 3; ++x)
            src.PixelAddress(x, y)[0] = u8(y * 3 + x);
    ImageData copy(src);
    // The copy is packed to 3 bytes per row although the source uses 16, so rows have to be copied
    // one at a time.
    EXPECT_EQ(copy.Pitch(), 3);
    EXPECT_EQ(copy.GetPalette(), src.GetPalette());
    EXPECT_EQ(copy.ColorKey(), 0x123456u);
    EXPECT_EQ(copy.ColorKeyFlag(), 1);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 3; ++x)
            EXPECT_EQ(copy.GetRawPixel(x, y), u32(y * 3 + x));
    ImageData assigned;
    assigned = src;
    EXPECT_EQ(assigned.GetRawPixel(2, 1), 5u);
    // Self-assignment must not release the pixels before they are read.
    assigned = assigned;
    EXPECT_EQ(assigned.GetRawPixel(2, 1), 5u);
}

TEST(ImageData, AttachDataDoesNotOwn)
{
    u8* memory = new u8[32];
    std::memset(memory, 0xAB, 32);
    {
        ImageData img;
        img.AttachData(4, 2, 0, IF_X8R8G8B8, memory);
        // The pitch passed was 0, so it becomes 4 * 4 = 16, and two rows fill the 32 bytes
        // exactly.
        EXPECT_EQ(img.Pitch(), 16);
        EXPECT_EQ(img.OwnsData(), 0);
        EXPECT_EQ(img.GetRawPixel(3, 1), 0xABABABABu);
    }
    // The image has been destroyed by now. The memory must still be intact, because the test frees
    // it itself and a second delete would be an error.
    EXPECT_EQ(memory[31], 0xAB);
    delete[] memory;
}

TEST(ImageData, AddressesOutsideFallBackToStart)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(4, 4, IF_R8G8B8, 0));
    // A position outside the image gives the start of the data and not null, so a caller cannot
    // tell it from pixel (0, 0) and has to check the range itself.
    EXPECT_EQ(img.PixelAddress(-1, 0), img.Data());
    EXPECT_EQ(img.PixelAddress(0, 4), img.Data());
    EXPECT_EQ(img.PixelAddress(4, 0), img.Data());
    EXPECT_EQ(img.RowAddress(-1), img.Data());
    // Row 1 starts after 4 * 3 = 12 bytes, and pixel 1 lies 3 bytes further.
    EXPECT_EQ(img.PixelAddress(1, 1), img.Data() + 12 + 3);
    ImageData packed;
    ASSERT_TRUE(packed.CreateData(10, 1, IF_PALETTED_1, 0));
    // With 8 pixels to a byte, pixel 9 is in byte 1; the address does not tell which bit.
    EXPECT_EQ(packed.PixelAddress(9, 0), packed.Data() + 1);
}

TEST(ImageData, GetPixelExpands)
{
    struct Case {
        u32 format;
        u32 raw;
        u32 expected;
    };
    // The result is alpha, red, green, blue. Formats without alpha read as opaque, IF_A8 reads as
    // white with its value as alpha, and a clear alpha bit gives alpha 0 but keeps the colour.
    const Case cases[] = {
        {IF_A1R5G5B5, 0x801F, 0xFF0000FF}, {IF_X1R5G5B5, 0x001F, 0xFF0000FF}, {IF_R5G6B5, 0xF81F, 0xFFFF00FF},
        {IF_A4R4G4B4, 0xF00F, 0xFF0000FF}, {IF_A8, 0x80, 0x80FFFFFF},         {IF_A1R5G5B5, 0x7C00, 0x00FF0000},
        {IF_R8G8B8, 0x123456, 0xFF123456}, {IF_X8R8G8B8, 0x00123456, 0xFF123456},
        {IF_A8R8G8B8, 0x40123456, 0x40123456},
    };
    for (const Case& c : cases) {
        ImageData img;
        ASSERT_TRUE(img.CreateData(1, 1, c.format, 0));
        for (u32 i = 0; i < img.BytesPerPixel(); ++i)
            img.Data()[i] = u8(c.raw >> (8 * i));
        EXPECT_EQ(img.GetPixel(0, 0), c.expected) << c.format;
    }
    ImageData pal;
    ASSERT_TRUE(pal.CreateData(1, 1, IF_PALETTED_8, 0));
    pal.Data()[0] = 7;
    pal.GetPalette().SetColor(7, 0x10, 0x20, 0x30);
    EXPECT_EQ(pal.GetPixel(0, 0), 0xFF102030u);
}

TEST(ImageData, FormatTables)
{
    EXPECT_EQ(DepthToImageFormat(16), u32(IF_R5G6B5));
    EXPECT_EQ(DepthToImageFormat(32), u32(IF_X8R8G8B8));
    EXPECT_EQ(DepthToImageFormat(15), u32(IF_X1R5G5B5));
    EXPECT_EQ(DepthToImageFormat(12), u32(IF_UNKNOWN));
    // IF_X1R5G5B5 reports depth 16 here but 15 from BitsPerPixel below. Turning that 16 back into
    // a format gives IF_R5G6B5, so the way through the depth does not preserve the format.
    EXPECT_EQ(ImageFormatToDepth(IF_X1R5G5B5), 16u);
    ImageData img;
    img.CreateData(1, 1, IF_X1R5G5B5, 0);
    EXPECT_EQ(img.BitsPerPixel(), 15u);
    for (u32 f = 0; f <= 13; ++f)
        EXPECT_EQ(ImageFormatHasAlpha(f), f == 2 || f == 7 || f == 8 || f == 9) << f;
}

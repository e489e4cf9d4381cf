/*
 * Checks the image class in memory: run lists, line sizes, colour keys, depth conversion, cutting
 * and copying. The key ties these together, since it is stored in the image's own depth, decides
 * which pixels a run list treats as transparent and has to follow the pixels through each
 * conversion. Results that come back as raw pointers belong to the caller and go into a
 * unique_ptr.
 */
#include "Common/Grafik/Image.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Kelb::Graphic;

namespace {

// Copies the list so that it can be compared by value. The image must have one; before
// Compress(true) the pointer is null.
std::vector<u8> ListOf(const Image& img)
{
    return std::vector<u8>(img.CompressList(), img.CompressList() + img.CompressListSize());
}

} // namespace

TEST(Image, CompressRuns)
{
    const u8 K = 9;
    Image img(5, 1, 8, 0, K);
    const u8 row[] = {0, 0, K, K, 0};
    for (u32 x = 0; x < 5; ++x)
        img.SetPixel(x, 0, row[x]);
    // With false only the size is worked out and nothing is stored.
    EXPECT_EQ(img.Compress(false), 5u);
    EXPECT_EQ(img.CompressList(), nullptr);
    EXPECT_EQ(img.Compress(true), 5u);
    // A row starts with a 16-bit count of its run bytes, here 3. The low 7 bits of a run byte are
    // the length and the top bit means transparent: 2 drawn, 2 skipped, 1 drawn.
    EXPECT_EQ(ListOf(img), (std::vector<u8>{3, 0, 0x02, 0x82, 0x01}));
    EXPECT_TRUE(img.CompressListValid());

    Image wide(301, 2, 8, 0, K);
    wide.SetPixel(300, 0, K);
    for (u32 x = 0; x < 301; ++x)
        wide.SetPixel(x, 1, K);
    wide.Compress(true);
    // A run holds at most 127 pixels, so 300 drawn ones split into 127 + 127 + 46, followed by one
    // skipped. The second row is all key and shrinks to the single byte 0x80, a skip to the row's
    // end.
    EXPECT_EQ(ListOf(wide), (std::vector<u8>{4, 0, 0x7F, 0x7F, 0x2E, 0x81, 1, 0, 0x80}));
    EXPECT_TRUE(wide.CompressListValid());
}

TEST(Image, SizesAndKeys)
{
    // Lines are rounded up to whole bytes and no further: 3 pixels of 4 bits are 12 bits, so 2
    // bytes, and 3 pixels of 24 bits stay at 9.
    EXPECT_EQ(Image::LineSize(15, 3), 6u);
    EXPECT_EQ(Image::LineSize(4, 3), 2u);
    EXPECT_EQ(Image::LineSize(1, 9), 2u);
    EXPECT_EQ(Image::LineSize(24, 3), 9u);
    Image a(1, 1, 16, 0, 0);
    a.SetColorKey(0xFF00FF);
    EXPECT_EQ(a.ColorKey(), 0xF81Fu);
    // Widening has to reach full scale: 31 comes back as 255, not as 31 * 8 = 248.
    EXPECT_EQ(a.ColorKeyRGB(nullptr), 0xFF00FFu);
    Image b(1, 1, 15, 0, 0);
    b.SetColorKey(0xFF00FF);
    EXPECT_EQ(b.ColorKey(), 0x7C1Fu);
    Image c(1, 1, 8, 0, 3);
    Palette p;
    p.SetColor(3, 1, 2, 3);
    // At 8 bits the key is a palette index, so its colour can only be told with a palette.
    EXPECT_EQ(c.ColorKeyRGB(&p), 0x010203u);
    EXPECT_FALSE(Image(1, 1, 12, 0, 0).GetFaktor());
}

TEST(Image, CreateRefusesHugeSizes)
{
    GrafikTest::LogLines log;
    Image img;
    // The size needs more than 32 bits. A refused Create leaves an empty image, not one with a
    // width but no data.
    EXPECT_FALSE(img.Create(65535, 65535, 32, 0, 0));
    EXPECT_EQ(img.GetData(), nullptr);
    EXPECT_EQ(img.Width(), 0);
    EXPECT_EQ(img.GetSize(), 0u);
}

TEST(Image, FromImageData)
{
    GrafikTest::LogLines log;
    const std::pair<u32, u8> cases[] = {{IF_A1R5G5B5, 15}, {IF_X1R5G5B5, 15}, {IF_R5G6B5, 16}, {IF_A8R8G8B8, 32},
                                        {IF_PALETTED_4, 4}, {IF_A8, 8}, {IF_R8G8B8, 24}};
    for (const auto& [format, depth] : cases) {
        ImageData data;
        ASSERT_TRUE(data.CreateData(3, 2, format, 32));
        data.RowAddress(1)[0] = 0x5A;
        Image img(&data);
        EXPECT_EQ(img.Depth(), depth) << format;
        ASSERT_NE(img.GetData(), nullptr);
        // The marker at the start of row 1 must turn up exactly one image line further on,
        // whatever row step the source uses.
        EXPECT_EQ(img.GetData()[img.GetLineSize()], 0x5A) << format;
    }
    ImageData odd;
    // This format has no matching depth, so the image stays empty and the log names the format
    // number.
    ASSERT_TRUE(odd.CreateData(2, 2, IF_A4R4G4B4, 0));
    Image none(&odd);
    EXPECT_EQ(none.Depth(), 0);
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_TRUE(log.Contains("Cannot create image from ImageData Format 9"));
}

TEST(Image, ConvertCarriesTheColourKey)
{
    // 15 -> 24: key widened like the pixels, so keyed pixels stay keyed.
    Image img(2, 1, 15, 0, 0);
    img.SetColorKey(0xFF00FF);
    img.SetPixel(0, 0, img.ColorKey());
    img.SetPixel(1, 0, 0x03E0);
    img.Compress(true);
    // Green 0x03E0 is 31 of 31 and becomes 255; it has to survive the way over 32 and 16 bits and
    // come back as 0x03E0.
    ASSERT_TRUE(img.Convert(24, nullptr));
    EXPECT_EQ(img.Depth(), 24);
    EXPECT_EQ(img.GetPixel(0, 0), img.ColorKey());
    EXPECT_EQ(img.GetPixel(1, 0), 0x00FF00u);
    ASSERT_TRUE(img.Convert(32, nullptr));
    EXPECT_EQ(img.GetPixel(0, 0), img.ColorKey());
    ASSERT_TRUE(img.Convert(16, nullptr));
    EXPECT_EQ(img.ColorKey(), 0xF81Fu);
    EXPECT_EQ(img.GetPixel(0, 0), img.ColorKey());
    ASSERT_TRUE(img.Convert(15, nullptr));
    EXPECT_EQ(img.ColorKey(), 0x7C1Fu);
    EXPECT_EQ(img.GetPixel(1, 0), 0x03E0u);

    Image pal(1, 1, 8, 0, 2);
    Palette p;
    p.SetColor(2, 255, 0, 255);
    pal.SetPixel(0, 0, 2);
    // Indices mean nothing without a palette. The refusal leaves the image intact, as the next
    // call converts it.
    EXPECT_FALSE(pal.Convert(16, nullptr));
    ASSERT_TRUE(pal.Convert(16, &p));
    EXPECT_EQ(pal.ColorKey(), 0xF81Fu);
    EXPECT_EQ(pal.GetPixel(0, 0), 0xF81Fu);
    // Converting to the depth it already has returns false, and so does going down to 8 bits.
    EXPECT_FALSE(pal.Convert(16, &p));
    EXPECT_FALSE(pal.Convert(8, &p));
}

TEST(Image, SubImageClips)
{
    Image img(4, 3, 8, 0, 0);
    img.SetPixel(3, 2, 77);
    // The size is clipped to 4 - 2 = 2 by 3 - 1 = 2, and pixel (3, 2) moves to (1, 1). A corner at
    // or past the edge gives null.
    std::unique_ptr<Image> sub(img.SubImage(2, 1, 10, 10));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Width(), 2);
    EXPECT_EQ(sub->Height(), 2);
    EXPECT_EQ(sub->GetPixel(1, 1), 77u);
    EXPECT_EQ(img.SubImage(4, 0, 1, 1), nullptr);
    EXPECT_EQ(img.SubImage(0, 3, 1, 1), nullptr);
    EXPECT_EQ(Image().SubImage(0, 0, 1, 1), nullptr);

    Image bits(10, 1, 1, 0, 0);
    // The leftmost pixel is the top bit: pixel 8 is 0x80 and pixel 9 is 0x40. Cutting at 8 moves
    // the byte to the front unchanged.
    bits.GetData()[1] = 0x40; // pixel 9
    std::unique_ptr<Image> tail(bits.SubImage(8, 0, 2, 1));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->GetData()[0], 0x40);
}

TEST(Image, CopiesAreDeep)
{
    Image img(2, 2, 32, 0, 5);
    img.SetPixel(1, 1, 0xDEADBEEF);
    img.Compress(true);
    Image copy(img);
    EXPECT_EQ(copy.GetPixel(1, 1), 0xDEADBEEFu);
    EXPECT_EQ(copy.ColorKey(), 5u);
    EXPECT_EQ(ListOf(copy), ListOf(img));
    EXPECT_NE(copy.GetData(), img.GetData());
    // Assigning an image to itself must not release the pixels before they are copied.
    copy = copy;
    EXPECT_EQ(copy.GetPixel(1, 1), 0xDEADBEEFu);
    std::unique_ptr<ImageData> data(img.ToImageData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->ImageFormat(), u32(IF_X8R8G8B8));
    // The unused top byte is carried over too, not cleared.
    EXPECT_EQ(data->GetRawPixel(1, 1), 0xDEADBEEFu);
}

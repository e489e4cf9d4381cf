/*
 * Checks the BMP reader and writer through real files in a temporary directory. Pictures are saved
 * and loaded again for each pixel format, and saved bytes are compared with known offsets. Other
 * files are put together byte by byte from a header helper, which gives the tests headers, offsets
 * and run-length streams of their own choosing. The last test feeds damaged or oversized input:
 * some of it has to load clipped, the rest has to return null.
 */
#include "FormatTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace Kelb::Graphic;
using GrafikTest::Bytes;

namespace {

// File header and a 40-byte information header.
Bytes BmpHeader(i32 width, i32 height, u32 bits, u32 compression, u32 coloursUsed, u32 pixelOffset,
                u32 headerSize = 40)
{
    // The file size and image size fields stay 0, so the files that load from here also show that
    // the reader does not depend on them.
    Bytes b;
    b.u8('B').u8('M').u32(0).u32(0).u32(pixelOffset);
    // The casts keep the sign bits, so a height of -2 reaches the file as a negative number, which
    // means top row first.
    b.u32(headerSize).u32(u32(width)).u32(u32(height)).u16(1).u16(bits).u32(compression).u32(0).u32(0).u32(0);
    b.u32(coloursUsed).u32(0);
    // Pads a longer header with zeros to its declared size, so that the palette starts where the
    // reader looks for it.
    if (headerSize > 40)
        b.fill(headerSize - 40, 0);
    return b;
}

std::unique_ptr<ImageData> LoadBytes(const GrafikTest::TempDir& dir, const Bytes& b, const char* name = "x.bmp")
{
    // Calls that leave out the name write to the same file, so each replaces the one before.
    GrafikTest::WriteBytes(dir.File(name), b.v);
    return GrafikTest::LoadWith(FormatBMPInstance(), dir.File(name));
}

} // namespace

TEST(FormatBMP, RoundTripPerPixelFormat)
{
    GrafikTest::TempDir dir;
    for (u32 format : {IF_PALETTED_8, IF_X1R5G5B5, IF_R8G8B8, IF_X8R8G8B8, IF_PALETTED_4, IF_PALETTED_1}) {
        // Five pixels per row do not end on a four-byte boundary in most of these formats: 24 bits
        // take 15 bytes and need one of padding.
        auto img = GrafikTest::Pattern(format, 5, 3, 40);
        const std::string path = dir.File("rt" + std::to_string(format) + ".bmp");
        ASSERT_TRUE(FormatBMPInstance().Save(Kelb::String(path.c_str()), img.get(), nullptr)) << format;
        auto back = GrafikTest::LoadWith(FormatBMPInstance(), path);
        ASSERT_NE(back, nullptr) << format;
        EXPECT_EQ(back->ImageFormat(), format);
        EXPECT_TRUE(GrafikTest::SamePixels(*img, *back)) << format;
        if (img->HasPalette()) {
            EXPECT_EQ(back->GetPalette(), img->GetPalette()) << format;
        }
    }
}

TEST(FormatBMP, SavedLayout)
{
    GrafikTest::TempDir dir;
    auto rgb = GrafikTest::Pattern(IF_R8G8B8, 3, 2);
    ASSERT_TRUE(FormatBMPInstance().Save(Kelb::String(dir.File("a.bmp").c_str()), rgb.get(), nullptr));
    auto bytes = GrafikTest::ReadBytes(dir.File("a.bmp"));
    // 54 header bytes and two rows of 9 + 3 padding bytes make 78.
    ASSERT_EQ(bytes.size(), 78u);
    EXPECT_EQ(bytes[2], 78);
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[54], rgb->RowAddress(1)[0]); // bottom row first

    auto pal = GrafikTest::Pattern(IF_PALETTED_8, 4, 1);
    ASSERT_TRUE(FormatBMPInstance().Save(Kelb::String(dir.File("p.bmp").c_str()), pal.get(), nullptr));
    bytes = GrafikTest::ReadBytes(dir.File("p.bmp"));
    // A palette of 256 four-byte entries follows the headers: 54 + 1024.
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 1078);

    auto x555 = GrafikTest::Pattern(IF_X1R5G5B5, 2, 2);
    // A palette attached to a 16-bit picture must not reach the file: the pixels still start at
    // 54, with bit count 16 and compression 0.
    x555->GetPalette().Create(16);
    ASSERT_TRUE(FormatBMPInstance().Save(Kelb::String(dir.File("s.bmp").c_str()), x555.get(), nullptr));
    bytes = GrafikTest::ReadBytes(dir.File("s.bmp"));
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[28], 16);
    EXPECT_EQ(bytes[30], 0);

    for (u32 format : {IF_R5G6B5, IF_A8R8G8B8, IF_A1R5G5B5})
        EXPECT_FALSE(FormatBMPInstance().CanSave(GrafikTest::Pattern(format, 1, 1).get()));
    EXPECT_FALSE(FormatBMPInstance().CanSave(nullptr));
}

TEST(FormatBMP, ReadsHeadersAndOffsets)
{
    GrafikTest::TempDir dir;
    // 8 bits, 16 colours used, a 108-byte header and a gap before the pixels.
    Bytes b = BmpHeader(2, -2, 8, 0, 16, 14 + 108 + 64 + 10, 108);
    for (u32 i = 0; i < 16; ++i)
        b.u8(i).u8(i + 1).u8(i + 2).u8(0);
    b.fill(10, 0xEE);
    // Two pixels and two padding bytes per row.
    b.raw({3, 4, 0, 0, 5, 6, 0, 0});
    auto img = LoadBytes(dir, b);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetRawPixel(0, 0), 3u); // top-down
    EXPECT_EQ(img->GetRawPixel(1, 1), 6u);
    EXPECT_EQ(img->GetPalette().Colour(2), 0x040302u);
    // Entries past the 16 stored ones read as black.
    EXPECT_EQ(img->GetPalette().Colour(16), 0u);

    // 16-bit bit fields 5-6-5 read as 5-5-5.
    Bytes f = BmpHeader(1, 1, 16, 3, 0, 66);
    f.u32(0xF800).u32(0x07E0).u32(0x001F).u16(0xFFFF).u16(0);
    auto bf = LoadBytes(dir, f);
    ASSERT_NE(bf, nullptr);
    EXPECT_EQ(bf->ImageFormat(), u32(IF_X1R5G5B5));
    // Green drops from six bits to five: 63 becomes 31, so white is 0x7FFF.
    EXPECT_EQ(bf->GetRawPixel(0, 0), 0x7FFFu);
}

TEST(FormatBMP, RleDecoding)
{
    GrafikTest::TempDir dir;
    Bytes b = BmpHeader(3, 2, 8, 1, 2, 54 + 8);
    b.fill(8, 0);
    // A run of three 7s, end of line, a run of one 2, end of bitmap.
    b.raw({3, 7, 0, 0, 1, 2, 0, 1});
    auto img = LoadBytes(dir, b);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetRawPixel(0, 1), 7u); // first stored row is the bottom row
    EXPECT_EQ(img->GetRawPixel(2, 1), 7u);
    EXPECT_EQ(img->GetRawPixel(0, 0), 2u);

    // With a colour count of 0, a 4-bit file carries all 16 entries, 64 bytes.
    Bytes four = BmpHeader(5, 1, 4, 2, 0, 54 + 64);
    four.fill(64, 0);
    // An RLE4 run alternates the two nibbles: five pixels of 0x12 are 1, 2, 1, 2, 1, stored as 12
    // 12 10.
    four.raw({5, 0x12, 0, 1});
    auto img4 = LoadBytes(dir, four);
    ASSERT_NE(img4, nullptr);
    EXPECT_EQ(img4->Data()[0], 0x12);
    EXPECT_EQ(img4->Data()[1], 0x12);
    EXPECT_EQ(img4->Data()[2], 0x10);
}

TEST(FormatBMP, HostileFilesFailOrClip)
{
    GrafikTest::TempDir dir;
    GrafikTest::LogLines log;
    // Runs, literals and deltas far past the image are clipped.
    Bytes rle = BmpHeader(4, 2, 8, 1, 0, 54 + 1024);
    rle.fill(1024, 0);
    // The first run fills the four pixels of the bottom row with 9. What follows moves or writes
    // beyond the image and must not overwrite that row.
    rle.raw({255, 9, 0, 2, 255, 255, 0, 0, 0, 200}).fill(200, 5).raw({0, 2, 200, 0, 255, 1, 0, 0, 255, 3, 0, 1});
    auto clipped = LoadBytes(dir, rle);
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(clipped->GetRawPixel(3, 1), 9u);

    // RLE4 literal longer than the row.
    Bytes rle4 = BmpHeader(3, 1, 4, 2, 0, 54 + 64);
    rle4.fill(64, 0);
    // 255 pixels take 128 bytes at two per byte. That is already even, so no padding byte follows.
    rle4.raw({0, 255}).fill(128, 0xAB).raw({0, 1});
    EXPECT_NE(LoadBytes(dir, rle4), nullptr);

    // Colour count far beyond 256.
    Bytes many = BmpHeader(1, 1, 8, 0, 100000, 0);
    many.fill(4096, 1);
    EXPECT_NE(LoadBytes(dir, many), nullptr);

    // Rows that the file cannot hold are refused before the picture is allocated; only the
    // last row's padding may be missing.
    Bytes shortRows = BmpHeader(4, 4, 24, 0, 0, 54);
    shortRows.fill(5, 0xFF);
    EXPECT_EQ(LoadBytes(dir, shortRows), nullptr);
    EXPECT_TRUE(log.Contains("needs more than the file's"));
    Bytes unpadded = BmpHeader(1, 2, 24, 0, 0, 54);
    // One pixel is 3 bytes and 1 of padding; the second row comes without its padding.
    unpadded.fill(4 + 3, 0x11);
    EXPECT_NE(LoadBytes(dir, unpadded), nullptr);
    // A run-length picture of 2^24 pixels and more in a few bytes.
    Bytes hugeRle = BmpHeader(8192, 8192, 8, 1, 0, 54 + 1024);
    hugeRle.fill(1024, 0).raw({0, 1});
    EXPECT_EQ(LoadBytes(dir, hugeRle), nullptr);
    EXPECT_TRUE(log.Contains("run-length picture is too large"));

    const Bytes refused[] = {
        BmpHeader(2, 2, 24, 4, 0, 54).fill(16, 0),             // compression it cannot read
        BmpHeader(2, 2, 24, 1, 0, 54).fill(16, 0),             // RLE8 on 24 bits
        BmpHeader(2, 2, 7, 0, 0, 54).fill(16, 0),              // bit count
        BmpHeader(-2, 2, 24, 0, 0, 54).fill(16, 0),            // negative width
        BmpHeader(2, i32(0x80000000u), 24, 0, 0, 54),           // height that has no magnitude
        BmpHeader(100000, 100000, 32, 0, 0, 54).fill(16, 0),   // too large
        BmpHeader(2, 2, 24, 0, 0, 54, 12).fill(16, 0),         // core header
        BmpHeader(2, 2, 16, 3, 0, 66).u32(0xF00).u32(0xF0).u32(0xF).fill(8, 0), // bit fields
        Bytes().raw({'B', 'M', 0, 0}),                         // no header
    };
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i)
        EXPECT_EQ(LoadBytes(dir, refused[i]), nullptr) << i;
    // The log is shared by the loop above; this message belongs to the entry with 7 bits per
    // pixel.
    EXPECT_TRUE(log.Contains("CFormatBMP::Load  biBitCount 7 not supported yet."));
}

/*
 * Checks the TGA reader and writer with files saved from patterns and with files built byte by
 * byte. The header helper sets the fields the tests vary, and pixel data, colour maps or packets
 * are appended to it before the file is written and loaded. Together the tests cover row order,
 * colour maps, run-length packets, size checks made before allocation, and recognition by footer
 * or name.
 */
#include "FormatTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace Kelb::Graphic;
using GrafikTest::Bytes;

namespace {

Bytes TgaHeader(u32 idLength, u32 mapType, u32 type, u32 mapFirst, u32 mapLength, u32 mapEntry, u32 width,
                u32 height, u32 bits, u32 descriptor)
{
    // Makes the fixed 18-byte header; the four zero bytes are the image origin.
    Bytes b;
    b.u8(idLength).u8(mapType).u8(type).u16(mapFirst).u16(mapLength).u8(mapEntry).u16(0).u16(0);
    b.u16(width).u16(height).u8(bits).u8(descriptor);
    return b;
}

std::unique_ptr<ImageData> LoadBytes(const GrafikTest::TempDir& dir, const Bytes& b)
{
    GrafikTest::WriteBytes(dir.File("x.tga"), b.v);
    return GrafikTest::LoadWith(FormatTGAInstance(), dir.File("x.tga"));
}

} // namespace

TEST(FormatTGA, RoundTripPerPixelFormat)
{
    GrafikTest::TempDir dir;
    // Pairs the saved format with the one expected back. A 32-bit picture loads as A8R8G8B8 even
    // when it was saved without alpha.
    const std::pair<u32, u32> cases[] = {{IF_PALETTED_8, IF_PALETTED_8}, {IF_X1R5G5B5, IF_X1R5G5B5},
                                         {IF_R8G8B8, IF_R8G8B8},         {IF_X8R8G8B8, IF_A8R8G8B8},
                                         {IF_A8R8G8B8, IF_A8R8G8B8}};
    for (const auto& [format, loaded] : cases) {
        auto img = GrafikTest::Pattern(format, 5, 3, 32);
        const std::string path = dir.File("rt" + std::to_string(format) + ".tga");
        ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(path.c_str()), img.get(), nullptr)) << format;
        auto back = GrafikTest::LoadWith(FormatTGAInstance(), path);
        ASSERT_NE(back, nullptr) << format;
        EXPECT_EQ(back->ImageFormat(), loaded);
        EXPECT_TRUE(GrafikTest::SamePixels(*img, *back)) << format;
        if (img->HasPalette()) {
            EXPECT_EQ(back->GetPalette(), img->GetPalette());
        }
    }
    auto argb = GrafikTest::Pattern(IF_A8R8G8B8, 2, 2);
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(dir.File("a.tga").c_str()), argb.get(), nullptr));
    auto bytes = GrafikTest::ReadBytes(dir.File("a.tga"));
    // Byte 16 is the pixel depth and byte 17 the descriptor, where 0 means the bottom row comes
    // first.
    EXPECT_EQ(bytes[16], 32);
    EXPECT_EQ(bytes[17], 0);
    auto pal = GrafikTest::Pattern(IF_PALETTED_8, 2, 2);
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(dir.File("p.tga").c_str()), pal.get(), nullptr));
    // 18 header bytes, 256 map entries of three bytes, and four pixels.
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("p.tga")).size(), 18u + 768 + 4);

    // A 24-bit picture with a mask is written with the mask as alpha.
    auto rgb = GrafikTest::Pattern(IF_R8G8B8, 2, 1);
    auto mask = GrafikTest::Pattern(IF_A8, 2, 1);
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(dir.File("m.tga").c_str()), rgb.get(), mask.get()));
    auto masked = GrafikTest::LoadWith(FormatTGAInstance(), dir.File("m.tga"));
    ASSERT_NE(masked, nullptr);
    // The alpha read back has to match the mask byte of the same pixel.
    EXPECT_EQ(masked->GetRawPixel(1, 0) >> 24, u32(mask->Data()[1]));
}

TEST(FormatTGA, RowOrderIdFieldAndMaps)
{
    GrafikTest::TempDir dir;
    // Descriptor 0 stores the bottom row first, so bytes 1 to 6 land in row 1. Colours are stored
    // blue first, and rows have no padding.
    Bytes bottomUp = TgaHeader(0, 0, 2, 0, 0, 0, 2, 2, 24, 0);
    bottomUp.raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    auto img = LoadBytes(dir, bottomUp);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetRawPixel(0, 1), 0x030201u);
    EXPECT_EQ(img->GetRawPixel(0, 0), 0x090807u);

    // Descriptor 0x20 means top row first. The five identification bytes come before the pixels
    // and have to be skipped, or the pixel would read as 0xEEEEEE.
    Bytes id = TgaHeader(5, 0, 2, 0, 0, 0, 1, 1, 24, 0x20);
    id.fill(5, 0xEE).raw({1, 2, 3});
    img = LoadBytes(dir, id);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetRawPixel(0, 0), 0x030201u);

    Bytes grey = TgaHeader(0, 0, 3, 0, 0, 0, 1, 1, 8, 0).u8(7);
    img = LoadBytes(dir, grey);
    ASSERT_NE(img, nullptr);
    // A grey file has no map, so the reader supplies a ramp in which entry 200 is 200 in each
    // channel, 0xC8.
    EXPECT_EQ(img->GetPalette().Colour(200), 0xC8C8C8u);

    // The map starts at entry 16, so the second stored colour belongs to entry 17. Its bytes 1,
    // 0x10, 0x20 are blue, green and red.
    Bytes map = TgaHeader(0, 1, 1, 16, 4, 24, 1, 1, 8, 0);
    for (u32 i = 0; i < 4; ++i)
        map.u8(i).u8(0x10).u8(0x20);
    map.u8(17);
    img = LoadBytes(dir, map);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetPalette().Colour(17), 0x201001u);
    EXPECT_EQ(img->GetPalette().Colour(15), 0u);

    // Entries read by their own size (16 bits) and dropped past 256.
    Bytes map16 = TgaHeader(0, 1, 1, 250, 10, 16, 1, 1, 8, 0);
    for (u32 i = 0; i < 10; ++i)
        map16.u16(0x7C00);
    map16.u8(255);
    img = LoadBytes(dir, map16);
    ASSERT_NE(img, nullptr);
    // 0x7C00 is full red in five bits, widened to 0xFF.
    EXPECT_EQ(img->GetPalette().Colour(255), 0xFF0000u);
    EXPECT_EQ(img->GetRawPixel(0, 0), 255u);

    // The top bit is set above full blue. The picture is still treated as having no alpha, and the
    // pixel reads as opaque blue.
    Bytes x16 = TgaHeader(0, 0, 2, 0, 0, 0, 1, 1, 16, 0).u16(0x801F);
    img = LoadBytes(dir, x16);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->ImageFormat(), u32(IF_X1R5G5B5));
    EXPECT_EQ(img->GetPixel(0, 0), 0xFF0000FFu);
}

TEST(FormatTGA, RunLengthPackets)
{
    GrafikTest::TempDir dir;
    Bytes b = TgaHeader(0, 0, 10, 0, 0, 0, 3, 2, 24, 0x20);
    // 0x83 is a run of 4 pixels and crosses from row 0 into row 1; 0x01 is a literal of 2.
    // Together they fill the 6 pixels.
    b.raw({0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
    auto img = LoadBytes(dir, b);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetRawPixel(2, 0), 0x030201u);
    EXPECT_EQ(img->GetRawPixel(0, 1), 0x030201u);
    EXPECT_EQ(img->GetRawPixel(1, 1), 0x060504u);
    EXPECT_EQ(img->GetRawPixel(2, 1), 0x090807u);

    // Packets that run past the image, and a literal cut off by the end of the file.
    Bytes over = TgaHeader(0, 0, 10, 0, 0, 0, 2, 2, 32, 0);
    // Each packet repeats its colour 128 times for a picture of four pixels. The first one fills
    // it, and the second must not change it.
    over.raw({0xFF, 1, 2, 3, 4, 0xFF, 9, 9, 9, 9});
    img = LoadBytes(dir, over);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetRawPixel(1, 0), 0x04030201u);
    Bytes cut = TgaHeader(0, 0, 10, 0, 0, 0, 4, 4, 32, 0);
    // The literal announces 128 pixels but only five bytes follow, one pixel and a part. The file
    // still loads.
    cut.raw({0x7F, 1, 2, 3, 4, 5});
    EXPECT_NE(LoadBytes(dir, cut), nullptr);
}

TEST(FormatTGA, RefusedFiles)
{
    GrafikTest::TempDir dir;
    // In turn: an unsupported depth, an unsupported type, a size beyond reason, and a file shorter
    // than its header.
    EXPECT_EQ(LoadBytes(dir, TgaHeader(0, 0, 2, 0, 0, 0, 2, 2, 12, 0).fill(16, 0)), nullptr);
    EXPECT_EQ(LoadBytes(dir, TgaHeader(0, 0, 32, 0, 0, 0, 2, 2, 24, 0).fill(16, 0)), nullptr);
    EXPECT_EQ(LoadBytes(dir, TgaHeader(0, 0, 2, 0, 0, 0, 65535, 65535, 32, 0)), nullptr);
    EXPECT_EQ(LoadBytes(dir, Bytes().raw({0, 0, 2})), nullptr);
    // Sizes the data cannot hold, refused before the picture is allocated: plain rows short
    // of their bytes, and more run-length pixels than packets of the file can give.
    GrafikTest::LogLines log;
    // Two rows of two 3-byte pixels need 12 bytes; 11 are there.
    EXPECT_EQ(LoadBytes(dir, TgaHeader(0, 0, 2, 0, 0, 0, 2, 2, 24, 0).fill(11, 0)), nullptr);
    // Four bytes hold one packet, at most 128 pixels, while 4096 by 4096 asks for over 16 million.
    EXPECT_EQ(LoadBytes(dir, TgaHeader(0, 0, 10, 0, 0, 0, 4096, 4096, 24, 0).raw({0xFF, 1, 2, 3})), nullptr);
    EXPECT_TRUE(log.Contains("does not fit the file's"));
    // Exactly enough: one packet of 128 pixels.
    EXPECT_NE(LoadBytes(dir, TgaHeader(0, 0, 10, 0, 0, 0, 128, 1, 24, 0).raw({0xFF, 1, 2, 3})), nullptr);
    EXPECT_NE(LoadBytes(dir, TgaHeader(0, 0, 2, 0, 0, 0, 2, 2, 24, 0).fill(12, 0)), nullptr);
    EXPECT_FALSE(FormatTGAInstance().CanSave(GrafikTest::Pattern(IF_R5G6B5, 1, 1).get()));
    EXPECT_FALSE(FormatTGAInstance().CanSave(nullptr));
}

TEST(FormatTGA, FooterOrName)
{
    GrafikTest::TempDir dir;
    // The footer is 26 bytes: eight for two offsets, the 16-character signature, a dot and a zero.
    Bytes b = TgaHeader(0, 0, 2, 0, 0, 0, 1, 1, 24, 0).raw({1, 2, 3}).fill(8, 0);
    for (const char* c = "TRUEVISION-XFILE"; *c; ++c)
        b.u8(u8(*c));
    b.u8('.').u8(0);
    GrafikTest::WriteBytes(dir.File("footer.img"), b.v);
    // The extension is not a TGA one, so the footer alone identifies this file.
    EXPECT_TRUE(FormatTGAInstance().IsFileOfType(Kelb::String(dir.File("footer.img").c_str())));
    // A matching name is enough, in any case, even though no such file was written.
    EXPECT_TRUE(FormatTGAInstance().IsFileOfType(Kelb::String("missing.TgA")));
    EXPECT_FALSE(FormatTGAInstance().IsFileOfType(Kelb::String("missing.img")));
}

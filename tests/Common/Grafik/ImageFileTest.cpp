/*
 * Checks how palettes and single images are read from and written to files and memory streams. The
 * fixtures are built byte by byte or saved by the class under test, then loaded and compared by
 * pixel, colour key or log text. Refused input has to return false, and a palette has to keep its
 * former colours when that happens.
 */
#include "Common/Grafik/Image.h"
#include "Common/Grafik/Palette.h"
#include "TestUtil.h"
#include "foundation/MemoryStream.h"

#include <gtest/gtest.h>

using namespace Kelb::Graphic;
using GrafikTest::Bytes;

TEST(PaletteFile, SaveLoadAndRefusal)
{
    GrafikTest::TempDir dir;
    GrafikTest::LogLines log;
    Palette p;
    // The products wrap at 256, so entry 200 becomes 200, 144, 88; differing channels show up any
    // swap in their order.
    for (u32 i = 0; i < 256; ++i)
        p.SetColor(i, u8(i), u8(i * 2), u8(i * 3));
    const std::string path = dir.File("p.pal");
    ASSERT_TRUE(p.Save(path.c_str()));
    // 6 header bytes (type, depth, 32-bit length) and 256 x 3 colour bytes make 6 + 768 = 774.
    EXPECT_EQ(GrafikTest::ReadBytes(path).size(), 774u);
    Palette back(0);
    ASSERT_TRUE(back.Load(path.c_str()));
    EXPECT_EQ(back, p);

    auto bytes = GrafikTest::ReadBytes(path);
    // Byte 1 is the depth. Changing it alone must cause the refusal, before any colour in the
    // palette is replaced.
    bytes[1] = 16;
    GrafikTest::WriteBytes(path, bytes);
    EXPECT_FALSE(back.Load(path.c_str()));
    EXPECT_TRUE(log.Contains("Fehler: Palette.Load Wrong Paletteformat."));
    EXPECT_EQ(back, p);

    // Ten bytes fill entries 0 to 2 and one byte of entry 3. Entry 4 held 4, 8, 12 until now, so
    // reading 0 shows that the old colours do not survive a short raw file.
    GrafikTest::WriteBytes(dir.File("raw.pal"), std::vector<unsigned char>(10, 7));
    ASSERT_TRUE(back.LoadPAL(dir.File("raw.pal").c_str()));
    EXPECT_EQ(back.Colour(2), 0x070707u);
    EXPECT_EQ(back.Colour(4), 0u);
    EXPECT_FALSE(back.Load(dir.File("missing.pal").c_str()));
    EXPECT_TRUE(log.Contains("Fehler: Palette.Load Could'nt load"));
}

TEST(ImageFile, LoadAtIsBounded)
{
    GrafikTest::TempDir dir;
    // 65535 x 65535 at 32 bits: refused, no allocation.
    GrafikTest::WriteBytes(dir.File("big.zub"), Bytes().u8(1).u8(32).u32(1).u16(65535).u16(65535).u32(0).v);
    // The 14-byte header asks for 65535 x 65535 x 4 bytes, about 17 GB, which a 32-bit size cannot
    // hold.
    Image big;
    EXPECT_FALSE(big.Load(dir.File("big.zub").c_str()));
    EXPECT_EQ(big.GetData(), nullptr);
    // Animation files and unknown depths are not single images.
    GrafikTest::WriteBytes(dir.File("anim.zub"), Bytes().u8(8).u8(8).u32(1).u32(3).v);
    EXPECT_FALSE(big.Load(dir.File("anim.zub").c_str()));
    GrafikTest::WriteBytes(dir.File("odd.zub"), Bytes().u8(1).u8(200).u32(1).u16(2).u16(2).u32(0).v);
    EXPECT_FALSE(big.Load(dir.File("odd.zub").c_str()));
    // A picture larger than the data behind it is refused before it is allocated.
    GrafikTest::WriteBytes(dir.File("short.zub"), Bytes().u8(1).u8(8).u32(1).u16(4).u16(4).u32(0).raw({9}).v);
    Image part;
    GrafikTest::LogLines log;
    EXPECT_FALSE(part.Load(dir.File("short.zub").c_str()));
    EXPECT_EQ(part.GetData(), nullptr);
    EXPECT_TRUE(log.Contains("Fehler: Image.LoadAt 4 x 4 at depth 8 needs more than the 1 bytes left."));
    GrafikTest::WriteBytes(dir.File("whole.zub"),
                           Bytes().u8(1).u8(8).u32(1).u16(2).u16(2).u32(0).raw({9, 8, 7, 6}).v);
    ASSERT_TRUE(part.Load(dir.File("whole.zub").c_str()));
    // Rows lie top first without padding, 9 8 above 7 6, so (1, 1) is the last byte.
    EXPECT_EQ(part.GetPixel(1, 1), 6u);
    EXPECT_FALSE(part.Load(dir.File("missing.zub").c_str()));
}

TEST(ImageFile, SaveLoadKeepsKeyAndRunList)
{
    GrafikTest::TempDir dir;
    Image img(3, 2, 16, 0, 0);
    img.SetColorKey(0xFF00FF);
    // ColorKey() gives the key already converted to 16 bits; the RGB value 0xFF00FF would not
    // match it.
    img.SetPixel(1, 1, img.ColorKey());
    const std::string path = dir.File("k.zub");
    ASSERT_TRUE(img.Save(path.c_str(), true, nullptr)); // the run list is built when missing
    // Type byte 5 marks an image followed by its run list; the plain images in these fixtures
    // carry 1.
    EXPECT_EQ(GrafikTest::ReadBytes(path)[0], 5);
    Image back(path.c_str());
    EXPECT_EQ(back.Depth(), 16);
    EXPECT_EQ(back.ColorKey(), 0xF81Fu);
    EXPECT_TRUE(back.CompressListValid());
    EXPECT_EQ(back.GetPixel(1, 1), 0xF81Fu);
}

TEST(ImageFile, BtnAndTgaLayouts)
{
    GrafikTest::TempDir dir;
    GrafikTest::WriteBytes(dir.File("b.btn"), Bytes().u16(2).u16(1).u16(0x7C00).u16(0x001F).v);
    Image btn;
    ASSERT_TRUE(btn.LoadBTN(dir.File("b.btn").c_str(), 16));
    // 16 bits are asked for, but the pixels are taken as 5-5-5 words and the image reports depth
    // 15.
    EXPECT_EQ(btn.Depth(), 15);
    EXPECT_EQ(btn.GetPixel(1, 0), 0x001Fu);

    Bytes tga;
    tga.u8(0).u8(0).u8(2).u16(0).u16(0).u8(0).u16(0).u16(0).u16(1).u16(2).u8(24).u8(0).raw({1, 2, 3, 4, 5, 6});
    GrafikTest::WriteBytes(dir.File("t.tga"), tga.v);
    Image t;
    ASSERT_TRUE(t.LoadTGA(dir.File("t.tga").c_str()));
    // TGA stores blue first, and descriptor 0 means the bottom row comes first: bytes 1, 2, 3
    // become 0x030201 at y = 1.
    EXPECT_EQ(t.GetPixel(0, 1), 0x030201u);
    EXPECT_EQ(t.GetPixel(0, 0), 0x060504u);
    // Type 10 is run-length coded true colour, which LoadTGA refuses; the rest of the header is
    // unchanged.
    tga.v[2] = 10;
    GrafikTest::WriteBytes(dir.File("r.tga"), tga.v);
    EXPECT_FALSE(t.LoadTGA(dir.File("r.tga").c_str()));
}

TEST(ImageFile, StreamsInMemory)
{
    // Key 7, the pixels 7 and 1, then a run list of 3 bytes: a 16-bit count of 1 and the run byte
    // 0x80, which covers the rest of the row.
    const Bytes zub = Bytes().u8(5).u8(8).u32(1).u16(2).u16(1).u32(7).raw({7, 1}).u32(3).raw({1, 0, 0x80});
    MemoryStream stream(zub.v.data(), u32(zub.v.size()), kStreamRead);
    Image img(stream);
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.ColorKey(), 7u);
    EXPECT_EQ(img.GetPixel(1, 0), 1u);
    // The list claims one transparent run over the row; pixel 1 is not the key: still a valid shape.
    EXPECT_TRUE(img.CompressListValid());
    // Reading an image from a stream also closes it, so a caller cannot go on reading from it.
    EXPECT_FALSE(stream.IsOpen());

    Bytes pal = Bytes().u8(4).u8(8).u32(768);
    for (u32 i = 0; i < 256; ++i)
        pal.u8(i).u8(0).u8(0);
    MemoryStream palStream(pal.v.data(), u32(pal.v.size()), kStreamRead);
    Palette p(0);
    ASSERT_TRUE(p.Load(palStream));
    EXPECT_EQ(p.Colour(200), 0xC80000u);
}

/*
 * Checks how the format manager picks a format for a file, by content and by name, when
 * describing, loading and saving. Files are written with one format or by hand, often under a
 * misleading name, and the manager's choice is read from the returned format pointer or from the
 * first bytes of the saved file. The format instances are shared objects, so the tests can compare
 * their addresses, and properties set on them outlast a test.
 */
#include "FormatTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace Kelb::Graphic;
using GrafikTest::Bytes;

namespace {

Kelb::String Name(const std::string& path)
{
    return Kelb::String(path.c_str());
}

ImageFormatManager& Manager()
{
    return *ImageFormatManager::Instance();
}

} // namespace

TEST(ImageFormatManager, FormatsAreRegisteredOnFirstUse)
{
    // No file is written here, so the extension alone decides; an unknown one gives "Unknown".
    EXPECT_EQ(Manager().FileTypeDescription(Kelb::String("x.png")), Kelb::String("PNG Image"));
    EXPECT_EQ(Manager().FileTypeDescription(Kelb::String("missing.bin")), Kelb::String("Unknown"));
    EXPECT_EQ(Manager().FileTypeDescription(Kelb::String("missing.tga")), Kelb::String("TGA Image"));
}

TEST(ImageFormatManager, LoadWalksTheFormats)
{
    GrafikTest::TempDir dir;
    auto img = GrafikTest::Pattern(IF_R8G8B8, 3, 2);
    // A BMP under a PNG name: BMP claims it first.
    ASSERT_TRUE(FormatBMPInstance().Save(Name(dir.File("pic.png")), img.get(), nullptr));
    IAbstractFormat* format = nullptr;
    std::unique_ptr<ImageData> back(Manager().Load(Name(dir.File("pic.png")), &format));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(format, &FormatBMPInstance());
    EXPECT_TRUE(GrafikTest::SamePixels(*img, *back));
    // The format pointer is optional; null just means the caller does not want to know.
    back.reset(Manager().Load(Name(dir.File("pic.png")), nullptr));
    EXPECT_NE(back, nullptr);

    // A TGA whose identification length 5 looks like a ZUB type byte.
    Bytes tga;
    // 18 header bytes, 5 identification bytes and one pixel. The reader has to skip the
    // identification to reach 1, 2, 3.
    tga.u8(5).u8(0).u8(2).u16(0).u16(0).u8(0).u16(0).u16(0).u16(1).u16(1).u8(24).u8(0).fill(5, 0).raw({1, 2, 3});
    GrafikTest::WriteBytes(dir.File("t.tga"), tga.v);
    // The description goes to the first format that claims the file and does not try to read it.
    // Load goes further: when ZUB claims the file but cannot read it, the next formats get their
    // turn and TGA delivers the picture.
    EXPECT_EQ(Manager().FileTypeDescription(Name(dir.File("t.tga"))), Kelb::String("ZUB Image"));
    back.reset(Manager().Load(Name(dir.File("t.tga")), &format));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(format, &FormatTGAInstance());
    EXPECT_EQ(back->GetRawPixel(0, 0), 0x030201u);
    std::unique_ptr<tImageSet> set(Manager().LoadSet(Name(dir.File("t.tga")), &format));
    ASSERT_NE(set, nullptr);

    // A PNG whose name does not say so is read by nobody.
    GrafikTest::WriteBytes(dir.File("nopng.dat"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    EXPECT_EQ(Manager().Load(Name(dir.File("nopng.dat")), nullptr), nullptr);
    // The signature alone is not enough for a claim, whereas "x.png" above was described as PNG
    // without any content.
    EXPECT_EQ(Manager().FileTypeDescription(Name(dir.File("nopng.dat"))), Kelb::String("Unknown"));
}

TEST(ImageFormatManager, EmptyImagesAreNotRead)
{
    GrafikTest::TempDir dir;
    // A zero-sized ZUB image: claimed and read, but without pixels.
    GrafikTest::WriteBytes(dir.File("e.zub"), Bytes().u8(1).u8(8).u32(1).u16(0).u16(0).u32(0).v);
    // An image without pixels counts as not read, so callers get null rather than an empty object.
    EXPECT_EQ(Manager().Load(Name(dir.File("e.zub")), nullptr), nullptr);
    EXPECT_EQ(Manager().LoadSet(Name(dir.File("e.zub")), nullptr), nullptr);
    EXPECT_EQ(FormatZUBInstance().Load(Name(dir.File("e.zub"))), nullptr);
}

TEST(ImageFormatManager, SavePrefersTheNamedFormat)
{
    GrafikTest::TempDir dir;
    auto argb = GrafikTest::Pattern(IF_A8R8G8B8, 2, 2);
    ASSERT_TRUE(Manager().Save(Name(dir.File("a.tga")), argb.get()));
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("a.tga"))[2], 2); // TGA true-colour image
    ASSERT_TRUE(Manager().Save(Name(dir.File("a.bin")), argb.get()));
    // No format goes by .bin, so the pixel format decides: ARGB ends up as ZUB, while RGB under
    // .dat below becomes a BMP.
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("a.bin"))[0], 1); // ZUB
    auto rgb = GrafikTest::Pattern(IF_R8G8B8, 2, 2);
    // Upper case matters here: if the extension were not recognised, this RGB picture would start
    // with 'B' like b.dat.
    ASSERT_TRUE(Manager().Save(Name(dir.File("b.ZUB")), rgb.get()));
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("b.ZUB"))[0], 1);
    ASSERT_TRUE(Manager().Save(Name(dir.File("b.dat")), rgb.get()));
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("b.dat"))[0], 'B');
    auto r565 = GrafikTest::Pattern(IF_R5G6B5, 2, 2);
    ASSERT_TRUE(Manager().Save(Name(dir.File("c.tga")), r565.get()));
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("c.tga"))[0], 1); // TGA cannot: ZUB
    auto a1 = GrafikTest::Pattern(IF_A1R5G5B5, 2, 2);
    // The named format cannot store one-bit alpha and no other takes it over, so Save fails
    // instead of dropping the alpha.
    EXPECT_FALSE(Manager().Save(Name(dir.File("d.bmp")), a1.get()));
    EXPECT_FALSE(Manager().Save(Name(dir.File("d.bmp")), nullptr));
}

TEST(ImageFormatManager, PropertiesAndSets)
{
    // A property that was never set reads as an empty string, not as an error.
    EXPECT_EQ(FormatBMPInstance().GetProperty(Kelb::String("never")), Kelb::String());
    FormatBMPInstance().SetProperty(Kelb::String("k"), Kelb::String("v"));
    // Setting a key again replaces its value.
    FormatBMPInstance().SetProperty(Kelb::String("k"), Kelb::String("w"));
    EXPECT_EQ(FormatBMPInstance().GetProperty(Kelb::String("k")), Kelb::String("w"));
    tImageSet set;
    EXPECT_EQ(set.FirstImage(), nullptr);
    // No delay is passed, so the new frame has to start with 0.
    AddFrame(&set, new ImageData, new ImageData);
    EXPECT_NE(set.FirstImage(), nullptr);
    EXPECT_EQ(set.frames[0]->delay, 0u);
}

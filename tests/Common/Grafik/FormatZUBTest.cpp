/*
 * Drives the ZUB format through real files in a temporary directory: images are saved and read
 * back, or files are assembled byte by byte and then loaded. The round trips compare pixels,
 * palettes and file sizes, while the damaged files check for a null result and a log message. The
 * later tests go through Image, which adds a colour key and a run list to the pixels, and through
 * tImageSet, where two frames become an animation. The first byte of a file is its type, and many
 * checks rest on it.
 */
#include "Common/Grafik/Image.h"
#include "FormatTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kelb::Graphic;
using GrafikTest::Bytes;

namespace {

Kelb::String Name(const std::string& path)
{
    return Kelb::String(path.c_str());
}

} // namespace

TEST(FormatZUB, RoundTripPerPixelFormat)
{
    GrafikTest::TempDir dir;
    // Pairs of the format saved and the format expected after loading. The two differ for
    // IF_A8R8G8B8, which comes back as IF_X8R8G8B8 because both are stored at depth 32; the raw
    // bytes must still match, the alpha byte included.
    const std::pair<u32, u32> cases[] = {{IF_PALETTED_8, IF_PALETTED_8}, {IF_X1R5G5B5, IF_X1R5G5B5},
                                         {IF_R5G6B5, IF_R5G6B5},         {IF_R8G8B8, IF_R8G8B8},
                                         {IF_X8R8G8B8, IF_X8R8G8B8},     {IF_A8R8G8B8, IF_X8R8G8B8}};
    for (const auto& [format, loaded] : cases) {
        // A pitch wider than the row: the file holds line-size bytes per row.
        auto img = GrafikTest::Pattern(format, 3, 4, 64);
        const std::string path = dir.File("rt" + std::to_string(format) + ".ZuB");
        ASSERT_TRUE(FormatZUBInstance().Save(Name(path), img.get(), nullptr)) << format;
        // The header takes 1 + 1 + 4 + 2 + 2 + 4 = 14 bytes. An 8-bit image of 3 x 4 adds 12 pixel
        // bytes and 769 for the palette (256 three-byte colours and one more byte), 795 in total.
        // The pitch of 64 must not show up here.
        EXPECT_EQ(GrafikTest::ReadBytes(path).size(), 14u + u32(img->LineSize()) * 4 + (img->HasPalette() ? 769 : 0));
        auto back = GrafikTest::LoadWith(FormatZUBInstance(), path);
        ASSERT_NE(back, nullptr) << format;
        EXPECT_EQ(back->ImageFormat(), loaded);
        EXPECT_TRUE(GrafikTest::SamePixels(*img, *back)) << format;
        if (img->HasPalette()) {
            EXPECT_EQ(back->GetPalette(), img->GetPalette());
        }
    }
}

TEST(FormatZUB, Depth16IsR5G6B5WithBlackPalette)
{
    GrafikTest::TempDir dir;
    Bytes b;
    // Type 1, depth 16, 3 x 2 pixels; the 12 bytes that follow are 3 * 2 * 2 bytes of pixels
    // counting up from 0.
    b.u8(1).u8(16).u32(1).u16(3).u16(2).u32(0);
    for (int i = 0; i < 12; ++i)
        b.u8(i);
    GrafikTest::WriteBytes(dir.File("a.zub"), b.v);
    auto img = GrafikTest::LoadWith(FormatZUBInstance(), dir.File("a.zub"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->ImageFormat(), u32(IF_R5G6B5));
    // Row 1 starts at byte 6 and pixel 2 lies 4 bytes further, so bytes 0x0A and 0x0B are read low
    // byte first as 0x0B0A.
    EXPECT_EQ(img->GetRawPixel(2, 1), 0x0B0Au);
    EXPECT_EQ(img->GetPalette().Entries(), 256u);
    ASSERT_TRUE(FormatZUBInstance().Save(Name(dir.File("b.zub")), img.get(), nullptr));
    // The image was read from type 1 but carries 256 palette entries after loading, and saving it
    // writes type 6. A load and save therefore does not reproduce the file's type byte.
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("b.zub"))[0], 6);
}

TEST(FormatZUB, RefusedSavesLeaveFilesAlone)
{
    GrafikTest::TempDir dir;
    const std::string path = dir.File("keep.zub");
    // Known content lets the last check prove that a refused save neither truncates nor rewrites a
    // file that already exists.
    GrafikTest::WriteBytes(path, {1, 2, 3});
    for (u32 format : {IF_PALETTED_4, IF_A1R5G5B5, IF_A8}) {
        auto img = GrafikTest::Pattern(format, 2, 2);
        EXPECT_FALSE(FormatZUBInstance().CanSave(img.get()));
        EXPECT_FALSE(FormatZUBInstance().Save(Name(path), img.get(), nullptr));
    }
    // The format itself can be saved, but width and height are 16-bit fields in the file, and
    // 70000 is above 65535.
    auto wide = GrafikTest::Pattern(IF_PALETTED_8, 70000, 1);
    EXPECT_FALSE(FormatZUBInstance().Save(Name(path), wide.get(), nullptr));
    EXPECT_EQ(GrafikTest::ReadBytes(path), (std::vector<unsigned char>{1, 2, 3}));
}

TEST(FormatZUB, HostileAndForeignFiles)
{
    GrafikTest::TempDir dir;
    GrafikTest::LogLines log;
    // The order matters: index 4 is the one file expected to load, and index 2 is written again
    // further down as the animation.
    const Bytes files[] = {
        Bytes().u8(1).u8(12).u32(1).u16(2).u16(2).u32(0).fill(8, 0),  // depth without a format
        Bytes().u8(3).u8(8).u32(1).u16(2).u16(2).u32(0).fill(4, 0),   // unknown type
        Bytes().u8(8).u8(8).u32(1).u32(3),                            // animation
        Bytes().u8(1).u8(32).u32(1).u16(65535).u16(65535).u32(0),     // too large
        Bytes().u8(7).u8(8).u32(1).u16(1).u16(1).u32(0).u8(4).u32(0xFFFFFFF0u), // list past the end
        Bytes().u8(1).u8(8).u32(1).u16(8000).u16(8000).u32(0).fill(64, 1),     // more than the file holds
    };
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        GrafikTest::WriteBytes(dir.File("h.zub"), files[i].v);
        auto img = GrafikTest::LoadWith(FormatZUBInstance(), dir.File("h.zub"));
        // In file 4 the single pixel, value 4, comes before the list size. The pixel data is
        // complete, so the load succeeds although the list would run far past the end.
        if (i == 4) {
            ASSERT_NE(img, nullptr);
            EXPECT_EQ(img->GetRawPixel(0, 0), 4u);
        } else {
            EXPECT_EQ(img, nullptr) << i;
        }
    }
    EXPECT_TRUE(log.Contains("Unsupported BPP for ZUB: 12"));
    // 8000 * 8000 at one byte per pixel asks for 64,000,000 bytes, while the file holds 64.
    EXPECT_TRUE(log.Contains("8000 x 8000 at depth 8 needs more than the file holds."));
    GrafikTest::WriteBytes(dir.File("anim.zub"), files[2].v);
    EXPECT_FALSE(FormatZUBInstance().IsFileOfType(Name(dir.File("anim.zub"))));
    // The name must end in "zub".
    GrafikTest::WriteBytes(dir.File("a.zu"), Bytes().u8(1).u8(8).u32(1).u16(1).u16(1).u32(0).u8(1).v);
    // The content is a valid 1 x 1 image, so IsFileOfType accepts it whatever its name; LoadSet
    // refuses the same file because of the name.
    EXPECT_TRUE(FormatZUBInstance().IsFileOfType(Name(dir.File("a.zu"))));
    EXPECT_EQ(FormatZUBInstance().LoadSet(Name(dir.File("a.zu"))), nullptr);
}

TEST(FormatZUB, ImageFilesWithRunListAndPalette)
{
    GrafikTest::TempDir dir;
    // The last argument is the colour key, 3, which the reloaded image must report. One pixel is
    // set to that key and another to 9, so the run list has both kinds of pixel to describe.
    Image img(4, 2, 8, 0, 3);
    img.SetPixel(1, 0, 3);
    img.SetPixel(2, 1, 9);
    Palette p;
    p.SetColor(9, 90, 91, 92);
    const std::string path = dir.File("img.zub");
    ASSERT_TRUE(img.Save(path.c_str(), true, &p));
    // A save with both a run list and a palette gives type 7.
    EXPECT_EQ(GrafikTest::ReadBytes(path)[0], 7);
    auto data = GrafikTest::LoadWith(FormatZUBInstance(), path);
    ASSERT_NE(data, nullptr);
    // The palette entry 90, 91, 92 is 0x5A, 0x5B, 0x5C in hexadecimal.
    EXPECT_EQ(data->GetPalette().Colour(9), 0x5A5B5Cu);
    EXPECT_EQ(data->GetRawPixel(2, 1), 9u);

    Image back(path.c_str());
    EXPECT_EQ(back.Width(), 4);
    EXPECT_EQ(back.ColorKey(), 3u);
    ASSERT_EQ(back.CompressListSize(), img.CompressListSize());
    // The sizes are asserted equal first, so the comparison cannot read past the shorter list.
    EXPECT_EQ(std::memcmp(back.CompressList(), img.CompressList(), img.CompressListSize()), 0);
}

TEST(FormatZUB, RunListsAreValidatedOnLoad)
{
    GrafikTest::TempDir dir;
    GrafikTest::LogLines log;
    // Type 5, 2 x 1 at depth 8, a run list claiming 100 pixels in one row.
    Bytes b;
    // After the two pixel bytes come the list size, 3, and the three list bytes; 100 is the run
    // length that does not fit a row of 2.
    b.u8(5).u8(8).u32(1).u16(2).u16(1).u32(0).raw({0, 0}).u32(3).raw({1, 0, 100});
    GrafikTest::WriteBytes(dir.File("bad.zub"), b.v);
    Image img(dir.File("bad.zub").c_str());
    EXPECT_TRUE(img.CompressListValid());
    // The rebuilt list is also 3 bytes long, so the size alone would not show that the bad list
    // was replaced; the third byte, 0x80 instead of 100, does.
    EXPECT_EQ(img.CompressListSize(), 3u);
    EXPECT_EQ(img.CompressList()[2], 0x80); // key 0 and all pixels 0: one transparent run
    EXPECT_TRUE(log.Contains("compress list"));

    // A list size far beyond the file.
    Bytes huge;
    // The file ends right after the size field, which claims 2147483647 bytes. The image must
    // still end up with a valid list.
    huge.u8(5).u8(8).u32(1).u16(2).u16(1).u32(0).raw({0, 0}).u32(0x7FFFFFFF);
    GrafikTest::WriteBytes(dir.File("huge.zub"), huge.v);
    Image again(dir.File("huge.zub").c_str());
    EXPECT_TRUE(again.CompressListValid());
}

TEST(FormatZUB, SetsOfSeveralFramesBecomeAnimations)
{
    GrafikTest::TempDir dir;
    tImageSet set;
    // release() keeps the unique_ptr from deleting an image that the set goes on using.
    AddFrame(&set, GrafikTest::Pattern(IF_X8R8G8B8, 8, 8).release(), nullptr);
    AddFrame(&set, GrafikTest::Pattern(IF_A8R8G8B8, 8, 8).release(), nullptr);
    set.frames[0]->delay = 100;
    set.frames[1]->delay = 250;
    ASSERT_TRUE(FormatZUBInstance().CanSaveSet(&set));
    const std::string path = dir.File("anim.zub");
    ASSERT_TRUE(FormatZUBInstance().SaveSet(Name(path), &set));
    auto bytes = GrafikTest::ReadBytes(path);
    // After 10 header bytes, a frame takes 8 + 8 + 256 = 272 bytes, where 256 is 8 * 8 pixels of 4
    // bytes. Two frames give 554 bytes.
    ASSERT_EQ(bytes.size(), 10u + 2 * (8 + 8 + 256));
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bytes[1], 32);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[6], 3);
    f32 delay;
    // The second frame starts at byte 282 and opens with its delay as a float in seconds, so 250
    // becomes 0.25. The offset is not a multiple of 4, hence memcpy instead of a cast pointer.
    std::memcpy(&delay, &bytes[10 + 272], 4);
    EXPECT_FLOAT_EQ(delay, 0.25f);

    tImageSet mixed;
    AddFrame(&mixed, GrafikTest::Pattern(IF_X8R8G8B8, 2, 2).release(), nullptr);
    // Frames of 32 and 8 bits cannot share one animation, whereas the X8R8G8B8 and A8R8G8B8 frames
    // above can.
    AddFrame(&mixed, GrafikTest::Pattern(IF_PALETTED_8, 2, 2).release(), nullptr);
    EXPECT_FALSE(FormatZUBInstance().SaveSet(Name(dir.File("mixed.zub")), &mixed));
    EXPECT_FALSE(FormatZUBInstance().SaveSet(Kelb::String(), &set));
    EXPECT_FALSE(FormatZUBInstance().SaveSet(Name(path), nullptr));

    tImageSet single;
    AddFrame(&single, GrafikTest::Pattern(IF_R8G8B8, 2, 2).release(), nullptr);
    ASSERT_TRUE(FormatZUBInstance().SaveSet(Name(dir.File("one.zub")), &single));
    // A set with one frame is written as a plain image of type 1, not as an animation of type 8.
    EXPECT_EQ(GrafikTest::ReadBytes(dir.File("one.zub"))[0], 1);
}

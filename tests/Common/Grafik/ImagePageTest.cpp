/*
 * Checks how images are drawn onto a page and copied back from one. Each test fills a small image,
 * draws it with a set of flag bits onto a TestPage and reads single pixels back. The flags select
 * colour key, mirroring, run list, blending or alpha, and the return value tells a refused call
 * from one that merely had nothing to draw.
 */
#include "Common/Grafik/GFXPage.h"
#include "Common/Grafik/Image.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kelb::Graphic;

namespace {

// A page over its own memory.
struct TestPage {
    GFXPage page;
    // The page draws straight into this buffer, so it must not be resized or moved while the page
    // is in use.
    std::vector<u8> memory;
    // SetMode has to come first, because the buffer size is taken from the pitch it sets.
    TestPage(i32 width, i32 height, u32 depth)
    {
        page.SetMode(width, height, depth);
        memory.assign(size_t(page.Pitch()) * size_t(height), 0);
        page.SetPixels(memory.data());
    }
    // Takes coordinates from the page's real corner and undoes the origin that GetPixel applies:
    // with origin (1, 0), At(2, 0) asks for (1, 0).
    u32 At(i32 x, i32 y) const { return page.GetPixel(x - page.OriginX(), y - page.OriginY()); }
};

} // namespace

TEST(ImagePage, PlainKeyedMirroredAndClipped)
{
    TestPage t(6, 4, 16);
    Image img(3, 2, 16, 0, 0);
    img.SetColorKey(0xFF00FF);
    img.SetPixel(0, 0, 0x1111);
    img.SetPixel(1, 0, img.ColorKey());
    img.SetPixel(2, 0, 0x3333);
    img.SetPixel(0, 1, 0x4444);
    // Without flags the key is an ordinary colour, so 0xF81F lands on the page.
    ASSERT_TRUE(img.PutImage(&t.page, 1, 1, 0, nullptr));
    EXPECT_EQ(t.At(1, 1), 0x1111u);
    EXPECT_EQ(t.At(2, 1), 0xF81Fu);
    EXPECT_EQ(t.At(1, 2), 0x4444u);

    TestPage k(6, 4, 16);
    // Marks the spot under the key pixel, so that skipping it can be told from drawing it.
    k.page.PutPixel(2, 1, 0x7777, true);
    ASSERT_TRUE(img.PutImage(&k.page, 1, 1, 0x0001, nullptr));
    EXPECT_EQ(k.At(2, 1), 0x7777u); // key skipped
    ASSERT_TRUE(img.PutImage(&k.page, 1, 1, 0x0003, nullptr));
    // Bit 0x0002 reverses the columns, so column 2 with 0x3333 comes first.
    EXPECT_EQ(k.At(1, 1), 0x3333u); // mirrored left-right

    // Clipped at the page's right edge and with the origin applied.
    TestPage c(4, 4, 16);
    c.page.SetOrigin(1, 0);
    // x = 1 plus origin 1 starts at page column 2. Columns 0 and 1 of the image fit; the third
    // would be at 4, past the edge.
    ASSERT_TRUE(img.PutImage(&c.page, 1, 0, 0, nullptr));
    EXPECT_EQ(c.At(2, 0), 0x1111u);
    EXPECT_EQ(c.At(3, 0), 0xF81Fu);
    // Being fully clipped counts as success, while an image without pixels is refused.
    ASSERT_TRUE(img.PutImage(&c.page, 100, 100, 0, nullptr)); // wholly outside
    EXPECT_FALSE(Image().PutImage(&c.page, 0, 0, 0, nullptr));
}

TEST(ImagePage, RunListAndConversion)
{
    TestPage t(4, 1, 32);
    Image img(4, 1, 24, 0, 0x00FF00FF);
    img.SetPixel(0, 0, 0x123456);
    img.SetPixel(1, 0, 0xFF00FF);
    img.SetPixel(2, 0, 0x654321);
    img.Compress(true);
    t.page.PutPixel(1, 0, 0xAABBCCDD, true);
    // 0x1000 becomes the run list; the 24-bit image is converted to the page's 32 bits.
    ASSERT_TRUE(img.PutImage(&t.page, 0, 0, 0x1000, nullptr));
    // The conversion changes the image itself, not a temporary copy.
    EXPECT_EQ(img.Depth(), 32);
    EXPECT_EQ(t.At(1, 0), 0xAABBCCDDu);
    EXPECT_EQ(t.At(2, 0), 0x654321u);
    EXPECT_EQ(t.At(0, 0), 0x123456u);

    GrafikTest::LogLines log;
    Image broken(2, 1, 32, 0, 0);
    // 0x0400 needs a run list that already exists; it is not built on demand.
    EXPECT_FALSE(broken.PutImage(&t.page, 0, 0, 0x0400, nullptr));
    EXPECT_TRUE(log.Contains("Fehler: Image.PutCompressed No CompressList found."));
}

TEST(ImagePage, AlphaAndHalfBlend)
{
    TestPage h(1, 1, 16);
    h.page.PutPixel(0, 0, 0xF800, true);
    Image blue(1, 1, 16, 0, 0x0001);
    blue.SetPixel(0, 0, 0x001F);
    ASSERT_TRUE(blue.PutImage(&h.page, 0, 0, 0x0201, nullptr));
    // The mask clears the low bit of red and blue and the two low bits of green, so that the shift
    // carries nothing into the next channel: (0xF000 + 0x001E) >> 1 = 0x780F.
    EXPECT_EQ(h.At(0, 0), ((0xF800u & 0xF79E) + (0x001Fu & 0xF79E)) >> 1);

    // Alpha through the run list with the mask's colour key as colour.
    TestPage a(2, 1, 16);
    Image alpha(2, 1, 8, 0, 0);
    alpha.SetPixel(0, 0, 255);
    alpha.SetPixel(1, 0, 4);
    alpha.Compress(true);
    Image colour(1, 1, 16, 0, 0xFFFF);
    ASSERT_TRUE(alpha.PutImage(&a.page, 0, 0, 0x0800, &colour));
    // 255 >> 3 = 31, so red is 31 * 31 / 32 = 30 and green 63 * 31 / 32 = 61, which packs to
    // 0xF7BE.
    EXPECT_EQ(a.At(0, 0), 0xF7BEu); // 31 of 32 steps towards white
    EXPECT_EQ(a.At(1, 0), 0u);      // alpha 7 or less is skipped
}

TEST(ImagePage, CopyFromPageAndReplaceColour)
{
    TestPage t(4, 4, 8);
    t.page.PutPixel(2, 3, 9, true);
    Image img;
    ASSERT_TRUE(img.GetNewImage(&t.page, 1, 2, 2, 2));
    EXPECT_EQ(img.Depth(), 8);
    // Page pixel (2, 3) less the corner (1, 2) is image pixel (1, 1).
    EXPECT_EQ(img.GetPixel(1, 1), 9u);
    EXPECT_FALSE(img.GetNewImage(nullptr, 0, 0, 1, 1));

    TestPage r(2, 1, 8);
    Image idx(2, 1, 8, 0, 0);
    idx.SetPixel(0, 0, 5);
    idx.SetPixel(1, 0, 6);
    ASSERT_TRUE(idx.PutImageReplaceColor(&r.page, 0, 0, 5, 7));
    EXPECT_EQ(r.At(0, 0), 7u);
    EXPECT_EQ(r.At(1, 0), 6u);
    EXPECT_FALSE(idx.PutImageReplaceColor(nullptr, 0, 0, 5, 7));
}

TEST(ImagePage, ScaledRowsStayCentred)
{
    TestPage t(8, 2, 16);
    Image img(4, 2, 16, 0, 0);
    for (u32 x = 0; x < 4; ++x) {
        img.SetPixel(x, 0, 0x100 + x);
        img.SetPixel(x, 1, 0x200 + x);
    }
    // One factor per row. Row 0 shrinks to 2 pixels and starts at 2 + (4 - 2) / 2 = 3, taking
    // source columns 0 and 2. Row 1 grows to 8 and starts at 2 + (4 - 8) / 2 = 0.
    const f32 factors[] = {0.5f, 2.0f};
    ASSERT_TRUE(img.PutImageScale(&t.page, 2, 0, factors, 0.0f, 2));
    EXPECT_EQ(t.At(3, 0), 0x100u); // half width, centred
    EXPECT_EQ(t.At(4, 0), 0x102u);
    EXPECT_EQ(t.At(2, 0), 0u);
    EXPECT_EQ(t.At(0, 1), 0x200u); // double width, clipped to the page
    EXPECT_EQ(t.At(7, 1), 0x203u);
    Image wrong(1, 1, 24, 0, 0);
    // Scaling does not convert: a 24-bit image on a 16-bit page is refused.
    EXPECT_FALSE(wrong.PutImageScale(&t.page, 0, 0, factors, 0.0f, 2));
}

/*
 * Checks the drawing surface GFXPage at its different colour depths: row pitch, clipping, pixel
 * access, spans, lines and colour arithmetic. GFXPage draws into memory it is given, so the Page
 * helper pairs it with a zeroed buffer of the right size. Most tests draw a shape with the value 1
 * and count the pixels that hold it, which catches pixels drawn too many as well as too few.
 * Coordinates are inclusive at both ends, so the expected counts contain a + 1.
 */
#include "Common/Grafik/GFXPage.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kelb::Graphic;

namespace {

// A page over a buffer of its own.
struct Page {
    std::vector<u8> memory;
    GFXPage page;
    Page(i32 w, i32 h, u32 depth)
    {
        // SetMode has to come first because it determines the pitch that sizes the buffer. The
        // page keeps the pointer it is given, so the vector must not be resized afterwards.
        page.SetMode(w, h, depth);
        memory.assign(size_t(page.Pitch()) * h, 0);
        page.SetPixels(memory.data());
    }
    // Walks the full page and not just the clip rectangle, so a pixel drawn outside the clip is
    // counted too.
    int Count(u32 value = 1) const
    {
        int n = 0;
        for (i32 y = 0; y < page.Height(); ++y)
            for (i32 x = 0; x < page.Width(); ++x)
                n += page.GetPixel(x, y) == value;
        return n;
    }
};

} // namespace

TEST(GFXPage, ModePitchAndClip)
{
    GFXPage page;
    EXPECT_EQ(page.Pixels(), nullptr);
    EXPECT_EQ(page.Depth(), 0u);
    page.SetMode(10, 4, 24);
    // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits take 30 bytes and become 32.
    EXPECT_EQ(page.Pitch(), 32);
    EXPECT_EQ(page.ClipRight(), 9);
    EXPECT_EQ(page.ClipBottom(), 3);
    page.SetMode(3, 1, 1);
    // Three 1-bit pixels fit in one byte, which is padded to 4.
    EXPECT_EQ(page.Pitch(), 4);
    page.SetMode(8, 8, 16);
    // The corners are given in reverse and must be sorted; the clip becomes 2..5 both ways.
    page.SetClipRect(5, 5, 2, 2);
    EXPECT_EQ(page.ClipLeft(), 2);
    EXPECT_EQ(page.ClipTop(), 2);
    EXPECT_EQ(page.ClipRight(), 5);
    EXPECT_EQ(page.ClipBottom(), 5);
    // Values outside the page are clamped to it, so -5..100 becomes 0..7.
    page.SetClipRect(-5, 3, 100, 4);
    EXPECT_EQ(page.ClipLeft(), 0);
    EXPECT_EQ(page.ClipRight(), 7);
    // Four times -1 resets the clip to the whole page.
    page.SetClipRect(-1, -1, -1, -1);
    EXPECT_EQ(page.ClipLeft(), 0);
    EXPECT_EQ(page.ClipTop(), 0);
    EXPECT_EQ(page.ClipRight(), 7);
    EXPECT_EQ(page.ClipBottom(), 7);
    page.SetFormatCode(GFXPage::kFormat555);
    EXPECT_EQ(page.Depth(), 15u);
    EXPECT_TRUE(page.Clear());
    EXPECT_EQ(page.Width(), 0);
}

TEST(GFXPage, PixelsPerDepthWithOrigin)
{
    struct Case {
        u32 depth;
        u32 value;
        u32 stored;
    };
    // Surplus high bits must be dropped and not spill into other pixels: at depth 4, 0x1B is
    // stored as 0xB, and at depth 16, 0x1F800 as 0xF800.
    const Case cases[] = {{1, 5, 1}, {4, 0x1B, 0xB}, {8, 0x1AB, 0xAB}, {15, 0x7FFF, 0x7FFF},
                          {16, 0x1F800, 0xF800}, {24, 0xFF123456, 0x123456}, {32, 0x80123456, 0x80123456}};
    for (const Case& c : cases) {
        Page p(9, 3, c.depth);
        p.page.SetOrigin(2, 1);
        p.page.PutPixel(1, 0, c.value);  // absolute (3, 1)
        // The last argument makes the coordinates absolute. With the origin added, the pixel would
        // be (10, 3), outside this 9 x 3 page.
        p.page.PutPixel(8, 2, c.value, true);
        p.page.SetOrigin(0, 0);
        EXPECT_EQ(p.page.GetPixel(3, 1), c.stored) << c.depth;
        EXPECT_EQ(p.page.GetPixel(8, 2), c.stored) << c.depth;
        EXPECT_EQ(p.page.GetPixel(4, 1), 0u) << c.depth;
        // Reading outside the page gives 0.
        EXPECT_EQ(p.page.GetPixel(9, 0), 0u) << c.depth;
        EXPECT_EQ(p.page.GetPixel(-1, 0), 0u) << c.depth;
    }
    GrafikTest::LogLines log;
    // SetMode takes depth 2, but pixel access does not support it: the write is dropped, the read
    // gives 0, and both log a message.
    Page two(4, 1, 2);
    two.page.PutPixel(0, 0, 1);
    EXPECT_TRUE(log.Contains("GFXPage::PutPixel unsupported depth 2"));
    EXPECT_EQ(two.page.GetPixel(0, 0), 0u);
    EXPECT_TRUE(log.Contains("GFXPage::GetPixel unsupported depth 2"));
}

TEST(GFXPage, SpansAndRectangles)
{
    for (u32 depth : {1u, 4u, 8u, 16u, 24u, 32u}) {
        Page p(20, 3, depth);
        // The ends are given right to left, and both belong to the span: 17 - 3 + 1 = 15 pixels.
        p.page.HLine(17, 3, 1, 1);
        EXPECT_EQ(p.Count(), 15) << depth;
        EXPECT_EQ(p.page.GetPixel(2, 1), 0u) << depth;
        EXPECT_EQ(p.page.GetPixel(3, 1), 1u) << depth;
        EXPECT_EQ(p.page.GetPixel(17, 1), 1u) << depth;
        EXPECT_EQ(p.page.GetPixel(18, 1), 0u) << depth;
    }
    Page nib(8, 1, 4);
    // Two pixels share a byte at depth 4. Pixel 3 is the second half of byte 1 and pixel 4 the
    // first half of byte 2, so the span covers no whole byte.
    nib.page.HLine(3, 4, 0, 7);
    EXPECT_EQ(nib.page.GetPixel(3, 0), 7u);
    EXPECT_EQ(nib.page.GetPixel(4, 0), 7u);
    EXPECT_EQ(nib.Count(7), 2);

    Page clipped(10, 10, 8);
    clipped.page.SetClipRect(2, 2, 7, 7);
    clipped.page.FillRect(9, 9, 0, 0, 1);
    // The fill of 0..9 is cut to 2..7, which leaves 6 * 6 = 36 pixels.
    EXPECT_EQ(clipped.Count(), 36);
    Page outline(10, 10, 8);
    outline.page.Rectangle(6, 6, 1, 1, 1);
    // The outline runs from 1 to 6, so four sides of 6 less the 4 shared corners make 20.
    EXPECT_EQ(outline.Count(), 20);
}

TEST(GFXPage, LinesAreClippedToTheRectangle)
{
    Page p(10, 10, 8);
    p.page.SetClipRect(2, 2, 7, 7);
    p.page.Line(-5, 4, 5, 4, 1); // enters from the left
    // The clip starts at x = 2 and the line ends at x = 5, which leaves 4 pixels.
    EXPECT_EQ(p.Count(), 4);
    EXPECT_EQ(p.page.GetPixel(2, 4), 1u);
    EXPECT_EQ(p.page.GetPixel(5, 4), 1u);
    p.page.Line(0, 0, 9, 1, 1); // wholly above the rectangle
    EXPECT_EQ(p.Count(), 4);
    p.page.Line(0, 0, 9, 9, 1); // the diagonal through the rectangle
    EXPECT_EQ(p.Count(), 9); // (2,2)..(7,7), (4,4) already set
    EXPECT_EQ(p.page.GetPixel(7, 7), 1u);
    // A point to the left and below gives 1 | 4, one to the right and above gives 2 | 8, so
    // opposite corners share no bit.
    EXPECT_EQ(p.page.Outcode(0, 9), 1u | 4u);
    EXPECT_EQ(p.page.Outcode(9, 0), 2u | 8u);
}

TEST(GFXPage, ColoursAndHalving)
{
    Page p(2, 1, 16);
    EXPECT_EQ(p.page.MakeColor(255, 255, 255, 0), 0xFFFFu);
    EXPECT_EQ(p.page.MakeColorRaw(31, 63, 31, 0), 0xFFFFu);
    // Red 0x80 >> 3 is 16, green 0xC0 >> 2 is 48 and blue 0xFF >> 3 is 31, which pack to 0x8000 |
    // 0x0600 | 0x001F.
    EXPECT_EQ(p.page.ColorToNative(0xFF80C0FF), 0x861Fu);
    // 5-6-5 white halves to (15, 31, 15), every channel keeps to its own bits.
    p.page.PutPixel(0, 0, 0xFFFF);
    p.page.HalvePixel(0, 0);
    EXPECT_EQ(p.page.GetPixel(0, 0), 0x7BEFu);
    // Shifting the whole word would give 0x0410, with the lowest red bit moved into green and the
    // lowest green bit into blue. The right answer is 0.
    p.page.PutPixel(1, 0, 0x0820); // red 1, green 1
    p.page.HalvePixel(1, 0);
    EXPECT_EQ(p.page.GetPixel(1, 0), 0u);

    p.page.PutPixel(0, 0, 0xFFFF);
    // An amount of 32 darkens like halving, 31 to 15 and 63 to 31; the 100 below must end at black
    // and not wrap around.
    p.page.DarkenPixel(0, 0, 32);
    EXPECT_EQ(p.page.GetPixel(0, 0), (15u << 11) | (31u << 5) | 15u);
    p.page.DarkenPixel(0, 0, 100);
    EXPECT_EQ(p.page.GetPixel(0, 0), 0u);

    Page q(1, 1, 15);
    EXPECT_EQ(q.page.MakeColor(255, 255, 255, 0), 0x7FFFu);
    q.page.PutPixel(0, 0, 0x7FFF);
    q.page.HalvePixel(0, 0);
    EXPECT_EQ(q.page.GetPixel(0, 0), 0x3DEFu);

    Page t(1, 1, 32);
    // The fourth argument, alpha, goes to the top byte.
    EXPECT_EQ(t.page.MakeColor(1, 2, 3, 4), 0x04010203u);
    EXPECT_EQ(t.page.ColorToNative(0x80FFFFFF), 0x80FFFFFFu);
    Page e(1, 1, 8);
    // At depth 8 there is no direct colour, and even white gives 0.
    EXPECT_EQ(e.page.ColorToNative(0xFFFFFF), 0u);
}

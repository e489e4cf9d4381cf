/*
 * Drives a drawing context through its life over pixel memory: empty, owning a buffer, or
 * borrowing pixels from raw memory, an Image or a GFXPage. Most tests build a context, write
 * through one interface such as PutPixel or Box, and check the result through another:
 * GetDirectPixel, the raw bytes, or the image or page behind the view. The middle part deals with
 * page origins, where a view may begin left of or above its page and must still touch only memory
 * that the page holds. The last tests convert contexts between formats and lift images out of
 * them.
 */
#include "Common/Grafik/ContextDescriptor.h"
#include "Common/Grafik/GFXPage.h"
#include "Common/Grafik/Image.h"
#include "ContextTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Kelb::Graphic;
using GrafikTest::MakeContext;

// With no pixels attached the putPixel entry of the primitive table is null, so the drawing calls
// below have to cope with an empty table. Reads give 0, and copies from such a context leave the
// target as it was.
TEST(ContextDescriptor, DefaultContextIsHiddenAndDrawsNothing)
{
    ContextDescriptor c;
    EXPECT_TRUE(c.IsHidden());
    EXPECT_EQ(c.Depth(), 0u);
    EXPECT_EQ(c.Primitives().putPixel, nullptr);
    c.PutPixel(0, 0, 0xFFFFFFFF);
    c.Box(0, 0, 4, 4, 0xFFFFFFFF);
    c.Line(0, 0, 3, 3, 1);
    c.FilledCircle(1, 1, 2, 1);
    EXPECT_EQ(c.GetPixel(0, 0), 0u);
    EXPECT_EQ(c.GetDirectPixel(0, 0), 0u);
    EXPECT_FALSE(c.ReplaceColor(0, 1));
    ContextDescriptor target = MakeContext(4, 4, IF_X8R8G8B8);
    c.CopyArea(0, 0, 4, 4, 0, 0, &target);
    c.RotateArea(2, 2, 45.0f, 1.0f, 1.0f, &target);
    // The 4x4 target starts as zeros, so all 16 pixels still count as 0.
    EXPECT_EQ(GrafikTest::CountValue(target, 0), 16);
}

TEST(ContextDescriptor, CreateDataSetsDepthPitchAndClip)
{
    struct Case {
        u32 format;
        i32 width;
        // IF_X1R5G5B5 reports 15 although it takes two bytes per pixel like the 16-bit formats.
        // Code that derives a byte size from the depth has to round up.
        u32 depth;
        // Bytes per row, rounded up to whole bytes with no further padding: 9 pixels of 1 bit need
        // 2 bytes, 5 pixels of 4 bits are 20 bits and need 3, and 5 pixels of R8G8B8 need exactly
        // 15.
        i32 pitch;
    };
    const Case cases[] = {{IF_PALETTED_1, 5, 1, 1},  {IF_PALETTED_1, 9, 1, 2},  {IF_PALETTED_2, 5, 2, 2},
                          {IF_PALETTED_4, 5, 4, 3},  {IF_PALETTED_8, 5, 8, 5},  {IF_A8, 5, 8, 5},
                          {IF_X1R5G5B5, 5, 15, 10},  {IF_R5G6B5, 5, 16, 10},    {IF_A1R5G5B5, 5, 16, 10},
                          {IF_A4R4G4B4, 5, 16, 10},  {IF_R8G8B8, 5, 24, 15},    {IF_X8R8G8B8, 5, 32, 20},
                          {IF_A8R8G8B8, 5, 32, 20}};
    for (const Case& c : cases) {
        ContextDescriptor ctx;
        ASSERT_TRUE(ctx.CreateData(c.width, 3, c.format, 0)) << c.format;
        EXPECT_FALSE(ctx.IsHidden());
        EXPECT_EQ(ctx.Depth(), c.depth) << c.format;
        EXPECT_EQ(ctx.Pitch(), c.pitch) << c.format;
        EXPECT_EQ(ctx.ClipLeft(), 0);
        EXPECT_EQ(ctx.ClipTop(), 0);
        // Clip bounds are inclusive, so a fresh context ends at width - 1 and height - 1.
        EXPECT_EQ(ctx.ClipRight(), c.width - 1);
        EXPECT_EQ(ctx.ClipBottom(), 2);
        EXPECT_NE(ctx.Primitives().putPixel, nullptr);
        EXPECT_NE(ctx.Primitives().hLine, nullptr);
        EXPECT_NE(ctx.Primitives().copyRow, nullptr);
        EXPECT_NE(ctx.Primitives().blendArea, nullptr);
        EXPECT_EQ(GrafikTest::CountValue(ctx, 0), c.width * 3);
    }
    // A given pitch does not survive the depth set-up; an attached pitch does.
    ContextDescriptor wide;
    ASSERT_TRUE(wide.CreateData(3, 2, IF_X8R8G8B8, 4096));
    // 3 pixels of 4 bytes give 12, in place of the 4096 passed in.
    EXPECT_EQ(wide.Pitch(), 12);
    std::vector<u8> memory(4096 * 2);
    ContextDescriptor view;
    view.AttachData(3, 2, 4096, IF_X8R8G8B8, memory.data());
    EXPECT_EQ(view.Pitch(), 4096);
    view.PutPixel(1, 1, 0x11223344);
    // Row 1 starts one pitch into the memory and pixel 1 lies 4 bytes further. The lowest byte of
    // the colour, 0x44, is stored first.
    EXPECT_EQ(memory[4096 + 4], 0x44);
}

TEST(ContextDescriptor, ColourToNativeAndBack)
{
    struct Case {
        u32 format;
        u32 stored;
        // Narrow channels are scaled to 0..255, not just shifted: 0x0400 in 5-6-5 has green 32,
        // and 32 * 255 / 63 = 129 = 0x81. Full channels reach 0xFF, as 0xF81F shows.
        u32 packed; // what GetPixel reads from the stored value
        // Packing drops the low bits of each channel. For 5-6-5, 0x80 >> 3 = 16, 0xC0 >> 2 = 48
        // and 0xFF >> 3 = 31, which combine to 0x8000 + 0x600 + 0x1F = 0x861F. The 24-bit format
        // loses the top byte, the 32-bit one keeps it.
        u32 native; // ColorToNative(0xFF80C0FF)
    };
    const Case cases[] = {
        {IF_X1R5G5B5, 0x7FFF, 0x00FFFFFF, 0x431F},
        {IF_R5G6B5, 0x0400, 0x00008100, 0x861F},
        {IF_R5G6B5, 0xF81F, 0x00FF00FF, 0x861F},
        {IF_R8G8B8, 0x123456, 0x00123456, 0x80C0FF},
        {IF_X8R8G8B8, 0x80123456, 0x80123456, 0xFF80C0FF},
    };
    for (const Case& c : cases) {
        ContextDescriptor ctx = MakeContext(2, 2, c.format);
        ctx.PutDirectPixel(1, 1, c.stored);
        EXPECT_EQ(ctx.GetPixel(1, 1), c.packed) << c.format;
        EXPECT_EQ(ctx.ColorToNative(0xFF80C0FF), c.native) << c.format;
    }
    // Palette depths: the nearest entry; without entries 0.
    for (u32 format : {IF_PALETTED_1, IF_PALETTED_2, IF_PALETTED_4, IF_PALETTED_8}) {
        ContextDescriptor ctx = MakeContext(8, 1, format);
        // Index 1 exists even in a 1-bit palette, so the same checks run at all four depths.
        ctx.GetPalette().SetColor(1, 0x10, 0x20, 0x30);
        EXPECT_EQ(ctx.ColorToNative(0xFF102030), 1u) << format;
        // Each channel is off by one from entry 1, so this passes only with a nearest match, not
        // with an exact one.
        EXPECT_EQ(ctx.ColorToIndex(0x00112131), 1u) << format;
        // PutPixel takes a colour and stores its palette index; GetDirectPixel returns that index,
        // while GetPixel looks the colour up again.
        ctx.PutPixel(3, 0, 0x102030);
        EXPECT_EQ(ctx.GetDirectPixel(3, 0), 1u) << format;
        EXPECT_EQ(ctx.GetPixel(3, 0), 0x00102030u) << format;
        ctx.GetPalette().Clear();
        EXPECT_EQ(ctx.ColorToNative(0x102030), 0u) << format;
    }
}

TEST(ContextDescriptor, DirectPixelsPerDepth)
{
    struct Case {
        u32 format;
        u32 value;
        // The value is cut to the bits of the pixel: 6 in 2 bits leaves 2, 0x1C in 4 bits leaves
        // 0xC.
        u32 stored;
        // The leftmost pixel sits in the highest bits of a byte. Pixel 1 is therefore bit 6 at 1
        // bit (0x40), bits 5 and 4 at 2 bits (2 becomes 0x20), and the low nibble at 4 bits. From
        // 8 bits up it starts beyond byte 0, which stays 0.
        u8 firstByte; // buffer byte 0 after writing pixel 1 of row 0
    };
    const Case cases[] = {
        {IF_PALETTED_1, 7, 1, 0x40},       {IF_PALETTED_2, 6, 2, 0x20},      {IF_PALETTED_4, 0x1C, 0xC, 0x0C},
        {IF_PALETTED_8, 0x1AB, 0xAB, 0},   {IF_X1R5G5B5, 0x12345, 0x2345, 0}, {IF_R8G8B8, 0xFF123456, 0x123456, 0},
        {IF_X8R8G8B8, 0x89ABCDEF, 0x89ABCDEF, 0},
    };
    for (const Case& c : cases) {
        // Nine columns put pixel 8 into a second byte at 1 bit per pixel, so the write to (8, 1)
        // also tests the step to the next byte and row.
        ContextDescriptor ctx = MakeContext(9, 2, c.format);
        ctx.PutDirectPixel(1, 0, c.value);
        EXPECT_EQ(ctx.GetDirectPixel(1, 0), c.stored) << c.format;
        EXPECT_EQ(ctx.GetDirectPixel(0, 0), 0u) << c.format;
        EXPECT_EQ(ctx.GetDirectPixel(2, 0), 0u) << c.format;
        EXPECT_EQ(ctx.Data()[0], c.firstByte) << c.format;
        ctx.PutDirectPixel(8, 1, c.value);
        EXPECT_EQ(ctx.GetDirectPixel(8, 1), c.stored) << c.format;
        ctx.PutDirectPixel(9, 0, c.value);   // outside: ignored
        ctx.PutDirectPixel(-1, 0, c.value);
        // The two hits are (1, 0) and (8, 1). A write to (9, 0) or (-1, 0) that wrapped into a
        // neighbouring row or byte could raise the count.
        EXPECT_EQ(GrafikTest::CountValue(ctx, c.stored), 2) << c.format;
    }
    // Reads outside the context give 0 quietly, without a log line.
    GrafikTest::LogLines log;
    ContextDescriptor ctx = MakeContext(4, 1, IF_X8R8G8B8);
    EXPECT_EQ(ctx.GetDirectPixel(-1, 0), 0u);
    EXPECT_EQ(ctx.GetDirectPixel(4, 0), 0u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ContextDescriptor, BlendPixel)
{
    ContextDescriptor c = MakeContext(4, 1, IF_X8R8G8B8);
    c.BlendPixel(0, 0, 0xFFFFFFFF, 128);
    // 255 * 128 >> 8 = 127 = 0x7F in each colour channel. The top byte of the source does not come
    // through a partial blend.
    EXPECT_EQ(c.GetPixel(0, 0), 0x007F7F7Fu);
    c.BlendPixel(1, 0, 0x80FF0000, 255);
    // Opacity 255 stores the colour whole, top byte included. The blend formula alone would give
    // 255 * 255 >> 8 = 254 for red.
    EXPECT_EQ(c.GetPixel(1, 0), 0x80FF0000u);
    c.BlendPixel(2, 0, 0xFFFFFFFF, 0);
    EXPECT_EQ(c.GetPixel(2, 0), 0u);
    c.PutDirectPixel(3, 0, 0x00FFFFFF);
    // The shift rounds down: -16320 >> 8 is -64, where a division would give -63 and a result of
    // 192.
    c.BlendPixel(3, 0, 0x00000000, 64); // 255 + (-255 * 64 >> 8) = 191
    EXPECT_EQ(c.GetPixel(3, 0), 0x00BFBFBFu);
    c.SetClipRect(0, 0, 2, 0);
    c.BlendPixel(3, 0, 0x00000000, 255);
    EXPECT_EQ(c.GetPixel(3, 0), 0u); // outside the clip: reads 0 ...
    c.SetClipRect(0, 0, 3, 0);
    EXPECT_EQ(c.GetPixel(3, 0), 0x00BFBFBFu); // ... and was not written

    ContextDescriptor s = MakeContext(1, 1, IF_R5G6B5);
    s.BlendPixel(0, 0, 0xFFFFFF, 128);
    // Half of white is 15, 31, 15 in the 5-6-5 fields, the same as packing 0x7F7F7F.
    EXPECT_EQ(s.GetDirectPixel(0, 0), s.ColorToNative(0x7F7F7F));
}

TEST(ContextDescriptor, ClipRectangle)
{
    ContextDescriptor c = MakeContext(10, 8, IF_PALETTED_8);
    struct Case {
        i32 l, t, r, b;
        i32 el, et, er, eb;
    };
    // Bounds are clamped to the 10x8 context. When left lies right of the right edge, as in 6
    // against 2, left falls back to 0 and right is kept; top and bottom behave likewise. Equal
    // bounds are valid and leave one pixel.
    const Case cases[] = {
        {2, 3, 5, 6, 2, 3, 5, 6},     {-1, -1, 20, 20, 0, 0, 9, 7}, {6, 5, 2, 1, 0, 0, 2, 1},
        {10, 8, 9, 7, 0, 0, 9, 7},    {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        c.SetClipRect(k.l, k.t, k.r, k.b);
        EXPECT_EQ(c.ClipLeft(), k.el);
        EXPECT_EQ(c.ClipTop(), k.et);
        EXPECT_EQ(c.ClipRight(), k.er);
        EXPECT_EQ(c.ClipBottom(), k.eb);
    }
    c.SetClipRect(2, 2, 4, 4);
    // Entry 1 becomes the colour 0x000001, so the PutPixel calls with colour 1 store index 1.
    c.GetPalette().SetColor(1, 0, 0, 1);
    c.PutPixel(1, 2, 1);
    c.PutPixel(5, 2, 1);
    c.PutPixel(2, 2, 1);
    // Columns 1 and 5 lie just outside the clip 2..4, so only the write to (2, 2) lands.
    EXPECT_EQ(GrafikTest::CountValue(c, 1), 1);
    c.PutPixelUnclipped(0, 0, 0);
}

TEST(ContextDescriptor, CopiesAreDeepAndAttachmentsNeverFreeForeignPixels)
{
    // A view with a wide pitch copied: same pixels at the same places, own tight buffer.
    std::vector<u8> memory(64 * 3, 0);
    ContextDescriptor view;
    view.AttachData(5, 3, 64, IF_PALETTED_8, memory.data());
    GrafikTest::Fill(view, [](i32 x, i32 y) { return u32(1 + x + 10 * y); });
    ContextDescriptor copy(view);
    EXPECT_TRUE(copy.OwnsData());
    EXPECT_EQ(copy.Pitch(), 5);
    EXPECT_NE(copy.Data(), memory.data());
    EXPECT_EQ(GrafikTest::Picture(copy), GrafikTest::Picture(view));

    ContextDescriptor assigned;
    assigned = copy;
    EXPECT_EQ(GrafikTest::Picture(assigned), GrafikTest::Picture(view));
    EXPECT_EQ(assigned.Depth(), 8u);
    // Self-assignment needs care because source and target share one buffer: freeing it before the
    // copy would lose the pixels.
    assigned = assigned;
    EXPECT_EQ(assigned.Depth(), 8u);

    // An owning context attached to foreign memory frees its own buffer (the sanitizer build
    // reports a leak otherwise) and leaves the foreign memory alone when it dies.
    {
        ContextDescriptor owner = MakeContext(16, 16, IF_X8R8G8B8);
        owner.AttachData(5, 3, 64, IF_PALETTED_8, memory.data());
        EXPECT_FALSE(owner.OwnsData());
        owner.PutPixel(0, 0, 0); // palette of 256 black entries: index 0
    }
    {
        Image image(4, 2, 8, 0, 0);
        ContextDescriptor owner = MakeContext(16, 16, IF_X8R8G8B8);
        ASSERT_TRUE(owner.AttachToImage(&image, nullptr));
        EXPECT_FALSE(owner.OwnsData());
        owner.PutDirectPixel(3, 1, 9);
        // The context writes straight into the pixels of the image, so the change shows there
        // without copying back.
        EXPECT_EQ(image.GetPixel(3, 1), 9u);
    }
    {
        GFXPage page;
        page.SetMode(5, 3, 8);
        // The rows in memory are 64 bytes apart, while the page is only 5 bytes wide.
        page.SetPitch(64);
        page.SetPixels(memory.data());
        ContextDescriptor owner = MakeContext(16, 16, IF_X8R8G8B8);
        ASSERT_TRUE(owner.AttachToPage(&page, nullptr));
        EXPECT_FALSE(owner.OwnsData());
    }
    EXPECT_EQ(memory[0], 0); // the last owner wrote index 0 through the view
    // Pixel (1, 1) was filled with 1 + 1 + 10 = 12 and must still be there after the attached
    // contexts have died.
    EXPECT_EQ(memory[64 + 1], 12);
    ContextDescriptor none;
    EXPECT_FALSE(none.AttachToImage(nullptr, nullptr));
    EXPECT_FALSE(none.AttachToPage(nullptr, nullptr));
}

TEST(ContextDescriptor, ViewsOnImages)
{
    Image image(6, 4, 16, 0, 0);
    image.SetPixel(2, 1, 0xF800);
    Palette palette(4);
    ContextDescriptor view(&image, &palette);
    EXPECT_EQ(view.Depth(), 16u);
    EXPECT_EQ(view.ImageFormat(), u32(IF_R5G6B5));
    EXPECT_EQ(view.Pitch(), 12);
    EXPECT_EQ(view.GetPalette().Entries(), 0u); // palettes only for palette depths
    // Red is full in 0xF800 and expands to 0xFF.
    EXPECT_EQ(view.GetPixel(2, 1), 0x00FF0000u);

    // The colour key of an image with a run list, expanded to 8 bits per channel.
    image.SetColorKey(0xFF00FF);
    image.Compress(true);
    ContextDescriptor keyed(&image, nullptr);
    EXPECT_EQ(keyed.ColorKey(), 0x00FF00FFu);

    // A sub-rectangle view starts at (x, y) and never reaches past the image.
    ContextDescriptor part(&image, 2, 1, 10, 10, nullptr);
    // From (2, 1), only 6 - 2 = 4 columns and 4 - 1 = 3 rows remain of the 10 asked for. The pitch
    // stays that of the whole image, since rows remain 12 bytes apart.
    EXPECT_EQ(part.Width(), 4);
    EXPECT_EQ(part.Height(), 3);
    EXPECT_EQ(part.Pitch(), 12);
    EXPECT_EQ(part.GetDirectPixel(0, 0), 0xF800u);
    // Column 6 is one past the last column of the image, so nothing is left to view.
    ContextDescriptor outside(&image, 6, 0, 1, 1, nullptr);
    EXPECT_TRUE(outside.IsHidden());

    Image bits(9, 2, 4, 0, 0);
    Palette sixteen(16);
    sixteen.SetColor(3, 1, 2, 3);
    ContextDescriptor nibbles(&bits, &sixteen);
    EXPECT_EQ(nibbles.Pitch(), 5);
    EXPECT_EQ(nibbles.GetPalette().Entries(), 16u);
    nibbles.PutPixel(8, 1, 0x010203);
    // Nine 4-bit pixels take 5 bytes, so row 1 starts at byte 5 and pixel 8 is the high nibble of
    // byte 5 + 4 = 9. Index 3 there reads as 0x30.
    EXPECT_EQ(bits.GetData()[9], 0x30);
}

TEST(ContextDescriptor, ViewsOnPages)
{
    std::vector<u8> memory(16 * 8, 0);
    GFXPage page;
    page.SetMode(16, 8, 8);
    page.SetPixels(memory.data());
    page.SetClipRect(2, 1, 13, 6);

    ContextDescriptor whole(&page, nullptr);
    EXPECT_EQ(whole.Width(), 16);
    EXPECT_EQ(whole.ClipLeft(), 2);
    EXPECT_EQ(whole.ClipBottom(), 6);

    // View pixel (0, 0) is now page pixel (4, 2), which leaves 12 columns and 6 rows. The clip
    // moves along: columns 2..13 become -2..9 and are cut to 0..9, rows 1..6 become 0..4.
    page.SetOrigin(4, 2);
    ContextDescriptor window(&page, nullptr);
    EXPECT_FALSE(window.IsHidden());
    EXPECT_EQ(window.Width(), 12);
    EXPECT_EQ(window.Height(), 6);
    EXPECT_EQ(window.ClipLeft(), 0);
    EXPECT_EQ(window.ClipTop(), 0);
    EXPECT_EQ(window.ClipRight(), 9);
    EXPECT_EQ(window.ClipBottom(), 4);
    window.PutDirectPixel(0, 0, 7);
    EXPECT_EQ(memory[2 * 16 + 4], 7);
    window.Box(-5, -5, 100, 100, 0); // palette empty: index 0
    window.PutPixel(9, 4, 0);

    page.SetOrigin(20, 0); // wholly right of the page
    ContextDescriptor gone(&page, nullptr);
    EXPECT_TRUE(gone.IsHidden());
    gone.PutPixel(0, 0, 1);
}

// A 16x8 32-bit page, clip (2,1)-(13,6), in the middle of guard rows that nothing may touch.
struct GuardedPage {
    // Guard counts array elements, not bytes: 32 values, two full rows, stand before and after the
    // page, so an overrun of up to two rows changes a mark.
    static constexpr i32 W = 16, H = 8, Guard = 2 * W;
    static constexpr u32 Mark = 0xAAAAAAAAu;
    // The parentheses matter: 192 elements of 0. With braces the vector would hold just the two
    // values 192 and 0.
    std::vector<u32> memory = std::vector<u32>(Guard + W * H + Guard, 0);
    GFXPage page;
    GuardedPage()
    {
        std::fill(memory.begin(), memory.begin() + Guard, Mark);
        std::fill(memory.end() - Guard, memory.end(), Mark);
        page.SetMode(W, H, 32);
        page.SetPixels(reinterpret_cast<u8*>(memory.data() + Guard));
        page.SetClipRect(2, 1, 13, 6);
    }
    // Takes page coordinates, not view coordinates, and checks no range.
    u32& At(i32 x, i32 y) { return memory[Guard + y * W + x]; }
    const u8* Begin() const { return reinterpret_cast<const u8*>(memory.data() + Guard); }
    const u8* End() const { return reinterpret_cast<const u8*>(memory.data() + Guard + W * H); }
    bool GuardsIntact() const
    {
        return std::all_of(memory.begin(), memory.begin() + Guard, [](u32 v) { return v == Mark; }) &&
               std::all_of(memory.end() - Guard, memory.end(), [](u32 v) { return v == Mark; });
    }
};

TEST(ContextDescriptor, PageViewsMapEveryOriginToThePagePixels)
{
    // The origins cover both axes negative, each axis negative alone or against a positive one,
    // and a start inside the page.
    const struct {
        i32 ox, oy;
    } cases[] = {{-3, -2}, {-3, 2}, {3, -2}, {0, -5}, {-7, 0}, {4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.ox << "," << c.oy);
        GuardedPage g;
        g.page.SetOrigin(c.ox, c.oy);
        ContextDescriptor view(&g.page, nullptr);
        ASSERT_FALSE(view.IsHidden());
        // A negative origin makes the view larger than the page: -3 gives 16 + 3 = 19 columns, of
        // which the first three have no pixels behind them.
        EXPECT_EQ(view.Width(), GuardedPage::W - c.ox);
        EXPECT_EQ(view.Height(), GuardedPage::H - c.oy);
        // View pixel (x, y) is page pixel (x + ox, y + oy); the clip is the page's, moved.
        EXPECT_EQ(view.ClipLeft(), std::max(2 - c.ox, 0));
        EXPECT_EQ(view.ClipTop(), std::max(1 - c.oy, 0));
        EXPECT_EQ(view.ClipRight(), 13 - c.ox);
        EXPECT_EQ(view.ClipBottom(), 6 - c.oy);
        // Even when view pixel (0, 0) lies off the page, the data pointer has to stay within the
        // page memory. Stepping back by the origin (-3, -2) would put it in the guard rows.
        EXPECT_GE(view.Data(), g.Begin());
        EXPECT_LT(view.Data(), g.End());

        view.Box(-50, -50, 200, 200, 0x123456);
        for (i32 y = 0; y < GuardedPage::H; ++y)
            for (i32 x = 0; x < GuardedPage::W; ++x) {
                // In page coordinates, a pixel is reached when it lies inside the page clip and
                // not left of or above the origin. For origin (3, -2) that is columns 3..13 and
                // rows 1..6.
                const bool seen = x >= std::max(2, c.ox) && x <= 13 && y >= std::max(1, c.oy) && y <= 6;
                ASSERT_EQ(g.At(x, y), seen ? 0x123456u : 0u) << x << "," << y;
            }
        // The first page pixel the view can reach; subtracting the origin turns it into view
        // coordinates.
        const i32 px = std::max(2, c.ox), py = std::max(1, c.oy);
        view.PutPixel(px - c.ox, py - c.oy, 0x00ABCDEF);
        EXPECT_EQ(g.At(px, py), 0x00ABCDEFu);
        EXPECT_EQ(view.GetDirectPixel(13 - c.ox, 6 - c.oy), 0x123456u);
        // Columns and rows off the page hold nothing and take nothing.
        view.PutDirectPixel(0, 0, 1);
        view.PutPixelUnclipped(0, 0, 1);
        // Opening the clip to the full view takes away the protection of the page clip, so the
        // next box is held back only by what the page really holds.
        view.SetClipRect(0, 0, view.Width() - 1, view.Height() - 1);
        view.Box(-50, -50, 200, 200, 0x654321);
        EXPECT_TRUE(g.GuardsIntact());
        EXPECT_EQ(g.At(0, 0), c.ox <= 0 && c.oy <= 0 ? 0x654321u : g.At(0, 0));
    }
}

TEST(ContextDescriptor, PageViewsLeftOfThePageCopyOnlyWhatThePageHolds)
{
    GuardedPage g;
    g.page.SetClipRect(-1, -1, -1, -1);
    g.At(0, 0) = 0x010203;
    g.At(15, 7) = 0x040506;
    // The view is 19x10, and page pixel (0, 0) appears at (3, 2), page pixel (15, 7) at (18, 9).
    g.page.SetOrigin(-3, -2);
    ContextDescriptor view(&g.page, nullptr);
    ASSERT_FALSE(view.IsHidden());

    // ToImage hands the image over to the caller, hence the unique_ptr. View pixels off the page
    // come out as 0.
    std::unique_ptr<Image> image(view.ToImage());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(3, 2), 0x010203u);
    EXPECT_EQ(image->GetPixel(18, 9), 0x040506u);
    EXPECT_EQ(image->GetPixel(0, 0), 0u);

    ContextDescriptor copy(view);
    EXPECT_TRUE(copy.OwnsData());
    EXPECT_EQ(copy.GetDirectPixel(3, 2), 0x010203u);
    EXPECT_EQ(copy.GetDirectPixel(18, 9), 0x040506u);
    // Starts at 2x2 so that the assignment has to replace both size and buffer.
    ContextDescriptor assigned = MakeContext(2, 2, IF_X8R8G8B8);
    assigned = view;
    EXPECT_EQ(assigned.Width(), 19);
    EXPECT_EQ(assigned.GetDirectPixel(3, 2), 0x010203u);
    EXPECT_EQ(assigned.ClipLeft(), 0);

    // As a source of scaled and turned copies: the pixels off the page are never read.
    ContextDescriptor target = MakeContext(19, 10, IF_X8R8G8B8);
    // The blue ground tells a skipped pixel from a copied 0: view pixel (1, 1) is off the page, so
    // the target must stay blue there.
    target.Box(0, 0, 19, 10, 0x0000FF);
    view.ScaleArea(19, 10, 0, 0, 19, 10, &target);
    EXPECT_EQ(target.GetDirectPixel(3, 2), 0x010203u);
    EXPECT_EQ(target.GetDirectPixel(18, 9), 0x040506u);
    EXPECT_EQ(target.GetDirectPixel(1, 1), 0x0000FFu);
    ContextDescriptor turned = MakeContext(40, 40, IF_X8R8G8B8);
    view.RotateArea(20, 20, 90.0f, 2.0f, 2.0f, &turned);
    EXPECT_TRUE(g.GuardsIntact());

    GrafikTest::LogLines log;
    // This view cannot be converted. One form returns null and the other false, and the page
    // pixels stay as they were.
    EXPECT_EQ(view.ConvertTo(IF_R5G6B5, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_FALSE(view.ConvertSelfTo(IF_R5G6B5, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(g.At(0, 0), 0x010203u);
}

TEST(ContextDescriptor, SubBytePageViewsMoveByWholeBytes)
{
    std::vector<u8> memory(4 * 2, 0);
    GFXPage page;
    page.SetMode(8, 2, 4);
    page.SetPixels(memory.data());
    // Two 4-bit pixels are one whole byte, so view pixel 2 falls on the start of page byte 0.
    page.SetOrigin(-2, 0);
    ContextDescriptor view(&page, nullptr);
    ASSERT_FALSE(view.IsHidden());
    view.PutDirectPixel(2, 0, 0xC); // page pixel 0: the high nibble of byte 0
    view.PutDirectPixel(3, 1, 0x5);
    EXPECT_EQ(memory[0], 0xC0);
    EXPECT_EQ(memory[4], 0x05); // page pixel (1, 1): the low nibble

    GrafikTest::LogLines log;
    page.SetOrigin(-1, 0); // half a byte: no view can start there
    ContextDescriptor odd(&page, nullptr);
    EXPECT_TRUE(odd.IsHidden());
    EXPECT_TRUE(log.Contains("does not start a byte"));
}

TEST(ContextDescriptor, ConversionUpdatesDepthAndTable)
{
    ContextDescriptor c = MakeContext(3, 2, IF_X8R8G8B8);
    c.PutDirectPixel(1, 1, 0x00123456);
    ASSERT_TRUE(c.ConvertSelfTo(IF_R5G6B5, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(c.Depth(), 16u);
    EXPECT_EQ(c.Pitch(), 6);
    // 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10 pack to 0x1000 + 0x1A0 + 0xA = 0x11AA.
    EXPECT_EQ(c.GetDirectPixel(1, 1), 0x11AAu);
    // Through the base class too.
    ImageData& base = c;
    // A call through ImageData has to reach the context's own handling as well, or Depth() would
    // go on saying 16 for pixels now in another format.
    ASSERT_TRUE(base.ConvertSelfTo(IF_X1R5G5B5, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(c.Depth(), 15u);
    EXPECT_TRUE(c.ConvertSelfToDepth(32, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(c.Depth(), 32u);

    GrafikTest::LogLines log;
    // A failed conversion leaves the context in its former format and depth.
    EXPECT_FALSE(c.ConvertSelfTo(IF_PALETTED_2, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(c.Depth(), 32u);

    // ConvertTo returns a new context that the caller owns.
    std::unique_ptr<ContextDescriptor> made(c.ConvertTo(IF_R8G8B8, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Depth(), 24u);
    EXPECT_EQ(made->Width(), 3);
    std::unique_ptr<ContextDescriptor> failed(c.ConvertToDepth(2, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(failed, nullptr);
    EXPECT_TRUE(log.Contains("ContextDescriptor::ConvertTo: ConvertInto failed"));

    c.Reset();
    EXPECT_TRUE(c.IsHidden());
    EXPECT_EQ(c.Data(), nullptr);
}

TEST(ContextDescriptor, ImagesOutOfAContext)
{
    ContextDescriptor c = MakeContext(5, 4, IF_R5G6B5);
    // The + 1 keeps every filled value above 0, so a 0 in an extracted image means that nothing
    // was copied there.
    GrafikTest::Fill(c, [](i32 x, i32 y) { return u32(x + 16 * y + 1); });
    std::unique_ptr<Image> all(c.ToImage());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->Depth(), 16);
    EXPECT_EQ(all->Width(), 5);
    EXPECT_EQ(all->GetPixel(4, 3), u32(4 + 48 + 1));

    // A rectangle hanging over the top-left corner: the inside part lands at its offset.
    std::unique_ptr<Image> part(c.ExtractImage(-1, -2, 3, 4));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetPixel(0, 0), 0u);
    EXPECT_EQ(part->GetPixel(1, 2), 1u);
    // Context pixel (x, y) lands at (x + 1, y + 2), so image pixel (2, 3) shows context pixel (1,
    // 1), which is 18.
    EXPECT_EQ(part->GetPixel(2, 3), u32(1 + 16 + 1));
    EXPECT_EQ(part->GetPixel(0, 3), 0u);

    ContextDescriptor bits = MakeContext(10, 2, IF_PALETTED_1);
    bits.PutDirectPixel(9, 1, 1);
    // Context pixel (9, 1) becomes image pixel (1, 1). The bits have to be repacked for rows of
    // one byte instead of two.
    std::unique_ptr<Image> b(bits.ExtractImage(8, 0, 2, 2));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetData()[1], 0x40); // pixel (1, 1) of a 1-bit image, row 1 = byte 1

    ContextDescriptor empty;
    EXPECT_EQ(empty.ToImage(), nullptr);
    // A rectangle with no width gives no image, just like a context without pixels.
    EXPECT_EQ(c.ExtractImage(0, 0, 0, 3), nullptr);
}

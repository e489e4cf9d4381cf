/*
 * Checks the copying, blending, scaling, rotating and run-list drawing of pixel contexts. Most
 * tests fill a small source with known values, draw it into a blank or evenly coloured target, and
 * compare single pixels, counts or a text picture of the result. In the area calls the context
 * called on is the source and the target comes as a pointer; where the tests pass null to a copy,
 * mirror or flip, the context draws into itself. Clipping, key colours, masks and format changes
 * are tried both apart and together, with sizes that are zero, negative or huge.
 */
#include "Common/Grafik/ContextDescriptor.h"
#include "ContextTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Kelb::Graphic;
using GrafikTest::CountValue;
using GrafikTest::Fill;
using GrafikTest::MakeContext;
using GrafikTest::Picture;

namespace {

// Source value of pixel (x, y) of a w-wide 8-bit test source: never 0.
u32 Code(i32 x, i32 y, i32 w = 8)
{
    return u32(1 + x + w * y);
}

// The width is passed on to Code so that values run on from row to row without repeating. Tests
// with another width than 8 must give it to Code themselves when they compare. An 8 x 8 context
// uses 1 to 64, which fits a byte, and leaves 0 to mean a target pixel nobody wrote.
ContextDescriptor Coded(i32 w, i32 h, u32 format = IF_PALETTED_8)
{
    ContextDescriptor c = MakeContext(w, h, format);
    Fill(c, [w](i32 x, i32 y) { return Code(x, y, w); });
    return c;
}

// Left, top, right and bottom, with right and bottom included: {0, 0, 7, 7} covers a whole 8 x 8
// context.
struct Rect {
    i32 l, t, r, b;
};

} // namespace

TEST(ContextBlit, CopyAreaClipping)
{
    struct Case {
        const char* what;
        i32 sx, sy, w, h, dx, dy;
        Rect srcClip, dstClip;
        int copied;
        i32 probeX, probeY; // a copied target pixel ...
        i32 fromX, fromY;   // ... and the source pixel it holds
    };
    const Rect all{0, 0, 7, 7};
    // A cut on one side has to move the other side too. With the target at 1 and its clip starting
    // at 3, two columns fall away, so target column 3 holds source column 2 and two pixels remain.
    // With the target at row -2, source rows 2 and 3 land on rows 0 and 1. In the huge case 6 +
    // 0x7FFFFFFF does not fit an i32, so the right edge must not be formed that way.
    const Case cases[] = {
        {"whole", 0, 0, 8, 8, 0, 0, all, all, 64, 7, 7, 7, 7},
        {"source left of its clip", 0, 0, 4, 1, 0, 0, {2, 0, 7, 7}, all, 2, 2, 0, 2, 0},
        {"target left of its clip", 0, 0, 4, 1, 1, 0, all, {3, 0, 7, 7}, 2, 3, 0, 2, 0},
        {"above the target clip", 0, 0, 2, 4, 0, -2, all, all, 4, 1, 1, 1, 3},
        {"right and bottom cut", 0, 0, 8, 8, 6, 6, all, all, 4, 7, 7, 1, 1},
        {"wholly right", 0, 0, 4, 4, 8, 0, all, all, 0, 0, 0, 0, 0},
        {"wholly below the source", 0, 8, 4, 4, 0, 0, all, all, 0, 0, 0, 0, 0},
        {"ends before the source clip", 0, 0, 2, 2, 0, 0, {2, 2, 7, 7}, all, 0, 0, 0, 0, 0},
        {"negative width", 0, 0, -3, 2, 0, 0, all, all, 0, 0, 0, 0, 0},
        {"zero height", 0, 0, 3, 0, 0, 0, all, all, 0, 0, 0, 0, 0},
        {"huge size", 6, 6, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, all, all, 4, 1, 1, 7, 7},
    };
    for (const Case& c : cases) {
        ContextDescriptor src = Coded(8, 8);
        ContextDescriptor dst = MakeContext(8, 8, IF_PALETTED_8);
        src.SetClipRect(c.srcClip.l, c.srcClip.t, c.srcClip.r, c.srcClip.b);
        dst.SetClipRect(c.dstClip.l, c.dstClip.t, c.dstClip.r, c.dstClip.b);
        src.CopyArea(c.sx, c.sy, c.w, c.h, c.dx, c.dy, &dst);
        // Source values are never 0, so whatever is no longer 0 in the target was copied.
        EXPECT_EQ(64 - CountValue(dst, 0), c.copied) << c.what;
        if (c.copied) {
            EXPECT_EQ(dst.GetDirectPixel(c.probeX, c.probeY), Code(c.fromX, c.fromY)) << c.what;
        }
    }
}

TEST(ContextBlit, CopyAreaConvertsTheSourceOnce)
{
    ContextDescriptor src = MakeContext(2, 2, IF_X8R8G8B8);
    src.PutDirectPixel(1, 1, 0x00FF0000);
    ContextDescriptor dst = MakeContext(2, 2, IF_R5G6B5);
    GrafikTest::LogLines log;
    // The source itself is changed to the target's format, not a temporary copy, so src has depth
    // 16 from here on. Full red turns into 31 << 11 = 0xF800. The second copy finds equal formats
    // and has nothing to convert.
    src.CopyArea(0, 0, 2, 2, 0, 0, &dst);
    EXPECT_EQ(src.ImageFormat(), u32(IF_R5G6B5));
    EXPECT_EQ(src.Depth(), 16u);
    EXPECT_EQ(dst.GetDirectPixel(1, 1), 0xF800u);
    EXPECT_TRUE(log.Lines().empty());
    src.CopyArea(0, 0, 2, 2, 0, 0, &dst);
    EXPECT_TRUE(log.Lines().empty());

    // A 16-bit source cannot be turned into the 2-bit palette format. The failure is logged with
    // both format numbers, and the source keeps its format.
    ContextDescriptor two = MakeContext(2, 2, IF_PALETTED_2);
    src.CopyArea(0, 0, 2, 2, 0, 0, &two);
    EXPECT_TRUE(log.Contains("CopyArea: ConvertSelfTo failed"));
    EXPECT_TRUE(log.Contains("Format not matching  (4 != 13)"));
    EXPECT_EQ(src.ImageFormat(), u32(IF_R5G6B5));
}

TEST(ContextBlit, OverlappingCopiesInsideOneContext)
{
    struct Depth {
        u32 format;
        // Cuts the test pattern down to the bits one pixel of the format can hold.
        u32 mask;
    };
    const Depth depths[] = {{IF_PALETTED_1, 1},       {IF_PALETTED_2, 3},      {IF_PALETTED_4, 0xF},
                            {IF_PALETTED_8, 0xFF},    {IF_R5G6B5, 0xFFFF},     {IF_R8G8B8, 0xFFFFFF},
                            {IF_X8R8G8B8, 0xFFFFFFFF}};
    struct Move {
        i32 sx, sy, w, h, dx, dy;
    };
    // The moves go down and right, up and left, right and left within a row, and straight down and
    // up. Each overlaps its own source, so a copy in the wrong order would read pixels it has
    // already overwritten. Below 8 bits per pixel, several of them also start in the middle of a
    // byte.
    const Move moves[] = {{0, 0, 9, 5, 1, 1}, {1, 1, 9, 5, 0, 0}, {0, 2, 10, 1, 3, 2},
                          {3, 2, 7, 1, 0, 2}, {2, 0, 5, 6, 2, 1}, {2, 1, 5, 5, 2, 0}};
    for (const Depth& d : depths) {
        for (const Move& m : moves) {
            auto pattern = [&](i32 x, i32 y) { return u32(x * 7 + y * 3 + 1 + x * y * 5) & d.mask; };
            ContextDescriptor c = MakeContext(11, 7, d.format);
            Fill(c, pattern);
            c.CopyArea(m.sx, m.sy, m.w, m.h, m.dx, m.dy, nullptr);
            for (i32 y = 0; y < 7; ++y)
                for (i32 x = 0; x < 11; ++x) {
                    // The expected value is computed from the pattern, not read from the context,
                    // because the copy may already have overwritten the source.
                    const bool inside = x >= m.dx && x < m.dx + m.w && y >= m.dy && y < m.dy + m.h;
                    const u32 want = inside ? pattern(x - m.dx + m.sx, y - m.dy + m.sy) : pattern(x, y);
                    ASSERT_EQ(c.GetDirectPixel(x, y), want)
                        << "format " << d.format << " move " << m.sx << "," << m.sy << "->" << m.dx << "," << m.dy
                        << " at " << x << "," << y;
                }
            // The same through a keyed copy, whose key pixels keep the target's value.
            ContextDescriptor k = MakeContext(11, 7, d.format);
            Fill(k, pattern);
            // Depths without a keyed row copy in their table are passed over.
            if (k.Primitives().keyedCopyRow) {
                // The key is given as a 24-bit colour but compared in the format's own values, so
                // the expectation needs the native one. At the small depths the pattern can well
                // contain it.
                const u32 key = k.ColorToNative(0x00FEDCBA);
                k.KeyedCopyArea(m.sx, m.sy, m.w, m.h, m.dx, m.dy, 0x00FEDCBA, nullptr);
                for (i32 y = 0; y < 7; ++y)
                    for (i32 x = 0; x < 11; ++x) {
                        const bool inside = x >= m.dx && x < m.dx + m.w && y >= m.dy && y < m.dy + m.h;
                        // Outside the moved area the key stands in for the source value, so that
                        // the check below falls back to the untouched pattern there.
                        const u32 from = inside ? pattern(x - m.dx + m.sx, y - m.dy + m.sy) : key;
                        ASSERT_EQ(k.GetDirectPixel(x, y), from != key ? from : pattern(x, y))
                            << "keyed, format " << d.format << " at " << x << "," << y;
                    }
            }
            ContextDescriptor owner = MakeContext(11, 7, d.format);
            Fill(owner, pattern);
            ContextDescriptor view;
            // The view is a second context over the owner's memory. Source and target are now
            // different objects with the same pixels, so the overlap has to be noticed from the
            // memory and not from the target being null or the context itself.
            view.AttachData(11, 7, owner.Pitch(), d.format, owner.Data());
            view.CopyArea(m.sx, m.sy, m.w, m.h, m.dx, m.dy, &owner);
            EXPECT_EQ(Picture(owner), Picture(c)) << "view, format " << d.format;
        }
    }
}

TEST(ContextBlit, CopyLineChecksFormatAndClipsBothEnds)
{
    ContextDescriptor src = Coded(8, 1);
    struct Case {
        i32 sx, count, dx;
        int copied;
        i32 probe, from;
    };
    // In the first row two source pixels fall off on the left, so the target start moves from 3 to
    // 5 and the count drops to 10; the target's end then leaves columns 5 to 7. In the second,
    // target -2 drops two pixels and column 0 receives source pixel 2.
    const Case cases[] = {
        {-2, 12, 3, 3, 5, 0}, // source start cut: the target start moves with it
        {0, 4, -2, 2, 0, 2},  // target start cut
        {0, 8, 7, 1, 7, 0},   // right end cut
        {0, 3, -3, 0, 0, 0},  // ends just left of the target
        {8, 3, 0, 0, 0, 0},   // starts right of the source
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ContextDescriptor dst = MakeContext(8, 1, IF_PALETTED_8);
        src.CopyLine(c.sx, 0, c.count, c.dx, 0, &dst);
        EXPECT_EQ(8 - CountValue(dst, 0), c.copied) << c.sx << " " << c.count << " " << c.dx;
        if (c.copied) {
            EXPECT_EQ(dst.GetDirectPixel(c.probe, 0), Code(c.from, 0));
        }
    }
    GrafikTest::LogLines log;
    ContextDescriptor other = MakeContext(8, 1, IF_X8R8G8B8);
    // Unlike CopyArea, a line copy between formats converts nothing: it logs the two format
    // numbers and leaves both contexts as they were.
    src.CopyLine(0, 0, 8, 0, 0, &other);
    EXPECT_EQ(CountValue(other, 0), 8);
    EXPECT_EQ(src.ImageFormat(), u32(IF_PALETTED_8));
    EXPECT_TRUE(log.Contains("ContextDescriptor::CopyLine Format not matching  (1 != 6)"));
}

TEST(ContextBlit, KeyedCopySkipsTheKey)
{
    ContextDescriptor src = MakeContext(3, 1, IF_X8R8G8B8);
    src.PutDirectPixel(0, 0, 0xFF00FF);
    src.PutDirectPixel(1, 0, 0x123456);
    src.PutDirectPixel(2, 0, 0xFF00FF);
    ContextDescriptor dst = MakeContext(3, 1, IF_X8R8G8B8);
    Fill(dst, [](i32, i32) { return 7u; });
    src.KeyedCopyArea(0, 0, 3, 1, 0, 0, 0xFF00FF, &dst);
    EXPECT_EQ(dst.GetDirectPixel(0, 0), 7u);
    EXPECT_EQ(dst.GetDirectPixel(1, 0), 0x123456u);
    EXPECT_EQ(dst.GetDirectPixel(2, 0), 7u);

    // The same 24-bit key works at 16 bits, because 0xFF00FF becomes 0xF81F there. That pixel is
    // skipped, and the target keeps its 0.
    ContextDescriptor s16 = MakeContext(2, 1, IF_R5G6B5);
    s16.PutDirectPixel(0, 0, 0xF81F);
    s16.PutDirectPixel(1, 0, 0x0001);
    ContextDescriptor d16 = MakeContext(2, 1, IF_R5G6B5);
    s16.KeyedCopyArea(0, 0, 2, 1, 0, 0, 0xFF00FF, &d16);
    EXPECT_EQ(d16.GetDirectPixel(0, 0), 0u);
    EXPECT_EQ(d16.GetDirectPixel(1, 0), 1u);
}

TEST(ContextBlit, AdditiveAndTintedCopies)
{
    ContextDescriptor src = MakeContext(2, 1, IF_X8R8G8B8);
    src.PutDirectPixel(0, 0, 0x00C08040);
    src.PutDirectPixel(1, 0, 0x00FF00FF);
    ContextDescriptor dst = MakeContext(2, 1, IF_X8R8G8B8);
    Fill(dst, [](i32, i32) { return 0x00808080u; });
    // Each channel is added and stops at 0xFF: 0xC0 + 0x80 and 0x80 + 0x80 both reach the limit,
    // while 0x40 + 0x80 gives 0xC0. Nothing may carry into the next channel.
    src.CopyAreaAdditive(0, 0, 2, 1, 0, 0, &dst);
    EXPECT_EQ(dst.GetDirectPixel(0, 0), 0x00FFFFC0u);
    EXPECT_EQ(dst.GetDirectPixel(1, 0), 0x00FF80FFu);

    Fill(dst, [](i32, i32) { return 0x00808080u; });
    src.CopyAreaAdditiveKeyed(0, 0, 2, 1, 0, 0, 0x00FF00FF, &dst);
    EXPECT_EQ(dst.GetDirectPixel(0, 0), 0x00FFFFC0u);
    EXPECT_EQ(dst.GetDirectPixel(1, 0), 0x00808080u);

    Fill(dst, [](i32, i32) { return 0x00101010u; });
    // The key is compared with the source colour before tinting. After the tint the key pixel
    // would be 0x800080, would no longer match, and would be drawn.
    src.CopyAreaAdditiveKeyedTinted(0, 0, 2, 1, 0, 0, 0x00FF00FF, &dst, 0xFF808080);
    EXPECT_EQ(dst.GetDirectPixel(0, 0), 0x00705030u); // (0x60, 0x40, 0x20) + 0x10
    EXPECT_EQ(dst.GetDirectPixel(1, 0), 0x00101010u);

    // An additive copy between formats converts the source and says so.
    GrafikTest::LogLines log;
    // Adding to a black target gives the source colour itself, so 0xF81F shows that the conversion
    // came before the sum.
    ContextDescriptor d16 = MakeContext(2, 1, IF_R5G6B5);
    src.CopyAreaAdditive(0, 0, 2, 1, 0, 0, &d16);
    EXPECT_TRUE(log.Contains("ContextDescriptor::CopyArea  Format not matching  (6 != 4)"));
    EXPECT_TRUE(log.Contains("Converted To 16!"));
    EXPECT_EQ(d16.GetDirectPixel(1, 0), 0xF81Fu);

    ContextDescriptor white = MakeContext(2, 1, IF_X8R8G8B8);
    Fill(white, [](i32, i32) { return 0x00FFFFFFu; });
    ContextDescriptor out = MakeContext(2, 1, IF_R5G6B5);
    // A real tint computes each pixel in 24-bit colour and so leaves the source format alone. The
    // white tint further down changes no colour and takes the plain copy, with that copy's lasting
    // conversion of the source.
    white.CopyAreaTinted(0, 0, 2, 1, 0, 0, 0xFF808080, &out); // no conversion of the source
    EXPECT_EQ(white.ImageFormat(), u32(IF_X8R8G8B8));
    EXPECT_EQ(out.GetDirectPixel(0, 0), out.ColorToNative(0x808080));
    white.CopyAreaTinted(0, 0, 1, 1, 1, 0, 0xFFFFFFFF, &out); // plain copy: converts
    EXPECT_EQ(out.GetDirectPixel(1, 0), 0xFFFFu);
}

TEST(ContextBlit, CopyAreaBlendAlpha)
{
    ContextDescriptor src = MakeContext(2, 1, IF_A8R8G8B8);
    src.PutDirectPixel(0, 0, 0x80FF0000);
    src.PutDirectPixel(1, 0, 0xFF00FF00);
    ContextDescriptor dst = MakeContext(2, 1, IF_X8R8G8B8);
    src.CopyAreaBlendAlpha(0, 0, 2, 1, 0, 0, &dst);
    EXPECT_EQ(src.ImageFormat(), u32(IF_A8R8G8B8));
    // Alpha 0x80 yields 0x7F, as 255 * 128 >> 8 is 127; BlendArea with alpha 128 gives 0x80 in its
    // 32-bit case. Alpha 0xFF copies the whole word, and its top byte arrives in the target as
    // well.
    EXPECT_EQ(dst.GetDirectPixel(0, 0), 0x007F0000u);
    EXPECT_EQ(dst.GetDirectPixel(1, 0), 0xFF00FF00u);

    // Two 16-bit layouts without alpha are converted, not copied raw.
    ContextDescriptor s555 = MakeContext(1, 1, IF_X1R5G5B5);
    // Green fills five bits here and six in the target. Copied raw, 0x03E0 would be green 31 of
    // 63, only about half as bright.
    s555.PutDirectPixel(0, 0, 0x03E0); // full green
    ContextDescriptor d565 = MakeContext(1, 1, IF_R5G6B5);
    s555.CopyAreaBlendAlpha(0, 0, 1, 1, 0, 0, &d565);
    EXPECT_EQ(d565.GetDirectPixel(0, 0), 0x07E0u);
}

TEST(ContextBlit, BlendAreaPerDepth)
{
    struct Case {
        u32 format;
        u32 half; // white over black at alpha 128
    };
    // Half of white is 128 in an 8-bit channel, but 15 of 31 in five bits and 31 of 63 in six,
    // each rounded down. That gives 0x3DEF for 5-5-5 and 0x7BEF for 5-6-5.
    const Case cases[] = {{IF_X1R5G5B5, 0x3DEF}, {IF_R5G6B5, 0x7BEF}, {IF_R8G8B8, 0x808080}, {IF_X8R8G8B8, 0x00808080}};
    for (const Case& c : cases) {
        ContextDescriptor src = MakeContext(2, 2, c.format);
        Fill(src, [&](i32, i32) { return src.ColorToNative(0x00FFFFFF); });
        ContextDescriptor dst = MakeContext(2, 2, c.format);
        // Alpha 0 has to leave the black target unchanged, so the same target can serve for the
        // blend at 128. Alpha 255 must reproduce the source exactly, without a rounding loss.
        src.BlendArea(0, 0, 2, 2, 0, 0, 0, &dst);
        EXPECT_EQ(CountValue(dst, 0), 4) << c.format;
        src.BlendArea(0, 0, 2, 2, 0, 0, 128, &dst);
        EXPECT_EQ(CountValue(dst, c.half), 4) << c.format;
        ContextDescriptor full = MakeContext(2, 2, c.format);
        src.BlendArea(0, 0, 2, 2, 0, 0, 255, &full);
        EXPECT_EQ(Picture(full), Picture(src)) << c.format;
    }
    // The generic blend of a palette depth mixes the palette colours.
    ContextDescriptor p = MakeContext(1, 1, IF_PALETTED_8);
    p.GetPalette().SetColor(1, 200, 200, 200);
    p.GetPalette().SetColor(2, 100, 100, 100);
    p.PutDirectPixel(0, 0, 1);
    // The copy brings the same palette along but needs pixels of its own; if they were shared, the
    // next write would also turn the source pixel into 0.
    ContextDescriptor q(p);
    q.PutDirectPixel(0, 0, 0);
    // The mixed colour is looked up in the palette again and found at index 2. A mix of the
    // indices 1 and 0 could never give 2.
    p.BlendArea(0, 0, 1, 1, 0, 0, 128, &q);
    EXPECT_EQ(q.GetDirectPixel(0, 0), 2u);
}

TEST(ContextBlit, MaskAndKeyedBlends)
{
    ContextDescriptor src = MakeContext(3, 1, IF_X8R8G8B8);
    Fill(src, [](i32, i32) { return 0x00FFFFFFu; });
    ContextDescriptor mask = MakeContext(3, 1, IF_A8);
    mask.PutDirectPixel(1, 0, 255);
    // With white over black the mask value itself becomes the channel value: 255 * 51 / 255 = 51,
    // or 0x33.
    mask.PutDirectPixel(2, 0, 51);
    ContextDescriptor dst = MakeContext(3, 1, IF_X8R8G8B8);
    src.MaskBlendArea(0, 0, 3, 1, 0, 0, 255, &mask, &dst);
    EXPECT_EQ(dst.GetDirectPixel(0, 0), 0u);
    EXPECT_EQ(dst.GetDirectPixel(1, 0), 0x00FFFFFFu);
    EXPECT_EQ(dst.GetDirectPixel(2, 0), 0x00333333u);
    ContextDescriptor small = MakeContext(2, 1, IF_A8);
    ContextDescriptor untouched = MakeContext(3, 1, IF_X8R8G8B8);
    // A mask narrower than the area stops the whole blend, not just the column it lacks. The
    // tinted call has a fitting mask but alpha 0, so it too must draw nothing, and one count
    // covers both.
    src.MaskBlendArea(0, 0, 3, 1, 0, 0, 255, &small, &untouched);
    src.MaskBlendAreaTinted(0, 0, 3, 1, 0, 0, 0, 0x12345678, &mask, &untouched);
    EXPECT_EQ(CountValue(untouched, 0), 3);

    // At 16 bits the mask value 128 gives the same result as converting the grey 0x808080. The
    // second mask pixel was never set and keeps the target black.
    ContextDescriptor s16 = MakeContext(2, 1, IF_R5G6B5);
    Fill(s16, [](i32, i32) { return 0xFFFFu; });
    ContextDescriptor m16 = MakeContext(2, 1, IF_A8);
    m16.PutDirectPixel(0, 0, 128);
    ContextDescriptor d16 = MakeContext(2, 1, IF_R5G6B5);
    s16.MaskBlendArea(0, 0, 2, 1, 0, 0, 255, &m16, &d16);
    EXPECT_EQ(d16.GetDirectPixel(0, 0), d16.ColorToNative(0x808080));
    EXPECT_EQ(d16.GetDirectPixel(1, 0), 0u);

    ContextDescriptor keyed = MakeContext(2, 1, IF_R8G8B8);
    keyed.PutDirectPixel(0, 0, 0xFF00FF);
    keyed.PutDirectPixel(1, 0, 0xFFFFFF);
    ContextDescriptor kd = MakeContext(2, 1, IF_R8G8B8);
    // With alpha 255 the blend is as good as a copy, so the black left in pixel 0 can come only
    // from the key.
    keyed.KeyedBlendArea(0, 0, 2, 1, 0, 0, 255, 0xFF00FF, &kd);
    EXPECT_EQ(kd.GetDirectPixel(0, 0), 0u);
    EXPECT_EQ(kd.GetDirectPixel(1, 0), 0xFFFFFFu);
    ContextDescriptor pal = MakeContext(2, 1, IF_PALETTED_8);
    ContextDescriptor pd = MakeContext(2, 1, IF_PALETTED_8);
    pal.PutDirectPixel(0, 0, 3);
    pal.KeyedBlendArea(0, 0, 2, 1, 0, 0, 255, 0xFF00FF, &pd); // no keyed blend at depth 8
    EXPECT_EQ(CountValue(pd, 0), 2);
}

TEST(ContextBlit, FillThroughMask)
{
    ContextDescriptor mask = MakeContext(3, 1, IF_A8);
    mask.PutDirectPixel(1, 0, 128);
    mask.PutDirectPixel(2, 0, 255);
    struct Case {
        u32 format;
        u32 half, full;
    };
    const Case cases[] = {{IF_X8R8G8B8, 0x00808080, 0x00FFFFFF}, {IF_R8G8B8, 0x808080, 0xFFFFFF},
                          {IF_R5G6B5, (15u << 11) | (31u << 5) | 15u, 0xFFFF}, {IF_X1R5G5B5, 0x3DEF, 0x7FFF}};
    for (const Case& c : cases) {
        ContextDescriptor dst = MakeContext(4, 1, c.format);
        // The mask is the context called on, and the colour takes the place of a source. The
        // target starts at column 1, so column 0 lies outside the area and column 1 lies under
        // mask value 0; both stay black, for different reasons.
        mask.FillThroughMask(0, 0, 3, 1, 1, 0, 0xFFFFFFFF, &dst);
        EXPECT_EQ(dst.GetDirectPixel(0, 0), 0u) << c.format;
        EXPECT_EQ(dst.GetDirectPixel(1, 0), 0u) << c.format;
        EXPECT_EQ(dst.GetDirectPixel(2, 0), c.half) << c.format;
        EXPECT_EQ(dst.GetDirectPixel(3, 0), c.full) << c.format;
    }
    // A palette target has no fill of this kind, and a null target has nothing to fill; both calls
    // return without drawing.
    ContextDescriptor eight = MakeContext(3, 1, IF_PALETTED_8);
    mask.FillThroughMask(0, 0, 3, 1, 0, 0, 0xFFFFFFFF, &eight);
    mask.FillThroughMask(0, 0, 3, 1, 0, 0, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(CountValue(eight, 0), 3);
}

TEST(ContextBlit, ScaleArea)
{
    ContextDescriptor src = Coded(2, 2);
    ContextDescriptor dst = MakeContext(6, 6, IF_PALETTED_8);
    // The arguments are source width and height, target position, then target width and height.
    // Going from 2 x 2 to 4 x 4 doubles each pixel, and the border of dots shows that nothing is
    // written outside.
    src.ScaleArea(2, 2, 1, 1, 4, 4, &dst);
    const std::vector<std::string> want = {"......", ".1122.", ".1122.", ".3344.", ".3344.", "......"};
    EXPECT_EQ(Picture(dst), want);

    // A destination starting left of the target clip samples from the matching source column.
    ContextDescriptor clipped = MakeContext(6, 6, IF_PALETTED_8);
    clipped.SetClipRect(3, 0, 5, 5);
    // Target column 3 is two columns into the scaled area, and 2 * 2 / 4 = 1 picks source column 1
    // with code 2. Restarting at source column 0 after the clip would draw 1 instead.
    src.ScaleArea(2, 2, 1, 1, 4, 4, &clipped);
    EXPECT_EQ(Picture(clipped)[1], "...22.");

    // Shrinking picks every second pixel.
    ContextDescriptor big = Coded(4, 4);
    ContextDescriptor half = MakeContext(2, 2, IF_PALETTED_8);
    big.ScaleArea(4, 4, 0, 0, 2, 2, &half);
    // Target pixel 1 reads source pixel 1 * 4 / 2 = 2 in both directions, which holds 1 + 2 + 4 *
    // 2 = 11.
    EXPECT_EQ(half.GetDirectPixel(1, 1), Code(2, 2, 4));

    // Zero or negative sizes draw nothing and divide by nothing.
    ContextDescriptor none = MakeContext(4, 4, IF_PALETTED_8);
    // One size at a time is zero, then one source and one target width negative. A zero target
    // size would otherwise become the divisor of the sampling step.
    for (auto s : {std::array<i32, 4>{0, 2, 4, 4}, {2, 0, 4, 4}, {2, 2, 0, 4}, {2, 2, 4, 0}, {-2, 2, 4, 4},
                   {2, 2, -4, 4}}) {
        src.ScaleArea(s[0], s[1], 0, 0, s[2], s[3], &none);
        src.ScaleAreaKeyed(s[0], s[1], 0, 0, s[2], s[3], 0, &none);
        src.ScaledMaskBlend(s[0], s[1], 0, 0, s[2], s[3], 32, &src, &none);
    }
    EXPECT_EQ(CountValue(none, 0), 16);

    // Keyed: the key's pixels are left out.
    ContextDescriptor k = MakeContext(4, 4, IF_X8R8G8B8);
    ContextDescriptor s32 = MakeContext(2, 1, IF_X8R8G8B8);
    s32.PutDirectPixel(0, 0, 0x00FF00FF);
    s32.PutDirectPixel(1, 0, 0x00000001);
    // Each source pixel covers 2 x 2 target pixels. The key's four stay 0 like the eight below the
    // drawn area, which makes the 12 counted.
    s32.ScaleAreaKeyed(2, 1, 0, 0, 4, 2, 0x00FF00FF, &k);
    EXPECT_EQ(CountValue(k, 1), 4);
    EXPECT_EQ(CountValue(k, 0), 12);
}

TEST(ContextBlit, ScaledMaskBlend)
{
    ContextDescriptor src = MakeContext(2, 1, IF_X8R8G8B8);
    Fill(src, [](i32, i32) { return 0x00FFFFFFu; });
    ContextDescriptor mask = MakeContext(2, 1, IF_A8);
    mask.PutDirectPixel(0, 0, 255);
    mask.PutDirectPixel(1, 0, 128);
    ContextDescriptor dst = MakeContext(4, 1, IF_X8R8G8B8);
    // The strength here runs from 0 to 32, not to 255 as in BlendArea. Target columns 2 and 3 read
    // mask column 1, whose 128 cuts the full strength of 32 to 16.
    src.ScaledMaskBlend(2, 1, 0, 0, 4, 1, 32, &mask, &dst);
    EXPECT_EQ(dst.GetDirectPixel(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(dst.GetDirectPixel(3, 0), 0x007F7F7Fu); // weight 16 of 32: 255 * 16 >> 5

    ContextDescriptor s15 = MakeContext(1, 1, IF_X1R5G5B5);
    s15.PutDirectPixel(0, 0, 0x7FFF);
    ContextDescriptor m15 = MakeContext(1, 1, IF_A8);
    m15.PutDirectPixel(0, 0, 255);
    ContextDescriptor d15 = MakeContext(1, 1, IF_X1R5G5B5);
    // Strength and mask can also change places: mask 255 with strength 16 halves white, and 31 *
    // 16 / 32 = 15 in each channel is 0x3DEF.
    s15.ScaledMaskBlend(1, 1, 0, 0, 1, 1, 16, &m15, &d15);
    EXPECT_EQ(d15.GetDirectPixel(0, 0), 0x3DEFu);
}

TEST(ContextBlit, Rotation)
{
    // A 4 x 2 source with codes 1..8 centred on (5, 5).
    ContextDescriptor src = Coded(4, 2);
    struct Case {
        f32 angle;
        std::vector<std::string> want;
    };
    // Turning goes anticlockwise on the screen: at 90 degrees the right end, 4 and 8, comes out on
    // top. The picture turns about pixel (5, 5), not about its own middle. Unturned, its columns
    // lie at offsets -2 to 1 from there; at 180 degrees these become -1 to 2, so it covers columns
    // 4 to 7 rather than 3 to 6, and rows 5 and 6 rather than 4 and 5.
    const Case cases[] = {
        {0.0f, {"..........", "..........", "..........", "..........", "...1234...", "...5678...", "..........",
                "..........", "..........", ".........."}},
        {90.0f, {"..........", "..........", "..........", "..........", "....48....", "....37....", "....26....",
                 "....15....", "..........", ".........."}},
        {180.0f, {"..........", "..........", "..........", "..........", "..........", "....8765..", "....4321..",
                  "..........", "..........", ".........."}},
        {360.0f, {"..........", "..........", "..........", "..........", "...1234...", "...5678...", "..........",
                  "..........", "..........", ".........."}},
    };
    for (const Case& c : cases) {
        ContextDescriptor dst = MakeContext(10, 10, IF_PALETTED_8);
        src.RotateArea(5, 5, c.angle, 1.0f, 1.0f, &dst);
        EXPECT_EQ(Picture(dst), c.want) << c.angle;
    }
    // Scaled by two: each source pixel covers 2 x 2 target pixels.
    ContextDescriptor big = MakeContext(10, 10, IF_PALETTED_8);
    src.RotateArea(5, 5, 0.0f, 2.0f, 2.0f, &big);
    // Code 1 appears four times, and all eight source pixels together fill 8 * 4 = 32 of the 100.
    EXPECT_EQ(CountValue(big, 1), 4);
    EXPECT_EQ(CountValue(big, 0), 100 - 32);

    // Zero scales and non-finite angles draw nothing.
    ContextDescriptor none = MakeContext(10, 10, IF_PALETTED_8);
    src.RotateArea(5, 5, 30.0f, 0.0f, 1.0f, &none);
    src.RotateArea(5, 5, 30.0f, 1.0f, 0.0f, &none);
    src.RotateArea(5, 5, NAN, 1.0f, 1.0f, &none);
    // A scale of 1e-30 is not zero, but its inverse is far too large for any integer step, so it
    // has to end like a zero scale.
    src.RotateAreaBlend(5, 5, 30.0f, 1.0f, 1e-30f, 128, &none);
    EXPECT_EQ(CountValue(none, 0), 100);

    // A tiny scale spreads one pixel over the whole target without overflowing.
    ContextDescriptor huge = MakeContext(10, 10, IF_PALETTED_8);
    src.RotateArea(5, 5, 10.0f, 1e6f, 1e6f, &huge);
    // No code is 0, so a count of 0 means that each of the 100 target pixels was written.
    EXPECT_EQ(CountValue(huge, 0), 0);
}

TEST(ContextBlit, RotationVariants)
{
    // Two pixels wide and centred on (1, 1), this source covers the target pixels (0, 1) and (1,
    // 1) when not turned. The first holds the key colour, the second a grey.
    ContextDescriptor src = MakeContext(2, 1, IF_X8R8G8B8);
    src.PutDirectPixel(0, 0, 0x00FF00FF);
    src.PutDirectPixel(1, 0, 0x00404040);
    // Makes a fresh target per variant, so that no draw builds on an earlier one. The background
    // is dark grey because on black a skipped pixel would look like one drawn black.
    auto target = [] {
        ContextDescriptor t = MakeContext(4, 3, IF_X8R8G8B8);
        Fill(t, [](i32, i32) { return 0x00202020u; });
        return t;
    };
    ContextDescriptor keyed = target();
    src.RotateAreaKeyed(1, 1, 0.0f, 1.0f, 1.0f, 0x00FF00FF, &keyed);
    EXPECT_EQ(keyed.GetDirectPixel(0, 1), 0x00202020u);
    EXPECT_EQ(keyed.GetDirectPixel(1, 1), 0x00404040u);

    ContextDescriptor add = target();
    src.RotateAreaAdditiveKeyed(1, 1, 0.0f, 1.0f, 1.0f, 0x00FF00FF, &add);
    EXPECT_EQ(add.GetDirectPixel(0, 1), 0x00202020u);
    EXPECT_EQ(add.GetDirectPixel(1, 1), 0x00606060u);
    ContextDescriptor addTint = target();
    src.RotateAreaAdditiveKeyedTinted(1, 1, 0.0f, 1.0f, 1.0f, 0x00FF00FF, 0xFF808080, &addTint);
    // The tint halves 0x40 to 0x20 before it is added to the background's 0x20.
    EXPECT_EQ(addTint.GetDirectPixel(1, 1), 0x00404040u);

    ContextDescriptor blend = target();
    src.RotateAreaBlend(1, 1, 0.0f, 1.0f, 1.0f, 255, &blend);
    EXPECT_EQ(blend.GetDirectPixel(1, 1), 0x00404040u);

    ContextDescriptor mask = MakeContext(2, 1, IF_A8);
    mask.PutDirectPixel(0, 0, 255);
    ContextDescriptor masked = target();
    src.RotateMaskBlend(1, 1, 0.0f, 1.0f, 1.0f, 255, &mask, &masked);
    // No key is given to this call, so the magenta pixel is drawn like any other; the mask alone
    // decides. Its second pixel is 0 and leaves the background in place.
    EXPECT_EQ(masked.GetDirectPixel(0, 1), 0x00FF00FFu);
    EXPECT_EQ(masked.GetDirectPixel(1, 1), 0x00202020u);
    ContextDescriptor tinted = target();
    src.RotateMaskBlendTinted(1, 1, 0.0f, 1.0f, 1.0f, 255, 0xFF808080, &mask, &tinted);
    EXPECT_EQ(tinted.GetDirectPixel(0, 1), 0x00800080u);
}

TEST(ContextBlit, MirrorAndFlip)
{
    ContextDescriptor src = Coded(3, 2);
    ContextDescriptor m = MakeContext(3, 2, IF_PALETTED_8);
    src.MirrorArea(0, 0, 3, 2, 0, 0, &m);
    EXPECT_EQ(Picture(m), (std::vector<std::string>{"321", "654"}));
    ContextDescriptor f = MakeContext(3, 2, IF_PALETTED_8);
    src.FlipArea(0, 0, 3, 2, 0, 0, &f);
    EXPECT_EQ(Picture(f), (std::vector<std::string>{"456", "123"}));

    // Clipped on both sides; the pixels kept are those of the unclipped result.
    ContextDescriptor mc = MakeContext(3, 2, IF_PALETTED_8);
    // The clip must cut the finished mirror image, not the source beforehand. The full result is
    // 321 over 654, so without column 0 the rows read .21 and .54.
    mc.SetClipRect(1, 0, 2, 1);
    src.MirrorArea(0, 0, 3, 2, 0, 0, &mc);
    EXPECT_EQ(Picture(mc), (std::vector<std::string>{".21", ".54"}));
    ContextDescriptor fc = MakeContext(3, 2, IF_PALETTED_8);
    // Flipped, the rows are 456 and 123. One row up, 456 leaves the target and 123 lands on top,
    // while the lower row stays empty.
    src.FlipArea(0, 0, 3, 2, 0, -1, &fc);
    EXPECT_EQ(Picture(fc), (std::vector<std::string>{"123", "..."}));

    // In place: the whole area turns round.
    ContextDescriptor self = Coded(3, 2);
    // In place, source and target are the same pixels, so they have to be exchanged in pairs.
    // Writing straight across would destroy the half still to be read.
    self.MirrorArea(0, 0, 3, 2, 0, 0, nullptr);
    EXPECT_EQ(Picture(self), (std::vector<std::string>{"321", "654"}));
    self.FlipArea(0, 0, 3, 2, 0, 0, nullptr);
    EXPECT_EQ(Picture(self), (std::vector<std::string>{"654", "321"}));
    // The width has to be cut to the context before the work starts, or the loop would run over
    // two thousand million columns.
    self.MirrorArea(0, 0, 0x7FFFFFFF, 2, 0, 0, nullptr); // huge width ends quickly
}

TEST(ContextBlit, RunListWalk)
{
    ContextDescriptor src = Coded(8, 2);
    ContextDescriptor mask = MakeContext(8, 2, IF_A8);
    struct Case {
        const char* what;
        std::vector<u8> list;
        i32 sx, sy, w, h, dx, dy;
        Rect clip;
        std::vector<std::string> want;
    };
    const Rect all{0, 0, 7, 1};
    // For each row the list holds a 16-bit run count, low byte first, then one byte per run. Its
    // top two bits are the kind and the lower six the length: 0x85 is kind 10, skip, with length
    // 5, and 0x03 copies 3. Skipping advances source and target alike. In the pictures code 16
    // appears as 0, its last hex digit.
    const Case cases[] = {
        {"0x00 is the whole width", {1, 0, 0x00, 1, 0, 0x00}, 0, 0, 8, 2, 0, 0, all, {"12345678", "9ABCDEF0"}},
        {"skip five, copy three", {2, 0, 0x85, 0x03, 0, 0}, 0, 0, 8, 2, 0, 0, all, {".....678", "........"}},
        {"blend run without mask copies", {1, 0, 0x45}, 0, 0, 8, 1, 0, 0, all, {"12345...", "........"}},
        {"kind 11 is skipped", {2, 0, 0xC2, 0x02}, 0, 0, 8, 1, 0, 0, all, {"..34....", "........"}},
        {"left end clipped", {3, 0, 0x03, 0x83, 0x02}, 0, 0, 8, 1, 0, 0, {2, 0, 7, 1}, {"..3...78", "........"}},
        {"area from column 2", {2, 0, 0x82, 0x02}, 2, 0, 4, 1, 0, 0, all, {"..56....", "........"}},
        {"top row passed over", {1, 0, 0x01, 1, 0, 0x02}, 0, 0, 8, 2, 0, -1, all, {"9A......", "........"}},
        {"runs past the area", {1, 0, 0x3F}, 0, 0, 3, 1, 0, 0, all, {"123.....", "........"}},
        {"count beyond the list", {9, 0, 0x02}, 0, 0, 8, 1, 0, 0, all, {"........", "........"}},
        {"list ends in a row", {1, 0, 0x02}, 0, 0, 8, 2, 0, 0, all, {"12......", "........"}},
        {"half a count", {1}, 0, 0, 8, 1, 0, 0, all, {"........", "........"}},
    };
    for (const Case& c : cases) {
        ContextDescriptor dst = MakeContext(8, 2, IF_PALETTED_8);
        dst.SetClipRect(c.clip.l, c.clip.t, c.clip.r, c.clip.b);
        // The list in a buffer of its exact size, so that the sanitizer sees any overrun.
        std::vector<u8> exact(c.list);
        // The drawing call takes the address of the list pointer, so it gets a variable of its own
        // and not the vector's data directly.
        const u8* list = exact.data();
        // Runs count from the left edge of the area, not of the source: with the area at column 2,
        // skipping 2 leads to source column 4, code 5. Rows above the target must still be walked,
        // since only their counts tell where the next row begins. A count larger than the bytes
        // left draws nothing of its row, whereas rows already finished stay.
        src.CopyAreaCompressed(c.sx, c.sy, c.w, c.h, c.dx, c.dy, &list, u32(exact.size()), nullptr, &dst);
        dst.SetClipRect(0, 0, 7, 1);
        EXPECT_EQ(Picture(dst), c.want) << c.what;
    }
    // Kind 01 blends through the mask, addressed from the area's corner.
    ContextDescriptor s32 = MakeContext(4, 1, IF_X8R8G8B8);
    Fill(s32, [](i32, i32) { return 0x00FFFFFFu; });
    ContextDescriptor m8 = MakeContext(4, 1, IF_A8);
    m8.PutDirectPixel(0, 0, 51);
    m8.PutDirectPixel(1, 0, 255);
    ContextDescriptor d32 = MakeContext(4, 1, IF_X8R8G8B8);
    // 0x42 blends two pixels and 0x02 copies two. Mask value 51 gives 0x33 and 255 gives full
    // white. The third mask pixel was never set, yet its target turns white, because copy runs do
    // not look at the mask.
    const std::vector<u8> runs = {2, 0, 0x42, 0x02};
    const u8* list = runs.data();
    s32.CopyAreaCompressed(0, 0, 4, 1, 0, 0, &list, u32(runs.size()), &m8, &d32);
    EXPECT_EQ(d32.GetDirectPixel(0, 0), 0x00333333u);
    EXPECT_EQ(d32.GetDirectPixel(1, 0), 0x00FFFFFFu);
    EXPECT_EQ(d32.GetDirectPixel(2, 0), 0x00FFFFFFu);

    // Tinted: kind 11 is drawn, every pixel blended at the mask value.
    ContextDescriptor t32 = MakeContext(4, 1, IF_X8R8G8B8);
    // 0x81 skips a pixel, 0xC1 is a run of kind 11 with length 1, and 0x02 covers the last two.
    // Pixel 1 separates this call from the untinted one, which would have left it black. With no
    // mask, white is simply tinted to 0x80.
    const std::vector<u8> tintRuns = {3, 0, 0x81, 0xC1, 0x02};
    list = tintRuns.data();
    s32.CopyAreaCompressedTinted(0, 0, 4, 1, 0, 0, &list, u32(tintRuns.size()), 0xFF808080, nullptr, &t32);
    EXPECT_EQ(t32.GetDirectPixel(0, 0), 0u);
    EXPECT_EQ(t32.GetDirectPixel(1, 0), 0x00808080u);
    EXPECT_EQ(t32.GetDirectPixel(3, 0), 0x00808080u);

    const u8* none = nullptr;
    // Either the list pointer or the address of it may be null. Both calls have to return before
    // reading a count.
    s32.CopyAreaCompressed(0, 0, 4, 1, 0, 0, &none, 0, nullptr, &d32);
    s32.CopyAreaCompressed(0, 0, 4, 1, 0, 0, nullptr, 0, nullptr, &d32);
    (void)mask;
}

TEST(ContextBlit, ForwardedTableEntries)
{
    ContextDescriptor c = MakeContext(4, 1, IF_R8G8B8);
    u8 a[3] = {1, 2, 3}, b[3] = {0, 0, 0};
    // These pixel calls take the target first and the source second, the reverse of the area
    // calls, where the target comes last.
    c.CopyPixel(b, a);
    EXPECT_EQ(b[2], 3);
    u8 m = 0;
    u8 z[3] = {9, 9, 9};
    // Mask value 0 leaves the 9s standing, so the 1 expected after the next call can come only
    // from the blend at full strength.
    c.MaskCopyPixel(z, b, &m);
    EXPECT_EQ(z[0], 9);
    c.BlendPixelRaw(z, a, 255);
    EXPECT_EQ(z[0], 1);
    c.PutDirectPixel(0, 0, 0x0A0B0C);
    // Copies two pixels from column 0 to column 2 with key 0. The second source pixel is still 0,
    // equals the key and is skipped, so column 3 stays empty for the next call to fill.
    c.KeyedCopyRow(0, 0, 2, 2, 0, 0, nullptr);
    EXPECT_EQ(c.GetDirectPixel(2, 0), 0x0A0B0Cu);
    // Of the 100 pixels asked for, only one fits at column 3. Without the cut the row would run on
    // past the end of the context's memory.
    c.KeyedCopyRow(0, 0, 100, 3, 0, 0, nullptr); // clipped to the row's end
    EXPECT_EQ(c.GetDirectPixel(3, 0), 0x0A0B0Cu);
    ContextDescriptor eight = MakeContext(1, 1, IF_PALETTED_8);
    eight.BlendPixelRaw(z, a, 128); // no entry at depth 8: nothing
    EXPECT_EQ(z[0], 1);
}

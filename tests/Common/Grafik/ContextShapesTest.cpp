/*
 * Draws spans, boxes, lines, ellipses and blended rectangles into small blank contexts and
 * compares the stored values with results worked out by hand. Most checks count pixels of one ink
 * value; where the shape matters, the points are collected into a set or turned into rows of text.
 * Each test starts from zeroed contexts, so whatever differs from 0 was drawn by the test.
 * Clipping, reversed coordinates and extreme sizes are covered beside the ordinary cases.
 */
#include "Common/Grafik/ContextDescriptor.h"
#include "ContextTestUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace Kelb::Graphic;
using GrafikTest::CountValue;
using GrafikTest::MakeContext;
using GrafikTest::Picture;

namespace {

// A 32-bit context: packed colours are stored unchanged, so a pixel count by value is exact.
ContextDescriptor Canvas(i32 w = 12, i32 h = 12)
{
    return MakeContext(w, h, IF_X8R8G8B8);
}

// Differs from the zero background, and its low digit makes Picture show it as F.
constexpr u32 kInk = 0x00ABCDEF;

// Returns the inked positions as (x, y) pairs. Being a set, it compares equal whatever order the
// pixels were drawn in.
std::set<std::pair<i32, i32>> Inked(const ContextDescriptor& c)
{
    std::set<std::pair<i32, i32>> points;
    for (i32 y = 0; y < c.Height(); ++y)
        for (i32 x = 0; x < c.Width(); ++x)
            if (c.GetDirectPixel(x, y) == kInk)
                points.insert({x, y});
    return points;
}

} // namespace

TEST(ContextShapes, SpansAndBoxesByPixelCount)
{
    struct Case {
        const char* what;
        void (*draw)(ContextDescriptor&);
        int pixels;
    };
    // A box row behaves like a span from x to x + w - 1 with its ends in either order. Width 0 at
    // x 4 gives 4..3, hence columns 3 and 4; width -3 at x 5 gives 5..1, five pixels. The 5 by 5
    // box at -2 keeps columns and rows 0..2, nine pixels. The 4 by 3 outline is 12 pixels less the
    // 2 inside.
    const Case cases[] = {
        {"span in either order", [](ContextDescriptor& c) { c.HLine(10, 3, 2, kInk); }, 8},
        {"span left of the clip", [](ContextDescriptor& c) { c.HLine(-9, -1, 2, kInk); }, 0},
        {"span right of the clip", [](ContextDescriptor& c) { c.HLine(12, 40, 2, kInk); }, 0},
        {"span crossing the clip", [](ContextDescriptor& c) { c.HLine(-5, 40, 2, kInk); }, 12},
        {"span on a row outside", [](ContextDescriptor& c) { c.HLine(0, 5, 12, kInk); }, 0},
        {"box", [](ContextDescriptor& c) { c.Box(1, 1, 3, 4, kInk); }, 12},
        {"box of height 0", [](ContextDescriptor& c) { c.Box(1, 1, 3, 0, kInk); }, 0},
        {"box of width 1", [](ContextDescriptor& c) { c.Box(1, 1, 1, 5, kInk); }, 5},
        {"box of width 0: two columns", [](ContextDescriptor& c) { c.Box(4, 1, 0, 2, kInk); }, 4},
        {"box of width -3", [](ContextDescriptor& c) { c.Box(5, 0, -3, 1, kInk); }, 5},
        {"box over the edge", [](ContextDescriptor& c) { c.Box(-2, -2, 5, 5, kInk); }, 9},
        {"huge box", [](ContextDescriptor& c) { c.Box(-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, kInk); }, 0},
        {"rectangle outline", [](ContextDescriptor& c) { c.Rectangle(1, 1, 4, 3, kInk); }, 10},
        {"rectangle of one pixel", [](ContextDescriptor& c) { c.Rectangle(3, 3, 1, 1, kInk); }, 1},
    };
    for (const Case& k : cases) {
        ContextDescriptor c = Canvas();
        k.draw(c);
        EXPECT_EQ(CountValue(c, kInk), k.pixels) << k.what;
    }
    ContextDescriptor c = Canvas();
    c.HLine(10, 3, 2, kInk);
    EXPECT_EQ(c.GetDirectPixel(2, 2), 0u);
    EXPECT_EQ(c.GetDirectPixel(3, 2), kInk);
    EXPECT_EQ(c.GetDirectPixel(10, 2), kInk);
    // Clip edges are inclusive: columns 4..6 let three pixels of the second span through, and the
    // eight from the first span remain.
    c.SetClipRect(4, 0, 6, 11);
    c.HLine(0, 11, 5, kInk);
    EXPECT_EQ(CountValue(c, kInk), 8 + 3);
}

TEST(ContextShapes, SpansOfEveryDepth)
{
    // Spans that start and end inside partial bytes set exactly their pixels.
    for (u32 format : {IF_PALETTED_1, IF_PALETTED_2, IF_PALETTED_4, IF_PALETTED_8, IF_R5G6B5, IF_R8G8B8}) {
        // The six spans cover both nibbles of a byte, a single pixel, partial bytes at both ends,
        // the whole row, one full byte at depth 1 and a step across the byte boundary at 7..8.
        for (auto [x1, x2] : {std::pair{3, 4}, {4, 4}, {1, 14}, {0, 15}, {8, 15}, {7, 8}}) {
            ContextDescriptor c = MakeContext(16, 1, format);
            // Gives white an entry other than 0. Otherwise the ink could equal the cleared
            // background and the comparison would prove nothing.
            if (c.GetPalette().Entries())
                c.GetPalette().SetColor(1, 255, 255, 255);
            c.HLine(x1, x2, 0, 0xFFFFFFFF);
            // The expected value is the colour as this format stores it, which differs from one
            // depth to the next.
            const u32 ink = c.ColorToNative(0xFFFFFFFF);
            ASSERT_NE(ink, 0u);
            for (i32 x = 0; x < 16; ++x)
                EXPECT_EQ(c.GetDirectPixel(x, 0), (x >= x1 && x <= x2) ? ink : 0u)
                    << "format " << format << " span " << x1 << ".." << x2 << " at " << x;
        }
    }
}

TEST(ContextShapes, Lines)
{
    ContextDescriptor c = Canvas();
    c.Line(0, 0, 4, 2, kInk);
    // The line rises half a row per column, and halves round up: x 1 at height 0.5 goes to row 1,
    // x 3 at 1.5 to row 2.
    EXPECT_EQ(Inked(c), (std::set<std::pair<i32, i32>>{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));

    struct Case {
        i32 x1, y1, x2, y2;
        int pixels;
    };
    // A line has one pixel per step along its longer axis. The last case is steep, so it crosses
    // the 12 visible rows with one pixel each although its ends lie a million rows away.
    const Case cases[] = {
        {5, 5, 5, 5, 1}, {0, 0, 11, 11, 12}, {11, 0, 0, 11, 12}, {2, 9, 2, 1, 9}, {-5, 3, 20, 3, 12},
        {-10, -10, -1, 40, 0}, {0, -1000000, 11, 1000000, 12},
    };
    for (const Case& k : cases) {
        ContextDescriptor d = Canvas();
        d.Line(k.x1, k.y1, k.x2, k.y2, kInk);
        EXPECT_EQ(CountValue(d, kInk), k.pixels) << k.x1 << "," << k.y1 << " " << k.x2 << "," << k.y2;
    }
    // Far-away lines that cannot reach the context end at once.
    ContextDescriptor far = Canvas();
    // The horizontal distance is 4294967294, more than an i32 can hold, and rows 20 to 30 lie
    // below the 12 of the canvas.
    far.Line(-0x7FFFFFFF, 20, 0x7FFFFFFF, 30, kInk);
    EXPECT_EQ(CountValue(far, kInk), 0);
}

TEST(ContextShapes, AntiAliasedLines)
{
    ContextDescriptor c = Canvas();
    // A single diagonal step has no in-between pixels: two are solid and the other 142 of the 144
    // stay 0.
    c.LineAA(2, 2, 3, 3, 0x00FFFFFF);
    EXPECT_EQ(CountValue(c, 0x00FFFFFF), 2);
    EXPECT_EQ(CountValue(c, 0), 142);

    ContextDescriptor h = Canvas();
    h.LineAA(1, 4, 9, 4, kInk); // straight: a plain line
    EXPECT_EQ(CountValue(h, kInk), 9);

    // A shallow line: the ends solid, the pixels between split over two rows.
    ContextDescriptor s = Canvas();
    s.LineAA(0, 0, 8, 4, 0x00FFFFFF);
    EXPECT_EQ(s.GetDirectPixel(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(s.GetDirectPixel(8, 4), 0x00FFFFFFu);
    EXPECT_EQ(s.GetDirectPixel(2, 1), 0x00FFFFFFu); // exactly on row 1: full weight there ...
    EXPECT_EQ(s.GetDirectPixel(2, 2), 0u);          // ... and none below
    for (i32 x = 1; x < 8; ++x) {
        // Halving x gives the upper of the two rows: at x 3 the true height is 1.5, so rows 1 and
        // 2 share the weight. White on black makes one channel equal to the weight, and the range
        // 250 to 256 leaves room for rounding.
        const u32 a = s.GetDirectPixel(x, x / 2) & 0xFF, b = s.GetDirectPixel(x, x / 2 + 1) & 0xFF;
        EXPECT_GE(a + b, 250u) << x;
        EXPECT_LE(a + b, 256u) << x;
    }
}

TEST(ContextShapes, Ellipses)
{
    ContextDescriptor c = Canvas();
    c.Circle(5, 5, 3, kInk);
    const auto points = Inked(c);
    EXPECT_EQ(points.size(), 16u);
    // Both start outside the canvas, so the first point replaces them.
    i32 top = 99, bottom = -99;
    for (auto [x, y] : points) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 8);

    ContextDescriptor flat = Canvas();
    flat.Ellipse(5, 5, 3, 0, kInk);
    // A zero vertical radius leaves the horizontal diameter, 5 - 3 to 5 + 3.
    EXPECT_EQ(Inked(flat), (std::set<std::pair<i32, i32>>{{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}));
    ContextDescriptor dot = Canvas();
    // A zero horizontal radius leaves just the centre, even with a vertical radius of 4.
    dot.Ellipse(5, 5, 0, 4, kInk);
    EXPECT_EQ(Inked(dot), (std::set<std::pair<i32, i32>>{{5, 5}}));

    // A filled circle covers its outline and everything inside it, row by row.
    ContextDescriptor f = Canvas();
    f.FilledCircle(5, 5, 3, kInk);
    for (auto p : points)
        EXPECT_TRUE(Inked(f).count(p)) << p.first << "," << p.second;
    EXPECT_EQ(Picture(f)[4], "..FFFFFFF...");
    EXPECT_EQ(Picture(f)[7], "...FFFFF....");
    EXPECT_EQ(CountValue(f, kInk), 3 + 5 + 7 + 7 + 7 + 5 + 3);

    // Clipped and far-away ellipses stay within the context and end quickly.
    ContextDescriptor e = Canvas();
    e.FilledEllipse(0, 0, 100, 2, kInk);
    // Rows 0 to 2 are visible, each across all 12 columns.
    EXPECT_EQ(CountValue(e, kInk), 36);
    e.Ellipse(1 << 30, 0, 1000, 1000, kInk);
    // The second call has its centre on the canvas, yet a radius this large is expected to draw
    // nothing, so the count stays 36.
    e.FilledEllipse(5, 5, 0x7FFFFFFF, 0x7FFFFFFF, kInk);
    EXPECT_EQ(CountValue(e, kInk), 36);
}

TEST(ContextShapes, BlendRectAndReplaceColor)
{
    ContextDescriptor c = MakeContext(4, 4, IF_R5G6B5);
    c.BlendRect(-2, -2, 4, 4, 0xFFFFFF, 128);
    // Only the 2 by 2 corner at the origin is inside. Half of white is 15 of 31, 31 of 63 and 15
    // of 31 after truncation, which packs to 0x7BEF.
    EXPECT_EQ(CountValue(c, 0x7BEF), 4);
    // Neither an empty width nor a start just right of the last column may change a pixel; 16 - 4
    // leaves 12 zeros.
    c.BlendRect(1, 1, 0, 5, 0xFFFFFF, 255);
    c.BlendRect(4, 0, 5, 5, 0xFFFFFF, 255);
    EXPECT_EQ(CountValue(c, 0), 12);
    ContextDescriptor wide = Canvas(2, 2);
    wide.BlendRect(0, 0, 2, 2, 0xFFFFFF, 255); // no blended rectangles at depth 32
    EXPECT_EQ(CountValue(wide, 0), 4);

    ContextDescriptor r = Canvas(3, 3);
    r.PutDirectPixel(1, 1, 0x00112233);
    r.PutDirectPixel(2, 2, 0x00112233);
    EXPECT_FALSE(r.ReplaceColor(0xFF445566, kInk));
    EXPECT_EQ(CountValue(r, kInk), 0);
    // The inclusive clip holds (1, 1) but not (2, 2), so one of the two matching pixels can
    // change.
    r.SetClipRect(0, 0, 1, 1);
    EXPECT_TRUE(r.ReplaceColor(0xFF112233, kInk)); // the packed reading carries alpha 0xFF
    EXPECT_EQ(r.GetDirectPixel(1, 1), kInk);
    EXPECT_EQ(r.GetDirectPixel(2, 2), 0x00112233u); // found, but outside the clip
}

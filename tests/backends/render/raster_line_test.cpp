// Lines: clipped to the frame whatever their length, one pixel per column of their longer
// axis, each blended once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "backends/softrender/Raster.h"

using namespace SoftRender;

namespace {

constexpr u32 kBlack = 0xFF000000u;
constexpr u32 kHalfWhite = 0x80FFFFFFu; // over black: 0x80 once, 0xC0 twice

struct Picture {
    static constexpr i32 W = 64, H = 32;
    std::vector<u32> pixels = std::vector<u32>(size_t(W) * H, kBlack);
    Frame frame{pixels.data(), W, H, 0, 0, W, H};
    Raster raster;

    void Line(double x0, double y0, double x1, double y1, u32 colour = 0xFFFFFFFFu, u32 blend = 1)
    {
        raster.Line(frame, Shading{blend, false}, x0, y0, x1, y1, colour, colour);
    }
    u32 At(i32 x, i32 y) const { return pixels[size_t(y) * W + x]; }
    // The pixels that are no longer black.
    std::set<std::pair<i32, i32>> Drawn() const
    {
        std::set<std::pair<i32, i32>> out;
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x)
                if (At(x, y) != kBlack) out.insert({x, y});
        return out;
    }
};

std::set<std::pair<i32, i32>> Row(i32 y)
{
    std::set<std::pair<i32, i32>> out;
    for (i32 x = 0; x < Picture::W; ++x) out.insert({x, y});
    return out;
}

std::set<std::pair<i32, i32>> Column(i32 x)
{
    std::set<std::pair<i32, i32>> out;
    for (i32 y = 0; y < Picture::H; ++y) out.insert({x, y});
    return out;
}

// Lines much longer than the frame draw the part that crosses it, however long they are.
TEST(RasterLine, LongLinesDrawTheirPartInTheFrame)
{
    const struct {
        double x0, y0, x1, y1;
        std::set<std::pair<i32, i32>> expected;
    } cases[] = {
        {-100000, 10.5, 100000, 10.5, Row(10)},
        {100000, 10.5, -100000, 10.5, Row(10)},
        {30.5, -1e6, 30.5, 1e6, Column(30)},
        {30.5, 1e300, 30.5, -1e300, Column(30)},
        {-1.7e308, 20.5, 1.7e308, 20.5, Row(20)}, // the difference itself is not finite
        {-65536.5, 0.5, 65536.5, 0.5, Row(0)},
    };
    for (const auto& c : cases) {
        Picture p;
        p.Line(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(p.Drawn(), c.expected) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

// Both ends far outside, crossing the frame askew: the pixel of each column is the one that
// holds the line at the column's centre, as for the short line between the same points.
TEST(RasterLine, FarEndsCrossingTheFrameDiagonally)
{
    // y = 2.25 + 0.3 (x - 0.5): at the centres of columns 0 to 63 never near a row's edge.
    const double slope = 0.3;
    std::set<std::pair<i32, i32>> expected;
    for (i32 x = 0; x < Picture::W; ++x) expected.insert({x, i32(std::floor(2.25 + slope * x))});
    for (double reach : {1e3, 1e6, 1e9}) {
        Picture far;
        far.Line(0.5 - reach, 2.25 - slope * reach, 0.5 + reach, 2.25 + slope * reach);
        EXPECT_EQ(far.Drawn(), expected) << reach;
    }
    Picture inside;
    inside.Line(0.5, 2.25, 63.5, 2.25 + slope * 63);
    EXPECT_EQ(inside.Drawn(), expected);
    // The same through the frame's corner: (-1e6, -1e6) to (1e6, 1e6) along the diagonal.
    Picture diagonal;
    diagonal.Line(-1e6 + 0.5, -1e6 + 0.5, 1e6 + 0.5, 1e6 + 0.5);
    std::set<std::pair<i32, i32>> corner;
    for (i32 i = 0; i < Picture::H; ++i) corner.insert({i, i});
    EXPECT_EQ(diagonal.Drawn(), corner);
}

// A translucent line blends each pixel it covers once.
TEST(RasterLine, TranslucentLineBlendsEachPixelOnce)
{
    Picture p;
    p.Line(0.2, 3.5, 2.9, 3.5, kHalfWhite, 4);
    EXPECT_EQ(p.At(1, 3), 0xFF808080u);
    EXPECT_EQ(p.Drawn(), (std::set<std::pair<i32, i32>>{{0, 3}, {1, 3}, {2, 3}}));
    for (const auto& [x, y] : p.Drawn()) EXPECT_EQ(p.At(x, y), 0xFF808080u) << x << "," << y;

    // Lines of every direction and fractional ends: one pixel per column of the longer axis
    // from the first end's to the last end's, none of them blended twice.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(0, Picture::W), uy(0, Picture::H);
    for (int i = 0; i < 400; ++i) {
        const double x0 = ux(rng), y0 = uy(rng), x1 = ux(rng), y1 = uy(rng);
        Picture q;
        q.Line(x0, y0, x1, y1, kHalfWhite, 4);
        const bool alongX = std::fabs(x1 - x0) >= std::fabs(y1 - y0);
        const double a0 = alongX ? x0 : y0, a1 = alongX ? x1 : y1;
        const i32 lo = i32(std::floor(std::min(a0, a1))), hi = i32(std::floor(std::max(a0, a1)));
        std::set<i32> columns;
        for (const auto& [x, y] : q.Drawn()) {
            EXPECT_EQ(q.At(x, y), 0xFF808080u) << x0 << "," << y0 << " to " << x1 << "," << y1 << " at " << x << "," << y;
            EXPECT_TRUE(columns.insert(alongX ? x : y).second) << x0 << "," << y0 << " to " << x1 << "," << y1;
        }
        EXPECT_EQ(columns.size(), size_t(hi - lo + 1)) << x0 << "," << y0 << " to " << x1 << "," << y1;
    }
}

// A clipped line keeps the colours of the whole line; a point is one pixel.
TEST(RasterLine, ClippedColoursAndPoints)
{
    Picture p;
    // From x -63.5 to 127.5: column c lies at t = (c + 64) / 191 of the way.
    p.raster.Line(p.frame, Shading{1, false}, -63.5, 5.5, 127.5, 5.5, 0xFF000000u, 0xFF0000FFu);
    for (i32 x : {0, 31, 63}) EXPECT_EQ(p.At(x, 5), 0xFF000000u | u32(255.0 * (x + 64) / 191 + 0.5)) << x;
    Picture point;
    point.Line(7.25, 9.75, 7.25, 9.75);
    EXPECT_EQ(point.Drawn(), (std::set<std::pair<i32, i32>>{{7, 9}}));
}

// Ends that are no numbers or infinite, and lines beside the frame or in an empty clip, draw
// nothing.
TEST(RasterLine, BadEndsAndLinesOutsideDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double x0, y0, x1, y1;
    } cases[] = {
        {nan, 1, 10, 1},     {1, nan, 10, 1},  {1, 1, nan, 1},  {1, 1, 10, nan},   {-inf, 5, inf, 5},
        {5.5, -inf, 5.5, 3}, {0, 0, inf, inf}, {nan, nan, nan, nan},
        {-100, -5, 200, -5}, {70, -1e6, 70, 1e6}, {-1e6, 40, 1e6, 1e6}, {64.5, 0.5, 1e9, 1e6},
    };
    for (const auto& c : cases) {
        Picture p;
        p.Line(c.x0, c.y0, c.x1, c.y1);
        EXPECT_TRUE(p.Drawn().empty()) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
    Picture empty;
    empty.frame.clipR = empty.frame.clipL = 10;
    empty.Line(-1e6, 3.5, 1e6, 3.5);
    EXPECT_TRUE(empty.Drawn().empty());
    // A clip inside the frame: the line stops at its sides.
    Picture clipped;
    clipped.frame = Frame{clipped.pixels.data(), Picture::W, Picture::H, 10, 2, 20, 30};
    clipped.Line(-1e6, 8.5, 1e6, 8.5);
    std::set<std::pair<i32, i32>> inClip;
    for (i32 x = 10; x < 20; ++x) inClip.insert({x, 8});
    EXPECT_EQ(clipped.Drawn(), inClip);
}

} // namespace

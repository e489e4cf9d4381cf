// The raster's fast paths (span kernels, fixed-point texel runs, shortcuts) against its
// general per-pixel paths: every case must give the same pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "backends/softrender/Raster.h"
#include "raster_test_util.h"

using namespace SoftRender;

namespace {

constexpr i32 W = 83, H = 61;

struct Surface {
    std::vector<u32> pixels;
    Frame frame;
    explicit Surface(const std::vector<u32>& start, i32 l, i32 t, i32 r, i32 b) : pixels(start)
    {
        frame = Frame{pixels.data(), W, H, l, t, r, b};
    }
};

// A background with every kind of pixel, some with an alpha other than 255.
std::vector<u32> Background(std::mt19937& rng)
{
    std::vector<u32> v(size_t(W) * H);
    for (u32& p : v) p = (rng() % 5 == 0) ? u32(rng()) : (0xFF000000u | (rng() & 0xFFFFFF));
    return v;
}

// Texels opaque, clear and in between, in runs as in tiles and sprites.
std::vector<u32> Texels(std::mt19937& rng, i32 tw, i32 th)
{
    std::vector<u32> t(size_t(tw) * th);
    for (i32 y = 0; y < th; ++y)
        for (i32 x = 0; x < tw; ++x) {
            const u32 kind = ((x / 3) * 7 + (y / 2) * 3 + u32(rng() % 4)) % 6;
            const u32 rgb = rng() & 0xFFFFFF;
            const u32 alpha = kind == 0 ? 0u : kind == 1 ? u32(1 + rng() % 254) : 255u;
            t[size_t(y) * tw + x] = alpha << 24 | rgb;
        }
    return t;
}

void ExpectSame(const Surface& fast, const Surface& general, const char* what, int n)
{
    for (size_t i = 0; i < fast.pixels.size(); ++i)
        ASSERT_EQ(fast.pixels[i], general.pixels[i])
            << what << " case " << n << " pixel " << i % W << "," << i / W << " (general " << std::hex
            << general.pixels[i] << ", fast " << fast.pixels[i] << ")";
}

// Colours of the kinds the kernels tell apart: white, grey, tinted, translucent, clear.
const u32 kColours[] = {0xFFFFFFFFu, 0xFFB0B0B0u, 0xFF40C0FFu, 0x80FFFFFFu, 0xA0303030u, 0x7F20A040u, 0x00FFFFFFu,
                        0xFF000000u};
const u32 kBlends[] = {1, 2, 3, 4};

using rastertest::TurnedRectangle;

struct Clip {
    i32 l, t, r, b;
};

// Draws with both rasters on copies of start under the clip: the pictures must be equal. The
// fast raster's portable kernels must agree too, where it has wide ones.
template <class Draw>
void ExpectSameDrawing(Raster& fast, Raster& general, const std::vector<u32>& start, const Clip& clip,
                       const char* what, int n, Draw draw)
{
    Surface a(start, clip.l, clip.t, clip.r, clip.b), b(start, clip.l, clip.t, clip.r, clip.b);
    Surface c(start, clip.l, clip.t, clip.r, clip.b);
    Raster portable;
    portable.SetKernels(RasterKernels::Portable);
    draw(fast, a.frame);
    draw(general, b.frame);
    draw(portable, c.frame);
    ExpectSame(a, b, what, n);
    ExpectSame(c, b, what, n);
}
// The whole frame and clip rectangles cutting triangles at each edge.
const Clip kClips[] = {{0, 0, W, H}, {7, 5, W - 9, H - 4}, {0, 20, W, 21}, {30, 0, 31, H}, {40, 30, 40, 30}};

TEST(RasterFastPath, TurnedAndScaledQuadsMatchTheGeneralPath)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Raster fast, general;
    general.SetGeneralOnly(true);
    // Texture widths odd and even, one texel wide, and larger than the quads.
    const i32 sizes[][2] = {{16, 16}, {17, 5}, {1, 9}, {64, 3}, {256, 256}};
    int n = 0;
    for (const auto& size : sizes) {
        const i32 tw = size[0], th = size[1];
        const std::vector<u32> tex = Texels(rng, tw, th);
        const TexelSource ts{tex.data(), tw, th};
        for (int k = 0; k < 48; ++k, ++n) {
            // Centres inside and outside the frame; sizes from a pixel to past the frame;
            // angles level, slightly turned and anything; texel rectangles whole or part,
            // magnified and minified.
            const double cx = unit(rng) * (W + 40) - 20, cy = unit(rng) * (H + 40) - 20;
            const double hw = 0.5 + unit(rng) * (k % 4 == 0 ? 70 : 20), hh = 0.5 + unit(rng) * 20;
            // Quarter turns and mirrors stay on the blit path, the rest become triangles.
            const double ang = k % 3 == 0   ? 1.5707963267948966 * (k / 3 % 4)
                               : k % 3 == 1 ? 0.058 * (unit(rng) - 0.5)
                                            : unit(rng) * 6.283;
            double u0 = k % 2 ? 0.0 : unit(rng) * 0.5, v0 = k % 2 ? 0.0 : unit(rng) * 0.5;
            double u1 = u0 + (k % 5 == 0 ? 3.0 : 0.1 + unit(rng) * 0.5), v1 = v0 + 0.1 + unit(rng) * 0.5;
            if (k % 4 == 1) std::swap(u0, u1);
            if (k % 8 == 3) std::swap(v0, v1);
            RasterVertex q[4];
            TurnedRectangle(q, cx, cy, hw, hh, ang);
            for (int c = 0; c < 4; ++c) {
                if (k % 7 == 0) q[c].x = std::round(q[c].x), q[c].y = std::round(q[c].y);
                q[c].u = (c & 1) ? u1 : u0;
                q[c].v = (c & 2) ? v1 : v0;
            }
            const u32 colour = kColours[size_t(n) % std::size(kColours)];
            for (int c = 0; c < 4; ++c) q[c].colour = colour;
            const Shading shade{kBlends[size_t(n / 3) % 4], n % 11 == 0};
            const Clip clip = kClips[size_t(n) % std::size(kClips)];
            const std::vector<u32> start = Background(rng);
            ExpectSameDrawing(fast, general, start, clip, "textured quad", n, [&](Raster& raster, Frame& frame) {
                raster.Quad(frame, shade, ts, q);
            });
            // Untextured, the same shapes, in one colour and as gradients (alpha included).
            ExpectSameDrawing(fast, general, start, clip, "untextured triangle", n, [&](Raster& raster, Frame& frame) {
                raster.Triangle(frame, shade, TexelSource{}, q[0], q[1], q[2]);
            });
            for (int c2 = 0; c2 < 4; ++c2) q[c2].colour = k % 2 ? u32(rng()) : (u32(rng()) & 0xFF00FFu) | 0xFF000000u;
            ExpectSameDrawing(fast, general, start, clip, "gradient triangle", n, [&](Raster& raster, Frame& frame) {
                raster.Triangle(frame, shade, TexelSource{}, q[1], q[3], q[2]);
            });
        }
    }
}

// Tiles of a tile sheet magnified and turned every way, as under the title's turning camera:
// a block of pixels then reads few texel rows, near each other or (turned further) more, and
// tiles at the sheet's right and bottom sides read past nothing. Some lie on the frame's last
// rows and columns.
TEST(RasterFastPath, MagnifiedTilesTurnedEveryWayMatchTheGeneralPath)
{
    std::mt19937 rng(23);
    Raster fast, general;
    general.SetGeneralOnly(true);
    constexpr i32 TW = 60, TH = 44; // tiles of 16 texels; the last column and row of tiles cut short
    const std::vector<u32> tex = Texels(rng, TW, TH);
    const TexelSource ts{tex.data(), TW, TH};
    // Texel corners of the tiles: inside, at the right side, at the bottom, in the corner.
    const i32 tiles[][2] = {{16, 16}, {44, 0}, {0, 28}, {44, 28}};
    const double scales[] = {3.0, 1.6, 4.5};
    int n = 0;
    for (int a = 0; a < 24; ++a) {
        for (const auto& tile : tiles) {
            for (double scale : scales) {
                const double ang = a * 0.2618 + 0.01 * (n % 3);
                const double half = 8 * scale;
                // Centres inside the frame and by its bottom-right corner.
                const bool corner = n % 4 == 3;
                const double cx = corner ? W - half / 2 : 20 + (n * 7) % 40, cy = corner ? H - half / 2 : 15 + (n * 5) % 30;
                RasterVertex q[4];
                TurnedRectangle(q, cx, cy, half, half, ang);
                for (int c = 0; c < 4; ++c) {
                    q[c].u = double(tile[0] + ((c & 1) ? 16 : 0)) / TW;
                    q[c].v = double(tile[1] + ((c & 2) ? 16 : 0)) / TH;
                    q[c].colour = kColours[size_t(n / 4) % std::size(kColours)];
                }
                const Shading shade{kBlends[size_t(n) % 4], false};
                const std::vector<u32> start = Background(rng);
                ExpectSameDrawing(fast, general, start, kClips[0], "magnified tile", n, [&](Raster& raster, Frame& frame) {
                    raster.Quad(frame, shade, ts, q);
                });
                ++n;
            }
        }
    }
}

// Strips far longer than the frame, seen askew (as the level's border shades are): only the
// rows where the part between the clip's sides lies are walked, and none of its pixels is lost.
TEST(RasterFastPath, LongStripsSeenAskewMatchTheGeneralPath)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Raster fast, general;
    general.SetGeneralOnly(true);
    const std::vector<u32> tex = Texels(rng, 16, 16);
    const TexelSource ts{tex.data(), 16, 16};
    for (int n = 0; n < 120; ++n) {
        const double ang = n % 10 == 0 ? 0.0 : unit(rng) * 6.283;
        const double cx = unit(rng) * (W + 200) - 100, cy = unit(rng) * (H + 200) - 100;
        const double hw = 1.0 + unit(rng) * 30, hh = 300 + unit(rng) * 3000;
        RasterVertex q[4];
        TurnedRectangle(q, cx, cy, hw, hh, ang);
        for (int c = 0; c < 4; ++c) {
            q[c].u = (c & 1) ? 1.0 : 0.0;
            q[c].v = (c & 2) ? 40.0 : 0.0;
            q[c].colour = (c & 1) ? 0x00000000u : 0xFF000000u;
        }
        const Shading shade{kBlends[size_t(n) % 4], false};
        const Clip clip = kClips[size_t(n) % std::size(kClips)];
        const std::vector<u32> start = Background(rng);
        ExpectSameDrawing(fast, general, start, clip, "gradient strip", n, [&](Raster& raster, Frame& frame) {
            raster.Triangle(frame, shade, TexelSource{}, q[0], q[1], q[2]);
            raster.Triangle(frame, shade, TexelSource{}, q[1], q[3], q[2]);
        });
        for (int c = 0; c < 4; ++c) q[c].colour = kColours[size_t(n) % std::size(kColours)];
        ExpectSameDrawing(fast, general, start, clip, "textured strip", n, [&](Raster& raster, Frame& frame) {
            raster.Quad(frame, shade, ts, q);
        });
    }
}

// Texel edges that fall on pixel centres (within the fixed-point map's margin) partway along
// rows and on whole rows: from there on a row takes the exact map, and no pixel is lost or
// drawn twice.
TEST(RasterFastPath, TexelEdgesOnPixelCentresMatchTheGeneralPath)
{
    std::mt19937 rng(13);
    Raster fast, general;
    general.SetGeneralOnly(true);
    constexpr i32 TW = 4, TH = 8;
    const std::vector<u32> tex = Texels(rng, TW, TH);
    const TexelSource ts{tex.data(), TW, TH};
    // A texel per 32 pixels along x, per 16 along y; a sample lands on an edge at pixel
    // column ex and row ey (an edge takes the texel after it, through the +1e-4 of the index).
    for (int n = 0; n < 64; ++n) {
        const double ex = 17 + n % 40, ey = 3 + n % 13;
        auto texel = [&](double x, double y, RasterVertex& p) {
            p.x = x, p.y = y;
            p.u = ((x - ex - 0.5) / 32.0 + 1.0 - 1e-4) / TW;
            p.v = ((y - ey - 0.5) / 16.0 + 1.0 - 1e-4) / TH;
            p.colour = kColours[size_t(n) % std::size(kColours)];
        };
        // Left sides straight and slanted, so that rows start before and after the edge.
        RasterVertex a, b, c;
        texel(n % 2 ? 1.0 : 9.0 + n % 7, 0.0, a);
        texel(double(W - 1), 2.0, b);
        texel(1.0, double(H - 1), c);
        const Shading shade{kBlends[size_t(n) % 4], false};
        const std::vector<u32> start = Background(rng);
        ExpectSameDrawing(fast, general, start, kClips[0], "edge on a centre", n,
                          [&](Raster& raster, Frame& frame) { raster.Triangle(frame, shade, ts, a, b, c); });
        // A quad under the same map: its two triangles' runs meet on each row.
        RasterVertex q[4] = {a, b, c, {}};
        texel(double(W - 3 - n % 5), double(H - 2), q[3]);
        // And mirrored, its second triangle on the left.
        const RasterVertex m[4] = {q[1], q[0], q[3], q[2]};
        ExpectSameDrawing(fast, general, start, kClips[size_t(n) % std::size(kClips)], "quad edge on a centre", n,
                          [&](Raster& raster, Frame& frame) {
                              raster.Quad(frame, shade, ts, q);
                              raster.Quad(frame, shade, ts, m);
                          });
    }
}

// Sprites and letters: level quads with one texel per pixel, of every width around the
// kernels' block, clipped at each edge.
TEST(RasterFastPath, UnscaledSpritesMatchTheGeneralPath)
{
    std::mt19937 rng(7);
    Raster fast, general;
    general.SetGeneralOnly(true);
    constexpr i32 TW = 64, TH = 40;
    const std::vector<u32> tex = Texels(rng, TW, TH);
    const TexelSource ts{tex.data(), TW, TH};
    for (int n = 0; n < 160; ++n) {
        const i32 w = 1 + n % 37, h = 1 + (n * 7) % 23;
        const i32 tx = i32(rng() % u32(TW - w + 1)), ty = i32(rng() % u32(TH - h + 1));
        const i32 x = i32(rng() % u32(W + 2 * w)) - w, y = i32(rng() % u32(H + 2 * h)) - h;
        RasterVertex q[4];
        for (int c = 0; c < 4; ++c) {
            q[c].x = x + ((c & 1) ? w : 0);
            q[c].y = y + ((c & 2) ? h : 0);
            q[c].u = double(tx + ((c & 1) ? w : 0)) / TW;
            q[c].v = double(ty + ((c & 2) ? h : 0)) / TH;
            // Every colour with every blend.
            q[c].colour = kColours[size_t(n / 4) % std::size(kColours)];
        }
        const Shading shade{kBlends[size_t(n) % 4], n % 13 == 0};
        const Clip clip = kClips[size_t(n) % std::size(kClips)];
        const std::vector<u32> start = Background(rng);
        ExpectSameDrawing(fast, general, start, clip, "sprite", n, [&](Raster& raster, Frame& frame) {
            raster.Quad(frame, shade, ts, q);
        });
    }
}

TEST(RasterFastPath, RectanglesOfOneColourMatchTheGeneralPath)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Raster fast, general;
    general.SetGeneralOnly(true);
    for (int n = 0; n < 120; ++n) {
        const double x0 = unit(rng) * (W + 20) - 10, y0 = unit(rng) * (H + 20) - 10;
        const double x1 = x0 + unit(rng) * W, y1 = y0 + unit(rng) * H;
        const u32 colour = kColours[size_t(n) % std::size(kColours)];
        const u32 c[4] = {colour, colour, colour, colour};
        const Shading shade{kBlends[size_t(n / 5) % 4], false};
        const Clip clip = kClips[size_t(n) % std::size(kClips)];
        const std::vector<u32> start = Background(rng);
        ExpectSameDrawing(fast, general, start, clip, "rectangle", n, [&](Raster& raster, Frame& frame) {
            raster.FillRect(frame, shade, x0, y0, x1, y1, c);
        });
    }
}

} // namespace

// Turned tile quads through the wide kernels' quad path (both triangles row by row, a row's two
// runs as one where they meet, rows left to the scalar path), with the kernels set explicitly,
// against the general per-pixel path: every pixel must be the same.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "backends/softrender/Raster.h"
#include "foundation/Random.h"

using namespace SoftRender;

namespace {

constexpr i32 W = 150, H = 96;
constexpr i32 TW = 64, TH = 48; // an atlas of 16 x 16 tiles

// The atlas: opaque tiles, tiles with clear and with translucent texels, and a tile of
// stripes one texel wide (each texel differs from its neighbours).
struct Atlas {
    std::vector<u32> texels;
    std::map<u32, std::vector<u32>> scaled;
    Atlas() : texels(size_t(TW) * TH)
    {
        Kelb::SRand(7);
        for (i32 y = 0; y < TH; ++y)
            for (i32 x = 0; x < TW; ++x) {
                const i32 tile = x / 16 + 4 * (y / 16);
                u32 alpha = 255;
                if (tile == 1 && (x + 2 * y) % 5 == 0) alpha = 0;
                if (tile == 2 && (x * y) % 3 == 1) alpha = u32(1 + Kelb::Rand() % 254);
                if (tile == 6 && y % 16 < 5) alpha = 0;
                const u32 rgb = tile == 3 ? ((x + y) % 2 ? 0xFF8000u : 0x0080FFu) : u32(Kelb::Rand()) << 9 ^ u32(Kelb::Rand());
                texels[size_t(y) * TW + size_t(x)] = alpha << 24 | (rgb & 0xFFFFFF);
            }
    }
    // The texture as a renderer's texture gives it: with its texels scaled by grey levels and
    // whether a rectangle of them is opaque, or plain.
    TexelSource Source(bool owned) const
    {
        TexelSource s{texels.data(), TW, TH};
        if (!owned) return s;
        s.scaled = [](const void* owner, u32 k) -> const u32* {
            auto* a = static_cast<Atlas*>(const_cast<void*>(owner));
            std::vector<u32>& out = a->scaled[k];
            out.resize(a->texels.size());
            ScaleGreyTexels(a->texels.data(), out.size(), k, out.data());
            return out.data();
        };
        s.opaque = [](const void* owner, i32 u0, i32 v0, i32 u1, i32 v1) {
            const auto* a = static_cast<const Atlas*>(owner);
            for (i32 v = v0; v <= v1; ++v)
                for (i32 u = u0; u <= u1; ++u)
                    if (a->texels[size_t(v) * TW + size_t(u)] >> 24 != 255) return false;
            return true;
        };
        s.owner = this;
        return s;
    }
};

// A tile quad: tile t of the atlas with its corners (top-left, top-right, bottom-left,
// bottom-right) at the given points.
struct TileQuad {
    RasterVertex q[4];
};

TileQuad Tile(i32 tile, const double x[4], const double y[4], u32 colour)
{
    TileQuad t;
    const double u0 = (tile % 4) * 16.0 / TW, v0 = (tile / 4) * 16.0 / TH;
    for (int k = 0; k < 4; ++k) {
        t.q[k].x = x[k], t.q[k].y = y[k];
        t.q[k].u = u0 + ((k & 1) ? 16.0 / TW : 0.0);
        t.q[k].v = v0 + ((k >> 1) ? 16.0 / TH : 0.0);
        t.q[k].colour = colour;
    }
    return t;
}

// A grid of tiles side by side as the level shows them: world corners at whole multiples of
// size (less half a unit), turned by angle about (ox, oy).
std::vector<TileQuad> Grid(double angle, double size, double ox, double oy, u32 colour, i32 firstTile)
{
    const double cs = std::cos(angle), sn = std::sin(angle);
    std::vector<TileQuad> out;
    for (i32 c = -3; c < 3; ++c)
        for (i32 r = -2; r < 2; ++r) {
            double x[4], y[4];
            for (int k = 0; k < 4; ++k) {
                const double wx = (c + (k & 1)) * size - 0.5, wy = (r + (k >> 1)) * size - 0.5;
                x[k] = ox + wx * cs - wy * sn;
                y[k] = oy + wx * sn + wy * cs;
            }
            out.push_back(Tile((firstTile + c * 3 + r * 5 + 60) % 12, x, y, colour));
        }
    return out;
}

struct Case {
    std::string name;
    std::vector<TileQuad> quads;
    u32 blend;
    bool owned; // the texture gives scaled texels and knows its opaque ones
};

// Draws the case with the general paths and with each wide kernel set the processor has, set
// explicitly: every picture must be the general one.
void ExpectSame(const Atlas& atlas, const Case& c)
{
    const TexelSource tex = atlas.Source(c.owned);
    const Shading shade{c.blend, false};
    auto draw = [&](Raster& raster) {
        std::vector<u32> pixels(size_t(W) * H);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | u32(i * 2654435761u >> 8);
        Frame frame{pixels.data(), W, H, 0, 0, W, H};
        for (const TileQuad& t : c.quads) raster.Quad(frame, shade, tex, t.q);
        raster.Finish();
        return pixels;
    };
    Raster general;
    general.SetGeneralOnly(true);
    const std::vector<u32> reference = draw(general);
    for (RasterKernels kernels : {RasterKernels::Avx2, RasterKernels::Avx512}) {
        if (kernels > BestKernels()) continue;
        Raster raster;
        raster.SetKernels(kernels);
        const std::vector<u32> pixels = draw(raster);
        size_t differ = 0, first = 0;
        for (size_t i = pixels.size(); i-- > 0;)
            if (pixels[i] != reference[i]) ++differ, first = i;
        EXPECT_EQ(differ, 0u) << c.name << (kernels == RasterKernels::Avx2 ? " (AVX2)" : " (AVX-512)") << ": first at "
                              << first % W << "," << first / W << std::hex << " general " << reference[first]
                              << ", fast " << pixels[first];
    }
}

TEST(RasterWideQuad, TurnedTileGridsMatchTheGeneralPath)
{
    if (BestKernels() < RasterKernels::Avx2) GTEST_SKIP() << "no AVX2";
    const Atlas atlas;
    // Angles near 0 (the title's sway) and larger ones, sizes magnified (48 pixels a tile,
    // about the title's), unscaled and minified, colours white, grey, dark and translucent,
    // the grid cut by the frame's sides.
    struct Row {
        double angle, size;
        u32 colour, blend;
        bool owned;
    };
    const Row table[] = {
        {1e-7, 48, 0xFFFFFFFFu, 1, true},  {-1e-7, 48, 0xFFB0B0B0u, 3, true}, {1e-3, 48, 0xFFFFFFFFu, 3, true},
        {-2e-3, 48, 0xFFB0B0B0u, 3, true}, {0.02, 48, 0xFFFFFFFFu, 3, false}, {-0.03, 47.5, 0xFFB0B0B0u, 3, false},
        {0.05, 48, 0xFFB0B0B0u, 1, true},  {0.08, 49, 0xFF404040u, 3, true},  {-0.1, 48, 0x80FFFFFFu, 4, true},
        {0.3, 40, 0xFFFFFFFFu, 2, true},   {0.7853981633974483, 48, 0xFFB0B0B0u, 3, true},
        {1.2, 30, 0xFFFFFFFFu, 3, true},   {2.5, 48, 0xFFB0B0B0u, 3, false}, {-1.7, 33, 0xFF000000u, 3, true},
        {0.04, 16, 0xFFFFFFFFu, 3, true},  {-0.06, 16, 0xFFB0B0B0u, 3, true}, {0.03, 9.6, 0xFFFFFFFFu, 3, true},
        {0.4, 7, 0xFFB0B0B0u, 3, false},   {0.01, 80, 0xFFFFFFFFu, 3, true},  {-0.02, 80, 0x80B0B0B0u, 3, true},
    };
    int n = 0;
    for (const Row& r : table) {
        for (const double ox : {75.25, 3.6}) {
            Case c{"table " + std::to_string(n++), Grid(r.angle, r.size, ox, 48.4, r.colour, n), r.blend, r.owned};
            ExpectSame(atlas, c);
        }
    }
    // Random ones: angle, size, place, colour, shading.
    Kelb::SRand(60);
    auto unit = [] { return Kelb::Rand() / double(Kelb::RandMax); };
    const u32 colours[] = {0xFFFFFFFFu, 0xFFB0B0B0u, 0xFF404040u, 0x80FFFFFFu, 0xC0B0B0B0u};
    for (int i = 0; i < 60; ++i) {
        const double angle = i % 3 ? (unit() - 0.5) * 0.4 : (unit() - 0.5) * 6.3;
        const double size = i % 5 == 4 ? 8 + unit() * 12 : 40 + unit() * 20;
        const u32 colour = colours[i % 5];
        Case c{"random " + std::to_string(i), Grid(angle, size, unit() * W, unit() * H, colour, i),
               colour >> 24 != 255 ? 4u : i % 4 == 0 ? 1u : 3u, i % 2 == 0};
        ExpectSame(atlas, c);
        if (HasFailure()) return;
    }
}

// Quads whose shared side runs through pixel centres, whose sides run through pixel centres on
// many rows (the guessed crossings of an edge then fail their check on some rows), and whose
// texel edges fall on pixel centres (those pixels take the exact map): the rows the wide pass
// leaves to the scalar one, in their order.
TEST(RasterWideQuad, EdgesAndTexelEdgesOnPixelCentresMatchTheGeneralPath)
{
    if (BestKernels() < RasterKernels::Avx2) GTEST_SKIP() << "no AVX2";
    const Atlas atlas;
    struct Shape {
        double x[4], y[4];
    };
    const Shape shapes[] = {
        // The shared side (top-right to bottom-left) through a centre every 2 rows, every row.
        {{10.5, 42.5, 12.5, 44.5}, {12.5, 10.5, 44.5, 42.5}},
        {{20.5, 60.5, 20.5, 60.5}, {5.5, 6.5, 45.5, 46.5}},
        {{30.5, 70.5, 10.5, 50.5}, {10.5, 10.5, 50.5, 50.5}},
        // Sides of slope 1 and 1/2 through centres, texels 3 pixels wide with edges on centres.
        {{40.5, 88.5, 16.5, 64.5}, {1.5, 25.5, 49.5, 73.5}},
        {{0.5, 48.5, -23.5, 24.5}, {20.5, 44.5, 68.5, 92.5}},
        {{100.5, 148.5, 100.5, 148.5}, {30.5, 54.5, 78.5, 102.5}},
        // Mirrored: the second triangle on the left of each row.
        {{42.5, 10.5, 44.5, 12.5}, {10.5, 12.5, 42.5, 44.5}},
        {{88.5, 40.5, 64.5, 16.5}, {25.5, 1.5, 73.5, 49.5}},
        // No parallelograms: the two triangles' texel maps differ.
        {{10.5, 60.5, 20.5, 45.5}, {10.5, 14.5, 60.5, 52.5}},
        {{70.5, 120.5, 60.5, 140.5}, {8.5, 3.5, 60.5, 70.5}},
        {{20.5, 40.5, 5.5, 80.5}, {40.5, 10.5, 60.5, 75.5}},
        // Cut by the frame's left and right sides.
        {{-30.5, 18.5, -40.5, 8.5}, {20.5, 28.5, 68.5, 76.5}},
        {{130.5, 178.5, 120.5, 168.5}, {20.5, 24.5, 68.5, 72.5}},
    };
    const u32 colours[] = {0xFFFFFFFFu, 0xFFB0B0B0u, 0x80FFFFFFu};
    int n = 0;
    for (const Shape& s : shapes)
        for (i32 tile : {0, 1, 2, 3})
            for (u32 colour : colours) {
                Case c{"centred " + std::to_string(n), {Tile(tile, s.x, s.y, colour)}, colour >> 24 != 255 ? 4u : n % 3 ? 3u : 1u,
                       n % 2 == 0};
                // Texel edges on pixel centres: 16 texels over 48 pixels, a texel edge every 3 pixels.
                Case d = c;
                d.name += " texel edges";
                for (RasterVertex& v : d.quads[0].q) v.x += 1e-9, v.y -= 1e-9;
                ExpectSame(atlas, c);
                ExpectSame(atlas, d);
                ++n;
            }
    // Turned quads whose texel columns (or rows) meet a pixel centre only at column ex (row ey)
    // and 16 pixels on: rows drawn up to there, the rest of them left to the scalar path, in
    // either run of a row (a sample on a texel edge takes the texel after it, through the
    // +1e-4 of the index).
    for (int i = 0; i < 48; ++i) {
        const double angle = (i % 8 - 4) * 0.03 + (i % 3) * 1e-4;
        const double cx = 30 + (i * 13) % 90 + 0.25, cy = 20 + (i * 7) % 56 + 0.125;
        const double ex = std::floor(cx) - 20 + (i * 5) % 40, ey = std::floor(cy) - 20 + (i * 3) % 40;
        const i32 tile = i % 4;
        const u32 colour = colours[i % 3];
        TileQuad t;
        for (int k = 0; k < 4; ++k) {
            const double sx = (k & 1) ? 24 : -24, sy = (k >> 1) ? 24 : -24;
            RasterVertex& v = t.q[k];
            v.x = cx + sx * std::cos(angle) - sy * std::sin(angle);
            v.y = cy + sx * std::sin(angle) + sy * std::cos(angle);
            const double du = i % 2 ? (v.x - ex - 0.5) / 3.2 : (v.x - cx) / 3.1;
            const double dv = i % 4 < 2 ? (v.y - ey - 0.5) / 3.2 : (v.y - cy) / 2.9;
            v.u = ((tile % 4) * 16 + 8 + du + (i % 2 ? 1.0 - 1e-4 : 0.0)) / TW;
            v.v = ((tile / 4) * 16 + 8 + dv + (i % 4 < 2 ? 1.0 - 1e-4 : 0.0)) / TH;
            v.colour = colour;
        }
        ExpectSame(atlas, Case{"edge at " + std::to_string(i), {t}, colour >> 24 != 255 ? 4u : i % 3 ? 3u : 1u, i % 2 == 0});
    }
}

// Texel coordinates far outside the texture (clamped to its edge): a row's first pixel's 32.32
// coordinates up to about 2^51 and past it, on both sides.
TEST(RasterWideQuad, FarTexelCoordinatesMatchTheGeneralPath)
{
    if (BestKernels() < RasterKernels::Avx2) GTEST_SKIP() << "no AVX2";
    const Atlas atlas;
    int n = 0;
    // (In texels: 2^51 in 32.32 is 524288 of them.)
    for (const double far : {524287.0, -524287.0, 524289.5, -524290.0, 700000.0, -3e6})
        for (const double angle : {0.03, -0.2}) {
            std::vector<TileQuad> grid = Grid(angle, 48, 75.25, 48.4, 0xFFFFFFFFu, n);
            for (TileQuad& t : grid)
                for (RasterVertex& v : t.q) v.u += far / TW, v.v += (n % 2 ? far : 0.0) / TH;
            ExpectSame(atlas, Case{"far " + std::to_string(n++), grid, n % 3 ? 3u : 1u, true});
        }
}

} // namespace

// Seeded random drawing of every kind, once with each set of row kernels the processor has and
// once with the general per-pixel paths: every pixel must be the same. And triangles that are
// nearly lines, or whose texel coordinates are not numbers, drawn by every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "backends/softrender/Raster.h"
#include "raster_test_util.h"

using namespace SoftRender;

namespace {

constexpr u32 kBackground = 0xFF123456u;

// The rasters to compare: the general paths first, then the fast paths of each kernel set.
struct Rasters {
    std::vector<Raster> all;
    std::vector<const char*> names;
    Rasters()
    {
        all.emplace_back().SetGeneralOnly(true);
        names.push_back("general");
        const struct {
            RasterKernels kernels;
            const char* name;
        } sets[] = {{RasterKernels::Portable, "portable"}, {RasterKernels::Avx2, "AVX2"}, {RasterKernels::Avx512, "AVX-512"}};
        for (const auto& set : sets) {
            if (set.kernels > BestKernels()) continue;
            Raster& raster = all.emplace_back();
            raster.SetKernels(set.kernels);
            // The set asked for runs, not a better one.
            EXPECT_EQ(raster.Kernels(), set.kernels) << set.name;
            names.push_back(set.name);
        }
        // Clears noted until drawing that covers them or the end of the frame.
        all.emplace_back().DeferClears(true);
        names.push_back("deferred clears");
    }
};

// A frame of w x h pixels, all start, with a clip.
struct Surface {
    std::vector<u32> pixels;
    Frame frame;
    Surface(i32 w, i32 h, const std::vector<u32>& start, i32 l, i32 t, i32 r, i32 b) : pixels(start)
    {
        pixels.resize(size_t(w) * size_t(h), kBackground);
        frame = Frame{pixels.data(), w, h, l, t, r, b};
    }
};

// Draws with every raster on a copy of start and expects each picture to be the general one.
// Returns the general picture.
template <class Draw>
std::vector<u32> ExpectSameEverywhere(Rasters& rasters, i32 w, i32 h, const std::vector<u32>& start, i32 l, i32 t,
                                      i32 r, i32 b, const std::string& what, Draw draw)
{
    std::vector<u32> reference;
    for (size_t k = 0; k < rasters.all.size(); ++k) {
        Surface s(w, h, start, l, t, r, b);
        draw(rasters.all[k], s.frame);
        rasters.all[k].Finish();
        if (k == 0) {
            reference = s.pixels;
            continue;
        }
        for (size_t i = 0; i < reference.size(); ++i) {
            if (s.pixels[i] == reference[i]) continue;
            size_t differ = 0;
            for (size_t j = 0; j < reference.size(); ++j) differ += s.pixels[j] != reference[j];
            ADD_FAILURE() << what << ": " << rasters.names[k] << " differs from the general path in " << differ
                          << " pixels, first at " << i % size_t(w) << "," << i / size_t(w) << std::hex << " (general "
                          << reference[i] << ", " << rasters.names[k] << " " << s.pixels[i] << ")";
            break;
        }
    }
    return reference;
}

size_t Changed(const std::vector<u32>& pixels)
{
    return size_t(std::count_if(pixels.begin(), pixels.end(), [](u32 p) { return p != kBackground; }));
}

// Texels opaque, clear and in between.
std::vector<u32> Texels(std::mt19937& rng, i32 tw, i32 th)
{
    std::vector<u32> t(size_t(tw) * size_t(th));
    for (u32& p : t) {
        const u32 kind = rng() % 4;
        const u32 alpha = kind == 0 ? 0u : kind == 1 ? u32(1 + rng() % 254) : 255u;
        p = alpha << 24 | (rng() & 0xFFFFFF);
    }
    return t;
}

RasterVertex Vertex(double x, double y, double u = 0, double v = 0, double invW = 1, u32 colour = 0xFFFFFFFFu)
{
    RasterVertex r;
    r.x = x, r.y = y, r.u = u, r.v = v, r.invW = invW, r.colour = colour;
    return r;
}

// Triangles whose three corners lie on one line up to the rounding of their coordinates: the
// area they cover holds no pixel centre (checked with exact arithmetic), but their edge
// functions at pixels are rounding noise. Nothing may be drawn, by any path.
TEST(RasterDifferential, TrianglesOnALineDrawNothing)
{
    std::mt19937 rng(3);
    const std::vector<u32> texels = Texels(rng, 64, 40), small = Texels(rng, 16, 16);
    const struct {
        const char* what;
        i32 w, h, clipL, clipT, clipR, clipB;
        const std::vector<u32>* tex;
        i32 tw, th;
        u32 blend;
        RasterVertex a, b, c;
    } cases[] = {
        // A corner just right of a pixel centre: all three edge values are 0 there.
        {"corner by a centre", 641, 479, 590, 425, 591, 426, &texels, 64, 40, 2,
         Vertex(590.5000000000001, 425.5, 0, 0), Vertex(25.875, 381.525, 1, 0), Vertex(-369.36250000000007, 350.74249999999995, 0, 1)},
        {"corner by a centre, whole frame", 641, 479, 0, 0, 641, 479, &texels, 64, 40, 1,
         Vertex(590.5000000000001, 425.5, 0, 0), Vertex(25.875, 381.525, 1, 0), Vertex(-369.36250000000007, 350.74249999999995, 0, 1)},
        // Past the clip's sides, untextured.
        {"past the clip", 83, 61, 64, 47, 66, 58, nullptr, 0, 0, 0, Vertex(39, 88.5, 0, 0, 1, 0xFF000000u),
         Vertex(113.866, -27.5, 0, 0, 1, 0xFF000000u), Vertex(173.83890661999999, -120.42411999999999, 0, 0, 1, 0xFF000000u)},
        // Perspective, textured, across the frame.
        {"perspective", 641, 479, 0, 0, 641, 479, &small, 16, 16, 2, Vertex(188.75, 288.8, 0, 0, 1),
         Vertex(734.3, 459.5, 1, 0, 0.5), Vertex(1218.9011539999999, 611.12939600000004, 0, 1, 0.25)},
        // Far out, where a coordinate's rounding is some 1e-7 of a pixel.
        {"far out", 641, 479, 0, 0, 641, 479, &small, 16, 16, 1, Vertex(-3.0e8, -1.0e8, 0, 0),
         Vertex(3.0e8 + 0.5, 1.0e8 + 0.5, 1, 0), Vertex(9.0e8 + 1.0, 3.0e8 + 1.0, 0, 1)},
    };
    Rasters rasters;
    for (const auto& c : cases) {
        const TexelSource tex{c.tex ? c.tex->data() : nullptr, c.tw, c.th};
        const Shading shade{c.blend, false};
        const std::vector<u32> start;
        const std::vector<u32> picture = ExpectSameEverywhere(
            rasters, c.w, c.h, start, c.clipL, c.clipT, c.clipR, c.clipB, c.what,
            [&](Raster& raster, Frame& frame) { raster.Triangle(frame, shade, tex, c.a, c.b, c.c); });
        EXPECT_EQ(Changed(picture), 0u) << c.what;
    }
}

// Texel coordinates that are not numbers (0 / 0 where every vertex has invW 0, NaN or infinite
// vertex coordinates) still pick texels inside the texture, on every path, and every path
// picks the same.
TEST(RasterDifferential, TexelCoordinatesThatAreNoNumbersStayInsideTheTexture)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(5);
    constexpr i32 W = 41, H = 37, TW = 7, TH = 5;
    // Opaque, so that every pixel drawn changes.
    std::vector<u32> texels = Texels(rng, TW, TH);
    for (u32& t : texels) t |= 0xFF000000u;
    const TexelSource tex{texels.data(), TW, TH};
    const struct {
        const char* what;
        double u[3], v[3], invW[3];
    } cases[] = {
        {"invW 0", {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
        {"invW infinite", {0, 1, 0}, {0, 0, 1}, {inf, inf, inf}},
        {"invW NaN", {0, 1, 0}, {0, 0, 1}, {1, nan, 1}},
        {"invW of both signs", {0, 1, 0}, {0, 0, 1}, {1, -1, 0.5}},
        {"u NaN", {nan, 1, 0}, {0, 0, 1}, {1, 1, 1}},
        {"v infinite", {0, 1, 0}, {0, inf, 1}, {1, 1, 1}},
        {"u of both infinities", {-inf, inf, 0}, {0, 0, 1}, {1, 0.5, 1}},
        {"u huge", {-1e300, 1e300, 0}, {0, 0, 1e300}, {1, 1, 1}},
    };
    Rasters rasters;
    for (const auto& c : cases) {
        for (u32 blend : {1u, 2u, 3u}) {
            const Shading shade{blend, false};
            const RasterVertex a = Vertex(2.25, 1.5, c.u[0], c.v[0], c.invW[0]),
                               b = Vertex(39.5, 6.75, c.u[1], c.v[1], c.invW[1]),
                               d = Vertex(5.5, 35.25, c.u[2], c.v[2], c.invW[2]);
            const std::vector<u32> picture = ExpectSameEverywhere(
                rasters, W, H, {}, 0, 0, W, H, std::string(c.what) + " triangle",
                [&](Raster& raster, Frame& frame) { raster.Triangle(frame, shade, tex, a, b, d); });
            // Drawn where the triangle is, with the texture's own texels.
            EXPECT_GT(Changed(picture), 300u) << c.what;
            // A quad of the same corners (its fourth one far right).
            RasterVertex q[4] = {a, b, d, Vertex(38.75, 34.5, c.u[1], c.v[2], c.invW[1])};
            ExpectSameEverywhere(rasters, W, H, {}, 0, 0, W, H, std::string(c.what) + " quad",
                                 [&](Raster& raster, Frame& frame) { raster.Quad(frame, shade, tex, q); });
            // Level quads (the blit path) with these texel coordinates.
            RasterVertex s[4] = {Vertex(3, 4, c.u[0], c.v[0], 1), Vertex(30, 4, c.u[1], c.v[0], 1),
                                 Vertex(3, 20, c.u[0], c.v[2], 1), Vertex(30, 20, c.u[1], c.v[2], 1)};
            ExpectSameEverywhere(rasters, W, H, {}, 0, 0, W, H, std::string(c.what) + " level quad",
                                 [&](Raster& raster, Frame& frame) { raster.Quad(frame, shade, tex, s); });
        }
    }
}

// Whole sections (tiles) shown by whole factors at whole pixels, as the level draws them when
// the world is not turned: rows that show the same texels as the row above are copies of it
// where both are drawn opaque. Tiles opaque, with a clear or translucent texel in some rows,
// and clear; every factor from 1 to 4 on each axis, mirrored and turned, every blend and
// colour kind, cut by the clip and the frame's sides.
TEST(RasterDifferential, WholeSectionsByWholeFactorsMatchTheGeneralPath)
{
    std::mt19937 rng(47);
    constexpr i32 TW = 64, TH = 16; // four tiles of 16 x 16 side by side
    std::vector<u32> texels(size_t(TW) * TH);
    for (i32 y = 0; y < TH; ++y)
        for (i32 x = 0; x < TW; ++x) {
            const i32 tile = x / 16;
            u32 alpha = 255;
            if (tile == 1 && y % 5 == 2 && x % 16 == 7) alpha = 0;       // a clear texel in some rows
            if (tile == 2 && y % 4 == 1 && x % 16 == 3) alpha = 1 + rng() % 254; // a translucent one
            if (tile == 3) alpha = 0;
            texels[size_t(y) * TW + x] = alpha << 24 | (rng() & 0xFFFFFF);
        }
    const TexelSource tex{texels.data(), TW, TH};
    const u32 colours[] = {0xFFFFFFFFu, 0xFFB0B0B0u, 0xFF40C0FFu, 0x80FFFFFFu, 0xFE808080u, 0x00FFFFFFu};
    Rasters rasters;
    constexpr i32 W = 97, H = 71;
    int n = 0;
    for (i32 tile = 0; tile < 4; ++tile) {
        for (i32 kx = 1; kx <= 4; ++kx) {
            for (i32 ky = 1; ky <= 4; ++ky, ++n) {
                // Inside, across a side or a corner of the frame, or past it.
                const i32 x = n % 5 == 0 ? -7 : n % 5 == 1 ? W - 20 : i32(rng() % 50);
                const i32 y = n % 7 == 0 ? -9 : n % 7 == 1 ? H - 15 : i32(rng() % 30);
                const double u0 = tile * 16.0 / TW, u1 = (tile + 1) * 16.0 / TW;
                RasterVertex q[4];
                for (int c = 0; c < 4; ++c) {
                    q[c].x = x + ((c & 1) ? 16 * kx : 0);
                    q[c].y = y + ((c & 2) ? 16 * ky : 0);
                    q[c].u = (c & 1) ? u1 : u0;
                    q[c].v = (c & 2) ? 1.0 : 0.0;
                }
                if (n % 3 == 1) {
                    // Mirrored left to right.
                    for (int c = 0; c < 4; ++c) q[c].u = (c & 1) ? u0 : u1;
                } else if (n % 3 == 2) {
                    // A quarter turn: down the section along the quad's top.
                    const RasterVertex turned[4] = {q[2], q[0], q[3], q[1]};
                    for (int c = 0; c < 4; ++c) q[c].u = turned[c].u, q[c].v = turned[c].v;
                }
                std::vector<u32> start(size_t(W) * H);
                for (u32& p : start) p = rng() % 4 == 0 ? u32(rng()) : 0xFF000000u | (rng() & 0xFFFFFF);
                // Clipped by the frame, and by a clip inside it.
                const i32 l = n % 2 ? 0 : 5, t = n % 2 ? 0 : 3, r = n % 2 ? W : W - 11, b = n % 2 ? H : H - 6;
                for (u32 blend = 0; blend <= 4; ++blend) {
                    for (const u32 colour : colours) {
                        for (RasterVertex& v : q) v.colour = colour;
                        const Shading shade{blend, colour == 0xFE808080u};
                        ExpectSameEverywhere(rasters, W, H, start, l, t, r, b,
                                             "tile " + std::to_string(tile) + " by " + std::to_string(kx) + "x" +
                                                 std::to_string(ky) + " blend " + std::to_string(blend),
                                             [&](Raster& raster, Frame& frame) { raster.Quad(frame, shade, tex, q); });
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
}

// A clear followed by drawing: a backdrop that covers all of it opaque (blend mode 1, the
// texture stretched or a colour), one that covers part of it or is translucent, a clear under
// a narrower clip, two clears, a clear with nothing drawn after it.
TEST(RasterDifferential, ClearsUnderABackdropMatchTheGeneralPath)
{
    std::mt19937 rng(48);
    const std::vector<u32> texels = Texels(rng, 40, 30);
    const TexelSource tex{texels.data(), 40, 30};
    constexpr i32 W = 64, H = 48;
    auto quad = [](double x0, double y0, double x1, double y1, u32 colour) {
        std::array<RasterVertex, 4> q;
        for (int c = 0; c < 4; ++c)
            q[size_t(c)] = Vertex((c & 1) ? x1 : x0, (c & 2) ? y1 : y0, (c & 1) ? 1 : 0, (c & 2) ? 1 : 0, 1, colour);
        return q;
    };
    const auto whole = quad(-10, -12, W + 9, H + 11, 0xFFFFFFFFu), part = quad(3, 0, W, H, 0xFFFFFFFFu);
    const struct {
        const char* what;
        u32 blend;
        bool textured;
        std::array<RasterVertex, 4> q;
        bool narrow; // the clear under a clip inside the frame, the drawing under the whole frame
    } cases[] = {
        {"covering blit", 1, true, whole, false},   {"covering colour", 1, false, whole, false},
        {"blit over a part", 1, true, part, false}, {"translucent blit", 3, true, whole, false},
        {"translucent colour", 2, false, quad(-1, -1, W + 1, H + 1, 0x80FF0000u), false},
        {"covering a narrow clear", 1, true, part, true},
    };
    Rasters rasters;
    std::vector<u32> start(size_t(W) * H);
    for (u32& p : start) p = u32(rng());
    for (const auto& c : cases) {
        const Shading shade{c.blend, false};
        const TexelSource t = c.textured ? tex : TexelSource{};
        ExpectSameEverywhere(rasters, W, H, start, 0, 0, W, H, c.what, [&](Raster& raster, Frame& frame) {
            if (c.narrow) frame.clipL = 5, frame.clipT = 4, frame.clipR = W - 6, frame.clipB = H - 3;
            raster.Clear(frame, 0xFF102030u);
            frame.clipL = 0, frame.clipT = 0, frame.clipR = W, frame.clipB = H;
            raster.Quad(frame, shade, t, c.q.data());
            raster.Line(frame, shade, 2, 3, 50, 40, 0xFFFFFFFFu, 0xFF0000FFu);
        });
    }
    ExpectSameEverywhere(rasters, W, H, start, 0, 0, W, H, "two clears", [&](Raster& raster, Frame& frame) {
        raster.Clear(frame, 0xFF102030u);
        frame.clipL = 10;
        raster.Clear(frame, 0xFF405060u);
    });
    const std::vector<u32> cleared =
        ExpectSameEverywhere(rasters, W, H, start, 0, 0, W, H, "a clear alone",
                             [&](Raster& raster, Frame& frame) { raster.Clear(frame, 0xFF102030u); });
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0xFF102030u), W * H);
}

// The random mix --------------------------------------------------------------------------

struct Mix {
    std::mt19937 rng;
    std::uniform_real_distribution<double> unit{0.0, 1.0};
    i32 w = 1, h = 1;
    explicit Mix(u32 seed) : rng(seed) {}

    double Uniform(double lo, double hi) { return lo + (hi - lo) * unit(rng); }
    u32 Pick(u32 n) { return u32(rng() % n); }

    // Inside the frame, by its sides, past them or far out.
    double Coordinate(i32 size)
    {
        switch (Pick(8)) {
        case 0: return Uniform(-3.0 * size, 4.0 * size);
        case 1: return Uniform(-1e5, 1e5);
        case 2: return std::round(Uniform(-2, size + 2)) + (Pick(2) ? 0.5 : 0.0);
        case 3: return Pick(2) ? Uniform(-1e9, 1e9) : Uniform(-4, size + 4);
        default: return Uniform(-4, size + 4);
        }
    }
    u32 Colour()
    {
        static const u32 kinds[] = {0xFFFFFFFFu, 0xFFB0B0B0u, 0xFF40C0FFu, 0x80FFFFFFu, 0xA0303030u,
                                    0x7F20A040u, 0x00FFFFFFu, 0xFF000000u, 0x01FFFFFFu, 0xFE808080u};
        return Pick(3) ? kinds[Pick(std::size(kinds))] : u32(rng());
    }
    Shading Shade() { return Shading{Pick(5), Pick(6) == 0}; }
    // Texel coordinates over a part of the texture, the whole of it or many times over.
    void TexelRange(double& lo, double& hi)
    {
        const double span = Pick(4) == 0 ? Uniform(1.0, 6.0) : Uniform(0.01, 1.0);
        lo = Pick(3) == 0 ? Uniform(-1.0, 1.0) : 0.0;
        hi = lo + span;
        if (Pick(3) == 0) std::swap(lo, hi);
    }
};


// One primitive of the mix, drawn by each raster in turn (the same for all of them).
struct Primitive {
    enum Kind { Clear, Rect, Line, Tri, QuadKind } kind = Clear;
    Shading shade;
    const std::vector<u32>* tex = nullptr;
    i32 tw = 0, th = 0;
    RasterVertex v[4];
    u32 colours[4] = {};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    void Draw(Raster& r, Frame& f) const
    {
        const TexelSource ts{tex ? tex->data() : nullptr, tw, th};
        switch (kind) {
        case Clear: r.Clear(f, colours[0]); break;
        case Rect: r.FillRect(f, shade, x0, y0, x1, y1, colours); break;
        case Line: r.Line(f, shade, x0, y0, x1, y1, colours[0], colours[1]); break;
        case Tri: r.Triangle(f, shade, ts, v[0], v[1], v[2]); break;
        case QuadKind: r.Quad(f, shade, ts, v); break;
        }
    }
};

Primitive MakePrimitive(Mix& m, const std::vector<std::vector<u32>>& textures, const std::vector<std::pair<i32, i32>>& sizes)
{
    Primitive p;
    p.shade = m.Shade();
    const u32 roll = m.Pick(100);
    for (u32& c : p.colours) c = m.Colour();
    if (m.Pick(2)) std::fill(p.colours + 1, p.colours + 4, p.colours[0]);
    if (roll < 3) {
        p.kind = Primitive::Clear;
        return p;
    }
    if (roll < 12) {
        p.kind = Primitive::Rect;
        p.x0 = m.Coordinate(m.w), p.y0 = m.Coordinate(m.h);
        p.x1 = m.Pick(2) ? p.x0 + m.Uniform(-m.w, m.w) : m.Coordinate(m.w);
        p.y1 = m.Pick(2) ? p.y0 + m.Uniform(-m.h, m.h) : m.Coordinate(m.h);
        return p;
    }
    if (roll < 18) {
        p.kind = Primitive::Line;
        p.x0 = m.Uniform(-20, m.w + 20), p.y0 = m.Uniform(-20, m.h + 20);
        p.x1 = m.Pick(4) ? m.Uniform(-20, m.w + 20) : m.Coordinate(m.w);
        p.y1 = m.Pick(4) ? m.Uniform(-20, m.h + 20) : m.Coordinate(m.h);
        return p;
    }
    // Textured (most of them) or not.
    if (m.Pick(5)) {
        const size_t t = m.Pick(u32(textures.size()));
        p.tex = &textures[t];
        p.tw = sizes[t].first;
        p.th = sizes[t].second;
    }
    for (int c = 0; c < 4; ++c) p.v[c].colour = p.colours[c];
    double u0, u1, v0, v1;
    m.TexelRange(u0, u1);
    m.TexelRange(v0, v1);
    const bool perspective = m.Pick(5) == 0;
    for (int c = 0; c < 4; ++c) {
        p.v[c].u = (c & 1) ? u1 : u0;
        p.v[c].v = (c & 2) ? v1 : v0;
        p.v[c].invW = perspective ? m.Uniform(0.05, 2.0) : 1.0;
    }
    if (roll < 40) {
        // Level quads: tiles, sprites and letters, one texel a pixel or scaled, at whole and
        // half pixels or anywhere, mirrored or not.
        p.kind = Primitive::QuadKind;
        const double x = m.Pick(2) ? std::round(m.Uniform(-30, m.w + 10)) : m.Uniform(-30, m.w + 10);
        const double y = m.Pick(2) ? std::round(m.Uniform(-30, m.h + 10)) : m.Uniform(-30, m.h + 10);
        double qw = m.Uniform(1, 40), qh = m.Uniform(1, 40);
        if (p.tex && m.Pick(2)) {
            // One texel a pixel: a sprite's or letter's section.
            const i32 sw = 1 + i32(m.Pick(u32(p.tw))), sh = 1 + i32(m.Pick(u32(p.th)));
            const i32 sx = i32(m.Pick(u32(p.tw - sw + 1))), sy = i32(m.Pick(u32(p.th - sh + 1)));
            qw = sw, qh = sh;
            for (int c = 0; c < 4; ++c) {
                p.v[c].u = double(sx + ((c & 1) ? sw : 0)) / p.tw;
                p.v[c].v = double(sy + ((c & 2) ? sh : 0)) / p.th;
            }
        }
        for (int c = 0; c < 4; ++c) {
            p.v[c].x = x + ((c & 1) ? qw : 0);
            p.v[c].y = y + ((c & 2) ? qh : 0);
            p.v[c].invW = 1.0;
        }
        if (m.Pick(4) == 0) {
            // A quarter turn or a mirror.
            const RasterVertex turned[4] = {p.v[2], p.v[0], p.v[3], p.v[1]};
            for (int c = 0; c < 4; ++c) {
                p.v[c].u = turned[c].u;
                p.v[c].v = turned[c].v;
            }
        }
        return p;
    }
    if (roll < 70) {
        // Quads turned at every angle, from a pixel to far past the frame, some with corners
        // on whole pixels.
        p.kind = Primitive::QuadKind;
        const double ang = m.Pick(4) == 0 ? 1.5707963267948966 * m.Pick(4) + m.Uniform(-1e-3, 1e-3) : m.Uniform(0, 6.2832);
        const double size = m.Pick(5) == 0 ? m.Uniform(50, 3000) : m.Uniform(0.3, 40);
        rastertest::TurnedRectangle(p.v, m.Coordinate(m.w), m.Coordinate(m.h), size * m.Uniform(0.05, 1.0), size * m.Uniform(0.05, 1.0), ang);
        if (m.Pick(6) == 0)
            for (RasterVertex& c : p.v) c.x = std::round(c.x), c.y = std::round(c.y);
        return p;
    }
    p.kind = Primitive::Tri;
    if (roll < 85) {
        for (int c = 0; c < 3; ++c) {
            p.v[c].x = m.Coordinate(m.w);
            p.v[c].y = m.Coordinate(m.h);
        }
        return p;
    }
    // Nearly lines: a corner on the line through the other two (or beside it by a little),
    // a corner on a pixel centre or by one.
    const double ax = std::round(m.Uniform(-5, m.w + 5)) + 0.5, ay = std::round(m.Uniform(-5, m.h + 5)) + 0.5;
    p.v[0].x = m.Pick(2) ? ax : std::nextafter(ax, ax + 1);
    p.v[0].y = m.Pick(2) ? ay : std::nextafter(ay, ay - 1);
    p.v[1].x = m.Coordinate(m.w);
    p.v[1].y = m.Coordinate(m.h);
    const double t = m.Pick(2) ? m.Uniform(-3, 3) : m.Uniform(1, 1e3);
    const double dx = p.v[1].x - p.v[0].x, dy = p.v[1].y - p.v[0].y;
    // Beside the line by up to a few pixels, or by around the rounding of the edge functions
    // (some 1e-15 of the largest coordinate times the longest side).
    const double reach = std::max({std::fabs(p.v[0].x), std::fabs(p.v[0].y), std::fabs(p.v[1].x), std::fabs(p.v[1].y),
                                   std::fabs(p.v[0].x + t * dx), std::fabs(p.v[0].y + t * dy), double(m.w), double(m.h)});
    const double rounding = 1e-15 * reach * std::max(1.0, std::fabs(t)) * std::hypot(dx, dy);
    const double off = m.Pick(4) == 0   ? 0.0
                       : m.Pick(2) == 0 ? std::pow(10.0, m.Uniform(-14, 1))
                                        : rounding * std::pow(10.0, m.Uniform(-3, 3));
    p.v[2].x = p.v[0].x + t * dx - off * dy * (m.Pick(2) ? 1 : -1) / (std::fabs(dx) + std::fabs(dy) + 1e-300);
    p.v[2].y = p.v[0].y + t * dy + off * dx / (std::fabs(dx) + std::fabs(dy) + 1e-300);
    return p;
}

// Scenes of a few primitives in frames of odd sizes, under clips from the whole frame down to
// one pixel; after each scene every raster's picture must be the general one's.
TEST(RasterDifferential, RandomPrimitivesMatchTheGeneralPath)
{
    Mix m(2024);
    // Textures of odd sizes and single rows and columns, smaller and larger than the quads.
    const std::vector<std::pair<i32, i32>> sizes = {{16, 16}, {17, 5}, {1, 9}, {64, 3}, {7, 1}, {33, 47}, {256, 128}, {60, 44}};
    std::vector<std::vector<u32>> textures;
    for (const auto& s : sizes) textures.push_back(Texels(m.rng, s.first, s.second));
    Rasters rasters;
    int primitives = 0;
    for (int n = 0; n < 1000; ++n) {
        // Odd sizes, now and then the game's own.
        if (n % 40 == 0) m.w = 641, m.h = 479;
        else m.w = 1 + i32(m.Pick(130)), m.h = 1 + i32(m.Pick(90));
        i32 l = 0, t = 0, r = m.w, b = m.h;
        switch (m.Pick(5)) {
        case 0: break;
        case 1: l = i32(m.Pick(u32(m.w))), t = i32(m.Pick(u32(m.h))), r = l + 1, b = t + 1; break;
        case 2: t = i32(m.Pick(u32(m.h))), b = t + 1; break;
        default:
            l = i32(m.Pick(u32(m.w))), t = i32(m.Pick(u32(m.h)));
            r = l + 1 + i32(m.Pick(u32(m.w - l))), b = t + 1 + i32(m.Pick(u32(m.h - t)));
        }
        std::vector<u32> start(size_t(m.w) * size_t(m.h));
        for (u32& p : start) p = m.Pick(5) == 0 ? u32(m.rng()) : 0xFF000000u | (m.rng() & 0xFFFFFF);
        std::vector<Primitive> scene(1 + m.Pick(8));
        for (Primitive& p : scene) p = MakePrimitive(m, textures, sizes);
        primitives += int(scene.size());
        ExpectSameEverywhere(rasters, m.w, m.h, start, l, t, r, b, "scene " + std::to_string(n),
                             [&](Raster& raster, Frame& frame) {
                                 for (const Primitive& p : scene) p.Draw(raster, frame);
                             });
        if (HasFailure()) break;
    }
    RecordProperty("primitives", primitives);
}

} // namespace

namespace {

// Tiles of the level seen turned, as the title's swaying background shows them: sections of
// 16 x 16 texels of an atlas (opaque, with clear and translucent texels in some, all clear)
// magnified 3 times (and 1, 2, 5 times), at every angle, side by side so that the tiles meet,
// in the level's colours and blend modes; cut by the frame's sides.
TEST(RasterDifferential, TurnedTilesMatchTheGeneralPath)
{
    std::mt19937 rng(60);
    constexpr i32 TW = 64, TH = 32;
    std::vector<u32> texels(size_t(TW) * TH);
    for (i32 y = 0; y < TH; ++y)
        for (i32 x = 0; x < TW; ++x) {
            const i32 tile = x / 16 + 4 * (y / 16);
            u32 alpha = 255;
            if (tile == 1 && (x + y) % 7 == 0) alpha = 0;
            if (tile == 2 && (x * y) % 5 == 1) alpha = 1 + rng() % 254;
            if (tile == 3) alpha = 0;
            if (tile == 5 && y % 16 < 4) alpha = 0; // clear at the top, like grass over a sky
            texels[size_t(y) * TW + x] = alpha << 24 | (rng() & 0xFFFFFF);
        }
    // The texels scaled by a grey level, as a texture keeps them for the rows that read them so,
    // and whether they are opaque, as it knows (every other tile).
    struct Scaled {
        const std::vector<u32>* texels;
        std::map<u32, std::vector<u32>> byGrey;
    } scaled{&texels, {}};
    auto scale = [](const void* owner, u32 k) -> const u32* {
        auto* s = static_cast<Scaled*>(const_cast<void*>(owner));
        std::vector<u32>& out = s->byGrey[k];
        out.resize(s->texels->size());
        ScaleGreyTexels(s->texels->data(), out.size(), k, out.data());
        return out.data();
    };
    const TexelSource plainTex{texels.data(), TW, TH};
    // And whether the texels of a rectangle are opaque.
    auto opaque = [](const void* owner, i32 u0, i32 v0, i32 u1, i32 v1) {
        const auto* s = static_cast<const Scaled*>(owner);
        for (i32 v = v0; v <= v1; ++v)
            for (i32 u = u0; u <= u1; ++u)
                if ((*s->texels)[size_t(v) * TW + size_t(u)] >> 24 != 255) return false;
        return true;
    };
    const TexelSource scaledTex{texels.data(), TW, TH, scale, &scaled, opaque};
    const u32 colours[] = {0xFFFFFFFFu, 0xFFB0B0B0u, 0x80FFFFFFu, 0xFF000000u, 0xFF404040u};
    Rasters rasters;
    constexpr i32 W = 160, H = 120;
    std::vector<u32> start(size_t(W) * H);
    for (u32& p : start) p = 0xFF000000u | (rng() & 0xFFFFFF);
    for (int n = 0; n < 60; ++n) {
        const double angle = n < 8 ? n * 0.7853981633974483 + (n % 2 ? 1e-3 : 0.0) : (rng() % 100000) * 6.2832e-5;
        const double scale = n % 10 == 9 ? 5.0 : n % 10 == 8 ? 1.0 : n % 10 == 7 ? 2.0 : 3.0;
        const double cs = std::cos(angle), sn = std::sin(angle);
        const double ox = 80 + (rng() % 1000) * 1e-3, oy = 60 + (rng() % 1000) * 1e-3;
        const u32 colour = colours[n % 5];
        const TexelSource& tex = n % 2 ? scaledTex : plainTex;
        const u32 blend = colour == 0x80FFFFFFu ? 4 : n % 5 == 0 ? 1 : 3;
        const Shading shade{blend, false};
        ExpectSameEverywhere(rasters, W, H, start, 0, 0, W, H, "turned tiles " + std::to_string(n),
                             [&](Raster& raster, Frame& frame) {
                                 for (i32 c = -4; c < 4; ++c)
                                     for (i32 r = -3; r < 3; ++r) {
                                         const i32 tile = (c * 3 + r * 5 + 64) % 8;
                                         const double u0 = (tile % 4) * 16.0 / TW, v0 = (tile / 4) * 16.0 / TH;
                                         RasterVertex q[4];
                                         for (int k = 0; k < 4; ++k) {
                                             // World corners shifted by half a unit, as the level's.
                                             const double wx = (c + (k & 1)) * 16 * scale - 0.5,
                                                          wy = (r + (k >> 1)) * 16 * scale - 0.5;
                                             q[k].x = ox + wx * cs - wy * sn;
                                             q[k].y = oy + wx * sn + wy * cs;
                                             q[k].u = u0 + ((k & 1) ? 16.0 / TW : 0.0);
                                             q[k].v = v0 + ((k >> 1) ? 16.0 / TH : 0.0);
                                             q[k].colour = colour;
                                         }
                                         raster.Quad(frame, shade, tex, q);
                                     }
                             });
        if (HasFailure()) return;
    }
}

// The level's dark fades along its borders (quads of vertex colours from black to clear, long
// and thin) and its black cells, seen turned at every angle as the title shows them: each row's
// run found several at a time must be the one the general path fills, in each blend mode.
TEST(RasterDifferential, TurnedFadesAndDarkCellsMatchTheGeneralPath)
{
    std::mt19937 rng(61);
    Rasters rasters;
    constexpr i32 W = 160, H = 120;
    std::vector<u32> start(size_t(W) * H);
    for (u32& p : start) p = 0xFF000000u | (rng() & 0xFFFFFF);
    const u32 black = 0xFF000000u, clear = 0, grey = 0x80404040u;
    for (int n = 0; n < 60; ++n) {
        const double angle = n < 8 ? n * 0.7853981633974483 + (n % 2 ? 1e-3 : 0.0) : (rng() % 100000) * 6.2832e-5;
        const double cs = std::cos(angle), sn = std::sin(angle);
        const double ox = 80 + (rng() % 1000) * 1e-3, oy = 60 + (rng() % 1000) * 1e-3;
        const Shading shade{n % 3 == 0 ? 3u : n % 3 == 1 ? 4u : 1u, false};
        // A map of 8 x 6 cells of 16 pixels around the middle of the frame.
        const double mw = 8 * 16, mh = 6 * 16, T = 16;
        auto corner = [&](double wx, double wy, u32 colour) {
            RasterVertex v = Vertex(ox + (wx - 64) * cs - (wy - 48) * sn, oy + (wx - 64) * sn + (wy - 48) * cs);
            v.colour = colour;
            return v;
        };
        auto quad = [&](Raster& raster, Frame& frame, double x0, double y0, double x1, double y1, const u32 c[4]) {
            const RasterVertex q[4] = {corner(x0 - 0.5, y0 - 0.5, c[0]), corner(x1 - 0.5, y0 - 0.5, c[1]),
                                       corner(x0 - 0.5, y1 - 0.5, c[2]), corner(x1 - 0.5, y1 - 0.5, c[3])};
            raster.Quad(frame, shade, TexelSource{}, q);
        };
        ExpectSameEverywhere(rasters, W, H, start, 0, 0, W, H, "turned fades " + std::to_string(n),
                             [&](Raster& raster, Frame& frame) {
                                 const u32 cell[4] = {black, black, black, black}, tinted[4] = {grey, grey, grey, grey};
                                 // Cells outside the map on its left and right.
                                 for (i32 c = -2; c < 10; c += 11)
                                     for (i32 r = -1; r < 7; ++r)
                                         quad(raster, frame, c * T, r * T, (c + 1) * T, (r + 1) * T, n % 2 ? cell : tinted);
                                 const u32 left[4] = {black, clear, black, clear}, top[4] = {black, black, clear, clear};
                                 const u32 right[4] = {clear, black, clear, black}, bottom[4] = {clear, clear, black, black};
                                 quad(raster, frame, 0, 0, T, mh, left);
                                 quad(raster, frame, 0, 0, mw, T, top);
                                 quad(raster, frame, mw - T, 0, mw, mh, right);
                                 quad(raster, frame, 0, mh - T, mw, mh, bottom);
                             });
        if (HasFailure()) return;
    }
}

} // namespace

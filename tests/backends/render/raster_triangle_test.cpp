// Rotated textured triangles against a per-pixel barycentric reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "backends/softrender/Raster.h"

using namespace SoftRender;

namespace {

// The texel index for coordinate t, where 0 to 1 spans the texture. The 1e-4 lets a coordinate
// that rounding left just below a texel edge take the texel after it. Clamping is done on the
// double, before the cast: with size 16, t = 0.5 gives 8 and t = 1.0 gives floor(16.0001) = 16,
// clamped to 15.
i32 RefIndex(double t, i32 size)
{
    const double f = std::floor(t * size + 1e-4);
    return f < 0 ? 0 : f >= size ? size - 1 : i32(f);
}

// Texel lookup only (white vertices, opaque blend): the pixel set and the texel chosen.
void Reference(std::vector<u32>& out, i32 w, i32 h, const std::vector<u32>& tex, i32 tw, i32 th,
               const RasterVertex& a, const RasterVertex& b, const RasterVertex& c)
{
    // Twice the signed area. Its sign depends on the winding, so only its magnitude is used below.
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::fabs(area) < 1e-12) return;
    const RasterVertex* vs[3] = {&a, &b, &c};
    struct {
        double a, b, c;
        bool inclusive;
    } e[3];
    // Edge i lies opposite vertex i: its function is zero along that side and reaches |area| at
    // the vertex, so dividing by |area| gives the vertex's weight.
    for (int i = 0; i < 3; ++i) {
        const RasterVertex& p = *vs[(i + 1) % 3];
        const RasterVertex& q = *vs[(i + 2) % 3];
        e[i].a = -(q.y - p.y);
        e[i].b = q.x - p.x;
        e[i].c = -(e[i].a * p.x + e[i].b * p.y);
        // Turn the edge so that the inside is positive, whichever way the triangle winds.
        if (e[i].a * vs[i]->x + e[i].b * vs[i]->y + e[i].c < 0) {
            e[i].a = -e[i].a;
            e[i].b = -e[i].b;
            e[i].c = -e[i].c;
        }
        // A centre exactly on an edge counts only if the inside lies to its right or, for a
        // horizontal edge, below it. Two triangles on opposite sides of a shared side have
        // opposite signs here, so exactly one of them takes the centre.
        e[i].inclusive = e[i].a > 0 || (e[i].a == 0 && e[i].b > 0);
    }
    const double norm = std::fabs(area);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double l[3];
            bool in = true;
            // Stops at the first edge that fails; the rest of l is then unset, and the pixel is
            // skipped before it is read.
            for (int i = 0; i < 3 && in; ++i) {
                l[i] = e[i].a * px + e[i].b * py + e[i].c;
                in = l[i] > 0 || (l[i] == 0 && e[i].inclusive);
            }
            if (!in) continue;
            for (double& v : l) v /= norm;
            // u and v are not linear on screen under perspective, but u/w, v/w and 1/w are:
            // interpolate those, then divide.
            const double iw = l[0] * a.invW + l[1] * b.invW + l[2] * c.invW;
            const double u = (l[0] * a.u * a.invW + l[1] * b.u * b.invW + l[2] * c.u * c.invW) / iw;
            const double v = (l[0] * a.v * a.invW + l[1] * b.v * b.invW + l[2] * c.v * c.invW) / iw;
            out[size_t(y) * w + x] = tex[size_t(RefIndex(v, th)) * tw + RefIndex(u, tw)] | 0xFF000000u;
        }
}

TEST(RasterTriangle, RotatedQuadsPickTheReferenceTexels)
{
    constexpr i32 W = 96, H = 80, TW = 16, TH = 8;
    std::vector<u32> tex(TW * TH);
    // Each texel gets its own colour (texel 1 is 0xFF01020A), so picking a wrong neighbour shows
    // as a different pixel.
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = 0xFF000000u | u32(i * 0x010203u + 7);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Raster raster;
    for (int n = 0; n < 200; ++n) {
        // A quad turned by an arbitrary angle (some exactly on pixel and texel edges).
        const double cx = 10 + unit(rng) * 76, cy = 10 + unit(rng) * 60;
        const double hw = 2 + unit(rng) * 30, hh = 2 + unit(rng) * 20;
        // Every tenth quad is turned by a multiple of 45 degrees: n = 30 gives 3 * 45 = 135.
        const double ang = n % 10 == 0 ? 3.14159265358979 / 4 * (n / 10 % 8) : unit(rng) * 6.283;
        const double cs = std::cos(ang), sn = std::sin(ang);
        RasterVertex q[4];
        const double sx[4] = {-hw, hw, -hw, hw}, sy[4] = {-hh, -hh, hh, hh};
        for (int k = 0; k < 4; ++k) {
            // Every third quad has its corners rounded to whole pixels, so slanted sides can run
            // exactly through pixel centres. It need not stay a rectangle, and its two triangles
            // may then map texels differently.
            q[k].x = n % 3 == 0 ? std::round(cx + sx[k] * cs - sy[k] * sn) : cx + sx[k] * cs - sy[k] * sn;
            q[k].y = n % 3 == 0 ? std::round(cy + sx[k] * sn + sy[k] * cs) : cy + sx[k] * sn + sy[k] * cs;
            q[k].u = (k & 1) ? 1.0 : 0.0;
            q[k].v = (k & 2) ? 1.0 : 0.0;
        }
        std::vector<u32> got(W * H, 0), want(W * H, 0);
        Frame f{got.data(), W, H, 0, 0, W, H};
        const TexelSource ts{tex.data(), TW, TH};
        // The two triangles share the side q[1] to q[2], where a centre must be drawn by just one
        // of them.
        raster.Triangle(f, Shading{}, ts, q[0], q[1], q[2]);
        raster.Triangle(f, Shading{}, ts, q[1], q[3], q[2]);
        Reference(want, W, H, tex, TW, TH, q[0], q[1], q[2]);
        Reference(want, W, H, tex, TW, TH, q[1], q[3], q[2]);
        for (i32 i = 0; i < W * H; ++i)
            ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "quad " << n << " pixel " << i % W << "," << i / W;
    }
}

// Untextured triangles with a colour per vertex against per-pixel rounding of the blend.
TEST(RasterTriangle, GradientsRoundLikeTheReference)
{
    constexpr i32 W = 64, H = 64;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Raster raster;
    for (int n = 0; n < 200; ++n) {
        RasterVertex v[3];
        for (RasterVertex& p : v) {
            // Corners range from -8 to 72 around a frame of 64, so many triangles are cut by its
            // sides.
            p.x = unit(rng) * 80 - 8;
            p.y = unit(rng) * 80 - 8;
            if (n % 2) p.x = std::round(p.x), p.y = std::round(p.y);
            // Some channels shared by all three vertices, some ramps that land on halves.
            p.colour = 0xFF000000u | u32(rng() & 0xFFFFFF);
        }
        // Vertex 1 takes bits 16 to 23 from vertex 0, so that channel is constant along the side
        // between them.
        if (n % 4 == 0) v[1].colour = (v[1].colour & 0xFF00FFFFu) | (v[0].colour & 0x00FF0000u);
        std::vector<u32> got(W * H, 0), want(W * H, 0);
        Frame f{got.data(), W, H, 0, 0, W, H};
        raster.Triangle(f, Shading{}, TexelSource{}, v[0], v[1], v[2]);
        const double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
        // The weights below divide by the area, so a triangle with practically none is not
        // compared.
        if (std::fabs(area) < 1e-12) continue;
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                double l[3];
                bool in = true;
                // The same edge functions and tie rule as in Reference, worked out anew for each
                // pixel.
                for (int i = 0; i < 3 && in; ++i) {
                    const RasterVertex &p = v[(i + 1) % 3], &q = v[(i + 2) % 3];
                    double ea = -(q.y - p.y), eb = q.x - p.x, ec = -(ea * p.x + eb * p.y);
                    if (ea * v[i].x + eb * v[i].y + ec < 0) ea = -ea, eb = -eb, ec = -ec;
                    l[i] = ea * px + eb * py + ec;
                    in = l[i] > 0 || (l[i] == 0 && (ea > 0 || (ea == 0 && eb > 0)));
                }
                if (!in) continue;
                u32 out = 0;
                for (int s = 0; s < 32; s += 8) {
                    double ch = 0;
                    for (int i = 0; i < 3; ++i) ch += l[i] / std::fabs(area) * ((v[i].colour >> s) & 255);
                    // lround takes halves up here, 127.5 to 128, and the clamp keeps the value
                    // within its byte so it can't spill into the next channel.
                    out |= u32(std::clamp<long>(std::lround(ch), 0, 255)) << s;
                }
                want[size_t(y) * W + x] = out | 0xFF000000u;
            }
        for (i32 i = 0; i < W * H; ++i)
            ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "triangle " << n << " pixel " << i % W << "," << i / W;
    }
}

} // namespace

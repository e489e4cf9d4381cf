// The set-up of a triangle and its scalar rows, built once for any processor (Raster.cpp) and,
// on x86-64, once more for x86-64-v3 (KernelsX86.cpp): the kernel sets' tables pick one
// (SpanKernels::triangleWork).
#pragma once
#include <cmath>
#include <limits>

#include "backends/softrender/RasterRows.h"

namespace SoftRender {

// A triangle made ready for the wide pass: its edges and texel map, and its pending rows.
struct WideJob {
    TriangleEdge e[3];
    TexelMap map;
    WideTriangle w;
    const PendingRow* pending = nullptr; // its pending rows, up to pendingEnd
    const PendingRow* pendingEnd = nullptr;
};

// The builds of Raster::TriangleWork for SpanKernels::triangleWork.
struct TriangleSetup {
    static bool Portable(Raster& raster, Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                         const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job);
    // For x86-64-v3 (x86-64 only).
    static bool V3(Raster& raster, Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                   const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job);
};

__attribute__((always_inline)) inline bool Raster::TriangleWorkBody(Frame& f, const Shading& shade,
                                                                    const TexelSource& tex, const RasterVertex& a,
                                                                    const RasterVertex& b, const RasterVertex& c,
                                                                    TriangleMode mode, WideJob* job)
{
    const SpanKernels& spans = *m_spans;
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    const double reach = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y),
                                   std::fabs(c.x), std::fabs(c.y), double(f.width), double(f.height)}) +
                         1.0;
    // The edge functions at a pixel are off by up to some 8 roundings of (|a| + |b|) times the
    // largest coordinate: the edges move by up to 8 roundings of that coordinate, and the
    // corners of a thin triangle by up to about 1.5 times that times its longest side squared
    // over its area, for a sliver across the whole frame. Where that could pass a tenth of a
    // pixel the triangle is taken as a line and draws nothing, on every path (as it does with
    // coordinates that are no numbers).
    const double side2 = std::max({(b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y),
                                   (c.x - b.x) * (c.x - b.x) + (c.y - b.y) * (c.y - b.y),
                                   (a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y)});
    const double noise = 4e-14 * reach * side2;
    if (!(std::fabs(area) >= 1e-12 && std::fabs(area) > noise && noise < std::numeric_limits<double>::infinity()))
        return false;
    const RasterVertex* vs[3] = {&a, &b, &c};
    const RasterVertex* v0 = vs[0];
    const RasterVertex* v1 = vs[1];
    const RasterVertex* v2 = vs[2];
    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    i32 xl, xr, yt, yb;
    Span(minX, maxX + 1, f.clipL, f.clipR, xl, xr);
    Span(minY, maxY + 1, f.clipT, f.clipB, yt, yb);
    if (xl >= xr || yt >= yb) return false;
    // A triangle reaching past the clip's sides (a long strip seen askew): only the rows where
    // its part between them lies can hold a pixel. That part's height, with a pixel to spare.
    if (!m_general && (minX < xl || maxX > xr)) {
        double px[6] = {a.x, b.x, c.x}, py[6] = {a.y, b.y, c.y};
        int n = 3;
        auto cut = [&](double bound, double side) {
            double qx[6], qy[6];
            int m = 0;
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                const double si = (px[i] - bound) * side, sj = (px[j] - bound) * side;
                if (si >= 0) qx[m] = px[i], qy[m++] = py[i];
                if ((si < 0) != (sj < 0)) {
                    const double t = si / (si - sj);
                    qx[m] = bound, qy[m++] = py[i] + (py[j] - py[i]) * t;
                }
            }
            n = m;
            std::copy(qx, qx + m, px);
            std::copy(qy, qy + m, py);
        };
        cut(xl - 1.0, 1.0);
        cut(xr + 1.0, -1.0);
        if (n == 0) return false;
        const double lo = *std::min_element(py, py + n), hi = *std::max_element(py, py + n);
        i32 t0, t1;
        Span(lo - 1.0, hi + 2.0, yt, yb, t0, t1);
        if (t0 >= t1) return false;
        yt = t0;
        yb = t1;
    }

    // (Made in the job, where there is one: the wide pass reads them there.)
    TriangleEdge ownEdges[3];
    TriangleEdge* const e = job ? job->e : ownEdges;
    for (int i = 0; i < 3; ++i) {
        const RasterVertex& p = *vs[(i + 1) % 3];
        const RasterVertex& q = *vs[(i + 2) % 3];
        e[i].a = -(q.y - p.y);
        e[i].b = q.x - p.x;
        e[i].c = -(e[i].a * p.x + e[i].b * p.y);
        if (e[i].a * vs[i]->x + e[i].b * vs[i]->y + e[i].c < 0) {
            e[i].a = -e[i].a;
            e[i].b = -e[i].b;
            e[i].c = -e[i].c;
        }
        e[i].inclusive = e[i].a > 0 || (e[i].a == 0 && e[i].b > 0);
        e[i].ra = e[i].a != 0 ? -1.0 / e[i].a : 0.0;
    }
    const double norm = std::fabs(area);
    const bool textured = tex.argb != nullptr;
    const bool uniform = v0->colour == v1->colour && v0->colour == v2->colour;
    const i32 tw = tex.width, th = tex.height;
    // With one depth the texture map is affine: u = u0 + dudx (x - x0) + dudy (y - y0). It
    // is used where it decides the texel for certain; samples within eps of a texel edge take
    // the exact path below.
    // (Not with invW 0 or not a number: the exact map is then no number, whatever the affine one says.)
    const bool affine = textured && v0->invW == v1->invW && v0->invW == v2->invW && v0->invW != 0 &&
                        std::isfinite(v0->invW);
    const double gx = 1.0 / area;
    const double dux = ((b.u - a.u) * (c.y - a.y) - (c.u - a.u) * (b.y - a.y)) * gx;
    const double duy = ((c.u - a.u) * (b.x - a.x) - (b.u - a.u) * (c.x - a.x)) * gx;
    const double dvx = ((b.v - a.v) * (c.y - a.y) - (c.v - a.v) * (b.y - a.y)) * gx;
    const double dvy = ((c.v - a.v) * (b.x - a.x) - (b.v - a.v) * (c.x - a.x)) * gx;
    const double extent = std::max({std::fabs(a.u), std::fabs(b.u), std::fabs(c.u)}) * tw +
                          std::max({std::fabs(a.v), std::fabs(b.v), std::fabs(c.v)}) * th + 1.0;
    const double eps = 1e-12 * extent * (1.0 + reach / std::sqrt(norm));
    const bool fast = affine && eps < 1e-4 && std::isfinite(dux + duy + dvx + dvy);
    // Floor of t (in texels) when it is certain, else -1.
    auto sure = [eps](double t, i32 size) -> i32 {
        if (!(t > -1e9 && t < 1e9)) return -1;
        const double tr = double(i64(t));
        const double fl = tr > t ? tr - 1 : tr;
        const double fr = t - fl;
        if (!(fr > eps && fr < 1.0 - eps)) return -1;
        if (fl < 0) return 0;
        if (fl >= size) return size - 1;
        return i32(fl);
    };
    // Vertex colours likewise: channel s at pixel x0 + i of a run is cs[s] + ks[s] i, rounded
    // where the rounding is certain.
    const double epsC = 1e-12 * 256.0 * (1.0 + reach / std::sqrt(norm));
    double chx[4] = {}, chy[4] = {};
    bool fastColour = !uniform && epsC < 1e-4;
    for (int s = 0; s < 4 && fastColour; ++s) {
        const double ca = (a.colour >> (8 * s)) & 255, cb = (b.colour >> (8 * s)) & 255, cc = (c.colour >> (8 * s)) & 255;
        chx[s] = ((cb - ca) * (c.y - a.y) - (cc - ca) * (b.y - a.y)) * gx;
        chy[s] = ((cc - ca) * (b.x - a.x) - (cb - ca) * (c.x - a.x)) * gx;
        fastColour = std::isfinite(chx[s] + chy[s]);
    }
    auto sureByte = [epsC](double t) -> i32 {
        if (!(t > -1e9 && t < 1e9)) return -1;
        const double tr = double(i64(t));
        const double fl = tr > t ? tr - 1 : tr;
        const double fr = t - fl;
        if (!(fr > epsC && fr < 1.0 - epsC)) return -1;
        return fl < 0 ? 0 : fl > 255 ? 255 : i32(fl);
    };
    // Per-row terms that do not change from row to row.
    constexpr double kOne = 4294967296.0;
    // (A row in fixed point has |step| < 2e9 texels.)
    const double ku = dux * tw, kv = dvx * th;
    const i64 stepU = fast && std::fabs(ku) < 2e9 ? i64(ku * kOne) : 0;
    const i64 stepV = fast && std::fabs(kv) < 2e9 ? i64(kv * kOne) : 0;
    // Steps of up to 2^40 (256 texels a pixel) go through the block kernels.
    constexpr i64 kStepLimit = i64(1) << 40;
    // Texel coordinates of the whole triangle, and a pixel past its side, stay far inside +-1e9
    // (the rows' own test below then always passes).
    const bool small = fast && std::max({std::fabs(a.u), std::fabs(b.u), std::fabs(c.u)}) * tw + std::fabs(ku) < 1e8 &&
                       std::max({std::fabs(a.v), std::fabs(b.v), std::fabs(c.v)}) * th + std::fabs(kv) < 1e8;
    const bool blocks = fast && uniform && stepU < kStepLimit && stepU > -kStepLimit && stepV < kStepLimit &&
                        stepV > -kStepLimit;
    const u64 marginBase = fast ? u64((eps + 1e-9) * kOne) + 4 : 0;
    TexelMap ownMap;
    TexelMap& map = job ? job->map : ownMap;
    const int rowKind = TexturedRowKind(shade, v0->colour);
    if (blocks) {
        for (i32 j = 0; j < kBlock; ++j) {
            map.stepU[j] = stepU * j;
            map.stepULo[j] = u32(map.stepU[j]);
            map.stepUHi[j] = i32(map.stepU[j] >> 32);
            map.stepV[j] = stepV * j;
            map.stepVLo[j] = u32(map.stepV[j]);
            map.stepVHi[j] = i32(map.stepV[j] >> 32);
        }
        map.du = stepU;
        map.dv = stepV;
        map.tw = tw;
        map.th = th;
        map.tex = tex.argb;
        map.colour = v0->colour;
        map.keep = shade.blend == 3 ? ~0u : 0u;
        // Across a block the coordinates change by 15 steps: that many texels, rounded up, plus one.
        const double su = std::fabs(double(stepU)) * 15 / kOne, sv = std::fabs(double(stepV)) * 15 / kOne;
        map.reach = su <= 7 && sv <= 3 ? 1 : su <= 7 && sv <= 7 ? 2 : 0;
        // Across 8 pixels, 7 steps.
        map.reach4 = su * 7 / 15 <= 3 && sv * 7 / 15 <= 3;
        // The rows of a grey colour read texels scaled by it already, where the texture's owner
        // keeps them.
        const u32 k = (map.colour >> 16) & 255;
        if (!m_general && (rowKind == 0 || rowKind == 2) && k != 255 && tex.scaled)
            if (const u32* scaled = tex.scaled(tex.owner, k)) {
                map.tex = scaled;
                map.prescaled = true;
            }
        map.frameEnd = f.pixels + size_t(f.width) * size_t(f.height);
    }
    // Whether pixel x of the row through py is inside, with its edge functions in w.
    auto insideRow = [&](i32 x, double py, double w[3]) {
        const double px = x + 0.5;
        for (int i = 0; i < 3; ++i) {
            w[i] = e[i].a * px + e[i].b * py + e[i].c;
            if (!(w[i] > 0 || (w[i] == 0 && e[i].inclusive))) return false;
        }
        return true;
    };
    // The run [x0, x1) of row y, its first drawn pixels left as they are.
    auto drawRun = [&](i32 y, i32 x0, i32 x1, i32 drawn) {
        const double py = y + 0.5;
        auto inside = [&](i32 x, double w[3]) { return insideRow(x, py, w); };
        double w[3] = {};
        u32* row = f.pixels + size_t(y) * f.width;
        // Texel coordinates at pixel x0 + i are su + ku i, sv + kv i.
        const double dx0 = x0 + 0.5 - a.x;
        const double su = (a.u + duy * (py - a.y) + dux * dx0) * tw + 1e-4;
        const double sv = (a.v + dvy * (py - a.y) + dvx * dx0) * th + 1e-4;
        const bool plain = textured && uniform && v0->colour == 0xFFFFFFFFu && !shade.flat;
        // The same in 32.32 fixed point along the run; rounding the step adds at most
        // (run + 1) units of 2^-32 to eps.
        constexpr double one = 4294967296.0;
        const double runEnd = x1 - x0;
        const bool fixed = fast && (small || (std::fabs(su) < 1e9 && std::fabs(sv) < 1e9 &&
                                              std::fabs(su + ku * runEnd) < 1e9 && std::fabs(sv + kv * runEnd) < 1e9));
        // Truncation: each term is off by under one unit.
        const i64 fu0 = fixed ? i64(su * one) : 0, fv0 = fixed ? i64(sv * one) : 0;
        const i64 fku = fixed ? stepU : 0, fkv = fixed ? stepV : 0;
        const u64 margin = marginBase + u64(x1 - x0);
        auto sureFixed = [margin](i64 t, i32 size) -> i32 {
            const u64 fr = u64(t) & 0xFFFFFFFFu;
            if (fr <= margin || fr >= 0x100000000ull - margin) return -1;
            const i64 fl = t >> 32;
            return fl < 0 ? 0 : fl >= size ? size - 1 : i32(fl);
        };
        if (!m_general && uniform && !textured) {
            FillSpan(spans, row + x0, x1 - x0, v0->colour, shade.blend);
            return;
        }
        // The exact texel of pixel x, from its barycentric weights.
        auto exactTexel = [&](i32 x, i32& iu, i32& iv) {
            inside(x, w);
            const double l0 = w[0] / norm, l1 = w[1] / norm, l2 = w[2] / norm;
            const double iw = l0 * v0->invW + l1 * v1->invW + l2 * v2->invW;
            const double u = (l0 * v0->u * v0->invW + l1 * v1->u * v1->invW + l2 * v2->u * v2->invW) / iw;
            const double v = (l0 * v0->v * v0->invW + l1 * v1->v * v1->invW + l2 * v2->v * v2->invW) / iw;
            iu = TexIndex(u, tw);
            iv = TexIndex(v, th);
        };
        if (!m_general && blocks && fixed && margin < 0x80000000u) {
            const i32 n = x1 - x0;
            const size_t blocks = size_t(n + kBlock - 1) / kBlock * kBlock;
            if (m_texelIndex.size() < blocks) m_texelIndex.resize(blocks);
            i32* idx = m_texelIndex.data();
            // Pixels before s are drawn.
            i32 s = drawn;
            bool guessed = false; // idx holds the guesses of the pixels from s on
            if (s == 0 && spans.greyRow && (rowKind == 0 || rowKind == 2)) {
                s = spans.greyRow(row + x0, n, fu0, fv0, u32(margin), map, rowKind == 0);
                if (s == n) return;
            } else if (s == 0 && rowKind >= 0) {
                if (TexturedRow(spans, rowKind, row + x0, idx, n, fu0, fv0, u32(margin), map)) return;
                guessed = true;
            }
            const i32 rest = n - s;
            if (guessed || spans.fixedTexels(idx, rest, fu0 + fku * s, fv0 + fkv * s, u32(margin), map)) {
                // The few pixels near a texel edge take the exact map.
                for (i32 i = 0; i < rest; ++i) {
                    i32 iu = sureFixed(fu0 + fku * (s + i), tw), iv = -1;
                    if (iu >= 0) iv = sureFixed(fv0 + fkv * (s + i), th);
                    if (iv >= 0) continue;
                    exactTexel(x0 + s + i, iu, iv);
                    idx[i] = iv * tw + iu;
                }
            }
            TexelSpan(spans, row + x0 + s, idx, rest, tex.argb, shade, v0->colour);
            return;
        }
        double cs[4] = {};
        for (int s = 0; s < 4 && fastColour; ++s)
            cs[s] = double((a.colour >> (8 * s)) & 255) + chy[s] * (py - a.y) + chx[s] * dx0 + 0.5;
        if (!m_general && !textured && fastColour) {
            // A gradient: the row's colours in one go, the uncertain ones exactly.
            const i32 n = x1 - x0;
            const size_t blocks = size_t(n + kBlock - 1) / kBlock * kBlock;
            if (m_rowColour.size() < blocks) {
                m_rowColour.resize(blocks);
                m_rowUnsure.resize(blocks);
            }
            u32* colours = m_rowColour.data();
            if (spans.gradientRow(colours, m_rowUnsure.data(), n, cs, chx, epsC)) {
                for (i32 i = 0; i < n; ++i) {
                    if (!m_rowUnsure[size_t(i)]) continue;
                    inside(x0 + i, w);
                    const double l0 = w[0] / norm, l1 = w[1] / norm, l2 = w[2] / norm;
                    u32 out = 0;
                    for (int s = 0; s < 32; s += 8) {
                        const double ch = l0 * ((v0->colour >> s) & 255) + l1 * ((v1->colour >> s) & 255) +
                                          l2 * ((v2->colour >> s) & 255);
                        out |= u32(std::clamp<long>(std::lround(ch), 0, 255)) << s;
                    }
                    colours[i] = out;
                }
            }
            spans.blendColours(row + x0, colours, n, shade.blend);
            return;
        }
        for (i32 x = x0; x < x1; ++x) {
            bool haveW = false;
            u32 colour = v0->colour;
            double l0 = 0, l1 = 0, l2 = 0;
            bool haveL = false;
            bool colourDone = uniform;
            if (fastColour) {
                const double i = x - x0;
                u32 out = 0;
                colourDone = true;
                for (int s = 0; s < 4 && colourDone; ++s) {
                    const i32 ch = sureByte(cs[s] + chx[s] * i);
                    colourDone = ch >= 0;
                    out |= u32(ch) << (8 * s);
                }
                colour = out;
            }
            if (!colourDone) {
                inside(x, w);
                haveW = true;
                l0 = w[0] / norm, l1 = w[1] / norm, l2 = w[2] / norm;
                haveL = true;
                u32 out = 0;
                for (int s = 0; s < 32; s += 8) {
                    const double ch = l0 * ((v0->colour >> s) & 255) + l1 * ((v1->colour >> s) & 255) +
                                      l2 * ((v2->colour >> s) & 255);
                    out |= u32(std::clamp<long>(std::lround(ch), 0, 255)) << s;
                }
                colour = out;
            }
            u32 texel = 0xFFFFFFFFu;
            if (textured) {
                i32 iu = -1, iv = -1;
                if (fixed) {
                    const i64 i = x - x0;
                    iu = sureFixed(fu0 + fku * i, tw);
                    if (iu >= 0) iv = sureFixed(fv0 + fkv * i, th);
                } else if (fast) {
                    const double i = x - x0;
                    iu = sure(su + ku * i, tw);
                    if (iu >= 0) iv = sure(sv + kv * i, th);
                }
                if (iu < 0 || iv < 0) {
                    if (!haveW) inside(x, w);
                    if (!haveL) l0 = w[0] / norm, l1 = w[1] / norm, l2 = w[2] / norm;
                    const double iw = l0 * v0->invW + l1 * v1->invW + l2 * v2->invW;
                    const double u = (l0 * v0->u * v0->invW + l1 * v1->u * v1->invW + l2 * v2->u * v2->invW) / iw;
                    const double v = (l0 * v0->v * v0->invW + l1 * v1->v * v1->invW + l2 * v2->v * v2->invW) / iw;
                    iu = TexIndex(u, tw);
                    iv = TexIndex(v, th);
                }
                texel = tex.argb[size_t(iv) * tw + iu];
            }
            if (plain) {
                const u32 ta = texel >> 24;
                if (shade.blend == 1) row[x] = texel | 0xFF000000u;
                else if (ta == 255) row[x] = texel;
                else if (ta) Blend(row[x], texel, shade.blend);
            } else {
                Blend(row[x], Source(shade, textured, texel, colour), shade.blend);
            }
        }
    };
    // Row y, its first drawn pixels (those the wide pass drew) left as they are.
    auto scalarRow = [&](i32 y, i32 drawn) {
        const double py = y + 0.5;
        // Only the pixels near the row's crossing of the three edges can be inside.
        double lo = xl, hi = xr;
        // Where each edge most likely changes from outside to inside along the row.
        double guess[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (e[i].a == 0) continue;
            const double x = (e[i].b * py + e[i].c) * e[i].ra - 0.5;
            if (e[i].a > 0) {
                guess[i] = std::floor(x) + 1;
                lo = std::max(lo, std::floor(x) - 1);
            } else {
                guess[i] = std::ceil(x);
                hi = std::min(hi, std::ceil(x) + 2);
            }
        }
        if (!(lo < hi)) return;
        // Each edge function, as evaluated, is monotone along the row, so the pixels inside
        // form one run: find its ends exactly.
        auto inside = [&](i32 x, double w[3]) { return insideRow(x, py, w); };
        double w[3] = {};
        i32 x0 = i32(lo), x1 = i32(hi);
        if (m_general) {
            while (x0 < x1 && !inside(x0, w)) ++x0;
            while (x1 > x0 && !inside(x1 - 1, w)) --x1;
        } else {
            // The same run, one edge at a time: an edge rising along the row can only move its
            // start, a falling one its end, a level one passes the whole row or none of it.
            // The guessed change is checked on both sides; else the edge is walked.
            for (int i = 0; i < 3 && x0 < x1; ++i) {
                const TriangleEdge& E = e[i];
                auto passes = [&](i32 x) {
                    const double px = x + 0.5;
                    const double wi = E.a * px + E.b * py + E.c;
                    return (wi > 0) | ((wi == 0) & E.inclusive);
                };
                if (E.a > 0) {
                    const double g = guess[i];
                    if (g > x0 && g < x1 && !passes(i32(g) - 1) && passes(i32(g))) {
                        x0 = i32(g);
                        continue;
                    }
                    while (x0 < x1 && !passes(x0)) ++x0;
                } else if (E.a < 0) {
                    const double g = guess[i];
                    if (g > x0 && g < x1 && passes(i32(g) - 1) && !passes(i32(g))) {
                        x1 = i32(g);
                        continue;
                    }
                    while (x1 > x0 && !passes(x1 - 1)) --x1;
                } else if (!passes(x0)) {
                    x1 = x0;
                }
            }
        }
        if (x0 >= x1) return;
        drawRun(y, x0, x1, drawn);
    };
    // Texels all opaque where the triangle reads (its corners' texels and one more each way),
    // under a colour that keeps them so: the grey rows store them without a blend, as the
    // blend would store them.
    bool opaqueTexels = false;
    if (blocks && !m_general && rowKind == 2 && (shade.blend == 3 || (v0->colour >> 24) == 255) && tex.opaque &&
        spans.greyRow) {
        const double us[3] = {a.u * tw, b.u * tw, c.u * tw}, vs[3] = {a.v * th, b.v * th, c.v * th};
        const i32 u0 = std::clamp(i32(std::floor(std::min({us[0], us[1], us[2]}))) - 1, 0, tw - 1);
        const i32 u1 = std::clamp(i32(std::floor(std::max({us[0], us[1], us[2]}))) + 1, 0, tw - 1);
        const i32 t0 = std::clamp(i32(std::floor(std::min({vs[0], vs[1], vs[2]}))) - 1, 0, th - 1);
        const i32 t1 = std::clamp(i32(std::floor(std::max({vs[0], vs[1], vs[2]}))) + 1, 0, th - 1);
        opaqueTexels = tex.opaque(tex.owner, u0, t0, u1, t1);
    }
    // Rows solved several at a time, on the AVX-512 or the AVX2 kernels (edges they can solve);
    // the wide pass draws a textured triangle's grey rows so.
    bool solvable = spans.greyTriangle && spans.rowRuns && !m_general;
    for (int i = 0; i < 3; ++i) solvable = solvable && (e[i].a == 0 || std::fabs(e[i].ra) < 1e12);
    const bool wide = solvable && blocks && small && (rowKind == 0 || rowKind == 2);
    // The triangle for the wide pass, with these edges and this map.
    auto wideOf = [&](const TriangleEdge* edges, const TexelMap* m) {
        return WideTriangle{edges,      a.x, a.y, a.u, a.v, dux,        duy, dvx,      dvy,     double(tw),
                            double(th), xl,  xr,  yt,  yb,  marginBase, m,   f.pixels, f.width, rowKind == 0 || opaqueTexels};
    };
    if (mode == TriangleMode::Prepare) {
        if (!wide) return false;
        job->w = wideOf(e, &map);
        return true;
    }
    if (mode == TriangleMode::Pending) {
        for (const PendingRow* p = job->pending; p != job->pendingEnd; ++p) scalarRow(p->y, p->drawn);
        return true;
    }
    // An untextured triangle's rows found several at a time on the wide kernels, each run then
    // filled as the scalar rows fill it.
    if (!wide && solvable && !textured && (uniform || fastColour)) {
        // (No texel coordinates.)
        WideTriangle t = wideOf(e, nullptr);
        t.au = t.av = t.dux = t.duy = t.dvx = t.dvy = t.tw = t.th = 0;
        // (At most one run a row.)
        if (m_runs.size() < size_t(yb - yt)) m_runs.resize(size_t(yb - yt));
        RowRun* end = m_runs.data();
        spans.rowRuns(t, end);
        for (const RowRun* r = m_runs.data(); r != end; ++r) {
            if (r->x0 < r->x1) drawRun(r->y, r->x0, r->x1, 0);
            else scalarRow(r->y, 0);
        }
        return true;
    }
    if (!wide) {
        for (i32 y = yt; y < yb; ++y) scalarRow(y, 0);
        return true;
    }
    // (At most one pending row a row.)
    if (m_pending.size() < size_t(yb - yt)) m_pending.resize(size_t(yb - yt));
    PendingRow* end = m_pending.data();
    spans.greyTriangle(wideOf(e, &map), end);
    for (const PendingRow* p = m_pending.data(); p != end; ++p) scalarRow(p->y, p->drawn);
    return true;
}

} // namespace SoftRender

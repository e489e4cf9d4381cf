#include "backends/softrender/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "backends/softrender/RasterBodies.h"
#include "backends/softrender/RasterTriangle.h"

namespace SoftRender {
namespace {

// The texel map of a blit (TryBlit): u = u0 + dux (x - ax0) / (ax1 - ax0) + duy (y - ay0) /
// (ay1 - ay0), v likewise; straight: x runs along u and y along v, else (turned) the other way.
struct BlitMap {
    double u0, v0, dux, dvx, duy, dvy, ax0, ax1, ay0, ay1;
    bool straight;
    i32 tw, th;
};

// The texel column of each pixel column xl to xr - 1 (turned: the texel row times tw) and the
// texel row times tw of each pixel row yt to yb - 1 (turned: the texel column) of a blit, as
// the blits sample them. unit: one texel per pixel in order (the usual tile, sprite and
// letter) is taken from the ends when they agree with it, else every pixel is worked out.
// True when the columns were taken so.
bool BlitTables(const BlitMap& m, i32 xl, i32 xr, i32 yt, i32 yb, bool unit, i32* cols, i32* rows)
{
    const i32 tw = m.tw, th = m.th;
    const double rx = 1.0 / (m.ax1 - m.ax0), ry = 1.0 / (m.ay1 - m.ay0);
    // Only the ends are computed, and they must agree with the run between them.
    auto unitRun = [](double first, double last, i32 count, i32 size, i32& start) {
        start = TexIndex(first, size);
        return TexIndex(last, size) == start + count - 1 && count <= size;
    };
    const i32 nx = xr - xl, ny = yb - yt;
    i32 start = 0;
    bool unitColumns = false;
    const double cu0 = m.u0 + (xl + 0.5 - m.ax0) * rx * m.dux, cu1 = m.u0 + (xr - 0.5 - m.ax0) * rx * m.dux;
    if (unit && m.straight && std::fabs(m.dux * tw * rx - 1.0) < 1e-5 && unitRun(cu0, cu1, nx, tw, start)) {
        for (i32 i = 0; i < nx; ++i) cols[i] = start + i;
        unitColumns = true;
    } else {
        for (i32 x = xl; x < xr; ++x) {
            const double p = (x + 0.5 - m.ax0) * rx;
            cols[x - xl] = m.straight ? TexIndex(m.u0 + p * m.dux, tw) : TexIndex(m.v0 + p * m.dvx, th) * tw;
        }
    }
    const double rv0 = m.v0 + (yt + 0.5 - m.ay0) * ry * m.dvy, rv1 = m.v0 + (yb - 0.5 - m.ay0) * ry * m.dvy;
    if (unit && m.straight && std::fabs(m.dvy * th * ry - 1.0) < 1e-5 && unitRun(rv0, rv1, ny, th, start)) {
        for (i32 i = 0; i < ny; ++i) rows[i] = (start + i) * tw;
    } else {
        for (i32 y = yt; y < yb; ++y) {
            const double p = (y + 0.5 - m.ay0) * ry;
            rows[y - yt] = m.straight ? TexIndex(m.v0 + p * m.dvy, th) * tw : TexIndex(m.u0 + p * m.duy, tw);
        }
    }
    return unitColumns;
}

} // namespace

ZIZ_SPAN_KERNELS(portable, __attribute__((flatten)))

// The portable rows, built for any processor.
const SpanKernels kPortableSpans = [] {
    SpanKernels k = portable::kSpans;
    k.triangleWork = TriangleSetup::Portable;
    return k;
}();

bool TriangleSetup::Portable(Raster& raster, Frame& f, const Shading& shade, const TexelSource& tex,
                             const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, TriangleMode mode,
                             WideJob* job)
{
    return raster.TriangleWorkBody(f, shade, tex, a, b, c, mode, job);
}

void ScaleGreyTexels(const u32* in, size_t n, u32 k, u32* out)
{
    for (size_t i = 0; i < n; ++i) {
        const u32 t = in[i];
        out[i] = (t & 0xFF000000u) | Div255x2((t & 0xFF00FF) * k, 0xFF00FF, 0x800080) |
                 Div255x2((t & 0x00FF00) * k, 0x00FF00, 0x008000);
    }
}

Raster::Raster()
{
    SetKernels(BestKernels());
}

void Raster::SetKernels(RasterKernels kernels)
{
    m_kernels = std::min(kernels, BestKernels());
    m_spans = &SpansOf(m_kernels);
}

void Raster::Clear(Frame& f, u32 colour)
{
    i32 l = std::max(0, f.clipL), r = std::min(f.width, f.clipR);
    i32 t = std::max(0, f.clipT), b = std::min(f.height, f.clipB);
    // A later clear over all of a noted one replaces it.
    if (!ClearWithin(f, l, t, r, b)) Finish();
    if (m_deferClears && !m_general && l < r && t < b) {
        m_clear = {f.pixels, f.width, l, t, r, b, colour};
        return;
    }
    m_clear.pixels = nullptr;
    const SpanKernels& spans = *m_spans;
    for (i32 y = t; y < b; ++y) Fill(spans, f.pixels + size_t(y) * f.width + l, size_t(std::max(0, r - l)), colour);
}

void Raster::Finish()
{
    if (!m_clear.pixels) return;
    const SpanKernels& spans = *m_spans;
    for (i32 y = m_clear.t; y < m_clear.b; ++y) {
        u32* row = m_clear.pixels + size_t(y) * size_t(m_clear.width);
        Fill(spans, row + m_clear.l, size_t(m_clear.r - m_clear.l), m_clear.colour);
    }
    m_clear.pixels = nullptr;
}

bool Raster::ClearWithin(const Frame& f, i32 xl, i32 yt, i32 xr, i32 yb) const
{
    return m_clear.pixels == f.pixels && m_clear.width == f.width && xl <= m_clear.l && xr >= m_clear.r &&
           yt <= m_clear.t && yb >= m_clear.b;
}

void Raster::BeforeDrawing(const Frame& f, bool opaque, i32 xl, i32 yt, i32 xr, i32 yb)
{
    if (!m_clear.pixels) return;
    if (opaque && ClearWithin(f, xl, yt, xr, yb)) m_clear.pixels = nullptr;
    else Finish();
}

void Raster::FillRect(Frame& f, const Shading& shade, double x0, double y0, double x1, double y1, const u32 c[4])
{
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    i32 xl, xr, yt, yb;
    Span(x0, x1, f.clipL, f.clipR, xl, xr);
    Span(y0, y1, f.clipT, f.clipB, yt, yb);
    if (xl >= xr || yt >= yb) return;
    const bool uniform = c[0] == c[1] && c[0] == c[2] && c[0] == c[3];
    // One colour, drawn opaque: every pixel is that colour whatever was there.
    BeforeDrawing(f, uniform && (shade.blend == 1 || c[0] >> 24 == 255), xl, yt, xr, yb);
    for (i32 y = yt; y < yb; ++y) {
        u32* row = f.pixels + size_t(y) * f.width;
        if (uniform) {
            const u32 src = c[0];
            if (!m_general) FillSpan(*m_spans, row + xl, xr - xl, src, shade.blend);
            else if (shade.blend == 1) std::fill(row + xl, row + xr, src | 0xFF000000u);
            else if ((src >> 24) == 255) std::fill(row + xl, row + xr, src);
            else if ((src >> 24) != 0)
                for (i32 x = xl; x < xr; ++x) Blend(row[x], src, shade.blend);
            continue;
        }
        const double ty = (y + 0.5 - y0) / (y1 - y0);
        const u32 left = LerpColour(c[0], c[2], ty), right = LerpColour(c[1], c[3], ty);
        for (i32 x = xl; x < xr; ++x) {
            const double tx = (x + 0.5 - x0) / (x1 - x0);
            Blend(row[x], LerpColour(left, right, tx), shade.blend);
        }
    }
}

bool Raster::TryBlit(Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex q[4])
{
    const RasterVertex &tl = q[0], &tr = q[1], &bl = q[2], &br = q[3];
    if (tl.colour != tr.colour || tl.colour != bl.colour || tl.colour != br.colour) return false;
    if (tl.invW != tr.invW || tl.invW != bl.invW || tl.invW != br.invW) return false;
    constexpr double eps = 1e-4;
    auto same = [](double a, double b) { return std::fabs(a - b) < eps; };
    // The quad must be a screen rectangle: tl-tr along one axis, tl-bl along the other.
    const bool rowsFirst = same(tl.y, tr.y) && same(bl.y, br.y) && same(tl.x, bl.x) && same(tr.x, br.x);
    const bool colsFirst = same(tl.x, tr.x) && same(bl.x, br.x) && same(tl.y, bl.y) && same(tr.y, br.y);
    if (!rowsFirst && !colsFirst) return false;
    // Affine map from (s, t) along tl->tr and tl->bl; the fourth corner must agree.
    if (!same(br.u, tr.u + bl.u - tl.u) || !same(br.v, tr.v + bl.v - tl.v)) return false;

    const double x0 = std::min(tl.x, br.x), x1 = std::max(tl.x, br.x);
    const double y0 = std::min(tl.y, br.y), y1 = std::max(tl.y, br.y);
    if (x1 - x0 < eps || y1 - y0 < eps) return true;
    i32 xl, xr, yt, yb;
    Span(x0, x1, f.clipL, f.clipR, xl, xr);
    Span(y0, y1, f.clipT, f.clipB, yt, yb);
    if (xl >= xr || yt >= yb) return true;

    if (!tex.argb) {
        const u32 c[4] = {tl.colour, tl.colour, tl.colour, tl.colour};
        FillRect(f, shade, x0, y0, x1, y1, c);
        return true;
    }

    // u = tl.u + ux(x) + uy(y), v likewise: with rowsFirst x runs along tl->tr and y along
    // tl->bl, otherwise the other way round. The tables need each index to follow one axis.
    const double du_s = tr.u - tl.u, dv_s = tr.v - tl.v, du_t = bl.u - tl.u, dv_t = bl.v - tl.v;
    const double dux = rowsFirst ? du_s : du_t, dvx = rowsFirst ? dv_s : dv_t;
    const double duy = rowsFirst ? du_t : du_s, dvy = rowsFirst ? dv_t : dv_s;
    const double ax0 = tl.x, ax1 = rowsFirst ? tr.x : bl.x;
    const double ay0 = tl.y, ay1 = rowsFirst ? bl.y : tr.y;
    constexpr double tiny = 1e-12;
    const bool straight = std::fabs(duy) < tiny && std::fabs(dvx) < tiny;
    const bool turned = std::fabs(dux) < tiny && std::fabs(dvy) < tiny;
    if (!straight && !turned) return false;
    // Blend mode 1 draws every pixel opaque, whatever the texels.
    BeforeDrawing(f, shade.blend == 1, xl, yt, xr, yb);

    m_colTable.resize(size_t(xr - xl));
    m_rowTable.resize(size_t(yb - yt));
    const i32 tw = tex.width, th = tex.height;
    const BlitMap map{tl.u, tl.v, dux, dvx, duy, dvy, ax0, ax1, ay0, ay1, straight, tw, th};
    const bool unitColumns = BlitTables(map, xl, xr, yt, yb, true, m_colTable.data(), m_rowTable.data());

    const u32 colour = tl.colour;
    const bool plain = colour == 0xFFFFFFFFu && !shade.flat;
    const i32* cols = m_colTable.data();
    const i32 n = xr - xl;
    const u32 ca = colour >> 24;
    const u32 cr = (colour >> 16) & 255, cg = (colour >> 8) & 255, cb = colour & 255;
    // A grey colour scales all three channels alike, two at a time.
    const bool grey = cr == cg && cg == cb;
    const u32 k = cr;
    auto scale = [k](u32 t) {
        u32 rb = (t & 0xFF00FF) * k + 0x800080;
        u32 g = (t & 0x00FF00) * k + 0x008000;
        rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
        g = ((g + ((g >> 8) & 0x00FF00)) >> 8) & 0x00FF00;
        return rb | g;
    };
    // Texels read one after the other (no stretch, no turn): the span kernels.
    bool contiguous = true;
    for (i32 i = 1; i < n && contiguous && !unitColumns; ++i) contiguous = cols[i] == cols[0] + i;
    const bool greyAlpha = grey && !shade.flat && shade.blend != 1;
    u32* block = f.pixels + size_t(yt) * f.width + xl;
    if (m_general) contiguous = false;
    if (contiguous && plain && shade.blend == 1) {
        m_spans->blockOpaque(block, f.width, tex.argb, m_rowTable.data(), cols[0], n, yb - yt);
        return true;
    }
    if (contiguous && (plain || greyAlpha)) {
        const u32 bk = plain ? 255u : k, bca = plain ? 255u : ca, keepAlpha = shade.blend == 3 ? ~0u : 0u;
        if (m_spans->blockAlphaWithin) {
            m_spans->blockAlphaWithin(block, f.width, tex.argb, m_rowTable.data(), cols[0], n, yb - yt, bk, bca,
                                      keepAlpha, f.pixels + size_t(f.width) * size_t(f.height),
                                      tex.argb + size_t(tw) * size_t(th));
        } else {
            m_spans->blockAlpha(block, f.width, tex.argb, m_rowTable.data(), cols[0], n, yb - yt, bk, bca, keepAlpha);
        }
        return true;
    }
    if (!m_general) {
        // Stretched or turned: each row gathers its texels through the column table, in
        // blocks (the table padded with its last column). A row that shows the same texels as
        // the one above it, where neither keeps anything of the pixels below (all drawn
        // opaque), is a copy of that row: a tile magnified three times draws a third of its rows.
        const size_t padded = size_t(n + kBlock - 1) / kBlock * kBlock;
        m_colTable.resize(padded, m_colTable[size_t(n - 1)]);
        // Texels of alpha 255 give opaque pixels when the colour's alpha is 255 too or is not used.
        const bool alphaOfTexels = shade.blend == 3 && !shade.flat;
        const bool mayCover = shade.blend == 1 || ca == 255 || alphaOfTexels;
        // The texels of a row lie between its first and last column, one apart or, turned, a
        // texture row apart.
        i32 first = -1, last = -1;
        const i32 stride = straight ? 1 : tw;
        auto covers = [&](const u32* src) {
            if (shade.blend == 1) return true;
            if (!mayCover) return false;
            if (first < 0) {
                const auto ends = std::minmax_element(m_colTable.begin(), m_colTable.begin() + n);
                first = *ends.first, last = *ends.second;
            }
            u32 alpha = 255;
            for (i32 c = first; c <= last; c += stride) alpha &= src[c] >> 24;
            return alpha == 255;
        };
        const SpanKernels& spans = *m_spans;
        i32 shown = -1;      // the texel row (turned: column) of the row above
        bool copyable = false; // whether the row above is drawn opaque (decided when needed)
        bool decided = false;
        for (i32 y = yt; y < yb; ++y) {
            const i32 at = m_rowTable[size_t(y - yt)];
            u32* dst = f.pixels + size_t(y) * f.width + xl;
            if (at == shown) {
                if (!decided) copyable = covers(tex.argb + at), decided = true;
                if (copyable) {
                    std::memcpy(dst, dst - f.width, size_t(n) * sizeof(u32));
                    continue;
                }
            } else {
                shown = at;
                decided = false;
            }
            TexelSpan(spans, dst, m_colTable.data(), n, tex.argb + at, shade, colour);
        }
        return true;
    }
    for (i32 y = yt; y < yb; ++y) {
        u32* dst = f.pixels + size_t(y) * f.width + xl;
        const u32* src = tex.argb + m_rowTable[size_t(y - yt)];
        if (plain && shade.blend == 1) {
            for (i32 i = 0; i < n; ++i) dst[i] = src[cols[i]] | 0xFF000000u;
        } else if (plain) {
            for (i32 i = 0; i < n; ++i) {
                const u32 t = src[cols[i]];
                const u32 a = t >> 24;
                if (a == 255) dst[i] = t;
                else if (a) Blend(dst[i], t, shade.blend);
            }
        } else if (greyAlpha) {
            const bool keepAlpha = shade.blend == 3;
            for (i32 i = 0; i < n; ++i) {
                const u32 t = src[cols[i]];
                const u32 ta = t >> 24;
                if (!ta) continue;
                const u32 a = keepAlpha ? ta : Mul255(ta, ca);
                const u32 rgb = k == 255 ? (t & 0xFFFFFF) : scale(t);
                Blend(dst[i], (a << 24) | rgb, 2);
            }
        } else {
            for (i32 i = 0; i < n; ++i) Blend(dst[i], Source(shade, true, src[cols[i]], colour), shade.blend);
        }
    }
    return true;
}

bool Raster::TriangleWork(Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                          const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job)
{
    return m_spans->triangleWork(*this, f, shade, tex, a, b, c, mode, job);
}

void Raster::Quad(Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex q[4])
{
    if (TryBlit(f, shade, tex, q)) return;
    Finish();
    if (m_spans->greyQuad && !m_general) {
        // Both triangles on the wide pass together, when both can take it.
        WideJob j1, j2;
        // (Texture and shading are the quad's; its triangles' colours must agree too.)
        if (TriangleWork(f, shade, tex, q[0], q[1], q[2], TriangleMode::Prepare, &j1) &&
            TriangleWork(f, shade, tex, q[1], q[3], q[2], TriangleMode::Prepare, &j2) && j1.map.colour == j2.map.colour) {
            // A row of both runs is worked as one with the first one's opaqueMode: stored without a
            // blend only where both triangles' texels are known to be opaque.
            j1.w.opaqueMode = j2.w.opaqueMode = j1.w.opaqueMode && j2.w.opaqueMode;
            // (At most one pending row a row of each.)
            const size_t rows = size_t(std::max(j1.w.yb, j2.w.yb) - std::min(j1.w.yt, j2.w.yt));
            if (m_pending.size() < rows) m_pending.resize(rows);
            if (m_pending2.size() < rows) m_pending2.resize(rows);
            PendingRow *end1 = m_pending.data(), *end2 = m_pending2.data();
            m_spans->greyQuad(j1.w, j2.w, end1, end2);
            j1.pending = m_pending.data(), j1.pendingEnd = end1;
            j2.pending = m_pending2.data(), j2.pendingEnd = end2;
            if (end1 != m_pending.data()) TriangleWork(f, shade, tex, q[0], q[1], q[2], TriangleMode::Pending, &j1);
            if (end2 != m_pending2.data()) TriangleWork(f, shade, tex, q[1], q[3], q[2], TriangleMode::Pending, &j2);
            return;
        }
    }
    Triangle(f, shade, tex, q[0], q[1], q[2]);
    Triangle(f, shade, tex, q[1], q[3], q[2]);
}

void Raster::Triangle(Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                      const RasterVertex& b, const RasterVertex& c)
{
    Finish();
    TriangleWork(f, shade, tex, a, b, c, TriangleMode::Draw, nullptr);
}

bool Raster::MakeTextPicture(const Shading& shade, const std::vector<LetterQuad>& letters, TextPicture& out)
{
    out = TextPicture{};
    out.shade = shade;
    constexpr double kReach = double(1 << 22);
    struct Pixel {
        i32 x, y;
        u32 colour;
    };
    std::vector<Pixel> pixels;
    std::vector<i32> cols, rows, unitCols, unitRows;
    for (const LetterQuad& l : letters) {
        // Quad of a 2-D rectangle: TryBlit takes it when its corners agree with an affine map.
        if (l.colour[1] != l.colour[0] || l.colour[2] != l.colour[0] || l.colour[3] != l.colour[0]) return false;
        constexpr double eps = 1e-4;
        auto same = [](double a, double b) { return std::fabs(a - b) < eps; };
        if (!same(l.u[3], l.u[1] + l.u[2] - l.u[0]) || !same(l.v[3], l.v[1] + l.v[2] - l.v[0])) return false;
        for (double c : {l.x0, l.y0, l.x1, l.y1})
            if (!(std::fabs(c) < kReach) || c != std::floor(c)) return false;
        const double x0 = std::min(l.x0, l.x1), x1 = std::max(l.x0, l.x1);
        const double y0 = std::min(l.y0, l.y1), y1 = std::max(l.y0, l.y1);
        // Nothing drawn.
        if (x1 - x0 < eps || y1 - y0 < eps) continue;
        if (!l.tex.argb) return false;
        const double du_s = l.u[1] - l.u[0], dv_s = l.v[1] - l.v[0], du_t = l.u[2] - l.u[0], dv_t = l.v[2] - l.v[0];
        constexpr double tiny = 1e-12;
        const bool straight = std::fabs(du_t) < tiny && std::fabs(dv_s) < tiny;
        const bool turned = std::fabs(du_s) < tiny && std::fabs(dv_t) < tiny;
        if (!straight && !turned) return false;
        // (Whole corners: the pixels [x0, x1) x [y0, y1).)
        const i32 xl = i32(x0), xr = i32(x1), yt = i32(y0), yb = i32(y1);
        const BlitMap map{l.u[0], l.v[0], du_s, dv_s, du_t, dv_t, l.x0, l.x1, l.y0, l.y1, straight, l.tex.width,
                          l.tex.height};
        cols.resize(size_t(xr - xl)), rows.resize(size_t(yb - yt));
        unitCols.resize(cols.size()), unitRows.resize(rows.size());
        BlitTables(map, xl, xr, yt, yb, false, cols.data(), rows.data());
        // Clipped, the blit takes one texel per pixel from the ends of what it shows where
        // that holds: the texels are those of the whole letter only when its every pixel
        // agrees.
        BlitTables(map, xl, xr, yt, yb, true, unitCols.data(), unitRows.data());
        if (cols != unitCols || rows != unitRows) return false;
        out.letters.push_back({xl, yt, xr, yb});
        for (i32 y = yt; y < yb; ++y)
            for (i32 x = xl; x < xr; ++x) {
                const u32 texel = l.tex.argb[size_t(rows[size_t(y - yt)]) + size_t(cols[size_t(x - xl)])];
                pixels.push_back({x, y, Source(shade, true, texel, l.colour[0])});
            }
    }
    // Letters one over another blend in their order: no picture of one colour a pixel.
    std::sort(pixels.begin(), pixels.end(), [](const Pixel& a, const Pixel& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    for (size_t i = 1; i < pixels.size(); ++i)
        if (pixels[i].x == pixels[i - 1].x && pixels[i].y == pixels[i - 1].y) return false;
    // Mode 1 stores every pixel opaque. The other modes leave clear pixels as they are and
    // store opaque ones: a run of opaque pixels is stored, any other run blended, a few clear
    // pixels between two pixels drawn are blended too (alpha 0 keeps the pixel as it was).
    constexpr i32 kGap = 4;
    for (const Pixel& p : pixels) {
        const u32 a = p.colour >> 24;
        if (shade.blend != 1 && a == 0) continue;
        const bool copy = shade.blend == 1 || a == 255;
        const u32 colour = shade.blend == 1 ? p.colour | 0xFF000000u : p.colour;
        TextPicture::Run* last = out.runs.empty() ? nullptr : &out.runs.back();
        const i32 gap = last && last->y == p.y ? p.x - (last->x + last->n) : -1;
        if (gap == 0 && (shade.blend == 1 || last->copy == copy)) {
            ++last->n;
        } else if (shade.blend != 1 && gap >= 0 && gap <= kGap) {
            last->copy = false;
            out.colours.insert(out.colours.end(), size_t(gap), 0u);
            last->n += gap + 1;
        } else {
            out.runs.push_back({p.y, p.x, 1, u32(out.colours.size()), copy});
        }
        out.colours.push_back(colour);
    }
    return true;
}

void Raster::DrawTextPicture(Frame& f, const TextPicture& picture, i32 dx, i32 dy)
{
    const i32 l = std::max(0, f.clipL), r = std::min(f.width, f.clipR);
    const i32 t = std::max(0, f.clipT), b = std::min(f.height, f.clipB);
    // A clear still noted: as the first letter that shows would find it.
    if (m_clear.pixels) {
        for (const TextPicture::Rect& rect : picture.letters) {
            const i32 xl = std::max(l, rect.l + dx), xr = std::min(r, rect.r + dx);
            const i32 yt = std::max(t, rect.t + dy), yb = std::min(b, rect.b + dy);
            if (xl >= xr || yt >= yb) continue;
            BeforeDrawing(f, picture.shade.blend == 1, xl, yt, xr, yb);
            break;
        }
    }
    const SpanKernels& spans = *m_spans;
    for (const TextPicture::Run& run : picture.runs) {
        const i32 y = run.y + dy;
        if (y < t || y >= b) continue;
        const i32 x = run.x + dx;
        const i32 x0 = std::max(l, x), x1 = std::min(r, x + run.n);
        if (x0 >= x1) continue;
        u32* d = f.pixels + size_t(y) * size_t(f.width) + size_t(x0);
        const u32* c = picture.colours.data() + run.at + size_t(x0 - x);
        if (run.copy) std::memcpy(d, c, size_t(x1 - x0) * sizeof(u32));
        else spans.blendColours(d, c, x1 - x0, picture.shade.blend);
    }
}

bool Raster::ComposeTextPictures(const std::vector<TextLayer>& layers, TextPicture& out)
{
    out = TextPicture{};
    if (layers.empty()) return false;
    out.shade = layers[0].picture->shade;
    constexpr i32 kReach = 1 << 22;
    i64 l = std::numeric_limits<i64>::max(), t = l, r = std::numeric_limits<i64>::min(), b = r;
    for (const TextLayer& layer : layers) {
        const TextPicture& p = *layer.picture;
        if (p.shade.blend != out.shade.blend || p.shade.flat != out.shade.flat) return false;
        if (layer.dx <= -kReach || layer.dx >= kReach || layer.dy <= -kReach || layer.dy >= kReach) return false;
        for (const TextPicture::Run& run : p.runs) {
            l = std::min<i64>(l, i64(run.x) + layer.dx), r = std::max<i64>(r, i64(run.x) + run.n + layer.dx);
            t = std::min<i64>(t, i64(run.y) + layer.dy), b = std::max<i64>(b, i64(run.y) + 1 + layer.dy);
        }
        for (const TextPicture::Rect& rect : p.letters)
            out.letters.push_back({rect.l + layer.dx, rect.t + layer.dy, rect.r + layer.dx, rect.b + layer.dy});
    }
    if (l >= r) return true; // no pixel drawn
    // The layers' pixels lie within a grid of a few texts' size.
    constexpr i64 kMaxPixels = i64(1) << 20;
    const i64 w = r - l, h = b - t;
    if (w > kMaxPixels || h > kMaxPixels || w * h > kMaxPixels) return false;
    const size_t cells = size_t(w * h), count = layers.size();
    // Per pixel: known (its colour stored), or the colour each layer blends there (alpha 0:
    // none).
    std::vector<u8> known(cells, 0);
    std::vector<u32> colour(cells, 0), blended(cells * count, 0);
    for (size_t j = 0; j < count; ++j) {
        const TextPicture& p = *layers[j].picture;
        for (const TextPicture::Run& run : p.runs) {
            const size_t row = size_t(i64(run.y) + layers[j].dy - t) * size_t(w);
            const size_t x0 = size_t(i64(run.x) + layers[j].dx - l);
            for (i32 k = 0; k < run.n; ++k) {
                const size_t at = row + x0 + size_t(k);
                const u32 c = p.colours[run.at + size_t(k)], a = c >> 24;
                if (run.copy || a == 255) {
                    known[at] = 1;
                    colour[at] = c;
                    for (size_t e = 0; e < j; ++e) blended[e * cells + at] = 0;
                } else if (a == 0) {
                    continue;
                } else if (known[at]) {
                    Blend(colour[at], c, p.shade.blend);
                } else {
                    blended[j * cells + at] = c;
                }
            }
        }
    }
    // Passes drawn one after the other: the first stores the known colours (alpha 255 stores
    // them, as the copies) and takes the first blend of every other pixel, the next the second
    // blend of those that have more, and so on: each pixel takes its blends in the layers'
    // order. Pixels between two that a pass draws take alpha 0 (left as they are) where that
    // is cheaper than another run. Mode 1 stores every pixel: copies.
    const bool store = out.shade.blend == 1;
    constexpr i64 kGap = 16;
    std::vector<u32> passes(cells * count, 0);
    size_t used = 1;
    for (size_t at = 0; at < cells; ++at) {
        if (known[at]) {
            passes[at] = colour[at];
            continue;
        }
        size_t k = 0;
        for (size_t j = 0; j < count; ++j)
            if (const u32 c = blended[j * cells + at]) passes[k++ * cells + at] = c;
        used = std::max(used, k);
    }
    auto runsOf = [&](const u32* source, i64 gap) {
        for (i64 y = 0; y < h; ++y) {
            const u32* row = source + size_t(y) * size_t(w);
            i64 x = 0;
            while (x < w) {
                if (!row[x]) {
                    ++x;
                    continue;
                }
                i64 end = x + 1;
                for (;;) {
                    while (end < w && row[end]) ++end;
                    i64 next = end;
                    while (next < w && next - end < gap && !row[next]) ++next;
                    if (next >= w || !row[next]) break;
                    end = next;
                }
                out.runs.push_back({i32(y + t), i32(x + l), i32(end - x), u32(out.colours.size()), store});
                out.colours.insert(out.colours.end(), row + x, row + end);
                x = end;
            }
        }
    };
    if (store) {
        runsOf(colour.data(), 0);
    } else {
        for (size_t k = 0; k < used; ++k) runsOf(passes.data() + k * cells, kGap);
    }
    return true;
}

void Raster::Line(Frame& f, const Shading& shade, double x0, double y0, double x1, double y1, u32 c0, u32 c1)
{
    Finish();
    // Nothing for ends that are no numbers or infinite.
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
    if (f.clipL >= f.clipR || f.clipT >= f.clipB) return;
    // Half the differences, finite for any finite ends; the line is p0 + 2 h t, t in [0, 1].
    const double hx = x1 * 0.5 - x0 * 0.5, hy = y1 * 0.5 - y0 * 0.5;
    // One pixel per column of the longer axis (a) at its centre; the row on the other (b).
    const bool alongX = std::fabs(hx) >= std::fabs(hy);
    const double a0 = alongX ? x0 : y0, a1 = alongX ? x1 : y1, b0 = alongX ? y0 : x0;
    const double ha = alongX ? hx : hy, hb = alongX ? hy : hx;
    const i32 aLo = alongX ? f.clipL : f.clipT, aHi = alongX ? f.clipR : f.clipB;
    const i32 bLo = alongX ? f.clipT : f.clipL, bHi = alongX ? f.clipB : f.clipR;
    auto plot = [&](double a, double b, double t) {
        if (!(a >= aLo && a < aHi && b >= bLo && b < bHi)) return;
        const i32 x = i32(alongX ? a : b), y = i32(alongX ? b : a);
        Blend(f.pixels[size_t(y) * f.width + x], LerpColour(c0, c1, t), shade.blend);
    };
    if (ha == 0) {
        plot(std::floor(a0), std::floor(b0), 0.0);
        return;
    }
    // Columns of the line inside the clip; where the line crosses the rows of the clip
    // (widened by a pixel: the pixels themselves are decided one by one below) they are
    // narrowed to that part.
    const double aMin = std::min(a0, a1), aMax = std::max(a0, a1);
    double first = std::max(std::floor(aMin), double(aLo)), last = std::min(std::floor(aMax), double(aHi) - 1);
    if (hb != 0) {
        double t0 = ((bLo - 1.0) - b0) * 0.5 / hb, t1 = ((bHi + 1.0) - b0) * 0.5 / hb;
        if (t1 < t0) std::swap(t0, t1);
        if (!(t0 <= 1 && t1 >= 0)) return;
        const double e0 = a0 + ha * std::max(t0, 0.0) * 2, e1 = a0 + ha * std::min(t1, 1.0) * 2;
        first = std::max(first, std::floor(std::min(e0, e1)));
        last = std::min(last, std::floor(std::max(e0, e1)));
    }
    for (double c = first; c <= last; ++c) {
        const double a = std::clamp(c + 0.5, aMin, aMax);
        const double t = std::clamp((a - a0) * 0.5 / ha, 0.0, 1.0);
        plot(c, std::floor(b0 + hb * t * 2), t);
    }
}

} // namespace SoftRender

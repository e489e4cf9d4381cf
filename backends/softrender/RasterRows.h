// What the raster's portable core and its kernel sets share: the maps and triangles the rows
// work by, the pixel helpers of the portable paths, and the table of row kernels of one
// instruction set (each set's file fills its own; the core picks one once).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "backends/softrender/Pixels.h"
#include "backends/softrender/Raster.h"

namespace SoftRender {

// (The inline helpers below are for the files built for any processor; the files of an
// instruction set use only the types and the table.)

// Rows are worked in blocks of a fixed size so that every block is whole vectors.
constexpr i32 kBlock = 16;

inline u32 Modulate(u32 t, u32 c)
{
    if (c == 0xFFFFFFFFu) return t;
    return (Mul255(t >> 24, c >> 24) << 24) | (Mul255((t >> 16) & 255, (c >> 16) & 255) << 16) |
           (Mul255((t >> 8) & 255, (c >> 8) & 255) << 8) | Mul255(t & 255, c & 255);
}

// The source colour of a pixel before blending.
inline u32 Source(const Shading& s, bool textured, u32 texel, u32 colour)
{
    if (!textured) return colour;
    if (s.flat) return (Mul255(texel >> 24, colour >> 24) << 24) | (colour & 0xFFFFFF);
    if (s.blend == 3) return (texel & 0xFF000000u) | (Modulate(texel, colour) & 0xFFFFFF);
    return Modulate(texel, colour);
}

inline void Blend(u32& d, u32 src, u32 mode)
{
    if (mode == 1) {
        d = src | 0xFF000000u;
        return;
    }
    const u32 a = src >> 24;
    if (a == 0) return;
    if (a == 255) {
        d = src;
        return;
    }
    const u32 na = 255 - a;
    u32 rb = (src & 0xFF00FF) * a + (d & 0xFF00FF) * na;
    u32 g = (src & 0x00FF00) * a + (d & 0x00FF00) * na;
    rb += 0x800080;
    g += 0x008000;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    g = ((g + ((g >> 8) & 0x00FF00)) >> 8) & 0x00FF00;
    d = 0xFF000000u | rb | g;
}

inline u32 LerpColour(u32 a, u32 b, double t)
{
    if (a == b) return a;
    // (t lies in [0, 1] but for rectangles with sides that are no numbers or infinite.)
    t = t > 0 ? std::min(t, 1.0) : 0.0;
    u32 out = 0;
    for (int s = 0; s < 32; s += 8) {
        const double ca = (a >> s) & 255, cb = (b >> s) & 255;
        // Channels lie in [0, 255], so adding a half and truncating rounds half up.
        out |= u32(ca + (cb - ca) * t + 0.5) << s;
    }
    return out;
}

// Pixel range [lo, hi) whose centres (+0.5) lie in [a, b).
inline void Span(double a, double b, i32 clipLo, i32 clipHi, i32& lo, i32& hi)
{
    lo = std::max<i32>(clipLo, i32(std::max(-1e9, std::min(1e9, std::ceil(a - 0.5)))));
    hi = std::min<i32>(clipHi, i32(std::max(-1e9, std::min(1e9, std::ceil(b - 0.5)))));
}

// A sample on a texel edge takes the texel after the edge, whatever the rounding. Not a
// number (such as 0 / 0) takes the first texel.
inline i32 TexIndex(double t, i32 size)
{
    const double f = std::floor(t * size + 1e-4);
    if (!(f >= 0)) return 0;
    if (f >= size) return size - 1;
    return i32(f);
}

// What a textured row needs that stays the same over a triangle.
struct TexelMap {
    i64 stepU[kBlock], stepV[kBlock]; // the steps of u and v per pixel times 0 .. kBlock - 1
    // The same steps as halves: low 32 bits and high 32 bits, for sums in 32-bit lanes.
    u32 stepULo[kBlock], stepVLo[kBlock];
    i32 stepUHi[kBlock], stepVHi[kBlock];
    i64 du, dv;
    i32 tw, th;
    const u32* tex;
    u32 colour;
    u32 keep; // all ones: the texel's alpha is kept (blend mode 3)
    // Where a block's texels lie: 0 anywhere; 1 within 8 columns of 4 rows; 2 within 8 of 8.
    i32 reach = 0;
    // Whether the texels of 8 pixels in a row lie within 4 columns of 4 rows (the AVX2 rows).
    bool reach4 = false;
    // tex holds the texels scaled by the colour's grey level already (the grey rows).
    bool prescaled = false;
    const u32* frameEnd = nullptr; // the end of the frame's pixels
};

// Edge i of a triangle is opposite vertex i; its function a x + b y + c is positive toward
// that vertex. Pixels on an edge belong to the triangle on its left or top side only.
struct TriangleEdge {
    double a, b, c;
    double ra; // -1 / a: the guesses of where a row crosses it multiply by it (they are checked)
    bool inclusive;
};

// What the rows of a triangle on the wide kernels share.
struct WideTriangle {
    const TriangleEdge* e; // three
    double ax, ay, au, av, dux, duy, dvx, dvy;
    double tw, th;
    i32 xl, xr, yt, yb;
    u64 marginBase;
    const TexelMap* map;
    u32* pixels;
    i32 width;
    bool opaqueMode;
};

// Which of the four textured rows a shading takes; -1: none (flat colour).
inline int TexturedRowKind(const Shading& shade, u32 colour)
{
    if (shade.flat) return -1;
    const u32 cr = (colour >> 16) & 255, cg = (colour >> 8) & 255, cb = colour & 255;
    const bool grey = cr == cg && cg == cb;
    return (shade.blend == 1 ? 0 : 2) + (grey ? 0 : 1);
}

// The span kernels built for one instruction set. Rows of textured pixels come in four kinds
// (TexturedRowKind): opaque grey, opaque, blended grey, blended.
struct SpanKernels {
    void (*blendSpan)(u32* d, i32 n, u32 src);
    void (*blockOpaque)(u32* d, i32 pitch, const u32* tex, const i32* rowOffsets, i32 col0, i32 n, i32 rows);
    void (*blockAlpha)(u32* d, i32 pitch, const u32* tex, const i32* rowOffsets, i32 col0, i32 n, i32 rows, u32 k,
                       u32 ca, u32 keepAlpha);
    bool (*fixedTexels)(i32* out, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m);
    void (*texelRun[4])(u32* d, const i32* idx, i32 n, const u32* tex, u32 colour, u32 keep);
    bool (*texturedRow[4])(u32* d, i32* idx, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m);
    bool (*gradientRow)(u32* out, u32* unsure, i32 n, const double* cs, const double* ks, double eps);
    void (*blendColours)(u32* d, const u32* src, i32 n, u32 mode);
    void (*fill)(u32* d, size_t n, u32 colour); // null: std::fill
    // The wide rows (null in a set without them). BlockAlpha with the ends of the frame and the
    // texture (null: blockAlpha).
    void (*blockAlphaWithin)(u32* d, i32 pitch, const u32* tex, const i32* rowOffsets, i32 col0, i32 n, i32 rows,
                             u32 k, u32 ca, u32 keepAlpha, const u32* dEnd, const u32* texEnd);
    // The grey rows (kinds 0 and 2) of a run of n pixels by map m (opaqueMode: blend mode 1):
    // the start of the first block holding an uncertain pixel (n when there is none); the
    // pixels before it are drawn.
    i32 (*greyRow)(u32* d, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m, bool opaqueMode);
    // The grey rows of a triangle, several at a time; rows whose guesses fail or that hold an
    // uncertain pixel are written to pending (at most one a row), which is left past them.
    void (*greyTriangle)(const WideTriangle& t, PendingRow*& pending);
    // The two triangles of a quad (t1 first, sharing a side) row by row, each with its pending rows.
    void (*greyQuad)(const WideTriangle& t1, const WideTriangle& t2, PendingRow*& pending1, PendingRow*& pending2);
    // The runs of an untextured triangle's rows (one a row), several rows at a time.
    void (*rowRuns)(const WideTriangle& t, RowRun*& runs);
    // The triangle set-up and scalar rows built for the set's processors (null: the portable build).
    bool (*triangleWork)(Raster& raster, Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                         const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job);
};

inline void Fill(const SpanKernels& k, u32* d, size_t n, u32 colour)
{
    if (k.fill) k.fill(d, n, colour);
    else std::fill(d, d + n, colour);
}

// Blend (d, src, mode) for each of n pixels.
inline void FillSpan(const SpanKernels& k, u32* d, i32 n, u32 src, u32 mode)
{
    if (n <= 0) return;
    if (mode == 1) {
        Fill(k, d, size_t(n), src | 0xFF000000u);
        return;
    }
    const u32 a = src >> 24;
    if (a == 255) Fill(k, d, size_t(n), src);
    else if (a) k.blendSpan(d, n, src);
}

inline bool TexturedRow(const SpanKernels& k, int kind, u32* d, i32* idx, i32 n, i64 u, i64 v, u32 margin,
                        const TexelMap& m)
{
    return kind >= 0 && kind < 4 && k.texturedRow[kind](d, idx, n, u, v, margin, m);
}

// Source and Blend of the texels at idx[0..n) into d.
inline void TexelSpan(const SpanKernels& k, u32* d, const i32* idx, i32 n, const u32* tex, const Shading& shade,
                      u32 colour)
{
    if (shade.flat) {
        for (i32 i = 0; i < n; ++i) Blend(d[i], Source(shade, true, tex[idx[i]], colour), shade.blend);
        return;
    }
    k.texelRun[TexturedRowKind(shade, colour)](d, idx, n, tex, colour, shade.blend == 3 ? ~0u : 0u);
}

// The table of the given set (one the processor runs: Raster::SetKernels keeps to those).
const SpanKernels& SpansOf(RasterKernels kernels);

// Each set's own table: the portable one everywhere, the others on x86-64 only.
extern const SpanKernels kPortableSpans, kAvx2Spans, kAvx512Spans;

// The AVX2 gradient rows (x86-64 only), which the AVX-512 set takes too.
bool GradientRowAvx2(u32* out, u32* unsure, i32 n, const double* cs, const double* ks, double eps);

} // namespace SoftRender

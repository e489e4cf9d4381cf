// The raster's AVX-512 kernels (built with x86-64-v4, for processors that have it): the grey
// rows with texel coordinates, texels and pixels a block of sixteen at a time in registers,
// the rows of triangles and quads eight at a time, the translucent blit, and the portable rows
// built for the set.
#include <immintrin.h>

#include "backends/softrender/BlendRows.h"
#include "backends/softrender/RasterWide.h"

namespace SoftRender {
namespace {

// Parts of the row kernels, inlined into their loops.
#define ZIZ_INLINE __attribute__((always_inline)) inline
// (GCC 12 warns of the masked intrinsics' undefined start values.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Div255x2 in each lane.
ZIZ_INLINE __m512i div255x2(__m512i x, __m512i mask, __m512i bias)
{
    x = _mm512_add_epi32(x, bias);
    return _mm512_and_si512(_mm512_srli_epi32(_mm512_add_epi32(x, _mm512_and_si512(_mm512_srli_epi32(x, 8), mask)), 8),
                            mask);
}

// The colour channels of texels t scaled by the grey level k (Div255 of each product), alpha 0.
ZIZ_INLINE __m512i ScaleGrey(__m512i t, __m512i k)
{
    const __m512i rbMask = _mm512_set1_epi32(0xFF00FF), gMask = _mm512_set1_epi32(0x00FF00);
    return _mm512_or_si512(
        div255x2(_mm512_mullo_epi32(_mm512_and_si512(t, rbMask), k), rbMask, _mm512_set1_epi32(0x800080)),
        div255x2(_mm512_mullo_epi32(_mm512_and_si512(t, gMask), k), gMask, _mm512_set1_epi32(0x008000)));
}

// Colours rgb blended over old by alphas a (0 to 255), opaque; pixels of alpha 0 are to keep old.
ZIZ_INLINE __m512i BlendOver(__m512i rgb, __m512i a, __m512i old)
{
    const __m512i rbMask = _mm512_set1_epi32(0xFF00FF), gMask = _mm512_set1_epi32(0x00FF00);
    const __m512i na = _mm512_sub_epi32(_mm512_set1_epi32(255), a);
    const __m512i RB = div255x2(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(rgb, rbMask), a),
                                                 _mm512_mullo_epi32(_mm512_and_si512(old, rbMask), na)),
                                rbMask, _mm512_set1_epi32(0x800080));
    const __m512i G = div255x2(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(rgb, gMask), a),
                                                _mm512_mullo_epi32(_mm512_and_si512(old, gMask), na)),
                               gMask, _mm512_set1_epi32(0x008000));
    return _mm512_or_si512(_mm512_or_si512(RB, G), _mm512_set1_epi32(i32(0xFF000000u)));
}

// The integer texel coordinates of a block's first and last live lanes: the corners of the
// texels it reads.
struct BlockEnds {
    i32 u0, uL, v0, vL;
};

ZIZ_INLINE BlockEnds Ends(i64 ub, i64 vb, const TexelMap& m, i32 last)
{
    return {i32(ub >> 32), i32((ub + m.stepU[last]) >> 32), i32(vb >> 32), i32((vb + m.stepV[last]) >> 32)};
}

// Texels u to u + 7 of rows v and v + 1.
ZIZ_INLINE __m512i TwoRows(const u32* at, size_t tw)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + tw)), 1);
}

// The texels of m at the lanes' texel coordinates (iu, iv, before the clamp); lanes not live
// read nothing. Where the map keeps a block's texels within 8 columns and a few rows (it is
// magnified), those rows are loaded from the corner e gives and the lanes pick from them:
// a gather is much slower.
ZIZ_INLINE __m512i GreyTexels(const TexelMap& m, __mmask16 live, __m512i iu, __m512i iv, const BlockEnds& e)
{
    const __m512i zero = _mm512_setzero_si512();
    if (m.reach != 0) {
        const i32 u0 = Min(e.u0, e.uL), v0 = Min(e.v0, e.vL);
        const i32 rows = m.reach == 1 ? 4 : 8;
        // Rows and columns inside the texture, so no lane needs the clamp.
        if (u0 >= 0 && v0 >= 0 && u0 + 8 <= m.tw && v0 + rows <= m.th) {
            const __m512i du = _mm512_sub_epi32(iu, _mm512_set1_epi32(u0)), dv = _mm512_sub_epi32(iv, _mm512_set1_epi32(v0));
            const __mmask16 inside = _mm512_mask_cmplt_epu32_mask(
                _mm512_mask_cmplt_epu32_mask(live, du, _mm512_set1_epi32(8)), dv, _mm512_set1_epi32(rows));
            // (Always so, but for a map that rounds the other way.)
            if (inside == live) {
                const size_t tw = size_t(m.tw);
                const u32* corner = m.tex + size_t(v0) * tw + size_t(u0);
                const __m512i at = _mm512_add_epi32(du, _mm512_slli_epi32(dv, 3));
                const __m512i t = _mm512_permutex2var_epi32(TwoRows(corner, tw), at, TwoRows(corner + 2 * tw, tw));
                if (rows == 4) return t;
                const __m512i t2 =
                    _mm512_permutex2var_epi32(TwoRows(corner + 4 * tw, tw), at, TwoRows(corner + 6 * tw, tw));
                return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(at, _mm512_set1_epi32(32)), t, t2);
            }
        }
    }
    iu = _mm512_min_epi32(_mm512_max_epi32(iu, zero), _mm512_set1_epi32(m.tw - 1));
    iv = _mm512_min_epi32(_mm512_max_epi32(iv, zero), _mm512_set1_epi32(m.th - 1));
    const __m512i idx = _mm512_add_epi32(_mm512_mullo_epi32(iv, _mm512_set1_epi32(m.tw)), iu);
    return _mm512_mask_i32gather_epi32(zero, live, idx, m.tex, 4);
}

// The live lanes of the block of pixels or texels at p: one whole load where the block lies
// before end (a masked load next to the masked stores is much slower), else a masked one.
// Lanes not live hold any value.
ZIZ_INLINE __m512i LoadBlock(const u32* p, __mmask16 live, const u32* end)
{
    return end - p >= kBlock ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(live, p);
}

// Texels t through Source and Blend into the block's live pixels at dd: the grey rows'
// shading (m's colour, grey; its alpha kept with m.keep). opaqueMode: blend mode 1.
// Opaque: stored without a blend (blend mode 1, or texels known opaque); Plain: the grey level
// is 255 or the texels are scaled by it already.
template <bool Opaque, bool Plain>
ZIZ_INLINE void GreyShade(const TexelMap& m, u32* __restrict dd, __mmask16 live, __m512i t)
{
    const __m512i zero = _mm512_setzero_si512();
    const u32 ca = m.colour >> 24;
    // Scaling by 255 gives the texel itself.
    const __m512i rgb = Plain ? _mm512_and_si512(t, _mm512_set1_epi32(0xFFFFFF))
                              : ScaleGrey(t, _mm512_set1_epi32(i32((m.colour >> 16) & 255)));
    if constexpr (Opaque) {
        _mm512_mask_storeu_epi32(dd, live, _mm512_or_si512(rgb, _mm512_set1_epi32(i32(0xFF000000u))));
        return;
    }
    const __m512i ta = _mm512_srli_epi32(t, 24);
    // Opaque texels need no blend when the colour keeps them opaque.
    const bool solid = m.keep || ca == 255;
    if (solid && (_mm512_cmpeq_epi32_mask(ta, _mm512_set1_epi32(255)) & live) == live) {
        _mm512_mask_storeu_epi32(dd, live, _mm512_or_si512(rgb, _mm512_set1_epi32(i32(0xFF000000u))));
        return;
    }
    const __m512i a = m.keep ? ta
                             : div255x2(_mm512_mullo_epi32(ta, _mm512_set1_epi32(i32(ca))), _mm512_set1_epi32(0xFF),
                                        _mm512_set1_epi32(0x80));
    // Alpha 0 leaves the pixel as it was.
    _mm512_mask_storeu_epi32(dd, _mm512_mask_cmpneq_epi32_mask(live, a, zero),
                             BlendOver(rgb, a, LoadBlock(dd, live, m.frameEnd)));
}

// GreyShade of the texels at the lanes' texel coordinates (iu, iv, before the clamp), e the
// block's ends.
template <bool Opaque, bool Plain>
ZIZ_INLINE void GreyBlock(const TexelMap& m, u32* __restrict dd, __mmask16 live, __m512i iu, __m512i iv,
                                 const BlockEnds& e)
{
    GreyShade<Opaque, Plain>(m, dd, live, GreyTexels(m, live, iu, iv, e));
}

// Texel coordinates of a block's lanes in 32.32 fixed point, as halves.
struct LaneCoords {
    __m512i uLo, uHi, vLo, vHi;
};

// The lanes' coordinates from those (ub, vb) of the block's first lane: ub + stepU[j] in two
// 32-bit halves with the carry, the same sum.
ZIZ_INLINE LaneCoords BlockCoords(i64 ub, i64 vb, const TexelMap& m)
{
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i ubLo = _mm512_set1_epi32(i32(u32(ub))), vbLo = _mm512_set1_epi32(i32(u32(vb)));
    LaneCoords c;
    c.uLo = _mm512_add_epi32(ubLo, _mm512_loadu_si512(m.stepULo));
    c.vLo = _mm512_add_epi32(vbLo, _mm512_loadu_si512(m.stepVLo));
    c.uHi = _mm512_add_epi32(_mm512_set1_epi32(i32(ub >> 32)), _mm512_loadu_si512(m.stepUHi));
    c.vHi = _mm512_add_epi32(_mm512_set1_epi32(i32(vb >> 32)), _mm512_loadu_si512(m.stepVHi));
    c.uHi = _mm512_mask_add_epi32(c.uHi, _mm512_cmplt_epu32_mask(c.uLo, ubLo), c.uHi, one);
    c.vHi = _mm512_mask_add_epi32(c.vHi, _mm512_cmplt_epu32_mask(c.vLo, vbLo), c.vHi, one);
    return c;
}

// kBlock steps of a map's coordinates, as halves.
struct BlockStep {
    __m512i uLo, uHi, vLo, vHi;
};

ZIZ_INLINE BlockStep StepOf(const TexelMap& m)
{
    const i64 su = m.du * kBlock, sv = m.dv * kBlock;
    return {_mm512_set1_epi32(i32(u32(su))), _mm512_set1_epi32(i32(su >> 32)), _mm512_set1_epi32(i32(u32(sv))),
            _mm512_set1_epi32(i32(sv >> 32))};
}

// The next block's coordinates, kBlock steps on: the same sums as BlockCoords of that block.
ZIZ_INLINE void NextBlock(LaneCoords& c, const BlockStep& s)
{
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i uLo = _mm512_add_epi32(c.uLo, s.uLo), vLo = _mm512_add_epi32(c.vLo, s.vLo);
    const __m512i uHi = _mm512_add_epi32(c.uHi, s.uHi), vHi = _mm512_add_epi32(c.vHi, s.vHi);
    c.uHi = _mm512_mask_add_epi32(uHi, _mm512_cmplt_epu32_mask(uLo, c.uLo), uHi, one);
    c.vHi = _mm512_mask_add_epi32(vHi, _mm512_cmplt_epu32_mask(vLo, c.vLo), vHi, one);
    c.uLo = uLo;
    c.vLo = vLo;
}

// The lanes of a block at b of a run of n pixels that hold one.
ZIZ_INLINE __mmask16 LiveLanes(i32 n, i32 b)
{
    return n - b >= kBlock ? __mmask16(0xFFFF) : __mmask16((1u << (n - b)) - 1);
}

// Whether a live lane's texel coordinates lie within the margin of a texel edge.
ZIZ_INLINE bool Near(const LaneCoords& c, __mmask16 live, __m512i margin, __m512i width)
{
    return (_mm512_mask_cmple_epu32_mask(live, _mm512_add_epi32(c.uLo, margin), width) |
            _mm512_mask_cmple_epu32_mask(live, _mm512_add_epi32(c.vLo, margin), width)) != 0;
}

// The grey rows (kinds 0 and 2) with AVX-512, texel coordinates, texels and pixels worked a
// block at a time in registers. Returns the start of the first block holding an uncertain
// pixel (n when there is none): the pixels before it are drawn, the rest are left.
template <bool Opaque, bool Plain>
ZIZ_INLINE i32 GreyRowAvx512Of(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)
{
    if (n <= 0) return n;
    const __m512i vMargin = _mm512_set1_epi32(i32(margin)), vWidth = _mm512_set1_epi32(i32(2 * margin));
    const BlockStep step = StepOf(m);
    LaneCoords c = BlockCoords(u, v, m);
    for (i32 b = 0;;) {
        const __mmask16 live = LiveLanes(n, b);
        if (Near(c, live, vMargin, vWidth)) return b;
        const i64 ub = u + m.du * b, vb = v + m.dv * b;
        GreyBlock<Opaque, Plain>(m, d + b, live, c.uHi, c.vHi, Ends(ub, vb, m, Min(kBlock, n - b) - 1));
        b += kBlock;
        if (b >= n) return n;
        NextBlock(c, step);
    }
}

i32 GreyRowAvx512(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m, bool opaqueMode)
{
    if (opaqueMode)
        return PlainGrey(m) ? GreyRowAvx512Of<true, true>(d, n, u, v, margin, m)
                            : GreyRowAvx512Of<true, false>(d, n, u, v, margin, m);
    return PlainGrey(m) ? GreyRowAvx512Of<false, true>(d, n, u, v, margin, m)
                        : GreyRowAvx512Of<false, false>(d, n, u, v, margin, m);
}

// BlockAlpha in AVX-512, with the ends of the frame and the texture. Black: the colour is
// black (k 0), none of the texels' colour is left.
template <bool Black>
void BlockAlphaAvx512Of(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,
                                   i32 col0, i32 n, i32 rows, u32 k, u32 ca, u32 keepAlpha, const u32* dEnd,
                                   const u32* texEnd)
{
    const __m512i aMask = _mm512_set1_epi32(0xFF), aBias = _mm512_set1_epi32(0x80);
    const __m512i vk = _mm512_set1_epi32(i32(k)), vca = _mm512_set1_epi32(i32(ca));
    const __m512i keep = _mm512_set1_epi32(i32(keepAlpha)), zero = _mm512_setzero_si512();
    for (i32 r = 0; r < rows; ++r) {
        u32* __restrict dd = d + size_t(r) * size_t(pitch);
        const u32* __restrict src = tex + rowOffsets[r] + col0;
        for (i32 b = 0; b < n; b += kBlock) {
            const __mmask16 live = LiveLanes(n, b);
            const __m512i t = LoadBlock(src + b, live, texEnd);
            // A block of clear texels (most of a letter's cell) leaves the pixels as they are.
            if (!_mm512_mask_test_epi32_mask(live, t, _mm512_set1_epi32(i32(0xFF000000u)))) continue;
            const __m512i ta = _mm512_srli_epi32(t, 24);
            const __m512i a = _mm512_or_si512(_mm512_and_si512(ta, keep),
                                              _mm512_andnot_si512(keep, div255x2(_mm512_mullo_epi32(ta, vca), aMask, aBias)));
            // Alpha 0 leaves the pixel as it was.
            _mm512_mask_storeu_epi32(dd + b, _mm512_mask_cmpneq_epi32_mask(live, a, zero),
                                     BlendOver(Black ? zero : ScaleGrey(t, vk), a, LoadBlock(dd + b, live, dEnd)));
        }
    }
}

void BlockAlphaAvx512(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,
                                 i32 col0, i32 n, i32 rows, u32 k, u32 ca, u32 keepAlpha, const u32* dEnd,
                                 const u32* texEnd)
{
    (k == 0 ? BlockAlphaAvx512Of<true> : BlockAlphaAvx512Of<false>)(d, pitch, tex, rowOffsets, col0, n, rows, k, ca,
                                                                   keepAlpha, dEnd, texEnd);
}

// Whether each of eight rows passes edge E at the pixel whose left side is at x.
inline __mmask8 Passes(const TriangleEdge& E, __m512d x, __m512d bpy)
{
    const __m512d w = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(E.a), _mm512_add_pd(x, _mm512_set1_pd(0.5))), bpy),
                                    _mm512_set1_pd(E.c));
    const __mmask8 on = E.inclusive ? _mm512_cmp_pd_mask(w, _mm512_setzero_pd(), _CMP_EQ_OQ) : __mmask8(0);
    return _mm512_cmp_pd_mask(w, _mm512_setzero_pd(), _CMP_GT_OQ) | on;
}

// Eight rows of a triangle from y0 (those inside [yt, yb)), worked out as the scalar rows work
// them out (the same operations in the same order), each row's guessed edge crossings checked
// on both sides.
struct WideRows {
    __mmask8 open = 0;  // rows with pixels to look at
    __mmask8 sure = 0;  // open rows whose guesses held
    __mmask8 drawn = 0; // sure rows with a run (the others are empty)
    alignas(64) i64 fu[8], fv[8]; // the texel coordinates of each run's first pixel
    alignas(32) i32 start[8], end[8];
};

inline void SolveRows(const WideTriangle& t, i32 y0, WideRows& out)
{
    const __m512d half = _mm512_set1_pd(0.5), one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
    const i32 first = Max(t.yt - y0, 0), stop = Min(t.yb - y0, 8);
    out.open = out.sure = out.drawn = 0;
    if (first >= stop) return;
    const __mmask8 live = __mmask8(((1u << stop) - 1) & ~((1u << first) - 1));
    const __m512d py = _mm512_add_pd(
        _mm512_cvtepi32_pd(_mm256_add_epi32(_mm256_set1_epi32(y0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))), half);
    __m512d lo = _mm512_set1_pd(double(t.xl)), hi = _mm512_set1_pd(double(t.xr));
    __m512d guess[3], bpy[3];
    for (int i = 0; i < 3; ++i) {
        const TriangleEdge& E = t.e[i];
        bpy[i] = _mm512_mul_pd(_mm512_set1_pd(E.b), py);
        if (E.a == 0) continue;
        const __m512d x = _mm512_sub_pd(_mm512_mul_pd(_mm512_add_pd(bpy[i], _mm512_set1_pd(E.c)), _mm512_set1_pd(E.ra)), half);
        if (E.a > 0) {
            const __m512d fl = _mm512_floor_pd(x);
            guess[i] = _mm512_add_pd(fl, one);
            lo = _mm512_max_pd(lo, _mm512_sub_pd(fl, one));
        } else {
            const __m512d ce = _mm512_ceil_pd(x);
            guess[i] = ce;
            hi = _mm512_min_pd(hi, _mm512_add_pd(ce, two));
        }
    }
    // Rows with no pixel to look at are done.
    const __mmask8 open = _mm512_mask_cmp_pd_mask(live, lo, hi, _CMP_LT_OQ);
    out.open = open;
    if (!open) return;
    __m512d x0 = lo, x1 = hi;
    __mmask8 sure = open, empty = 0;
    for (int i = 0; i < 3; ++i) {
        const TriangleEdge& E = t.e[i];
        if (E.a == 0) {
            empty |= ~Passes(E, lo, bpy[i]);
            continue;
        }
        const __m512d g = _mm512_min_pd(_mm512_max_pd(guess[i], lo), hi);
        const __mmask8 atLo = _mm512_cmp_pd_mask(g, lo, _CMP_EQ_OQ), atHi = _mm512_cmp_pd_mask(g, hi, _CMP_EQ_OQ);
        const __mmask8 before = Passes(E, _mm512_sub_pd(g, one), bpy[i]), at = Passes(E, g, bpy[i]);
        if (E.a > 0) {
            sure &= (atLo | ~before) & (atHi | at);
            x0 = _mm512_max_pd(x0, g);
        } else {
            sure &= (atLo | before) & (atHi | ~at);
            x1 = _mm512_min_pd(x1, g);
        }
    }
    out.sure = sure;
    out.drawn = sure & ~empty & _mm512_cmp_pd_mask(x0, x1, _CMP_LT_OQ);
    if (!out.drawn) return;
    const __m512d fixedOne = _mm512_set1_pd(4294967296.0);
    const __m512d dx0 = _mm512_sub_pd(_mm512_add_pd(x0, half), _mm512_set1_pd(t.ax));
    const __m512d dy = _mm512_sub_pd(py, _mm512_set1_pd(t.ay));
    const __m512d su = _mm512_add_pd(
        _mm512_mul_pd(_mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(t.au), _mm512_mul_pd(_mm512_set1_pd(t.duy), dy)),
                                    _mm512_mul_pd(_mm512_set1_pd(t.dux), dx0)),
                      _mm512_set1_pd(t.tw)),
        _mm512_set1_pd(1e-4));
    const __m512d sv = _mm512_add_pd(
        _mm512_mul_pd(_mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(t.av), _mm512_mul_pd(_mm512_set1_pd(t.dvy), dy)),
                                    _mm512_mul_pd(_mm512_set1_pd(t.dvx), dx0)),
                      _mm512_set1_pd(t.th)),
        _mm512_set1_pd(1e-4));
    _mm512_store_si512(out.fu, _mm512_cvttpd_epi64(_mm512_mul_pd(su, fixedOne)));
    _mm512_store_si512(out.fv, _mm512_cvttpd_epi64(_mm512_mul_pd(sv, fixedOne)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.start), _mm512_cvttpd_epi32(x0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.end), _mm512_cvttpd_epi32(x1));
}

// Two runs of one row that meet, the left one's n1 pixels by its map from (u1, v1), the
// right one's after them by its own from (u2, v2): GreyRowAvx512 over both at once, the
// texture, colour and shading being the same. Returns the start of the first block holding
// an uncertain pixel (n when there is none).
template <bool Opaque, bool Plain>
ZIZ_INLINE i32 GreyRow2Avx512(u32* __restrict d, i32 n, i32 n1, i64 u1, i64 v1, u32 margin1, const TexelMap& m1,
                                     i64 u2, i64 v2, u32 margin2, const TexelMap& m2)
{
    if (n <= 0) return n;
    const __m512i margin1v = _mm512_set1_epi32(i32(margin1)), width1 = _mm512_set1_epi32(i32(2 * margin1));
    const __m512i margin2v = _mm512_set1_epi32(i32(margin2)), width2 = _mm512_set1_epi32(i32(2 * margin2));
    const BlockStep step1 = StepOf(m1), step2 = StepOf(m2);
    // Each run's coordinates at block b, stepped on block by block: the left run's while its
    // blocks last, the right run's from its first block.
    LaneCoords c1 = BlockCoords(u1, v1, m1), c2{};
    bool right2 = false;
    for (i32 b = 0;;) {
        const __mmask16 live = LiveLanes(n, b);
        // Lanes from n1 - b on belong to the right run.
        const i32 left = Clamp(n1 - b, 0, kBlock);
        const __mmask16 right = __mmask16(~((1u << left) - 1));
        const i32 last = Min(kBlock, n - b) - 1;
        const i64 ub1 = u1 + m1.du * b, vb1 = v1 + m1.dv * b;
        const i64 ub2 = u2 + m2.du * (b - n1), vb2 = v2 + m2.dv * (b - n1);
        if (left < kBlock && !right2) {
            c2 = BlockCoords(ub2, vb2, m2);
            right2 = true;
        }
        LaneCoords c;
        BlockEnds e;
        __m512i vMargin, vWidth;
        if (left == kBlock) {
            c = c1;
            e = Ends(ub1, vb1, m1, last);
            vMargin = margin1v, vWidth = width1;
        } else if (left == 0) {
            c = c2;
            e = Ends(ub2, vb2, m2, last);
            vMargin = margin2v, vWidth = width2;
        } else {
            c.uLo = _mm512_mask_blend_epi32(right, c1.uLo, c2.uLo);
            c.uHi = _mm512_mask_blend_epi32(right, c1.uHi, c2.uHi);
            c.vLo = _mm512_mask_blend_epi32(right, c1.vLo, c2.vLo);
            c.vHi = _mm512_mask_blend_epi32(right, c1.vHi, c2.vHi);
            vMargin = _mm512_mask_blend_epi32(right, margin1v, margin2v);
            vWidth = _mm512_mask_blend_epi32(right, width1, width2);
            // The first lane is the left run's, the last the right run's.
            e = BlockEnds{i32(ub1 >> 32), i32((ub2 + m2.stepU[last]) >> 32), i32(vb1 >> 32),
                          i32((vb2 + m2.stepV[last]) >> 32)};
        }
        if (Near(c, live, vMargin, vWidth)) return b;
        // The two maps are one quad's: the first's reach holds for both, else the lanes' own check fails.
        GreyBlock<Opaque, Plain>(m1, d + b, live, c.uHi, c.vHi, e);
        b += kBlock;
        if (b >= n) return n;
        if (left == kBlock) NextBlock(c1, step1);
        else NextBlock(c2, step2);
    }
}

// The AVX-512 kernels for the rows of triangles and quads (RasterWide.h), eight rows at a time.
struct Avx512Set {
    using Rows = WideRows;
    struct Map {
        const TexelMap* m;
    };
    static constexpr i32 kRows = 8;
    ZIZ_INLINE static void Solve(const WideTriangle& t, i32 y0, WideRows& r) { SolveRows(t, y0, r); }
    ZIZ_INLINE static void MakeMap(const TexelMap& m, Map& a) { a.m = &m; }
    template <bool Opaque, bool Plain>
    ZIZ_INLINE static i32 Run(u32* d, i32 n, i64 u, i64 v, u32 margin, const Map& a)
    {
        return GreyRowAvx512Of<Opaque, Plain>(d, n, u, v, margin, *a.m);
    }
    template <bool Opaque, bool Plain>
    ZIZ_INLINE static i32 Run2(u32* d, i32 n, i32 n1, i64 u1, i64 v1, u32 margin1, const Map& a1, i64 u2, i64 v2,
                               u32 margin2, const Map& a2)
    {
        return GreyRow2Avx512<Opaque, Plain>(d, n, n1, u1, v1, margin1, *a1.m, u2, v2, margin2, *a2.m);
    }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#undef ZIZ_INLINE

} // namespace

ZIZ_SPAN_KERNELS(avx512, __attribute__((flatten)))

// The portable rows built for AVX-512, with the blends and the fill written by hand, the AVX2
// gradient rows (whose fixed point takes the fades that reach the opaque end) and the wide rows.
const SpanKernels kAvx512Spans = [] {
    SpanKernels k = avx512::kSpans;
    k.blendSpan = BlendSpanAvx512;
    k.blendColours = BlendColoursAvx512;
    k.fill = FillAvx512;
    k.gradientRow = GradientRowAvx2;
    k.blockAlphaWithin = BlockAlphaAvx512;
    k.greyRow = GreyRowAvx512;
    k.greyTriangle = GreyTriangle<Avx512Set>;
    k.greyQuad = GreyQuad<Avx512Set>;
    k.rowRuns = RowRuns<Avx512Set>;
    return k;
}();

} // namespace SoftRender

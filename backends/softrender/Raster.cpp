#include "backends/softrender/Raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "backends/softrender/BlendRows.h"
#include "backends/softrender/Pixels.h"

#include <cpuid.h>
#include <immintrin.h>

namespace SoftRender {
namespace {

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

// Spans: branch-free so that they vectorise. Each is built for every instruction set the
// raster can choose (SpanKernels below).

// Rows are worked in blocks of a fixed size so that every block is whole vectors.
constexpr i32 kBlock = 16;

// Blend (mode 2 to 4) of one colour over n pixels, 0 < alpha < 255.
inline void BlendSpanBody(u32* __restrict d, i32 n, u32 src)
{
    const u32 a = src >> 24, na = 255 - a;
    const u32 srb = (src & 0xFF00FF) * a + 0x800080, sg = (src & 0x00FF00) * a + 0x008000;
    for (i32 i = 0; i < n; ++i) {
        const u32 old = d[i];
        u32 rb = srb + (old & 0xFF00FF) * na;
        u32 g = sg + (old & 0x00FF00) * na;
        rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
        g = ((g + ((g >> 8) & 0x00FF00)) >> 8) & 0x00FF00;
        d[i] = 0xFF000000u | rb | g;
    }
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


// Contiguous spans (texels read in order).

inline u32 Div255x2(u32 v, u32 mask, u32 bias)
{
    v += bias;
    return ((v + ((v >> 8) & mask)) >> 8) & mask;
}

// A block of rows: row r reads n texels from tex + rowOffsets[r] + col0.
inline void BlockOpaqueBody(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets, i32 col0,
                            i32 n, i32 rows)
{
    for (i32 r = 0; r < rows; ++r) {
        u32* __restrict dd = d + size_t(r) * size_t(pitch);
        const u32* __restrict s = tex + rowOffsets[r] + col0;
        for (i32 i = 0; i < n; ++i) dd[i] = s[i] | 0xFF000000u;
    }
}

// Texel alpha times colour alpha (keepAlpha all ones: texel alpha alone), texels scaled by
// the grey level k. Rows go in blocks of kBlock pixels, the last one masked: letters and
// sprites are narrow.
inline void BlockAlphaBody(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets, i32 col0,
                           i32 n, i32 rows, u32 k, u32 ca, u32 keepAlpha)
{
    for (i32 r = 0; r < rows; ++r) {
        u32* __restrict dd = d + size_t(r) * size_t(pitch);
        const u32* __restrict s = tex + rowOffsets[r] + col0;
        for (i32 b = 0; b < n; b += kBlock, dd += kBlock, s += kBlock) {
            const i32 count = std::min(kBlock, n - b);
            // A block of clear texels (most of a letter's cell) leaves the pixels as they are.
            u32 alphas = 0;
            for (i32 i = 0; i < kBlock; ++i) alphas |= (i < count ? s[i] : 0u) >> 24;
            if (!alphas) continue;
            for (i32 i = 0; i < kBlock; ++i) {
                const u32 t = i < count ? s[i] : 0u;
                const u32 old = i < count ? dd[i] : 0u;
                const u32 ta = t >> 24;
                const u32 a = (ta & keepAlpha) | (Div255x2(ta * ca, 0xFFu, 0x80u) & ~keepAlpha);
                const u32 rb = Div255x2((t & 0xFF00FF) * k, 0xFF00FF, 0x800080);
                const u32 g = Div255x2((t & 0x00FF00) * k, 0x00FF00, 0x008000);
                const u32 na = 255 - a;
                const u32 RB = Div255x2(rb * a + (old & 0xFF00FF) * na, 0xFF00FF, 0x800080);
                const u32 G = Div255x2(g * a + (old & 0x00FF00) * na, 0x00FF00, 0x008000);
                // Alpha 0 leaves the pixel as it was, as in Blend.
                const u32 drawn = 0u - u32(a != 0);
                if (i < count) dd[i] = ((0xFF000000u | RB | G) & drawn) | (old & ~drawn);
            }
        }
    }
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
    // tex holds the texels scaled by the colour's grey level already (the AVX2 and AVX-512 grey rows).
    bool prescaled = false;
    const u32* frameEnd = nullptr; // the end of the frame's pixels
};

// Texel index (iv * tw + iu) of n pixels along a row from the 32.32 fixed-point texel
// coordinates (u, v) of its first pixel and their steps (each under 2^40); a coordinate
// within margin of a texel edge is uncertain. out holds n rounded up to whole blocks; the
// indices past n are inside the texture but belong to no pixel. True when any of the n pixels
// is uncertain (its index is then only a guess and must be replaced).
inline bool FixedTexelsBody(i32* __restrict out, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)
{
    const u32 width = 2 * margin;
    const i32 tw = m.tw, th = m.th;
    u32 unsure = 0;
    for (i32 b = 0; b < n; b += kBlock) {
        const i64 ub = u + m.du * b, vb = v + m.dv * b;
        const u32 ubLo = u32(ub), vbLo = u32(vb);
        const i32 ubHi = i32(ub >> 32), vbHi = i32(vb >> 32);
        i32* __restrict o = out + b;
        // ub + stepU[j] in two 32-bit halves with the carry: the same sum, twice the lanes.
        for (i32 j = 0; j < kBlock; ++j) {
            const u32 tuLo = ubLo + m.stepULo[j], tvLo = vbLo + m.stepVLo[j];
            const i32 tuHi = i32(u32(ubHi) + u32(m.stepUHi[j]) + u32(tuLo < ubLo));
            const i32 tvHi = i32(u32(vbHi) + u32(m.stepVHi[j]) + u32(tvLo < vbLo));
            const u32 near = u32(tuLo + margin <= width) | u32(tvLo + margin <= width);
            unsure |= near & u32(b + j < n);
            const i32 iu = std::clamp(tuHi, 0, tw - 1);
            const i32 iv = std::clamp(tvHi, 0, th - 1);
            o[j] = iv * tw + iu;
        }
    }
    return unsure != 0;
}

inline u32 Div255(u32 x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// One block of texels through Source and Blend into d. Grey: the colour's three channels are
// alike (white included) and scale two at a time; keep: all ones when the texel's alpha is
// kept (blend mode 3), else it is scaled by the colour's.
template <bool Opaque, bool Grey>
inline void TexelBlock(u32* __restrict d, const i32* __restrict idx, const u32* __restrict tex, u32 colour, u32 keep,
                       i32 count)
{
    const u32 ca = colour >> 24, cr = (colour >> 16) & 255, cg = (colour >> 8) & 255, cb = colour & 255;
    u32 t[kBlock], rgb[kBlock];
    u32 opaque = 255;
    for (i32 i = 0; i < kBlock; ++i) {
        t[i] = tex[idx[i]];
        opaque &= t[i] >> 24;
        if (Grey && cr == 255) {
            // White: scaling by 255 gives the texel itself.
            rgb[i] = t[i] & 0xFFFFFF;
        } else if (Grey) {
            rgb[i] = Div255x2((t[i] & 0xFF00FF) * cr, 0xFF00FF, 0x800080) |
                     Div255x2((t[i] & 0x00FF00) * cr, 0x00FF00, 0x008000);
        } else {
            rgb[i] = Div255(((t[i] >> 16) & 255) * cr) << 16 | Div255(((t[i] >> 8) & 255) * cg) << 8 |
                     Div255((t[i] & 255) * cb);
        }
    }
    // Texels and colour opaque (the usual tile): a blend would give the source itself.
    if (Opaque || (opaque == 255 && (keep || ca == 255))) {
        for (i32 i = 0; i < kBlock; ++i)
            if (i < count) d[i] = 0xFF000000u | rgb[i];
        return;
    }
    for (i32 i = 0; i < kBlock; ++i) {
        const u32 old = i < count ? d[i] : 0u;
        const u32 ta = t[i] >> 24;
        const u32 a = (ta & keep) | (Div255(ta * ca) & ~keep);
        const u32 na = 255 - a;
        const u32 RB = Div255x2((rgb[i] & 0xFF00FF) * a + (old & 0xFF00FF) * na, 0xFF00FF, 0x800080);
        const u32 G = Div255x2((rgb[i] & 0x00FF00) * a + (old & 0x00FF00) * na, 0x00FF00, 0x008000);
        // Alpha 0 leaves the pixel as it was.
        const u32 drawn = 0u - u32(a != 0);
        if (i < count) d[i] = ((0xFF000000u | RB | G) & drawn) | (old & ~drawn);
    }
}

// n pixels from idx (rounded up to whole blocks).
template <bool Opaque, bool Grey>
inline void TexelRun(u32* __restrict d, const i32* __restrict idx, i32 n, const u32* __restrict tex, u32 colour,
                     u32 keep)
{
    i32 b = 0;
    for (; b + kBlock <= n; b += kBlock) TexelBlock<Opaque, Grey>(d + b, idx + b, tex, colour, keep, kBlock);
    if (b < n) TexelBlock<Opaque, Grey>(d + b, idx + b, tex, colour, keep, n - b);
}

// A whole textured row when no pixel is uncertain (false: idx holds the guesses).
template <bool Opaque, bool Grey>
inline bool TexturedRowBody(u32* d, i32* idx, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)
{
    if (FixedTexelsBody(idx, n, u, v, margin, m)) return false;
    TexelRun<Opaque, Grey>(d, idx, n, m.tex, m.colour, m.keep);
    return true;
}

// The AVX-512 kernels, for processors that have it.
#define ZIZ_AVX512 __attribute__((target("arch=x86-64-v4")))
// Parts of the row kernels, inlined into their loops.
#define ZIZ_AVX512_INLINE __attribute__((target("arch=x86-64-v4"), always_inline)) inline
// (GCC 12 warns of the masked intrinsics' undefined start values.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Div255x2 in each lane.
ZIZ_AVX512_INLINE __m512i div255x2(__m512i x, __m512i mask, __m512i bias)
{
    x = _mm512_add_epi32(x, bias);
    return _mm512_and_si512(_mm512_srli_epi32(_mm512_add_epi32(x, _mm512_and_si512(_mm512_srli_epi32(x, 8), mask)), 8),
                            mask);
}

// The colour channels of texels t scaled by the grey level k (Div255 of each product), alpha 0.
ZIZ_AVX512_INLINE __m512i ScaleGrey(__m512i t, __m512i k)
{
    const __m512i rbMask = _mm512_set1_epi32(0xFF00FF), gMask = _mm512_set1_epi32(0x00FF00);
    return _mm512_or_si512(
        div255x2(_mm512_mullo_epi32(_mm512_and_si512(t, rbMask), k), rbMask, _mm512_set1_epi32(0x800080)),
        div255x2(_mm512_mullo_epi32(_mm512_and_si512(t, gMask), k), gMask, _mm512_set1_epi32(0x008000)));
}

// Colours rgb blended over old by alphas a (0 to 255), opaque; pixels of alpha 0 are to keep old.
ZIZ_AVX512_INLINE __m512i BlendOver(__m512i rgb, __m512i a, __m512i old)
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

ZIZ_AVX512_INLINE BlockEnds Ends(i64 ub, i64 vb, const TexelMap& m, i32 last)
{
    return {i32(ub >> 32), i32((ub + m.stepU[last]) >> 32), i32(vb >> 32), i32((vb + m.stepV[last]) >> 32)};
}

// Texels u to u + 7 of rows v and v + 1.
ZIZ_AVX512_INLINE __m512i TwoRows(const u32* at, size_t tw)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + tw)), 1);
}

// The texels of m at the lanes' texel coordinates (iu, iv, before the clamp); lanes not live
// read nothing. Where the map keeps a block's texels within 8 columns and a few rows (it is
// magnified), those rows are loaded from the corner e gives and the lanes pick from them:
// a gather is much slower.
ZIZ_AVX512_INLINE __m512i GreyTexels(const TexelMap& m, __mmask16 live, __m512i iu, __m512i iv, const BlockEnds& e)
{
    const __m512i zero = _mm512_setzero_si512();
    if (m.reach != 0) {
        const i32 u0 = std::min(e.u0, e.uL), v0 = std::min(e.v0, e.vL);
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
ZIZ_AVX512_INLINE __m512i LoadBlock(const u32* p, __mmask16 live, const u32* end)
{
    return end - p >= kBlock ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(live, p);
}

// Texels t through Source and Blend into the block's live pixels at dd: the grey rows'
// shading (m's colour, grey; its alpha kept with m.keep). opaqueMode: blend mode 1.
// Opaque: stored without a blend (blend mode 1, or texels known opaque); Plain: the grey level
// is 255 or the texels are scaled by it already.
template <bool Opaque, bool Plain>
ZIZ_AVX512_INLINE void GreyShade(const TexelMap& m, u32* __restrict dd, __mmask16 live, __m512i t)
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
ZIZ_AVX512_INLINE void GreyBlock(const TexelMap& m, u32* __restrict dd, __mmask16 live, __m512i iu, __m512i iv,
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
ZIZ_AVX512_INLINE LaneCoords BlockCoords(i64 ub, i64 vb, const TexelMap& m)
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

ZIZ_AVX512_INLINE BlockStep StepOf(const TexelMap& m)
{
    const i64 su = m.du * kBlock, sv = m.dv * kBlock;
    return {_mm512_set1_epi32(i32(u32(su))), _mm512_set1_epi32(i32(su >> 32)), _mm512_set1_epi32(i32(u32(sv))),
            _mm512_set1_epi32(i32(sv >> 32))};
}

// The next block's coordinates, kBlock steps on: the same sums as BlockCoords of that block.
ZIZ_AVX512_INLINE void NextBlock(LaneCoords& c, const BlockStep& s)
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
ZIZ_AVX512_INLINE __mmask16 LiveLanes(i32 n, i32 b)
{
    return n - b >= kBlock ? __mmask16(0xFFFF) : __mmask16((1u << (n - b)) - 1);
}

// Whether a live lane's texel coordinates lie within the margin of a texel edge.
ZIZ_AVX512_INLINE bool Near(const LaneCoords& c, __mmask16 live, __m512i margin, __m512i width)
{
    return (_mm512_mask_cmple_epu32_mask(live, _mm512_add_epi32(c.uLo, margin), width) |
            _mm512_mask_cmple_epu32_mask(live, _mm512_add_epi32(c.vLo, margin), width)) != 0;
}

// The grey rows (kinds 0 and 2) with AVX-512, texel coordinates, texels and pixels worked a
// block at a time in registers. Returns the start of the first block holding an uncertain
// pixel (n when there is none): the pixels before it are drawn, the rest are left.
template <bool Opaque, bool Plain>
ZIZ_AVX512_INLINE i32 GreyRowAvx512Of(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)
{
    if (n <= 0) return n;
    const __m512i vMargin = _mm512_set1_epi32(i32(margin)), vWidth = _mm512_set1_epi32(i32(2 * margin));
    const BlockStep step = StepOf(m);
    LaneCoords c = BlockCoords(u, v, m);
    for (i32 b = 0;;) {
        const __mmask16 live = LiveLanes(n, b);
        if (Near(c, live, vMargin, vWidth)) return b;
        const i64 ub = u + m.du * b, vb = v + m.dv * b;
        GreyBlock<Opaque, Plain>(m, d + b, live, c.uHi, c.vHi, Ends(ub, vb, m, std::min(kBlock, n - b) - 1));
        b += kBlock;
        if (b >= n) return n;
        NextBlock(c, step);
    }
}

// Whether the grey level leaves the texels as they are (255, or texels scaled by it already).
inline bool PlainGrey(const TexelMap& m)
{
    return m.prescaled || ((m.colour >> 16) & 255) == 255;
}

ZIZ_AVX512 i32 GreyRowAvx512(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m, bool opaqueMode)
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
ZIZ_AVX512 void BlockAlphaAvx512Of(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,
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

ZIZ_AVX512 void BlockAlphaAvx512(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,
                                 i32 col0, i32 n, i32 rows, u32 k, u32 ca, u32 keepAlpha, const u32* dEnd,
                                 const u32* texEnd)
{
    (k == 0 ? BlockAlphaAvx512Of<true> : BlockAlphaAvx512Of<false>)(d, pitch, tex, rowOffsets, col0, n, rows, k, ca,
                                                                   keepAlpha, dEnd, texEnd);
}

// The AVX2 kernels, for processors that have it (most of those without AVX-512).
#define ZIZ_AVX2 __attribute__((target("avx2")))
#define ZIZ_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
constexpr i32 kLanes2 = 8;

// Div255x2 in each lane.
ZIZ_AVX2_INLINE __m256i Div255x2v(__m256i x, __m256i mask, __m256i bias)
{
    x = _mm256_add_epi32(x, bias);
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(x, _mm256_and_si256(_mm256_srli_epi32(x, 8), mask)), 8),
                            mask);
}

ZIZ_AVX2_INLINE __m256i load(const void* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// A texel map made ready for the AVX2 rows: the steps of the 8 lanes of a block as 64-bit
// sums in two vectors (lanes 0, 1, 4, 5 and 2, 3, 6, 7, so that their halves unpack in order),
// 8 steps, and where the texels of a block may be read from a window of 4 x 4.
struct Avx2Map {
    alignas(32) i64 stepUA[4], stepUB[4], stepVA[4], stepVB[4];
    const TexelMap* m;
    i64 du8, dv8;
    // From the first lane to the least coordinates of a whole block's lanes (the coordinates
    // change monotonically along the row: those of its first or last lane).
    i64 ou, ov;
    // A window's corner (u0, v0) lies inside the texture when u32(u0) <= uMax and u32(v0) <= vMax.
    u32 uMax, vMax;
    bool fits;   // a window of 4 x 4 fits in the texture
    bool window; // and holds the texels of every whole block (m.reach4)
};

ZIZ_AVX2_INLINE void MakeAvx2Map(const TexelMap& m, Avx2Map& a)
{
    constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int j = 0; j < 4; ++j) {
        a.stepUA[j] = m.stepU[order[j]], a.stepUB[j] = m.stepU[order[j + 4]];
        a.stepVA[j] = m.stepV[order[j]], a.stepVB[j] = m.stepV[order[j + 4]];
    }
    a.m = &m;
    a.du8 = m.du * kLanes2, a.dv8 = m.dv * kLanes2;
    a.ou = m.du < 0 ? m.stepU[kLanes2 - 1] : 0;
    a.ov = m.dv < 0 ? m.stepV[kLanes2 - 1] : 0;
    a.uMax = u32(m.tw - 4), a.vMax = u32(m.th - 4);
    a.fits = m.tw >= 4 && m.th >= 4;
    a.window = a.fits && m.reach4;
}

// The lanes' 32.32 texel coordinates as halves.
struct Lanes8 {
    __m256i uLo, uHi, vLo, vHi;
};

// The 8 lanes from (u, v) on: u + stepU[j], the same sums.
ZIZ_AVX2_INLINE Lanes8 LanesAt(i64 u, i64 v, const Avx2Map& a)
{
    const __m256i bu = _mm256_set1_epi64x(u), bv = _mm256_set1_epi64x(v);
    const __m256 ua = _mm256_castsi256_ps(_mm256_add_epi64(bu, load(a.stepUA)));
    const __m256 ub = _mm256_castsi256_ps(_mm256_add_epi64(bu, load(a.stepUB)));
    const __m256 va = _mm256_castsi256_ps(_mm256_add_epi64(bv, load(a.stepVA)));
    const __m256 vb = _mm256_castsi256_ps(_mm256_add_epi64(bv, load(a.stepVB)));
    return {_mm256_castps_si256(_mm256_shuffle_ps(ua, ub, 0x88)), _mm256_castps_si256(_mm256_shuffle_ps(ua, ub, 0xDD)),
            _mm256_castps_si256(_mm256_shuffle_ps(va, vb, 0x88)), _mm256_castps_si256(_mm256_shuffle_ps(va, vb, 0xDD))};
}

// The margin test's terms: (x + margin) <= 2 margin, unsigned, is x within the margin of a
// texel edge.
struct MarginTest {
    __m256i margin, width;
};

ZIZ_AVX2_INLINE MarginTest MarginOf(u32 margin)
{
    return {_mm256_set1_epi32(i32(margin)), _mm256_set1_epi32(i32(2 * margin))};
}

// All ones in the lanes whose coordinates lie within the margin of a texel edge in u or v.
ZIZ_AVX2_INLINE __m256i NearLanes(const Lanes8& c, const MarginTest& t)
{
    const __m256i least = _mm256_min_epu32(_mm256_add_epi32(c.uLo, t.margin), _mm256_add_epi32(c.vLo, t.margin));
    return _mm256_cmpeq_epi32(_mm256_min_epu32(least, t.width), least);
}

// Lanes of b where the top bit of which is set, else of a.
ZIZ_AVX2_INLINE __m256i Pick(__m256i a, __m256i b, __m256i which)
{
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(which)));
}

// The texels at 4 x 4 window positions at (column + 4 row, bits 0 to 3) of the rows at corner.
ZIZ_AVX2_INLINE __m256i WindowTexels(const u32* corner, size_t tw, __m256i at)
{
    const __m128i* p = reinterpret_cast<const __m128i*>(corner);
    const __m128i* p2 = reinterpret_cast<const __m128i*>(corner + 2 * tw);
    const __m256i top = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(corner + tw)), 1);
    const __m256i bottom = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p2)),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(corner + 3 * tw)), 1);
    // Positions 8 to 15 (bit 3, moved to the top bit) take the bottom rows.
    return Pick(_mm256_permutevar8x32_epi32(top, at), _mm256_permutevar8x32_epi32(bottom, at), _mm256_slli_epi32(at, 28));
}

// The texels at the lanes' texel coordinates (clamped into the texture); lanes not live read nothing.
ZIZ_AVX2_INLINE __m256i GatherTexels(const TexelMap& m, const Lanes8& c, __m256i live, bool whole)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i iu = _mm256_min_epi32(_mm256_max_epi32(c.uHi, zero), _mm256_set1_epi32(m.tw - 1));
    const __m256i iv = _mm256_min_epi32(_mm256_max_epi32(c.vHi, zero), _mm256_set1_epi32(m.th - 1));
    const __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(iv, _mm256_set1_epi32(m.tw)), iu);
    const int* tex = reinterpret_cast<const int*>(m.tex);
    return whole ? _mm256_i32gather_epi32(tex, idx, 4) : _mm256_mask_i32gather_epi32(zero, tex, idx, live, 4);
}

// The texels of a whole block whose first lane lies at (ub, vb), gathered (out of line: the
// blocks that need it are few, and its constants stay out of the rows' registers).
__attribute__((target("avx2"), noinline)) void GatherBlock(const Avx2Map& a, i64 ub, i64 vb, u32* out)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        GatherTexels(*a.m, LanesAt(ub, vb, a), _mm256_set1_epi32(-1), true));
}

// The live lanes of out into dd.
ZIZ_AVX2_INLINE void StoreLanes(u32* __restrict dd, bool whole, __m256i live, __m256i out)
{
    if (whole) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dd), out);
    else _mm256_maskstore_epi32(reinterpret_cast<int*>(dd), live, out);
}

// Texels t through Source and Blend of the grey rows into the block's live pixels at dd
// (whole: all 8; live: all ones in the live lanes, liveBits their bits). Opaque: stored
// without a blend (blend mode 1, or texels known opaque); Plain: the colour's grey level is
// 255 or the texels are scaled by it already.
template <bool Opaque, bool Plain>
ZIZ_AVX2_INLINE void GreyStore(const TexelMap& m, u32* __restrict dd, __m256i t, bool whole, __m256i live, int liveBits)
{
    const __m256i opaque = _mm256_set1_epi32(i32(0xFF000000u));
    const __m256i rbMask = _mm256_set1_epi32(0xFF00FF), gMask = _mm256_set1_epi32(0x00FF00);
    const __m256i rbBias = _mm256_set1_epi32(0x800080), gBias = _mm256_set1_epi32(0x008000);
    __m256i rgb;
    if constexpr (Plain) {
        // Scaling by 255 gives the texel itself.
        if constexpr (Opaque) {
            StoreLanes(dd, whole, live, _mm256_or_si256(t, opaque));
            return;
        }
        rgb = _mm256_and_si256(t, _mm256_set1_epi32(0xFFFFFF));
    } else {
        const __m256i vk = _mm256_set1_epi32(i32((m.colour >> 16) & 255));
        rgb = _mm256_or_si256(Div255x2v(_mm256_mullo_epi32(_mm256_and_si256(t, rbMask), vk), rbMask, rbBias),
                              Div255x2v(_mm256_mullo_epi32(_mm256_and_si256(t, gMask), vk), gMask, gBias));
        if constexpr (Opaque) {
            StoreLanes(dd, whole, live, _mm256_or_si256(rgb, opaque));
            return;
        }
    }
    const __m256i full = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
    const u32 ca = m.colour >> 24;
    const __m256i ta = _mm256_srli_epi32(t, 24);
    // Opaque texels need no blend when the colour keeps them opaque.
    if ((m.keep || ca == 255) && (~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(ta, full))) & liveBits) == 0) {
        StoreLanes(dd, whole, live, _mm256_or_si256(rgb, opaque));
        return;
    }
    const __m256i a = m.keep ? ta
                             : Div255x2v(_mm256_mullo_epi32(ta, _mm256_set1_epi32(i32(ca))), _mm256_set1_epi32(0xFF),
                                         _mm256_set1_epi32(0x80));
    const __m256i old = whole ? load(dd) : _mm256_maskload_epi32(reinterpret_cast<const int*>(dd), live);
    const __m256i na = _mm256_sub_epi32(full, a);
    const __m256i RB = Div255x2v(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(rgb, rbMask), a),
                                                  _mm256_mullo_epi32(_mm256_and_si256(old, rbMask), na)),
                                 rbMask, rbBias);
    const __m256i G = Div255x2v(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(rgb, gMask), a),
                                                 _mm256_mullo_epi32(_mm256_and_si256(old, gMask), na)),
                                gMask, gBias);
    // Alpha 0 leaves the pixel as it was.
    const __m256i drawn = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, zero), live);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dd), drawn, _mm256_or_si256(_mm256_or_si256(RB, G), opaque));
}

// The whole blocks of a run by map a from pixel b to end (a multiple of 8 on from b), its
// first lane at (ub, vb). Returns where it stopped: end, or the block holding an uncertain
// pixel; (ub, vb) are then its first lane's coordinates. Inside: the window of every block
// lies inside the texture (no block's needs checking).
template <bool Opaque, bool Plain, bool Inside = false>
ZIZ_AVX2_INLINE i32 WholeBlocks(u32* __restrict d, i32 b, i32 end, i64& ub, i64& vb, const Avx2Map& a,
                                const MarginTest& mt)
{
    const TexelMap& m = *a.m;
    // (Held here: the stores could change them, for all the compiler knows.)
    const u32* const tex = m.tex;
    const size_t tw = size_t(m.tw);
    const i64 du8 = a.du8, dv8 = a.dv8, ou = a.ou, ov = a.ov;
    const u32 uMax = a.uMax, vMax = a.vMax;
    const bool window = a.window;
    for (; b < end; b += kLanes2, ub += du8, vb += dv8) {
        const Lanes8 c = LanesAt(ub, vb, a);
        const __m256i near = NearLanes(c, mt);
        if (!_mm256_testz_si256(near, near)) break;
        const i32 u0 = i32((ub + ou) >> 32), v0 = i32((vb + ov) >> 32);
        __m256i t;
        if (Inside || (window && u32(u0) <= uMax && u32(v0) <= vMax)) {
            const __m256i at = _mm256_sub_epi32(_mm256_add_epi32(c.uHi, _mm256_slli_epi32(c.vHi, 2)),
                                                _mm256_set1_epi32(u0 + 4 * v0));
            t = WindowTexels(tex + size_t(v0) * tw + size_t(u0), tw, at);
        } else {
            alignas(32) u32 gathered[kLanes2];
            GatherBlock(a, ub, vb, gathered);
            t = load(gathered);
        }
        GreyStore<Opaque, Plain>(m, d + b, t, true, _mm256_set1_epi32(-1), 0xFF);
    }
    return b;
}

// A block of count live lanes (1 to 8) with lanes c, whose texel coordinates lie from (u0,
// v0) on (the lanes are checked: they may come from two maps); false when a live lane lies
// within the margin of a texel edge (nothing drawn).
template <bool Opaque, bool Plain>
ZIZ_AVX2_INLINE bool PartBlock(u32* __restrict dd, i32 count, const Lanes8& c, const MarginTest& mt, i32 u0, i32 v0,
                               const Avx2Map& a)
{
    const TexelMap& m = *a.m;
    const int liveBits = (1 << count) - 1;
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(NearLanes(c, mt))) & liveBits) return false;
    __m256i t;
    const __m256i du = _mm256_sub_epi32(c.uHi, _mm256_set1_epi32(u0)), dv = _mm256_sub_epi32(c.vHi, _mm256_set1_epi32(v0));
    // Every live lane inside the window: its offsets in [0, 4).
    if (a.fits && u32(u0) <= a.uMax && u32(v0) <= a.vMax &&
        _mm256_testz_si256(_mm256_and_si256(_mm256_or_si256(du, dv), live), _mm256_set1_epi32(~3))) {
        t = WindowTexels(m.tex + size_t(v0) * size_t(m.tw) + size_t(u0), size_t(m.tw),
                         _mm256_add_epi32(du, _mm256_slli_epi32(dv, 2)));
    } else {
        t = GatherTexels(m, c, live, false);
    }
    GreyStore<Opaque, Plain>(m, dd, t, count == kLanes2, live, liveBits);
    return true;
}

// A row of the grey rows for the AVX2 kernels: n pixels at d whose first n1 go by map a1 from
// (u1, v1), the rest (a run that meets them) by a2 from (u2, v2), the texture, colour and
// shading being the same; margins of uncertainty margin1 and margin2.
struct GreyRuns {
    u32* d;
    i32 n, n1;
    i64 u1, v1, u2, v2;
    u32 margin1, margin2;
    const Avx2Map* a1;
    const Avx2Map* a2;
};

// A run of len pixels by map a from (u, v), stored without a blend: whole blocks, the last
// one (where len is no multiple of 8) ending with the run and drawing some of its pixels again
// (the same values). Returns how many of its first pixels are drawn: len, or fewer where a
// block holds an uncertain pixel.
template <bool Plain>
ZIZ_AVX2_INLINE i32 OpaqueRun(u32* __restrict d, i32 len, i64 u, i64 v, const Avx2Map& a, const MarginTest& mt)
{
    const TexelMap& m = *a.m;
    if (len < kLanes2) {
        const i32 u0 = std::min(i32(u >> 32), i32((u + m.stepU[len - 1]) >> 32));
        const i32 v0 = std::min(i32(v >> 32), i32((v + m.stepV[len - 1]) >> 32));
        return PartBlock<true, Plain>(d, len, LanesAt(u, v, a), mt, u0, v0, a) ? len : 0;
    }
    const i32 whole = len & ~(kLanes2 - 1);
    i64 ub = u, vb = v;
    i64 ul = u + m.du * (len - kLanes2), vl = v + m.dv * (len - kLanes2);
    // The coordinates change monotonically along the run: each block's least ones lie between
    // those of its first and last pixels, and its window inside the texture when theirs do.
    const i64 uE = u + m.du * (len - 1), vE = v + m.dv * (len - 1);
    const bool inside = a.window && std::min(u, uE) >> 32 >= 0 && std::min(v, vE) >> 32 >= 0 &&
                        std::max(u, uE) >> 32 <= i64(m.tw) - 4 && std::max(v, vE) >> 32 <= i64(m.th) - 4;
    if (inside) {
        const i32 b = WholeBlocks<true, Plain, true>(d, 0, whole, ub, vb, a, mt);
        if (b < whole || b == len) return b;
        return WholeBlocks<true, Plain, true>(d, len - kLanes2, len, ul, vl, a, mt) == len ? len : b;
    }
    const i32 b = WholeBlocks<true, Plain>(d, 0, whole, ub, vb, a, mt);
    if (b < whole || b == len) return b;
    return WholeBlocks<true, Plain>(d, len - kLanes2, len, ul, vl, a, mt) == len ? len : b;
}

// The grey rows (kinds 0 and 2) with AVX2, in blocks of 8 pixels. Returns the start of the
// first block holding an uncertain pixel (n when there is none): the pixels before it are
// drawn, the rest are left.
template <bool Opaque, bool Plain>
ZIZ_AVX2_INLINE i32 GreyRunsAvx2Of(const GreyRuns& r)
{
    const Avx2Map &a1 = *r.a1, &a2 = *r.a2;
    const TexelMap &m1 = *a1.m, &m2 = *a2.m;
    const i32 n = r.n, n1 = r.n1;
    if constexpr (Opaque) {
        // Each run by itself: no block holds pixels of both.
        const i32 s = n1 > 0 ? OpaqueRun<Plain>(r.d, n1, r.u1, r.v1, a1, MarginOf(r.margin1)) : 0;
        if (s < n1 || n1 == n) return s;
        return n1 + OpaqueRun<Plain>(r.d + n1, n - n1, r.u2, r.v2, a2, MarginOf(r.margin2));
    }
    MarginTest mt = MarginOf(r.margin1);
    i64 ub = r.u1, vb = r.v1;
    const i32 whole1 = n1 & ~(kLanes2 - 1);
    i32 b = WholeBlocks<Opaque, Plain>(r.d, 0, whole1, ub, vb, a1, mt);
    if (b < whole1) return b;
    if (b < n1) {
        // The first run's last block, the second run's first pixels in its last lanes.
        const i32 count = std::min(kLanes2, n - b), left = n1 - b;
        Lanes8 c = LanesAt(ub, vb, a1);
        const i32 uF = i32(ub >> 32), vF = i32(vb >> 32);
        i32 uL = i32((ub + m1.stepU[count - 1]) >> 32), vL = i32((vb + m1.stepV[count - 1]) >> 32);
        if (count > left) {
            ub = r.u2 + m2.du * (b - n1), vb = r.v2 + m2.dv * (b - n1);
            const Lanes8 c2 = LanesAt(ub, vb, a2);
            const MarginTest mt2 = MarginOf(r.margin2);
            const __m256i right = _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(left - 1));
            c = {Pick(c.uLo, c2.uLo, right), Pick(c.uHi, c2.uHi, right), Pick(c.vLo, c2.vLo, right),
                 Pick(c.vHi, c2.vHi, right)};
            mt = {Pick(mt.margin, mt2.margin, right), Pick(mt.width, mt2.width, right)};
            uL = i32((ub + m2.stepU[count - 1]) >> 32), vL = i32((vb + m2.stepV[count - 1]) >> 32);
        }
        if (!PartBlock<Opaque, Plain>(r.d + b, count, c, mt, std::min(uF, uL), std::min(vF, vL), a1)) return b;
        b += kLanes2;
        if (b >= n) return n;
        ub += a2.du8, vb += a2.dv8;
    } else if (b < n) {
        ub = r.u2, vb = r.v2;
    } else {
        return n;
    }
    mt = MarginOf(r.margin2);
    const i32 whole = b + ((n - b) & ~(kLanes2 - 1));
    b = WholeBlocks<Opaque, Plain>(r.d, b, whole, ub, vb, a2, mt);
    if (b < whole) return b;
    if (b < n) {
        const i32 count = n - b;
        const i32 u0 = std::min(i32(ub >> 32), i32((ub + m2.stepU[count - 1]) >> 32));
        const i32 v0 = std::min(i32(vb >> 32), i32((vb + m2.stepV[count - 1]) >> 32));
        if (!PartBlock<Opaque, Plain>(r.d + b, count, LanesAt(ub, vb, a2), mt, u0, v0, a2)) return b;
    }
    return n;
}

ZIZ_AVX2 i32 GreyRunsAvx2(const GreyRuns& r, bool opaqueMode)
{
    if (r.n <= 0) return r.n;
    const bool plain = r.a1->m->prescaled || ((r.a1->m->colour >> 16) & 255) == 255;
    if (opaqueMode) return plain ? GreyRunsAvx2Of<true, true>(r) : GreyRunsAvx2Of<true, false>(r);
    return plain ? GreyRunsAvx2Of<false, true>(r) : GreyRunsAvx2Of<false, false>(r);
}

// One run of n pixels by map a.
ZIZ_AVX2 i32 GreyRowAvx2(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const Avx2Map& a, bool opaqueMode)
{
    return GreyRunsAvx2({d, n, n, u, v, u, v, margin, margin, &a, &a}, opaqueMode);
}

// The same by map m.
ZIZ_AVX2 i32 GreyRowAvx2(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m, bool opaqueMode)
{
    Avx2Map a;
    MakeAvx2Map(m, a);
    return GreyRowAvx2(d, n, u, v, margin, a, opaqueMode);
}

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

// Whether each of four rows passes edge E at the pixel whose left side is at x (bit j: row j).
ZIZ_AVX2_INLINE int Passes4(const TriangleEdge& E, __m256d x, __m256d bpy)
{
    const __m256d w = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(E.a), _mm256_add_pd(x, _mm256_set1_pd(0.5))), bpy), _mm256_set1_pd(E.c));
    // (w > 0) | (w == 0) is w >= 0, and false for a number that is none.
    return _mm256_movemask_pd(E.inclusive ? _mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_GE_OQ)
                                          : _mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_GT_OQ));
}

// Four rows of a triangle from y0 (those inside [yt, yb)), worked out as the scalar rows work
// them out (the same operations in the same order), each row's guessed edge crossings checked
// on both sides: the rows of SolveRows, four at a time.
struct Rows4 {
    int open = 0;  // rows with pixels to look at
    int sure = 0;  // open rows whose guesses held
    int drawn = 0; // sure rows with a run (the others are empty)
    i64 fu[4], fv[4]; // the texel coordinates of each run's first pixel
    alignas(16) i32 start[4], end[4];
};

// i64(x) in each lane, for |x| < 2^51.
ZIZ_AVX2_INLINE __m256i Truncated(__m256d x)
{
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_epi64(
        _mm256_castpd_si256(_mm256_add_pd(_mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), magic)),
        _mm256_castpd_si256(magic));
}

ZIZ_AVX2 inline void SolveRows4(const WideTriangle& t, i32 y0, Rows4& out)
{
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const i32 first = std::max(t.yt - y0, 0), stop = std::min(t.yb - y0, 4);
    out.open = out.sure = out.drawn = 0;
    if (first >= stop) return;
    const int live = ((1 << stop) - 1) & ~((1 << first) - 1);
    const __m256d py =
        _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(y0), _mm_setr_epi32(0, 1, 2, 3))), half);
    __m256d lo = _mm256_set1_pd(double(t.xl)), hi = _mm256_set1_pd(double(t.xr));
    __m256d guess[3], bpy[3];
    for (int i = 0; i < 3; ++i) {
        const TriangleEdge& E = t.e[i];
        bpy[i] = _mm256_mul_pd(_mm256_set1_pd(E.b), py);
        if (E.a == 0) continue;
        const __m256d x =
            _mm256_sub_pd(_mm256_mul_pd(_mm256_add_pd(bpy[i], _mm256_set1_pd(E.c)), _mm256_set1_pd(E.ra)), half);
        if (E.a > 0) {
            const __m256d fl = _mm256_floor_pd(x);
            guess[i] = _mm256_add_pd(fl, one);
            lo = _mm256_max_pd(lo, _mm256_sub_pd(fl, one));
        } else {
            const __m256d ce = _mm256_ceil_pd(x);
            guess[i] = ce;
            hi = _mm256_min_pd(hi, _mm256_add_pd(ce, two));
        }
    }
    // Rows with no pixel to look at are done.
    const int open = live & _mm256_movemask_pd(_mm256_cmp_pd(lo, hi, _CMP_LT_OQ));
    out.open = open;
    if (!open) return;
    __m256d x0 = lo, x1 = hi;
    int sure = open, empty = 0;
    for (int i = 0; i < 3; ++i) {
        const TriangleEdge& E = t.e[i];
        if (E.a == 0) {
            empty |= ~Passes4(E, lo, bpy[i]);
            continue;
        }
        const __m256d g = _mm256_min_pd(_mm256_max_pd(guess[i], lo), hi);
        const int atLo = _mm256_movemask_pd(_mm256_cmp_pd(g, lo, _CMP_EQ_OQ));
        const int atHi = _mm256_movemask_pd(_mm256_cmp_pd(g, hi, _CMP_EQ_OQ));
        const int before = Passes4(E, _mm256_sub_pd(g, one), bpy[i]), at = Passes4(E, g, bpy[i]);
        if (E.a > 0) {
            sure &= (atLo | ~before) & (atHi | at);
            x0 = _mm256_max_pd(x0, g);
        } else {
            sure &= (atLo | before) & (atHi | ~at);
            x1 = _mm256_min_pd(x1, g);
        }
    }
    out.sure = sure;
    out.drawn = sure & ~empty & _mm256_movemask_pd(_mm256_cmp_pd(x0, x1, _CMP_LT_OQ));
    if (!out.drawn) return;
    const __m256d dx0 = _mm256_sub_pd(_mm256_add_pd(x0, half), _mm256_set1_pd(t.ax));
    const __m256d dy = _mm256_sub_pd(py, _mm256_set1_pd(t.ay));
    const __m256d su = _mm256_add_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(t.au), _mm256_mul_pd(_mm256_set1_pd(t.duy), dy)),
                                    _mm256_mul_pd(_mm256_set1_pd(t.dux), dx0)),
                      _mm256_set1_pd(t.tw)),
        _mm256_set1_pd(1e-4));
    const __m256d sv = _mm256_add_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(t.av), _mm256_mul_pd(_mm256_set1_pd(t.dvy), dy)),
                                    _mm256_mul_pd(_mm256_set1_pd(t.dvx), dx0)),
                      _mm256_set1_pd(t.th)),
        _mm256_set1_pd(1e-4));
    const __m256d fixedOne = _mm256_set1_pd(4294967296.0);
    const __m256d fu = _mm256_mul_pd(su, fixedOne), fv = _mm256_mul_pd(sv, fixedOne);
    // Truncated as i64(su * one) truncates. Under 2^51 a whole number t is the low bits of
    // t + 1.5 2^52 (the sum is exact, and its bits rise with t by one a unit).
    const __m256d sign = _mm256_set1_pd(-0.0), limit = _mm256_set1_pd(2251799813685248.0);
    const int within = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, fu), limit, _CMP_LT_OQ),
                                                        _mm256_cmp_pd(_mm256_andnot_pd(sign, fv), limit, _CMP_LT_OQ)));
    if ((out.drawn & ~within) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.fu), Truncated(fu));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.fv), Truncated(fv));
    } else {
        // (Only the rows drawn, whose coordinates are small.)
        alignas(32) double fus[4], fvs[4];
        _mm256_store_pd(fus, fu);
        _mm256_store_pd(fvs, fv);
        for (int j = 0; j < 4; ++j)
            if ((out.drawn >> j) & 1) out.fu[j] = i64(fus[j]), out.fv[j] = i64(fvs[j]);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(out.start), _mm256_cvttpd_epi32(x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.end), _mm256_cvttpd_epi32(x1));
}

// Row j of rows by one triangle's map alone; false when it is left (whole or in part) to pending.
// Known: the rows' Opaque and Plain (GreyRunsAvx2Of) are those given, and the kernel is inlined.
template <bool Known = false, bool Opaque = false, bool Plain = false>
ZIZ_AVX2_INLINE bool Row4(const WideTriangle& t, const Avx2Map& a, i32 y0, const Rows4& r, i32 j,
                          std::vector<PendingRow>& pending)
{
    const i32 n = r.end[j] - r.start[j];
    const u64 margin = t.marginBase + u64(n);
    if (margin >= 0x80000000u) {
        pending.push_back({y0 + j, 0});
        return false;
    }
    u32* row = t.pixels + size_t(y0 + j) * size_t(t.width) + r.start[j];
    i32 s;
    if constexpr (Known)
        s = GreyRunsAvx2Of<Opaque, Plain>({row, n, n, r.fu[j], r.fv[j], r.fu[j], r.fv[j], u32(margin), u32(margin), &a, &a});
    else
        s = GreyRowAvx2(row, n, r.fu[j], r.fv[j], u32(margin), a, t.opaqueMode);
    if (s == n) return true;
    pending.push_back({y0 + j, s});
    return false;
}

// The rows of a triangle on the AVX2 kernels, four at a time. Rows whose guesses fail or that
// hold an uncertain pixel go to pending.
ZIZ_AVX2 void GreyTriangleAvx2(const WideTriangle& t, std::vector<PendingRow>& pending)
{
    Rows4 r;
    Avx2Map a;
    MakeAvx2Map(*t.map, a);
    for (i32 y0 = t.yt; y0 < t.yb; y0 += 4) {
        SolveRows4(t, y0, r);
        for (i32 j = 0; j < 4; ++j) {
            if (((r.open & ~r.sure) >> j) & 1) pending.push_back({y0 + j, 0});
            else if ((r.drawn >> j) & 1) Row4(t, a, y0, r, j, pending);
        }
    }
}

// The rows of an untextured triangle, four at a time: each row's run, or the row left to the
// scalar pass where its guesses fail.
ZIZ_AVX2 void RowRunsAvx2(const WideTriangle& t, std::vector<RowRun>& runs)
{
    Rows4 r;
    for (i32 y0 = t.yt; y0 < t.yb; y0 += 4) {
        SolveRows4(t, y0, r);
        for (i32 j = 0; j < 4; ++j) {
            if (((r.open & ~r.sure) >> j) & 1) runs.push_back({y0 + j, 1, 0});
            else if ((r.drawn >> j) & 1) runs.push_back({y0 + j, r.start[j], r.end[j]});
        }
    }
}

// GreyQuadAvx512 on the AVX2 kernels: the two triangles of a quad (first t1, then t2, sharing
// a side) row by row, a row's two runs through the kernel as one where they meet. A row of t1
// left to pending takes its row of t2 along, so that the scalar path draws them in their order.
// (Opaque and Plain as GreyRunsAvx2Of's, for the whole quad.)
template <bool Opaque, bool Plain>
ZIZ_AVX2_INLINE void GreyQuadAvx2Of(const WideTriangle& t1, const WideTriangle& t2, const Avx2Map& a1,
                                    const Avx2Map& a2, std::vector<PendingRow>& pending1,
                                    std::vector<PendingRow>& pending2)
{
    Rows4 r1, r2;
    const i32 yt = std::min(t1.yt, t2.yt), yb = std::max(t1.yb, t2.yb);
    for (i32 y0 = yt; y0 < yb; y0 += 4) {
        SolveRows4(t1, y0, r1);
        SolveRows4(t2, y0, r2);
        for (i32 j = 0; j < 4; ++j) {
            const bool failed1 = ((r1.open & ~r1.sure) >> j) & 1, failed2 = ((r2.open & ~r2.sure) >> j) & 1;
            const bool run1 = (r1.drawn >> j) & 1, run2 = (r2.drawn >> j) & 1;
            const bool open2 = (r2.open >> j) & 1;
            if (failed1) {
                pending1.push_back({y0 + j, 0});
                if (open2) pending2.push_back({y0 + j, 0});
                continue;
            }
            if (run1 && run2 && !failed2 && (r1.end[j] == r2.start[j] || r2.end[j] == r1.start[j])) {
                const bool firstLeft = r1.end[j] == r2.start[j];
                const WideTriangle& L = firstLeft ? t1 : t2;
                const WideTriangle& R = firstLeft ? t2 : t1;
                const Avx2Map& al = firstLeft ? a1 : a2;
                const Avx2Map& ar = firstLeft ? a2 : a1;
                const Rows4& rl = firstLeft ? r1 : r2;
                const Rows4& rr = firstLeft ? r2 : r1;
                const i32 nl = rl.end[j] - rl.start[j], nr = rr.end[j] - rr.start[j];
                const u64 ml = L.marginBase + u64(nl), mr = R.marginBase + u64(nr);
                if (ml < 0x80000000u && mr < 0x80000000u) {
                    u32* row = t1.pixels + size_t(y0 + j) * size_t(t1.width) + rl.start[j];
                    const i32 s = GreyRunsAvx2Of<Opaque, Plain>({row, nl + nr, nl, rl.fu[j], rl.fv[j], rr.fu[j],
                                                                 rr.fv[j], u32(ml), u32(mr), &al, &ar});
                    if (s < nl) (firstLeft ? pending1 : pending2).push_back({y0 + j, s});
                    if (s < nl + nr) (firstLeft ? pending2 : pending1).push_back({y0 + j, std::max(0, s - nl)});
                    continue;
                }
            }
            if (run1 && !Row4<true, Opaque, Plain>(t1, a1, y0, r1, j, pending1)) {
                if (open2) pending2.push_back({y0 + j, 0});
                continue;
            }
            if (failed2) pending2.push_back({y0 + j, 0});
            else if (run2) Row4<true, Opaque, Plain>(t2, a2, y0, r2, j, pending2);
        }
    }
}

ZIZ_AVX2 void GreyQuadAvx2(const WideTriangle& t1, const WideTriangle& t2, std::vector<PendingRow>& pending1,
                           std::vector<PendingRow>& pending2)
{
    Avx2Map a1, a2;
    MakeAvx2Map(*t1.map, a1);
    MakeAvx2Map(*t2.map, a2);
    // (The two maps' texels and colour are the same.)
    const bool plain = t1.map->prescaled || ((t1.map->colour >> 16) & 255) == 255;
    if (t1.opaqueMode) {
        if (plain) GreyQuadAvx2Of<true, true>(t1, t2, a1, a2, pending1, pending2);
        else GreyQuadAvx2Of<true, false>(t1, t2, a1, a2, pending1, pending2);
    } else {
        if (plain) GreyQuadAvx2Of<false, true>(t1, t2, a1, a2, pending1, pending2);
        else GreyQuadAvx2Of<false, false>(t1, t2, a1, a2, pending1, pending2);
    }
}

// Whether each of eight rows passes edge E at the pixel whose left side is at x.
ZIZ_AVX512 inline __mmask8 Passes(const TriangleEdge& E, __m512d x, __m512d bpy)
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

ZIZ_AVX512 inline void SolveRows(const WideTriangle& t, i32 y0, WideRows& out)
{
    const __m512d half = _mm512_set1_pd(0.5), one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
    const i32 first = std::max(t.yt - y0, 0), stop = std::min(t.yb - y0, 8);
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

// Row j of rows by one triangle's map alone; false when it is left (whole or in part) to pending.
template <bool Opaque, bool Plain>
ZIZ_AVX512_INLINE bool WideRow(const WideTriangle& t, i32 y0, const WideRows& r, i32 j, std::vector<PendingRow>& pending)
{
    const i32 n = r.end[j] - r.start[j];
    const u64 margin = t.marginBase + u64(n);
    if (margin >= 0x80000000u) {
        pending.push_back({y0 + j, 0});
        return false;
    }
    u32* row = t.pixels + size_t(y0 + j) * size_t(t.width) + r.start[j];
    const i32 s = GreyRowAvx512Of<Opaque, Plain>(row, n, r.fu[j], r.fv[j], u32(margin), *t.map);
    if (s == n) return true;
    pending.push_back({y0 + j, s});
    return false;
}

// The rows of a triangle, eight at a time. Rows whose guesses fail or that hold an uncertain
// pixel go to pending.
template <bool Opaque, bool Plain>
ZIZ_AVX512_INLINE void GreyTriangleAvx512Of(const WideTriangle& t, std::vector<PendingRow>& pending)
{
    WideRows r;
    for (i32 y0 = t.yt; y0 < t.yb; y0 += 8) {
        SolveRows(t, y0, r);
        for (i32 j = 0; j < 8; ++j) {
            if (((r.open & ~r.sure) >> j) & 1) pending.push_back({y0 + j, 0});
            else if ((r.drawn >> j) & 1) WideRow<Opaque, Plain>(t, y0, r, j, pending);
        }
    }
}

ZIZ_AVX512 void GreyTriangleAvx512(const WideTriangle& t, std::vector<PendingRow>& pending)
{
    if (t.opaqueMode) {
        if (PlainGrey(*t.map)) GreyTriangleAvx512Of<true, true>(t, pending);
        else GreyTriangleAvx512Of<true, false>(t, pending);
    } else {
        if (PlainGrey(*t.map)) GreyTriangleAvx512Of<false, true>(t, pending);
        else GreyTriangleAvx512Of<false, false>(t, pending);
    }
}

// The rows of an untextured triangle, eight at a time (as RowRunsAvx2).
ZIZ_AVX512 void RowRunsAvx512(const WideTriangle& t, std::vector<RowRun>& runs)
{
    WideRows r;
    for (i32 y0 = t.yt; y0 < t.yb; y0 += 8) {
        SolveRows(t, y0, r);
        for (i32 j = 0; j < 8; ++j) {
            if (((r.open & ~r.sure) >> j) & 1) runs.push_back({y0 + j, 1, 0});
            else if ((r.drawn >> j) & 1) runs.push_back({y0 + j, r.start[j], r.end[j]});
        }
    }
}

// Two runs of one row that meet, the left one's n1 pixels by its map from (u1, v1), the
// right one's after them by its own from (u2, v2): GreyRowAvx512 over both at once, the
// texture, colour and shading being the same. Returns the start of the first block holding
// an uncertain pixel (n when there is none).
template <bool Opaque, bool Plain>
ZIZ_AVX512_INLINE i32 GreyRow2Avx512(u32* __restrict d, i32 n, i32 n1, i64 u1, i64 v1, u32 margin1, const TexelMap& m1,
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
        const i32 left = std::clamp(n1 - b, 0, kBlock);
        const __mmask16 right = __mmask16(~((1u << left) - 1));
        const i32 last = std::min(kBlock, n - b) - 1;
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

// The two triangles of a quad (first t1, then t2, sharing a side) row by row: where a row's
// two runs meet, they go through the kernel as one run. A row of t1 left to pending takes its
// row of t2 along, so that the scalar path draws them in their order.
template <bool Opaque, bool Plain>
ZIZ_AVX512_INLINE void GreyQuadAvx512Of(const WideTriangle& t1, const WideTriangle& t2, std::vector<PendingRow>& pending1,
                                        std::vector<PendingRow>& pending2)
{
    WideRows r1, r2;
    const i32 yt = std::min(t1.yt, t2.yt), yb = std::max(t1.yb, t2.yb);
    for (i32 y0 = yt; y0 < yb; y0 += 8) {
        SolveRows(t1, y0, r1);
        SolveRows(t2, y0, r2);
        for (i32 j = 0; j < 8; ++j) {
            const bool failed1 = ((r1.open & ~r1.sure) >> j) & 1, failed2 = ((r2.open & ~r2.sure) >> j) & 1;
            const bool run1 = (r1.drawn >> j) & 1, run2 = (r2.drawn >> j) & 1;
            const bool open2 = (r2.open >> j) & 1;
            if (failed1) {
                pending1.push_back({y0 + j, 0});
                if (open2) pending2.push_back({y0 + j, 0});
                continue;
            }
            if (run1 && run2 && !failed2 && (r1.end[j] == r2.start[j] || r2.end[j] == r1.start[j])) {
                const bool firstLeft = r1.end[j] == r2.start[j];
                const WideTriangle& L = firstLeft ? t1 : t2;
                const WideTriangle& R = firstLeft ? t2 : t1;
                const WideRows& rl = firstLeft ? r1 : r2;
                const WideRows& rr = firstLeft ? r2 : r1;
                const i32 nl = rl.end[j] - rl.start[j], nr = rr.end[j] - rr.start[j];
                const u64 ml = L.marginBase + u64(nl), mr = R.marginBase + u64(nr);
                if (ml < 0x80000000u && mr < 0x80000000u) {
                    u32* row = t1.pixels + size_t(y0 + j) * size_t(t1.width) + rl.start[j];
                    const i32 s = GreyRow2Avx512<Opaque, Plain>(row, nl + nr, nl, rl.fu[j], rl.fv[j], u32(ml), *L.map,
                                                                rr.fu[j], rr.fv[j], u32(mr), *R.map);
                    if (s < nl) (firstLeft ? pending1 : pending2).push_back({y0 + j, s});
                    if (s < nl + nr) (firstLeft ? pending2 : pending1).push_back({y0 + j, std::max(0, s - nl)});
                    continue;
                }
            }
            if (run1 && !WideRow<Opaque, Plain>(t1, y0, r1, j, pending1)) {
                if (open2) pending2.push_back({y0 + j, 0});
                continue;
            }
            if (failed2) pending2.push_back({y0 + j, 0});
            else if (run2) WideRow<Opaque, Plain>(t2, y0, r2, j, pending2);
        }
    }
}

ZIZ_AVX512 void GreyQuadAvx512(const WideTriangle& t1, const WideTriangle& t2, std::vector<PendingRow>& pending1,
                               std::vector<PendingRow>& pending2)
{
    // (The two maps' texels and colour are the same.)
    if (t1.opaqueMode) {
        if (PlainGrey(*t1.map)) GreyQuadAvx512Of<true, true>(t1, t2, pending1, pending2);
        else GreyQuadAvx512Of<true, false>(t1, t2, pending1, pending2);
    } else {
        if (PlainGrey(*t1.map)) GreyQuadAvx512Of<false, true>(t1, t2, pending1, pending2);
        else GreyQuadAvx512Of<false, false>(t1, t2, pending1, pending2);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The processor has every feature of x86-64-v3 (AVX2, FMA, BMI1 and 2, F16C, LZCNT, MOVBE
// over SSE4.2 and POPCNT).
bool HasX86_64_V3()
{
    __builtin_cpu_init();
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma") &&
          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
          __builtin_cpu_supports("sse4.2")))
        return false;
    // F16C and MOVBE (leaf 1), LZCNT (leaf 0x80000001): not every compiler's builtin knows them.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 29)) || !(c & (1u << 22))) return false;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5));
}

// And of x86-64-v4: AVX-512 F, BW, CD, DQ and VL besides (the builtin also checks that the
// system keeps the wide registers).
bool HasX86_64_V4()
{
    return HasX86_64_V3() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

const bool kHasV3 = HasX86_64_V3();
const RasterKernels kBestKernels = HasX86_64_V4()                 ? RasterKernels::Avx512
                                   : __builtin_cpu_supports("avx2") ? RasterKernels::Avx2
                                                                    : RasterKernels::Portable;

// Which of the four textured rows a shading takes; -1: none (flat colour).
int TexturedRowKind(const Shading& shade, u32 colour)
{
    if (shade.flat) return -1;
    const u32 cr = (colour >> 16) & 255, cg = (colour >> 8) & 255, cb = colour & 255;
    const bool grey = cr == cg && cg == cb;
    return (shade.blend == 1 ? 0 : 2) + (grey ? 0 : 1);
}

// Channel value t rounded down where that is certain (t inside +-1e9 and more than eps from a
// whole number, as sureByte in Triangle decides); bad gets 1 where it is not.
inline u32 SureChannel(double t, double eps, u32& bad)
{
    const u32 inRange = u32(t > -1e9) & u32(t < 1e9);
    // Outside the range (and for NaN) the value is unsure anyway: 0 stands in for it.
    const double v = std::bit_cast<double>(std::bit_cast<u64>(t) & (0 - u64(inRange)));
    // Truncation to i32 equals the one to i64 inside the range.
    const double tr = double(i32(v));
    const double fl = tr - double(tr > v);
    const double fr = v - fl;
    bad |= (inRange & u32(fr > eps) & u32(fr < 1.0 - eps)) ^ 1u;
    const i32 f = i32(fl);
    return u32(f < 0 ? 0 : f > 255 ? 255 : f);
}

// Vertex colours along a row: channel s of pixel i is cs[s] + ks[s] i rounded down where
// that is certain; unsure[i] is set where it is not. out and unsure hold n rounded up to
// whole blocks (the values past n belong to no pixel). True when any pixel is unsure.
inline bool GradientRowBody(u32* __restrict out, u32* __restrict unsure, i32 n, const double* cs, const double* ks,
                            double eps)
{
    const i32 whole = (n + kBlock - 1) / kBlock * kBlock;
    // The channels that stay the same along the row (c + 0 i is c), worked out once.
    u32 same = 0, sameBad = 0;
    for (int s = 0; s < 4; ++s)
        if (ks[s] == 0) same |= SureChannel(cs[s], eps, sameBad) << (8 * s);
    for (i32 i = 0; i < whole; ++i) {
        out[i] = same;
        unsure[i] = sameBad;
    }
    // The others one at a time: few values live at once.
    for (int s = 0; s < 4; ++s) {
        const double c = cs[s], k = ks[s];
        if (k == 0) continue;
        // Near the channel's range: c + k i in fixed point (23 bits of fraction), whose floor
        // is that of c + k i where it lies far enough from a whole number: further than eps
        // and than the roundings of c and k (half a unit each, k's once a pixel). Pixels
        // nearer to one take c + k i itself.
        constexpr double kUnit = 8388608.0;
        if (std::fabs(c) + std::fabs(k) * whole < 255.0 && eps < 1e-4) {
            const i32 C = i32(std::lround(c * kUnit)), K = i32(std::lround(k * kUnit));
            const i32 margin = i32(eps * kUnit) + 4 + whole / 2;
            const u32 recheck = 2u << s;
            u32 near = 0;
            for (i32 i = 0; i < whole; ++i) {
                const i32 F = C + K * i;
                const i32 frac = F & 0x7FFFFF;
                const u32 close = u32(frac <= margin) | u32(frac >= 0x800000 - margin);
                const i32 whole8 = F >> 23;
                out[i] |= u32(whole8 < 0 ? 0 : whole8 > 255 ? 255 : whole8) << (8 * s);
                unsure[i] |= close * recheck;
                near |= close;
            }
            if (near) {
                for (i32 i = 0; i < n; ++i) {
                    if (!(unsure[i] & recheck)) continue;
                    u32 bad = 0;
                    const u32 value = SureChannel(c + k * double(i), eps, bad);
                    out[i] = (out[i] & ~(0xFFu << (8 * s))) | value << (8 * s);
                    unsure[i] = (unsure[i] & ~recheck) | bad;
                }
            }
            continue;
        }
        for (i32 i = 0; i < whole; ++i) {
            u32 bad = 0;
            out[i] |= SureChannel(c + k * double(i), eps, bad) << (8 * s);
            unsure[i] |= bad;
        }
    }
    u32 any = 0;
    for (i32 i = 0; i < n; ++i) any |= unsure[i] & 1u;
    return any != 0;
}

// Blend (d[i], src[i], mode) for n pixels.
inline void BlendColoursBody(u32* __restrict d, const u32* __restrict src, i32 n, u32 mode)
{
    if (mode == 1) {
        for (i32 i = 0; i < n; ++i) d[i] = src[i] | 0xFF000000u;
        return;
    }
    for (i32 i = 0; i < n; ++i) {
        const u32 c = src[i], a = c >> 24, na = 255 - a, old = d[i];
        const u32 RB = Div255x2((c & 0xFF00FF) * a + (old & 0xFF00FF) * na, 0xFF00FF, 0x800080);
        const u32 G = Div255x2((c & 0x00FF00) * a + (old & 0x00FF00) * na, 0x00FF00, 0x008000);
        // Alpha 0 leaves the pixel as it was; 255 gives the colour itself.
        const u32 drawn = 0u - u32(a != 0);
        d[i] = ((0xFF000000u | RB | G) & drawn) | (old & ~drawn);
    }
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
};

// The kernels in namespace NS, each built with ATTR (an instruction set, and every call inlined
// so that the whole loop is built for it), and their table NS::kSpans.
#define ZIZ_SPAN_KERNELS(NS, ATTR)                                                                              \
    namespace NS {                                                                                              \
    ATTR void BlendSpan(u32* __restrict d, i32 n, u32 src) { BlendSpanBody(d, n, src); }                        \
    ATTR void BlockOpaque(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,       \
                          i32 col0, i32 n, i32 rows)                                                            \
    {                                                                                                           \
        BlockOpaqueBody(d, pitch, tex, rowOffsets, col0, n, rows);                                              \
    }                                                                                                           \
    ATTR void BlockAlpha(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,        \
                         i32 col0, i32 n, i32 rows, u32 k, u32 ca, u32 keepAlpha)                               \
    {                                                                                                           \
        BlockAlphaBody(d, pitch, tex, rowOffsets, col0, n, rows, k, ca, keepAlpha);                             \
    }                                                                                                           \
    ATTR bool FixedTexels(i32* out, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)                         \
    {                                                                                                           \
        return FixedTexelsBody(out, n, u, v, margin, m);                                                        \
    }                                                                                                           \
    template <bool Opaque, bool Grey>                                                                           \
    ATTR void TexelRunOf(u32* d, const i32* idx, i32 n, const u32* tex, u32 colour, u32 keep)                   \
    {                                                                                                           \
        TexelRun<Opaque, Grey>(d, idx, n, tex, colour, Opaque ? ~0u : keep);                                    \
    }                                                                                                           \
    template <bool Opaque, bool Grey>                                                                           \
    ATTR bool TexturedRowOf(u32* d, i32* idx, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)               \
    {                                                                                                           \
        return TexturedRowBody<Opaque, Grey>(d, idx, n, u, v, margin, m);                                       \
    }                                                                                                           \
    ATTR bool GradientRow(u32* __restrict out, u32* __restrict unsure, i32 n, const double* cs,                 \
                          const double* ks, double eps)                                                         \
    {                                                                                                           \
        return GradientRowBody(out, unsure, n, cs, ks, eps);                                                    \
    }                                                                                                           \
    ATTR void BlendColours(u32* __restrict d, const u32* __restrict src, i32 n, u32 mode)                       \
    {                                                                                                           \
        BlendColoursBody(d, src, n, mode);                                                                      \
    }                                                                                                           \
    constexpr SpanKernels kSpans = {                                                                            \
        BlendSpan,                                                                                              \
        BlockOpaque,                                                                                            \
        BlockAlpha,                                                                                             \
        FixedTexels,                                                                                            \
        {TexelRunOf<true, true>, TexelRunOf<true, false>, TexelRunOf<false, true>, TexelRunOf<false, false>},   \
        {TexturedRowOf<true, true>, TexturedRowOf<true, false>, TexturedRowOf<false, true>,                     \
         TexturedRowOf<false, false>},                                                                          \
        GradientRow,                                                                                            \
        BlendColours,                                                                                           \
        nullptr,                                                                                                \
    };                                                                                                          \
    }

ZIZ_SPAN_KERNELS(avx512, __attribute__((target("arch=x86-64-v4"), flatten)))
ZIZ_SPAN_KERNELS(avx2, __attribute__((target("avx2"), flatten)))
ZIZ_SPAN_KERNELS(portable, __attribute__((flatten)))
#undef ZIZ_SPAN_KERNELS

struct GradientChannel {
    int s;       // the channel's shift in the colour / 8
    i32 C, K;    // c and k in fixed point
    i32 margin;  // fractions this near a whole number are unsure
    i32 shift;   // bits of fraction
};
struct GradientRowJob {
    u32* out;
    u32* unsure;
    i32 n, whole;
    const double *cs, *ks;
    double eps;
    u32 same, sameBad;
};

// The blocks of eight pixels of GradientRowAvx2 for M channels (0: m).
template <int M>
ZIZ_AVX2_INLINE bool GradientBlocks(const GradientRowJob& job, const GradientChannel* ch, int m)
{
    const int count = M ? M : m;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i at[4];
    for (int j = 0; j < count; ++j)
        at[j] = _mm256_add_epi32(_mm256_set1_epi32(ch[j].C), _mm256_mullo_epi32(_mm256_set1_epi32(ch[j].K), lanes));
    const __m256i top = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
    const __m256i sameV = _mm256_set1_epi32(i32(job.same)), sameBadV = _mm256_set1_epi32(i32(job.sameBad));
    u32 any = job.sameBad;
    for (i32 i = 0; i < job.whole; i += 8) {
        __m256i o = sameV, close = zero;
        for (int j = 0; j < count; ++j) {
            const GradientChannel& c = ch[j];
            const __m256i F = at[j];
            at[j] = _mm256_add_epi32(at[j], _mm256_set1_epi32(8 * c.K));
            const __m256i frac = _mm256_and_si256(F, _mm256_set1_epi32((1 << c.shift) - 1));
            // frac <= margin or frac >= unit - margin
            const __m256i near = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(c.margin + 1), frac),
                                                 _mm256_cmpgt_epi32(frac, _mm256_set1_epi32((1 << c.shift) - c.margin - 1)));
            const __m256i value =
                _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(F, _mm_cvtsi32_si128(c.shift)), zero), top);
            o = _mm256_or_si256(o, _mm256_sll_epi32(value, _mm_cvtsi32_si128(8 * c.s)));
            close = _mm256_or_si256(close, _mm256_and_si256(near, _mm256_set1_epi32(i32(2u << c.s))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + i), o);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.unsure + i), _mm256_or_si256(sameBadV, close));
        if (_mm256_testz_si256(close, close)) continue;
        // As the body's second look: each channel near a whole number of a pixel of the row
        // taken exactly.
        for (i32 p = i; p < std::min(i + 8, job.n); ++p) {
            for (int j = 0; j < count; ++j) {
                const int s = ch[j].s;
                const u32 recheck = 2u << s;
                if (!(job.unsure[p] & recheck)) continue;
                u32 bad = 0;
                const u32 v = SureChannel(job.cs[s] + job.ks[s] * double(p), job.eps, bad);
                job.out[p] = (job.out[p] & ~(0xFFu << (8 * s))) | v << (8 * s);
                job.unsure[p] = (job.unsure[p] & ~recheck) | bad;
                any |= bad;
            }
        }
    }
    return job.n > 0 && any != 0;
}

// std::lround of x (|x| < 2^31): half away from zero (x - trunc x is exact).
__attribute__((target("avx2"))) inline i32 RoundHalfAway(double x)
{
    double r = std::trunc(x);
    const double f = x - r;
    if (f >= 0.5) r += 1;
    else if (f <= -0.5) r -= 1;
    return i32(r);
}

// GradientRowBody for AVX2, the same values: the channels in fixed point eight pixels at a
// time, the pixels near a whole number worked out exactly on the spot (as the body does, and
// as the body's exact channel gives them elsewhere). A channel takes as many bits of fraction
// (23 to 16) as its values along the row leave room for; rows whose channels reach further
// take the body as built for AVX2.
__attribute__((target("avx2"))) bool GradientRowAvx2(u32* __restrict out, u32* __restrict unsure, i32 n,
                                                     const double* cs, const double* ks, double eps)
{
    const i32 whole = (n + kBlock - 1) / kBlock * kBlock;
    int shift[4] = {};
    for (int s = 0; s < 4; ++s) {
        if (ks[s] == 0) continue;
        // |C + K i| < 2^31 for every i below whole (each rounding adds at most half a unit).
        const double reach = std::max(std::fabs(cs[s]), std::fabs(cs[s] + ks[s] * whole)) + 1.0;
        int sh = 23;
        while (sh > 16 && !(reach * double(1 << sh) + whole < 2147483648.0)) --sh;
        if (!(reach * double(1 << sh) + whole < 2147483648.0 && eps < 1e-4))
            return avx2::GradientRow(out, unsure, n, cs, ks, eps);
        shift[s] = sh;
    }
    u32 same = 0, sameBad = 0;
    for (int s = 0; s < 4; ++s) {
        if (ks[s] != 0) continue;
        // (The usual channel of one colour: a whole number and a half, certain.)
        const double c = cs[s];
        if (eps < 0.5 && c >= 0.5 && c < 256 && c - double(i32(c)) == 0.5) same |= u32(i32(c)) << (8 * s);
        else same |= SureChannel(c, eps, sameBad) << (8 * s);
    }
    // The channels that change along the row, in order.
    GradientChannel ch[4];
    int m = 0;
    for (int s = 0; s < 4; ++s) {
        if (ks[s] == 0) continue;
        // c + k i in fixed point, whose floor is that of c + k i where it lies further from a
        // whole number than eps and the roundings of c and k (half a unit each, k's once a
        // pixel).
        const i32 unit = 1 << shift[s];
        const i32 margin = i32(eps * unit) + 4 + whole / 2;
        ch[m++] = {s, RoundHalfAway(cs[s] * unit), RoundHalfAway(ks[s] * unit), margin, shift[s]};
    }
    const GradientRowJob job{out, unsure, n, whole, cs, ks, eps, same, sameBad};
    // (One channel, the usual fade of one colour, with every term in a register.)
    return m == 1 ? GradientBlocks<1>(job, ch, 1) : GradientBlocks<0>(job, ch, m);
}

// The AVX2 kernels with the blends and the fill written by hand.
constexpr SpanKernels kAvx2Spans = [] {
    SpanKernels k = avx2::kSpans;
    k.blendSpan = BlendSpanAvx2;
    k.blendColours = BlendColoursAvx2;
    k.blockAlpha = BlockAlphaAvx2;
    k.fill = FillAvx2;
    k.gradientRow = GradientRowAvx2;
    return k;
}();

// The AVX-512 kernels with the blends and the fill written by hand, and the AVX2 gradient rows
// (whose fixed point takes the fades that reach the opaque end).
constexpr SpanKernels kAvx512Spans = [] {
    SpanKernels k = avx512::kSpans;
    k.blendSpan = BlendSpanAvx512;
    k.blendColours = BlendColoursAvx512;
    k.fill = FillAvx512;
    k.gradientRow = GradientRowAvx2;
    return k;
}();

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

bool TexturedRow(const SpanKernels& k, int kind, u32* d, i32* idx, i32 n, i64 u, i64 v, u32 margin,
                 const TexelMap& m)
{
    return kind >= 0 && kind < 4 && k.texturedRow[kind](d, idx, n, u, v, margin, m);
}

// Source and Blend of the texels at idx[0..n) into d.
void TexelSpan(const SpanKernels& k, u32* d, const i32* idx, i32 n, const u32* tex, const Shading& shade, u32 colour)
{
    if (shade.flat) {
        for (i32 i = 0; i < n; ++i) Blend(d[i], Source(shade, true, tex[idx[i]], colour), shade.blend);
        return;
    }
    k.texelRun[TexturedRowKind(shade, colour)](d, idx, n, tex, colour, shade.blend == 3 ? ~0u : 0u);
}

const SpanKernels& SpansOf(RasterKernels kernels)
{
    switch (kernels) {
    case RasterKernels::Avx512: return kAvx512Spans;
    case RasterKernels::Avx2: return kAvx2Spans;
    default: return portable::kSpans;
    }
}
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
    SetKernels(kBestKernels);
}

RasterKernels BestKernels()
{
    return kBestKernels;
}

void Raster::SetKernels(RasterKernels kernels)
{
    m_kernels = std::min(kernels, kBestKernels);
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
    const SpanKernels& spans = SpansOf(m_kernels);
    for (i32 y = t; y < b; ++y) Fill(spans, f.pixels + size_t(y) * f.width + l, size_t(std::max(0, r - l)), colour);
}

void Raster::Finish()
{
    if (!m_clear.pixels) return;
    const SpanKernels& spans = SpansOf(m_kernels);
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
            if (!m_general) FillSpan(SpansOf(m_kernels), row + xl, xr - xl, src, shade.blend);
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
        SpansOf(m_kernels).blockOpaque(block, f.width, tex.argb, m_rowTable.data(), cols[0], n, yb - yt);
        return true;
    }
    if (contiguous && (plain || greyAlpha)) {
        const u32 bk = plain ? 255u : k, bca = plain ? 255u : ca, keepAlpha = shade.blend == 3 ? ~0u : 0u;
        if (Wide()) {
            BlockAlphaAvx512(block, f.width, tex.argb, m_rowTable.data(), cols[0], n, yb - yt, bk, bca, keepAlpha,
                             f.pixels + size_t(f.width) * size_t(f.height), tex.argb + size_t(tw) * size_t(th));
        } else {
            SpansOf(m_kernels).blockAlpha(block, f.width, tex.argb, m_rowTable.data(), cols[0], n, yb - yt, bk, bca,
                                          keepAlpha);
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
        const SpanKernels& spans = SpansOf(m_kernels);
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

// A triangle made ready for the wide pass: its edges and texel map, and its pending rows.
struct WideJob {
    TriangleEdge e[3];
    TexelMap map;
    WideTriangle w;
    const std::vector<PendingRow>* pending = nullptr;
};

__attribute__((always_inline)) inline bool Raster::TriangleWorkBody(Frame& f, const Shading& shade,
                                                                    const TexelSource& tex, const RasterVertex& a,
                                                                    const RasterVertex& b, const RasterVertex& c,
                                                                    TriangleMode mode, WideJob* job)
{
    const SpanKernels& spans = SpansOf(m_kernels);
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
        // The AVX2 and AVX-512 rows of a grey colour read texels scaled by it already, where the
        // texture's owner keeps them.
        const u32 k = (map.colour >> 16) & 255;
        if ((m_kernels == RasterKernels::Avx2 || Wide()) && !m_general && (rowKind == 0 || rowKind == 2) && k != 255 &&
            tex.scaled)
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
            if (s == 0 && Wide() && (rowKind == 0 || rowKind == 2)) {
                s = GreyRowAvx512(row + x0, n, fu0, fv0, u32(margin), map, rowKind == 0);
                if (s == n) return;
            } else if (s == 0 && m_kernels == RasterKernels::Avx2 && (rowKind == 0 || rowKind == 2)) {
                s = GreyRowAvx2(row + x0, n, fu0, fv0, u32(margin), map, rowKind == 0);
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
        (Wide() || m_kernels == RasterKernels::Avx2)) {
        const double us[3] = {a.u * tw, b.u * tw, c.u * tw}, vs[3] = {a.v * th, b.v * th, c.v * th};
        const i32 u0 = std::clamp(i32(std::floor(std::min({us[0], us[1], us[2]}))) - 1, 0, tw - 1);
        const i32 u1 = std::clamp(i32(std::floor(std::max({us[0], us[1], us[2]}))) + 1, 0, tw - 1);
        const i32 t0 = std::clamp(i32(std::floor(std::min({vs[0], vs[1], vs[2]}))) - 1, 0, th - 1);
        const i32 t1 = std::clamp(i32(std::floor(std::max({vs[0], vs[1], vs[2]}))) + 1, 0, th - 1);
        opaqueTexels = tex.opaque(tex.owner, u0, t0, u1, t1);
    }
    // Rows solved several at a time, on the AVX-512 or the AVX2 kernels (edges they can solve);
    // the wide pass draws a textured triangle's grey rows so.
    bool solvable = (Wide() || m_kernels == RasterKernels::Avx2) && !m_general;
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
        for (const PendingRow& p : *job->pending) scalarRow(p.y, p.drawn);
        return true;
    }
    // An untextured triangle's rows found several at a time on the wide kernels, each run then
    // filled as the scalar rows fill it.
    if (!wide && solvable && !textured && (uniform || fastColour)) {
        // (No texel coordinates.)
        WideTriangle t = wideOf(e, nullptr);
        t.au = t.av = t.dux = t.duy = t.dvx = t.dvy = t.tw = t.th = 0;
        m_runs.clear();
        if (Wide()) RowRunsAvx512(t, m_runs);
        else RowRunsAvx2(t, m_runs);
        for (const RowRun& r : m_runs) {
            if (r.x0 < r.x1) drawRun(r.y, r.x0, r.x1, 0);
            else scalarRow(r.y, 0);
        }
        return true;
    }
    if (!wide) {
        for (i32 y = yt; y < yb; ++y) scalarRow(y, 0);
        return true;
    }
    m_pending.clear();
    if (Wide()) GreyTriangleAvx512(wideOf(e, &map), m_pending);
    else GreyTriangleAvx2(wideOf(e, &map), m_pending);
    for (const PendingRow& p : m_pending) scalarRow(p.y, p.drawn);
    return true;
}

// The newer instruction sets round (floor, ceil) in one instruction; products are never fused
// with sums (the build turns contraction off), so every result stays the same.
__attribute__((target("arch=x86-64-v3"))) bool Raster::TriangleWorkV3(Frame& f, const Shading& shade,
                                                                       const TexelSource& tex, const RasterVertex& a,
                                                                       const RasterVertex& b, const RasterVertex& c,
                                                                       TriangleMode mode, WideJob* job)
{
    return TriangleWorkBody(f, shade, tex, a, b, c, mode, job);
}

bool Raster::TriangleWorkPortable(Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                                  const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job)
{
    return TriangleWorkBody(f, shade, tex, a, b, c, mode, job);
}

bool Raster::TriangleWork(Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                          const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job)
{
    return m_kernels != RasterKernels::Portable && kHasV3 ? TriangleWorkV3(f, shade, tex, a, b, c, mode, job)
                                                          : TriangleWorkPortable(f, shade, tex, a, b, c, mode, job);
}

void Raster::Quad(Frame& f, const Shading& shade, const TexelSource& tex, const RasterVertex q[4])
{
    if (TryBlit(f, shade, tex, q)) return;
    Finish();
    if ((Wide() || m_kernels == RasterKernels::Avx2) && !m_general) {
        // Both triangles on the wide pass together, when both can take it.
        WideJob j1, j2;
        // (Texture and shading are the quad's; its triangles' colours must agree too.)
        if (TriangleWork(f, shade, tex, q[0], q[1], q[2], TriangleMode::Prepare, &j1) &&
            TriangleWork(f, shade, tex, q[1], q[3], q[2], TriangleMode::Prepare, &j2) && j1.map.colour == j2.map.colour) {
            // A row of both runs is worked as one with the first one's opaqueMode: stored without a
            // blend only where both triangles' texels are known to be opaque.
            j1.w.opaqueMode = j2.w.opaqueMode = j1.w.opaqueMode && j2.w.opaqueMode;
            m_pending.clear();
            m_pending2.clear();
            if (Wide()) GreyQuadAvx512(j1.w, j2.w, m_pending, m_pending2);
            else GreyQuadAvx2(j1.w, j2.w, m_pending, m_pending2);
            j1.pending = &m_pending;
            j2.pending = &m_pending2;
            if (!m_pending.empty()) TriangleWork(f, shade, tex, q[0], q[1], q[2], TriangleMode::Pending, &j1);
            if (!m_pending2.empty()) TriangleWork(f, shade, tex, q[1], q[3], q[2], TriangleMode::Pending, &j2);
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
    const SpanKernels& spans = SpansOf(m_kernels);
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

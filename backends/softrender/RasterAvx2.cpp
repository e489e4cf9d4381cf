// The raster's AVX2 kernels (for processors that have it, most of those without AVX-512): the
// grey rows eight pixels at a time (texels read from a window of 4 x 4 where a block's lie in
// one), the rows of triangles and quads four at a time, the gradient rows in fixed point, and
// the portable rows built for the set.
#include <immintrin.h>

#include "backends/softrender/BlendRows.h"
#include "backends/softrender/RasterWide.h"

namespace SoftRender {
namespace {

// Parts of the row kernels, inlined into their loops.
#define ZIZ_INLINE __attribute__((always_inline)) inline
constexpr i32 kLanes2 = 8;

// Div255x2 in each lane.
ZIZ_INLINE __m256i Div255x2v(__m256i x, __m256i mask, __m256i bias)
{
    x = _mm256_add_epi32(x, bias);
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(x, _mm256_and_si256(_mm256_srli_epi32(x, 8), mask)), 8),
                            mask);
}

ZIZ_INLINE __m256i load(const void* p)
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

ZIZ_INLINE void MakeAvx2Map(const TexelMap& m, Avx2Map& a)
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
ZIZ_INLINE Lanes8 LanesAt(i64 u, i64 v, const Avx2Map& a)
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

ZIZ_INLINE MarginTest MarginOf(u32 margin)
{
    return {_mm256_set1_epi32(i32(margin)), _mm256_set1_epi32(i32(2 * margin))};
}

// All ones in the lanes whose coordinates lie within the margin of a texel edge in u or v.
ZIZ_INLINE __m256i NearLanes(const Lanes8& c, const MarginTest& t)
{
    const __m256i least = _mm256_min_epu32(_mm256_add_epi32(c.uLo, t.margin), _mm256_add_epi32(c.vLo, t.margin));
    return _mm256_cmpeq_epi32(_mm256_min_epu32(least, t.width), least);
}

// Lanes of b where the top bit of which is set, else of a.
ZIZ_INLINE __m256i Pick(__m256i a, __m256i b, __m256i which)
{
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(which)));
}

// The texels at 4 x 4 window positions at (column + 4 row, bits 0 to 3) of the rows at corner.
ZIZ_INLINE __m256i WindowTexels(const u32* corner, size_t tw, __m256i at)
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
ZIZ_INLINE __m256i GatherTexels(const TexelMap& m, const Lanes8& c, __m256i live, bool whole)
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
__attribute__((noinline)) void GatherBlock(const Avx2Map& a, i64 ub, i64 vb, u32* out)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        GatherTexels(*a.m, LanesAt(ub, vb, a), _mm256_set1_epi32(-1), true));
}

// The live lanes of out into dd.
ZIZ_INLINE void StoreLanes(u32* __restrict dd, bool whole, __m256i live, __m256i out)
{
    if (whole) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dd), out);
    else _mm256_maskstore_epi32(reinterpret_cast<int*>(dd), live, out);
}

// Texels t through Source and Blend of the grey rows into the block's live pixels at dd
// (whole: all 8; live: all ones in the live lanes, liveBits their bits). Opaque: stored
// without a blend (blend mode 1, or texels known opaque); Plain: the colour's grey level is
// 255 or the texels are scaled by it already.
template <bool Opaque, bool Plain>
ZIZ_INLINE void GreyStore(const TexelMap& m, u32* __restrict dd, __m256i t, bool whole, __m256i live, int liveBits)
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
ZIZ_INLINE i32 WholeBlocks(u32* __restrict d, i32 b, i32 end, i64& ub, i64& vb, const Avx2Map& a,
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
ZIZ_INLINE bool PartBlock(u32* __restrict dd, i32 count, const Lanes8& c, const MarginTest& mt, i32 u0, i32 v0,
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
ZIZ_INLINE i32 OpaqueRun(u32* __restrict d, i32 len, i64 u, i64 v, const Avx2Map& a, const MarginTest& mt)
{
    const TexelMap& m = *a.m;
    if (len < kLanes2) {
        const i32 u0 = Min(i32(u >> 32), i32((u + m.stepU[len - 1]) >> 32));
        const i32 v0 = Min(i32(v >> 32), i32((v + m.stepV[len - 1]) >> 32));
        return PartBlock<true, Plain>(d, len, LanesAt(u, v, a), mt, u0, v0, a) ? len : 0;
    }
    const i32 whole = len & ~(kLanes2 - 1);
    i64 ub = u, vb = v;
    i64 ul = u + m.du * (len - kLanes2), vl = v + m.dv * (len - kLanes2);
    // The coordinates change monotonically along the run: each block's least ones lie between
    // those of its first and last pixels, and its window inside the texture when theirs do.
    const i64 uE = u + m.du * (len - 1), vE = v + m.dv * (len - 1);
    const bool inside = a.window && Min(u, uE) >> 32 >= 0 && Min(v, vE) >> 32 >= 0 &&
                        Max(u, uE) >> 32 <= i64(m.tw) - 4 && Max(v, vE) >> 32 <= i64(m.th) - 4;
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
ZIZ_INLINE i32 GreyRunsAvx2Of(const GreyRuns& r)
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
        const i32 count = Min(kLanes2, n - b), left = n1 - b;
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
        if (!PartBlock<Opaque, Plain>(r.d + b, count, c, mt, Min(uF, uL), Min(vF, vL), a1)) return b;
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
        const i32 u0 = Min(i32(ub >> 32), i32((ub + m2.stepU[count - 1]) >> 32));
        const i32 v0 = Min(i32(vb >> 32), i32((vb + m2.stepV[count - 1]) >> 32));
        if (!PartBlock<Opaque, Plain>(r.d + b, count, LanesAt(ub, vb, a2), mt, u0, v0, a2)) return b;
    }
    return n;
}

i32 GreyRunsAvx2(const GreyRuns& r, bool opaqueMode)
{
    if (r.n <= 0) return r.n;
    const bool plain = PlainGrey(*r.a1->m);
    if (opaqueMode) return plain ? GreyRunsAvx2Of<true, true>(r) : GreyRunsAvx2Of<true, false>(r);
    return plain ? GreyRunsAvx2Of<false, true>(r) : GreyRunsAvx2Of<false, false>(r);
}

// One run of n pixels by map a.
i32 GreyRowAvx2(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const Avx2Map& a, bool opaqueMode)
{
    return GreyRunsAvx2({d, n, n, u, v, u, v, margin, margin, &a, &a}, opaqueMode);
}

// The same by map m.
i32 GreyRowAvx2(u32* __restrict d, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m, bool opaqueMode)
{
    Avx2Map a;
    MakeAvx2Map(m, a);
    return GreyRowAvx2(d, n, u, v, margin, a, opaqueMode);
}

// Whether each of four rows passes edge E at the pixel whose left side is at x (bit j: row j).
ZIZ_INLINE int Passes4(const TriangleEdge& E, __m256d x, __m256d bpy)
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
ZIZ_INLINE __m256i Truncated(__m256d x)
{
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_epi64(
        _mm256_castpd_si256(_mm256_add_pd(_mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), magic)),
        _mm256_castpd_si256(magic));
}

inline void SolveRows4(const WideTriangle& t, i32 y0, Rows4& out)
{
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const i32 first = Max(t.yt - y0, 0), stop = Min(t.yb - y0, 4);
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

// The AVX2 kernels for the rows of triangles and quads (RasterWide.h), four rows at a time.
struct Avx2Set {
    using Rows = Rows4;
    using Map = Avx2Map;
    static constexpr i32 kRows = 4;
    ZIZ_INLINE static void Solve(const WideTriangle& t, i32 y0, Rows4& r) { SolveRows4(t, y0, r); }
    ZIZ_INLINE static void MakeMap(const TexelMap& m, Avx2Map& a) { MakeAvx2Map(m, a); }
    template <bool Opaque, bool Plain>
    ZIZ_INLINE static i32 Run(u32* d, i32 n, i64 u, i64 v, u32 margin, const Avx2Map& a)
    {
        return GreyRunsAvx2Of<Opaque, Plain>({d, n, n, u, v, u, v, margin, margin, &a, &a});
    }
    template <bool Opaque, bool Plain>
    ZIZ_INLINE static i32 Run2(u32* d, i32 n, i32 n1, i64 u1, i64 v1, u32 margin1, const Avx2Map& a1, i64 u2, i64 v2,
                               u32 margin2, const Avx2Map& a2)
    {
        return GreyRunsAvx2Of<Opaque, Plain>({d, n, n1, u1, v1, u2, v2, margin1, margin2, &a1, &a2});
    }
};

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
ZIZ_INLINE bool GradientBlocks(const GradientRowJob& job, const GradientChannel* ch, int m)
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
        for (i32 p = i; p < Min(i + 8, job.n); ++p) {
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
inline i32 RoundHalfAway(double x)
{
    double r = std::trunc(x);
    const double f = x - r;
    if (f >= 0.5) r += 1;
    else if (f <= -0.5) r -= 1;
    return i32(r);
}
#undef ZIZ_INLINE

} // namespace

ZIZ_SPAN_KERNELS(avx2, __attribute__((flatten)))

// GradientRowBody for AVX2, the same values: the channels in fixed point eight pixels at a
// time, the pixels near a whole number worked out exactly on the spot (as the body does, and
// as the body's exact channel gives them elsewhere). A channel takes as many bits of fraction
// (23 to 16) as its values along the row leave room for; rows whose channels reach further
// take the body as built for AVX2.
bool GradientRowAvx2(u32* __restrict out, u32* __restrict unsure, i32 n,
                                                     const double* cs, const double* ks, double eps)
{
    const i32 whole = (n + kBlock - 1) / kBlock * kBlock;
    int shift[4] = {};
    for (int s = 0; s < 4; ++s) {
        if (ks[s] == 0) continue;
        // |C + K i| < 2^31 for every i below whole (each rounding adds at most half a unit).
        const double reach = Max(std::fabs(cs[s]), std::fabs(cs[s] + ks[s] * whole)) + 1.0;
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

// The portable rows built for AVX2, with the blends, the fill and the gradient rows written by
// hand, and the wide rows.
const SpanKernels kAvx2Spans = [] {
    SpanKernels k = avx2::kSpans;
    k.blendSpan = BlendSpanAvx2;
    k.blendColours = BlendColoursAvx2;
    k.blockAlpha = BlockAlphaAvx2;
    k.fill = FillAvx2;
    k.gradientRow = GradientRowAvx2;
    k.greyRow = GreyRowAvx2;
    k.greyTriangle = GreyTriangle<Avx2Set>;
    k.greyQuad = GreyQuad<Avx2Set>;
    k.rowRuns = RowRuns<Avx2Set>;
    return k;
}();

} // namespace SoftRender

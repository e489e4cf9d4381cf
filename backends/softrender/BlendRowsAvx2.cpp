// The blend rows built for AVX2 (for processors that have it).
#include <immintrin.h>

#include "backends/softrender/BlendRows.h"

namespace SoftRender {
namespace {

#define ZIZ_INLINE __attribute__((always_inline)) inline

// (t + (t >> 8)) >> 8 of each 16-bit t (t < 65536 - 255): (t 257) >> 16.
ZIZ_INLINE __m256i Div255Rounded(__m256i t)
{
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// The blended channels of four pixels (16-bit lanes) of colours s over o, each by its alpha.
ZIZ_INLINE __m256i BlendHalf(__m256i s, __m256i o)
{
    // Each pixel's alpha in its four lanes.
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m256i na = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    const __m256i t = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(o, na)),
                                       _mm256_set1_epi16(128));
    return Div255Rounded(t);
}

// Colours s blended over o, each by its alpha (0 leaves o).
ZIZ_INLINE __m256i BlendEach(__m256i s, __m256i o)
{
    const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi32(i32(0xFF000000u));
    const __m256i lo = BlendHalf(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(o, zero));
    const __m256i hi = BlendHalf(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(o, zero));
    const __m256i blended = _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque);
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(s, opaque), zero);
    return _mm256_blendv_epi8(blended, o, clear);
}

// One colour (c a + 128 per channel in s16) blended over o by na = 255 - a.
ZIZ_INLINE __m256i BlendOne(__m256i o, __m256i s16, __m256i na)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = Div255Rounded(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(o, zero), na), s16));
    const __m256i hi = Div255Rounded(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(o, zero), na), s16));
    return _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(i32(0xFF000000u)));
}

// The same for 255 - a below 128, without unpacking: the channels of even and of odd bytes
// times na (one product a 16-bit lane), plus c a + 128 of each (even16, odd16).
ZIZ_INLINE __m256i BlendOneNarrow(__m256i o, __m256i even16, __m256i odd16, __m256i naEven, __m256i naOdd)
{
    const __m256i even = Div255Rounded(_mm256_add_epi16(_mm256_maddubs_epi16(o, naEven), even16));
    const __m256i odd = Div255Rounded(_mm256_add_epi16(_mm256_maddubs_epi16(o, naOdd), odd16));
    return _mm256_or_si256(_mm256_or_si256(even, _mm256_slli_epi16(odd, 8)), _mm256_set1_epi32(i32(0xFF000000u)));
}

// Lanes 0 to n - 1 (n below 8) set.
ZIZ_INLINE __m256i FirstLanes(i32 n)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Texels of four pixels (16-bit lanes) scaled by k16 and their alpha by ca16 (keep: alpha
// alone), blended over o by it; out the scaled alpha in each pixel's four lanes.
template <bool Keep, bool Scale>
ZIZ_INLINE __m256i TexelHalf(__m256i t, __m256i o, __m256i k16, __m256i ca16, __m256i& alpha)
{
    const __m256i bias = _mm256_set1_epi16(128);
    __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(t, 0xFF), 0xFF);
    if (!Keep) a = Div255Rounded(_mm256_add_epi16(_mm256_mullo_epi16(a, ca16), bias));
    if (Scale) t = Div255Rounded(_mm256_add_epi16(_mm256_mullo_epi16(t, k16), bias));
    alpha = a;
    const __m256i na = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    return Div255Rounded(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(t, a), _mm256_mullo_epi16(o, na)), bias));
}

template <bool Keep, bool Scale>
ZIZ_INLINE __m256i TexelBlend(__m256i t, __m256i o, __m256i k16, __m256i ca16)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i alo, ahi;
    const __m256i lo = TexelHalf<Keep, Scale>(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(o, zero), k16, ca16, alo);
    const __m256i hi = TexelHalf<Keep, Scale>(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(o, zero), k16, ca16, ahi);
    const __m256i blended = _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(i32(0xFF000000u)));
    // Alpha 0 leaves the pixel as it was.
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_packus_epi16(alo, ahi), zero);
    return _mm256_blendv_epi8(blended, o, clear);
}

template <bool Keep, bool Scale>
ZIZ_INLINE void BlockAlphaOf(u32* d, i32 pitch, const u32* tex, const i32* rowOffsets, i32 col0, i32 n, i32 rows,
                                  u32 k, u32 ca)
{
    const __m256i k16 = _mm256_set1_epi16(i16(k)), ca16 = _mm256_set1_epi16(i16(ca));
    const __m256i alphas = _mm256_set1_epi32(i32(0xFF000000u));
    for (i32 r = 0; r < rows; ++r) {
        u32* dd = d + size_t(r) * size_t(pitch);
        const u32* s = tex + rowOffsets[r] + col0;
        i32 i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            // Eight clear texels (much of a letter's cell) leave the pixels as they are.
            if (_mm256_testz_si256(t, alphas)) continue;
            const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dd + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dd + i), TexelBlend<Keep, Scale>(t, o, k16, ca16));
        }
        if (i < n) {
            const __m256i live = FirstLanes(n - i);
            int* at = reinterpret_cast<int*>(dd + i);
            const __m256i t = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), live);
            _mm256_maskstore_epi32(at, live, TexelBlend<Keep, Scale>(t, _mm256_maskload_epi32(at, live), k16, ca16));
        }
    }
}

#undef ZIZ_INLINE

} // namespace

void BlendSpanAvx2(u32* d, i32 n, u32 src)
{
    const u32 a = src >> 24;
    // Per channel c a + 128 and 255 - a, as 16-bit lanes of two pixels.
    const __m256i s16 = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(_mm256_set1_epi32(i32(src)), _mm256_setzero_si256()),
                           _mm256_set1_epi16(i16(a))),
        _mm256_set1_epi16(128));
    const __m256i na = _mm256_set1_epi16(i16(255 - a));
    i32 i = 0;
    if (255 - a < 128) {
        // Bytes times 255 - a through the signed multiplier of unsigned bytes, no sum over 2^15.
        const __m256i naEven = _mm256_set1_epi16(i16(255 - a)), naOdd = _mm256_set1_epi16(i16((255 - a) << 8));
        const u32 c[4] = {src & 255, (src >> 8) & 255, (src >> 16) & 255, 0};
        const __m256i even16 = _mm256_set1_epi32(i32((c[0] * a + 128) | (c[2] * a + 128) << 16));
        const __m256i odd16 = _mm256_set1_epi32(i32((c[1] * a + 128) | (c[3] * a + 128) << 16));
        for (; i + 16 <= n; i += 16) {
            const __m256i o0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
            const __m256i o1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), BlendOneNarrow(o0, even16, odd16, naEven, naOdd));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), BlendOneNarrow(o1, even16, odd16, naEven, naOdd));
        }
    }
    for (; i + 8 <= n; i += 8) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), BlendOne(o, s16, na));
    }
    if (i < n) {
        // The last few through masks: lanes past n are neither read nor written.
        const __m256i live = FirstLanes(n - i);
        int* at = reinterpret_cast<int*>(d + i);
        _mm256_maskstore_epi32(at, live, BlendOne(_mm256_maskload_epi32(at, live), s16, na));
    }
}

void BlendColoursAvx2(u32* d, const u32* src, i32 n, u32 mode)
{
    i32 i = 0;
    if (mode == 1) {
        const __m256i opaque = _mm256_set1_epi32(i32(0xFF000000u));
        for (; i + 8 <= n; i += 8) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_or_si256(s, opaque));
        }
        if (i < n) {
            const __m256i live = FirstLanes(n - i);
            const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), live);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), live, _mm256_or_si256(s, opaque));
        }
        return;
    }
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), BlendEach(s, o));
    }
    if (i < n) {
        const __m256i live = FirstLanes(n - i);
        int* at = reinterpret_cast<int*>(d + i);
        const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), live);
        _mm256_maskstore_epi32(at, live, BlendEach(s, _mm256_maskload_epi32(at, live)));
    }
}

void BlockAlphaAvx2(u32* d, i32 pitch, const u32* tex, const i32* rowOffsets, i32 col0, i32 n, i32 rows, u32 k,
                             u32 ca, u32 keepAlpha)
{
    // (A texel times 255 / 255 is the texel: k 255 scales nothing.)
    const bool keep = keepAlpha != 0, scale = k != 255;
    if (keep && scale) BlockAlphaOf<true, true>(d, pitch, tex, rowOffsets, col0, n, rows, k, ca);
    else if (keep) BlockAlphaOf<true, false>(d, pitch, tex, rowOffsets, col0, n, rows, k, ca);
    else if (scale) BlockAlphaOf<false, true>(d, pitch, tex, rowOffsets, col0, n, rows, k, ca);
    else BlockAlphaOf<false, false>(d, pitch, tex, rowOffsets, col0, n, rows, k, ca);
}

void FillAvx2(u32* d, size_t n, u32 colour)
{
    const __m256i c = _mm256_set1_epi32(i32(colour));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 24), c);
    }
    for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), c);
    if (i < n) _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), FirstLanes(i32(n - i)), c);
}


const BlendRowSet kBlendRowsAvx2 = {BlendSpanAvx2, BlendColoursAvx2, BlockAlphaAvx2, FillAvx2};

} // namespace SoftRender

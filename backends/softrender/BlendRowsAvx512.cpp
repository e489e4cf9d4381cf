// The blend rows built for AVX-512 (F and BW; for processors that have it): those of AVX2 on 64
// bytes, the last pixels through masks.
#include <immintrin.h>

#include "backends/softrender/BlendRows.h"

namespace SoftRender {
namespace {

#define ZIZ_INLINE __attribute__((always_inline)) inline

// Multiplying by 257 and keeping the high 16 bits divides by 255 without a division. The largest
// sum a blend makes is 255 * 255 + 128 = 65153, which fits an unsigned lane and gives 255.
ZIZ_INLINE __m512i Div255Rounded(__m512i t)
{
    return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
}

ZIZ_INLINE __m512i BlendHalf(__m512i s, __m512i o)
{
    // Within each group of four lanes the fourth holds the pixel's alpha, and 0xFF picks that lane
    // for all four.
    const __m512i a = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m512i na = _mm512_sub_epi16(_mm512_set1_epi16(255), a);
    const __m512i t = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(s, a), _mm512_mullo_epi16(o, na)),
                                       _mm512_set1_epi16(128));
    return Div255Rounded(t);
}

ZIZ_INLINE __m512i BlendEach(__m512i s, __m512i o)
{
    const __m512i zero = _mm512_setzero_si512(), opaque = _mm512_set1_epi32(i32(0xFF000000u));
    // Unpacking and packing both work inside each 128-bit block, so the pixels return to their own
    // places without a permute.
    const __m512i lo = BlendHalf(_mm512_unpacklo_epi8(s, zero), _mm512_unpacklo_epi8(o, zero));
    const __m512i hi = BlendHalf(_mm512_unpackhi_epi8(s, zero), _mm512_unpackhi_epi8(o, zero));
    const __m512i blended = _mm512_or_si512(_mm512_packus_epi16(lo, hi), opaque);
    // Alpha 0 leaves the pixel as it was.
    return _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(s, opaque), blended, o);
}

ZIZ_INLINE __m512i BlendOne(__m512i o, __m512i s16, __m512i na)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = Div255Rounded(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(o, zero), na), s16));
    const __m512i hi = Div255Rounded(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(o, zero), na), s16));
    return _mm512_or_si512(_mm512_packus_epi16(lo, hi), _mm512_set1_epi32(i32(0xFF000000u)));
}

// The multiplier takes the second operand's bytes as signed and saturates its sums, so 255 - a
// must stay at most 127: 255 * 127 = 32385 still fits. One byte of each weight pair is zero, which
// drops the neighbouring channel from the sum.
ZIZ_INLINE __m512i BlendOneNarrow(__m512i o, __m512i even16, __m512i odd16, __m512i naEven, __m512i naOdd)
{
    const __m512i even = Div255Rounded(_mm512_add_epi16(_mm512_maddubs_epi16(o, naEven), even16));
    const __m512i odd = Div255Rounded(_mm512_add_epi16(_mm512_maddubs_epi16(o, naOdd), odd16));
    return _mm512_or_si512(_mm512_or_si512(even, _mm512_slli_epi16(odd, 8)), _mm512_set1_epi32(i32(0xFF000000u)));
}

// Lanes 0 to n - 1 (n below 16).
ZIZ_INLINE __mmask16 FirstLanes16(i32 n)
{
    // For n = 3 this is 8 - 1 = 7, the three lowest bits; n = 0 gives an empty mask.
    return __mmask16((1u << n) - 1);
}

#undef ZIZ_INLINE

} // namespace

void BlendSpanAvx512(u32* d, i32 n, u32 src)
{
    const u32 a = src >> 24;
    i32 i = 0;
    // True for a of 128 and more. This path also finishes the row's tail itself, so the wider
    // constants below are made only for smaller alphas.
    if (255 - a < 128) {
        const __m512i naEven = _mm512_set1_epi16(i16(255 - a)), naOdd = _mm512_set1_epi16(i16((255 - a) << 8));
        const u32 c[4] = {src & 255, (src >> 8) & 255, (src >> 16) & 255, 0};
        // Two channels share one 32-bit value, the third byte's in the upper half. Neither sum
        // passes 65153, so nothing carries across: src 0x80FF0000 gives 0x80000080.
        const __m512i even16 = _mm512_set1_epi32(i32((c[0] * a + 128) | (c[2] * a + 128) << 16));
        const __m512i odd16 = _mm512_set1_epi32(i32((c[1] * a + 128) | (c[3] * a + 128) << 16));
        for (; i + 16 <= n; i += 16)
            _mm512_storeu_si512(d + i, BlendOneNarrow(_mm512_loadu_si512(d + i), even16, odd16, naEven, naOdd));
        if (i < n) {
            // Lanes outside the mask are neither read nor written, so the row may end right at the
            // edge of its memory.
            const __mmask16 live = FirstLanes16(n - i);
            _mm512_mask_storeu_epi32(d + i, live,
                                     BlendOneNarrow(_mm512_maskz_loadu_epi32(live, d + i), even16, odd16, naEven, naOdd));
        }
        return;
    }
    // The unpacked colour repeats for each pixel, so one constant serves both the low and the high
    // half in BlendOne.
    const __m512i s16 = _mm512_add_epi16(
        _mm512_mullo_epi16(_mm512_unpacklo_epi8(_mm512_set1_epi32(i32(src)), _mm512_setzero_si512()),
                           _mm512_set1_epi16(i16(a))),
        _mm512_set1_epi16(128));
    const __m512i na = _mm512_set1_epi16(i16(255 - a));
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(d + i, BlendOne(_mm512_loadu_si512(d + i), s16, na));
    if (i < n) {
        const __mmask16 live = FirstLanes16(n - i);
        _mm512_mask_storeu_epi32(d + i, live, BlendOne(_mm512_maskz_loadu_epi32(live, d + i), s16, na));
    }
}

void BlendColoursAvx512(u32* d, const u32* src, i32 n, u32 mode)
{
    i32 i = 0;
    if (mode == 1) {
        const __m512i opaque = _mm512_set1_epi32(i32(0xFF000000u));
        for (; i + 16 <= n; i += 16) _mm512_storeu_si512(d + i, _mm512_or_si512(_mm512_loadu_si512(src + i), opaque));
        if (i < n) {
            const __mmask16 live = FirstLanes16(n - i);
            _mm512_mask_storeu_epi32(d + i, live, _mm512_or_si512(_mm512_maskz_loadu_epi32(live, src + i), opaque));
        }
        return;
    }
    // Both rows are loaded before the store of the same step.
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_si512(d + i, BlendEach(_mm512_loadu_si512(src + i), _mm512_loadu_si512(d + i)));
    if (i < n) {
        const __mmask16 live = FirstLanes16(n - i);
        _mm512_mask_storeu_epi32(d + i, live,
                                 BlendEach(_mm512_maskz_loadu_epi32(live, src + i), _mm512_maskz_loadu_epi32(live, d + i)));
    }
}

void FillAvx512(u32* d, size_t n, u32 colour)
{
    const __m512i c = _mm512_set1_epi32(i32(colour));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        _mm512_storeu_si512(d + i, c);
        _mm512_storeu_si512(d + i + 16, c);
        _mm512_storeu_si512(d + i + 32, c);
        _mm512_storeu_si512(d + i + 48, c);
    }
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(d + i, c);
    // Fewer than 16 pixels remain here, so the cast to i32 loses nothing even for a huge n. With n
    // = 70, one step of 64 leaves 6 for the mask.
    if (i < n) _mm512_mask_storeu_epi32(d + i, FirstLanes16(i32(n - i)), c);
}


// The order must follow the fields of BlendRowSet. The null entry is blockAlpha, so a caller has
// to test it before use and take the raster's own rows instead.
const BlendRowSet kBlendRowsAvx512 = {BlendSpanAvx512, BlendColoursAvx512, nullptr, FillAvx512};

} // namespace SoftRender

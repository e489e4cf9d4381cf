// The picture scaler's rows built for AVX-512 (for processors that have it).
#include <cstdint>

#include <immintrin.h>

#include "backends/softrender/ScaleRows.h"

namespace SoftRender {
namespace {

// Takes up to 16 neighbouring source pixels in one load and spreads them by the relative columns,
// which therefore must have been made for blocks of 16.
void RowAvx512(const ScaleRow& r)
{
    for (i32 x = 0; x < r.width; x += 16) {
        const i32 base = i32(r.columns[x]);
        const i32 avail = r.srcWidth - base;
        // Lanes masked out are not read, so a load near the row's end stays inside it: 5 pixels
        // left give the mask 0x1F. The full case stands apart because a shift by 32 or more is
        // undefined.
        const __mmask16 load = avail >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << avail) - 1u);
        const i32 left = r.width - x;
        const __mmask16 rest = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1u);
        const __m512i pixels = _mm512_maskz_loadu_epi32(load, r.src + base);
        const __m512i index = _mm512_maskz_loadu_epi32(rest, r.relative + x);
        _mm512_mask_storeu_epi32(r.dst + x, rest, _mm512_maskz_permutexvar_epi32(rest, index, pixels));
    }
}

void RowGatherAvx512(const ScaleRow& r)
{
    // The mask also covers the last partial block, so no scalar loop follows.
    for (i32 x = 0; x < r.width; x += 16) {
        const i32 left = r.width - x;
        const __mmask16 rest = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1u);
        const __m512i index = _mm512_maskz_loadu_epi32(rest, r.columns + x);
        const __m512i pixels = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), rest, index, r.src, 4);
        _mm512_mask_storeu_epi32(r.dst + x, rest, pixels);
    }
}

void CopyAvx512(u32* dst, const u32* src, i32 width)
{
    i32 x = 0;
    // Streaming stores need an address on a 64-byte boundary and fault otherwise; single pixels
    // lead up to it.
    for (; x < width && (reinterpret_cast<uintptr_t>(dst + x) & 63) != 0; ++x) dst[x] = src[x];
    for (; x + 16 <= width; x += 16) _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + x), _mm512_loadu_si512(src + x));
    for (; x < width; ++x) dst[x] = src[x];
}

void Fence()
{
    _mm_sfence();
}

} // namespace

const ScaleKernels kScaleAvx512 = {RowAvx512, 16, RowGatherAvx512, CopyAvx512, Fence};

} // namespace SoftRender

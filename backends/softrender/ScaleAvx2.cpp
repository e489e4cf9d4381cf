// The picture scaler's rows built for AVX2 (for processors that have it).
#include <cstdint>

#include <immintrin.h>

#include "backends/softrender/ScaleRows.h"

namespace SoftRender {
namespace {

// Enlarging, a block of 8 destination pixels takes at most 8 neighbouring source pixels:
// one load and one permutation. Loads past the row's end are masked.
void RowAvx2(const ScaleRow& r)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (i32 x = 0; x < r.width; x += 8) {
        const i32 base = i32(r.columns[x]);
        const i32 left = r.width - x;
        const __m256i rest = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lane);
        const __m256i avail = _mm256_cmpgt_epi32(_mm256_set1_epi32(r.srcWidth - base), lane);
        const __m256i pixels = r.srcWidth - base >= 8
                                   ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.src + base))
                                   : _mm256_maskload_epi32(reinterpret_cast<const int*>(r.src + base), avail);
        if (left >= 8) {
            const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.relative + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dst + x), _mm256_permutevar8x32_epi32(pixels, index));
        } else {
            const __m256i index = _mm256_maskload_epi32(reinterpret_cast<const int*>(r.relative + x), rest);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(r.dst + x), rest, _mm256_permutevar8x32_epi32(pixels, index));
        }
    }
}

// Shrinking: the pixels of a block lie further apart, so they are gathered.
void RowGatherAvx2(const ScaleRow& r)
{
    i32 x = 0;
    for (; x + 8 <= r.width; x += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.columns + x));
        const __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.src), index, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dst + x), pixels);
    }
    for (; x < r.width; ++x) r.dst[x] = r.src[r.columns[x]];
}

void CopyAvx2(u32* dst, const u32* src, i32 width)
{
    i32 x = 0;
    for (; x < width && (reinterpret_cast<uintptr_t>(dst + x) & 31) != 0; ++x) dst[x] = src[x];
    for (; x + 8 <= width; x += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)));
    for (; x < width; ++x) dst[x] = src[x];
}

void Fence()
{
    _mm_sfence();
}

} // namespace

const ScaleKernels kScaleAvx2 = {RowAvx2, 8, RowGatherAvx2, CopyAvx2, Fence};

} // namespace SoftRender

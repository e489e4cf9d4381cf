#include "backends/softrender/Scale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZIZ_SCALE_X86 1
#else
#define ZIZ_SCALE_X86 0
#endif

namespace SoftRender {
namespace {

// One destination row from one source row. columns: the source column of each destination
// pixel; relative: the same less the column of the first pixel of its block of `lanes`.
struct Row {
    const u32* src;
    i32 srcWidth;
    const u32* columns;
    const u32* relative;
    u32* dst;
    i32 width;
};
using RowKernel = void (*)(const Row& row);

void RowPortable(const Row& r)
{
    for (i32 x = 0; x < r.width; ++x) r.dst[x] = r.src[r.columns[x]];
}

// Copies a finished row to the window's pixels with stores that bypass the cache: the
// destination is written whole and not read again by this process.
using CopyKernel = void (*)(u32* dst, const u32* src, i32 width);

void CopyPortable(u32* dst, const u32* src, i32 width) { std::memcpy(dst, src, size_t(width) * 4); }

#if ZIZ_SCALE_X86
// Enlarging, a block of 8 destination pixels takes at most 8 neighbouring source pixels:
// one load and one permutation. Loads past the row's end are masked.
__attribute__((target("avx2"))) void RowAvx2(const Row& r)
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
__attribute__((target("avx2"))) void RowGatherAvx2(const Row& r)
{
    i32 x = 0;
    for (; x + 8 <= r.width; x += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.columns + x));
        const __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.src), index, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dst + x), pixels);
    }
    for (; x < r.width; ++x) r.dst[x] = r.src[r.columns[x]];
}

__attribute__((target("avx512f"))) void RowAvx512(const Row& r)
{
    for (i32 x = 0; x < r.width; x += 16) {
        const i32 base = i32(r.columns[x]);
        const i32 avail = r.srcWidth - base;
        const __mmask16 load = avail >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << avail) - 1u);
        const i32 left = r.width - x;
        const __mmask16 rest = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1u);
        const __m512i pixels = _mm512_maskz_loadu_epi32(load, r.src + base);
        const __m512i index = _mm512_maskz_loadu_epi32(rest, r.relative + x);
        _mm512_mask_storeu_epi32(r.dst + x, rest, _mm512_maskz_permutexvar_epi32(rest, index, pixels));
    }
}

__attribute__((target("avx512f"))) void RowGatherAvx512(const Row& r)
{
    for (i32 x = 0; x < r.width; x += 16) {
        const i32 left = r.width - x;
        const __mmask16 rest = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1u);
        const __m512i index = _mm512_maskz_loadu_epi32(rest, r.columns + x);
        const __m512i pixels = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), rest, index, r.src, 4);
        _mm512_mask_storeu_epi32(r.dst + x, rest, pixels);
    }
}

__attribute__((target("avx2"))) void CopyAvx2(u32* dst, const u32* src, i32 width)
{
    i32 x = 0;
    for (; x < width && (reinterpret_cast<uintptr_t>(dst + x) & 31) != 0; ++x) dst[x] = src[x];
    for (; x + 8 <= width; x += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)));
    for (; x < width; ++x) dst[x] = src[x];
}

__attribute__((target("avx512f"))) void CopyAvx512(u32* dst, const u32* src, i32 width)
{
    i32 x = 0;
    for (; x < width && (reinterpret_cast<uintptr_t>(dst + x) & 63) != 0; ++x) dst[x] = src[x];
    for (; x + 16 <= width; x += 16) _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + x), _mm512_loadu_si512(src + x));
    for (; x < width; ++x) dst[x] = src[x];
}

#endif

// The kernel and its block width (0: it needs no relative columns).
RowKernel Pick(RasterKernels kernel, bool enlarging, i32& lanes)
{
    lanes = 0;
#if ZIZ_SCALE_X86
    if (kernel == RasterKernels::Avx512) {
        lanes = enlarging ? 16 : 0;
        return enlarging ? &RowAvx512 : &RowGatherAvx512;
    }
    if (kernel == RasterKernels::Avx2) {
        lanes = enlarging ? 8 : 0;
        return enlarging ? &RowAvx2 : &RowGatherAvx2;
    }
#else
    (void)kernel;
    (void)enlarging;
#endif
    return &RowPortable;
}

CopyKernel PickCopy(RasterKernels kernel)
{
#if ZIZ_SCALE_X86
    if (kernel == RasterKernels::Avx512) return &CopyAvx512;
    if (kernel == RasterKernels::Avx2) return &CopyAvx2;
#else
    (void)kernel;
#endif
    return &CopyPortable;
}

// Fixed-point step of 16 fraction bits from one destination pixel to the next.
u64 Step(i32 from, i32 to) { return (u64(u32(from)) << 16) / u64(u32(to)); }

} // namespace

void PictureScaler::Scale(const u32* src, i32 srcWidth, i32 srcHeight, i32 srcPitch, u32* dst, i32 dstWidth,
                          i32 dstHeight, i32 dstPitch, RasterKernels kernels)
{
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    i32 lanes = 0;
    const RasterKernels resolved = std::min(kernels, BestKernels());
    const RowKernel kernelRow = Pick(resolved, srcWidth <= dstWidth, lanes);
    const CopyKernel copy = PickCopy(resolved);
    if (m_srcWidth != srcWidth || m_dstWidth != dstWidth || m_lanes != lanes) {
        m_columns.resize(size_t(dstWidth));
        m_relative.resize(size_t(dstWidth));
        m_row.resize(size_t(dstWidth));
        const u64 step = Step(srcWidth, dstWidth);
        u64 at = step / 2;
        for (i32 x = 0; x < dstWidth; ++x, at += step) {
            m_columns[size_t(x)] = u32(at >> 16);
            m_relative[size_t(x)] = lanes ? m_columns[size_t(x)] - m_columns[size_t(x - x % lanes)] : 0;
        }
        m_srcWidth = srcWidth;
        m_dstWidth = dstWidth;
        m_lanes = lanes;
    }
    const auto* srcBytes = reinterpret_cast<const unsigned char*>(src);
    auto* dstBytes = reinterpret_cast<unsigned char*>(dst);
    const u64 step = Step(srcHeight, dstHeight);
    u64 at = step / 2;
    i64 previous = -1;
    // Each source row is scaled once into a row that stays in the cache, then copied to every
    // destination row that shows it.
    for (i32 y = 0; y < dstHeight; ++y, at += step) {
        const i64 sy = i64(at >> 16);
        if (sy != previous) {
            const Row row{reinterpret_cast<const u32*>(srcBytes + sy * srcPitch), srcWidth, m_columns.data(),
                          m_relative.data(), m_row.data(), dstWidth};
            kernelRow(row);
            previous = sy;
        }
        copy(reinterpret_cast<u32*>(dstBytes + i64(y) * dstPitch), m_row.data(), dstWidth);
    }
#if ZIZ_SCALE_X86
    _mm_sfence();
#endif
}

void PictureScaler::Copy(const u32* src, i32 width, i32 height, i32 srcPitch, u32* dst, i32 dstPitch,
                         RasterKernels kernels)
{
    if (!src || !dst || width <= 0 || height <= 0) return;
    const CopyKernel copy = PickCopy(std::min(kernels, BestKernels()));
    for (i32 y = 0; y < height; ++y)
        copy(reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(dst) + i64(y) * dstPitch),
             reinterpret_cast<const u32*>(reinterpret_cast<const unsigned char*>(src) + i64(y) * srcPitch), width);
#if ZIZ_SCALE_X86
    _mm_sfence();
#endif
}

} // namespace SoftRender

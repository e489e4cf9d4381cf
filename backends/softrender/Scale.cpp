/*
 * Picks a source pixel for every destination pixel by fixed-point steps of 16 fraction bits and
 * moves whole rows through the kernels of one instruction set. Scale first makes its column
 * tables, then walks the destination rows, filling m_row when the source row changes and copying
 * it out. The tables stay in the object and are made again when a width or the kernel's block size
 * changes. Copy needs no tables and is static.
 */
#include "backends/softrender/Scale.h"

#include <algorithm>
#include <cstring>

#include "backends/softrender/ScaleRows.h"

namespace SoftRender {
namespace {

void RowPortable(const ScaleRow& r)
{
    for (i32 x = 0; x < r.width; ++x) r.dst[x] = r.src[r.columns[x]];
}

void CopyPortable(u32* dst, const u32* src, i32 width) { std::memcpy(dst, src, size_t(width) * 4); }

// Fixed-point step of 16 fraction bits from one destination pixel to the next.
u64 Step(i32 from, i32 to) { return (u64(u32(from)) << 16) / u64(u32(to)); }

} // namespace

// No blocks and plain stores: one row function serves both directions, and there is no fence.
const ScaleKernels kScalePortable = {RowPortable, 0, RowPortable, CopyPortable, nullptr};

void PictureScaler::Scale(const u32* src, i32 srcWidth, i32 srcHeight, i32 srcPitch, u32* dst, i32 dstWidth,
                          i32 dstHeight, i32 dstPitch, RasterKernels kernels)
{
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    const ScaleKernels& k = ScaleKernelsOf(std::min(kernels, BestKernels()));
    // Equal widths count as enlarging: the step is then at most 65536, so neighbouring columns
    // differ by 0 or 1, as block kernels need.
    const bool enlarging = srcWidth <= dstWidth;
    const i32 lanes = enlarging ? k.lanes : 0;
    if (m_srcWidth != srcWidth || m_dstWidth != dstWidth || m_lanes != lanes) {
        m_columns.resize(size_t(dstWidth));
        m_relative.resize(size_t(dstWidth));
        m_row.resize(size_t(dstWidth));
        const u64 step = Step(srcWidth, dstWidth);
        // Starting half a step in samples the middle. From 2 to 4 pixels the step is 32768, at
        // runs 16384, 49152, 81920, 114688, and the columns are 0, 0, 1, 1.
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
    // No source row is -1, so the first pass fills m_row.
    i64 previous = -1;
    // Each source row is scaled once into a row that stays in the cache, then copied to every
    // destination row that shows it.
    for (i32 y = 0; y < dstHeight; ++y, at += step) {
        const i64 sy = i64(at >> 16);
        if (sy != previous) {
            const ScaleRow row{reinterpret_cast<const u32*>(srcBytes + sy * srcPitch), srcWidth, m_columns.data(),
                          m_relative.data(), m_row.data(), dstWidth};
            (enlarging ? k.enlarge : k.shrink)(row);
            previous = sy;
        }
        k.copy(reinterpret_cast<u32*>(dstBytes + i64(y) * dstPitch), m_row.data(), dstWidth);
    }
    if (k.fence) k.fence();
}

void PictureScaler::Copy(const u32* src, i32 width, i32 height, i32 srcPitch, u32* dst, i32 dstPitch,
                         RasterKernels kernels)
{
    if (!src || !dst || width <= 0 || height <= 0) return;
    const ScaleKernels& k = ScaleKernelsOf(std::min(kernels, BestKernels()));
    for (i32 y = 0; y < height; ++y)
        k.copy(reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(dst) + i64(y) * dstPitch),
             reinterpret_cast<const u32*>(reinterpret_cast<const unsigned char*>(src) + i64(y) * srcPitch), width);
    if (k.fence) k.fence();
}

} // namespace SoftRender

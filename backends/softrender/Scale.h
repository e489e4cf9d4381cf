// Nearest-neighbour scaling of a finished frame into a rectangle of a window's pixels, row
// by row with the widest kernel the processor has. It gives the same pixels as SDL's own
// scaled blit between surfaces of one 32-bit layout: destination column x takes source
// column (inc / 2 + x * inc) >> 16, with inc = (source width << 16) / destination width,
// and rows likewise.
#pragma once
#include <vector>

#include "backends/softrender/Kernels.h"
#include "foundation/String.h"

namespace SoftRender {

class PictureScaler {
public:
    // Scales the source picture (pitches in bytes) to fill dstWidth x dstHeight pixels at dst,
    // with the kernels asked for or the best below them that the processor runs.
    void Scale(const u32* src, i32 srcWidth, i32 srcHeight, i32 srcPitch, u32* dst, i32 dstWidth, i32 dstHeight,
               i32 dstPitch, RasterKernels kernels = BestKernels());

    // The picture at its own size: rows copied past the cache, as the scaled ones are.
    static void Copy(const u32* src, i32 width, i32 height, i32 srcPitch, u32* dst, i32 dstPitch,
                     RasterKernels kernels = BestKernels());

private:
    std::vector<u32> m_columns;  // source column of every destination column
    std::vector<u32> m_relative; // the same less the first of its kernel block
    std::vector<u32> m_row;      // the scaled row being copied
    i32 m_srcWidth = 0, m_dstWidth = 0, m_lanes = -1;
};

} // namespace SoftRender

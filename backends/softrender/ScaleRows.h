// The rows of the picture scaler (Scale.h) of one instruction set.
#pragma once
#include "backends/softrender/Kernels.h"
#include "foundation/String.h"

namespace SoftRender {

// One destination row from one source row. columns: the source column of each destination
// pixel; relative: the same less the column of the first pixel of its block of `lanes`.
struct ScaleRow {
    const u32* src;
    i32 srcWidth;
    const u32* columns;
    const u32* relative;
    u32* dst;
    i32 width;
};

struct ScaleKernels {
    // A row enlarged (or kept), in blocks of `lanes` pixels (0: it needs no relative columns).
    void (*enlarge)(const ScaleRow& row);
    i32 lanes;
    // A row shrunk.
    void (*shrink)(const ScaleRow& row);
    // Copies a finished row to the window's pixels with stores that bypass the cache: the
    // destination is written whole and not read again by this process.
    void (*copy)(u32* dst, const u32* src, i32 width);
    // Orders those stores before what follows the last copy (null: nothing to order).
    void (*fence)();
};

// The rows of the given set, one the build has (x86-64: every set; otherwise the portable one).
const ScaleKernels& ScaleKernelsOf(RasterKernels kernels);

extern const ScaleKernels kScalePortable, kScaleAvx2, kScaleAvx512;

} // namespace SoftRender

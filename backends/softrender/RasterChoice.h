// Which paths and row kernels the renderer draws with, as the environment's ZIZ_RASTER asks.
#pragma once
#include "backends/softrender/Kernels.h"

namespace SoftRender {

struct RasterChoice {
    RasterKernels kernels; // the row kernels; the best the processor has below the asked ones
    bool general;          // only the general per-pixel paths, the reference of the fast ones
};

// ZIZ_RASTER unset or empty: the best kernels; "avx512", "avx2", "portable": those kernels (or
// the best below them that the processor has); "general": the general paths. Anything else
// is logged and taken as unset.
RasterChoice ChooseRaster(const char* value);

// "avx512", "avx2", "portable".
const char* KernelsName(RasterKernels kernels);

} // namespace SoftRender

// The instruction sets the renderer's row kernels are built for.
#pragma once

namespace SoftRender {

// In order, from the plainest.
enum class RasterKernels { Portable, Avx2, Avx512 };

// The widest set the processor runs.
RasterKernels BestKernels();

} // namespace SoftRender

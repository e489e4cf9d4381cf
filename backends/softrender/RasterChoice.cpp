/*
 * Turns a setting's text into a drawing choice, matching kernel sets by the names KernelsName
 * returns, so the two stay in step.
 */
#include "backends/softrender/RasterChoice.h"

#include <algorithm>
#include <cstring>

#include "foundation/DebugLog.h"

namespace SoftRender {
namespace {

// A set missing here cannot be asked for by name.
constexpr RasterKernels kAll[] = {RasterKernels::Portable, RasterKernels::Avx2, RasterKernels::Avx512};

} // namespace

const char* KernelsName(RasterKernels kernels)
{
    switch (kernels) {
    case RasterKernels::Avx512: return "avx512";
    case RasterKernels::Avx2: return "avx2";
    case RasterKernels::Portable: break;
    }
    return "portable";
}

RasterChoice ChooseRaster(const char* value)
{
    RasterChoice choice{BestKernels(), false};
    if (!value || !*value) return choice;
    if (std::strcmp(value, "general") == 0) {
        choice.general = true;
        return choice;
    }
    for (RasterKernels k : kAll) {
        if (std::strcmp(value, KernelsName(k)) == 0) {
            // The smaller enumerator wins, so "avx512" where BestKernels gives Avx2 yields Avx2;
            // this relies on the enumerators being declared from least to most capable.
            choice.kernels = std::min(k, BestKernels());
            return choice;
        }
    }
    DebugLog("ZIZ_RASTER=%s is none of general, avx512, avx2, portable: the best kernels draw", value);
    return choice;
}

} // namespace SoftRender

// The kernel sets of x86-64 processors: which ones the processor runs, the tables of each,
// and the triangle set-up built for x86-64-v3.
#include <cpuid.h>

#include "backends/softrender/BlendRows.h"
#include "backends/softrender/RasterTriangle.h"
#include "backends/softrender/ScaleRows.h"

namespace SoftRender {
namespace {

// The processor has every feature of x86-64-v3 (AVX2, FMA, BMI1 and 2, F16C, LZCNT, MOVBE
// over SSE4.2 and POPCNT).
bool HasX86_64_V3()
{
    __builtin_cpu_init();
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma") &&
          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
          __builtin_cpu_supports("sse4.2")))
        return false;
    // F16C and MOVBE (leaf 1), LZCNT (leaf 0x80000001): not every compiler's builtin knows them.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 29)) || !(c & (1u << 22))) return false;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5));
}

// And of x86-64-v4: AVX-512 F, BW, CD, DQ and VL besides (the builtin also checks that the
// system keeps the wide registers).
bool HasX86_64_V4()
{
    return HasX86_64_V3() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

// The widest set the processor runs, and whether it has x86-64-v3.
struct Processor {
    RasterKernels best;
    bool v3;
};

const Processor& ThisProcessor()
{
    static const Processor processor = {HasX86_64_V4()                   ? RasterKernels::Avx512
                                        : __builtin_cpu_supports("avx2") ? RasterKernels::Avx2
                                                                         : RasterKernels::Portable,
                                        HasX86_64_V3()};
    return processor;
}

} // namespace

// The newer instruction sets round (floor, ceil) in one instruction; products are never fused
// with sums (the build turns contraction off), so every result stays the same.
__attribute__((target("arch=x86-64-v3"))) bool TriangleSetup::V3(Raster& raster, Frame& f, const Shading& shade,
                                                                   const TexelSource& tex, const RasterVertex& a,
                                                                   const RasterVertex& b, const RasterVertex& c,
                                                                   TriangleMode mode, WideJob* job)
{
    return raster.TriangleWorkBody(f, shade, tex, a, b, c, mode, job);
}

RasterKernels BestKernels()
{
    return ThisProcessor().best;
}

const SpanKernels& SpansOf(RasterKernels kernels)
{
    // The wide sets take the set-up built for x86-64-v3 where the processor has all of it.
    struct Wide {
        SpanKernels avx2, avx512;
    };
    static const Wide wide = [] {
        Wide w{kAvx2Spans, kAvx512Spans};
        w.avx2.triangleWork = w.avx512.triangleWork = ThisProcessor().v3 ? TriangleSetup::V3 : TriangleSetup::Portable;
        return w;
    }();
    switch (kernels) {
    case RasterKernels::Avx512: return wide.avx512;
    case RasterKernels::Avx2: return wide.avx2;
    default: return kPortableSpans;
    }
}

const BlendRowSet* BlendRowsOf(RasterKernels kernels)
{
    if (kernels > BestKernels()) return nullptr;
    switch (kernels) {
    case RasterKernels::Avx512: return &kBlendRowsAvx512;
    case RasterKernels::Avx2: return &kBlendRowsAvx2;
    default: return nullptr;
    }
}

const ScaleKernels& ScaleKernelsOf(RasterKernels kernels)
{
    switch (kernels) {
    case RasterKernels::Avx512: return kScaleAvx512;
    case RasterKernels::Avx2: return kScaleAvx2;
    default: return kScalePortable;
    }
}

} // namespace SoftRender

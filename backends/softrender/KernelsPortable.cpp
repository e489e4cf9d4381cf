// The kernel sets of processors other than x86-64: the portable rows alone.
#include "backends/softrender/BlendRows.h"
#include "backends/softrender/RasterRows.h"
#include "backends/softrender/ScaleRows.h"

namespace SoftRender {

RasterKernels BestKernels()
{
    return RasterKernels::Portable;
}

const SpanKernels& SpansOf(RasterKernels)
{
    return kPortableSpans;
}

const BlendRowSet* BlendRowsOf(RasterKernels)
{
    return nullptr;
}

const ScaleKernels& ScaleKernelsOf(RasterKernels)
{
    return kScalePortable;
}

} // namespace SoftRender

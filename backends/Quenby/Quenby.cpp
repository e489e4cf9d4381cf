// The renderer "Quenby": draws in software into memory, without a window.
#include "backends/softrender/SoftRenderer.h"

ZIZ_BACKEND_KIND(kRendererBackEnd, kRendererInterfaceVersion)

extern "C" __attribute__((visibility("default"))) XRenderer* GetInterface()
{
    static SoftRender::SoftRenderer renderer(SoftRender::MakeMemoryOutput());
    return &renderer;
}

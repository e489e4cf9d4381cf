// The renderer "Varsk": draws in software and shows frames through SDL's accelerated renderer in the main window.
#include "backends/softrender/SoftRenderer.h"

ZIZ_BACKEND_KIND(kRendererBackEnd, kRendererInterfaceVersion)

extern "C" __attribute__((visibility("default"))) XRenderer* GetInterface()
{
    static SoftRender::SoftRenderer renderer(SoftRender::MakeAcceleratedOutput());
    return &renderer;
}

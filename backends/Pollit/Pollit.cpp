// The renderer "Pollit": draws in software and copies frames into the main window.
#include "backends/softrender/SoftRenderer.h"

ZIZ_BACKEND_KIND(kRendererBackEnd, kRendererInterfaceVersion)

extern "C" __attribute__((visibility("default"))) XRenderer* GetInterface()
{
    static SoftRender::SoftRenderer renderer(SoftRender::MakeSurfaceOutput());
    return &renderer;
}

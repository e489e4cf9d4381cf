// A fake renderer library named FAKE_RENDERER_NAME: the headless software renderer whose
// Initialize first tells the service "FakeLog" "Renderer.Initialize <name>" and fails
// when the log answers false.
// The test program globs this file too; only the libraries build it.
#ifdef FAKE_RENDERER_NAME
#include "backends/softrender/SoftRenderer.h"

#define FAKE_STRING2(x) #x
#define FAKE_STRING(x) FAKE_STRING2(x)

namespace {

class FakeRenderer : public SoftRender::SoftRenderer {
public:
    FakeRenderer() : SoftRenderer(SoftRender::MakeMemoryOutput()) {}
    bool Initialize(i32 width, i32 height, i32 bits, HWND window, Kelb::IEnvironment* environment) override
    {
        Kelb::IService* log = environment ? environment->Service("FakeLog") : nullptr;
        if (log && !log->OnNotify("Renderer.Initialize " FAKE_STRING(FAKE_RENDERER_NAME), nullptr)) {
            return false;
        }
        return SoftRenderer::Initialize(width, height, bits, window, environment);
    }
};

} // namespace

ZIZ_BACKEND_KIND(kRendererBackEnd, kRendererInterfaceVersion)

extern "C" __attribute__((visibility("default"))) XRenderer* GetInterface()
{
    static FakeRenderer renderer;
    return &renderer;
}
#endif

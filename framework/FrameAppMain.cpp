// The program entry of applications built on XFrameApp.
#include "foundation/DebugLog.h"
#include "framework/FrameApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The Framework constructor registers the service as a LocalRegistry pointer, so the
    // application object must exist before WinMain runs. With no such service the program logs
    // this and returns 1.
    auto* registry = dynamic_cast<LocalRegistry*>(Kelb::Service::Environment::Instance()->Service("Application"));
    Kelb::Gamebase::Framework* framework = registry ? Kelb::Gamebase::Framework::FromRegistry(registry) : nullptr;
    if (!framework) {
        DebugLog("WinMain: no service Application");
        return 1;
    }
    framework->InitWindowParameters(framework->StartupParameters());
    return framework->Run();
}

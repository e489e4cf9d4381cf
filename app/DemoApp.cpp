/*
 * Runs the demo on the application framework. The constructor reads the switches while the global
 * object is being built and stores what they ask for; InitApp then applies the renderer choice,
 * loads the back ends and requests the demo state. Each Update counts a frame, reports changes on
 * standard output, feeds the benchmark and the script, and waits for the next frame time. ExitApp
 * undoes the set-up in reverse, before the framework's own shutdown.
 */
#include "app/DemoApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/DemoLayout.h"
#include "app/DemoState.h"
#include "foundation/DebugLog.h"

namespace {

void EchoLogLine(void*, const char* text, u32)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

const char* YesNo(const void* p) { return p ? "yes" : "no"; }

} // namespace

DemoApp::DemoApp()
{
    DemoState::Register();

    if (HasCommandLineSwitch("echolog")) SetLogViewerObserver(&EchoLogLine, nullptr);
    const Kelb::String steps = CommandLineSwitch("script");
    if (steps.Length()) {
        std::string error;
        // A script that cannot be parsed is reported and start-up goes on.
        if (!script.Parse(steps.CStr(), error)) std::fprintf(stderr, "demo: -script ignored: %s\n", error.c_str());
    }
    const Kelb::String fps = CommandLineSwitch("fps");
    if (fps.Length()) {
        const long n = std::strtol(fps.CStr(), nullptr, 10);
        if (n >= 0 && n <= 1000) pacer = FramePacer(double(n));
        else std::fprintf(stderr, "demo: -fps wants 0 to 1000, not %s\n", fps.CStr());
    }
    // Read after -fps, so that an accepted benchmark replaces the pace set there: with both
    // switches given, the benchmark's own frame rate applies.
    const Kelb::String frames = CommandLineSwitch("benchmark");
    if (frames.Length()) {
        const long n = std::strtol(frames.CStr(), nullptr, 10);
        if (n > 0 && n <= 100000) {
            benchmark = DemoBenchmark(unsigned(n));
            pacer = FramePacer(DemoBenchmark::kFramesPerSecond);
        }
    }
    const Kelb::String renderer = CommandLineSwitch("renderer");
    if (renderer.Length()) {
        // Only stored here; InitApp hands it on.
        if (IsLibraryFileName(renderer)) rendererOverride = renderer;
        else std::fprintf(stderr, "demo: -renderer wants a library file name, not %s\n", renderer.CStr());
    }
}

DemoApp::~DemoApp()
{
    // Covers an end without ExitApp, which clears listening once it has removed the listener
    // itself.
    if (listening && Displayer()) Displayer()->RemoveListener(&States());
    SetLogViewerObserver(nullptr, nullptr);
}

void DemoApp::InitWindowParameters(Kelb::Gamebase::WindowParameters& parameters)
{
    // The folders are fixed once the program runs: the path helpers use statics of their own
    // that are not yet made while static objects such as this one are constructed.
    SetupPaths("ziz-demo.assetproject", "Kelb Games\\Ziz Wendrel");
    parameters.width = Demo::kWidth;
    parameters.height = Demo::kHeight;
    parameters.title = Demo::kTitle;
    parameters.fixedSize = 1;
    parameters.iconId = Demo::kIconId;
}

bool DemoApp::InitApp()
{
    if (!XFrameApp::InitApp()) return false;
    // These script steps run before the devices are loaded.
    script.Run(DemoScript::kInit, *this);
    // Has to precede InitDevices, so that the override is in place when the back ends are loaded.
    if (rendererOverride.Length()) RendererLibraryName() = rendererOverride;
    if (!InitDevices()) {
        std::printf("demo: back ends not loaded\n");
        std::fflush(stdout);
        return false;
    }
    std::printf("demo: back ends renderer=%s input=%s sound=%s music=%s volumes fx=%d music=%d\n",
                RendererLibraryName().CStr(), YesNo(InputService()), YesNo(SoundService()), YesNo(MusicService()),
                FxVolume(), MusicVolume());
    std::fflush(stdout);
    if (Displayer()) {
        Displayer()->AddListener(&States());
        // Remembers the registration, so that the listener is removed only if it was added.
        listening = true;
    }
    EventQueue::Instance()->RaiseEvent("App.PushState", Demo::kStateName, 0, 0, 0, 0);
    return true;
}

void DemoApp::ExitApp()
{
    // The states go first, while the displayer and the framework are still up.
    States().PopAllStates();
    if (listening && Displayer()) Displayer()->RemoveListener(&States());
    listening = false;
    std::printf("demo: exit after %u frames\n", frame);
    std::fflush(stdout);
    XFrameApp::ExitApp();
}

void DemoApp::Update(f32 seconds)
{
    // Counted first, so the first pass is frame 1.
    ++frame;
    Report();
    // Sits before the wait, and Woke after it, so the time slept does not count as work.
    benchmark.OnFrame(frame, *this);
    script.Run(frame, *this);
    // The renderer does not wait for the display, so the demo keeps its own pace.
    pacer.Wait();
    benchmark.Woke();
}

void DemoApp::Report()
{
    // Printed once per run, as soon as a demo state has drawn; the cast passes over states of
    // other types.
    if (!reportedDrawn) {
        for (auto* state : States().States()) {
            auto* demo = dynamic_cast<DemoState*>(state);
            if (demo && demo->FramesDrawn() > 0) {
                std::printf("demo: state drawn\n");
                reportedDrawn = true;
                break;
            }
        }
    }
    // Prints only when the console changes between open and closed, not on each frame.
    if (IsConsoleOpen() != consoleWasOpen) {
        consoleWasOpen = IsConsoleOpen();
        std::printf("demo: console %s\n", consoleWasOpen ? "open" : "closed");
    }
    std::fflush(stdout);
}

// The one application object of the process.
DemoApp theDemo;

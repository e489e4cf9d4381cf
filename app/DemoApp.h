// The engine demo: an application on the framework with one test state, so the engine
// runs end to end until the game exists.
//
// Switches besides the framework's own:
//   -renderer <library>   the renderer library for this run ("Quenby.dll", ...)
//   -echolog              log lines also go to the standard error stream
//   -script <steps>       scripted input (see DemoScript.h)
//   -benchmark <frames>   benchmark mode (see DemoBenchmark.h)
//   -fps <n>              frames per second (60 unless given; 0: as fast as the renderer goes)
#pragma once
#include "app/DemoBenchmark.h"
#include "app/DemoScript.h"
#include "framework/FrameApp.h"

class DemoApp : public XFrameApp {
public:
    DemoApp();
    ~DemoApp() override;

    void InitWindowParameters(Kelb::Gamebase::WindowParameters& parameters) override;
    bool InitApp() override;
    void ExitApp() override;
    void Update(f32 seconds) override;

    static constexpr double kFramesPerSecond = 60.0;

private:
    void Report();

    DemoScript script;
    DemoBenchmark benchmark;
    FramePacer pacer {kFramesPerSecond};
    Kelb::String rendererOverride;
    unsigned frame = 0;
    bool reportedDrawn = false;
    bool consoleWasOpen = false;
    bool listening = false;
};

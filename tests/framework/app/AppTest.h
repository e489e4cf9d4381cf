// An application object for the tests, a temporary folder and a fake clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/FrameTimer.h"
#include "framework/FrameApp.h"

namespace apptest {

// A fresh temporary folder, removed with everything in it.
struct TempFolder {
    TempFolder()
    {
        char pattern[] = "/tmp/ziz_app_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// The frame timer's counter at 1 MHz, moved by the tests.
struct FakeClock {
    FakeClock()
    {
        Ticks() = 1000000;
        Kelb::FrameTimerClock clock;
        clock.frequency = [](i64* perSecond) {
            *perSecond = 1000000;
            return true;
        };
        clock.counter = [](i64* ticks) {
            *ticks = Ticks();
            return true;
        };
        clock.bindThread = [] {};
        Kelb::SetFrameTimerClock(&clock);
    }
    ~FakeClock() { Kelb::SetFrameTimerClock(nullptr); }
    static i64& Ticks()
    {
        static i64 ticks = 0;
        return ticks;
    }
    void Advance(f64 seconds) { Ticks() += i64(seconds * 1000000.0 + 0.5); }
};

// 640 by 480, fixed size; hooks for the game's start-up and per-frame work.
class TestApp : public XFrameApp {
public:
    explicit TestApp(const std::string& userFolder = "")
    {
        if (!userFolder.empty()) {
            Storage().SetUserDataFolder(userFolder.c_str());
        }
    }

    void InitWindowParameters(Kelb::Gamebase::WindowParameters& parameters) override
    {
        parameters.width = 640;
        parameters.height = 480;
        parameters.fixedSize = 1;
        parameters.title = "Test";
        parameters.iconId = 106;
    }
    bool InitApp() override { return initApp ? initApp(*this) : true; }
    void Update(f32 seconds) override
    {
        updates.push_back(seconds);
        if (onUpdate) {
            onUpdate(*this);
        }
    }
    void FixedUpdate() override { ++fixedSteps; }
    void ExitApp() override { ++exits; }

    using XFrameApp::consoleOpen;
    using XFrameApp::renderer;
    using XFrameApp::timing;
    using Framework::arguments;
    using Framework::assetProjectFile;
    using Framework::displayMode;
    using Framework::inputLibraryName;
    using Framework::musicLibraryName;
    using Framework::rendererLibraryName;
    using Framework::soundLibraryName;
    using Framework::windowedMode;
    using Framework::windowParameters;
    using Framework::windowRect;

    std::function<bool(TestApp&)> initApp;
    std::function<void(TestApp&)> onUpdate;
    std::vector<f32> updates;
    int fixedSteps = 0;
    int exits = 0;
};

inline Kelb::IService* ServiceNamed(const char* name)
{
    return Kelb::Service::Environment::Instance()->Service(name);
}

} // namespace apptest

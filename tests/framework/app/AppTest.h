// An application object for the tests, a temporary folder and a fake clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/FrameTimer.h"
#include "framework/FrameApp.h"

namespace apptest {

// A fresh temporary folder, removed with everything in it.
struct TempFolder {
    TempFolder()
    {
        // The array is overwritten by mkdtemp with the real name, which is then copied into path.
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
        // Every new clock starts again at one second, so ticks left by an earlier test do not
        // carry over.
        Ticks() = 1000000;
        Kelb::FrameTimerClock clock;
        // The timer takes plain callbacks, so the lambdas capture nothing and reach the time
        // through the static Ticks().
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
        // One counter shared by all FakeClock objects, which lets the callbacks work without an
        // object.
        static i64 ticks = 0;
        return ticks;
    }
    // Adding a half rounds to the nearest tick, where the cast alone would drop a product lying
    // just under a whole number. 0.22 seconds moves the counter by 220000. Meant for steps that
    // are not negative.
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
        // The expected rectangles in the tests are worked out from this 640 by 480 picture;
        // changing it changes them all.
        parameters.width = 640;
        parameters.height = 480;
        parameters.fixedSize = 1;
        parameters.title = "Test";
        parameters.iconId = 106;
    }
    // Without a hook start-up succeeds and no devices are loaded here; a test that wants back ends
    // calls InitDevices() in its hook and returns the result.
    bool InitApp() override { return initApp ? initApp(*this) : true; }
    void Update(f32 seconds) override
    {
        // Stored before the hook runs, so the hook can read this frame's time as updates.back().
        updates.push_back(seconds);
        // Calling an empty std::function throws, hence the test first.
        if (onUpdate) {
            onUpdate(*this);
        }
    }
    void FixedUpdate() override { ++fixedSteps; }
    void ExitApp() override { ++exits; }

    using XFrameApp::RunActivePass;
    using XFrameApp::consoleOpen;
    using XFrameApp::renderer;
    using XFrameApp::timing;
    using Framework::active;
    using Framework::arguments;
    using Framework::input;
    using Framework::music;
    using Framework::assetProjectFile;
    using Framework::displayMode;
    using Framework::inputLibraryName;
    using Framework::musicLibraryName;
    using Framework::rendererLibraryName;
    using Framework::rendererLibrary;
    using Framework::soundLibraryName;
    using Framework::windowedMode;
    using Framework::windowParameters;
    using Framework::windowRect;

    std::function<bool(TestApp&)> initApp;
    std::function<void(TestApp&)> onUpdate;
    std::vector<f32> updates;
    int fixedSteps = 0;
    // Lets a test check that the application was left exactly once, however it was ended.
    int exits = 0;
};

// The calls of JournalState objects, as "ClassName.Call".
inline std::vector<std::string>& Journal()
{
    // The list lives outside the states because their last entry, "Delete", is written while they
    // are being destroyed.
    static std::vector<std::string> journal;
    return journal;
}

// A game state that notes its calls, counts its steps and draws a rectangle.
class JournalState : public Kelb::Gamebase::IGameState<XRenderer> {
public:
    // A copy takes over the counters and update times as well, not just the class name, and adds
    // no journal entry of its own.
    ICloneAble* Clone() const override { return new JournalState(*this); }
    void Init() override { Note("Init"); }
    void Exit() override { Note("Exit"); }
    void Suspend() override { Note("Suspend"); }
    void Resume() override { Note("Resume"); }
    void ResumeWithParams(const Kelb::Gamebase::StateParams& p) override
    {
        // Only the parameter X is noted. For X=1 the entry of GSLoopA is
        // "GSLoopA.ResumeWithParams:1".
        Note("ResumeWithParams:" + std::string(Kelb::Gamebase::GetParam(p, "X").CStr()));
    }
    // Steps and updates are counted rather than journalled, so the journal does not depend on how
    // much time passed.
    void FixedUpdate() override { ++fixedSteps; }
    void Update(f32 seconds) override { updates.push_back(seconds); }
    void Display(XRenderer* renderer) override
    {
        ++displays;
        Note("Display");
        // The call is counted and noted even without a renderer; only the drawing is left out.
        if (renderer) {
            renderer->RenderRect(1, 2, 3, 4, 0xFF0000FFu);
        }
    }
    // Runs for every copy, including one held by a factory, so "Delete" can appear for an object
    // that never had Init() called.
    ~JournalState() override { Note("Delete"); }

    void Note(const std::string& call) const { Journal().push_back(std::string(className.CStr()) + "." + call); }
    // The journal without the drawing.
    static std::vector<std::string> Changes()
    {
        std::vector<std::string> out;
        for (const std::string& line : Journal()) {
            // How often a state is drawn depends on the number of frames; without those entries a
            // test can compare the whole list exactly.
            if (line.find(".Display") == std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }

    int fixedSteps = 0;
    int displays = 0;
    std::vector<f32> updates;
};

// Registers JournalState under each name and clears the journal.
inline void RegisterJournalStates(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        GameStateFactory::Instance()->Register(name, &CreateClone<JournalState>, true);
    }
    // Cleared last, so entries made by earlier tests or during the registration itself do not show
    // up in the test that follows.
    Journal().clear();
}

// The default format equals the one FakeRenderer reports, so modes built here match it unless a
// test asks for another.
inline XDisplayMode Mode(u32 width, u32 height, u8 fullScreen, u32 format = 7)
{
    XDisplayMode mode;
    mode.Width = width;
    mode.Height = height;
    mode.Format = format;
    mode.FullScreen = fullScreen;
    return mode;
}

inline Kelb::IService* ServiceNamed(const char* name)
{
    return Kelb::Service::Environment::Instance()->Service(name);
}

} // namespace apptest

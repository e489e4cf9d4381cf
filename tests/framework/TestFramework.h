// A framework with the pure operations filled in and its members open to the tests.
#pragma once
#include <string>
#include <vector>

#include "framework/Framework.h"

namespace testing_fw {

// The using declarations make inherited members public, so a test can set and read the framework's
// state directly instead of going through a start-up.
class TestFramework : public Kelb::Gamebase::Framework {
public:
    // Reports failure for every name, so no renderer comes from this class.
    bool LoadRenderer(const char*) override { return false; }
    void InitWindowParameters(Kelb::Gamebase::WindowParameters&) override {}

    using Framework::SplitCommandLine;
    using Framework::arguments;
    using Framework::configFlag;
    using Framework::displayMode;
    using Framework::fxVolume;
    using Framework::inputLibrary;
    using Framework::inputLibraryName;
    using Framework::keyMap;
    using Framework::musicLibrary;
    using Framework::musicLibraryName;
    using Framework::musicVolume;
    using Framework::rendererLibraryName;
    using Framework::soundLibrary;
    using Framework::soundLibraryName;
    using Framework::windowedMode;
    using Framework::windowRect;
};

// Counts the framework events it receives, by type.
class FrameEventCounter : public EventListener<Kelb::Gamebase::tXFrameEvent> {
public:
    bool ProcessEvent(const Kelb::Gamebase::tXFrameEvent& event) override
    {
        // Only the type is kept; a test that needs an event's text has to look elsewhere.
        types.push_back(event.type);
        return false;
    }
    int Count(u32 type) const
    {
        int n = 0;
        for (u32 t : types) {
            // The comparison adds 0 or 1: with types 8, 11, 8 the count for 8 is 2.
            n += t == type;
        }
        return n;
    }
    std::vector<u32> types;
};

// The service "FakeLog": collects the notices of the fake back ends.
class FakeLog : public Kelb::Service::Service {
public:
    // The environment is given this object's address under a fixed name. Keep one log alive at a
    // time, because the destructor removes the name whichever object registered it.
    FakeLog() { Kelb::Service::Environment::Instance()->SetService("FakeLog", this); }
    ~FakeLog() override { Kelb::Service::Environment::Instance()->RemoveService("FakeLog"); }
    bool OnNotify(const char* message, Kelb::IService*) override
    {
        lines.emplace_back(message);
        // The answer goes back to the notifying back end. A derived log can return false to make a
        // start fail.
        return true;
    }
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const auto& l : lines) {
            // Matches whole notices, so text following the call's name has to be part of the line
            // asked for.
            n += l == line;
        }
        return n;
    }
    std::vector<std::string> lines;
};

} // namespace testing_fw

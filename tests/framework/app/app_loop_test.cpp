#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Grafik/ImageFormat.h"
#include "foundation/FileStream.h"
#include "foundation/LogCapture.h"
#include "tests/framework/app/AppTest.h"

using apptest::FakeClock;
using apptest::Journal;
using apptest::JournalState;
using apptest::ServiceNamed;
using apptest::TempFolder;
using apptest::TestApp;
using namespace Kelb::Gamebase;

namespace {

void Raise(const char* name, const char* text, EventParam p1 = 0)
{
    EventQueue::Instance()->RaiseEvent(name, text, p1, 0, 0, 0);
}

JournalState* Top(TestApp& app)
{
    const auto& states = app.States().States();
    return states.empty() ? nullptr : static_cast<JournalState*>(states.back());
}

// An application whose back ends are the real ones of the application folder, with the
// headless renderer.
struct HeadlessApp : ::testing::Test {
    HeadlessApp() : app(user.path)
    {
        apptest::RegisterJournalStates({"GSLoopA", "GSLoopB"});
        const char* bin = std::getenv("ZIZ_BIN_DIR");
        app.Storage().SetAppFolder(bin ? bin : ".");
        app.rendererLibraryName = "Quenby.dll";
        app.initApp = [](TestApp& self) { return self.InitDevices(); };
    }
    TempFolder user;
    TestApp app;
};

} // namespace

TEST_F(HeadlessApp, RunsStatesUntilShutDownAndPutsEverythingAway)
{
    int frames = 0;
    app.initApp = [&](TestApp& self) {
        if (!self.InitDevices()) {
            return false;
        }
        Raise("App.PushState", "GSLoopA( X=1 )");
        return true;
    };
    int displays = 0;
    JournalState* seen = nullptr;
    app.onUpdate = [&](TestApp& self) {
        if (JournalState* top = Top(self)) {
            seen = top;
            displays = top->displays;
        }
        if (++frames == 3) {
            EventQueue::Instance()->RaiseEvent("App.ShutDown", 3, 0, 0, 0);
        }
    };
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(frames, 3);
    ASSERT_NE(seen, nullptr);
    EXPECT_GE(displays, 1); // drawn through its screen
    EXPECT_EQ(JournalState::Changes(), (std::vector<std::string> {"GSLoopA.Init", "GSLoopA.Exit", "GSLoopA.Delete"}));
    EXPECT_TRUE(app.States().States().empty());
    EXPECT_TRUE(std::filesystem::exists(user.File("morvane.cfg")));
    EXPECT_EQ(app.exits, 1); // WM_DESTROY
    EXPECT_EQ(app.WindowHandle(), nullptr);
    EXPECT_STREQ(app.rendererLibraryName.CStr(), "Quenby.dll");
    for (const char* name : {"Renderer", "Input", "Sound", "Music", "AssetLoader"}) {
        EXPECT_EQ(ServiceNamed(name), nullptr) << name;
    }
}

TEST_F(HeadlessApp, ClosingTheWindowEndsWithZero)
{
    int frames = 0;
    app.onUpdate = [&](TestApp& self) {
        if (++frames == 2) {
            PostMessageA(self.WindowHandle(), WM_CLOSE, 0, 0);
        }
    };
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(frames, 3); // the pass that saw WM_CLOSE still ran
    ASSERT_TRUE(std::filesystem::exists(user.File("morvane.cfg")));
    // A first run's configuration reads back with the default mode and a window size.
    TestApp next(user.path);
    Kelb::IO::FileStream config(user.File("morvane.cfg").c_str(), kStreamRead);
    ASSERT_TRUE(next.LoadConfig(config));
    const u32 width = app.DisplayMode().Width;
    const u32 height = app.DisplayMode().Height;
    ASSERT_GT(width, 0u);
    ASSERT_GT(height, 0u);
    EXPECT_EQ(next.DisplayMode().Width, width);
    EXPECT_EQ(next.DisplayMode().Height, height);
    EXPECT_EQ(next.DisplayMode().Format, DepthToImageFormat(16));
    EXPECT_EQ(next.WindowedMode().Width, width);
    EXPECT_EQ(next.WindowedMode().Height, height);
    EXPECT_EQ(next.WindowRect(), tRect(0, 0, i32(width), i32(height)));
}

TEST_F(HeadlessApp, MainLoopTimingAgainstTheClock)
{
    FakeClock clock;
    ASSERT_EQ(app.InitInstance(), 0);
    Raise("App.PushState", "GSLoopA");
    EventQueue::Instance()->ProcessQueue();
    JournalState* state = Top(app);
    ASSERT_NE(state, nullptr);
    FrameTimer(kTimerElapsedTime);

    struct Pass {
        f64 seconds;
        bool console;
        int steps;
        f32 dt;
    };
    const Pass passes[] = {
        {0.22, false, 4, 0.22f},
        {2.0, false, 25, 2.0f},
        {11.0, false, 25, 0.0f},
        {0.12, true, 2, 0.0f},
    };
    int frames = 0;
    app.onUpdate = [&](TestApp& self) {
        if (++frames == int(std::size(passes))) {
            self.Quit(7);
        }
    };
    // Each pass moves the clock first; the frame hook of the pass before sets it up.
    size_t index = 0;
    clock.Advance(passes[0].seconds);
    auto before = app.onUpdate;
    app.onUpdate = [&](TestApp& self) {
        const Pass& pass = passes[index];
        EXPECT_EQ(self.fixedSteps, pass.steps) << index;
        EXPECT_NEAR(self.updates.back(), pass.dt, 1e-4) << index;
        EXPECT_EQ(state->fixedSteps, pass.steps) << index;
        EXPECT_NEAR(state->updates.back(), pass.dt, 1e-4) << index;
        self.fixedSteps = 0;
        state->fixedSteps = 0;
        before(self);
        if (++index < std::size(passes)) {
            self.consoleOpen = passes[index].console ? 1 : 0;
            clock.Advance(passes[index].seconds);
        }
    };
    app.MainLoop();
    EXPECT_EQ(index, std::size(passes));
    EXPECT_EQ(app.ExitCode(), 7);
    EXPECT_TRUE(app.HasShutDown());
}

TEST_F(HeadlessApp, InactiveWindowRendersNothingAndStillShutsDown)
{
    ASSERT_EQ(app.InitInstance(), 0);
    HWND hwnd = app.WindowHandle();
    SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    ASSERT_EQ(app.IsActive(), 0);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    app.MainLoop();
    EXPECT_TRUE(app.updates.empty());
    EXPECT_TRUE(app.HasShutDown());
    EXPECT_TRUE(std::filesystem::exists(user.File("morvane.cfg")));
}

TEST_F(HeadlessApp, WindowDestroyedFromOutsideStillPutsEverythingAway)
{
    int frames = 0;
    app.initApp = [&](TestApp& self) {
        if (!self.InitDevices()) {
            return false;
        }
        Raise("App.PushState", "GSLoopA");
        return true;
    };
    app.onUpdate = [&](TestApp& self) {
        if (++frames == 2) {
            DestroyWindow(self.WindowHandle());
        }
    };
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.exits, 1);
    EXPECT_TRUE(app.States().States().empty());
    EXPECT_EQ(apptest::JournalState::Changes(),
              (std::vector<std::string> {"GSLoopA.Init", "GSLoopA.Exit", "GSLoopA.Delete"}));
    EXPECT_TRUE(std::filesystem::exists(user.File("morvane.cfg")));
    EXPECT_EQ(ServiceNamed("Renderer"), nullptr);
}

TEST_F(HeadlessApp, QuitDuringStartUpStillEndsInOrder)
{
    app.initApp = [](TestApp& self) {
        if (!self.InitDevices()) {
            return false;
        }
        Raise("App.PushState", "GSLoopA");
        EventQueue::Instance()->ProcessQueue();
        self.Quit(5);
        return true;
    };
    EXPECT_EQ(app.Run(), 5);
    EXPECT_TRUE(app.updates.empty());
    EXPECT_TRUE(app.States().States().empty());
    EXPECT_TRUE(std::filesystem::exists(user.File("morvane.cfg")));
    for (const char* name : {"Renderer", "Input", "Sound", "Music"}) {
        EXPECT_EQ(ServiceNamed(name), nullptr) << name;
    }
}

TEST_F(HeadlessApp, ExitDuringTheRunStillEndsInOrder)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this fixture's folder
    // As when Xlib ends the program on a lost display: exit() with the back ends loaded.
    EXPECT_EXIT(
        {
            app.initApp = [](TestApp& self) {
                if (!self.InitDevices()) {
                    return false;
                }
                Raise("App.PushState", "GSLoopA");
                return true;
            };
            app.onUpdate = [](TestApp&) { std::exit(4); };
            app.Run();
        },
        ::testing::ExitedWithCode(4), "shutting down in order");
    EXPECT_TRUE(std::filesystem::exists(user.File("morvane.cfg")));
}

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A chunk header (id, payload size) and the payload.
std::string Chunk(u16 id, u32 size, const std::string& payload)
{
    std::string out;
    out += char(id & 0xFF);
    out += char(id >> 8);
    for (int i = 0; i < 4; ++i)
        out += char((size >> (8 * i)) & 0xFF);
    return out + payload;
}

} // namespace

// A configuration this program does not know (another chunk, a payload over the reader's limit)
// or cannot read is kept at shut-down; a damaged one of this form is replaced. Volumes out of
// range are stored as the reader takes them.
TEST(EngineConfigFile, OnlyAFileOfThisFormIsReplaced)
{
    const struct {
        const char* what;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"another chunk", Chunk(0xF101, 4, "abcd"), true},
        {"a payload over the limit", Chunk(0xF100, 100000, std::string(100000, 'x')), true},
        {"a payload cut short", Chunk(0xF100, 40, "abcd"), false},
        {"a key map that cannot be there", Chunk(0xF100, 8, std::string("\xff\xff\xff\x0f\0\0\0\0", 8)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder user;
        std::ofstream(user.File("morvane.cfg"), std::ios::binary) << c.bytes;
        TestApp app(user.path);
        Kelb::LogCapture log;
        app.LoadConfigFile();
        EXPECT_EQ(app.FxVolume(), 100);
        EXPECT_EQ(log.Contains("cannot be read; it is kept"), c.kept);
        EXPECT_EQ(app.ConfigKept(), c.kept);
        // Written beside the frames: known once the save has ended.
        EXPECT_EQ(app.SaveConfigFile() && app.FinishWrites(), !c.kept);
        EXPECT_EQ(Bytes(user.File("morvane.cfg")) == c.bytes, c.kept);
    }

    TempFolder user;
    TestApp app(user.path);
    app.SetInt("FX.Volume", -5);
    app.SetInt("Music.Volume", 150);
    ASSERT_TRUE(app.SaveConfigFile());
    ASSERT_TRUE(app.FinishWrites());
    TestApp next(user.path);
    next.LoadConfigFile();
    EXPECT_EQ(next.FxVolume(), 0);
    EXPECT_EQ(next.MusicVolume(), 100);
}

// morvane.cfg is written only when what it holds differs from what was read or last written:
// a second copy of the game that changed nothing does not undo the first one's settings.
TEST(EngineConfigFile, ACopyThatChangedNothingWritesNothing)
{
    TempFolder user;
    std::string firsts, changed;
    {
        // A missing file is written at the end, as a damaged one is.
        TestApp start(user.path);
        start.LoadConfigFile();
        ASSERT_TRUE(start.SaveConfigFile() && start.FinishWrites());
        ASSERT_FALSE(Bytes(user.File("morvane.cfg")).empty());
    }
    {
        TestApp first(user.path);
        first.LoadConfigFile();
        {
            // A second copy, started before the first one wrote; the saves go through the
            // writer of the copy made last.
            TestApp second(user.path);
            second.LoadConfigFile();
            first.SetInt("FX.Volume", 40);
            ASSERT_TRUE(first.SaveConfigFile() && second.FinishWrites());
            firsts = Bytes(user.File("morvane.cfg"));
            ASSERT_FALSE(firsts.empty());
            EXPECT_TRUE(second.SaveConfigFile() && second.FinishWrites());
            EXPECT_EQ(Bytes(user.File("morvane.cfg")), firsts);
        }
        // A copy that read the file and changed nothing leaves what another wrote meanwhile.
        TestApp third(user.path);
        third.LoadConfigFile();
        EXPECT_EQ(third.FxVolume(), 40);
        first.SetInt("FX.Volume", 60);
        ASSERT_TRUE(first.SaveConfigFile() && third.FinishWrites());
        changed = Bytes(user.File("morvane.cfg"));
        EXPECT_NE(changed, firsts);
        EXPECT_TRUE(third.SaveConfigFile() && third.FinishWrites());
        EXPECT_EQ(Bytes(user.File("morvane.cfg")), changed);
        // One that changed something writes it.
        third.SetInt("Music.Volume", 20);
        ASSERT_TRUE(third.SaveConfigFile() && third.FinishWrites());
    }
    TestApp fourth(user.path);
    fourth.LoadConfigFile();
    EXPECT_EQ(fourth.MusicVolume(), 20);
    EXPECT_EQ(fourth.FxVolume(), 40);
}

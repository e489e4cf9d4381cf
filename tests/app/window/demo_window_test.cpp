// The demo program in a real window on an X display (ZIZ_TEST_DISPLAY, a private Xvfb
// started by test.sh) with the renderer "Varsk": the window shows the test state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/DemoLayout.h"
#include "tests/app/DemoProcess.h"

#include "tests/app/window/BusyProcessors.h"
#include "tests/app/window/FullScreen.h"
#include "tests/app/window/XConnection.h"
#include "tests/app/window/XServer.h"

using namespace demotest;

namespace {

const char* TestDisplay()
{
    const char* display = std::getenv("ZIZ_TEST_DISPLAY");
    return display && *display ? display : nullptr;
}



// Runs the demo with a renderer that shows its frames in the window, and compares what the X
// server shows there, and the renderer's own copy of the frame, with the test state.
// True when the process has a GL library or driver mapped.
bool UsesGL(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* part : {"libGLX", "libGL.so", "libEGL", "_dri.so", "libLLVM"}) {
            if (line.find(part) != std::string::npos) return true;
        }
    }
    return false;
}

bool GpuPresent()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

void ExpectWindowShowsTestState(const std::string& library, const char* present = nullptr)
{
    const char* display = TestDisplay();
    if (!display) GTEST_SKIP() << "no test display (ZIZ_TEST_DISPLAY)";
    TempDir dir;
    RunOptions options = HeadlessOptions(dir, {"-renderer", library, "-script", "20:save=frame.tga"});
    options.environment.erase("SDL_VIDEODRIVER");
    options.environment["DISPLAY"] = display;
    options.environment["ZIZ_NO_DIALOGS"] = "1";
    options.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    options.timeout = std::chrono::milliseconds(60000);
    if (present) options.environment["ZIZ_PRESENT"] = present;
#if !ZIZ_HAVE_X11
    options.arguments.back() += ",40:close";
#endif
    DemoProcess demo(options);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitForLine("script: step 20:save", std::chrono::milliseconds(45000)));
    // Without a GPU the frame is presented without the GL stack.
    if (!present && !GpuPresent()) { EXPECT_FALSE(UsesGL(demo.Pid())) << library; }
    if (present && std::string(present) == "gl") { EXPECT_TRUE(UsesGL(demo.Pid())) << library; }
#if ZIZ_HAVE_X11
    // What the X server shows in the window, read back from the server.
    XConnection x(display);
    ASSERT_TRUE(x.display);
    const Window window = x.Find(Demo::kTitle);
    ASSERT_NE(window, 0u) << "no window titled " << Demo::kTitle;
    auto screen = x.Grab(window);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(ShowsTestState(*screen, 8));
    x.AskToClose(window);
#endif
    RunResult run = demo.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("demo: back ends renderer=" + library), std::string::npos) << run.out;
    auto frame = LoadImage(options.workingDir / "frame.tga");
    ASSERT_TRUE(frame) << run.out;
    EXPECT_TRUE(ShowsTestState(*frame, 2));
}

#if ZIZ_HAVE_X11
// The demo in a window on display, ended from outside by what; it must end in order.
void ExpectOrderlyEndWhen(const char* display, const std::function<void()>& what, DemoProcess& demo,
                          const RunOptions& options)
{
    ASSERT_TRUE(demo.WaitForLine("demo: state drawn", std::chrono::milliseconds(45000)))
        << demo.SoFar().out << demo.SoFar().err;
    what();
    RunResult run = demo.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_NE(run.status, 0) << run.out << run.err;
    EXPECT_GT(run.status, 0) << "killed by a signal?" << run.out << run.err;
    EXPECT_EQ(run.err.find("pure virtual"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("shutting down in order"), std::string::npos) << run.err;
    // The configuration was saved on the way out.
    EXPECT_TRUE(std::filesystem::exists(UserFolder(options.dataHome) / "morvane.cfg")) << run.err;
    (void)display;
}

RunOptions WindowOptions(const TempDir& dir, const std::string& library, const char* display)
{
    RunOptions options = HeadlessOptions(dir, {"-renderer", library});
    options.environment.erase("SDL_VIDEODRIVER");
    options.environment["DISPLAY"] = display;
    options.environment["ZIZ_NO_DIALOGS"] = "1";
    options.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    return options;
}
#endif

} // namespace

#if ZIZ_HAVE_X11
TEST(DemoWindow, LostDisplayEndsInOrder)
{
    for (const char* library : {"Varsk.dll", "Pollit.dll"}) {
        SCOPED_TRACE(library);
        OwnXServer server;
        if (!server.Running()) GTEST_SKIP() << "no Xvfb";
        TempDir dir;
        RunOptions options = WindowOptions(dir, library, server.name.c_str());
        DemoProcess demo(options);
        ASSERT_TRUE(demo.Started());
        ExpectOrderlyEndWhen(server.name.c_str(), [&] { server.Stop(); }, demo, options);
    }
}

// Alt+Enter: the whole picture scaled to the screen with its aspect kept; Alt+Enter again:
// the window back where it was. With a window manager (when openbox is installed) the demo
// asks it for full screen; held still, it answers too late and the demo covers the screen
// by itself.
enum class Manager { none, openbox, late, fluxbox, icewm };

const char* Program(Manager manager)
{
    return manager == Manager::fluxbox ? "fluxbox" : manager == Manager::icewm ? "icewm" : "openbox";
}

void ExpectFullScreenScalesAndGivesTheWindowBack(const std::string& library, Manager manager,
                                                 const char* present = nullptr)
{
    if (manager != Manager::none && !OwnWindowManager::Installed(Program(manager)))
        GTEST_SKIP() << Program(manager) << " is not installed";
    OwnXServer server("1280x800x24");
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    std::unique_ptr<OwnWindowManager> windowManager;
    if (manager != Manager::none) {
        windowManager = std::make_unique<OwnWindowManager>(server.name, Program(manager));
        ASSERT_TRUE(windowManager->Running()) << Program(manager) << " did not take the display\n"
                                              << windowManager->Output();
    }
    if (!XConnection::CanPressKeys()) GTEST_SKIP() << "no X test extension library";
    TempDir dir;
    RunOptions options = WindowOptions(dir, library, server.name.c_str());
    if (present) options.environment["ZIZ_PRESENT"] = present;
    DemoProcess demo(options);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(WaitForLineInFocus(demo, server.name, Demo::kTitle, "demo: state drawn", std::chrono::milliseconds(45000)))
        << demo.SoFar().out << demo.SoFar().err << (windowManager ? windowManager->Output() : "");
    FullScreenSwitch how;
    how.display = server.name;
    how.title = Demo::kTitle;
    how.width = Demo::kWidth;
    how.height = Demo::kHeight;
    how.windowManager = windowManager.get();
    how.shows = [](const Kelb::Graphic::ImageData& shown) { return bool(ShowsTestState(shown, 8)); };
    how.lateWindowManager = manager == Manager::late;
    std::unique_ptr<Kelb::Graphic::ImageData> picture;
    ExpectFullScreenAndBack(how, picture);
    if (picture) { EXPECT_TRUE(ShowsTestState(*picture, 8)); }
    RunResult run = demo.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST(DemoWindow, VarskFullScreenScalesThePictureAndGivesTheWindowBack)
{
    ExpectFullScreenScalesAndGivesTheWindowBack("Varsk.dll", Manager::none);
}

TEST(DemoWindow, PollitFullScreenScalesThePictureAndGivesTheWindowBack)
{
    ExpectFullScreenScalesAndGivesTheWindowBack("Pollit.dll", Manager::none);
}

TEST(DemoWindow, VarskFullScreenUnderAWindowManager)
{
    ExpectFullScreenScalesAndGivesTheWindowBack("Varsk.dll", Manager::openbox);
}

TEST(DemoWindow, PollitFullScreenUnderAWindowManager)
{
    ExpectFullScreenScalesAndGivesTheWindowBack("Pollit.dll", Manager::openbox);
}

TEST(DemoWindow, VarskThroughGLFullScreenUnderAWindowManager)
{
    ExpectFullScreenScalesAndGivesTheWindowBack("Varsk.dll", Manager::openbox, "gl");
}

// Other window managers put a window moved by its program in another place of their frame:
// back from full screen, the window stands where it stood, again and again.
TEST(DemoWindow, FullScreenAndBackUnderOtherWindowManagers)
{
    for (Manager manager : {Manager::fluxbox, Manager::icewm}) {
        SCOPED_TRACE(Program(manager));
        ExpectFullScreenScalesAndGivesTheWindowBack("Varsk.dll", manager);
    }
}

// The window manager's frame goes only when it gets to it: the place asked for before then
// must not leave the window off the screen by the frame's size.
TEST(DemoWindow, FullScreenWhenTheWindowManagerAnswersLate)
{
    const struct {
        const char* library;
        const char* present;
    } cases[] = {{"Varsk.dll", nullptr}, {"Pollit.dll", nullptr}, {"Varsk.dll", "gl"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.library) + (c.present ? " through GL" : ""));
        ExpectFullScreenScalesAndGivesTheWindowBack(c.library, Manager::late, c.present);
    }
}

// Alt+Enter from the keyboard ten times to full screen and back under each window manager,
// while every processor is busy: each switch ends in the place and size asked, with the
// window manager's frame gone and back again, without the program being given another try.
TEST(DemoWindow, RoundTripsUnderLoadEndInPlace)
{
    if (!XConnection::CanPressKeys()) GTEST_SKIP() << "no X test extension library";
    constexpr int kTrips = 10;
    std::string counts;
    for (Manager manager : {Manager::openbox, Manager::fluxbox, Manager::icewm}) {
        SCOPED_TRACE(Program(manager));
        if (!OwnWindowManager::Installed(Program(manager))) continue;
        OwnXServer server("1280x800x24");
        if (!server.Running()) GTEST_SKIP() << "no Xvfb";
        OwnWindowManager windowManager(server.name, Program(manager));
        ASSERT_TRUE(windowManager.Running()) << Program(manager) << " did not take the display\n"
                                             << windowManager.Output();
        TempDir dir;
        RunOptions options = WindowOptions(dir, "Varsk.dll", server.name.c_str());
        options.timeout = std::chrono::minutes(10);
        DemoProcess demo(options);
        ASSERT_TRUE(demo.Started());
        ASSERT_TRUE(WaitForLineInFocus(demo, server.name, Demo::kTitle, "demo: state drawn",
                                       std::chrono::milliseconds(45000)))
            << demo.SoFar().out << demo.SoFar().err << windowManager.Output();
        FullScreenSwitch how;
        how.display = server.name;
        how.title = Demo::kTitle;
        how.width = Demo::kWidth;
        how.height = Demo::kHeight;
        how.windowManager = &windowManager;
        RoundTrips wrong;
        {
            BusyProcessors busy(std::chrono::minutes(5));
            wrong = CountWrongRoundTrips(how, kTrips, std::chrono::seconds(20));
        }
        counts += std::string(Program(manager)) + ": " + std::to_string(kTrips) + " round trips, " +
                  std::to_string(wrong.fullScreenWrong) + " full screen and " + std::to_string(wrong.windowedWrong) +
                  " windowed wrong\n";
        EXPECT_EQ(wrong.fullScreenWrong + wrong.windowedWrong, 0) << wrong.what;
        RunResult run = demo.Finish();
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
    std::printf("%s", counts.c_str());
}

TEST(DemoWindow, WindowKilledFromOutsideEndsInOrder)
{
    OwnXServer server;
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    RunOptions options = WindowOptions(dir, "Varsk.dll", server.name.c_str());
    DemoProcess demo(options);
    ASSERT_TRUE(demo.Started());
    ExpectOrderlyEndWhen(
        server.name.c_str(),
        [&] {
            XConnection x(server.name.c_str());
            ASSERT_TRUE(x.display);
            const Window window = x.Find(Demo::kTitle);
            ASSERT_NE(window, 0u);
            // What xkill does: the window and its program's connection go.
            XKillClient(x.display, window);
            XSync(x.display, False);
        },
        demo, options);
}
#endif

TEST(DemoWindow, VarskShowsTheTestStateInARealWindow) { ExpectWindowShowsTestState("Varsk.dll"); }

TEST(DemoWindow, PollitShowsTheTestStateInARealWindow) { ExpectWindowShowsTestState("Pollit.dll"); }

TEST(DemoWindow, VarskThroughGLShowsTheTestStateInARealWindow) { ExpectWindowShowsTestState("Varsk.dll", "gl"); }

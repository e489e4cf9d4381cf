// The demo program in a real window on an X display (ZIZ_TEST_DISPLAY, a private Xvfb
// started by test.sh) with the renderer "Varsk": the window shows the test state.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/DemoLayout.h"
#include "tests/app/DemoProcess.h"

#include "tests/app/window/XConnection.h"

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
// An X server of the test's own, so that it can be taken away.
class OwnXServer {
public:
    explicit OwnXServer(const char* screen = "800x600x24")
    {
        for (int n = 231; n < 299 && pid <= 0; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            name = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr};
            if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
                pid = -1;
                return;
            }
            for (int i = 0; i < 100; ++i) {
                if (Display* d = XOpenDisplay(name.c_str())) {
                    XCloseDisplay(d);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            Stop();
        }
    }
    ~OwnXServer() { Stop(); }
    bool Running() const { return pid > 0; }
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
    std::string name;

private:
    pid_t pid = -1;
};

// The demo in a window on display, ended from outside by what; it must end in order.
void ExpectOrderlyEndWhen(const char* display, const std::function<void()>& what, DemoProcess& demo,
                          const RunOptions& options)
{
    ASSERT_TRUE(demo.WaitForLine("demo: state drawn", std::chrono::milliseconds(45000)));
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

// Alt+Enter without a window manager: the whole picture scaled to the screen with its
// aspect kept; Alt+Enter again: the window back where it was.
void ExpectFullScreenScalesAndGivesTheWindowBack(const std::string& library)
{
    OwnXServer server("1280x800x24");
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    RunOptions options = WindowOptions(dir, library, server.name.c_str());
    options.arguments.insert(options.arguments.end(), {"-script", "10:Alt+Return,70:Alt+Return,130:close"});
    DemoProcess demo(options);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitForLine("demo: state drawn", std::chrono::milliseconds(45000)));
    XConnection x(server.name.c_str());
    ASSERT_TRUE(x.display);
    const Window window = x.Find(Demo::kTitle);
    ASSERT_NE(window, 0u);
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    ASSERT_TRUE(x.Geometry(window, x0, y0, w0, h0));
    EXPECT_EQ(w0, Demo::kWidth);

    ASSERT_TRUE(demo.WaitForLine("script: step 10:Alt+Return", std::chrono::milliseconds(20000)));
    ASSERT_TRUE(x.WaitForSize(window, 1280, 800));
    // 640 x 480 on 1280 x 800: 1066 x 800 at x 107, black beside it (a loaded machine may
    // need a few frames for it); sampled back to its own size it shows the test state.
    std::unique_ptr<Kelb::Graphic::ImageData> screen;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = x.Grab(DefaultRootWindow(x.display));
        ASSERT_TRUE(screen);
        if (CountNear(*screen, 0, 0, 100, 800, 0xFF000000u, 0) == 100 * 800 &&
            CountNear(*screen, 107, 0, 1173, 800, 0xFF000000u, 0) < 1066 * 700)
            break;
    }
    EXPECT_EQ(CountNear(*screen, 0, 0, 100, 800, 0xFF000000u, 0), 100 * 800);
    EXPECT_EQ(CountNear(*screen, 1180, 0, 1280, 800, 0xFF000000u, 0), 100 * 800);
    Kelb::Graphic::ImageData sampled;
    ASSERT_TRUE(sampled.CreateData(Demo::kWidth, Demo::kHeight, Kelb::Graphic::IF_X8R8G8B8, 0));
    for (int y = 0; y < Demo::kHeight; ++y) {
        auto* row = reinterpret_cast<u32*>(sampled.PixelAddress(0, y));
        for (int xx = 0; xx < Demo::kWidth; ++xx)
            row[xx] = screen->GetPixel(107 + (2 * xx + 1) * 1066 / (2 * Demo::kWidth),
                                       (2 * y + 1) * 800 / (2 * Demo::kHeight));
    }
    EXPECT_TRUE(ShowsTestState(sampled, 8));

    ASSERT_TRUE(demo.WaitForLine("script: step 70:Alt+Return", std::chrono::milliseconds(20000)));
    ASSERT_TRUE(x.WaitForSize(window, w0, h0));
    int x1 = 0, y1 = 0, w1 = 0, h1 = 0;
    for (int i = 0; i < 40 && x.Geometry(window, x1, y1, w1, h1) && (x1 != x0 || y1 != y0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);
    RunResult run = demo.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST(DemoWindow, VarskFullScreenScalesThePictureAndGivesTheWindowBack)
{
    ExpectFullScreenScalesAndGivesTheWindowBack("Varsk.dll");
}

TEST(DemoWindow, PollitFullScreenScalesThePictureAndGivesTheWindowBack)
{
    ExpectFullScreenScalesAndGivesTheWindowBack("Pollit.dll");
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

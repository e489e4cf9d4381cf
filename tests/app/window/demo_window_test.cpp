// The demo program in a real window on an X display (ZIZ_TEST_DISPLAY, a private Xvfb
// started by test.sh) with the renderer "Varsk": the window shows the test state.
#include <gtest/gtest.h>

#include <cstdlib>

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
void ExpectWindowShowsTestState(const std::string& library)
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
#if !ZIZ_HAVE_X11
    options.arguments.back() += ",40:close";
#endif
    DemoProcess demo(options);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitForLine("script: step 20:save", std::chrono::milliseconds(45000)));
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

} // namespace

TEST(DemoWindow, VarskShowsTheTestStateInARealWindow) { ExpectWindowShowsTestState("Varsk.dll"); }

TEST(DemoWindow, PollitShowsTheTestStateInARealWindow) { ExpectWindowShowsTestState("Pollit.dll"); }

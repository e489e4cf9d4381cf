// The game in a real window on an X display (ZIZ_TEST_DISPLAY, a private Xvfb started by
// test.sh), with the renderers that show their frames there: the title menu as the X server
// shows it, and the play-through of the headless test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/app/DemoProcess.h"
#include "tests/app/GamePlay.h"
#include "tests/app/window/BusyProcessors.h"
#include "tests/app/window/FullScreen.h"
#include "tests/app/window/XConnection.h"
#include "tests/app/window/XServer.h"

using namespace demotest;

namespace {

const char* GameDisplay()
{
    const char* display = std::getenv("ZIZ_TEST_DISPLAY");
    return display && *display ? display : nullptr;
}

RunOptions WindowOptions(const TempDir& dir, const std::string& library, const std::string& script)
{
    RunOptions options = GameOptions(dir, {"-renderer", library, "-script", script});
    options.environment.erase("SDL_VIDEODRIVER");
    options.environment["DISPLAY"] = GameDisplay();
    options.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    options.timeout = std::chrono::minutes(15);
    return options;
}

// The window shows the title menu the renderer drew: the menu items and the title words,
// which stand still after the first second, match the renderer's own copy of the frame.
void ExpectWindowShowsTheTitle(const std::string& library)
{
    if (!GameDisplay()) GTEST_SKIP() << "no test display (ZIZ_TEST_DISPLAY)";
    TempDir dir;
    RunOptions options = WindowOptions(dir, library, "70:save=title.tga,200:Escape");
    // Paced, so that the title stays on the screen while the test reads it back.
    options.arguments[1] = "60";
    DemoProcess game(options);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.WaitForLine("script: step 70:save", std::chrono::milliseconds(60000)));
#if ZIZ_HAVE_X11
    XConnection x(GameDisplay());
    ASSERT_TRUE(x.display);
    const Window window = x.Find("ziz Wendrel 1.2");
    ASSERT_NE(window, 0u) << "no window titled ziz Wendrel 1.2";
    auto screen = x.Grab(window);
    ASSERT_TRUE(screen);
#endif
    RunResult run = game.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("game: back ends renderer=" + library), std::string::npos) << run.out;
    auto frame = LoadImage(options.workingDir / "title.tga");
    ASSERT_TRUE(frame) << run.out;
#if ZIZ_HAVE_X11
    ASSERT_EQ(screen->Width(), 640);
    ASSERT_EQ(screen->Height(), 480);
    // The bright pixels of the items and of the title words.
    int bright = 0, differ = 0;
    for (int y = 140; y < 340; ++y) {
        for (int x = 200; x < 600; ++x) {
            const unsigned want = frame->GetPixel(x, y);
            if (((want >> 16) & 0xFF) < 0xC0 && ((want >> 8) & 0xFF) < 0xC0) continue;
            ++bright;
            differ += ColourDistance(want, screen->GetPixel(x, y)) > 24;
        }
    }
    EXPECT_GT(bright, 2000);
    EXPECT_LT(differ, bright / 50) << differ << " of " << bright;
#endif
}

void ExpectPlaythroughInAWindow(const std::string& library)
{
    if (!GameDisplay()) GTEST_SKIP() << "no test display (ZIZ_TEST_DISPLAY)";
    TempDir dir;
    RunOptions options = WindowOptions(dir, library, PlaythroughScript());
    RunResult run = RunDemo(options);
    EXPECT_TRUE(PlaythroughEndedWell(run, options));
    EXPECT_NE(run.out.find("game: back ends renderer=" + library), std::string::npos) << run.out;
    // The renderer drew the game over with "Retry" selected.
    auto over = LoadImage(options.workingDir / "over.tga");
    ASSERT_TRUE(over) << run.out;
    EXPECT_GT(CountNear(*over, 280, 195, 360, 220, 0xFFFFFFFFu, 24), 20);
    EXPECT_EQ(CountNear(*over, 270, 225, 370, 250, 0xFFFFFFFFu, 24), 0);
}

#if ZIZ_HAVE_X11
// Alt+Enter under a window manager (when openbox is installed), on the options over the
// paused game with a slider in focus, where Return does nothing and the picture stands
// still: the picture scaled to the screen with its aspect kept, and the window back in its
// frame afterwards.
void ExpectFullScreenUnderAWindowManager(const std::string& library)
{
    if (!OwnWindowManager::Installed()) GTEST_SKIP() << "openbox is not installed";
    if (!XConnection::CanPressKeys()) GTEST_SKIP() << "no X test extension library";
    OwnXServer server("1280x800x24");
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    OwnWindowManager windowManager(server.name);
    ASSERT_TRUE(windowManager.Running()) << "openbox did not take the display\n" << windowManager.Output();
    TempDir dir;
    RunOptions options = GameOptions(dir, {"-renderer", library, "-script",
                                           "10:Return,20:Return,40:Escape,45:Down,47:Down,49:Down,"
                                           "100:save=options.tga"});
    options.arguments[1] = "60";
    options.environment.erase("SDL_VIDEODRIVER");
    options.environment["DISPLAY"] = server.name;
    options.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    DemoProcess game(options);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(WaitForLineInFocus(game, server.name, "ziz Wendrel 1.2", "script: step 100:save",
                                   std::chrono::milliseconds(120000)))
        << game.SoFar().out << game.SoFar().err;
    // The renderer's own copy of the frame, saved in that frame.
    std::unique_ptr<Kelb::Graphic::ImageData> frame;
    for (int i = 0; i < 200 && !frame; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        frame = LoadImage(options.workingDir / "options.tga");
    }
    ASSERT_TRUE(frame);
    auto differ = [&](const Kelb::Graphic::ImageData& shown) {
        int count = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) count += ColourDistance(frame->GetPixel(x, y), shown.GetPixel(x, y)) > 24;
        }
        return count;
    };
    FullScreenSwitch how;
    how.display = server.name;
    how.title = "ziz Wendrel 1.2";
    how.width = 640;
    how.height = 480;
    how.windowManager = &windowManager;
    how.shows = [&](const Kelb::Graphic::ImageData& shown) { return differ(shown) < 640 * 480 / 50; };
    std::unique_ptr<Kelb::Graphic::ImageData> shown;
    ExpectFullScreenAndBack(how, shown);
    RunResult run = game.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Alt+Enter changed nothing but the display mode (closing pops the options).
    std::vector<std::string> screens = ScreensReached(run.out);
    screens.resize(std::min<size_t>(screens.size(), 4));
    EXPECT_EQ(screens, std::vector<std::string>({"GSMenu", "GSIntro", "GSGame", "GSOptions in game"})) << run.out;
    ASSERT_TRUE(shown);
    EXPECT_LT(differ(*shown), 640 * 480 / 50);
}

// Alt+Enter pressed on the title as a player presses it, under each window manager, while
// every processor is busy: the window switches to full screen and back each time, and the
// title never takes the Enter of it as its own (no new game begins).
void ExpectAltEnterOnTheTitleIsNoEnter(const char* manager)
{
    if (!OwnWindowManager::Installed(manager)) GTEST_SKIP() << manager << " is not installed";
    if (!XConnection::CanPressKeys()) GTEST_SKIP() << "no X test extension library";
    OwnXServer server("1280x800x24");
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    OwnWindowManager windowManager(server.name, manager);
    ASSERT_TRUE(windowManager.Running()) << manager << " did not take the display\n" << windowManager.Output();
    TempDir dir;
    RunOptions options = GameOptions(dir, {"-renderer", "Varsk.dll"});
    options.arguments[1] = "60";
    options.environment.erase("SDL_VIDEODRIVER");
    options.environment["DISPLAY"] = server.name;
    options.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    DemoProcess game(options);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(WaitForLineInFocus(game, server.name, "ziz Wendrel 1.2", "game: screen GSMenu",
                                   std::chrono::milliseconds(60000)))
        << game.SoFar().out << game.SoFar().err;
    FullScreenSwitch how;
    how.display = server.name;
    how.title = "ziz Wendrel 1.2";
    how.width = 640;
    how.height = 480;
    how.windowManager = &windowManager;
    RoundTrips wrong;
    {
        BusyProcessors busy(std::chrono::minutes(5));
        wrong = CountWrongRoundTrips(how, 5, std::chrono::seconds(20));
    }
    EXPECT_EQ(wrong.fullScreenWrong + wrong.windowedWrong, 0) << wrong.what;
    RunResult run = game.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ScreensReached(run.out), std::vector<std::string>({"GSMenu"})) << run.out;
}
#endif

} // namespace

#if ZIZ_HAVE_X11
TEST(GameWindow, VarskFullScreenUnderAWindowManager) { ExpectFullScreenUnderAWindowManager("Varsk.dll"); }

TEST(GameWindow, AltEnterOnTheTitleIsNoEnter)
{
    for (const char* manager : {"openbox", "fluxbox", "icewm"}) {
        SCOPED_TRACE(manager);
        ExpectAltEnterOnTheTitleIsNoEnter(manager);
    }
}
#endif

TEST(GameWindow, VarskShowsTheTitleInARealWindow) { ExpectWindowShowsTheTitle("Varsk.dll"); }
TEST(GameWindow, PollitShowsTheTitleInARealWindow) { ExpectWindowShowsTheTitle("Pollit.dll"); }
TEST(GameWindow, VarskPlaysThroughInARealWindow) { ExpectPlaythroughInAWindow("Varsk.dll"); }
TEST(GameWindow, PollitPlaysThroughInARealWindow) { ExpectPlaythroughInAWindow("Pollit.dll"); }

#include "tests/app/window/FullScreen.h"

#if ZIZ_HAVE_X11
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/app/window/XConnection.h"
#include "tests/app/window/XServer.h"

namespace demotest {
namespace {

using Clock = std::chrono::steady_clock;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// A line of the program's comes when the program gets to it: on a loaded machine late.
constexpr std::chrono::milliseconds kLineLimit{120000};

bool operator==(const Box& a, const Box& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.w << "x" << b.h << " at " << b.x << "," << b.y;
}

Box Where(XConnection& x, Window window)
{
    Box b;
    x.Geometry(window, b.x, b.y, b.w, b.h);
    return b;
}

// The picture of width x height on the screen with its aspect kept, centred.
Box KeptAspect(int width, int height)
{
    const float r = float(width) / float(height), t = float(kScreenWidth) / float(kScreenHeight);
    Box b{0, 0, kScreenWidth, kScreenHeight};
    if (r > t) b.h = int(float(kScreenWidth) / r);
    else if (r < t) b.w = int(float(kScreenHeight) * r);
    b.x = (kScreenWidth - b.w) / 2;
    b.y = (kScreenHeight - b.h) / 2;
    return b;
}

int BlackOutside(const Kelb::Graphic::ImageData& screen, const Box& p)
{
    return CountNear(screen, 0, 0, kScreenWidth, p.y, 0xFF000000u, 0) +
           CountNear(screen, 0, p.y + p.h, kScreenWidth, kScreenHeight, 0xFF000000u, 0) +
           CountNear(screen, 0, p.y, p.x, p.y + p.h, 0xFF000000u, 0) +
           CountNear(screen, p.x + p.w, p.y, kScreenWidth, p.y + p.h, 0xFF000000u, 0);
}

// True when the window carries the hint of a window without decorations.
bool Borderless(XConnection& x, Window window)
{
    std::vector<long> hints;
    return x.Property(window, "_MOTIF_WM_HINTS", hints) && hints.size() >= 3 && (hints[0] & 2) && hints[2] == 0;
}

bool WaitForLineInFocus(DemoProcess& program, XConnection& x, const char* title, const std::string& line,
                        std::chrono::milliseconds limit)
{
    const DemoProcess::Limit until(program, limit);
    for (;;) {
        if (program.WaitForLineWithin(line, std::chrono::milliseconds(250))) return true;
        if (until.Over()) return false;
        if (const Window window = x.Find(title); window && !x.Focused(window)) x.Focus(window);
    }
}

} // namespace

bool WaitForLineInFocus(DemoProcess& program, const std::string& display, const char* title,
                        const std::string& line, std::chrono::milliseconds limit)
{
    XConnection x(display.c_str());
    return x.display ? WaitForLineInFocus(program, x, title, line, limit) : program.WaitForLine(line, limit);
}

void ExpectFullScreenAndBack(DemoProcess& program, const FullScreenSwitch& how,
                             std::unique_ptr<Kelb::Graphic::ImageData>& picture)
{
    XConnection x(how.display.c_str());
    ASSERT_TRUE(x.display);
    Window window = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(10); !window && Clock::now() < until;) {
        window = x.Find(how.title);
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(window, 0u) << "no window titled " << how.title;
    // A window has its title before it is shown: the program is held only once it has shown it
    // (held before, it never asks for the map, and no window manager takes the window).
    ASSERT_TRUE(x.WaitUntil(window, [&] { return x.Shown(window); })) << "the window was never shown";
    // The program is held still while its window is measured before the switch, so that a
    // loaded machine cannot bring the switch first; it goes on however the checks end.
    struct Hold {
        pid_t pid;
        explicit Hold(pid_t program) : pid(kill(program, SIGSTOP) == 0 ? program : 0) {}
        void Release()
        {
            if (pid > 0) kill(pid, SIGCONT);
            pid = 0;
        }
        ~Hold() { Release(); }
    } hold(program.Pid());
    ASSERT_FALSE(program.WaitForLineWithin(how.enter, std::chrono::milliseconds(1)))
        << "the switch came before the window was measured";
    // However the checks end, the program is asked to close.
    struct Close {
        XConnection& x;
        Window window;
        ~Close() { x.AskToClose(window); }
    } close{x, window};
    std::vector<long> extents;
    if (how.windowManager) {
        // Managed: in a frame of the window manager's, which tells its size.
        x.WaitUntil(window,
                    [&] { return x.TopLevel(window) != window && x.Property(window, "_NET_FRAME_EXTENTS", extents); });
        ASSERT_NE(x.TopLevel(window), window) << "the window manager did not take the window";
        ASSERT_EQ(extents.size(), 4u);
        EXPECT_GT(extents[2], 0) << "no title bar in the frame";
    }
    const Box before = Where(x, window);
    const Box frameBefore = Where(x, x.TopLevel(window));
    EXPECT_EQ(before.w, how.width);
    EXPECT_EQ(before.h, how.height);
    hold.Release();

    if (how.lateWindowManager && how.windowManager) {
        how.windowManager->Pause();
        const bool early = program.WaitForLineWithin(how.enter, std::chrono::milliseconds(1));
        // Still before the switch: the program cannot get an answer and covers the screen itself.
        if (!early) {
            ASSERT_TRUE(WaitForLineInFocus(program, x, how.title, how.enter, kLineLimit));
            EXPECT_TRUE(x.WaitUntil(window, [&] { return Borderless(x, window); }))
                << "no borderless window while the window manager was held";
        } else {
            std::printf("note: the switch came before the window manager was held\n");
        }
        how.windowManager->Resume();
    } else {
        ASSERT_TRUE(WaitForLineInFocus(program, x, how.title, how.enter, kLineLimit));
    }

    const Box screen{0, 0, kScreenWidth, kScreenHeight};
    EXPECT_TRUE(x.WaitForGeometry(window, 0, 0, kScreenWidth, kScreenHeight)) << Where(x, window);
    // Nothing of a frame is left on the screen (a manager held until now may still be placing
    // its frame).
    EXPECT_TRUE(x.WaitUntil(window, [&] { return Where(x, x.TopLevel(window)) == screen; }))
        << Where(x, x.TopLevel(window));

    // The picture fills the screen's height or width with its aspect kept, black beside it
    // (a loaded machine may need a few frames for it).
    const Box p = KeptAspect(how.width, how.height);
    const int outside = kScreenWidth * kScreenHeight - p.w * p.h;
    std::unique_ptr<Kelb::Graphic::ImageData> shown;
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        shown = x.Grab(DefaultRootWindow(x.display));
        ASSERT_TRUE(shown);
        if (BlackOutside(*shown, p) == outside &&
            CountNear(*shown, p.x, p.y, p.x + p.w, p.y + p.h, 0xFF000000u, 0) < p.w * p.h * 7 / 8)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(BlackOutside(*shown, p), outside);
    EXPECT_LT(CountNear(*shown, p.x, p.y, p.x + p.w, p.y + p.h, 0xFF000000u, 0), p.w * p.h * 7 / 8);
    picture = std::make_unique<Kelb::Graphic::ImageData>();
    ASSERT_TRUE(picture->CreateData(how.width, how.height, Kelb::Graphic::IF_X8R8G8B8, 0));
    for (int y = 0; y < how.height; ++y) {
        auto* row = reinterpret_cast<u32*>(picture->PixelAddress(0, y));
        for (int xx = 0; xx < how.width; ++xx)
            row[xx] = shown->GetPixel(p.x + (2 * xx + 1) * p.w / (2 * how.width),
                                      p.y + (2 * y + 1) * p.h / (2 * how.height));
    }

    if (how.lateWindowManager && how.windowManager) {
        // Held again while the program leaves: it asks for its frame back and its place, and
        // the window manager gets to it only afterwards.
        how.windowManager->Pause();
        if (!program.WaitForLineWithin(how.leave, std::chrono::milliseconds(1))) {
            ASSERT_TRUE(WaitForLineInFocus(program, x, how.title, how.leave, kLineLimit));
            EXPECT_TRUE(x.WaitUntil(window, [&] { return !Borderless(x, window); }))
                << "the window did not ask for its frame back";
        } else {
            std::printf("note: the window manager was held only after the switch back\n");
        }
        how.windowManager->Resume();
    } else {
        ASSERT_TRUE(WaitForLineInFocus(program, x, how.title, how.leave, kLineLimit));
    }
    EXPECT_TRUE(x.WaitForGeometry(window, before.x, before.y, before.w, before.h)) << Where(x, window) << ", was "
                                                                                    << before;
    if (how.windowManager) {
        // In its frame again, with the frame where it was.
        std::vector<long> after;
        x.WaitUntil(window, [&] { return x.Property(window, "_NET_FRAME_EXTENTS", after) && after == extents; });
        EXPECT_EQ(after, extents);
        EXPECT_FALSE(Borderless(x, window));
    }
    x.WaitUntil(window, [&] { return Where(x, x.TopLevel(window)) == frameBefore; });
    EXPECT_EQ(Where(x, x.TopLevel(window)), frameBefore);
}

} // namespace demotest
#endif

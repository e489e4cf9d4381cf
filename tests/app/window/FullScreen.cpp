#include "tests/app/window/FullScreen.h"

#if ZIZ_HAVE_X11
#include <chrono>
#include <cstdio>
#include <sstream>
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

// Alt+Enter on the X server's keyboard, held as a player holds it (the switch begins while both
// keys are down), into the window, which first gets the focus as a click would give it.
void PressAltEnter(XConnection& x, Window window)
{
    for (const auto until = Clock::now() + std::chrono::seconds(20); !x.Focused(window) && Clock::now() < until;) {
        x.Focus(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto hold = [&](const char* key, bool down, int ms) {
        EXPECT_TRUE(x.Key(key, down)) << key;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    hold("Alt_L", true, 60);
    hold("Return", true, 150);
    hold("Return", false, 60);
    hold("Alt_L", false, 0);
}

} // namespace

bool WaitForLineInFocus(DemoProcess& program, const std::string& display, const char* title,
                        const std::string& line, std::chrono::milliseconds limit)
{
    XConnection x(display.c_str());
    return x.display ? WaitForLineInFocus(program, x, title, line, limit) : program.WaitForLine(line, limit);
}

void ExpectFullScreenAndBack(const FullScreenSwitch& how, std::unique_ptr<Kelb::Graphic::ImageData>& picture)
{
    XConnection x(how.display.c_str());
    ASSERT_TRUE(x.display);
    Window window = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(10); !window && Clock::now() < until;) {
        window = x.Find(how.title);
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(window, 0u) << "no window titled " << how.title;
    ASSERT_TRUE(x.WaitUntil(window, [&] { return x.Shown(window); })) << "the window was never shown";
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

    if (how.lateWindowManager && how.windowManager) {
        // Held still: the program cannot get an answer and covers the screen itself.
        how.windowManager->Pause();
        PressAltEnter(x, window);
        EXPECT_TRUE(x.WaitUntil(window, [&] { return Borderless(x, window); }))
            << "no borderless window while the window manager was held";
        how.windowManager->Resume();
    } else {
        PressAltEnter(x, window);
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
    // Read until it shows what the program draws: the first frames at the new size may still be
    // on their way.
    std::unique_ptr<Kelb::Graphic::ImageData> shown;
    auto sample = [&] {
        picture = std::make_unique<Kelb::Graphic::ImageData>();
        if (!picture->CreateData(how.width, how.height, Kelb::Graphic::IF_X8R8G8B8, 0)) return;
        for (int y = 0; y < how.height; ++y) {
            auto* row = reinterpret_cast<u32*>(picture->PixelAddress(0, y));
            for (int xx = 0; xx < how.width; ++xx)
                row[xx] = shown->GetPixel(p.x + (2 * xx + 1) * p.w / (2 * how.width),
                                          p.y + (2 * y + 1) * p.h / (2 * how.height));
        }
    };
    for (const auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
        shown = x.Grab(DefaultRootWindow(x.display));
        ASSERT_TRUE(shown);
        if (BlackOutside(*shown, p) == outside &&
            CountNear(*shown, p.x, p.y, p.x + p.w, p.y + p.h, 0xFF000000u, 0) < p.w * p.h * 7 / 8) {
            sample();
            if (!how.shows || how.shows(*picture)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(BlackOutside(*shown, p), outside);
    EXPECT_LT(CountNear(*shown, p.x, p.y, p.x + p.w, p.y + p.h, 0xFF000000u, 0), p.w * p.h * 7 / 8);
    sample();

    if (how.lateWindowManager && how.windowManager) {
        // Held again while the program leaves: it asks for its frame back and its place, and
        // the window manager gets to it only afterwards.
        how.windowManager->Pause();
        PressAltEnter(x, window);
        EXPECT_TRUE(x.WaitUntil(window, [&] { return !Borderless(x, window); }))
            << "the window did not ask for its frame back";
        how.windowManager->Resume();
    } else {
        PressAltEnter(x, window);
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

RoundTrips CountWrongRoundTrips(const FullScreenSwitch& how, int trips, std::chrono::milliseconds settle)
{
    RoundTrips result;
    XConnection x(how.display.c_str());
    if (!x.display) {
        ADD_FAILURE() << "no display " << how.display;
        return result;
    }
    Window window = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(10); !window && Clock::now() < until;) {
        window = x.Find(how.title);
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!window) {
        ADD_FAILURE() << "no window titled " << how.title;
        return result;
    }
    struct Close {
        XConnection& x;
        Window window;
        ~Close() { x.AskToClose(window); }
    } close{x, window};
    std::vector<long> extents;
    if (how.windowManager &&
        !x.WaitUntil(window, [&] {
            return x.TopLevel(window) != window && x.Property(window, "_NET_FRAME_EXTENTS", extents) &&
                   extents.size() == 4 && extents[2] > 0;
        })) {
        ADD_FAILURE() << "the window manager did not take the window";
        return result;
    }
    const Box before = Where(x, window);
    const Box frameBefore = Where(x, x.TopLevel(window));
    const Box screen{0, 0, kScreenWidth, kScreenHeight};
    auto fullScreen = [&] { return Where(x, window) == screen && Where(x, x.TopLevel(window)) == screen; };
    // A place of the window's own size on its way back other than its own: asked for before
    // the window manager gave the window back, or by a second hand.
    bool detoured = false;
    Box detour;
    auto windowed = [&] {
        std::vector<long> now;
        const Box at = Where(x, window);
        if (at.w == before.w && at.h == before.h && !(at == before) && !detoured) {
            detoured = true;
            detour = at;
        }
        return at == before && Where(x, x.TopLevel(window)) == frameBefore &&
               (!how.windowManager || (x.Property(window, "_NET_FRAME_EXTENTS", now) && now == extents)) &&
               !Borderless(x, window);
    };
    auto press = [&] {
        if (how.windowManager && how.managerLate.count()) how.windowManager->Pause();
        PressAltEnter(x, window);
        if (how.windowManager && how.managerLate.count()) {
            std::this_thread::sleep_for(how.managerLate);
            how.windowManager->Resume();
        }
    };
    // A check holds once it has been met and still is a moment later (a window manager that
    // answers late may still move the window).
    auto settled = [&](auto holds) {
        const auto until = Clock::now() + settle;
        while (x.WaitUntil(window, holds, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::max(until - Clock::now(), Clock::duration(0))))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (holds()) return true;
        }
        return false;
    };
    for (int trip = 1; trip <= trips; ++trip) {
        press();
        if (!settled(fullScreen)) {
            ++result.fullScreenWrong;
            std::ostringstream line;
            line << "trip " << trip << ": full screen " << Where(x, window) << ", frame "
                 << Where(x, x.TopLevel(window)) << "\n";
            result.what += line.str();
        }
        press();
        detoured = false;
        if (!settled(windowed) || detoured) {
            ++result.windowedWrong;
            std::vector<long> now;
            x.Property(window, "_NET_FRAME_EXTENTS", now);
            std::ostringstream line;
            line << "trip " << trip << ": back " << Where(x, window) << " (was " << before << "), frame "
                 << Where(x, x.TopLevel(window)) << " (was " << frameBefore << "), extents";
            for (long e : now) line << " " << e;
            line << (Borderless(x, window) ? ", borderless" : "");
            if (detoured) line << ", on its way at " << detour;
            line << "\n";
            result.what += line.str();
        }
    }
    return result;
}

} // namespace demotest
#endif

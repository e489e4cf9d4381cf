// Alt+Enter in a real window, read back from the X server: full screen shows the whole picture
// scaled to the screen with its aspect kept, and leaving gives the window back where it was.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Common/Grafik/ImageData.h"
#include "tests/app/DemoProcess.h"

namespace demotest {

#if ZIZ_HAVE_X11
class OwnWindowManager;

// The screen of the test's X server while full screen.
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

struct FullScreenSwitch {
    std::string display;
    const char* title = nullptr;  // of the program's window
    int width = 0, height = 0;    // the picture's own size
    // What the picture must show, sampled back to its own size; none: anything but black.
    std::function<bool(const Kelb::Graphic::ImageData&)> shows;
    // The window manager on the display, or null.
    OwnWindowManager* windowManager = nullptr;
    // The window manager is held still from the press until the program has given up waiting
    // for it and covers the screen by itself, and again while the program switches back.
    bool lateWindowManager = false;
    // For the round trips: the window manager is held still from each press until this much
    // after it, as a loaded machine may keep it.
    std::chrono::milliseconds managerLate{0};
};

// Waits for a line of the program's, its window titled title on the connection's display. The
// program runs its frames only while its window is active, and a window manager may leave a new
// window without the focus or take it away while it starts: as a player would click the
// window then, the wait gives it the focus whenever it has not.
bool WaitForLineInFocus(DemoProcess& program, const std::string& display, const char* title,
                        const std::string& line, std::chrono::milliseconds limit);

// Presses Alt+Enter on the X server's keyboard, as a player does, to go to full screen and back,
// and checks the window: it covers the screen while full screen, black beside the picture;
// afterwards it is back at its place with its size and, under a window manager, in its frame
// again. Then the program is asked to close.
// picture: what the screen showed, sampled back to the picture's own size.
void ExpectFullScreenAndBack(const FullScreenSwitch& how, std::unique_ptr<Kelb::Graphic::ImageData>& picture);

// Alt+Enter pressed trips times on the X server's keyboard, as a player presses it, each switch
// checked when it has had settle to end: full screen, the window covers the screen with nothing
// of a frame left; back, the window and its frame stand where they stood, the frame whole, and
// the window was shown at no other place of its size on its way. The
// program's window gets the focus before each press, as a click would give it. The program is
// asked to close at the end.
struct RoundTrips {
    int fullScreenWrong = 0, windowedWrong = 0;
    std::string what;  // each wrong check, a line each
};
RoundTrips CountWrongRoundTrips(const FullScreenSwitch& how, int trips, std::chrono::milliseconds settle);
#endif

} // namespace demotest

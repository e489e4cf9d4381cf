// Alt+Enter in a real window, read back from the X server: full screen shows the whole picture
// scaled to the screen with its aspect kept, and leaving gives the window back where it was.
#pragma once
#include <chrono>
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
    // Lines the program prints when it presses Alt+Enter, to go to full screen and back.
    std::string enter, leave;
    // The window manager on the display, or null.
    OwnWindowManager* windowManager = nullptr;
    // The window manager is held still from before the switch until the program has given up
    // waiting for it and covers the screen by itself, and again while the program switches back.
    bool lateWindowManager = false;
};

// Waits for a line of the program's, its window titled title on the connection's display. The
// program runs its frames only while its window is active, and a window manager may leave a new
// window without the focus or take it away while it starts: as a player would click the
// window then, the wait gives it the focus whenever it has not.
bool WaitForLineInFocus(DemoProcess& program, const std::string& display, const char* title,
                        const std::string& line, std::chrono::milliseconds limit);

// Follows the program through the switch and back and checks the window: it covers the screen
// while full screen, black beside the picture; afterwards it is back at its place with its size
// and, under a window manager, in its frame again. Then the program is asked to close.
// picture: what the screen showed, sampled back to the picture's own size.
void ExpectFullScreenAndBack(DemoProcess& program, const FullScreenSwitch& how,
                             std::unique_ptr<Kelb::Graphic::ImageData>& picture);
#endif

} // namespace demotest

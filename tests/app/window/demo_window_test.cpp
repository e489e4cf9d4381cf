// The demo program in a real window on an X display (ZIZ_TEST_DISPLAY, a private Xvfb
// started by test.sh) with the renderer "Varsk": the window shows the test state.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/DemoLayout.h"
#include "tests/app/DemoProcess.h"

#if ZIZ_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

using namespace demotest;

namespace {

const char* TestDisplay()
{
    const char* display = std::getenv("ZIZ_TEST_DISPLAY");
    return display && *display ? display : nullptr;
}

#if ZIZ_HAVE_X11
class XConnection {
public:
    explicit XConnection(const char* name) : display(XOpenDisplay(name)) {}
    ~XConnection()
    {
        if (display) XCloseDisplay(display);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display;

    // The top-level window with that title, or 0.
    Window Find(const char* title) { return Find(DefaultRootWindow(display), title, 0); }

    // The window's content as 0xAARRGGBB pixels.
    std::unique_ptr<Kelb::Graphic::ImageData> Grab(Window window)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes)) return nullptr;
        XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (!image) return nullptr;
        auto out = std::make_unique<Kelb::Graphic::ImageData>();
        if (out->CreateData(attributes.width, attributes.height, Kelb::Graphic::IF_X8R8G8B8, 0)) {
            for (int y = 0; y < attributes.height; ++y) {
                auto* row = reinterpret_cast<u32*>(out->PixelAddress(0, y));
                for (int x = 0; x < attributes.width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    row[x] = 0xFF000000u | (Channel(p, image->red_mask) << 16) | (Channel(p, image->green_mask) << 8) |
                             Channel(p, image->blue_mask);
                }
            }
        }
        XDestroyImage(image);
        return out;
    }

    // What a window manager sends when the user closes the window.
    void AskToClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

private:
    static u32 Channel(unsigned long pixel, unsigned long mask)
    {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        return u32(((pixel & mask) >> shift) * 255 / max);
    }

    Window Find(Window parent, const char* title, int depth)
    {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (depth > 3 || !XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::string(name) == title) found = children[i];
                XFree(name);
            }
            if (!found) found = Find(children[i], title, depth + 1);
        }
        if (children) XFree(children);
        return found;
    }
};
#endif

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

// A connection to the test's X display that finds a window by title, reads its pixels back
// from the server and asks it to close, as a window manager would.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Grafik/ImageData.h"

#if ZIZ_HAVE_X11
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace demotest {

#if ZIZ_HAVE_X11
class XConnection {
public:
    explicit XConnection(const char* name) : display(XOpenDisplay(name)) { XSetErrorHandler(&OnError); }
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

    // Where the window is on the screen.
    bool Geometry(Window window, int& x, int& y, int& width, int& height)
    {
        XWindowAttributes attributes{};
        Window child = 0;
        if (!XGetWindowAttributes(display, window, &attributes)) return false;
        if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return false;
        width = attributes.width;
        height = attributes.height;
        return true;
    }

    // Waits until the window has that size; false when the time is up.
    bool WaitForSize(Window window, int width, int height)
    {
        for (int i = 0; i < 100; ++i) {
            int x = 0, y = 0, w = 0, h = 0;
            if (Geometry(window, x, y, w, h) && w == width && h == height) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits until the window is at x, y of the screen with that size; false when the time is up.
    bool WaitForGeometry(Window window, int x, int y, int width, int height,
                         std::chrono::milliseconds limit = kEventLimit)
    {
        return WaitUntil(window, [&] {
            int ax = 0, ay = 0, w = 0, h = 0;
            return Geometry(window, ax, ay, w, h) && ax == x && ay == y && w == width && h == height;
        }, limit);
    }

    // Waits until holds() is true, asking it again whenever the window or its frame changes
    // (configured, moved, reparented, a property): what a window manager's answer or the
    // program's own request brings. The limit only ends a wait that would never end.
    static constexpr std::chrono::milliseconds kEventLimit{120000};
    template <class Holds>
    bool WaitUntil(Window window, Holds holds, std::chrono::milliseconds limit = kEventLimit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Selected anew each time: the frame around the window may be another one now.
            const long mask = StructureNotifyMask | PropertyChangeMask;
            XSelectInput(display, window, mask);
            if (Window frame = TopLevel(window); frame && frame != window) XSelectInput(display, frame, mask);
            XSync(display, False);
            if (holds()) return true;
            if (!NextEvent(until)) return false;
        }
    }
    // A property of 32-bit items (CARDINAL, WINDOW, ATOM, or a hint record); false when the
    // window does not have it.
    bool Property(Window window, const char* name, std::vector<long>& values)
    {
        values.clear();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) != Success)
            return false;
        const bool found = type != None && format == 32;
        if (found) {
            const long* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        if (data) XFree(data);
        return found;
    }

    // The window that holds window as a child of the root: a window manager's frame, or the
    // window itself.
    Window TopLevel(Window window)
    {
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root || parent == 0) return window;
            window = parent;
        }
    }

    // Whether the keyboard focus is in the window's top-level window (the window itself, a window
    // inside it, or the window manager's frame around it, which some managers focus).
    bool Focused(Window window)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == None || focus == PointerRoot) return false;
        const Window top = TopLevel(window);
        return top && TopLevel(focus) == top;
    }

    // Whether the window is shown (mapped, and by a window manager where there is one).
    bool Shown(Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }

    // What a click on the window gives it: the keyboard focus. A window that is not shown
    // cannot take it.
    void Focus(Window window)
    {
        if (!Shown(window)) return;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    // A key of the X server's own keyboard pressed or let go (X's test extension), as the
    // player's keyboard does: the event goes to the window with the focus. keysym: X's name of
    // the key ("Alt_L", "Return"). False without the extension.
    bool Key(const char* keysym, bool down)
    {
        static void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        using Fake = int (*)(Display*, unsigned, int, unsigned long);
        static auto fake = xtst ? reinterpret_cast<Fake>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
        if (!fake || !code || !fake(display, code, down, CurrentTime)) return false;
        XSync(display, False);
        return true;
    }
    static bool CanPressKeys() { return dlopen("libXtst.so.6", RTLD_NOW) != nullptr; }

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
    // A window of the manager's (a frame) may go between a walk of the tree and a question about
    // it: the question then fails, as the callers expect of a window that is gone. Any other
    // error ends the test program, as Xlib's own handler does.
    static int OnError(Display* d, XErrorEvent* error)
    {
        if (error->error_code == BadWindow) return 0;
        // The same for a window hidden between the look at it and the focus given to it.
        constexpr unsigned char kSetInputFocus = 42;
        if (error->error_code == BadMatch && error->request_code == kSetInputFocus) return 0;
        char text[256] = {};
        XGetErrorText(d, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error: %s (request %d)\n", text, int(error->request_code));
        std::exit(1);
    }

    // Waits for the next event of this connection and takes every one there is; false when the
    // time is up first.
    bool NextEvent(std::chrono::steady_clock::time_point until)
    {
        bool any = false;
        while (!any) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                any = true;
            }
            if (any) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, int(std::min<long long>(left.count(), 1000)));
        }
        return true;
    }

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

} // namespace demotest

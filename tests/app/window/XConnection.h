// A connection to the test's X display that finds a window by title, reads its pixels back
// from the server and asks it to close, as a window manager would.
#pragma once
#include <memory>
#include <string>

#include "Common/Grafik/ImageData.h"

#if ZIZ_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace demotest {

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

} // namespace demotest

// The three outputs of the renderer family.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

#include "backends/softrender/Scale.h"
#include "backends/softrender/SoftRenderer.h"
#include "foundation/DebugLog.h"
// (After the engine's headers: X's headers define names that those use.)
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace SoftRender {
namespace {

// The window layer stores each top-level window's handle in its SDL window under this name.
const char* kHwndData = "winapi.hwnd";

// The SDL window of hwnd; with a null hwnd the first window the window layer made.
SDL_Window* FindWindow(HWND hwnd)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    int misses = 0;
    for (Uint32 id = 1; id < 65536 && misses < 256; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (!w) {
            ++misses;
            continue;
        }
        misses = 0;
        void* data = SDL_GetWindowData(w, kHwndData);
        if (data && (!hwnd || data == static_cast<void*>(hwnd))) return w;
    }
    return nullptr;
}

// Where the window really is on the screen. SDL answers with the size it asked for;
// under X the server is asked, since without a window manager a full-screen request
// is never carried out.
bool RealGeometry(SDL_Window* window, SDL_Rect& out)
{
    SDL_GetWindowPosition(window, &out.x, &out.y);
    SDL_GetWindowSize(window, &out.w, &out.h);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return true;
    using GetGeometry = int (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    using Translate = int (*)(Display*, Window, Window, int, int, int*, int*, Window*);
    static auto getGeometry = reinterpret_cast<GetGeometry>(dlsym(x11, "XGetGeometry"));
    static auto translate = reinterpret_cast<Translate>(dlsym(x11, "XTranslateCoordinates"));
    if (!getGeometry || !translate) return true;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!getGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth)) return false;
    if (!translate(info.info.x11.display, info.info.x11.window, root, 0, 0, &x, &y, &child)) return false;
    out = SDL_Rect{x, y, int(w), int(h)};
#endif
    return true;
}

// Moves the window so that its own area (inside the window manager's frame) stands at (x, y)
// on the screen, with the frame as the window manager tells it now (_NET_FRAME_EXTENTS): a
// window manager places the frame where a managed window asks to be. False where the window
// is not on an X server.
bool MoveInsideFrameTo(SDL_Window* window, int x, int y)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return false;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    using Move = int (*)(Display*, Window, int, int);
    using Flush = int (*)(Display*);
    static auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    static auto getProperty = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
    static auto xFree = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    static auto move = reinterpret_cast<Move>(dlsym(x11, "XMoveWindow"));
    static auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    if (!internAtom || !getProperty || !xFree || !move || !flush) return false;
    Display* display = info.info.x11.display;
    long left = 0, top = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (getProperty(display, info.info.x11.window, internAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                    AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const long* extents = reinterpret_cast<const long*>(data);
        left = extents[0];
        top = extents[2];
    }
    if (data) xFree(data);
    move(display, info.info.x11.window, x - int(left), y - int(top));
    flush(display);
    return true;
#else
    (void)window;
    (void)x;
    (void)y;
    return false;
#endif
}

// What the window manager tells of the window: whether it holds it in full screen
// (_NET_WM_STATE) and the frame it has drawn around it (_NET_FRAME_EXTENTS: left, right, top,
// bottom). framed is false while it tells no frame. False where the window is not on an X server.
struct ManagerView {
    bool fullscreen = false;
    bool framed = false;
    long extents[4] = {};
    // Whether it tells a frame as it told other's: drawn (of some size) or none.
    bool SameFrame(const ManagerView& other) const { return framed == other.framed && Drawn() == other.Drawn(); }
    bool Drawn() const { return framed && std::any_of(extents, extents + 4, [](long e) { return e > 0; }); }
};

bool AskWindowManager(SDL_Window* window, ManagerView& view)
{
    view = ManagerView{};
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return false;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    static auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    static auto getProperty = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
    static auto xFree = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    if (!internAtom || !getProperty || !xFree) return false;
    Display* display = info.info.x11.display;
    auto read = [&](const char* name, auto&& take) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (getProperty(display, info.info.x11.window, internAtom(display, name, False), 0, 64, False,
                        AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 32)
            take(reinterpret_cast<const long*>(data), count);
        if (data) xFree(data);
    };
    const Atom fullscreen = internAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    read("_NET_WM_STATE", [&](const long* atoms, unsigned long count) {
        view.fullscreen = std::find(atoms, atoms + count, long(fullscreen)) != atoms + count;
    });
    read("_NET_FRAME_EXTENTS", [&](const long* extents, unsigned long count) {
        if (count != 4) return;
        view.framed = true;
        std::copy(extents, extents + 4, view.extents);
    });
    return true;
#else
    (void)window;
    return false;
#endif
}

SDL_Rect ToSdl(const tRect& r) { return SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The pixels of an X window, shown through an image in memory shared with the server, as SDL's
// window surface does, but without SDL's wait for the server after every frame: the image is
// written again once the server has read it, which the completion event of the last put tells;
// only a frame that finds the server still behind waits for it.
class SharedImage {
public:
    ~SharedImage() { Release(); }
    // The image (0x??RRGGBB rows of pitch bytes) for the window at its size w x h, made anew
    // when that changes, and ready to be written; null where the window is not on an X server
    // that shares memory with this process, or the image cannot be made.
    u32* Pixels(SDL_Window* window, i32 w, i32 h, i32& pitch);
    // True once after Pixels made the image: nothing of its pixels is shown yet.
    bool Fresh()
    {
        const bool fresh = m_fresh;
        m_fresh = false;
        return fresh;
    }
    // Shows the whole image in its window.
    void Put();
#if defined(SDL_VIDEO_DRIVER_X11)
    // Copies the whole image into a drawable of the window's depth on the server (0: the window).
    void PutTo(Drawable target);
    Display* XDisplay() const { return m_display; }
    Window XWindow() const { return m_xwindow; }
    GC Gc() const { return m_gc; }
#endif
    void Release();

private:
#if defined(SDL_VIDEO_DRIVER_X11)
    struct Functions {
        Status (*getWindowAttributes)(Display*, Window, XWindowAttributes*);
        GC (*createGC)(Display*, Drawable, unsigned long, XGCValues*);
        int (*freeGC)(Display*, GC);
        int (*flush)(Display*);
        int (*sync)(Display*, Bool);
        int (*eventsQueued)(Display*, int);
        unsigned long (*lastKnownRequestProcessed)(Display*);
        unsigned long (*nextRequest)(Display*);
        XErrorHandler (*setErrorHandler)(XErrorHandler);
        Bool (*shmQueryExtension)(Display*);
        XImage* (*shmCreateImage)(Display*, Visual*, unsigned, int, char*, XShmSegmentInfo*, unsigned, unsigned);
        Bool (*shmAttach)(Display*, XShmSegmentInfo*);
        Bool (*shmDetach)(Display*, XShmSegmentInfo*);
        Bool (*shmPutImage)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool);
    };
    static const Functions* Load();
    bool Make(SDL_Window* window, i32 w, i32 h);

    const Functions* m_x = nullptr;
    Display* m_display = nullptr;
    Window m_xwindow = 0;
    GC m_gc = nullptr;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_segment{};
    unsigned long m_putSerial = 0; // the request that showed the image last (0: none)
#endif
    SDL_Window* m_window = nullptr;
    i32 m_width = 0, m_height = 0;
    bool m_failed = false; // no image for this window: SDL's surface shows it
    bool m_fresh = false;
};

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
bool attachFailed = false;
int OnAttachError(Display*, XErrorEvent*)
{
    attachFailed = true;
    return 0;
}
} // namespace

const SharedImage::Functions* SharedImage::Load()
{
    static const Functions* loaded = []() -> const Functions* {
        // The libraries that SDL's video driver has loaded already.
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* xext = dlopen("libXext.so.6", RTLD_NOW);
        if (!x11 || !xext) return nullptr;
        static Functions f;
        bool all = true;
        auto get = [&](auto& to, void* library, const char* name) {
            to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(dlsym(library, name));
            all = all && to;
        };
        get(f.getWindowAttributes, x11, "XGetWindowAttributes");
        get(f.createGC, x11, "XCreateGC");
        get(f.freeGC, x11, "XFreeGC");
        get(f.flush, x11, "XFlush");
        get(f.sync, x11, "XSync");
        get(f.eventsQueued, x11, "XEventsQueued");
        get(f.lastKnownRequestProcessed, x11, "XLastKnownRequestProcessed");
        get(f.nextRequest, x11, "XNextRequest");
        get(f.setErrorHandler, x11, "XSetErrorHandler");
        get(f.shmQueryExtension, xext, "XShmQueryExtension");
        get(f.shmCreateImage, xext, "XShmCreateImage");
        get(f.shmAttach, xext, "XShmAttach");
        get(f.shmDetach, xext, "XShmDetach");
        get(f.shmPutImage, xext, "XShmPutImage");
        return all ? &f : nullptr;
    }();
    return loaded;
}

bool SharedImage::Make(SDL_Window* window, i32 w, i32 h)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    m_x = Load();
    if (!m_x) return false;
    m_display = info.info.x11.display;
    m_xwindow = info.info.x11.window;
    XWindowAttributes attributes{};
    if (!m_x->shmQueryExtension(m_display) || !m_x->getWindowAttributes(m_display, m_xwindow, &attributes))
        return false;
    m_image = m_x->shmCreateImage(m_display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr,
                                  &m_segment, unsigned(w), unsigned(h));
    if (!m_image) return false;
    // Only the frame's own layout: 32-bit pixels 0x??RRGGBB in the machine's byte order.
    if (m_image->bits_per_pixel != 32 || m_image->red_mask != 0xFF0000 || m_image->green_mask != 0xFF00 ||
        m_image->blue_mask != 0xFF || m_image->byte_order != LSBFirst || m_image->bytes_per_line < w * 4) {
        XDestroyImage(m_image);
        m_image = nullptr;
        return false;
    }
    m_segment.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    if (m_segment.shmid < 0) {
        XDestroyImage(m_image);
        m_image = nullptr;
        return false;
    }
    m_segment.shmaddr = static_cast<char*>(shmat(m_segment.shmid, nullptr, 0));
    m_segment.readOnly = False;
    bool attached = false;
    if (m_segment.shmaddr != reinterpret_cast<char*>(-1)) {
        // A server on another machine refuses the segment: asked once, with a round trip.
        attachFailed = false;
        const XErrorHandler before = m_x->setErrorHandler(&OnAttachError);
        attached = m_x->shmAttach(m_display, &m_segment) != 0;
        m_x->sync(m_display, False);
        m_x->setErrorHandler(before);
        attached = attached && !attachFailed;
    }
    // The segment goes once both sides have let go of it.
    shmctl(m_segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (m_segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m_segment.shmaddr);
        m_segment = XShmSegmentInfo{};
        XDestroyImage(m_image);
        m_image = nullptr;
        return false;
    }
    m_image->data = m_segment.shmaddr;
    m_gc = m_x->createGC(m_display, m_xwindow, 0, nullptr);
    m_putSerial = 0;
    return true;
}
#endif

u32* SharedImage::Pixels(SDL_Window* window, i32 w, i32 h, i32& pitch)
{
    if (window != m_window || w != m_width || h != m_height) {
        Release();
#if defined(SDL_VIDEO_DRIVER_X11)
        const bool made = w > 0 && h > 0 && Make(window, w, h);
        // (What a failed attempt has found goes again.)
        if (!made) Release();
#else
        const bool made = false;
#endif
        m_window = window;
        m_width = w;
        m_height = h;
        m_failed = !made;
        m_fresh = made;
    }
    if (m_failed) return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    // Whether the server is done with the last frame: what it has sent since is read, without
    // waiting (the events stay queued for SDL). Only while it still reads the image, wait for it.
    if (m_putSerial != 0 && m_x->lastKnownRequestProcessed(m_display) < m_putSerial) {
        m_x->eventsQueued(m_display, QueuedAfterReading);
        if (m_x->lastKnownRequestProcessed(m_display) < m_putSerial) m_x->sync(m_display, False);
    }
    pitch = m_image->bytes_per_line;
    return reinterpret_cast<u32*>(m_image->data);
#else
    (void)pitch;
    return nullptr;
#endif
}

void SharedImage::Put()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    PutTo(0);
    if (m_image) m_x->flush(m_display);
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
void SharedImage::PutTo(Drawable target)
{
    if (!m_image) return;
    m_putSerial = m_x->nextRequest(m_display);
    // With its completion event: reading it tells that the server is done with the image.
    m_x->shmPutImage(m_display, target ? target : m_xwindow, m_gc, m_image, 0, 0, 0, 0, unsigned(m_width),
                     unsigned(m_height), True);
}
#endif

void SharedImage::Release()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // Only queued for the server, not waited for: the display may be gone already, and the
    // server keeps its own mapping of the segment until it lets go of it.
    if (m_image) {
        m_x->shmDetach(m_display, &m_segment);
        shmdt(m_segment.shmaddr);
        m_image->data = nullptr;
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    if (m_gc) m_x->freeGC(m_display, m_gc);
    m_gc = nullptr;
    m_segment = XShmSegmentInfo{};
    m_display = nullptr;
    m_xwindow = 0;
    m_putSerial = 0;
#endif
    m_window = nullptr;
    m_width = m_height = 0;
    m_failed = m_fresh = false;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Scaling on the X server: the frame goes at its own size into a pixmap through a shared
// image, and the server's RENDER extension draws it into the window, nearest pixel, with the
// same source pixel for every window pixel as the picture scaler takes; the bands around it
// are filled black. The process writes no more pixels than in a window of the frame's size.
class ServerScaler {
public:
    ~ServerScaler() { Release(); }
    // False (nothing shown) where the server cannot do it: the caller scales itself then.
    bool Show(SDL_Window* window, const u32* frame, i32 width, i32 height, const SDL_Rect& dst, i32 windowWidth,
              i32 windowHeight);
    void Release();

private:
    struct Functions {
        Bool (*queryExtension)(Display*, int*, int*);
        XRenderPictFormat* (*findVisualFormat)(Display*, const Visual*);
        Picture (*createPicture)(Display*, Drawable, const XRenderPictFormat*, unsigned long,
                                 const XRenderPictureAttributes*);
        void (*freePicture)(Display*, Picture);
        void (*setTransform)(Display*, Picture, XTransform*);
        void (*setFilter)(Display*, Picture, const char*, XFixed*, int);
        void (*composite)(Display*, int, Picture, Picture, Picture, int, int, int, int, int, int, unsigned, unsigned);
        Pixmap (*createPixmap)(Display*, Drawable, unsigned, unsigned, unsigned);
        int (*freePixmap)(Display*, Pixmap);
        int (*fillRectangles)(Display*, Drawable, GC, XRectangle*, int);
        Status (*getWindowAttributes)(Display*, Window, XWindowAttributes*);
        int (*flush)(Display*);
    };
    static const Functions* Load();
    bool Make(i32 width, i32 height);

    const Functions* m_x = nullptr;
    SharedImage m_image; // the frame at its own size
    SDL_Window* m_window = nullptr;
    Pixmap m_pixmap = 0;
    Picture m_source = 0, m_target = 0;
    i32 m_width = 0, m_height = 0;
    SDL_Rect m_dst{};
    bool m_failed = false;
};

const ServerScaler::Functions* ServerScaler::Load()
{
    static const Functions* loaded = []() -> const Functions* {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* render = dlopen("libXrender.so.1", RTLD_NOW);
        if (!x11 || !render) return nullptr;
        static Functions f;
        bool all = true;
        auto get = [&](auto& to, void* library, const char* name) {
            to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(dlsym(library, name));
            all = all && to;
        };
        get(f.queryExtension, render, "XRenderQueryExtension");
        get(f.findVisualFormat, render, "XRenderFindVisualFormat");
        get(f.createPicture, render, "XRenderCreatePicture");
        get(f.freePicture, render, "XRenderFreePicture");
        get(f.setTransform, render, "XRenderSetPictureTransform");
        get(f.setFilter, render, "XRenderSetPictureFilter");
        get(f.composite, render, "XRenderComposite");
        get(f.createPixmap, x11, "XCreatePixmap");
        get(f.freePixmap, x11, "XFreePixmap");
        get(f.fillRectangles, x11, "XFillRectangles");
        get(f.getWindowAttributes, x11, "XGetWindowAttributes");
        get(f.flush, x11, "XFlush");
        return all ? &f : nullptr;
    }();
    return loaded;
}

bool ServerScaler::Make(i32 width, i32 height)
{
    i32 pitch = 0;
    if (!m_image.Pixels(m_window, width, height, pitch)) return false;
    m_x = Load();
    Display* display = m_image.XDisplay();
    int event = 0, error = 0;
    XWindowAttributes attributes{};
    if (!m_x || !m_x->queryExtension(display, &event, &error) ||
        !m_x->getWindowAttributes(display, m_image.XWindow(), &attributes))
        return false;
    const XRenderPictFormat* format = m_x->findVisualFormat(display, attributes.visual);
    if (!format) return false;
    m_pixmap = m_x->createPixmap(display, m_image.XWindow(), unsigned(width), unsigned(height),
                                 unsigned(attributes.depth));
    m_source = m_x->createPicture(display, m_pixmap, format, 0, nullptr);
    m_target = m_x->createPicture(display, m_image.XWindow(), format, 0, nullptr);
    m_x->setFilter(display, m_source, FilterNearest, nullptr, 0);
    return m_pixmap && m_source && m_target;
}

bool ServerScaler::Show(SDL_Window* window, const u32* frame, i32 width, i32 height, const SDL_Rect& dst,
                        i32 windowWidth, i32 windowHeight)
{
    if (window != m_window || width != m_width || height != m_height) {
        Release();
        m_window = window;
        m_width = width;
        m_height = height;
        m_failed = !Make(width, height);
        m_dst = SDL_Rect{};
    }
    // The bands are drawn with 16-bit coordinates.
    if (m_failed || windowWidth > 32767 || windowHeight > 32767) return false;
    Display* display = m_image.XDisplay();
    if (!SDL_RectEquals(&dst, &m_dst)) {
        // The server samples the frame at transform x (window pixel + 1/2) less its smallest
        // step and takes the pixel below: the translation makes that the pixel the picture
        // scaler takes, (step / 2 + x * step) >> 16 with step = (frame size << 16) / size.
        auto row = [](i32 from, i32 to, XFixed& scale, XFixed& shift) {
            const i64 step = (i64(from) << 16) / to;
            scale = XFixed(step);
            shift = XFixed(1 + step / 2 - (step + 1) / 2);
        };
        XTransform transform{};
        row(width, dst.w, transform.matrix[0][0], transform.matrix[0][2]);
        row(height, dst.h, transform.matrix[1][1], transform.matrix[1][2]);
        transform.matrix[2][2] = XDoubleToFixed(1);
        m_x->setTransform(display, m_source, &transform);
        m_dst = dst;
    }
    i32 pitch = 0;
    u32* pixels = m_image.Pixels(window, width, height, pitch);
    if (!pixels) return false;
    PictureScaler::Copy(frame, width, height, width * 4, pixels, pitch);
    m_image.PutTo(m_pixmap);
    // The bands around the picture, every frame: the server keeps no copy of the window.
    const int right = dst.x + dst.w, bottom = dst.y + dst.h;
    XRectangle bands[4];
    int count = 0;
    auto band = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0) bands[count++] = XRectangle{short(x), short(y), (unsigned short)(w), (unsigned short)(h)};
    };
    band(0, 0, windowWidth, dst.y);
    band(0, bottom, windowWidth, windowHeight - bottom);
    band(0, dst.y, dst.x, dst.h);
    band(right, dst.y, windowWidth - right, dst.h);
    if (count) m_x->fillRectangles(display, m_image.XWindow(), m_image.Gc(), bands, count);
    m_x->composite(display, PictOpSrc, m_source, None, m_target, 0, 0, 0, 0, dst.x, dst.y, unsigned(dst.w),
                   unsigned(dst.h));
    m_x->flush(display);
    return true;
}

void ServerScaler::Release()
{
    Display* display = m_image.XDisplay();
    if (display && m_x) {
        if (m_source) m_x->freePicture(display, m_source);
        if (m_target) m_x->freePicture(display, m_target);
        if (m_pixmap) m_x->freePixmap(display, m_pixmap);
    }
    m_source = m_target = 0;
    m_pixmap = 0;
    m_image.Release();
    m_window = nullptr;
    m_width = m_height = 0;
    m_failed = false;
}
#endif

class MemoryOutput : public Output {
public:
    bool Open(HWND, i32 width, i32 height) override
    {
        m_width = width;
        m_height = height;
        return true;
    }
    void Close() override {}
    void Present(const u32*, i32, i32, const tRect&) override {}
    bool SetFullscreen(bool fullscreen, const XDisplayMode&) override { return !fullscreen; }
    bool IsFullscreen() override { return false; }
    void ClientSize(i32& width, i32& height) override
    {
        width = m_width;
        height = m_height;
    }

private:
    i32 m_width = 0, m_height = 0;
};

// Common part of the outputs that show frames in a window.
class WindowOutput : public Output {
public:
    ~WindowOutput() override
    {
        if (m_watching) SDL_DelEventWatch(&WindowOutput::Watch, this);
    }
    bool Open(HWND hwnd, i32, i32) override
    {
        m_window = FindWindow(hwnd);
        if (!m_window) DebugLog("Renderer: no window to draw into");
        if (m_window && !m_watching) {
            SDL_AddEventWatch(&WindowOutput::Watch, this);
            m_watching = true;
        }
        return m_window != nullptr;
    }
    void Close() override
    {
        if (m_window && IsFullscreen()) SetFullscreen(false, XDisplayMode{});
        if (m_watching) SDL_DelEventWatch(&WindowOutput::Watch, this);
        m_watching = false;
        m_window = nullptr;
    }
    // Full screen covers the display the window is on. A window manager is asked first;
    // without one (or when it does not follow in time) the window itself is made borderless
    // and laid over the display, again while frames are presented until it is there.
    // Leaving gives the window back its place and size.
    bool SetFullscreen(bool fullscreen, const XDisplayMode&) override
    {
        if (!m_window) return false;
        if (fullscreen == m_fullscreen) return true;
        if (fullscreen) {
            // Where the window really is: SDL's idea of it leaves the window manager's frame out.
            if (!RealGeometry(m_window, m_windowed)) {
                SDL_GetWindowPosition(m_window, &m_windowed.x, &m_windowed.y);
                SDL_GetWindowSize(m_window, &m_windowed.w, &m_windowed.h);
            }
            m_restoring = false;
            AskWindowManager(m_window, m_frameBefore);
            m_bordered = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_BORDERLESS) == 0;
            SDL_Rect screen{};
            if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(m_window), 0), &screen) != 0) return false;
            if (SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0 && Covers(screen)) {
                m_fullscreen = true;
                m_own = false;
                return true;
            }
            SDL_SetWindowFullscreen(m_window, 0);
            SDL_SetWindowBordered(m_window, SDL_FALSE);
            m_screen = screen;
            LayOver();
            SDL_RaiseWindow(m_window);
            m_fullscreen = true;
            m_own = true;
            m_laying = true;
            m_layLogged = false;
            m_layInterval = 10;
            m_layingSince = m_laidAt = SDL_GetTicks();
            while (!Settled() && SDL_GetTicks() - m_layingSince < 500) SDL_Delay(10);
            return true;
        }
        m_laying = false;
        if (!m_own) SDL_SetWindowFullscreen(m_window, 0);
        if (m_bordered) SDL_SetWindowBordered(m_window, SDL_TRUE);
        m_fullscreen = false;
        m_own = false;
        // The window manager lets go of the window and gives its frame back when it gets to it
        // (late on a busy machine); a place asked for before then is taken by the frame of full
        // screen, or none. The window is placed once the manager has given it back, and checked
        // until it stands where it stood: here for a moment, then while frames are shown.
        m_restoring = true;
        m_layLogged = false;
        m_layInterval = 10;
        m_layingSince = m_laidAt = SDL_GetTicks();
        while (!Restored() && SDL_GetTicks() - m_layingSince < 2000) SDL_Delay(10);
        return true;
    }
    bool IsFullscreen() override { return m_window && m_fullscreen; }
    void ClientSize(i32& width, i32& height) override
    {
        width = height = 0;
        if (m_window) SDL_GetWindowSize(m_window, &width, &height);
    }

protected:
    // The window moved or sized by someone (a window manager answering late, also to a request
    // withdrawn since): while it lies over the display by itself, or goes back to its place,
    // it is checked again (Settled), however long ago it was there.
    static int Watch(void* self, SDL_Event* event)
    {
        auto* output = static_cast<WindowOutput*>(self);
        if (event && event->type == SDL_WINDOWEVENT && output->m_window &&
            event->window.windowID == SDL_GetWindowID(output->m_window) &&
            (event->window.event == SDL_WINDOWEVENT_MOVED || event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            output->m_changed = true;
        return 0;
    }

    // Waits a little for the window to cover the screen (the X server or the window
    // manager answers asynchronously); true when it does.
    bool Covers(const SDL_Rect& screen)
    {
        for (int i = 0; i < 50; ++i) {
            if (Over(screen)) return true;
            SDL_Delay(10);
        }
        return false;
    }

    // True when the window really lies exactly over the rectangle now.
    bool Over(const SDL_Rect& screen)
    {
        SDL_PumpEvents();
        SDL_Rect at{};
        return RealGeometry(m_window, at) && SDL_RectEquals(&at, &screen);
    }
    // A window manager takes the frame of a borderless window away asynchronously (late, when
    // it is busy), and a place asked for before it has gone is off by the frame. Until the
    // window laid over the display by itself covers it, it is checked and laid there again,
    // at growing intervals (10 ms doubling up to 2 s); true once it covers it.
    bool Settled()
    {
        if (m_changed && (m_own || m_restoring)) {
            m_changed = false;
            m_laying = m_own;
            m_layInterval = 10;
            m_laidAt = SDL_GetTicks();
        }
        if (m_restoring) Restored();
        if (!m_laying) return true;
        const Uint32 now = SDL_GetTicks();
        if (now - m_laidAt < m_layInterval) return false;
        if (Over(m_screen)) {
            m_laying = false;
            return true;
        }
        if (!m_layLogged && now - m_layingSince > 5000) {
            DebugLog("Renderer: the window does not stay over the display");
            m_layLogged = true;
        }
        LayOver();
        m_laidAt = now;
        m_layInterval = std::min<Uint32>(m_layInterval * 2, 2000);
        return false;
    }
    // Back from full screen: true once the window manager has let go of the window and given
    // its frame back as it was (what it tells of the window, when it tells anything), and the
    // window stands at its place with its size, inside that frame. Until then it is checked at
    // growing intervals (10 ms doubling up to 250 ms) and, once given back, placed there; given
    // up after a minute.
    bool Restored()
    {
        const Uint32 now = SDL_GetTicks();
        if (now - m_laidAt < m_layInterval) return false;
        SDL_PumpEvents();
        ManagerView view;
        const bool told = AskWindowManager(m_window, view);
        const bool givenBack = !told || (!view.fullscreen && view.SameFrame(m_frameBefore));
        SDL_Rect at{};
        const bool there = RealGeometry(m_window, at) && SDL_RectEquals(&at, &m_windowed);
        if ((givenBack && there) || now - m_layingSince > 60000) {
            m_restoring = false;
            return true;
        }
        m_laidAt = now;
        m_layInterval = std::min<Uint32>(m_layInterval * 2, 250);
        if (!m_layLogged && now - m_layingSince > 5000) {
            DebugLog(givenBack ? "Renderer: the window does not go back to its place"
                               : "Renderer: the window manager does not give the window back");
            m_layLogged = true;
        }
        if (!givenBack) return false;
        if (at.w != m_windowed.w || at.h != m_windowed.h) SDL_SetWindowSize(m_window, m_windowed.w, m_windowed.h);
        if (at.x != m_windowed.x || at.y != m_windowed.y) MoveInsideFrameTo(m_window, m_windowed.x, m_windowed.y);
        return false;
    }
    void LayOver()
    {
        SDL_SetWindowPosition(m_window, m_screen.x, m_screen.y);
        SDL_SetWindowSize(m_window, m_screen.w, m_screen.h);
    }

    SDL_Window* m_window = nullptr;
    SDL_Rect m_screen{};
    Uint32 m_layingSince = 0, m_laidAt = 0, m_layInterval = 100;
    bool m_laying = false;
    bool m_restoring = false;
    bool m_watching = false;
    bool m_changed = false;
    bool m_layLogged = false;
    bool m_fullscreen = false;
    bool m_own = false;
    bool m_bordered = true;
    SDL_Rect m_windowed{};
    // What the window manager told of the window before full screen.
    ManagerView m_frameBefore;
};

class SurfaceOutput : public WindowOutput {
public:
    void Close() override
    {
        m_shared.Release();
#if defined(SDL_VIDEO_DRIVER_X11)
        m_server.Release();
#endif
        WindowOutput::Close();
    }
    void Present(const u32* frame, i32 width, i32 height, const tRect& rect) override
    {
        if (!m_window) return;
        Settled();
        if (PresentShared(frame, width, height, ToSdl(rect))) return;
        SDL_Surface* target = SDL_GetWindowSurface(m_window);
        if (!target) return;
        // The frame's fourth byte is not shown: on a window of the same layout without alpha
        // the blit is a plain copy instead of a conversion.
        const Uint32 layout =
            target->format->format == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
        SDL_Rect dst = ToSdl(rect);
        // Black around the picture: only the bands it leaves free. They stay black in the
        // window's pixels, so they are filled again only when the window's pixels are new (SDL
        // makes another surface, whose user data is empty) or the picture has moved.
        if (target->userdata != this || !SDL_RectEquals(&dst, &m_banded)) {
            const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
            const int right = dst.x + dst.w, bottom = dst.y + dst.h;
            const SDL_Rect bands[4] = {{0, 0, target->w, std::max(dst.y, 0)},
                                       {0, bottom, target->w, target->h - bottom},
                                       {0, dst.y, std::max(dst.x, 0), dst.h},
                                       {right, dst.y, target->w - right, dst.h}};
            for (const SDL_Rect& band : bands) {
                if (band.w > 0 && band.h > 0) SDL_FillRect(target, &band, black);
            }
            target->userdata = this;
            m_banded = dst;
        }
        const bool same = dst.w == width && dst.h == height;
        if (same || (dst.w > 0 && dst.h > 0 && !ScaleInto(target, layout, frame, width, height, dst))) {
            // SDL's blit: a plain copy, or the scaling of a target of another layout.
            SDL_Surface* source =
                SDL_CreateRGBSurfaceWithFormatFrom(const_cast<u32*>(frame), width, height, 32, width * 4, layout);
            if (source) {
                SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
                if (same) SDL_BlitSurface(source, nullptr, target, &dst);
                else SDL_BlitScaled(source, nullptr, target, &dst);
                SDL_FreeSurface(source);
            }
        }
        SDL_UpdateWindowSurface(m_window);
    }

private:
    // Shows the frame scaled into dst, black around it, through the window's shared image;
    // false (nothing done) where there is none or dst leaves the window: SDL's surface then.
    bool PresentShared(const u32* frame, i32 width, i32 height, const SDL_Rect& dst)
    {
        i32 w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        if (dst.w <= 0 || dst.h <= 0 || dst.x < 0 || dst.y < 0 || i64(dst.x) + dst.w > w || i64(dst.y) + dst.h > h)
            return false;
#if defined(SDL_VIDEO_DRIVER_X11)
        if ((dst.w != width || dst.h != height) && m_server.Show(m_window, frame, width, height, dst, w, h)) {
            // The window's own image is not needed while the server scales.
            m_shared.Release();
            return true;
        }
#endif
        i32 pitch = 0;
        u32* pixels = m_shared.Pixels(m_window, w, h, pitch);
        if (!pixels) return false;
        auto* bytes = reinterpret_cast<unsigned char*>(pixels);
        auto row = [&](i32 y) { return reinterpret_cast<u32*>(bytes + i64(y) * pitch); };
        // The bands around the picture stay black in the image: filled when it is new or the
        // picture has moved.
        if (m_shared.Fresh() || !SDL_RectEquals(&dst, &m_sharedBanded)) {
            for (i32 y = 0; y < h; ++y) {
                u32* r = row(y);
                if (y < dst.y || y >= dst.y + dst.h) {
                    std::fill(r, r + w, 0u);
                } else {
                    std::fill(r, r + dst.x, 0u);
                    std::fill(r + dst.x + dst.w, r + w, 0u);
                }
            }
            m_sharedBanded = dst;
        }
        if (dst.w == width && dst.h == height) {
            PictureScaler::Copy(frame, width, height, width * 4, row(dst.y) + dst.x, pitch);
        } else {
            m_scaler.Scale(frame, width, height, width * 4, row(dst.y) + dst.x, dst.w, dst.h, pitch);
        }
        m_shared.Put();
        return true;
    }

    // Scales the frame into dst of a target of the frame's own layout, the same pixels as
    // SDL_BlitScaled gives; false (nothing done) for another layout or a rectangle that
    // leaves the target.
    bool ScaleInto(SDL_Surface* target, Uint32 layout, const u32* frame, i32 width, i32 height, const SDL_Rect& dst)
    {
        if (target->format->format != layout || dst.x < 0 || dst.y < 0 || dst.x + dst.w > target->w ||
            dst.y + dst.h > target->h)
            return false;
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
        auto* origin = static_cast<unsigned char*>(target->pixels) + i64(dst.y) * target->pitch + i64(dst.x) * 4;
        m_scaler.Scale(frame, width, height, width * 4, reinterpret_cast<u32*>(origin), dst.w, dst.h, target->pitch);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        return true;
    }

    PictureScaler m_scaler;
    SDL_Rect m_banded{};
    SharedImage m_shared;
    SDL_Rect m_sharedBanded{};
#if defined(SDL_VIDEO_DRIVER_X11)
    ServerScaler m_server;
#endif
};

// A GPU renders for this process: a render node is there. Without one, GL is software
// rasterising, which costs far more to present a frame than copying it into the window.
bool GpuPresent()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

// True when the GL implementation behind renderer rasterises in software.
bool SoftwareGL(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return std::strcmp(info.name, "software") == 0;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software", "swrast"}) {
        if (text.find(soft) != std::string::npos) return true;
    }
    return false;
}

// Scales the finished frame with SDL's accelerated renderer where a GPU does it, else
// presents it through the window surface. ZIZ_PRESENT=gl or =surface decides instead.
class AcceleratedOutput : public SurfaceOutput {
public:
    bool Open(HWND hwnd, i32 width, i32 height) override
    {
        if (!WindowOutput::Open(hwnd, width, height)) return false;
        const char* forced = std::getenv("ZIZ_PRESENT");
        const bool gl = forced && std::strcmp(forced, "gl") == 0;
        const bool surface = forced && std::strcmp(forced, "surface") == 0;
        if (surface || (!gl && !GpuPresent())) {
            DebugLog("Renderer: presenting through the window surface (no GPU)");
            return true;
        }
        m_renderer = SDL_GetRenderer(m_window);
        m_ownRenderer = false;
        if (!m_renderer) {
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED);
            if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, 0);
            m_ownRenderer = m_renderer != nullptr;
        }
        if (m_renderer && !gl && SoftwareGL(m_renderer)) {
            DebugLog("Renderer: presenting through the window surface (software GL)");
            CloseRenderer();
            return true;
        }
        if (m_renderer)
            m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                          height);
        if (!m_renderer || !m_texture) {
            DebugLog("Renderer: SDL renderer unavailable: %s", SDL_GetError());
            Close();
            return false;
        }
        return true;
    }
    void Close() override
    {
        CloseRenderer();
        SurfaceOutput::Close();
    }
    void Present(const u32* frame, i32 width, i32 height, const tRect& rect) override
    {
        if (!m_renderer) {
            SurfaceOutput::Present(frame, width, height, rect);
            return;
        }
        if (!m_texture) return;
        Settled();
        SDL_UpdateTexture(m_texture, nullptr, frame, width * 4);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        SDL_Rect dst = ToSdl(rect);
        if (dst.w > 0 && dst.h > 0) SDL_RenderCopy(m_renderer, m_texture, nullptr, &dst);
        SDL_RenderPresent(m_renderer);
    }
    void ClientSize(i32& width, i32& height) override
    {
        if (!m_renderer) {
            WindowOutput::ClientSize(width, height);
            return;
        }
        width = height = 0;
        SDL_GetRendererOutputSize(m_renderer, &width, &height);
    }

private:
    void CloseRenderer()
    {
        if (m_texture) SDL_DestroyTexture(m_texture);
        if (m_renderer && m_ownRenderer) SDL_DestroyRenderer(m_renderer);
        m_texture = nullptr;
        m_renderer = nullptr;
        m_ownRenderer = false;
    }

    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    bool m_ownRenderer = false;
};

} // namespace

std::unique_ptr<Output> MakeMemoryOutput() { return std::make_unique<MemoryOutput>(); }
std::unique_ptr<Output> MakeSurfaceOutput() { return std::make_unique<SurfaceOutput>(); }
std::unique_ptr<Output> MakeAcceleratedOutput() { return std::make_unique<AcceleratedOutput>(); }

} // namespace SoftRender

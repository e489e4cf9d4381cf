// The SDL2 back end of the window layer.
#include "native.h"
#include "winapi/input.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace winapi::native {
namespace {

// Implements the Backend interface on SDL2: windows, software-drawn pixels, input events,
// clipboard, cursor and message boxes. The constructor starts only SDL's event subsystem; video
// starts on the first call that goes through Video(), which falls back to SDL's dummy driver when
// no display opens. Callers hold SDL window ids, and Find() turns these back into windows. Events
// run from SDL's queue through PollEvent or WaitEvent into Convert, which asks VirtualKey and
// ScanCode about keys. Once g_displayLost is set from Xlib's error handler, window lookup, video
// calls and event reading all give up early.
const char* kHwndData = "winapi.hwnd";

// Set when the X display went away (server gone, or our connection killed from
// outside). Xlib ends the program right after telling us; on the way out nothing
// may wait for the dead server any more.
std::atomic<bool> g_displayLost {false};

int OnDisplayLost(void*)
{
    // exchange returns the former value, so only the first call prints, even if two threads get
    // here together.
    if (!g_displayLost.exchange(true)) {
        std::fprintf(stderr, "winapi: the connection to the X display was lost (server gone or the window "
                             "killed from outside); the program ends\n");
    }
    return 0;
}

// Our handler in the Xlib that the SDL video driver loaded (found, not loaded again).
void WatchXDisplay()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the handler
    // lands in the same copy that SDL uses.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"))) set(&OnDisplayLost);
    // Gives back only the reference taken by dlopen above; SDL's own reference keeps the library,
    // and the handler set in it, alive.
    dlclose(x11);
}

// Tries the layout's symbol first and the key's physical place second; 0 means no virtual key was
// found. On a French layout the key at SDL_SCANCODE_Q types 'a' and so gives 'A', not 'Q'.
UINT VirtualKey(SDL_Keycode k, SDL_Scancode sc)
{
    // Virtual keys of letters are the upper-case ASCII codes, while SDL names keys by the
    // lower-case ones: 'c' is 99 - 97 + 65 = 67, which is 'C'.
    if (k >= 'a' && k <= 'z') return static_cast<UINT>(k - 'a' + 'A');
    if (k >= '0' && k <= '9') return static_cast<UINT>(k);
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<UINT>(k - SDLK_F1);
    switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: case SDLK_PLUS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: break;
    }
    // SDL orders the keypad digits 1 to 9 and then 0, so 0 needs its own line. Keypad 5 gives
    // VK_NUMPAD0 + 1 + 4, which is VK_NUMPAD5. Num Lock is not looked at.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
    if (sc == SDL_SCANCODE_KP_0) return VK_NUMPAD0;
    // Keys of other layouts: use the letter or digit at that place.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    // Reached when the symbol is not in the switch: a top-row key that types '&' at SDL_SCANCODE_1
    // still gives '1'. As on the keypad, 0 comes after 9 in SDL's order.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc == SDL_SCANCODE_NONUSBACKSLASH) return VK_OEM_102;
    return 0;
}

// PC keyboard scan codes (set 1) of the keys; bit 8 marks an extended key.
UINT ScanCode(SDL_Scancode sc)
{
    // Indexed by the distance from SDL_SCANCODE_A, so the entries must stay in alphabetical order:
    // A takes the first, 0x1E, and C the third, 0x2E.
    static const unsigned char letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letters[sc - SDL_SCANCODE_A];
    // Here SDL's order, with 0 after 9, matches the scan codes, so one range covers all ten: 1
    // gives 0x02 and 0 gives 0x02 + 9 = 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 0x02 + (sc - SDL_SCANCODE_1);
    // The run ends with F10 at 0x3B + 9 = 0x44. F11 and F12 do not follow on from it and stand in
    // the switch.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
    switch (sc) {
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    // From here on bit 8 is set. Convert splits it off: 0x11C becomes scan code 0x1C, the same as
    // the main Return key, with the extended flag telling the two apart.
    case SDL_SCANCODE_KP_ENTER: return 0x11C;
    case SDL_SCANCODE_RCTRL: return 0x11D;
    case SDL_SCANCODE_KP_DIVIDE: return 0x135;
    case SDL_SCANCODE_RALT: return 0x138;
    case SDL_SCANCODE_HOME: return 0x147;
    case SDL_SCANCODE_UP: return 0x148;
    case SDL_SCANCODE_PAGEUP: return 0x149;
    case SDL_SCANCODE_LEFT: return 0x14B;
    case SDL_SCANCODE_RIGHT: return 0x14D;
    case SDL_SCANCODE_END: return 0x14F;
    case SDL_SCANCODE_DOWN: return 0x150;
    case SDL_SCANCODE_PAGEDOWN: return 0x151;
    case SDL_SCANCODE_INSERT: return 0x152;
    case SDL_SCANCODE_DELETE: return 0x153;
    // 0 stands for a key without an entry; Convert still delivers its event, with scan code 0.
    default: return 0;
    }
}

// The three named drivers have no window system that hands out keyboard focus. Any other name
// counts as giving focus; null, meaning no driver is running, does not.
bool DriverGivesFocus(const char* driver)
{
    if (!driver) return false;
    return std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0 &&
           std::strcmp(driver, "evdev") != 0;
}

} // namespace

// Calls start exactly once, hiding the lack of a session bus from it if there is none. The
// environment belongs to the whole process, so other threads should not read or change it during
// the call.
void StartWithoutMissingBus(const std::function<void()>& start)
{
    constexpr const char* kAddress = "DBUS_SESSION_BUS_ADDRESS";
    const char* named = std::getenv(kAddress);
    bool missing = !named || !*named;
    if (missing) {
        // Without an address, D-Bus clients look for a socket named "bus" in the runtime
        // directory. Such a socket counts as a bus; a plain file of that name does not.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat place {};
        missing = !(runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &place) == 0 &&
                    S_ISSOCK(place.st_mode));
    }
    if (!missing) {
        start();
        return;
    }
    const bool wasSet = named != nullptr;
    // A copy is needed because setenv below may invalidate the pointer that getenv returned.
    // wasSet keeps "set but empty" apart from "not set", so that the exact former state comes
    // back.
    const std::string before = wasSet ? named : "";
    // With an address given, the D-Bus library does not search for a bus or try to launch one;
    // this address leads to none, so the attempt fails quickly.
    setenv(kAddress, "disabled:", 1);
    start();
    if (wasSet) setenv(kAddress, before.c_str(), 1);
    else unsetenv(kAddress);
}

namespace {

// Methods that may be the first to need a display call Video(); those that take a window id call
// Find(), which does not start video. An id that is 0 or unknown makes them do nothing or return
// false.
class SdlBackend final : public Backend {
public:
    SdlBackend()
    {
        // SDL would otherwise add a quit event when the last window closes. Here a close is only a
        // CloseRequest, and the program decides what follows.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // Window surfaces through the window system itself, not through a GL renderer
        // (software GL where there is no GPU: many times the cost, and its libraries).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Without this SDL swallows the click that activates a window; with it that click also
        // arrives as a mouse event.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        StartWithoutMissingBus([this] {
            if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
                events_ = true;
                // SDL returns the value -1 as Uint32 when no event type is left; Wake checks for
                // it.
                wakeType_ = SDL_RegisterEvents(1);
            }
        });
    }

    // May start video, unlike HasDisplay. After the fallback to the dummy driver the answer is
    // false.
    bool DeliversFocus() override { return Video() && DriverGivesFocus(SDL_GetCurrentVideoDriver()); }

    // Answers without starting video, from the strongest evidence to the weakest: a driver forced
    // by the environment, the result of an earlier start, then the display variables, where empty
    // counts as unset.
    bool HasDisplay() override
    {
        const char* forced = std::getenv("SDL_VIDEODRIVER");
        if (forced && !DriverGivesFocus(forced)) return false;
        // After a failed start the dummy driver is running, so DISPLAY may still be set although
        // no window can be seen.
        if (videoTried_ && !DriverGivesFocus(video_ ? SDL_GetCurrentVideoDriver() : nullptr)) return false;
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        return (x && *x) || (wl && *wl);
    }

    std::uint32_t CreateWindow(const WindowDesc& d) override
    {
        // 0 is the failure value, as SDL does not use it for a window. On the dummy driver
        // creation still goes on, and the window gets a normal id.
        if (!Video() || g_displayLost) return 0;
        // Windows start hidden whatever the description says; ShowWindow makes them visible.
        Uint32 flags = SDL_WINDOW_HIDDEN | (d.resizable ? SDL_WINDOW_RESIZABLE : 0);
        SDL_Window* win = SDL_CreateWindow(d.title.c_str(), d.x, d.y, std::max(d.width, 1), std::max(d.height, 1), flags);
        if (!win) {
            std::fprintf(stderr, "winapi: cannot create a window: %s\n", SDL_GetError());
            return 0;
        }
        SDL_SetWindowData(win, kHwndData, d.hwnd);
        return SDL_GetWindowID(win);
    }

    void DestroyWindow(std::uint32_t id) override
    {
        if (SDL_Window* w = Find(id)) SDL_DestroyWindow(w);
    }

    void ShowWindow(std::uint32_t id, bool show) override
    {
        if (SDL_Window* w = Find(id)) {
            if (show) SDL_ShowWindow(w);
            else SDL_HideWindow(w);
        }
    }

    void SetTitle(std::uint32_t id, const std::string& title) override
    {
        if (SDL_Window* w = Find(id)) SDL_SetWindowTitle(w, title.c_str());
    }

    void SetBounds(std::uint32_t id, int x, int y, int width, int height) override
    {
        if (SDL_Window* w = Find(id)) {
            SDL_SetWindowPosition(w, x, y);
            SDL_SetWindowSize(w, std::max(width, 1), std::max(height, 1));
        }
    }

    void Present(std::uint32_t id, const std::uint32_t* pixels, int width, int height) override
    {
        SDL_Window* w = Find(id);
        if (!w || !pixels || width <= 0 || height <= 0) return;
        // Fetched anew at each call, since a resize makes the earlier surface invalid; do not keep
        // the pointer.
        SDL_Surface* surface = SDL_GetWindowSurface(w);
        if (!surface) return;
        // Copies the common top-left part without scaling. With an 800x600 picture and a 640x480
        // surface, 640x480 pixels are copied, but the source row stays 800 * 4 = 3200 bytes.
        int cw = std::min(width, surface->w);
        int ch = std::min(height, surface->h);
        if (cw > 0 && ch > 0) {
            SDL_LockSurface(surface);
            SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_RGB888, pixels, width * 4, surface->format->format,
                              surface->pixels, surface->pitch);
            SDL_UnlockSurface(surface);
            // A renderer that marked the surface as its own (user data) draws all of it again.
            surface->userdata = nullptr;
        }
        SDL_UpdateWindowSurface(w);
    }

    bool ReadBack(std::uint32_t id, std::vector<std::uint32_t>& pixels, int& width, int& height) override
    {
        SDL_Window* w = Find(id);
        if (!w) return false;
        SDL_Surface* surface = SDL_GetWindowSurface(w);
        if (!surface) return false;
        width = surface->w;
        height = surface->h;
        // The cast comes before the multiplication, so the product is computed as size_t and not
        // as int.
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
        SDL_LockSurface(surface);
        int r = SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                                  SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4);
        SDL_UnlockSurface(surface);
        // The top byte carries no colour in this format, so it is cleared to make pixels
        // comparable: 0xFF336699 becomes 0x00336699.
        for (auto& p : pixels) p &= 0x00FFFFFF;
        return r == 0;
    }

    void SetIcon(std::uint32_t id, const std::uint32_t* argb, int width, int height) override
    {
        SDL_Window* w = Find(id);
        if (!w || !argb || width <= 0 || height <= 0) return;
        // The surface borrows the caller's pixels and is only read, which is why the const_cast
        // does no harm. SDL_SetWindowIcon makes its own copy, so the surface can go right after,
        // and freeing it leaves the caller's pixels alone.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            SDL_SetWindowIcon(w, s);
            SDL_FreeSurface(s);
        }
    }

    bool PollEvent(Event& e) override
    {
        if (!events_ || g_displayLost) return false;
        SDL_Event ev;
        // Events that Convert turns down are dropped and the next one is tried, so false means the
        // queue is empty and not that one event was of no use.
        while (SDL_PollEvent(&ev)) {
            if (Convert(ev, e)) return true;
        }
        return false;
    }

    bool WaitEvent(Event& e, int timeoutMs) override
    {
        if (!events_ || g_displayLost) {
            // Sleeps so that a caller looping on this does not use a full core. The sleep is
            // capped: -1 gives 100 ms, 30 gives 30 and 5000 gives 100, so false can come before
            // the timeout is over.
            SDL_Delay(timeoutMs < 0 ? 100 : static_cast<Uint32>(std::min(timeoutMs, 100)));
            return false;
        }
        SDL_Event ev;
        int got = timeoutMs < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, timeoutMs);
        if (!got) return false;
        // Unlike PollEvent this looks at one event only. One that Convert turns down ends the wait
        // with false, even when the timeout is negative, so callers must be ready to wait again.
        return Convert(ev, e);
    }

    // Queues an event of our own type so that a thread blocked in WaitEvent returns. SDL_PushEvent
    // may be called from other threads.
    void Wake() override
    {
        if (!events_ || wakeType_ == static_cast<Uint32>(-1)) return;
        SDL_Event ev{};
        ev.type = wakeType_;
        SDL_PushEvent(&ev);
    }

    void ScreenSize(int& width, int& height) override
    {
        // These values stand when video is not available or SDL reports no usable mode; otherwise
        // the size of display 0 replaces them.
        width = 1024;
        height = 768;
        SDL_DisplayMode mode;
        if (Video() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
            width = mode.w;
            height = mode.h;
        }
    }

    bool GetClipboardText(std::string& utf8) override
    {
        utf8.clear();
        if (!Video() || !SDL_HasClipboardText()) return false;
        char* t = SDL_GetClipboardText();
        if (!t) return false;
        utf8 = t;
        // The text belongs to us but comes from SDL's allocator, so it is copied first and
        // released with SDL_free, not free or delete.
        SDL_free(t);
        return true;
    }

    bool SetClipboardText(const std::string& utf8) override
    {
        return Video() && SDL_SetClipboardText(utf8.c_str()) == 0;
    }

    void ShowCursor(bool show) override
    {
        if (Video()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }

    void SetMouseRect(std::uint32_t id, const RECT* r) override
    {
        SDL_Window* w = Find(id);
        if (!w) return;
        // Null lifts the limit, so the pointer can leave the window again.
        if (!r) {
            SDL_SetWindowMouseRect(w, nullptr);
            return;
        }
        // RECT holds edges and SDL_Rect holds sizes: left 10 and right 110 become x 10 and width
        // 100.
        SDL_Rect rect{r->left, r->top, r->right - r->left, r->bottom - r->top};
        SDL_SetWindowMouseRect(w, &rect);
    }

    void GlobalMouse(int& x, int& y) override
    {
        x = y = 0;
        if (Video()) SDL_GetGlobalMouseState(&x, &y);
    }

    bool MessageBox(const std::string& caption, const std::string& text) override
    {
        // false tells the caller that no box was shown. Otherwise the call blocks until the user
        // closes the box.
        if (!HasDisplay()) return false;
        return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr) == 0;
    }

private:
    // Starts video once and remembers the outcome. True also covers the dummy driver, so it means
    // that SDL calls work, not that anybody sees the windows.
    bool Video()
    {
        if (g_displayLost) return false;
        // Keeps two threads from starting video at once. The mutex is not recursive, so nothing
        // called below may come back into Video().
        std::lock_guard<std::mutex> guard(videoLock_);
        if (videoTried_) return video_;
        // Set before the attempt, so that a failure is final and not tried again at each call.
        videoTried_ = true;
        bool started = false;
        StartWithoutMissingBus([&] { started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; });
        if (started) {
            video_ = true;
            WatchXDisplay();
        } else {
            // No display: keep going with windows nobody sees.
            std::fprintf(stderr, "winapi: no display (%s); windows are not shown\n", SDL_GetError());
            // SDL reads this hint when video starts. Override priority is needed because an
            // SDL_VIDEODRIVER in the environment would beat a hint of normal priority.
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
            video_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        return video_;
    }

    // Null after the display is lost, which keeps the window methods from sending requests to a
    // dead server.
    SDL_Window* Find(std::uint32_t id)
    {
        return (id && video_ && !g_displayLost) ? SDL_GetWindowFromID(id) : nullptr;
    }

    bool Convert(const SDL_Event& ev, Event& e)
    {
        // Clears what the caller's event held before, also when the result is false, so no field
        // of an earlier event shows through.
        e = Event{};
        switch (ev.type) {
        case SDL_QUIT:
            e.type = EventType::Quit;
            return true;
        case SDL_WINDOWEVENT:
            e.window = ev.window.windowID;
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: e.type = EventType::FocusGained; return true;
            case SDL_WINDOWEVENT_FOCUS_LOST: e.type = EventType::FocusLost; return true;
            // SDL sends this for size changes by the user and by the program alike.
            // SDL_WINDOWEVENT_RESIZED would miss the program's own and repeat the others.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                e.type = EventType::Resized;
                e.w = ev.window.data1;
                e.h = ev.window.data2;
                return true;
            case SDL_WINDOWEVENT_MOVED:
                e.type = EventType::Moved;
                e.x = ev.window.data1;
                e.y = ev.window.data2;
                return true;
            case SDL_WINDOWEVENT_EXPOSED: e.type = EventType::Exposed; return true;
            case SDL_WINDOWEVENT_CLOSE: e.type = EventType::CloseRequest; return true;
            default: return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            e.type = ev.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
            e.window = ev.key.windowID;
            e.vk = VirtualKey(ev.key.keysym.sym, ev.key.keysym.scancode);
            UINT sc = ScanCode(ev.key.keysym.scancode);
            e.scancode = sc & 0xFF;
            e.extended = (sc & 0x100) != 0;
            e.repeat = ev.key.repeat != 0;
            Uint16 mod = ev.key.keysym.mod;
            e.shift = (mod & KMOD_SHIFT) != 0;
            // KMOD_MODE is the AltGr state; key and text events count it as Ctrl, while Mods(),
            // used for mouse events, does not.
            e.ctrl = (mod & (KMOD_CTRL | KMOD_MODE)) != 0;
            e.alt = (mod & KMOD_ALT) != 0;
            return true;
        }
        case SDL_TEXTINPUT: {
            e.type = EventType::Text;
            e.window = ev.text.windowID;
            e.text = ev.text.text;
            // A text event carries no modifiers of its own, so the current keyboard state is
            // asked.
            SDL_Keymod mod = SDL_GetModState();
            e.ctrl = (mod & (KMOD_CTRL | KMOD_MODE)) != 0;
            e.alt = (mod & KMOD_ALT) != 0;
            return true;
        }
        case SDL_MOUSEMOTION:
            e.type = EventType::MouseMove;
            e.window = ev.motion.windowID;
            e.x = ev.motion.x;
            e.y = ev.motion.y;
            // For mouse events w holds the buttons that are down, not a width: bit 0 left, bit 1
            // middle, bit 2 right. Left and right together give 1 + 4 = 5.
            e.w = static_cast<int>(ev.motion.state & 7);
            Mods(e);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            e.type = ev.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
            e.window = ev.button.windowID;
            e.x = ev.button.x;
            e.y = ev.button.y;
            e.button = ev.button.button == SDL_BUTTON_RIGHT ? 3 : ev.button.button == SDL_BUTTON_MIDDLE ? 2 : 1;
            e.w = static_cast<int>(SDL_GetMouseState(nullptr, nullptr) & 7);
            Mods(e);
            return true;
        case SDL_MOUSEWHEEL:
            e.type = EventType::MouseWheel;
            e.window = ev.wheel.windowID;
            // A flipped direction means that the system has reversed the scrolling; the sign is
            // turned back, so a flipped -1 is reported as 1.
            e.wheel = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
            // The position comes from SDL's current mouse state, relative to the window that has
            // the mouse.
            SDL_GetMouseState(&e.x, &e.y);
            Mods(e);
            return true;
        default:
            // The type is known only at run time, so it cannot be a case label.
            if (ev.type == wakeType_) {
                e.type = EventType::Wake;
                return true;
            }
            return false;
        }
    }

    static void Mods(Event& e)
    {
        SDL_Keymod mod = SDL_GetModState();
        e.shift = (mod & KMOD_SHIFT) != 0;
        e.ctrl = (mod & KMOD_CTRL) != 0;
        e.alt = (mod & KMOD_ALT) != 0;
    }

    bool events_ = false;
    // Stays at -1 until a type is registered; Wake does nothing while it has this value.
    Uint32 wakeType_ = static_cast<Uint32>(-1);
    std::mutex videoLock_;
    bool videoTried_ = false;
    // Means something only once videoTried_ is set: before that, false says "not started yet" and
    // not "failed".
    bool video_ = false;
};

} // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

} // namespace winapi::native

// Window classes and windows.
#include "icons.h"
#include "internal.h"
#include "text_util.h"
#include "winapi/cursor.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/gdi.h"
#include "winapi/handles.h"
#include "winapi/hooks.h"
#include "winapi/messages.h"
#include "winapi/process.h"

#include <algorithm>
#include <cstring>

namespace winapi::detail {

// The one shared state. Its lock is recursive because functions that hold it call others, such as
// FindLocal, that take it again.
State& GetState()
{
    // Never destroyed: hooks are removed and windows destroyed from exit handlers.
    static State* state = new State;
    return *state;
}

// The pointer stays owned by the map and the lock is released on return, so it is good until the
// window is destroyed. As a window procedure may do that, callers look the handle up again after
// sending a message. A stale or foreign handle gives null, never a read through it.
Window* FindLocal(HWND hwnd)
{
    if (!hwnd) return nullptr;
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second.get();
}

HWND FindByNativeId(std::uint32_t id)
{
    // Child windows have nativeId 0, so without this test 0 would find one of them.
    if (id == 0) return nullptr;
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    for (auto& [h, w] : s.windows) {
        if (w->nativeId == id) return h;
    }
    return nullptr;
}

// Delivers a message at once, on the caller's thread. The procedure is copied out first and called
// with no lock taken here, so it may destroy the window or replace its own procedure. A window
// that is gone answers 0; one without a procedure gets the default handling.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        Window* w = FindLocal(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Moves activation and focus together, null meaning no window. The new state is stored before the
// messages go out, so handlers already see it, and a nested call for the same window ends at once.
// The old window hears first, with WM_ACTIVATE and WM_KILLFOCUS; then the new one, with
// WM_ACTIVATE and WM_SETFOCUS.
void Activate(HWND hwnd)
{
    auto& s = GetState();
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        old = s.active;
        if (old == hwnd) return;
        s.active = hwnd;
        s.focus = hwnd;
    }
    if (old && FindLocal(old)) {
        Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
        Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    // Checked now, not earlier, because the old window's handlers may have destroyed the new one.
    if (hwnd && FindLocal(hwnd)) {
        if (CallCbtHooks(HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), 0) != 0) return;
        Send(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
        Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
}

// Fits the pixel buffer to the client area and keeps the part common to both sizes; new pixels are
// 0. Rows are copied one by one, as their length changes: from 100x50 to 80x60, 50 rows of 80
// pixels are kept and 10 empty rows follow.
void SizeCanvas(Window& w)
{
    int cw = std::max(0, w.ClientWidth());
    int ch = std::max(0, w.ClientHeight());
    if (cw == w.canvasWidth && ch == w.canvasHeight) return;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(cw) * ch, 0);
    for (int y = 0; y < std::min(ch, w.canvasHeight); ++y) {
        std::copy_n(w.canvas.begin() + static_cast<std::size_t>(y) * w.canvasWidth, std::min(cw, w.canvasWidth),
                    pixels.begin() + static_cast<std::size_t>(y) * cw);
    }
    w.canvas.swap(pixels);
    w.canvasWidth = cw;
    w.canvasHeight = ch;
}

// Works on a copy of the order, since DestroyWindow removes entries from it, and goes from the
// newest window back. The classes are cleared last because windows point to them. nextAtom keeps
// counting across a reset.
void ResetForTests()
{
    auto& s = GetState();
    std::vector<HWND> all;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        all = s.order;
    }
    for (auto it = all.rbegin(); it != all.rend(); ++it) DestroyWindow(*it);
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.queue.clear();
    s.quitPosted = false;
    s.quitCode = 0;
    s.active = nullptr;
    s.focus = nullptr;
    s.timers.clear();
    s.classes.clear();
}

} // namespace winapi::detail

using namespace winapi::detail;

namespace {

std::string Lower(std::string s)
{
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

// Texts are kept as UTF-8: the narrow functions convert from and to code page 1252,
// the wide ones from and to UTF-16.
std::string FromNarrow(LPCSTR text) { return text ? Cp1252ToUtf8(text) : std::string(); }

std::string FromWide(LPCWSTR text)
{
    if (!text) return {};
    if (IS_INTRESOURCE(text)) return {};
    return Utf16ToUtf8(text);
}

// A class name exactly (an integer resource gives the empty text); false when it has no exact
// form: a UTF-16 unit without its pair would name another class.
bool ExactClassName(LPCWSTR text, std::string& out)
{
    out.clear();
    if (!text || IS_INTRESOURCE(text)) return true;
    return Utf16ToUtf8Exact(text, out);
}

// A class by atom (name is an integer resource) or by its UTF-8 name.
const WindowClass* FindClass(const void* atomOrNull, const std::string& name)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Null also counts as an integer resource; it gives atom 0, which matches no class.
    if (IS_INTRESOURCE(atomOrNull)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(atomOrNull));
        for (auto& [n, c] : s.classes) {
            if (atom && c->atom == atom) return c.get();
        }
        return nullptr;
    }
    auto it = s.classes.find(Lower(name));
    return it == s.classes.end() ? nullptr : it->second.get();
}

const WindowClass* FindClassA(LPCSTR name)
{
    return FindClass(name, IS_INTRESOURCE(name) ? std::string() : FromNarrow(name));
}

// Adds a class under its lowercase name, so names that differ only in ASCII case collide, while
// the name itself keeps its spelling. Returns the new atom, or 0 with the last error set.
ATOM Register(const std::string& name, UINT style, WNDPROC proc, int windowExtra, HINSTANCE instance, HICON icon,
              HCURSOR cursor, HBRUSH background)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = Lower(name);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_unique<WindowClass>();
    c->atom = s.nextAtom++;
    c->name = name;
    c->style = style;
    c->proc = proc;
    // A negative count would turn into a huge size when Create allocates the extra bytes.
    c->windowExtra = std::clamp(windowExtra, 0, 4096);
    c->instance = instance;
    c->icon = icon;
    c->cursor = cursor;
    c->background = background;
    ATOM atom = c->atom;
    s.classes[key] = std::move(c);
    return atom;
}

// Goes by WS_CHILD, not by parent: a window with an owner but without that style is top-level and
// gets a native window.
bool IsTopLevel(const Window& w) { return (w.style & WS_CHILD) == 0; }

// Takes a window out of the layer with everything it left there: its posted messages, its
// timers, the focus and the activation, its region and its WM_COPYDATA address. The window
// object, for the caller to free.
std::unique_ptr<Window> Forget(HWND hwnd)
{
    CopyDataWindowDestroyed(hwnd);
    ForgetWindowRegion(hwnd);
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return nullptr;
    // Taken out of the map before the erase, so that the object outlives its entry and the caller
    // can still read nativeId.
    std::unique_ptr<Window> dead = std::move(it->second);
    s.windows.erase(it);
    s.order.erase(std::remove(s.order.begin(), s.order.end(), hwnd), s.order.end());
    // Handles are object addresses, so a later window could get the same one and would receive
    // messages left here.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                  s.queue.end());
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   s.timers.end());
    if (s.active == hwnd) s.active = nullptr;
    if (s.focus == hwnd) s.focus = nullptr;
    return dead;
}

// className: an atom, a UTF-8 name or null; title: UTF-8 or null.
bool Matches(const Window& w, LPCSTR className, const char* title)
{
    // Tested before IS_INTRESOURCE, which null would pass as atom 0. A null class or title accepts
    // all; the title must match exactly, case included.
    if (className) {
        if (IS_INTRESOURCE(className)) {
            if (w.windowClass->atom != static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className))) return false;
        } else if (!EqualsNoCase(w.windowClass->name, className)) {
            return false;
        }
    }
    return !title || w.title == title;
}

} // namespace

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(FromNarrow(wc->lpszClassName), wc->style, wc->lpfnWndProc, wc->cbWndExtra, wc->hInstance,
                    wc->hIcon, wc->hCursor, wc->hbrBackground);
}

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name;
    if (!ExactClassName(wc->lpszClassName, name)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    return Register(name, wc->style, wc->lpfnWndProc, wc->cbWndExtra, wc->hInstance, wc->hIcon, wc->hCursor,
                    wc->hbrBackground);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(FromNarrow(wc->lpszClassName), wc->style, wc->lpfnWndProc, wc->cbWndExtra, wc->hInstance,
                    wc->hIcon, wc->hCursor, wc->hbrBackground);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const WindowClass* c = FindClassA(className);
    if (!c) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    // Windows keep a plain pointer to their class, so it must outlive them. The lock stays held
    // from the lookup to the erase.
    for (auto& [h, w] : s.windows) {
        if (w->windowClass == c) return FALSE; // still in use
    }
    s.classes.erase(Lower(c->name));
    return TRUE;
}

namespace {

// title: the UTF-8 text the window keeps; className and windowName: the narrow forms its
// creation messages carry.
HWND Create(DWORD exStyle, const WindowClass* wc, const std::string& title, LPCSTR className, LPCSTR windowName,
            DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
            LPVOID param)
{
    // Creation in order: check class and parent, enter the window in the state, ask the CBT hooks,
    // make the native window and the canvas, then send WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE
    // and at last show it. A hook or handler can end it at several points, and the result is then
    // null. w is looked up again after these messages, as a handler may have destroyed the window.
    auto& s = GetState();
    if (!wc) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent && !FindLocal(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The default width decides for both sizes and the given height is dropped; a default x
    // likewise sets y to 0.
    if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    if (x == CW_USEDEFAULT) x = y = 0;
    width = std::clamp(width, 0, 16384);
    height = std::clamp(height, 0, 16384);

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    // The object's address serves as the handle, unique while the window lives.
    HWND hwnd = reinterpret_cast<HWND>(w);
    w->handle = hwnd;
    w->windowClass = wc;
    w->title = title;
    w->proc = wc->proc;
    w->style = style;
    w->exStyle = exStyle;
    w->parent = parent;
    w->menu = menu;
    w->instance = instance;
    w->extra.assign(static_cast<std::size_t>(wc->windowExtra), 0);
    w->icon = wc->icon;
    // Rectangles are kept in screen coordinates, while a child's position comes relative to its
    // parent: at 10,20 in a parent at 100,50 it lies at 110,70.
    if (parent && (style & WS_CHILD)) {
        const Window* p = FindLocal(parent);
        x += p->rect.left;
        y += p->rect.top;
    }
    w->rect = RECT{x, y, x + width, y + height};
    {
        // Entered before any hook or message, because Send finds the window through the map;
        // without the entry WM_NCCREATE would answer 0 and read as a refusal.
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        s.windows[hwnd] = std::move(owned);
        s.order.push_back(hwnd);
    }

    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;

    auto discard = [&]() { Forget(hwnd); };

    CBT_CREATEWNDA cbt{&cs, HWND_TOP};
    // Non-zero refuses the window. No message was sent and no native window exists yet, so taking
    // it out of the state is enough.
    if (CallCbtHooks(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)) != 0) {
        discard();
        return nullptr;
    }

    if (IsTopLevel(*w)) {
        native::WindowDesc desc;
        desc.title = w->title;
        desc.x = w->rect.left;
        desc.y = w->rect.top;
        desc.width = width;
        desc.height = height;
        desc.resizable = (style & WS_THICKFRAME) != 0;
        desc.hwnd = hwnd;
        w->nativeId = native::Current().CreateWindow(desc);
        if (Icon* icon = FindIcon(w->icon); icon && w->nativeId && !icon->argb.empty()) {
            native::Current().SetIcon(w->nativeId, icon->argb.data(), icon->width, icon->height);
        }
    }
    SizeCanvas(*w);

    if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // A refused window is destroyed at once: it gets WM_NCDESTROY and nothing else.
        if (Window* dead = FindLocal(hwnd)) {
            // With the flag set, a DestroyWindow call from the handler returns at once.
            dead->destroying = true;
            Send(hwnd, WM_NCDESTROY, 0, 0);
        }
        if (Window* dead = FindLocal(hwnd)) {
            if (dead->nativeId) native::Current().DestroyWindow(dead->nativeId);
        }
        discard();
        return nullptr;
    }
    // Unlike a refusal above, -1 goes through DestroyWindow, so the window also gets WM_DESTROY.
    if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!(w = FindLocal(hwnd))) return nullptr; // destroyed during creation
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->ClientWidth(), w->ClientHeight()));
    if (!(w = FindLocal(hwnd))) return nullptr;
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
    if (!(w = FindLocal(hwnd))) return nullptr;
    CopyDataWindowChanged(hwnd);
    if (style & WS_VISIBLE) {
        // The bit is taken off until ShowWindow sets it together with visible, so WM_SHOWWINDOW
        // arrives while the window still counts as hidden.
        w->style &= ~WS_VISIBLE;
        ShowWindow(hwnd, SW_SHOW);
    }
    // Showing and activating send messages too, so the window may be gone by now.
    return FindLocal(hwnd) ? hwnd : nullptr;
}

} // namespace

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    return Create(exStyle, FindClassA(className), FromNarrow(windowName), className, windowName, style, x, y, width,
                  height, parent, menu, instance, param);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    std::string cls;
    if (!ExactClassName(className, cls)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::string title = FromWide(windowName);
    // CREATESTRUCTA holds narrow text, so the messages get code page 1252 copies, with '?' for
    // characters outside it; the window keeps the full title. Both copies must live until Create
    // returns, because the structure points into them.
    const std::string narrowClass = Utf8ToCp1252(cls), narrowTitle = Utf8ToCp1252(title);
    LPCSTR clsArg = IS_INTRESOURCE(className) ? reinterpret_cast<LPCSTR>(className) : narrowClass.c_str();
    return Create(exStyle, FindClass(className, cls), title, clsArg, windowName ? narrowTitle.c_str() : nullptr,
                  style, x, y, width, height, parent, menu, instance, param);
}

// Tears a window down in order: hooks, WM_DESTROY, the windows whose parent it is, WM_NCDESTROY,
// then the state and the native window. The window is still in the map during both messages, so
// its handlers can use the handle. Returns FALSE only for an unknown handle.
BOOL DestroyWindow(HWND hwnd)
{
    auto& s = GetState();
    Window* w = FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A handler that calls back in for the same window must not start a second teardown.
    if (w->destroying) return TRUE;
    CallCbtHooks(HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0);
    w->destroying = true;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // Cleared directly, without the messages Activate would send to the dying window.
        if (s.active == hwnd) s.active = nullptr;
        if (s.focus == hwnd) s.focus = nullptr;
    }
    Send(hwnd, WM_DESTROY, 0, 0);
    // Gathered after WM_DESTROY, whose handler may have changed the children, and copied because
    // each DestroyWindow edits s.order. Owned top-level windows are included, as the test is on
    // parent and not on WS_CHILD.
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        for (HWND h : s.order) {
            auto it = s.windows.find(h);
            if (it != s.windows.end() && it->second->parent == hwnd) children.push_back(h);
        }
    }
    for (HWND c : children) DestroyWindow(c);
    Send(hwnd, WM_NCDESTROY, 0, 0);
    // The entry goes first, so nothing finds the window by its native id when that is destroyed;
    // the object lives on in dead until the function ends.
    const std::unique_ptr<Window> dead = Forget(hwnd);
    if (dead && dead->nativeId) native::Current().DestroyWindow(dead->nativeId);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return FindLocal(hwnd) != nullptr; }

HMENU LoadMenuA(HINSTANCE, LPCSTR)
{
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL DestroyMenu(HMENU)
{
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
}

HMENU GetMenu(HWND) { return nullptr; }

BOOL IsWindowVisible(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    return w && w->visible;
}

// Returns the earlier visibility, not success. If nothing changes it stops there: SW_SHOW on a
// visible window sends no message and does not activate it.
BOOL ShowWindow(HWND hwnd, int command)
{
    Window* w = FindLocal(hwnd);
    if (!w) return FALSE;
    BOOL wasVisible = w->visible;
    bool show = command != SW_HIDE;
    if (show == static_cast<bool>(wasVisible)) return wasVisible;
    Send(hwnd, WM_SHOWWINDOW, show, 0);
    if (!(w = FindLocal(hwnd))) return wasVisible;
    w->visible = show;
    if (show) {
        w->style |= WS_VISIBLE;
        w->invalid = true;
        w->erase = true;
        w->invalidRect = RECT{0, 0, w->ClientWidth(), w->ClientHeight()};
    } else {
        w->style &= ~WS_VISIBLE;
    }
    if (w->nativeId) native::Current().ShowWindow(w->nativeId, show);
    bool activates = show && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && IsTopLevel(*w);
    // Where the native system gives focus, activation follows the focus event.
    if (activates && (!w->nativeId || !native::Current().DeliversFocus())) Activate(hwnd);
    if (!show && GetState().active == hwnd) Activate(nullptr);
    return wasVisible;
}

// Returns TRUE when the window was disabled before, not whether the call worked. The field and the
// WS_DISABLED bit are changed together.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    Window* w = FindLocal(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = !w->enabled;
    w->enabled = enable != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    return w && w->enabled;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window* w = FindLocal(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_NCHITTEST: {
        // The macros sign-extend the 16-bit halves, so points left of or above the origin stay
        // negative. Right and bottom edges lie outside.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT& r = w->rect;
        return (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) ? HTCLIENT : HTNOWHERE;
    }
    case WM_PAINT:
        // Clears the pending area; a window that ignores WM_PAINT would otherwise be asked to
        // paint again and again.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_SETTEXT:
        return SetWindowTextA(hwnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
        return GetWindowTextA(hwnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthA(hwnd);
    case WM_ERASEBKGND:
        if (w->windowClass->background) {
            RECT r{0, 0, w->ClientWidth(), w->ClientHeight()};
            FillRect(reinterpret_cast<HDC>(wParam), &r, w->windowClass->background);
            return 1;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window.
        if (wParam == 0x73 && (lParam & (1 << 29))) PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && w->windowClass->cursor) {
            SetCursor(w->windowClass->cursor);
            return TRUE;
        }
        return FALSE;
    default:
        return 0;
    }
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The three text messages carry wide text or count wide units; other messages are passed on
    // unchanged.
    if (msg == WM_SETTEXT) return SetWindowTextW(hwnd, reinterpret_cast<LPCWSTR>(lParam));
    if (msg == WM_GETTEXT) return GetWindowTextW(hwnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    if (msg == WM_GETTEXTLENGTH) return GetWindowTextLengthW(hwnd);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    Window* w = FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID:
        return reinterpret_cast<LONG_PTR>(w->menu);
    case GWL_STYLE:
        // Through LONG, so the 32 bits are sign-extended: a style with the top bit set comes back
        // negative.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    default:
        // Extra bytes are read as a full LONG_PTR where one fits, else as a LONG. With 12 bytes
        // and an 8-byte LONG_PTR, index 4 reads 8 bytes and index 8 reads 4. memcpy is used
        // because an index need not be aligned.
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR v;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
            LONG v;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Window* w = FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Read before the change: callers that replace the procedure need the old one for
    // CallWindowProcA.
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_HWNDPARENT:
        w->parent = reinterpret_cast<HWND>(value);
        break;
    case GWLP_ID:
        w->menu = reinterpret_cast<HMENU>(value);
        break;
    case GWL_STYLE:
        w->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    default:
        // Same choice of width as in GetWindowLongPtrA, so a value is read back at the width it
        // was written; the LONG case keeps the low 32 bits.
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            std::memcpy(w->extra.data() + index, &value, sizeof value);
        } else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
            LONG v = static_cast<LONG>(value);
            std::memcpy(w->extra.data() + index, &v, sizeof v);
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return old;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) { return GetWindowLongPtrA(hwnd, index); }
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtrA(hwnd, index, value); }

// Moves, sizes, shows or hides a window; the stacking argument is not used. The rectangle, native
// bounds and canvas are up to date before WM_SIZE and WM_MOVE go out, so handlers see the new
// state.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    Window* w = FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        if (w->parent && (w->style & WS_CHILD)) {
            if (const Window* p = FindLocal(w->parent)) {
                x += p->rect.left;
                y += p->rect.top;
            }
        }
        // Right and bottom come first, as they need the old left and top to keep the size: 10 to
        // 110 moved to 50 gives 50 to 150.
        r.right = x + (r.right - r.left);
        r.bottom = y + (r.bottom - r.top);
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::clamp(cx, 0, 16384);
        r.bottom = r.top + std::clamp(cy, 0, 16384);
    }
    // Compared before the new rectangle is stored; afterwards there would be no difference to
    // find.
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    bool sized = r.right - r.left != w->ClientWidth() || r.bottom - r.top != w->ClientHeight();
    w->rect = r;
    if ((moved || sized) && w->nativeId) {
        native::Current().SetBounds(w->nativeId, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (sized) {
        SizeCanvas(*w);
        if (!(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
        Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
    }
    // The WM_SIZE handler may have destroyed the window; r is a local copy, so w is not needed.
    if (moved && FindLocal(hwnd)) Send(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    Window* w = FindLocal(hwnd);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = w->rect;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    Window* w = FindLocal(hwnd);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, w->ClientWidth(), w->ClientHeight()};
    return TRUE;
}

// The window manager draws the frame outside the native window, so the
// window rectangle of this layer is its client area.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    Window* w = FindLocal(hwnd);
    if (!w || !point) return FALSE;
    point->x += w->rect.left;
    point->y += w->rect.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    Window* w = FindLocal(hwnd);
    if (!w || !point) return FALSE;
    point->x -= w->rect.left;
    point->y -= w->rect.top;
    return TRUE;
}

HWND WindowFromPoint(POINT p)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Newest first: order runs from oldest to newest, so a child created after its parent is found
    // before it. Right and bottom edges lie outside the window.
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it) {
        const Window& w = *s.windows[*it];
        if (w.visible && p.x >= w.rect.left && p.x < w.rect.right && p.y >= w.rect.top && p.y < w.rect.bottom) {
            return *it;
        }
    }
    return nullptr;
}

HWND GetParent(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    return w ? w->parent : nullptr;
}

// Changes the link alone: position and WS_CHILD stay. Null is returned on failure and also when
// there was no parent before.
HWND SetParent(HWND child, HWND parent)
{
    Window* w = FindLocal(child);
    if (!w || (parent && !FindLocal(parent))) return nullptr;
    HWND old = w->parent;
    w->parent = parent;
    return old;
}

HWND GetWindow(HWND hwnd, UINT command)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    Window* w = FindLocal(hwnd);
    if (!w) return nullptr;
    if (command == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->parent;
    if (command == GW_CHILD) {
        for (HWND h : s.order) {
            if (s.windows[h]->parent == hwnd && (s.windows[h]->style & WS_CHILD)) return h;
        }
        return nullptr;
    }
    // Siblings are windows with the same parent value, in order of creation; after the last one
    // the result is null.
    if (command == GW_HWNDNEXT) {
        bool seen = false;
        for (HWND h : s.order) {
            if (h == hwnd) {
                seen = true;
                continue;
            }
            if (seen && s.windows[h]->parent == w->parent) return h;
        }
        return nullptr;
    }
    if (command == GW_HWNDFIRST) {
        for (HWND h : s.order) {
            if (s.windows[h]->parent == w->parent) return h;
        }
    }
    return nullptr;
}

HWND GetDesktopWindow() { return nullptr; }
HWND GetActiveWindow() { return GetState().active; }

HWND SetActiveWindow(HWND hwnd)
{
    HWND old = GetState().active;
    if (FindLocal(hwnd)) Activate(hwnd);
    return old;
}

HWND GetForegroundWindow() { return GetState().active; }

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!FindLocal(hwnd)) return FALSE;
    Activate(hwnd);
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) { return IsWindow(hwnd); }
HWND GetFocus() { return GetState().focus; }

HWND SetFocus(HWND hwnd)
{
    auto& s = GetState();
    HWND old = s.focus;
    if (hwnd && !FindLocal(hwnd)) return nullptr;
    if (old == hwnd) return old;
    // Set before the messages, so GetFocus in a handler gives the new window. The active window is
    // left as it is, unlike in Activate.
    s.focus = hwnd;
    if (old && FindLocal(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // Needs no second lookup: Send does nothing for a window that the old one's handler destroyed.
    if (hwnd) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc) return FALSE;
    std::vector<HWND> top;
    {
        auto& s = GetState();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        for (HWND h : s.order) {
            if (IsTopLevel(*s.windows[h])) top.push_back(h);
        }
    }
    // The callback runs without the lock on a copy, so it may create or destroy windows; those
    // gone in the meantime are passed over, and those added are not visited.
    for (HWND h : top) {
        if (FindLocal(h) && !proc(h, lParam)) break;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    if (!FindLocal(hwnd)) return 0;
    if (processId) *processId = GetCurrentProcessId();
    return GetCurrentThreadId();
}

namespace {

BOOL SetTitle(HWND hwnd, std::string utf8)
{
    Window* w = FindLocal(hwnd);
    if (!w) return FALSE;
    w->title = std::move(utf8);
    if (w->nativeId) native::Current().SetTitle(w->nativeId, w->title);
    CopyDataWindowChanged(hwnd);
    return TRUE;
}

// Copies text into a buffer of size units, cut to size - 1 and ended with a 0; the units copied.
template <class Unit, class Text>
int CopyText(const Text& text, Unit* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    // Sizes count units, not bytes: five units into a buffer of four copy three, add the 0 and
    // return 3.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Searches the local windows first, oldest first, skipping those being destroyed; then asks
// FindForeignWindow, with the lock released.
HWND FindTopLevel(LPCSTR className, const char* title)
{
    {
        auto& s = GetState();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        for (HWND h : s.order) {
            const Window& w = *s.windows[h];
            if (IsTopLevel(w) && !w.destroying && Matches(w, className, title)) return h;
        }
    }
    return FindForeignWindow(className, title);
}

} // namespace

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) { return SetTitle(hwnd, FromNarrow(text)); }
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) { return SetTitle(hwnd, FromWide(text)); }

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    if (buffer && size > 0) buffer[0] = 0;
    Window* w = FindLocal(hwnd);
    return w ? CopyText(Utf8ToCp1252(w->title), buffer, size) : 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size)
{
    if (buffer && size > 0) buffer[0] = 0;
    Window* w = FindLocal(hwnd);
    return w ? CopyText(Utf8ToUtf16(w->title), buffer, size) : 0;
}

// Length without the ending 0, so a buffer needs one more. It counts code page 1252 bytes: a euro
// sign is 1 here though the kept UTF-8 takes 3.
int GetWindowTextLengthA(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    return w ? static_cast<int>(Utf8ToCp1252(w->title).size()) : 0;
}

int GetWindowTextLengthW(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    return w ? static_cast<int>(Utf8ToUtf16(w->title).size()) : 0;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    const std::string cls = IS_INTRESOURCE(className) ? std::string() : FromNarrow(className);
    const std::string title = FromNarrow(windowName);
    // A null class name takes the integer branch and stays null, which matches any class. A null
    // title matches any title, while an empty one matches only windows with no title.
    return FindTopLevel(IS_INTRESOURCE(className) ? className : cls.c_str(), windowName ? title.c_str() : nullptr);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    std::string cls;
    if (!ExactClassName(className, cls)) return nullptr; // names no class
    const std::string title = FromWide(windowName);
    LPCSTR clsArg = IS_INTRESOURCE(className) ? reinterpret_cast<LPCSTR>(className) : cls.c_str();
    return FindTopLevel(clsArg, windowName ? title.c_str() : nullptr);
}

// Goes to local windows directly and otherwise to SendForeign, which reports through handled
// whether the message was taken. A broadcast reaches the local top-level windows only; it uses a
// copied list, because handlers may create or destroy windows, and returns 0 whatever they answer.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> top;
        {
            auto& s = GetState();
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            for (HWND h : s.order) {
                if (IsTopLevel(*s.windows[h])) top.push_back(h);
            }
        }
        for (HWND h : top) Send(h, msg, wParam, lParam);
        return 0;
    }
    if (FindLocal(hwnd)) return Send(hwnd, msg, wParam, lParam);
    bool handled = false;
    LRESULT r = SendForeign(hwnd, msg, wParam, lParam, handled);
    if (!handled) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return r;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Answered here rather than through the window procedure, because SendMessageA would lead to
    // the narrow functions, which read the pointer as code page 1252.
    if (msg == WM_SETTEXT) return SetWindowTextW(hwnd, reinterpret_cast<LPCWSTR>(lParam));
    if (msg == WM_GETTEXT) return GetWindowTextW(hwnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    if (msg == WM_GETTEXTLENGTH) return GetWindowTextLengthW(hwnd);
    return SendMessageA(hwnd, msg, wParam, lParam);
}

BOOL IsDialogMessageA(HWND, LPMSG) { return FALSE; }

int GetDlgCtrlID(HWND hwnd)
{
    if (!FindLocal(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A child's id is passed to creation in the menu argument, which is where GWLP_ID reads it.
    return static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID));
}

HWND GetDlgItem(HWND dialog, int id)
{
    // Walks the children in order of creation; with duplicate ids the first one wins.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == id) return child;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, msg, wParam, lParam) : 0;
}

BOOL IsIconic(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    // Read from the style bits given at creation or by SetWindowLongPtrA; ShowWindow does not
    // change this one.
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

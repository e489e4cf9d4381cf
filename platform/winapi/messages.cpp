// The message queue: posted messages, native events, WM_PAINT and timers.
#include "internal.h"
#include "text_util.h"
#include "winapi/errors.h"
#include "winapi/input.h"
#include "winapi/messages.h"

#include <algorithm>
#include <chrono>

namespace winapi::detail {

std::uint64_t NowMs()
{
    using namespace std::chrono;
    // The steady clock never goes back, so changing the system time does not make timers fire
    // early or late.
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool front)
{
    auto& s = GetState();
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(NowMs());
    {
        // The mutex is recursive because callers such as RunTimers already hold it when they post.
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (front) s.queue.push_front(m);
        else s.queue.push_back(m);
    }
}

namespace {

// Packs the key data of a message: repeat count 1 in the low word, scan code in bits 16 to 23,
// then flags for extended key, Alt, previously down and released. Scan code 0x1C gives 0x001C0001
// when first pressed and 0xC01C0001 when released.
LPARAM KeyLParam(const native::Event& e, bool up)
{
    DWORD l = 1 | ((e.scancode & 0xFF) << 16);
    if (e.extended) l |= 1u << 24;
    if (e.alt) l |= 1u << 29;
    if (e.repeat || up) l |= 1u << 30;
    if (up) l |= 1u << 31;
    return static_cast<LPARAM>(l);
}

// Builds the MK_ flags of a mouse message. The event's w field is a button mask here, though the
// same field is the new width in a Resized event.
WPARAM MouseFlags(const native::Event& e)
{
    WPARAM f = 0;
    if (e.shift) f |= MK_SHIFT;
    if (e.ctrl) f |= MK_CONTROL;
    // Button state travels in w (bit 0 left, 1 middle, 2 right).
    if (e.w & 1) f |= MK_LBUTTON;
    if (e.w & 2) f |= MK_MBUTTON;
    if (e.w & 4) f |= MK_RBUTTON;
    return f;
}

// Alt held without Ctrl makes keys "system" keys; Ctrl+Alt is AltGr.
bool SystemKey(const native::Event& e) { return (e.alt && !e.ctrl) || e.vk == VK_F10; }

// Returns a copy of the handles, so the caller can post to them without holding the lock or
// iterating over a list that may change.
std::vector<HWND> TopLevelWindows()
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::vector<HWND> out;
    for (HWND h : s.order) {
        // Indexing the map would insert a null window for an unknown handle, so each handle in
        // order must have its entry in windows. The paint search and InvalidateRect rely on this
        // too.
        if (!(s.windows[h]->style & WS_CHILD)) out.push_back(h);
    }
    return out;
}

} // namespace

namespace {
std::mutex keyLock;
// Bit 0x80 means the key is down, and bit 1 flips with each new press.
BYTE keyState[256];
void TrackKey(const native::Event& e)
{
    std::lock_guard<std::mutex> guard(keyLock);
    auto set = [&](UINT vk) {
        if (vk > 255) return;
        if (e.type == native::EventType::KeyDown) {
            // Only a press from the up state flips the toggle bit, so auto-repeat leaves it alone.
            // From 0, a press gives 0x81 and the release 0x01; the next press gives 0x80 and the
            // release 0.
            if (!(keyState[vk] & 0x80)) keyState[vk] ^= 1;
            keyState[vk] |= 0x80;
        } else {
            keyState[vk] &= ~0x80;
        }
    };
    set(e.vk);
}
} // namespace

// Turns one native event into window state changes and posted messages. Key state is tracked
// first, even when no window takes the event. A Quit event has no single target and asks each
// top-level window to close; other events are dropped when no live window is found.
void HandleNativeEvent(const native::Event& e)
{
    auto& s = GetState();
    if (e.type == native::EventType::KeyDown || e.type == native::EventType::KeyUp) TrackKey(e);
    if (e.type == native::EventType::Quit) {
        for (HWND h : TopLevelWindows()) Post(h, WM_CLOSE, 0, 0);
        return;
    }
    HWND hwnd = FindByNativeId(e.window);
    Window* w = FindLocal(hwnd);
    if (e.type == native::EventType::KeyDown || e.type == native::EventType::KeyUp ||
        e.type == native::EventType::Text) {
        // Keyboard input goes to the window with the focus.
        HWND focus = s.focus;
        // Without a live focus window, the window named by the event keeps the input.
        if (focus && FindLocal(focus)) hwnd = focus;
        w = FindLocal(hwnd);
    }
    if (!w) return;
    switch (e.type) {
    case native::EventType::FocusGained:
        Post(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
        {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            s.active = hwnd;
            s.focus = hwnd;
        }
        break;
    case native::EventType::FocusLost:
        Post(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
        {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            // Cleared only if this window still holds them: when the new window's gain is handled
            // before the old one's loss, the loss must not wipe out the new owner.
            if (s.active == hwnd) s.active = nullptr;
            if (s.focus == hwnd) s.focus = nullptr;
        }
        break;
    case native::EventType::Resized:
        // An event that repeats the known size changes nothing and posts nothing.
        if (e.w != w->ClientWidth() || e.h != w->ClientHeight()) {
            w->rect.right = w->rect.left + std::clamp(e.w, 0, 16384);
            w->rect.bottom = w->rect.top + std::clamp(e.h, 0, 16384);
            // The canvas takes its size from rect, so rect must be updated first; InvalidateRect
            // then clips to the new client area.
            SizeCanvas(*w);
            InvalidateRect(hwnd, nullptr, TRUE);
            Post(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->ClientWidth(), w->ClientHeight()));
        }
        break;
    case native::EventType::Moved: {
        int cw = w->ClientWidth(), ch = w->ClientHeight();
        // A move keeps the size: an 800 by 600 window moved to (100, 50) gets the rectangle 100,
        // 50, 900, 650.
        w->rect = RECT{e.x, e.y, e.x + cw, e.y + ch};
        Post(hwnd, WM_MOVE, 0, MAKELPARAM(e.x, e.y));
        break;
    }
    case native::EventType::Exposed:
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
    case native::EventType::CloseRequest:
        Post(hwnd, WM_CLOSE, 0, 0);
        break;
    case native::EventType::KeyDown:
        if (e.vk) Post(hwnd, SystemKey(e) ? WM_SYSKEYDOWN : WM_KEYDOWN, e.vk, KeyLParam(e, false));
        break;
    case native::EventType::KeyUp:
        if (e.vk) Post(hwnd, SystemKey(e) ? WM_SYSKEYUP : WM_KEYUP, e.vk, KeyLParam(e, true));
        break;
    case native::EventType::Text: {
        UINT msg = (e.alt && !e.ctrl) ? WM_SYSCHAR : WM_CHAR;
        for (char c : Utf8ToCp1252(e.text)) {
            auto b = static_cast<unsigned char>(c);
            // Control characters are left out because TranslateMessage makes those of Enter,
            // Backspace, Escape and Tab from key messages; taking them here too could deliver them
            // twice.
            if (b >= 32) Post(hwnd, msg, b, 1);
        }
        break;
    }
    case native::EventType::MouseMove:
        // Sent at once rather than posted, so a window procedure can run inside event handling.
        Send(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        Post(hwnd, WM_MOUSEMOVE, MouseFlags(e), MAKELPARAM(e.x, e.y));
        break;
    case native::EventType::MouseDown:
    case native::EventType::MouseUp: {
        bool down = e.type == native::EventType::MouseDown;
        UINT msg = e.button == 3 ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                 : e.button == 2 ? (down ? WM_MBUTTONDOWN : WM_MBUTTONUP)
                                 : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
        Post(hwnd, msg, MouseFlags(e), MAKELPARAM(e.x, e.y));
        break;
    }
    case native::EventType::MouseWheel:
        // Wheel messages carry screen coordinates, unlike the other mouse messages, hence the
        // added window origin. The cast through short keeps the sign in the high word: one notch
        // back is -120, stored as 0xFF88.
        Post(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(MouseFlags(e), static_cast<WORD>(static_cast<short>(e.wheel * WHEEL_DELTA))),
             MAKELPARAM(e.x + w->rect.left, e.y + w->rect.top));
        break;
    default:
        break;
    }
}

void PumpNative()
{
    native::Event e;
    auto& backend = native::Current();
    while (backend.PollEvent(e)) HandleNativeEvent(e);
}

} // namespace winapi::detail

using namespace winapi::detail;

namespace {

// A window handle of -1 selects only messages that belong to no window, and null selects all. A
// range of 0 to 0 means no limit on the message number.
bool InFilter(const MSG& m, HWND hwnd, UINT lo, UINT hi)
{
    if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

bool WantsPaint(HWND hwnd, UINT lo, UINT hi)
{
    if (lo || hi) return lo <= WM_PAINT && WM_PAINT <= hi;
    return hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
}

// Fires due timers by queueing WM_TIMER; returns the milliseconds to the next one (-1: none).
int RunTimers()
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.timers.empty()) return -1;
    std::uint64_t now = NowMs();
    std::uint64_t next = UINT64_MAX;
    for (auto& t : s.timers) {
        if (t.due <= now) {
            // At most one WM_TIMER per timer is queued from here, so a slow program does not pile
            // up ticks.
            bool queued = std::any_of(s.queue.begin(), s.queue.end(), [&](const MSG& m) {
                return m.message == WM_TIMER && m.hwnd == t.hwnd && m.wParam == t.id;
            });
            if (!queued) Post(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
            // Counted from now, not from the old due time, so missed ticks are not made up. At
            // 5000 ms, a 200 ms timer that was due at 4700 is next due at 5200.
            t.due = now + std::max<UINT>(t.elapse, 1);
        }
        next = std::min(next, t.due);
    }
    // After the loop each due time lies at least 1 ms past now, so the unsigned difference cannot
    // wrap. The result is at most 1000, which also keeps it within int.
    return static_cast<int>(std::min<std::uint64_t>(next - now, 1000));
}

// Looks in a fixed order: queued messages that pass the filter, then the quit flag, then windows
// that need painting. Copy-data delivery and native events come first and can run window
// procedures, so they are handled before this function takes the lock, and the state is read only
// afterwards.
bool TakeMessage(LPMSG msg, HWND hwnd, UINT lo, UINT hi, bool remove)
{
    auto& s = GetState();
    DeliverIncomingCopyData();
    PumpNative();
    RunTimers();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (InFilter(*it, hwnd, lo, hi)) {
            *msg = *it;
            if (remove) s.queue.erase(it);
            return true;
        }
    }
    // The quit flag ignores the filter, but it is reached only when no queued message matches, so
    // messages posted before the quit are still handed out.
    if (s.quitPosted) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(s.quitCode);
        msg->time = static_cast<DWORD>(NowMs());
        if (remove) s.quitPosted = false;
        return true;
    }
    if (WantsPaint(hwnd, lo, hi)) {
        for (HWND h : s.order) {
            const Window& w = *s.windows[h];
            // WM_PAINT is made up from the window's state and is not in the queue, so remove has
            // no effect on it. It comes back until the invalid flag is cleared, as ValidateRect
            // does.
            if (w.invalid && w.visible && (!hwnd || hwnd == h)) {
                *msg = MSG{};
                msg->hwnd = h;
                msg->message = WM_PAINT;
                msg->time = static_cast<DWORD>(NowMs());
                return true;
            }
        }
    }
    return false;
}

} // namespace

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg) return FALSE;
    return TakeMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) return -1;
    // Checked before the loop, since waiting for messages of a window that does not exist might
    // never end.
    if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !FindLocal(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    for (;;) {
        if (TakeMessage(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        native::Event e;
        // The wait is bounded by the next timer. Whatever ends it, the loop searches again,
        // because an event may yield no message that passes the filter.
        if (native::Current().WaitEvent(e, RunTimers())) HandleNativeEvent(e);
    }
}

BOOL WaitMessage()
{
    MSG m;
    // Looks without removing, so the message is still there for the caller's next PeekMessageA or
    // GetMessageA.
    if (TakeMessage(&m, nullptr, 0, 0, false)) return TRUE;
    native::Event e;
    if (native::Current().WaitEvent(e, RunTimers())) HandleNativeEvent(e);
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg) return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    // Printable characters arrive as text input; these keys make their characters here.
    WPARAM c = 0;
    switch (msg->wParam) {
    case VK_RETURN: c = 13; break;
    case VK_BACK: c = 8; break;
    case VK_ESCAPE: c = 27; break;
    case VK_TAB: c = 9; break;
    default: return FALSE;
    }
    // Posted at the front so that the character follows its key press directly, ahead of keys
    // already queued. Enter gives WM_CHAR with 13.
    Post(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, c, msg->lParam, true);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure that SetTimer registered for this window and id is called; any
        // other value in lParam (a posted message) is never taken for code.
        TIMERPROC proc = nullptr;
        {
            auto& s = GetState();
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            for (const auto& t : s.timers) {
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
                    // Copied out so that the procedure runs without the lock held and may itself
                    // set or kill timers, which changes the list.
                    proc = t.proc;
                    break;
                }
            }
        }
        if (proc) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(NowMs()));
            return 0;
        }
    }
    if (!msg->hwnd || !FindLocal(msg->hwnd)) return 0;
    return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A null window is allowed and queues a message that belongs to no window; DispatchMessageA
    // drops such a message unless it is a timer call.
    if (hwnd && !FindLocal(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Post(hwnd, msg, wParam, lParam);
    native::Current().Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    auto& s = GetState();
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // Only a flag is set; TakeMessage makes the WM_QUIT from it. A second call before that
        // replaces the exit code.
        s.quitPosted = true;
        s.quitCode = exitCode;
    }
}

// Marks an area for repainting without queueing anything; TakeMessage finds the flag later. A null
// window means all windows, and a null rectangle the whole client area.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::vector<HWND> targets;
    if (!hwnd) targets = s.order;
    else if (FindLocal(hwnd)) targets.push_back(hwnd);
    else return FALSE;
    for (HWND h : targets) {
        Window& w = *s.windows[h];
        RECT all{0, 0, w.ClientWidth(), w.ClientHeight()};
        RECT r = rect ? *rect : all;
        // Clips to the client area: in a 100 by 80 window, -10, 20, 150, 60 becomes 0, 20, 100,
        // 60. An area left empty marks nothing.
        r.left = std::max<LONG>(r.left, 0);
        r.top = std::max<LONG>(r.top, 0);
        r.right = std::min(r.right, all.right);
        r.bottom = std::min(r.bottom, all.bottom);
        if (r.right <= r.left || r.bottom <= r.top) continue;
        if (w.invalid) {
            // One bounding rectangle is kept: adding 50, 50, 60, 60 to 0, 0, 10, 10 gives 0, 0,
            // 60, 60, including the parts between.
            w.invalidRect.left = std::min(w.invalidRect.left, r.left);
            w.invalidRect.top = std::min(w.invalidRect.top, r.top);
            w.invalidRect.right = std::max(w.invalidRect.right, r.right);
            w.invalidRect.bottom = std::max(w.invalidRect.bottom, r.bottom);
        } else {
            w.invalidRect = r;
        }
        w.invalid = true;
        // Once asked for, erasing stays requested even if later calls pass FALSE.
        if (erase) w.erase = true;
    }
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::vector<HWND> targets;
    if (!hwnd) targets = s.order;
    else if (FindLocal(hwnd)) targets.push_back(hwnd);
    else return FALSE;
    for (HWND h : targets) {
        Window& w = *s.windows[h];
        w.invalid = false;
        w.erase = false;
        w.invalidRect = RECT{};
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    if (!w) return FALSE;
    // Goes straight to the window procedure, ahead of anything in the queue.
    if (w->invalid && w->visible) Send(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL)
{
    Window* w = FindLocal(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->invalid ? w->invalidRect : RECT{};
    return w->invalid;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (hwnd && !FindLocal(hwnd)) return 0;
    // A timer without a window gets a fresh id and the caller's is ignored, so the returned id is
    // the one to pass to KillTimer.
    if (!hwnd) id = s.nextTimerId++;
    for (auto& t : s.timers) {
        // Setting an existing timer again replaces its interval and procedure and restarts the
        // wait.
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.due = NowMs() + std::max<UINT>(elapse, 1);
            t.proc = proc;
            return id;
        }
    }
    s.timers.push_back(Timer{hwnd, id, elapse, NowMs() + std::max<UINT>(elapse, 1), proc});
    native::Current().Wake();
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == s.timers.end()) return FALSE;
    s.timers.erase(it);
    // Ticks already queued are removed too, so none arrives after the timer is gone.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                 [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; }),
                  s.queue.end());
    return TRUE;
}

// Keeps the low 32 bits, which wrap after about 49.7 days; unsigned differences stay right across
// one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255) return 0;
    std::lock_guard<std::mutex> guard(winapi::detail::keyLock);
    BYTE b = winapi::detail::keyState[virtualKey];
    // A held key with its toggle bit set, 0x81, gives 0x8001, which is negative as a SHORT, so
    // callers can test for less than zero.
    return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 1));
}

SHORT GetAsyncKeyState(int virtualKey) { return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000); }

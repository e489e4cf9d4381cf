/*
 * Binds wrapper objects to Win32 windows and feeds them their messages. A creation leaves the
 * wrapper in a shared slot; the hook picks it up inside CreateWindowExW, enters it in the window
 * map and swaps the window procedure. From then on a message finds its wrapper by handle, runs its
 * virtual handler and falls through to the former procedure. Attaching makes the same tie to an
 * existing window, and the last destruction message undoes it. The hook must be installed before
 * the first window is created.
 */
#include "platform/win32/WindowsWrapper.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "platform/win32/SystemUtil.h"

namespace WindowsWrapper {

namespace {

const char* const kSlotVariable = "KelbCWnd-CreatingWnd";
// Null while no hook is installed; installing and unhooking both test it, so repeating either is
// harmless.
HHOOK g_hook = nullptr;

void Unhook()
{
    if (g_hook) {
        UnhookWindowsHookEx(g_hook);
        g_hook = nullptr;
    }
}

// Before the program's entry point, also when nothing else of this file is linked in
// (the framework calls StartUp).
struct StartUpAtLoad {
    // g_hook has a constant initialiser, so it is already null when this constructor runs and is
    // not reset afterwards.
    StartUpAtLoad() { StartUp(); }
} g_startUp;

} // namespace

void StartUp()
{
    // No stale variables, the hook on the initialising (main) thread; once per process.
    static const bool done = [] {
        // A child process inherits its parent's environment. A slot address left by the parent
        // would mean nothing in this address space, yet CreatingWindowSlot would use it as a
        // pointer, so it is cleared before the first creation.
        SetEnvironmentVariableA(kSlotVariable, nullptr);
        SetEnvironmentVariableA("KelbCWnd-WNDHELPER", nullptr);
        InstallCreationHook();
        std::atexit(&Unhook);
        return true;
    }();
    (void)done;
}

// The hook sees only windows created on the thread that installs it. A later call keeps the first
// hook and returns true, whichever thread it comes from.
bool InstallCreationHook()
{
    if (!g_hook)
        g_hook = SetWindowsHookExA(WH_CBT, &CbtHookProc, GetModuleHandleA(nullptr), GetCurrentThreadId());
    return g_hook != nullptr;
}

// Looks in the cached pointer first, then in the section published under the process id, and
// publishes a map of its own last. Process id 4660 gives the name "Kelb_CWND_HELPER_1234". The
// section holds only a pointer, which works because modules of one process share an address space.
WindowMap* WindowMap::Instance()
{
    static WindowMap* known = nullptr;
    if (known)
        return known;
    char name[64];
    std::snprintf(name, sizeof(name), "Kelb_CWND_HELPER_%x", static_cast<unsigned>(GetCurrentProcessId()));
    // Another module of the process may have published its map already.
    if (HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name)) {
        if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
            std::memcpy(&known, view, sizeof(known));
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
        return known;
    }
    static WindowMap own;
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(WindowMap*), name);
    // When the name exists already, the call still returns a handle and reports it only through
    // GetLastError, which must therefore be read at once. Only the creator of the section writes
    // an address into it.
    if (created && GetLastError() != ERROR_ALREADY_EXISTS) {
        if (void* view = MapViewOfFile(created, FILE_MAP_WRITE, 0, 0, 0)) {
            WindowMap* address = &own;
            std::memcpy(view, &address, sizeof(address));
            UnmapViewOfFile(view);
        }
        // The creating handle stays open for the life of the process.
    }
    known = &own;
    return known;
}

// The first caller publishes the address of its own static; later callers, in other modules too,
// read that address back and so share one slot.
CWnd** CreatingWindowSlot()
{
    static CWnd* own = nullptr;
    char text[32] = {};
    DWORD n = GetEnvironmentVariableA(kSlotVariable, text, sizeof(text));
    // Zero means the variable is missing; a count of at least the buffer size means the text did
    // not fit and cannot be used.
    if (n > 0 && n < sizeof(text)) {
        // A pointer-sized address as signed decimal text.
        i64 address = Kelb::Convert::ToI64(text);
        if (address)
            return reinterpret_cast<CWnd**>(static_cast<intptr_t>(address));
    }
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(reinterpret_cast<intptr_t>(&own)));
    SetEnvironmentVariableA(kSlotVariable, text);
    return &own;
}

// HCBT_CREATEWND arrives before the window's creation messages, so a wrapper bound here also
// receives WM_CREATE.
LRESULT CbtHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        CWnd** slot = CreatingWindowSlot();
        // The slot is emptied before anything else, so that a window created while this one is
        // still being set up is not given to the same wrapper.
        if (CWnd* wnd = *slot) {
            *slot = nullptr;
            if (wnd->m_hwnd) {
                DebugLog("OVERRIDE HWND!!!!\n");
                // The window it had goes on without it; the new one is its own creation.
                wnd->Release();
                // With the flag at 0 the new window counts as created: the destructor destroys it
                // and Detach refuses it.
                wnd->m_attached = 0;
            }
            // Handle and map entry come before the procedure swap, because WindowProcedure needs
            // both to recognise the window.
            wnd->m_hwnd = reinterpret_cast<HWND>(wParam);
            WindowMap::Instance()->Add(wnd->m_hwnd, wnd);
            wnd->Subclass();
        }
    }
    // A later hook can still refuse the creation by returning non-zero; CreateEx cleans up after
    // that.
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

// A map entry counts only while the wrapper still holds this very handle; otherwise the message
// gets default handling.
LRESULT WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = WindowMap::Instance()->Find(hwnd);
    if (!wnd || wnd->m_hwnd != hwnd)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    wnd->m_current = MSG{hwnd, message, wParam, lParam, 0, {}};
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // The wrapper is written to after its handler returns, so a handler must not delete its own
    // wrapper.
    wnd->m_previous = wnd->m_current;
    return result;
}

void CWnd::Subclass()
{
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hwnd, GWLP_WNDPROC));
    // Saving WindowProcedure as the old procedure would make the wrapper forward messages to
    // itself without end.
    if (current != &WindowProcedure) {
        m_oldProc = current;
        SetWindowLongPtrA(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure));
    }
}

// Works on m_hwnd, so it has to run before the handle is cleared. A null m_oldProc means nothing
// was replaced, which makes a second call do nothing.
void CWnd::RestoreProcedure()
{
    if (m_oldProc && ::IsWindow(m_hwnd))
        SetWindowLongPtrA(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldProc));
    m_oldProc = nullptr;
}

// Leaves m_hwnd and m_attached as they are; the caller sets them for the next window.
void CWnd::Release()
{
    if (m_hwnd && ::IsWindow(m_hwnd)) {
        RestoreProcedure();
        WindowMap::Instance()->Remove(m_hwnd, this);
    }
}

// Derived parts are already gone here, so messages sent by this destruction reach CWnd::WindowProc
// and not an override.
CWnd::~CWnd()
{
    // Only a window this wrapper created goes with it: one it did not attach to and that is
    // its own in the map (a wrapper that took another wrapper's window leaves it alone).
    if (m_hwnd && !m_attached && WindowMap::Instance()->Find(m_hwnd) == this && ::IsWindow(m_hwnd))
        ::DestroyWindow(m_hwnd);
    Detach();
    if (m_hwnd)
        WindowMap::Instance()->Remove(m_hwnd, this);
    // A wrapper still waiting in the slot would otherwise be bound to the next window after its
    // own death.
    CWnd** slot = CreatingWindowSlot();
    if (*slot == this)
        *slot = nullptr;
}

// For a child window the menu argument carries the control id, hence the cast.
BOOL CWnd::Create(const char* className, const char* title, DWORD style, const RECT& rect, HWND parent, UINT id,
                  LPVOID param)
{
    return CreateEx(0, className, title, style, rect, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                    param);
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& rect,
                    HWND parent, HMENU menu, LPVOID param)
{
    // The rectangle's right and bottom are exclusive: {10, 20, 110, 70} gives a width of 100 and a
    // height of 50.
    return CreateEx(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent, menu, param);
}

// The slot is filled before the call because the hook runs inside CreateWindowExW.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, i32 x, i32 y, i32 width,
                    i32 height, HWND parent, HMENU menu, LPVOID param)
{
    *CreatingWindowSlot() = this;
    std::u16string cls = Kelb::Convert::UTF8ToWide(className ? className : "");
    std::u16string text = Kelb::Convert::UTF8ToWide(title ? title : "");
    HWND hwnd = CreateWindowExW(exStyle, cls.c_str(), text.c_str(), style, x, y, width, height, parent, menu,
                                GetModuleHandleA(nullptr), param);
    CWnd** slot = CreatingWindowSlot();
    // Still being in the slot means the hook never took the wrapper, for instance when the class
    // is unknown. The comparison spares a different wrapper that may be waiting there.
    if (*slot == this)
        *slot = nullptr;
    if (!hwnd) {
        // A creation refused after the hook gave this wrapper the new window leaves no handle
        // and no map entry behind.
        if (m_hwnd && !::IsWindow(m_hwnd)) {
            WindowMap::Instance()->Remove(m_hwnd, this);
            m_oldProc = nullptr;
            m_hwnd = nullptr;
        }
        return 0;
    }
    // Normally the hook has stored this handle already. On a thread without the hook this is the
    // only tie, with no map entry and no message routing.
    m_hwnd = hwnd;
    if (parent)
        m_parent = parent;
    return 1;
}

// Releasing first lets a wrapper attach again to the window it already has. When another wrapper
// owns hwnd, only the handle is stored: messages keep going to the owner, and OnAttach is not
// called.
BOOL CWnd::Attach(HWND hwnd)
{
    Release();
    m_hwnd = hwnd;
    if (hwnd && !WindowMap::Instance()->Find(hwnd)) {
        Subclass();
        WindowMap::Instance()->Add(hwnd, this);
        m_attached = 1;
        OnAttach();
    }
    return 1;
}

// Gives back only an attached window; for one the wrapper created it changes nothing and returns
// null.
HWND CWnd::Detach()
{
    if (!m_attached)
        return nullptr;
    HWND old = m_hwnd;
    RestoreProcedure();
    WindowMap::Instance()->Remove(old, this);
    m_hwnd = nullptr;
    m_attached = 0;
    return old;
}

BOOL CWnd::DestroyWindow()
{
    return m_hwnd ? ::DestroyWindow(m_hwnd) : FALSE;
}

LRESULT CWnd::Previous(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window procedure value may be a special handle instead of a plain address, so it is called
    // through CallWindowProcA.
    if (m_oldProc && m_oldProc != &WindowProcedure && m_oldProc != &DefWindowProcA)
        return CallWindowProcA(m_oldProc, m_hwnd, message, wParam, lParam);
    return DefWindowProcA(m_hwnd, message, wParam, lParam);
}

// Forwards whatever m_current holds. A message sent to this window from inside a handler replaces
// it, so call this before sending one.
LRESULT CWnd::CallPrevious()
{
    return Previous(m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND own = m_hwnd;
    LRESULT result = Previous(message, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets, so an override must pass it on to here.
    // Clearing the handle keeps the destructor from destroying an unrelated window that later
    // receives the same value.
    if (message == WM_NCDESTROY && m_hwnd == own) {
        Detach();
        // Detach has done this work for an attached window; the remaining steps serve a created
        // one.
        WindowMap::Instance()->Remove(own, this);
        RestoreProcedure();
        m_hwnd = nullptr;
    }
    return result;
}

HWND CWnd::GetParent()
{
    return m_parent ? m_parent : ::GetParent(m_hwnd);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    // Removal comes first, so a bit in both masks ends up set: style 0x0F, remove 0x03, add 0x10
    // gives 0x1C.
    const DWORD style = (DWORD(::GetWindowLongA(m_hwnd, GWL_STYLE)) & ~remove) | add;
    ::SetWindowLongA(m_hwnd, GWL_STYLE, LONG_PTR(style));
    if (flags)
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, flags | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    return 1;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    const DWORD style = (DWORD(::GetWindowLongA(m_hwnd, GWL_EXSTYLE)) & ~remove) | add;
    ::SetWindowLongA(m_hwnd, GWL_EXSTYLE, LONG_PTR(style));
    if (flags)
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, flags | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    return 1;
}

// Without a running loop nothing changes, so a second call cannot replace the first result. The
// posted WM_NULL wakes a loop that is waiting for a message, so that it can notice the cleared
// flag.
void CWnd::EndModal(LRESULT result)
{
    if (!m_modal)
        return;
    m_modalResult = result;
    m_modal = 0;
    ::PostMessageA(m_hwnd, WM_NULL, 0, 0);
}

Kelb::String CWnd::GetText() const
{
    return Win::Util::WindowText(m_hwnd);
}

u32 CWnd::GetText(char* buffer, u32 size) const
{
    if (!buffer || !size)
        return 0;
    const Kelb::String text = GetText();
    // The size is at least 1 here, so the subtraction cannot wrap. With the bytes 61 C3 A9 and
    // size 3, n starts at 2, byte 2 is a continuation byte, and n drops to 1: only "a" is copied.
    u32 n = std::min(text.Length(), size - 1);
    // A character cut in two is left out whole.
    if (n < text.Length())
        while (n > 0 && (u8(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, text.CStr(), n);
    buffer[n] = 0;
    return n;
}

BOOL CWnd::SetDlgItemText(i32 id, const Kelb::String& text)
{
    HWND item = ::GetDlgItem(m_hwnd, id);
    if (!item)
        return FALSE;
    std::u16string wide = Kelb::Convert::UTF8ToWide(text);
    return SetWindowTextW(item, reinterpret_cast<LPCWSTR>(wide.c_str()));
}

BOOL CWnd::SetText(const Kelb::String& text)
{
    std::u16string wide = Kelb::Convert::UTF8ToWide(text);
    return SetWindowTextW(m_hwnd, reinterpret_cast<LPCWSTR>(wide.c_str()));
}

void CWnd::Localize(u32 id)
{
    if (!id)
        id = u32(GetWindowLongPtrA(m_hwnd, GWLP_ID));
    // An id that has no string empties the window's text.
    SetText(Win::Util::LoadResourceString(id));
}

// Visits direct children only, not their own children. A child whose id has no string loses its
// text.
void CWnd::LocalizeChildren()
{
    for (HWND child = ::GetWindow(m_hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const LONG_PTR id = GetWindowLongPtrA(child, GWLP_ID);
        if (id != -1) {
            std::u16string wide = Kelb::Convert::UTF8ToWide(Win::Util::LoadResourceString(u32(id)));
            SetWindowTextW(child, reinterpret_cast<LPCWSTR>(wide.c_str()));
        }
    }
}

void CWnd::CenterWindow(HWND other)
{
    RECT own {};
    ::GetWindowRect(m_hwnd, &own);
    RECT area {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    HWND around = other ? other : GetParent();
    if (around && ::IsWindow(around))
        ::GetWindowRect(around, &area);
    const i32 w = own.right - own.left, h = own.bottom - own.top;
    // An area from 100 to 900 and a window 300 wide give x = 100 + (800 - 300) / 2 = 350. A window
    // larger than the area sticks out on both sides.
    MoveTo(area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2);
}

void CWnd::CenterOnScreen()
{
    RECT own {};
    ::GetWindowRect(m_hwnd, &own);
    const i32 w = own.right - own.left, h = own.bottom - own.top;
    MoveTo((GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
}

BOOL CWnd::MoveTo(i32 x, i32 y, BOOL repaint)
{
    RECT own {};
    ::GetWindowRect(m_hwnd, &own);
    return ::MoveWindow(m_hwnd, x, y, own.right - own.left, own.bottom - own.top, repaint);
}

namespace {

// Both corners of a rectangle through one point conversion.
BOOL ConvertCorners(HWND hwnd, RECT* rect, BOOL (*convert)(HWND, LPPOINT))
{
    if (!rect)
        return FALSE;
    POINT a {rect->left, rect->top}, b {rect->right, rect->bottom};
    // The rectangle is written only after both conversions succeed, so a failure leaves it
    // unchanged.
    if (!convert(hwnd, &a) || !convert(hwnd, &b))
        return FALSE;
    *rect = RECT {a.x, a.y, b.x, b.y};
    return TRUE;
}

} // namespace

BOOL CWnd::ClientToScreen(RECT* rect) const
{
    return ConvertCorners(m_hwnd, rect, &::ClientToScreen);
}

BOOL CWnd::ScreenToClient(RECT* rect) const
{
    return ConvertCorners(m_hwnd, rect, &::ScreenToClient);
}

HICON CWnd::LoadIcon(const char* name)
{
    return LoadIconA(GetModuleHandleA(nullptr), name);
}

BOOL PumpMessage()
{
    MSG msg {};
    const BOOL result = GetMessageA(&msg, nullptr, 0, 0);
    // Zero stands for WM_QUIT and -1 for an error, so a loop has to test for a result above zero.
    if (result == 0 || result == -1)
        return result;
    // Climbing the parents lets a wrapped window see keys meant for plain controls inside it. The
    // first wrapper found decides alone. A message without a window goes straight to dispatch.
    for (HWND hwnd = msg.hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        if (CWnd* wnd = WindowMap::Instance()->Find(hwnd)) {
            if (wnd->PreTranslateMessage(&msg))
                return result;
            break;
        }
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return result;
}

BOOL CApp::CreateAppWindow(DWORD style, i32 width, i32 height, const char* title, u32 menuId)
{
    if (Handle())
        return 0;
    m_module = GetModuleHandleA(nullptr);
    WNDCLASSW cls {};
    cls.style = CS_HREDRAW | CS_VREDRAW;
    // The class itself only has default handling; messages reach WindowProc because the hook
    // subclasses the window.
    cls.lpfnWndProc = &DefWindowProcA;
    cls.hInstance = m_module;
    cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    cls.lpszMenuName = menuId ? reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(menuId)) : nullptr;
    static const std::u16string kClass = u"AppClass";
    cls.lpszClassName = reinterpret_cast<LPCWSTR>(kClass.c_str());
    RegisterClassW(&cls);
    // A screen 1920 wide and a window 800 wide give x = 560.
    const i32 x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const i32 y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    return Create("AppClass", title, style, RECT {x, y, x + width, y + height}, nullptr, 0, nullptr);
}

// InitInstance has to create the window, or the loop ends at once. Destroying the window clears
// Handle() during dispatch, which also ends the loop. ExitInstance is skipped when InitInstance
// fails.
i32 CApp::Run()
{
    if (!InitInstance())
        return m_exitCode;
    while (Handle()) {
        if (PumpMessage() <= 0)
            break;
    }
    ExitInstance();
    return m_exitCode;
}

// The code returned by Run comes from this field, not from WM_QUIT, which is posted with 0.
void CApp::Quit(i32 code)
{
    m_exitCode = code;
    DestroyWindow();
}

LRESULT CApp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // Not forwarding this message is fine for the wrapper, whose clean-up waits for
        // WM_NCDESTROY in the default branch.
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    default:
        return CResizeWndImpl<CWnd>::WindowProc(message, wParam, lParam);
    }
}

} // namespace WindowsWrapper

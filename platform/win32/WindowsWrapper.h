// A small window class library: CWnd wraps one window and routes its messages to
// WindowProc. A wrapper is tied to its window while the window is created: it
// waits in the process-wide creating-window slot, and the CBT hook of the main
// thread enters it in the window map and subclasses the new window.
#pragma once
#include <map>
#include <vector>

#include "foundation/String.h"
#include "winapi.h"

namespace WindowsWrapper {

class CWnd;

// The process's one window map (shared with every module through a named section).
class WindowMap {
public:
    static WindowMap* Instance();
    void Add(HWND hwnd, CWnd* wnd) { m_windows[hwnd] = wnd; }
    // Removes the entry of hwnd only when it is wnd's: a wrapper never takes another's away.
    void Remove(HWND hwnd, const CWnd* wnd)
    {
        auto it = m_windows.find(hwnd);
        if (it != m_windows.end() && it->second == wnd)
            m_windows.erase(it);
    }
    CWnd* Find(HWND hwnd) const
    {
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? nullptr : it->second;
    }

private:
    std::map<HWND, CWnd*> m_windows;
};

// The slot of the wrapper whose window is being created (its address is shared
// through the environment variable "KelbCWnd-CreatingWnd").
CWnd** CreatingWindowSlot();
LRESULT CbtHookProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Installs the CBT hook for the calling thread (done once at start-up).
bool InstallCreationHook();
// The start-up step: clears the shared variables and installs the hook, once per
// process. Runs before the entry point in every program that links this file; the
// framework calls it so that it runs in every framework program.
void StartUp();

class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    // 1 when the window was created, else 0.
    virtual BOOL Create(const char* className, const char* title, DWORD style, const RECT& rect, HWND parent,
                        UINT id, LPVOID param);
    BOOL CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& rect,
                  HWND parent, HMENU menu, LPVOID param);
    BOOL CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, i32 x, i32 y, i32 width,
                  i32 height, HWND parent, HMENU menu, LPVOID param);
    virtual BOOL Attach(HWND hwnd);
    virtual void OnAttach() {}
    virtual HWND Detach();
    virtual BOOL DestroyWindow();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND Handle() const { return m_hwnd; }
    // The current message through the window procedure that was there before.
    LRESULT CallPrevious();

    // Non-zero consumes a message before it is translated and dispatched.
    virtual BOOL PreTranslateMessage(MSG* message) { return 0; }
    // The explicit parent when one was given, else the window's parent.
    virtual HWND GetParent();
    virtual void SetParentHandle(HWND parent) { m_parent = parent; }
    // Style without remove, with add; with flags also SetWindowPos to show the change.
    virtual BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    virtual BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    // Ends a running modal loop with result.
    virtual void EndModal(LRESULT result);
    bool InModalLoop() const { return m_modal != 0; }
    LRESULT ModalResult() const { return m_modalResult; }

    // Texts are UTF-8.
    Kelb::String GetText() const;
    // The text into buffer, cut to size - 1 bytes (never inside a character) and ended
    // with a NUL; the bytes copied.
    u32 GetText(char* buffer, u32 size) const;
    BOOL SetText(const Kelb::String& text);
    BOOL SetDlgItemText(i32 id, const Kelb::String& text);
    // The window's text becomes the resource string of id (0: of its own control id).
    void Localize(u32 id = 0);
    // Every child with a control id other than -1 gets the resource string of its id.
    void LocalizeChildren();

    // Centred on other, else on the parent window, else on the screen; size kept.
    void CenterWindow(HWND other = nullptr);
    void CenterOnScreen();
    BOOL MoveTo(i32 x, i32 y, BOOL repaint = TRUE);
    // Both corners of a rectangle.
    BOOL ClientToScreen(RECT* rect) const;
    BOOL ScreenToClient(RECT* rect) const;

    // An icon resource of the program.
    static HICON LoadIcon(const char* name);

    // One call each on the wrapped window.
    virtual DWORD GetStyle() const { return DWORD(::GetWindowLongA(m_hwnd, GWL_STYLE)); }
    virtual DWORD GetExStyle() const { return DWORD(::GetWindowLongA(m_hwnd, GWL_EXSTYLE)); }
    virtual LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageW(m_hwnd, message, wParam, lParam);
    }
    virtual BOOL SetWindowPos(HWND insertAfter, i32 x, i32 y, i32 width, i32 height, UINT flags)
    {
        return ::SetWindowPos(m_hwnd, insertAfter, x, y, width, height, flags);
    }
    BOOL BringWindowToTop() { return ::BringWindowToTop(m_hwnd); }
    BOOL ClientToScreen(POINT* point) const { return ::ClientToScreen(m_hwnd, point); }
    BOOL ScreenToClient(POINT* point) const { return ::ScreenToClient(m_hwnd, point); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hwnd, enable); }
    BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hwnd, rect); }
    BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hwnd, rect); }
    HDC GetDC() { return ::GetDC(m_hwnd); }
    i32 ReleaseDC(HDC dc) { return ::ReleaseDC(m_hwnd, dc); }
    i32 GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hwnd); }
    HWND GetDlgItem(i32 id) const { return ::GetDlgItem(m_hwnd, id); }
    LRESULT SendDlgItemMessage(i32 id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendDlgItemMessageA(m_hwnd, id, message, wParam, lParam);
    }
    BOOL SetDlgItemTextA(i32 id, const char* text) { return ::SetDlgItemTextA(m_hwnd, id, text); }
    LONG_PTR GetWindowLong(i32 index) const { return ::GetWindowLongA(m_hwnd, index); }
    LONG_PTR SetWindowLong(i32 index, LONG_PTR value) { return ::SetWindowLongA(m_hwnd, index, value); }
    HFONT GetFont() { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
    void SetFont(HFONT font, BOOL redraw = TRUE)
    {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }
    HICON SetIcon(HICON icon, BOOL big)
    {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
    }
    HMENU GetMenu() const { return ::GetMenu(m_hwnd); }
    HWND GetWindow(UINT command) const { return ::GetWindow(m_hwnd, command); }
    i32 GetWindowRgn(HRGN region) const { return ::GetWindowRgn(m_hwnd, region); }
    i32 SetWindowRgn(HRGN region, BOOL redraw = TRUE) { return ::SetWindowRgn(m_hwnd, region, redraw); }
    i32 GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hwnd); }
    BOOL GetUpdateRect(RECT* rect, BOOL erase = FALSE) { return ::GetUpdateRect(m_hwnd, rect, erase); }
    BOOL InvalidateRect(const RECT* rect = nullptr, BOOL erase = TRUE) { return ::InvalidateRect(m_hwnd, rect, erase); }
    BOOL ValidateRect(const RECT* rect = nullptr) { return ::ValidateRect(m_hwnd, rect); }
    BOOL UpdateWindow() { return ::UpdateWindow(m_hwnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hwnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hwnd); }
    BOOL IsWindow() const { return ::IsWindow(m_hwnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hwnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hwnd); }
    BOOL ShowWindow(i32 command) { return ::ShowWindow(m_hwnd, command); }
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds, TIMERPROC proc = nullptr)
    {
        return ::SetTimer(m_hwnd, id, milliseconds, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hwnd, id); }
    i32 MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK)
    {
        return ::MessageBoxA(m_hwnd, text, caption, type);
    }
    BOOL MoveWindow(i32 x, i32 y, i32 width, i32 height, BOOL repaint = TRUE)
    {
        return ::MoveWindow(m_hwnd, x, y, width, height, repaint);
    }
    BOOL MoveWindow(const RECT& rect, BOOL repaint = TRUE)
    {
        return ::MoveWindow(m_hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
    }
    BOOL OpenClipboard() { return ::OpenClipboard(m_hwnd); }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::PostMessageA(m_hwnd, message, wParam, lParam);
    }
    HWND SetActiveWindow() { return ::SetActiveWindow(m_hwnd); }
    HWND SetFocus() { return ::SetFocus(m_hwnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hwnd); }
    HWND SetParent(HWND parent) { return ::SetParent(m_hwnd, parent); }

private:
protected:
    friend LRESULT CbtHookProc(int, WPARAM, LPARAM);
    friend LRESULT WindowProcedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT Previous(UINT message, WPARAM wParam, LPARAM lParam);
    void Subclass();
    void RestoreProcedure();
    // Lets go of the live window it wraps: the window gets its old procedure back and leaves
    // the map, so that nothing of it points at this wrapper any more.
    void Release();

    HWND m_hwnd = nullptr;
    HWND m_parent = nullptr;
    u8 m_attached = 0;
    u8 m_modal = 0;
    u8 m_dialog = 0;
    MSG m_current{};
    MSG m_previous{};
    LRESULT m_modalResult = 0;
    WNDPROC m_oldProc = nullptr;
};

// Gets one message and, unless the first wrapped window among its window and that
// window's parents consumes it, translates and dispatches it; GetMessageA's result.
BOOL PumpMessage();

// Lays out child windows on WM_SIZE by their flags (see kLayout*).
template <class Base>
class CResizeWndImpl : public Base {
public:
    enum : u32 {
        kMoveRight = 0x04,     // moved right by the width change
        kMoveDown = 0x08,      // moved down by the height change
        kScaleX = 0x10,        // left and width scale with the width
        kScaleY = 0x20,        // top and height scale with the height
        kStretchRight = 0x40,  // right edge follows the width change
        kStretchBottom = 0x80, // bottom edge follows the height change
    };
    struct Child {
        HWND hwnd;
        u32 flags;
        RECT first;
    };
    // The child's layout, from its present rectangle in client coordinates.
    void AddChild(HWND child, u32 flags)
    {
        RECT rect {};
        ::GetWindowRect(child, &rect);
        POINT a {rect.left, rect.top}, b {rect.right, rect.bottom};
        ::ScreenToClient(this->Handle(), &a);
        ::ScreenToClient(this->Handle(), &b);
        m_children.push_back(Child {child, flags, RECT {a.x, a.y, b.x, b.y}});
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CREATE) {
            ::GetClientRect(this->Handle(), &m_current);
            m_created = m_current;
        } else if (message == WM_SIZE) {
            Layout(i32(LOWORD(lParam)), i32(HIWORD(lParam)));
        }
        return Base::WindowProc(message, wParam, lParam);
    }

protected:
    void Layout(i32 width, i32 height)
    {
        const i32 w0 = m_created.right - m_created.left, h0 = m_created.bottom - m_created.top;
        const i32 wp = m_current.right - m_current.left, hp = m_current.bottom - m_current.top;
        for (const Child& child : m_children) {
            RECT rect {};
            ::GetWindowRect(child.hwnd, &rect);
            POINT a {rect.left, rect.top}, b {rect.right, rect.bottom};
            ::ScreenToClient(this->Handle(), &a);
            ::ScreenToClient(this->Handle(), &b);
            i32 left = a.x, top = a.y, right = b.x, bottom = b.y;
            if ((child.flags & kScaleX) && w0 > 0) {
                left = width * child.first.left / w0;
                right = left + width * (child.first.right - child.first.left) / w0;
            }
            if ((child.flags & kScaleY) && h0 > 0) {
                top = height * child.first.top / h0;
                bottom = top + height * (child.first.bottom - child.first.top) / h0;
            }
            if (child.flags & kStretchRight)
                right = child.first.right + width - w0;
            if (child.flags & kStretchBottom)
                bottom = child.first.bottom + height - h0;
            if (child.flags & kMoveRight) {
                left += width - wp;
                right += width - wp;
            }
            if (child.flags & kMoveDown) {
                top += height - hp;
                bottom += height - hp;
            }
            ::SetWindowPos(child.hwnd, nullptr, left, top, right - left, bottom - top, SWP_NOACTIVATE | SWP_NOZORDER);
        }
        m_current = RECT {0, 0, width, height};
    }

    std::vector<Child> m_children;
    RECT m_current {};
    RECT m_created {};
};

// An application window with a message loop.
class CApp : public CResizeWndImpl<CWnd> {
public:
    // 0 when a window exists already; else the window of class "AppClass", centred.
    BOOL CreateAppWindow(DWORD style, i32 width, i32 height, const char* title, u32 menuId = 0);
    virtual BOOL InitInstance() { return TRUE; }
    virtual void ExitInstance() {}
    // InitInstance false: the exit code; else messages until the window is gone.
    virtual i32 Run();
    // Stores the exit code and destroys the window.
    void Quit(i32 code);
    i32 ExitCode() const { return m_exitCode; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HINSTANCE m_module = nullptr;
    i32 m_exitCode = 0;
};

} // namespace WindowsWrapper

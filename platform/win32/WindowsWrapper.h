// A small window class library: CWnd wraps one window and routes its messages to
// WindowProc. A wrapper is tied to its window while the window is created: it
// waits in the process-wide creating-window slot, and the CBT hook of the main
// thread enters it in the window map and subclasses the new window.
#pragma once
#include <map>

#include "foundation/String.h"
#include "winapi.h"

namespace WindowsWrapper {

class CWnd;

// The process's one window map (shared with every module through a named section).
class WindowMap {
public:
    static WindowMap* Instance();
    void Add(HWND hwnd, CWnd* wnd) { m_windows[hwnd] = wnd; }
    void Remove(HWND hwnd) { m_windows.erase(hwnd); }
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
    virtual BOOL Attach(HWND hwnd);
    virtual void OnAttach() {}
    virtual HWND Detach();
    virtual BOOL DestroyWindow();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND Handle() const { return m_hwnd; }
    // The current message through the window procedure that was there before.
    LRESULT CallPrevious();

private:
    friend LRESULT CbtHookProc(int, WPARAM, LPARAM);
    friend LRESULT WindowProcedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT Previous(UINT message, WPARAM wParam, LPARAM lParam);
    void Subclass();
    void RestoreProcedure();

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

} // namespace WindowsWrapper

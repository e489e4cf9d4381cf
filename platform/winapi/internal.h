// State shared by the window, message and painting code of the layer.
#pragma once
#include "winapi/types.h"
#include "winapi/handles.h"
#include "winapi/window.h"
#include "native.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace winapi::detail {

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* windowClass = nullptr;
    std::string title;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<unsigned char> extra;
    RECT rect{}; // window rectangle in screen coordinates (equal to the client area)
    bool visible = false;
    bool enabled = true;
    bool invalid = false;
    bool erase = false;
    RECT invalidRect{};
    bool destroying = false;
    std::uint32_t nativeId = 0;
    // Client-area picture that GDI paints on; 0x00RRGGBB, rows top first.
    std::vector<std::uint32_t> canvas;
    int canvasWidth = 0;
    int canvasHeight = 0;
    HICON icon = nullptr;

    int ClientWidth() const { return rect.right - rect.left; }
    int ClientHeight() const { return rect.bottom - rect.top; }
};

struct Hook {
    int type = 0;
    HOOKPROC proc = nullptr;
    DWORD thread = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    std::uint64_t due = 0;
    void (*proc)(HWND, UINT, UINT_PTR, DWORD) = nullptr;
};

struct State {
    std::recursive_mutex lock;
    std::map<std::string, std::unique_ptr<WindowClass>> classes; // by lower-case name
    ATOM nextAtom = 0xC000;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> order; // creation order, for searches
    std::deque<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    HWND active = nullptr;
    HWND focus = nullptr;
    std::vector<std::unique_ptr<Hook>> hooks; // newest last
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
};

State& GetState();
// The live window of a handle of this process, or null.
Window* FindLocal(HWND hwnd);
HWND FindByNativeId(std::uint32_t id);
// Delivers a message to a window of this process.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool front = false);
// Makes a window the active one, telling the old and the new one.
void Activate(HWND hwnd);
// Turns native events waiting now into messages.
void PumpNative();
void HandleNativeEvent(const native::Event& event);
std::uint64_t NowMs();
// Shows the window's canvas in the native window.
void PresentCanvas(HWND hwnd);
// Sizes the canvas to the client area, keeping what fits.
void SizeCanvas(Window& w);
// Called for each new or renamed titled top-level window, and at destruction.
void CopyDataWindowChanged(HWND hwnd);
void CopyDataWindowDestroyed(HWND hwnd);
// Deletes the region a window was given (SetWindowRgn), as its window goes.
void ForgetWindowRegion(HWND hwnd);
// Delivers WM_COPYDATA that other processes sent; true when one was delivered.
bool DeliverIncomingCopyData();
// Sends WM_COPYDATA to a window of another process; handled = false when hwnd is not one.
LRESULT SendForeign(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
HWND FindForeignWindow(const char* className, const char* title);
// Call the CBT hooks; returns the first hook's result.
LRESULT CallCbtHooks(int code, WPARAM wParam, LPARAM lParam);
// Test support: destroys every window and empties the queue.
void ResetForTests();

} // namespace winapi::detail

namespace native = winapi::native;

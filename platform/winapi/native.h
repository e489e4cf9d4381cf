// The native window system beneath the window layer: SDL2 by default, a
// scripted fake in unit tests. Only the window layer talks to it.
#pragma once
#include "winapi/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace winapi::native {

enum class EventType {
    None,
    Wake,
    FocusGained,
    FocusLost,
    Resized,   // w, h: new client size
    Moved,     // x, y: new position
    Exposed,
    CloseRequest,
    Quit,
    KeyDown,   // vk, scancode, extended, repeat
    KeyUp,
    Text,      // text: UTF-8
    MouseMove, // x, y in client pixels
    MouseDown, // button 1 left, 2 middle, 3 right
    MouseUp,
    MouseWheel // wheel: steps, positive away from the user
};

struct Event {
    EventType type = EventType::None;
    std::uint32_t window = 0;
    int x = 0, y = 0, w = 0, h = 0;
    UINT vk = 0;
    UINT scancode = 0;
    bool extended = false;
    bool repeat = false;
    bool shift = false, ctrl = false, alt = false;
    int button = 0;
    int wheel = 0;
    std::string text;
};

struct WindowDesc {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    bool resizable = false;
    HWND hwnd = nullptr;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Whether this system ever gives a window keyboard focus (and reports it).
    virtual bool DeliversFocus() = 0;
    // Whether there is a display a person can see (message boxes are shown only then).
    virtual bool HasDisplay() = 0;
    // Creates a hidden native window; 0 means none (the window still exists for the layer).
    // The SDL back end stores the HWND as the SDL window data "winapi.hwnd", so that
    // renderer libraries find the SDL window of a window handle.
    virtual std::uint32_t CreateWindow(const WindowDesc& desc) = 0;
    virtual void DestroyWindow(std::uint32_t id) = 0;
    virtual void ShowWindow(std::uint32_t id, bool show) = 0;
    virtual void SetTitle(std::uint32_t id, const std::string& title) = 0;
    virtual void SetBounds(std::uint32_t id, int x, int y, int width, int height) = 0;
    // Shows a client-sized picture of 0x00RRGGBB pixels, rows top first.
    virtual void Present(std::uint32_t id, const std::uint32_t* pixels, int width, int height) = 0;
    // Reads back what the window shows, as 0x00RRGGBB pixels; false when it cannot.
    virtual bool ReadBack(std::uint32_t id, std::vector<std::uint32_t>& pixels, int& width, int& height) = 0;
    virtual void SetIcon(std::uint32_t id, const std::uint32_t* argb, int width, int height) = 0;
    virtual bool PollEvent(Event& event) = 0;
    // Waits for an event; timeoutMs < 0 waits without limit. False when nothing came.
    virtual bool WaitEvent(Event& event, int timeoutMs) = 0;
    // Ends a WaitEvent from any thread.
    virtual void Wake() = 0;
    virtual void ScreenSize(int& width, int& height) = 0;
    virtual bool GetClipboardText(std::string& utf8) = 0;
    virtual bool SetClipboardText(const std::string& utf8) = 0;
    virtual void ShowCursor(bool show) = 0;
    // Confines the mouse to a client rectangle of the window, or frees it (null).
    virtual void SetMouseRect(std::uint32_t id, const RECT* clientRect) = 0;
    virtual void GlobalMouse(int& x, int& y) = 0;
    // Shows a message box; false when none can be shown.
    virtual bool MessageBox(const std::string& caption, const std::string& text) = 0;
};

// The backend in use; the SDL2 one is made on first use.
Backend& Current();
// Replaces the backend (tests). Windows of the old backend must be gone.
void Install(std::unique_ptr<Backend> backend);

std::unique_ptr<Backend> MakeSdlBackend();

// Runs start (SDL's start-up, which looks for the session's message bus). Where the
// environment names no bus and there is none at its usual place ($XDG_RUNTIME_DIR/bus),
// the bus is named "disabled:" while it runs, so that no bus is launched along PATH for it;
// the environment is as it was afterwards.
void StartWithoutMissingBus(const std::function<void()>& start);

} // namespace winapi::native

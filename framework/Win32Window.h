// The main window as a service ("Window"): its handle, its message-handler chain
// (the service "SubclassManager") and the framework's window notifications.
#pragma once
#include "foundation/Service.h"
#include "platform/win32/SubclassManager.h"
#include "winapi.h"

namespace Kelb::Gamebase {
class Framework;
struct WindowParameters;
} // namespace Kelb::Gamebase

namespace Morvane {

class IAppWindow : public Kelb::IService {
public:
    virtual bool Create(const Kelb::Gamebase::WindowParameters& parameters) = 0;
    // Repaints the whole window, without erasing.
    virtual void Invalidate() = 0;
    virtual void Reserved() = 0;
    virtual HWND Handle() = 0;
    virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class Win32Window : public Kelb::Service::ServiceImpl<IAppWindow> {
public:
    // Registers "Window" and "SubclassManager"; framework receives the notifications.
    explicit Win32Window(Kelb::Gamebase::Framework* framework);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // A window of its own class "XFrameAppClass" at (0, 0) with the handler "XFrameApp2d".
    bool Create(const Kelb::Gamebase::WindowParameters& parameters) override;
    void Invalidate() override;
    void Reserved() override {}
    HWND Handle() override { return window; }
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The application's own window is created elsewhere and handed in here.
    void SetHandle(HWND hwnd) { window = hwnd; }
    SubclassManager& Subclass() { return subclassManager; }
    HCURSOR Cursor() const { return cursor; }
    void SetCursorHandle(HCURSOR handle) { cursor = handle; }
    HINSTANCE Instance() const { return instance; }

private:
    static LRESULT CALLBACK ClassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT HandlerCallback(void* user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window = nullptr;
    u32 reserved = 0;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    SubclassManager subclassManager;
    u32 style = 0;
    Kelb::Gamebase::Framework* framework = nullptr;
};

} // namespace Morvane

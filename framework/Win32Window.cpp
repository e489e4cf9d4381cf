/*
 * Creates the main window and turns its Win32 messages into calls on the framework. The window
 * procedure finds the object through the window's user data and passes messages to the subclass
 * chain, where HandleMessage sits as one handler, or straight to HandleMessage while the chain is
 * empty. What HandleMessage does not finish itself goes on to DefWindowProcA.
 */
#include "framework/Win32Window.h"

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/EventQueue.h"
#include "framework/Framework.h"

namespace Morvane {

namespace {

constexpr DWORD kFixedStyle = 0x10C80000;
constexpr DWORD kResizableStyle = 0x10CD0000;
constexpr const char* kClassName = "XFrameAppClass";

} // namespace

Win32Window::Win32Window(Kelb::Gamebase::Framework* framework)
    : instance(GetModuleHandleA(nullptr)), cursor(LoadCursorA(nullptr, IDC_ARROW)), framework(framework)
{
    auto* environment = Kelb::Service::Environment::Instance();
    environment->SetService("Window", this);
    environment->SetService("SubclassManager", &subclassManager);
}

// Removes a service only while this object is still the one registered, so a window that took the
// name since keeps its entry.
Win32Window::~Win32Window()
{
    auto* environment = Kelb::Service::Environment::Instance();
    if (environment->Service("SubclassManager") == &subclassManager) {
        environment->RemoveService("SubclassManager");
    }
    if (environment->Service("Window") == this) {
        environment->RemoveService("Window");
    }
}

void Win32Window::Invalidate()
{
    if (window) {
        InvalidateRect(window, nullptr, FALSE);
    }
}

bool Win32Window::Create(const Kelb::Gamebase::WindowParameters& parameters)
{
    style = parameters.fixedSize ? kFixedStyle : kResizableStyle;
    // The parameters give the client area, and AdjustWindowRectEx grows it by the frame. Left and
    // top can turn negative, so the outer size is a difference: -8 to 808 gives 816.
    RECT rect {0, 0, static_cast<LONG>(parameters.width), static_cast<LONG>(parameters.height)};
    AdjustWindowRectEx(&rect, style, FALSE, WS_EX_WINDOWEDGE);

    WNDCLASSA wc {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Win32Window::ClassProcedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(parameters.iconId));
    wc.hCursor = cursor;
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc)) {
        DebugLog("RegisterClass failed");
        return false;
    }
    // The title is UTF-8: the wide call keeps every character of it.
    const std::u16string className = Kelb::Convert::UTF8ToWide(kClassName);
    const std::u16string title = Kelb::Convert::UTF8ToWide(parameters.title);
    HWND created = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(className.c_str()),
                                   reinterpret_cast<LPCWSTR>(title.c_str()), style, 0, 0, rect.right - rect.left,
                                   rect.bottom - rect.top, nullptr, nullptr, instance, this);
    if (!created) {
        DebugLog("CreateWindow failed");
        return false;
    }
    // Set only now: messages sent during creation already reach HandleMessage, while Handle() does
    // not yet return the new window.
    window = created;
    subclassManager.AddHandler("XFrameApp2d", this, &Win32Window::HandlerCallback);
    return true;
}

LRESULT CALLBACK Win32Window::ClassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // CreateWindowExW hands its last argument, this object, back here. Messages that come earlier,
    // such as WM_GETMINMAXINFO, find no object and take the default path.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create ? create->lpCreateParams : nullptr));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    if (self->subclassManager.IsEmpty()) {
        return self->HandleMessage(hwnd, message, wParam, lParam);
    }
    return self->subclassManager.Dispatch(hwnd, message, wParam, lParam);
}

LRESULT Win32Window::HandlerCallback(void* user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return static_cast<Win32Window*>(user)->HandleMessage(hwnd, message, wParam, lParam);
}

LRESULT Win32Window::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        RECT rect {};
        GetWindowRect(hwnd, &rect);
        // Centres the window on the primary screen: 816 wide on 1920 gives x = 552. SWP_NOSIZE
        // makes the two zero sizes below ignored.
        const int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
        const int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        break;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_GETICON:
        return 0;
    case WM_SIZE:
    case WM_EXITSIZEMOVE:
        if (framework) {
            framework->OnSize();
        }
        break;
    case WM_ACTIVATE:
        if (framework) {
            // The low word is 0 for deactivation and 1 or 2 for activation; the high word tells of
            // minimizing and must stay out of the test.
            framework->SetActive(LOWORD(wParam) != 0 ? 1 : 0);
        }
        break;
    case WM_PAINT:
        if (framework) {
            framework->OnPaint();
        }
        // No BeginPaint is called here, so this clears the update region; if it stayed, Windows
        // would keep sending WM_PAINT.
        ValidateRect(hwnd, nullptr);
        return 1;
    case WM_ERASEBKGND:
        return 1;
    case WM_CLOSE:
        if (framework) {
            framework->Quit(0);
        }
        // Returning here keeps DefWindowProcA from destroying the window; ending is left to the
        // framework.
        return 0;
    case WM_SETCURSOR:
        // Outside the client area the default handling picks the cursor, such as the sizing
        // arrows; inside, null hides it.
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(framework && framework->IsCursorVisible() ? cursor : nullptr);
            return 1;
        }
        break;
    case WM_KEYDOWN:
        if (framework) {
            framework->OnKeyDown(static_cast<u32>(wParam));
        }
        break;
    case WM_CHAR:
        if (framework) {
            framework->OnChar(static_cast<u32>(wParam));
        }
        break;
    case WM_SYSCHAR:
        // Alt+Enter arrives as a carriage return in WM_SYSCHAR.
        if (wParam == 13) {
            EventQueue::Instance()->RaiseEvent("App.ToggleWindowMode", 0, 0, 0, 0);
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace Morvane

// The application window: creation, the class procedure, the window procedure, the
// loading screen and the own cursor.
#include <cstring>

#include "backends/XInput.h"
#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "framework/FrameApp.h"

namespace {

// Returning a reference to the static lets the class procedure set the one pointer of the process
// and ForgetApplicationPointer clear it, with no global variable exposed.
XFrameApp*& ApplicationPointer()
{
    static XFrameApp* application = nullptr;
    return application;
}

} // namespace

bool XFrameApp::CreateAppWindow(DWORD style, i32 width, i32 height, const Kelb::String& title, u32 pictureId,
                                u32 icon, u32 menuId)
{
    style |= WS_BORDER;
    loadingPictureId = pictureId;
    iconId = icon;
    // WS_CAPTION is WS_BORDER plus WS_DLGFRAME. With the border forced on above, WS_DLGFRAME alone
    // decides whether there is a caption; popupStyle is 1 when there is none.
    popupStyle = (style & WS_DLGFRAME) ? 0 : 1;

    RECT rect {0, 0, width, height};
    // Width and height describe the client area. This grows the rectangle by the frame, so left
    // and top usually turn negative: 800 by 600 might become -8, -31, 808, 608, a window of 816 by
    // 639.
    AdjustWindowRectEx(&rect, style, menuId != 0, WS_EX_WINDOWEDGE);

    bool created = false;
    WNDCLASSA wc {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &XFrameApp::ClassProcedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(icon));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszMenuName = menuId ? MAKEINTRESOURCEA(menuId) : nullptr;
    wc.lpszClassName = windowClassName.CStr();
    if (RegisterClassA(&wc)) {
        classRegistered = 1;
        if (menuId) {
            menu = LoadMenuA(instance, MAKEINTRESOURCEA(menuId));
        }
        // Centres the whole window: left minus right is the negative outer width, so a 1920 pixel
        // screen and a window 816 wide give (1920 - 816) / 2 = 552.
        const i32 x = (GetSystemMetrics(SM_CXSCREEN) + rect.left - rect.right) / 2;
        const i32 y = (GetSystemMetrics(SM_CYSCREEN) + rect.top - rect.bottom) / 2;
        displayMode.Width = u32(width);
        displayMode.Height = u32(height);
        // The title is UTF-8: the wide call keeps every character of it.
        const std::u16string className = Kelb::Convert::UTF8ToWide(windowClassName);
        const std::u16string wideTitle = Kelb::Convert::UTF8ToWide(title);
        // The last argument hands this object to ClassProcedure, which reads it from the creation
        // data in WM_NCCREATE. Messages already arrive before this call returns.
        HWND hwnd = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(className.c_str()),
                                    reinterpret_cast<LPCWSTR>(wideTitle.c_str()), style, x, y, rect.right - rect.left,
                                    rect.bottom - rect.top, nullptr, menu, instance, this);
        if (hwnd) {
            mainWindow = hwnd;
            window.Subclass().AddHandler("MainApp", this, &XFrameApp::MainAppHandler);
            created = true;
        } else {
            DebugLog("XFrameApp::CreateAppWindow CreateWindow failed");
            if (menu) {
                // No window took over the menu, so it must be destroyed here; a window that owns a
                // menu destroys it along with itself.
                DestroyMenu(menu);
                menu = nullptr;
            }
        }
    } else {
        DebugLog("XFrameApp::CreateAppWindow RegisterClass failed");
    }
    if (created) {
        window.SetHandle(mainWindow);
        windowWidth = width;
        windowHeight = height;
    }
    CreateAssets();
    PrepareGUIAndTiles();
    return mainWindow != nullptr;
}

XFrameApp* XFrameApp::Current()
{
    return ApplicationPointer();
}

// Bridges the static callback Windows needs to the object. Messages that arrive before
// WM_NCCREATE, or for a window other than mainWindow, get the default handling.
LRESULT CALLBACK XFrameApp::ClassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    XFrameApp*& application = ApplicationPointer();
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        application = create ? static_cast<XFrameApp*>(create->lpCreateParams) : nullptr;
        if (application) {
            // Set here and not only after CreateWindowExW returns, because the check below and
            // WindowProc both need the handle for the remaining creation messages.
            application->mainWindow = hwnd;
        }
    }
    if (!application || hwnd != application->mainWindow) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    // Until CreateAppWindow adds MainAppHandler there may be no handler to dispatch to, so the
    // message goes straight to WindowProc.
    if (application->window.Subclass().IsEmpty()) {
        return application->WindowProc(message, wParam, lParam);
    }
    return application->window.Subclass().Dispatch(hwnd, message, wParam, lParam);
}

void XFrameApp::ForgetApplicationPointer()
{
    // Clears the pointer only if it still names this object. Afterwards ClassProcedure sends late
    // messages to DefWindowProcA and no longer touches the object.
    if (ApplicationPointer() == this) {
        ApplicationPointer() = nullptr;
    }
}

LRESULT XFrameApp::MainAppHandler(void* user, HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    return static_cast<XFrameApp*>(user)->WindowProc(message, wParam, lParam);
}

// Cases that break still pass through DefWindowProcA at the end; cases that return replace the
// default handling.
LRESULT XFrameApp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND hwnd = mainWindow;
    switch (message) {
    case WM_DESTROY:
        ExitApp();
        RemoveListener(this);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
    case WM_EXITSIZEMOVE:
        OnSize();
        break;
    case WM_ACTIVATE: {
        // The low word is 0 (WA_INACTIVE) on deactivation; the high word only tells whether the
        // window is minimized and must be masked off.
        active = LOWORD(wParam) != 0 ? 1 : 0;
        if (cursorClipRect.Width() > 0) {
            if (active) {
                ClipCursorToRect(tRect(0, 0, cursorClipRect.Width(), cursorClipRect.Height()));
            } else {
                // Calls the system function directly so that cursorClipRect keeps its size and the
                // next activation clips again. ClipCursorToRect with an empty rectangle would
                // forget it.
                ClipCursor(nullptr);
            }
        }
        if (active) {
            Activate();
        } else {
            Deactivate();
        }
        break;
    }
    case WM_PAINT:
        OnPaint();
        // Clears the update region; as long as one remains, Windows keeps generating WM_PAINT.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_CLOSE:
        // Only records the request. The default handling would destroy the window at once, while
        // the main loop may still be in the middle of a frame.
        Quit(0);
        return 0;
    case WM_ERASEBKGND:
        if (renderer) {
            // Claims the background is erased, so nothing is cleared between rendered frames.
            return 1;
        }
        break;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            // The system cursor shows only if it is wanted (cursorVisible) and no texture cursor
            // replaces it (cursorHidden). Returning 1 stops the default handling from setting the
            // class arrow again.
            SetCursor(cursorVisible && !cursorHidden ? window.Cursor() : nullptr);
            return 1;
        }
        break;
    case WM_COPYDATA:
        return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_GETICON:
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(u32(wParam));
        break;
    case WM_CHAR:
        if (consoleOpen) {
            ConsoleChar(u32(wParam));
        }
        break;
    case WM_SYSCHAR:
        // Alt+Enter arrives as WM_SYSCHAR with 13. The clip is held in screen coordinates, so it
        // is worked out again after the switch, and returning 0 avoids the default beep.
        if (wParam == 13 && renderer) {
            ToggleFullscreen();
            if (cursorClipRect.Width() > 0) {
                ClipCursorToRect(cursorClipRect);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void XFrameApp::OnKeyDown(u32 virtualKey)
{
    if (virtualKey == VK_F11) {
        ToggleConsole();
        if (!renderer) {
            window.Invalidate();
        }
    }
}

void XFrameApp::OnSize()
{
    if (!renderer) {
        return;
    }
    // The renderer must resize first, since the display mode is read back from it; the events go
    // out last, so listeners find the new size.
    renderer->OnResize();
    consoleFont = nullptr;
    displayMode.Width = u32(renderer->Width());
    displayMode.Height = u32(renderer->Height());
    SendRenderFrameEvent();
    SendFrameEvent(tXFrameEvent::kSizeChanged);
}

LRESULT XFrameApp::OnCopyData(const COPYDATASTRUCT* data)
{
    if (!data || !data->lpData || data->cbData == 0) {
        return 1;
    }
    // The sender counts the terminating zero; the text ends at the first zero within the
    // byte count in any case.
    const char* bytes = static_cast<const char*>(data->lpData);
    // Takes "[set]name=value": "[set]FX.Volume=50" has its equals sign at index 14, so SetVar gets
    // "FX.Volume" and "50". Only the first equals sign splits, so the value may contain more.
    // Other text is ignored, and the sender gets 1 either way.
    const Kelb::String text(bytes, u32(strnlen(bytes, data->cbData)));
    static const Kelb::String kPrefix("[set]");
    if (text.Length() < kPrefix.Length() || text.Mid(0, kPrefix.Length()) != kPrefix) {
        return 1;
    }
    const u32 equals = text.Find('=', kPrefix.Length());
    if (equals == Kelb::String::npos) {
        return 1;
    }
    SetVar(text.Mid(kPrefix.Length(), equals - kPrefix.Length()), text.Mid(equals + 1));
    if (mainWindow) {
        InvalidateRect(mainWindow, nullptr, FALSE);
    }
    return 1;
}

void XFrameApp::PaintLoadingScreen()
{
    HWND hwnd = mainWindow;
    if (!hwnd) {
        return;
    }
    HDC dc = GetDC(hwnd);
    if (dc) {
        RECT client {};
        GetClientRect(hwnd, &client);
        // If an id is given but the bitmap cannot be loaded, neither branch below draws; the
        // "loading..." text is only for id 0.
        HBITMAP picture = loadingPictureId ? LoadBitmapA(instance, MAKEINTRESOURCEA(loadingPictureId)) : nullptr;
        if (picture) {
            BITMAP info {};
            GetObjectA(picture, sizeof info, &info);
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, picture);
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, memory, 0, 0, info.bmWidth,
                       info.bmHeight, SRCCOPY);
            // A bitmap cannot be deleted while it is selected into a device context, so the old
            // one goes back before the two deletions.
            SelectObject(memory, old);
            DeleteDC(memory);
            DeleteObject(picture);
        } else if (!loadingPictureId) {
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SetTextColor(dc, 0xFFFFFF);
            SetBkMode(dc, TRANSPARENT);
            DrawTextA(dc, "loading...", -1, &client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        }
        ReleaseDC(hwnd, dc);
    }
    // The picture stays until the renderer draws: no paint of its own covers it.
    ValidateRect(hwnd, nullptr);
    UpdateWindow(hwnd);
}

// Own cursor

void XFrameApp::SetCursorSection(const XTextureSection& section, const tPoint& hotSpot, u32 colour)
{
    cursorColour = colour;
    cursorSection = section;
    cursorHotSpot = hotSpot;
    // A section with area replaces the system cursor. If its width or height is 0, the arrow comes
    // back.
    cursorHidden = section.Width != 0 && section.Height != 0 ? 1 : 0;
    SetCursorHandle(cursorHidden ? nullptr : LoadCursorA(nullptr, IDC_ARROW));
}

void XFrameApp::SetCursorHandle(HCURSOR cursor)
{
    window.SetCursorHandle(cursor);
    POINT point {};
    // Windows sends WM_SETCURSOR only when the mouse moves, so a resting pointer over the client
    // area is updated here. The hit test takes screen coordinates, as GetCursorPos delivers them.
    if (mainWindow && GetCursorPos(&point) &&
        SendMessageA(mainWindow, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) == HTCLIENT) {
        SetCursor(cursorHidden ? nullptr : cursor);
    }
}

void XFrameApp::ClipCursorToRect(const tRect& rect)
{
    cursorClipRect = rect;
    // A width of 0 or less releases the cursor, and the stored rectangle then keeps WM_ACTIVATE
    // from clipping again.
    if (rect.Width() <= 0) {
        ClipCursor(nullptr);
        return;
    }
    POINT origin {0, 0};
    if (mainWindow) {
        ClientToScreen(mainWindow, &origin);
    }
    // Client to screen: 0, 0, 800, 600 with the client origin at 100, 50 becomes 100, 50, 900,
    // 650. Moving the window makes this stale.
    cursorClipScreen = tRect(rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y);
    const RECT clip {cursorClipScreen.left, cursorClipScreen.top, cursorClipScreen.right, cursorClipScreen.bottom};
    ClipCursor(&clip);
}

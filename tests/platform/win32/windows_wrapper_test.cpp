#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/WindowsWrapper.h"

using namespace WindowsWrapper;

namespace {

std::vector<std::string> g_trace;

LRESULT ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1)
        g_trace.push_back("class");
    if (message == WM_USER + 1)
        return 5;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct Probe : CWnd {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 1)
            g_trace.push_back("wrapper");
        if (message == WM_NCDESTROY)
            g_trace.push_back("ncdestroy");
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

const char* RegisterProbeClass()
{
    static bool done = false;
    if (!done) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &ClassProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ZizWrapperTest";
        RegisterClassA(&wc);
        done = true;
    }
    return "ZizWrapperTest";
}

} // namespace

TEST(WindowsWrapper, HookTiesTheWrapperToItsWindowAndRoutesMessages)
{
    g_trace.clear();
    Probe wnd;
    RECT rect{0, 0, 64, 48};
    ASSERT_EQ(wnd.Create(RegisterProbeClass(), "wrapped", WS_POPUP, rect, nullptr, 0, nullptr), 1);
    HWND hwnd = wnd.Handle();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(WindowMap::Instance()->Find(hwnd), &wnd);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&WindowProcedure));

    // The slot's address is published as decimal text and stays the same.
    const char* slot = std::getenv("KelbCWnd-CreatingWnd");
    ASSERT_NE(slot, nullptr);
    std::string first = slot;
    EXPECT_EQ(std::to_string(reinterpret_cast<intptr_t>(CreatingWindowSlot())), first);
    EXPECT_EQ(*CreatingWindowSlot(), nullptr);

    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 5);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"wrapper", "class"}));

    // Another window created without a wrapper in the slot passes through untouched.
    HWND plain = CreateWindowExA(0, RegisterProbeClass(), "plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(WindowMap::Instance()->Find(plain), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(plain, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ClassProc));
    EXPECT_EQ(std::string(std::getenv("KelbCWnd-CreatingWnd")), first);

    // Attaching a live window subclasses it; detaching gives the old procedure back.
    Probe attached;
    EXPECT_EQ(attached.Attach(plain), 1);
    EXPECT_EQ(WindowMap::Instance()->Find(plain), &attached);
    g_trace.clear();
    EXPECT_EQ(SendMessageA(plain, WM_USER + 1, 0, 0), 5);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"wrapper", "class"}));
    EXPECT_EQ(attached.Detach(), plain);
    EXPECT_EQ(GetWindowLongPtrA(plain, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ClassProc));
    DestroyWindow(plain);

    // Destroying the window leaves the map at WM_NCDESTROY.
    g_trace.clear();
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(g_trace, std::vector<std::string>{"ncdestroy"});
    EXPECT_EQ(wnd.Handle(), nullptr);
    EXPECT_EQ(WindowMap::Instance()->Find(hwnd), nullptr);
}

namespace {

// Quits with 3 when its own message arrives; counts the sizes it was told.
struct QuittingApp : CApp {
    BOOL InitInstance() override
    {
        PostMessageA(Handle(), WM_USER + 9, 0, 0);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 9) {
            Quit(3);
            return 0;
        }
        return CApp::WindowProc(message, wParam, lParam);
    }
};

} // namespace

TEST(WindowsWrapper, ApplicationWindowTextsStylesAndLoop)
{
    QuittingApp app;
    ASSERT_EQ(app.CreateAppWindow(WS_OVERLAPPEDWINDOW, 200, 100, "App"), 1);
    EXPECT_EQ(app.CreateAppWindow(WS_OVERLAPPEDWINDOW, 200, 100, "Again"), 0); // one window
    HWND hwnd = app.Handle();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(app.GetText(), Kelb::String("App"));
    ASSERT_TRUE(app.SetText("Zïz"));
    EXPECT_EQ(app.GetText(), Kelb::String("Zïz"));
    app.ModifyStyle(WS_THICKFRAME, WS_CLIPCHILDREN);
    const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    EXPECT_EQ(style & WS_THICKFRAME, 0u);
    EXPECT_EQ(style & WS_CLIPCHILDREN, DWORD(WS_CLIPCHILDREN));
    EXPECT_EQ(app.GetParent(), nullptr);
    app.MoveTo(10, 20);
    RECT rect {};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    app.CenterOnScreen();
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2);

    // A child that keeps its right margin and its distance to the bottom.
    HWND child = CreateWindowExA(0, RegisterProbeClass(), "child", WS_CHILD, 10, 10, 50, 20, hwnd, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(child, nullptr);
    RECT client {};
    GetClientRect(hwnd, &client);
    app.AddChild(child, CApp::kStretchRight | CApp::kMoveDown);
    SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(client.right + 30, client.bottom + 40));
    RECT moved {};
    GetWindowRect(child, &moved);
    EXPECT_EQ(moved.right - moved.left, 50 + 30);
    POINT topLeft {moved.left, moved.top};
    ScreenToClient(hwnd, &topLeft);
    EXPECT_EQ(topLeft.x, 10);
    EXPECT_EQ(topLeft.y, 10 + 40);

    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(app.Handle(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

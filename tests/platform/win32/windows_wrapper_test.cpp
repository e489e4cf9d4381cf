/*
 * Drives CWnd and CApp wrappers through creation, attaching, refusal, resizing, text changes and
 * destruction, and checks that a wrapper's handle, its entry in WindowMap and the window's
 * procedure agree afterwards. Probe and ClassProc both append to g_trace, so its order shows the
 * path of a message: wrapper first, class procedure second. The trace and the refusal globals
 * outlive a test, so they are cleared before the step being judged. The last test runs on a fake
 * desktop, which its fixture uninstalls again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/SystemUtil.h"
#include "platform/win32/WindowsWrapper.h"
#include "tests/platform/winapi/fake_backend.h"

using namespace WindowsWrapper;

namespace {

// Shared by the tests of this file and never cleared by the procedures that fill it.
std::vector<std::string> g_trace;

// Answers 5 because DefWindowProcA gives 0 for a message it does not know: a 5 at the sender
// proves that the class procedure was reached and that its result came back through the wrapper.
LRESULT ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1)
        g_trace.push_back("class");
    if (message == WM_USER + 1)
        return 5;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Records a message before handing it to CWnd, so "wrapper" stands ahead of the "class" that
// ClassProc adds further down the same call.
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

// (Again after a test that reset the window layer: a second registration only fails.)
const char* RegisterProbeClass()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &ClassProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZizWrapperTest";
    RegisterClassA(&wc);
    // The name is returned whatever the registration gave, so the call can stand directly in the
    // class argument of a creation.
    return "ZizWrapperTest";
}

} // namespace

TEST(WindowsWrapper, HookTiesTheWrapperToItsWindowAndRoutesMessages)
{
    g_trace.clear();
    Probe wnd;
    RECT rect{0, 0, 64, 48};
    ASSERT_EQ(wnd.Create(RegisterProbeClass(), "wrapped", WS_POPUP, rect, nullptr, 0, nullptr), 1);
    // Kept in a local because the wrapper's own handle is null after the destruction, when the map
    // is still to be asked about this window.
    HWND hwnd = wnd.Handle();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(WindowMap::Instance()->Find(hwnd), &wnd);
    // The window was registered with ClassProc; the shared procedure stands in its place and finds
    // the wrapper for each message.
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&WindowProcedure));

    // The slot's address is published as decimal text and stays the same.
    const char* slot = std::getenv("KelbCWnd-CreatingWnd");
    ASSERT_NE(slot, nullptr);
    std::string first = slot;
    EXPECT_EQ(std::to_string(reinterpret_cast<intptr_t>(CreatingWindowSlot())), first);
    // The slot must be empty again once the window is tied, or the next window created would be
    // taken for this wrapper's.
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
    // This window already lives, so no creation hook is involved: Attach itself has to swap the
    // procedure and enter the wrapper in the map.
    EXPECT_EQ(attached.Attach(plain), 1);
    EXPECT_EQ(WindowMap::Instance()->Find(plain), &attached);
    g_trace.clear();
    EXPECT_EQ(SendMessageA(plain, WM_USER + 1, 0, 0), 5);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"wrapper", "class"}));
    // Detach hands the window back to the caller, who must then destroy it; that is why
    // DestroyWindow follows for the plain window.
    EXPECT_EQ(attached.Detach(), plain);
    EXPECT_EQ(GetWindowLongPtrA(plain, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ClassProc));
    DestroyWindow(plain);

    // Destroying the window leaves the map at WM_NCDESTROY.
    g_trace.clear();
    EXPECT_TRUE(wnd.DestroyWindow());
    // Exactly one entry: the wrapper is still tied when the window's last message arrives, and
    // lets go during it.
    EXPECT_EQ(g_trace, std::vector<std::string>{"ncdestroy"});
    EXPECT_EQ(wnd.Handle(), nullptr);
    EXPECT_EQ(WindowMap::Instance()->Find(hwnd), nullptr);
}

// A wrapper's end destroys a window it created but merely releases one it was attached to.
TEST(WindowsWrapper, AWrapperLeavesAWindowItDidNotCreate)
{
    Probe owner;
    ASSERT_EQ(owner.Create(RegisterProbeClass(), "owned", WS_POPUP, RECT {0, 0, 10, 10}, nullptr, 0, nullptr), 1);
    HWND hwnd = owner.Handle();
    HWND plain = CreateWindowExA(0, RegisterProbeClass(), "plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(plain, nullptr);
    // A second wrapper on the owner's window, and one on a window nobody wraps, both go.
    for (HWND target : {hwnd, plain}) {
        {
            // The inner scope ends the second wrapper's life while the window is still wanted, so
            // its destructor is what the check after it judges.
            CWnd second;
            EXPECT_EQ(second.Attach(target), 1);
            EXPECT_EQ(second.Handle(), target);
        }
        EXPECT_TRUE(IsWindow(target));
    }
    // The second wrapper's going must not take the owner's entry with it, though both held the
    // same handle.
    EXPECT_EQ(WindowMap::Instance()->Find(hwnd), &owner);
    EXPECT_EQ(WindowMap::Instance()->Find(plain), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(plain, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ClassProc));
    g_trace.clear();
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 5);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"wrapper", "class"})); // still the owner's
    DestroyWindow(plain);
    EXPECT_TRUE(owner.DestroyWindow());
    EXPECT_EQ(WindowMap::Instance()->Find(hwnd), nullptr);
}

TEST(WindowsWrapper, AWrapperThatCreatesAgainLetsGoOfItsFirstWindow)
{
    // Declared outside the wrapper's scope so that both windows can still be asked about after its
    // destructor.
    HWND first = nullptr, second = nullptr;
    {
        Probe wnd;
        ASSERT_EQ(wnd.Create(RegisterProbeClass(), "one", WS_POPUP, RECT {0, 0, 10, 10}, nullptr, 0, nullptr), 1);
        first = wnd.Handle();
        ASSERT_EQ(wnd.Create(RegisterProbeClass(), "two", WS_POPUP, RECT {0, 0, 10, 10}, nullptr, 0, nullptr), 1);
        second = wnd.Handle();
        ASSERT_NE(first, second);
        // The first window is no longer the wrapper's: out of the map, its own procedure back.
        EXPECT_EQ(WindowMap::Instance()->Find(first), nullptr);
        EXPECT_EQ(GetWindowLongPtrA(first, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ClassProc));
        EXPECT_EQ(WindowMap::Instance()->Find(second), &wnd);
    }
    // The wrapper took the window it made last with it; the first one still works.
    EXPECT_FALSE(IsWindow(second));
    ASSERT_TRUE(IsWindow(first));
    g_trace.clear();
    EXPECT_EQ(SendMessageA(first, WM_USER + 1, 0, 0), 5);
    // No "wrapper" here: a message still routed to the destroyed Probe would reach a dead object.
    EXPECT_EQ(g_trace, std::vector<std::string>{"class"});
    DestroyWindow(first);
}

namespace {

// A refused creation returns no handle, so whoever refuses stores it here for the checks that
// follow.
HWND g_refused = nullptr;

// FALSE at WM_NCCREATE makes the creation fail; the other messages take the default path.
LRESULT RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        g_refused = hwnd;
        return FALSE;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Global because the hook procedure needs it to call the next hook; it is null while no refusing
// hook is installed.
HHOOK g_refuser = nullptr;

// Refuses every creation after the hooks before it have seen it.
LRESULT RefuseAfterTheOthers(int code, WPARAM wParam, LPARAM lParam)
{
    // Hooks installed earlier come later in the chain, and would never see the window if this one
    // returned 1 at once.
    const LRESULT next = CallNextHookEx(g_refuser, code, wParam, lParam);
    if (code == HCBT_CREATEWND) {
        g_refused = reinterpret_cast<HWND>(wParam);
        // A nonzero answer to HCBT_CREATEWND makes the system drop the window and the creation
        // return null.
        return 1;
    }
    return next;
}

} // namespace

TEST(WindowsWrapper, ARefusedCreationLeavesNoHandleNoEntryAndNoWindow)
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = &RefusingProc;
    wc.lpszClassName = "ZizWrapperRefuser";
    RegisterClassA(&wc);
    enum How { NcCreate, Hook };
    for (How how : {NcCreate, Hook}) {
        SCOPED_TRACE(how);
        g_refused = nullptr;
        g_trace.clear();
        // Installed for this thread and for a single creation; left in place it would refuse the
        // windows of later tests too.
        if (how == Hook)
            g_refuser = SetWindowsHookExA(WH_CBT, &RefuseAfterTheOthers, nullptr, GetCurrentThreadId());
        Probe wnd;
        EXPECT_EQ(wnd.Create(how == Hook ? RegisterProbeClass() : "ZizWrapperRefuser", "refused", WS_POPUP,
                             RECT {0, 0, 10, 10}, nullptr, 0, nullptr),
                  0);
        if (g_refuser)
            UnhookWindowsHookEx(g_refuser);
        g_refuser = nullptr;
        ASSERT_NE(g_refused, nullptr);
        EXPECT_EQ(wnd.Handle(), nullptr);
        EXPECT_EQ(WindowMap::Instance()->Find(g_refused), nullptr);
        // The hook's refusal comes before the window gets its first message, so in that round the
        // trace stays empty.
        EXPECT_FALSE(IsWindow(g_refused));
        // A window refused at WM_NCCREATE is told WM_NCDESTROY, which takes it out of the map.
        EXPECT_EQ(g_trace, how == NcCreate ? std::vector<std::string>{"ncdestroy"} : std::vector<std::string>{});
        EXPECT_EQ(*CreatingWindowSlot(), nullptr);
    }
}

namespace {

// Quits with 3 when its own message arrives; counts the sizes it was told.
struct QuittingApp : CApp {
    BOOL InitInstance() override
    {
        // Posted rather than sent, so it waits in the queue until a message loop fetches it, and
        // Quit is called from within that loop.
        PostMessageA(Handle(), WM_USER + 9, 0, 0);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 9) {
            Quit(3);
            return 0;
        }
        // The rest must reach CApp, among it the WM_SIZE by which the children are laid out.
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
    // The first argument names the bits to remove, the second those to add.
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
    // Half of the space left over: a window 200 wide on a screen 1000 wide would stand at 400. The
    // width is measured, not assumed to be the one asked for.
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2);

    // A child that keeps its right margin and its distance to the bottom.
    HWND child = CreateWindowExA(0, RegisterProbeClass(), "child", WS_CHILD, 10, 10, 50, 20, hwnd, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(child, nullptr);
    RECT client {};
    GetClientRect(hwnd, &client);
    app.AddChild(child, CApp::kStretchRight | CApp::kMoveDown);
    // The window itself keeps its size; the layout has to go by the sizes in the message. With 30
    // more in width the child grows from 50 to 80, and with 40 more in height its top goes from 10
    // to 50.
    SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(client.right + 30, client.bottom + 40));
    RECT moved {};
    GetWindowRect(child, &moved);
    EXPECT_EQ(moved.right - moved.left, 50 + 30);
    POINT topLeft {moved.left, moved.top};
    // GetWindowRect gives screen coordinates, while the child was placed in its parent's client
    // area.
    ScreenToClient(hwnd, &topLeft);
    EXPECT_EQ(topLeft.x, 10);
    EXPECT_EQ(topLeft.y, 10 + 40);

    // The 3 given to Quit comes out as the result of Run.
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(app.Handle(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(WindowsWrapper, CreateExChildrenTextsAndRectangles)
{
    CWnd parent;
    ASSERT_EQ(parent.CreateEx(WS_EX_TOOLWINDOW, RegisterProbeClass(), "parent", WS_POPUP, 30, 40, 200, 100, nullptr,
                              nullptr, nullptr),
              1);
    EXPECT_EQ(WindowMap::Instance()->Find(parent.Handle()), &parent);
    EXPECT_EQ(parent.GetExStyle() & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    EXPECT_EQ(parent.GetStyle() & WS_POPUP, WS_POPUP);
    RECT outer {};
    parent.GetWindowRect(&outer);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.right - outer.left, 200);

    // A child by the rectangle form, with its control id as menu.
    CWnd child;
    // For a child window the menu argument carries the control id, which is how GetDlgItem finds
    // it under 77.
    ASSERT_EQ(child.CreateEx(0, RegisterProbeClass(), "old", WS_CHILD | WS_VISIBLE, RECT {5, 6, 55, 26},
                             parent.Handle(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(77)), nullptr),
              1);
    EXPECT_EQ(child.GetParent(), parent.Handle());
    EXPECT_EQ(child.GetDlgCtrlID(), 77);
    EXPECT_EQ(parent.GetDlgItem(77), child.Handle());
    EXPECT_EQ(parent.GetDlgItem(78), nullptr);
    EXPECT_TRUE(parent.SetDlgItemText(77, "Grüße"));
    EXPECT_EQ(child.GetText(), Kelb::String("Grüße"));
    EXPECT_FALSE(parent.SetDlgItemText(78, "x"));

    // Client rectangles to the screen and back, both corners.
    RECT rect {1, 2, 11, 12};
    // Compared with the API's conversion of each corner as a single point.
    ASSERT_TRUE(child.ClientToScreen(&rect));
    POINT a {1, 2}, b {11, 12};
    ClientToScreen(child.Handle(), &a);
    ClientToScreen(child.Handle(), &b);
    EXPECT_EQ(rect.left, a.x);
    EXPECT_EQ(rect.top, a.y);
    EXPECT_EQ(rect.right, b.x);
    EXPECT_EQ(rect.bottom, b.y);
    ASSERT_TRUE(child.ScreenToClient(&rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 11);
    EXPECT_EQ(rect.bottom, 12);

    // Whole texts, however long; into a buffer cut before a character that does not fit.
    const std::string longText = std::string(3000, 'x') + "end";
    ASSERT_TRUE(parent.SetText(longText.c_str()));
    EXPECT_EQ(parent.GetText(), Kelb::String(longText.c_str()));
    ASSERT_TRUE(parent.SetText("aü"));
    // "aü" takes 3 bytes in UTF-8 and a fourth for the terminating zero. Size 3 leaves room for 2
    // bytes, one short of the whole "ü", so just "a" is copied; size 1 holds nothing but the zero.
    struct Case {
        u32 size;
        const char* text;
    } cases[] = {{8, "aü"}, {4, "aü"}, {3, "a"}, {2, "a"}, {1, ""}};
    for (const Case& c : cases) {
        char buffer[8];
        // Filled with a visible character so that a missing terminating zero shows in the string
        // comparison.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(parent.GetText(buffer, c.size), std::strlen(c.text)) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
    }

    EXPECT_FALSE(CWnd().CreateEx(0, "NoSuchClass", "x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr));
}

namespace {

// The window layer on the scripted desktop, the usual one again afterwards.
class WrapperOnFakeDesktop : public FakeWindowTest {
protected:
    void TearDown() override
    {
        FakeWindowTest::TearDown();
        // Done last, after the base class has finished with the fake desktop.
        winapi::native::Install(nullptr);
    }
};

} // namespace

TEST_F(WrapperOnFakeDesktop, TextsAgreeWhicheverWayTheyWereSet)
{
    // "Grüße €" as UTF-8 (the wrapper's texts and the desktop's) and in code page 1252.
    const Kelb::String utf8("Grüße €");
    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // escape before it.
    const char* const narrow = "Gr\xFC\xDF" "e \x80";
    enum How { WrapperText, CreatedNarrow, SetNarrow, SetWide };
    for (How how : {WrapperText, CreatedNarrow, SetNarrow, SetWide}) {
        SCOPED_TRACE(how);
        CWnd wnd;
        ASSERT_EQ(wnd.CreateEx(0, RegisterProbeClass(), how == CreatedNarrow ? nullptr : "old", WS_POPUP, 0, 0, 10, 10,
                               nullptr, nullptr, nullptr),
                  1);
        HWND hwnd = wnd.Handle();
        if (how == WrapperText) {
            ASSERT_TRUE(wnd.SetText(utf8));
        }
        if (how == CreatedNarrow || how == SetNarrow) {
            ASSERT_TRUE(SetWindowTextA(hwnd, narrow));
        }
        if (how == SetWide) {
            ASSERT_TRUE(SetWindowTextW(hwnd, u"Grüße €"));
        }
        EXPECT_EQ(wnd.GetText(), utf8);
        // Counted in characters: the same text is 11 bytes in UTF-8, but 7 in code page 1252 and 7
        // UTF-16 units.
        EXPECT_EQ(wnd.GetWindowTextLength(), 7);
        char a[16] = {};
        EXPECT_EQ(GetWindowTextA(hwnd, a, sizeof a), 7);
        EXPECT_STREQ(a, narrow);
        // Part of the title is enough here, as the window's text goes on with " €".
        EXPECT_EQ(Win::Util::FindWindowByTitle("Grüße"), hwnd);
        EXPECT_EQ(fake->windows[fake->IdOf(hwnd)].desc.title, utf8.CStr());
    }
    // A window made narrow shows its title as UTF-8 from the start.
    HWND made = CreateWindowExA(0, RegisterProbeClass(), narrow, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fake->windows[fake->IdOf(made)].desc.title, utf8.CStr());
}

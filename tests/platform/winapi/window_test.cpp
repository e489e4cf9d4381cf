/*
 * Drives the window, message, hook and timer calls of the Win32 API against a fake desktop and
 * compares what arrives with expected strings. The fixture registers a class whose procedure notes
 * each message in a shared log and passes nearly all of them on to the default procedure. Tests
 * create windows of that class, clear the log once creation no longer matters, cause something and
 * read the log back. Posted messages and injected events need the message loop to run before they
 * show, while sent messages are in the log at once. The records are globals because the callbacks
 * are plain functions.
 */
#include "fake_backend.h"
#include "winapi.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Outlives a single test, so SetUp empties it; tests empty it again after creating a window.
std::vector<std::string> g_log;
// Taken from WM_NCCREATE, which arrives before the create call returns, so the handle is known
// even when creation then fails.
HWND g_created = nullptr;
LPVOID g_param = nullptr;

std::string Name(UINT m)
{
    switch (m) {
    case WM_NCCREATE: return "NCCREATE";
    case WM_CREATE: return "CREATE";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOW";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_PAINT: return "PAINT";
    case WM_CLOSE: return "CLOSE";
    case WM_KEYDOWN: return "KEYDOWN";
    case WM_KEYUP: return "KEYUP";
    case WM_CHAR: return "CHAR";
    case WM_SYSKEYDOWN: return "SYSKEYDOWN";
    case WM_SYSCHAR: return "SYSCHAR";
    // Unlisted messages are logged by number: WM_USER + 1 becomes "1025", and the expected lists
    // build the same text with std::to_string.
    default: return std::to_string(m);
    }
}

// The entry is stored before the message is handed on, so messages that the default procedure
// sends in turn are listed after their cause, as DESTROY is after CLOSE.
LRESULT CALLBACK Recorder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::string entry = Name(msg);
    // The low word holds the client width and the high word the height, which gives "SIZE 320x200"
    // for the window of Make.
    if (msg == WM_SIZE) entry += " " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam));
    if (msg == WM_ACTIVATE) entry += " " + std::to_string(LOWORD(wParam));
    if (msg == WM_CHAR || msg == WM_SYSCHAR || msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) entry += " " + std::to_string(wParam);
    if (msg == WM_NCCREATE) {
        g_created = hwnd;
        g_param = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
    }
    g_log.push_back(entry);
    if (msg == WM_PAINT) {
        // Ends the request for painting. Without it WM_PAINT would be made again and again, and
        // Drain would never see an empty queue.
        ValidateRect(hwnd, nullptr);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Gives each test an empty log and "TestClass" bound to Recorder, set up after the base fixture.
// Registering a name twice fails, so SetUp also relies on no "TestClass" being left from the test
// before.
class Windows : public FakeWindowTest {
protected:
    void SetUp() override
    {
        FakeWindowTest::SetUp();
        g_log.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = Recorder;
        wc.lpszClassName = "TestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    // The tests calculate with this position and size, so changing them breaks the rectangle and
    // hit-test checks. Style 0 makes a window that isn't shown, which keeps show and paint
    // messages out of a test.
    HWND Make(DWORD style = WS_VISIBLE, const char* title = "Test window")
    {
        return CreateWindowExA(0, "TestClass", title, style, 10, 20, 320, 200, nullptr, nullptr, nullptr, &marker);
    }
    // Runs the message loop until the queue is empty.
    void Drain()
    {
        MSG msg;
        // PeekMessageA returns false when nothing waits, where GetMessageA would block the test.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // For a key press this posts the character message, which a later turn of the loop
            // fetches; so CHAR follows its KEYDOWN in the log.
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Only the address counts: it is the creation parameter to recognise, and elsewhere a handle
    // that belongs to no window.
    int marker = 0;
};

} // namespace

TEST_F(Windows, CreationSendsItsMessagesInOrderAndActivatesOnShowWithoutFocus)
{
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(g_created, hwnd);
    EXPECT_EQ(g_param, &marker);
    // The log is compared without pumping the queue, so all seven messages must have been sent
    // before the create call returned.
    std::vector<std::string> expected = {"NCCREATE", "CREATE", "SIZE 320x200", "MOVE", "SHOW", "ACTIVATE 1", "SETFOCUS"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(GetActiveWindow(), hwnd);
    EXPECT_TRUE(fake->windows[fake->IdOf(hwnd)].shown);

    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(r.left, 10);
    // Window rectangles are in screen coordinates, so the bottom is 20 + 200 = 220; the client
    // rectangle below starts at its own origin and ends at 320 and 200.
    EXPECT_EQ(r.bottom, 220);
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);

    g_log.clear();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(g_log, (std::vector<std::string>{"DESTROY", "NCDESTROY"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(fake->windows.empty());
}

TEST_F(Windows, WhereTheSystemGivesFocusActivationWaitsForIt)
{
    // Focus now comes as an event from the desktop, so creation may not report "ACTIVATE 1" by
    // itself; the activation has to wait until FocusGained is injected.
    fake->givesFocus = true;
    HWND hwnd = Make();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "ACTIVATE 1"), 0);
    g_log.clear();
    winapi::native::Event e;
    e.type = winapi::native::EventType::FocusGained;
    e.window = fake->IdOf(hwnd);
    fake->Inject(e);
    MSG msg;
    // GetMessageA returns the activation, so a loop blocked in it wakes up.
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_ACTIVATE);
    DispatchMessageA(&msg);
    EXPECT_EQ(GetActiveWindow(), hwnd);
}

TEST_F(Windows, CreateFailsForUnknownClassAndWhenNcCreateRefuses)
{
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    WNDCLASSA wc{};
    // Only a lambda without captures converts to a procedure pointer, so this one passes the
    // handle out through g_created.
    wc.lpfnWndProc = [](HWND hwnd, UINT m, WPARAM, LPARAM) -> LRESULT {
        g_log.push_back(Name(m));
        if (m == WM_NCCREATE) {
            g_created = hwnd;
            // What the refused window leaves in the queue goes with it.
            PostMessageA(hwnd, WM_USER, 0, 0);
            SetTimer(hwnd, 1, 1, nullptr);
        }
        return m == WM_NCCREATE ? FALSE : 0;
    };
    wc.lpszClassName = "Refuser";
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    g_log.clear();
    // The lower-case name still finds "Refuser", as class names are compared without regard to
    // case. The null result therefore comes from the refusal, not from a failed class lookup.
    EXPECT_EQ(CreateWindowExA(0, "refuser", "x", WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    // The refused window is destroyed as Windows does it: WM_NCDESTROY, and it is gone.
    EXPECT_EQ(g_log, (std::vector<std::string>{"NCCREATE", "NCDESTROY"}));
    EXPECT_FALSE(IsWindow(g_created));
    EXPECT_EQ(FindWindowA(nullptr, "x"), nullptr);
    EXPECT_TRUE(fake->windows.empty());
    // Gives the 1 ms timer time to come due; had it survived the window, its WM_TIMER would turn
    // up in the peek below.
    Sleep(5);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << msg.message;
}

// A class name with a UTF-16 unit without its pair has no exact form: it is refused, and never
// names the class whose name holds the replacement character.
TEST_F(Windows, ClassNamesWithoutAnExactFormAreRefused)
{
    // U+FFFD is the usual substitute for a unit that can't be converted, so a lossy conversion of
    // the names below would arrive at exactly this one.
    const std::u16string replaced = std::u16string(u"Wide") + char16_t(0xFFFD);
    // The first is a high surrogate with no low one after it, the second a low surrogate with no
    // high one before it.
    for (char16_t lone : {char16_t(0xD800), char16_t(0xDC00)}) {
        SCOPED_TRACE(static_cast<unsigned>(lone));
        const std::u16string name = std::u16string(u"Wide") + lone;
        WNDCLASSW wc {};
        wc.lpfnWndProc = Recorder;
        wc.lpszClassName = name.c_str();
        EXPECT_EQ(RegisterClassW(&wc), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    WNDCLASSW wc {};
    wc.lpfnWndProc = Recorder;
    wc.lpszClassName = replaced.c_str();
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND real = CreateWindowExW(0, replaced.c_str(), u"Wide window", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(real, nullptr);
    const std::u16string lone = std::u16string(u"Wide") + char16_t(0xD800);
    // The class with the replacement character exists by now, so a lossy conversion would create a
    // window here. The error code also tells this refusal from an unknown class.
    EXPECT_EQ(CreateWindowExW(0, lone.c_str(), u"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(FindWindowW(lone.c_str(), nullptr), nullptr);
    EXPECT_EQ(FindWindowW(replaced.c_str(), nullptr), real);
    DestroyWindow(real);
}

TEST_F(Windows, AWindowsRegionGoesWithTheWindow)
{
    HWND hwnd = Make(0);
    // The first two regions pass to the window once SetWindowRgn succeeds. The third stays with
    // the test, since GetWindowRgn only fills it, and is deleted at the end.
    HRGN first = CreateRectRgn(0, 0, 10, 10), second = CreateRectRgn(0, 0, 5, 5), copy = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(SetWindowRgn(hwnd, first, FALSE), 1);
    ASSERT_EQ(SetWindowRgn(hwnd, second, FALSE), 1);
    EXPECT_FALSE(DeleteObject(first)); // the window deleted the region it no longer uses
    EXPECT_EQ(GetWindowRgn(hwnd, copy), SIMPLEREGION);
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(DeleteObject(second)); // and the last one with itself
    EXPECT_EQ(GetWindowRgn(hwnd, copy), RGN_ERROR);
    EXPECT_TRUE(DeleteObject(copy));
}

TEST_F(Windows, PaintIsMadeFromTheInvalidFlagOnlyWhenTheQueueIsEmpty)
{
    HWND hwnd = Make();
    Drain(); // the first paint of a shown window
    g_log.clear();
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));

    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    // Two invalidations merge into one flag, so a single PAINT is expected, and it comes after
    // WM_USER + 2 although that message was posted later.
    InvalidateRect(hwnd, nullptr, FALSE);
    InvalidateRect(hwnd, nullptr, FALSE);
    PostMessageA(hwnd, WM_USER + 2, 0, 0);
    Drain();
    EXPECT_EQ(g_log, (std::vector<std::string>{std::to_string(WM_USER + 1), std::to_string(WM_USER + 2), "PAINT"}));

    // An unvalidated window keeps getting WM_PAINT; ValidateRect ends it.
    InvalidateRect(hwnd, nullptr, FALSE);
    // PM_REMOVE doesn't use up a WM_PAINT: it is made from the flag, which nothing clears here
    // because the message is never dispatched to Recorder.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    ValidateRect(hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // UpdateWindow paints at once; a hidden window gets no WM_PAINT.
    InvalidateRect(hwnd, nullptr, FALSE);
    g_log.clear();
    // Calls the window procedure directly, so PAINT is in the log without a turn of the loop.
    UpdateWindow(hwnd);
    EXPECT_EQ(g_log, (std::vector<std::string>{"PAINT"}));
    ShowWindow(hwnd, SW_HIDE);
    InvalidateRect(hwnd, nullptr, FALSE);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Windows, QuitComesAfterPostedMessagesAndEndsGetMessage)
{
    HWND hwnd = Make();
    Drain();
    PostMessageA(hwnd, WM_USER, 0, 0);
    PostQuitMessage(7);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    // The false return stands for WM_QUIT, yet the message is still filled in, with the exit code
    // 7 in wParam.
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // A bad window handle gives -1, which is neither a message nor the end; a loop that tests only
    // for nonzero would carry on with it.
    EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(&marker), 0, 0), -1);
}

TEST_F(Windows, CloseRequestsBecomeWmCloseAndTheDefaultDestroys)
{
    HWND hwnd = Make();
    Drain();
    g_log.clear();
    winapi::native::Event e;
    // The event is given no window, and the one open window receives the WM_CLOSE.
    e.type = winapi::native::EventType::Quit;
    fake->Inject(e);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_CLOSE);
    // Recorder passes WM_CLOSE to DefWindowProcA, which destroys the window; the test makes no
    // DestroyWindow call of its own.
    DispatchMessageA(&msg);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_log, (std::vector<std::string>{"CLOSE", "DESTROY", "NCDESTROY"}));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)); // never a bare WM_QUIT
}

TEST_F(Windows, KeysBecomeVirtualKeyMessagesAndTranslateMakesControlCharacters)
{
    HWND hwnd = Make();
    Drain();
    g_log.clear();
    // Injects a key press as the desktop would report it; the alt flag turns the result into the
    // SYS variants of the messages.
    auto key = [&](UINT vk, bool alt) {
        winapi::native::Event e;
        e.type = winapi::native::EventType::KeyDown;
        e.window = fake->IdOf(hwnd);
        e.vk = vk;
        e.alt = alt;
        fake->Inject(e);
    };
    key(VK_F11, false);
    key(VK_RETURN, false);
    key(VK_BACK, false);
    key(VK_ESCAPE, false);
    key(VK_TAB, false);
    key(VK_RETURN, true); // Alt+Enter
    winapi::native::Event text;
    text.type = winapi::native::EventType::Text;
    text.window = fake->IdOf(hwnd);
    text.text = "a\xC3\xA4\xE2\x82\xAC\xE4\xB8\xAD"; // a, a-umlaut, euro sign, a character outside 1252
    fake->Inject(text);
    Drain();
    // F11 (122) has no character, so no CHAR follows it. The text event gives characters without
    // key messages, each converted from UTF-8 to code page 1252: E2 82 AC is the euro sign, 128
    // there, and the last character has no place in the page and becomes '?', 63.
    std::vector<std::string> expected = {
        "KEYDOWN 122", "KEYDOWN 13", "CHAR 13", "KEYDOWN 8", "CHAR 8", "KEYDOWN 27", "CHAR 27", "KEYDOWN 9", "CHAR 9",
        "SYSKEYDOWN 13", "SYSCHAR 13", "CHAR 97", "CHAR 228", "CHAR 128", "CHAR 63"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(Windows, NcHitTestAndWindowLongs)
{
    HWND hwnd = Make();
    // Hit tests take screen coordinates. The window covers x from 10 to 329 and y from 20 to 219,
    // so (15, 25) lies inside and (5, 25) to the left of it.
    EXPECT_EQ(SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(15, 25)), HTCLIENT);
    EXPECT_EQ(SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(5, 25)), HTNOWHERE);
    int data = 0;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&data));
    // The value written by the Ptr call is read back through the plain one, so both must share one
    // slot and return the full width of a pointer.
    EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongA(hwnd, GWL_USERDATA)), &data);
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE, static_cast<LONG_PTR>(WS_VISIBLE));
}

namespace {
// Must hold the old procedure before a message reaches Subclass that it forwards; the test fills
// it from the return value of SetWindowLongA.
WNDPROC g_previous = nullptr;
LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 5) return 55;
    return CallWindowProcA(g_previous, hwnd, msg, wParam, lParam);
}
} // namespace

TEST_F(Windows, SubclassingKeepsTheWholePointerOfTheOldProcedure)
{
    HWND hwnd = Make();
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongA(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    EXPECT_EQ(g_previous, &Recorder);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &Subclass);
    g_log.clear();
    // Subclass answers this one itself, so Recorder never logs it; WM_USER + 6 is forwarded and
    // becomes the only entry.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 5, 0, 0), 55);
    SendMessageA(hwnd, WM_USER + 6, 0, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{std::to_string(WM_USER + 6)}));
}

namespace {
std::vector<std::string> g_hooks;
// A hook procedure is given no user pointer, so each finds its own handle here for CallNextHookEx.
HHOOK g_hookA = nullptr, g_hookB = nullptr;
LRESULT CALLBACK HookA(int code, WPARAM w, LPARAM l)
{
    g_hooks.push_back("A" + std::to_string(code));
    return CallNextHookEx(g_hookA, code, w, l);
}
LRESULT CALLBACK HookB(int code, WPARAM w, LPARAM l)
{
    g_hooks.push_back("B" + std::to_string(code));
    if (code == HCBT_CREATEWND) {
        auto* cbt = reinterpret_cast<CBT_CREATEWNDA*>(l);
        // The name may be null, hence the check before the string is built. Returning 1 without
        // CallNextHookEx both refuses the window and keeps the older hook from being asked.
        if (cbt->lpcs->lpszName && std::string(cbt->lpcs->lpszName) == "refuse") return 1;
    }
    return CallNextHookEx(g_hookB, code, w, l);
}
} // namespace

TEST_F(Windows, CbtHooksSeeCreationNewestFirstAndCanRefuseIt)
{
    g_hooks.clear();
    g_hookA = SetWindowsHookExA(WH_CBT, HookA, nullptr, GetCurrentThreadId());
    g_hookB = SetWindowsHookExA(WH_CBT, HookB, nullptr, GetCurrentThreadId());
    HWND hwnd = Make(0);
    ASSERT_NE(hwnd, nullptr);
    // B was installed last and runs first. The number is the hook code: 3 for HCBT_CREATEWND, and
    // 4 for HCBT_DESTROYWND further down.
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"B3", "A3"}));
    g_hooks.clear();
    g_log.clear();
    EXPECT_EQ(Make(0, "refuse"), nullptr);
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"B3"}));
    EXPECT_TRUE(g_log.empty()); // a refused window gets no message
    g_hooks.clear();
    DestroyWindow(hwnd);
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"B4", "A4"}));
    EXPECT_TRUE(UnhookWindowsHookEx(g_hookB));
    EXPECT_FALSE(UnhookWindowsHookEx(g_hookB));
    EXPECT_TRUE(UnhookWindowsHookEx(g_hookA));
    g_hooks.clear();
    DestroyWindow(Make(0));
    EXPECT_TRUE(g_hooks.empty());
}

TEST_F(Windows, PostedMessagesFromAnotherThreadWakeGetMessage)
{
    HWND hwnd = Make();
    // Removes the first paint, which GetMessageA would otherwise return in place of the posted
    // message.
    Drain();
    std::thread t([&] {
        // The delay lets the test thread block in GetMessageA first. If the post came sooner, the
        // message would simply wait in the queue and the test would still pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageA(hwnd, WM_USER + 9, 1, 2);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    t.join();
    EXPECT_EQ(msg.message, WM_USER + 9);
    EXPECT_EQ(msg.hwnd, hwnd);
}

TEST_F(Windows, FindWindowMatchesTitleAndClassOfTopLevelWindows)
{
    HWND hwnd = Make(0, "Wistrel V2");
    EXPECT_EQ(FindWindowA(nullptr, "Wistrel V2"), hwnd);
    // Class names match in any case, whereas the title must match exactly, as the lower-case title
    // below finds nothing.
    EXPECT_EQ(FindWindowA("testclass", nullptr), hwnd);
    EXPECT_EQ(FindWindowA("Other", "Wistrel V2"), nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "wistrel v2"), nullptr);
    SetWindowTextA(hwnd, "Renamed");
    EXPECT_EQ(FindWindowA(nullptr, "Renamed"), hwnd);
    // Room for three characters and the terminator, so "Renamed" is cut to "Ren", and the returned
    // length leaves the terminator out.
    char buf[4];
    EXPECT_EQ(GetWindowTextA(hwnd, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "Ren");
}

TEST_F(Windows, TextsAreOneFormReadNarrowIn1252AndWideInUtf16)
{
    // "Grüße €" in code page 1252, in UTF-16 and in UTF-8 (as the desktop shows it).
    const std::string narrow = "Gr\xFC\xDF" "e \x80";
    const std::u16string wide = u"Grüße €";
    const std::string utf8 = "Grüße €";
    // Every way to give a window its title, narrow and wide; each must lead to the same stored
    // text, so all the reads below are the same for all six.
    enum How { CreateA, CreateW, SetA, SetW, MessageA, MessageW };
    for (How how : {CreateA, CreateW, SetA, SetW, MessageA, MessageW}) {
        SCOPED_TRACE(how);
        // The four ways that set the title later start from "old", so a call that did nothing
        // would be noticed.
        HWND hwnd = how == CreateW ? CreateWindowExW(0, u"TestClass", wide.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr,
                                                     nullptr, nullptr)
                                   : Make(0, how == CreateA ? narrow.c_str() : "old");
        ASSERT_NE(hwnd, nullptr);
        if (how == SetA) SetWindowTextA(hwnd, narrow.c_str());
        if (how == SetW) SetWindowTextW(hwnd, wide.c_str());
        if (how == MessageA) SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(narrow.c_str()));
        if (how == MessageW) SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));

        char a[32] = {};
        // The title has seven characters, one byte each in 1252 and one unit each in UTF-16, but
        // 11 bytes in UTF-8; a count of the stored bytes would show up here.
        EXPECT_EQ(GetWindowTextA(hwnd, a, sizeof a), 7);
        EXPECT_EQ(a, narrow);
        EXPECT_EQ(GetWindowTextLengthA(hwnd), 7);
        EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0), 7);
        // Clears the first result, so the next check can't pass on what is left of it.
        std::fill(std::begin(a), std::end(a), 0);
        EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof a, reinterpret_cast<LPARAM>(a)), 7);
        EXPECT_EQ(a, narrow);
        char16_t w[32] = {};
        EXPECT_EQ(GetWindowTextW(hwnd, w, 32), 7);
        EXPECT_EQ(std::u16string(w), wide);
        EXPECT_EQ(GetWindowTextLengthW(hwnd), 7);
        EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 7);
        std::fill(std::begin(w), std::end(w), 0);
        EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(w)), 7);
        EXPECT_EQ(std::u16string(w), wide);
        EXPECT_EQ(fake->windows[fake->IdOf(hwnd)].desc.title, utf8);
        EXPECT_EQ(FindWindowA(nullptr, narrow.c_str()), hwnd);
        EXPECT_EQ(FindWindowW(nullptr, wide.c_str()), hwnd);
        // The next round uses the same title, and FindWindowA could otherwise return this window
        // instead of the new one.
        DestroyWindow(hwnd);
    }

    // What code page 1252 lacks reads narrow as '?', one for each character.
    HWND hwnd = Make(0, "x");
    ASSERT_TRUE(SetWindowTextW(hwnd, u"Z\u00EF\u4E2D\U0001F600"));
    char a[8] = {};
    EXPECT_EQ(GetWindowTextA(hwnd, a, sizeof a), 4);
    EXPECT_STREQ(a, "Z\xEF??");
    EXPECT_EQ(GetWindowTextLengthA(hwnd), 4);
    // The last of the four characters lies outside the basic plane and takes two UTF-16 units, so
    // the wide length is 5 where the narrow one is 4.
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 5);
    EXPECT_EQ(fake->windows[fake->IdOf(hwnd)].desc.title, "Z\u00EF\u4E2D\U0001F600");
    // The bytes the code page leaves free come back as they went, read wide as MultiByteToWideChar reads them.
    ASSERT_TRUE(SetWindowTextA(hwnd, "\x81\x9D"));
    EXPECT_EQ(GetWindowTextA(hwnd, a, sizeof a), 2);
    EXPECT_STREQ(a, "\x81\x9D");
    char16_t w[4] = {}, converted[4] = {};
    EXPECT_EQ(GetWindowTextW(hwnd, w, 4), 2);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "\x81\x9D", 2, converted, 4), 2);
    EXPECT_EQ(std::u16string(w), std::u16string(converted));

    // Class names follow the same rule.
    WNDCLASSA wc{};
    wc.lpfnWndProc = Recorder;
    wc.lpszClassName = "Kl\xE4sse";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The class was registered by its narrow name, where byte E4 is the a-umlaut, and is found by
    // the wide one.
    HWND classed = CreateWindowExW(0, u"Klässe", u"t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(classed, nullptr);
    EXPECT_EQ(FindWindowA("kl\xE4sse", nullptr), classed);
}

namespace {
std::vector<std::string> g_timerCalls;
void CALLBACK RegisteredProc(HWND, UINT, UINT_PTR id, DWORD) { g_timerCalls.push_back("registered " + std::to_string(id)); }
void CALLBACK StrangerProc(HWND, UINT, UINT_PTR id, DWORD) { g_timerCalls.push_back("stranger " + std::to_string(id)); }
} // namespace

TEST_F(Windows, TimerProceduresAreCalledOnlyWhenSetTimerRegisteredThem)
{
    HWND hwnd = Make();
    Drain();
    g_log.clear();
    g_timerCalls.clear();
    // A second is long enough that this timer isn't expected to fire during the test, so calls for
    // id 5 come from the messages built by hand.
    ASSERT_EQ(SetTimer(hwnd, 5, 1000, RegisteredProc), 5u);
    const LPARAM registered = reinterpret_cast<LPARAM>(&RegisteredProc);
    const LPARAM stranger = reinterpret_cast<LPARAM>(&StrangerProc);
    struct Case {
        WPARAM id;
        LPARAM proc;
    } cases[] = {
        {5, registered}, // as the timer posts it
        {5, stranger},   // another address in a posted message
        {6, registered}, // an id that was never set for this window
    };
    for (const Case& c : cases) {
        // Bypasses the queue, so DispatchMessageA alone decides whether the address in lParam is
        // called: it has to be the one registered for this window and this id.
        const MSG msg{hwnd, WM_TIMER, c.id, c.proc, 0, {}};
        DispatchMessageA(&msg);
    }
    // A timer that fires through the message loop.
    ASSERT_EQ(SetTimer(hwnd, 7, 1, RegisteredProc), 7u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Drain();
    KillTimer(hwnd, 7);
    KillTimer(hwnd, 5);
    // Stands for a timer message that was still under way when KillTimer ran; the registration is
    // gone, so the procedure must not be called.
    const MSG late{hwnd, WM_TIMER, 5, registered, 0, {}};
    DispatchMessageA(&late);
    // Only the registered procedure: once for the dispatched copy of timer 5, then for timer 7
    // as often as it fired while the loop ran.
    ASSERT_GE(g_timerCalls.size(), 2u);
    EXPECT_EQ(g_timerCalls[0], "registered 5");
    for (size_t i = 1; i < g_timerCalls.size(); ++i) EXPECT_EQ(g_timerCalls[i], "registered 7");
    // The others reach the window procedure as plain messages.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), std::to_string(WM_TIMER)), 3);
}

/*
 * Checks the framework's window: its services, the routing of window messages to the framework's
 * handlers, Unicode titles, and what happens when a program creates its first window. Messages are
 * sent straight to the window procedure with SendMessage, so effects can be checked right after
 * each call without a message loop. A framework subclass records what reaches it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestFramework.h"
#include "foundation/EventQueue.h"

using testing_fw::TestFramework;

namespace {

// Records the window notifications the window service forwards.
class NotedFramework : public TestFramework {
public:
    void OnKeyDown(u32 key) override { keys.push_back(key); }
    void OnChar(u32 c) override { chars.push_back(c); }
    void OnSize() override { ++sizes; }
    void OnPaint() override { ++paints; }
    std::vector<u32> keys;
    std::vector<u32> chars;
    int sizes = 0;
    int paints = 0;
};

TEST(Win32Window, RegistersItsServicesForTheFrameworksLifetime)
{
    auto* environment = Kelb::Service::Environment::Instance();
    {
        TestFramework framework;
        EXPECT_EQ(environment->Service("Window"), &framework.Window());
        EXPECT_EQ(environment->Service("SubclassManager"), &framework.Window().Subclass());
        EXPECT_EQ(framework.Window().Handle(), nullptr);
        framework.InvalidateWindow(); // no window yet: nothing
    }
    EXPECT_EQ(environment->Service("Window"), nullptr);
    EXPECT_EQ(environment->Service("SubclassManager"), nullptr);
}

TEST(Win32Window, OwnWindowRoutesMessagesToTheFramework)
{
    NotedFramework framework;
    Morvane::Win32Window& window = framework.Window();
    Kelb::Gamebase::WindowParameters parameters;
    parameters.width = 320;
    parameters.height = 200;
    parameters.fixedSize = 1;
    ASSERT_TRUE(window.Create(parameters));
    HWND hwnd = window.Handle();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(window.Subclass().IsEmpty());

    SendMessageA(hwnd, WM_ACTIVATE, 1, 0);
    EXPECT_EQ(framework.IsActive(), 1);
    SendMessageA(hwnd, WM_ACTIVATE, 0, 0);
    EXPECT_EQ(framework.IsActive(), 0);
    SendMessageA(hwnd, WM_KEYDOWN, 0x41, 0);
    SendMessageA(hwnd, WM_CHAR, 'a', 0);
    EXPECT_EQ(framework.keys, (std::vector<u32> {0x41}));
    EXPECT_EQ(framework.chars, (std::vector<u32> {'a'}));
    // The handled message answers 1 here, so the result shows that it did not fall through to a
    // default of 0.
    EXPECT_EQ(SendMessageA(hwnd, WM_PAINT, 0, 0), 1);
    EXPECT_EQ(framework.paints, 1);
    EXPECT_EQ(SendMessageA(hwnd, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(SendMessageA(hwnd, WM_SETCURSOR, 0, HTCLIENT), 1);
    SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
    // At least one, because creating the window may already have reported a size.
    EXPECT_GE(framework.sizes, 1);
    EXPECT_EQ(SendMessageA(hwnd, WM_SYSCHAR, 13, 0), 0); // unregistered event: ignored
    // Closing only asks the program to quit, with exit code 0; the window stays until someone
    // destroys it.
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(framework.QuitRequested());
    EXPECT_EQ(framework.ExitCode(), 0);
    EXPECT_TRUE(IsWindow(hwnd)); // closing does not destroy it
    framework.InvalidateWindow();
    // The window goes first, since Windows refuses to unregister a class that still has windows.
    DestroyWindow(hwnd);
    UnregisterClassA("XFrameAppClass", window.Instance());
}

} // namespace

namespace {

TEST(Win32Window, TheTitleKeepsEveryCharacter)
{
    NotedFramework framework;
    Kelb::Gamebase::WindowParameters parameters;
    // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
    // the 'e' would become part of it.
    parameters.title = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE2\x9C\x93"; // "Grüße € ✓"
    ASSERT_TRUE(framework.Window().Create(parameters));
    WCHAR text[32] = {};
    // Nine UTF-16 units, one for each character. A title passed through an ANSI code page could
    // lose the last one.
    ASSERT_EQ(GetWindowTextW(framework.Window().Handle(), text, 32), 9);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"Gr\u00FC\u00DFe \u20AC \u2713");
}

TEST(WindowWrapperStartUp, RunsInEveryFrameworkProgram)
{
    // This program references nothing of the window wrapper itself.
    TestFramework framework;
    // A plain class with the default procedure, so nothing in the window itself can set the
    // variable read below.
    WNDCLASSA cls {};
    cls.lpfnWndProc = &DefWindowProcA;
    cls.lpszClassName = "WrapperStartUpTest";
    RegisterClassA(&cls);
    HWND hwnd = CreateWindowExA(0, "WrapperStartUpTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    char text[32] = {};
    // Returns the length of the value, or 0 if the variable doesn't exist.
    const DWORD n = GetEnvironmentVariableA("KelbCWnd-CreatingWnd", text, sizeof(text));
    EXPECT_GT(n, 0u);
    // The value is a decimal number and must not be zero.
    EXPECT_NE(std::strtoll(text, nullptr, 10), 0);
    // Further windows leave the published slot as it is.
    HWND second = CreateWindowExA(0, "WrapperStartUpTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    char again[32] = {};
    GetEnvironmentVariableA("KelbCWnd-CreatingWnd", again, sizeof(again));
    // Compared as text with the first reading, so a slot published anew for the second window
    // would show.
    EXPECT_STREQ(again, text);
    DestroyWindow(second);
    DestroyWindow(hwnd);
}

} // namespace

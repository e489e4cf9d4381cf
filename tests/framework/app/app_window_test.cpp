#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "tests/framework/app/AppTest.h"
#include "tests/framework/app/FakeRenderer.h"

using apptest::FakeRenderer;
using apptest::HeldKeysInput;
using apptest::TempFolder;
using apptest::TestApp;

namespace {

// A started application with its window (no back ends).
struct StartedApp : ::testing::Test {
    StartedApp() : app(user.path)
    {
        app.InitWindowParameters(app.windowParameters);
        EXPECT_EQ(app.InitInstance(), 0);
        hwnd = app.WindowHandle();
    }
    ~StartedApp() override
    {
        app.renderer = nullptr;
        app.input = nullptr;
    }
    void Type(const std::string& text)
    {
        for (char c : text) {
            SendMessageA(hwnd, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 0);
        }
    }
    TempFolder user;
    TestApp app;
    HWND hwnd = nullptr;
};

} // namespace

TEST_F(StartedApp, LoadingTextStaysUntilTheRendererDraws)
{
    ASSERT_NE(hwnd, nullptr);
    // Left validated, so no paint of its own covers the text.
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 2, 2) & 0xFFFFFF, 0u);
    int white = 0;
    for (int y = 230; y < 250; ++y) {
        for (int x = 280; x < 360; ++x) {
            white += (GetPixel(dc, x, y) & 0xFFFFFF) == 0xFFFFFF;
        }
    }
    ReleaseDC(hwnd, dc);
    EXPECT_GT(white, 10);
}

TEST_F(StartedApp, ConsoleKeysAndLineEditing)
{
    Type("ignored");
    EXPECT_STREQ(app.ConsoleInput().CStr(), "");
    SendMessageA(hwnd, WM_KEYDOWN, VK_F11, 0);
    ASSERT_TRUE(app.IsConsoleOpen());
    Type("\b");
    Type("quix\bt\t");
    EXPECT_STREQ(app.ConsoleInput().CStr(), "quit");
    SendMessageA(hwnd, WM_CHAR, 13, 0);
    EXPECT_STREQ(app.ConsoleInput().CStr(), "");
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_EQ(app.ExitCode(), 0);

    // A line with "=" sets the registry and says so.
    Type("GUI.Language=7\r");
    EXPECT_EQ(app.GetInt("GUI.Language"), 7);
    EXPECT_STREQ(app.Lines().back().CStr(), "GUI.Language set to 7");
    SendMessageA(hwnd, WM_KEYDOWN, VK_F11, 0);
    EXPECT_FALSE(app.IsConsoleOpen());
}

TEST_F(StartedApp, CloseQuitsWithoutDestroyingTheWindow)
{
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_TRUE(IsWindow(hwnd));
    app.MainLoop(); // no pass: the quit flag is set, so only the shut-down sequence runs
    EXPECT_TRUE(app.updates.empty());
    EXPECT_TRUE(app.HasShutDown());
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(StartedApp, AltEnterSwitchesOnlyWithARenderer)
{
    FakeRenderer renderer;
    renderer.modes = {apptest::Mode(640, 480, 1)};
    app.renderer = &renderer;
    EXPECT_EQ(SendMessageA(hwnd, WM_SYSCHAR, 13, 0), 0);
    EXPECT_TRUE(renderer.fullscreen);
    app.renderer = nullptr;
    SendMessageA(hwnd, WM_SYSCHAR, 13, 0);
    EXPECT_TRUE(renderer.fullscreen); // untouched
}

TEST_F(StartedApp, ConsoleOverlayThroughTheRenderer)
{
    FakeRenderer renderer;
    app.renderer = &renderer;
    for (int i = 1; i <= 60; ++i) {
        app.Print("line %d", i);
    }
    ASSERT_EQ(app.Lines().size(), 49u);
    app.displayMode.Height = 600;
    app.DrawConsole(); // fetches the font only
    EXPECT_EQ(renderer.fontFetches, 1);
    EXPECT_TRUE(renderer.Only("text").empty());
    app.DrawConsole();
    const std::vector<std::string> texts = renderer.Only("text");
    ASSERT_EQ(texts.size(), 43u);
    EXPECT_EQ(texts.front(), "text 4 570 line 60 ffffffff");
    EXPECT_EQ(texts[41], "text 4 -4 line 19 ffffffff");
    EXPECT_EQ(texts.back(), "text 4 465 _ ffffffff");
    EXPECT_EQ(renderer.Only("blend").back(), "blend 3");
    // A resize forgets the font.
    SendMessageA(hwnd, WM_SIZE, 0, 0);
    renderer.calls.clear();
    app.DrawConsole();
    EXPECT_TRUE(renderer.Only("text").empty());
    EXPECT_EQ(renderer.fontFetches, 2);
}

TEST_F(StartedApp, ScreenshotsOnF3AndTheOwnCursor)
{
    FakeRenderer renderer;
    HeldKeysInput input;
    app.renderer = &renderer;
    app.input = &input;
    // What a frame saved is told in that frame.
    app.SetWritesEndWithTheirFrame(true);
    app.RunActivePass();
    EXPECT_EQ(renderer.framesCopied, 0);
    // The counter starts past the shots already in the user-data folder.
    for (const char* name : {"shot1.tga", "shot2.tga"}) {
        std::FILE* file = std::fopen(user.File(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    Kelb::LogCapture log;
    input.pressed = 0x3D;
    app.RunActivePass();
    SendMessageA(hwnd, WM_KEYDOWN, VK_F11, 0);
    ASSERT_TRUE(app.IsConsoleOpen());
    app.RunActivePass();
    SendMessageA(hwnd, WM_KEYDOWN, VK_F11, 0);
    // The picture the renderer gave, as a TGA file: the 18-byte head and 4 x 2 pixels.
    EXPECT_EQ(renderer.framesCopied, 2);
    EXPECT_TRUE(renderer.screenshots.empty()) << "the renderer writes no file itself";
    for (int n : {3, 4}) {
        const std::string shot = user.File("shot" + std::to_string(n) + ".tga");
        std::FILE* file = std::fopen(shot.c_str(), "rb");
        ASSERT_NE(file, nullptr) << shot;
        unsigned char bytes[64] = {};
        const size_t size = std::fread(bytes, 1, sizeof bytes, file);
        std::fclose(file);
        EXPECT_EQ(size, 18u + 32u) << shot;
        EXPECT_EQ(bytes[2], 2u) << shot;  // true colour
        EXPECT_EQ(bytes[16], 32u) << shot;
        // Rows bottom to top: the first pixel of the picture opens the second row of the file.
        EXPECT_EQ(bytes[18 + 16], n - 2) << shot;
    }
    EXPECT_TRUE(log.Contains(("Screenshot saved to " + user.File("shot3.tga")).c_str()));
    ASSERT_FALSE(app.Lines().empty());
    EXPECT_EQ(std::string(app.Lines().back().CStr()), "Screenshot saved to " + user.File("shot4.tga"));

    XTextureSection section;
    section.Width = 16;
    section.Height = 12;
    app.SetCursorSection(section, tPoint(3, 4), 0xFF112233u);
    input.pressed = 0;
    input.mouse = tPoint(100, 50);
    renderer.calls.clear();
    app.RunActivePass();
    EXPECT_EQ(renderer.Only("section"), (std::vector<std::string> {"section 97 46 16x12 -1 -1 ff112233"}));
}

// A renderer that gives no picture, or a folder where no shot can be written: the first
// failure of a row reaches standard error (and the open console) with its reason, the repeats
// only the log; after a shot that was saved the next failure is told again. The application
// goes on all the while.
TEST_F(StartedApp, AScreenshotThatCannotBeWrittenIsToldOncePerRow)
{
    FakeRenderer renderer;
    HeldKeysInput input;
    app.renderer = &renderer;
    app.input = &input;
    app.SetWritesEndWithTheirFrame(true);
    auto shoot = [&](bool fails) {
        renderer.screenshotsFail = fails;
        input.pressed = 0x3D;
        testing::internal::CaptureStderr();
        app.RunActivePass();
        input.pressed = 0;
        app.RunActivePass();
        return testing::internal::GetCapturedStderr();
    };
    SendMessageA(hwnd, WM_KEYDOWN, VK_F11, 0);
    ASSERT_TRUE(app.IsConsoleOpen());
    const std::string shot1 = user.File("shot1.tga");
    EXPECT_NE(shoot(true).find("Screenshot " + shot1 + " not saved: the renderer gave no picture\n"),
              std::string::npos);
    ASSERT_FALSE(app.Lines().empty());
    EXPECT_EQ(std::string(app.Lines().back().CStr()), "Screenshot " + shot1 + " not saved: the renderer gave no picture");
    Kelb::LogCapture log;
    EXPECT_EQ(shoot(true).find("not saved"), std::string::npos);
    EXPECT_TRUE(log.Contains("not saved"));
    EXPECT_EQ(shoot(false).find("not saved"), std::string::npos);
    EXPECT_NE(shoot(true).find("not saved"), std::string::npos);
    EXPECT_FALSE(app.QuitRequested());

    // A folder of files that the program may not write (as root, a file in the folder's place
    // stands for it): the picture is there, its file cannot be written.
    EXPECT_EQ(shoot(false).find("not saved"), std::string::npos);
    const std::string blocked = user.path + "/blocked";
    ASSERT_EQ(mkdir(blocked.c_str(), 0500), 0);
    app.Storage().SetUserDataFolder(blocked.c_str());
    const bool root = geteuid() == 0;
    if (root) {
        rmdir(blocked.c_str());
        std::FILE* file = std::fopen(blocked.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    const std::string told = shoot(false);
    // The shots are numbered on past the first folder's.
    const std::string shot = blocked + "/shot6.tga";
    const std::string line =
        "Screenshot " + shot + " not saved: " + (root ? "its folder is missing" : "there is no permission to write it");
    EXPECT_NE(told.find(line + "\n"), std::string::npos) << told;
    EXPECT_EQ(std::string(app.Lines().back().CStr()), line);
    app.Storage().SetUserDataFolder(user.path.c_str());
    if (root) {
        unlink(blocked.c_str());
    } else {
        rmdir(blocked.c_str());
    }
    SendMessageA(hwnd, WM_KEYDOWN, VK_F11, 0);
}

TEST_F(StartedApp, ConsoleOverlayWithGdiBeforeTheRenderer)
{
    SendMessageA(hwnd, WM_KEYDOWN, VK_F11, 0);
    ASSERT_TRUE(app.IsConsoleOpen());
    app.Print("WWWWWWWW");
    Type("MMMM");
    SendMessageA(hwnd, WM_PAINT, 0, 0); // the open console is what a paint shows
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    auto whiteIn = [&](int top, int bottom) {
        int white = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < 120; ++x) {
                white += (GetPixel(dc, x, y) & 0xFFFFFF) == 0xFFFFFF;
            }
        }
        return white;
    };
    EXPECT_GT(whiteIn(450, 464), 10);  // the newest line, 30 above the bottom
    EXPECT_GT(whiteIn(465, 479), 10);  // the input line
    EXPECT_EQ(whiteIn(100, 400), 0);   // black elsewhere
    ReleaseDC(hwnd, dc);
}

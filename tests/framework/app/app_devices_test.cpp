/*
 * Checks how the application picks, loads, switches and releases its devices, and how it fits its
 * picture to windows and screens. The fallback tests load small fake libraries, whose notices
 * reach a log object that can refuse a renderer's start. The fixture tests skip loading and plug
 * an in-process renderer straight into the application, then compare its recorded calls with
 * worked-out rectangles. Events only reach the application once it is added as its own listener.
 * Objects the application points to must be detached or released before they are destroyed, so the
 * order of declarations and the closing lines of each test matter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "tests/framework/TestFramework.h"
#include "tests/framework/app/AppTest.h"
#include "tests/framework/app/FakeRenderer.h"

using apptest::FakeRenderer;
using apptest::Mode;
using apptest::ServiceNamed;
using apptest::TempFolder;
using apptest::TestApp;
using Kelb::Gamebase::tXFrameEvent;

namespace {

// Collects the fake back ends' notices; refuses the renderer initialisations it is told to.
class RendererLog : public testing_fw::FakeLog {
public:
    bool OnNotify(const char* message, Kelb::IService* sender) override
    {
        // The base log keeps every notice, so Count() also works for the sound, input and music
        // lines.
        FakeLog::OnNotify(message, sender);
        const std::string line = message;
        const std::string prefix = "Renderer.Initialize ";
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        if (line.rfind(prefix, 0) == 0) {
            tried.push_back(line.substr(prefix.size()));
            // "Renderer.Initialize Varsk" adds "Varsk" to tried; if refused holds that name, the
            // answer false makes this renderer fail and the application goes on to the next.
            return refused.count(tried.back()) == 0;
        }
        return true;
    }
    // In the order of the attempts. Libraries that were passed over before their start do not
    // appear.
    std::vector<std::string> tried;
    std::set<std::string> refused;
};

// One run of InitDevices(): the library set beforehand, the renderers that refuse, and then the
// expected attempts, result and library name.
struct FallbackCase {
    const char* configured;
    std::set<std::string> refused;
    std::vector<std::string> tried;
    bool result;
    const char* libraryAfter;
    // What the log tells of the configured library, when it is of another kind.
    const char* told = nullptr;
};

} // namespace

TEST(RendererFallback, OrderAndResultWithFakeLibraries)
{
    // The configured library comes first, then Varsk, Pollit, Quenby, without repeating one
    // already tried. In the first row Pollit was the configured one, so after Varsk the list goes
    // directly to Quenby. The name left at the end is that of the last library tried, even when it
    // failed.
    const FallbackCase cases[] = {
        {"Pollit.dll", {"Pollit", "Varsk", "Quenby"}, {"Pollit", "Varsk", "Quenby"}, false, "Quenby.dll"},
        {"Other.dll", {"Other", "Varsk"}, {"Other", "Varsk", "Pollit"}, true, "Pollit.dll"},
        {"", {}, {"Varsk"}, true, "Varsk.dll"},
        // Not loadable (missing, or not a plain file name): the list goes on.
        {"Missing.dll", {}, {"Varsk"}, true, "Varsk.dll"},
        {"../fakes/Quenby.dll", {"Varsk"}, {"Varsk", "Pollit"}, true, "Pollit.dll"},
        // Another kind of back end is passed over like one that does not start, before its
        // object is made.
        {"FakeInput.dll", {}, {"Varsk"}, true, "Varsk.dll", "FakeInput.dll is an input library, not a renderer"},
        {"FakeSound.dll", {}, {"Varsk"}, true, "Varsk.dll", "FakeSound.dll is a sound library, not a renderer"},
        {"FakeMusic.dll", {"Varsk"}, {"Varsk", "Pollit"}, true, "Pollit.dll",
         "FakeMusic.dll is a music library, not a renderer"},
        {"FakeSoundNoKind.dll", {}, {"Varsk"}, true, "Varsk.dll",
         "FakeSoundNoKind.dll does not say what kind of back end it is; it is not used as a renderer"},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.configured);
        TempFolder user;
        // Declared before the application so that it is registered when the libraries load and
        // outlives them.
        RendererLog log;
        log.refused = c.refused;
        TestApp app(user.path);
        app.Storage().SetAppFolder(ZIZ_FAKES_DIR);
        app.soundLibraryName = "FakeSound.dll";
        app.inputLibraryName = "FakeInput.dll";
        app.musicLibraryName = "FakeMusic.dll";
        app.rendererLibraryName = c.configured;
        Kelb::LogCapture capture;
        EXPECT_EQ(app.InitDevices(), c.result);
        EXPECT_EQ(log.tried, c.tried);
        EXPECT_STREQ(app.rendererLibraryName.CStr(), c.libraryAfter);
        // The message has to appear when the list ran out and must be absent otherwise.
        EXPECT_EQ(capture.Contains("-no fallback left"), !c.result);
        if (c.told) {
            EXPECT_TRUE(capture.Contains(c.told));
        }
        // Only the libraries in their own places made and started their objects.
        EXPECT_EQ(log.Count("Sound.Initialize16"), 1);
        EXPECT_EQ(log.Count("Input.Initialize"), 1);
        EXPECT_EQ(log.Count("Music.InitializeRegistered"), 1);
        // An initialisation failure at the end of the list shows no message.
        EXPECT_FALSE(capture.Contains("An error occurred"));
        if (c.result) {
            // A failed ASSERT leaves the whole test function, so the remaining rows would not run.
            ASSERT_NE(app.Renderer(), nullptr);
            EXPECT_EQ(ServiceNamed("Renderer"), app.Renderer());
            EXPECT_EQ(app.displayMode.Width, 640u);
            EXPECT_EQ(app.Displayer()->GetWindowSize().x, 640);
        }
        // Each row loads its own set of libraries, so this one's must be gone before the next
        // begins; the empty service name confirms it.
        app.ReleaseDevices();
        EXPECT_EQ(ServiceNamed("Renderer"), nullptr);
    }
}

TEST(RendererFallback, MissingInputShowsTheSetupMessage)
{
    TempFolder user;
    RendererLog log;
    TestApp app(user.path);
    // This folder leads to a different failure: a renderer can be loaded, but the input library,
    // needed before any renderer is initialised, cannot.
    app.Storage().SetAppFolder(ZIZ_FAKES_DIR "/renderers_quenby"); // no input library there
    Kelb::LogCapture capture;
    EXPECT_FALSE(app.InitDevices());
    EXPECT_TRUE(capture.Contains("Initialisation Error!: An error occurred. Please rerun the setup."));
    // The renderer list was not the cause, so its message must not appear beside the setup one.
    EXPECT_FALSE(capture.Contains("-no fallback left"));
    EXPECT_TRUE(log.tried.empty()); // Quenby was loaded but not initialised
    EXPECT_STREQ(app.rendererLibraryName.CStr(), "Quenby.dll");
}

TEST(RendererFallback, SwitchRendererFromTheConsole)
{
    TempFolder user;
    RendererLog log;
    TestApp app(user.path);
    app.Storage().SetAppFolder(ZIZ_FAKES_DIR);
    testing_fw::FrameEventCounter events;
    // The console command is carried out by the application's own event handler, which gets the
    // event only when registered.
    app.AddListener(&app);
    app.AddListener(&events);
    tXFrameEvent line;
    line.type = tXFrameEvent::kConsoleLine;
    line.text = "SwitchRenderer Pollit.dll";
    app.SendEvent(line);
    ASSERT_NE(app.Renderer(), nullptr);
    EXPECT_TRUE(log.tried.empty()); // loaded, not initialised
    line.text = "SwitchRenderer Nothing.dll";
    app.SendEvent(line);
    // A failed load does not bring the former renderer back: Pollit is gone and nothing takes its
    // place.
    EXPECT_EQ(app.Renderer(), nullptr);
    line.text = "SwitchRenderer FakeInput.dll";
    app.SendEvent(line);
    EXPECT_EQ(app.Renderer(), nullptr);
    // The input library could be opened, but it is not a renderer, so its handle must not be kept
    // either.
    EXPECT_EQ(app.rendererLibrary, nullptr);
    // One event for each of the three commands, including the two that ended without a renderer.
    EXPECT_EQ(events.Count(tXFrameEvent::kRendererLoaded), 3);
    // The counter is declared after the application and destroyed before it, so it has to be taken
    // off the list first.
    app.RemoveListener(&events);
}

namespace {

// An application drawing through an in-process renderer.
struct FakeRendererApp : ::testing::Test {
    // Does by hand the parts of start-up the tests rely on: window parameters, renderer, picture
    // rectangle and listener. The renderer's address is taken in the body, when all members exist.
    FakeRendererApp() : app(user.path)
    {
        app.InitWindowParameters(app.windowParameters);
        app.renderer = &renderer;
        app.windowRect = tRect(0, 0, 640, 480);
        app.AddListener(&app); // as at the end of start-up
    }
    // Members are destroyed in reverse order, the renderer before the application. Clearing the
    // pointer keeps the application's destructor from using an object that is gone and was never
    // its own to delete.
    ~FakeRendererApp() override { app.renderer = nullptr; }
    // Must stay before app, which is given its path on construction and may use the folder until
    // it is destroyed.
    TempFolder user;
    TestApp app;
    FakeRenderer renderer;
};

} // namespace

TEST_F(FakeRendererApp, FullscreenMatchSetsTheCentredOutput)
{
    // No mode has the requested size, so the smaller of the two that can hold it is chosen. The
    // picture is centred: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60 give the corners (80, 60)
    // and (720, 540).
    renderer.modes = {Mode(800, 600, 1), Mode(1024, 768, 1)};
    XDisplayMode request = Mode(640, 480, 1);
    app.DetermineBestFullscreenMatch(&request);
    EXPECT_EQ(request.Width, 800u);
    EXPECT_EQ(request.FullScreen, 1);
    EXPECT_EQ(app.windowRect, tRect(80, 60, 720, 540));

    // An exact size wins although it is listed last, and the picture then fills the mode without
    // margins.
    renderer.modes = {Mode(800, 600, 1), Mode(1024, 768, 1), Mode(640, 480, 0)};
    request = Mode(640, 480, 1);
    app.DetermineBestFullscreenMatch(&request);
    EXPECT_EQ(request.Width, 640u);
    EXPECT_EQ(app.windowRect, tRect(0, 0, 640, 480));

    // With no modes the fake's enumeration fails; the request must come back unchanged.
    renderer.modes.clear();
    Kelb::LogCapture capture;
    request = Mode(320, 240, 1);
    app.DetermineBestFullscreenMatch(&request);
    EXPECT_TRUE(capture.Contains("failed to retrieve modes"));
    EXPECT_EQ(request.Width, 320u);
}

TEST_F(FakeRendererApp, TheWindowTitleKeepsEveryCharacter)
{
    ASSERT_TRUE(app.CreateAppWindow(XFrameApp::kFixedStyle, 320, 200, "Z\xC3\xAFz \xE2\x82\xAC", 0, 0, 0));
    WCHAR text[16] = {};
    // The title has 8 bytes in UTF-8 but 5 characters: the second takes two bytes and the last
    // three. The returned length leaves out the closing zero.
    ASSERT_EQ(GetWindowTextW(app.WindowHandle(), text, 16), 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"Z\u00EFz \u20AC");
}

TEST_F(FakeRendererApp, ToggleFullscreenAndBackWithoutASavedWindowMode)
{
    renderer.modes = {Mode(1280, 800, 1)};
    testing_fw::FrameEventCounter events;
    app.AddListener(&events);
    ASSERT_TRUE(app.CreateAppWindow(XFrameApp::kFixedStyle, 640, 480, "Test", 0, 0, 0));
    HWND hwnd = app.WindowHandle();
    ASSERT_NE(hwnd, nullptr);
    RECT before {};
    // An unusual position makes it visible later whether the window really came back. SWP_NOSIZE
    // makes the two zero sizes ignored.
    SetWindowPos(hwnd, nullptr, 37, 41, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    GetWindowRect(hwnd, &before);
    // The result tells the state reached: true for full screen, false for a window.
    EXPECT_TRUE(app.ToggleFullscreen());
    EXPECT_EQ(renderer.Only("mode").back(), "mode 1280x800 7 fs 1");
    EXPECT_EQ(app.windowedMode.Width, 640u);
    EXPECT_EQ(app.windowedMode.FullScreen, 0);
    // The whole picture, scaled to the screen with its aspect kept (also after type 11,
    // which re-derives the output); the picture itself is not moved.
    EXPECT_EQ(app.windowRect, tRect(107, 0, 1173, 800));
    // The height limits the scale: 800 / 480 is 5/3, so the width becomes 640 * 5/3 = 1066.67. The
    // margin (1280 - 1066.67) / 2 = 106.67 rounds to 107, and the right edge 1173.33 to 1173.
    EXPECT_EQ(renderer.outputRect, tRect(107, 0, 1173, 800));
    EXPECT_EQ(renderer.offset, tPoint(0, 0));
    EXPECT_EQ(events.Count(tXFrameEvent::kWindowModeSwitching), 1);
    EXPECT_EQ(events.Count(tXFrameEvent::kWindowModeSwitched), 1);

    // Leaving gives the window back where it was.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    // The window was just moved to (0, 0), so the old position can only come from what was saved
    // on entering full screen.
    EXPECT_FALSE(app.ToggleFullscreen());
    RECT after {};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(app.windowRect, tRect(0, 0, 640, 480));
    EXPECT_EQ(renderer.outputRect, tRect(0, 0, 640, 480));
    // Enters full screen once more, as the starting point for the next part.
    EXPECT_TRUE(app.ToggleFullscreen());

    // Nothing saved (the game started in full screen): back to the start-up size in the
    // renderer's format.
    app.windowedMode = XDisplayMode {};
    // Differs from the 7 used so far, so the format in the logged mode shows that it was asked of
    // the renderer.
    renderer.format = 5;
    EXPECT_FALSE(app.ToggleFullscreen());
    EXPECT_EQ(renderer.Only("mode").back(), "mode 640x480 5 fs 0");
    EXPECT_EQ(app.displayMode.Width, 640u);
    EXPECT_EQ(app.windowRect, tRect(0, 0, 640, 480));

    // A refused switch sets the viewport for the mode and sends no type 11.
    renderer.acceptModes = false;
    EXPECT_FALSE(app.ToggleFullscreen());
    // Four switches succeeded, two into full screen and two back; the refused fifth adds nothing.
    EXPECT_EQ(events.Count(tXFrameEvent::kWindowModeSwitched), 4);
    app.RemoveListener(&events);
}

TEST_F(FakeRendererApp, KeepAspectOutputAndVirtualSize)
{
    app.windowParameters.keepAspect = 1;
    // Wider than 4:3, so the bars are at the left and right.
    app.SetViewportForSize(1280, 800);
    EXPECT_EQ(renderer.outputRect, tRect(107, 0, 1173, 800));
    EXPECT_EQ(app.windowRect, tRect(107, 0, 1173, 800));
    // With the scales untouched no virtual size is set at all.
    EXPECT_TRUE(renderer.Only("virtual").empty());
    app.SetViewportForSize(640, 480);
    EXPECT_EQ(renderer.outputRect, tRect(0, 0, 640, 480));
    app.SetViewportForSize(640, 600);
    // Taller than 4:3: the width allows no enlargement, so the picture stays 480 high with (600 -
    // 480) / 2 = 60 above and below.
    EXPECT_EQ(renderer.outputRect, tRect(0, 60, 640, 540));

    app.windowParameters.keepAspect = 0;
    app.windowParameters.scaleX = 0.5f;
    app.windowParameters.scaleY = 0.25f;
    app.SetViewportForSize(800, 600);
    EXPECT_EQ(renderer.outputRect, tRect(0, 0, 800, 600));
    // Each side has its own factor: 800 * 0.5 = 400 and 600 * 0.25 = 150. The viewport checked
    // next stays at the real size.
    EXPECT_EQ(renderer.Only("virtual").back(), "virtual 400 150");
    EXPECT_EQ(renderer.viewport.Width, 800u);
    EXPECT_EQ(renderer.viewport.Height, 600u);
}

TEST_F(FakeRendererApp, SizeAndRendererEvents)
{
    // The event is sent without a size; the application reads the new one from the renderer, so it
    // is set there first.
    renderer.width = 800;
    renderer.height = 600;
    tXFrameEvent event;
    event.type = tXFrameEvent::kSizeChanged;
    app.SendEvent(event);
    // Fixed size in a window: the start-up picture, centred by the offset.
    EXPECT_EQ(app.windowRect, tRect(0, 0, 640, 480));
    // Half of what is left over on each side: (800 - 640) / 2 and (600 - 480) / 2.
    EXPECT_EQ(renderer.offset, tPoint(80, 60));
    EXPECT_EQ(app.displayMode.Width, 800u);

    // Full screen: the whole picture scaled onto the output, not moved by an offset.
    renderer.fullscreen = true;
    // A leftover centred rectangle, set on purpose to show that the event replaces it.
    app.windowRect = tRect(80, 60, 720, 540);
    app.SendEvent(event);
    EXPECT_EQ(app.windowRect, tRect(0, 0, 800, 600));
    EXPECT_EQ(renderer.offset, tPoint(0, 0));
    EXPECT_EQ(app.displayMode.FullScreen, 1);

    event.type = tXFrameEvent::kRendererLoaded;
    renderer.width = 1024;
    renderer.height = 768;
    app.SendEvent(event);
    EXPECT_EQ(app.displayMode.Width, 1024u);
    EXPECT_EQ(app.displayMode.Height, 768u);
    // The loaded event also passes the renderer on to the displayer, which keeps its own pointer.
    EXPECT_EQ(app.Displayer()->Renderer(), &renderer);

    // Without a renderer nothing changes.
    app.renderer = nullptr;
    event.type = tXFrameEvent::kSizeChanged;
    app.SendEvent(event);
    // Still the width from before, since there is no renderer to ask.
    EXPECT_EQ(app.displayMode.Width, 1024u);
    // The fixture clears only the application's pointer, so the displayer's has to be cleared here
    // before the renderer is destroyed.
    app.Displayer()->SetRenderer(nullptr);
}

TEST(FrameEvents, MusicLoadedStoresTheVolumeAndConsoleLinesChangeIt)
{
    TempFolder user;
    testing_fw::FakeLog log;
    TestApp app(user.path);
    app.Storage().SetAppFolder(ZIZ_FAKES_DIR);
    app.AddListener(&app);
    ASSERT_NE(app.LoadMusicPlugin("FakeMusic.dll"), nullptr);
    EXPECT_STREQ(app.GetString("Music.Volume").CStr(), "80");
    // The service is known only by its interface; the cast holds because FakeMusic.dll was loaded
    // just above.
    auto* music = static_cast<fakes::Music*>(app.MusicService());
    EXPECT_EQ(music->volume, 80);

    tXFrameEvent line;
    line.type = tXFrameEvent::kConsoleLine;
    line.text = "Music.Volume=40";
    app.SendEvent(line);
    // The line has to reach the playing back end at once, not just the stored setting.
    EXPECT_EQ(music->volume, 40);
    EXPECT_STREQ(app.Lines().back().CStr(), "Music.Volume set to 40");
    line.text = "list settings";
    app.SendEvent(line);
    // The listing shows the new value, so the setting and the back end agree.
    EXPECT_STREQ(app.Lines().back().CStr(), "Music.Volume=40");
    // Puts the music library away while the log that receives its notices still exists.
    app.ReleaseDevices();
}

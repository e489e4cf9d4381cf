/*
 * Checks what the application registers, what its run returns and how it takes settings from
 * outside. Construction alone registers the services and event names, and destruction takes them
 * back, which the tests see by looking services up by name. Run is led into its failing paths with
 * a missing project, a start-up hook that returns false or a folder without back ends, and the
 * results -1 and 1 tell these apart. The remaining tests feed in command-line switches and
 * WM_COPYDATA messages, then read the debug service and the registry.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/framework/app/AppTest.h"
#include "foundation/LogCapture.h"
#include "tests/framework/AssetProject.h"

using apptest::ServiceNamed;
using apptest::TempFolder;
using apptest::TestApp;

namespace {

// Looked up both while an application lives and after it is gone, so a name belongs here only if
// construction alone registers it.
const char* const kServices[] = {"ValueStorage", "Application", "FileLocator", "SubclassManager", "Window",
                                 "GUI",          "GUILoader",   "GlobalRegistry", "GlobalQueue", "ImageLoader",
                                 "Logger",       "WindowFrame"};

} // namespace

TEST(XFrameApp, RegistersServicesAndEventNamesWhileItLives)
{
    EventQueue* queue = EventQueue::Instance();
    {
        TestApp app;
        for (const char* name : kServices) {
            EXPECT_NE(ServiceNamed(name), nullptr) << name;
        }
        // The cast by way of LocalRegistry picks that base's IService part, since pointers to
        // different bases of one object need not be equal.
        EXPECT_EQ(ServiceNamed("GlobalRegistry"), static_cast<Kelb::IService*>(static_cast<LocalRegistry*>(&app)));
        EXPECT_EQ(ServiceNamed("Logger"), &app.Debug());
        // The name table and the EventIndex values run in parallel: the name at position i must
        // carry the id the application holds for index i.
        for (u32 i = 0; i < XFrameApp::kEventCount; ++i) {
            EXPECT_EQ(queue->EventId(XFrameApp::kEventNames[i]), i32(app.EventId(XFrameApp::EventIndex(i))));
        }
        // The loop goes by position alone, so this ties one enumerator to its actual text.
        EXPECT_STREQ(XFrameApp::kEventNames[XFrameApp::kInfoShuttingDown], "App.Info.ShuttingDown");
    }
    for (const char* name : kServices) {
        if (std::strcmp(name, "GUI") != 0) { // the displayer lives for the process
            EXPECT_EQ(ServiceNamed(name), nullptr) << name;
        }
    }
    // The lookup gives -1 for a name that is no longer registered.
    EXPECT_EQ(queue->EventId("App.ShutDown"), -1);
}

TEST(XFrameApp, RunWithAMissingAssetProjectReturnsMinusOne)
{
    TempFolder folder;
    TestApp app(folder.path);
    app.Storage().SetAppFolder(folder.path.c_str());
    app.assetProjectFile = "missing.assetproject";
    EXPECT_EQ(app.Run(), -1);
    // The run gave up on the project before any window was made.
    EXPECT_EQ(app.WindowHandle(), nullptr);
}

TEST(XFrameApp, ALoadedProjectIsReleasedWhenStartUpFails)
{
    testing_fw::AssetProject project;
    project.Save("game.assetproject");
    TempFolder user;
    TestApp app(user.path);
    app.Storage().SetAppFolder(project.folder.c_str());
    app.assetProjectFile = "game.assetproject";
    bool loaderDuringStartUp = false;
    app.initApp = [&](TestApp&) {
        // Noted inside the hook, as this is the only moment in the run when the test can look
        // while the project is loaded.
        loaderDuringStartUp = ServiceNamed("AssetLoader") != nullptr;
        return false;
    };
    EXPECT_EQ(app.Run(), 1);
    EXPECT_TRUE(loaderDuringStartUp);
    // The application object is still alive here, so it was Run that released the loader, not the
    // destructor.
    EXPECT_EQ(ServiceNamed("AssetLoader"), nullptr);
}

TEST(XFrameApp, FailingStartUpReturnsOneAndLeavesNoBackEnds)
{
    TempFolder folder;
    TestApp app(folder.path);
    app.Storage().SetAppFolder(folder.path.c_str()); // no back ends there
    // Starts as true, so the later check for false also proves that the hook ran.
    bool devices = true;
    app.initApp = [&](TestApp& self) {
        devices = self.InitDevices();
        return devices;
    };
    Kelb::LogCapture log;
    EXPECT_EQ(app.Run(), 1);
    EXPECT_FALSE(devices);
    EXPECT_TRUE(log.Contains("-no fallback left"));
    EXPECT_TRUE(log.Contains("An error occurred. Please rerun the setup."));
    for (const char* name : {"Renderer", "Input", "Sound", "Music"}) {
        EXPECT_EQ(ServiceNamed(name), nullptr) << name;
    }
    EXPECT_EQ(app.Renderer(), nullptr);
    // Run has cleared the current application although the object itself still exists.
    EXPECT_EQ(XFrameApp::Current(), nullptr);
    // The window stays, and the start-up line reached the console.
    EXPECT_NE(app.WindowHandle(), nullptr);
    ASSERT_FALSE(app.Lines().empty());
    EXPECT_STREQ(app.Lines().back().CStr(), "XFrameApp Morvane 1.0 InitInstance done");
}

TEST(XFrameApp, WinMainReturnsTheRunResult)
{
    // Without a registered application there is nothing to run. Below, constructing a TestApp is
    // enough for WinMain to find it, and the -1 of its Run is passed on.
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), 1); // no "Application"
    TempFolder folder;
    TestApp app(folder.path);
    app.assetProjectFile = "missing.assetproject";
    app.Storage().SetAppFolder(folder.path.c_str());
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(app.windowParameters.width, 640u); // filled by the game's hook
    EXPECT_EQ(app.windowParameters.iconId, 106u);
}

TEST(XFrameApp, LogSwitchesFromTheCommandLine)
{
    TempFolder folder;
    TestApp app(folder.path);
    // Alpha and Beta come from one switch, split at the comma. The switches with nothing after the
    // colon must not enable an output with an empty name.
    app.arguments = {"/log:Alpha,Beta", "/logtofile:Gamma", "/log:", "/LOG:Delta", "/logtofile:", "x"};
    EXPECT_EQ(app.InitInstance(), 0);
    DebugService& debug = app.Debug();
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        EXPECT_TRUE(debug.IsHostOutputEnabled(name)) << name;
    }
    EXPECT_FALSE(debug.IsFileOutputEnabled("Alpha"));
    // /logtofile turns on both outputs for Gamma, while /log gave Alpha the host output only.
    EXPECT_TRUE(debug.IsFileOutputEnabled("Gamma"));
    EXPECT_FALSE(debug.IsFileOutputEnabled("Delta"));
    EXPECT_FALSE(debug.IsFileOutputEnabled(""));
}

TEST(XFrameApp, CopyDataSetsRegistryValues)
{
    TempFolder folder;
    TestApp app(folder.path);
    ASSERT_EQ(app.InitInstance(), 0);
    HWND hwnd = app.WindowHandle();
    ASSERT_NE(hwnd, nullptr);
    // The count is passed separately from the text so that a test can make the two disagree.
    // SendMessageA returns after the window has handled the message, so the registry can be read
    // straight away.
    auto send = [&](const char* text, DWORD count) {
        COPYDATASTRUCT data {0, count, const_cast<char*>(text)};
        return SendMessageA(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    };
    // The count includes the terminating zero.
    auto sendText = [&](const char* text) { return send(text, DWORD(std::strlen(text) + 1)); };

    EXPECT_EQ(sendText("[set]Music.Volume=50"), 1);
    EXPECT_STREQ(app.GetString("Music.Volume").CStr(), "50");
    EXPECT_EQ(app.MusicVolume(), 50); // through the registry's change callback
    EXPECT_EQ(sendText("[set]=empty key"), 1);
    EXPECT_STREQ(app.GetString("").CStr(), "empty key");
    // Only the first equals sign separates key from value, so the value keeps the second one.
    EXPECT_EQ(sendText("[set]a=b=c"), 1);
    EXPECT_STREQ(app.GetString("a").CStr(), "b=c");

    // The next four messages must add nothing: no equals sign, no opening bracket, a null pointer
    // with a count of 5, and good text with a count of 0. Each is still answered with 1, so the
    // result does not tell whether a value was set.
    const size_t before = app.Values().size();
    EXPECT_EQ(sendText("[set]no equals sign"), 1);
    EXPECT_EQ(sendText("set]k=v"), 1);
    EXPECT_EQ(send(nullptr, 5), 1);
    EXPECT_EQ(send("[set]k=v", 0), 1);
    EXPECT_EQ(app.Values().size(), before);

    // The byte count bounds the text: nothing beyond it is read.
    const char unterminated[] = {'[', 's', 'e', 't', ']', 'q', '=', '1', '2', 'X', 'Y'};
    // The nine bytes are the five of "[set]" and the four of "q=12". X and Y lie beyond the count,
    // and the array has no terminating zero that could stop a longer read.
    EXPECT_EQ(send(unterminated, 9), 1);
    EXPECT_STREQ(app.GetString("q").CStr(), "12");
}

// The application object: construction, destruction, the run operation, start-up and
// the framework and queue events.
#include "framework/FrameApp.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Common/Grafik/ImageFormatManager.h"
#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/MemoryStream.h"
#include "foundation/FrameTimer.h"
#include "foundation/SaveFile.h"
#include "framework/AssetLoader.h"
#include "framework/GUIHooks.h"

using Kelb::Gamebase::InstallGUIHooks;
using Kelb::Gamebase::ReleaseGUIBackgrounds;

namespace {

Kelb::IEnvironment* Services()
{
    return Kelb::Service::Environment::Instance();
}

} // namespace

const char* const XFrameApp::kEventNames[XFrameApp::kEventCount] = {
    "App.ChangeState", "App.PushState",         "App.PushStateOnStack", "App.PopState",     "App.PopAnyState",
    "App.ShutDown",    "App.Info.ShuttingDown", "Renderer.Initialised", "Renderer.Released"};

XFrameApp::XFrameApp()
    : displayer(GUIComponentDisplayer::Instance()), guiLoader(displayer), windowClassName("XFrameWndClass"),
      instance(GetModuleHandleA(nullptr))
{
    SetAnimationTable(&animations);
    InstallGUIHooks();

    Kelb::IEnvironment* environment = Services();
    environment->AddListener(Kelb::EnvironmentListener::Of<&XFrameApp::OnEnvironmentEvent>(this));
    environment->SetService("GlobalRegistry", static_cast<LocalRegistry*>(this));
    environment->SetService("GlobalQueue", static_cast<IEventQueue*>(EventQueue::Instance()));
    environment->SetService("ImageLoader", Kelb::Graphic::ImageFormatManager::Instance());
    environment->SetService("Logger", &debugService);
    environment->SetService("WindowFrame", static_cast<Kelb::Service::Service*>(&renderFrame));

    EventQueue* queue = EventQueue::Instance();
    for (u32 i = 0; i < kEventCount; ++i) {
        eventIds[i] = queue->RegisterEvent(kEventNames[i]);
    }
    displayer->SetFrameEventProducer(this);
    queue->AddListener(this);
    // The files saved while the application runs go through its writer.
    writes.MakeCurrent();
}

namespace {

XFrameApp* g_exitGuarded = nullptr;

// Registered after every load of back ends, so it runs before what their loading
// registered for exit: the application ends in order while they are still there.
void ShutDownAtExit()
{
    XFrameApp* app = g_exitGuarded;
    g_exitGuarded = nullptr;
    if (app && !app->HasShutDown()) {
        std::fprintf(stderr, "XFrameApp: the program is ending during the run; shutting down in order\n");
        DebugLog("XFrameApp: exit during the run, shutting down");
        app->ShutDown();
    }
    if (app) {
        // An application object that outlives exit() (not a static one) must not leave
        // services behind that name objects destroyed at exit.
        app->LeaveEnvironment();
    }
}

// The services the application and its framework registered.
const char* const kOwnServices[] = {"GlobalRegistry", "GlobalQueue", "ImageLoader", "SubclassManager", "Logger",
                                    "WindowFrame",    "Window",      "ValueStorage", "Application",     "FileLocator"};

} // namespace

void XFrameApp::LeaveEnvironment()
{
    Kelb::IEnvironment* environment = Services();
    for (const char* name : kOwnServices) {
        environment->RemoveService(name);
    }
}

void XFrameApp::GuardExit()
{
    g_exitGuarded = this;
    std::atexit(&ShutDownAtExit);
}

XFrameApp::~XFrameApp()
{
    if (g_exitGuarded == this) {
        g_exitGuarded = nullptr;
    }
    // What is saved from here on is saved at once; what waits is written before the writer
    // goes (the game's own part of the object is gone: how those saves end is not told).
    writes.Leave();
    writes.WaitAll();
    EventQueue* queue = EventQueue::Instance();
    queue->RemoveListener(this);
    RemoveListener(this);
    ForgetApplicationPointer();
    // A run that did not end through the shut-down sequence leaves states, back ends,
    // assets and window; the states go first, while what they use is still there.
    stateManager.PopAllStates();
    ReleaseDevices();
    ReleaseGUIBackgrounds();
    if (!shutDown) {
        ReleaseAssets();
    }
    if (mainWindow && IsWindow(mainWindow)) {
        window.Subclass().RemoveHandler("MainApp");
        DestroyWindow(mainWindow);
    }
    mainWindow = nullptr;
    window.SetHandle(nullptr);
    if (classRegistered) {
        UnregisterClassA(windowClassName.CStr(), instance);
    }
    if (displayer->FrameEventProducer() == this) {
        displayer->SetFrameEventProducer(nullptr);
    }
    displayer->SetRenderer(nullptr);
    // The displayer outlives the application: it must not keep the stack as a listener.
    displayer->RemoveListener(&stateManager);

    for (u32 i = 0; i < kEventCount; ++i) {
        queue->UnregisterEvent(eventIds[i]);
    }
    Kelb::IEnvironment* environment = Services();
    for (const char* name : {"GlobalRegistry", "GlobalQueue", "ImageLoader", "SubclassManager", "Logger",
                             "WindowFrame", "Window"}) {
        environment->RemoveService(name);
    }
    environment->RemoveListener(Kelb::EnvironmentListener::Of<&XFrameApp::OnEnvironmentEvent>(this));
}

// Run and start-up

i32 XFrameApp::Run()
{
    if (assetProjectFile.Length()) {
        const Kelb::String path = AppPath(assetProjectFile);
        if (!Morvane::Asset::XAssetLoader::Instance()->LoadAssets(path.CStr())) {
            DebugLog("XFrameApp::Run asset project %s could not be loaded", path.CStr());
            // The folder as the user gave it (or the program's own).
            TellUser(Win::Util::FileExists(path) ? "The game data in %s cannot be loaded: %s is damaged"
                                                 : "There is no game data in %s: %s is missing",
                     valueStorage.AppFolder().CStr(), assetProjectFile.CStr());
            return -1;
        }
    }
    if (const i32 result = InitInstance()) {
        // A game that asked to quit during its start-up still ends in order.
        if (started) {
            ShutDown();
            FinishRun();
        }
        return result;
    }
    MainLoop();
    return FinishRun();
}

i32 XFrameApp::FinishRun()
{
    FinishWrites();
    if (menu) {
        DestroyMenu(menu);
        menu = nullptr;
    }
    ReleaseDevices();
    return exitCode;
}

void XFrameApp::LoadConfigFile()
{
    // A configuration that cannot be read, or is of another form, is kept for the program that
    // wrote it; one of this form that is damaged is replaced at shut-down.
    const Kelb::String path = UserDataPath("morvane.cfg");
    Kelb::IO::FileStream config(path, kStreamRead);
    if (config.IsGood() ? IsOtherConfigForm(config) : Win::Util::FileExists(path)) {
        Kelb::IO::KeepFile(path);
        configKept = 1;
        TellUser("The engine configuration %s cannot be read; it is kept and the default keys and volumes are used",
                 path.CStr());
    }
    // What was read is on file, so a copy of the game that changed nothing writes nothing over
    // what another copy wrote meanwhile. A missing or damaged file is written at shut-down.
    configOnFile.clear();
    if (LoadConfig(config) && !configKept)
        ConfigBytes(configOnFile);
}

bool XFrameApp::ConfigBytes(std::vector<u8>& bytes)
{
    ByteBuffer buffer;
    MemoryStream stream(buffer, kStreamWrite);
    bytes.clear();
    if (!SaveConfig(stream))
        return false;
    bytes.assign(buffer.Data(), buffer.Data() + buffer.Size());
    return true;
}

bool XFrameApp::SaveConfigFile()
{
    const Kelb::String path = UserDataPath("morvane.cfg");
    std::vector<u8> bytes;
    if (!ConfigBytes(bytes)) {
        DebugLog("XFrameApp::ShutDown %s could not be written: its content cannot be put together", path.CStr());
        return false;
    }
    // Written only when it differs from what was read or last written.
    if (bytes == configOnFile)
        return true;
    // What is handed to the writer counts as on file until its save is known to have failed.
    configOnFile = bytes;
    const u64 asked = ++configSaves;
    // -1 while the save waits.
    auto ended = std::make_shared<int>(-1);
    Kelb::IO::SaveLater(path, std::move(bytes), 0, [this, path, ended, asked](const Kelb::IO::SaveOutcome& outcome) {
        *ended = outcome.ok ? 1 : 0;
        if (!outcome.ok) {
            DebugLog("XFrameApp::ShutDown %s could not be written: %s", path.CStr(),
                     Kelb::IO::SaveFailureReason(outcome.error).CStr());
            if (asked == configSaves)
                configOnFile.clear();
        }
    });
    return *ended != 0;
}

u32 XFrameApp::DeliverWrites()
{
    return writes.Deliver();
}

bool XFrameApp::FinishWrites()
{
    u32 failures = 0;
    u32 delivered = 0;
    // How a save ended may ask for another.
    do {
        writes.WaitAll();
        u32 failed = 0;
        delivered = writes.Deliver(&failed);
        failures += failed;
    } while (delivered != 0 && writes.PendingCount() != 0);
    return failures == 0;
}

i32 XFrameApp::InitInstance()
{
    const DWORD style = windowParameters.fixedSize ? kFixedStyle : kResizableStyle;
    CreateAppWindow(style, i32(windowParameters.width), i32(windowParameters.height), windowParameters.title, 0,
                    windowParameters.iconId, 0);
    LoadConfigFile();
    windowRect = tRect(0, 0, i32(windowParameters.width), i32(windowParameters.height));
    if (windowParameters.fixedSize) {
        displayMode.Width = windowParameters.width;
        displayMode.Height = windowParameters.height;
    } else if (displayMode.Width && displayMode.Height) {
        windowRect = tRect(0, 0, i32(displayMode.Width), i32(displayMode.Height));
    }
    for (const Kelb::String& argument : arguments) {
        debugService.ApplySwitch(argument);
    }
    PaintLoadingScreen();
    Print("XFrameApp Morvane 1.0 InitInstance done");
    AddListener(this);

    if (InitApp()) {
        started = 1;
        ResetFrameTime();
        return exitCode;
    }
    ReleaseAssets();
    LoadRenderer(nullptr);
    LoadInputPlugin(nullptr);
    LoadSoundPlugin(nullptr);
    LoadMusicPlugin(nullptr);
    ForgetApplicationPointer();
    return 1;
}

void XFrameApp::ResetFrameTime()
{
    timing.Reset(FrameTimer(kTimerAbsoluteTime));
}

void XFrameApp::PrepareGUIAndTiles()
{
    using namespace Morvane::Asset;
    auto* loader = dynamic_cast<IAssetLoader*>(Services()->Service("AssetLoader"));
    if (!loader) {
        return;
    }
    if (Kelb::Strings::XMLElement* group = loader->Element(kAssetGUIComponent, -1)) {
        Kelb::Database::Table* table = database.GetTable(group->Attribute("TextTable"));
        guiLoader.Initialize(*group, table, this);
    }
    ResetAnimatedTiles();
}

void XFrameApp::OnEnvironmentEvent(i32 code, const char* name, const char* text, Kelb::IService*)
{
    using namespace Morvane::Asset;
    if (code != Kelb::kServiceNotified || !name || !text || Kelb::String(name) != Kelb::String("GUI") ||
        Kelb::String(text) != Kelb::String("AssetsLoaded")) {
        return;
    }
    auto* loader = dynamic_cast<IAssetLoader*>(Services()->Service("AssetLoader"));
    Kelb::Strings::XMLElement* group = loader ? loader->Element(kAssetGUIComponent, -1) : nullptr;
    if (!group) {
        return;
    }
    displayer->SetDefaultFont(Font(group->Attribute("Font")));
    static const char* const kEdges[8] = {"EdgeTopLeft", "EdgeTop",        "EdgeTopRight", "EdgeLeft",
                                          "EdgeRight",   "EdgeBottomLeft", "EdgeBottom",   "EdgeBottomRight"};
    for (u32 i = 0; i < 8; ++i) {
        if (group->HasAttribute(kEdges[i])) {
            displayer->SetFrameSection(i, Section(group->Attribute(kEdges[i])), 0);
        }
    }
}

// Events

void XFrameApp::OnEvent(const tGlobalEvent& event)
{
    using Kelb::Gamebase::StateRequest;
    const u32 id = event.id;
    if (id == eventIds[kChangeState]) {
        stateManager.HandleRequest(StateRequest::Change, event);
    } else if (id == eventIds[kPushState]) {
        stateManager.HandleRequest(StateRequest::Push, event);
    } else if (id == eventIds[kPushStateOnStack]) {
        stateManager.HandleRequest(StateRequest::PushOnStack, event);
    } else if (id == eventIds[kPopState]) {
        stateManager.HandleRequest(StateRequest::Pop, event);
    } else if (id == eventIds[kPopAnyState]) {
        stateManager.HandleRequest(StateRequest::PopAny, event);
    } else if (id == eventIds[kShutDown]) {
        Quit(i32(event.param1));
    }
}

void XFrameApp::SendRenderFrameEvent()
{
    if (!renderer) {
        return;
    }
    Kelb::tRenderFrameEvent event;
    event.type = Kelb::tRenderFrameEvent::kRendererSet;
    event.width = renderer->Width();
    event.height = renderer->Height();
    renderFrame.SendEvent(event);
}

bool XFrameApp::ProcessEvent(const tXFrameEvent& event)
{
    switch (event.type) {
    case tXFrameEvent::kRendererLoaded: {
        const bool running = renderer && renderer->Width() != 0;
        if (running) {
            displayer->SetRenderer(renderer);
            displayMode.Width = u32(renderer->Width());
            displayMode.Height = u32(renderer->Height());
            displayMode.FullScreen = renderer->IsFullscreen() ? 1 : 0;
        }
        window.Invalidate();
        if (running) {
            SendRenderFrameEvent();
        }
        break;
    }
    case tXFrameEvent::kSizeChanged:
    case tXFrameEvent::kWindowModeSwitched: {
        if (!renderer || renderer->Width() == 0) {
            break;
        }
        const i32 width = renderer->Width();
        const i32 height = renderer->Height();
        displayMode.FullScreen = renderer->IsFullscreen() ? 1 : 0;
        if (displayMode.FullScreen) {
            DebugLog("called DetermineBestFullscreenMatch from processevent");
        } else if (windowParameters.fixedSize) {
            windowRect = tRect(0, 0, i32(windowParameters.width), i32(windowParameters.height));
        } else {
            windowRect = tRect(0, 0, width, height);
        }
        renderer->SetOutputRect(&windowRect);
        SetViewportForSize(width, height);
        if (displayMode.FullScreen) {
            ApplyFullscreenOutput();
        } else {
            const tPoint offset((width - windowRect.Width()) / 2, (height - windowRect.Height()) / 2);
            renderer->SetOffset(&offset);
        }
        displayMode.Width = u32(width);
        displayMode.Height = u32(height);
        Kelb::tRenderFrameEvent frameEvent;
        frameEvent.type = 3;
        renderFrame.SendEvent(frameEvent);
        break;
    }
    case tXFrameEvent::kConsoleLine:
        RunLine(*this, event.text);
        break;
    case tXFrameEvent::kMusicLoaded:
        if (music) {
            if (!HasKey("Music.Volume")) {
                SetInt("Music.Volume", musicVolume);
            }
            music->SetVolume(Kelb::Gamebase::ClampVolume(musicVolume));
        }
        break;
    default:
        break;
    }
    return false;
}

// The application object: the framework, the console, the listener of framework and
// queue events, the state stack, the renderer back end and the application window.
// A game derives its application class from XFrameApp; one such object exists per process.
#pragma once
#include <list>
#include <set>
#include <string>
#include <vector>

#include "backends/XRenderer.h"
#include "foundation/DebugService.h"
#include "foundation/EventQueue.h"
#include "foundation/SaveQueue.h"
#include "framework/AssetAccessors.h"
#include "framework/Console.h"
#include "framework/FrameTiming.h"
#include "framework/Framework.h"
#include "framework/GUIGameStateManager.h"
#include "gui/GUIComponent.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/Loader.h"
#include "winapi.h"

class XFrameApp : public Kelb::Gamebase::Console,
                  public EventListener<Kelb::Gamebase::tXFrameEvent>,
                  public IGlobalEventListener,
                  public Kelb::Gamebase::Framework,
                  public XAssetAccessors {
public:
    using StateManager = Kelb::Gamebase::GUIGameStateManager<XRenderer, GUIComponent>;
    using tXFrameEvent = Kelb::Gamebase::tXFrameEvent;

    // Event ids, in the order of kEventNames.
    enum EventIndex : u32 {
        kChangeState,
        kPushState,
        kPushStateOnStack,
        kPopState,
        kPopAnyState,
        kShutDown,
        kInfoShuttingDown,
        kRendererInitialised,
        kRendererReleased,
        kEventCount
    };
    static const char* const kEventNames[kEventCount];
    static constexpr const char* kSetupErrorText = "An error occurred. Please rerun the setup.";
    static constexpr const char* kSetupErrorCaption = "Initialisation Error!";
    static constexpr u32 kScreenshotScanCode = 0x3D; // F3
    static constexpr DWORD kFixedStyle = 0x10480000;     // WS_VISIBLE | WS_DLGFRAME | WS_SYSMENU
    static constexpr DWORD kResizableStyle = 0x104D0000; // ... | WS_THICKFRAME | WS_MINIMIZEBOX

    XFrameApp();
    ~XFrameApp() override;
    XFrameApp(const XFrameApp&) = delete;
    XFrameApp& operator=(const XFrameApp&) = delete;

    // Game hooks.
    virtual bool InitApp() { return true; }
    // Called on WM_DESTROY.
    virtual void ExitApp() {}
    virtual void Render(XRenderer* renderer);
    virtual void Update(f32 seconds) = 0;
    virtual void FixedUpdate() {}
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void MainLoop();

    // Framework operations.
    // Unloads the current renderer; a name loads that library (not initialised). True
    // when a name was given; success shows in Renderer().
    bool LoadRenderer(const char* libraryName) override;
    // -1: the asset project cannot be loaded; else InitInstance's failure or the exit code.
    i32 Run() override;
    // Sound, input and music, then the renderer with fallback; true when a renderer runs.
    bool InitDevices() override;
    void ReleaseDevices() override;
    void Deactivate() override { stateManager.DeactivateAll(); }
    void Activate() override { stateManager.ActivateAll(); }
    void OnKeyDown(u32 virtualKey) override;
    void OnReserved(u32) override {}
    void OnSize() override;
    void OnPaint() override;

    // Framework events; always false.
    bool ProcessEvent(const tXFrameEvent& event) override;
    // Queue events: the "App." state requests and "App.ShutDown".
    void OnEvent(const tGlobalEvent& event) override;
    void OnEnvironmentEvent(i32 code, const char* name, const char* text, Kelb::IService* service);

    XRenderer* Renderer() const { return renderer; }
    StateManager& States() { return stateManager; }
    GUIComponentDisplayer* Displayer() const { return displayer; }
    GUI::Loader& GUILoader() { return guiLoader; }
    DebugService& Debug() { return debugService; }
    u32 EventId(EventIndex index) const { return eventIds[index]; }

    // Start-up: window, configuration, log switches, loading screen, the game's InitApp.
    // The exit code on success, 1 when InitApp fails.
    i32 InitInstance();
    bool CreateAppWindow(DWORD style, i32 width, i32 height, const Kelb::String& title, u32 loadingPictureId,
                         u32 iconId, u32 menuId);
    void PrepareGUIAndTiles();
    void PaintLoadingScreen();
    // The shut-down sequence; runs once.
    void ShutDown();
    // "morvane.cfg" in the user-data folder: read at start-up, written at shut-down (handed to
    // the writer; false when its save is known to have failed). One that cannot be read or is
    // of another form is kept (not written over while the program runs).
    void LoadConfigFile();
    bool SaveConfigFile();
    // The bytes SaveConfig writes now; false when they cannot be put together.
    bool ConfigBytes(std::vector<u8>& bytes);
    // The configuration read at start-up was kept (not read, not written over).
    bool ConfigKept() const { return configKept != 0; }
    bool HasShutDown() const { return shutDown != 0; }
    // Called after back ends are loaded: an exit() from anywhere (a lost display, say)
    // then runs the shut-down sequence before the back ends' own objects are destroyed.
    void GuardExit();
    // Takes the application's and the framework's services out of the environment.
    void LeaveEnvironment();

    // Renderer and display modes.
    void DetermineBestFullscreenMatch(XDisplayMode* request);
    bool ToggleFullscreen();
    // place: the window's rectangle to go back to, in place of the centre of the screen, when it
    // has the mode's size.
    void ApplyVideoMode(i32 width, i32 height, i32 bitsPerPixel, const RECT* place = nullptr);
    void SetViewportForSize(i32 width, i32 height);
    // Full screen shows the whole picture scaled to the screen, its aspect kept.
    void ApplyFullscreenOutput();

    // Console.
    bool IsConsoleOpen() const { return consoleOpen != 0; }
    void ToggleConsole();
    void ConsoleChar(u32 character);
    void DrawConsole();
    const Kelb::String& ConsoleInput() const { return consoleInput; }

    // A failure the user should hear of (a level that does not load, a damaged savegame):
    // a log line, a line on standard error and, while it is open, a console line.
    void TellUser(const char* format, ...) KELB_PRINTF_FORMAT(2, 3);
    // A write of one kind of file ("settings.dat", "savegame.dat", "screenshot") that
    // succeeded (ok) or failed: a failure is told (as TellUser) only when it is the first
    // since the last success of that kind, so a read-only folder is reported once. True
    // when it was told.
    bool NoteWrite(const char* kind, bool ok, const char* format, ...) KELB_PRINTF_FORMAT(4, 5);
    // A back-end library of another kind or version is told as TellUser.
    void BackEndRefused(const char* why) override;

    // The application's writer (the process's current save queue): the files the game saves
    // while it runs are handed to its thread, and the frame goes on. How each save ended is told
    // at the end of the frame in which it ended (before the frame is drawn); the program waits
    // for every save still waiting before it ends.
    Kelb::IO::SaveQueue& Writes() { return writes; }
    // Tells how the saves that have ended went; the number of them.
    u32 DeliverWrites();
    // Waits for every save asked for and tells how they went; false when one of them failed.
    bool FinishWrites();
    // Each frame waits at its end for the saves it asked for, so that what is told of them comes
    // in the same frame on every run (a fixed frame time, for scripted plays).
    void SetWritesEndWithTheirFrame(bool value) { writesEndWithTheirFrame = value; }
    bool WritesEndWithTheirFrame() const { return writesEndWithTheirFrame; }

    // Own cursor.
    void DrawCursor(const tPoint& position);
    void SetCursorSection(const XTextureSection& section, const tPoint& hotSpot, u32 colour);
    void SetCursorHandle(HCURSOR cursor);
    void ClipCursorToRect(const tRect& rect);

    // Further helpers.
    HWND WindowHandle() const { return mainWindow; }
    XFont* ConsoleFont();
    void DrawText(i32 x, i32 y, const Kelb::String& text, u32 colour);
    void Present();
    void ResetFrameTime();
    const Kelb::Gamebase::FrameTiming& Timing() const { return timing; }
    u32 ScreenshotCount() const { return screenshotCounter; }
    // F3: the picture as "shotN.tga" in the user-data folder, N past the shots already
    // there (and those still being written); the place is logged, and printed on the console
    // when it is open, once the file is written. False when no picture could be taken or
    // its save is known to have failed.
    bool SaveScreenshot();
    Kelb::String NextScreenshotPath();
    // How a screenshot's save went (reason: why it failed).
    void TellScreenshot(const std::string& shown, bool saved, const Kelb::String& reason);

    // The application the window class procedure serves.
    static XFrameApp* Current();

protected:
    // One active pass after the message pump: time, fixed steps, updates, events, frame.
    void RunActivePass();
    void DrawFrame();
    i32 FinishRun();
    void UnloadRenderer();
    void SendRenderFrameEvent();
    XRectList* RectList(XRectList& list) { return list.empty() ? nullptr : &list; }

    void ForgetApplicationPointer();
    static LRESULT CALLBACK ClassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT MainAppHandler(void* user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCopyData(const COPYDATASTRUCT* data);

    GUIComponentDisplayer* displayer = nullptr;
    GUI::Loader guiLoader;
    StateManager stateManager;
    u8 popupStyle = 0;
    Kelb::String windowClassName;
    u32 eventIds[kEventCount] = {};
    DebugService debugService;
    Kelb::Gamebase::FrameTiming timing;
    u32 screenshotCounter = 0;
    Kelb::String consoleInput;
    u32 iconId = 0;
    u32 loadingPictureId = 0;
    XTextureSection cursorSection;
    XFont* consoleFont = nullptr;
    tPoint cursorHotSpot;
    tRect cursorClipRect;
    tRect cursorClipScreen;
    u8 consoleOpen = 0;
    XRenderer* renderer = nullptr;
    XRectList sourceRects;
    XRectList destRects;
    u32 cursorColour = 0xFFFFFFFF;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    u8 shutDown = 0;
    u8 started = 0;
    // The screen size of full screen, and where the window was before it.
    tPoint fullscreenSize;
    RECT placementBeforeFullscreen {};
    u8 classRegistered = 0;
    // Kinds of file whose last write failed (and was told).
    std::set<std::string> failedWrites;
    u8 configKept = 0;
    // What morvane.cfg was last read or written with (handed to the writer); empty when that is
    // not known, so that the next shut-down writes it.
    std::vector<u8> configOnFile;
    u64 configSaves = 0;
    bool writesEndWithTheirFrame = false;
    // Last of the members: destroyed first, it writes what still waits while the rest stands.
    Kelb::IO::SaveQueue writes;
};

// The program entry: fills the start-up settings of the service "Application" and runs
// it; its result is the run operation's (1 when there is no such service).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// Loading the renderer with fallback, display modes, window and full screen, and the
// mapping of the picture onto the output.
#include <cmath>

#include "Common/Grafik/ImageFormat.h"
#include "foundation/DebugLog.h"
#include "framework/DisplayModes.h"
#include "framework/FrameApp.h"
#include "framework/GUIHooks.h"

// Brings up a renderer back end and keeps the display mode, the window and the mapping of the
// picture in step with it. InitDevices walks through a list of libraries, loading and initialising
// one after another until one runs. ToggleFullscreen later switches that renderer over, with
// DetermineBestFullscreenMatch on the way to full screen and ApplyVideoMode on the way back.
// SetViewportForSize sets up the output for a given size, and ApplyFullscreenOutput then replaces
// the output rectangle for full screen, so it has to run second.
bool XFrameApp::InitDevices()
{
    // The destructor calls GuardExit on each way out of the function, the failed ones included, as
    // back ends may be loaded by then.
    struct GuardOnReturn {
        XFrameApp* app;
        ~GuardOnReturn() { app->GuardExit(); }
    } guard {this};
    // A zero in either dimension discards the whole mode, including a full screen flag that was
    // set.
    if (displayMode.Width == 0 || displayMode.Height == 0) {
        displayMode.Width = 640;
        displayMode.Height = 480;
        displayMode.Format = DepthToImageFormat(16);
        displayMode.FullScreen = 0;
    }
    // A size without a format (a fixed-size window on a first run) gets the default one.
    if (displayMode.Format == 0) {
        displayMode.Format = DepthToImageFormat(16);
    }
    if (windowRect.Width() <= 0 || windowRect.Height() <= 0) {
        windowRect = tRect(0, 0, i32(displayMode.Width), i32(displayMode.Height));
    }
    // Has to come before the loop, which gives up when input or sound is missing.
    Framework::InitDevices();
    if (rendererLibraryName.Length() == 0) {
        rendererLibraryName = Kelb::Gamebase::kRendererLibraries[0];
    }
    // Kept apart because each fallback overwrites rendererLibraryName; the comparison at the end
    // decides whether the user is told of a replacement.
    const Kelb::String asked = rendererLibraryName;
    std::vector<Kelb::String> order = Kelb::Gamebase::RendererLoadOrder(rendererLibraryName);
    // Entry 0 is taken to be the library tried on the first pass, so fallbacks start at 1. With
    // three entries the loop makes at most three attempts.
    size_t next = 1;
    for (;;) {
        LoadRenderer(rendererLibraryName.CStr());
        if (!renderer) {
            if (next >= order.size()) {
                DebugLog("-no fallback left");
                DebugLog("%s: %s", kSetupErrorCaption, kSetupErrorText);
                MessageBoxA(mainWindow, kSetupErrorText, kSetupErrorCaption, MB_OK);
                return false;
            }
            rendererLibraryName = order[next++];
            continue;
        }
        // No fallback is tried here, since another renderer would not supply the missing input or
        // sound.
        if (!input || !sound) {
            DebugLog("%s: %s", kSetupErrorCaption, kSetupErrorText);
            MessageBoxA(mainWindow, kSetupErrorText, kSetupErrorCaption, MB_OK);
            return false;
        }
        const i32 bits = i32(ImageFormatToDepth(displayMode.Format));
        // The window gets its size before the renderer is initialised on it.
        ApplyVideoMode(i32(displayMode.Width), i32(displayMode.Height), bits);
        if (!renderer->Initialize(i32(displayMode.Width), i32(displayMode.Height), bits, mainWindow,
                                  Kelb::Service::Environment::Instance())) {
            DebugLog("RenderClass Initialize failed");
            if (next >= order.size()) {
                DebugLog("-no fallback left");
                return false;
            }
            // The failed renderer is still loaded at this point; LoadRenderer unloads it at the
            // start of the next pass.
            rendererLibraryName = order[next++];
            continue;
        }
        if (displayMode.FullScreen) {
            XDisplayMode request;
            request.Width = windowParameters.width;
            request.Height = windowParameters.height;
            request.Format = renderer->ImageFormat();
            request.FullScreen = 1;
            DetermineBestFullscreenMatch(&request);
            fullscreenSize = tPoint(i32(request.Width), i32(request.Height));
            renderer->SetMode(&request);
        }
        renderer->SetOutputRect(&windowRect);
        // The renderer may run at another size than the one asked for, so its own figures are
        // stored and used from here on.
        displayMode.Width = u32(renderer->Width());
        displayMode.Height = u32(renderer->Height());
        if (windowedMode.Width == 0 || windowedMode.Height == 0) {
            // No window mode to return to yet: the one we start in.
            windowedMode = displayMode;
            windowedMode.FullScreen = 0;
        }
        displayer->SetSize(tPoint(renderer->Width(), renderer->Height()), displayer->GetVirtualSize());
        SetViewportForSize(renderer->Width(), renderer->Height());
        if (renderer->IsFullscreen()) {
            ApplyFullscreenOutput();
        }
        // The drawing surface now has its size.
        SendRenderFrameEvent();
        if (!(rendererLibraryName == asked)) {
            TellUser("The renderer %s could not be started; %s is used instead", asked.CStr(),
                     rendererLibraryName.CStr());
        }
        return true;
    }
}

void XFrameApp::UnloadRenderer()
{
    if (renderer) {
        // Textures made through the renderer go while it is there.
        Kelb::Gamebase::ReleaseGUIBackgrounds();
        if (displayer->Renderer() == renderer) {
            displayer->SetRenderer(nullptr);
        }
        // The font came from this renderer and must not be used after it; ConsoleFont or
        // DrawConsole fetches a new one from the next renderer.
        consoleFont = nullptr;
        renderer->Release();
        Kelb::Service::Environment::Instance()->RemoveService("Renderer");
        renderer = nullptr;
    }
    // The library goes last because the code of the renderer's Release lives in it.
    if (rendererLibrary) {
        FreeLibrary(rendererLibrary);
        rendererLibrary = nullptr;
    }
}

bool XFrameApp::LoadRenderer(const char* libraryName)
{
    UnloadRenderer();
    if (!libraryName) {
        SendFrameEvent(tXFrameEvent::kRendererLoaded);
        return false;
    }
    rendererLibrary = LoadBackEndLibrary(libraryName);
    if (rendererLibrary) {
        renderer = BackEndInterface<XRenderer>(rendererLibrary, libraryName, kRendererBackEnd,
                                               kRendererInterfaceVersion);
        if (renderer) {
            Kelb::Service::Environment::Instance()->SetService("Renderer", renderer);
        } else {
            DebugLog("XFrameApp::LoadRenderer %s has no renderer", libraryName);
            // A library without a usable renderer is freed at once, so a set rendererLibrary after
            // this point means that renderer is set too.
            FreeLibrary(rendererLibrary);
            rendererLibrary = nullptr;
        }
    } else {
        DebugLog("XFrameApp::LoadRenderer %s could not be loaded", libraryName);
    }
    // Sent after a failed load as well, so a listener has to check Renderer() before using it.
    SendFrameEvent(tXFrameEvent::kRendererLoaded);
    SendRenderFrameEvent();
    if (rendererLibrary) {
        GuardExit();
    }
    return true;
}

void XFrameApp::ReleaseDevices()
{
    // The renderer was brought up after the framework's devices and is taken down before them.
    UnloadRenderer();
    Framework::ReleaseDevices();
}

// Without a renderer or a list of modes the request stays as the caller filled it, and the caller
// goes on with that.
void XFrameApp::DetermineBestFullscreenMatch(XDisplayMode* request)
{
    if (!renderer || !request) {
        return;
    }
    const u32 count = renderer->DisplayModeCount();
    std::vector<XDisplayMode> modes(count);
    // The second argument is the size of the buffer in bytes, not the number of modes.
    if (count == 0 || !renderer->EnumDisplayModes(modes.data(), u32(count * sizeof(XDisplayMode)))) {
        DebugLog("failed to retrieve modes");
        return;
    }
    bool exact = false;
    *request = Kelb::Gamebase::BestFullscreenMatch(*request, modes, windowParameters.width, windowParameters.height,
                                                   &exact);
    // Changes windowRect as a side effect. Both InitDevices and ToggleFullscreen pass windowRect
    // to SetOutputRect after this call, so that order has to stay.
    if (!exact && windowParameters.fixedSize) {
        windowRect = Kelb::Gamebase::CentredRect(request->Width, request->Height, windowParameters.width,
                                                 windowParameters.height);
    }
}

// The result is the state reached, true for full screen, and not whether the switch worked.
// kWindowModeSwitching goes out before each attempt, kWindowModeSwitched only when SetMode
// succeeded.
bool XFrameApp::ToggleFullscreen()
{
    if (!renderer) {
        return false;
    }
    SendFrameEvent(tXFrameEvent::kWindowModeSwitching);
    XDisplayMode mode;
    mode.Width = u32(renderer->Width());
    mode.Height = u32(renderer->Height());
    mode.Format = renderer->ImageFormat();
    mode.FullScreen = renderer->IsFullscreen() ? 0 : 1;
    if (!mode.FullScreen) {
        windowRect = tRect(0, 0, i32(windowParameters.width), i32(windowParameters.height));
        mode = Kelb::Gamebase::WindowModeToRestore(windowedMode, windowParameters.width, windowParameters.height,
                                                   renderer->ImageFormat());
    } else {
        // Saved before the match below overwrites mode with the full screen size; the way back
        // starts from this copy.
        windowedMode = mode;
        windowedMode.FullScreen = 0;
        // Left empty when there is no window to measure. An empty rectangle does not match the
        // window's size in ApplyVideoMode, which then centres the window.
        placementBeforeFullscreen = RECT {};
        if (mainWindow) {
            GetWindowRect(mainWindow, &placementBeforeFullscreen);
        }
        DebugLog("called DetermineBestFullscreenMatch from ToggleFullscreen");
        DetermineBestFullscreenMatch(&mode);
        fullscreenSize = tPoint(i32(mode.Width), i32(mode.Height));
    }
    renderer->SetOutputRect(&windowRect);
    if (renderer->SetMode(&mode)) {
        if (renderer->IsFullscreen()) {
            // The picture keeps its own size; the output scales it onto the screen.
            SetViewportForSize(renderer->Width(), renderer->Height());
            ApplyFullscreenOutput();
        } else {
            // Back where it was before full screen (in place of the centred place of a new mode),
            // asked once: each place asked goes to the window manager, which may still be
            // giving the window back.
            ApplyVideoMode(i32(mode.Width), i32(mode.Height), i32(ImageFormatToDepth(mode.Format)),
                           &placementBeforeFullscreen);
        }
        SendFrameEvent(tXFrameEvent::kWindowModeSwitched);
    } else {
        SetViewportForSize(i32(mode.Width), i32(mode.Height));
    }
    // Read back from the renderer, so a refused switch leaves the flag at the real state.
    displayMode.FullScreen = renderer->IsFullscreen() ? 1 : 0;
    return displayMode.FullScreen != 0;
}

void XFrameApp::ApplyVideoMode(i32 width, i32 height, i32 bitsPerPixel, const RECT* place)
{
    if (renderer && renderer->IsFullscreen()) {
        XDisplayMode mode;
        mode.Width = u32(width);
        mode.Height = u32(height);
        mode.Format = DepthToImageFormat(u32(bitsPerPixel));
        mode.FullScreen = 1;
        renderer->SetMode(&mode);
    } else {
        if (mainWindow) {
            // Starts as the client area and is widened by the frame and menu, which can make left
            // and top negative. Only the differences are used, as the outer size.
            RECT rect {0, 0, width, height};
            const DWORD style = DWORD(GetWindowLongA(mainWindow, GWL_STYLE));
            const DWORD exStyle = DWORD(GetWindowLongA(mainWindow, GWL_EXSTYLE));
            AdjustWindowRectEx(&rect, style, GetMenu(mainWindow) != nullptr, exStyle);
            const i32 w = rect.right - rect.left;
            const i32 h = rect.bottom - rect.top;
            // A place of another size (or none known) gives way to the centre.
            const bool placed = place && place->right - place->left == w && place->bottom - place->top == h;
            // On a screen 1024 wide, an outer width of 646 without a matching place gives x =
            // (1024 - 646) / 2 = 189.
            const i32 x = placed ? place->left : (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
            const i32 y = placed ? place->top : (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
            RECT current {};
            GetWindowRect(mainWindow, &current);
            // A window already in place is left alone, which saves a needless request to the
            // window manager.
            if (current.left != x || current.top != y || current.right - current.left != w ||
                current.bottom - current.top != h) {
                SetWindowPos(mainWindow, nullptr, x, y, w, h, SWP_NOZORDER);
            }
        }
        SetViewportForSize(width, height);
    }
    displayMode.Width = u32(width);
    displayMode.Height = u32(height);
    displayer->SetSize(tPoint(width, height), displayer->GetVirtualSize());
}

void XFrameApp::ApplyFullscreenOutput()
{
    if (!renderer) {
        return;
    }
    // fullscreenSize holds the mode chosen for full screen; while it is still zero, the renderer's
    // own size stands in.
    const u32 width = fullscreenSize.x > 0 ? u32(fullscreenSize.x) : u32(renderer->Width());
    const u32 height = fullscreenSize.y > 0 ? u32(fullscreenSize.y) : u32(renderer->Height());
    windowRect = Kelb::Gamebase::KeepAspectRect(windowParameters.width, windowParameters.height, width, height);
    renderer->SetOutputRect(&windowRect);
    const tPoint none(0, 0);
    renderer->SetOffset(&none);
}

void XFrameApp::SetViewportForSize(i32 width, i32 height)
{
    if (!renderer) {
        return;
    }
    // With a kept aspect only the output rectangle changes; the virtual size and the viewport stay
    // as they are.
    if (windowParameters.keepAspect) {
        windowRect = Kelb::Gamebase::KeepAspectRect(windowParameters.width, windowParameters.height, u32(width),
                                                    u32(height));
        renderer->SetOutputRect(&windowRect);
        return;
    }
    const tRect output(0, 0, width, height);
    renderer->SetOutputRect(&output);
    tPoint virtualSize(width, height);
    // A scaleX of zero means no scaling, and the virtual size equals the output. With both factors
    // at 0.5, an output of 801 x 600 gives 400 x 300, as fractions are cut off.
    if (windowParameters.scaleX != 0.0f) {
        virtualSize = tPoint(i32(std::trunc(f32(width) * windowParameters.scaleX)),
                             i32(std::trunc(f32(height) * windowParameters.scaleY)));
    }
    renderer->SetVirtualSize(&virtualSize);
    XViewport viewport;
    // Read first so that the viewport's other fields keep their values; only width and height are
    // replaced.
    renderer->GetViewport(&viewport);
    viewport.Width = u32(width);
    viewport.Height = u32(height);
    renderer->SetViewport(&viewport);
}

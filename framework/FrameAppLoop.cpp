// The main loop, the drawing of a frame, the paint handler, the own cursor and the
// shut-down sequence.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormat.h"
#include "Common/Grafik/ImageFormats.h"
#include "backends/XInput.h"
#include "foundation/DebugLog.h"
#include "foundation/FileUtil.h"
#include "foundation/FileStream.h"
#include "foundation/Formatter.h"
#include "foundation/FrameTimer.h"
#include "framework/FrameApp.h"

void XFrameApp::MainLoop()
{
    if (quitRequested) {
        ShutDown();
        return;
    }
    MSG message {};
    for (;;) {
        if (active) {
            bool ended = false;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
                const BOOL result = GetMessageA(&message, nullptr, 0, 0);
                if (result == 0 || result == -1) {
                    ended = true;
                    break;
                }
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            if (ended) {
                break;
            }
            RunActivePass();
        } else {
            const BOOL result = GetMessageA(&message, nullptr, 0, 0);
            if (result == 0 || result == -1) {
                break;
            }
            if (!IsDialogMessageA(GetParent(message.hwnd), &message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        if (quitRequested) {
            break;
        }
    }
    // However the loop ends, states, configuration and back ends are put away in order.
    ShutDown();
}

void XFrameApp::RunActivePass()
{
    const f64 now = FrameTimer(kTimerAbsoluteTime);
    const f32 elapsed = f32(FrameTimer(kTimerElapsedTime));
    const f32 dt = timing.Advance(now, elapsed, consoleOpen != 0, [this] {
        stateManager.FixedUpdate();
        FixedUpdate();
        ProcessQueued();
    });
    if (input) {
        input->Update(dt);
        if (renderer && input->KeyPressed(kScreenshotScanCode)) {
            SaveScreenshot();
        }
    }
    stateManager.Update(dt);
    Update(dt);
    AdvanceAnimatedTiles(dt);
    ProcessQueued();
    EventQueue::Instance()->ProcessQueue();
    // The saves go on beside the frames; those that have ended are told before this frame
    // is drawn (with a fixed frame time, those this frame asked for are waited for).
    if (writesEndWithTheirFrame) {
        writes.WaitAll();
    }
    DeliverWrites();
    DrawFrame();
}

void XFrameApp::DrawFrame()
{
    if (!renderer || !renderer->BeginScene()) {
        return;
    }
    Render(renderer);
    if (input) {
        tPoint mouse;
        input->MousePosition(&mouse);
        DrawCursor(mouse);
    }
    if (consoleOpen) {
        DrawConsole();
    }
    renderer->EndScene();
    Present();
}

void XFrameApp::Present()
{
    if (renderer) {
        renderer->Present(RectList(sourceRects), RectList(destRects));
    }
}

void XFrameApp::Render(XRenderer* target)
{
    target->Clear(XRenderer::kClearColour, 1);
    target->SetState(1, 0, 0);
    displayer->SetRenderer(target);
    displayer->SetMousePosition(i32(displayMode.Width), i32(displayMode.Height));
    displayer->DisplayBackground();

    XViewport viewport;
    target->GetViewport(&viewport);
    const size_t depth = displayer->ClipStackSize();

    std::vector<GUI::Component*> roots;
    const std::vector<StateManager::State*> states = stateManager.States();
    for (StateManager::State* state : states) {
        target->SetViewport(&viewport);
        const tPoint origin(0, 0);
        target->SetOffset(&origin);
        const tRect clip(0, 0, target->Width(), target->Height());
        displayer->DisplayComponentClipped(state->root, &origin, &clip);
        roots.push_back(state->root);
    }
    const size_t afterStates = displayer->ClipStackSize();
    const std::vector<GUI::Component*> topLevel = displayer->Children();
    for (GUI::Component* component : topLevel) {
        // Each drawing ends by deleting what was removed meanwhile: one that went is skipped.
        if (!GUI::Component::IsLive(component) || !displayer->HasChild(component) ||
            std::find(roots.begin(), roots.end(), component) != roots.end()) {
            continue;
        }
        target->SetViewport(&viewport);
        displayer->DisplayComponent(component);
    }
    if (afterStates != depth) {
        DebugLog("Gamestate cliprects mismatch!");
    }
    if (displayer->ClipStackSize() != depth) {
        DebugLog("GUI cliprects mismatch!");
    }
    target->SetViewport(&viewport);
}

void XFrameApp::OnPaint()
{
    if (renderer) {
        DrawFrame();
        return;
    }
    if (consoleOpen) {
        DrawConsole();
        return;
    }
    PAINTSTRUCT paint {};
    HDC dc = BeginPaint(mainWindow, &paint);
    if (!dc) {
        return;
    }
    RECT client {};
    GetClientRect(mainWindow, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(std::rand() % 2 == 0 ? BLACK_BRUSH : WHITE_BRUSH)));
    EndPaint(mainWindow, &paint);
}

void XFrameApp::DrawCursor(const tPoint& position)
{
    if (!cursorHidden || !cursorVisible || !renderer) {
        return;
    }
    const tPoint at(position.x - cursorHotSpot.x, position.y - cursorHotSpot.y);
    const bool alpha = cursorSection.Texture && ImageFormatHasAlpha(cursorSection.Texture->ImageFormat());
    renderer->SetBlendMode(alpha ? XRenderer::kBlendTextureAlpha : XRenderer::kBlendOpaque);
    renderer->RenderSection(at.x, at.y, &cursorSection, cursorColour, -1, -1, -1, 0);
}

void XFrameApp::ShutDown()
{
    if (shutDown) {
        return;
    }
    shutDown = 1;
    tGlobalEvent notice;
    EventQueue::Instance()->SendEvent(kEventNames[kInfoShuttingDown], notice);
    stateManager.PopAllStates();
    SendFrameEvent(tXFrameEvent::kShuttingDown);
    SaveConfigFile();
    displayer->RemoveAll(false);
    if (renderer) {
        renderer->ShutDown();
    }
    ReleaseDevices();
    ReleaseAssets();
    HWND hwnd = mainWindow;
    if (hwnd && IsWindow(hwnd)) {
        DestroyWindow(hwnd);
        // The quit message of WM_DESTROY belongs to this run; a later loop must not see it.
        MSG quit {};
        PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    // Nothing may reach the destroyed window through the framework any more.
    mainWindow = nullptr;
    window.SetHandle(nullptr);
    // The window is gone; the program ends once every save it asked for is written.
    FinishWrites();
}

Kelb::String XFrameApp::NextScreenshotPath()
{
    // Past every shot already in the folder or still being written, so none is overwritten.
    for (;;) {
        ++screenshotCounter;
        const Kelb::String name = (Kelb::Formatter("shot%1%.tga") % screenshotCounter).Result();
        const Kelb::String path = UserDataPath(name);
        if (screenshotCounter == 0xFFFFFFFFu || (!Kelb::IO::SavePending(path) && !Win::Util::FileExists(path))) {
            return path;
        }
    }
}

void XFrameApp::TellScreenshot(const std::string& shown, bool saved, const Kelb::String& reason)
{
    // The first failure in a row reaches standard error; the others the log and the console.
    if (NoteWrite("screenshot", saved, "Screenshot %s not saved: %s", shown.c_str(), reason.CStr())) {
        return;
    }
    if (!saved) {
        DebugLog("XFrameApp::MainLoop screenshot %s not saved: %s", shown.c_str(), reason.CStr());
        if (consoleOpen) {
            Print("Screenshot %s not saved: %s", shown.c_str(), reason.CStr());
        }
        return;
    }
    DebugLog("Screenshot saved to %s", shown.c_str());
    if (consoleOpen) {
        Print("Screenshot saved to %s", shown.c_str());
    }
}

bool XFrameApp::SaveScreenshot()
{
    if (!renderer) {
        return false;
    }
    const Kelb::String path = NextScreenshotPath();
    std::string shown(path.CStr());
    std::replace(shown.begin(), shown.end(), '\\', '/');
    // The picture is taken now; the file is written beside the frames.
    Kelb::Graphic::ImageData frame;
    if (!renderer->CopyFrameToImage(&frame)) {
        TellScreenshot(shown, false, "the renderer gave no picture");
        return false;
    }
    auto ended = std::make_shared<int>(-1);
    Kelb::IO::SaveLater(
        path, [&frame](IIOStream& file) { return Kelb::Graphic::FormatTGAInstance().Write(file, &frame, nullptr); }, 0,
        [this, shown, ended](const Kelb::IO::SaveOutcome& outcome) {
            *ended = outcome.ok ? 1 : 0;
            TellScreenshot(shown, outcome.ok, Kelb::IO::SaveFailureReason(outcome.error));
        });
    return *ended != 0;
}

/*
 * Gives the screens their common helpers: access to the application and its input, menu keys,
 * events and text drawing. Key checks go through Input(), which is null without an application,
 * and then report nothing pressed. Screens do not switch state directly but raise events on the
 * shared queue. The drawing helpers fall back to the renderer's default font when a named one is
 * not found.
 */
#include "screens/GameScreen.h"

#include "backends/XInput.h"
#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/EventQueue.h"
#include "screens/NimbelApp.h"

// Copying is refused with a log line, so a caller has to expect null.
ICloneAble* GameScreen::Clone() const
{
    DebugLog("GameScreen::Clone screen %s is not copied", className.CStr());
    return nullptr;
}

// A missing key reads as 0 and cannot be told from a stored 0; values are read as decimal.
i32 GameScreen::IntParam(const char* key) const
{
    auto found = params.find(key);
    return found == params.end() ? 0 : Kelb::Convert::ToI32(found->second, 10);
}

NimbelApp* GameScreen::App()
{
    return NimbelApp::Instance();
}

XInput* GameScreen::Input()
{
    NimbelApp* app = App();
    return app ? app->InputService() : nullptr;
}

bool GameScreen::Pressed(u32 scanCode)
{
    XInput* in = Input();
    return in && in->KeyPressed(scanCode);
}

bool GameScreen::BoundPressed(GameKey key)
{
    XInput* in = Input();
    // App() needs no check of its own here: a non-null input implies an application.
    return in && in->BoundKeyPressed(App()->Key(key));
}

bool GameScreen::BoundDown(GameKey key)
{
    XInput* in = Input();
    return in && in->BoundKeyDown(App()->Key(key));
}

bool GameScreen::MenuUp()
{
    return Pressed(kScanUp) || Pressed(kScanPadUp) || BoundPressed(kKeyRotateLeft);
}

bool GameScreen::MenuDown()
{
    return Pressed(kScanDown) || Pressed(kScanPadDown) || BoundPressed(kKeyRotateRight);
}

// Has to list the same keys as MenuUp and MenuDown, since Confirm relies on it.
bool GameScreen::IsMenuMoveKey(u32 key)
{
    NimbelApp* app = App();
    return key == kScanUp || key == kScanDown || key == kScanPadUp || key == kScanPadDown ||
           (app && (key == app->Key(kKeyRotateLeft) || key == app->Key(kKeyRotateRight)));
}

// The Jump key is looked up only after BoundPressed succeeded, which implies an application.
bool GameScreen::Confirm(bool withJump)
{
    // Jump is cursor up by default: a Jump key that also moves through the menu only moves.
    const bool jump = withJump && BoundPressed(kKeyJump) && !IsMenuMoveKey(App()->Key(kKeyJump));
    return Pressed(kScanSpace) || Pressed(kScanEnter) || Pressed(kScanKeypadEnter) || Pressed(kScanPadButton1) ||
           Pressed(kScanPadButton2) || BoundPressed(kKeyFire) || jump;
}

void GameScreen::Raise(const char* event, const char* text)
{
    if (text) {
        EventQueue::Instance()->RaiseEvent(event, text, 0, 0, 0, 0);
    } else {
        EventQueue::Instance()->RaiseEvent(event, 0, 0, 0, 0);
    }
}

void GameScreen::ShutDown(i32 code)
{
    EventQueue::Instance()->RaiseEvent(kShutDown, EventParam(code), 0, 0, 0);
}

// Texture alpha blending is set at the end, whatever mode was active before.
void GameScreen::DrawVeil(XRenderer& renderer)
{
    renderer.SetBlendMode(XRenderer::kBlendTranslucent);
    renderer.SetTexture(0, nullptr);
    renderer.RenderRect(0, 0, NimbelApp::kWidth, NimbelApp::kHeight, kVeil);
    renderer.SetBlendMode(XRenderer::kBlendTextureAlpha);
}

XFont* FontOrDefault(XRenderer& renderer, const char* name)
{
    XFont* font = XFrameApp::Font(name);
    return font ? font : renderer.DefaultFont();
}

// Centres the text on x: a width of 101 at 320 starts at 270. Four black copies, one pixel off
// each way, must come before the coloured one.
void DrawOutlinedText(XRenderer& renderer, i32 x, i32 y, const std::string& text, u32 colour)
{
    XFont* font = FontOrDefault(renderer, GameScreen::kTextFont);
    const i32 width = font ? font->TextLength(text.c_str()) : 0;
    x -= width / 2;
    for (const tPoint& d : {tPoint(0, -1), tPoint(0, 1), tPoint(-1, 0), tPoint(1, 0)}) {
        renderer.RenderText(font, x + d.x, y + d.y, text.c_str(), GameScreen::kBlack, 0);
    }
    renderer.RenderText(font, x, y, text.c_str(), colour, 0);
}

void DrawOutlinedText(XRenderer& renderer, i32 x, i32 y, const Kelb::String& text, u32 colour)
{
    XFont* font = FontOrDefault(renderer, GameScreen::kTextFont);
    const i32 width = font ? font->StringLength(text) : 0;
    x -= width / 2;
    for (const tPoint& d : {tPoint(0, -1), tPoint(0, 1), tPoint(-1, 0), tPoint(1, 0)}) {
        renderer.RenderString(font, x + d.x, y + d.y, text, GameScreen::kBlack, 0);
    }
    renderer.RenderString(font, x, y, text, colour, 0);
}

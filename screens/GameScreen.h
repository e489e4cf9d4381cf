// The base of every game screen: a state of the framework's stack with its "Screen"
// component, the menu keys, the screen-change events and the outlined text.
#pragma once
#include <string>

#include "backends/XRenderer.h"
#include "framework/GameState.h"
#include "game/GameHost.h"
#include "gui/Events/EventListener.h"
#include "gui/GUIComponent.h"

class NimbelApp;
class XInput;

namespace GUI {
struct OutputEvent;
}

// A state whose root component (made by the stack, class "Screen") draws it.
template <class R, class C>
class GUIGameState : public Kelb::Gamebase::IGameState<R> {
public:
    C* Screen() const { return static_cast<C*>(this->root); }
    // After a pop: the screen is on top again.
    void ResumeWithParams(const Kelb::Gamebase::StateParams&) override { this->Resume(); }
};

class GameScreen : public GUIGameState<XRenderer, GUIComponent>, public EventListener<GUI::OutputEvent> {
public:
    // Screen changes, raised on the process-wide queue and carried out at its next flush.
    static constexpr const char* kChangeState = "App.ChangeState";
    static constexpr const char* kPushState = "App.PushState";
    static constexpr const char* kPopState = "App.PopState";
    static constexpr const char* kShutDown = "App.ShutDown";

    // Menu colours and the veil.
    static constexpr u32 kWhite = 0xFFFFFFFFu;
    static constexpr u32 kGrey = 0xFF808080u;
    static constexpr u32 kLightGrey = 0xFFC0C0C0u;
    static constexpr u32 kBlack = 0xFF000000u;
    static constexpr u32 kVeil = 0xA0000000u;
    static constexpr const char* kTextFont = "Numbers";

    // DirectInput scan codes the screens ask for.
    enum : u32 {
        kScanEscape = 1,
        kScanE = 18,
        kScanP = 25,
        kScanEnter = 28,
        kScanD = 32,
        kScanSpace = 57,
        kScanKeypadEnter = 156,
        kScanUp = 200,
        kScanLeft = 203,
        kScanRight = 205,
        kScanDown = 208,
        kScanPadUp = 221,
        kScanPadDown = 222,
        kScanPadButton1 = 223,
        kScanPadButton2 = 224,
    };

    GameScreen() = default;
    // A copy would share the stack's screen component and the screen's game: screens are
    // made only by their create routines, and Clone gives nothing.
    GameScreen(const GameScreen&) = delete;
    GameScreen& operator=(const GameScreen&) = delete;
    ICloneAble* Clone() const final;

    void FixedUpdate() final {}
    // GUI output events queued to a screen are dropped.
    bool ProcessEvent(const GUI::OutputEvent&) override { return false; }

    // An integer parameter (0 when it is missing).
    i32 IntParam(const char* key) const;

    // The application and its input; null when there is none.
    static NimbelApp* App();
    static XInput* Input();
    static bool Pressed(u32 scanCode);
    static bool BoundPressed(GameKey key);
    static bool BoundDown(GameKey key);
    // Cursor up, pad up or the bound RotateLeft key, pressed this frame.
    static bool MenuUp();
    // Cursor down, pad down or the bound RotateRight key.
    static bool MenuDown();
    // Blank, Enter, keypad Enter, the pad buttons and bound Fire; with Jump when asked,
    // unless the Jump key is also one of the menu's up and down keys.
    static bool Confirm(bool withJump);
    // An up or down key of the menus (cursor, pad, bound rotation keys).
    static bool IsMenuMoveKey(u32 key);
    static bool Back() { return Pressed(kScanEscape); }

    static void Raise(const char* event, const char* text = nullptr);
    static void ShutDown(i32 code);

    // The translucent black veil over the whole picture.
    static void DrawVeil(XRenderer& renderer);
};

// The text style of every screen: the font "Numbers" (the renderer's default font without
// it), centred on x, outlined in black.
void DrawOutlinedText(XRenderer& renderer, i32 x, i32 y, const std::string& text, u32 colour);
void DrawOutlinedText(XRenderer& renderer, i32 x, i32 y, const Kelb::String& text, u32 colour);
// A font asset, else the renderer's default font.
XFont* FontOrDefault(XRenderer& renderer, const char* name);

// A create routine of the screen factory: a new screen with its own name.
template <class T>
ICloneAble* CreateScreen()
{
    T* screen = new T();
    screen->className = T::kOwnName;
    return screen;
}

// The game's screens: title menu, intro, play, options, game over and the end with the
// credits. Each is registered by name with the screen factory (RegisterScreens).
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "game/GameSession.h"
#include "math/Iterator.h"
#include "screens/GameScreen.h"

class Unit;

// Registers every screen with GameStateFactory (overwriting), in the order "GSDone",
// "GSGame", "GSGameOver", "GSIntro", "GSMenu", "GSOptions". An explicit call, so that a
// static link keeps the screens.
void RegisterScreens();
// The first title menu, made by the application itself (its class name stays empty).
GameScreen* CreateFirstMenu();

// The title screen.
class CGSMenu : public GameScreen {
public:
    static constexpr const char* kOwnName = "GSMENU";
    static constexpr const char* kMusic = "Drummeld - Entry 2.ogg";
    static constexpr u32 kItemCount = 4;
    static constexpr const char* kItems[kItemCount] = {"Start New Game", "Continue Game", "Options", "Exit"};
    static constexpr i32 kItemY[kItemCount] = {230, 260, 290, 320};
    static constexpr const char* kBottomLines[2] = {"A game by the Kelb Games team",
                                                    "made to show its own engine at work"};

    void Init() override;
    void Exit() override;
    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;

    // The application's notices below the items, above the two bottom lines: the first two,
    // each until it has been on screen for its time (NimbelApp::ShowNotice). A notice takes two
    // lines at most, each within the width; what does not fit is cut and ends in "...".
    static constexpr u32 kShownNotices = 2;
    static constexpr u32 kNoticeLines = 2;
    static constexpr i32 kNoticeY = 350;
    static constexpr i32 kNoticeWidth = 600;
    static constexpr u32 kNoticeColour = 0xFFFFD070u;
    // The lines of a notice as the title shows them.
    static std::vector<Kelb::String> NoticeLines(Interface::IFont* font, const Kelb::String& text);

    math::Iterator::SlowingIterator TitleSlide;
    math::Iterator::SlowingIterator WordSlide;
    u32 Selection = 0;
    // Asked once when the menu opens: a savegame does not appear while it is shown.
    bool savegame = false;

private:
    void DrawNotices(XRenderer& renderer);
};

// The story before a new game, typed letter by letter.
class CGSIntro : public GameScreen {
public:
    static constexpr const char* kOwnName = "GSIntro";
    static constexpr i32 kPageCount = 4;
    static const std::vector<std::vector<std::string>>& Pages();

    void Init() override;
    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;

    f32 Clock = 0.0f;
    u32 Line = 0;
    i32 Letters = 0;
    i32 Page = 0;
    std::vector<std::string> Lines;

private:
    void Leave();
    bool left = false;
};

// Display mode, volumes and key bindings; the pause menu in the game.
class GSOptions : public GameScreen {
public:
    static constexpr const char* kOwnName = "GSOptions";
    static constexpr u32 kFirstKeyItem = 3;
    static constexpr u32 kLastKeyItem = 9;
    static constexpr u32 kResumeItem = 10;
    static constexpr u32 kQuitItem = 11;

    void Init() override;
    // Writes the settings changed here, however the screen is left (the window closed too).
    void Exit() override;
    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;

    // The items shown: 11 out of the game, 12 in it.
    u32 ItemCount() const { return InGame ? 12 : 11; }
    // The text of an item as shown now.
    Kelb::String ItemText(u32 item) const;
    i32 ItemY(u32 item) const;

    u32 Selection = 0;
    u8 Capturing = 0;
    u8 InGame = 0;

private:
    void Leave();
    void Confirmed();
    void Step(i32 direction);
};

// Shown over the play screen when the player has died.
class GSGameOver : public GameScreen {
public:
    static constexpr const char* kOwnName = "GSGameOver";

    void Init() override;
    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;

    u32 Selection = 0;

private:
    void GiveUp();
    bool left = false;
};

// The end: the closing level under a dawn sky with the closing text and credits.
class CGSDone : public GameScreen {
public:
    static constexpr const char* kOwnName = "GSDone";
    static constexpr const char* kMusic = "Vid Uvidizur - Oskeval.ogg";
    static constexpr f32 kScrollEnd = 2506.0f;
    static constexpr f32 kScrollSpeed = 30.0f;
    static constexpr i32 kLineCount = 70;
    static const std::vector<std::string>& ClosingLines();

    void Init() override;
    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;

    // The first line drawn and the y of line k at the present scroll.
    i32 FirstLine() const;
    i32 LineY(i32 k) const;

    f32 Scroll = 0.0f;
    std::vector<std::string> Lines;
    GameSession Session;

private:
    bool left = false;
};

// The play screen: one game session, played a frame per update.
class CGSGame : public GameScreen {
public:
    static constexpr const char* kOwnName = "GSGame";

    void Init() override;
    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;
    void Resume() override;

    // The level passages at the edges; true when a neighbour was loaded.
    bool PassEdges();
    void MoveCamera(f32 seconds);
    // The player control step (the player unit's own, when it offers one).
    void ControlPlayer(f32 seconds);

    // Another screen lies over the play screen: the pause menu or the game over.
    bool Covered() const;

    // Parts of the display.
    void DrawHud(XRenderer& renderer);
    // The save-spot and door hints.
    void DrawHints(XRenderer& renderer);
    void DrawBossBar(XRenderer& renderer);
    void DrawMessage(XRenderer& renderer);

    GameSession Session;
    Unit* Player = nullptr;
    u8 JumpLatch = 1;
    u8 ActionLatch = 0;
    u8 Paused = 0;
    // The application's first notice (a save that failed) is shown in the message box before
    // the level's messages and confirmed as they are, but never by a key meant for a screen
    // over this one; no script reaches it.
    // The note under a notice on how to close the box (the bound key's name for "<Fire>").
    static constexpr const char* kNoticeCloseNote = "Go on: Space or Fire (<Fire>)";

private:
    // Logs the level when the game has entered another one.
    void ReportLevel();
    // A level or the savegame that did not load: the user is told why (on standard error,
    // and on the title that replaces the game). True when that happened.
    bool LeaveOnLoadFailure(const char* what = "Cannot play on");
    // The application's first notice, or null.
    const Kelb::String* Notice() const;
    Kelb::String ReportedLevel;
};

// The lines of a message inside a width (backslash-n and line feeds break lines).
struct WrappedText {
    std::vector<Kelb::String> lines;
    i32 widest = 0;
    i32 height = 0;
};
WrappedText WrapText(Interface::IFont* font, const Kelb::String& text, i32 width);
// The nine-piece message frame, cols x rows pieces of 32 x 32 at (x, y).
void DrawMessageFrame(XRenderer& renderer, i32 x, i32 y, i32 cols, i32 rows);
// The save-spot and door types that fit a world rotation (0 for other angles).
i32 SaveSpotTypeFor(i32 rotation);
i32 DoorTypeFor(i32 rotation);
// Width of the boss bar's red part: 0 to 560, 0 when the full value is 0 or less.
i32 BossBarWidth(i32 health, i32 fullHealth);

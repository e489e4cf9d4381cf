// The play screen: start or restore a game, then one frame of play per update.
#include "backends/XInput.h"
#include "foundation/DebugLog.h"
#include "foundation/Formatter.h"
#include "game/Unit.h"
#include "game/units/Player.h"
#include "screens/NimbelApp.h"
#include "screens/PlayerControl.h"
#include "screens/Screens.h"

namespace {

// The player unit's own step; tests may install another.
PlayerControlStep controlStep = &StepPlayerControl;

} // namespace

// The step is shared by every play screen of the program. Null is allowed and switches the
// steering off, since ControlPlayer tests the pointer before the call.
void SetPlayerControlStep(PlayerControlStep step)
{
    controlStep = step;
}

PlayerControlStep GetPlayerControlStep()
{
    return controlStep;
}

// Loads first, then takes the player, runs the start script and places the camera. A failed load
// ends Init early with Player null and the screen paused.
void CGSGame::Init()
{
    Player = nullptr;
    JumpLatch = 1;
    Paused = 0;
    NimbelApp::Report("screen %s", "GSGame");
    if (IntParam("Load") == 1) {
        if (!Session.LoadGame()) {
            LeaveOnLoadFailure("Cannot continue the game");
            return;
        }
    } else {
        const i32 start = IntParam("Start");
        // Start=1 and Start=2 pick the two special levels; any other number leads to "start".
        const char* name = start == 1 ? "intro" : start == 2 ? "debug" : "start";
        if (!Session.level.Load(GameSession::LevelPath(name), &Session)) {
            // The failure has to be stored before the call below, which does nothing unless the
            // session holds one.
            Session.loadFailure = GameSession::LevelFailure(name);
            LeaveOnLoadFailure("Cannot start the game");
            return;
        }
    }
    Player = Session.player;
    Session.level.RunStartScript();
    // Tested again because the start script may itself have led to a failed load.
    if (LeaveOnLoadFailure()) {
        return;
    }
    ReportLevel();
    if (Player) {
        const vector3 p = Player->GetPosition();
        // Puts the camera right over the player, so that the first picture is already in place.
        Session.level.camera.SetPosition(vector3(p.x, p.y, Session.level.cameraDistance));
    }
}

// Lifts the pause that Update sets when it opens the options over the game.
void CGSGame::Resume()
{
    Paused = 0;
    NimbelApp::Report("screen %s resumed", "GSGame");
}

void CGSGame::Update(f32 seconds)
{
    if (Paused) {
        return;
    }
    Level& level = Session.level;
    // Scripts run on while a message box holds the level, so they can react to g_MessageConfirmed,
    // which is set below.
    Session.scripting.Update(seconds);
    if (Back()) {
        // Once the game is over, Back opens nothing, but it still uses up the frame. Otherwise the
        // pause is set along with the push, and it stands until Resume.
        if (!Session.gameOver) {
            Paused = 1;
            Raise(kPushState, "GSOptions( InGame=1 )");
        }
        return;
    }
    if (!Notice() && level.messages.empty()) {
        level.Update(seconds);
    }
    // A screen over this one (the game over) takes the keys of this frame.
    const bool confirmed = !Covered() && (Pressed(kScanSpace) || BoundPressed(kKeyFire));
    // One press closes one box: while a notice is shown the level's messages are not reached, so
    // the one behind it needs a press of its own.
    if (Notice()) {
        if (confirmed) {
            App()->ConfirmNotice();
        }
    } else if (!level.messages.empty() && (Pressed(kScanSpace) || BoundPressed(kKeyFire))) {
        level.messages.pop_front();
        Session.scripting.SetGlobalBool("g_MessageConfirmed", true);
    }
    // Taken from the session again, since the scripts and the level's update above may have put
    // another unit there.
    Player = Session.player;
    PassEdges();
    // Tested here and again after the control step, because each of them can bring a load failure;
    // the camera must not be moved for a level that did not load.
    if (LeaveOnLoadFailure()) {
        return;
    }
    ControlPlayer(seconds);
    if (LeaveOnLoadFailure()) {
        return;
    }
    if (level.viewRelease > 0.0f) {
        level.viewRelease -= seconds;
        if (level.viewRelease < 0.0f) {
            level.viewRelease = 0.0f;
        }
    }
    MoveCamera(seconds);
    ReportLevel();
}

// The pointer leads into the application's own list of notices, so fetch it anew rather than keep
// it past ConfirmNotice.
const Kelb::String* CGSGame::Notice() const
{
    const NimbelApp* app = App();
    return app && !app->Notices().empty() ? &app->Notices().front().text : nullptr;
}

bool CGSGame::LeaveOnLoadFailure(const char* what)
{
    if (!Session.loadFailure.Failed()) {
        return false;
    }
    if (NimbelApp* app = NimbelApp::Instance()) {
        app->TellUser("%s: %s; back to the title menu", what, Session.loadFailure.told.CStr());
        app->ShowNotice((Kelb::Formatter("%1%: %2%") % what % Session.loadFailure.shown).Result());
    }
    // Cleared once its texts have been used, so the next call returns false and the user is told
    // just once.
    Session.loadFailure = {};
    Player = nullptr;
    // Nothing runs on until the title menu takes over.
    Paused = 1;
    Raise(kChangeState, "GSMenu");
    return true;
}

void CGSGame::ReportLevel()
{
    const Kelb::String& name = Session.level.fileName;
    // An unnamed level is not logged, and a named one is logged again only after another has been
    // reported in between.
    if (name.Length() && !(name == ReportedLevel)) {
        ReportedLevel = name;
        NimbelApp::Report("level %s", name.CStr());
    }
}

bool CGSGame::PassEdges()
{
    Level& level = Session.level;
    // The edges are shut while the player is invulnerable, while a box is open and while movieMode
    // is set; the player may then stand outside the level without leaving it.
    if (!Player || Player->invulnerable || Notice() || !level.messages.empty() || level.movieMode != 0) {
        return false;
    }
    // Position and size are copied now, because they are needed after the load, when this player
    // may no longer exist.
    const tPoint p = Player->GetPos();
    const i32 w = Player->hitWidth, h = Player->hitHeight;
    const i32 W = level.mainLayer.Width(), H = level.mainLayer.Height();
    const Kelb::String* exit = nullptr;
    // The place on the neighbour, from the neighbour's size once it is loaded.
    enum { kLeft, kRight, kUp, kDown } side;
    // The sides are tested in the order left, right, up, down, so a player past a corner leaves
    // sideways. With 40 tiles the level is 640 pixels wide: a player 20 wide passes at x = 621,
    // not yet at 620.
    if (p.x < 0) {
        exit = &level.exitLeft;
        side = kLeft;
    } else if (p.x + w > 16 * W) {
        exit = &level.exitRight;
        side = kRight;
    } else if (p.y < 0) {
        exit = &level.exitUp;
        side = kUp;
    } else if (p.y + h > 16 * H) {
        exit = &level.exitDown;
        side = kDown;
    } else {
        return false;
    }
    // No neighbour on that side: reloading an empty name every frame helps nobody.
    if (exit->Length() == 0) {
        return false;
    }
    // A copy, since exit points into the level that LoadLevel is about to replace.
    const Kelb::String name = *exit;
    Session.LoadLevel(name);
    Player = Session.player;
    if (!Player) {
        return true;
    }
    // level refers to the session's own level, so these are now the neighbour's sizes. Leaving to
    // the left into 50 tiles puts a player 20 wide at 800 - 20 = 780, flush with the right edge
    // and not past it, so the next frame does not send him back.
    const i32 newW = level.mainLayer.Width(), newH = level.mainLayer.Height();
    switch (side) {
    case kLeft:
        Player->SetPos(16 * newW - w, p.y);
        break;
    case kRight:
        Player->SetPos(0, p.y);
        break;
    case kUp:
        Player->SetPos(p.x, 16 * newH - h);
        break;
    case kDown:
        Player->SetPos(p.x, 0);
        break;
    }
    return true;
}

void CGSGame::ControlPlayer(f32 seconds)
{
    // A notice holds the player as the world.
    if (Player && controlStep && !Notice()) {
        controlStep(Session, *Player, seconds, JumpLatch, ActionLatch);
    }
}

// Three cases: a view target draws the camera at a fixed speed, a running viewRelease leads it
// back to the player, and otherwise it sits right over the player.
void CGSGame::MoveCamera(f32 seconds)
{
    if (!Player) {
        return;
    }
    Level& level = Session.level;
    const vector3 pos = Player->GetPosition();
    const vector3 P(pos.x, pos.y, level.cameraDistance);
    const vector3 C = level.camera.GetPosition();
    vector3 result = P;
    const vector3& target = level.viewTarget;
    // A target of three zeros means that there is none, so the point (0, 0, 0) cannot be aimed at.
    if (target.x != 0.0f || target.y != 0.0f || target.z != 0.0f) {
        const vector3 G(3.0f * target.x, 3.0f * target.y, 3.0f * target.z + level.cameraDistance);
        const vector3 toGoal = G - C;
        // The camera covers 150 units a second, 2.5 in a frame of 1/60 s. When the rest is no
        // longer than that it lands exactly on the goal, which avoids overshooting and also keeps
        // a zero vector out of normalized(). The flag is set again in each frame spent there.
        if (150.0f * seconds >= toGoal.length()) {
            result = G;
            Session.scripting.SetGlobalBool("g_ViewRestricted", true);
        } else {
            result = C + toGoal.normalized() * (150.0f * seconds);
        }
    } else if (level.viewRelease > 0.0f) {
        // The share of the way to the player grows as viewRelease runs out: 0 at 8, one half at 4
        // and nearly 1 close to 0, where the direct placing takes over without a jump.
        result = C + (P - C) * ((8.0f - level.viewRelease) * 0.125f);
    }
    level.camera.SetPosition(result);
}

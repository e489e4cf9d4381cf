// The player: jumps, cling, swimming, doors and save spots by rotation, rotation paid
// with magic points, hits and death, the trigger it stands in, throwing and the
// scripted walk.
#include <algorithm>
#include <cmath>

#include "game/units/Projectiles.h"
#include "tests/game/units/unit_fixture.h"

using namespace unittest;

namespace {

// Exercises the player through simulated play: a key is held or let go in the host's input, frames
// run, and the player, session and level are read afterwards. Jump, action and fire are tested as
// presses, so a test lets the key go for a frame before it presses again. Script effects are seen
// through variables that small numbered scripts set or count. A session keeps one player pointer,
// so tests that go through several players detach and delete the old one and clear that pointer
// before adding the next. Hits and death go straight into HandleEvent.
class PlayerTest : public UnitFixture {
protected:
    // Common body of the two tests of a death over water. It uses ASSERT, which needs a void
    // function and returns only from it; the callers do nothing more after it.
    void KillOverWater(bool inTheAir);
};

} // namespace

TEST_F(PlayerTest, ConstructedAsTheSpecifiedNinja)
{
    Player* p = AddPlayer(100);
    EXPECT_EQ(p->type, 1);
    EXPECT_EQ(p->health, 10);
    EXPECT_EQ(p->maxHealth, 10);
    EXPECT_EQ(p->hitWidth, 12);
    EXPECT_EQ(p->hitHeight, 12);
    EXPECT_FALSE(p->centred);
    EXPECT_EQ(p->animName, "Ninja.Stand");
    EXPECT_EQ(p->trigger, nullptr);
}

TEST_F(PlayerTest, JumpHeightFollowsHowLongJumpIsHeld)
{
    // The three ranges do not overlap, so a jump height that ignored how long the key is held
    // would fail in at least one case.
    struct Case {
        const char* name;
        int heldFrames;
        int minRise, maxRise;
    } cases[] = {
        {"held", 40, 54, 54},   // 54.4 pixels: the integer target
        {"tapped", 1, 1, 16},   // one frame: a short hop
        {"half", 8, 17, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player* p = AddPlayer(100);
        Run(0.2f);
        const i32 start = p->pos.y;
        ASSERT_EQ(start, kFloorY - 12);
        i32 top = start;
        for (int f = 0; f < 50; ++f) {
            if (f < c.heldFrames) host.input.Hold(kKeyJump);
            else host.input.Let(kKeyJump);
            Frame();
            top = std::min(top, p->pos.y);
            // This is the first frame with the key up: a rise that is cut short turns into a fall
            // at once. The held case is left out, since it reaches its full height first.
            if (f == c.heldFrames && c.heldFrames < 15) { EXPECT_EQ(p->animName, "Ninja.Fall"); }
        }
        EXPECT_GE(start - top, c.minRise);
        EXPECT_LE(start - top, c.maxRise);
        EXPECT_EQ(p->pos.y, start) << "back on the floor";
        EXPECT_EQ(p->animName, "Ninja.Stand");
        // DetachUnit only takes the player out of the level, so the test deletes it and then
        // clears the session's pointer, which would dangle.
        level().DetachUnit(p);
        delete p;
        session->player = nullptr;
    }
}

TEST_F(PlayerTest, HoldingJumpAcrossALandingDoesNotJumpAgain)
{
    Player* p = AddPlayer(100);
    Run(0.2f);
    const i32 start = p->pos.y;
    host.input.Hold(kKeyJump);
    Run(1.5f);
    EXPECT_EQ(p->pos.y, start);
    EXPECT_TRUE(p->onGround);
    EXPECT_FALSE(p->jumping);
    // Let go and press again: a new jump.
    host.input.Let(kKeyJump);
    // The key has to be seen up for one frame, otherwise the next hold would still be the old
    // press.
    Frame();
    host.input.Hold(kKeyJump);
    Frame();
    EXPECT_TRUE(p->jumping);
    EXPECT_EQ(p->animName, "Ninja.Jump.Up");
}

TEST_F(PlayerTest, AirborneAgainstAClingWallGrabsItSlidesAndWallJumpsAway)
{
    // Column 12 begins at x 192. The player starts at 170 and is 12 wide, so its right side is 10
    // pixels short of the wall.
    for (i32 r = 5; r < kFloorRow; ++r) level().mainLayer.SetTile(12, r, 45);
    Player* p = AddPlayer(170, 150);
    Run(0.1f); // falls
    EXPECT_FALSE(p->onGround);
    host.input.Hold(kKeyRight);
    Run(0.3f);
    ASSERT_TRUE(p->clinging);
    EXPECT_TRUE(p->floating);
    EXPECT_EQ(p->animName, "Ninja.Wall.Cling");
    EXPECT_EQ(p->pos.x + p->hitWidth, 192);
    // Slides down at 16 pixels per second.
    const i32 y = p->pos.y;
    Run(0.5f);
    EXPECT_NEAR(p->pos.y - y, 8, 1);
    EXPECT_TRUE(p->clinging);
    // Jump pushes away from the wall, facing the other way.
    host.input.Let(kKeyRight);
    // The cling outlasts letting go of Right, so the jump in the next frame still starts from the
    // wall.
    Frame();
    host.input.Hold(kKeyJump);
    Frame();
    EXPECT_FALSE(p->clinging);
    EXPECT_TRUE(p->wallJumping);
    EXPECT_FALSE(p->facingRight);
    EXPECT_FLOAT_EQ(p->velocity.x, -112.0f);
    EXPECT_FLOAT_EQ(p->jumpHeight, 16.0f);
    const i32 x = p->pos.x;
    Run(0.1f);
    EXPECT_LT(p->pos.x, x - 8);
}

TEST_F(PlayerTest, TheSameWallWhileStandingIsNotGrabbed)
{
    for (i32 r = 5; r < kFloorRow; ++r) level().mainLayer.SetTile(12, r, 45);
    Player* p = AddPlayer(170);
    Run(0.1f);
    host.input.Hold(kKeyRight);
    Run(0.5f);
    EXPECT_EQ(p->pos.x + p->hitWidth, 192);
    EXPECT_FALSE(p->clinging);
    EXPECT_EQ(p->animName, "Ninja.Walk");
}

TEST_F(PlayerTest, PressingIntoTheWallKeepsTheClingAwayReleasesIt)
{
    for (i32 r = 5; r < kFloorRow; ++r) level().mainLayer.SetTile(12, r, 45);
    Player* p = AddPlayer(170, 150);
    Run(0.1f);
    host.input.Hold(kKeyRight);
    Run(0.3f);
    ASSERT_TRUE(p->clinging);
    host.input.Let(kKeyRight);
    host.input.Hold(kKeyLeft);
    Frame();
    EXPECT_FALSE(p->clinging);
    // Floating has to end together with the cling, or the player would hang in the air beside the
    // wall.
    EXPECT_FALSE(p->floating);
    EXPECT_FALSE(p->facingRight);
    EXPECT_EQ(p->animName, "Ninja.Fall");
}

TEST_F(PlayerTest, SwimsAtTheSurfaceSinkingEightPixelsAndStrokesUp)
{
    // Water fills the front layer from row 4 down, which puts the surface at y 64, the number used
    // in the check of the feet below.
    for (i32 c = 0; c < 40; ++c)
        for (i32 r = 4; r < kFloorRow; ++r) level().frontLayer.SetTile(c, r, 50);
    Player* p = AddPlayer(100, 30);
    for (int f = 0; f < 100 && !p->inWater; ++f) Frame();
    ASSERT_TRUE(p->inWater);
    EXPECT_TRUE(p->floating);
    EXPECT_EQ(p->animName, "Ninja.Swim");
    const i32 entered = p->pos.y;
    EXPECT_LT(entered + p->hitHeight - 64, 8) << "entered at the surface";
    Run(0.5f);
    EXPECT_NEAR(p->pos.y - entered, 8, 1) << "settled 8 pixels in";
    EXPECT_FLOAT_EQ(p->sinkDepth, 8.0f);
    const i32 before = p->pos.y;
    Run(0.5f);
    EXPECT_EQ(p->pos.y, before) << "floats";
    host.input.Hold(kKeyJump);
    Frame();
    EXPECT_EQ(p->animName, "Ninja.Swim");
    EXPECT_FLOAT_EQ(p->jumpHeight, 44.8f);
    const i32 top = RunNotingTop(p, 0.5f);
    // The stroke lifts the player out of the water at once, so the rise is no longer
    // halved: the whole 44.8 pixels.
    EXPECT_EQ(before - top, 44);
    Run(1.0f);
    EXPECT_TRUE(p->inWater) << "back in the water";
    EXPECT_TRUE(p->floating);
    // Walking in water: 64 pixels per second.
    host.input.Let(kKeyJump);
    Frame();
    const i32 x = p->pos.x;
    host.input.Hold(kKeyRight);
    Run(0.5f);
    EXPECT_NEAR(p->pos.x - x, 32, 2);
}

TEST_F(PlayerTest, WithTheDivingAbilityThePlayerSinksToTheFloor)
{
    // The water is the same as in the test above, so the ability alone makes the difference
    // between floating and reaching the floor.
    session->canDive = 1;
    for (i32 c = 0; c < 40; ++c)
        for (i32 r = 4; r < kFloorRow; ++r) level().frontLayer.SetTile(c, r, 50);
    Player* p = AddPlayer(100, 150);
    Run(3.0f);
    EXPECT_TRUE(p->inWater);
    EXPECT_FALSE(p->floating);
    EXPECT_EQ(p->pos.y, kFloorY - 12);
}

TEST_F(PlayerTest, DoorsOpenOnlyAtTheirRotation)
{
    // At each of the four rotations one door opens and its counterpart stays shut: 20 and 21 for 0
    // and 180, 22 and 23 for 90 and 270.
    struct Case {
        i32 door, rotation;
        bool opens;
    } cases[] = {
        {20, 0, true},    {21, 0, false}, {21, 180, true}, {20, 180, false},
        {22, 90, true},   {23, 90, false}, {23, 270, true}, {22, 270, false},
    };
    Script(5, "IncVar( \"opened\" )");
    Player* p = AddPlayer(100, 200);
    // Floating holds the player where it is, so the turning world does not make it fall away from
    // the doors.
    p->floating = 1;
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "door " << c.door << " at " << c.rotation);
        if (level().SetRotation(c.rotation)) level().FinishRotation();
        Unit* door = Spawn(c.door, 95, 190, 5);
        host.input.Let(kKeyAction);
        Frame();
        host.input.Hold(kKeyAction);
        Frame();
        Frame(); // one press acts once
        opened += c.opens;
        EXPECT_EQ(Var("opened"), opened);
        level().DetachUnit(door);
        delete door;
    }
}

// A door whose script the host refuses stays shut; the action key held on opens it once the
// host lets the script in, and one press still opens it once.
TEST_F(PlayerTest, ADoorThatTheHostRefusesOpensWhileTheKeyIsHeld)
{
    Script(5, "IncVar( \"opened\" )");
    // The budget is what ends the endless loop started below; once it is spent, nothing is left
    // for the door's script in that frame.
    session->scripting.SetInstructionBudget(1000000);
    Player* p = AddPlayer(100, 200);
    p->floating = 1;
    Spawn(20, 95, 190, 5);
    host.input.Let(kKeyAction);
    Frame();
    // The game's own start spends the whole frame.
    session->scripting.StartThread("while true do end");
    host.input.Hold(kKeyAction);
    Frame();
    Frame();
    EXPECT_EQ(Var("opened"), 0);
    // A new script frame without any time passing. The door now opens although the key was never
    // let go, so a refused press is not used up.
    session->scripting.Update(0.0f);
    Frame();
    EXPECT_EQ(Var("opened"), 1);
    // Gives the scripts room again, so a count that stays at 1 is due to the used press and not to
    // an empty budget.
    session->scripting.Update(0.0f);
    Frame();
    EXPECT_EQ(Var("opened"), 1);
}

TEST_F(PlayerTest, SaveSpotsSaveAndHealOnlyAtTheirRotationAndOnTheGround)
{
    // Spot 48 belongs to rotation 0, 56 to 90, 55 to 180 and 57 to 270. The third row has the
    // right rotation but no ground.
    struct Case {
        i32 spot, rotation;
        bool onGround, saves;
    } cases[] = {
        {48, 0, true, true},    {56, 0, true, false},  {48, 0, false, false}, {56, 90, true, true},
        {55, 180, true, true},  {48, 180, true, false}, {57, 270, true, true},
    };
    const Kelb::String save = GameSession::SavegamePath();
    Player* p = AddPlayer(100, 200);
    p->floating = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spot " << c.spot << " at " << c.rotation);
        // A savegame from the case before would make the check of the file pass by itself.
        Win::Util::DeleteFile(save);
        level().messages.clear();
        if (level().SetRotation(c.rotation)) level().FinishRotation();
        Unit* spot = Spawn(c.spot, 102, 201);
        p->health = 3;
        host.input.Let(kKeyAction);
        Frame();
        // Set between the frames, since the floating player does not land by itself and the value
        // must stand when the press is handled.
        p->onGround = c.onGround;
        host.input.Hold(kKeyAction);
        Frame();
        EXPECT_EQ(Win::Util::FileExists(save), c.saves);
        EXPECT_EQ(p->health, c.saves ? 10 : 3);
        EXPECT_EQ(host.notices, c.saves ? std::vector<std::string>{"Game Saved"} : std::vector<std::string>{});
        host.notices.clear();
        level().DetachUnit(spot);
        delete spot;
    }
}

TEST_F(PlayerTest, AFailedSaveShowsNoGameSavedMessage)
{
    const Kelb::String save = GameSession::SavegamePath();
    // The savegame cannot be written: a folder stands in its place.
    ASSERT_TRUE(Win::Util::CreateSubDir(save));
    Player* p = AddPlayer(100);
    Spawn(48, 102, kFloorY - 11);
    Run(0.1f);
    p->health = 4;
    host.input.Hold(kKeyAction);
    Frame();
    EXPECT_FALSE(Win::Util::RegularFileExists(save));
    EXPECT_TRUE(level().messages.empty());
    // Counts this one text instead of asking for an empty list, so other notices may appear.
    EXPECT_EQ(std::count(host.notices.begin(), host.notices.end(), "Game Saved"), 0);
    EXPECT_EQ(p->health, 10) << "the spot heals before it saves";
}

TEST_F(PlayerTest, RotationIsPaidWithMagicPointsUnlessTheyAreUnlimited)
{
    // A quarter turn costs 1 point, 5 to 4, and is refused at 0. With a maximum of 100 it is free
    // even at 0, while a maximum of -1 refuses it without any payment.
    struct Case {
        i32 MP, maxMP;
        GameKey key;
        i32 rotation, MPAfter;
    } cases[] = {
        {0, 50, kKeyRotateLeft, 0, 0},
        {5, 50, kKeyRotateLeft, 270, 4},
        {5, 50, kKeyRotateRight, 90, 4},
        {0, 100, kKeyRotateLeft, 270, 0},
        {0, 100, kKeyRotateRight, 90, 0},
        {-1, -1, kKeyRotateRight, 0, -1},
    };
    Player* p = AddPlayer(100, 200);
    p->floating = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.MP << "/" << c.maxMP);
        if (level().SetRotation(0)) level().FinishRotation();
        session->MP = c.MP;
        session->maxMP = c.maxMP;
        host.input.Hold(c.key);
        Frame();
        host.input.Let(c.key);
        EXPECT_EQ(level().rotation, c.rotation);
        EXPECT_EQ(session->MP, c.MPAfter);
        // Lets the turn play out, because a new one is refused while it runs and the next case
        // begins by going back to 0.
        Run(0.3f);
    }
}

TEST_F(PlayerTest, ARotatePressDuringARotationIsRefusedButStillPaid)
{
    Player* p = AddPlayer(100, 200);
    p->floating = 1;
    session->MP = session->maxMP = 10;
    host.input.Hold(kKeyRotateLeft);
    Frame();
    host.input.Let(kKeyRotateLeft);
    Frame();
    host.input.Hold(kKeyRotateLeft);
    Frame();
    EXPECT_EQ(level().rotation, 270);
    EXPECT_EQ(session->MP, 8);
}

TEST_F(PlayerTest, HitsKnockBackFaceThePushAndAreIgnoredWhileHurt)
{
    struct Case {
        i32 direction;
        bool facesRight;
        f32 vx;
    } cases[] = {{4, true, 48.0f}, {2, false, -48.0f}};
    for (const Case& c : cases) {
        Player* p = AddPlayer(100);
        Run(0.1f);
        tUnitEvent hit;
        hit.type = tUnitEvent::kHit;
        hit.direction = c.direction;
        hit.amount = 3;
        p->facingRight = !c.facesRight;
        p->HandleEvent(hit, &level());
        EXPECT_EQ(p->health, 7);
        EXPECT_EQ(bool(p->facingRight), c.facesRight);
        EXPECT_TRUE(p->knockedBack);
        EXPECT_FLOAT_EQ(p->velocity.x, c.vx);
        EXPECT_FLOAT_EQ(p->hurtTime, 0.4f);
        // Walking is locked while the hop lasts: Left or Right does not turn the player.
        host.input.Hold(c.facesRight ? kKeyLeft : kKeyRight);
        Frame();
        EXPECT_EQ(bool(p->facingRight), c.facesRight);
        host.input.Let(c.facesRight ? kKeyLeft : kKeyRight);
        // A second hit within 0.4 s is ignored; after it counts.
        Run(0.3f);
        p->HandleEvent(hit, &level());
        EXPECT_EQ(p->health, 7);
        // The single frame and 0.3 s were still within the hurt time of 0.4 s; this 0.1 s takes it
        // past the end.
        Run(0.1f);
        p->HandleEvent(hit, &level());
        EXPECT_EQ(p->health, 4);
        level().DetachUnit(p);
        delete p;
        session->player = nullptr;
        level().DeleteUnits();
    }
}

TEST_F(PlayerTest, KilledInTheAirThePlayerDiesOnLandingAndTheGameIsOver)
{
    EventNotes notes;
    Script(7, "SetVar( \"script\", 1 )");
    Player* p = AddPlayer(100, 150);
    // The script is attached to show that it does not run; the lethal hit on another unit further
    // down does start its script.
    p->scriptId = 7;
    Run(0.1f);
    ASSERT_FALSE(p->onGround);
    tUnitEvent hit;
    hit.type = tUnitEvent::kHit;
    hit.direction = 4;
    hit.amount = 12;
    p->HandleEvent(hit, &level());
    EXPECT_TRUE(p->dying);
    EXPECT_TRUE(p->invulnerable);
    EXPECT_EQ(p->health, 10);
    ASSERT_EQ(host.music.size(), 1u);
    EXPECT_EQ(host.music[0], "Balad - Pelvar.ogg");
    EXPECT_FLOAT_EQ(p->lifeTime, 0.0f) << "no life time while in the air";
    EXPECT_EQ(Var("script"), 0) << "the player's death starts no script";
    // Controls are off: Left does not turn the player.
    host.input.Hold(kKeyLeft);
    for (int f = 0; f < 200 && !p->onGround; ++f) Frame();
    ASSERT_TRUE(p->onGround);
    EXPECT_TRUE(p->facingRight);
    EXPECT_EQ(p->animName, "Ninja.Die");
    // The life time is set only on landing, to one second; the margin allows for about one frame.
    EXPECT_NEAR(p->lifeTime, 1.0f, 0.021f);
    Run(0.9f);
    EXPECT_EQ(session->player, p);
    // Passes the end of that second, counted from the landing. From here on p must not be read any
    // more.
    Run(0.2f);
    EXPECT_EQ(session->player, nullptr);
    EXPECT_TRUE(session->gameOver);
    EXPECT_TRUE(level().units.empty());
    EventQueue::Instance()->ProcessQueue();
    ASSERT_EQ(notes.pushed.size(), 1u);
    EXPECT_EQ(notes.pushed[0], "GSGameOver");
}

// A swimmer at the surface never lands, so its death cannot wait for a landing.
void PlayerTest::KillOverWater(bool inTheAir)
{
    for (i32 c = 0; c < 40; ++c)
        for (i32 r = 4; r < kFloorRow; ++r) level().frontLayer.SetTile(c, r, 50);
    Player* p = AddPlayer(100, 10);
    if (inTheAir) {
        // The surface is at y 64, so a player stopped at about y 20 is still well above it and
        // falls into the water while dying.
        for (int f = 0; f < 10 && p->pos.y < 20; ++f) Frame();
        ASSERT_FALSE(p->onGround);
        ASSERT_FALSE(p->inWater);
    } else {
        for (int f = 0; f < 100 && !p->inWater; ++f) Frame();
        ASSERT_TRUE(p->floating);
        Run(0.5f);
    }
    tUnitEvent killed;
    killed.type = tUnitEvent::kKilled;
    p->HandleEvent(killed, &level());
    ASSERT_TRUE(p->dying);
    for (int f = 0; f < 300 && !session->gameOver; ++f) Frame();
    EXPECT_TRUE(session->gameOver);
    EXPECT_EQ(session->player, nullptr);
}

TEST_F(PlayerTest, APlayerKilledWhileSwimmingDies) { KillOverWater(false); }
TEST_F(PlayerTest, APlayerKilledInTheAirThatFallsIntoWaterDies) { KillOverWater(true); }

TEST_F(PlayerTest, ALethalHitOnAnotherUnitStartsItsDeathScript)
{
    Script(7, "SetVar( \"died\", 1 )");
    Unit* bouncy = Spawn(3, 200, kFloorY - 12, 7);
    tUnitEvent hit;
    hit.type = tUnitEvent::kHit;
    hit.direction = 2;
    hit.amount = 1;
    bouncy->HandleEvent(hit, &level());
    EXPECT_EQ(bouncy->health, 1);
    EXPECT_EQ(Var("died"), 0);
    Run(0.5f);
    bouncy->HandleEvent(hit, &level());
    EXPECT_TRUE(bouncy->dead);
    EXPECT_EQ(Var("died"), 1);
}

TEST_F(PlayerTest, TriggersRunTheirScriptsOnEnteringAndLeaving)
{
    Script(1, "IncVar( \"enter\" )");
    Script(2, "IncVar( \"leave\" )");
    // The fields are left, top, right, bottom, then the script for entering and the one for
    // leaving; the script function used in the next test takes width and height instead.
    level().triggers.push_back({90, 290, 130, 330, 1, 2});
    Player* p = AddPlayer(100);
    Run(0.1f);
    EXPECT_EQ(Var("enter"), 1);
    EXPECT_EQ(p->CurrentTrigger(&level()), &level().triggers.front());
    p->SetPos(200, p->pos.y);
    Run(0.1f);
    EXPECT_EQ(Var("enter"), 1);
    EXPECT_EQ(Var("leave"), 1);
    EXPECT_EQ(p->trigger, nullptr);
}

TEST_F(PlayerTest, ARemovedTriggerIsForgottenWithoutItsLeaveScript)
{
    Script(1, "IncVar( \"enter\" )");
    Script(2, "IncVar( \"leave\" )");
    session->scripting.DoString("Trigger( 90, 290, 40, 40, 1, 2 )");
    Player* p = AddPlayer(100);
    Run(0.1f);
    ASSERT_EQ(Var("enter"), 1);
    // Names the area by its upper left corner. The player still remembers the entry when it goes,
    // so that memory has to be dropped before it is used again.
    session->scripting.DoString("RemoveTrigger( 90, 290 )");
    ASSERT_TRUE(level().triggers.empty());
    Run(0.1f);
    EXPECT_EQ(Var("leave"), 0);
    EXPECT_EQ(p->trigger, nullptr);
    // Registered again (perhaps at the same address): entered anew.
    session->scripting.DoString("Trigger( 90, 290, 40, 40, 1, 2 )");
    Run(0.1f);
    EXPECT_EQ(Var("enter"), 2);
    // A different area put where the old one was is a different trigger.
    session->scripting.DoString("RemoveTrigger( 90, 290 ) Trigger( 95, 295, 40, 40, 1, 2 )");
    // The new area covers x 95 to 135 and so still holds the player; its entry shows that the
    // place in the list or memory does not decide which area it is.
    Run(0.1f);
    EXPECT_EQ(Var("enter"), 3);
    EXPECT_EQ(Var("leave"), 0);
}

TEST_F(PlayerTest, ATriggerWhoseEnterScriptRemovesItIsNotKept)
{
    // The script takes away the very area whose entering is being handled, so the player must not
    // keep a pointer to it.
    Script(1, "IncVar( \"enter\" ) RemoveTrigger( 90, 290 )");
    Script(2, "IncVar( \"leave\" )");
    Script(3, "IncVar( \"enter3\" ) RemoveTrigger( 0, 0 )");
    level().triggers.push_back({0, 0, 640, 640, 3, 2});
    // Put in front so that it is found first; both areas cover the player.
    level().triggers.push_front({90, 290, 130, 330, 1, 2});
    Player* p = AddPlayer(100);
    Run(0.1f);
    EXPECT_EQ(Var("enter"), 1);
    // The big area is found next; its enter script removes it too, so the leave of
    // neither runs.
    Run(0.1f);
    EXPECT_EQ(Var("enter3"), 1);
    EXPECT_EQ(Var("leave"), 0);
    EXPECT_TRUE(level().triggers.empty());
    EXPECT_EQ(p->trigger, nullptr);
}

TEST_F(PlayerTest, ALevelLoadForgetsTheOldLevelsTrigger)
{
    {
        Level other;
        gametest::MakeEmpty(other, 40, 40);
        for (i32 c = 0; c < 40; ++c) other.mainLayer.SetTile(c, kFloorRow, 1);
        // Runs as level b is loaded and lays an area with the same numbers as the old level's, so
        // a player that went by position alone would miss the entry.
        other.scripts[0] = "Trigger( 90, 290, 40, 40, 1, 2 )";
        other.scripts[1] = "IncVar( \"enterB\" )";
        other.scripts[2] = "IncVar( \"leaveB\" )";
        ASSERT_TRUE(other.Save((root / "data" / "b").string().c_str()));
    }
    Script(1, "IncVar( \"enterA\" )");
    Script(2, "IncVar( \"leaveA\" )");
    session->scripting.DoString("Trigger( 90, 290, 40, 40, 1, 2 )");
    Player* p = AddPlayer(100);
    Run(0.1f);
    ASSERT_EQ(Var("enterA"), 1);
    session->LoadLevel("b");
    // The player object is carried over, and with it whatever it still remembers of the old
    // level's area.
    ASSERT_EQ(session->player, p);
    ASSERT_EQ(level().triggers.size(), 1u);
    LookAt(160, 240);
    Run(0.1f);
    EXPECT_EQ(Var("enterB"), 1) << "the new level's area is entered";
    EXPECT_EQ(Var("leaveB"), 0);
    EXPECT_EQ(Var("leaveA"), 0);
    EXPECT_EQ(p->CurrentTrigger(&level()), &level().triggers.front());
}

TEST_F(PlayerTest, ThrowsAStarOfTheStarPowerAwayFromTheWallEveryHalfSecond)
{
    session->starPower = 3;
    Player* p = AddPlayer(100);
    Run(0.1f);
    auto stars = [&] {
        std::vector<Unit*> out;
        for (Unit* u : level().units)
            if (u->type == 5) out.push_back(u);
        return out;
    };
    host.input.Hold(kKeyFire);
    Frame();
    ASSERT_EQ(stars().size(), 1u);
    Unit* star = stars()[0];
    EXPECT_EQ(star->health, 3);
    EXPECT_EQ(tRect::Center(star->GetHitBox()).x, tRect::Center(p->GetHitBox()).x);
    EXPECT_TRUE(star->facingRight);
    ASSERT_NE(dynamic_cast<Bullet*>(star), nullptr);
    EXPECT_FLOAT_EQ(dynamic_cast<Bullet*>(star)->flight.x, 160.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<Bullet*>(star)->flight.y, 0.0f);
    EXPECT_EQ(p->animName, "Ninja.Stand.Fire");
    EXPECT_FLOAT_EQ(p->fireTime, 0.5f);
    const i32 x = star->pos.x;
    host.input.Let(kKeyFire);
    Frame();
    EXPECT_GT(star->pos.x, x);
    // Pressed again within half a second: nothing.
    host.input.Hold(kKeyFire);
    Frame();
    EXPECT_EQ(stars().size(), 1u);
    host.input.Let(kKeyFire);
    Run(0.5f);
    EXPECT_EQ(p->animName, "Ninja.Stand");
    // Clinging with the wall on the left (facing left): thrown to the right.
    p->clinging = 1;
    p->facingRight = 0;
    host.input.Hold(kKeyFire);
    // Only the control step runs here, not a whole frame: there is no wall, so a cling set by hand
    // need last no longer than the throw.
    StepPlayerControl(*session, *p, 0.02f, jumpLatch, actionLatch);
    Unit* second = nullptr;
    for (Unit* u : stars())
        if (u != star) second = u;
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->facingRight);
}

TEST_F(PlayerTest, TheScriptedWalkMovesInMoviesAndReportsItsEnd)
{
    Player* p = AddPlayer(100);
    Run(0.1f);
    session->scripting.DoString("PlayerRelativeMove( -20, 0 )");
    EXPECT_FLOAT_EQ(p->relativeMove.x, -20.0f);
    Run(0.1f);
    EXPECT_EQ(p->pos.x, 100) << "only in movie mode";
    level().movieMode = 1;
    host.input.Hold(kKeyRight); // no control in a movie
    Run(0.3f);
    f32 x = 0, y = 0;
    p->GetExactPos(x, y);
    // 100 - 20 gives 80; the exact position is read, since pos holds whole pixels.
    EXPECT_NEAR(x, 80.0f, 0.01f);
    EXPECT_FALSE(p->facingRight);
    EXPECT_FLOAT_EQ(p->relativeMove.x, 0.0f);
    session->scripting.DoString("if g_PlayerRelativeMoveDone then SetVar( \"done\", 1 ) end");
    EXPECT_EQ(Var("done"), 1);
}

TEST_F(PlayerTest, TheLastEventTypeIsKeptForScripts)
{
    Player* p = AddPlayer(100, 150);
    // Short enough that the player is still falling from y 150 and a landing has not replaced the
    // event.
    Run(0.05f);
    session->scripting.DoString("SetVar( \"last\", g_LastUnitEvent )");
    EXPECT_EQ(Var("last"), 7) << "left the ground";
    (void)p;
}

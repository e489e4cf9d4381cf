/*
 * Sets up pickups, effects, doors, switches and hopping creatures from a unit type number, then
 * moves or animates the ones that have behaviour of their own. The constructors choose hit box,
 * flip flags and animation by type. Update overrides run Unit::Update first and add their own
 * motion after it, while fixed-step work sits in Step. State changes arrive through HandleEvent: a
 * block ends wreckage, a switch event presses or releases a button and starts its script, and a
 * world rotation cuts a hop short.
 */
#include "game/units/Props.h"

#include <cmath>

#include "backends/XRenderer.h"
#include "foundation/Random.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/Level.h"

namespace {

constexpr f32 kDegToRad = 0.017453292519444445f;

// Quarter-turn flips of the four variants of a family (0, 180, 90, 270 degrees).
constexpr u32 kQuarterFlips[4] = {0, 2, 1, 3};

} // namespace

// --- Collectible ---------------------------------------------------------------------

Collectible::Collectible(i32 unitType)
{
    type = unitType;
    floating = 1;
    turnsWithWorld = 0;
    switch (unitType) {
    case 2:
        hitWidth = 10, hitHeight = 14;
        SetAnimation("Crystal");
        break;
    case 11:
        hitWidth = 10, hitHeight = 11;
        SetAnimation("Potion.Health");
        break;
    case 64:
        hitWidth = 18, hitHeight = 18;
        SetAnimation("Potion.MP");
        break;
    case 65:
        hitWidth = 15, hitHeight = 14;
        SetAnimation("Token");
        break;
    case 68:
        hitWidth = 10, hitHeight = 10;
        // Overrides the 0 set above the switch; the other pickup types keep it.
        turnsWithWorld = 1;
        SetAnimation("Powerup");
        break;
    case 69:
        hitWidth = 18, hitHeight = 18;
        SetAnimation("Potion.Full");
        break;
    case 70:
        hitWidth = 16, hitHeight = 16;
        SetAnimation("Water.Power");
        break;
    default:
        break;
    }
}

void Collectible::Render(Level* level, XRenderer* renderer)
{
    if (!renderer) return;
    if (type == 2 && session && session->maxMP == -1) return;
    if (type == 70) {
        renderer->SetBlendMode(4);
        Unit::Render(level, renderer);
        // Mode 3 is put back so that later draws do not inherit mode 4.
        renderer->SetBlendMode(3);
        return;
    }
    Unit::Render(level, renderer);
}

// --- Anything ------------------------------------------------------------------------

Anything::Anything(i32 unitType)
{
    type = unitType;
    floating = 1;
    switch (unitType) {
    case 48:
    case 55:
        hitWidth = 10, hitHeight = 11;
        flipFlags = unitType == 48 ? 0 : 2;
        SetAnimation("SaveSpot");
        break;
    case 56:
    case 57:
        // Same box as 48 and 55 with the sides swapped, since flags 1 and 3 are the quarter turns.
        hitWidth = 11, hitHeight = 10;
        flipFlags = unitType == 56 ? 1 : 3;
        SetAnimation("SaveSpot");
        break;
    case 58:
        hitWidth = 24, hitHeight = 24;
        centred = 1;
        lifeTime = 0.72f;
        SetAnimation("Explosion.Small.1");
        break;
    case 59:
        hitWidth = 56, hitHeight = 56;
        centred = 1;
        lifeTime = 0.72f;
        SetAnimation("Explosion.Big.1");
        break;
    default:
        break;
    }
}

void Anything::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    // A NaN or infinite elapsed would turn bobAngle into NaN, and it would stay NaN in later
    // frames.
    if (dead || !std::isfinite(elapsed) || elapsed <= 0.0f) return;
    const bool acrossY = BobsAcrossY(type);
    const bool acrossX = BobsAcrossX(type);
    if (!acrossX && !acrossY) return;
    // Whole turns change nothing; kept small so the float keeps its precision.
    bobAngle = std::fmod(bobAngle + elapsed * 90.0f, 360.0f);
    // One bob takes four seconds. The cast cuts toward zero, so the offset stays within -2 to 2:
    // at 30 degrees 1.4 becomes 1, at 90 degrees 2.8 becomes 2. Adding it to startPos rather than
    // to the current position keeps rounding from piling up.
    const i32 offset = i32(kBobAmplitude * std::sin(bobAngle * kDegToRad));
    if (acrossY) {
        SetPos(startPos.x, startPos.y + offset);
    } else {
        SetPos(startPos.x + offset, startPos.y);
    }
}

// --- Crate ---------------------------------------------------------------------------

Crate::Crate()
{
    type = 4;
    health = -1;
    SetAnimation("Crate.U");
}

// --- Debris --------------------------------------------------------------------------

Debris::Debris()
{
    type = 8;
    hitWidth = 5, hitHeight = 5;
    // With draws of zero or more this gives 150 to 360 degrees per second, in steps of 15; the
    // next draw picks the direction.
    spin = f32((Kelb::Rand() % 15 + 10) * 15);
    if (Kelb::Rand() % 2 == 1) spin = -spin;
    const f32 speed = f32(Kelb::Rand() % 30) * 0.1f + 0.7f;
    const f32 angle = f32(Kelb::Rand() % 360) * kDegToRad;
    // Speed runs from 0.7 to 3.6, scaled by 16 to pixels per second. The 0.7 taken from the
    // vertical part tilts the scatter upward, as negative y is up: speed 1.7 gives y = 16 at 90
    // degrees but -38.4 at 270.
    flight = {speed * std::cos(angle) * 16.0f, (speed * std::sin(angle) - 0.7f) * 16.0f};
}

void Debris::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (dead || !std::isfinite(elapsed) || elapsed <= 0.0f) return;
    // The result is not used here; the piece ends when HandleEvent receives kBlocked.
    if (level) level->MoveUnit(this, flight.x * elapsed, flight.y * elapsed, false);
    Roll(spin * elapsed);
}

void Debris::Step(Level*)
{
    // Damping per fixed step keeps the slowdown independent of the frame rate: after 50 steps
    // about 36 percent of the sideways speed is left. The vertical flight is not damped.
    flight.x *= 0.98f;
}

void Debris::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    if (event.type == tUnitEvent::kBlocked) SendKilled();
}

void Debris::Render(Level*, XRenderer* renderer)
{
    if (!renderer) return;
    // A local copy, so flipping the mirror flag does not alter the host's section.
    XTextureSection section = GameHost().Section("BrokenWood.1");
    if (!facingRight) section.Flags ^= XTextureSection::kMirrorX;
    const f32 w = f32(hitWidth), h = f32(hitHeight);
    // The corners hold neither position nor roll, so the renderer must already have the piece's
    // transform in effect.
    const vector3 tl(-w, -h, 0.0f), tr(w, -h, 0.0f), bl(-w, h, 0.0f), br(w, h, 0.0f);
    renderer->RenderSection3D(&tl, &tr, &bl, &br, &section, colour, 0, 0, 0, -1);
}

// --- Door ----------------------------------------------------------------------------

Door::Door(i32 unitType)
{
    type = unitType;
    floating = 1;
    turnsWithWorld = 0;
    colour = 0xFFA0A0A0;
    if (unitType == 22 || unitType == 23) {
        hitWidth = 24, hitHeight = 36;
    } else {
        hitWidth = 36, hitHeight = 24;
    }
    // The range check keeps the index inside the table. Type 22 reads entry 2, flags 1, a quarter
    // turn, which is why its box is 24 by 36 instead of 36 by 24.
    if (unitType >= 20 && unitType <= 23) flipFlags = kQuarterFlips[unitType - 20];
    SetAnimation("Door");
}

// --- Button --------------------------------------------------------------------------

Button::Button(i32 unitType)
{
    type = unitType;
    hitWidth = 8, hitHeight = 10;
    floating = 1;
    turnsWithWorld = 0;
    static const char* const kColours[4] = {"Button.Red", "Button.Green", "Button.Blue", "Button.Yellow"};
    if (unitType >= 12 && unitType <= 15) baseAnimation = kColours[unitType - 12];
    SetAnimation(baseAnimation);
}

// Counts the steps in which nothing touches a pushed switch and releases it on the tenth. A touch
// only pauses the count; a "Push" event is what resets it. The release goes through HandleEvent so
// that it runs the script like a push does.
void Button::Step(Level* level)
{
    if (!pushed || !level) return;
    if (level->FindTouchingUnit(this)) return;
    if (++releaseSteps > 9) {
        tUnitEvent event;
        event.type = tUnitEvent::kSwitch;
        event.text = "UnPush";
        HandleEvent(event, level);
    }
}

void Button::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    if (event.type != tUnitEvent::kSwitch) return;
    // Set only when the state really changes, so repeated "Push" events restart the release count
    // without starting the script again.
    bool edge = false;
    if (event.text == "Push") {
        releaseSteps = 0;
        if (!pushed) {
            pushed = 1;
            SetAnimation(animName + ".Pushed");
            edge = true;
        }
    } else if (event.text == "UnPush" && pushed) {
        pushed = 0;
        releaseSteps = 0;
        SetAnimation(baseAnimation);
        edge = true;
    }
    if (edge && scriptId != -1) {
        // Set before the script starts, so the script reads the new state.
        if (session) session->scripting.SetGlobalBool("Pushed", pushed != 0);
        if (level && !level->StartScript(scriptId, scriptStart)) {
            // Refused: the switch goes back as it was, so that the next push (the next step on
            // it) or release tries again.
            pushed = !pushed;
            // After a refused release the count starts over, so the next try comes ten untouched
            // steps later.
            releaseSteps = 0;
            SetAnimation(pushed ? baseAnimation + ".Pushed" : baseAnimation);
            if (session) session->scripting.SetGlobalBool("Pushed", pushed != 0);
        }
    }
}

// --- Bouncy --------------------------------------------------------------------------

Bouncy::Bouncy(i32 unitType)
{
    type = unitType;
    health = 2;
    turnsWithWorld = 0;
    switch (unitType) {
    case 3: gravityCode = 8, flipFlags = 0; break;
    case 49: gravityCode = 1, flipFlags = 2; break;
    case 50: gravityCode = 4, flipFlags = 1; break;
    case 51: gravityCode = 2, flipFlags = 3; break;
    default: break;
    }
    SetAnimation("Bouncy");
}

// An idle creature waits on the ground until the player is within reach, then arms a hop that
// begins moving on the next Update. activeTime counts down from two seconds through the swing and
// the rest after it, and no new hop is armed before it reaches zero.
void Bouncy::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (dead || !level || !std::isfinite(elapsed) || elapsed <= 0.0f) return;
    Unit* player = session ? session->player : nullptr;
    if (activeTime <= 0.0f) {
        activeTime = 0.0f;
        if (player && onGround) {
            const f64 dx = f64(player->pos.x) - f64(pos.x), dy = f64(player->pos.y) - f64(pos.y);
            if (std::sqrt(dx * dx + dy * dy) < kReach) {
                activeTime = 2.0f;
                swing.loop = 0;
                swing.Set(1.0f, 0.0f, 1.0f);
                swing.Reset();
                // Stays set while the swing drives the height; cleared when the swing finishes or
                // the world rotates.
                floating = 1;
            }
        }
        return;
    }
    if (!swing.IsFinished()) {
        if (player) {
            bool negative;
            // Codes 8 and 1 compare x, codes 2 and 4 compare y. The test is reversed for 1 and 4
            // because the move below is relative to the creature's own orientation. It is made
            // anew each frame, so the creature turns if the player passes over it.
            switch (gravityCode) {
            case 1: negative = pos.x < player->pos.x; break;
            case 2: negative = player->pos.y < pos.y; break;
            case 4: negative = pos.y < player->pos.y; break;
            case 8: negative = player->pos.x < pos.x; break;
            default: negative = true; break;
            }
            level->MoveUnitOriented(this, negative ? -20.0f * elapsed : 20.0f * elapsed, 0.0f, false);
        }
        // Value must be read before Advance, as only the change in height is applied, away from
        // the floor. A swing going from 0.25 to 0.5 moves it 8 - 4 = 4 pixels out; going back
        // gives -4.
        const f32 h0 = swing.Value() * 16.0f;
        const f32 h1 = swing.Advance(elapsed) * 16.0f;
        f32 ux = 0.0f, uy = 0.0f;
        Level::FixedDirectionVectorF(OppositeDirection(gravityCode), ux, uy);
        level->MoveUnit(this, ux * (h1 - h0), uy * (h1 - h0), false);
        if (swing.IsFinished()) floating = 0;
    }
    activeTime -= elapsed;
    if (activeTime < 0.0f) activeTime = 0.0f;
}

void Bouncy::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    switch (event.type) {
    case tUnitEvent::kRotated:
        // Runs the swing to its end and drops the returned height, so the creature does not jump.
        // Update then skips its hop branch, which is why floating has to be cleared here.
        swing.Advance(500.0f);
        drift = {0.0f, 0.0f};
        floating = 0;
        break;
    case tUnitEvent::kBlocked:
        // A block stops velocity and knock-back but leaves a running swing to finish.
        velocity = {0.0f, 0.0f};
        knockedBack = 0;
        break;
    default:
        break;
    }
}

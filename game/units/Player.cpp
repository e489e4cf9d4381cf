/*
 * Carries the player's state from frame to frame and turns key input into movement. Player::Update
 * handles what runs by itself: trigger areas, the throw cooldown, settling in water and sliding
 * down a wall. HandleEvent changes flags and animations when the player lands, is blocked, enters
 * water or dies. StepPlayerControl reads the keys and sets the same flags, so a wall jump, for
 * example, begins there, while the cling it leaves began in HandleEvent. Timers and latches link
 * these parts, and the trigger code assumes that any script it starts may change the level under
 * it.
 */
#include "game/units/Player.h"

#include <cmath>

#include "backends/XInput.h"
#include "foundation/EventQueue.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/units/Projectiles.h"

namespace {

// 0.6 of a 16-pixel tile: how far to the side the wall probe reaches.
constexpr f32 kProbe = 9.6f;

// Calls the handler directly, so flags and animation have changed by the time it returns.
void SendSelf(Unit& unit, Level* level, i32 type)
{
    tUnitEvent event;
    event.type = type;
    unit.HandleEvent(event, level);
}

i32 TileIndex(f32 v)
{
    // Tiles are 16 pixels wide, so 40 becomes 2.5 and then index 2. Converting a float that does
    // not fit an i32 is undefined, hence the limits below; infinities and NaN give 0.
    v *= 0.0625f;
    if (!std::isfinite(v)) return 0;
    if (v > 1.0e9f) return 1000000000;
    if (v < -1.0e9f) return -1000000000;
    return i32(v);
}

bool SameArea(const TriggerArea& a, const TriggerArea& b)
{
    // An address can be used again for a different area, so the contents are compared as well.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.enterScript == b.enterScript && a.leaveScript == b.leaveScript;
}

} // namespace

i32 PlayerDoorType(i32 rotation)
{
    // Each quarter turn has its own door type. Any other angle gives 0.
    switch (rotation) {
    case 0: return 20;
    case 180: return 21;
    case 90: return 22;
    case 270: return 23;
    default: return 0;
    }
}

i32 PlayerSaveSpotType(i32 rotation)
{
    // The numbers do not rise with the angle: 90 degrees is 56 and 180 is 55.
    switch (rotation) {
    case 0: return 48;
    case 90: return 56;
    case 180: return 55;
    case 270: return 57;
    default: return 0;
    }
}

Player::Player()
{
    type = 1;
    health = 10;
    maxHealth = 10;
    hitWidth = 12;
    hitHeight = 12;
    SetAnimation("Ninja.Stand");
}

bool Player::IsLive(const Level* level, const TriggerArea* area, const TriggerArea& remembered) const
{
    // A different level, or the same one with another unit generation, means that the remembered
    // pointer is stale; the level's list is not even searched then.
    if (!level || !area || level != triggerLevel || level->UnitGeneration() != triggerGeneration) return false;
    // Addresses only: a removed trigger's memory is never read.
    for (const TriggerArea& t : level->triggers) {
        if (&t == area) return SameArea(t, remembered);
    }
    return false;
}

TriggerArea* Player::CurrentTrigger(const Level* level)
{
    // Forgets a dead pointer on the way, so callers get either a live area or null.
    if (trigger && !IsLive(level, trigger, triggerValues)) trigger = nullptr;
    return trigger;
}

void Player::UpdateTrigger(Level* level)
{
    // A trigger removed by a script, or the old level's after a load, is forgotten
    // without its leave script.
    TriggerArea* old = CurrentTrigger(level);
    TriggerArea* found = level->FindTrigger(this);
    // Standing still inside one area, or outside all of them, runs no script.
    if (found == old) return;
    // Copied before any script runs, since a script may remove the areas and these pointers could
    // then no longer be read.
    const TriggerArea oldValues = triggerValues;
    const TriggerArea foundValues = found ? *found : TriggerArea();
    // IsLive compares against these two fields, so they must be current before the scripts run. If
    // a script then changes the generation, both checks below fail.
    triggerLevel = level;
    triggerGeneration = level->UnitGeneration();
    // The new area's enter script runs before the old area's leave script.
    if (found) level->EnterTrigger(found);
    // The enter script may have removed either area or loaded another level.
    if (old && IsLive(level, old, oldValues)) level->LeaveTrigger(old);
    // Checked again at the end, because the leave script too may have removed the area just
    // entered.
    trigger = found && IsLive(level, found, foundValues) ? found : nullptr;
    triggerLevel = level;
    triggerGeneration = level->UnitGeneration();
    triggerValues = trigger ? *trigger : TriggerArea();
}

void Player::ReleaseCling(Level* level)
{
    // Clearing floating gives the player back to gravity. The event then takes away the ground
    // flag and any speed, and shows the fall.
    clinging = 0;
    floating = 0;
    SendSelf(*this, level, tUnitEvent::kAirborne);
}

i32 Player::ProbeTile(Level* level, f32 dx) const
{
    f32 x = 0.0f, y = 0.0f;
    // UnitProbePoint takes a unit that is not const, hence the cast. The level must not be null.
    level->UnitProbePoint(const_cast<Player*>(this), dx, 0.0f, x, y);
    return level->mainLayer.Tile(TileIndex(x), TileIndex(y));
}

void Player::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (!level) return;
    if (!std::isfinite(elapsed) || elapsed < 0.0f) elapsed = 0.0f;

    // 1. The trigger under the player.
    UpdateTrigger(level);

    // 2. Throw cooldown.
    if (fireTime > 0.0f) {
        fireTime -= elapsed;
        if (fireTime <= 0.0f) {
            // Set to exactly 0 because the throw in StepPlayerControl tests for that value.
            fireTime = 0.0f;
            if (onGround) SetAnimation("Ninja.Stand");
        }
    }

    // 3. Settling into the water, 8 pixels at 32 pixels per second.
    const bool canDive = session && session->canDive;
    if (inWater && !canDive && sinkDepth < 8.0f) {
        const f32 step = elapsed * 32.0f;
        // The last move is cut to what is missing, so the depth ends at exactly 8. With frames of
        // 0.1 s the moves are 3.2, 3.2 and 1.6 pixels.
        if (sinkDepth + step >= 8.0f) {
            level->MoveUnitOriented(this, 0.0f, 8.0f - sinkDepth, false);
            sinkDepth = 8.0f;
        } else {
            level->MoveUnitOriented(this, 0.0f, step, false);
            sinkDepth += step;
        }
    }

    // 4. Sliding down the wall.
    if (clinging) {
        // The slide runs at 16 pixels per second. A move that fails means the floor has been
        // reached, so the cling becomes a landing.
        if (!level->MoveUnitOriented(this, 0.0f, 16.0f * elapsed, false)) {
            onGround = 1;
            clinging = 0;
            floating = 0;
            SendSelf(*this, level, tUnitEvent::kLanded);
        }
        // The facing tells which side the wall is on. After each slide the tile there is probed
        // again, and where the wall ends the player drops.
        if (clinging && facingRight && !Level::IsClingTile(ProbeTile(level, kProbe), kDirRight)) {
            ReleaseCling(level);
        }
        if (clinging && !facingRight && !Level::IsClingTile(ProbeTile(level, -kProbe), kDirLeft)) {
            ReleaseCling(level);
        }
    }
}

void Player::HandleEvent(const tUnitEvent& event, Level* level)
{
    // Set before anything else, so script code started by this event already sees its type.
    if (session) session->scripting.SetGlobalInt("g_LastUnitEvent", event.type);
    const bool canDive = session && session->canDive;
    switch (event.type) {
    case tUnitEvent::kRotated:
        if (clinging) ReleaseCling(level);
        break;
    case tUnitEvent::kBlocked:
        velocity = {0.0f, 0.0f};
        wallJumping = 0;
        knockedBack = 0;
        break;
    case tUnitEvent::kBlockedLeft:
    case tUnitEvent::kBlockedRight:
        // A cling needs a player in the air and outside water; walking against a wall does not
        // start one.
        if (level && !clinging && !inWater && !onGround) {
            const bool left = event.type == tUnitEvent::kBlockedLeft;
            if (Level::IsClingTile(ProbeTile(level, left ? -kProbe : kProbe), left ? kDirLeft : kDirRight)) {
                clinging = 1;
                // Floating holds gravity off; from now on the slide in Update moves the player.
                // The jump is cut so that it does not carry on up the wall.
                floating = 1;
                jumping = 0;
                SetAnimation("Ninja.Wall.Cling");
            }
        }
        break;
    case tUnitEvent::kKilled:
        dying = 1;
        invulnerable = 1;
        GameHost().RequestMusic("Balad - Pelvar.ogg");
        // On the ground the death starts now, and so it does for a swimmer at the
        // surface, which never lands; a player in the air dies when it lands.
        if (onGround || Swimming()) {
            SetAnimation("Ninja.Die");
            lifeTime = 1.0f;
        }
        // The base would remove the player at once; it dies through its life time.
        return;
    case tUnitEvent::kAirborne:
        wallJumping = 0;
        // All speed is lost here, including the push of a wall jump.
        velocity = {0.0f, 0.0f};
        onGround = 0;
        if (!(canDive && inWater)) SetAnimation("Ninja.Fall");
        break;
    case tUnitEvent::kLanded:
        if (dying) {
            SetAnimation("Ninja.Die");
            lifeTime = 1.0f;
        } else {
            SetAnimation("Ninja.Stand");
        }
        if (level) level->QueueSound("Land", this);
        break;
    case tUnitEvent::kEnterWater:
        // Without the diving ability the player floats, and Update lowers it 8 pixels from the
        // depth of 0 set below.
        if (!canDive) floating = 1;
        clinging = 0;
        sinkDepth = 0.0f;
        SetAnimation("Ninja.Swim");
        if (level) level->QueueSound("Enter.Water", this);
        if (dying && Swimming() && lifeTime <= 0.0f) {
            // Killed in the air and fallen into water: it will not land.
            SetAnimation("Ninja.Die");
            lifeTime = 1.0f;
        }
        break;
    case tUnitEvent::kLeaveWater:
        floating = 0;
        break;
    case tUnitEvent::kRemoved:
        if (session) {
            // The session must not keep a pointer to a unit that is being removed. Another player
            // already stored there is left alone.
            if (session->player == this) session->player = nullptr;
            session->gameOver = 1;
        }
        EventQueue::Instance()->RaiseEvent("App.PushState", "GSGameOver", 0, 0, 0, 0);
        break;
    default:
        break;
    }
    // The base comes last here, after the player's own changes; the killed event has returned
    // before this point.
    Unit::HandleEvent(event, level);
}

// --- the control step ----------------------------------------------------------------

namespace {

class Keys {
public:
    Keys() : input(GameHost().Input()) {}
    bool Held(GameKey key) const
    {
        const u32 code = GameHost().BoundKey(key);
        // Without an input device or a bound key the answer is false. The binding is looked up at
        // each call, so a changed key works at once.
        return input && code && input->BoundKeyDown(code);
    }
    bool Pressed(GameKey key) const
    {
        const u32 code = GameHost().BoundKey(key);
        return input && code && input->BoundKeyPressed(code);
    }

private:
    XInput* input;
};

// The star's flight, in pixels per second.
void SetStarFlight(Unit& star, const vector2& flight)
{
    if (auto* bullet = dynamic_cast<Bullet*>(&star)) {
        bullet->flight = flight;
    } else {
        // A stand-in from a test's factory flies by its velocity.
        star.velocity = flight;
    }
}

void ThrowStar(GameSession& session, Player& player)
{
    Level& level = session.level;
    Unit* star = CreateUnit(5);
    // If no star could be made nothing is thrown, though the caller has already started the
    // cooldown.
    if (!star) return;
    star->session = &session;
    star->health = session.starPower;
    const tPoint centre = tRect::Center(player.GetHitBox());
    star->SetPos(centre.x - star->hitWidth / 2, centre.y - star->hitHeight / 2);
    star->startPos = star->pos;
    // A clinging player throws away from the wall.
    const bool right = player.clinging ? !player.facingRight : player.facingRight != 0;
    const vector2 d = level.DirectionVector(right ? kDirRight : kDirLeft);
    SetStarFlight(*star, {d.x * 10.0f * 16.0f, d.y * 10.0f * 16.0f});
    star->facingRight = right ? 1 : 0;
    level.AddUnit(star);
}

} // namespace

// The caller keeps the two latches between steps. 1 means the key has been released since its last
// use, 0 that it was used and is still held, so holding a key does not repeat the jump or the
// action. A unit that is not a Player is ignored.
void StepPlayerControl(GameSession& session, Unit& unit, f32 elapsed, u8& jumpLatch, u8& actionLatch)
{
    Player* player = dynamic_cast<Player*>(&unit);
    if (!player) return;
    if (!std::isfinite(elapsed) || elapsed < 0.0f) elapsed = 0.0f;
    Level& level = session.level;
    const Keys keys;

    // 1. The scripted walk of a movie.
    f32& dx = player->relativeMove.x;
    if (level.movieMode && dx != 0.0f) {
        // dx refers to the player's own field and shrinks toward 0. A walk of 100 pixels in steps
        // of 0.5 s moves 48, 48 and then the last 4.
        const f32 step = elapsed * 96.0f;
        player->facingRight = dx >= 0.0f ? 1 : 0;
        if (step >= std::fabs(dx)) {
            level.MoveUnitOriented(player, dx, 0.0f, false);
            dx = 0.0f;
            // Tells the script that the walk is over. It is set only with the final step, after dx
            // has become 0.
            session.scripting.SetGlobalBool("g_PlayerRelativeMoveDone", true);
        } else if (player->facingRight) {
            level.MoveUnitOriented(player, step, 0.0f, false);
            dx -= step;
        } else {
            level.MoveUnitOriented(player, -step, 0.0f, false);
            dx += step;
        }
    }

    // 2. No control during messages, movies and the death.
    if (!level.messages.empty() || player->invulnerable || level.movieMode) return;

    // While the world is turning, no walking, throwing, action or jump is taken and the latches
    // stay as they are.
    if (!level.rotating) {
        // 3. Speed.
        f32 speed = kPlayerWalkSpeed;
        // In water the player is slow on the bottom and faster while swimming.
        if (player->inWater) speed = player->onGround ? 16.0f : 64.0f;

        // 4. Throwing.
        if (keys.Pressed(kKeyFire) && player->fireTime == 0.0f) {
            // Counted down in Player::Update, which allows at most two throws per second.
            player->fireTime = 0.5f;
            if (player->onGround) player->SetAnimation("Ninja.Stand.Fire");
            ThrowStar(session, *player);
        }

        // 5. Walking.
        if (!player->knockedBack && !player->invulnerable && !player->wallJumping) {
            const bool left = keys.Held(kKeyLeft), right = keys.Held(kKeyRight);
            // Left wins when both keys are held.
            if (left) {
                // Pressing toward the wall while clinging does nothing; pressing away lets go and
                // moves off in the same step.
                if (!(player->clinging && !player->facingRight)) {
                    if (player->clinging) {
                        player->clinging = 0;
                        player->floating = 0;
                        player->facingRight = 0;
                        SendSelf(*player, &level, tUnitEvent::kAirborne);
                    }
                    player->facingRight = 0;
                    if (player->onGround) player->SetAnimation("Ninja.Walk");
                    level.MoveUnitOriented(player, -speed * elapsed, 0.0f, false);
                }
            } else if (right) {
                if (!(player->clinging && player->facingRight)) {
                    if (player->clinging) {
                        player->clinging = 0;
                        player->floating = 0;
                        player->facingRight = 1;
                        SendSelf(*player, &level, tUnitEvent::kAirborne);
                    }
                    player->facingRight = 1;
                    if (player->onGround) player->SetAnimation("Ninja.Walk");
                    level.MoveUnitOriented(player, speed * elapsed, 0.0f, false);
                }
            } else if (!player->clinging && player->onGround) {
                player->SetAnimation(player->fireTime > 0.0f ? "Ninja.Stand.Fire" : "Ninja.Stand");
            }
        }

        // 6. Action: doors, then save spots, each for the world's angle.
        const bool action = keys.Held(kKeyAction);
        bool doorOpened = false;
        if (action && actionLatch) {
            Unit* door = level.FindTouchingDoor(player);
            // A door reacts only at the world angle its type belongs to.
            if (door && door->type == PlayerDoorType(level.rotation)) {
                // Holds back the jump in this step, whether or not the script was let in, unless
                // the player is being knocked back.
                doorOpened = true;
                // A door whose script the host refuses now stays shut, and the key held on
                // opens it once the host lets the script in.
                if (level.StartScript(door->scriptId, door->scriptStart)) actionLatch = 0;
            } else if (player->onGround && level.FindTouchingUnitOfType(player, PlayerSaveSpotType(level.rotation))) {
                actionLatch = 0;
                // Restores health and shows "Game Saved" only when the save succeeded.
                session.SaveAtSaveSpot();
            }
        }

        // 7. Jumping.
        const bool jump = keys.Held(kKeyJump);
        // A knock-back gets past this test without the key, but each branch below still needs an
        // open latch.
        if ((jump || player->knockedBack) && (!doorOpened || player->knockedBack)) {
            if (player->clinging && jumpLatch) {
                // The cling is undone by hand instead of through ReleaseCling, whose airborne
                // event would show the fall and clear wallJumping.
                player->floating = 0;
                player->clinging = 0;
                jumpLatch = 0;
                player->jumping = 1;
                player->jumpHeight = 16.0f;
                player->jumpTime = 0.0f;
                player->jumpRisen = 0;
                // Keeps the walking code from steering against the push until a blocked or
                // airborne event clears it.
                player->wallJumping = 1;
                const vector2 away = level.DirectionVector(player->facingRight ? kDirLeft : kDirRight);
                // 112 pixels per second away from the wall. The facing still points at the wall
                // here, so it must be turned only afterwards.
                player->velocity = {away.x * 16.0f * 7.0f, away.y * 16.0f * 7.0f};
                player->facingRight = player->facingRight ? 0 : 1;
                player->SetAnimation("Ninja.Jump.Up");
            } else if (!player->clinging && !player->jumping && player->inWater && jumpLatch) {
                jumpLatch = 0;
                player->jumping = 1;
                player->jumpTime = 0.0f;
                // 2.8 tiles of 16 pixels, against 3.4 for the jump from the ground.
                player->jumpHeight = 44.8f;
                player->jumpRisen = 0;
                player->SetAnimation("Ninja.Swim");
            } else if (!player->clinging && !player->jumping && !player->inWater && player->onGround && jumpLatch) {
                jumpLatch = 0;
                player->jumping = 1;
                player->jumpTime = 0.0f;
                player->jumpHeight = 54.4f;
                player->jumpRisen = 0;
                player->SetAnimation("Ninja.Jump.Up");
            }
        }

        // 8. Letting go: the jump ends where it is; the latches open again.
        if (!jump && !player->knockedBack) {
            jumpLatch = 1;
            if (player->jumping) {
                player->jumping = 0;
                player->SetAnimation("Ninja.Fall");
            }
        }
        if (!action) actionLatch = 1;
    }

    // 9. Turning the world, paid with magic points unless they are unlimited (100).
    const bool rotateLeft = keys.Pressed(kKeyRotateLeft);
    // Left wins when both rotation keys are pressed, so one step turns the world once and costs at
    // most one point.
    const bool rotateRight = !rotateLeft && keys.Pressed(kKeyRotateRight);
    if ((rotateLeft || rotateRight) && (session.MP > 0 || session.maxMP == ScriptLimits::kMaxMagicPoints)) {
        if (session.maxMP != ScriptLimits::kMaxMagicPoints) session.MP -= 1;
        if (rotateLeft) {
            level.RotateLeft();
        } else {
            level.RotateRight();
        }
        // The turn changes which way is down, so the player has to land again before it counts as
        // standing.
        player->onGround = 0;
    }
}

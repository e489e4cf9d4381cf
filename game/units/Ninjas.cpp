/*
 * Runs enemies that wander on foot, with random star throws, hops, sword swings and wall-to-wall
 * charges on top. Update counts down the timers and moves the unit, mostly through the shared
 * Wander; Step makes the random decisions and fires only when the matching timer stands at exactly
 * 0. The red and blue ninjas take the killed event away from the base class and die through a life
 * time that starts once they stand on the ground. The giant ninja and the samurai also replace the
 * hit box, depending on their state or a running attack, so collision tests follow their current
 * shape.
 */
#include "game/units/Ninjas.h"

#include <cmath>

#include "foundation/Random.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/units/Projectiles.h"

namespace {

// Walking speed, pixels per second.
constexpr f32 kWalkSpeed = 4.5f * 16.0f;
// 168 pixels per second, against 72 for the walk.
constexpr f32 kChargeSpeed = 10.5f * 16.0f;
constexpr f32 kStarSpeed = 10.0f * 16.0f;

// The result never falls below 0, because Wander and the throw and hop tests compare their timers
// with exactly 0.
void CountDown(f32& value, f32 elapsed)
{
    value -= elapsed;
    if (value < 0.0f) value = 0.0f;
}

// Cooldown of a throw or hop: 0.5 to 0.797 s.
f32 RandomCooldown()
{
    return f32(Kelb::Rand() % 100) * 0.003f + 0.5f;
}

// 2 in 100 fixed steps.
bool Chance()
{
    return Kelb::Rand() % 100 >= 98;
}

// Lets one Wander serve units that turn with the world and units that do not. The fields are
// filled by position, so their order matters to the initialisers further down.
struct WalkRules {
    const char* walkAnimation;
    // Steps turned into the unit's own frame (Level::MoveUnitOriented), else screen pixels.
    bool oriented;
    // When off, the unit walks over edges and Wander returns straight after the move.
    bool ledgeTest;
    // The ledge probe goes one pixel along the Level's gravity, else along (0, 1).
    bool levelGravity;
};

// One frame of wandering: a new walk of random length, or a step forward that is taken
// back (with a turn) when there is no floor ahead.
void Wander(Unit& unit, Level& level, f32 elapsed, f32& walkTime, const WalkRules& rules)
{
    // The frame that finds the timer at 0 only chooses a walk; the first step follows in the next
    // frame.
    if (walkTime == 0.0f) {
        // 0.35 to 2.33 s, which at 72 pixels per second is about 25 to 168 pixels.
        walkTime = f32(Kelb::Rand() % 100) * 0.02f + 0.35f;
        unit.facingRight = (Kelb::Rand() & 1) ? 1 : 0;
        unit.SetAnimation(rules.walkAnimation);
        return;
    }
    CountDown(walkTime, elapsed);
    // Position and fraction are saved as a pair. Restoring the whole pixels alone would leave part
    // of the refused step in the fraction.
    const tPoint oldPos = unit.pos;
    const vector2 oldFrac = unit.frac;
    const f32 dx = (unit.facingRight ? kWalkSpeed : -kWalkSpeed) * elapsed;
    if (rules.oriented) {
        level.MoveUnitOriented(&unit, dx, 0.0f, false);
    } else {
        level.MoveUnit(&unit, dx, 0.0f, false);
    }
    if (!rules.ledgeTest) return;
    const tPoint down = rules.levelGravity ? level.gravity : tPoint(0, 1);
    // The box is shifted one pixel along gravity: with gravity (1, 0) it moves one pixel to the
    // right and looks for a floor there.
    tRect box = unit.GetHitBox();
    box.left += down.x;
    box.right += down.x;
    box.top += down.y;
    box.bottom += down.y;
    // The probe is a step along gravity: direction 8, so the scan's leading-edge gate
    // applies as it does for a falling unit.
    if (level.CollisionScan(box, &unit, kDirDown) == 0) {
        // The walk timer is left running, so the unit spends the rest of this walk going back the
        // other way.
        unit.facingRight = unit.facingRight ? 0 : 1;
        unit.frac = oldFrac;
        unit.SetPos(oldPos);
    }
}

// A star thrown forward from the centre of the thrower.
void ThrowStar(Unit& thrower, Level& level)
{
    const tPoint c = tRect::Center(thrower.GetHitBox());
    EnemyBullet* star = MakeEnemyShot(10, thrower, c);
    if (!star) return;
    // Centred on the thrower.
    star->SetPos(c.x - star->hitWidth / 2, c.y - star->hitHeight / 2);
    star->startPos = star->pos;
    star->facingRight = thrower.facingRight;
    // The level turns the facing into a direction vector, and the star flies along it at 160
    // pixels per second.
    const vector2 d = level.DirectionVector(thrower.facingRight ? kDirRight : kDirLeft);
    star->flight = {d.x * kStarSpeed, d.y * kStarSpeed};
    level.AddUnit(star);
}

// The throw of a fixed step, for a unit that may act.
void MaybeThrow(Unit& unit, Level& level, f32& fireCooldown)
{
    // The timer is tested first, so no random number is drawn while it runs. The cooldown starts
    // even when no star could be made.
    if (fireCooldown == 0.0f && Chance()) {
        fireCooldown = RandomCooldown();
        ThrowStar(unit, level);
    }
}

bool MayAct(const Unit& unit)
{
    // Throws, hops and swings need firm ground; a unit that is hurt or dying does nothing new.
    return unit.hurtTime <= 0.0f && !unit.dying && unit.onGround;
}

// The red and blue ninjas' death: the die animation and one second once they stand.
void StartDeath(Unit& unit)
{
    unit.SetAnimation("Ninja.Die");
    unit.lifeTime = 1.0f;
}

// Events 6 and 8 of a red or blue ninja; true when the event was handled here.
bool NinjaDeathEvent(Unit& unit, const tUnitEvent& event)
{
    if (event.type == tUnitEvent::kKilled) {
        unit.dying = 1;
        unit.invulnerable = 1;
        // In the air only the two flags are set, and NinjaLanded starts the death later. Returning
        // true makes the caller skip Unit::HandleEvent, so the base never sees this event.
        if (unit.onGround) StartDeath(unit);
        return true;
    }
    return false;
}

void NinjaLanded(Unit& unit, const tUnitEvent& event)
{
    // The lifeTime test keeps a second landing from restarting the animation and the final second.
    if (event.type == tUnitEvent::kLanded && unit.dying && unit.lifeTime <= 0.0f) StartDeath(unit);
}

void CancelKnockBack(Unit& unit)
{
    // The giant uses this for hits taken outside its walking state. It must run after the base
    // handler, or a push set there would remain.
    unit.jumping = 0;
    unit.knockedBack = 0;
    unit.jumpTime = 0.0f;
    unit.jumpHeight = 0.0f;
    unit.velocity = {0.0f, 0.0f};
}

// In order: steps in the unit's own frame, ledge test on, probe along the level's gravity.
const WalkRules kNinjaWalk{"Ninja.Walk", true, true, true};

} // namespace

// --- RedNinja ------------------------------------------------------------------------

RedNinja::RedNinja()
{
    type = 7;
    health = maxHealth = 6;
    colour = 0xFFFF8080;
    SetAnimation("Ninja.Stand");
}

void RedNinja::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    // The cooldown stands still too while the ninja is hurt, so a hit also delays its next throw.
    if (!level || dead || hurtTime > 0.0f || dying) return;
    CountDown(fireCooldown, elapsed);
    Wander(*this, *level, elapsed, walkTime, kNinjaWalk);
}

void RedNinja::Step(Level* level)
{
    if (level && MayAct(*this)) MaybeThrow(*this, *level, fireCooldown);
}

void RedNinja::HandleEvent(const tUnitEvent& event, Level* level)
{
    // Must come before the base call, since a killed event handled here may not reach it.
    if (NinjaDeathEvent(*this, event)) return;
    Unit::HandleEvent(event, level);
    NinjaLanded(*this, event);
    if (event.type == tUnitEvent::kBlockedLeft) facingRight = 1;
    if (event.type == tUnitEvent::kBlockedRight) facingRight = 0;
}

// --- BlueNinja -----------------------------------------------------------------------

BlueNinja::BlueNinja()
{
    type = 24;
    health = maxHealth = 6;
    colour = 0xFF8080FF;
    SetAnimation("Ninja.Stand");
}

void BlueNinja::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (!level || dead || hurtTime > 0.0f || dying) return;
    CountDown(fireCooldown, elapsed);
    CountDown(hopCooldown, elapsed);
    WalkRules rules = kNinjaWalk;
    // In a hop there is no floor below, so the probe would undo each step and turn the ninja
    // round. The test therefore applies only on the ground.
    rules.ledgeTest = onGround != 0;
    Wander(*this, *level, elapsed, walkTime, rules);
}

void BlueNinja::Step(Level* level)
{
    if (!level || !MayAct(*this)) return;
    if (hopCooldown == 0.0f && Chance()) {
        // Only sets up a hop of 16 pixels. jumpTime and jumpRisen must start from 0, or the values
        // of the previous hop would count toward this one.
        jumping = 1;
        jumpHeight = 16.0f;
        jumpTime = 0.0f;
        jumpRisen = 0;
        hopCooldown = RandomCooldown();
    }
    // The ground test was made at the top of the step, so a ninja can hop and throw in the same
    // step.
    MaybeThrow(*this, *level, fireCooldown);
}

void BlueNinja::HandleEvent(const tUnitEvent& event, Level* level)
{
    if (NinjaDeathEvent(*this, event)) return;
    Unit::HandleEvent(event, level);
    NinjaLanded(*this, event);
    // A wall met in mid-hop does not turn it; it keeps pushing the same way and may get over the
    // edge.
    if (onGround && event.type == tUnitEvent::kBlockedLeft) facingRight = 1;
    if (onGround && event.type == tUnitEvent::kBlockedRight) facingRight = 0;
}

// --- GiantNinja ----------------------------------------------------------------------

GiantNinja::GiantNinja()
{
    type = 25;
    health = maxHealth = 60;
    colour = 0xFFFF8080;
    SetAnimation("Ninja.Stand");
}

void GiantNinja::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (!level || dead) return;
    // Walking lasts until a hit brings the health to 40. Growing then leads to resting, and
    // resting and charging alternate from there on.
    switch (state) {
    case kWalking: {
        if (hurtTime > 0.0f || dying) return;
        CountDown(fireCooldown, elapsed);
        const tPoint oldPos = pos;
        const vector2 oldFrac = frac;
        Wander(*this, *level, elapsed, walkTime, {"Ninja.Walk", true, false, true});
        // The boss keeps to its hall: at a way out by the level's edge it turns as at a
        // ledge, or it would be gone and the way on it guards never open.
        const tRect box = GetHitBox();
        // Widened to 64 bits before the multiplication, so a wide layer cannot overflow. A box
        // whose right side equals this value touches the edge and is still inside.
        const i64 right = i64(level->mainLayer.Width()) * Level::kTileSize;
        const i64 bottom = i64(level->mainLayer.Height()) * Level::kTileSize;
        if (box.left < 0 || box.top < 0 || box.right > right || box.bottom > bottom) {
            facingRight = facingRight ? 0 : 1;
            frac = oldFrac;
            SetPos(oldPos);
        }
        break;
    }
    case kGrowing: {
        if (!onGround) return;
        stateTime += elapsed;
        if (stateTime >= 2.0f) {
            // The resting state counts down from the same field, so the value left here gives the
            // first rest its length of 2 s.
            stateTime = 2.0f;
            state = kResting;
        }
        // Grows from 12 pixels at 0 s to 48 at 2 s; at 0.5 s it is 21. growth is the difference
        // from the size set in the previous frame, so the upward move below matches just this
        // frame's gain.
        const i32 size = 12 + i32(18.0f * stateTime);
        const i32 growth = size - hitHeight;
        hitWidth = hitHeight = size;
        // The feet stay where they stand.
        MovePos(0, -growth);
        if (level->CollisionScan(GetHitBox(), this, 0) & Level::kScanBlocked) MovePos(-1, 0);
        break;
    }
    case kResting:
        if (!onGround) return;
        stateTime -= elapsed;
        // The walk animation starts half a second ahead of the charge.
        if (stateTime < 0.5f) SetAnimation("Ninja.Walk");
        if (stateTime <= 0.0f) {
            stateTime = 0.0f;
            state = kCharging;
            SetAnimation("Ninja.Walk");
        }
        break;
    case kCharging:
        if (!onGround) return;
        // A charge has no timer. It ends when a blocked event arrives in HandleEvent, which turns
        // the giant and starts a rest.
        level->MoveUnitOriented(this, (facingRight ? kChargeSpeed : -kChargeSpeed) * elapsed, 0.0f, false);
        break;
    default:
        break;
    }
}

void GiantNinja::Step(Level* level)
{
    if (level && state == kWalking && MayAct(*this)) MaybeThrow(*this, *level, fireCooldown);
}

tRect GiantNinja::GetHitBox()
{
    const i32 x = pos.x, y = pos.y;
    switch (state) {
    case kGrowing: {
        // The box is narrower than the drawn size and moves right as it widens. At 2 s it spans x
        // + 12 to x + 36 and y to y + 48, exactly the box of the resting and charging states, so
        // the change of state causes no jump.
        const i32 left = x + i32(6.0f * stateTime);
        return {left, y, left + i32(6.0f * stateTime) + 12, y + i32(18.0f * stateTime) + 12};
    }
    case kCharging:
    case kResting:
        return {x + 12, y, x + 36, y + 48};
    default:
        return Unit::GetHitBox();
    }
}

void GiantNinja::HandleEvent(const tUnitEvent& event, Level* level)
{
    // Read before the base handler can change it, for the comparison below.
    const i32 before = health;
    Unit::HandleEvent(event, level);
    switch (event.type) {
    case tUnitEvent::kHit:
        // Once it has begun to grow, hits no longer throw it back.
        if (state != kWalking) CancelKnockBack(*this);
        // Only the hit that brings the health to 40 starts the growth. A later hit that leaves it
        // at 40 finds before equal to 40 and does not start it again.
        if (health == 40 && before != 40) {
            state = kGrowing;
            stateTime = 0.0f;
            SetAnimation("Ninja.Stand");
        }
        if (level) level->bossHealth = health;
        break;
    case tUnitEvent::kBlockedLeft:
    case tUnitEvent::kBlockedRight:
        // The turn is made before the rest, so the next charge runs back the way it came.
        facingRight = event.type == tUnitEvent::kBlockedLeft ? 1 : 0;
        if (state == kCharging) {
            state = kResting;
            stateTime = 2.0f;
            SetAnimation("Ninja.Stand");
        }
        break;
    default:
        break;
    }
}

// --- Samurai -------------------------------------------------------------------------

Samurai::Samurai()
{
    type = 47;
    health = maxHealth = 10;
    turnsWithWorld = 0;
    // The fixed gravity goes with the walk rules in Update, which step in screen pixels and probe
    // along (0, 1).
    gravityCode = kDirDown;
    SetAnimation("Samurai.Walk");
}

void Samurai::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (!level || dead) return;
    if (attackTime > 0.0f) {
        CountDown(attackTime, elapsed);
        if (attackTime > 0.0f) {
            // The attack frames need a draw offset that depends on the facing; the left edge of
            // the box in GetHitBox uses the same -2 and -5.
            drawOffset = facingRight ? tPoint(-2, -6) : tPoint(-5, -6);
        } else {
            // The swing has just run out, so everything Step set for it is undone here. In the
            // same frame the samurai may already walk again.
            floating = 0;
            hitWidth = hitHeight = 12;
            SetAnimation("Samurai.Walk");
            drawOffset = {0, 0};
        }
    }
    if (hurtTime > 0.0f || dying || !onGround || attackTime > 0.0f) return;
    Wander(*this, *level, elapsed, walkTime, {"Samurai.Walk", false, true, false});
}

void Samurai::Step(Level* level)
{
    if (!MayAct(*this) || attackTime != 0.0f || !Chance()) return;
    SetAnimation("Samurai.Attack");
    attackTime = 0.4f;
    // Floating holds it in place for the swing, so the enlarged box does not fall.
    floating = 1;
    hitWidth = 18;
    hitHeight = 22;
}

tRect Samurai::GetHitBox()
{
    if (attackTime <= 0.0f) return Unit::GetHitBox();
    const i32 x = pos.x, y = pos.y;
    // Both boxes are 23 by 30 pixels; the facing shifts them by 3 pixels.
    return facingRight ? tRect(x - 2, y - 7, x + 21, y + 23) : tRect(x - 5, y - 7, x + 18, y + 23);
}

void Samurai::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    if (event.type == tUnitEvent::kBlockedLeft) facingRight = 1;
    if (event.type == tUnitEvent::kBlockedRight) facingRight = 0;
}

#include "game/units/Projectiles.h"

#include <cmath>

#include "foundation/Random.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/ParticleEffects.h"

namespace {

constexpr u32 kSparkColour = 0xFFFFFFFF;
constexpr i32 kSparkCount = 10;
// World units per second.
constexpr f32 kSparkSpeed = 32.0f;

// Quarter-turn flips of the four variants of a family (0, 180, 90, 270 degrees).
constexpr u32 kQuarterFlips[4] = {0, 2, 1, 3};

// Moves the projectile by its flight; false when a wall refused the move.
bool Fly(Unit& shot, Level* level, const vector2& flight, f32 elapsed)
{
    if (!level || shot.dead) return true;
    return level->MoveUnit(&shot, flight.x * elapsed, flight.y * elapsed, false);
}

// The end at a wall: sparks, removal, the sound.
void HitWall(Unit& shot, Level& level, const vector3& sparksAt)
{
    if (level.smoke) ParticleEffects::AddSparks(*level.smoke, kSparkCount, kSparkColour, sparksAt, kSparkSpeed);
    shot.dead = 1;
    level.QueueSound("Bullet.HitWall", &shot);
}

} // namespace

// --- Bullet --------------------------------------------------------------------------

Bullet::Bullet()
{
    type = 5;
    health = maxHealth = 1;
    hitWidth = hitHeight = 5;
    floating = 1;
    SetAnimation("Ninja.Star");
}

void Bullet::Update(Level* level, f32 elapsed)
{
    // A thrower that hands the star a velocity in place of a flight: it becomes the
    // flight, so that walls end the star.
    if (flight.x == 0.0f && flight.y == 0.0f && hurtTime <= 0.0f && (velocity.x != 0.0f || velocity.y != 0.0f)) {
        flight = velocity;
        velocity = {0.0f, 0.0f};
    }
    Unit::Update(level, elapsed);
    if (Fly(*this, level, flight, elapsed)) return;
    // Sparks at its position moved by (2 w, 2 h) world units.
    const vector3 at = GetPosition();
    HitWall(*this, *level, vector3(at.x + 2.0f * f32(hitWidth), at.y + 2.0f * f32(hitHeight), 0.0f));
}

// --- EnemyBullet ---------------------------------------------------------------------

EnemyBullet::EnemyBullet(i32 unitType)
{
    type = unitType;
    floating = 1;
    switch (unitType) {
    case 26:
        health = maxHealth = 2;
        hitWidth = hitHeight = 7;
        centred = 1;
        turnsWithWorld = 0;
        SetAnimation("Fireball");
        break;
    case 54:
        health = maxHealth = 2;
        hitWidth = hitHeight = 16;
        centred = 1;
        turnsWithWorld = 0;
        SetAnimation("Skull");
        break;
    default: // 10, the enemy star
        health = maxHealth = 1;
        hitWidth = hitHeight = 5;
        SetAnimation("Ninja.Star");
        break;
    }
}

void EnemyBullet::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (Fly(*this, level, flight, elapsed)) return;
    const tPoint c = tRect::Center(GetHitBox());
    HitWall(*this, *level, vector3(f32(c.x) * kWorldScale, f32(c.y) * kWorldScale, 0.0f));
}

EnemyBullet* MakeEnemyShot(i32 shotType, Unit& shooter, const tPoint& at)
{
    Unit* unit = CreateUnit(u32(shotType));
    auto* shot = dynamic_cast<EnemyBullet*>(unit);
    if (!shot) {
        delete unit;
        return nullptr;
    }
    shot->session = shooter.session;
    shot->SetPos(at);
    shot->startPos = shot->pos;
    return shot;
}

vector2 AimedFlight(Unit& shot, Unit& target, f32 speed)
{
    const tPoint from = tRect::Center(shot.GetHitBox());
    const tPoint to = tRect::Center(target.GetHitBox());
    const vector2 d = NormalizeOrZero(vector2(f32(to.x - from.x), f32(to.y - from.y)));
    return {d.x * speed, d.y * speed};
}

// --- Cannon --------------------------------------------------------------------------

Cannon::Cannon(i32 unitType)
{
    type = unitType;
    health = maxHealth = -1;
    floating = 1;
    turnsWithWorld = 0;
    if (unitType >= 27 && unitType <= 30) {
        static constexpr u32 kFlips[4] = {0, 2, 1, 3};
        hitWidth = unitType <= 28 ? 9 : 10;
        hitHeight = 10;
        flipFlags = kFlips[unitType - 27];
        SetAnimation("FireCannon");
    } else {
        // No sprite: no animation is asked for, so nothing logs a missing frame.
        hitWidth = 10;
        hitHeight = 7;
    }
}

void Cannon::Step(Level* level)
{
    if (fireCountdown > 0) --fireCountdown;
    if (fireCountdown > 0 || !level) return;
    fireCountdown = 50;
    level->QueueSound("FireCannon", this);
    EnemyBullet* ball = MakeEnemyShot(26, *this, tRect::Center(GetHitBox()));
    if (!ball) return;
    // The shot's turn is an exact quarter turn of (96, 0).
    switch (type) {
    case 27: // up
        ball->flight = {0.0f, -96.0f};
        ball->Roll(-90.0f);
        ball->MovePos(0, -10);
        break;
    case 28: // down
        ball->MovePos(0, 10);
        ball->flight = {0.0f, 96.0f};
        ball->Roll(90.0f);
        break;
    case 29: // left
        ball->flight = {-96.0f, 0.0f};
        ball->Roll(180.0f);
        ball->MovePos(-10, 0);
        break;
    case 30: // right
        ball->MovePos(10, 0);
        ball->flight = {96.0f, 0.0f};
        break;
    default:
        ball->flight = {96.0f, 0.0f};
        break;
    }
    level->AddUnit(ball);
}

// --- Spikes, Arrow -------------------------------------------------------------------

Spikes::Spikes(i32 unitType)
{
    type = unitType;
    health = maxHealth = -1;
    floating = 1;
    turnsWithWorld = 0;
    const i32 k = unitType == 6 ? 0 : unitType >= 43 && unitType <= 45 ? unitType - 42 : 0;
    hitWidth = k <= 1 ? 10 : 7;
    hitHeight = 7;
    flipFlags = kQuarterFlips[k];
    SetAnimation("Spikes");
}

Arrow::Arrow(i32 unitType)
{
    type = unitType;
    health = maxHealth = 1;
    floating = 1;
    turnsWithWorld = 0;
    const i32 k = unitType >= 16 && unitType <= 19 ? unitType - 16 : 0;
    hitWidth = k <= 1 ? 6 : 8;
    hitHeight = k <= 1 ? 8 : 6;
    flipFlags = kQuarterFlips[k];
    SetAnimation("Arrow.Active");
}

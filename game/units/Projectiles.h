// Projectiles and hazards: the player's star, the enemies' stars, fireballs and skulls,
// the fixed fireball cannons, spikes and the rotation arrows.
#pragma once
#include "game/Unit.h"

// The star the player throws (5); its health is the damage it deals.
class Bullet : public Unit {
public:
    Bullet();
    // Flies by flight; at a wall it ends in sparks and the "Bullet.HitWall" sound.
    void Update(Level* level, f32 elapsed) override;

    // Pixels per second, set by whoever throws it.
    vector2 flight{0.0f, 0.0f};
};

// An enemy's star (10), a cannon's fireball (26) or a boss's skull (54).
class EnemyBullet : public Unit {
public:
    explicit EnemyBullet(i32 unitType);
    void Update(Level* level, f32 elapsed) override;

    vector2 flight{0.0f, 0.0f};
};

// A fixed launcher of fireballs (27-30 facing up, down, left, right; 31-42 without a
// sprite of their own, shooting right): one shot per second.
class Cannon : public Unit {
public:
    explicit Cannon(i32 unitType);
    void Step(Level* level) override;

    // Fixed steps until the next shot.
    i32 fireCountdown = 0;
};

// Spikes (6, 43, 44, 45 in four orientations); they hurt the player on touch.
class Spikes : public Unit {
public:
    explicit Spikes(i32 unitType);
};

// A rotation arrow (16-19); touching it turns the world.
class Arrow : public Unit {
public:
    explicit Arrow(i32 unitType);
};

// An enemy projectile of the type (10, 26 or 54) for a shooter: its session, placed with
// its position at pos. Null when the factory gives no enemy projectile.
EnemyBullet* MakeEnemyShot(i32 type, Unit& shooter, const tPoint& pos);

// The flight from the shot's hit-box centre toward the target's, at speed pixels per
// second; (0, 0) when the two centres coincide.
vector2 AimedFlight(Unit& shot, Unit& target, f32 speed);

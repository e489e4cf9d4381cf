// The two bosses: the demon of a head and a lower jaw that descend, sway and fire
// volleys, and the squid that grows, turns toward the player and fires fans of skulls.
#pragma once
#include "game/Unit.h"

// A demon part: the head (52), which moves both parts and shoots, or the jaw (53).
class Demon : public Unit {
public:
    enum State : i32 { kDescending = 0, kIdle = 1, kVolley = 2, kSwaying = 3 };

    explicit Demon(i32 unitType);
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    tRect GetHitBox() override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    bool IsHead() const { return type == 52; }

    i32 state = kDescending;
    f32 stateTime = 0.0f;
    // Counts the volley steps, and the explosions while dying.
    i32 shotCounter = 0;
    // The partners, not owned: checked against the level's units before every use.
    Unit* jaw = nullptr;
    Unit* head = nullptr;
    // Degrees.
    f32 chewAngle = 0.0f;
    f32 swayTime = 0.0f;

private:
    // The link when it still names a unit of the type in the level, else a fresh
    // look-up (null when there is none); the link is kept up to date.
    Unit* Partner(Level* level, Unit*& link, i32 partnerType);
};

// The squid (71): appears, turns to face the player and shoots; beaten, it shrinks,
// spins and ends the game with the closing screen.
class Squid : public Unit {
public:
    enum State : i32 { kAppearing = 0, kWaiting = 1, kTurning = 2, kDying = 3 };

    Squid();
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    i32 state = kAppearing;
    f32 stateTime = 0.0f;
    f32 fireCooldown = 0.0f;
    // Degrees: the current facing and the one it turns to.
    f32 angle = -90.0f;
    f32 targetAngle = -90.0f;
    // Degrees per second.
    f32 turnSpeed = 45.0f;
    i32 explosionCounter = 0;
    // The closing screen has been asked for.
    u8 endRaised = 0;
};

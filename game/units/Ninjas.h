// The walking enemies: red and blue ninjas that throw stars (the blue one hops), the
// giant ninja that grows and charges, and the samurai with its sword.
#pragma once
#include "game/Unit.h"

// A red ninja (7): wanders, turns at walls and ledges, throws stars.
class RedNinja : public Unit {
public:
    RedNinja();
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    f32 fireCooldown = 0.0f;
    f32 walkTime = 0.0f;
};

// A blue ninja (24): as the red one, and it hops now and then.
class BlueNinja : public Unit {
public:
    BlueNinja();
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    f32 fireCooldown = 0.0f;
    f32 hopCooldown = 0.0f;
    f32 walkTime = 0.0f;
};

// The giant ninja (25): walks and throws until its health falls to 40, then grows to
// 48 pixels and charges from wall to wall with rests between.
class GiantNinja : public Unit {
public:
    enum State : i32 { kWalking = 0, kGrowing = 1, kCharging = 3, kResting = 4 };

    GiantNinja();
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    tRect GetHitBox() override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    i32 state = kWalking;
    f32 stateTime = 0.0f;
    f32 fireCooldown = 0.0f;
    f32 walkTime = 0.0f;
};

// The samurai (47): falls toward the screen bottom whatever the world's turn, walks,
// and swings its sword by enlarging its hit box for 0.4 s.
class Samurai : public Unit {
public:
    Samurai();
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    tRect GetHitBox() override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    f32 attackTime = 0.0f;
    f32 walkTime = 0.0f;
};

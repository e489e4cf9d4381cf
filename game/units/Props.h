// Pickups and props: collectibles, save spots and explosion puffs, crates, flying
// wreckage, doors, floor switches and the spring creature that hops at the player.
#pragma once
#include "game/Unit.h"
#include "math/Iterator.h"

// Crystal (2), potions (11, 64, 69), token (65), power-up (68), water power (70).
class Collectible : public Unit {
public:
    explicit Collectible(i32 unitType);
    // A crystal stays hidden while the session's player has no magic yet; drawn
    // without a session (editor, preview) it shows.
    void Render(Level* level, XRenderer* renderer) override;
};

// Save spots (48, 55, 56, 57) that bob across their floor, and explosion puffs (58, 59)
// that play once and go.
class Anything : public Unit {
public:
    explicit Anything(i32 unitType);
    void Update(Level* level, f32 elapsed) override;

    // A save spot bobs from its start position, across y (48, 55) or x (56, 57), this far at
    // most in whole pixels.
    static constexpr f32 kBobAmplitude = 2.8f;
    static constexpr i32 kBobReach = i32(kBobAmplitude);
    static bool BobsAcrossY(i32 type) { return type == 48 || type == 55; }
    static bool BobsAcrossX(i32 type) { return type == 56 || type == 57; }

    f32 bobAngle = 0.0f;
};

// A crate (4): solid, pushed by the player, falls, presses switches.
class Crate : public Unit {
public:
    Crate();
};

// A piece of flying wreckage (8): spins, flies off and dies at the first wall or floor.
class Debris : public Unit {
public:
    Debris();
    void Render(Level* level, XRenderer* renderer) override;
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    f32 spin = 0.0f;
    vector2 flight{0.0f, 0.0f};
};

// A door (20-23); the player opens it with Action when the world stands at its angle.
class Door : public Unit {
public:
    explicit Door(i32 unitType);
};

// A floor switch (12-15): pushed by the player or a crate standing on it, released
// 0.2 s after the last push; its script runs on both edges with the global "Pushed".
class Button : public Unit {
public:
    explicit Button(i32 unitType);
    void Step(Level* level) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    u8 pushed = 0;
    i32 releaseSteps = 0;

private:
    // The switch's colour animation, without ".Pushed".
    std::string baseAnimation;
};

// The spring creature (3, 49, 50, 51), each standing on its own floor: hops 16 pixels
// toward a player that comes near.
class Bouncy : public Unit {
public:
    // It starts a hop while the player stands nearer than this (pixels, position to position).
    static constexpr f64 kReach = 48.0;

    explicit Bouncy(i32 unitType);
    void Update(Level* level, f32 elapsed) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    f32 activeTime = 0.0f;
    math::Iterator::SingleSineSwing swing{1.0f, 0.0f, 1.0f};
};

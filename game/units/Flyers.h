// The flying and swimming enemies: bats on a scripted path, the free bat that homes in
// on the player, the ghost boss and the fish.
#pragma once
#include <list>

#include "game/ScriptBindings.h"
#include "game/Unit.h"
#include "math/Iterator.h"

// A bat (60-63, four orientations) flying a path of waypoints given by a script.
class Bat : public Unit, public IScriptedFlight {
public:
    explicit Bat(i32 unitType);
    void Update(Level* level, f32 elapsed) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    void SetFlight(const tPoint& start, f32 speed, f32 delay) override;
    void AddPathPoint(const tPoint& point) override;

    std::list<tPoint> path;
    // Pixels covered on the current segment.
    f32 segmentDone = 0.0f;
    tPoint segmentStart{0, 0};
    // Pixels per second.
    f32 flySpeed = 30.0f;
    // Seconds before the bat wakes.
    f32 startDelay = 0.0f;
};

// A bat (66) that homes in on the player.
class FreeBat : public Unit {
public:
    explicit FreeBat(i32 unitType);
    void Update(Level* level, f32 elapsed) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;
};

// The ghost boss (67): hovers around its start point and shoots skulls at the player;
// drops after each world rotation, can be hurt only while it lies, and glides home.
class Ghost : public Unit {
public:
    enum State : i32 { kHovering = 0, kDropping = 1, kLying = 2, kGliding = 3 };

    Ghost();
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;
    bool CanCollideWith(const Unit* other) override;

    i32 state = kHovering;
    f32 stateTime = 0.0f;
    // Degrees.
    f32 angleX = 0.0f;
    f32 angleY = 0.0f;
    f32 fireCooldown = 0.0f;
    tPoint glideStart{0, 0};
    math::Iterator::AcceleratingSlowingIterator glide{0.0f, 1.0f, 1.0f, false};
};

// A fish (46): idles, then darts left or right for a random time.
class Fish : public Unit {
public:
    enum State : i32 { kLooking = 0, kSlow = 1, kFast = 2 };

    Fish();
    void Update(Level* level, f32 elapsed) override;
    void Step(Level* level) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    i32 state = kLooking;
    f32 swimTime = 0.0f;
};

// An explosion puff (type) at a random point of the unit's hit box, added to the level.
void AddPuffInHitBox(Unit& unit, Level& level, i32 puffType);
// Cancels a running knock-back hop and its push.
void CancelKnockBack(Unit& unit);

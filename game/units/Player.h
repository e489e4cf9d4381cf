// The player's ninja (type 1): wall cling, swimming, landing, death and removal, the
// trigger it stands in, and the control step the play screen runs every frame.
#pragma once
#include "game/Level.h"
#include "game/ScriptBindings.h"
#include "game/Unit.h"

class GameSession;

// The player's walking speed on dry ground, in pixels a second.
constexpr f32 kPlayerWalkSpeed = 128.0f;

class Player : public Unit, public IScriptedWalker {
public:
    Player();

    void Update(Level* level, f32 elapsed) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;
    void SetRelativeMove(f32 dx, f32 dy) override { relativeMove = {dx, dy}; }

    // The trigger the player stands in, or null. The pointer handed out is one of
    // the level's triggers: a trigger removed since, or one of a level that was
    // replaced by a load, reads as none.
    TriggerArea* CurrentTrigger(const Level* level);

    vector2 relativeMove{0.0f, 0.0f};
    f32 fireTime = 0.0f;
    u8 clinging = 0;
    u8 wallJumping = 0;
    f32 sinkDepth = 0.0f;
    TriggerArea* trigger = nullptr;

private:
    void UpdateTrigger(Level* level);
    // Whether the pointer still names a trigger of the level as it was remembered.
    bool IsLive(const Level* level, const TriggerArea* area, const TriggerArea& remembered) const;
    // Leaves the cling (clinging and floating cleared) and sends itself event 7.
    void ReleaseCling(Level* level);
    // Floating in water at the surface: such a player does not land.
    bool Swimming() const { return inWater && floating && !clinging; }
    // The main-layer tile under the probe point (dx, dy) from the hit-box centre.
    i32 ProbeTile(Level* level, f32 dx) const;

    // What the trigger pointer was taken from: the level, its load and the area's values.
    const Level* triggerLevel = nullptr;
    u32 triggerGeneration = 0;
    TriggerArea triggerValues;
};

// The door and save-spot types that open and save at a world rotation (0 for others).
i32 PlayerDoorType(i32 rotation);
i32 PlayerSaveSpotType(i32 rotation);

// The player control step: the bound keys (through the game host's input and key
// table) steer the player once per play frame. jumpLatch allows a new jump, actionLatch
// a new Action; the play screen keeps both. Does nothing for a unit that is no Player.
void StepPlayerControl(GameSession& session, Unit& player, f32 elapsed, u8& jumpLatch, u8& actionLatch);

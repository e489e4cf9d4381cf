// Unit: the base of every object that lives in a level, with the shared physics
// (fixed steps, falling, jumping, knock-back, life time), the hit box, health, an
// animation played by name and a script id; and the unit factory.
#pragma once
#include <string>

#include "foundation/String.h"
#include "framework/AnimationPos.h"
#include "game/ScriptStart.h"
#include "math/Orientation.h"
#include "math/Vector.h"

class Level;
class GameSession;
class XRenderer;
class IIOStream;

// Direction codes, relative to gravity where a Level turns them into vectors.
enum DirectionCode : i32 {
    kDirNone = 0,
    kDirUp = 1,
    kDirLeft = 2,
    kDirRight = 4,
    kDirDown = 8,
};

// 1 <-> 8, 2 <-> 4, anything else 0.
i32 OppositeDirection(i32 code);

// Adds step to value; true (and value = target) once the target is reached or passed in
// the step's direction. A zero step answers whether value equals target.
bool ApproachValue(f32& value, f32 target, f32 step);

// The event record handed to Unit::HandleEvent.
struct tUnitEvent {
    enum Type : i32 {
        kRotated = 1,      // a world rotation has finished
        kBlocked = 2,      // a move step was refused
        kBlockedLeft = 3,  // ... on the unit's left (relative to gravity)
        kBlockedRight = 4, // ... on its right
        kHit = 5,          // direction = push direction, amount = damage
        kKilled = 6,
        kAirborne = 7,     // left the ground, jump ended, or head against a ceiling
        kLanded = 8,
        kSwitch = 9,       // text "Push" or "UnPush"
        kEnterWater = 10,
        kLeaveWater = 11,
        kRemoved = 12,     // about to be removed from the level
    };

    i32 type = 0;
    i32 direction = 0;
    i32 param1 = 0;
    i32 param2 = 0;
    i32 param3 = 0;
    i32 amount = 0;
    std::string text;
};

class Unit : public XOrientation {
public:
    // Seconds of one behaviour step.
    static constexpr f32 kStepTime = 0.02f;
    // More fixed steps than this in one update are dropped (the leftover keeps only the
    // remainder), so that one very long frame cannot stall the game.
    static constexpr i32 kMaxStepsPerUpdate = 10000;
    // World units per level pixel.
    static constexpr f32 kWorldScale = 3.0f;

    Unit();
    ~Unit() override;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Draws one quad with the current animation frame, in the unit's world transform.
    virtual void Render(Level* level, XRenderer* renderer);
    // Steps, life time, animation, hurt time, velocity, falling and jumping.
    virtual void Update(Level* level, f32 elapsed);
    // One fixed step of behaviour; the base does nothing.
    virtual void Step(Level* level);
    // Pixels, right and bottom exclusive.
    virtual tRect GetHitBox();
    // Extra data of the unit's level-file chunk; the base has none.
    virtual bool LoadExtra(IIOStream& stream);
    virtual bool SaveExtra(IIOStream& stream);
    // level may be null (a unit without session getting its kill event).
    virtual void HandleEvent(const tUnitEvent& event, Level* level);
    // Both units of a pair must agree before the Level looks at their interaction.
    virtual bool CanCollideWith(const Unit* other);

    tPoint GetPos() const { return pos; }
    vector2 GetExactPos() const { return {f32(pos.x) + frac.x, f32(pos.y) + frac.y}; }
    void GetExactPos(f32& x, f32& y) const
    {
        x = f32(pos.x) + frac.x;
        y = f32(pos.y) + frac.y;
    }
    void SetPos(int x, int y);
    void SetPos(const tPoint& p) { SetPos(p.x, p.y); }
    void MovePos(int dx, int dy);
    void MovePos(const tPoint& d) { MovePos(d.x, d.y); }
    // Adds to the sub-pixel remainder, carrying whole pixels into pos.
    void MoveExact(f32 dx, f32 dy);
    // Nothing when the name is the current one (the animation does not restart).
    void SetAnimation(const std::string& name);
    // Sends the unit its own kill event (type 6).
    void SendKilled();

    // The code of a one-pixel step relative to an integer gravity vector.
    static i32 RelativeDirection(const tPoint& step, const tPoint& gravity);
    // Fixed unit vector of a direction code: 1 (0,-1), 2 (-1,0), 4 (1,0), 8 (0,1), else (0,0).
    static tPoint FixedDirection(i32 code);
    // Positions from outside (scripts, savegames, level files) lie within this many
    // pixels of the origin, so that every later sum on them (hit boxes, probes, tile
    // ranges) stays within 32 bits.
    static constexpr i32 kMaxCoordinate = 1000000000;
    static i32 ClampCoordinate(i64 v)
    {
        return v < -kMaxCoordinate ? -kMaxCoordinate : v > kMaxCoordinate ? kMaxCoordinate : i32(v);
    }
    static tPoint ClampPosition(i64 x, i64 y) { return tPoint {ClampCoordinate(x), ClampCoordinate(y)}; }

    i32 type = 0;
    u8 dead = 0;
    u8 facingRight = 1;
    u8 turnsWithWorld = 1;
    u8 dying = 0;
    u8 invulnerable = 0;
    u8 inWater = 0;
    i32 gravityCode = 0;
    u32 flipFlags = 0;
    i32 hitWidth = 12;
    i32 hitHeight = 12;
    vector2 drift{0.0f, 0.0f};
    tPoint startPos{0, 0};
    vector2 velocity{0.0f, 0.0f};
    tPoint pos{0, 0};
    vector2 frac{0.0f, 0.0f};
    i32 jumpRisen = 0;
    u8 floating = 0;
    u8 jumping = 0;
    u8 knockedBack = 0;
    f32 jumpTime = 0.0f;
    f32 fallDistance = 0.0f;
    u8 centred = 0;
    f32 jumpHeight = 51.2f;
    f32 lifeTime = 0.0f;
    i32 health = 1;
    i32 maxHealth = 1;
    f32 hurtTime = 0.0f;
    u8 onGround = 1;
    GameSession* session = nullptr;
    std::string animName;
    tAnimationPos animPos{};
    u32 colour = 0xFFFFFFFF;
    f32 stepTime = 0.0f;
    i32 scriptId = -1;
    // Whose the starts of the unit's script are: the game's for a unit of the level file, the
    // level's for one a script spawned (SpawnUnit).
    ScriptStart scriptStart = ScriptStart::Game;
    tPoint drawOffset{0, 0};

protected:
    // The 3-D position follows pos (and frac): three world units per pixel.
    void SyncPosition();
};

// A new unit of the type's class, or null: type 0 silently, an unknown type with the
// log line "Unknown Unit Type %d". The caller sets position, session, startPos and scriptId.
Unit* CreateUnit(u32 type);

// The factory's table: one entry per type 0..kUnitTypeCount-1.
struct UnitClassEntry {
    // The class that serves the type ("Player", "Collectible", ...); null for no unit.
    const char* className;
    // The class's constructor receives the type number.
    bool passesType;
    // Makes the unit; null while the class is not built yet (then a plain Unit of that
    // type stands in).
    Unit* (*create)(i32 type);
};

constexpr u32 kUnitTypeCount = 72;
// The entry of a type; null outside 0..71.
const UnitClassEntry* UnitClass(u32 type);

// The floating number that hits and health pickups show (type 9), showing number.
Unit* CreateNumberIndicator(i32 number);

// The vector divided by its length; a zero (or not finite) vector gives (0, 0).
vector2 NormalizeOrZero(const vector2& v);

// Tests replace the factory: a creator that gives null falls back to the table.
using UnitCreatorOverride = Unit* (*)(u32 type);
void SetUnitCreatorOverride(UnitCreatorOverride creator);

// Game data beside the units: it holds nothing and has one instance.
class CGameData {
public:
    static CGameData& Instance();
};

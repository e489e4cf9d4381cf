// Level: one loaded level with its three tile layers, its units (active and dormant),
// its scripts, delayed scripts and trigger areas, the camera, the world rotation with
// its gravity, the particle effects, the message queue and the sound requests.
//
// A GameSession owns one; the title background and the editor keep their own. The
// Level owns its units. A Level cannot be copied (it owns units and particle systems).
#pragma once
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "backends/XTextureSection.h"
#include "foundation/String.h"
#include "game/ScriptLimits.h"
#include "game/ScriptStart.h"
#include "game/TileLayer.h"
#include "game/Unit.h"
#include "math/Camera.h"
#include "math/Iterator.h"
#include "math/Vector.h"

class GameSession;
class XRenderer;
class IIOStream;
class SmokeParticleSystem;
class WaterParticleSystem;
namespace Particle {
class SystemManager;
}

// The bucket of dormant units: a block of 5 x 5 tiles (80 x 80 pixels).
struct SectorKey {
    i32 x = 0;
    i32 y = 0;

    // The sector of a pixel position: trunc(p * 0.2 * 0.0625) in single precision.
    static SectorKey Of(f32 px, f32 py);
    bool operator<(const SectorKey& o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const SectorKey& o) const { return x == o.x && y == o.y; }
};

struct DelayedScript {
    f32 remaining = 0.0f;
    i32 scriptId = 0;
    Kelb::String name;
};

// Pixels; right and bottom exclusive; -1 = no script.
struct TriggerArea {
    i32 left = 0;
    i32 top = 0;
    i32 right = 0;
    i32 bottom = 0;
    i32 enterScript = -1;
    i32 leaveScript = -1;
};

// A start of one of the level's scripts that the Lua host refused, waiting to be let in.
struct WaitingStart {
    i32 scriptId = 0;
    ScriptStart by = ScriptStart::Game;
};

struct SoundRequest {
    // The position of a sound that has none.
    static constexpr i32 kNoPosition = -2000;

    Kelb::String name;
    i32 x = kNoPosition;
    i32 y = kNoPosition;
};

class Level {
public:
    // Chunk ids of the level file.
    enum : u16 {
        kChunkTexts = 1,
        kChunkMainLayer = 2,
        kChunkUnits = 3,
        kChunkUnit = 4,
        kChunkScript = 5,
        kChunkBackLayer = 16,
        kChunkFrontLayer = 17,
    };
    // Collision scan flags.
    enum : u32 {
        kScanBlocked = 1,
        kScanWater = 2,
        kScanUnit = 4,
    };
    static constexpr i32 kTileSize = 16;
    static constexpr f32 kWorldTile = 48.0f;

    Level();
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // --- contents -------------------------------------------------------------------
    // Units, particles, scripts, sound requests, delayed scripts, triggers, backdrop.
    void Clear();
    // Deletes every active and dormant unit.
    void DeleteUnits();
    // Moves every dormant unit, in sector order, to the end of the active list.
    void ActivateAllUnits();
    // Activates the 5 x 5 sectors around the camera.
    void ActivateSectorsAroundCamera();
    // Appends a unit to the active list; the Level owns it from then on. Past kMaxUnits no
    // unit but the player enters, however it was made (logged once per level): the unit is
    // deleted and the result is false.
    bool AddUnit(Unit* unit);
    // The active and dormant units.
    size_t UnitCount() const { return units.size() + dormantCount; }
    // Parks a unit in the sector of its position; the Level owns it from then on.
    void AddDormantUnit(Unit* unit);
    // Takes a unit out of the active list without deleting it (the caller owns it then).
    bool DetachUnit(Unit* unit);
    // Takes every unit but the player whose start position is (x, y) out of the level, active
    // or dormant, and deletes it (no death, no script): how many went.
    u32 RemoveUnitsAt(i32 x, i32 y);
    // Charges a walk over the active units, made within an update, to the update's allowance
    // (ScriptLimits::kUnitWalkAllowance entries): false, and no walk, once it is spent.
    bool TakeUnitWalk();

    // --- queries --------------------------------------------------------------------
    Unit* FindTouchingUnit(Unit* unit);
    Unit* FindTouchingDoor(Unit* unit);
    Unit* FindTouchingUnitOfType(Unit* unit, i32 type);
    Unit* FindUnitOfType(i32 type);
    TriggerArea* FindTrigger(Unit* unit);
    void EnterTrigger(TriggerArea* trigger);
    void LeaveTrigger(TriggerArea* trigger);
    // Starts the script's text as a new thread of the session's Lua host, as by's start
    // (ScriptStart). False only when the host refused it (no room for its thread, the frame
    // spent for it): then nothing of it ran. A missing script is no refusal.
    bool StartScript(i32 scriptId, ScriptStart by);
    // Whether StartScript would let the script in now; with log, a refusal is logged.
    bool CanStartScript(i32 scriptId, ScriptStart by, bool log = false);
    // StartScript for a start whose cause cannot be undone (a unit's death, a trigger entered or
    // left, a level entered): when the host refuses it, it waits in waitingStarts and is started
    // at the beginning of a later update, in the order asked, once the host lets it in.
    void StartScriptOrWait(i32 scriptId, ScriptStart by);
    // The level's first script, the game's start (the level's when a script entered the level).
    void RunStartScript() { StartScriptOrWait(0, ScriptStart::Game); }
    // Queued at the unit's position, or without position for a null unit.
    void QueueSound(const Kelb::String& name, Unit* unit);
    // Removes the first delayed script of the name (also while the update walks them).
    void KillDelayedScript(const Kelb::String& name);
    void SendEventToAllUnits(const tUnitEvent& event);
    static bool IsClingTile(i32 tileCode, i32 side) { return tileCode == 45; }

    // Direction helpers, relative to gravity (8 = along gravity).
    void DirectionVector(i32 code, f32& x, f32& y) const;
    vector2 DirectionVector(i32 code) const;
    void IntDirectionVector(i32 code, i32& x, i32& y) const;
    tPoint IntDirectionVector(i32 code) const;
    vector3 DirectionVector3(i32 code) const;
    static void FixedDirectionVector(i32 code, i32& x, i32& y);
    static void FixedDirectionVectorF(i32 code, f32& x, f32& y);
    // Centre of the unit's hit box plus the offset turned by the world rotation.
    void UnitProbePoint(Unit* unit, f32 dx, f32 dy, f32& x, f32& y) const;
    vector2 UnitProbePoint(Unit* unit, f32 dx, f32 dy) const
    {
        vector2 p;
        UnitProbePoint(unit, dx, dy, p.x, p.y);
        return p;
    }
    bool AddDrift(Unit* unit, f32 dx, f32 dy);

    // --- file -----------------------------------------------------------------------
    bool Load(const Kelb::String& path, GameSession* session);
    // False when the stream is not good, or when the file is damaged (logged): the
    // level is then left empty, as after a file that cannot be opened.
    bool Read(IIOStream& stream, GameSession* session);
    // Writes a temporary file beside the path and renames it over the old one; false
    // (the old file untouched) when a write fails.
    bool Save(const Kelb::String& path);
    // False when a write fails.
    bool Write(IIOStream& stream);

    // --- update, movement, collision -------------------------------------------------
    void Update(f32 elapsed);
    bool MoveUnit(Unit* unit, f32 dx, f32 dy, bool countSteps);
    bool MoveUnitOriented(Unit* unit, f32 dx, f32 dy, bool countSteps);
    u32 CollisionScan(const tRect& box, Unit* unit, i32 direction);
    bool IsBlockingTile(i32 mainCode, i32 frontCode, Unit* unit, i32 direction);
    bool CanPushCrate(Unit* mover, Unit* other, i32 direction);
    void PushButton(Unit* mover, Unit* other, i32 direction);
    // The unit's effective angle: its own gravity code, else the world rotation.
    i32 EffectiveAngle(const Unit* unit) const;

    // True while Update walks its lists. Work that would clear the Level (loading another
    // level) must wait: RunAfterUpdate runs a job at once outside an update, else after
    // the update's loops, in the order asked.
    bool InUpdate() const { return updateDepth > 0; }
    // Counts the clears of the unit containers (every level load is one): what was
    // taken from the level before a change of this number belongs to another level.
    u32 UnitGeneration() const { return clears; }
    void RunAfterUpdate(std::function<void()> job);
    // The jobs waiting for the end of the update.
    size_t PendingJobs() const { return afterUpdate.size(); }

    // --- interactions ---------------------------------------------------------------
    bool CanInteract(Unit* a, Unit* b);
    bool Interact(Unit* a, Unit* b);

    // --- drawing --------------------------------------------------------------------
    void Render(XRenderer& renderer);

    // --- world rotation -------------------------------------------------------------
    bool RotateLeft();
    bool RotateRight();
    // Refuses angles other than 0, 90, 180 and 270.
    bool SetRotation(i32 angle);
    // Ends a running rotation at once (savegame load).
    void FinishRotation();
    // The gravity of a rotation: 0 (0,1), 90 (1,0), 180 (0,-1), 270 (-1,0).
    static tPoint GravityOf(i32 rotation);

    // --- members --------------------------------------------------------------------
    TileLayer backLayer;
    TileLayer mainLayer;
    TileLayer frontLayer;
    Kelb::String backdrop;
    std::map<i32, Kelb::String> scripts;
    std::list<DelayedScript> delayedScripts;
    // Refused starts that wait (StartScriptOrWait); a level load forgets them. Past
    // kMaxWaitingStarts a refused start is dropped, logged.
    std::list<WaitingStart> waitingStarts;
    static constexpr u32 kMaxWaitingStarts = 256;
    // The most delayed scripts one update starts; further due ones start in the next.
    static constexpr i32 kMaxDelayedStarts = ScriptLimits::kMaxDelayedStarts;
    std::list<TriggerArea> triggers;
    std::map<SectorKey, std::list<Unit*>> dormantUnits;
    // A list: appending while the update walks it keeps every position valid.
    std::list<Unit*> units;
    XCamera camera;
    f32 cameraDistance = 9.0f;
    f32 time = 0.0f;
    tPoint gravity{0, 1};
    u8 rotating = 0;
    f32 viewAngle = 0.0f;
    i32 rotation = 0;
    math::Iterator::AcceleratingSlowingIterator rotationIterator;
    Kelb::String exitUp;
    Kelb::String exitDown;
    Kelb::String exitRight;
    Kelb::String exitLeft;
    Kelb::String fileName;
    i32 movieMode = 0;
    GameSession* session = nullptr;
    std::unique_ptr<Particle::SystemManager> particles;
    SmokeParticleSystem* smoke = nullptr;
    WaterParticleSystem* water = nullptr;
    std::list<Kelb::String> messages;
    // Queues a message (text, with the bound keys named) made from a script's text (source,
    // with the keys' placeholders).
    void QueueMessage(const Kelb::String& text, const Kelb::String& source);
    // The script's text of a queued message; the text itself when it names no keys. The box
    // names the keys bound when it is drawn, which may have been bound anew while it is up.
    Kelb::String MessageSource(const Kelb::String& text) const;
    vector3 viewTarget{0.0f, 0.0f, 0.0f};
    f32 viewRelease = 0.0f;
    std::list<SoundRequest> soundRequests;
    u8 bossDisplay = 0;
    i32 bossHealth = 0;
    i32 bossFullHealth = 0;
    // The script functions (bits by their number) whose refusal was logged since the level
    // was read.
    u32 refusalsLogged = 0;

private:
    void PlaySounds();
    void RunDelayedScripts(f32 elapsed, u32 generationAtStart);
    void RunWaitingStarts(u32 generationAtStart);
    void UpdateRotation(f32 elapsed);
    void UpdateUnits(f32 elapsed, u32 generationAtStart);
    void InteractUnits(u32 generationAtStart);
    void StartRotation(f32 from, f32 to);
    // Hands units to the graveyard while an update runs, else deletes them.
    void DisposeUnit(Unit* unit);
    void DisposeAll();
    bool ReadChunks(IIOStream& stream);
    void DrawCell(XRenderer& renderer, i32 c, i32 r, i32 code, u32 colour, bool wave);
    void SpawnSparks(Unit* at);
    bool IsWaterCell(i32 c, i32 r) const;
    // What an opaque tile drawn later hides at cell (c, r): kBackHidden, kMainHidden, and
    // kCovered when the cell's drawing covers it whole.
    enum : u8 { kBackHidden = 1, kMainHidden = 2, kCovered = 4 };
    u8 CellCover(i32 c, i32 r) const;
    // True when cell (c, r) lies outside a back layer that does not wrap there (drawn black).
    bool OutsideBack(i32 c, i32 r) const;
    // Past an edge that leads to a neighbour the level goes on: true when (c, r) lies beyond
    // such an edge only, and then (c, r) becomes the cell of the level's edge it continues.
    bool GoesOn(i32& c, i32& r) const;

    // How deep Update calls are nested (a script may not start one, but be safe).
    i32 updateDepth = 0;
    // Counts clears of the unit containers; the update loops stop when it changes.
    u32 generation = 0;
    // Counts the clears of the unit containers only.
    u32 clears = 0;
    // The last delayed script that the update's walk has passed and kept; end() before the
    // first and outside the walk.
    std::list<DelayedScript>::iterator delayedPassed = delayedScripts.end();
    // The units in dormantUnits.
    size_t dormantCount = 0;
    // The entries that walks over the active units went through since the update began.
    u64 unitWalks = 0;
    u8 unitWalksLogged = 0;
    // A unit was refused past the level's bound since the level was read.
    u8 unitsFullLogged = 0;
    std::vector<Unit*> graveyard;
    // The sources of queued messages that name keys, by their text.
    std::map<Kelb::String, Kelb::String> messageSources;
    std::vector<std::function<void()>> afterUpdate;
    // The backdrop's section, looked up once per name.
    Kelb::String backdropCacheName;
    XTextureSection backdropCache;
    u8 backdropCached = 0;
};

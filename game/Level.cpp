/*
 * Keeps the state of one loaded level: its units, its waiting scripts, sounds and messages, and
 * the turn of the world. Units sit in the active list or, by sector, in dormantUnits, from where
 * the camera's approach moves them to the active list. Unit code can change these lists while an
 * update walks them, so units are disposed of through a graveyard during an update, and a changed
 * generation tells running loops to stop. A turn changes rotation and gravity at once, while the
 * camera's roll follows over the next updates.
 */
#include "game/Level.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "foundation/DebugLog.h"
#include "game/GameSession.h"
#include "math/render/ParticleSystem.h"
#include "game/ParticleEffects.h"

namespace {

// Casting a float that i32 cannot hold is undefined behaviour, so NaN and infinities become 0 and
// large values are clamped. 2147483520 is 2^31 - 128, the largest f32 below 2^31.
i32 TruncToInt(f32 v)
{
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return i32(v);
}

// The comparisons are strict, in keeping with exclusive right and bottom edges: boxes spanning 0
// to 16 and 16 to 32 only touch and do not overlap.
bool Overlap(const tRect& a, const tRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

// Pixel 200 gives 200 * 0.2 = 40, then 40 * 0.0625 = 2.5, so sector 2. The cut is towards zero, so
// pixels -79 to 79 all share sector 0.
SectorKey SectorKey::Of(f32 px, f32 py)
{
    f32 x = px * 0.2f;
    x = x * 0.0625f;
    f32 y = py * 0.2f;
    y = y * 0.0625f;
    return {TruncToInt(x), TruncToInt(y)};
}

Level::Level() : particles(std::make_unique<Particle::SystemManager>())
{
    // Up is negative y because y grows along gravity at rotation 0; UpdateRotation uses the same
    // up vector.
    camera.LookAt(vector3(0.0f, 0.0f, 9.0f), vector3(0.0f, 0.0f, 0.0f), vector3(0.0f, -1.0f, 0.0f));
    mainLayer.Init(64, 64);
    for (i32 i = 0; i < 64; ++i) {
        mainLayer.SetTile(i, i, 1);
    }
    smoke = new SmokeParticleSystem();
    particles->Add(smoke);
    water = new WaterParticleSystem();
    particles->Add(water);
}

Level::~Level()
{
    // The units' destructors must not see a half-destroyed level.
    updateDepth = 0;
    // With updateDepth at 0, DisposeUnit deletes at once, so the graveyard below holds only units
    // disposed of during an earlier update.
    Clear();
    for (Unit* unit : graveyard) delete unit;
    graveyard.clear();
}

// The tile layers, exits, queued messages and jobs waiting in afterUpdate are left as they are.
void Level::Clear()
{
    DeleteUnits();
    if (particles) {
        particles->ClearParticles();
    }
    scripts.clear();
    soundRequests.clear();
    delayedScripts.clear();
    // Clearing the list invalidates the old iterator, so the marker goes back to end(), meaning
    // nothing passed.
    delayedPassed = delayedScripts.end();
    waitingStarts.clear();
    triggers.clear();
    backdrop.Clear();
}

// The caller must have taken the unit out of the level's lists first. During an update the object
// stays alive in the graveyard, because callers further up the stack may still hold its pointer.
void Level::DisposeUnit(Unit* unit)
{
    if (!unit) return;
    if (InUpdate()) {
        graveyard.push_back(unit);
    } else {
        delete unit;
    }
}

void Level::DeleteUnits()
{
    // Taken out first: a destructor that looks at the level finds no dangling entry.
    std::list<Unit*> active;
    active.swap(units);
    std::map<SectorKey, std::list<Unit*>> parked;
    parked.swap(dormantUnits);
    dormantCount = 0;
    // Running loops compare generation and stop, since their entries now belong to the local
    // lists. DetachUnit raises generation alone, so clears changes only when the containers are
    // emptied.
    ++generation;
    ++clears;
    for (Unit* unit : active) DisposeUnit(unit);
    for (auto& [key, bucket] : parked) {
        for (Unit* unit : bucket) DisposeUnit(unit);
    }
}

void Level::ActivateAllUnits()
{
    for (auto& [key, bucket] : dormantUnits) {
        // Splicing moves the list nodes without copying, so iterators into units stay valid and a
        // walk in progress also reaches the added units.
        units.splice(units.end(), bucket);
    }
    dormantUnits.clear();
    dormantCount = 0;
}

void Level::ActivateSectorsAroundCamera()
{
    const vector3 p = camera.GetPosition();
    // A tile is 48 world units wide but 16 pixels, hence the division by 3. A camera at x = 1260
    // is at pixel 420, sector 5, so sectors 3 to 7 wake, which are pixels 240 to 639.
    const SectorKey centre = SectorKey::Of(p.x / 3.0f, p.y / 3.0f);
    if (dormantUnits.empty()) return;
    for (i32 dx = -2; dx <= 2; ++dx) {
        for (i32 dy = -2; dy <= 2; ++dy) {
            auto it = dormantUnits.find(SectorKey{centre.x + dx, centre.y + dy});
            if (it == dormantUnits.end()) continue;
            // The size must be read before the splice, which leaves the bucket empty.
            dormantCount -= it->second.size();
            units.splice(units.end(), it->second);
            dormantUnits.erase(it);
        }
    }
}

bool Level::AddUnit(Unit* unit)
{
    if (!unit) return false;
    // Shots, puffs and numbers that units make count as the units of the file and the scripts.
    if (unit->type != 1 && UnitCount() >= ScriptLimits::kMaxUnits) {
        if (!unitsFullLogged) {
            unitsFullLogged = 1;
            DebugLog("Level %s holds %u units; no more are made", fileName.CStr(), ScriptLimits::kMaxUnits);
        }
        // The unit never entered a list, so it needs no graveyard even within an update. A caller
        // that gets false must drop its pointer.
        delete unit;
        return false;
    }
    units.push_back(unit);
    return true;
}

void Level::QueueMessage(const Kelb::String& text, const Kelb::String& source)
{
    // Only the sources of messages still queued are kept. They are sorted out once a quarter
    // of the queue's bound has come since the last time, by looking up each queued text: the
    // work of a call stays that of its own text, however long and many the queued ones are.
    if (messageSources.size() > messages.size() + ScriptLimits::kMaxMessages / 4) {
        std::map<Kelb::String, Kelb::String> kept;
        for (const Kelb::String& queued : messages) {
            const auto found = messageSources.find(queued);
            if (found != messageSources.end()) {
                // Extracting moves the map node instead of copying both strings. A text queued
                // twice is found only the first time, and by then its entry is already kept.
                kept.insert(messageSources.extract(found));
            }
        }
        messageSources.swap(kept);
    }
    messages.push_back(text);
    // A text equal to its source needs no entry, because MessageSource returns the text itself
    // when it finds none.
    if (!(text == source)) {
        messageSources[text] = source;
    }
}

Kelb::String Level::MessageSource(const Kelb::String& text) const
{
    const auto found = messageSources.find(text);
    return found == messageSources.end() ? text : found->second;
}

// The sector comes from the position at this moment, and kMaxUnits is not checked here, unlike in
// AddUnit.
void Level::AddDormantUnit(Unit* unit)
{
    if (!unit) return;
    dormantUnits[SectorKey::Of(f32(unit->pos.x), f32(unit->pos.y))].push_back(unit);
    ++dormantCount;
}

// Searches the active list only, so a dormant unit also gives false and stays where it is.
bool Level::DetachUnit(Unit* unit)
{
    for (auto it = units.begin(); it != units.end(); ++it) {
        if (*it == unit) {
            units.erase(it);
            // The update may stand on that entry: its loops stop for this frame.
            if (InUpdate()) ++generation;
            return true;
        }
    }
    return false;
}

u32 Level::RemoveUnitsAt(i32 x, i32 y)
{
    // Matches the start position, not the current one, so a unit that has moved away is still
    // found.
    auto there = [x, y](const Unit* unit) { return unit->type != 1 && unit->startPos.x == x && unit->startPos.y == y; };
    std::vector<Unit*> gone;
    for (Unit* unit : units)
        if (there(unit)) gone.push_back(unit);
    // The matches were collected first because DetachUnit erases from the very list the loop above
    // walks.
    for (Unit* unit : gone) DetachUnit(unit);
    for (auto it = dormantUnits.begin(); it != dormantUnits.end();) {
        std::list<Unit*>& bucket = it->second;
        for (auto u = bucket.begin(); u != bucket.end();) {
            if (there(*u)) {
                gone.push_back(*u);
                u = bucket.erase(u);
                --dormantCount;
            } else {
                ++u;
            }
        }
        // Emptied buckets are dropped, so the map holds no sectors without units.
        it = bucket.empty() ? dormantUnits.erase(it) : std::next(it);
    }
    // Disposal comes last, when neither container holds the units any more, so their destructors
    // meet no entry of a dying unit.
    for (Unit* unit : gone) DisposeUnit(unit);
    return u32(gone.size());
}

bool Level::TakeUnitWalk()
{
    // Outside an update a walk is one query of its caller's own frame (the hints drawn, a
    // script's call within its time).
    if (!InUpdate()) return true;
    if (unitWalks >= ScriptLimits::kUnitWalkAllowance) {
        if (!unitWalksLogged) {
            unitWalksLogged = 1;
            DebugLog("Level %s: the walks over its %zu units used up an update's allowance of %llu entries; "
                     "the rest of such an update's unit pairs, scans and queries are left out",
                     fileName.CStr(), units.size(), (unsigned long long)ScriptLimits::kUnitWalkAllowance);
        }
        return false;
    }
    // The whole list is charged even if the search ends early. The test comes before the charge,
    // so the last walk may overshoot: with an allowance of 1000 and 600 units, two walks pass and
    // the third is refused at 1200.
    unitWalks += units.size();
    return true;
}

// Returns the first match in list order. Null can mean no contact, a null unit or a spent
// allowance, and the caller cannot tell these apart.
Unit* Level::FindTouchingUnit(Unit* unit)
{
    if (!unit || !TakeUnitWalk()) return nullptr;
    const tRect box = unit->GetHitBox();
    for (Unit* other : units) {
        if (other != unit && Overlap(box, other->GetHitBox())) return other;
    }
    return nullptr;
}

// Tests just the one unit that FindTouchingUnit reports against types 20 to 23;
// FindTouchingUnitOfType searches past units of other types.
Unit* Level::FindTouchingDoor(Unit* unit)
{
    Unit* other = FindTouchingUnit(unit);
    return other && other->type >= 20 && other->type <= 23 ? other : nullptr;
}

Unit* Level::FindTouchingUnitOfType(Unit* unit, i32 type)
{
    if (!unit || !TakeUnitWalk()) return nullptr;
    const tRect box = unit->GetHitBox();
    for (Unit* other : units) {
        if (other != unit && other->type == type && Overlap(box, other->GetHitBox())) return other;
    }
    return nullptr;
}

Unit* Level::FindUnitOfType(i32 type)
{
    if (!TakeUnitWalk()) return nullptr;
    for (Unit* unit : units) {
        if (unit->type == type) return unit;
    }
    return nullptr;
}

// Where areas overlap, the first in the list wins. The pointer leads into the triggers list and is
// good only until that entry is removed. This walk is not charged to the unit allowance.
TriggerArea* Level::FindTrigger(Unit* unit)
{
    if (!unit) return nullptr;
    const tRect box = unit->GetHitBox();
    for (TriggerArea& trigger : triggers) {
        if (Overlap(box, tRect(trigger.left, trigger.top, trigger.right, trigger.bottom))) return &trigger;
    }
    return nullptr;
}

// A script made the trigger: its starts are the level's. The player has entered or left it
// whatever the host says, so a refused start waits.
void Level::EnterTrigger(TriggerArea* trigger)
{
    if (trigger && trigger->enterScript != -1) StartScriptOrWait(trigger->enterScript, ScriptStart::Level);
}

void Level::LeaveTrigger(TriggerArea* trigger)
{
    if (trigger && trigger->leaveScript != -1) StartScriptOrWait(trigger->leaveScript, ScriptStart::Level);
}

bool Level::StartScript(i32 scriptId, ScriptStart by)
{
    // Without a session there is no host to refuse, and true keeps StartScriptOrWait from queuing
    // the start.
    if (!session) return true;
    auto it = scripts.find(scriptId);
    if (it == scripts.end()) return true;
    // The host copies the text inside the start's entry, before any Lua runs that could load
    // another level (which empties the map).
    bool refused = false;
    session->scripting.StartThread(it->second, Kelb::String(), by, &refused);
    return !refused;
}

bool Level::CanStartScript(i32 scriptId, ScriptStart by, bool log)
{
    if (!session || scripts.find(scriptId) == scripts.end()) return true;
    return session->scripting.CanStart(by, log);
}

void Level::StartScriptOrWait(i32 scriptId, ScriptStart by)
{
    // Whose the start is, decided now: one a script asked for stays the level's.
    const ScriptStart whose = session ? session->scripting.StartOf(by) : by;
    if (StartScript(scriptId, whose)) return;
    // StartScript returns false only when there is a session, so the log call can use it
    // unchecked. When the list is full, the new start is dropped and the older ones keep their
    // places.
    if (waitingStarts.size() >= kMaxWaitingStarts) {
        ScriptLog(session->scripting.State(), "Level: %u refused script starts wait already; script %d is dropped",
                  kMaxWaitingStarts, scriptId);
        return;
    }
    waitingStarts.push_back(WaitingStart {scriptId, whose});
}

void Level::QueueSound(const Kelb::String& name, Unit* unit)
{
    // The request copies the position instead of keeping the unit, which may be gone before the
    // sound is played.
    SoundRequest request;
    request.name = name;
    if (unit) {
        request.x = unit->pos.x;
        request.y = unit->pos.y;
    }
    // Without a player nothing plays the queue; keep the newest requests only.
    if (soundRequests.size() >= ScriptLimits::kMaxSoundRequests) {
        soundRequests.pop_front();
    }
    soundRequests.push_back(request);
}

void Level::KillDelayedScript(const Kelb::String& name)
{
    for (auto it = delayedScripts.begin(); it != delayedScripts.end(); ++it) {
        if (it->name == name) {
            // The marker must not stay on an erased entry. With A, B, C and B passed last, killing
            // B moves it back to A; killing A while it is the marker gives end(), as nothing
            // precedes it.
            if (it == delayedPassed) {
                delayedPassed = it == delayedScripts.begin() ? delayedScripts.end() : std::prev(it);
            }
            delayedScripts.erase(it);
            return;
        }
    }
}

void Level::SendEventToAllUnits(const tUnitEvent& event)
{
    // A handler may clear or detach units, so generation is compared before the iterator moves on.
    // Units appended by a handler still get the event.
    const u32 gen = generation;
    for (auto it = units.begin(); it != units.end(); ++it) {
        (*it)->HandleEvent(event, this);
        if (gen != generation) break;
    }
}

void Level::DirectionVector(i32 code, f32& x, f32& y) const
{
    const vector2 v = DirectionVector(code);
    x = v.x;
    y = v.y;
}

vector2 Level::DirectionVector(i32 code) const
{
    const tPoint v = IntDirectionVector(code);
    return {f32(v.x), f32(v.y)};
}

void Level::IntDirectionVector(i32 code, i32& x, i32& y) const
{
    const tPoint v = IntDirectionVector(code);
    x = v.x;
    y = v.y;
}

// Code 8 runs along gravity, 1 against it, 2 and 4 across it. With gravity (0, 1), code 2 gives
// (-1, 0) and 4 gives (1, 0); with gravity (1, 0), they give (0, 1) and (0, -1). Any other code,
// combined bits included, gives (0, 0).
tPoint Level::IntDirectionVector(i32 code) const
{
    const i32 gx = gravity.x, gy = gravity.y;
    switch (code) {
    case 8: return {gx, gy};
    case 1: return {-gx, -gy};
    case 2: return {-gy, gx};
    case 4: return {gy, -gx};
    default: return {0, 0};
    }
}

vector3 Level::DirectionVector3(i32 code) const
{
    const tPoint v = IntDirectionVector(code);
    return {f32(v.x), f32(v.y), 0.0f};
}

// Being static, this cannot depend on the level's gravity, unlike IntDirectionVector.
void Level::FixedDirectionVector(i32 code, i32& x, i32& y)
{
    const tPoint v = Unit::FixedDirection(code);
    x = v.x;
    y = v.y;
}

void Level::FixedDirectionVectorF(i32 code, f32& x, f32& y)
{
    const tPoint v = Unit::FixedDirection(code);
    x = f32(v.x);
    y = f32(v.y);
}

namespace {

// The offset turned by the world rotation.
bool TurnByRotation(i32 rotation, f32 dx, f32 dy, f32& ox, f32& oy)
{
    // The turn agrees with GravityOf: at 90 the offset (0, 1) becomes (1, 0). An angle other than
    // the four gives a zero offset.
    switch (rotation) {
    case 0: ox = dx; oy = dy; return true;
    case 90: ox = dy; oy = -dx; return true;
    case 180: ox = -dx; oy = -dy; return true;
    case 270: ox = -dy; oy = dx; return true;
    default: ox = 0.0f; oy = 0.0f; return false;
    }
}

} // namespace

void Level::UnitProbePoint(Unit* unit, f32 dx, f32 dy, f32& x, f32& y) const
{
    x = 0.0f;
    y = 0.0f;
    if (!unit) return;
    // Only the box's size is used; the centre is counted from pos. With pos (100, 50), a 16 x 16
    // box and offset (0, 10) at rotation 90, the point is (118, 58).
    const tRect box = unit->GetHitBox();
    f32 ox, oy;
    TurnByRotation(rotation, dx, dy, ox, oy);
    x = f32(unit->pos.x) + f32(box.Width()) / 2.0f + ox;
    y = f32(unit->pos.y) + f32(box.Height()) / 2.0f + oy;
}

bool Level::AddDrift(Unit* unit, f32 dx, f32 dy)
{
    if (!unit) return false;
    f32 ox, oy;
    TurnByRotation(rotation, dx, dy, ox, oy);
    // Adds to the drift already there, so several calls in a row accumulate.
    unit->drift.x += ox;
    unit->drift.y += oy;
    return true;
}

// The unit's gravity codes name fixed directions here: 4 gives 90, whose gravity is (1, 0). A null
// unit or another code falls back to the world rotation.
i32 Level::EffectiveAngle(const Unit* unit) const
{
    switch (unit ? unit->gravityCode : 0) {
    case 8: return 0;
    case 1: return 180;
    case 2: return 270;
    case 4: return 90;
    default: return rotation;
    }
}

void Level::RunAfterUpdate(std::function<void()> job)
{
    // Calling an empty std::function throws, so an empty job is dropped here.
    if (!job) return;
    if (InUpdate()) {
        afterUpdate.push_back(std::move(job));
    } else {
        job();
    }
}

// --- world rotation ----------------------------------------------------------------

tPoint Level::GravityOf(i32 angle)
{
    switch (angle) {
    case 0: return {0, 1};
    case 90: return {1, 0};
    case 180: return {0, -1};
    case 270: return {-1, 0};
    default: return {0, 0};
    }
}

void Level::StartRotation(f32 from, f32 to)
{
    rotating = 1;
    rotationIterator.loop = 0;
    rotationIterator.duration = 0.25f;
    rotationIterator.from = from;
    rotationIterator.to = to;
    rotationIterator.Reset();
}

bool Level::RotateLeft()
{
    if (rotating) return false;
    i32 next = rotation - 90;
    if (next < 0) next += 360;
    // The animation gets the unwrapped angle so that it turns a quarter: from 0 it runs to -90
    // while rotation becomes 270. Gravity changes now, not when the animation ends.
    StartRotation(f32(rotation), f32(rotation - 90));
    rotation = next;
    gravity = GravityOf(rotation);
    QueueSound("Rotate", session ? session->player : nullptr);
    return true;
}

bool Level::RotateRight()
{
    if (rotating) return false;
    i32 next = rotation + 90;
    if (next > 359) next -= 360;
    // From 270 the animation runs on to 360 while rotation wraps to 0.
    StartRotation(f32(rotation), f32(rotation + 90));
    rotation = next;
    gravity = GravityOf(rotation);
    QueueSound("Rotate", session ? session->player : nullptr);
    return true;
}

bool Level::SetRotation(i32 angle)
{
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270) {
        DebugLog("Level::SetRotation refuses the angle %d", angle);
        return false;
    }
    if (rotating || angle == rotation) return false;
    f32 to = f32(angle);
    // Going from 0 to 270 is shown as a quarter turn to -90 instead of three quarters forwards.
    if (rotation == 0 && angle == 270) to = -90.0f;
    StartRotation(f32(rotation), to);
    rotation = angle;
    gravity = GravityOf(rotation);
    return true;
}

void Level::UpdateRotation(f32 elapsed)
{
    const f32 value = rotationIterator.Advance(elapsed);
    // Roll receives the whole angle, not a step, so the up vector is set back first each time.
    camera.LookAt(camera.GetPosition(), camera.GetTarget(), vector3(0.0f, -1.0f, 0.0f));
    camera.Roll(value);
    viewAngle = value;
    if (rotationIterator.IsFinished()) {
        // Cleared before the event goes out, so a unit's handler can already start the next turn.
        rotating = 0;
        tUnitEvent event;
        event.type = tUnitEvent::kRotated;
        SendEventToAllUnits(event);
    }
}

void Level::FinishRotation()
{
    if (!rotating) return;
    // 100 is far beyond the duration of 0.25, so the iterator reaches its end; the following
    // update with no elapsed time then applies the final angle and sends the event.
    rotationIterator.Advance(100.0f);
    UpdateRotation(0.0f);
}

// The per-frame update, pixel-by-pixel movement with tile collision, and the unit pairs.
#include <cmath>
#include <map>

#include "backends/XSound.h"
#include "foundation/Formatter.h"
#include "foundation/Random.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "math/render/ParticleSystem.h"
#include "game/ParticleEffects.h"

namespace {

// The largest move one call makes, in pixels; keeps the step loop bounded.
constexpr f32 kMaxMove = 65536.0f;

// Right and bottom are exclusive, so boxes that merely touch do not overlap: spans 0 to 16 and 16
// to 32 fail on 16 < 16.
bool Overlap(const tRect& a, const tRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Rounds down for negative pixels too: -1 and -16 give cell -1, and -17 gives -2. Plain division
// would put -1 into cell 0 and so take a pixel left of the map for one inside it.
i32 FloorDiv16(i32 v)
{
    return v >= 0 ? v / 16 : -((-v + 15) / 16);
}

bool InRange(i32 v, i32 lo, i32 hi)
{
    return v >= lo && v <= hi;
}

void SendEvent(Unit* unit, Level* level, i32 type)
{
    tUnitEvent event;
    event.type = type;
    unit->HandleEvent(event, level);
}

// MoveUnit applies this to both terms and again to their sum, so two values at the limit still add
// up to a bounded distance.
f32 SaneFraction(f32 v)
{
    if (!std::isfinite(v)) return 0.0f;
    if (v > kMaxMove) return kMaxMove;
    if (v < -kMaxMove) return -kMaxMove;
    return v;
}

bool Pickup(i32 type)
{
    return type == 2 || type == 11 || type == 64 || type == 65 || type == 68 || type == 69 || type == 70;
}

// What a thrown star hits.
bool StarTarget(i32 t)
{
    return t == 3 || t == 7 || t == 24 || t == 25 || t == 46 || t == 47 || InRange(t, 49, 53) || t == 66 ||
           t == 67 || t == 71;
}

// What hurts the player.
bool Hazard(i32 t)
{
    return t == 3 || t == 6 || t == 25 || InRange(t, 43, 47) || InRange(t, 49, 53) || InRange(t, 60, 63) ||
           t == 66 || t == 67 || t == 71;
}

bool EnemyShot(i32 t)
{
    return t == 10 || t == 26 || t == 54;
}

// Types that interact with other units as the first of a pair (see CanInteract): the player,
// its stars and the enemies' shots. A unit of any other type starts no interaction, so the
// pair loop passes it over.
bool StartsInteractions(i32 t)
{
    return t == 1 || t == 5 || EnemyShot(t);
}

} // namespace

// --- update ------------------------------------------------------------------------

void Level::Update(f32 elapsed)
{
    if (!std::isfinite(elapsed) || elapsed < 0.0f) elapsed = 0.0f;
    // Update can be entered again while it runs. The outermost call alone resets the walk count,
    // so nested calls draw on the same allowance.
    if (updateDepth == 0) unitWalks = 0;
    ++updateDepth;
    // Scripts and event handlers run below may change generation. The stages compare it with this
    // copy after such calls and stop on a difference, since their iterators and unit pointers
    // belong to the old state.
    const u32 gen = generation;
    PlaySounds();
    RunWaitingStarts(gen);
    if (gen == generation) RunDelayedScripts(elapsed, gen);
    if (gen == generation) {
        ActivateSectorsAroundCamera();
        time += elapsed;
        if (particles) particles->Update(elapsed);
        if (rotating) UpdateRotation(elapsed);
        // Tests rotating afresh instead of using an else: when UpdateRotation finishes the turn,
        // the units already move in this same frame.
        if (!rotating && gen == generation) {
            UpdateUnits(elapsed, gen);
            if (gen == generation) InteractUnits(gen);
        }
    }
    // A nested call leaves without freeing units, because the calls above it may still hold
    // pointers to them.
    if (--updateDepth > 0) return;
    std::vector<Unit*> dead;
    // The list is swapped out before the loop, so whatever is added to graveyard meanwhile lands
    // in the emptied member and waits for a later update. The jobs below are handled the same way.
    dead.swap(graveyard);
    for (Unit* unit : dead) delete unit;
    std::vector<std::function<void()>> jobs;
    jobs.swap(afterUpdate);
    for (auto& job : jobs) job();
}

// Plays a requested name once, at the volume of its nearest request to the player. Without a
// session or player it returns before the clearing, so the requests stay queued.
void Level::PlaySounds()
{
    if (!session || !session->player) return;
    const tPoint at = session->player->pos;
    std::map<Kelb::String, f32> nearest;
    for (const SoundRequest& request : soundRequests) {
        f32 d = 0.0f;
        // A request counts as placeless, at distance 0 and full volume, when both coordinates are
        // kNoPosition; one real coordinate is enough to have it measured.
        if (request.x != SoundRequest::kNoPosition || request.y != SoundRequest::kNoPosition) {
            const f64 dx = f64(request.x) - f64(at.x), dy = f64(request.y) - f64(at.y);
            d = f32(std::sqrt(dx * dx + dy * dy));
        }
        auto it = nearest.find(request.name);
        if (it == nearest.end() || d < it->second) nearest[request.name] = d;
    }
    soundRequests.clear();
    XSound* sound = GameHost().Sound();
    for (const auto& [name, d] : nearest) {
        if (d >= 120.0f) continue;
        i32 volume = 100;
        // Fades in a straight line from 80 to 120 pixels: at 100 the volume is 100 - 50 = 50, at
        // 119 it is 100 - 97 = 3.
        if (d >= 80.0f) volume = 100 - i32((d - 80.0f) * 100.0f / 40.0f);
        if (sound) sound->Play(GameHost().SoundByName(name), volume, 0, 0, 0);
    }
}

void Level::RunWaitingStarts(u32 gen)
{
    // In the order asked: the first that the host would still refuse holds up those after it.
    while (!waitingStarts.empty() && gen == generation && session) {
        const WaitingStart next = waitingStarts.front();
        if (!CanStartScript(next.scriptId, next.by)) break;
        // Taken off before the start, so that what the script itself does to the queue does not
        // meet its own entry. A refused start goes back to the front and keeps the order.
        waitingStarts.pop_front();
        if (!StartScript(next.scriptId, next.by)) {
            waitingStarts.push_front(next);
            break;
        }
    }
}

void Level::RunDelayedScripts(f32 elapsed, u32 gen)
{
    // One walk. It goes on after the last entry it has passed and kept, so that entries a
    // started script appends are reached in it; KillDelayedScript steps that mark back when it
    // removes the marked entry.
    // A script that queues itself without delay would start for ever in one walk: past
    // kMaxDelayedStarts starts, and once the scripts of this frame have used up their time,
    // due entries wait for the next update. Every entry is still counted down. The delayed
    // scripts are the level's: they have what the frame has beside the game's reserve, and the
    // scripts' threads (a start that finds them full is refused, as the script's own would be).
    i32 starts = 0;
    // Here end() stands for "nothing passed yet", so the walk begins at the first entry. With 0.2
    // and 1.0 left and 0.25 elapsed, the first drops to -0.05 and starts, while the second is kept
    // with 0.75.
    delayedPassed = delayedScripts.end();
    for (;;) {
        const auto it = delayedPassed == delayedScripts.end() ? delayedScripts.begin() : std::next(delayedPassed);
        if (it == delayedScripts.end()) break;
        it->remaining -= elapsed;
        if (it->remaining > 0.0f || starts >= kMaxDelayedStarts ||
            (session && session->scripting.FrameSpent(ScriptStart::Level))) {
            delayedPassed = it;
            continue;
        }
        ++starts;
        // The id is copied because the erase destroys the entry. Erasing comes before the start,
        // so the script can append or kill entries without meeting the one that started it.
        const i32 id = it->scriptId;
        delayedScripts.erase(it);
        StartScript(id, ScriptStart::Level);
        if (gen != generation) break;
    }
    // Outside a walk the mark must not point at an entry that could be removed later.
    delayedPassed = delayedScripts.end();
}

void Level::UpdateUnits(f32 elapsed, u32 gen)
{
    const vector3 c = camera.GetPosition();
    // World units are 48 to a tile and unit pixels 16, hence the 3. The active area is a square of
    // 480 pixels centred on the camera: an eye at x 3000 gives 1000, so columns 760 to 1239 are
    // inside.
    const f32 cx = c.x / 3.0f, cy = c.y / 3.0f;
    const f32 l = cx - 240.0f, t = cy - 240.0f;
    // The clamp keeps the conversion to i32 defined and leaves room for left + 480.
    const i32 left = std::isfinite(l) ? i32(std::fmax(std::fmin(l, 1.0e9f), -1.0e9f)) : 0;
    const i32 top = std::isfinite(t) ? i32(std::fmax(std::fmin(t, 1.0e9f), -1.0e9f)) : 0;
    auto inside = [&](i32 x, i32 y) { return x >= left && x < left + 480 && y >= top && y < top + 480; };
    const i64 levelRight = i64(mainLayer.Width()) * kTileSize, levelBottom = i64(mainLayer.Height()) * kTileSize;

    for (auto it = units.begin(); it != units.end();) {
        Unit* unit = *it;
        unit->Update(this, elapsed);
        // The unit's own update may have changed the generation; neither the iterator nor the unit
        // may be used then.
        if (gen != generation) return;
        const tRect box = unit->GetHitBox();
        // Leaving the level kills a unit, even past an edge with an exit. The player, type 1, is
        // exempt.
        if ((box.left < 0 || box.right > levelRight || box.top < 0 || box.bottom > levelBottom) && unit->type != 1) {
            unit->dead = 1;
        }
        // One corner beyond the square is enough to count as outside. The 1 is taken off because
        // right and bottom are exclusive.
        const bool outside = !inside(box.left, box.top) || !inside(box.right - 1, box.top) ||
                             !inside(box.left, box.bottom - 1) || !inside(box.right - 1, box.bottom - 1);
        if (outside) {
            const i32 ty = unit->type;
            if (ty != 1 && ty != 52 && ty != 53) {
                // The erase already yields the next unit, so this branch must skip the increment
                // at the end of the loop. Types 1, 52 and 53 stay active out of view.
                it = units.erase(it);
                // Shots (stars, fireballs, skulls) go as they leave the view: parked, they
                // would pile up in the sectors for ever.
                if (ty == 5 || ty == 8 || ty == 10 || ty == 26 || ty == 54 || InRange(ty, 60, 63)) {
                    DisposeUnit(unit);
                } else {
                    AddDormantUnit(unit);
                }
                continue;
            }
        } else if (unit->dead) {
            // Reached by a dead unit wholly in view. It is told while still in the list, and the
            // generation is checked before the erase because the handler may have made the
            // iterator stale.
            SendEvent(unit, this, tUnitEvent::kRemoved);
            if (gen != generation) return;
            it = units.erase(it);
            DisposeUnit(unit);
            continue;
        }
        ++it;
    }
}

// Tries ordered pairs, with a starter type as the first. A refused TakeUnitWalk ends the pairs for
// this call, which bounds the work when there are many starters.
void Level::InteractUnits(u32 gen)
{
    for (auto a = units.begin(); a != units.end(); ++a) {
        if (!StartsInteractions((*a)->type)) continue;
        if (!TakeUnitWalk()) return;
        for (auto b = units.begin(); b != units.end(); ++b) {
            Unit* A = *a;
            Unit* B = *b;
            // Tested for each partner, since an earlier one may have changed A: a star that has
            // hit one enemy is dead and passes the rest by.
            if (A == B || A->dead || B->dead || A->invulnerable || B->invulnerable) continue;
            if (!CanInteract(A, B) || !Overlap(A->GetHitBox(), B->GetHitBox())) continue;
            // True means the pair is settled. False, as after a hazard's hit, has the roles tried
            // the other way round, provided the generation still stands.
            if (!Interact(A, B)) {
                if (gen != generation) return;
                Interact(B, A);
            }
            if (gen != generation) return;
        }
    }
}

// --- movement ----------------------------------------------------------------------

bool Level::MoveUnitOriented(Unit* unit, f32 dx, f32 dy, bool countSteps)
{
    // Takes a move relative to the unit's gravity, dy being along it, and turns it into map axes.
    // A nonzero gravityCode overrides the level's rotation. At rotation 90 a move (0, 5) becomes
    // (5, 0), at 270 it becomes (-5, 0). At an angle in between nothing is added, though MoveUnit
    // still works off the fraction it holds.
    if (!unit) return true;
    const i32 code = unit->gravityCode;
    f32 x = 0.0f, y = 0.0f;
    if (code == 8 || (code == 0 && rotation == 0)) {
        x = dx;
        y = dy;
    } else if (code == 1 || (code == 0 && rotation == 180)) {
        x = -dx;
        y = -dy;
    } else if (code == 2 || (code == 0 && rotation == 270)) {
        x = -dy;
        y = dx;
    } else if (code == 4 || (code == 0 && rotation == 90)) {
        x = dy;
        y = -dx;
    }
    return MoveUnit(unit, x, y, countSteps);
}

bool Level::MoveUnit(Unit* unit, f32 dx, f32 dy, bool countSteps)
{
    if (!unit) return true;
    // A fraction that is not finite counts as no move; one call moves a bounded distance.
    unit->frac.x = SaneFraction(SaneFraction(unit->frac.x) + SaneFraction(dx));
    unit->frac.y = SaneFraction(SaneFraction(unit->frac.y) + SaneFraction(dy));
    bool result = true;
    const tPoint g = unit->gravityCode ? Unit::FixedDirection(unit->gravityCode) : gravity;

    // One step along an axis; false when the call must end at once (blocked while rotating).
    auto step = [&](bool horizontal, i32 s) -> bool {
        // A reference, so that the changes below go straight into the fraction the unit keeps
        // between calls.
        f32& f = horizontal ? unit->frac.x : unit->frac.y;
        const i32 ga = horizontal ? g.x : g.y;
        const i32 dir = Unit::RelativeDirection(horizontal ? tPoint(s, 0) : tPoint(0, s), g);
        const tRect hb = unit->GetHitBox();
        tRect strip;
        if (horizontal) {
            // The strip is the one-pixel row or column just ahead of the box: with right at 20, a
            // step right tests column 20.
            strip = s > 0 ? tRect(hb.right, hb.top, hb.right + 1, hb.bottom) : tRect(hb.left - 1, hb.top, hb.left, hb.bottom);
        } else {
            strip = s > 0 ? tRect(hb.left, hb.bottom, hb.right, hb.bottom + 1) : tRect(hb.left, hb.top - 1, hb.right, hb.top);
        }
        const u32 flags = CollisionScan(strip, unit, dir);
        // Looks at the whole box where it stands now. Direction 0 skips the gravity gate and
        // neither pushes a crate nor presses a button, and the events below go out on a change
        // alone.
        const bool wet = (CollisionScan(unit->GetHitBox(), unit, 0) & kScanWater) != 0;
        if (wet && !unit->inWater) {
            unit->inWater = 1;
            SendEvent(unit, this, tUnitEvent::kEnterWater);
        } else if (!wet && unit->inWater) {
            unit->inWater = 0;
            SendEvent(unit, this, tUnitEvent::kLeaveWater);
        }
        if (flags & kScanBlocked) {
            result = false;
            SendEvent(unit, this, tUnitEvent::kBlocked);
            if (dir == kDirLeft) SendEvent(unit, this, tUnitEvent::kBlockedLeft);
            else if (dir == kDirRight) SendEvent(unit, this, tUnitEvent::kBlockedRight);
            // During a turn the whole call ends here, with the fraction left as it is and no
            // landing worked out.
            if (rotating) return false;
            if (!unit->onGround && !unit->jumping && !unit->floating && ga != 0) unit->fallDistance += std::fabs(f);
            // Moving the way gravity points and being stopped is a landing; being stopped against
            // it is a jump that hits a ceiling. With gravity (0, 1), 2.5 left is the first case
            // and -2.5 the second.
            const bool same = (f < 0.0f && ga < 0) || (f > 0.0f && ga > 0);
            const bool opposite = (f < 0.0f && ga > 0) || (f > 0.0f && ga < 0);
            if (same && !unit->onGround) {
                unit->onGround = 1;
                SendEvent(unit, this, tUnitEvent::kLanded);
            }
            if (unit->jumping && opposite) {
                unit->jumping = 0;
                SendEvent(unit, this, tUnitEvent::kAirborne);
                unit->knockedBack = 0;
            }
            // Drops the rest of the move on this axis. Without it the loop below would try the
            // same blocked step for ever; the other axis goes on.
            f = 0.0f;
            return true;
        }
        // A free step on gravity's axis, up or down, means the unit has left the ground. Later
        // steps add to the fall distance unless it jumps or floats.
        if (ga != 0) {
            if (unit->onGround) {
                unit->onGround = 0;
                SendEvent(unit, this, tUnitEvent::kAirborne);
            } else if (!unit->floating && !unit->jumping) {
                unit->fallDistance += 1.0f;
            }
        }
        if (horizontal) unit->MovePos(s, 0);
        else unit->MovePos(0, s);
        f -= f32(s);
        if (countSteps) unit->jumpRisen += 1;
        return true;
    };

    // Alternates one pixel across and one pixel down or up until both fractions lie in 0 to below
    // 1. A fraction of 2.75 makes two steps and keeps 0.75; -0.25 makes one step back and also
    // keeps 0.75, so a negative rest is not carried over.
    for (;;) {
        const f32 fx = unit->frac.x, fy = unit->frac.y;
        if ((fx == 0.0f && fy == 0.0f) || (fx >= 0.0f && fx < 1.0f && fy >= 0.0f && fy < 1.0f)) return result;
        const i32 sx = fx < 0.0f ? -1 : fx >= 1.0f ? 1 : 0;
        const i32 sy = fy < 0.0f ? -1 : fy >= 1.0f ? 1 : 0;
        if (sx != 0 && !step(true, sx)) return false;
        if (sy != 0 && !step(false, sy)) return false;
    }
}

// --- collision ---------------------------------------------------------------------

bool Level::IsBlockingTile(i32 t, i32 w, Unit* unit, i32 dir)
{
    const i32 a = EffectiveAngle(unit);
    bool block;
    if (t == 0 || t == 2 || t == 7 || InRange(t, 35, 44) || t == 50 || t == 51 || InRange(t, 73, 85)) {
        block = false;
    } else if (t == 34) {
        // Tiles 34, 52, 54 and 53 are one-way floors: each stops a step along gravity at its own
        // angle and lets other movement through.
        block = dir == kDirDown && a == 0;
    } else if (t == 52) {
        block = dir == kDirDown && a == 90;
    } else if (t == 54) {
        block = dir == kDirDown && a == 180;
    } else if (t == 53) {
        block = dir == kDirDown && a == 270;
    } else {
        block = true;
    }
    // In a turned level, water in the front layer is solid until the session has canDive; with no
    // session it is solid too. At angle 0 it does not block.
    if (!block && (w == 50 || w == 51) && !(session && session->canDive) && a != 0) block = true;
    return block;
}

u32 Level::CollisionScan(const tRect& box, Unit* unit, i32 dir)
{
    // The last column is taken from right - 1: a box from 16 to 32 covers cell 1 alone.
    const i32 c0 = FloorDiv16(box.left), c1 = FloorDiv16(box.right - 1);
    const i32 r0 = FloorDiv16(box.top), r1 = FloorDiv16(box.bottom - 1);
    u32 flags = 0;

    // Units the prober meets.
    if (unit) {
        const i32 pt = unit->type;
        // Which units stop a prober: the player meets crates (4) and types 12 to 15, a crate meets
        // the player and those same types, a star meets crates. Other probers test tiles alone.
        auto meets = [pt](i32 other) {
            if (pt == 1) return other == 4 || InRange(other, 12, 15);
            if (pt == 4) return other == 1 || InRange(other, 12, 15);
            if (pt == 5) return other == 4;
            return false;
        };
        // The type test comes first, so a prober that meets nothing does not use up a walk. When
        // the walk is refused, units are ignored in this scan.
        if ((pt == 1 || pt == 4 || pt == 5) && TakeUnitWalk()) {
            for (Unit* other : units) {
                if (other == unit || !meets(other->type) || !Overlap(box, other->GetHitBox())) continue;
                // The scan is not read-only: a crate that can give way is moved one pixel here and
                // does not block the mover. Otherwise the unit blocks and may be pressed as a
                // button. The first unit met decides and ends the search.
                if (CanPushCrate(unit, other, dir)) {
                    const vector2 v = DirectionVector(dir);
                    MoveUnit(other, v.x, v.y, false);
                } else {
                    PushButton(unit, other, dir);
                    flags |= kScanBlocked | kScanUnit;
                }
                break;
            }
        }
    }

    const i32 mw = mainLayer.Width(), mh = mainLayer.Height();
    const bool openLeft = exitLeft.Length() != 0, openRight = exitRight.Length() != 0;
    const bool openUp = exitUp.Length() != 0, openDown = exitDown.Length() != 0;
    // Edges without an exit block ahead of the gate below, so they hold at whatever pixel the
    // strip lies.
    if ((c0 < 0 && !openLeft) || (c1 >= mw && !openRight) || (r0 < 0 && !openUp) || (r1 >= mh && !openDown)) {
        flags |= kScanBlocked;
    }

    // The leading-edge gate of a step along gravity.
    if (dir == kDirDown) {
        // Along gravity, tiles are tested only as the leading edge enters a new cell. Upright, row
        // 32 is tested (32 % 16 == 0) but row 33 is not, so a unit already inside a one-way floor
        // falls on through it. At 180 the edge moves upwards, and row 31 is the first of its cell.
        const i32 code = unit ? unit->gravityCode : 0;
        bool open = true;
        if (code == 8 || (code == 0 && rotation == 0)) open = (box.bottom - 1) % 16 == 0;
        else if (code == 1 || (code == 0 && rotation == 180)) open = box.top % 16 == 15;
        else if (code == 2 || (code == 0 && rotation == 270)) open = box.left % 16 == 15;
        else if (code == 4 || (code == 0 && rotation == 90)) open = (box.right - 1) % 16 == 0;
        if (!open) return flags;
    }

    for (i32 c = c0; c <= c1; ++c) {
        for (i32 r = r0; r <= r1; ++r) {
            const i32 t = mainLayer.Tile(c, r), w = frontLayer.Tile(c, r);
            if ((c < 0 && !openLeft) || (c >= mw && !openRight) || (r < 0 && !openUp) || (r >= mh && !openDown) ||
                IsBlockingTile(t, w, unit, dir)) {
                flags |= kScanBlocked;
            }
            if (w == 50 || w == 51) flags |= kScanWater;
        }
    }
    return flags;
}

bool Level::CanPushCrate(Unit* mover, Unit* other, i32 dir)
{
    if (!mover || !other || mover->type != 1 || other->type != 4 || dir == 0) return false;
    const tPoint d = IntDirectionVector(dir);
    tRect box = other->GetHitBox();
    box.left += d.x;
    box.right += d.x;
    box.top += d.y;
    box.bottom += d.y;
    // Scans the crate's box one pixel further on, with the crate as prober so that it does not
    // meet itself. The result must be 0, so water refuses the push just as a block does.
    return CollisionScan(box, other, dir) == 0;
}

void Level::PushButton(Unit* mover, Unit* other, i32 dir)
{
    if (!mover || !other) return;
    // Works in the upright level alone, when the player or a crate steps down onto one of types 12
    // to 15.
    if ((mover->type == 1 || mover->type == 4) && InRange(other->type, 12, 15) && dir == kDirDown && rotation == 0) {
        tUnitEvent event;
        event.type = tUnitEvent::kSwitch;
        event.text = "Push";
        other->HandleEvent(event, this);
    }
}

// --- interactions ------------------------------------------------------------------

bool Level::CanInteract(Unit* a, Unit* b)
{
    if (!a || !b || !a->CanCollideWith(b) || !b->CanCollideWith(a)) return false;
    const i32 bt = b->type;
    bool pair = false;
    // Lists the partners by the first unit's type. A new first type must also be added to
    // StartsInteractions, or the pair loop passes it over before asking here.
    switch (a->type) {
    case 1:
        pair = bt == 2 || bt == 3 || bt == 6 || bt == 11 || InRange(bt, 16, 19) || bt == 25 || InRange(bt, 43, 47) ||
               InRange(bt, 49, 53) || InRange(bt, 60, 71);
        break;
    case 5:
        pair = StarTarget(bt);
        break;
    case 10:
    case 26:
    case 54:
        pair = bt == 1;
        break;
    default:
        break;
    }
    return pair && !b->invulnerable;
}

void Level::SpawnSparks(Unit* at)
{
    if (smoke) ParticleEffects::AddSparks(*smoke, 10, 0xFFFF4040, at->GetPosition(), 160.0f);
}

bool Level::Interact(Unit* a, Unit* b)
{
    if (!a || !b) return false;
    const i32 at = a->type, bt = b->type;

    // 1. The player collects a pickup. It is taken together with its script or not at all: when
    // the host would refuse the script now, nothing of the pickup happens (it stays, neither
    // counted nor recorded as removed), and the player takes it at the next touch, the next
    // update it still stands on it. Its script sees what the pickup did.
    if (at == 1 && Pickup(bt)) {
        const bool scripted = bt != 2 && bt != 11 && b->scriptId != -1;
        // Returns true although nothing has happened, which also keeps the pair loop from trying
        // the roles reversed.
        if (scripted && !CanStartScript(b->scriptId, b->scriptStart, true)) return true;
        // Recorded by level file and start position. Type 2 is left out because it stays in place
        // and refills again.
        if (bt != 2 && session) session->AddRemoved(fileName, b->startPos.x, b->startPos.y);
        switch (bt) {
        case 2:
            if (!session || session->maxMP == -1) return false;
            // At full points there is no sound, but the touch still counts as handled.
            if (session->MP != session->maxMP) {
                QueueSound("Refresh.MP", a);
                session->MP = session->maxMP;
            }
            return true;
        case 11: {
            b->dead = 1;
            const tRect box = a->GetHitBox();
            const i32 cx = box.left + (box.right - box.left) / 2, cy = box.top + (box.bottom - box.top) / 2;
            if (Unit* number = CreateNumberIndicator(5)) {
                // Sets the number 8 pixels from the player's centre against gravity: with gravity
                // (0, 1) that is (cx, cy - 8).
                number->SetPos(cx - 8 * gravity.x, cy - 8 * gravity.y);
                AddUnit(number);
            }
            // The sum is made in i64 so that it cannot wrap, then capped at the maximum: 98 + 5
            // with a maximum of 100 gives 100.
            a->health = ScriptLimits::ClampCount(i64(a->health) + 5, INT32_MIN, a->maxHealth);
            QueueSound("Pickup.HP", a);
            return true;
        }
        case 64:
            b->dead = 1;
            if (session && session->maxMP < ScriptLimits::kMaxMagicPoints) session->maxMP += 1;
            break;
        case 65:
            b->dead = 1;
            if (session) {
                session->SetVariable("Tokens", ScriptLimits::ClampCount(i64(session->variables.GetInt("Tokens")) + 1));
            }
            break;
        case 68:
            b->dead = 1;
            if (session) {
                session->starPower = ScriptLimits::ClampCount(i64(session->starPower) + 1, 1, ScriptLimits::kMaxStarPower);
            }
            break;
        case 69:
            b->dead = 1;
            if (session) session->maxMP = ScriptLimits::kMaxMagicPoints;
            break;
        case 70:
            b->dead = 1;
            if (session) session->canDive = 1;
            break;
        default:
            break;
        }
        QueueSound("Pickup.Extra", a);
        if (b->scriptId != -1) StartScript(b->scriptId, b->scriptStart);
        return true;
    }

    // 2. A thrown star hits an enemy; 3. an enemy shot hits the player.
    const bool star = at == 5 && StarTarget(bt);
    const bool shot = EnemyShot(at) && bt == 1;
    if (star || shot) {
        QueueSound((Kelb::Formatter("Hit.%1%") % (Kelb::Rand() % 3 + 1)).Result(), a);
        if (star && (bt == 52 || bt == 53)) {
            QueueSound((Kelb::Formatter("Demon.Hit.%1%") % (Kelb::Rand() % 2 + 1)).Result(), a);
        }
        tUnitEvent hit;
        hit.type = tUnitEvent::kHit;
        hit.direction = b->facingRight ? kDirRight : kDirLeft;
        // The star's or shot's own health is the damage it deals.
        hit.amount = a->health;
        const u32 gen = generation;
        b->HandleEvent(hit, this);
        a->dead = 1;
        // The handler may have changed the generation, and the sparks are left out then.
        if (gen == generation) SpawnSparks(a);
        return true;
    }

    // 4. Hazards and enemies hurt the player.
    if (at == 1 && Hazard(bt)) {
        tUnitEvent hit;
        hit.type = tUnitEvent::kHit;
        hit.direction = a->facingRight ? kDirLeft : kDirRight;
        hit.amount = 1;
        a->HandleEvent(hit, this);
        // The hazard stays as it was, so a lasting touch brings the player here again at the next
        // update.
        return false;
    }

    // 5. Rotation arrows.
    if (at == 1 && InRange(bt, 16, 19)) {
        // Indexed by type - 16: type 16 turns the level to 0, 17 to 180, 18 to 270 and 19 to 90.
        static const i32 kAngles[4] = {0, 180, 270, 90};
        SetRotation(kAngles[bt - 16]);
        return false;
    }
    return false;
}

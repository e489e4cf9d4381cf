/*
 * Moves, ages, hurts and draws one unit of a level. Its place is kept twice, as whole coordinates
 * plus a fraction (pos, frac) and as the scaled position derived from them, so a change to pos has
 * to be followed by a sync. Update works in a fixed order: steps, life time, animation and hit
 * stun, then own motion, falling and jumping, which all go through Level::MoveUnit. HandleEvent
 * doesn't move a unit that is hit; it sets the velocity, jump and stun fields that Update then
 * plays out and Render reads for the blinking.
 */
#include "game/Unit.h"

#include <cmath>

#include "backends/XRenderer.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "math/Iterator.h"

namespace {

// A time or distance that is not finite counts as nothing.
f32 Finite(f32 v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Carries whole units of the fraction into the integer coordinate; keeps frac in [0, 1).
void Carry(f32& frac, i32& coordinate)
{
    if (!std::isfinite(frac)) {
        frac = 0.0f;
        return;
    }
    if (frac >= 0.0f && frac < 1.0f) {
        return;
    }
    // Floor, not truncation, keeps the fraction positive when moving backwards: coordinate 10 with
    // frac -0.25 gives whole -1, so coordinate 9 and frac 0.75.
    f32 whole = std::floor(frac);
    // Keeps the coordinate in range for absurd moves.
    if (whole > 1.0e7f) whole = 1.0e7f;
    if (whole < -1.0e7f) whole = -1.0e7f;
    // The sum is made in 64 bits so that it can't overflow before it is clamped.
    coordinate = Unit::ClampCoordinate(i64(coordinate) + i64(whole));
    frac -= whole;
    // A limited whole leaves a large remainder, and rounding can leave exactly 1.0; either would
    // break the [0, 1) range, so the fraction is dropped.
    if (!(frac >= 0.0f && frac < 1.0f)) {
        frac = 0.0f;
    }
}

} // namespace

i32 OppositeDirection(i32 code)
{
    switch (code) {
    case 1: return 8;
    case 8: return 1;
    case 2: return 4;
    case 4: return 2;
    default: return 0;
    }
}

// Steps first and clamps afterwards, so the target is never overshot: 9 with step 2 and target 10
// becomes 10 and gives true. The sign of step alone decides the side tested, so a value already
// past the target snaps back to it at once. A step of 0 gives true only on equality.
bool ApproachValue(f32& value, f32 target, f32 step)
{
    value += step;
    if (step > 0.0f) {
        if (value >= target) {
            value = target;
            return true;
        }
        return false;
    }
    if (step < 0.0f) {
        if (value <= target) {
            value = target;
            return true;
        }
        return false;
    }
    return value == target;
}

vector2 NormalizeOrZero(const vector2& v)
{
    f32 length = std::sqrt(v.x * v.x + v.y * v.y);
    // The negated test also catches NaN, which a plain length <= 0 would let through to the
    // division.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return {0.0f, 0.0f};
    }
    return {v.x / length, v.y / length};
}

Unit::Unit()
{
    SyncPosition();
}

Unit::~Unit() = default;

void Unit::SyncPosition()
{
    SetPosition(f32(pos.x) * kWorldScale, f32(pos.y) * kWorldScale, 0.0f);
}

// Leaves frac alone, so a fraction left from earlier moves counts again in the next MoveExact.
void Unit::SetPos(int x, int y)
{
    pos = {x, y};
    SyncPosition();
}

void Unit::MovePos(int dx, int dy)
{
    pos.x += dx;
    pos.y += dy;
    SyncPosition();
}

void Unit::MoveExact(f32 dx, f32 dy)
{
    frac.x += Finite(dx);
    frac.y += Finite(dy);
    Carry(frac.x, pos.x);
    Carry(frac.y, pos.y);
    SetPosition((f32(pos.x) + frac.x) * kWorldScale, (f32(pos.y) + frac.y) * kWorldScale, 0.0f);
}

void Unit::SetAnimation(const std::string& name)
{
    // Asking for the running animation again keeps its position; without this, a caller that sets
    // it every frame would hold it at its start.
    if (name == animName) {
        return;
    }
    animName = name;
    animPos = GameHost().AnimationPos(Kelb::String(name));
}

void Unit::SendKilled()
{
    tUnitEvent event;
    event.type = tUnitEvent::kKilled;
    HandleEvent(event, session ? &session->level : nullptr);
}

// Turns a step into a code as seen by a unit standing under this gravity: a step against gravity
// gives 1, one along it 8. With gravity {1, 0}, a step of {-1, 0} is therefore 1. A diagonal step
// is judged by its x part, and no step or no gravity gives 0.
i32 Unit::RelativeDirection(const tPoint& step, const tPoint& gravity)
{
    const i32 sx = step.x, sy = step.y;
    auto pick = [&](i32 xNeg, i32 xPos, i32 yNeg, i32 yPos) -> i32 {
        if (sx < 0) return xNeg;
        if (sx > 0) return xPos;
        if (sy < 0) return yNeg;
        if (sy > 0) return yPos;
        return 0;
    };
    if (gravity.y > 0) return pick(2, 4, 1, 8);
    if (gravity.y < 0) return pick(4, 2, 8, 1);
    if (gravity.x < 0) return pick(8, 1, 2, 4);
    if (gravity.x > 0) return pick(1, 8, 4, 2);
    return 0;
}

tPoint Unit::FixedDirection(i32 code)
{
    switch (code) {
    case 1: return {0, -1};
    case 2: return {-1, 0};
    case 4: return {1, 0};
    case 8: return {0, 1};
    default: return {0, 0};
    }
}

tRect Unit::GetHitBox()
{
    i32 left = pos.x, top = pos.y;
    if (centred) {
        // Integer halves put the odd unit on the right and bottom: width 15 at x 100 spans 93 to
        // 108.
        left = pos.x - hitWidth / 2;
        top = pos.y - hitHeight / 2;
    }
    return {left, top, left + hitWidth, top + hitHeight};
}

bool Unit::LoadExtra(IIOStream&)
{
    return true;
}

bool Unit::SaveExtra(IIOStream&)
{
    return true;
}

bool Unit::CanCollideWith(const Unit*)
{
    return true;
}

void Unit::Step(Level*) {}

void Unit::Update(Level* level, f32 elapsed)
{
    elapsed = Finite(elapsed);
    if (elapsed < 0.0f) {
        elapsed = 0.0f;
    }
    // 1. Fixed steps.
    stepTime += elapsed;
    for (i32 steps = 0; stepTime >= kStepTime; ++steps) {
        if (steps == kMaxStepsPerUpdate) {
            // After a very long frame the whole steps still owed are thrown away and only the part
            // of a step is kept, so the debt can't grow from update to update.
            stepTime = std::fmod(stepTime, kStepTime);
            break;
        }
        stepTime -= kStepTime;
        // Runs before the check for a missing level, so an override of Step has to cope with null.
        Step(level);
    }
    // 2. Life time.
    if (lifeTime > 0.0f) {
        lifeTime -= elapsed;
        if (lifeTime <= 0.0f) {
            lifeTime = 0.0f;
            dead = 1;
            return;
        }
    }
    // 3. Animation; a unit without one (the cannons) asks for nothing.
    if (!animName.empty()) {
        GameHost().AdvanceAnimationPos(animPos, elapsed * 1000.0f);
    }
    // 4. Hit stun.
    if (hurtTime > 0.0f) {
        hurtTime -= elapsed;
        if (hurtTime <= 0.0f) {
            hurtTime = 0.0f;
            // The push of a hit lasts as long as the stun; clearing it before the motion below
            // stops the unit in this same update.
            velocity = {0.0f, 0.0f};
        }
    }
    if (!level) {
        return;
    }
    // 5. Own motion.
    level->MoveUnit(this, velocity.x * elapsed, velocity.y * elapsed, false);
    // 6. Falling.
    if (!floating && !jumping) {
        math::Iterator::AcceleratingIterator curve(2.0f, 10.0f, 1.5f);
        // The fall distance serves as the curve's time, so setting it to 0 restarts the fall at
        // the slow end of the curve.
        curve.time = fallDistance;
        f32 speed = curve.Value();
        if (inWater) {
            speed *= 0.5f;
        }
        // A unit's own gravity code takes precedence over the gravity of the level.
        tPoint g = gravityCode ? FixedDirection(gravityCode) : level->gravity;
        level->MoveUnit(this, f32(g.x) * speed * 16.0f * elapsed, f32(g.y) * speed * 16.0f * elapsed, false);
    }
    // 7. Jumping.
    if (jumping) {
        onGround = 0;
        math::Iterator::SlowingIterator curve(0.0f, jumpHeight, 0.3f);
        f32 remaining = elapsed;
        if (jumpTime + elapsed > 0.3f) {
            jumping = 0;
            knockedBack = 0;
            remaining = 0.3f - jumpTime;
            jumpTime = 0.3f;
            fallDistance = 0.0f;
            tUnitEvent event;
            event.type = tUnitEvent::kAirborne;
            HandleEvent(event, level);
        } else {
            jumpTime += elapsed;
        }
        curve.time = jumpTime;
        f32 h0 = curve.Value();
        // Heights are cast to i32 below, which is undefined for NaN or values out of range.
        // Falling back to h0 for h1 makes the rise of this update 0.
        if (!std::isfinite(h0) || std::fabs(h0) > 1.0e6f) h0 = 0.0f;
        curve.time = jumpTime + remaining;
        f32 h1 = curve.Value();
        if (!std::isfinite(h1) || std::fabs(h1) > 1.0e6f) h1 = h0; // a height no level holds
        i32 target = i32(h1);
        f32 delta = h1 - h0;
        if (inWater) {
            target = i32(h1 * 0.5f);
            delta *= 0.5f;
        }
        // Holds the rise to the whole height aimed at: with 10 risen, a delta of 4.5 and a target
        // of 13, only 3 are moved.
        if (f32(jumpRisen) + delta > f32(target)) {
            delta = std::max(0.0f, f32(target - jumpRisen));
        }
        const tPoint g = level->gravity;
        bool moved = level->MoveUnit(this, -delta * f32(g.x), -delta * f32(g.y), true);
        // Makes up single units still short of the target. Nothing here raises jumpRisen, so the
        // loop relies on MoveUnit to count the rise or to report a blocked way.
        while (moved && jumpRisen < target) {
            moved = level->MoveUnit(this, f32(-g.x), f32(-g.y), true);
        }
        if (!moved) {
            jumping = 0;
        }
    }
}

void Unit::HandleEvent(const tUnitEvent& event, Level* level)
{
    switch (event.type) {
    case tUnitEvent::kHit: {
        // The stun doubles as protection: further hits are ignored until it has run out.
        if (hurtTime > 0.0f || health == 0 || invulnerable) {
            return;
        }
        // A hit never heals: a damage below 0 (a star power from outside) counts as none.
        const i32 damage = event.amount > 0 ? event.amount : 0;
        if (level) {
            const tPoint centre = tRect::Center(GetHitBox());
            const tPoint up = level->IntDirectionVector(kDirUp);
            if (Unit* number = CreateNumberIndicator(-damage)) {
                number->SetPos(centre.x + 8 * up.x, centre.y + 8 * up.y);
                number->Roll(-f32(level->rotation));
                level->AddUnit(number);
            }
        }
        // The knockback borrows the jump: a hop of 19.2, combined with a push of 48 a second for a
        // unit vector during 0.4 seconds, about 19 units along the hit.
        jumping = 1;
        knockedBack = 1;
        jumpTime = 0.0f;
        jumpHeight = 19.2f;
        jumpRisen = 0;
        i32 code = event.direction;
        if (code == 0) {
            code = gravityCode ? OppositeDirection(gravityCode) : kDirDown;
        }
        vector2 push = level ? level->DirectionVector(code)
                             : vector2(f32(FixedDirection(code).x), f32(FixedDirection(code).y));
        velocity = {push.x * 16.0f * 3.0f, push.y * 16.0f * 3.0f};
        facingRight = event.direction == kDirRight;
        hurtTime = 0.4f;
        // A deadly hit leaves health as it was and a lesser one leaves at least 1, so death shows
        // in dead and not in a health of 0. Health 3 survives damage 2 with 1 left, while damage 3
        // kills.
        if (damage >= health) {
            SendKilled();
            // The death is not undone: a refused script waits to be let in.
            if (type != 1 && scriptId != -1 && level) {
                level->StartScriptOrWait(scriptId, scriptStart);
            }
        } else {
            health -= damage;
        }
        break;
    }
    case tUnitEvent::kKilled:
        dead = 1;
        break;
    case tUnitEvent::kLanded:
        fallDistance = 0.0f;
        break;
    default:
        break;
    }
}

void Unit::Render(Level* level, XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    // A unit without animation draws the empty section without asking for a frame.
    XTextureSection section = animName.empty() ? XTextureSection() : GameHost().AnimationPosSection(animPos);
    // Flags are combined by XOR, so two mirrorings on the same axis cancel out.
    section.Flags ^= flipFlags;
    if (turnsWithWorld && level) {
        switch (level->rotation) {
        case 90: section.Flags ^= 1; break;
        case 180: section.Flags ^= 2; break;
        case 270: section.Flags ^= 3; break;
        default: break;
        }
    }
    if (!facingRight) {
        section.Flags ^= XTextureSection::kMirrorX;
    }
    const f32 ox = f32(drawOffset.x) * kWorldScale, oy = f32(drawOffset.y) * kWorldScale;
    const f32 w = f32(hitWidth) * kWorldScale, h = f32(hitHeight) * kWorldScale;
    auto corner = [](f32 x, f32 y) { return vector3(x - 0.5f, y - 0.5f, 0.0f); };
    if (centred) {
        const vector3 tl = corner(ox - w / 2, oy - h / 2), tr = corner(ox + w / 2, oy - h / 2),
                      bl = corner(ox - w / 2, oy + h / 2), br = corner(ox + w / 2, oy + h / 2);
        renderer->RenderSection3D(&tl, &tr, &bl, &br, &section, colour, 0, 0, 0, -1);
        return;
    }
    const vector3 tl = corner(ox, oy), tr = corner(ox + w, oy), bl = corner(ox, oy + h), br = corner(ox + w, oy + h);
    // Blinks in a 0.15 second cycle while stunned: 0.40 left gives a remainder of 0.10 and the
    // normal picture, 0.35 gives 0.05 and the flat white one. Centred units have returned above
    // and don't blink.
    if (hurtTime > 0.0f && std::fmod(hurtTime, 0.15f) <= 0.075f) {
        renderer->SetState(XRenderer::kStateColourOp, XRenderer::kColourOpFlat, 0);
        renderer->RenderSection3D(&tl, &tr, &bl, &br, &section, 0xFFFFFFFF, 0, 0, 0, -1);
        // The colour operation is renderer state and would carry over to later draws if it weren't
        // set back.
        renderer->SetState(XRenderer::kStateColourOp, XRenderer::kColourOpModulate, 0);
        return;
    }
    renderer->RenderSection3D(&tl, &tr, &bl, &br, &section, colour, 0, 0, 0, -1);
}

CGameData& CGameData::Instance()
{
    // Built on the first call and shared by all callers from then on.
    static CGameData data;
    return data;
}

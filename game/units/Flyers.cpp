/*
 * Drives enemies that move by their own rules instead of walking: along queued waypoints, toward
 * the player, around a start point or sideways in darts. Apart from a bat still waiting to start,
 * Update lets Unit::Update run first, stops if the unit is dead, then moves it in proportion to
 * the elapsed time. The ghost and the fish make their random choices in Step and keep the result
 * in fields that Update counts down. HandleEvent calls the base first too, so that a cancelled
 * knock-back or a new state set here has the last word.
 */
#include "game/units/Flyers.h"

#include <cmath>

#include "foundation/Formatter.h"
#include "foundation/Random.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/units/Projectiles.h"

namespace {

// The ghost's angles are kept in degrees, while std::sin takes radians.
constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;

// Stops at exactly 0, which lets callers test a timer with == 0.0f: 0.01 s left and 0.016 s
// elapsed give 0, not -0.006.
void CountDown(f32& value, f32 elapsed)
{
    value -= elapsed;
    if (value < 0.0f) value = 0.0f;
}

} // namespace

void AddPuffInHitBox(Unit& unit, Level& level, i32 puffType)
{
    const tRect box = unit.GetHitBox();
    const i32 w = box.right - box.left, h = box.bottom - box.top;
    // A box without width or height would make the remainder a division by zero, so its offset is
    // 0. With w = 13 the offset runs from 0 to 12, which keeps the puff inside the right edge.
    const i32 x = (w > 0 ? Kelb::Rand() % w : 0) + box.left;
    const i32 y = (h > 0 ? Kelb::Rand() % h : 0) + box.top;
    Unit* puff = CreateUnit(u32(puffType));
    if (!puff) return;
    puff->session = unit.session;
    puff->SetPos(x, y);
    puff->startPos = puff->pos;
    level.AddUnit(puff);
}

void CancelKnockBack(Unit& unit)
{
    // Hop and push are cleared together. The event handlers call this after the base has handled
    // the hit, so it overrides any push started there.
    unit.jumping = 0;
    unit.knockedBack = 0;
    unit.jumpTime = 0.0f;
    unit.jumpHeight = 0.0f;
    unit.velocity = {0.0f, 0.0f};
}

// --- Bat -----------------------------------------------------------------------------

Bat::Bat(i32 unitType)
{
    type = unitType;
    health = maxHealth = 4;
    floating = 1;
    turnsWithWorld = 0;
    switch (unitType) {
    case 61: flipFlags = 2; break;
    case 62: flipFlags = 1; break;
    case 63: flipFlags = 3; break;
    default: break;
    }
    // Types 62 and 63 have the sides of the box swapped, 13 by 15 instead of 15 by 13.
    hitWidth = unitType >= 62 ? 13 : 15;
    hitHeight = unitType >= 62 ? 15 : 13;
    SetAnimation("Bat.Fly");
}

void Bat::SetFlight(const tPoint& start, f32 speed, f32 delay)
{
    // Restarts the current segment at the given point. Waypoints already queued stay queued, and
    // the bat itself is not moved until Update runs.
    segmentStart = start;
    flySpeed = speed;
    startDelay = delay;
    segmentDone = 0.0f;
}

void Bat::AddPathPoint(const tPoint& point)
{
    path.push_back(point);
}

void Bat::Update(Level* level, f32 elapsed)
{
    // While the delay runs the base update is skipped as well. The frame that ends the delay only
    // plays one of two start sounds; flight begins with the next frame, and time left over is
    // dropped.
    if (startDelay > 0.0f) {
        startDelay -= elapsed;
        if (startDelay <= 0.0f) {
            startDelay = 0.0f;
            if (level) level->QueueSound((Kelb::Formatter("Bat.Start.%1%") % (Kelb::Rand() % 2 + 1)).Result(), this);
        }
        return;
    }
    Unit::Update(level, elapsed);
    if (dead) return;
    // A speed that is not positive covers no distance: the bat hangs where it is.
    if (!(flySpeed > 0.0f) || !std::isfinite(flySpeed)) return;
    // t is the flying time still to spend in this frame, so one frame can pass several waypoints.
    // At 30 pixels per second and 0.5 s, a waypoint 6 pixels ahead uses 0.2 s, and the other 0.3 s
    // carry the bat 9 pixels into the next segment.
    f32 t = elapsed;
    // A bat that has no waypoints at all skips the loop and hangs where it is; it is not killed.
    while (!path.empty() && t > 0.0f) {
        const tPoint w = path.front();
        const i32 dx = w.x - segmentStart.x, dy = w.y - segmentStart.y;
        const f32 length = std::sqrt(f32(dx) * f32(dx) + f32(dy) * f32(dy));
        const f32 left = length - segmentDone;
        if (length > 0.0f && flySpeed * t < left) {
            segmentDone += flySpeed * t;
            // The position is worked out from the segment's start each time, so the fractions cut
            // off by the integer conversion do not add up. The length test above also keeps this
            // division from dividing by zero.
            SetPos(i32(f32(segmentStart.x) + f32(dx) * segmentDone / length),
                   i32(f32(segmentStart.y) + f32(dy) * segmentDone / length));
            break;
        }
        // A segment of no length is reached at once, without time.
        if (left > 0.0f) t -= left / flySpeed;
        SetPos(w);
        segmentStart = w;
        path.pop_front();
        segmentDone = 0.0f;
        // Reaching the last waypoint ends the bat.
        if (path.empty()) {
            SendKilled();
            break;
        }
    }
}

void Bat::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    if (event.type == tUnitEvent::kKilled && level) AddPuffInHitBox(*this, *level, 58);
}

// --- FreeBat -------------------------------------------------------------------------

FreeBat::FreeBat(i32 unitType)
{
    type = unitType;
    health = maxHealth = 5;
    hitWidth = 15;
    hitHeight = 13;
    floating = 1;
    colour = 0xFFFF80FF;
    SetAnimation("Bat.Fly");
}

void FreeBat::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (!level || dead || !session || !session->player) return;
    const tPoint target = session->player->pos;
    const i32 dx = target.x - pos.x, dy = target.y - pos.y;
    const f32 distance = std::sqrt(f32(dx) * f32(dx) + f32(dy) * f32(dy));
    // The move below covers the distance times the elapsed time, so the bat slows as it closes in:
    // 100 pixels away it flies at 100 pixels per second, 10 away at 10. Such an approach would
    // never quite arrive, so a short rest is jumped. At 0.04 s per frame that is 1 pixel.
    if (25.0f * elapsed >= distance) {
        SetPos(target);
    } else {
        level->MoveUnit(this, f32(dx) * elapsed, f32(dy) * elapsed, false);
    }
}

void FreeBat::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    if (event.type == tUnitEvent::kKilled && level) AddPuffInHitBox(*this, *level, 58);
}

// --- Ghost ---------------------------------------------------------------------------

Ghost::Ghost()
{
    type = 67;
    health = maxHealth = 60;
    hitWidth = 54;
    hitHeight = 57;
    centred = 1;
    floating = 1;
    SetAnimation("Ghost");
}

void Ghost::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (dead) return;
    CountDown(fireCooldown, elapsed);
    const tPoint home = startPos;
    // The states run in a ring. A world rotation starts the drop and the landing event the rest on
    // the ground; time alone then leads to the glide and back to hovering.
    switch (state) {
    case kHovering:
        // Different rates keep the path from being a straight line: a full swing takes 6 s across
        // and 7.2 s down, and the figure repeats after 36 s. Each swing reaches up to 40 pixels
        // from home.
        angleX += elapsed * 60.0f;
        angleY += elapsed * 50.0f;
        SetPos(home.x + i32(40.0f * std::sin(angleX * kDegToRad)), home.y + i32(40.0f * std::sin(angleY * kDegToRad)));
        break;
    case kLying:
        stateTime += elapsed;
        if (stateTime >= 2.0f) {
            state = kGliding;
            floating = 1;
            stateTime = 0.0f;
            colour = 0xFFFFFFFF;
            // The glide starts wherever the ghost came to rest, so this must be taken before the
            // first SetPos of the new state.
            glideStart = pos;
            glide.Set(0.0f, 1.0f, 2.0f);
            glide.loop = 0;
            glide.Reset();
        }
        break;
    case kGliding: {
        glide.Advance(elapsed);
        stateTime += elapsed;
        if (stateTime > 3.0f) stateTime = 3.0f;
        const f32 v = glide.Value();
        // v is the share of the way home: with glideStart.x = 120 and home.x = 200, a v of 0.25
        // gives 140.
        SetPos(i32(f32(home.x - glideStart.x) * v + f32(glideStart.x)),
               i32(f32(home.y - glideStart.y) * v + f32(glideStart.y)));
        if (stateTime >= 3.0f) {
            state = kHovering;
            // Both sines are 0 at angle 0, so hovering resumes from the home point without a jump.
            stateTime = angleX = angleY = 0.0f;
        }
        break;
    }
    default: // dropping: gravity does it
        break;
    }
}

void Ghost::Step(Level* level)
{
    if (!level || hurtTime > 0.0f || (state != kHovering && state != kGliding) || fireCooldown != 0.0f) return;
    // 4 in 100 of the steps that get this far fire a skull.
    if (!session || !session->player || Kelb::Rand() % 100 < 96) return;
    // The next shot waits 0.5 to 0.797 s.
    fireCooldown = f32(Kelb::Rand() % 100) * 0.003f + 0.5f;
    const tPoint c = tRect::Center(GetHitBox());
    EnemyBullet* skull = MakeEnemyShot(54, *this, c);
    if (!skull) return;
    // The skull is centred across the ghost and starts 40 pixels below its centre. It is placed
    // before AimedFlight is called, because that call is given the skull itself.
    skull->SetPos(c.x - skull->hitWidth / 2, c.y - skull->hitHeight / 2 + 40);
    skull->startPos = skull->pos;
    skull->flight = AimedFlight(*skull, *session->player, 120.0f);
    level->AddUnit(skull);
}

void Ghost::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    switch (event.type) {
    case tUnitEvent::kRotated:
        // Any state can be interrupted by a rotation, a glide home included. Clearing floating is
        // what lets gravity take hold.
        state = kDropping;
        floating = 0;
        stateTime = 0.0f;
        break;
    case tUnitEvent::kHit:
        CancelKnockBack(*this);
        // Copied after the base handler has run, so the level gets the health as the hit left it.
        if (level) level->bossHealth = health;
        break;
    case tUnitEvent::kLanded:
        state = kLying;
        colour = 0xFFFFC0C0;
        stateTime = 0.0f;
        break;
    default:
        break;
    }
}

bool Ghost::CanCollideWith(const Unit*)
{
    // The other unit makes no difference; the state alone decides.
    return state == kLying;
}

// --- Fish ----------------------------------------------------------------------------

Fish::Fish()
{
    type = 46;
    health = maxHealth = 4;
    floating = 1;
    turnsWithWorld = 0;
    SetAnimation("Fish.Look");
}

void Fish::Step(Level*)
{
    // An idle fish starts a dart in 1 of 98 steps on average, then picks slow or fast with even
    // odds.
    if (state != kLooking || Kelb::Rand() % 98 != 0) return;
    if (Kelb::Rand() % 2 == 0) {
        state = kSlow;
        SetAnimation("Fish.Swim.Slow");
    } else {
        state = kFast;
        SetAnimation("Fish.Swim.Fast");
    }
    // 0 to 1.485 s. A draw of 0 still moves the fish for one frame, since Update moves before it
    // counts down.
    swimTime = f32(Kelb::Rand() % 100) * 1.5f * 0.01f;
}

void Fish::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (!level || dead || state == kLooking) return;
    // 24 pixels per second when slow, 104 when fast.
    const f32 speed = state == kSlow ? 1.5f * 16.0f : 6.5f * 16.0f;
    level->MoveUnit(this, (facingRight ? speed : -speed) * elapsed, 0.0f, false);
    CountDown(swimTime, elapsed);
    if (swimTime == 0.0f) {
        state = kLooking;
        SetAnimation("Fish.Look");
    }
}

void Fish::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    // A blocked fish turns round here and nowhere else, so it keeps its direction from one dart to
    // the next.
    if (event.type == tUnitEvent::kBlockedLeft) facingRight = 1;
    if (event.type == tUnitEvent::kBlockedRight) facingRight = 0;
    if (event.type == tUnitEvent::kHit) CancelKnockBack(*this);
}

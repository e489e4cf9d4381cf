/*
 * Runs two boss fights as small state machines on top of Unit. Update advances the timers and sets
 * position, size or angle from them, while Step counts fixed steps to time shots and explosions.
 * HandleEvent copies health to the level's boss display and turns a kill into a timed death: it
 * sets invulnerable, which marks the dying phase, and clears dead until Update sets it again. The
 * demon is two separate units, of which the head moves both, so each part looks up the other
 * through the level.
 */
#include "game/units/Bosses.h"

#include <cmath>
#include <cstdlib>

#include "foundation/EventQueue.h"
#include "foundation/Formatter.h"
#include "foundation/Random.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/units/Flyers.h"
#include "game/units/Projectiles.h"
#include "math/Geometry.h"

namespace {

constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;

// Events may arrive without a level; the session's level then stands in. With neither the result
// is null, so callers test it.
Level* LevelOf(Unit& unit, Level* level)
{
    if (level) return level;
    return unit.session ? &unit.session->level : nullptr;
}

// The explosion of one fixed step of a dying boss: a small puff every 5th, a big one
// every 8th count, with their sounds queued at soundAt.
void ExplosionStep(Unit& boss, Level& level, i32& counter, Unit* soundAt)
{
    // Counting before testing puts the first small puff on the 5th call, not the first; on the
    // 40th both kinds appear.
    ++counter;
    if (counter % 5 == 0) {
        AddPuffInHitBox(boss, level, 58);
        level.QueueSound((Kelb::Formatter("Explosion.Small.%1%") % (Kelb::Rand() % 3 + 1)).Result(), soundAt);
    }
    if (counter % 8 == 0) {
        AddPuffInHitBox(boss, level, 59);
        level.QueueSound((Kelb::Formatter("Explosion.Big.%1%") % (Kelb::Rand() % 2 + 1)).Result(), soundAt);
    }
}

void Resize(Unit& unit, i32 size)
{
    // The squid's shrinking can overshoot: at 4.2 seconds it asks for 48 - 50 = -2.
    if (size < 0) size = 0;
    unit.hitWidth = unit.hitHeight = size;
}

} // namespace

// --- Demon ---------------------------------------------------------------------------

Demon::Demon(i32 unitType)
{
    type = unitType;
    health = maxHealth = 40;
    floating = 1;
    turnsWithWorld = 0;
    colour = 0xFFFF8080;
    hitWidth = 93;
    if (unitType == 53) {
        hitHeight = 83;
        SetAnimation("Demon.Chin");
    } else {
        hitHeight = 113;
        SetAnimation("Demon.Head");
    }
}

// The stored link is only compared as an address until it is found in the level's list, so a
// partner that has been deleted is not dereferenced. The type test covers a different unit that
// was later allocated at the same address.
Unit* Demon::Partner(Level* level, Unit*& link, i32 partnerType)
{
    if (!level) {
        link = nullptr;
        return nullptr;
    }
    if (link) {
        bool live = false;
        if (level->TakeUnitWalk()) {
            for (Unit* unit : level->units) {
                if (unit == link) {
                    live = unit->type == partnerType;
                    break;
                }
            }
        }
        // A partner removed from the level (or not looked for) is forgotten, never written to.
        if (!live) link = nullptr;
    }
    if (!link) link = level->FindUnitOfType(partnerType);
    return link;
}

tRect Demon::GetHitBox()
{
    if (IsHead()) return Unit::GetHitBox();
    // The jaw's box is 56 pixels high although hitHeight is 83, so its lowest 27 pixels cannot be
    // hit.
    return {pos.x, pos.y, pos.x + hitWidth, pos.y + 56};
}

void Demon::Update(Level* level, f32 elapsed)
{
    if (invulnerable) {
        // Dying: rises while it explodes, and goes when the blinking is over.
        MoveExact(0.0f, -10.0f * elapsed);
        // HandleEvent set hurtTime to 5 seconds, so the part rises about 50 pixels before it goes.
        if (hurtTime <= 0.0f) dead = 1;
        Unit::Update(level, elapsed);
        return;
    }
    Unit* partner = IsHead() ? Partner(level, jaw, 53) : Partner(level, head, 52);
    Unit::Update(level, elapsed);
    // The jaw stops here: the head places it, and its own state stays kDescending.
    if (!IsHead() || dead) return;
    Unit* chin = partner;
    stateTime += elapsed;
    switch (state) {
    case kDescending: {
        // The clamp makes the descent end at exactly 4 * 260 * 0.25 = 260 pixels, the offset the
        // later states build on.
        if (stateTime > 4.0f) stateTime = 4.0f;
        const f32 sink = stateTime * 260.0f * 0.25f;
        SetPos(pos.x, i32(f32(startPos.y) + sink));
        if (chin) chin->SetPos(chin->pos.x, i32(f32(chin->startPos.y) + sink));
        if (stateTime >= 4.0f) {
            state = kIdle;
            stateTime = 0.0f;
        }
        break;
    }
    case kIdle:
        if (stateTime >= 2.0f) {
            if (Kelb::Rand() % 2 == 0) {
                state = kVolley;
                shotCounter = 0;
            } else {
                state = kSwaying;
                // Step counts this down to 0 and shoots at multiples of 25: a start of 50 gives
                // pairs at 25 and 0, a start of 149 gives six pairs.
                shotCounter = Kelb::Rand() % 100 + 50;
            }
            stateTime = 0.0f;
        }
        break;
    case kSwaying: {
        // Not reset between sways, so the next one resumes at the offset where the last one
        // stopped instead of jumping.
        swayTime += elapsed;
        const i32 ox = i32(80.0f * std::sin(swayTime * 200.0f * kDegToRad));
        const i32 oy = 260 + i32(4.0f * std::sin(swayTime * 90.0f * kDegToRad));
        SetPos(startPos.x + ox, startPos.y + oy);
        if (chin) chin->SetPos(chin->startPos.x + ox, chin->startPos.y + oy);
        break;
    }
    default:
        break;
    }
    // Runs after the switch and replaces the jaw's y set there. The absolute value lets the jaw
    // move only downward from its rest position, by 0 to 5 pixels.
    if (chin && state != kDescending) {
        chewAngle += elapsed * 80.0f;
        chin->SetPos(chin->pos.x, chin->startPos.y + 260 + std::abs(i32(5.8f * std::sin(chewAngle * kDegToRad))));
    }
}

void Demon::Step(Level* level)
{
    if (!level) return;
    if (invulnerable) {
        Unit* player = session ? session->player : nullptr;
        ExplosionStep(*this, *level, shotCounter, player);
    }
    if (!IsHead() || (state != kVolley && state != kSwaying)) return;
    shotCounter += state == kVolley ? 1 : -1;
    if (shotCounter % 25 == 0 && session && session->player) {
        const tPoint c = tRect::Center(GetHitBox());
        // Skulls are 16 x 16.
        for (const i32 dx : {-10, 30}) {
            EnemyBullet* skull = MakeEnemyShot(54, *this, c);
            if (!skull) break;
            skull->SetPos(c.x - skull->hitWidth / 2 + dx, c.y - skull->hitHeight / 2 + 20);
            skull->startPos = skull->pos;
            // Worked out after SetPos, so each skull of the pair is already in its own final place
            // when it is aimed.
            skull->flight = AimedFlight(*skull, *session->player, 120.0f);
            level->AddUnit(skull);
        }
    }
    // A volley shoots at 25, 50 and 75 and ends at 95, before a fourth pair would be due.
    if ((state == kVolley && shotCounter == 95) || (state == kSwaying && shotCounter == 0)) {
        state = kIdle;
        stateTime = 0.0f;
    }
}

void Demon::HandleEvent(const tUnitEvent& event, Level* level)
{
    // The base goes first, so health and hurtTime read below already reflect the event.
    Unit::HandleEvent(event, level);
    Level* home = LevelOf(*this, level);
    switch (event.type) {
    case tUnitEvent::kHit:
        CancelKnockBack(*this);
        if (home) home->bossHealth = health;
        if (!IsHead()) {
            if (Unit* partner = Partner(home, head, 52)) partner->hurtTime = hurtTime;
        }
        break;
    case tUnitEvent::kKilled:
        invulnerable = 1;
        dead = 0;
        hurtTime = 5.0f;
        shotCounter = 0;
        if (!IsHead()) {
            // Killing the jaw destroys the whole demon.
            if (auto* partner = dynamic_cast<Demon*>(Partner(home, head, 52))) {
                partner->invulnerable = 1;
                partner->hurtTime = 5.0f;
                partner->shotCounter = 0;
            }
        }
        break;
    case tUnitEvent::kRemoved:
        jaw = head = nullptr;
        break;
    default:
        break;
    }
}

// --- Squid ---------------------------------------------------------------------------

Squid::Squid()
{
    type = 71;
    health = maxHealth = 120;
    hitWidth = hitHeight = 1;
    centred = 1;
    floating = 1;
    turnsWithWorld = 0;
    Roll(-90.0f);
    SetAnimation("Squid");
}

void Squid::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (dead) return;
    if (invulnerable) {
        stateTime += elapsed;
        Resize(*this, 48 - i32(stateTime * 48.0f * 0.25f));
        // The spin speeds up with stateTime: 135 degrees per second after one second, 270 after
        // two.
        Roll(stateTime * 135.0f * elapsed);
        if (stateTime >= 4.0f) {
            dead = 1;
            // A second kill event would clear dead and restart the shrinking; the flag keeps the
            // state change from being raised twice.
            if (!endRaised) {
                endRaised = 1;
                EventQueue::Instance()->RaiseEvent("App.ChangeState", "GSDone", 0, 0, 0, 0);
            }
        }
        return;
    }
    fireCooldown -= elapsed;
    // Step compares the cooldown with exactly 0, so it must not stay below it.
    if (fireCooldown < 0.0f) fireCooldown = 0.0f;
    switch (state) {
    case kAppearing:
        stateTime += elapsed;
        if (stateTime > 4.0f) stateTime = 4.0f;
        Resize(*this, i32(stateTime * 48.0f * 0.25f));
        if (stateTime >= 4.0f) {
            state = kWaiting;
            stateTime = 0.0f;
        }
        break;
    case kWaiting:
        stateTime += elapsed;
        // stateTime is not reset when turning starts, so the two-second wait happens once; later
        // the squid aims again as soon as a turn ends.
        if (stateTime >= 2.0f && session && session->player) {
            const tPoint from = tRect::Center(GetHitBox());
            const tPoint to = tRect::Center(session->player->GetHitBox());
            state = kTurning;
            // y grows downward, so a player straight below gives 90 - 90 = 0 and one to the right
            // gives -90. Step adds the 90 back for the flight direction.
            targetAngle = f32(std::atan2(f32(to.y - from.y), f32(to.x - from.x)) * 180.0f / 3.1415925f) - 90.0f;
        }
        break;
    case kTurning: {
        const f32 next = math::TurnAngleTowards(angle, targetAngle, turnSpeed * elapsed);
        Roll(next - angle);
        if (next == angle) state = kWaiting;
        angle = next;
        break;
    }
    default:
        break;
    }
}

void Squid::Step(Level* level)
{
    if (!level) return;
    if (invulnerable) ExplosionStep(*this, *level, explosionCounter, this);
    if (hurtTime > 0.0f || (state != kWaiting && state != kTurning) || fireCooldown != 0.0f) return;
    // Passes on about 4 steps in 100, so a shot comes on average 25 steps, half a second, after
    // the cooldown of 0.5 to 0.8 seconds.
    if (Kelb::Rand() % 100 < 96) return;
    fireCooldown = f32(Kelb::Rand() % 100) * 0.003f + 0.5f;
    // Below 60 health k runs from -1 to 1, a fan of three skulls 30 degrees apart; otherwise one
    // skull flies straight ahead.
    const i32 first = health < 60 ? -1 : 0, last = health < 60 ? 1 : 0;
    const tPoint c = tRect::Center(GetHitBox());
    for (i32 k = first; k <= last; ++k) {
        EnemyBullet* skull = MakeEnemyShot(54, *this, c);
        if (!skull) break;
        const f32 a = (angle + 90.0f + f32(k) * 30.0f) * kDegToRad;
        skull->flight = {70.0f * std::cos(a), 70.0f * std::sin(a)};
        level->AddUnit(skull);
    }
}

void Squid::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    Level* home = LevelOf(*this, level);
    switch (event.type) {
    case tUnitEvent::kHit:
        CancelKnockBack(*this);
        // A lethal hit has already set the display to 0.
        if (home && !invulnerable) home->bossHealth = health;
        // The lowest threshold is tested first: 30 health fails the first test and gives 120, and
        // from 80 up the speed stays as it was.
        if (health < 20) turnSpeed = 150.0f;
        else if (health < 40) turnSpeed = 120.0f;
        else if (health < 80) turnSpeed = 90.0f;
        break;
    case tUnitEvent::kKilled:
        invulnerable = 1;
        dead = 0;
        hurtTime = 5.0f;
        // This state has no case in Update and is refused by Step, so turning and shooting end;
        // stateTime restarts to time the shrinking.
        state = kDying;
        stateTime = 0.0f;
        if (home) home->bossHealth = 0;
        break;
    default:
        break;
    }
}

/*
 * Runs particle effects: emitters create particles, modifiers change their motion, and a System
 * moves them and deletes the expired ones. Emitters and modifiers keep their settings as named
 * text values, which ReadParameters copies into the plain fields that the update code uses. A
 * System owns the particles, emitters and modifiers given to it, and the SystemManager owns its
 * systems, so these objects must come from new and have one owner.
 */
#include "math/render/ParticleSystem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "foundation/Random.h"

namespace Particle {

namespace {

// Nine significant digits read back to the same f32.
Kelb::String ExactText(f32 value)
{
    // to_chars writes no terminator, so one byte is held back for it.
    char buf[32];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 9);
    *r.ptr = '\0';
    return Kelb::String(buf);
}

// Deletes every distinct pointer of the list once (a list may hold one object twice).
template <class T>
void DeleteAllOnce(std::list<T*>& list)
{
    std::set<T*> seen;
    std::list<T*> taken;
    // Empties the caller's list first, so destructors that reach back to it find no half-deleted
    // entries.
    taken.swap(list);
    for (T* p : taken) {
        if (seen.insert(p).second) {
            delete p;
        }
    }
}

} // namespace

// ---- Particle ----

bool Particle::Update(f32 seconds)
{
    // A life of zero or less at the start means the particle does not expire. Expiry is tested
    // before subtracting, so a running life cannot reach zero and turn endless.
    if (life > 0.0f) {
        if (seconds >= life) {
            return true;
        }
        life -= seconds;
    }
    position.x += velocity.x * seconds;
    position.y += velocity.y * seconds;
    position.z += velocity.z * seconds;
    return false;
}

// ---- Emitter ----

Emitter::Emitter(const vector3& position_)
{
    SetInt("Type", 1);
    SetFloat("GenDirX", 0.0f);
    SetFloat("GenDirY", -40.0f);
    SetFloat("GenDirZ", 0.0f);
    SetInt("SpreadAngle", 20);
    SetFloat("SpawnDelay", 0.25f);
    SetFloat("LifeTime", 2.5f);
    SetFloat("SpreadLifeTime", 0.5f);
    SetInt("Color", -1);
    SetFloat("PosX", position_.x);
    SetFloat("PosY", position_.y);
    SetFloat("PosZ", position_.z);
    ReadParameters();
}

Emitter::~Emitter()
{
    // Deleted by hand while still owned: the owner forgets it.
    if (owner) {
        owner->RemoveEmitter(this);
    }
}

void Emitter::SetFloat(const Kelb::String& key, f32 value) { SetString(key, ExactText(value)); }

void Emitter::ReadParameters()
{
    type = GetInt("Type");
    position.x = GetFloat("PosX");
    position.y = GetFloat("PosY");
    position.z = GetFloat("PosZ");
    direction.x = GetFloat("GenDirX");
    direction.y = GetFloat("GenDirY");
    direction.z = GetFloat("GenDirZ");
    spreadAngle = GetInt("SpreadAngle");
    spawnDelay = GetFloat("SpawnDelay");
    lifeTime = GetFloat("LifeTime");
    lifeSpread = GetFloat("SpreadLifeTime");
    // The colour is stored as a signed number: the default -1 becomes 0xFFFFFFFF.
    colour = static_cast<u32>(GetInt("Color"));
}

void Emitter::Update(f32 seconds)
{
    // A zero delay would keep the loop below from ending. The negated comparison also rejects a
    // NaN delay, and a NaN step would spoil the clock for good.
    if (!enabled || !owner || !(spawnDelay > 0.0f) || (type != 0 && type != 1) || !std::isfinite(seconds)) {
        return;
    }
    spawnClock += seconds;
    i32 spawned = 0;
    // The rest is carried over, so the rate does not depend on the step length: from a clock of 0,
    // a delay of 0.25 and a step of 0.6 spawn two and keep 0.1.
    while (spawnClock >= spawnDelay) {
        if (spawned == kMaxSpawnsPerUpdate) {
            // A step far longer than the delay (or a delay too small to count down by).
            spawnClock = std::fmod(spawnClock, spawnDelay);
            break;
        }
        Spawn();
        ++spawned;
        spawnClock -= spawnDelay;
    }
}

void Emitter::Spawn()
{
    if (!owner) {
        return;
    }
    // Fields not set below keep the template's values.
    auto* p = new Particle(particleTemplate);
    const f32 baseAngle = math::Atan2(direction.y, direction.x) * 180.0f / math::Pi;
    const f32 speed = math::Sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    p->position = position;
    // The test avoids a remainder by zero. With a spread of 20, r from 0 to 19 gives offsets from
    // 10 down to -9 degrees; around the default direction of -90 that is -80 to -99.
    const i32 r = spreadAngle != 0 ? Kelb::Rand() % spreadAngle : 0;
    const i32 offset = spreadAngle / 2 - r;
    const f32 angle = (baseAngle + static_cast<f32>(offset)) * 0.017453292f;
    p->velocity = vector3(math::Cos(angle) * speed, math::Sin(angle) * speed, direction.z);
    p->colour = colour;
    // With the defaults and remainders of 0 to 99, lives run from 2.5 to 2.995 seconds.
    p->life = lifeTime + lifeSpread * static_cast<f32>(Kelb::Rand() % 100) * 0.01f;
    // The system may delete the particle at once when it is full, so p must not be used after this
    // call.
    owner->AddParticle(p);
}

// ---- Modifier ----

Modifier::Modifier()
{
    SetFloat("GravityX", 0.0f);
    // Against the emitter's default -40 along y, this brings the speed to zero after 2 seconds and
    // then reverses it.
    SetFloat("GravityY", 20.0f);
    SetFloat("GravityZ", 0.0f);
    SetInt("Type", 0);
    SetFloat("WindPeakDelay", 5.0f);
    SetFloat("WindStrength", 15.0f);
    SetFloat("WindMinStrength", 0.0f);
    SetFloat("WindX", 0.0f);
    SetFloat("WindY", 0.0f);
    SetFloat("WindZ", 0.0f);
    ReadParameters();
}

void Modifier::SetFloat(const Kelb::String& key, f32 value) { SetString(key, ExactText(value)); }

void Modifier::ReadParameters()
{
    type = GetInt("Type");
    gravity.x = GetFloat("GravityX");
    gravity.y = GetFloat("GravityY");
    gravity.z = GetFloat("GravityZ");
    windDirection.x = GetFloat("WindX");
    windDirection.y = GetFloat("WindY");
    windDirection.z = GetFloat("WindZ");
    windPeakDelay = GetFloat("WindPeakDelay");
    windStrength = GetFloat("WindStrength");
    windMinStrength = GetFloat("WindMinStrength");
}

// Has to run before Apply in each update, because Apply uses the step and the wind stored here.
void Modifier::Advance(f32 seconds)
{
    lastStep = seconds;
    windPhase += seconds;
    if (type != kWind) {
        return;
    }
    if (windPhase >= 6.283185f) {
        windPhase -= 6.283185f;
    }
    const f32 range = windStrength - windMinStrength;
    // Swings between the minimum and the minimum plus twice the range: strengths 15 and 0 give 0
    // to 30.
    const f32 s = range * math::Cos(windPeakDelay * windPhase) + range + windMinStrength;
    currentWind = windDirection * s;
}

void Modifier::Apply(Particle* particle)
{
    if (!particle) {
        return;
    }
    // Gravity acts for every type, wind and damping included.
    particle->velocity.x += gravity.x * lastStep;
    particle->velocity.y += gravity.y * lastStep;
    particle->velocity.z += gravity.z * lastStep;
    if (type == kWind) {
        // Wind shifts the position directly and leaves no lasting velocity.
        particle->position += currentWind;
    } else if (type == kDamping) {
        // A step of 0.1 gives 0.90001. The gravity added above is damped along with the rest.
        const f32 factor = 1.0f - lastStep * 0.9999f;
        particle->velocity *= factor;
    }
}

// ---- System ----

System::~System() { Clear(); }

// Takes ownership even when the particle is refused. Duplicates are not looked for, so add each
// particle once.
void System::AddParticle(Particle* particle)
{
    if (!particle) {
        return;
    }
    if (particles.size() >= kMaxParticles) {
        delete particle;
        return;
    }
    particles.push_back(particle);
}

void System::AddEmitter(Emitter* emitter)
{
    if (!emitter) {
        return;
    }
    // Leaving the old system first keeps two systems from deleting one emitter. Adding it twice to
    // the same system is possible and updates it twice per step.
    if (emitter->owner && emitter->owner != this) {
        emitter->owner->RemoveEmitter(emitter);
    }
    emitters.push_back(emitter);
    emitter->owner = this;
}

// No owner is recorded here, so a modifier must not be given to two systems: both would delete it.
void System::AddModifier(Modifier* modifier)
{
    if (modifier) {
        modifiers.push_back(modifier);
    }
}

// Drops every entry of the emitter but does not delete it, since the Emitter destructor calls
// this; ownership returns to the caller.
void System::RemoveEmitter(Emitter* emitter)
{
    if (!emitter) {
        return;
    }
    if (emitter->owner == this) {
        emitter->owner = nullptr;
    }
    emitters.remove(emitter);
}

void System::ClearParticles()
{
    ParticleList taken;
    taken.swap(particles);
    for (Particle* p : taken) {
        delete p;
    }
}

void System::Clear()
{
    ClearParticles();
    // Owned emitters must not remove themselves from the list being emptied.
    for (Emitter* e : emitters) {
        e->owner = nullptr;
    }
    DeleteAllOnce(emitters);
    DeleteAllOnce(modifiers);
}

void System::Update(f32 seconds)
{
    // Particles spawned here join the end of the list and take part in the steps below.
    for (auto it = emitters.begin(); it != emitters.end(); ++it) {
        (*it)->Update(seconds);
    }
    // Runs before the particles move, so this step's change in velocity already counts in this
    // step's motion.
    for (Modifier* m : modifiers) {
        m->Advance(seconds);
        for (Particle* p : particles) {
            m->Apply(p);
        }
    }
    for (auto it = particles.begin(); it != particles.end();) {
        if ((*it)->Update(seconds)) {
            // Saved first, because erase moves the iterator on to the next particle.
            Particle* gone = *it;
            it = particles.erase(it);
            delete gone;
        } else {
            ++it;
        }
    }
}

// ---- SystemManager ----

SystemManager::~SystemManager() { DeleteAll(); }

SystemManager& SystemManager::Instance()
{
    // Made on first use and destroyed at program exit, which deletes the systems still listed.
    static SystemManager manager;
    return manager;
}

void SystemManager::Add(System* system)
{
    // Refusing duplicates matters because DeleteAll deletes once per entry.
    if (system && std::find(systems.begin(), systems.end(), system) == systems.end()) {
        systems.push_back(system);
    }
}

void SystemManager::Update(f32 seconds)
{
    for (System* s : systems) {
        s->Update(seconds);
    }
}

void SystemManager::Display(const tPoint& offset)
{
    for (System* s : systems) {
        s->Display(offset);
    }
}

// Emitters stay in place, so new particles can appear at the next update.
void SystemManager::ClearParticles()
{
    for (System* s : systems) {
        s->ClearParticles();
    }
}

void SystemManager::DeleteAll()
{
    SystemList taken;
    taken.swap(systems);
    for (System* s : taken) {
        delete s;
    }
}

} // namespace Particle

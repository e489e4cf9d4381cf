// Particle systems: short-lived moving points kept by a system that moves, ages and
// (in derived classes) draws them, emitters that spawn them at a fixed rate, modifiers
// that push them, and an owner of several systems.
#pragma once
#include <list>

#include "foundation/LocalRegistry.h"
#include "math/Vector.h"

namespace Particle {

class System;

class Particle {
public:
    Particle() = default;
    Particle(u32 colour_, f32 life_, const vector3& position_, const vector3& velocity_)
        : colour(colour_), life(life_), position(position_), velocity(velocity_)
    {
    }
    virtual ~Particle() = default;

    // Ages and moves the particle; true when it has expired (it does not move then).
    // A life of 0 or less never runs out.
    virtual bool Update(f32 seconds);

    u32 colour = 0xFFFFFFFF; // ARGB
    f32 life = 0.0f;         // seconds left
    vector3 position;
    vector3 velocity; // units per second
};

// Keeps its parameters by name in its own registry; ReadParameters copies them into the
// working fields. Reals are stored as text that reads back to the same value, so
// fractions survive the registry (see SetFloat).
class Emitter : public LocalRegistry {
public:
    explicit Emitter(const vector3& position = vector3());
    ~Emitter() override;
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // Stores the real exactly (the plain registry form keeps only its integer part),
    // also when called through the registry interface.
    void SetFloat(const Kelb::String& key, f32 value) override;

    // Copies the registry's parameters into the fields; absent keys read as 0.
    void ReadParameters();
    // Adds the time to the clock and spawns one particle per spawn delay in it.
    void Update(f32 seconds);
    // One particle from the template into the owner's list.
    void Spawn();

    bool IsEnabled() const { return enabled != 0; }
    void SetEnabled(bool on) { enabled = on ? 1 : 0; }

    System* Owner() const { return owner; }
    i32 Type() const { return type; }
    f32 SpawnClock() const { return spawnClock; }
    f32 SpawnDelay() const { return spawnDelay; }
    f32 LifeTime() const { return lifeTime; }
    f32 LifeSpread() const { return lifeSpread; }
    i32 SpreadAngle() const { return spreadAngle; }
    u32 Colour() const { return colour; }
    const vector3& Position() const { return position; }
    const vector3& Direction() const { return direction; }
    // The particle every spawned one is copied from.
    Particle& Template() { return particleTemplate; }

    // More spawns than this in one update are dropped (the clock keeps only the remainder).
    static constexpr i32 kMaxSpawnsPerUpdate = 10000;

private:
    friend class System;

    i32 type = 0;
    System* owner = nullptr;
    f32 spawnClock = 0.0f;
    f32 spawnDelay = 0.0f;
    f32 lifeTime = 0.0f;
    f32 lifeSpread = 0.0f;
    u8 enabled = 1;
    i32 spreadAngle = 0;
    u32 colour = 0;
    vector3 position;
    vector3 direction;
    Particle particleTemplate;
};

// Type 0: gravity; 1: gravity and an oscillating wind; 2: gravity and damping.
class Modifier : public LocalRegistry {
public:
    enum : i32 { kGravity = 0, kWind = 1, kDamping = 2 };

    Modifier();
    ~Modifier() override = default;
    Modifier(const Modifier&) = delete;
    Modifier& operator=(const Modifier&) = delete;

    // Stores the real exactly (the plain registry form keeps only its integer part),
    // also when called through the registry interface.
    void SetFloat(const Kelb::String& key, f32 value) override;

    void ReadParameters();
    virtual void Apply(Particle* particle);
    virtual void Advance(f32 seconds);

    i32 Type() const { return type; }
    f32 LastStep() const { return lastStep; }
    f32 WindPhase() const { return windPhase; }
    const vector3& Gravity() const { return gravity; }
    const vector3& WindDirection() const { return windDirection; }
    const vector3& CurrentWind() const { return currentWind; }

private:
    i32 type = 0;
    f32 lastStep = 0.0f;
    f32 windPhase = 0.0f;
    f32 windPeakDelay = 0.0f;
    f32 windStrength = 0.0f;
    f32 windMinStrength = 0.0f;
    vector3 gravity;
    vector3 windDirection;
    vector3 currentWind;
};

// Owns its particles, emitters and modifiers. Derived systems draw the particles.
class System {
public:
    using ParticleList = std::list<Particle*>;
    using EmitterList = std::list<Emitter*>;
    using ModifierList = std::list<Modifier*>;

    System() = default;
    virtual ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // A system holds at most this many particles: one added to a full system is deleted at
    // once, so that what emitters and hits make stays bounded however long particles live.
    static constexpr size_t kMaxParticles = 65536;

    // Each takes ownership; null is ignored.
    void AddParticle(Particle* particle);
    // An emitter owned by another system leaves that one first.
    void AddEmitter(Emitter* emitter);
    void AddModifier(Modifier* modifier);
    // Drops every entry of the emitter; it is not deleted and belongs to the caller again.
    void RemoveEmitter(Emitter* emitter);

    // Deletes the particles; emitters and modifiers stay.
    void ClearParticles();
    // Deletes the particles, then the emitters, then the modifiers.
    void Clear();

    // Emitters spawn, modifiers push, particles move; expired ones are deleted.
    virtual void Update(f32 seconds);
    virtual void Display(const tPoint& offset) = 0;

    const ParticleList& Particles() const { return particles; }
    const EmitterList& Emitters() const { return emitters; }
    const ModifierList& Modifiers() const { return modifiers; }
    size_t ParticleCount() const { return particles.size(); }

protected:
    ParticleList particles;
    EmitterList emitters;
    ModifierList modifiers;
};

// Owns several systems and runs them in the order they were added.
class SystemManager {
public:
    using SystemList = std::list<System*>;

    SystemManager() = default;
    ~SystemManager();
    SystemManager(const SystemManager&) = delete;
    SystemManager& operator=(const SystemManager&) = delete;

    // A process-wide manager; the game keeps managers of its own.
    static SystemManager& Instance();

    // Takes ownership; null is ignored, a system already held is not added again.
    void Add(System* system);
    void Update(f32 seconds);
    void Display(const tPoint& offset);
    void ClearParticles();
    void DeleteAll();

    const SystemList& Systems() const { return systems; }

private:
    SystemList systems;
};

} // namespace Particle

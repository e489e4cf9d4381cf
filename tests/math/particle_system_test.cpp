#include "math/render/ParticleSystem.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Random.h"
#include "math_test_util.h"

using ziztest::ExpectVecEq;
using ziztest::ExpectVecNear;

namespace {

// A system that only counts how often it is drawn.
class TestSystem : public Particle::System {
public:
    explicit TestSystem(int* deleted = nullptr, std::vector<int>* order = nullptr, int id = 0)
        : deleted(deleted), order(order), id(id)
    {
    }
    ~TestSystem() override
    {
        if (deleted) ++*deleted;
    }
    void Display(const tPoint& offset) override
    {
        lastOffset = offset;
        if (order) order->push_back(id);
    }
    int* deleted;
    std::vector<int>* order;
    int id;
    tPoint lastOffset;
};

// Counts its own deletions.
class CountedParticle : public Particle::Particle {
public:
    explicit CountedParticle(int* deleted) : deleted(deleted) {}
    ~CountedParticle() override { ++*deleted; }
    int* deleted;
};

f32 DirectionDegrees(const vector3& v) { return std::atan2(v.y, v.x) * 180.0f / 3.14159265f; }

} // namespace

TEST(Particle, LifeCountsDownAndExpiresWithoutMoving)
{
    Particle::Particle p;
    EXPECT_EQ(p.colour, 0xFFFFFFFFu);
    EXPECT_EQ(p.life, 0.0f);
    p.velocity = {10, -20, 2};
    EXPECT_FALSE(p.Update(100.0f)); // life 0 never runs out
    ExpectVecEq(p.position, {1000, -2000, 200});

    Particle::Particle q(0xFF00FF00, 0.5f, {1, 2, 3}, {4, 0, 0});
    EXPECT_FALSE(q.Update(0.25f));
    EXPECT_EQ(q.life, 0.25f);
    ExpectVecEq(q.position, {2, 2, 3});
    EXPECT_TRUE(q.Update(0.25f)); // the step that reaches the life is the last, without moving
    ExpectVecEq(q.position, {2, 2, 3});

    Particle::Particle r(0xFFFFFFFF, 0.1f, {0, 0, 0}, {5, 5, 5});
    EXPECT_TRUE(r.Update(0.1f));
    ExpectVecEq(r.position, {0, 0, 0});
}

TEST(ParticleEmitter, ParametersKeepTheirFractionsInTheRegistryAndTheFields)
{
    Particle::Emitter e({1.5f, -2.25f, 0.125f});
    EXPECT_EQ(e.GetInt("Type"), 1);
    EXPECT_EQ(e.GetFloat("GenDirY"), -40.0f);
    EXPECT_EQ(e.GetInt("SpreadAngle"), 20);
    EXPECT_EQ(e.GetFloat("SpawnDelay"), 0.25f);
    EXPECT_EQ(e.GetFloat("LifeTime"), 2.5f);
    EXPECT_EQ(e.GetFloat("SpreadLifeTime"), 0.5f);
    EXPECT_EQ(e.GetInt("Color"), -1);
    EXPECT_EQ(e.GetFloat("PosX"), 1.5f);
    EXPECT_EQ(e.GetFloat("PosY"), -2.25f);
    EXPECT_EQ(e.GetFloat("PosZ"), 0.125f);

    EXPECT_EQ(e.Type(), 1);
    EXPECT_EQ(e.SpawnDelay(), 0.25f);
    EXPECT_EQ(e.LifeTime(), 2.5f);
    EXPECT_EQ(e.LifeSpread(), 0.5f);
    EXPECT_EQ(e.SpreadAngle(), 20);
    EXPECT_EQ(e.Colour(), 0xFFFFFFFFu);
    ExpectVecEq(e.Position(), {1.5f, -2.25f, 0.125f});
    ExpectVecEq(e.Direction(), {0, -40, 0});
    EXPECT_TRUE(e.IsEnabled());
    EXPECT_EQ(e.Owner(), nullptr);
    EXPECT_EQ(e.SpawnClock(), 0.0f);

    // Values that no short decimal gives exactly survive too.
    e.SetFloat("LifeTime", 0.1f);
    e.SetFloat("PosX", 1.0f / 3.0f);
    // A change takes effect only at the next read.
    EXPECT_EQ(e.LifeTime(), 2.5f);
    e.ReadParameters();
    EXPECT_EQ(e.LifeTime(), 0.1f);
    EXPECT_EQ(e.Position().x, 1.0f / 3.0f);

    // Text written through the plain registry is read as a real as well.
    static_cast<LocalRegistry&>(e).SetString("SpawnDelay", "0.5");
    e.ReadParameters();
    EXPECT_EQ(e.SpawnDelay(), 0.5f);

    // Reals written through the registry interface stay exact too, added ones included.
    LocalRegistry& registry = e;
    registry.SetFloat("SpawnDelay", 0.25f);
    registry.SetFloat("LifeTime", 0.0f);
    registry.AddFloat("LifeTime", 1.5f);
    e.ReadParameters();
    EXPECT_EQ(e.SpawnDelay(), 0.25f);
    EXPECT_EQ(e.LifeTime(), 1.5f);

    // Absent keys read as 0.
    e.Remove("SpreadAngle");
    e.Remove("Color");
    e.ReadParameters();
    EXPECT_EQ(e.SpreadAngle(), 0);
    EXPECT_EQ(e.Colour(), 0u);
}

TEST(ParticleEmitter, SpawnDelayOfAQuarterSpawnsFourPerSecond)
{
    TestSystem s;
    auto* e = new Particle::Emitter({0, 0, 0});
    s.AddEmitter(e);
    EXPECT_EQ(e->Owner(), &s);

    s.Update(1.0f);
    EXPECT_EQ(s.ParticleCount(), 4u);
    EXPECT_EQ(e->SpawnClock(), 0.0f);

    // Steps shorter than the delay collect in the clock.
    struct Step {
        f32 seconds;
        size_t total;
        f32 clock;
    };
    const Step steps[] = {{0.125f, 4, 0.125f}, {0.0625f, 4, 0.1875f}, {0.0625f, 5, 0.0f}, {0.75f, 8, 0.0f},
                          {0.375f, 9, 0.125f}};
    for (const Step& st : steps) {
        s.Update(st.seconds);
        EXPECT_EQ(s.ParticleCount(), st.total) << "after " << st.seconds;
        EXPECT_EQ(e->SpawnClock(), st.clock) << "after " << st.seconds;
    }

    // A smaller fractional delay from the registry.
    s.ClearParticles();
    e->SetFloat("SpawnDelay", 0.125f);
    e->ReadParameters();
    s.Update(1.0f);
    EXPECT_EQ(s.ParticleCount(), 8u + 1u); // the clock still held 0.125 of the last delay
}

TEST(ParticleEmitter, SpawnsNothingWhenOffUnownedOrWithoutDelay)
{
    struct Case {
        const char* what;
        void (*setup)(Particle::Emitter&);
    };
    const Case cases[] = {
        {"disabled", [](Particle::Emitter& e) { e.SetEnabled(false); }},
        {"delay 0", [](Particle::Emitter& e) { e.SetFloat("SpawnDelay", 0.0f); }},
        {"negative delay", [](Particle::Emitter& e) { e.SetFloat("SpawnDelay", -1.0f); }},
        {"type 2", [](Particle::Emitter& e) { e.SetInt("Type", 2); }},
        {"type -1", [](Particle::Emitter& e) { e.SetInt("Type", -1); }},
    };
    for (const Case& c : cases) {
        TestSystem s;
        auto* e = new Particle::Emitter({0, 0, 0});
        c.setup(*e);
        e->ReadParameters();
        s.AddEmitter(e);
        s.Update(2.0f);
        EXPECT_EQ(s.ParticleCount(), 0u) << c.what;
    }
    // Type 0 behaves like type 1.
    TestSystem s;
    auto* e = new Particle::Emitter({0, 0, 0});
    e->SetInt("Type", 0);
    e->ReadParameters();
    s.AddEmitter(e);
    s.Update(0.5f);
    EXPECT_EQ(s.ParticleCount(), 2u);

    // Without an owner the clock does not run.
    Particle::Emitter alone({0, 0, 0});
    alone.Update(1.0f);
    alone.Spawn();
    EXPECT_EQ(alone.SpawnClock(), 0.0f);
}

TEST(ParticleEmitter, ALongStepWithATinyDelayEnds)
{
    TestSystem s;
    auto* e = new Particle::Emitter({0, 0, 0});
    e->SetFloat("SpawnDelay", 1e-7f);
    e->SetFloat("LifeTime", 0.0f); // particles that never expire
    e->SetFloat("SpreadLifeTime", 0.0f);
    e->ReadParameters();
    s.AddEmitter(e);
    s.Update(1e6f);
    EXPECT_EQ(s.ParticleCount(), size_t(Particle::Emitter::kMaxSpawnsPerUpdate));
    EXPECT_LT(e->SpawnClock(), 1e-7f);
}

TEST(ParticleSystem, HoldsAtMostItsBoundOfParticles)
{
    // Particles that never expire, from an emitter and from outside: the system keeps its
    // bound and deletes what comes past it.
    int deleted = 0;
    TestSystem s;
    auto* e = new Particle::Emitter({0, 0, 0});
    e->SetFloat("SpawnDelay", 1e-6f);
    e->SetFloat("LifeTime", 0.0f);
    e->SetFloat("SpreadLifeTime", 0.0f);
    e->ReadParameters();
    s.AddEmitter(e);
    for (int i = 0; i < 8; ++i) s.Update(1e6f);
    EXPECT_EQ(s.ParticleCount(), Particle::System::kMaxParticles);
    s.AddParticle(new CountedParticle(&deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(s.ParticleCount(), Particle::System::kMaxParticles);
    s.ClearParticles();
    auto* one = new CountedParticle(&deleted);
    s.AddParticle(one);
    EXPECT_EQ(s.Particles().back(), one);
}

TEST(ParticleEmitter, SpawnedParticlesTakeTheEmittersValues)
{
    Kelb::SRand(7);
    TestSystem s;
    auto* e = new Particle::Emitter({3, 4, 5});
    e->SetInt("SpreadAngle", 0);
    e->SetInt("Color", 0x7F102030);
    e->SetFloat("GenDirZ", 2.0f);
    e->ReadParameters();
    s.AddEmitter(e);
    for (int i = 0; i < 50; ++i) e->Spawn();
    ASSERT_EQ(s.ParticleCount(), 50u);
    for (const Particle::Particle* p : s.Particles()) {
        ExpectVecEq(p->position, {3, 4, 5});
        EXPECT_EQ(p->colour, 0x7F102030u);
        // Without spread the particle flies along the direction; z is passed on unturned
        // although it counts in the speed.
        ExpectVecNear(p->velocity, {0, -std::sqrt(1604.0f), 2}, 1e-4f);
        EXPECT_EQ(p->velocity.z, 2.0f);
        // 2.5 plus up to 0.99 of the spread of 0.5.
        EXPECT_GE(p->life, 2.5f);
        EXPECT_LE(p->life, 2.5f + 0.495f + 1e-6f);
    }
}

TEST(ParticleEmitter, SpreadOffsetsLieFromMinusNineToTenDegreesAndRepeat)
{
    auto angles = [] {
        Kelb::SRand(1);
        TestSystem s;
        auto* e = new Particle::Emitter({0, 0, 0});
        e->SetFloat("GenDirX", 40.0f);
        e->SetFloat("GenDirY", 0.0f);
        e->ReadParameters();
        s.AddEmitter(e);
        for (int i = 0; i < 400; ++i) e->Spawn();
        std::vector<f32> out;
        for (const Particle::Particle* p : s.Particles()) out.push_back(DirectionDegrees(p->velocity));
        return out;
    };
    const std::vector<f32> first = angles();
    f32 lo = 1000, hi = -1000;
    for (f32 a : first) {
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        EXPECT_NEAR(a, std::round(a), 1e-3f) << "whole degrees";
    }
    EXPECT_NEAR(lo, -9.0f, 1e-3f);
    EXPECT_NEAR(hi, 10.0f, 1e-3f);
    EXPECT_EQ(angles(), first);
}

TEST(ParticleModifier, DefaultsAndTheThreeTypes)
{
    Particle::Modifier m;
    EXPECT_EQ(m.Type(), 0);
    EXPECT_EQ(m.GetFloat("GravityY"), 20.0f);
    EXPECT_EQ(m.GetFloat("WindPeakDelay"), 5.0f);
    EXPECT_EQ(m.GetFloat("WindStrength"), 15.0f);
    ExpectVecEq(m.Gravity(), {0, 20, 0});

    // Type 0: only the velocity changes.
    Particle::Particle p(0xFFFFFFFF, 0, {1, 1, 1}, {2, 0, 0});
    m.Advance(0.5f);
    EXPECT_EQ(m.LastStep(), 0.5f);
    m.Apply(&p);
    ExpectVecEq(p.velocity, {2, 10, 0});
    ExpectVecEq(p.position, {1, 1, 1});

    // Type 2 with a step of one second: gravity first, then the velocity scaled by 0.0001.
    Particle::Modifier damp;
    damp.SetInt("Type", 2);
    damp.SetFloat("GravityY", 0.5f);
    damp.ReadParameters();
    ExpectVecEq(damp.Gravity(), {0, 0.5f, 0});
    // The same through the registry interface.
    {
        Particle::Modifier held;
        LocalRegistry& registry = held;
        registry.SetFloat("GravityY", 0.5f);
        registry.AddFloat("GravityX", 0.25f);
        held.ReadParameters();
        ExpectVecEq(held.Gravity(), {0.25f, 0.5f, 0});
    }
    Particle::Particle q(0xFFFFFFFF, 0, {0, 0, 0}, {100, -0.5f, 0});
    damp.Advance(1.0f);
    damp.Apply(&q);
    const f32 factor = 1.0f - 0.9999f;
    EXPECT_FLOAT_EQ(q.velocity.x, 100.0f * factor);
    EXPECT_EQ(q.velocity.y, 0.0f);

    // Type 1: the wind swings between 0 and twice the strength and moves the position by
    // the whole wind vector per call.
    Particle::Modifier wind;
    wind.SetInt("Type", 1);
    wind.SetFloat("GravityY", 0.0f);
    wind.SetFloat("WindX", 1.0f);
    wind.SetFloat("WindY", 0.5f);
    wind.ReadParameters();
    wind.Advance(0.25f);
    const f32 s = 15.0f * std::cos(5.0f * 0.25f) + 15.0f;
    ExpectVecNear(wind.CurrentWind(), {s, 0.5f * s, 0}, 1e-4f);
    Particle::Particle r;
    wind.Apply(&r);
    wind.Apply(&r);
    ExpectVecNear(r.position, {2 * s, s, 0}, 1e-4f);
    ExpectVecEq(r.velocity, {0, 0, 0});
    // The phase wraps once past a full turn.
    wind.Advance(6.1f);
    EXPECT_NEAR(wind.WindPhase(), 0.25f + 6.1f - 6.283185f, 1e-5f);
    // Other types do not wrap.
    Particle::Modifier plain;
    plain.Advance(7.0f);
    EXPECT_EQ(plain.WindPhase(), 7.0f);
}

TEST(ParticleSystem, UpdateRunsEmittersThenModifiersThenParticles)
{
    int deleted = 0;
    TestSystem s;
    auto* e = new Particle::Emitter({0, 0, 0});
    e->SetInt("SpreadAngle", 0);
    e->SetFloat("GenDirY", 0.0f);
    e->SetFloat("GenDirX", 0.0f);
    e->SetFloat("SpawnDelay", 1.0f);
    e->SetFloat("LifeTime", 10.0f);
    e->SetFloat("SpreadLifeTime", 0.0f);
    e->ReadParameters();
    s.AddEmitter(e);
    auto* m = new Particle::Modifier;
    s.AddModifier(m);

    auto* old = new CountedParticle(&deleted);
    old->life = 0.5f;
    s.AddParticle(old);
    s.AddParticle(nullptr);
    auto* keeper = new CountedParticle(&deleted);
    s.AddParticle(keeper);

    s.Update(1.0f);
    // The expired particle is gone, the new one joined the end and was pushed and moved at once.
    ASSERT_EQ(s.ParticleCount(), 2u);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(s.Particles().front(), keeper);
    const Particle::Particle* spawned = s.Particles().back();
    ExpectVecNear(spawned->velocity, {0, 20, 0}, 1e-5f);
    ExpectVecNear(spawned->position, {0, 20, 0}, 1e-5f);
    EXPECT_EQ(spawned->life, 9.0f);

    s.ClearParticles();
    EXPECT_EQ(s.ParticleCount(), 0u);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(s.Emitters().size(), 1u);
    EXPECT_EQ(s.Modifiers().size(), 1u);
    s.Clear();
    EXPECT_TRUE(s.Emitters().empty());
    EXPECT_TRUE(s.Modifiers().empty());
}

TEST(ParticleSystem, EmittersListedTwiceAreRemovedAndDeletedOnce)
{
    auto* e = new Particle::Emitter({0, 0, 0});
    {
        TestSystem s;
        s.AddEmitter(e);
        s.AddEmitter(e);
        auto* other = new Particle::Emitter({0, 0, 0});
        s.AddEmitter(other);
        EXPECT_EQ(s.Emitters().size(), 3u);
        s.RemoveEmitter(e);
        EXPECT_EQ(s.Emitters().size(), 1u);
        EXPECT_EQ(e->Owner(), nullptr);
        // A detached emitter no longer spawns.
        e->Update(5.0f);
        EXPECT_EQ(s.ParticleCount(), 0u);

        // Twice again: the system deletes it once when it dies.
        s.AddEmitter(e);
        s.AddEmitter(e);
        auto* m = new Particle::Modifier;
        s.AddModifier(m);
        s.AddModifier(m);
    }
    // An emitter moved to another system leaves the first; one deleted by hand leaves its owner.
    TestSystem a, b;
    auto* moved = new Particle::Emitter({0, 0, 0});
    a.AddEmitter(moved);
    b.AddEmitter(moved);
    EXPECT_TRUE(a.Emitters().empty());
    EXPECT_EQ(moved->Owner(), &b);
    delete moved;
    EXPECT_TRUE(b.Emitters().empty());
    b.Update(1.0f);
}

TEST(ParticleSystemManager, OwnsAndRunsItsSystemsInOrder)
{
    int deleted = 0;
    std::vector<int> order;
    {
        Particle::SystemManager manager;
        manager.Add(nullptr);
        EXPECT_TRUE(manager.Systems().empty());
        auto* first = new TestSystem(&deleted, &order, 1);
        auto* second = new TestSystem(&deleted, &order, 2);
        manager.Add(first);
        manager.Add(second);
        manager.Add(first); // held already
        ASSERT_EQ(manager.Systems().size(), 2u);

        first->AddParticle(new Particle::Particle(0xFFFFFFFF, 0.0f, {0, 0, 0}, {1, 0, 0}));
        second->AddParticle(new Particle::Particle(0xFFFFFFFF, 1.0f, {0, 0, 0}, {0, 1, 0}));
        manager.Update(0.5f);
        ExpectVecEq(first->Particles().front()->position, {0.5f, 0, 0});
        ExpectVecEq(second->Particles().front()->position, {0, 0.5f, 0});

        manager.Display(tPoint(3, 4));
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(second->lastOffset, tPoint(3, 4));

        manager.ClearParticles();
        EXPECT_EQ(first->ParticleCount() + second->ParticleCount(), 0u);
        EXPECT_EQ(manager.Systems().size(), 2u);
        EXPECT_EQ(deleted, 0);

        manager.DeleteAll();
        EXPECT_EQ(deleted, 2);
        EXPECT_TRUE(manager.Systems().empty());
        manager.Add(new TestSystem(&deleted));
    }
    EXPECT_EQ(deleted, 3); // the destructor deletes the rest
    EXPECT_EQ(&Particle::SystemManager::Instance(), &Particle::SystemManager::Instance());
}

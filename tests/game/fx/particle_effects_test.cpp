// The game's particle effects on the recording renderer: call order, quads, transforms.
#include "game/ParticleEffects.h"

#include <cmath>
#include <memory>

#include "foundation/Random.h"
#include "fx_test_util.h"
#include "math/Geometry.h"

using fxtest::EffectRenderer;
using fxtest::EffectTest;
using fxtest::Quad;

namespace {

// Puts particles into the effect systems, displays them on a renderer that only records, and
// compares the call order, quad corners, colours and world matrices with worked values, using this
// helper's tolerance for vectors. Smoke and water squares are (life + 0.1) x 16 units wide,
// explosion puffs (life x 0.1 + 0.1) x 16. The fixture's host supplies the sections and logs the
// names asked for, and a system needs SetRenderer before Display to draw here. Sparks come from
// the seeded random generator, so they are checked by range instead.
void ExpectVec(const vector3& got, const vector3& want, f32 tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// The particle does not move, so its place and size depend only on the arguments. The tests hand
// it to AddParticle and never delete it themselves.
Particle::Particle* Puff(f32 life, const vector3& at, u32 colour = 0xFFFFFFFF)
{
    return new Particle::Particle(colour, life, at, {0, 0, 0});
}

bool IsIdentity(const matrix4& m) { return m == matrix4(); }

} // namespace

TEST_F(EffectTest, SmokeAndWaterDrawCentredSquaresInTheParticleColour)
{
    std::unique_ptr<EffectParticleSystem> systems[] = {std::make_unique<SmokeParticleSystem>(),
                                                       std::make_unique<WaterParticleSystem>()};
    for (auto& sys : systems) {
        EffectRenderer r;
        // The host outlives one pass of the loop, and the check below expects exactly one request
        // per system.
        host.requested.clear();
        // Starting from something other than the identity proves that Display itself resets the
        // world transform.
        r.transforms[0] = matrix4::Translation(5, 5, 5); // left over from a unit
        sys->SetRenderer(&r);
        sys->AddParticle(Puff(0.0f, {30, 60, 2}, 0x80FF4040)); // never expires: 1.6 wide
        sys->AddParticle(Puff(0.5f, {-3, 0, 0}));
        sys->Display(tPoint(100, 100)); // the offset is not used

        // One world transform serves both quads, because these systems put the particle position
        // into the corners.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"blend 6", "world", "quad", "quad"}));
        EXPECT_TRUE(IsIdentity(r.transforms[0]));
        EXPECT_EQ(host.requested, (std::vector<std::string>{"Particle.Smoke"}));
        ASSERT_EQ(r.quads.size(), 2u);
        const Quad& a = r.quads[0];
        ExpectVec(a.corner[0], {30 - 0.8f, 60 - 0.8f, 2});
        ExpectVec(a.corner[1], {30 + 0.8f, 60 - 0.8f, 2});
        ExpectVec(a.corner[2], {30 - 0.8f, 60 + 0.8f, 2});
        ExpectVec(a.corner[3], {30 + 0.8f, 60 + 0.8f, 2});
        EXPECT_EQ(a.colour[0], 0x80FF4040u);
        EXPECT_EQ(a.colour[1], 0u);
        EXPECT_EQ(a.flags, -1);
        // Width 16 and X 8 identify the host's smoke section; its dust section has 8 and 0.
        EXPECT_EQ(a.section.Width, 16);
        EXPECT_EQ(a.section.X, 8);
        const Quad& b = r.quads[1];
        ExpectVec(b.corner[0], {-3 - 4.8f, -4.8f, 0}); // (0.5 + 0.1) x 16 = 9.6 wide
        ExpectVec(b.corner[3], {-3 + 4.8f, 4.8f, 0});
    }
}

TEST_F(EffectTest, EmptySystemsStillSetBlendModeAndTransform)
{
    struct Case {
        const char* what;
        std::unique_ptr<EffectParticleSystem> sys;
        std::vector<std::string> calls;
    };
    // The explosion sets its world transform before the blend mode, the other two after it, so the
    // expected order is kept per system.
    Case cases[] = {
        {"smoke", std::make_unique<SmokeParticleSystem>(), {"blend 6", "world"}},
        {"water", std::make_unique<WaterParticleSystem>(), {"blend 6", "world"}},
        {"explosion", std::make_unique<CExplosionParticleSystem>(), {"world", "blend 6"}},
    };
    for (Case& c : cases) {
        EffectRenderer r;
        c.sys->SetRenderer(&r);
        c.sys->Display(tPoint(0, 0));
        EXPECT_EQ(r.calls, c.calls) << c.what;
        EXPECT_TRUE(r.quads.empty()) << c.what;
    }
}

TEST_F(EffectTest, WithoutARendererNothingIsDrawn)
{
    // No application runs in the tests, so there is no renderer to fall back to.
    CExplosionParticleSystem explosion;
    SmokeParticleSystem smoke;
    EXPECT_EQ(explosion.Renderer(), nullptr);
    explosion.AddParticle(Puff(1, {0, 0, 0}));
    smoke.AddParticle(Puff(1, {0, 0, 0}));
    explosion.Display(tPoint(0, 0));
    smoke.Display(tPoint(0, 0));
    // Display must return before it looks up a section, not merely before it draws.
    EXPECT_TRUE(host.requested.empty());
}

TEST_F(EffectTest, ExplosionPuffsStandOnTheirPositionAroundTheOrigin)
{
    EffectRenderer r;
    // A view with a turn and a translation, and a stray last column.
    matrix4 view;
    // The up vector (0.6, 0.8, 0) has length 1 and tilts the camera, so the view's rotation part
    // is not trivial.
    view.LookAtLH({10, 20, -50}, {10, 20, 0}, {0.6f, 0.8f, 0});
    // This value must not reach the world matrix; the check of column 3 below would catch a plain
    // copy or transpose of the view.
    view.m[0][3] = 0.25f;
    r.transforms[2] = view;

    CExplosionParticleSystem sys;
    EXPECT_EQ(sys.origin, vector3(0, 0, 0));
    sys.origin = {100, 200, 3};
    sys.SetRenderer(&r);
    sys.AddParticle(Puff(0.0f, {1, 2, 0}, 0xFF00FF00)); // 1.6 tall
    sys.AddParticle(Puff(4.0f, {-5, 0, 1}));             // (0.4 + 0.1) x 16 = 8
    sys.Display(tPoint(0, 0));

    // The first world transform is the shared one at the origin; each puff then sets its own
    // before its quad.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"world", "blend 6", "world", "quad", "world", "quad"}));
    EXPECT_EQ(host.requested, (std::vector<std::string>{"FX.Dust"}));
    ASSERT_EQ(r.worlds.size(), 3u);
    const matrix4& first = r.worlds[0];
    for (int row = 0; row < 3; ++row) {
        // The transpose of a rotation is its inverse, so this world rotation cancels the view's
        // and turns the quad towards the viewer.
        for (int col = 0; col < 3; ++col) EXPECT_EQ(first.m[row][col], view.m[col][row]) << row << col;
        EXPECT_EQ(first.m[row][3], 0.0f);
    }
    EXPECT_EQ(first.m[3][0], 100.0f);
    EXPECT_EQ(first.m[3][1], 200.0f);
    EXPECT_EQ(first.m[3][2], 3.0f);
    // Per puff only the translation changes: origin plus position.
    ExpectVec({r.worlds[1].m[3][0], r.worlds[1].m[3][1], r.worlds[1].m[3][2]}, {101, 202, 3});
    // Origin (100, 200, 3) plus position (-5, 0, 1).
    ExpectVec({r.worlds[2].m[3][0], r.worlds[2].m[3][1], r.worlds[2].m[3][2]}, {95, 200, 4});
    EXPECT_EQ(r.worlds[2].m[1][2], first.m[1][2]);

    ASSERT_EQ(r.quads.size(), 2u);
    const Quad& a = r.quads[0];
    // The quad is 1.6 wide and centred in x, but runs from 0 to 1.6 in y, so the particle position
    // is its foot, not its middle.
    ExpectVec(a.corner[0], {-0.8f, 1.6f, 0});
    ExpectVec(a.corner[1], {0.8f, 1.6f, 0});
    ExpectVec(a.corner[2], {-0.8f, 0, 0});
    ExpectVec(a.corner[3], {0.8f, 0, 0});
    EXPECT_EQ(a.colour[0], 0xFF00FF00u);
    EXPECT_EQ(a.colour[1], 0u);
    EXPECT_EQ(a.colour[3], 0u);
    EXPECT_EQ(a.flags, -1);
    EXPECT_EQ(a.section.Width, 8);
    ExpectVec(r.quads[1].corner[1], {4, 8, 0});
}

TEST_F(EffectTest, ExplosionPuffsFaceTheViewerUnderEveryRoll)
{
    // In view space a puff's corners lie at their quad offsets from its position, upright,
    // whatever the camera's roll.
    for (f32 roll : {0.0f, 90.0f, 180.0f, 270.0f, 33.0f}) {
        EffectRenderer r;
        const f32 a = math::DegToRad(roll);
        matrix4 view;
        // This is the y axis turned by the roll: 0 degrees gives (0, 1, 0), 90 degrees gives (-1,
        // 0, 0).
        view.LookAtLH({0, 0, -90}, {0, 0, 0}, {-std::sin(a), std::cos(a), 0});
        r.transforms[2] = view;
        CExplosionParticleSystem sys;
        sys.origin = {30, -12, 0};
        sys.SetRenderer(&r);
        sys.AddParticle(Puff(4.0f, {6, 9, 0}));
        sys.Display(tPoint(0, 0));
        ASSERT_EQ(r.quads.size(), 1u);
        const Quad& q = r.quads[0];
        // The puff's foot in view space. Subtracting it from each transformed corner leaves only
        // the offset, which must not depend on the roll.
        const vector3 base = matrix4::TransformCoord(matrix4::TransformCoord({0, 0, 0}, q.world), view);
        const vector3 want[4] = {{-4, 8, 0}, {4, 8, 0}, {-4, 0, 0}, {4, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            const vector3 v = matrix4::TransformCoord(matrix4::TransformCoord(q.corner[i], q.world), view);
            ExpectVec(v - base, want[i], 1e-4f);
        }
        // The puff's foot is the particle's world position.
        ExpectVec(matrix4::TransformCoord({0, 0, 0}, q.world), {36, -3, 0}, 1e-4f);
    }
}

TEST_F(EffectTest, SparksShrinkAsTheyAgeAndGoWhenTheyExpire)
{
    EffectRenderer r;
    SmokeParticleSystem smoke;
    smoke.SetRenderer(&r);
    // A fixed seed makes the random lives and directions the same on every run.
    Kelb::SRand(3);
    ParticleEffects::AddSparks(smoke, 10, 0xFFFF4040, {30, 45, 0}, 160.0f);
    ASSERT_EQ(smoke.ParticleCount(), 10u);
    for (const Particle::Particle* p : smoke.Particles()) {
        EXPECT_GE(p->life, 0.5f);
        EXPECT_LE(p->life, 0.599f + 1e-6f);
        EXPECT_NEAR(p->velocity.length(), 160.0f, 1e-3f);
        EXPECT_EQ(p->velocity.z, 0.0f);
        // Whole degrees.
        const f32 deg = std::atan2(p->velocity.y, p->velocity.x) * 57.29578f;
        EXPECT_NEAR(deg, std::round(deg), 1e-3f);
        EXPECT_EQ(p->colour, 0xFFFF4040u);
    }
    // Drawn 9.6 to 11.2 units wide at first.
    smoke.Display(tPoint(0, 0));
    for (const Quad& q : r.quads) {
        const f32 w = q.corner[1].x - q.corner[0].x;
        EXPECT_GE(w, 9.6f - 1e-4f);
        // The longest life, 0.599, gives (0.599 + 0.1) x 16 = 11.184, just below this bound.
        EXPECT_LE(w, 11.2f);
    }
    // After 0.45 s each has shrunk to (life left + 0.1) x 16; a little later all are gone.
    smoke.Update(0.45f);
    ASSERT_EQ(smoke.ParticleCount(), 10u);
    // The renderer appends quads, so those of the first Display must go before the shrunken ones
    // are measured.
    r.quads.clear();
    smoke.Display(tPoint(0, 0));
    for (const Quad& q : r.quads) {
        const f32 w = q.corner[1].x - q.corner[0].x;
        // Lives of 0.5 to 0.599 have 0.05 to 0.149 left, which makes the squares 2.4 to about 3.98
        // wide.
        EXPECT_GE(w, 1.6f + 0.05f * 16 - 1e-3f);
        EXPECT_LE(w, 1.6f + 0.149f * 16 + 1e-3f);
    }
    // The total age is now 0.6 s, past the longest life of 0.599.
    smoke.Update(0.15f);
    EXPECT_EQ(smoke.ParticleCount(), 0u);

    // The same seed gives the same sparks.
    SmokeParticleSystem again, other;
    Kelb::SRand(11);
    ParticleEffects::AddSparks(again, 4, 0xFFFFFFFF, {0, 0, 0}, 32.0f);
    // Seeding again right before the second call restarts the random sequence; without it the
    // second batch would continue the first one's.
    Kelb::SRand(11);
    ParticleEffects::AddSparks(other, 4, 0xFFFFFFFF, {0, 0, 0}, 32.0f);
    auto a = again.Particles().begin();
    for (const Particle::Particle* p : other.Particles()) {
        EXPECT_EQ(p->velocity, (*a)->velocity);
        EXPECT_EQ(p->life, (*a)->life);
        ++a;
    }
}

TEST_F(EffectTest, TheLevelsManagerDrawsSmokeThenWater)
{
    EffectRenderer r;
    Particle::SystemManager manager;
    auto* smoke = new SmokeParticleSystem;
    auto* water = new WaterParticleSystem;
    // The order of the Add calls is the drawing order checked below; the two colours tell which
    // system drew which quad.
    manager.Add(smoke);
    manager.Add(water);
    smoke->SetRenderer(&r);
    water->SetRenderer(&r);
    smoke->AddParticle(Puff(0, {1, 0, 0}, 0xFF111111));
    water->AddParticle(Puff(0, {2, 0, 0}, 0xFF222222));
    manager.Display(tPoint(0, 0));
    ASSERT_EQ(r.quads.size(), 2u);
    EXPECT_EQ(r.quads[0].colour[0], 0xFF111111u);
    EXPECT_EQ(r.quads[1].colour[0], 0xFF222222u);
    // Each system sets the blend mode for itself, even though both use the same one.
    EXPECT_EQ(r.Only("blend").size(), 2u);
    manager.ClearParticles();
    r.quads.clear();
    // The systems stay in the manager after ClearParticles, so this shows that they now have
    // nothing left to draw.
    manager.Display(tPoint(0, 0));
    EXPECT_TRUE(r.quads.empty());
}

// Projectiles and hazards: their settings, flight and end at walls, the cannons' shots,
// and aiming.
#include <cmath>

#include "foundation/LogCapture.h"
#include "game/ParticleEffects.h"
#include "game/units/Projectiles.h"
#include "tests/game/units/enemy_fixture.h"

using namespace unittest;

namespace {

// An empty subclass, so these tests report under a suite name of their own while they share the
// enemy fixture's level, spawning and ticking.
class ProjectilesTest : public EnemyFixture {};

} // namespace

// The units come straight from the factory and never enter a level, so the values read here are
// the ones creation alone gives them.
TEST_F(ProjectilesTest, EachTypeGetsItsDamageSizeAndLook)
{
    struct Case {
        i32 type;
        i32 health, w, h;
        bool centred, turns;
        const char* animation;
        // The flip goes with the direction. For the cannons, 0 belongs to the one that shoots up
        // (27), 2 to down (28), 1 to left (29) and 3 to right (30), as the flights in the cannon
        // test below show. The arrows' box turns along: 6 x 8 for flips 0 and 2, 8 x 6 for 1 and
        // 3.
        u32 flip;
    } cases[] = {
        {5, 1, 5, 5, false, true, "Ninja.Star", 0},      {10, 1, 5, 5, false, true, "Ninja.Star", 0},
        {26, 2, 7, 7, true, false, "Fireball", 0},       {54, 2, 16, 16, true, false, "Skull", 0},
        {27, -1, 9, 10, false, false, "FireCannon", 0},  {28, -1, 9, 10, false, false, "FireCannon", 2},
        {29, -1, 10, 10, false, false, "FireCannon", 1}, {30, -1, 10, 10, false, false, "FireCannon", 3},
        {31, -1, 10, 7, false, false, "", 0},            {42, -1, 10, 7, false, false, "", 0},
        {6, -1, 10, 7, false, false, "Spikes", 0},       {43, -1, 10, 7, false, false, "Spikes", 2},
        {44, -1, 7, 7, false, false, "Spikes", 1},       {45, -1, 7, 7, false, false, "Spikes", 3},
        {16, 1, 6, 8, false, false, "Arrow.Active", 0},  {17, 1, 6, 8, false, false, "Arrow.Active", 2},
        {18, 1, 8, 6, false, false, "Arrow.Active", 1},  {19, 1, 8, 6, false, false, "Arrow.Active", 3},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Unit> u(CreateUnit(u32(c.type)));
        // Stops the test before the null unit would be dereferenced; the streamed type tells which
        // row failed.
        ASSERT_NE(u, nullptr) << c.type;
        EXPECT_EQ(u->type, c.type);
        EXPECT_EQ(u->health, c.health) << c.type;
        EXPECT_EQ(u->hitWidth, c.w) << c.type;
        EXPECT_EQ(u->hitHeight, c.h) << c.type;
        EXPECT_EQ(u->centred != 0, c.centred) << c.type;
        EXPECT_EQ(u->turnsWithWorld != 0, c.turns) << c.type;
        EXPECT_TRUE(u->floating) << c.type;
        EXPECT_EQ(u->animName, c.animation) << c.type;
        EXPECT_EQ(u->flipFlags, c.flip) << c.type;
    }
}

// Flies a shot into a wall, leaves the loop in the frame it ends, and then compares the sparks
// with a point worked out from the shot's size.
TEST_F(ProjectilesTest, AShotThatHitsAWallEndsInTenSparksAndASound)
{
    Block(8, 15, 8, 19); // a wall at x 128..143
    struct Case {
        i32 type;
        bool byVelocity; // the thrower hands a velocity in place of a flight
    } cases[] = {{5, false}, {5, true}, {10, false}, {26, false}, {54, false}};
    for (const Case& c : cases) {
        // Sparks left from the previous case would otherwise be counted with the ten expected
        // here.
        level().smoke->ClearParticles();
        Unit* shot = Spawn(c.type, 100, 300);
        ASSERT_NE(shot, nullptr);
        // At 160 pixels per second a shot covers 3.2 pixels in a 0.02 s frame. From x 100 to the
        // wall takes about eight frames, so the 50 allowed below are ample.
        const vector2 flight{160.0f, 0.0f};
        // A shot is driven in one of three ways: by its velocity, by the flight of a Bullet, or by
        // the flight of an EnemyBullet. The last cast is unchecked, so a type added to the cases
        // must be one of these two classes.
        if (c.byVelocity) shot->velocity = flight;
        else if (auto* b = dynamic_cast<Bullet*>(shot)) b->flight = flight;
        else static_cast<EnemyBullet*>(shot)->flight = flight;
        // Where it stops: its box against the wall at x 128, without a fraction.
        const i32 w = shot->hitWidth;
        const bool centred = shot->centred != 0;
        bool ended = false;
        for (int f = 0; f < 50 && !ended; ++f) {
            Tick(0.02f);
            ended = !Alive(shot); // removed in the frame it hit the wall
        }
        ASSERT_TRUE(ended) << c.type;
        EXPECT_EQ(CountSounds("Bullet.HitWall"), 1) << c.type;
        ASSERT_EQ(level().smoke->ParticleCount(), 10u) << c.type;
        vector3 expected;
        // World units are three to a pixel. The star of width 5 stops at x 123, so its sparks
        // start at 3 * 123 + 10 = 379 and 3 * 300 + 10 = 910. The fireball of width 7 stops at 121
        // and has its centre at 124, which gives 372; being centred, it keeps y 300, which gives
        // 900.
        if (c.type == 5) {
            // The star: its position plus (2 w, 2 h) world units.
            expected = vector3(3.0f * f32(128 - w) + 2.0f * f32(w), 3.0f * 300.0f + 2.0f * f32(w), 0.0f);
        } else {
            // Enemy shots: the centre of the hit box.
            expected = vector3(3.0f * f32(128 - w + w / 2), 3.0f * f32(centred ? 300 : 300 + w / 2), 0.0f);
        }
        for (const Particle::Particle* p : level().smoke->Particles()) {
            EXPECT_EQ(p->colour, 0xFFFFFFFFu);
            EXPECT_FLOAT_EQ(p->position.x, expected.x) << c.type;
            EXPECT_FLOAT_EQ(p->position.y, expected.y) << c.type;
            // The direction is left open; the length of the velocity is what must be 32.
            EXPECT_NEAR(std::hypot(p->velocity.x, p->velocity.y), 32.0f, 1e-3f);
            EXPECT_GE(p->life, 0.5f);
            EXPECT_LT(p->life, 0.6f);
        }
    }
}

// Runs a cannon for just over two seconds, notes the steps in which it shot, and checks the first
// fireball's flight and starting point.
TEST_F(ProjectilesTest, CannonsShootOncePerSecondFromTheirCentreInTheirDirection)
{
    struct Case {
        i32 type;
        vector2 flight;
        tPoint offset; // of the fireball from the cannon's centre
    } cases[] = {
        {27, {0, -96}, {0, -10}}, {28, {0, 96}, {0, 10}}, {29, {-96, 0}, {-10, 0}},
        {30, {96, 0}, {10, 0}},   {35, {96, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        // Removes the previous cannon and its fireballs, so that the first step finds exactly one
        // ball.
        level().DeleteUnits();
        auto* cannon = Spawn<Cannon>(c.type, 200, 200);
        ASSERT_NE(cannon, nullptr);
        const tPoint centre = tRect::Center(cannon->GetHitBox());
        std::vector<i32> shotSteps;
        for (i32 step = 1; step <= 101; ++step) {
            Tick(0.02f);
            // A countdown of 50 marks the step of a shot, as it is set back to 50 there. It loses
            // one per step, and 50 steps of 0.02 s make the second between shots.
            if (cannon->fireCountdown == 50) {
                shotSteps.push_back(step);
                EXPECT_EQ(CountSounds("FireCannon"), 1) << c.type;
            }
            // The ball is examined in the first step, while it is the single one and has moved by
            // a known amount.
            if (step == 1) {
                ASSERT_EQ(OfType<EnemyBullet>(26).size(), 1u) << "the first step shoots " << c.type;
                EnemyBullet* ball = OfType<EnemyBullet>(26)[0];
                EXPECT_FLOAT_EQ(ball->flight.x, c.flight.x) << c.type;
                EXPECT_FLOAT_EQ(ball->flight.y, c.flight.y) << c.type;
                // The ball has flown one frame already.
                EXPECT_NEAR(ball->pos.x + ball->frac.x - 0.02f * c.flight.x, centre.x + c.offset.x, 1.0f) << c.type;
                // One frame at 96 pixels per second is 1.92 pixels, taken off again to get back to
                // the muzzle. The position is whole pixels plus a fraction, and the tolerance of
                // one pixel covers rounding of the centre.
                EXPECT_NEAR(ball->pos.y + ball->frac.y - 0.02f * c.flight.y, centre.y + c.offset.y, 1.0f) << c.type;
            }
        }
        // 101 steps are the fewest that show two full intervals.
        EXPECT_EQ(shotSteps, (std::vector<i32>{1, 51, 101})) << c.type;
    }
}

TEST_F(ProjectilesTest, ACannonWithoutAnimationLogsNothingAsItRunsAndIsDrawn)
{
    gametest::WorldRenderer renderer;
    Spawn(31, 200, 200);
    Spawn(40, 240, 200);
    // Capturing starts after the units are made, so the check covers updating and drawing alone.
    Kelb::LogCapture log;
    for (int f = 0; f < 100; ++f) {
        Tick(0.02f);
        level().Render(renderer);
    }
    // The message is built only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
}

TEST_F(ProjectilesTest, AimingAlongAZeroVectorGivesNoFlight)
{
    Unit* a = Spawn(54, 200, 200);
    Unit* b = Spawn(54, 200, 200);
    // Both units stand on the same spot, so the distance is zero; scaling by it must give a plain
    // zero and not a NaN.
    vector2 f = AimedFlight(*a, *b, 120.0f);
    EXPECT_EQ(f.x, 0.0f);
    EXPECT_EQ(f.y, 0.0f);
    // The offset becomes (30, 40) with length 50, so a speed of 120 splits into 120 * 30 / 50 = 72
    // and 120 * 40 / 50 = 96.
    b->SetPos(230, 240);
    f = AimedFlight(*a, *b, 120.0f);
    EXPECT_NEAR(f.x, 72.0f, 1e-3f);
    EXPECT_NEAR(f.y, 96.0f, 1e-3f);
}

TEST_F(ProjectilesTest, FireballsAndSkullsAreNotTurnedWithTheWorldStarsAre)
{
    gametest::WorldRenderer renderer;
    for (i32 type : {5, 10, 26, 54}) {
        level().DeleteUnits();
        Unit* u = Spawn(type, 200, 200);
        // Set directly, after the spawn, so the drawing sees a quarter turn without a turn having
        // been played or announced to the unit.
        level().rotation = 90;
        renderer.quads.clear();
        u->Render(&level(), &renderer);
        ASSERT_EQ(renderer.quads.size(), 1u) << type;
        // The low two bits of the section's flags hold the turn: 1 for the quarter turn on units
        // that follow the world, 0 on those that stay upright.
        EXPECT_EQ(renderer.quads[0].section.Flags & 3u, u->turnsWithWorld ? 1u : 0u) << type;
        level().rotation = 0;
    }
}

TEST_F(ProjectilesTest, ShotsThatLeaveTheViewAreDeletedNotParked)
{
    // Stars, fireballs and skulls go as they leave the view; a crate is parked and comes back.
    LookAt(200, 200);
    for (const i32 type : {10, 26, 54}) {
        level().DeleteUnits();
        auto* shot = Spawn<EnemyBullet>(type, 200, 200);
        ASSERT_NE(shot, nullptr);
        shot->flight = {96.0f, 0.0f};
        // The crate is the counterpart: it leaves the view in the same update but has to survive
        // it.
        Spawn(4, 200, 250);
        LookAt(600, 600);
        level().Update(0.02f);
        EXPECT_TRUE(OfType<EnemyBullet>(type).empty()) << type;
        // UnitCount includes parked units, so the 1 is the crate, which the next check finds among
        // the dormant ones.
        EXPECT_EQ(level().UnitCount(), 1u) << type;
        EXPECT_EQ(level().dormantUnits.size(), 1u) << type;
        LookAt(200, 200);
        level().Update(0.02f);
        EXPECT_TRUE(OfType<EnemyBullet>(type).empty()) << type;
        EXPECT_NE(level().FindUnitOfType(4), nullptr) << type;
    }
}

TEST_F(ProjectilesTest, UnitsThatUnitsMakeStayWithinTheLevelsBound)
{
    // A level at its bound: a cannon's fireball, a star, a number of damage are not made, logged
    // once; the player still joins.
    LookAt(200, 200);
    auto* cannon = Spawn<Cannon>(30, 200, 200);
    ASSERT_NE(cannon, nullptr);
    // Starts from the present count, so the cannon is included and the total lands exactly on the
    // bound. The fillers are parked far from the view and take no part in the steps.
    for (size_t i = level().UnitCount(); i < ScriptLimits::kMaxUnits; ++i) {
        Unit* far = CreateUnit(48);
        far->SetPos(2000, 2000);
        level().AddDormantUnit(far);
    }
    ASSERT_EQ(level().UnitCount(), size_t(ScriptLimits::kMaxUnits));
    Kelb::LogCapture log;
    // 120 steps contain three shot times (1, 51 and 101), so a single log line proves that later
    // refusals stay silent.
    for (int step = 0; step < 120; ++step) {
        Tick(0.02f);
    }
    EXPECT_TRUE(OfType<EnemyBullet>(26).empty());
    EXPECT_EQ(level().UnitCount(), size_t(ScriptLimits::kMaxUnits));
    i32 lines = 0;
    for (const std::string& line : log.Lines()) lines += line.find("no more are made") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(level().AddUnit(CreateUnit(10)));
    // The player is exempt from the bound, which is why the count may end one above it.
    Unit* player = CreateUnit(1);
    EXPECT_TRUE(level().AddUnit(player));
    EXPECT_EQ(level().UnitCount(), size_t(ScriptLimits::kMaxUnits) + 1);
    // Below the bound again, the cannon shoots.
    level().DeleteUnits();
    cannon = Spawn<Cannon>(30, 200, 200);
    // One tick is enough, since a new cannon shoots in its first step.
    Tick(0.02f);
    EXPECT_EQ(OfType<EnemyBullet>(26).size(), 1u);
}

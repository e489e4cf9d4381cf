/*
 * Tests how units are created from their type number and what the Unit base class does for them:
 * timing, position, directions relative to gravity, jumping, hits, animation and drawing. Most
 * tests drive a ProbeUnit, which counts steps and events, either alone or in a level from
 * MakeEmpty. Update cuts the elapsed time into fixed steps and carries the rest over in stepTime,
 * so the expected values depend on how much time each call passes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/LogCapture.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "tests/game/game_test_util.h"

using gametest::ProbeUnit;

TEST(UnitFactory, TableCoversEveryTypeAndLogsOnlyUnknownOnes)
{
    // Only type 0 stays null below: it has a table entry without a class name, and creating it
    // gives null without the log line for unknown types.
    const char* expected[72] = {nullptr};
    auto set = [&](std::initializer_list<int> types, const char* name) {
        for (int t : types) expected[t] = name;
    };
    set({1}, "Player");
    set({2, 11, 64, 65, 68, 69, 70}, "Collectible");
    set({3, 49, 50, 51}, "Bouncy");
    set({4}, "Crate");
    set({5}, "Bullet");
    set({6, 43, 44, 45}, "Spikes");
    set({7}, "RedNinja");
    set({8}, "Debris");
    set({9}, "NumberIndicator");
    set({10, 26, 54}, "EnemyBullet");
    set({12, 13, 14, 15}, "Button");
    set({16, 17, 18, 19}, "Arrow");
    set({20, 21, 22, 23}, "Door");
    set({24}, "BlueNinja");
    set({25}, "GiantNinja");
    for (int t = 27; t <= 42; ++t) expected[t] = "Cannon";
    set({46}, "Fish");
    set({47}, "Samurai");
    set({48, 55, 56, 57, 58, 59}, "Anything");
    set({52, 53}, "Demon");
    set({60, 61, 62, 63}, "Bat");
    set({66}, "FreeBat");
    set({67}, "Ghost");
    set({71}, "Squid");

    Kelb::LogCapture log;
    for (u32 t = 0; t < 72; ++t) {
        const UnitClassEntry* entry = UnitClass(t);
        ASSERT_NE(entry, nullptr);
        if (!expected[t]) {
            EXPECT_EQ(entry->className, nullptr) << t;
            EXPECT_EQ(CreateUnit(t), nullptr);
            continue;
        }
        ASSERT_NE(entry->className, nullptr) << t;
        EXPECT_STREQ(entry->className, expected[t]) << t;
        Unit* unit = CreateUnit(t);
        ASSERT_NE(unit, nullptr) << t;
        EXPECT_EQ(unit->type, i32(t));
        EXPECT_EQ(unit->scriptId, -1);
        delete unit;
    }
    EXPECT_FALSE(log.Contains("Unknown Unit Type")); // classes may log their missing animations
    EXPECT_EQ(UnitClass(72), nullptr);
    EXPECT_EQ(CreateUnit(72), nullptr);
    EXPECT_TRUE(log.Contains("Unknown Unit Type 72"));
    log.Clear();
    // The type is logged as a signed number, so the largest u32 shows up as -1.
    EXPECT_EQ(CreateUnit(0xFFFFFFFF), nullptr);
    EXPECT_TRUE(log.Contains("Unknown Unit Type -1"));
}

TEST(UnitFactory, AnOverrideMakesTestUnitsAndFallsBackToTheTable)
{
    // Returning null from the override hands the type back to the table, as type 4 shows.
    SetUnitCreatorOverride([](u32 t) -> Unit* { return t == 7 ? new ProbeUnit(7) : nullptr; });
    Unit* a = CreateUnit(7);
    Unit* b = CreateUnit(4);
    // The override outlives the calls that use it, so it is removed before the checks; otherwise
    // later tests would get probe units for type 7.
    SetUnitCreatorOverride(nullptr);
    EXPECT_NE(dynamic_cast<ProbeUnit*>(a), nullptr);
    EXPECT_EQ(dynamic_cast<ProbeUnit*>(b), nullptr);
    EXPECT_EQ(b->type, 4);
    delete a;
    delete b;
}

TEST(UnitBase, FixedStepsKeepTheRemainder)
{
    ProbeUnit u;
    u.Update(nullptr, 0.05f);
    // A step is 0.02 s: 0.05 s gives two steps and leaves 0.01 s, and the next 0.011 s brings that
    // to 0.021 s, enough for a third.
    EXPECT_EQ(u.steps, 2);
    EXPECT_NEAR(u.stepTime, 0.01f, 1e-5f);
    u.Update(nullptr, 0.011f);
    EXPECT_EQ(u.steps, 3);
    u.Update(nullptr, NAN); // not finite: no time
    u.Update(nullptr, INFINITY);
    EXPECT_EQ(u.steps, 3);

    // A long frame runs all its steps; one so long that the time no longer counts down
    // by a step runs a bounded number and keeps only the remainder.
    const struct {
        f32 elapsed;
        int steps;
    } frames[] = {{1.0f, 50}, {1.0e6f, Unit::kMaxStepsPerUpdate}, {3.0e38f, Unit::kMaxStepsPerUpdate}};
    for (const auto& frame : frames) {
        ProbeUnit v;
        v.Update(nullptr, frame.elapsed);
        // Repeated float subtraction may gain or lose a step near the boundary, hence the
        // tolerance of one.
        EXPECT_NEAR(v.steps, frame.steps, 1) << frame.elapsed;
        EXPECT_GE(v.stepTime, 0.0f);
        EXPECT_LT(v.stepTime, Unit::kStepTime);
    }
}

TEST(UnitBase, LifeTimeEndsTheUpdateInTheFrameItRunsOut)
{
    Level level;
    gametest::MakeEmpty(level, 40, 40);
    ProbeUnit u;
    u.SetPos(100, 100);
    u.lifeTime = 1.0f;
    u.velocity = {60.0f, 0.0f};
    // Three quarters of a second leave 0.25 s to live, which the fourth update uses up exactly.
    // Quarters have no rounding error in binary, so the comparison with 0 below can be exact.
    for (int i = 0; i < 3; ++i) u.Update(&level, 0.25f);
    EXPECT_FALSE(u.dead);
    const tPoint before = u.pos;
    u.Update(&level, 0.25f);
    EXPECT_TRUE(u.dead);
    EXPECT_EQ(u.lifeTime, 0.0f);
    EXPECT_EQ(u.pos, before); // not moved in that frame
}

TEST(UnitBase, PositionHelpers)
{
    ProbeUnit u;
    u.SetPos(10, 20);
    // GetPosition gives three units for each pixel, so pixel 10 is 30.
    EXPECT_EQ(u.GetPosition().x, 30.0f);
    EXPECT_EQ(u.GetPosition().y, 60.0f);
    u.MoveExact(0.5f, -0.25f);
    // The pixel part is rounded down and the fraction stays positive: 20 - 0.25 = 19.75 is kept as
    // 19 and 0.75.
    EXPECT_EQ(u.pos, tPoint(10, 19));
    EXPECT_FLOAT_EQ(u.frac.y, 0.75f);
    EXPECT_FLOAT_EQ(u.GetPosition().y, (19.75f) * 3.0f);
    u.MoveExact(NAN, INFINITY);
    // A move that is not finite is dropped as a whole.
    EXPECT_EQ(u.pos, tPoint(10, 19));
    u.MovePos(2, 3);
    EXPECT_EQ(u.pos, tPoint(12, 22));
    u.centred = 1;
    u.hitWidth = 7;
    // Centring takes half the size off the position, with 7 / 2 cut to 3: the left edge is 12 - 3
    // = 9 and the top edge 22 - 6 = 16.
    EXPECT_EQ(u.GetHitBox(), tRect(9, 16, 16, 28));
    // The middle of -5 and 0 is -2.5 and goes down to -3; cutting toward zero would give -2.
    EXPECT_EQ(tRect::Center(tRect(-5, -5, 0, 0)), tPoint(-3, -3));

    // Absurd moves, however many, keep the position within the bounds of every position.
    for (int i = 0; i < 300; ++i) u.MoveExact(1.0e30f, -1.0e30f);
    EXPECT_EQ(u.pos, tPoint(Unit::kMaxCoordinate, -Unit::kMaxCoordinate));
}

TEST(UnitBase, DirectionCodes)
{
    // The code tells how a step lies to gravity: 8 along it, 1 against it, 2 and 4 to the sides.
    // With gravity (0, 1) a step to the left is 2, and with gravity (0, -1) the same step is 4. A
    // zero step or zero gravity gives 0.
    struct Case {
        tPoint g, step;
        i32 code;
    } cases[] = {
        {{0, 1}, {-1, 0}, 2},  {{0, 1}, {1, 0}, 4},  {{0, 1}, {0, -1}, 1}, {{0, 1}, {0, 1}, 8},
        {{0, -1}, {-1, 0}, 4}, {{0, -1}, {1, 0}, 2}, {{0, -1}, {0, -1}, 8}, {{0, -1}, {0, 1}, 1},
        {{-1, 0}, {-1, 0}, 8}, {{-1, 0}, {1, 0}, 1}, {{-1, 0}, {0, -1}, 2}, {{-1, 0}, {0, 1}, 4},
        {{1, 0}, {-1, 0}, 1},  {{1, 0}, {1, 0}, 8},  {{1, 0}, {0, -1}, 4},  {{1, 0}, {0, 1}, 2},
        {{0, 1}, {0, 0}, 0},   {{0, 0}, {1, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unit::RelativeDirection(c.step, c.g), c.code) << c.g.x << "," << c.g.y << " " << c.step.x << "," << c.step.y;
    }
    EXPECT_EQ(OppositeDirection(1), 8);
    EXPECT_EQ(OppositeDirection(4), 2);
    // The pairs are 1 with 8 and 2 with 4; 16 is not a direction code and gives 0.
    EXPECT_EQ(OppositeDirection(16), 0);
    f32 v = 0.0f;
    EXPECT_FALSE(ApproachValue(v, 1.0f, 0.4f));
    EXPECT_FALSE(ApproachValue(v, 1.0f, 0.4f));
    // The value goes 0.4, 0.8 and then stops at 1 instead of reaching 1.2. True means that the
    // target is reached, which also holds for a zero step taken at the target.
    EXPECT_TRUE(ApproachValue(v, 1.0f, 0.4f));
    EXPECT_EQ(v, 1.0f);
    EXPECT_TRUE(ApproachValue(v, 1.0f, 0.0f));
    vector2 z = NormalizeOrZero({0.0f, 0.0f});
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    vector2 n = NormalizeOrZero({3.0f, 4.0f});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
}

namespace {

// The rise of one jump from the ground, frame by frame at 60 frames per second.
struct JumpResult {
    // Highest point above the start row in pixels; y grows downward.
    int risen;
    // Stays -1 when event 7 does not come within the 30 frames.
    int frameOfEvent7;
    f32 fallAfter;
};

// Runs one jump from row 400 in an empty level until event 7 arrives. For water, the front layer
// is filled with tile 50 and the unit is marked as being in it.
JumpResult Jump(bool water, f32 height)
{
    Level level;
    gametest::MakeEmpty(level, 40, 40);
    if (water) level.frontLayer.Fill(50);
    ProbeUnit u;
    u.floating = 0;
    u.SetPos(200, 400);
    // The comma puts both the move and the flag under the one condition.
    if (water) level.MoveUnit(&u, 0.0f, 0.0f, false), u.inWater = 1;
    u.jumping = 1;
    u.jumpHeight = height;
    // Starts above zero so that a zero afterwards proves the jump cleared it.
    u.fallDistance = 5.0f;
    JumpResult r{0, -1, -1.0f};
    for (int frame = 0; frame < 30 && r.frameOfEvent7 < 0; ++frame) {
        u.Update(&level, 1.0f / 60.0f);
        r.risen = std::max(r.risen, 400 - u.pos.y);
        if (u.Count(7) > 0) {
            r.frameOfEvent7 = frame;
            r.fallAfter = u.fallDistance;
        }
    }
    return r;
}

} // namespace

TEST(UnitBase, JumpRisesTheWholePixelsOfItsHeight)
{
    JumpResult air = Jump(false, 51.2f);
    EXPECT_EQ(air.risen, 51);
    // 0.3 s are 18 frames, and counting from 0 the last of them is 17; rounding may push the event
    // one frame further.
    EXPECT_GE(air.frameOfEvent7, 17); // the frame whose time passes 0.3 s
    EXPECT_LE(air.frameOfEvent7, 18);
    EXPECT_EQ(air.fallAfter, 0.0f);
    JumpResult water = Jump(true, 51.2f);
    // Water halves the height: 51.2 / 2 = 25.6, of which 25 whole pixels count.
    EXPECT_EQ(water.risen, 25);
    JumpResult hop = Jump(false, 19.2f);
    EXPECT_EQ(hop.risen, 19);
}

TEST(UnitBase, JumpEndsAtACeiling)
{
    Level level;
    gametest::MakeEmpty(level, 40, 40);
    for (i32 c = 0; c < 40; ++c) level.mainLayer.SetTile(c, 20, 1); // ceiling row: pixels 320..335
    ProbeUnit u;
    u.floating = 0;
    u.SetPos(200, 346); // 10 pixels under the ceiling
    u.jumping = 1;
    u.Update(&level, 1.0f / 60.0f);
    // At most six frames run, about 0.1 s, well short of the 0.3 s jump measured above, so it is
    // the ceiling that ends this one.
    for (int i = 0; i < 5 && u.jumping; ++i) u.Update(&level, 1.0f / 60.0f);
    EXPECT_FALSE(u.jumping);
    // Row 20 ends at pixel 335, so 336 is the first free row under it.
    EXPECT_EQ(u.pos.y, 336);
}

TEST(UnitBase, HitsKnockBackOnceAndALethalHitKills)
{
    Level level;
    gametest::MakeEmpty(level, 40, 40);
    auto* u = gametest::Place(level, 100, 100, 48);
    u->health = 3;
    tUnitEvent hit;
    hit.type = 5;
    hit.direction = 4;
    hit.amount = 1;
    u->HandleEvent(hit, &level);
    EXPECT_EQ(u->health, 2);
    EXPECT_TRUE(u->jumping && u->knockedBack);
    EXPECT_EQ(u->jumpHeight, 19.2f);
    EXPECT_EQ(u->velocity.x, 48.0f);
    EXPECT_EQ(u->velocity.y, 0.0f);
    EXPECT_TRUE(u->facingRight);
    EXPECT_EQ(u->hurtTime, 0.4f);
    ASSERT_EQ(level.units.size(), 2u);
    Unit* number = level.units.back();
    EXPECT_EQ(number->type, 9);
    EXPECT_EQ(number->pos, tPoint(106, 98)); // centre (106, 106), 8 up
    u->HandleEvent(hit, &level); // within the hurt time: ignored
    EXPECT_EQ(u->health, 2);
    EXPECT_EQ(level.units.size(), 2u);

    // Ends the hurt time by hand; otherwise the next hit would be ignored like the last one.
    u->hurtTime = 0.0f;
    // The amount equals the health that is left, which is already enough to kill.
    hit.amount = 2;
    hit.direction = 0;
    u->HandleEvent(hit, &level);
    EXPECT_EQ(u->health, 2); // lethal: health stays, the kill event comes
    EXPECT_EQ(u->Count(6), 1);
    EXPECT_TRUE(u->dead);
    EXPECT_EQ(u->velocity.y, 48.0f); // pushed along gravity without a direction

    auto* still = gametest::Place(level, 200, 100, 48);
    still->invulnerable = 1;
    still->HandleEvent(hit, &level);
    // Cleared before the health is set to 0, so that each of the two reasons to ignore a hit is
    // tested alone.
    still->invulnerable = 0;
    still->health = 0;
    still->HandleEvent(hit, &level);
    EXPECT_FALSE(still->jumping);
    // The two units, plus one number for each of the two hits that landed on the first.
    EXPECT_EQ(level.units.size(), 4u);
}

TEST(UnitBase, SettingTheSameAnimationDoesNotRestartIt)
{
    ProbeUnit u;
    u.SetAnimation("Walk");
    // The frame is set by hand as a mark: it survives the same name and is cleared by a new one.
    u.animPos.frame = 3;
    u.SetAnimation("Walk");
    EXPECT_EQ(u.animPos.frame, 3u);
    u.SetAnimation("Run");
    EXPECT_EQ(u.animPos.frame, 0u);
    EXPECT_EQ(u.animName, "Run");
}

TEST(UnitBase, AUnitWithoutAnimationDrawsWithoutLogging)
{
    gametest::WorldRenderer r;
    Level level;
    ProbeUnit u;
    Kelb::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        u.Update(&level, 0.02f);
        u.Render(&level, &r);
    }
    // The message is only built when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    ASSERT_EQ(r.quads.size(), 3u);
    EXPECT_EQ(r.quads[0].corner[0].x, -0.5f);
    // The quad is 36 units wide, 12 pixels at three units each, and shifted by half a unit.
    EXPECT_EQ(r.quads[0].corner[3].x, 35.5f);
}

TEST(UnitBase, DrawingFlagsFollowFacingAndTheWorld)
{
    gametest::WorldRenderer r;
    Level level;
    ProbeUnit u;
    u.facingRight = 0;
    u.flipFlags = 8;
    level.rotation = 90;
    u.Render(&level, &r);
    // The flags are combined by exclusive or: 8, 1 and 4 give 13. Clearing turnsWithWorld below
    // takes out the 1 and leaves 12.
    EXPECT_EQ(r.quads.back().section.Flags, 8u ^ 1u ^ 4u);
    u.turnsWithWorld = 0;
    u.Render(&level, &r);
    EXPECT_EQ(r.quads.back().section.Flags, 8u ^ 4u);
    // A hurt unit flashes white in flat colour mode.
    u.hurtTime = 0.15f;
    u.colour = 0xFF102030;
    r.calls.clear();
    u.Render(&level, &r);
    ASSERT_EQ(r.calls.size(), 3u);
    // The state has to be switched before the white quad and put back after it, so the order of
    // the three calls matters.
    EXPECT_EQ(r.calls[0], "state 7 14 0");
    EXPECT_EQ(r.calls[1], "black ffffffff");
    EXPECT_EQ(r.calls[2], "state 7 12 0");
    // The flash depends on the value of hurtTime, not just on its being above zero: 0.15 draws
    // white, 0.1 draws the unit's own colour without touching the state.
    u.hurtTime = 0.1f;
    r.calls.clear();
    u.Render(&level, &r);
    EXPECT_EQ(r.calls, std::vector<std::string>{"black ff102030"});
}

/*
 * Checks how Level::MoveUnit carries a unit through tiles, water, map edges and other units while
 * the world stands at each of its four rotations. The fixture links a level of 20 x 20 cells, 320
 * x 320 pixels, to its session, and StepInto reduces a single pixel step to blocked or free. The
 * tests place a probe unit, move it, then compare its position, its flags and the events it has
 * counted. Rotation and gravity are separate fields of the level, so the world is turned through
 * SetRotation, which keeps the two in step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/GameSession.h"
#include "game/Level.h"
#include "tests/game/game_test_util.h"

using gametest::ProbeUnit;

namespace {

constexpr i32 kRotations[4] = {0, 90, 180, 270};

class Collision : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The water rule depends on session.canDive, which the level reaches through this pointer.
        level.session = &session;
        gametest::MakeEmpty(level, 20, 20);
    }
    void SetRotation(i32 r)
    {
        // Gravity is not derived from the rotation on its own; setting one without the other would
        // leave the level with a fall direction that does not match its angle.
        level.rotation = r;
        level.gravity = Level::GravityOf(r);
    }
    // A 16 x 16 unit next to cell (10, 10), one pixel step toward it along the world
    // vector v; true when the step was blocked.
    bool StepInto(tPoint v, ProbeUnit** out = nullptr)
    {
        // For v = (1, 0) the unit stands at x 144 and fills columns 144..159, touching the cell
        // that begins at 160. For v = (0, -1) it stands at y 176, the first row below the cell.
        auto* u = gametest::Place(level, 160 - 16 * v.x, 160 - 16 * v.y, 48, 16, 16);
        const tPoint before = u->pos;
        const bool free = level.MoveUnit(u, f32(v.x), f32(v.y), false);
        // The result and the position have to agree: a blocked step leaves the unit where it was,
        // a free one moves it.
        EXPECT_EQ(free, u->pos != before);
        if (out) *out = u;
        return !free;
    }

    GameSession session;
    // An alias into the session, so session has to be declared before it.
    Level& level = session.level;
};

} // namespace

TEST_F(Collision, TileCodesUnderTheFourGravities)
{
    // codes -> blocks a step along gravity at rotations 0, 90, 180, 270; blocks sideways.
    struct Case {
        i32 code;
        // Indexed like kRotations: {0, 1, 0, 0} for code 52 means that it blocks a fall at 90
        // degrees and at no other angle.
        bool along[4];
        bool sideways;
    } cases[] = {
        {0, {0, 0, 0, 0}, 0},  {1, {1, 1, 1, 1}, 1},  {2, {0, 0, 0, 0}, 0},  {7, {0, 0, 0, 0}, 0},
        {33, {1, 1, 1, 1}, 1}, {34, {1, 0, 0, 0}, 0}, {35, {0, 0, 0, 0}, 0}, {44, {0, 0, 0, 0}, 0},
        {45, {1, 1, 1, 1}, 1}, {50, {0, 0, 0, 0}, 0}, {51, {0, 0, 0, 0}, 0}, {52, {0, 1, 0, 0}, 0},
        {53, {0, 0, 0, 1}, 0}, {54, {0, 0, 1, 0}, 0}, {55, {1, 1, 1, 1}, 1}, {72, {1, 1, 1, 1}, 1},
        {73, {0, 0, 0, 0}, 0}, {85, {0, 0, 0, 0}, 0}, {86, {1, 1, 1, 1}, 1}, {91, {1, 1, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        level.mainLayer.SetTile(10, 10, c.code);
        for (int r = 0; r < 4; ++r) {
            SetRotation(kRotations[r]);
            ProbeUnit* u = nullptr;
            EXPECT_EQ(StepInto(level.gravity, &u), c.along[r]) << "code " << c.code << " rotation " << kRotations[r];
            // StepInto places a new unit for each step, so the count starts at zero and one
            // blocked step gives exactly one event.
            if (c.along[r]) { EXPECT_EQ(u->Count(tUnitEvent::kLanded), 1); }
            EXPECT_EQ(StepInto(level.IntDirectionVector(kDirRight), &u), c.sideways)
                << "code " << c.code << " rotation " << kRotations[r];
            if (c.sideways) { EXPECT_EQ(u->Count(tUnitEvent::kBlockedRight), 1); }
            EXPECT_EQ(StepInto(level.IntDirectionVector(kDirLeft), &u), c.sideways);
            if (c.sideways) { EXPECT_EQ(u->Count(tUnitEvent::kBlockedLeft), 1); }
            // The units of this rotation go before the next one places its own; u must not be used
            // after this.
            level.DeleteUnits();
        }
    }
}

TEST_F(Collision, WaterBlocksInARotatedWorldUntilTheDivingAbility)
{
    level.frontLayer.SetTile(10, 10, 50);
    for (int dive = 0; dive < 2; ++dive) {
        session.canDive = u8(dive);
        for (int r = 0; r < 4; ++r) {
            SetRotation(kRotations[r]);
            // At rotation 0 water lets the unit through with or without the ability; at 90, 180
            // and 270 it blocks until canDive is set.
            const bool blocks = !dive && kRotations[r] != 0;
            EXPECT_EQ(StepInto(level.gravity), blocks) << "rotation " << kRotations[r] << " dive " << dive;
            EXPECT_EQ(StepInto(level.IntDirectionVector(kDirRight)), blocks);
            level.DeleteUnits();
        }
    }
    // A unit own gravity code gives its angle: code 8 counts as rotation 0.
    session.canDive = 0;
    SetRotation(90);
    // The bottom edge touches the water at y 160. The world's 90 degrees would block this step,
    // but the unit's own angle of 0 lets it in.
    ProbeUnit* u = gametest::Place(level, 160, 144, 48, 16, 16);
    u->gravityCode = 8;
    EXPECT_TRUE(level.MoveUnit(u, 0.0f, 1.0f, false));
}

TEST_F(Collision, EnteringAndLeavingWaterSendsEventsOnce)
{
    for (i32 c = 0; c < 20; ++c) level.frontLayer.SetTile(c, 10, 51);
    // The water fills rows 160..175. The box starts at rows 150..157 and after 40 steps lies at
    // 190..197, so it has crossed the whole band and left it again.
    ProbeUnit* u = gametest::Place(level, 100, 150, 48, 8, 8);
    for (int i = 0; i < 40; ++i) level.MoveUnit(u, 0.0f, 1.0f, false);
    EXPECT_EQ(u->pos.y, 190);
    EXPECT_FALSE(u->inWater);
    EXPECT_EQ(u->Count(tUnitEvent::kEnterWater), 1);
    EXPECT_EQ(u->Count(tUnitEvent::kLeaveWater), 1);
}

TEST_F(Collision, TheLeadingEdgeGateLetsAnOverlappingUnitFall)
{
    level.mainLayer.SetTile(10, 10, 1);
    // Overlapping the solid cell from the side: falls past it.
    ProbeUnit* side = gametest::Place(level, 165, 150, 48, 12, 12);
    side->onGround = 0;
    for (int i = 0; i < 30; ++i) level.MoveUnit(side, 0.0f, 1.0f, false);
    EXPECT_EQ(side->pos.y, 180);
    EXPECT_EQ(side->Count(tUnitEvent::kLanded), 0);
    // From above: lands on its top edge.
    ProbeUnit* above = gametest::Place(level, 160, 130, 48, 12, 12);
    above->onGround = 0;
    for (int i = 0; i < 30; ++i) level.MoveUnit(above, 0.0f, 1.0f, false);
    EXPECT_EQ(above->pos.y, 148);
    EXPECT_TRUE(above->onGround);
    EXPECT_EQ(above->Count(tUnitEvent::kLanded), 1);
    // A one-way floor catches a unit only crossing in from above.
    level.mainLayer.SetTile(10, 10, 34);
    // The bottom edge starts at 170, below the floor's top at 160, so nothing catches it: 158 + 30
    // = 188.
    ProbeUnit* inside = gametest::Place(level, 160, 158, 48, 12, 12);
    for (int i = 0; i < 30; ++i) level.MoveUnit(inside, 0.0f, 1.0f, false);
    EXPECT_EQ(inside->pos.y, 188);
}

TEST_F(Collision, FallDistanceFollowsGravity)
{
    SetRotation(90);
    ProbeUnit* u = gametest::Place(level, 40, 40, 48, 8, 8);
    u->floating = 0;
    u->onGround = 0;
    // At 90 degrees gravity points along +x, so these 5 pixels count as a fall, while the same
    // move along y below is sideways and adds nothing.
    level.MoveUnit(u, 5.0f, 0.0f, false);
    EXPECT_EQ(u->fallDistance, 5.0f);
    level.MoveUnit(u, 0.0f, 5.0f, false);
    EXPECT_EQ(u->fallDistance, 5.0f);
    // Standing units leave the ground with event 7.
    u->onGround = 1;
    level.MoveUnit(u, 1.0f, 0.0f, false);
    EXPECT_FALSE(u->onGround);
    EXPECT_EQ(u->Count(tUnitEvent::kAirborne), 1);
}

TEST_F(Collision, FractionsAndMovesThatAreNotFinite)
{
    ProbeUnit* u = gametest::Place(level, 40, 40, 48);
    u->frac = {0.5f, 0.0f};
    // 0.5 + 0.4 stays below one whole pixel, so only the fraction changes.
    EXPECT_TRUE(level.MoveUnit(u, 0.4f, 0.0f, false));
    EXPECT_EQ(u->pos.x, 40);
    EXPECT_FLOAT_EQ(u->frac.x, 0.9f);
    u->frac = {0.0f, 0.0f};
    // The fraction stays in 0..1 for moves to the left too: 40 - 0.2 is held as pixel 39 plus 0.8.
    level.MoveUnit(u, -0.2f, 0.0f, false);
    EXPECT_EQ(u->pos.x, 39);
    EXPECT_FLOAT_EQ(u->frac.x, 0.8f);
    const tPoint at = u->pos;
    // A move that is not finite is dropped and still reports a free step.
    EXPECT_TRUE(level.MoveUnit(u, NAN, INFINITY, false));
    EXPECT_TRUE(level.MoveUnit(u, -INFINITY, 0.0f, false));
    EXPECT_EQ(u->pos, at);
    // A fraction that is not a number must not reach the position, even with a move of zero.
    u->frac = {NAN, 0.0f};
    EXPECT_TRUE(level.MoveUnit(u, 0.0f, 0.0f, false));
    EXPECT_EQ(u->pos, at);
    // An absurd move ends at the map edge.
    EXPECT_FALSE(level.MoveUnit(u, 1.0e30f, 0.0f, false));
    EXPECT_EQ(u->GetHitBox().right, 320);
    // Jump moves count their steps.
    u->SetPos(40, 100);
    u->jumpRisen = 0;
    level.MoveUnit(u, 0.0f, -3.0f, true);
    EXPECT_EQ(u->jumpRisen, 3);
}

TEST_F(Collision, MapEdgesBlockUnlessThereIsAnExit)
{
    ProbeUnit* u = gametest::Place(level, 0, 100, 48, 8, 8);
    EXPECT_FALSE(level.MoveUnit(u, -1.0f, 0.0f, false));
    // An exit name that is not empty opens its own edge only; the top edge still blocks below
    // until exitUp is set.
    level.exitLeft = "west";
    EXPECT_TRUE(level.MoveUnit(u, -1.0f, 0.0f, false));
    EXPECT_EQ(u->pos.x, -1);
    u->SetPos(100, 0);
    EXPECT_FALSE(level.MoveUnit(u, 0.0f, -1.0f, false));
    level.exitUp = "north";
    EXPECT_TRUE(level.MoveUnit(u, 0.0f, -1.0f, false));
}

TEST_F(Collision, ThePlayerPushesCratesAndButtons)
{
    ProbeUnit* player = gametest::Place(level, 100, 100, 1, 12, 12);
    ProbeUnit* crate = gametest::Place(level, 112, 100, 4, 12, 12);
    // The player fills columns 100..111 and touches the crate at 112, so one step has to move both
    // by one pixel.
    EXPECT_TRUE(level.MoveUnit(player, 1.0f, 0.0f, false));
    EXPECT_EQ(player->pos.x, 101);
    EXPECT_EQ(crate->pos.x, 113);
    // A wall behind the crate stops both.
    level.mainLayer.SetTile(7, 6, 1); // pixels 112..127 x 96..111
    crate->SetPos(100, 100);
    player->SetPos(88, 100);
    EXPECT_FALSE(level.MoveUnit(player, 1.0f, 0.0f, false));
    EXPECT_EQ(player->pos.x, 88);
    EXPECT_EQ(crate->pos.x, 100);
    // Water behind a crate stops it too.
    level.mainLayer.SetTile(7, 6, 0);
    level.frontLayer.SetTile(7, 6, 50);
    // Water stops a crate even at rotation 0, where it lets a unit of type 48 through.
    EXPECT_FALSE(level.MoveUnit(player, 1.0f, 0.0f, false));
    EXPECT_EQ(crate->pos.x, 100);

    level.DeleteUnits();
    player = gametest::Place(level, 100, 88, 1, 12, 12);
    ProbeUnit* button = gametest::Place(level, 100, 100, 12, 12, 12);
    // The button blocks the player like a solid unit, and the step down onto it sends the switch
    // event.
    EXPECT_FALSE(level.MoveUnit(player, 0.0f, 1.0f, false));
    EXPECT_EQ(button->Count(tUnitEvent::kSwitch), 1);
    player->SetPos(88, 100);
    // From the side the button still blocks, but it is not pressed, so the count stays at 1.
    EXPECT_FALSE(level.MoveUnit(player, 1.0f, 0.0f, false));
    EXPECT_EQ(button->Count(tUnitEvent::kSwitch), 1);
    // Not in a rotated world.
    SetRotation(180);
    player->SetPos(100, 88);
    level.MoveUnit(player, 0.0f, 1.0f, false);
    EXPECT_EQ(button->Count(tUnitEvent::kSwitch), 1);
}

TEST_F(Collision, MoveOrientedAndProbePointsTurnWithTheWorld)
{
    // The box is 10 x 20, so its centre is (105, 110). The probe point starts there: at 90 degrees
    // the offset (3, 1) turns into (1, -3) and gives (106, 107).
    ProbeUnit* u = gametest::Place(level, 100, 100, 48, 10, 20);
    struct Case {
        i32 rotation;
        tPoint moved;
        f32 px, py;
    } cases[] = {{0, {3, 1}, 108, 111}, {90, {1, -3}, 106, 107}, {180, {-3, -1}, 102, 109}, {270, {-1, 3}, 104, 113}};
    for (const Case& c : cases) {
        SetRotation(c.rotation);
        u->SetPos(100, 100);
        u->frac = {0, 0};
        level.MoveUnitOriented(u, 3.0f, 1.0f, false);
        EXPECT_EQ(u->pos, tPoint(100 + c.moved.x, 100 + c.moved.y)) << c.rotation;
        // The move above shifted the unit, and the probe values are for a unit at (100, 100).
        u->SetPos(100, 100);
        f32 x, y;
        level.UnitProbePoint(u, 3.0f, 1.0f, x, y);
        EXPECT_EQ(x, c.px) << c.rotation;
        EXPECT_EQ(y, c.py) << c.rotation;
    }
    u->gravityCode = 2; // its own gravity wins
    SetRotation(0);
    u->SetPos(100, 100);
    // With gravity code 2 the offset (3, 1) becomes (-1, 3), the same as for a world at 270
    // degrees, although the world stands at 0.
    level.MoveUnitOriented(u, 3.0f, 1.0f, false);
    EXPECT_EQ(u->pos, tPoint(99, 103));
    SetRotation(0);
    // Set directly, past SetRotation, and with the unit's own code back at 0 so that the world's
    // angle is the one used.
    level.rotation = 45; // no such angle: no offset
    u->gravityCode = 0;
    u->SetPos(100, 100);
    f32 x, y;
    level.UnitProbePoint(u, 3.0f, 1.0f, x, y);
    EXPECT_EQ(x, 105.0f);
}

/*
 * Checks turning the level in quarter turns: which requests are accepted, how gravity and the
 * camera roll follow, and how a turn ends. An accepted request changes rotation and gravity at
 * once, while the view angle rolls to its target over later calls to Level::Update, which leave
 * the units standing until the turn is over. The kRotated event reaches the units at the end of
 * the roll, whether Update or FinishRotation brings it about.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/LogCapture.h"
#include "tests/game/world/world_fixture.h"

using gametest::ProbeUnit;

namespace {

class Rotation : public gametest::SessionFixture {};

enum Op { kLeft, kRight, kSet };

} // namespace

TEST_F(Rotation, AngleAndOperationGiveRotationGravityAndRoll)
{
    struct Case {
        i32 start;
        Op op;
        i32 angle; // for kSet
        bool accepted;
        i32 rotation;
        tPoint gravity;
        // The roll may end outside 0 to 270 so that a single turn goes the short way: a right turn
        // from 270 rolls to 360, not back to 0. Rejected rows hold zeros here that are not
        // compared.
        f32 rollFrom, rollTo;
        bool sound;
    } cases[] = {
        {0, kLeft, 0, true, 270, {-1, 0}, 0, -90, true},
        {0, kRight, 0, true, 90, {1, 0}, 0, 90, true},
        {90, kRight, 0, true, 180, {0, -1}, 90, 180, true},
        {180, kLeft, 0, true, 90, {1, 0}, 180, 90, true},
        {270, kRight, 0, true, 0, {0, 1}, 270, 360, true},
        {270, kLeft, 0, true, 180, {0, -1}, 270, 180, true},
        {0, kSet, 270, true, 270, {-1, 0}, 0, -90, false},
        {270, kSet, 0, true, 0, {0, 1}, 270, 0, false},
        {0, kSet, 180, true, 180, {0, -1}, 0, 180, false},
        {90, kSet, 90, false, 90, {1, 0}, 0, 0, false},
        {0, kSet, 45, false, 0, {0, 1}, 0, 0, false},
        {180, kSet, -90, false, 180, {0, -1}, 0, 0, false},
        {0, kSet, 360, false, 0, {0, 1}, 0, 0, false},
    };
    ProbeUnit* player = AddPlayer(100, 100);
    for (const Case& c : cases) {
        Level& l = level();
        // The cases share one level and one player, so what the previous case left behind is
        // cleared by hand.
        l.rotating = 0;
        l.rotation = c.start;
        l.gravity = Level::GravityOf(c.start);
        l.soundRequests.clear();
        player->events.clear();
        const bool ok = c.op == kLeft ? l.RotateLeft() : c.op == kRight ? l.RotateRight() : l.SetRotation(c.angle);
        const std::string what = std::to_string(c.start) + " op " + std::to_string(int(c.op)) + " " + std::to_string(c.angle);
        EXPECT_EQ(ok, c.accepted) << what;
        EXPECT_EQ(l.rotation, c.rotation) << what;
        EXPECT_EQ(l.gravity, c.gravity) << what;
        EXPECT_EQ(l.soundRequests.size(), c.sound ? 1u : 0u) << what;
        if (c.sound) { EXPECT_EQ(l.soundRequests.front().name, Kelb::String("Rotate")); }
        if (!c.accepted) {
            EXPECT_FALSE(l.rotating) << what;
            continue;
        }
        EXPECT_TRUE(l.rotating);
        EXPECT_EQ(l.rotationIterator.from, c.rollFrom) << what;
        EXPECT_EQ(l.rotationIterator.to, c.rollTo) << what;
        // A second request while turning is refused.
        EXPECT_FALSE(l.RotateLeft());
        EXPECT_FALSE(l.RotateRight());
        // The angle is a valid quarter turn other than the current one, 270 giving 0 for example,
        // so only the running turn can be the reason for the refusal.
        EXPECT_FALSE(l.SetRotation((c.rotation + 90) % 360));
        EXPECT_EQ(l.rotation, c.rotation);
        // Units stand still while the camera turns; the end reaches every unit.
        l.Update(0.1f);
        EXPECT_TRUE(l.rotating);
        EXPECT_EQ(player->updates, 0);
        // The two updates add up to 0.3 s, which is past the end of the turn, while 0.1 s alone is
        // short of it.
        l.Update(0.2f);
        EXPECT_FALSE(l.rotating);
        EXPECT_EQ(l.viewAngle, c.rollTo) << what;
        EXPECT_EQ(player->Count(tUnitEvent::kRotated), 1) << what;
        EXPECT_EQ(player->updates, 1); // the frame that ends the turn moves the units again
        player->updates = 0;
    }
}

TEST_F(Rotation, TheCameraRollsWithTheAngle)
{
    Level& l = level();
    l.camera.LookAt(vector3(300, 300, 9), vector3(300, 300, 0), vector3(0, -1, 0));
    ASSERT_TRUE(l.RotateRight());
    l.Update(0.125f);
    EXPECT_GT(l.viewAngle, 0.0f);
    EXPECT_LT(l.viewAngle, 90.0f);
    l.Update(0.2f);
    EXPECT_EQ(l.viewAngle, 90.0f);
    // Rolled a quarter turn: up is no longer (0, -1).
    const vector3 up = l.camera.GetUp();
    // The sign of up.x is left open; only the quarter turn itself is checked.
    EXPECT_NEAR(std::fabs(up.x), 1.0f, 1e-4f);
    EXPECT_NEAR(up.y, 0.0f, 1e-4f);
    EXPECT_EQ(l.camera.GetPosition().x, 300.0f);
    // Finishing at once (savegame load) ends the turn with the events.
    ProbeUnit* player = AddPlayer(100, 100);
    ASSERT_TRUE(l.SetRotation(270));
    l.FinishRotation();
    EXPECT_FALSE(l.rotating);
    EXPECT_EQ(l.viewAngle, 270.0f);
    // The player joined after the first turn had ended, so this one event comes from
    // FinishRotation.
    EXPECT_EQ(player->Count(tUnitEvent::kRotated), 1);
}

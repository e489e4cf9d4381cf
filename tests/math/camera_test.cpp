/*
 * Checks the camera's placement, view matrix, projections and smoothed view. Moves and turns keep
 * direction and up at unit length and put the target one unit ahead, while LookAt and SetTarget
 * keep the target they are given. The projection is rebuilt from the stored viewport, angle and
 * planes by some setters and merely stored for by others, so the order of calls shows in the
 * matrix. The smoothed view has its own position, direction and up, which move on with
 * GetSmoothedViewMatrix, so asking for that matrix changes state.
 */
#include "math/Camera.h"
#include "math_test_util.h"

#include <cmath>

#include <gtest/gtest.h>

using ziztest::ExpectMatrixEq;
using ziztest::ExpectMatrixNear;
using ziztest::ExpectVecEq;
using ziztest::ExpectVecNear;

namespace {

// The view from 0,0,9 down -z with up at -y. The first three columns are the right, up and forward
// axes, and the 9 in the last row is the position dotted with forward, negated.
const matrix4 kLevelView(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 9, 1);

// Opens the fields, to start from states the public operations do not make.
struct OpenCamera : XCamera {
    // Stores the vectors at the length given and updates no matrix, so a public operation has to
    // follow before the view can be checked.
    void Place(const vector3& p, const vector3& dir, const vector3& u)
    {
        position = p;
        direction = dir;
        up = u;
        target = p + dir;
    }
};

} // namespace

TEST(Camera, NewCamera)
{
    XCamera c;
    const XViewport* v = c.GetViewport();
    EXPECT_EQ(v->X, 0u);
    EXPECT_EQ(v->Y, 0u);
    EXPECT_EQ(v->Width, 640u);
    EXPECT_EQ(v->Height, 480u);
    EXPECT_EQ(v->MinZ, 0.0f);
    EXPECT_EQ(v->MaxZ, 1.0f);
    matrix4 p = c.GetProjectionMatrix();
    // 2.4142137 is 1 / tan(22.5°), from a field of view of 45 degrees; the x entry is that divided
    // by the aspect 640 / 480.
    EXPECT_EQ(p.m[0][0], 1.8106602f);
    EXPECT_EQ(p.m[1][1], 2.4142137f);
    // far / (far - near) = 100 / 99 for planes at 1 and 100; the entry at [3][2] is that times
    // -near.
    EXPECT_EQ(p.m[2][2], 1.0101010f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][2], -1.0101010f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    // The right and up columns are zero because the cross product behind them vanishes, so a new
    // camera has no usable view until it is aimed.
    ExpectMatrixEq(c.GetViewMatrix(), matrix4(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    ExpectVecEq(c.GetDirection(), {0, 1, 0});
    EXPECT_EQ(c.GetProjectionType(), 0u);
    EXPECT_FALSE(c.IsSmoothing());
}

TEST(Camera, LookAtAsTheLevelAimsIt)
{
    XCamera c;
    c.LookAt({0, 0, 9}, {0, 0, 0}, {0, -1, 0});
    ExpectVecEq(c.GetDirection(), {0, 0, -1});
    ExpectMatrixEq(c.GetViewMatrix(), kLevelView);
    // The target stays nine units away, as given.
    ExpectVecEq(c.GetTarget(), {0, 0, 0});
    ExpectVecEq(c.GetUp(), {0, -1, 0});
}

TEST(Camera, SetPositionAndMoveNormaliseAndMoveTheTarget)
{
    {
        OpenCamera c;
        // Direction and up are too long on purpose, 3 and 2, and the target lies three units off.
        c.Place({0, 0, 0}, {0, 0, 3}, {0, 2, 0});
        c.SetPosition({0.5f, -1, 2});
        ExpectVecEq(c.GetDirection(), {0, 0, 1});
        ExpectVecEq(c.GetUp(), {0, 1, 0});
        // The target is placed anew at 2 + 1 = 3 on z. Shifting the old one by the same step would
        // give 5.
        ExpectVecEq(c.GetTarget(), {0.5f, -1, 3});
    }
    {
        OpenCamera c;
        c.Place({1, 2, 3}, {0, 0, 3}, {0, 2, 0});
        c.Move({0.5f, -1, 2});
        ExpectVecEq(c.GetPosition(), {1.5f, 1, 5});
        ExpectVecEq(c.GetTarget(), {1.5f, 1, 6});

        c.SetScale(2, 3, 4);
        matrix4 look;
        look.LookAtLH({1.5f, 1, 5}, {1.5f, 1, 6}, {0, 1, 0});
        // Vectors are rows here, so the scale on the left acts on the world before the view. The
        // other order would also scale the translation row, and the inequality below shows that
        // the two differ.
        ExpectMatrixEq(c.GetViewMatrix(), matrix4::Scaling(2, 3, 4) * look);
        EXPECT_NE(c.GetViewMatrix(), look * matrix4::Scaling(2, 3, 4));
    }
}

TEST(Camera, RollTurnsUpAboutTheDirection)
{
    XCamera c;
    c.LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    // Angles are in degrees. The sine and cosine leave tiny remainders in up, hence the tolerance;
    // the direction is the axis of the turn and stays exact.
    c.Roll(90);
    ExpectVecNear(c.GetUp(), {-1, 0, 0}, 1e-6f);
    ExpectVecEq(c.GetDirection(), {0, 0, 1});
    c.Roll(-90);
    ExpectVecNear(c.GetUp(), {0, 1, 0}, 1e-6f);

    XCamera level;
    level.LookAt({0, 0, 9}, {0, 0, 0}, {0, -1, 0});
    level.Roll(180);
    ExpectVecNear(level.GetUp(), {0, 1, 0}, 1e-6f);
    // LookAt had put the target at the origin, nine units off; the turn brings it to 9 - 1 = 8.
    ExpectVecEq(level.GetTarget(), {0, 0, 8}); // one unit ahead after a turn
}

TEST(Camera, PitchAndYaw)
{
    XCamera c;
    c.LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    c.Yaw(90);
    ExpectVecNear(c.GetDirection(), {1, 0, 0}, 1e-6f);
    // The yaw has changed the direction, so the pitch starts from a fresh aim.
    c.LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    c.Pitch(90); // about up x direction = +x
    ExpectVecNear(c.GetDirection(), {0, -1, 0}, 1e-6f);
    // Pitch turns up along with the direction, so the two stay at right angles.
    ExpectVecNear(c.GetUp(), {0, 0, 1}, 1e-6f);
}

TEST(Camera, DirectionAndTargetSetters)
{
    XCamera c;
    c.LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    c.SetTarget(0, 0, 5);
    ExpectVecEq(c.GetTarget(), {0, 0, 5}); // not moved to unit distance
    c.SetDirection({2, 0, 0});
    ExpectVecEq(c.GetDirection(), {1, 0, 0});
    // The target is put one unit from the position at the origin, replacing the one set above.
    ExpectVecEq(c.GetTarget(), {1, 0, 0});
    // Here the position is what gets derived: target minus unit direction, 5 - 1 = 4 on y.
    c.SetTargetAndDirection({5, 5, 5}, {0, 3, 0});
    ExpectVecEq(c.GetPosition(), {5, 4, 5});
    ExpectVecEq(c.GetTarget(), {5, 5, 5});
    c.SetUp(0, 0, 4);
    ExpectVecEq(c.GetUp(), {0, 0, 1});
    c.SetPositionX(1);
    // Changing one coordinate of the position carries the target along as well.
    ExpectVecEq(c.GetTarget(), {1, 5, 5});
}

TEST(Camera, MovesAlongItsAxes)
{
    XCamera c;
    c.LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    c.MoveForward(2);
    c.MoveUp(1);
    c.MoveRight(3);
    // Forward, up and right are +z, +y and +x here, so the moves add up to 3,1,2 and the target
    // stays one unit ahead.
    ExpectVecEq(c.GetPosition(), {3, 1, 2});
    ExpectVecEq(c.GetTarget(), {3, 1, 3});
    ExpectVecEq(c.GetRightScaled(2), {2, 0, 0});
}

TEST(Camera, ScaleSetters)
{
    XCamera c;
    c.LookAt({0, 0, 9}, {0, 0, 0}, {0, -1, 0});
    // One number scales all three axes. The setters for one axis below replace its value; they do
    // not multiply the 2.
    c.SetScale(2);
    ExpectMatrixEq(c.GetViewMatrix(), matrix4::Scaling(2, 2, 2) * kLevelView);
    c.SetScaleX(1);
    c.SetScaleY(3);
    c.SetScaleZ(4);
    ExpectMatrixEq(c.GetViewMatrix(), matrix4::Scaling(1, 3, 4) * kLevelView);
    ExpectVecEq(c.GetScale(), {1, 3, 4});
}

TEST(Camera, ProjectionTypes)
{
    XCamera c;
    // The viewport size feeds the projection: the aspect becomes 800 / 400 = 2.
    c.SetViewportWidth(800);
    c.SetViewportHeight(400);
    matrix4 want;
    want.PerspectiveFovLH(45, 2.0f, 1, 100);
    ExpectMatrixEq(c.GetProjectionMatrix(), want);

    c.SetFov(60); // stored only
    ExpectMatrixEq(c.GetProjectionMatrix(), want);
    c.SetNearPlane(2);
    // The angle stored before takes effect here, because changing the near plane rebuilds the
    // matrix.
    want.PerspectiveFovLH(60, 2.0f, 2, 100);
    ExpectMatrixEq(c.GetProjectionMatrix(), want);

    c.SetProjectionType(1); // orthographic over the viewport size
    want.OrthoLH(800, 400, 2, 100);
    ExpectMatrixEq(c.GetProjectionMatrix(), want);

    // Switches the type by itself and takes its own width and height instead of the viewport's.
    c.SetOrthographic(10, 20, 0, 50);
    EXPECT_EQ(c.GetProjectionType(), 1u);
    want.OrthoLH(10, 20, 0, 50);
    ExpectMatrixEq(c.GetProjectionMatrix(), want);

    c.SetProjectionType(7); // unknown: stored, matrix kept
    EXPECT_EQ(c.GetProjectionType(), 7u);
    ExpectMatrixEq(c.GetProjectionMatrix(), want);

    c.SetProjectionType(2);
    matrix4 rh = c.GetProjectionMatrix();
    // A right-handed perspective takes w from -z, where the left-handed one has +1 in this place.
    EXPECT_EQ(rh.m[2][3], -1.0f);
    c.SetProjectionType(3);
    // With 1 here w does not depend on depth, the mark of an orthographic matrix.
    EXPECT_EQ(c.GetProjectionMatrix().m[3][3], 1.0f);

    c.SetViewportOrigin(5, 6);
    c.SetViewportMinZ(0.25f);
    c.SetViewportMaxZ(0.75f);
    EXPECT_EQ(c.GetViewport()->X, 5u);
    EXPECT_EQ(c.GetViewport()->Y, 6u);
    EXPECT_EQ(c.GetViewport()->MinZ, 0.25f);
    EXPECT_EQ(c.GetViewport()->MaxZ, 0.75f);
}

TEST(Camera, SmoothedViewApproachesTheCamera)
{
    XCamera c;
    c.LookAt({0, 0, 9}, {0, 0, 0}, {0, -1, 0});
    c.SetSmoothing(0.5f, true);
    EXPECT_TRUE(c.IsSmoothing());
    // The camera jumps to x 4 while the smoothed position still stands at x 0.
    c.SetPosition(4, 0, 9);
    matrix4 out;
    c.GetSmoothedViewMatrix(out, 1.0f); // half way
    // 0.5 for a time of 1 covers half of the gap: 0 + (4 - 0) * 0.5 = 2.
    ExpectVecEq(c.GetSmoothPosition(), {2, 0, 9});
    matrix4 want;
    // The eye and up are the smoothed ones, but the view aims at the camera's real target.
    want.LookAtLH({2, 0, 9}, c.GetTarget(), c.GetSmoothUp());
    ExpectMatrixEq(out, want);
    c.GetSmoothedViewMatrix(out, 0.0f); // no time, no change
    ExpectVecEq(c.GetSmoothPosition(), {2, 0, 9});
}

TEST(Camera, FollowViewKeepsItsDistanceAndHeight)
{
    XCamera c;
    c.LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    c.SetSmoothing(0.3f, true);
    c.SetFollow(true, 10);
    matrix4 out;
    c.GetSmoothedViewMatrix(out, 0.1f);
    // Following measures from the target and not from the camera: the target is at z 1, and 1 - 10
    // = -9.
    ExpectVecEq(c.GetSmoothPosition(), {0, 0, -9});
    ExpectVecEq(c.GetSmoothDirection(), {0, 0, 1});
    c.SetFixedHeight(true, 5);
    c.GetSmoothedViewMatrix(out, 0.1f);
    EXPECT_EQ(c.GetSmoothPosition().y, 5.0f);
    // With the height held at 5 the eye is at 0,5,-9, and the way to the target 0,0,1 is 0,-5,10.
    ExpectVecNear(c.GetSmoothDirection(), vector3(0, -5, 10).normalize(), 1e-6f);
}

TEST(Camera, CopiesFieldByField)
{
    XCamera c;
    c.LookAt({0, 0, 9}, {0, 0, 0}, {0, -1, 0});
    XCamera d = c;
    // The copy gives the same view without being aimed again.
    ExpectMatrixEq(d.GetViewMatrix(), kLevelView);
    ExpectVecEq(d.GetUp(), {0, -1, 0});
}

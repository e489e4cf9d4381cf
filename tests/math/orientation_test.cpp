/*
 * Exercises XOrientation, which keeps a position, a target, unit direction and up vectors, a scale
 * and a look-at matrix in step. The tests change one of these through a setter, move or rotation
 * and then check what the others became. World and view matrices are fetched from that shared
 * state into a matrix the caller supplies; the world matrix comes from inverting the look-at
 * matrix, so a degenerate view shows up there and in the log.
 */
#include "math/Orientation.h"
#include "foundation/LogCapture.h"
#include "math_test_util.h"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

using ziztest::ExpectMatrixEq;
using ziztest::ExpectMatrixNear;
using ziztest::ExpectVecEq;
using ziztest::ExpectVecNear;

namespace {

// Opens the fields, to start from states the public operations do not make.
struct OpenOrientation : XOrientation {
    // Neither normalises the vectors nor rebuilds lookAt, so the matrix is stale until an
    // operation such as Move refreshes it.
    void Place(const vector3& p, const vector3& dir, const vector3& u)
    {
        position = p;
        direction = dir;
        up = u;
        target = p + dir;
    }
    const matrix4& LookAtMatrix() const { return lookAt; }
};

// Relies on a default-constructed matrix4 being the identity, which the matrix tests check.
const matrix4 kIdentity;

} // namespace

TEST(Orientation, NewObjectIsTheIdentity)
{
    XOrientation o;
    ExpectVecEq(o.GetPosition(), {0, 0, 0});
    ExpectVecEq(o.GetTarget(), {0, 0, 1});
    ExpectVecEq(o.GetUp(), {0, 1, 0});
    ExpectVecEq(o.GetDirection(), {0, 0, 1});
    ExpectVecEq(o.GetScale(), {1, 1, 1});
    matrix4 w;
    matrix4 v;
    ExpectMatrixEq(o.GetWorldMatrix(w), kIdentity);
    ExpectMatrixEq(o.GetViewMatrix(v), kIdentity);
    ExpectMatrixEq(o.GetLookAtMatrix(), kIdentity);
}

TEST(Orientation, SetPositionMovesTargetAndMatrices)
{
    XOrientation o;
    o.SetPosition(1, 2, 3);
    ExpectVecEq(o.GetTarget(), {1, 2, 4});
    matrix4 w;
    matrix4 v;
    ExpectMatrixEq(o.GetWorldMatrix(w), matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));
    ExpectMatrixEq(o.GetViewMatrix(v), matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1));
    EXPECT_EQ(o.GetPositionX(), 1.0f);
    EXPECT_EQ(o.GetPositionY(), 2.0f);
    o.SetPositionZ(7);
    ExpectVecEq(o.GetTarget(), {1, 2, 8});
}

TEST(Orientation, MoveNormalisesDirectionAndUp)
{
    OpenOrientation o;
    o.Place({1, 2, 3}, {0, 0, 3}, {0, 2, 0});
    o.Move({0.5f, -1, 2});
    ExpectVecEq(o.GetPosition(), {1.5f, 1, 5});
    ExpectVecEq(o.GetDirection(), {0, 0, 1});
    ExpectVecEq(o.GetUp(), {0, 1, 0});
    // The target is rebuilt as position plus unit direction: z = 5 + 1 = 6. Shifting the old
    // target, which Place put at z = 6, would have given 8.
    ExpectVecEq(o.GetTarget(), {1.5f, 1, 6});
    matrix4 want;
    want.LookAtLH({1.5f, 1, 5}, {1.5f, 1, 6}, {0, 1, 0});
    ExpectMatrixEq(o.LookAtMatrix(), want);
}

TEST(Orientation, LookAtKeepsTheTargetWhereGiven)
{
    XOrientation o;
    o.LookAt({0.5f, -1, 2}, {4, 4, 4}, {0, 3, 0});
    // LookAt stores the target as given, at whatever distance, unlike SetTarget, which pulls it to
    // unit distance from the position.
    ExpectVecEq(o.GetTarget(), {4, 4, 4});
    ExpectVecEq(o.GetDirection(), vector3(3.5f, 5, 2).normalize());
    ExpectVecEq(o.GetUp(), {0, 1, 0});
    matrix4 want;
    want.LookAtLH({0.5f, -1, 2}, {4, 4, 4}, {0, 1, 0});
    ExpectMatrixEq(o.GetLookAtMatrix(), want);
}

TEST(Orientation, RollTurnsAboutWorldZ)
{
    XOrientation o;
    o.Roll(90);
    ExpectVecNear(o.GetUp(), {-1, 0, 0}, 1e-6f);
    ExpectVecEq(o.GetDirection(), {0, 0, 1});

    XOrientation twice;
    twice.Roll(90);
    twice.Roll(90);
    XOrientation once;
    once.Roll(180);
    ExpectVecNear(twice.GetUp(), once.GetUp(), 1e-6f);
    ExpectVecNear(twice.GetUp(), {0, -1, 0}, 1e-6f);
}

TEST(Orientation, WorldMatrixOfARolledUnit)
{
    XOrientation o;
    o.SetPosition(3, 6, 0);
    o.Roll(90);
    matrix4 w;
    o.GetWorldMatrix(w);
    // The rows are the images of the local axes: x goes to +y and y to -x. The last row is the
    // position, untouched by the roll.
    ExpectMatrixNear(w, matrix4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 6, 0, 1), 1e-6f);
    // Local +x maps to world +y.
    vector3 p(1, 0, 0);
    o.TransformPoint(p);
    ExpectVecNear(p, {3, 7, 0}, 1e-6f);
}

TEST(Orientation, ScalingActsFirstInWorldAndLastInView)
{
    XOrientation o;
    o.SetPosition(1, 2, 3);
    o.SetScale(2, 3, 4);
    matrix4 w;
    ExpectMatrixEq(o.GetWorldMatrix(w), matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1));
    matrix4 v;
    // Scaling comes after the view translation and so multiplies it: -1 * 2, -2 * 3, -3 * 4. In
    // the world matrix it comes first and leaves the position as it is. With a scale other than 1
    // the two are therefore not inverses.
    ExpectMatrixEq(o.GetViewMatrix(v), matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, -2, -6, -12, 1));
}

TEST(Orientation, RightHandedMatricesAreInverses)
{
    XOrientation o;
    o.LookAt({1, 2, 3}, {2, 2, 5}, {0, 1, 0});
    matrix4 w;
    matrix4 v;
    o.GetWorldMatrixRH(w);
    o.GetViewMatrixRH(v);
    ExpectMatrixNear(w * v, kIdentity, 1e-5f);
    ExpectVecNear(matrix4::TransformCoord({0, 0, 0}, w), {1, 2, 3}, 1e-6f);
}

TEST(Orientation, ZeroDirectionKeepsTheSingularMatrix)
{
    XOrientation o;
    o.LookAt({1, 1, 1}, {1, 1, 1}, {0, 1, 0});
    ExpectVecEq(o.GetDirection(), {0, 0, 0});
    matrix4 singular;
    singular.LookAtLH({1, 1, 1}, {1, 1, 1}, {0, 1, 0});
    Kelb::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        matrix4 w;
        // Eye and target coincide, so the look-at matrix cannot be inverted and is itself handed
        // back as the world matrix. Each call tries the inversion again, hence one log line per
        // pass of the loop.
        ExpectMatrixEq(o.GetWorldMatrix(w), singular);
    }
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines()[2], "matrix4::getInverse failed\n");
}

TEST(Orientation, MovesAlongItsAxes)
{
    XOrientation o;
    o.MoveForward(2);
    ExpectVecEq(o.GetPosition(), {0, 0, 2});
    ExpectVecEq(o.GetTarget(), {0, 0, 3});
    o.MoveUp(1);
    ExpectVecEq(o.GetPosition(), {0, 1, 2});
    o.MoveRight(3); // up x direction = +x
    ExpectVecEq(o.GetPosition(), {3, 1, 2});
    ExpectVecEq(o.GetRightScaled(2), {2, 0, 0});
    ExpectVecEq(o.GetDirectionScaled(2), {0, 0, 2});
    ExpectVecEq(o.GetUpScaled(3), {0, 3, 0});
    o.Move(1, 1, 1);
    ExpectVecEq(o.GetPosition(), {4, 2, 3});
}

TEST(Orientation, TargetAndDirectionSetters)
{
    XOrientation o;
    o.SetPosition(1, 0, 0);
    o.SetTarget(1, 0, 5);
    ExpectVecEq(o.GetTarget(), {1, 0, 1}); // moved to unit distance
    o.SetDirection({3, 0, 0});
    ExpectVecEq(o.GetDirection(), {1, 0, 0});
    ExpectVecEq(o.GetTarget(), {2, 0, 0});
    o.SetUp({0, 0, 5});
    ExpectVecEq(o.GetUp(), {0, 0, 1});
    o.MoveTargetTo({10, 10, 10});
    ExpectVecEq(o.GetTarget(), {10, 10, 10});
    // The position follows the target while the direction (1, 0, 0) stays: 10 - 1 = 9 in x.
    ExpectVecEq(o.GetPosition(), {9, 10, 10});
    o.Reset();
    ExpectVecEq(o.GetPosition(), {0, 0, 0});
    ExpectVecEq(o.GetUp(), {0, 1, 0});
    ExpectMatrixEq(o.GetLookAtMatrix(), kIdentity);
}

TEST(Orientation, PitchYawAndOtherAxes)
{
    XOrientation o;
    o.Yaw(90); // about +y
    ExpectVecNear(o.GetDirection(), {1, 0, 0}, 1e-6f);
    ExpectVecEq(o.GetUp(), {0, 1, 0});
    XOrientation p;
    p.Pitch(90);
    // A positive pitch turns about +x, taking +z to -y and +y to +z, so the nose goes down and up
    // swings forward.
    ExpectVecNear(p.GetDirection(), {0, -1, 0}, 1e-6f);
    ExpectVecNear(p.GetUp(), {0, 0, 1}, 1e-6f);
    XOrientation s;
    s.RotateAroundSide(90); // about direction x up = -x
    ExpectVecNear(s.GetDirection(), {0, 1, 0}, 1e-6f);
    XOrientation a;
    a.RotateAroundAxis({0, 0, 1}, 90);
    XOrientation r;
    r.Roll(90);
    // Compared exactly: Roll, RotateAroundAxis about z and RotateZRaw have to give equal values
    // here, not just close ones.
    ExpectVecEq(a.GetUp(), r.GetUp());
    XOrientation raw;
    raw.RotateZRaw(90);
    ExpectVecEq(raw.GetUp(), r.GetUp());
}

TEST(Orientation, EulerAnglesAndToLocal)
{
    EXPECT_EQ(std::bit_cast<u32>(1.5707963f), 0x3FC90FDAu);
    XOrientation o;
    // Starting from 1 shows that the call really writes the zeros expected below.
    f32 x = 1;
    f32 y = 1;
    f32 z = 1;
    o.GetEulerAngles(x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    o.Roll(90);
    o.GetEulerAngles(x, y, z);
    // The angle about z comes back with the opposite sign to the one passed to Roll.
    EXPECT_NEAR(z, -90.0f, 1e-4f);
    EXPECT_NEAR(x, 0.0f, 1e-4f);

    XOrientation a;
    XOrientation b;
    b.SetPosition(1, 1, 1);
    vector3 p(2, 3, 4);
    a.ToLocal(b, p); // offset = (0,0,0) + (2,3,4) - (1,1,1)
    ExpectVecEq(p, {1, 2, 3});
}

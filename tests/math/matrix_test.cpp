/*
 * Pins down the numeric behaviour of the math constants, vector3, tRect, WrapAngle and matrix4.
 * Points are row vectors: the translation sits in the last row and the left factor of a product
 * acts first. Many expectations are exact, so a change in the order of float operations can break
 * them; tolerances appear where rounding is expected. Failing inverses are observed through a
 * LogCapture, which has to exist before the call whose output it collects.
 */
#include "math/Matrix.h"
#include "foundation/LogCapture.h"
#include "math_test_util.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

using ziztest::ExpectMatrixEq;
using ziztest::ExpectMatrixNear;
using ziztest::ExpectVecEq;
using ziztest::ExpectVecNear;

TEST(MathConstants, PiAndDegreeFactorHaveTheirBits)
{
    // These bits lie one step below the float nearest to pi. Comparing bits shows a change in the
    // last place, and the rounded results expected further down depend on it.
    EXPECT_EQ(std::bit_cast<u32>(math::Pi), 0x40490FDAu);
    EXPECT_EQ(std::bit_cast<u32>(math::RadToDegFactor), 0x42652EE2u);
    // 90 degrees: 90 * pi rounded, then / 180 rounded.
    EXPECT_EQ(math::DegToRad(90.0f), (90.0f * math::Pi) / 180.0f);
    EXPECT_EQ(std::bit_cast<u32>(math::DegToRad(90.0f)), 0x3FC90FDAu);
}

TEST(Vector3, NormalizeAndZero)
{
    vector3 v(3, 0, 4);
    v.normalize();
    ExpectVecEq(v, {0.6f, 0.0f, 0.8f});
    vector3 z;
    z.normalize();
    ExpectVecEq(z, {0, 0, 0});
    vector3 tiny(1e-30f, 0, 0); // its square underflows: the length is 0
    tiny.normalize();
    ExpectVecEq(tiny, {1e-30f, 0, 0});
}

TEST(Vector3, CrossFollowsTheLookAtFormula)
{
    vector3 up(0, 1, 0);
    vector3 z(0, 0, 1);
    ExpectVecEq(up.cross(z), {1, 0, 0});
    ExpectVecEq(z.cross(vector3(1, 0, 0)), {0, 1, 0});
}

TEST(Rect, CenterTruncatesTowardZero)
{
    struct Case {
        tRect r;
        tPoint want;
    } cases[] = {
        {{0, 0, 10, 20}, {5, 10}},
        {{0, 0, 5, 3}, {2, 1}},
        {{-5, -3, 0, 0}, {-3, -2}}, // 5 / 2 - 5, 3 / 2 - 3
        {{-7, 0, -2, 1}, {-5, 0}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {-1, -1}},
    };
    // The centre is half the extent, truncated, plus the left or top edge. For -7 to -2 that is 5
    // / 2 - 7 = -5, whereas halving the sum -9 would give -4. The last case has an extent of 2^32
    // - 1, too large for 32 signed bits, and must still give 2147483647 - 2147483648 = -1.
    for (const Case& c : cases) {
        EXPECT_EQ(tRect::Center(c.r), c.want) << c.r.left << "," << c.r.top;
        EXPECT_EQ(c.r.Center(), c.want);
    }
}

TEST(WrapAngle, IntoMinus180To180)
{
    struct Case {
        f32 in;
        f32 want;
    } cases[] = {
        {540, -180}, {-540, -180}, {180, -180}, {-180, -180}, {179.5f, 179.5f},
        {-181, 179}, {720, 0},     {0, 0},      {361, 1},     {1e7f, -80},
    };
    // The range is half open: 180 itself becomes -180. For 1e7 the remainder after 27777 turns is
    // 280, which is past 180, so one more turn is taken off: 280 - 360 = -80.
    for (const Case& c : cases) {
        f32 a = c.in;
        math::WrapAngle(a);
        EXPECT_EQ(a, c.want) << c.in;
        EXPECT_GE(a, -180.0f);
        EXPECT_LT(a, 180.0f);
    }
}

TEST(WrapAngle, NonFiniteAndHugeAnglesEnd)
{
    f32 a = INFINITY;
    math::WrapAngle(a);
    EXPECT_TRUE(std::isinf(a));
    a = NAN;
    math::WrapAngle(a);
    EXPECT_TRUE(std::isnan(a));
    // At this size neighbouring floats lie much further apart than 360, so adding single turns
    // would leave the angle unchanged and a loop doing so would not end.
    a = -3e30f;
    math::WrapAngle(a);
    EXPECT_GE(a, -180.0f);
    EXPECT_LT(a, 180.0f);
}

TEST(Matrix4, IdentityAndDefault)
{
    matrix4 m;
    matrix4 i(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    ExpectMatrixEq(m, i);
    m.m[2][1] = 5;
    m.setIdentity();
    ExpectMatrixEq(m, i);
    EXPECT_EQ(&m.m[1][2], m.data() + 6);
}

TEST(Matrix4, ProductMatchesTextbookAndIdentity)
{
    matrix4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    matrix4 b(2, 0, 1, 3, -1, 4, 0, 2, 0.5f, 1, -2, 0, 3, -3, 1, 1);
    matrix4 want;
    // The factors are small whole numbers and one half, so the sums have no rounding error and can
    // be compared exactly, whatever order Multiply adds in.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            f32 s = 0;
            for (int k = 0; k < 4; ++k) {
                s += a.m[i][k] * b.m[k][j];
            }
            want.m[i][j] = s;
        }
    }
    matrix4 r;
    EXPECT_EQ(&a.Multiply(r, b), &r);
    ExpectMatrixEq(r, want);
    ExpectMatrixEq(a * b, want);
    matrix4 id;
    ExpectMatrixEq(id * a, a);
    ExpectMatrixEq(a * id, a);

    // A factor as the result still gives the product.
    matrix4 c = a;
    c.Multiply(c, b);
    ExpectMatrixEq(c, want);
    c = b;
    // Now the right factor is overwritten, where the call above overwrote the left one. Cells
    // written before all reads are done would spoil later sums.
    a.Multiply(c, c);
    ExpectMatrixEq(c, want);
}

TEST(Matrix4, ProductAppliesLeftFactorFirst)
{
    matrix4 s = matrix4::Scaling(2, 2, 2);
    matrix4 t = matrix4::Translation(1, 0, 0);
    // Scale then move: (1,0,0) -> (2,0,0) -> (3,0,0).
    ExpectVecEq(matrix4::TransformCoord({1, 0, 0}, s * t), {3, 0, 0});
    ExpectVecEq(matrix4::TransformCoord({1, 0, 0}, t * s), {4, 0, 0});
}

TEST(Matrix4, SingularInverseFailsAndLeavesResult)
{
    // The first two rows are equal, which makes the determinant 0. The nines in the result show
    // whether a failed inverse wrote anything.
    matrix4 a(1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 0, 1);
    matrix4 result(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    const matrix4 before = result;
    Kelb::LogCapture log;
    EXPECT_FALSE(a.getInverse(result));
    ExpectMatrixEq(result, before);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "matrix4::getInverse failed\n");
    matrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(zero.getInverse(result));
    ExpectMatrixEq(result, before);
}

TEST(Matrix4, NaNDeterminantIsNotSingular)
{
    matrix4 a;
    a.m[0][0] = NAN;
    matrix4 r;
    Kelb::LogCapture log;
    // NaN does not compare equal to 0, so the call reports success, logs nothing and passes the
    // NaN on into the result.
    EXPECT_TRUE(a.getInverse(r));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(std::isnan(r.m[1][1]));
}

TEST(Matrix4, InverseTimesMatrixIsIdentity)
{
    matrix4 look;
    look.LookAtLH({1, 2, -5}, {0.5f, -1, 3}, {0, 1, 0});
    matrix4 general(2, 0, 1, 3, -1, 4, 0, 2, 0.5f, 1, -2, 0, 3, -3, 1, 1);
    for (const matrix4* m : {&look, &general}) {
        matrix4 inv;
        ASSERT_TRUE(m->getInverse(inv));
        ExpectMatrixNear(*m * inv, matrix4(), 1e-5f);
        ExpectMatrixNear(inv * *m, matrix4(), 1e-5f);
    }
    // The matrix itself is not changed.
    matrix4 copy = general;
    matrix4 inv;
    general.getInverse(inv);
    ExpectMatrixEq(general, copy);
}

TEST(Matrix4, DeterminantByExpansion)
{
    EXPECT_EQ(matrix4().Determinant(), 1.0f);
    EXPECT_EQ(matrix4::Scaling(2, 3, 4).Determinant(), 24.0f);
    matrix4 g(2, 0, 1, 3, -1, 4, 0, 2, 0.5f, 1, -2, 0, 3, -3, 1, 1);
    // Expanding along the first row: 2 * -18 - 0 + 1 * -12 - 3 * -21 = -36 - 12 + 63 = 15.
    EXPECT_EQ(g.Determinant(), 15.0f);
}

TEST(Matrix4, LookAtLHOfTheLevelCamera)
{
    matrix4 m;
    m.LookAtLH({0, 0, 9}, {0, 0, 0}, {0, -1, 0});
    // The axes stand in the columns: z = (0, 0, -1) towards the target, x = up x z = (1, 0, 0), y
    // = z x x = (0, -1, 0). The last row holds minus the dot product of each axis with the eye,
    // here 9 for z.
    ExpectMatrixEq(m, matrix4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 9, 1));
    // The viewing direction goes to +z.
    ExpectVecEq(matrix4::TransformCoord({0, 0, 0}, m), {0, 0, 9});
}

TEST(Matrix4, LookAtWithUpAlongTheViewIsDegenerate)
{
    matrix4 m;
    m.LookAtLH({0, 0, 0}, {0, 1, 0}, {0, 1, 0});
    // With up parallel to the view, up x z is zero and normalising keeps it zero. The x and y
    // columns vanish, so this matrix has no inverse.
    ExpectMatrixEq(m, matrix4(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1));
}

TEST(Matrix4, LookAtRHKeepsTheRowVectorLayout)
{
    matrix4 m;
    m.LookAtRH({0, 0, 9}, {0, 0, 0}, {0, 1, 0});
    // Eye on +z looking at the origin: z axis = +z, x = up x z = +x.
    ExpectMatrixEq(m, matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -9, 1));
    // The target lies in front of a right-handed eye: at negative z.
    ExpectVecEq(matrix4::TransformCoord({0, 0, 0}, m), {0, 0, -9});
    matrix4 g;
    g.LookAtRH({1, 2, 3}, {4, -1, 0.5f}, {0, 1, 0});
    ExpectVecNear(matrix4::TransformCoord({1, 2, 3}, g), {0, 0, 0}, 1e-6f);
}

TEST(Matrix4, PerspectiveFovLH)
{
    matrix4 m;
    m.PerspectiveFovLH(45, 1.3333334f, 1, 100);
    // The angle is the vertical one, in degrees: 1 / tan(22.5 degrees) = 2.4142137, divided by the
    // aspect for x. Depth uses 100 / 99, and the 1 in the last column copies z into w for the
    // later division.
    matrix4 want(1.8106602f, 0, 0, 0, 0, 2.4142137f, 0, 0, 0, 0, 1.0101010f, 1, 0, 0, -1.0101010f, 0);
    ExpectMatrixEq(m, want);
    // Depth near..far maps to 0..1.
    EXPECT_FLOAT_EQ(matrix4::TransformCoord({0, 0, 1}, m).z, 0.0f);
    EXPECT_FLOAT_EQ(matrix4::TransformCoord({0, 0, 100}, m).z, 1.0f);
}

TEST(Matrix4, OrthoProjections)
{
    matrix4 o;
    o.OrthoLH(640, 480, 1, 100);
    ExpectMatrixEq(o, matrix4(2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 1.0f / 99, 0, 0, 0, 1.0f / -99, 1));
    // Off-centre over the same symmetric box equals the centred one.
    matrix4 c;
    c.OrthoOffCenterLH(-320, 320, -240, 240, 1, 100);
    ExpectMatrixEq(c, o);
    matrix4 s;
    s.OrthoOffCenterLH(0, 640, 480, 0, 0, 1);
    ExpectVecEq(matrix4::TransformCoord({0, 0, 0}, s), {-1, 1, 0});
    ExpectVecEq(matrix4::TransformCoord({640, 480, 1}, s), {1, -1, 1});
}

TEST(Matrix4, ScalingAndRotationAxis)
{
    ExpectMatrixEq(matrix4::Scaling(2, 3, 4), matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1));
    matrix4 r = matrix4::RotationAxis({0, 0, 1}, 90);
    vector3 p = matrix4::TransformCoord({1, 0, 0}, r);
    // cos of the converted angle is not 0, since pi is 3.1415925.
    EXPECT_FLOAT_EQ(p.x, 7.5497901e-8f);
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(p.x, math::Cos(math::DegToRad(90)));
    // The axis is used as given: a longer axis also scales.
    matrix4 big = matrix4::RotationAxis({0, 0, 2}, 0);
    EXPECT_EQ(big.m[2][2], 1.0f);
    matrix4 half = matrix4::RotationAxis({0, 0, 2}, 180);
    // The cell is 2 * 2 * (1 - cos) + cos. At angle 0 the axis length cancels out, leaving 1; at
    // 180 degrees it gives 8 - 1 = 7.
    EXPECT_FLOAT_EQ(half.m[2][2], 2 * 2 * 2 - 1);
}

TEST(Matrix4, TransformCoordDividesByW)
{
    matrix4 m;
    m.m[3][3] = 2;
    ExpectVecEq(matrix4::TransformCoord({2, 4, 6}, m), {1, 2, 3});
}

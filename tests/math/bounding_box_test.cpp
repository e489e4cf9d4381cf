/*
 * Checks how a box grows from empty, which faces count as inside or touching, and where lines
 * enter and leave it. A box carries min and max and, beside them, eight corners that
 * TransformCorners fills and marks valid; Extend takes the corners of another box once they are
 * valid. The line tests return two points and two face numbers: 1 and 2 are the min and max face
 * on x, 3 and 4 on y, 5 and 6 on z, and 0 means no face. Points are preset to -9 where a failed
 * call must leave them alone.
 */
#include "math/BoundingBox.h"
#include "math_test_util.h"

#include <bit>
#include <cfloat>

#include <gtest/gtest.h>

using ziztest::ExpectVecEq;

namespace {

// Set takes a position and a size, so the far corner is turned into hi - lo. This lets the tests
// name both corners.
BoundingBox Box(vector3 lo, vector3 hi)
{
    BoundingBox b;
    b.Set(lo, hi - lo);
    return b;
}

const BoundingBox kUnit = Box({0, 0, 0}, {1, 1, 1});

} // namespace

TEST(BoundingBox, NewBoxIsEmpty)
{
    BoundingBox b;
    // The bit patterns of FLT_MAX and -FLT_MAX. With min above max, the first point added replaces
    // both bounds, and no point can lie inside before that.
    EXPECT_EQ(std::bit_cast<u32>(b.min.x), 0x7F7FFFFFu);
    EXPECT_EQ(std::bit_cast<u32>(b.max.z), 0xFF7FFFFFu);
    ExpectVecEq(b.GetMin(), {FLT_MAX, FLT_MAX, FLT_MAX});
    ExpectVecEq(b.GetMax(), {-FLT_MAX, -FLT_MAX, -FLT_MAX});
    for (const vector3& c : b.corners) {
        ExpectVecEq(c, {0, 0, 0});
    }
    EXPECT_FALSE(b.CornersValid());
    EXPECT_FALSE(b.Contains({0, 0, 0}));
}

TEST(BoundingBox, ExtendByPointsAndBoxes)
{
    BoundingBox b;
    b.Extend(vector3(1, 2, 3));
    // A single point makes a box of zero size; the origin is not drawn in.
    ExpectVecEq(b.GetMin(), {1, 2, 3});
    ExpectVecEq(b.GetMax(), {1, 2, 3});
    // The axes grow apart from one another: x lowers the min, y raises the max, z stays.
    b.Extend(vector3(-1, 5, 3));
    ExpectVecEq(b.GetMin(), {-1, 2, 3});
    ExpectVecEq(b.GetMax(), {1, 5, 3});

    BoundingBox a;
    // kUnit has no valid corners, so its min and max are used.
    a.Extend(kUnit);
    ExpectVecEq(a.GetMin(), {0, 0, 0});
    ExpectVecEq(a.GetMax(), {1, 1, 1});

    // A box with transformed corners extends by those corners.
    BoundingBox moved = kUnit;
    moved.TransformCorners(matrix4::Translation(10, 0, 0));
    BoundingBox c;
    c.Extend(moved);
    ExpectVecEq(c.GetMin(), {10, 0, 0});
    ExpectVecEq(c.GetMax(), {11, 1, 1});

    moved.Reset();
    // GetCorner still answers with old values after a reset, so CornersValid has to be asked
    // before the corners are relied on.
    EXPECT_FALSE(moved.CornersValid());
    ExpectVecEq(moved.GetCorner(0), {10, 0, 0}); // corners are kept
}

TEST(BoundingBox, Measures)
{
    BoundingBox b;
    // The last three numbers are a size, not a max: 1 + 4 = 5, 2 + 6 = 8, 3 + 8 = 11.
    b.Set(1, 2, 3, 4, 6, 8);
    ExpectVecEq(b.GetMax(), {5, 8, 11});
    ExpectVecEq(b.GetCenter(), {3, 5, 7});
    ExpectVecEq(b.GetSize(), {4, 6, 8});
    EXPECT_EQ(b.GetDepth(), 8.0f);
    // The amount is the growth of the whole size, half of it on either side: x goes from 1..5 to
    // 0..6 for an amount of 2.
    b.Inflate(2, 4, 6);
    ExpectVecEq(b.GetMin(), {0, 0, 0});
    ExpectVecEq(b.GetMax(), {6, 10, 14});
    b.Translate({1, 1, 1});
    ExpectVecEq(b.GetMin(), {1, 1, 1});
    ExpectVecEq(b.GetMax(), {7, 11, 15});
}

TEST(BoundingBox, ContainsExcludesTheMaxFaces)
{
    // Min faces belong to the box and max faces do not, so of two boxes side by side just one
    // holds a point on the shared face.
    struct Case {
        vector3 p;
        bool in;
    } cases[] = {
        {{0, 0, 0}, true},          {{0.5f, 0.5f, 0.5f}, true}, {{1, 1, 1}, false},
        {{1, 0.5f, 0.5f}, false},   {{0.5f, 1, 0.5f}, false},   {{0.5f, 0.5f, 1}, false},
        {{-0.1f, 0.5f, 0.5f}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kUnit.Contains(c.p), c.in) << c.p.x << "," << c.p.y << "," << c.p.z;
    }
}

TEST(BoundingBox, TouchingBoxesIntersect)
{
    // Unlike Contains, this counts the max faces: sharing the one corner 1,1,1 is enough.
    EXPECT_TRUE(kUnit.Intersects(Box({1, 1, 1}, {2, 2, 2})));
    EXPECT_FALSE(kUnit.Intersects(Box({1.01f, 0, 0}, {2, 1, 1})));
    // A thin bar runs right through the box on y. No corner of either box lies in the other, so a
    // test of corners would miss it.
    EXPECT_TRUE(kUnit.Intersects(Box({0.5f, -1, 0.5f}, {0.6f, 3, 0.6f})));
    EXPECT_FALSE(kUnit.Intersects(Box({0, 0, -2}, {1, 1, -0.5f})));
    // The min of an empty box is FLT_MAX, beyond the max of the unit box on all axes.
    EXPECT_FALSE(kUnit.Intersects(BoundingBox()));
}

TEST(BoundingBox, TransformCornersInTheirOrder)
{
    BoundingBox b = Box({1, 2, 3}, {10, 20, 30});
    // The offsets are binary fractions, so the sums are exact and can be compared without a
    // tolerance.
    b.TransformCorners(matrix4::Translation(0.5f, 0.25f, 0.125f));
    EXPECT_TRUE(b.CornersValid());
    ExpectVecEq(b.GetCorner(2), {1.5f, 20.25f, 30.125f});
    ExpectVecEq(b.GetCorner(7), {10.5f, 20.25f, 3.125f});
    // Corners 0 to 3 lie on min x and 4 to 7 on max x. Both groups go round in the same order: min
    // y min z, min y max z, max y max z, max y min z.
    const vector3 want[8] = {{1, 2, 3},   {1, 2, 30},   {1, 20, 30},  {1, 20, 3},
                             {10, 2, 3},  {10, 2, 30},  {10, 20, 30}, {10, 20, 3}};
    BoundingBox plain = Box({1, 2, 3}, {10, 20, 30});
    plain.TransformCorners(matrix4());
    for (u32 i = 0; i < 8; ++i) {
        ExpectVecEq(plain.GetCorner(i), want[i]);
    }
    // An index past 7 gives a zero vector and no read beyond the array; 0xFFFFFFFF is what -1
    // becomes as a u32.
    ExpectVecEq(plain.GetCorner(8), {0, 0, 0});
    ExpectVecEq(plain.GetCorner(0xFFFFFFFFu), {0, 0, 0});
}

TEST(BoundingBox, RayThroughTheBox)
{
    vector3 nearP(-9, -9, -9);
    vector3 farP(-9, -9, -9);
    i32 nearFace = -1;
    i32 farFace = -1;
    // The direction has length 1 and the origin is one unit off, so the near point is at parameter
    // 1 and the far one at 2.
    ASSERT_TRUE(kUnit.IntersectRay({-1, 0.5f, 0.5f}, {1, 0, 0}, nearP, nearFace, farP, farFace));
    ExpectVecEq(nearP, {0, 0.5f, 0.5f});
    ExpectVecEq(farP, {1, 0.5f, 0.5f});
    EXPECT_EQ(nearFace, 1);
    EXPECT_EQ(farFace, 2);

    // The other way: hits the max face first.
    ASSERT_TRUE(kUnit.IntersectRay({2, 0.5f, 0.5f}, {-1, 0, 0}, nearP, nearFace, farP, farFace));
    EXPECT_EQ(nearFace, 2);
    EXPECT_EQ(farFace, 1);
    ExpectVecEq(nearP, {1, 0.5f, 0.5f});

    // Pointing away: fails and leaves the points alone.
    nearP = farP = {-9, -9, -9};
    EXPECT_FALSE(kUnit.IntersectRay({-1, 0.5f, 0.5f}, {-1, 0, 0}, nearP, nearFace, farP, farFace));
    ExpectVecEq(nearP, {-9, -9, -9});
    ExpectVecEq(farP, {-9, -9, -9});

    // Missing beside the box.
    EXPECT_FALSE(kUnit.IntersectRay({-1, 2, 0.5f}, {1, 0, 0}, nearP, nearFace, farP, farFace));
    // The ray is within the box's y range for parameters 1/3 to 2/3 but within its x range for 1
    // to 2. The spans do not meet, so it passes by.
    EXPECT_FALSE(kUnit.IntersectRay({-1, -1, 0.5f}, {1, 3, 0}, nearP, nearFace, farP, farFace));

    // Diagonal through an edge region: y decides the near face.
    ASSERT_TRUE(kUnit.IntersectRay({0.5f, -1, 0.5f}, {0, 1, 0}, nearP, nearFace, farP, farFace));
    // The ray runs straight up y, so it enters through the min y face and leaves through the max y
    // face.
    EXPECT_EQ(nearFace, 3);
    EXPECT_EQ(farFace, 4);
}

TEST(BoundingBox, ZeroDirectionAndInsideOrigins)
{
    vector3 nearP;
    vector3 farP;
    i32 nearFace = -1;
    i32 farFace = -1;
    const vector3 inside(0.5f, 0.5f, 0.5f);
    // Without a direction the test comes down to the origin itself: inside, both points are the
    // origin and no face is named; outside, it fails.
    ASSERT_TRUE(kUnit.IntersectRay(inside, {0, 0, 0}, nearP, nearFace, farP, farFace));
    ExpectVecEq(nearP, inside);
    ExpectVecEq(farP, inside);
    EXPECT_EQ(nearFace, 0);
    EXPECT_EQ(farFace, 0);
    EXPECT_FALSE(kUnit.IntersectRay({2, 0.5f, 0.5f}, {0, 0, 0}, nearP, nearFace, farP, farFace));

    // From inside the near point lies behind the origin.
    ASSERT_TRUE(kUnit.IntersectRay(inside, {1, 0, 0}, nearP, nearFace, farP, farFace));
    // The near point has parameter -0.5. It is still reported because the far point lies ahead; a
    // box wholly behind the origin fails.
    ExpectVecEq(nearP, {0, 0.5f, 0.5f});
    ExpectVecEq(farP, {1, 0.5f, 0.5f});
}

TEST(BoundingBox, SegmentFormsTestTheWholeLine)
{
    vector3 nearP;
    vector3 farP;
    i32 nearFace = 0;
    i32 farFace = 0;
    // The segment ends before the box, the line still meets it.
    ASSERT_TRUE(kUnit.IntersectSegment({-3, 0.5f, 0.5f}, {-2, 0.5f, 0.5f}, nearP, farP));
    ExpectVecEq(nearP, {0, 0.5f, 0.5f});
    ExpectVecEq(farP, {1, 0.5f, 0.5f});
    // Running down z, the line enters through the max face 6 and leaves through the min face 5.
    ASSERT_TRUE(kUnit.IntersectSegment({0.5f, 0.5f, 3}, {0.5f, 0.5f, 2}, nearP, nearFace, farP, farFace));
    EXPECT_EQ(nearFace, 6);
    EXPECT_EQ(farFace, 5);
    EXPECT_FALSE(kUnit.IntersectSegment({-3, 2, 0.5f}, {-2, 2, 0.5f}, nearP, farP));
}

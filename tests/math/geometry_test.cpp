/*
 * Pins down the results and borders of the maths helpers: angles, rounding, random numbers, then
 * lines, circles, triangles and polygons in the plane, and lines against triangles, quads and
 * cylinders in space. Many helpers return whether there is a result and write it through a
 * reference; outputs are preset to values such as 9 to show that a failure leaves them alone. Line
 * forms go on past their two points, segment forms do not. Whether touching counts differs from
 * helper to helper, so the border cases here are the rule to keep.
 */
#include "math/Geometry.h"
#include "foundation/Random.h"
#include "math_test_util.h"

#include <cmath>

#include <gtest/gtest.h>

using ziztest::ExpectVec2Eq;
using ziztest::ExpectVecEq;
using ziztest::ExpectVecNear;

TEST(Geometry, TurnAngleTowardsTheShortWay)
{
    // Where the short way crosses the wrap, current is shifted by a full turn first and the result
    // is not folded back: 350 to 10 becomes -10 + 5 = -5, and 10 to 350 becomes 370 - 5 = 365. A
    // target within one step is reached exactly, as with 10 to 12, and a gap of just 180 goes
    // straight towards the target.
    struct Case {
        f32 current, target, step, want;
    } cases[] = {
        {350, 10, 5, -5}, {10, 350, 5, 365}, {10, 12, 5, 12}, {0, 180, 5, 5},
        {-170, 170, 5, 185}, {10, 10, 5, 10}, {180, 0, 5, 175}, {100, 50, 20, 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(math::TurnAngleTowards(c.current, c.target, c.step), c.want)
            << c.current << " -> " << c.target;
    }
}

TEST(Geometry, AngleDistance)
{
    // The difference is taken modulo 360 and, above 180, counted from the other side: 720 to 45 is
    // 675, then 315, then 45. For -1e9 the remainder is 280, which gives 80. Floats of that size
    // are 64 apart, so taking off 360 again and again would not arrive there.
    struct Case {
        f32 a, b, want;
    } cases[] = {
        {350, 10, 20}, {-90, 90, 180}, {720, 45, 45}, {0, 0, 0}, {-1, 1, 2}, {90, -270, 0}, {-1e9f, 0, 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(math::AngleDistance(c.a, c.b), c.want) << c.a << ", " << c.b;
    }
    // An infinite angle has no remainder, so the answer is NaN. The point is that the call returns
    // at all.
    EXPECT_TRUE(std::isnan(math::AngleDistance(-INFINITY, 0))); // ends
}

TEST(Geometry, SmallNumberHelpers)
{
    EXPECT_EQ(math::Min(1, 2), 1.0f);
    EXPECT_EQ(math::Min(2, 1), 1.0f);
    EXPECT_EQ(math::Sign(-7), -1);
    EXPECT_EQ(math::Sign(0), 0);
    EXPECT_EQ(math::Sign(3), 1);
    // Halves round away from zero. Values beyond the range of i32 stop at its limits and NaN gives
    // 0; a plain cast of these would be undefined.
    struct Case {
        f32 in;
        i32 want;
    } rounds[] = {
        {2.5f, 3}, {-2.5f, -3}, {-2.4f, -2}, {0.4f, 0}, {-0.0f, 0}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN},
        {NAN, 0},
    };
    for (const Case& c : rounds) {
        EXPECT_EQ(math::Round(c.in), c.want) << c.in;
    }
}

TEST(Geometry, RandomFloatUsesTheEngineSource)
{
    // The seed fixes the sequence: the first two draws are 41 and 18467, divided by 10000 and
    // scaled by the argument.
    Kelb::SRand(1);
    EXPECT_EQ(math::RandomFloat(1), 41.0f / 10000.0f);
    EXPECT_EQ(math::RandomFloat(2), 18467.0f / 10000.0f * 2);
    for (int i = 0; i < 1000; ++i) {
        f32 v = math::RandomFloat(1);
        ASSERT_GE(v, 0.0f);
        // The largest draw is 32767, so an argument of 1 reaches 3.2767 and not 1.
        ASSERT_LE(v, 3.2767f);
    }
    // The generator is shared, so it is put back to the seed's start.
    Kelb::SRand(1);
}

TEST(Geometry, ProjectionsAndDistances)
{
    const vector2 a(0, 0);
    const vector2 b(4, 0);
    EXPECT_EQ(math::LineParameter({1, 3}, a, b), 0.25f);
    vector2 out;
    EXPECT_TRUE(math::ProjectOnLine({-2, 3}, a, b, out));
    ExpectVec2Eq(out, {-2, 0});
    out = {9, 9};
    // The parameter is -2 / 4 = -0.5. The line form accepts it, the segment form refuses and
    // writes nothing. A parameter of exactly 1, tested next, still belongs to the segment.
    EXPECT_FALSE(math::ProjectOnSegment({-2, 3}, a, b, out));
    ExpectVec2Eq(out, {9, 9});
    EXPECT_TRUE(math::ProjectOnSegment({4, 3}, a, b, out));
    ExpectVec2Eq(out, {4, 0});
    vector3 o3;
    EXPECT_TRUE(math::ProjectOnLine3({1, 5, 2}, {0, 0, 0}, {0, 2, 0}, o3));
    ExpectVecEq(o3, {0, 5, 0});

    // The foot lies beyond a, but a line has no ends, so this is the plain height 3.
    EXPECT_EQ(math::DistanceToLine({-2, 3}, a, b), 3.0f);
    EXPECT_EQ(math::DistanceToLine3({3, 0, 4}, {0, 0, 0}, {0, 1, 0}), 5.0f);
    // Beyond an end the distance is measured to that end: 3 across and 4 up give 5. The next case
    // does the same at b.
    EXPECT_EQ(math::DistanceToSegment({-3, 4}, a, b), 5.0f);
    EXPECT_EQ(math::DistanceToSegment({7, 4}, a, b), 5.0f);
    EXPECT_EQ(math::DistanceToSegment({2, 4}, a, b), 4.0f);
    // Equal ends give no direction to project on, so the distance to the point itself is taken.
    EXPECT_EQ(math::DistanceToSegment({3, 4}, a, a), 5.0f); // a point
    vector2 r;
    // The result comes back both in r and as a reference to r, so calls can be nested.
    EXPECT_EQ(&math::Reflect(r, {1, 3}, a, b), &r);
    ExpectVec2Eq(r, {1, -3});
}

TEST(Geometry, OrientationBetweenAndTriangles)
{
    // The sign tells the side of the line from the second point to the third: 1 on the left, -1 on
    // the right, 0 on the line, even past its points.
    EXPECT_EQ(math::Orientation({0, 1}, {0, 0}, {1, 0}), 1);
    EXPECT_EQ(math::Orientation({0, -1}, {0, 0}, {1, 0}), -1);
    EXPECT_EQ(math::Orientation({5, 0}, {0, 0}, {1, 0}), 0);

    // The ends may come in either order and belong to the range.
    EXPECT_TRUE(math::IsBetween({2, 0}, {4, 0}, {0, 0}));
    EXPECT_TRUE(math::IsBetween({4, 0}, {0, 0}, {4, 0}));
    EXPECT_FALSE(math::IsBetween({5, 0}, {0, 0}, {4, 0}));
    EXPECT_TRUE(math::IsBetween({1, 3}, {1, 4}, {1, 0})); // vertical: by y
    EXPECT_FALSE(math::IsBetween({1, 5}, {1, 4}, {1, 0}));

    const vector2 t0(0, 0);
    const vector2 t1(4, 0);
    const vector2 t2(0, 4);
    // Both windings are accepted, but a point on an edge is outside.
    EXPECT_TRUE(math::PointInTriangle({1, 1}, t0, t1, t2));
    EXPECT_TRUE(math::PointInTriangle({1, 1}, t0, t2, t1));
    EXPECT_FALSE(math::PointInTriangle({2, 0}, t0, t1, t2)); // on an edge
    EXPECT_FALSE(math::PointInTriangle({3, 3}, t0, t1, t2));
}

TEST(Geometry, SolveQuadraticGivesTheSmallerRoot)
{
    f32 root = 99;
    // The roots are 1 and 2.
    EXPECT_TRUE(math::SolveQuadratic(1, -3, 2, root));
    EXPECT_EQ(root, 1.0f);
    // The same roots, but dividing by a negative a swaps which sign of the square root gives the
    // smaller one.
    EXPECT_TRUE(math::SolveQuadratic(-1, 3, -2, root)); // negative a: still the smaller
    EXPECT_EQ(root, 1.0f);
    // A double root counts as a solution; a negative discriminant, as in the last case, fails and
    // leaves root alone.
    EXPECT_TRUE(math::SolveQuadratic(1, -2, 1, root));
    EXPECT_EQ(root, 1.0f);
    root = 99;
    EXPECT_FALSE(math::SolveQuadratic(1, 0, 1, root));
    EXPECT_EQ(root, 99.0f);
}

TEST(Geometry, CirclesRectsAndTriangles)
{
    // The centres are 1.5 apart, less than the radii's sum of 2. At exactly 2 the circles no
    // longer overlap.
    EXPECT_TRUE(math::CirclesOverlap({0, 0}, 1, {1.5f, 0}, 1));
    EXPECT_FALSE(math::CirclesOverlap({0, 0}, 1, {2, 0}, 1)); // touching
    EXPECT_TRUE(math::CircleIntersectsRect({5, 5}, 1, {0, 0}, {10, 10}));
    EXPECT_TRUE(math::CircleIntersectsRect({-0.5f, 5}, 1, {0, 0}, {10, 10}));
    // The nearest point of the rectangle is exactly one radius away, which does not count.
    EXPECT_FALSE(math::CircleIntersectsRect({-1, 5}, 1, {0, 0}, {10, 10}));
    // At a corner the true distance decides: it is about 1.414, so 1.4 misses and 1.5 hits.
    // Growing the rectangle by the radius would wrongly accept both.
    EXPECT_FALSE(math::CircleIntersectsRect({-1, -1}, 1.4f, {0, 0}, {10, 10}));
    EXPECT_TRUE(math::CircleIntersectsRect({-1, -1}, 1.5f, {0, 0}, {10, 10}));

    EXPECT_TRUE(math::SegmentTouchesCircle({0, 0}, {4, 0}, {2, 1}, 1)); // touching counts
    EXPECT_FALSE(math::SegmentTouchesCircle({0, 0}, {4, 0}, {2, 1.5f}, 1));
    // A segment of no length is treated as a point.
    EXPECT_TRUE(math::SegmentTouchesCircle({2, 0}, {2, 0}, {2, 1}, 1));
    EXPECT_FALSE(math::SegmentTouchesCircle({2, 0}, {2, 0}, {2, 2}, 1));

    const vector2 a(0, 0);
    const vector2 b(10, 0);
    const vector2 c(0, 10);
    // The nearest edges are 2 away and the radius is 0.5, so testing the edges alone would miss
    // this.
    EXPECT_TRUE(math::TriangleTouchesCircle({2, 2}, 0.5f, a, b, c)); // inside, away from the edges
    EXPECT_TRUE(math::TriangleTouchesCircle({5, -0.5f}, 1, a, b, c));
    // The centre is (8 + 8 - 10) / 1.414, about 4.2, from the long edge.
    EXPECT_FALSE(math::TriangleTouchesCircle({8, 8}, 1, a, b, c));
}

TEST(Geometry, IntersectLines)
{
    vector2 out(9, 9);
    EXPECT_TRUE(math::IntersectLines({0, 0}, {1, 1}, {0, 2}, {1, 1}, out));
    ExpectVec2Eq(out, {1, 1});
    EXPECT_TRUE(math::IntersectLines({0, 0}, {1, 0}, {5, 5}, {5, 6}, out)); // beyond the points
    ExpectVec2Eq(out, {5, 0});
    out = {9, 9};
    // Parallel lines have no crossing, and out is not written.
    EXPECT_FALSE(math::IntersectLines({0, 0}, {1, 0}, {0, 1}, {1, 1}, out));
    ExpectVec2Eq(out, {9, 9});
}

TEST(Geometry, IntersectLineCircle)
{
    vector2 first;
    vector2 second;
    ASSERT_EQ(math::IntersectLineCircle({0, 0}, {10, 0}, {5, 0}, 2, first, second), 2);
    // The point farther along the line's direction comes first.
    ExpectVec2Eq(first, {7, 0});
    ExpectVec2Eq(second, {3, 0});
    // A line that just touches the circle gives one point.
    ASSERT_EQ(math::IntersectLineCircle({0, 2}, {10, 2}, {5, 0}, 2, first, second), 1);
    ExpectVec2Eq(first, {5, 2});
    ASSERT_EQ(math::IntersectLineCircle({0, 0}, {1, 0}, {5, 0}, 2, first, second), 2); // unbounded
    ExpectVec2Eq(first, {7, 0});
    ExpectVec2Eq(second, {3, 0});
    EXPECT_EQ(math::IntersectLineCircle({0, 3}, {10, 3}, {5, 0}, 2, first, second), 0);
    // Two equal points give no direction, so the count is 0 even though the point is the circle's
    // centre.
    EXPECT_EQ(math::IntersectLineCircle({5, 0}, {5, 0}, {5, 0}, 2, first, second), 0); // no line
}

TEST(Geometry, IntersectSegments)
{
    // A count of 2 means the segments lie on one line and share a stretch, given by its two ends:
    // 0..4 and 1..6 share 1..4. Sharing one end gives 1. In the vertical case the stretch runs
    // from 3 to 1, in the direction of the second segment.
    struct Case {
        vector2 a1, a2, b1, b2;
        i32 count;
        vector2 first, second;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 1, {1, 1}, {}},
        {{0, 0}, {4, 0}, {1, 0}, {6, 0}, 2, {1, 0}, {4, 0}},
        {{0, 0}, {4, 0}, {4, 0}, {6, 0}, 1, {4, 0}, {}},
        {{0, 0}, {4, 0}, {0, 1}, {4, 1}, 0, {}, {}},       // parallel
        {{0, 0}, {4, 0}, {5, 0}, {6, 0}, 0, {}, {}},       // collinear apart
        {{0, 0}, {1, 1}, {3, 0}, {2, 1}, 0, {}, {}},       // crossing beyond the ends
        {{0, 0}, {0, 4}, {0, 3}, {0, 1}, 2, {0, 3}, {0, 1}}, // vertical: parameters on y
        {{2, 0}, {2, 0}, {0, 0}, {4, 0}, 1, {2, 0}, {}},   // a point on the other
        {{0, 0}, {4, 0}, {5, 0}, {5, 0}, 0, {}, {}},       // a point off it
        {{1, 1}, {1, 1}, {1, 1}, {1, 1}, 1, {1, 1}, {}},   // two equal points
        {{1, 1}, {1, 1}, {1, 2}, {1, 2}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        vector2 first(-9, -9);
        vector2 second(-9, -9);
        ASSERT_EQ(math::IntersectSegments(c.a1, c.a2, c.b1, c.b2, &first, &second), c.count)
            << c.a1.x << "," << c.a1.y << " " << c.b1.x << "," << c.b1.y;
        // Only as many outputs as the count says are compared; the empty entries in the table are
        // not expected values.
        if (c.count >= 1) {
            ExpectVec2Eq(first, c.first);
        }
        if (c.count == 2) {
            ExpectVec2Eq(second, c.second);
        }
        // Without outputs the count is the same.
        EXPECT_EQ(math::IntersectSegments(c.a1, c.a2, c.b1, c.b2, nullptr, nullptr), c.count);
    }
}

TEST(Geometry, PolygonsOverlap)
{
    const vector2 square[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // The vector after the count shifts its polygon. The squares share the edge at x 2, and that
    // is an overlap.
    EXPECT_TRUE(math::PolygonsOverlap(square, 4, {0, 0}, square, 4, {2, 0})); // touching
    EXPECT_FALSE(math::PolygonsOverlap(square, 4, {0, 0}, square, 4, {3, 0}));
    EXPECT_TRUE(math::PolygonsOverlap(square, 4, {0, 0}, square, 4, {1, 1}));
    // A triangle whose diagonal edge is the only separating axis.
    const vector2 tri[3] = {{0, 0}, {2, 0}, {0, 2}};
    // The diagonal is x + y = 2, and the square's nearest corner has 1.1 + 1.1 = 2.2. Their x and
    // y ranges overlap, so the two axes alone would report a hit. At 0.9 the sum is 1.8 and they
    // meet.
    EXPECT_FALSE(math::PolygonsOverlap(tri, 3, {0, 0}, square, 4, {1.1f, 1.1f}));
    EXPECT_TRUE(math::PolygonsOverlap(tri, 3, {0, 0}, square, 4, {0.9f, 0.9f}));
    const vector2 point[1] = {{1, 1}};
    EXPECT_TRUE(math::PolygonsOverlap(point, 1, {0, 0}, square, 4, {0, 0}));
    EXPECT_FALSE(math::PolygonsOverlap(point, 1, {5, 0}, square, 4, {0, 0}));
    // A polygon without points overlaps nothing.
    EXPECT_FALSE(math::PolygonsOverlap(point, 0, {0, 0}, square, 4, {0, 0}));
}

TEST(Geometry, SweepCircleSegment)
{
    const vector2 a(-2, 0);
    const vector2 b(2, 0);
    f32 time = -1;
    vector2 contact(9, 9);
    // The circle touches when its centre is one radius above the segment: (5 - 1) / 10 = 0.4. The
    // contact is the point on the segment, not the centre.
    ASSERT_TRUE(math::SweepCircleSegment({0, 5}, 1, {0, -10}, a, b, 1, time, contact));
    EXPECT_FLOAT_EQ(time, 0.4f);
    ExpectVec2Eq(contact, {0, 0});

    time = -1;
    // At speed 3 the touch comes at 4 / 3, past the limit of 1, so the call fails and keeps time.
    // A limit of 2 lets the same sweep succeed.
    EXPECT_FALSE(math::SweepCircleSegment({0, 5}, 1, {0, -3}, a, b, 1, time, contact));
    EXPECT_EQ(time, -1.0f);
    ASSERT_TRUE(math::SweepCircleSegment({0, 5}, 1, {0, -3}, a, b, 2, time, contact));
    EXPECT_FLOAT_EQ(time, 1.3333334f);

    // Passing beside the segment's end, or moving along it, misses.
    EXPECT_FALSE(math::SweepCircleSegment({5, 5}, 1, {0, -10}, a, b, 1, time, contact));
    EXPECT_FALSE(math::SweepCircleSegment({-5, 5}, 1, {1, 0}, a, b, 10, time, contact));
}

TEST(Geometry, CircleSegmentContact)
{
    vector2 contact;
    // The two points give a direction and no limit: the contact is far beyond the second one.
    ASSERT_TRUE(math::CircleSegmentContact({0, 5}, {0, 4}, 1, {-2, 0}, {2, 0}, contact));
    ExpectVec2Eq(contact, {0, 0});
    // Beside the end, but within the radius of it.
    ASSERT_TRUE(math::CircleSegmentContact({2.5f, 5}, {2.5f, 4}, 1, {-2, 0}, {2, 0}, contact));
    // The contact stays at 2.5, half a unit past the end, and is not pulled back to it. At x 4 the
    // gap of 2 exceeds the radius.
    ExpectVec2Eq(contact, {2.5f, 0});
    EXPECT_FALSE(math::CircleSegmentContact({4, 5}, {4, 4}, 1, {-2, 0}, {2, 0}, contact));
    EXPECT_FALSE(math::CircleSegmentContact({0, 5}, {1, 5}, 1, {-2, 0}, {2, 0}, contact)); // parallel, far
}

TEST(Geometry, LineTriangleIsOneSided)
{
    const vector3 t0(0, 0, 0);
    const vector3 t1(4, 0, 0);
    const vector3 t2(0, 4, 0);
    vector3 hit(9, 9, 9);
    // Seen from +z the corners run anticlockwise, so that is the front side.
    ASSERT_TRUE(math::IntersectLineTriangle({1, 1, 5}, {1, 1, -5}, t0, t1, t2, hit));
    ExpectVecEq(hit, {1, 1, 0});
    EXPECT_FALSE(math::IntersectLineTriangle({1, 1, -5}, {1, 1, 5}, t0, t1, t2, hit)); // back side
    EXPECT_FALSE(math::IntersectLineTriangle({1, 1, 5}, {1, 1, -5}, t0, t2, t1, hit)); // other winding
    EXPECT_FALSE(math::IntersectLineTriangle({3, 3, 5}, {3, 3, -5}, t0, t1, t2, hit)); // outside
    // Edges count here, unlike in PointInTriangle.
    EXPECT_TRUE(math::IntersectLineTriangle({2, 0, 5}, {2, 0, -5}, t0, t1, t2, hit));  // on an edge
    hit = {9, 9, 9};
    EXPECT_FALSE(math::IntersectLineTriangle({0, 0, 1}, {1, 0, 1}, t0, t1, t2, hit)); // parallel
    ExpectVecEq(hit, {9, 9, 9});
    // Hits behind from count for the line.
    EXPECT_TRUE(math::IntersectLineTriangle({1, 1, 5}, {1, 1, 6}, t0, t1, t2, hit));
}

TEST(Geometry, SegmentTriangleNeedsTheHitOnTheSegment)
{
    const vector3 t0(0, 0, 0);
    const vector3 t1(4, 0, 0);
    const vector3 t2(0, 4, 0);
    vector3 hit;
    // The plane is met at parameter 5, where x is 0.5 + 5 * 0.3 = 2. The line form below takes the
    // same points and hits.
    EXPECT_FALSE(math::IntersectSegmentTriangle({0.5f, 0.5f, 5}, {0.8f, 0.5f, 4}, t0, t1, t2, hit));
    ASSERT_TRUE(math::IntersectLineTriangle({0.5f, 0.5f, 5}, {0.8f, 0.5f, 4}, t0, t1, t2, hit));
    ExpectVecNear(hit, {2, 0.5f, 0}, 1e-6f);
    EXPECT_TRUE(math::IntersectSegmentTriangle({1, 1, 5}, {1, 1, -5}, t0, t1, t2, hit));
    // With the start included and the end excluded, a path split exactly at the triangle reports
    // the hit once and not twice.
    EXPECT_FALSE(math::IntersectSegmentTriangle({1, 1, 5}, {1, 1, 0}, t0, t1, t2, hit)); // t = 1 excluded
    EXPECT_TRUE(math::IntersectSegmentTriangle({1, 1, 0}, {1, 1, -5}, t0, t1, t2, hit)); // t = 0 included
}

TEST(Geometry, LineQuad)
{
    // Strip order: c0 c1 on one side, c2 c3 on the other.
    const vector3 c0(0, 0, 0);
    const vector3 c1(2, 0, 0);
    const vector3 c2(0, 2, 0);
    const vector3 c3(2, 2, 0);
    vector3 hit;
    vector3 normal;
    // The quad is cut along c1 c2, where x + y = 2. This point is in one half and the next one, at
    // 1.5,1.5, in the other.
    ASSERT_TRUE(math::IntersectLineQuad({0.5f, 0.5f, 3}, {0.5f, 0.5f, 2}, c0, c1, c2, c3, hit, &normal));
    ExpectVecEq(hit, {0.5f, 0.5f, 0});
    ExpectVecEq(normal, {0, 0, 1});
    // The normal may be left out by passing null.
    ASSERT_TRUE(math::IntersectLineQuad({1.5f, 1.5f, 3}, {1.5f, 1.5f, 2}, c0, c1, c2, c3, hit, nullptr));
    ExpectVecEq(hit, {1.5f, 1.5f, 0});
    EXPECT_FALSE(math::IntersectLineQuad({2.5f, 1.5f, 3}, {2.5f, 1.5f, 2}, c0, c1, c2, c3, hit, &normal));
    // A line starting behind the quad misses it, as with the single triangle.
    EXPECT_FALSE(math::IntersectLineQuad({1.5f, 1.5f, -3}, {1.5f, 1.5f, 2}, c0, c1, c2, c3, hit, &normal));
}

TEST(Geometry, PointAgainstCylinder)
{
    // Axis along z from 0 to 4, radius 1.
    const vector3 a(0, 0, 0);
    const vector3 b(0, 0, 4);
    vector3 contact(9, 9, 9);
    vector3 normal;
    // The point enters the side where x equals the radius, and the normal points from the axis
    // outwards.
    ASSERT_TRUE(math::SweepPointCylinder({3, 0, 2}, {-3, 0, 2}, a, b, 1, contact, normal));
    ExpectVecEq(contact, {1, 0, 2});
    ExpectVecEq(normal, {1, 0, 0});
    ASSERT_TRUE(math::SweepPointCylinder({0, -3, 0.3f}, {0, 3, 0.3f}, a, b, 1, contact, normal));
    ExpectVecEq(contact, {0, -1, 0.3f});
    ExpectVecEq(normal, {0, -1, 0});

    contact = {9, 9, 9};
    EXPECT_FALSE(math::SweepPointCylinder({3, 0, 2}, {2, 0, 2}, a, b, 1, contact, normal)); // stops short
    EXPECT_FALSE(math::SweepPointCylinder({3, 0, 5}, {-3, 0, 5}, a, b, 1, contact, normal)); // past the end
    EXPECT_FALSE(math::SweepPointCylinder({3, 2, 2}, {-3, 2, 2}, a, b, 1, contact, normal)); // misses
    // This path goes through both end faces and still misses: the side alone is tested.
    EXPECT_FALSE(math::SweepPointCylinder({0, 0, -3}, {0, 0, 5}, a, b, 1, contact, normal)); // along the axis
    // None of the four misses above may write the contact.
    ExpectVecEq(contact, {9, 9, 9});

    // The line form takes contacts beyond `to`.
    ASSERT_TRUE(math::IntersectLineCylinder({3, 0, 2}, {2, 0, 2}, a, b, 1, contact, normal));
    ExpectVecEq(contact, {1, 0, 2});
    EXPECT_FALSE(math::IntersectLineCylinder({-3, 0, 2}, {-4, 0, 2}, a, b, 1, contact, normal)); // behind
}

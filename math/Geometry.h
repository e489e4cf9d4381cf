// Free geometry helpers: angles, 2-D and 3-D points, lines, segments,
// circles, triangles, polygons and swept shapes. Angles are in degrees.
#pragma once
#include "math/Vector.h"

namespace math {

// current moved toward target by at most step, the short way round; not wrapped.
f32 TurnAngleTowards(f32 current, f32 target, f32 step);

// One-sided test of the infinite line through from and to against the
// triangle; hit is written whenever the line is not parallel to the plane.
bool IntersectLineTriangle(const vector3& from, const vector3& to, const vector3& t0, const vector3& t1,
                           const vector3& t2, vector3& hit);
// As above, with the hit's parameter along from -> to in [0, 1).
bool IntersectSegmentTriangle(const vector3& from, const vector3& to, const vector3& t0, const vector3& t1,
                              const vector3& t2, vector3& hit);

f32 Min(const f32& a, const f32& b);
i32 Sign(i32 value);
// Halves round away from zero.
i32 Round(f32 value);
// Kelb::Rand() / 10000 x scale: up to 3.2767 x scale.
f32 RandomFloat(f32 scale);
// In [0, 180].
f32 AngleDistance(f32 a, f32 b);

// Parameter of p's projection on the line a -> b.
f32 LineParameter(const vector2& p, const vector2& a, const vector2& b);
bool ProjectOnLine(const vector2& p, const vector2& a, const vector2& b, vector2& out);
bool ProjectOnLine3(const vector3& p, const vector3& a, const vector3& b, vector3& out);
// False (out untouched) when the projection falls outside the segment.
bool ProjectOnSegment(const vector2& p, const vector2& a, const vector2& b, vector2& out);
f32 DistanceToLine(const vector2& p, const vector2& a, const vector2& b);
f32 DistanceToLine3(const vector3& p, const vector3& a, const vector3& b);
f32 DistanceToSegment(const vector2& p, const vector2& a, const vector2& b);
// p mirrored across the line through a and b.
vector2& Reflect(vector2& out, const vector2& p, const vector2& a, const vector2& b);
// 1 when p lies left of a -> b, -1 right of it, 0 on the line.
i32 Orientation(const vector2& p, const vector2& a, const vector2& b);
// For points on one line: p between a and b, ends included.
bool IsBetween(const vector2& p, const vector2& a, const vector2& b);
// Strictly inside, either winding.
bool PointInTriangle(const vector2& p, const vector2& a, const vector2& b, const vector2& c);
// Smaller root of a t^2 + b t + c.
bool SolveQuadratic(f32 a, f32 b, f32 c, f32& root);

bool CirclesOverlap(const vector2& c1, f32 r1, const vector2& c2, f32 r2);
bool CircleIntersectsRect(const vector2& centre, f32 r, const vector2& min, const vector2& max);
bool SegmentTouchesCircle(const vector2& a, const vector2& b, const vector2& centre, f32 r);
bool TriangleTouchesCircle(const vector2& centre, f32 r, const vector2& a, const vector2& b, const vector2& c);

// Intersection of the infinite lines; false when parallel.
bool IntersectLines(const vector2& a1, const vector2& a2, const vector2& b1, const vector2& b2, vector2& out);
// Number of points where the infinite line through a and b meets the circle.
i32 IntersectLineCircle(const vector2& a, const vector2& b, const vector2& centre, f32 r, vector2& first,
                        vector2& second);
// 0, 1 or 2 (collinear overlap) points; either output may be null.
i32 IntersectSegments(const vector2& a1, const vector2& a2, const vector2& b1, const vector2& b2, vector2* first,
                      vector2* second);
// Separating-axis test of two convex polygons at their offsets; touching overlaps.
// A polygon without vertices overlaps nothing.
bool PolygonsOverlap(const vector2* a, u32 countA, const vector2& offsetA, const vector2* b, u32 countB,
                     const vector2& offsetB);

// Contact of a circle whose centre moves along the line centre -> through with the segment a-b.
bool CircleSegmentContact(const vector2& centre, const vector2& through, f32 r, const vector2& a, const vector2& b,
                          vector2& contact);
// First time in [0, maxTime) at which the moving circle touches the segment.
bool SweepCircleSegment(const vector2& centre, f32 r, const vector2& velocity, const vector2& a, const vector2& b,
                        f32 maxTime, f32& time, vector2& contact);
// First contact of a point moving from -> to with the cylinder of radius r around axisA-axisB.
bool SweepPointCylinder(const vector3& from, const vector3& to, const vector3& axisA, const vector3& axisB, f32 r,
                        vector3& contact, vector3& normal);
// As above for any time t >= 0.
bool IntersectLineCylinder(const vector3& from, const vector3& to, const vector3& axisA, const vector3& axisB, f32 r,
                           vector3& contact, vector3& normal);
// The line against the quad of triangles (c0, c1, c2) and (c1, c3, c2); the
// unit face normal goes to normal when it is given.
bool IntersectLineQuad(const vector3& from, const vector3& to, const vector3& c0, const vector3& c1,
                       const vector3& c2, const vector3& c3, vector3& hit, vector3* normal);

} // namespace math

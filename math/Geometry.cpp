/*
 * Collects the plane and space geometry helpers: angles in degrees, projections on lines, and
 * intersection, overlap and sweep tests. Most work with a parameter along a -> b or from -> to
 * that is 0 at the first point and 1 at the second; line versions leave it open and segment
 * versions limit it. Triangle and quad tests share one plane-based routine, circle sweeps share
 * one quadratic, and the cylinder tests differ by a flag. The functions keep no state between
 * calls.
 */
#include "math/Geometry.h"

#include "foundation/Random.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace math {

f32 TurnAngleTowards(f32 current, f32 target, f32 step)
{
    // Takes the short way round by shifting current a full turn. From 350 towards 10 with step 5,
    // current becomes -10 and the result is -5, so the result can lie outside 0 to 360.
    if (std::fabs(current - target) > 180.0f) {
        current += (current < target) ? 360.0f : -360.0f;
    }
    if (target > current) {
        // Clamping to the target prevents overshoot when step exceeds the remaining angle.
        return std::min(target, current + step);
    }
    if (current > target) {
        return std::max(target, current - step);
    }
    return current;
}

namespace {

// The triangle's plane and its three inward edge planes.
struct TrianglePlanes {
    vector3 n;
    // Offsets are chosen so that normal.dot(p) + offset is the signed distance of p, zero on the
    // plane.
    f32 dist;
    vector3 edge[3];
    f32 edgeDist[3];
};

TrianglePlanes PlanesOf(const vector3& t0, const vector3& t1, const vector3& t2)
{
    TrianglePlanes p;
    // The winding decides the front side: (0,0,0), (1,0,0), (0,1,0) gives the normal (0,0,1).
    p.n = (t1 - t0).cross(t2 - t0).normalize();
    p.dist = -p.n.dot(t0);
    const vector3* corner[3] = {&t0, &t1, &t2};
    for (int i = 0; i < 3; ++i) {
        const vector3& a = *corner[i];
        const vector3& b = *corner[(i + 1) % 3];
        // Normal cross edge points to the inside for either winding, because the normal flips with
        // it. In the example above the first edge gives (0,1,0), towards the third corner.
        p.edge[i] = p.n.cross(b - a).normalize();
        p.edgeDist[i] = -p.edge[i].dot(a);
    }
    return p;
}

// Shared by the line and segment tests; t is the hit's parameter along from -> to.
bool LineTriangle(const vector3& from, const vector3& to, const TrianglePlanes& p, vector3& hit, f32& t)
{
    const vector3 d = to - from;
    const f32 nd = p.n.dot(d);
    // The line runs parallel to the plane, so the division below would have no result.
    if (nd == 0.0f) {
        return false;
    }
    const f32 side = p.n.dot(from) + p.dist;
    // Both outputs are written before the remaining tests, so a caller may not rely on hit keeping
    // its old value after false.
    t = -side / nd;
    hit = from + d * t;
    // Only a start on the front side or on the plane counts, which makes the triangle one-sided.
    // The negated comparison rejects NaN too.
    if (!(side >= 0.0f)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // Zero passes, so hits on an edge or corner count.
        if (!(p.edge[i].dot(hit) + p.edgeDist[i] >= 0.0f)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IntersectLineTriangle(const vector3& from, const vector3& to, const vector3& t0, const vector3& t1,
                           const vector3& t2, vector3& hit)
{
    f32 t = 0.0f;
    // The parameter is ignored, so the hit may lie beyond either point: from z = 2 to z = 1, a
    // triangle at z = 0 facing up is hit at t = 2.
    return LineTriangle(from, to, PlanesOf(t0, t1, t2), hit, t);
}

bool IntersectSegmentTriangle(const vector3& from, const vector3& to, const vector3& t0, const vector3& t1,
                              const vector3& t2, vector3& hit)
{
    f32 t = 0.0f;
    // The end point is excluded, so a path of joined segments does not hit twice at a joint.
    return LineTriangle(from, to, PlanesOf(t0, t1, t2), hit, t) && t >= 0.0f && t < 1.0f;
}

f32 Min(const f32& a, const f32& b) { return a < b ? a : b; }

i32 Sign(i32 value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// Rounds halves away from zero by working on the absolute value: 2.5 gives 3 and -2.5 gives -3.
i32 Round(f32 value)
{
    const f32 r = std::fabs(value) + 0.5f;
    // Out of range the conversion would be undefined: saturate, NaN gives 0.
    if (!(r == r)) {
        return 0;
    }
    if (r >= 2147483648.0f) {
        return value < 0 ? std::numeric_limits<i32>::min() : std::numeric_limits<i32>::max();
    }
    const i32 i = static_cast<i32>(r);
    return value < 0 ? -i : i;
}

f32 RandomFloat(f32 scale) { return static_cast<f32>(Kelb::Rand()) / 10000.0f * scale; }

namespace {

f32 IntoCircle(f32 a)
{
    // Far below 0 a step of 360 no longer changes the float: fold exactly first.
    if (a < -36000.0f) {
        a = std::fmod(a, 360.0f);
    }
    // At most about a hundred steps remain after the fold above.
    while (a < 0.0f) {
        a += 360.0f;
    }
    // Needed after the loop as well: a tiny negative angle plus 360 can round to exactly 360,
    // which must become 0.
    return std::fmod(a, 360.0f);
}

} // namespace

f32 AngleDistance(f32 a, f32 b)
{
    const f32 d = IntoCircle(a) - IntoCircle(b);
    // The two shifted differences cover the wrap at 0. For 350 and 10, d is 340 and the candidates
    // are 340, 20 and 700, so the distance is 20; the result never exceeds 180.
    return std::min({std::fabs(d), std::fabs(d - 360.0f), std::fabs(d + 360.0f)});
}

f32 LineParameter(const vector2& p, const vector2& a, const vector2& b)
{
    const vector2 ab = b - a;
    // Unclamped: below 0 lies before a, above 1 beyond b. The points must differ, since the
    // squared length is the divisor.
    return (p - a).dot(ab) / ab.lengthSquared();
}

bool ProjectOnLine(const vector2& p, const vector2& a, const vector2& b, vector2& out)
{
    out = a + (b - a) * LineParameter(p, a, b);
    return true;
}

bool ProjectOnLine3(const vector3& p, const vector3& a, const vector3& b, vector3& out)
{
    const vector3 ab = b - a;
    const f32 t = (p - a).dot(ab) / ab.lengthSquared();
    out = a + ab * t;
    return true;
}

bool ProjectOnSegment(const vector2& p, const vector2& a, const vector2& b, vector2& out)
{
    const f32 t = LineParameter(p, a, b);
    // The foot must fall on the segment, ends included; otherwise out is left as it was.
    if (t < 0.0f || t > 1.0f) {
        return false;
    }
    out = a + (b - a) * t;
    return true;
}

f32 DistanceToLine(const vector2& p, const vector2& a, const vector2& b)
{
    vector2 q;
    ProjectOnLine(p, a, b, q);
    return (p - q).length();
}

f32 DistanceToLine3(const vector3& p, const vector3& a, const vector3& b)
{
    vector3 q;
    ProjectOnLine3(p, a, b, q);
    return (p - q).length();
}

f32 DistanceToSegment(const vector2& p, const vector2& a, const vector2& b)
{
    if (a == b) {
        return (p - a).length(); // a point, not a segment: no parameter
    }
    const f32 t = LineParameter(p, a, b);
    // Outside the parameter range the nearest point is the end on that side, not the foot on the
    // line.
    if (t < 0.0f) {
        return (p - a).length();
    }
    if (t > 1.0f) {
        return (p - b).length();
    }
    return (p - (a + (b - a) * t)).length();
}

vector2& Reflect(vector2& out, const vector2& p, const vector2& a, const vector2& b)
{
    vector2 q;
    ProjectOnLine(p, a, b, q);
    // The foot q is the midpoint of p and its mirror image: (3, 1) across the x axis has q = (3,
    // 0) and gives (3, -1).
    out = q * 2.0f - p;
    return out;
}

i32 Orientation(const vector2& p, const vector2& a, const vector2& b)
{
    // The sign of the cross product of b - a and p - a. For a = (0, 0), b = (1, 0), the point (0,
    // 1) gives 1, (0, -1) gives -1 and a point on the line gives 0.
    const f32 v = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

namespace {

bool Within(f32 v, f32 a, f32 b) { return (a <= v && v <= b) || (b <= v && v <= a); }

} // namespace

bool IsBetween(const vector2& p, const vector2& a, const vector2& b)
{
    // Compares a single coordinate, so p must already be known to lie on the line; a vertical line
    // has only y to tell its points apart.
    if (a.x == b.x) {
        return Within(p.y, a.y, b.y);
    }
    return Within(p.x, a.x, b.x);
}

bool PointInTriangle(const vector2& p, const vector2& a, const vector2& b, const vector2& c)
{
    const i32 o1 = Orientation(p, a, b);
    const i32 o2 = Orientation(p, b, c);
    const i32 o3 = Orientation(p, c, a);
    // Equal signs mean the same side of all three edges, for either winding. A zero fails, so
    // points on the border are outside.
    return o1 != 0 && o1 == o2 && o2 == o3;
}

// Returns the smaller real root, which the sweeps use as the first contact. The leading
// coefficient must not be zero, and root is untouched when there is no real solution.
bool SolveQuadratic(f32 a, f32 b, f32 c, f32& root)
{
    const f32 d = b * b - (a * 4.0f) * c;
    if (d < 0.0f) {
        return false;
    }
    const f32 h = 0.5f / a;
    if (d == 0.0f) {
        root = -(h * b);
    } else {
        const f32 s = Sqrt(d);
        // A negative a swaps the order of the two roots, so the minimum is taken explicitly. For
        // 1, -3, 2 the roots are 1 and 2 and the result is 1.
        root = std::min((-b - s) * h, (s - b) * h);
    }
    return true;
}

// Circles that merely touch do not overlap.
bool CirclesOverlap(const vector2& c1, f32 r1, const vector2& c2, f32 r2) { return r1 + r2 > (c2 - c1).length(); }

bool CircleIntersectsRect(const vector2& centre, f32 r, const vector2& min, const vector2& max)
{
    // Distance from the centre to the nearest point of the rectangle, per axis; it stays 0 while
    // the centre is within that axis's range.
    f32 dx = 0.0f;
    if (centre.x < min.x) {
        dx = min.x - centre.x;
    } else if (centre.x > max.x) {
        dx = centre.x - max.x;
    }
    f32 dy = 0.0f;
    if (centre.y < min.y) {
        dy = min.y - centre.y;
    } else if (centre.y > max.y) {
        dy = centre.y - max.y;
    }
    // Strict, so touching does not count: a gap of 2 on one axis with radius 2 compares 4 < 4.
    return dx * dx + dy * dy < r * r;
}

bool SegmentTouchesCircle(const vector2& a, const vector2& b, const vector2& centre, f32 r)
{
    return DistanceToSegment(centre, a, b) <= r;
}

bool TriangleTouchesCircle(const vector2& centre, f32 r, const vector2& a, const vector2& b, const vector2& c)
{
    // The inside test covers a circle lying wholly within the triangle, which may be farther than
    // r from each edge.
    return PointInTriangle(centre, a, b, c) || SegmentTouchesCircle(a, b, centre, r) ||
           SegmentTouchesCircle(b, c, centre, r) || SegmentTouchesCircle(c, a, centre, r);
}

bool IntersectLines(const vector2& a1, const vector2& a2, const vector2& b1, const vector2& b2, vector2& out)
{
    const vector2 r = a2 - a1;
    const vector2 s = b2 - b1;
    const f32 den = r.cross(s);
    if (den == 0.0f) {
        return false;
    }
    // Crossing a1 + r * t = b1 + s * u with s removes u and leaves t. Both lines are unbounded, so
    // t is not checked.
    const f32 t = (b1 - a1).cross(s) / den;
    out = a1 + r * t;
    return true;
}

i32 IntersectLineCircle(const vector2& a, const vector2& b, const vector2& centre, f32 r, vector2& first,
                        vector2& second)
{
    const vector2 d = b - a;
    // Putting a + d * t into the circle's equation gives qa * t^2 + qb * t + qc = 0, where qc is
    // the squared distance from a to the centre less r squared.
    const f32 qa = d.dot(d);
    if (qa == 0.0f) {
        return 0; // a and b coincide: no line
    }
    const f32 qb = 2.0f * d.dot(a - centre);
    const f32 qc = centre.dot(centre) + a.dot(a) - 2.0f * centre.dot(a) - r * r;
    const f32 delta = qb * qb - 4.0f * qa * qc;
    if (delta < 0.0f) {
        return 0;
    }
    if (delta == 0.0f) {
        first = a + d * (qb / (-2.0f * qa));
        return 1;
    }
    const f32 root = Sqrt(delta);
    // The first point is the one farther along a -> b. From (-2, 0) to (2, 0) through a unit
    // circle at the origin, delta is 64 and the parameters are 0.75 and 0.25, giving (1, 0) and
    // then (-1, 0).
    first = a + d * ((root - qb) / (2.0f * qa));
    second = a + d * ((-qb - root) / (2.0f * qa));
    return 2;
}

// Returns the number of points found: 0, 1, or 2 when collinear segments share a stretch, whose
// ends are then the two points. Either output pointer may be null.
i32 IntersectSegments(const vector2& a1, const vector2& a2, const vector2& b1, const vector2& b2, vector2* first,
                      vector2* second)
{
    const vector2 r = a2 - a1;
    const vector2 s = b2 - b1;
    const vector2 w = a1 - b1;
    const f32 den = r.x * s.y - r.y * s.x;
    if (std::fabs(den) >= 1e-6f) {
        const f32 u = (w.y * s.x - w.x * s.y) / den;
        const f32 v = (r.x * w.y - w.x * r.y) / den;
        // Here u runs along the first segment and v along the second; both must be in range, ends
        // included.
        if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) {
            return 0;
        }
        if (first) {
            *first = a1 + r * u;
        }
        return 1;
    }
    if (w.cross(r) != 0.0f || w.cross(s) != 0.0f) {
        return 0; // parallel, not collinear
    }
    // Degenerate segments are sorted out before the overlap code, which divides by a component of
    // s. Collinearity is already established, so IsBetween is enough when one segment is a point;
    // two points pass the cross tests anywhere and need a direct comparison.
    const bool aPoint = r.x == 0.0f && r.y == 0.0f;
    const bool bPoint = s.x == 0.0f && s.y == 0.0f;
    auto one = [first](const vector2& p) {
        if (first) {
            *first = p;
        }
        return 1;
    };
    if (aPoint && bPoint) {
        return a1 == b1 ? one(a1) : 0;
    }
    if (aPoint) {
        return IsBetween(a1, b1, b2) ? one(a1) : 0;
    }
    if (bPoint) {
        return IsBetween(b1, a1, a2) ? one(b1) : 0;
    }
    f32 t1;
    f32 t2;
    // Expresses both ends of the first segment as parameters on the second, using y when it is
    // vertical because s.x would be a zero divisor.
    if (s.x == 0.0f) {
        t1 = (a1.y - b1.y) / s.y;
        t2 = (a2.y - b1.y) / s.y;
    } else {
        t1 = (a1.x - b1.x) / s.x;
        t2 = (a2.x - b1.x) / s.x;
    }
    const f32 lo = std::min(t1, t2);
    const f32 hi = std::max(t1, t2);
    if (lo > 1.0f || hi < 0.0f) {
        return 0;
    }
    // Clips to the second segment. For b from (0, 0) to (4, 0) and a from (2, 0) to (6, 0), the
    // parameters 0.5 and 1.5 become 0.5 and 1, so the shared stretch is (2, 0) to (4, 0).
    const f32 from = std::max(lo, 0.0f);
    const f32 to = std::min(hi, 1.0f);
    // The segments meet end to end, so a single point is reported.
    if (from == to) {
        return one(b1 + s * from);
    }
    if (first) {
        *first = b1 + s * from;
    }
    if (second) {
        *second = b1 + s * to;
    }
    return 2;
}

namespace {

void Project(const vector2* poly, u32 count, const vector2& offset, const vector2& axis, f32& lo, f32& hi)
{
    // Seeding from the first vertex requires a count of at least 1, which PolygonsOverlap checks.
    lo = hi = poly[0].dot(axis);
    for (u32 i = 1; i < count; ++i) {
        const f32 v = poly[i].dot(axis);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // The offset moves every projection by the same amount, so it is added once to the ends
    // instead of to each vertex.
    const f32 shift = offset.dot(axis);
    lo += shift;
    hi += shift;
}

// True when one of the edges of poly separates the two polygons.
bool EdgeSeparates(const vector2* poly, u32 count, const vector2* a, u32 countA, const vector2& offsetA,
                   const vector2* b, u32 countB, const vector2& offsetB)
{
    for (u32 i = 0; i < count; ++i) {
        // The first vertex pairs with the last one, which closes the outline.
        const vector2 edge = poly[i] - poly[i == 0 ? count - 1 : i - 1];
        vector2 axis(-edge.y, edge.x);
        const f32 len = axis.length();
        // Repeated vertices give a zero axis. Left as it is, it projects both polygons to 0 and so
        // cannot separate them.
        if (len > 0.0f) {
            axis = vector2(axis.x / len, axis.y / len);
        }
        f32 minA;
        f32 maxA;
        f32 minB;
        f32 maxB;
        Project(a, countA, offsetA, axis, minA, maxA);
        Project(b, countB, offsetB, axis, minB, maxB);
        // Strict comparisons make touching polygons overlap.
        if (maxA < minB || minA > maxB) {
            return true;
        }
    }
    return false;
}

} // namespace

// Separating-axis test: convex polygons are apart exactly when the normal of some edge of either
// shows a gap, so the edges of both must be tried. Concave outlines may be reported as overlapping
// when they are not.
bool PolygonsOverlap(const vector2* a, u32 countA, const vector2& offsetA, const vector2* b, u32 countB,
                     const vector2& offsetB)
{
    if (!a || !b || countA == 0 || countB == 0) {
        return false;
    }
    return !EdgeSeparates(a, countA, a, countA, offsetA, b, countB, offsetB) &&
           !EdgeSeparates(b, countB, a, countA, offsetA, b, countB, offsetB);
}

namespace {

// Time t at which a centre moving from o by v lies at distance r from the
// line through a and b, and the contact's parameter s on a -> b.
bool CircleLineTime(const vector2& o, const vector2& v, f32 r, const vector2& a, const vector2& b, f32& t, f32& s)
{
    const vector2 d = b - a;
    const vector2 ao = a - o;
    const f32 e = d.dot(d);
    const f32 f = d.dot(v);
    const f32 g = d.dot(ao);
    // Coefficients of the squared distance from the moving centre to the line, set equal to r
    // squared and multiplied by e to avoid a division. The leading one is zero or negative, and
    // zero when the motion is parallel to the line.
    const f32 h = f * f - e * v.dot(v);
    const f32 l = 2.0f * e * ao.dot(v) - 2.0f * f * g;
    const f32 k = g * g + e * (r * r - ao.dot(ao));
    if (!SolveQuadratic(h, l, k, t)) {
        return false;
    }
    // The foot of the centre at time t. A centre at (0, 5) moving by (0, -1) with r = 1 towards
    // (-2, 0) to (2, 0) gives t = 4 and s = 0.5, so the contact is (0, 0).
    s = (t * f - g) / e;
    return true;
}

} // namespace

bool CircleSegmentContact(const vector2& centre, const vector2& through, f32 r, const vector2& a, const vector2& b,
                          vector2& contact)
{
    f32 t;
    f32 s;
    // The time is not limited here, so the contact may lie behind the centre or past the second
    // point.
    if (!CircleLineTime(centre, through - centre, r, a, b, t, s)) {
        return false;
    }
    contact = a + (b - a) * s;
    if (s >= 0.0f && s < 1.0f) {
        return true;
    }
    if (s < 0.0f) {
        // Beyond an end, a contact within r of that end is still accepted; it stays on the
        // extended line and is not moved to the end point.
        return (contact - a).lengthSquared() <= r * r;
    }
    return (contact - b).lengthSquared() <= r * r;
}

bool SweepCircleSegment(const vector2& centre, f32 r, const vector2& velocity, const vector2& a, const vector2& b,
                        f32 maxTime, f32& time, vector2& contact)
{
    f32 t;
    f32 s;
    if (!CircleLineTime(centre, velocity, r, a, b, t, s)) {
        return false;
    }
    // The upper bounds are open, so a corner shared by two segments belongs to one of them. The
    // negated form also rejects the NaN that parallel motion can produce.
    if (!(t >= 0.0f && t < maxTime && s >= 0.0f && s < 1.0f)) {
        return false;
    }
    time = t;
    contact = a + (b - a) * s;
    return true;
}

namespace {

// Finds where a point moving along from -> to first reaches distance r from the axis, as a
// quadratic scaled by the squared axis length. The end caps are not tested.
bool PointCylinder(const vector3& from, const vector3& to, const vector3& axisA, const vector3& axisB, f32 r,
                   bool bounded, vector3& contact, vector3& normal)
{
    const vector3 d = to - from;
    const vector3 w = axisB - axisA;
    const vector3 m = from - axisA;
    auto dot = [](const vector3& u, const vector3& v) {
        // Computed in double because the coefficients are differences of large products, where
        // float would lose the digits that matter.
        return static_cast<double>(u.x) * v.x + static_cast<double>(u.y) * v.y + static_cast<double>(u.z) * v.z;
    };
    const double ww = dot(w, w);
    const double dw = dot(d, w);
    const double mw = dot(m, w);
    const double a = ww * dot(d, d) - dw * dw;
    const double b = 2.0 * (ww * dot(m, d) - mw * dw);
    const double c = ww * (dot(m, m) - static_cast<double>(r) * r) - mw * mw;
    if (a == 0.0) {
        return false; // moving along the axis (or not at all): no single contact
    }
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) {
        return false;
    }
    const double root = std::sqrt(disc);
    // The smaller root is the entry into the cylinder. From (3, 0, 1) to (0, 0, 1), with radius 1
    // and axis (0, 0, 0) to (0, 0, 2), the roots are 2/3 and 4/3, and the hit is (1, 0, 1).
    const double t = std::min((-b - root) / (2.0 * a), (-b + root) / (2.0 * a));
    // A start inside has a negative entry and is rejected. The unbounded case drops only the upper
    // limit, so hits behind the start are refused there too.
    if (!(t >= 0.0) || (bounded && !(t < 1.0))) {
        return false;
    }
    const vector3 hit = from + d * static_cast<f32>(t);
    vector3 p;
    ProjectOnLine3(hit, axisA, axisB, p);
    // The distances from p to both axis ends add up to the axis length between the ends and to
    // more beyond them.
    if (!((p - axisA).length() + (axisB - p).length() <= w.length())) {
        return false;
    }
    contact = hit;
    // Points from the axis outwards, at right angles to it.
    normal = (hit - p).normalize();
    return true;
}

} // namespace

bool SweepPointCylinder(const vector3& from, const vector3& to, const vector3& axisA, const vector3& axisB, f32 r,
                        vector3& contact, vector3& normal)
{
    return PointCylinder(from, to, axisA, axisB, r, true, contact, normal);
}

bool IntersectLineCylinder(const vector3& from, const vector3& to, const vector3& axisA, const vector3& axisB, f32 r,
                           vector3& contact, vector3& normal)
{
    return PointCylinder(from, to, axisA, axisB, r, false, contact, normal);
}

bool IntersectLineQuad(const vector3& from, const vector3& to, const vector3& c0, const vector3& c1,
                       const vector3& c2, const vector3& c3, vector3& hit, vector3* normal)
{
    // The corners come in strip order, with c3 opposite c0. Listing the second triangle as c1, c3,
    // c2 gives it the same winding, so both face the same side.
    const vector3* tris[2][3] = {{&c0, &c1, &c2}, {&c1, &c3, &c2}};
    for (const auto& tri : tris) {
        const TrianglePlanes p = PlanesOf(*tri[0], *tri[1], *tri[2]);
        // A local point keeps the caller's hit unchanged when both triangles are missed, as
        // LineTriangle writes its output even on failure.
        vector3 h;
        f32 t = 0.0f;
        if (LineTriangle(from, to, p, h, t)) {
            hit = h;
            if (normal) {
                *normal = p.n;
            }
            return true;
        }
    }
    return false;
}

} // namespace math

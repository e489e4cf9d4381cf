/*
 * Keeps an axis-aligned box as two opposite corners, grows and moves it, and tests it against
 * points, boxes and rays. A box gathered from points starts inverted by Reset and takes its extent
 * from the Extend calls. TransformCorners stores eight transformed corners beside min and max,
 * which it leaves alone; the flag it sets makes another box's Extend use those corners, and Reset
 * clears it. Both segment tests run through IntersectRay.
 */
#include "math/BoundingBox.h"

#include <cfloat>

BoundingBox::BoundingBox() : cornersValid(0) { Reset(); }

void BoundingBox::Reset()
{
    // With the extremes inverted, the first point replaces both ends: extending by (2, 3, 4) gives
    // min = max = (2, 3, 4).
    min = {FLT_MAX, FLT_MAX, FLT_MAX};
    max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    cornersValid = 0;
}

void BoundingBox::Extend(const vector3& p)
{
    if (min.x > p.x) {
        min.x = p.x;
    }
    if (min.y > p.y) {
        min.y = p.y;
    }
    if (min.z > p.z) {
        min.z = p.z;
    }
    // Not an else branch of the min test: the first point after Reset must set both ends.
    if (p.x > max.x) {
        max.x = p.x;
    }
    if (p.y > max.y) {
        max.y = p.y;
    }
    if (p.z > max.z) {
        max.z = p.z;
    }
}

void BoundingBox::Extend(const BoundingBox& other)
{
    if (other.cornersValid) {
        for (const vector3& c : other.corners) {
            Extend(c);
        }
    } else {
        Extend(other.min);
        Extend(other.max);
    }
}

void BoundingBox::Set(const vector3& origin, const vector3& size)
{
    min = origin;
    max = origin + size;
}

void BoundingBox::Set(float x, float y, float z, float width, float height, float depth)
{
    Set(vector3(x, y, z), vector3(width, height, depth));
}

void BoundingBox::Inflate(f32 dx, f32 dy, f32 dz)
{
    // The amounts are the total growth per axis, split over both sides: dx = 2 moves min.x down by
    // 1 and max.x up by 1.
    const vector3 half(dx * 0.5f, dy * 0.5f, dz * 0.5f);
    min -= half;
    max += half;
}

void BoundingBox::Translate(const vector3& offset)
{
    min += offset;
    max += offset;
}

bool BoundingBox::Contains(const vector3& p) const
{
    // The open upper side gives a point on the face shared by two adjoining boxes to just one of
    // them.
    return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y && min.z <= p.z && p.z < max.z;
}

bool BoundingBox::Intersects(const BoundingBox& o) const
{
    return o.max.x >= min.x && max.x >= o.min.x && o.max.y >= min.y && max.y >= o.min.y && o.max.z >= min.z &&
           max.z >= o.min.z;
}

vector3 BoundingBox::Corner(u32 index) const
{
    // Bits 0-1 walk around a face, changing one axis per step. Index 5 has bit 2 set and i = 1, so
    // it gives (max.x, min.y, max.z).
    static constexpr bool highY[4] = {false, false, true, true};
    static constexpr bool highZ[4] = {false, true, true, false};
    const u32 i = index & 3u;
    return {(index & 4u) ? max.x : min.x, highY[i] ? max.y : min.y, highZ[i] ? max.z : min.z};
}

void BoundingBox::TransformCorners(const matrix4& m)
{
    for (u32 i = 0; i < 8; ++i) {
        corners[i] = matrix4::TransformCoord(Corner(i), m);
    }
    cornersValid = 1;
}

vector3 BoundingBox::GetCorner(u32 index) const { return index < 8 ? corners[index] : vector3(0, 0, 0); }

// Narrows the range [tNear, tFar] of the ray's parameter axis by axis and remembers which face set
// each end. The points are written only on a hit.
bool BoundingBox::IntersectRay(const vector3& origin, const vector3& direction, vector3& nearPoint, i32& nearFace,
                               vector3& farPoint, i32& farFace) const
{
    nearFace = 0;
    farFace = 0;
    f32 tNear = -FLT_MAX;
    f32 tFar = FLT_MAX;
    const f32 o[3] = {origin.x, origin.y, origin.z};
    const f32 d[3] = {direction.x, direction.y, direction.z};
    const f32 lo[3] = {min.x, min.y, min.z};
    const f32 hi[3] = {max.x, max.y, max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const i32 minFace = axis * 2 + 1;
        const i32 maxFace = axis * 2 + 2;
        // A ray parallel to this slab has no crossing to compute: it misses when it starts outside
        // and is unconstrained otherwise. The test also keeps the division below from seeing zero.
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) {
                return false;
            }
            continue;
        }
        const f32 inv = 1.0f / d[axis];
        const f32 t1 = (lo[axis] - o[axis]) * inv;
        const f32 t2 = (hi[axis] - o[axis]) * inv;
        // A negative direction component meets the max face first, so the faces swap roles.
        if (t1 > t2) {
            if (t2 > tNear) {
                tNear = t2;
                nearFace = maxFace;
            }
            if (t1 < tFar) {
                tFar = t1;
                farFace = minFace;
            }
        } else {
            if (t1 > tNear) {
                tNear = t1;
                nearFace = minFace;
            }
            if (t2 < tFar) {
                tFar = t2;
                farFace = maxFace;
            }
        }
        // An empty range is a miss, and a negative tFar puts the whole box behind the origin. A
        // negative tNear alone is accepted: the origin is then inside and nearPoint lies behind
        // it.
        if (tNear > tFar || tFar < 0.0f) {
            return false;
        }
    }
    nearPoint = origin + direction * tNear;
    farPoint = origin + direction * tFar;
    return true;
}

bool BoundingBox::IntersectSegment(const vector3& from, const vector3& to, vector3& nearPoint,
                                   vector3& farPoint) const
{
    i32 nearFace = 0;
    i32 farFace = 0;
    // The unnormalised difference is the direction, so parameter 1 falls on the second point.
    return IntersectRay(from, to - from, nearPoint, nearFace, farPoint, farFace);
}

bool BoundingBox::IntersectSegment(const vector3& from, const vector3& to, vector3& nearPoint, i32& nearFace,
                                   vector3& farPoint, i32& farFace) const
{
    return IntersectRay(from, to - from, nearPoint, nearFace, farPoint, farFace);
}

// Axis-aligned box in world space with a cache of its eight corners after a
// transformation.
#pragma once
#include "math/Matrix.h"

class BoundingBox {
public:
    // Empty: min above max on every axis.
    BoundingBox();

    void Reset();
    void Extend(const vector3& point);
    // By the other box's transformed corners when it has them, else by its min and max.
    void Extend(const BoundingBox& other);
    void Set(const vector3& origin, const vector3& size);
    void Set(float x, float y, float z, float width, float height, float depth);

    vector3 GetMin() const { return min; }
    vector3 GetMax() const { return max; }
    vector3 GetCenter() const { return (min + max) * 0.5f; }
    vector3 GetSize() const { return max - min; }
    f32 GetDepth() const { return max.z - min.z; }
    bool CornersValid() const { return cornersValid != 0; }

    void Inflate(f32 dx, f32 dy, f32 dz);
    void Translate(const vector3& offset);

    // min <= point < max on all three axes.
    bool Contains(const vector3& point) const;
    // Touching boxes intersect.
    bool Intersects(const BoundingBox& other) const;

    // Corner i: x from bit 2, and y, z in the order 00, 01, 11, 10 of bits 0-1.
    vector3 Corner(u32 index) const;
    void TransformCorners(const matrix4& m);
    // The transformed corner; (0, 0, 0) for an index of 8 or more.
    vector3 GetCorner(u32 index) const;

    // Slab test of the ray. Faces: 1/2 min/max x, 3/4 y, 5/6 z, 0 none.
    bool IntersectRay(const vector3& origin, const vector3& direction, vector3& nearPoint, i32& nearFace,
                      vector3& farPoint, i32& farFace) const;
    // The ray through the two points (not clipped to the segment).
    bool IntersectSegment(const vector3& from, const vector3& to, vector3& nearPoint, vector3& farPoint) const;
    bool IntersectSegment(const vector3& from, const vector3& to, vector3& nearPoint, i32& nearFace,
                          vector3& farPoint, i32& farFace) const;

    vector3 min;
    vector3 max;
    vector3 corners[8];
    u8 cornersValid;
};

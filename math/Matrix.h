// 4x4 float matrix: row vectors multiplied from the left, translation in
// row 3, left-handed view space, angles in degrees.
#pragma once
#include "math/Vector.h"

struct matrix4 {
    // m[r][c] is the value at index 4r + c.
    f32 m[4][4];

    // The identity.
    matrix4();
    matrix4(f32 m00, f32 m01, f32 m02, f32 m03,
            f32 m10, f32 m11, f32 m12, f32 m13,
            f32 m20, f32 m21, f32 m22, f32 m23,
            f32 m30, f32 m31, f32 m32, f32 m33);

    f32* data() { return &m[0][0]; }
    const f32* data() const { return &m[0][0]; }
    f32& operator()(int r, int c) { return m[r][c]; }
    f32 operator()(int r, int c) const { return m[r][c]; }

    matrix4& setIdentity();

    // result = this x other (this acts first). result may be one of the factors.
    matrix4& Multiply(matrix4& result, const matrix4& other) const;
    matrix4 operator*(const matrix4& other) const;

    // General inverse; false (result untouched, one log line) when singular.
    bool getInverse(matrix4& result) const;
    f32 Determinant() const;

    // Builders: each overwrites the whole matrix and returns it.
    matrix4& LookAtLH(const vector3& eye, const vector3& target, const vector3& up);
    // Axes in the columns and translation in row 3, like the rest.
    matrix4& LookAtRH(const vector3& eye, const vector3& target, const vector3& up);
    matrix4& PerspectiveFovLH(f32 fovDegrees, f32 aspect, f32 nearPlane, f32 farPlane);
    matrix4& PerspectiveFovRH(f32 fovDegrees, f32 aspect, f32 nearPlane, f32 farPlane);
    matrix4& OrthoLH(f32 width, f32 height, f32 nearPlane, f32 farPlane);
    matrix4& OrthoRH(f32 width, f32 height, f32 nearPlane, f32 farPlane);
    matrix4& OrthoOffCenterLH(f32 left, f32 right, f32 bottom, f32 top, f32 nearPlane, f32 farPlane);

    static matrix4 Scaling(f32 sx, f32 sy, f32 sz);
    static matrix4 Scaling(const vector3& s) { return Scaling(s.x, s.y, s.z); }
    static matrix4 Translation(f32 x, f32 y, f32 z);
    // Rotation about the axis as given (not normalised); a positive angle
    // about +z turns +x toward +y.
    static matrix4 RotationAxis(const vector3& axis, f32 degrees);
    // (x, y, z, 1) x m, divided by w.
    static vector3 TransformCoord(const vector3& point, const matrix4& m);

    bool operator==(const matrix4& o) const;
    bool operator!=(const matrix4& o) const { return !(*this == o); }
};

/*
 * Builds and combines 4x4 transforms for row vectors, so products read left to right in the order
 * they act. Scaling and Translation start from the constructor's identity and set three cells; the
 * projection builders zero the matrix first and set their nonzero cells. Determinant and inverse
 * share one set of 2x2 minors, and both view builders lay their axes out through one routine.
 * Multiplication and inversion finish in a local matrix before writing, so source and destination
 * may be the same object.
 */
#include "math/Matrix.h"

#include "foundation/DebugLog.h"

matrix4::matrix4() { setIdentity(); }

matrix4::matrix4(f32 m00, f32 m01, f32 m02, f32 m03,
                 f32 m10, f32 m11, f32 m12, f32 m13,
                 f32 m20, f32 m21, f32 m22, f32 m23,
                 f32 m30, f32 m31, f32 m32, f32 m33)
    : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
{
}

matrix4& matrix4::setIdentity()
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = (r == c) ? 1.0f : 0.0f;
        }
    }
    return *this;
}

matrix4& matrix4::Multiply(matrix4& result, const matrix4& other) const
{
    // Built apart, so that result may be this or other.
    matrix4 p;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            p.m[i][j] = m[i][0] * other.m[0][j] + m[i][1] * other.m[1][j] + m[i][2] * other.m[2][j] +
                        m[i][3] * other.m[3][j];
        }
    }
    result = p;
    return result;
}

matrix4 matrix4::operator*(const matrix4& other) const
{
    matrix4 r;
    Multiply(r, other);
    return r;
}

namespace {

// The 2x2 minors of columns 0-1 (s) and of columns 2-3 (c), for the row
// pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3).
struct Minors {
    f32 s[6];
    f32 c[6];
};

Minors TwoByTwoMinors(const f32 (&a)[4][4])
{
    Minors n;
    // Pair 5 - k holds the two rows that pair k leaves out, such as (0, 2) at 1 and (1, 3) at 4.
    // DeterminantOf and getInverse index by this order, so the table cannot be reordered alone.
    static constexpr int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
        int i = pairs[k][0];
        int j = pairs[k][1];
        n.s[k] = a[i][0] * a[j][1] - a[j][0] * a[i][1];
        n.c[k] = a[i][2] * a[j][3] - a[j][2] * a[i][3];
    }
    return n;
}

// Laplace expansion along columns 0 and 1: each minor of those columns times
// its complementary minor of columns 2 and 3, signs alternating.
f32 DeterminantOf(const Minors& n)
{
    // The signs run + - + + - +: row pair (i, j) takes (-1)^(i + j + 1), so (0, 3) and (1, 2) are
    // both positive.
    return n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] - n.s[4] * n.c[1] +
           n.s[5] * n.c[0];
}

} // namespace

f32 matrix4::Determinant() const { return DeterminantOf(TwoByTwoMinors(m)); }

bool matrix4::getInverse(matrix4& result) const
{
    const Minors n = TwoByTwoMinors(m);
    const f32 det = DeterminantOf(n);
    // An exact test: a tiny nonzero determinant passes and can give very large entries.
    if (det == 0.0f) {
        DebugLog("matrix4::getInverse failed");
        return false;
    }
    const f32 inv = 1.0f / det;
    const f32* s = n.s;
    const f32* c = n.c;
    const auto& a = m;
    matrix4 r;
    // The adjugate (cofactor of [j][i] at [i][j]) from the same minors.
    r.m[0][0] = (a[1][1] * c[5] - a[2][1] * c[4] + a[3][1] * c[3]) * inv;
    r.m[0][1] = (-a[0][1] * c[5] + a[2][1] * c[2] - a[3][1] * c[1]) * inv;
    r.m[0][2] = (a[0][1] * c[4] - a[1][1] * c[2] + a[3][1] * c[0]) * inv;
    r.m[0][3] = (-a[0][1] * c[3] + a[1][1] * c[1] - a[2][1] * c[0]) * inv;

    // Rows 0 and 1 expand along the column of 0 and 1 that the cofactor keeps, with the minors c
    // of columns 2 and 3. Rows 2 and 3 expand along column 3 or 2 with the minors s.
    r.m[1][0] = (-a[1][0] * c[5] + a[2][0] * c[4] - a[3][0] * c[3]) * inv;
    r.m[1][1] = (a[0][0] * c[5] - a[2][0] * c[2] + a[3][0] * c[1]) * inv;
    r.m[1][2] = (-a[0][0] * c[4] + a[1][0] * c[2] - a[3][0] * c[0]) * inv;
    r.m[1][3] = (a[0][0] * c[3] - a[1][0] * c[1] + a[2][0] * c[0]) * inv;

    r.m[2][0] = (a[1][3] * s[5] - a[2][3] * s[4] + a[3][3] * s[3]) * inv;
    r.m[2][1] = (-a[0][3] * s[5] + a[2][3] * s[2] - a[3][3] * s[1]) * inv;
    r.m[2][2] = (a[0][3] * s[4] - a[1][3] * s[2] + a[3][3] * s[0]) * inv;
    r.m[2][3] = (-a[0][3] * s[3] + a[1][3] * s[1] - a[2][3] * s[0]) * inv;

    r.m[3][0] = (-a[1][2] * s[5] + a[2][2] * s[4] - a[3][2] * s[3]) * inv;
    r.m[3][1] = (a[0][2] * s[5] - a[2][2] * s[2] + a[3][2] * s[1]) * inv;
    r.m[3][2] = (-a[0][2] * s[4] + a[1][2] * s[2] - a[3][2] * s[0]) * inv;
    r.m[3][3] = (a[0][2] * s[3] - a[1][2] * s[1] + a[2][2] * s[0]) * inv;
    // Written last because a refers to this matrix's own cells, which result may share.
    result = r;
    return true;
}

namespace {

// Axes in the columns, translation -axis.eye in row 3.
void FillView(matrix4& out, const vector3& x, const vector3& y, const vector3& z, const vector3& eye)
{
    // Each output coordinate is a dot product with one column, so p comes out as x.(p - eye) and
    // so on, and the eye lands on the origin.
    out = matrix4(x.x, y.x, z.x, 0.0f,
                  x.y, y.y, z.y, 0.0f,
                  x.z, y.z, z.z, 0.0f,
                  -x.dot(eye), -y.dot(eye), -z.dot(eye), 1.0f);
}

} // namespace

// up need not be unit length or perpendicular to the view line, since y is derived again from z
// and x. It must not be parallel to that line, and eye must differ from target, or no axis can be
// formed.
matrix4& matrix4::LookAtLH(const vector3& eye, const vector3& target, const vector3& up)
{
    vector3 z = (target - eye).normalize();
    vector3 x = up.cross(z).normalize();
    vector3 y = z.cross(x);
    FillView(*this, x, y, z, eye);
    return *this;
}

matrix4& matrix4::LookAtRH(const vector3& eye, const vector3& target, const vector3& up)
{
    // z points back at the eye, so a target 5 units ahead comes out at z = -5.
    vector3 z = (eye - target).normalize();
    vector3 x = up.cross(z).normalize();
    vector3 y = z.cross(x);
    FillView(*this, x, y, z, eye);
    return *this;
}

namespace {

// Cotangent of half the vertical angle: 90 degrees gives a scale of 1, a narrower angle a larger
// one.
f32 FovYScale(f32 fovDegrees)
{
    f32 a = fovDegrees * math::Pi;
    a = a * 0.5f;
    a = a / 180.0f;
    return 1.0f / math::Tan(a);
}

void Clear(matrix4& out)
{
    for (auto& row : out.m) {
        for (f32& v : row) {
            v = 0.0f;
        }
    }
}

} // namespace

// Depth after the divide by w runs from 0 at nearPlane to 1 at farPlane. With planes 1 and 5,
// m[2][2] is 1.25 and m[3][2] is -1.25: z = 1 gives 0, and z = 5 gives 5, divided by w = 5.
matrix4& matrix4::PerspectiveFovLH(f32 fovDegrees, f32 aspect, f32 nearPlane, f32 farPlane)
{
    const f32 yScale = FovYScale(fovDegrees);
    Clear(*this);
    m[0][0] = yScale / aspect;
    m[1][1] = yScale;
    m[2][2] = farPlane / (farPlane - nearPlane);
    m[2][3] = 1.0f;
    m[3][2] = nearPlane * farPlane / (nearPlane - farPlane);
    return *this;
}

matrix4& matrix4::PerspectiveFovRH(f32 fovDegrees, f32 aspect, f32 nearPlane, f32 farPlane)
{
    const f32 yScale = FovYScale(fovDegrees);
    Clear(*this);
    m[0][0] = yScale / aspect;
    m[1][1] = yScale;
    m[2][2] = farPlane / (nearPlane - farPlane);
    // Points ahead have negative z here, so w takes -z to stay positive; depth still runs from 0
    // to 1.
    m[2][3] = -1.0f;
    m[3][2] = nearPlane * farPlane / (nearPlane - farPlane);
    return *this;
}

matrix4& matrix4::OrthoLH(f32 width, f32 height, f32 nearPlane, f32 farPlane)
{
    Clear(*this);
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = 1.0f / (farPlane - nearPlane);
    m[3][2] = nearPlane / (nearPlane - farPlane);
    m[3][3] = 1.0f;
    return *this;
}

matrix4& matrix4::OrthoRH(f32 width, f32 height, f32 nearPlane, f32 farPlane)
{
    Clear(*this);
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = 1.0f / (nearPlane - farPlane);
    m[3][2] = nearPlane / (nearPlane - farPlane);
    m[3][3] = 1.0f;
    return *this;
}

matrix4& matrix4::OrthoOffCenterLH(f32 left, f32 right, f32 bottom, f32 top, f32 nearPlane, f32 farPlane)
{
    Clear(*this);
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[2][2] = 1.0f / (farPlane - nearPlane);
    // Centres the range on 0: left 0 and right 800 give scale 0.0025 and offset -1, so x = 0 maps
    // to -1 and x = 800 to 1.
    m[3][0] = (left + right) / (left - right);
    m[3][1] = (top + bottom) / (bottom - top);
    m[3][2] = nearPlane / (nearPlane - farPlane);
    m[3][3] = 1.0f;
    return *this;
}

matrix4 matrix4::Scaling(f32 sx, f32 sy, f32 sz)
{
    matrix4 r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

matrix4 matrix4::Translation(f32 x, f32 y, f32 z)
{
    matrix4 r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

matrix4 matrix4::RotationAxis(const vector3& axis, f32 degrees)
{
    // Rodrigues' formula, transposed for row vectors. Only a unit axis gives a pure rotation.
    const f32 a = math::DegToRad(degrees);
    const f32 c = math::Cos(a);
    const f32 s = math::Sin(a);
    const f32 t = 1.0f - c;
    const f32 x = axis.x;
    const f32 y = axis.y;
    const f32 z = axis.z;
    return matrix4(t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0f,
                   t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0f,
                   t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0f,
                   0.0f, 0.0f, 0.0f, 1.0f);
}

vector3 matrix4::TransformCoord(const vector3& p, const matrix4& a)
{
    const auto& m = a.m;
    f32 x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    f32 y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    f32 z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    f32 w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    // Affine matrices leave w at 1; after a perspective matrix w is the view depth up to sign, so
    // it is 0 in the eye's plane.
    return {x / w, y / w, z / w};
}

bool matrix4::operator==(const matrix4& o) const
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m[r][c] != o.m[r][c]) {
                return false;
            }
        }
    }
    return true;
}

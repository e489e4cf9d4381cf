/*
 * Keeps a position and a facing, and turns them into world and view matrices. Setters, moves and
 * rotations change the vectors and then rebuild lookAt, the cached left-handed view that
 * GetViewMatrix and GetEulerAngles read; code that changes a vector directly must do the same.
 * Scaling stays out of lookAt and is applied when a matrix is requested: before the world
 * transform, but after the view. The right-handed matrices are built afresh on each call.
 */
#include "math/Orientation.h"

XOrientation::XOrientation() { Reset(); }

void XOrientation::Reset()
{
    position = {0, 0, 0};
    target = {0, 0, 1};
    up = {0, 1, 0};
    direction = {0, 0, 1};
    scaling = {1, 1, 1};
    direction = (target - position).normalize();
    up.normalize();
    RebuildLookAt();
}

void XOrientation::RebuildLookAt() { lookAt.LookAtLH(position, target, up); }

void XOrientation::CommonTail()
{
    direction.normalize();
    up.normalize();
    // Puts target one unit ahead, whatever its distance was before, so a move keeps the facing
    // instead of turning toward the old target.
    target = position + direction;
    RebuildLookAt();
}

matrix4& XOrientation::GetWorldMatrix(matrix4& out)
{
    matrix4 w;
    w.LookAtLH(position, position + direction, up);
    matrix4 inv;
    if (w.getInverse(inv)) {
        w = inv;
    }
    // The inverted view carries local axes into the world, so a point is scaled, turned and then
    // moved. At position (5, 0, 0) with default facing and scale 2, (0, 0, 1) becomes (5, 0, 2).
    return matrix4::Scaling(scaling).Multiply(out, w);
}

matrix4& XOrientation::GetWorldMatrixRH(matrix4& out)
{
    matrix4 w;
    w.LookAtRH(position, position + direction, up);
    matrix4 inv;
    if (w.getInverse(inv)) {
        w = inv;
    }
    return matrix4::Scaling(scaling).Multiply(out, w);
}

matrix4& XOrientation::GetViewMatrix(matrix4& out) { return lookAt.Multiply(out, matrix4::Scaling(scaling)); }

matrix4& XOrientation::GetViewMatrixRH(matrix4& out)
{
    matrix4 v;
    v.LookAtRH(position, target, up);
    return v.Multiply(out, matrix4::Scaling(scaling));
}

void XOrientation::SetPosition(const vector3& point)
{
    position = point;
    CommonTail();
}

void XOrientation::SetPosition(float x, float y, float z) { SetPosition(vector3(x, y, z)); }

void XOrientation::SetPositionX(const f32& x)
{
    position.x = x;
    CommonTail();
}

void XOrientation::SetPositionY(const f32& y)
{
    position.y = y;
    CommonTail();
}

void XOrientation::SetPositionZ(const f32& z)
{
    position.z = z;
    CommonTail();
}

void XOrientation::Move(const vector3& delta)
{
    position += delta;
    CommonTail();
}

void XOrientation::Move(float x, float y, float z) { Move(vector3(x, y, z)); }

void XOrientation::MoveForward(f32 distance)
{
    // Not normalised here: the distance is exact only because direction is kept at unit length.
    position += direction * distance;
    target = position + direction;
    RebuildLookAt();
}

void XOrientation::MoveUp(f32 distance)
{
    up.normalize();
    position += up * distance;
    target = position + direction;
    RebuildLookAt();
}

void XOrientation::MoveRight(f32 distance)
{
    direction.normalize();
    up.normalize();
    // The same side axis as LookAtLH's x; normalised because up may not be perpendicular to
    // direction.
    position += up.cross(direction).normalize() * distance;
    CommonTail();
}

void XOrientation::LookAt(const vector3& newPosition, const vector3& newTarget, const vector3& newUp)
{
    position = newPosition;
    target = newTarget;
    up = newUp;
    direction = (target - position).normalize();
    up.normalize();
    RebuildLookAt();
}

void XOrientation::SetTarget(const vector3& point)
{
    target = point;
    direction = (target - position).normalize();
    // Replaces target by the point one unit along the new direction: from the origin, (0, 0, 10)
    // is stored as (0, 0, 1). LookAt keeps the target as given.
    CommonTail();
}

void XOrientation::SetTarget(float x, float y, float z) { SetTarget(vector3(x, y, z)); }

void XOrientation::SetUp(const vector3& newUp)
{
    up = newUp.normalized();
    RebuildLookAt();
}

void XOrientation::SetDirection(const vector3& newDirection)
{
    direction = newDirection.normalized();
    target = position + direction;
    RebuildLookAt();
}

void XOrientation::MoveTargetTo(const vector3& point)
{
    // Carries position along by the same shift, so facing and distance to the target survive.
    const vector3 offset = target - position;
    target = point;
    position = point - offset;
    RebuildLookAt();
}

void XOrientation::Rotate(const vector3& axis, f32 degrees, bool normaliseFirst)
{
    if (normaliseFirst) {
        direction.normalize();
        up.normalize();
    }
    // The axis is in world space, also for Pitch, Yaw and Roll. The matrix has no translation, so
    // TransformCoord can turn directions, and position stays put.
    const matrix4 r = matrix4::RotationAxis(axis, degrees);
    up = matrix4::TransformCoord(up, r).normalize();
    direction = matrix4::TransformCoord(direction, r).normalize();
    target = position + direction;
    RebuildLookAt();
}

void XOrientation::Roll(f32 degrees) { Rotate({0, 0, 1}, degrees, true); }
void XOrientation::RotateZRaw(f32 degrees) { Rotate({0, 0, 1}, degrees, false); }
void XOrientation::RotateX(f32 degrees) { Rotate({1, 0, 0}, degrees, true); }
void XOrientation::RotateY(f32 degrees) { Rotate({0, 1, 0}, degrees, true); }
void XOrientation::Pitch(f32 degrees) { RotateX(degrees); }
void XOrientation::Yaw(f32 degrees) { RotateY(degrees); }
// This axis points to the left, so a positive angle tilts direction toward up.
void XOrientation::RotateAroundSide(f32 degrees) { Rotate(direction.cross(up).normalize(), degrees, true); }
void XOrientation::RotateAroundAxis(const vector3& axis, f32 degrees) { Rotate(axis, degrees, true); }

void XOrientation::SetScale(const vector3& scale)
{
    scaling = scale;
    RebuildLookAt();
}

void XOrientation::SetScale(float x, float y, float z) { SetScale(vector3(x, y, z)); }

void XOrientation::GetEulerAngles(f32& x, f32& y, f32& z) const
{
    constexpr f32 halfPi = 1.5707963f;
    const auto& m = lookAt.m;
    // Reads lookAt's rotation as a turn about z, then y, then x. A view turns opposite to the
    // object: after Reset and RotateY(30), y comes out as -30.
    y = math::Asin(m[2][0]);
    if (-halfPi < y && y < halfPi) {
        x = math::Atan2(-m[2][1], m[2][2]);
        z = math::Atan2(-m[1][0], m[0][0]);
    } else {
        // At y = +-90 degrees the x and z turns share one axis and only their sum or difference is
        // known, so z is set to 0 and x takes it all, negated at the lower end.
        z = 0.0f;
        x = math::Atan2(m[0][1], m[1][1]);
        if (!(y >= halfPi)) {
            x = -x;
        }
    }
    x = math::RadToDeg(x);
    y = math::RadToDeg(y);
    z = math::RadToDeg(z);
}

void XOrientation::ToLocal(const XOrientation& other, vector3& point) const
{
    const vector3 offset = position + (point - other.position);
    const vector3 right = up.cross(direction).normalize();
    point = {offset.dot(right), offset.dot(up), offset.dot(direction)};
}

void XOrientation::TransformPoint(vector3& point)
{
    matrix4 world;
    point = matrix4::TransformCoord(point, GetWorldMatrix(world));
}

/*
 * Holds a camera as position, target, up and direction, and derives its matrices from them. The
 * setters that move or turn it bring these vectors back into step and end in Rebuild, which
 * refreshes look-at and view matrix. The projection is separate: viewport size, planes and type
 * feed RebuildProjection. A second set of smoothed vectors trails the real ones and advances only
 * when GetSmoothedViewMatrix is called.
 */
#include "math/Camera.h"

XCamera::XCamera()
    : position(0, 0, 0),
      target(0, 1, 0),
      up(0, 1, 0),
      direction(0, 1, 0),
      scaling(1, 1, 1)
{
    viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    lookAt.LookAtLH(position, target, up);
    viewMatrix = scalingMatrix * lookAt;
    direction = (target - position).normalize();
    up.normalize();
    // Fills the scaling matrix and rebuilds, so the view matrix formed above is replaced by one
    // using the unit scale.
    SetScale(1, 1, 1);
    fov = 45.0f;
    projectionType = PerspectiveLH;
    // The constant aspect, not Width / Height.
    projectionMatrix.PerspectiveFovLH(45.0f, 1.3333334f, nearPlane, farPlane);
}

void XCamera::Rebuild()
{
    lookAt.LookAtLH(position, target, up);
    // Scaling stands on the left, so points are scaled before the look-at transform; the
    // constructor uses the same order.
    scalingMatrix.Multiply(viewMatrix, lookAt);
}

void XCamera::CommonTail()
{
    direction.normalize();
    up.normalize();
    // The former distance to the target is dropped. After a LookAt from the origin to (0, 0, 10),
    // SetPosition(1, 0, 0) leaves the target at (1, 0, 1).
    target = position + direction;
    Rebuild();
}

void XCamera::SetPosition(const vector3& point)
{
    position = point;
    CommonTail();
}

void XCamera::SetPosition(float x, float y, float z) { SetPosition(vector3(x, y, z)); }

void XCamera::SetPositionX(f32 x)
{
    position.x = x;
    CommonTail();
}

void XCamera::SetPositionY(f32 y)
{
    position.y = y;
    CommonTail();
}

void XCamera::SetPositionZ(f32 z)
{
    position.z = z;
    CommonTail();
}

void XCamera::Move(const vector3& delta)
{
    position += delta;
    CommonTail();
}

void XCamera::MoveForward(f32 distance)
{
    // Relies on direction having unit length, so that distance is in world units.
    position += direction * distance;
    target = position + direction;
    Rebuild();
}

void XCamera::MoveUp(f32 distance)
{
    up.normalize();
    position += up * distance;
    target = position + direction;
    Rebuild();
}

void XCamera::MoveRight(f32 distance)
{
    direction.normalize();
    up.normalize();
    // The cross product needs normalising even for unit inputs, because up need not be
    // perpendicular to direction.
    position += up.cross(direction).normalize() * distance;
    CommonTail();
}

void XCamera::LookAt(const vector3& newPosition, const vector3& newTarget, const vector3& newUp)
{
    position = newPosition;
    target = newTarget;
    up = newUp.normalized();
    direction = (target - position).normalize();
    Rebuild();
}

void XCamera::SetTarget(const vector3& point)
{
    // The eye stays in place and the camera turns. Unlike the moves, this keeps the target at its
    // given distance.
    target = point;
    direction = (target - position).normalize();
    up.normalize();
    Rebuild();
}

void XCamera::SetTarget(float x, float y, float z) { SetTarget(vector3(x, y, z)); }

void XCamera::SetUp(const vector3& newUp)
{
    up = newUp.normalized();
    Rebuild();
}

void XCamera::SetUp(float x, float y, float z) { SetUp(vector3(x, y, z)); }

void XCamera::SetDirection(const vector3& newDirection)
{
    // Read before direction is overwritten. It is the length of the stored direction, normally 1,
    // so the target lands one unit ahead of the eye.
    const f32 d = direction.length();
    direction = newDirection.normalized();
    target = position + direction * d;
    Rebuild();
}

void XCamera::SetTargetAndDirection(const vector3& newTarget, const vector3& newDirection)
{
    const f32 d = direction.length();
    direction = newDirection.normalized();
    target = newTarget;
    // Here the target is fixed and the eye backs away from it: with target (0, 0, 5), direction
    // (0, 0, 1) and length 1 the eye goes to (0, 0, 4).
    position = target - direction * d;
    Rebuild();
}

void XCamera::Rotate(const vector3& axis, f32 degrees)
{
    // Built before up and direction change, because Roll and Yaw pass those very members as the
    // axis by reference.
    const matrix4 r = matrix4::RotationAxis(axis, degrees);
    up = matrix4::TransformCoord(up, r);
    direction = matrix4::TransformCoord(direction, r);
    // Renormalising after each turn keeps rounding errors from building up over many small
    // rotations.
    direction.normalize();
    up.normalize();
    target = position + direction;
    Rebuild();
}

void XCamera::Roll(f32 degrees) { Rotate(direction, degrees); }
void XCamera::Pitch(f32 degrees) { Rotate(up.cross(direction), degrees); }
void XCamera::Yaw(f32 degrees) { Rotate(up, degrees); }
void XCamera::RotateAroundAxis(const vector3& axis, f32 degrees) { Rotate(axis, degrees); }

void XCamera::SetScale(f32 x, f32 y, f32 z)
{
    scaling = {x, y, z};
    scalingMatrix = matrix4::Scaling(x, y, z);
    Rebuild();
}

void XCamera::SetScaleX(f32 x)
{
    scaling.x = x;
    // Only the diagonal entry changes; scaling and its matrix must be updated together, since
    // Rebuild reads the matrix and GetScale the vector.
    scalingMatrix.m[0][0] = x;
    Rebuild();
}

void XCamera::SetScaleY(f32 y)
{
    scaling.y = y;
    scalingMatrix.m[1][1] = y;
    Rebuild();
}

void XCamera::SetScaleZ(f32 z)
{
    scaling.z = z;
    scalingMatrix.m[2][2] = z;
    Rebuild();
}

void XCamera::SetViewportOrigin(u32 x, u32 y)
{
    // The projection depends on the viewport's size and not on its origin, so nothing is rebuilt.
    viewport.X = x;
    viewport.Y = y;
}

void XCamera::SetViewportWidth(i32 width)
{
    viewport.Width = static_cast<u32>(width);
    // The orthographic extent follows the viewport, one unit per pixel, and so replaces a width
    // given to SetOrthographic earlier.
    orthoWidth = static_cast<f32>(width);
    RebuildProjection();
}

void XCamera::SetViewportHeight(i32 height)
{
    viewport.Height = static_cast<u32>(height);
    orthoHeight = static_cast<f32>(height);
    RebuildProjection();
}

void XCamera::SetViewportMinZ(f32 minZ)
{
    viewport.MinZ = minZ;
    RebuildProjection();
}

void XCamera::SetViewportMaxZ(f32 maxZ)
{
    viewport.MaxZ = maxZ;
    RebuildProjection();
}

void XCamera::SetNearPlane(f32 nearDistance)
{
    nearPlane = nearDistance;
    RebuildProjection();
}

void XCamera::SetFarPlane(f32 farDistance)
{
    farPlane = farDistance;
    RebuildProjection();
}

void XCamera::SetOrthographic(f32 width, f32 height_, f32 nearDistance, f32 farDistance)
{
    orthoWidth = width;
    orthoHeight = height_;
    nearPlane = nearDistance;
    farPlane = farDistance;
    projectionType = OrthographicLH;
    projectionMatrix.OrthoLH(width, height_, nearDistance, farDistance);
}

void XCamera::SetProjectionType(u32 type)
{
    projectionType = type;
    RebuildProjection();
}

// Recomputes the projection from the stored fields. SetFov only stores its angle, which therefore
// takes effect at the next call of this method. The viewport height must not be zero, as the
// aspect divides by it; 640 by 480 gives 1.3333.
void XCamera::RebuildProjection()
{
    const f32 aspect =
        static_cast<f32>(static_cast<i32>(viewport.Width)) / static_cast<f32>(static_cast<i32>(viewport.Height));
    switch (projectionType) {
    case PerspectiveLH:
        projectionMatrix.PerspectiveFovLH(fov, aspect, nearPlane, farPlane);
        break;
    case OrthographicLH:
        projectionMatrix.OrthoLH(orthoWidth, orthoHeight, nearPlane, farPlane);
        break;
    case PerspectiveRH:
        projectionMatrix.PerspectiveFovRH(fov, aspect, nearPlane, farPlane);
        break;
    case OrthographicRH:
        projectionMatrix.OrthoRH(orthoWidth, orthoHeight, nearPlane, farPlane);
        break;
    default:
        break; // stored, matrix kept
    }
}

void XCamera::SetSmoothing(f32 base, bool on)
{
    smoothing = on ? 1 : 0;
    smoothBase = base;
    // Starts the smoothed view at the current one, so that it does not glide in from stale values.
    smoothPosition = position;
    smoothDirection = direction;
    smoothUp = up;
}

void XCamera::SetFollow(bool on, f32 distance)
{
    follow = on ? 1 : 0;
    followDistance = distance;
}

void XCamera::SetFixedHeight(bool on, f32 eyeHeight)
{
    fixedHeight = on ? 1 : 0;
    height = eyeHeight;
}

matrix4& XCamera::GetSmoothedViewMatrix(matrix4& out, f32 elapsed)
{
    // The share of the remaining gap to close, independent of the frame rate. With base 0.3, one
    // second gives k = 0.7; two half seconds give about 0.452 each and also leave 0.3 of the gap.
    // Zero elapsed time moves nothing.
    const f32 k = 1.0f - math::Pow(smoothBase, elapsed);
    smoothPosition += (position - smoothPosition) * k;
    smoothDirection += (direction - smoothDirection) * k;
    smoothUp += (up - smoothUp) * k;
    if (follow) {
        smoothDirection.normalize();
        // Following discards the eased position: the eye is put at followDistance behind the
        // target along the eased direction, and up is taken unsmoothed.
        smoothPosition = target - smoothDirection * followDistance;
        smoothDirection = (target - smoothPosition).normalize();
        smoothUp = up;
        if (fixedHeight) {
            // Overriding y changes the eye's distance to the target, so the direction must be
            // taken anew.
            smoothPosition.y = height;
            smoothDirection = (target - smoothPosition).normalize();
        }
    }
    // Aims at the actual target even without following; the smoothed direction does not enter the
    // matrix directly.
    return out.LookAtLH(smoothPosition, target, smoothUp);
}

// The engine's camera: eye, look-at point and up vector with the derived view
// matrix (scaling x look-at), a projection with its viewport, and an optional
// smoothed follow view.
#pragma once
#include "math/Matrix.h"
#include "math/Viewport.h"

class XCamera {
public:
    // Projection types.
    enum : u32 { PerspectiveLH = 0, OrthographicLH = 1, PerspectiveRH = 2, OrthographicRH = 3 };

    XCamera();
    virtual ~XCamera() = default;

    vector3 GetPosition() const { return position; }
    vector3 GetTarget() const { return target; }
    vector3 GetDirection() const { return direction; }
    vector3 GetUp() const { return up; }
    matrix4 GetViewMatrix() const { return viewMatrix; }
    matrix4 GetLookAtMatrix() const { return lookAt; }
    matrix4 GetProjectionMatrix() const { return projectionMatrix; }
    u32 GetProjectionType() const { return projectionType; }
    XViewport* GetViewport() { return &viewport; }
    const XViewport* GetViewport() const { return &viewport; }
    vector3 GetScale() const { return scaling; }
    f32 GetFov() const { return fov; }
    f32 GetNearPlane() const { return nearPlane; }
    f32 GetFarPlane() const { return farPlane; }

    vector3 GetDirectionScaled(f32 s) const { return direction * s; }
    vector3 GetUpScaled(f32 s) const { return up * s; }
    vector3 GetRightScaled(f32 s) const { return up.cross(direction).normalize() * s; }

    void SetPosition(const vector3& point);
    void SetPosition(float x, float y, float z);
    void SetPositionX(f32 x);
    void SetPositionY(f32 y);
    void SetPositionZ(f32 z);
    void Move(const vector3& delta);
    void MoveForward(f32 distance);
    void MoveUp(f32 distance);
    void MoveRight(f32 distance);

    // Stores position and target as given and up normalised.
    void LookAt(const vector3& position, const vector3& target, const vector3& up);
    void SetTarget(const vector3& point);
    void SetTarget(float x, float y, float z);
    void SetUp(const vector3& up);
    void SetUp(float x, float y, float z);
    void SetDirection(const vector3& direction);
    void SetTargetAndDirection(const vector3& target, const vector3& direction);

    // Turns up (and direction) about the current direction; rolls accumulate.
    void Roll(f32 degrees);
    // About up x direction.
    void Pitch(f32 degrees);
    // About up.
    void Yaw(f32 degrees);
    void RotateAroundAxis(const vector3& axis, f32 degrees);

    void SetScale(f32 x, f32 y, f32 z);
    void SetScale(f32 s) { SetScale(s, s, s); }
    void SetScaleX(f32 x);
    void SetScaleY(f32 y);
    void SetScaleZ(f32 z);

    // Look-at and view matrix from the current fields.
    void Rebuild();

    void SetFov(f32 degrees) { fov = degrees; }
    void SetViewportOrigin(u32 x, u32 y);
    void SetViewportWidth(i32 width);
    void SetViewportHeight(i32 height);
    void SetViewportMinZ(f32 minZ);
    void SetViewportMaxZ(f32 maxZ);
    void SetNearPlane(f32 nearDistance);
    void SetFarPlane(f32 farDistance);
    void SetOrthographic(f32 width, f32 height, f32 nearDistance, f32 farDistance);
    void SetProjectionType(u32 type);

    void SetSmoothing(f32 base, bool on);
    bool IsSmoothing() const { return smoothing != 0; }
    vector3 GetSmoothPosition() const { return smoothPosition; }
    vector3 GetSmoothDirection() const { return smoothDirection; }
    vector3 GetSmoothUp() const { return smoothUp; }
    void SetFollow(bool on, f32 distance);
    void SetFixedHeight(bool on, f32 eyeHeight);
    // Moves the smoothed view toward the camera by the elapsed seconds.
    matrix4& GetSmoothedViewMatrix(matrix4& out, f32 elapsed);

private:
    // Normalise direction and up, target one unit ahead, rebuild.
    void CommonTail();
    void Rotate(const vector3& axis, f32 degrees);
    void RebuildProjection();

protected:
    XViewport viewport;
    vector3 position;
    vector3 target;
    vector3 up;
    vector3 direction;
    vector3 smoothPosition;
    vector3 smoothDirection;
    vector3 smoothUp;
    matrix4 lookAt;
    matrix4 viewMatrix;
    matrix4 projectionMatrix;
    matrix4 scalingMatrix;
    u8 smoothing = 0;
    u8 follow = 0;
    u8 fixedHeight = 0;
    vector3 scaling;
    f32 fov = 45.0f;
    f32 orthoWidth = 640.0f;
    f32 orthoHeight = 480.0f;
    f32 nearPlane = 1.0f;
    f32 farPlane = 100.0f;
    f32 smoothBase = 0.3f;
    f32 followDistance = 10.0f;
    f32 height = 0.0f;
    u32 projectionType = 0;
};

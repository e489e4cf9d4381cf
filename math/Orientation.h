// Position and orientation of an object in world space; the base of every
// game object.
#pragma once
#include "math/Matrix.h"

class XOrientation {
public:
    XOrientation();
    virtual ~XOrientation() = default;

    // Inverse of the look-at matrix, scaled first. A singular look-at matrix
    // is logged and used as it is.
    virtual matrix4& GetWorldMatrix(matrix4& out);
    virtual matrix4& GetWorldMatrixRH(matrix4& out);
    // The stored look-at matrix, then the scaling.
    virtual matrix4& GetViewMatrix(matrix4& out);
    virtual matrix4& GetViewMatrixRH(matrix4& out);

    vector3 GetPosition() const { return position; }
    f32 GetPositionX() const { return position.x; }
    f32 GetPositionY() const { return position.y; }
    f32 GetPositionZ() const { return position.z; }
    vector3 GetTarget() const { return target; }
    vector3 GetDirection() const { return direction; }
    vector3 GetUp() const { return up; }
    vector3 GetScale() const { return scaling; }
    const matrix4& GetLookAtMatrix() const { return lookAt; }

    vector3 GetDirectionScaled(f32 s) const { return direction * s; }
    vector3 GetUpScaled(f32 s) const { return up * s; }
    vector3 GetRightScaled(f32 s) const { return up.cross(direction).normalize() * s; }

    void SetPosition(const vector3& point);
    void SetPosition(float x, float y, float z);
    void SetPositionX(const f32& x);
    void SetPositionY(const f32& y);
    void SetPositionZ(const f32& z);
    void Move(const vector3& delta);
    void Move(float x, float y, float z);
    void MoveForward(f32 distance);
    void MoveUp(f32 distance);
    void MoveRight(f32 distance);

    // Keeps the target where it is given, at any distance.
    void LookAt(const vector3& position, const vector3& target, const vector3& up);
    void SetTarget(const vector3& point);
    void SetTarget(float x, float y, float z);
    void SetUp(const vector3& up);
    void SetDirection(const vector3& direction);
    void MoveTargetTo(const vector3& point);

    // Turns about the world z axis; a positive angle turns +x toward +y.
    void Roll(f32 degrees);
    void Pitch(f32 degrees);
    void Yaw(f32 degrees);
    void RotateX(f32 degrees);
    void RotateY(f32 degrees);
    void RotateAroundSide(f32 degrees);
    void RotateAroundAxis(const vector3& axis, f32 degrees);
    // Roll without normalising direction and up first.
    void RotateZRaw(f32 degrees);

    void SetScale(const vector3& scale);
    void SetScale(float x, float y, float z);

    void Reset();
    void RebuildLookAt();

    void GetEulerAngles(f32& x, f32& y, f32& z) const;
    void ToLocal(const XOrientation& other, vector3& point) const;
    void TransformPoint(vector3& point);

protected:
    vector3 position;
    vector3 target;
    vector3 up;
    vector3 direction;
    vector3 scaling;
    matrix4 lookAt;

private:
    // Normalise direction and up, target one unit ahead, rebuild.
    void CommonTail();
    void Rotate(const vector3& axis, f32 degrees, bool normaliseFirst);
};

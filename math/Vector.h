// Plain value types of the engine's math: vector3, vector2, tPoint, tRect,
// and the float rules every math routine follows.
#pragma once
#include <cstdint>

#include "foundation/String.h"

namespace math {

// Pi as the engine has always used it: one unit in the last place below the
// float nearest pi.
inline constexpr f32 Pi = 3.1415925f;
// Radians to degrees.
inline constexpr f32 RadToDegFactor = 57.295784f;

// Degrees to radians: the product and the quotient each rounded to f32.
inline f32 DegToRad(f32 degrees)
{
    f32 p = degrees * Pi;
    return p / 180.0f;
}

inline f32 RadToDeg(f32 radians) { return radians * RadToDegFactor; }

// Roots and trigonometry are taken in double from the f32 argument and
// rounded back to f32.
f32 Sqrt(f32 x);
f32 Sin(f32 x);
f32 Cos(f32 x);
f32 Tan(f32 x);
f32 Asin(f32 x);
f32 Atan2(f32 y, f32 x);
f32 Pow(f32 base, f32 exponent);

// Brings the angle into [-180, 180).
void WrapAngle(f32& degrees);

} // namespace math

struct vector3 {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;

    constexpr vector3() = default;
    constexpr vector3(f32 x_, f32 y_, f32 z_) : x(x_), y(y_), z(z_) {}

    // sqrt(x*x + y*y + z*z), the sum in f32.
    f32 length() const;
    f32 lengthSquared() const { return x * x + y * y + z * z; }
    // Divides by the length when it is above 0; a zero vector stays as it is.
    vector3& normalize();
    vector3 normalized() const
    {
        vector3 v(*this);
        return v.normalize();
    }

    f32 dot(const vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    vector3 cross(const vector3& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }

    vector3 operator+(const vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    vector3 operator-(const vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    vector3 operator-() const { return {-x, -y, -z}; }
    vector3 operator*(f32 s) const { return {x * s, y * s, z * s}; }
    vector3 operator/(f32 s) const { return {x / s, y / s, z / s}; }
    vector3& operator+=(const vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    vector3& operator-=(const vector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    vector3& operator*=(f32 s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    bool operator==(const vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const vector3& o) const { return !(*this == o); }
};

struct vector2 {
    f32 x = 0.0f;
    f32 y = 0.0f;

    constexpr vector2() = default;
    constexpr vector2(f32 x_, f32 y_) : x(x_), y(y_) {}

    f32 length() const;
    f32 lengthSquared() const { return x * x + y * y; }
    f32 dot(const vector2& o) const { return x * o.x + y * o.y; }
    // z of the 3-D cross product.
    f32 cross(const vector2& o) const { return x * o.y - y * o.x; }

    vector2 operator+(const vector2& o) const { return {x + o.x, y + o.y}; }
    vector2 operator-(const vector2& o) const { return {x - o.x, y - o.y}; }
    vector2 operator-() const { return {-x, -y}; }
    vector2 operator*(f32 s) const { return {x * s, y * s}; }
    vector2& operator+=(const vector2& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    vector2& operator-=(const vector2& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    bool operator==(const vector2& o) const { return x == o.x && y == o.y; }
    // True when x or y differ; a NaN coordinate counts as different.
    bool operator!=(const vector2& o) const { return !(*this == o); }
};

struct tPoint {
    i32 x = 0;
    i32 y = 0;

    constexpr tPoint() = default;
    constexpr tPoint(i32 x_, i32 y_) : x(x_), y(y_) {}

    bool operator==(const tPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const tPoint& o) const { return !(*this == o); }
};

// A wide sum or difference of sizes and positions, clamped to the 32-bit range they are kept in.
constexpr i32 ClampI32(i64 v) { return i32(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// right and bottom lie outside the rectangle.
struct tRect {
    i32 left = 0;
    i32 top = 0;
    i32 right = 0;
    i32 bottom = 0;

    constexpr tRect() = default;
    constexpr tRect(i32 l, i32 t, i32 r, i32 b) : left(l), top(t), right(r), bottom(b) {}

    // Differences of edges far apart are cut to the 32-bit range.
    i32 Width() const { return Span(left, right); }
    i32 Height() const { return Span(top, bottom); }
    static i32 Span(i32 from, i32 to) { return ClampI32(i64(to) - from); }

    // ((right - left) / 2 + left, (bottom - top) / 2 + top), truncating toward zero.
    static tPoint Center(const tRect& r);
    tPoint Center() const { return Center(*this); }

    bool operator==(const tRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const tRect& o) const { return !(*this == o); }
};

// The rectangle of a position and a size, its edges cut to the 32-bit range.
inline tRect RectAt(i64 x, i64 y, i64 width, i64 height)
{
    return tRect(ClampI32(x), ClampI32(y), ClampI32(x + width), ClampI32(y + height));
}

// The rectangle with its edges moved inward by the given amounts, cut to the 32-bit range.
inline tRect Inset(const tRect& r, i64 left, i64 top, i64 right, i64 bottom)
{
    return tRect(ClampI32(r.left + left), ClampI32(r.top + top), ClampI32(r.right - right), ClampI32(r.bottom - bottom));
}

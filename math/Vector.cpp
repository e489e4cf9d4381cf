#include "math/Vector.h"

#include <cmath>

namespace math {

f32 Sqrt(f32 x) { return static_cast<f32>(std::sqrt(static_cast<double>(x))); }
f32 Sin(f32 x) { return static_cast<f32>(std::sin(static_cast<double>(x))); }
f32 Cos(f32 x) { return static_cast<f32>(std::cos(static_cast<double>(x))); }
f32 Tan(f32 x) { return static_cast<f32>(std::tan(static_cast<double>(x))); }
f32 Asin(f32 x) { return static_cast<f32>(std::asin(static_cast<double>(x))); }

f32 Atan2(f32 y, f32 x)
{
    return static_cast<f32>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

f32 Pow(f32 base, f32 exponent)
{
    return static_cast<f32>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

void WrapAngle(f32& degrees)
{
    if (!std::isfinite(degrees)) {
        return; // stepping by 360 would never end
    }
    // Far out, a step of 360 no longer changes the float: fold exactly first.
    if (std::fabs(degrees) >= 36000.0f) {
        degrees = std::fmod(degrees, 360.0f);
    }
    while (degrees < -180.0f) {
        degrees += 360.0f;
    }
    while (degrees >= 180.0f) {
        degrees -= 360.0f;
    }
}

} // namespace math

f32 vector3::length() const { return math::Sqrt(x * x + y * y + z * z); }

vector3& vector3::normalize()
{
    f32 len = length();
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    return *this;
}

f32 vector2::length() const { return math::Sqrt(x * x + y * y); }

tPoint tRect::Center(const tRect& r)
{
    // In 64 bits: the halves of extreme rectangles do not overflow, and the
    // midpoint always fits.
    i64 cx = (static_cast<i64>(r.right) - r.left) / 2 + r.left;
    i64 cy = (static_cast<i64>(r.bottom) - r.top) / 2 + r.top;
    return {static_cast<i32>(cx), static_cast<i32>(cy)};
}

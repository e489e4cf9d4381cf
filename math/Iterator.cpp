#include "math/Iterator.h"

#include "math/Vector.h"

#include <cmath>

namespace math::Iterator {

namespace {

// Both ends as the curves share them; false when t lies strictly inside.
bool AtAnEnd(const Curve& c, f32& value)
{
    if (c.time >= c.duration) {
        value = c.to;
        return true;
    }
    if (c.time <= 0.0f) {
        value = c.from;
        return true;
    }
    return false;
}

} // namespace

float AcceleratingIterator::Value()
{
    f32 v;
    if (AtAnEnd(*this, v)) {
        return v;
    }
    f32 a = time / duration;
    a = a * Pi;
    a = a / 2.0f;
    return (1.0f - Cos(a)) * (to - from) + from;
}

float SlowingIterator::Value()
{
    f32 v;
    if (AtAnEnd(*this, v)) {
        return v;
    }
    f32 a = time / duration;
    a = a * Pi;
    a = a / 2.0f;
    return Sin(a) * (to - from) + from;
}

float AcceleratingSlowingIterator::Value()
{
    // A duration of 0 or less (or NaN) is finished: nothing to fold into.
    if (loop && duration > 0.0f && time >= duration) {
        // Far out a step of d may not change the float: fold exactly first.
        if (time >= duration * 64.0f) {
            time = std::fmod(time, duration);
        }
        while (time >= duration) {
            time -= duration;
        }
    }
    f32 v;
    if (AtAnEnd(*this, v)) {
        return v;
    }
    f32 a = time / duration;
    a = a * Pi;
    return (0.5f - Cos(a) * 0.5f) * (to - from) + from;
}

float SingleSineSwing::Value()
{
    if (!(duration > 0.0f)) {
        return to; // no swing: always at its end
    }
    f32 a = time * 180.0f;
    a = a / duration;
    a = a * Pi;
    a = a / 180.0f;
    return Sin(a) * from + to;
}

float SingleSineSwing::Advance(f32 elapsed)
{
    time += elapsed;
    if (time >= duration) {
        time = duration;
    }
    return Value();
}

float SinusIterator::Value()
{
    f32 a = time * Pi;
    a = a / 180.0f;
    return Sin(a) * from + to;
}

float SinusIterator::Advance(f32 elapsed)
{
    time += speed * elapsed;
    return Value();
}

float SinusIterator::Reset()
{
    time = 0.0f;
    return 0.0f;
}

} // namespace math::Iterator

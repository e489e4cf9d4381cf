// Value iterators: turn elapsed time into a value along a curve. Each owns
// its clock; the owner advances it and reads the value.
#pragma once
#include "foundation/String.h"

template <typename T>
class IMathIterator {
public:
    IMathIterator() = default;
    IMathIterator(f32 duration_, bool loop_) : loop(loop_ ? 1 : 0), duration(duration_) {}
    virtual ~IMathIterator() = default;

    // The value at the current time.
    virtual T Value() = 0;
    // Moves the clock forward and returns the new value.
    virtual T Advance(f32 elapsed) = 0;
    // Clock back to 0; returns the value there.
    virtual T Reset() = 0;
    virtual bool IsFinished() = 0;

    u8 loop = 0;
    f32 duration = 0.0f;
};

namespace math::Iterator {

// Base of the curves: from, to and the clock.
class Curve : public IMathIterator<float> {
public:
    Curve() = default;
    Curve(f32 from_, f32 to_, f32 duration_, bool loop_ = false)
        : IMathIterator<float>(duration_, loop_), from(from_), to(to_)
    {
    }

    float Advance(f32 elapsed) override
    {
        time += elapsed;
        return Value();
    }
    float Reset() override
    {
        time = 0.0f;
        return Value();
    }
    bool IsFinished() override { return time >= duration; }

    void Set(f32 from_, f32 to_, f32 duration_)
    {
        from = from_;
        to = to_;
        duration = duration_;
    }
    f32 Time() const { return time; }
    void SetTime(f32 t) { time = t; }

    f32 from = 0.0f;
    f32 to = 0.0f;
    f32 time = 0.0f;
};

// Starts slowly: (1 - cos(t / d * pi / 2)) * (to - from) + from.
class AcceleratingIterator : public Curve {
public:
    using Curve::Curve;
    float Value() override;
};

// Ends slowly: sin(t / d * pi / 2) * (to - from) + from.
class SlowingIterator : public Curve {
public:
    using Curve::Curve;
    float Value() override;
};

// Eased at both ends; when looping the clock folds back into [0, d) as it is read.
class AcceleratingSlowingIterator : public Curve {
public:
    using Curve::Curve;
    float Value() override;
};

// One half sine wave: to at the start and the end, to + from in the middle.
// The clock stops at the duration.
class SingleSineSwing : public Curve {
public:
    using Curve::Curve;
    float Value() override;
    float Advance(f32 elapsed) override;
};

// sin(time in degrees) * amplitude + offset; the angle grows by speed per
// second. Never finishes; Reset returns 0.
class SinusIterator : public Curve {
public:
    SinusIterator() = default;
    SinusIterator(f32 amplitude, f32 offset, f32 speed_) : Curve(amplitude, offset, 0.0f), speed(speed_) {}

    float Value() override;
    float Advance(f32 elapsed) override;
    float Reset() override;
    bool IsFinished() override { return false; }

    f32 speed = 0.0f;
};

} // namespace math::Iterator

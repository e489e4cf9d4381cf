// The main loop's clock: elapsed time per pass and the fixed 0.05 s steps.
#pragma once
#include "foundation/String.h"

namespace Kelb::Gamebase {

struct FrameTiming {
    static constexpr u32 kMaxSteps = 25;
    // Longer gaps (a debugger stop, a window drag) count as no time.
    static constexpr f32 kMaxGap = 10.0f;

    f64 lastFrameTime = 0.0;
    f64 fixedClock = 0.0;
    // 0.05 held in single precision.
    f64 fixedStep = f64(0.05f);

    void Reset(f64 now)
    {
        lastFrameTime = now;
        fixedClock = now;
    }

    // One pass at time now with elapsed seconds since the last pass: runs step() once per
    // fixed step due (at most 25, then the clock catches up with now) and returns the
    // seconds to update with.
    template <class Step>
    f32 Advance(f64 now, f32 elapsed, bool consoleOpen, Step&& step)
    {
        f32 lag = f32(now - fixedClock);
        f32 dt = elapsed > kMaxGap ? 0.0f : elapsed;
        if (consoleOpen) {
            dt = 0.0f;
            Reset(now);
        }
        u32 steps = 0;
        while (lag >= fixedStep) {
            if (++steps > kMaxSteps) {
                fixedClock = now;
                break;
            }
            step();
            lag = f32(lag - fixedStep);
            fixedClock += fixedStep;
        }
        lastFrameTime = now;
        return dt;
    }
};

} // namespace Kelb::Gamebase

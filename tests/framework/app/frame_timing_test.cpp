/*
 * Drives a frame clock with made-up times, so the results don't depend on real time. Advance
 * returns the frame's time step and calls back once per fixed step of 0.05 seconds; the lag left
 * over stays in fixedClock for the next pass.
 */
#include <gtest/gtest.h>

#include "framework/FrameTiming.h"

using Kelb::Gamebase::FrameTiming;

namespace {

struct Pass {
    f32 dt;
    int steps;
};

Pass RunPass(FrameTiming& timing, f64 now, f32 elapsed, bool console = false)
{
    int steps = 0;
    f32 dt = timing.Advance(now, elapsed, console, [&] { ++steps; });
    return {dt, steps};
}

} // namespace

TEST(FrameTiming, LagRunsWholeStepsAndKeepsTheRest)
{
    FrameTiming timing;
    timing.Reset(100.0);
    // A lag of 0.22 holds four steps of 0.05 and leaves 0.02.
    Pass pass = RunPass(timing, 100.22, 0.22f);
    EXPECT_EQ(pass.steps, 4);
    EXPECT_FLOAT_EQ(pass.dt, 0.22f);
    EXPECT_NEAR(100.22 - timing.fixedClock, 0.02, 1e-4);
    EXPECT_DOUBLE_EQ(timing.lastFrameTime, 100.22);
    // The kept lag joins the next pass: 0.02 + 0.04 makes one more step.
    EXPECT_EQ(RunPass(timing, 100.26, 0.04f).steps, 1);
}

TEST(FrameTiming, AtMost25StepsThenTheClockCatchesUp)
{
    FrameTiming timing;
    timing.Reset(0.0);
    Pass pass = RunPass(timing, 2.0, 2.0f);
    // The 25 steps cover just 1.25 of the 2 seconds; the clock then jumps to now, dropping the
    // remaining 0.75.
    EXPECT_EQ(pass.steps, 25);
    EXPECT_DOUBLE_EQ(timing.fixedClock, 2.0);
    EXPECT_EQ(RunPass(timing, 2.01, 0.01f).steps, 0);
}

TEST(FrameTiming, GapOverTenSecondsIsNoTimeButStillSteps)
{
    FrameTiming timing;
    timing.Reset(0.0);
    Pass pass = RunPass(timing, 11.0, 11.0f);
    EXPECT_EQ(pass.dt, 0.0f);
    EXPECT_EQ(pass.steps, 25);
    // Exactly ten seconds still counts as time.
    EXPECT_FLOAT_EQ(RunPass(timing, 21.0, 10.0f).dt, 10.0f);
}

TEST(FrameTiming, OpenConsoleFreezesTime)
{
    FrameTiming timing;
    timing.Reset(0.0);
    // The pass's own lag still runs its steps; the clock moved to now first.
    Pass pass = RunPass(timing, 0.12, 0.12f, true);
    EXPECT_EQ(pass.dt, 0.0f);
    EXPECT_EQ(pass.steps, 2);
    // The clock is set to 0.12, then two steps add 0.10. The next pass finds it ahead of 0.13, so
    // nothing runs.
    EXPECT_NEAR(timing.fixedClock, 0.22, 1e-6);
    pass = RunPass(timing, 0.13, 0.01f, true);
    EXPECT_EQ(pass.steps, 0);
    EXPECT_DOUBLE_EQ(timing.fixedClock, 0.13);
}

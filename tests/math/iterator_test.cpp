/*
 * Checks the iterators of math::Iterator, which turn a running clock into a value. The tests push
 * the clock with Advance, which also returns the new value, or place it with SetTime, then read
 * Value, Time and IsFinished. Cases at and past the duration separate the iterators that hold
 * their end value from those that fold or clamp the clock, and from one that runs on without end.
 */
#include "math/Iterator.h"
#include "math/Vector.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace math::Iterator;

TEST(Iterator, AcceleratingFromTwoToTen)
{
    AcceleratingIterator it(2, 10, 1.5f);
    EXPECT_EQ(it.Value(), 2.0f);
    EXPECT_EQ(it.Reset(), 2.0f);
    EXPECT_FLOAT_EQ(it.Advance(1.0f), 6.0f); // cos 60 degrees is one half
    EXPECT_FALSE(it.IsFinished());
    EXPECT_EQ(it.Advance(0.5f), 10.0f);
    EXPECT_TRUE(it.IsFinished());
    EXPECT_EQ(it.Advance(3.0f), 10.0f); // the clock runs on, the value stays
    EXPECT_EQ(it.Time(), 4.5f);
    // Starts slowly.
    it.SetTime(0.15f);
    // Both steps span a tenth of the duration. On the cosine curve the first covers 8 * (1 - cos 9
    // degrees), about 0.1, and the last about 1.25.
    const f32 early = it.Value() - 2.0f;
    it.SetTime(1.5f - 0.15f);
    EXPECT_LT(early, 10.0f - it.Value());
}

TEST(Iterator, SlowingRisesFastestAtTheStart)
{
    SlowingIterator it(0, 51.2f, 0.3f);
    EXPECT_EQ(it.Value(), 0.0f);
    const f32 first = it.Advance(0.05f);
    it.SetTime(0.25f);
    const f32 beforeLast = it.Value();
    // 0.25f + 0.05f rounds to 0.3f, so the clock lands on the duration and the end value must come
    // out exactly.
    EXPECT_EQ(it.Advance(0.05f), 51.2f);
    EXPECT_GT(first, 51.2f - beforeLast);
    EXPECT_EQ(it.Advance(1.0f), 51.2f);
    EXPECT_TRUE(it.IsFinished());
    EXPECT_EQ(it.Reset(), 0.0f);
    EXPECT_FALSE(it.IsFinished());
}

TEST(Iterator, AcceleratingSlowingCurveAndLoop)
{
    AcceleratingSlowingIterator it(0, 1, 1);
    EXPECT_EQ(it.Value(), 0.0f);
    it.SetTime(0.5f);
    EXPECT_FLOAT_EQ(it.Value(), 0.5f);
    it.SetTime(2.5f);
    EXPECT_EQ(it.Value(), 1.0f); // not looping: stays at the end

    AcceleratingSlowingIterator loop(0, 1, 1, true);
    loop.SetTime(0.5f);
    const f32 atHalf = loop.Value();
    loop.SetTime(2.5f);
    EXPECT_EQ(loop.Value(), atHalf);
    EXPECT_EQ(loop.Time(), 0.5f);
    // The clock is folded only when read.
    loop.time = 1.0f;
    // IsFinished has to be asked before Value: reading the value folds 1.0 back to 0 and stores it
    // in the clock, as Time then shows.
    EXPECT_TRUE(loop.IsFinished());
    EXPECT_EQ(loop.Value(), 0.0f);
    EXPECT_EQ(loop.Time(), 0.0f);
}

TEST(Iterator, LoopingWithoutDurationEnds)
{
    for (f32 d : {0.0f, -1.0f}) {
        AcceleratingSlowingIterator it(3, 7, d, true);
        // Without a positive duration there is nothing to fold by: even a looping iterator is
        // finished at once, gives its end value and lets the clock run on.
        EXPECT_TRUE(it.IsFinished());
        EXPECT_EQ(it.Advance(5.0f), 7.0f);
        EXPECT_EQ(it.Time(), 5.0f);
    }
    AcceleratingSlowingIterator undefinedLength(3, 7, NAN, true);
    undefinedLength.Advance(5.0f); // ends
    // A clock far beyond its duration folds in one go.
    AcceleratingSlowingIterator far(0, 1, 1, true);
    far.SetTime(1e10f);
    EXPECT_EQ(far.Value(), 0.0f);
    EXPECT_LT(far.Time(), 1.0f);
    far.SetTime(INFINITY);
    far.Value(); // ends
}

TEST(Iterator, SingleSineSwingClampsItsClock)
{
    SingleSineSwing it(10, 0, 2);
    EXPECT_EQ(it.Value(), 0.0f);
    EXPECT_EQ(it.Advance(1), 10.0f);
    // sin of pi as 3.1415925 is not quite 0.
    EXPECT_EQ(it.Advance(1), 10.0f * math::Sin(math::Pi));
    EXPECT_NEAR(it.Value(), 0.0f, 2e-6f);
    EXPECT_TRUE(it.IsFinished());
    it.Reset();
    it.Advance(5);
    EXPECT_EQ(it.Time(), 2.0f);

    SingleSineSwing base(1, 4, 1);
    EXPECT_EQ(base.Reset(), 4.0f);
    base.SetTime(0.5f);
    EXPECT_EQ(base.Value(), 5.0f);

    SingleSineSwing none(1, 4, 0);
    EXPECT_EQ(none.Value(), 4.0f);
    EXPECT_EQ(none.Advance(1), 4.0f);
}

TEST(Iterator, SinusNeverFinishesAndResetsToZero)
{
    SinusIterator it(2, 5, 90); // 90 degrees per second
    EXPECT_EQ(it.Value(), 5.0f);
    // Reset returns 0, not the 5 that Value gave at the start. The clock counts degrees: one
    // second adds 90, and 5 + 2 * sin(90 degrees) = 7.
    EXPECT_EQ(it.Reset(), 0.0f);
    EXPECT_EQ(it.Advance(1), 7.0f);
    EXPECT_EQ(it.Time(), 90.0f);
    EXPECT_FALSE(it.IsFinished());
    it.Advance(1000);
    EXPECT_FALSE(it.IsFinished());
}

TEST(Iterator, WorksThroughTheInterface)
{
    SlowingIterator slow(0, 1, 1);
    SingleSineSwing swing(1, 0, 1);
    IMathIterator<float>* all[] = {&slow, &swing};
    for (IMathIterator<float>* it : all) {
        it->Advance(2);
        EXPECT_TRUE(it->IsFinished());
        it->Reset();
        EXPECT_FALSE(it->IsFinished());
    }
}

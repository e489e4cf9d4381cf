/*
 * Drives FrameTimer, a single function steered by command numbers, mostly through a fake clock
 * whose counter and milliseconds the tests set by hand. The fixture installs that clock before
 * each of its tests and puts the system clock back afterwards. Timer state lives outside the
 * tests, so the order of commands within a test is what gives each expected value. The last two
 * tests use the real clock to check that time does not run backwards and that thread affinity is
 * unchanged.
 */
#include "foundation/FrameTimer.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

namespace {

// A fake clock: the counter runs at 1000 ticks per second.
struct Fake {
    // Static because the clock callbacks receive no context argument through which a test could
    // pass its state.
    static inline bool hasCounter = true;
    static inline i64 ticks = 0;
    static inline u32 ms = 0;
    static inline int binds = 0;
    static inline int counterReads = 0;
};

// Reporting failure here is what sends the timer to the millisecond clock.
bool FakeFrequency(i64* f)
{
    *f = Fake::hasCounter ? 1000 : 0;
    return Fake::hasCounter;
}
bool FakeCounter(i64* t)
{
    // Counted so that the fallback test can prove the counter is left alone.
    ++Fake::counterReads;
    *t = Fake::ticks;
    return true;
}
u32 FakeMilliseconds() { return Fake::ms; }
void FakeBind() { ++Fake::binds; }

class FrameTimerTest : public ::testing::Test {
protected:
    // Resets every shared value, since statics carry over between tests. The two sources start at
    // different times, 5 s and 7 s, so a result tells which one was read.
    void Use(bool counter)
    {
        Fake::hasCounter = counter;
        Fake::ticks = 5000;
        Fake::ms = 7000;
        Fake::binds = 0;
        Fake::counterReads = 0;
        Kelb::FrameTimerClock clock;
        clock.frequency = FakeFrequency;
        clock.counter = FakeCounter;
        clock.milliseconds = FakeMilliseconds;
        clock.bindThread = FakeBind;
        Kelb::SetFrameTimerClock(&clock);
    }
    void SetUp() override { Use(true); }
    void TearDown() override { Kelb::SetFrameTimerClock(nullptr); }
};

TEST_F(FrameTimerTest, FirstCallInitialisesOnceAndElapsedCountsFromIt)
{
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAbsoluteTime), 5.0);
    EXPECT_EQ(Fake::binds, 1);
    Fake::ticks = 5250;
    // Initialisation at tick 5000 set the mark for elapsed time: 250 ticks later gives 0.25. Each
    // elapsed query moves the mark, so asking again at the same tick gives 0.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerElapsedTime), 0.25);
    Fake::ticks = 5260;
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerElapsedTime), 0.01);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerElapsedTime), 0.0);
    EXPECT_EQ(Fake::binds, 1);
}

TEST_F(FrameTimerTest, CommandResults)
{
    struct Case {
        u32 command;
        f64 result;
    };
    const Case cases[] = {{kTimerReset, 0.0}, {kTimerStop, 0.0}, {kTimerAdvance, 0.0}, {kTimerStart, 0.0},
                          {kTimerSetOrigin, 0.0}, {9, -1.0}, {1000, -1.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(FrameTimer(c.command), c.result) << c.command;
    }
    // Command 7 initialises again and answers -1.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerInitialise), -1.0);
    // One binding comes from the implicit initialisation on the first call, the other from the
    // explicit command.
    EXPECT_EQ(Fake::binds, 2);
}

TEST_F(FrameTimerTest, UnknownCommandChangesNothing)
{
    FrameTimer(kTimerReset);
    Fake::ticks = 6000;
    EXPECT_DOUBLE_EQ(FrameTimer(9), -1.0);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAppTime), 1.0);
    // Still a full second: neither the unknown command nor the app time query moved the elapsed
    // mark from tick 5000.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerElapsedTime), 1.0);
}

TEST_F(FrameTimerTest, StopFreezesAppTimeButNotAbsoluteTime)
{
    FrameTimer(kTimerReset);
    Fake::ticks = 6000;
    FrameTimer(kTimerStop);
    Fake::ticks = 9000;
    // Stopping moves the elapsed mark to the stop time as well, so the second that ran before it
    // is not reported here.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerElapsedTime), 0.0);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAppTime), 1.0);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAbsoluteTime), 9.0);
    Fake::ticks = 10000;
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAbsoluteTime), 10.0);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAppTime), 1.0);

    // Starting again leaves out the four seconds spent stopped.
    FrameTimer(kTimerStart);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAppTime), 1.0);
    Fake::ticks = 10500;
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAppTime), 1.5);
    // Starting put the mark at tick 10000, so only the 500 ticks since then count.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerElapsedTime), 0.5);
}

TEST_F(FrameTimerTest, AdvanceMovesStoppedTimeByTenths)
{
    FrameTimer(kTimerReset);
    Fake::ticks = 7000;
    FrameTimer(kTimerStop);
    for (int i = 0; i < 3; ++i) {
        FrameTimer(kTimerAdvance);
    }
    // Two seconds had run when the timer stopped, and three steps of 0.1 are added. The elapsed
    // value holds just the steps.
    EXPECT_NEAR(FrameTimer(kTimerAppTime), 2.3, 1e-12);
    EXPECT_NEAR(FrameTimer(kTimerElapsedTime), 0.3, 1e-12);
}

TEST_F(FrameTimerTest, StartAndAdvanceOnARunningTimer)
{
    FrameTimer(kTimerReset);
    Fake::ticks = 6000;
    // Starting a timer that was not stopped has no pause to subtract, so app time stays at 1.0.
    // Advancing then adds 0.1 that lasts while the clock runs on.
    FrameTimer(kTimerStart);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAppTime), 1.0);
    FrameTimer(kTimerAdvance);
    EXPECT_NEAR(FrameTimer(kTimerAppTime), 1.1, 1e-12);
    Fake::ticks = 7000;
    EXPECT_NEAR(FrameTimer(kTimerAppTime), 2.1, 1e-12);
}

TEST_F(FrameTimerTest, OriginShiftsAbsoluteTime)
{
    Fake::ticks = 8000;
    // Makes tick 8000 the new zero; 500 ticks later the absolute time is 0.5.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerSetOrigin), 0.0);
    Fake::ticks = 8500;
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAbsoluteTime), 0.5);
}

TEST_F(FrameTimerTest, FallbackUsesMilliseconds)
{
    // Replaces the counter clock that SetUp installed.
    Use(false);
    // lastTime starts at 0: the first elapsed query is the whole count.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerElapsedTime), 7.0);
    EXPECT_EQ(Fake::counterReads, 0);
    Fake::ms = 7040;
    EXPECT_NEAR(FrameTimer(kTimerElapsedTime), 0.04, 1e-9);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerAbsoluteTime), 7.04);
    // Moving the origin is refused when there is no counter.
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerSetOrigin), -1.0);
    EXPECT_DOUBLE_EQ(FrameTimer(kTimerInitialise), -1.0);

    FrameTimer(kTimerReset);
    Fake::ms = 8040;
    FrameTimer(kTimerStop);
    FrameTimer(kTimerAdvance);
    Fake::ms = 9040;
    // In this path the step is a single-precision 0.1, about 1.5e-9 above the double. The
    // tolerance of 1e-9 is tight enough to tell them apart.
    EXPECT_NEAR(FrameTimer(kTimerAppTime), 1.0 + static_cast<f64>(0.1f), 1e-9);
    FrameTimer(kTimerStart);
    EXPECT_NEAR(FrameTimer(kTimerAppTime), 1.0 + static_cast<f64>(0.1f), 1e-9);
}

TEST(FrameTimerSystem, RealClockMovesForward)
{
    Kelb::SetFrameTimerClock(nullptr);
    f64 a = FrameTimer(kTimerAbsoluteTime);
    // Sets the mark, so the next query measures only the short gap between the two calls.
    FrameTimer(kTimerElapsedTime);
    f64 e = FrameTimer(kTimerElapsedTime);
    f64 b = FrameTimer(kTimerAbsoluteTime);
    EXPECT_GE(e, 0.0);
    EXPECT_GE(b, a);
    Kelb::SetFrameTimerClock(nullptr);
}

// The counter is one clock for every processor: the thread that first reads the timer, and the
// threads it starts afterwards, may still run on every processor the process was given (pinned
// to one, every copy of the program crowded onto the same processor and crawled under load).
TEST(FrameTimerSystem, TheFirstUseLeavesTheThreadFreeToRunEverywhere)
{
    cpu_set_t given;
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    // With one processor, a pinned thread would look the same as a free one.
    if (CPU_COUNT(&given) < 2) GTEST_SKIP() << "the test runs on one processor";
    // Runs in its own thread so that a changed affinity would not spread to the thread running the
    // other tests.
    std::thread([&] {
        Kelb::SetFrameTimerClock(nullptr);
        FrameTimer(kTimerAbsoluteTime);
        cpu_set_t now;
        ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
        EXPECT_TRUE(CPU_EQUAL(&now, &given)) << CPU_COUNT(&now) << " of " << CPU_COUNT(&given) << " processors";
        // On Linux a new thread inherits its creator's affinity, so a restriction would show here
        // too.
        std::thread([&] {
            cpu_set_t started;
            ASSERT_EQ(sched_getaffinity(0, sizeof started, &started), 0);
            EXPECT_TRUE(CPU_EQUAL(&started, &given)) << "a thread started afterwards";
        }).join();
        Kelb::SetFrameTimerClock(nullptr);
    }).join();
}

} // namespace

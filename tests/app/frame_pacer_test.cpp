#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/DemoBenchmark.h"

namespace {

// A pretend clock: sleeping moves it to the wake-up time plus a lateness the case chooses.
struct FakeClock {
    double now = 100.0;
    std::vector<double> wakes; // the times slept until
    std::function<double(unsigned)> lateness = [](unsigned) { return 0.0; };

    FramePacer::Clock Clock()
    {
        return {[this] { return now; },
                [this](double until) {
                    wakes.push_back(until);
                    now = std::max(now, until + lateness(unsigned(wakes.size())));
                }};
    }
};

constexpr double kPeriod = 1.0 / 60.0;

// Runs frames of the given work until `seconds` have passed; returns the frames shown.
unsigned RunFrames(FramePacer& pacer, FakeClock& clock, double seconds, const std::function<double(unsigned)>& work)
{
    const double end = clock.now + seconds;
    unsigned frames = 0;
    while (clock.now < end) {
        clock.now += work(frames);
        pacer.Wait();
        ++frames;
    }
    return frames;
}

TEST(FramePacer, LateFramesAndWakeUpsKeepTheFrameGrid)
{
    struct Case {
        const char* name;
        std::function<double(unsigned)> work;
        std::function<double(unsigned)> lateness;
    };
    const Case cases[] = {
        {"on time", [](unsigned) { return 0.0015; }, [](unsigned) { return 0.0; }},
        {"every third wake-up late by most of a frame", [](unsigned) { return 0.0015; },
         [](unsigned n) { return n % 3 == 0 ? 0.9 * kPeriod : 0.0; }},
        {"every fourth wake-up late by more than a frame", [](unsigned) { return 0.0015; },
         [](unsigned n) { return n % 4 == 0 ? 1.5 * kPeriod : 0.0; }},
        {"every fifth frame longer than a period", [](unsigned n) { return n % 5 == 0 ? 1.5 * kPeriod : 0.0015; },
         [](unsigned) { return 0.0; }},
        {"every wake-up a little late", [](unsigned) { return 0.0015; }, [](unsigned) { return 0.004; }},
        // The renderer does not wait for the display after a frame, only when the display is
        // behind: now and then a frame waits for most of a period.
        {"every seventh frame waits for the display", [](unsigned n) { return n % 7 == 0 ? 0.9 * kPeriod : 0.0008; },
         [](unsigned) { return 0.0; }},
        {"a display far behind: every other frame waits a period", [](unsigned n) { return n % 2 ? kPeriod : 0.0008; },
         [](unsigned) { return 0.0; }},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        clock.lateness = c.lateness;
        FramePacer pacer(60.0, clock.Clock());
        const unsigned frames = RunFrames(pacer, clock, 10.0, c.work);
        EXPECT_NEAR(double(frames), 600.0, 2.0) << c.name;
        // Every wake-up time lies on the grid of the first one.
        ASSERT_FALSE(clock.wakes.empty()) << c.name;
        for (double wake : clock.wakes) {
            const double k = (wake - clock.wakes.front()) / kPeriod;
            ASSERT_NEAR(k, std::round(k), 1e-6) << c.name;
        }
    }
}

TEST(FramePacer, AStallStartsANewGridInsteadOfABurst)
{
    FakeClock clock;
    FramePacer pacer(60.0, clock.Clock());
    RunFrames(pacer, clock, 1.0, [](unsigned) { return 0.001; });
    clock.now += 0.5; // thirty frames' time lost
    const double resumed = clock.now;
    const size_t before = clock.wakes.size();
    pacer.Wait();
    // The first frame after the stall is shown at once; the next one waits a whole period.
    ASSERT_EQ(clock.wakes.size(), before);
    clock.now += 0.001;
    pacer.Wait();
    ASSERT_EQ(clock.wakes.size(), before + 1);
    EXPECT_NEAR(clock.wakes.back(), resumed + kPeriod, 1e-9);

    // A short hitch of two and a half periods is made up: the frames after it do not wait.
    clock.now = clock.wakes.back() + 2.5 * kPeriod;
    const size_t hitch = clock.wakes.size();
    pacer.Wait();
    pacer.Wait();
    EXPECT_EQ(clock.wakes.size(), hitch);
    pacer.Wait();
    ASSERT_EQ(clock.wakes.size(), hitch + 1);
    EXPECT_NEAR(clock.wakes.back(), resumed + 4.0 * kPeriod, 1e-9);
}

TEST(FramePacer, RateZeroNeverWaits)
{
    FakeClock clock;
    FramePacer pacer(0.0, clock.Clock());
    EXPECT_FALSE(pacer.Active());
    for (int i = 0; i < 5; ++i) pacer.Wait();
    EXPECT_TRUE(clock.wakes.empty());
}

} // namespace

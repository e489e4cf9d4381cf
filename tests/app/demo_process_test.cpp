// The waits of the tests for a running program go by its frames: a program that is slow but
// shows frames is waited for however long its frames take, one that runs through the frames of
// the time without the line is given up on then.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/app/DemoProcess.h"

using namespace demotest;

namespace {

using Clock = std::chrono::steady_clock;

// A stand-in for the game: a shell that prints frame lines at its own speed.
RunOptions Shell(const TempDir& dir, const std::string& script, std::chrono::milliseconds timeout)
{
    RunOptions options = HeadlessOptions(dir, {"-c", script});
    options.program = "/bin/sh";
    options.timeout = timeout;
    return options;
}

// Frames 10, 20, ... count * 10, one line every pause seconds.
std::string Frames(int count, const char* pause)
{
    return "i=1; while [ $i -le " + std::to_string(count) + " ]; do echo \"frames: ${i}0\"; sleep " + pause +
           "; i=$((i+1)); done; ";
}

} // namespace

TEST(DemoProcess, AWaitGoesByTheProgramsFrames)
{
    {
        SCOPED_TRACE("slow: 20 frames in a second, then the line; a wait of half a second (30 frames)");
        TempDir dir;
        DemoProcess slow(Shell(dir, Frames(2, "0.5") + "echo 'game: the line'", std::chrono::milliseconds(500)));
        ASSERT_TRUE(slow.Started());
        EXPECT_TRUE(slow.WaitForLine("game: the line", std::chrono::milliseconds(500))) << slow.SoFar().out;
        EXPECT_EQ(slow.Frames(), 20u);
        const RunResult run = slow.Finish();
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0);
    }
    {
        SCOPED_TRACE("fast: 2000 frames without the line; a wait of one second (60 frames)");
        TempDir dir;
        DemoProcess fast(Shell(dir, Frames(200, "0.01") + "sleep 60", std::chrono::minutes(1)));
        ASSERT_TRUE(fast.Started());
        const auto begun = Clock::now();
        EXPECT_FALSE(fast.WaitForLine("game: the line", std::chrono::seconds(1)));
        EXPECT_GE(fast.Frames(), 60u);
        EXPECT_LT(fast.Frames(), 2000u) << "the wait went on after the frames of its time";
        EXPECT_LT(Clock::now() - begun, std::chrono::seconds(30));
    }
    {
        SCOPED_TRACE("a run that ends after its time while its frames go on");
        TempDir dir;
        const RunResult run = RunDemo(Shell(dir, Frames(8, "0.25"), std::chrono::milliseconds(300)));
        EXPECT_FALSE(run.timedOut) << run.out;
        EXPECT_EQ(run.status, 0);
    }
}

// Frame pacing, and the benchmark mode ("-benchmark N"): frames paced at 60 per second; after
// a warm-up, the process CPU time of N frames. The benchmark prints
//   bench: first-frame <monotonic clock in ns when the first frame had been presented>
//   bench: frames <N> cpu-ms-per-frame <x> work-ms-per-frame <y> frames-per-second <z>
// (z: the frames shown per second of wall time over the N frames)
// and ends the program.
#pragma once

#include <functional>
#include <utility>

class XFrameApp;

// Holds the frames to a rate by sleeping until each one is due. The due times stay on one
// grid (each a period after the one before), so a frame that ends late is followed at once
// by the next; a stall of more than kStallFrames periods starts a new grid instead of a
// burst of frames. A rate of 0 does not wait.
class FramePacer {
public:
    // Seconds of a monotonic clock, and a sleep until a time of it.
    struct Clock {
        std::function<double()> now;
        std::function<void(double)> sleepUntil;
    };
    static Clock SystemClock();

    explicit FramePacer(double framesPerSecond = 0.0, Clock clock = SystemClock())
        : period(framesPerSecond > 0 ? 1.0 / framesPerSecond : 0.0), clock(std::move(clock))
    {
    }
    bool Active() const { return period > 0.0; }
    void Wait();

    static constexpr double kStallFrames = 4.0;

private:
    double period;
    Clock clock;
    double deadline = 0.0;
    bool started = false;
};

class DemoBenchmark {
public:
    explicit DemoBenchmark(unsigned frames = 0) : frames(frames) {}
    bool Active() const { return frames > 0; }
    // Called at the start of the application's update of frame `frame` (1 is the first).
    void OnFrame(unsigned frame, XFrameApp& app);
    // Called when the frame's wait has ended.
    void Woke();

    static constexpr unsigned kWarmUp = 30;
    static constexpr double kFramesPerSecond = 60.0;

private:
    unsigned frames;
    double cpuStart = 0.0;
    double wallStart = 0.0;
    double workSeconds = 0.0;
    double lastWake = 0.0;
};

// Seconds of the monotonic clock and of the process's CPU time.
double MonotonicSeconds();
double ProcessCpuSeconds();

// Frame pacing, and the benchmark mode ("-benchmark N"): frames paced at 60 per second; after
// a warm-up, the process CPU time of N frames. The benchmark prints
//   bench: first-frame <monotonic clock in ns when the first frame had been presented>
//   bench: frames <N> cpu-ms-per-frame <x> work-ms-per-frame <y>
// and ends the program.
#pragma once

class XFrameApp;

// Holds the frames to a rate by sleeping until each one is due; a late frame starts the count
// anew. A rate of 0 does not wait.
class FramePacer {
public:
    explicit FramePacer(double framesPerSecond = 0.0) : period(framesPerSecond > 0 ? 1.0 / framesPerSecond : 0.0) {}
    bool Active() const { return period > 0.0; }
    void Wait();

private:
    double period;
    double deadline = 0.0;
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
    double workSeconds = 0.0;
    double lastWake = 0.0;
};

// Seconds of the monotonic clock and of the process's CPU time.
double MonotonicSeconds();
double ProcessCpuSeconds();

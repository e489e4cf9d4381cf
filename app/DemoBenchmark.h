// Benchmark mode ("-benchmark N"): frames paced at 60 per second; after a warm-up, the
// process CPU time of N frames. Prints
//   bench: first-frame <monotonic clock in ns when the first frame had been presented>
//   bench: frames <N> cpu-ms-per-frame <x> work-ms-per-frame <y>
// and ends the program.
#pragma once

class XFrameApp;

class DemoBenchmark {
public:
    explicit DemoBenchmark(unsigned frames = 0) : frames(frames) {}
    bool Active() const { return frames > 0; }
    // Called from the application's per-frame update of frame `frame` (1 is the first).
    void OnFrame(unsigned frame, XFrameApp& app);

    static constexpr unsigned kWarmUp = 30;
    static constexpr double kFrameSeconds = 1.0 / 60.0;

private:
    unsigned frames;
    double cpuStart = 0.0;
    double workSeconds = 0.0;
    double deadline = 0.0;
    double lastWake = 0.0;
};

// Seconds of the monotonic clock and of the process's CPU time.
double MonotonicSeconds();
double ProcessCpuSeconds();

/*
 * Keeps the frame rate and measures the cost of a run. The pacer sleeps up to deadlines on the
 * monotonic clock, and the benchmark uses the same clock for its intervals. OnFrame must be called
 * before the wait and Woke after it, since the span from one Woke to the next OnFrame is what
 * counts as work. After the warm-up and the requested number of frames, the results are printed
 * and the application is told to quit.
 */
#include "app/DemoBenchmark.h"

#include <time.h>

#include <cstdio>

#include "framework/FrameApp.h"

namespace {

double Seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The resident memory of the process (VmRSS) in MB, 0 where it cannot be read.
double ResidentMb()
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0.0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1) break;
    std::fclose(file);
    return double(kb) / 1024.0;
}

void SleepUntil(double when)
{
    timespec t{};
    t.tv_sec = time_t(when);
    t.tv_nsec = long((when - double(t.tv_sec)) * 1e9);
    // The target is an absolute time, so a sleep cut short by a signal resumes with the same
    // target and does not grow longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

} // namespace

double MonotonicSeconds() { return Seconds(CLOCK_MONOTONIC); }
// Adds up the processor time of all threads of the process.
double ProcessCpuSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }

FramePacer::Clock FramePacer::SystemClock() { return {&MonotonicSeconds, &SleepUntil}; }

void FramePacer::Wait()
{
    if (!Active()) return;
    const double now = clock.now();
    if (!started) {
        started = true;
        // The first call only sets the starting point and does not sleep.
        deadline = now;
        return;
    }
    // Deadlines advance by whole periods, not from the current time, so a slightly late frame is
    // made up for. With a 10 ms period, a call at 23 ms for the 20 ms deadline returns at once and
    // the next deadline is still 30 ms. A longer stall restarts the count from now, which avoids a
    // burst of unpaced frames.
    deadline += period;
    if (now < deadline) clock.sleepUntil(deadline);
    else if (now - deadline > kStallFrames * period) deadline = now;
}

void DemoBenchmark::OnFrame(unsigned frame, XFrameApp& app)
{
    if (!Active()) return;
    if (frame == 2) {
        // The first frame was presented at the end of the previous pass.
        timespec t{};
        // On Linux this clock is shared by all processes, so the value can be compared with a
        // reading taken elsewhere.
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::printf("bench: first-frame %lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
        std::fflush(stdout);
    }
    // Measuring starts in this frame and the samples in the next one, so exactly as many work
    // spans are summed as the averages divide by.
    if (frame == kWarmUp) {
        cpuStart = ProcessCpuSeconds();
        wallStart = MonotonicSeconds();
        workSeconds = 0.0;
    } else if (frame > kWarmUp) {
        workSeconds += MonotonicSeconds() - lastWake;
        if (frame == kWarmUp + frames) {
            const double cpu = ProcessCpuSeconds() - cpuStart;
            const double wall = MonotonicSeconds() - wallStart;
            std::printf("bench: display %d x %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
            std::printf("bench: resident-mb %.1f\n", ResidentMb());
            std::printf("bench: frames %u cpu-ms-per-frame %.3f work-ms-per-frame %.3f frames-per-second %.1f\n",
                        frames, cpu * 1000.0 / frames, workSeconds * 1000.0 / frames, wall > 0 ? frames / wall : 0.0);
            std::fflush(stdout);
            app.Quit(0);
        }
    }
}

void DemoBenchmark::Woke() { lastWake = MonotonicSeconds(); }

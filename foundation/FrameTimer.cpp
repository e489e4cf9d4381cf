#include "foundation/FrameTimer.h"

#include "winapi.h"

namespace {

bool SystemFrequency(i64* ticksPerSecond)
{
    LARGE_INTEGER value {};
    BOOL ok = QueryPerformanceFrequency(&value);
    *ticksPerSecond = value.QuadPart;
    return ok != 0 && value.QuadPart > 0;
}

bool SystemCounter(i64* ticks)
{
    LARGE_INTEGER value {};
    BOOL ok = QueryPerformanceCounter(&value);
    *ticks = value.QuadPart;
    return ok != 0;
}

u32 SystemMilliseconds() { return timeGetTime(); }

// Windows' counter could differ from one processor to the next, so the thread that read it was
// pinned to the lowest processor. Here the counter is the system's monotonic clock, one for every
// processor: pinning gains nothing, and it put every copy of the program (and every thread each
// started afterwards) on that one processor, where they crawled whenever it was busy. The thread
// is left free.
void SystemBindThread() { Sleep(1); }

struct TimerState {
    bool initialised = false;
    bool counterAvailable = false;
    i64 ticksPerSecond = 0;
    i64 stopTime = 0;
    i64 lastTime = 0;
    i64 baseTime = 0;
    i64 origin = 0;
    f64 stopTimeF = 0.0;
    f64 lastTimeF = 0.0;
    f64 baseTimeF = 0.0;
};

TimerState g_state;
Kelb::FrameTimerClock g_clock;

void Initialise()
{
    g_state.initialised = true;
    (g_clock.bindThread ? g_clock.bindThread : SystemBindThread)();
    i64 frequency = 0;
    g_state.counterAvailable = (g_clock.frequency ? g_clock.frequency : SystemFrequency)(&frequency) && frequency > 0;
    g_state.ticksPerSecond = g_state.counterAvailable ? frequency : 0;
}

f64 Seconds(i64 ticks) { return static_cast<f64>(ticks) / static_cast<f64>(g_state.ticksPerSecond); }

f64 WithCounter(u32 command)
{
    TimerState& s = g_state;
    i64 now = 0;
    if (s.stopTime != 0 && command != kTimerStart && command != kTimerAbsoluteTime) {
        now = s.stopTime;
    } else {
        (g_clock.counter ? g_clock.counter : SystemCounter)(&now);
        if (s.lastTime == 0) {
            s.lastTime = now;
        }
    }
    switch (command) {
    case kTimerReset:
        s.baseTime = now;
        s.lastTime = now;
        return 0.0;
    case kTimerStart:
        // Starting a running timer changes nothing.
        if (s.stopTime != 0) {
            s.baseTime += now - s.stopTime;
            s.stopTime = 0;
            s.lastTime = now;
        }
        return 0.0;
    case kTimerStop:
        s.stopTime = now;
        s.lastTime = now;
        return 0.0;
    case kTimerAdvance:
        // A running timer keeps running; its application time moves ahead.
        if (s.stopTime != 0) {
            s.stopTime += s.ticksPerSecond / 10;
        } else {
            s.baseTime -= s.ticksPerSecond / 10;
        }
        return 0.0;
    case kTimerAbsoluteTime:
        return Seconds(now - s.origin);
    case kTimerAppTime:
        return Seconds(now - s.baseTime);
    case kTimerElapsedTime: {
        f64 elapsed = Seconds(now - s.lastTime);
        s.lastTime = now;
        return elapsed;
    }
    case kTimerSetOrigin:
        s.origin = now;
        return 0.0;
    default:
        return -1.0;
    }
}

f64 WithoutCounter(u32 command)
{
    TimerState& s = g_state;
    constexpr f64 kTenth = static_cast<f64>(0.1f);
    f64 now = 0.0;
    if (s.stopTimeF != 0.0 && command != kTimerStart && command != kTimerAbsoluteTime) {
        now = s.stopTimeF;
    } else {
        now = static_cast<f64>((g_clock.milliseconds ? g_clock.milliseconds : SystemMilliseconds)()) * 0.001;
    }
    switch (command) {
    case kTimerReset:
        s.baseTimeF = now;
        s.lastTimeF = now;
        return 0.0;
    case kTimerStart:
        if (s.stopTimeF != 0.0) {
            s.baseTimeF += now - s.stopTimeF;
            s.stopTimeF = 0.0;
            s.lastTimeF = now;
        }
        return 0.0;
    case kTimerStop:
        s.stopTimeF = now;
        return 0.0;
    case kTimerAdvance:
        if (s.stopTimeF != 0.0) {
            s.stopTimeF += kTenth;
        } else {
            s.baseTimeF -= kTenth;
        }
        return 0.0;
    case kTimerAbsoluteTime:
        return now;
    case kTimerAppTime:
        return now - s.baseTimeF;
    case kTimerElapsedTime: {
        f64 elapsed = now - s.lastTimeF;
        s.lastTimeF = now;
        return elapsed;
    }
    default:
        return -1.0;
    }
}

} // namespace

f64 FrameTimer(u32 command)
{
    if (!g_state.initialised || command == kTimerInitialise) {
        Initialise();
    }
    return g_state.counterAvailable ? WithCounter(command) : WithoutCounter(command);
}

namespace Kelb {

void SetFrameTimerClock(const FrameTimerClock* clock)
{
    g_clock = clock ? *clock : FrameTimerClock {};
    g_state = TimerState {};
}

} // namespace Kelb

// The engine's clock: one function that takes a command and returns seconds.
#pragma once
#include "foundation/String.h"

// Commands of FrameTimer.
enum : u32 {
    kTimerReset = 0,
    kTimerStart = 1,
    kTimerStop = 2,
    kTimerAdvance = 3,       // a tenth of a second
    kTimerAbsoluteTime = 4,
    kTimerAppTime = 5,       // since reset, without stopped time
    kTimerElapsedTime = 6,   // since the previous command 6
    kTimerInitialise = 7,
    kTimerSetOrigin = 8,     // high-resolution counter only
};

// Seconds for commands 4, 5 and 6; 0 for the commands that change state;
// -1 for any other command (7 included) and for 8 without the counter.
f64 FrameTimer(u32 command);

namespace Kelb {

// Where the frame timer takes its time from. Every member may be null, which
// selects the system's function (the performance counter, timeGetTime, and the
// start-up of the calling thread, which stays free to run on every processor).
struct FrameTimerClock {
    bool (*frequency)(i64* ticksPerSecond) = nullptr;
    bool (*counter)(i64* ticks) = nullptr;
    u32 (*milliseconds)() = nullptr;
    void (*bindThread)() = nullptr;
};

// Replaces the clock (null: the system's) and forgets all timer state, so the
// next command initialises again. For tests.
void SetFrameTimerClock(const FrameTimerClock* clock);

} // namespace Kelb

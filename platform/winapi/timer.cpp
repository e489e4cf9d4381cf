/*
 * Implements clocks, sleeping and processor affinity of the Windows API on POSIX and Linux calls.
 * The performance counter and timeGetTime read the same monotonic clock, so their values run
 * together. Affinity goes through masks in which bit n stands for processor n; the calls accept
 * the pseudo handles alone, and SetThreadAffinityMask checks its mask against what
 * GetProcessAffinityMask reports.
 */
#include "winapi/timer.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kMaskBits = static_cast<int>(sizeof(DWORD_PTR) * 8);

HANDLE ProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
HANDLE ThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

LONGLONG MonotonicNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

DWORD_PTR MaskOf(const cpu_set_t& set)
{
    DWORD_PTR mask = 0;
    // Stops at the mask's width, because a shift by that many bits is undefined; processors beyond
    // it are left out.
    for (int cpu = 0; cpu < kMaskBits && cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= DWORD_PTR(1) << cpu;
        }
    }
    return mask;
}

} // namespace

// The process module may define these as well; its definitions win.
__attribute__((weak)) HANDLE WINAPI GetCurrentProcess() { return ProcessPseudoHandle(); }
__attribute__((weak)) HANDLE WINAPI GetCurrentThread() { return ThreadPseudoHandle(); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count) {
        return FALSE;
    }
    count->QuadPart = MonotonicNanoseconds();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        return FALSE;
    }
    // Must stay in step with MonotonicNanoseconds: count divided by frequency gives seconds.
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

DWORD WINAPI timeGetTime()
{
    // Wraps to 0 after 2^32 milliseconds, about 49.7 days, so compare times by unsigned
    // subtraction.
    return static_cast<DWORD>(static_cast<ULONGLONG>(MonotonicNanoseconds() / 1000000LL));
}

void WINAPI Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after each handled signal, hence the loop.
        for (;;) {
            pause();
        }
    }
    timespec ts {};
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // An interrupted nanosleep leaves the time that remains in ts, so the next round sleeps just
    // the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

BOOL WINAPI GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask)
{
    if (process != ProcessPseudoHandle() || !processMask || !systemMask) {
        return FALSE;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(getpid(), sizeof(set), &set) != 0) {
        return FALSE;
    }
    DWORD_PTR system = 0;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // Counts from processor 0 up: four online give 0xF.
    for (long cpu = 0; cpu < online && cpu < kMaskBits; ++cpu) {
        system |= DWORD_PTR(1) << cpu;
    }
    *processMask = MaskOf(set);
    // The process may run on processors that the online count does not cover (holes in the numbering).
    *systemMask = system | *processMask;
    return TRUE;
}

DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask)
{
    if (thread != ThreadPseudoHandle() || mask == 0) {
        return 0;
    }
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    // A mask with a processor outside the process mask is refused whole: 0x5 against 0x3 leaves
    // 0x4.
    if (!GetProcessAffinityMask(ProcessPseudoHandle(), &processMask, &systemMask) || (mask & ~processMask) != 0) {
        return 0;
    }
    // Read before the change, since the result is the previous mask; 0 means failure.
    cpu_set_t old;
    CPU_ZERO(&old);
    if (pthread_getaffinity_np(pthread_self(), sizeof(old), &old) != 0) {
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < kMaskBits; ++cpu) {
        if (mask & (DWORD_PTR(1) << cpu)) {
            CPU_SET(cpu, &set);
        }
    }
    if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0) {
        return 0;
    }
    DWORD_PTR previous = MaskOf(old);
    // A thread bound only to processors beyond the mask's width still reports a non-zero result.
    return previous ? previous : mask;
}

// Counters, the millisecond clock, sleeping and processor affinity.
#pragma once
#include "winapi/types.h"

using PDWORD_PTR = DWORD_PTR*;

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

// Pseudo handles of the calling process and thread ((HANDLE)-1 and (HANDLE)-2).
HANDLE WINAPI GetCurrentProcess();
HANDLE WINAPI GetCurrentThread();

// CLOCK_MONOTONIC in nanoseconds: the frequency is 1,000,000,000.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds of CLOCK_MONOTONIC, wrapping at 2^32.
DWORD WINAPI timeGetTime();

// Sleep (0) yields; INFINITE never returns.
void WINAPI Sleep(DWORD milliseconds);

// Only the pseudo handles of the calling process and thread are accepted.
// The process mask is the affinity set of the process, the system mask the
// processors that are online; processors from 64 up are not represented.
BOOL WINAPI GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask);
// Returns the previous mask of the thread, or 0 on failure (a mask with no
// processor of the process's set, or a foreign handle).
DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);

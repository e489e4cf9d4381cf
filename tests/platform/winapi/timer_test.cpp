/*
 * Checks the clock calls and the processor affinity calls of the Win32 API on the running machine,
 * using lower bounds for elapsed time because a sleep may last longer than asked.
 */
#include "winapi.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(WinapiTimer, CounterAndMillisecondsAdvance)
{
    LARGE_INTEGER f {};
    LARGE_INTEGER a {};
    LARGE_INTEGER b {};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 1000000000LL);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    DWORD ms = timeGetTime();
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // At 1,000,000,000 counts a second one count is a nanosecond, so 20 ms are 20,000,000 counts.
    EXPECT_GE(b.QuadPart - a.QuadPart, 20000000LL);
    EXPECT_GE(timeGetTime() - ms, 19u);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    Sleep(0);
}

TEST(WinapiTimer, AffinityPinsAThreadToOneProcessor)
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_NE(process, 0u);
    EXPECT_EQ(process & ~system, 0u);
    EXPECT_FALSE(GetProcessAffinityMask(GetCurrentThread(), &process, &system));

    // Isolates the lowest set bit: for 1100 the negation gives 0100, a mask of one processor the
    // process may use.
    DWORD_PTR lowest = process & (~process + 1);
    // Pin a helper thread, so the test program's own thread keeps its processors.
    std::thread([&] {
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentProcess(), lowest), 0u);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
        DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), lowest);
        EXPECT_NE(previous, 0u);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), lowest), lowest);
    }).join();
}

} // namespace

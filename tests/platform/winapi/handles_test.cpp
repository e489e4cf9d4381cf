/*
 * Checks that a handle stops resolving once closed, and that a child forked while another thread
 * adds and closes handles can still do both itself. Each test registers a Probe, whose Close sets
 * a flag on the test's stack, so the flag shows whether CloseHandle reached the object.
 */
#include <gtest/gtest.h>
#include "winapi.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/Sanitizer.h"

namespace {
struct Probe : winapi::KernelObject {
    // Owned by the caller; it must outlive the handle because Close writes through it.
    bool* closed;
    explicit Probe(bool* c) : closed(c) {}
    bool Close() override { *closed = true; return true; }
};
}

TEST(Handles, CloseChecksTheHandleAgainstLiveObjects)
{
    bool closed = false;
    HANDLE h = winapi::AddKernelObject(new Probe(&closed));
    EXPECT_NE(winapi::FindKernelObjectOf<Probe>(h), nullptr);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(closed);
    EXPECT_EQ(winapi::FindKernelObject(h), nullptr);
    // Cleared so that the code checked below must come from the second CloseHandle.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

// A child made by fork while another thread holds the handle table's lock still opens and
// closes handles.
TEST(Handles, AChildMadeWhileAnotherThreadUsesHandlesEnds)
{
    // The busy thread allocates as it makes its objects.
    if (kSanitized)
        GTEST_SKIP() << kForkWhileAllocating;
    std::atomic<bool> stop {false};
    std::thread busy([&] {
        while (!stop) {
            bool closed = false;
            HANDLE h = winapi::AddKernelObject(new Probe(&closed));
            winapi::FindKernelObject(h);
            CloseHandle(h);
        }
    });
    constexpr int kForks = 200;
    int stuck = 0;
    int failed = 0;
    for (int n = 0; n < kForks; ++n) {
        const pid_t child = fork();
        if (child == 0) {
            bool closed = false;
            HANDLE h = winapi::AddKernelObject(new Probe(&closed));
            // _exit skips the exit handlers inherited from the parent, so the status alone carries
            // the result.
            _exit(CloseHandle(h) && closed ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        pid_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polling with WNOHANG turns a child blocked on an inherited lock into a counted failure
        // after 10 seconds instead of a hung test.
        while ((got = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            usleep(500);
        if (got == 0) {
            ++stuck;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        // A child ended by a signal counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    stop = true;
    busy.join();
    EXPECT_EQ(stuck, 0) << "children that never ended of " << kForks;
    EXPECT_EQ(failed, 0);
}

#include <gtest/gtest.h>
#include "winapi.h"

namespace {
struct Probe : winapi::KernelObject {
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
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

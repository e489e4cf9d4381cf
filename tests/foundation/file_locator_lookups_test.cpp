// How often the locator looks a candidate's name up: the program's own openat, fstatat and
// statx count the calls that name a watched last part and pass every call on to the system.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "foundation/FileLocator.h"
#include "foundation/FileStream.h"
#include "temp_folder.h"

namespace {

std::mutex watchLock;
std::string watched; // last part of a file name
std::atomic<int> lookups {0};

void Count(const char* path)
{
    if (!path) return;
    const char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    std::lock_guard<std::mutex> guard(watchLock);
    if (!watched.empty() && watched == last) ++lookups;
}

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int OpenAt(const char* symbol, int folder, const char* path, int flags, va_list args)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = mode_t(va_arg(args, int));
    Count(path);
    using Open = int (*)(int, const char*, int, ...);
    static Open plain = Next<Open>("openat");
    static Open large = Next<Open>("openat64");
    return (std::strcmp(symbol, "openat") == 0 ? plain : large)(folder, path, flags, mode);
}

// The lookups of the name's last part while look runs.
int LookupsOf(const char* last, const std::function<void()>& look)
{
    {
        std::lock_guard<std::mutex> guard(watchLock);
        watched = last;
    }
    lookups = 0;
    look();
    std::lock_guard<std::mutex> guard(watchLock);
    watched.clear();
    return lookups;
}

} // namespace

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = OpenAt("openat", folder, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = OpenAt("openat64", folder, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int fstatat(int folder, const char* path, struct stat* st, int flags)
{
    Count(path);
    using Stat = int (*)(int, const char*, struct stat*, int);
    static Stat next = Next<Stat>("fstatat");
    return next(folder, path, st, flags);
}

extern "C" int fstatat64(int folder, const char* path, struct stat64* st, int flags)
{
    Count(path);
    using Stat = int (*)(int, const char*, struct stat64*, int);
    static Stat next = Next<Stat>("fstatat64");
    return next(folder, path, st, flags);
}

extern "C" int statx(int folder, const char* path, int flags, unsigned mask, struct statx* st)
{
    Count(path);
    using Statx = int (*)(int, const char*, int, unsigned, struct statx*);
    static Statx next = Next<Statx>("statx");
    return next(folder, path, flags, mask, st);
}

// The locator opens a candidate as a plain open of it does, without a look at its name
// before: what it checked is what it opens.
TEST(FileLocatorLookups, ACandidateIsLookedUpOnlyByItsOpen)
{
    TempFolder dir;
    dir.Put("a/watched.bin", "data");
    Kelb::IO::FileLocator locator;
    locator.AddSourceFolder(dir.Engine("a").CStr());
    const int plain = LookupsOf("watched.bin", [&] {
        Kelb::IO::FileStream s;
        ASSERT_TRUE(s.Open(dir.Engine("a\\watched.bin").CStr(), kStreamRead));
    });
    ASSERT_GE(plain, 1);
    const int located = LookupsOf("watched.bin", [&] {
        Kelb::IO::FileStream s;
        ASSERT_TRUE(locator.OpenFile("watched.bin", s));
        EXPECT_EQ(s.ReadU32(), 0x61746164u); // "data"
    });
    EXPECT_EQ(located, plain);
}

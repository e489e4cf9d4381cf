// The test program's own fsync, fdatasync and write, in place of the C library's for the
// whole program (the save path calls them by name):
// - fsync and fdatasync can be held: while held, every call waits until the test lets them go
//   (or a minute has passed), so a test sees what goes on while a save waits for the disk;
// - a folder can be made full: a write into a file below it fails with ENOSPC, as on a full
//   disk, without touching anything else the program writes;
// - the save path's temporaries are watched (TemporaryWatch.h).
//
// Include it in one source file of a test program with ZIZ_INTERPOSE_FILES defined, and
// without it everywhere else.
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "tests/TemporaryWatch.h"

namespace ZizTest {

struct InterposedState {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;
    long syncs = 0;
    std::string fullFolder; // with a "/" at its end; empty: no folder is full
};

inline InterposedState& Interposed()
{
    static InterposedState* state = new InterposedState;
    return *state;
}

// fsync and fdatasync wait from now on, until ReleaseSyncs.
inline void HoldSyncs()
{
    std::lock_guard<std::mutex> guard(Interposed().lock);
    Interposed().held = true;
}

inline void ReleaseSyncs()
{
    {
        std::lock_guard<std::mutex> guard(Interposed().lock);
        Interposed().held = false;
    }
    Interposed().changed.notify_all();
}

// Calls of fsync and fdatasync that wait now.
inline int SyncsWaiting()
{
    std::lock_guard<std::mutex> guard(Interposed().lock);
    return Interposed().waiting;
}

// Waits until n calls wait (false after ten seconds).
inline bool WaitForSyncsWaiting(int n)
{
    std::unique_lock<std::mutex> guard(Interposed().lock);
    return Interposed().changed.wait_for(guard, std::chrono::seconds(10), [&] { return Interposed().waiting >= n; });
}

// Writes into files below folder fail with ENOSPC; an empty folder ends it.
inline void MakeFolderFull(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(Interposed().lock);
    Interposed().fullFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

inline int Sync(long call, int fd)
{
    InterposedState& s = Interposed();
    {
        std::unique_lock<std::mutex> guard(s.lock);
        ++s.syncs;
        if (s.held) {
            ++s.waiting;
            s.changed.notify_all();
            s.changed.wait_for(guard, std::chrono::minutes(1), [&] { return !s.held; });
            --s.waiting;
            s.changed.notify_all();
        }
    }
    return int(syscall(call, fd));
}

inline bool InFullFolder(int fd)
{
    InterposedState& s = Interposed();
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        folder = s.fullFolder;
    }
    if (folder.empty()) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 && std::string(target, size_t(n)).rfind(folder, 0) == 0;
}

} // namespace ZizTest

#ifdef ZIZ_INTERPOSE_FILES
extern "C" int fsync(int fd)
{
    return ZizTest::Sync(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd)
{
    return ZizTest::Sync(SYS_fdatasync, fd);
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    ZizTest::NoteWrite(fd);
    if (size && ZizTest::InFullFolder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return syscall(SYS_write, fd, data, size);
}
#endif

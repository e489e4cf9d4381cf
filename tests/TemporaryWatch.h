// Watches the save path's temporaries while they are written: every write() into a file whose
// name begins ".~" (a temporary of the save path) while a watch is on records that file's mode
// at that moment. The write() that notes them is the test program's own: in one source file
// define ZIZ_WATCH_TEMPORARIES before including this (or include InterposedFiles.h there with
// ZIZ_INTERPOSE_FILES, whose write() notes them too).
#pragma once
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace ZizTest {

struct TemporaryWrites {
    std::atomic<bool> on {false};
    std::atomic<int> count {0};        // writes into a temporary seen
    std::atomic<unsigned> modes {0};   // the modes seen, OR-ed (07777 bits)
};

inline TemporaryWrites& WatchedTemporaries()
{
    static TemporaryWrites watch;
    return watch;
}

// Watches while it lives.
class TemporaryWatch {
public:
    TemporaryWatch()
    {
        TemporaryWrites& w = WatchedTemporaries();
        w.count = 0;
        w.modes = 0;
        w.on = true;
    }
    ~TemporaryWatch() { WatchedTemporaries().on = false; }
    TemporaryWatch(const TemporaryWatch&) = delete;
    TemporaryWatch& operator=(const TemporaryWatch&) = delete;

    int Writes() const { return WatchedTemporaries().count; }
    // Every mode bit that a temporary had while it was written.
    unsigned Modes() const { return WatchedTemporaries().modes; }
};

// Records a write into fd while a watch is on.
inline void NoteWrite(int fd)
{
    TemporaryWrites& watch = WatchedTemporaries();
    if (!watch.on.load(std::memory_order_relaxed)) {
        return;
    }
    struct stat st;
    char link[64];
    char name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? readlink(link, name, sizeof name - 1) : -1;
    if (n > 0) {
        name[n] = 0;
        const char* base = std::strrchr(name, '/');
        if (base && std::strncmp(base + 1, ".~", 2) == 0) {
            watch.count.fetch_add(1);
            watch.modes.fetch_or(static_cast<unsigned>(st.st_mode & 07777));
        }
    }
}

} // namespace ZizTest

#ifdef ZIZ_WATCH_TEMPORARIES
extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    using Real = ssize_t (*)(int, const void*, size_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "write"));
    ZizTest::NoteWrite(fd);
    return real ? real(fd, data, size) : static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
}
#endif

// Watches the save path's temporaries while they are written: every write() into a file whose
// name begins ".~" (a temporary of the save path) while a watch is on records that file's mode
// at that moment. Include it in one source file of a test program: it puts its own write() in
// front of the C library's.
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

} // namespace ZizTest

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    using Real = ssize_t (*)(int, const void*, size_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "write"));
    ZizTest::TemporaryWrites& watch = ZizTest::WatchedTemporaries();
    if (watch.on.load(std::memory_order_relaxed)) {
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
    return real ? real(fd, data, size) : static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
}

/* Preloaded into the game by the tests of its saves (LD_PRELOAD), in place of the C library's
 * fsync, fdatasync and write:
 * - ZIZ_TEST_HOLD_SYNC=FILE: every fsync and fdatasync waits until FILE exists (two minutes at
 *   most); the first that waits writes the line "test: a sync is held" to standard output;
 * - ZIZ_TEST_FULL_FOLDER=FOLDER: a write into a file below FOLDER fails with ENOSPC, as on a
 *   full disk. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int told;

static void WaitForRelease(void)
{
    const char* release = getenv("ZIZ_TEST_HOLD_SYNC");
    if (!release || !*release) return;
    for (int i = 0; i < 12000 && access(release, F_OK) != 0; ++i) {
        if (!__atomic_exchange_n(&told, 1, __ATOMIC_SEQ_CST)) {
            static const char line[] = "test: a sync is held\n";
            syscall(SYS_write, 1, line, sizeof line - 1);
        }
        usleep(10000);
    }
}

int fsync(int fd)
{
    WaitForRelease();
    return (int)syscall(SYS_fsync, fd);
}

int fdatasync(int fd)
{
    WaitForRelease();
    return (int)syscall(SYS_fdatasync, fd);
}

static int InFullFolder(int fd)
{
    const char* folder = getenv("ZIZ_TEST_FULL_FOLDER");
    if (!folder || !*folder) return 0;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = 0;
    const size_t length = strlen(folder);
    return strncmp(target, folder, length) == 0 && (target[length] == '/' || folder[length - 1] == '/');
}

ssize_t write(int fd, const void* data, size_t size)
{
    if (size && InFullFolder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return syscall(SYS_write, fd, data, size);
}

/*
 * Returns the kernel's ids; the main thread's equals the process id.
 */
#include "winapi/process.h"

#include <sys/syscall.h>
#include <unistd.h>

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

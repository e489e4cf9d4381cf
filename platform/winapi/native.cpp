/*
 * Keeps the one process-wide window backend behind a mutex, making the SDL one on first use if
 * none was installed.
 */
#include "native.h"

#include <mutex>

namespace winapi::native {
namespace {

std::mutex& BackendLock()
{
    // Leaked so that exit handlers can still lock it.
    static std::mutex* m = new std::mutex;
    return *m;
}

// Never destroyed: windows may be destroyed from exit handlers.
Backend*& Slot()
{
    static Backend* backend = nullptr;
    return backend;
}

} // namespace

Backend& Current()
{
    std::lock_guard<std::mutex> guard(BackendLock());
    Backend*& b = Slot();
    if (!b) b = MakeSdlBackend().release();
    return *b;
}

void Install(std::unique_ptr<Backend> backend)
{
    std::lock_guard<std::mutex> guard(BackendLock());
    Backend*& b = Slot();
    // References from Current() dangle after this.
    delete b;
    b = backend.release();
}

} // namespace winapi::native

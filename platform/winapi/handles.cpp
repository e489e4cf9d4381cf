/*
 * Hands out handles for kernel objects and closes them. AddKernelObject gives an object to a
 * process-wide table that owns it, FindKernelObject lends it out, and CloseHandle removes and
 * destroys it. One mutex guards the table; the last error is kept per thread.
 */
#include "winapi/handles.h"
#include "winapi/errors.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include <pthread.h>

namespace winapi {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<HANDLE, std::unique_ptr<KernelObject>> objects;
};

// Never destroyed: handles may still be closed from static destructors. The lock is held across
// fork, so a child never inherits it taken by a thread it does not have.
HandleTable& Table()
{
    static HandleTable* table = [] {
        auto* t = new HandleTable;
        pthread_atfork([] { Table().lock.lock(); }, [] { Table().lock.unlock(); }, [] { Table().lock.unlock(); });
        return t;
    }();
    return *table;
}

thread_local DWORD lastError = 0;

} // namespace

HANDLE AddKernelObject(KernelObject* object)
{
    if (!object) return nullptr;
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // The handle is the object's own address, so a value may return for a new object after a
    // close.
    HANDLE h = static_cast<HANDLE>(object);
    t.objects[h].reset(object);
    return h;
}

KernelObject* FindKernelObject(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(handle);
    // The table keeps ownership; the pointer is good only until the handle is closed.
    return it == t.objects.end() ? nullptr : it->second.get();
}

} // namespace winapi

BOOL CloseHandle(HANDLE handle)
{
    using namespace winapi;
    // Declared outside the block so that Close() and the destructor run unlocked; the mutex is not
    // recursive.
    std::unique_ptr<KernelObject> object;
    {
        auto& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(handle);
        if (handle == nullptr || it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    return object->Close() ? TRUE : FALSE;
}

DWORD GetLastError() { return winapi::lastError; }
void SetLastError(DWORD error) { winapi::lastError = error; }

// Kernel handles and the thread's last error.
//
// Every kernel object (process, file mapping, file, ...) is a KernelObject
// kept in one process-wide table; a HANDLE is checked against that table
// before use, so a stale or foreign value never reaches freed memory.
#pragma once
#include "winapi/types.h"

namespace winapi {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called once by CloseHandle before the object is destroyed; false fails the close.
    virtual bool Close() { return true; }
};

// Takes ownership and returns the handle that names the object.
HANDLE AddKernelObject(KernelObject* object);
// The live object behind a handle, or null.
KernelObject* FindKernelObject(HANDLE handle);
template <class T> T* FindKernelObjectOf(HANDLE handle) { return dynamic_cast<T*>(FindKernelObject(handle)); }

} // namespace winapi

BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
void SetLastError(DWORD error);

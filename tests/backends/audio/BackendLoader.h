// Loads a back-end library from the application folder and asks it for its object.
#pragma once
#include <cstdlib>
#include <string>

#include "winapi.h"

// "Name.dll" in the application folder.
inline std::string BackendPath(const char* name)
{
    const char* dir = std::getenv("ZIZ_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name + ".dll";
}

// A library function as the type it has (through the generic function type, which the
// compiler accepts without a warning).
template <class F>
F ProcAs(FARPROC proc)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

// The library stays loaded for the rest of the test program.
template <class T>
T* LoadBackend(const char* name)
{
    HMODULE library = LoadLibraryA(BackendPath(name).c_str());
    if (!library) {
        return nullptr;
    }
    auto get = ProcAs<T* (*)()>(GetProcAddress(library, "GetInterface"));
    return get ? get() : nullptr;
}

// Loads a back-end library from the application folder and asks it for its object.
#pragma once
#include <dlfcn.h>

#include <cstdlib>
#include <string>

// The library stays loaded for the rest of the test program.
template <class T>
T* LoadBackend(const char* name)
{
    const char* dir = std::getenv("ZIZ_BIN_DIR");
    std::string path = std::string(dir ? dir : ".") + "/" + name + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        return nullptr;
    }
    using GetInterface = T* (*)();
    auto get = reinterpret_cast<GetInterface>(dlsym(library, "GetInterface"));
    return get ? get() : nullptr;
}

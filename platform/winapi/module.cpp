// Libraries on dlopen.
#include "icons.h"
#include "text_util.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/handles.h"
#include "winapi/module.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace winapi::detail {

// The file a library name stands for (see module.h).
std::string LibraryPath(const std::string& name)
{
    // A bare "foo" or "foo.dll" becomes foo.so in the program folder, while "sub\foo.dll" becomes
    // sub/foo.so and gets no folder in front. The dot is searched in the file part only, so one in
    // a folder name does not count as an extension. Other extensions are kept.
    std::string path = name;
    for (auto& c : path) {
        if (c == '\\') c = '/';
    }
    auto slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    if (dot == std::string::npos) {
        path += ".so";
    } else if (EqualsNoCase(file.substr(dot), ".dll")) {
        path = path.substr(0, path.size() - 4) + ".so";
    }
    if (slash == std::string::npos) path = ProgramFolder() + "/" + path;
    return path;
}

} // namespace winapi::detail

namespace {

struct Module {
    void* handle = nullptr;
    std::string path;
    // Counts LoadLibraryA calls; the module holds a single dlopen reference however high this
    // goes.
    int refs = 0;
};

struct Modules {
    std::mutex lock;
    // The key is the address of the Module itself, which stays fixed because the map holds it by
    // pointer.
    std::map<HMODULE, std::unique_ptr<Module>> loaded;
    Module program;
};

Modules& Table()
{
    // Built once, on first use, and never destroyed, so it can still be used while other statics
    // are torn down. dlopen with null gives a handle for the program itself.
    static Modules* m = [] {
        auto* t = new Modules;
        t->program.handle = dlopen(nullptr, RTLD_NOW);
        t->program.path = winapi::detail::ProgramFolder();
        return t;
    }();
    return *m;
}

HMODULE ProgramHandle() { return reinterpret_cast<HMODULE>(&Table().program); }

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = winapi::detail::LibraryPath(fileName);
    // Done before the table is locked: the library's initialisers run here and may load libraries
    // themselves, and this mutex is not recursive.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto& [h, m] : t.loaded) {
        // dlopen returns the same handle for a library that is already open, so two paths to one
        // file share a module. It keeps the path of its first load.
        if (m->handle == handle) {
            ++m->refs;
            dlclose(handle); // the module keeps its own reference
            return h;
        }
    }
    auto m = std::make_unique<Module>();
    m->handle = handle;
    m->path = path;
    m->refs = 1;
    HMODULE h = reinterpret_cast<HMODULE>(m.get());
    t.loaded[h] = std::move(m);
    return h;
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Exactly or not at all: a UTF-16 unit without its pair would name another library.
    std::string name;
    if (!winapi::detail::Utf16ToUtf8Exact(fileName, name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    return LoadLibraryA(name.c_str());
}

BOOL FreeLibrary(HMODULE module)
{
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // The program is not counted and is never closed, so freeing it simply succeeds.
    if (module == ProgramHandle()) return TRUE;
    auto it = t.loaded.find(module);
    if (it == t.loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // After two loads, the first call leaves 1 and only the second closes the library. The
    // module's handle is then no longer found in the table.
    if (--it->second->refs == 0) {
        dlclose(it->second->handle);
        t.loaded.erase(it);
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    // A small integer in place of a name is an ordinal, not a pointer, and must be refused before
    // dlsym would read it as a string.
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* handle = nullptr;
    {
        auto& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        if (module == ProgramHandle()) {
            handle = t.program.handle;
        } else {
            auto it = t.loaded.find(module);
            if (it == t.loaded.end()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            handle = it->second->handle;
        }
    }
    // Looked up after the lock is released, so the caller must keep its reference to the module
    // until this returns.
    void* symbol = handle ? dlsym(handle, procName) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    if (!moduleName) return ProgramHandle();
    std::string path = winapi::detail::LibraryPath(moduleName);
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto& [h, m] : t.loaded) {
        // Compares the resolved paths exactly, so "foo" finds a library loaded as "foo.dll". The
        // count is not raised, so the caller must not pair this with FreeLibrary.
        if (m->path == path) return h;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

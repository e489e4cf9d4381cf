// Named memory sections, local to the process.
#include "winapi/errors.h"
#include "winapi/handles.h"
#include "winapi/mapping.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// 64 << 20 is 67108864 bytes, or 64 MiB; CreateFileMappingA refuses a larger request before it
// allocates anything.
constexpr std::uint64_t kMaxSection = 64ull << 20;

struct Section {
    std::string name;
    std::size_t size = 0;
    // Held as max_align_t cells so that the start of the section is aligned for any ordinary type.
    std::unique_ptr<std::max_align_t[]> bytes;
    std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(bytes.get()); }
};

struct Sections {
    std::mutex lock;
    // Weak, so a name alone does not keep a section alive; mapping objects and views do. An entry
    // whose section is gone stays until CreateFileMappingA reuses the name.
    std::map<std::string, std::weak_ptr<Section>> named;
    // Views by address, with the number of times that address was mapped.
    std::map<const void*, std::pair<std::shared_ptr<Section>, int>> views;
};

Sections& Table()
{
    static Sections* s = new Sections;
    return *s;
}

struct MappingObject : winapi::KernelObject {
    std::shared_ptr<Section> section;
    bool writable = true;
};

HANDLE HandleFor(std::shared_ptr<Section> section, bool writable)
{
    auto* o = new MappingObject;
    o->section = std::move(section);
    o->writable = writable;
    return winapi::AddKernelObject(o);
}

} // namespace

// Makes a zeroed section backed by memory alone, or opens the live one of that name, which keeps
// its old size whatever size is asked for. Both cases return a handle, so the caller tells them
// apart by the last error.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name)
{
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    if (size == 0 || size > kMaxSection || (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (name) {
        auto it = t.named.find(name);
        if (it != t.named.end()) {
            if (auto existing = it->second.lock()) {
                HANDLE h = HandleFor(existing, protect == PAGE_READWRITE);
                SetLastError(ERROR_ALREADY_EXISTS);
                return h;
            }
        }
    }
    auto s = std::make_shared<Section>();
    s->name = name ? name : "";
    // Room for at least one pointer, whatever size was asked for.
    s->size = static_cast<std::size_t>(std::max<std::uint64_t>(size, sizeof(void*)));
    // Rounds up to whole cells: with 16-byte cells, 100 bytes take (100 + 15) / 16 = 7 cells.
    std::size_t cells = (s->size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    s->bytes.reset(new std::max_align_t[cells]());
    if (name) t.named[name] = s;
    HANDLE h = HandleFor(s, protect == PAGE_READWRITE);
    SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.named.find(name);
    std::shared_ptr<Section> s = it == t.named.end() ? nullptr : it->second.lock();
    if (!s) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return HandleFor(s, (access & FILE_MAP_WRITE) != 0);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    auto* m = winapi::FindKernelObjectOf<MappingObject>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((access & FILE_MAP_WRITE) && !m->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    // Subtracting avoids the overflow that offset + bytes could have, and the first test keeps the
    // difference above zero. With a size of 4096 and an offset of 4000, 96 bytes pass and 97 do
    // not; 0 bytes pass as well.
    if (offset >= m->section->size || bytes > m->section->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    void* view = m->section->Data() + offset;
    auto& entry = t.views[view];
    // The view shares ownership, so its memory outlives the mapping handle. Mapping the same
    // offset twice gives one address with a count of 2, which then needs two unmaps.
    entry.first = m->section;
    ++entry.second;
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address)
{
    auto& t = Table();
    // Declared before the guard and so destroyed after it: if this is the last owner, the section
    // is freed with the lock already released.
    std::shared_ptr<Section> keep;
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.views.find(address);
    if (it == t.views.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    keep = it->second.first;
    if (--it->second.second == 0) t.views.erase(it);
    return TRUE;
}
